// Palette quantization: the argument clamps and reserved colours, the nibble packing, the
// index search against a brute-force nearest colour, the quality against ImageMagick's
// quantizer and the fixed colour cube.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dropout_test_util.h"
#include "filters/TovanicFilters.h"

using tnfilters_test::Raw;

namespace {

// Smooth gradients, discs and noise: many colours, as in a photo.
Raw Photo(int w, int h, uint64_t seed) {
  // The stride of w * 3 + 3 leaves three zero bytes after each row, so a caller that assumed
  // tightly packed rows would read shifted pixels.
  Raw r(w, h, 24, w * 3 + 3, 0);
  tntest::Rng rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Red wraps at 256 instead of saturating, which adds a hard edge to the otherwise smooth
      // diagonal gradient.
      int b = x * 255 / w, g = y * 255 / h, red = ((x + y) * 255 / (w + h) + 40) % 256;
      const int dx = x - w / 3, dy = y - h / 2;
      // The comma operators put all three assignments under the one condition: a disc of radius w
      // / 5 around (w / 3, h / 2).
      if (dx * dx + dy * dy < (w / 5) * (w / 5)) b = 230, g = 60 + (x % 40), red = 40;
      // Inverts red in those 37 x 29 tiles whose column and row numbers add up to a multiple of 7,
      // the tile at the origin included.
      if ((x / 37 + y / 29) % 7 == 0) red = 255 - red;
      uint8_t* p = r.px(x, y);
      // The noise is -4..4, so the sum can leave the byte range; clamping before the cast keeps
      // 257 from wrapping to 1. Each pixel draws in the order blue, green, red, and changing that
      // order changes the image a seed gives.
      p[0] = static_cast<uint8_t>(std::clamp(b + static_cast<int>(rng.below(9)) - 4, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(g + static_cast<int>(rng.below(9)) - 4, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(red + static_cast<int>(rng.below(9)) - 4, 0, 255));
    }
  return r;
}

using Quantizer = int32_t (*)(const unsigned char*, int32_t, int32_t, int32_t, unsigned char*,
                              int32_t, int32_t, int32_t, const tagTVC_RGBQUAD*, tagTVC_RGBQUAD*,
                              int32_t);

struct Output {
  int32_t status;
  std::vector<uint8_t> indices;  // one per pixel (nibbles unpacked)
  std::vector<uint8_t> dst;      // the destination bytes
  std::vector<tagTVC_RGBQUAD> palette;
};

// Calls q with a destination and a palette prefilled with marker values, so that callers can tell
// written bytes from untouched ones, then unpacks the destination into one index per pixel. The
// unpacking also runs after a refusal, when the indices are just the filler.
Output RunQuantizer(Quantizer q, bool nibbles, Raw& src, int colours, int reservedCount,
           const tagTVC_RGBQUAD* reserved, int sampling, bool withPalette = true) {
  Output o;
  // Two padding bytes follow each row. An odd width rounds up in nibbles: 31 pixels take 16 bytes,
  // stride 18.
  const int dstStride = (nibbles ? (src.width + 1) / 2 : src.width) + 2;
  o.dst.assign(static_cast<size_t>(dstStride) * src.height, 0xA5);
  // Four entries more than the largest palette of 256. The marker 0x11 in rgbReserved differs from
  // the 255 that Written() counts, so untouched entries end its count.
  o.palette.assign(260, tagTVC_RGBQUAD{0x11, 0x11, 0x11, 0x11});
  o.status = q(src.bits(), src.width, src.height, src.stride, o.dst.data(), dstStride, colours,
               reservedCount, reserved, withPalette ? o.palette.data() : nullptr, sampling);
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) {
      const uint8_t byte = o.dst[static_cast<size_t>(y) * dstStride + (nibbles ? x / 2 : x)];
      // The even pixel is in the high nibble: a byte 0xA5 unpacks to 10, then 5.
      o.indices.push_back(nibbles ? ((x & 1) ? byte & 15 : byte >> 4) : byte);
    }
  return o;
}

// Counts the leading entries whose rgbReserved is 255. This relies on the 0x11 filler of
// RunQuantizer() and stops at the first entry without the mark.
int Written(const std::vector<tagTVC_RGBQUAD>& palette) {
  int n = 0;
  while (n < static_cast<int>(palette.size()) && palette[n].rgbReserved == 255) ++n;
  return n;
}

// Sum of the absolute channel differences, with p in the order blue, green, red. The largest
// possible value is 3 x 255 = 765, below the search's stopping distance of 1000.
int L1(const uint8_t* p, const tagTVC_RGBQUAD& q) {
  return std::abs(p[0] - q.rgbBlue) + std::abs(p[1] - q.rgbGreen) + std::abs(p[2] - q.rgbRed);
}

TEST(PaletteQuantization, ColourCountsAndReservedEntries) {
  Raw src = Photo(64, 40, 3);
  std::vector<tagTVC_RGBQUAD> reserved(24);
  // rgbReserved is 0 here, so the count by Written() also requires the quantizer to set 255 on the
  // reserved colours it copies.
  for (int i = 0; i < 24; ++i)
    reserved[i] = {static_cast<uint8_t>(i * 10), static_cast<uint8_t>(255 - i * 10),
                   static_cast<uint8_t>(i * 7), 0};
  // colours and reservedCount are the arguments passed; palette is the expected number of entries
  // and fixed the expected number of reserved ones at its end.
  const struct {
    Quantizer q;
    bool nibbles;
    int colours, reservedCount, palette, fixed;
    const char* why;
  } cases[] = {
      {TOVANICFILTERS_Quantize8, false, 0, 0, 2, 0, "0 colours give 2"},
      {TOVANICFILTERS_Quantize8, false, 1, 0, 2, 0, "1 colour gives 2"},
      {TOVANICFILTERS_Quantize8, false, 2, 0, 2, 0, "2 colours"},
      {TOVANICFILTERS_Quantize8, false, 300, 0, 256, 0, "300 colours give 256"},
      {TOVANICFILTERS_Quantize4, true, 300, 0, 16, 0, "16 at most in nibbles"},
      {TOVANICFILTERS_Quantize8, false, 16, 3, 16, 3, "reserved colours end the palette"},
      {TOVANICFILTERS_Quantize4, true, 8, 5, 8, 5, "reserved colours in nibbles"},
      {TOVANICFILTERS_Quantize8, false, 6, 20, 6, 6, "reserved count cut to the colours"},
      {TOVANICFILTERS_Quantize8, false, 12, -4, 12, 0, "a negative reserved count is 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Output o = RunQuantizer(c.q, c.nibbles, src, c.colours, c.reservedCount, reserved.data(), 1);
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(Written(o.palette), c.palette);
    for (int k = 0; k < c.fixed; ++k) {
      // With 16 entries and 3 reserved, entries 13, 14 and 15 must equal reserved[0..2]; with 6
      // colours and 20 reserved, entries 0..5 are the first six reserved ones.
      const tagTVC_RGBQUAD& e = o.palette[c.palette - c.fixed + k];
      EXPECT_EQ(e.rgbBlue, reserved[k].rgbBlue);
      EXPECT_EQ(e.rgbGreen, reserved[k].rgbGreen);
      EXPECT_EQ(e.rgbRed, reserved[k].rgbRed);
    }
    // Every index is in the palette and names one of the nearest entries (L1 distance);
    // with learned entries the search may stop at distance 1000, never reached here.
    int far = 0;
    for (int y = 0; y < src.height; ++y)
      for (int x = 0; x < src.width; ++x) {
        const uint8_t index = o.indices[static_cast<size_t>(y) * src.width + x];
        // Stops before an index could select a filler entry beyond the palette and distort the
        // distance check.
        ASSERT_LT(index, c.palette);
        int best = INT_MAX;
        for (int i = 0; i < c.palette; ++i) best = std::min(best, L1(src.px(x, y), o.palette[i]));
        // Compares distances, not index numbers, so either of two equally near entries is
        // accepted. The comparison adds 1 for each pixel that missed the nearest colour.
        far += L1(src.px(x, y), o.palette[index]) != best;
      }
    EXPECT_EQ(far, 0);
  }
}

TEST(PaletteQuantization, RefusalsAndOptionalPalette) {
  Raw src = Photo(31, 9, 5);
  // A null reserved palette with reserved colours is refused; nothing is written.
  for (Quantizer q : {TOVANICFILTERS_Quantize8, TOVANICFILTERS_Quantize4}) {
    Output o = RunQuantizer(q, q == TOVANICFILTERS_Quantize4, src, 16, 2, nullptr, 1);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.dst, std::vector<uint8_t>(o.dst.size(), 0xA5));
    EXPECT_EQ(Written(o.palette), 0);
  }
  // Without a palette the indices are still written, the same as with one.
  Output with = RunQuantizer(TOVANICFILTERS_Quantize8, false, src, 64, 0, nullptr, 1);
  Output without = RunQuantizer(TOVANICFILTERS_Quantize8, false, src, 64, 0, nullptr, 1, false);
  EXPECT_EQ(without.status, 0);
  EXPECT_EQ(without.dst, with.dst);
  EXPECT_EQ(Written(without.palette), 0);
  // Odd width: the low nibble of each row's last byte is kept; the padding is untouched.
  Output n = RunQuantizer(TOVANICFILTERS_Quantize4, true, src, 16, 0, nullptr, 1);
  // Must repeat the stride computed in RunQuantizer(): 18 bytes for this width of 31.
  const int dstStride = (src.width + 1) / 2 + 2;
  for (int y = 0; y < src.height; ++y) {
    // The last pixel, x = 30, is even and fills the high nibble of byte 15; the low nibble must
    // still be the 5 of the filler 0xA5.
    EXPECT_EQ(n.dst[static_cast<size_t>(y) * dstStride + src.width / 2] & 15, 0x5);
    EXPECT_EQ(n.dst[static_cast<size_t>(y) * dstStride + src.width / 2 + 1], 0xA5);
  }
  std::vector<uint8_t> dst(4, 0x77);
  // A null source is refused with 2, while a zero width counts as success with nothing to do; both
  // leave the destination alone.
  EXPECT_EQ(TOVANICFILTERS_Quantize8(nullptr, 2, 2, 6, dst.data(), 2, 4, 0, nullptr, nullptr, 1), 2);
  EXPECT_EQ(TOVANICFILTERS_Quantize8(src.bits(), 0, 2, src.stride, dst.data(), 2, 4, 0, nullptr, nullptr, 1), 0);
  EXPECT_EQ(dst, std::vector<uint8_t>(4, 0x77));
}

TEST(PaletteQuantization, SamplingClampsAndDeterminism) {
  Raw src = Photo(160, 120, 9);  // 19,200 pixels: factors up to 30 are used as given
  const auto q8 = [&](int sampling) {
    return RunQuantizer(TOVANICFILTERS_Quantize8, false, src, 256, 0, nullptr, sampling);
  };
  const Output s1 = q8(1);
  // Factor 0 acts as 1, and 31 and 500 act as 30.
  EXPECT_EQ(q8(0).dst, s1.dst);
  EXPECT_EQ(q8(1).dst, s1.dst);  // two runs, the same bytes
  const Output s30 = q8(30);
  EXPECT_EQ(q8(31).dst, s30.dst);
  EXPECT_EQ(q8(500).dst, s30.dst);
  // Shows that the factor has an effect at all; the equalities above would also hold if it were
  // ignored.
  EXPECT_NE(q8(10).dst, s1.dst);
  // An image of fewer than 100 x (factor + 1) pixels learns with factor 1.
  Raw small = Photo(30, 19, 4);  // 570 pixels, fewer than 100 x 6
  EXPECT_EQ(RunQuantizer(TOVANICFILTERS_Quantize8, false, small, 32, 0, nullptr, 5).dst,
            RunQuantizer(TOVANICFILTERS_Quantize8, false, small, 32, 0, nullptr, 1).dst);
}

// Mean squared error per channel sample. The indices must be packed with exactly src.width per
// row, as RunQuantizer() returns them.
double Mse(Raw& src, const std::vector<uint8_t>& indices,
           const std::vector<tagTVC_RGBQUAD>& palette) {
  double sum = 0;
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) {
      const tagTVC_RGBQUAD& e = palette[indices[static_cast<size_t>(y) * src.width + x]];
      const uint8_t* p = src.px(x, y);
      const int d[3] = {p[0] - e.rgbBlue, p[1] - e.rgbGreen, p[2] - e.rgbRed};
      for (int v : d) sum += v * v;
    }
  return sum / (3.0 * src.width * src.height);
}

