// Word segmentation refinement: words rendered by PIL in DejaVu Sans with glyph templates
// from the same font, segmented through the export and compared with PIL's own boxes of each
// character; the refiner's rules on small made-up words; hostile arguments and text.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/tn_test_support.h"
#include "vision/ocr/WordSegmentationRefiner.h"

namespace {

using tn::ocr::WordSegmentationRefiner;

const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

struct Box {
  int left, top, right, bottom;  // inclusive
};

// A full glyph table (one entry per UTF-16 unit) and the template pixels it points to.
struct GlyphTable {
  std::vector<GlyphInfo> entries = std::vector<GlyphInfo>(65536, GlyphInfo{});
  std::vector<std::vector<unsigned char>> pixels;
  void Set(int code, int width, int top, int bottom, std::vector<unsigned char> values) {
    pixels.push_back(std::move(values));
    entries[code] = GlyphInfo{width, 0, 0, 0, top, bottom, 1, pixels.back().data()};
  }
  GlyphTable() { pixels.reserve(64); }
};

// A 1-bit word: rows of `stride` bytes, most significant bit first, a set bit white.
struct Word {
  int width = 0, height = 0, stride = 0;
  std::vector<uint8_t> bits;
  std::vector<Box> characters;  // PIL's ink box of each character
  std::vector<int> codes;
  void Ink(int x, int y) {
    bits[static_cast<size_t>(y) * stride + x / 8] &= static_cast<uint8_t>(~(0x80u >> (x % 8)));
  }
  bool IsInk(int x, int y) const {
    return !((bits[static_cast<size_t>(y) * stride + x / 8] >> (7 - x % 8)) & 1);
  }
  static Word Blank(int width, int height) {
    Word w;
    w.width = width, w.height = height, w.stride = (width + 7) / 8 + 3;
    w.bits.assign(static_cast<size_t>(w.stride) * height, 0xFF);
    return w;
  }
};

struct Rendered {
  Word word;
  GlyphTable glyphs;
};

Rendered Render(const std::string& name, const char* font, int spacing, const std::string& text) {
  Rendered r;
  const std::string prefix = tntest::TempPath("refine_" + name);
  EXPECT_EQ(tntest::Run("/usr/bin/python3 " + tntest::Quote(std::string(TN_SOURCE_DIR) +
                                                           "/tests/vision/ocr/refine_words.py") +
                        " " + tntest::Quote(prefix) + " " + font + " 28 " +
                        std::to_string(spacing) + " " + tntest::Quote(text)),
            0);
  tntest::Pnm pnm;
  if (!tntest::ReadPnm(prefix + ".pbm", &pnm)) {
    ADD_FAILURE() << "no word";
    return r;
  }
  r.word = Word::Blank(pnm.width, pnm.height);
  for (int y = 0; y < pnm.height; ++y)
    for (int x = 0; x < pnm.width; ++x)
      if (pnm.at(x, y) != 0) r.word.Ink(x, y);
  std::ifstream boxes(prefix + ".boxes");
  int w, h;
  boxes >> w >> h;
  int code;
  Box b;
  while (boxes >> code >> b.left >> b.top >> b.right >> b.bottom) {
    r.word.codes.push_back(code);
    r.word.characters.push_back(b);
  }
  std::ifstream glyphs(prefix + ".glyphs");
  std::string line;
  while (std::getline(glyphs, line)) {
    std::istringstream in(line);
    int top, bottom;
    in >> code >> w >> top >> bottom;
    std::vector<unsigned char> values;
    int v;
    while (in >> v) values.push_back(static_cast<unsigned char>(v));
    EXPECT_EQ(values.size(), static_cast<size_t>(w) * (bottom + 1));
    r.glyphs.Set(code, w, top, bottom, std::move(values));
  }
  return r;
}

// The 8-connected components of a word as Leptonica finds them.
Boxa* Components(const Word& word) {
  Pix* pix = pixCreate(word.width, word.height, 1);
  for (int y = 0; y < word.height; ++y)
    for (int x = 0; x < word.width; ++x)
      if (word.IsInk(x, y)) pixSetPixel(pix, x, y, 1);
  Boxa* boxa = pixConnCompBB(pix, 8);
  pixDestroy(&pix);
  return boxa;
}

Boxa* MakeBoxa(const std::vector<std::array<int, 4>>& boxes) {  // x, y, w, h
  Boxa* boxa = boxaCreate(0);
  for (const auto& b : boxes) boxaAddBox(boxa, boxCreate(b[0], b[1], b[2], b[3]), L_INSERT);
  return boxa;
}

struct Outcome {
  int status = -2, count = -5, success = -5, method = -5;
  float score = -5;
  std::vector<GlyphBox> boxes;
};

Outcome Refine(const GlyphInfo* glyphs, Boxa* boxa, const Word& word, const std::string& text,
               bool useComponents, int maxRight = 100000, int maxBottom = 100000) {
  Outcome o;
  GlyphBox* array = nullptr;
  o.status = TOVANICTESS_RefineWordSegmentation(
      glyphs, boxa, word.bits.data(), word.stride, 1, maxRight, maxBottom, 0, 0, word.width,
      word.height, text.c_str(), useComponents ? 1 : 0, &o.count, &array, &o.success, &o.method,
      &o.score);
  if (array != nullptr) {
    o.boxes.assign(array, array + o.count);
    TOVANICTESS_Free(array);
  }
  return o;
}

TEST(WordRefinement, SeparatedLettersTakeTheirComponents) {
  Rendered r = Render("helo", kSans, 8, "HELO");
  Boxa* boxa = Components(r.word);
  ASSERT_EQ(boxaGetCount(boxa), 4);
  const Outcome o = Refine(r.glyphs.entries.data(), boxa, r.word, "HELO", true);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.success, 1);
  EXPECT_EQ(o.method, 1);
  EXPECT_EQ(o.score, 1.0f);
  ASSERT_EQ(o.boxes.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const Box& pil = r.word.characters[i];
    EXPECT_EQ(o.boxes[i].left, pil.left) << i;
    EXPECT_EQ(o.boxes[i].top, pil.top) << i;
    EXPECT_EQ(o.boxes[i].right, pil.right) << i;
    EXPECT_EQ(o.boxes[i].bottom, pil.bottom) << i;
    EXPECT_EQ(o.boxes[i].code, "HELO"[i]);
    EXPECT_EQ(o.boxes[i].score, 1.0f);
  }
  // The same word given in the page's middle: boxes stay relative to the word.
  Word page = Word::Blank(r.word.width + 70, r.word.height + 40);
  for (int y = 0; y < r.word.height; ++y)
    for (int x = 0; x < r.word.width; ++x)
      if (r.word.IsInk(x, y)) page.Ink(x + 61, y + 33);
  GlyphBox* array = nullptr;
  int32_t count = 0, success = 0, method = 0;
  float score = 0;
  ASSERT_EQ(TOVANICTESS_RefineWordSegmentation(r.glyphs.entries.data(), boxa, page.bits.data(),
                                               page.stride, 1, 1000, 1000, 61, 33, r.word.width,
                                               r.word.height, "HELO", 0, &count, &array,
                                               &success, &method, &score),
            0);
  EXPECT_EQ(method, 2);  // without use-components the alignment runs
  EXPECT_EQ(success, 1);
  ASSERT_EQ(count, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(array[i].left, r.word.characters[i].left, 2) << i;
    EXPECT_NEAR(array[i].right, r.word.characters[i].right, 2) << i;
  }
  TOVANICTESS_Free(array);
  boxaDestroy(&boxa);
}

