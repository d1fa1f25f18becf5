// Robustness of the Micro QR reader on damaged bitmaps, under the sanitizers: every prefix
// of the rows and random byte flips of symbol pages, noise pages and symbols with flipped
// modules. No crash, no access outside the bitmap, a documented status.
#include <gtest/gtest.h>

#include <vector>

#include "mq_test_support.h"

namespace {

// Feeds damaged and random bitmaps to the Micro QR reader and judges each scan by its status
// alone; what was decoded is not compared. Each test keeps one scanner for all its scans, so state
// left by one broken page is carried into the next. The random generators have fixed seeds, so the
// height or round printed on a failure leads back to the same bitmap.
bool Documented(int status) { return status == 0 || status == 10 || status == 15 || status == 999; }

// Uses EXPECT because a fatal gtest assertion needs a function returning void. ZintSymbol gives an
// empty page when zint fails, which the width check reports.
std::vector<tntest::Dib> Fixtures() {
  std::vector<tntest::Dib> out;
  for (const char* args : {"--vers=1 --scale=1.5 -d '123'", "--vers=3 --scale=1 -d 'FIXTURE'",
                           "--vers=4 --secure=2 --scale=1 -d 'Fixture 4'"}) {
    out.push_back(mqtest::ZintSymbol(args, 5));
    EXPECT_GT(out.back().width(), 0) << args;
  }
  return out;
}

TEST(MqRobustness, PrefixesAndByteFlips) {
  void* scanner = TNBARCODEMICROQRREADER_NewBarScanner();
  tntest::Rng rng(5150);
  for (const tntest::Dib& original : Fixtures()) {
    for (int h = 0; h <= original.height(); ++h) {
      // A fresh copy for each height, because a scan writes into the bitmap it is given.
      tntest::Dib dib = original;
      dib.SetInt32(8, h);
      // Odd heights carry an image size of 0, even ones the exact byte count of the shortened
      // page.
      dib.SetInt32(20, (h % 2) ? 0 : original.stride() * h);
      const mqtest::Scan scan = mqtest::ScanDib(scanner, dib, static_cast<int32_t>(rng.below(3)));
      EXPECT_TRUE(h == 0 ? scan.status == 15 : Documented(scan.status)) << h;
    }
    const size_t pixelBytes = original.size() - tntest::Dib::kPixelOffset;
    // Width and height (bytes 4 to 11) and image size (20 to 23) are left out, so header flips
    // never change the stated dimensions.
    const size_t headerBytes[] = {0, 1, 2, 3, 12, 13, 14, 15, 16, 17, 18, 19, 24, 25, 28, 29, 32, 33, 36, 37};
    for (int i = 0; i < 40; ++i) {
      tntest::Dib dib = original;
      const int flips = 1 + static_cast<int>(rng.below(40));
      for (int f = 0; f < flips; ++f)
        dib.bytes[tntest::Dib::kPixelOffset + rng.next() % pixelBytes] ^= static_cast<uint8_t>(1u << rng.below(8));
      if (i % 8 == 0) dib.bytes[headerBytes[rng.below(20)]] ^= static_cast<uint8_t>(1u << rng.below(8));
      // The subtraction makes max results run from -1 to 1, so a negative limit is tried too.
      EXPECT_TRUE(Documented(mqtest::ScanDib(scanner, dib, static_cast<int32_t>(rng.below(3)) - 1).status)) << i;
    }
  }
  TNBARCODEMICROQRREADER_FreeQRScanner(scanner);
}

TEST(MqRobustness, NoisePagesAndFlippedModules) {
  void* scanner = TNBARCODEMICROQRREADER_NewBarScanner();
  tntest::Rng rng(6061);
  for (int i = 0; i < 12; ++i) {
    // Pages are at least 80 by 60 and boxes at most 21 by 21, so the ranges passed to below() for
    // x and y stay positive.
    tntest::Dib dib(80 + static_cast<int>(rng.below(100)), 60 + static_cast<int>(rng.below(100)));
    const int shapes = 20 + static_cast<int>(rng.below(120));
    for (int b = 0; b < shapes; ++b) {
      const int w = 2 + static_cast<int>(rng.below(20)), h = 2 + static_cast<int>(rng.below(20));
      const int x = static_cast<int>(rng.below(static_cast<uint32_t>(dib.width() - w)));
      const int y = static_cast<int>(rng.below(static_cast<uint32_t>(dib.height() - h)));
      dib.Fill(x, y, w, h, true);
      // About half of the boxes larger than 4 by 4 are hollowed to a frame one pixel thick.
      if (rng.below(2) == 0 && w > 4 && h > 4) dib.Fill(x + 1, y + 1, w - 2, h - 2, false);
    }
    EXPECT_TRUE(Documented(mqtest::ScanDib(scanner, dib).status)) << i;
  }
  for (const tntest::Dib& original : Fixtures()) {
    for (int i = 0; i < 12; ++i) {
      tntest::Dib dib = original;
      const int flips = 1 + static_cast<int>(rng.below(20));
      for (int f = 0; f < flips; ++f) {
        // Halving, then doubling, keeps the 2 by 2 block inside the page: at width 33, x is at
        // most 30.
        const int x = 2 * static_cast<int>(rng.below(static_cast<uint32_t>(dib.width() / 2)));
        const int y = 2 * static_cast<int>(rng.below(static_cast<uint32_t>(dib.height() / 2)));
        dib.Fill(x, y, 2, 2, !dib.IsBlack(x, y));
      }
      EXPECT_TRUE(Documented(mqtest::ScanDib(scanner, dib).status)) << i;
    }
  }
  TNBARCODEMICROQRREADER_FreeQRScanner(scanner);
}

}  // namespace
