// Constant tables of the fax decoder (layouts described in FaxTables.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovanic {

// Run-length codes of white and black runs, grouped by code length (1 to 12 bits for white,
// 1 to 13 for black).
inline constexpr size_t kFaxWhiteRunCodesSize = 324;
inline constexpr size_t kFaxBlackRunCodesSize = 325;
extern const uint8_t kFaxWhiteRunCodes[kFaxWhiteRunCodesSize];
extern const uint8_t kFaxBlackRunCodes[kFaxBlackRunCodesSize];

// For every byte value, the position of its first set (clear) bit counted from the most
// significant bit, or 8 when it has none.
extern const uint8_t kFaxFirstSetBit[256];
extern const uint8_t kFaxFirstClearBit[256];

}  // namespace tovanic
