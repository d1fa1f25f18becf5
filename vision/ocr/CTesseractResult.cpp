/*
 * Owns the five result arrays and manages their memory, while the record counts are raised by
 * whoever writes the records. Alloc drops the old contents and sizes all arrays; afterwards only
 * the character array can grow, through ReserveCharacters. A failed allocation sets a flag that
 * stays until the next Reset or Alloc.
 */
#include "vision/ocr/CTesseractResult.h"

#include <cstdlib>
#include <limits>

namespace tn::ocr {

// Reset releases the arrays with std::free, so a replacement must hand out blocks that std::free
// accepts.
ResultHeap g_resultHeap = {&std::malloc, &std::realloc};

namespace {

// rows records of T, or null when the size does not fit or memory runs out.
template <typename T>
T* AllocateArray(size_t rows) {
  if (rows > std::numeric_limits<size_t>::max() / sizeof(T)) return nullptr;
  return static_cast<T*>(g_resultHeap.allocate(rows * sizeof(T)));
}

}  // namespace

// The pointers must start as null because Alloc and the destructor both go through Reset, which
// frees them.
CTesseractResult::CTesseractResult()
    : blocks(nullptr),
      paragraphs(nullptr),
      lines(nullptr),
      words(nullptr),
      characters(nullptr),
      blockCount(0),
      paragraphCount(0),
      lineCount(0),
      wordCount(0),
      characterCount(0),
      allocationFailed(false),
      rows(0),
      characterCapacity(0) {}

CTesseractResult::~CTesseractResult() { Reset(); }

// free ignores null, so this also works after an Alloc that obtained only some arrays, and when
// called twice.
void CTesseractResult::Reset() {
  std::free(blocks);
  std::free(paragraphs);
  std::free(lines);
  std::free(words);
  std::free(characters);
  blocks = nullptr;
  paragraphs = nullptr;
  lines = nullptr;
  words = nullptr;
  characters = nullptr;
  blockCount = paragraphCount = lineCount = wordCount = characterCount = 0;
  allocationFailed = false;
  rows = 0;
  characterCapacity = 0;
}

bool CTesseractResult::Alloc(size_t rowCount, size_t charactersPerRow) {
  Reset();
  if (rowCount == 0) return true;
  blocks = AllocateArray<TESSERACT_BLOCK>(rowCount);
  paragraphs = AllocateArray<TESSERACT_PARAGRAPH>(rowCount);
  lines = AllocateArray<TESSERACT_TEXT_LINE>(rowCount);
  words = AllocateArray<TESSERACT_WORD>(rowCount);
  // Dividing tests the product without computing an overflowing one; the zero test comes first to
  // avoid dividing by zero.
  const bool fits = charactersPerRow == 0 ||
                    rowCount <= std::numeric_limits<size_t>::max() / charactersPerRow;
  const size_t characterRows = fits ? rowCount * charactersPerRow : 0;
  characters = fits ? AllocateArray<TESSERACT_CHARACTER>(characterRows) : nullptr;
  // malloc may return null for a size of 0, so a null character array is a failure only when
  // records were asked for.
  allocationFailed = blocks == nullptr || paragraphs == nullptr || lines == nullptr ||
                     words == nullptr || (characters == nullptr && characterRows != 0) || !fits;
  if (!allocationFailed) {
    rows = rowCount;
    characterCapacity = characterRows;
  }
  return !allocationFailed;
}

// Doubling keeps the number of reallocations low: with 280 records, a need of 281 grows the array
// to 560 and a need of 600 to exactly 600.
bool CTesseractResult::ReserveCharacters(size_t needed) {
  if (needed <= characterCapacity) return true;
  if (allocationFailed) return false;
  size_t grown = characterCapacity > std::numeric_limits<size_t>::max() / 2
                     ? needed
                     : characterCapacity * 2;
  if (grown < needed) grown = needed;
  void* block = nullptr;
  if (grown <= std::numeric_limits<size_t>::max() / sizeof(TESSERACT_CHARACTER))
    block = g_resultHeap.reallocate(characters, grown * sizeof(TESSERACT_CHARACTER));
  // A failed realloc leaves the old block valid, and characters still points at it, so the records
  // written so far are kept and freed later.
  if (block == nullptr) {
    allocationFailed = true;
    return false;
  }
  characters = static_cast<TESSERACT_CHARACTER*>(block);
  characterCapacity = grown;
  return true;
}

}  // namespace tn::ocr
