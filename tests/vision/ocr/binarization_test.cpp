// The OCR binarization: kernels and tables, the edge map and window map (against SciPy's
// chessboard distance transform), local and segmentation thresholds, the driver's stretch,
// noise and packing, the companions (despeckle, components against SciPy's labelling,
// post-processing), and a shadowed grey page read by the OCR engine against Otsu's threshold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ocr_test_support.h"
#include "support/tn_test_support.h"
#include "vision/ocr/OcrBinarization.h"

namespace {

using namespace tn::ocr;

std::string Script() {
  return std::string(tntest::kPython) + " " + TN_SOURCE_DIR +
         "/tests/vision/ocr/binarization_fixtures.py ";
}

void WritePgm(const std::string& path, const std::vector<uint8_t>& grey, int w, int h) {
  std::string data = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  data.append(grey.begin(), grey.end());
  tntest::WriteFile(path, data);
}

std::vector<uint8_t> ReadPgm(const std::string& path, int* w = nullptr, int* h = nullptr) {
  tntest::Pnm pnm;
  EXPECT_TRUE(tntest::ReadPnm(path, &pnm)) << path;
  if (w) *w = pnm.width;
  if (h) *h = pnm.height;
  std::vector<uint8_t> out;
  for (uint16_t s : pnm.samples) out.push_back(static_cast<uint8_t>(s));
  return out;
}

TEST(BinarizationKernels, TablesAndFunctions) {
  const int32_t lig[9] = {0, -1, -1, -1, 0, 1, 1, 1, 0};
  const int32_t col[9] = {-1, -1, 0, 1, 1, 1, 0, -1, -1};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(Tlig[i], lig[i]);
    EXPECT_EQ(Tcol[i], col[i]);
  }
  EXPECT_NEAR(meanGauss(0, 0.75f), 0.46126f, 5e-5);
  EXPECT_NEAR(meanGauss(1, 0.75f), 0.23887f, 5e-5);
  EXPECT_NEAR(meanGauss(2, 0.75f), 0.029746f, 5e-6);
  EXPECT_LT(meanGauss(3, 0.75f), 0.005f) << "three weights: L = 3";
  EXPECT_TRUE(std::isnan(meanGauss(1, 0.0f)));
  EXPECT_FLOAT_EQ(gauss(1.5f, 2.0f), std::exp(-2.25f / 8.0f));
  EXPECT_EQ(gauss(1.0f, 0.0f), 0.0f);
  EXPECT_FLOAT_EQ(dGauss(1.0f, 0.75f), -std::exp(-1.0f / 1.125f));  // D[1] = -0.41111
  EXPECT_NEAR(dGauss(2.0f, 0.75f), -0.057131f, 1e-6);
  EXPECT_EQ(dGauss(1.0f, 0.0f), 0.0f);
  EXPECT_FLOAT_EQ(norme(3.0f, 4.0f), 5.0f);
}

