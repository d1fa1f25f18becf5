// Pixel access shared by the region effects (emboss, noise, artistic, distortion, relief,
// block and contour effects): the colour samples of a pixel at each depth, the per-channel
// offsets of a colour argument, and rows of byte or 16-bit samples.
//
// Colour samples: 8 bpp the pixel's byte; 24 and 32 bpp bytes 0, 1, 2 (blue, green, red);
// 48 and 64 bpp 16-bit words 0, 1, 2 (red, green, blue). The alpha byte of 32 bpp and the
// alpha word of 64 bpp are not colour samples and the effects never compute them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "filters/pixel/PixelRegion.h"

namespace tn::filters::pixel {

struct EffectFormat {
  int pixelBytes = 0;    // bytes per pixel
  int pixelSamples = 0;  // samples per pixel, alpha included
  int channels = 0;      // colour samples per pixel: 1 or 3
  bool words = false;    // 16-bit samples
  int max = 0;           // 255 or 65535
};

// The format of 8, 24, 32, 48 and 64 bpp; false for every other depth.
inline bool EffectFormatOf(int bpp, EffectFormat* f) {
  switch (bpp) {
    case 8: *f = {1, 1, 1, false, 255}; return true;
    case 24: *f = {3, 3, 3, false, 255}; return true;
    case 32: *f = {4, 4, 3, false, 255}; return true;
    case 48: *f = {6, 3, 3, true, 65535}; return true;
    case 64: *f = {8, 4, 3, true, 65535}; return true;
    default: return false;
  }
}

// Offset of colour channel `channel` taken from a colour 0xAARRGGBB: 8 bpp the blue byte;
// 24 and 32 bpp blue, green, red for samples 0, 1, 2; 48 and 64 bpp red, green, blue for
// words 0, 1, 2, each byte x 257.
inline int ColourOffset(uint32_t colour, int bpp, int channel) {
  const Argb c(colour);
  if (bpp == 48 || bpp == 64) return 257 * (channel == 0 ? c.red : channel == 1 ? c.green : c.blue);
  if (bpp == 8) return c.blue;
  return channel == 0 ? c.blue : channel == 1 ? c.green : c.red;
}

// A row of samples of type S (uint8_t or uint16_t) starting at a byte address that need not
// be aligned; index i is the i-th sample of the row.
template <typename S>
struct SampleRow {
  const unsigned char* p;
  S operator[](std::ptrdiff_t i) const {
    S v;
    std::memcpy(&v, p + i * static_cast<std::ptrdiff_t>(sizeof(S)), sizeof(S));
    return v;
  }
};
template <typename S>
struct MutableSampleRow {
  unsigned char* p;
  S Get(std::ptrdiff_t i) const {
    S v;
    std::memcpy(&v, p + i * static_cast<std::ptrdiff_t>(sizeof(S)), sizeof(S));
    return v;
  }
  void Set(std::ptrdiff_t i, S v) const {
    std::memcpy(p + i * static_cast<std::ptrdiff_t>(sizeof(S)), &v, sizeof(S));
  }
};

// The region as the distortion, relief and block effects read their sources: at 48 and 64
// bpp the stride counts in 16-bit units, so an odd stride is halved toward zero first.
inline PixelRegion SourceRegionOf(const PixelRegion& region) {
  PixelRegion source = region;
  if (IsWordDepth(region.bpp)) source.stride = (region.stride / 2) * 2;
  return source;
}

// Calls body(S tag) with S = uint16_t for 16-bit formats and uint8_t otherwise.
template <typename Body>
void WithSampleType(const EffectFormat& f, Body&& body) {
  if (f.words)
    body(uint16_t{});
  else
    body(uint8_t{});
}

// True for the samples that are colour samples (not the alpha sample of 32 and 64 bpp).
inline bool IsColourSample(const EffectFormat& f, std::ptrdiff_t sampleInRow) {
  return f.pixelSamples != 4 || sampleInRow % 4 != 3;
}

}  // namespace tn::filters::pixel
