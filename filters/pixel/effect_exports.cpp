// Export shells of the region effects: check the arguments, run the effect, turn anything
// thrown into a status.
#include "filters/TovanicFilters.h"
#include "filters/common/TovanicStatus.h"
#include "filters/pixel/PixelExports.h"
#include "filters/pixel/RegionEffects.h"

using namespace tn::filters;
using namespace tn::filters::pixel;

namespace {

// Effects with statuses: a null buffer with pixels to change is refused with 2.
template <typename Effect>
int32_t RunEffect(unsigned char* bits, int32_t bpp, int32_t stride, int32_t left, int32_t top,
                  int32_t width, int32_t height, Effect&& effect) {
  // The region is built inside the guard, so the effect's own status is returned as it stands and
  // an exception is turned into one.
  return RunGuarded([&]() -> int32_t {
    const PixelRegion region = MakeRegion(bits, bpp, stride, left, top, width, height);
    // A null buffer passes if the region is empty, so the effect is then still called and has to
    // accept an empty region.
    if (bits == nullptr && !region.Empty()) return kStatusInvalidArgument;
    return effect(region);
  });
}

// Effects that always succeed: a null buffer changes nothing.
template <typename Effect>
int32_t RunInfallible(unsigned char* bits, int32_t bpp, int32_t stride, int32_t left,
                      int32_t top, int32_t width, int32_t height, Effect&& effect) {
  // The status from RunGuarded is dropped on purpose: the guard is here only to stop exceptions
  // from leaving the export. An effect that throws part-way therefore still reports 0, and the
  // caller cannot tell that the region is half done.
  RunGuarded([&]() -> int32_t {
    if (bits != nullptr) effect(MakeRegion(bits, bpp, stride, left, top, width, height));
    return kStatusOk;
  });
  return kStatusOk;
}

}  // namespace

// Emboss, Engrave and their two stronger-named relatives all run the one Emboss function; the
// EmbossKind constant alone selects the variant.
int32_t TOVANICFILTERS_Emboss(unsigned char* bits, uint32_t colour, TN_REGION_PARAMS) {
  // The lambda has to return the status, since RunEffect passes on whatever it gets from it.
  return RunEffect(TN_REGION, [&](const PixelRegion& r) { return Emboss(r, colour, EmbossKind::kEmboss); });
}
int32_t TOVANICFILTERS_Engrave(unsigned char* bits, uint32_t colour, TN_REGION_PARAMS) {
  return RunEffect(TN_REGION, [&](const PixelRegion& r) { return Emboss(r, colour, EmbossKind::kEngrave); });
}
int32_t TOVANICFILTERS_EmbossMore(unsigned char* bits, uint32_t colour, TN_REGION_PARAMS) {
  return RunEffect(TN_REGION,
                   [&](const PixelRegion& r) { return Emboss(r, colour, EmbossKind::kEmbossMore); });
}
int32_t TOVANICFILTERS_EngraveMore(unsigned char* bits, uint32_t colour, TN_REGION_PARAMS) {
  return RunEffect(TN_REGION,
                   [&](const PixelRegion& r) { return Emboss(r, colour, EmbossKind::kEngraveMore); });
}

// Goes through RunInfallible, so a null buffer gives 0 here, where the embossing exports answer 2
// for a region with pixels.
int32_t TOVANICFILTERS_AddNoise(unsigned char* bits, int32_t amount, TN_REGION_PARAMS) {
  return RunInfallible(TN_REGION, [&](const PixelRegion& r) { AddNoise(r, amount); });
}
int32_t TOVANICFILTERS_Diffuse(unsigned char* bits, int32_t distance, TN_REGION_PARAMS) {
  return RunInfallible(TN_REGION, [&](const PixelRegion& r) { Diffuse(r, distance); });
}