TEST(BinarizationEdges, CannyDericheWeightsAndWrapping) {
  const int w = 16, h = 12;
  // An impulse of 100 at (5, 6): gx at its right neighbour is
  // (D[1] (H(x0) - H(x0 + 2)) + D[2] (H(x0 - 1) - H(x0 + 3))) / L
  // = (D[1] (G[0] - G[2]) + D[2] G[1]) 100 / 7 / 3.
  std::vector<uint8_t> grey(w * h, 0);
  grey[6 * w + 5] = 100;
  std::vector<float> gx(w * h), gy(w * h);
  std::vector<uint8_t> E(w * h);
  ASSERT_TRUE(ApplyCannyDeriche(0.75f, grey.data(), gx.data(), gy.data(), E.data(), w, h));
  const double expected = (-0.41111 * (0.46126 - 0.029746) - 0.057131 * 0.23887) * 100.0 / 7.0 / 3.0;
  EXPECT_NEAR(gx[6 * w + 6], expected, 1e-3);
  EXPECT_NEAR(gx[6 * w + 4], -expected, 1e-3);
  EXPECT_NEAR(gy[7 * w + 5], expected, 1e-3);
  EXPECT_NE(gx[6 * w + 9], 0.0f);
  EXPECT_EQ(gx[6 * w + 10], 0.0f) << "beyond the kernels";
  EXPECT_EQ(E[6 * w + 6], std::min(static_cast<int>(std::sqrt(gx[6 * w + 6] * gx[6 * w + 6] +
                                                               gy[6 * w + 6] * gy[6 * w + 6]) *
                                                     160.0f),
                                   254));
  // A bright column at x = 0 reaches x = W - 1 across the border.
  std::vector<uint8_t> column(w * h, 0);
  for (int y = 0; y < h; ++y) column[y * w] = 200;
  ASSERT_TRUE(ApplyCannyDeriche(0.75f, column.data(), gx.data(), gy.data(), E.data(), w, h));
  EXPECT_NE(gx[3 * w + w - 1], 0.0f);
  EXPECT_NEAR(gx[3 * w + w - 1], -gx[3 * w + 1], 1e-4);
  EXPECT_GT(E[3 * w + w - 1], 0);
  // Sigma 0 writes nothing.
  std::fill(gx.begin(), gx.end(), 7.0f);
  std::fill(gy.begin(), gy.end(), 8.0f);
  std::fill(E.begin(), E.end(), 9);
  ASSERT_TRUE(ApplyCannyDeriche(0.0f, column.data(), gx.data(), gy.data(), E.data(), w, h));
  for (int i = 0; i < w * h; ++i) {
    ASSERT_EQ(gx[i], 7.0f);
    ASSERT_EQ(gy[i], 8.0f);
    ASSERT_EQ(E[i], 9);
  }
}

TEST(BinarizationEdges, ContourTracingKeepsChainsOfThree) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;  // 'S' strong (E 120), 'w' weak (E 60), '.' 0, 'l' 40 (<= b)
    std::vector<std::string> kept;  // '#' 255 afterwards
  };
  const Case cases[] = {
      {"an isolated strong pixel vanishes", {".....", "..S..", "....."}, {".....", ".....", "....."}},
      {"a strong pair vanishes", {".....", "..SS.", "....."}, {".....", ".....", "....."}},
      {"a chain of three with one strong pixel is kept", {".....", ".wSw.", "....."},
       {".....", ".###.", "....."}},
      {"diagonal steps count", {"S....", ".w...", "..w.."}, {"#....", ".#...", "..#.."}},
      {"a pixel at b is not part of it", {".....", ".lSw.", "....."}, {".....", ".....", "....."}},
      {"a branch joins the contour", {"..w..", ".wSw.", "....."}, {"..#..", ".###.", "....."}},
  };
  for (const Case& k : cases) {
    const int h = static_cast<int>(k.rows.size()), w = static_cast<int>(k.rows[0].size());
    std::vector<uint8_t> E(w * h), visited(w * h, 0);
    int sx = -1, sy = -1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const char c = k.rows[y][x];
        E[y * w + x] = c == 'S' ? 120 : c == 'w' ? 60 : c == 'l' ? 40 : 0;
        if (c == 'S' && sx < 0) sx = x, sy = y;
      }
    FilterContoursByLength(E.data(), visited.data(), w, h, 40, sx, sy);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool kept = k.kept[y][x] == '#';
        EXPECT_EQ(E[y * w + x] == 255, kept) << k.name << " at " << x << "," << y;
        if (k.rows[y][x] != '.' && k.rows[y][x] != 'l')
          EXPECT_TRUE(E[y * w + x] == 255 || E[y * w + x] == 0) << k.name;
      }
  }
}

