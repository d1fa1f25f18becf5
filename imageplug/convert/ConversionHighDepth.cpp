/*
 * Converts bitmaps to 16-bit grey, 16-bit RGB and RGBA, float RGB and RGBA, and CMYK, and rewrites
 * CMYK and Lab pixels as RGB in place. The converters that build a new bitmap first settle on a
 * source they can read, either the caller's own bitmap or an 8-, 24- or 32-bit intermediate held
 * by Source. They then create the result, fill it row by row and finish with CarryOver; null means
 * an unsupported input or a failed step. The in-place functions change the caller's bitmap and
 * return a bool instead.
 */
#include "imageplug/convert/ConversionHighDepth.h"

#include <lcms2.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/raster/raster_helpers.h"
#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/MetadataStore.h"

// 16-bit CMYK with one extra (alpha) sample; newer Little CMS releases name it.
#ifndef TYPE_CMYKA_16
#define TYPE_CMYKA_16 (COLORSPACE_SH(PT_CMYK) | EXTRA_SH(1) | CHANNELS_SH(4) | BYTES_SH(2))
#endif

namespace {

int Bpp(const TovanicBitmap* b) { return static_cast<int16_t>(b->header.biBitCount); }
bool HasPixels(const TovanicBitmap* b) {
  return b != nullptr && b->has_pixels && b->bits != nullptr;
}
unsigned Width(const TovanicBitmap* b) { return static_cast<unsigned>(b->header.biWidth); }
unsigned Height(const TovanicBitmap* b) { return static_cast<unsigned>(b->header.biHeight); }

// Index i counts 16-bit samples, not bytes. The value is put together from single bytes, low byte
// first, so neither the alignment of p nor the host's byte order matters.
inline uint16_t Get16(const uint8_t* p, unsigned i) {
  return static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
}
// Stores only the low 16 bits of v, so callers clamp to 65535 first; 65536 would be stored as 0.
inline void Put16(uint8_t* p, unsigned i, unsigned v) {
  p[2 * i] = static_cast<uint8_t>(v);
  p[2 * i + 1] = static_cast<uint8_t>(v >> 8);
}
// Goes through memcpy because a row pointer is only a byte pointer, and a float access through it
// could break alignment and aliasing rules.
inline void PutF(uint8_t* p, unsigned i, float v) { memcpy(p + 4 * i, &v, 4); }
inline float GetF(const uint8_t* p, unsigned i) {
  float v;
  memcpy(&v, p + 4 * i, 4);
  return v;
}

// The intermediate a conversion reads, freed with the conversion's end unless it is the
// caller's own bitmap.
struct Source {
  TovanicBitmap* bitmap = nullptr;
  // Stays false when a conversion assigns bitmap directly, which is how the caller's own bitmap
  // escapes the destructor.
  bool owned = false;
  // Runs on every return path, so the converters can leave early without freeing the intermediate.
  // Anything taken from it, such as metadata, has to be copied before the function ends.
  ~Source() {
    if (owned) TOVANIC_Unload(bitmap);
  }
  // Passes ownership of a fresh intermediate to this object and reports whether there is one, so
  // the call can sit inside the caller's failure test.
  bool Take(TovanicBitmap* converted) {
    bitmap = converted;
    owned = true;
    return converted != nullptr;
  }
};

// Only the width and height come from like; pixel type, alpha type, row order and depth are the
// caller's choice.
TovanicBitmap* Create(TOVANIC_IMAGE_TYPE type, int alphaType, const TovanicBitmap* like,
                      int topDown, int bpp) {
  return TOVANIC_CreateBitmap(0, type, alphaType, topDown, like->header.biWidth,
                              like->header.biHeight, bpp, 0, 0, 0, 0);
}

// A new result gets the metadata map, the resolution and the thumbnail of the bitmap read.
void CarryOver(TovanicBitmap* result, TovanicBitmap* from) {
  // The clone is made before the old map is released, so if it comes back null the result keeps
  // the map it was created with.
  TovanicMetadataMap* map = TOVANIC_CloneMetadata(from->metadata);
  if (map != nullptr) {
    TOVANIC_ReleaseMetadata(result->metadata);
    result->metadata = map;
  }
  result->header.biXPelsPerMeter = from->header.biXPelsPerMeter;
  result->header.biYPelsPerMeter = from->header.biYPelsPerMeter;
  if (from->thumbnail != nullptr && from->thumbnail->has_pixels && result->thumbnail == nullptr)
    result->thumbnail = TOVANIC_Clone(from->thumbnail);
}

// Blue, green, red of a row, composed from 32 bits as the 24-bit conversion composes them.
class ComposedRow {
 public:
  // The extra byte keeps the request above zero for a zero-width bitmap, where malloc(0) may
  // return null and look like a failure.
  explicit ComposedRow(TovanicBitmap* b)
      : m_bitmap(b), m_row(static_cast<uint8_t*>(malloc(3u * Width(b) + 1))) {}
  ~ComposedRow() { free(m_row); }
  bool ok() const { return m_row != nullptr; }
  // Each call overwrites the same buffer, so the returned row is valid only until the next Get and
  // must be used up before then.
  const uint8_t* Get(unsigned y) {
    ConvertLine32To24(m_bitmap, static_cast<int>(y), m_row);
    return m_row;
  }

 private:
  TovanicBitmap* m_bitmap;
  uint8_t* m_row;
};

}  // namespace

// ---- 16-bit grey ------------------------------------------------------------------------

