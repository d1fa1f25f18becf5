/*
 * Turns generated page images into 1-bit buffers, runs them through the OCR engine and gathers the
 * tesseract CLI's answers on image files to compare with. The first GetPage call renders every
 * kind with one Python run; Load then reads a kind's files when it is first asked for. A test
 * takes an engine from Shared or SharedLegacy, gives it the image with SetPage and only then calls
 * Recognize, which receives just a rectangle. Pages, the data folder and both shared engines live
 * in static locals until the process ends, so tests in one process share them.
 */
#include "ocr_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <sstream>

namespace ocrtest {

namespace {

std::string Script() { return std::string(TN_SOURCE_DIR) + "/tests/vision/ocr/ocr_pages.py"; }

std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> data = tntest::ReadFile(path);
  return std::string(data.begin(), data.end());
}

// A kind has to be listed here to be rendered; GetPage on another name finds no files to load. The
// names go into the shell command unquoted, so they must stay plain words.
const char* const kKinds[] = {"a4",     "small",  "noisy",  "blank",   "digits",  "letter",
                              "wide",   "speckled", "boundary", "sheet", "strip4", "strip5",
                              "strip6", "strip8", "strip12", "strip16"};

// Renders every kind in one run of the generator (starting Python is the slow part).
bool RenderAll() {
  std::string command = std::string(tntest::kPython) + " " + tntest::Quote(Script()) + " " +
                        tntest::Quote(tntest::TempDir());
  for (const char* kind : kKinds) command += std::string(" ") + kind;
  if (tntest::Run(command) == 0) return true;
  ADD_FAILURE() << "page generator failed: " << command;
  return false;
}

Page Load(const std::string& kind) {
  Page page = LoadPbm(tntest::TempPath("page_" + kind) + ".pbm");
  page.prefix = tntest::TempPath("page_" + kind);
  page.text = ReadText(page.prefix + ".txt");
  std::istringstream words(ReadText(page.prefix + ".words"));
  std::string line;
  while (std::getline(words, line)) {
    // The tab ends the text, so a word may itself contain blanks. "Total", a tab and "10 20 50 34"
    // gives left 10, top 20, right 50, bottom 34.
    const size_t tab = line.find('\t');
    Page::Word w;
    w.text = line.substr(0, tab);
    std::istringstream box(line.substr(tab + 1));
    box >> w.left >> w.top >> w.right >> w.bottom;
    page.words.push_back(w);
  }
  return page;
}

}  // namespace

Page LoadPbm(const std::string& path) {
  Page page;
  tntest::Pnm pnm;
  if (!tntest::ReadPnm(path, &pnm) || !pnm.bitmap) {
    ADD_FAILURE() << "cannot read " << path;
    return page;
  }
  page.width = pnm.width;
  page.height = pnm.height;
  // Rows are padded to whole 32-bit units: a width of 33 gives (33 + 31) / 32 = 2 units, so 8
  // bytes.
  page.stride = (pnm.width + 31) / 32 * 4;
  // Everything starts white, padding bits included, so the loop only has to clear the black
  // pixels.
  page.bits.assign(static_cast<size_t>(page.stride) * page.height, 0xFF);
  // Pixel x = 10 lies in byte 1 under the bit 0x80 >> 2 = 0x20, so a black one ANDs that byte with
  // 0xDF.
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if (pnm.at(x, y) != 0)  // black
        page.bits[static_cast<size_t>(y) * page.stride + x / 8] &=
            static_cast<uint8_t>(~(0x80u >> (x % 8)));
  return page;
}

const Page& GetPage(const std::string& kind) {
  static std::mutex lock;
  // Returned references stay valid while other kinds are added, because std::map does not move its
  // elements on insertion.
  static std::map<std::string, Page> pages;
  std::lock_guard<std::mutex> guard(lock);
  auto it = pages.find(kind);
  // Initialised once, under the lock. If rendering fails there is no second attempt: the failure
  // is recorded once, and each kind is then cached as an empty Page of size 0 x 0.
  static const bool rendered = RenderAll();
  if (it == pages.end()) it = pages.emplace(kind, rendered ? Load(kind) : Page()).first;
  return it->second;
}

