// KOALA reader: pictures built here, with and without the load address, the cell colours,
// the doubled pixels and the C64 palette, short and malformed files.
#include <vector>

#include "legacy_test_util.h"

namespace {

using legacytest::Bitmap;
using legacytest::LoadBytes;

constexpr int kKoala = TOVANIC_FORMAT_KOALA;

struct Rgb {
  int r, g, b;
};
const Rgb kC64[16] = {{0, 0, 0},       {255, 255, 255}, {170, 17, 17},   {12, 204, 204},
                      {221, 51, 221},  {0, 187, 0},     {0, 0, 204},     {255, 255, 140},
                      {204, 119, 34},  {136, 68, 0},    {255, 153, 136}, {92, 92, 92},
                      {170, 170, 170}, {140, 255, 178}, {39, 148, 255},  {196, 196, 196}};

class KoalaTest : public legacytest::MessageLog {};

// 10001 data bytes: bitmap, colour memory 1, colour memory 2, background.
std::vector<uint8_t> Picture() {
  std::vector<uint8_t> d(10001, 0);
  uint8_t* bitmap = d.data();
  uint8_t* colour1 = bitmap + 8000;
  uint8_t* colour2 = colour1 + 1000;
  d[10000] = 6;  // background
  // Cell 0: pixels (0..3, 0) take the bit pairs 00, 01, 10, 11.
  colour1[0] = 0x2A;
  colour2[0] = 0x35;  // only the low nibble counts
  bitmap[0] = 0x1B;
  // Cell 41 (x 4..7, y 8..15): pixels (4..7, 9) take 11, 10, 01, 00.
  colour1[41] = 0xF1;
  colour2[41] = 0x07;
  bitmap[1 * 8 + 1 + 320] = 0xE4;
  // The last pixel (159, 199).
  colour2[999] = 0x0C;
  bitmap[7999] = 0x03;
  return d;
}

void ExpectPixel(const Bitmap& b, int x, int y, int colour) {
  SCOPED_TRACE(testing::Message() << "picture pixel " << x << "," << y);
  for (int half = 0; half < 2; ++half) {
    const Bitmap::Rgba p = b.At(2 * x + half, y);
    EXPECT_EQ(p.r, kC64[colour].r);
    EXPECT_EQ(p.g, kC64[colour].g);
    EXPECT_EQ(p.b, kC64[colour].b);
  }
}

TEST_F(KoalaTest, CellColoursAndDoubledPixels) {
  std::vector<uint8_t> file = {0x00, 0x60};
  const std::vector<uint8_t> data = Picture();
  file.insert(file.end(), data.begin(), data.end());
  Bitmap b = LoadBytes(kKoala, file);
  ASSERT_TRUE(b);
  EXPECT_EQ(b.width(), 320);
  EXPECT_EQ(b.height(), 200);
  EXPECT_EQ(b.bpp(), 4);
  ExpectPixel(b, 0, 0, 6);
  ExpectPixel(b, 1, 0, 2);
  ExpectPixel(b, 2, 0, 10);
  ExpectPixel(b, 3, 0, 5);
  ExpectPixel(b, 4, 9, 7);
  ExpectPixel(b, 5, 9, 1);
  ExpectPixel(b, 6, 9, 15);
  ExpectPixel(b, 7, 9, 6);
  ExpectPixel(b, 159, 199, 12);
  ExpectPixel(b, 80, 100, 6);
  EXPECT_EQ(b.row(0)[1], 0x22);  // each source pixel is two equal 4-bit pixels
  const RGBQUAD* pal = TOVANIC_GetPalette(b.get());
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(pal[i].rgbRed, kC64[i].r);
    EXPECT_EQ(pal[i].rgbGreen, kC64[i].g);
    EXPECT_EQ(pal[i].rgbBlue, kC64[i].b);
  }
  EXPECT_TRUE(entries().empty());
}

TEST_F(KoalaTest, WithoutTheLoadAddress) {
  const std::vector<uint8_t> data = Picture();
  std::vector<uint8_t> with = {0x00, 0x60};
  with.insert(with.end(), data.begin(), data.end());
  Bitmap a = LoadBytes(kKoala, with);
  Bitmap b = LoadBytes(kKoala, data);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  for (int y = 0; y < 200; ++y)
    ASSERT_EQ(std::vector<uint8_t>(a.row(y), a.row(y) + 160),
              std::vector<uint8_t>(b.row(y), b.row(y) + 160))
        << y;
  EXPECT_TRUE(legacytest::ValidateBytes(kKoala, with));
  EXPECT_FALSE(legacytest::ValidateBytes(kKoala, data));
  EXPECT_FALSE(legacytest::ValidateBytes(kKoala, {0x00}));
}

TEST_F(KoalaTest, ShortAndMalformedFiles) {
  // A short file reads the missing data as zero: background 0 and empty cells.
  std::vector<uint8_t> head = {0x00, 0x60, 0x1B};
  Bitmap b = LoadBytes(kKoala, head);
  ASSERT_TRUE(b);
  ExpectPixel(b, 0, 0, 0);
  ExpectPixel(b, 3, 0, 0);
  EXPECT_TRUE(LoadBytes(kKoala, {}));
  // The background byte is taken whole: 0x16 gives the index pair 7, 6.
  std::vector<uint8_t> data = Picture();
  data[10000] = 0x16;
  Bitmap whole = LoadBytes(kKoala, data);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole.row(0)[0], 0x76);

  std::vector<uint8_t> file = {0x00, 0x60};
  file.insert(file.end(), data.begin(), data.end());
  std::vector<uint8_t> small(file.begin(), file.begin() + 40);
  legacytest::SweepMalformed(kKoala, small, 100, 71);
  tntest::Rng rng(72);
  for (int i = 0; i < 50; ++i) {
    std::vector<uint8_t> changed = file;
    for (int k = 0; k < 20; ++k) changed[rng.below(static_cast<uint32_t>(changed.size()))] ^= 0xFF;
    EXPECT_TRUE(LoadBytes(kKoala, changed));
  }
}

}  // namespace