TovanicBitmap* TOVANIC_ConvertToUINT16(TovanicBitmap* bitmap) {
  if (!HasPixels(bitmap)) return nullptr;
  const int type = bitmap->image_type;
  if (type == TOVANIC_IT_UINT16) return TOVANIC_Clone(bitmap);
  Source src;
  if (type == TOVANIC_IT_BITMAP) {
    // Only 8-bit pixels whose value already rises from black to white can be read as grey
    // directly. Other standard bitmaps, including 8-bit ones with another palette, go through the
    // greyscale conversion first.
    if (Bpp(bitmap) == 8 && TOVANIC_GetColorType(bitmap) == TOVANIC_CT_MINISBLACK)
      src.bitmap = bitmap;
    else if (!src.Take(TOVANIC_ConvertToGreyscale(bitmap)))
      return nullptr;
  } else if (type == TOVANIC_IT_RGB16 || type == TOVANIC_IT_RGBA16) {
    src.bitmap = bitmap;
  } else {
    return nullptr;
  }
  TovanicBitmap* in = src.bitmap;
  if (!HasPixels(in)) return nullptr;
  const int inType = in->image_type;
  // The loop below reads one byte per pixel for a standard bitmap, so an intermediate of another
  // depth is refused.
  if (inType == TOVANIC_IT_BITMAP && Bpp(in) != 8) return nullptr;
  TovanicBitmap* out = Create(TOVANIC_IT_UINT16, TOVANIC_ALPHA_NONE, in, in->top_down, 16);
  if (out == nullptr) return nullptr;
  const unsigned w = Width(in), h = Height(in);
  // Samples per pixel for the two colour inputs. The alpha of RGBA16 is stepped over and has no
  // influence on the grey value.
  const unsigned step = inType == TOVANIC_IT_RGBA16 ? 4 : 3;
  for (unsigned y = 0; y < h; ++y) {
    const uint8_t* s = TOVANIC_GetScanLineDownTop(in, static_cast<int>(y));
    uint8_t* d = TOVANIC_GetScanLineDownTop(out, static_cast<int>(y));
    for (unsigned x = 0; x < w; ++x) {
      if (inType == TOVANIC_IT_BITMAP) {
        // Multiplying by 257 repeats the byte in both halves, so the full range maps exactly: 0
        // gives 0, 128 gives 32896 and 255 gives 65535.
        Put16(d, x, s[x] * 257u);
      } else {
        const float r = Get16(s, step * x), g = Get16(s, step * x + 1), b = Get16(s, step * x + 2);
        // Rec. 709 luma weights, which add up to 1. Pure red at 65535 gives 13932.7, stored as
        // 13932 because the cast drops the fraction.
        const float v = (r * 0.2126f + g * 0.7152f) + b * 0.0722f;
        // Float rounding of the weighted sum may land on or just above full scale, so the limit is
        // tested before the cast.
        Put16(d, x, v >= 65535.0f ? 65535u : static_cast<unsigned>(v));
      }
    }
  }
  CarryOver(out, in);
  return out;
}

// ---- 16-bit RGB -------------------------------------------------------------------------

TovanicBitmap* TOVANIC_ConvertToRGB16(TovanicBitmap* bitmap) {
  if (!HasPixels(bitmap)) return nullptr;
  const int type = bitmap->image_type;
  if (type == TOVANIC_IT_RGB16) return TOVANIC_Clone(bitmap);
  Source src;
  // These inputs are read as they are; the remaining standard depths are first expanded to 24
  // bits, which also resolves their palettes.
  if (type == TOVANIC_IT_UINT16 ||
      (type == TOVANIC_IT_BITMAP && (Bpp(bitmap) == 24 || Bpp(bitmap) == 32))) {
    src.bitmap = bitmap;
  } else if (type == TOVANIC_IT_BITMAP) {
    if (!src.Take(TOVANIC_ConvertTo24Bits(bitmap))) return nullptr;
  } else {
    return nullptr;
  }
  TovanicBitmap* in = src.bitmap;
  if (!HasPixels(in)) return nullptr;
  const int inBpp = Bpp(in);
  if (in->image_type == TOVANIC_IT_BITMAP && inBpp != 24 && inBpp != 32) return nullptr;
  // Allocated for every input, although only 32-bit rows are composed through it. Its destructor
  // frees the row buffer on each exit.
  ComposedRow composed(in);
  if (!composed.ok()) return nullptr;
  TovanicBitmap* out = Create(TOVANIC_IT_RGB16, TOVANIC_ALPHA_NONE, in, in->top_down, 48);
  if (out == nullptr) return nullptr;
  const unsigned w = Width(in), h = Height(in);
  for (unsigned y = 0; y < h; ++y) {
    const uint8_t* s = TOVANIC_GetScanLineDownTop(in, static_cast<int>(y));
    uint8_t* d = TOVANIC_GetScanLineDownTop(out, static_cast<int>(y));
    // From here a 32-bit row has the same three-byte layout as a 24-bit one, so the pixel loop
    // needs no separate case for it.
    if (in->image_type == TOVANIC_IT_BITMAP && inBpp == 32) s = composed.Get(y);
    for (unsigned x = 0; x < w; ++x) {
      if (in->image_type == TOVANIC_IT_UINT16) {
        const unsigned v = Get16(s, x);
        for (unsigned c = 0; c < 3; ++c) Put16(d, 3 * x + c, v);
        continue;
      }
      // Standard bitmaps keep blue first and the 16-bit types red first, hence the reversed
      // indices.
      const uint8_t* bgr = s + 3 * x;
      Put16(d, 3 * x, bgr[2] * 257u);
      Put16(d, 3 * x + 1, bgr[1] * 257u);
      Put16(d, 3 * x + 2, bgr[0] * 257u);
    }
  }
  CarryOver(out, in);
  return out;
}

// ---- 16-bit RGBA and its alpha forms ----------------------------------------------------

void ConvertLine64PremultTo64StdAlpha(uint16_t* dst, const uint16_t* src, int width) {
  // Undoes premultiplication for one row of four 16-bit samples per pixel, alpha last. Each pixel
  // is read at the same position it is written to, so dst may be the same row as src.
  if (dst == nullptr || src == nullptr) return;
  for (int x = 0; x < width; ++x) {
    const uint16_t* s = src + 4 * x;
    uint16_t* d = dst + 4 * x;
    const unsigned a = s[3];
    // Alpha 0 would divide by zero and alpha 65535 would change nothing, so both copy the colours
    // unchanged.
    if (a > 0 && a < 65535) {
      const float factor = 65535.0f / static_cast<float>(a);
      for (int c = 0; c < 3; ++c) {
        const float v = static_cast<float>(s[c]) * factor;
        // Caps a colour that was larger than its alpha, and otherwise truncates: colour 16384 with
        // alpha 32768 gives 32767.5, stored as 32767.
        d[c] = v >= 65535.0f ? 65535 : static_cast<uint16_t>(v);
      }
    } else {
      for (int c = 0; c < 3; ++c) d[c] = s[c];
    }
    d[3] = static_cast<uint16_t>(a);
  }
}

