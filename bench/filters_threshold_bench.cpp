// bench-library: tnfilters
// Threshold and Floyd-Steinberg on a 24-bit 2550 x 3300 page (A4 at 300 dpi), timed against
// their peers on the same pixels in the same run, every side single-threaded and taken as
// the best of its runs. The counter `ratio` is our time / the peer's (below 1: faster).
//  - Threshold: OpenCV's grey conversion + cv2.threshold (python3-opencv, setNumThreads(1)).
//  - CopyPage: a plain copy of the page, the memory bound of any pass over it, against the
//    same OpenCV time.
//  - Floyd-Steinberg: Pillow's convert("1") of the RGB page (grey, then Floyd-Steinberg), and
//    Leptonica's pixConvertRGBToLuminance + pixDitherToBinary (`leptonica_ratio`).
#include <benchmark/benchmark.h>

#include <leptonica/allheaders.h>
#include <unistd.h>

#include <algorithm>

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

// Runs a python3 timing script on the page written to a temp file (its path is argv[1]) and
// returns the seconds it prints, or 0 when it cannot be run.
double PythonSeconds(const std::string& body) {
  char path[] = "/tmp/tn_threshold_benchXXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0.0;
  const auto& page = Page();
  const bool written = write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
  close(fd);
  double result = 0.0;
  if (written) {
    const std::string script =
        "import sys, time, numpy as np\n"
        "w, h, stride = " + std::to_string(kWidth) + ", " + std::to_string(kHeight) + ", " +
        std::to_string(kStride) + "\n"
        "raw = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(h, stride)\n"
        "img = np.ascontiguousarray(raw[:, :w * 3].reshape(h, w, 3))\n" + body;
    const std::string command = "/usr/bin/python3 -c '" + script + "' " + path;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char line[64] = {0};
      if (std::fgets(line, sizeof line, pipe)) result = std::atof(line);
      pclose(pipe);
    }
  }
  unlink(path);
  return result;
}

// Seconds per call of cv2.cvtColor + cv2.threshold on the page (best of a few runs).
double OpenCvSeconds() {
  static const double seconds = PythonSeconds(
      "import cv2\n"
      "cv2.setNumThreads(1)\n"
      "best = 1e9\n"
      "for _ in range(9):\n"
      "    t = time.perf_counter()\n"
      "    g = cv2.cvtColor(img, cv2.COLOR_BGR2GRAY)\n"
      "    cv2.threshold(g, 128, 255, cv2.THRESH_BINARY)\n"
      "    best = min(best, time.perf_counter() - t)\n"
      "print(best)\n");
  return seconds;
}

// Seconds per call of Pillow's convert("1") (Floyd-Steinberg) of the page as RGB.
double PillowDitherSeconds() {
  static const double seconds = PythonSeconds(
      "from PIL import Image\n"
      "im = Image.frombuffer(\"RGB\", (w, h), img[:, :, ::-1].tobytes(), \"raw\", \"RGB\", 0, 1)\n"
      "best = 1e9\n"
      "for _ in range(5):\n"
      "    t = time.perf_counter()\n"
      "    im.convert(\"1\")\n"
      "    best = min(best, time.perf_counter() - t)\n"
      "print(best)\n");
  return seconds;
}

// Seconds per call of Leptonica's luminance conversion + pixDitherToBinary of the page.
double LeptonicaDitherSeconds() {
  static const double seconds = [] {
    Pix* colour = pixCreate(kWidth, kHeight, 32);
    const auto& page = Page();
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const unsigned char* q = &page[static_cast<size_t>(y) * kStride + 3 * x];
        pixSetRGBPixel(colour, x, y, q[2], q[1], q[0]);
      }
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
      const auto start = std::chrono::steady_clock::now();
      Pix* grey = pixConvertRGBToLuminance(colour);
      Pix* dithered = pixDitherToBinary(grey);
      best = std::min(
          best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      pixDestroy(&dithered);
      pixDestroy(&grey);
    }
    pixDestroy(&colour);
    return best;
  }();
  return seconds;
}

// Best time of one call of `call` over the benchmark's iterations; `prepare` runs untimed
// before each call.
template <typename Prepare, typename Call>
double BestSeconds(benchmark::State& state, Prepare prepare, Call call) {
  double best = 1e9;
  for (auto _ : state) {
    state.PauseTiming();
    prepare();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    call();
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void Report(benchmark::State& state, const char* name, double ours, double peer) {
  state.counters["ours_ms"] = ours * 1e3;
  state.counters[std::string(name) + "_ms"] = peer * 1e3;
  if (peer > 0) state.counters[name == std::string("leptonica") ? "leptonica_ratio" : "ratio"] =
      ours / peer;
}

void BM_Threshold24(benchmark::State& state) {
  const auto& page = Page();
  std::vector<unsigned char> destination(static_cast<size_t>(kDestinationStride) * kHeight);
  const double ours = BestSeconds(state, [] {}, [&] {
    benchmark::DoNotOptimize(TOVANICFILTERS_Threshold(page.data(), 24, kStride, destination.data(),
                                                      kDestinationStride, kWidth, kHeight, 128));
    benchmark::ClobberMemory();
  });
  Report(state, "opencv", ours, OpenCvSeconds());
}
BENCHMARK(BM_Threshold24)->Unit(benchmark::kMillisecond);

void BM_CopyPage(benchmark::State& state) {
  const auto& page = Page();
  std::vector<unsigned char> copy(page.size());
  const double ours = BestSeconds(state, [] {}, [&] {
    std::memcpy(copy.data(), page.data(), page.size());
    benchmark::ClobberMemory();
  });
  Report(state, "opencv", ours, OpenCvSeconds());
}
BENCHMARK(BM_CopyPage)->Unit(benchmark::kMillisecond);

void BM_FloydSteinberg24(benchmark::State& state) {
  std::vector<unsigned char> work(Page().size());
  const double ours = BestSeconds(
      state, [&] { std::memcpy(work.data(), Page().data(), work.size()); },
      [&] {
        benchmark::DoNotOptimize(TOVANICFILTERS_FloydSteinbergBW(work.data(), 10, 0, 0, 24,
                                                                 kStride, 0, 0, kWidth, kHeight));
        benchmark::ClobberMemory();
      });
  Report(state, "pillow", ours, PillowDitherSeconds());
  Report(state, "leptonica", ours, LeptonicaDitherSeconds());
}
BENCHMARK(BM_FloydSteinberg24)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