const std::string& TessData() {
  static const std::string path = [] {
    const std::string out = tntest::RunOutput("tesseract --list-langs 2>&1");
    // The folder is the first double-quoted text in the output, with stderr merged in so that
    // either stream may carry it. Without a pair of quotes the result is an empty string.
    const size_t open = out.find('"');
    const size_t close = out.find('"', open + 1);
    std::string folder = open == std::string::npos || close == std::string::npos
                             ? std::string()
                             : out.substr(open + 1, close - open - 1);
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    return folder;
  }();
  return path;
}

namespace {

// Puts a shared engine back to its starting state.
ProbeEngine* Prepared(const Engine& engine) {
  // The unchecked downcast relies on the engine having been created as a ProbeEngine, which
  // Initialised does.
  ProbeEngine* e = static_cast<ProbeEngine*>(engine.get());
  if (e == nullptr) return e;
  for (const char* name : {"tessedit_resegment_from_boxes", "tessedit_resegment_from_line_boxes",
                           "tessedit_make_boxes_from_boxes", "tessedit_train_line_recognizer"})
    EXPECT_EQ(TOVANICTESS_SetVariable(e, 0, name, "0"), 1);
  EXPECT_EQ(TOVANICTESS_SetVariable(e, 0, "tessedit_pageseg_mode", "6"), 1);
  TOVANICTESS_SetCharacterFilter(e, 0, 0, 0, 0, 1.0f);
  TOVANICTESS_SetPassCount(e, 0);
  TOVANICTESS_ClearResults(e);
  // The adaptive classifier learns from words it has recognised, so without this a test's result
  // could depend on the tests run before it.
  TOVANICTESS_ClearAdaptiveClassifier(e);
  return e;
}

Engine Initialised(const std::string& dataPath, const char* language) {
  Engine e(new ProbeEngine());
  // A failed initialisation is recorded but the engine is still returned. Since callers keep it in
  // a static, the failure appears only in the test that asked first.
  EXPECT_EQ(TOVANICTESS_Init(e.get(), dataPath.c_str(), language), 1);
  return e;
}

}  // namespace

// The static keeps ownership, so callers must not delete the pointer. Each call resets the same
// engine: a second call within a test also clears the results and settings of the first.
ProbeEngine* Shared() {
  static const Engine engine = Initialised(TessData(), "eng");
  return Prepared(engine);
}

std::string LegacyTessData() { return std::string(TN_SOURCE_DIR) + "/tests/vision/ocr/legacy"; }

ProbeEngine* SharedLegacy() {
  static const Engine engine = Initialised(LegacyTessData(), kLegacyLanguage);
  return Prepared(engine);
}

int SetPage(TovanicTesseract* engine, const Page& page, int resolution) {
  return TOVANICTESS_SetImage(engine, page.bits.data(), 1, page.stride, page.width, page.height,
                              resolution, resolution);
}

