// Export shells of the transparency and colour-keying operations: check the arguments,
// run the operation, turn anything thrown into a status.
#include "filters/TovanicFilters.h"
#include "filters/common/TovanicStatus.h"
#include "filters/pixel/PixelExports.h"
#include "filters/pixel/Transparency.h"

using namespace tn::filters;
using namespace tn::filters::pixel;

// TN_REGION takes no arguments, so the buffer and its geometry can reach RunOnRegion only through
// the parameter names in scope. Renaming bits or a region parameter breaks the exports that use
// the macro.
int32_t TOVANICFILTERS_Transparency(unsigned char* bits, int32_t delta, TN_REGION_PARAMS) {
  return RunOnRegion(TN_REGION, [&](const PixelRegion& r) { AddAlpha(r, delta); });
}

// The factor follows the region parameters, whereas the delta of TOVANICFILTERS_Transparency
// precedes them.
int32_t TOVANICFILTERS_TransparencyScale(unsigned char* bits, TN_REGION_PARAMS, double factor) {
  return RunOnRegion(TN_REGION, [&](const PixelRegion& r) { ScaleAlpha(r, factor); });
}

// The return value is an answer and not a status: a null buffer is reported as 0.
int32_t TOVANICFILTERS_HasTransparency(const unsigned char* bits, TN_REGION_PARAMS) {
  if (bits == nullptr) return 0;
  return HasTransparency(MakeRegion(bits, bpp, stride, left, top, width, height));
}

// Passes on the result of TransparencyToBlue, with 0 for a null buffer, so it must not be read as
// one of the kStatus codes.
int32_t TOVANICFILTERS_TransparencyToBlue(unsigned char* bits, TN_REGION_PARAMS) {
  if (bits == nullptr) return 0;
  return TransparencyToBlue(MakeRegion(bits, bpp, stride, left, top, width, height));
}

int32_t TOVANICFILTERS_TransparencyColor(unsigned char* bits, uint32_t colour,
                                         int32_t similarity, TN_REGION_PARAMS) {
  return RunOnRegion(TN_REGION, [&](const PixelRegion& r) {
    TransparencyColor(r, colour, similarity);
  });
}

// The key type, level and tolerance are not checked here; TransparencyChromaKey receives them as
// the caller gave them.
int32_t TOVANICFILTERS_TransparencyChromaKey(unsigned char* bits, int32_t keyType, int32_t level,
                                             int32_t tolerance, TN_REGION_PARAMS) {
  return RunOnRegion(TN_REGION, [&](const PixelRegion& r) {
    TransparencyChromaKey(r, keyType, level, tolerance);
  });
}

int32_t TOVANICFILTERS_SwapColor(unsigned char* bits, uint32_t oldColour, uint32_t newColour,
                                 int32_t similarity, TN_REGION_PARAMS) {
  return RunOnRegion(TN_REGION, [&](const PixelRegion& r) {
    SwapColor(r, oldColour, newColour, similarity);
  });
}

// Works from width, height and stride without an offset or a depth parameter, so it does not go
// through RunOnRegion and makes its own checks inside the guard.
int32_t TOVANICFILTERS_BlendWhiteBackground32(unsigned char* bits, int32_t width, int32_t height,
                                              int32_t stride, int32_t premultiplied) {
  return RunGuarded([&]() -> int32_t {
    if (width <= 0 || height <= 0) return kStatusOk;
    if (bits == nullptr) return kStatusInvalidArgument;
    // Any non-zero premultiplied value counts as true, and the status of the blend itself is
    // passed on.
    return BlendWhiteBackground32(bits, width, height, stride, premultiplied != 0);
  });
}
