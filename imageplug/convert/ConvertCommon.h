// Helpers shared by the conversion units (not exported).
#pragma once

#include <cstdint>
#include <cstring>

#include "common/raster/luma_tables.h"
#include "imageplug/convert/ConversionTables.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/MetadataStore.h"

namespace tovanic {
namespace convert {

inline bool HasPixelRows(const TovanicBitmap* b) {
  return b != nullptr && b->has_pixels && b->bits != nullptr;
}

inline int DepthOf(const TovanicBitmap* b) { return static_cast<int16_t>(b->header.biBitCount); }
inline int WidthOf(const TovanicBitmap* b) { return b->header.biWidth; }
inline int HeightOf(const TovanicBitmap* b) { return b->header.biHeight; }

// Row y counted from the bottom.
inline uint8_t* Row(TovanicBitmap* b, int y) { return TOVANIC_GetScanLineDownTop(b, y); }

inline bool Is565(const TovanicBitmap* b) {
  return b->red_mask == 0xF800 && b->green_mask == 0x07E0 && b->blue_mask == 0x001F;
}
inline bool Is555(const TovanicBitmap* b) {
  return b->red_mask == 0x7C00 && b->green_mask == 0x03E0 && b->blue_mask == 0x001F;
}

inline uint8_t Widen5(unsigned v) { return static_cast<uint8_t>((v * 255) / 31); }
inline uint8_t Widen6(unsigned v) { return static_cast<uint8_t>((v * 255) / 63); }

inline uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void PutWord(uint8_t* p, unsigned v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Blue, green, red of a 16-bit pixel.
inline void Widen16(uint16_t w, bool is565, uint8_t* bgr) {
  if (is565) {
    bgr[0] = Widen5(w & 0x1F);
    bgr[1] = Widen6((w >> 5) & 0x3F);
    bgr[2] = Widen5((w >> 11) & 0x1F);
  } else {
    bgr[0] = Widen5(w & 0x1F);
    bgr[1] = Widen5((w >> 5) & 0x1F);
    bgr[2] = Widen5((w >> 10) & 0x1F);
  }
}

// Palette index of pixel x of a 1-, 4- or 8-bit row (leftmost pixel in the high bits).
inline unsigned IndexAt(const uint8_t* row, int x, int bpp) {
  switch (bpp) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    default: return row[x];
  }
}

// 16-bit samples are little-endian words; the high byte narrows them to 8 bits.
inline uint8_t High(const uint8_t* sample) { return sample[1]; }

// float to 8 bits: 255 above 1.0, else trunc(v x 255 (single) + 0.5 (double)) clamped.
inline uint8_t FloatTo8(float v) {
  if (v > 1.0f) return 255;
  const float scaled = v * 255.0f;
  const double d = static_cast<double>(scaled) + 0.5;
  if (!(d > 0.0)) return 0;  // negative values and NaN
  return d >= 255.0 ? 255 : static_cast<uint8_t>(d);
}

inline uint8_t AddClamp(unsigned a, unsigned b) {
  const unsigned s = a + b;
  return static_cast<uint8_t>(s > 255 ? 255 : s);
}

// A copy of all 2^bpp palette entries (a 256-entry block), so every index of the pixels
// finds an entry. Null when the bitmap has no palette or the copy cannot be made.
inline RGBQUAD* CopyPalette(const TovanicBitmap* b) {
  const int bpp = DepthOf(b);
  if (b->palette == nullptr || bpp < 1 || bpp > 8) return nullptr;
  RGBQUAD* copy = static_cast<RGBQUAD*>(calloc(256, sizeof(RGBQUAD)));
  if (copy != nullptr) memcpy(copy, b->palette, (size_t{1} << bpp) * sizeof(RGBQUAD));
  return copy;
}

// Metadata map, resolution and thumbnail of a converted result.
inline void CopyExtras(TovanicBitmap* dst, TovanicBitmap* src) {
  TOVANIC_CloneBitmapMetadata(dst, src, true);
}

}  // namespace convert
}  // namespace tovanic
