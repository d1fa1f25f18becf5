// JBIG2ENCODER_ exports: JBIG2 data from 1-bit raw pages (rows of `stride` bytes top to
// bottom, most significant bit first, set bits white). Every buffer returned is released
// with JBIG2ENCODER_Free. No export lets an error out: a status export answers 3 for an
// allocation failure and 1 for any other, a pointer export null.
#pragma once

#include <cstdint>

#include "common/tn_export.h"

TN_EXTERN_C TN_EXPORT int JBIG2ENCODER_GetVersion();
// Releases a buffer returned by an export; null is accepted.
TN_EXTERN_C TN_EXPORT void JBIG2ENCODER_Free(void* buffer);
// One page for a PDF file. A threshold of 1 or more: generic-region page data (no file
// header, end of page or end of file), duplicate lines removed; globalData and
// globalLength are left as they were. Below 1: symbol mode (page data and the symbol
// dictionary as JBIG2Globals). Returns 0, 1 when no data was produced (both outputs then
// null), 3 when the page image cannot be made (null bits, a size of 0 or below, no memory).
TN_EXTERN_C TN_EXPORT int JBIG2ENCODER_EncodeSinglePagePDF(const uint8_t* bits, int width, int height, int stride,
                                                           uint8_t** pageData, int* pageLength, double xResolution,
                                                           double yResolution, float threshold, uint8_t** globalData,
                                                           int* globalLength);
// One page to files: pdfMode 0 a stand-alone JBIG2 file at path, else embedded data;
// symbolMode 0 a generic region (duplicate lines removed when asked), else symbol mode.
// Returns 0, 3 when the page image cannot be made, 1 when a file cannot be created,
// written or closed (or no data was produced).
TN_EXTERN_C TN_EXPORT int JBIG2ENCODER_RAW2JBG2(const uint8_t* bits, int width, int height, int stride,
                                                const char* path, double xResolution, double yResolution,
                                                int pdfMode, int symbolMode, int removeDuplicateLines);
