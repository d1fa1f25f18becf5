// Detection handling and result saving: the held detection of an undecodable barcode, the
// tries limit, the same-area test, the record written for a valid or corrupted result (corner
// order, border corners, symbologies left out, areas smaller than a source pixel), the end of
// a pass, and the time check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "barcode/1d/CProcessMonitor.h"
#include "barcode/1d/c1DBarcodeScanner.h"
#include "barcode/1d/cBarcode.h"
#include "barcode/1d/detector/CBarcodeDetector.h"
#include "barcode/1d/reader/CBarcodeReader.h"
#include "barcode/common/CImage.h"
#include "scan_support.h"

namespace {

using namespace tnbc;

// A page-sized scanner ready to store results.
struct Store {
  CImage image;
  c1DBarcodeScanner scanner;
  std::unique_ptr<CBarcodeReader> reader = std::make_unique<CBarcodeReader>();
  Store(int width, int height) : image(width, height, false) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) image.SetPixel(x, y, false);
    }
    image.m_uiVerticalDpi = image.m_uiHorizontalDpi = 300;
    scanner.InitBarcodeScanner(width, height, 1.0f, 1.0f, 0, 0, false, 999, true);
  }
};

void SetCorners(cBarcode& b, float x1, float y1, float x2, float y2, float x3, float y3,
                float x4, float y4) {
  b.position = CBarcodePosition{x1, y1, x2, y2, x3, y3, x4, y4};
}

// A decoded Code 128 reading ("ABCDEF", check verified) over the box [x0, x1] x [y0, y1].
void Decoded(cBarcode& b, float x0, float y0, float x1, float y1, uint8_t directions = 3) {
  b.ResetForPass(directions, 0, 0);
  b.type = 4096;
  b.checked = 1;
  b.result.SetText("ABCDEF", 6);
  SetCorners(b, x0, y0, x1, y0, x1, y1, x0, y1);
}

TEST(LinearHandling, UndecodableBarcodeIsStoredOnceWithTheUnionOfItsSightings) {
  // A Code 128 turned by 7 degrees (so not taken for a clean upright barcode), cut by white
  // lines: every scan line across it sees the same area, none reads.
  scantest::Page page;
  ASSERT_TRUE(scantest::MakeSheet(7, 3, "clean", "code128", "cut", page));
  ASSERT_EQ(page.symbols.size(), 1u);
  const float* c = page.symbols[0].corners;
  for (int x = static_cast<int>(c[0]) + 10; x < static_cast<int>(c[2]); x += 23) {
    page.dib.Fill(x, 0, 2, page.dib.height(), false);
  }
  scantest::Options o;
  o.performance = 0;  // maxTries 3
  const scantest::Scan scan = scantest::RunScan(page.dib, o);
  ASSERT_EQ(scan.status, 0);
  EXPECT_EQ(scan.valid.size(), 0u);
  ASSERT_EQ(scan.corrupted.size(), 1u);
  const BARCODE& r = scan.corrupted[0];
  EXPECT_EQ(r.type, 0);
  // The union of the sightings' boxes: an upright rectangle around the turned symbol.
  EXPECT_EQ(r.y1, r.y2);
  EXPECT_EQ(r.x2, r.x3);
  EXPECT_EQ(r.y3, r.y4);
  EXPECT_EQ(r.x4, r.x1);
  for (int k = 0; k < 4; ++k) {
    EXPECT_GE(c[2 * k], r.x1 - 4.0f);
    EXPECT_LE(c[2 * k], r.x2 + 4.0f);
    EXPECT_GE(c[2 * k + 1], r.y1 - 30.0f);
    EXPECT_LE(c[2 * k + 1], r.y3 + 30.0f);
  }
}

