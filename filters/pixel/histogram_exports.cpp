// Export shells of the histogram operations: check the arguments, run the operation, turn
// anything thrown into a status.
#include "filters/TovanicFilters.h"
#include "filters/common/TovanicStatus.h"
#include "filters/pixel/HistogramOperations.h"
#include "filters/pixel/PixelExports.h"

using namespace tn::filters;
using namespace tn::filters::pixel;

// The second and third parameters are left unnamed because equalizing does not use them; they hold
// the places that the image dimensions take in StretchHistogram, so the two exports can be called
// alike.
int32_t TOVANICFILTERS_HistogramEqualize(unsigned char* bits, int32_t, int32_t, int32_t bpp,
                                         int32_t stride, int32_t left, int32_t top,
                                         int32_t width, int32_t height) {
  return RunGuarded([&]() -> int32_t {
    const PixelRegion region = MakeRegion(bits, bpp, stride, left, top, width, height);
    // Must precede the null test: an empty region with a null buffer is a success, not an invalid
    // argument.
    if (region.Empty()) return kStatusOk;
    if (bits == nullptr) return kStatusInvalidArgument;
    return HistogramEqualize(region);
  });
}

int32_t TOVANICFILTERS_StretchHistogram(unsigned char* bits, int32_t imageWidth,
                                        int32_t imageHeight, int32_t bpp, int32_t stride,
                                        int32_t left, int32_t top, int32_t width,
                                        int32_t height) {
  return RunGuarded([&]() -> int32_t {
    const PixelRegion region = MakeRegion(bits, bpp, stride, left, top, width, height);
    if (region.Empty()) return kStatusOk;
    if (bits == nullptr) return kStatusInvalidArgument;
    // Receives the image dimensions besides the region and yields no status, so the export reports
    // success itself once the call has returned without throwing.
    StretchHistogram(region, imageWidth, imageHeight);
    return kStatusOk;
  });
}
