/*
 * Moves runs of 1-bit pixels between any bit position in an image row and a buffer that starts on
 * a byte boundary. Extraction shifts source bytes into whole output bytes, while insertion masks
 * partly covered bytes so that neighbouring pixels survive. Both use memcpy when the position is
 * byte-aligned.
 */
#include "common/raster/raster_internal.h"

#include <cstring>

namespace tn::raster {

void ExtractBits(const unsigned char* row, long long left, int width, unsigned char* dst) {
  if (width <= 0) return;
  const size_t n = static_cast<size_t>((width + 7) / 8);
  const unsigned char* s = row + (left >> 3);
  const int shift = static_cast<int>(left & 7);
  if (shift == 0) {
    memcpy(dst, s, n);
  } else {
    // Index of the last source byte that holds a pixel of the run, relative to s.
    const long long lastByte = (shift + static_cast<long long>(width) - 1) >> 3;
    for (size_t k = 0; k < n; ++k) {
      unsigned v = static_cast<unsigned>(s[k]) << shift;
      // With left 3 and width 5, lastByte is 0 and s[1] is not read; it could lie beyond the row's
      // end.
      if (static_cast<long long>(k) + 1 <= lastByte) v |= s[k + 1] >> (8 - shift);
      dst[k] = static_cast<unsigned char>(v);
    }
  }
  if (width & 7) dst[n - 1] &= static_cast<unsigned char>(0xFF00u >> (width & 7));
}

void InsertBits(const unsigned char* src, int width, unsigned char* row, long long left) {
  if (width <= 0) return;
  const int shift = static_cast<int>(left & 7);
  unsigned char* d = row + (left >> 3);
  if (shift == 0) {
    const size_t whole = static_cast<size_t>(width / 8);
    memcpy(d, src, whole);
    if (width & 7) {
      const unsigned char m = static_cast<unsigned char>(0xFF00u >> (width & 7));
      d[whole] = static_cast<unsigned char>((d[whole] & ~m) | (src[whole] & m));
    }
    return;
  }
  for (int j = 0; j < width;) {
    // Write as many bits as fit in the current destination byte.
    const long long c = left + j;
    const int bitInByte = static_cast<int>(c & 7);
    int n = 8 - bitInByte;
    if (n > width - j) n = width - j;
    // n source bits starting at bit j.
    const unsigned srcWord =
        static_cast<unsigned>(src[j >> 3]) << 8 |
        (((j >> 3) + 1) <= ((width - 1) >> 3) ? src[(j >> 3) + 1] : 0u);
    // With left 6 and width 5, the first pass puts source bits 0-1 into the low two bits of one
    // byte, the second puts bits 2-4 into the top three of the next.
    const unsigned bitsVal = (srcWord >> (16 - (j & 7) - n)) & ((1u << n) - 1);
    const unsigned m = ((1u << n) - 1) << (8 - bitInByte - n);
    unsigned char& dst = row[c >> 3];
    dst = static_cast<unsigned char>((dst & ~m) | (bitsVal << (8 - bitInByte - n)));
    j += n;
  }
}

}  // namespace tn::raster
