// bench-library: tnimageplug
// Raster helpers against Leptonica on a letter page at 300 dpi (2550 x 3300):
//  - MedianOfMedians (1-bit despeckle) against pixMorphSequence "o3.3 + c3.3";
//  - CopyRegion2GrayScale of a 24-bit page against pixConvertRGBToLuminance.
// Each pair runs in the same benchmark on the same page; "ratio" is our time over the peer's.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/raster/leptonica/leptonica_bridge.h"
#include "common/raster/raster_helpers.h"

namespace {

constexpr int kWidth = 2550;
constexpr int kHeight = 3300;

// A xorshift generator: the state must not be zero, because zero maps to itself and would repeat
// for ever. The callers start from fixed seeds, so the pixels are the same in every run.
uint64_t Next(uint64_t& s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return s;
}

// A scanned-looking 1-bit page: lines of letter-sized blobs and salt-and-pepper noise.
std::vector<unsigned char> MakeBitonalPage(int stride) {
  std::vector<unsigned char> page(static_cast<size_t>(stride) * kHeight, 0xFF);
  uint64_t s = 0x1234567;
  // Set bits are white and the highest bit of a byte is its leftmost pixel. For x = 10 the mask
  // 0x80 >> 2 = 0x20 is cleared in byte 1 of the row.
  auto black = [&](int x, int y) {
    page[static_cast<size_t>(y) * stride + x / 8] &= static_cast<unsigned char>(~(0x80 >> (x % 8)));
  };
  for (int line = 150; line + 40 < kHeight - 150; line += 60)
    for (int x = 150; x + 30 < kWidth - 150; x += 28 + static_cast<int>(Next(s) % 10)) {
      // Width is at most 25 and height at most 35. Both stay below the 30 and 40 pixels reserved
      // by the loop conditions, and below the steps of at least 28 across and 60 down, so blobs
      // neither overlap nor leave the margins.
      const int w = 10 + static_cast<int>(Next(s) % 16), h = 20 + static_cast<int>(Next(s) % 16);
      for (int y = line; y < line + h; ++y)
        for (int xx = x; xx < x + w; ++xx)
          if (Next(s) % 5) black(xx, y);
    }
  for (int i = 0; i < kWidth * kHeight / 200; ++i)
    black(static_cast<int>(Next(s) % kWidth), static_cast<int>(Next(s) % kHeight));
  return page;
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void BM_MedianOfMediansVsMorphology(benchmark::State& state) {
  // Rows are padded to 32 bits: 2550 pixels give 80 words, or 320 bytes.
  const int stride = (kWidth + 31) / 32 * 4;
  const std::vector<unsigned char> page = MakeBitonalPage(stride);
  std::vector<unsigned char> work(page.size());
  Pix* pix = PIX1FromRAW(page.data(), kWidth, kHeight, stride, 300, 300);
  double ours = 0, peer = 0;
  for (auto _ : state) {
    // Restored before the clock starts, so that each pass despeckles the noisy page and not an
    // earlier result. The peer needs no such copy, since pixMorphSequence returns a new image.
    memcpy(work.data(), page.data(), page.size());
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(
        MedianOfMedians(work.data(), kWidth, kHeight, 1, stride, 0, 0, kWidth, kHeight));
    auto t1 = std::chrono::steady_clock::now();
    Pix* out = pixMorphSequence(pix, "o3.3 + c3.3", 0);
    auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(out);
    pixDestroy(&out);
    ours += Seconds(t0, t1);
    peer += Seconds(t1, t2);
    // The reported time is the sum of both sides; only the counters separate them. Copying and
    // freeing fall outside it.
    state.SetIterationTime(Seconds(t0, t2));
  }
  pixDestroy(&pix);
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = 1000 * ours / n;
  state.counters["leptonica_ms"] = 1000 * peer / n;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}
BENCHMARK(BM_MedianOfMediansVsMorphology)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CopyRegion2GrayScaleVsLuminance(benchmark::State& state) {
  // Rows are padded to four bytes: 3 x 2550 = 7650 becomes 7652.
  const int stride = (3 * kWidth + 3) / 4 * 4;
  std::vector<unsigned char> page(static_cast<size_t>(stride) * kHeight);
  uint64_t s = 0xABCDEF;
  for (auto& v : page) v = static_cast<unsigned char>(Next(s));
  // The same pixels as a 32-bit Leptonica image (red, green, blue from our blue, green, red).
  Pix* pix = pixCreate(kWidth, kHeight, 32);
  l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const unsigned char* p = &page[static_cast<size_t>(y) * stride + 3 * x];
      composeRGBPixel(p[2], p[1], p[0], data + static_cast<size_t>(y) * wpl + x);
    }
  double ours = 0, peer = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    unsigned char* grey =
        CopyRegion2GrayScale(page.data(), 24, stride, 0, 0, kWidth, kHeight, false);
    auto t1 = std::chrono::steady_clock::now();
    Pix* lum = pixConvertRGBToLuminance(pix);
    auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(grey);
    benchmark::DoNotOptimize(lum);
    // The grey copy belongs to the caller and is released with free, after the last clock reading
    // so that it does not count.
    free(grey);
    pixDestroy(&lum);
    ours += Seconds(t0, t1);
    peer += Seconds(t1, t2);
    state.SetIterationTime(Seconds(t0, t2));
  }
  pixDestroy(&pix);
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = 1000 * ours / n;
  state.counters["leptonica_ms"] = 1000 * peer / n;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}
BENCHMARK(BM_CopyRegion2GrayScaleVsLuminance)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
