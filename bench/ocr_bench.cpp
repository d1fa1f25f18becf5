// bench-library: tnvision
// OCR of a 1-bit A4 page (2480 x 3508, 300 dpi, 25 lines of DejaVu Sans 11 pt rendered with
// PIL): SetImage + DoOcrExtended per page against the tesseract CLI on the same image and
// data, both on one thread (OMP_THREAD_LIMIT=1 for the CLI; the engine keeps the library's
// OpenMP regions on the calling thread itself).
// Loading the language is timed apart: the CLI's time for the page is its run on the page
// minus its run on an empty image (best of three each). Counters: ratio = our best page time
// / the CLI's, accuracy and
// cli_accuracy = character accuracy against the rendered text, init_ms. A second benchmark
// times policy 2 against policy 0 on the same clean page (ratio = policy 2 / policy 0). A third
// measures how late a deadline returns (status 25) on the same page, as the machine is and with
// a busy process on every core: late_ms and busy_late_ms (the worst of the runs), page_ms (the
// whole page without a deadline), threads = the most threads the process had during the calls
// (1: the calling thread alone). A deadline of 500 ms passes in the recognition passes, which
// stop at the next word, unless the layout analysis takes longer; one of 1 ms passes in the
// layout analysis (unless it has passed before the layout starts), which the OCR library does
// not interrupt. It has no peer: the CLI has no deadline.
// A fourth takes the shapes on which deadlines once passed by seconds (a dithered gradient and
// a line with a dot leader for the legacy engine, ruling lines and a row of print 16000 pixels
// wide for the line recognizer, which runs a line whole, a dithered photo and noise over an A4
// page for the layout) and reports the calling thread's CPU time of SetImage and one call (the
// worst of three): cpu_ms, past_ms = cpu_ms - the deadline, whole_ms = the same call without a
// deadline (where it takes under a minute), status.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "vision/ocr/TovanicTess.h"
#include "tests/support/process_load.h"


namespace {

using tntest::BusyCores;
using tntest::ThreadCount;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string Run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

std::string TessData() {
  const std::string out = Run("tesseract --list-langs 2>&1");
  const size_t open = out.find('"'), close = out.find('"', open + 1);
  if (open == std::string::npos || close == std::string::npos) return "";
  std::string folder = out.substr(open + 1, close - open - 1);
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder;
}

struct Page {
  std::string folder;
  int width = 0, height = 0, stride = 0;
  std::vector<unsigned char> bits;
  std::string text;
};

const char kRender[] = R"(
import sys, numpy as np
from PIL import Image, ImageDraw, ImageFont
lines = [
 "The quick brown fox jumps over the lazy dog near the river bank.",
 "Every morning the baker opens his shop at seven and sells fresh bread.",
 "Scanned documents often contain noise, skew and faint printing.",
 "A careful reader checks each page twice before filing the report.",
 "Invoices list the amount due, the date and the customer number.",
 "Please return the signed form to our office within ten days.",
 "The committee will meet again on Thursday to review the budget.",
 "Bright yellow flowers grew along the fence behind the old barn.",
 "Our library keeps maps, letters and photographs from many years.",
 "She wrote the address on the envelope and added two stamps.",
 "Machines can read printed text when the letters are clear.",
 "The train left the station quietly just after midnight.",
 "Winter evenings are long, so we read books by the warm fire.",
 "Each chapter ends with a short summary and several questions.",
 "The museum opened a new hall for paintings and sculptures.",
 "Children played football in the park until the sun went down.",
 "Good records help a small business plan for the coming year.",
 "The recipe needs flour, sugar, butter, eggs and a pinch of salt.",
 "Heavy rain flooded the road, so the bus took a longer route.",
 "Travellers should keep their tickets until the journey ends.",
 "The engineer measured the bridge and wrote down every value.",
 "Fresh vegetables from the market taste better than canned ones.",
 "A quiet room and good light make reading much more pleasant.",
 "The letter arrived on Monday, three weeks after it was sent.",
 "At the end of the day the workers locked the gates and went home."]
out = sys.argv[1]
img = Image.new("L", (2480, 3508), 255)
d = ImageDraw.Draw(img)
f = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 46)
for i, line in enumerate(lines):
    d.text((200, 250 + 110 * i), line, font=f, fill=0)
