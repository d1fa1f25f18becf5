// bench-library: tnimageplug
// JPEG decode of a 24 MP baseline file written by cjpeg (quality 90, 4:2:0) and quality-90
// encode of the same picture, timed against djpeg and cjpeg on the same files in the same run
// (best run of each side: our fastest iteration against the fastest of five tool runs with
// output to /dev/null). The same libjpeg-turbo works underneath,
// so the counter ratio (our time / the tool's time) measures the glue's overhead.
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

// 6000 * 4000 is 24 million pixels, or 72 MB as 24-bit colour.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

struct Fixture {
  // Empty when the temporary directory could not be made; Cleanup then has nothing to remove.
  std::string dir;
  std::string ppm;
  std::string jpeg;
  std::vector<uint8_t> bytes;  // the JPEG file
  // Owned by the fixture, and unloaded by Cleanup at exit.
  TovanicBitmap* picture = nullptr;
};

// Stays null until File has run, which is how Cleanup knows whether there is anything to delete.
const Fixture* g_made = nullptr;

// An empty result stands for failure: a file that cannot be opened and a short read both end that
// way.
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

// A photo-like picture: smooth gradients, large shapes and a little noise.
// (Kept for the whole run: the clean-up at exit still reads it.)
const Fixture& File() {
  // g_cleanup is constructed at start-up, before this first call, so it is destroyed after any
  // function-local static made here. A plain static fixture would be gone by then; the heap object
  // is not. A step that fails returns the fixture as filled so far, and the benchmarks test its
  // fields.
  static const Fixture& fixture = *new Fixture([] {
    Fixture f;
    char pattern[] = "/tmp/tn_jpeg_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return f;
    f.dir = pattern;
    f.ppm = f.dir + "/photo.ppm";
    f.jpeg = f.dir + "/photo.jpg";
    f.picture = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, kWidth, kHeight, 24, 0, 0, 0, 0);
    FILE* out = fopen(f.ppm.c_str(), "wb");
    if (f.picture == nullptr || out == nullptr) return f;
    fprintf(out, "P6\n%d %d\n255\n", kWidth, kHeight);
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * 3);
    uint32_t s = 7;
    for (int y = 0; y < kHeight; ++y) {
      // Fetching rows from the top keeps row y of the bitmap equal to row y of the PPM file,
      // however the bitmap stores its rows.
      uint8_t* row = TOVANIC_GetScanLineTopDown(f.picture, y);
      for (int x = 0; x < kWidth; ++x) {
        s = s * 1664525u + 1013904223u;
        // The top three bits give 0 to 7, so the noise runs from -4 to 3.
        const int noise = static_cast<int>(s >> 29) - 4;
        // True on diagonal runs of 500-pixel squares, whose flat green makes hard edges against
        // the gradient.
        const bool disc = (x / 500 + y / 500) % 3 == 0;
        // The mask wraps instead of clamping: at x = 0 a noise of -4 gives 252, so the dark edge
        // carries a few bright specks.
        const int r = (x * 255 / kWidth + noise) & 0xFF;
        const int g = disc ? 200 : (y * 255 / kHeight + noise) & 0xFF;
        const int b = ((x + y) / 30 % 2 ? 180 : 60) + noise;
        rgb[x * 3] = static_cast<uint8_t>(r);
        rgb[x * 3 + 1] = static_cast<uint8_t>(g);
        rgb[x * 3 + 2] = static_cast<uint8_t>(b);
        // The bitmap takes blue first while the PPM file takes red first, so the same three values
        // are stored in opposite order.
        row[x * 3] = static_cast<uint8_t>(b);
        row[x * 3 + 1] = static_cast<uint8_t>(g);
        row[x * 3 + 2] = static_cast<uint8_t>(r);
      }
      fwrite(rgb.data(), 1, rgb.size(), out);
    }
    // Closing flushes the buffered rows, which must be on disk before cjpeg reads the file.
    fclose(out);
    const std::string cmd = "cjpeg -quality 90 -outfile " + f.jpeg + " " + f.ppm;
    // bytes stays empty when cjpeg is not there or fails, and both benchmarks then skip.
    if (system(cmd.c_str()) == 0) f.bytes = ReadAll(f.jpeg);
    return f;
  }());
  g_made = &fixture;
  return fixture;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of five runs of a command; 0 when it fails.