TEST(LinearHandling, TriesLimit) {
  struct Case {
    int32_t maxTriesBefore;
    int32_t heldHeightBefore;
    int height;
    unsigned char performance;
    int dpi;
    int32_t maxTries;
    int32_t heldHeight;
    const char* why;
  };
  const Case cases[] = {
      {0, 0, 100, 0, 300, 3, 100, "performance bit clear: 3"},
      {0, 0, 100, 1, 300, 25, 100, "a quarter of the height"},
      {0, 0, 400, 1, 300, 50, 400, "at most 50"},
      {0, 0, 100, 1, 5, 5, 100, "at least 5 from the resolution"},
      {0, 0, 100, 1, 0, 5, 100, "no resolution"},
      {0, 0, 3, 1, 300, 0, 3, "a flat detection: 0 tries"},
      {25, 100, 160, 1, 300, 40, 160, "a taller sighting raises the limit"},
      {25, 100, 80, 1, 300, 25, 100, "a lower one does not"},
      {50, 200, 400, 1, 300, 50, 200, "50 stays"},
      {3, 100, 160, 0, 300, 3, 100, "performance bit clear: not recomputed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CBarcodeReader reader;
    reader.maxTries = c.maxTriesBefore;
    reader.heldHeight = c.heldHeightBefore;
    reader.ComputeMaxTriesCountForTheSameBarcode(10, 10, 10 + c.height, 10 + c.height / 2,
                                                 c.performance, c.dpi);
    EXPECT_EQ(reader.maxTries, c.maxTries);
    EXPECT_EQ(reader.heldHeight, c.heldHeight);
  }
}

TEST(LinearHandling, SameAreaTest) {
  struct Case {
    float held[4];     // left, top, right, bottom
    float current[4];
    bool sameRuns;
    bool same;
    const char* why;
  };
  const Case cases[] = {
      {{100, 100, 300, 200}, {100, 110, 300, 210}, false, true, "mostly overlapping"},
      {{100, 100, 300, 200}, {300, 100, 500, 200}, true, false, "touching: no overlap"},
      {{100, 100, 300, 200}, {250, 100, 450, 200}, false, false, "a quarter overlaps"},
      {{100, 100, 300, 200}, {250, 100, 450, 200}, true, true, "same runs: any overlap"},
      {{100, 100, 300, 200}, {50, 50, 500, 400}, false, false, "held inside a much larger area"},
      {{100, 100, 300, 200}, {90, 90, 310, 210}, false, true, "held inside a slightly larger one"},
      {{0, 0, 900, 900}, {300, 0, 1200, 900}, false, false,
       "large areas: the parts outside between one and two times the overlap"},
      {{0, 0, 900, 900}, {100, 0, 1000, 900}, false, true, "large areas mostly overlapping"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    cBarcode held, current;
    const float* h = c.held;
    const float* n = c.current;
    SetCorners(held, h[0], h[1], h[2], h[1], h[2], h[3], h[0], h[3]);
    SetCorners(current, n[0], n[1], n[2], n[1], n[2], n[3], n[0], n[3]);
    held.runs.Resize(3);
    std::memcpy(held.runs.digits, "010", 3);
    current.runs.Resize(3);
    std::memcpy(current.runs.digits, c.sameRuns ? "010" : "011", 3);
    const CImage page(1300, 1000, false);
    EXPECT_EQ(CBarcodeReader::IsSameArea(page, held, current), c.same);
  }
}

TEST(LinearHandling, RecordCornersAndAngle) {
  struct Case {
    uint8_t directions;
    uint8_t reversed;
    int order[4];  // record corners as indexes of P0..P3
    double angle;
  };
  const Case cases[] = {
      {3, 0, {0, 1, 2, 3}, 10.0},
      {3, 1, {2, 3, 0, 1}, 190.0},
      {12, 0, {3, 2, 1, 0}, 10.0},
      {12, 1, {1, 0, 3, 2}, 190.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.directions) * 10 + c.reversed);
    Store s(400, 300);
    cBarcode b;
    Decoded(b, 0, 0, 0, 0, c.directions);
    const float xs[4] = {10.7f, 110.2f, 120.9f, 20.5f};
    const float ys[4] = {30.9f, 40.1f, 90.8f, 80.4f};
    SetCorners(b, xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], xs[3], ys[3]);
    b.reversed = c.reversed;
    b.angle = 10.0;
    b.polarity = 2;
    b.flags = 0x21;
    ASSERT_TRUE(s.reader->SaveBarcodeCandidate(b, s.scanner, s.image, 1));
    ASSERT_EQ(s.scanner.validCount, 1);
    const BARCODE& r = s.scanner.results[0];
    const int32_t got[8] = {r.x1, r.y1, r.x2, r.y2, r.x3, r.y3, r.x4, r.y4};
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(got[2 * k], static_cast<int32_t>(xs[c.order[k]]));
      EXPECT_EQ(got[2 * k + 1], static_cast<int32_t>(ys[c.order[k]]));
    }
    EXPECT_DOUBLE_EQ(r.skewAngle, c.angle);
    EXPECT_STREQ(r.value, "ABCDEF");
    EXPECT_EQ(r.type, 4096);
    EXPECT_EQ(r.polarity, 2);
    EXPECT_EQ(r.hasChecksum, 1);
    EXPECT_EQ(r.flags, 0x21);
    // The reading is forgotten once stored.
    EXPECT_STREQ(b.result.GetText(), "");
    EXPECT_EQ(b.type, 0);
    EXPECT_FLOAT_EQ(b.position.x2, 0.0f);
  }
}

