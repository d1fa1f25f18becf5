// Recognition passes: the second-pass rule and the order of the steps on a scripted runner,
// then the passes the OCR library actually runs on clean, noisy, empty and one-letter pages,
// and a table of every documented pass count, policy, deadline and mode on both engines.
// (The installed English data is LSTM-only: a second pass changes no text there, so the
// passes show through the engine's pass counter.)
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <tesseract/ocrclass.h>
#include <tesseract/publictypes.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ocr_test_support.h"
#include "support/process_load.h"
#include "vision/ocr/CTesseractResultParser.h"
#include "vision/ocr/LayoutDeadline.h"
#include "vision/ocr/RecognitionPasses.h"
#include "vision/ocr/TesseractInternals.h"
#include "vision/ocr/WordLimits.h"

namespace {

using ocrtest::Page;
using ocrtest::Results;

TEST(OcrPasses, SecondPassRule) {
  struct Case {
    int policy, confidence, words;
    bool second, wordsAsked;
  } cases[] = {
      {0, 99, 5000, true, false},   // policy 0 or below: always
      {-3, 99, 10, true, false},
      {1, 84, 10, true, false},     // policy 1: below 85
      {1, 85, 10, false, false},
      {2, 85, 10, false, false},    // policy 2: confident pages take one pass
      {2, 60, 500, true, true},     // weak page, few words
      {2, 60, 501, false, true},    // weak page, too many words
      {2, 70, 2000, true, true},    // fair page up to 2000 words
      {2, 80, 2001, false, true},
      {2, 69, 1000, false, true},
      {7, 84, 100, true, true},     // above 2 as 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("policy " + std::to_string(c.policy) + " confidence " +
                 std::to_string(c.confidence) + " words " + std::to_string(c.words));
    bool asked = false;
    EXPECT_EQ(tn::ocr::SecondPassNeeded(c.policy, c.confidence,
                                        [&] {
                                          asked = true;
                                          return c.words;
                                        }),
              c.second);
    EXPECT_EQ(asked, c.wordsAsked);
  }
}

// Records the steps and answers with scripted confidences.
class ScriptedRunner : public tn::ocr::PassRunner {
 public:
  std::vector<int> confidences;  // answered in turn by MeanConfidence
  int words = 100;
  int mode = 3;
  bool standAlone = true;  // the later passes can run without pass 1
  bool passFails = false;
  int rerunResult = 0;
  std::vector<std::string> steps;

  bool RecognizeWords(int passes) override {
    steps.push_back("pass" + std::to_string(passes));
    return !passFails;
  }
  int MeanConfidence() override {
    const int c = confidences.at(next_++);
    steps.push_back("conf" + std::to_string(c));
    return c;
  }
  int CountWords() override {
    steps.push_back("count");
    return words;
  }
  void FixFuzzySpaces() override { steps.push_back("fuzzy"); }
  void DetectParagraphs(bool after) override { steps.push_back(after ? "para-after" : "para"); }
  int PageSegMode() override { return mode; }
  bool LaterPassesStandAlone() override { return standAlone; }
  int RerunFirstPassOnly() override {
    steps.push_back("rerun");
    return rerunResult;
  }

 private:
  size_t next_ = 0;
};

using Steps = std::vector<std::string>;

