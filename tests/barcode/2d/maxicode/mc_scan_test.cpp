// The MaxiCode scan through the exports: refused handles and malformed bitmaps, max
// results, the state of the host's bitmap after each kind of scan (blanked symbols, no
// inversion left behind), and the records read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "barcode/2d/maxicode/CMaxicodeScanner.h"
#include "mc_test_support.h"

namespace {

using tntest::Dib;

// Two dark-on-light symbols side by side, 10 pixels from the page's edges.
Dib TwoSymbols(int* split) {
  const Dib a = mctest::ZintSymbol("--scale=0.8 --mode=4 -d 'LEFT ONE'", 0);
  const Dib b = mctest::ZintSymbol("--scale=0.8 --mode=4 -d 'RIGHT ONE'", 0);
  Dib page(a.width() + b.width() + 40, std::max(a.height(), b.height()) + 20);
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) page.Set(x + 10, y + 10, a.IsBlack(x, y));
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) page.Set(x + a.width() + 30, y + 10, b.IsBlack(x, y));
  *split = a.width() + 20;
  return page;
}

// Pixels of the box (inclusive) that differ between two pages.
int Differences(const Dib& a, const Dib& b, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) n += a.IsBlack(x, y) != b.IsBlack(x, y) ? 1 : 0;
  return n;
}

int Black(const Dib& d, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) n += d.IsBlack(x, y) ? 1 : 0;
  return n;
}

TEST(McScan, RefusedHandlesAndSources) {
  EXPECT_EQ(TNBARCODEMAXICODEREADER_GetVersion(), 1008);
  EXPECT_EQ(TNBARCODEMAXICODEREADER_ScanBar(nullptr, 0, 0), 15);
  EXPECT_EQ(TNBARCODEMAXICODEREADER_FreeBarScanner(nullptr), 0);
  void* scanner = TNBARCODEMAXICODEREADER_NewBarScanner();
  ASSERT_NE(scanner, nullptr);
  EXPECT_EQ(TNBARCODEMAXICODEREADER_GetDibSource(scanner), nullptr);
  EXPECT_EQ(TNBARCODEMAXICODEREADER_ScanBar(scanner, 0, 0), 15) << "no DibSource";
  EXPECT_EQ(TNBARCODEMAXICODEREADER_GetBarcodeCount(scanner), 0u);
  EXPECT_EQ(TNBARCODEMAXICODEREADER_GetBarcode(scanner, 0), nullptr);

  const Dib symbol = mctest::ZintSymbol("--scale=0.8 --mode=4 -d 'MALFORMED'");
  ASSERT_GT(symbol.width(), 0);
  const struct {
    size_t offset;
    int32_t value;
    const char* why;
  } cases[] = {
      {8, 0, "height 0"},
      {8, -symbol.height(), "negative height"},
      {4, -symbol.width(), "negative width"},
      {4, 0, "width 0"},
      {14, 8, "8 bits a pixel"},
      {14, 4, "4 bits a pixel"},
      {20, (symbol.width() + 7) / 8 * symbol.height() - 1, "image size short of the rows"},
      {4, symbol.stride() * 8 + 1, "rows wider than the stride"},
      {0, 12, "header too small"},
  };
  for (const auto& c : cases) {
    Dib dib = symbol;
    if (c.offset == 14)
      dib.SetUInt16(14, static_cast<uint16_t>(c.value));
    else
      dib.SetInt32(c.offset, c.value);
    const std::vector<uint8_t> before = dib.bytes;
    TNBARCODEMAXICODEREADER_SetDibSource(scanner, static_cast<DibSource*>(dib.data()));
    EXPECT_EQ(TNBARCODEMAXICODEREADER_GetDibSource(scanner), dib.data());
    EXPECT_EQ(TNBARCODEMAXICODEREADER_ScanBar(scanner, 0, 0), 15) << c.why;
    EXPECT_EQ(TNBARCODEMAXICODEREADER_GetBarcodeCount(scanner), 0u) << c.why;
    EXPECT_TRUE(dib.bytes == before) << c.why << ": bitmap touched";
  }
  // An image size of 0 (as zint writes it) takes the rows' own size.
  Dib zero = symbol;
  zero.SetInt32(20, 0);
  const mctest::Scan scan = mctest::ScanDib(scanner, zero);
  EXPECT_EQ(scan.status, 0);
  ASSERT_EQ(scan.results.size(), 1u);
  EXPECT_EQ(scan.results[0].value, "MALFORMED");
  EXPECT_EQ(TNBARCODEMAXICODEREADER_GetBarcodeLen(nullptr), 0u);
  EXPECT_EQ(TNBARCODEMAXICODEREADER_GetBarcodeValue(nullptr), nullptr);
  EXPECT_EQ(TNBARCODEMAXICODEREADER_GetBarcodeX1(nullptr), 0);
  TNBARCODEMAXICODEREADER_FreeBarScanner(scanner);
}

