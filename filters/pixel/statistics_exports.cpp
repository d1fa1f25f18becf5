// Export shells of the colour statistics and grey conversions: check the arguments, run
// the measure or conversion, turn anything thrown into a status.
#include "filters/TovanicFilters.h"
#include "filters/common/TovanicStatus.h"
#include "filters/pixel/ColourStatistics.h"
#include "filters/pixel/PixelExports.h"

using namespace tn::filters;
using namespace tn::filters::pixel;

// Reports through the return value alone, so there is no status: zero stands both for "nothing
// matched" and for "nothing to look at".
double TOVANICFILTERS_CountColor(const unsigned char* bits, uint32_t colour, TN_REGION_PARAMS) {
  const PixelRegion region = MakeRegion(bits, bpp, stride, left, top, width, height);
  // Unlike the exports that return a status, a null buffer is not an error here; it counts as
  // zero, as an empty region does.
  if (bits == nullptr || region.Empty()) return 0.0;
  return CountColor(region, colour);
}

// The output is cleared as soon as its pointer is known to be usable, so a refused buffer or a
// throw inside the guard leaves the caller with 0 and not with an old value.
int32_t TOVANICFILTERS_CountUniqueColors(const unsigned char* bits, int32_t* count,
                                         TN_REGION_PARAMS) {
  return RunGuarded([&]() -> int32_t {
    if (count == nullptr) return kStatusInvalidArgument;
    *count = 0;
    const PixelRegion region = MakeRegion(bits, bpp, stride, left, top, width, height);
    // A null buffer is refused only if the region holds pixels. An empty region goes on to
    // CountUniqueColors even with a null buffer.
    if (bits == nullptr && !region.Empty()) return kStatusInvalidArgument;
    // The result goes into a local first. It is copied out whatever the status is, but not when
    // the call throws.
    int n = 0;
    const int status = CountUniqueColors(region, &n);
    *count = n;
    return status;
  });
}

// There is no status to return, so a null buffer gives 0, which a caller cannot tell from an
// average that is 0.
uint32_t TOVANICFILTERS_AverageColor(const unsigned char* bits, TN_REGION_PARAMS) {
  if (bits == nullptr) return 0;
  return AverageColor(MakeRegion(bits, bpp, stride, left, top, width, height));
}

// The emptiness test comes before the null test, so an empty region is a success even without a
// buffer. Swapping the two would turn that case into kStatusInvalidArgument.
int32_t TOVANICFILTERS_GrayScale(unsigned char* bits, TN_REGION_PARAMS) {
  const PixelRegion region = MakeRegion(bits, bpp, stride, left, top, width, height);
  if (region.Empty()) return kStatusOk;
  if (bits == nullptr) return kStatusInvalidArgument;
  GrayScale(region);
  return kStatusOk;
}

// The two unnamed parameters only hold their places in the signature; their values have no effect
// on the result.
int32_t TOVANICFILTERS_GetHistogram8(const unsigned char* bits, int32_t, int32_t,
                                     int32_t stride, int32_t left, int32_t top, int32_t width,
                                     int32_t height, uint32_t* histogram) {
  if (histogram == nullptr) return kStatusInvalidArgument;
  // The caller passes no depth, so the region is built with 8 bits per pixel.
  const PixelRegion region = MakeRegion(bits, 8, stride, left, top, width, height);
  if (bits == nullptr && !region.Empty()) return kStatusInvalidArgument;
  Histogram8(region, histogram);
  return kStatusOk;
}

// Only a null buffer that claims 24- or 32-bit pixels is answered here, with 0. Other depths and
// empty sizes are left to IsGrayScale, even with a null pointer.
int32_t TOVANICFILTERS_IsGrayScale(const unsigned char* bits, int32_t width, int32_t height,
                                   int32_t bpp, int32_t stride) {
  if (bits == nullptr && (bpp == 24 || bpp == 32) && width > 0 && height > 0) return 0;
  return IsGrayScale(bits, width, height, bpp, stride);
}

// No width is passed: the data is described by height and stride alone. A null buffer is refused
// if both describe some bytes, and a negative stride counts as non-zero in that test.
int32_t TOVANICFILTERS_GetHistogram(const unsigned char* bits, int32_t height, int32_t stride,
                                    uint32_t* histogram) {
  if (histogram == nullptr) return kStatusInvalidArgument;
  if (bits == nullptr && height > 0 && stride != 0) return kStatusInvalidArgument;
  HistogramOfRows(bits, height, stride, histogram);
  return kStatusOk;
}

namespace {

// Common body of the four grey image exports, which differ only in the rule they pass.
int32_t RunGreyImage(GreyRule rule, const unsigned char* source, int32_t sourceBpp,
                     int32_t sourceStride, unsigned char* destination,
                     int32_t destinationStride, int32_t width, int32_t height) {
  // Sizes and depth are tested before the pointers. An 8-bit source, for example, gives kStatusOk
  // with the destination left untouched, even when a pointer is null.
  if (width <= 0 || height <= 0 || (sourceBpp != 24 && sourceBpp != 32)) return kStatusOk;
  if (source == nullptr || destination == nullptr) return kStatusInvalidArgument;
  GreyImage(rule, source, sourceBpp, sourceStride, destination, destinationStride, width,
            height);
  return kStatusOk;
}

}  // namespace

int32_t TOVANICFILTERS_GrayScaleImg(const unsigned char* source, int32_t sourceBpp,
                                    int32_t sourceStride, unsigned char* destination,
                                    int32_t destinationStride, int32_t width, int32_t height) {
  return RunGreyImage(GreyRule::kMean, source, sourceBpp, sourceStride, destination,
                      destinationStride, width, height);
}

int32_t TOVANICFILTERS_GrayScaleImgLum(const unsigned char* source, int32_t sourceBpp,
                                       int32_t sourceStride, unsigned char* destination,
                                       int32_t destinationStride, int32_t width, int32_t height) {
  return RunGreyImage(GreyRule::kLuminance, source, sourceBpp, sourceStride, destination,
                      destinationStride, width, height);
}

int32_t TOVANICFILTERS_GrayScaleImgLum2(const unsigned char* source, int32_t sourceBpp,
                                        int32_t sourceStride, unsigned char* destination,
                                        int32_t destinationStride, int32_t width,
                                        int32_t height) {
  return RunGreyImage(GreyRule::kBlend, source, sourceBpp, sourceStride, destination,
                      destinationStride, width, height);
}

int32_t TOVANICFILTERS_GrayScaleImgFast(const unsigned char* source, int32_t sourceBpp,
                                        int32_t sourceStride, unsigned char* destination,
                                        int32_t destinationStride, int32_t width,
                                        int32_t height) {
  // This variant passes the same checks as the other three; what sets it apart is the kBlue rule,
  // not another path through the code.
  return RunGreyImage(GreyRule::kBlue, source, sourceBpp, sourceStride, destination,
                      destinationStride, width, height);
}