TEST(OcrPasses, StepsOfOneRecognition) {
  struct Case {
    const char* why;
    int passCount, policy;
    std::vector<int> confidences;
    int words, mode;
    bool textBased, passFails;
    int result;
    Steps steps;
  } cases[] = {
      {"clean page, policy 1: fuzzy spaces instead of pass 2", 0, 1, {90}, 100, 3, true, false, 0,
       {"pass1", "conf90", "fuzzy", "para-after"}},
      {"weak page, policy 1", 0, 1, {84, 86}, 100, 3, true, false, 0,
       {"pass1", "conf84", "pass2", "conf86", "para-after"}},
      {"policy 2 counts the words", 0, 2, {60, 62}, 500, 3, true, false, 0,
       {"pass1", "conf60", "count", "pass2", "conf62", "para-after"}},
      {"policy 2, too many words", 0, 2, {60}, 501, 3, true, false, 0,
       {"pass1", "conf60", "count", "fuzzy", "para-after"}},
      {"paragraphs before the passes", 0, 0, {95, 95}, 100, 3, false, false, 0,
       {"para", "pass1", "conf95", "pass2", "conf95"}},
      {"pass count 1: one pass, nothing else", 1, 0, {}, 100, 3, true, false, 0,
       {"pass1", "para-after"}},
      {"pass count 2 as given", 2, 1, {}, 100, 3, true, false, 0, {"pass2", "para-after"}},
      {"failed pass", 1, 0, {}, 100, 3, true, true, -1, {"pass1"}},
      {"failed first pass", 0, 0, {}, 100, 3, true, true, -1, {"pass1"}},
      {"single character made worse: fresh pass-1 rerun", 0, 0, {80, 70}, 1, 10, true, false,
       0, {"pass1", "conf80", "pass2", "conf70", "rerun"}},
      {"single character not made worse", 0, 0, {80, 80}, 1, 10, true, false, 0,
       {"pass1", "conf80", "pass2", "conf80", "para-after"}},
      {"worse, but not a single character", 0, 0, {80, 70}, 1, 7, true, false, 0,
       {"pass1", "conf80", "pass2", "conf70", "para-after"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScriptedRunner runner;
    runner.confidences = c.confidences;
    runner.words = c.words;
    runner.mode = c.mode;
    runner.passFails = c.passFails;
    EXPECT_EQ(tn::ocr::RunPasses(runner, c.textBased, c.passCount, c.policy), c.result);
    EXPECT_EQ(runner.steps, c.steps);
  }
}

// Pass counts that ask for the later passes alone run them alone where they can stand alone;
// elsewhere pass 1 goes first. Pass counts 0 and 1 never ask.
TEST(OcrPasses, LaterPassesThatCannotStandAloneFollowPassOne) {
  struct Case {
    int passCount;
    bool standAlone, passFails;
    int result;
    Steps steps;
  } cases[] = {
      {2, true, false, 0, {"pass2", "para-after"}},
      {2, false, false, 0, {"pass1", "pass2", "para-after"}},
      {3, false, false, 0, {"pass1", "pass3", "para-after"}},
      {-1, false, false, 0, {"pass1", "pass-1", "para-after"}},
      {-1, true, false, 0, {"pass-1", "para-after"}},
      {2, false, true, -1, {"pass1"}},
      {1, false, false, 0, {"pass1", "para-after"}},
      {0, false, false, 0, {"pass1", "conf90", "fuzzy", "para-after"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("pass count " + std::to_string(c.passCount) + (c.standAlone ? " alone" : ""));
    ScriptedRunner runner;
    runner.confidences = {90};
    runner.standAlone = c.standAlone;
    runner.passFails = c.passFails;
    EXPECT_EQ(tn::ocr::RunPasses(runner, true, c.passCount, 1), c.result);
    EXPECT_EQ(runner.steps, c.steps);
  }
}

// A failed second pass that leaves a single character less certain is replaced by the
// rerun's result; one that does not is a failure.
TEST(OcrPasses, FailedSecondPassOfASingleCharacterIsRerun) {
  class SecondFails : public ScriptedRunner {
    bool RecognizeWords(int passes) override {
      steps.push_back("pass" + std::to_string(passes));
      return passes == 1;
    }
  } runner;
  runner.confidences = {80, 70};
  runner.mode = 10;
  runner.rerunResult = 0;
  EXPECT_EQ(tn::ocr::RunPasses(runner, true, 0, 0), 0);
  EXPECT_EQ(runner.steps, Steps({"pass1", "conf80", "pass2", "conf70", "rerun"}));
  SecondFails again;
  again.confidences = {80, 90};
  again.mode = 10;
  EXPECT_EQ(tn::ocr::RunPasses(again, true, 0, 0), -1);
}

// Pass counts on real pages, policy by policy.
TEST(OcrPasses, CleanPagesTakeOnePassAndNoisyPagesTwo) {
  TovanicTesseract* engine = ocrtest::Shared();
  ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, "tessedit_pageseg_mode", "3"), 1);
  struct Case {
    const char* kind;
    int passCount, policy, passes;
  } cases[] = {
      {"small", 0, 1, 1}, {"small", 0, 2, 1}, {"small", 0, 0, 2}, {"small", 1, 0, 1},
      {"noisy", 0, 1, 2}, {"noisy", 0, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " pass count " + std::to_string(c.passCount) +
                 " policy " + std::to_string(c.policy));
    const Page& page = ocrtest::GetPage(c.kind);
    ASSERT_EQ(ocrtest::SetPage(engine, page), 0);
    TOVANICTESS_SetPassCount(engine, c.passCount);
    const Results r = ocrtest::RecognizePage(engine, page, 0, c.policy);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(engine->PassesRun(), c.passes);
    EXPECT_FALSE(r.words.empty());
  }
  // The noisy page is below the confidence a clean page reaches.
  EXPECT_LT(engine->MeanTextConf(), tn::ocr::kConfidentPage);
}

TEST(OcrPasses, AutomaticSegmentationWithoutBlocksReadsTheWholePage) {
  TovanicTesseract* engine = ocrtest::Shared();
  ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, "tessedit_pageseg_mode", "3"), 1);
  // One large letter: automatic segmentation finds no block (the CLI reads nothing), the
  // retry as one uniform block reads it; the mode is automatic again afterwards.
  const Page& letter = ocrtest::GetPage("letter");
  ASSERT_EQ(ocrtest::SetPage(engine, letter), 0);
  Results r = ocrtest::RecognizePage(engine, letter);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(ocrtest::CliText(letter.prefix + ".png", 3).find('A'), std::string::npos);
  EXPECT_EQ(r.Text(), "A\n");
  EXPECT_EQ(engine->GetPageSegMode(), tesseract::PSM_AUTO);

  // An empty page: no block either way; success with null arrays, mode 3 again.
  const Page& blank = ocrtest::GetPage("blank");
  ASSERT_EQ(ocrtest::SetPage(engine, blank), 0);
  r = ocrtest::RecognizePage(engine, blank);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.blockArray, nullptr);
  EXPECT_EQ(r.characterArray, nullptr);
  EXPECT_EQ(engine->PassesRun(), 0);
  EXPECT_EQ(engine->GetPageSegMode(), tesseract::PSM_AUTO);

  // The same page in single-block mode from the start.
  EXPECT_TRUE(engine->SetVariable("tessedit_pageseg_mode", "6"));
  r = ocrtest::RecognizePage(engine, blank);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.blockArray, nullptr);
  EXPECT_TRUE(r.blocks.empty());
  EXPECT_EQ(engine->GetPageSegMode(), tesseract::PSM_SINGLE_BLOCK);
}

TEST(OcrPasses, LayoutOnlyModeRunsNoPass) {
  TovanicTesseract* engine = ocrtest::Shared();
  const Page& page = ocrtest::GetPage("small");
  ASSERT_EQ(ocrtest::SetPage(engine, page), 0);
  EXPECT_TRUE(engine->SetVariable("tessedit_pageseg_mode", "2"));
  const Results r = ocrtest::RecognizePage(engine, page);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(engine->PassesRun(), 0);
  ASSERT_FALSE(r.characters.empty());
  EXPECT_EQ(r.lines.size(), 3u);
  for (const TESSERACT_WORD& w : r.words) {
    EXPECT_EQ(w.confidence, 0.0f);
    EXPECT_EQ(w.fromDictionary, 0);
  }
  for (const TESSERACT_CHARACTER& c : r.characters) {
    EXPECT_EQ(c.code, 32);
    EXPECT_EQ(c.confidence, 0.0f);
    EXPECT_FALSE(ocrtest::IsAlternative(c));
    EXPECT_GE(c.left, 0);
  }
}

}  // namespace

TEST(OcrPasses, LayoutAnalysisLeavesAPageResultForTheParser) {
  // No OCR object, then no image: failure.
  ocrtest::Engine fresh(TOVANICTESS_NewEngine());
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->AnalyseLayoutEx(false), -1);
  TovanicTesseract* engine = ocrtest::Shared();
  TOVANICTESS_Clear(engine);
  EXPECT_EQ(engine->AnalyseLayoutEx(false), -1);

  const Page& page = ocrtest::GetPage("small");
  ASSERT_EQ(ocrtest::SetPage(engine, page), 0);
  ASSERT_TRUE(engine->SetVariable("tessedit_pageseg_mode", "2"));
  for (bool merge : {false, true}) {
    SCOPED_TRACE(merge);
    ASSERT_EQ(engine->AnalyseLayoutEx(merge), 0);
    tn::ocr::CTesseractResult result;
    tn::ocr::CTesseractResultParser().Parse(result, *engine, 0, 0, 0, 0, 1.0f, true);
    ASSERT_FALSE(result.allocationFailed);
    EXPECT_EQ(result.lineCount, 3u);
    ASSERT_GT(result.characterCount, 60u);
    for (uint32_t i = 0; i < result.characterCount; ++i) EXPECT_EQ(result.characters[i].code, 32);
    if (merge) {  // merged for a line recognizer: one word a line
      EXPECT_EQ(result.wordCount, 3u);
      continue;
    }
    // Word boxes of the layout lie on the rendered words.
    ASSERT_EQ(result.wordCount, page.words.size());
    for (uint32_t i = 0; i < result.wordCount; ++i) {
      EXPECT_NEAR(result.words[i].left, page.words[i].left, 3);
      EXPECT_NEAR(result.words[i].right, page.words[i].right, 3);
    }
  }
  // An empty page: success, a page result without symbols.
  const Page& blank = ocrtest::GetPage("blank");
  ASSERT_EQ(ocrtest::SetPage(engine, blank), 0);
  ASSERT_EQ(engine->AnalyseLayoutEx(true), 0);
  tn::ocr::CTesseractResult result;
  tn::ocr::CTesseractResultParser().Parse(result, *engine, 0, 0, 0, 0, 1.0f, false);
  EXPECT_EQ(result.blocks, nullptr);
  EXPECT_EQ(result.characterCount, 0u);
}

