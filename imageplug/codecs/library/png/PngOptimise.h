// The size-optimised PNG save's reductions: 24-bit images of at most 256 colours become
// palette images with near colours merged; the byte values of grey, 24- and 32-bit images
// may be merged into fewer levels; the spread of the byte values picks the row filters.
#pragma once

#include <cstdint>
#include <vector>

#include "imageplug/core/TovanicTypes.h"

namespace tovanic::png {

// A palette image: entries B, G, R, 255 sorted by decreasing B + G + R, and one index byte
// per pixel, image rows from the top.
struct PaletteImage {
  std::vector<RGBQUAD> palette;
  std::vector<uint8_t> indices;
};

// The distinct colours of a 24-bit bitmap in storage order (stable on equal brightness),
// sorted and with near colours merged at reduction level `level`. False when the bitmap has
// more than 256 colours. Throws std::bad_alloc.
bool ReduceToPalette(TovanicBitmap* bitmap, int64_t level, PaletteImage* out);

// Merges near colours of a sorted palette: returns for every entry the index of its group's
// entry in *merged (the merged palette, in group order).
std::vector<uint8_t> MergeNearColours(const std::vector<RGBQUAD>& sorted, int64_t level,
                                      std::vector<RGBQUAD>* merged);

// Byte map of an image's pixel bytes and the spread of the mapped values.
struct ByteMap {
  uint8_t map[256];
  bool reducing;     // more than 128 values occur: near values are merged
  double deviation;  // standard deviation of the mapped values (counted from 1)
};

// Occurrences of each byte value in the first width x bpp / 8 bytes of every row.
void CountBytes(TovanicBitmap* bitmap, uint64_t counts[256]);

// Builds the map from the counts of `total` bytes at reduction level `level` (window
// 44 - 4 x level). False when a reducing map is needed and the window is not positive.
bool BuildByteMap(const uint64_t counts[256], uint64_t total, int64_t level, ByteMap* out);

// zlib level of a size-optimised save of `bytes` pixel bytes.
int OptimisedZlibLevel(uint64_t bytes);

}  // namespace tovanic::png
