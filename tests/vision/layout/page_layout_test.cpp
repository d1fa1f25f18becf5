// The page layout export against the tesseract CLI's layout, its options and failures, and
// how it and the candidate runs discard each other's results.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "layout_test_support.h"
#include "vision/ocr/TessBaseAPIEx.h"

namespace {

using layouttest::Bitmap;
using layouttest::Engine;
using layouttest::Layout;

const Bitmap& A4() {
  static const Bitmap page = layouttest::LoadPbm(layouttest::Fixtures() + "/page_a4.pbm");
  return page;
}

int Distance(const TESSERACT_TEXT_LINE& l, const layouttest::CliBox& c) {
  return std::max({std::abs(l.left - c.left), std::abs(l.top - c.top),
                   std::abs(l.right - c.right), std::abs(l.bottom - c.bottom)});
}

TEST(PageLayout, A4PageHasTheClisBlocksAndLines) {
  const std::string png = layouttest::Fixtures() + "/page_a4.png";
  const std::vector<layouttest::CliBox> blocks = layouttest::CliBoxes(png, 3, 2);
  const std::vector<layouttest::CliBox> lines = layouttest::CliBoxes(png, 3, 4);
  ASSERT_FALSE(blocks.empty());
  ASSERT_EQ(lines.size(), 25u);

  Engine e = layouttest::NewEngine();
  const Layout r = layouttest::PageLayout(e.get(), A4(), false);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.blocks.size(), blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(r.blocks[i].left, blocks[i].left) << i;
    EXPECT_EQ(r.blocks[i].top, blocks[i].top) << i;
    EXPECT_EQ(r.blocks[i].right, blocks[i].right) << i;
    EXPECT_EQ(r.blocks[i].bottom, blocks[i].bottom) << i;
  }
  ASSERT_EQ(r.lines.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_LE(Distance(r.lines[i], lines[i]), 2) << i;
  // Layout only: one blank with confidence 0 per symbol, inside its word.
  ASSERT_GT(r.characters.size(), 1000u);
  size_t c = 0;
  for (const TESSERACT_WORD& w : r.words) {
    EXPECT_EQ(w.confidence, 0.0f);
    for (int k = 0; k < w.characterCount; ++k, ++c) {
      const TESSERACT_CHARACTER& ch = r.characters[c];
      EXPECT_EQ(ch.code, 32);
      EXPECT_EQ(ch.confidence, 0.0f);
      EXPECT_GE(ch.left, w.left);
      EXPECT_LE(ch.right, w.right);
    }
  }
  // The candidate list of the engine is empty after a page layout run.
  EXPECT_EQ(e->getBoxCount(), 0);
  EXPECT_EQ(e->context(), LayoutContextPageLayout);
}

// On a clean page the OCR library's layout keeps every dot as a symbol of its own (the 'i' of
// "minimum" gives a dot and a stem), so the option changes no box. Specks that it takes for
// possible diacritics are kept apart from the words' symbols: with the option the boxes take
// them in.
TEST(PageLayout, IncludeDotsTakesInTheDotsKeptApart) {
  Engine e = layouttest::NewEngine();
  const Bitmap clean = layouttest::LoadPbm(layouttest::Fixtures() + "/dots.pbm");
  Layout off = layouttest::PageLayout(e.get(), clean, false);
  ASSERT_EQ(off.status, 0);
  ASSERT_EQ(off.words.size(), 4u);
  EXPECT_EQ(off.words[0].characterCount, 9) << "m i n i m u m and two dots";
  std::vector<TESSERACT_WORD> wordsOff = off.words;
  Layout on = layouttest::PageLayout(e.get(), clean, true);
  ASSERT_EQ(on.words.size(), wordsOff.size());
  for (size_t i = 0; i < wordsOff.size(); ++i) {
    EXPECT_EQ(on.words[i].top, wordsOff[i].top);
    EXPECT_EQ(on.words[i].bottom, wordsOff[i].bottom);
  }

  Bitmap speckled = clean;
  tntest::Rng rng(30);
  for (int y = 0; y < speckled.height; ++y)
    for (int x = 0; x < speckled.width; ++x)
      if (rng.below(1000) < 30) speckled.SetBlack(x, y);
  off = layouttest::PageLayout(e.get(), speckled, false);
  ASSERT_EQ(off.status, 0);
  wordsOff = off.words;
  on = layouttest::PageLayout(e.get(), speckled, true);
  ASSERT_EQ(on.words.size(), wordsOff.size());
  int raised = 0;
  for (size_t i = 0; i < wordsOff.size(); ++i) {
    const TESSERACT_WORD& a = wordsOff[i];
    const TESSERACT_WORD& b = on.words[i];
    if (a.characterCount == 0) continue;  // a word of kept-apart specks only
    EXPECT_LE(b.top, a.top) << i;
    EXPECT_GE(b.bottom, a.bottom) << i;
    EXPECT_LE(b.left, a.left) << i;
    EXPECT_GE(b.right, a.right) << i;
    raised += b.top < a.top;
  }
  EXPECT_GE(raised, 1);
}

TEST(PageLayout, BlankRegionGivesNoArrays) {
  Engine e = layouttest::NewEngine();
  const Bitmap blank(600, 400, 4);
  Layout r = layouttest::PageLayout(e.get(), blank, false);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.blockCount, 0);
  EXPECT_EQ(r.blockArray, nullptr);
  EXPECT_EQ(r.paragraphArray, nullptr);
  EXPECT_EQ(r.lineArray, nullptr);
  EXPECT_EQ(r.wordArray, nullptr);
  EXPECT_EQ(r.characterArray, nullptr);
  // A blank region of a page with text.
  r = layouttest::PageLayout(e.get(), A4(), false, 300, Int32Rect{0, 3300, 2480, 208});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.blockCount, 0);
  EXPECT_EQ(r.blockArray, nullptr);
}

