// In-place changes of 32-bit bitmaps (alpha form, red/blue swap, packing to 24 bits), the
// transparency test and the row converters the codecs call.
#include <cstring>

#include "imageplug/convert/ConvertCommon.h"
#include "imageplug/convert/ConvertStandard.h"

using namespace tovanic::convert;
using tovanic::MulDiv255Table;
using tovanic::UnpremultiplyTable;

namespace {

// Depth alone is not enough, because a single-channel float bitmap also has 32 bits per pixel; the
// image type must be the standard one as well.
bool IsStandard32(const TovanicBitmap* b) {
  return b != nullptr && b->image_type == TOVANIC_IT_BITMAP && DepthOf(b) == 32;
}

}  // namespace

void TOVANIC_Change32BitPixelFormat(TovanicBitmap* bitmap, TOVANIC_ALPHA_TYPE from,
                                    TOVANIC_ALPHA_TYPE to) {
  if (!IsStandard32(bitmap)) return;
  // The new form is recorded before the tests below, so a bitmap without pixel rows still has its
  // alpha type changed.
  bitmap->alpha_type = to;
  if (!HasPixelRows(bitmap) || from == to || static_cast<int>(to) > 2 ||
      static_cast<int>(from) > 2 || static_cast<int>(from) < 0 || static_cast<int>(to) < 0)
    return;
  RGBQUAD background;
  const bool hasBackground = TOVANIC_GetBackgroundColor(bitmap, &background);
  const uint8_t bg[3] = {background.rgbBlue, background.rgbGreen, background.rgbRed};
  const int width = WidthOf(bitmap);
  const int height = HeightOf(bitmap);
  for (int y = 0; y < height; ++y) {
    uint8_t* p = Row(bitmap, y);
    for (int x = 0; x < width; ++x, p += 4) {
      const uint8_t a = p[3];
      // Without alpha the fourth byte carries no meaning, so it is made opaque and the colours are
      // kept. At alpha 255 the straight and premultiplied forms are identical, hence no further
      // work.
      if (from == TOVANIC_ALPHA_NONE) {
        p[3] = 255;
        continue;
      }
      if (a == 255) continue;
      if (from == TOVANIC_ALPHA_PREMULTIPLIED && to == TOVANIC_ALPHA_STRAIGHT) {
        // A fully transparent premultiplied pixel holds no recoverable colour, so it is left as it
        // is.
        if (a == 0) continue;
        for (int k = 0; k < 3; ++k) p[k] = UnpremultiplyTable[a][p[k]];
      } else if (from == TOVANIC_ALPHA_STRAIGHT && to == TOVANIC_ALPHA_PREMULTIPLIED) {
        for (int k = 0; k < 3; ++k) p[k] = MulDiv255Table[a][p[k]];
      } else if (from == TOVANIC_ALPHA_PREMULTIPLIED) {  // to none
        // Premultiplied colours already contain their alpha share, so only the background's share
        // is added. With alpha 128, colour 100 and background 200, about 127 * 200 / 255 = 100 is
        // added, giving about 200.
        if (!hasBackground) continue;
        for (int k = 0; k < 3; ++k)
          p[k] = a == 0 ? bg[k] : AddClamp(p[k], MulDiv255Table[255 - a][bg[k]]);
        p[3] = 255;
      } else {  // straight to none
        // Straight colours must be weighted by alpha first. With no background set, the result is
        // the same as laying the pixel over black: colour 100 at alpha 128 becomes about 50.
        for (int k = 0; k < 3; ++k) {
          if (hasBackground)
            p[k] = a == 0 ? bg[k]
                          : AddClamp(MulDiv255Table[a][p[k]], MulDiv255Table[255 - a][bg[k]]);
          else
            p[k] = a == 0 ? 0 : MulDiv255Table[a][p[k]];
        }
        p[3] = 255;
      }
    }
  }
}

