// bench-library: tnimageplug
// Camera RAW development of a 24-megapixel synthetic DNG (16-bit RGGB, written by the test
// fixture script, no preview): options 0x4 (16-bit linear camera RGB) and 0 (8-bit sRGB, full
// size), timed against dcraw_emu with the matching switches on the same file in the same
// run (same LibRaw). Both single-threaded (OMP_NUM_THREADS=1); best run of each side;
// dcraw_emu's time includes writing its PPM. The counter ratio is our time / dcraw_emu's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/TovanicIO.h"

namespace {

const std::string& Dng() {
  static const std::string path = [] {
    setenv("OMP_NUM_THREADS", "1", 1);
    char pattern[] = "/tmp/raw_bench_XXXXXX";
    const char* made = mkdtemp(pattern);
    const std::string file = std::string(made != nullptr ? made : "/tmp") + "/big.dng";
    const std::string command = std::string("/usr/bin/python3 ") + TN_SOURCE_DIR +
                                "/tests/imageplug/codecs/raw/raw_fixtures.py " + file +
                                " 6000 4000 nopreview";
    return system(command.c_str()) == 0 ? file : std::string();
  }();
  return path;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double DcrawEmuSeconds(const std::string& switches, const std::string& path) {
  double best = 1e9;
  for (int r = 0; r < 2; ++r) {
    const auto start = std::chrono::steady_clock::now();
    if (system(("dcraw_emu " + switches + " " + path + " 2>/dev/null").c_str()) != 0) return 0.0;
    best = std::min(best, Seconds(start));
    unlink((path + ".ppm").c_str());
  }
  return best;
}

void Develop(benchmark::State& state, int options, const char* switches) {
  const std::string& path = Dng();
  if (path.empty()) {
    state.SkipWithError("fixture could not be made");
    return;
  }
  TovanicIO io;
  SetFileIO(&io);
  double best = 1e9;
  for (auto _ : state) {
    FILE* file = fopen(path.c_str(), "rb");
    const auto start = std::chrono::steady_clock::now();
    TovanicBitmap* b = TOVANIC_LoadFromHandle_Internal(
        TOVANIC_FORMAT_RAW, &io, file, 0, true,
        reinterpret_cast<void*>(static_cast<intptr_t>(options)), 1.0f, false);
    best = std::min(best, Seconds(start));
    if (b == nullptr) state.SkipWithError("load failed");
    TOVANIC_Unload(b);
    if (file != nullptr) fclose(file);
  }
  const double peer = DcrawEmuSeconds(switches, path);
  state.counters["ratio"] = peer > 0 ? best / peer : 0.0;
}

void BM_DevelopLinear16(benchmark::State& state) { Develop(state, 0x4, "-4 -o 0 -q 0 -w"); }
BENCHMARK(BM_DevelopLinear16)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_DevelopSrgb8(benchmark::State& state) {
  Develop(state, 0, "-q 0 -w -W -g 2.4 12.92 -o 1");
}
BENCHMARK(BM_DevelopSrgb8)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
BENCHMARK_MAIN();
