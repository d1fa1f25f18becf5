// Corners of a detection (between its quiet zones, and refined from a read trace), the vote
// among readings, the area searches over bar blobs drawn by PIL, and the merging of two
// readings of one barcode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "barcode/1d/BarcodeRecords.h"
#include "barcode/1d/c1DBarcodeScanner.h"
#include "barcode/1d/detector/CBarcodeCandidate.h"
#include "barcode/1d/detector/CBarcodeDetector.h"
#include "barcode/1d/detector/CBarcodeMerger.h"
#include "barcode/1d/reader/CCornerDetector1D.h"
#include "barcode/1d/reader/CResultCandidates.h"
#include "support/tn_test_support.h"

namespace {

using namespace tnbc;

// A white image with bars of `bar` px and spaces of `space` px from x0 on rows [y0, y1).
CImage* Bars(int width, int height, int x0, int count, int bar, int space, int y0, int y1) {
  auto* image = new CImage(width, height, false);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image->SetPixel(x, y, false);
  }
  for (int y = y0; y < y1; ++y) {
    for (int i = 0; i < count; ++i) {
      for (int x = x0 + i * (bar + space); x < x0 + i * (bar + space) + bar && x < width; ++x) {
        image->SetPixel(x, y, true);
      }
    }
  }
  return image;
}

cBarcode* DetectionAt(int startX, int y, int endX) {
  auto* b = new cBarcode;
  b->directions = 3;
  b->polarity = 1;
  b->meanBlack = 2;
  b->meanWhite = 2;
  b->startX = startX;
  b->startY = y;
  b->endX = endX;
  b->endY = y;
  return b;
}

TEST(LinearCorners, BetweenTheQuietZones) {
  // 20 bars of 2 px with 2 px spaces from x = 30: the window (5 x mean = 10) meets both
  // colours on every bar row; the first white line above and below ends each side, so a
  // side spans the bar length plus one.
  struct Case {
    int barLength;
    int status;
  };
  const Case cases[] = {{6, 5007}, {7, 0}, {8, 0}, {30, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.barLength);
    CImage* image = Bars(120, 60, 30, 20, 2, 2, 20, 20 + c.barLength);
    cBarcode* b = DetectionAt(30, 20 + c.barLength / 2, 107);
    CBresenhamFourVectors vectors;
    MakeDirectionVectors(*b, vectors);
    EXPECT_EQ(CBarcodeDetector::BAR_DetectCorners(*image, *b, vectors), c.status);
    EXPECT_EQ(b->position.y1, 19.0f);
    EXPECT_EQ(b->position.y4, static_cast<float>(20 + c.barLength));
    EXPECT_EQ(b->position.x2, 107.0f);
    delete b;
    delete image;
  }
  // Bars running into the right border: corners are still found, the right ones inside
  // the region.
  CImage* image = Bars(100, 60, 60, 20, 2, 2, 20, 40);
  cBarcode* b = DetectionAt(60, 30, 99);
  CBresenhamFourVectors vectors;
  MakeDirectionVectors(*b, vectors);
  EXPECT_EQ(CBarcodeDetector::BAR_DetectCorners(*image, *b, vectors), 0);
  EXPECT_EQ(b->position.x2, 98.0f);
  EXPECT_EQ(b->position.x3, 98.0f);
  EXPECT_EQ(b->position.y1, 19.0f);
  EXPECT_EQ(b->position.y3, 40.0f);
  delete b;
  delete image;
  // Few bars before the border: a window that runs into the border counts as holding bars.
  CImage* cut = Bars(100, 60, 90, 5, 2, 2, 20, 40);
  cBarcode* c = DetectionAt(90, 30, 98);
  MakeDirectionVectors(*c, vectors);
  EXPECT_EQ(CBarcodeDetector::BAR_DetectCorners(*cut, *c, vectors), 0);
  delete c;
  delete cut;
}

