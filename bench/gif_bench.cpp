// bench-library: tnimageplug
// GIF: decode of a large animated GIF (every frame composed, page by page) and LZW encode of
// a 4000 x 3000 8-bit image, each timed against Pillow on the same input in the same run
// (timed inside python3), both single-threaded and taken as the best of their runs. The
// counter `ratio` is our time / Pillow's time (below 1: faster); `output_fnv` is a hash of
// the encoded file, to check that a change of the coder keeps its bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/MultiPage.h"
#include "imageplug/core/TovanicIO.h"

namespace {

// The Pillow script in BM_EncodeLzw repeats this size as the literal (4000, 3000), so both must
// change together.
constexpr int kEncodeWidth = 4000;
constexpr int kEncodeHeight = 3000;

// Created on first use and kept for the whole run, so the fixture writers and the Python scripts
// agree on the paths. Falls back to /tmp itself when mkdtemp fails.
const std::string& Dir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/gif_bench_XXXXXX";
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
  // Each call overwrites the same script file, so calls must follow one another and not overlap.
  const std::string path = Dir() + "/script.py";
  FILE* f = fopen(path.c_str(), "w");
  if (f == nullptr) return 0.0;
  fputs(script.c_str(), f);
  // Closing flushes the buffered text, so the interpreter started next reads the whole script.
  fclose(f);
  // The shell splits args at spaces, so a path passed here must not contain any.
  FILE* p = popen(("/usr/bin/python3 " + path + " " + args).c_str(), "r");
  if (p == nullptr) return 0.0;
  double value = 0.0;
  if (fscanf(p, "%lf", &value) != 1) value = 0.0;
  // A number printed before the script failed is dropped too: a non-zero exit status gives 0,
  // which callers take as no measurement.
  return pclose(p) == 0 ? value : 0.0;
}

// A 640 x 480 animation of 40 frames by Pillow: moving shapes on a noisy background, frames
// cropped to what changed, some transparency.
const std::vector<uint8_t>& Animation() {
  static const std::vector<uint8_t> bytes = [] {
    const std::string path = Dir() + "/anim.gif";
    // The rectangle moves 10 pixels right and 5 down per frame. At i = 39 it covers columns 440 to
    // 639 and rows 295 to 394, still inside 640 x 480, and its green value is 234, within a byte.
    Python(
        "import sys\nimport numpy as np\nfrom PIL import Image\n"
        "rng = np.random.default_rng(1)\nbase = rng.integers(0, 200, (480, 640, 3), np.uint8)\n"
        "frames = []\n"
        "for i in range(40):\n"
        "    a = base.copy()\n"
        "    a[100 + i * 5:200 + i * 5, 50 + i * 10:250 + i * 10] = (255, i * 6, 0)\n"
        "    frames.append(Image.fromarray(a).quantize(256))\n"
        "frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:], duration=40, "
        "loop=0)\nprint(1)\n",
        path);
    std::vector<uint8_t> out;
    // A failed script shows up here as a missing file. The empty result is cached like a good one,
    // and the benchmark checks for it.
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
    fclose(f);
    return out;
  }();
  return bytes;
}

// Indices with runs and noise, the same bytes handed to Pillow.
TovanicBitmap* EncodeImage() {
  // Built once and shared by all passes, so callers must not unload it.
  static TovanicBitmap* image = [] {
    TovanicBitmap* b = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, kEncodeWidth,
                                            kEncodeHeight, 8, 0, 0, 0, 0);
    // The xorshift steps below need a non-zero seed, since zero would stay zero for ever.
    uint64_t s = 99;
    std::vector<uint8_t> raw(static_cast<size_t>(kEncodeWidth) * kEncodeHeight);
    for (int y = 0; y < kEncodeHeight; ++y) {
      uint8_t v = 0;
      for (int x = 0; x < kEncodeWidth; ++x) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        // About one pixel in five draws a new value and the others repeat the last one, which
        // gives the runs. The largest sum is 3999 / 37 + 2999 / 23 + 15 = 108 + 130 + 15 = 253, so
        // the mask never wraps a value.
        if (s % 5 == 0) v = static_cast<uint8_t>((x / 37 + y / 23 + (s >> 20) % 16) & 0xFF);
        raw[static_cast<size_t>(y) * kEncodeWidth + x] = v;
      }
      // The line index is flipped: raw row 0 goes to index 2999 and raw row 2999 to index 0.
      // Copying row by row keeps the code independent of any padding in the bitmap's lines.
      std::copy(raw.begin() + static_cast<size_t>(y) * kEncodeWidth,
                raw.begin() + static_cast<size_t>(y + 1) * kEncodeWidth,
                TOVANIC_GetScanLineDownTop(b, kEncodeHeight - 1 - y));
    }
    FILE* f = fopen((Dir() + "/indices.raw").c_str(), "wb");
    if (f != nullptr) {
      fwrite(raw.data(), 1, raw.size(), f);
      fclose(f);
    }
    return b;
  }();
  return image;
}

