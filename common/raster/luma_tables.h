// Grey weights shared by every library that turns colour into grey: grey = TR[red] +
// TG[green] + TB[blue], with TR[i] = round(54 i / 255), TG[i] = round(182 i / 255),
// TB[i] = round(19 i / 255), halves rounded up. The weights sum to 255, so white stays white.
#pragma once

namespace tn {

extern const unsigned char TR[256];
extern const unsigned char TG[256];
extern const unsigned char TB[256];

// Grey of one blue-green-red pixel: the value itself when the three are equal.
inline unsigned char LumaOf(unsigned char blue, unsigned char green, unsigned char red) {
  if (blue == green && green == red) return red;
  return static_cast<unsigned char>(TR[red] + TG[green] + TB[blue]);
}

}  // namespace tn