// A grey test picture: blocks and strokes of several contrasts on a sloping background.
std::vector<uint8_t> Shapes(int w, int h, uint64_t seed) {
  tntest::Rng rng(seed);
  std::vector<uint8_t> g(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) g[y * w + x] = static_cast<uint8_t>(150 + x * 60 / w);
  for (int k = 0; k < 14; ++k) {
    const int x0 = rng.below(w - 10), y0 = rng.below(h - 10);
    const int x1 = x0 + 2 + rng.below(30), y1 = y0 + 2 + rng.below(20);
    const uint8_t v = static_cast<uint8_t>(rng.below(90));
    for (int y = y0; y < std::min(y1, h); ++y)
      for (int x = x0; x < std::min(x1, w); ++x) g[y * w + x] = v;
  }
  return g;
}

TEST(BinarizationEdges, WindowMapIsTheChessboardDistanceToTheEdges) {
  for (uint64_t seed : {1, 2, 3}) {
    const int w = 120 + static_cast<int>(seed) * 17, h = 90;
    const std::vector<uint8_t> grey = Shapes(w, h, seed);
    std::vector<uint8_t> window(w * h);
    ASSERT_TRUE(ComputeWindowSizeFromGradients(grey.data(), w, h, 25, 20, window.data()));
    int edges = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (window[y * w + x] == 0) {
          ++edges;
          if (x + 1 < w && window[y * w + x + 1] != 0) EXPECT_EQ(window[y * w + x + 1], 1);
        }
    ASSERT_GT(edges, 0);
    const std::string in = tntest::TempPath("window" + std::to_string(seed) + ".pgm");
    const std::string out = tntest::TempPath("cdt" + std::to_string(seed) + ".pgm");
    WritePgm(in, window, w, h);
    ASSERT_EQ(tntest::Run(Script() + "cdt " + in + " " + out), 0);
    EXPECT_EQ(ReadPgm(out), window) << "seed " << seed;
  }
  // A blank page: no edge, c everywhere.
  const int w = 50, h = 40;
  std::vector<uint8_t> blank(w * h, 200), window(w * h);
  ASSERT_TRUE(ComputeWindowSizeFromGradients(blank.data(), w, h, 25, 20, window.data()));
  for (uint8_t v : window) ASSERT_EQ(v, 20);
}

// The local threshold of one pixel from its box, summed directly.
uint8_t LocalDecision(const std::vector<uint8_t>& g, int w, int h, int i, int j, int half) {
  const int x0 = std::max(j - half - 1, 0), y0 = std::max(i - half - 1, 0);
  const int x1 = std::min(j + half, w - 1), y1 = std::min(i + half, h - 1);
  double sum = 0, squares = 0;
  for (int y = y0 + 1; y <= y1; ++y)
    for (int x = x0 + 1; x <= x1; ++x) {
      sum += g[y * w + x];
      squares += g[y * w + x] * g[y * w + x];
    }
  const float area = static_cast<float>((x1 - x0) * (y1 - y0));
  const float mean = static_cast<float>(sum) / area;
  const float dev = std::sqrt(std::fabs(static_cast<float>(squares) / area - mean * mean));
  const float t = static_cast<float>(static_cast<int>(mean) + static_cast<int>(dev) * -0.1);
  return g[i * w + j] >= t ? 255 : 0;
}

