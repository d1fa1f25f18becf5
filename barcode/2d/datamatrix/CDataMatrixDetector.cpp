/*
 * Finds symbols by their solid L-shaped border and hands the decoded ones to the scanner.
 * ProcessROI cuts the region into blobs with edge profiles; ProcessSegments tries four ways to fit
 * an L to each blob of suitable shape, pushes the two edges opposite the L outward and tries the
 * symbol sizes with the arms in both roles. A decoded symbol is removed from the image before the
 * search goes on, so the results depend on the order of the blobs. Some blobs with an L but no
 * decoding are kept as possible locations. Lines found on a blob's profiles are remembered per
 * thread while that blob is examined.
 */
#include "barcode/2d/datamatrix/CDataMatrixDetector.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "barcode/2d/datamatrix/CDataMatrixDecoder.h"
#include "barcode/2d/datamatrix/CDataMatrixScanner.h"
#include "barcode/2d/datamatrix/CDataMatrixSpecs.h"
#include "barcode/2d/datamatrix/CMappingMatrix.h"
#include "barcode/2d/qr/CRawBytes.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CBarcodeUtils.h"
#include "barcode/common/CBresenhamVector.h"
#include "barcode/common/CCopyBarcode.h"
#include "barcode/common/CImageSegmentation.h"
#include "barcode/common/CQuadrilateralToRectangle.h"
#include "barcode/common/CTraceComputation.h"
#include "barcode/common/IProfileAccess.h"
#include "barcode/common/SegmentationParameters.h"