TEST(WordRefinement, TouchingLettersAreAligned) {
  struct Case {
    const char* name;
    const char* font;
    int spacing;
    const char* text;
  } cases[] = {{"rn", kSans, -3, "rn"}, {"mm", kBold, -4, "mm"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rendered r = Render(c.name, c.font, c.spacing, c.text);
    Boxa* boxa = Components(r.word);
    ASSERT_EQ(boxaGetCount(boxa), 1) << "the letters should touch";
    const Outcome o = Refine(r.glyphs.entries.data(), boxa, r.word, c.text, true);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.success, 1);
    EXPECT_EQ(o.method, 2);
    EXPECT_GT(o.score, 0.0f);
    EXPECT_LE(o.score, 1.0f);
    ASSERT_EQ(o.boxes.size(), r.word.characters.size());
    for (size_t i = 0; i < o.boxes.size(); ++i) {
      const Box& pil = r.word.characters[i];
      EXPECT_NEAR(o.boxes[i].left, pil.left, 2) << i;
      EXPECT_NEAR(o.boxes[i].right, pil.right, 2) << i;
      EXPECT_NEAR(o.boxes[i].top, pil.top, 2) << i;
      EXPECT_NEAR(o.boxes[i].bottom, pil.bottom, 2) << i;
      EXPECT_EQ(o.boxes[i].code, c.text[i]);
      EXPECT_EQ(o.boxes[i].score, o.score);
    }
    boxaDestroy(&boxa);
  }
}

