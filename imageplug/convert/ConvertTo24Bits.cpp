// 24-bit blue, green, red results.
#include <cstdlib>

#include "imageplug/convert/ConvertCommon.h"
#include "imageplug/convert/ConvertStandard.h"

using namespace tovanic::convert;
using tovanic::MulDiv255Table;

namespace {

// RGBA16 pixel (red, green, blue, alpha samples) into blue, green, red.
void Rgba16To24(const uint8_t* s, uint8_t* d, int width, int alphaType, const RGBQUAD* bg) {
  // Samples are cut to their high bytes first and then weighted through an 8-bit table. With
  // straight alpha 0x8000, a colour byte of 200 and a white background, row 128 gives 100 and row
  // 127 gives 127, so 227 is stored.
  for (int x = 0; x < width; ++x, s += 8, d += 3) {
    const unsigned alpha = Word(s + 6);
    const uint8_t a = High(s + 6);
    const uint8_t c[3] = {High(s + 4), High(s + 2), High(s)};  // blue, green, red
    const uint8_t bgc[3] = {bg ? bg->rgbBlue : uint8_t(0), bg ? bg->rgbGreen : uint8_t(0),
                            bg ? bg->rgbRed : uint8_t(0)};
    for (int k = 0; k < 3; ++k) {
      uint8_t colour;
      // Straight colours still need scaling by alpha, and the two end values skip the table for
      // exactly 0 or the unscaled colour. Premultiplied colours already carry their alpha, and
      // without alpha there is nothing to apply, so both pass through.
      if (alphaType == TOVANIC_ALPHA_STRAIGHT)
        colour = alpha == 0 ? 0 : alpha == 65535 ? c[k] : MulDiv255Table[a][c[k]];
      else
        colour = c[k];
      // From 0xFF00 up the high byte is 255, so the background's weight of 255 - a would be 0 and
      // the addition is skipped. With a null bg a straight colour stays scaled, which amounts to
      // composing over black.
      if (bg != nullptr && alphaType != TOVANIC_ALPHA_NONE && alpha < 0xFF00)
        colour = AddClamp(colour, MulDiv255Table[255 - a][bgc[k]]);
      d[k] = colour;
    }
  }
}

}  // namespace

