/*
 * Refines estimated pattern centres by segmenting a small window of the image, and derives the
 * fourth corner of a symbol from the other three. The corners and version give an expected
 * alignment pattern centre and module size, which set the window and the blob size limits. When
 * the search does not yield exactly one blob, the estimate itself is returned, so callers get a
 * point but no sign of whether it was measured.
 */
#include "barcode/2d/qr/CQrAlignmentPatternDetector.h"

#include <cmath>

#include "barcode/2d/qr/CQrCodeSampler.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CImageSegmentation.h"
#include "barcode/common/SegmentationParameters.h"
#include "barcode/common/cBlobList.h"

namespace tnbc {

namespace {

// Converting a float outside the target range is undefined, so NaN and non-positive values become
// 0 and large ones stop at the largest float below 2^32.
uint32_t LimitToUnsigned(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967040.0f) return 0xFFFFFF00u;
  return static_cast<uint32_t>(v);
}

}  // namespace

CPointF CQrAlignmentPatternDetector::FindSingleBlobCenter(float x, float y, int left, int right, int top, int bottom,
                                                          double minFill, float minW, float maxW, float minH,
                                                          float maxH) {
  CRoi roi;
  roi.left = left;
  roi.right = right;
  roi.top = top;
  roi.bottom = bottom;
  SegmentationParameters params;
  params.minFillRatio = minFill;
  params.maxFillRatio = 1.0;
  params.minWidth = LimitToUnsigned(minW);
  params.maxWidth = LimitToUnsigned(maxW);
  params.minHeight = LimitToUnsigned(minH);
  params.maxHeight = LimitToUnsigned(maxH);
  // A limit of 0 is not applied: keep the upper limits at least 1.
  if (params.maxWidth == 0) params.maxWidth = 1;
  if (params.maxHeight == 0) params.maxHeight = 1;
  cBlobList list;
  if (CImageSegmentation::GetImageSegments(list, *m_pImage, params, roi) != 0)
    throw CBarcodeNgException(kStatusOutOfMemory);
  if (list.m_uiCount != 1 || list.m_pHead == nullptr) return CPointF(x, y);
  const cBlob* b = list.m_pHead;
  return CPointF(static_cast<float>(b->m_iLeft + b->m_iRight) / 2.0f,
                 static_cast<float>(b->m_iTop + b->m_iBottom) / 2.0f);
}

// Only the pattern's single centre module fits the limits: with mw = 10 and x = 100 the window
// spans 80 to 120 and accepts widths 6 to 14. A window reaching outside the region of interest is
// not searched.
CPointF CQrAlignmentPatternDetector::FindAlignmentPatternCenter(float x, float y, float mw, float mh) {
  const CRoi& roi = m_pImage->m_roi;
  const int left = TruncToPixel(x - 2 * mw), right = TruncToPixel(x + 2 * mw);
  const int top = TruncToPixel(y - 2 * mh), bottom = TruncToPixel(y + 2 * mh);
  if (left < roi.left || right > roi.right || top < roi.top || bottom > roi.bottom || left < 0 || top < 0)
    return CPointF(x, y);
  return FindSingleBlobCenter(x, y, left, right, top, bottom, 0.7, 0.6f * mw, 1.4f * mw, 0.6f * mh, 1.4f * mh);
}

// The window is 9 modules wide, the 7 of the pattern plus one on each side, and the blob sought is
// its 3-module inner square. Unlike the alignment search, it is clipped to the region of interest.
CPointF CQrAlignmentPatternDetector::FindFinderPatternCenter(float x, float y, float mw, float mh) {
  const CRoi& roi = m_pImage->m_roi;
  auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); };
  const int left = clamp(TruncToPixel(x - 4.5f * mw), roi.left, roi.right);
  const int right = clamp(TruncToPixel(x + 4.5f * mw), roi.left, roi.right);
  const int top = clamp(TruncToPixel(y - 4.5f * mh), roi.top, roi.bottom);
  const int bottom = clamp(TruncToPixel(y + 4.5f * mh), roi.top, roi.bottom);
  return FindSingleBlobCenter(x, y, left, right, top, bottom, 0.7, 0.6f * 3 * mw, 1.4f * 3 * mw, 0.6f * 3 * mh,
                              1.4f * 3 * mh);
}

CPointF CQrAlignmentPatternDetector::FindAlignmentPattern(const CPointF& c1, const CPointF& c2, const CPointF& c4,
                                                          unsigned version) {
  const float n = static_cast<float>(4 * version + 17);
  const CPointF u((c2.x - c1.x) / n, (c2.y - c1.y) / n);
  const CPointF w((c4.x - c1.x) / n, (c4.y - c1.y) / n);
  // The centre lies 6.5 modules in from the right and bottom sides, so for version 2 (n = 25) it
  // is 18.5 steps along both.
  const CPointF e(c1.x + (n - 6.5f) * (u.x + w.x), c1.y + (n - 6.5f) * (u.y + w.y));
  // Version 1 symbols have no alignment pattern.
  if (version == 1) return e;
  // On a rotated symbol both side vectors add to a module's extent along each axis, hence the sums
  // of absolute values.
  return FindAlignmentPatternCenter(e.x, e.y, std::fabs(u.x) + std::fabs(w.x), std::fabs(u.y) + std::fabs(w.y));
}

CPointF CQrCornerDetection::FindBottomRightCorner(const CPointF& c1, const CPointF& c2, const CPointF& c4,
                                                  unsigned version, IQrAlignmentPatternDetector& detector) {
  const CPointF a = detector.FindAlignmentPattern(c1, c2, c4, version);
  const float s = static_cast<float>(4 * version + 17) - 6.5f;
  const float d = s * s - 42.25f;
  // With r the step per row and c the step per column, a - c2 = s * r - 6.5 * c and a - c4 = s * c
  // - 6.5 * r. Solving the pair gives the divisor s * s - 42.25, which is 300 for version 2.
  const CPointF r(((a.x - c2.x) * s + (a.x - c4.x) * 6.5f) / d, ((a.y - c2.y) * s + (a.y - c4.y) * 6.5f) / d);
  const CPointF c(((a.x - c4.x) * s + (a.x - c2.x) * 6.5f) / d, ((a.y - c4.y) * s + (a.y - c2.y) * 6.5f) / d);
  return CPointF(a.x + 6.5f * (r.x + c.x), a.y + 6.5f * (r.y + c.y));
}

}  // namespace tnbc
