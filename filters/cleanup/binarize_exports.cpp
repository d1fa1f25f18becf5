// Export shells of the thresholds, dithers, negative and bitonal measures: check the
// arguments, run the operation, turn anything thrown into a status.
#include <cstdlib>

#include "filters/TovanicFilters.h"
#include "filters/cleanup/BitonalMeasures.h"
#include "filters/cleanup/ErrorDiffusion.h"
#include "filters/cleanup/FixedThreshold.h"
#include "filters/cleanup/OrderedDither.h"
#include "filters/common/TovanicStatus.h"

using namespace tn::filters;

namespace {

bool IsThresholdDepth(int bpp) { return bpp == 8 || bpp == 24 || bpp == 32; }

// Wider than the threshold set: 48 and 64 bits can be dithered but not thresholded.
bool IsDitherDepth(int bpp) {
  return bpp == 8 || bpp == 24 || bpp == 32 || bpp == 48 || bpp == 64;
}

// A destination row must hold the width's pixels, or the rows would run into each other
// and past the caller's buffer.
bool DestinationRowsHold(int destinationStride, int width) {
  // A width of 0 or less has no pixels to hold, so any stride will do. Otherwise the magnitude
  // counts, which admits negative strides: 17 pixels need 3 bytes, so -4 passes and 2 fails. The
  // 64-bit forms keep the absolute value and the + 7 from overflowing.
  return width <= 0 || std::llabs(static_cast<long long>(destinationStride)) >= (width + 7LL) / 8;
}

// Shared by the three error-diffusion exports, which differ only in the kernel they pass. The
// order of the checks matters to callers: an unsupported depth or an empty region succeeds with
// nothing changed, even with divisor 0 or null bits. Only a region that would really be dithered
// can be refused.
int32_t RunDiffusion(const DiffusionKernel& kernel, unsigned char* bits, int32_t divisor,
                     int32_t bpp, int32_t stride, int32_t left, int32_t top, int32_t width,
                     int32_t height) {
  return RunGuarded([&]() -> int32_t {
    if (!IsDitherDepth(bpp)) return kStatusOk;  // other depths are left as they are
    if (width <= 0 || height <= 0) return kStatusOk;
    // A divisor of 0 cannot scale the error, and no pointer means no image.
    if (divisor == 0 || bits == nullptr) return kStatusInvalidArgument;
    CErrorDiffusion(kernel).Dither(bits, divisor, bpp, stride, left, top, width, height);
    return kStatusOk;
  });
}

}  // namespace

int32_t TOVANICFILTERS_Threshold(const unsigned char* source, int32_t bpp, int32_t sourceStride,
                                 unsigned char* destination, int32_t destinationStride,
                                 int32_t width, int32_t height, int32_t level) {
  return RunGuarded([&]() -> int32_t {
    if (!IsThresholdDepth(bpp)) return kStatusInvalidArgument;
    // Only the height ends the call early. With a width of 0 and a positive height the pointers
    // are still required, and the call goes on to ThresholdBelow.
    if (height <= 0) return kStatusOk;
    if (source == nullptr || destination == nullptr ||
        !DestinationRowsHold(destinationStride, width))
      return kStatusInvalidArgument;
    // The mask keeps the low 8 bits and does not clamp: 256 becomes 0 and -1 becomes 255.
    ThresholdBelow(source, bpp, sourceStride, destination, destinationStride, width, height,
                   level & 0xFF);
    return kStatusOk;
  });
}

int32_t TOVANICFILTERS_Threshold2(const unsigned char* source, int32_t bpp, int32_t sourceStride,
                                  unsigned char* destination, int32_t destinationStride,
                                  int32_t width, int32_t height, int32_t low, int32_t high) {
  return RunGuarded([&]() -> int32_t {
    if (!IsThresholdDepth(bpp)) return kStatusInvalidArgument;
    if (height <= 0) return kStatusOk;
    if (source == nullptr || destination == nullptr ||
        !DestinationRowsHold(destinationStride, width))
      return kStatusInvalidArgument;
    // Each limit is masked to 8 bits on its own and the two are not put in order, so low 200 with
    // high 100 is passed on just like that. A high of 256 arrives as 0, not as 255.
    ThresholdBand(source, bpp, sourceStride, destination, destinationStride, width, height,
                  low & 0xFF, high & 0xFF);
    return kStatusOk;
  });
}

