// CCITT Group 4 compression of packed 1-bit pages through libtiff's Group 4 encoder.
#pragma once

#include <cstdint>
#include <ostream>

#include "common/tn_export.h"

namespace tovanic {

// Writes the page as a one-strip Group 4 TIFF (min-is-white) to output. Rows of ⌈width / 8⌉
// bytes start at bits + r x stride, set bits black.
bool TiffConvert(const char* name, std::ostream* output, const uint8_t* bits, int32_t width,
                 int32_t height, int32_t stride);
// Writes the raw Group 4 strip of the page (no TIFF structure) to output.
bool CcittConvert(std::ostream* output, const uint8_t* bits, int32_t width, int32_t height,
                  int32_t stride);

}  // namespace tovanic

// Compresses a packed 1-bit page (leftmost pixel in the most significant bit, set bits
// black; row r at bits + r x stride) to a raw CCITT Group 4 strip. Returns a heap block the
// caller releases with free (tovanic_free), its byte length through length; null on failure.
TN_EXTERN_C TN_EXPORT uint8_t* TOVANIC_CompressCCITT4(const uint8_t* bits, int* length,
                                                      int32_t width, int32_t height,
                                                      int32_t stride);
