// The recognition steps that show only with the OCR library's legacy engine, on the project's
// small legacy English data (tests/vision/ocr/legacy, made by scripts/make-legacy-traineddata.sh):
// the automatic second pass and its policy, the single-character rerun, re-segmentation from
// line-box files; and, on that data and on Debian's LSTM-only English data alike,
// re-segmentation from text2image's character boxes and the training modes.
//
// Through the exports the OCR library's input name is never set, so it reads its box file as
// ".box" and writes the line recognizer's training data as ".lstmf" in the working directory:
// each of those tests runs in a folder of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ocr_test_support.h"
#include "vision/ocr/TesseractInternals.h"

namespace {

using ocrtest::Page;
using ocrtest::Results;

std::vector<std::string> Words(const Results& r) { return r.WordTexts(); }

bool SameSymbols(const Results& a, const Results& b) {
  if (a.characters.size() != b.characters.size()) return false;
  for (size_t i = 0; i < a.characters.size(); ++i) {
    const TESSERACT_CHARACTER &x = a.characters[i], &y = b.characters[i];
    if (x.code != y.code || x.confidence != y.confidence || x.left != y.left || x.top != y.top ||
        x.right != y.right || x.bottom != y.bottom)
      return false;
  }
  return true;
}

TEST(LegacyData, ReadsACleanPageOnTheLegacyEngine) {
  ocrtest::ProbeEngine* engine = ocrtest::SharedLegacy();
  ASSERT_NE(engine->tesseract_, nullptr);
  EXPECT_EQ(static_cast<int>(engine->tesseract_->tessedit_ocr_engine_mode), 0);
  EXPECT_FALSE(engine->tesseract_->AnyLSTMLang());
  const Page& small = ocrtest::GetPage("small");
  ASSERT_EQ(ocrtest::SetPage(engine, small), 0);
  const Results r = ocrtest::RecognizePage(engine, small);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.Text(), small.text);
  ASSERT_FALSE(r.words.empty());
  EXPECT_STREQ(r.words[0].recognitionLanguage, ocrtest::kLegacyLanguage);
}

// Pass 1 alone and pass 1 with the second pass give different text on a noisy page (the
// adaptive classifier's second look and the fuzzy-space step); the policy runs the second
// pass only below a mean confidence of 85, and then keeps its result.
TEST(LegacyPasses, SecondPassRunsBelowTheConfidenceLimitAndIsKept) {
  ocrtest::ProbeEngine* engine = ocrtest::SharedLegacy();
  const Page& noisy = ocrtest::GetPage("noisy");
  const Page& small = ocrtest::GetPage("small");

  // The two results to tell apart, each from an empty adaptive classifier.
  ASSERT_EQ(ocrtest::SetPage(engine, noisy), 0);
  TOVANICTESS_SetPassCount(engine, 1);
  const Results firstOnly = ocrtest::RecognizePage(engine, noisy);
  ASSERT_EQ(firstOnly.status, 0);
  EXPECT_EQ(engine->PassesRun(), 1);
  EXPECT_LT(engine->MeanTextConf(), 85);
  engine = ocrtest::SharedLegacy();
  const Results both = ocrtest::RecognizePage(engine, noisy, 0, 0);
  ASSERT_EQ(both.status, 0);
  EXPECT_EQ(engine->PassesRun(), 2);
  EXPECT_NE(Words(both), Words(firstOnly));

  for (int policy : {1, 2}) {
    SCOPED_TRACE(policy);
    engine = ocrtest::SharedLegacy();
    const Results r = ocrtest::RecognizePage(engine, noisy, 0, policy);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(engine->PassesRun(), 2);
    EXPECT_EQ(Words(r), Words(both));
    EXPECT_TRUE(SameSymbols(r, both));
  }

  // A clean page is confident after pass 1: no second pass under policy 1.
  engine = ocrtest::SharedLegacy();
  ASSERT_EQ(ocrtest::SetPage(engine, small), 0);
  TOVANICTESS_SetPassCount(engine, 1);
  ASSERT_EQ(ocrtest::RecognizePage(engine, small).status, 0);
  EXPECT_GE(engine->MeanTextConf(), 85);
  engine = ocrtest::SharedLegacy();
  const Results clean = ocrtest::RecognizePage(engine, small, 0, 1);
  ASSERT_EQ(clean.status, 0);
  EXPECT_EQ(engine->PassesRun(), 1);
  EXPECT_EQ(clean.Text(), small.text);
}

