/*
 * Finds Micro QR symbols on a page, storing decoded ones in one array and those located but not
 * decoded in another. Each of up to three passes splits the page into blobs, keeps those that look
 * like finder patterns and tries them in four rotations, plain and mirrored. One reading goes
 * through ReadFormatInfo, FindBarcodePosition and DecodeBarcode in that order: the format gives
 * the size and version the position step needs, and that step leaves edge vectors and module
 * fractions in members that the sampling reads. A single candidate object is reused for all of
 * this.
 */
#include "barcode/2d/microqr/CMicroQrScanner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "barcode/2d/microqr/CMicroQrBarcode.h"
#include "barcode/2d/microqr/CMicroQrPlacementMatrix.h"
#include "barcode/2d/microqr/CMicroQrSampler.h"
#include "barcode/2d/microqr/CMicroQrSpecs.h"
#include "barcode/2d/qr/CFinderPatternDetector.h"
#include "barcode/2d/qr/CQrDataDecoder.h"
#include "barcode/2d/qr/FinderPattern.h"
#include "barcode/2d/shared/ComputeEdgeDirections.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CContourAnalyzer.h"
#include "barcode/common/CCopyBarcode.h"
#include "barcode/common/CGaloisFieldQR.h"
#include "barcode/common/CHistogram.h"
#include "barcode/common/CHistogramBuilder.h"
#include "barcode/common/CImagePixel.h"
#include "barcode/common/CImageSegmentation.h"
#include "barcode/common/CPgzDecoder.h"
#include "barcode/common/CQuadrilateralToRectangle.h"
#include "barcode/common/CSyndromes.h"
#include "barcode/common/SegmentationParameters.h"
#include "common/raster/raster_helpers.h"