namespace tnbc {

// Indexed by 2 * vSecond + hSecond in ComputePosition. The even codes 0 and 2 stand where both
// flags are equal, the odd ones where they differ.
const unsigned CDataMatrixDetector::xxuiQuarters[4] = {0, 1, 3, 2};

namespace {

constexpr double kPi = 3.141592653589793;

// The bounds are inclusive on all four sides, and a NaN coordinate counts as outside.
bool InsideRoi(const CRoi& roi, double x, double y) {
  return x >= roi.left && x <= roi.right && y >= roi.top && y <= roi.bottom;
}

double Distance(double x1, double y1, double x2, double y2) {
  const double dx = x2 - x1, dy = y2 - y1;
  return std::sqrt(dx * dx + dy * dy);
}

double Distance(const CPointF& a, const CPointF& b) { return Distance(a.x, a.y, b.x, b.y); }

// Angle in degrees of the direction (dx, -dy) brought into [0, 360).
double DirectionDegrees(double dy, double dx) {
  // Callers pass y1 - y2 as dy because image rows grow downward; angles therefore run
  // counter-clockwise as seen on the page.
  double a = std::atan2(dy, dx) * 180.0 / kPi;
  if (a < 0.0) a += 360.0;
  // A tiny negative angle plus 360 can round to exactly 360, which would break the half-open
  // range.
  if (a >= 360.0) a = 0.0;
  return a;
}

// The sides of a blob whose profiles the L search reads.
enum ProfileSide { kLeftSide, kRightSide, kUpSide, kDownSide };

// The longest lines found on the profiles of the blob being examined: the four quarters of
// one blob ask for the same line of a side over the same range up to twice, and the answer
// depends on nothing but the profile and the range.
struct LineMemo {
  // The asked side and range form the key; the line and the range found are the answer.
  struct Entry {
    int side, first, last;
    PROFILE_LINE line;
    int foundFirst, foundLast;
  };
  const cBlob* blob = nullptr;  // null outside ProcessSegments: nothing is kept
  unsigned count = 0;
  // Four quarters with two searches each make eight requests per blob at most, so the entries
  // suffice.
  Entry entries[8];
};

// One memo per thread, so scans running in parallel do not see each other's lines.
LineMemo& Memo() {
  static thread_local LineMemo memo;
  return memo;
}

// Keeps the memo for one blob at a time while ProcessSegments runs, and forgets it on leaving.
class LineMemoScope {
 public:
  LineMemoScope() = default;
  // Runs on the early returns of ProcessSegments too. Without it a later blob at the same address
  // could be answered with the lines of one already gone.
  ~LineMemoScope() { Select(nullptr); }
  void Select(const cBlob* blob) {
    Memo().blob = blob;
    Memo().count = 0;
  }
};

// Longest straight stretch of a profile over [first, last]; the range found is written
// back into first and last.
PROFILE_LINE LongestLine(const IProfileAccess& profile, ProfileSide side, const cBlob* blob, int& first, int& last) {
  LineMemo& memo = Memo();
  const bool kept = blob != nullptr && memo.blob == blob;
  if (kept) {
    for (unsigned i = 0; i < memo.count; ++i) {
      const LineMemo::Entry& e = memo.entries[i];
      // The asked range is part of the match because a slanted first line narrows the second
      // search, which may then find another line on the same side.
      if (e.side == side && e.first == first && e.last == last) {
        first = e.foundFirst;
        last = e.foundLast;
        return e.line;
      }
    }
  }
  // The search overwrites first and last with the range it found, so the key has to be saved
  // beforehand.
  const int askedFirst = first, askedLast = last;
  PROFILE_LINE line;
  CAnalyzeProfiles::FindLongestLine(profile, line, first, last);
  if (kept && memo.count < 8) memo.entries[memo.count++] = {side, askedFirst, askedLast, line, first, last};
  return line;
}

// Neither nearly level nor nearly upright along its profile: the symbol is rotated, and two
// neighbouring profiles can then show the same edge.
bool IsSlanted(const PROFILE_LINE& line) {
  const double a = std::fabs(line.angle);
  return a > 20.0 && a < 70.0;
}

// A line of a left or right profile (index = row) in image coordinates.
PROFILE_LINE FromRowProfile(const PROFILE_LINE& p, const cBlob* blob) {
  // A row profile stores the row offset as x and the image column as y, so the two are exchanged:
  // profile point (4, 30) in a blob with top 100 becomes (30, 104). Angle and count are copied
  // unchanged and still refer to the profile.
  PROFILE_LINE l = p;
  l.x1 = p.y1;
  l.y1 = p.x1 + blob->m_iTop;
  l.x2 = p.y2;
  l.y2 = p.x2 + blob->m_iTop;
  return l;
}

// A line of an up or down profile (index = column) in image coordinates.
PROFILE_LINE FromColumnProfile(const PROFILE_LINE& p, const cBlob* blob) {
  // The profile value already is an image row, so y stays and only the index needs the blob's left
  // edge added.
  PROFILE_LINE l = p;
  l.x1 = p.x1 + blob->m_iLeft;
  l.x2 = p.x2 + blob->m_iLeft;
  return l;
}

// Takes 64 bits so that the callers' differences can go below 0 before they are limited.
int Clamp(int64_t v, int low, int high) { return static_cast<int>(v < low ? low : (v > high ? high : v)); }

// Rounds a coordinate (+0.5, truncated) to an int, 0 when it is no number or too large.
bool RoundToInt(float v, int& out) {
  const float r = v + 0.5f;
  // NaN and magnitudes of about 1e9 or more return false and leave the output untouched; the
  // negated test is what catches the NaN.
  if (!(r > -1.0e9f && r < 1.0e9f)) return false;
  out = static_cast<int>(r);
  return true;
}

}  // namespace

// Index 3 is the corner where the arms of the L meet and becomes corner 4; indices 0 and 2 are the
// free ends of the arms.
CBarcodePosition CInternalDmBarcode::AsPosition() const {
  CBarcodePosition p;
  p.x1 = position[0].x;
  p.y1 = position[0].y;
  p.x2 = position[1].x;
  p.y2 = position[1].y;
  p.x3 = position[2].x;
  p.y3 = position[2].y;
  p.x4 = position[3].x;
  p.y4 = position[3].y;
  return p;
}

// ---- arms of the L ------------------------------------------------------------------

void CDataMatrixDetector::GetLinesTopLeft(PROFILE_LINE& horizontal, PROFILE_LINE& vertical, const cBlob* blob) {
  // Right minus left is the last valid profile index, not the width, so the ranges 0 to W and 0 to
  // Ht include both ends.
  const int W = blob->m_iRight - blob->m_iLeft;
  const int Ht = blob->m_iBottom - blob->m_iTop;
  int first = 0, last = Ht;
  const PROFILE_LINE v = LongestLine(CLeftProfileAccess(*blob), kLeftSide, blob, first, last);
  int from = 0, to = W;
  // Left of the upper end of a slanted left edge, the top profile follows that same edge again.
  // The search therefore starts 5 pixels before that end: with the end at column 160 and the
  // blob's left at 100 it starts at 55.
  if (IsSlanted(v)) from = Clamp(static_cast<int64_t>(blob->m_puiLeftProfile[first]) - blob->m_iLeft - 5, 0, W);
  const PROFILE_LINE h = LongestLine(CUpProfileAccess(*blob), kUpSide, blob, from, to);
  vertical = FromRowProfile(v, blob);
  horizontal = FromColumnProfile(h, blob);
}

void CDataMatrixDetector::GetLinesBottomLeft(PROFILE_LINE& horizontal, PROFILE_LINE& vertical, const cBlob* blob) {
  const int W = blob->m_iRight - blob->m_iLeft;
  const int Ht = blob->m_iBottom - blob->m_iTop;
  int first = 0, last = W;
  const PROFILE_LINE h = LongestLine(CDownProfileAccess(*blob), kDownSide, blob, first, last);
  int from = 0, to = Ht;
  // Here the bottom edge is found first. Below its left end the left profile would repeat it, so
  // the search stops 5 rows further down: an end at row 120 in a blob with top 50 gives 75.
  if (IsSlanted(h)) to = Clamp(static_cast<int64_t>(blob->m_puiDownProfile[first]) - blob->m_iTop + 5, 0, Ht);
  const PROFILE_LINE v = LongestLine(CLeftProfileAccess(*blob), kLeftSide, blob, from, to);
  vertical = FromRowProfile(v, blob);
  horizontal = FromColumnProfile(h, blob);
}

void CDataMatrixDetector::GetLinesTopRight(PROFILE_LINE& horizontal, PROFILE_LINE& vertical, const cBlob* blob) {
  const int W = blob->m_iRight - blob->m_iLeft;
  const int Ht = blob->m_iBottom - blob->m_iTop;
  int first = 0, last = W;
  const PROFILE_LINE h = LongestLine(CUpProfileAccess(*blob), kUpSide, blob, first, last);
  int from = 0, to = Ht;
  // After the call last is the right end of the line found. Rows above that end show the slanted
  // top edge in the right profile too and are left out, except for 5 rows of margin.
  if (IsSlanted(h)) from = Clamp(static_cast<int64_t>(blob->m_puiUpProfile[last]) - blob->m_iTop - 5, 0, Ht);
  const PROFILE_LINE v = LongestLine(CRightProfileAccess(*blob), kRightSide, blob, from, to);
  vertical = FromRowProfile(v, blob);
  horizontal = FromColumnProfile(h, blob);
}

void CDataMatrixDetector::GetLinesBottomRight(PROFILE_LINE& horizontal, PROFILE_LINE& vertical, const cBlob* blob) {
  const int W = blob->m_iRight - blob->m_iLeft;
  const int Ht = blob->m_iBottom - blob->m_iTop;
  int first = 0, last = Ht;
  const PROFILE_LINE v = LongestLine(CRightProfileAccess(*blob), kRightSide, blob, first, last);
  int from = 0, to = W;
  // Columns to the right of the lower end of a slanted right edge would show it again in the
  // bottom profile, so the search ends 5 columns past it.
  if (IsSlanted(v)) to = Clamp(static_cast<int64_t>(blob->m_puiRightProfile[last]) - blob->m_iLeft + 5, 0, W);
  const PROFILE_LINE h = LongestLine(CDownProfileAccess(*blob), kDownSide, blob, from, to);
  vertical = FromRowProfile(v, blob);
  horizontal = FromColumnProfile(h, blob);
}

// Intersects the lines as if they were endless, then demands that the point lies near an end of
// both, since the arms of an L meet at their ends. The outputs are written only on success.
bool CDataMatrixDetector::GetLinesIntersection(double& x, double& y, const PROFILE_LINE& l1, const PROFILE_LINE& l2) {
  const double x1 = l1.x1, y1 = l1.y1, x2 = l1.x2, y2 = l1.y2;
  const double x3 = l2.x1, y3 = l2.y1, x4 = l2.x2, y4 = l2.y2;
  // Cross product of the two directions, close to 0 for parallel lines. For (2,10)-(12,10) and
  // (0,8)-(0,0) it is -80 and the lines meet at (0,10), 2 pixels from the nearest end of each.
  const double den = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4);
  // Negated so that a NaN is turned down as well.
  if (!(std::fabs(den) >= 0.001)) return false;
  const double a = x1 * y2 - y1 * x2;
  const double b = x3 * y4 - y3 * x4;
  const double px = (a * (x3 - x4) - (x1 - x2) * b) / den;
  const double py = (a * (y3 - y4) - (y1 - y2) * b) / den;
  // The allowed gap grows with the points on both lines, so a large symbol may have a wider break
  // at its corner.
  const float limit = static_cast<float>(l1.count + l2.count) * c_fIntersectionThreshold;
  const double near1 = std::min(Distance(px, py, x1, y1), Distance(px, py, x2, y2));
  const double near2 = std::min(Distance(px, py, x3, y3), Distance(px, py, x4, y4));
  if (!(near1 <= limit && near2 <= limit)) return false;
  x = px;
  y = py;
  return true;
}

