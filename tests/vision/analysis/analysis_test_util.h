// Helpers of the document-analysis tests: images, a record with every buffer it points to, and
// the reader of the numpy model's result files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/tn_test_support.h"
#include "vision/analysis/ColorDetection.h"
#include "vision/analysis/ColorDetectionMetrics.h"

namespace tnanalysis_test {

// A raw top-down pixel buffer (blue, green, red order at 24 and 32 bpp).
struct Image {
  int width = 0, height = 0, bpp = 24, stride = 0;
  std::vector<uint8_t> data;

  Image() = default;
  // Each row is rounded up to a multiple of 4 bytes and then gets 4 more: 10 pixels at 24 bpp take
  // 30 bytes, rounded to 32, stride 36. The fill value covers the padding too. `stride` is
  // declared before `data`, so it is already set when it sizes the buffer.
  Image(int w, int h, int depth = 24, uint8_t fill = 255)
      : width(w), height(h), bpp(depth), stride((w * depth / 8 + 3) / 4 * 4 + 4),
        data(static_cast<size_t>(stride) * h, fill) {}
  // No bounds check: x and y must lie inside the image. The pointer is lost once `data` is
  // replaced or resized.
  uint8_t* px(int x, int y) { return data.data() + static_cast<size_t>(y) * stride + x * (bpp / 8); }
  void Set(int x, int y, int blue, int green, int red) {
    uint8_t* p = px(x, y);
    // At 8 bpp the `blue` argument is the whole pixel, and green and red are ignored. At 32 bpp
    // the code below leaves the fourth byte at its earlier value.
    if (bpp == 8) {
      p[0] = static_cast<uint8_t>(blue);
      return;
    }
    p[0] = static_cast<uint8_t>(blue), p[1] = static_cast<uint8_t>(green), p[2] = static_cast<uint8_t>(red);
  }
  // The rectangle is not clipped, so it must fit in the image; a zero or negative width or height
  // writes nothing.
  void Fill(int x0, int y0, int w, int h, int blue, int green, int red) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) Set(x, y, blue, green, red);
  }
  void FillAll(int blue, int green, int red) { Fill(0, 0, width, height, blue, green, red); }
};

// 1-bit mask, most significant bit first, set = masked.
struct Mask {
  int stride = 0;
  std::vector<uint8_t> data;
  Mask() = default;
  // One byte more than the packed row: 10 pixels need 2 bytes and the stride is 3, so readers must
  // step by `stride`. All bits start clear, which means nothing is masked.
  Mask(int w, int h) : stride((w + 7) / 8 + 1), data(static_cast<size_t>(stride) * h, 0) {}
  // Pixel 10 is bit 0x80 >> 2 = 0x20 of byte 1 in its row. Bits are only added here, never
  // cleared.
  void Set(int x, int y) { data[static_cast<size_t>(y) * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8)); }
};

// A ColorDetectionMetrics record with every buffer it points to, filled with a pattern so that
// stale contents show. Not movable: the record points into its own storage.
class Record {
 public:
  static constexpr int32_t kStale = 0x5A5A5A5A;
  Record(int regionWidth, int regionHeight) {
    // Scalars start at 0 and pointers at null, and the padding bytes get a fixed value, which
    // matters because RecordSnapshot compares the raw bytes.
    std::memset(&m, 0, sizeof m);
    // Twelve tallies for each region column, and below for each row. A zero or negative size gives
    // an empty buffer instead of a huge unsigned one.
    columns.assign(static_cast<size_t>(regionWidth > 0 ? regionWidth : 0) * 12, kStale);
    rows.assign(static_cast<size_t>(regionHeight > 0 ? regionHeight : 0) * 12, kStale);
    for (auto& h : levels) h.assign(256, kStale);
    for (auto& h : hues) h.assign(360, kStale);
    for (auto& h : phase2Levels) h.assign(256, kStale);
    for (auto& h : bands) h.assign(20, kStale);
    bandSums.assign(20, kStale);
    paleTint.assign(360, kStale);
    // The decision history starts empty, not stale. The tally and the four context tables have 25
    // entries indexed by context number, 0 to 24.
    recent.assign(5, 0);
    tally.assign(25, 0);
    for (auto& t : contextTables) t.assign(25, 0);
    std::memset(&stats, 0, sizeof stats);
    for (int i = 0; i < 4; ++i) stats.contextTables[i] = contextTables[i].data();
    stats.sizeScaleX = stats.sizeScaleY = 1.0f;
    // Comes last because it takes the address of each vector's storage. From here on the vectors
    // may be refilled in place but not resized, or the record would point at freed memory.
    Wire();
  }
  // A copied `m` would still point into the vectors of the source object.
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  // Every histogram and tally to zero (records filled by hand).
  void ZeroBuffers() {
    // Filling in place keeps the record's pointers valid. The phase 2 levels, the bands and their
    // sums are not touched here; MeasureFull and LoadBaseline clear those themselves.
    for (auto* v : {&columns, &rows, &paleTint}) std::fill(v->begin(), v->end(), 0);
    for (auto& h : levels) std::fill(h.begin(), h.end(), 0);
    for (auto& h : hues) std::fill(h.begin(), h.end(), 0);
  }