// Every pass count the engine documents, in every page segmentation mode the OCR library takes
// (its variable takes any number; -1 and 14 lie outside its list), on a tiny blank page and on
// one rendered word, with Debian's LSTM-only English and with the legacy data: status 0, never
// a crash. The later passes alone run as asked, except in the single-row modes (no line
// finding, not sparse) on an LSTM-only language, where pass 1 runs before them.
TEST(OcrPasses, EveryPassCountInEveryMode) {
  const int blankWidth = 48, blankHeight = 16, blankStride = 8;
  const std::vector<uint8_t> blank(blankStride * blankHeight, 0xFF);
  const Page& digits = ocrtest::GetPage("digits");
  ASSERT_FALSE(digits.words.empty());
  const Page::Word& word = digits.words[0];  // "Order"
  struct Kind {
    const char* name;
    ocrtest::ProbeEngine* (*get)();
    bool lstm;
  } kinds[] = {{"LSTM", &ocrtest::Shared, true}, {"legacy", &ocrtest::SharedLegacy, false}};
  for (const Kind& kind : kinds) {
    ocrtest::ProbeEngine* engine = kind.get();
    for (int mode = -1; mode <= 14; ++mode) {
      ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, "tessedit_pageseg_mode",
                                        std::to_string(mode).c_str()), 1);
      const bool singleRow =
          !tesseract::PSM_LINE_FIND_ENABLED(mode) && !tesseract::PSM_SPARSE(mode);
      for (bool inked : {false, true}) {
        if (inked) {
          ASSERT_EQ(ocrtest::SetPage(engine, digits), 0);
        } else {
          ASSERT_EQ(TOVANICTESS_SetImage(engine, blank.data(), 1, blankStride, blankWidth,
                                         blankHeight, 300, 300), 0);
        }
        for (int passCount : {-1, 0, 1, 2, 3}) {
          SCOPED_TRACE(std::string(kind.name) + " mode " + std::to_string(mode) +
                       (inked ? " inked" : " blank") + " pass count " +
                       std::to_string(passCount));
          TOVANICTESS_SetPassCount(engine, passCount);
          const Results r =
              inked ? ocrtest::Recognize(engine, word.left - 6, word.top - 6,
                                         word.right - word.left + 12, word.bottom - word.top + 12)
                    : ocrtest::Recognize(engine, 0, 0, blankWidth, blankHeight);
          EXPECT_EQ(r.status, 0);
          // Passes run where the layout left words to read (none in the layout-only mode).
          if (engine->PassesRun() == 0 || passCount == 0) continue;
          const bool alone = passCount != 1;
          const bool firstPassBefore = alone && singleRow && kind.lstm;
          EXPECT_EQ(engine->PassesRun(), firstPassBefore ? 2 : 1);
          if (firstPassBefore && inked) {
            EXPECT_EQ(r.WordTexts(), std::vector<std::string>{word.text});
          }
        }
      }
    }
    TOVANICTESS_SetPassCount(engine, 0);
  }
}

// One rendered line read in the single-line modes with the later passes asked for alone reads
// as the tesseract CLI (which runs every pass) reads it.
TEST(OcrPasses, LaterPassesOnOneLineReadAsTheLibraryDoes) {
  TovanicTesseract* engine = ocrtest::Shared();
  const Page& digits = ocrtest::GetPage("digits");
  ASSERT_EQ(ocrtest::SetPage(engine, digits), 0);
  for (int mode : {7, 13}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, "tessedit_pageseg_mode",
                                      std::to_string(mode).c_str()), 1);
    TOVANICTESS_SetPassCount(engine, 2);
    const Results r = ocrtest::RecognizePage(engine, digits);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.Text(), ocrtest::CliText(digits.prefix + ".png", mode));
  }
  TOVANICTESS_SetPassCount(engine, 0);
}

// On the legacy engine the later passes stand alone only while the library runs its second
// pass: switched off, or replaced by its adaption test, pass 1 goes first, in the single-row
// modes and in the others alike (the legacy engine's closing passes read every word too).
TEST(OcrPasses, LegacyLaterPassesNeedTheLibrarysSecondPass) {
  ocrtest::ProbeEngine* engine = ocrtest::SharedLegacy();
  const Page& digits = ocrtest::GetPage("digits");
  ASSERT_FALSE(digits.words.empty());
  const Page::Word& word = digits.words[0];
  ASSERT_EQ(ocrtest::SetPage(engine, digits), 0);
  TOVANICTESS_SetPassCount(engine, 2);
  struct Case {
    const char *name, *value, *restore;
    int passes;
  } cases[] = {
      {"tessedit_tess_adaption_mode", "39", "39", 1},  // the library's own setting
      {"tessedit_tess_adaption_mode", "0", "39", 2},
      {"tessedit_test_adaption", "1", "0", 2},
      {"tessedit_minimal_rej_pass1", "1", "0", 2},
  };
  for (const char* mode : {"6", "7"}) {
    ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, "tessedit_pageseg_mode", mode), 1);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string("mode ") + mode + " " + c.name + " " + c.value);
      ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, c.name, c.value), 1);
      const Results r =
          ocrtest::Recognize(engine, word.left - 6, word.top - 6, word.right - word.left + 12,
                             word.bottom - word.top + 12);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(engine->PassesRun(), c.passes);
      EXPECT_EQ(r.WordTexts(), std::vector<std::string>{word.text});
      ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, c.name, c.restore), 1);
      // The library's minimal rejection on pass 1 switches its adaption test and minimal
      // rejection on for good: both back to their defaults.
      ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, "tessedit_test_adaption", "0"), 1);
      ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, "tessedit_minimal_rejection", "0"), 1);
    }
  }
  TOVANICTESS_SetPassCount(engine, 0);
}

