// Export shells of the inverted-text corrections and the negative-page test.
#include <cstdlib>

#include "filters/TovanicFilters.h"
#include "filters/cleanup/InvertedText.h"
#include "filters/common/TovanicStatus.h"

using namespace tn::filters;

// Corrects inverted text in place and tells whether a region is negative. The two corrections
// validate pointers, sizes and strides, then pass the work on under RunGuarded and return a
// status. The negative test returns a plain bool and so does its own catching. Strides may be
// negative, since only their magnitude is compared with the row size.
int32_t TOVANICFILTERS_ProcessInvertedText(unsigned char* bits, int32_t stride, int32_t width, int32_t height,
                                           int32_t left, int32_t top, int32_t regionWidth, int32_t regionHeight,
                                           bool* invertedFound, bool* rewritten) {
  if (invertedFound) *invertedFound = false;
  if (rewritten) *rewritten = false;
  return RunGuarded([&]() -> int32_t {
    if (!invertedFound || !rewritten || !bits) return kStatusInvalidArgument;
    if (left < 0 || top < 0 || width <= 0 || height <= 0) return kStatusInvalidArgument;
    // The row must hold at least width bytes, one per pixel, unlike the packed rows of
    // AutoInvertText. Widening before llabs keeps the magnitude of the lowest int32_t
    // representable.
    if (std::llabs(static_cast<long long>(stride)) < width) return kStatusInvalidArgument;
    return ProcessInvertedText(bits, stride, width, height, left, top, regionWidth, regionHeight, invertedFound,
                               rewritten);
  });
}

int32_t TOVANICFILTERS_AutoInvertText(unsigned char* bits, int32_t width, int32_t height, int32_t bpp,
                                      int32_t stride, int32_t resolutionA, int32_t resolutionB,
                                      int32_t minZoneWidth, int32_t minZoneHeight, int32_t minBlackPercent,
                                      int32_t maxBlackPercent, int32_t removeSpecks, int32_t useCallerImage,
                                      unsigned char* callerImage, int32_t callerImageStride) {
  return RunGuarded([&]() -> int32_t {
    if (bpp != 1) return kStatusInvalidArgument;
    // Tested before the empty-page return, so a missing caller image is an error even for a page
    // without pixels.
    if (useCallerImage && callerImage == nullptr) return kStatusInvalidArgument;
    if (width <= 0 || height <= 0) return kStatusOk;
    // Rows are packed eight pixels to a byte and rounded up: width 17 needs (17 + 7) / 8 = 3
    // bytes. The 7LL makes the sum 64-bit, so a width near the int32_t limit cannot overflow.
    if (!bits || std::llabs(static_cast<long long>(stride)) < (width + 7LL) / 8) return kStatusInvalidArgument;
    if (useCallerImage && std::llabs(static_cast<long long>(callerImageStride)) < (width + 7LL) / 8)
      return kStatusInvalidArgument;
    return AutoInvertZones(bits, width, height, bpp, stride, resolutionA, resolutionB, minZoneWidth, minZoneHeight,
                           minBlackPercent, maxBlackPercent, removeSpecks != 0, useCallerImage != 0, callerImage,
                           callerImageStride);
  });
}

bool TOVANICFILTERS_IsNegativeDocument(const unsigned char* bits, int32_t, int32_t, int32_t bpp, int32_t stride,
                                       int32_t left, int32_t top, int32_t regionWidth, int32_t regionHeight) {
  if (!bits) return false;
  try {
    return IsNegativeRegion(bits, bpp, stride, left, top, regionWidth, regionHeight);
  } catch (...) {
    // A bool has no room for an error, so false means either not negative or not determined.
    return false;
  }
}
