// Guard-byte canvases of the pixel filter tests: a buffer with guard rows above and below
// and guard bytes after each row, laid out top-down or bottom-up, and a check that only the
// allowed bits changed.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "filters/filter_test_util.h"
#include "support/tn_test_support.h"

namespace guard_canvas {

// width x height pixels with two guard rows above and below and `pad` guard bytes after
// each row; a negative sign lays the rows out bottom-up.
struct Canvas {
  int width, height, bpp, rowBytes, magnitude, sign;
  std::vector<uint8_t> memory;
  Canvas(int w, int h, int depth, int sign_, uint64_t seed, int pad = 5)
      : width(w), height(h), bpp(depth), rowBytes(tnfilters_test::PackedRow(w, depth)),
        magnitude(rowBytes + pad), sign(sign_), memory(static_cast<size_t>(magnitude) * (h + 4)) {
    tntest::Rng rng(seed);
    for (auto& b : memory) b = static_cast<uint8_t>(rng.below(256));
  }
  int stride() const { return sign * magnitude; }
  int MemoryRow(int y) const { return sign > 0 ? y + 2 : height + 1 - y; }
  uint8_t* row(int y) { return memory.data() + static_cast<size_t>(MemoryRow(y)) * magnitude; }
  uint8_t* bits() { return row(0); }
  void Fill(const std::vector<uint8_t>& pixel) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < rowBytes; ++x) row(y)[x] = pixel[x % pixel.size()];
  }
};

// Which bits of byte x of row y an export may change (0 = none).
using Allowed = std::function<uint8_t(int y, int x)>;

inline Allowed Nothing() { return [](int, int) -> uint8_t { return 0; }; }
inline Allowed Bytes(int top, int rows, int first, int count) {
  return [=](int y, int x) -> uint8_t {
    return y >= top && y < top + rows && x >= first && x < first + count ? 0xFF : 0;
  };
}
inline Allowed Bits(int top, int rows, int left, int width) {
  return [=](int y, int x) -> uint8_t {
    if (y < top || y >= top + rows) return 0;
    uint8_t mask = 0;
    for (int b = 0; b < 8; ++b)
      if (8 * x + b >= left && 8 * x + b < left + width) mask |= static_cast<uint8_t>(0x80 >> b);
    return mask;
  };
}

// Counts the bits outside `allowed` that changed; rows -2..height+1, all bytes.
inline int Trespass(const Canvas& before, Canvas& after, const Allowed& allowed) {
  int bad = 0;
  for (int y = -2; y < after.height + 2; ++y) {
    const size_t at = static_cast<size_t>(after.MemoryRow(y)) * after.magnitude;
    for (int x = 0; x < after.magnitude; ++x) {
      const uint8_t changed = before.memory[at + x] ^ after.memory[at + x];
      if (changed & ~allowed(y, x)) ++bad;
    }
  }
  return bad;
}

}  // namespace guard_canvas
