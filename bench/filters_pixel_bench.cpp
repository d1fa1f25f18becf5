// bench-library: tnfilters
// Tone and colour filters on an A4 page at 300 dpi (2480 x 3508), each timed against its
// peer on the same pixels in the same run, single-threaded: Gamma and AdjustCurve against
// cv2.LUT (24-bit), HistogramEqualize against cv2.equalizeHist (8-bit), CountUniqueColors
// against numpy.unique (24-bit). The counter `ratio` is our best time / the peer's best time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "filters/TovanicFilters.h"

namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
// Rows are padded to a multiple of 4 bytes. At this width 2480 * 3 = 7440 already is one, so
// neither stride adds padding, but the code below still indexes by stride and keeps working if the
// width changes.
constexpr int kStride24 = (kWidth * 3 + 3) / 4 * 4;
constexpr int kStride8 = (kWidth + 3) / 4 * 4;
// Passed to the filter and also written into the Python script, which uses the exponent 1 / (180 /
// 100), about 0.556, for its table.
constexpr double kGamma = 180;

// A photo-like colour page: smooth gradients, a few thousand colours per area, text strokes
// and noise.
const std::vector<unsigned char>& Page24() {
  // Built once and then shared read-only. The fixed seed gives the same pixels in each run.
  static const std::vector<unsigned char> page = [] {
    std::vector<unsigned char> p(static_cast<size_t>(kStride24) * kHeight);
    uint32_t s = 2024;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // The multiply and add wrap modulo 2^32 by unsigned arithmetic. The noise comes from the
        // top three bits, so it lies in 0..7.
        s = s * 1664525u + 1013904223u;
        const int noise = static_cast<int>(s >> 29);
        unsigned char* q = &p[static_cast<size_t>(y) * kStride24 + 3 * x];
        int b = (x * 255) / kWidth + noise, g = (y * 255) / kHeight + noise,
            r = ((x + y) * 127) / (kWidth + kHeight) + 100 + noise;
        // Strokes are 9 pixels wide, one in each 36 columns, in the first 30 rows of each 150. For
        // example x = 40, y = 160 is ink: 160 / 50 = 3, 40 / 9 = 4 and 160 % 50 = 10.
        if ((y / 50) % 3 == 0 && (x / 9) % 4 == 0 && y % 50 < 30) b = g = r = 20 + noise;
        // The blue and green gradients reach 254, so with noise they can come to 261. Without the
        // clamp the cast would wrap that to 5.
        q[0] = static_cast<unsigned char>(std::min(b, 255));
        q[1] = static_cast<unsigned char>(std::min(g, 255));
        q[2] = static_cast<unsigned char>(std::min(r, 255));
      }
    }
    return p;
  }();
  return page;
}

const std::vector<unsigned char>& Page8() {
  static const std::vector<unsigned char> page = [] {
    std::vector<unsigned char> p(static_cast<size_t>(kStride8) * kHeight);
    const auto& colour = Page24();
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const unsigned char* q = &colour[static_cast<size_t>(y) * kStride24 + 3 * x];
        // The weights add up to 4, so the result stays within a byte: samples 100, 50 and 120 give
        // (100 + 50 + 240) / 4 = 97.
        p[static_cast<size_t>(y) * kStride8 + x] = static_cast<unsigned char>((q[0] + q[1] + 2 * q[2]) / 4);
      }
    return p;
  }();
  return page;
}

// Seconds per call of each peer operation (best of a few runs), from one python run; empty
// when python3-opencv cannot be run.
const std::map<std::string, double>& PeerSeconds() {
  // Runs once, when the first benchmark to finish its loop asks for a peer. The later ones reuse
  // the map.
  static const std::map<std::string, double> seconds = [] {
    std::map<std::string, double> result;
    char path24[] = "/tmp/tn_pixel_bench24XXXXXX";
    char path8[] = "/tmp/tn_pixel_bench8XXXXXX";
    const int fd24 = mkstemp(path24), fd8 = mkstemp(path8);
    if (fd24 < 0 || fd8 < 0) return result;
    // Both files must be written in full, since the script reshapes them to exact dimensions and
    // would fail on a short one.
    const bool written =
        write(fd24, Page24().data(), Page24().size()) == static_cast<ssize_t>(Page24().size()) &&
        write(fd8, Page8().data(), Page8().size()) == static_cast<ssize_t>(Page8().size());
    close(fd24);
    close(fd8);
    if (written) {
      // The script is passed in single quotes, so its own strings use double quotes. Trimming the
      // rows, building the table and packing the three samples into one integer happen outside the
      // timed lambdas, so the peers are charged for just the one call. In the table, entry 64
      // becomes 255 * (64 / 255)^0.556, about 118.3, stored as 118.
      const std::string script =
          "import sys, time, numpy as np, cv2\n"
          "cv2.setNumThreads(1)\n"
          "w, h, s24, s8 = " + std::to_string(kWidth) + ", " + std::to_string(kHeight) + ", " +
          std::to_string(kStride24) + ", " + std::to_string(kStride8) + "\n"
          "raw = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(h, s24)\n"
          "img = np.ascontiguousarray(raw[:, :w * 3].reshape(h, w, 3))\n"
          "grey = np.ascontiguousarray(np.fromfile(sys.argv[2], dtype=np.uint8).reshape(h, s8)[:, :w])\n"
          "p = 1 / (" + std::to_string(kGamma) + " / 100)\n"
          "lut = np.minimum(255, np.floor(np.arange(256) ** p * (255.0 ** -p * 255) + 0.5)).astype(np.uint8)\n"
          "def best(f, n):\n"
          "    b = 1e9\n"
          "    for _ in range(n):\n"
          "        t = time.perf_counter(); f(); b = min(b, time.perf_counter() - t)\n"
          "    return b\n"
          "print(\"lut\", best(lambda: cv2.LUT(img, lut), 9))\n"
          "print(\"equalize\", best(lambda: cv2.equalizeHist(grey), 9))\n"
          "packed = img[..., 0].astype(np.uint32) | (img[..., 1].astype(np.uint32) << 8) | (img[..., 2].astype(np.uint32) << 16)\n"
          "print(\"unique\", best(lambda: len(np.unique(packed)), 3))\n";
      // The two variables hold numpy's helper libraries to one thread, as cv2.setNumThreads does
      // for OpenCV.
      const std::string command = "OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 /usr/bin/python3 -c '" +
                                  script + "' " + path24 + " " + path8;
      // Each output line is a name and a time, such as "lut" followed by seconds. Reading stops at
      // the first line that does not fit, so a script that fails part way leaves the later names
      // out of the map.
      if (FILE* pipe = popen(command.c_str(), "r")) {
        // The %31s below leaves the last byte for the terminator, so a longer limit needs a larger
        // array.
        char name[32];
        double value;
        while (std::fscanf(pipe, "%31s %lf", name, &value) == 2) result[name] = value;
        pclose(pipe);
      }
    }
    // pclose has already waited for Python to exit, so the inputs are no longer in use.
    unlink(path24);
    unlink(path8);
    return result;
  }();
  return seconds;
}