// Packs each row within its own memory and moves no row, so the space freed at the end of each row
// simply goes unused.
bool TOVANIC_FastConvert32To24BitsInline(TovanicBitmap* bitmap) {
  if (!HasPixelRows(bitmap) || !IsStandard32(bitmap)) return false;
  const int width = WidthOf(bitmap);
  const int height = HeightOf(bitmap);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = Row(bitmap, y);
    for (int x = 0; x < width; ++x) {
      const uint8_t* s = row + 4 * static_cast<size_t>(x);
      uint8_t* d = row + 3 * static_cast<size_t>(x);
      // All three bytes are read before any is written because source and target overlap: pixel 1
      // is read from bytes 4 to 6 and written to bytes 3 to 5. Going left to right, a write never
      // reaches a pixel still to be read.
      const uint8_t b = s[0], g = s[1], r = s[2];
      d[0] = b;
      d[1] = g;
      d[2] = r;
    }
  }
  bitmap->header.biBitCount = 24;
  bitmap->alpha_type = TOVANIC_ALPHA_NONE;
  return true;
}

// Despite its name this also accepts 24-bit bitmaps; only the step between pixels differs.
bool SwapRedBlue32(TovanicBitmap* bitmap) {
  if (!HasPixelRows(bitmap) || bitmap->image_type != TOVANIC_IT_BITMAP) return false;
  const int bpp = DepthOf(bitmap);
  if (bpp != 24 && bpp != 32) return false;
  const size_t step = static_cast<size_t>(bpp / 8);
  // Counts pixel bytes only, so row padding stays untouched: five pixels at 24 bits give 15 bytes,
  // even if the stride is 16.
  const size_t rowBytes = (static_cast<size_t>(bpp) * static_cast<size_t>(WidthOf(bitmap)) + 7) / 8;
  const int height = HeightOf(bitmap);
  for (int y = 0; y < height; ++y) {
    uint8_t* p = Row(bitmap, y);
    for (size_t i = 0; i + step <= rowBytes; i += step) {
      const uint8_t t = p[i];
      p[i] = p[i + 2];
      p[i + 2] = t;
    }
  }
  return true;
}

// Stops at the first pixel whose fourth byte is not 255. The bitmap's alpha type is not consulted,
// so stray fourth bytes in a bitmap marked as having no alpha also count.
bool HasTransparency32(TovanicBitmap* bitmap) {
  if (!HasPixelRows(bitmap) || !IsStandard32(bitmap)) return false;
  const int width = WidthOf(bitmap);
  const int height = HeightOf(bitmap);
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = Row(bitmap, y);
    for (int x = 0; x < width; ++x)
      if (p[4 * x + 3] != 255) return true;
  }
  return false;
}

// ---- Row converters ----------------------------------------------------------------------

void ConvertLine8To24(uint8_t* dst, const uint8_t* src, int width, const RGBQUAD* palette) {
  // The palette must have an entry for every index found in the row; no bound is checked here.
  for (int x = 0; x < width; ++x, dst += 3) {
    const RGBQUAD& e = palette[src[x]];
    dst[0] = e.rgbBlue;
    dst[1] = e.rgbGreen;
    dst[2] = e.rgbRed;
  }
}

void ConvertLine32To24Blended(uint8_t* dst, const uint8_t* src, int width, int alphaType,
                              const RGBQUAD* background) {
  // The background must not be null. Any alpha type other than straight is treated as already
  // premultiplied.
  const uint8_t bg[3] = {background->rgbBlue, background->rgbGreen, background->rgbRed};
  for (int x = 0; x < width; ++x, src += 4, dst += 3) {
    const uint8_t a = src[3];
    if (a == 255) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      continue;
    }
    const uint8_t* w = MulDiv255Table[255 - a].data();
    for (int k = 0; k < 3; ++k) {
      // For a straight colour 100 at alpha 51 over background 50, the colour gives 100 * 51 / 255
      // = 20 and the background 50 * 204 / 255 = 40, so 60 is stored.
      const uint8_t c = alphaType == TOVANIC_ALPHA_STRAIGHT ? (a ? MulDiv255Table[a][src[k]] : 0)
                                                            : src[k];
      dst[k] = AddClamp(c, w[bg[k]]);
    }
  }
}

