// bench-library: tnfilters
// Rank filters and 1-bit dilations on a 2550 x 3300 page (A4 at 300 dpi), each timed
// against its peer on the same pixels in the same run, single-threaded: Median and Maximum
// at 8 bits against cv2.medianBlur and cv2.dilate (python3-opencv, cv2.setNumThreads(1)),
// BitonalDilate8 and CDilate against Leptonica's pixDilateBrick. The counter `ratio` is our
// best time / the peer's best time (below 1: faster).
#include <benchmark/benchmark.h>

#include <leptonica/allheaders.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "filters/TovanicFilters.h"
#include "filters/cleanup/BitonalMorphology.h"
#include "filters/cleanup/C1BppMask.h"

namespace {

constexpr int kWidth = 2550;
constexpr int kHeight = 3300;
constexpr int kStride8 = (kWidth + 3) / 4 * 4;
constexpr int kStride1 = (kWidth + 31) / 32 * 4;

// A grey page: light noisy paper with dark strokes and salt-and-pepper specks.
const std::vector<unsigned char>& GreyPage() {
  static const std::vector<unsigned char> page = [] {
    std::vector<unsigned char> p(static_cast<size_t>(kStride8) * kHeight);
    uint32_t s = 777;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        s = s * 1664525u + 1013904223u;
        int v = 220 + static_cast<int>(s >> 27);
        if ((y / 40) % 2 == 0 && (x / 9) % 4 == 0 && y % 40 < 30) v = 40 + static_cast<int>(s >> 28);
        if ((s >> 20) % 97 == 0) v = (s >> 19) & 1 ? 0 : 255;
        p[static_cast<size_t>(y) * kStride8 + x] = static_cast<unsigned char>(v);
      }
    return p;
  }();
  return page;
}

// A 1-bit page of text-like strokes (0 black), rows of kStride1 bytes.
const std::vector<unsigned char>& BitPage() {
  static const std::vector<unsigned char> page = [] {
    std::vector<unsigned char> p(static_cast<size_t>(kStride1) * kHeight, 0xFF);
    uint32_t s = 99;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        s = s * 1664525u + 1013904223u;
        const bool ink = ((y / 50) % 2 == 0 && y % 50 < 32 && (x / 6) % 3 == 0 && (s >> 28) < 12) ||
                         (s >> 22) % 211 == 0;
        if (ink) p[static_cast<size_t>(y) * kStride1 + x / 8] &= static_cast<unsigned char>(~(0x80 >> (x % 8)));
      }
    return p;
  }();
  return page;
}

// Seconds per call of an OpenCV expression on the grey page (best of a few runs), 0 when
// python3-opencv cannot be run. Results are kept per expression.
double OpenCvSeconds(const std::string& expression) {
  static std::map<std::string, double> cache;
  auto it = cache.find(expression);
  if (it != cache.end()) return it->second;
  double result = 0.0;
  char path[] = "/tmp/tn_morph_benchXXXXXX";
  const int fd = mkstemp(path);
  if (fd >= 0) {
    const auto& page = GreyPage();
    const bool written = write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
    close(fd);
    if (written) {
      const std::string script =
          "import sys, time, numpy as np, cv2\n"
          "cv2.setNumThreads(1)\n"
          "raw = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(" + std::to_string(kHeight) +
          ", " + std::to_string(kStride8) + ")\n"
          "img = np.ascontiguousarray(raw[:, :" + std::to_string(kWidth) + "])\n"
          "best = 1e9\n"
          "for _ in range(5):\n"
          "    t = time.perf_counter()\n"
          "    " + expression + "\n"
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
  }
  cache[expression] = result;
  return result;
}

// Our best call against the peer's best call (both best of several, so that a busy
// machine does not weigh on one side only); the mean of our calls is shown as well.
void Report(benchmark::State& state, double best, double seconds, long long calls, double reference) {
  state.counters["peer_ms"] = reference * 1e3;
  if (calls > 0) {
    state.counters["best_ms"] = best * 1e3;
    state.counters["mean_ms"] = seconds / calls * 1e3;
  }
  if (reference > 0 && calls > 0) state.counters["ratio"] = best / reference;
}

template <typename Run>
void TimeGrey(benchmark::State& state, const std::string& peer, Run run) {
  std::vector<unsigned char> work(GreyPage().size());
  double seconds = 0, best = 1e9;
  long long calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.data(), GreyPage().data(), work.size());
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(run(work.data()));
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    seconds += t;
    best = std::min(best, t);
    ++calls;
  }
  Report(state, best, seconds, calls, OpenCvSeconds(peer));
}

void BM_Median(benchmark::State& state) {
  const int r = static_cast<int>(state.range(0));
  TimeGrey(state, "cv2.medianBlur(img, " + std::to_string(2 * r + 1) + ")", [&](unsigned char* bits) {
    return TOVANICFILTERS_Median(bits, r, kWidth, kHeight, 8, kStride8, 0, 0, kWidth, kHeight);
  });
}
BENCHMARK(BM_Median)->Arg(1)->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond);

void BM_Maximum(benchmark::State& state) {
  const int s = static_cast<int>(state.range(0));
  TimeGrey(state, "cv2.dilate(img, np.ones((" + std::to_string(s) + ", " + std::to_string(s) +
                      "), np.uint8), borderType=cv2.BORDER_REPLICATE)",
           [&](unsigned char* bits) {
             return TOVANICFILTERS_Maximum(bits, s, kWidth, kHeight, 8, kStride8, 0, 0, kWidth, kHeight);
           });
}
BENCHMARK(BM_Maximum)->Arg(15)->Unit(benchmark::kMillisecond);

// Leptonica's brick dilation of the same page (already in its own image), best of a few.
double LeptonicaSeconds(int side) {
  static std::map<int, double> cache;
  auto it = cache.find(side);
  if (it != cache.end()) return it->second;
  Pix* pix = pixCreate(kWidth, kHeight, 1);
  const auto& page = BitPage();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (!((page[static_cast<size_t>(y) * kStride1 + x / 8] >> (7 - x % 8)) & 1)) pixSetPixel(pix, x, y, 1);
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    Pix* d = pixDilateBrick(nullptr, pix, side, side);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    pixDestroy(&d);
  }
  pixDestroy(&pix);
  cache[side] = best;
  return best;
}

template <typename Run>
void TimeBits(benchmark::State& state, int side, Run run) {
  std::vector<unsigned char> work(BitPage().size());
  double seconds = 0, best = 1e9;
  long long calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.data(), BitPage().data(), work.size());
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    run(work.data());
    benchmark::DoNotOptimize(work.data());
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    seconds += t;
    best = std::min(best, t);
    ++calls;
  }
  Report(state, best, seconds, calls, LeptonicaSeconds(side));
}

void BM_BitonalDilate8(benchmark::State& state) {
  TimeBits(state, 3, [](unsigned char* bits) {
    tn::filters::BitonalDilate8(bits, kWidth, kHeight, kStride1, 0, 0, kWidth, kHeight, 1);
  });
}
BENCHMARK(BM_BitonalDilate8)->Unit(benchmark::kMillisecond);

void BM_CDilate(benchmark::State& state) {
  const unsigned c = static_cast<unsigned>(state.range(0));
  TimeBits(state, static_cast<int>(2 * c + 1), [&](unsigned char* bits) {
    tn::filters::CDilate::Dilate(bits, kWidth, kHeight, kStride1, c);
  });
}
BENCHMARK(BM_CDilate)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
