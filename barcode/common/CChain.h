// CChain: an 8-direction chain code (1 up, 2 up-right, 3 right, 4 down-right, 5 down,
// 6 down-left, 7 left, 8 up-left, y growing downwards; 0 ends a chain) and its tables.
#pragma once

#include <cstdint>

namespace tnbc {

class CChain {
 public:
  static constexpr unsigned c_uiDirectionsCount = 8;
  // Code by index; an index past 8 wraps (9 -> 1 ... 16 -> 8).
  static const unsigned char c_xbDirections[16];
  // Steps by code: index 0 and 17..19 do not move, 9..16 repeat 1..8.
  static const int c_xiDeltaX[20];
  static const int c_xiDeltaY[20];

  CChain(int32_t x, int32_t y, const char* codes, unsigned length)
      : m_iX(x), m_iY(y), m_pBegin(codes), m_pEnd(codes + length) {}

  int32_t m_iX;
  int32_t m_iY;
  const char* m_pBegin;
  const char* m_pEnd;
};

}  // namespace tnbc
