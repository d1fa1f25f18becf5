// Small helpers of the filter tests: raw buffers with padded, possibly bottom-up rows.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace tnfilters_test {

// A raw pixel buffer of `height` rows of |stride| bytes; with a negative stride row 0 is
// the last block in memory (the buffer is walked bottom-up), as the host passes them.
struct Raw {
  int width = 0;
  int height = 0;
  int bpp = 0;
  int stride = 0;
  std::vector<uint8_t> data;

  Raw() = default;
  Raw(int w, int h, int depth, int strideBytes, uint8_t fill = 0)
      : width(w), height(h), bpp(depth), stride(strideBytes),
        data(static_cast<size_t>(std::abs(strideBytes)) * h, fill) {}

  // Pointer to row 0 (what the exports take as bits).
  uint8_t* bits() {
    return stride >= 0 ? data.data() : data.data() + static_cast<size_t>(-stride) * (height - 1);
  }
  uint8_t* row(int y) { return bits() + static_cast<std::ptrdiff_t>(y) * stride; }
  uint8_t* px(int x, int y) { return row(y) + static_cast<size_t>(x) * (bpp / 8); }

  // 1-bit pixel: true for white (bit set).
  bool white(int x, int y) { return (row(y)[x >> 3] >> (7 - (x & 7))) & 1; }
  void setBit(int x, int y, bool whiteBit) {
    uint8_t mask = static_cast<uint8_t>(0x80u >> (x & 7));
    if (whiteBit) row(y)[x >> 3] |= mask;
    else row(y)[x >> 3] &= static_cast<uint8_t>(~mask);
  }
};

inline int PackedRow(int width, int bpp) { return (width * bpp + 7) / 8; }

}  // namespace tnfilters_test
