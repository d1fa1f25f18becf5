// The walk over the OCR library's result iterator that turns a recognized (or layout-only)
// page into the events of ITesseractParserEventHandler, and so into the five result arrays.
#pragma once

#include <cstdint>

#include "vision/ocr/CMemoryOutput.h"
#include "vision/ocr/CTesseractResult.h"

namespace tesseract {
class ChoiceIterator;
class ResultIterator;
class TessBaseAPI;
}  // namespace tesseract

namespace tn::ocr {

// Code points kept of one symbol text or one alternative choice.
inline constexpr int kMaxCodesPerSymbol = 5;
// Alternative choices kept per symbol, numbered -1..-6 in their boxes.
inline constexpr int kMaxAlternatives = 6;

// The symbol size filter: symbols whose box, divided by the scale, is narrower or wider,
// lower or higher than the limits are dropped (a maximum of 0 sets no upper limit).
struct SymbolSizeFilter {
  uint32_t minWidth = 0;
  uint32_t maxWidth = 0;
  uint32_t minHeight = 0;
  uint32_t maxHeight = 0;
  float scale = 1.0f;

  // Width |right - left| / scale and height |bottom - top| / scale, in double precision,
  // truncated towards zero. A scale that is not a positive finite number counts as 1, and a
  // quotient beyond the int range as the largest int.
  bool Keeps(int32_t left, int32_t top, int32_t right, int32_t bottom) const;
};

// The blanks before a word as stored in its record: a negative library value becomes 1.
inline uint32_t StoredBlanks(int blanks) {
  return blanks < 0 ? 1u : static_cast<uint32_t>(blanks);
}

// Decodes UTF-8 into at most `capacity` Unicode scalar values, one per character, stopping at
// the text's end, at a byte that starts no character, or at a character cut off by the end.
// Returns the number stored (no terminator written); 0 for a null or empty text.
int Utf8ToCodes(int32_t* codes, int capacity, const char* text);

// Calls OnNewSymbol(-n, -n, -n, -n, ...) for the alternative choices, in the choices' order,
// n = 1 up to 6; a choice whose text gives no code point is skipped without using a number.
// `Choices` offers Confidence(), GetUTF8Text() (owned by the choices) and Next().
template <typename Choices>
void EmitAlternatives(ITesseractParserEventHandler& handler, Choices& choices, int pageSegMode) {
  int n = 1;
  do {
    const float confidence = choices.Confidence();
    int32_t codes[kMaxCodesPerSymbol + 1];
    const int count = Utf8ToCodes(codes, kMaxCodesPerSymbol, choices.GetUTF8Text());
    if (count > 0) {
      codes[count] = 0;
      handler.OnNewSymbol(-n, -n, -n, -n, codes, confidence, pageSegMode);
      if (n == kMaxAlternatives) break;
      ++n;
    }
  } while (choices.Next());
}

class CTesseractResultParser {
 public:
  // Walks the API object's current page result into `result` (which it first resets). A
  // std::bad_alloc during the walk sets the result's failure flag and ends the walk.
  // includeDots: whether symbol boxes take in the dots above and below (i, j, ...).
  void Parse(CTesseractResult& result, tesseract::TessBaseAPI& api, uint32_t minWidth,
             uint32_t maxWidth, uint32_t minHeight, uint32_t maxHeight, float scale,
             bool includeDots);

  // The walk over the parser's iterator.
  void ParsePage(ITesseractParserEventHandler& handler);

  // The symbol text at the iterator (at most `capacity` code points).
  static int GetUtf16Text(int32_t* codes, int capacity, tesseract::ResultIterator& iterator);
  // The text of the current choice.
  static int GetUtf16Text(int32_t* codes, int capacity, tesseract::ChoiceIterator& choice);
  static int Utf8ToUtf16(int32_t* codes, int capacity, const char* text) {
    return Utf8ToCodes(codes, capacity, text);
  }

 private:
  void Close(ITesseractParserEventHandler& handler, int level);
  void VisitPosition(ITesseractParserEventHandler& handler);

  tesseract::ResultIterator* iterator_ = nullptr;
  bool blockOpen_ = false;
  bool paragraphOpen_ = false;
  bool lineOpen_ = false;
  bool wordOpen_ = false;
  int pageSegMode_ = 0;
  SymbolSizeFilter filter_;
};

}  // namespace tn::ocr