// Rewrites the pixels of an RGBA16 bitmap from alpha form "from" to the form already recorded in
// its alpha_type. Callers must therefore set alpha_type to the target before the call; other
// bitmaps are left untouched.
void ChangeRGBA16AlphaType(int from, TovanicBitmap* bitmap) {
  if (!HasPixels(bitmap) || bitmap->image_type != TOVANIC_IT_RGBA16 || Bpp(bitmap) != 64) return;
  const int to = bitmap->alpha_type;
  // Pixels without alpha only need an opaque alpha sample. Going from straight alpha to none
  // multiplies the colours by alpha as well, which amounts to laying the image over black. Pairs
  // not listed change nothing.
  enum { kNothing, kOpaque, kUnpremultiply, kPremultiply } op = kNothing;
  if (from == TOVANIC_ALPHA_NONE && (to == TOVANIC_ALPHA_STRAIGHT || to == TOVANIC_ALPHA_PREMULTIPLIED))
    op = kOpaque;
  else if (from == TOVANIC_ALPHA_PREMULTIPLIED && to == TOVANIC_ALPHA_STRAIGHT)
    op = kUnpremultiply;
  else if (from == TOVANIC_ALPHA_STRAIGHT &&
           (to == TOVANIC_ALPHA_PREMULTIPLIED || to == TOVANIC_ALPHA_NONE))
    op = kPremultiply;
  if (op == kNothing) return;
  const bool toNone = to == TOVANIC_ALPHA_NONE;

  float* factors = nullptr;
  // One factor for each possible alpha replaces a division per pixel. Entry 0 is set by hand
  // because the reciprocal for unpremultiplying would divide by zero.
  if (op != kOpaque) {
    factors = static_cast<float*>(malloc(65536 * sizeof(float)));
    if (factors == nullptr) return;
    factors[0] = 0.0f;
    for (unsigned k = 1; k < 65536; ++k)
      factors[k] = op == kPremultiply ? static_cast<float>(k) / 65535.0f
                                      : 65535.0f / static_cast<float>(k);
  }
  const unsigned w = Width(bitmap), h = Height(bitmap);
  for (unsigned y = 0; y < h; ++y) {
    // Rows are taken in memory order, whatever the orientation, since each pixel is changed
    // independently of its neighbours.
    uint8_t* row = bitmap->bits + static_cast<size_t>(y) * bitmap->stride;
    for (unsigned x = 0; x < w; ++x) {
      const unsigned a = Get16(row, 4 * x + 3);
      // Fully opaque pixels look the same in every alpha form, so no operation has to touch them.
      if (a == 65535) continue;
      if (op == kOpaque) {
        Put16(row, 4 * x + 3, 65535);
        continue;
      }
      for (unsigned c = 0; c < 3; ++c) {
        unsigned v = 0;
        if (a != 0) {
          // Adding 0.5 before floor rounds to nearest. When premultiplying, a colour of 65535 with
          // alpha 32768 becomes 32768.
          const double scaled = std::floor(
              static_cast<double>(static_cast<float>(Get16(row, 4 * x + c)) * factors[a]) + 0.5);
          // The cap matters when unpremultiplying a colour larger than its alpha, which would
          // otherwise exceed 16 bits and wrap in Put16.
          v = scaled >= 65535.0 ? 65535u : static_cast<unsigned>(scaled);
        } else if (op == kUnpremultiply) {
          continue;  // alpha 0: nothing to undo
        }
        Put16(row, 4 * x + c, v);
      }
      // Alpha is overwritten only after all three colours have been scaled by its old value, which
      // is already held in a.
      if (op == kPremultiply && toNone) Put16(row, 4 * x + 3, 65535);
    }
  }
  free(factors);
}

TovanicBitmap* TOVANIC_ConvertToRGBA16(TovanicBitmap* bitmap, int alphaType) {
  if (!HasPixels(bitmap)) return nullptr;
  const int type = bitmap->image_type;
  if (type == TOVANIC_IT_RGBA16) {
    TovanicBitmap* clone = TOVANIC_Clone(bitmap);
    if (clone != nullptr && alphaType != bitmap->alpha_type) {
      // The target form must be recorded first, because ChangeRGBA16AlphaType reads it from the
      // clone; the old form is passed as an argument.
      clone->alpha_type = alphaType;
      ChangeRGBA16AlphaType(bitmap->alpha_type, clone);
    }
    return clone;
  }
  Source src;
  if (type == TOVANIC_IT_BITMAP && Bpp(bitmap) != 32) {
    // A standard bitmap of another depth is expanded to 32 bits with the requested alpha type.
    // 32-bit, UINT16 and RGB16 inputs are read directly.
    if (!src.Take(TOVANIC_ConvertTo32Bits(bitmap, static_cast<TOVANIC_ALPHA_TYPE>(alphaType)))) return nullptr;
  } else if (type == TOVANIC_IT_BITMAP || type == TOVANIC_IT_UINT16 || type == TOVANIC_IT_RGB16) {
    src.bitmap = bitmap;
  } else {
    return nullptr;
  }
  TovanicBitmap* in = src.bitmap;
  if (!HasPixels(in) || (in->image_type == TOVANIC_IT_BITMAP && Bpp(in) != 32)) return nullptr;
  TovanicBitmap* out = Create(TOVANIC_IT_RGBA16, alphaType, in, bitmap->top_down, 64);
  if (out == nullptr) return nullptr;
  const unsigned w = Width(in), h = Height(in);
  for (unsigned y = 0; y < h; ++y) {
    const uint8_t* s = TOVANIC_GetScanLineDownTop(in, static_cast<int>(y));
    uint8_t* d = TOVANIC_GetScanLineDownTop(out, static_cast<int>(y));
    for (unsigned x = 0; x < w; ++x) {
      if (in->image_type == TOVANIC_IT_BITMAP) {
        const uint8_t* p = s + 4 * x;
        Put16(d, 4 * x, p[2] * 257u);
        Put16(d, 4 * x + 1, p[1] * 257u);
        Put16(d, 4 * x + 2, p[0] * 257u);
        Put16(d, 4 * x + 3, p[3] * 257u);
      } else if (in->image_type == TOVANIC_IT_UINT16) {
        const unsigned v = Get16(s, x);
        for (unsigned c = 0; c < 3; ++c) Put16(d, 4 * x + c, v);
        // Grey and RGB16 inputs carry no alpha, so their pixels are written as opaque and hold in
        // any alpha form.
        Put16(d, 4 * x + 3, 65535);
      } else {
        for (unsigned c = 0; c < 3; ++c) Put16(d, 4 * x + c, Get16(s, 3 * x + c));
        Put16(d, 4 * x + 3, 65535);
      }
    }
  }
  // The loop copied the 32-bit samples in the source's alpha form, so they are converted
  // afterwards, at 16-bit precision. Opaque pixels from the other inputs need no such step.
  if (in->image_type == TOVANIC_IT_BITMAP && in->alpha_type != alphaType)
    ChangeRGBA16AlphaType(in->alpha_type, out);
  CarryOver(out, in);
  return out;
}