// Needs position[3], the meeting point, to be set. It derives the other three corners so that 0,
// 1, 2, 3 run clockwise on the page, whichever way the L is turned.
void CDataMatrixDetector::ComputePosition(CInternalDmBarcode& c, const PROFILE_LINE& h, const PROFILE_LINE& v) {
  const CPointF& p3 = c.position[3];
  // The far end of an arm is the one further from the meeting point, compared by y for the
  // vertical arm and by x for the horizontal one.
  const bool vSecond = std::fabs(v.y2 - p3.y) > std::fabs(v.y1 - p3.y);
  const bool hSecond = std::fabs(h.x2 - p3.x) > std::fabs(h.x1 - p3.x);
  const CPointF farV = vSecond ? CPointF(static_cast<float>(v.x2), static_cast<float>(v.y2))
                               : CPointF(static_cast<float>(v.x1), static_cast<float>(v.y1));
  const CPointF farH = hSecond ? CPointF(static_cast<float>(h.x2), static_cast<float>(h.y2))
                               : CPointF(static_cast<float>(h.x1), static_cast<float>(h.y1));
  const unsigned code = xxuiQuarters[2 * (vSecond ? 1 : 0) + (hSecond ? 1 : 0)];
  // With the corner at the bottom left, the far ends are the upper end of v and the right end of
  // h. With ends stored top to bottom and left to right that is index 1, code 1: the vertical arm
  // leads to corner 0. With the corner at the top left both flags are set, code 2, and the
  // horizontal arm does.
  if (code == 0 || code == 2) {
    c.position[0] = farH;
    c.position[2] = farV;
  } else {
    c.position[0] = farV;
    c.position[2] = farH;
  }
  // Completes the parallelogram: (10,10) + (90,90) - (10,90) = (90,10). Under perspective this is
  // an estimate, which the later edge pushes improve.
  c.position[1] = CPointF(c.position[0].x + c.position[2].x - p3.x, c.position[0].y + c.position[2].y - p3.y);
}

