// Colour detection pass: the classification rules on small fixtures, sampling weights, the
// mask, a numpy model of the pass compared bin by bin, and labelled synthetic pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>

#include "analysis_test_util.h"
#include "vision/analysis/AnalysisCommon.h"

using namespace tnanalysis_test;
using tn::analysis::ReadTallySum;

namespace {

int64_t Sum(const int32_t* h, int n) { return std::accumulate(h, h + n, int64_t{0}); }

struct Classes {
  int strong, colour, dark, darkNeutral, midGray, flat, light, white;
};

Classes ClassesOf(const ColorDetectionMetrics& m) {
  return {m.strongColorCount, m.colorPixelCount, m.darkCount, m.darkNeutralCount,
          m.midGrayCount,     m.flatGrayCount,   m.lightCount, m.whiteCount};
}

void ExpectClasses(const Classes& got, const Classes& want, const std::string& why) {
  EXPECT_EQ(got.strong, want.strong) << why;
  EXPECT_EQ(got.colour, want.colour) << why;
  EXPECT_EQ(got.dark, want.dark) << why;
  EXPECT_EQ(got.darkNeutral, want.darkNeutral) << why;
  EXPECT_EQ(got.midGray, want.midGray) << why;
  EXPECT_EQ(got.flat, want.flat) << why;
  EXPECT_EQ(got.light, want.light) << why;
  EXPECT_EQ(got.white, want.white) << why;
}

TEST(ColorDetection, OnePixelClassesAndNeighbourRules) {
  // A 5 x 5 image filled with `fill`, the centre pixel set to `centre`, some neighbours set to
  // `other`; the region is the centre pixel alone.
  struct Neighbour { int dx, dy; };
  struct Case {
    const char* why;
    int fill[3], centre[3], other[3];
    std::vector<Neighbour> neighbours;
    Classes want;  // strong, colour, dark, darkNeutral, midGray, flat, light, white
  } cases[] = {
      {"(30,30,30) is dark neutral", {30, 30, 30}, {30, 30, 30}, {0, 0, 0}, {},
       {0, 0, 1, 1, 0, 0, 0, 0}},
      {"(200,200,200) among its kind is flat mid-gray", {200, 200, 200}, {200, 200, 200},
       {0, 0, 0}, {}, {0, 0, 0, 0, 1, 1, 0, 0}},
      {"mid-gray with a dark neighbour is other light", {200, 200, 200}, {200, 200, 200},
       {20, 20, 20}, {{1, 1}}, {0, 0, 0, 0, 1, 0, 1, 0}},
      {"(250,250,250) is white", {250, 250, 250}, {250, 250, 250}, {0, 0, 0}, {},
       {0, 0, 0, 0, 0, 0, 1, 1}},
      {"pure blue with four coloured direct neighbours is strong", {255, 0, 0}, {255, 0, 0},
       {0, 0, 0}, {}, {1, 1, 0, 0, 0, 0, 0, 0}},
      {"pure red, coloured direct neighbours, is strong", {0, 0, 255}, {0, 0, 255}, {0, 0, 0},
       {}, {1, 1, 0, 0, 0, 0, 0, 0}},
      {"blue among white neighbours is other light", {255, 255, 255}, {255, 0, 0}, {0, 0, 0},
       {}, {0, 1, 0, 0, 0, 0, 1, 0}},
      {"D >= 201 with two coloured diagonal neighbours is strong", {255, 255, 255}, {255, 0, 0},
       {0, 255, 0}, {{-1, -1}, {1, 1}}, {1, 1, 0, 0, 0, 0, 0, 0}},
      {"D = 200 with two coloured neighbours is demoted: dark by its sum", {255, 255, 255},
       {0, 0, 150}, {0, 255, 0}, {{-1, -1}, {1, 1}}, {0, 1, 1, 0, 0, 0, 0, 0}},
      {"one grayish diagonal neighbour vetoes strong colour", {255, 0, 0}, {255, 0, 0},
       {128, 128, 128}, {{1, -1}}, {0, 1, 0, 0, 0, 0, 1, 0}},
      {"a dark grayish neighbour (sum < 189) vetoes as well", {255, 0, 0}, {255, 0, 0},
       {10, 10, 10}, {{0, 1}}, {0, 1, 0, 0, 0, 0, 1, 0}},
      {"a light gray neighbour (gray 221) is not grayish", {255, 0, 0}, {255, 0, 0},
       {221, 221, 221}, {{-1, 0}, {0, -1}}, {1, 1, 0, 0, 0, 0, 0, 0}},
      {"a light pastel (sum 663, D 136) not strong is white", {255, 255, 255}, {153, 255, 255},
       {0, 0, 0}, {}, {0, 1, 0, 0, 0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    Image img(5, 5);
    img.FillAll(c.fill[0], c.fill[1], c.fill[2]);
    img.Set(2, 2, c.centre[0], c.centre[1], c.centre[2]);
    for (const Neighbour& n : c.neighbours) img.Set(2 + n.dx, 2 + n.dy, c.other[0], c.other[1], c.other[2]);
    Record rec(1, 1);
    ASSERT_EQ(RunPass(img, 2, 2, 1, 1, rec), 0);
    ExpectClasses(ClassesOf(rec.m), c.want, c.why);
    EXPECT_EQ(rec.m.pixelCount, 1) << c.why;
  }
}

TEST(ColorDetection, ImageBorderDecidesStrongColourByChromaAlone) {
  // A one-pixel-wide region on the image's left edge: no neighbour is looked at, so colour
  // pixels with D 51..200 are classed by brightness and D >= 201 is strong colour.
  struct Row { int blue, green, red; const char* cls; };
  const Row rows[] = {
      {0, 0, 39, "dark"},      // S 39, D 52
      {0, 0, 150, "dark"},     // D 200
      {0, 0, 151, "strong"},   // D 201
      {0, 255, 255, "strong"}, // D 340
      {150, 200, 255, "other"},  // S 605, D 106
      {153, 255, 255, "white"},  // S 663, D 136
      {0, 0, 38, "darkNeutral"},  // D 50
  };
  const int n = static_cast<int>(sizeof rows / sizeof rows[0]);
  Image img(3, n);
  img.FillAll(128, 128, 128);  // grayish neighbours everywhere: ignored on the border
  for (int y = 0; y < n; ++y) img.Set(0, y, rows[y].blue, rows[y].green, rows[y].red);
  for (int y = 0; y < n; ++y) {
    Record rec(1, 1);
    ASSERT_EQ(RunPass(img, 0, y, 1, 1, rec), 0);
    const std::string cls = rows[y].cls;
    EXPECT_EQ(rec.m.strongColorCount, cls == "strong" ? 1 : 0) << y;
    EXPECT_EQ(rec.m.darkCount, cls == "dark" || cls == "darkNeutral" ? 1 : 0) << y;
    EXPECT_EQ(rec.m.darkNeutralCount, cls == "darkNeutral" ? 1 : 0) << y;
    EXPECT_EQ(rec.m.whiteCount, cls == "white" ? 1 : 0) << y;
    EXPECT_EQ(rec.m.lightCount, cls == "white" || cls == "other" ? 1 : 0) << y;
    EXPECT_EQ(rec.m.colorPixelCount, cls == "darkNeutral" ? 0 : 1) << y;
  }
}

TEST(ColorDetection, WhiteRegionIsAllWhite) {
  for (int size : {1, 37, 200, 233}) {
    Image img(size + 3, size + 2);
    Record rec(size, size);
    ASSERT_EQ(RunPass(img, 1, 1, size, size, rec), 0);
    const ColorDetectionMetrics& m = rec.m;
    EXPECT_EQ(m.pixelCount, size * size);
    // An odd interior region above 200 pixels weighs its last sample column and row by the
    // step as written, so it counts 234 x 234 samples' worth for 233 x 233 pixels.
    const int counted = size == 233 ? 234 * 234 : size * size;
    EXPECT_EQ(m.whiteCount, counted) << size;
    EXPECT_EQ(m.whiteCount, m.lightCount) << size;
    EXPECT_EQ(m.lightUnmaskedCount, m.lightCount);
    EXPECT_EQ(m.unmaskedCount, m.lightCount);
    for (int v : {m.strongColorCount, m.colorPixelCount, m.darkCount, m.darkNeutralCount,
                  m.midGrayCount, m.flatGrayCount, m.hsvCount, m.achromaticCount})
      EXPECT_EQ(v, 0) << size;
    EXPECT_EQ(m.grayHist[255], m.whiteCount);
    EXPECT_EQ(m.lumaHist[255], m.whiteCount);  // (0.299f 255 + 0.587f 255) + 0.114f 255 = 255
  }
}

TEST(ColorDetection, SampleWeightsStandForTheSkippedColumnsAndRows) {
  // White 401 x 401 image: regions above 200 pixels are sampled every second column and row;
  // a sample weighs 4, 2 in the image's last column or row, 1 in its corner.
  struct Case {
    int left, top, size;
    int64_t white;
    int columnEntry;   // a tally entry to look at, and its light count
    int64_t columnLight;
    const char* why;
  } cases[] = {
      {50, 50, 300, 90000, 0, 600, "interior: 150 x 150 samples of weight 4"},
      {50, 50, 300, 90000, 1, 0, "skipped columns have empty tallies"},
      {100, 100, 301, 90601, 300, 301, "last image column: 150 x 2 + corner 1"},
      {100, 100, 301, 90601, 298, 602, "next to it: 150 x 4 + last row 2"},
      {0, 0, 200, 40000, 199, 200, "200 x 200: every pixel, weight 1"},
      {0, 0, 401, 160801, 400, 401, "the whole image counts exactly"},
  };
  Image img(401, 401);
  for (const Case& c : cases) {
    Record rec(c.size, c.size);
    ASSERT_EQ(RunPass(img, c.left, c.top, c.size, c.size, rec), 0);
    EXPECT_EQ(rec.m.pixelCount, c.size * c.size) << c.why;
    EXPECT_EQ(rec.m.whiteCount, c.white) << c.why;
    EXPECT_EQ(rec.m.columnTallies[c.columnEntry * 12 + 0], c.columnLight) << c.why;
    EXPECT_EQ(rec.m.rowTallies[c.columnEntry * 12 + 0], c.columnLight) << c.why;
  }
}

TEST(ColorDetection, MaskedPixelsCountedAsWhiteReachOnlyTheWhiteBins) {
  tntest::Rng rng(5);
  Image img(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) img.Set(x, y, rng.below(256), rng.below(256), rng.below(256));
  Mask mask(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) mask.Set(x, y);
  const int left = 3, top = 2, w = 30, h = 25, n = w * h;

  Record rec(w, h);
  ASSERT_EQ(RunPass(img, left, top, w, h, rec, 1u << 16, &mask), 0);
  const ColorDetectionMetrics& m = rec.m;
  for (const auto& [name, field] : HistogramFields()) {
    const int bins = name.rfind("hue", 0) == 0 ? 360 : 256;
    const bool white = name == "grayHist" || name == "lumaHist" || name == "plainGrayHist";
    for (int i = 0; i < bins; ++i)
      EXPECT_EQ((m.*field)[i], white && i == 255 ? n : 0) << name << "[" << i << "]";
  }
  for (const auto& [name, field] : CountFields()) {
    const bool white = name == "whiteCount" || name == "lightCount" || name == "pixelCount";
    EXPECT_EQ(m.*field, white ? n : 0) << name;
  }
  for (int e = 0; e < w; ++e)
    for (int s = 0; s < 12; ++s) EXPECT_EQ(m.columnTallies[e * 12 + s], s == 0 ? h : 0);
  for (int e = 0; e < h; ++e)
    for (int s = 0; s < 12; ++s) EXPECT_EQ(m.rowTallies[e * 12 + s], s == 0 ? w : 0);

  // Without option bit 16 the masked pixels are analysed but stay out of every unmasked count.
  Record plain(w, h);
  ASSERT_EQ(RunPass(img, left, top, w, h, plain, 0, &mask), 0);
  EXPECT_EQ(Sum(plain.m.grayHist, 256), n);
  EXPECT_EQ(Sum(plain.m.grayUnmaskedHist, 256), 0);
  EXPECT_EQ(plain.m.unmaskedCount, 0);
  EXPECT_EQ(plain.m.lightUnmaskedCount, 0);
  EXPECT_EQ(plain.m.strongColorUnmaskedCount, 0);
  EXPECT_EQ(plain.m.hsvUnmaskedCount, 0);
}

// Compares the record with one result file of the numpy model.
void ExpectRecordMatchesModel(const ColorDetectionMetrics& m, const ModelValues& want,
                              const std::string& label) {
  for (const auto& [name, field] : CountFields()) {
    ASSERT_EQ(want.count(name), 1u) << name;
    EXPECT_EQ(m.*field, want.at(name)[0]) << label << " " << name;
  }
  for (const auto& [name, field] : HistogramFields()) {
    const std::vector<double>& h = want.at(name);
    int mismatches = 0;
    for (size_t i = 0; i < h.size() && mismatches < 3; ++i)
      if ((m.*field)[i] != h[i]) {
        ++mismatches;
        ADD_FAILURE() << label << " " << name << "[" << i << "] = " << (m.*field)[i] << ", model "
                      << h[i];
      }
  }
  const int32_t* tallies[2] = {m.columnTallies, m.rowTallies};
  const char* names[2] = {"columnTallies", "rowTallies"};
  for (int t = 0; t < 2; ++t) {
    const std::vector<double>& v = want.at(names[t]);
    int mismatches = 0;
    for (size_t e = 0; e < v.size() / 10 && mismatches < 3; ++e) {
      const int32_t* entry = tallies[t] + e * 12;
      for (int s = 0; s < 10; ++s) {
        const int64_t got = s < 8 ? entry[s] : ReadTallySum(entry, 8 + (s - 8) * 2);
        if (got != v[e * 10 + s]) {
          ++mismatches;
          ADD_FAILURE() << label << " " << names[t] << "[" << e << "] slot " << s << " = " << got
                        << ", model " << v[e * 10 + s];
        }
      }
    }
  }
}

TEST(ColorDetection, MatchesNumpyModelCountByCountAndBinByBin) {
  // Sizes either side of 200/201, with and without a mask, regions on every image border,
  // option bit 16 on and off; every record buffer starts stale.
  const std::string dir = ModelOutput("pass-cases");
  const int cases = ReadCount(dir + "/cases.txt");
  ASSERT_GT(cases, 10);
  for (int i = 0; i < cases; ++i) {
    ModelCase c(dir + "/case" + std::to_string(i));
    Record rec(c.width, c.height);
    ASSERT_EQ(c.Run(rec), 0);
    ExpectRecordMatchesModel(rec.m, c.want, "case" + std::to_string(i));
    // Every sample lands in exactly one of five classes.
    const ColorDetectionMetrics& m = rec.m;
    EXPECT_EQ(int64_t{m.strongColorCount} + m.darkCount + m.flatGrayCount + m.lightCount,
              Sum(m.grayHist, 256)) << i;
  }
}

// Hue sectors of 30 degrees holding at least 5 % of the hue histogram.
int FullHueSectors(const int32_t* hue) {
  const int64_t total = Sum(hue, 360);
  int sectors = 0;
  for (int s = 0; s < 12; ++s)
    if (Sum(hue + s * 30, 30) * 20 >= total && total > 0) ++sectors;
  return sectors;
}

TEST(ColorDetection, LabelledSyntheticPages) {
  const std::string dir = ModelOutput("pages");
  for (const char* page : {"text", "gray", "colour", "blue", "white"}) {
    ModelCase c(dir + "/" + page);
    Record rec(c.width, c.height);
    ASSERT_EQ(c.Run(rec), 0);
    ExpectRecordMatchesModel(rec.m, c.want, page);
    const ColorDetectionMetrics& m = rec.m;
    const std::string name = page;
    const int n = m.pixelCount;
    if (name == "text") {  // black on white without anti-aliasing: dark neutral and white only
      EXPECT_GT(m.darkCount, n / 50);
      EXPECT_EQ(m.darkNeutralCount, m.darkCount);
      EXPECT_EQ(m.darkCount + m.whiteCount, n);
      EXPECT_EQ(m.colorPixelCount + m.midGrayCount + m.flatGrayCount, 0);
    } else if (name == "gray") {  // R = G = B: no colour, mostly flat mid-gray
      EXPECT_EQ(m.colorPixelCount, 0);
      EXPECT_EQ(m.strongColorCount, 0);
      EXPECT_GT(m.midGrayCount, n / 2);
      EXPECT_GT(m.flatGrayCount, n / 2);
      EXPECT_EQ(m.achromaticCount, m.hsvCount);
      EXPECT_EQ(Sum(m.hueHist, 360), m.hueHist[0]);
    } else if (name == "colour") {
      EXPECT_GT(m.strongColorCount, n / 2);
      EXPECT_GE(FullHueSectors(m.hueHist), 4);
    } else if (name == "blue") {  // a saturated flat fill: strong colour everywhere, one hue
      EXPECT_EQ(m.strongColorCount, n);
      EXPECT_EQ(m.hueHist[240], n);
      EXPECT_EQ(Sum(m.hueHist, 360), n);
    } else {
      EXPECT_EQ(m.whiteCount, n);
      EXPECT_EQ(m.lightCount, n);
    }
  }
}

}  // namespace