TEST(BinarizationThresholds, LocalBoxes) {
  const int w = 60, h = 50;
  tntest::Rng rng(4);
  std::vector<uint8_t> grey(w * h), window(w * h, 0), decision(w * h);
  for (uint8_t& v : grey) v = static_cast<uint8_t>(rng.below(256));
  for (int x = 0; x < w; ++x) window[30 * w + x] = 3;  // row 30: beyond the limit
  ASSERT_TRUE(ComputeLocalAdaptativeThreshold(grey.data(), w, h, window.data(), 2, decision.data()));
  int checked = 0;
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j) {
      if (i == 30) {
        ASSERT_EQ(decision[i * w + j], 128) << "undecided beyond the limit";
        continue;
      }
      ASSERT_EQ(decision[i * w + j], LocalDecision(grey, w, h, i, j, 9)) << i << "," << j;
      ++checked;
    }
  // A limit of 20 or more takes the integral-image path (window values up to 25 here): the
  // same decisions where the window value is below 20, larger boxes above.
  for (int x = 0; x < w; ++x) window[10 * w + x] = 24;
  std::vector<uint8_t> wide(w * h);
  ASSERT_TRUE(ComputeLocalAdaptativeThreshold(grey.data(), w, h, window.data(), 25, wide.data()));
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j)
      ASSERT_EQ(wide[i * w + j], LocalDecision(grey, w, h, i, j, i == 10 ? 12 : 9)) << i << "," << j;
  std::fill(window.begin(), window.end(), 0);
  // The corner box covers rows and columns 1..9 (area 81): a level that only the corner
  // itself holds does not count.
  std::vector<uint8_t> corner(w * h, 100);
  corner[0] = 0;
  corner[1 * w + 1] = 90;  // inside the box
  ASSERT_TRUE(ComputeLocalAdaptativeThreshold(corner.data(), w, h, window.data(), 2, decision.data()));
  // mean = (80 * 100 + 90) / 81 = 99.87 -> 99, deviation 1.1 -> 1: t = 98.9; 90 < t.
  EXPECT_EQ(decision[1 * w + 1], 0);
  EXPECT_EQ(decision[0], 0);
  EXPECT_EQ(decision[2 * w + 2], 255);
}

TEST(BinarizationThresholds, Clustering) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int64_t>> peaks;
    int clusters;
  };
  const Case cases[] = {
      {"one level", {{77, 500}}, 1},
      {"peaks 10 apart: one mode", {{60, 400}, {70, 300}}, 1},
      {"peaks 100 apart: two", {{40, 400}, {140, 300}}, 2},
      {"empty histogram ends", {}, -1},
  };
  for (const Case& k : cases) {
    int64_t histogram[256] = {};
    for (const auto& [level, count] : k.peaks) histogram[level] = count;
    uint8_t levelToLabel[256], labelToMode[256];
    const int clusters = ClusteringFukunagaHisto1D(32, histogram, levelToLabel, labelToMode);
    if (k.clusters > 0) EXPECT_EQ(clusters, k.clusters) << k.name;
    for (int l = 1; l < 256; ++l) EXPECT_GE(levelToLabel[l], levelToLabel[l - 1]) << k.name;
    if (k.clusters == 2) {
      EXPECT_NE(levelToLabel[40], levelToLabel[140]);
      EXPECT_NEAR(labelToMode[levelToLabel[40]], 40, 1);
      EXPECT_NEAR(labelToMode[levelToLabel[140]], 140, 1);
    }
  }
}

TEST(BinarizationThresholds, ClustersVoteAlongTheirBorders) {
  // Two undecided regions of levels 50 and 200 (window 5); the pixels around them are decided
  // (window 0) as the case says.
  struct Case {
    const char* name;
    uint8_t around50, around200;  // decisions of the pixels bordering each region
    uint8_t expect50, expect200;
  };
  const Case cases[] = {
      {"bordering only ink: ink", 0, 255, 0, 255},
      {"bordering only paper: paper", 255, 0, 255, 0},
  };
  for (const Case& k : cases) {
    const int w = 40, h = 12;
    std::vector<uint8_t> grey(w * h, 120), window(w * h, 0), decision(w * h), labels(w * h);
    for (int y = 3; y < 9; ++y)
      for (int x = 3; x < 37; ++x) {
        grey[y * w + x] = x < 20 ? 50 : 200;
        window[y * w + x] = 5;
      }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        decision[y * w + x] = window[y * w + x] > 2 ? 128 : (x < 20 ? k.around50 : k.around200);
    ASSERT_TRUE(ComputeGlobalThresholdFromSegmentation(grey.data(), w, h, window.data(), 2,
                                                       labels.data(), decision.data()));
    EXPECT_EQ(decision[5 * w + 10], k.expect50) << k.name;
    EXPECT_EQ(decision[5 * w + 30], k.expect200) << k.name;
  }
  // A region with as many ink as paper votes is paper.
  const int w = 10, h = 5;
  std::vector<uint8_t> grey(w * h, 120), window(w * h, 0), decision(w * h, 255), labels(w * h);
  for (int x = 1; x <= 8; ++x) {
    grey[2 * w + x] = 50;
    window[2 * w + x] = 5;
    decision[2 * w + x] = 128;
    decision[1 * w + x] = 0;
  }
  ASSERT_TRUE(ComputeGlobalThresholdFromSegmentation(grey.data(), w, h, window.data(), 2,
                                                     labels.data(), decision.data()));
  for (int x = 1; x <= 8; ++x) EXPECT_EQ(decision[2 * w + x], 255) << x;
  // Every pixel near an edge: nothing to cluster, and what is undecided ends as paper.
  std::fill(window.begin(), window.end(), 0);
  std::fill(decision.begin(), decision.end(), 128);
  decision[7] = 0;
  ASSERT_TRUE(ComputeGlobalThresholdFromSegmentation(grey.data(), w, h, window.data(), 2,
                                                     labels.data(), decision.data()));
  for (int i = 0; i < w * h; ++i) EXPECT_EQ(decision[i], i == 7 ? 0 : 255);
}

}  // namespace