TEST(PageLayout, RegionsAndResolutions) {
  const Bitmap page = layouttest::LoadPbm(layouttest::Fixtures() + "/dots.pbm");
  Engine e = layouttest::NewEngine();
  const Layout at100 = layouttest::PageLayout(e.get(), page, false, 100);
  ASSERT_EQ(at100.status, 0);
  EXPECT_EQ(e->GetAPI()->GetSourceYResolution(), 100);
  for (int dpi : {0, -300, 99}) {
    const Layout r = layouttest::PageLayout(e.get(), page, false, dpi);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(e->GetAPI()->GetSourceYResolution(), 100) << dpi << " dpi acts as 100";
    ASSERT_EQ(r.words.size(), at100.words.size());
    for (size_t i = 0; i < r.words.size(); ++i) EXPECT_EQ(r.words[i].left, at100.words[i].left);
  }
  // A region reaching past the image is analysed where it lies inside; the boxes stay in image
  // coordinates.
  const Layout whole = layouttest::PageLayout(e.get(), page, false, 300);
  ASSERT_EQ(whole.words.size(), 4u);
  const Layout right = layouttest::PageLayout(e.get(), page, false, 300,
                                              Int32Rect{whole.words[2].left - 10, -50, 5000, 500});
  ASSERT_EQ(right.status, 0);
  ASSERT_EQ(right.words.size(), 2u);
  EXPECT_EQ(right.words[0].left, whole.words[2].left);
  EXPECT_EQ(right.words[0].top, whole.words[2].top);
  // No part of it inside: nothing to analyse.
  EXPECT_EQ(layouttest::PageLayout(e.get(), page, false, 300, Int32Rect{5000, 0, 10, 10}).status,
            26);
  EXPECT_EQ(layouttest::PageLayout(e.get(), page, false, 300, Int32Rect{0, 0, 0, 10}).status, 26);
}