TEST(LinearHandling, StoringRules) {
  // Corners on the last column and row move in by one.
  {
    Store s(400, 300);
    cBarcode b;
    Decoded(b, 300, 200, 399, 299);
    ASSERT_TRUE(s.reader->SaveBarcodeCandidate(b, s.scanner, s.image, 1));
    const BARCODE& r = s.scanner.results[0];
    EXPECT_EQ(r.x2, 398);
    EXPECT_EQ(r.x3, 398);
    EXPECT_EQ(r.y3, 298);
    EXPECT_EQ(r.y4, 298);
    EXPECT_EQ(r.x1, 300);
  }
  // A symbology the scanner does not look for is not reported, but blanked.
  {
    Store s(400, 300);
    s.image.SetPixel(150, 150, true);
    s.scanner.typeMask = 0x1FD1FF & ~4096u;
    cBarcode b;
    Decoded(b, 100, 100, 200, 200);
    EXPECT_TRUE(s.reader->SaveBarcodeCandidate(b, s.scanner, s.image, 1));
    EXPECT_EQ(s.scanner.validCount, 0);
    EXPECT_FALSE(s.image.IsBlackPixel(150, 150));
  }
  // A false positive is neither stored nor blanked: an unchecked Code 128 seen twice.
  {
    Store s(400, 300);
    s.image.SetPixel(150, 150, true);
    cBarcode b;
    Decoded(b, 100, 100, 200, 200);
    b.checked = 0;
    EXPECT_TRUE(s.reader->SaveBarcodeCandidate(b, s.scanner, s.image, 2));
    EXPECT_EQ(s.scanner.validCount, 0);
    EXPECT_TRUE(s.image.IsBlackPixel(150, 150));
    // Seen once outside the slow pass, the tests are skipped.
    Decoded(b, 100, 100, 200, 200);
    b.checked = 0;
    EXPECT_TRUE(s.reader->SaveBarcodeCandidate(b, s.scanner, s.image, 1));
    EXPECT_EQ(s.scanner.validCount, 1);
  }
  // Two readings of one barcode (an upper and a lower part) become one record; the array
  // answers full on its last slot.
  {
    Store s(600, 300);
    s.scanner.Reinit();
    s.scanner.InitBarcodeScanner(600, 300, 1.0f, 1.0f, 0, 0, false, 2, true);
    cBarcode b;
    Decoded(b, 100, 100, 200, 200);
    EXPECT_TRUE(s.reader->SaveBarcodeCandidate(b, s.scanner, s.image, 1));
    Decoded(b, 100, 210, 200, 290);
    EXPECT_TRUE(s.reader->SaveBarcodeCandidate(b, s.scanner, s.image, 1));
    ASSERT_EQ(s.scanner.validCount, 1);
    EXPECT_EQ(s.scanner.results[0].y1, 100);
    EXPECT_EQ(s.scanner.results[0].y3, 290);
    Decoded(b, 400, 100, 500, 200);
    b.result.SetText("OTHER", 5);
    EXPECT_FALSE(s.reader->SaveBarcodeCandidate(b, s.scanner, s.image, 1));
    EXPECT_EQ(s.scanner.validCount, 2);
    Decoded(b, 400, 100, 500, 200);
    EXPECT_FALSE(s.reader->SaveBarcodeCandidate(b, s.scanner, s.image, 1));
    EXPECT_EQ(s.scanner.validCount, 2);
  }
}

