// Micro QR scan passes and exports: never inverted, filtered at most twice, the corrupted
// list of the last pass, RemoveCorruptedBarcode and AddBarcode, the scale and offset applied
// by the getters, refused handles and sources.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "mq_test_support.h"

namespace {

using tntest::Dib;

void Paste(Dib& page, const Dib& symbol, int x, int y) {
  for (int j = 0; j < symbol.height(); ++j)
    for (int i = 0; i < symbol.width(); ++i) page.Set(x + i, y + j, symbol.IsBlack(i, j));
}

TEST(MqScan, PassesAndTheBitmap) {
  const Dib symbol = mqtest::ZintSymbol("--vers=3 --scale=2 -d 'PASSES'", 0);
  {
    // Max results 1: found in pass 1, the scan stops unfiltered: the symbol blanked, a speck
    // the median filter would remove still there.
    Dib page(symbol.width() + 60, symbol.height() + 40);
    Paste(page, symbol, 20, 20);
    page.Set(symbol.width() + 40, 10, true);
    const mqtest::Scan scan = mqtest::ScanOnce(page, 1);
    EXPECT_EQ(scan.status, 0);
    ASSERT_EQ(scan.results.size(), 1u);
    EXPECT_EQ(scan.results[0].value, "PASSES");
    EXPECT_TRUE(page.IsBlack(symbol.width() + 40, 10)) << "not filtered";
    for (int y = 20; y < 20 + symbol.height(); ++y)
      for (int x = 20; x < 20 + symbol.width(); ++x) ASSERT_FALSE(page.IsBlack(x, y)) << "blanked";
  }
  {
    // Max results 0: three passes, the page filtered twice: the speck is gone, nothing inverted.
    Dib page(symbol.width() + 60, symbol.height() + 40);
    Paste(page, symbol, 20, 20);
    page.Set(symbol.width() + 40, 10, true);
    const mqtest::Scan scan = mqtest::ScanOnce(page, 0);
    ASSERT_EQ(scan.results.size(), 1u);
    EXPECT_FALSE(page.IsBlack(symbol.width() + 40, 10));
    EXPECT_FALSE(page.IsBlack(5, 5)) << "never inverted";
  }
  {
    // A light-on-dark symbol is never read.
    const Dib reversed = mqtest::ZintSymbol("--vers=3 --scale=2 -r -d 'PASSES'", 0);
    Dib page(reversed.width() + 40, reversed.height() + 40, false);
    Paste(page, reversed, 20, 20);
    EXPECT_TRUE(mqtest::ScanOnce(page).results.empty());
  }
}

TEST(MqScan, CorruptedRecordsOfTheLastPass) {
  // The data area of a symbol erased: one corrupted record with its corners, version 0,
  // confidence 0.
  Dib erased = mqtest::ZintSymbol("--vers=4 --scale=2 -d 'ERASED DATA'", 10);
  erased.Fill(10 + 9 * 4, 10 + 9 * 4, 8 * 4, 8 * 4, false);
  void* scanner = TNBARCODEMICROQRREADER_NewBarScanner();
  const mqtest::Scan scan = mqtest::ScanDib(scanner, erased);
  EXPECT_EQ(scan.status, 0);
  EXPECT_TRUE(scan.results.empty());
  ASSERT_EQ(scan.corrupted.size(), 1u);
  const mqtest::Result& c = scan.corrupted[0];
  EXPECT_EQ(c.version, 0);
  EXPECT_EQ(c.confidence, 0.0f);
  EXPECT_TRUE(c.value.empty());
  // The record of pass 3: the page filtered twice has eaten a pixel here and there.
  EXPECT_NEAR(c.x[0], 10, 2);
  EXPECT_NEAR(c.y[0], 10, 2);
  EXPECT_NEAR(c.x[2], 10 + 17 * 4, 2);
  EXPECT_NEAR(c.y[2], 10 + 17 * 4, 2);
  EXPECT_EQ(TNBARCODEMICROQRREADER_GetBarcodeSymbolID(TNBARCODEMICROQRREADER_GetCorruptedBarcode(scanner, 0)), 0);
  TNBARCODEMICROQRREADER_FreeQRScanner(scanner);

  // Two corrupted symbols: removing record 0 moves the second down.
  Dib page(2 * erased.width() + 10, erased.height());
  Paste(page, erased, 0, 0);
  Paste(page, erased, erased.width() + 10, 0);
  scanner = TNBARCODEMICROQRREADER_NewBarScanner();
  const mqtest::Scan two = mqtest::ScanDib(scanner, page);
  ASSERT_EQ(two.corrupted.size(), 2u);
  const int secondX = two.corrupted[1].x[0];
  EXPECT_EQ(TNBARCODEMICROQRREADER_RemoveCorruptedBarcode(scanner, 2), 1);
  EXPECT_EQ(TNBARCODEMICROQRREADER_RemoveCorruptedBarcode(scanner, 0), 0);
  EXPECT_EQ(TNBARCODEMICROQRREADER_GetCorruptedBarcodeCount(scanner), 1);
  EXPECT_EQ(TNBARCODEMICROQRREADER_GetBarcodeX1(TNBARCODEMICROQRREADER_GetCorruptedBarcode(scanner, 0)), secondX);
  EXPECT_EQ(TNBARCODEMICROQRREADER_GetCorruptedBarcode(scanner, 1), nullptr);
  EXPECT_EQ(TNBARCODEMICROQRREADER_RemoveCorruptedBarcode(scanner, 1), 1);
  EXPECT_EQ(TNBARCODEMICROQRREADER_RemoveCorruptedBarcode(nullptr, 0), 1);

  // AddBarcode fills the results up to max results minus the corrupted records.
  Dib one = erased;
  ASSERT_EQ(mqtest::ScanDib(scanner, one, 999).corrupted.size(), 1u);
  tagSC_MICROQR_BARCODE host{};
  host.scaleX = host.scaleY = 1.0f;
  for (int i = 0; i < 998; ++i) ASSERT_EQ(TNBARCODEMICROQRREADER_AddBarcode(scanner, &host), 0) << i;
  EXPECT_EQ(TNBARCODEMICROQRREADER_AddBarcode(scanner, &host), 1);
  EXPECT_EQ(TNBARCODEMICROQRREADER_GetBarcodeCount(scanner), 998);
  TNBARCODEMICROQRREADER_FreeQRScanner(scanner);
}

TEST(MqScan, ScaleAndOffsetInTheRecords) {
  void* scanner = TNBARCODEMICROQRREADER_NewBarScanner();
  Dib symbol = mqtest::ZintSymbol("--vers=2 --scale=2 -d 'SCALED'", 12);
  // The page was scanned at half size and 10 pixels in: the getters map back.
  const mqtest::Scan scan = mqtest::ScanDib(scanner, symbol, 0, 0.5f, 0.5f, 10, 20);
  ASSERT_EQ(scan.results.size(), 1u);
  EXPECT_NEAR(scan.results[0].x[0], 12 / 0.5 + 10, 1);
  EXPECT_NEAR(scan.results[0].y[0], 12 / 0.5 + 20, 1);
  tagSC_MICROQR_BARCODE* r = TNBARCODEMICROQRREADER_GetBarcode(scanner, 0);
  EXPECT_EQ(r->scaleX, 0.5f);
  EXPECT_EQ(r->offsetY, 20);
  // A record of scale 0.5 and offset 10 reports x 40 as 90.
  tagSC_MICROQR_BARCODE host{};
  host.x1 = 40;
  host.scaleX = host.scaleY = 0.5f;
  host.offsetX = 10;
  EXPECT_EQ(TNBARCODEMICROQRREADER_GetBarcodeX1(&host), 90);
  // Scales no getter can apply read as 0, and AddBarcode refuses such records.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (const float bad : {0.0f, -1.0f, nan, inf}) {
    host.scaleX = bad;
    EXPECT_EQ(TNBARCODEMICROQRREADER_GetBarcodeX1(&host), 0) << bad;
    EXPECT_EQ(TNBARCODEMICROQRREADER_AddBarcode(scanner, &host), 1) << bad;
  }
  host.scaleX = 1.0e-30f;
  EXPECT_EQ(TNBARCODEMICROQRREADER_GetBarcodeX1(&host), 0) << "out of range";
  host.scaleX = 1.0f;
  host.offsetX = 2147483640;
  EXPECT_EQ(TNBARCODEMICROQRREADER_GetBarcodeX1(&host), 0) << "the offset overflows";
  host.offsetX = 0;
  EXPECT_EQ(TNBARCODEMICROQRREADER_AddBarcode(scanner, &host), 0);
  EXPECT_EQ(TNBARCODEMICROQRREADER_GetBarcodeCount(scanner), 2);
  EXPECT_EQ(TNBARCODEMICROQRREADER_GetBarcodeX1(TNBARCODEMICROQRREADER_GetBarcode(scanner, 1)), 40);
  EXPECT_EQ(TNBARCODEMICROQRREADER_GetBarcode(scanner, 2), nullptr);
  TNBARCODEMICROQRREADER_FreeQRScanner(scanner);
}