// ---- Float RGB and RGBA -----------------------------------------------------------------

TovanicBitmap* TOVANIC_ConvertToRGBF(TovanicBitmap* bitmap) {
  if (!HasPixels(bitmap)) return nullptr;
  const int type = bitmap->image_type;
  if (type == TOVANIC_IT_RGBF) return TOVANIC_Clone(bitmap);
  Source src;
  if ((type == TOVANIC_IT_BITMAP && (Bpp(bitmap) == 24 || Bpp(bitmap) == 32)) ||
      type == TOVANIC_IT_UINT16 || type == TOVANIC_IT_RGB16 || type == TOVANIC_IT_RGBA16) {
    src.bitmap = bitmap;
  } else if (type == TOVANIC_IT_BITMAP) {
    if (!src.Take(TOVANIC_ConvertTo24Bits(bitmap))) return nullptr;
  } else {
    return nullptr;
  }
  TovanicBitmap* in = src.bitmap;
  // in cannot be null here: it is either the checked argument or an intermediate that Take has
  // accepted.
  const int inType = in->image_type, inBpp = Bpp(in);
  if (!HasPixels(in) || (inType == TOVANIC_IT_BITMAP && inBpp != 24 && inBpp != 32))
    return nullptr;
  ComposedRow composed(in);
  if (!composed.ok()) return nullptr;
  TovanicBitmap* out = Create(TOVANIC_IT_RGBF, TOVANIC_ALPHA_NONE, in, in->top_down, 96);
  if (out == nullptr) return nullptr;

  // RGBA16 over a background: channels red, green, blue of the background x 256.
  RGBQUAD bg{};
  // The background is looked up only for RGBA16 with real alpha. Without one, bg stays zero and
  // translucent pixels end up over black.
  const bool background = inType == TOVANIC_IT_RGBA16 && in->alpha_type != TOVANIC_ALPHA_NONE &&
                          TOVANIC_GetBackgroundColor(in, &bg);
  const unsigned bg8[3] = {bg.rgbRed, bg.rgbGreen, bg.rgbBlue};
  const unsigned w = Width(in), h = Height(in);
  for (unsigned y = 0; y < h; ++y) {
    const uint8_t* s = TOVANIC_GetScanLineDownTop(in, static_cast<int>(y));
    uint8_t* d = TOVANIC_GetScanLineDownTop(out, static_cast<int>(y));
    // Alpha of a 32-bit input is dealt with while the row is composed to 24 bits; the branches
    // below composite only RGBA16.
    if (inType == TOVANIC_IT_BITMAP && inBpp == 32) s = composed.Get(y);
    for (unsigned x = 0; x < w; ++x) {
      if (inType == TOVANIC_IT_BITMAP) {
        const uint8_t* bgr = s + 3 * x;
        for (unsigned c = 0; c < 3; ++c) PutF(d, 3 * x + c, static_cast<float>(bgr[2 - c]) / 255.0f);
      } else if (inType == TOVANIC_IT_UINT16) {
        const float v = static_cast<float>(Get16(s, x)) / 65535.0f;
        for (unsigned c = 0; c < 3; ++c) PutF(d, 3 * x + c, v);
      } else if (inType == TOVANIC_IT_RGB16) {
        for (unsigned c = 0; c < 3; ++c)
          PutF(d, 3 * x + c, static_cast<float>(Get16(s, 3 * x + c)) / 65535.0f);
      } else {
        const unsigned a = Get16(s, 4 * x + 3);
        const bool straight = in->alpha_type == TOVANIC_ALPHA_STRAIGHT;
        // The share of the background that shows through: 0 for an opaque pixel, 1 for a fully
        // transparent one.
        const float u = static_cast<float>(65535u - a) / 65535.0f;
        for (unsigned c = 0; c < 3; ++c) {
          double v = Get16(s, 4 * x + c);
          // With straight alpha a fully transparent pixel may hold any colour, so the stored
          // colour is ignored and only the background, or black, is written.
          if (straight && a == 0) {
            PutF(d, 3 * x + c, background ? static_cast<float>(bg8[c]) / 255.0f : 0.0f);
            continue;
          }
          // Premultiplied samples already contain this factor; scaling them again would darken
          // them.
          if (straight && a != 65535)
            v = std::floor(static_cast<double>(static_cast<float>(v) *
                                               (static_cast<float>(a) / 65535.0f)) +
                           0.5);
          if (background && a != 65535) {
            // Both parts are summed on the 16-bit scale and rounded. A straight sample of 65535
            // with alpha 32768 over background 128 gives 32768 + 16383.75 + 0.5, floored to 49152.
            v = std::floor(static_cast<double>(u * static_cast<float>(bg8[c] * 256u)) + v + 0.5);
            // A premultiplied colour larger than its alpha can push the sum above full scale.
            if (v > 65535.0) v = 65535.0;
          }
          PutF(d, 3 * x + c, static_cast<float>(v) / 65535.0f);
        }
      }
    }
  }
  CarryOver(out, in);
  return out;
}

