// Aztec scan passes and exports: result limits, the state of the caller's bitmap after each
// way a scan ends, possible locations and the area scan that reads them, the record getters,
// AddBarcode and refused input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "az_test_support.h"

namespace {

using tntest::Dib;

void Paste(Dib& page, const Dib& symbol, int x, int y) {
  for (int j = 0; j < symbol.height(); ++j)
    for (int i = 0; i < symbol.width(); ++i) page.Set(x + i, y + j, symbol.IsBlack(i, j));
}

Dib Crop(const Dib& page, int left, int top, int width, int height) {
  Dib out(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int sx = left + x, sy = top + y;
      out.Set(x, y, sx >= 0 && sy >= 0 && sx < page.width() && sy < page.height() && page.IsBlack(sx, sy));
    }
  return out;
}

// Pixels of the box [x, x + w) x [y, y + h) of the given colour.
int Count(const Dib& d, int x, int y, int w, int h, bool black) {
  int n = 0;
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) n += d.IsBlack(i, j) == black ? 1 : 0;
  return n;
}

// Pixels that differ outside the boxes and the one-pixel frame.
int ChangedOutside(const Dib& before, const Dib& after, const std::vector<std::vector<int>>& boxes) {
  int n = 0;
  for (int y = 1; y < before.height() - 1; ++y)
    for (int x = 1; x < before.width() - 1; ++x) {
      bool inside = false;
      for (const auto& b : boxes) inside = inside || (x >= b[0] && x < b[0] + b[2] && y >= b[1] && y < b[1] + b[3]);
      if (!inside && before.IsBlack(x, y) != after.IsBlack(x, y)) ++n;
    }
  return n;
}

uint32_t Capacity(void* scanner) {
  CAztecBarcode record;
  uint32_t added = 0;
  while (RUVEZERUZARAVUDORIRU_AddBarcode(scanner, &record, 0, 0, 1.0f, 1.0f) == 1) ++added;
  return added;
}

TEST(AzScan, MaxResultsAndRepeatedScans) {
  void* scanner = RUVEZERUZARAVUDORIRU_NewBarScanner();
  Dib blank(64, 48);
  const struct {
    uint32_t maxResults;
    uint32_t capacity;
  } limits[] = {{0, 999}, {999, 999}, {5000, 999}, {998, 998}, {1, 1}, {3, 3}};
  for (const auto& l : limits) {
    const aztest::Scan scan = aztest::ScanDib(scanner, blank, l.maxResults);
    EXPECT_EQ(scan.status, 0);
    EXPECT_TRUE(scan.results.empty());
    EXPECT_EQ(Capacity(scanner), l.capacity) << l.maxResults;
  }
  // Each scan starts with an empty array: the records of the scan before are gone.
  Dib first = aztest::ZintSymbol("--vers=2 --scale=1 -d 'FIRST'");
  Dib second = aztest::ZintSymbol("--vers=3 --scale=1 -d 'SECOND'");
  ASSERT_EQ(aztest::ScanDib(scanner, first).results.size(), 1u);
  EXPECT_EQ(aztest::ScanDib(scanner, blank).results.size(), 0u);
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_GetBarcode(scanner, 0), nullptr);
  const aztest::Scan again = aztest::ScanDib(scanner, second);
  ASSERT_EQ(again.results.size(), 1u);
  EXPECT_EQ(again.results[0].value, "SECOND");
  EXPECT_EQ(again.results[0].version, 5);
  RUVEZERUZARAVUDORIRU_FreeBarScanner(scanner);
}

// A page with a light-on-dark symbol (on its own dark field) and a dark-on-light one.
struct TwoPolarities {
  Dib page;
  std::vector<int> lightBox, darkBox;  // x, y, w, h
};

TwoPolarities MakeTwoPolarities() {
  TwoPolarities t;
  const Dib light = aztest::ZintSymbol("--vers=3 --scale=1 -r -d 'LIGHT ON DARK'", 0);
  const Dib dark = aztest::ZintSymbol("--vers=6 --scale=1 -d 'dark on light'", 0);
  t.page.Reset(light.width() + dark.width() + 60, std::max(light.height(), dark.height()) + 40);
  t.page.Fill(10, 10, light.width() + 16, light.height() + 16, true);  // the dark field
  Paste(t.page, light, 18, 18);
  Paste(t.page, dark, light.width() + 40, 20);
  t.lightBox = {18, 18, light.width(), light.height()};
  t.darkBox = {light.width() + 40, 20, dark.width(), dark.height()};
  return t;
}

