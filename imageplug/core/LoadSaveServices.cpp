/*
 * Thin layer between the load and save routing and the conversion code: each wrapper hands its
 * bitmap to one TOVANIC_ call and returns that call's result unchanged, so a null or false reaches
 * the routing as it came. The only choices made here are the resize filter, the straight alpha
 * mode and the form of the ICC flag.
 */
#include "imageplug/core/LoadSaveServices.h"

#include "imageplug/convert/ConversionHighDepth.h"
#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/convert/ICC.h"
#include "imageplug/convert/Resize.h"

namespace tovanic::routing {

namespace {
constexpr int kBicubic = 1;
}

TovanicBitmap* Rescale(TovanicBitmap* bitmap, int width, int height) {
  return TOVANIC_Resize(bitmap, width, height, kBicubic);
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
  return TOVANIC_ConvertToRGBF(bitmap);
}
TovanicBitmap* ConvertToRGBAF(TovanicBitmap* bitmap) {
  return TOVANIC_ConvertToRGBAF(bitmap);
}
// Works on the bitmap passed in, so the answer is a success flag and not a new bitmap.
bool InlineCMYKtoRGB(TovanicBitmap* bitmap, bool useIcc) {
  return TOVANIC_InlineCMYKtoRGB(bitmap, useIcc ? 1 : 0);
}
TovanicBitmap* ApplyICCProfileRGB(TovanicBitmap* bitmap, void* profile, uint32_t length) {
  return TOVANIC_ApplyICCProfileRGB(bitmap, profile, length);
}

}  // namespace tovanic::routing
