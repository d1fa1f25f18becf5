// Row tables of the context decisions: a frozen baseline record (with the page it was measured
// on, for the tests that look at the surround) plus a small change per row, the expected result
// and the walk through the score beside it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "analysis_test_util.h"
#include "baseline_records.h"
#include "vision/analysis/BitonalContext.h"
#include "vision/analysis/ContextDecision.h"
#include "vision/analysis/FilledColorContext.h"
#include "vision/analysis/PixelIntentDriver.h"

namespace tnanalysis_test {

using M = ColorDetectionMetrics;
using tn::analysis::AxisFlags;
using tn::analysis::ContextInputs;
using tn::analysis::DecisionProbe;

constexpr int32_t kUntouched = -55;  // saturationThreshold before a decision
constexpr uint32_t kBit4 = 1u << 4, kBit10 = 1u << 10, kBit11 = 1u << 11, kBit13 = 1u << 13;
constexpr uint32_t kBit17 = 1u << 17, kBit18 = 1u << 18, kBit19 = 1u << 19;

// The labelled 256 x 256 pages of the model.
inline const std::string& Pages() {
  static const std::string dir = ModelOutput("pages");
  return dir;
}

inline const Image& PageImage(const std::string& page) {
  static std::map<std::string, Image> images;
  auto it = images.find(page);
  if (it == images.end()) it = images.emplace(page, ModelCase(Pages() + "/" + page).image).first;
  return it->second;
}

// A baseline record in full mode with the driver's entry values, the four uniformity flags the
// driver derives for the baselines (all true), no history and no forcing option. The region is
// the whole page unless a row moves it; a row changes the record (before the shares are taken)
// and may change the parameter block afterwards.
class Decision {
 public:
  explicit Decision(const std::string& page) : page_(page) {
    LoadBaseline(page, rec);
    M& m = rec.m;
    m.optionFlags = kFullMode;
    m.pixelIntent = -1, m.context = 0, m.resultFlags = 0, m.threshold = 160;
    m.secondThreshold = 0, m.saturationThreshold = kUntouched;
    flags.darkUniformityFlag = flags.midGrayUniformityFlag = true;
    flags.colorUniformityFlag = flags.otherUniformityFlag = true;
  }
  M& m() { return rec.m; }
  void Option(int bit) { rec.m.optionFlags |= uint64_t{1} << bit; }
  void Recent(std::initializer_list<int> contexts) {
    size_t i = 0;
    for (int c : contexts) rec.recent[i++] = c;
  }
  // The learned table of intentScore 1 (the first bucket) and the score that selects it.
  void LearnedTable(std::initializer_list<std::pair<int, int>> counts) {
    rec.m.intentScore = 1.0f;
    for (const auto& [k, n] : counts) rec.contextTables[0][k] = n;
  }
  // Tally shares: decisionCount and the tally of each listed context.
  void Tally(int decisions, std::initializer_list<std::pair<int, int>> counts) {
    rec.m.decisionCount = decisions;
    for (const auto& [k, n] : counts) rec.tally[k] = n;
  }
  // The region inside the page (its pixels are read by the surround checks).
  void Region(int l, int t, int w, int h) { left = l, top = t, width = w, height = h; }

  ContextInputs Inputs() {
    const Image& image = PageImage(page_);
    tn::analysis::IntentCall call{};
    call.metrics = &rec.m;
    call.options = rec.m.optionFlags;
    call.shares = tn::analysis::ComputeIntentShares(rec.m);
    call.bits = image.data.data();
    call.width = image.width, call.height = image.height, call.stride = image.stride;
    call.left = left, call.top = top, call.regionWidth = width, call.regionHeight = height;
    call.probe = &probe;
    ContextInputs in = tn::analysis::MakeContextInputs(call, flags, history);
    in.proposedContext = proposed;
    if (tweak) tweak(in);
    return in;
  }

  Record rec{4, 4};
  AxisFlags flags;
  bool history = false;
  int left = 0, top = 0, width = 256, height = 256;
  int proposed = -1;  // the filled-colour decision's proposal
  DecisionProbe probe;
  std::function<void(ContextInputs&)> tweak;

 private:
  std::string page_;
};

struct Row {
  const char* walk;  // why the row decides as it does
  const char* page;
  std::function<void(Decision&)> setup;
  int expected;
  std::function<void(const M&)> check;
  std::function<void(const DecisionProbe&)> calls = nullptr;  // what the decision called
};

inline void RunRows(const std::vector<Row>& rows, int (*decide)(const ContextInputs&)) {
  for (const Row& row : rows) {
    Decision d(row.page);
    row.setup(d);
    EXPECT_EQ(decide(d.Inputs()), row.expected) << row.walk;
    SCOPED_TRACE(row.walk);
    if (row.check) row.check(d.m());
    if (row.calls) row.calls(d.probe);
  }
}

inline void RunBitonalRows(const std::vector<Row>& rows) {
  RunRows(rows, &tn::analysis::IsBitonalContext);
}
inline void RunFilledRows(const std::vector<Row>& rows) {
  RunRows(rows, &tn::analysis::IsFilledColorContext);
}

}  // namespace tnanalysis_test