// A speckled letter read as one character: the second pass lowers the mean confidence, so the
// page is recognised afresh with pass 1 only, and that result is the one handed out.
TEST(LegacyPasses, SingleCharacterMadeLessCertainIsReadAgainWithPassOne) {
  ocrtest::ProbeEngine* engine = ocrtest::SharedLegacy();
  const Page& letter = ocrtest::GetPage("speckled");
  ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, "tessedit_pageseg_mode", "10"), 1);
  ASSERT_EQ(ocrtest::SetPage(engine, letter), 0);
  TOVANICTESS_SetPassCount(engine, 1);
  const Results firstOnly = ocrtest::RecognizePage(engine, letter);
  ASSERT_EQ(firstOnly.status, 0);
  ASSERT_EQ(firstOnly.words.size(), 1u);
  const int first = engine->MeanTextConf();
  // What the second pass makes of that page result, run by the library directly.
  ASSERT_TRUE(engine->tesseract_->recog_all_words(engine->page_res_, nullptr, nullptr, nullptr, 2));
  EXPECT_LT(engine->MeanTextConf(), first);

  engine = ocrtest::SharedLegacy();
  ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, "tessedit_pageseg_mode", "10"), 1);
  const Results r = ocrtest::RecognizePage(engine, letter, 0, 0);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(engine->PassesRun(), 3);  // pass 1, pass 2, pass 1 again
  EXPECT_EQ(engine->MeanTextConf(), first);
  EXPECT_TRUE(SameSymbols(r, firstOnly));
  EXPECT_EQ(engine->GetPageSegMode(), tesseract::PSM_SINGLE_CHAR);
}

// ---------------------------------------------------------------------------------------
// Box files.

// One box of a box file: its text and its corners with y upwards from the page's bottom.
struct Box {
  std::string text;
  int left, bottom, right, top;
};

// A page that text2image rendered (DejaVu Sans 12 pt at 300 dpi, no degradation) with its
// character boxes, blanks and line ends left out, grouped into words.
struct BoxedPage {
  Page page;
  std::string file;  // the box file as text2image wrote it
  std::vector<std::vector<Box>> words;
};

const BoxedPage& RenderedWithBoxes() {
  static const BoxedPage rendered = [] {
    BoxedPage b;
    const std::string base = tntest::TempPath("boxed");
    tntest::WriteFile(base + ".txt",
                      "The quick brown fox jumps over\nthe lazy dog near 4711 rivers.\n");
    const std::string command =
        "text2image --text=" + tntest::Quote(base + ".txt") +
        " --outputbase=" + tntest::Quote(base) +
        " --font='DejaVu Sans' --fonts_dir=/usr/share/fonts/truetype/dejavu --fontconfig_tmpdir=" +
        tntest::Quote(tntest::TempDir()) +
        " --ptsize=12 --resolution=300 --degrade_image=false --rotate_image=false"
        " --xsize=1400 --ysize=300 --margin=50 >/dev/null 2>&1 && tifftopnm " +
        tntest::Quote(base + ".tif") + " > " + tntest::Quote(base + ".pbm") + " 2>/dev/null";
    if (tntest::Run(command) != 0) {
      ADD_FAILURE() << "text2image failed: " << command;
      return b;
    }
    b.page = ocrtest::LoadPbm(base + ".pbm");
    const std::vector<uint8_t> file = tntest::ReadFile(base + ".box");
    b.file.assign(file.begin(), file.end());
    std::istringstream in(b.file);
    std::string line;
    std::vector<Box> word;
    while (std::getline(in, line)) {
      // The text is one character, which may be a blank or a tab (a word or line end).
      const std::string text = line.substr(0, line.find(' ', 1));
      std::istringstream numbers(line.substr(text.size()));
      Box box{text, 0, 0, 0, 0};
      numbers >> box.left >> box.bottom >> box.right >> box.top;
      if (text == " " || text == "\t") {
        if (!word.empty()) b.words.push_back(word);
        word.clear();
      } else {
        word.push_back(box);
      }
    }
    if (!word.empty()) b.words.push_back(word);
    return b;
  }();
  return rendered;
}