// A word of more blobs than the legacy engine takes at once is cut at its widest gaps: on a
// line of print, between its words (PIL's ink boxes), every blob kept in its order.
TEST(OcrPasses, LongWordsAreCutBetweenWordsOfPrint) {
  ocrtest::ProbeEngine* engine = ocrtest::Shared();
  const Page& digits = ocrtest::GetPage("digits");  // "Order 4711 ships on day 25"
  ASSERT_EQ(ocrtest::SetPage(engine, digits), 0);
  ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, "tessedit_pageseg_mode", "13"), 1);
  ASSERT_EQ(engine->AnalyseLayoutEx(false), 0);  // the raw line: one word of every blob
  const auto blobsOfWords = [engine] {
    std::vector<std::vector<tesseract::TBOX>> words;
    tesseract::BLOCK_IT blocks(engine->block_list_);
    for (blocks.mark_cycle_pt(); !blocks.cycled_list(); blocks.forward()) {
      tesseract::ROW_IT rows(blocks.data()->row_list());
      for (rows.mark_cycle_pt(); !rows.cycled_list(); rows.forward()) {
        tesseract::WERD_IT it(rows.data()->word_list());
        for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
          words.emplace_back();
          tesseract::C_BLOB_IT blob(it.data()->cblob_list());
          for (blob.mark_cycle_pt(); !blob.cycled_list(); blob.forward())
            words.back().push_back(blob.data()->bounding_box());
        }
      }
    }
    return words;
  };
  const auto line = blobsOfWords();
  ASSERT_EQ(line.size(), 1u);
  const int most = 6;
  ASSERT_GT(static_cast<int>(line[0].size()), 3 * most);

  EXPECT_GE(tn::ocr::CutLongWords(engine->block_list_, most), 3);
  const auto words = blobsOfWords();
  std::vector<tesseract::TBOX> joined;
  for (size_t i = 0; i < words.size(); ++i) {
    EXPECT_FALSE(words[i].empty());
    EXPECT_LE(static_cast<int>(words[i].size()), most);
    joined.insert(joined.end(), words[i].begin(), words[i].end());
    if (i == 0) continue;
    const int cut = words[i].front().left();
    for (const Page::Word& printed : digits.words)
      EXPECT_FALSE(printed.left < cut && cut < printed.right) << printed.text << " cut at " << cut;
  }
  EXPECT_TRUE(joined == line[0]);
  TOVANICTESS_ClearResults(engine);
}

// ---------------------------------------------------------------------------------------
// Every documented argument of a recognition together: pass counts -1, 0, 1, 2, 3; second-pass
// policies -1, 0, 1, 2 and one above; no deadline, a deadline that does not pass and one that
// passes at once; every page segmentation mode the library takes; Debian's LSTM-only English
// and the legacy data; on a blank page, a noise page and a line of text that ImageMagick
// renders. Each engine and page is a test of its own (ctest runs them apart).

namespace {

// Four words of print at 24 pixels, turned 1.2 degrees: their spaces are of the uncertain kind
// that the library's fuzzy-space clean-up tries to move.
const char* const kLineText = "invoice order delivery total";

// A page of `size` that ImageMagick makes from `image` (its arguments up to the output).
Page Drawn(const std::string& name, const std::string& size, const std::string& image) {
  const std::string path = tntest::TempPath(name + ".pbm");
  const std::string command = std::string(tntest::kConvert) + " -seed 7 -size " + size + " " +
                              image + " -colorspace gray " + tntest::Quote("pbm:" + path);
  if (tntest::Run(command) != 0) {
    ADD_FAILURE() << "ImageMagick failed: " << command;
    return Page();
  }
  return ocrtest::LoadPbm(path);
}

Page RenderedLine() {
  Page page = Drawn("table_line", "480x48",
                    "xc:white -font /usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"
                    " -pointsize 24 -fill black -annotate +10+34 " + tntest::Quote(kLineText) +
                    " -background white -rotate 1.2 -gravity center -extent 480x48"
                    " -colorspace gray -threshold 55%");
  page.text = std::string(kLineText) + "\n";
  return page;
}

// Half the pixels black, drawn from a fixed seed.
Page Noise(int width, int height, uint64_t seed) {
  Page page;
  page.width = width;
  page.height = height;
  page.stride = (width + 31) / 32 * 4;
  page.bits.assign(static_cast<size_t>(page.stride) * height, 0xFF);
  tntest::Rng rng(seed);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (rng.below(2) != 0)
        page.bits[static_cast<size_t>(y) * page.stride + x / 8] &=
            static_cast<uint8_t>(~(0x80u >> (x % 8)));
  return page;
}

Page Blank(int width, int height, bool black = false) {
  Page page;
  page.width = width;
  page.height = height;
  page.stride = (width + 31) / 32 * 4;
  page.bits.assign(static_cast<size_t>(page.stride) * height, black ? 0x00 : 0xFF);
  return page;
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\n') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// Same words with the same boxes.
void ExpectSameWords(const Results& a, const Results& b) {
  EXPECT_EQ(a.WordTexts(), b.WordTexts());
  ASSERT_EQ(a.words.size(), b.words.size());
  for (size_t i = 0; i < a.words.size(); ++i) {
    EXPECT_EQ(a.words[i].left, b.words[i].left);
    EXPECT_EQ(a.words[i].top, b.words[i].top);
    EXPECT_EQ(a.words[i].right, b.words[i].right);
    EXPECT_EQ(a.words[i].bottom, b.words[i].bottom);
  }
}

enum class Model { kLstm, kLegacy };
enum class Sheet { kBlank, kNoise, kText };

struct TableSlice {
  Model model;
  Sheet sheet;
};

std::string SliceName(const testing::TestParamInfo<TableSlice>& info) {
  return std::string(info.param.model == Model::kLstm ? "LSTM" : "legacy") + "_" +
         (info.param.sheet == Sheet::kBlank   ? "blank"
          : info.param.sheet == Sheet::kNoise ? "noise"
                                              : "text");
}

class OcrArgumentTable : public testing::TestWithParam<TableSlice> {};

// The modes in which the rendered line reads word for word: not the orientation-only mode,
// the layout-only mode or vertical text; the legacy data keeps the blanks only where it finds
// the line's layout itself (automatic and block modes, sparse text, one line).
bool ReadsTheLine(Model model, int mode) {
  if (model == Model::kLstm) return mode != 0 && mode != 2 && mode != 5;
  for (int m : {1, 3, 4, 6, 7, 11, 12})
    if (m == mode) return true;
  return false;
}

// An engine of its own, as a host has it after Init (null when it cannot be made).
ocrtest::Engine InitialisedEngine(Model model) {
  ocrtest::Engine engine(TOVANICTESS_NewEngine());
  if (!engine) return engine;
  const int init = model == Model::kLstm
                       ? TOVANICTESS_Init(engine.get(), ocrtest::TessData().c_str(), "eng")
                       : TOVANICTESS_Init(engine.get(), ocrtest::LegacyTessData().c_str(),
                                          ocrtest::kLegacyLanguage);
  if (init != 1) engine.reset();
  return engine;
}

TEST_P(OcrArgumentTable, EveryPassCountPolicyDeadlineAndMode) {
  const Model model = GetParam().model;
  const bool lstm = model == Model::kLstm;
  // An engine of its own: the library counts a page's words in pass 1 only, and the first
  // recognition here asks for the later passes alone.
  const ocrtest::Engine owned = InitialisedEngine(model);
  ASSERT_TRUE(owned);
  TovanicTesseract* engine = owned.get();
  static const Page line = RenderedLine();
  // Small pages on which the earlier pass order ended the process: the clean-up after a
  // confident pass 1 (policies 1 and 2) on the line and on the noise, the output pass of pass
  // 2 with a deadline, and the legacy engine's closing passes with a deadline before any
  // pass 1.
  const Page page = GetParam().sheet == Sheet::kBlank   ? Blank(48, 16)
                    : GetParam().sheet == Sheet::kNoise ? Noise(37, 13, 1)
                                                        : line;
  ASSERT_GT(page.width, 0);
  const bool text = GetParam().sheet == Sheet::kText;
  ASSERT_EQ(ocrtest::SetPage(engine, page), 0);

  const int policies[] = {-1, 0, 1, 2, 3};
  for (int mode = -1; mode <= 14; ++mode) {
    ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, "tessedit_pageseg_mode",
                                      std::to_string(mode).c_str()), 1);
    const bool singleRow = !tesseract::PSM_LINE_FIND_ENABLED(mode) && !tesseract::PSM_SPARSE(mode);
    // Pass count 0 under every policy; the other pass counts ignore the policy, and meet
    // another one from mode to mode.
    struct Case {
      int passCount, policy;
      Results plain;  // no deadline
      int passes = 0;
      int confidence = -1;  // after pass count 1
    };
    std::vector<Case> cases;
    for (int passCount : {2, 3, -1, 1})
      cases.push_back({passCount, policies[(mode + passCount + 6) % 5], {}});
    for (int policy : policies) cases.push_back({0, policy, {}});

    for (Case& c : cases) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " pass count " + std::to_string(c.passCount) +
                   " policy " + std::to_string(c.policy));
      TOVANICTESS_SetPassCount(engine, c.passCount);
      // The legacy engine learns from every page: each run starts from an empty adaptive
      // classifier.
      TOVANICTESS_ClearAdaptiveClassifier(engine);
      c.plain = ocrtest::RecognizePage(engine, page, 0, c.policy);
      ASSERT_EQ(c.plain.status, 0);
      c.passes = engine->PassesRun();
      if (c.passCount == 1 && c.passes > 0) c.confidence = engine->MeanTextConf();

