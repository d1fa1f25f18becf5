// EXIF blocks ("Exif" 0 0 followed by a TIFF structure): the reader that stores their tags
// in a bitmap's metadata map and the writer that encodes a bitmap's tags into a new block.
#pragma once

#include <cstdint>

#include "common/tn_export.h"
#include "imageplug/core/TovanicTypes.h"

// Stores the block's main, EXIF, GPS, interoperability and maker-note tags in the bitmap
// (and its JPEG thumbnail, when the second directory describes one). The block stays the
// caller's. False for a block that is not an EXIF block or whose second directory runs
// past its end.
TN_EXTERN_C TN_EXPORT bool jpeg_read_exif_profile(TovanicBitmap* bitmap, const uint8_t* block,
                                                  unsigned length);

// A new block (freed by the caller with free) holding the bitmap's main, EXIF and GPS tags
// and its resolution; null when nothing could be encoded, memory is short or the encoding
// does not fit one block. *outLength receives the block's size (the encoded size on failure).
TN_EXTERN_C TN_EXPORT uint8_t* jpeg_encode_exif_profile(TovanicBitmap* bitmap,
                                                        unsigned* outLength);

namespace tovanic {

// Largest TIFF structure a block may carry (one JPEG APP1 segment).
constexpr unsigned kMaxExifEncoding = 0xFFE0;

// Compares up to n characters without regard to case: -1 for a null name; the comparison
// stops at the end of either text, and a shorter text differs.
int exif_strnicmp(const char* name, const char* text, int n);

}  // namespace tovanic