TovanicBitmap* TOVANIC_ConvertToRGBAF(TovanicBitmap* bitmap) {
  if (!HasPixels(bitmap)) return nullptr;
  const int type = bitmap->image_type;
  if (type == TOVANIC_IT_RGBAF) return TOVANIC_Clone(bitmap);
  Source src;
  if ((type == TOVANIC_IT_BITMAP && (Bpp(bitmap) == 24 || Bpp(bitmap) == 32)) ||
      type == TOVANIC_IT_UINT16 || type == TOVANIC_IT_RGB16 || type == TOVANIC_IT_RGBA16) {
    src.bitmap = bitmap;
  } else if (type == TOVANIC_IT_BITMAP) {
    if (!src.Take(TOVANIC_ConvertTo24Bits(bitmap))) return nullptr;
  } else {
    return nullptr;
  }
  TovanicBitmap* in = src.bitmap;
  const int inType = in->image_type, inBpp = Bpp(in);
  if (!HasPixels(in) || (inType == TOVANIC_IT_BITMAP && inBpp != 24 && inBpp != 32))
    return nullptr;
  TovanicBitmap* out = Create(TOVANIC_IT_RGBAF, TOVANIC_ALPHA_STRAIGHT, in, in->top_down, 128);
  if (out == nullptr) return nullptr;
  // Tells the inputs that have a fourth sample from those that keep the default alpha of 1.
  const bool withAlpha = (inType == TOVANIC_IT_BITMAP && inBpp == 32) || inType == TOVANIC_IT_RGBA16;
  const unsigned w = Width(in), h = Height(in);
  for (unsigned y = 0; y < h; ++y) {
    const uint8_t* s = TOVANIC_GetScanLineDownTop(in, static_cast<int>(y));
    uint8_t* d = TOVANIC_GetScanLineDownTop(out, static_cast<int>(y));
    for (unsigned x = 0; x < w; ++x) {
      // Starts opaque, so 24-bit, grey and RGB16 pixels need to fill in only their colours.
      float px[4] = {0, 0, 0, 1.0f};
      if (inType == TOVANIC_IT_BITMAP) {
        const uint8_t* p = s + x * static_cast<unsigned>(inBpp / 8);
        px[0] = static_cast<float>(p[2]) / 255.0f;
        px[1] = static_cast<float>(p[1]) / 255.0f;
        px[2] = static_cast<float>(p[0]) / 255.0f;
        if (inBpp == 32) px[3] = static_cast<float>(p[3]) / 255.0f;
      } else if (inType == TOVANIC_IT_UINT16) {
        px[0] = px[1] = px[2] = static_cast<float>(Get16(s, x)) / 65535.0f;
      } else {
        const unsigned n = inType == TOVANIC_IT_RGB16 ? 3 : 4;
        for (unsigned c = 0; c < n; ++c) px[c] = static_cast<float>(Get16(s, n * x + c)) / 65535.0f;
      }
      if (withAlpha) {
        if (in->alpha_type == TOVANIC_ALPHA_NONE) {
          // With alpha type none the fourth sample has no meaning and is replaced by full opacity,
          // whatever it holds.
          px[3] = 1.0f;
        } else if (in->alpha_type == TOVANIC_ALPHA_PREMULTIPLIED && px[3] != 0.0f &&
                   px[3] != 1.0f) {
          // The result is declared straight, so premultiplied colours are divided by alpha. Alpha
          // 0 is left out to avoid dividing by zero, and alpha 1 because it changes nothing. The
          // quotient is not clamped: a colour above its alpha gives a value above 1.
          for (int c = 0; c < 3; ++c) px[c] /= px[3];
        }
      }
      for (unsigned c = 0; c < 4; ++c) PutF(d, 4 * x + c, px[c]);
    }
  }
  CarryOver(out, in);
  return out;
}

// ---- CMYK -------------------------------------------------------------------------------

namespace {

bool HasTransparentEntry(TovanicBitmap* b) {
  const int bpp = Bpp(b);
  if (b->image_type != TOVANIC_IT_BITMAP || bpp > 8 || b->palette == nullptr) return false;
  // Limits the scan to the entries the bit depth can address, at most 256 for 8 bits, even if the
  // header claims more.
  const unsigned used = b->header.biClrUsed < (1u << bpp) ? b->header.biClrUsed : (1u << bpp);
  for (unsigned i = 0; i < used; ++i)
    if (b->palette[i].rgbReserved != 255) return true;
  return false;
}

// Ink amounts of one colour, full scale f (255 or 65535).
void RgbToCmyk(unsigned r, unsigned g, unsigned b, double f, unsigned out[4]) {
  const unsigned full = static_cast<unsigned>(f);
  // Black has k = 1, which would make the divisor rest zero below; it is written as pure black ink
  // instead.
  if (r == 0 && g == 0 && b == 0) {
    out[0] = out[1] = out[2] = 0;
    out[3] = full;
    return;
  }
  if (r == full && g == full && b == full) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  const float c1 = 1.0f - static_cast<float>(r / f);
  const float m1 = 1.0f - static_cast<float>(g / f);
  const float y1 = 1.0f - static_cast<float>(b / f);
  // The black ink is the smallest of the three complements. The others are what remains above it,
  // rescaled by 1 - k: for 200, 100, 50 at scale 255 the second ink is (155 - 55) / 200 = 0.5,
  // stored as 127.
  float k = c1 < m1 ? c1 : m1;
  if (y1 < k) k = y1;
  const float rest = 1.0f - k;
  const float inks[4] = {(c1 - k) / rest, (m1 - k) / rest, (y1 - k) / rest, k};
  for (int i = 0; i < 4; ++i) {
    const double v = static_cast<double>(inks[i]) * f;
    // The negated test also sends a NaN to 0, which a plain v <= 0 would let through to the cast.
    out[i] = !(v > 0.0) ? 0u : v >= f ? full : static_cast<unsigned>(v);
  }
}

}  // namespace

