// Tone curves: a byte table (256 entries, 8-bit samples) or a word table (65536 entries,
// 16-bit samples) applied to the colour samples of a region, and the brightness, contrast
// and gamma tables built from one number. Alpha samples are never changed.
#pragma once

#include <cstdint>

#include "filters/pixel/PixelRegion.h"

namespace tn::filters::pixel {

enum class ToneCurve { kBrightness, kContrast, kGamma };

// Byte table applied: 32 bpp blue, green, red of every pixel; 24 bpp every byte; 8, 16, 48
// and 64 bpp the first `width` bytes of each region row (one lookup per region pixel).
// Every other depth is left unchanged (below 8 bpp a walk of `width` bytes would run past
// the row).
void ApplyByteTable(const PixelRegion& region, const uint8_t* table);

// Word table applied: 48 bpp every word, 64 bpp red, green, blue of every pixel; other
// depths unchanged.
void ApplyWordTable(const PixelRegion& region, const uint16_t* table);

// The builders' tables: every value limited to the maximum first, then rounded half up,
// negative (or undefined) values giving 0.
void BuildByteTable(ToneCurve curve, double value, uint8_t table[256]);
void BuildWordTable(ToneCurve curve, double value, uint16_t* table);  // 65536 entries

// Builds the curve's table for the region's depth and applies it: byte table at 8, 24 and
// 32 bpp, word table at 48 and 64 bpp; other depths unchanged. A gamma of 0 or below (or
// not a number) has no exponent and leaves the samples unchanged.
void ApplyToneCurve(const PixelRegion& region, ToneCurve curve, double value);

}  // namespace tn::filters::pixel
