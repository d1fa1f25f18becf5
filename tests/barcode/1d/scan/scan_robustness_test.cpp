// ScanBar and ScanPatch over malformed and random DibSource inputs (run under the
// sanitizers): mutated headers are refused with 15 or scanned within the rows they describe,
// and random or damaged pixels of every size end with a status, never a crash or an
// out-of-bounds read.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "barcode/1d/TnBarcode1DReader.h"
#include "barcode/common/DibSource.h"
#include "scan_support.h"

namespace {

bool KnownStatus(int32_t s) {
  return s == 0 || s == 10 || s == 15 || s == 999 || s == 5010;
}

int32_t ScanBytes(std::vector<uint8_t>& bytes, uint8_t performance) {
  void* h = TNBARCODE1DREADER_NewBarScanner();
  TNBARCODE1DREADER_SetDibSource(h, reinterpret_cast<DibSource*>(bytes.data()));
  TNBARCODE1DREADER_SetPerformance(h, performance);
  const int32_t status = TNBARCODE1DREADER_ScanBar(h, false, true, 999, 0, 0, 1.0f, 1.0f, 0.0);
  for (int i = 0; i < TNBARCODE1DREADER_GetBarcodeCount(h); ++i) {
    EXPECT_LE(std::strlen(TNBARCODE1DREADER_GetBarcode(h, i)->value), 100u);
  }
  // The patch scan reads (and whitens in) the same bitmap.
  const int32_t patch = TNBARCODE1DREADER_ScanPatch(h);
  EXPECT_TRUE(patch == 0 || patch == 15) << patch;
  EXPECT_EQ(patch == 15, status == 15);
  TNBARCODE1DREADER_FreeBarScanner(h);
  return status;
}

TEST(LinearScanRobustness, MutatedHeaders) {
  tntest::Dib page;
  ASSERT_TRUE(tntest::DibFromZint("-b 20 -d Sweep --scale=0.5 --notext", &page));
  tntest::Rng rng(40);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bytes = page.bytes;
    const int flips = 1 + static_cast<int>(rng.below(3));
    for (int f = 0; f < flips; ++f) {
      // Mostly the fields the reader uses (sizes, planes, depth, image size, resolution).
      const size_t at = rng.below(4) == 0 ? rng.below(48) : 4 + rng.below(28);
      bytes[at] = static_cast<uint8_t>(rng.below(256));
    }
    // A header the reader accepts gets the rows it describes (a DibSource carries no
    // length of its own); oversized ones are checked for refusal only.
    tnbc::DibLayout layout;
    if (tnbc::ValidateDibSource(bytes.data(), tnbc::kDibLengthUnknown, &layout) == 0) {
      const size_t needed = 48 + static_cast<size_t>(layout.stride) * layout.height;
      if (needed > (size_t{1} << 22)) continue;
      if (bytes.size() < needed) bytes.resize(needed, 0xFF);
      EXPECT_TRUE(KnownStatus(ScanBytes(bytes, 1))) << round;
    } else {
      EXPECT_EQ(ScanBytes(bytes, 1), 15) << round;
    }
  }
}

TEST(LinearScanRobustness, RandomAndDamagedPixels) {
  tntest::Dib symbol;
  ASSERT_TRUE(tntest::DibFromZint("-b 13 -d 590123412345 --notext --whitesp=6", &symbol));
  tntest::Rng rng(41);
  for (int round = 0; round < 120; ++round) {
    const int width = 1 + static_cast<int>(rng.below(round < 40 ? 40 : 260));
    const int height = 1 + static_cast<int>(rng.below(round < 40 ? 40 : 200));
    tntest::Dib dib(width, height);
    switch (round % 4) {
      case 0:  // noise of a random density
        for (int y = 0; y < height; ++y) {
          const uint32_t density = rng.below(100);
          for (int x = 0; x < width; ++x) {
            if (rng.below(100) < density) dib.Set(x, y, true);
          }
        }
        break;
      case 1:  // random bars, partly broken
        for (int x = 0; x < width;) {
          const int w = 1 + static_cast<int>(rng.below(8));
          if (rng.below(2) == 0) dib.Fill(x, 0, std::min(w, width - x), height, true);
          x += w;
        }
        for (int k = 0; k < width * height / 50; ++k) {
          dib.Set(static_cast<int>(rng.below(width)), static_cast<int>(rng.below(height)),
                  rng.below(2) == 0);
        }
        break;
      default: {  // a real symbol, placed anywhere (cut by the border), with flipped bytes
        const int x0 = static_cast<int>(rng.below(static_cast<uint32_t>(width))) - width / 3;
        const int y0 = static_cast<int>(rng.below(static_cast<uint32_t>(height))) - height / 3;
        for (int y = 0; y < symbol.height(); ++y) {
          for (int x = 0; x < symbol.width(); ++x) {
            const int px = x0 + x, py = y0 + y;
            if (px >= 0 && py >= 0 && px < width && py < height) {
              dib.Set(px, py, symbol.IsBlack(x, y));
            }
          }
        }
        for (int k = 0; k < 1 + static_cast<int>(rng.below(20)); ++k) {
          const size_t at = 48 + rng.below(static_cast<uint32_t>(dib.size() - 48));
          dib.bytes[at] = static_cast<uint8_t>(rng.below(256));
        }
      }
    }
    const int32_t status = ScanBytes(dib.bytes, static_cast<uint8_t>(round % 2));
    EXPECT_TRUE(KnownStatus(status)) << round << ": " << status;
  }
}

}  // namespace