bool CDataMatrixDetector::IsCornerCloseToBoundingRectangle(const CPointF& p, float left, float right, float top,
                                                           float bottom) {
  // The limit is a fifth of the shorter side, with 1 added as the box bounds are inclusive: a box
  // of 100 by 50 pixels allows less than 10.
  const double limit = std::min(right - left + 1.0f, bottom - top + 1.0f) / 5.0f;
  const double d = std::min(std::min(CBarcodeUtils::DistanceToSegment(left, top, right, top, p.x, p.y),
                                     CBarcodeUtils::DistanceToSegment(right, top, right, bottom, p.x, p.y)),
                            std::min(CBarcodeUtils::DistanceToSegment(left, bottom, right, bottom, p.x, p.y),
                                     CBarcodeUtils::DistanceToSegment(left, top, left, bottom, p.x, p.y)));
  return d < limit;
}

// Corner 2 is not tested, being calculated from the other three and not measured on the blob.
bool CDataMatrixDetector::AreCornersCloseToBoundingRectangle(const CBarcodePosition& p, const cBlob* blob) {
  const float left = static_cast<float>(blob->m_iLeft), right = static_cast<float>(blob->m_iRight);
  const float top = static_cast<float>(blob->m_iTop), bottom = static_cast<float>(blob->m_iBottom);
  return IsCornerCloseToBoundingRectangle(CPointF(p.x1, p.y1), left, right, top, bottom) &&
         IsCornerCloseToBoundingRectangle(CPointF(p.x4, p.y4), left, right, top, bottom) &&
         IsCornerCloseToBoundingRectangle(CPointF(p.x3, p.y3), left, right, top, bottom);
}