TEST(WordRefinement, ComponentMerging) {
  GlyphTable glyphs;
  Word word = Word::Blank(60, 19);
  // A dot within 5 px of the stem's left edge joins it; the third box is the second letter.
  Boxa* boxa = MakeBoxa({{30, 0, 10, 19}, {0, 4, 10, 15}, {4, 0, 3, 3}});
  Outcome o = Refine(glyphs.entries.data(), boxa, word, "ib", true);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.success, 1);
  EXPECT_EQ(o.method, 1);
  ASSERT_EQ(o.boxes.size(), 2u);
  EXPECT_EQ(o.boxes[0].left, 0);
  EXPECT_EQ(o.boxes[0].top, 0);
  EXPECT_EQ(o.boxes[0].right, 9);
  EXPECT_EQ(o.boxes[0].bottom, 18);
  EXPECT_EQ(o.boxes[1].left, 30);
  EXPECT_EQ(o.boxes[1].right, 39);
  boxaDestroy(&boxa);
  // Beside the stem they stay three: no component segmentation; a blank page and no
  // templates leave the alignment without a box for every character.
  boxa = MakeBoxa({{30, 0, 10, 19}, {0, 4, 10, 15}, {17, 0, 3, 3}});
  glyphs.Set(45, 4, 0, 3, std::vector<unsigned char>(16, 255));
  o = Refine(glyphs.entries.data(), boxa, word, "ib", true);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.method, 2);
  boxaDestroy(&boxa);
  // Height 40 (s = 2): a 1x1 component makes the component segmentation fail.
  Word tall = Word::Blank(60, 40);
  boxa = MakeBoxa({{0, 0, 10, 40}, {30, 0, 10, 40}, {50, 39, 1, 1}});
  for (int y = 0; y < 40; ++y)
    for (int x : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39})
      tall.Ink(x, y);
  tall.Ink(50, 39);
  o = Refine(glyphs.entries.data(), boxa, tall, "ab", true);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.method, 2);
  boxaDestroy(&boxa);
}