  ColorDetectionMetrics m;
  std::vector<int32_t> columns, rows;
  std::vector<int32_t> levels[33], hues[2], phase2Levels[6], bands[4], paleTint, recent, tally;
  std::vector<int64_t> bandSums;
  std::vector<int32_t> contextTables[4];
  IntentStatistics stats;

 private:
  void Wire() {
    m.intentStatistics = &stats;
    m.recentContexts = recent.data();
    m.contextTally = tally.data();
    m.columnTallies = columns.data();
    m.rowTallies = rows.data();
    // Addresses of the record's pointer members, so that one loop can hang levels[i] on entry i.
    // These are the 256-bin histograms; a new one needs an entry here, a larger `levels` array and
    // a higher loop bound.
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
    for (int i = 0; i < 33; ++i) *level[i] = levels[i].data();
    m.hueHist = hues[0].data();
    m.hueUnmaskedHist = hues[1].data();
    int32_t** p2[] = {&m.hue1ValueHist, &m.hue1SaturationHist, &m.hue2ValueHist,
                      &m.hue2SaturationHist, &m.hue3ValueHist, &m.hue3SaturationHist};
    for (int i = 0; i < 6; ++i) *p2[i] = phase2Levels[i].data();
    m.bandFarColorCounts = bands[0].data();
    m.bandFarHueCounts = bands[1].data();
    m.bandOffHueCounts = bands[2].data();
    m.bandSampleCounts = bands[3].data();
    m.bandColorDistanceSums = bandSums.data();
    m.paleTintHueHist = paleTint.data();
  }
};

// Every byte of a record and of the buffers it points to, to compare two runs on the same
// Record object or to put it back as it was.
struct RecordSnapshot {
  std::vector<uint8_t> bytes;
  std::vector<std::vector<int32_t>> buffers;
  std::vector<int64_t> sums;

  // The constructor and Restore both walk this list, so its order is what pairs a saved copy with
  // its buffer. `bandSums` is handled apart because its elements are 64-bit.
  static std::vector<std::vector<int32_t>*> Buffers(Record& r) {
    std::vector<std::vector<int32_t>*> all = {&r.columns, &r.rows, &r.paleTint, &r.recent, &r.tally};
    for (auto& v : r.levels) all.push_back(&v);
    for (auto& v : r.hues) all.push_back(&v);
    for (auto& v : r.phase2Levels) all.push_back(&v);
    for (auto& v : r.bands) all.push_back(&v);
    for (auto& v : r.contextTables) all.push_back(&v);
    return all;
  }
  explicit RecordSnapshot(Record& r) {
    bytes.resize(sizeof r.m);
    std::memcpy(bytes.data(), &r.m, sizeof r.m);
    for (auto* v : Buffers(r)) buffers.push_back(*v);
    sums = r.bandSums;
  }
  // Contents back in place (the record keeps pointing at the same storage).
  void Restore(Record& r) const {
    // The saved bytes include the record's pointers, so restoring into a different Record would
    // make it point at the first one's storage.
    std::memcpy(&r.m, bytes.data(), sizeof r.m);
    auto all = Buffers(r);
    for (size_t i = 0; i < all.size(); ++i) std::copy(buffers[i].begin(), buffers[i].end(), all[i]->begin());
    std::copy(sums.begin(), sums.end(), r.bandSums.begin());
  }
  // The record is compared byte by byte: a NaN equals the same NaN, while 0.0 and -0.0 differ.
  // Snapshots of two separate Record objects differ through their pointers alone.
  bool operator==(const RecordSnapshot& o) const {
    return bytes == o.bytes && buffers == o.buffers && sums == o.sums;
  }
};

