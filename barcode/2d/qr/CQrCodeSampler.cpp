/*
 * Maps module positions of a square symbol to image pixels and reads them as black or white. The
 * constructor turns the four corners into per-module steps along the sides, GetModuleCenter
 * combines these into a point, and IsBlackModule samples the pixel there. The timing pattern check
 * and both version readers are built on that one read.
 */
#include "barcode/2d/qr/CQrCodeSampler.h"

#include <cmath>

namespace tnbc {

// Cuts toward zero, so -0.5 gives 0; NaN and values beyond the int32_t range give -1.
int32_t TruncToPixel(float v) {
  if (!(v > -2147483520.0f && v < 2147483520.0f)) return -1;
  return static_cast<int32_t>(v);
}

CQrCodeSampler::CQrCodeSampler(const CBarcodePosition& p, unsigned size)
    : m_c1(p.x1, p.y1), m_c2(p.x2, p.y2), m_c3(p.x3, p.y3), m_c4(p.x4, p.y4), m_uiColumns(size), m_uiRows(size) {
  const float n = static_cast<float>(size);
  m_e12 = CPointF((m_c2.x - m_c1.x) / n, (m_c2.y - m_c1.y) / n);
  m_e23 = CPointF((m_c3.x - m_c2.x) / n, (m_c3.y - m_c2.y) / n);
  m_e43 = CPointF((m_c3.x - m_c4.x) / n, (m_c3.y - m_c4.y) / n);
  m_e14 = CPointF((m_c4.x - m_c1.x) / n, (m_c4.y - m_c1.y) / n);
}

// Averages four estimates, one from each corner along its two adjoining sides. They agree when the
// corners form a parallelogram; otherwise the average spreads the distortion.
CPointF CQrCodeSampler::GetModuleCenter(unsigned row, unsigned column) const {
  const float n = static_cast<float>(m_uiColumns);
  const float u = static_cast<float>(column) + 0.5f;
  const float v = static_cast<float>(row) + 0.5f;
  const float u2 = n - static_cast<float>(column) - 0.5f;
  const float v2 = n - static_cast<float>(row) - 0.5f;
  const float x1 = m_c1.x + u * m_e12.x + v * m_e14.x;
  const float y1 = m_c1.y + u * m_e12.y + v * m_e14.y;
  const float x2 = m_c2.x - u2 * m_e12.x + v * m_e23.x;
  const float y2 = m_c2.y - u2 * m_e12.y + v * m_e23.y;
  const float x3 = m_c3.x - u2 * m_e43.x - v2 * m_e23.x;
  const float y3 = m_c3.y - u2 * m_e43.y - v2 * m_e23.y;
  const float x4 = m_c4.x + u * m_e43.x - v2 * m_e14.x;
  const float y4 = m_c4.y + u * m_e43.y - v2 * m_e14.y;
  return CPointF((x1 + x2 + x3 + x4) * 0.25f, (y1 + y2 + y3 + y4) * 0.25f);
}

bool CQrCodeSampler::IsBlackModule(const CImage& image, unsigned row, unsigned column, bool rounded,
                                   bool clamp) const {
  const CPointF c = GetModuleCenter(row, column);
  int32_t x = TruncToPixel(rounded ? c.x + 0.5f : c.x);
  int32_t y = TruncToPixel(rounded ? c.y + 0.5f : c.y);
  // Clamping moves an outside centre to the nearest edge pixel; without it, a position the image
  // does not contain reads as white.
  if (clamp) {
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (x >= image.m_iWidth) x = image.m_iWidth - 1;
    if (y >= image.m_iHeight) y = image.m_iHeight - 1;
  }
  if (!image.Contains(x, y)) return false;
  return image.IsBlackPixel(x, y);
}

bool CQrCodeSampler::HasTimingPatterns(const CImage& image) const {
  const unsigned n = m_uiColumns;
  // Below 12 the unsigned 2 * n - 24 would wrap, and at 12 nothing would be read yet zero matches
  // would suffice.
  if (n < 13) return false;
  unsigned matches = 0;
  unsigned read = 0;
  // Covers modules 6 to n - 7 of column 6 and row 6, even ones black: for n = 21 that is 9
  // positions and 18 reads, matching 2 * n - 24.
  for (unsigned i = 6; i + 7 <= n; ++i) {
    const bool expectBlack = (i % 2) == 0;
    if (IsBlackModule(image, i, 6, true, false) == expectBlack) ++matches;
    if (IsBlackModule(image, 6, i, true, false) == expectBlack) ++matches;
    read += 2;
  }
  (void)read;
  const unsigned needed = static_cast<unsigned>(c_fMinRationForTimingPatterns * static_cast<float>(2 * n - 24));
  return matches >= needed;
}

// Row 5, column n - 9 lands in bit 17 and row 0, column n - 11 in bit 0. The size must be at least
// 11, or the column index wraps.
unsigned CQrCodeSampler::ReadTopRightVersionInfo(const CImage& image) const {
  const unsigned n = m_uiColumns;
  unsigned bits = 0;
  for (unsigned i = 0; i < 6; ++i)
    for (unsigned t = 0; t < 3; ++t)
      if (IsBlackModule(image, 5 - i, n - 9 - t, true, false)) bits |= 1u << (17 - 3 * i - t);
  return bits;
}

// Swaps row and column relative to the top right reader, so matching copies give equal values.
unsigned CQrCodeSampler::ReadBottomLeftVersionInfo(const CImage& image) const {
  const unsigned n = m_uiColumns;
  unsigned bits = 0;
  for (unsigned i = 0; i < 6; ++i)
    for (unsigned t = 0; t < 3; ++t)
      if (IsBlackModule(image, n - 9 - t, 5 - i, true, false)) bits |= 1u << (17 - 3 * i - t);
  return bits;
}

}  // namespace tnbc
