// The scan passes: which pass or area search runs for the options and what the first pass
// found, the corrupted results a large page gets back, the symbologies a noisy page drops,
// the time limit (through the scan's clock seam), the host's bitmap left alone, and the
// statuses of what a scan throws.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "barcode/1d/CScanBarcodes.h"
#include "barcode/1d/c1DBarcodeScanner.h"
#include "barcode/common/CBarcodeNgException.h"
#include "scan_support.h"

namespace {

using namespace tnbc;

tntest::Dib Zint(const std::string& args) {
  tntest::Dib dib;
  EXPECT_TRUE(tntest::DibFromZint(args + " --notext --whitesp=12 --vwhitesp=6", &dib)) << args;
  return dib;
}

// Eight bars, alternately 2 and 30 pixels wide, 60 high, 5 apart: bar blobs no probe takes
// for a barcode (the widest bar is more than 13 times the narrowest).
void DrawBarBlobs(tntest::Dib& page, int x, int y) {
  for (int k = 0; k < 8; ++k) {
    const int w = k % 2 == 0 ? 2 : 30;
    page.Fill(x, y, w, 60, true);
    x += w + 5;
  }
}

// The page of the area searches: the bar blobs at the left, a solid block (one inch wide at
// 300 dpi, 45 pixels high) at the right.
tntest::Dib AreaPage() {
  tntest::Dib page(1300, 400);
  DrawBarBlobs(page, 60, 100);
  page.Fill(900, 300, 320, 45, true);
  return page;
}

bool HasAreaAround(const std::vector<BARCODE>& records, int left, int top, int right, int bottom) {
  for (const BARCODE& r : records) {
    const int x0 = std::min(r.x1, r.x3), x1 = std::max(r.x1, r.x3);
    const int y0 = std::min(r.y1, r.y3), y1 = std::max(r.y1, r.y3);
    if (r.type == 0 && x0 <= left && x1 >= right && y0 <= top && y1 >= bottom) return true;
  }
  return false;
}

TEST(LinearScanPasses, AreaSearches) {
  tntest::Dib page = AreaPage();
  struct Case {
    uint8_t performance;
    int32_t maxResults;
    bool noisy;
    bool likely;  // the bar blobs reported
    bool glued;   // the solid block reported
    const char* why;
  };
  const Case cases[] = {
      {0, 999, false, false, false, "performance 0: the first pass only"},
      {1, 999, false, true, false, "nothing found: the likely-area search"},
      {1, -1, false, false, true, "a negative maximum counts as full: the glued search"},
      {1, 0, false, true, false, "a maximum of 0 with nothing found is not full"},
      {1, -1, true, false, false, "a noisy page never gets the glued search"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    scantest::Options o;
    o.performance = c.performance;
    o.maxResults = c.maxResults;
    o.noisyImage = c.noisy;
    const scantest::Scan scan = scantest::RunScan(page, o);
    EXPECT_EQ(scan.status, 0);
    EXPECT_EQ(scan.valid.size(), 0u);
    EXPECT_EQ(HasAreaAround(scan.corrupted, 60, 100, 60 + 4 * 2 + 4 * 30 + 7 * 5 - 1, 159),
              c.likely);
    EXPECT_EQ(HasAreaAround(scan.corrupted, 900, 300, 1219, 344), c.glued);
    EXPECT_EQ(scan.corrupted.size(), (c.likely ? 1u : 0u) + (c.glued ? 1u : 0u));
  }
}

TEST(LinearScanPasses, FullPageGetsTheGluedSearch) {
  tntest::Dib page = AreaPage();
  scantest::Paste(page, Zint("-b 20 -d Full --scale=1"), 400, 20);
  for (bool noisy : {false, true}) {
    SCOPED_TRACE(noisy);
    scantest::Options o;
    o.maxResults = 1;
    o.noisyImage = noisy;
    const scantest::Scan scan = scantest::RunScan(page, o);
    EXPECT_EQ(scan.status, 0);
    ASSERT_EQ(scan.valid.size(), 1u);
    EXPECT_STREQ(scan.valid[0].value, "Full");
    EXPECT_EQ(HasAreaAround(scan.corrupted, 900, 300, 1219, 344), !noisy);
  }
}

TEST(LinearScanPasses, LargePagesGetTheFirstPassCorruptedResultsBack) {
  // Uniform stripes 500 pixels high: stored as corrupted by the first pass; the improved
  // pass removes them as long vertical lines and finds nothing.
  for (int width : {600, 601}) {
    SCOPED_TRACE(width);
    tntest::Dib page(width, 600);
    for (int x = 200; x < 400; x += 8) page.Fill(x, 50, 4, 500, true);
    scantest::Options o;
    o.retryCorrupted = true;
    const scantest::Scan scan = scantest::RunScan(page, o);
    EXPECT_EQ(scan.status, 0);
    EXPECT_EQ(scan.valid.size(), 0u);
    EXPECT_EQ(scan.corrupted.empty(), width == 600);
    // Without the retry the first pass's results stand.
    EXPECT_FALSE(scantest::RunScan(page).corrupted.empty());
  }
}

TEST(LinearScanPasses, NoisyPageDropsFourSymbologies) {
  scantest::Page page;
  ASSERT_TRUE(scantest::MakeSheet(0, 3, "clean", "bcdmatrix,code128", "noisy", page));
  void* h = TNBARCODE1DREADER_NewBarScanner();
  TNBARCODE1DREADER_SetDibSource(h, static_cast<DibSource*>(page.dib.data()));
  auto& scanner = *static_cast<c1DBarcodeScanner*>(h);
  ASSERT_EQ(TNBARCODE1DREADER_ScanBar(h, false, false, 999, 0, 0, 1.0f, 1.0f, 0.0), 0);
  EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeCount(h), 2);
  ASSERT_EQ(TNBARCODE1DREADER_ScanBar(h, true, false, 999, 0, 0, 1.0f, 1.0f, 0.0), 0);
  ASSERT_EQ(TNBARCODE1DREADER_GetBarcodeCount(h), 1);
  EXPECT_STREQ(TNBARCODE1DREADER_GetBarcode(h, 0)->value, "Code128-test");
  // The stored mask keeps the cleared bits for later scans.
  EXPECT_EQ(scanner.typeMask, 0x1FD1FFu & ~0x100190u);
  ASSERT_EQ(TNBARCODE1DREADER_ScanBar(h, false, false, 999, 0, 0, 1.0f, 1.0f, 0.0), 0);
  EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeCount(h), 1);
  TNBARCODE1DREADER_FreeBarScanner(h);
}