TEST(PageLayout, CandidateRunsAndPageLayoutDiscardEachOthersResults) {
  const Bitmap page = layouttest::LoadPbm(layouttest::Fixtures() + "/three.pbm");
  Engine e = layouttest::NewEngine();
  // Candidates first (the set-up of every fixed-font run, then the candidate boxes).
  ASSERT_EQ(e->init(LayoutContextConnectedComponents, page.width, page.height, page.bits.data(),
                    page.stride, 300, 300),
            0);
  ASSERT_EQ(e->AnalyseLayoutEx(0, 0, page.width, page.height, false), 0);
  ASSERT_GT(e->getBoxCount(), 40);
  // The layout run empties the box list.
  Layout r = layouttest::PageLayout(e.get(), page, false);
  ASSERT_EQ(r.status, 0);
  ASSERT_GT(r.blockCount, 0);
  EXPECT_EQ(e->getBoxCount(), 0);
  EXPECT_EQ(e->getBoxesRef(), nullptr);
  // A candidate run frees the layout arrays.
  ASSERT_EQ(e->init(LayoutContextE13bLine, page.width, page.height, page.bits.data(),
                    page.stride, 300, 300),
            0);
  EXPECT_EQ(e->result().blocks, nullptr);
  EXPECT_EQ(e->result().blockCount, 0u);
  ASSERT_EQ(e->AnalyseLayoutEx(0, 0, page.width, page.height, false), 0);
  const int count = e->getBoxCount();
  const TovanicBox first = e->getBoxesRef()[0];
  // ClearEngine frees the layout arrays and leaves the boxes readable.
  LAYOUTANALYSIS_ClearEngine(e.get());
  EXPECT_EQ(e->getBoxCount(), count);
  EXPECT_EQ(e->getBoxesRef()[0].left, first.left);
  EXPECT_EQ(e->getBoxesRef()[count - 1].line, 3);
  // ... and after a layout run it frees the arrays.
  r = layouttest::PageLayout(e.get(), page, false);
  ASSERT_NE(e->result().blocks, nullptr);
  LAYOUTANALYSIS_ClearEngine(e.get());
  EXPECT_EQ(e->result().blocks, nullptr);
  EXPECT_EQ(e->result().characters, nullptr);
  EXPECT_EQ(e->result().blockCount, 0u);
}

// An OCR object whose thresholding throws or fails.
class FailingApi : public tn::ocr::TessBaseAPIEx {
 public:
  explicit FailingApi(bool throws) : throws_(throws) {}

 protected:
  bool Threshold(Pix** pix) override {
    if (throws_) throw std::runtime_error("thresholding failed");
    return false;
  }

 private:
  bool throws_;
};

class ProbeAnalyser : public TovanicLayoutAnalyser {
 public:
  void UseApi(tn::ocr::TessBaseAPIEx* api) { m_api = api; }
};

TEST(PageLayout, FailuresOfTheLayoutGive26) {
  const Bitmap page = layouttest::LoadPbm(layouttest::Fixtures() + "/dots.pbm");
  for (bool throws : {true, false}) {
    SCOPED_TRACE(throws ? "exception" : "failure");
    auto* engine = new ProbeAnalyser();
    engine->UseApi(new FailingApi(throws));
    TESSERACT_BLOCK* blocks = reinterpret_cast<TESSERACT_BLOCK*>(&engine);
    int32_t count = -7;
    TESSERACT_PARAGRAPH* paragraphs = nullptr;
    TESSERACT_TEXT_LINE* lines = nullptr;
    TESSERACT_WORD* words = nullptr;
    TESSERACT_CHARACTER* characters = nullptr;
    EXPECT_EQ(LAYOUTANALYSIS_DoLayoutAnalysis2(
                  engine, false, page.bits.data(), Int32Pair{page.width, page.height},
                  page.stride, Int32Pair{300, 300}, Int32Rect{0, 0, page.width, page.height},
                  &blocks, &count, &paragraphs, &lines, &words, &characters),
              26);
    EXPECT_EQ(count, -7) << "outputs not written";
    EXPECT_EQ(blocks, reinterpret_cast<TESSERACT_BLOCK*>(&engine));
    LAYOUTANALYSIS_DeleteEngine(engine);
  }
}

