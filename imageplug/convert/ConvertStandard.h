// Conversions between the standard pixel forms (1, 4, 8 bits with a palette, 16-bit 555 and
// 565, 24-bit BGR, 32-bit BGRA) and from the 16-bit and float types down to them; the row
// converters the codecs call; in-place alpha changes; Windows DIB export; colour counting.
#pragma once

#include <cstdint>

#include "common/tn_export.h"
#include "imageplug/core/TovanicTypes.h"

// ---- Bitmap conversions (new bitmaps; the source is never changed) -------------------------
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_ConvertTo8Bits(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_ConvertToGreyscale(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_ConvertTo16Bits555(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_ConvertTo16Bits565(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_ConvertTo24Bits(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_ConvertTo32Bits(TovanicBitmap* bitmap,
                                                            TOVANIC_ALPHA_TYPE alphaType);

// ---- In place ------------------------------------------------------------------------------
TN_EXTERN_C TN_EXPORT bool TOVANIC_FastConvert32To24BitsInline(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT void TOVANIC_Change32BitPixelFormat(TovanicBitmap* bitmap,
                                                          TOVANIC_ALPHA_TYPE from,
                                                          TOVANIC_ALPHA_TYPE to);
bool SwapRedBlue32(TovanicBitmap* bitmap);
bool HasTransparency32(TovanicBitmap* bitmap);

// One block from malloc holding a 40-byte header, the palette or bit fields and the rows
// bottom-up; the caller frees it with free.
TN_EXTERN_C TN_EXPORT uint8_t* TOVANIC_CreateGdiDibFromBitmap(TovanicBitmap* bitmap);

// ---- Row converters (width in pixels) -------------------------------------------------------
void ConvertLine8To24(uint8_t* dst, const uint8_t* src, int width, const RGBQUAD* palette);
// Row y counted from the bottom of a 32-bit bitmap into a 24-bit row.
void ConvertLine32To24(TovanicBitmap* bitmap, int y, uint8_t* dst);
void ConvertLine32To24Blended(uint8_t* dst, const uint8_t* src, int width, int alphaType,
                              const RGBQUAD* background);
void ConvertLine16To24_565(uint8_t* dst, const uint8_t* src, int width);
void ConvertLine16To32_565(uint8_t* dst, const uint8_t* src, int width);
void ConvertLine32PremultTo32StdAlpha(uint8_t* dst, const uint8_t* src, int width);
void ConvertLine32To32NoAlpha(uint8_t* dst, const uint8_t* src, int width);
void ConvertLine32PremultToToBmpV532StdAlpha(uint8_t* dst, const uint8_t* src, int width);
void ConvertLine32StdAlphaTo32Premult(uint8_t* dst, const uint8_t* src, int width);
void ConvertLine32StdAlphaToBmpV532(uint8_t* dst, const uint8_t* src, int width);

// ---- Distinct colours of a 24-bit image ------------------------------------------------------
class CColorCount {
 public:
  TN_EXPORT CColorCount();
  TN_EXPORT virtual ~CColorCount();
  CColorCount(const CColorCount&) = delete;
  CColorCount& operator=(const CColorCount&) = delete;

  // 1 as soon as a 257th colour is seen (count 257), 0 when all pixels hold at most 256
  // colours (count and palette in order of first appearance), -1 without a flag buffer.
  TN_EXPORT int Has257Colors(const uint8_t* pixels, int width, int height, int stride,
                             int& count, RGBQUAD* palette);
  TN_EXPORT int ResetFlags();

 private:
  uint8_t* flags_;
  uint8_t masks_[8];
};

namespace tovanic {
// Grey of a blue-green-red pixel: the value itself when the three are equal, else the
// rounded 54/182/19 weights.
uint8_t GreyOf(uint8_t blue, uint8_t green, uint8_t red);
}  // namespace tovanic
