// Export shells of the document analyzer: check the arguments and forward to the workers. The
// analysis throws nothing; its statuses pass through unchanged.
#include "vision/analysis/AnalysisCommon.h"
#include "vision/analysis/BorderMeasures.h"
#include "vision/analysis/DocumentAnalyzer.h"
#include "vision/analysis/PixelIntentDriver.h"

#include <cstddef>

using namespace tn::analysis;

namespace {
// Three of the entry points pass their work on once their arguments are accepted, unpacking size,
// format and corner pairs into separate values where they have them. Whitening the background is
// done here instead, directly in the caller's pixels. The functions share no changing state, so
// they need no order of calls.
constexpr int32_t kVersion = 269;
}  // namespace

int32_t DOCUMENTANALYZER_GetVersion() { return kVersion; }

int32_t DOCUMENTANALYZER_GetPixelIntents(unsigned char* bits, int32_t width, int32_t height,
                                         int32_t bitsPerPixel, int32_t stride, int32_t left,
                                         int32_t top, int32_t regionWidth, int32_t regionHeight,
                                         ColorDetectionMetrics* metrics) {
  if (!CheckPixelIntentsArguments(bits, width, height, bitsPerPixel, left, top, regionWidth,
                                  regionHeight, metrics))
    return kStatusInvalidArgument;
  return GetPixelIntents(bits, width, height, bitsPerPixel, stride, left, top, regionWidth,
                         regionHeight, metrics);
}

// Snaps near-white pixels to white and near-black pixels to black in place. Refused arguments
// leave the pixels untouched, and the result is 0 in both cases.
int32_t DOCUMENTANALYZER_NormalizeWhiteBackground(unsigned char* bits, int32_t width,
                                                  int32_t height, int32_t bitsPerPixel,
                                                  int32_t stride) {
  if (bits == nullptr || (bitsPerPixel != 24 && bitsPerPixel != 32) || width <= 0 || height <= 0)
    return 0;
  // A step of 3 or 4 bytes; in 32-bit pixels the fourth byte is neither tested nor changed.
  const std::ptrdiff_t step = bitsPerPixel / 8;
  for (int32_t y = 0; y < height; ++y) {
    // The row number is widened before the multiplication, so on a 64-bit platform the offset of a
    // large picture does not overflow 32 bits. Rows start at multiples of stride, which leaves
    // padding bytes alone.
    unsigned char* p = bits + static_cast<std::ptrdiff_t>(y) * stride;
    for (int32_t x = 0; x < width; ++x, p += step) {
      // All three channels must pass together, which keeps strong colours intact: 252, 251, 250
      // becomes white, but 252, 251, 249 stays. The two ranges cannot overlap, so the order of the
      // tests does not matter.
      if (p[0] >= 250 && p[1] >= 250 && p[2] >= 250)
        p[0] = p[1] = p[2] = 255;
      else if (p[0] <= 10 && p[1] <= 10 && p[2] <= 10)
        p[0] = p[1] = p[2] = 0;
    }
  }
  return 0;
}

int32_t DOCUMENTANALYZER_CheckQuietZone(int32_t flags, int32_t colour1, int32_t colour2,
                                        float tolerance, unsigned char* bits, Int32Pair size,
                                        Int32Pair format, const int32_t* left, const int32_t* top,
                                        const int32_t* right, const int32_t* bottom,
                                        int32_t* result) {
  // This test must come first, because the call below dereferences all five pointers.
  if (left == nullptr || top == nullptr || right == nullptr || bottom == nullptr ||
      result == nullptr)
    return kStatusInvalidArgument;
  return CheckQuietZone(flags, colour1, colour2, tolerance, bits, size.first, size.second,
                        format.first, format.second, *left, *top, *right, *bottom, *result);
}

int32_t DOCUMENTANALYZER_ComputeEdgesScore(int32_t colour, unsigned char* bits, float* leftScore,
                                           float* topScore, float* rightScore, float* bottomScore,
                                           Int32Pair size, Int32Pair format, Int32Pair leftTop,
                                           Int32Pair rightBottom, int32_t* leftCount,
                                           int32_t* topCount, int32_t* rightCount,
                                           int32_t* bottomCount) {
  if (leftScore == nullptr || topScore == nullptr || rightScore == nullptr ||
      bottomScore == nullptr || leftCount == nullptr || topCount == nullptr ||
      rightCount == nullptr || bottomCount == nullptr)
    return kStatusInvalidArgument;
  // The order differs from the export's: the geometry comes before the scores and counts. Many
  // neighbouring arguments share a type, so the compiler would not notice a swap.
  return ComputeEdgesScore(colour, bits, size.first, size.second, format.first, format.second,
                           leftTop.first, leftTop.second, rightBottom.first, rightBottom.second,
                           *leftScore, *topScore, *rightScore, *bottomScore, *leftCount,
                           *topCount, *rightCount, *bottomCount);
}

// The body is empty, so a call has no effect at any time.
void DOCUMENTANALYZER_ClearCache() {}
