// bench-library: tnimageplug
// WebP decode and encode (quality 80, method 4) of a 12 MP picture as lossy and lossless
// files, timed against dwebp and cwebp on the same files in the same run (best run of each
// side). The same libwebp works underneath, so the counter ratio (our time / the tool's)
// measures the plug-in's overhead. The decoder may start libwebp's filter thread: the whole
// benchmark and the tools are pinned to one processor, so both sides run single-threaded.
#include <benchmark/benchmark.h>

#include <sched.h>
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

// File() builds the shared fixture on first use: it pins the process, draws the picture into a
// bitmap and a PPM file at once, and has cwebp make the two WebP files. Decode times loading those
// bytes from memory against dwebp on the file, and Encode times saving the bitmap to memory
// against cwebp on the PPM. BestOf runs the tools, on the pinned processor where pinning worked.
// The files and the bitmap are released at exit through g_made.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
// Passed as the save flags in Encode; it has to agree with the -m 4 in the cwebp options, or the
// two sides do different work.
constexpr int kMethod4 = 4;

// Empty byte vectors mark a fixture that could not be completed, and cpu stays -1 when pinning
// failed. The picture is a plain pointer that Cleanup unloads.
struct Fixture {
  std::string dir, ppm, lossy, lossless;
  std::vector<uint8_t> lossyBytes, losslessBytes;
  TovanicBitmap* picture = nullptr;
  int cpu = -1;
};

// Null until File() has finished, which lets BestOf and Cleanup look at the fixture without
// causing it to be built.
const Fixture* g_made = nullptr;

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> data;
  FILE* in = fopen(path.c_str(), "rb");
  if (in == nullptr) return data;
  fseek(in, 0, SEEK_END);
  data.resize(static_cast<size_t>(ftell(in)));
  fseek(in, 0, SEEK_SET);
  // A short read counts as a failure and returns no bytes, which the callers treat as a missing
  // fixture.
  if (fread(data.data(), 1, data.size(), in) != data.size()) data.clear();
  fclose(in);
  return data;
}

// Pins the process to the processor it runs on; the tools are started on the same one.
int PinToOneProcessor() {
  const int cpu = sched_getcpu();
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  // Pid 0 means the calling thread. Threads and processes started later inherit the mask, so this
  // has to run before the decoder can start a thread.
  return sched_setaffinity(0, sizeof set, &set) == 0 ? cpu : -1;
}

// The fixture is allocated and never deleted, so it is still valid when Cleanup runs at exit. The
// early returns hand back a partly filled fixture, whose empty byte vectors make the benchmarks
// skip.
const Fixture& File() {
  static const Fixture& fixture = *new Fixture([] {
    Fixture f;
    f.cpu = PinToOneProcessor();
    char pattern[] = "/tmp/tn_webp_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return f;
    f.dir = pattern;
    f.ppm = f.dir + "/photo.ppm";
    f.lossy = f.dir + "/lossy.webp";
    f.lossless = f.dir + "/lossless.webp";
    f.picture = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, kWidth, kHeight, 24, 0, 0, 0, 0);
    FILE* out = fopen(f.ppm.c_str(), "wb");
    if (f.picture == nullptr || out == nullptr) return f;
    fprintf(out, "P6\n%d %d\n255\n", kWidth, kHeight);
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * 3);
    uint32_t s = 7;
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = TOVANIC_GetScanLineTopDown(f.picture, y);
      for (int x = 0; x < kWidth; ++x) {
        s = s * 1664525u + 1013904223u;
        // The top two bits give 0 to 3, so the noise runs from -2 to 1.
        const int noise = static_cast<int>(s >> 30) - 2;
        const bool disc = (x / 400 + y / 400) % 3 == 0;
        // The mask wraps values below zero: at x = 0 with noise -2 the red value becomes 254.
        const int r = (x * 255 / kWidth + noise) & 0xFF;
        const int g = disc ? 200 : (y * 255 / kHeight + noise) & 0xFF;
        // No mask is needed, as the bands stay within 58 to 181.
        const int b = ((x + y) / 30 % 2 ? 180 : 60) + noise;
        rgb[x * 3] = static_cast<uint8_t>(r);
        rgb[x * 3 + 1] = static_cast<uint8_t>(g);
        rgb[x * 3 + 2] = static_cast<uint8_t>(b);
        // The bitmap stores its pixels as blue, green, red and the PPM as red, green, blue, so the
        // same three values are written in opposite orders.
        row[x * 3] = static_cast<uint8_t>(b);
        row[x * 3 + 1] = static_cast<uint8_t>(g);
        row[x * 3 + 2] = static_cast<uint8_t>(r);
      }
      fwrite(rgb.data(), 1, rgb.size(), out);
    }
    fclose(out);
    const std::string lossy = "cwebp -quiet -q 80 -m 4 " + f.ppm + " -o " + f.lossy;
    const std::string lossless = "cwebp -quiet -lossless -q 75 -m 4 " + f.ppm + " -o " + f.lossless;
    // The bytes are read only when both commands succeed, so one failure leaves both vectors
    // empty.
    if (system(lossy.c_str()) == 0 && system(lossless.c_str()) == 0) {
      f.lossyBytes = ReadAll(f.lossy);
      f.losslessBytes = ReadAll(f.lossless);
    }
    return f;
  }());
  g_made = &fixture;
  return fixture;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of n runs of a tool on the benchmark's processor; 0 when it fails.
