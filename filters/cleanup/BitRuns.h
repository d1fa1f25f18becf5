// Run walking along 1-bit rows (most significant bit first, 0 black): the next black or
// white pixel from a column, skipping whole white (black) bytes.
#pragma once

#include <cstdint>

namespace tn::filters {

inline bool BitIsBlack(const unsigned char* row, uint32_t x) {
  return !((row[x >> 3] >> (7 - (x & 7))) & 1);
}

inline void WhitenBit(unsigned char* row, uint32_t x) {
  row[x >> 3] |= static_cast<unsigned char>(0x80u >> (x & 7));
}

inline void BlackenBit(unsigned char* row, uint32_t x) {
  row[x >> 3] &= static_cast<unsigned char>(~(0x80u >> (x & 7)));
}

// First column in [x, end) whose pixel is black; end when there is none.
inline uint32_t NextBlackBit(const unsigned char* row, uint32_t x, uint32_t end) {
  while (x < end) {
    if ((x & 7) == 0 && x + 8 <= end && row[x >> 3] == 0xFF) {
      x += 8;
      continue;
    }
    if (BitIsBlack(row, x)) return x;
    ++x;
  }
  return end;
}

// First column in [x, end) whose pixel is white; end when there is none.
inline uint32_t NextWhiteBit(const unsigned char* row, uint32_t x, uint32_t end) {
  while (x < end) {
    if ((x & 7) == 0 && x + 8 <= end && row[x >> 3] == 0x00) {
      x += 8;
      continue;
    }
    if (!BitIsBlack(row, x)) return x;
    ++x;
  }
  return end;
}

}  // namespace tn::filters
