// bench-library: tnvision
// The whole pixel-intent export on the labelled A4 pages at 300 dpi (2480 x 3508, 24 bits,
// written by tests/vision/intent_pages/intent_pages.py): black text on white, a neutral gray
// photograph, a colour photograph-like page, a saturated flat colour fill, a white page; each in
// quick mode (options 0), in full mode (option bit 11) and in full mode with the refinement
// stage (bits 0 and 11), on a fresh record each time, one thread. No other tool makes these
// decisions, so there is no peer: the figure is the time per page; the counter `intent` is the
// decision.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "vision/analysis/ColorDetectionMetrics.h"
#include "vision/analysis/DocumentAnalyzer.h"

namespace {

constexpr int kWidth = 2480, kHeight = 3508, kStride = kWidth * 3;
const char* const kPages[] = {"text", "gray", "colour", "fill", "white"};

std::string PageDir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/intent-pages-XXXXXX";
    const char* made = mkdtemp(pattern);
    std::string d = made != nullptr ? made : "/tmp";
    const std::string cmd = std::string("/usr/bin/python3 ") + TN_BENCH_SOURCE_DIR +
                            "/tests/vision/intent_pages/intent_pages.py " + d + " " +
                            std::to_string(kWidth) + " " + std::to_string(kHeight);
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "page generation failed: %s\n", cmd.c_str());
    return d;
  }();
  // The pages (some 300 MB) go when the program ends.
  static const struct Cleanup {
    ~Cleanup() {
      if (dir.rfind("/tmp/intent-pages-", 0) == 0) std::system(("rm -rf '" + dir + "'").c_str());
    }
  } cleanup;
  return dir;
}

std::vector<uint8_t> LoadPage(const char* name) {
  std::ifstream in(PageDir() + "/" + name + ".bgr", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A record with every buffer the analysis fills, all at 0.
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
  }
};

// Arguments: the page (index into kPages) and the options (0, 2048 or 2049).
void BM_GetPixelIntents(benchmark::State& state) {
  const char* name = kPages[state.range(0)];
  std::vector<uint8_t> page = LoadPage(name);
  if (page.size() != static_cast<size_t>(kStride) * kHeight) {
    state.SkipWithError("page not generated");
    return;
  }
  state.SetLabel(std::string(name) + " options " + std::to_string(state.range(1)));
  int32_t intent = -2;
  for (auto _ : state) {
    state.PauseTiming();
    auto record = std::make_unique<Record>();
    record->m.optionFlags = static_cast<uint64_t>(state.range(1));
    state.ResumeTiming();
    DOCUMENTANALYZER_GetPixelIntents(page.data(), kWidth, kHeight, 24, kStride, 0, 0, kWidth,
                                     kHeight, &record->m);
    intent = record->m.pixelIntent;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["intent"] = intent;
}
BENCHMARK(BM_GetPixelIntents)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 2048, 2049}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