TEST(LinearHandling, CorruptedAreaSmallerThanASourcePixel) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float width;  // of the area's box in page pixels
    float scaleX;
    bool stored;
  };
  const Case cases[] = {
      {3, 4.0f, false}, {4, 4.0f, true},  {1, 1.0f, true},  {0, 1.0f, false},
      {1, 0.0f, true},  {1, -2.0f, true}, {1, nan, true},   {1, 1e30f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " / " + std::to_string(c.scaleX));
    Store s(400, 300);
    s.scanner.scaleX = c.scaleX;
    cBarcode b;
    b.ResetForPass(3, 0, 0);
    SetCorners(b, 100, 100, 100 + c.width, 100, 100 + c.width, 100 + c.width, 100,
               100 + c.width);
    EXPECT_TRUE(s.reader->SaveBarcodeCandidate(b, s.scanner, s.image, 0));
    EXPECT_EQ(s.scanner.corruptedCount, c.stored ? 1 : 0);
  }
}

TEST(LinearHandling, EndOfPassStoresTheOpenSequence) {
  Store s(400, 300);
  cBarcode b;
  b.ResetForPass(3, 0, 0);
  SetCorners(b, 100, 100, 200, 100, 200, 150, 100, 150);
  EXPECT_EQ(s.reader->OnEndDetection(s.scanner, s.image, b), 0);
  EXPECT_EQ(s.scanner.corruptedCount, 0);
  s.reader->sameCount = 4;
  s.reader->traceRecords.Append(std::vector<uint16_t>(12, 3).data(), 12);
  EXPECT_EQ(s.reader->OnEndDetection(s.scanner, s.image, b), 0);
  EXPECT_EQ(s.scanner.corruptedCount, 1);
  EXPECT_EQ(s.reader->traceRecords.count, 0u);
  s.scanner.maxCorrupted = 2;
  s.reader->sameCount = 1;
  SetCorners(b, 100, 100, 200, 100, 200, 150, 100, 150);
  EXPECT_EQ(s.reader->OnEndDetection(s.scanner, s.image, b), 16);
}

TEST(LinearHandling, TimeCheckComesAfterTheFirstRead) {
  // A limit that is not a number has elapsed at the first test: the pass ends at the first
  // detection, before anything is stored.
  tntest::Dib dib;
  ASSERT_TRUE(tntest::DibFromZint("-b 20 -d Timed --notext --whitesp=12 --vwhitesp=6", &dib));
  const CImage source(dib.data());
  CImage image(source);
  c1DBarcodeScanner scanner;
  scanner.InitBarcodeScanner(image.m_iWidth, image.m_iHeight, 1.0f, 1.0f, 0, 0, false, 999,
                             true);
  auto reader = std::make_unique<CBarcodeReader>();
  CProcessMonitor monitor(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(CBarcodeDetector::FindBarcodesInRoi(scanner, image, *reader, monitor), 19);
  EXPECT_EQ(scanner.validCount, 0);
  EXPECT_GT(reader->traceRecords.count, 0u);
}

}  // namespace