int32_t TOVANICFILTERS_Aqua(unsigned char* bits, TN_REGION_PARAMS) {
  return RunEffect(TN_REGION, [&](const PixelRegion& r) { return Aqua(r); });
}
int32_t TOVANICFILTERS_Fire(unsigned char* bits, TN_REGION_PARAMS) {
  return RunInfallible(TN_REGION, [&](const PixelRegion& r) { Fire(r); });
}
// The parameters are written out, but TN_REGION still picks them up by name, so bits, bpp, stride,
// left, top, width and height must keep these names. The centre is handed on as given, without
// adding or subtracting left and top.
int32_t TOVANICFILTERS_Halo(unsigned char* bits, int32_t centreX, int32_t centreY, int32_t radius,
                            int32_t bpp, int32_t stride, int32_t left, int32_t top, int32_t width,
                            int32_t height) {
  return RunInfallible(TN_REGION, [&](const PixelRegion& r) { Halo(r, centreX, centreY, radius); });
}
int32_t TOVANICFILTERS_MirrorRounded(unsigned char* bits, int32_t whiteBackground, TN_REGION_PARAMS) {
  // The integer flag becomes a bool here: any value other than 0 counts as true, so 2 and -1 act
  // like 1.
  return RunEffect(TN_REGION, [&](const PixelRegion& r) { return MirrorRounded(r, whiteBackground != 0); });
}

// The strength follows the region parameters, as the double arguments of Twirl and both wave
// exports do.
int32_t TOVANICFILTERS_Swirl(unsigned char* bits, TN_REGION_PARAMS, double strength) {
  return RunEffect(TN_REGION, [&](const PixelRegion& r) { return Swirl(r, strength); });
}
// Unlike Swirl, this one also passes the image dimensions to its effect, so they must describe the
// real image and not just the region.
int32_t TOVANICFILTERS_Twirl(unsigned char* bits, int32_t fill, int32_t imageWidth,
                             int32_t imageHeight, int32_t bpp, int32_t stride, int32_t left,
                             int32_t top, int32_t width, int32_t height, double strength) {
  return RunEffect(TN_REGION, [&](const PixelRegion& r) {
    return Twirl(r, fill != 0, imageWidth, imageHeight, strength);
  });
}
// HWaves and VWaves have identical signatures, with amplitude before wavelength. Both values are
// doubles, so swapping them would compile and only show in the picture.
int32_t TOVANICFILTERS_HWaves(unsigned char* bits, TN_REGION_PARAMS, double amplitude,
                              double wavelength) {
  return RunEffect(TN_REGION, [&](const PixelRegion& r) { return HWaves(r, amplitude, wavelength); });
}
int32_t TOVANICFILTERS_VWaves(unsigned char* bits, TN_REGION_PARAMS, double amplitude,
                              double wavelength) {
  return RunEffect(TN_REGION, [&](const PixelRegion& r) { return VWaves(r, amplitude, wavelength); });
}

int32_t TOVANICFILTERS_Relief(unsigned char* bits, TN_REGION_PARAMS) {
  return RunEffect(TN_REGION, [&](const PixelRegion& r) { return Relief(r); });
}
// A block size of 0 or below is not caught here and reaches Pixelize as it is.
int32_t TOVANICFILTERS_Pixelize(unsigned char* bits, int32_t blockSize, TN_REGION_PARAMS) {
  return RunEffect(TN_REGION, [&](const PixelRegion& r) { return Pixelize(r, blockSize); });
}
int32_t TOVANICFILTERS_Scanline(unsigned char* bits, TN_REGION_PARAMS) {
  // Its one failure is the 16-bit table; a null buffer changes nothing.
  if (bits == nullptr) return kStatusOk;
  // Neither helper fits: RunEffect would refuse a null buffer with 2, and RunInfallible would hide
  // the failure that Scanline can report.
  return RunGuarded([&]() -> int32_t { return Scanline(MakeRegion(TN_REGION)); });
}

// The lambda returns nothing, which is why this goes through RunInfallible, while Contour below
// has a status to hand back.
int32_t TOVANICFILTERS_ConnectedContour(unsigned char* bits, TN_REGION_PARAMS) {
  return RunInfallible(TN_REGION, [&](const PixelRegion& r) { ConnectedContour(r); });
}
int32_t TOVANICFILTERS_Contour(unsigned char* bits, uint32_t colour, TN_REGION_PARAMS) {
  return RunEffect(TN_REGION, [&](const PixelRegion& r) { return Contour(r, colour); });
}