// The quarter picks the pair of box sides on which the arms are sought. Each check costs little
// compared with decoding. On false the candidate may be partly filled and must not be used.
bool CDataMatrixDetector::FindLPattern(CInternalDmBarcode& c, const CImage& image, const cBlob* blob,
                                       unsigned quarter) {
  PROFILE_LINE h, v;
  switch (quarter) {
    case 0: GetLinesTopLeft(h, v, blob); break;
    case 1: GetLinesBottomLeft(h, v, blob); break;
    case 2: GetLinesTopRight(h, v, blob); break;
    case 3: GetLinesBottomRight(h, v, blob); break;
    default: return false;
  }
  const CRoi& roi = image.m_roi;
  if (!InsideRoi(roi, h.x1, h.y1) || !InsideRoi(roi, h.x2, h.y2) || !InsideRoi(roi, v.x1, v.y1) ||
      !InsideRoi(roi, v.x2, v.y2))
    return false;
  // Each end of both arms lies near the blob's box.
  const float left = static_cast<float>(blob->m_iLeft), right = static_cast<float>(blob->m_iRight);
  const float top = static_cast<float>(blob->m_iTop), bottom = static_cast<float>(blob->m_iBottom);
  // An end passes when its distance to the nearest side is below a fifth of the shorter side, 16
  // pixels for a box of 80 by 100. An end outside the box has a negative distance and passes.
  const float nearLimit = 0.2f * std::min(right - left, bottom - top);
  auto isNear = [&](double x, double y) {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    return nearLimit > std::min(std::min(fx - left, right - fx), std::min(fy - top, bottom - fy));
  };
  if (!isNear(h.x1, h.y1) || !isNear(h.x2, h.y2) || !isNear(v.x1, v.y1) || !isNear(v.x2, v.y2)) return false;
  double x = 0, y = 0;
  if (!GetLinesIntersection(x, y, h, v) || !InsideRoi(roi, x, y)) return false;
  c.position[3] = CPointF(static_cast<float>(x), static_cast<float>(y));
  // The arms meet at a right angle (within 10 degrees).
  const double a1 = DirectionDegrees(h.y1 - h.y2, h.x2 - h.x1);
  const double a2 = DirectionDegrees(v.y1 - v.y2, v.x2 - v.x1);
  double d = a1 - a2;
  // Brings the difference into one turn. An arm pointing right has 0 degrees and one pointing down
  // 270, so -270 becomes 90 and is accepted; with one line's ends exchanged it would be 270 and
  // refused.
  d -= 360.0 * std::floor(d / 360.0);
  if (d >= 360.0) d = 0.0;
  if (!(d >= 80.0 && d <= 100.0)) return false;
  // Must follow the intersection, whose point it reads from position[3].
  ComputePosition(c, h, v);
  if (!InsideRoi(roi, c.position[1].x, c.position[1].y)) return false;
  if (!AreCornersCloseToBoundingRectangle(c.AsPosition(), blob)) return false;
  // The box around the four corners has to cover more than 30 % of the blob's box, which rejects a
  // small L in the corner of a large blob. Testing boxArea first avoids a division by zero.
  float minX = c.position[0].x, maxX = minX, minY = c.position[0].y, maxY = minY;
  for (const CPointF& p : c.position) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  const float area = (maxX - minX) * (maxY - minY);
  const float boxArea = (right - left) * (bottom - top);
  return boxArea > 0.0f && area / boxArea > 0.3f;
}