TEST(LinearCorners, RefinedFromAReadTrace) {
  // Bars of 2 px from x = 20 to 97 (38 transitions on a line), rows 20 to 39; above them,
  // rows 10 to 19 hold only the first 12 bars: 24 of the 38 transitions (more than half,
  // less than three quarters) and a white gap of 31 px, more than a quarter of the line.
  CImage* image = Bars(120, 60, 20, 20, 2, 2, 20, 40);
  for (int y = 10; y < 20; ++y) {
    for (int i = 0; i < 12; ++i) {
      image->SetPixel(20 + 4 * i, y, true);
      image->SetPixel(21 + 4 * i, y, true);
    }
  }
  cBarcode b;
  b.directions = 3;
  CBresenhamFourVectors vectors;
  MakeDirectionVectors(b, vectors);
  for (bool strict : {false, true}) {
    SCOPED_TRACE(strict);
    int32_t xA = 20, yA = 30, xB = 97, yB = 30;
    CCornerDetector1D::DetectTwoCorners(xA, yA, xB, yB, *image, vectors, true, strict);
    EXPECT_EQ(yA, strict ? 20 : 10);
    EXPECT_EQ(xA, 20);
    EXPECT_EQ(xB, 20 + 77);
    xA = 20, yA = 30, xB = 97, yB = 30;
    CCornerDetector1D::DetectTwoCorners(xA, yA, xB, yB, *image, vectors, false, strict);
    EXPECT_EQ(yA, 39);
  }
  // Sides of at least 20 px: bars 21 rows high pass, 20 rows do not.
  for (int rows : {20, 21}) {
    CImage* bars = Bars(120, 60, 20, 20, 2, 2, 10, 10 + rows);
    cBarcode d;
    d.directions = 3;
    const CCornerDetectionParameters1D ends(20, 15, 97, 15);
    EXPECT_EQ(CCornerDetector1D::DetectCorners(*bars, d, ends, vectors, false),
              rows == 21 ? 0 : 5007);
    EXPECT_EQ(d.position.y1, 10.0f);
    EXPECT_EQ(d.position.y4, static_cast<float>(9 + rows));
    EXPECT_EQ(d.position.x2, 97.0f);
    delete bars;
  }
  delete image;
}

