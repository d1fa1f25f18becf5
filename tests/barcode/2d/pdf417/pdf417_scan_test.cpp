// PDF417 reader end to end: zint symbols scanned through the exports decode to zint's
// input (ZXingReader reads the same text from the same pictures), with the corners of the
// symbol's geometry, in every orientation, skewed, light on dark, with ink spread, and as
// Macro PDF417.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "pdf417_scan_support.h"

namespace {

using tntest::Dib;

// Letters, digits and punctuation in a pattern that makes zint switch sub-modes.
std::string Data(size_t length, int seed) {
  const std::string pieces[] = {"PDF417 ", "reader ", "0123456789", "-x/y:", "Zint ", "check "};
  std::string s;
  for (size_t i = 0; s.size() < length; ++i) s += pieces[(i + static_cast<size_t>(seed)) % 6];
  s.resize(length);
  return s;
}

struct Geometry {
  int left, top, right, bottom;  // the symbol's outer pixels in the unturned picture
  int width, height;             // the whole unturned picture
};

// Corner k (0 … 3: start-pattern top, stop-pattern top, stop-pattern bottom, start-pattern
// bottom) after the picture was turned clockwise by `turn` degrees.
void ExpectedCorner(const Geometry& g, int turn, int k, int* x, int* y) {
  const int xs[4] = {g.left, g.right, g.right, g.left};
  const int ys[4] = {g.top, g.top, g.bottom, g.bottom};
  const int px = xs[k], py = ys[k];
  switch (turn) {
    case 90:
      *x = g.height - 1 - py;
      *y = px;
      break;
    case 180:
      *x = g.width - 1 - px;
      *y = g.height - 1 - py;
      break;
    case 270:
      *x = py;
      *y = g.width - 1 - px;
      break;
    default:
      *x = px;
      *y = py;
  }
}

struct Case {
  int columns, level;
  const char* scale;  // zint --scale: 1 gives 2 px per module, 1.5 gives 3
  size_t length;
};

TEST(Pdf417Scan, ZintSymbolsDecodeWithTheirCorners) {
  const Case cases[] = {
      {1, 0, "1", 30},   {2, 1, "1", 50},  {3, 2, "1.5", 60}, {5, 3, "1", 90},  {8, 4, "1", 140},
      {13, 5, "1.5", 150}, {17, 0, "1", 220}, {24, 2, "1", 300}, {30, 3, "1", 380}, {30, 5, "1", 250},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string data = Data(c.length, index++);
    const std::string args = "--quietzones --cols=" + std::to_string(c.columns) + " --secure=" +
                             std::to_string(c.level) + " --scale=" + c.scale + " -d " + tntest::Quote(data);
    SCOPED_TRACE(args);
    Dib dib;
    std::string png;
    ASSERT_TRUE(p4test::DibFromZintConvert(args, "", &dib, &png));
    EXPECT_EQ(p4test::ZXingText(png), data) << "ZXingReader";
    const int width = dib.width(), height = dib.height();
    const p4test::Scan scan = p4test::ScanOnce(dib);
    ASSERT_EQ(scan.status, 0);
    ASSERT_EQ(scan.results.size(), 1u);
    const p4test::Result& r = scan.results[0];
    EXPECT_EQ(r.value, data);
    EXPECT_EQ(r.passTag, 1);
    EXPECT_EQ(r.level, c.level);
    EXPECT_EQ(r.columns, static_cast<uint32_t>(c.columns + 2));
    EXPECT_EQ(r.confidence, 100.0f);
    EXPECT_EQ(r.angle, 0.0);
    const int m = std::string(c.scale) == "1" ? 2 : 3;
    const int symbolWidth = ((c.columns + 4) * 17 + 1) * m;
    const Geometry g{2 * m, 2 * m, 2 * m + symbolWidth - 1, height - 2 * m - 1, width, height};
    EXPECT_EQ(static_cast<int>(r.rows) * 3 * m, height - 4 * m) << "rows";
    for (int k = 0; k < 4; ++k) {
      int ex = 0, ey = 0;
      ExpectedCorner(g, 0, k, &ex, &ey);
      EXPECT_NEAR(r.x[k], ex, 1) << "corner " << k + 1;
      EXPECT_NEAR(r.y[k], ey, 1) << "corner " << k + 1;
    }
  }
}

TEST(Pdf417Scan, TurnedSymbolsKeepTheirCornerOrder) {
  const std::string data = Data(70, 3);
  const std::string base = "--quietzones --cols=4 --secure=3 -d " + tntest::Quote(data);
  Dib upright;
  ASSERT_TRUE(p4test::DibFromZintConvert(base, "", &upright));
  const Geometry g{4, 4, 4 + (8 * 17 + 1) * 2 - 1, upright.height() - 5, upright.width(), upright.height()};
  for (int turn : {90, 180, 270}) {
    SCOPED_TRACE(turn);
    Dib dib;
    std::string png;
    ASSERT_TRUE(p4test::DibFromZintConvert(base + " --rotate=" + std::to_string(turn), "", &dib, &png));
    EXPECT_EQ(p4test::ZXingText(png), data) << "ZXingReader";
    const p4test::Scan scan = p4test::ScanOnce(dib);
    ASSERT_EQ(scan.status, 0);
    ASSERT_EQ(scan.results.size(), 1u);
    EXPECT_EQ(scan.results[0].value, data);
    EXPECT_EQ(scan.results[0].angle, static_cast<double>((360 - turn) % 360));
    for (int k = 0; k < 4; ++k) {
      int ex = 0, ey = 0;
      ExpectedCorner(g, turn, k, &ex, &ey);
      EXPECT_NEAR(scan.results[0].x[k], ex, 1) << "corner " << k + 1;
      EXPECT_NEAR(scan.results[0].y[k], ey, 1) << "corner " << k + 1;
    }
  }
}

TEST(Pdf417Scan, PicturesOfSymbols) {
  struct Picture {
    const char* name;
    const char* zint;        // besides the data
    const char* operations;  // ImageMagick
    int passTag;
    double angle;  // −1: not checked
  };
  const Picture pictures[] = {
      // Light bars right at the page edge: read in the inverted pass.
      {"light on dark", "--cols=5 --secure=2 -r", "", 2, 0},
      // Light bars inside a dark margin: their start pattern is found in the first pass.
      {"light on dark in a dark margin", "--cols=5 --secure=2 -r", "-bordercolor black -border 12", 1, 0},
      {"skewed 5 degrees", "--quietzones --cols=4 --secure=3", "-background white -rotate 5", 1, 355},
      {"skewed 15 degrees", "--quietzones --cols=4 --secure=3 --scale=1.5", "-background white -rotate 15", 1, 345},
      {"skewed -10 degrees", "--quietzones --cols=6 --secure=4", "-background white -rotate -10", 1, 10},
      {"bars spread (erode)", "--quietzones --cols=4 --secure=3 --scale=1.5", "-morphology Erode Square:1", 1, 0},
      {"bars thinned (dilate)", "--quietzones --cols=4 --secure=3 --scale=2", "-morphology Dilate Square:1", 1, 0},
      {"mirrored top to bottom", "--quietzones --cols=3 --secure=2", "-flip", 1, 0},
  };
  int index = 0;
  for (const Picture& p : pictures) {
    SCOPED_TRACE(p.name);
    const std::string data = Data(60, index++);
    Dib dib;
    std::string png;
    ASSERT_TRUE(p4test::DibFromZintConvert(std::string(p.zint) + " -d " + tntest::Quote(data), p.operations, &dib,
                                           &png));
    const p4test::Scan scan = p4test::ScanOnce(dib);
    ASSERT_EQ(scan.status, 0);
    ASSERT_EQ(scan.results.size(), 1u);
    EXPECT_EQ(scan.results[0].value, data);
    EXPECT_EQ(scan.results[0].passTag, p.passTag);
    EXPECT_NEAR(scan.results[0].angle, p.angle, 1.5);
  }
}

TEST(Pdf417Scan, MacroSymbolsGiveTheDataBeforeTheControlBlock) {
  const std::string data = Data(80, 5);
  Dib dib;
  std::string png;
  ASSERT_TRUE(p4test::DibFromZintConvert("--quietzones --cols=5 --secure=2 --structapp=2,3,417 -d " +
                                             tntest::Quote(data),
                                         "", &dib, &png));
  EXPECT_EQ(p4test::ZXingText(png), data) << "ZXingReader";
  const p4test::Scan scan = p4test::ScanOnce(dib);
  ASSERT_EQ(scan.results.size(), 1u);
  EXPECT_EQ(scan.results[0].value, data);
}

}  // namespace