TovanicBitmap* TOVANIC_ConvertToCMYK(TovanicBitmap* bitmap, int useIcc) {
  if (!HasPixels(bitmap)) return nullptr;
  const int type = bitmap->image_type;
  const int bpp = Bpp(bitmap);
  const bool premultiplied = bitmap->alpha_type == TOVANIC_ALPHA_PREMULTIPLIED;
  Source src;
  if ((type == TOVANIC_IT_BITMAP || type == TOVANIC_IT_RGB16 || type == TOVANIC_IT_RGBA16) &&
      bpp >= 24 && !premultiplied) {
    // Deep enough standard, RGB16 and RGBA16 pixels without premultiplied alpha are read directly.
    // Inputs with premultiplied alpha, float alpha or a transparent palette entry pass through 32
    // bits with straight alpha, and the rest through 24 bits, so those results have 8-bit inks.
    src.bitmap = bitmap;
  } else if ((type == TOVANIC_IT_RGBA16 && premultiplied) || type == TOVANIC_IT_RGBAF ||
             (type == TOVANIC_IT_BITMAP && bpp == 32 && premultiplied) ||
             HasTransparentEntry(bitmap)) {
    if (!src.Take(TOVANIC_ConvertTo32Bits(bitmap, TOVANIC_ALPHA_STRAIGHT))) return nullptr;
  } else {
    if (!src.Take(TOVANIC_ConvertTo24Bits(bitmap))) return nullptr;
  }
  TovanicBitmap* in = src.bitmap;
  if (!HasPixels(in)) return nullptr;

  TOVANIC_IMAGE_TYPE outType;
  int outBpp, outAlpha, samples;
  cmsUInt32Number inFormat, outFormat;
  double full = 255.0;
  if (in->image_type == TOVANIC_IT_RGBA16 && Bpp(in) == 64) {
    outType = TOVANIC_IT_CMYKA16, outBpp = 80, outAlpha = TOVANIC_ALPHA_STRAIGHT, samples = 4;
    inFormat = TYPE_RGBA_16, outFormat = TYPE_CMYKA_16, full = 65535.0;
  } else if (in->image_type == TOVANIC_IT_RGB16 && Bpp(in) == 48) {
    outType = TOVANIC_IT_CMYK16, outBpp = 64, outAlpha = TOVANIC_ALPHA_NONE, samples = 3;
    inFormat = TYPE_RGB_16, outFormat = TYPE_CMYK_16, full = 65535.0;
  } else if (in->image_type == TOVANIC_IT_BITMAP && Bpp(in) == 24) {
    outType = TOVANIC_IT_CMYK, outBpp = 32, outAlpha = TOVANIC_ALPHA_NONE, samples = 3;
    inFormat = TYPE_BGR_8, outFormat = TYPE_CMYK_8;
  } else if (in->image_type == TOVANIC_IT_BITMAP && Bpp(in) == 32) {
    outType = TOVANIC_IT_CMYKA, outBpp = 40, outAlpha = TOVANIC_ALPHA_STRAIGHT, samples = 4;
    inFormat = TYPE_BGRA_8, outFormat = TYPE_CMYKA_8;
  } else {
    return nullptr;
  }
  TovanicBitmap* out = Create(outType, outAlpha, in, in->top_down, outBpp);
  if (out == nullptr) return nullptr;
  // Selects 16-bit sample access in the loops below; full was raised to 65535 only for the two
  // 16-bit layouts.
  const bool wide = full > 255.0;
  const unsigned w = Width(in), h = Height(in);

  cmsHPROFILE embedded = nullptr, srgb = nullptr;
  cmsHTRANSFORM transform = nullptr;
  // The profile comes from the caller's bitmap, not the intermediate. It serves as the output side
  // of the transform, with the pixels taken as sRGB.
  if (useIcc && TOVANIC_HasICCProfile(bitmap)) {
    embedded = cmsOpenProfileFromMem(bitmap->icc.data, bitmap->icc.length);
    if (embedded != nullptr) srgb = cmsCreate_sRGBProfileTHR(nullptr);
    if (srgb != nullptr)
      transform = cmsCreateTransform(srgb, inFormat, embedded, outFormat, INTENT_PERCEPTUAL, 0);
  }
  // If any of the profile steps fails, transform stays null and the plain formula in the other
  // branch does the work.
  if (transform != nullptr) {
    TOVANIC_CreateICCProfile(out, bitmap->icc.description, bitmap->icc.data,
                             static_cast<int>(bitmap->icc.length));
    for (unsigned y = 0; y < h; ++y) {
      const uint8_t* s = TOVANIC_GetScanLineDownTop(in, static_cast<int>(y));
      uint8_t* d = TOVANIC_GetScanLineDownTop(out, static_cast<int>(y));
      cmsDoTransform(transform, s, d, w);
      // Little CMS does not copy extra channels unless a flag asks for it, and the flags are 0, so
      // alpha is moved by hand from sample 3 to sample 4.
      if (samples == 4) {
        for (unsigned x = 0; x < w; ++x) {
          if (wide)
            Put16(d, 5 * x + 4, Get16(s, 4 * x + 3));
          else
            d[5 * x + 4] = s[4 * x + 3];
        }
      }
    }
  } else {
    for (unsigned y = 0; y < h; ++y) {
      const uint8_t* s = TOVANIC_GetScanLineDownTop(in, static_cast<int>(y));
      uint8_t* d = TOVANIC_GetScanLineDownTop(out, static_cast<int>(y));
      const unsigned outSamples = samples == 4 ? 5 : 4;
      for (unsigned x = 0; x < w; ++x) {
        // The alpha sample is only passed through; the ink amounts are computed from straight
        // colours and do not depend on it.
        unsigned r, g, b, a = 0, ink[4];
        if (wide) {
          r = Get16(s, samples * x), g = Get16(s, samples * x + 1), b = Get16(s, samples * x + 2);
          if (samples == 4) a = Get16(s, 4 * x + 3);
        } else {
          const uint8_t* p = s + samples * x;
          r = p[2], g = p[1], b = p[0];
          if (samples == 4) a = p[3];
        }
        RgbToCmyk(r, g, b, full, ink);
        for (unsigned c = 0; c < 4; ++c) {
          if (wide)
            Put16(d, outSamples * x + c, ink[c]);
          else
            d[outSamples * x + c] = static_cast<uint8_t>(ink[c]);
        }
        if (samples == 4) {
          if (wide)
            Put16(d, 5 * x + 4, a);
          else
            d[5 * x + 4] = static_cast<uint8_t>(a);
        }
      }
    }
  }
  if (transform != nullptr) cmsDeleteTransform(transform);
  if (srgb != nullptr) cmsCloseProfile(srgb);
  if (embedded != nullptr) cmsCloseProfile(embedded);
  CarryOver(out, bitmap);
  return out;
}

