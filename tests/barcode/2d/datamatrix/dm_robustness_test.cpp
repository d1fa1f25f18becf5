// Robustness of the DataMatrix reader on damaged bitmaps, run under the sanitizers:
// every prefix of the rows and random byte flips of symbol pages, pages of random noise,
// and symbols with random modules flipped. No crash, no access outside the bitmap, a
// documented status.
#include <gtest/gtest.h>

#include <vector>

#include "dm_test_support.h"

namespace {

bool Documented(int status) { return status == 0 || status == 10 || status == 15 || status == 999; }

std::vector<tntest::Dib> Fixtures() {
  std::vector<tntest::Dib> out;
  for (const char* args : {"--vers=3 --quietzones --scale=1.5 -d 'Prefix'",
                           "--vers=10 --quietzones --scale=1.5 -d 'Four regions of a 32x32 symbol'",
                           "--vers=28 --quietzones --scale=1.5 --rotate=90 -d 'Rectangle'"}) {
    tntest::Dib dib;
    EXPECT_TRUE(tntest::LoadDibFromBmpFile(dmtest::ZintFile(args), &dib));
    out.push_back(dib);
  }
  return out;
}

TEST(DmRobustness, PrefixesAndByteFlips) {
  void* scanner = RUZORAVIREDOREVIR_NewBarScanner();
  tntest::Rng rng(20261217);
  for (const tntest::Dib& original : Fixtures()) {
    // Every smaller height (the bottom rows of the buffer), with the size field kept or 0.
    for (int h = 0; h <= original.height(); ++h) {
      tntest::Dib dib = original;
      dib.SetInt32(8, h);
      dib.SetInt32(20, (h % 2) ? 0 : original.stride() * h);
      const dmtest::Scan scan = dmtest::ScanDib(scanner, dib, 0, h % 3 == 0);
      EXPECT_TRUE(h == 0 ? scan.status == 15 : Documented(scan.status)) << h;
    }
    // Random flips of pixel bytes, and now and then of a header field that cannot make
    // the rows reach beyond the buffer (the host hands a bare pointer: width, height and
    // image size are its promise).
    const size_t pixelBytes = original.size() - tntest::Dib::kPixelOffset;
    const size_t headerBytes[] = {0, 1, 2, 3, 12, 13, 14, 15, 16, 17, 18, 19, 24, 25, 28, 29, 32, 33, 36, 37};
    for (int i = 0; i < 40; ++i) {
      tntest::Dib dib = original;
      const int flips = 1 + static_cast<int>(rng.below(60));
      for (int f = 0; f < flips; ++f)
        dib.bytes[tntest::Dib::kPixelOffset + rng.next() % pixelBytes] ^= static_cast<uint8_t>(1u << rng.below(8));
      if (i % 8 == 0) dib.bytes[headerBytes[rng.below(20)]] ^= static_cast<uint8_t>(1u << rng.below(8));
      const dmtest::Scan scan = dmtest::ScanDib(scanner, dib, static_cast<int32_t>(rng.below(3)), i % 2);
      EXPECT_TRUE(Documented(scan.status)) << i;
    }
  }
  RUZORAVIREDOREVIR_FreeBarScanner(scanner);
}

TEST(DmRobustness, NoisePagesAndFlippedModules) {
  void* scanner = RUZORAVIREDOREVIR_NewBarScanner();
  tntest::Rng rng(777);
  // Pages of random blocks and specks.
  for (int i = 0; i < 12; ++i) {
    tntest::Dib dib(96 + static_cast<int>(rng.below(120)), 64 + static_cast<int>(rng.below(120)));
    const int blocks = 20 + static_cast<int>(rng.below(200));
    for (int b = 0; b < blocks; ++b) {
      const int w = 1 + static_cast<int>(rng.below(12)), h = 1 + static_cast<int>(rng.below(12));
      dib.Fill(static_cast<int>(rng.below(static_cast<uint32_t>(dib.width() - w))),
               static_cast<int>(rng.below(static_cast<uint32_t>(dib.height() - h))), w, h, true);
    }
    EXPECT_TRUE(Documented(dmtest::ScanDib(scanner, dib, 0, 1).status)) << i;
  }
  // Symbols with random modules (3 x 3 pixel blocks) flipped.
  for (const tntest::Dib& original : Fixtures()) {
    for (int i = 0; i < 10; ++i) {
      tntest::Dib dib = original;
      const int flips = 1 + static_cast<int>(rng.below(40));
      for (int f = 0; f < flips; ++f) {
        const int x = 3 * static_cast<int>(rng.below(static_cast<uint32_t>(dib.width() / 3)));
        const int y = 3 * static_cast<int>(rng.below(static_cast<uint32_t>(dib.height() / 3)));
        dib.Fill(x, y, 3, 3, !dib.IsBlack(x, y));
      }
      EXPECT_TRUE(Documented(dmtest::ScanDib(scanner, dib, 0, i % 2).status)) << i;
    }
  }
  RUZORAVIREDOREVIR_FreeBarScanner(scanner);
}

}  // namespace