TEST(WordRefinement, StatusesAndOutputs) {
  GlyphTable glyphs;
  glyphs.Set(45, 4, 0, 3, std::vector<unsigned char>(16, 255));
  Word word = Word::Blank(60, 20);
  Boxa* boxa = MakeBoxa({{0, 0, 10, 20}, {30, 0, 10, 20}});
  struct Case {
    const char* text;
    int maxRight, maxBottom, width, height;
    int status, success, method;  // -5: not written
  } cases[] = {
      {"", 100, 100, 60, 20, 2, 0, 0},
      {"ab", 100, 2, 60, 20, 9, 0, 0},
      {"ab", 100, 999999, 60, 20, 9, 0, 0},
      {"ab", 999999, 100, 60, 20, 9, 0, 0},
      {"ab", 999998, 999998, 60, 20, 0, 1, 1},
      {"ab", 100, 3, 60, 20, 0, 1, 1},
      {"\xff", 100, 100, 60, 20, 2, 0, 0},        // not UTF-8
      {"a\xe2\x82", 100, 100, 60, 20, 2, 0, 0},   // cut off
      {"\xc0\xaf", 100, 100, 60, 20, 2, 0, 0},    // overlong
      {"\xed\xa0\x80", 100, 100, 60, 20, 2, 0, 0},  // a surrogate
      {"abc", 100, 100, 0, 20, 9, 0, -5},         // no width: refused before a division
      {"abc", 100, 100, 60, -4, 9, 0, -5},
      {"abcd", 100, 100, 500, 4, 9, 0, -5},       // reduced to one row
      {"ab", -1, 100, 60, 20, 9, 0, 0},           // no room for a box
      {"ab", 100, INT_MIN, 60, 20, 9, 0, 0},
      {"ab", INT_MIN, INT_MAX, 60, 20, 9, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.width));
    Outcome o;
    GlyphBox* array = nullptr;
    o.status = TOVANICTESS_RefineWordSegmentation(
        glyphs.entries.data(), boxa, word.bits.data(), word.stride, 1, c.maxRight, c.maxBottom,
        0, 0, c.width, c.height, c.text, 1, &o.count, &array, &o.success, &o.method, &o.score);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.success, c.success);
    EXPECT_EQ(o.method, c.method);
    if (c.status != 0) {
      EXPECT_EQ(o.count, -5);
      EXPECT_EQ(array, nullptr);
    }
    TOVANICTESS_Free(array);
  }
  // Maximum right and bottom clip the alignment's boxes.
  Outcome o = Refine(glyphs.entries.data(), boxa, word, "ab", false, 35, 12);
  EXPECT_EQ(o.status, 0);
  for (const GlyphBox& b : o.boxes) {
    EXPECT_LE(b.right, 35);
    EXPECT_LE(b.bottom, 12);
  }
  boxaDestroy(&boxa);

  // No component box: status 0, success and method 0, nothing else.
  for (Boxa* none : {static_cast<Boxa*>(nullptr), boxaCreate(0)}) {
    o = Refine(glyphs.entries.data(), none, word, "ab", true);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.success, 0);
    EXPECT_EQ(o.method, 0);
    EXPECT_EQ(o.count, -5);
    EXPECT_EQ(o.score, -5.0f);
    if (none != nullptr) boxaDestroy(&none);
  }
  // A character beyond the Basic Multilingual Plane counts as two.
  boxa = MakeBoxa({{0, 0, 10, 20}, {20, 0, 10, 20}, {40, 0, 10, 20}});
  o = Refine(glyphs.entries.data(), boxa, word, "a\xF0\x9F\x98\x80", true);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.success, 1);
  ASSERT_EQ(o.boxes.size(), 3u);
  EXPECT_EQ(o.boxes[0].code, 'a');
  EXPECT_EQ(o.boxes[1].code, 0xD83D);
  EXPECT_EQ(o.boxes[2].code, 0xDE00);
  EXPECT_EQ(tn::ocr::convertToWString("a\xF0\x9F\x98\x80\xC3\xA9"),
            (std::wstring{L'a', wchar_t(0xD83D), wchar_t(0xDE00), wchar_t(0xE9)}));
  boxaDestroy(&boxa);
  // No glyph table when the alignment needs one: refused.
  boxa = MakeBoxa({{0, 0, 60, 20}});
  EXPECT_EQ(Refine(nullptr, boxa, word, "ab", true).status, 9);
  boxaDestroy(&boxa);
  TOVANICTESS_Free(nullptr);
}

