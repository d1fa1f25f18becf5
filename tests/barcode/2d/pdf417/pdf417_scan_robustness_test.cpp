// Robustness of the PDF417 scanner under the sanitizers: random-noise pages, a page of
// text, symbols with damaged rows, every height prefix and random byte flips of a symbol's
// bitmap. No crash, no hang, no access outside the bitmap, a documented status.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "pdf417_scan_support.h"

namespace {

using tntest::Dib;

bool Documented(int status) {
  return status == 0 || status == 10 || status == 15 || status == 16 || status == 999;
}

TEST(Pdf417ScanRobustness, NoiseTextAndDamagedSymbols) {
  p4test::Scanner scanner;
  tntest::Rng rng(4174);
  for (int density : {2, 10, 50}) {
    Dib dib(240, 160);
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 240; ++x)
        if (static_cast<int>(rng.below(100)) < density) dib.Set(x, y, true);
    EXPECT_TRUE(Documented(p4test::ScanDib(scanner, dib, 0, 1).status)) << density;
  }
  Dib text;
  ASSERT_TRUE(tntest::DibFromConvert(
      "-size 360x120 xc:white -font DejaVu-Sans -pointsize 14 -fill black -annotate +8+30 "
      "'||| ||||| PDF417 ||| |:|:| 0123' -annotate +8+70 'lll III 111 lll III' -annotate +8+100 '8888 ||||'",
      &text));
  EXPECT_TRUE(Documented(p4test::ScanDib(scanner, text, 0, 1).status));

  Dib original;
  ASSERT_TRUE(p4test::DibFromZintConvert("--quietzones --cols=4 --secure=3 -d 'Damaged rows of a PDF417 symbol 0123'",
                                         "", &original));
  for (int i = 0; i < 40; ++i) {
    Dib dib = original;
    // Whole rows, short streaks and single pixels flipped.
    const int rows = 1 + static_cast<int>(rng.below(6));
    for (int k = 0; k < rows; ++k) {
      const int y = static_cast<int>(rng.below(static_cast<uint32_t>(dib.height())));
      const int x = static_cast<int>(rng.below(static_cast<uint32_t>(dib.width())));
      const int w = i % 2 == 0 ? dib.width() - x : 1 + static_cast<int>(rng.below(40));
      dib.Fill(x, y, std::min(w, dib.width() - x), 1, rng.below(2) == 0);
    }
    for (int k = 0; k < 30; ++k)
      dib.Set(static_cast<int>(rng.below(static_cast<uint32_t>(dib.width()))),
              static_cast<int>(rng.below(static_cast<uint32_t>(dib.height()))), rng.below(2) == 0);
    const p4test::Scan scan = p4test::ScanDib(scanner, dib, 0, i % 2);
    EXPECT_TRUE(Documented(scan.status)) << i;
  }
}

TEST(Pdf417ScanRobustness, PrefixesAndByteFlips) {
  Dib original;
  ASSERT_TRUE(p4test::DibFromZintConvert("--quietzones --cols=3 --secure=2 -d 'Prefix and flips'", "", &original));
  p4test::Scanner scanner;
  // Every smaller height (a prefix of the rows from the bottom), with the size field kept
  // or set to 0.
  for (int h = 0; h <= original.height(); h += 3) {
    for (bool zeroSize : {false, true}) {
      Dib dib = original;
      dib.SetInt32(8, h);
      dib.SetInt32(20, zeroSize ? 0 : original.stride() * h);
      const p4test::Scan scan = p4test::ScanDib(scanner, dib, 0, 1);
      EXPECT_TRUE(h == 0 ? scan.status == 15 : Documented(scan.status)) << h;
    }
  }
  tntest::Rng rng(20261216);
  const size_t pixelBytes = original.size() - Dib::kPixelOffset;
  for (int i = 0; i < 60; ++i) {
    Dib dib = original;
    const int flips = 1 + static_cast<int>(rng.next() % 60);
    for (int f = 0; f < flips; ++f) {
      const size_t at = Dib::kPixelOffset + rng.next() % pixelBytes;
      dib.bytes[at] ^= static_cast<uint8_t>(1u << (rng.next() % 8));
    }
    if (i % 10 == 0) dib.bytes[rng.next() % Dib::kPixelOffset] ^= static_cast<uint8_t>(1u << (rng.next() % 8));
    const p4test::Scan scan = p4test::ScanDib(scanner, dib, 0, i % 2);
    EXPECT_TRUE(Documented(scan.status)) << i;
  }
}

}  // namespace
