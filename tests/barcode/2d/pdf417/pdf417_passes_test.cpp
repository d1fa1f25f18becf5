// PDF417 scanner: how each way of ending a scan leaves the caller's bitmap, the possible
// locations of each ending, and the exports' argument handling and record arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pdf417_scan_support.h"

namespace {

using tntest::Dib;

struct Location {
  int32_t left, top, width, height;
  uint8_t rotation;
  int32_t kind, firstHint, secondHint;
};

std::vector<Location> Locations(void* scanner) {
  std::vector<Location> out;
  const uint32_t n = TNBARCODEPDF417READER_GetPossibleLocationsCount(scanner);
  for (uint32_t i = 0; i < n; ++i) {
    Location l{};
    TNBARCODEPDF417READER_GetPossibleLocationRoi(scanner, i, &l.left, &l.top, &l.width, &l.height, &l.rotation,
                                                 &l.kind, &l.firstHint, &l.secondHint);
    out.push_back(l);
  }
  return out;
}

bool AllBlack(const Dib& dib, int left, int top, int right, int bottom) {
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x)
      if (!dib.IsBlack(x, y)) return false;
  return true;
}

const std::string kData = "Scan passes of the PDF417 reader, 0123456789";

TEST(Pdf417Passes, EndingsOfAScan) {
  p4test::Scanner scanner;
  {
    // One symbol, max results 1: pass 2 still runs; the scan ends inverted with status 0.
    Dib dib;
    ASSERT_TRUE(p4test::DibFromZintConvert("--quietzones --cols=3 --secure=2 -d " + tntest::Quote(kData), "", &dib));
    const p4test::Scan scan = p4test::ScanDib(scanner, dib, 1, 1);
    EXPECT_EQ(scan.status, 0);
    ASSERT_EQ(scan.results.size(), 1u);
    EXPECT_EQ(scan.results[0].passTag, 1);
    EXPECT_TRUE(dib.IsBlack(0, 0)) << "inverted";
    EXPECT_TRUE(AllBlack(dib, 4, 4, dib.width() - 5, dib.height() - 5)) << "blanked, then inverted";
    EXPECT_TRUE(Locations(scanner).empty());
  }
  {
    // Light bars: found in the inverted pass, the result that fills the array keeps tag 2.
    Dib dib;
    ASSERT_TRUE(p4test::DibFromZintConvert("--cols=3 --secure=2 -r -d " + tntest::Quote(kData), "", &dib));
    const p4test::Scan scan = p4test::ScanDib(scanner, dib, 1, 0);
    EXPECT_EQ(scan.status, 0);
    ASSERT_EQ(scan.results.size(), 1u);
    EXPECT_EQ(scan.results[0].passTag, 2);
    EXPECT_EQ(scan.results[0].value, kData);
  }
  {
    // Large blank page: with the flag it ends filtered in its own polarity, without it
    // inverted; no location either way.
    Dib flagged(600, 600), plain(600, 600);
    EXPECT_EQ(p4test::ScanDib(scanner, flagged, 0, 1).status, 0);
    EXPECT_FALSE(flagged.IsBlack(300, 300));
    EXPECT_TRUE(Locations(scanner).empty());
    EXPECT_EQ(p4test::ScanDib(scanner, plain, 0, 0).status, 0);
    EXPECT_TRUE(plain.IsBlack(300, 300));
    EXPECT_TRUE(Locations(scanner).empty());
  }
  {
    // Small blank page: all black after pass 4; the quiet-zone location shrinks to the
    // middle, widened by 10 pixels, hints 0.
    Dib dib(500, 500);
    EXPECT_EQ(p4test::ScanDib(scanner, dib, 0, 0).status, 0);
    EXPECT_TRUE(AllBlack(dib, 0, 0, 499, 499));
    const std::vector<Location> l = Locations(scanner);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].kind, 0);
    EXPECT_EQ(l[0].firstHint, 0);
    EXPECT_EQ(l[0].secondHint, 0);
    EXPECT_LE(l[0].width, 21);
  }
  {
    // Small page with content but no candidate: the page less its empty border lines,
    // widened by 10 (GetPossibleLocationRoi adds its −8 / −1 margins).
    Dib dib(500, 400);
    dib.Fill(100, 80, 40, 12, true);
    dib.Fill(150, 80, 30, 12, true);
    dib.Fill(100, 120, 200, 3, true);
    dib.Fill(290, 300, 5, 5, true);
    EXPECT_EQ(p4test::ScanDib(scanner, dib, 0, 0).status, 0);
    const std::vector<Location> l = Locations(scanner);
    ASSERT_EQ(l.size(), 1u);
    const int left = 90, top = 70, right = 309, bottom = 314;
    EXPECT_EQ(l[0].left, left - 8);
    EXPECT_EQ(l[0].top, top - 1);
    EXPECT_EQ(l[0].width, right - left);
    EXPECT_EQ(l[0].height, bottom - top);
    EXPECT_EQ(l[0].kind, 0);
    EXPECT_EQ(l[0].rotation, 0);
    EXPECT_EQ(l[0].firstHint, (right - left) / 50);
    EXPECT_EQ(l[0].secondHint, (bottom - top) / 50);
  }
}

