// bench-library: tnfilters
// Region effects on an A4 page at 300 dpi (2480 x 3508, 24-bit), each timed against its
// peer on the same pixels in the same run, single-threaded: Relief and Emboss against
// cv2.filter2D with the same 3 x 3 kernels, Swirl against ImageMagick's -swirl (its time
// to read the page subtracted), and Aqua reported beside them (no peer). The counter `ratio`
// is our time / the peer's time.
#include <benchmark/benchmark.h>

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

namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
constexpr int kStride = kWidth * 3;

// A photo-like colour page: smooth gradients, text strokes and noise.
const std::vector<unsigned char>& Page() {
  static const std::vector<unsigned char> page = [] {
    std::vector<unsigned char> p(static_cast<size_t>(kStride) * kHeight);
    uint32_t s = 2024;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        s = s * 1664525u + 1013904223u;
        const int noise = static_cast<int>(s >> 28);
        unsigned char* q = &p[static_cast<size_t>(y) * kStride + 3 * x];
        int b = (x * 255) / kWidth + noise, g = (y * 255) / kHeight + noise,
            r = ((x + y) * 127) / (kWidth + kHeight) + 100 + noise;
        if ((y / 50) % 3 == 0 && (x / 9) % 4 == 0 && y % 50 < 30) b = g = r = 20 + noise;
        q[0] = static_cast<unsigned char>(std::min(b, 255));
        q[1] = static_cast<unsigned char>(std::min(g, 255));
        q[2] = static_cast<unsigned char>(std::min(r, 255));
      }
    }
    return p;
  }();
  return page;
}

std::map<std::string, double> ReadPairs(const std::string& command) {
  std::map<std::string, double> result;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char name[32];
    double value;
    while (std::fscanf(pipe, "%31s %lf", name, &value) == 2) result[name] = value;
    pclose(pipe);
  }
  return result;
}

// Seconds per call of each peer (best of a few runs); missing when a peer cannot be run.
const std::map<std::string, double>& PeerSeconds() {
  static const std::map<std::string, double> seconds = [] {
    std::map<std::string, double> result;
    char raw[] = "/tmp/tn_effects_benchXXXXXX";
    const int fd = mkstemp(raw);
    if (fd < 0) return result;
    const bool written = write(fd, Page().data(), Page().size()) == static_cast<ssize_t>(Page().size());
    close(fd);
    const std::string ppm = std::string(raw) + ".ppm";
    if (written) {
      // OpenCV: the relief kernel and the emboss difference (centre minus lower-right, plus
      // 128), both on 8-bit BGR with saturation, as our filters do per sample.
      const std::string script =
          "import sys, time, numpy as np, cv2\n"
          "cv2.setNumThreads(1)\n"
          "w, h = " + std::to_string(kWidth) + ", " + std::to_string(kHeight) + "\n"
          "img = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(h, w, 3)\n"
          "relief = np.array([[2, 1, 0], [1, 1, -1], [0, -1, -2]], np.float32) / 2\n"
          "emboss = np.array([[0, 0, 0], [0, 1, 0], [0, 0, -1]], np.float32)\n"
          "def best(f, n):\n"
          "    b = 1e9\n"
          "    for _ in range(n):\n"
          "        t = time.perf_counter(); f(); b = min(b, time.perf_counter() - t)\n"
          "    return b\n"
          "print('relief', best(lambda: cv2.filter2D(img, -1, relief, delta=50), 5))\n"
          "print('emboss', best(lambda: cv2.filter2D(img, -1, emboss, delta=128), 5))\n"
          "bgr = img[..., ::-1]\n"
          "with open(sys.argv[2], 'wb') as f:\n"
          "    f.write(b'P6\\n%d %d\\n255\\n' % (w, h)); f.write(np.ascontiguousarray(bgr).tobytes())\n";
      result = ReadPairs("OMP_NUM_THREADS=1 /usr/bin/python3 -c \"" + script + "\" " + raw + " " + ppm);
      // ImageMagick, one thread: -swirl minus reading the page, best of three each.
      const std::string timing =
          "import subprocess, sys, time\n"
          "def best(args):\n"
          "    b = 1e9\n"
          "    for _ in range(3):\n"
          "        t = time.perf_counter(); subprocess.run(args, check=True); b = min(b, time.perf_counter() - t)\n"
          "    return b\n"
          "base = ['convert-im6.q16', '-limit', 'thread', '1', sys.argv[1]]\n"
          "print('swirl', best(base + ['-swirl', '90', 'null:']) - best(base + ['null:']))\n";
      const auto im = ReadPairs("/usr/bin/python3 -c \"" + timing + "\" " + ppm);
      result.insert(im.begin(), im.end());
    }
    unlink(raw);
    unlink(ppm.c_str());
    return result;
  }();
  return seconds;
}

// Times `op` on a fresh copy of the page per iteration (the copy is not timed).
template <typename Op>
void TimeInPlace(benchmark::State& state, const char* peer, Op op) {
  std::vector<unsigned char> work(Page().size());
  double seconds = 0;
  long long calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.data(), Page().data(), work.size());
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    op(work.data());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++calls;
    benchmark::DoNotOptimize(work.data());
  }
  const auto& peers = PeerSeconds();
  const auto it = peer ? peers.find(peer) : peers.end();
  if (it == peers.end() || calls == 0 || it->second <= 0) return;
  state.counters["peer_ms"] = it->second * 1e3;
  state.counters["ratio"] = seconds / calls / it->second;
}

void BM_Relief24(benchmark::State& state) {
  TimeInPlace(state, "relief", [](unsigned char* bits) {
    TOVANICFILTERS_Relief(bits, kWidth, kHeight, 24, kStride, 0, 0, kWidth, kHeight);
  });
}
BENCHMARK(BM_Relief24)->Unit(benchmark::kMillisecond);

void BM_Emboss24(benchmark::State& state) {
  TimeInPlace(state, "emboss", [](unsigned char* bits) {
    TOVANICFILTERS_Emboss(bits, 0x808080, kWidth, kHeight, 24, kStride, 0, 0, kWidth, kHeight);
  });
}
BENCHMARK(BM_Emboss24)->Unit(benchmark::kMillisecond);

void BM_Swirl24(benchmark::State& state) {
  TimeInPlace(state, "swirl", [](unsigned char* bits) {
    TOVANICFILTERS_Swirl(bits, kWidth, kHeight, 24, kStride, 0, 0, kWidth, kHeight, 1.5708);
  });
}
BENCHMARK(BM_Swirl24)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Aqua24(benchmark::State& state) {
  TimeInPlace(state, nullptr, [](unsigned char* bits) {
    TOVANICFILTERS_Aqua(bits, kWidth, kHeight, 24, kStride, 0, 0, kWidth, kHeight);
  });
}
BENCHMARK(BM_Aqua24)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