namespace {

using namespace tn::ocr;

// Runs TOVANICTESS_Threshold into a destination with spare bytes; the rows as '#'/'.'.
struct Binarized {
  int status = -1;
  int stride = 0;
  std::vector<uint8_t> bits;
  bool Black(int x, int y) const { return !(bits[y * stride + x / 8] & (0x80 >> (x % 8))); }
};
Binarized Threshold(const std::vector<uint8_t>& grey, int w, int h, int spare = 3) {
  Binarized b;
  b.stride = (w + 7) / 8 + spare;
  b.bits.assign(static_cast<size_t>(b.stride) * h, 0x5A);
  b.status = TOVANICTESS_Threshold(grey.data(), w, b.bits.data(), b.stride, w, h);
  return b;
}

TEST(BinarizationDriver, StretchNoiseAndPacking) {
  // One grey level: all white, spare bytes included.
  const int w = 70, h = 40;
  Binarized b = Threshold(std::vector<uint8_t>(w * h, 90), w, h);
  ASSERT_EQ(b.status, 0);
  for (uint8_t v : b.bits) ASSERT_EQ(v, 0xFF);
  // The stretch: levels 10 and 60 only become 0 and 255.
  std::vector<uint8_t> two(w * h, 60);
  for (int i = 0; i < w * h; i += 3) two[i] = 10;
  int64_t histogram[256] = {};
  for (uint8_t v : two) ++histogram[v];
  std::vector<uint8_t> stretched = two;
  PreProcessImage(stretched.data(), histogram, w, h);
  for (int i = 0; i < w * h; ++i) ASSERT_EQ(stretched[i], two[i] == 10 ? 0 : 255);
  // A dark block on paper: ink where the block is, spare bytes 255.
  std::vector<uint8_t> block(w * h, 220);
  for (int y = 10; y < 30; ++y)
    for (int x = 20; x < 50; ++x) block[y * w + x] = 30;
  b = Threshold(block, w, h);
  ASSERT_EQ(b.status, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      EXPECT_EQ(b.Black(x, y), y >= 10 && y < 30 && x >= 20 && x < 50) << x << "," << y;
    for (int i = (w + 7) / 8; i < b.stride; ++i) EXPECT_EQ(b.bits[y * b.stride + i], 0xFF);
    EXPECT_EQ(b.bits[y * b.stride + (w - 1) / 8] & 0x03, 0x03) << "bits past the width white";
  }
}

TEST(BinarizationDriver, NoiseEstimateSampling) {
  // Fewer than 129 rows: nothing sampled.
  tntest::Rng rng(9);
  std::vector<uint8_t> noisy(400 * 128);
  for (uint8_t& v : noisy) v = static_cast<uint8_t>(rng.below(256));
  EXPECT_EQ(ComputeImageNoise(noisy.data(), 400, 128), 0.0f);
  noisy.resize(400 * 300);
  for (uint8_t& v : noisy) v = static_cast<uint8_t>(rng.below(256));
  const float n = ComputeImageNoise(noisy.data(), 400, 300);
  EXPECT_GT(n, 4.0f) << "b = trunc(sqrt(min(4, n)) * 50) = 100 at most";
  EXPECT_LE(n, 20.0f);
  // Narrower than 160 pixels: the column counter runs on from row to row. Width 100: row 128
  // visits counters 1..99, row 129 counters 100..198, so only its columns 29..60 are sampled
  // (32 pixels), and no later row. A pixel 10 levels up is seen by itself (left and upper
  // differences) and by its right and lower neighbours.
  struct Case {
    int x, y, seen;
  };
  for (const Case& k : {Case{40, 129, 2}, Case{60, 129, 1}, Case{28, 129, 1}, Case{27, 129, 0},
                        Case{61, 129, 0}, Case{40, 128, 2}, Case{40, 127, 0}, Case{40, 130, 0}}) {
    std::vector<uint8_t> flat(100 * 200, 100);
    flat[k.y * 100 + k.x] = 110;
    EXPECT_FLOAT_EQ(ComputeImageNoise(flat.data(), 100, 200), 10.0f * k.seen / 32.0f)
        << k.x << "," << k.y;
  }
  // Differences above 20 count as 0.
  std::vector<uint8_t> flat(100 * 200, 100);
  flat[129 * 100 + 40] = 121;
  EXPECT_EQ(ComputeImageNoise(flat.data(), 100, 200), 0.0f);
}

int g_allocationsLeft = -1;
void* FailingAllocate(size_t size) {
  if (g_allocationsLeft == 0) return nullptr;
  if (g_allocationsLeft > 0) --g_allocationsLeft;
  return std::malloc(size);
}

TEST(BinarizationDriver, EmptyPagesAndFailures) {
  std::vector<uint8_t> grey(64, 100), out(64, 0x5A);
  EXPECT_EQ(TOVANICTESS_Threshold(grey.data(), 8, out.data(), 1, 0, 8), 0);
  EXPECT_EQ(TOVANICTESS_Threshold(grey.data(), 8, out.data(), 1, 8, -1), 0);
  EXPECT_EQ(TOVANICTESS_Threshold(nullptr, 8, out.data(), 1, 0, 0), 0);
  for (uint8_t v : out) ASSERT_EQ(v, 0x5A) << "nothing written";
  EXPECT_EQ(TOVANICTESS_Threshold(nullptr, 8, out.data(), 1, 8, 8), 2);
  EXPECT_EQ(TOVANICTESS_Threshold(grey.data(), 8, out.data(), 0, 8, 8), 2);
  for (int k = 0; k < 4; ++k) {
    g_allocationsLeft = k;
    g_binarizationAllocate = FailingAllocate;
    EXPECT_EQ(TOVANICTESS_Threshold(grey.data(), 8, out.data(), 1, 8, 8), 3) << k;
    g_binarizationAllocate = std::malloc;
    for (uint8_t v : out) ASSERT_EQ(v, 0x5A) << "nothing written";
  }
}

TEST(BinarizationCompanions, DespeckleAndSmoothing) {
  const int w = 8, h = 6;
  std::vector<uint8_t> map(w * h, 255);
  map[2 * w + 2] = 0;                      // alone
  map[3 * w + 5] = map[3 * w + 6] = 0;     // a pair
  map[0 * w + 7] = 0;                      // on the border: not visited
  Despeckle(map.data(), w, h);
  EXPECT_EQ(map[2 * w + 2], 255);
  EXPECT_EQ(map[3 * w + 5], 0);
  EXPECT_EQ(map[3 * w + 6], 0);
  EXPECT_EQ(map[7], 0);
  // A clean image near contours: copied.
  std::vector<uint8_t> grey(w * h), distance(w * h, 3), out(w * h, 0);
  for (int i = 0; i < w * h; ++i) grey[i] = static_cast<uint8_t>(100 + (i % 2));
  const std::vector<uint8_t> before = grey;
  RemoveNoiseAroundContour(grey.data(), distance.data(), w, h, 10, out.data());
  EXPECT_EQ(out, before);
  EXPECT_EQ(grey, before);
  // Sigma 0 copies instead of dividing by zero.
  std::vector<uint8_t> work(w * h);
  std::fill(out.begin(), out.end(), 0);
  ApplyGaussianChar(0.0f, before.data(), work.data(), w, h, out.data());
  EXPECT_EQ(out, before);
  EXPECT_TRUE(Inside({0, 10, 0, 10}, {2, 5, 3, 10}));
  EXPECT_FALSE(Inside({0, 10, 0, 10}, {2, 11, 3, 10}));
  const int32_t list[] = {3, 7, 9, 11};
  EXPECT_TRUE(InsideTr(9, list));
  EXPECT_FALSE(InsideTr(8, list));
  EXPECT_FALSE(InsideTr(0, list));
}

TEST(BinarizationCompanions, ComponentsAgainstScipy) {
  for (uint64_t seed : {1, 2, 3, 4}) {
    const int w = 70, h = 50;
    tntest::Rng rng(seed);
    std::vector<uint8_t> map(w * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        map[y * w + x] = x >= w - 2 || rng.below(100) < 45 ? 255 : 0;  // no run reaches the end
    std::vector<int32_t> labels(w * h);
    std::vector<AConnectedComponent> list;
    ASSERT_TRUE(ComputeConnectedComponents(map.data(), 0, h, w, labels.data(), list));
    const std::string in = tntest::TempPath("cc" + std::to_string(seed) + ".pgm");
    const std::string out = tntest::TempPath("cc" + std::to_string(seed) + ".txt");
    WritePgm(in, map, w, h);
    ASSERT_EQ(tntest::Run(Script() + "label " + in + " 0 " + out), 0);
    std::ifstream file(out);
    std::vector<int> reference((std::istream_iterator<int>(file)), std::istream_iterator<int>());
    ASSERT_EQ(reference.size(), labels.size());
    // The same partition: a one-to-one map between our labels and SciPy's.
    std::map<int, int> ours, theirs;
    for (size_t i = 0; i < labels.size(); ++i) {
      ASSERT_EQ(labels[i] >= 0, reference[i] > 0) << i;
      if (labels[i] < 0) continue;
      const auto a = ours.emplace(labels[i], reference[i]);
      const auto b = theirs.emplace(reference[i], labels[i]);
      ASSERT_EQ(a.first->second, reference[i]) << i;
      ASSERT_EQ(b.first->second, labels[i]) << i;
    }
    // Live components are the labels in use, with boxes holding their pixels.
    for (const auto& [label, unused] : ours) EXPECT_TRUE(list[label].active) << label;
  }
  // The last column: an open run takes it in whatever its value; a lone pixel there has no
  // label.
  const int w = 5, h = 2;
  const std::vector<uint8_t> map = {255, 255, 0, 0, 255,   // run open at the last column
                                    255, 255, 255, 255, 0};  // lone pixel in the last column
  std::vector<int32_t> labels(w * h);
  std::vector<AConnectedComponent> list;
  ASSERT_TRUE(ComputeConnectedComponents(map.data(), 0, h, w, labels.data(), list));
  EXPECT_EQ(labels[4], labels[2]);
  EXPECT_GE(labels[4], 0);
  EXPECT_EQ(labels[w + 4], -1) << "a lone pixel in the last column";
}

TEST(BinarizationCompanions, MoreThanAMillionComponents) {
  // 1001 x 1001 lone pixels: more components than the million the equivalence table was
  // sized for; every one gets its own label.
  const int w = 2002, h = 2002;
  std::vector<uint8_t> map(static_cast<size_t>(w) * h, 255);
  for (int y = 0; y < h; y += 2)
    for (int x = 0; x + 2 < w; x += 2) map[static_cast<size_t>(y) * w + x] = 0;
  std::vector<int32_t> labels(map.size());
  std::vector<AConnectedComponent> list;
  ASSERT_TRUE(ComputeConnectedComponents(map.data(), 0, h, w, labels.data(), list));
  int live = 0;
  for (const AConnectedComponent& c : list) live += c.active;
  EXPECT_EQ(list.size(), 1001000u);
  EXPECT_EQ(live, 1001000);
  EXPECT_EQ(labels[static_cast<size_t>(h - 2) * w + w - 4], 1000999);
}

TEST(BinarizationCompanions, PostProcessingFillsAnEnclosedWhiteRegion) {
  // A black ring (rows and columns 10..49, 3 thick) around a white region holding a black
  // square (20..39); the guide is dark only in the white region. Probes 6 pixels away (a = 2)
  // land in the ring and the square: the white region turns black, the square inside it white.
  const int w = 60, h = 60;
  std::vector<uint8_t> map(w * h, 255), guide(w * h, 255);
  const auto inRing = [](int x, int y) {
    return x >= 10 && x <= 49 && y >= 10 && y <= 49 && !(x >= 13 && x <= 46 && y >= 13 && y <= 46);
  };
  const auto inSquare = [](int x, int y) { return x >= 20 && x <= 39 && y >= 20 && y <= 39; };
  const auto inHole = [&](int x, int y) {
    return x >= 13 && x <= 46 && y >= 13 && y <= 46 && !inSquare(x, y);
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (inRing(x, y) || inSquare(x, y)) map[y * w + x] = 0;
      if (inHole(x, y)) guide[y * w + x] = 0;
    }
  PostProcessing(nullptr, nullptr, h, w, guide.data(), 2, map.data());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t expected = inRing(x, y) || inHole(x, y) ? 0 : 255;
      ASSERT_EQ(map[y * w + x], expected) << x << "," << y;
    }
}

// A grey page with a shadow band: read by the OCR engine after our binarization and after
// Otsu's global threshold of the same page.
TEST(BinarizationEndToEnd, ShadowedPageReadsAsWellAsOtsuOrBetter) {
  const std::string prefix = tntest::TempPath("shadow");
  ASSERT_EQ(tntest::Run(Script() + "page " + prefix), 0);
  int w = 0, h = 0;
  const std::vector<uint8_t> grey = ReadPgm(prefix + ".pgm", &w, &h);
  const Binarized ours = Threshold(grey, w, h, 0);
  ASSERT_EQ(ours.status, 0);
  tntest::Pnm otsu;
  ASSERT_TRUE(tntest::ReadPnm(prefix + ".otsu.pbm", &otsu));
  std::string truth;
  {
    std::ifstream f(prefix + ".txt");
    std::stringstream s;
    s << f.rdbuf();
    truth = s.str();
  }
  const auto read = [&](const std::vector<uint8_t>& bits, int stride) {
    ocrtest::Page page;
    page.width = w;
    page.height = h;
    page.stride = stride;
    page.bits = bits;
    ocrtest::ProbeEngine* engine = ocrtest::Shared();
    EXPECT_EQ(ocrtest::SetPage(engine, page), 0);
    return ocrtest::Recognize(engine, 0, 0, w, h).Text();
  };
  std::vector<uint8_t> otsuBits(static_cast<size_t>((w + 7) / 8) * h, 0xFF);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (otsu.at(x, y)) otsuBits[y * ((w + 7) / 8) + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
  const std::string oursText = read(ours.bits, ours.stride);
  const std::string otsuText = read(otsuBits, (w + 7) / 8);
  const double oursAccuracy = ocrtest::CharacterAccuracy(oursText, truth);
  const double otsuAccuracy = ocrtest::CharacterAccuracy(otsuText, truth);
  std::printf("character accuracy: ours %.4f, Otsu %.4f\n", oursAccuracy, otsuAccuracy);
  EXPECT_GE(oursAccuracy, 0.97) << oursText;
  EXPECT_GE(oursAccuracy, otsuAccuracy);
}

}  // namespace