TEST(WordRefinement, BitmapReduction) {
  GlyphTable glyphs;
  glyphs.Set(45, 4, 0, 3, std::vector<unsigned char>(16, 255));
  struct Case {
    int width, height, characters;
    int W, H, band;
  } cases[] = {
      {500, 50, 4, 100, 10, 20},  // r = 0.2
      {60, 30, 4, 60, 30, 12},    // r = 1.67: no reduction
      {4, 30, 1, 4, 30, 1},       // narrower than 5 columns: band 1
      {103, 37, 2, 50, 18, 10},   // c = 50/103: ceil(49.999..) and ceil(17.96)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Word word = Word::Blank(c.width, c.height);
    Boxa* boxa = MakeBoxa({{0, 0, c.width, c.height}});
    int32_t success = -5, method = -5;
    WordSegmentationRefiner refiner(glyphs.entries.data(), boxa, word.bits.data(), word.stride,
                                    1, 100000, 100000, 0, 0, c.width, c.height,
                                    std::wstring(static_cast<size_t>(c.characters), L'x'), false,
                                    success, method);
    EXPECT_EQ(refiner.getStat(), 0);
    EXPECT_EQ(refiner.BitmapWidth(), c.W);
    EXPECT_EQ(refiner.BitmapHeight(), c.H);
    EXPECT_EQ(refiner.Band(), c.band);
    boxaDestroy(&boxa);
  }
  // The reduced cells: background when more than 192/255 of their pixels are background.
  Word word = Word::Blank(100, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x) word.Ink(x, y);
  Boxa* boxa = MakeBoxa({{0, 0, 100, 40}});
  int32_t success, method;
  WordSegmentationRefiner refiner(glyphs.entries.data(), boxa, word.bits.data(), word.stride, 1,
                                  100000, 100000, 0, 0, 100, 40, L"x", false, success, method);
  ASSERT_EQ(refiner.BitmapWidth(), 25);
  ASSERT_EQ(refiner.BitmapHeight(), 10);
  const auto& bitmap = refiner.Bitmap();
  EXPECT_EQ(bitmap[5 * 25 + 5], 0);
  EXPECT_EQ(bitmap[5 * 25 + 20], 255);
  boxaDestroy(&boxa);
}

