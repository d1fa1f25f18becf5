// Export shell of the colour dropout.
#include "filters/TovanicFilters.h"
#include "filters/common/TovanicStatus.h"
#include "filters/pixel/ColorDropout.h"

using namespace tn::filters;

int32_t TOVANICFILTERS_ColorDropout(unsigned char* bits, int32_t imageWidth, int32_t imageHeight,
                                    int32_t bpp, int32_t stride, int32_t left, int32_t top,
                                    int32_t width, int32_t height, int32_t type) {
  return RunGuarded([&]() -> int32_t {
    // Declared inside the guarded lambda, so it is destroyed when ColorDropout returns and also
    // when it throws, before control is back in RunGuarded. It must outlive the call that is given
    // it.
    pixel::CColorDropoutMaskCleanup cleanup;
    return pixel::ColorDropout(bits, imageWidth, imageHeight, bpp, stride, left, top, width,
                               height, type, cleanup);
  });
}
