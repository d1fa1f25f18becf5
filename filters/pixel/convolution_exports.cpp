// Export shells of the convolution engine, the fixed 3 x 3 filters, the unsharp mask and the
// edge detector.
#include "filters/TovanicFilters.h"
#include "filters/common/TovanicStatus.h"
#include "filters/pixel/ConvolutionEngine.h"
#include "filters/pixel/EdgeDetector.h"
#include "filters/pixel/FixedFilters.h"
#include "filters/pixel/UnsharpMask.h"

using namespace tn::filters;
using pixel::FixedFilter;

// The parameter called unused is accepted for the sake of the signature and not read. The divisor
// arrives last but goes to the Convolution constructor, together with the flag for the automatic
// one.
int32_t TOVANICFILTERS_Convolution(const float* kernel, int32_t size, int32_t automaticDivisor,
                                   unsigned char* bits, int32_t bpp, int32_t stride,
                                   int32_t unused, int32_t left, int32_t top, int32_t width,
                                   int32_t height, int32_t bytesPerPixel, int32_t channels,
                                   float divisor) {
  return RunGuarded([&]() -> int32_t {
    // An empty region succeeds before the other arguments are looked at, so even a null buffer or
    // an odd depth gives 0 here.
    if (width <= 0 || height <= 0) return kStatusOk;
    // The engine's model: 1..8 filtered bytes of a pixel of bpp / 8 bytes, a kernel of at
    // least no taps. Anything else would overrun its accumulators and scratch rows.
    if (size < 0 || channels < 1 || channels > 8 || channels > bytesPerPixel ||
        bytesPerPixel != bpp / 8 || bits == nullptr || (size > 0 && kernel == nullptr))
      return kStatusInvalidArgument;
    // The kernel object is built per call and lives on the stack, so calls share no state through
    // it. A size of 0 may come with a null kernel, as the check above lets that pair through.
    const pixel::Convolution convolution(kernel, size, divisor, automaticDivisor != 0);
    // The depth is passed twice, on either side of the stride. The checks above tie the last two
    // arguments to it: at 24 bpp bytesPerPixel must be 3 and channels 1 to 3, while at 32 bpp a
    // channels value of 3 leaves one byte of each pixel out of the filtered count.
    return convolution.Process(bits, bpp, stride, bpp, left, top, width, height, bytesPerPixel,
                               channels);
  });
}

// The image dimensions are not used: the filter is told the region and the stride, not where the
// image ends. The caller therefore has to keep the region inside the image.
int32_t TOVANICFILTERS_Blur(unsigned char* bits, int32_t imageWidth, int32_t imageHeight,
                            int32_t bpp, int32_t stride, int32_t left, int32_t top,
                            int32_t width, int32_t height) {
  return RunGuarded([&] {
    // Blur has no strength setting, so the level argument is a fixed 0; Smooth does the same.
    return pixel::ApplyFixedFilter(FixedFilter::kBlur, 0, bits, bpp, stride, left, top, width,
                                   height);
  });
}

int32_t TOVANICFILTERS_Smooth(unsigned char* bits, int32_t imageWidth, int32_t imageHeight,
                              int32_t bpp, int32_t stride, int32_t left, int32_t top,
                              int32_t width, int32_t height) {
  return RunGuarded([&] {
    return pixel::ApplyFixedFilter(FixedFilter::kSmooth, 0, bits, bpp, stride, left, top, width,
                                   height);
  });
}

// Takes a level where Blur and Smooth take none, and has two ignored slots in the place of their
// image dimensions.
int32_t TOVANICFILTERS_Soften(unsigned char* bits, int32_t level, int32_t unused1,
                              int32_t unused2, int32_t bpp, int32_t stride, int32_t left,
                              int32_t top, int32_t width, int32_t height) {
  return RunGuarded([&] {
    // The level is forwarded without a clamp, as it is for Sharpen and EdgeEnhance.
    return pixel::ApplyFixedFilter(FixedFilter::kSoften, level, bits, bpp, stride, left, top,
                                   width, height);
  });
}

int32_t TOVANICFILTERS_Sharpen(unsigned char* bits, int32_t level, int32_t unused1,
                               int32_t unused2, int32_t bpp, int32_t stride, int32_t left,
                               int32_t top, int32_t width, int32_t height) {
  return RunGuarded([&] {
    return pixel::ApplyFixedFilter(FixedFilter::kSharpen, level, bits, bpp, stride, left, top,
                                   width, height);
  });
}

int32_t TOVANICFILTERS_EdgeEnhance(unsigned char* bits, int32_t level, int32_t unused1,
                                   int32_t unused2, int32_t bpp, int32_t stride, int32_t left,
                                   int32_t top, int32_t width, int32_t height) {
  return RunGuarded([&] {
    return pixel::ApplyFixedFilter(FixedFilter::kEdgeEnhance, level, bits, bpp, stride, left,
                                   top, width, height);
  });
}

// Radius and threshold come before the geometry, and amount comes last as the only double. The
// image dimensions are dropped, because the blur is made from a copy of the region alone.
int32_t TOVANICFILTERS_UnsharpMask(unsigned char* bits, int32_t radius, int32_t threshold,
                                   int32_t imageWidth, int32_t imageHeight, int32_t bpp,
                                   int32_t stride, int32_t left, int32_t top, int32_t width,
                                   int32_t height, double amount) {
  return RunGuarded([&] {
    return pixel::UnsharpMask(bits, radius, threshold, bpp, stride, left, top, width, height,
                              amount);
  });
}

// The mode is passed on unchecked, and the status EdgeDetector returns becomes the result of the
// export.
int32_t TOVANICFILTERS_EdgeDetector(unsigned char* bits, int32_t mode, int32_t unused1,
                                    int32_t unused2, int32_t bpp, int32_t stride, int32_t left,
                                    int32_t top, int32_t width, int32_t height) {
  return RunGuarded([&] {
    return pixel::EdgeDetector(bits, mode, bpp, stride, left, top, width, height);
  });
}
