// Skew detection: the reading angle of zint Code 128 symbols turned by ImageMagick, pages
// without a candidate (blank, text, a solid block), the bar height the two parameter sets
// confirm, and where the search goes on after a rejected probe or a short confirming trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "barcode/1d/c1DBarcodeScanner.h"
#include "barcode/1d/cBarcode.h"
#include "barcode/1d/detector/CBarcodeDetector.h"
#include "barcode/common/CImage.h"
#include "scan_support.h"

namespace {

using namespace tnbc;

constexpr uint8_t kHorizontal = 3;
constexpr uint8_t kVertical = 12;

int32_t DetectSkew(tntest::Dib& dib, const c1DBarcodeScanner& scanner, uint8_t directions,
                   cBarcode& barcode) {
  const CImage image(dib.data());
  barcode.ResetForPass(directions, 0, 0);
  return directions == kVertical
             ? CBarcodeDetector::BAR_DetectVerticalSkew(image, scanner, barcode)
             : CBarcodeDetector::BAR_DetectHorizontalSkew(image, scanner, barcode);
}

// Scanner parameters of the slow pass (minTraces, scanStep, traceStartOffset, traceSpacing).
void SlowParameters(c1DBarcodeScanner& s) {
  s.minTraces = 5;
  s.scanStep = 3;
  s.traceStartOffset = -4;
  s.traceSpacing = 2;
}

double AngleDistance(double a, double b) {
  double d = std::fabs(std::fmod(a - b + 720.0, 360.0));
  return d > 180.0 ? 360.0 - d : d;
}

TEST(LinearSkew, ReadingAngleOfTurnedCode128) {
  const std::string base = tntest::TempPath("skew");
  int status = 0;
  const std::string out = tntest::RunOutput(std::string(tntest::kPython) + " " +
                                                scantest::CorpusScript() + " sheet " +
                                                tntest::Quote(base) +
                                                " 0,180,90,270,7,-7 2 clean code128 2>&1",
                                            &status);
  ASSERT_EQ(status, 0) << out;
  struct Case {
    const char* rotation;
    uint8_t directions;
    double angle;
    double tolerance;
  };
  // The horizontal detector reads rows (upright bars) left to right, the vertical one
  // columns downwards, whichever way the symbol itself reads. A turned symbol's angle comes
  // from a line fitted to about 40 pixels of one bar's edge, sampled every 5 rows on a 1-bit
  // staircase (and from a probe that may start inside a bar): within 2 degrees.
  const Case cases[] = {
      {"0", kHorizontal, 0.0, 0.01},   {"180", kHorizontal, 0.0, 0.01},
      {"90", kVertical, 270.0, 0.01},  {"270", kVertical, 270.0, 0.01},
      {"7", kHorizontal, 7.0, 2.0},    {"-7", kHorizontal, 353.0, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("rotation ") + c.rotation);
    tntest::Dib dib;
    ASSERT_TRUE(scantest::LoadPbm(base + "_" + c.rotation + ".pbm", dib, 300));
    c1DBarcodeScanner scanner;
    cBarcode barcode;
    ASSERT_EQ(DetectSkew(dib, scanner, c.directions, barcode), 0);
    EXPECT_LE(AngleDistance(barcode.angle, c.angle), c.tolerance) << barcode.angle;
    // The statistics come from the nine aligned runs: five bars and four spaces.
    EXPECT_EQ(barcode.countBlack, 5u);
    EXPECT_EQ(barcode.countWhite, 4u);
  }
}

TEST(LinearSkew, PagesWithoutCandidates) {
  tntest::Dib blank(400, 300);
  tntest::Dib text;
  ASSERT_TRUE(tntest::DibFromConvert(
      "-size 600x200 xc:white -font DejaVu-Sans -pointsize 24 "
      "-annotate +20+40 'Invoice 12345: total amount due' "
      "-annotate +20+80 'Please pay within thirty days' "
      "-fill black -draw 'rectangle 400,100 560,180'",
      &text));
  for (tntest::Dib* dib : {&blank, &text}) {
    for (uint8_t directions : {kHorizontal, kVertical}) {
      c1DBarcodeScanner scanner;
      cBarcode barcode;
      EXPECT_EQ(DetectSkew(*dib, scanner, directions, barcode), 5005);
    }
  }
}

TEST(LinearSkew, BarHeightTheParameterSetsConfirm) {
  // Bars 21 pixels high: fewer than about five spacings of 5 pixels, more than enough at 2.
  tntest::Dib dib;
  ASSERT_TRUE(tntest::DibFromZint(
      "-b 20 -d Short --height=7 --scale=1.5 --notext --whitesp=12 --vwhitesp=6", &dib));
  c1DBarcodeScanner fast;
  cBarcode a;
  EXPECT_EQ(DetectSkew(dib, fast, kHorizontal, a), 5005);
  c1DBarcodeScanner slow;
  SlowParameters(slow);
  cBarcode b;
  EXPECT_EQ(DetectSkew(dib, slow, kHorizontal, b), 0);
  EXPECT_NEAR(b.angle, 0.0, 0.01);
  // Taller bars are confirmed with the first-pass parameters too.
  tntest::Dib tall;
  ASSERT_TRUE(tntest::DibFromZint(
      "-b 20 -d Short --height=14 --scale=1.5 --notext --whitesp=12 --vwhitesp=6", &tall));
  cBarcode c;
  EXPECT_EQ(DetectSkew(tall, fast, kHorizontal, c), 0);
}

// Bars of the given widths (first a bar) from x on rows [top, bottom).
void DrawBars(tntest::Dib& dib, int x, int top, int bottom, const std::vector<int>& runs) {
  dib.Runs(x, top, runs, true, bottom - top);
}

const std::vector<int> kBars = {4, 4, 8, 4, 4, 8, 4, 4, 8, 4, 4, 4, 8, 4, 4, 8, 4, 4, 4};

TEST(LinearSkew, RejectedProbeResumesOnTheSameRow) {
  // Row 0 first meets a bar 150 pixels wide (no probe passes it), then a barcode.
  tntest::Dib dib(600, 100);
  dib.Fill(10, 0, 150, 60, true);
  DrawBars(dib, 300, 0, 60, kBars);
  c1DBarcodeScanner scanner;
  cBarcode barcode;
  ASSERT_EQ(DetectSkew(dib, scanner, kHorizontal, barcode), 0);
  EXPECT_EQ(barcode.startY, 5);  // confirmed on the line 5 below row 0
  EXPECT_EQ(barcode.scanY, 0);   // and the search goes on along row 0
  EXPECT_GT(barcode.scanX, 300);
}

TEST(LinearSkew, ShortConfirmingTraceEndsTheAlignment) {
  // Bars on rows 0 to 3 only: the probe on row 0 passes, the confirming line 5 below holds
  // a single white run (fewer runs than the probe).
  tntest::Dib dib(300, 12);
  DrawBars(dib, 20, 0, 4, kBars);
  c1DBarcodeScanner scanner;
  cBarcode barcode;
  EXPECT_EQ(DetectSkew(dib, scanner, kHorizontal, barcode), 5005);
  // The same bars 40 rows high are found.
  tntest::Dib tall(300, 60);
  DrawBars(tall, 20, 0, 40, kBars);
  EXPECT_EQ(DetectSkew(tall, scanner, kHorizontal, barcode), 0);
}

// Pages of lying bars (read down the columns) among specks, of heights around the bands'
// 64 rows, searched to the end as a pass does, the page whitened between the steps as a
// pass blanks what it stores: with the white bands taken on the first step each step
// finds what it finds without them.
TEST(LinearSkew, WhiteBandsChangeNoVerticalStep) {
  tntest::Rng rng(77);
  for (int round = 0; round < 24; ++round) {
    const int w = 100 + static_cast<int>(rng.below(300));
    const int h = 60 + static_cast<int>(rng.below(400));
    tntest::Dib dib(w, h);
    for (int k = static_cast<int>(rng.below(4)); k > 0; --k) {
      // Bars across the columns: runs down from a random row, 20 to 80 pixels long.
      const int x = static_cast<int>(rng.below(w - 20)), y = static_cast<int>(rng.below(h));
      const int length = 20 + static_cast<int>(rng.below(std::min(61, w - x - 19)));
      for (int row = y, k2 = 0; row < h && k2 < static_cast<int>(kBars.size()); row += kBars[k2], ++k2) {
        if (k2 % 2 == 0) dib.Fill(x, row, length, std::min(kBars[k2], h - row), true);
      }
    }
    for (int k = static_cast<int>(rng.below(40)); k > 0; --k) {
      dib.Set(static_cast<int>(rng.below(w)), static_cast<int>(rng.below(h)), true);
    }
    // A speck on a band's first and last row.
    for (int band = 64; band < h; band += 64) {
      dib.Set(static_cast<int>(rng.below(w)), band - 1, true);
      dib.Set(static_cast<int>(rng.below(w)), band, true);
    }
    c1DBarcodeScanner scanner;
    if (round % 2) SlowParameters(scanner);
    CImage plain(dib.data());
    tntest::Dib copy = dib;
    CImage banded(copy.data());
    cBarcode a, b;
    a.ResetForPass(kVertical, 0, 0);
    b.ResetForPass(kVertical, 0, 0);
    CWhiteBands bands;
    for (int stepNo = 0; stepNo < 200; ++stepNo) {
      const int32_t sa = CBarcodeDetector::BAR_DetectVerticalSkew(plain, scanner, a);
      if (!bands.Taken()) bands.Take(banded);
      const int32_t sb = CBarcodeDetector::BAR_DetectVerticalSkew(banded, scanner, b, &bands);
      SCOPED_TRACE("round " + std::to_string(round) + " step " + std::to_string(stepNo));
      ASSERT_EQ(sa, sb);
      EXPECT_EQ(a.angle, b.angle);
      EXPECT_EQ(std::vector<int64_t>({a.startX, a.startY, a.scanX, a.scanY, a.countBlack, a.countWhite}),
                std::vector<int64_t>({b.startX, b.startY, b.scanX, b.scanY, b.countBlack, b.countWhite}));
      if (sa != 0) break;
      // Blank a box around the find on both pages, as a stored symbol is blanked.
      const int x0 = std::max(0, static_cast<int>(a.startX) - 30), y0 = std::max(0, static_cast<int>(a.startY) - 5);
      const int bw = std::min(w - x0, 60 + static_cast<int>(rng.below(40)));
      const int bh = std::min(h - y0, 20 + static_cast<int>(rng.below(90)));
      dib.Fill(x0, y0, bw, bh, false);
      copy.Fill(x0, y0, bw, bh, false);
    }
  }
}

}  // namespace
