// Fax export: decodes a raw CCITT Group 3 or Group 4 strip into the caller's buffer.
#pragma once

#include <cstdint>

#include "common/tn_export.h"

// Arguments: source bytes, width, height, destination, destination pitch, K (< 0 Group 4,
// 0 Group 3 one-dimensional, > 0 Group 3 two-dimensional), columns (0: the width), an unused
// integer (pass 0), source size in bytes, end-of-line flag, byte-align flag. Rows are written
// top row first, 1 bit per pixel with set bits white. Returns 0.
TN_EXTERN_C TN_EXPORT int TOVANIC_LoadFAX(const uint8_t* source, int32_t width, int32_t height,
                                          uint8_t* destination, uint32_t destinationPitch,
                                          int32_t k, int32_t columns, int32_t reserved,
                                          uint32_t sourceSize, int32_t endOfLine,
                                          int32_t byteAlign);
