// Export shells of the adaptive thresholds: check the arguments, run the operation, turn
// anything thrown into a status.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/raster/leptonica/leptonica_bridge.h"
#include "filters/TovanicFilters.h"
#include "filters/cleanup/AdaptiveThreshold.h"
#include "filters/common/TovanicStatus.h"

using namespace tn::filters;

namespace {

// Pointers present and destination rows long enough for the width (rows that overlap would
// run past the caller's buffer).
bool BuffersHold(const unsigned char* source, const unsigned char* destination, int destinationStride,
                 int width) {
  // The stride counts by its magnitude, so rows stored bottom-up with a negative stride are
  // accepted. Widening to 64 bits first keeps both the absolute value and width + 7 from
  // overflowing. A width of 9 needs (9 + 7) / 8 = 2 bytes.
  return source != nullptr && destination != nullptr &&
         std::llabs(static_cast<long long>(destinationStride)) >= (width + 7LL) / 8;
}

}  // namespace

// Zero and negative sizes also take the small-page path, so the adaptive part below needs no check
// for an empty page. The delegated call has its own guard and therefore stands outside RunGuarded.
int32_t TOVANICFILTERS_ThresholdAT(const unsigned char* source, int32_t bpp, int32_t sourceStride,
                                   unsigned char* destination, int32_t destinationStride, int32_t width,
                                   int32_t height, int32_t smoothing, int32_t foregroundThreshold,
                                   int32_t targetBackground, int32_t minBackgroundCount, double scoreFraction) {
  // Pages too small for the 10 x 15 tiles get the fixed threshold at 128, with its status.
  if (width < 11 || height < 16)
    return TOVANICFILTERS_Threshold(source, bpp, sourceStride, destination, destinationStride, width, height, 128);
  return RunGuarded([&]() -> int32_t {
    // The depth is tested before the pointers, and a refusal leaves the destination untouched.
    if (bpp != 8 && bpp != 24 && bpp != 32) return kStatusInvalidArgument;
    if (!BuffersHold(source, destination, destinationStride, width)) return kStatusInvalidArgument;
    return ThresholdAdaptiveOtsu(source, bpp, sourceStride, destination, destinationStride, width, height, smoothing,
                                 foregroundThreshold, targetBackground, minBackgroundCount, scoreFraction);
  });
}

int32_t TOVANICFILTERS_ThresholdSauvolaContrastNorm(const unsigned char* source, int32_t sourceStride,
                                                    unsigned char* destination, int32_t destinationStride,
                                                    int32_t width, int32_t height, int32_t smoothingX,
                                                    int32_t smoothingY, int32_t minDifference, double factor) {
  return RunGuarded([&]() -> int32_t {
    // An empty page succeeds before the pointers are looked at, so null buffers are accepted with
    // it. The order of these two checks is part of what callers see.
    if (width <= 0 || height <= 0) return kStatusOk;
    if (!BuffersHold(source, destination, destinationStride, width)) return kStatusInvalidArgument;
    return ThresholdSauvola(source, sourceStride, destination, destinationStride, width, height, smoothingX,
                            smoothingY, minDifference, factor);
  });
}

int32_t TOVANICFILTERS_ThresholdOtsu(const unsigned char* source, int32_t bpp, int32_t sourceStride,
                                     unsigned char* destination, int32_t destinationStride, int32_t width,
                                     int32_t height, int32_t darkIsInk) {
  return RunGuarded([&]() -> int32_t {
    // The depth comes first here, so an unsupported one is refused even for an empty page: 16 bits
    // with width 0 gives kStatusInvalidArgument, while 8 bits with width 0 gives kStatusOk.
    if (bpp != 8 && bpp != 24 && bpp != 32) return kStatusInvalidArgument;
    if (width <= 0 || height <= 0) return kStatusOk;
    if (!BuffersHold(source, destination, destinationStride, width)) return kStatusInvalidArgument;
    // No status is taken from this call, so a failure can reach the caller only as something
    // thrown, which RunGuarded converts. Any nonzero darkIsInk counts as true.
    ThresholdOtsuTesseract(source, bpp, sourceStride, destination, destinationStride, width, height, darkIsInk != 0);
    return kStatusOk;
  });
}

int32_t TOVANICFILTERS_ThresholdBradley(const unsigned char* source, int32_t sourceStride,
                                        unsigned char* destination, int32_t destinationStride, int32_t width,
                                        int32_t height, int32_t sensitivity) {
  return RunGuarded([&]() -> int32_t {
    if (width <= 0 || height <= 0) return kStatusOk;
    if (!BuffersHold(source, destination, destinationStride, width)) return kStatusInvalidArgument;
    // The sensitivity goes through as given, and the operation's own status becomes the result.
    return ThresholdBradleyLocal(source, sourceStride, destination, destinationStride, width, height, sensitivity);
  });
}

int32_t TOVANICFILTERS_ThresholdWan(const unsigned char* source, int32_t sourceStride, unsigned char* destination,
                                    int32_t destinationStride, int32_t width, int32_t height, int32_t window,
                                    float k) {
  return RunGuarded([&]() -> int32_t {
    if (width <= 0 || height <= 0) return kStatusOk;
    if (!BuffersHold(source, destination, destinationStride, width)) return kStatusInvalidArgument;
    // A window of 0 or less becomes 100, and the next line caps it at the shorter side: 100 on a
    // 640 x 80 page becomes 80. As both sides are positive by now, the size is at least 1.
    int size = window > 0 ? window : 100;
    size = std::min(size, std::min(width, height));
    // k outside 0..1 (or not a number) takes the usual 0.2, as a single-precision value.
    const double factor = (k >= 0 && k < 1) ? static_cast<double>(k) : static_cast<double>(0.2f);
    // The upper bound for k is exclusive, so 1 also takes the default. Written as 0.2f and then
    // widened, the default equals exactly what a caller passing 0.2f gets.
    return ThresholdWan(source, sourceStride, width, height, destination, destinationStride, size, factor);
  });
}
