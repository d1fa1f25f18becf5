// Run-length code tables of the fax decoder (layout described in FaxTables.cpp).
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

}  // namespace tovanic
