// The fixed-font line driver end to end: magnetic-ink lines drawn from the glyph templates on
// cheque-sized pages, with noise and degradations, read through LAYOUTANALYSIS_DoLayoutAnalysis;
// the contexts that only hand back candidates; the stroke normalisation; statuses and outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "layout_test_support.h"
#include "micr_pages.h"
#include "vision/ocr/AnchorTemplate.h"
#include "vision/ocr/FixedFontDriver.h"

namespace {

using layouttest::Bitmap;
using namespace micrtest;

// The boxes read the drawn text in order, each (when `boxes`) within 2 pixels of the glyph's
// inked sides.
void ExpectReads(const Read& r, const Cheque& c, const std::string& what, bool boxes = true) {
  // The expected text comes from the glyph list, so a test that removes a symbol from the page
  // must remove it from the list as well.
  std::string text;
  for (const Glyph& g : c.glyphs) text += g.code;
  // ASSERT leaves only this helper; the calling test goes on with its next check.
  ASSERT_EQ(r.status, 0) << what;
  EXPECT_EQ(r.Text(), text) << what;
  // With unequal counts the boxes cannot be paired with glyphs, and indexing would run past the
  // shorter list. The text comparison above deals with such a result.
  if (!boxes || r.boxes.size() != c.glyphs.size()) return;
  for (size_t i = 0; i < r.boxes.size(); ++i) {
    const TovanicBox& b = r.boxes[i];
    const Glyph& g = c.glyphs[i];
    EXPECT_LE(std::abs(b.left - g.left), 2) << what << " symbol " << i << " " << g.code;
    EXPECT_LE(std::abs(b.right - g.right), 2) << what << " symbol " << i << " " << g.code;
    EXPECT_LE(std::abs(b.top - g.top), 2) << what << " symbol " << i << " " << g.code;
    EXPECT_LE(std::abs(b.bottom - g.bottom), 2) << what << " symbol " << i << " " << g.code;
  }
}

// The same speckled page is read once with the true count of 40 and once with 0, which stands for
// no expectation. Both must give the full text and boxes within the tolerance.
TEST(MicrLine, E13bChequeWithSpeckleReadsExactly) {
  Cheque c(2400, 1100);
  c.DrawE13b(E13bText(40, 7), 600, 1000);
  c.Speckle(0.005, 11);
  for (int expected : {40, 0})
    ExpectReads(ReadLine(c.page, LayoutContextE13bLine, expected), c,
                "expected count " + std::to_string(expected));
}

// Counts the runs of the driver (each begins with step 1).
int g_runs = 0;
// The hook is a plain function pointer and can carry no state, so the counter has to be a global.
// Tests set it to 0 before each read they count.
void CountRuns(int step) {
  if (step == 1) ++g_runs;
}
// Installs the hook for one scope. The destructor clears it even when an ASSERT returns early, so
// later tests are not affected. It sets null and does not restore an earlier hook, so two of these
// must not be nested.
struct StepHook {
  explicit StepHook(void (*hook)(int)) { tn::ocr::g_fixedFontStepHook = hook; }
  ~StepHook() { tn::ocr::g_fixedFontStepHook = nullptr; }
};

// Page shape decides the path here. 2200 / 1000 is 2.2 and takes the band first; 2500 / 1000 is
// 2.5 and does not. The longer decoy shows which path ran, because a run over the whole region
// prefers it.
TEST(MicrLine, Cmc7BandFirstOnChequeShapedPages) {
  // A CMC-7 line in the bottom 30 % and a longer decoy line above it: the band at the foot is
  // read first and its line is the result; the decoy is never analysed.
  Cheque c(2200, 1000);
  c.DrawCmc7(Cmc7Text(40, 9), 300, 300);  // decoy
  c.DrawCmc7(Cmc7Text(31, 5), 300, 880);
  c.Speckle(0.002, 12);
  StepHook hook(CountRuns);
  g_runs = 0;
  ExpectReads(ReadLine(c.page, LayoutContextCmc7Line, 31), c, "band first");
  // A second run would mean that the whole region was read after the band had already given its
  // line.
  EXPECT_EQ(g_runs, 1) << "the band's line ends the call";
  // A page of width / height 2.5 goes straight to the region run, which picks the longer line.
  Cheque wide(2500, 1000);
  wide.DrawCmc7(Cmc7Text(31, 5), 300, 880);
  wide.DrawCmc7(Cmc7Text(40, 9), 300, 300);
  g_runs = 0;
  const Read r = ReadLine(wide.page, LayoutContextCmc7Line, 31);
  EXPECT_EQ(g_runs, 1);
  ASSERT_EQ(r.status, 0);
  // Without this check an empty result would pass the loop below without testing anything.
  ASSERT_FALSE(r.boxes.empty());
  // The decoy is drawn at row 300 and the other line at 880, so a bottom above 400 identifies the
  // line without comparing its text.
  for (const TovanicBox& b : r.boxes) EXPECT_LT(b.bottom, 400) << "the decoy line";
}

TEST(MicrLine, Cmc7RegionRunWhenTheBandIsNotTried) {
  // A shorter decoy above: whatever the path, the line at the foot is read.
  struct Case {
    const char* name;
    int width, expected;
    Int32Rect region;
  };
  // The first four cases each break one condition for trying the band: the page shape, a count too
  // low or too high, or a region smaller than the page. The last one meets them all, but the band
  // holds too little.
  const Case cases[] = {
      {"width / height exactly 2.5", 2500, 31, {0, 0, 2500, 1000}},
      {"expected count 24", 2200, 24, {0, 0, 2200, 1000}},
      {"expected count 46", 2200, 46, {0, 0, 2200, 1000}},
      {"a region that is not the whole page", 2200, 31, {0, 500, 2200, 500}},
      {"band tried and too few boxes there", 2200, 31, {0, 0, 2200, 1000}},
  };
  StepHook hook(CountRuns);
  for (const Case& k : cases) {
    Cheque c(k.width, 1000);
    c.DrawCmc7(Cmc7Text(12, 4), 400, 200);  // decoy
    // The case is recognised by the words "too few" in its name, so renaming it would change what
    // is drawn. Its line goes to row 600, above row 700 where the bottom 30 % of the page starts.
    const bool high = std::string(k.name).find("too few") != std::string::npos;
    c.DrawCmc7(Cmc7Text(31, 5), 300, high ? 600 : 880);
    g_runs = 0;
    ExpectReads(ReadLine(c.page, LayoutContextCmc7Line, k.expected, nullptr, &k.region), c, k.name);
    // The band try and the region run each report step 1, so the fallback counts 2 and the direct
    // path 1.
    EXPECT_EQ(g_runs, high ? 2 : 1) << k.name;
  }
}

// Each case draws the same 40 symbols, damages the ink by means of the recorded glyph boxes, and
// expects the text unchanged, apart from a symbol that was wiped out.
TEST(MicrLine, Degradations) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and work on
    // the page they are given.
    void (*degrade)(Cheque&);
    int expected;  // expected count given
    int missing;   // symbol with no ink, -1 none
  };
  const Case cases[] = {
      {"a symbol cut by a 2-px white gap",
       [](Cheque& c) {
         const Glyph& g = c.glyphs[7];
         // Filling with false paints white: two full rows at half height split the symbol into an
         // upper and a lower part.
         c.page.Fill(g.left, (g.top + g.bottom) / 2, g.right, (g.top + g.bottom) / 2 + 2, false);
       },
       40, -1},
      {"a symbol cut upright by a 2-px white gap",
       [](Cheque& c) {
         const Glyph& g = c.glyphs[12];
         c.page.Fill((g.left + g.right) / 2, g.top, (g.left + g.right) / 2 + 2, g.bottom, false);
       },
       40, -1},
      {"two touching symbols",
       [](Cheque& c) {
         const Glyph& a = c.glyphs[20];
         const Glyph& b = c.glyphs[21];
         // A black bridge four rows high starts 4 pixels inside the first symbol and ends 4 pixels
         // inside the second, so the two become one component.
         c.page.Fill(a.right - 4, (a.top + a.bottom) / 2 - 2, b.left + 4, (a.top + a.bottom) / 2 + 2);
       },
       40, -1},
      {"one symbol's ink removed, count expected",
       [](Cheque& c) {
         const Glyph& g = c.glyphs[15];
         // The 2-pixel margin makes sure that no edge of the symbol is left as a speck.
         c.page.Fill(g.left - 2, g.top - 2, g.right + 2, g.bottom + 2, false);
       },
       40, 15},
      {"a 10 x 5 speck in the line",
       [](Cheque& c) {
         const Glyph& g = c.glyphs[25];
         // The speck is 5 wide and 10 high and starts one column after the symbol, so it stays a
         // separate component inside the line.
         c.page.Fill(g.right + 1, g.bottom - 12, g.right + 6, g.bottom - 2);
       },
       40, -1},
      {"a 10 x 5 speck after the line",
       [](Cheque& c) {
         const Glyph& g = c.glyphs.back();
         // Lies 20 pixels beyond the last symbol. The expected count is 0 here, so the reader
         // cannot use a known length to drop the extra component.
         c.page.Fill(g.right + 20, g.top + 10, g.right + 30, g.top + 15);
       },
       0, -1},
  };
  for (const Case& k : cases) {
    Cheque c(2400, 1100);
    c.DrawE13b(E13bText(40, 21), 500, 1000);
    k.degrade(c);
    // Runs after the damage, because the lambda looks up symbol 15 in the full list. The reader is
    // still told 40, and must return the 39 symbols that have ink without inventing one for the
    // gap.
    if (k.missing >= 0) c.glyphs.erase(c.glyphs.begin() + k.missing);
    // Only the text is compared, since cuts, bridges and specks may move the sides of a box.
    ExpectReads(ReadLine(c.page, LayoutContextE13bLine, k.expected), c, k.name, false);
  }
  // A baseline alternating by +-3 pixels, in both fonts.
  Cheque e(2400, 1100);
  // Odd and even symbols are shifted in opposite directions, so neighbours lie 6 pixels apart in
  // height.
  e.DrawE13b(E13bText(40, 22), 500, 1000, 37.5, [](int k) { return k % 2 ? 3 : -3; });
  ExpectReads(ReadLine(e.page, LayoutContextE13bLine, 40), e, "E-13B baseline +-3", false);
  Cheque m(2200, 1000);
  m.DrawCmc7(Cmc7Text(31, 23), 300, 880, 37.5, [](int k) { return k % 2 ? 3 : -3; });
  ExpectReads(ReadLine(m.page, LayoutContextCmc7Line, 31), m, "CMC-7 baseline +-3", false);
}

