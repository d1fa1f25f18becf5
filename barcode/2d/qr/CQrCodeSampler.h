// CQrCodeSampler: module centres of a QR symbol on the page from its four corners (the
// average of four bilinear estimates, one from each corner), and the reads made there.
#pragma once

#include <cstdint>

#include "barcode/common/CBarcodePosition.h"
#include "barcode/common/CImage.h"
#include "barcode/common/Point.h"

namespace tnbc {

class CQrCodeSampler {
 public:
  static constexpr float c_fMinRationForTimingPatterns = 0.7f;
  CQrCodeSampler(const CBarcodePosition& position, unsigned size);
  virtual ~CQrCodeSampler() = default;

  CPointF GetModuleCenter(unsigned row, unsigned column) const;
  // Black module read at the centre rounded (+0.5) or truncated; pixels outside the image
  // are white unless `clamp` moves them into it.
  bool IsBlackModule(const CImage& image, unsigned row, unsigned column, bool rounded, bool clamp) const;
  bool HasTimingPatterns(const CImage& image) const;
  unsigned ReadTopRightVersionInfo(const CImage& image) const;
  unsigned ReadBottomLeftVersionInfo(const CImage& image) const;

  CPointF m_c1, m_c2, m_c3, m_c4;
  unsigned m_uiColumns;
  unsigned m_uiRows;
  CPointF m_e12, m_e23, m_e43, m_e14;
};

// Pixel coordinate of a float position, truncated; NaN and values beyond the int range
// give -1 (outside every image).
int32_t TruncToPixel(float v);

}  // namespace tnbc
