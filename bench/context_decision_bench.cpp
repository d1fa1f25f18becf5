// bench-library: tnvision
// The context decisions on the measured record of a 24-bit 2480 x 3508 page (A4 at 300 dpi), one
// thread: the bitonal decision on a page of black text on white, with a forcing option so that
// every scored candidate is examined and with a history that feeds the learned scores; the
// filled-colour decision on a page filled with one colour (the region inset from the page edge,
// so its quiet-zone checks read the surround), every history gate open. The page is measured
// once (colour detection pass, phase 1, phase 2 as the driver does in full mode); the loop times
// the decision alone. No other tool makes these decisions, so there is no peer: the figure is
// the time per call, to set beside the tens of milliseconds the measurement takes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "vision/analysis/BitonalContext.h"
#include "vision/analysis/ColorDetection.h"
#include "vision/analysis/ColorDetectionMetrics.h"
#include "vision/analysis/ContextDecision.h"
#include "vision/analysis/FilledColorContext.h"
#include "vision/analysis/Phase1Metrics.h"
#include "vision/analysis/Phase2Metrics.h"
#include "vision/analysis/PixelIntentDriver.h"

namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
constexpr int kStride = kWidth * 3;

// Black text lines on white paper with margins.
std::vector<uint8_t> TextPage() {
  std::vector<uint8_t> p(static_cast<size_t>(kStride) * kHeight, 255);
  for (int y = 250; y < kHeight - 250; ++y) {
    if ((y / 50) % 2 != 0 || y % 50 >= 30) continue;
    for (int x = 200; x < kWidth - 200; ++x)
      if ((x / 9) % 4 != 3 && ((x + y) / 3) % 3 == 0)
        std::memset(&p[static_cast<size_t>(y) * kStride + 3 * static_cast<size_t>(x)], 0, 3);
  }
  return p;
}

struct Record {
  ColorDetectionMetrics m;
  IntentStatistics stats;
  std::vector<int32_t> columns, rows, levels, hues, phase2, bands, paleTint, tables, recent, tally;
  std::vector<int64_t> bandSums;

  Record()
      : columns(static_cast<size_t>(kWidth) * 12), rows(static_cast<size_t>(kHeight) * 12),
        levels(33 * 256), hues(2 * 360), phase2(6 * 256), bands(4 * 20), paleTint(360),
        tables(4 * 25), recent(5), tally(25), bandSums(20) {
    std::memset(&m, 0, sizeof m);
    std::memset(&stats, 0, sizeof stats);
    stats.sizeScaleX = stats.sizeScaleY = 1.0f;
    m.intentStatistics = &stats;
    m.recentContexts = recent.data();
    m.contextTally = tally.data();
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
    m.optionFlags = 1u << 11;
  }

  // The measurement of the driver's full mode, of the page or of a region inset by `inset`.
  void Measure(const std::vector<uint8_t>& page, int inset = 0) {
    inset_ = inset;
    const int w = kWidth - 2 * inset, h = kHeight - 2 * inset;
    tn::analysis::ColorDetection pass(page.data(), kWidth, kHeight, 24, kStride, inset, inset, w,
                                      h, static_cast<int32_t>(m.optionFlags));
    pass.PerformAnalysis(&m);
    tn::analysis::ComputePhase1Metrics(&m, page.data(), kStride, 24, kWidth, kHeight, inset,
                                       inset, w, h);
    if (m.hsvCount > 0)
      tn::analysis::ComputePhase2Metrics(&m, page.data(), kStride, 24, kWidth, kHeight, inset,
                                         inset, w, h);
  }

  tn::analysis::IntentCall Call(const std::vector<uint8_t>& page) {
    tn::analysis::IntentCall call{};
    call.bits = page.data();
    call.width = kWidth, call.height = kHeight, call.stride = kStride;
    call.left = call.top = inset_;
    call.regionWidth = kWidth - 2 * inset_, call.regionHeight = kHeight - 2 * inset_;
    call.metrics = &m;
    call.options = m.optionFlags;
    call.shares = tn::analysis::ComputeIntentShares(m);
    return call;
  }

 private:
  int inset_ = 0;
};

// Argument 0: the text page as measured, decided at the first candidate (context 4). Argument 1:
// the same record without its white background, so that every candidate is scored and none is
// decided (the longest path).
void BM_IsBitonalContext(benchmark::State& state) {
  const std::vector<uint8_t> page = TextPage();
  Record record;
  record.Measure(page);
  // Bit 22 forces every candidate; a history of earlier text decisions feeds the learned parts.
  record.m.optionFlags |= uint64_t{1} << 22;
  record.m.intentScore = 10.0f, record.m.decisionCount = 12;
  record.recent = {4, 4, 8, 4, 4};
  record.tally[4] = 10, record.tally[8] = 2;
  record.tables[25 + 4] = 30, record.tables[25 + 8] = 5;
  bool history = true;
  if (state.range(0) == 1) {
    record.m.whiteBackground = 0;
    history = false;
  }
  tn::analysis::AxisFlags flags{true, true, true, true, false};
  const tn::analysis::ContextInputs in =
      tn::analysis::MakeContextInputs(record.Call(page), flags, history);
  int context = 0;
  for (auto _ : state) {
    record.m.threshold = 160, record.m.resultFlags = 0;
    context = tn::analysis::IsBitonalContext(in);
    benchmark::DoNotOptimize(context);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["context"] = context;
}
BENCHMARK(BM_IsBitonalContext)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A flat orange fill, the region inset by 120 pixels so that the quiet-zone checks read the
// surround. Every gate is open (bit 22 forces the tests; the recent contexts and the statistics
// tables feed the history terms). Argument 0: the decision from scratch; argument 1: the
// driver's bright-background proposal (context 23 alone, with its luminosity check of the
// surround). The counters give the context and the checks one call made.
void BM_IsFilledColorContext(benchmark::State& state) {
  std::vector<uint8_t> page(static_cast<size_t>(kStride) * kHeight);
  for (size_t i = 0; i < page.size(); i += 3) page[i] = 30, page[i + 1] = 140, page[i + 2] = 240;
  Record record;
  record.Measure(page, 120);
  record.m.optionFlags |= uint64_t{1} << 22;
  record.m.intentScore = 10.0f, record.m.decisionCount = 20;
  record.recent = {9, 15, 16, 18, 20};
  for (int k : {9, 15, 16, 18, 20, 21, 22, 23, 24}) record.tables[25 + k] = 3;
  tn::analysis::AxisFlags flags{true, true, true, true, false};
  tn::analysis::DecisionProbe probe;
  tn::analysis::IntentCall call = record.Call(page);
  call.probe = &probe;
  tn::analysis::ContextInputs in = tn::analysis::MakeContextInputs(call, flags, true);
  if (state.range(0) == 1) in.proposedContext = 23;
  int context = 0;
  for (auto _ : state) {
    record.m.resultFlags = 0;
    context = tn::analysis::IsFilledColorContext(in);
    benchmark::DoNotOptimize(context);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["context"] = context;
  const double calls = static_cast<double>(probe.filledDecisions);
  state.counters["quietZoneChecks"] = probe.quietZoneChecks / calls;
  state.counters["luminosityChecks"] = probe.luminosityChecks / calls;
}
BENCHMARK(BM_IsFilledColorContext)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
