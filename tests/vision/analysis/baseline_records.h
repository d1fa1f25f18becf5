// Baseline records of the decision tests: labelled synthetic pages measured the way the driver
// measures them in full mode (colour detection pass, phase 1, phase 2 on a record whose buffers
// start at 0), frozen as small text files in tests/vision/analysis/baselines/ (every scalar
// field by name, every buffer the decisions read as level:count pairs of its non-zero bins). A
// test checks that measuring the pages again gives the frozen records.
#pragma once

#include <climits>
#include <cstdio>
#include <limits>
#include <type_traits>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "analysis_test_util.h"
#include "vision/analysis/ColorDetection.h"
#include "vision/analysis/Phase1Metrics.h"
#include "vision/analysis/Phase2Metrics.h"

namespace tnanalysis_test {

inline constexpr uint64_t kFullMode = uint64_t{1} << 11;

// The frozen pages: black text on white, a neutral gray photograph, a colour page, a saturated
// flat blue fill (all 256 x 256, from analysis_model.py's pages).
inline const std::vector<std::string>& BaselinePages() {
  static const std::vector<std::string> pages = {"text", "gray", "colour", "blue"};
  return pages;
}

inline std::string BaselinePath(const std::string& page) {
  return std::string(TN_SOURCE_DIR) + "/tests/vision/analysis/baselines/" + page + ".txt";
}

// What the driver measures in full mode before its rules, into a record whose buffers are 0.
inline int32_t MeasureFull(Image& img, int left, int top, int w, int h, Record& rec,
                           uint64_t options = kFullMode) {
  rec.ZeroBuffers();
  for (auto& v : rec.phase2Levels) std::fill(v.begin(), v.end(), 0);
  for (auto& v : rec.bands) std::fill(v.begin(), v.end(), 0);
  std::fill(rec.bandSums.begin(), rec.bandSums.end(), 0);
  rec.m.optionFlags = options;
  tn::analysis::ColorDetection pass(img.data.data(), img.width, img.height, 24, img.stride, left,
                                    top, w, h, static_cast<int32_t>(options & 0xFFFFFFFFu));
  int32_t status = pass.PerformAnalysis(&rec.m);
  if (status != 0) return status;
  status = tn::analysis::ComputePhase1Metrics(&rec.m, img.data.data(), img.stride, 24, img.width,
                                              img.height, left, top, w, h);
  if (status != 0) return status;
  if ((options & kFullMode) && rec.m.hsvCount > 0)
    tn::analysis::ComputePhase2Metrics(&rec.m, img.data.data(), img.stride, 24, img.width,
                                       img.height, left, top, w, h);
  return 0;
}

// The record's buffers by field name, with their lengths.
struct BufferField {
  const char* name;
  int32_t* ColorDetectionMetrics::*field;
  int length;
};
inline const std::vector<BufferField>& BufferFields() {
  using M = ColorDetectionMetrics;
  static std::vector<BufferField> fields = [] {
    std::vector<BufferField> f;
    for (const auto& [name, field] : HistogramFields())
      f.push_back({name.c_str(), field, name.rfind("hue", 0) == 0 ? 360 : 256});
    const BufferField more[] = {
        {"hue1ValueHist", &M::hue1ValueHist, 256},       {"hue1SaturationHist", &M::hue1SaturationHist, 256},
        {"hue2ValueHist", &M::hue2ValueHist, 256},       {"hue2SaturationHist", &M::hue2SaturationHist, 256},
        {"hue3ValueHist", &M::hue3ValueHist, 256},       {"hue3SaturationHist", &M::hue3SaturationHist, 256},
        {"bandFarColorCounts", &M::bandFarColorCounts, 20}, {"bandFarHueCounts", &M::bandFarHueCounts, 20},
        {"bandOffHueCounts", &M::bandOffHueCounts, 20},  {"bandSampleCounts", &M::bandSampleCounts, 20},
        {"paleTintHueHist", &M::paleTintHueHist, 360}};
    f.insert(f.end(), std::begin(more), std::end(more));
    return f;
  }();
  return fields;
}

inline std::string RecordText(const ColorDetectionMetrics& m) {
  std::ostringstream out;
  char buf[64];
  auto put = [&](const char* name, double v, const char* format) {
    std::snprintf(buf, sizeof buf, format, v);
    out << name << ' ' << buf << '\n';
  };
#define TN_FIELD(type, name) put(#name, static_cast<double>(m.name), "%.17g");
#define TN_PAIR(name)                                                                  \
  std::snprintf(buf, sizeof buf, "%.9g %.9g", static_cast<double>(m.name[0]),          \
                static_cast<double>(m.name[1]));                                       \
  out << #name << ' ' << buf << '\n';
#include "record_fields.inc"
#undef TN_FIELD
#undef TN_PAIR
  for (const BufferField& f : BufferFields()) {
    const int32_t* h = m.*f.field;
    out << f.name;
    for (int i = 0; i < f.length; ++i)
      if (h[i] != 0) out << ' ' << i << ':' << h[i];
    out << '\n';
  }
  out << "bandColorDistanceSums";
  for (int i = 0; i < 20; ++i)
    if (m.bandColorDistanceSums[i] != 0) out << ' ' << i << ':' << m.bandColorDistanceSums[i];
  out << '\n';
  return out.str();
}

// Fills a record from a frozen text: every scalar field and buffer it names (the other bins 0);
// the statistics block, history buffers and tallies are left as they are.
inline void LoadRecordText(const std::string& text, Record& rec) {
  ColorDetectionMetrics& m = rec.m;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string name;
    s >> name;
    bool known = false;
#define TN_FIELD(type, field)                              \
  if (name == #field) {                                    \
    double v = 0;                                          \
    s >> v;                                                \
    m.field = static_cast<type>(v);                        \
    known = true;                                          \
  }
#define TN_PAIR(field)                                     \
  if (name == #field) {                                    \
    s >> m.field[0] >> m.field[1];                         \
    known = true;                                          \
  }
#include "record_fields.inc"
#undef TN_FIELD
#undef TN_PAIR
    if (known) continue;
    std::string pair;
    if (name == "bandColorDistanceSums") {
      std::fill(m.bandColorDistanceSums, m.bandColorDistanceSums + 20, 0);
      while (s >> pair) {
        const size_t colon = pair.find(':');
        m.bandColorDistanceSums[std::stoi(pair.substr(0, colon))] = std::stoll(pair.substr(colon + 1));
      }
      continue;
    }
    for (const BufferField& f : BufferFields()) {
      if (name != f.name) continue;
      int32_t* h = m.*f.field;
      std::fill(h, h + f.length, 0);
      while (s >> pair) {
        const size_t colon = pair.find(':');
        h[std::stoi(pair.substr(0, colon))] = static_cast<int32_t>(std::stol(pair.substr(colon + 1)));
      }
      known = true;
    }
    EXPECT_TRUE(known || name.empty()) << "unknown baseline line: " << name;
  }
}