double BestOf(const std::string& command, int n) {
  const std::string cmd = (g_made != nullptr && g_made->cpu >= 0
                               ? "taskset -c " + std::to_string(g_made->cpu) + " "
                               : std::string()) +
                          command;
  double best = 0.0;
  for (int i = 0; i < n; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (system(cmd.c_str()) != 0) return 0.0;
    const double s = Seconds(start);
    // The starting 0.0 stands for no run yet; without that test no measured time could be smaller
    // and best would stay 0.
    if (best == 0.0 || s < best) best = s;
  }
  return best;
}

void Decode(benchmark::State& state, const std::vector<uint8_t>& bytes, const std::string& path) {
  if (bytes.empty()) {
    state.SkipWithError("fixture could not be made");
    return;
  }
  double best = 0.0;
  for (auto _ : state) {
    // The timed part runs from opening the stream to closing it, with the file already in memory.
    // dwebp's time also holds its process start and reading the file.
    const auto start = std::chrono::steady_clock::now();
    TovanicMemory* stream = TOVANIC_OpenMemory(const_cast<uint8_t*>(bytes.data()),
                                               static_cast<uint32_t>(bytes.size()));
    TovanicBitmap* b = TOVANIC_LoadFromMemory(TOVANIC_FORMAT_WEBP, stream, false, false, false,
                                              false, false, nullptr, 1.0f);
    if (b == nullptr) state.SkipWithError("decode failed");
    TOVANIC_Unload(b);
    TOVANIC_CloseMemory(stream);
    const double seconds = Seconds(start);
    if (best == 0.0 || seconds < best) best = seconds;
  }
  // dwebp without an output file decodes the picture and writes nothing.
  const double peer = BestOf("dwebp -quiet " + path, 3);
  state.counters["ratio"] = peer > 0 ? best / peer : 0.0;
}

void BM_DecodeLossy12MP(benchmark::State& state) {
  const Fixture& f = File();
  Decode(state, f.lossyBytes, f.lossy);
}
BENCHMARK(BM_DecodeLossy12MP)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_DecodeLossless12MP(benchmark::State& state) {
  const Fixture& f = File();
  Decode(state, f.losslessBytes, f.lossless);
}
BENCHMARK(BM_DecodeLossless12MP)->Unit(benchmark::kMillisecond)->Iterations(4);

void Encode(benchmark::State& state, double quality, const std::string& peerOptions) {
  const Fixture& f = File();
  // The lossy bytes exist only if cwebp could read the PPM, so this test also covers the input the
  // tool needs below.
  if (f.picture == nullptr || f.lossyBytes.empty()) {
    state.SkipWithError("fixture could not be made");
    return;
  }
  double best = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Each iteration starts with a new, empty memory stream, so no output is carried over from the
    // previous one.
    TovanicMemory* stream = TOVANIC_OpenMemory(nullptr, 0);
    if (!TOVANIC_SaveToHandle(TOVANIC_FORMAT_WEBP, f.picture, nullptr, stream, kMethod4, quality))
      state.SkipWithError("encode failed");
    TOVANIC_CloseMemory(stream);
    const double seconds = Seconds(start);
    if (best == 0.0 || seconds < best) best = seconds;
  }
  // The output goes to /dev/null, so cwebp writes no file to disk, but its time includes starting
  // up and reading the PPM.
  const double peer = BestOf("cwebp -quiet " + peerOptions + " " + f.ppm + " -o /dev/null", 2);
  state.counters["ratio"] = peer > 0 ? best / peer : 0.0;
}

// The quality is given twice, as a number for our encoder and as text for cwebp; change both
// together.
void BM_EncodeLossy12MP(benchmark::State& state) { Encode(state, 80, "-q 80 -m 4"); }
BENCHMARK(BM_EncodeLossy12MP)->Unit(benchmark::kMillisecond)->Iterations(2);

// Lossless: quality 100 selects it; the encoder's effort stays 75.
void BM_EncodeLossless12MP(benchmark::State& state) { Encode(state, 100, "-lossless -q 75 -m 4"); }
// With a single iteration our best is simply that run, while cwebp still gets two.
BENCHMARK(BM_EncodeLossless12MP)->Unit(benchmark::kMillisecond)->Iterations(1);

// The destructor of the global object below runs at normal process exit and does nothing if no
// benchmark built the fixture. The three files go first because rmdir removes only an empty
// directory.
struct Cleanup {
  ~Cleanup() {
    if (g_made != nullptr && !g_made->dir.empty()) {
      TOVANIC_Unload(g_made->picture);
      unlink(g_made->ppm.c_str());
      unlink(g_made->lossy.c_str());
      unlink(g_made->lossless.c_str());
      rmdir(g_made->dir.c_str());
    }
  }
} g_cleanup;

}  // namespace

BENCHMARK_MAIN();