std::string TextOf(const std::vector<Box>& word, const char* separator = "") {
  std::string text;
  for (const Box& b : word) text += (text.empty() ? "" : separator) + b.text;
  return text;
}

// The word's union box as a line of a line-box file: "WordStr" with the characters apart.
std::string LineBox(const std::vector<std::vector<Box>>& words) {
  Box u = words.front().front();
  std::string text;
  for (const auto& word : words)
    for (const Box& b : word) {
      u.left = std::min(u.left, b.left);
      u.bottom = std::min(u.bottom, b.bottom);
      u.right = std::max(u.right, b.right);
      u.top = std::max(u.top, b.top);
      text += (text.empty() ? "" : " ") + b.text;
    }
  return "WordStr " + std::to_string(u.left) + " " + std::to_string(u.bottom) + " " +
         std::to_string(u.right) + " " + std::to_string(u.top) + " 0 #" + text + "\n";
}

std::string CharacterBoxes(const std::vector<Box>& word, const std::string& relabel = "") {
  std::string file;
  for (size_t i = 0; i < word.size(); ++i) {
    const Box& b = word[i];
    const std::string text = relabel.empty() ? b.text : relabel.substr(i, 1);
    file += text + " " + std::to_string(b.left) + " " + std::to_string(b.bottom) + " " +
            std::to_string(b.right) + " " + std::to_string(b.top) + " 0\n";
  }
  return file;
}

// Runs in a fresh folder of its own while alive.
class InFolder {
 public:
  explicit InFolder(const std::string& name) : folder_(tntest::TempPath(name)) {
    char* saved = getcwd(nullptr, 0);
    if (saved != nullptr) saved_ = saved;
    std::free(saved);
    tntest::Run("rm -rf " + tntest::Quote(folder_) + " && mkdir -p " + tntest::Quote(folder_));
    EXPECT_EQ(chdir(folder_.c_str()), 0);
  }
  ~InFolder() { EXPECT_EQ(chdir(saved_.c_str()), 0); }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

 private:
  std::string folder_;
  std::string saved_;
};

bool Near(int a, int b) { return a - b <= 2 && b - a <= 2; }

// The box modes on both kinds of data.
struct EngineKind {
  const char* name;
  ocrtest::ProbeEngine* (*get)();
};
const EngineKind kEngines[] = {{"legacy", &ocrtest::SharedLegacy}, {"LSTM", &ocrtest::Shared}};

