// bench-library: tnvision
// Reading magnetic-ink symbol boxes: RecognizeBox per box (every glyph of the font drawn on a
// 1-bit page and boxed by its ink; E-13B against its 14 templates, CMC-7 against its 41)
// against cv2.matchTemplate (squared differences, cv2.setNumThreads(1)) of the same box
// windows over the same glyph rasters, in the same run. Counters: us_per_box and
// peer_us_per_box (best of 5 rounds over all boxes each), ratio = ours / the peer's.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "vision/ocr/MicrGlyphs.h"
#include "vision/ocr/TovanicLayoutAnalyser.h"

namespace {

using Clock = std::chrono::steady_clock;

// Members are brace-initialised by position in the two benchmarks below, so their order matters.
// The context picks the glyph table here and is also what Run hands to the analyser.
struct Font {
  LayoutAnalysisContext context;
  int count, width, height;
  // Gives one byte per pixel, row by row, width bytes to a row, with 0 as ink. A context other
  // than E-13B's falls through to the CMC-7 table.
  const unsigned char* Pixels(int i) const {
    return context == LayoutContextE13bSymbols ? E13BGlyphTable[i].raster.pixels
                                               : CMC7GlyphTable[i].raster.pixels;
  }
};

void WritePgm(const std::string& path, const unsigned char* pixels, int w, int h, int stride) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fprintf(f, "P5\n%d %d\n255\n", w, h);
    for (int y = 0; y < h; ++y) std::fwrite(pixels + static_cast<size_t>(y) * stride, 1, w, f);
    std::fclose(f);
  }
}

// Draws the glyphs side by side on one page, times the Python peer once on windows cut from that
// page, then times the analyser on the same boxes inside the benchmark loop.
void Run(benchmark::State& state, const Font& font) {
  // Eight white columns separate neighbouring glyph cells, and glyph i starts at x = 8 + pitch *
  // i.
  const int pitch = font.width + 8;
  const int width = pitch * font.count + 16, height = font.height + 16;
  const int stride = (width + 7) / 8;
  // A set bit is white, so the page starts blank and drawing clears bits.
  std::vector<unsigned char> bits(static_cast<size_t>(stride) * height, 0xFF);
  std::vector<TovanicBox> boxes;
  for (int i = 0; i < font.count; ++i) {
    TovanicBox b{};
    // Left and top start huge so that the first ink pixel replaces them; right and bottom start at
    // 0 from the value initialisation.
    b.left = b.top = 1 << 30;
    const unsigned char* p = font.Pixels(i);
    for (int r = 0; r < font.height; ++r)
      for (int c = 0; c < font.width; ++c)
        if (p[r * font.width + c] == 0) {
          const int x = 8 + pitch * i + c, y = 8 + r;
          // The leftmost pixel is the highest bit: x = 10 falls in byte 1 with mask 0x20.
          bits[static_cast<size_t>(y) * stride + x / 8] &= static_cast<unsigned char>(~(0x80 >> (x % 8)));
          b.left = std::min(b.left, x);
          b.top = std::min(b.top, y);
          // Right and bottom lie one past the last ink pixel, so right - left is the width.
          b.right = std::max(b.right, x + 1);
          b.bottom = std::max(b.bottom, y + 1);
        }
    boxes.push_back(b);
  }

  // The peer's inputs: each box's window as the recognition cuts it, and the rasters.
  char dir[] = "/tmp/tn_micr_benchXXXXXX";
  // Stays 0 if the peer yields no time, which later leaves out the ratio.
  double peer = 0;
  if (mkdtemp(dir)) {
    const std::string folder = dir;
    for (int i = 0; i < font.count; ++i) {
      const TovanicBox& b = boxes[static_cast<size_t>(i)];
      // matchTemplate needs a window no larger than the image it slides over, here the glyph
      // raster.
      const int w = std::min(b.right - b.left, font.width), h = std::min(b.bottom - b.top, font.height);
      std::vector<unsigned char> window(static_cast<size_t>(w) * h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const int px = b.left + x, py = b.top + y;
          // Expands bits to 0 for ink and 255 for white, the polarity of the PGM inputs: px = 10
          // shifts byte 1 right by 5.
          window[static_cast<size_t>(y) * w + x] =
              (bits[static_cast<size_t>(py) * stride + px / 8] >> (7 - px % 8)) & 1 ? 255 : 0;
        }
      WritePgm(folder + "/box" + std::to_string(i) + ".pgm", window.data(), w, h, w);
      WritePgm(folder + "/glyph" + std::to_string(i) + ".pgm", font.Pixels(i), font.width,
               font.height, font.width);
    }
    // Python strings use single quotes because the shell command wraps the script in double
    // quotes. It prints seconds per box.
    const std::string script =
        "import sys, time, cv2\n"
        "cv2.setNumThreads(1)\n"
        "d, n = sys.argv[1], int(sys.argv[2])\n"
        "boxes = [cv2.imread('%s/box%d.pgm' % (d, i), cv2.IMREAD_GRAYSCALE) for i in range(n)]\n"
        "glyphs = [cv2.imread('%s/glyph%d.pgm' % (d, i), cv2.IMREAD_GRAYSCALE) for i in range(n)]\n"
        "best = 1e9\n"
        "for _ in range(5):\n"
        "    t = time.perf_counter()\n"
        "    for b in boxes:\n"
        "        scores = [cv2.minMaxLoc(cv2.matchTemplate(g, b, cv2.TM_SQDIFF))[0] for g in glyphs]\n"
        "    best = min(best, time.perf_counter() - t)\n"
        "print(best / n)\n";
    const std::string command = "/usr/bin/python3 -c \"" + script + "\" " + folder + " " +
                                std::to_string(font.count);
    if (FILE* pipe = popen(command.c_str(), "r")) {
      if (std::fscanf(pipe, "%lf", &peer) != 1) peer = 0;
      pclose(pipe);
    }
    // Runs after pclose has waited for the script, which reads its images from this folder.
    std::system(("rm -rf " + folder).c_str());
  }

  TovanicLayoutAnalyser analyser;
  analyser.init(font.context, width, height, bits.data(), stride, 300, 300);
  double best = 1e9;
  int correct = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    // Reset each round, so the counter covers one pass over the boxes.
    correct = 0;
    for (TovanicBox& b : boxes) {
      analyser.RecognizeBox(&b, nullptr, -1, -1);
      // Counts a box with any non-zero code, without comparing it to the glyph drawn.
      correct += b.bestCode != 0;
    }
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count() / font.count);
  }
  state.counters["us_per_box"] = best * 1e6;
  state.counters["peer_us_per_box"] = peer * 1e6;
  state.counters["read"] = correct;
  // Both times are seconds per box, so below 1 means the analyser is faster.
  if (peer > 0) state.counters["ratio"] = best / peer;
}

void BM_RecognizeBoxE13B(benchmark::State& state) {
  Run(state, {LayoutContextE13bSymbols, kE13BGlyphCount, kE13BWidth, kE13BHeight});
}
// Five iterations match the five rounds in the peer's script, so both sides report a best of five.
BENCHMARK(BM_RecognizeBoxE13B)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RecognizeBoxCMC7(benchmark::State& state) {
  Run(state, {LayoutContextCmc7Symbols, kCMC7GlyphCount, kCMC7Width, kCMC7Height});
}
BENCHMARK(BM_RecognizeBoxCMC7)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