      // A deadline that does not pass changes nothing.
      TOVANICTESS_ClearAdaptiveClassifier(engine);
      const Results timed = ocrtest::RecognizePage(engine, page, 600000, c.policy);
      EXPECT_TRUE(ocrtest::FinishedOrPastDeadline(timed, 600000));
      if (timed.status == 0) {
        EXPECT_EQ(engine->PassesRun(), c.passes);
        ExpectSameWords(timed, c.plain);
      }

      // A deadline that passes at once: the deadline's status once the call has outlasted it
      // (also where no pass ran), and nothing but the whole answer where it ended in time.
      TOVANICTESS_ClearAdaptiveClassifier(engine);
      const Results late = ocrtest::RecognizePage(engine, page, 1, c.policy);
      EXPECT_TRUE(ocrtest::FinishedOrPastDeadline(late, 1));
      if (late.status == 0) ExpectSameWords(late, c.plain);
    }

    // What ran and what was read, against pass count 1 alone (cases[3]) and pass 1 followed by
    // pass 2 (cases[5], policy 0).
    const Case& firstOnly = cases[3];
    const Case& bothPasses = cases[5];
    for (const Case& c : cases) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " pass count " + std::to_string(c.passCount) +
                   " policy " + std::to_string(c.policy));
      const Results& r = c.plain;
      const bool later = c.passCount != 0 && c.passCount != 1;
      const bool firstPassBefore = later && lstm && singleRow;
      if (c.passes > 0) {  // the layout left words to read
        if (c.passCount == 1) {
          EXPECT_EQ(c.passes, 1);
        } else if (later) {
          EXPECT_EQ(c.passes, firstPassBefore ? 2 : 1);
          if (lstm) {
            if (firstPassBefore) {
              ExpectSameWords(r, bothPasses.plain);
            } else {
              EXPECT_TRUE(r.words.empty());  // nothing reads words without pass 1 there
            }
          }
        } else {
          const bool second = c.policy <= 0 || firstOnly.confidence < tn::ocr::kConfidentPage;
          if (second && mode == tesseract::PSM_SINGLE_CHAR) {
            EXPECT_TRUE(c.passes == 2 || c.passes == 3) << c.passes;  // 3: the pass-1 rerun
          } else {
            EXPECT_EQ(c.passes, second ? 2 : 1);
          }
          // On an LSTM-only language the fuzzy-space clean-up after one pass changes no word,
          // and the second pass no text.
          if (lstm && c.passes == 1) ExpectSameWords(r, firstOnly.plain);
          if (lstm) {
            EXPECT_EQ(r.WordTexts(), firstOnly.plain.WordTexts());
          }
        }
      }
      if (text && ReadsTheLine(model, mode) && !(later && lstm && !firstPassBefore)) {
        EXPECT_EQ(r.WordTexts(), Split(kLineText));
      }
    }
  }
}

// Words the library began in the last recognition watched by WordsBegun's monitor, and the
// calling thread's CPU time when it began the last of them. Before each word the library
// reports it, looks at the deadline and then asks the monitor's cancel hook.
int reported = 0;
double lastWordCpu = 0;
bool CountTheWord(tesseract::ETEXT_DESC*, int, int, int, int) {
  ++reported;
  lastWordCpu = tntest::ThreadCpuSeconds();
  return true;
}

// The words the library begins recognizing on the engine's page (pass 1 alone, no deadline).
int WordsBegun(TovanicTesseract* engine) {
  tesseract::ETEXT_DESC monitor;
  monitor.progress_callback2 = &CountTheWord;
  reported = 0;
  TOVANICTESS_ClearAdaptiveClassifier(engine);
  EXPECT_EQ(engine->RecognizeEx(&monitor, 1, 0), 0);
  return reported;
}

// Page shapes on which one word outran the deadline by 8 times to minutes: strips a pixel thin
// (which the line recognizer scales to tens of thousands of columns), a strip holding a long
// ruling line (thousands of columns), a contents line with a leader of dots, and a dithered
// photo read as one raw line by the legacy engine (thousands of blobs in one word). Each slice
// takes the shapes of its sheet: blank strips, inked strips and the photo, the ruling lines.
// How much CPU time a call with a deadline spends past it on these shapes is the benchmark's
// figure (ocr_bench, BM_OcrDeadlineOverrun); here the status and what is read.