// Two lines per page are expected back as one text, the upper line first. In the line contexts
// only one of them would be the result.
TEST(MicrLine, SymbolContextsReadEveryLine) {
  // Contexts 2 and 4 read the boxes of every line, without choosing one. (The CMC-7 '/' is two
  // bars, each narrower than a symbol: only the line contexts' missing-symbol search finds it.)
  Cheque e(1200, 300);
  e.DrawE13b("0123456789", 50, 40);
  e.DrawE13b("A1B2C3D4", 50, 200);
  Read r = ReadLine(e.page, LayoutContextE13bSymbols, 0);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.Text(), "0123456789A1B2C3D4");
  Cheque m(1200, 300);
  m.DrawCmc7("0123456789", 50, 40);
  m.DrawCmc7("<#>^", 50, 200);
  r = ReadLine(m.page, LayoutContextCmc7Symbols, 0);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.Text(), "0123456789<#>^");
}

// The page mixes digits and letters while the list allows digits only. How the letters are read is
// left open; the check is that neither the best nor the second code falls outside the list. A
// second code of 0 means that there is none.
TEST(MicrLine, ExpectedCharactersRestrictTheGlyphs) {
  Cheque c(1600, 300);
  c.DrawE13b("12A45B78C90D", 100, 200);
  Read r = ReadLine(c.page, LayoutContextE13bLine, 0, "0123456789");
  ASSERT_EQ(r.status, 0);
  for (const TovanicBox& b : r.boxes) {
    EXPECT_TRUE(b.bestCode >= '0' && b.bestCode <= '9') << b.bestCode;
    EXPECT_TRUE(b.secondCode == 0 || (b.secondCode >= '0' && b.secondCode <= '9'));
  }
  // Null and empty lists read every glyph.
  for (const char* any : {static_cast<const char*>(nullptr), ""}) {
    r = ReadLine(c.page, LayoutContextE13bLine, 0, any);
    EXPECT_EQ(r.Text(), "12A45B78C90D");
  }
}