void BM_DecodeAnimation(benchmark::State& state) {
  const auto& bytes = Animation();
  if (bytes.empty()) {
    state.SkipWithError("fixture could not be written");
    return;
  }
  double ours = 1e9;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TovanicMemory* stream =
        TOVANIC_OpenMemory(const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    TovanicBitmap* record = TOVANIC_LoadFromMemory(TOVANIC_FORMAT_GIF, stream, false, false,
                                                   false, false, false, nullptr, 1.0f);
    const int pages = TOVANIC_GetPageCount(record);
    // Each selected page is unloaded at once, inside the timed span, so releasing pages counts
    // towards our time.
    for (int p = 0; p < pages; ++p) TOVANIC_Unload(TOVANIC_SelectPage(record, p, false));
    // 40 is the frame count in the Animation script. There is no early exit, so the record and
    // stream are still released after an error.
    if (pages != 40) state.SkipWithError("decode failed");
    TOVANIC_Unload(record);
    TOVANIC_CloseMemory(stream);
    ours = std::min(ours, Seconds(start));
  }
  // Static because the library may call this function several times while it settles the iteration
  // count; Pillow is measured once. It reads the file that Animation() wrote above.
  static const double pillow = Python(
      "import sys, time\nfrom PIL import Image\nbest = 1e9\n"
      "for r in range(3):\n"
      "    t = time.perf_counter()\n    im = Image.open(sys.argv[1])\n"
      "    for i in range(im.n_frames):\n        im.seek(i)\n        im.load()\n"
      "    best = min(best, time.perf_counter() - t)\nprint(best)\n",
      Dir() + "/anim.gif");
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["pillow_ms"] = pillow * 1e3;
  if (pillow > 0) state.counters["ratio"] = ours / pillow;
}
BENCHMARK(BM_DecodeAnimation)->Unit(benchmark::kMillisecond);

void BM_EncodeLzw(benchmark::State& state) {
  TovanicBitmap* image = EncodeImage();
  double ours = 1e9;
  uint64_t hash = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // A new stream for each pass, so the hash covers a single encoded file.
    TovanicMemory* stream = TOVANIC_OpenMemory(nullptr, 0);
    TovanicIO io;
    SetMemoryIO(&io);
    if (!TOVANIC_SaveToHandle(TOVANIC_FORMAT_GIF, image, &io, stream, 0, 0))
      state.SkipWithError("encode failed");
    ours = std::min(ours, Seconds(start));
    // Hashing comes after our time is taken and is also kept out of the library's own timing. It
    // must precede TOVANIC_CloseMemory, as data belongs to the stream.
    state.PauseTiming();
    hash = 1469598103934665603ull;  // FNV-1a
    const uint8_t* data = TOVANIC_GetMemoryData(stream);
    for (uint32_t i = 0; i < TOVANIC_GetMemoryLen(stream); ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    state.ResumeTiming();
    TOVANIC_CloseMemory(stream);
  }
  // Counters are doubles, which hold 32 bits exactly but would round a full 64-bit hash.
  state.counters["output_fnv"] = static_cast<double>(hash & 0xFFFFFFFF);
  static const double pillow = Python(
      "import sys, io, time\nfrom PIL import Image\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "im = Image.frombytes('P', (4000, 3000), data)\n"
      "im.putpalette(bytes(range(256)) * 3)\nbest = 1e9\n"
      "for r in range(3):\n"
      "    t = time.perf_counter()\n    im.save(io.BytesIO(), 'GIF', optimize=False)\n"
      "    best = min(best, time.perf_counter() - t)\nprint(best)\n",
      Dir() + "/indices.raw");
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["pillow_ms"] = pillow * 1e3;
  // Pillow's time is 0 when its script failed; the ratio is then left out instead of dividing by
  // zero.
  if (pillow > 0) state.counters["ratio"] = ours / pillow;
}
BENCHMARK(BM_EncodeLzw)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
