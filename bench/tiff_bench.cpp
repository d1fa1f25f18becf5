// bench-library: tnimageplug
// TIFF: every page of a 50-page A4 Group 4 file (300 dpi) and one 24-megapixel LZW RGB page,
// each loaded through the routing and timed against Pillow (which decodes through the same
// libtiff) on the same file in the same run, timed inside python3. Both single-threaded.
// The counter ratio is our time / Pillow's time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/MultiPage.h"
#include "imageplug/core/TovanicIO.h"

namespace {

// Each benchmark asks for its fixture bytes, which a python script writes to a file on first use
// and a function static then keeps. Run loads those bytes from memory through LoadAll and keeps
// the shortest iteration, then gives the path of the same file to PillowSeconds. The byte fixture
// and the path are separate arguments, so the file name in a benchmark has to match the one its
// fixture function writes. A failed script ends up as empty bytes or a zero time, not as an
// exception.
constexpr int kPages = 50;

// The static is set on the first call, so fixtures, scripts and benchmarks share one directory per
// process. mkdtemp fills in the X characters in place, which is why the pattern is a writable
// array. When it fails, the files go straight into /tmp.
const std::string& Dir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/tiff_bench_XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return dir;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a python script that prints one number; 0 when it cannot run.
double Python(const std::string& script, const std::string& args) {
  // Every call overwrites the same script file. That works because pclose waits for python to end
  // before the next call can write.
  const std::string path = Dir() + "/script.py";
  FILE* f = fopen(path.c_str(), "w");
  if (f == nullptr) return 0.0;
  fputs(script.c_str(), f);
  fclose(f);
  FILE* p = popen(("/usr/bin/python3 " + path + " " + args).c_str(), "r");
  if (p == nullptr) return 0.0;
  double value = 0.0;
  if (fscanf(p, "%lf", &value) != 1) value = 0.0;
  // A script that prints its number but exits with an error still yields 0, so callers test only
  // the value.
  return pclose(p) == 0 ? value : 0.0;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

// Pages of text-like word boxes, Group 4 by Pillow.
const std::vector<uint8_t>& FaxPages() {
  static const std::vector<uint8_t> bytes = [] {
    const std::string path = Dir() + "/pages_g4.tif";
    // The result is ignored, as a failed script shows up as an empty read below. The boxes stay on
    // the page: the last line starts at 200 + 39 * 75 = 3125 and ends at 3157 of 3508, and the
    // widest box ends at 2199 + 159 = 2358 of 2480.
    Python(
        "import sys\nimport numpy as np\nfrom PIL import Image\n"
        "rng = np.random.default_rng(3)\npages = []\n"
        "for p in range(" +
            std::to_string(kPages) +
            "):\n"
            "    a = np.full((3508, 2480), 255, np.uint8)\n"
            "    for line in range(40):\n"
            "        y = 200 + line * 75\n"
            "        x = 200\n"
            "        while x < 2200:\n"
            "            w = int(rng.integers(30, 160))\n"
            "            a[y:y + 32, x:x + w] = rng.integers(0, 2, (32, w), np.uint8) * 255\n"
            "            x += w + 25\n"
            "    pages.append(Image.fromarray(a).convert('1'))\n"
            "pages[0].save(sys.argv[1], compression='group4', save_all=True, "
            "append_images=pages[1:], dpi=(300, 300))\nprint(1)\n",
        path);
    return ReadAll(path);
  }();
  return bytes;
}

// A photo-like 6000 x 4000 RGB page (gradients and mild noise), LZW by Pillow.
const std::vector<uint8_t>& LzwPage() {
  static const std::vector<uint8_t> bytes = [] {
    const std::string path = Dir() + "/rgb_lzw.tif";
    // The peaks leave room for the noise of 0 to 3, so no 8-bit channel wraps: 240, 220 and 250
    // become at most 243, 223 and 253.
    Python(
        "import sys\nimport numpy as np\nfrom PIL import Image\n"
        "h, w = 4000, 6000\nrng = np.random.default_rng(5)\n"
        "y = np.linspace(0, 1, h, dtype=np.float32)[:, None]\n"
        "x = np.linspace(0, 1, w, dtype=np.float32)[None, :]\n"
        "a = np.empty((h, w, 3), np.uint8)\n"
        "a[:, :, 0] = (200 * x + 40 * y).astype(np.uint8)\n"
        "a[:, :, 1] = (120 + 100 * np.sin(6 * x + 3 * y)).astype(np.uint8)\n"
        "a[:, :, 2] = (250 * y).astype(np.uint8)\n"
        "a += rng.integers(0, 4, (h, w, 3), np.uint8)\n"
        "Image.fromarray(a).save(sys.argv[1], compression='tiff_lzw')\nprint(1)\n",
        path);
    return ReadAll(path);
  }();
  return bytes;
}

// Loads every page of the file through the routing; the pages loaded.
int LoadAll(const std::vector<uint8_t>& bytes) {
  TovanicMemory* stream =
      TOVANIC_OpenMemory(const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  int loaded = 0;
  TovanicBitmap* result = TOVANIC_LoadFromMemory(TOVANIC_FORMAT_TIFF, stream, false, false, false,
                                                 false, false, nullptr, 1.0f);
  // A file with several pages is counted page by page, each page being unloaded before the next is
  // selected. A single-page result is itself the page and counts as 1.
  if (result != nullptr && TOVANIC_GetPageCount(result) > 1) {
    for (int p = 0; p < TOVANIC_GetPageCount(result); ++p) {
      TovanicBitmap* page = TOVANIC_SelectPage(result, p, false);
      loaded += page != nullptr;
      TOVANIC_Unload(page);
    }
  } else {
    loaded = result != nullptr ? 1 : 0;
  }
  TOVANIC_Unload(result);
  TOVANIC_CloseMemory(stream);
  return loaded;
}

double PillowSeconds(const std::string& path) {
  // The clock starts after the imports, so interpreter start-up is left out. Image.open reads
  // lazily, hence the load() after each seek to force the decoding.
  return Python(
      "import sys, time\nfrom PIL import Image\nbest = 1e9\n"
      "for r in range(3):\n"
      "    t = time.perf_counter()\n    im = Image.open(sys.argv[1])\n"
      "    for i in range(im.n_frames):\n        im.seek(i)\n        im.load()\n"
      "    best = min(best, time.perf_counter() - t)\nprint(best)\n",
      path);
}

void Run(benchmark::State& state, const std::vector<uint8_t>& bytes, const std::string& path,
         int pages) {
  if (bytes.empty()) {
    state.SkipWithError("fixture could not be written");
    return;
  }
  double best = 1e9;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (LoadAll(bytes) != pages) state.SkipWithError("load failed");
    best = std::min(best, Seconds(start));
  }
  const double pillow = PillowSeconds(path);
  // Best time against best time: 0.9 s against 1.2 s gives 0.75. A ratio of 0 means that Pillow
  // gave no time.
  state.counters["ratio"] = pillow > 0 ? best / pillow : 0.0;
}

void BM_Group4Pages(benchmark::State& state) {
  // FaxPages is evaluated before Run starts, so making the fixture is not timed and the file
  // exists when Pillow opens it.
  Run(state, FaxPages(), Dir() + "/pages_g4.tif", kPages);
}
BENCHMARK(BM_Group4Pages)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LzwRgb24Mp(benchmark::State& state) { Run(state, LzwPage(), Dir() + "/rgb_lzw.tif", 1); }
BENCHMARK(BM_LzwRgb24Mp)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
BENCHMARK_MAIN();
