// 16-bit results in the 555 or 565 layout.
#include "imageplug/convert/ConvertCommon.h"
#include "imageplug/convert/ConvertStandard.h"

using namespace tovanic::convert;

namespace {

// Keeps the top bits of each channel without rounding. Blue 8, green 128, red 255 gives 31, 32, 1
// in 565, which is 0xFC01, and 31, 16, 1 in 555, which is 0x7E01.
unsigned Pack(uint8_t b, uint8_t g, uint8_t r, bool to565) {
  if (to565) return (static_cast<unsigned>(r >> 3) << 11) | (static_cast<unsigned>(g >> 2) << 5) | (b >> 3);
  return (static_cast<unsigned>(r >> 3) << 10) | (static_cast<unsigned>(g >> 3) << 5) | (b >> 3);
}

// The masks set here are the ones Is565 and Is555 test, so a later conversion recognises the
// layout of the result.
TovanicBitmap* NewSixteenBit(TovanicBitmap* read, bool to565) {
  return to565 ? TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_NONE, read->top_down,
                                      WidthOf(read), HeightOf(read), 16, 0xF800, 0x07E0, 0x001F, 0)
               : TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_NONE, read->top_down,
                                      WidthOf(read), HeightOf(read), 16, 0x7C00, 0x03E0, 0x001F, 0);
}

// From the other 16-bit layout, or a clone when the source already reads as the target.
TovanicBitmap* FromSixteen(TovanicBitmap* read, bool to565) {
  // Only the exact masks of the opposite layout lead to repacking; a 16-bit bitmap with any other
  // masks is cloned with its pixels as they are.
  const bool other = to565 ? Is555(read) : Is565(read);
  if (!other) return TOVANIC_Clone(read);
  TovanicBitmap* result = NewSixteenBit(read, to565);
  if (result == nullptr) return nullptr;
  TOVANIC_CloneBitmapMetadata(result, read, true);
  const int width = WidthOf(read);
  const int height = HeightOf(read);
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = Row(read, y);
    uint8_t* d = Row(result, y);
    for (int x = 0; x < width; ++x) {
      const unsigned w = Word(s + 2 * x);
      const unsigned r = to565 ? (w >> 10) & 0x1F : (w >> 11) & 0x1F;
      const unsigned b = w & 0x1F;
      unsigned out;
      if (to565) {
        // Green gains a bit by going through 8 bits, so full scale stays full: 31 becomes 255,
        // then 63, where a plain shift would give 62. A middle value of 16 becomes 131, then 32.
        const unsigned g6 = Widen5((w >> 5) & 0x1F) >> 2;
        out = (r << 11) | (g6 << 5) | b;
      } else {
        // Dropping the lowest green bit maps 63 to 31, and both 32 and 33 to 16.
        const unsigned g5 = ((w >> 5) & 0x3F) >> 1;
        out = (r << 10) | (g5 << 5) | b;
      }
      PutWord(d + 2 * x, out);
    }
  }
  return result;
}

TovanicBitmap* ConvertTo16(TovanicBitmap* bitmap, bool to565) {
  if (!HasPixelRows(bitmap)) return nullptr;
  TovanicBitmap* owned = nullptr;
  TovanicBitmap* read = bitmap;
  // Other image types, and 32-bit pixels with an alpha type, go through a temporary 24-bit bitmap
  // first, because the loop below reads plain blue, green, red bytes and ignores a fourth.
  const bool direct = bitmap->image_type == TOVANIC_IT_BITMAP &&
                      !(DepthOf(bitmap) == 32 && bitmap->alpha_type != TOVANIC_ALPHA_NONE);
  if (!direct) {
    owned = TOVANIC_ConvertTo24Bits(bitmap);
    if (owned == nullptr) return nullptr;
    read = owned;
  }
  const int bpp = DepthOf(read);
  TovanicBitmap* result = nullptr;
  if (bpp == 16) {
    result = FromSixteen(read, to565);
  } else if (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24 || bpp == 32) {
    const bool palette = bpp <= 8;
    // An indexed bitmap without a palette has no colours to look up, so the result stays null.
    if (!palette || read->palette != nullptr) result = NewSixteenBit(read, to565);
    if (result != nullptr) {
      CopyExtras(result, read);
      const int width = WidthOf(read);
      const int height = HeightOf(read);
      // This is 0 for 1- and 4-bit sources, which is harmless since indexed pixels are located by
      // IndexAt instead.
      const int step = bpp / 8;
      for (int y = 0; y < height; ++y) {
        const uint8_t* s = Row(read, y);
        uint8_t* d = Row(result, y);
        for (int x = 0; x < width; ++x) {
          const uint8_t* bgr;
          if (palette) {
            // Green and red are read as the two bytes after rgbBlue, so this depends on the member
            // order of RGBQUAD.
            bgr = &read->palette[IndexAt(s, x, bpp)].rgbBlue;
          } else {
            bgr = s + static_cast<size_t>(x) * step;
          }
          PutWord(d + 2 * x, Pack(bgr[0], bgr[1], bgr[2], to565));
        }
      }
    }
  }
  // Holds just the temporary, or null on the direct path, so the caller's bitmap is not released
  // here.
  TOVANIC_Unload(owned);
  return result;
}

}  // namespace

TovanicBitmap* TOVANIC_ConvertTo16Bits555(TovanicBitmap* bitmap) {
  return ConvertTo16(bitmap, false);
}

TovanicBitmap* TOVANIC_ConvertTo16Bits565(TovanicBitmap* bitmap) {
  return ConvertTo16(bitmap, true);
}
