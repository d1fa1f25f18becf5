// Flat exports of the layout analyser (family LAYOUTANALYSIS_) and the records the host reads:
// the engine finds candidate symbol boxes in a 1-bit page (connected components or the OCR
// library's page blocks), reads magnetic-ink lines against glyph templates, and hands out the
// OCR library's page layout in the OCR engine's five result arrays.
//
// Life cycle: NewEngine → runs (each run discards the previous run's boxes and layout
// arrays) → read the engine's arrays in place → DeleteEngine. The arrays stay valid until the
// next run, ClearEngine (layout arrays only) or DeleteEngine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/tn_export.h"
#include "vision/analysis/Int32Pair.h"
#include "vision/ocr/TesseractRecords.h"

class TovanicLayoutAnalyser;

// The mode of a run. Any other value behaves as LayoutContextConnectedComponents.
enum LayoutAnalysisContext : int32_t {
  LayoutContextPageBlocks = 0,            // candidates = the OCR library's page-layout blocks
  LayoutContextConnectedComponents = 1,   // candidates = merged 8-connected components in lines
  LayoutContextCmc7Symbols = 2,           // CMC-7 symbols, no line finding
  LayoutContextCmc7Line = 3,              // one CMC-7 line
  LayoutContextE13bSymbols = 4,           // E-13B symbols, no line finding
  LayoutContextE13bLine = 5,              // one E-13B line
  LayoutContextPageLayout = 6,            // the OCR library's page layout (result arrays)
};

// One candidate or recognised symbol; the host reads arrays of them in place.
struct TovanicBox {
  int32_t index;          // position of the source component or block in the candidate list
  int32_t line;           // line number, from 1
  int32_t left;           // image pixels
  int32_t top;
  int32_t right;          // exclusive
  int32_t bottom;         // exclusive
  float aspect;           // height / width when made or last merged
  float bestScore;        // 0..100
  int32_t bestCode;       // character code of the best template, 0 when none scored
  float secondScore;
  int32_t secondCode;
  int32_t refineCount;    // bounds refinements
  int32_t assembledCode;  // 'A'..'D' when assembled from pieces, else 0
};
static_assert(sizeof(TovanicBox) == 52 && alignof(TovanicBox) == 4 &&
                  offsetof(TovanicBox, aspect) == 24 && offsetof(TovanicBox, bestCode) == 32 &&
                  offsetof(TovanicBox, secondCode) == 40 &&
                  offsetof(TovanicBox, assembledCode) == 48,
              "TovanicBox: 13 four-byte fields, nothing between them");

// Sizes and resolutions (first, second: Int32Pair, shared with the document analyzer) and
// regions, passed by value.
struct Int32Rect {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
};
static_assert(sizeof(Int32Pair) == 8 && sizeof(Int32Rect) == 16, "by-value records");

// Statuses of the family.
enum : int32_t {
  kLayoutOk = 0,
  kLayoutDriverException = 1,
  kLayoutInvalid = 2,          // box index past the end, invalid region or template, bad argument
  kLayoutOutOfMemory = 3,      // also: the OCR library's image could not be made
  kLayoutBoxesFull = 5,
  kLayoutPageLayoutFailed = 26,
};

// A new engine with every field zero, or null when memory is exhausted.
TN_EXTERN_C TN_EXPORT TovanicLayoutAnalyser* LAYOUTANALYSIS_NewEngine();
// Frees the layout arrays and clears the OCR library's results; the boxes stay. Null: nothing.
TN_EXTERN_C TN_EXPORT void LAYOUTANALYSIS_ClearEngine(TovanicLayoutAnalyser* engine);
// Destroys the engine and everything it owns. Null: nothing.
TN_EXTERN_C TN_EXPORT void LAYOUTANALYSIS_DeleteEngine(TovanicLayoutAnalyser* engine);

// Candidate boxes (contexts 0, 1, 6) or the read symbols of a fixed-font line (E-13B contexts 4
// and 5, CMC-7 contexts 2 and 3) of a region of a 1-bit image (0 black, rows `stride` bytes
// apart; only read). expectedCount: the symbols the line should hold, 0 when unknown;
// expectedCharacters: zero-terminated UTF-16 list of the characters that may occur, null or
// empty for any. The region is restricted to the image. On status 0 *boxes and *count receive
// the engine's own box array (valid until the engine's next run or deletion). Statuses: 0;
// 1 an exception inside the run; 2 null engine or output, an image without pixels or rows
// shorter than its width, a region outside the image, or a box or template the run found
// invalid; 3 out of memory; 5 the box array full. On a cheque-shaped page (context 3, whole
// image, expected count 25..45, width / height above 1.8 and below 2.5) the bottom 30 % is
// tried first: its boxes are the result (also with a non-zero status) when it reads more
// than 9.
TN_EXTERN_C TN_EXPORT int32_t LAYOUTANALYSIS_DoLayoutAnalysis(
    TovanicLayoutAnalyser* engine, const unsigned char* bits, Int32Pair size, int32_t stride,
    Int32Pair resolution, LayoutAnalysisContext context, int32_t expectedCount,
    const uint16_t* expectedCharacters, Int32Rect region, TovanicBox** boxes, int32_t* count);

// The OCR library's page layout of a region of a 1-bit page (0 black, rows `stride` bytes
// apart; only read) in the five result arrays, one blank (code 32, confidence 0) per symbol.
// includeDots: symbol, word and line boxes take in the dots above and below letters.
// Resolutions below 100 dpi are given to the OCR library as 100. The region is restricted to
// the image. Statuses: 0 (outputs written; a blank region gives count 0 and null arrays),
// 2 null engine or output pointer (nothing done), 3 the page image or the arrays could not be
// allocated (outputs null and count 0 in the second case), 26 the layout analysis failed or
// raised an exception, or no part of the region lies inside the image (outputs not written).
TN_EXTERN_C TN_EXPORT int32_t LAYOUTANALYSIS_DoLayoutAnalysis2(
    TovanicLayoutAnalyser* engine, bool includeDots, const unsigned char* bits, Int32Pair size,
    int32_t stride, Int32Pair resolution, Int32Rect region, TESSERACT_BLOCK** blocks,
    int32_t* blockCount, TESSERACT_PARAGRAPH** paragraphs, TESSERACT_TEXT_LINE** lines,
    TESSERACT_WORD** words, TESSERACT_CHARACTER** characters);

// One int32 per 16-bit code unit, sign-extended (0x8000..0xFFFF give negative values), then a
// terminating 0; surrogate pairs are not combined. Null for a null text or when memory runs
// out. The array comes from malloc: the host releases it with the C library's free.
TN_EXTERN_C TN_EXPORT int32_t* UTF16ToUTF32(const uint16_t* text);
