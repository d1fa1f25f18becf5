// bench-library: tnimageplug
// PNG load and ordinary save (quality 6) of a 12 MP 24-bit picture, timed against Pillow on
// the same file and picture in the same run (best run of each side; Pillow's codec and zlib
// are single-threaded, as ours). The size-optimised save (quality 666) reports its time and
// file size against Pillow's optimize=True.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/TovanicIO.h"

namespace {

// Compares PNG loading and saving with Pillow on one generated picture. File() draws the picture
// into a bitmap and an identical PPM, has a Python script turn the PPM into a PNG and time Pillow,
// and reads that PNG back into memory. The load benchmark decodes those bytes, while the two save
// benchmarks encode the bitmap through TimedSave. Each divides its best run by Pillow's best. The
// fixture is made on the first call and its files are removed by a static object's destructor at
// exit.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// Whatever could not be made keeps its empty, null or zero value. Each benchmark tests the parts
// it needs and skips itself if one is absent.
struct Fixture {
  std::string dir;
  std::string ppm;
  std::string png;
  std::vector<uint8_t> bytes;  // the PNG file written by Pillow
  TovanicBitmap* picture = nullptr;
  // Pillow's best times (seconds) and its optimised file's size.
  double pillowLoad = 0, pillowSave = 0, pillowOptimised = 0, pillowOptimisedSize = 0;
};

// Tells the clean-up whether a fixture exists. Calling File() there instead would build one at
// exit when no benchmark had needed it.
const Fixture* g_made = nullptr;

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> data;
  FILE* in = fopen(path.c_str(), "rb");
  if (in == nullptr) return data;
  fseek(in, 0, SEEK_END);
  data.resize(static_cast<size_t>(ftell(in)));
  fseek(in, 0, SEEK_SET);
  // A short read gives an empty vector, which the load benchmark takes as a failed fixture.
  if (fread(data.data(), 1, data.size(), in) != data.size()) data.clear();
  fclose(in);
  return data;
}

// Pillow writes the PNG and times its load, its level-6 save and its optimised save.
const char kPillowScript[] = R"(
import io, sys, time
from PIL import Image
ppm, png = sys.argv[1], sys.argv[2]
Image.open(ppm).save(png, compress_level=6)
def best(f, n):
    t = None
    for _ in range(n):
        s = time.perf_counter(); r = f(); e = time.perf_counter() - s
        t = e if t is None or e < t else t
    return t, r
def load():
    im = Image.open(png); im.load(); return im
load_t, im = best(load, 5)
def save(**kw):
    b = io.BytesIO(); im.save(b, format="PNG", **kw); return len(b.getvalue())
save_t, _ = best(lambda: save(compress_level=6), 3)
opt_t, opt_size = best(lambda: save(optimize=True), 2)
print(load_t, save_t, opt_t, opt_size)
)";

