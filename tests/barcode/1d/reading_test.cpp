// Reading a detected barcode along traces: zint symbols rotated by ImageMagick read from
// detections built with their known geometry (the crops read by ZXingReader and zbarimg as
// well), the number of traces, the run reading rules, the averaged second attempt and its
// histogram fallback, the narrowing's text restore, and walks at the page border.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "barcode/1d/BarcodeRecords.h"
#include "barcode/1d/c1DBarcodeScanner.h"
#include "barcode/1d/reader/CBarcodeReader.h"
#include "decoder_dispatch_support.h"
#include "decoder_test_support.h"
#include "support/tn_test_support.h"

namespace {

using namespace tnbc;
using Runs = std::vector<unsigned short>;

std::string FixtureScript() {
  return tntest::Quote(std::string(TN_SOURCE_DIR) + "/tests/barcode/1d/linear_fixtures.py");
}

// A PBM into an owned CImage at 300 dpi.
void LoadImage(const std::string& path, CImage*& image) {
  tntest::Pnm pbm;
  ASSERT_TRUE(tntest::ReadPnm(path, &pbm));
  image = new CImage(pbm.width, pbm.height, false);
  image->m_uiHorizontalDpi = image->m_uiVerticalDpi = 300;
  for (int y = 0; y < pbm.height; ++y) {
    for (int x = 0; x < pbm.width; ++x) image->SetPixel(x, y, pbm.at(x, y) == 1);
  }
}

// One symbol of a rotated page: its corners on the page and its mean bar and space widths.
struct Placed {
  float corners[8] = {};
  double meanBlack = 0, meanWhite = 0;
  std::string crop;
};

// zint symbols stacked on one page that ImageMagick rotates once.
struct RotatedPage {
  CImage* image = nullptr;
  std::vector<Placed> symbols;
  ~RotatedPage() { delete image; }
};

void MakeRotatedPage(double angle, const std::vector<std::pair<std::string, std::string>>& symbols,
                     const std::string& name, RotatedPage& page) {
  const std::string base = tntest::TempPath(name);
  std::string command = std::string(tntest::kPython) + " " + FixtureScript() + " page " +
                        std::to_string(angle) + " " + tntest::Quote(base);
  for (const auto& s : symbols) command += " " + s.first + " " + tntest::Quote(s.second);
  int status = 0;
  const std::string out = tntest::RunOutput(command, &status);
  ASSERT_EQ(status, 0) << out;
  std::istringstream in(out);
  for (size_t k = 0; k < symbols.size(); ++k) {
    Placed p;
    for (float& c : p.corners) in >> c;
    in >> p.meanBlack >> p.meanWhite;
    ASSERT_TRUE(static_cast<bool>(in)) << out;
    p.crop = base + "_" + std::to_string(k) + ".png";
    page.symbols.push_back(p);
  }
  LoadImage(base + ".pbm", page.image);
}

// A detection at the known geometry: reading direction -angle (ImageMagick turns
// clockwise), horizontal directions, dark bars.
void Detection(const Placed& r, double angle, cBarcode& b) {
  b.directions = 3;
  b.polarity = 1;
  b.angle = NormalizeAngle(-angle);
  b.meanBlack = r.meanBlack;
  b.meanWhite = r.meanWhite;
  const float* c = r.corners;
  b.position = CBarcodePosition{c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]};
}

