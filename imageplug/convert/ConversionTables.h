// Constant 256 x 256 tables of the 8-bit conversions.
#pragma once

#include <array>
#include <cstdint>

namespace tovanic {

typedef std::array<std::array<uint8_t, 256>, 256> ByteTable256;

// [a][b] = (a x b + 127) div 255: a x b / 255 rounded to nearest.
extern const ByteTable256 MulDiv255Table;
// [a][c] = 0 for a = 0, else min(255, floor(c x s_a)) with s_a = 255 / a in single
// precision and the product taken exactly.
extern const ByteTable256 UnpremultiplyTable;

}  // namespace tovanic