TEST(BoxFiles, ResegmentationFromCharacterBoxes) {
  const BoxedPage& boxed = RenderedWithBoxes();
  ASSERT_EQ(boxed.words.size(), 12u);
  const int height = boxed.page.height;
  // The boxes of three words only: "The", "quick" and "4711".
  const std::vector<std::vector<Box>> chosen = {boxed.words[0], boxed.words[1], boxed.words[10]};
  ASSERT_EQ(TextOf(chosen[2]), "4711");
  for (const EngineKind& kind : kEngines) {
    SCOPED_TRACE(kind.name);
    InFolder folder("boxes_chars");
    std::string file;
    for (const auto& word : chosen) file += CharacterBoxes(word);
    tntest::WriteFile(folder.Path(".box"), file);

    ocrtest::ProbeEngine* engine = kind.get();
    ASSERT_EQ(ocrtest::SetPage(engine, boxed.page), 0);
    ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, "tessedit_resegment_from_boxes", "1"), 1);
    const Results r = ocrtest::RecognizePage(engine, boxed.page);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(Words(r), (std::vector<std::string>{"The", "quick", "4711"}));
    EXPECT_EQ(engine->PassesRun(), 2);
    // Every symbol lies on its box (the file counts y upwards from the bottom).
    std::vector<Box> expected;
    for (const auto& word : chosen) expected.insert(expected.end(), word.begin(), word.end());
    std::vector<TESSERACT_CHARACTER> symbols;
    for (const TESSERACT_CHARACTER& c : r.characters)
      if (!ocrtest::IsAlternative(c)) symbols.push_back(c);
    ASSERT_EQ(symbols.size(), expected.size());
    for (size_t i = 0; i < symbols.size(); ++i) {
      SCOPED_TRACE(expected[i].text);
      EXPECT_TRUE(Near(symbols[i].left, expected[i].left));
      EXPECT_TRUE(Near(symbols[i].right, expected[i].right));
      EXPECT_TRUE(Near(symbols[i].top, height - expected[i].top));
      EXPECT_TRUE(Near(symbols[i].bottom, height - expected[i].bottom));
    }

    // Without a box file there is no page result: a failure, 25 with a deadline.
    std::remove(folder.Path(".box").c_str());
    EXPECT_EQ(ocrtest::RecognizePage(engine, boxed.page).status, 802);
    EXPECT_EQ(ocrtest::RecognizePage(engine, boxed.page, 60000).status, 25);
  }
}

// Each box of a line-box file becomes one word, which the legacy classifier splits into the
// characters the box names.
TEST(BoxFiles, ResegmentationFromLineBoxes) {
  const BoxedPage& boxed = RenderedWithBoxes();
  ASSERT_EQ(boxed.words.size(), 12u);
  InFolder folder("boxes_lines");
  // "The" alone, "quick brown" as one box, "4711" alone.
  tntest::WriteFile(folder.Path(".box"), LineBox({boxed.words[0]}) +
                                             LineBox({boxed.words[1], boxed.words[2]}) +
                                             LineBox({boxed.words[10]}));
  ocrtest::ProbeEngine* engine = ocrtest::SharedLegacy();
  ASSERT_EQ(ocrtest::SetPage(engine, boxed.page), 0);
  ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, "tessedit_resegment_from_line_boxes", "1"), 1);
  const Results r = ocrtest::RecognizePage(engine, boxed.page);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(Words(r), (std::vector<std::string>{"The", "quickbrown", "4711"}));
  ASSERT_EQ(r.words.size(), 3u);
  EXPECT_TRUE(Near(r.words[1].left, boxed.words[1].front().left));
  EXPECT_TRUE(Near(r.words[1].right, boxed.words[2].back().right));
  EXPECT_EQ(engine->PassesRun(), 2);
}