TEST(LinearReading, RotatedZintSymbolsFromTheirGeometry) {
  struct Case {
    const char* scale;
    const char* args;
    const char* text;
    int32_t type;
  };
  const Case cases[] = {
      {"2", "-b 13 -d 590123412345", "5901234123457", Ean13},
      {"1.5", "-b 20 -d 'Rotated 128'", "Rotated 128", Code128},
      {"1.5", "-b 8 --vers=1 -d 'CODE39 ROT'", "CODE39 ROTL", Code39},
      {"1.5", "-b 3 --vers=1 -d 1234567890", "012345678905", Interleaved2Of5},
  };
  const double angle = 7.0;  // one rotation for the whole page: ImageMagick is slow to start
  std::vector<std::pair<std::string, std::string>> symbols;
  for (const Case& c : cases) symbols.emplace_back(c.scale, c.args);
  RotatedPage page;
  MakeRotatedPage(angle, symbols, "rotated", page);
  ASSERT_NE(page.image, nullptr);
  c1DBarcodeScanner scanner;
  for (size_t k = 0; k < page.symbols.size(); ++k) {
    const Case& c = cases[k];
    const Placed& placed = page.symbols[k];
    SCOPED_TRACE(c.args);
    cBarcode b;
    Detection(placed, angle, b);
    CBresenhamFourVectors vectors;
    MakeDirectionVectors(b, vectors);
    CBarcodeReader reader;
    ASSERT_EQ(reader.BAR_ReadBarcode(*page.image, scanner, b, vectors), 0);
    EXPECT_STREQ(b.result.GetText(), c.text);
    EXPECT_EQ(b.type, c.type);
    EXPECT_EQ(b.checked, 1);
    const float got[8] = {b.position.x1, b.position.y1, b.position.x2, b.position.y2,
                          b.position.x3, b.position.y3, b.position.x4, b.position.y4};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(got[i], placed.corners[i], 3.0f) << "corner value " << i;
    EXPECT_GT(reader.traceRecords.count, 0u);

    // The independent readers read the same symbol cut out of the page.
    const std::string zx =
        tntest::RunOutput("ZXingReader " + tntest::Quote(placed.crop) + " 2>/dev/null");
    EXPECT_NE(zx.find(std::string("\"") + c.text + "\""), std::string::npos) << zx;
    const std::string zb =
        tntest::RunOutput("zbarimg -q --raw " + tntest::Quote(placed.crop) + " 2>/dev/null");
    EXPECT_NE(zb.find(c.text), std::string::npos) << zb;
  }
}

// An image holding rows of the given runs (first a bar) from x0 on rows [y0, y1).
CImage* DrawRuns(int width, int height, int x0, int y0, int y1, const Runs& runs) {
  return lineartest::DrawRunRows(width, height, x0, y0, y1, runs).release();
}

