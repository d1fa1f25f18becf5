// bench-library: tnfilters
// Colour dropout, palette quantization and flood fill on a 300-dpi A4 page (2480 x 3508,
// 24-bit, drawn by PIL: text, grey boxes, red and blue pen strokes, a noisy colour block):
// ColorDropout type 2 against cv2.cvtColor to HSV plus cv2.inRange; Quantize8 (256 colours,
// sampling 10) against ImageMagick -colors 256 (its run less its read of the page); a
// background FloodFill against cv2.floodFill. Peers single-threaded, timed in the same run by
// bench/filters_dropout_bench_peer.py. Counters: peer_ms, ratio = ours / the peer's.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "filters/TovanicFilters.h"

namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
constexpr int kStride = kWidth * 3;

std::string Script() {
  return std::string(TN_BENCH_SOURCE_DIR) + "/bench/filters_dropout_bench_peer.py";
}

const std::string& Folder() {
  static const std::string folder = [] {
    char dir[] = "/tmp/tn_dropout_benchXXXXXX";
    if (!mkdtemp(dir)) return std::string();
    if (std::system(("/usr/bin/python3 " + Script() + " page " + dir).c_str()) != 0)
      return std::string();
    return std::string(dir);
  }();
  return folder;
}

struct Cleanup {
  ~Cleanup() {
    if (!Folder().empty()) std::system(("rm -rf " + Folder()).c_str());
  }
} g_cleanup;

// The page as blue, green, red rows.
const std::vector<unsigned char>& Page() {
  static const std::vector<unsigned char> page = [] {
    std::ifstream in(Folder() + "/page.ppm", std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    in >> magic >> w >> h >> maxval;
    in.get();
    std::vector<unsigned char> rgb((std::istreambuf_iterator<char>(in)), {});
    if (w != kWidth || h != kHeight || rgb.size() < static_cast<size_t>(kStride) * kHeight)
      return std::vector<unsigned char>(static_cast<size_t>(kStride) * kHeight, 0xFF);
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
    return rgb;
  }();
  return page;
}

double Peer(const char* what, int rounds) {
  double seconds = 0;
  const std::string command =
      "/usr/bin/python3 " + Script() + " " + what + " " + Folder() + " " + std::to_string(rounds);
  if (FILE* pipe = popen(command.c_str(), "r")) {
    if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = 0;
    pclose(pipe);
  }
  return seconds;
}

template <typename Run>
void Time(benchmark::State& state, double peer, Run run) {
  std::vector<unsigned char> work;
  double best = 1e9;
  for (auto _ : state) {
    state.PauseTiming();
    work = Page();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    run(work.data());
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["ms"] = best * 1e3;
  state.counters["peer_ms"] = peer * 1e3;
  if (peer > 0) state.counters["ratio"] = best / peer;
}

void BM_ColorDropoutType2(benchmark::State& state) {
  const double peer = Peer("dropout", 5);
  Time(state, peer, [](unsigned char* bits) {
    TOVANICFILTERS_ColorDropout(bits, kWidth, kHeight, 24, kStride, 0, 0, kWidth, kHeight, 2);
  });
}
BENCHMARK(BM_ColorDropoutType2)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Quantize8(benchmark::State& state) {
  const double peer = Peer("quantize", 3);
  std::vector<unsigned char> indices(static_cast<size_t>(kWidth) * kHeight);
  std::vector<tagTVC_RGBQUAD> palette(256);
  Time(state, peer, [&](unsigned char* bits) {
    TOVANICFILTERS_Quantize8(bits, kWidth, kHeight, kStride, indices.data(), kWidth, 256, 0,
                             nullptr, palette.data(), 10);
  });
}
BENCHMARK(BM_Quantize8)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FloodFillBackground(benchmark::State& state) {
  const double peer = Peer("fill", 5);
  Time(state, peer, [](unsigned char* bits) {
    TOVANICFILTERS_FloodFill(bits, 0, 0, 0xFFFF0000u, 24, kStride, 0, 0, kWidth, kHeight);
  });
}
BENCHMARK(BM_FloodFillBackground)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
