// The result records without the OCR library: the handler's writes driven by scripted
// events, the character array's growth, allocation failures, the text decoding, the
// numbering of alternative choices and the symbol size filter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "vision/ocr/CMemoryOutput.h"
#include "vision/ocr/CTesseractResult.h"
#include "vision/ocr/CTesseractResultParser.h"

namespace {

using tn::ocr::CMemoryOutput;
using tn::ocr::CTesseractResult;

// Fails the k-th allocation or reallocation of result arrays (0 = the next one) while alive.
class FailingResultHeap {
 public:
  // Swaps the process-wide hooks in g_resultHeap for failing ones. The post-decrement in Fail()
  // makes one call fail: with k = 2 the first two calls succeed, the third returns null, and the
  // countdown then runs below zero, so later calls succeed again.
  explicit FailingResultHeap(int k) : saved_(tn::ocr::g_resultHeap) {
    countdown_ = k;
    tn::ocr::g_resultHeap = {&Allocate, &Reallocate};
  }
  // The arrays made under this object may outlive it, so the saved hooks must come back before
  // other results allocate. Declare it after the result it disturbs, or in an inner scope, as the
  // tests below do.
  ~FailingResultHeap() { tn::ocr::g_resultHeap = saved_; }

 private:
  static bool Fail() { return countdown_-- == 0; }
  static void* Allocate(size_t size) { return Fail() ? nullptr : std::malloc(size); }
  static void* Reallocate(void* block, size_t size) {
    // A refused reallocation leaves the old block untouched, just as realloc itself does, which is
    // what lets a test expect the earlier records to survive.
    return Fail() ? nullptr : std::realloc(block, size);
  }
  // Static because the hooks are plain functions with no object to reach. Two live instances would
  // therefore share one countdown.
  static inline int countdown_ = -1;
  tn::ocr::ResultHeap saved_;
};

// Builds a code list ended by 0, the form OnNewSymbol reads; an empty list holds just that 0 and
// stands for a symbol without text. The vector is a temporary at the call sites, so its data() is
// valid until the end of the full expression and must not be kept.
std::vector<int32_t> Codes(std::initializer_list<int32_t> codes) {
  std::vector<int32_t> list(codes);
  list.push_back(0);
  return list;
}

// Opens a word and leaves it open: the caller adds the symbols and then calls EndWord. The
// arguments start with top, left, bottom, right, so only the horizontal place varies. The second
// and fifth flags are set, and come back as italic and serif.
void Word(CMemoryOutput& out, int32_t left) {
  out.StartWord(10, left, 20, left + 8, 1, false, true, false, false, true, false, 11, 3,
                "DejaVu", true, "eng", 91.5f);
}

TEST(OcrRecords, ChildCountsChainThroughTheFiveArrays) {
  CTesseractResult result;
  CMemoryOutput out(result);
  // The arrays are sized here, so this comes before the first StartBlock. Six positions are more
  // than this page uses, which keeps array growth out of this test.
  out.StartPage(6);
  // Block 0: one paragraph with two lines (two words, one word); block 1: one word.
  out.StartBlock(1, 2, 3, 4, 0, 1, 2, 0.25f);
  out.StartParagraph(5, 6, 7, 8, 2, true, false, 12);
  out.StartTextLine(9, 10, 11, 12, 13, 14, 15, 16);
  Word(out, 100);
  out.OnNewSymbol(10, 100, 20, 104, Codes({'f', 'i'}).data(), 88.0f, 3);  // ligature: 2 records
  out.OnNewSymbol(-1, -1, -1, -1, Codes({'f'}).data(), 40.0f, 3);          // its alternative
  out.EndWord();
  Word(out, 120);
  out.OnNewSymbol(10, 120, 20, 128, Codes({'x'}).data(), 77.0f, 3);
  out.EndWord();
  out.EndTextLine();
  out.StartTextLine(30, 10, 40, 12, 0, 0, 0, 0);
  Word(out, 140);
  // The word record is still made, with a character count of 0, so a reader must accept words that
  // own no characters.
  out.OnNewSymbol(30, 140, 40, 148, Codes({}).data(), 10.0f, 3);  // no text: no record
  out.EndWord();
  out.EndTextLine();
  out.EndParagraph();
  out.EndBlock();
  out.StartBlock(50, 0, 60, 9, 0, 0, 1, 0.0f);
  out.StartParagraph(50, 0, 60, 9, 0, false, false, 0);
  out.StartTextLine(50, 0, 60, 9, 0, 0, 0, 0);
  Word(out, 0);
  out.OnNewSymbol(50, 0, 60, 9, Codes({0x20AC}).data(), 95.0f, 3);
  out.EndWord();
  out.EndTextLine();
  out.EndParagraph();
  out.EndBlock();

  // Asserted rather than expected, since the checks below index both blocks.
  ASSERT_EQ(result.blockCount, 2u);
  EXPECT_EQ(result.paragraphCount, 2u);
  EXPECT_EQ(result.lineCount, 3u);
  EXPECT_EQ(result.wordCount, 4u);
  EXPECT_EQ(result.characterCount, 5u);
  EXPECT_EQ(result.blocks[0].paragraphCount, 1);
  EXPECT_EQ(result.blocks[1].paragraphCount, 1);
  EXPECT_EQ(result.paragraphs[0].lineCount, 2);
  EXPECT_EQ(result.lines[0].wordCount, 2);
  EXPECT_EQ(result.lines[1].wordCount, 1);
  EXPECT_EQ(result.lines[2].wordCount, 1);
  // The first word owns 'f' and 'i' of the ligature plus the alternative 'f': alternatives count
  // as characters of their word.
  const int32_t characterCounts[] = {3, 1, 0, 1};
  // Records hold counts and no start index, so a reader finds its place by summing the counts
  // before it: the fourth word starts at 3 + 1 + 0 = 4, which is c[4] below.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(result.words[i].characterCount, characterCounts[i]);

  // Fields land where the host reads them.
  const TESSERACT_BLOCK& b = result.blocks[0];
  // The four values all differ, so two coordinates stored in each other's place would show. The
  // same holds for the baseline further down.
  EXPECT_EQ(std::vector<int>({b.top, b.left, b.bottom, b.right}), std::vector<int>({1, 2, 3, 4}));
  EXPECT_EQ(b.writingDirection, 0);
  EXPECT_EQ(b.orientation, 1);
  EXPECT_EQ(b.blockType, 2);
  EXPECT_FLOAT_EQ(b.deskewAngle, 0.25f);
  const TESSERACT_PARAGRAPH& p = result.paragraphs[0];
  EXPECT_EQ(p.justification, 2);
  EXPECT_EQ(p.isListItem, 1);
  EXPECT_EQ(p.isCrown, 0);
  EXPECT_EQ(p.firstLineIndent, 12);
  const TESSERACT_TEXT_LINE& l = result.lines[0];
  EXPECT_EQ(std::vector<int>({l.baselineX1, l.baselineY1, l.baselineX2, l.baselineY2}),
            std::vector<int>({13, 14, 15, 16}));
  const TESSERACT_WORD& w = result.words[0];
  EXPECT_EQ(w.blanksBeforeWord, 1u);
  EXPECT_EQ(w.italic, 1);
  EXPECT_EQ(w.serif, 1);
  EXPECT_EQ(w.bold, 0);
  EXPECT_EQ(w.pointSize, 11);
  EXPECT_EQ(w.fontId, 3);
  EXPECT_STREQ(w.fontName, "DejaVu");
  EXPECT_STREQ(w.recognitionLanguage, "eng");
  EXPECT_EQ(w.fromDictionary, 1);
  EXPECT_FLOAT_EQ(w.confidence, 91.5f);
  const TESSERACT_CHARACTER* c = result.characters;
  EXPECT_EQ(c[0].code, 'f');
  EXPECT_EQ(c[1].code, 'i');
  // Both records of the ligature carry the whole symbol's box and confidence; the box is not split
  // between the code points.
  EXPECT_EQ(c[1].left, 100);
  EXPECT_FLOAT_EQ(c[1].confidence, 88.0f);
  // An alternative comes right after the records of its symbol and has negative numbers where a
  // box would be, which is how a reader tells the two apart.
  EXPECT_EQ(c[2].top, -1);
  EXPECT_FLOAT_EQ(c[2].confidence, 40.0f);
  EXPECT_EQ(c[3].code, 'x');
  EXPECT_EQ(c[4].code, 0x20AC);
}

TEST(OcrRecords, LayoutOnlyModeWritesOneBlankPerSymbol) {
  CTesseractResult result;
  CMemoryOutput out(result);
  out.StartPage(2);
  out.StartBlock(0, 0, 9, 9, 0, 0, 1, 0);
  out.StartParagraph(0, 0, 9, 9, 0, false, false, 0);
  out.StartTextLine(0, 0, 9, 9, 0, 0, 0, 0);
  Word(out, 0);
  // The last argument is the mode. In mode 2 a symbol without text still gets a record, a space
  // (32) with the symbol's own box, so the layout is not lost.
  out.OnNewSymbol(1, 2, 3, 4, Codes({}).data(), 0.0f, 2);
  out.OnNewSymbol(5, 6, 7, 8, Codes({}).data(), 0.0f, 3);  // other modes: empty = nothing
  out.EndWord();
  ASSERT_EQ(result.characterCount, 1u);
  EXPECT_EQ(result.characters[0].code, 32);
  EXPECT_EQ(result.characters[0].left, 2);
  EXPECT_EQ(result.characters[0].confidence, 0.0f);
  EXPECT_EQ(result.words[0].characterCount, 1);
}

TEST(OcrRecords, APageWithoutSymbolsAllocatesNothing) {
  CTesseractResult result;
  CMemoryOutput out(result);
  out.StartPage(0);
  EXPECT_EQ(result.blocks, nullptr);
  EXPECT_EQ(result.paragraphs, nullptr);
  EXPECT_EQ(result.lines, nullptr);
  EXPECT_EQ(result.words, nullptr);
  EXPECT_EQ(result.characters, nullptr);
  // Null arrays alone do not mean a failure: here nothing was asked for, and the flag is what
  // tells the two apart.
  EXPECT_FALSE(result.allocationFailed);
  EXPECT_EQ(result.blockCount + result.characterCount, 0u);
}

// One symbol position with its own five code points and six alternatives of five code points
// each needs 35 character records; 28 are reserved per position.
TEST(OcrRecords, CharacterArrayGrowsPastTwentyEightRecordsPerSymbol) {
  CTesseractResult result;
  CMemoryOutput out(result);
  out.StartPage(1);
  // Pins the starting capacity, because the test proves growth only if 35 records cannot fit at
  // first.
  ASSERT_EQ(result.characterCapacity, 28u);
  out.StartBlock(0, 0, 9, 9, 0, 0, 1, 0);
  out.StartParagraph(0, 0, 9, 9, 0, false, false, 0);
  out.StartTextLine(0, 0, 9, 9, 0, 0, 0, 0);
  Word(out, 0);
  out.OnNewSymbol(0, 0, 9, 9, Codes({'a', 'b', 'c', 'd', 'e'}).data(), 90, 3);
  // After n = 4 there are 25 records, so the five of n = 5 cross the limit of 28 and the array has
  // to grow between two alternatives of the same symbol.
  for (int n = 1; n <= 6; ++n)
    out.OnNewSymbol(-n, -n, -n, -n, Codes({'0' + n, 'v', 'w', 'x', 'y'}).data(), 10.0f * n, 3);
  out.EndWord();
  ASSERT_EQ(result.characterCount, 35u);
  // A lower bound only, so the growth step can change without breaking the test.
  EXPECT_GE(result.characterCapacity, 35u);
  EXPECT_EQ(result.words[0].characterCount, 35);
  // This record was written before the array grew, so it shows that the old contents were carried
  // over.
  EXPECT_EQ(result.characters[4].code, 'e');
  for (int n = 1; n <= 6; ++n) {
    const TESSERACT_CHARACTER& first = result.characters[5 * n];
    EXPECT_EQ(first.top, -n);
    EXPECT_EQ(first.code, '0' + n);
    EXPECT_FLOAT_EQ(first.confidence, 10.0f * n);
    EXPECT_EQ(result.characters[5 * n + 4].code, 'y');
  }
}

TEST(OcrRecords, FailedAllocationsSetTheFlagAndEndTheWalk) {
  // Any one of the five arrays failing: StartPage throws, the flag is set, nothing leaks.
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    CTesseractResult result;
    CMemoryOutput out(result);
    {
      // The inner scope puts the normal heap back before the result is checked and destroyed. Each
      // k needs a fresh result, since the flag stays set after a failure.
      FailingResultHeap failing(k);
      EXPECT_THROW(out.StartPage(3), std::bad_alloc);
    }
    EXPECT_TRUE(result.allocationFailed);
    EXPECT_EQ(result.blockCount + result.characterCount, 0u);
  }
  // The character array cannot grow: the records written so far stay, the walk ends.
  CTesseractResult result;
  CMemoryOutput out(result);
  out.StartPage(1);
  out.StartBlock(0, 0, 9, 9, 0, 0, 1, 0);
  out.StartParagraph(0, 0, 9, 9, 0, false, false, 0);
  out.StartTextLine(0, 0, 9, 9, 0, 0, 0, 0);
  Word(out, 0);
  // Five symbols of five code points make 25 records, which fit in the 28 reserved; the next
  // symbol would need 30.
  for (int n = 0; n < 5; ++n) out.OnNewSymbol(0, 0, 9, 9, Codes({'a', 'b', 'c', 'd', 'e'}).data(), 1, 3);
  // Installed after StartPage, so that the next heap call, the one to fail, is the growth of the
  // character array.
  FailingResultHeap failing(0);
  EXPECT_THROW(out.OnNewSymbol(0, 0, 9, 9, Codes({'f', 'g', 'h', 'i', 'j'}).data(), 1, 3),
               std::bad_alloc);
  EXPECT_TRUE(result.allocationFailed);
  // Three slots were still free, yet none of the refused symbol's five code points was stored: a
  // symbol goes in whole or not at all.
  EXPECT_EQ(result.characterCount, 25u);
  // Correct without EndWord, so the word's count is kept up with each symbol and stays usable when
  // the walk breaks off.
  EXPECT_EQ(result.words[0].characterCount, 25);
}

