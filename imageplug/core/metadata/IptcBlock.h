// IPTC blocks: sequences of IIM datasets (0x1C, record, dataset, 16-bit big-endian length,
// data) read into and written from a bitmap's TOVANIC_MD_IPTC tags.
#pragma once

#include <cstdint>

#include "common/tn_export.h"
#include "imageplug/core/TovanicTypes.h"

// Parses the datasets from the first record-2 marker on (Keywords and
// SupplementalCategories joined with ";"). False for null or empty data and for an Adobe
// colour-management block.
TN_EXTERN_C TN_EXPORT bool read_iptc_profile(TovanicBitmap* bitmap, const uint8_t* data,
                                             unsigned length);

// Builds a dataset sequence from the bitmap's IPTC tags into a new buffer (freed by the
// caller with free). False when the bitmap is null or has no IPTC tag.
TN_EXTERN_C TN_EXPORT bool write_iptc_profile(TovanicBitmap* bitmap, uint8_t** outBuffer,
                                              unsigned* outLength);
