// DataMatrix scan passes and exports: the state of the caller's bitmap after each way a
// scan ends, result limits, possible locations, the record getters, AddBarcode and
// refused input.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "dm_test_support.h"

namespace {

using tntest::Dib;

int BlackPixels(const Dib& dib, int margin) {
  int count = 0;
  for (int y = margin; y < dib.height() - margin; ++y)
    for (int x = margin; x < dib.width() - margin; ++x) count += dib.IsBlack(x, y) ? 1 : 0;
  return count;
}

// A square frame of `wall` pixels: an L in every corner that no symbol size decodes.
void Ring(Dib& dib, int x, int y, int w, int h, int wall) {
  dib.Fill(x, y, w, h, true);
  dib.Fill(x + wall, y + wall, w - 2 * wall, h - 2 * wall, false);
}

// A 1-pixel outline with both diagonals: a candidate blob that the median filter erases.
void ThinFrame(Dib& dib, int x, int y, int n) {
  for (int i = 0; i < n; ++i) {
    dib.Set(x + i, y, true);
    dib.Set(x + i, y + n - 1, true);
    dib.Set(x, y + i, true);
    dib.Set(x + n - 1, y + i, true);
    dib.Set(x + i, y + i, true);
    dib.Set(x + n - 1 - i, y + i, true);
  }
}

// Pastes a zint symbol's pixels at (x, y).
void Paste(Dib& page, const Dib& symbol, int x, int y) {
  for (int j = 0; j < symbol.height(); ++j)
    for (int i = 0; i < symbol.width(); ++i) page.Set(x + i, y + j, symbol.IsBlack(i, j));
}

Dib ZintSymbol(const std::string& arguments) {
  Dib dib;
  EXPECT_TRUE(tntest::LoadDibFromBmpFile(dmtest::ZintFile("--quietzones --scale=1.5 " + arguments), &dib));
  return dib;
}

struct Location {
  int left, top, width, height, kind;
};

std::vector<Location> Locations(void* scanner) {
  std::vector<Location> out;
  const int32_t n = RUZORAVIREDOREVIR_GetPossibleLocationsCount(scanner);
  for (int32_t i = 0; i < n; ++i) {
    Location l{};
    RUZORAVIREDOREVIR_GetPossibleLocationRoi(scanner, i, &l.left, &l.top, &l.width, &l.height, &l.kind);
    out.push_back(l);
  }
  return out;
}

// The state of the bitmap after each way a scan ends (rows of the pass table that a page
// can reach).
TEST(DmScan, BitmapStateAfterEachEnding) {
  const Dib symbol = ZintSymbol("--vers=5 -d 'State table'");
  struct Case {
    const char* name;
    std::function<void(Dib&)> draw;
    int32_t maxResults;
    int32_t finalPass;
    size_t results;
    // Checks on the bitmap once the scan returned.
    std::function<void(const Dib&)> check;
  };
  const Case cases[] = {
      {"blank page: passes 1 and 2 find no candidate, the page ends inverted", [](Dib&) {}, 0, 1, 0,
       [](const Dib& d) {
         EXPECT_EQ(BlackPixels(d, 1), (d.width() - 2) * (d.height() - 2));
         EXPECT_FALSE(d.IsBlack(0, 0));  // the frame whitened by pass 2
       }},
      {"max results 1: the scan stops after pass 2, inverted, the symbol blanked",
       [&](Dib& d) { Paste(d, symbol, 20, 20); }, 1, 1, 1,
       [](const Dib& d) { EXPECT_EQ(BlackPixels(d, 1), (d.width() - 2) * (d.height() - 2)); }},
      {"a candidate the median filter erases: passes 3 and 4 find none, the scan ends filtered "
       "and inverted before the final pass",
       [](Dib& d) {
         ThinFrame(d, 10, 30, 40);
         d.Fill(70, 20, 30, 8, true);
         d.Fill(84, 20, 2, 8, false);  // a white gap of 2 pixels in a bar
       },
       0, 1, 0,
       [](const Dib& d) {
         EXPECT_TRUE(d.IsBlack(30, 30));   // the thin line, erased, then inverted
         EXPECT_TRUE(d.IsBlack(84, 24));   // the gap, not closed, inverted
         EXPECT_FALSE(d.IsBlack(75, 24));  // the bar, inverted
       }},
      {"final-pass flag off: ends after pass 4, filtered and inverted, the gap kept",
       [](Dib& d) {
         Ring(d, 20, 20, 44, 44, 8);
         d.Fill(70, 20, 30, 8, true);
         d.Fill(84, 20, 2, 8, false);  // a white gap of 2 pixels in a bar
         d.Set(10, 90, true);          // a speck the median filter removes
       },
       0, 0, 0,
       [](const Dib& d) {
         EXPECT_TRUE(d.IsBlack(84, 24));   // the gap, inverted
         EXPECT_FALSE(d.IsBlack(75, 24));  // the bar, inverted
         EXPECT_TRUE(d.IsBlack(10, 90));   // the speck is gone, then inverted
         EXPECT_FALSE(d.IsBlack(22, 22));  // the ring, inverted
       }},
      {"final pass: gaps closed, filtered again, passes 5 and 6, inverted",
       [](Dib& d) {
         Ring(d, 20, 20, 44, 44, 8);
         d.Fill(70, 20, 30, 8, true);
         d.Fill(84, 20, 2, 8, false);
         d.Set(10, 90, true);
       },
       0, 1, 0,
       [](const Dib& d) {
         EXPECT_FALSE(d.IsBlack(84, 24));  // the gap was closed before the inversion
         EXPECT_FALSE(d.IsBlack(75, 24));
         EXPECT_TRUE(d.IsBlack(10, 90));
         EXPECT_FALSE(d.IsBlack(22, 22));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dib dib(120, 100);
    c.draw(dib);
    const dmtest::Scan scan = dmtest::ScanOnce(dib, c.maxResults, c.finalPass);
    EXPECT_EQ(scan.status, 0);
    EXPECT_EQ(scan.results.size(), c.results);
    c.check(dib);
  }
}

TEST(DmScan, MaxResultsAndTwoSymbols) {
  Dib page(260, 110);
  Paste(page, ZintSymbol("--vers=6 -d 'First symbol'"), 10, 20);
  Paste(page, ZintSymbol("--vers=6 -d 'Second symbol'"), 150, 20);
  for (int32_t maxResults : {0, 1, 999, 5000, -3}) {
    SCOPED_TRACE(maxResults);
    Dib dib = page;
    void* scanner = RUZORAVIREDOREVIR_NewBarScanner();
    const dmtest::Scan scan = dmtest::ScanDib(scanner, dib, maxResults, 0);
    ASSERT_EQ(scan.status, 0);
    ASSERT_EQ(scan.results.size(), maxResults == 1 ? 1u : 2u);
    if (maxResults != 1) {
      const std::string values = scan.results[0].value + "|" + scan.results[1].value;
      EXPECT_TRUE(values == "First symbol|Second symbol" || values == "Second symbol|First symbol") << values;
    }
    // The result array holds 999 records unless the argument lies in 1..998.
    tagSC_DM_BARCODE record = {};
    int added = 0;
    while (RUZORAVIREDOREVIR_AddBarcode(scanner, &record, 0, 0, 1.0f, 1.0f) == 1 && added < 2000) ++added;
    EXPECT_EQ(added + static_cast<int>(scan.results.size()), maxResults == 1 ? 1 : 999);
    RUZORAVIREDOREVIR_FreeBarScanner(scanner);
  }
}

TEST(DmScan, PossibleLocations) {
  // A page of 360,000 pixels or more gets no whole-image location.
  Dib page(620, 600);
  Ring(page, 20, 20, 60, 60, 12);        // square, 60 % black: a location
  Ring(page, 150, 20, 120, 40, 10);      // 3 times as long as wide: never
  Ring(page, 320, 20, 100, 50, 12);      // twice as long as wide: a location
  Ring(page, 460, 20, 60, 40, 10);       // 1.5: never
  Ring(page, 20, 150, 60, 60, 5);        // square but 31 % black: never
  Dib damaged = ZintSymbol("--vers=6 -d 'Damaged beyond repair'");
  damaged.Fill(9, 9, 20, 30, false);     // a white hole in the data of a 20 x 20 symbol
  Paste(page, damaged, 150, 150);        // its L remains: a location
  Paste(page, ZintSymbol("--vers=5 -d 'Decodes'"), 300, 150);
  void* scanner = RUZORAVIREDOREVIR_NewBarScanner();
  dmtest::Scan scan = dmtest::ScanDib(scanner, page, 0, 0);
  ASSERT_EQ(scan.status, 0);
  ASSERT_EQ(scan.results.size(), 1u);
  EXPECT_EQ(scan.results[0].value, "Decodes");
  std::vector<Location> locations = Locations(scanner);
  auto has = [&](int left, int top, int right, int bottom) {
    for (const Location& l : locations)
      if (l.left == left - 8 && l.top == top - 1 && l.width == right - left && l.height == bottom - top && l.kind == 1)
        return true;
    return false;
  };
  // The box of each blob grown by 2 pixels.
  EXPECT_TRUE(has(18, 18, 81, 81));
  EXPECT_TRUE(has(318, 18, 421, 71));
  EXPECT_TRUE(has(150 + 3 - 2, 150 + 3 - 2, 150 + 3 + 59 + 2, 150 + 3 + 59 + 2));
  EXPECT_EQ(locations.size(), 3u);
  // A second scan of the same bitmap: the blanked symbol is found no more, the locations
  // stay (none added twice).
  scan = dmtest::ScanDib(scanner, page, 0, 0);
  EXPECT_EQ(scan.status, 0);
  EXPECT_TRUE(scan.results.empty());
  EXPECT_EQ(Locations(scanner).size(), 3u);
  RUZORAVIREDOREVIR_FreeBarScanner(scanner);
}

TEST(DmScan, WholeImageLocationOfASmallBlankPage) {
  Dib dib(64, 48);
  void* scanner = RUZORAVIREDOREVIR_NewBarScanner();
  EXPECT_EQ(dmtest::ScanDib(scanner, dib, 0, 0).status, 0);
  ASSERT_EQ(RUZORAVIREDOREVIR_GetPossibleLocationsCount(scanner), 1);
  int32_t l = 1, t = 1, w = 1, h = 1, kind = 7;
  RUZORAVIREDOREVIR_GetPossibleLocationRoi(scanner, 0, &l, &t, &w, &h, &kind);
  EXPECT_EQ(l, -8);
  EXPECT_EQ(t, -1);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  EXPECT_EQ(kind, 0);
  // Out of range: five zeros.
  for (int32_t index : {-1, 1}) {
    l = t = w = h = kind = 9;
    RUZORAVIREDOREVIR_GetPossibleLocationRoi(scanner, index, &l, &t, &w, &h, &kind);
    EXPECT_EQ(l | t | w | h | kind, 0) << index;
  }
  // Scanned again: the location is not added twice.
  dmtest::ScanDib(scanner, dib, 0, 0);
  EXPECT_EQ(RUZORAVIREDOREVIR_GetPossibleLocationsCount(scanner), 1);
  EXPECT_EQ(RUZORAVIREDOREVIR_GetBarcode(scanner, 0), nullptr);
  RUZORAVIREDOREVIR_FreeBarScanner(scanner);
}

TEST(DmScan, SymbolsTooSmallAreNotTried) {
  // A 10 x 10 symbol at 1.5 pixels per module (15 pixels), and the same at 4.
  const std::string file = dmtest::ZintFile("--vers=1 --quietzones --scale=2 -d '42'");
  for (const char* resize : {"-filter point -resize 37.5%", ""}) {
    SCOPED_TRACE(resize);
    Dib dib;
    ASSERT_TRUE(dmtest::DibFromConvert(tntest::Quote(file) + " " + resize + " -bordercolor white -border 20", &dib));
    void* scanner = RUZORAVIREDOREVIR_NewBarScanner();
    const dmtest::Scan scan = dmtest::ScanDib(scanner, dib, 0, 1);
    EXPECT_EQ(scan.status, 0);
    EXPECT_EQ(scan.results.size(), *resize ? 0u : 1u);
    RUZORAVIREDOREVIR_FreeBarScanner(scanner);
  }
}

TEST(DmScan, RecordGettersAndAddBarcode) {
  EXPECT_EQ(RUZORAVIREDOREVIR_GetVersion(), 5094);
  void* scanner = RUZORAVIREDOREVIR_NewBarScanner();
  Dib dib = ZintSymbol("--vers=3 -d 'Getters'");
  const dmtest::Scan scan = dmtest::ScanDib(scanner, dib, 3, 0);
  ASSERT_EQ(scan.results.size(), 1u);
  EXPECT_EQ(RUZORAVIREDOREVIR_GetBarcodeCount(scanner), 1);
  EXPECT_EQ(RUZORAVIREDOREVIR_GetBarcode(scanner, 1), nullptr);  // index = count
  tagSC_DM_BARCODE* r = RUZORAVIREDOREVIR_GetBarcode(scanner, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(RUZORAVIREDOREVIR_GetBarcodeRows(r), 14);
  EXPECT_EQ(RUZORAVIREDOREVIR_GetBarcodeColumns(r), 14);
  EXPECT_EQ(RUZORAVIREDOREVIR_GetBarcodeLen(r), 7u);
  EXPECT_EQ(RUZORAVIREDOREVIR_GetBarcodeValue(r)[7], 0);  // bytes behind the length are zero
  // Host records: confidence truncated towards zero.
  tagSC_DM_BARCODE host = {};
  host.x1 = 100;
  host.y1 = 50;
  host.rows = 12;
  host.columns = 26;
  host.passTag = 2;
  host.confidence = 87.9f;
  host.length = 0xFFFFFFFFu;  // more than the record holds
  host.value[0] = 'v';
  EXPECT_EQ(RUZORAVIREDOREVIR_AddBarcode(scanner, &host, 10, 20, 0.0f, 2.0f), 0);
  EXPECT_EQ(RUZORAVIREDOREVIR_AddBarcode(scanner, &host, 10, 20, 2.0f, -1.0f), 0);
  EXPECT_EQ(RUZORAVIREDOREVIR_AddBarcode(scanner, &host, 10, 20, std::nanf(""), 2.0f), 0);
  EXPECT_EQ(RUZORAVIREDOREVIR_AddBarcode(scanner, &host, 10, 20, 2.0f, INFINITY), 0);
  EXPECT_EQ(RUZORAVIREDOREVIR_GetBarcodeCount(scanner), 1);
  EXPECT_EQ(RUZORAVIREDOREVIR_AddBarcode(scanner, &host, 10, 20, 2.0f, 2.0f), 1);
  tagSC_DM_BARCODE* added = RUZORAVIREDOREVIR_GetBarcode(scanner, 1);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(RUZORAVIREDOREVIR_GetBarcodeX1(added), 60);
  EXPECT_EQ(RUZORAVIREDOREVIR_GetBarcodeY1(added), 45);
  EXPECT_EQ(RUZORAVIREDOREVIR_GetBarcodeX2(added), 10);
  EXPECT_EQ(RUZORAVIREDOREVIR_GetBarcodeY2(added), 20);
  EXPECT_EQ(RUZORAVIREDOREVIR_GetBarcodeRows(added), 12);
  EXPECT_EQ(RUZORAVIREDOREVIR_GetBarcodeColumns(added), 26);
  EXPECT_EQ(added->passTag, 2);
  EXPECT_EQ(RUZORAVIREDOREVIR_GetBarcodeConfidence(added), 87);
  EXPECT_EQ(RUZORAVIREDOREVIR_GetBarcodeLen(added), 3117u);
  EXPECT_EQ(RUZORAVIREDOREVIR_GetBarcodeValue(added)[0], 'v');
  host.confidence = -3.7f;
  EXPECT_EQ(RUZORAVIREDOREVIR_AddBarcode(scanner, &host, 0, 0, 1.0f, 1.0f), 1);
  EXPECT_EQ(RUZORAVIREDOREVIR_GetBarcodeConfidence(RUZORAVIREDOREVIR_GetBarcode(scanner, 2)), -3);
  EXPECT_EQ(RUZORAVIREDOREVIR_AddBarcode(scanner, &host, 0, 0, 1.0f, 1.0f), 0);  // full at 3
  EXPECT_EQ(RUZORAVIREDOREVIR_GetBarcodeCount(scanner), 3);
  EXPECT_EQ(RUZORAVIREDOREVIR_AddBarcode(nullptr, &host, 0, 0, 1.0f, 1.0f), 0);
  EXPECT_EQ(RUZORAVIREDOREVIR_AddBarcode(scanner, nullptr, 0, 0, 1.0f, 1.0f), 0);
  EXPECT_EQ(RUZORAVIREDOREVIR_GetBarcodeLen(nullptr), 0u);
  EXPECT_EQ(RUZORAVIREDOREVIR_GetBarcodeValue(nullptr), nullptr);
  RUZORAVIREDOREVIR_FreeBarScanner(scanner);
  EXPECT_EQ(RUZORAVIREDOREVIR_FreeBarScanner(nullptr), 0);
}

TEST(DmScan, MissingOrMalformedSourceIsRefused) {
  EXPECT_EQ(RUZORAVIREDOREVIR_ScanBar(nullptr, 0, 1), 15);
  void* scanner = RUZORAVIREDOREVIR_NewBarScanner();
  EXPECT_EQ(RUZORAVIREDOREVIR_ScanBar(scanner, 0, 1), 15);
  EXPECT_EQ(RUZORAVIREDOREVIR_GetDibSource(scanner), nullptr);
  const std::function<void(Dib&)> breakers[] = {
      [](Dib& d) { d.SetInt32(8, 0); },      // height 0
      [](Dib& d) { d.SetInt32(8, -40); },    // negative height
      [](Dib& d) { d.SetInt32(4, -5); },     // negative width
      [](Dib& d) { d.SetUInt16(14, 8); },    // 8 bits per pixel
      [](Dib& d) { d.SetUInt16(14, 4); },    // 4 bits per pixel
      [](Dib& d) { d.SetInt32(20, 8); },     // image size below the rows
      [](Dib& d) { d.SetUInt32(0, 12); },    // short header
  };
  for (const auto& breaker : breakers) {
    Dib dib(40, 40);
    dib.Fill(5, 5, 30, 30, true);
    breaker(dib);
    const std::vector<uint8_t> before = dib.bytes;
    RUZORAVIREDOREVIR_SetDibSource(scanner, static_cast<DibSource*>(dib.data()));
    EXPECT_EQ(RUZORAVIREDOREVIR_GetDibSource(scanner), static_cast<DibSource*>(dib.data()));
    EXPECT_EQ(RUZORAVIREDOREVIR_ScanBar(scanner, 0, 1), 15);
    EXPECT_EQ(dib.bytes, before);
  }
  RUZORAVIREDOREVIR_FreeBarScanner(scanner);
}

}  // namespace