// Rewrites the pixels inside the existing buffer, which is never reallocated. The checks up to the
// stride test return false with the bitmap unchanged.
bool TOVANIC_InlineCMYKtoRGB(TovanicBitmap* bitmap, int useIcc) {
  if (!HasPixels(bitmap)) return false;
  const int type = bitmap->image_type;
  TOVANIC_IMAGE_TYPE newType;
  int newBpp;
  cmsUInt32Number inFormat, outFormat;
  switch (type) {
    case TOVANIC_IT_CMYK:
      newType = TOVANIC_IT_BITMAP, newBpp = 24, inFormat = TYPE_CMYK_8, outFormat = TYPE_BGR_8;
      break;
    case TOVANIC_IT_CMYKA:
      newType = TOVANIC_IT_BITMAP, newBpp = 32, inFormat = TYPE_CMYKA_8, outFormat = TYPE_BGRA_8;
      break;
    case TOVANIC_IT_CMYK16:
      newType = TOVANIC_IT_RGB16, newBpp = 48, inFormat = TYPE_CMYK_16, outFormat = TYPE_RGB_16;
      break;
    case TOVANIC_IT_CMYKA16:
      newType = TOVANIC_IT_RGBA16, newBpp = 64, inFormat = TYPE_CMYKA_16, outFormat = TYPE_RGBA_16;
      break;
    default:
      return false;
  }
  const int oldBpp = Bpp(bitmap);
  const unsigned oldSamples = type == TOVANIC_IT_CMYK || type == TOVANIC_IT_CMYK16 ? 4 : 5;
  const bool wide = type == TOVANIC_IT_CMYK16 || type == TOVANIC_IT_CMYKA16;
  // Only the layouts these types are made with can be rewritten in place.
  if (oldBpp != static_cast<int>(oldSamples * (wide ? 16 : 8))) return false;
  const unsigned w = Width(bitmap), h = Height(bitmap);
  const uint64_t newStride = tovanic::StrideFor(w, static_cast<uint64_t>(newBpp));
  // Kept aside because applyLayout replaces bitmap->stride, while the loops still need the old
  // spacing to find the unread rows.
  const size_t oldStride = bitmap->stride;
  // Rows are compacted from the first onward. A wider new row would run into old rows that have
  // not been read yet.
  if (newStride > oldStride && h > 0) return false;
  const bool alpha = oldSamples == 5;
  auto applyLayout = [&]() {
    bitmap->image_type = newType;
    bitmap->header.biBitCount = static_cast<uint16_t>(newBpp);
    if (alpha) bitmap->alpha_type = TOVANIC_ALPHA_STRAIGHT;
    bitmap->stride = static_cast<uint32_t>(newStride);
  };

  if (useIcc && TOVANIC_HasICCProfile(bitmap)) {
    cmsHPROFILE embedded = cmsOpenProfileFromMem(bitmap->icc.data, bitmap->icc.length);
    cmsHPROFILE srgb = embedded != nullptr ? cmsCreate_sRGBProfileTHR(nullptr) : nullptr;
    cmsHTRANSFORM transform =
        srgb != nullptr
            ? cmsCreateTransform(embedded, inFormat, srgb, outFormat, INTENT_PERCEPTUAL, 0)
            : nullptr;
    if (transform != nullptr) {
      // The transform writes to a separate row instead of over its own input. Zero filling gives
      // the padding at the row's end a defined value, and a size of at least 1 keeps an empty row
      // from looking like a failed allocation.
      uint8_t* row = static_cast<uint8_t*>(calloc(newStride ? newStride : 1, 1));
      if (row == nullptr) {
        cmsDeleteTransform(transform);
        cmsCloseProfile(srgb);
        cmsCloseProfile(embedded);
        return false;
      }
      // Done only once the row buffer exists, so a failed allocation leaves type, depth and stride
      // as they were.
      applyLayout();
      const unsigned newSamples = alpha ? 4 : 3;
      for (unsigned y = 0; y < h; ++y) {
        const uint8_t* old = bitmap->bits + oldStride * y;
        cmsDoTransform(transform, old, row, w);
        if (alpha) {
          for (unsigned x = 0; x < w; ++x) {
            if (wide)
              Put16(row, newSamples * x + 3, Get16(old, 5 * x + 4));
            else
              row[newSamples * x + 3] = old[5 * x + 4];
          }
        }
        // As newStride is at most oldStride, new row y ends no later than old row y + 1 begins, so
        // this copy cannot overwrite unread pixels.
        memcpy(bitmap->bits + newStride * y, row, newStride);
      }
      free(row);
      cmsDeleteTransform(transform);
      cmsCloseProfile(srgb);
      cmsCloseProfile(embedded);
      TOVANIC_DestroyICCProfile(bitmap);
      return true;
    }
    // Reached when no transform could be made; the pixels are then converted by the plain formula
    // below.
    if (srgb != nullptr) cmsCloseProfile(srgb);
    if (embedded != nullptr) cmsCloseProfile(embedded);
  }

  applyLayout();
  const unsigned newSamples = alpha ? 4 : 3;
  for (unsigned y = 0; y < h; ++y) {
    const uint8_t* old = bitmap->bits + oldStride * y;
    uint8_t* now = bitmap->bits + newStride * y;
    // Each new pixel starts at or before its old pixel, never past the next one: read the
    // whole old pixel before writing.
    for (unsigned x = 0; x < w; ++x) {
      if (wide) {
        // All samples, alpha included, are read before the first Put16. In an 8-bit CMYK row, for
        // instance, pixel 1 is read from bytes 4 to 7 and written to bytes 3 to 5, which overlap.
        const unsigned short c = Get16(old, oldSamples * x), m = Get16(old, oldSamples * x + 1),
                             yy = Get16(old, oldSamples * x + 2), k = Get16(old, oldSamples * x + 3);
        const unsigned short a = alpha ? Get16(old, 5 * x + 4) : 0;
        unsigned short r, g, b;
        CMYKToRGB16(c, m, yy, k, r, g, b);
        Put16(now, newSamples * x, r);
        Put16(now, newSamples * x + 1, g);
        Put16(now, newSamples * x + 2, b);
        if (alpha) Put16(now, 4 * x + 3, a);
      } else {
        const uint8_t* p = old + oldSamples * x;
        const uint8_t c = p[0], m = p[1], yy = p[2], k = p[3], a = alpha ? p[4] : 0;
        unsigned char r, g, b;
        CMYKToRGB8(c, m, yy, k, r, g, b);
        uint8_t* q = now + newSamples * x;
        q[0] = b;
        q[1] = g;
        q[2] = r;
        if (alpha) q[3] = a;
      }
    }
  }
  // The embedded profile described the CMYK samples and no longer fits the RGB pixels.
  TOVANIC_DestroyICCProfile(bitmap);
  return true;
}