Results Recognize(TovanicTesseract* engine, int left, int top, int width, int height,
                  int timeoutMs, int policy) {
  Results r;
  int32_t blockCount = -7;
  // The clock runs around the engine call alone, so copying the arrays does not count towards
  // wallMs.
  const auto start = std::chrono::steady_clock::now();
  r.status = TOVANICTESS_DoOcrExtended(engine, &r.blockArray, &blockCount, &r.paragraphArray,
                                       &r.lineArray, &r.wordArray, &r.characterArray, left, top,
                                       width, height, timeoutMs, policy);
  r.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                 .count();
  // On failure the vectors stay empty, but the raw pointers and wallMs are already filled in;
  // FinishedOrPastDeadline needs both.
  if (r.status != 0) return r;
  size_t paragraphs = 0, lines = 0, words = 0, characters = 0;
  // Only the block array comes with its own count. Each further length is the sum of the parents'
  // child counts: two blocks with 1 and 2 paragraphs mean 3 paragraph records to read.
  for (int32_t i = 0; i < blockCount; ++i) {
    r.blocks.push_back(r.blockArray[i]);
    paragraphs += static_cast<size_t>(r.blockArray[i].paragraphCount);
  }
  for (size_t i = 0; i < paragraphs; ++i) {
    r.paragraphs.push_back(r.paragraphArray[i]);
    lines += static_cast<size_t>(r.paragraphArray[i].lineCount);
  }
  for (size_t i = 0; i < lines; ++i) {
    r.lines.push_back(r.lineArray[i]);
    words += static_cast<size_t>(r.lineArray[i].wordCount);
  }
  for (size_t i = 0; i < words; ++i) {
    r.words.push_back(r.wordArray[i]);
    characters += static_cast<size_t>(r.wordArray[i].characterCount);
  }
  for (size_t i = 0; i < characters; ++i) r.characters.push_back(r.characterArray[i]);
  return r;
}

Results RecognizePage(TovanicTesseract* engine, const Page& page, int timeoutMs, int policy) {
  return Recognize(engine, 0, 0, page.width, page.height, timeoutMs, policy);
}

// Expects a result from Recognize. A default Results fails here, as its status is -1.
testing::AssertionResult FinishedOrPastDeadline(const Results& r, int timeoutMs) {
  if (r.status == 0) return testing::AssertionSuccess();
  if (r.status != 25)
    return testing::AssertionFailure() << "status " << r.status << ", not 0 or 25";
  if (r.wallMs < timeoutMs)
    return testing::AssertionFailure() << "status 25 after " << r.wallMs
                                       << " ms, before the deadline of " << timeoutMs << " ms";
  if (r.blockArray != nullptr || r.paragraphArray != nullptr || r.lineArray != nullptr ||
      r.wordArray != nullptr || r.characterArray != nullptr)
    return testing::AssertionFailure() << "status 25 with results handed out";
  return testing::AssertionSuccess();
}

// All four values must agree: a box of four times -3 matches, while four times 0 or -7 does not,
// so a symbol touching the page's top edge is not mistaken for an alternative.
bool IsAlternative(const TESSERACT_CHARACTER& c) {
  return c.top < 0 && c.top >= -6 && c.left == c.top && c.bottom == c.top && c.right == c.top;
}

