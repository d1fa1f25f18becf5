// bench-library: tnbarcode1d
// Run parsing of whole rows: CPixelsParser (whole bytes and leading-bit tables) against a
// naive pixel-by-pixel walk over the same 300-dpi A4 page, in the same run. The counter
// "speedup" is naive time / parser time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "barcode/common/CImage.h"
#include "barcode/common/CPixelsParser.h"

namespace {

constexpr int kWidth = 2480;   // A4 at 300 dpi
constexpr int kHeight = 3508;

// A page of printed text at 300 dpi: 1-inch margins, lines 30 px high every 50 px with
// word-like black strokes, and a band of barcode bars.
tnbc::CImage& Page() {
  static tnbc::CImage* page = [] {
    auto* image = new tnbc::CImage(kWidth, kHeight, false);
    uint64_t state = 12345;
    auto next = [&state] {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      return state;
    };
    for (int y = 0; y < kHeight; ++y) {
      const bool text = (y % 50) < 30 && y > 300 && y < kHeight - 300;
      const bool bars = y > 1500 && y < 1700;
      int x = 0;
      bool black = false;
      while (x < kWidth) {
        int run;
        if (bars && x > 300 && x < 2100) {
          run = 2 + static_cast<int>(next() % 8);
        } else if (text && x > 300 && x < kWidth - 300) {
          // Words of strokes (1-5 px) and gaps (3-10 px); a wide space now and then.
          run = black ? 1 + static_cast<int>(next() % 5)
                      : (next() % 12 == 0 ? 25 : 3 + static_cast<int>(next() % 8));
        } else {
          run = 50;
          black = false;  // margins and line gaps are white
        }
        for (int k = x; k < x + run && k < kWidth; ++k) image->SetPixel(k, y, black);
        x += run;
        black = !black;
      }
    }
    return image;
  }();
  return *page;
}

struct Counter : tnbc::CPixelsParserEventHandler {
  uint64_t runs = 0;
  uint64_t black = 0;
  void OnBlackRun(unsigned, unsigned length) override {
    ++runs;
    black += length;
  }
  void OnWhiteRun(unsigned, unsigned) override { ++runs; }
};

// The same runs found one pixel at a time.
void NaiveRow(Counter& counter, const tnbc::CImage& image, int row) {
  const unsigned char* bytes = image.RowAddress(row);
  bool current = (bytes[0] & 0x80) == 0;
  unsigned start = 0;
  for (int x = 1; x < image.m_iWidth; ++x) {
    const bool black = (bytes[x >> 3] & (0x80 >> (x & 7))) == 0;
    if (black != current) {
      if (current) {
        counter.OnBlackRun(start, x - start);
      } else {
        counter.OnWhiteRun(start, x - start);
      }
      start = x;
      current = black;
    }
  }
  if (current) {
    counter.OnBlackRun(start, image.m_iWidth - start);
  } else {
    counter.OnWhiteRun(start, image.m_iWidth - start);
  }
}

void BM_PixelsParserPage(benchmark::State& state) {
  const tnbc::CImage& page = Page();
  double parserSeconds = 0;
  double naiveSeconds = 0;
  for (auto _ : state) {
    Counter parsed;
    auto t0 = std::chrono::steady_clock::now();
    for (int y = 0; y < kHeight; ++y) {
      tnbc::CPixelsParser::ParseLine(parsed, page, static_cast<unsigned>(y), 0, kWidth - 1);
    }
    auto t1 = std::chrono::steady_clock::now();
    Counter naive;
    for (int y = 0; y < kHeight; ++y) NaiveRow(naive, page, y);
    auto t2 = std::chrono::steady_clock::now();
    parserSeconds += std::chrono::duration<double>(t1 - t0).count();
    naiveSeconds += std::chrono::duration<double>(t2 - t1).count();
    if (parsed.runs != naive.runs || parsed.black != naive.black) {
      state.SkipWithError("parser and naive walk disagree");
      break;
    }
    benchmark::DoNotOptimize(parsed.runs);
    benchmark::DoNotOptimize(naive.runs);
  }
  const double rows = static_cast<double>(state.iterations()) * kHeight;
  if (parserSeconds > 0 && naiveSeconds > 0) {
    state.counters["parser_rows_per_s"] = rows / parserSeconds;
    state.counters["naive_rows_per_s"] = rows / naiveSeconds;
    state.counters["speedup"] = naiveSeconds / parserSeconds;
  }
}
BENCHMARK(BM_PixelsParserPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
