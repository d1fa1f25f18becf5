// bench-library: tnfilters
// Convolution filters on a 300-dpi A4 page (2480 x 3508, 24-bit, the page of
// bench/filters_dropout_bench_peer.py): Convolution with a 5 x 5 integer kernel (binomial,
// divisor 256) and a 5 x 5 float kernel, Sharpen level 0, all against cv2.filter2D with the
// same kernel; UnsharpMask (radius 3, amount 1, threshold 13 = 0.05 x 255) against ImageMagick
// -unsharp 0x1+1+0.05 (its run less its read of the page). Peers single-threaded, timed in
// the same run by bench/filters_convolution_bench_peer.py, each the best of five runs as ours
// are (UnsharpMask: three). Counters: ms (our best), peer_ms, ratio.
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

// Times four filters that edit a colour page in place and compares the best run with a peer's
// best. A Python script writes the page into a temporary folder once, and Page reads it from there
// and reorders its channels. Each benchmark first asks Peer for the other side's time, taken in a
// separate process that ends before our own loop starts, then leaves the loop and the counters to
// Time.
constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
constexpr int kStride = kWidth * 3;

std::string Source(const char* name) { return std::string(TN_BENCH_SOURCE_DIR) + "/bench/" + name; }

const std::string& Folder() {
  static const std::string folder = [] {
    char dir[] = "/tmp/tn_convolution_benchXXXXXX";
    if (!mkdtemp(dir)) return std::string();
    const std::string command =
        "/usr/bin/python3 " + Source("filters_dropout_bench_peer.py") + " page " + dir;
    if (std::system(command.c_str()) != 0) return std::string();
    return std::string(dir);
  }();
  return folder;
}

struct Cleanup {
  ~Cleanup() {
    if (!Folder().empty()) std::system(("rm -rf " + Folder()).c_str());
  }
} g_cleanup;

const std::vector<unsigned char>& Page() {
  static const std::vector<unsigned char> page = [] {
    std::ifstream in(Folder() + "/page.ppm", std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    in >> magic >> w >> h >> maxval;
    // Takes the single whitespace byte that ends the PPM header. Left in, it would become the
    // first sample and shift all channels by one byte.
    in.get();
    std::vector<unsigned char> rgb((std::istreambuf_iterator<char>(in)), {});
    // A wrong size or a short read gives way to a flat grey page, so that the filters still get a
    // full buffer.
    if (w != kWidth || h != kHeight || rgb.size() < static_cast<size_t>(kStride) * kHeight)
      return std::vector<unsigned char>(static_cast<size_t>(kStride) * kHeight, 0x80);
    // PPM stores red first; swapping the outer bytes of each triple gives blue, green, red, so 10
    // 20 30 becomes 30 20 10.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
    return rgb;
  }();
  return page;
}

double Peer(const char* what, int rounds) {
  double seconds = 0;
  const std::string command = "/usr/bin/python3 " + Source("filters_convolution_bench_peer.py") +
                              " " + what + " " + Folder() + " " + std::to_string(rounds);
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
    // The filters overwrite their input, so without a fresh copy the second iteration would work
    // on the first one's output.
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

void BM_Convolution5x5Integer(benchmark::State& state) {
  // The outer product of 1 4 6 4 1 with itself: the weights add up to 16 x 16 = 256, so the
  // divisor of 256 keeps a flat area at its level.
  static const float kBinomial[25] = {1, 4,  6,  4,  1, 4, 16, 24, 16, 4, 6, 24, 36,
                                      24, 6, 4, 16, 24, 16, 4, 1, 4,  6,  4, 1};
  const double peer = Peer("int5", 5);
  Time(state, peer, [](unsigned char* bits) {
    TOVANICFILTERS_Convolution(kBinomial, 5, 0, bits, 24, kStride, 0, 0, 0, kWidth, kHeight, 3, 3,
                               256.0f);
  });
}
BENCHMARK(BM_Convolution5x5Integer)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Convolution5x5Float(benchmark::State& state) {
  static float kernel[25];
  // Weights run from -0.25 to 0.35; the centre, entry 12, gets (5 - 2.5) * 0.1 = 0.25 and then 3
  // more. The loop rewrites the whole array, so the added 3 does not pile up if the benchmark is
  // entered again.
  for (int i = 0; i < 25; ++i) kernel[i] = (static_cast<float>(i % 7) - 2.5f) * 0.1f;
  kernel[12] += 3.0f;
  const double peer = Peer("float5", 5);
  Time(state, peer, [](unsigned char* bits) {
    TOVANICFILTERS_Convolution(kernel, 5, 1, bits, 24, kStride, 0, 0, 0, kWidth, kHeight, 3, 3, 0);
  });
}
BENCHMARK(BM_Convolution5x5Float)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Sharpen(benchmark::State& state) {
  const double peer = Peer("sharpen", 5);
  Time(state, peer, [](unsigned char* bits) {
    TOVANICFILTERS_Sharpen(bits, 0, 0, 0, 24, kStride, 0, 0, kWidth, kHeight);
  });
}
BENCHMARK(BM_Sharpen)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_UnsharpMask(benchmark::State& state) {
  const double peer = Peer("unsharp", 3);
  Time(state, peer, [](unsigned char* bits) {
    TOVANICFILTERS_UnsharpMask(bits, 3, 13, kWidth, kHeight, 24, kStride, 0, 0, kWidth, kHeight,
                               1.0);
  });
}
// Three iterations match the three rounds asked of Peer; change both together, since the best of
// more tries tends to come out lower.
BENCHMARK(BM_UnsharpMask)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
