// Flat exports of the OCR engine (family TOVANICTESS_) and the Leptonica allocation hooks of
// the vision library, as the host declares them. Engine handles are opaque; every export
// takes a null handle and answers it as noted. Flags are int32 (0 false, else true).
//
// Life cycle: NewEngine → Init (trained-data path, language) → SetVariable (at once, or
// deferred until every Init) → SetImage (1-bit page) → SetCharacterFilter / SetPassCount →
// DoOcrExtended on a rectangle → read the five arrays → DeleteEngine. The arrays belong to
// the engine and stay valid until its next DoOcrExtended, ClearResults or DeleteEngine; the
// font-name and language pointers of the words until the language is reloaded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/tn_export.h"
#include "vision/ocr/TesseractRecords.h"

class TovanicTesseract;

// 355.
TN_EXTERN_C TN_EXPORT int32_t TOVANICTESS_GetVersion();
// A new engine, or null when it cannot be made.
TN_EXTERN_C TN_EXPORT TovanicTesseract* TOVANICTESS_NewEngine();
// Nothing for null.
TN_EXTERN_C TN_EXPORT void TOVANICTESS_DeleteEngine(TovanicTesseract* engine);
// 1 while the last SetImage left an image in the OCR library; 0 otherwise or for null.
TN_EXTERN_C TN_EXPORT int32_t TOVANICTESS_HasImage(TovanicTesseract* engine);
// -1 null engine; 0 already initialised with the same path and language (nothing done);
// 1 (re)initialised now. A failed load shows at SetImage (3) and DoOcrExtended (802).
TN_EXTERN_C TN_EXPORT int32_t TOVANICTESS_Init(TovanicTesseract* engine, const char* dataPath,
                                               const char* language);
// 0 null engine (or a null name or value). Immediate: 1 when the OCR library took the
// variable. Deferred: 1 when queued for every later Init, 0 once the engine is initialised.
TN_EXTERN_C TN_EXPORT int32_t TOVANICTESS_SetVariable(TovanicTesseract* engine, int32_t deferred,
                                                      const char* name, const char* value);
// The OCR library's own clears: adaptive classifier, image and results, process-wide caches.
TN_EXTERN_C TN_EXPORT void TOVANICTESS_ClearAdaptiveClassifier(TovanicTesseract* engine);
TN_EXTERN_C TN_EXPORT void TOVANICTESS_Clear(TovanicTesseract* engine);
TN_EXTERN_C TN_EXPORT void TOVANICTESS_ClearPersistentCache();
// Frees the result arrays and the OCR library's results.
TN_EXTERN_C TN_EXPORT void TOVANICTESS_ClearResults(TovanicTesseract* engine);
// 0 = pass 1, then pass 2 as DoOcrExtended's policy decides; any other value is handed to
// the OCR library's word recognition (1 = pass 1 only, 2 = the later passes only).
TN_EXTERN_C TN_EXPORT void TOVANICTESS_SetPassCount(TovanicTesseract* engine, int32_t count);
// Symbols whose width or height divided by `scale` lies outside [minimum, maximum] are
// dropped from the characters (a maximum of 0 sets no upper limit).
TN_EXTERN_C TN_EXPORT void TOVANICTESS_SetCharacterFilter(TovanicTesseract* engine,
                                                          uint32_t minimumWidth,
                                                          uint32_t maximumWidth,
                                                          uint32_t minimumHeight,
                                                          uint32_t maximumHeight, float scale);
// Copies a 1-bit page (rows `stride` bytes apart, most significant bit first, 0 black) into
// the OCR library. 1 null engine or a depth other than 1; 3 no image in the OCR library
// afterwards (not initialised, or the image could not be made); 0 success.
TN_EXTERN_C TN_EXPORT int32_t TOVANICTESS_SetImage(TovanicTesseract* engine,
                                                   const unsigned char* bits, int32_t bpp,
                                                   int32_t stride, int32_t width, int32_t height,
                                                   int32_t xResolution, int32_t yResolution);
// Recognizes the rectangle (image pixels; the part inside the image) and hands out the five
// arrays and the block count. timeoutMs <= 0: no deadline. policy: when the automatic second
// pass runs (<= 0 always; 1 when the mean confidence after pass 1 is below 85; >= 2 also only
// on pages of at most 2000 words with a confidence of at least 70 or at most 500 words).
// Statuses: 0 success (no text: null arrays, count 0); 3 out of memory (null arrays, count
// 0); 7 any other exception; 8 null engine; 25 failed with a deadline set (the deadline
// passed, or another failure); 802 failed without a deadline (no image, not initialised,
// layout analysis failed, no part of the rectangle inside the image).
TN_EXTERN_C TN_EXPORT int32_t TOVANICTESS_DoOcrExtended(
    TovanicTesseract* engine, TESSERACT_BLOCK** blocks, int32_t* blockCount,
    TESSERACT_PARAGRAPH** paragraphs, TESSERACT_TEXT_LINE** lines, TESSERACT_WORD** words,
    TESSERACT_CHARACTER** characters, int32_t left, int32_t top, int32_t width, int32_t height,
    int32_t timeoutMs, int32_t policy);

// Allocation functions with Leptonica's signatures, forwarding to the C library (the library
// does not install them itself).
TN_EXTERN_C TN_EXPORT void* leptonica_malloc(size_t size);
TN_EXTERN_C TN_EXPORT void* leptonica_calloc(size_t count, size_t size);
TN_EXTERN_C TN_EXPORT void* leptonica_realloc(void* block, size_t size);
TN_EXTERN_C TN_EXPORT void leptonica_free(void* block);
