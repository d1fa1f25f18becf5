// The result record of one recognition: the five flat arrays (plain malloc'd blocks) with
// the number of records completed at each level.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vision/ocr/TesseractRecords.h"

namespace tn::ocr {

// Character records reserved per symbol position; one symbol with its alternatives can need
// more, and the character array then grows.
inline constexpr size_t kCharactersPerSymbol = 4;
// Records of each upper level reserved per symbol position.
inline constexpr size_t kRowsPerSymbol = 7;

// The heap the arrays come from: malloc and realloc, swapped only by tests that provoke
// allocation failures.
struct ResultHeap {
  void* (*allocate)(size_t size);
  void* (*reallocate)(void* block, size_t size);
};
extern ResultHeap g_resultHeap;

struct CTesseractResult {
  TESSERACT_BLOCK* blocks;
  TESSERACT_PARAGRAPH* paragraphs;
  TESSERACT_TEXT_LINE* lines;
  TESSERACT_WORD* words;
  TESSERACT_CHARACTER* characters;
  uint32_t blockCount;
  uint32_t paragraphCount;
  uint32_t lineCount;
  uint32_t wordCount;
  uint32_t characterCount;
  bool allocationFailed;
  // Records each array holds: `rows` for the four upper arrays, `characterCapacity` for the
  // character array.
  size_t rows;
  size_t characterCapacity;

  CTesseractResult();
  ~CTesseractResult();
  CTesseractResult(const CTesseractResult&) = delete;
  CTesseractResult& operator=(const CTesseractResult&) = delete;

  // Frees the arrays and zeroes the record; then, for rows > 0, allocates rows records of
  // each upper level and rows * charactersPerRow character records (uninitialised). Returns
  // false, with the failure flag set, when any of them could not be allocated (the others
  // stay until the next Reset or Alloc).
  bool Alloc(size_t rows, size_t charactersPerRow);
  // Frees the arrays and zeroes the record.
  void Reset();
  // Makes room for at least `needed` character records, keeping those written. False (and
  // the failure flag set) when the array cannot grow.
  bool ReserveCharacters(size_t needed);
};

}  // namespace tn::ocr