// These contexts return boxes without reading them, so codes and scores must all be zero. The
// number 9, cast to the context type, is expected to behave in the same way.
TEST(MicrLine, CandidateContextsAreNotRead) {
  Cheque c(1200, 300);
  c.DrawE13b("0123456789", 50, 100);
  for (LayoutAnalysisContext context :
       {LayoutContextPageBlocks, LayoutContextConnectedComponents, LayoutContextPageLayout,
        static_cast<LayoutAnalysisContext>(9)}) {
    const Read r = ReadLine(c.page, context, 10);
    ASSERT_EQ(r.status, 0) << context;
    EXPECT_FALSE(r.boxes.empty()) << context;
    for (const TovanicBox& b : r.boxes) {
      EXPECT_EQ(b.bestCode, 0);
      EXPECT_EQ(b.secondCode, 0);
      EXPECT_EQ(b.bestScore, 0.0f);
      EXPECT_EQ(b.secondScore, 0.0f);
    }
  }
  // Connected components: one box per glyph, by the glyph's ink.
  const Read r = ReadLine(c.page, LayoutContextConnectedComponents, 0);
  // Ten digits are drawn without noise, so ten components show that none was split, merged or
  // dropped.
  EXPECT_EQ(r.boxes.size(), 10u);
}

// The stroke normalisation of the font contexts, on small pictures given as rows of '#' and '.'.
std::vector<std::string> Normalised(const std::vector<std::string>& rows, bool cmc7,
                                    bool bottomUp) {
  // The picture must have at least one row, and the rows must be as long as the first, whose
  // length is used for all of them.
  const int h = static_cast<int>(rows.size()), w = static_cast<int>(rows[0].size());
  Bitmap page(w, h, 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) page.SetBlack(x, y, rows[y][x] == '#');
  // A bottom-up buffer: row 0 last in memory, negative stride.
  std::vector<uint8_t> flipped(page.bits.size());
  // Copies whole rows, padding included, in reverse order. With three rows, row 0 lands at offset
  // 2 * stride.
  for (int y = 0; y < h; ++y)
    std::copy_n(&page.bits[static_cast<size_t>(y) * page.stride], page.stride,
                &flipped[static_cast<size_t>(h - 1 - y) * page.stride]);
  // For the bottom-up buffer the pointer marks row 0, which is the last row in memory, and the
  // negative stride leads back towards the start of the buffer.
  const unsigned char* bits =
      bottomUp ? flipped.data() + static_cast<size_t>(h - 1) * page.stride : page.bits.data();
  unsigned char* block = nullptr;
  const unsigned char* out = tn::ocr::NormaliseStrokes(bits, w, h, bottomUp ? -page.stride : page.stride,
                                                       cmc7, &block);
  std::vector<std::string> result;
  // A null result gives an empty vector, which differs from every expected picture and so fails
  // the comparison.
  if (out == nullptr) return result;
  for (int y = 0; y < h; ++y) {
    std::string row;
    // The result has the same row order as the input. The signed cast matters, because the offset
    // is negative for bottom-up pictures.
    const unsigned char* r = out + static_cast<ptrdiff_t>(y) * (bottomUp ? -page.stride : page.stride);
    for (int x = 0; x < w; ++x) row += (r[x / 8] >> (7 - x % 8)) & 1 ? '.' : '#';
    result.push_back(row);
  }
  // The allocation is freed through block and not through out, since out marks row 0 and need not
  // be the start of the allocation.
  std::free(block);
  return result;
}

