// Export shells of the channel operations: check the arguments, run the operation, turn
// anything thrown into a status.
#include "filters/TovanicFilters.h"
#include "filters/common/TovanicStatus.h"
#include "filters/pixel/ChannelOperations.h"
#include "filters/pixel/PixelExports.h"

using namespace tn::filters;
using namespace tn::filters::pixel;

// The lambda captures the factor by reference, so RunOnRegion must call it before returning. The
// three scaling exports differ in nothing but the channel constant they pass on.
int32_t TOVANICFILTERS_RedComponentScale(unsigned char* bits, int32_t factor, TN_REGION_PARAMS) {
  return RunOnRegion(TN_REGION, [&](const PixelRegion& r) {
    // The factor goes through unaltered: no clamp or range check happens in this shell, so its
    // meaning and limits are settled in ScaleChannel.
    ScaleChannel(r, Channel::kRed, factor);
  });
}
int32_t TOVANICFILTERS_GreenComponentScale(unsigned char* bits, int32_t factor,
                                           TN_REGION_PARAMS) {
  return RunOnRegion(TN_REGION, [&](const PixelRegion& r) {
    ScaleChannel(r, Channel::kGreen, factor);
  });
}
int32_t TOVANICFILTERS_BlueComponentScale(unsigned char* bits, int32_t factor, TN_REGION_PARAMS) {
  return RunOnRegion(TN_REGION, [&](const PixelRegion& r) {
    ScaleChannel(r, Channel::kBlue, factor);
  });
}

// Nothing but the region is needed here, so the lambda captures nothing.
int32_t TOVANICFILTERS_RedComponentRemove(unsigned char* bits, TN_REGION_PARAMS) {
  return RunOnRegion(TN_REGION, [](const PixelRegion& r) { RemoveChannel(r, Channel::kRed); });
}
int32_t TOVANICFILTERS_GreenComponentRemove(unsigned char* bits, TN_REGION_PARAMS) {
  return RunOnRegion(TN_REGION, [](const PixelRegion& r) { RemoveChannel(r, Channel::kGreen); });
}
int32_t TOVANICFILTERS_BlueComponentRemove(unsigned char* bits, TN_REGION_PARAMS) {
  return RunOnRegion(TN_REGION, [](const PixelRegion& r) { RemoveChannel(r, Channel::kBlue); });
}

// Counterpart of the removal exports: this one names the channel that stays, whereas
// RedComponentRemove names the one that goes. Mixing up KeepChannel and RemoveChannel would still
// compile, since both take the same arguments.
int32_t TOVANICFILTERS_RedComponent(unsigned char* bits, TN_REGION_PARAMS) {
  return RunOnRegion(TN_REGION, [](const PixelRegion& r) { KeepChannel(r, Channel::kRed); });
}
int32_t TOVANICFILTERS_GreenComponent(unsigned char* bits, TN_REGION_PARAMS) {
  return RunOnRegion(TN_REGION, [](const PixelRegion& r) { KeepChannel(r, Channel::kGreen); });
}
int32_t TOVANICFILTERS_BlueComponent(unsigned char* bits, TN_REGION_PARAMS) {
  return RunOnRegion(TN_REGION, [](const PixelRegion& r) { KeepChannel(r, Channel::kBlue); });
}

// The three amounts are handed over in the order red, green, blue. All are int32_t, so a swapped
// pair would go unnoticed by the compiler.
int32_t TOVANICFILTERS_AdjustRGB(unsigned char* bits, int32_t red, int32_t green, int32_t blue,
                                 TN_REGION_PARAMS) {
  return RunOnRegion(TN_REGION, [&](const PixelRegion& r) { AdjustRGB(r, red, green, blue); });
}

int32_t TOVANICFILTERS_SwapBank(unsigned char* bits, int32_t type, TN_REGION_PARAMS) {
  // The type is not validated here; whatever value the caller gives reaches SwapBank.
  return RunOnRegion(TN_REGION, [&](const PixelRegion& r) { SwapBank(r, type); });
}

int32_t TOVANICFILTERS_Saturate(unsigned char* bits, int32_t amount, TN_REGION_PARAMS) {
  return RunOnRegion(TN_REGION, [&](const PixelRegion& r) { Saturate(r, amount); });
}

// The doubles come after the region parameters, unlike the integer arguments of the neighbouring
// exports, which come before them. Callers bind to this order, so it has to stay.
int32_t TOVANICFILTERS_Colorize(unsigned char* bits, TN_REGION_PARAMS, double hue,
                                double saturation, double lightness) {
  return RunOnRegion(TN_REGION, [&](const PixelRegion& r) {
    Colorize(r, hue, saturation, lightness);
  });
}

// The lambda and the operation share a name with the region overload only; the export itself
// carries the prefix, so the inner call cannot recurse into it.
int32_t TOVANICFILTERS_RedEyesCorrection(unsigned char* bits, TN_REGION_PARAMS) {
  return RunOnRegion(TN_REGION, [](const PixelRegion& r) { RedEyesCorrection(r); });
}
