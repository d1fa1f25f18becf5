// PCD reader: ImageMagick's Photo CD files at the three resolutions against ImageMagick's
// decode, a minimal file built here for the colour rule, the header flag and the start
// position, short and malformed files.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "legacy_test_util.h"

namespace {

using legacytest::Bitmap;
using legacytest::LoadBytes;
using legacytest::MustRun;
using tntest::Quote;

constexpr int kPcd = TOVANIC_FORMAT_PCD;

class PcdTest : public legacytest::MessageLog {};

struct Resolution {
  int flags;
  int scene;  // ImageMagick's sub-image number
  int width;
  int height;
  size_t offset;
};
const Resolution kResolutions[] = {
    {2, 1, 192, 128, 0x2000}, {3, 2, 384, 256, 0xB800}, {0, 3, 768, 512, 0x30000}};

// Pearson correlation of the grey levels of our bitmap (optionally read bottom row first)
// and a PPM.
double Correlation(const Bitmap& b, const tntest::Pnm& p, bool flipped) {
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  const double n = static_cast<double>(p.width) * p.height;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const Bitmap::Rgba c = b.At(x, flipped ? p.height - 1 - y : y);
      const double u = c.r + c.g + c.b;
      const double v = p.at(x, y, 0) + p.at(x, y, 1) + p.at(x, y, 2);
      sx += u;
      sy += v;
      sxx += u * u;
      syy += v * v;
      sxy += u * v;
    }
  }
  const double cov = sxy / n - (sx / n) * (sy / n);
  return cov / std::sqrt((sxx / n - (sx / n) * (sx / n)) * (syy / n - (sy / n) * (sy / n)));
}

TEST_F(PcdTest, ImageMagickFilesAtThreeResolutions) {
  const std::string src = tntest::TempPath("photo.ppm");
  const std::string pcd = tntest::TempPath("photo.pcd");
  // Black top-left, white bottom-right, colour and grey ramps elsewhere.
  legacytest::CommandBatch batch;
  batch.Add(std::string(tntest::kConvert) +
            " -size 768x512 gradient:orange-navy -fill black -draw \"rectangle 0,0 191,127\""
            " -fill white -draw \"rectangle 576,384 767,511\" -fill gray60"
            " -draw \"rectangle 300,200 420,300\" -depth 8 " +
            Quote(src));
  batch.Add(std::string(tntest::kConvert) + " " + Quote(src) + " " + Quote(pcd));
  for (const Resolution& r : kResolutions)
    batch.Add(std::string(tntest::kConvert) + " " +
              Quote(pcd + "[" + std::to_string(r.scene) + "]") + " -depth 8 " +
              Quote(pcd + std::to_string(r.scene) + ".ppm"));
  batch.Run();
  std::vector<uint8_t> file = tntest::ReadFile(pcd);
  ASSERT_GT(file.size(), 0x30000u + 768 * 512 * 3 / 2);
  // ImageMagick's files leave byte 72 at 0: the stored rows then fill the bitmap from the
  // bottom. The same file marked with 8 fills it from the top, as ImageMagick shows it.
  ASSERT_NE(file[72] & 63, 8);
  std::vector<uint8_t> marked = file;
  marked[72] = 8;

  for (const Resolution& r : kResolutions) {
    SCOPED_TRACE(r.width);
    const std::string decoded = pcd + std::to_string(r.scene) + ".ppm";
    tntest::Pnm expected;
    ASSERT_TRUE(tntest::ReadPnm(decoded, &expected));
    ASSERT_EQ(expected.width, r.width);

    Bitmap bottom_first = LoadBytes(kPcd, file, r.flags);
    Bitmap top_first = LoadBytes(kPcd, marked, r.flags);
    ASSERT_TRUE(bottom_first);
    ASSERT_TRUE(top_first);
    ASSERT_EQ(top_first.width(), r.width);
    ASSERT_EQ(top_first.height(), r.height);
    EXPECT_EQ(top_first.bpp(), 24);
    for (int y = 0; y < r.height; ++y)
      ASSERT_EQ(std::vector<uint8_t>(top_first.row(y), top_first.row(y) + 3 * r.width),
                std::vector<uint8_t>(bottom_first.row(r.height - 1 - y),
                                     bottom_first.row(r.height - 1 - y) + 3 * r.width));

    // ImageMagick maps the stored luma and chroma with its own curves, so only black and
    // white agree closely; the rest follows the same picture.
    EXPECT_GT(Correlation(top_first, expected, false), 0.95);
    EXPECT_LT(Correlation(top_first, expected, true), 0.5);
    // Points inside the black and white rectangles at every resolution.
    const int black[2] = {10, 10};
    const int white[2] = {r.width - 10, r.height - 10};
    for (int k = 0; k < 3; ++k) {
      const Bitmap::Rgba b = top_first.At(black[0], black[1]);
      const Bitmap::Rgba w = top_first.At(white[0], white[1]);
      const int got_b[3] = {b.r, b.g, b.b};
      const int got_w[3] = {w.r, w.g, w.b};
      EXPECT_NEAR(got_b[k], expected.at(black[0], black[1], k), 3);
      EXPECT_NEAR(got_w[k], expected.at(white[0], white[1], k), 3);
    }
  }
}

