/*
 * Scores how empty a page is, 100 meaning no ink, and calls it blank when the score reaches the
 * caller's threshold. IsBlankPage reduces deeper pictures to 1 bit, with a level taken from the
 * histogram for 8-bit ones, and has the helper score the region. If the region is the whole page,
 * it may score again without black borders or punch holes, or lower a nearly perfect score by the
 * ink of small dense marks. The score pointer carries the threshold in and the result out, so the
 * threshold is saved first and reloaded before each new scoring.
 */
#include "filters/cleanup/BlankPage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include "common/raster/raster_helpers.h"
#include "common/raster/raster_internal.h"
#include "filters/TovanicFilters.h"
#include "filters/cleanup/BitRuns.h"
#include "filters/cleanup/BlackBorders.h"
#include "filters/cleanup/PunchHoleRemoval.h"
#include "filters/cleanup/ShapeComparison.h"
#include "filters/common/TovanicStatus.h"

namespace tn::filters {

namespace {

// The buffers come from malloc, so unique_ptr has to release them with free, not delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// a / b with IEEE results (infinity, NaN) for b = 0.
double Ratio(double a, double b) {
  if (b != 0) return a / b;
  if (a == 0) return std::numeric_limits<double>::quiet_NaN();
  return a > 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
}

unsigned long long BlackInBox(const unsigned char* bits, int stride, int left, int top, int width,
                              int height) {
  unsigned long long black = 0;
  for (int y = top; y < top + height; ++y)
    black += CountBlackInRow(tn::raster::RowAt(bits, y, stride), static_cast<unsigned>(left),
                             static_cast<unsigned>(width));
  return black;
}

}  // namespace

// Returns 120 by default, w + 1 when the ink looks light, or 240 for a mostly pure white page with
// a faint tint. A page of nothing but 255 has w = 1 and g = 0, so it gets 2.
int BlankPageGreyThreshold(const uint64_t histogram[256]) {
  uint64_t total = 0, upTo244 = 0, upTo119 = 0, upTo249 = 0;
  double levelSum = 0;
  int levelsUsed = 0;
  for (int l = 0; l < 256; ++l) {
    total += histogram[l];
    if (l <= 244) upTo244 += histogram[l];
    if (l <= 119) upTo119 += histogram[l];
    if (l <= 249) upTo249 += histogram[l];
    levelSum += static_cast<double>(l) * static_cast<double>(histogram[l]);
    // Counts the distinct levels in use, leaving out pure white.
    if (l <= 254 && histogram[l] != 0) ++levelsUsed;
  }
  if (total == 0) return 120;
  // w becomes the first level, from 1 up, by which two thirds of the pixels at 244 or darker are
  // reached. With 900 such pixels the target is 600. Since the target never exceeds that count, w
  // stays at 244 or below.
  const double target = static_cast<double>(upTo244) / 1.5;
  int w = 1;
  uint64_t cumulative = histogram[0];
  for (int l = 1; l < 256; ++l) {
    cumulative += histogram[l];
    if (static_cast<double>(cumulative) >= target) {
      w = l;
      break;
    }
  }
  const double n = static_cast<double>(total);
  const double g = 100.0 * static_cast<double>(upTo119) / n;
  const double f = 100.0 * static_cast<double>(upTo249) / n;
  const double e = 100.0 * static_cast<double>(histogram[255]) / n;
  // With no pixel at 119 or darker, h is infinite if f is above 0 and passes the test h > 10. If
  // both are 0 it is NaN, and each comparison with it is false.
  const double h = Ratio(f, g);
  const double m = levelSum / n;
  const double s = levelsUsed;
  int threshold = 120;
  if ((w >= 51 && w <= 234) || (g < 0.5 && w <= 244) || h > 10) {
    const bool stay = (f > 2 && h < 2.5) || (f > 40 && m > 250 && w >= 241) ||
                      (std::fabs(m - w) < 10 && w >= 236 && s >= 10 && s <= 20 && f > 33 && f < 85);
    if (!stay) {
      const bool lightInk = (g < 10 && (f > 5 || Ratio(f, s) > 2)) || (g < 0.01 && (w < 235 || e > 99)) ||
                            (g < 0.5 && w <= 239 && f > 1.25) || (g < 0.1 && w <= 244 && f > 3) ||
                            (g < 1 && w <= 199 && f > 1.5) || (h > 4 && f > 50) || (w < 235 && f < 0.5);
      if (lightInk) threshold = w + 1;
    }
  }
  // For example e = 92, f = 4 and g = 1 meet the second case and give 240. The guard keeps a w + 1
  // of 241 to 245 from being lowered.
  if (threshold <= 240 && ((e > 80 && f > 4.5) || (e > 90 && f > 3 && g < 2) || (e > 96 && f > 1 && g < 0.5) ||
                           (e > 98 && f > 0.5 && g < 0.15)))
    threshold = 240;
  return threshold;
}

int BlankPageGreyThreshold(const unsigned char* bits, int width, int height, int stride) {
  uint64_t histogram[256] = {};
  for (int y = 0; y < height; ++y) {
    const unsigned char* row = tn::raster::RowAt(bits, y, stride);
    for (int x = 0; x < width; ++x) ++histogram[row[x]];
  }
  return BlankPageGreyThreshold(histogram);
}

// On entry *score is the threshold, on return the result. f is the white share in percent; g
// starts at 100 and falls with the number of black runs per row. The rectangle must not be empty,
// because its area and height are divisors. With 5000 black pixels and 300 counted runs in 1000 x
// 1000, f is 99.5 and g is 98.65 before the run length correction.
void tovanicfilters_is_blank_helper(const unsigned char* bits, int width, int stride, int x0,
                                    int y0, int x1, int y1, int* isBlank, double* score,
                                    int mode) {
  const double threshold = *score;
  const long long regionWidth = static_cast<long long>(x1) - x0;
  const long long regionHeight = static_cast<long long>(y1) - y0;
  // The lower limit follows the full width, the upper one the region. At 2480 for both, runs of 6
  // to 1239 pixels are counted.
  const long long shortest = width / 400, longest = regionWidth / 2;
  unsigned long long black = 0, runs = 0, runLength = 0;
  for (int y = y0; y < y1; ++y) {
    const unsigned char* row = tn::raster::RowAt(bits, y, stride);
    uint32_t x = NextBlackBit(row, static_cast<uint32_t>(x0), static_cast<uint32_t>(x1));
    while (x < static_cast<uint32_t>(x1)) {
      const uint32_t end = NextWhiteBit(row, x, static_cast<uint32_t>(x1));
      const long long n = end - x;
      // Ink counts towards f even when its run is left out of the statistics below.
      black += static_cast<unsigned long long>(n);
      // Runs cut by the rectangle's edges are not counted.
      if (x != static_cast<uint32_t>(x0) && end != static_cast<uint32_t>(x1) && n >= shortest && n < longest) {
        ++runs;
        runLength += static_cast<unsigned long long>(n);
      }
      x = NextBlackBit(row, end, static_cast<uint32_t>(x1));
    }
  }
  const double area = static_cast<double>(regionWidth) * static_cast<double>(regionHeight);
  const double f = 100.0 - static_cast<double>(black) / area * 100.0;
  double g = 100.0;
  if (runs != 0) {
    const double k = static_cast<double>(runs);
    g = 100.0 - 4.5 * k / static_cast<double>(regionHeight);
    if (runs > 20) {
      // l is how far the width divided by the mean run length lies from 340. Width 2480 and mean
      // 10 give 248, so l = 92 and base = -150; 200 runs then take 0.75 off g. Base shrinks
      // towards -100 as l nears 300.
      const double l = std::fabs(static_cast<double>(width) / (static_cast<double>(runLength) / k) - 340.0);
      if (l <= 300 && (l > 50 || (runs > 100 && l > 25))) {
        const double base = 400.0 - l < 150.0 ? -(400.0 - l) : -150.0;
        const double m = base / std::max(k, 100.0);
        // Up to 99 runs the deduction grows with their number, so that it meets the other branch
        // near 100: with base -150, 99 runs take off 1.485 and 100 runs 1.5.
        if (runs <= 99) g += m * (l < 80 ? 0.8 * k : k) / 100.0;
        else g += m;
      }
    }
    g = std::min(g, 100.0);
  }
  double result;
  // Any other mode blends the two with the lower one weighing most: f = 99.5 and g = 98.65 give
  // 98.82.
  if (mode == 1) result = f;
  else if (mode == 2) result = g;
  else if (f > g) result = (5.0 * g + 1.25 * f) / 6.25;
  else result = (5.0 * f + g) / 6.0;
  *isBlank = result >= threshold ? 1 : 0;
  *score = result;
}

// Finds the marks in the area and hands them over as blocks, which the caller releases with free.
// A result of -1 means that no image could be built.
int BlankPageMarkComponents(const unsigned char* bits, int width, int height, int stride,
                            int left, int top, int areaWidth, int areaHeight,
                            SegmentationBlock** blocks, int* count) {
  *blocks = nullptr;
  *count = 0;
  Pix* pix = PIX1FromRAW(bits, width, height, stride, 300, 300, left, top, areaWidth, areaHeight, 1);
  if (!pix) return -1;
  // Connectivity 8 joins pixels that touch only at a corner into one mark.
  Boxa* boxes = pixConnComp(pix, nullptr, 8);
  pixDestroy(&pix);
  if (!boxes) return kStatusOutOfMemory;
  int incoming = boxaGetCount(boxes);
  int sorted = 0;
  (void)incoming;
  return ProcessConnectedComponents(boxes, bits, 0, 0, stride, 0, left, top, areaWidth, areaHeight, 0, 10,
                                    100000000, 0, 0, 0, 0, false, -1, -1, 0, blocks, count, &sorted);
}

int IsBlankPage(const unsigned char* bits, int bpp, int width, int height, int stride, int left,
                int top, int regionWidth, int regionHeight, int mode, bool removeBorders,
                bool removeHolePunches, int* isBlank, double* score) {
  if (isBlank == nullptr || score == nullptr || bits == nullptr) return kStatusInvalidArgument;
  // 16, 48 and 64 bits have no 1-bit view to score.
  if (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32) return kStatusInvalidArgument;
  // The sums are widened so that large values cannot overflow. Past this check the region is
  // non-empty and inside the page, as the helper needs.
  if (width <= 0 || height <= 0 || regionWidth <= 0 || regionHeight <= 0 || left < 0 || top < 0 ||
      static_cast<long long>(left) + regionWidth > width || static_cast<long long>(top) + regionHeight > height)
    return kStatusInvalidArgument;
  const double threshold = *score;

  std::unique_ptr<unsigned char, FreeDeleter> conversion;
  const unsigned char* page = bits;
  int pageStride = stride;
  if (bpp != 1) {
    const size_t convertedStride = (static_cast<size_t>(width) + 7) / 8;
    conversion.reset(static_cast<unsigned char*>(std::malloc(convertedStride * static_cast<size_t>(height))));
    if (!conversion) return kStatusOutOfMemory;
    // The histogram covers the whole page even when only a part is scored.
    const int level = bpp == 8 ? BlankPageGreyThreshold(bits, width, height, stride) : 120;
    const int status = TOVANICFILTERS_Threshold(bits, bpp, stride, conversion.get(),
                                                static_cast<int>(convertedStride), width, height, level);
    if (status != 0) return status;
    page = conversion.get();
    pageStride = static_cast<int>(convertedStride);
  }

  int blank = 0;
  double s = threshold;
  tovanicfilters_is_blank_helper(page, width, pageStride, left, top, left + regionWidth, top + regionHeight,
                                 &blank, &s, mode);
  *isBlank = blank;
  *score = s;
  if (!(left == 0 && top == 0 && regionWidth == width && regionHeight == height)) return kStatusOk;

  // Second look without the scanner's black borders.
  int bl = 0, bt = 0, br = 0, bb = 0;
  if (removeBorders && s >= 80 && !blank) {
    if (InternalBlackBordersDetection(page, width, height, pageStride, 70.0f, &bl, &bt, &br, &bb) != 0)
      bl = bt = br = bb = 0;
    // Bands that take more than a quarter of the width or height are dropped as implausible.
    if (bl + br > width / 4 || bt + bb > height / 4) {
      bl = bt = br = bb = 0;
    } else {
      const int largest = std::max({bl, bt, br, bb});
      // Thin bands are evened out to the largest one. On a 2400 x 3300 page, a left band of 20 and
      // a right one of 5 make all four sides 20, as 20 is below both 80 and 110.
      if (largest < width / 30) bl = br = largest;
      if (largest < height / 30) bt = bb = largest;
    }
    if (bl || bt || br || bb) {
      s = threshold;
      blank = 0;
      tovanicfilters_is_blank_helper(page, width, pageStride, bl, bt, width - br, height - bb, &blank, &s, mode);
      *isBlank = blank;
      *score = s;
    }
  }
  // Both stay positive, because the bands kept above leave at least three quarters of each
  // dimension. Without bands they equal the page size.
  const int innerWidth = width - bl - br, innerHeight = height - bt - bb;

  // Second look without punch holes, on a copy of the inner page.
  if (removeHolePunches && s >= 97 && !blank) {
    const size_t copyStride = (static_cast<size_t>(innerWidth) + 7) / 8;
    std::unique_ptr<unsigned char, FreeDeleter> copy(
        static_cast<unsigned char*>(std::malloc(copyStride * static_cast<size_t>(innerHeight))));
    if (!copy) return kStatusOutOfMemory;
    const int copied = CopyRegion(copy.get(), static_cast<int>(copyStride), page, 1, pageStride, bl, bt,
                                  innerWidth, innerHeight);
    // The converted page is no longer needed once copied. After this, page may point to released
    // memory, so this branch must return without reading it.
    conversion.reset();
    if (copied != 0) return copied;
    int removed = 0;
    const int status = TOVANICFILTERS_RemoveHolePunch2(copy.get(), 15, innerWidth, innerHeight, 1,
                                                       static_cast<int>(copyStride), &removed);
    // With no hole removed, or on failure, the outputs keep the earlier score.
    if (status == 0 && removed >= 1) {
      s = threshold;
      blank = 0;
      tovanicfilters_is_blank_helper(copy.get(), innerWidth, static_cast<int>(copyStride), 0, 0, innerWidth,
                                     innerHeight, &blank, &s, mode);
      *isBlank = blank;
      *score = s;
    }
    return status;
  }

  // Nearly blank: small dense marks lower the score by their ink.
  if (s >= 99.2 && s <= 99.8) {
    SegmentationBlock* blocks = nullptr;
    int count = 0;
    const int status = BlankPageMarkComponents(page, width, height, pageStride, bl, bt, innerWidth, innerHeight,
                                               &blocks, &count);
    // A negative status is not treated as an error: the score simply stays as it is.
    if (status > 0) {
      std::free(blocks);
      return status;
    }
    if (status == 0) {
      float reduction = 0;
      const float area = static_cast<float>(static_cast<long long>(innerWidth) * innerHeight);
      for (int i = 0; i < count; ++i) {
        const SegmentationBlock& b = blocks[i];
        // Marks spanning a third or more of either inner dimension are not counted as small.
        if (3LL * b.width >= innerWidth || 3LL * b.height >= innerHeight) continue;
        const float black = static_cast<float>(BlackInBox(page, pageStride, b.left, b.top, b.width, b.height));
        const float fill = black / static_cast<float>(static_cast<long long>(b.width) * b.height);
        // A 100 x 100 mark with 8000 black pixels on a 2000 x 3000 page has fill 0.8 and takes off
        // about 0.053. Marks filled to a fifth or less take off nothing.
        if (fill > 0.2f) reduction += black / area * fill * 50.0f;
      }
      std::free(blocks);
      s = s - reduction;
      *score = s;
      *isBlank = s > threshold ? 1 : 0;
    }
  }
  return kStatusOk;
}

}  // namespace tn::filters
