/*
 * Turns the OCR library's result iterator into nested Start, symbol and End events. Parse borrows
 * an iterator, stores the page mode and the size filter, and runs ParsePage with a CMemoryOutput
 * as the receiver. ParsePage goes over the page twice, first to count the symbol positions and
 * then to visit them. Each visit closes the levels that end there, opens the new ones from block
 * to word, and then sends the symbol and its alternatives. The four open flags ensure that an End
 * is sent only for a level that was started.
 */
#include "vision/ocr/CTesseractResultParser.h"

#include <tesseract/baseapi.h>
#include <tesseract/ltrresultiterator.h>
#include <tesseract/resultiterator.h>
#include <tesseract/unichar.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "vision/ocr/TesseractInternals.h"

namespace tn::ocr {

using tesseract::PageIteratorLevel;

namespace {

// The numbers grow from the outermost level inwards; Close relies on this order in its
// comparisons.
constexpr int kLevelBlock = 0;
constexpr int kLevelParagraph = 1;
constexpr int kLevelLine = 2;
constexpr int kLevelWord = 3;

// Edges 10 and 35 at scale 2 give 12.5 and so 12. Subtracting as doubles avoids integer overflow
// for edges far apart.
uint32_t ScaledSize(int32_t from, int32_t to, double scale) {
  const double size = std::fabs(static_cast<double>(to) - static_cast<double>(from)) / scale;
  if (!(size < 2147483647.0)) return 2147483647u;  // beyond the int range (or not a number)
  return static_cast<uint32_t>(static_cast<int32_t>(size));
}

// The iterator's place in the page result (word and blob), which the library keeps
// protected: reached through member pointers named in a derived class.
struct IteratorPlace : tesseract::PageIterator {
  // Naming the protected member through the derived class is allowed, yet the pointer has the base
  // class's member type and so applies to any PageIterator. No IteratorPlace object is ever
  // created.
  static constexpr tesseract::PAGE_RES_IT* tesseract::PageIterator::*kWord = &IteratorPlace::it_;
  static constexpr int tesseract::PageIterator::*kBlob = &IteratorPlace::blob_index_;
};

// Whether the library can list the classifier's choices of the symbol at the iterator. A
// word whose text was set from a box file by a training mode keeps a ratings matrix that does
// not cover its blobs, and the library's choice iterator stops the process on it.
bool HasClassifierChoices(const tesseract::ResultIterator& it) {
  const tesseract::PAGE_RES_IT* place = it.*IteratorPlace::kWord;
  const tesseract::WERD_RES* word = place != nullptr ? place->word() : nullptr;
  if (word == nullptr || word->best_choice == nullptr) return false;
  if (word->ratings == nullptr) return true;  // the iterator does not look at the matrix
  const int blob = it.*IteratorPlace::kBlob;
  // The blob index selects the entry of best_choice read below, so it has to lie within its
  // length.
  if (blob < 0 || static_cast<unsigned>(blob) >= word->best_choice->length()) return false;
  // The blob's coordinate must fall inside the ratings matrix before a choice iterator may be
  // built on it.
  return word->best_choice->MatrixCoord(static_cast<unsigned>(blob)).Valid(*word->ratings);
}

}  // namespace

// The limits are inclusive and compared after truncation: a box 31 pixels wide at scale 2 counts
// as 15, which passes a minimum or a maximum of 15.
bool SymbolSizeFilter::Keeps(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
  const double divisor = std::isfinite(scale) && scale > 0.0f ? static_cast<double>(scale) : 1.0;
  const uint32_t width = ScaledSize(left, right, divisor);
  const uint32_t height = ScaledSize(top, bottom, divisor);
  if (maxWidth != 0 && width > maxWidth) return false;
  if (width < minWidth) return false;
  if (maxHeight != 0 && height > maxHeight) return false;
  if (height < minHeight) return false;
  return true;
}

// The two bytes C3 A9, for example, are one step of 2 and give the single code 233.
int Utf8ToCodes(int32_t* codes, int capacity, const char* text) {
  if (text == nullptr || capacity <= 0) return 0;
  size_t remaining = std::strlen(text);
  int count = 0;
  while (remaining > 0 && count < capacity) {
    const int step = tesseract::UNICHAR::utf8_step(text);
    // utf8_step gives 0 for a byte that cannot start a character, which would otherwise loop
    // forever. The comparison with remaining keeps the decoder from reading past the terminator.
    if (step <= 0 || static_cast<size_t>(step) > remaining) break;
    codes[count++] = tesseract::UNICHAR(text, step).first_uni();
    text += step;
    remaining -= static_cast<size_t>(step);
  }
  return count;
}

int CTesseractResultParser::GetUtf16Text(int32_t* codes, int capacity,
                                         tesseract::ResultIterator& iterator) {
  if (capacity <= 0) return 0;
  // The result iterator returns a new array that the caller must delete, unlike the choice
  // iterator below, whose text stays its own.
  std::unique_ptr<char[]> text(iterator.GetUTF8Text(tesseract::RIL_SYMBOL));
  return Utf8ToCodes(codes, capacity, text.get());
}

int CTesseractResultParser::GetUtf16Text(int32_t* codes, int capacity,
                                         tesseract::ChoiceIterator& choice) {
  return Utf8ToCodes(codes, capacity, choice.GetUTF8Text());
}

void CTesseractResultParser::Parse(CTesseractResult& result, tesseract::TessBaseAPI& api,
                                   uint32_t minWidth, uint32_t maxWidth, uint32_t minHeight,
                                   uint32_t maxHeight, float scale, bool includeDots) {
  // The caller owns the iterator the library returns. It can be null, in which case ParsePage
  // reports 0 positions and the result ends up empty.
  std::unique_ptr<tesseract::ResultIterator> iterator(api.GetIterator());
  iterator_ = iterator.get();
  pageSegMode_ = api.GetPageSegMode();
  filter_ = SymbolSizeFilter{minWidth, maxWidth, minHeight, maxHeight, scale};
  if (iterator_ != nullptr) iterator_->SetBoundingBoxComponents(includeDots, includeDots);
  CMemoryOutput output(result);
  try {
    ParsePage(output);
  } catch (const std::bad_alloc&) {
    // Set here as well, so that a std::bad_alloc from anywhere in the walk is recorded, not just
    // one from the output's own arrays.
    result.allocationFailed = true;
  }
  // The iterator is destroyed on return, so the member must not keep pointing at it.
  iterator_ = nullptr;
}

// Ends the given level and everything inside it, innermost first, so that children are final
// before their parent. Close with kLevelLine ends an open word and line but leaves the paragraph
// and block open.
void CTesseractResultParser::Close(ITesseractParserEventHandler& handler, int level) {
  if (wordOpen_ && level <= kLevelWord) {
    handler.EndWord();
    wordOpen_ = false;
  }
  if (lineOpen_ && level <= kLevelLine) {
    handler.EndTextLine();
    lineOpen_ = false;
  }
  if (paragraphOpen_ && level <= kLevelParagraph) {
    handler.EndParagraph();
    paragraphOpen_ = false;
  }
  if (blockOpen_ && level <= kLevelBlock) {
    handler.EndBlock();
    blockOpen_ = false;
  }
}

void CTesseractResultParser::ParsePage(ITesseractParserEventHandler& handler) {
  blockOpen_ = paragraphOpen_ = lineOpen_ = wordOpen_ = false;
  uint32_t positions = 0;
  if (iterator_ != nullptr) {
    iterator_->Begin();
    // The loop counts the position it stands on before moving, so a page without any symbol
    // position has to be ruled out first.
    if (iterator_->IsAtBeginningOf(tesseract::RIL_SYMBOL)) {
      do {
        ++positions;
      } while (iterator_->Next(tesseract::RIL_SYMBOL));
    }
    // Counting has moved the iterator to the end, so it goes back to the start for the second
    // pass.
    iterator_->Begin();
  }
  // Sent even for 0 positions, because this call is what clears the result of an earlier page.
  handler.StartPage(positions);
  if (positions == 0) return;
  uint32_t visited = 0;
  // The visits are capped at the number counted, since the arrays were sized for it. With 3
  // positions the third visit ends the loop without another Next.
  do {
    VisitPosition(handler);
  } while (++visited < positions && iterator_->Next(tesseract::RIL_SYMBOL));
  // The last word, line, paragraph and block are still open here and would be missing from the
  // counts without this.
  Close(handler, kLevelBlock);
}

// Levels are opened from the outside in, so that each Start finds its parent's record already
// current.
void CTesseractResultParser::VisitPosition(ITesseractParserEventHandler& handler) {
  tesseract::ResultIterator& it = *iterator_;
  int left = 0, top = 0, right = 0, bottom = 0;

  // A block or paragraph can only begin where a line begins, and a line where a word begins;
  // each question about a level above the word costs the iterator a walk over the line, so it
  // is asked only there.
  const bool wordStart = it.IsAtBeginningOf(tesseract::RIL_WORD);
  const bool lineStart = wordStart && it.IsAtBeginningOf(tesseract::RIL_TEXTLINE);
  if (lineStart && it.IsAtBeginningOf(tesseract::RIL_BLOCK)) {
    // A new block ends everything still open from the previous one, down to the word.
    Close(handler, kLevelBlock);
    it.BoundingBox(tesseract::RIL_BLOCK, &left, &top, &right, &bottom);
    tesseract::Orientation orientation = tesseract::ORIENTATION_PAGE_UP;
    tesseract::WritingDirection direction = tesseract::WRITING_DIRECTION_LEFT_TO_RIGHT;
    tesseract::TextlineOrder order = tesseract::TEXTLINE_ORDER_TOP_TO_BOTTOM;
    float deskew = 0.0f;
    it.Orientation(&orientation, &direction, &order, &deskew);
    // The library fills boxes as left, top, right, bottom while the events take top, left, bottom,
    // right, so the arguments change places in every call here.
    handler.StartBlock(top, left, bottom, right, direction, orientation, it.BlockType(), deskew);
    blockOpen_ = true;
  }
  if (lineStart && it.IsAtBeginningOf(tesseract::RIL_PARA)) {
    Close(handler, kLevelParagraph);
    // The variables are shared by all levels; zeroing them keeps the block's box from passing for
    // the paragraph's if the library supplies none.
    left = top = right = bottom = 0;
    it.BoundingBox(tesseract::RIL_PARA, &left, &top, &right, &bottom);
    tesseract::ParagraphJustification justification = tesseract::JUSTIFICATION_UNKNOWN;
    bool listItem = false, crown = false;
    int indent = 0;
    it.ParagraphInfo(&justification, &listItem, &crown, &indent);
    handler.StartParagraph(top, left, bottom, right, justification, listItem, crown, indent);
    paragraphOpen_ = true;
  }
  if (lineStart) {
    Close(handler, kLevelLine);
    left = top = right = bottom = 0;
    it.BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    it.Baseline(tesseract::RIL_TEXTLINE, &x1, &y1, &x2, &y2);
    handler.StartTextLine(top, left, bottom, right, x1, y1, x2, y2);
    lineOpen_ = true;
  }
  // This mode finds the layout without recognizing text, so no confidence or dictionary result is
  // asked for. Its value is the 2 that CMemoryOutput tests for.
  const bool layoutOnly = pageSegMode_ == tesseract::PSM_AUTO_ONLY;
  if (wordStart) {
    Close(handler, kLevelWord);
    left = top = right = bottom = 0;
    it.BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom);
    const float confidence = layoutOnly ? 0.0f : it.Confidence(tesseract::RIL_WORD);
    const int blanks = it.BlanksBeforeWord();
    const char* language = it.WordRecognitionLanguage();
    const bool fromDictionary = layoutOnly ? false : it.WordIsFromDictionary();
    bool bold = false, italic = false, underlined = false, monospace = false, serif = false,
         smallCaps = false;
    int pointSize = 0, fontId = 0;
    const char* font = it.WordFontAttributes(&bold, &italic, &underlined, &monospace, &serif,
                                             &smallCaps, &pointSize, &fontId);
    handler.StartWord(top, left, bottom, right, StoredBlanks(blanks),
                      bold, italic, underlined, monospace, serif, smallCaps, pointSize, fontId,
                      font, fromDictionary, language, confidence);
    wordOpen_ = true;
  }

