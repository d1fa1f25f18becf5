/*
 * Places a pixel cursor by computing its byte address once, then steps it by adjusting that
 * address together with the coordinates.
 */
#include "barcode/common/CImagePixel.h"

namespace tnbc {

const unsigned char CImagePixel::m_xucMask[8] = {128, 64, 32, 16, 8, 4, 2, 1};

namespace {
// Indexed by MOVE, paired with kDeltaY: 3 gives (-1, 1), left and down.
constexpr int kDeltaX[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kDeltaY[8] = {0, 1, 1, 1, 0, -1, -1, -1};
}  // namespace

CImagePixel::CImagePixel(const CImage& image, uint32_t x, uint32_t y) : m_pImage(&image) {
  SetPosition(x, y);
}

void CImagePixel::SetPosition(uint32_t x, uint32_t y) {
  m_uiX = x;
  m_uiY = y;
  m_pByte = m_pImage->RowAddress(static_cast<int>(y)) + (x >> 3);
}

bool CImagePixel::Move(MOVE direction) {
  const int d = static_cast<int>(direction) & 7;
  // Signed 64-bit, so stepping left from 0 gives -1 and fails the test below instead of wrapping.
  const int64_t nx = static_cast<int64_t>(m_uiX) + kDeltaX[d];
  const int64_t ny = static_cast<int64_t>(m_uiY) + kDeltaY[d];
  if (nx < 0 || ny < 0 || nx >= m_pImage->m_iWidth || ny >= m_pImage->m_iHeight) return false;
  // The byte changes only across a multiple of eight, as from x = 7 to 8.
  if (kDeltaX[d] > 0 && (m_uiX & 7) == 7) ++m_pByte;
  if (kDeltaX[d] < 0 && (m_uiX & 7) == 0) --m_pByte;
  if (kDeltaY[d] > 0) m_pByte -= m_pImage->m_iStride;  // rows are stored bottom-up
  if (kDeltaY[d] < 0) m_pByte += m_pImage->m_iStride;
  m_uiX = static_cast<uint32_t>(nx);
  m_uiY = static_cast<uint32_t>(ny);
  return true;
}

}  // namespace tnbc