TEST(MicrLine, StrokeNormalisation) {
  struct Case {
    const char* name;
    bool cmc7;
    std::vector<std::string> in, out;
  };
  // In the E-13B pair case the pixels at columns 5 and 6 paint 3 to 6 and 4 to 7, together 3 to 7.
  // For CMC-7 they paint 3 to 7 and 4 to 8. In the case on the rebuilt row, row 2 has a lone pixel
  // at column 6 that had white above it at first; it survives because rebuilding row 1 had already
  // blackened column 6 there.
  const Case cases[] = {
      {"a lone pixel vanishes", false,
       {"............", "......#.....", "............"},
       {"............", "............", "............"}},
      {"E-13B: a pair becomes a run, 2 left and 1 right of each pixel", false,
       {"............", ".....##.....", "............"},
       {"............", "...#####....", "............"}},
      {"CMC-7: 2 on each side", true,
       {"............", ".....##.....", "............"},
       {"............", "...######...", "............"}},
      {"an upright pair grows in both rows; first and last rows stay", false,
       {"#...........", "......#.....", "......#.....", "...........#"},
       {"#...........", "....####....", "....####....", "...........#"}},
      {"columns 0, 1 and the last two are never the centre of a run", true,
       {"............", "##........##", "............"},
       {"............", "............", "............"}},
      {"column 2 paints from column 0", false,
       {"............", "..##........", "............"},
       {"............", "#####.......", "............"}},
      {"the upper neighbour comes from the rebuilt row", false,
       {"............", "....##......", "......#.....", "............"},
       {"............", "..#####.....", "....####....", "............"}},
      {"width 4: the inner rows turn white", false,
       {"####", "####", "####", "####"},
       {"####", "....", "....", "####"}},
  };
  // Both memory layouts must give the same picture, so one expected result serves them both.
  for (const Case& k : cases)
    for (bool bottomUp : {false, true})
      EXPECT_EQ(Normalised(k.in, k.cmc7, bottomUp), k.out) << k.name << (bottomUp ? " bottom-up" : "");
}

