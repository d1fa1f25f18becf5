// bench-library: tnvision
// The luma histogram of a 24-bit 2480 x 3508 page (A4 at 300 dpi) and its Otsu level
// (CGrayThreshold::GetGrayHisto + ComputeGrayOnWhite), one thread, timed against OpenCV on the
// same pixels in the same run (python3-opencv, cv2.setNumThreads(1): cvtColor to gray,
// calcHist, threshold with THRESH_OTSU); the counter ratio is our time / OpenCV's time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vision/analysis/CGrayThreshold.h"

namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
constexpr int kStride = kWidth * 3;

// Paper, text lines, a gray photograph and a coloured band.
const std::vector<unsigned char>& Page() {
  static const std::vector<unsigned char> page = [] {
    std::vector<unsigned char> p(static_cast<size_t>(kStride) * kHeight);
    uint32_t s = 59;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        s = s * 1664525u + 1013904223u;
        int b = 240 + static_cast<int>(s >> 28), g = b, r = b;
        if ((y / 50) % 2 == 0 && y % 50 < 30 && ((x + y) / 3) % 3 == 0) b = g = r = 25;
        if (y > 1500 && y < 2500 && x > 300 && x < 1300) b = g = r = 60 + (x - 300) * 150 / 1000;
        if (y > 3000 && y < 3100) b = 30, g = 180, r = 240;
        unsigned char* q = &p[static_cast<size_t>(y) * kStride + 3 * static_cast<size_t>(x)];
        q[0] = static_cast<unsigned char>(b), q[1] = static_cast<unsigned char>(g), q[2] = static_cast<unsigned char>(r);
      }
    return p;
  }();
  return page;
}

// Seconds per page of OpenCV's gray conversion, histogram and Otsu threshold (best of seven),
// or 0 when python3-opencv cannot be run.
double OpenCvSeconds() {
  static const double seconds = [] {
    char path[] = "/tmp/tn_gray_threshold_benchXXXXXX";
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
          "img = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(" + std::to_string(kHeight) + ", " +
          std::to_string(kWidth) + ", 3)\n"
          "best = 1e9\n"
          "for _ in range(7):\n"
          "    t = time.perf_counter()\n"
          "    g = cv2.cvtColor(img, cv2.COLOR_BGR2GRAY)\n"
          "    h = cv2.calcHist([g], [0], None, [256], [0, 256])\n"
          "    level, _ = cv2.threshold(g, 0, 255, cv2.THRESH_BINARY | cv2.THRESH_OTSU)\n"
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

void BM_GrayHistogramAndOtsu(benchmark::State& state) {
  const auto& page = Page();
  int hist[256];
  int level = 0;
  double seconds = 0;
  long long calls = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    CGrayThreshold::GetGrayHisto(hist, page.data(), kStride, 0, 0, kWidth, kHeight);
    CGrayThreshold::ComputeGrayOnWhite(hist, 256, level);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++calls;
    benchmark::DoNotOptimize(level);
  }
  const double reference = OpenCvSeconds();
  state.counters["opencv_ms"] = reference * 1e3;
  if (reference > 0 && calls > 0) state.counters["ratio"] = seconds / calls / reference;
  state.counters["level"] = level;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GrayHistogramAndOtsu)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