// Our best call against the peer's best call (both best of several, so that a busy machine
// does not weigh on one side only); the mean of our calls is shown as well.
void ReportRatio(benchmark::State& state, const char* peer, double ourSeconds, double ourBest, long long calls) {
  // With no calls the mean would divide by zero and `best` would still be its 1e9 start value.
  if (calls == 0) return;
  state.counters["best_ms"] = ourBest * 1e3;
  state.counters["mean_ms"] = ourSeconds / calls * 1e3;
  const auto& peers = PeerSeconds();
  const auto it = peers.find(peer);
  // Without a peer time our own best and mean still appear, and just the comparison is dropped.
  if (it == peers.end()) return;
  state.counters["peer_ms"] = it->second * 1e3;
  // Both values are seconds for one call: 3 ms against 2 ms gives 1.5.
  state.counters["ratio"] = ourBest / it->second;
}

// Times `op` on a fresh copy of `page` per iteration (the copy is not timed).
template <typename Op>
void TimeInPlace(benchmark::State& state, const std::vector<unsigned char>& page, const char* peer, Op op) {
  std::vector<unsigned char> work(page.size());
  double seconds = 0, best = 1e9;
  long long calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The operations overwrite their input. Without a fresh copy the second iteration would filter
    // an already filtered page.
    std::memcpy(work.data(), page.data(), work.size());
    state.ResumeTiming();
    // Each call is clocked on its own because the report needs the fastest single call as well as
    // the total.
    const auto start = std::chrono::steady_clock::now();
    op(work.data());
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    seconds += t;
    best = std::min(best, t);
    ++calls;
    benchmark::DoNotOptimize(work.data());
  }
  ReportRatio(state, peer, seconds, best, calls);
}

void BM_Gamma24(benchmark::State& state) {
  TimeInPlace(state, Page24(), "lut", [](unsigned char* bits) {
    TOVANICFILTERS_Gamma(bits, kWidth, kHeight, 24, kStride24, 0, 0, kWidth, kHeight, kGamma);
  });
}
BENCHMARK(BM_Gamma24)->Unit(benchmark::kMillisecond);

void BM_AdjustCurve24(benchmark::State& state) {
  // An inverting curve: 0 maps to 255 and 20 to 235. The lambda takes the table by reference,
  // which works because TimeInPlace finishes before this function returns.
  unsigned char table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(255 - i);
  // Shares the "lut" peer time with the gamma benchmark, though that was measured with the gamma
  // table and not this one.
  TimeInPlace(state, Page24(), "lut", [&](unsigned char* bits) {
    TOVANICFILTERS_AdjustCurve(bits, kWidth, kHeight, 24, kStride24, 0, 0, kWidth, kHeight, table);
  });
}
BENCHMARK(BM_AdjustCurve24)->Unit(benchmark::kMillisecond);

void BM_HistogramEqualize8(benchmark::State& state) {
  TimeInPlace(state, Page8(), "equalize", [](unsigned char* bits) {
    TOVANICFILTERS_HistogramEqualize(bits, kWidth, kHeight, 8, kStride8, 0, 0, kWidth, kHeight);
  });
}
BENCHMARK(BM_HistogramEqualize8)->Unit(benchmark::kMillisecond);

void BM_CountUniqueColors24(benchmark::State& state) {
  // The count takes the page through a const pointer, so the loop uses the shared page directly,
  // with no working copy and no timer pauses.
  const auto& page = Page24();
  double seconds = 0, best = 1e9;
  long long calls = 0;
  int32_t count = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TOVANICFILTERS_CountUniqueColors(page.data(), &count, kWidth, kHeight, 24, kStride24, 0, 0,
                                     kWidth, kHeight);
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    seconds += t;
    best = std::min(best, t);
    ++calls;
    benchmark::DoNotOptimize(count);
  }
  // The count from the last call, shown so that a change in the result is visible next to the
  // time.
  state.counters["colours"] = count;
  ReportRatio(state, "unique", seconds, best, calls);
}
BENCHMARK(BM_CountUniqueColors24)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