// Runs the colour detection pass over a region of a 24-bit image.
inline int32_t RunPass(Image& image, int left, int top, int regionWidth, int regionHeight,
                       Record& record, uint64_t options = 0, const Mask* mask = nullptr) {
  // The record carries all 64 option bits, while the pass's constructor gets only the low 32, so
  // an option such as bit 34 travels through the record alone.
  record.m.optionFlags = options;
  // Written on every run, so a mask from an earlier run does not linger. The pointer stays in the
  // record afterwards and is valid only while the mask lives.
  record.m.maskBits = mask ? mask->data.data() : nullptr;
  record.m.maskStride = mask ? mask->stride : 0;
  tn::analysis::ColorDetection pass(image.data.data(), image.width, image.height, 24, image.stride,
                                    left, top, regionWidth, regionHeight,
                                    static_cast<int32_t>(options & 0xFFFFFFFFu));
  return pass.PerformAnalysis(&record.m);
}

// The record's scalar fields and histograms by name (those the model writes).
inline const std::map<std::string, int32_t ColorDetectionMetrics::*>& CountFields() {
  // The macro turns each member name into its own key, so the names in a model file must match the
  // members exactly.
  static const std::map<std::string, int32_t ColorDetectionMetrics::*> fields = {
#define TN_F(name) {#name, &ColorDetectionMetrics::name}
      TN_F(pixelCount), TN_F(unmaskedCount), TN_F(strongColorCount),
      TN_F(strongColorUnmaskedCount), TN_F(colorPixelCount), TN_F(flatGrayCount),
      TN_F(flatGrayUnmaskedCount), TN_F(darkCount), TN_F(darkUnmaskedCount),
      TN_F(darkNeutralCount), TN_F(darkNeutralUnmaskedCount), TN_F(midGrayCount),
      TN_F(lightCount), TN_F(lightUnmaskedCount), TN_F(whiteCount), TN_F(lightUnmaskedTotal),
      TN_F(hsvUnmaskedCount), TN_F(hsvCount), TN_F(achromaticCount),
      TN_F(achromaticUnmaskedCount),
#undef TN_F
  };
  return fields;
}

inline const std::map<std::string, int32_t* ColorDetectionMetrics::*>& HistogramFields() {
  // BufferFields builds on this map: it keeps pointers to the key strings, takes a name starting
  // with "hue" as 360 bins and any other as 256, and its order sets the line order of the frozen
  // baselines.
  static const std::map<std::string, int32_t* ColorDetectionMetrics::*> fields = {
#define TN_H(name) {#name, &ColorDetectionMetrics::name}
      TN_H(chromaHist), TN_H(strongColorChromaHist), TN_H(darkChromaHist),
      TN_H(darkNeutralChromaHist), TN_H(nonDarkNeutralChromaHist), TN_H(darkNeutralGrayHist),
      TN_H(darkGrayHist), TN_H(darkGrayUnmaskedHist), TN_H(flatGrayHist),
      TN_H(flatGrayUnmaskedHist), TN_H(grayHist), TN_H(grayUnmaskedHist), TN_H(lumaHist),
      TN_H(lumaUnmaskedHist), TN_H(chromaUnmaskedHist), TN_H(plainGrayHist),
      TN_H(neutralGrayHist), TN_H(hsvRedHist), TN_H(hsvRedUnmaskedHist), TN_H(hsvGreenHist),
      TN_H(hsvGreenUnmaskedHist), TN_H(hsvBlueHist), TN_H(hsvBlueUnmaskedHist), TN_H(redHist),
      TN_H(redUnmaskedHist), TN_H(greenHist), TN_H(greenUnmaskedHist), TN_H(blueHist),
      TN_H(blueUnmaskedHist), TN_H(valueHist), TN_H(valueUnmaskedHist), TN_H(saturationHist),
      TN_H(saturationUnmaskedHist), TN_H(hueHist), TN_H(hueUnmaskedHist),
#undef TN_H
  };
  return fields;
}

