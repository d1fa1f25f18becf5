// Decoding of a raw CCITT fax strip into a caller's buffer of packed 1-bit rows.
#pragma once

#include <cstdint>

namespace tovanic {

// Decodes up to height rows of columns pixels (width when columns is 0) from source
// (sourceSize bytes) into destination, row after row in decoding order, destinationPitch
// bytes apart. Each row is padded to 32 bits with white; min(destinationPitch, padded row
// length) bytes of it are copied. k < 0 Group 4, k = 0 Group 3 one-dimensional, k > 0
// Group 3 two-dimensional; endOfLine and byteAlign are flags (non-zero set). reserved is not
// read. Rows that are not in the source leave the destination as it was. Nothing is
// decoded when the column count is not positive or too large to pad, when height is not
// positive, or when a buffer is missing. Always returns 0.
int LoadFax(const uint8_t* source, int32_t width, int32_t height, uint8_t* destination,
            uint32_t destinationPitch, int32_t k, int32_t columns, int32_t reserved,
            uint32_t sourceSize, int32_t endOfLine, int32_t byteAlign);

}  // namespace tovanic
