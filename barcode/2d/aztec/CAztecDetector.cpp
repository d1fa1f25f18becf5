/*
 * Searches an image for Aztec symbols, starting from their bull's-eyes. GetFinderPatternCandidates
 * must run first to fill the blob list, which Detect then consumes one blob at a time. Each blob's
 * outline becomes a quadrilateral that has to pass shape tests, a comparison with the bull's-eye
 * profile, an orientation check and a mode message read. The corners are updated along the way:
 * first rotated, then widened from the bull's-eye to the whole symbol. The static functions ending
 * in 2 and ModeMessageMatches do similar reads on a grid that already covers the whole symbol.
 */
#include "barcode/2d/aztec/CAztecDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "barcode/2d/aztec/CAztecBarcodeSpecs.h"
#include "barcode/2d/aztec/CAztecDataDecoder.h"
#include "barcode/2d/aztec/CAztecInternalBarcode.h"
#include "barcode/2d/aztec/CAztecSampler.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CContourAnalyzer.h"
#include "barcode/common/CHistogramBuilder.h"
#include "barcode/common/CImageSegmentation.h"
#include "barcode/common/CPerspectiveTransformationMatrix.h"
#include "barcode/common/CQuadrilateralToRectangle.h"
#include "barcode/common/SegmentationParameters.h"

