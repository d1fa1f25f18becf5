// bench-library: tnimageplug
// Group 4 decoding of a 300-dpi A4 page (2480 x 3508): TOVANIC_LoadFAX against libtiff's
// TIFFReadEncodedStrip on the same coded strip. The counter `ratio` is our time / libtiff's
// time (below 1: faster).
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imageplug/codecs/builtin/fax/fax_exports.h"

namespace {

// Draws a synthetic page, has libtiff compress it once into a temporary TIFF, and times both
// decoders on the result. Page() builds that fixture on first use and the three benchmarks share
// it: our decoder takes the raw strip bytes, libtiff its open read handle. The single-decoder
// benchmarks first compare one decoded page with the drawn pixels, then enter their timing loop.
// The ratio benchmark makes no such comparison and only accumulates clock readings.
constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
// Our rows are padded to four bytes, libtiff's only to a whole byte: 2480 pixels give 2511 / 32 *
// 4 = 312 bytes here and 310 below, so the two buffers can't be compared with a single memcmp.
constexpr uint32_t kPitch = (kWidth + 31) / 32 * 4;
constexpr uint32_t kTiffRow = (kWidth + 7) / 8;

// A printed-page look: margins, lines of dot-matrix words, rules, a filled logo box.
std::vector<uint8_t> MakePage() {
  std::vector<uint8_t> rows(static_cast<size_t>(kTiffRow) * kHeight, 0);  // 1 = black
  // The leftmost pixel is the top bit of its byte: x = 10 sets 0x20 in byte 1. Nothing checks
  // bounds, so the loops below must stay inside the page.
  auto set = [&rows](int x, int y) {
    rows[static_cast<size_t>(y) * kTiffRow + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
  };
  uint64_t seed = 2024;
  // A fixed seed makes every run draw the same page. The result comes from the high bits, as the
  // low bits of such a generator repeat after short periods.
  auto next = [&seed](uint32_t n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>((seed >> 33) % n);
  };
  // 64 glyphs of 5 x 7 dots.
  std::vector<uint64_t> glyphs(64);
  for (uint64_t& g : glyphs) {
    for (int i = 0; i < 35; ++i) {
      if (next(5) < 2) g |= 1ull << i;
    }
  }
  for (int y = 300; y + 40 < kHeight - 300; y += 52) {
    if (next(12) == 0) {  // a horizontal rule
      for (int x = 200; x < kWidth - 200; ++x) {
        for (int t = 0; t < 4; ++t) set(x, y + 10 + t);
      }
      continue;
    }
    int x = 200;
    while (x < kWidth - 400) {
      // 2 to 10 letters of 24 pixels. A word starts left of 2080, so even the longest ends before
      // 2320 and stays on the page.
      const int letters = 2 + static_cast<int>(next(9));
      for (int l = 0; l < letters; ++l, x += 24) {
        const uint64_t g = glyphs[next(64)];
        for (int r = 0; r < 7; ++r) {
          for (int c = 0; c < 5; ++c) {
            // Dot (c, r) is bit r * 5 + c, up to bit 34, hence the 64-bit glyphs. Each dot becomes
            // a 4 x 4 square, making a letter 20 x 28 pixels.
            if ((g >> (r * 5 + c)) & 1) {
              for (int dy = 0; dy < 4; ++dy) {
                for (int dx = 0; dx < 4; ++dx) set(x + c * 4 + dx, y + r * 4 + dy);
              }
            }
          }
        }
      }
      x += 30;
    }
  }
  for (int y = 120; y < 260; ++y) {
    for (int x = 1900; x < 2280; ++x) set(x, y);
  }
  return rows;
}

struct G4Page {
  std::string path;
  TIFF* tiff = nullptr;
  std::vector<uint8_t> strip;
  std::vector<uint8_t> pixels;  // 1 = black, rows of kTiffRow bytes
  bool ok = false;

  G4Page() {
    // The handlers are process-wide. With both silenced, a libtiff failure shows only in return
    // values.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    pixels = MakePage();
    char name[] = "/tmp/ccitt_g4_bench_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return;
    close(fd);
    // Set before the first TIFFOpen so that the destructor removes the file even when a later step
    // returns early with ok still false.
    path = name;
    TIFF* out = TIFFOpen(name, "w");
    if (out == nullptr) return;
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    // The whole page goes into one strip, so strip 0 is the complete picture for both decoders.
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, kHeight);
    const tmsize_t written =
        TIFFWriteEncodedStrip(out, 0, pixels.data(), static_cast<tmsize_t>(pixels.size()));
    // Closing writes the TIFF directory, without which the file could not be reopened for reading.
    TIFFClose(out);
    if (written < 0) return;
    tiff = TIFFOpen(name, "r");
    if (tiff == nullptr) return;
    strip.resize(static_cast<size_t>(TIFFRawStripSize(tiff, 0)));
    if (TIFFReadRawStrip(tiff, 0, strip.data(), static_cast<tmsize_t>(strip.size())) !=
        static_cast<tmsize_t>(strip.size())) {
      return;
    }
    ok = true;
  }
  // The handle is closed before its file is removed. A copy of this struct would close the same
  // handle twice, so pass it by reference.
  ~G4Page() {
    if (tiff != nullptr) TIFFClose(tiff);
    if (!path.empty()) std::remove(path.c_str());
  }
};

G4Page& Page() {
  static G4Page page;
  return page;
}

// `rows` must already hold kPitch * kHeight bytes. No status is taken from the call; SamePixels is
// what detects a bad decode.
void DecodeOurs(const G4Page& page, std::vector<uint8_t>* rows) {
  TOVANIC_LoadFAX(page.strip.data(), kWidth, kHeight, rows->data(), kPitch, -1, 0, 0,
                  static_cast<uint32_t>(page.strip.size()), 0, 0);
}

bool DecodeLibtiff(const G4Page& page, std::vector<uint8_t>* rows) {
  // The buffer must be exactly 310 * 3508 = 1087480 bytes: the call returns the decoded byte
  // count, or -1 on failure, and both a short and an oversized buffer would break the equality.
  return TIFFReadEncodedStrip(page.tiff, 0, rows->data(), static_cast<tmsize_t>(rows->size())) ==
         static_cast<tmsize_t>(rows->size());
}

// Our rows (set bits white, padded) against the page (set bits black).
bool SamePixels(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& page) {
  for (int y = 0; y < kHeight; ++y) {
    for (uint32_t b = 0; b < kTiffRow; ++b) {
      uint8_t want = static_cast<uint8_t>(~page[static_cast<size_t>(y) * kTiffRow + b]);
      // Padding bits count as white. At 2480 pixels the last byte is full and this is skipped; a
      // width with remainder 3 would set the low five bits, 0xFF >> 3 = 0x1F.
      if (b == kTiffRow - 1 && kWidth % 8) want |= static_cast<uint8_t>(0xFF >> (kWidth % 8));
      if (ours[static_cast<size_t>(y) * kPitch + b] != want) return false;
    }
  }
  return true;
}

void BM_G4DecodeA4_Ours(benchmark::State& state) {
  G4Page& page = Page();
  if (!page.ok) {
    state.SkipWithError("could not make the G4 page");
    return;
  }
  std::vector<uint8_t> rows(static_cast<size_t>(kPitch) * kHeight);
  DecodeOurs(page, &rows);
  if (!SamePixels(rows, page.pixels)) {
    state.SkipWithError("decoded page differs");
    return;
  }
  for (auto _ : state) {
    DecodeOurs(page, &rows);
    benchmark::DoNotOptimize(rows.data());
  }
  state.counters["strip_bytes"] = static_cast<double>(page.strip.size());
}

void BM_G4DecodeA4_Libtiff(benchmark::State& state) {
  G4Page& page = Page();
  if (!page.ok) {
    state.SkipWithError("could not make the G4 page");
    return;
  }
  std::vector<uint8_t> rows(static_cast<size_t>(kTiffRow) * kHeight);
  // Polarity and row size match the drawn page here, so the vectors compare directly, without
  // inversion.
  if (!DecodeLibtiff(page, &rows) || rows != page.pixels) {
    state.SkipWithError("libtiff's page differs");
    return;
  }
  for (auto _ : state) {
    DecodeLibtiff(page, &rows);
    benchmark::DoNotOptimize(rows.data());
  }
}

// Both decoders in turn on every iteration; ratio = libtiff's time / ours.
void BM_G4DecodeA4_Ratio(benchmark::State& state) {
  G4Page& page = Page();
  if (!page.ok) {
    state.SkipWithError("could not make the G4 page");
    return;
  }
  std::vector<uint8_t> ours(static_cast<size_t>(kPitch) * kHeight);
  std::vector<uint8_t> theirs(static_cast<size_t>(kTiffRow) * kHeight);
  double oursSeconds = 0;
  double theirSeconds = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    // The middle reading ends one interval and starts the next. Alternating the decoders exposes
    // both to the same drift in machine speed; the benchmark's own reported time covers the two
    // together.
    const auto t0 = Clock::now();
    DecodeOurs(page, &ours);
    const auto t1 = Clock::now();
    DecodeLibtiff(page, &theirs);
    const auto t2 = Clock::now();
    oursSeconds += std::chrono::duration<double>(t1 - t0).count();
    theirSeconds += std::chrono::duration<double>(t2 - t1).count();
    benchmark::DoNotOptimize(ours.data());
    benchmark::DoNotOptimize(theirs.data());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = oursSeconds / n * 1e3;
  state.counters["libtiff_ms"] = theirSeconds / n * 1e3;
  // With 6 ms for ours and 12 ms for libtiff this gives 0.5. A zero libtiff total yields 0 instead
  // of a division by zero.
  state.counters["ratio"] = theirSeconds > 0 ? oursSeconds / theirSeconds : 0;
}

BENCHMARK(BM_G4DecodeA4_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G4DecodeA4_Libtiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G4DecodeA4_Ratio)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
