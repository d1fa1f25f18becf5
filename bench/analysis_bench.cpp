// bench-library: tnvision
// Document analysis on a 24-bit 2480 x 3508 page (A4 at 300 dpi, text with a colour logo, a
// gray photograph and a coloured band), one thread: the colour detection pass over the whole
// page in full mode, phase 1 on a measured record, and the whole pixel-intent export in full mode
// on a fresh record for the 24-bit page and for its 8-bit gray twin (the 8-bit run includes the
// packed 24-bit copy). No other tool makes these measurements, so there is no peer to time: the
// figure is the time per page (items_per_second = pages/s).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "vision/analysis/ColorDetection.h"
#include "vision/analysis/ColorDetectionMetrics.h"
#include "vision/analysis/DocumentAnalyzer.h"
#include "vision/analysis/Phase1Metrics.h"

namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
constexpr int kStride = kWidth * 3;

const std::vector<uint8_t>& Page() {
  static const std::vector<uint8_t> page = [] {
    std::vector<uint8_t> p(static_cast<size_t>(kStride) * kHeight);
    uint32_t s = 2024;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        s = s * 1664525u + 1013904223u;
        int b = 245 + static_cast<int>(s >> 29), g = b, r = b;
        const bool textLine = (y / 50) % 2 == 0 && y % 50 < 30 && x > 200 && x < 2280;
        if (textLine && (x / 9) % 4 != 3 && ((x + y) / 3) % 3 == 0) b = g = r = 20;
        if (y > 300 && y < 700 && x > 1700 && x < 2200) b = 200, g = 60, r = 20;  // logo
        if (y > 1500 && y < 2500 && x > 300 && x < 1300) {                     // photograph
          const int v = 60 + ((x - 300) * 150) / 1000 + static_cast<int>(s >> 30);
          b = g = r = v;
        }
        if (y > 3000 && y < 3100) b = 30, g = 180, r = 240;  // coloured band
        uint8_t* q = &p[static_cast<size_t>(y) * kStride + 3 * static_cast<size_t>(x)];
        q[0] = static_cast<uint8_t>(b), q[1] = static_cast<uint8_t>(g), q[2] = static_cast<uint8_t>(r);
      }
    }
    return p;
  }();
  return page;
}

// A record with every buffer the measurement passes fill.
struct Record {
  ColorDetectionMetrics m;
  IntentStatistics stats;
  std::vector<int32_t> columns, rows, levels, hues, phase2, bands, paleTint, tables;
  std::vector<int64_t> bandSums;

  Record(int regionWidth, int regionHeight)
      : columns(static_cast<size_t>(regionWidth) * 12), rows(static_cast<size_t>(regionHeight) * 12),
        levels(33 * 256), hues(2 * 360), phase2(6 * 256), bands(4 * 20), paleTint(360),
        tables(4 * 25), bandSums(20) {
    std::memset(&m, 0, sizeof m);
    std::memset(&stats, 0, sizeof stats);
    stats.sizeScaleX = stats.sizeScaleY = 1.0f;
    m.intentStatistics = &stats;
    m.columnTallies = columns.data();
    m.rowTallies = rows.data();
    int32_t** level[] = {
        &m.chromaHist, &m.strongColorChromaHist, &m.darkChromaHist, &m.darkNeutralChromaHist,
        &m.nonDarkNeutralChromaHist, &m.darkNeutralGrayHist, &m.darkGrayHist,
        &m.darkGrayUnmaskedHist, &m.flatGrayHist, &m.flatGrayUnmaskedHist, &m.grayHist,
        &m.grayUnmaskedHist, &m.lumaHist, &m.lumaUnmaskedHist, &m.chromaUnmaskedHist,
        &m.plainGrayHist, &m.neutralGrayHist, &m.hsvRedHist, &m.hsvRedUnmaskedHist,
        &m.hsvGreenHist, &m.hsvGreenUnmaskedHist, &m.hsvBlueHist, &m.hsvBlueUnmaskedHist,
        &m.redHist, &m.redUnmaskedHist, &m.greenHist, &m.greenUnmaskedHist, &m.blueHist,
        &m.blueUnmaskedHist, &m.valueHist, &m.valueUnmaskedHist, &m.saturationHist,
        &m.saturationUnmaskedHist};
    for (int i = 0; i < 33; ++i) *level[i] = &levels[static_cast<size_t>(i) * 256];
    m.hueHist = &hues[0];
    m.hueUnmaskedHist = &hues[360];
    int32_t** p2[] = {&m.hue1ValueHist, &m.hue1SaturationHist, &m.hue2ValueHist,
                      &m.hue2SaturationHist, &m.hue3ValueHist, &m.hue3SaturationHist};
    for (int i = 0; i < 6; ++i) *p2[i] = &phase2[static_cast<size_t>(i) * 256];
    m.bandFarColorCounts = &bands[0];
    m.bandFarHueCounts = &bands[20];
    m.bandOffHueCounts = &bands[40];
    m.bandSampleCounts = &bands[60];
    m.bandColorDistanceSums = bandSums.data();
    m.paleTintHueHist = paleTint.data();
    for (int i = 0; i < 4; ++i) stats.contextTables[i] = &tables[static_cast<size_t>(i) * 25];
    m.optionFlags = 1u << 11;  // full analysis
  }
};