namespace tnbc {

namespace {

double Distance(const CPointF& a, const CPointF& b) {
  const double dx = static_cast<double>(b.x) - a.x;
  const double dy = static_cast<double>(b.y) - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

CPointF Add(const CPointF& a, const CPointF& b) { return CPointF(a.x + b.x, a.y + b.y); }
CPointF Sub(const CPointF& a, const CPointF& b) { return CPointF(a.x - b.x, a.y - b.y); }
CPointF Scale(const CPointF& a, float k) { return CPointF(a.x * k, a.y * k); }

// Rounds (+0.5, truncated); false when no int holds the value.
bool Round(float v, int& out) {
  const float r = v + 0.5f;
  // Keeps the conversion within the range of int; NaN fails the comparison and is rejected too.
  if (!(r > -1.0e9f && r < 1.0e9f)) return false;
  out = static_cast<int>(r);
  return true;
}

// A coordinate no int can hold is stored as 0 and does not fail the record.
int32_t RoundCoordinate(float v) {
  int out = 0;
  return Round(v, out) ? out : 0;
}

// Compares the unrounded point with inclusive borders. With right = 99 a point at 99.6 is outside
// here, while TruncatedInsideRoi cuts it to 99 and accepts it. NaN is outside in both.
bool InsideRoi(const CImage& image, float x, float y) {
  const CRoi& roi = image.m_roi;
  return x >= static_cast<float>(roi.left) && x <= static_cast<float>(roi.right) &&
         y >= static_cast<float>(roi.top) && y <= static_cast<float>(roi.bottom);
}

// The point truncated to integers lies inside the region of interest.
bool TruncatedInsideRoi(const CImage& image, const CPointF& p) {
  if (!(p.x > -1.0e9f && p.x < 1.0e9f && p.y > -1.0e9f && p.y < 1.0e9f)) return false;
  const int x = static_cast<int>(p.x);
  const int y = static_cast<int>(p.y);
  const CRoi& roi = image.m_roi;
  return x >= roi.left && x <= roi.right && y >= roi.top && y <= roi.bottom;
}

CPointF Corner(const CBarcodePosition& p, int i) {
  switch (i) {
    case 0: return CPointF(p.x1, p.y1);
    case 1: return CPointF(p.x2, p.y2);
    case 2: return CPointF(p.x3, p.y3);
    default: return CPointF(p.x4, p.y4);
  }
}

CBarcodePosition Position(const CPointF& a, const CPointF& b, const CPointF& c, const CPointF& d) {
  CBarcodePosition p;
  p.x1 = a.x;
  p.y1 = a.y;
  p.x2 = b.x;
  p.y2 = b.y;
  p.x3 = c.x;
  p.y3 = c.y;
  p.x4 = d.x;
  p.y4 = d.y;
  return p;
}

// Expected dark pixels per column (and row) of a finder pattern resampled to 35 x 35.
uint32_t ExpectedFinderCount(uint32_t i) {
  // Each module is 5 pixels wide here. The outer columns cross 7 dark modules (35), the next ones
  // only the two ring sides (10), and the middle three cross ring, centre and ring, 1 + 3 + 1
  // modules (25).
  if (i < 5 || i >= 30) return 35;
  if (i < 10 || i >= 25) return 10;
  return 25;
}

bool MatchesFinderProfile(const CHistogram& h) {
  uint64_t sum = 0;
  for (uint32_t i = 0; i < h.GetBinCount(); ++i) {
    const int64_t d = static_cast<int64_t>(ExpectedFinderCount(i)) - static_cast<int64_t>(h.GetBins()[i]);
    sum += static_cast<uint64_t>(d < 0 ? -d : d);
  }
  const double n = CMicroQrScanner::c_uiFinderImageSize;
  return static_cast<double>(sum) < CMicroQrScanner::c_dFinderTolerance * n * n;
}

// Whether the mask of ISO/IEC 18004 for Micro QR inverts module (row, column).
bool MaskHolds(unsigned mask, unsigned row, unsigned column) {
  // Row and column count from 0 at the symbol's corner, function modules included. With mask 1,
  // row 4 and column 9 give 2 + 3 = 5, which is odd, so that module is not inverted.
  switch (mask) {
    case 0: return row % 2 == 0;
    case 1: return (row / 2 + column / 3) % 2 == 0;
    case 2: return ((row * column) % 2 + (row * column) % 3) % 2 == 0;
    default: return ((row + column) % 2 + (row * column) % 3) % 2 == 0;
  }
}

// Whether the block is a codeword: every syndrome, from α^firstIndex on, is 0. Throws 10
// when the syndromes cannot be allocated.
bool IsCodeword(const CGaloisField& field, const unsigned* codewords, unsigned count, unsigned ecc,
                unsigned firstIndex) {
  CSyndromes syndromes(field, ecc);
  syndromes.Calculate(codewords, count, firstIndex);
  for (uint32_t i = 0; i < syndromes.GetCount(); ++i)
    if (syndromes.Get(i) != 0) return false;
  return true;
}

}  // namespace

// The arrays come from calloc and therefore go back through free, which accepts the null pointers
// left by a failed allocation.
CMicroQrScanner::~CMicroQrScanner() {
  std::free(m_pResults);
  std::free(m_pCorrupted);
}

// Makes both arrays ready for a new scan with zero records counted. Arrays of the same capacity
// are kept, so record pointers from an earlier scan may point to cleared or freed memory
// afterwards.
void CMicroQrScanner::PrepareArrays(uint32_t capacity) {
  if (m_pResults != nullptr && m_pCorrupted != nullptr && capacity == m_uiAllocated) {
    // The same arrays again: only the records written before are cleared.
    std::memset(m_pResults, 0, static_cast<size_t>(m_uiResultCount) * sizeof(tagSC_MICROQR_BARCODE));
    // Both clears need the old counts, which is why the counts are reset only after them.
    std::memset(m_pCorrupted, 0, static_cast<size_t>(m_uiCorruptedCount) * sizeof(tagSC_MICROQR_BARCODE));
    m_uiResultCount = 0;
    m_uiCorruptedCount = 0;
    return;
  }
  std::free(m_pResults);
  std::free(m_pCorrupted);
  // The members are put into a consistent empty state before anything is allocated. If the first
  // calloc fails, both pointers are null and the destructor frees nothing twice.
  m_pCorrupted = nullptr;
  m_uiAllocated = 0;
  m_uiResultCount = 0;
  m_uiCorruptedCount = 0;
  m_pResults = static_cast<tagSC_MICROQR_BARCODE*>(std::calloc(capacity, sizeof(tagSC_MICROQR_BARCODE)));
  if (m_pResults == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
  m_pCorrupted = static_cast<tagSC_MICROQR_BARCODE*>(std::calloc(capacity, sizeof(tagSC_MICROQR_BARCODE)));
  if (m_pCorrupted == nullptr) {
    std::free(m_pResults);
    m_pResults = nullptr;
    throw CBarcodeNgException(kStatusOutOfMemory);
  }
  // Set last, so that a capacity is recorded only when both arrays exist.
  m_uiAllocated = capacity;
}

// Runs up to three passes on one image object and returns the first status that is not 0. Results
// add up over the passes, and those already stored stay counted when a later pass fails. Scale and
// offset are only remembered here and copied into each record; the coordinates themselves are not
// scaled.
int CMicroQrScanner::ProcessImage(int32_t maxResults, float scaleX, float scaleY, int32_t offsetX, int32_t offsetY) {
  CImage image(m_pDibSource);
  image.ResetRoi();
  // A limit outside 1 to 998 selects the default and is not treated as an error. The same number
  // is the capacity of both arrays.
  m_uiMaxResults = (maxResults >= 1 && maxResults <= 998) ? static_cast<uint32_t>(maxResults) : c_uiDefaultMaxResults;
  PrepareArrays(m_uiMaxResults);
  m_fScaleX = scaleX;
  m_fScaleY = scaleY;
  m_iOffsetX = offsetX;
  m_iOffsetY = offsetY;
  for (int pass = 1; pass <= 3; ++pass) {
    if (pass > 1) {
      // Passes 2 and 3 call this on the image's own pixel buffer before searching again. Its
      // result 3 is reported as out of memory, any other nonzero result as unexpected.
      const int median = MedianOfMedians(image.m_pData, image.m_iWidth, image.m_iHeight, 1, image.m_iStride, 0, 0,
                                         image.m_iWidth, image.m_iHeight);
      if (median == 3) return kStatusOutOfMemory;
      if (median != 0) return kStatusUnexpected;
    }
    const int status = ProcessROI(image);
    if (status != 0 || pass == 3) return status;
    // No further pass is needed once the result array is full.
    if (m_uiResultCount >= m_uiMaxResults) return kStatusOk;
  }
  return kStatusOk;
}

int CMicroQrScanner::ProcessROI(CImage& image) {
  // Undecoded records are counted anew in every pass, so after the scan they describe the last
  // pass that ran. The decoded count is left alone.
  m_uiCorruptedCount = 0;
  CRoi roi = image.m_roi;
  // The region's borders are inclusive, so the last usable column is width - 1. Only this local
  // copy is clamped, not the image's own region.
  roi.right = std::min(roi.right, image.m_iWidth - 1);
  roi.bottom = std::min(roi.bottom, image.m_iHeight - 1);
  SegmentationParameters params;
  params.minFillRatio = 0.2;
  params.maxFillRatio = 0.8;
  // Seven pixels is a finder pattern at one pixel per module.
  params.minWidth = 7;
  params.minHeight = 7;
  // A finder pattern covers 7 modules of a symbol at least 11 wide, about 0.64 of its side, so 0.7
  // leaves a margin. An image of 300 x 205 pixels allows blobs up to 143.
  const double side = 0.7 * static_cast<double>(std::min(image.m_iWidth, image.m_iHeight));
  params.maxWidth = static_cast<uint32_t>(static_cast<int>(side));
  params.maxHeight = params.maxWidth;
  params.computeProfiles = true;
  cBlobList blobs;
  const int status = CImageSegmentation::GetImageSegments(blobs, image, params, roi);
  if (status != 0) return status;
  return FindMicroQrCodes(image, blobs);
}

// Tries every finder candidate until the result array is full. An exception ends the search, but
// the records stored before it remain counted.
int CMicroQrScanner::FindMicroQrCodes(CImage& image, cBlobList& blobs) {
  if (blobs.m_uiCount == 0) return kStatusOk;
  try {
    CMicroQrBarcode candidate;
    std::unique_ptr<FinderPattern[]> patterns(new (std::nothrow) FinderPattern[blobs.m_uiCount]);
    if (!patterns) throw CBarcodeNgException(kStatusOutOfMemory);
    const unsigned found = CFinderPatternDetector::GetFinderPatterns(&blobs, image, patterns.get(), blobs.m_uiCount);
    for (unsigned i = 0; i < found && m_uiResultCount < m_uiMaxResults; ++i) {
      // The candidate is shared by all patterns. With its corners back at (0, 0), a pattern that
      // is never located has sides of length 0, and SaveBarcode refuses it instead of storing the
      // corners of the previous one.
      candidate.ClearCorners();
      CBarcodePosition finder;
      if (!GetFinderPatternPosition(*patterns[i].blob, finder, image)) continue;
      CPointF p[4] = {Corner(finder, 0), Corner(finder, 1), Corner(finder, 2), Corner(finder, 3)};
      bool stored = false;
      for (int orientation = 0; orientation < 4 && !stored; ++orientation) {
        // The mirrored reading swaps the second and fourth corners, which exchanges the symbol's
        // rows and columns while the starting corner stays the same.
        for (const bool mirrored : {false, true}) {
          const CBarcodePosition order =
              mirrored ? Position(p[0], p[3], p[2], p[1]) : Position(p[0], p[1], p[2], p[3]);
          if (!ReadCandidate(candidate, order, image)) continue;
          if (SaveBarcode(m_pResults[m_uiResultCount], candidate, true, 0, m_iOffsetX, m_iOffsetY, m_fScaleX,
                          m_fScaleY)) {
            // The area is removed from the same image that later candidates and later passes read.
            CCopyBarcode::RemoveBarcode(image, Position(candidate.m_xCorners[0], candidate.m_xCorners[1],
                                                        candidate.m_xCorners[2], candidate.m_xCorners[3]));
            ++m_uiResultCount;
            stored = true;
          }
          break;  // a decoded reading refused by SaveBarcode is not read again mirrored
        }
        // Shifts the corners by one, so that the next orientation starts from the following corner
        // of the finder.
        const CPointF first = p[0];
        p[0] = p[1];
        p[1] = p[2];
        p[2] = p[3];
        p[3] = first;
      }
      // The candidate still holds the corners of the last reading that got through
      // FindBarcodePosition, and these are what an undecoded record reports.
      if (!stored && m_uiCorruptedCount < m_uiMaxResults &&
          SaveBarcode(m_pCorrupted[m_uiCorruptedCount], candidate, false, 0, m_iOffsetX, m_iOffsetY, m_fScaleX,
                      m_fScaleY))
        ++m_uiCorruptedCount;
    }
  } catch (const CBarcodeNgException&) {
    // Every exception of this class is reported as out of memory, whatever status it carries.
    return kStatusOutOfMemory;
  }
  return kStatusOk;
}

// Each step relies on fields set by the one before, and the first failure ends the reading. Any
// status from DecodeBarcode other than ok, out of memory included, counts as a failed reading.
bool CMicroQrScanner::ReadCandidate(CMicroQrBarcode& candidate, const CBarcodePosition& finder, const CImage& image) {
  if (!ReadFormatInfo(candidate, finder, image)) return false;
  if (FindBarcodePosition(candidate, finder, image) != kStatusOk) return false;
  return DecodeBarcode(candidate, image) == kStatusOk;
}

// Fills one record from the candidate, or returns false and leaves the record untouched. Value,
// confidence and version are written only for a decoded symbol, symbolId only for an undecoded
// one; the fields not written stay 0.
bool CMicroQrScanner::SaveBarcode(tagSC_MICROQR_BARCODE& record, const CMicroQrBarcode& candidate, bool decoded,
                                  int32_t symbolId, int32_t offsetX, int32_t offsetY, float scaleX, float scaleY) {
  const CPointF* c = candidate.m_xCorners;
  // Refuses outlines with a side shorter than one pixel. Written as a negated comparison, the test
  // also refuses corners that are NaN.
  for (int i = 0; i < 4; ++i)
    if (!(Distance(c[i], c[(i + 1) % 4]) >= 1.0)) return false;
  std::memset(&record, 0, sizeof record);
  record.x1 = RoundCoordinate(c[0].x);
  record.y1 = RoundCoordinate(c[0].y);
  record.x2 = RoundCoordinate(c[1].x);
  record.y2 = RoundCoordinate(c[1].y);
  record.x3 = RoundCoordinate(c[2].x);
  record.y3 = RoundCoordinate(c[2].y);
  record.x4 = RoundCoordinate(c[3].x);
  record.y4 = RoundCoordinate(c[3].y);
  record.scaleX = scaleX;
  record.scaleY = scaleY;
  record.offsetX = offsetX;
  record.offsetY = offsetY;
  if (decoded) {
    record.length = candidate.m_objValue.m_uiLength;
    // The copy is capped at the size of the record's value field.
    std::memcpy(record.value, candidate.m_objValue.m_pucData,
                std::min<uint32_t>(candidate.m_objValue.m_uiLength, sizeof record.value));
    record.confidence = candidate.m_ucConfidence;
    record.version = candidate.m_ucVersion;
  } else {
    record.symbolId = symbolId;
  }
  return true;
}

// Runs the tests from cheap to costly: a quadrilateral outline, sides of similar length, corners
// inside the region, and only then the resampling in IsFinderPattern.
bool CMicroQrScanner::GetFinderPatternPosition(const cBlob& blob, CBarcodePosition& position,
                                               const CImage& image) const {
  if (!CContourAnalyzer::GetQuadrilateral(blob, position)) return false;
  const CPointF c[4] = {Corner(position, 0), Corner(position, 1), Corner(position, 2), Corner(position, 3)};
  double longest = 0.0, shortest = 0.0;
  for (int i = 0; i < 4; ++i) {
    const double d = Distance(c[i], c[(i + 1) % 4]);
    if (i == 0 || d > longest) longest = d;
    if (i == 0 || d < shortest) shortest = d;
  }
  // The shortest side is checked first, so the ratio never divides by 0.
  if (!(shortest > 0.0) || !(longest / shortest < c_dMaxSidesRatio)) return false;
  for (const CPointF& p : c)
    if (!InsideRoi(image, p.x, p.y)) return false;
  return IsFinderPattern(position, image);
}

// Straightens the quadrilateral to 35 x 35 pixels and compares the dark counts per column and per
// row with the ideal. The pattern looks the same after a quarter turn or mirroring, so this test
// cannot tell the orientation, and the caller has to try them all.
bool CMicroQrScanner::IsFinderPattern(const CBarcodePosition& position, const CImage& image) const {
  CImage rectified(static_cast<int>(c_uiFinderImageSize), static_cast<int>(c_uiFinderImageSize), false);
  CQuadrilateralToRectangle::GetRectangleImage(rectified, image, position);
  CHistogram columns(c_uiFinderImageSize);
  CHistogram rows(c_uiFinderImageSize);
  CHistogramBuilder::ComputeHistograms(rectified, &columns, &rows);
  return MatchesFinderProfile(columns) && MatchesFinderProfile(rows);
}

// Reads the 15 format bits next to the finder and derives symbol number, version, level, mask and
// size from them. Returns false when the 11-module square leaves the region or the word cannot be
// corrected; the candidate is then unchanged.
bool CMicroQrScanner::ReadFormatInfo(CMicroQrBarcode& candidate, const CBarcodePosition& finder, const CImage& image) {
  const CPointF p0 = Corner(finder, 0);
  m_objModuleX = Scale(Sub(Corner(finder, 1), p0), 1.0f / 7.0f);
  m_objModuleY = Scale(Sub(Corner(finder, 3), p0), 1.0f / 7.0f);
  // Extends the finder's 7 modules to 11 along both sides. The fourth corner completes a
  // parallelogram, as nothing on the page has been measured there yet.
  const CPointF a = Add(p0, Scale(m_objModuleX, 11.0f));
  const CPointF b = Add(p0, Scale(m_objModuleY, 11.0f));
  const CPointF c = Sub(Add(a, b), p0);
  for (const CPointF& q : {p0, a, b, c})
    if (!InsideRoi(image, q.x, q.y)) return false;
  const CMicroQrSampler sampler(image, p0, a, b, c);
  int raw = 0;
  // Bits 0 to 7 run down column 8 from row 1 to row 8, then bits 8 to 14 run left along row 8 from
  // column 7 to column 1. The shared module at (8, 8) is therefore bit 7 and is read once.
  for (int k = 0; k < 8; ++k)
    if (sampler.IsModuleOne(8, k + 1)) raw |= 1 << k;
  for (int k = 0; k < 7; ++k)
    if (sampler.IsModuleOne(7 - k, 8)) raw |= 1 << (8 + k);
  const int corrected = CMicroQrSpecs::GetCorrectedFormat(raw);
  if (corrected == static_cast<int>(CMicroQrSpecs::c_uiNoFormat)) return false;
  // The word is corrected while still masked, so the mask comes off only afterwards.
  const unsigned format = static_cast<unsigned>(corrected) ^ CMicroQrSpecs::c_uiFormatMask;
  // Bits 14 to 12 hold the symbol number and bits 11 to 10 the mask. An unmasked word of 0x5800
  // gives symbol number 5 and mask 2.
  const unsigned symbol = (format >> 12) & 7u;
  candidate.m_ucSymbolNumber = static_cast<uint8_t>(symbol);
  candidate.m_ucVersion = CMicroQrSpecs::c_xucVersion[symbol];
  candidate.m_ucLevel = CMicroQrSpecs::c_xucLevel[symbol];
  candidate.m_ucMask = static_cast<uint8_t>((format >> 10) & 3u);
  candidate.m_uiSize = CMicroQrSpecs::SizeOfVersion(candidate.m_ucVersion);
  return true;
}

// Walks from the start point along the vector and records the lengths of alternating runs, the
// first one dark. Returns false when the start is unusable or a move fails before all runs are
// complete; the trace must already have room for them.
bool CMicroQrScanner::CollectRuns(const CImage& image, cTrace& trace, const CBresenhamVector& vector, unsigned runs,
                                  float& endX, float startX, float startY, float& endY) {
  int x = 0, y = 0;
  if (!Round(startX, x) || !Round(startY, y)) return false;
  const CRoi& roi = image.m_roi;
  if (x < roi.left || x > roi.right || y < roi.top || y > roi.bottom) return false;
  if (!image.Contains(x, y) || runs == 0 || trace.m_pRuns == nullptr || trace.m_uiCapacity < runs) return false;
  CImagePixel cursor(image, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
  unsigned step = 0;
  // Over light pixels to the first dark one.
  while (!cursor.IsBlack()) {
    if (!cursor.Move(vector.GetMove(step++))) return false;
  }
  trace.m_iStartX = x;
  trace.m_iStartY = y;
  bool dark = true;
  // The cursor already stands on the first dark pixel, which counts as part of the run.
  uint32_t length = 1;
  unsigned count = 0;
  for (;;) {
    if (!cursor.Move(vector.GetMove(step++))) return false;
    if (cursor.IsBlack() == dark) {
      // Run lengths are stored in 16 bits, so counting stops at 65535 instead of wrapping to 0.
      if (length < 0xFFFFu) ++length;
      continue;
    }
    trace.m_pRuns[count++] = static_cast<uint16_t>(length);
    // A run ends only when the colour changes, so the end point is the first pixel behind the last
    // run.
    if (count == runs) break;
    dark = !dark;
    length = 1;
  }
  trace.m_uiRunCount = count;
  trace.m_iEndX = static_cast<int32_t>(cursor.X());
  trace.m_iEndY = static_cast<int32_t>(cursor.Y());
  endX = static_cast<float>(cursor.X());
  endY = static_cast<float>(cursor.Y());
  return true;
}

// Measures one edge of the symbol along its timing pattern and works out where each module's
// centre lies on it. The edge and the fractions are written only after all checks pass, so on
// false the caller must supply both.
bool CMicroQrScanner::MeasureTimingPattern(const CImage& image, const CBresenhamVector& vector, const CPointF& start,
                                           unsigned size, unsigned version, CPointF& edge, float* fractions) const {
  // The finder's edge is one dark run, followed by one run for each remaining module. Version 1
  // has 11 modules, hence 1 + 4 = 5 runs, and runs + 6 is again the module count.
  const unsigned runs = 2 * version + 3;
  cTrace trace;
  // This exception passes through FindBarcodePosition and is caught in FindMicroQrCodes.
  if (trace.InitializeTrace(cTrace::c_ucHorizontal, 0, static_cast<int>(runs)) != 0)
    throw CBarcodeNgException(kStatusOutOfMemory);
  float endX = 0.0f, endY = 0.0f;
  if (!CollectRuns(image, trace, vector, runs, endX, start.x, start.y, endY)) return false;
  uint32_t total = 0;
  for (unsigned i = 0; i < runs; ++i) total += trace.m_pRuns[i];
  const float m = static_cast<float>(total) / static_cast<float>(runs + 6);
  const float first = trace.m_pRuns[0];
  // With runs of 28, 4, 4, 4 and 4 pixels the total is 44 and m is 4. The first run may differ
  // from 28 by up to 8 pixels, and each of the others must lie between 2 and 6.
  if (!(std::fabs(first - 7.0f * m) <= 2.0f * m)) return false;
  for (unsigned i = 1; i < runs; ++i)
    if (!(std::fabs(static_cast<float>(trace.m_pRuns[i]) - m) <= m / 2.0f)) return false;
  if (total == 0 || 7 + (runs - 1) != size) return false;
  edge = CPointF(endX - static_cast<float>(trace.m_iStartX), endY - static_cast<float>(trace.m_iStartY));
  const float t = static_cast<float>(total);
  // The finder's run is divided evenly into 7 modules. In a total of 44 with a first run of 28,
  // module 0 has its centre at 2 / 44.
  for (unsigned k = 0; k < 7; ++k) fractions[k] = (static_cast<float>(k) + 0.5f) * (first / 7.0f) / t;
  uint32_t before = trace.m_pRuns[0];
  for (unsigned i = 1; i < runs; ++i) {
    // Later modules take the middle of their own measured run, so uneven spacing along the edge is
    // followed. With the same runs, module 7 lies at (28 + 2) / 44.
    fractions[6 + i] = static_cast<float>(before + trace.m_pRuns[i] / 2u) / t;
    before += trace.m_pRuns[i];
  }
  return true;
}

// Finds the outline of the whole symbol from its finder and prepares the sampling grid in the
// members. Each direction is measured on its own and falls back on its own to the finder's module
// size.
int CMicroQrScanner::FindBarcodePosition(CMicroQrBarcode& candidate, const CBarcodePosition& finder,
                                         const CImage& image) {
  const CPointF p0 = Corner(finder, 0);
  double horizontal = 0, horizontalBack = 0, vertical = 0, verticalBack = 0;
  ComputeEdgeDirections(p0, Corner(finder, 1), Corner(finder, 2), Corner(finder, 3), horizontal, horizontalBack,
                        vertical, verticalBack);
  const CBresenhamVector along(horizontal);
  const CBresenhamVector down(vertical);
  m_objModuleX = Scale(Sub(Corner(finder, 1), p0), 1.0f / 7.0f);
  m_objModuleY = Scale(Sub(Corner(finder, 3), p0), 1.0f / 7.0f);
  const unsigned size = candidate.m_uiSize;
  const unsigned version = candidate.m_ucVersion;
  // The size is the loop bound for filling the fraction arrays below.
  if (size == 0 || size > c_uiMaxModules) return kMicroQrCornerOutside;
  // Half a module down from the corner, the line runs through the middle of row 0, where the
  // timing pattern lies.
  if (!MeasureTimingPattern(image, along, Add(p0, Scale(m_objModuleY, 0.5f)), size, version, m_objTopEdge,
                            m_xfColumnFractions)) {
    // Without a usable timing pattern the finder's module vector is extended over the full size,
    // with evenly spaced centres.
    m_objTopEdge = Scale(m_objModuleX, static_cast<float>(size));
    for (unsigned k = 0; k < size; ++k) m_xfColumnFractions[k] = (static_cast<float>(k) + 0.5f) / static_cast<float>(size);
  }
  if (!MeasureTimingPattern(image, down, Add(p0, Scale(m_objModuleX, 0.5f)), size, version, m_objLeftEdge,
                            m_xfRowFractions)) {
    m_objLeftEdge = Scale(m_objModuleY, static_cast<float>(size));
    for (unsigned k = 0; k < size; ++k) m_xfRowFractions[k] = (static_cast<float>(k) + 0.5f) / static_cast<float>(size);
  }
  // The far corner is not measured; it is the sum of the two edge vectors.
  const CPointF corners[4] = {p0, Add(p0, m_objTopEdge), Add(Add(p0, m_objTopEdge), m_objLeftEdge),
                              Add(p0, m_objLeftEdge)};
  for (const CPointF& c : corners)
    if (!TruncatedInsideRoi(image, c)) return kMicroQrCornerOutside;
  // Reached only when all four corners are inside, so a failed attempt leaves the candidate's
  // earlier corners in place.
  for (int i = 0; i < 4; ++i) candidate.m_xCorners[i] = corners[i];
  return kStatusOk;
}

// Collects the codewords by looking at one pixel per data module. The edge vectors and fractions
// must come from the FindBarcodePosition call for this same symbol, and the codewords must be 0 on
// entry, because dark modules only set bits.
void CMicroQrScanner::SampleCodewords(const CImage& image, unsigned* codewords, unsigned count,
                                      const CMicroQrPlacementMatrix& placement, unsigned size,
                                      const CBarcodePosition& position, unsigned char mask) const {
  const CPointF p0 = Corner(position, 0);
  const CRoi& roi = image.m_roi;
  for (unsigned row = 0; row < size; ++row) {
    for (unsigned column = 0; column < size; ++column) {
      const int32_t cell = placement.At(column, row);
      // Function modules hold -1, and the smallest data cell is 10.
      if (cell <= 9) continue;
      // Cell 37 is bit 7 of codeword 3, stored at index 2.
      const unsigned codeword = static_cast<unsigned>(cell / 10) - 1;
      // The placement goes on numbering after the last codeword, and those leftover modules are
      // ignored here.
      if (codeword >= count) continue;
      const CPointF at = Add(Add(p0, Scale(m_objTopEdge, m_xfColumnFractions[column])),
                             Scale(m_objLeftEdge, m_xfRowFractions[row]));
      int x = 0, y = 0;
      bool dark = false;
      if (Round(at.x, x) && Round(at.y, y) && x >= roi.left && x <= roi.right && y >= roi.top && y <= roi.bottom)
        dark = image.IsBlackPixel(x, y);
      // The mask applies to a point outside the region as well: it reads light and becomes 1 where
      // the mask inverts.
      if (MaskHolds(mask, row, column)) dark = !dark;
      if (dark) codewords[codeword] |= 1u << (cell % 10);
    }
  }
}

// Samples the codewords, corrects them and decodes the data into the candidate's value. Exceptions
// end here as a status.
int CMicroQrScanner::DecodeBarcode(CMicroQrBarcode& candidate, const CImage& image) {
  try {
    const unsigned symbol = candidate.m_ucSymbolNumber & 7u;
    const unsigned count = CMicroQrSpecs::c_xucCodewords[symbol];
    const unsigned ecc = CMicroQrSpecs::c_xucEccCodewords[symbol];
    const unsigned dataBits = CMicroQrSpecs::c_xucDataBits[symbol];
    const unsigned size = candidate.m_uiSize;
    // The placement is built from the candidate's size while the counts come from the symbol
    // number's tables, so the two have to agree.
    if (size != CMicroQrSpecs::SizeOfVersion(CMicroQrSpecs::c_xucVersion[symbol])) return kStatusNoValidDecode;
    std::unique_ptr<unsigned[]> codewords(new (std::nothrow) unsigned[count]());
    if (!codewords) throw CBarcodeNgException(kStatusOutOfMemory);
    CMicroQrPlacementMatrix placement(size, dataBits);
    placement.ComputePlacementMatrix();
    SampleCodewords(image, codewords.get(), count, placement, size,
                    Position(candidate.m_xCorners[0], candidate.m_xCorners[1], candidate.m_xCorners[2],
                             candidate.m_xCorners[3]),
                    candidate.m_ucMask);
    const CGaloisField& field = CPgzDecoderQR::m_objGaloisFieldQR;
    std::unique_ptr<unsigned[]> work(new (std::nothrow) unsigned[count]);
    if (!work) throw CBarcodeNgException(kStatusOutOfMemory);
    // Correction runs on a copy, which keeps the sampled codewords for a second attempt.
    std::copy(codewords.get(), codewords.get() + count, work.get());
    int corrected = CPgzDecoder::CorrectErrors(field, work.get(), count, ecc, CPgzDecoderQR::m_uiFirstIndexForComputingSyndromes,
                                               CPgzDecoderQR::bUseInverseOfErrorMagnitude, false);
    // Mend: the decoder's rank test sees only the first syndromes, so a block can come back
    // "without error" while a later syndrome is not 0: with the two check codewords of M1,
    // any two errors of equal value do. A block counts as corrected only when it is a
    // codeword, every syndrome 0.
    if (corrected >= 0 && !IsCodeword(field, work.get(), count, ecc, CPgzDecoderQR::m_uiFirstIndexForComputingSyndromes))
      corrected = -1;
    if (corrected < 0) {
      // The second attempt starts again from the samples, since the first may have altered the
      // copy, and uses syndromes from index 1 on.
      std::copy(codewords.get(), codewords.get() + count, work.get());
      corrected = CPgzDecoder::CorrectErrors(field, work.get(), count, ecc, 1, false, false);
      if (corrected >= 0 && !IsCodeword(field, work.get(), count, ecc, 1)) corrected = -1;
    }
    if (corrected < 0) return kStatusNoValidDecode;
    // The share of codewords that needed no correction, in percent: 3 corrected out of 24 give
    // 87.5, rounded to 88.
    candidate.m_ucConfidence = static_cast<uint8_t>(
        static_cast<int>(static_cast<double>(count - static_cast<unsigned>(corrected)) * 100.0 / count + 0.5));
    // The candidate is reused, so the bytes of an earlier reading have to go first.
    candidate.m_objValue.Clear();
    return CQrDataDecoder::DecodeMicroCodewords(work.get(), dataBits, candidate.m_ucVersion, candidate.m_objValue);
  } catch (const CBarcodeNgException&) {
    return kStatusOutOfMemory;
  }
}

// Appends a record supplied from outside. Decoded and undecoded records count together against the
// limit: with a maximum of 10, 7 results and 3 undecoded ones leave no room.
bool CMicroQrScanner::AddBarcode(const tagSC_MICROQR_BARCODE& record) {
  if (m_pResults == nullptr || static_cast<uint64_t>(m_uiResultCount) + m_uiCorruptedCount >= m_uiMaxResults)
    return false;
  // A record whose scale no getter can apply is refused.
  if (!(record.scaleX > 0.0f) || !(record.scaleY > 0.0f) || !std::isfinite(record.scaleX) ||
      !std::isfinite(record.scaleY))
    return false;
  std::memcpy(&m_pResults[m_uiResultCount], &record, sizeof record);
  ++m_uiResultCount;
  return true;
}

// Closes the gap so that the remaining records keep their order, then zeroes the slot that became
// free. Indexes behind the removed one shift down by 1.
bool CMicroQrScanner::RemoveCorruptedBarcode(uint32_t index) {
  if (m_pCorrupted == nullptr || index >= m_uiCorruptedCount) return false;
  // The check above guarantees index < count, so the subtraction cannot wrap; for the last record
  // it moves 0 bytes.
  std::memmove(&m_pCorrupted[index], &m_pCorrupted[index + 1],
               static_cast<size_t>(m_uiCorruptedCount - index - 1) * sizeof(tagSC_MICROQR_BARCODE));
  --m_uiCorruptedCount;
  std::memset(&m_pCorrupted[m_uiCorruptedCount], 0, sizeof(tagSC_MICROQR_BARCODE));
  return true;
}

}  // namespace tnbc
