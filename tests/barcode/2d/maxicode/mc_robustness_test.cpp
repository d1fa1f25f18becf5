// Robustness of the MaxiCode reader on damaged bitmaps, run under the sanitizers: every
// prefix of the rows and random byte flips of symbol pages, pages of random rings and
// blocks, and symbols with random modules flipped. No crash, no access outside the bitmap,
// a documented status.
#include <gtest/gtest.h>

#include <vector>

#include "mc_test_support.h"

namespace {

bool Documented(int status) { return status == 0 || status == 10 || status == 15 || status == 999; }

TEST(McRobustness, PrefixesAndByteFlips) {
  void* scanner = TNBARCODEMAXICODEREADER_NewBarScanner();
  tntest::Rng rng(20261216);
  // A small symbol (its rings below the size the detector takes), a readable one and a
  // light-on-dark one; every prefix of the first, every third of the others.
  const struct {
    const char* args;
    int step;
  } fixtures[] = {
      {"--scale=0.4 --mode=4 -d 'Small'", 1},
      {"--scale=0.8 --mode=2 --primary=12345840001 -d 'Prefix sweep'", 3},
      {"--scale=0.8 --mode=5 -r -d 'Light on dark'", 3},
  };
  for (const auto& f : fixtures) {
    const tntest::Dib original = mctest::ZintSymbol(f.args, 6);
    ASSERT_GT(original.width(), 0) << f.args;
    // Smaller heights (the bottom rows of the buffer), with the size field kept or 0.
    for (int h = 0; h <= original.height(); h += (h < 8 ? 1 : f.step)) {
      tntest::Dib dib = original;
      dib.SetInt32(8, h);
      dib.SetInt32(20, (h % 2) ? 0 : original.stride() * h);
      const mctest::Scan scan = mctest::ScanDib(scanner, dib, rng.below(3));
      EXPECT_TRUE(h == 0 ? scan.status == 15 : Documented(scan.status)) << h;
    }
    // Random flips of pixel bytes, and now and then of a header field that cannot make the
    // rows reach beyond the buffer.
    const size_t pixelBytes = original.size() - tntest::Dib::kPixelOffset;
    const size_t headerBytes[] = {0, 1, 2, 3, 12, 13, 14, 15, 16, 17, 18, 19, 24, 25, 28, 29, 32, 33, 36, 37};
    for (int i = 0; i < 30; ++i) {
      tntest::Dib dib = original;
      const int flips = 1 + static_cast<int>(rng.below(200));
      for (int k = 0; k < flips; ++k)
        dib.bytes[tntest::Dib::kPixelOffset + rng.next() % pixelBytes] ^= static_cast<uint8_t>(1u << rng.below(8));
      if (i % 6 == 0) dib.bytes[headerBytes[rng.below(20)]] ^= static_cast<uint8_t>(1u << rng.below(8));
      EXPECT_TRUE(Documented(mctest::ScanDib(scanner, dib, rng.below(3)).status)) << i;
    }
  }
  TNBARCODEMAXICODEREADER_FreeBarScanner(scanner);
}

TEST(McRobustness, NoisePagesAndFlippedModules) {
  void* scanner = TNBARCODEMAXICODEREADER_NewBarScanner();
  tntest::Rng rng(6016);
  // Pages of random concentric rings (what the detector looks for), blocks and specks.
  for (int i = 0; i < 16; ++i) {
    tntest::Dib dib(96 + static_cast<int>(rng.below(140)), 64 + static_cast<int>(rng.below(140)));
    const int shapes = 10 + static_cast<int>(rng.below(120));
    for (int b = 0; b < shapes; ++b) {
      const int size = 2 + static_cast<int>(rng.below(40));
      const int x = static_cast<int>(rng.below(static_cast<uint32_t>(std::max(dib.width() - size, 1))));
      const int y = static_cast<int>(rng.below(static_cast<uint32_t>(std::max(dib.height() - size, 1))));
      bool black = true;
      for (int inset = 0; 2 * inset < size; inset += 1 + static_cast<int>(rng.below(4))) {
        dib.Fill(x + inset, y + inset, size - 2 * inset, size - 2 * inset, black);
        black = !black;
        if (rng.below(3) == 0) break;
      }
    }
    EXPECT_TRUE(Documented(mctest::ScanDib(scanner, dib, rng.below(3)).status)) << i;
  }
  // Readable symbols with random blocks of a module's size flipped.
  for (const char* args : {"--scale=0.8 --mode=4 -d 'Flipped modules'", "--scale=1 --mode=3 --primary=AB12CD056999 -d 'x'"}) {
    const tntest::Dib original = mctest::ZintSymbol(args, 8);
    ASSERT_GT(original.width(), 0) << args;
    for (int i = 0; i < 10; ++i) {
      tntest::Dib dib = original;
      const int flips = 1 + static_cast<int>(rng.below(150));
      for (int f = 0; f < flips; ++f) {
        const int x = static_cast<int>(rng.below(static_cast<uint32_t>(dib.width() - 8)));
        const int y = static_cast<int>(rng.below(static_cast<uint32_t>(dib.height() - 8)));
        dib.Fill(x, y, 7, 8, !dib.IsBlack(x + 3, y + 4));
      }
      const mctest::Scan scan = mctest::ScanDib(scanner, dib, 0);
      EXPECT_TRUE(Documented(scan.status)) << i;
      for (const mctest::Result& r : scan.results) {
        EXPECT_LE(r.value.size(), 144u);
        EXPECT_GE(r.mode, 2);
        EXPECT_LE(r.mode, 5);
        EXPECT_LE(r.confidence, 100);
      }
    }
  }
  TNBARCODEMAXICODEREADER_FreeBarScanner(scanner);
}

}  // namespace