// A zeroed record (every buffer 0, history empty) holding a frozen baseline.
inline void LoadBaseline(const std::string& page, Record& rec) {
  rec.ZeroBuffers();
  for (auto& v : rec.phase2Levels) std::fill(v.begin(), v.end(), 0);
  for (auto& v : rec.bands) std::fill(v.begin(), v.end(), 0);
  const std::vector<uint8_t> bytes = tntest::ReadFile(BaselinePath(page));
  ASSERT_FALSE(bytes.empty()) << BaselinePath(page);
  LoadRecordText(std::string(bytes.begin(), bytes.end()), rec);
}

// A hostile record for the robustness sweeps of the decisions: every scalar field, histogram
// bin and history entry random (extreme and negative counts, floats that are infinite or not a
// number, hues far outside 0..359), the option word random.
inline void ScrambleRecord(Record& rec, tntest::Rng& rng) {
  auto anyInt = [&]() -> int32_t {
    switch (rng.below(6)) {
      case 0: return 0;
      case 1: return static_cast<int32_t>(rng.below(300)) - 20;
      case 2: return INT32_MAX - static_cast<int32_t>(rng.below(3));
      case 3: return INT32_MIN + static_cast<int32_t>(rng.below(3));
      default: return static_cast<int32_t>(rng.below(70000));
    }
  };
  auto anyFloat = [&]() -> float {
    switch (rng.below(8)) {
      case 0: return std::numeric_limits<float>::quiet_NaN();
      case 1: return std::numeric_limits<float>::infinity();
      case 2: return -std::numeric_limits<float>::infinity();
      case 3: return -1.0f;
      case 4: return 1e30f;
      default: return static_cast<float>(rng.below(40000)) / 100.0f;
    }
  };
  ColorDetectionMetrics& m = rec.m;
#define TN_FIELD(type, name)                                                            \
  if constexpr (std::is_floating_point_v<type>) m.name = static_cast<type>(anyFloat()); \
  else m.name = static_cast<type>(anyInt());
#define TN_PAIR(name) m.name[0] = anyFloat(), m.name[1] = anyFloat();
#include "record_fields.inc"
#undef TN_FIELD
#undef TN_PAIR
  m.optionFlags = rng.next();
  for (const BufferField& f : BufferFields()) {
    int32_t* h = m.*f.field;
    for (int i = 0; i < f.length; ++i) h[i] = rng.below(4) == 0 ? anyInt() : 0;
  }
  for (int i = 0; i < 20; ++i) m.bandColorDistanceSums[i] = static_cast<int64_t>(rng.next());
  for (auto& v : rec.recent) v = anyInt() % 30;
  for (auto& v : rec.tally) v = anyInt();
  for (auto& t : rec.contextTables)
    for (auto& v : t) v = anyInt();
  rec.stats.statisticsKind = anyInt(), rec.stats.statisticsMode = anyInt();
  rec.stats.statisticsLevel = anyFloat();
  rec.stats.sizeScaleX = anyFloat(), rec.stats.sizeScaleY = anyFloat();
  rec.stats.statisticsFlagA = static_cast<uint8_t>(rng.below(2));
  rec.stats.statisticsFlagB = static_cast<uint8_t>(rng.below(2));
}

}  // namespace tnanalysis_test
