// bench-library: tnvision
// OCR binarization of an A4 300-dpi grey page (2480 x 3508, DejaVu Sans 10-12 pt, background
// 170 -> 240, a soft shadow band, noise sigma 6; tests/vision/ocr/binarization_fixtures.py):
// TOVANICTESS_Threshold against Leptonica's pixSauvolaBinarizeTiled (half-window 8, factor
// 0.34, one tile) and cv2.adaptiveThreshold (mean, block 31, C 10, cv2.setNumThreads(1); timed
// inside its own python process), single-threaded, in the same run. Each 1-bit result is read
// by the OCR engine (eng, page segmentation 6). Counters: ms (best of 3), peak_mb (each method
// once in a forked child: its peak resident size minus that of an idle child), accuracy
// (character accuracy of the OCR text), the same with prefixes lept_ and cv_, and
// ratio = our time / Leptonica's.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <leptonica/allheaders.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "vision/ocr/OcrBinarization.h"
#include "vision/ocr/TovanicTess.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Returns what the command wrote to standard output, or an empty string if no pipe could be
// opened. The exit status is dropped, so callers judge success by the text or by the files left
// behind.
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

// Takes the data folder from the first quoted text in the tool's listing and strips a trailing
// slash. The result is empty if the listing has no pair of quotes.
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
  int width = 0, height = 0;
  // One byte per pixel, rows without padding. Empty marks a page that could not be rendered or
  // read, and BM_Threshold then skips.
  std::vector<unsigned char> grey;
  std::string text;
};

const Page& GetPage() {
  static const Page page = [] {
    Page p;
    char folder[] = "/tmp/binarization_bench_XXXXXX";
    if (mkdtemp(folder) == nullptr) return p;
    p.folder = folder;
    Run("/usr/bin/python3 " TN_SOURCE_DIR "/tests/vision/ocr/binarization_fixtures.py page-a4 " +
        p.folder + "/page");
    FILE* f = std::fopen((p.folder + "/page.pgm").c_str(), "rb");
    if (f == nullptr) return p;
    int maxval = 0;
    if (std::fscanf(f, "P5 %d %d %d", &p.width, &p.height, &maxval) == 3) {
      // One whitespace byte separates maxval from the pixels; without this read the raster would
      // be shifted by one.
      std::fgetc(f);
      p.grey.resize(static_cast<size_t>(p.width) * p.height);
      if (std::fread(p.grey.data(), 1, p.grey.size(), f) != p.grey.size()) p.grey.clear();
    }
    std::fclose(f);
    p.text = Run("cat " + p.folder + "/page.txt");
    return p;
  }();
  return page;
}

// One minus the edit distance (insertions, deletions, substitutions) over the length of the truth:
// "abd" against "abc" gives 1 - 1/3 = 0.67. A long wrong text can push it below zero. The truth
// must not be blank, as its length is the divisor.
double CharacterAccuracy(const std::string& recognized, const std::string& truth) {
  // Turns each run of blanks into one space and drops those at the ends, so that different line
  // breaks do not count as errors.
  const auto squeeze = [](const std::string& s) {
    std::string out;
    bool blank = false;
    for (char c : s) {
      if (c == ' ' || c == '\n' || c == '\t') {
        blank = true;
        continue;
      }
      if (blank && !out.empty()) out += ' ';
      blank = false;
      out += c;
    }
    return out;
  };
  const std::string a = squeeze(recognized), b = squeeze(truth);
  std::vector<size_t> previous(b.size() + 1), current(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= b.size(); ++j)
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1,
                             previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    // The finished row moves to previous, which is why the result is read from there. With an
    // empty recognized text it is still the first row and gives accuracy 0.
    std::swap(previous, current);
  }
  return 1.0 - static_cast<double>(previous[b.size()]) / static_cast<double>(b.size());
}