TEST(LinearCorners, BestReadingByVote) {
  struct Reading {
    const char* text;
    int32_t type;
  };
  struct Case {
    std::vector<Reading> readings;
    int status;
    int winner;
    const char* why;
  };
  const Case cases[] = {
      {{{"123", Code39}, {"123", Code39}, {"124", Code39}}, 0, 0, "two agree: the first of them"},
      {{{"124", Code39}, {"123", Code39}, {"123", Code39}}, 0, 1, "the agreeing pair comes later"},
      {{{"123", Code39}, {"124", Code39}, {"125", Code39}}, 5004, -1, "three different"},
      {{{"5901234123457", Ean13}}, 0, 0, "a single EAN-13 reading"},
      {{{"12", Add2}}, 0, 0, "a single add-on reading"},
      {{{"ABC", Code39}}, 5004, -1, "a single Code 39 reading"},
      {{{"1", Ean13}, {"2", Ean13}}, 5004, -1, "two different EAN readings"},
      {{}, 5004, -1, "no reading"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CResultCandidates candidates;
    for (size_t i = 0; i < c.readings.size(); ++i) {
      const int v = static_cast<int>(i);
      candidates.Add(c.readings[i].text, c.readings[i].type, static_cast<uint8_t>(i % 2),
                     CCornerDetectionParameters1D(v, v, v + 10, v));
    }
    CResult result;
    int32_t type = 0;
    uint8_t checked = 9;
    CCornerDetectionParameters1D p;
    EXPECT_EQ(candidates.GetBestCandidate(result, type, checked, p), c.status);
    if (c.status == 0) {
      EXPECT_STREQ(result.GetText(), c.readings[c.winner].text);
      EXPECT_EQ(type, c.readings[c.winner].type);
      EXPECT_EQ(checked, c.winner % 2);
      EXPECT_EQ(p.xA, c.winner);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Area search

std::string Box(int l, int t, int r, int b) {
  return std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(r) + "," +
         std::to_string(b);
}

// `count` boxes of w x h, `step` px apart, from (x0, y0), along x (horizontal) or y.
std::string Row(int count, int x0, int y0, int w, int h, int step, bool alongX = true) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    const int x = alongX ? x0 + i * step : x0;
    const int y = alongX ? y0 : y0 + i * step;
    s += " " + Box(x, y, x + w - 1, y + h - 1);
  }
  return s;
}

struct AreaCase {
  const char* name;
  int width, height;
  std::string boxes;
  bool glued;
  int areas;
  int right;  // expected x of the record's corners 2 and 3 (-1: not checked)
  const char* why;
};

TEST(LinearAreas, LikelyAndGluedAreasOnDrawnBlobs) {
  const AreaCase cases[] = {
      {"six", 200, 100, Row(6, 20, 20, 4, 40, 8), false, 0, -1, "six tall bars: no area"},
      {"seven", 200, 100, Row(7, 20, 20, 4, 40, 8), false, 1, 76, "seven tall bars"},
      {"ratio13", 200, 100, Row(7, 20, 20, 10, 13, 15), false, 0, -1,
       "height 1.3 x width: no tall bar"},
      {"ratio14", 200, 100, Row(7, 20, 20, 10, 14, 15), false, 1, -1, "height 1.4 x width"},
      {"gap20", 200, 100, Row(7, 10, 20, 4, 40, 23), false, 0, -1, "20 px between bars"},
      {"gap19", 200, 100, Row(7, 10, 20, 4, 40, 22), false, 1, -1, "19 px between bars"},
      {"edge", 100, 100, Row(7, 48, 20, 4, 40, 8), false, 1, 98,
       "bars up to the right edge: the area ends at width - 2"},
      {"wide", 200, 100, Row(7, 20, 20, 40, 4, 7, false), false, 1, -1,
       "seven wide bars stacked (gaps below min(height + 1, 20))"},
      {"wideApart", 200, 100, Row(7, 20, 20, 40, 4, 8, false), false, 0, -1,
       "the same 5 px apart: never joined"},
      {"glued", 500, 200, Row(17, 40, 40, 3, 20, 6), true, 1, -1,
       "bars 3 px apart melt into one block"},
      {"square", 500, 200, " " + Box(40, 40, 99, 59), true, 0, -1,
       "a block 3 times wider than high at most"},
  };
  std::string jobs;
  for (const AreaCase& c : cases) {
    jobs += std::to_string(c.width) + " " + std::to_string(c.height) + " " +
            tntest::TempPath(std::string("area_") + c.name + ".pbm") + c.boxes + "\n";
  }
  tntest::WriteFile(tntest::TempPath("areas.jobs"), jobs);
  ASSERT_EQ(tntest::Run(std::string(tntest::kPython) + " " +
                        tntest::Quote(std::string(TN_SOURCE_DIR) +
                                      "/tests/barcode/1d/linear_fixtures.py") +
                        " rects " + tntest::Quote(tntest::TempPath("areas.jobs"))),
            0);
  for (const AreaCase& c : cases) {
    SCOPED_TRACE(c.why);
    tntest::Pnm pbm;
    ASSERT_TRUE(tntest::ReadPnm(tntest::TempPath(std::string("area_") + c.name + ".pbm"), &pbm));
    CImage image(pbm.width, pbm.height, false);
    image.m_uiHorizontalDpi = image.m_uiVerticalDpi = 80;  // tall bars from 10 px
    for (int y = 0; y < pbm.height; ++y) {
      for (int x = 0; x < pbm.width; ++x) image.SetPixel(x, y, pbm.at(x, y) == 1);
    }
    c1DBarcodeScanner scanner;
    scanner.InitBarcodeScanner(pbm.width, pbm.height, 0.5f, 2.0f, 7, 9, false, 10, true);
    const int status = c.glued ? CBarcodeDetector::FindGluedBarcodeAreas(scanner, image)
                               : CBarcodeDetector::FindMostLikelyBarcodeAreas(scanner, image);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(scanner.corruptedCount, c.areas);
    if (c.areas == 0) continue;
    const BARCODE& r = scanner.corrupted[0];
    EXPECT_EQ(r.type, 0);
    EXPECT_EQ(r.scaleX, 0.5f);
    EXPECT_EQ(r.scaleY, 2.0f);
    EXPECT_EQ(r.offsetX, 7);
    EXPECT_EQ(r.offsetY, 9);
    // Corners in reverse order: bottom-left, bottom-right, top-right, top-left.
    EXPECT_EQ(r.x1, r.x4);
    EXPECT_EQ(r.x2, r.x3);
    EXPECT_EQ(r.y1, r.y2);
    EXPECT_EQ(r.y3, r.y4);
    EXPECT_LT(r.x1, r.x2);
    EXPECT_GT(r.y1, r.y3);
    if (c.right >= 0) {
      EXPECT_EQ(r.x2, c.right);
    }
  }
}

TEST(LinearAreas, SevenBarsGiveTheExtendedBox) {
  // Bars at x 20..71, y 20..59: extended by a tenth (5.1 and 3.9 px) and truncated.
  CBarcodeCandidatesArray array;
  cBlobList blobs;
  for (int i = 6; i >= 0; --i) blobs.AddElement(new cBlob(20 + 8 * i, 20, 20 + 8 * i, 23 + 8 * i, 20, 59, 1.0));
  array.Fill(blobs);
  ASSERT_EQ(array.count, 7u);
  CBarcodePosition p;
  ASSERT_TRUE(array.GetBarcodePosition(p, true));
  EXPECT_EQ(array.count, 0u);
  EXPECT_EQ(p.x1, 20.0f);
  EXPECT_EQ(p.x3, 71.0f);
  CImage image(200, 100, false);
  const CBarcodePosition e = CBarcodeDetector::ExtendPosition(p, image, 10.0f);
  c1DBarcodeScanner scanner;
  scanner.InitBarcodeScanner(200, 100, 1.0f, 1.0f, 0, 0, false, 10, true);
  ASSERT_TRUE(CBarcodeDetector::StoreArea(scanner, e));
  const BARCODE& r = scanner.corrupted[0];
  EXPECT_EQ(std::vector<int>({r.x1, r.y1, r.x2, r.y2, r.x3, r.y3, r.x4, r.y4}),
            std::vector<int>({14, 62, 76, 62, 76, 16, 14, 16}));
  // An empty box is not stored; neither is anything once maxCorrupted records are held.
  EXPECT_FALSE(CBarcodeDetector::StoreArea(scanner, CBarcodePosition{5, 5, 5, 5, 5, 9, 5, 9}));
  scanner.maxCorrupted = 1;
  EXPECT_FALSE(CBarcodeDetector::StoreArea(scanner, e));
  EXPECT_EQ(scanner.corruptedCount, 1);
  // Closeness: vertical extents must overlap by more than half the smaller height.
  const CBarcodeCandidate a{0, 0, 3, 39, 1}, b{8, 19, 11, 58, 1}, c2{8, 18, 11, 57, 1};
  EXPECT_FALSE(a.IsCloseTo(b, true));  // overlap 20: half of 40
  EXPECT_TRUE(a.IsCloseTo(c2, true));  // overlap 21
}

// ---------------------------------------------------------------------------------------
// Merging

BARCODE Record(int top, int bottom, uint8_t checksum = 1, const char* text = "12345") {
  BARCODE r{};
  r.x1 = 0;
  r.y1 = top;
  r.x2 = 100;
  r.y2 = top;
  r.x3 = 100;
  r.y3 = bottom;
  r.x4 = 0;
  r.y4 = bottom;
  r.type = Code39;
  r.polarity = 1;
  r.hasChecksum = checksum;
  std::snprintf(r.value, sizeof(r.value), "%s", text);
  return r;
}

TEST(LinearMerging, ReadingsOfOneBarcode) {
  struct Case {
    BARCODE b;
    bool merged;
    int top, bottom;  // a's span afterwards
    const char* why;
  };
  const Case cases[] = {
      {Record(69, 100), true, 0, 100, "b starts 49 px below a's end"},
      {Record(70, 100), false, 0, 20, "50 px: apart"},
      {Record(-80, -49), true, -80, 20, "b ends 49 px above a's start"},
      {Record(69, 100, 0), false, 0, 20, "checked and unchecked never merge"},
      {Record(30, 60, 1, "12346"), false, 0, 20, "another text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    BARCODE a = Record(0, 20);
    EXPECT_EQ(CBarcodeMerger::MergeBarcodes(a, c.b), c.merged);
    EXPECT_EQ(a.y1, c.top);
    EXPECT_EQ(a.y4, c.bottom);
  }
  BARCODE other = Record(0, 20);
  other.type = Code128;
  BARCODE records[2] = {other, Record(0, 20)};
  EXPECT_TRUE(CBarcodeMerger::Merge(records, 2, Record(69, 100)));
  EXPECT_EQ(records[0].y4, 20);  // another symbology: untouched
  EXPECT_EQ(records[1].y4, 100);
  EXPECT_FALSE(CBarcodeMerger::Merge(records, 0, Record(69, 100)));
}

}  // namespace
