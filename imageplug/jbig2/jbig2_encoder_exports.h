// JBIG2ENCODER_ exports: JBIG2 data from 1-bit raw pages (rows of `stride` bytes top to
// bottom, most significant bit first, set bits white). Every buffer returned is released
// with JBIG2ENCODER_Free. No export lets an error out: a status export answers 3 for an
// allocation failure and 1 for any other, a pointer export null.
#pragma once

#include <cstdint>
#include <string>

#include "common/tn_export.h"

namespace tn::jbig2::enc {
struct jbig2ctx;
}

// The multi-page file writer of NewImage / AppendPage / EndImage. The file is written whole
// by EndImage, as TOVANIC_SaveToFile writes one.
struct JBIG2EncoderImage {
  tn::jbig2::enc::jbig2ctx* context = nullptr;
  std::string path;
  int pages = 0;
  bool created = false;  // NewImage made the file (empty): a failed EndImage removes it
};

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
// written or closed (or no data was produced). Each file is written as TOVANIC_SaveToFile
// writes one: an earlier file at the path stays as it was unless the new one is complete.
TN_EXTERN_C TN_EXPORT int JBIG2ENCODER_RAW2JBG2(const uint8_t* bits, int width, int height, int stride,
                                                const char* path, double xResolution, double yResolution,
                                                int pdfMode, int symbolMode, int removeDuplicateLines);

// ---- Symbol mode for PDF files ----
// A context for PDF output; threshold clamped to 0.4 .. 0.98 (null when out of memory).
TN_EXTERN_C TN_EXPORT tn::jbig2::enc::jbig2ctx* JBIG2ENCODER_NewCtx(float threshold);
// Adds a page: 0, 3 when the page image cannot be made, 1 for a null context or a context
// whose dictionary was already taken.
TN_EXTERN_C TN_EXPORT int JBIG2ENCODER_AddPage(tn::jbig2::enc::jbig2ctx* context, const uint8_t* bits, int width,
                                               int height, int stride, double xResolution, double yResolution);
// The symbol dictionary (JBIG2Globals) after the last page; null (length 0) when there is
// none or it was already taken.
TN_EXTERN_C TN_EXPORT uint8_t* JBIG2ENCODER_GetGlobal(tn::jbig2::enc::jbig2ctx* context, int* length);
// The page data of page `page` (from 0); null and length 0 before GetGlobal or for a page
// outside 0 .. pages - 1. A resolution of -1 takes the page image's own.
TN_EXTERN_C TN_EXPORT uint8_t* JBIG2ENCODER_ProducePage(tn::jbig2::enc::jbig2ctx* context, int page, int* length,
                                                        float xResolution, float yResolution);
TN_EXTERN_C TN_EXPORT void JBIG2ENCODER_FreeCtx(tn::jbig2::enc::jbig2ctx* context);

// ---- Multi-page JBIG2 files ----
// Checks that the file can be written, making it (empty) when there is none; an existing file
// stays as it is until EndImage replaces it. Null when it cannot be written. refineLevel 0 or
// more turns refinement on: a symbol instance whose template differs from it in more than
// refineLevel pixels is coded exactly, as a refinement of the template.
TN_EXTERN_C TN_EXPORT JBIG2EncoderImage* JBIG2ENCODER_NewImage(const char* path, int refineLevel);
// 0, 3 when the page image cannot be made, 1 for a null writer or a failed classification.
TN_EXTERN_C TN_EXPORT int JBIG2ENCODER_AppendPage(JBIG2EncoderImage* image, const uint8_t* bits, int width,
                                                  int height, int stride, double xResolution, double yResolution);
// Writes the dictionary and every page as the whole file and releases the writer: the pointer
// is no longer valid afterwards, whatever the result. 0 written; 1 when nothing could be made or
// the file could not be written (an earlier file then stays as it was; one NewImage made is
// removed).
TN_EXTERN_C TN_EXPORT int JBIG2ENCODER_EndImage(JBIG2EncoderImage* image);