// ---- one pass ---------------------------------------------------------------------------

int CDataMatrixDetector::ProcessROI(CDataMatrixScanner* scanner, CImage& image) {
  // A copy is limited, so the image keeps its own region. Right and bottom are inclusive, hence
  // the last column and row as limits.
  CRoi region = image.m_roi;
  if (region.right > image.m_iWidth - 1) region.right = image.m_iWidth - 1;
  if (region.bottom > image.m_iHeight - 1) region.bottom = image.m_iHeight - 1;
  SegmentationParameters params;
  params.minFillRatio = 0.1;
  params.maxFillRatio = 0.85;
  params.minWidth = c_uiMinSymbolLength;
  params.maxWidth = 0;
  params.minHeight = c_uiMinSymbolHeight;
  params.maxHeight = 0;
  // The L search reads the four edge profiles of each blob, so they have to be requested here.
  params.computeProfiles = true;
  cBlobList blobs;
  const int status = CImageSegmentation::GetImageSegments(blobs, image, params, region);
  if (status != kStatusOk) return status;
  return ProcessSegments(scanner, image, blobs);
}

namespace {

// One arm assignment of an L pattern: its corners and the rectified image made for the
// grid-line reading when first needed.
struct Arrangement {
  CInternalDmBarcode candidate;
  std::unique_ptr<CImage> rectified;

  // Both arms need enough pixels per module. The side from corner 0 to 3 is divided by the rows,
  // that from 2 to 3 by the columns: 60 pixels with 10 rows are 6 per module.
  bool LongEnough(unsigned rows, unsigned columns) const {
    const CPointF* p = candidate.position;
    return Distance(p[0], p[3]) / rows >= CDataMatrixDetector::c_dMinModuleLength &&
           Distance(p[2], p[3]) / columns >= CDataMatrixDetector::c_dMinModuleLength;
  }

  // Reads the symbol at this size: interpolated first, then (when correction failed and
  // the fallback is allowed) from the rectified image.
  int Decode(CRawBytes& value, const CImage& image, unsigned rows, unsigned columns, bool gridFallback,
             unsigned char& confidence) {
    CBarcodePosition position = candidate.AsPosition();
    int status = CDataMatrixDecoder::DecodeDataMatrixSymbol(value, position, image, rows, columns, confidence);
    // The fallback follows a failed correction only: the borders matched then, so the size is
    // plausible. Other failures are returned at once.
    if (status != kDmStatusCorrectionFailed || !gridFallback) return status;
    if (!rectified) {
      const unsigned m = CDataMatrixDetector::c_uiModuleSizeForRectifiedImage;
      rectified.reset(new CImage(static_cast<int>(m * columns), static_cast<int>(m * rows), false));
      CQuadrilateralToRectangle::GetRectangleBits(*rectified, image, position);
    }
    return CDataMatrixDecoder::DecodeUsingGridLines(value, *rectified, rows, columns, confidence);
  }
};

}  // namespace

