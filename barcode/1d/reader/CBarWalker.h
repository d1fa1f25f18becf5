// CBarWalker: the steps of CImagePixel kept inline, for the long pixel walks across and
// along the bars (a trace, the left edge search, the slide along the bars), where a call
// per pixel costs more than the pixel.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "barcode/common/CImage.h"
#include "barcode/common/CImagePixel.h"

namespace tnbc {

class CBarWalker {
 public:
  // The cursor at (x, y), which must lie inside the image.
  CBarWalker(const CImage& image, int32_t x, int32_t y)
      : m_x(x), m_y(y), m_width(image.m_iWidth), m_height(image.m_iHeight),
        m_stride(image.m_iStride), m_byte(image.RowAddress(y) + (x >> 3)) {
    const CRoi& roi = image.m_roi;
    m_left = std::max<int64_t>(0, roi.left);
    m_top = std::max<int64_t>(0, roi.top);
    m_right = std::min<int64_t>(image.m_iWidth, roi.right);
    m_bottom = std::min<int64_t>(image.m_iHeight, roi.bottom);
  }

  bool IsBlack() const { return (*m_byte & (0x80u >> (m_x & 7))) == 0; }
  int32_t X() const { return static_cast<int32_t>(m_x); }
  int32_t Y() const { return static_cast<int32_t>(m_y); }

  // As CImagePixel::Move: false, and nothing changed, when the step leaves the image.
  bool Move(CImagePixel::MOVE move) {
    const int d = static_cast<int>(move) & 7;
    return Go(m_x + c_xiStepX[d], m_y + c_xiStepY[d], c_xiStepY[d], 0, 0, m_width, m_height);
  }
  // A step that must also keep left <= x < right and top <= y < bottom of the image's
  // region of interest: false, and nothing changed, when it leaves either.
  bool Step(CImagePixel::MOVE move) {
    const int d = static_cast<int>(move) & 7;
    return Go(m_x + c_xiStepX[d], m_y + c_xiStepY[d], c_xiStepY[d], m_left, m_top, m_right, m_bottom);
  }
  // Whether the cursor lies within left <= x < right, top <= y < bottom of the region.
  bool InsideWalkBounds() const { return m_x >= m_left && m_x < m_right && m_y >= m_top && m_y < m_bottom; }

  static constexpr int c_xiStepX[8] = {1, 1, 0, -1, -1, -1, 0, 1};
  static constexpr int c_xiStepY[8] = {0, 1, 1, 1, 0, -1, -1, -1};

 private:
  bool Go(int64_t nx, int64_t ny, int dy, int64_t left, int64_t top, int64_t right, int64_t bottom) {
    if (nx < left || ny < top || nx >= right || ny >= bottom) return false;
    m_byte += (nx >> 3) - (m_x >> 3);
    m_byte -= static_cast<ptrdiff_t>(dy) * m_stride;  // rows are stored bottom-up
    m_x = nx;
    m_y = ny;
    return true;
  }

  int64_t m_x, m_y;
  int64_t m_width, m_height;
  int64_t m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
  ptrdiff_t m_stride;
  const unsigned char* m_byte;
};

}  // namespace tnbc
