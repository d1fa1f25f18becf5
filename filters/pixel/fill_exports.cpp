// Export shell of the flood fill: one QuickFill per call.
#include <memory>
#include <new>

#include "filters/TovanicFilters.h"
#include "filters/common/TovanicStatus.h"
#include "filters/pixel/FloodFill.h"

using namespace tn::filters;

int32_t TOVANICFILTERS_FloodFill(unsigned char* bits, int32_t x, int32_t y, uint32_t colour,
                                 int32_t bpp, int32_t stride, int32_t left, int32_t top,
                                 int32_t width, int32_t height) {
  return RunGuarded([&]() -> int32_t {
    if (width <= 0 || height <= 0) return kStatusOk;
    if (bits == nullptr) return kStatusInvalidArgument;
    std::unique_ptr<pixel::QuickFill> fill(new (std::nothrow) pixel::QuickFill(
        bits, colour, x, y, bpp, stride, left, top, width, height));
    if (!fill) return kStatusOutOfMemory;
    // Nothing to do (status 2) is not an error; running out of nodes part-way is.
    return fill->Run(x, y) == kStatusOutOfMemory ? kStatusOutOfMemory : kStatusOk;
  });
}