TEST(PaletteQuantization, QualityAgainstImageMagickAndTheCube) {
  Raw src = Photo(512, 512, 21);
  Output o = RunQuantizer(TOVANICFILTERS_Quantize8, false, src, 256, 0, nullptr, 1);
  ASSERT_EQ(o.status, 0);
  const double ours = Mse(src, o.indices, o.palette);

  // Destination stride 512 equals the width, so the buffer can go to Mse() without unpacking.
  std::vector<uint8_t> cube(512 * 512);
  ASSERT_EQ(TOVANICFILTERS_Reduce216(src.bits(), 512, 512, src.stride, cube.data(), 512), 0);
  std::vector<tagTVC_RGBQUAD> cubePalette(216);
  // Inverts the cube index 36 x blue + 6 x green + red, each level 0..5 standing for a multiple of
  // 51: entry 43 is 36 + 6 + 1, the grey 51, 51, 51.
  for (int i = 0; i < 216; ++i)
    cubePalette[i] = {static_cast<uint8_t>(51 * (i / 36)), static_cast<uint8_t>(51 * (i / 6 % 6)),
                      static_cast<uint8_t>(51 * (i % 6)), 0};
  const double cubeMse = Mse(src, cube, cubePalette);

  // ImageMagick without dithering (+dither must come before -colors in IM6).
  std::string ppm = "P6\n512 512\n255\n";
  // PPM stores red, green, blue while the source has blue first, so the channels are written from
  // 2 down to 0.
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x)
      for (int c = 2; c >= 0; --c) ppm += static_cast<char>(src.px(x, y)[c]);
  const std::string in = tntest::TempPath("photo.ppm"), out = tntest::TempPath("photo_im.ppm");
  tntest::WriteFile(in, ppm);
  ASSERT_EQ(tntest::Run(std::string(tntest::kConvert) + " " + in + " +dither -colors 256 " + out), 0);
  tntest::Pnm im;
  ASSERT_TRUE(tntest::ReadPnm(out, &im));
  double imSum = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x)
      for (int c = 0; c < 3; ++c) {
        // Channel c of the PPM is red first, hence 2 - c on the source side.
        const double d = static_cast<double>(im.at(x, y, c)) - src.px(x, y)[2 - c];
        imSum += d * d;
      }
  const double imMse = imSum / (3.0 * 512 * 512);
  RecordProperty("mse", std::to_string(ours) + " cube " + std::to_string(cubeMse) + " im " +
                            std::to_string(imMse));
  // The learned palette may not be worse than the fixed cube, and its error may be at most one and
  // a half times that of ImageMagick.
  EXPECT_LE(ours, cubeMse);
  EXPECT_LE(ours, 1.5 * imMse);
}