TEST(WordRefinement, AlignmentRules) {
  // Two 10-column letters: "a" a solid block, "b" blank; the word is the same picture.
  GlyphTable glyphs;
  std::vector<unsigned char> solid(10 * 20, 255), empty(10 * 20, 0);
  glyphs.Set('a', 10, 0, 19, solid);
  glyphs.Set('b', 10, 0, 19, empty);
  glyphs.Set(45, 10, 0, 19, solid);
  Word word = Word::Blank(20, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 10; ++x) word.Ink(x, y);
  Boxa* boxa = MakeBoxa({{0, 0, 10, 20}, {19, 0, 1, 20}});
  int32_t success = -5, method = -5;
  {
    WordSegmentationRefiner perfect(glyphs.entries.data(), boxa, word.bits.data(), word.stride,
                                    1, 100000, 100000, 0, 0, 20, 20, L"ab", false, success,
                                    method);
    EXPECT_EQ(perfect.getStat(), 0);
    EXPECT_EQ(method, 2);
    EXPECT_EQ(perfect.Score(), 1.0f);
  }
  // A code without a template draws entry 45: the same as drawing "a".
  {
    WordSegmentationRefiner fallback(glyphs.entries.data(), boxa, word.bits.data(), word.stride,
                                     1, 100000, 100000, 0, 0, 20, 20, L"\x4E2D" L"b", false,
                                     success, method);
    EXPECT_EQ(fallback.Score(), 1.0f);
  }
  // Drawn the other way round (blank, then solid) the match is poor.
  {
    WordSegmentationRefiner swapped(glyphs.entries.data(), boxa, word.bits.data(), word.stride,
                                    1, 100000, 100000, 0, 0, 20, 20, L"ba", false, success,
                                    method);
    EXPECT_LT(swapped.Score(), 0.9f);
  }
  boxaDestroy(&boxa);

  // Vertical stripes drawn as horizontal ones: every column differs, the cost passes W x H.
  Word stripes = Word::Blank(40, 40);
  std::vector<unsigned char> horizontal(40 * 40, 0);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      if ((x / 4) % 2 == 0) stripes.Ink(x, y);
      if ((y / 4) % 2 == 0) horizontal[static_cast<size_t>(y) * 40 + x] = 255;
    }
  GlyphTable striped;
  striped.Set('s', 40, 0, 39, horizontal);
  boxa = MakeBoxa({{0, 0, 40, 40}});
  WordSegmentationRefiner poor(striped.entries.data(), boxa, stripes.bits.data(), stripes.stride,
                               1, 100000, 100000, 0, 0, 40, 40, L"s", false, success, method);
  EXPECT_EQ(poor.getStat(), 0);
  EXPECT_EQ(poor.Score(), 0.0f);
  boxaDestroy(&boxa);

  // One wide component under two characters: each gets it, clipped to its own span.
  Word wide = Word::Blank(40, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) wide.Ink(x, y);
  GlyphTable two;
  two.Set('a', 20, 0, 19, std::vector<unsigned char>(20 * 20, 255));
  two.Set(45, 20, 0, 19, std::vector<unsigned char>(20 * 20, 255));
  boxa = MakeBoxa({{0, 0, 40, 20}});
  const Outcome o = Refine(two.entries.data(), boxa, wide, "aa", false);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.success, 1);
  ASSERT_EQ(o.boxes.size(), 2u);
  EXPECT_EQ(o.boxes[0].left, 0);
  EXPECT_EQ(o.boxes[1].right, 39);
  EXPECT_LT(o.boxes[0].right, 39);
  EXPECT_GT(o.boxes[1].left, 0);
  EXPECT_LE(o.boxes[0].right, o.boxes[1].left);
  for (const GlyphBox& b : o.boxes) {
    EXPECT_EQ(b.top, 0);
    EXPECT_EQ(b.bottom, 19);
  }
  boxaDestroy(&boxa);
}

TEST(WordRefinement, CropToInk) {
  Word word = Word::Blank(40, 20);
  for (int y = 5; y < 15; ++y)
    for (int x = 3; x < 9; ++x) word.Ink(x, y);
  for (int y = 2; y < 18; ++y)
    for (int x = 25; x < 31; ++x) word.Ink(x, y);
  GlyphTable glyphs;
  // Loose component boxes around each block.
  Boxa* boxa = MakeBoxa({{0, 0, 12, 20}, {22, 0, 12, 20}});
  int32_t success = 0, method = 0;
  WordSegmentationRefiner refiner(glyphs.entries.data(), boxa, word.bits.data(), word.stride, 1,
                                  1000, 1000, 0, 0, 40, 20, L"ab", true, success, method);
  ASSERT_EQ(method, 1);
  refiner.cropCharBoxes(true, false, false, true);  // left and bottom only
  const auto& b = refiner.Boxes();
  EXPECT_EQ(b[0].left, 3);
  EXPECT_EQ(b[0].right, 11);
  EXPECT_EQ(b[0].top, 0);
  EXPECT_EQ(b[0].bottom, 14);
  refiner.cropCharBoxes(true, true, true, true);
  EXPECT_EQ(b[1].left, 25);
  EXPECT_EQ(b[1].right, 30);
  EXPECT_EQ(b[1].top, 2);
  EXPECT_EQ(b[1].bottom, 17);
  boxaDestroy(&boxa);
}