TEST(AzScan, BitmapStateAfterEachEnding) {
  {
    // Max results 1: the light-on-dark symbol is read in pass 1 and the scan ends there:
    // that symbol blanked, everything else as given (not inverted).
    TwoPolarities t = MakeTwoPolarities();
    const Dib before = t.page;
    const aztest::Scan scan = aztest::ScanOnce(t.page, 1);
    EXPECT_EQ(scan.status, 0);
    ASSERT_EQ(scan.results.size(), 1u);
    EXPECT_EQ(scan.results[0].value, "LIGHT ON DARK");
    const auto& l = t.lightBox;
    EXPECT_EQ(Count(t.page, l[0], l[1], l[2], l[3], false), l[2] * l[3]);
    EXPECT_EQ(ChangedOutside(before, t.page, {l}), 0);
  }
  {
    // Both passes: the second symbol is blanked in the inverted page, black once it is
    // inverted back; the rest as given.
    TwoPolarities t = MakeTwoPolarities();
    const Dib before = t.page;
    const aztest::Scan scan = aztest::ScanOnce(t.page, 0);
    EXPECT_EQ(scan.status, 0);
    ASSERT_EQ(scan.results.size(), 2u);
    EXPECT_EQ(scan.results[0].value, "LIGHT ON DARK");
    EXPECT_EQ(scan.results[1].value, "dark on light");
    const auto& l = t.lightBox;
    const auto& d = t.darkBox;
    EXPECT_EQ(Count(t.page, l[0], l[1], l[2], l[3], false), l[2] * l[3]);
    EXPECT_EQ(Count(t.page, d[0], d[1], d[2], d[3], true), d[2] * d[3]);
    EXPECT_EQ(ChangedOutside(before, t.page, {l, d}), 0);
  }
  {
    // A blank page: nothing found, the bitmap as given.
    Dib page(90, 70);
    page.Fill(20, 20, 30, 12, true);
    const Dib before = page;
    const aztest::Scan scan = aztest::ScanOnce(page);
    EXPECT_EQ(scan.status, 0);
    EXPECT_TRUE(scan.results.empty());
    EXPECT_EQ(ChangedOutside(before, page, {}), 0);
    // The frame that segmentation whitened in the inverted pass is black once the page is
    // inverted back.
    EXPECT_TRUE(page.IsBlack(0, 0));
    EXPECT_TRUE(page.IsBlack(89, 35));
  }
}

// A compact symbol with its outer layer destroyed: located by its bull's-eye and mode
// message, not decoded.
Dib DamagedSymbol() {
  Dib s = aztest::ZintSymbol("--vers=4 --scale=1 -d 'DAMAGED DATA LAYERS'", 0);
  // The outer two layers (four modules of two pixels) painted in stripes.
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) {
      const bool outer = x < 8 || y < 8 || x >= s.width() - 8 || y >= s.height() - 8;
      if (outer) s.Set(x, y, ((x / 2) % 3) == 0);
    }
  return s;
}

TEST(AzScan, PossibleLocationsOfUndecodedSymbols) {
  const Dib symbol = DamagedSymbol();
  void* scanner = RUVEZERUZARAVUDORIRU_NewBarScanner();
  Dib page(symbol.width() + 80, symbol.height() + 80);
  Paste(page, symbol, 40, 40);
  EXPECT_TRUE(aztest::ScanDib(scanner, page).results.empty());
  std::vector<aztest::Location> locations = aztest::Locations(scanner);
  ASSERT_EQ(locations.size(), 1u);
  const aztest::Location l = locations[0];
  EXPECT_EQ(l.sizeIndex, 7);
  EXPECT_GT(l.dataCodewords, 0);
  EXPECT_LT(l.dataCodewords, 76);
  // The box of the symbol widened about 1.24 times about its centre.
  const double side = symbol.width() - 1;
  EXPECT_NEAR(l.width, 1.24 * side, 2.0);
  EXPECT_NEAR(l.left + l.width / 2.0, 40 + side / 2.0, 1.5);
  EXPECT_NEAR(l.top + l.height / 2.0, 40 + side / 2.0, 1.5);
  // The same page again: the same box is not stored twice.
  Dib again(symbol.width() + 80, symbol.height() + 80);
  Paste(again, symbol, 40, 40);
  aztest::ScanDib(scanner, again);
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_GetPossibleLocationsCount(scanner), 1u);
  // Twenty distinct boxes fill the list; later ones are dropped.
  for (int shift = 1; shift <= 21; ++shift) {
    Dib moved(symbol.width() + 80, symbol.height() + 80);
    Paste(moved, symbol, 40 + shift % 7, 40 + shift / 7);
    aztest::ScanDib(scanner, moved);
  }
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_GetPossibleLocationsCount(scanner), 20u);
  locations = aztest::Locations(scanner);
  EXPECT_EQ(locations[0].left, l.left);
  int32_t out[6] = {1, 1, 1, 1, 1, 1};
  RUVEZERUZARAVUDORIRU_GetPossibleLocationRoi(scanner, 20, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5]);
  for (int32_t v : out) EXPECT_EQ(v, 0);
  RUVEZERUZARAVUDORIRU_FreeBarScanner(scanner);
}

