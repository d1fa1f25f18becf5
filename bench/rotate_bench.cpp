// bench-library: tnimageplug
// Rotation of a 6000 x 4000 24-bit picture by 7 and by 90 degrees, with ImageMagick
// (convert -rotate, -limit thread 1) and libvips (vips rotate / vips rot, VIPS_CONCURRENCY=1)
// timed single-threaded in the same run as subprocesses on the same input file. Their times
// include reading and writing the file; nothing is subtracted. Counters: ours, imagemagick
// and vips in seconds, and `ratio` = our time / ImageMagick's, `vips_ratio` = our time /
// libvips' (below 1: faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "imageplug/convert/Rotation.h"
#include "imageplug/core/Bitmap.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

struct Fixture {
  TovanicBitmap* bitmap = nullptr;
  std::string dir;
  std::string input;

  Fixture() {
    bitmap = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, kWidth, kHeight, 24, 0, 0, 0, 0);
    char tmpl[] = "/tmp/tn_rotate_bench_XXXXXX";
    if (mkdtemp(tmpl) != nullptr) dir = tmpl;
    input = dir + "/in.ppm";
    FILE* f = std::fopen(input.c_str(), "wb");
    if (f != nullptr) std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
    uint32_t seed = 1;
    std::string row(static_cast<size_t>(kWidth) * 3, '\0');
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* r = TOVANIC_GetScanLineDownTop(bitmap, kHeight - 1 - y);
      for (int x = 0; x < kWidth; ++x) {
        seed = seed * 1103515245u + 12345u;
        const uint8_t noise = static_cast<uint8_t>(seed >> 24) & 0x1F;
        const uint8_t b = static_cast<uint8_t>(x / 24 + noise), g = static_cast<uint8_t>(y / 16),
                      rd = static_cast<uint8_t>((x + y) / 40);
        r[3 * x] = b;
        r[3 * x + 1] = g;
        r[3 * x + 2] = rd;
        row[3 * x] = static_cast<char>(rd);
        row[3 * x + 1] = static_cast<char>(g);
        row[3 * x + 2] = static_cast<char>(b);
      }
      if (f != nullptr) std::fwrite(row.data(), 1, row.size(), f);
    }
    if (f != nullptr) std::fclose(f);
  }
  ~Fixture() {
    TOVANIC_Unload(bitmap);
    if (!dir.empty()) {
      std::string cmd = "rm -rf '" + dir + "'";
      if (std::system(cmd.c_str()) != 0) {
      }
    }
  }
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

// Seconds taken by a shell command (negative when it failed).
double TimeCommand(const std::string& cmd) {
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
  const auto t1 = std::chrono::steady_clock::now();
  if (rc != 0) return -1.0;
  return std::chrono::duration<double>(t1 - t0).count();
}

void RunRotate(benchmark::State& state, double angle, const std::string& imArgs,
               const std::string& vipsArgs) {
  Fixture& f = Shared();
  if (f.bitmap == nullptr || f.dir.empty()) {
    state.SkipWithError("fixture could not be made");
    return;
  }
  double ours = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    TovanicBitmap* r = TOVANIC_Rotate(f.bitmap, angle, nullptr);
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(r);
    TOVANIC_Unload(r);
    ours += std::chrono::duration<double>(t1 - t0).count();
    ++runs;
  }
  ours /= static_cast<double>(runs);
  const double im = TimeCommand("convert-im6.q16 -limit thread 1 '" + f.input + "' -rotate " + imArgs + " '" +
                                f.dir + "/im.ppm'");
  const double vips = TimeCommand("VIPS_CONCURRENCY=1 vips " + vipsArgs + " '" + f.input + "' '" + f.dir +
                                  "/vips.ppm'" + (vipsArgs == "rotate" ? " 7" : " d90"));
  state.counters["ours_s"] = ours;
  state.counters["imagemagick_s"] = im;
  state.counters["vips_s"] = vips;
  if (im > 0) state.counters["ratio"] = ours / im;
  if (vips > 0) state.counters["vips_ratio"] = ours / vips;
}

void BM_Rotate7(benchmark::State& state) { RunRotate(state, 7.0, "7", "rotate"); }
void BM_Rotate90(benchmark::State& state) { RunRotate(state, 90.0, "90", "rot"); }

BENCHMARK(BM_Rotate7)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Rotate90)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