namespace tnbc {

// Modules counted in each column of concentric square rings. Column 0 runs along the outermost
// ring and counts all 11, column 1 only crosses that ring twice, and column 2 has 7 from the next
// counted ring plus those 2. The pattern is symmetric, so rows use the same reference.
const uint32_t CAztecDetector::c_xuiNormalFinderReference[11] = {11, 2, 9, 4, 7, 6, 7, 4, 9, 2, 11};
const uint32_t CAztecDetector::c_xuiCompactFinderReference[7] = {7, 2, 5, 4, 5, 2, 7};
// Three marks for each of the four corners, in corner order: 111, 011, 100, 000. Any two rotations
// of the pattern differ in 8 of the 12 places.
const char CAztecDetector::c_xcOrientationPattern[13] = "111011100000";

namespace {

double SideLength(float xa, float ya, float xb, float yb) {
  const double dx = static_cast<double>(xb) - xa;
  const double dy = static_cast<double>(yb) - ya;
  return std::sqrt(dx * dx + dy * dy);
}

// Sum over the reference's stretches of |R[j] x stretch - P[bin]| below 0.15 n^2.
bool MatchesReference(const CHistogram& histogram, const uint32_t* reference, uint32_t k) {
  const uint32_t n = histogram.GetBinCount();
  // For the 77-pixel image a module is 7 pixels wide with 11 modules and 11 pixels with 7, so no
  // bin is left over in either case.
  const uint32_t stretch = n / k;
  const uint32_t* bins = histogram.GetBins();
  uint64_t sum = 0;
  for (uint32_t j = 0; j < k; ++j) {
    for (uint32_t b = j * stretch; b < (j + 1) * stretch && b < n; ++b) {
      // Signed, because a bin may exceed its expected count and an unsigned difference would wrap.
      const int64_t d = static_cast<int64_t>(reference[j]) * stretch - static_cast<int64_t>(bins[b]);
      sum += static_cast<uint64_t>(d < 0 ? -d : d);
    }
  }
  // At n = 77 the summed difference must stay below 0.15 x 5929, about 889 pixels.
  return static_cast<double>(sum) < CAztecDetector::c_dHistogramTolerance * n * n;
}

void Clamp(float& v, int size) {
  const float high = static_cast<float>(size - 1);
  if (!(v >= 0.0f)) v = 0.0f;  // negative or not a number
  if (v > high) v = high;
}

}  // namespace

// Clearing first drops candidates left from an earlier call. Segmentation failures leave as
// exceptions, so Detect only has to report whether a symbol was found.
void CAztecDetector::GetFinderPatternCandidates() {
  m_objCandidates.Clear();
  SegmentationParameters params;
  params.minFillRatio = 0.15;
  params.maxFillRatio = 0.7;
  params.minWidth = 10;
  params.minHeight = 10;
  params.computeProfiles = true;
  const int status = CImageSegmentation::GetImageSegments(m_objCandidates, m_objImage, params, m_objImage.m_roi);
  if (status != 0) throw CBarcodeNgException(status);
  m_objCandidates.FilterSegmentsByRatio(1.0f, 0.4f);
  m_objCandidates.FilterSegmentsByContourSize(0.2f);
}

// A rejected candidate leaves the symbol untouched, because its fields are written only after the
// last test has passed. After a hit the remaining blobs stay in the list, so another call
// continues the search from there.
int CAztecDetector::Detect(CAztecInternalBarcode& symbol) {
  const CRoi& roi = m_objImage.m_roi;
  while (m_objCandidates.m_pHead != nullptr) {
    // The extracted blob belongs to this loop and must be deleted on every way out, including when
    // a later step throws.
    cBlob* blob = m_objCandidates.ExtractHead();
    CBarcodePosition position;
    bool located = false;
    try {
      if (CContourAnalyzer::GetQuadrilateral(*blob, position)) {
        const double sides[4] = {SideLength(position.x1, position.y1, position.x2, position.y2),
                                 SideLength(position.x2, position.y2, position.x3, position.y3),
                                 SideLength(position.x3, position.y3, position.x4, position.y4),
                                 SideLength(position.x4, position.y4, position.x1, position.y1)};
        const double longest = *std::max_element(sides, sides + 4);
        const double shortest = *std::min_element(sides, sides + 4);
        const float xs[4] = {position.x1, position.x2, position.x3, position.x4};
        const float ys[4] = {position.y1, position.y2, position.y3, position.y4};
        bool inside = true;
        for (int i = 0; i < 4; ++i)
          inside = inside && xs[i] >= static_cast<float>(roi.left) && xs[i] <= static_cast<float>(roi.right) &&
                   ys[i] >= static_cast<float>(roi.top) && ys[i] <= static_cast<float>(roi.bottom);
        bool compact = false;
        // The order matters: the zero test protects the division, and the cheap shape tests spare
        // most of the resampling work. A 14 by 10 outline has a ratio of 1.4 and is already
        // refused.
        located = shortest > 0.0 && longest / shortest < c_dMaxSidesRatio && inside &&
                  IsFinderPattern(position, compact) && RetrieveAztecCodeAttributes(symbol, position, compact);
      }
    } catch (...) {
      delete blob;
      throw;
    }
    delete blob;
    if (located) return kStatusOk;
  }
  return kStatusNoCandidate;
}

// Resampling to a square removes perspective, so the row and column counts can be compared
// directly with the references.
bool CAztecDetector::IsFinderPattern(const CBarcodePosition& position, bool& compact) const {
  CImage rectified(static_cast<int>(c_uiFinderImageSize), static_cast<int>(c_uiFinderImageSize), false);
  CQuadrilateralToRectangle::GetRectangleImage(rectified, m_objImage, position);
  CHistogram columns(c_uiFinderImageSize);
  CHistogram rows(c_uiFinderImageSize);
  CHistogramBuilder::ComputeHistograms(rectified, &columns, &rows);
  // The columns choose the type and the rows must confirm the same one. If the columns match the
  // full-range reference but the rows do not, the compact reference is not tried.
  if (IsHistogramNormalFinderPattern(columns)) {
    compact = false;
    return IsHistogramNormalFinderPattern(rows);
  }
  if (IsHistogramCompactFinderPattern(columns)) {
    compact = true;
    return IsHistogramCompactFinderPattern(rows);
  }
  return false;
}

bool CAztecDetector::IsHistogramNormalFinderPattern(const CHistogram& histogram) {
  return MatchesReference(histogram, c_xuiNormalFinderReference, 11);
}

bool CAztecDetector::IsHistogramCompactFinderPattern(const CHistogram& histogram) {
  return MatchesReference(histogram, c_xuiCompactFinderReference, 7);
}

bool CAztecDetector::RetrieveAztecCodeAttributes(CAztecInternalBarcode& symbol, CBarcodePosition& position,
                                                 bool compact) const {
  const unsigned n = compact ? 7u : 11u;
  // Orientation comes first because the mode message is read relative to corner 1, and the message
  // in turn gives the size needed for widening.
  if (!CorrectOrientation(position, compact)) return false;
  if (!RetrieveVersionAndDataInfo(symbol, position, compact)) return false;
  ExtendPosition(position, n, CAztecBarcodeSpecs::c_xuiMatrixSizes[symbol.m_uiSizeIndex - 1]);
  // Widening extrapolates beyond the bull's-eye, so a corner can land outside the image.
  Clamp(position.x1, m_objImage.m_iWidth);
  Clamp(position.x2, m_objImage.m_iWidth);
  Clamp(position.x3, m_objImage.m_iWidth);
  Clamp(position.x4, m_objImage.m_iWidth);
  Clamp(position.y1, m_objImage.m_iHeight);
  Clamp(position.y2, m_objImage.m_iHeight);
  Clamp(position.y3, m_objImage.m_iHeight);
  Clamp(position.y4, m_objImage.m_iHeight);
  symbol.m_bCompact = compact;
  symbol.m_objPosition = position;
  return true;
}

bool CAztecDetector::OrientByBits(const CBinaryArray& bits, CBarcodePosition& p) {
  if (bits.m_uiBitCount != 12) return false;
  for (uint32_t rotation = 0; rotation < 4; ++rotation) {
    // Rotation r expects the pattern turned by r groups of three.
    uint32_t agree = 0;
    for (uint32_t i = 0; i < 12; ++i)
      agree += (bits.Get(i) == (c_xcOrientationPattern[(i + 3 * rotation) % 12] == '1')) ? 1u : 0u;
    // Two misread marks are tolerated. As the rotations lie 8 places apart, no reading can reach
    // 10 for two of them, so the order of the loop does not affect the result.
    if (agree < c_uiMinOrientationAgreement) continue;
    // The old corners are copied first because the assignments below overwrite them. For rotation
    // 1 the 111 group was read at corner 4, so old corners 4, 1, 2, 3 become the new 1, 2, 3, 4.
    const CPointF c[4] = {CPointF(p.x1, p.y1), CPointF(p.x2, p.y2), CPointF(p.x3, p.y3), CPointF(p.x4, p.y4)};
    // The new corner 1 is old corner (4 - rotation) mod 4 + 1, and so on round the symbol.
    const uint32_t first = (4 - rotation) % 4;
    p.x1 = c[first].x;
    p.y1 = c[first].y;
    p.x2 = c[(first + 1) % 4].x;
    p.y2 = c[(first + 1) % 4].y;
    p.x3 = c[(first + 2) % 4].x;
    p.y3 = c[(first + 2) % 4].y;
    p.x4 = c[(first + 3) % 4].x;
    p.y4 = c[(first + 3) % 4].y;
    return true;
  }
  return false;
}

bool CAztecDetector::CorrectOrientation(CBarcodePosition& position, bool compact) const {
  const CAztecSampler sampler(m_objImage, position, compact ? 7 : 11);
  return OrientByBits(sampler.GetOrientationBits(), position);
}

bool CAztecDetector::CorrectOrientation2(const CImage& image, CBarcodePosition& position, int matrixSize,
                                         bool compact) {
  const CAztecSampler sampler(image, position, matrixSize);
  // The ring lies 5 modules from the centre in a compact symbol, 7 in a full-range one.
  return OrientByBits(sampler.GetOrientationBits2(compact ? 5 : 7), position);
}

bool CAztecDetector::RetrieveVersionAndDataInfo(CAztecInternalBarcode& symbol, CBarcodePosition& position,
                                                bool compact) const {
  // The sampler is built anew from the rotated corners; one made before CorrectOrientation would
  // read the message from the wrong side.
  const CAztecSampler sampler(m_objImage, position, compact ? 7 : 11);
  CBinaryArray modeMessage = sampler.GetModeMessage();
  unsigned layers = 0, dataCodewords = 0;
  if (!GetLayersAndDataCodewords(modeMessage, compact, layers, dataCodewords)) return false;
  const uint32_t index = CAztecBarcodeSpecs::SizeIndexOf(compact, layers);
  if (index == 0) return false;
  const uint32_t total = CAztecBarcodeSpecs::c_xuiCodewordsCount[index - 1];
  // At least one codeword must be left for checking; CAztecDecoder::Decode refuses such a symbol
  // as well.
  if (dataCodewords >= total) return false;
  symbol.m_uiSizeIndex = index;
  symbol.m_uiDataCodewords = dataCodewords;
  symbol.m_uiCheckCodewords = total - dataCodewords;
  return true;
}

bool CAztecDetector::ModeMessageMatches(const CImage& image, const CBarcodePosition& position, int matrixSize,
                                        bool compact, uint32_t sizeIndex, uint32_t dataCodewords) {
  const CAztecSampler sampler(image, position, matrixSize);
  CBinaryArray modeMessage = sampler.GetModeMessage2(compact);
  unsigned layers = 0, count = 0;
  if (!GetLayersAndDataCodewords(modeMessage, compact, layers, count)) return false;
  // Both values must agree, since a neighbouring size or a different data count would cut the bit
  // string differently.
  return CAztecBarcodeSpecs::SizeIndexOf(compact, layers) == sizeIndex && count == dataCodewords;
}

bool CAztecDetector::GetLayersAndDataCodewords(CBinaryArray& modeMessage, bool compact, unsigned& layers,
                                               unsigned& dataCodewords) {
  // A compact message has 7 codewords of 4 bits, 2 of them data; a full-range one has 10, 4 of
  // them data.
  const unsigned count = compact ? 7u : 10u;
  if (modeMessage.m_uiBitCount < 4 * count) return false;
  unsigned c[10] = {0};
  for (unsigned i = 0; i < count; ++i) {
    for (unsigned b = 0; b < 4; ++b) c[i] = (c[i] << 1) | (modeMessage.Get(4 * i + b) ? 1u : 0u);
  }
  float confidence = 0.0f;
  if (!CAztecDataDecoder::CorrectErrors(c, count, compact ? 5u : 6u, 4, confidence)) return false;
  if (compact) {
    // Both fields are stored minus one, so neither can come out as 0. Compact uses 2 bits for
    // layers and 6 for the count: codewords 0100 and 1011 give 2 layers and 12 data codewords.
    layers = (c[0] >> 2) + 1;
    dataCodewords = (((c[0] & 3u) << 4) | c[1]) + 1;
  } else {
    // Full range uses 5 bits for layers and 11 for the count, so the second codeword is split
    // between them. Codewords 1, 8, 2, 5 give layers (2 | 1) + 1 = 4 and a count of 37 + 1 = 38.
    layers = ((c[0] << 1) | (c[1] >> 3)) + 1;
    dataCodewords = (((c[1] & 7u) << 8) | (c[2] << 4) | c[3]) + 1;
  }
  return true;
}

// Leaves the corners as they are when a is 0 or b is smaller than a.
void CAztecDetector::ExtendPosition(CBarcodePosition& p, unsigned a, unsigned b) {
  if (a == 0 || b < a) return;
  const uint32_t v = CAztecSampler::ModuleSize(p, a);
  if (v == 0) return;  // both squares would be the same unit square
  // With a = 7, b = 15 and a module size of 10, the margin is 4 modules, the inner square runs
  // from 40 to 109 and the outer one from 0 to 149. Each upper bound is the last pixel inside its
  // square, hence the - 1.
  const float m = static_cast<float>((b - a) / 2);
  const float vf = static_cast<float>(v);
  const float lo = m * vf;
  const float hi = static_cast<float>(b - (b - a) / 2) * vf - 1.0f;
  const float outer = static_cast<float>(b) * vf - 1.0f;
  // The transform is fixed by the known inner corners, so applying it to the outer square carries
  // the perspective of the bull's-eye out to the symbol's edge.
  const CPerspectiveTransformationMatrix t = CPerspectiveTransformationMatrix::QuadrilateralToQuadrilateral(
      CPointF(lo, lo), CPointF(hi, lo), CPointF(hi, hi), CPointF(lo, hi), CPointF(p.x1, p.y1), CPointF(p.x2, p.y2),
      CPointF(p.x3, p.y3), CPointF(p.x4, p.y4));
  const CPointF c1 = t.TransformPoint(CPointF(0.0f, 0.0f));
  const CPointF c2 = t.TransformPoint(CPointF(outer, 0.0f));
  const CPointF c3 = t.TransformPoint(CPointF(outer, outer));
  const CPointF c4 = t.TransformPoint(CPointF(0.0f, outer));
  p.x1 = c1.x;
  p.y1 = c1.y;
  p.x2 = c2.x;
  p.y2 = c2.y;
  p.x3 = c3.x;
  p.y3 = c3.y;
  p.x4 = c4.x;
  p.y4 = c4.y;
}

}  // namespace tnbc