// "NAME v0 v1 ..." lines of a model result file (integers, and floats written exactly).
using ModelValues = std::map<std::string, std::vector<double>>;
inline ModelValues ReadModelFile(const std::string& path) {
  ModelValues values;
  std::ifstream in(path);
  // A missing file fails the test but does not stop it: the map comes back empty, and ModelCase
  // then throws at its first `at`.
  EXPECT_TRUE(in.good()) << path;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string name, token;
    s >> name;
    // A name that occurs twice gets its values appended to the same list, and a blank line leaves
    // an empty entry under the empty name.
    std::vector<double>& v = values[name];
    while (s >> token) v.push_back(std::strtod(token.c_str(), nullptr));
  }
  return values;
}

// The number written in a one-line count file.
inline int ReadCount(const std::string& path) {
  // The bytes go through a string because atoi needs a terminating null. Empty or non-numeric text
  // gives 0.
  const std::vector<uint8_t> text = tntest::ReadFile(path);
  return std::atoi(std::string(text.begin(), text.end()).c_str());
}

// Loads a generated case (image, optional mask, region, options) and runs the pass on it.
struct ModelCase {
  Image image;
  Mask mask;
  bool hasMask = false;
  int left = 0, top = 0, width = 0, height = 0;
  uint64_t options = 0;
  ModelValues want;

  explicit ModelCase(const std::string& stem) {
    want = ReadModelFile(stem + ".txt");
    const auto& im = want.at("image");
    image.width = static_cast<int>(im[0]), image.height = static_cast<int>(im[1]);
    // The file's own stride replaces the one Image would compute; `bpp` keeps its default of 24.
    image.stride = static_cast<int>(im[2]);
    image.data = tntest::ReadFile(stem + ".bgr");
    EXPECT_EQ(image.data.size(), static_cast<size_t>(image.stride) * image.height);
    // The mask line must be present even without a mask; a stride of 0 then says there is none,
    // and no mask file is read.
    mask.stride = static_cast<int>(want.at("mask")[0]);
    hasMask = mask.stride > 0;
    if (hasMask) mask.data = tntest::ReadFile(stem + ".mask");
    const auto& r = want.at("region");
    left = static_cast<int>(r[0]), top = static_cast<int>(r[1]);
    width = static_cast<int>(r[2]), height = static_cast<int>(r[3]);
    // The options pass through a double, which is exact for integers up to 2^53, so bit 34
    // survives.
    options = static_cast<uint64_t>(want.at("options")[0]);
  }
  // `rec` must have been built for this case's width and height, since its column and row tallies
  // are sized from them.
  int32_t Run(Record& rec) {
    return RunPass(image, left, top, width, height, rec, options, hasMask ? &mask : nullptr);
  }
};

// The model's generated files.
inline std::string ModelScript() {
  return std::string(TN_SOURCE_DIR) + "/tests/vision/analysis/analysis_model.py";
}
inline std::string ModelOutput(const std::string& command) {
  const std::string dir = tntest::TempPath(command);
  // The script starts only if the directory could be made. `command` names the directory and is
  // also passed unquoted, so a space in it would split it into several script arguments.
  const std::string cmd = std::string("mkdir -p ") + tntest::Quote(dir) + " && " + tntest::kPython +
                          " " + tntest::Quote(ModelScript()) + " " + command + " " +
                          tntest::Quote(dir);
  // A failed run is reported but the path is still returned, so later reads of its files fail as
  // well.
  EXPECT_EQ(tntest::Run(cmd), 0) << cmd;
  return dir;
}

}  // namespace tnanalysis_test
