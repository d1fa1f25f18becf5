// bench-library: tnimageplug
// PSD load of a 6000 x 4000 RGB document with run-length (PackBits) image data, written by
// ImageMagick from a photograph-like picture, against ImageMagick's own decode of the same
// file in the same run (a convert subprocess, its start-up time taken off). The counter
// imagemagick_ratio is our time / ImageMagick's time (best of a few runs each).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/Plugin.h"
#include "imageplug/core/TovanicIO.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

std::string g_fixturePath;  // removed at exit

struct Fixture {
  std::string path;  // empty when the file could not be made
  double imageMagickSeconds = 0;
};

double Seconds(const std::string& command) {
  const auto t0 = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const auto t1 = std::chrono::steady_clock::now();
  return status == 0 ? std::chrono::duration<double>(t1 - t0).count() : -1.0;
}

const Fixture& GetFixture() {
  static const Fixture fixture = [] {
    Fixture f;
    char base[] = "/tmp/tn_psd_benchXXXXXX";
    const int fd = mkstemp(base);
    if (fd < 0) return f;
    close(fd);
    const std::string raw = std::string(base) + ".rgb";
    const std::string psd = std::string(base) + ".psd";
    unlink(base);
    // Smooth areas with a little noise: runs and literals both occur.
    std::vector<uint8_t> row(static_cast<size_t>(kWidth) * 3);
    uint32_t s = 7;
    FILE* out = fopen(raw.c_str(), "wb");
    if (out == nullptr) return f;
    bool ok = true;
    for (int y = 0; y < kHeight && ok; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        s = s * 1664525u + 1013904223u;
        const int noise = (x / 64 + y / 64) % 3 == 0 ? static_cast<int>((s >> 24) & 7) : 0;
        row[3 * x] = static_cast<uint8_t>(x / 24 + noise);
        row[3 * x + 1] = static_cast<uint8_t>(y / 16 + noise);
        row[3 * x + 2] = static_cast<uint8_t>((x + y) / 40);
      }
      ok = fwrite(row.data(), 1, row.size(), out) == row.size();
    }
    fclose(out);
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    ok = ok && std::system(("convert-im6.q16 -size " + size + " -depth 8 rgb:" + raw +
                            " -compress RLE " + psd)
                               .c_str()) == 0;
    unlink(raw.c_str());
    if (!ok) return f;
    f.path = psd;
    g_fixturePath = psd;
    std::atexit([] { unlink(g_fixturePath.c_str()); });
    // ImageMagick: best decode of the merged image, less the start-up of a trivial run.
    double startup = 1e9, decode = 1e9;
    for (int i = 0; i < 3; ++i) {
      const double a = Seconds("convert-im6.q16 -limit thread 1 -size 1x1 xc:white null: 2>/dev/null");
      const double b = Seconds("convert-im6.q16 -limit thread 1 '" + psd + "[0]' null: 2>/dev/null");
      if (a >= 0) startup = std::min(startup, a);
      if (b >= 0) decode = std::min(decode, b);
    }
    if (decode < 1e9 && startup < 1e9) f.imageMagickSeconds = std::max(decode - startup, 1e-6);
    return f;
  }();
  return fixture;
}

void BM_PsdLoadRunLengthRgb(benchmark::State& state) {
  const Fixture& f = GetFixture();
  if (f.path.empty()) {
    state.SkipWithError("ImageMagick could not write the PSD file");
    return;
  }
  Plugin plugin{};
  InitPSD(&plugin, 20);
  TovanicIO io;
  SetFileIO(&io);
  double best = 1e9;
  for (auto _ : state) {
    FILE* file = fopen(f.path.c_str(), "rb");
    if (file == nullptr) {
      state.SkipWithError("cannot open the PSD file");
      return;
    }
    const auto t0 = std::chrono::steady_clock::now();
    TovanicBitmap* b = plugin.load_proc(&io, file, 0, 0, nullptr, nullptr);
    const auto t1 = std::chrono::steady_clock::now();
    fclose(file);
    if (b == nullptr) {
      state.SkipWithError("the PSD file did not load");
      return;
    }
    benchmark::DoNotOptimize(b);
    TOVANIC_Unload(b);
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  state.counters["megapixels_per_s"] = kWidth * double(kHeight) / best / 1e6;
  if (f.imageMagickSeconds > 0) state.counters["imagemagick_ratio"] = best / f.imageMagickSeconds;
}

BENCHMARK(BM_PsdLoadRunLengthRgb)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
