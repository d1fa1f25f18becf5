// 32-bit blue, green, red, alpha results.
#include <cstdlib>

#include "imageplug/convert/ConvertCommon.h"
#include "imageplug/convert/ConvertStandard.h"

using namespace tovanic::convert;
using tovanic::MulDiv255Table;

// alphaType is the alpha form wanted in the result. Sources without alpha get 255 in the fourth
// byte; four-channel sources are first copied in their own form and converted afterwards if it
// differs. RGBF is refused here, though the 24-bit converter accepts it.
TovanicBitmap* TOVANIC_ConvertTo32Bits(TovanicBitmap* bitmap, TOVANIC_ALPHA_TYPE alphaType) {
  if (!HasPixelRows(bitmap)) return nullptr;
  const int type = bitmap->image_type;
  if (type != TOVANIC_IT_BITMAP && type != TOVANIC_IT_UINT16 && type != TOVANIC_IT_RGB16 &&
      type != TOVANIC_IT_RGBA16 && type != TOVANIC_IT_RGBAF)
    return nullptr;
  const int bpp = DepthOf(bitmap);
  if (type == TOVANIC_IT_BITMAP && bpp == 32) {
    TovanicBitmap* clone = TOVANIC_Clone(bitmap);
    // The clone still holds the source's alpha form, so it is changed in place from that form to
    // the requested one. When the two agree, the clone is already the answer.
    if (clone != nullptr && clone->alpha_type != alphaType)
      TOVANIC_Change32BitPixelFormat(clone, static_cast<TOVANIC_ALPHA_TYPE>(bitmap->alpha_type),
                                     alphaType);
    return clone;
  }

  const int width = WidthOf(bitmap);
  const int height = HeightOf(bitmap);
  TovanicBitmap* result =
      TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, alphaType, 1, width, height, 32, 0, 0, 0, 0);
  if (result == nullptr) return nullptr;
  CopyExtras(result, bitmap);

  switch (type) {
    case TOVANIC_IT_UINT16:
      for (int y = 0; y < height; ++y) {
        const uint8_t* s = Row(bitmap, y);
        uint8_t* d = Row(result, y);
        for (int x = 0; x < width; ++x, d += 4) {
          d[0] = d[1] = d[2] = High(s + 2 * x);
          d[3] = 255;
        }
      }
      return result;
    case TOVANIC_IT_RGB16:
      for (int y = 0; y < height; ++y) {
        const uint8_t* s = Row(bitmap, y);
        uint8_t* d = Row(result, y);
        for (int x = 0; x < width; ++x, s += 6, d += 4) {
          d[0] = High(s + 4);
          d[1] = High(s + 2);
          d[2] = High(s);
          d[3] = 255;
        }
      }
      return result;
    case TOVANIC_IT_RGBA16:
    case TOVANIC_IT_RGBAF:
      for (int y = 0; y < height; ++y) {
        const uint8_t* s = Row(bitmap, y);
        uint8_t* d = Row(result, y);
        for (int x = 0; x < width; ++x, d += 4) {
          // Both four-channel types share this loop and differ in the source step, 8 bytes for
          // RGBA16 and 16 for RGBAF. Their samples start with red, so samples 2, 1 and 0 fill
          // blue, green and red.
          if (type == TOVANIC_IT_RGBA16) {
            d[0] = High(s + 4);
            d[1] = High(s + 2);
            d[2] = High(s);
            d[3] = High(s + 6);
            s += 8;
          } else {
            float rgba[4];
            memcpy(rgba, s, sizeof rgba);
            d[0] = FloatTo8(rgba[2]);
            d[1] = FloatTo8(rgba[1]);
            d[2] = FloatTo8(rgba[0]);
            d[3] = FloatTo8(rgba[3]);
            s += 16;
          }
        }
      }
      if (bitmap->alpha_type != alphaType) {
        // The rows hold the source's alpha form; the result's field says which it becomes.
        result->alpha_type = bitmap->alpha_type;
        TOVANIC_Change32BitPixelFormat(result, static_cast<TOVANIC_ALPHA_TYPE>(bitmap->alpha_type),
                                       alphaType);
      }
      return result;
    default:
      break;
  }

  if (bpp == 1 || bpp == 4 || bpp == 8) {
    RGBQUAD* palette = CopyPalette(bitmap);
    if (palette == nullptr) {
      // The result already exists at this point and would leak if it were not released before
      // giving up.
      TOVANIC_Unload(result);
      return nullptr;
    }
    // Straight results skip the blend, because each entry's alpha travels along with the pixel.
    if (alphaType != TOVANIC_ALPHA_STRAIGHT && TOVANIC_IsTransparent(bitmap)) {
      const RGBQUAD& bg = bitmap->background;
      for (int i = 0; i < (1 << bpp); ++i) {
        RGBQUAD& e = palette[i];
        if (e.rgbReserved == 255) continue;
        // The weight is what the entry's alpha leaves over. A black entry with alpha 0 uses row
        // 255 and becomes the background colour itself.
        const uint8_t* w = MulDiv255Table[255 - e.rgbReserved].data();
        e.rgbBlue = AddClamp(e.rgbBlue, w[bg.rgbBlue]);
        e.rgbGreen = AddClamp(e.rgbGreen, w[bg.rgbGreen]);
        e.rgbRed = AddClamp(e.rgbRed, w[bg.rgbRed]);
        if (alphaType == TOVANIC_ALPHA_NONE) e.rgbReserved = 255;
      }
    }
    for (int y = 0; y < height; ++y) {
      const uint8_t* s = Row(bitmap, y);
      uint8_t* d = Row(result, y);
      // An RGBQUAD lies in memory as blue, green, red, reserved, which is the result's pixel
      // order. Four bytes can therefore go over at once, and rgbReserved becomes the alpha.
      for (int x = 0; x < width; ++x, d += 4) memcpy(d, &palette[IndexAt(s, x, bpp)], 4);
    }
    free(palette);
  } else if (bpp == 16) {
    const bool is565 = Is565(bitmap);
    for (int y = 0; y < height; ++y) {
      const uint8_t* s = Row(bitmap, y);
      uint8_t* d = Row(result, y);
      if (is565) {
        ConvertLine16To32_565(d, s, width);
        continue;
      }
      for (int x = 0; x < width; ++x, d += 4) {
        // Widen16 fills three bytes, so the alpha has to be set separately. The false flag stands
        // for the layout that Is565 turned down.
        Widen16(Word(s + 2 * x), false, d);
        d[3] = 255;
      }
    }
  } else if (bpp == 24) {
    for (int y = 0; y < height; ++y) {
      const uint8_t* s = Row(bitmap, y);
      uint8_t* d = Row(result, y);
      for (int x = 0; x < width; ++x, s += 3, d += 4) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        // The source has no alpha; a byte left at zero would read as fully transparent.
        d[3] = 255;
      }
    }
  }
  // Any other depth: the result stays zero.
  return result;
}