// A minimal file of the smallest resolution: the 128-byte leading block, then at 0x2000
// groups of two luma rows and a chroma row.
std::vector<uint8_t> Minimal(bool top_first, uint8_t luma_top, uint8_t luma_rest) {
  const int w = 192, h = 128;
  std::vector<uint8_t> f(0x2000 + static_cast<size_t>(w) * h * 3 / 2, 0);
  f[72] = top_first ? 8 : 0;
  for (int g = 0; g < h / 2; ++g) {
    uint8_t* group = f.data() + 0x2000 + static_cast<size_t>(g) * 3 * w;
    for (int x = 0; x < w; ++x) {
      group[x] = g == 0 ? luma_top : luma_rest;
      group[w + x] = luma_rest;
    }
    for (int x = 0; x < w / 2; ++x) {
      group[2 * w + x] = 156;
      group[2 * w + w / 2 + x] = 137;
    }
  }
  return f;
}

TEST_F(PcdTest, ColourRuleAndRowOrder) {
  // Y 181 with neutral chroma is white (1.407488 x 181 + 0.5 rounds down to 255); Y 0 black.
  Bitmap b = LoadBytes(kPcd, Minimal(true, 181, 0), 2);
  ASSERT_TRUE(b);
  EXPECT_EQ(b.row(0)[0], 255);
  EXPECT_EQ(b.row(0)[1], 255);
  EXPECT_EQ(b.row(0)[2], 255);
  EXPECT_EQ(b.At(0, 1).r, 0);
  EXPECT_EQ(b.At(5, 127).g, 0);
  // Y 100: 1.407488 x 100 + 0.5 = 141.2488, floor 141.
  Bitmap grey = LoadBytes(kPcd, Minimal(true, 100, 100), 2);
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey.At(7, 50).r, 141);
  // Without the mark the first stored row is the bottom row.
  Bitmap up = LoadBytes(kPcd, Minimal(false, 181, 0), 2);
  ASSERT_TRUE(up);
  EXPECT_EQ(up.At(0, 127).r, 255);
  EXPECT_EQ(up.At(0, 0).r, 0);
  EXPECT_TRUE(entries().empty());
}

TEST_F(PcdTest, FlagsChooseTheResolution) {
  struct Case {
    int flags;
    int width;
    bool pixels;
  };
  const Case cases[] = {{2, 192, true},
                        {3, 384, true},
                        {0, 768, true},
                        {1, 768, true},
                        {3 | TOVANIC_LOAD_HEADER_ONLY, 768, false},
                        {TOVANIC_LOAD_HEADER_ONLY, 768, false}};
  const std::vector<uint8_t> f = Minimal(true, 90, 90);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Bitmap b = LoadBytes(kPcd, f, c.flags);
    ASSERT_TRUE(b);
    EXPECT_EQ(b.width(), c.width);
    EXPECT_EQ(b.height(), c.width * 2 / 3);
    EXPECT_EQ(TOVANIC_HasPixels(b.get()), c.pixels);
  }
  // Rows a short file does not hold stay black.
  Bitmap base = LoadBytes(kPcd, f, 3);
  ASSERT_TRUE(base);
  EXPECT_EQ(base.At(10, 10).r, 0);
}

TEST_F(PcdTest, OffsetsCountFromTheStartingPosition) {
  const std::vector<uint8_t> f = Minimal(true, 181, 40);
  std::vector<uint8_t> shifted(1000, 0xEE);
  shifted.insert(shifted.end(), f.begin(), f.end());
  const std::string path = tntest::TempPath("shifted.pcd");
  tntest::WriteFile(path, shifted);
  FILE* file = fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(fseek(file, 1000, SEEK_SET), 0);
  TovanicIO io;
  SetFileIO(&io);
  Bitmap b(CImageIo::Load(kPcd, &io, file, -1, 2, nullptr, nullptr));
  fclose(file);
  Bitmap plain = LoadBytes(kPcd, f, 2);
  ASSERT_TRUE(b);
  ASSERT_TRUE(plain);
  for (int y = 0; y < 128; ++y)
    ASSERT_EQ(std::vector<uint8_t>(b.row(y), b.row(y) + 576),
              std::vector<uint8_t>(plain.row(y), plain.row(y) + 576));
}

TEST_F(PcdTest, ShortAndMalformedFiles) {
  std::vector<uint8_t> f = Minimal(true, 181, 7);
  tntest::Rng rng(81);
  for (size_t n = 0; n < f.size(); n += 1 + rng.below(400)) {
    std::vector<uint8_t> prefix(f.begin(), f.begin() + static_cast<long>(n));
    EXPECT_TRUE(LoadBytes(kPcd, prefix, 2));
  }
  for (int i = 0; i < 100; ++i) {
    std::vector<uint8_t> changed = f;
    for (int k = 0; k < 8; ++k) changed[rng.below(static_cast<uint32_t>(changed.size()))] ^= 0xA5;
    changed[72] = static_cast<uint8_t>(rng.below(256));
    EXPECT_TRUE(LoadBytes(kPcd, changed, 2));
  }
  EXPECT_TRUE(entries().empty());
}

}  // namespace
