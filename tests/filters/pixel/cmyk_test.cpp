// CMYK conversions: inverted inks, the 8-bit merge against the one-colour conversion over
// every cyan-magenta pair (yellow and black in steps of 17), the 1-bit ink masks, and the
// row-table failures.
#include <gtest/gtest.h>

#include <string>

#include "common/raster/raster_helpers.h"
#include "filters/TovanicFilters.h"
#include "filters/pixel/PixelMemory.h"
#include "pixel_test_util.h"

using namespace pixel_test;

namespace {

// The export takes inverted inks, so 255 in all four arguments means no ink and must give white.
TEST(Cmyk, OneColourTakesInvertedInks) {
  uint8_t r = 0, g = 0, b = 0;
  TOVANICFILTERS_CMYKToRGB(255, 255, 255, 255, &r, &g, &b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 255);
  EXPECT_EQ(b, 255);
  // Only the low byte of each argument counts, and 0 is full ink.
  tntest::Rng rng(2);
  for (int i = 0; i < 200; ++i) {
    // The helper CMYKToRGB8 takes plain ink amounts, hence the 255 - c forms, while the export
    // gets the same inks inverted.
    const int c = rng.below(256), m = rng.below(256), y = rng.below(256), k = rng.below(256);
    unsigned char er, eg, eb;
    CMYKToRGB8(255 - c, 255 - m, 255 - y, 255 - k, er, eg, eb);
    // The extra high bits and the subtraction leave the low bytes as they were: m = 10 becomes
    // -246, whose low byte is 10 again. An export that clamped its arguments instead of masking
    // them would fail here.
    TOVANICFILTERS_CMYKToRGB(c | 0x3300, m - 256, y, k | 0x7F000000, &r, &g, &b);
    EXPECT_EQ(r, er);
    EXPECT_EQ(g, eg);
    EXPECT_EQ(b, eb);
  }
  TOVANICFILTERS_CMYKToRGB(1, 2, 3, 4, nullptr, &g, &b);  // no crash
}

// 256 x 256 planes: cyan = column, magenta = row; yellow and black constant per call.
TEST(Cmyk, EightBitMergeEqualsTheOneColourConversion) {
  // With 256 columns and rows, the cyan and magenta planes cover the 65536 pairs in one call.
  const int n = 256;
  std::vector<uint8_t> cyan(n * n), magenta(n * n), yellow(n * (n + 3)), black(n * n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) cyan[y * n + x] = x, magenta[y * n + x] = y;
  std::vector<uint8_t> out(static_cast<size_t>(n) * (3 * n + 2));
  // A row takes 3 * 256 + 2 = 770 bytes. Row 0 is the last one in memory, at offset 255 * 770 =
  // 196350, and the negative stride leads from there down to offset 0.
  const int outStride = -(3 * n + 2);  // bottom-up destination
  uint8_t* outRow0 = out.data() + static_cast<size_t>(n - 1) * (3 * n + 2);
  // Differences are counted and checked once at the end, because the loops compare 16 * 16 * 65536
  // pixels, about 16.8 million.
  int mismatches = 0;
  for (int yv = 0; yv <= 255; yv += 17) {
    for (int kv = 0; kv <= 255; kv += 17) {
      std::fill(yellow.begin(), yellow.end(), yv);
      std::fill(black.begin(), black.end(), kv);
      ASSERT_EQ(TOVANICFILTERS_CMYKChannels2BGR_8(outRow0, n, n, outStride, cyan.data(), n,
                                                  magenta.data(), n, yellow.data(), n + 3,
                                                  black.data(), n),
                0);
      for (int y = 0; y < n; ++y) {
        const uint8_t* row = outRow0 + static_cast<std::ptrdiff_t>(y) * outStride;
        for (int x = 0; x < n; ++x) {
          uint8_t r, g, b;
          // The planes hold inks in the same inverted sense as the arguments of the one-colour
          // export, so column and row numbers can be passed straight on as cyan and magenta.
          TOVANICFILTERS_CMYKToRGB(x, y, yv, kv, &r, &g, &b);
          mismatches += row[3 * x] != b || row[3 * x + 1] != g || row[3 * x + 2] != r;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(Cmyk, OneBitMergeWritesInkMasks) {
  // Pixel j of the 16-pixel rows has ink i where bit i of j is set (cyan 1, magenta 2,
  // yellow 4, black 8); the planes' strides differ and one runs bottom-up.
  const int w = 16;
  // The leftmost pixel is the highest bit of its byte. Cyan is set at odd j, which makes its bytes
  // 0x55 0x55, and black from pixel 8 on, which makes them 0x00 0xFF. The third byte of a row is
  // padding.
  std::vector<uint8_t> planes[4];
  for (int i = 0; i < 4; ++i) {
    planes[i].assign(2 * 3, 0);
    for (int row = 0; row < 2; ++row)
      for (int j = 0; j < w; ++j)
        if ((j >> i) & 1) planes[i][row * 3 + j / 8] |= 0x80 >> (j % 8);
  }
  std::vector<uint8_t> dst(2 * 20, 0xA5);
  // Magenta is passed from its second row with stride -3, so its row 1 lies at the start of the
  // buffer.
  ASSERT_EQ(TOVANICFILTERS_CMYKChannels2BGR_1(dst.data(), w, 2, 20, planes[0].data(), 3,
                                              planes[1].data() + 3, -3, planes[2].data(), 3,
                                              planes[3].data(), 3),
            0);
  for (int row = 0; row < 2; ++row) {
    // The destination has one byte per pixel, holding a mask of its inks. The planes were built so
    // that this mask equals the column number.
    for (int j = 0; j < w; ++j) EXPECT_EQ(dst[row * 20 + j], j) << j;
    for (int j = w; j < 20; ++j) EXPECT_EQ(dst[row * 20 + j], 0xA5);
  }
  EXPECT_EQ(dst[15], 15) << "all four inks";
  EXPECT_EQ(dst[0], 0) << "no ink";
  EXPECT_EQ(dst[9], 9) << "cyan and black";
}

// numpy's unpackbits on random planes (rows of 5 bytes, 37 pixels used) as the reference.
TEST(Cmyk, OneBitMergeAgreesWithNumpy) {
  // 37 pixels fill four bytes and five bits of the fifth, so the width ends inside a byte. The
  // destination rows keep three bytes of padding.
  const int w = 37, h = 11, planeStride = 5, dstStride = 40;
  tntest::Rng rng(17);
  std::vector<uint8_t> planes(4 * planeStride * h);
  for (auto& b : planes) b = static_cast<uint8_t>(rng.below(256));
  const std::string in = tntest::TempPath("planes.raw"), out = tntest::TempPath("mask.raw");
  tntest::WriteFile(in, planes);
  const std::string script = tntest::TempPath("mask.py");
  // unpackbits also puts the highest bit first. The script repeats the sizes 4, 11, 5, 37 and 40
  // as literals, so they have to change together with the constants above. Its array starts as
  // 0xA5 like dst, which lets the final comparison cover the padding too.
  tntest::WriteFile(script, "import numpy as np\n"
                            "p = np.fromfile('" + in + "', dtype=np.uint8).reshape(4, 11, 5)\n"
                            "bits = np.unpackbits(p, axis=2)[:, :, :37].astype(np.uint8)\n"
                            "m = bits[0] + 2 * bits[1] + 4 * bits[2] + 8 * bits[3]\n"
                            "d = np.full((11, 40), 0xA5, dtype=np.uint8)\n"
                            "d[:, :37] = m\n"
                            "d.tofile('" + out + "')\n");
  ASSERT_EQ(tntest::Run(std::string(tntest::kPython) + " " + script), 0);
  std::vector<uint8_t> dst(dstStride * h, 0xA5);
  const uint8_t* p = planes.data();
  ASSERT_EQ(TOVANICFILTERS_CMYKChannels2BGR_1(dst.data(), w, h, dstStride, p, planeStride,
                                              p + planeStride * h, planeStride, p + 2 * planeStride * h,
                                              planeStride, p + 3 * planeStride * h, planeStride),
            0);
  EXPECT_EQ(dst, tntest::ReadFile(out));
}

// Both merges have the same signature, so one function pointer type runs the same checks on them.
TEST(Cmyk, NothingWrittenWithoutRowsOrTables) {
  using Merge = int32_t (*)(unsigned char*, int32_t, int32_t, int32_t, const unsigned char*, int32_t,
                            const unsigned char*, int32_t, const unsigned char*, int32_t,
                            const unsigned char*, int32_t);
  for (Merge merge : {TOVANICFILTERS_CMYKChannels2BGR_8, TOVANICFILTERS_CMYKChannels2BGR_1}) {
    std::vector<uint8_t> plane(64, 0), dst(64, 0xA5);
    EXPECT_EQ(merge(dst.data(), 4, 0, 12, plane.data(), 4, plane.data(), 4, plane.data(), 4, plane.data(), 4), 0);
    // Limits 0 to 4 must each end in status 3 with the destination untouched, so no row may be
    // written before the last table exists.
    for (size_t allowed = 0; allowed < 5; ++allowed) {
      tn::filters::pixel::SetAllocationLimitForTesting(static_cast<long long>(allowed));
      // This is an EXPECT so that the limit is set back to -1 even after a failure; a leftover
      // limit would reach the calls that follow.
      EXPECT_EQ(merge(dst.data(), 4, 3, 12, plane.data(), 4, plane.data(), 4, plane.data(), 4, plane.data(), 4), 3)
          << "row table " << allowed;
      tn::filters::pixel::SetAllocationLimitForTesting(-1);
    }
    for (uint8_t v : dst) EXPECT_EQ(v, 0xA5);
    EXPECT_EQ(merge(dst.data(), 4, 3, 12, plane.data(), 4, nullptr, 4, plane.data(), 4, plane.data(), 4), 2);
    EXPECT_EQ(merge(dst.data(), 0, 3, 12, plane.data(), 4, plane.data(), 4, plane.data(), 4, plane.data(), 4), 0);
    for (uint8_t v : dst) EXPECT_EQ(v, 0xA5);
  }
}

}  // namespace
