// Whole pages against independent oracles: the tesseract CLI on the same image and data, and
// the text and ink boxes PIL rendered.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ocr_test_support.h"

namespace {

using ocrtest::Page;
using ocrtest::Results;

TEST(OcrPage, A4PageMatchesTheCliAndTheRenderedText) {
  const Page& page = ocrtest::GetPage("a4");
  ASSERT_EQ(page.width, 2480);
  ASSERT_EQ(page.height, 3508);
  TovanicTesseract* engine = ocrtest::Shared();
  ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, "tessedit_pageseg_mode", "3"), 1);
  ASSERT_EQ(ocrtest::SetPage(engine, page), 0);
  const Results r = ocrtest::RecognizePage(engine, page, 0, 0);
  ASSERT_EQ(r.status, 0);

  // Word texts and boxes equal the CLI's TSV with the same data.
  const std::vector<ocrtest::CliWord> cli = ocrtest::CliWords(page.prefix + ".png", 3);
  ASSERT_EQ(r.words.size(), cli.size());
  for (size_t i = 0; i < cli.size(); ++i) {
    SCOPED_TRACE("word " + std::to_string(i) + " " + cli[i].text);
    EXPECT_EQ(r.WordText(i), cli[i].text);
    EXPECT_EQ(r.words[i].left, cli[i].left);
    EXPECT_EQ(r.words[i].top, cli[i].top);
    EXPECT_EQ(r.words[i].right, cli[i].left + cli[i].width);
    EXPECT_EQ(r.words[i].bottom, cli[i].top + cli[i].height);
    EXPECT_NEAR(r.words[i].confidence, cli[i].confidence, 0.01);
  }

  // Character accuracy against what was rendered.
  EXPECT_GE(ocrtest::CharacterAccuracy(r.Text(), page.text), 0.98) << r.Text();

  // Word boxes hug the ink of the rendered words.
  ASSERT_EQ(r.words.size(), page.words.size());
  for (size_t i = 0; i < page.words.size(); ++i) {
    SCOPED_TRACE("word " + page.words[i].text);
    EXPECT_LE(std::abs(r.words[i].left - page.words[i].left), 3);
    EXPECT_LE(std::abs(r.words[i].top - page.words[i].top), 3);
    EXPECT_LE(std::abs(r.words[i].right - page.words[i].right), 3);
    EXPECT_LE(std::abs(r.words[i].bottom - page.words[i].bottom), 3);
  }
}

}  // namespace
