// bench-library: tnimageplug
// TIFF save: a 24-megapixel RGB picture as LZW (our LZW pages use predictor 2) and a 50-page
// A4 bitonal file (300 dpi) as Group 4 written page by page, each into a file,
// timed against tiffcp ("-c lzw:2" and "-c g4") converting an uncompressed copy of the same
// pages in the same run. Both single-threaded; best run of each side. The counter ratio is
// our time / tiffcp's time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/MultiPage.h"
#include "imageplug/core/TovanicIO.h"

namespace {

// The pictures are drawn once in memory and kept for the whole process. Each benchmark first
// writes them uncompressed with WriteUncompressed, as input for tiffcp, then times its own
// compressed save of the same bitmaps, and last calls TiffcpSeconds on the uncompressed file. The
// preparation stays outside the timed loop. Outputs are deleted after the clock is read, so each
// round creates its file anew.
constexpr int kPages = 50;
constexpr int kWidth = 6000, kHeight = 4000;
// The width is a multiple of 8, and Page relies on it: 2480 / 8 = 310 bytes cover a whole row
// without a partial byte.
constexpr int kPageWidth = 2480, kPageHeight = 3508;

const std::string& Dir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/tiff_save_bench_XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return dir;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A photo-like picture: gradients, a few shapes and mild noise.
TovanicBitmap* Picture() {
  TovanicBitmap* b =
      TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 2, 0, kWidth, kHeight, 24, 0, 0, 0, 0);
  if (b == nullptr) return nullptr;
  // The fixed seed makes the noise, and so the compression work, the same in every run.
  uint32_t s = 7;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = TOVANIC_GetScanLineTopDown(b, y);
    for (int x = 0; x < kWidth; ++x) {
      s = s * 1664525u + 1013904223u;
      const int noise = static_cast<int>(s >> 30);
      // Despite the name these are 500-pixel squares, set where the sum of column and row index
      // divides by 3.
      const bool disc = (x / 500 + y / 500) % 3 == 0;
      row[3 * x] = static_cast<uint8_t>(((x + y) / 30 % 2 ? 180 : 60) + noise);
      // The mask belongs to the gradient branch alone. Near the bottom the gradient reaches 254,
      // and with noise 3 the 257 wraps to 1.
      row[3 * x + 1] = static_cast<uint8_t>(disc ? 200 : (y * 255 / kHeight + noise) & 0xFF);
      row[3 * x + 2] = static_cast<uint8_t>((x * 255 / kWidth + noise) & 0xFF);
    }
  }
  return b;
}

// An A4 page of text-like word boxes (1 bit, 0 black).
TovanicBitmap* Page(int seed) {
  TovanicBitmap* b =
      TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 2, 0, kPageWidth, kPageHeight, 1, 0, 0, 0, 0);
  if (b == nullptr) return nullptr;
  uint32_t s = 11u + static_cast<uint32_t>(seed);
  auto next = [&s] { return s = s * 1664525u + 1013904223u; };
  for (int y = 0; y < kPageHeight; ++y) memset(TOVANIC_GetScanLineTopDown(b, y), 0xFF, kPageWidth / 8);
  for (int line = 0; line < 40; ++line) {
    const int top = 200 + line * 75;
    for (int x = 200; x < 2200;) {
      // The shift leaves 7 bits, 0 to 127, so the remainder changes nothing and w runs from 30 to
      // 157.
      const int w = 30 + static_cast<int>(next() >> 25) % 130;
      for (int y = top; y < top + 32; ++y) {
        uint8_t* row = TOVANIC_GetScanLineTopDown(b, y);
        // Each pixel of the box draws one random bit and turns black when it is 1. Pixel 10 is bit
        // 0x80 >> 2 = 0x20 of byte 1.
        for (int i = x; i < std::min(x + w, kPageWidth); ++i)
          if ((next() >> 31) != 0) row[i / 8] &= static_cast<uint8_t>(~(0x80 >> (i % 8)));
      }
      x += w + 25;
    }
  }
  return b;
}

std::vector<TovanicBitmap*>& Pages() {
  // The vector is allocated and never deleted, so the bitmaps stay valid until the process ends,
  // whatever the order of static destruction.
  static std::vector<TovanicBitmap*>& pages = *new std::vector<TovanicBitmap*>([] {
    std::vector<TovanicBitmap*> made;
    for (int p = 0; p < kPages; ++p) made.push_back(Page(p));
    return made;
  }());
  return pages;
}