TEST(MicrLine, TheCallersBufferIsOnlyRead) {
  Cheque c(1200, 200, 3);
  // The page has ink, speckle and three spare bytes per row. Comparing the whole vector afterwards
  // covers the padding as well as the pixels.
  c.DrawE13b("0123456789", 50, 100);
  c.Speckle(0.01, 5);
  const std::vector<uint8_t> before = c.page.bits;
  for (LayoutAnalysisContext context : {LayoutContextConnectedComponents, LayoutContextCmc7Line,
                                        LayoutContextE13bLine, LayoutContextE13bSymbols})
    ReadLine(c.page, context, 10);
  EXPECT_EQ(c.page.bits, before);
}

// Raising inside the run: an exception gives 1, an allocation failure 3; neither leaves the
// export. The region run leaves the outputs unwritten; the band-first try writes them.
int g_throwAt = 0;
bool g_throwAllocation = false;
// Clears the armed step before throwing, so it fires once and the next run on the same engine is
// undisturbed. The zero also tells the test that the step was reached. Steps start at 1, so 0
// means that nothing is armed.
void Throw(int step) {
  if (step == g_throwAt) {
    g_throwAt = 0;  // once
    if (g_throwAllocation) throw std::bad_alloc();
    throw std::runtime_error("injected");
  }
}

