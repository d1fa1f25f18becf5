// Whole pages against independent oracles: the tesseract CLI on the same image and data, and
// the text and ink boxes PIL rendered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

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

// The resolution a page states, right or wrong, leaves no line out: the engine reads the words
// and boxes that the tesseract CLI reads on the same page stating that resolution in its PNG
// (none for 0). The lines are 11 pt at 300 dpi, which 1200 and 2400 overstate four and eight
// times (under 2 points, where the lines were once left out); the library takes 0, 1 and 4800
// as 70.
TEST(OcrPage, AnyStatedResolutionReadsAsTheCli) {
  const Page& page = ocrtest::GetPage("small");
  TovanicTesseract* engine = ocrtest::Shared();
  ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, "tessedit_pageseg_mode", "3"), 1);
  for (int resolution : {0, 1, 72, 1200, 2400, 4800}) {
    SCOPED_TRACE("resolution " + std::to_string(resolution));
    const std::string png = tntest::TempPath("small_" + std::to_string(resolution) + ".png");
    const std::string command =
        std::string(tntest::kPython) + " -c " +
        tntest::Quote("import sys\nfrom PIL import Image\nr = int(sys.argv[2])\n"
                      "image = Image.open(sys.argv[1])\n"
                      "image.save(sys.argv[3], dpi=(r, r)) if r else image.save(sys.argv[3])") +
        " " + tntest::Quote(page.prefix + ".png") + " " + std::to_string(resolution) + " " +
        tntest::Quote(png);
    ASSERT_EQ(tntest::Run(command), 0) << command;
    ASSERT_EQ(ocrtest::SetPage(engine, page, resolution), 0);
    const Results r = ocrtest::RecognizePage(engine, page, 0, 0);
    ASSERT_EQ(r.status, 0);
    const std::vector<ocrtest::CliWord> cli = ocrtest::CliWords(png, 3);
    EXPECT_FALSE(cli.empty());
    ocrtest::ExpectCliWords(r, cli);
  }
}

// Strips a few pixels high holding one line of capitals and digits drawn to fill them (a line
// cut out of a scan, a footer strip, a label): from 5 rows on, the engine reads the words and
// boxes that the tesseract CLI reads on the same strip with the same --dpi, at any stated
// resolution. In a strip of 4 rows the CLI reads none of the words drawn, only noise (after
// seconds to minutes on a long strip), and the engine leaves the line out. (Strips of 8 rows
// and less were once left out: "PAY 12345 TOTAL 678 REF 4419 NET 23." read as nothing.)
TEST(OcrPage, ThinStripsReadAsTheCli) {
  TovanicTesseract* engine = ocrtest::Shared();
  for (const char* kind : {"strip4", "strip5", "strip6", "strip8", "strip12", "strip16"}) {
    const Page& page = ocrtest::GetPage(kind);
    ASSERT_GT(page.width, 0) << kind;
    std::set<std::string> drawn;
    std::istringstream words(page.text);
    for (std::string word; words >> word;) drawn.insert(word);
    for (int mode : {7, 13}) {
      ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, "tessedit_pageseg_mode",
                                        std::to_string(mode).c_str()), 1);
      for (int resolution : {72, 300, 4800}) {
        if (mode == 13 && resolution != 300) continue;
        SCOPED_TRACE(std::string(kind) + " mode " + std::to_string(mode) + " at " +
                     std::to_string(resolution) + " dpi");
        ASSERT_EQ(ocrtest::SetPage(engine, page, resolution), 0);
        const Results r = ocrtest::RecognizePage(engine, page, 0, 0);
        ASSERT_EQ(r.status, 0);
        const std::vector<ocrtest::CliWord> cli =
            ocrtest::CliWords(page.prefix + ".png", mode, resolution);
        if (page.height > 4) {
          ocrtest::ExpectCliWords(r, cli);
          continue;
        }
        EXPECT_TRUE(r.words.empty()) << r.Text();
        for (const ocrtest::CliWord& w : cli) {
          const size_t first = w.text.find_first_not_of(".,;:!?'\"()[]|-");
          const size_t last = w.text.find_last_not_of(".,;:!?'\"()[]|-");
          if (first != std::string::npos) {
            EXPECT_EQ(drawn.count(w.text.substr(first, last - first + 1)), 0u) << w.text;
          }
        }
      }
    }
  }
}

}  // namespace