// The search widens the bull's-eye of a symbol in perspective too little to read its outer
// layers; the area scan of the location, with the size and count it reported, finds the
// whole symbol's outline and reads it.
TEST(AzScan, AreaScanReadsAReportedLocation) {
  const std::string file = aztest::ZintFile("--vers=12 --scale=1 -d 'Distortion test 1234567890'");
  Dib page;
  ASSERT_TRUE(aztest::DibFromConvert(file + " -bordercolor white -border 20 -background white -distort Perspective "
                                            "'0,0 0,0 %w,0 %w,10 0,%h 6,%h %w,%h %w,%h'",
                                     &page));
  const Dib original = page;
  void* scanner = RUVEZERUZARAVUDORIRU_NewBarScanner();
  EXPECT_TRUE(aztest::ScanDib(scanner, page).results.empty());
  const std::vector<aztest::Location> locations = aztest::Locations(scanner);
  ASSERT_EQ(locations.size(), 1u);
  const aztest::Location& l = locations[0];
  EXPECT_EQ(l.sizeIndex, 12);
  Dib crop = Crop(original, l.left, l.top, l.width, l.height);
  const aztest::Scan area = aztest::ScanArea(scanner, crop, static_cast<uint32_t>(l.sizeIndex),
                                             static_cast<uint32_t>(l.dataCodewords));
  EXPECT_EQ(area.status, 0);
  ASSERT_EQ(area.results.size(), 1u);
  EXPECT_EQ(area.results[0].value, "Distortion test 1234567890");
  EXPECT_EQ(area.results[0].version, 12);
  // A data count at or above the size's total decodes nothing; neither does another size.
  Dib crop2 = Crop(original, l.left, l.top, l.width, l.height);
  EXPECT_TRUE(aztest::ScanArea(scanner, crop2, 12, 240).results.empty());
  EXPECT_TRUE(aztest::ScanArea(scanner, crop2, 11, static_cast<uint32_t>(l.dataCodewords)).results.empty());
  RUVEZERUZARAVUDORIRU_FreeBarScanner(scanner);
}

