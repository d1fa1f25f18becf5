// 8-bit results: palette indexes or grey.
#include <cstdlib>

#include "imageplug/convert/ConvertCommon.h"
#include "imageplug/convert/ConvertStandard.h"

using namespace tovanic::convert;

namespace tovanic {
// Forwards to the luma helper that the conversions below call directly, so a grey worked out
// elsewhere agrees with theirs.
uint8_t GreyOf(uint8_t blue, uint8_t green, uint8_t red) { return tn::LumaOf(blue, green, red); }
}  // namespace tovanic

namespace {

// Keeps the source's row order, unlike the 24-bit and 32-bit converters, which ask for top-down
// results. On failure the caller gets null and no extras are copied.
TovanicBitmap* NewEightBit(TovanicBitmap* source) {
  TovanicBitmap* result = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_NONE,
                                               source->top_down, WidthOf(source),
                                               HeightOf(source), 8, 0, 0, 0, 0);
  if (result != nullptr) CopyExtras(result, source);
  return result;
}

}  // namespace

// What a result byte means depends on the source: an index for 1 and 4 bits, the high byte of the
// sample for UINT16, and a luma for 16, 24 and 32 bits.
TovanicBitmap* TOVANIC_ConvertTo8Bits(TovanicBitmap* bitmap) {
  if (!HasPixelRows(bitmap)) return nullptr;
  const int type = bitmap->image_type;
  if (type != TOVANIC_IT_BITMAP && type != TOVANIC_IT_UINT16) return nullptr;
  const int bpp = DepthOf(bitmap);
  // An 8-bit source keeps its own palette, so the answer can hold colours rather than greys.
  if (type == TOVANIC_IT_BITMAP && bpp == 8) return TOVANIC_Clone(bitmap);
  // Depths that the switch has no case for come back as a clone at their own depth, so a caller
  // must check the depth before reading one byte per pixel.
  if (type == TOVANIC_IT_BITMAP && bpp != 1 && bpp != 4 && bpp != 16 && bpp != 24 && bpp != 32)
    return TOVANIC_Clone(bitmap);

  TovanicBitmap* result = NewEightBit(bitmap);
  if (result == nullptr) return nullptr;
  const int width = WidthOf(bitmap);
  const int height = HeightOf(bitmap);

  if (type == TOVANIC_IT_UINT16) {
    for (int y = 0; y < height; ++y) {
      const uint8_t* s = Row(bitmap, y);
      uint8_t* d = Row(result, y);
      for (int x = 0; x < width; ++x) d[x] = High(s + 2 * x);
    }
    return result;
  }

  const int colourType = TOVANIC_GetColorType(bitmap);
  RGBQUAD* pal = result->palette;
  switch (bpp) {
    case 1:
      if (colourType == TOVANIC_CT_PALETTE && bitmap->palette != nullptr) {
        // Set bits are written as 255 and not 1, so the second colour has to sit at entry 255.
        pal[0] = bitmap->palette[0];
        pal[255] = bitmap->palette[1];
      } else if (colourType == TOVANIC_CT_MINISWHITE) {
        // The ramp runs backwards: a set bit becomes index 255, whose entry is 0, and so shows
        // black.
        for (int i = 0; i < 256; ++i) {
          const uint8_t v = static_cast<uint8_t>(255 - i);
          pal[i] = RGBQUAD{v, v, v, 255};
        }
      }
      for (int y = 0; y < height; ++y) {
        const uint8_t* s = Row(bitmap, y);
        uint8_t* d = Row(result, y);
        for (int x = 0; x < width; ++x) d[x] = IndexAt(s, x, 1) ? 255 : 0;
      }
      break;
    case 4:
      if (colourType == TOVANIC_CT_PALETTE && bitmap->palette != nullptr)
        memcpy(pal, bitmap->palette, 16 * sizeof(RGBQUAD));
      for (int y = 0; y < height; ++y) {
        const uint8_t* s = Row(bitmap, y);
        uint8_t* d = Row(result, y);
        for (int x = 0; x < width; ++x) d[x] = static_cast<uint8_t>(IndexAt(s, x, 4));
      }
      break;
    case 16: {
      const bool is565 = Is565(bitmap);
      for (int y = 0; y < height; ++y) {
        const uint8_t* s = Row(bitmap, y);
        uint8_t* d = Row(result, y);
        for (int x = 0; x < width; ++x) {
          uint8_t bgr[3];
          Widen16(Word(s + 2 * x), is565, bgr);
          d[x] = tn::LumaOf(bgr[0], bgr[1], bgr[2]);
        }
      }
      break;
    }
    default: {  // 24 and 32 bits: the fourth byte is ignored
      // Depth 8 and the unlisted depths have already returned, so this is 3 or 4.
      const int step = bpp / 8;
      for (int y = 0; y < height; ++y) {
        const uint8_t* s = Row(bitmap, y);
        uint8_t* d = Row(result, y);
        for (int x = 0; x < width; ++x, s += step) d[x] = tn::LumaOf(s[0], s[1], s[2]);
      }
      break;
    }
  }
  return result;
}

// In palette and min-is-white bitmaps the stored number is not a brightness, so these are mapped
// through the luma of their palette entries. The other colour types take the plain 8-bit
// conversion.
TovanicBitmap* TOVANIC_ConvertToGreyscale(TovanicBitmap* bitmap) {
  if (!HasPixelRows(bitmap)) return nullptr;
  const int colourType = TOVANIC_GetColorType(bitmap);
  if (colourType != TOVANIC_CT_PALETTE && colourType != TOVANIC_CT_MINISWHITE)
    return TOVANIC_ConvertTo8Bits(bitmap);

  TovanicBitmap* result = NewEightBit(bitmap);
  if (result == nullptr) return nullptr;
  const int bpp = DepthOf(bitmap);
  if (bitmap->image_type != TOVANIC_IT_BITMAP || (bpp != 1 && bpp != 4 && bpp != 8) ||
      bitmap->palette == nullptr)
    return result;  // other depths stay black

  uint8_t lookup[256] = {};
  // Luma is worked out once per entry instead of once per pixel. A 1-bit bitmap fills two slots
  // and a 4-bit one sixteen, which is as far as their indexes reach.
  for (int i = 0; i < (1 << bpp); ++i) {
    const RGBQUAD& e = bitmap->palette[i];
    lookup[i] = tn::LumaOf(e.rgbBlue, e.rgbGreen, e.rgbRed);
  }
  const int width = WidthOf(bitmap);
  const int height = HeightOf(bitmap);
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = Row(bitmap, y);
    uint8_t* d = Row(result, y);
    for (int x = 0; x < width; ++x) d[x] = lookup[IndexAt(s, x, bpp)];
  }
  return result;
}