// Box files come from the host: every prefix and random byte flips of a character-box file and
// of a line-box file are read or refused (802), never a crash. A line box without text, which
// the library's word re-segmentation cannot take, is refused.
TEST(BoxFiles, DamagedFilesAreReadOrRefused) {
  const BoxedPage& boxed = RenderedWithBoxes();
  ASSERT_EQ(boxed.words.size(), 12u);
  ocrtest::ProbeEngine* engine = ocrtest::SharedLegacy();
  ASSERT_EQ(ocrtest::SetPage(engine, boxed.page), 0);
  InFolder folder("boxes_damaged");
  const auto statusOf = [&](const std::string& file) {
    tntest::WriteFile(folder.Path(".box"), file);
    return ocrtest::RecognizePage(engine, boxed.page).status;
  };

  ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, "tessedit_resegment_from_line_boxes", "1"), 1);
  EXPECT_EQ(statusOf(LineBox({boxed.words[0]}) + "WordStr 50 100 300 120 0 #\n"), 802);
  EXPECT_EQ(statusOf("WordStr 0 0 1400 300 0 #\n"), 802);

  struct Sweep {
    const char* mode;
    std::string file;
  } sweeps[] = {
      {"tessedit_resegment_from_boxes", CharacterBoxes(boxed.words[0]) + "\t 81 239 82 240 0\n"},
      {"tessedit_resegment_from_line_boxes",
       LineBox({boxed.words[0]}) + LineBox({boxed.words[1], boxed.words[2]})},
  };
  tntest::Rng rng(75);
  for (const Sweep& sweep : sweeps) {
    SCOPED_TRACE(sweep.mode);
    engine = ocrtest::SharedLegacy();
    ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, sweep.mode, "1"), 1);
    std::vector<std::string> files;
    for (size_t n = 0; n <= sweep.file.size(); n += 3) files.push_back(sweep.file.substr(0, n));
    for (int i = 0; i < 40; ++i) {
      std::string flipped = sweep.file;
      for (int k = 0; k < 3; ++k)
        flipped[rng.below(static_cast<uint32_t>(flipped.size()))] = static_cast<char>(rng.below(256));
      files.push_back(flipped);
    }
    for (const std::string& file : files) {
      const int status = statusOf(file);
      EXPECT_TRUE(status == 0 || status == 802) << status << " for: " << file;
    }
  }
}

// The training modes end the recognition with the boxes' own text as the result: no pass
// runs. The line recognizer's training data goes to the working directory. (The walk over such
// a result asks for no alternatives where the library's ratings do not cover the symbol: the
// library would stop the process there.)
TEST(BoxFiles, TrainingModesTakeTheTextOfTheBoxes) {
  const BoxedPage& boxed = RenderedWithBoxes();
  ASSERT_EQ(boxed.words.size(), 12u);
  for (const EngineKind& kind : kEngines) {
    SCOPED_TRACE(kind.name);
    ocrtest::ProbeEngine* engine = kind.get();
    ASSERT_EQ(ocrtest::SetPage(engine, boxed.page), 0);
    {
      // "4711" labelled "ABCD": read as 4711, handed out as ABCD in the box-making mode.
      InFolder folder("train_boxes");
      tntest::WriteFile(folder.Path(".box"),
                        CharacterBoxes(boxed.words[0]) + CharacterBoxes(boxed.words[10], "ABCD"));
      ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, "tessedit_resegment_from_boxes", "1"), 1);
      Results r = ocrtest::RecognizePage(engine, boxed.page);
      ASSERT_EQ(r.status, 0);
      EXPECT_EQ(Words(r), (std::vector<std::string>{"The", "4711"}));
      ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, "tessedit_make_boxes_from_boxes", "1"), 1);
      r = ocrtest::RecognizePage(engine, boxed.page);
      ASSERT_EQ(r.status, 0);
      EXPECT_EQ(Words(r), (std::vector<std::string>{"The", "ABCD"}));
      EXPECT_EQ(engine->PassesRun(), 0);
    }
    engine = kind.get();
    {
      // text2image's whole box file, whose blanks and tabs mark the words and lines.
      InFolder folder("train_lines");
      tntest::WriteFile(folder.Path(".box"), boxed.file);
      ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, "tessedit_resegment_from_boxes", "1"), 1);
      ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, "tessedit_train_line_recognizer", "1"), 1);
      const Results r = ocrtest::RecognizePage(engine, boxed.page);
      ASSERT_EQ(r.status, 0);
      std::vector<std::string> all;
      for (const auto& word : boxed.words) all.push_back(TextOf(word));
      EXPECT_EQ(Words(r), all);
      EXPECT_EQ(engine->PassesRun(), 0);
      EXPECT_FALSE(tntest::ReadFile(folder.Path(".lstmf")).empty());
    }
  }
}

}  // namespace