// Returns a new bitmap that the caller has to unload. Null means there are no pixel rows, the
// image type is not in the list, or the result or the palette copy could not be made. RGBAF is
// refused here, while the 32-bit converter takes it.
TovanicBitmap* TOVANIC_ConvertTo24Bits(TovanicBitmap* bitmap) {
  if (!HasPixelRows(bitmap)) return nullptr;
  const int type = bitmap->image_type;
  if (type != TOVANIC_IT_BITMAP && type != TOVANIC_IT_UINT16 && type != TOVANIC_IT_RGB16 &&
      type != TOVANIC_IT_RGBA16 && type != TOVANIC_IT_RGBF)
    return nullptr;
  const int bpp = DepthOf(bitmap);
  if (type == TOVANIC_IT_BITMAP && bpp == 24) return TOVANIC_Clone(bitmap);

  const int width = WidthOf(bitmap);
  const int height = HeightOf(bitmap);
  // The fixed 1 asks for top-down rows whatever the source uses; the 8-bit converters pass on the
  // source's order instead.
  TovanicBitmap* result = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_NONE, 1, width,
                                               height, 24, 0, 0, 0, 0);
  if (result == nullptr) return nullptr;
  CopyExtras(result, bitmap);

  // This is filled in by the call below and holds a usable colour only when that answers true, so
  // hasBackground must be tested before each use.
  RGBQUAD background;
  const bool hasBackground = TOVANIC_GetBackgroundColor(bitmap, &background);

  switch (type) {
    case TOVANIC_IT_UINT16:
      for (int y = 0; y < height; ++y) {
        const uint8_t* s = Row(bitmap, y);
        uint8_t* d = Row(result, y);
        for (int x = 0; x < width; ++x, d += 3) d[0] = d[1] = d[2] = High(s + 2 * x);
      }
      return result;
    case TOVANIC_IT_RGB16:
      for (int y = 0; y < height; ++y) {
        const uint8_t* s = Row(bitmap, y);
        uint8_t* d = Row(result, y);
        for (int x = 0; x < width; ++x, s += 6, d += 3) {
          d[0] = High(s + 4);
          d[1] = High(s + 2);
          d[2] = High(s);
        }
      }
      return result;
    case TOVANIC_IT_RGBA16: {
      const bool blend = bitmap->alpha_type != TOVANIC_ALPHA_NONE && hasBackground;
      for (int y = 0; y < height; ++y)
        Rgba16To24(Row(bitmap, y), Row(result, y), width, bitmap->alpha_type,
                   blend ? &background : nullptr);
      return result;
    }
    case TOVANIC_IT_RGBF:
      for (int y = 0; y < height; ++y) {
        const uint8_t* s = Row(bitmap, y);
        uint8_t* d = Row(result, y);
        for (int x = 0; x < width; ++x, s += 12, d += 3) {
          float rgb[3];
          // The floats are copied out because a row is a byte buffer; reading it through a float
          // pointer could break alignment and aliasing rules.
          memcpy(rgb, s, sizeof rgb);
          d[0] = FloatTo8(rgb[2]);
          d[1] = FloatTo8(rgb[1]);
          d[2] = FloatTo8(rgb[0]);
        }
      }
      return result;
    default:
      // Only TOVANIC_IT_BITMAP gets here, since each other accepted type has returned.
      break;
  }

  // Standard bitmaps.
  if (bpp == 1 || bpp == 4 || bpp == 8) {
    // This is a separate copy, freed below, so blending alters its entries and not the bitmap's
    // own. Blending at most 256 entries also saves doing it per pixel.
    RGBQUAD* palette = CopyPalette(bitmap);
    if (palette == nullptr) {
      TOVANIC_Unload(result);
      return nullptr;
    }
    if (TOVANIC_IsTransparent(bitmap)) {
      // Entries that are not opaque show the record's background bytes behind them.
      const RGBQUAD& bg = bitmap->background;
      for (int i = 0; i < (1 << bpp); ++i) {
        RGBQUAD& e = palette[i];
        if (e.rgbReserved == 255) continue;
        const uint8_t* w = MulDiv255Table[255 - e.rgbReserved].data();
        e.rgbBlue = AddClamp(e.rgbBlue, w[bg.rgbBlue]);
        e.rgbGreen = AddClamp(e.rgbGreen, w[bg.rgbGreen]);
        e.rgbRed = AddClamp(e.rgbRed, w[bg.rgbRed]);
        e.rgbReserved = 255;
      }
    }
    for (int y = 0; y < height; ++y) {
      const uint8_t* s = Row(bitmap, y);
      uint8_t* d = Row(result, y);
      if (bpp == 8) {
        ConvertLine8To24(d, s, width, palette);
        continue;
      }
      for (int x = 0; x < width; ++x, d += 3) {
        const RGBQUAD& e = palette[IndexAt(s, x, bpp)];
        d[0] = e.rgbBlue;
        d[1] = e.rgbGreen;
        d[2] = e.rgbRed;
      }
    }
    free(palette);
  } else if (bpp == 16) {
    const bool is565 = Is565(bitmap);
    for (int y = 0; y < height; ++y) {
      const uint8_t* s = Row(bitmap, y);
      uint8_t* d = Row(result, y);
      if (is565) {
        ConvertLine16To24_565(d, s, width);
        continue;
      }
      for (int x = 0; x < width; ++x, d += 3) Widen16(Word(s + 2 * x), false, d);
    }
  } else if (bpp == 32) {
    const int alphaType = bitmap->alpha_type;
    for (int y = 0; y < height; ++y) {
      const uint8_t* s = Row(bitmap, y);
      uint8_t* d = Row(result, y);
      if (alphaType != TOVANIC_ALPHA_NONE && hasBackground) {
        ConvertLine32To24Blended(d, s, width, alphaType, &background);
      } else if (alphaType == TOVANIC_ALPHA_STRAIGHT) {
        // Composed over black; row 0 of the table gives 0 and row 255 the colour itself.
        for (int x = 0; x < width; ++x, s += 4, d += 3) {
          const uint8_t* w = MulDiv255Table[s[3]].data();
          d[0] = w[s[0]];
          d[1] = w[s[1]];
          d[2] = w[s[2]];
        }
      } else {
        // Reached for bitmaps without alpha and for premultiplied ones without a background.
        // Premultiplied colours over black are the stored bytes themselves, so dropping the fourth
        // byte is enough.
        for (int x = 0; x < width; ++x, s += 4, d += 3) {
          d[0] = s[0];
          d[1] = s[1];
          d[2] = s[2];
        }
      }
    }
  }
  // Any other depth: the result stays black.
  return result;
}
