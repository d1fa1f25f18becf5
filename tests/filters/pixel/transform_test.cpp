// Affine transform against a numpy single-precision inverse map; the Leptonica scalings
// against direct Leptonica calls on the same picture; the version.
#include <gtest/gtest.h>

#include <leptonica/allheaders.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dropout_test_util.h"
#include "filters/TovanicFilters.h"

using tnfilters_test::Raw;

namespace {

// Reference for the transform. Each line of the list file gives a path base, the sizes, the fill
// and the six matrix values; the script reads base.in and writes base.out. Every step stays in
// float32, because a double would put some coordinates on the other side of a pixel boundary. A
// coordinate counts as inside when it is above -1 and below the size, then is cut toward zero, so
// -0.5 samples pixel 0. Non-finite coordinates are replaced by 0 before the integer cast and end
// up as background. At 1 bpp any non-zero fill means a set bit.
const char kInverseMap[] = R"PY(
import sys, numpy as np
f32 = np.float32
np.seterr(all='ignore')
for line in open(sys.argv[1]):
  v = line.split()
  base = v[0]
  bpp, sw, sh, dw, dh, fill = [int(x) for x in v[1:7]]
  a, b, c, d, e, f = [f32(x) for x in v[7:13]]
  src = np.fromfile(base + '.in', np.uint8)
  src = np.unpackbits(src.reshape(sh, -1), axis=1)[:, :sw] if bpp == 1 else src.reshape(sh, sw)
  g = f32(1) / (a * d - b * c)
  di, ci, bi, ai = d * g, -c * g, -b * g, a * g
  h = -e * di - ci * f
  k = -e * bi - f * ai
  j = np.arange(dw, dtype=f32)[None, :]
  i = np.arange(dh, dtype=f32)[:, None]
  col = di * j + (ci * i + h)
  row = bi * j + (ai * i + k)
  ok = np.isfinite(col) & np.isfinite(row) & (col > -1) & (row > -1) & (col < sw) & (row < sh)
  colt = np.where(ok, np.trunc(np.where(ok, col, 0)), 0).astype(np.int64)
  rowt = np.where(ok, np.trunc(np.where(ok, row, 0)), 0).astype(np.int64)
  ok &= (colt < sw) & (rowt < sh)
  background = (1 if fill else 0) if bpp == 1 else fill & 255
  out = np.where(ok, src[rowt, colt], background).astype(np.uint8)
  if bpp == 1:
      out = np.packbits(out, axis=1)
  out.tofile(base + '.out')
)PY";

// The whole buffer is random, row padding included, so a sample taken from beyond a row's pixels
// brings in noise and not a harmless zero. The seed makes each picture repeatable.
Raw RandomImage(int w, int h, int bpp, int stride, uint64_t seed) {
  Raw r(w, h, bpp, stride, 0);
  tntest::Rng rng(seed);
  for (auto& v : r.data) v = static_cast<uint8_t>(rng.below(256));
  return r;
}

// The forward map from source to destination: x' = a * x + c * y + e and y' = b * x + d * y + f.
// Filling a destination needs its inverse, so a * d - b * c must not be zero for a usable result.
struct Matrix {
  float a, b, c, d, e, f;
  const char* why;
};