TEST(Pdf417Passes, RepeatedFailuresAreRecordedAndBlanked) {
  // A symbol with two data columns damaged in every row: found, never corrected.
  Dib dib;
  std::string data;
  for (int i = 0; i < 5; ++i) data += kData;
  ASSERT_TRUE(p4test::DibFromZintConvert("--quietzones --cols=6 --secure=2 -d " + tntest::Quote(data), "", &dib));
  for (int column : {2, 4}) {
    const int x0 = 4 + 2 * 17 * (2 + column);
    dib.Fill(x0 + 4, 4, 2 * 8, dib.height() - 8, false);  // narrower than a quiet zone
  }
  p4test::Scanner scanner;
  const p4test::Scan scan = p4test::ScanDib(scanner, dib, 0, 0);
  EXPECT_EQ(scan.status, 0);
  EXPECT_TRUE(scan.results.empty());
  const std::vector<Location> l = Locations(scanner);
  ASSERT_FALSE(l.empty());
  EXPECT_EQ(l[0].kind, 1);
  EXPECT_EQ(l[0].rotation, 0);
  EXPECT_EQ(l[0].secondHint, 10);  // columns + 2
  // Blanked white in pass 1: after the inverted last pass the symbol area is black.
  EXPECT_TRUE(AllBlack(dib, 5, 5, dib.width() - 6, dib.height() - 6));

  // Every scan starts with no locations.
  Dib clean;
  ASSERT_TRUE(p4test::DibFromZintConvert("--quietzones --cols=3 --secure=2 -d " + tntest::Quote(kData), "", &clean));
  EXPECT_EQ(p4test::ScanDib(scanner, clean, 0, 0).results.size(), 1u);
  EXPECT_TRUE(Locations(scanner).empty());
}

TEST(Pdf417Passes, BlobSearchOnLargePages) {
  // Start and stop patterns without a readable symbol between them on a large page: with
  // the flag, rows of similar bars become candidate locations.
  Dib dib(700, 600);
  const std::vector<int> start = {8, 1, 1, 1, 1, 1, 1, 3};
  const std::vector<int> stop = {7, 1, 1, 3, 1, 1, 1, 2, 1};
  for (int y = 100; y < 220; ++y) {
    std::vector<int> runs;
    for (int m : start) runs.push_back(3 * m);
    dib.Runs(100, y, runs);
    runs.clear();
    for (int m : stop) runs.push_back(3 * m);
    dib.Runs(400, y, runs);
  }
  p4test::Scanner scanner;
  EXPECT_EQ(p4test::ScanDib(scanner, dib, 0, 1).status, 0);
  const std::vector<Location> l = Locations(scanner);
  ASSERT_FALSE(l.empty());
  for (const Location& x : l) {
    EXPECT_EQ(x.kind, 1);
    EXPECT_EQ(x.secondHint, (x.height) / 50);
  }
  EXPECT_EQ(p4test::ScanDib(scanner, dib, 0, 0).status, 0);
  EXPECT_TRUE(Locations(scanner).empty()) << "without the flag";
}