TEST(AzScan, AreaScanOfAnUprightSymbolAndRefusedSizes) {
  void* scanner = RUVEZERUZARAVUDORIRU_NewBarScanner();
  // The data count of this message, as the location of its damaged copy reports it.
  Dib damaged(DamagedSymbol().width() + 40, DamagedSymbol().height() + 40);
  Paste(damaged, DamagedSymbol(), 20, 20);
  aztest::ScanDib(scanner, damaged);
  const std::vector<aztest::Location> locations = aztest::Locations(scanner);
  ASSERT_EQ(locations.size(), 1u);
  const uint32_t count = static_cast<uint32_t>(locations[0].dataCodewords);
  const std::string args = "--vers=4 --scale=1 -d 'DAMAGED DATA LAYERS'";
  {
    // Pass 1 reads dark modules as black: the symbol is blanked white in the page as given.
    Dib page = aztest::ZintSymbol(args, 6);
    const int side = page.width() - 12;
    const aztest::Scan scan = aztest::ScanArea(scanner, page, 7, count);
    EXPECT_EQ(scan.status, 0);
    ASSERT_EQ(scan.results.size(), 1u);
    EXPECT_EQ(scan.results[0].value, "DAMAGED DATA LAYERS");
    EXPECT_EQ(scan.results[0].version, 7);
    EXPECT_EQ(Count(page, 6, 6, side, side, false), side * side);
    const int a = 6, b = 6 + side - 1;
    const int xs[4] = {a, b, b, a}, ys[4] = {a, a, b, b};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(scan.results[0].x[i], xs[i], 1) << i;
      EXPECT_NEAR(scan.results[0].y[i], ys[i], 1) << i;
    }
  }
  {
    // Light on dark: read in the inverted pass, black once the page is inverted back.
    Dib light = aztest::ZintSymbol(args + " -r", 0);
    Dib field(light.width() + 12, light.height() + 12, false);
    Paste(field, light, 6, 6);
    const aztest::Scan scan = aztest::ScanArea(scanner, field, 7, count);
    ASSERT_EQ(scan.results.size(), 1u);
    EXPECT_EQ(scan.results[0].value, "DAMAGED DATA LAYERS");
    EXPECT_EQ(Count(field, 6, 6, light.width(), light.height(), true), light.width() * light.height());
  }
  // A data count at or above the size's total decodes nothing.
  Dib full = aztest::ZintSymbol(args, 6);
  EXPECT_TRUE(aztest::ScanArea(scanner, full, 7, 76).results.empty());
  // Size indexes outside 1..36 are refused: status 0, no result, the bitmap untouched.
  for (const uint32_t size : {0u, 37u, 0xFFFFFFFFu}) {
    Dib page = aztest::ZintSymbol(args, 6);
    const Dib before = page;
    const aztest::Scan refused = aztest::ScanArea(scanner, page, size, count);
    EXPECT_EQ(refused.status, 0) << size;
    EXPECT_TRUE(refused.results.empty()) << size;
    EXPECT_EQ(page.bytes, before.bytes) << size;
  }
  RUVEZERUZARAVUDORIRU_FreeBarScanner(scanner);
}

// The area scan reads the symbol's own mode message and goes on only when it gives the size
// and data count the host passed. A count above the symbol's own once decoded its data with
// check codewords read as data behind it; a small frame read as a symbol of size 32, its
// codewords all zero, once gave 692 GS bytes.
TEST(AzScan, AreaScanChecksTheModeMessage) {
  void* scanner = RUVEZERUZARAVUDORIRU_NewBarScanner();
  const std::string args = "--vers=4 --scale=1 -d 'MODE MESSAGE'";
  uint32_t count = 0;
  {
    // The symbol's own count: the only one of 1 to 75 whose area scan reads it.
    std::vector<uint32_t> read;
    for (uint32_t c = 1; c < 76; ++c) {
      Dib page = aztest::ZintSymbol(args, 6);
      const aztest::Scan scan = aztest::ScanArea(scanner, page, 7, c);
      if (!scan.results.empty()) read.push_back(c);
      if (!scan.results.empty()) EXPECT_EQ(scan.results[0].value, "MODE MESSAGE") << c;
    }
    ASSERT_EQ(read.size(), 1u);
    count = read[0];
  }
  const struct {
    uint32_t size, count;
    const char* why;
  } cases[] = {
      {7, count + 1, "a data count one above the symbol's"},
      {7, count + 20, "a data count twenty above"},
      {5, count, "a smaller size (compact, 3 layers)"},
      {8, count, "a full-range size of four layers"},
  };
  for (const auto& c : cases) {
    Dib page = aztest::ZintSymbol(args, 6);
    EXPECT_TRUE(aztest::ScanArea(scanner, page, c.size, c.count).results.empty()) << c.why;
  }
  for (const int degrees : {10, 20, 45}) {
    Dib frame;
    ASSERT_TRUE(aztest::DibFromConvert("-size 100x100 xc:white -fill none -stroke black -strokewidth 3 -draw "
                                       "'translate 50,50 rotate " +
                                           std::to_string(degrees) + " rectangle -12,-10 12,10'",
                                       &frame));
    const aztest::Scan scan = aztest::ScanArea(scanner, frame, 32, 750);
    EXPECT_EQ(scan.status, 0) << degrees;
    EXPECT_TRUE(scan.results.empty()) << degrees << ": " << scan.results.size() << " results";
  }
  RUVEZERUZARAVUDORIRU_FreeBarScanner(scanner);
}

}  // namespace