TEST(LinearReading, NumberOfTracesFollowsTheLeftSide) {
  // 31 bars of 2 px with spaces of 3 px decode as nothing: every trace is read and recorded.
  Runs runs;
  for (int i = 0; i < 61; ++i) runs.push_back(i % 2 == 0 ? 2 : 3);
  c1DBarcodeScanner scanner;
  struct Case {
    float side;
    unsigned traces;
  };
  const Case cases[] = {{4.0f, 1}, {5.0f, 1}, {40.0f, 10}, {199.0f, 49}, {200.0f, 50}, {260.0f, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    CImage* image = DrawRuns(300, 300, 40, 0, 300, runs);
    cBarcode b;
    b.directions = 3;
    b.meanBlack = 2;
    b.meanWhite = 3;
    b.position = CBarcodePosition{40, 10, 190, 10, 190, 10 + c.side, 40, 10 + c.side};
    CBresenhamFourVectors vectors;
    MakeDirectionVectors(b, vectors);
    CBarcodeReader reader;
    EXPECT_EQ(reader.BAR_ReadBarcode(*image, scanner, b, vectors), 5004);
    // Side 5 makes 5 / 4 = 1 trace as well.
    EXPECT_EQ(reader.traceRecords.count, c.traces);
    delete image;
  }
}

cTrace* TraceAt(int x, int y) {
  auto* trace = new cTrace(3, 4000, 1000);
  trace->m_iStartX = x;
  trace->m_iStartY = y;
  return trace;
}

TEST(LinearReading, RunsUntilTheQuietZone) {
  CBresenhamVector right(0.0);
  struct Case {
    Runs runs;
    int x0;
    int width;
    int status;
    unsigned count;
    const char* why;
  };
  const Runs nine = {3, 3, 3, 3, 3, 3, 3, 3, 3};
  const Runs ten = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
  const Case cases[] = {
      {nine, 20, 120, 5006, 9, "9 runs then the quiet zone: too few"},
      {ten, 20, 120, 0, 11, "11 runs (the last a bar) then the quiet zone"},
      {{3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 30}, 20, 200, 0, 13,
       "an over-long bar ends the trace and its space goes too"},
      {{3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4}, 60, 100, 0, 13,
       "the edge inside a bar: the partial bar is kept"},
      {{3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, 58, 100, 0, 13,
       "the edge inside a space: it is not appended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CImage* image = DrawRuns(c.width, 5, c.x0, 0, 5, c.runs);
    cTrace* trace = TraceAt(c.x0, 2);
    EXPECT_EQ(CBarcodeReader::ReadTraceUntilQuietZone(*trace, *image, right, 10, 10, false),
              c.status);
    if (c.status == 0) {
      EXPECT_EQ(trace->m_uiRunCount, c.count);
      EXPECT_LT(trace->m_iEndX, c.width);
    }
    delete trace;
    delete image;
  }
  // The 9-run case really has 9 runs: it is the run count, not the reading, that fails.
  CImage* image = DrawRuns(120, 5, 20, 0, 5, nine);
  cTrace* trace = TraceAt(20, 2);
  CBarcodeReader::ReadTraceUntilQuietZone(*trace, *image, right, 10, 10, false);
  EXPECT_EQ(trace->m_uiRunCount, 9u);
  EXPECT_EQ(trace->m_iEndX, 20 + 27 - 1);  // the last bar pixel
  delete trace;
  delete image;
}

TEST(LinearReading, LeftEdgeSearch) {
  CBresenhamVector right(0.0), left(180.0);
  Runs runs = {4, 3, 4, 3, 4, 3, 4, 3, 4, 3, 4};
  CImage* image = DrawRuns(80, 5, 20, 0, 5, runs);
  cBarcode b;
  b.meanBlack = 4;
  b.meanWhite = 3;
  struct Case {
    int x;
    int status;
    int edge;
  };
  // From inside a bar: back to its first pixel; from a space: on to the next bar; from far
  // in the quiet zone (more than 3 x 4 steps): refused.
  const Case cases[] = {{22, 0, 20}, {25, 0, 27}, {20, 0, 20}, {10, 0, 20}, {7, 5006, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    cTrace* trace = TraceAt(c.x, 2);
    EXPECT_EQ(CBarcodeReader::FindLeftEdgePixel(*image, b, *trace, right, left), c.status);
    if (c.status == 0) {
      EXPECT_EQ(trace->m_iStartX, c.edge);
    }
    delete trace;
  }
  cTrace* outside = TraceAt(80, 2);
  EXPECT_EQ(CBarcodeReader::FindLeftEdgePixel(*image, b, *outside, right, left), 5011);
  delete outside;
  delete image;
}

TEST(LinearReading, StepsDownTheBars) {
  cBarcode b;
  b.startX = 10;
  b.startY = 10;
  CBresenhamVector down(270.0);
  CRoi roi;
  roi.left = 0;
  roi.right = 50;
  roi.top = 0;
  roi.bottom = 20;
  unsigned index = 0;
  EXPECT_EQ(CBarcodeReader::BAR_GoStepsDown(b, index, down, roi, 4), 0);
  EXPECT_EQ(b.startY, 14);
  EXPECT_EQ(index, 8u);  // one per step and once more by the steps
  EXPECT_EQ(CBarcodeReader::BAR_GoStepsDown(b, index, down, roi, 7), 5011);
  EXPECT_EQ(b.startY, 14);  // unchanged
  int x = 0, y = 3;
  CImage* image = DrawRuns(60, 8, 30, 0, 8, Runs{3, 3, 3});
  CBresenhamVector right(0.0);
  EXPECT_TRUE(CBarcodeReader::FindFirstPixelWithColor(*image, x, y, right, 40, true));
  EXPECT_EQ(x, 30);
  x = 0;
  EXPECT_FALSE(CBarcodeReader::FindFirstPixelWithColor(*image, x, y, right, 20, true));
  delete image;
}

// Runs of a zint symbol drawn at `module` px into rows [y0, y1) of a white image.
CImage* DrawZint(const std::string& args, int module, int width, int height, int x0, int y0,
                 int y1, Runs* pixelRuns = nullptr) {
  const lineartest::ZintSymbol z = lineartest::MakeZintSymbol(args);
  const Runs runs = lineartest::ToPixelRuns(z.modules, static_cast<unsigned>(module), 0, 0);
  if (pixelRuns != nullptr) *pixelRuns = runs;
  return DrawRuns(width, height, x0, y0, y1, runs);
}

TEST(LinearReading, SecondAttemptAndItsVerification) {
  // An EAN-13 at 3 px per module, 60 rows high.
  Runs runs;
  CImage* image = DrawZint("-b 13 -d 590123412345", 3, 400, 100, 60, 20, 80, &runs);
  int width = 0;
  for (unsigned short r : runs) width += r;
  c1DBarcodeScanner scanner;
  CBresenhamFourVectors vectors;
  const auto detection = [&](cBarcode& b) {
    b.directions = 3;
    b.meanBlack = 5;
    b.meanWhite = 5;
    const float l = 60, r = static_cast<float>(60 + width - 1);
    b.position = CBarcodePosition{l, 20, r, 20, r, 79, l, 79};
    MakeDirectionVectors(b, vectors);
  };
  // A start point 12 runs before the right end: its trace holds 12 runs.
  int start = 60;
  for (size_t i = 0; i + 12 < runs.size(); ++i) start += runs[i];

  // No recorded trace: the histogram fallback decodes and the typical run count stays 0,
  // so a 12-run verification trace is enough.
  {
    CBarcodeReader reader;
    cBarcode b;
    detection(b);
    EXPECT_TRUE(reader.TryHarderToDecodeBarcode(b, start, 40, scanner, *image, vectors));
    EXPECT_STREQ(b.result.GetText(), "5901234123457");
    unsigned typical = 99;
    EXPECT_EQ(reader.DecodeRecordedTraces(scanner, b, typical), 5008);
    EXPECT_EQ(typical, 99u);  // untouched without records
  }
  // Recorded traces of 59 runs: the averaged trace decodes; a 12-run verification trace is
  // not more than 2 x 59 / 3 runs.
  {
    CBarcodeReader reader;
    for (int k = 0; k < 5; ++k) reader.traceRecords.Append(runs.data(), static_cast<unsigned>(runs.size()));
    reader.traceRecords.Append(runs.data(), 30);  // one odd record
    cBarcode b;
    detection(b);
    unsigned typical = 0;
    EXPECT_EQ(reader.DecodeRecordedTraces(scanner, b, typical), 0);
    EXPECT_EQ(typical, 59u);
    EXPECT_STREQ(b.result.GetText(), "5901234123457");
    EXPECT_FALSE(reader.TryHarderToDecodeBarcode(b, start, 40, scanner, *image, vectors));
    EXPECT_TRUE(reader.TryHarderToDecodeBarcode(b, 61, 40, scanner, *image, vectors));
  }
  // Performance bit clear (or the slow pass): no histogram fallback.
  {
    CBarcodeReader reader;
    cBarcode b;
    detection(b);
    scanner.performance = 0;
    EXPECT_FALSE(reader.TryHarderToDecodeBarcode(b, start, 40, scanner, *image, vectors));
    scanner.performance = 1;
    scanner.slowPass = true;
    EXPECT_FALSE(reader.TryHarderToDecodeBarcode(b, start, 40, scanner, *image, vectors));
    scanner.slowPass = false;
  }
  // Records too scattered: the most frequent run count needs more than a fifth of them.
  {
    CBarcodeReader reader;
    for (unsigned n = 20; n < 30; ++n) reader.traceRecords.Append(runs.data(), n);
    cBarcode b;
    detection(b);
    unsigned typical = 0;
    EXPECT_EQ(reader.DecodeRecordedTraces(scanner, b, typical), 5008);
  }
  delete image;
}

TEST(LinearReading, AveragedTraceAndSlices) {
  // The common trace is the mean in quarter pixels; a Code 128 read with two extra runs at
  // its end decodes through a slice.
  const lineartest::ZintSymbol z = lineartest::MakeZintSymbol("-b 20 -d Slices");
  Runs runs = lineartest::ToPixelRuns(z.modules, 3, 0, 0);
  CBarcodeReader reader;
  Runs a = runs, b2 = runs;
  a[0] = 5;   // 6 and 5 average to 5.5 px: 22 quarter pixels
  b2[0] = 6;
  reader.traceRecords.Append(a.data(), static_cast<unsigned>(a.size()));
  reader.traceRecords.Append(b2.data(), static_cast<unsigned>(b2.size()));
  cTrace common(3, 4000, 1000);
  reader.ComputeCommonTrace(common, static_cast<unsigned>(runs.size()), 2, true);
  ASSERT_EQ(common.m_uiRunCount, runs.size());
  EXPECT_EQ(common.m_pRuns[0], 22);
  EXPECT_EQ(common.m_pRuns[1], 4 * runs[1]);
  unsigned short widestBar = 0;
  for (size_t i = 0; i < runs.size(); i += 2) widestBar = std::max(widestBar, common.m_pRuns[i]);
  EXPECT_EQ(common.m_usMaxBlack, widestBar);

  CBarcodeReader sliced;
  Runs longer = runs;
  longer.push_back(9);
  longer.push_back(9);
  for (int k = 0; k < 3; ++k) sliced.traceRecords.Append(longer.data(), static_cast<unsigned>(longer.size()));
  c1DBarcodeScanner scanner;
  cBarcode b;
  b.directions = 1;
  unsigned typical = 0;
  EXPECT_EQ(sliced.DecodeRecordedTraces(scanner, b, typical), 0);
  EXPECT_STREQ(b.result.GetText(), "Slices");
  EXPECT_EQ(typical, longer.size());
}

TEST(LinearReading, RefusedNarrowingRestoresTheText) {
  // Interleaved 2 of 5 whose wide elements are printed 6 and 9 px wide (narrow 3) reads as
  // three classes and decodes only when narrowed to two, which is accepted while no valid
  // barcode has been saved.
  const lineartest::ZintSymbol z = lineartest::MakeZintSymbol("-b 3 -d 12345678");
  ASSERT_TRUE(z.ok);
  Runs runs;
  int wide = 0;
  for (unsigned m : z.modules) runs.push_back(m == 1 ? 3 : (wide++ % 2 == 0 ? 6 : 9));
  cTrace trace;
  lineartest::FillTrace(trace, runs);
  c1DBarcodeScanner scanner;
  CBarcodeReader reader;
  for (int saved : {0, 1}) {
    SCOPED_TRACE(saved);
    scanner.validCount = saved;
    cBarcode b;
    b.directions = 1;
    b.result.SetText("previous", 8);
    const int status = reader.DecodeTraceRuns(trace, scanner, b);
    EXPECT_EQ(status, saved == 0 ? 0 : 5008);
    EXPECT_STREQ(b.result.GetText(), saved == 0 ? "12345678" : "previous");
  }
  scanner.validCount = 0;
  scanner.typeMask = Interleaved2Of5;  // none of the narrowable symbologies
  cBarcode b;
  b.directions = 1;
  b.result.SetText("previous", 8);
  EXPECT_NE(reader.DecodeTraceRuns(trace, scanner, b), 0);
  EXPECT_STREQ(b.result.GetText(), "previous");
}

TEST(LinearReading, WalksAtThePageBorder) {
  // A barcode running out of the page on the right and the bottom, read from detections at
  // and beyond the border: nothing is read outside the image (ASan), and every status is
  // one the reader answers.
  Runs runs;
  CImage* image = DrawZint("-b 20 -d Border128", 3, 150, 40, 20, 10, 40, &runs);
  c1DBarcodeScanner scanner;
  tntest::Rng rng(4);
  for (int round = 0; round < 200; ++round) {
    cBarcode b;
    b.directions = static_cast<uint8_t>(1 + rng.below(15));
    b.polarity = static_cast<uint8_t>(1 + rng.below(2));
    b.angle = rng.below(360);
    b.meanBlack = 1 + rng.below(8);
    b.meanWhite = 1 + rng.below(8);
    float c[8];
    for (int k = 0; k < 8; ++k) c[k] = static_cast<float>(rng.below(k % 2 ? 50 : 170)) - 5.0f;
    b.position = CBarcodePosition{c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]};
    CBresenhamFourVectors vectors;
    MakeDirectionVectors(b, vectors);
    CBarcodeReader reader;
    const int32_t status = reader.BAR_ReadBarcode(*image, scanner, b, vectors);
    EXPECT_TRUE(status == 0 || status == 5004 || status == 5007) << status;
    (void)reader.TryHarderToDecodeBarcode(b, b.startX, b.startY, scanner, *image, vectors);
  }
  delete image;
}

}  // namespace
