// Alignment and finder pattern centres near an expected position, found by segmenting a
// small window around it.
#pragma once

#include "barcode/common/CImage.h"
#include "barcode/common/Point.h"

namespace tnbc {

class IQrAlignmentPatternDetector {
 public:
  virtual ~IQrAlignmentPatternDetector() = default;
  virtual CPointF FindAlignmentPattern(const CPointF& topLeftCorner, const CPointF& topRightCorner,
                                       const CPointF& bottomLeftCorner, unsigned version) = 0;
};

class CQrAlignmentPatternDetector : public IQrAlignmentPatternDetector {
 public:
  explicit CQrAlignmentPatternDetector(CImage& image) : m_pImage(&image) {}
  CPointF FindAlignmentPattern(const CPointF& topLeftCorner, const CPointF& topRightCorner,
                               const CPointF& bottomLeftCorner, unsigned version) override;
  CPointF FindAlignmentPatternCenter(float x, float y, float moduleWidth, float moduleHeight);
  CPointF FindFinderPatternCenter(float x, float y, float moduleWidth, float moduleHeight);

 private:
  // The centre of the only blob of the window with the given limits, or (x, y).
  CPointF FindSingleBlobCenter(float x, float y, int left, int right, int top, int bottom, double minFill,
                               float minW, float maxW, float minH, float maxH);
  CImage* m_pImage;
};

// The bottom-right corner of a QR symbol from its other three corners and the
// alignment pattern nearest to it.
class CQrCornerDetection {
 public:
  static CPointF FindBottomRightCorner(const CPointF& topLeftCorner, const CPointF& topRightCorner,
                                       const CPointF& bottomLeftCorner, unsigned version,
                                       IQrAlignmentPatternDetector& detector);
};

}  // namespace tnbc