Page Strip(int width, int height, bool black) {
  Page page = Blank(width, height);
  if (black) std::fill(page.bits.begin(), page.bits.end(), 0);
  return page;
}

// A strip 12 pixels high across a ruling line 2 pixels thick and 8000 long: 24000 columns for
// the line recognizer, which took about 11 s of CPU whatever the deadline.
Page RulingLine() {
  return Drawn("ruling", "8000x12", "xc:white -fill black -draw 'rectangle 0,5 7999,6'");
}

// A ruling line 3 pixels thick across a strip 20000 long and 40 high: 18000 columns for the
// line recognizer, whose search over the 4500 steps of the output took 6 to 12 s of CPU past
// any deadline (and answered 0).
// (Wider than ImageMagick draws: the rows are set here.)
Page LongRulingLine() {
  Page page = Blank(20000, 40);
  for (int y = 18; y <= 20; ++y)
    std::fill_n(page.bits.begin() + static_cast<ptrdiff_t>(y) * page.stride, 20000 / 8, 0);
  return page;
}

// A line of a table of contents, 6 pt at 300 dpi, with a leader of some 500 dots: read as one
// word, the legacy engine split it a dot at a time and joined the halves for 4 to 6 s of CPU
// past the deadline.
Page LeaderLine() {
  return Drawn("leader", "4900x55",
               "xc:white -font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf -pointsize 6"
               " -density 300 -fill black -annotate +20+40 " +
                   tntest::Quote("Chapter 1 Total Number Number " + std::string(520, '.') +
                                 " 399") +
                   " -colorspace gray -threshold 50%");
}

// Plasma dithered to black and white, as a scanner gives a photo: read as one raw line, one
// word of thousands of blobs for the legacy engine (minutes of work, whatever the deadline).
Page DitheredPhoto() {
  return Drawn("photo", "1950x930", "plasma:fractal -dither FloydSteinberg -monochrome");
}

TEST_P(OcrArgumentTable, ThinStripsRulingLinesAndPhotosKeepTheDeadline) {
  const bool lstm = GetParam().model == Model::kLstm;
  const ocrtest::Engine owned = InitialisedEngine(GetParam().model);
  ASSERT_TRUE(owned);
  TovanicTesseract* engine = owned.get();

  struct Row {
    std::string name;
    Page page;
    std::vector<int> modes;
    bool strip;  // a strip: also read without a deadline
    int resolution = 300;
    bool leftOut = false;  // too thin for the library to read a glyph in: the line is left out
  };
  std::vector<Row> rows;
  const std::vector<int> modes = {tesseract::PSM_SINGLE_WORD, tesseract::PSM_SINGLE_LINE,
                                  tesseract::PSM_RAW_LINE, tesseract::PSM_AUTO};
  switch (GetParam().sheet) {
    case Sheet::kBlank:
    case Sheet::kNoise: {
      const bool black = GetParam().sheet == Sheet::kNoise;
      // Strips a pixel thin, and a pixel narrow (which the library scales to nothing itself).
      for (int n : {1000, 5000}) {
        rows.push_back({std::to_string(n) + "x1", Strip(n, 1, black), modes, true, 300, true});
        rows.push_back({"1x" + std::to_string(n), Strip(1, n, black), modes, true});
      }
      // Thin at any stated resolution (the library takes 1 dpi as 70).
      rows.push_back({"5000x3 at 70 dpi", Strip(5000, 3, black), modes, true, 70, true});
      rows.push_back({"5000x4 at 1 dpi", Strip(5000, 4, black), modes, true, 1, true});
      if (black && !lstm) rows.push_back({"photo", DitheredPhoto(), {tesseract::PSM_RAW_LINE}, false});
      break;
    }
    case Sheet::kText:
      rows.push_back({"ruling line", RulingLine(), modes, false});
      rows.push_back({"long ruling line", LongRulingLine(), {tesseract::PSM_SINGLE_WORD}, false});
      rows.push_back({"leader line", LeaderLine(),
                      {tesseract::PSM_SINGLE_WORD, tesseract::PSM_RAW_LINE}, false});
      break;
  }

  for (const Row& row : rows) {
    ASSERT_GT(row.page.width, 0);
    ASSERT_EQ(ocrtest::SetPage(engine, row.page, row.resolution), 0);
    for (int mode : row.modes) {
      ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, "tessedit_pageseg_mode",
                                        std::to_string(mode).c_str()), 1);
      for (int timeoutMs : {1000, 0}) {
        if (timeoutMs == 0 && !row.strip) continue;
        SCOPED_TRACE(row.name + " mode " + std::to_string(mode) + " deadline " +
                     std::to_string(timeoutMs));
        const Results r = ocrtest::RecognizePage(engine, row.page, timeoutMs, 0);
        // With the deadline, the machine's load decides whether it passes (on the photo,
        // twenty seconds of work for the legacy engine, it does unless the machine is some
        // twenty times faster).
        if (timeoutMs == 0) {
          EXPECT_EQ(r.status, 0);
        } else {
          EXPECT_TRUE(ocrtest::FinishedOrPastDeadline(r, timeoutMs));
        }
        // A strip: the line recognizer reads nothing in it.
        if (row.strip && lstm) {
          EXPECT_TRUE(r.words.empty()) << r.Text();
        }
      }
      // Too thin for a glyph: the line is left out before the library begins it.
      if (row.leftOut && lstm) {
        SCOPED_TRACE(row.name + " mode " + std::to_string(mode));
        EXPECT_EQ(WordsBegun(engine), 0);
      }
    }
  }
}

// A deadline that passes inside the page's last word fails the recognition: the library's
// passes look at the deadline only before a word, and the work left undone inside the word
// (the search over a line's output, the blobs of a legacy word) would read as a page without
// text. And it stops that work: the line recognizer's last word takes at most half the CPU time
// it takes without a deadline, on the same page in the same run.
// At the page's last word the cancel hook puts the deadline in the past, so that it is first
// seen passed inside that word, however fast or busy the machine.
int armAt = 0;  // the word before which the deadline passes (0: never)
bool PassTheDeadlineBeforeTheLastWord(void* monitor, int) {
  if (reported == armAt)
    static_cast<tesseract::ETEXT_DESC*>(monitor)->end_time =
        std::chrono::steady_clock::now() - std::chrono::milliseconds(1);
  return false;
}