bits = np.asarray(img) < 128
Image.fromarray(np.where(bits, 0, 255).astype(np.uint8)).convert("1").save(out + "/page.png", dpi=(300, 300))
Image.new("1", (64, 64), 1).save(out + "/empty.png", dpi=(300, 300))
open(out + "/page.raw", "wb").write(np.packbits(~bits, axis=1).tobytes())
open(out + "/page.txt", "w").write("\n".join(lines) + "\n")
)";

// A fresh folder for the fixtures, removed at exit.
struct TempFolder {
  std::string path;
  TempFolder() {
    char name[] = "/tmp/tn_ocr_benchXXXXXX";
    if (mkdtemp(name) != nullptr) path = name;
  }
  ~TempFolder() {
    if (!path.empty()) Run("rm -rf " + path);
  }
};

const Page& GetPage() {
  static const TempFolder folder;
  static const Page page = [] {
    Page p;
    if (folder.path.empty()) return p;
    p.folder = folder.path;
    const std::string script = p.folder + "/render.py";
    if (FILE* f = std::fopen(script.c_str(), "w")) {
      std::fputs(kRender, f);
      std::fclose(f);
    }
    Run("/usr/bin/python3 " + script + " " + p.folder);
    p.width = 2480;
    p.height = 3508;
    p.stride = (p.width + 7) / 8;
    if (FILE* f = std::fopen((p.folder + "/page.raw").c_str(), "rb")) {
      p.bits.resize(static_cast<size_t>(p.stride) * p.height);
      if (fread(p.bits.data(), 1, p.bits.size(), f) != p.bits.size()) p.bits.clear();
      std::fclose(f);
    }
    p.text = Run("cat " + p.folder + "/page.txt");
    return p;
  }();
  return page;
}

double CharacterAccuracy(const std::string& recognized, const std::string& truth) {
  auto normalize = [](const std::string& text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
      if (c == ' ' || c == '\n' || c == '\t' || c == '\f') {
        blank = !out.empty();
        continue;
      }
      if (blank) out += ' ';
      blank = false;
      out += c;
    }
    return out;
  };
  const std::string a = normalize(recognized), b = normalize(truth);
  if (b.empty()) return 0;
  std::vector<size_t> previous(b.size() + 1), current(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= b.size(); ++j)
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1,
                             previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    std::swap(previous, current);
  }
  return 1.0 - static_cast<double>(previous[b.size()]) / static_cast<double>(b.size());
}

// The CLI on one thread: seconds for the page (its run minus its start-up and language
// loading, taken from a run on an empty image; best of three each) and its accuracy.
struct Cli {
  double seconds = 0;
  double accuracy = 0;
};

const Cli& CliOnPage() {
  static const Cli cli = [] {
    Cli c;
    const Page& page = GetPage();
    const std::string base = "OMP_THREAD_LIMIT=1 tesseract --tessdata-dir " + TessData() +
                             " -l eng --psm 3 ";
    double best = 1e9, empty = 1e9;
    std::string text;
    for (int i = 0; i < 3; ++i) {
      auto start = Clock::now();
      text = Run(base + page.folder + "/page.png - 2>/dev/null");
      best = std::min(best, Seconds(start));
      start = Clock::now();
      Run(base + page.folder + "/empty.png - 2>/dev/null");
      empty = std::min(empty, Seconds(start));
    }
    c.seconds = best - empty;
    c.accuracy = CharacterAccuracy(text, page.text);
    return c;
  }();
  return cli;
}

