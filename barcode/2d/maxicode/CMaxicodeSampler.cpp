#include "barcode/2d/maxicode/CMaxicodeSampler.h"

#include "barcode/2d/maxicode/CMaxicodePlacementMatrix.h"

namespace tnbc {

namespace {

// The source pixel index of a resampled coordinate, clamped to the image (as the
// resampling takes it).
int SourceIndex(float v, int size) {
  const float t = v + 0.5f;
  if (!(t >= 0.0f)) return 0;
  if (t >= static_cast<float>(size - 1)) return size - 1;
  return static_cast<int>(t);
}

}  // namespace

CMaxicodeSampler::CMaxicodeSampler(const CImage& image, const CBarcodePosition& position)
    : m_objImage(image), m_objPosition(position) {}

CBinaryArray CMaxicodeSampler::GetModuleBits() const {
  CBinaryArray bits(864u);
  const int size = c_iSize;
  const CImage& source = m_objImage;
  const CBarcodePosition& p = m_objPosition;
  // An empty source leaves the resampling as allocated: every pixel black.
  const bool emptySource = source.m_iWidth <= 0 || source.m_iHeight <= 0;
  // The resampling walks down the left and right sides of the quadrilateral one row at a
  // time and along each row one pixel at a time, adding single-precision steps.
  const float h = static_cast<float>(size), w = static_cast<float>(size);
  const float dlx = (p.x4 - p.x1) / h, dly = (p.y4 - p.y1) / h;
  const float drx = (p.x3 - p.x2) / h, dry = (p.y3 - p.y2) / h;
  float lx = p.x1, ly = p.y1, rx = p.x2, ry = p.y2;
  uint32_t r = 0;
  for (int i = 0; i < size && r < CMaxicodePlacementMatrix::c_uiRows; ++i) {
    const int rowY = static_cast<int>((r + 0.5) * 10.0 + 0.5);
    if (i == rowY) {
      const double o = r % 2 == 0 ? 0.5 : 1.0;
      const float sx = (rx - lx) / w, sy = (ry - ly) / w;
      float x = lx, y = ly;
      int j = 0;
      for (uint32_t k = 0; k < CMaxicodePlacementMatrix::c_uiColumns; ++k) {
        const int column = static_cast<int>((k + o) * 11.0 + 0.5);
        if (column >= size) break;  // outside the resampling: '0'
        for (; j < column; ++j) {
          x += sx;
          y += sy;
        }
        const int32_t e = CMaxicodePlacementMatrix::m_ciPlacementMatrix[r][k];
        if (e < 0) continue;
        const bool black =
            emptySource || source.IsBlackPixel(SourceIndex(x, source.m_iWidth), SourceIndex(y, source.m_iHeight));
        bits.Set(static_cast<uint32_t>((e / 10) * 6 + e % 10), black);
      }
      ++r;
    }
    lx += dlx;
    ly += dly;
    rx += drx;
    ry += dry;
  }
  return bits;
}

}  // namespace tnbc
