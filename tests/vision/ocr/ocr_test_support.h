// Helpers of the OCR engine tests: rendered text pages (PIL) as raw 1-bit buffers, the
// trained-data folder the tesseract CLI uses, engine handles, copies of the five result
// arrays, and the CLI's TSV output as the oracle.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/tn_test_support.h"
#include "vision/ocr/TovanicTess.h"
#include "vision/ocr/TovanicTesseract.h"

namespace ocrtest {

// A rendered page: raw 1-bit rows (0 black, most significant bit first), `stride` bytes apart.
struct Page {
  std::string prefix;  // files prefix.png, .pbm, .txt, .words
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<uint8_t> bits;
  std::string text;  // rendered lines joined by '\n'
  struct Word {
    std::string text;
    int left, top, right, bottom;  // ink box, right and bottom exclusive
  };
  std::vector<Word> words;
};

// Renders a page of ocr_pages.py (a4, small, noisy, blank, digits, letter, wide, speckled,
// boundary) once per process.
const Page& GetPage(const std::string& kind);

// A 1-bit page read from a PBM file (bits only: no text, no words).
Page LoadPbm(const std::string& path);

// The trained-data folder the tesseract CLI reports (its --list-langs header).
const std::string& TessData();

// The project's small legacy-engine English data (scripts/make-legacy-traineddata.sh): its
// folder and its language name.
std::string LegacyTessData();
inline constexpr const char* kLegacyLanguage = "eng_legacy";

struct EngineDeleter {
  void operator()(TovanicTesseract* engine) const { TOVANICTESS_DeleteEngine(engine); }
};
using Engine = std::unique_ptr<TovanicTesseract, EngineDeleter>;

// The shared engine's class: the engine that also shows the API object's page state.
class ProbeEngine : public TovanicTesseract {
 public:
  using TovanicTesseract::block_list_;
  using TovanicTesseract::ClearResults;
  using TovanicTesseract::FindLines;
  using TovanicTesseract::page_res_;
  using TovanicTesseract::tesseract_;
};

// One engine initialised with "eng" for the whole test program (loading the language is the
// slow part of a test), handed out with page segmentation mode 6 (the library's default),
// no size filter, pass count 0, no results, the box and training switches off and an empty
// adaptive classifier.
ProbeEngine* Shared();

// The same for an engine initialised with the legacy data.
ProbeEngine* SharedLegacy();

// SetImage of a page; returns the status.
int SetPage(TovanicTesseract* engine, const Page& page, int resolution = 300);

// Copies of the five arrays of one run, walked by the parents' child counts.
struct Results {
  int status = -1;
  std::vector<TESSERACT_BLOCK> blocks;
  std::vector<TESSERACT_PARAGRAPH> paragraphs;
  std::vector<TESSERACT_TEXT_LINE> lines;
  std::vector<TESSERACT_WORD> words;
  std::vector<TESSERACT_CHARACTER> characters;
  // Raw pointers as handed out.
  TESSERACT_BLOCK* blockArray = nullptr;
  TESSERACT_PARAGRAPH* paragraphArray = nullptr;
  TESSERACT_TEXT_LINE* lineArray = nullptr;
  TESSERACT_WORD* wordArray = nullptr;
  TESSERACT_CHARACTER* characterArray = nullptr;
  double wallMs = 0;  // wall time of the call, on the steady clock deadlines are measured on

  // Text of word i from its own symbols (alternatives left out), UTF-8.
  std::string WordText(size_t i) const;
  std::vector<std::string> WordTexts() const;
  // Characters of word i: index range into `characters`.
  size_t FirstCharacter(size_t word) const;
  // Page text: words joined by ' ', lines by '\n'.
  std::string Text() const;
};

// Runs DoOcrExtended and copies the arrays (when the status is 0).
Results Recognize(TovanicTesseract* engine, int left, int top, int width, int height,
                  int timeoutMs = 0, int policy = 0);
Results RecognizePage(TovanicTesseract* engine, const Page& page, int timeoutMs = 0,
                      int policy = 0);

// A recognition given a deadline of `timeoutMs` either finished (0) or failed once the deadline
// had passed (25, after at least that much wall time, handing out nothing). Which of the two is
// for the machine's load to decide: a busy machine stretches any call past its deadline.
testing::AssertionResult FinishedOrPastDeadline(const Results& r, int timeoutMs);

// True for the record of an alternative choice (all four box values -n, n = 1..6).
bool IsAlternative(const TESSERACT_CHARACTER& c);
std::string Utf8(int32_t code);

// One word of `tesseract IMAGE - --psm N [--dpi D] tsv` (level 5 rows).
struct CliWord {
  std::string text;
  int left, top, width, height;
  double confidence;
};
// dpi 0: the image's own resolution.
std::vector<CliWord> CliWords(const std::string& image, int psm = 3, int dpi = 0);
// Expects the words of `r` to be the CLI's, text and box.
void ExpectCliWords(const Results& r, const std::vector<CliWord>& cli);
// `tesseract IMAGE - --psm N` plain text.
std::string CliText(const std::string& image, int psm = 3);

// 1 - (edit distance / length of the truth), over characters, whitespace runs as one blank.
double CharacterAccuracy(const std::string& recognized, const std::string& truth);

}  // namespace ocrtest