TovanicBitmap* PictureOnce() {
  static TovanicBitmap* picture = Picture();
  return picture;
}

// The uncompressed copies tiffcp converts, written by our save with no compression.
bool WriteUncompressed(const std::string& path, const std::vector<TovanicBitmap*>& pages) {
  TovanicBitmap* record = nullptr;
  // Here 0 means success, while TOVANIC_AppendPage returns a true value for it.
  if (TOVANIC_BeginMultiBitmapToFile(TOVANIC_FORMAT_TIFF, path.c_str(), &record) != 0) return false;
  bool ok = true;
  // After the first failed page the && skips the remaining appends.
  for (TovanicBitmap* page : pages) ok = ok && TOVANIC_AppendPage(record, page, 0x0800, 0);
  // The record is unloaded on success and failure alike, before tiffcp gets to read the file.
  TOVANIC_Unload(record);
  return ok;
}

// Best of three tiffcp runs, timed around the process.
double TiffcpSeconds(const std::string& options, const std::string& input) {
  double best = 1e9;
  for (int r = 0; r < 3; ++r) {
    const std::string out = Dir() + "/tiffcp_out.tif";
    const auto start = std::chrono::steady_clock::now();
    // The time covers the shell, the process start and reading the input, as well as the
    // compression. One failed run makes the whole result 0.
    if (system(("tiffcp " + options + " " + input + " " + out).c_str()) != 0) return 0.0;
    best = std::min(best, Seconds(start));
    unlink(out.c_str());
  }
  return best;
}

void BM_SaveLzwRgb24Mp(benchmark::State& state) {
  TovanicBitmap* picture = PictureOnce();
  const std::string plain = Dir() + "/picture.tif";
  if (picture == nullptr || !WriteUncompressed(plain, {picture})) {
    state.SkipWithError("fixture could not be made");
    return;
  }
  TovanicIO io;
  SetFileIO(&io);
  const std::string out = Dir() + "/ours.tif";
  double best = 1e9;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    FILE* file = fopen(out.c_str(), "w+b");
    // The handle passed to the save is the FILE itself, which io's functions work on, so io has to
    // outlive the loop. A null file short-circuits past the save.
    if (file == nullptr ||
        !TOVANIC_SaveToHandle(TOVANIC_FORMAT_TIFF, picture, &io, file, 0x4000, 0))
      state.SkipWithError("save failed");
    // Closing comes before the clock is read, so writing out the buffered bytes counts as part of
    // the save.
    if (file != nullptr) fclose(file);
    best = std::min(best, Seconds(start));
    unlink(out.c_str());
  }
  const double peer = TiffcpSeconds("-c lzw:2", plain);
  state.counters["ratio"] = peer > 0 ? best / peer : 0.0;
}
// Three iterations match the three rounds in TiffcpSeconds, so both sides take the best of equally
// many runs.
BENCHMARK(BM_SaveLzwRgb24Mp)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SaveGroup4Pages(benchmark::State& state) {
  const std::vector<TovanicBitmap*>& pages = Pages();
  const std::string plain = Dir() + "/pages.tif";
  if (!WriteUncompressed(plain, pages)) {
    state.SkipWithError("fixture could not be made");
    return;
  }
  const std::string out = Dir() + "/ours.tif";
  double best = 1e9;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TovanicBitmap* record = nullptr;
    bool ok = TOVANIC_BeginMultiBitmapToFile(TOVANIC_FORMAT_TIFF, out.c_str(), &record) == 0;
    for (TovanicBitmap* page : pages) ok = ok && TOVANIC_AppendPage(record, page, 0x2000, 0);
    // Unloading the record belongs to the timed part, as the multi-page save is not over before
    // it.
    TOVANIC_Unload(record);
    best = std::min(best, Seconds(start));
    if (!ok) state.SkipWithError("save failed");
    unlink(out.c_str());
  }
  const double peer = TiffcpSeconds("-c g4", plain);
  state.counters["ratio"] = peer > 0 ? best / peer : 0.0;
}
BENCHMARK(BM_SaveGroup4Pages)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
BENCHMARK_MAIN();
