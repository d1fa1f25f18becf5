// Conversions against independent references: numpy for the 8-bit tables and the grey
// weights over every colour, ImageMagick's BMP3 writer for the DIB export.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imageplug/convert/ConversionTables.h"
#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/core/Bitmap.h"
#include "support/tn_test_support.h"

namespace {

// Lets the unique_ptr release bitmaps through the library, also when an ASSERT leaves a test
// early.
struct BitmapDeleter {
  void operator()(TovanicBitmap* b) const { TOVANIC_Unload(b); }
};
using BitmapPtr = std::unique_ptr<TovanicBitmap, BitmapDeleter>;

// A failing assert in the script makes Python exit with a non-zero code, which becomes false here.
// The script's own message then names what differed.
bool RunPython(const std::string& name, const std::string& script) {
  const std::string path = tntest::TempPath(name);
  tntest::WriteFile(path, script);
  return tntest::Run(std::string(tntest::kPython) + " " + tntest::Quote(path)) == 0;
}

// Entry [a][c] lands at byte a * 256 + c, the layout that reshape(256, 256) expects on the numpy
// side.
std::vector<uint8_t> Flatten(const tovanic::ByteTable256& t) {
  std::vector<uint8_t> v;
  v.reserve(65536);
  for (const auto& row : t) v.insert(v.end(), row.begin(), row.end());
  return v;
}

TEST(ConversionOracles, TablesEqualNumpy) {
  const std::string mul = tntest::TempPath("muldiv.bin");
  const std::string unp = tntest::TempPath("unpremul.bin");
  tntest::WriteFile(mul, Flatten(tovanic::MulDiv255Table));
  tntest::WriteFile(unp, Flatten(tovanic::UnpremultiplyTable));
  // The product is rounded by adding 127: 128 * 200 gives 25727 // 255 = 100. The un-premultiply
  // factor is kept in single precision and the product cut down, so 255 / 25 * 5 gives 50 and not
  // 51. The last assert checks the script's own arithmetic against known entries. Alpha 0 divides
  // by 1 and its row is then cleared.
  const std::string script =
      "import numpy as np, sys\n"
      "a = np.arange(256, dtype=np.int64).reshape(256, 1)\n"
      "c = np.arange(256, dtype=np.int64).reshape(1, 256)\n"
      "mul = ((a * c + 127) // 255).astype(np.uint8)\n"
      "s = (np.float32(255) / np.maximum(a, 1).astype(np.float32)).astype(np.float64)\n"
      "unp = np.minimum(255, np.floor(s * c)).astype(np.uint8)\n"
      "unp[0, :] = 0\n"
      "ours_mul = np.fromfile('" + mul + "', dtype=np.uint8).reshape(256, 256)\n"
      "ours_unp = np.fromfile('" + unp + "', dtype=np.uint8).reshape(256, 256)\n"
      "assert (ours_mul == mul).all(), 'MulDiv255'\n"
      "assert (ours_unp == unp).all(), np.argwhere(ours_unp != unp)[:5]\n"
      "assert unp[7, 7] == 254 and unp[25, 5] == 50\n";
  EXPECT_TRUE(RunPython("tables.py", script));
}

TEST(ConversionOracles, GreyWeightsOverEveryColour) {
  // A 4096 x 4096 picture holding each 24-bit colour once: pixel key = row from the bottom
  // x 4096 + column, blue = key bits 0-7, green 8-15, red 16-23.
  BitmapPtr b(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 4096, 4096, 24, 0, 0, 0, 0));
  ASSERT_TRUE(b);
  for (int y = 0; y < 4096; ++y) {
    uint8_t* p = TOVANIC_GetScanLineDownTop(b.get(), y);
    for (int x = 0; x < 4096; ++x, p += 3) {
      const uint32_t key = static_cast<uint32_t>(y) * 4096 + x;
      p[0] = static_cast<uint8_t>(key);
      p[1] = static_cast<uint8_t>(key >> 8);
      p[2] = static_cast<uint8_t>(key >> 16);
    }
  }
  BitmapPtr grey(TOVANIC_ConvertTo8Bits(b.get()));
  ASSERT_TRUE(grey);
  std::vector<uint8_t> out(size_t{1} << 24);
  // Rows are copied from the bottom, the order in which the keys were laid out, so out[key] is the
  // grey of colour key.
  for (int y = 0; y < 4096; ++y)
    memcpy(out.data() + static_cast<size_t>(y) * 4096, TOVANIC_GetScanLineDownTop(grey.get(), y),
           4096);
  const std::string path = tntest::TempPath("grey_all.bin");
  tntest::WriteFile(path, out);
  // The three terms are rounded one by one before they are added, so the sum can fall short: a
  // neutral 2 would give 0 + 1 + 0 = 1. Neutral colours therefore bypass the weights and keep
  // their value.
  const std::string script =
      "import numpy as np\n"
      "k = np.arange(1 << 24, dtype=np.uint32)\n"
      "b = k & 255; g = (k >> 8) & 255; r = k >> 16\n"
      "w = (54 * r + 127) // 255 + (182 * g + 127) // 255 + (19 * b + 127) // 255\n"
      "e = np.where((r == g) & (g == b), r, w).astype(np.uint8)\n"
      "o = np.fromfile('" + path + "', dtype=np.uint8)\n"
      "assert o.size == e.size and (o == e).all(), np.argwhere(o != e)[:5]\n";
  EXPECT_TRUE(RunPython("grey.py", script));
}