// Component boxes the host got wrong: each is cut to the word before anything is computed
// with it, so the outcome is that of the same call given the cut box (or no box, when nothing
// of it lies in the word), and every box handed back lies within the maxima.
TEST(WordRefinement, ComponentsAreCutToTheWord) {
  GlyphTable glyphs;
  glyphs.Set(45, 4, 0, 3, std::vector<unsigned char>(16, 255));
  for (int code : {'a', 'b'}) glyphs.Set(code, 10, 0, 19, std::vector<unsigned char>(200, 255));
  // A 60 x 20 word at (7, 5) of a page, with two inked letters.
  constexpr int kLeft = 7, kTop = 5, kWidth = 60, kHeight = 20;
  Word page = Word::Blank(kLeft + kWidth + 9, kTop + kHeight + 6);
  for (int y = 0; y < kHeight; ++y)
    for (int x : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39})
      page.Ink(kLeft + x, kTop + y);
  const std::array<int, 4> kLetters[] = {{0, 0, 10, 20}, {30, 0, 10, 20}};
  constexpr int kNone = INT_MIN;  // the box has nothing inside the word
  struct Case {
    std::array<int, 4> given;  // x, y, w, h relative to the word
    std::array<int, 4> cut;    // the part inside the word, or kNone
  };
  const Case cases[] = {
      {{0, INT_MAX, 2, 5}, {kNone}},
      {{0, INT_MAX - 2, 5, 5}, {kNone}},
      {{INT_MAX, 0, INT_MAX, 5}, {kNone}},
      {{INT_MIN, 0, 5, 5}, {kNone}},
      {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {kNone}},
      {{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {kNone}},
      {{kWidth, 0, 5, 5}, {kNone}},    // right of the word
      {{0, kHeight, 5, 5}, {kNone}},   // below it
      {{10, 5, 0, 5}, {kNone}},        // empty
      {{10, 5, 5, 0}, {kNone}},
      {{10, 5, -5, 5}, {kNone}},       // inverted
      {{10, 5, 5, INT_MIN}, {kNone}},
      {{-10, -10, INT_MAX, INT_MAX}, {0, 0, kWidth, kHeight}},
      {{INT_MIN, 3, INT_MAX, 4}, {kNone}},
      {{-3, 2, 6, 4}, {0, 2, 3, 4}},
      {{55, 15, 20, 20}, {55, 15, 5, 5}},
      {{50, -7, 3, INT_MAX}, {50, 0, 3, kHeight}},
  };
  const auto boxa = [](const std::vector<std::array<int, 4>>& boxes) {
    Boxa* b = boxaCreate(0);
    for (const auto& g : boxes) {
      // boxCreate refuses some of these; the geometry is set as a host may set it.
      BOX* box = boxCreate(0, 0, 1, 1);
      boxSetGeometry(box, g[0], g[1], g[2], g[3]);
      boxaAddBox(b, box, L_INSERT);
    }
    return b;
  };
  struct Result {
    int status = -5, count = -5, success = -5, method = -5;
    float score = -5;
    std::vector<std::array<int, 6>> boxes;  // top, left, bottom, right, code, score * 1000
    bool operator==(const Result& o) const {
      return status == o.status && count == o.count && success == o.success &&
             method == o.method && score == o.score && boxes == o.boxes;
    }
  };
  const auto refine = [&](const std::vector<std::array<int, 4>>& boxes, int useComponents,
                          int maxRight, int maxBottom) {
    Result r;
    GlyphBox* array = nullptr;
    Boxa* b = boxa(boxes);
    r.status = TOVANICTESS_RefineWordSegmentation(
        glyphs.entries.data(), b, page.bits.data(), page.stride, 1, maxRight, maxBottom, kLeft,
        kTop, kWidth, kHeight, "ab", useComponents, &r.count, &array, &r.success, &r.method,
        &r.score);
    boxaDestroy(&b);
    for (int i = 0; array != nullptr && i < r.count; ++i) {
      const GlyphBox& g = array[i];
      r.boxes.push_back({g.top, g.left, g.bottom, g.right, g.code,
                         static_cast<int>(g.score * 1000)});
      EXPECT_TRUE(g.left >= 0 && g.left <= maxRight && g.right >= 0 && g.right <= maxRight)
          << g.left << ".." << g.right << " past 0.." << maxRight;
      EXPECT_TRUE(g.top >= 0 && g.top <= maxBottom && g.bottom >= 0 && g.bottom <= maxBottom)
          << g.top << ".." << g.bottom << " past 0.." << maxBottom;
    }
    TOVANICTESS_Free(array);
    return r;
  };
  const int limits[][2] = {{100000, 100000}, {34, 12}, {0, 3}};
  for (const Case& c : cases) {
    for (int useComponents : {0, 1})
      for (const auto& limit : limits) {
        SCOPED_TRACE(testing::Message() << c.given[0] << "," << c.given[1] << " " << c.given[2]
                                        << "x" << c.given[3] << " components " << useComponents
                                        << " maxima " << limit[0] << "," << limit[1]);
        std::vector<std::array<int, 4>> given(std::begin(kLetters), std::end(kLetters));
        std::vector<std::array<int, 4>> cut = given;
        given.push_back(c.given);
        if (c.cut[0] != kNone) cut.push_back(c.cut);
        const Result got = refine(given, useComponents, limit[0], limit[1]);
        EXPECT_EQ(got.status, 0);
        EXPECT_TRUE(got == refine(cut, useComponents, limit[0], limit[1]));
      }
    // Alone, a box wholly outside the word leaves no component.
    if (c.cut[0] == kNone) {
      const Result alone = refine({c.given}, 1, 100000, 100000);
      EXPECT_EQ(alone.status, 0);
      EXPECT_EQ(alone.success, 0);
      EXPECT_EQ(alone.method, 0);
    }
  }
}

