// Gray histogram thresholds and gray-level clustering: Otsu's level with its tie and gap rules
// (rows and a numpy model written from the formula), the saturation threshold, the simple range,
// the luma of a region and its histogram (numpy float32 luma on labelled pages), the gray made
// of colours, the k-means clusters and their building blocks, and the key table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analysis_test_util.h"
#include "vision/analysis/CGrayThreshold.h"
#include "vision/analysis/GrayLevels.h"

using namespace tnanalysis_test;
using tn::analysis::OtsuLevel;

namespace {

std::vector<int> Hist(std::initializer_list<std::pair<int, int>> bins, int n = 256) {
  std::vector<int> h(n, 0);
  for (const auto& [level, count] : bins) h[level] = count;
  return h;
}

TEST(GrayThreshold, OtsuRows) {
  struct Case {
    std::vector<int> hist;
    int level0, level2, level3;
    const char* why;
  } cases[] = {
      {Hist({{77, 9}}), 0, 38, 25, "one level: 0, then (g - 1) / 2 and (g - 1) / 3"},
      {Hist({{0, 9}}), 0, 127, 85, "one level at 0: the empty run above it"},
      {Hist({}), 0, 127, 85, "empty: the run above 0 is 255 levels"},
      {Hist({{10, 50}, {200, 50}}), 10, 104, 73, "two levels 10 and 200"},
      {Hist({{10, 5}, {11, 5}, {244, 5}, {245, 5}}), 11, 127, 88, "variance flat over 11..243: first maximum"},
      {Hist({{3, 1}}, 4), 0, 1, 0, "n = 4"},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.hist.size());
    EXPECT_EQ(OtsuLevel(c.hist.data(), n, 0), c.level0) << c.why;
    EXPECT_EQ(OtsuLevel(c.hist.data(), n, 2), c.level2) << c.why;
    EXPECT_EQ(OtsuLevel(c.hist.data(), n, 3), c.level3) << c.why;
  }
  // The last maximum when asked for it; an all-zero variance list then gives n - 2.
  std::vector<double> workspace(4 * 256);
  const std::vector<int> pair = Hist({{10, 5}, {11, 5}, {244, 5}, {245, 5}});
  EXPECT_EQ(tn::analysis::OtsuThreshold(pair.data(), 256, true, 0, workspace.data()), 243);
  const std::vector<int> one = Hist({{40, 3}});
  EXPECT_EQ(tn::analysis::OtsuThreshold(one.data(), 256, true, 0, workspace.data()), 254);
  EXPECT_EQ(tn::analysis::OtsuThreshold(one.data(), 0, false, 2, workspace.data()), 0);
}

TEST(GrayThreshold, OtsuMatchesNumpyModel) {
  // Histograms of 256 bins and, for the exported members that take any n, of 2 to 1000 bins
  // in buffers of exactly that size (the workspace follows n).
  const std::string dir = ModelOutput("otsu-cases");
  const int cases = ReadCount(dir + "/otsu.txt");
  ASSERT_GE(cases, 100);
  for (int i = 0; i < cases; ++i) {
    const ModelValues v = ReadModelFile(dir + "/otsu" + std::to_string(i) + ".txt");
    const int n = static_cast<int>(v.at("n")[0]);
    std::vector<int> h(v.at("hist").begin(), v.at("hist").end());
    ASSERT_EQ(static_cast<int>(h.size()), n);
    for (int gap : {0, 2, 3})
      EXPECT_EQ(OtsuLevel(h.data(), n, gap), v.at("level" + std::to_string(gap))[0]) << i << " gap " << gap;
    int level = -1, low = -1, high = -1;
    CGrayThreshold::ComputeGrayOnWhite(h.data(), n, level);
    EXPECT_EQ(level, v.at("level0")[0]) << i;
    CGrayThreshold::ComputeGrayColorIntentBitonal(h.data(), nullptr, n, low, high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, v.at("level2")[0]) << i;
  }
}