int32_t TOVANICFILTERS_ThresholdLum8(const unsigned char* source, int32_t sourceStride,
                                     unsigned char* destination, int32_t destinationStride,
                                     int32_t left, int32_t top, int32_t width, int32_t height,
                                     int32_t level, int32_t toleranceBelow,
                                     int32_t toleranceAbove, int32_t mode) {
  return RunGuarded([&]() -> int32_t {
    // The mode is checked ahead of the empty case, so a mode other than 0 or 1 is refused even
    // when the height is 0.
    if (mode != 0 && mode != 1) return kStatusInvalidArgument;
    if (height <= 0) return kStatusOk;
    if (source == nullptr || destination == nullptr ||
        !DestinationRowsHold(destinationStride, width))
      return kStatusInvalidArgument;
    // The three inputs are masked to 0..255, but the limits are plain ints and may leave that
    // range. Level 10 with 20 below gives -10, and level 250 with 20 above gives 270. Storing them
    // in bytes would wrap them to 246 and 14 and turn the band into a different one.
    const int lo = (level & 0xFF) - (toleranceBelow & 0xFF);
    const int hi = (level & 0xFF) + (toleranceAbove & 0xFF);
    ThresholdLum8Band(source, sourceStride, destination, destinationStride, left, top, width,
                      height, lo, hi, mode == 1);
    return kStatusOk;
  });
}

int32_t TOVANICFILTERS_ThresholdFast(const unsigned char* source, int32_t bpp,
                                     int32_t sourceStride, unsigned char* destination,
                                     int32_t destinationStride, int32_t width, int32_t height) {
  return RunGuarded([&]() -> int32_t {
    if (height <= 0) return kStatusOk;
    if (destination == nullptr || !DestinationRowsHold(destinationStride, width))
      return kStatusInvalidArgument;
    // A missing source is refused only when there are pixels of a supported depth to read. For
    // other depths, or a width of 0 or less, the call continues with a null source, so
    // ThresholdZero must not read it in those cases.
    if (source == nullptr && IsThresholdDepth(bpp) && width > 0) return kStatusInvalidArgument;
    ThresholdZero(source, bpp, sourceStride, destination, destinationStride, width, height);
    return kStatusOk;
  });
}

// The two unnamed parameters are accepted and ignored, as in the other dither exports. The status
// rules are those of RunDiffusion.
int32_t TOVANICFILTERS_FloydSteinbergBW(unsigned char* bits, int32_t divisor, int32_t, int32_t,
                                        int32_t bpp, int32_t stride, int32_t left, int32_t top,
                                        int32_t width, int32_t height) {
  return RunDiffusion(DiffusionKernel::FloydSteinberg(), bits, divisor, bpp, stride, left, top,
                      width, height);
}

int32_t TOVANICFILTERS_BurkeBW(unsigned char* bits, int32_t divisor, int32_t, int32_t,
                               int32_t bpp, int32_t stride, int32_t left, int32_t top,
                               int32_t width, int32_t height) {
  return RunDiffusion(DiffusionKernel::Burkes(), bits, divisor, bpp, stride, left, top, width,
                      height);
}

int32_t TOVANICFILTERS_StuckiBW(unsigned char* bits, int32_t divisor, int32_t, int32_t,
                                int32_t bpp, int32_t stride, int32_t left, int32_t top,
                                int32_t width, int32_t height) {
  return RunDiffusion(DiffusionKernel::Stucki(), bits, divisor, bpp, stride, left, top, width,
                      height);
}

int32_t TOVANICFILTERS_Negative(unsigned char* bits, int32_t imageWidth, int32_t imageHeight,
                                int32_t bpp, int32_t stride, int32_t left, int32_t top,
                                int32_t width, int32_t height) {
  return RunGuarded([&]() -> int32_t {
    if (width <= 0 || height <= 0) return kStatusOk;
    if (bits == nullptr) return kStatusInvalidArgument;
    // The depth is not checked here, so any bpp reaches NegativeRegion, and success is reported
    // once that call returns.
    NegativeRegion(bits, imageWidth, imageHeight, bpp, stride, left, top, width, height);
    return kStatusOk;
  });
}