void BM_ColorDetectionPass(benchmark::State& state) {
  const auto& page = Page();
  Record record(kWidth, kHeight);
  for (auto _ : state) {
    tn::analysis::ColorDetection pass(page.data(), kWidth, kHeight, 24, kStride, 0, 0, kWidth,
                                      kHeight, static_cast<int32_t>(record.m.optionFlags));
    benchmark::DoNotOptimize(pass.PerformAnalysis(&record.m));
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["whiteCount"] = record.m.whiteCount;
}
BENCHMARK(BM_ColorDetectionPass)->Unit(benchmark::kMillisecond);

// Phase 1 on the measured record of the page's text block (a region inside the page, so the
// outer bands and the quiet zone read pixels around it; the rest reads histograms and tallies).
void BM_Phase1Metrics(benchmark::State& state) {
  const auto& page = Page();
  constexpr int kLeft = 150, kTop = 120, kRegionWidth = 2180, kRegionHeight = 3280;
  Record record(kRegionWidth, kRegionHeight);
  tn::analysis::ColorDetection pass(page.data(), kWidth, kHeight, 24, kStride, kLeft, kTop,
                                    kRegionWidth, kRegionHeight,
                                    static_cast<int32_t>(record.m.optionFlags));
  pass.PerformAnalysis(&record.m);
  for (auto _ : state) {
    benchmark::DoNotOptimize(tn::analysis::ComputePhase1Metrics(
        &record.m, page.data(), kStride, 24, kWidth, kHeight, kLeft, kTop, kRegionWidth,
        kRegionHeight));
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["whiteQuietZone"] = record.m.whiteQuietZoneResult;
}
BENCHMARK(BM_Phase1Metrics)->Unit(benchmark::kMillisecond);

const std::vector<uint8_t>& GrayPage() {
  static const std::vector<uint8_t> gray = [] {
    const auto& page = Page();
    std::vector<uint8_t> g(static_cast<size_t>(kWidth) * kHeight);
    for (size_t i = 0; i < g.size(); ++i)
      g[i] = static_cast<uint8_t>((page[3 * i] + page[3 * i + 1] + page[3 * i + 2]) / 3);
    return g;
  }();
  return gray;
}

// The whole export on the page: measurement (pass, phase 1, phase 2) and the decision.
void BM_GetPixelIntents(benchmark::State& state) {
  const int bpp = static_cast<int>(state.range(0));
  std::vector<uint8_t> pixels = bpp == 24 ? Page() : GrayPage();
  const int stride = bpp == 24 ? kStride : kWidth;
  Record record(kWidth, kHeight);
  for (auto _ : state) {
    record.m.cacheWord = 0;
    benchmark::DoNotOptimize(DOCUMENTANALYZER_GetPixelIntents(
        pixels.data(), kWidth, kHeight, bpp, stride, 0, 0, kWidth, kHeight, &record.m));
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["hsvCount"] = record.m.hsvCount;
}
BENCHMARK(BM_GetPixelIntents)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
