// The conversions, rescaling and colour management that the load and save routing calls.
// Rescaling, the float and CMYK conversions and the ICC step come from units that may not be
// linked in yet: without them the step answers null or false, which the routing treats as a
// failed step.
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

}  // namespace tovanic::routing
