// bench-library: tnimageplug
// TOVANIC_Resize on a 6000 x 4000 photograph-like 24-bit image: down to 1500 x 1000 with the
// bicubic and Lanczos 3 filters, and a x2 enlargement of a 3000 x 2000 image (bicubic).
// Peers on the same input files, run as subprocesses in the same benchmark:
//  - ImageMagick single-threaded: convert-im6.q16 -limit thread 1 in.ppm -filter F -resize WxH! null:
//  - libvips single-threaded (VIPS_CONCURRENCY=1): vips resize in.ppm out.v scale --kernel K
// A peer's time includes reading the PPM; its plain read (ImageMagick: in.ppm null:, vips:
// copy to .v) is timed too and subtracted, so "ratio_im" and "ratio_vips" are our resize time
// over the peer's resize time (below 1: we are faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "imageplug/convert/Resize.h"
#include "imageplug/core/Bitmap.h"

namespace {

std::string TempFolder() {
  static std::string folder = [] {
    char pattern[] = "/tmp/tn_resize_bench_XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}

// A smooth picture with texture, noise and hard-edged blocks, as bottom-up BGR rows.
TovanicBitmap* MakePhoto(int w, int h) {
  TovanicBitmap* b = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 2, 0, w, h, 24, 0, 0, 0, 0);
  if (b == nullptr) return nullptr;
  uint64_t s = 0x9E3779B97F4A7C15ull;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = TOVANIC_GetScanLineTopDown(b, y);
    for (int x = 0; x < w; ++x) {
      s ^= s << 13;
      s ^= s >> 7;
      s ^= s << 17;
      const double noise = static_cast<double>(s % 17) - 8.0;
      for (int c = 0; c < 3; ++c) {
        double v = 128 + 60 * std::sin(x * (0.003 + 0.002 * c) + y * 0.0041) +
                   30 * std::sin(x * 0.05 + y * (0.031 + 0.01 * c)) + noise;
        if (((x / 397) + (y / 311)) % 5 == 0) v = c == 2 ? 240 : 20;
        row[3 * x + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  return b;
}

bool WritePpm(TovanicBitmap* b, const std::string& path) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const int w = TOVANIC_GetWidth(b), h = TOVANIC_GetHeight(b);
  fprintf(f, "P6\n%d %d\n255\n", w, h);
  std::string line(static_cast<size_t>(w) * 3, '\0');
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = TOVANIC_GetScanLineTopDown(b, y);
    for (int x = 0; x < w; ++x) {
      line[3 * x] = static_cast<char>(row[3 * x + 2]);
      line[3 * x + 1] = static_cast<char>(row[3 * x + 1]);
      line[3 * x + 2] = static_cast<char>(row[3 * x]);
    }
    fwrite(line.data(), 1, line.size(), f);
  }
  return fclose(f) == 0;
}

struct Input {
  TovanicBitmap* bitmap = nullptr;
  std::string path;
};

const Input& GetInput(int w, int h) {
  static Input large, medium;
  Input& in = w == 6000 ? large : medium;
  if (in.bitmap == nullptr) {
    in.bitmap = MakePhoto(w, h);
    in.path = TempFolder() + "/in_" + std::to_string(w) + ".ppm";
    if (in.bitmap != nullptr) WritePpm(in.bitmap, in.path);
  }
  return in;
}

double TimeCommand(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  const auto end = std::chrono::steady_clock::now();
  if (status != 0) return -1.0;
  return std::chrono::duration<double>(end - start).count();
}

void RunResize(benchmark::State& state, int srcW, int srcH, int dstW, int dstH, int filter,
               const char* imFilter, const char* vipsKernel) {
  const Input& in = GetInput(srcW, srcH);
  if (in.bitmap == nullptr) {
    state.SkipWithError("no input");
    return;
  }
  double ours = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TovanicBitmap* out = TOVANIC_Resize(in.bitmap, dstW, dstH, filter);
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(out);
    TOVANIC_Unload(out);
    ours += std::chrono::duration<double>(end - start).count();
    ++runs;
  }
  ours /= static_cast<double>(runs ? runs : 1);

  const std::string size = std::to_string(dstW) + "x" + std::to_string(dstH) + "!";
  const double imRead =
      TimeCommand("convert-im6.q16 -limit thread 1 " + in.path + " null:");
  const double im = TimeCommand("convert-im6.q16 -limit thread 1 " + in.path + " -filter " +
                                imFilter + " -resize " + size + " null:");
  const std::string vipsOut = TempFolder() + "/out.v";
  const double scale = static_cast<double>(dstW) / srcW;
  const double vipsRead = TimeCommand("VIPS_CONCURRENCY=1 vips copy " + in.path + " " + vipsOut);
  const double vips =
      TimeCommand("VIPS_CONCURRENCY=1 vips resize " + in.path + " " + vipsOut + " " +
                  std::to_string(scale) + " --kernel " + vipsKernel);
  unlink(vipsOut.c_str());

  state.counters["ours_s"] = ours;
  if (im > 0 && imRead >= 0) {
    state.counters["im_s"] = im - imRead;
    state.counters["ratio_im"] = ours / std::max(1e-6, im - imRead);
  }
  if (vips > 0 && vipsRead >= 0) {
    state.counters["vips_s"] = vips - vipsRead;
    state.counters["ratio_vips"] = ours / std::max(1e-6, vips - vipsRead);
  }
}

void BM_ResizeBicubicDown(benchmark::State& state) {
  RunResize(state, 6000, 4000, 1500, 1000, TOVANIC_FILTER_BICUBIC, "Mitchell", "mitchell");
}
void BM_ResizeLanczos3Down(benchmark::State& state) {
  RunResize(state, 6000, 4000, 1500, 1000, TOVANIC_FILTER_LANCZOS3, "Lanczos", "lanczos3");
}
void BM_ResizeBicubicUp2(benchmark::State& state) {
  RunResize(state, 3000, 2000, 6000, 4000, TOVANIC_FILTER_BICUBIC, "Mitchell", "mitchell");
}

BENCHMARK(BM_ResizeBicubicDown)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ResizeLanczos3Down)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ResizeBicubicUp2)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