// Text of a 1-bit page (0 black, rows `stride` bytes apart) through the OCR engine.
std::string Ocr(const std::vector<unsigned char>& bits, int stride, int width, int height) {
  static TovanicTesseract* engine = [] {
    using SetLevels = void (*)(int);
    // Looked up at run time, so the benchmark needs no link to OpenMP. With 0 active levels,
    // parallel regions run on one thread.
    if (auto set = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels")))
      set(0);
    TovanicTesseract* e = TOVANICTESS_NewEngine();
    TOVANICTESS_SetVariable(e, 1, "tessedit_pageseg_mode", "6");
    TOVANICTESS_Init(e, TessData().c_str(), "eng");
    return e;
  }();
  if (TOVANICTESS_SetImage(engine, bits.data(), 1, stride, width, height, 300, 300) != 0) return "";
  TESSERACT_BLOCK* blocks = nullptr;
  int32_t blockCount = 0;
  TESSERACT_PARAGRAPH* paragraphs = nullptr;
  TESSERACT_TEXT_LINE* lines = nullptr;
  TESSERACT_WORD* words = nullptr;
  TESSERACT_CHARACTER* characters = nullptr;
  if (TOVANICTESS_DoOcrExtended(engine, &blocks, &blockCount, &paragraphs, &lines, &words,
                                &characters, 0, 0, width, height, 0, 0) != 0)
    return "";
  std::string text;
  // These indexes run on through the flat arrays and are not reset per line, since the counts in
  // lines and words tell just how many entries to take next.
  size_t word = 0, character = 0, line = 0;
  for (int32_t b = 0; b < blockCount; ++b)
    for (int32_t p = 0; p < blocks[b].paragraphCount; ++p)
      for (int32_t l = 0; l < paragraphs[p].lineCount; ++l, ++line) {
        for (int32_t w = 0; w < lines[line].wordCount; ++w, ++word) {
          if (w) text += ' ';
          for (int32_t c = 0; c < words[word].characterCount; ++c, ++character) {
            const TESSERACT_CHARACTER& ch = characters[character];
            // Such an entry adds no text, yet the loop still advances character, which keeps later
            // words aligned with their characters.
            if (ch.top < 0 && ch.left == ch.top) continue;
            text += ch.code < 0x80 ? static_cast<char>(ch.code) : '?';
          }
        }
        text += '\n';
      }
  return text;
}

// Peak resident megabytes of `work` run once in a child, over an idle child's.
double PeakMegabytes(const std::function<void()>& work) {
  const auto child = [](const std::function<void()>& f) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (f) f();
      // _exit leaves without running the exit handlers and stdio flushing inherited from the
      // parent.
      _exit(0);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    // Linux reports ru_maxrss in kilobytes.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
  };
  const double idle = child(nullptr);
  return std::max(child(work) - idle, 0.0);
}

std::vector<unsigned char> Ours(const Page& p, int stride) {
  std::vector<unsigned char> bits(static_cast<size_t>(stride) * p.height);
  TOVANICTESS_Threshold(p.grey.data(), p.width, bits.data(), stride, p.width, p.height);
  return bits;
}

// Copies the page into an 8-bit pix, binarizes it and repacks the result into the layout Ocr
// expects. BM_Threshold times all of this, not the binarization alone.
std::vector<unsigned char> Leptonica(const Page& p, int stride) {
  PIX* pix = pixCreate(p.width, p.height, 8);
  for (int y = 0; y < p.height; ++y) {
    l_uint32* line = pixGetData(pix) + static_cast<size_t>(y) * pixGetWpl(pix);
    for (int x = 0; x < p.width; ++x) SET_DATA_BYTE(line, x, p.grey[static_cast<size_t>(y) * p.width + x]);
  }
  PIX* binary = nullptr;
  pixSauvolaBinarizeTiled(pix, 8, 0.34f, 1, 1, nullptr, &binary);
  // Starts all white and clears the black bits, as Leptonica uses 1 for black and this layout 0.
  // Pixel 10 is in byte 1 under mask 0x20. If no binary image comes back, the page stays white.
  std::vector<unsigned char> bits(static_cast<size_t>(stride) * p.height, 0xFF);
  if (binary != nullptr) {
    for (int y = 0; y < p.height; ++y) {
      const l_uint32* line = pixGetData(binary) + static_cast<size_t>(y) * pixGetWpl(binary);
      for (int x = 0; x < p.width; ++x)
        if (GET_DATA_BIT(line, x)) bits[static_cast<size_t>(y) * stride + x / 8] &= static_cast<unsigned char>(~(0x80 >> (x % 8)));
    }
    pixDestroy(&binary);
  }
  pixDestroy(&pix);
  return bits;
}

