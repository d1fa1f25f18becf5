// Export shells of the tone curves: check the arguments, run the operation, turn anything
// thrown into a status.
#include "filters/TovanicFilters.h"
#include "filters/common/TovanicStatus.h"
#include "filters/pixel/PixelExports.h"
#include "filters/pixel/ToneCurves.h"

using namespace tn::filters;
using namespace tn::filters::pixel;

namespace {

// Common body of the brightness, contrast and gamma exports. The curve selects the operation and
// value is its one parameter, handed on without a range check, so limits on it are the business of
// ApplyToneCurve.
int32_t RunCurve(unsigned char* bits, int32_t bpp, int32_t stride, int32_t left, int32_t top,
                 int32_t width, int32_t height, ToneCurve curve, double value) {
  return RunGuarded([&]() -> int32_t {
    const PixelRegion region = MakeRegion(bits, bpp, stride, left, top, width, height);
    // An empty region succeeds before the buffer is looked at, so a null buffer matters only when
    // there are pixels to change.
    if (region.Empty()) return kStatusOk;
    if (bits == nullptr) return kStatusInvalidArgument;
    ApplyToneCurve(region, curve, value);
    return kStatusOk;
  });
}

}  // namespace

// Returns nothing, so a null buffer or table makes the call a silent no-op. The two unnamed
// parameters are ignored; the area comes from left, top, width and height.
void TOVANICFILTERS_AdjustCurve(unsigned char* bits, int32_t, int32_t, int32_t bpp,
                                int32_t stride, int32_t left, int32_t top, int32_t width,
                                int32_t height, const unsigned char* table) {
  if (bits == nullptr || table == nullptr) return;
  ApplyByteTable(MakeRegion(bits, bpp, stride, left, top, width, height), table);
}

// Same contract as TOVANICFILTERS_AdjustCurve, but the table has 16-bit entries and is applied by
// ApplyWordTable. The two table types are not interchangeable.
void TOVANICFILTERS_AdjustCurveHDR(unsigned char* bits, int32_t, int32_t, int32_t bpp,
                                   int32_t stride, int32_t left, int32_t top, int32_t width,
                                   int32_t height, const uint16_t* table) {
  if (bits == nullptr || table == nullptr) return;
  ApplyWordTable(MakeRegion(bits, bpp, stride, left, top, width, height), table);
}

int32_t TOVANICFILTERS_Brightness(unsigned char* bits, int32_t, int32_t, int32_t bpp,
                                  int32_t stride, int32_t left, int32_t top, int32_t width,
                                  int32_t height, double brightness) {
  return RunCurve(bits, bpp, stride, left, top, width, height, ToneCurve::kBrightness,
                  brightness);
}

int32_t TOVANICFILTERS_Contrast(unsigned char* bits, int32_t, int32_t, int32_t bpp,
                                int32_t stride, int32_t left, int32_t top, int32_t width,
                                int32_t height, double contrast) {
  return RunCurve(bits, bpp, stride, left, top, width, height, ToneCurve::kContrast, contrast);
}

// Zero and negative gammas are not filtered out here; they reach ApplyToneCurve as given.
int32_t TOVANICFILTERS_Gamma(unsigned char* bits, int32_t, int32_t, int32_t bpp, int32_t stride,
                             int32_t left, int32_t top, int32_t width, int32_t height,
                             double gamma) {
  return RunCurve(bits, bpp, stride, left, top, width, height, ToneCurve::kGamma, gamma);
}
