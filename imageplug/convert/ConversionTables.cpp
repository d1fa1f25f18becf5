/*
 * Both lookup tables are computed during compilation by constexpr loops, and sample entries are
 * then asserted, so a change in rounding stops the build.
 */
#include "imageplug/convert/ConversionTables.h"

namespace tovanic {

namespace {

constexpr ByteTable256 MakeMulDiv255() {
  ByteTable256 t{};
  for (unsigned a = 0; a < 256; ++a)
    for (unsigned b = 0; b < 256; ++b) t[a][b] = static_cast<uint8_t>((a * b + 127) / 255);
  return t;
}

constexpr ByteTable256 MakeUnpremultiply() {
  ByteTable256 t{};
  // Row 0 keeps its initial zeros, which avoids dividing by zero alpha.
  for (unsigned a = 1; a < 256; ++a) {
    const float scale = 255.0f / static_cast<float>(a);
    for (unsigned c = 0; c < 256; ++c) {
      // A float times an 8-bit value is exact in double; truncation is the floor here.
      const double v = static_cast<double>(scale) * static_cast<double>(c);
      // Colours above their alpha would pass 255: a = 100, c = 200 gives about 510, stored as 255.
      t[a][c] = v >= 255.0 ? 255 : static_cast<uint8_t>(v);
    }
  }
  return t;
}

}  // namespace

constexpr ByteTable256 MulDiv255Table = MakeMulDiv255();
constexpr ByteTable256 UnpremultiplyTable = MakeUnpremultiply();

static_assert(MulDiv255Table[54][30] == 6 && MulDiv255Table[182][20] == 14, "grey weights");
// 255 / 7 rounds down in single precision, so 7 times it falls just under 255 and truncates to
// 254.
static_assert(UnpremultiplyTable[7][7] == 254 && UnpremultiplyTable[25][5] == 50,
              "single-precision scale");

}  // namespace tovanic
