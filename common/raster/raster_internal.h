// Internal building blocks of the raster helpers, shared with the code compiled next to them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tn::raster {

// Byte length of n pixels at a depth: whole bytes for 8/16/24/32/48/64 bits, else ceil(n / 8).
inline long long Bytes(long long n, int bpp) {
  switch (bpp) {
    case 8: return n;
    case 16: return 2 * n;
    case 24: return 3 * n;
    case 32: return 4 * n;
    case 48: return 6 * n;
    case 64: return 8 * n;
    default: return (n + 7) / 8;
  }
}

// Address of stored row y; 64-bit arithmetic so that large images never wrap.
template <typename T>
inline T* RowAt(T* bits, long long y, int stride) {
  return bits + static_cast<std::ptrdiff_t>(y) * stride;
}

// Copies `width` 1-bit pixels starting at column `left` of `row` to the start of `dst`
// (most significant bit first); the bits after the last pixel of dst's last byte are 0.
// Reads no byte of `row` past the one holding the last pixel.
void ExtractBits(const unsigned char* row, long long left, int width, unsigned char* dst);

// Writes the first `width` 1-bit pixels of `src` into `row` at column `left`; other pixels of
// `row` keep their values.
void InsertBits(const unsigned char* src, int width, unsigned char* row, long long left);

}  // namespace tn::raster
