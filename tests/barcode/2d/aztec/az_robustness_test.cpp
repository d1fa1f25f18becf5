// Robustness of the Aztec reader on damaged bitmaps, run under the sanitizers: every prefix
// of the rows and random byte flips of symbol pages, pages of random noise, and symbols
// with random modules flipped, through both scans. No crash, no access outside the bitmap,
// a documented status.
#include <gtest/gtest.h>

#include <vector>

#include "az_test_support.h"

namespace {

bool Documented(int status) { return status == 0 || status == 10 || status == 15 || status == 999; }

std::vector<tntest::Dib> Fixtures() {
  std::vector<tntest::Dib> out;
  for (const char* args : {"--vers=2 --scale=1.5 -d 'Prefix 1'", "--vers=9 --scale=1 -d 'Five layers of data'",
                           "--vers=7 --scale=1 -r -d 'Light on dark'"}) {
    out.push_back(aztest::ZintSymbol(args, 6));
    EXPECT_GT(out.back().width(), 0) << args;
  }
  return out;
}

TEST(AzRobustness, PrefixesAndByteFlips) {
  void* scanner = RUVEZERUZARAVUDORIRU_NewBarScanner();
  tntest::Rng rng(20260417);
  for (const tntest::Dib& original : Fixtures()) {
    // Every smaller height (the bottom rows of the buffer), with the size field kept or 0.
    for (int h = 0; h <= original.height(); ++h) {
      tntest::Dib dib = original;
      dib.SetInt32(8, h);
      dib.SetInt32(20, (h % 2) ? 0 : original.stride() * h);
      const aztest::Scan scan = h % 4 == 3 ? aztest::ScanArea(scanner, dib, 1 + rng.below(12), rng.below(100))
                                           : aztest::ScanDib(scanner, dib, rng.below(3));
      EXPECT_TRUE(h == 0 ? scan.status == 15 : Documented(scan.status)) << h;
    }
    // Random flips of pixel bytes, and now and then of a header field that cannot make the
    // rows reach beyond the buffer.
    const size_t pixelBytes = original.size() - tntest::Dib::kPixelOffset;
    const size_t headerBytes[] = {0, 1, 2, 3, 12, 13, 14, 15, 16, 17, 18, 19, 24, 25, 28, 29, 32, 33, 36, 37};
    for (int i = 0; i < 40; ++i) {
      tntest::Dib dib = original;
      const int flips = 1 + static_cast<int>(rng.below(80));
      for (int f = 0; f < flips; ++f)
        dib.bytes[tntest::Dib::kPixelOffset + rng.next() % pixelBytes] ^= static_cast<uint8_t>(1u << rng.below(8));
      if (i % 8 == 0) dib.bytes[headerBytes[rng.below(20)]] ^= static_cast<uint8_t>(1u << rng.below(8));
      const aztest::Scan scan = i % 5 == 4 ? aztest::ScanArea(scanner, dib, 1 + rng.below(14), rng.below(300))
                                           : aztest::ScanDib(scanner, dib, rng.below(3));
      EXPECT_TRUE(Documented(scan.status)) << i;
    }
  }
  RUVEZERUZARAVUDORIRU_FreeBarScanner(scanner);
}

TEST(AzRobustness, NoisePagesAndFlippedModules) {
  void* scanner = RUVEZERUZARAVUDORIRU_NewBarScanner();
  tntest::Rng rng(991);
  // Pages of random rings, blocks and specks (rings are what the finder looks for).
  for (int i = 0; i < 14; ++i) {
    tntest::Dib dib(96 + static_cast<int>(rng.below(120)), 64 + static_cast<int>(rng.below(120)));
    const int shapes = 20 + static_cast<int>(rng.below(150));
    for (int b = 0; b < shapes; ++b) {
      const int w = 2 + static_cast<int>(rng.below(24)), h = 2 + static_cast<int>(rng.below(24));
      const int x = static_cast<int>(rng.below(static_cast<uint32_t>(dib.width() - w)));
      const int y = static_cast<int>(rng.below(static_cast<uint32_t>(dib.height() - h)));
      dib.Fill(x, y, w, h, true);
      if (rng.below(2) == 0 && w > 4 && h > 4) dib.Fill(x + 2, y + 2, w - 4, h - 4, false);
    }
    EXPECT_TRUE(Documented(aztest::ScanDib(scanner, dib).status)) << i;
    EXPECT_TRUE(Documented(aztest::ScanArea(scanner, dib, 1 + rng.below(12), rng.below(200)).status)) << i;
  }
  // Symbols with random modules (2 x 2 pixel blocks) flipped.
  for (const tntest::Dib& original : Fixtures()) {
    for (int i = 0; i < 12; ++i) {
      tntest::Dib dib = original;
      const int flips = 1 + static_cast<int>(rng.below(60));
      for (int f = 0; f < flips; ++f) {
        const int x = 2 * static_cast<int>(rng.below(static_cast<uint32_t>(dib.width() / 2)));
        const int y = 2 * static_cast<int>(rng.below(static_cast<uint32_t>(dib.height() / 2)));
        dib.Fill(x, y, 2, 2, !dib.IsBlack(x, y));
      }
      EXPECT_TRUE(Documented(aztest::ScanDib(scanner, dib, 0, i % 2).status)) << i;
    }
  }
  RUVEZERUZARAVUDORIRU_FreeBarScanner(scanner);
}

}  // namespace
