// bench-library: tnvision
// Reading rates on the print model of scripts/micr_print.py: for E-13B and CMC-7 at 200, 240
// and 300 dpi with ink spread -1, 0, +1 and +2 pixels, 200 lines a setting (TN_MICR_PRINT_LINES
// to change it) printed from fixed seeds before the first benchmark, three printers at a time,
// and read with LAYOUTANALYSIS_DoLayoutAnalysis on the whole line image (no expected count, any
// character of the font). No peer reads these fonts; the counters are exact_percent (lines read
// exactly, every symbol in order), symbol_percent (symbols right in lines of the right length)
// and ms_per_line (ours, best of the iterations). With TN_MICR_PRINT_DIR set the lines are kept
// in that folder and printed only when missing there.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "vision/ocr/LayoutAnalysis.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Line {
  int width = 0, height = 0, stride = 0, dpi = 0;
  std::vector<unsigned char> bits;  // 1-bit, 0 black, rows of `stride` bytes
  std::string text;
};

// A P4 file as the engine's 1-bit rows (P4 stores 1 for black).
bool LoadPbm(const std::string& path, Line& line) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0;
  if (!(f >> magic >> w >> h) || magic != "P4" || w <= 0 || h <= 0) return false;
  f.get();
  const int row = (w + 7) / 8;
  line.width = w;
  line.height = h;
  line.stride = (row + 3) / 4 * 4;
  line.bits.assign(static_cast<size_t>(line.stride) * h, 0xFF);
  std::vector<char> buffer(static_cast<size_t>(row));
  for (int y = 0; y < h; ++y) {
    if (!f.read(buffer.data(), row)) return false;
    for (int i = 0; i < row; ++i)
      line.bits[static_cast<size_t>(y) * line.stride + i] =
          static_cast<unsigned char>(~static_cast<unsigned char>(buffer[static_cast<size_t>(i)]));
  }
  return true;
}

struct Setting {
  std::string font;
  int dpi, spread;
  std::string folder;
  std::vector<Line> lines;
};

std::vector<Setting>& Settings() {
  static std::vector<Setting> s;
  return s;
}

int LinesPerSetting() {
  const char* v = std::getenv("TN_MICR_PRINT_LINES");
  const int n = v != nullptr ? std::atoi(v) : 200;
  return n > 0 ? n : 200;
}

// Prints every setting's lines (those missing from a kept folder) and loads them.
bool PrintAll(std::string& scratch) {
  const char* kept = std::getenv("TN_MICR_PRINT_DIR");
  std::string root;
  if (kept != nullptr && *kept != 0) {
    root = kept;
  } else {
    char folder[] = "/tmp/micr_print_bench_XXXXXX";
    if (mkdtemp(folder) == nullptr) return false;
    root = scratch = folder;
  }
  const int n = LinesPerSetting();
  std::string commands;
  int index = 0;
  for (const char* font : {"e13b", "cmc7"})
    for (int dpi : {200, 240, 300})
      for (int spread : {-1, 0, 1, 2}) {
        Setting s{font, dpi, spread,
                  root + "/" + font + "_" + std::to_string(dpi) + "_" + std::to_string(spread) +
                      "_" + std::to_string(n),
                  {}};
        if (std::ifstream(s.folder + "/index.txt").good()) {
          Settings().push_back(s);
          continue;
        }
        commands += std::string(TN_BENCH_SOURCE_DIR) + "/scripts/micr_print.py --font " + font +
                    " --dpi " + std::to_string(dpi) + " --spread " + std::to_string(spread) +
                    " --lines " + std::to_string(n) + " --seed " +
                    std::to_string(7000 + 31 * index++) + " --out " + s.folder + "\n";
        Settings().push_back(s);
      }
  if (!commands.empty()) {
    const std::string list = root + "/commands.txt";
    if (FILE* f = std::fopen(list.c_str(), "w")) {
      std::fputs(commands.c_str(), f);
      std::fclose(f);
    }
    if (std::system(("xargs -P 3 -L 1 /usr/bin/python3 < " + list).c_str()) != 0) return false;
  }
  for (Setting& s : Settings()) {
    std::ifstream list(s.folder + "/index.txt");
    std::string name, text;
    int dpi = 0, count = 0;
    while (list >> name >> dpi >> count >> text) {
      Line l;
      if (!LoadPbm(s.folder + "/" + name, l)) return false;
      l.dpi = dpi;
      l.text = text;
      s.lines.push_back(std::move(l));
    }
    if (s.lines.empty()) return false;
  }
  return true;
}

void ReadSetting(benchmark::State& state) {
  const Setting& s = Settings()[static_cast<size_t>(state.range(0))];
  const LayoutAnalysisContext context =
      s.font == "cmc7" ? LayoutContextCmc7Line : LayoutContextE13bLine;
  TovanicLayoutAnalyser* engine = LAYOUTANALYSIS_NewEngine();
  int exact = 0, symbols = 0, right = 0;
  double best = 1e9;
  for (auto _ : state) {
    exact = symbols = right = 0;
    const auto start = Clock::now();
    for (const Line& l : s.lines) {
      TovanicBox* boxes = nullptr;
      int32_t count = 0;
      const int status = LAYOUTANALYSIS_DoLayoutAnalysis(
          engine, l.bits.data(), Int32Pair{l.width, l.height}, l.stride, Int32Pair{l.dpi, l.dpi},
          context, 0, nullptr, Int32Rect{0, 0, l.width, l.height}, &boxes, &count);
      std::string read;
      for (int32_t i = 0; status == 0 && i < count; ++i)
        read += static_cast<char>(boxes[i].bestCode);
      exact += read == l.text;
      if (read != l.text && std::getenv("TN_MICR_PRINT_VERBOSE") != nullptr)
        std::fprintf(stderr, "%s %d %d: %s read %s\n", s.font.c_str(), s.dpi, s.spread,
                     l.text.c_str(), read.c_str());
      symbols += static_cast<int>(l.text.size());
      if (read.size() == l.text.size())
        for (size_t i = 0; i < read.size(); ++i) right += read[i] == l.text[i];
    }
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count() /
                              static_cast<double>(s.lines.size()));
  }
  LAYOUTANALYSIS_DeleteEngine(engine);
  state.counters["exact_percent"] = 100.0 * exact / static_cast<double>(s.lines.size());
  state.counters["symbol_percent"] = 100.0 * right / std::max(symbols, 1);
  state.counters["ms_per_line"] = best * 1e3;
  state.SetLabel(s.font + " " + std::to_string(s.dpi) + " dpi spread " +
                 std::to_string(s.spread));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string scratch;
  const bool ok = PrintAll(scratch);
  if (ok)
    for (size_t i = 0; i < Settings().size(); ++i)
      benchmark::RegisterBenchmark("BM_MicrPrintModel", ReadSetting)
          ->Arg(static_cast<int64_t>(i))
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
  else
    std::fprintf(stderr, "micr_print_bench: the lines could not be printed or loaded\n");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!scratch.empty()) std::system(("rm -rf " + scratch).c_str());
  return ok ? 0 : 1;
}