TEST(GrayThreshold, SaturationThresholdAndSimpleRange) {
  // Otsu level 29 -> 30, 30 -> 31 (two levels: the level is the lower one).
  EXPECT_EQ(CGrayThreshold::ComputeSatThreshold(Hist({{29, 4}, {90, 4}}).data(), 256), 30);
  EXPECT_EQ(CGrayThreshold::ComputeSatThreshold(Hist({{30, 4}, {90, 4}}).data(), 256), 31);
  EXPECT_EQ(CGrayThreshold::ComputeSatThreshold(Hist({}).data(), 256), 30);
  EXPECT_EQ(CGrayThreshold::ComputeSatThreshold(Hist({{0, 1}}, 1).data(), 1), 30);

  struct Case {
    std::vector<int> hist;
    bool ok;
    int low, high;
  } cases[] = {
      {Hist({{40, 1}, {41, 7}}), true, 40, 41},
      {Hist({{40, 1}, {41, 7}, {42, 1}}), false, -5, -6},
      {Hist({}), true, 0, 256},
      {Hist({{99, 2}}), true, 99, 100},
      {Hist({{0, 1}, {255, 1}}), true, 0, 255},
      {Hist({{1, 1}, {2, 1}, {3, 1}}, 100), true, 0, 100},
  };
  for (const Case& c : cases) {
    int low = -5, high = -6;
    EXPECT_EQ(CGrayThreshold::GetSimpleRange(c.hist.data(), static_cast<int>(c.hist.size()), low, high), c.ok);
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(high, c.high);
  }
}

