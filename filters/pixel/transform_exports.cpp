// Export shells of the affine transform, the Leptonica scalings of 1-bit images and the
// library's version.
#include "filters/TovanicFilters.h"
#include "filters/common/TovanicStatus.h"
#include "filters/pixel/AffineTransform.h"

using namespace tn::filters;

namespace {
// Returned unchanged by TOVANICFILTERS_GetVersion, so a change here is visible to callers that
// compare versions.
constexpr int32_t kLibraryVersion = 440;
}

// No argument is checked in this shell. AffineTransform gets all of them in the same order and its
// return value is passed on; the guard only deals with exceptions.
int32_t TOVANICFILTERS_Transform(const unsigned char* source, int32_t sourceWidth,
                                 int32_t sourceHeight, int32_t sourceStride,
                                 unsigned char* destination, int32_t destinationWidth,
                                 int32_t destinationHeight, int32_t destinationStride,
                                 int32_t bpp, int32_t fill, float a, float b, float c, float d,
                                 float e, float f) {
  return RunGuarded([&]() -> int32_t {
    return pixel::AffineTransform(source, sourceWidth, sourceHeight, sourceStride, destination,
                                  destinationWidth, destinationHeight, destinationStride, bpp,
                                  fill, a, b, c, d, e, f);
  });
}

// The source stride comes before width and height here, but after them in
// TOVANICFILTERS_Transform. As all of them are int32_t, a mixed-up order compiles without
// complaint. The destination has a height and a stride but no width parameter.
int32_t TOVANICFILTERS_DownScale1to8(const unsigned char* source, int32_t sourceStride,
                                     int32_t sourceWidth, int32_t sourceHeight,
                                     unsigned char* destination, int32_t destinationHeight,
                                     int32_t destinationStride, float scale) {
  return RunGuarded([&]() -> int32_t {
    return pixel::DownScale1to8(source, sourceStride, sourceWidth, sourceHeight, destination,
                                destinationHeight, destinationStride, scale);
  });
}

// Takes an explicit destination width and height where TOVANICFILTERS_DownScale1to8 takes a scale
// factor.
int32_t TOVANICFILTERS_PixScaleBinary(const unsigned char* source, int32_t sourceStride,
                                      int32_t sourceWidth, int32_t sourceHeight,
                                      unsigned char* destination, int32_t destinationWidth,
                                      int32_t destinationHeight, int32_t destinationStride) {
  return RunGuarded([&]() -> int32_t {
    return pixel::ScaleBinary(source, sourceStride, sourceWidth, sourceHeight, destination,
                              destinationWidth, destinationHeight, destinationStride);
  });
}

int32_t TOVANICFILTERS_GetVersion() { return kLibraryVersion; }

// The body is empty, so a call has no effect and can be made at any time.
void TOVANICFILTERS_ClearCache() {}