// Takes the PGM to read and the PBM to write. The raster is cut from the end of the file, so the
// header's length does not matter. The printed milliseconds leave out interpreter start and
// imports.
const char kCv[] = R"(
import sys, time, cv2, numpy as np
cv2.setNumThreads(1)
data = open(sys.argv[1], 'rb').read()
w, h = map(int, data.split()[1:3])
grey = np.frombuffer(data[-w * h:], dtype=np.uint8).reshape(h, w)
best = 1e9
for _ in range(3):
    t = time.perf_counter()
    out = cv2.adaptiveThreshold(grey, 255, cv2.ADAPTIVE_THRESH_MEAN_C, cv2.THRESH_BINARY, 31, 10)
    best = min(best, time.perf_counter() - t)
open(sys.argv[2], 'wb').write(b'P4\n%d %d\n' % (w, h) + np.packbits(out == 0, axis=1).tobytes())
print(best * 1000.0)
)";

void BM_Threshold(benchmark::State& state) {
  const Page& p = GetPage();
  if (p.grey.empty()) {
    state.SkipWithError("page not rendered");
    return;
  }
  const int stride = (p.width + 7) / 8;
  double ours = 1e9, lept = 1e9;
  std::vector<unsigned char> oursBits, leptBits;
  for (auto _ : state) {
    auto start = Clock::now();
    oursBits = Ours(p, stride);
    ours = std::min(ours, Seconds(start));
    start = Clock::now();
    leptBits = Leptonica(p, stride);
    lept = std::min(lept, Seconds(start));
  }
  state.counters["ms"] = ours * 1e3;
  state.counters["lept_ms"] = lept * 1e3;
  state.counters["ratio"] = ours / lept;
  // The memory and accuracy runs follow the loop, so they do not enter the timings.
  state.counters["peak_mb"] = PeakMegabytes([&] { Ours(p, stride); });
  state.counters["lept_peak_mb"] = PeakMegabytes([&] { Leptonica(p, stride); });
  state.counters["accuracy"] = CharacterAccuracy(Ocr(oursBits, stride, p.width, p.height), p.text);
  state.counters["lept_accuracy"] =
      CharacterAccuracy(Ocr(leptBits, stride, p.width, p.height), p.text);
  // OpenCV in its own process.
  const std::string script = p.folder + "/cv.py";
  if (FILE* f = std::fopen(script.c_str(), "w")) {
    std::fputs(kCv, f);
    std::fclose(f);
  }
  const std::string cvMs = Run("OMP_NUM_THREADS=1 /usr/bin/python3 " + script + " " + p.folder +
                               "/page.pgm " + p.folder + "/cv.pbm");
  state.counters["cv_ms"] = std::atof(cvMs.c_str());
  // Stays white unless the script's file has the page's size and is complete, so a failed run
  // shows up as low accuracy.
  std::vector<unsigned char> cvBits(static_cast<size_t>(stride) * p.height, 0xFF);
  if (FILE* f = std::fopen((p.folder + "/cv.pbm").c_str(), "rb")) {
    int w = 0, h = 0;
    if (std::fscanf(f, "P4 %d %d", &w, &h) == 2 && w == p.width && h == p.height) {
      std::fgetc(f);
      std::vector<unsigned char> packed(cvBits.size());
      // P4 stores black as 1 and Ocr takes it as 0, hence the complement.
      if (std::fread(packed.data(), 1, packed.size(), f) == packed.size())
        for (size_t i = 0; i < packed.size(); ++i) cvBits[i] = static_cast<unsigned char>(~packed[i]);
    }
    std::fclose(f);
  }
  state.counters["cv_accuracy"] = CharacterAccuracy(Ocr(cvBits, stride, p.width, p.height), p.text);
}
// The fixed count makes the minimum kept in the loop a best of three, matching range(3) in the
// script.
BENCHMARK(BM_Threshold)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
