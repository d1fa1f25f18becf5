// bench-library: tnvision
// Reading one magnetic-ink line per cheque image: LAYOUTANALYSIS_DoLayoutAnalysis on the whole
// page (E-13B: 2400 x 1100, 40 symbols, context 5; CMC-7: 2200 x 1000, 31 symbols, context 3;
// expected count given; 300 dpi; symbols drawn from the exported glyph rasters at the fonts'
// 0.125-inch pitch, 0.5 % speckle, eight pages each) against the tesseract CLI reading the same
// line's band as one text line (--psm 7, eng, OMP_THREAD_LIMIT=1) in the same run. The CLI's
// time per line is its run on the band minus its run on an image
// of 16 x 16 white pixels (start-up and language loading; best of five each). Counters: ms_per_page (ours),
// peer_ms_per_line, ratio = ours / the CLI's, exact_read_rate = pages whose line we read
// exactly (symbols and order).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vision/ocr/LayoutAnalysis.h"
#include "vision/ocr/MicrGlyphs.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Page {
  int width, height, stride;
  std::vector<unsigned char> bits;
  std::string text;
  int bandTop, bandBottom;
  void Black(int x, int y) {
    bits[static_cast<size_t>(y) * stride + x / 8] &= static_cast<unsigned char>(~(0x80u >> (x % 8)));
  }
};

uint64_t g_seed = 1;
uint32_t Next(uint32_t n) {
  g_seed ^= g_seed << 13;
  g_seed ^= g_seed >> 7;
  g_seed ^= g_seed << 17;
  return static_cast<uint32_t>(g_seed % n);
}

// The printed glyph: the template with the analyser's stroke runs taken off, so that the stroke
// normalisation grows it back into the template.
Page MakePage(bool cmc7, int index) {
  Page p;
  p.width = cmc7 ? 2200 : 2400;
  p.height = cmc7 ? 1000 : 1100;
  p.stride = (p.width + 7) / 8;
  p.bits.assign(static_cast<size_t>(p.stride) * p.height, 0xFF);
  g_seed = 0x9E3779B97F4A7C15ull * (index + 1) + (cmc7 ? 7 : 3);
  const int n = cmc7 ? 31 : 40, w = cmc7 ? kCMC7Width : kE13BWidth,
            h = cmc7 ? kCMC7Height : kE13BHeight, reach = cmc7 ? 2 : 1;
  const int x0 = cmc7 ? 300 : 600, top = cmc7 ? 880 : 1000;
  for (int k = 0; k < n; ++k) {
    static const char kCmc7Special[] = "<#>^";
    const char code = k % 9 == 4 ? (cmc7 ? kCmc7Special[Next(4)] : static_cast<char>('A' + Next(4)))
                                 : static_cast<char>('0' + Next(10));
    p.text += code;
    const unsigned char* pixels = nullptr;
    if (cmc7) {
      for (const CMC7Glyph& g : CMC7GlyphTable)
        if (g.code == code) pixels = g.raster.pixels;
    } else {
      for (const E13BGlyph& g : E13BGlyphTable)
        if (g.code == code) pixels = g.raster.pixels;
    }
    const int x = x0 + static_cast<int>(k * 37.5);
    for (int r = 0; r < h; ++r)
      for (int c = 2; c + reach < w; ++c) {
        bool ink = true;
        for (int d = c - 2; d <= c + reach && ink; ++d) ink = pixels[r * w + d] == 0;
        if (ink) p.Black(x + c, top + r);
      }
  }
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (Next(1000) < 5) p.Black(x, y);
  p.bandTop = top - 20;
  p.bandBottom = top + h + 20;
  return p;
}

// The page's line band as a P4 file (1 black).
void WriteBand(const Page& p, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fprintf(f, "P4\n%d %d\n", p.width, p.bandBottom - p.bandTop);
  const int row = (p.width + 7) / 8;
  for (int y = p.bandTop; y < p.bandBottom; ++y)
    for (int i = 0; i < row; ++i) {
      unsigned char byte = static_cast<unsigned char>(~p.bits[static_cast<size_t>(y) * p.stride + i]);
      if (i == row - 1 && p.width % 8) byte &= static_cast<unsigned char>(0xFF00u >> (p.width % 8));
      std::fputc(byte, f);
    }
  std::fclose(f);
}

double CliSecondsPerLine(const std::vector<Page>& pages) {
  char folder[] = "/tmp/micr_line_bench_XXXXXX";
  if (mkdtemp(folder) == nullptr) return 0;
  const std::string dir = folder;
  const std::string base = "OMP_THREAD_LIMIT=1 tesseract -l eng --psm 7 ";
  if (FILE* f = std::fopen((dir + "/empty.pbm").c_str(), "wb")) {
    std::fprintf(f, "P4\n16 16\n");
    for (int i = 0; i < 32; ++i) std::fputc(0, f);
    std::fclose(f);
  }
  double empty = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    std::system((base + dir + "/empty.pbm - >/dev/null 2>&1").c_str());
    empty = std::min(empty, Seconds(start));
  }
  double total = 0;
  for (size_t k = 0; k < pages.size(); ++k) {
    const std::string band = dir + "/band" + std::to_string(k) + ".pbm";
    WriteBand(pages[k], band);
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
      const auto start = Clock::now();
      std::system((base + band + " - >/dev/null 2>&1").c_str());
      best = std::min(best, Seconds(start));
    }
    total += std::max(best - empty, 0.0);
  }
  std::system(("rm -rf " + dir).c_str());
  return total / static_cast<double>(pages.size());
}

void ReadLines(benchmark::State& state, bool cmc7) {
  std::vector<Page> pages;
  for (int i = 0; i < 8; ++i) pages.push_back(MakePage(cmc7, i));
  TovanicLayoutAnalyser* engine = LAYOUTANALYSIS_NewEngine();
  const LayoutAnalysisContext context = cmc7 ? LayoutContextCmc7Line : LayoutContextE13bLine;
  int exact = 0, runs = 0;
  double best = 1e9;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (const Page& p : pages) {
      TovanicBox* boxes = nullptr;
      int32_t count = 0;
      const int status = LAYOUTANALYSIS_DoLayoutAnalysis(
          engine, p.bits.data(), Int32Pair{p.width, p.height}, p.stride, Int32Pair{300, 300},
          context, static_cast<int32_t>(p.text.size()), nullptr,
          Int32Rect{0, 0, p.width, p.height}, &boxes, &count);
      std::string read;
      for (int32_t i = 0; status == 0 && i < count; ++i) read += static_cast<char>(boxes[i].bestCode);
      exact += read == p.text;
      ++runs;
    }
    best = std::min(best, Seconds(start) / static_cast<double>(pages.size()));
  }
  LAYOUTANALYSIS_DeleteEngine(engine);
  const double peer = CliSecondsPerLine(pages);
  state.counters["ms_per_page"] = best * 1e3;
  state.counters["peer_ms_per_line"] = peer * 1e3;
  state.counters["ratio"] = peer > 0 ? best / peer : 0;
  state.counters["exact_read_rate"] = runs > 0 ? static_cast<double>(exact) / runs : 0;
}

void BM_E13bChequeLine(benchmark::State& state) { ReadLines(state, false); }
void BM_Cmc7ChequeLine(benchmark::State& state) { ReadLines(state, true); }
BENCHMARK(BM_E13bChequeLine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Cmc7ChequeLine)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
