// Grey weights shared by every library that turns colour into grey: grey = TR[red] +
// TG[green] + TB[blue], with TR[i] = round(54 i / 255), TG[i] = round(182 i / 255),
// TB[i] = round(19 i / 255), halves rounded up. The weights sum to 255, so white stays white.
#pragma once

#include <cstdint>

namespace tn {

extern const unsigned char TR[256];
extern const unsigned char TG[256];
extern const unsigned char TB[256];

// The same weights by arithmetic, equal to the tables for every byte value (checked over all
// 256): each is the high half of a 16 x 16-bit product, a form loops over whole rows
// vectorize to one multiply a channel (no table lookups).
constexpr uint16_t HighHalf(uint16_t x, uint16_t factor) {
  return static_cast<uint16_t>((static_cast<uint32_t>(x) * factor) >> 16);
}
constexpr uint16_t WeightRed(uint16_t v) { return HighHalf(static_cast<uint16_t>(3 * v + 7), 4627); }
constexpr uint16_t WeightGreen(uint16_t v) {
  return HighHalf(static_cast<uint16_t>(4 * v + 3), 11689);
}
constexpr uint16_t WeightBlue(uint16_t v) {
  return HighHalf(static_cast<uint16_t>(4 * v + 27), 1220);
}

// Grey of one blue-green-red pixel: the value itself when the three are equal.
inline unsigned char LumaOf(unsigned char blue, unsigned char green, unsigned char red) {
  if (blue == green && green == red) return red;
  return static_cast<unsigned char>(TR[red] + TG[green] + TB[blue]);
}

}  // namespace tn