TEST(OcrPasses, ADeadlineThatPassesInsideTheLastWordFailsTheRecognition) {
  struct Case {
    const char* name;
    ocrtest::ProbeEngine* (*engine)();
    Page page;
    bool timed;  // the last word's CPU time compared with and without the deadline
  } cases[] = {
      // One line of 24000 columns for the line recognizer.
      {"LSTM ruling line", &ocrtest::Shared, RulingLine(), true},
      // One line of 18000 columns: the search over its output took 5 s more once the deadline
      // had passed.
      {"LSTM long ruling line", &ocrtest::Shared, LongRulingLine(), true},
      // Three lines of print in noise: words of some hundreds of blobs. The legacy engine's
      // last word here spends most of its time where no deadline is looked at (the joins of
      // its pieces, the search over its classified blobs), and on a busy machine that time
      // swings by more than the part the deadline stops (0.05 to 0.24 s with it, 0.15 to
      // 0.54 s without): the status alone is checked, the overrun is the benchmark's figure.
      {"legacy noisy page", &ocrtest::SharedLegacy, ocrtest::GetPage("noisy"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ocrtest::ProbeEngine* engine = c.engine();
    ASSERT_EQ(ocrtest::SetPage(engine, c.page), 0);
    ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, "tessedit_pageseg_mode", "13"), 1);
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &PassTheDeadlineBeforeTheLastWord;
    monitor.cancel_this = &monitor;
    monitor.progress_callback2 = &CountTheWord;
    // CPU time of the page's last word, from its start to the end of the recognition.
    const auto lastWord = [&](int arm, int expected) {
      armAt = arm;
      reported = 0;
      TOVANICTESS_ClearAdaptiveClassifier(engine);
      EXPECT_EQ(engine->RecognizeEx(&monitor, 1, 0), expected);
      return tntest::ThreadCpuSeconds() - lastWordCpu;
    };
    // The page's words, without a deadline.
    const double whole = lastWord(0, 0);
    const int words = reported;
    ASSERT_GT(words, 0);

    const double cut = lastWord(words, -1);
    EXPECT_EQ(reported, words);  // the last word began: no earlier look of the library's failed it
    EXPECT_EQ(engine->PassesRun(), 1);
    if (c.timed) {
      EXPECT_LE(cut, whole / 2) << "the last word: " << cut << " s of CPU with the deadline, "
                                << whole << " s without";
    }
  }
}

// The least time of the layout that a deadline is held against (LayoutDeadline.h), on the
// engine's thresholded page now; 0 where there is none.
double LeastLayoutSeconds(ocrtest::ProbeEngine* engine) {
  Pix* binary = engine->GetThresholdedImage();
  const double least = tn::ocr::LeastLayoutSeconds(binary);
  pixDestroy(&binary);
  return least;
}

// The layout's least time stays below the CPU time the layout takes, measured in the same run
// on the same page, on the pages where the layout does least for each pixel it goes over:
// blank, black and a dark flat tint, rulings a pixel apart, a text page, a pixel, strips; in
// the automatic, vertical-block, single-block, single-line, single-character and raw-line
// modes, on LSTM on an idle machine and on the legacy engine with every core busy.
TEST(OcrPasses, TheLayoutTakesLongerThanItsLeastTime) {
  const Page drawn[] = {
      Blank(2480, 3508),
      Blank(2480, 3508, true),
      Drawn("tint80_a4", "2480x3508", "xc:gray20 -ordered-dither o4x4"),
      Drawn("rulings_a4", "2480x3508", "pattern:horizontal2"),
      Blank(1, 1, true),
      Blank(10, 10),
      Blank(20000, 1, true),
  };
  std::vector<const Page*> pages = {&ocrtest::GetPage("a4"), &ocrtest::GetPage("strip8")};
  for (const Page& page : drawn) pages.push_back(&page);
  for (bool legacy : {false, true}) {
    ocrtest::ProbeEngine* engine = legacy ? ocrtest::SharedLegacy() : ocrtest::Shared();
    std::unique_ptr<tntest::BusyCores> busy;
    if (legacy) busy = std::make_unique<tntest::BusyCores>();
    for (const Page* page : pages) {
      ASSERT_GT(page->width, 0);
      ASSERT_EQ(ocrtest::SetPage(engine, *page), 0);
      for (int mode : {tesseract::PSM_AUTO, tesseract::PSM_SINGLE_BLOCK_VERT_TEXT,
                       tesseract::PSM_SINGLE_BLOCK, tesseract::PSM_SINGLE_LINE,
                       tesseract::PSM_SINGLE_CHAR, tesseract::PSM_RAW_LINE}) {
        SCOPED_TRACE(std::string(legacy ? "legacy" : "LSTM") + " page " +
                     std::to_string(page->width) + "x" + std::to_string(page->height) +
                     " mode " + std::to_string(mode));
        ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, "tessedit_pageseg_mode",
                                          std::to_string(mode).c_str()), 1);
        engine->ClearResults();
        const double least = LeastLayoutSeconds(engine);
        if (page->width * page->height >= 1000000) {
          EXPECT_GT(least, 0);
        }
        const double start = tntest::ThreadCpuSeconds();
        ASSERT_EQ(engine->FindLines(), 0);
        const double layout = tntest::ThreadCpuSeconds() - start;
        EXPECT_LT(least, layout) << "least " << least * 1e3 << " ms of CPU, the layout "
                                 << layout * 1e3 << " ms";
      }
    }
  }
}

// Pages whose layout analysis keeps the library busy for many seconds, which nothing in it
// interrupts: a dithered photo over an A4 page and an A4 page of noise take 3 to 18 s of CPU in
// the automatic, single-block and single-line modes. A deadline that has passed when the layout
// would start, or that passes before the layout's least time on the page is over, ends the
// recognition without the layout, once the deadline has passed.
TEST(OcrPasses, ADeadlineTheLayoutCannotMeetEndsTheCallWithoutIt) {
  const Page pages[] = {
      Drawn("halftone_a4", "2480x3508",
            "plasma:fractal -colorspace gray -ordered-dither h8x8a"),
      Noise(2480, 3508, 5),
  };
  ocrtest::ProbeEngine* engine = ocrtest::Shared();
  for (const Page& page : pages) {
    ASSERT_GT(page.width, 0);
    ASSERT_EQ(ocrtest::SetPage(engine, page), 0);
    for (int mode : {tesseract::PSM_AUTO_ONLY, tesseract::PSM_AUTO, tesseract::PSM_SINGLE_BLOCK,
                     tesseract::PSM_SINGLE_LINE}) {
      ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, "tessedit_pageseg_mode",
                                        std::to_string(mode).c_str()), 1);
      for (bool passed : {true, false}) {
        SCOPED_TRACE("page " + std::to_string(&page - pages) + " mode " + std::to_string(mode) +
                     (passed ? ", deadline passed" : ", deadline within the layout's least time"));
        tesseract::ETEXT_DESC monitor;
        const auto now = std::chrono::steady_clock::now();
        if (passed) {
          monitor.end_time = now - std::chrono::milliseconds(1);
        } else {
          // A tenth of the least time ahead: still ahead, or just passed, when the layout
          // would start.
          engine->ClearResults();
          const double least = LeastLayoutSeconds(engine);
          ASSERT_GT(least, 0);
          monitor.end_time = std::chrono::steady_clock::now() +
                             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(least / 10));
        }
        EXPECT_EQ(engine->RecognizeEx(&monitor, 0, 0), -1);
        EXPECT_TRUE(std::chrono::steady_clock::now() > monitor.end_time)
            << "failed before the deadline";
        EXPECT_TRUE(engine->block_list_->empty()) << "the layout ran";
        EXPECT_EQ(engine->PassesRun(), 0);
      }
    }
  }
}