TEST(McScan, MaxResultsAndTheBitmap) {
  int split = 0;
  const Dib original = TwoSymbols(&split);
  const int w = original.width(), h = original.height();
  // 0, 999 and 5000 all allow 999 results: both symbols, both blanked to white. (The
  // one-pixel frame, whitened by the segmentation of the inverted pass, is black.)
  for (uint32_t max : {0u, 999u, 5000u}) {
    Dib page = original;
    const mctest::Scan scan = mctest::ScanOnce(page, max);
    EXPECT_EQ(scan.status, 0) << max;
    ASSERT_EQ(scan.results.size(), 2u) << max;
    EXPECT_EQ(Black(page, 1, 1, w - 2, h - 2), 0) << max;
  }
  // Max results 1: the first symbol read is stored and blanked, the other left as it was,
  // and nothing is left inverted.
  Dib page = original;
  void* scanner = TNBARCODEMAXICODEREADER_NewBarScanner();
  const mctest::Scan one = mctest::ScanDib(scanner, page, 1);
  ASSERT_EQ(one.results.size(), 1u);
  const bool leftRead = one.results[0].value == "LEFT ONE";
  EXPECT_TRUE(leftRead || one.results[0].value == "RIGHT ONE");
  const int readFrom = leftRead ? 0 : split, readTo = leftRead ? split - 1 : w - 1;
  const int keptFrom = leftRead ? split : 0, keptTo = leftRead ? w - 1 : split - 1;
  EXPECT_EQ(Black(page, std::max(readFrom, 1), 1, std::min(readTo, w - 2), h - 2), 0);
  EXPECT_EQ(Differences(page, original, std::max(keptFrom, 1), 1, std::min(keptTo, w - 2), h - 2), 0);
  // The record: corners around the symbol read (corner 1 upper left), no centre kept,
  // nothing behind the last record.
  CMaxicodeBarcode* r = TNBARCODEMAXICODEREADER_GetBarcode(scanner, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->centreX, 0.0f);
  EXPECT_EQ(r->centreY, 0.0f);
  EXPECT_NEAR(one.results[0].x[0], readFrom + 10, 2);
  EXPECT_NEAR(one.results[0].y[0], 10, 2);
  EXPECT_LT(one.results[0].x[0], one.results[0].x[1]);
  EXPECT_LT(one.results[0].y[1], one.results[0].y[2]);
  EXPECT_EQ(TNBARCODEMAXICODEREADER_GetBarcode(scanner, 1), nullptr);
  // A second scan of the same scanner replaces the records.
  Dib blank(150, 120);
  const mctest::Scan none = mctest::ScanDib(scanner, blank, 1);
  EXPECT_EQ(none.status, 0);
  EXPECT_TRUE(none.results.empty());
  EXPECT_EQ(TNBARCODEMAXICODEREADER_GetBarcode(scanner, 0), nullptr);
  EXPECT_EQ(Black(blank, 1, 1, 148, 118), 0);
  TNBARCODEMAXICODEREADER_FreeBarScanner(scanner);
}

TEST(McScan, PassesLeaveTheBitmapAsGiven) {
  // An undecodable symbol (mode 6) and a symbol whose data half is wiped: located, not
  // read; the bitmap comes back as given inside its one-pixel frame.
  Dib six = mctest::ZintSymbol("--scale=0.8 --mode=6 -d 'PROGRAM'");
  Dib wiped = mctest::ZintSymbol("--scale=0.8 --mode=4 -d 'WIPED DATA'");
  wiped.Fill(10, wiped.height() / 2 + 40, wiped.width() - 20, wiped.height() / 2 - 50, false);
  for (Dib* page : {&six, &wiped}) {
    const Dib before = *page;
    const mctest::Scan scan = mctest::ScanOnce(*page);
    EXPECT_EQ(scan.status, 0);
    EXPECT_TRUE(scan.results.empty());
    EXPECT_EQ(Differences(*page, before, 1, 1, page->width() - 2, page->height() - 2), 0);
  }
  // Light on dark: read in the inverted pass, where it is blanked, so once the bits are
  // turned back its area is all black; the dark surroundings stay dark.
  const Dib reversed = mctest::ZintSymbol("--scale=0.8 -r --mode=4 -d 'LIGHT ON DARK'", 0);
  Dib page(reversed.width() + 20, reversed.height() + 20, false);
  for (int y = 0; y < reversed.height(); ++y)
    for (int x = 0; x < reversed.width(); ++x) page.Set(x + 10, y + 10, reversed.IsBlack(x, y));
  const int whiteBefore = page.width() * page.height() - Black(page, 0, 0, page.width() - 1, page.height() - 1);
  ASSERT_GT(whiteBefore, 1000);
  const mctest::Scan scan = mctest::ScanOnce(page);
  ASSERT_EQ(scan.results.size(), 1u);
  EXPECT_EQ(scan.results[0].value, "LIGHT ON DARK");
  EXPECT_EQ(scan.results[0].mode, 4);
  // Only the one-pixel frame segmentation whitens is left white.
  const int frame = 2 * (page.width() + page.height()) - 4;
  EXPECT_EQ(Black(page, 1, 1, page.width() - 2, page.height() - 2), (page.width() - 2) * (page.height() - 2));
  EXPECT_LE(page.width() * page.height() - Black(page, 0, 0, page.width() - 1, page.height() - 1), frame);
}

}  // namespace
