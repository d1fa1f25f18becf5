// bench-library: tnimageplug
// JPEG 2000 decode of a 20 MP lossy code stream (opj_compress, irreversible wavelet, ratio 20)
// at 1, 4 and 8 threads through the J2K plug-in, timed against opj_decompress -threads N on the
// same file in the same run (best run of each side; the tool writes raw samples to a file
// in the temporary folder). The same OpenJPEG works underneath, so the counter ratio (our time
// / the tool's time) measures the stream adapter and the conversion to the bitmap.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/TovanicIO.h"

namespace {

constexpr int kWidth = 5472;
constexpr int kHeight = 3648;

struct Fixture {
  std::string dir;
  std::string j2k;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> data;
  FILE* in = fopen(path.c_str(), "rb");
  if (in == nullptr) return data;
  fseek(in, 0, SEEK_END);
  data.resize(static_cast<size_t>(ftell(in)));
  fseek(in, 0, SEEK_SET);
  if (fread(data.data(), 1, data.size(), in) != data.size()) data.clear();
  fclose(in);
  return data;
}

// A photo-like picture (gradients, large shapes, a little noise) encoded once per run.
const Fixture* g_made = nullptr;

const Fixture& File() {
  static const Fixture& fixture = *new Fixture([] {
    Fixture f;
    char pattern[] = "/tmp/tn_j2k_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return f;
    f.dir = pattern;
    const std::string ppm = f.dir + "/photo.ppm";
    f.j2k = f.dir + "/photo.j2k";
    FILE* out = fopen(ppm.c_str(), "wb");
    if (out == nullptr) return f;
    fprintf(out, "P6\n%d %d\n255\n", kWidth, kHeight);
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * 3);
    uint32_t s = 7;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        s = s * 1664525u + 1013904223u;
        const int noise = static_cast<int>(s >> 29) - 4;
        const bool disc = (x / 500 + y / 500) % 3 == 0;
        rgb[x * 3] = static_cast<uint8_t>((x * 255 / kWidth + noise) & 0xFF);
        rgb[x * 3 + 1] = static_cast<uint8_t>(disc ? 200 : (y * 255 / kHeight + noise) & 0xFF);
        rgb[x * 3 + 2] = static_cast<uint8_t>(((x + y) / 30 % 2 ? 180 : 60) + noise);
      }
      fwrite(rgb.data(), 1, rgb.size(), out);
    }
    fclose(out);
    const std::string cmd = "opj_compress -threads 4 -I -r 20 -i " + ppm + " -o " + f.j2k +
                            " >/dev/null 2>&1";
    if (system(cmd.c_str()) == 0) f.bytes = ReadAll(f.j2k);
    remove(ppm.c_str());
    return f;
  }());
  g_made = &fixture;
  return fixture;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of three runs of a command; 0 when it fails.
double BestOfThree(const std::string& cmd) {
  double best = 0.0;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (system(cmd.c_str()) != 0) return 0.0;
    const double s = Seconds(start);
    if (best == 0.0 || s < best) best = s;
  }
  return best;
}

void BM_DecodeJ2K20MP(benchmark::State& state) {
  const Fixture& f = File();
  if (f.bytes.empty()) {
    state.SkipWithError("fixture could not be made");
    return;
  }
  const int threads = static_cast<int>(state.range(0));
  TOVANIC_SetThreadingOptions(threads);
  double best = 0.0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TovanicMemory* stream = TOVANIC_OpenMemory(const_cast<uint8_t*>(f.bytes.data()),
                                               static_cast<uint32_t>(f.bytes.size()));
    TovanicBitmap* b = TOVANIC_LoadFromMemory(TOVANIC_FORMAT_J2K, stream, false, false, false,
                                              false, false, nullptr, 1.0f);
    if (b == nullptr) state.SkipWithError("decode failed");
    TOVANIC_Unload(b);
    TOVANIC_CloseMemory(stream);
    const double seconds = Seconds(start);
    if (runs == 0 || seconds < best) best = seconds;
    ++runs;
  }
  TOVANIC_SetThreadingOptions(1);
  const std::string raw = f.dir + "/out.raw";
  const double tool = BestOfThree("opj_decompress -quiet -threads " + std::to_string(threads) +
                                  " -i " + f.j2k + " -o " + raw + " >/dev/null 2>&1");
  remove(raw.c_str());
  state.counters["ratio"] = tool > 0 ? best / tool : 0.0;
  state.counters["threads"] = threads;
  state.SetBytesProcessed(runs * static_cast<int64_t>(f.bytes.size()));
}
BENCHMARK(BM_DecodeJ2K20MP)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);

struct Cleanup {
  ~Cleanup() {
    if (g_made != nullptr && !g_made->dir.empty()) {
      unlink(g_made->j2k.c_str());
      rmdir(g_made->dir.c_str());
    }
  }
} g_cleanup;

}  // namespace

BENCHMARK_MAIN();