std::string Text(const TESSERACT_TEXT_LINE* lines, size_t lineCount, const TESSERACT_WORD* words,
                 const TESSERACT_CHARACTER* characters) {
  std::string text;
  size_t word = 0, character = 0;
  for (size_t l = 0; l < lineCount; ++l) {
    for (int32_t w = 0; w < lines[l].wordCount; ++w, ++word) {
      if (w) text += ' ';
      for (int32_t c = 0; c < words[word].characterCount; ++c, ++character) {
        const TESSERACT_CHARACTER& ch = characters[character];
        if (ch.top < 0 && ch.left == ch.top) continue;  // an alternative choice
        if (ch.code < 0x80) text += static_cast<char>(ch.code);
        else text += '?';
      }
    }
    text += '\n';
  }
  return text;
}

struct Engine {
  TovanicTesseract* engine = nullptr;
  double initSeconds = 0;
  explicit Engine(int mode = 3, const std::string& data = TessData(),
                  const char* language = "eng") {
    engine = TOVANICTESS_NewEngine();
    TOVANICTESS_SetVariable(engine, 1, "tessedit_pageseg_mode", std::to_string(mode).c_str());
    const auto start = Clock::now();
    TOVANICTESS_Init(engine, data.c_str(), language);
    initSeconds = Seconds(start);
  }
  ~Engine() { TOVANICTESS_DeleteEngine(engine); }

  // One page: SetImage and DoOcrExtended; the recognized text through `text`.
  int Recognize(const Page& page, int policy, std::string* text, int timeoutMs = 0) {
    const int set = TOVANICTESS_SetImage(engine, page.bits.data(), 1, page.stride, page.width,
                                         page.height, 300, 300);
    if (set != 0) return set;
    TESSERACT_BLOCK* blocks = nullptr;
    int32_t blockCount = 0;
    TESSERACT_PARAGRAPH* paragraphs = nullptr;
    TESSERACT_TEXT_LINE* lines = nullptr;
    TESSERACT_WORD* words = nullptr;
    TESSERACT_CHARACTER* characters = nullptr;
    const int status = TOVANICTESS_DoOcrExtended(engine, &blocks, &blockCount, &paragraphs,
                                                 &lines, &words, &characters, 0, 0, page.width,
                                                 page.height, timeoutMs, policy);
    if (status == 0 && text != nullptr) {
      size_t paragraphCount = 0, lineCount = 0;
      for (int32_t b = 0; b < blockCount; ++b) paragraphCount += blocks[b].paragraphCount;
      for (size_t p = 0; p < paragraphCount; ++p) lineCount += paragraphs[p].lineCount;
      *text = Text(lines, lineCount, words, characters);
    }
    return status;
  }
};

void BM_OcrA4Page(benchmark::State& state) {
  const Page& page = GetPage();
  if (page.bits.empty()) {
    state.SkipWithError("page could not be rendered");
    return;
  }
  Engine engine;
  double best = 1e9;  // best page, as the CLI's best run
  std::string text;
  for (auto _ : state) {
    const auto start = Clock::now();
    const int status = engine.Recognize(page, 0, &text);
    best = std::min(best, Seconds(start));
    if (status != 0) state.SkipWithError("recognition failed");
  }
  const Cli& cli = CliOnPage();
  state.counters["init_ms"] = engine.initSeconds * 1e3;
  state.counters["accuracy"] = CharacterAccuracy(text, page.text);
  state.counters["cli_accuracy"] = cli.accuracy;
  state.counters["cli_ms"] = cli.seconds * 1e3;
  state.counters["best_ms"] = best * 1e3;
  if (cli.seconds > 0) state.counters["ratio"] = best / cli.seconds;
}
BENCHMARK(BM_OcrA4Page)->Unit(benchmark::kMillisecond)->Iterations(3);

// Policy 2 takes one pass on a clean page where policy 0 always takes two.
void BM_OcrPolicy2AgainstPolicy0(benchmark::State& state) {
  const Page& page = GetPage();
  if (page.bits.empty()) {
    state.SkipWithError("page could not be rendered");
    return;
  }
  Engine engine;
  double policy0 = 0, policy2 = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    engine.Recognize(page, 2, nullptr);
    policy2 += Seconds(start);
    state.PauseTiming();
    start = Clock::now();
    engine.Recognize(page, 0, nullptr);
    policy0 += Seconds(start);
    state.ResumeTiming();
  }
  if (policy0 > 0) state.counters["ratio"] = policy2 / policy0;
}
BENCHMARK(BM_OcrPolicy2AgainstPolicy0)->Unit(benchmark::kMillisecond)->Iterations(3);

