/*
 * Blobs from a segmented image are tested for being QR finder patterns, and a third pattern is
 * worked out from two known ones. GetFinderPatterns sends each blob through IsFinderPatternBlob,
 * which checks the outline's proportions, finds the inner square with row and column traces,
 * compares the 2:3:2 layout and looks for white space beside it. Given two patterns,
 * GetMostProbableFinderPattern searches the image for the third, while
 * GetNextFinderPatternPosition computes its place by geometry alone.
 */
#include "barcode/2d/qr/CFinderPatternDetector.h"

#include <algorithm>
#include <cmath>

#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CImageSegmentation.h"
#include "barcode/common/CPatternReader.h"
#include "barcode/common/SegmentationParameters.h"

namespace tnbc {

const unsigned CQrCodePatternReader::c_xuiFinderPattern[5] = {1, 1, 3, 1, 1};

// Compares sums of neighbouring runs rather than single runs: when print or threshold makes bars
// wider, the spaces shrink by as much, and a bar plus a space keeps its width.
bool CQrCodePatternReader::IsFinderPattern(const unsigned short* runs, unsigned count) {
  if (count != 5) return false;
  // The weights add up the four neighbour pairs, which are 2 + 4 + 4 + 2 = 12 modules. Runs 4, 4,
  // 12, 4, 4 give 48 / 12 = 4 pixels per module.
  const double u = (runs[0] + 2.0 * runs[1] + 2.0 * runs[2] + 2.0 * runs[3] + runs[4]) / 12.0;
  if (u < 1.0) return false;
  // The tolerance is at least 2 pixels, so small patterns survive rounding to whole pixels.
  const double t = std::max(2.0, 0.6 * u);
  const double d1 = std::fabs(runs[0] + runs[1] - 2 * u);
  const double d2 = std::fabs(runs[1] + runs[2] - 4 * u);
  const double d3 = std::fabs(runs[2] + runs[3] - 4 * u);
  const double d4 = std::fabs(runs[3] + runs[4] - 2 * u);
  if (d1 > t || d2 > t || d3 > t || d4 > t) return false;
  // The pairs may not all be off by the full tolerance. With u = 10 each may miss by 6 pixels, but
  // together by 12, not 24.
  return d1 + d2 + d3 + d4 <= 4 * std::max(2.0, t / 2);
}

namespace {

// Negative values become 0, because converting a negative double to unsigned is undefined.
unsigned TruncU(double v) { return v <= 0.0 ? 0u : static_cast<unsigned>(v); }

}  // namespace

// Succeeds when the line of `length` pixels holds exactly five runs. The first run takes whatever
// colour the start pixel has.
bool CFinderPatternDetector::ReadFiveRuns(const CImage& image, unsigned x, unsigned y, int dx, int dy,
                                          unsigned length, unsigned short* runs) {
  unsigned count = 0;
  bool colour = false;
  for (unsigned i = 0; i < length; ++i) {
    const int px = static_cast<int>(x) + dx * static_cast<int>(i);
    const int py = static_cast<int>(y) + dy * static_cast<int>(i);
    const bool black = image.IsBlackPixel(px, py);
    if (i == 0 || black != colour) {
      // A sixth run has begun, so the rest of the line need not be read and runs[] is not overrun.
      if (count == 5) return false;
      runs[count++] = 0;
      colour = black;
    }
    // A run that would overflow 16 bits is refused instead of wrapping to 0.
    if (runs[count - 1] == 0xFFFF) return false;
    ++runs[count - 1];
  }
  return count == 5;
}

// On success x0 and x1 shrink from the outer edges to the inner black square; on failure they stay
// as they were. With x0 = 10, x1 = 37 and runs 4, 4, 12, 4, 4 they become 18 and 29, which is 12
// pixels.
bool CFinderPatternDetector::IsHorizontalTraceOverFinderPattern(const CImage& image, unsigned& x0, unsigned& x1,
                                                                unsigned y) {
  if (x1 < x0 || x1 - x0 + 1 < c_uiMinLengthForTraceOverFinderPattern) return false;
  const CRoi& roi = image.m_roi;
  // The sign is tested first, since a negative bound cast to unsigned would look like a huge one.
  if (roi.right < 0 || x0 >= static_cast<unsigned>(roi.right)) return false;
  if (static_cast<int64_t>(y) < roi.top || static_cast<int64_t>(y) > roi.bottom) return false;
  const unsigned end = std::min<unsigned>(x1, static_cast<unsigned>(roi.right) - 1);
  unsigned short runs[5];
  if (!ReadFiveRuns(image, x0, y, 1, 0, end - x0 + 1, runs)) return false;
  if (!CPatternReader::IsSequenceEqualToPattern(runs, CQrCodePatternReader::c_xuiFinderPattern, 5, 1.0))
    return false;
  x0 += runs[0] + runs[1];
  x1 -= runs[3] + runs[4];
  return true;
}

// The same test down column x, narrowing y0 and y1 under the same rules.
bool CFinderPatternDetector::IsVerticalTraceOverFinderPattern(const CImage& image, unsigned& y0, unsigned& y1,
                                                              unsigned x) {
  if (y1 < y0 || y1 - y0 + 1 < c_uiMinLengthForTraceOverFinderPattern) return false;
  const CRoi& roi = image.m_roi;
  if (roi.bottom < 0 || y0 >= static_cast<unsigned>(roi.bottom)) return false;
  if (static_cast<int64_t>(x) < roi.left || static_cast<int64_t>(x) > roi.right) return false;
  const unsigned end = std::min<unsigned>(y1, static_cast<unsigned>(roi.bottom) - 1);
  unsigned short runs[5];
  if (!ReadFiveRuns(image, x, y0, 0, 1, end - y0 + 1, runs)) return false;
  if (!CPatternReader::IsSequenceEqualToPattern(runs, CQrCodePatternReader::c_xuiFinderPattern, 5, 1.0))
    return false;
  y0 += runs[0] + runs[1];
  y1 -= runs[3] + runs[4];
  return true;
}

// Combines the inner square from many rows: each row trace that fits gives a horizontal extent,
// and a column trace through its middle gives the vertical one. The outputs are meaningful just
// when it answers true.
bool CFinderPatternDetector::GetInnerBlackSquareCoordinates(const CImage& image, const cBlob& blob, unsigned& left,
                                                            unsigned& right, unsigned& top, unsigned& bottom) {
  if (blob.m_puiLeftProfile == nullptr || blob.m_puiUpProfile == nullptr) return false;
  const double sx = blob.GetWidth() / 8.0;
  const double sy = blob.GetHeight() / 8.0;
  // The limits start crossed, so the min and max below can take over from the first good row. For
  // a blob of width 56 at 0 to 55, left starts at 45 and right at 10; an inner square at 16 to 39
  // then replaces both.
  left = TruncU(blob.m_iRight - 1.5 * sx + 0.5);
  right = TruncU(blob.m_iLeft + 1.5 * sx);
  top = TruncU(blob.m_iBottom - 1.5 * sy + 0.5);
  bottom = TruncU(blob.m_iTop + 1.5 * sy);
  // Keeps the starting limits as the zone in which an inner square is accepted, since left and
  // right change during the loop.
  const unsigned innerMin = right;
  const unsigned innerMax = left;
  const unsigned yFirst = TruncU(blob.m_iTop + 1.5 * sy);
  const unsigned yLast = TruncU(blob.m_iBottom - 1.5 * sy + 0.5);
  const unsigned step = TruncU(sx);
  unsigned counted = 0;
  for (unsigned y = yFirst; y <= yLast && y <= static_cast<unsigned>(blob.m_iBottom); ++y) {
    const unsigned index = y - static_cast<unsigned>(blob.m_iTop);
    unsigned x0 = blob.m_puiLeftProfile[index];
    unsigned x1 = blob.m_puiRightProfile[index];
    // Rows above or below the inner square, or damaged ones, do not show the five runs and are
    // skipped without rejecting the blob.
    if (!IsHorizontalTraceOverFinderPattern(image, x0, x1, y)) continue;
    if (x0 < innerMin || x1 > innerMax) continue;
    // The middle column of this row's inner square, rounded: 16 and 39 give 28.
    const unsigned c = TruncU((x0 + x1) / 2.0 + 0.5);
    if (c < static_cast<unsigned>(blob.m_iLeft) || c > static_cast<unsigned>(blob.m_iRight)) continue;
    const unsigned ci = c - static_cast<unsigned>(blob.m_iLeft);
    const unsigned yTop = blob.m_puiUpProfile[ci];
    const unsigned yBottom = blob.m_puiDownProfile[ci];
    unsigned y0 = yTop;
    unsigned y1 = yBottom;
    bool found = IsVerticalTraceOverFinderPattern(image, y0, y1, c);
    // If the middle column is damaged, nearby columns are tried on both sides, up to about one
    // module away and inside the accepted zone. The profile limits stay those of column c.
    for (unsigned k = 0; !found && k <= step; ++k) {
      // The comparisons before each subtraction keep the unsigned values from wrapping below 0.
      const unsigned candidates[2] = {std::min(c + k, std::min(c + step, innerMax)),
                                      std::max(c >= k ? c - k : 0u, std::max(c >= step ? c - step : 0u, innerMin))};
      for (unsigned column : candidates) {
        y0 = yTop;
        y1 = yBottom;
        if (IsVerticalTraceOverFinderPattern(image, y0, y1, column)) {
          found = true;
          break;
        }
      }
    }
    if (!found) continue;
    // The result is the union over all accepted rows, so it grows to the widest extent seen.
    left = std::min(left, x0);
    right = std::max(right, x1);
    top = std::min(top, y0);
    bottom = std::max(bottom, y1);
    ++counted;
  }
  // At least three rows must agree, so one or two chance matches do not make a pattern.
  return counted > 2;
}

// Tests both axes for two modules of ring and gap, three of inner square and two more. The error
// is the summed deviation as a share of the total width.
bool CFinderPatternDetector::Are232Patterns(unsigned a, unsigned b, unsigned c, unsigned d, unsigned e, unsigned f) {
  auto error = [](double x, double y, double z) {
    const double s = x + y + z;
    // Avoids dividing by zero when all three lengths are 0.
    if (s <= 0.0) return 1.0;
    const double m = s / 7.0;
    return (std::fabs(2 * m - x) + std::fabs(3 * m - y) + std::fabs(2 * m - z)) / s;
  };
  return error(a, b, c) < c_dMaxErrorFor232Pattern && error(d, e, f) < c_dMaxErrorFor232Pattern;
}

// Each of the three columns next to the blob must be at least about 70% white over the blob's
// height: for 56 rows, 39 white pixels. Leaving the region counts as quiet, since nothing is
// printed there that could be seen.
bool CFinderPatternDetector::HasBlobHorizontalQuietZoneOnLeft(const CImage& image, unsigned x, unsigned top,
                                                              unsigned bottom) {
  const CRoi& roi = image.m_roi;
  if (static_cast<int64_t>(x) <= roi.left) return true;
  const unsigned needed = static_cast<unsigned>(0.7 * (bottom - top + 1));
  for (unsigned k = 1; k <= 3; ++k) {
    // Signed 64-bit, so a column left of 0 compares as negative instead of wrapping.
    const int64_t column = static_cast<int64_t>(x) - k;
    if (column < roi.left) return true;
    unsigned white = 0;
    for (unsigned y = top; y <= bottom && static_cast<int64_t>(y) < roi.bottom; ++y)
      if (!image.IsBlackPixel(static_cast<int>(column), static_cast<int>(y))) ++white;
    if (white < needed) return false;
  }
  return true;
}

// Mirror of the left test, stepping right from the blob's last column.
bool CFinderPatternDetector::HasBlobHorizontalQuietZoneOnRight(const CImage& image, unsigned x, unsigned top,
                                                               unsigned bottom) {
  const CRoi& roi = image.m_roi;
  if (static_cast<int64_t>(x) >= roi.right) return true;
  const unsigned needed = static_cast<unsigned>(0.7 * (bottom - top + 1));
  for (unsigned k = 1; k <= 3; ++k) {
    const int64_t column = static_cast<int64_t>(x) + k;
    if (column > roi.right) return true;
    unsigned white = 0;
    for (unsigned y = top; y <= bottom && static_cast<int64_t>(y) < roi.bottom; ++y)
      if (!image.IsBlackPixel(static_cast<int>(column), static_cast<int>(y))) ++white;
    if (white < needed) return false;
  }
  return true;
}

// Same rule on the three rows above, with the share taken from the blob's width.
bool CFinderPatternDetector::HasBlobHorizontalQuietZoneOnTop(const CImage& image, unsigned y, unsigned left,
                                                             unsigned right) {
  const CRoi& roi = image.m_roi;
  if (static_cast<int64_t>(y) <= roi.top) return true;
  const unsigned needed = static_cast<unsigned>(0.7 * (right - left + 1));
  for (unsigned k = 1; k <= 3; ++k) {
    const int64_t row = static_cast<int64_t>(y) - k;
    if (row < roi.top) return true;
    unsigned white = 0;
    for (unsigned x = left; x <= right && static_cast<int64_t>(x) < roi.right; ++x)
      if (!image.IsBlackPixel(static_cast<int>(x), static_cast<int>(row))) ++white;
    if (white < needed) return false;
  }
  return true;
}

// Same rule on the three rows below the blob.
bool CFinderPatternDetector::HasBlobHorizontalQuietZoneOnBottom(const CImage& image, unsigned y, unsigned left,
                                                                unsigned right) {
  const CRoi& roi = image.m_roi;
  if (static_cast<int64_t>(y) >= roi.bottom) return true;
  const unsigned needed = static_cast<unsigned>(0.7 * (right - left + 1));
  for (unsigned k = 1; k <= 3; ++k) {
    const int64_t row = static_cast<int64_t>(y) + k;
    if (row > roi.bottom) return true;
    unsigned white = 0;
    for (unsigned x = left; x <= right && static_cast<int64_t>(x) < roi.right; ++x)
      if (!image.IsBlackPixel(static_cast<int>(x), static_cast<int>(row))) ++white;
    if (white < needed) return false;
  }
  return true;
}

// One quiet side is enough: a finder pattern sits in a corner of the symbol, so its inward sides
// face data modules. The tests stop at the first side that passes.
bool CFinderPatternDetector::HasBlobQuietZoneAround(const CImage& image, const cBlob* b) {
  const unsigned l = static_cast<unsigned>(b->m_iLeft), r = static_cast<unsigned>(b->m_iRight);
  const unsigned t = static_cast<unsigned>(b->m_iTop), bo = static_cast<unsigned>(b->m_iBottom);
  return HasBlobHorizontalQuietZoneOnLeft(image, l, t, bo) || HasBlobHorizontalQuietZoneOnRight(image, r, t, bo) ||
         HasBlobHorizontalQuietZoneOnTop(image, t, l, r) || HasBlobHorizontalQuietZoneOnBottom(image, bo, l, r);
}

bool CFinderPatternDetector::IsFinderPatternBlob(const CImage& image, const cBlob& blob) {
  // Must come first, as the later steps cast these coordinates to unsigned.
  if (blob.m_iLeft < 0 || blob.m_iTop < 0 || blob.m_iRight < blob.m_iLeft || blob.m_iBottom < blob.m_iTop)
    return false;
  const double w = blob.GetWidth();
  const double h = blob.GetHeight();
  if (std::min(w, h) / std::max(w, h) < c_dMinRatioBetweenSizes) return false;
  unsigned l = 0, r = 0, t = 0, b = 0;
  if (!GetInnerBlackSquareCoordinates(image, blob, l, r, t, b)) return false;
  // The inner square has to lie inside the blob and not be inverted, otherwise the unsigned
  // differences below would wrap.
  if (l < static_cast<unsigned>(blob.m_iLeft) || r > static_cast<unsigned>(blob.m_iRight) || r < l ||
      t < static_cast<unsigned>(blob.m_iTop) || b > static_cast<unsigned>(blob.m_iBottom) || b < t)
    return false;
  // The outer lengths each include one edge pixel of the inner square. A blob at 0 to 55 with its
  // square at 16 to 39 gives 17, 24, 17, an error of about 0.03.
  if (!Are232Patterns(l - blob.m_iLeft + 1, r - l + 1, blob.m_iRight - r + 1, t - blob.m_iTop + 1, b - t + 1,
                      blob.m_iBottom - b + 1))
    return false;
  return HasBlobQuietZoneAround(image, &blob);
}

// Writes at most `capacity` patterns, in list order, and ignores further blobs. Each entry points
// to its blob in the list, so the list must outlive the results.
unsigned CFinderPatternDetector::GetFinderPatterns(cBlobList* blobs, const CImage& image, FinderPattern* out,
                                                   unsigned capacity) {
  unsigned count = 0;
  for (cBlob* b = blobs->m_pHead; b != nullptr && count < capacity; b = b->m_pNext) {
    if (!IsFinderPatternBlob(image, *b)) continue;
    FinderPattern& p = out[count++];
    p.blob = b;
    // Adding 1 accounts for the width of the last pixel: edges 0 and 55 give a centre of 28.
    p.centre = CPointF(static_cast<float>(b->m_iLeft + b->m_iRight + 1) / 2.0f,
                       static_cast<float>(b->m_iTop + b->m_iBottom + 1) / 2.0f);
    p.used = false;
  }
  return count;
}

// Looks for one solid blob of about w by h around the expected point e. Answers -1 when the search
// box leaves the image or the match is not unique, otherwise a score that is higher for a better
// fit.
float CFinderPatternDetector::ScoreMissingPattern(CImage& image, const CPointF& e, float w, float h,
                                                  CPointF& centre) {
  const float fl = e.x - w / 2, fr = e.x + w / 2 + 0.5f, ft = e.y - h / 2, fb = e.y + h / 2 + 0.5f;
  const float fw = static_cast<float>(image.m_iWidth), fh = static_cast<float>(image.m_iHeight);
  // Written as a negated range test so that NaN is refused as well.
  for (float v : {fl, fr}) if (!(v >= 0.0f && v < fw)) return -1.0f;
  for (float v : {ft, fb}) if (!(v >= 0.0f && v < fh)) return -1.0f;
  CRoi roi;
  roi.left = static_cast<int>(fl);
  roi.right = static_cast<int>(fr);
  roi.top = static_cast<int>(ft);
  roi.bottom = static_cast<int>(fb);
  SegmentationParameters params;
  params.minFillRatio = 0.5;
  params.maxFillRatio = 1.0;
  // Sizes from 60% to 140% are admitted: a width of 24 allows 14 to 33 pixels.
  params.minWidth = static_cast<uint32_t>(0.6f * w);
  params.maxWidth = static_cast<uint32_t>(1.4f * w);
  params.minHeight = static_cast<uint32_t>(0.6f * h);
  params.maxHeight = static_cast<uint32_t>(1.4f * h);
  cBlobList list;
  if (CImageSegmentation::GetImageSegments(list, image, params, roi) != 0) throw CBarcodeNgException(kStatusOutOfMemory);
  // With no blob there is nothing to score, and with several it is unclear which one is the
  // pattern.
  if (list.m_uiCount != 1 || list.m_pHead == nullptr) return -1.0f;
  const cBlob* b = list.m_pHead;
  const float bw = static_cast<float>(b->GetWidth()), bh = static_cast<float>(b->GetHeight());
  centre = CPointF(b->m_iLeft + bw / 2, b->m_iTop + bh / 2);
  // These four values are divisors in the score.
  if (e.x == 0.0f || e.y == 0.0f || w == 0.0f || h == 0.0f) return -1.0f;
  // A perfect match scores its pixel count, and each deviation scales it down. For an expected 24
  // by 24, a full square scores 576; one 21 wide at the right centre scores 504 * 0.875 = 441.
  return static_cast<float>(b->m_dPixels) * (1 - std::fabs(centre.x - e.x) / e.x) *
         (1 - std::fabs(centre.y - e.y) / e.y) * (1 - std::fabs(bw - w) / w) * (1 - std::fabs(bh - h) / h);
}

// Here a and b are the ends of the diagonal, bottom left and top right. Half the diagonal, turned
// a quarter and added to the midpoint, gives the missing corner: (0, 100) and (100, 0) lead to (0,
// 0).
float CFinderPatternDetector::GetTopLeftCenter(CImage& image, const CPointF& a, const CPointF& b, float w, float h,
                                               CPointF& centre) {
  const CPointF m((a.x + b.x) / 2, (a.y + b.y) / 2);
  const CPointF d(m.x - a.x, m.y - a.y);
  return ScoreMissingPattern(image, CPointF(m.x + d.y, m.y - d.x), w, h, centre);
}

// Here a is top left and b bottom left; the side between them is turned a quarter: (0, 0) and (0,
// 100) lead to (100, 0).
float CFinderPatternDetector::GetTopRightCenter(CImage& image, const CPointF& a, const CPointF& b, float w, float h,
                                                CPointF& centre) {
  const CPointF d(b.x - a.x, b.y - a.y);
  return ScoreMissingPattern(image, CPointF(a.x + d.y, a.y - d.x), w, h, centre);
}

// Here a is top left and b top right; the turn goes the other way: (0, 0) and (100, 0) lead to (0,
// 100).
float CFinderPatternDetector::GetBottomLeftCenter(CImage& image, const CPointF& a, const CPointF& b, float w, float h,
                                                  CPointF& centre) {
  const CPointF d(b.x - a.x, b.y - a.y);
  return ScoreMissingPattern(image, CPointF(a.x - d.y, a.y + d.x), w, h, centre);
}

// Tries six cases: each of the three corners missing, with p and q in either role. The corners are
// written when a case wins, so they are valid just for a positive result; 0 means no case matched
// and -1 that the widths differ too much.
float CFinderPatternDetector::GetMostProbableFinderPattern(CImage& image, const FinderPattern& p,
                                                           const FinderPattern& q, CPointF& topLeft,
                                                           CPointF& topRight, CPointF& bottomLeft) {
  const float wp = static_cast<float>(p.blob->GetWidth()), wq = static_cast<float>(q.blob->GetWidth());
  const float hp = static_cast<float>(p.blob->GetHeight()), hq = static_cast<float>(q.blob->GetHeight());
  if (wp / wq < 0.8f || wp / wq > 1.2f) return -1.0f;
  // The search is for the inner square, 3 of the pattern's 7 modules: a width of 56 gives 24.
  const float w = (wp + wq) / 2 * 3 / 7;
  const float h = (hp + hq) / 2 * 3 / 7;
  float best = 0.0f;
  bool first = true;
  for (int t = 0; t < 6; ++t) {
    const CPointF& a = t < 3 ? p.centre : q.centre;
    const CPointF& b = t < 3 ? q.centre : p.centre;
    CPointF found;
    float score = -1.0f;
    switch (t % 3) {
      case 0: score = GetTopLeftCenter(image, a, b, w, h, found); break;
      case 1: score = GetTopRightCenter(image, a, b, w, h, found); break;
      default: score = GetBottomLeftCenter(image, a, b, w, h, found); break;
    }
    // The first hit has to be positive, later ones strictly better, so a tie keeps the earlier
    // case.
    const bool take = first ? score > 0.0f : score > best;
    if (!take) continue;
    first = false;
    best = score;
    switch (t % 3) {
      case 0: topLeft = found; topRight = b; bottomLeft = a; break;
      case 1: topLeft = a; topRight = found; bottomLeft = b; break;
      default: topLeft = a; topRight = b; bottomLeft = found; break;
    }
  }
  return best;
}

// Arrangements 0 and 1 put p at the top left, 2 and 3 put q there; even ones take the other
// pattern as bottom left, odd ones as top right. The third corner is computed without looking at
// the image, so the caller must judge whether it is real.
bool CFinderPatternDetector::GetNextFinderPatternPosition(CImage&, const FinderPattern& p, const FinderPattern& q,
                                                          int arrangement, CPointF& topLeft, CPointF& topRight,
                                                          CPointF& bottomLeft) {
  if (arrangement < 0 || arrangement > 3) return false;
  const float rw = static_cast<float>(p.blob->GetWidth()) / static_cast<float>(q.blob->GetWidth());
  const float rh = static_cast<float>(p.blob->GetHeight()) / static_cast<float>(q.blob->GetHeight());
  if (rw < 0.8f || rw > 1.2f || rh < 0.8f || rh > 1.2f) return false;
  const CPointF first = arrangement < 2 ? p.centre : q.centre;
  const CPointF second = arrangement < 2 ? q.centre : p.centre;
  topLeft = first;
  if (arrangement % 2 == 0) {
    bottomLeft = second;
    // Completes a right angle with equal sides: top left (0, 0) and bottom left (0, 100) give top
    // right (100, 0).
    topRight = CPointF(topLeft.x + (bottomLeft.y - topLeft.y), topLeft.y - (bottomLeft.x - topLeft.x));
  } else {
    topRight = second;
    bottomLeft = CPointF(topLeft.x - (topRight.y - topLeft.y), topLeft.y + (topRight.x - topLeft.x));
  }
  return true;
}

}  // namespace tnbc
