// bench-library: tnimageplug
// Decoding a 2480 x 3508 generic-region page (template 0, typical prediction) with our
// decoder and with libjbig2dec on the same data; counter "ratio" = ours / libjbig2dec.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" {
#include <jbig2.h>
}

#include "imageplug/jbig2/jbig2_arithmetic.h"
#include "imageplug/jbig2/jbig2_bitmap.h"
#include "imageplug/jbig2/jbig2_generic_region.h"
#include "tests/imageplug/jbig2/jbig2_test_encoder.h"

using namespace tn::jbig2;

namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;

// A text-like page: lines of words made of a few dozen glyph shapes, with margins.
jbig2test::Image MakePage() {
  // The fixed seed gives the same page, and so the same coded data, on each run.
  jbig2test::Image page(kWidth, kHeight);
  jbig2test::Lcg r(42);
  std::vector<jbig2test::Image> glyphs;
  for (int g = 0; g < 60; ++g) {
    jbig2test::Image glyph(14 + r.below(10), 22 + r.below(10));
    for (int s = 0; s < 4; ++s) {
      const bool vertical = r.below(2) != 0;
      // Keeps the 3-pixel stroke inside the glyph: a width of 14 allows offsets 0 to 10.
      const int at = r.below(vertical ? glyph.w - 3 : glyph.h - 3);
      for (int k = 0; k < (vertical ? glyph.h : glyph.w); ++k)
        for (int t = 0; t < 3; ++t) vertical ? glyph.set(at + t, k, 1) : glyph.set(k, at + t, 1);
    }
    glyphs.push_back(glyph);
  }
  for (int line = 250; line + 40 < kHeight - 250; line += 44) {
    int x = 200;
    while (x < kWidth - 250) {
      const int letters = 2 + r.below(8);
      for (int l = 0; l < letters && x < kWidth - 250; ++l) {
        const jbig2test::Image& g = glyphs[r.below(static_cast<int>(glyphs.size()))];
        for (int y = 0; y < g.h; ++y)
          for (int gx = 0; gx < g.w; ++gx)
            if (g.get(gx, y)) page.set(x + gx, line + 32 - g.h + y, 1);
        x += g.w + 3;
      }
      x += 18;
    }
  }
  return page;
}

struct Fixture {
  std::vector<uint8_t> coded;    // the region's arithmetic-coded data
  std::vector<uint8_t> segments; // the same region as an embedded segment stream
  // The region is coded once, and the same bytes go into the segment stream, so both decoders work
  // on identical arithmetic-coded data.
  Fixture() {
    const jbig2test::Image page = MakePage();
    const jbig2test::AT at = jbig2test::NominalAT(0);
    coded = jbig2test::EncodeGeneric(page, 0, true, at);
    // The stream needs this order: page information (type 48) sets up the page, the immediate
    // generic region (38) draws on it, and end of page (49) finishes it.
    jbig2test::AppendSegment(segments, 0, 48, {}, 1, jbig2test::PageInfo(kWidth, kHeight));
    jbig2test::AppendSegment(segments, 1, 38, {}, 1, jbig2test::GenericRegionSegment(page, 0, 0, 0, true, at, coded));
    jbig2test::AppendSegment(segments, 2, 49, {}, 1, {});
  }
};

// Built on the first call and shared, so encoding stays out of the measured loop.
const Fixture& Data() {
  static const Fixture fixture;
  return fixture;
}

// Decodes the region into a page as the segment reader does; returns one byte of the
// page to keep the work observable, and the whole page when asked.
int DecodeOurs(const Fixture& f, std::vector<uint8_t>* pixels = nullptr) {
  // The context statistics adapt while decoding, so each call starts with a fresh, reset set;
  // keeping them from an earlier call would give wrong pixels.
  ArithmeticDecoderStats stats(JBIG2GenericRegion::ContextSize(0));
  stats.Reset();
  JBIG2Arithmetic decoder;
  decoder.Init(f.coded.data(), static_cast<int32_t>(f.coded.size()));
  JBIG2Bitmap size(kWidth, kHeight, false);
  auto* page = new JBIG2Bitmap(kWidth, kHeight, true);
  JBIG2GenericRegion region(&stats, &size, &decoder, NominalGenericAT(0), 1, 0);
  int32_t status = 0;
  JBIG2Bitmap* bitmap = region.DecodeRegion(&status);
  int result = -1;
  // A null bitmap leaves the result at -1. Otherwise the region is combined onto the page with OR,
  // a step that belongs to the timed work.
  if (bitmap != nullptr) {
    page->Compose(*bitmap, 0, 0, kComposeOr);
    // Byte 100 of row 300 covers pixels 800 to 807; DecodeJbig2dec reads the same byte.
    result = page->GetScanLine(300)[100];
    if (pixels != nullptr)
      pixels->assign(page->GetScan0(), page->GetScan0() + static_cast<size_t>(page->GetStride()) * kHeight);
    bitmap->Dispose();
  }
  page->Dispose();
  return result;
}

void Quiet(void*, const char*, Jbig2Severity, uint32_t) {}

int DecodeJbig2dec(const Fixture& f, std::vector<uint8_t>* pixels = nullptr) {
  // The embedded option fits a stream that starts directly with segments and has no file header.
  Jbig2Ctx* ctx = jbig2_ctx_new(nullptr, JBIG2_OPTIONS_EMBEDDED, nullptr, Quiet, nullptr);
  if (ctx == nullptr) return -1;
  jbig2_data_in(ctx, f.segments.data(), f.segments.size());
  jbig2_complete_page(ctx);
  Jbig2Image* image = jbig2_page_out(ctx);
  int result = -1;
  if (image != nullptr) {
    result = image->data[300 * image->stride + 100];
    // Copies the 310 bytes of pixels from each row and drops any row padding. DecodeOurs copies
    // whole strides, so the two pages can be equal only if our stride is 310 too.
    if (pixels != nullptr)
      for (uint32_t y = 0; y < image->height; ++y)
        pixels->insert(pixels->end(), image->data + y * image->stride, image->data + y * image->stride + (kWidth + 7) / 8);
    jbig2_release_page(ctx, image);
  }
  jbig2_ctx_free(ctx);
  return result;
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void BM_GenericPage(benchmark::State& state) {
  const Fixture& f = Data();
  std::vector<uint8_t> ourPage, theirPage;
  // Both decoders must give the same full page before anything is timed, since a ratio between
  // different results would mean nothing. The empty test catches the case where both fail.
  DecodeOurs(f, &ourPage);
  DecodeJbig2dec(f, &theirPage);
  if (ourPage.empty() || ourPage != theirPage) {
    state.SkipWithError("the two decoders disagree");
    return;
  }
  // Best of the runs on each side: the fairest figure on a machine that is busy elsewhere.
  double ours = 1e9, theirs = 1e9;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(DecodeOurs(f));
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(DecodeJbig2dec(f));
    const auto t2 = std::chrono::steady_clock::now();
    ours = std::min(ours, Seconds(t0, t1));
    theirs = std::min(theirs, Seconds(t1, t2));
    // The framework receives each run's time, while the counters below use the fastest runs, so
    // ours_ms can be lower than the reported mean.
    state.SetIterationTime(Seconds(t0, t1));
  }
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["jbig2dec_ms"] = theirs * 1e3;
  state.counters["ratio"] = ours / theirs;
  state.counters["coded_bytes"] = static_cast<double>(f.coded.size());
}
BENCHMARK(BM_GenericPage)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