// Clocks for the time-limit seam.
c1DBarcodeScanner* g_timed = nullptr;
int64_t ClockPassingAfterTwoResults() { return g_timed->validCount >= 2 ? 1000 : 0; }
int64_t ClockOutOfMemory() { throw std::bad_alloc(); }
int64_t ClockStatus() { throw CBarcodeNgException(5004); }
int64_t ClockFailing() { throw std::runtime_error("clock"); }

TEST(LinearScanPasses, TimeLimitKeepsEarlierResultsAndTheHostBitmap) {
  scantest::Page page;
  ASSERT_TRUE(scantest::MakeA4(10, "dense", page));
  const std::vector<uint8_t> before = page.dib.bytes;
  c1DBarcodeScanner scanner;
  scanner.dibSource = static_cast<DibSource*>(page.dib.data());
  g_timed = &scanner;
  // A 1 ms limit whose clock passes it once two barcodes were stored.
  EXPECT_EQ(CScanBarcodes::ScanBar(&scanner, false, false, 999, 0, 0, 1.0f, 1.0f, 1.0,
                                   &ClockPassingAfterTwoResults),
            19);
  EXPECT_EQ(scanner.validCount, 2);
  EXPECT_EQ(page.dib.bytes, before);
  // Without a limit the scan reads on.
  EXPECT_EQ(CScanBarcodes::ScanBar(&scanner, false, false, 999, 0, 0, 1.0f, 1.0f, 0.0), 0);
  EXPECT_GE(scanner.validCount, 8);
  EXPECT_EQ(page.dib.bytes, before);
}

TEST(LinearScanPasses, ThrownFailuresBecomeStatuses) {
  tntest::Dib page(200, 100);
  c1DBarcodeScanner scanner;
  scanner.dibSource = static_cast<DibSource*>(page.data());
  const auto scan = [&](CProcessMonitor::Clock clock, double limit) {
    return CScanBarcodes::ScanBar(&scanner, false, false, 999, 0, 0, 1.0f, 1.0f, limit, clock);
  };
  EXPECT_EQ(scan(&ClockOutOfMemory, 5.0), 10);
  EXPECT_EQ(scan(&ClockStatus, 5.0), 5004);
  EXPECT_EQ(scan(&ClockFailing, 5.0), 999);
  // Without a limit the clock is never read.
  EXPECT_EQ(scan(&ClockFailing, 0.0), 0);
  EXPECT_EQ(CScanBarcodes::ScanBar(nullptr, false, false, 999, 0, 0, 1.0f, 1.0f, 0.0), 15);
  // A result array of 2^31 - 1 records cannot be allocated.
  c1DBarcodeScanner huge;
  huge.dibSource = static_cast<DibSource*>(page.data());
  EXPECT_EQ(CScanBarcodes::ScanBar(&huge, false, false, INT32_MAX, 0, 0, 1.0f, 1.0f, 0.0), 10);
  scanner.dibSource = nullptr;
  EXPECT_EQ(scan(&ClockFailing, 5.0), 15);
}

}  // namespace