TEST(Pdf417Exports, ArgumentsAndRecords) {
  EXPECT_EQ(TNBARCODEPDF417READER_GetVersion(), 5095);
  EXPECT_EQ(TNBARCODEPDF417READER_ScanBar(nullptr, 0, 0), 15);
  void* scanner = TNBARCODEPDF417READER_NewBarScanner();
  ASSERT_NE(scanner, nullptr);
  EXPECT_EQ(TNBARCODEPDF417READER_GetDibSource(scanner), nullptr);
  EXPECT_EQ(TNBARCODEPDF417READER_ScanBar(scanner, 0, 0), 15) << "no source";

  // Malformed bitmaps are refused with 15 and left untouched.
  struct Malformed {
    const char* name;
    size_t offset;
    int32_t value;
    bool word;  // 32-bit field, else 16-bit
  };
  const Malformed malformed[] = {{"height 0", 8, 0, true},       {"negative height", 8, -40, true},
                                 {"negative width", 4, -64, true}, {"8 bits per pixel", 14, 8, false},
                                 {"image size too small", 20, 100, true}};
  for (const Malformed& m : malformed) {
    Dib dib(64, 40);
    dib.Fill(10, 10, 20, 10, true);
    if (m.word) {
      dib.SetInt32(m.offset, m.value);
    } else {
      dib.SetUInt16(m.offset, static_cast<uint16_t>(m.value));
    }
    const std::vector<uint8_t> before = dib.bytes;
    TNBARCODEPDF417READER_SetDibSource(scanner, static_cast<DibSource*>(dib.data()));
    EXPECT_EQ(TNBARCODEPDF417READER_GetDibSource(scanner), dib.data());
    EXPECT_EQ(TNBARCODEPDF417READER_ScanBar(scanner, 0, 1), 15) << m.name;
    EXPECT_EQ(dib.bytes, before) << m.name;
  }

  // One symbol, max results 1: the array is full.
  Dib dib;
  ASSERT_TRUE(p4test::DibFromZintConvert("--quietzones --cols=3 --secure=2 -d " + tntest::Quote(kData), "", &dib));
  ASSERT_EQ(p4test::ScanDib(scanner, dib, 1, 0).results.size(), 1u);
  EXPECT_EQ(TNBARCODEPDF417READER_GetBarcode(scanner, 1), nullptr);
  tagSC_PDF417_BARCODE record = *TNBARCODEPDF417READER_GetBarcode(scanner, 0);
  EXPECT_EQ(TNBARCODEPDF417READER_AddBarcode(scanner, &record, 0, 0, 1, 1), 0) << "array full";

  // Out-of-range locations: zeros and hints 1.
  int32_t l = 7, t = 7, w = 7, h = 7, k = 7, h1 = 7, h2 = 7;
  uint8_t r = 7;
  TNBARCODEPDF417READER_GetPossibleLocationRoi(scanner, 0, &l, &t, &w, &h, &r, &k, &h1, &h2);
  EXPECT_EQ(std::vector<int32_t>({l, t, w, h, r, k, h1, h2}), std::vector<int32_t>({0, 0, 0, 0, 0, 0, 1, 1}));

  // Records of a rescan merged back: a fresh scan with room for more.
  Dib blank(50, 50);
  ASSERT_EQ(p4test::ScanDib(scanner, blank, 0, 0).status, 0);
  tagSC_PDF417_BARCODE host{};
  host.x1 = 100;
  host.y1 = 50;
  host.x2 = 58;
  host.y2 = 31;
  host.angle = 300;
  host.length = 5000;  // more than the record holds
  host.value[0] = 'Q';
  EXPECT_EQ(TNBARCODEPDF417READER_AddBarcode(scanner, &host, 10, 20, 2, 2), 1);
  const tagSC_PDF417_BARCODE* added = TNBARCODEPDF417READER_GetBarcode(scanner, 0);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->x1, 60);
  EXPECT_EQ(added->y1, 45);
  EXPECT_EQ(TNBARCODEPDF417READER_GetBarcodeLen(const_cast<tagSC_PDF417_BARCODE*>(added)), 2716u);
  EXPECT_EQ(added->value[0], 'Q');
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float bad : {0.0f, -1.0f, nan, std::numeric_limits<float>::infinity()}) {
    EXPECT_EQ(TNBARCODEPDF417READER_AddBarcode(scanner, &host, 0, 0, bad, 1), 0);
    EXPECT_EQ(TNBARCODEPDF417READER_AddBarcode(scanner, &host, 0, 0, 1, bad), 0);
    EXPECT_EQ(TNBARCODEPDF417READER_AddRotatedBarcode(scanner, &host, 0, 0, 200, 100, bad, 1), 0);
  }
  // A turned crop (200 × 100) mapped back: corner 2 (58, 31) is (50, 30) inside the crop.
  struct Turn {
    uint8_t rotation;
    int32_t x, y;
    double angle;
  };
  const Turn turns[] = {{0, 35, 35, 300}, {1, 25, 95, 390}, {2, 85, 55, 480}, {3, 45, 45, 570}, {7, 35, 35, 300}};
  for (const Turn& turn : turns) {
    ASSERT_EQ(TNBARCODEPDF417READER_AddRotatedBarcode(scanner, &host, 10, 20, 200, 100, 2, turn.rotation), 1);
    const uint32_t n = TNBARCODEPDF417READER_GetBarcodeCount(scanner);
    const tagSC_PDF417_BARCODE* rec = TNBARCODEPDF417READER_GetBarcode(scanner, n - 1);
    EXPECT_EQ(rec->x2, turn.x) << int(turn.rotation);
    EXPECT_EQ(rec->y2, turn.y) << int(turn.rotation);
    EXPECT_EQ(rec->angle, turn.angle) << int(turn.rotation);
    EXPECT_EQ(rec->length, 2716u);
  }
  EXPECT_EQ(TNBARCODEPDF417READER_FreeBarScanner(scanner), 0);
  EXPECT_EQ(TNBARCODEPDF417READER_FreeBarScanner(nullptr), 0);
}

}  // namespace