// Changes the image as it goes: each symbol read is removed from it before the next blob is
// examined. Stops early when the scanner is full.
int CDataMatrixDetector::ProcessSegments(CDataMatrixScanner* scanner, CImage& image, cBlobList& blobs) {
  bool anyCandidate = false;
  LineMemoScope lines;
  for (cBlob* blob = blobs.m_pHead; blob != nullptr; blob = blob->m_pNext) {
    // Bounds are inclusive, hence the 1; it also keeps both divisions below away from zero.
    const int64_t w = static_cast<int64_t>(blob->m_iRight) - blob->m_iLeft + 1;
    const int64_t h = static_cast<int64_t>(blob->m_iBottom) - blob->m_iTop + 1;
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    const float elongation = std::max(fw / fh, fh / fw);
    if (elongation > c_fMaxRatioForBoundingBoxSides) continue;
    // Set by shape alone, before an L is sought, so the final status separates a page without
    // usable blobs from one where nothing could be read.
    anyCandidate = true;
    lines.Select(blob);
    bool decoded = false, lFound = false, idleRepeat = false;
    for (unsigned quarter = 0; quarter < 4 && !decoded; ++quarter) {
      CRawBytes value(CDataMatrixScanner::c_uiMaxValueBytes);
      Arrangement a;
      if (!FindLPattern(a.candidate, image, blob, quarter)) continue;
      // The image stays as it is until a symbol found here is removed from it.
      const CColorChangeMemo changes(image);
      // Turns true from the second L on a blob and is reset as soon as a size is tried without
      // success. It stays true if the later L patterns were too small for the sizes, and the blob
      // is then not kept as a possible location.
      idleRepeat = idleRepeat || lFound;
      lFound = true;
      CPointF* p = a.candidate.position;
      // Moves the two edges that lack a solid border, 0-1 first and then 1-2, which starts from
      // corner 1 as the first push left it. The meeting point of the arms stays fixed.
      CCornerDetectorDM::CorrectDataMatrixEdge(image, p[0], p[1], CCornerDetectorDM::c_dMinimumRatioOfBlackPixelsForDataMatrix,
                                               CCornerDetectorDM::c_uiMaximumMovesForDataMatrixEdges);
      CCornerDetectorDM::CorrectDataMatrixEdge(image, p[1], p[2], CCornerDetectorDM::c_dMinimumRatioOfBlackPixelsForDataMatrix,
                                               CCornerDetectorDM::c_uiMaximumMovesForDataMatrixEdges);
      // The same corners with the arms exchanged, for mirrored symbols and for rows and columns on
      // the other arm. It must be built after the edge pushes to receive the moved corners.
      Arrangement b;
      b.candidate.position[0] = p[2];
      b.candidate.position[1] = p[1];
      b.candidate.position[2] = p[0];
      b.candidate.position[3] = p[3];
      unsigned char confidence = 0;
      // Goes through the sizes in table order and stops at the first that decodes; within one size
      // the arrangement as found goes before the exchanged one.
      for (unsigned s = 0; s < CDataMatrixSpecs::c_uiSizesCount && !decoded; ++s) {
        const unsigned rows = CDataMatrixSpecs::c_xuiRowsCount[s];
        const unsigned columns = CDataMatrixSpecs::c_xuiColumnsCount[s];
        const DataMatrixSizeRecord* sizeRecord = CDataMatrixSpecs::Find(rows, columns);
        if (a.LongEnough(rows, columns)) {
          // The grid fallback is open to sizes of up to four regions here, but to those with a
          // single region in the exchanged arrangement.
          const int status = a.Decode(value, image, rows, columns, sizeRecord->regionsCount <= 4, confidence);
          if (status == kStatusOk) {
            decoded = true;
          } else {
            idleRepeat = false;
          }
        }
        if (!decoded && b.LongEnough(rows, columns)) {
          idleRepeat = false;
          const int status = b.Decode(value, image, rows, columns, sizeRecord->regionsCount == 1, confidence);
          if (status == kStatusOk) {
            decoded = true;
            // Carries the corners that worked into the first arrangement, from which the removal
            // and the reported position are taken below.
            for (unsigned k = 0; k < 4; ++k) a.candidate.position[k] = b.candidate.position[k];
          }
        }
        if (!decoded) continue;
        a.candidate.rows = rows;
        a.candidate.columns = columns;
      }
      if (!decoded) continue;
      const CBarcodePosition position = a.candidate.AsPosition();
      // Blanks the symbol so that later blobs and passes do not report it again.
      CCopyBarcode::RemoveBarcode(image, position);
      scanner->AddDecodedBarcode(position, value, confidence, a.candidate.rows, a.candidate.columns);
      if (scanner->IsFull()) return kStatusOk;
      scanner->RemoveUsedLocations();
    }
    // Passes over blobs without an L, those already decoded and those whose repeated L led to no
    // attempt.
    if (!lFound || decoded || idleRepeat) continue;
    const double fill = blob->m_dPixels;
    // Keeps boxes of up to 360000 pixels, such as 600 by 600, that are nearly square or about
    // twice as long as wide: 100 by 50 passes with 2.0, while 100 by 70 fails with 1.43.
    if (!(w * h <= 360000 && fill >= 0.4 && (elongation <= 1.2f || (elongation >= 1.8f && elongation <= 2.25f))))
      continue;
    if (scanner->m_objPossibleLocations.m_uiCount >= scanner->m_objPossibleLocations.c_uiMaxLocations) continue;
    const float l = static_cast<float>(blob->m_iLeft) - 2.0f, t = static_cast<float>(blob->m_iTop) - 2.0f;
    // Two pixels of margin on each side; the cast then cuts the half off, so a right edge of 99
    // gives 101.
    const float r = static_cast<float>(blob->m_iRight) + 2.0f + 0.5f;
    const float b = static_cast<float>(blob->m_iBottom) + 2.0f + 0.5f;
    scanner->AddPossibleLocation(static_cast<int>(l), static_cast<int>(t), static_cast<int>(r), static_cast<int>(b), 1);
  }
  return anyCandidate ? kStatusOk : kStatusNoCandidateBlob;
}