// Works in two passes: the first builds all jobs and writes their inputs, then one Python run
// computes every expected picture, and the second pass calls the filter and compares.
TEST(AffineTransform, MatchesTheSinglePrecisionInverseMap) {
  const float r30 = 0.8660254f, s30 = 0.5f;
  // In the translation by 10, destination column 9 maps to -1, which is just outside, and column
  // 10 to 0. The rotation is x' = 36 - y, y' = x; 36 is the last source row, so the turned picture
  // starts at column 0.
  const Matrix cases[] = {
      {1, 0, 0, 1, 0, 0, "identity"},
      {1, 0, 0, 1, 10, 0, "translation by 10: columns 0..9 keep the fill"},
      {1, 0, 0, 1, -3.5f, 2.25f, "fractional translation"},
      {0, 1, -1, 0, 36, 0, "90 degree rotation"},
      {0.5f, 0, 0, 0.5f, 0, 0, "scale 0.5"},
      {2, 0, 0, 2, 1, 1, "scale 2"},
      {r30 * 1.2f, s30 * 1.2f, -s30 * 1.2f, r30 * 1.2f, 20, -5, "rotation by 30 degrees, scaled"},
  };
  struct Job {
    std::string why, base;
    int bpp, fill;
    Matrix m;
    Raw src, dst;
  };
  // Neither width is a multiple of 8, so 1-bit rows end inside a byte: 45 pixels take 6 bytes and
  // 51 take 7.
  const int sw = 45, sh = 37, dw = 51, dh = 40;
  std::vector<Job> jobs;
  std::string list;
  for (const auto& m : cases)
    for (int bpp : {8, 1})
      for (int fill : {0, 255}) {
        // The job number also varies the memory layout: odd jobs read a bottom-up source with
        // padding, and every third job writes a bottom-up destination without it. The first four
        // jobs already meet all four pairings of direction.
        const int serial = static_cast<int>(jobs.size());
        const int srcRow = tnfilters_test::PackedRow(sw, bpp);
        const int dstRow = tnfilters_test::PackedRow(dw, bpp);
        Job job{std::string(m.why) + " at " + std::to_string(bpp) + " bpp, fill " +
                    std::to_string(fill),
                tntest::TempPath("affine" + std::to_string(serial)), bpp, fill, m,
                RandomImage(sw, sh, bpp, serial % 2 ? -(srcRow + 3) : srcRow, 100 + serial),
                Raw(dw, dh, bpp, serial % 3 ? dstRow + 2 : -dstRow, 0x5A)};
        // The script derives the row length from the image size, so the file must hold rows
        // top-down without stride padding.
        tntest::WriteFile(job.base + ".in", dropout_test::Packed(job.src));
        char line[512];
        // Nine significant digits are enough to restore a float exactly; fewer could give the
        // script a slightly different matrix and move samples across pixel boundaries.
        std::snprintf(line, sizeof line, "%s %d %d %d %d %d %d %.9g %.9g %.9g %.9g %.9g %.9g\n",
                      job.base.c_str(), bpp, sw, sh, dw, dh, fill, m.a, m.b, m.c, m.d, m.e, m.f);
        list += line;
        jobs.push_back(std::move(job));
      }
  const std::string listPath = tntest::TempPath("affine_cases.txt");
  tntest::WriteFile(listPath, list);
  ASSERT_TRUE(dropout_test::RunPython("affine", kInverseMap, {listPath}));
  for (Job& job : jobs) {
    SCOPED_TRACE(job.why);
    const Matrix& m = job.m;
    Raw& dst = job.dst;
    const int bpp = job.bpp, fill = job.fill;
    const int dstRow = tnfilters_test::PackedRow(dw, bpp);
    ASSERT_EQ(TOVANICFILTERS_Transform(job.src.bits(), sw, sh, job.src.stride, dst.bits(), dw, dh,
                                       dst.stride, bpp, fill, m.a, m.b, m.c, m.d, m.e, m.f),
              0);
    const std::vector<uint8_t> want = tntest::ReadFile(job.base + ".out");
    // The expected file has no padding between rows, which is why it is indexed by dstRow and the
    // destination by its stride.
    ASSERT_EQ(want.size(), static_cast<size_t>(dstRow) * dh);
    int wrong = 0;
    for (int y = 0; y < dh; ++y) {
      for (int x = 0; x < dstRow; ++x) {
        uint8_t mask = 0xFF;
        // 51 pixels leave 3 bits in the last byte, so the mask is 0xE0 and the five unused bits
        // are not compared.
        if (bpp == 1 && x == dstRow - 1 && dw % 8) mask = static_cast<uint8_t>(0xFF << (8 - dw % 8));
        // Differences are counted and reported once per job, not byte by byte.
        wrong += ((dst.row(y)[x] ^ want[static_cast<size_t>(y) * dstRow + x]) & mask) != 0;
      }
      // The rest of each destination row holds the fill.
      for (int x = dstRow; x < std::abs(dst.stride); ++x) wrong += dst.row(y)[x] != fill;
    }
    EXPECT_EQ(wrong, 0);
  }
}