// Covers two paths that treat the outputs differently: the E-13B region run must leave them alone,
// and the CMC-7 band try must write them.
TEST(MicrLine, FailuresInsideTheRun) {
  Cheque c(1200, 200);
  c.DrawE13b("0123456789", 50, 100);
  StepHook hook(Throw);
  for (int step : {1, 3, 5, 6, 7, 8})
    for (bool allocation : {false, true}) {
      g_throwAt = step;
      g_throwAllocation = allocation;
      auto engine = layouttest::NewEngine();
      // The address of a local serves as a mark that the export could not produce by itself. If
      // the pointer still equals it and the count is still -5, neither output was written.
      TovanicBox sentinel{};
      TovanicBox* boxes = &sentinel;
      int32_t count = -5;
      const Int32Rect region{0, 0, c.page.width, c.page.height};
      const int status = LAYOUTANALYSIS_DoLayoutAnalysis(
          engine.get(), c.page.bits.data(), Int32Pair{c.page.width, c.page.height}, c.page.stride,
          Int32Pair{300, 300}, LayoutContextE13bLine, 0, nullptr, region, &boxes, &count);
      const bool reached = g_throwAt == 0;
      // A step that never came up proves nothing and is skipped. The armed value left behind is
      // overwritten before the next read.
      if (!reached) continue;  // the run ended before that step
      EXPECT_EQ(status, allocation ? 3 : 1) << "step " << step;
      EXPECT_EQ(boxes, &sentinel) << "outputs not written, step " << step;
      EXPECT_EQ(count, -5);
      // The engine serves the next run.
      EXPECT_EQ(ReadLine(c.page, LayoutContextE13bLine, 0, nullptr, nullptr, engine.get()).Text(),
                "0123456789");
    }
  // A failure in the band-first try is returned with the outputs written.
  Cheque cheque(2200, 1000);
  cheque.DrawCmc7(Cmc7Text(31, 5), 300, 880);
  g_throwAt = 1;
  g_throwAllocation = false;
  auto engine = layouttest::NewEngine();
  TovanicBox* boxes = nullptr;
  int32_t count = -5;
  const int status = LAYOUTANALYSIS_DoLayoutAnalysis(
      engine.get(), cheque.page.bits.data(), Int32Pair{2200, 1000}, cheque.page.stride,
      Int32Pair{300, 300}, LayoutContextCmc7Line, 31, nullptr, Int32Rect{0, 0, 2200, 1000},
      &boxes, &count);
  EXPECT_EQ(status, 1);
  // The count went in as -5, so 0 shows that this path wrote the outputs although the call failed.
  EXPECT_EQ(count, 0);
}

TEST(MicrLine, TemplateAllocationFailureGives3) {
  Cheque c(1200, 200);
  c.DrawE13b("0123456789", 50, 100);
  // Replaces the allocator by one that fails on each call. The hook is global, so malloc is put
  // back straight after the read and before the checks; otherwise later tests would fail too.
  tn::ocr::g_anchorAllocate = [](size_t) -> void* { return nullptr; };
  const Read r = ReadLine(c.page, LayoutContextE13bLine, 0);
  tn::ocr::g_anchorAllocate = std::malloc;
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(r.boxes.empty()) << "outputs not written";
}

// Starts from one valid set of arguments and spoils a single one per call; each must give status
// 2. A valid value is kept for all the others, so the refusal can be put down to the one that was
// changed.
TEST(MicrLine, ArgumentsAreChecked) {
  Cheque c(300, 100);
  c.DrawE13b("12", 20, 20);
  auto engine = layouttest::NewEngine();
  TovanicBox* boxes = nullptr;
  int32_t count = 0;
  const Int32Pair size{300, 100}, dpi{300, 300};
  const Int32Rect whole{0, 0, 300, 100};
  const unsigned char* bits = c.page.bits.data();
  EXPECT_EQ(LAYOUTANALYSIS_DoLayoutAnalysis(nullptr, bits, size, c.page.stride, dpi,
                                            LayoutContextE13bLine, 0, nullptr, whole, &boxes, &count),
            2);
  EXPECT_EQ(LAYOUTANALYSIS_DoLayoutAnalysis(engine.get(), nullptr, size, c.page.stride, dpi,
                                            LayoutContextE13bLine, 0, nullptr, whole, &boxes, &count),
            2);
  EXPECT_EQ(LAYOUTANALYSIS_DoLayoutAnalysis(engine.get(), bits, size, c.page.stride, dpi,
                                            LayoutContextE13bLine, 0, nullptr, whole, nullptr, &count),
            2);
  // A row of 300 pixels needs 38 bytes, so a stride of 10 cannot hold it.
  EXPECT_EQ(LAYOUTANALYSIS_DoLayoutAnalysis(engine.get(), bits, size, 10, dpi,
                                            LayoutContextE13bLine, 0, nullptr, whole, &boxes, &count),
            2)
      << "rows shorter than the width";
  EXPECT_EQ(LAYOUTANALYSIS_DoLayoutAnalysis(engine.get(), bits, size, c.page.stride, dpi,
                                            LayoutContextE13bLine, 0, nullptr,
                                            Int32Rect{400, 0, 10, 10}, &boxes, &count),
            2)
      << "a region outside the image";
}

