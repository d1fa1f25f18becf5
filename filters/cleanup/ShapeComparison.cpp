/*
 * Scores how closely a 1-bit region resembles a circle, an upright oblong about twice as tall as
 * wide, or a bar. The combined tests check the proportions first and scan pixels only when those
 * fit. The circle and oblong tests then compare shares of black pixels, while the bar test
 * measures the black width of each row, gathers the widths in a histogram and asks how many rows
 * agree with its strongest peak. Separate routines paint short white gaps black in place, along
 * rows or columns.
 */
#include "filters/cleanup/ShapeComparison.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/raster/raster_internal.h"
#include "filters/cleanup/C1BppMask.h"
#include "filters/common/TovanicStatus.h"

namespace tn::filters {

namespace {

// The leftmost pixel is the top bit of its byte and a clear bit is black, so byte 0x7F holds one
// black pixel followed by seven white ones.
inline bool Black(const unsigned char* row, unsigned x) { return !((row[x >> 3] >> (7 - (x & 7))) & 1); }
inline const unsigned char* Row(const void* bits, unsigned y, int stride) {
  return tn::raster::RowAt(static_cast<const unsigned char*>(bits), y, stride);
}

}  // namespace

// Counts single pixels up to a byte boundary, then whole bytes by table, then the remaining
// pixels. Start 5 and length 14 give pixels 5 to 7, the byte 8 to 15 and pixels 16 to 18. The row
// must hold start + length pixels, as nothing is clamped here.
unsigned CountBlackInRow(const unsigned char* row, unsigned start, unsigned length) {
  unsigned black = 0;
  unsigned x = start;
  const unsigned end = start + length;
  for (; x < end && (x & 7); ++x) black += Black(row, x);
  for (; x + 8 <= end; x += 8) black += C1BppMask::c_xui0Count[row[x >> 3]];
  for (; x < end; ++x) black += Black(row, x);
  return black;
}

float CShapeComparison::IsCircleBySize(unsigned width, unsigned height) {
  const unsigned mn = std::min(width, height), mx = std::max(width, height);
  return mx == 0 ? 0.0f : static_cast<float>(mn) / static_cast<float>(mx);
}

// The required side ratio depends on the radius, taken as half the shorter side, so small shapes
// are held to a different minimum than larger ones.
bool CShapeComparison::PassesCircleSize(unsigned width, unsigned height) {
  const float score = IsCircleBySize(width, height);
  const float radius = static_cast<float>(std::min(width, height)) / 2.0f;
  return score >= (radius <= c_fSmallRadiusMax ? c_fSmallCircleSizeScoreMin : c_fNotSmallCircleSizeScoreMin);
}

float CShapeComparison::IsCircle1Bpp(const void* bits, unsigned width, unsigned height, int stride) {
  if (!PassesCircleSize(width, height)) return 0.0f;
  return IsCircleByContent1Bpp(bits, width, height, stride);
}

namespace {

// r is the radius and mn the diameter in pixels; d and e are the first column of the circle and
// the column just past its last.
struct CircleGeometry {
  double r;
  unsigned d, e, mn;
};
CircleGeometry Geometry(unsigned width, unsigned height) {
  CircleGeometry g;
  g.mn = std::min(width, height);
  g.r = g.mn / 2.0;
  // Only a surplus width of two or more is split into margins. Width 12 and height 9 give d = 1
  // and e = 10, leaving one column free on the left and two on the right. A tall region gets no
  // vertical offset: its circle occupies the first mn rows.
  if (width >= height + 2) {
    g.d = (width - height) / 2;
    g.e = g.d + height;
  } else {
    g.d = 0;
    g.e = width;
  }
  return g;
}
// The inside span of row i, or false when the row lies outside the circle.
bool Span(const CircleGeometry& g, unsigned i, unsigned& left, unsigned& right) {
  const double c = i + 0.5;
  // Returns with left and right unwritten, so callers must test the result before using them.
  if (c > g.mn) return false;
  const double dy = std::fabs(c - g.r);
  // Measured at the row's centre and rounded to the nearest pixel. With diameter 8, row 0 has dy =
  // 3.5 and a half chord of about 1.94, so the inset is 2 and the span covers columns 2 to 5 when
  // d is 0.
  const double inset = std::floor(g.r - std::sqrt(std::max(0.0, g.r * g.r - dy * dy)) + 0.5);
  const long long a = static_cast<long long>(g.d) + static_cast<long long>(inset);
  const long long b = static_cast<long long>(g.e) - static_cast<long long>(inset) - 1;
  if (b < a) {
    left = static_cast<unsigned>(a);
    // Keeps right + 1 equal to left, which is what the caller tests for; the unsigned wrap at left
    // = 0 preserves that equality.
    right = static_cast<unsigned>(a) - 1;  // empty span
    return true;
  }
  left = static_cast<unsigned>(a);
  right = static_cast<unsigned>(b);
  return true;
}

}  // namespace

bool CShapeComparison::GetCircleBounds(unsigned& left, unsigned& right, unsigned row,
                                       unsigned width, unsigned height) {
  return Span(Geometry(width, height), row, left, right);
}

// Splits the black pixels into those inside the ideal circle and those outside it, then judges the
// two fill ratios with limits that depend on the radius. The result is either 0 or 1.
float CShapeComparison::IsCircleByContent1Bpp(const void* bits, unsigned width, unsigned height,
                                              int stride) {
  const CircleGeometry g = Geometry(width, height);
  unsigned long long insideBlack = 0, inside = 0, outsideBlack = 0;
  for (unsigned i = 0; i < height; ++i) {
    const unsigned char* row = Row(bits, i, stride);
    const unsigned all = CountBlackInRow(row, 0, width);
    unsigned a, b;
    if (!Span(g, i, a, b)) {
      outsideBlack += all;
      continue;
    }
    if (b + 1 > a) {
      const unsigned length = std::min(b, width - 1) + 1 - std::min(a, width);
      const unsigned in = a < width ? CountBlackInRow(row, a, length) : 0;
      insideBlack += in;
      inside += b + 1 - a;
      outsideBlack += all - in;
    } else {
      outsideBlack += all;
    }
  }
  const float radius = static_cast<float>(g.r);
  const float m = inside ? static_cast<float>(insideBlack) / static_cast<float>(inside) : 0.0f;
  // Comes to zero when the circle covers the whole region, as in a 1 x 1 one; the outside ratio is
  // then taken as 0.
  const unsigned long long outsideCount = static_cast<unsigned long long>(width) * height - inside;
  const float o = outsideCount ? static_cast<float>(outsideBlack) / static_cast<float>(outsideCount) : 0.0f;
  // At this size a single white pixel inside the circle is enough to reject it.
  if (radius <= c_fVerySmallRadiusMax) return m >= 1.0f ? 1.0f : 0.0f;
  if (radius <= c_fSmallRadiusMax) {
    if (o == 0.0f) return m >= 0.75f ? 1.0f : 0.0f;
    // The sloped limit allows more black outside the better the inside is filled: about 0.14 at m
    // = 0.9, rising to 0.25 at m = 0.94, from where the fixed cap takes over.
    return (m >= 0.9f && o <= 0.25f && o <= 2.79f * m - 2.3726f) ? 1.0f : 0.0f;
  }
  return (o <= 0.3f && m >= 0.89f) ? 1.0f : 0.0f;
}

float CShapeComparison::IsOblongPunchHoleBySize(unsigned width, unsigned height) {
  if (width == 0) return 0.0f;
  const float x = std::fabs(2.0f - static_cast<float>(height) / static_cast<float>(width));
  return x < 0.5f ? 1.0f - x : 0.0f;
}

float CShapeComparison::IsOblongPunchHole1Bpp(const void* bits, unsigned width, unsigned height,
                                              int stride) {
  if (width == 0) return 0.0f;
  const float x = std::fabs(2.0f - static_cast<float>(height) / static_cast<float>(width));
  if (x >= 0.5f || 1.0f - x < c_fOblongPunchHoleSizeScoreMin) return 0.0f;
  return IsOblongPunchHoleByContent1Bpp(bits, width, height, stride);
}

float CShapeComparison::IsOblongPunchHoleByContent1Bpp(const void* bits, unsigned width,
                                                       unsigned height, int stride) {
  if (width == 0 || height == 0) return 0.0f;
  unsigned long long black = 0;
  for (unsigned i = 0; i < height; ++i) black += CountBlackInRow(Row(bits, i, stride), 0, width);
  const float fill = static_cast<float>(black) / static_cast<float>(static_cast<unsigned long long>(width) * height);
  // The upper limit matters as much as the lower one, since a solid rectangle must fail. In a 10 x
  // 20 region, 170 to 180 black pixels pass.
  return (fill >= 0.85f && fill <= 0.9f) ? 1.0f : 0.0f;
}

float CShapeComparison::IsBarBySize(unsigned width, unsigned height) {
  // Integer form of height / width > 10 / 11, widened to 64 bits so that the products cannot
  // overflow. At width 11, height 10 fails and height 11 passes.
  return 11ull * height > 10ull * width ? 1.0f : 0.0f;
}

float CShapeComparison::IsBar1Bpp(const void* bits, unsigned width, unsigned height, int stride) {
  if (IsBarBySize(width, height) == 0.0f) return 0.0f;
  return IsBarByContent1Bpp(bits, width, height, stride, work_);
}

// A row without black yields the full width, here and in the right margin; GetEstimatedBarWidths
// relies on that to recognise blank rows.
void CShapeComparison::GetLeftMarginWidths(unsigned* out, const void* bits, unsigned width,
                                           unsigned height, int stride) {
  for (unsigned i = 0; i < height; ++i) {
    const unsigned char* row = Row(bits, i, stride);
    unsigned x = 0;
    while (x < width && !Black(row, x)) ++x;
    out[i] = x;
  }
}

void CShapeComparison::GetRightMarginWidths(unsigned* out, const void* bits, unsigned width,
                                            unsigned height, int stride) {
  for (unsigned i = 0; i < height; ++i) {
    const unsigned char* row = Row(bits, i, stride);
    unsigned n = 0;
    while (n < width && !Black(row, width - 1 - n)) ++n;
    out[i] = n;
  }
}

void CShapeComparison::GetEstimatedBarWidths(unsigned* out, const unsigned* left,
                                             const unsigned* right, const void* bits,
                                             unsigned width, unsigned height, int stride) {
  for (unsigned i = 0; i < height; ++i) {
    // Blank rows must be left out first: both margins equal width there, and the unsigned
    // subtraction below would wrap. In other rows a black pixel lies between the margins, so
    // length is at least 1.
    if (left[i] >= width) {
      out[i] = 0;
      continue;
    }
    const unsigned length = width - left[i] - right[i];
    out[i] = IsBlackSegment(Row(bits, i, stride), left[i], length) >= c_fBlackSegmentScoreThreshold ? length : 0;
  }
}

// Accepts a bar when enough rows lie close to the most common width and few are clearly wider. The
// histogram must have width + 1 bins, and a peak at bin 0 means that no bar width dominates.
float CShapeComparison::IsBarByBarWidthMetrics(unsigned width, unsigned height,
                                               const unsigned* barWidths,
                                               const unsigned* histogram, CWorkBuffer& work) {
  if (height == 0) return 1.0f;
  unsigned peaks = 0;
  const unsigned peak = CHistogramComputation::GetHighestPeakIndex(peaks, histogram, width + 1, work);
  if (peak == 0) return 0.0f;
  const unsigned q = static_cast<unsigned>(static_cast<float>(peak) * c_fBarSimilarityTolerance);
  const unsigned tolerance = q >= 2 ? q : 1;
  unsigned similar = 0, wider = 0;
  // The band for wider rows never starts closer than 5 above the peak. With peak 20 and q = 3,
  // widths 17 to 23 count as similar and those above 25 as wider; 24 and 25 are neither.
  const unsigned limit = q >= 6 ? peak + q : peak + 5;
  for (unsigned i = 0; i < height; ++i) {
    const unsigned w = barWidths[i];
    if (w + tolerance >= peak && w <= peak + tolerance) ++similar;
    if (w > limit) ++wider;
  }
  if (static_cast<float>(similar) / static_cast<float>(height) < c_fBarWidthSimilarityScoreMin) return 0.0f;
  return 1.0f - static_cast<float>(wider) / static_cast<float>(height) >= c_fBarLargerWidthScoreMin ? 1.0f : 0.0f;
}

float CShapeComparison::IsBarByContent1Bpp(const void* bits, unsigned width, unsigned height,
                                           int stride, CWorkBuffer& work) {
  if (height < 3) return 0.0f;
  // One allocation holds three arrays of height entries, for left margins, right margins and
  // widths, followed by the width + 1 histogram bins.
  unsigned* counters = static_cast<unsigned*>(
      work.Grow((static_cast<size_t>(width) + 3 * static_cast<size_t>(height) + 1) * sizeof(unsigned)));
  unsigned* left = counters;
  unsigned* right = left + height;
  unsigned* widths = right + height;
  unsigned* histogram = widths + height;
  GetLeftMarginWidths(left, bits, width, height, stride);
  GetRightMarginWidths(right, bits, width, height, stride);
  GetEstimatedBarWidths(widths, left, right, bits, width, height, stride);
  std::fill(histogram, histogram + width + 1, 0u);
  for (unsigned i = 0; i < height; ++i) ++histogram[widths[i]];
  // Bin 0 collects the blank rows and those whose span was not solid enough, so too many of them
  // end the test early.
  if (static_cast<float>(histogram[0]) / static_cast<float>(height) >= c_fBarFailedBarDetectionLinesMax) return 0.0f;
  // The widths and histogram still occupy work during the peak search, which therefore needs a
  // buffer of its own.
  CWorkBuffer scratch;
  return IsBarByBarWidthMetrics(width, height, widths, histogram, scratch);
}

float CShapeComparison::IsBlackSegment(const unsigned char* row, unsigned start, unsigned length) {
  if (length <= c_uiSmallSegmentMaxLength) {
    const unsigned black = length ? CountBlackInRow(row, start, length) : 0;
    return 2 * black >= length ? 1.0f : 0.0f;
  }
  // A quarter of the length, but at least 3; a single white run that reaches this limit rejects
  // the span outright.
  const unsigned limit = length >= 13 ? length / 4 : 3;
  float blackSum = 0, whiteSum = 0, blackWeight = 1.0f, whiteWeight = 1.0f;
  unsigned blackCount = 0, whiteRun = 0;
  for (unsigned p = start; p < start + length; ++p) {
    if (Black(row, p)) {
      blackSum += blackWeight;
      blackWeight *= 1.1f;
      ++blackCount;
      whiteRun = 0;
      whiteWeight = 1.0f;
    } else {
      if (++whiteRun >= limit) return 0.0f;
      whiteSum += whiteWeight;
      whiteWeight *= 1.1f;
      blackWeight = 1.0f;
    }
  }
  if (whiteSum > blackSum || blackCount < length / 2) return 0.0f;
  if (whiteSum < 0.6f * blackSum) return 1.0f;
  // Compares the average weight per white pixel with that per black pixel. Neither divisor can be
  // zero: an all-black span has already returned 1, and an all-white one 0.
  return whiteSum / static_cast<float>(length - blackCount) <
                 1.5f * blackSum / static_cast<float>(blackCount)
             ? 0.9f
             : 0.0f;
}

// Smooths the bins with weights 1, 3, 1 and returns the index of the largest sum, the lowest index
// on a tie. Bins 0, 9, 0, 5, 6, 5 give 9, 27, 14, 21, 28, 21, so the broad group at index 4 beats
// the lone spike at 1.
unsigned CHistogramComputation::GetHighestPeakIndex(unsigned& peakCount, const unsigned* h,
                                                    unsigned n, CWorkBuffer& work) {
  peakCount = 0;
  if (n < 2) return 0;
  unsigned long long* s = static_cast<unsigned long long*>(work.Grow(static_cast<size_t>(n) * sizeof(unsigned long long)));
  s[0] = 3ull * h[0] + h[1];
  s[n - 1] = 3ull * h[n - 1] + h[n - 2];
  for (unsigned i = 1; i + 1 < n; ++i) s[i] = static_cast<unsigned long long>(h[i - 1]) + 3ull * h[i] + h[i + 1];
  bool rising = true;
  for (unsigned i = 1; i < n; ++i) {
    // A peak is counted at the first fall after a rise or level step, so a climb that lasts to the
    // final bin adds none.
    if (rising && s[i] < s[i - 1]) {
      ++peakCount;
      rising = false;
    } else if (!rising && !(s[i] < s[i - 1])) {
      rising = true;
    }
  }
  unsigned best = 0;
  for (unsigned i = 1; i < n; ++i)
    if (s[i] > s[best]) best = i;
  return best;
}

namespace {

// Closes the inner white runs shorter than maxGap of a line of n pixels read through `at`.
template <typename Get, typename Set>
void CloseGaps(unsigned n, unsigned maxGap, Get get, Set set) {
  unsigned i = 0;
  while (i < n && get(i)) ++i;  // white before the first black pixel stays
  while (i < n) {
    while (i < n && !get(i)) ++i;  // black
    const unsigned start = i;
    while (i < n && get(i)) ++i;   // white run
    // A run that reaches the end of the line has no black pixel behind it and stays white. The
    // comparison is strict: with maxGap 3 a run of two is closed and a run of three is kept.
    if (i < n && i - start < maxGap)
      for (unsigned k = start; k < i; ++k) set(k);
  }
}

}  // namespace

void CRunOperations::RemoveHorizontalWhiteGaps1Bpp(void* bits, unsigned width, unsigned height,
                                                   int stride, unsigned maxGap) {
  for (unsigned y = 0; y < height; ++y) {
    unsigned char* row = tn::raster::RowAt(static_cast<unsigned char*>(bits), y, stride);
    CloseGaps(width, maxGap, [&](unsigned x) { return !Black(row, x); },
              [&](unsigned x) { row[x >> 3] &= static_cast<unsigned char>(~(0x80u >> (x & 7))); });
  }
}

void CRunOperations::RemoveVerticalWhiteGaps1Bpp(void* bits, unsigned width, unsigned height,
                                                 int stride, unsigned maxGap) {
  unsigned char* b = static_cast<unsigned char*>(bits);
  // Each column is handled on its own, so pixels filled in one column do not affect the gaps found
  // in the next.
  for (unsigned x = 0; x < width; ++x) {
    CloseGaps(height, maxGap,
              [&](unsigned y) { return !Black(tn::raster::RowAt(b, y, stride), x); },
              [&](unsigned y) {
                tn::raster::RowAt(b, y, stride)[x >> 3] &= static_cast<unsigned char>(~(0x80u >> (x & 7)));
              });
  }
}

}  // namespace tn::filters