// Covers coordinates near the picture's edge, matrices whose inverse gives nothing usable, and
// arguments the transform turns down.
TEST(AffineTransform, EdgeSamplesAndNonFiniteCoordinates) {
  Raw src(8, 2, 8, 8, 0);
  // Rows start at 10 and 20, so an output value tells both the row and the column it was sampled
  // from.
  for (int x = 0; x < 8; ++x) src.row(0)[x] = static_cast<uint8_t>(10 + x), src.row(1)[x] = static_cast<uint8_t>(20 + x);
  // Shifted by half a pixel: destination column 0 maps to -0.5, which samples column 0.
  Raw dst(8, 2, 8, 8, 0);
  // Columns map to -0.5, 0.5, 1.5 and so on, cut to 0, 0, 1, hence the doubled 10. Rows behave
  // alike: row 0 maps to -0.5 and row 1 to 0.5, so both copy source row 0.
  ASSERT_EQ(TOVANICFILTERS_Transform(src.bits(), 8, 2, 8, dst.bits(), 8, 2, 8, 8, 99, 1, 0, 0, 1, 0.5f, 0.5f), 0);
  EXPECT_EQ(std::vector<uint8_t>(dst.row(0), dst.row(0) + 8),
            (std::vector<uint8_t>{10, 10, 11, 12, 13, 14, 15, 16}));
  EXPECT_EQ(std::vector<uint8_t>(dst.row(1), dst.row(1) + 8),
            (std::vector<uint8_t>{10, 10, 11, 12, 13, 14, 15, 16}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Each of these must produce background only. The singular matrix divides by zero; the offset of
  // -3e9 puts the source column above the largest int, so the range has to be tested before
  // converting; 1e-30 squared underflows to 0 in single precision, which makes that determinant
  // vanish as well.
  const Matrix outside[] = {
      {0, 0, 0, 0, 0, 0, "singular"},
      {1, 0, 0, 1, nan, 0, "NaN offset"},
      {inf, 0, 0, 1, 0, 0, "infinite scale"},
      {1, 0, 0, 1, -3e9f, 0, "beyond the int range"},
      {1e-30f, 0, 0, 1e-30f, 0, 0, "huge inverse"},
  };
  for (const auto& m : outside) {
    SCOPED_TRACE(m.why);
    Raw out(8, 2, 8, 8, 0);
    ASSERT_EQ(TOVANICFILTERS_Transform(src.bits(), 8, 2, 8, out.bits(), 8, 2, 8, 8, 77, m.a, m.b, m.c, m.d, m.e, m.f), 0);
    EXPECT_EQ(out.data, std::vector<uint8_t>(16, 77));
  }
  // Refused calls return 2 and leave the destination alone: first a depth of 24, then a null
  // destination, then a stride of 4 bytes for rows that need 8.
  Raw untouched(8, 2, 24, 24, 0x42);
  Raw before = untouched;
  EXPECT_EQ(TOVANICFILTERS_Transform(src.bits(), 8, 2, 8, untouched.bits(), 8, 2, 24, 24, 0, 1, 0, 0, 1, 0, 0), 2);
  EXPECT_EQ(untouched.data, before.data);
  EXPECT_EQ(TOVANICFILTERS_Transform(src.bits(), 8, 2, 8, nullptr, 8, 2, 8, 8, 0, 1, 0, 0, 1, 0, 0), 2);
  EXPECT_EQ(TOVANICFILTERS_Transform(src.bits(), 8, 2, 8, untouched.bits(), 8, 2, 4, 8, 0, 1, 0, 0, 1, 0, 0), 2);
  EXPECT_EQ(untouched.data, before.data);
}

// The same 1-bit picture as a Leptonica image, built pixel by pixel (1 = black there).
Pix* AsPix(Raw& r) {
  // pixCreate returns a cleared image, which is all white in Leptonica's sense, so only black
  // pixels need setting. The caller owns the result and must call pixDestroy.
  Pix* pix = pixCreate(r.width, r.height, 1);
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x)
      if (!r.white(x, y)) pixSetPixel(pix, x, y, 1);
  return pix;
}

// Makes a text-like picture: diagonal bands of 3 x 4 blocks plus about one random black pixel in
// nine elsewhere. The random number is drawn only where the band test fails, so reordering the
// condition would change the picture for a given seed.
Raw Text(int w, int h, int stride, uint64_t seed) {
  Raw r(w, h, 1, stride, 0xFF);
  tntest::Rng rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (((x / 3 + y / 4) % 5 == 0) || rng.below(9) == 0) r.setBit(x, y, false);
  return r;
}

TEST(BitonalScaling, DownScale1to8EqualsPixScaleToGray) {
  // 100 rows are more than any of these scales yields from 77, so the destination must be filled
  // only as far as the scaled picture goes. The last case is smaller than the result in both
  // directions.
  const struct {
    float scale;
    int dstHeight, dstStride;
    const char* why;
  } cases[] = {
      {0.5f, 100, 64, "2x reduction"},
      {0.25f, 100, 40, "4x"},
      {0.125f, 100, -40, "8x, bottom-up destination"},
      {0.0625f, 100, 16, "16x"},
      {0.33f, 100, 40, "between 4x and 2x"},
      {0.7f, 100, 80, "above 2x"},
      {0.5f, 10, 20, "clipped: 10 rows of 20 bytes"},
  };
  // 123 pixels need 16 bytes, so the stride of -20 gives a bottom-up source with 4 bytes of
  // padding.
  Raw src = Text(123, 77, -20, 3);
  Pix* pix = AsPix(src);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Pix* grey = pixScaleToGray(pix, c.scale);
    ASSERT_NE(grey, nullptr);
    // Two spare rows, one before and one after the area handed to the filter, catch writes outside
    // it. Only the stride matters for the layout, so the width is nominal.
    Raw dst(1, c.dstHeight + 2, 8, c.dstStride, 0xC3);
    unsigned char* rows = dst.stride > 0 ? dst.row(1) : dst.row(1);
    ASSERT_EQ(TOVANICFILTERS_DownScale1to8(src.bits(), src.stride, 123, 77, rows, c.dstHeight, c.dstStride, c.scale), 0);
    const int copied = std::min<int>(pixGetHeight(grey), c.dstHeight);
    // Leptonica rows are whole 32-bit words and the copy takes them padded: 61 grey pixels occupy
    // 64 bytes. The destination stride cuts that down when it is shorter.
    const int bytes = std::min<int>(4 * pixGetWpl(grey), std::abs(c.dstStride));
    // Runs from the spare row before the area to the one after it.
    for (int y = -1; y <= c.dstHeight; ++y) {
      const unsigned char* row = rows + static_cast<std::ptrdiff_t>(y) * c.dstStride;
      for (int x = 0; x < std::abs(c.dstStride); ++x) {
        // Three zones: real pixels must equal Leptonica's, bytes outside the copy must keep 0xC3,
        // and the word padding between the picture's width and the copied length is left
        // unchecked.
        if (y >= 0 && y < copied && x < std::min<int>(bytes, pixGetWidth(grey))) {
          l_uint32 v = 0;
          pixGetPixel(grey, x, y, &v);
          ASSERT_EQ(row[x], v) << x << "," << y;
        } else if (y < 0 || y >= copied || x >= bytes) {
          ASSERT_EQ(row[x], 0xC3) << x << "," << y;  // nothing written outside the copy
        }
      }
    }
    pixDestroy(&grey);
  }
  pixDestroy(&pix);
}