TEST(OcrRecords, SymbolTextsDecodeToAtMostFiveCodePoints) {
  struct Case {
    const char* text;
    // Counted in code points, not bytes: "abc" with room for 2 gives 'a' and 'b'.
    int capacity;
    std::vector<int32_t> codes;
  } cases[] = {
      {"A", 5, {65}},
      {"\xC3\xA9", 5, {0xE9}},                               // two-byte character
      {"\xE2\x82\xAC", 5, {0x20AC}},                         // three bytes
      {"\xF0\x9F\x98\x80", 5, {0x1F600}},                    // four bytes
      {"abcdefg", 5, {'a', 'b', 'c', 'd', 'e'}},             // seven code points keep five
      {"abc", 2, {'a', 'b'}},
      {"a\x80z", 5, {'a'}},                                  // a continuation byte ends it
      {"\xE2\x82", 5, {}},                                   // cut off by the end
      {"ok\xF0\x9F", 5, {'o', 'k'}},
      {"", 5, {}},
      {nullptr, 5, {}},
      {"abc", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "(null)" : c.text);
    // Eight slots against a capacity of at most 5, filled with -1, leave a marker behind the last
    // code for the check below. A caller that passes the codes on to OnNewSymbol has to add the
    // ending 0 itself.
    int32_t codes[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    const int count = tn::ocr::Utf8ToCodes(codes, c.capacity, c.text);
    EXPECT_EQ(std::vector<int32_t>(codes, codes + count), c.codes);
    EXPECT_EQ(codes[count], -1);  // no terminator written
  }
}

// Choices as the walk sees them: confidence, text, next.
struct FakeChoices {
  std::vector<std::pair<const char*, float>> list;
  size_t at = 0;
  float Confidence() const { return list[at].second; }
  const char* GetUTF8Text() const { return list[at].first; }
  // Once this returns false, at equals the list size and the two getters would read past the end,
  // so a walk must read first and then advance. The list must not start empty.
  bool Next() { return ++at < list.size(); }
};

TEST(OcrRecords, AlternativesAreNumberedMinusOneToMinusSix) {
  CTesseractResult result;
  CMemoryOutput out(result);
  out.StartPage(2);
  out.StartBlock(0, 0, 9, 9, 0, 0, 1, 0);
  out.StartParagraph(0, 0, 9, 9, 0, false, false, 0);
  out.StartTextLine(0, 0, 9, 9, 0, 0, 0, 0);
  Word(out, 0);
  out.OnNewSymbol(0, 0, 9, 9, Codes({'a'}).data(), 90, 3);
  // Eight non-empty choices among empty and undecodable ones.
  FakeChoices choices{{{"a", 90},
                       {"", 80},
                       {"o", 70},
                       {nullptr, 65},
                       {"\x80", 60},
                       {"abcdefg", 50},
                       {"e", 40},
                       {"c", 30},
                       {"d", 20},
                       {"q", 10},
                       {"g", 5}}};
  // The number advances for kept choices only: the empty, null and undecodable texts are passed
  // over, so "o" is 2 and "abcdefg" is 3, although they stand third and sixth in the list.
  tn::ocr::EmitAlternatives(out, choices, 3);
  out.EndWord();

  struct Expected {
    int n;
    int32_t code;
    float confidence;
    int codes;
  } expected[] = {{1, 'a', 90, 1}, {2, 'o', 70, 1}, {3, 'a', 50, 5},
                  {4, 'e', 40, 1}, {5, 'c', 30, 1}, {6, 'd', 20, 1}};
  // Record 0 is the symbol itself; its alternatives follow from 1.
  size_t at = 1;
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.n);
    for (int i = 0; i < e.codes; ++i, ++at) {
      ASSERT_LT(at, result.characterCount);
      const TESSERACT_CHARACTER& c = result.characters[at];
      EXPECT_EQ(c.top, -e.n);
      EXPECT_EQ(c.left, -e.n);
      EXPECT_EQ(c.bottom, -e.n);
      EXPECT_EQ(c.right, -e.n);
      EXPECT_FLOAT_EQ(c.confidence, e.confidence);
      if (i == 0) {
        EXPECT_EQ(c.code, e.code);
      }
    }
  }
  EXPECT_EQ(at, result.characterCount);  // choices after the sixth are not kept
  // Index 8 is "d", the sixth one kept. The walk stops there without another Next().
  EXPECT_EQ(choices.at, 8u);             // and not even read
}