// ---- CIE Lab ----------------------------------------------------------------------------

namespace {

// Inverse of the CIE Lab curve: a cube above the threshold and a straight line below it, where
// 0.13793103 is 16/116.
inline float LabInverse(float f) {
  const float f3 = f * f * f;
  return f3 > 0.008856f ? f3 : (f - 0.13793103f) / 7.787f;
}

// The sRGB transfer curve. Negative input, which out-of-gamut colours produce, takes the linear
// branch and so never reaches pow.
inline float Compand(float v) {
  return v > 0.0031308f ? 1.055f * std::pow(v, 0.41666666f) - 0.055f : 12.92f * v;
}

// Turns a 0 to 1 channel into an integer sample by truncation. The negated test maps negative
// values and NaN to 0, and values from full upward are capped, so the cast stays in range.
inline unsigned Store(float v, float full) {
  const float s = v * full;
  if (!(s >= 1.0f)) return 0;
  if (s >= full) return static_cast<unsigned>(full);
  return static_cast<unsigned>(s);
}

// Goes from Lab to XYZ, scaled by the D65 white point, and then through the XYZ to linear sRGB
// matrix. The results are not clamped; Store does that.
void LabToRgb(float L, float a, float b, float rgb[3]) {
  const float fy = (L + 16.0f) / 116.0f;
  const float fx = a / 500.0f + fy;
  const float fz = fy - b / 200.0f;
  const float X = LabInverse(fx) * 95.047f / 100.0f;
  const float Y = LabInverse(fy) * 100.0f / 100.0f;
  const float Z = LabInverse(fz) * 108.883f / 100.0f;
  rgb[0] = Compand(3.2406f * X - 1.5372f * Y - 0.4986f * Z);
  rgb[1] = Compand(-0.9689f * X + 1.8758f * Y + 0.0415f * Z);
  rgb[2] = Compand(0.0557f * X - 0.2040f * Y + 1.0570f * Z);
}

}  // namespace

bool ConvertLABtoRGB(TovanicBitmap* bitmap) {
  if (!HasPixels(bitmap)) return false;
  const int type = bitmap->image_type;
  const int bpp = Bpp(bitmap);
  if (!(type == TOVANIC_IT_RGB16 || type == TOVANIC_IT_RGBA16 ||
        (type == TOVANIC_IT_BITMAP && bpp >= 24)))
    return false;
  const unsigned w = Width(bitmap), h = Height(bitmap);
  // Must come before the step calculation, which divides by w.
  if (w == 0 || h == 0) return true;  // nothing to convert
  const bool wide = type != TOVANIC_IT_BITMAP;
  const uint64_t rowBytes = (static_cast<uint64_t>(w) * static_cast<unsigned>(bpp) + 7) / 8;
  // Samples per pixel, derived from the row size: ten pixels of 48 bits take 60 bytes, so 60 / 10
  // / 2 = 3. A fourth sample is stepped over and keeps its value.
  const unsigned step = static_cast<unsigned>(rowBytes / w / (wide ? 2 : 1));
  if (step < 3) return false;
  for (unsigned y = 0; y < h; ++y) {
    uint8_t* row = bitmap->bits + static_cast<size_t>(y) * bitmap->stride;
    for (unsigned x = 0; x < w; ++x) {
      float rgb[3];
      if (wide) {
        const unsigned i = step * x;
        // Scales L to 0..100 and the other two to -128..128. The 8-bit branch uses the same
        // ranges, so byte 0 gives -128 and byte 255 gives +128.
        LabToRgb(Get16(row, i) * 0.0015259022f, Get16(row, i + 1) * 0.0039063096f - 128.0f,
                 Get16(row, i + 2) * 0.0039063096f - 128.0f, rgb);
        for (unsigned c = 0; c < 3; ++c) Put16(row, i + c, Store(rgb[c], 65535.0f));
      } else {
        uint8_t* p = row + step * x;
        // The Lab samples lie in the order L, a, b, but the result is written blue first, as
        // standard bitmaps expect. LabToRgb has taken all three values before any byte is
        // overwritten.
        LabToRgb(p[0] * 0.39215687f, p[1] * 1.0039216f - 128.0f, p[2] * 1.0039216f - 128.0f, rgb);
        p[2] = static_cast<uint8_t>(Store(rgb[0], 255.0f));
        p[1] = static_cast<uint8_t>(Store(rgb[1], 255.0f));
        p[0] = static_cast<uint8_t>(Store(rgb[2], 255.0f));
      }
    }
  }
  return true;
}