TEST(BitonalScaling, PixScaleBinaryEqualsLeptonica) {
  // Covers enlarging, reducing, equal size and different factors for the two axes. Each stride is
  // the row rounded up to 4 bytes: 200 pixels take 25 bytes, hence 28.
  const struct {
    int dw, dh, dstStride;
  } cases[] = {{246, 154, 32}, {61, 38, 8}, {200, 50, -28}, {123, 77, 16}, {30, 90, 4}};
  Raw src = Text(123, 77, 17, 8);
  Pix* pix = AsPix(src);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dw) + "x" + std::to_string(c.dh));
    // Leptonica works out the output size from these factors itself, so the limits below come from
    // the scaled image and not only from the requested size.
    Pix* scaled = pixScaleBinary(pix, static_cast<float>(c.dw) / 123.0f,
                                 static_cast<float>(c.dh) / 77.0f);
    ASSERT_NE(scaled, nullptr);
    Raw dst(c.dw, c.dh + 2, 1, c.dstStride, 0x96);
    unsigned char* rows = dst.row(1);
    ASSERT_EQ(TOVANICFILTERS_PixScaleBinary(src.bits(), src.stride, 123, 77, rows, c.dw, c.dh, c.dstStride), 0);
    const int copied = std::min<int>(pixGetHeight(scaled), c.dh);
    const int bytes = std::min<int>(4 * pixGetWpl(scaled), std::abs(c.dstStride));
    const int pixels = std::min(8 * bytes, static_cast<int>(pixGetWidth(scaled)));
    for (int y = -1; y <= c.dh; ++y) {
      const unsigned char* row = rows + static_cast<std::ptrdiff_t>(y) * c.dstStride;
      if (y < 0 || y >= copied) {
        for (int x = 0; x < std::abs(c.dstStride); ++x) ASSERT_EQ(row[x], 0x96);
        continue;
      }
      for (int x = 0; x < pixels; ++x) {
        l_uint32 v = 0;
        pixGetPixel(scaled, x, y, &v);
        // The two libraries have opposite polarity: a set bit is black in Leptonica and white
        // here. The leftmost pixel is the highest bit of its byte.
        ASSERT_EQ((row[x / 8] >> (7 - x % 8)) & 1, v ? 0 : 1) << x << "," << y;
      }
      for (int x = bytes; x < std::abs(c.dstStride); ++x) ASSERT_EQ(row[x], 0x96);
    }
    pixDestroy(&scaled);
  }
  pixDestroy(&pix);
  // An empty source gives 3 and a null source 2, and in each case the destination keeps its ones.
  std::vector<uint8_t> dst(64, 1);
  EXPECT_EQ(TOVANICFILTERS_PixScaleBinary(src.bits(), src.stride, 0, 77, dst.data(), 8, 8, 8), 3);
  EXPECT_EQ(TOVANICFILTERS_DownScale1to8(src.bits(), src.stride, 123, 0, dst.data(), 8, 8, 0.5f), 3);
  EXPECT_EQ(TOVANICFILTERS_DownScale1to8(nullptr, src.stride, 123, 77, dst.data(), 8, 8, 0.5f), 2);
  EXPECT_EQ(dst, std::vector<uint8_t>(64, 1));
}

// The number is checked again after clearing the cache to show that the library still answers; a
// new version number has to be entered in both places.
TEST(FilterLibrary, VersionAndCache) {
  EXPECT_EQ(TOVANICFILTERS_GetVersion(), 440);
  TOVANICFILTERS_ClearCache();
  EXPECT_EQ(TOVANICFILTERS_GetVersion(), 440);
}

}  // namespace
