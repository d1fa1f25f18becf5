// Conversions to the 16-bit, float and CMYK image types; CMYK and CIE Lab pixels turned to
// RGB in place; alpha representation changes of 16-bit RGBA bitmaps.
#pragma once

#include <cstdint>

#include "common/tn_export.h"
#include "imageplug/core/TovanicTypes.h"

// New bitmaps owned by the caller (TOVANIC_Unload), or null; the source is not changed.
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_ConvertToUINT16(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_ConvertToRGB16(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_ConvertToRGBA16(TovanicBitmap* bitmap,
                                                             int alphaType);
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_ConvertToRGBF(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_ConvertToRGBAF(TovanicBitmap* bitmap);
// useIcc non-zero: through the source's embedded profile when Little CMS can use it.
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_ConvertToCMYK(TovanicBitmap* bitmap, int useIcc);

// In place: a CMYK-type bitmap becomes 24/32-bit BGR(A), RGB16 or RGBA16; its profile,
// which described CMYK data, is dropped. False for other types (bitmap unchanged).
TN_EXTERN_C TN_EXPORT bool TOVANIC_InlineCMYKtoRGB(TovanicBitmap* bitmap, int useIcc);

// In place: L, a, b samples (24/32-bit type-1, RGB16 or RGBA16 bitmaps) become sRGB.
bool ConvertLABtoRGB(TovanicBitmap* bitmap);

// In place on an RGBA16 bitmap whose alpha type field already holds the target type.
void ChangeRGBA16AlphaType(int fromAlphaType, TovanicBitmap* bitmap);

// One row of 16-bit RGBA from premultiplied to straight alpha; dst may equal src.
void ConvertLine64PremultTo64StdAlpha(uint16_t* dst, const uint16_t* src, int width);
