// Export shells of line removal and the advanced and vigorous bitonal despeckle.
#include "filters/TovanicFilters.h"
#include "filters/cleanup/BitonalDespeckleAdvanced.h"
#include "filters/cleanup/LineRemoval.h"
#include "filters/common/TovanicStatus.h"

using namespace tn::filters;

// Removes lines and specks from a page buffer through four thin entry points. Each one turns its
// int32_t switches into bool where it has them, forwards the other arguments without testing them,
// and returns the status of the routine it calls. RunGuarded surrounds each call. The traced line
// removal also gathers its limits into one structure before the call.
int32_t TOVANICFILTERS_LineRemoval(unsigned char* bits, int32_t automatic, int32_t maxGap,
                                   int32_t maxAverageThickness, int32_t minLength,
                                   int32_t maxThickness, int32_t keepCrossings, int32_t width,
                                   int32_t height, int32_t, int32_t stride, int32_t left,
                                   int32_t top, int32_t regionWidth, int32_t regionHeight) {
  return RunGuarded([&]() -> int32_t {
    LineTraceLimits limits;
    // Automatic mode takes the whole set of limits from the page width, so the caller's gap,
    // thickness, length and crossing arguments have no effect.
    if (automatic) {
      limits = AutomaticLineLimits(width);
    } else {
      limits.maxGap = maxGap;
      limits.maxAverageThickness = maxAverageThickness;
      limits.minLength = minLength;
      limits.maxThickness = maxThickness;
      limits.keepCrossings = keepCrossings != 0;
      // Set explicitly so that the tracer sees these as the caller's own limits whatever the
      // structure starts with.
      limits.automatic = false;
    }
    return LineRemovalTraced(bits, limits, width, height, stride, left, top, regionWidth, regionHeight);
  });
}

// Takes a stride and a region but no page size, so nothing here can tell whether the region lies
// inside the buffer; the caller must ensure it. Any nonzero horizontal or vertical switches that
// direction on.
int32_t TOVANICFILTERS_LineRemoval2(unsigned char* bits, int32_t stride, int32_t left, int32_t top,
                                    int32_t regionWidth, int32_t regionHeight, int32_t horizontal,
                                    int32_t vertical, int32_t minHorizontalLength,
                                    int32_t minVerticalLength, int32_t maxCrossLength) {
  return RunGuarded([&]() -> int32_t {
    return LineRemovalByStrokeLength(bits, stride, left, top, regionWidth, regionHeight, horizontal != 0,
                                     vertical != 0, minHorizontalLength, minVerticalLength, maxCrossLength);
  });
}

int32_t TOVANICFILTERS_BitonalDespeckleAdvanced(int32_t type, int32_t size, unsigned char* bits,
                                                int32_t width, int32_t height, int32_t stride,
                                                int32_t left, int32_t top, int32_t regionWidth,
                                                int32_t regionHeight) {
  return RunGuarded([&]() -> int32_t {
    // The order here is type, size, then buffer. The neighbouring arguments are all int32_t, so a
    // swapped pair would still compile.
    return BitonalDespeckleAdvanced(type, size, bits, width, height, stride, left, top, regionWidth, regionHeight);
  });
}

int32_t TOVANICFILTERS_BitonalVigorousDespeckle(unsigned char* bits, int32_t keepDots, int32_t width,
                                                int32_t height, int32_t stride) {
  // Works from the full width and height; there is no region to limit it.
  return RunGuarded([&]() -> int32_t { return BitonalVigorousDespeckle(bits, keepDots != 0, width, height, stride); });
}