// Small hostile pages through every context: noise, tiny and odd sizes, regions partly outside,
// odd resolutions and counts. Nothing may crash or read outside the buffer.
TEST(MicrLine, HostileSweep) {
  // The seed is fixed, so a failing round can be repeated. Adding, removing or reordering draws
  // changes all pages and arguments that follow.
  tntest::Rng rng(99);
  auto engine = layouttest::NewEngine();
  for (int round = 0; round < 60; ++round) {
    const int w = 1 + static_cast<int>(rng.below(160)), h = 1 + static_cast<int>(rng.below(90));
    Cheque c(w, h, static_cast<int>(rng.below(3)));
    // Glyphs are drawn only on pages wider than 60 and higher than 50 pixels, since page sizes
    // start at 1 x 1. The remaining rounds hold speckle alone.
    if (round % 3 == 0 && w > 60 && h > 50) c.DrawE13b("0A", 2, 2);
    if (round % 3 == 1 && w > 60 && h > 50) c.DrawCmc7("^7", 2, 2);
    // The density goes through 0.02, 0.22, 0.42 and 0.62, from nearly white pages to mostly noise.
    c.Speckle(0.02 + 0.2 * (round % 4), 100 + round);
    // Offsets run from -5 to 14 and sizes from 0 to 199 by 0 to 119, so there are empty regions,
    // regions over the edge and regions entirely outside small pages.
    const Int32Rect region{static_cast<int>(rng.below(20)) - 5, static_cast<int>(rng.below(20)) - 5,
                           static_cast<int>(rng.below(200)), static_cast<int>(rng.below(120))};
    const auto context = static_cast<LayoutAnalysisContext>(1 + rng.below(5));
    // Runs from -2 to 47, so negative counts are included. The resolution below may be 0, and its
    // vertical value is always 7 higher.
    const int expected = static_cast<int>(rng.below(50)) - 2;
    const int dpi = static_cast<int>(rng.below(700));
    TovanicBox* boxes = nullptr;
    int32_t count = 0;
    const int status = LAYOUTANALYSIS_DoLayoutAnalysis(
        engine.get(), c.page.bits.data(), Int32Pair{w, h}, c.page.stride, Int32Pair{dpi, dpi + 7},
        context, expected, nullptr, region, &boxes, &count);
    // Refusals are fine here, but status 1 is not: it is what an exception inside the run gives.
    EXPECT_TRUE(status == 0 || status == 2 || status == 3 || status == 5) << status;
    if (status == 0)
      for (int i = 0; i < count; ++i) EXPECT_LE(boxes[i].left, boxes[i].right);
  }
}