TEST(MqScan, RefusedHandlesAndSources) {
  EXPECT_EQ(TNBARCODEMICROQRREADER_GetVersion(), 5097);
  EXPECT_EQ(TNBARCODEMICROQRREADER_ScanQR(nullptr, 0, 1, 1, 0, 0), 15);
  EXPECT_EQ(TNBARCODEMICROQRREADER_GetBarcodeCount(nullptr), 0);
  EXPECT_EQ(TNBARCODEMICROQRREADER_GetCorruptedBarcodeCount(nullptr), 0);
  EXPECT_EQ(TNBARCODEMICROQRREADER_GetBarcode(nullptr, 0), nullptr);
  EXPECT_EQ(TNBARCODEMICROQRREADER_AddBarcode(nullptr, nullptr), 1);
  EXPECT_EQ(TNBARCODEMICROQRREADER_GetBarcodeX1(nullptr), 0);
  EXPECT_EQ(TNBARCODEMICROQRREADER_FreeQRScanner(nullptr), 0);
  void* scanner = TNBARCODEMICROQRREADER_NewBarScanner();
  EXPECT_EQ(TNBARCODEMICROQRREADER_ScanQR(scanner, 0, 1, 1, 0, 0), 15) << "no source";
  const Dib good = mqtest::ZintSymbol("--vers=2 --scale=1 -d 'KEEP'");
  const struct {
    const char* name;
    size_t offset;
    int32_t value;
    bool sixteenBits;
  } cases[] = {
      {"height 0", 8, 0, false},   {"negative height", 8, -3, false}, {"negative width", 4, -30, false},
      {"bit count 4", 14, 4, true}, {"image size too small", 20, 8, false},
  };
  for (const auto& c : cases) {
    Dib dib = good;
    if (c.sixteenBits) {
      dib.SetUInt16(c.offset, static_cast<uint16_t>(c.value));
    } else {
      dib.SetInt32(c.offset, c.value);
    }
    const std::vector<uint8_t> before = dib.bytes;
    TNBARCODEMICROQRREADER_SetDibSource(scanner, static_cast<DibSource*>(dib.data()));
    EXPECT_EQ(TNBARCODEMICROQRREADER_GetDibSource(scanner), static_cast<DibSource*>(dib.data()));
    EXPECT_EQ(TNBARCODEMICROQRREADER_ScanQR(scanner, 0, 1, 1, 0, 0), 15) << c.name;
    EXPECT_EQ(dib.bytes, before) << c.name;
  }
  TNBARCODEMICROQRREADER_FreeQRScanner(scanner);
}

}  // namespace