// A call is never refused before its deadline has passed: it gives the words of the call
// without a deadline, or answers 25 once the deadline is gone. On a page whose layout is most
// of the work (a flat grey dithered as a scanner in bilevel mode renders it, with a caption
// below), deadlines of 1, 1.2, 2 and 5 times the call's own time, measured in the same run. (Such
// a page was once refused within milliseconds, by an estimate of the layout's least time that
// these tints take less than.)
TEST(OcrPasses, ADeadlineTheCallCanMeetIsNotRefused) {
  const Page page = Drawn(
      "tint_caption", "2480x3508",
      "xc:white \\( -size 2200x2700 xc:gray50 -ordered-dither o4x4 \\) -geometry +140+140"
      " -composite -font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf -pointsize 10"
      " -density 300 -fill black -annotate +140+3000 " +
          tntest::Quote("Figure 4: the shaded area marks the region reserved for the stamp") +
          " -threshold 50%");
  ASSERT_GT(page.width, 0);
  ocrtest::ProbeEngine* engine = ocrtest::Shared();
  ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, "tessedit_pageseg_mode", "3"), 1);
  ASSERT_EQ(ocrtest::SetPage(engine, page), 0);
  const Results plain = ocrtest::RecognizePage(engine, page, 0, 0);
  ASSERT_EQ(plain.status, 0);
  EXPECT_FALSE(plain.words.empty());
  for (double times : {1.0, 1.2, 2.0, 5.0}) {
    const int timeoutMs = static_cast<int>(std::ceil(plain.wallMs * times));
    SCOPED_TRACE("deadline " + std::to_string(timeoutMs) + " ms");
    const Results r = ocrtest::RecognizePage(engine, page, timeoutMs, 0);
    EXPECT_TRUE(ocrtest::FinishedOrPastDeadline(r, timeoutMs));
    if (r.status == 0) ExpectSameWords(r, plain);
    // Even where the call ends late, its layout ran: the deadline left it its time. (With a
    // deadline of the call's own time, a thread kept off its core for that long before the
    // layout would find the deadline passed, as it should: from twice that time on, the layout
    // starts well before the deadline whatever the load.)
    if (times >= 2.0) {
      EXPECT_FALSE(engine->block_list_->empty()) << "the layout was left out";
    }
  }
}

// Lines of print wider than the library trains its line recognizer on (128 times its input
// height) read as the tesseract CLI reads them, words, spaces and boxes: a serif line, a 6 pt
// line at 600 dpi and a spreadsheet row of words and runs of rules. (Run in pieces, such lines
// once read a letter twice, "hiss" for "his", or lost the spaces between rules, "||| " for
// "| | |".)
TEST(OcrPasses, LinesTooWideToRunWholeReadAsTheLibraryReadsThem) {
  const std::string serifText =
      "The committee will meet again on Thursday to review the budget and every member should "
      "bring the signed forms, the invoices from the last quarter, the printed minutes of the "
      "previous meeting, a list of open questions about the new library building, the schedule "
      "for the summer holidays, and any letters received from the city council about parking "
      "near the river bank, so that the chairman can close the session before the trains stop.";
  const std::string serifPng = tntest::TempPath("wide_line.png");
  const std::string serifPbm = tntest::TempPath("wide_line.pbm");
  const std::string command =
      std::string(tntest::kConvert) +
      " -size 10000x80 xc:white -font /usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"
      " -pointsize 10 -density 300 -fill black -annotate +20+55 " + tntest::Quote(serifText) +
      " -colorspace gray -threshold 55% -trim +repage -bordercolor white -border 20 " +
      tntest::Quote(serifPng) + " && " + tntest::kConvert + " " + tntest::Quote(serifPng) + " " +
      tntest::Quote("pbm:" + serifPbm);
  ASSERT_EQ(tntest::Run(command), 0) << command;
  Page serif = ocrtest::LoadPbm(serifPbm);
  serif.prefix = tntest::TempPath("wide_line");
  serif.text = serifText;

  struct Row {
    const char* name;
    const Page& page;
    int resolution;
    int mode;
    bool readAsDrawn;  // the CLI reads the text drawn
  } rows[] = {
      {"10 pt serif at 300 dpi, some 6000 columns", serif, 300, tesseract::PSM_SINGLE_LINE, true},
      {"6 pt at 600 dpi, some 6000 columns", ocrtest::GetPage("boundary"), 600,
       tesseract::PSM_AUTO, true},
      {"the same in one block", ocrtest::GetPage("boundary"), 600, tesseract::PSM_SINGLE_BLOCK,
       true},
      {"a spreadsheet row of 20000 columns", ocrtest::GetPage("sheet"), 300,
       tesseract::PSM_SINGLE_LINE, false},
  };
  TovanicTesseract* engine = ocrtest::Shared();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_GT(row.page.width, 9000);
    ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, "tessedit_pageseg_mode",
                                      std::to_string(row.mode).c_str()), 1);
    ASSERT_EQ(ocrtest::SetPage(engine, row.page, row.resolution), 0);
    // Under a deadline (ten minutes: only a hang lets it pass), which runs the line watched.
    const Results r = ocrtest::RecognizePage(engine, row.page, 600000, 0);
    ASSERT_TRUE(ocrtest::FinishedOrPastDeadline(r, 600000));
    if (r.status != 0) continue;  // nothing handed out to compare
    if (row.readAsDrawn) {
      EXPECT_EQ(r.WordTexts(), Split(row.page.text));
    }
    ocrtest::ExpectCliWords(r, ocrtest::CliWords(row.page.prefix + ".png", row.mode));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Every, OcrArgumentTable,
    testing::Values(TableSlice{Model::kLstm, Sheet::kBlank}, TableSlice{Model::kLstm, Sheet::kNoise},
                    TableSlice{Model::kLstm, Sheet::kText}, TableSlice{Model::kLegacy, Sheet::kBlank},
                    TableSlice{Model::kLegacy, Sheet::kNoise},
                    TableSlice{Model::kLegacy, Sheet::kText}),
    SliceName);

}  // namespace
