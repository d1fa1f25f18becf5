// DataMatrix reader end to end over every ECC 200 size: zint symbols in the four
// orientations, mirrored and light-on-dark, scanned through the exports, decode to zint's
// input with the symbol's corners.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dm_test_support.h"

namespace {

using tntest::Dib;

struct Size {
  int rows;
  int columns;
  int dataCodewords;
};

// zint's --vers numbering: the 24 squares, then the six rectangles.
const Size kSizes[30] = {
    {10, 10, 3},    {12, 12, 5},     {14, 14, 8},     {16, 16, 12},    {18, 18, 18},   {20, 20, 22},
    {22, 22, 30},   {24, 24, 36},    {26, 26, 44},    {32, 32, 62},    {36, 36, 86},   {40, 40, 114},
    {44, 44, 144},  {48, 48, 174},   {52, 52, 204},   {64, 64, 280},   {72, 72, 368},  {80, 80, 456},
    {88, 88, 576},  {96, 96, 696},   {104, 104, 816}, {120, 120, 1050}, {132, 132, 1304}, {144, 144, 1558},
    {8, 18, 5},     {8, 32, 10},     {12, 26, 16},    {12, 36, 22},    {16, 36, 32},   {16, 48, 49},
};

// Pixels per module: the detection needs blobs of at least 33 x 33 pixels.
int ModulePixels(const Size& s) { return s.rows == 10 ? 4 : (s.rows == 8 ? 5 : 3); }

// Text that fills most of the data codewords (letters and digits in ASCII encodation).
std::string Filler(int version, int codewords) {
  std::string s = "v" + std::to_string(version) + ":";
  const char* alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  unsigned state = static_cast<unsigned>(version) * 2654435761u;
  while (static_cast<int>(s.size()) < codewords - 1) {
    state = state * 1103515245u + 12345u;
    s += alphabet[(state >> 16) % 52];
  }
  return s.substr(0, static_cast<size_t>(std::max(codewords - 1, 1)));
}

// Signed area of the first three corners: positive when they run clockwise on the page.
long Turn(const dmtest::Result& r) {
  return static_cast<long>(r.x[1] - r.x[0]) * (r.y[2] - r.y[0]) - static_cast<long>(r.y[1] - r.y[0]) * (r.x[2] - r.x[0]);
}

struct Orientation {
  const char* name;
  const char* zintRotate;  // zint --rotate value, or null for an ImageMagick treatment
  const char* convert;     // ImageMagick operators, when zintRotate is null
  bool reverse;            // zint -r: light symbol on a dark page
  // Maps a point of the upright W x H image to the transformed one.
  std::function<void(int W, int H, double& x, double& y)> map;
  bool mirrored;
};

TEST(DmSizes, EverySizeInEveryOrientation) {
  const Orientation orientations[] = {
      {"upright", "0", nullptr, false, [](int, int, double&, double&) {}, false},
      {"rotate 90", "90", nullptr, false, [](int, int H, double& x, double& y) { const double t = x; x = H - y; y = t; }, false},
      {"rotate 180", "180", nullptr, false, [](int W, int H, double& x, double& y) { x = W - x; y = H - y; }, false},
      {"rotate 270", "270", nullptr, false, [](int W, int, double& x, double& y) { const double t = y; y = W - x; x = t; }, false},
      {"mirrored", nullptr, "-flop", false, [](int W, int, double& x, double&) { x = W - x; }, true},
      {"light on dark", "0", nullptr, true, [](int, int, double&, double&) {}, false},
  };
  // Every fixture written by one shell run: zint's BMP, mirrored by ImageMagick to PGM.
  std::string script;
  std::vector<std::string> files;
  for (int v = 1; v <= 30; ++v) {
    const Size& s = kSizes[v - 1];
    const int m = ModulePixels(s);
    for (const Orientation& o : orientations) {
      const std::string bmp = dmtest::NextTemp(".bmp");
      script += "zint -b 71 --filetype=BMP -o " + tntest::Quote(bmp) + " --vers=" + std::to_string(v) +
                " --quietzones --scale=" + std::to_string(m / 2.0) + " --rotate=" + (o.zintRotate ? o.zintRotate : "0") +
                (o.reverse ? " -r" : "") + " -d " + tntest::Quote(Filler(v, s.dataCodewords)) + "\n";
      if (o.convert) {
        const std::string pgm = dmtest::NextTemp(".pgm");
        script += std::string(tntest::kConvert) + " " + tntest::Quote(bmp) + " " + o.convert +
                  " -threshold 50% -depth 8 pgm:" + tntest::Quote(pgm) + "\n";
        files.push_back(pgm);
      } else {
        files.push_back(bmp);
      }
    }
  }
  ASSERT_EQ(dmtest::RunScript(script), 0);
  size_t next = 0;
  for (int v = 1; v <= 30; ++v) {
    const Size& s = kSizes[v - 1];
    const int m = ModulePixels(s);
    const std::string data = Filler(v, s.dataCodewords);
    const int W = (s.columns + 2) * m, H = (s.rows + 2) * m;
    for (const Orientation& o : orientations) {
      SCOPED_TRACE(std::to_string(s.rows) + "x" + std::to_string(s.columns) + " " + o.name);
      const std::string& file = files[next++];
      Dib dib;
      if (o.convert) {
        ASSERT_TRUE(dmtest::DibFromPnm(file, &dib));
      } else {
        ASSERT_TRUE(tntest::LoadDibFromBmpFile(file, &dib));
      }
      // One result is all a page holds: the scan may stop after the first two passes.
      const dmtest::Scan scan = dmtest::ScanOnce(dib, 1);
      ASSERT_EQ(scan.status, 0);
      ASSERT_EQ(scan.results.size(), 1u);
      const dmtest::Result& r = scan.results[0];
      EXPECT_EQ(r.value, data);
      EXPECT_EQ(r.rows, s.rows);
      EXPECT_EQ(r.columns, s.columns);
      EXPECT_EQ(r.passTag, o.reverse ? 2 : 1);
      EXPECT_EQ(r.confidence, 100);
      EXPECT_EQ(Turn(r) > 0, !o.mirrored);
      // Corners of the upright symbol: top-left, top-right, bottom-right, bottom-left.
      const double ex[4] = {double(m), double(m + s.columns * m), double(m + s.columns * m), double(m)};
      const double ey[4] = {double(m), double(m), double(m + s.rows * m), double(m + s.rows * m)};
      for (int k = 0; k < 4; ++k) {
        double x = ex[k], y = ey[k];
        o.map(W, H, x, y);
        EXPECT_NEAR(r.x[k], x, 1.0) << "corner " << k + 1;
        EXPECT_NEAR(r.y[k], y, 1.0) << "corner " << k + 1;
      }
    }
  }
}

}  // namespace
