// Export shells of the 1-bit region copies and clears: the raster helpers behind a check of
// the buffers and, where the image size is known, of the region.
#include "common/raster/raster_helpers.h"
#include "filters/TovanicFilters.h"
#include "filters/common/TovanicStatus.h"

using namespace tn::filters;

int32_t TOVANICFILTERS_SetRegion_1(unsigned char* bits, const unsigned char* source,
                                   int32_t imageWidth, int32_t imageHeight, int32_t stride,
                                   int32_t left, int32_t top, int32_t sourceStride,
                                   int32_t width, int32_t height) {
  return RunGuarded([&]() -> int32_t {
    if (width <= 0 || height <= 0) return kStatusOk;
    if (bits == nullptr || source == nullptr) return kStatusInvalidArgument;
    // The whole region must lie inside the image: the helper writes every row it is given.
    if (left < 0 || top < 0 || static_cast<long long>(left) + width > imageWidth ||
        static_cast<long long>(top) + height > imageHeight)
      return kStatusInvalidArgument;
    SetRegion_1(bits, source, imageWidth, imageHeight, stride, left, top, sourceStride, width,
                height);
    return kStatusOk;
  });
}

int32_t TOVANICFILTERS_SetRegion_1Ex(unsigned char* bits, const unsigned char* source,
                                     int32_t stride, int32_t left, int32_t top,
                                     int32_t sourceStride, int32_t width, int32_t height,
                                     int32_t copyBlack, int32_t copyWhite) {
  return RunGuarded([&]() -> int32_t {
    if (width <= 0 || height <= 0) return kStatusOk;
    if (bits == nullptr || source == nullptr || left < 0 || top < 0)
      return kStatusInvalidArgument;
    SetRegion_1Ex(bits, source, stride, left, top, sourceStride, width, height, copyBlack != 0,
                  copyWhite != 0);
    return kStatusOk;
  });
}

int32_t TOVANICFILTERS_Clear_1(unsigned char* bits, int32_t stride, int32_t height,
                               int32_t white) {
  return RunGuarded([&]() -> int32_t {
    if (height <= 0 || stride == 0) return kStatusOk;
    if (bits == nullptr) return kStatusInvalidArgument;
    Clear_1(bits, stride, height, white);
    return kStatusOk;
  });
}