// ---- DIB export against ImageMagick's BMP3 writer -----------------------------------------

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// A picture of exactly 256 distinct colours, odd width so that rows carry padding.
constexpr int kW = 37;
// At this width an 8-bit row of 37 bytes is padded to 40 and a 24-bit row of 111 bytes to 112.
constexpr int kH = 23;
void ColourOf(int x, int y, uint8_t rgb[3]) {
  const int i = (x * 7 + y * 13) % 256;  // 37 x 23 covers every value of i
  // Red is i itself, so the 256 values of i are 256 distinct colours whatever green and blue do.
  rgb[0] = static_cast<uint8_t>(i);
  rgb[1] = static_cast<uint8_t>((i * 97) % 256);
  rgb[2] = static_cast<uint8_t>(255 - (i * 5) % 256);
}

// Writes the picture as a PPM (top row first) and converts it with ImageMagick.
bool ImageMagickBmp3(const std::string& options, const std::string& name,
                     std::vector<uint8_t>* bmp) {
  const std::string ppm = tntest::TempPath("dib_source.ppm");
  std::string data = "P6\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t rgb[3];
      ColourOf(x, y, rgb);
      data.append(reinterpret_cast<const char*>(rgb), 3);
    }
  tntest::WriteFile(ppm, data);
  const std::string out = tntest::TempPath(name);
  // The resolution is fixed because it ends up in the header: 72 dots per inch is about 2835 per
  // metre, the value checked further down.
  const std::string cmd = std::string(tntest::kConvert) + " " + tntest::Quote(ppm) +
                          " -density 72 -units PixelsPerInch " + options +
                          " -compress None BMP3:" + tntest::Quote(out);
  if (tntest::Run(cmd) != 0) return false;
  *bmp = tntest::ReadFile(out);
  // 54 bytes are the 14-byte file header and the 40-byte info header; a file no longer than that
  // holds no picture.
  return bmp->size() > 54;
}