TEST(OcrRecords, SizeFilterDividesByTheScaleAndTruncates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* why;
    // In order: minimum and maximum width, minimum and maximum height, scale. A limit of 0 is no
    // limit, and a size equal to a limit is kept. With a maximum height of 10 and scale 3, 32
    // gives 10.67, cut to 10 and kept, while 33 gives 11 and is dropped.
    tn::ocr::SymbolSizeFilter filter;
    int width, height;
    bool kept;
  } cases[] = {
      {"9 / 2 = 4.5 -> 4 < 5", {5, 0, 0, 0, 2.0f}, 9, 30, false},
      {"10 / 2 = 5", {5, 0, 0, 0, 2.0f}, 10, 30, true},
      {"no limits", {0, 0, 0, 0, 1.0f}, 0, 0, true},
      {"maximum width", {0, 20, 0, 0, 1.0f}, 21, 5, false},
      {"maximum width met", {0, 20, 0, 0, 1.0f}, 20, 5, true},
      {"minimum height", {0, 0, 12, 0, 1.0f}, 5, 11, false},
      {"maximum height / 3", {0, 0, 0, 10, 3.0f}, 5, 32, true},
      {"maximum height / 3 passed", {0, 0, 0, 10, 3.0f}, 5, 33, false},
      // A scale that is not a positive finite number counts as 1.
      {"scale 0", {0, 8, 0, 0, 0.0f}, 9, 9, false},
      {"scale 0 small", {0, 8, 0, 0, 0.0f}, 8, 9, true},
      {"negative scale", {5, 0, 0, 0, -2.0f}, 9, 9, true},
      {"NaN scale", {10, 0, 0, 0, nan}, 9, 9, false},
      {"infinite scale", {0, 8, 0, 0, inf}, 9, 9, false},
      // A tiny scale gives sizes beyond the int range: they count as the largest int.
      {"tiny scale", {0, 0x7FFFFFFE, 0, 0, 1e-30f}, 9, 9, false},
      {"tiny scale, no maximum", {0x7FFFFFFF, 0, 0, 0, 1e-30f}, 9, 9, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Boxes given either way round: the sizes are magnitudes.
    EXPECT_EQ(c.filter.Keeps(100, 50, 100 + c.width, 50 + c.height), c.kept);
    EXPECT_EQ(c.filter.Keeps(100 + c.width, 50 + c.height, 100, 50), c.kept);
  }
}

// A negative count turned straight into an unsigned one would be huge, -1 becoming 4294967295; it
// is stored as a single blank instead, while 0 stays 0.
TEST(OcrRecords, NegativeBlanksAreStoredAsOne) {
  EXPECT_EQ(tn::ocr::StoredBlanks(-5), 1u);
  EXPECT_EQ(tn::ocr::StoredBlanks(-1), 1u);
  EXPECT_EQ(tn::ocr::StoredBlanks(0), 0u);
  EXPECT_EQ(tn::ocr::StoredBlanks(3), 3u);
}

}  // namespace