void ConvertLine32To24(TovanicBitmap* bitmap, int y, uint8_t* dst) {
  // A bad row number or null target leaves dst unwritten. The depth is not checked, so the caller
  // must pass a 32-bit bitmap.
  if (!HasPixelRows(bitmap) || dst == nullptr || y < 0 || y >= HeightOf(bitmap)) return;
  const uint8_t* src = Row(bitmap, y);
  const int width = WidthOf(bitmap);
  RGBQUAD background;
  if (bitmap->alpha_type != TOVANIC_ALPHA_NONE && TOVANIC_GetBackgroundColor(bitmap, &background)) {
    ConvertLine32To24Blended(dst, src, width, bitmap->alpha_type, &background);
    return;
  }
  // Without a background, straight colours are darkened by their alpha as if over black, while
  // premultiplied colours and those without alpha are copied.
  const bool straight = bitmap->alpha_type == TOVANIC_ALPHA_STRAIGHT;
  for (int x = 0; x < width; ++x, src += 4, dst += 3) {
    const uint8_t a = src[3];
    for (int k = 0; k < 3; ++k)
      dst[k] = !straight || a == 255 ? src[k] : a == 0 ? 0 : MulDiv255Table[a][src[k]];
  }
}

void ConvertLine16To24_565(uint8_t* dst, const uint8_t* src, int width) {
  for (int x = 0; x < width; ++x, dst += 3) Widen16(Word(src + 2 * x), true, dst);
}

void ConvertLine16To32_565(uint8_t* dst, const uint8_t* src, int width) {
  for (int x = 0; x < width; ++x, dst += 4) {
    Widen16(Word(src + 2 * x), true, dst);
    dst[3] = 255;
  }
}

void ConvertLine32PremultTo32StdAlpha(uint8_t* dst, const uint8_t* src, int width) {
  for (int x = 0; x < width; ++x, src += 4, dst += 4) {
    const uint8_t a = src[3];
    // Alpha 0 is left out because nothing can be divided back out of it, and alpha 255 because the
    // colour would not change.
    const bool scale = a != 0 && a != 255;
    for (int k = 0; k < 3; ++k) dst[k] = scale ? UnpremultiplyTable[a][src[k]] : src[k];
    dst[3] = a;
  }
}

void ConvertLine32To32NoAlpha(uint8_t* dst, const uint8_t* src, int width) {
  for (int x = 0; x < width; ++x, src += 4, dst += 4) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
    dst[3] = 255;
  }
}

void ConvertLine32PremultToToBmpV532StdAlpha(uint8_t* dst, const uint8_t* src, int width) {
  for (int x = 0; x < width; ++x, src += 4, dst += 4) {
    // All four bytes are read before the first write, so converting a row onto itself works. The
    // target order is alpha, blue, green, red, which puts red in the top byte of a little-endian
    // 32-bit value.
    const uint8_t a = src[3];
    const bool scale = a != 0 && a != 255;
    const uint8_t b = scale ? UnpremultiplyTable[a][src[0]] : src[0];
    const uint8_t g = scale ? UnpremultiplyTable[a][src[1]] : src[1];
    const uint8_t r = scale ? UnpremultiplyTable[a][src[2]] : src[2];
    dst[0] = a;
    dst[1] = b;
    dst[2] = g;
    dst[3] = r;
  }
}

void ConvertLine32StdAlphaTo32Premult(uint8_t* dst, const uint8_t* src, int width) {
  for (int x = 0; x < width; ++x, src += 4, dst += 4) {
    const uint8_t a = src[3];
    for (int k = 0; k < 3; ++k) dst[k] = a == 255 ? src[k] : MulDiv255Table[a][src[k]];
    dst[3] = a;
  }
}

void ConvertLine32StdAlphaToBmpV532(uint8_t* dst, const uint8_t* src, int width) {
  for (int x = 0; x < width; ++x, src += 4, dst += 4) {
    const uint8_t b = src[0], g = src[1], r = src[2], a = src[3];
    dst[0] = a;
    dst[1] = b;
    dst[2] = g;
    dst[3] = r;
  }
}
