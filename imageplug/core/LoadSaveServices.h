// The conversions, rescaling and colour management that the load and save routing calls.
// They are provided by the conversion, resampling and ICC units of the library; a unit not
// linked in answers null or false, and the routing treats that as a failed step.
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

// Whether the unit behind a step is linked in (tests skip what is not there yet).
bool HasRescale();
bool HasDepthConversions();

}  // namespace tovanic::routing