TEST(ConversionOracles, DibsMatchImageMagickBmp3) {
  std::vector<uint8_t> im8, im24;
  ASSERT_TRUE(ImageMagickBmp3("-type Palette", "im8.bmp", &im8));
  ASSERT_TRUE(ImageMagickBmp3("-type TrueColor", "im24.bmp", &im24));
  // Without its 14-byte file header a BMP file has the layout of a packed DIB.
  const std::vector<uint8_t> dib8(im8.begin() + 14, im8.end());
  const std::vector<uint8_t> dib24(im24.begin() + 14, im24.end());
  // The fixed offsets below hold for a full palette of 256 entries, so the depth and the colour
  // count are checked first.
  ASSERT_EQ(dib8[14], 8);
  ASSERT_EQ(Le32(&dib8[32]), 256u);
  ASSERT_EQ(dib24[14], 24);

  // Our 8-bit bitmap: ImageMagick's palette, each pixel the index of its colour.
  BitmapPtr b8(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, kW, kH, 8, 0, 0, 0, 0));
  ASSERT_TRUE(b8);
  // The resolution is taken from ImageMagick's file, since the headers are compared byte for byte
  // and a rounding difference of one would show.
  const int dpm = static_cast<int>(Le32(&dib8[24]));
  EXPECT_NEAR(dpm, 2835, 1);
  TOVANIC_SetDotsPerMeterX(b8.get(), dpm);
  TOVANIC_SetDotsPerMeterY(b8.get(), dpm);
  memcpy(b8->palette, &dib8[40], 1024);
  for (int y = 0; y < kH; ++y) {
    uint8_t* row = TOVANIC_GetScanLineTopDown(b8.get(), y);
    for (int x = 0; x < kW; ++x) {
      uint8_t rgb[3];
      ColourOf(x, y, rgb);
      int found = -1;
      for (int i = 0; i < 256 && found < 0; ++i)
        if (b8->palette[i].rgbRed == rgb[0] && b8->palette[i].rgbGreen == rgb[1] &&
            b8->palette[i].rgbBlue == rgb[2])
          found = i;
      ASSERT_GE(found, 0);
      row[x] = static_cast<uint8_t>(found);
    }
  }
  // Copied for the same reason: this field is part of the 40 header bytes compared below.
  b8->header.biClrImportant = Le32(&dib8[36]);
  // The second pass stores the same picture top row first. The exported DIB must not change,
  // because its rows run from the bottom either way.
  for (int topDown : {0, 1}) {
    if (topDown) {
      ASSERT_TRUE(TOVANIC_ForceTopDown(b8.get()));
    }
    uint8_t* ours = TOVANIC_CreateGdiDibFromBitmap(b8.get());
    ASSERT_NE(ours, nullptr);
    EXPECT_EQ(0, memcmp(ours, dib8.data(), 40)) << "header";
    EXPECT_EQ(0, memcmp(ours + 40, dib8.data() + 40, 1024)) << "palette";
    EXPECT_EQ(0, memcmp(ours + 1064, dib8.data() + 1064, dib8.size() - 1064)) << "rows";
    // The DIB is a plain heap block that the caller releases with free, not with TOVANIC_Unload.
    free(ours);
  }

  // 24 bits: the palette bitmap expanded by ConvertTo24Bits, against ImageMagick's true colour.
  // BMP3 palettes hold 0 in the fourth byte; as alpha that would make every entry transparent.
  for (int i = 0; i < 256; ++i) b8->palette[i].rgbReserved = 255;
  BitmapPtr b24(TOVANIC_ConvertTo24Bits(b8.get()));
  ASSERT_TRUE(b24);
  uint8_t* ours = TOVANIC_CreateGdiDibFromBitmap(b24.get());
  ASSERT_NE(ours, nullptr);
  // 40 + 112 * 23 = 2616 bytes. The sizes must agree before the loop below indexes both buffers.
  ASSERT_EQ(static_cast<size_t>(40 + b24->stride * kH), dib24.size());
  EXPECT_EQ(0, memcmp(ours, dib24.data(), 40)) << "header";
  size_t first = dib24.size();
  // Looks for the first differing byte so that a failure can name it; first stays at the size when
  // all bytes agree. The values streamed below are evaluated just on failure, so that index is not
  // read past the end.
  for (size_t i = 40; i < dib24.size() && first == dib24.size(); ++i)
    if (ours[i] != dib24[i]) first = i;
  EXPECT_EQ(first, dib24.size()) << "rows differ at byte " << first << ": " << int(ours[first])
                                 << " against " << int(dib24[first]);
  free(ours);
}

}  // namespace