TEST(PaletteQuantization, Reduce216Levels) {
  // The inputs sit on both sides of the rounding limits between multiples of 51: 25 gives level 0
  // and 26 level 1, 76 gives 1 and 77 gives 2, 127 gives 2 and 128 gives 3. The index is 36 x blue
  // level + 6 x green level + red level.
  const struct {
    uint8_t blue, green, red;
    int index;
  } cases[] = {
      {255, 0, 0, 180}, {0, 0, 255, 5},   {25, 25, 25, 0},    {26, 26, 26, 43},
      {76, 77, 127, 36 + 12 + 2},          {128, 178, 179, 36 * 3 + 6 * 3 + 4},
      {229, 230, 255, 36 * 4 + 6 * 5 + 5}, {255, 255, 255, 215},
  };
  Raw src(8, 2, 24, 27, 0);
  for (int i = 0; i < 8; ++i)
    for (int y = 0; y < 2; ++y)
      src.px(i, y)[0] = cases[i].blue, src.px(i, y)[1] = cases[i].green, src.px(i, y)[2] = cases[i].red;
  for (int stride : {10, -10}) {
    std::vector<uint8_t> dst(20, 0xEE);
    // With a negative stride, row 0 is the second 10-byte row in memory and row 1 lies before it,
    // at the start of the buffer.
    uint8_t* bits = stride > 0 ? dst.data() : dst.data() + 10;
    ASSERT_EQ(TOVANICFILTERS_Reduce216(src.bits(), 8, 2, src.stride, bits, stride), 0);
    for (int y = 0; y < 2; ++y) {
      for (int i = 0; i < 8; ++i) EXPECT_EQ(bits[y * stride + i], cases[i].index) << i;
      // Byte 8 is the first of the two padding bytes after the eight indices.
      EXPECT_EQ(bits[y * stride + 8], 0xEE);
    }
  }
  std::vector<uint8_t> dst(4, 0xEE);
  // A zero width or height succeeds and writes nothing.
  EXPECT_EQ(TOVANICFILTERS_Reduce216(src.bits(), 0, 2, src.stride, dst.data(), 2), 0);
  EXPECT_EQ(TOVANICFILTERS_Reduce216(src.bits(), 2, 0, src.stride, dst.data(), 2), 0);
  EXPECT_EQ(dst, std::vector<uint8_t>(4, 0xEE));
}

}  // namespace