// ---- edge push ----------------------------------------------------------------------------

void CCornerDetectorDM::CorrectDataMatrixEdge(const CImage& image, CPointF& a, CPointF& b, double minBlackRatio,
                                              unsigned maxMoves) {
  // Shifts the edge from a to b outward a pixel at a time as long as enough of it is black.
  // Coordinates that cannot be rounded or lie outside the region leave both corners as they were.
  int ax = 0, ay = 0, bx = 0, by = 0;
  if (!RoundToInt(a.x, ax) || !RoundToInt(a.y, ay) || !RoundToInt(b.x, bx) || !RoundToInt(b.y, by)) return;
  const CRoi& roi = image.m_roi;
  if (!InsideRoi(roi, ax, ay) || !InsideRoi(roi, bx, by)) return;
  const double t = DirectionDegrees(static_cast<double>(a.y) - b.y, static_cast<double>(b.x) - a.x);
  const CBresenhamVector along(t);
  // With corners in clockwise order the outside lies to the left of the direction of travel, 90
  // degrees further. A top edge running right has 0 degrees and moves up; a right edge running
  // down has 270 and moves right.
  const CBresenhamVector outward(t + 90.0);
  const double length = Distance(a, b) + 0.5;
  const unsigned steps = length < 1.0e6 ? static_cast<unsigned>(length) : 1000000u;
  // Truncated, and the count must exceed it: 50 steps at a ratio of 0.25 would need 13 black
  // pixels, not 12.
  const unsigned required = static_cast<unsigned>(steps * minBlackRatio);
  static const int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
  static const int kDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
  for (unsigned i = 0; i < maxMoves; ++i) {
    // Tested again after every shift, since the corners may have left the region.
    if (!InsideRoi(roi, ax, ay) || !InsideRoi(roi, bx, by)) break;
    const unsigned black = CTraceComputation::GetBlackPixelsOnSegment(image, ax, ay, steps, along);
    if (black <= required) break;
    // Corners are stored only once their line has passed, so the result is the last line with
    // enough black. If the first one fails, the corners keep their unrounded values.
    a = CPointF(static_cast<float>(ax), static_cast<float>(ay));
    b = CPointF(static_cast<float>(bx), static_cast<float>(by));
    // The direction can differ from step to step, so a slanted shift is built from single pixel
    // moves. Both ends take the same move, which keeps the edge's length and angle.
    const int move = static_cast<int>(outward.GetMove(i)) & 7;
    ax += kDx[move];
    ay += kDy[move];
    bx += kDx[move];
    by += kDy[move];
  }
}

}  // namespace tnbc