// How late a deadline of state.range(0) milliseconds returns on a page that takes longer.
void BM_OcrDeadline(benchmark::State& state) {
  const int deadlineMs = static_cast<int>(state.range(0));
  const Page& page = GetPage();
  if (page.bits.empty()) {
    state.SkipWithError("page could not be rendered");
    return;
  }
  Engine engine;
  auto whole = Clock::now();
  engine.Recognize(page, 0, nullptr);
  const double pageSeconds = Seconds(whole);
  // The thread count is sampled from a second thread, which itself counts as one.
  std::atomic<bool> running{true};
  std::atomic<int> most{0};
  std::thread sampler([&] {
    while (running) {
      most = std::max(most.load(), ThreadCount() - 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  double late = 0, busyLate = 0;
  bool timedOut = true;
  for (auto _ : state) {
    auto start = Clock::now();
    timedOut &= engine.Recognize(page, 0, nullptr, deadlineMs) == 25;
    late = std::max(late, Seconds(start) - deadlineMs / 1000.0);
    BusyCores busy;
    start = Clock::now();
    timedOut &= engine.Recognize(page, 0, nullptr, deadlineMs) == 25;
    busyLate = std::max(busyLate, Seconds(start) - deadlineMs / 1000.0);
  }
  running = false;
  sampler.join();
  if (!timedOut) state.SkipWithError("a recognition did not stop at the deadline");
  state.counters["page_ms"] = pageSeconds * 1e3;
  state.counters["late_ms"] = late * 1e3;
  state.counters["busy_late_ms"] = busyLate * 1e3;
  state.counters["threads"] = most.load();
}
BENCHMARK(BM_OcrDeadline)->Arg(500)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// A 1-bit page from a P4 file, white bits set (as SetImage takes them).
Page LoadPbm(const std::string& path) {
  Page p;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return p;
  int width = 0, height = 0;
  if (std::fscanf(f, "P4 %d %d", &width, &height) == 2 && std::fgetc(f) != EOF && width > 0 &&
      height > 0) {
    p.width = width;
    p.height = height;
    p.stride = (width + 7) / 8;
    p.bits.resize(static_cast<size_t>(p.stride) * height);
    if (fread(p.bits.data(), 1, p.bits.size(), f) != p.bits.size()) p.bits.clear();
    for (unsigned char& byte : p.bits) byte = static_cast<unsigned char>(~byte);
  }
  std::fclose(f);
  return p;
}

Page Drawn(const std::string& name, const std::string& convertArguments) {
  static const TempFolder folder;
  const std::string path = folder.path + "/" + name + ".pbm";
  Run("convert-im6.q16 " + convertArguments + " -colorspace gray pbm:" + path);
  return LoadPbm(path);
}

Page Blank(int width, int height) {
  Page p;
  p.width = width;
  p.height = height;
  p.stride = (width + 7) / 8;
  p.bits.assign(static_cast<size_t>(p.stride) * height, 0xFF);
  return p;
}

struct OverrunCase {
  const char* name;
  bool legacy;
  int mode, deadlineMs;
  bool whole;  // also timed without a deadline
  Page (*page)();
};

Page Gradient() {
  return Drawn("gradient", "-size 2480x1200 gradient: -colorspace gray -ordered-dither h6x6o");
}
Page LeaderLine() {
  return Drawn("leader",
               "-size 4900x55 xc:white -font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
               " -pointsize 6 -density 300 -fill black -annotate +20+40 'Chapter 1 Total Number"
               " Number " + std::string(520, '.') + " 399' -colorspace gray -threshold 50%");
}
Page LongRulingLine() {
  Page p = Blank(20000, 40);
  for (int y = 18; y <= 20; ++y)
    std::fill_n(p.bits.begin() + static_cast<ptrdiff_t>(y) * p.stride, 20000 / 8, 0);
  return p;
}
Page RulingLine() {
  return Drawn("ruling", "-size 8000x12 xc:white -fill black -draw 'rectangle 0,5 7999,6'");
}
// One row of a ledger, 8 pt at 300 dpi: words and runs of rules, 16000 pixels wide (as wide
// as ImageMagick draws).
Page WideRow() {
  std::string row;
  const char* const cells[] = {"invoice 4127", "| | | |", "shipment received", "|", "payment",
                               "| | | | | | | | |", "order 30798 charge", "| |"};
  for (size_t i = 0; row.size() < 850; ++i) row += std::string(cells[i % std::size(cells)]) + " ";
  return Drawn("row", "-size 16000x51 xc:white -font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
                      " -pointsize 8 -density 300 -fill black -annotate +66+36 '" + row +
                      "' -threshold 50%");
}
Page HalftoneA4() {
  return Drawn("halftone", "-seed 6 -size 2480x3508 plasma:fractal -colorspace gray"
                           " -ordered-dither h8x8a");
}
Page NoiseA4() {
  Page p = Blank(2480, 3508);
  uint64_t state = 1;
  for (unsigned char& byte : p.bits) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    byte = static_cast<unsigned char>(state >> 56);
  }
  return p;
}

const OverrunCase kOverrunCases[] = {
    {"legacy gradient raw line 2000 ms", true, 13, 2000, true, &Gradient},
    {"legacy gradient raw line 5000 ms", true, 13, 5000, false, &Gradient},
    {"legacy leader single word 500 ms", true, 8, 500, true, &LeaderLine},
    {"legacy leader raw line 500 ms", true, 13, 500, true, &LeaderLine},
    {"long ruling line single word 5000 ms", false, 8, 5000, true, &LongRulingLine},
    {"long ruling line single word 2000 ms", false, 8, 2000, false, &LongRulingLine},
    {"ruling line single line 1000 ms", false, 7, 1000, true, &RulingLine},
    {"wide row single line 100 ms", false, 7, 100, true, &WideRow},
    {"halftone A4 single block 1 ms", false, 6, 1, false, &HalftoneA4},
    {"halftone A4 single line 1 ms", false, 7, 1, false, &HalftoneA4},
    {"halftone A4 single line 1000 ms (the layout runs)", false, 7, 1000, false, &HalftoneA4},
    {"noise A4 automatic 1 ms", false, 3, 1, false, &NoiseA4},
    {"noise A4 single block 1 ms", false, 6, 1, false, &NoiseA4},
    {"noise A4 single block 1000 ms (the layout runs)", false, 6, 1000, false, &NoiseA4},
};

// CPU time of one call past its deadline, on a shape where it once passed by seconds.
void BM_OcrDeadlineOverrun(benchmark::State& state) {
  const OverrunCase& c = kOverrunCases[state.range(0)];
  state.SetLabel(c.name);
  const Page page = c.page();
  if (page.bits.empty()) {
    state.SkipWithError("page could not be made");
    return;
  }
  const std::string legacyData = std::string(TN_SOURCE_DIR) + "/tests/vision/ocr/legacy";
  Engine engine(c.mode, c.legacy ? legacyData : TessData(), c.legacy ? "eng_legacy" : "eng");
  const auto call = [&](int deadlineMs, int* status) {
    TOVANICTESS_ClearAdaptiveClassifier(engine.engine);
    const double start = tntest::ThreadCpuSeconds();
    *status = engine.Recognize(page, 0, nullptr, deadlineMs);
    return tntest::ThreadCpuSeconds() - start;
  };
  double most = 0;
  int status = 0;
  for (auto _ : state) most = std::max(most, call(c.deadlineMs, &status));
  state.counters["cpu_ms"] = most * 1e3;
  state.counters["past_ms"] = most * 1e3 - c.deadlineMs;
  state.counters["status"] = status;
  if (c.whole) {
    int wholeStatus = 0;
    state.counters["whole_ms"] = call(0, &wholeStatus) * 1e3;
  }
}
BENCHMARK(BM_OcrDeadlineOverrun)
    ->DenseRange(0, static_cast<int>(std::size(kOverrunCases)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