int32_t TOVANICFILTERS_IsBitonal(const unsigned char* bits, int32_t tolerance, int32_t, int32_t,
                                 int32_t bpp, int32_t stride, int32_t left, int32_t top,
                                 int32_t width, int32_t height) {
  // A yes-or-no answer: a region that cannot be looked at is not vouched for.
  const bool empty = width <= 0 || height <= 0;
  // The result is the answer itself, not a status, so 0 here means not bitonal. Null bits get that
  // answer only for a non-empty region of 8, 24 or 32 bits; the remaining cases are left to
  // IsBitonalRegion, which must then cope with a null pointer.
  if (bits == nullptr && !empty && (bpp == 8 || bpp == 24 || bpp == 32)) return 0;
  return IsBitonalRegion(bits, tolerance, bpp, stride, left, top, width, height);
}

int32_t TOVANICFILTERS_MeasureBlackPixelsCompactness(const unsigned char* bits, int32_t stride,
                                                     int32_t width, int32_t height,
                                                     float* result) {
  return RunGuarded([&]() -> int32_t {
    // An image under 4 pixels on either side succeeds without result being written, so a caller
    // should set its own starting value. A 3 x 100 image returns here, even with null pointers.
    if (width < 4 || height < 4) return kStatusOk;
    if (bits == nullptr || result == nullptr) return kStatusInvalidArgument;
    BlackPixelsCompactness(bits, stride, width, height, result);
    return kStatusOk;
  });
}

int32_t TOVANICFILTERS_OrderedDitherBW(unsigned char* bits, int32_t, int32_t, int32_t bpp,
                                       int32_t stride, int32_t left, int32_t top, int32_t width,
                                       int32_t height) {
  return RunGuarded([&]() -> int32_t {
    // An unsupported depth is refused here, while RunDiffusion lets it pass as success: 16 bits
    // gives kStatusInvalidArgument from this export and kStatusOk from the error-diffusion ones.
    // One bit needs its own exception because IsDitherDepth does not include it.
    if (bpp != 1 && !IsDitherDepth(bpp)) return kStatusInvalidArgument;
    if (bpp == 1) return kStatusOk;  // already black and white
    if (width <= 0 || height <= 0) return kStatusOk;
    if (bits == nullptr) return kStatusInvalidArgument;
    return OrderedDitherRegion(bits, bpp, stride, left, top, width, height);
  });
}

int32_t TOVANICFILTERS_NearestColorBW(unsigned char* bits, int32_t referenceColor, int32_t,
                                      int32_t, int32_t bpp, int32_t stride, int32_t left,
                                      int32_t top, int32_t width, int32_t height) {
  return RunGuarded([&]() -> int32_t {
    // An unsupported depth counts as nothing to do, so it succeeds even with null bits.
    if (width <= 0 || height <= 0 || !IsDitherDepth(bpp)) return kStatusOk;
    if (bits == nullptr) return kStatusInvalidArgument;
    // The cast keeps all 32 bits of the colour, so a value with the top bit set, negative as an
    // int32_t, arrives with the same bit pattern: -1 becomes 0xFFFFFFFF.
    NearestColorRegion(bits, static_cast<uint32_t>(referenceColor), bpp, stride, left, top,
                       width, height);
    return kStatusOk;
  });
}

int32_t TOVANICFILTERS_NearestColorBWT(unsigned char* bits, int32_t level, int32_t, int32_t,
                                       int32_t bpp, int32_t stride, int32_t left, int32_t top,
                                       int32_t width, int32_t height) {
  return RunGuarded([&]() -> int32_t {
    if (width <= 0 || height <= 0 || !IsDitherDepth(bpp)) return kStatusOk;
    if (bits == nullptr) return kStatusInvalidArgument;
    // The level is passed on whole, without the 8-bit mask of the threshold exports: 300 stays 300
    // here but would become 44 in TOVANICFILTERS_Threshold.
    NearestLevelRegion(bits, level, bpp, stride, left, top, width, height);
    return kStatusOk;
  });
}