TEST(PageLayout, BadArgumentsAreRefused) {
  const Bitmap page(200, 100, 0);
  Engine e = layouttest::NewEngine();
  TESSERACT_BLOCK* blocks = nullptr;
  int32_t count = 0;
  TESSERACT_PARAGRAPH* paragraphs = nullptr;
  TESSERACT_TEXT_LINE* lines = nullptr;
  TESSERACT_WORD* words = nullptr;
  TESSERACT_CHARACTER* characters = nullptr;
  auto run = [&](TovanicLayoutAnalyser* engine, const unsigned char* bits, int w, int h,
                 int stride, bool nullOut) {
    return LAYOUTANALYSIS_DoLayoutAnalysis2(engine, false, bits, Int32Pair{w, h}, stride,
                                            Int32Pair{300, 300}, Int32Rect{0, 0, w, h},
                                            nullOut ? nullptr : &blocks, &count, &paragraphs,
                                            &lines, &words, &characters);
  };
  EXPECT_EQ(run(nullptr, page.bits.data(), 200, 100, page.stride, false), 2);
  EXPECT_EQ(run(e.get(), page.bits.data(), 200, 100, page.stride, true), 2);
  EXPECT_EQ(run(e.get(), nullptr, 200, 100, page.stride, false), 3) << "no image";
  EXPECT_EQ(run(e.get(), page.bits.data(), 0, 100, page.stride, false), 3);
  EXPECT_EQ(run(e.get(), page.bits.data(), 200, -1, page.stride, false), 3);
  // After a refusal the engine still works.
  EXPECT_EQ(run(e.get(), page.bits.data(), 200, 100, page.stride, false), 0);
  // A bottom-up buffer (negative stride from the last row) gives the same layout.
  const Bitmap dots = layouttest::LoadPbm(layouttest::Fixtures() + "/dots.pbm");
  const Layout topDown = layouttest::PageLayout(e.get(), dots, false);
  std::vector<uint8_t> flipped(dots.bits.size());
  for (int y = 0; y < dots.height; ++y)
    std::copy_n(dots.bits.begin() + static_cast<ptrdiff_t>(y) * dots.stride, dots.stride,
                flipped.begin() + static_cast<ptrdiff_t>(dots.height - 1 - y) * dots.stride);
  const unsigned char* lastRow =
      flipped.data() + static_cast<ptrdiff_t>(dots.height - 1) * dots.stride;
  ASSERT_EQ(run(e.get(), lastRow, dots.width, dots.height, -dots.stride, false), 0);
  ASSERT_EQ(count, topDown.blockCount);
  EXPECT_EQ(words[0].left, topDown.words[0].left);
  EXPECT_EQ(words[0].top, topDown.words[0].top);
}

}  // namespace

namespace {

// Engines on separate threads are independent: creation, layout and deletion in parallel give
// each thread the layout a lone engine gives.
TEST(PageLayout, EnginesOnSeparateThreads) {
  const Bitmap page = layouttest::LoadPbm(layouttest::Fixtures() + "/dots.pbm");
  Engine lone = layouttest::NewEngine();
  const Layout expected = layouttest::PageLayout(lone.get(), page, false);
  ASSERT_EQ(expected.status, 0);
  std::vector<std::thread> threads;
  std::vector<int> matches(4, 0);
  for (size_t t = 0; t < matches.size(); ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2; ++round) {
        Engine e = layouttest::NewEngine();
        const Layout r = layouttest::PageLayout(e.get(), page, false);
        bool same = r.status == 0 && r.words.size() == expected.words.size();
        for (size_t i = 0; same && i < r.words.size(); ++i)
          same = r.words[i].left == expected.words[i].left &&
                 r.words[i].top == expected.words[i].top &&
                 r.words[i].right == expected.words[i].right &&
                 r.words[i].bottom == expected.words[i].bottom;
        matches[t] += same;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(matches, std::vector<int>(4, 2));
}

}  // namespace