// Every box handed back lies inside the image and inside the region asked for, at every
// resolution the run resamples from (100 to 1200 dpi) and at 300 dpi, on pages whose ink
// touches their edges: all black, digit-like bars, and E-13B and CMC-7 lines cut at every side.
TEST(MicrLine, BoxesLieInsideTheImageAndTheRegion) {
  // Repeats a digit-like shape every 13 columns: 9 columns of figure and 4 of gap, with a
  // full-height left stem, a top bar and a right stem in the lower part. At height 38 the figures
  // fill rows 9 to 28, and the first stem touches the left edge.
  const auto bars = [](int w, int h) {
    Bitmap page(w, h, 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int cx = x % 13, cy = y - h / 4;
        if (cy >= 0 && cy < h / 2 + 1 && cx < 9 && (cx < 3 || cy < 3 || (cx > 6 && cy > h / 4)))
          page.SetBlack(x, y);
      }
    return page;
  };
  const auto black = [](int w, int h) {
    Bitmap page(w, h, 1);
    page.Fill(0, 0, w, h);
    return page;
  };
  // A line drawn at 300 dpi, then cut so that its glyphs cross all four sides.
  const auto cut = [](bool cmc7) {
    Cheque c(260, 70);
    if (cmc7) {
      c.DrawCmc7("012345", 5, 8);
    } else {
      c.DrawE13b("012345", 5, 8);
    }
    // The window is 190 x 26 pixels, taken from (20, 20). It ends at column 210 and row 46, inside
    // the 260 x 70 page, so the unchecked pixel reads stay in the buffer.
    Bitmap page(190, 26, 1);
    for (int y = 0; y < page.height; ++y)
      for (int x = 0; x < page.width; ++x) page.SetBlack(x, y, c.page.Black(x + 20, y + 20));
    return page;
  };
  const struct {
    const char* name;
    Bitmap page;
  } pages[] = {{"black 68x39", black(68, 39)}, {"black 37x23", black(37, 23)},
               {"bars 59x38", bars(59, 38)},   {"bars 97x41", bars(97, 41)},
               {"bars 130x52", bars(130, 52)}, {"E-13B cut", cut(false)},
               {"CMC-7 cut", cut(true)}};
  auto engine = layouttest::NewEngine();
  for (const auto& p : pages) {
    const int w = p.page.width, h = p.page.height;
    // The second region leaves out 3 columns on the left, 4 on the right, 2 rows above and 3
    // below. The last one starts a third of the way in and so cuts through the ink.
    const Int32Rect regions[] = {{0, 0, w, h},
                                 {3, 2, w - 7, h - 5},
                                 {-4, -3, w + 9, h + 7},  // past the image: the image
                                 {w / 3, 0, w - w / 3, h}};
    int boxesSeen = 0;
    for (int dpi : {100, 150, 200, 240, 299, 300, 301, 400, 600, 720, 1200}) {
      // Counts with an int and casts back, so it covers each number between the two named contexts
      // and depends on their order in the enum.
      for (int context = LayoutContextConnectedComponents; context <= LayoutContextE13bLine;
           ++context) {
        for (const Int32Rect& region : regions) {
          SCOPED_TRACE(std::string(p.name) + " dpi " + std::to_string(dpi) + " context " +
                       std::to_string(context) + " region " + std::to_string(region.left) + "," +
                       std::to_string(region.top) + " " + std::to_string(region.width) + "x" +
                       std::to_string(region.height));
          const Read r = ReadLine(p.page, static_cast<LayoutAnalysisContext>(context), 0,
                                  nullptr, &region, engine.get(), dpi);
          ASSERT_EQ(r.status, 0);
          // The allowed area is the region cut to the image. For the region starting at (-4, -3)
          // that gives 0 to w and 0 to h.
          const int left = std::max(region.left, 0), top = std::max(region.top, 0);
          const int right = std::min(region.left + region.width, w);
          const int bottom = std::min(region.top + region.height, h);
          for (const TovanicBox& b : r.boxes) {
            EXPECT_LE(left, b.left);
            // Strictly less, so a box must have a width; the same holds for its height below.
            // Right and bottom are exclusive sides and may equal the limit.
            EXPECT_LT(b.left, b.right);
            EXPECT_LE(b.right, right);
            EXPECT_LE(top, b.top);
            EXPECT_LT(b.top, b.bottom);
            EXPECT_LE(b.bottom, bottom);
          }
          boxesSeen += static_cast<int>(r.boxes.size());
        }
      }
    }
    // The bounds above hold trivially when no box comes back, so each page must yield at least one
    // over all its resolutions, contexts and regions.
    EXPECT_GT(boxesSeen, 0) << p.name;
  }
}

}  // namespace
