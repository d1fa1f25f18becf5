// CFinderPatternDetector: decides which blobs are QR finder patterns (the outer ring of a
// 7 x 7 module square around a 3 x 3 black square), estimates a missing third pattern
// from two, and lays out the symbol corners that two patterns sharing a side allow.
#pragma once

#include "barcode/2d/qr/FinderPattern.h"
#include "barcode/common/CImage.h"
#include "barcode/common/Point.h"
#include "barcode/common/cBlob.h"
#include "barcode/common/cBlobList.h"

namespace tnbc {

class CFinderPatternDetector {
 public:
  static constexpr double c_dMinRatioBetweenSizes = 0.7;
  static constexpr double c_dMaxErrorFor232Pattern = 0.2;
  static constexpr unsigned c_uiMinLengthForTraceOverFinderPattern = 7;

  // One record per passing blob, in list order; at most `capacity` records.
  static unsigned GetFinderPatterns(cBlobList* blobs, const CImage& image, FinderPattern* out, unsigned capacity);
  static bool IsFinderPatternBlob(const CImage& image, const cBlob& blob);

  static bool HasBlobHorizontalQuietZoneOnLeft(const CImage& image, unsigned x, unsigned top, unsigned bottom);
  static bool HasBlobHorizontalQuietZoneOnRight(const CImage& image, unsigned x, unsigned top, unsigned bottom);
  static bool HasBlobHorizontalQuietZoneOnTop(const CImage& image, unsigned y, unsigned left, unsigned right);
  static bool HasBlobHorizontalQuietZoneOnBottom(const CImage& image, unsigned y, unsigned left, unsigned right);
  static bool HasBlobQuietZoneAround(const CImage& image, const cBlob* blob);

  static bool GetInnerBlackSquareCoordinates(const CImage& image, const cBlob& blob, unsigned& left, unsigned& right,
                                             unsigned& top, unsigned& bottom);
  static bool IsHorizontalTraceOverFinderPattern(const CImage& image, unsigned& x0, unsigned& x1, unsigned y);
  static bool IsVerticalTraceOverFinderPattern(const CImage& image, unsigned& y0, unsigned& y1, unsigned x);
  static bool Are232Patterns(unsigned a, unsigned b, unsigned c, unsigned d, unsigned e, unsigned f);

  static float GetMostProbableFinderPattern(CImage& image, const FinderPattern& p, const FinderPattern& q,
                                            CPointF& topLeft, CPointF& topRight, CPointF& bottomLeft);
  static float GetTopLeftCenter(CImage& image, const CPointF& a, const CPointF& b, float w, float h, CPointF& centre);
  static float GetTopRightCenter(CImage& image, const CPointF& a, const CPointF& b, float w, float h, CPointF& centre);
  static float GetBottomLeftCenter(CImage& image, const CPointF& a, const CPointF& b, float w, float h,
                                   CPointF& centre);
  static bool GetNextFinderPatternPosition(CImage& image, const FinderPattern& p, const FinderPattern& q,
                                           int arrangement, CPointF& topLeft, CPointF& topRight,
                                           CPointF& bottomLeft);

 private:
  // Reads `length` pixels from (x, y) stepping (dx, dy) as runs; false when there are not
  // exactly five.
  static bool ReadFiveRuns(const CImage& image, unsigned x, unsigned y, int dx, int dy, unsigned length,
                           unsigned short* runs);
  static float ScoreMissingPattern(CImage& image, const CPointF& e, float w, float h, CPointF& centre);
};

// The pattern of a line through a finder pattern's centre, in modules.
class CQrCodePatternReader {
 public:
  static const unsigned c_xuiFinderPattern[5];
  static bool IsFinderPattern(const unsigned short* runs, unsigned count);
};

}  // namespace tnbc
