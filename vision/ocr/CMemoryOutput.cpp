/*
 * Appends the records of a page walk to the result's flat arrays. A Start call fills the record at
 * index count of its level and points that level's cursor at it; the matching End call raises the
 * count and so makes the record final. Each Start below the block also raises the child count in
 * the record its parent cursor points at, which is what ties the flat arrays into a tree.
 * StartPage has to come first, because it sizes the arrays. Running out of room is reported by
 * std::bad_alloc.
 */
#include "vision/ocr/CMemoryOutput.h"

#include <new>

namespace tn::ocr {

namespace {

// Takes any record type with these four fields. The order top, left, bottom, right is that of the
// event parameters, not the left, top, right, bottom of many box interfaces.
template <typename Record>
void SetBox(Record* record, int32_t top, int32_t left, int32_t bottom, int32_t right) {
  record->top = top;
  record->left = left;
  record->bottom = bottom;
  record->right = right;
}

}  // namespace

// For 10 symbol positions this asks for 70 rows at each upper level and 280 character records.
void CMemoryOutput::StartPage(uint32_t symbolCount) {
  if (!result_.Alloc(kRowsPerSymbol * symbolCount, kCharactersPerSymbol)) {
    // Alloc has already freed the previous arrays, so cursors kept from an earlier page would
    // point into released memory.
    block_ = nullptr;
    paragraph_ = nullptr;
    line_ = nullptr;
    word_ = nullptr;
    throw std::bad_alloc();
  }
}

// A level whose array is full cannot take another record (the walk opens at most one record
// of each level per symbol position, so this does not happen): the walk ends as if memory had
// run out, and nothing is written past the array.
void CMemoryOutput::RequireRow(uint32_t count) {
  // count is the index about to be written: with 70 rows, 69 passes and 70 throws. After a failed
  // or empty Alloc rows is 0, so every index is refused.
  if (count >= result_.rows) {
    result_.allocationFailed = true;
    throw std::bad_alloc();
  }
}

void CMemoryOutput::StartBlock(int32_t top, int32_t left, int32_t bottom, int32_t right,
                               int writingDirection, int orientation, int blockType,
                               float deskewAngle) {
  RequireRow(result_.blockCount);
  block_ = &result_.blocks[result_.blockCount];
  // Clearing the lower cursors keeps a line or word that arrives before its own parent from being
  // counted in a record of the previous block.
  paragraph_ = nullptr;
  line_ = nullptr;
  word_ = nullptr;
  SetBox(block_, top, left, bottom, right);
  // The arrays come uninitialised from the heap, so the child count must be zeroed before the
  // first paragraph raises it.
  block_->paragraphCount = 0;
  block_->writingDirection = static_cast<uint8_t>(writingDirection);
  block_->orientation = static_cast<uint8_t>(orientation);
  block_->blockType = static_cast<uint8_t>(blockType);
  block_->deskewAngle = deskewAngle;
}

// Until this runs, the next StartBlock would write over the same record.
void CMemoryOutput::EndBlock() { ++result_.blockCount; }

void CMemoryOutput::StartParagraph(int32_t top, int32_t left, int32_t bottom, int32_t right,
                                   int justification, bool isListItem, bool isCrown,
                                   int firstLineIndent) {
  RequireRow(result_.paragraphCount);
  // The child counts let a reader slice the flat array: if the first block counts 2 paragraphs,
  // those of the second block start at index 2. A paragraph without a block is still stored but
  // counted in no parent.
  if (block_ != nullptr) ++block_->paragraphCount;
  paragraph_ = &result_.paragraphs[result_.paragraphCount];
  line_ = nullptr;
  word_ = nullptr;
  SetBox(paragraph_, top, left, bottom, right);
  paragraph_->lineCount = 0;
  paragraph_->justification = justification;
  paragraph_->isListItem = isListItem ? 1 : 0;
  paragraph_->isCrown = isCrown ? 1 : 0;
  paragraph_->firstLineIndent = firstLineIndent;
}

void CMemoryOutput::EndParagraph() { ++result_.paragraphCount; }

void CMemoryOutput::StartTextLine(int32_t top, int32_t left, int32_t bottom, int32_t right,
                                  int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  RequireRow(result_.lineCount);
  if (paragraph_ != nullptr) ++paragraph_->lineCount;
  line_ = &result_.lines[result_.lineCount];
  word_ = nullptr;
  SetBox(line_, top, left, bottom, right);
  line_->wordCount = 0;
  line_->baselineX1 = x1;
  line_->baselineY1 = y1;
  line_->baselineX2 = x2;
  line_->baselineY2 = y2;
}

void CMemoryOutput::EndTextLine() { ++result_.lineCount; }

void CMemoryOutput::StartWord(int32_t top, int32_t left, int32_t bottom, int32_t right,
                              uint32_t blanksBeforeWord, bool bold, bool italic,
                              bool underlined, bool monospace, bool serif, bool smallCaps,
                              int pointSize, int fontId, const char* fontName,
                              bool fromDictionary, const char* recognitionLanguage,
                              float confidence) {
  RequireRow(result_.wordCount);
  if (line_ != nullptr) ++line_->wordCount;
  word_ = &result_.words[result_.wordCount];
  SetBox(word_, top, left, bottom, right);
  word_->characterCount = 0;
  word_->blanksBeforeWord = blanksBeforeWord;
  word_->bold = bold ? 1 : 0;
  word_->italic = italic ? 1 : 0;
  word_->underlined = underlined ? 1 : 0;
  word_->monospace = monospace ? 1 : 0;
  word_->serif = serif ? 1 : 0;
  word_->smallCaps = smallCaps ? 1 : 0;
  word_->pointSize = pointSize;
  word_->fontId = fontId;
  word_->fontName = fontName;
  word_->fromDictionary = fromDictionary ? 1 : 0;
  word_->recognitionLanguage = recognitionLanguage;
  word_->confidence = confidence;
}

void CMemoryOutput::EndWord() { ++result_.wordCount; }

// Writes one record per code, all with the same box and confidence, so a symbol of two codes adds
// 2 to the word's characterCount. Alternatives arrive through this call too and are counted the
// same way.
void CMemoryOutput::OnNewSymbol(int32_t top, int32_t left, int32_t bottom, int32_t right,
                                const int32_t* codes, float confidence, int pageSegMode) {
  static const int32_t kBlank[] = {32, 0};
  if (pageSegMode == 2) {
    codes = kBlank;  // layout only: one blank per symbol
  } else if (codes == nullptr || codes[0] == 0) {
    return;
  }
  uint32_t count = 0;
  while (codes[count] != 0) ++count;
  // Room for the whole symbol is secured before anything is written, so a failure leaves no
  // partial symbol. Growing may move the array, which is why references into it are taken only
  // afterwards.
  if (!result_.ReserveCharacters(static_cast<size_t>(result_.characterCount) + count))
    throw std::bad_alloc();
  for (uint32_t i = 0; i < count; ++i) {
    TESSERACT_CHARACTER& record = result_.characters[result_.characterCount + i];
    SetBox(&record, top, left, bottom, right);
    record.confidence = confidence;
    record.code = codes[i];
  }
  result_.characterCount += count;
  if (word_ != nullptr) word_->characterCount += static_cast<int32_t>(count);
}

}  // namespace tn::ocr