  left = top = right = bottom = 0;
  // The upper levels are already open at this point, so a symbol dropped here or by the filter can
  // leave a word with no characters, but never removes the word or line.
  if (!it.BoundingBox(tesseract::RIL_SYMBOL, &left, &top, &right, &bottom)) return;
  if (!filter_.Keeps(left, top, right, bottom)) return;
  if (layoutOnly) {
    // The list is empty on purpose: CMemoryOutput puts one blank in its place in this mode.
    const int32_t none[] = {0};
    handler.OnNewSymbol(top, left, bottom, right, none, 0.0f, pageSegMode_);
    return;
  }
  // The extra element holds the terminating 0 when all 5 codes are used.
  int32_t codes[kMaxCodesPerSymbol + 1];
  const int count = GetUtf16Text(codes, kMaxCodesPerSymbol, it);
  codes[count] = 0;
  handler.OnNewSymbol(top, left, bottom, right, codes, it.Confidence(tesseract::RIL_SYMBOL),
                      pageSegMode_);
  // The check must come before the choice iterator is constructed. A symbol without text gets no
  // alternatives either.
  if (count == 0 || !HasClassifierChoices(it)) return;
  tesseract::ChoiceIterator choices(it);
  // Alternatives follow their symbol directly, and their negative boxes tell them apart: the first
  // has -1 on all four sides, the second -2.
  EmitAlternatives(handler, choices, pageSegMode_);
}

}  // namespace tn::ocr
