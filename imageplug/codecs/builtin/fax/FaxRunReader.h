// Reading of one run-length code from fax data.
#pragma once

#include <cstdint>

namespace tovanic {

// Reads one run-length code of the given colour at *bitPos of source (bitCount bits, a
// multiple of 8, most significant bit of each byte first) and returns its run (0 to 2560).
// The bits are consumed as if the code were built one bit at a time and compared, after
// each bit, with the codes of that length of the grouped tables: a code consumes its own
// bits; when the source ends before a code is complete the result is -1 and *bitPos is
// bitCount; when no code matches up to the longest code's length (12 bits white, 13 black)
// the result is -1 and *bitPos has moved past those bits.
int32_t FaxReadRun(bool white, const uint8_t* source, int64_t bitCount, int64_t* bitPos);

}  // namespace tovanic