TEST(WordRefinement, HostileTextAndBoxesSweep) {
  GlyphTable glyphs;
  glyphs.Set(45, 4, 0, 3, std::vector<unsigned char>(16, 255));
  for (int c = 32; c < 128; ++c) glyphs.Set(c, 6, 2, 9, std::vector<unsigned char>(60, 128));
  Word word = Word::Blank(64, 24);
  for (int y = 4; y < 20; ++y)
    for (int x = 2; x < 62; x += 3) word.Ink(x, y);
  tntest::Rng rng(54);
  const std::string seeds[] = {"word", "a\xF0\x9F\x98\x80z", "\xC3\xA9t\xC3\xA9", "rn"};
  for (int round = 0; round < 300; ++round) {
    std::string text = seeds[round % 4];
    for (int flips = rng.below(3); flips > 0; --flips)
      text[rng.below(static_cast<uint32_t>(text.size()))] = static_cast<char>(rng.below(256));
    text = text.substr(0, rng.below(static_cast<uint32_t>(text.size()) + 1));
    if (text.find('\0') != std::string::npos) text.erase(text.find('\0'));
    std::vector<std::array<int, 4>> boxes;
    for (int k = rng.below(5); k > 0; --k)
      boxes.push_back({static_cast<int>(rng.below(80)) - 8, static_cast<int>(rng.below(30)) - 3,
                       1 + static_cast<int>(rng.below(40)), 1 + static_cast<int>(rng.below(30))});
    Boxa* boxa = MakeBoxa(boxes);
    const Outcome o = Refine(glyphs.entries.data(), boxa, word, text, rng.below(2) == 1,
                             static_cast<int>(rng.below(100)), static_cast<int>(rng.below(40)));
    EXPECT_TRUE(o.status == 0 || o.status == 2 || o.status == 9) << o.status;
    if (o.status == 0 && o.success == 1) {
      for (const GlyphBox& b : o.boxes) EXPECT_EQ(b.score, o.score);
    }
    boxaDestroy(&boxa);
  }
}

}  // namespace
