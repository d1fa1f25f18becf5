// Robustness of the QR reader on damaged bitmaps: truncated heights, header fields and
// random byte flips of a zint symbol, run under the sanitizers. No crash, no access
// outside the bitmap, a documented status.
#include <gtest/gtest.h>

#include <vector>

#include "qr_test_support.h"

namespace {

bool Documented(int status) { return status == 0 || status == 10 || status == 15 || status == 999; }

TEST(QrRobustness, TruncatedAndFlippedBitmaps) {
  tntest::Dib original;
  ASSERT_TRUE(tntest::DibFromZint("-b 58 --quietzones --vers=2 --scale=1 -d 'Robust'", &original));
  void* scanner = TNBARCODEQRREADER_NewBarScanner();
  // Every smaller height (a prefix of the rows from the bottom), with the size field kept
  // or set to 0.
  for (int h = 0; h <= original.height(); h += 2) {
    for (bool zeroSize : {false, true}) {
      tntest::Dib dib = original;
      dib.SetInt32(8, h);
      dib.SetInt32(20, zeroSize ? 0 : original.stride() * h);
      const qrtest::Scan scan = qrtest::ScanDib(scanner, dib, 0, 1);
      EXPECT_TRUE(h == 0 ? scan.status == 15 : Documented(scan.status)) << h;
    }
  }
  // Random flips of pixel bytes and of header fields that keep the rows inside the buffer.
  tntest::Rng rng(20261216);
  const size_t pixelBytes = original.size() - tntest::Dib::kPixelOffset;
  for (int i = 0; i < 100; ++i) {
    tntest::Dib dib = original;
    const int flips = 1 + static_cast<int>(rng.next() % 40);
    for (int f = 0; f < flips; ++f) {
      const size_t at = tntest::Dib::kPixelOffset + rng.next() % pixelBytes;
      dib.bytes[at] ^= static_cast<uint8_t>(1u << (rng.next() % 8));
    }
    if (i % 10 == 0) dib.bytes[12 + rng.next() % 4] ^= static_cast<uint8_t>(1u << (rng.next() % 8));
    const qrtest::Scan scan = qrtest::ScanDib(scanner, dib, 0, i % 2);
    EXPECT_TRUE(Documented(scan.status)) << i;
  }
  TNBARCODEQRREADER_FreeQRScanner(scanner);
}

}  // namespace
