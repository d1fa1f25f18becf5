/*
 * Rewrites round black dots of a 1-bit image as solid squares, in place, and leaves the image
 * alone when the dots do not agree in size. Enhance drives the work: GetDiameter measures on a
 * separate image holding just the round blobs, and the two peak sizes it yields set the limits of
 * the steps after it. Blobs that are not dots have to go before TransformDotsInSquares, which
 * squares whatever black is thick enough, and gaps are closed last, between finished squares.
 * Black is a 0 bit throughout, so a fill of 0xFF is a blank image and OR keeps the black common to
 * both operands.
 */
#include "filters/cleanup/DotDatamatrixEnhancement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/raster/raster_internal.h"
#include "filters/cleanup/BitRuns.h"
#include "filters/cleanup/C1BppMask.h"
#include "filters/cleanup/ShapeComparison.h"
#include "filters/cleanup/ShapeRemoval.h"
#include "filters/common/TovanicStatus.h"

namespace tn::filters {

namespace {

// The histograms come from calloc, so they must be released with free; the default deleter of
// unique_ptr would call delete on them.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// The product is rounded down, so limits derived from a diameter err on the small side: 0.7 of 12
// is 8.4 and gives 8.
unsigned Floor(float factor, unsigned value) {
  return static_cast<unsigned>(std::floor(factor * static_cast<float>(value)));
}

// A white packed image of the given size (rows of (width + 7) / 8 bytes).
void MakeWhite(CImageBuffer& image, int width, int height) {
  image.width = static_cast<uint32_t>(width);
  image.height = static_cast<uint32_t>(height);
  image.bpp = 1;
  image.stride = (static_cast<uint32_t>(width) + 7) / 8;
  image.Reserve(static_cast<size_t>(image.stride) * image.height);
  // The padding bits past the width turn white as well, so callers have only to blacken single
  // pixels afterwards.
  std::memset(image.data, 0xFF, static_cast<size_t>(image.stride) * image.height);
}

}  // namespace

void CDotDatamatrixEnhancement::GetCandidates(CImageBuffer& out, const void* bits, int width,
                                              int height, int stride) {
  // Round blobs are erased from this copy, not from the caller's image; what the erasure changed
  // is then read off as the result.
  CImageBuffer copy;
  copy.CopyFromRegionOfInterest(bits, 1, stride, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  CShapeRemoval circles(true, false, false);
  circles.settings.minWidth = c_uiDotDiameterMin;
  circles.settings.minHeight = c_uiDotDiameterMin;
  circles.RemoveShapes(copy.data, width, height, static_cast<int>(copy.stride));
  out.CopyFromRegionOfInterest(bits, 1, stride, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  const size_t bytes = static_cast<size_t>(out.stride) * out.height;
  // XOR sets the bits that the removal changed and the inversion turns them to 0, so just the
  // removed blobs come out black. Both images must have the same stride and size, which the two
  // identical copy calls provide.
  for (size_t i = 0; i < bytes; ++i) out.data[i] = static_cast<unsigned char>(~(out.data[i] ^ copy.data[i]));
}

void CDotDatamatrixEnhancement::GetDiameterMetrics(unsigned& total, unsigned& clustered,
                                                   unsigned& widthPeaks, unsigned& heightPeaks,
                                                   unsigned& peakWidth, unsigned& peakHeight,
                                                   const void* bits, int width, int height,
                                                   int stride, CWorkBuffer& work) {
  // One bin more than the largest size, so that a blob spanning the full width or height still has
  // a valid index.
  const size_t widthBins = static_cast<size_t>(width) + 1, heightBins = static_cast<size_t>(height) + 1;
  std::unique_ptr<unsigned, FreeDeleter> widths(static_cast<unsigned*>(std::calloc(widthBins, sizeof(unsigned))));
  std::unique_ptr<unsigned, FreeDeleter> heights(static_cast<unsigned*>(std::calloc(heightBins, sizeof(unsigned))));
  if (!widths || !heights) throw TovanicStatus(kStatusOutOfMemory);
  CBlobMetricsRecorder recorder(const_cast<void*>(bits), width, height, stride, widths.get(), heights.get());
  recorder.CollectMetrics();
  const unsigned* w = widths.get();
  peakWidth = CHistogramComputation::GetHighestPeakIndex(widthPeaks, w, static_cast<unsigned>(widthBins), work);
  peakHeight = CHistogramComputation::GetHighestPeakIndex(heightPeaks, heights.get(),
                                                          static_cast<unsigned>(heightBins), work);
  total = 0;
  for (size_t i = 0; i < widthBins; ++i) total += w[i];
  clustered = 0;
  // Counts the blobs in the unbroken stretch of non-empty bins around the peak. With 2, 7 and 3
  // blobs of widths 9, 10 and 11 and one of width 13, the empty bin 12 ends the stretch: clustered
  // is 12 of a total of 13. An empty peak bin leaves clustered at 0.
  if (w[peakWidth] != 0) {
    size_t lo = peakWidth, hi = peakWidth;
    while (lo > 0 && w[lo - 1] != 0) --lo;
    while (hi + 1 < widthBins && w[hi + 1] != 0) ++hi;
    for (size_t i = lo; i <= hi; ++i) clustered += w[i];
  }
}

float CDotDatamatrixEnhancement::GetDiameter(unsigned& maxDiameter, unsigned& minDiameter,
                                             const void* bits, int width, int height, int stride,
                                             CWorkBuffer& work) {
  CImageBuffer candidates;
  GetCandidates(candidates, bits, width, height, stride);
  unsigned total = 0, clustered = 0, widthPeaks = 0, heightPeaks = 0, peakWidth = 0, peakHeight = 0;
  GetDiameterMetrics(total, clustered, widthPeaks, heightPeaks, peakWidth, peakHeight, candidates.data, width,
                     height, static_cast<int>(candidates.stride), work);
  maxDiameter = std::max(peakWidth, peakHeight);
  minDiameter = std::min(peakWidth, peakHeight);
  // Peaks may differ by a fifth of the larger one, rounded down: with 10 as the larger, 8 passes
  // and 7 is rejected as not round enough.
  if (minDiameter + Floor(c_fWidthHeightDifferenceTolerance, maxDiameter) < maxDiameter) return 0.0f;
  // A single peak in both histograms is accepted without looking at how far the sizes spread.
  if (widthPeaks == 1 && heightPeaks == 1) return 1.0f;
  // The comparison is strict and only the width histogram counts: of 20 blobs, 16 must lie in the
  // cluster, since 15 is not above the limit.
  return Floor(c_fMinRatioDotsCircle, total) < clustered ? 1.0f : 0.0f;
}

void CDotDatamatrixEnhancement::GetDotsCentersHrz(CImageBuffer& out, const void* bits, int width,
                                                  int height, int stride, unsigned a) {
  MakeWhite(out, width, height);
  const unsigned char* b = static_cast<const unsigned char*>(bits);
  const uint32_t w = static_cast<uint32_t>(width);
  for (int y = 0; y < height; ++y) {
    const unsigned char* row = tn::raster::RowAt(b, y, stride);
    unsigned char* o = out.data + static_cast<size_t>(y) * out.stride;
    uint32_t s = NextBlackBit(row, 0, w);
    while (s < w) {
      const uint32_t end = NextWhiteBit(row, s, w);  // the run is s .. end - 1
      const unsigned long long length = end - s;
      // A run yields length - 2a marks, beginning a + 1 pixels after its start. Run 10 .. 19 with
      // a = 2 marks 13 .. 18. With a = 0 the last mark falls on the pixel after the run, hence the
      // test against w. The 64-bit factor keeps 2a from wrapping.
      if (length > 2ull * a)
        for (unsigned long long x = s + a + 1ull; x <= end - 1ull - a + 1ull && x < w; ++x)
          BlackenBit(o, static_cast<uint32_t>(x));
      s = NextBlackBit(row, end, w);
    }
  }
}

void CDotDatamatrixEnhancement::GetDotsCentersVert(CImageBuffer& out, const void* bits, int width,
                                                   int height, int stride, unsigned a) {
  MakeWhite(out, width, height);
  const unsigned char* b = static_cast<const unsigned char*>(bits);
  for (int x = 0; x < width; ++x) {
    int y = 0;
    while (y < height) {
      while (y < height && !BitIsBlack(tn::raster::RowAt(b, y, stride), static_cast<uint32_t>(x))) ++y;
      if (y >= height) break;
      const int s = y;
      while (y < height && BitIsBlack(tn::raster::RowAt(b, y, stride), static_cast<uint32_t>(x))) ++y;
      // Here e is the last black row itself, unlike the exclusive end in GetDotsCentersHrz; the
      // marked span follows the same rule, downwards instead of to the right.
      const long long e = y - 1;
      if (e - s + 1 > 2LL * a)
        for (long long r = s + static_cast<long long>(a) + 1; r <= e - a + 1 && r < height; ++r)
          BlackenBit(out.data + static_cast<size_t>(r) * out.stride, static_cast<uint32_t>(x));
    }
  }
}

void CDotDatamatrixEnhancement::GetSurroundingSquares(void* bits, int width, int height, int stride,
                                                      const unsigned char* centres,
                                                      int centresStride, unsigned a) {
  // Centres too near an edge for their square are dropped; the squares are the remaining
  // centres dilated by a.
  const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
  CImageBuffer squares;
  MakeWhite(squares, width, height);
  for (int y = 0; y < height; ++y) {
    // The casts keep the subtraction signed; in unsigned arithmetic height - a would wrap for a
    // large a. When 2a reaches the height or width no centre is left, and the image ends up white.
    if (y < static_cast<long long>(a) || y >= height - static_cast<long long>(a)) continue;
    const unsigned char* c = tn::raster::RowAt(centres, y, centresStride);
    unsigned char* o = squares.data + static_cast<size_t>(y) * squares.stride;
    for (long long x = a; x < width - static_cast<long long>(a); ++x)
      if (BitIsBlack(c, static_cast<uint32_t>(x))) BlackenBit(o, static_cast<uint32_t>(x));
  }
  // Each centre grows to 2a + 1 pixels a side; the margin kept above means that no square is cut
  // off at an edge.
  CDilate::Dilate(squares.data, static_cast<unsigned>(width), static_cast<unsigned>(height),
                  static_cast<int>(squares.stride), a);
  unsigned char* b = static_cast<unsigned char*>(bits);
  // Mask of the bits past the width in the last byte: width 13 uses 5 bits of it, giving 0x07.
  const unsigned char pad = (width & 7) ? static_cast<unsigned char>(0xFFu >> (width & 7)) : 0;
  for (int y = 0; y < height; ++y) {
    unsigned char* row = tn::raster::RowAt(b, y, stride);
    const unsigned char* s = squares.data + static_cast<size_t>(y) * squares.stride;
    if (rowBytes == 0) continue;
    std::memcpy(row, s, rowBytes - 1);
    // The caller's padding bits are kept and only real pixels replaced; bytes of the stride beyond
    // rowBytes are not touched either.
    row[rowBytes - 1] = static_cast<unsigned char>((s[rowBytes - 1] & ~pad) | (row[rowBytes - 1] & pad));
  }
}

void CDotDatamatrixEnhancement::TransformDotsInSquares(void* bits, int width, int height, int stride,
                                                       unsigned radius) {
  // Equals radius / 2 rounded down: 5 gives 2.75 and so 2, 4 gives 2.25 and also 2.
  const unsigned a = static_cast<unsigned>(std::floor((static_cast<double>(radius) + 0.5) * 0.5));
  CImageBuffer horizontal, vertical;
  GetDotsCentersHrz(horizontal, bits, width, height, stride, a);
  GetDotsCentersVert(vertical, bits, width, height, stride, a);
  const size_t bytes = static_cast<size_t>(horizontal.stride) * horizontal.height;
  // A pixel stays a centre only if its row run and its column run both marked it, which drops
  // strokes that are long in one direction but thin in the other. Both passes must read the image
  // before GetSurroundingSquares overwrites it.
  for (size_t i = 0; i < bytes; ++i) horizontal.data[i] |= vertical.data[i];  // black in both
  GetSurroundingSquares(bits, width, height, stride, horizontal.data, static_cast<int>(horizontal.stride), a);
}

void CDotDatamatrixEnhancement::Enhance(void* bits, int width, int height, int stride) {
  // The helpers cast the sizes to unsigned types without checking, so a negative one would turn
  // into a huge count.
  if (width <= 0 || height <= 0 || bits == nullptr) return;
  CWorkBuffer work;
  unsigned large = 0, small = 0;
  // The score is either 0 or 1. Up to this point the caller's image is unchanged, so both early
  // returns leave it as it was.
  if (GetDiameter(large, small, bits, width, height, stride, work) < c_fMinRatioDotsCircle) return;
  if (large < c_uiDotDiameterMin) return;
  // For large = 12, thin is 8, the column limits below are 3 and 6, and the gap limit is 7.
  const unsigned thin = Floor(c_fMinRatioDotsDiameter, large);
  // What is not a dot goes: narrow blobs, low blobs, then blobs without enough thick columns.
  CShapeRemoval narrow(false, false, true);
  narrow.settings.maxWidth = thin;
  narrow.RemoveShapes(bits, width, height, stride);
  CShapeRemoval low(false, false, true);
  low.settings.maxHeight = thin;
  low.RemoveShapes(bits, width, height, stride);
  CShapeRemoval slim(false, false, true);
  slim.settings.thickColumnBlack = Floor(c_fMaxDotsDiameterThinColumnBlackPixelsMax, large);
  slim.settings.thickColumnCount = Floor(c_fMaxDotsDiameterThinColumnCountMax, large);
  slim.RemoveShapes(bits, width, height, stride);
  // The smaller peak sets the size, so that runs across a dot's shorter side still exceed 2a:
  // small = 10 gives radius 5 and a = 2, and runs of 5 or more count.
  TransformDotsInSquares(bits, width, height, stride, Floor(c_fRatioDiameterToSquares, small));
  // Gaps of up to half the dot diameter close. (The squares of the smallest dots come out a
  // pixel short of the dot, which leaves gaps of exactly half the diameter between
  // neighbouring modules of dots printed at the usual pitch.)
  const unsigned gap = Floor(c_fRatioDotsDiameterRemoveWhiteGaps, large) + 1;
  CRunOperations::RemoveHorizontalWhiteGaps1Bpp(bits, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                                stride, gap);
  CRunOperations::RemoveVerticalWhiteGaps1Bpp(bits, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                              stride, gap);
}

}  // namespace tn::filters