double BestOfFive(const std::string& cmd) {
  double best = 0.0;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (system(cmd.c_str()) != 0) return 0.0;
    const double s = Seconds(start);
    if (best == 0.0 || s < best) best = s;
  }
  return best;
}

void BM_DecodeJpeg24MP(benchmark::State& state) {
  const Fixture& f = File();
  if (f.bytes.empty()) {
    state.SkipWithError("fixture could not be made");
    return;
  }
  double best = 0.0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The cast is there because the function takes a non-const pointer; the fixture's bytes serve
    // as input for each iteration.
    TovanicMemory* stream = TOVANIC_OpenMemory(const_cast<uint8_t*>(f.bytes.data()),
                                               static_cast<uint32_t>(f.bytes.size()));
    TovanicBitmap* b = TOVANIC_LoadFromMemory(TOVANIC_FORMAT_JPEG, stream, false, false, false,
                                              false, false, nullptr, 1.0f);
    if (b == nullptr) state.SkipWithError("decode failed");
    TOVANIC_Unload(b);
    TOVANIC_CloseMemory(stream);
    // Taken after both releases, so freeing the picture and the stream counts as part of a decode.
    const double seconds = Seconds(start);
    if (runs == 0 || seconds < best) best = seconds;
    ++runs;
  }
  const double ours = best;
  // The tool runs after the loop, so its time does not enter the benchmark's own figures.
  const double djpeg = BestOfFive("djpeg -outfile /dev/null " + f.jpeg);
  state.counters["ratio"] = djpeg > 0 ? ours / djpeg : 0.0;
  // Counts compressed input bytes, so the reported rate is JPEG data read per second, not pixels
  // written.
  state.SetBytesProcessed(runs * static_cast<int64_t>(f.bytes.size()));
}
BENCHMARK(BM_DecodeJpeg24MP)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_EncodeJpeg24MPQuality90(benchmark::State& state) {
  const Fixture& f = File();
  if (f.picture == nullptr || f.bytes.empty()) {
    state.SkipWithError("fixture could not be made");
    return;
  }
  double best = 0.0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Starts with no buffer, so the stream has to make room for the output itself, and that cost
    // is part of the encode time.
    TovanicMemory* stream = TOVANIC_OpenMemory(nullptr, 0);
    if (!TOVANIC_SaveToHandle(TOVANIC_FORMAT_JPEG, f.picture, nullptr, stream, 0, 90))
      state.SkipWithError("encode failed");
    TOVANIC_CloseMemory(stream);
    const double seconds = Seconds(start);
    if (runs == 0 || seconds < best) best = seconds;
    ++runs;
  }
  const double ours = best;
  // Reads the PPM file with the same pixels as the bitmap, at the same quality.
  const double cjpeg = BestOfFive("cjpeg -quality 90 -outfile /dev/null " + f.ppm);
  state.counters["ratio"] = cjpeg > 0 ? ours / cjpeg : 0.0;
  // An item is one pixel, 24 million a run, so the reported rate is pixels per second.
  state.SetItemsProcessed(runs * static_cast<int64_t>(kWidth) * kHeight);
}
BENCHMARK(BM_EncodeJpeg24MPQuality90)->Unit(benchmark::kMillisecond)->MinTime(2.0);

struct Cleanup {
  ~Cleanup() {
    // Runs at program exit. The two files go before the directory, because rmdir removes only an
    // empty one.
    if (g_made != nullptr && !g_made->dir.empty()) {
      TOVANIC_Unload(g_made->picture);
      unlink(g_made->ppm.c_str());
      unlink(g_made->jpeg.c_str());
      rmdir(g_made->dir.c_str());
    }
  }
} g_cleanup;

}  // namespace

BENCHMARK_MAIN();