TEST(GrayThreshold, LumaOfPixels) {
  // White 255, blue (R0, G0, B255) 29, and a few others against the float formula.
  const uint8_t pixels[][3] = {{255, 255, 255}, {255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {1, 2, 3}};
  const int want[] = {255, 29, 76, 149, 2};
  int hist[256];
  for (int k = 0; k < 5; ++k) {
    uint8_t out = 0;
    CGrayThreshold::Gray(&out, 1, pixels[k], 3, 0, 0, 1, 1);
    EXPECT_EQ(out, want[k]) << k;
    CGrayThreshold::GetGrayHisto(hist, pixels[k], 3, 0, 0, 1, 1);
    EXPECT_EQ(hist[want[k]], 1) << k;
  }
  uint8_t untouched = 7;
  CGrayThreshold::Gray(&untouched, 1, pixels[0], 3, 0, 0, 0, 1);
  EXPECT_EQ(untouched, 7);
}

TEST(GrayThreshold, LumaAndHistogramMatchNumpyOnLabelledPages) {
  const std::string dir = ModelOutput("luma-pages");
  for (const char* page : {"text", "colour"}) {
    const ModelValues v = ReadModelFile(dir + "/" + page + ".txt");
    const int w = static_cast<int>(v.at("image")[0]), h = static_cast<int>(v.at("image")[1]);
    const int stride = static_cast<int>(v.at("image")[2]);
    const std::vector<uint8_t> bgr = tntest::ReadFile(dir + "/" + page + ".bgr");
    const std::vector<uint8_t> luma = tntest::ReadFile(dir + "/" + page + ".luma");
    ASSERT_EQ(luma.size(), static_cast<size_t>(w) * h);
    std::vector<uint8_t> gray(static_cast<size_t>(w + 5) * h, 0xEE);
    CGrayThreshold::Gray(gray.data(), w + 5, bgr.data(), stride, 0, 0, w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(gray[static_cast<size_t>(y) * (w + 5) + x], luma[static_cast<size_t>(y) * w + x]) << page << " " << x << "," << y;
    std::vector<int> hist(256, -1);
    CGrayThreshold::GetGrayHisto(hist.data(), bgr.data(), stride, 0, 0, w, h);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(hist[i], v.at("lumaHist")[i]) << page << " " << i;
    // A sub-region (offset left and top).
    CGrayThreshold::GetGrayHisto(hist.data(), bgr.data(), stride, 17, 9, 40, 30);
    int64_t total = 0;
    for (int c : hist) total += c;
    EXPECT_EQ(total, 40 * 30);
    EXPECT_EQ(hist[luma[static_cast<size_t>(9) * w + 17]] > 0, true);
    if (std::string(page) == "text") {  // black ink on white paper: the level lies between
      std::vector<int> full(256);
      CGrayThreshold::GetGrayHisto(full.data(), bgr.data(), stride, 0, 0, w, h);
      const int level = OtsuLevel(full.data(), 256, 0);
      EXPECT_GE(level, 0);
      EXPECT_LT(level, 255);
      EXPECT_GT(full[0], 0);
      EXPECT_GT(full[255], 0);
      int64_t below = 0;
      for (int i = 0; i <= level; ++i) below += full[i];
      EXPECT_EQ(below, full[0]);  // only the ink is at or below the level
    }
  }
}

// The unmasked record histograms of a gray made of colours: three hues far apart, no strong
// colour, a little flat gray, a high and varied chroma, widely spread channels.
struct MixedGray {
  std::vector<int> hue = std::vector<int>(360, 0), red = std::vector<int>(256, 0),
                   green = std::vector<int>(256, 0), blue = std::vector<int>(256, 0),
                   chroma = std::vector<int>(256, 0);
  int unmasked = 1000, strong = 10, flat = 20;
  MixedGray() {
    hue[10] = hue[130] = hue[250] = 300;
    red[30] = red[220] = green[40] = green[210] = blue[20] = blue[230] = 500;
    chroma[10] = chroma[60] = 500;
  }
  bool Run() const {
    return CGrayThreshold::IsGrayMadeWithColors(unmasked, strong, flat, hue.data(), 360,
                                                red.data(), 256, green.data(), 256, blue.data(),
                                                256, chroma.data(), 256);
  }
};

TEST(GrayThreshold, GrayMadeWithColours) {
  EXPECT_TRUE(MixedGray().Run());
  struct Case {
    void (*edit)(MixedGray&);
    bool made;
    const char* why;
  } cases[] = {
      {[](MixedGray& g) { g.hue[130] = g.hue[250] = 0; }, false, "one hue peak"},
      {[](MixedGray& g) { g.hue[250] = 0, g.hue[30] = 300; }, true, "peaks 20 apart count once: 10 (jump to 41), 130"},
      {[](MixedGray& g) { g.hue[250] = 0, g.hue[130] = 0, g.hue[30] = 300; }, false, "10 and 30 within one jump"},
      {[](MixedGray& g) { std::fill(g.hue.begin(), g.hue.end(), 0); }, true, "no hue: every 31st bin a peak"},
      {[](MixedGray& g) { g.flat = 9; }, false, "flat gray under 1 %"},
      {[](MixedGray& g) { g.flat = 10; }, true, "flat gray exactly 1 %"},
      {[](MixedGray& g) { g.strong = 20; }, false, "strong colour above 1.9 %"},
      {[](MixedGray& g) { g.unmasked = 0; }, false, "no unmasked pixel"},
      {[](MixedGray& g) { g.chroma[10] = g.chroma[60] = 0, g.chroma[35] = 1000; }, false, "chroma without deviation"},
      {[](MixedGray& g) { g.chroma[60] = 0, g.chroma[15] = 500; }, false, "chroma mean under 20"},
      {[](MixedGray& g) { std::fill(g.chroma.begin(), g.chroma.end(), 0); }, false, "no chroma counts"},
      {[](MixedGray& g) { g.red[30] = 0, g.red[160] = 500; }, false, "red too narrow"},
  };
  for (const Case& c : cases) {
    MixedGray g;
    c.edit(g);
    EXPECT_EQ(g.Run(), c.made) << c.why;
  }
  MixedGray g;
  EXPECT_FALSE(CGrayThreshold::IsGrayMadeWithColors(g.unmasked, g.strong, g.flat, g.hue.data(), 0,
                                                    g.red.data(), 256, g.green.data(), 256,
                                                    g.blue.data(), 256, g.chroma.data(), 256));
  EXPECT_FALSE(CGrayThreshold::IsGrayMadeWithColors(g.unmasked, g.strong, g.flat, g.hue.data(), 360,
                                                    g.red.data(), 0, g.green.data(), 256,
                                                    g.blue.data(), 256, g.chroma.data(), 256));
}

TEST(GrayClusters, Rows) {
  std::vector<int> blocks(256, 0);
  for (int i = 10; i <= 20; ++i) blocks[i] = blocks[i + 110] = blocks[i + 220] = 1000;
  struct Case {
    std::vector<int> hist;
    int n, low, high;
    const char* why;
  } cases[] = {
      {Hist({{30, 5}, {200, 9}}), 256, 30, 199, "two levels"},
      {Hist({{77, 3}}), 256, 77, 77, "one level"},
      {Hist({}), 256, 0, 256, "empty"},
      {Hist({}), 100, 0, 100, "empty, n = 100"},
      {blocks, 256, 120, 229, "three equal blocks: the middle one up to the light one"},
      {Hist({{30, 5}, {200, 9}}), 0, 0, 0, "n = 0"},
  };
  for (const Case& c : cases) {
    int low = -9, high = -9;
    CGrayThreshold::ComputeGrayClusters(c.hist.data(), c.n, low, high);
    EXPECT_EQ(low, c.low) << c.why;
    EXPECT_EQ(high, c.high) << c.why;
  }
  // Totals far above 8,421,504: the same clusters (64-bit sums).
  std::vector<int> heavy = blocks;
  for (int& v : heavy) v *= 5000;
  int low = -9, high = -9;
  CGrayThreshold::ComputeGrayClusters(heavy.data(), 256, low, high);
  EXPECT_EQ(low, 120);
  EXPECT_EQ(high, 229);
  // n above 256 reads only the 256 levels (the buffer holds exactly 256: ASan).
  CGrayThreshold::ComputeGrayClusters(blocks.data(), 1000, low, high);
  EXPECT_EQ(low, 120);
  EXPECT_EQ(high, 229);
  // Levels that do not split into three runs fall back to [0, third-gap Otsu level].
  std::vector<int> spread(256, 0);
  for (int i = 0; i < 256; i += 5) spread[i] = 1 + (i * 37) % 11;
  CGrayThreshold::ComputeGrayClusters(spread.data(), 256, low, high);
  EXPECT_LE(low, high);
  EXPECT_GE(low, 0);
  EXPECT_LE(high, 255);
}

TEST(GrayClusters, BuildingBlocks) {
  // Keys: the sixteen given first, all 256 within 99 .. 32599.
  const int first[16] = {874, 6799, 6946, 2261, 27946, 1232, 18721, 3799, 10345, 29571, 757, 6608, 32599, 9068, 99, 30792};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(CGrayThreshold::c_xiGrayRanKeys[i], first[i]) << i;
  for (int i = 0; i < 256; ++i) {
    EXPECT_GE(CGrayThreshold::c_xiGrayRanKeys[i], 99);
    EXPECT_LE(CGrayThreshold::c_xiGrayRanKeys[i], 32599);
  }
  EXPECT_TRUE(CGrayThreshold::c_bRinit);

  // Initial labels for any k >= 2 end, alternate, and weigh what they hold.
  std::vector<int> full(256, 3);
  full[7] = 0;
  for (int k : {2, 3, 4, 5, 7, 79, 147, 256, 1000, 40000}) {
    std::vector<int> weights(k, 0), labels(256, 9), previous(256, 9);
    CGrayThreshold::InitItems(nullptr, weights.data(), k, labels.data(), previous.data(), full.data(), 256);
    int64_t total = 0;
    for (int w : weights) total += w;
    EXPECT_EQ(total, 255 * 3) << k;
    EXPECT_EQ(labels[7], -1);
    int last = -1;
    for (int i = 0; i < 256; ++i) {
      EXPECT_EQ(previous[i], -1);
      if (labels[i] < 0) continue;
      EXPECT_LT(labels[i], k);
      EXPECT_NE(labels[i], last) << k << " level " << i;
      last = labels[i];
    }
  }
  // k below 2: no labels instead of a draw that never ends.
  for (int k : {1, 0, -3}) {
    std::vector<int> weights(1, 5), labels(256, 9), previous(256, 9);
    CGrayThreshold::InitItems(nullptr, weights.data(), k, labels.data(), previous.data(), full.data(), 256);
    EXPECT_EQ(labels[0], -1);
    EXPECT_EQ(labels[255], -1);
    EXPECT_EQ(weights[0], 5);
  }

  // Centroids (64-bit sums), Distribute (ties to the lower cluster of a shared centroid).
  std::vector<int> hist = Hist({{10, 4}, {20, 4}, {200, 8000000}, {210, 8000000}}, 256);
  std::vector<int> labels(256, -1);
  labels[10] = 0, labels[20] = 0, labels[200] = 1, labels[210] = 1;
  int centroids[2] = {-1, -1}, weights[2] = {8, 16000000};
  CGrayThreshold::Centroids(centroids, weights, 2, labels.data(), hist.data(), 256);
  EXPECT_EQ(centroids[0], 15);
  EXPECT_EQ(centroids[1], 205);
  labels[20] = 1;  // 20 is nearer cluster 0: moved back, weights follow
  weights[0] = 4, weights[1] = 16000004;
  std::vector<int> distances(256, -1);
  CGrayThreshold::Distribute(centroids, weights, 2, labels.data(), distances.data(), hist.data(), 256);
  EXPECT_EQ(labels[20], 0);
  EXPECT_EQ(distances[20], 5);
  EXPECT_EQ(weights[0], 8);
  EXPECT_EQ(weights[1], 16000000);
  const int same[3] = {50, 50, 90};
  std::vector<int> l3(256, -1), d3(256, -1);
  std::vector<int> h3 = Hist({{50, 1}, {60, 1}}, 256);
  l3[50] = 1, l3[60] = 2;
  int w3[3] = {0, 1, 1};
  CGrayThreshold::Distribute(same, w3, 3, l3.data(), d3.data(), h3.data(), 256);
  EXPECT_EQ(l3[50], 0);  // same distance to the shared centroid 50: the lower cluster
  EXPECT_EQ(l3[60], 0);  // 10 from 50 beats 30 from 90; the first of the two equal ones
  EXPECT_EQ(w3[0], 2);

  // Boundaries: exactly k runs.
  std::vector<int> four = Hist({{5, 1}, {6, 1}, {7, 1}, {8, 1}}, 256);
  std::vector<int> lab(256, -1);
  int bounds[2] = {-1, -1};
  lab[5] = 0, lab[6] = 1, lab[7] = 0, lab[8] = 2;
  EXPECT_FALSE(CGrayThreshold::GetBoundaries(bounds, lab.data(), 3, four.data(), 256));
  lab[7] = 1;
  EXPECT_TRUE(CGrayThreshold::GetBoundaries(bounds, lab.data(), 3, four.data(), 256));
  EXPECT_EQ(bounds[0], 6);
  EXPECT_EQ(bounds[1], 8);
  EXPECT_FALSE(CGrayThreshold::GetBoundaries(bounds, lab.data(), 3, Hist({}).data(), 256));
  int none[1] = {-7};
  EXPECT_FALSE(CGrayThreshold::GetBoundaries(none, lab.data(), 0, four.data(), 256));
  EXPECT_EQ(none[0], -7);

  // Changes and epsilon.
  std::vector<int> prev(256, -1);
  prev[5] = 0, prev[6] = 0, prev[7] = 1, prev[8] = 2;
  EXPECT_EQ(CGrayThreshold::GetChangesCount(lab.data(), prev.data(), four.data(), 256), 1);
  EXPECT_EQ(CGrayThreshold::GetChangesCount(lab.data(), prev.data(), four.data(), 0), 0);
  int a[3] = {1, 2, 3}, b[3] = {4, 0, 100};
  EXPECT_EQ(CGrayThreshold::GetEpsilon(a, b, nullptr, 3), 5);
  EXPECT_EQ(CGrayThreshold::GetEpsilon(a, b, nullptr, 1), 0);
  int ca[2] = {7, 7}, cb[2] = {8, 8};
  CGrayThreshold::InitClusters(ca, cb, 2, 0);
  EXPECT_EQ(ca[1] + cb[1] + ca[0] + cb[0], 0);
}

}  // namespace
