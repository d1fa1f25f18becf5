// bench-library: tnimageplug
// BMP decode of a 24-bit 6000 x 4000 file, timed against Pillow (Image.open + load, timed
// inside python3) and libvips (vips copy x.bmp x.v, the whole process) on the same file in
// the same run; the counters pillow_ratio and vips_ratio are our time / the peer's time.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/TovanicIO.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

struct Fixture {
  std::string dir;
  std::string path;
  std::vector<uint8_t> bytes;
};

const Fixture* g_made = nullptr;

const Fixture& File() {
  static const Fixture fixture = [] {
    Fixture f;
    char pattern[] = "/tmp/tn_bmp_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return f;
    f.dir = pattern;
    f.path = f.dir + "/photo.bmp";
    TovanicBitmap* b =
        TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, kWidth, kHeight, 24, 0, 0, 0, 0);
    uint32_t s = 99;
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = TOVANIC_GetScanLineTopDown(b, y);
      for (int x = 0; x < kWidth * 3; ++x) {
        s = s * 1664525u + 1013904223u;
        row[x] = static_cast<uint8_t>((x / 3 + y) / 40 + (s >> 29));
      }
    }
    if (TOVANIC_SaveToFile(TOVANIC_FORMAT_BMP, b, f.path.c_str(), 0, 0) == 0) {
      FILE* in = fopen(f.path.c_str(), "rb");
      if (in != nullptr) {
        fseek(in, 0, SEEK_END);
        f.bytes.resize(static_cast<size_t>(ftell(in)));
        fseek(in, 0, SEEK_SET);
        if (fread(f.bytes.data(), 1, f.bytes.size(), in) != f.bytes.size()) f.bytes.clear();
        fclose(in);
      }
    }
    TOVANIC_Unload(b);
    return f;
  }();
  g_made = &fixture;
  return fixture;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of three decodes by Pillow, timed inside python; 0 when it cannot run.
double PillowSeconds() {
  static const double seconds = [] {
    const std::string cmd =
        "/usr/bin/python3 -c \"import sys,time\nfrom PIL import Image\nbest=1e9\n"
        "for i in range(3):\n t=time.perf_counter(); im=Image.open(sys.argv[1]); im.load(); "
        "best=min(best,time.perf_counter()-t)\nprint(best)\" " +
        File().path;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return 0.0;
    double best = 0.0;
    if (fscanf(p, "%lf", &best) != 1) best = 0.0;
    return pclose(p) == 0 ? best : 0.0;
  }();
  return seconds;
}

// Best of three runs of vips copy into its own format (decode plus a plain write).
double VipsSeconds() {
  static const double seconds = [] {
    double best = 0.0;
    const std::string cmd = "VIPS_CONCURRENCY=1 vips copy " + File().path + " " + File().dir + "/copy.v 2>/dev/null";
    for (int i = 0; i < 3; ++i) {
      const auto start = std::chrono::steady_clock::now();
      if (system(cmd.c_str()) != 0) return 0.0;
      const double s = Seconds(start);
      if (best == 0.0 || s < best) best = s;
    }
    unlink((File().dir + "/copy.v").c_str());
    return best;
  }();
  return seconds;
}

void BM_DecodeBmp24(benchmark::State& state) {
  const Fixture& f = File();
  if (f.bytes.empty()) {
    state.SkipWithError("fixture could not be written");
    return;
  }
  double total = 0.0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TovanicMemory* stream =
        TOVANIC_OpenMemory(const_cast<uint8_t*>(f.bytes.data()), static_cast<uint32_t>(f.bytes.size()));
    TovanicBitmap* b = TOVANIC_LoadFromMemory(TOVANIC_FORMAT_BMP, stream, false, false, false,
                                              false, false, nullptr, 1.0f);
    // (The result is used by the unload; DoNotOptimize on a pointer lvalue is miscompiled
    // by this GCC and Google Benchmark pairing.)
    if (b == nullptr) state.SkipWithError("decode failed");
    TOVANIC_Unload(b);
    TOVANIC_CloseMemory(stream);
    total += Seconds(start);
    ++runs;
  }
  const double ours = runs > 0 ? total / static_cast<double>(runs) : 0.0;
  const double pillow = PillowSeconds();
  const double vips = VipsSeconds();
  state.counters["pillow_ratio"] = pillow > 0 ? ours / pillow : 0.0;
  state.counters["vips_ratio"] = vips > 0 ? ours / vips : 0.0;
  state.SetBytesProcessed(runs * static_cast<int64_t>(f.bytes.size()));
}
BENCHMARK(BM_DecodeBmp24)->Unit(benchmark::kMillisecond);

// The same file read through a standard I/O stream from disk.
void BM_DecodeBmp24FromFile(benchmark::State& state) {
  const Fixture& f = File();
  for (auto _ : state) {
    TOVANIC_FORMAT format;
    TovanicBitmap* b = TOVANIC_LoadU(&format, f.path.c_str(), false, false, false, false, false,
                                     nullptr, 1.0f);
    if (b == nullptr) state.SkipWithError("decode failed");
    TOVANIC_Unload(b);
  }
}
BENCHMARK(BM_DecodeBmp24FromFile)->Unit(benchmark::kMillisecond);

struct Cleanup {
  ~Cleanup() {
    if (g_made != nullptr && !g_made->dir.empty()) {
      unlink(g_made->path.c_str());
      rmdir(g_made->dir.c_str());
    }
  }
} g_cleanup;

}  // namespace

BENCHMARK_MAIN();