// A photo-like picture: smooth gradients, large shapes and a little noise.
// (Kept for the whole run: the clean-up at exit still reads it.)
const Fixture& File() {
  // Allocated with new and not deleted because statics are destroyed in reverse order: g_cleanup
  // exists before main, so a plain static made later would be gone by the time its destructor
  // reads the paths.
  static const Fixture& fixture = *new Fixture([] {
    Fixture f;
    char pattern[] = "/tmp/tn_png_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return f;
    f.dir = pattern;
    f.ppm = f.dir + "/photo.ppm";
    f.png = f.dir + "/photo.png";
    f.picture = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, kWidth, kHeight, 24, 0, 0, 0, 0);
    FILE* out = fopen(f.ppm.c_str(), "wb");
    if (f.picture == nullptr || out == nullptr) return f;
    fprintf(out, "P6\n%d %d\n255\n", kWidth, kHeight);
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * 3);
    uint32_t s = 7;
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = TOVANIC_GetScanLineTopDown(f.picture, y);
      for (int x = 0; x < kWidth; ++x) {
        // Unsigned overflow wraps modulo 2^32, so the sequence is the same on each run. The top
        // two bits give 0 to 3, so the noise lies between -2 and 1.
        s = s * 1664525u + 1013904223u;
        const int noise = static_cast<int>(s >> 30) - 2;
        // Squares of 400 pixels, chosen along diagonals: x = 800, y = 400 gives 2 + 1 = 3, so that
        // square is filled. Its green is a flat 200 without noise.
        const bool disc = (x / 400 + y / 400) % 3 == 0;
        // The mask wraps and does not clamp: at x = 0 a noise of -2 becomes 254, a bright speck on
        // the dark edge. Blue stays between 58 and 181 and needs no mask.
        const int r = (x * 255 / kWidth + noise) & 0xFF;
        const int g = disc ? 200 : (y * 255 / kHeight + noise) & 0xFF;
        const int b = ((x + y) / 30 % 2 ? 180 : 60) + noise;
        rgb[x * 3] = static_cast<uint8_t>(r);
        rgb[x * 3 + 1] = static_cast<uint8_t>(g);
        rgb[x * 3 + 2] = static_cast<uint8_t>(b);
        // The bitmap stores blue first, the PPM red first. Both must show the same colours, or the
        // two sides would compress different pictures.
        row[x * 3] = static_cast<uint8_t>(b);
        row[x * 3 + 1] = static_cast<uint8_t>(g);
        row[x * 3 + 2] = static_cast<uint8_t>(r);
      }
      fwrite(rgb.data(), 1, rgb.size(), out);
    }
    fclose(out);
    const std::string script = f.dir + "/pillow.py";
    FILE* py = fopen(script.c_str(), "w");
    if (py == nullptr) return f;
    fputs(kPillowScript, py);
    fclose(py);
    const std::string cmd = "/usr/bin/python3 " + script + " " + f.ppm + " " + f.png;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) return f;
    char line[256] = {};
    const bool read = fgets(line, sizeof line, pipe) != nullptr;
    // pclose waits for the script and returns its status, so a missing Pillow ends here with the
    // times still zero. The line has to be read before the pipe is closed.
    if (pclose(pipe) != 0 || !read) return f;
    std::istringstream in(line);
    in >> f.pillowLoad >> f.pillowSave >> f.pillowOptimised >> f.pillowOptimisedSize;
    // Must follow pclose, as the script writes this PNG.
    f.bytes = ReadAll(f.png);
    return f;
  }());
  g_made = &fixture;
  return fixture;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LoadPng12MP(benchmark::State& state) {
  const Fixture& f = File();
  if (f.bytes.empty() || f.pillowLoad <= 0) {
    state.SkipWithError("fixture could not be made");
    return;
  }
  double best = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The cast is there because the parameter is not const. Opening the stream and releasing the
    // bitmap both fall within the measured time.
    TovanicMemory* stream = TOVANIC_OpenMemory(const_cast<uint8_t*>(f.bytes.data()),
                                               static_cast<uint32_t>(f.bytes.size()));
    TovanicBitmap* b = TOVANIC_LoadFromMemory(TOVANIC_FORMAT_PNG, stream, false, false, false,
                                              false, false, nullptr, 1.0f);
    if (b == nullptr) state.SkipWithError("load failed");
    TOVANIC_Unload(b);
    TOVANIC_CloseMemory(stream);
    const double seconds = Seconds(start);
    // Zero means no run has been recorded yet. The fastest run is kept because the script also
    // reports its fastest.
    if (best == 0.0 || seconds < best) best = seconds;
  }
  state.counters["ratio"] = best / f.pillowLoad;
}
BENCHMARK(BM_LoadPng12MP)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One save into a memory stream: its time and size.
double TimedSave(TovanicBitmap* picture, double quality, size_t* size) {
  const auto start = std::chrono::steady_clock::now();
  TovanicMemory* stream = TOVANIC_OpenMemory(nullptr, 0);
  const bool ok = TOVANIC_SaveToHandle(TOVANIC_FORMAT_PNG, picture, nullptr, stream, 0, quality);
  const double seconds = Seconds(start);
  *size = ok ? static_cast<size_t>(TOVANIC_GetMemoryLen(stream)) : 0;
  TOVANIC_CloseMemory(stream);
  return ok ? seconds : -1.0;
}

void BM_SavePng12MPQuality6(benchmark::State& state) {
  const Fixture& f = File();
  if (f.picture == nullptr || f.pillowSave <= 0) {
    state.SkipWithError("fixture could not be made");
    return;
  }
  double best = 0.0;
  size_t size = 0;
  for (auto _ : state) {
    const double seconds = TimedSave(f.picture, 6, &size);
    if (seconds < 0) state.SkipWithError("save failed");
    if (best == 0.0 || seconds < best) best = seconds;
  }
  // Below 1 means faster than Pillow: 0.3 s against 0.6 s gives 0.5.
  state.counters["ratio"] = best / f.pillowSave;
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_SavePng12MPQuality6)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SavePng12MPOptimised(benchmark::State& state) {
  const Fixture& f = File();
  if (f.picture == nullptr || f.pillowOptimised <= 0) {
    state.SkipWithError("fixture could not be made");
    return;
  }
  double best = 0.0;
  size_t size = 0;
  for (auto _ : state) {
    const double seconds = TimedSave(f.picture, 666, &size);
    if (seconds < 0) state.SkipWithError("save failed");
    if (best == 0.0 || seconds < best) best = seconds;
  }
  state.counters["ratio"] = best / f.pillowOptimised;
  // Compares file sizes, so below 1 means a smaller file than Pillow's. It stands apart from the
  // time ratio, as a save can win one and lose the other.
  state.counters["size_ratio"] = static_cast<double>(size) / f.pillowOptimisedSize;
}
// Two fixed runs, as many as the script gives its own optimised save.
BENCHMARK(BM_SavePng12MPOptimised)->Unit(benchmark::kMillisecond)->Iterations(2);

// rmdir removes empty directories only, so the files go first; a new file written by File() has to
// be added here too. An empty dir means that File() stopped before creating the bitmap, so there
// is nothing to release.
struct Cleanup {
  ~Cleanup() {
    if (g_made != nullptr && !g_made->dir.empty()) {
      TOVANIC_Unload(g_made->picture);
      unlink(g_made->ppm.c_str());
      unlink(g_made->png.c_str());
      unlink((g_made->dir + "/pillow.py").c_str());
      rmdir(g_made->dir.c_str());
    }
  }
} g_cleanup;

}  // namespace

BENCHMARK_MAIN();
