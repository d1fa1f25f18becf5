/*
 * Both operations count the region's levels, turn the counts into lookup tables and send the
 * colour samples through them. The region is changed in place, so counting has to be finished
 * before the first sample is rewritten. HistogramEqualize chooses between a byte path and a 16-bit
 * path by depth, and both use one table for all channels, while StretchHistogram builds one per
 * channel. Alpha is neither counted nor changed.
 */
#include "filters/pixel/HistogramOperations.h"

#include <cstdint>
#include <cstring>

#include "filters/pixel/ColourPixels.h"
#include "filters/pixel/PixelMemory.h"

namespace tn::filters::pixel {

namespace {

// Grey level of a 24/32-bit pixel (blue, green, red bytes).
inline int Grey8(const unsigned char* p) {
  // The weights add up to 1, so the result stays a valid table index; the fraction is cut off.
  // Bytes 10, 20, 30 give 1.1 + 11.8 + 9 = 21.9, so 21.
  return static_cast<int>((0.11 * p[0] + 0.59 * p[1]) + 0.3 * p[2]);
}

// Grey level of a 48/64-bit pixel (red, green, blue words).
inline int Grey16(const unsigned char* p) {
  return static_cast<int>((0.3 * LoadWord(p) + 0.59 * LoadWord(p + 2)) + 0.11 * LoadWord(p + 4));
}

void Equalize8(const PixelRegion& region) {
  // Four interleaved counters per level keep repeated levels from stalling on one cell.
  uint64_t counts[4][256];
  std::memset(counts, 0, sizeof counts);
  const bool grey = region.bpp == 8;
  for (int r = 0; r < region.height; ++r) {
    const unsigned char* p = region.Row(r);
    if (grey) {
      int x = 0;
      for (; x + 4 <= region.width; x += 4) {
        ++counts[0][p[x]];
        ++counts[1][p[x + 1]];
        ++counts[2][p[x + 2]];
        ++counts[3][p[x + 3]];
      }
      for (; x < region.width; ++x) ++counts[0][p[x]];
    } else {
      const int bytes = region.bpp / 8;
      for (int x = 0; x < region.width; ++x, p += bytes) ++counts[x & 3][Grey8(p)];
    }
  }
  const double n = static_cast<double>(static_cast<long long>(region.width) * region.height);
  const double factor = 255 / n;
  uint8_t table[256];
  uint64_t cumulative = 0;
  for (int i = 0; i < 256; ++i) {
    cumulative += counts[0][i] + counts[1][i] + counts[2][i] + counts[3][i];
    // With 510 pixels the factor is 0.5; if 101 of them are at or below level i, the entry is 50.5
    // cut to 50. The caller has ruled out an empty region, so n is not zero.
    const double v = static_cast<double>(cumulative) * factor;
    table[i] = static_cast<uint8_t>(v >= 255 ? 255 : static_cast<int>(v));
  }
  for (int r = 0; r < region.height; ++r) {
    unsigned char* p = region.Row(r);
    if (grey || region.bpp == 24) {
      const std::ptrdiff_t bytes = grey ? region.width : 3 * static_cast<std::ptrdiff_t>(region.width);
      // At 24 bits each byte of the pixels is a colour sample, so the row can be mapped as one run
      // of bytes, as at 8 bits.
      for (std::ptrdiff_t i = 0; i < bytes; ++i) p[i] = table[p[i]];
    } else {
      for (int x = 0; x < region.width; ++x, p += 4) {
        p[0] = table[p[0]];
        p[1] = table[p[1]];
        p[2] = table[p[2]];
      }
    }
  }
}

int Equalize16(const PixelRegion& region) {
  HeapArray<uint64_t> counts(65536);
  HeapArray<uint16_t> table(65536);
  if (!counts || !table) return 3;
  std::memset(counts.get(), 0, 65536 * sizeof(uint64_t));
  ForEachPixel(region, [&](unsigned char* p) { ++counts[Grey16(p)]; });
  const double n = static_cast<double>(static_cast<long long>(region.width) * region.height);
  uint64_t cumulative = 0;
  for (int i = 0; i < 65536; ++i) {
    cumulative += counts[i];
    // Dividing before scaling makes the ratio exactly 1 once the count reaches n, so the top entry
    // is 65535.
    const double v = static_cast<double>(cumulative) / n * 65535;
    table[i] = static_cast<uint16_t>(v >= 65535 ? 65535 : static_cast<int>(v));
  }
  ForEachPixel(region, [&](unsigned char* p) {
    for (int c = 0; c < 3; ++c) StoreWord(p + 2 * c, table[LoadWord(p + 2 * c)]);
  });
  return 0;
}

}  // namespace

int HistogramEqualize(const PixelRegion& region) {
  const int bpp = region.bpp;
  if (bpp != 8 && bpp != 24 && bpp != 32 && bpp != 48 && bpp != 64) return 0;
  if (region.Empty()) return 0;  // no pixel to count: no table (and no 255 / 0)
  if (bpp == 48 || bpp == 64) return Equalize16(region);
  Equalize8(region);
  return 0;
}

void StretchHistogram(const PixelRegion& region, int imageWidth, int imageHeight) {
  if (region.bpp != 24 && region.bpp != 32) return;
  if (region.Empty()) return;
  // One 200th of the image: 1000 x 800 pixels give a cut of 4000.
  const long long cut = static_cast<long long>(imageWidth) * imageHeight / 200;
  uint64_t h[3][256];
  std::memset(h, 0, sizeof h);
  ForEachPixel(region, [&](unsigned char* p) {
    ++h[0][p[0]];
    ++h[1][p[1]];
    ++h[2][p[2]];
  });
  uint8_t table[3][256];
  for (int c = 0; c < 3; ++c) {
    // A negative cut share (negative image size) is reached at once, as any count is.
    int low = 0, high = 0;
    long long sum = 0;
    bool found = false;
    for (int i = 0; i < 256 && !found; ++i) {
      sum += static_cast<long long>(h[c][i]);
      if (sum >= cut) low = i, found = true;
    }
    sum = 0;
    found = false;
    for (int i = 255; i >= 0 && !found; --i) {
      sum += static_cast<long long>(h[c][i]);
      if (sum >= cut) high = i, found = true;
    }
    // A region with fewer pixels than the cut reaches it from neither end, so both points stay 0.
    // The full range then maps each level to itself, and it also avoids a division by zero.
    if (low == high) low = 0, high = 255;
    for (int v = 0; v < 256; ++v) {
      // With low 50 and high 200, level 80 becomes 30 * 255 / 150 = 51, and level 40 gives -17,
      // which is clamped to 0.
      const int s = ((v - low) * 255) / (high - low);
      table[c][v] = static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
    }
  }
  ForEachPixel(region, [&](unsigned char* p) {
    p[0] = table[0][p[0]];
    p[1] = table[1][p[1]];
    p[2] = table[2][p[2]];
  });
}

}  // namespace tn::filters::pixel
