// The conversions, rescaling and colour management that the load and save routing calls;
// a step that answers null or false is a failed step for the routing.
#pragma once

#include "imageplug/core/TovanicTypes.h"

namespace tovanic::routing {

TovanicBitmap* Rescale(TovanicBitmap* bitmap, int width, int height);
TovanicBitmap* ConvertTo24Bits(TovanicBitmap* bitmap);
TovanicBitmap* ConvertTo32Bits(TovanicBitmap* bitmap);
TovanicBitmap* ConvertTo8Bits(TovanicBitmap* bitmap);
TovanicBitmap* ConvertTo16Bits555(TovanicBitmap* bitmap);
TovanicBitmap* ConvertToGreyscale(TovanicBitmap* bitmap);
TovanicBitmap* ConvertToRGBF(TovanicBitmap* bitmap);
TovanicBitmap* ConvertToRGBAF(TovanicBitmap* bitmap);
bool InlineCMYKtoRGB(TovanicBitmap* bitmap, bool useIcc);
TovanicBitmap* ApplyICCProfileRGB(TovanicBitmap* bitmap, void* profile, uint32_t length);

}  // namespace tovanic::routing
