#include "imageplug/core/LoadSaveServices.h"

#include "imageplug/convert/ConvertStandard.h"

// Weak references to the units that are not part of every build yet: each binds when its
// unit is linked into the library.
extern "C" {
__attribute__((weak)) TovanicBitmap* TOVANIC_Resize(TovanicBitmap*, int, int, int);
__attribute__((weak)) TovanicBitmap* TOVANIC_ConvertToRGBF(TovanicBitmap*);
__attribute__((weak)) TovanicBitmap* TOVANIC_ConvertToRGBAF(TovanicBitmap*);
__attribute__((weak)) bool TOVANIC_InlineCMYKtoRGB(TovanicBitmap*, bool);
__attribute__((weak)) TovanicBitmap* TOVANIC_ApplyICCProfileRGB(TovanicBitmap*, void*, uint32_t);
}

namespace tovanic::routing {

namespace {
constexpr int kBicubic = 1;
}

TovanicBitmap* Rescale(TovanicBitmap* bitmap, int width, int height) {
  return TOVANIC_Resize != nullptr ? TOVANIC_Resize(bitmap, width, height, kBicubic) : nullptr;
}
TovanicBitmap* ConvertTo24Bits(TovanicBitmap* bitmap) {
  return TOVANIC_ConvertTo24Bits(bitmap);
}
TovanicBitmap* ConvertTo32Bits(TovanicBitmap* bitmap) {
  return TOVANIC_ConvertTo32Bits(bitmap, TOVANIC_ALPHA_STRAIGHT);
}
TovanicBitmap* ConvertTo8Bits(TovanicBitmap* bitmap) {
  return TOVANIC_ConvertTo8Bits(bitmap);
}
TovanicBitmap* ConvertTo16Bits555(TovanicBitmap* bitmap) {
  return TOVANIC_ConvertTo16Bits555(bitmap);
}
TovanicBitmap* ConvertToGreyscale(TovanicBitmap* bitmap) {
  return TOVANIC_ConvertToGreyscale(bitmap);
}
TovanicBitmap* ConvertToRGBF(TovanicBitmap* bitmap) {
  return TOVANIC_ConvertToRGBF != nullptr ? TOVANIC_ConvertToRGBF(bitmap) : nullptr;
}
TovanicBitmap* ConvertToRGBAF(TovanicBitmap* bitmap) {
  return TOVANIC_ConvertToRGBAF != nullptr ? TOVANIC_ConvertToRGBAF(bitmap) : nullptr;
}
bool InlineCMYKtoRGB(TovanicBitmap* bitmap, bool useIcc) {
  return TOVANIC_InlineCMYKtoRGB != nullptr && TOVANIC_InlineCMYKtoRGB(bitmap, useIcc);
}
TovanicBitmap* ApplyICCProfileRGB(TovanicBitmap* bitmap, void* profile, uint32_t length) {
  return TOVANIC_ApplyICCProfileRGB != nullptr
             ? TOVANIC_ApplyICCProfileRGB(bitmap, profile, length)
             : nullptr;
}

bool HasRescale() { return TOVANIC_Resize != nullptr; }

}  // namespace tovanic::routing
