// bench-library: tnfilters
// Threshold and Floyd-Steinberg on a 24-bit 2550 x 3300 page (A4 at 300 dpi), each timed
// against OpenCV's grey conversion + cv2.threshold (python3-opencv, one thread) on the
// same pixels in the same run; the counter opencv_ratio is our time / OpenCV's time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filters/TovanicFilters.h"

namespace {

constexpr int kWidth = 2550;
constexpr int kHeight = 3300;
constexpr int kStride = (kWidth * 3 + 3) / 4 * 4;
constexpr int kDestinationStride = (kWidth + 31) / 32 * 4;

// A page of light paper with dark strokes, a grey band and some noise.
const std::vector<unsigned char>& Page() {
  static const std::vector<unsigned char> page = [] {
    std::vector<unsigned char> p(static_cast<size_t>(kStride) * kHeight);
    uint32_t s = 12345;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        s = s * 1664525u + 1013904223u;
        int v = 235 + static_cast<int>(s >> 28);
        if ((y / 40) % 2 == 0 && (x / 7) % 3 == 0 && y % 40 < 28) v = 30 + static_cast<int>(s >> 27);
        if (y > 2800) v = v * (kHeight - y) / 500;
        unsigned char* q = &p[static_cast<size_t>(y) * kStride + 3 * x];
        q[0] = static_cast<unsigned char>(v);
        q[1] = static_cast<unsigned char>(v > 10 ? v - 10 : v);
        q[2] = static_cast<unsigned char>(v);
      }
    }
    return p;
  }();
  return page;
}

// Seconds per call of cv2.cvtColor + cv2.threshold on the same page (best of a few runs), or
// 0 when python3-opencv cannot be run.
double OpenCvSeconds() {
  static const double seconds = [] {
    char path[] = "/tmp/tn_threshold_benchXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return 0.0;
    const auto& page = Page();
    const bool written = write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
    close(fd);
    double result = 0.0;
    if (written) {
      const std::string script =
          "import sys, time, numpy as np, cv2\n"
          "cv2.setNumThreads(1)\n"
          "w, h, stride = " + std::to_string(kWidth) + ", " + std::to_string(kHeight) + ", " +
          std::to_string(kStride) + "\n"
          "raw = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(h, stride)\n"
          "img = np.ascontiguousarray(raw[:, :w * 3].reshape(h, w, 3))\n"
          "best = 1e9\n"
          "for _ in range(7):\n"
          "    t = time.perf_counter()\n"
          "    g = cv2.cvtColor(img, cv2.COLOR_BGR2GRAY)\n"
          "    cv2.threshold(g, 128, 255, cv2.THRESH_BINARY)\n"
          "    best = min(best, time.perf_counter() - t)\n"
          "print(best)\n";
      const std::string command = "/usr/bin/python3 -c '" + script + "' " + path;
      if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[64] = {0};
        if (std::fgets(line, sizeof line, pipe)) result = std::atof(line);
        pclose(pipe);
      }
    }
    unlink(path);
    return result;
  }();
  return seconds;
}

void ReportRatio(benchmark::State& state, double ourSeconds, long long calls) {
  const double reference = OpenCvSeconds();
  state.counters["opencv_ms"] = reference * 1e3;
  if (reference > 0 && calls > 0) state.counters["opencv_ratio"] = ourSeconds / calls / reference;
}

void BM_Threshold24(benchmark::State& state) {
  const auto& page = Page();
  std::vector<unsigned char> destination(static_cast<size_t>(kDestinationStride) * kHeight);
  double seconds = 0;
  long long calls = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int status = TOVANICFILTERS_Threshold(page.data(), 24, kStride, destination.data(),
                                                kDestinationStride, kWidth, kHeight, 128);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++calls;
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(destination.data());
  }
  ReportRatio(state, seconds, calls);
}
BENCHMARK(BM_Threshold24)->Unit(benchmark::kMillisecond);

void BM_FloydSteinberg24(benchmark::State& state) {
  std::vector<unsigned char> work(Page().size());
  double seconds = 0;
  long long calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.data(), Page().data(), work.size());
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const int status =
        TOVANICFILTERS_FloydSteinbergBW(work.data(), 10, 0, 0, 24, kStride, 0, 0, kWidth, kHeight);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++calls;
    benchmark::DoNotOptimize(status);
  }
  ReportRatio(state, seconds, calls);
}
BENCHMARK(BM_FloydSteinberg24)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
