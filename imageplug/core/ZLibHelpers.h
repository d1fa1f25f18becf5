// zlib helpers of the codec library: CRC-32, compression into a caller's buffer and
// decompression into a caller's buffer or a new block.
#pragma once

#include <cstdint>

#include "common/tn_export.h"

// zlib's CRC-32 of length bytes continuing from crc.
TN_EXTERN_C TN_EXPORT uint32_t TOVANIC_ZLibCRC32(uint32_t crc, const uint8_t* buffer,
                                                 uint32_t length);

// Compresses source into destination (at most destinationSize bytes); the compressed
// length, or 0 on failure.
TN_EXTERN_C TN_EXPORT uint32_t TOVANIC_ZLibCompress(uint8_t* destination, uint32_t destinationSize,
                                                    const uint8_t* source, uint32_t sourceSize,
                                                    int level);

// Inflates source into buffer (expectedSize bytes) or, when it does not fit or no buffer is
// given, into a new block that the caller frees with free. *status: 0, or 3 for out of
// memory or a size beyond what the helper handles; *outLength: bytes produced.
TN_EXTERN_C TN_EXPORT uint8_t* TOVANIC_ZLibDecompress(const uint8_t* source, uint32_t sourceSize,
                                                      uint8_t* buffer, int expectedSize,
                                                      int* status, uint32_t* outLength);
