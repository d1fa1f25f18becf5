// QR reader on whole pages: rotated, mirrored, noisy and inverted symbols, two symbols on
// a page, the state of the caller's bitmap after each way a scan ends, and refused input.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <vector>
#include <string>

#include "qr_test_support.h"

namespace {

using qrtest::ScanOnce;
using tntest::Dib;

// Both encoded into the source page and expected back from each transformed copy.
const char* kText = "Rotated page 0123";

// zint symbol (version 3, 2 px per module, quiet zone 4 modules) written to a BMP file.
std::string ZintFile(const std::string& name, const std::string& data, int scale = 1, int version = 3) {
  const std::string path = tntest::TempPath(name);
  const std::string cmd = "zint -b 58 --quietzones --filetype=BMP --vers=" + std::to_string(version) +
                          " --scale=" + std::to_string(scale) + " -o " + tntest::Quote(path) + " -d " +
                          tntest::Quote(data) + " >/dev/null 2>&1";
  // A fatal gtest assertion needs a function returning void, so this check only records the
  // failure and the caller still gets the path. As zint's output is discarded, the exit status is
  // the one sign of a failed run.
  EXPECT_EQ(tntest::Run(cmd), 0);
  return path;
}

// Leaves out `margin` pixels along each side. Margin 1 skips the outermost frame, which stays
// white when a scan ends with the page inverted; margin 0 counts the whole page.
int BlackPixels(const Dib& dib, int margin) {
  int count = 0;
  for (int y = margin; y < dib.height() - margin; ++y)
    for (int x = margin; x < dib.width() - margin; ++x) count += dib.IsBlack(x, y) ? 1 : 0;
  return count;
}

// convertOps goes into the shell command unquoted, so one string can hold several ImageMagick
// options; an empty one leaves the page as it is.
struct PageCase {
  const char* name;
  const char* convertOps;
  // Maps a corner of the upright symbol (W x H image) to the transformed image; null:
  // corners not checked.
  std::function<void(int W, int H, int& x, int& y)> map;
};

TEST(QrPages, TransformedSymbolsDecode) {
  const std::string src = ZintFile("page_src.bmp", kText);
  // All in pixels: the quiet zone q is 4 x 2 = 8, the symbol n is 29 x 2 = 58 (version 3 has 4 x 3
  // + 17 modules), and the page W is 58 + 16 = 74.
  const int m = 2, q = 4 * m, n = 29 * m, W = n + 2 * q, H = W;
  // Corners are edges between pixels, so a mirrored x is w - x with no further 1 taken off: 8
  // becomes 66. The order of corners follows the symbol, not the page: after a quarter turn corner
  // 1 is expected at (66, 8), the page's top right.
  const PageCase cases[] = {
      {"as given", "", [](int, int, int&, int&) {}},
      {"rotate 90", "-rotate 90", [](int, int h, int& x, int& y) { const int t = x; x = h - y; y = t; }},
      {"rotate 180", "-rotate 180", [](int w, int h, int& x, int& y) { x = w - x; y = h - y; }},
      {"rotate 270", "-rotate 270", [](int w, int, int& x, int& y) { const int t = y; y = w - x; x = t; }},
      {"mirrored", "-flop", [](int w, int, int& x, int&) { x = w - x; }},
      {"rotate 90 mirrored", "-flop -rotate 90", [](int w, int h, int& x, int& y) {
         // The flop comes first, as in the options: corner (8, 8) goes to (66, 8), and the turn
         // then takes it to (66, 66).
         x = w - x;
         const int t = x; x = h - y; y = t; }},
      {"rotate 17", "-background white -rotate 17 -threshold 50%", nullptr},
      {"noise", "-seed 7 -attenuate 0.15 +noise Impulse -threshold 50%", [](int, int, int&, int&) {}},
  };
  // One ImageMagick run writes every transformed page.
  std::string command = std::string(tntest::kConvert) + " " + tntest::Quote(src);
  std::vector<std::string> paths;
  for (const PageCase& c : cases) {
    paths.push_back(tntest::TempPath("page_case_" + std::to_string(paths.size()) + ".pgm"));
    // Each group works on its own clone of the source, writes it and deletes it, so that "-clone
    // 0" means the untouched source in the next group too. The file number is taken before the
    // push, which keeps paths[i] in step with cases[i].
    command += std::string(" \\( -clone 0 ") + c.convertOps + " -threshold 50% -depth 8 -write pgm:" + tntest::Quote(paths.back()) +
               " +delete \\)";
  }
  // The source is still in the image list at the end and convert wants an output, so it goes to
  // the null: sink.
  command += " null: >/dev/null 2>&1";
  ASSERT_EQ(tntest::Run(command), 0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const PageCase& c = cases[i];
    SCOPED_TRACE(c.name);
    Dib dib;
    ASSERT_TRUE(qrtest::DibFromPgm(paths[i], &dib));
    const qrtest::Scan scan = ScanOnce(dib);
    ASSERT_EQ(scan.status, 0);
    ASSERT_EQ(scan.results.size(), 1u);
    const qrtest::Result& r = scan.results[0];
    EXPECT_EQ(r.value, kText);
    EXPECT_EQ(r.version, 3);
    // Only the 17 degree page has no map; the unturned and noisy pages carry a map that changes
    // nothing, so their corners are checked.
    if (!c.map) continue;
    // Clockwise from the top left of the upright symbol: (8, 8), (66, 8), (66, 66), (8, 66).
    const int ex[4] = {q, q + n, q + n, q};
    const int ey[4] = {q, q, q + n, q + n};
    for (int k = 0; k < 4; ++k) {
      int x = ex[k], y = ey[k];
      c.map(W, H, x, y);
      EXPECT_NEAR(r.x[k], x, 1) << "corner " << k + 1;
      EXPECT_NEAR(r.y[k], y, 1) << "corner " << k + 1;
    }
  }
}

TEST(QrPages, LightOnDarkSymbolIsFoundByTheInvertedPass) {
  const std::string src = ZintFile("page_neg.bmp", "Negative");
  Dib dib;
  // Negating blackens the quiet zone as well, and the black border widens it, so that after the
  // reader's inversion the symbol stands on plain white.
  ASSERT_TRUE(qrtest::DibFromConvertGray(tntest::Quote(src) + " -negate -bordercolor black -border 6", &dib));
  const qrtest::Scan scan = ScanOnce(dib);
  ASSERT_EQ(scan.status, 0);
  ASSERT_EQ(scan.results.size(), 1u);
  EXPECT_EQ(scan.results[0].value, "Negative");
  // Tag 2 marks a find on the inverted page; upright dark symbols carry 1.
  EXPECT_EQ(scan.results[0].passTag, 2);
  // Scanned inverted and blanked there: the page comes back inverted, the symbol white.
  EXPECT_EQ(BlackPixels(dib, 0), 0);
}

TEST(QrPages, TwoSymbolsAndMaxResults) {
  const std::string a = ZintFile("page_a.bmp", "First symbol");
  const std::string b = ZintFile("page_b.bmp", "Second symbol");
  Dib page;
  ASSERT_TRUE(qrtest::DibFromConvertGray(tntest::Quote(a) + " " + tntest::Quote(b) + " +append", &page));
  for (uint32_t maxResults : {0u, 1u, 999u, 5000u}) {
    SCOPED_TRACE(maxResults);
    // A scan blanks and inverts the bitmap it is given, so each limit starts from a fresh copy.
    Dib dib = page;
    const qrtest::Scan scan = ScanOnce(dib, maxResults);
    ASSERT_EQ(scan.status, 0);
    if (maxResults == 1) {
      ASSERT_EQ(scan.results.size(), 1u);
      // The scan ends after pass 2 with the page inverted (white margins now black).
      EXPECT_TRUE(dib.IsBlack(3, 3));
      // With one symbol left unread the page is not uniform, so the pixel count below would not
      // hold.
      continue;
    }
    ASSERT_EQ(scan.results.size(), 2u);
    std::string values = scan.results[0].value + "|" + scan.results[1].value;
    // Either order of the two results is accepted.
    EXPECT_TRUE(values == "First symbol|Second symbol" || values == "Second symbol|First symbol") << values;
    // Both found in pass 1 and blanked, then the page was inverted: all black inside
    // the frame.
    EXPECT_EQ(BlackPixels(dib, 1), (dib.width() - 2) * (dib.height() - 2));
  }
}

TEST(QrPages, BlankPageEndsFilteredAndInvertedWithTheWholeImageLocation) {
  for (int flag : {0, 1}) {
    Dib dib(64, 48);
    dib.Set(20, 20, true);  // a lone speck: gone after the median filter
    void* scanner = TNBARCODEQRREADER_NewBarScanner();
    const qrtest::Scan scan = qrtest::ScanDib(scanner, dib, 0, flag);
    EXPECT_EQ(scan.status, 0);
    EXPECT_TRUE(scan.results.empty());
    // 62 x 46 = 2852 pixels, all but the frame. A surviving speck would have turned white and made
    // it one fewer.
    EXPECT_EQ(BlackPixels(dib, 1), 62 * 46);
    EXPECT_FALSE(dib.IsBlack(0, 0));
    ASSERT_EQ(TNBARCODEQRREADER_GetPossibleLocationsCount(scanner), flag ? 1u : 0u);
    // Start values the call can be told apart by: for an index without a location the four numbers
    // come back 0 and kind keeps its 7.
    int32_t l = -1, t = -1, w = -1, h = -1, kind = 7;
    TNBARCODEQRREADER_GetPossibleLocationRoi(scanner, 0, &l, &t, &w, &h, &kind);
    if (flag) {
      EXPECT_EQ(l, 0);
      EXPECT_EQ(t, 0);
      EXPECT_EQ(w, 64);
      EXPECT_EQ(h, 48);
      EXPECT_EQ(kind, 0);
      // A second scan keeps the location and adds no other.
      qrtest::ScanDib(scanner, dib, 0, 1);
      EXPECT_EQ(TNBARCODEQRREADER_GetPossibleLocationsCount(scanner), 1u);
      // The call before set kind to 0, so it is put back to 7 to show that index 1, past the
      // single location, leaves it alone.
      kind = 7;
      TNBARCODEQRREADER_GetPossibleLocationRoi(scanner, 1, &l, &t, &w, &h, &kind);
      EXPECT_EQ(l + t + w + h, 0);
      EXPECT_EQ(kind, 7);
    } else {
      EXPECT_EQ(l + t + w + h, 0);
      EXPECT_EQ(kind, 7);
    }
    EXPECT_EQ(TNBARCODEQRREADER_GetBarcode(scanner, 0), nullptr);
    TNBARCODEQRREADER_FreeQRScanner(scanner);
  }
}

TEST(QrPages, SecondScanFindsTheBlankedSymbolNoMore) {
  const std::string src = ZintFile("page_twice.bmp", "Twice");
  Dib dib;
  ASSERT_TRUE(tntest::LoadDibFromBmpFile(src, &dib));
  void* scanner = TNBARCODEQRREADER_NewBarScanner();
  EXPECT_EQ(qrtest::ScanDib(scanner, dib).results.size(), 1u);
  // Read between the two scans, while the first result is still the current one.
  tagSC_QR_BARCODE* first = TNBARCODEQRREADER_GetBarcode(scanner, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(TNBARCODEQRREADER_GetBarcodeLen(first), 5);
  EXPECT_EQ(qrtest::ScanDib(scanner, dib).results.size(), 0u);
  TNBARCODEQRREADER_FreeQRScanner(scanner);
}

TEST(QrPages, MissingOrMalformedSourceIsRefused) {
  EXPECT_EQ(TNBARCODEQRREADER_ScanQR(nullptr, 0, 1), 15);
  void* scanner = TNBARCODEQRREADER_NewBarScanner();
  // No source has been set on this scanner yet.
  EXPECT_EQ(TNBARCODEQRREADER_ScanQR(scanner, 0, 1), 15);
  EXPECT_EQ(TNBARCODEQRREADER_GetVersion(), 5097);
  // Each entry spoils one header field of an otherwise valid bitmap, so a refusal can be traced to
  // that field. Offsets count from the start of the header.
  const std::function<void(Dib&)> breakers[] = {
      [](Dib& d) { d.SetUInt16(14, 8); },         // 8 bits per pixel
      [](Dib& d) { d.SetInt32(8, 0); },           // height 0
      [](Dib& d) { d.SetInt32(4, -5); },          // negative width
      [](Dib& d) { d.SetInt32(20, 8); },          // image size below the rows
      [](Dib& d) { d.SetUInt32(0, 12); },         // short header
  };
  for (const auto& breaker : breakers) {
    Dib dib(40, 40);
    breaker(dib);
    const std::vector<uint8_t> before = dib.bytes;
    TNBARCODEQRREADER_SetDibSource(scanner, static_cast<DibSource*>(dib.data()));
    // Setting the source keeps the pointer even for a malformed header; the refusal comes only
    // from the scan, which must leave the bytes as they were.
    EXPECT_EQ(TNBARCODEQRREADER_GetDibSource(scanner), static_cast<DibSource*>(dib.data()));
    EXPECT_EQ(TNBARCODEQRREADER_ScanQR(scanner, 0, 1), 15);
    EXPECT_EQ(dib.bytes, before);
  }
  TNBARCODEQRREADER_FreeQRScanner(scanner);
  EXPECT_EQ(TNBARCODEQRREADER_FreeQRScanner(nullptr), 0);
}

TEST(QrPages, AddBarcodeScalesOffsetsAndRefusesBadScales) {
  void* scanner = TNBARCODEQRREADER_NewBarScanner();
  Dib dib(32, 32);
  // The blank page yields no result, so both records are free for the calls below.
  qrtest::ScanDib(scanner, dib, 2, 0);  // result array of 2 records
  tagSC_QR_BARCODE record = {};
  record.x1 = 100;
  record.y1 = 50;
  record.version = 3;
  record.length = 0xFFFFFFFFu;  // more than the record holds
  // A zero, NaN or negative scale in either direction refuses the record and leaves the count at
  // 0.
  EXPECT_EQ(TNBARCODEQRREADER_AddBarcode(scanner, &record, 10, 20, 0.0f, 2.0f), 0);
  EXPECT_EQ(TNBARCODEQRREADER_AddBarcode(scanner, &record, 10, 20, 2.0f, std::nanf("")), 0);
  EXPECT_EQ(TNBARCODEQRREADER_AddBarcode(scanner, &record, 10, 20, -1.0f, 2.0f), 0);
  EXPECT_EQ(TNBARCODEQRREADER_GetBarcodeCount(scanner), 0u);
  EXPECT_EQ(TNBARCODEQRREADER_AddBarcode(scanner, &record, 10, 20, 2.0f, 2.0f), 1);
  tagSC_QR_BARCODE* r = TNBARCODEQRREADER_GetBarcode(scanner, 0);
  ASSERT_NE(r, nullptr);
  // Coordinates are divided by the scale and then shifted: 100 / 2 + 10 = 60, 50 / 2 + 20 = 45,
  // and the unset x2 gives 0 / 2 + 10 = 10.
  EXPECT_EQ(TNBARCODEQRREADER_GetBarcodeX1(r), 60);
  EXPECT_EQ(TNBARCODEQRREADER_GetBarcodeY1(r), 45);
  EXPECT_EQ(TNBARCODEQRREADER_GetBarcodeX2(r), 10);
  // The oversized length is cut to 7092.
  EXPECT_EQ(TNBARCODEQRREADER_GetBarcodeLen(r), 7092);
  EXPECT_EQ(TNBARCODEQRREADER_AddBarcode(scanner, &record, 0, 0, 1.0f, 1.0f), 1);
  EXPECT_EQ(TNBARCODEQRREADER_AddBarcode(scanner, &record, 0, 0, 1.0f, 1.0f), 0);  // full
  EXPECT_EQ(TNBARCODEQRREADER_GetBarcodeCount(scanner), 2u);
  TNBARCODEQRREADER_FreeQRScanner(scanner);
}

}  // namespace

namespace {

// With one finder pattern painted over, the two that remain place the symbol by trying
// the arrangements and versions they allow.
TEST(QrPages, TwoFinderPatternsStillDecode) {
  tntest::Dib dib;
  ASSERT_TRUE(tntest::DibFromZint("-b 58 --quietzones --vers=1 --scale=2 -d 'Two left'", &dib));
  // 4 pixels per module and a quiet zone of 16. The finder pattern covers the last 7 of 21 rows,
  // so the white square starts at y = 16 + 14 x 4 = 72 and is 28 pixels wide.
  const int m = 4, q = 16;
  dib.Fill(q, q + 14 * m, 7 * m, 7 * m, false);  // bottom-left finder pattern
  const qrtest::Scan scan = qrtest::ScanOnce(dib);
  ASSERT_EQ(scan.status, 0);
  ASSERT_EQ(scan.results.size(), 1u);
  EXPECT_EQ(scan.results[0].value, "Two left");
  EXPECT_EQ(scan.results[0].version, 1);
  // Index 3 is the bottom-left corner, the one whose finder pattern is gone. It is expected at
  // (16, 100), with 2 pixels of tolerance, half a module, because its place has to be worked out
  // from the other two patterns.
  EXPECT_NEAR(scan.results[0].x[3], q, 2);
  EXPECT_NEAR(scan.results[0].y[3], q + 21 * m, 2);
}

}  // namespace