// Expects a Unicode code point and does not check the range. 0x20AC takes the three-byte branch
// and becomes E2 82 AC.
std::string Utf8(int32_t code) {
  std::string s;
  const uint32_t c = static_cast<uint32_t>(code);
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// Adds up the counts of the words before it, alternatives included, since they occupy records too.
// With counts 2 and 3, word 2 starts at index 5.
size_t Results::FirstCharacter(size_t word) const {
  size_t first = 0;
  for (size_t i = 0; i < word; ++i) first += static_cast<size_t>(words[i].characterCount);
  return first;
}

std::string Results::WordText(size_t i) const {
  std::string text;
  const size_t first = FirstCharacter(i);
  for (size_t c = first; c < first + static_cast<size_t>(words[i].characterCount); ++c)
    if (!IsAlternative(characters[c])) text += Utf8(characters[c].code);
  return text;
}

std::vector<std::string> Results::WordTexts() const {
  std::vector<std::string> texts;
  for (size_t i = 0; i < words.size(); ++i) texts.push_back(WordText(i));
  return texts;
}

std::string Results::Text() const {
  std::string text;
  // Runs on across the lines, because `words` is one flat list in line order.
  size_t word = 0;
  for (const TESSERACT_TEXT_LINE& line : lines) {
    for (int32_t w = 0; w < line.wordCount; ++w, ++word) {
      if (w) text += ' ';
      text += WordText(word);
    }
    text += '\n';
  }
  return text;
}

std::vector<CliWord> CliWords(const std::string& image, int psm, int dpi) {
  const std::string out = tntest::RunOutput(
      "OMP_THREAD_LIMIT=1 tesseract " + tntest::Quote(image) + " - --psm " + std::to_string(psm) +
      (dpi > 0 ? " --dpi " + std::to_string(dpi) : std::string()) + " --tessdata-dir " +
      tntest::Quote(TessData()) + " -l eng tsv 2>/dev/null");
  std::vector<CliWord> words;
  std::istringstream rows(out);
  std::string row;
  std::getline(rows, row);  // header
  while (std::getline(rows, row)) {
    std::vector<std::string> cells;
    std::istringstream fields(row);
    std::string cell;
    while (std::getline(fields, cell, '\t')) cells.push_back(cell);
    // Splitting drops an empty last cell, so a word row without text has 11 cells and is skipped.
    // The check also guards the indexing and number parsing below.
    if (cells.size() < 12 || cells[0] != "5") continue;
    // Cells 6 to 9 are left, top, width and height, 10 is the confidence and 11 the text.
    words.push_back({cells[11], std::stoi(cells[6]), std::stoi(cells[7]), std::stoi(cells[8]),
                     std::stoi(cells[9]), std::stod(cells[10])});
  }
  return words;
}

void ExpectCliWords(const Results& r, const std::vector<CliWord>& cli) {
  // A differing count ends this function before the loop can index past `r.words`; the calling
  // test itself goes on.
  ASSERT_EQ(r.words.size(), cli.size());
  for (size_t i = 0; i < cli.size(); ++i) {
    SCOPED_TRACE("word " + std::to_string(i) + " " + cli[i].text);
    EXPECT_EQ(r.WordText(i), cli[i].text);
    EXPECT_EQ(r.words[i].left, cli[i].left);
    // The CLI reports sizes and the engine reports edges: left 36 with width 60 means right 96.
    EXPECT_EQ(r.words[i].right, cli[i].left + cli[i].width);
    EXPECT_EQ(r.words[i].top, cli[i].top);
    EXPECT_EQ(r.words[i].bottom, cli[i].top + cli[i].height);
  }
}

std::string CliText(const std::string& image, int psm) {
  return tntest::RunOutput("OMP_THREAD_LIMIT=1 tesseract " + tntest::Quote(image) + " - --psm " +
                           std::to_string(psm) + " --tessdata-dir " + tntest::Quote(TessData()) +
                           " -l eng 2>/dev/null");
}

namespace {

// A blank is written only once a further character follows, which drops leading and trailing
// whitespace: "  a \n b " becomes "a b".
std::string Normalize(const std::string& text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

}  // namespace

// Levenshtein distance over bytes, keeping two rows of the table. "cat" against the truth "cart"
// needs one insertion, giving 1 - 1/4 = 0.75. The result can be negative: "abcd" against "x" has
// distance 4, giving -3.
double CharacterAccuracy(const std::string& recognized, const std::string& truth) {
  const std::string a = Normalize(recognized), b = Normalize(truth);
  // Avoids dividing by zero: an empty truth is matched only by an empty recognition.
  if (b.empty()) return a.empty() ? 1.0 : 0.0;
  std::vector<size_t> previous(b.size() + 1), current(b.size() + 1);
  // Row 0: building the first j bytes of the truth from nothing takes j insertions.
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= b.size(); ++j)
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1,
                             previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    // After the swap the finished row is in `previous`, which is why the result is read from
    // there. For an empty recognition it is still row 0, giving an accuracy of 0.
    std::swap(previous, current);
  }
  return 1.0 - static_cast<double>(previous[b.size()]) / static_cast<double>(b.size());
}

}  // namespace ocrtest
