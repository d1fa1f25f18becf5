// DDS reader: ImageMagick's DXT1, DXT5 and uncompressed files against ImageMagick's and
// Pillow's decodes, sizes rounded down to multiples of 4, block rules on hand-built blocks,
// malformed files.
#include <cstring>
#include <string>
#include <vector>

#include "legacy_test_util.h"

namespace {

using legacytest::Bitmap;
using legacytest::LoadBytes;
using legacytest::LoadPath;
using legacytest::MustRun;
using tntest::Quote;

constexpr int kDds = TOVANIC_FORMAT_DDS;

class DdsTest : public legacytest::MessageLog {};

void Put32(std::vector<uint8_t>& v, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A 128-byte header: compressed with a four-character code, or uncompressed with masks.
std::vector<uint8_t> Header(uint32_t width, uint32_t height, const char* code) {
  std::vector<uint8_t> v(128, 0);
  memcpy(v.data(), "DDS ", 4);
  Put32(v, 4, 124);
  Put32(v, 8, 0x1007);
  Put32(v, 12, height);
  Put32(v, 16, width);
  Put32(v, 76, 32);
  Put32(v, 80, 0x4);
  memcpy(v.data() + 84, code, 4);
  return v;
}

std::vector<uint8_t> UncompressedHeader(uint32_t width, uint32_t height, uint32_t bits,
                                        uint32_t pitch) {
  std::vector<uint8_t> v = Header(width, height, "\0\0\0\0");
  Put32(v, 8, 0x1007 | (pitch ? 0x8 : 0));
  Put32(v, 20, pitch);
  Put32(v, 80, 0x40);
  Put32(v, 88, bits);
  Put32(v, 92, 0xFF0000);
  Put32(v, 96, 0xFF00);
  Put32(v, 100, 0xFF);
  return v;
}

struct WriterCase {
  const char* name;
  const char* options;
  bool alpha;
  int bpp;
};

const WriterCase kWriters[] = {
    {"DXT1", "-define dds:compression=dxt1 -define dds:mipmaps=0", false, 32},
    {"DXT5", "-define dds:compression=dxt5 -define dds:mipmaps=0", true, 32},
    {"uncompressed", "-define dds:compression=none -define dds:mipmaps=0", false, 24},
    {"uncompressed with alpha", "-define dds:compression=none -define dds:mipmaps=0", true, 32},
};

TEST_F(DdsTest, ImageMagickFilesMatchImageMagickAndPillow) {
  // Sizes that are not multiples of 4: the files hold the partial blocks, the bitmaps not.
  for (const auto& size : {std::pair<int, int>{10, 10}, {13, 7}}) {
    const auto [w, h] = size;
    const std::string tag = std::to_string(w) + "x" + std::to_string(h);
    const std::string ppm = tntest::TempPath("dds" + tag + ".ppm");
    const std::string alpha = tntest::TempPath("dds_alpha" + tag + ".pgm");
    tntest::WriteFile(ppm, legacytest::MakePnm(w, h, 3, 80 + w));
    tntest::WriteFile(alpha, legacytest::MakePnm(w, h, 1, 81 + w));
    // Write every file and ImageMagick's decode of it, then Pillow's decodes in one run.
    std::vector<std::string> files;
    std::string pillow_args;
    legacytest::CommandBatch batch;
    for (const WriterCase& c : kWriters) {
      const std::string dds =
          tntest::TempPath(std::string("d") + tag + "_" + std::to_string(files.size()) + ".dds");
      const std::string source =
          c.alpha ? Quote(ppm) + " " + Quote(alpha) + " -alpha off -compose CopyOpacity -composite"
                  : Quote(ppm);
      batch.Add(std::string(tntest::kConvert) + " " + source + " " + c.options +
                " -depth 8 DDS:" + Quote(dds));
      batch.Add(std::string(tntest::kConvert) + " " + Quote(dds) +
                " -depth 8 RGBA:" + Quote(dds + ".rgba"));
      files.push_back(dds);
      pillow_args += " " + Quote(dds);
    }
    batch.Add(std::string(tntest::kPython) +
              " -c \"import sys; from PIL import Image\n"
              "for f in sys.argv[1:]: open(f + '.pil', 'wb').write("
              "Image.open(f).convert('RGBA').tobytes())\"" +
              pillow_args);
    batch.Run();

    for (size_t i = 0; i < files.size(); ++i) {
      const WriterCase& c = kWriters[i];
      const std::string& dds = files[i];
      SCOPED_TRACE(std::string(c.name) + " " + tag);
      const std::vector<uint8_t> magick = tntest::ReadFile(dds + ".rgba");
      const std::vector<uint8_t> pillow = tntest::ReadFile(dds + ".pil");
      ASSERT_EQ(magick.size(), static_cast<size_t>(w * h * 4));
      ASSERT_EQ(pillow.size(), static_cast<size_t>(w * h * 4));

      Bitmap b = LoadPath(kDds, dds);
      ASSERT_TRUE(b);
      EXPECT_EQ(b.width(), w & ~3);
      EXPECT_EQ(b.height(), h & ~3);
      EXPECT_EQ(b.bpp(), c.bpp);
      int mismatches = 0;
      for (int y = 0; y < b.height(); ++y) {
        for (int x = 0; x < b.width(); ++x) {
          const Bitmap::Rgba p = b.At(x, y);
          const int got[4] = {p.r, p.g, p.b, p.a};
          for (const auto* oracle : {&magick, &pillow}) {
            for (int k = 0; k < 4; ++k) {
              const int want = (*oracle)[(static_cast<size_t>(y) * w + x) * 4 + k];
              if (std::abs(got[k] - want) > 1 && ++mismatches <= 5)
                ADD_FAILURE() << (oracle == &magick ? "ImageMagick" : "Pillow") << " pixel " << x
                              << "," << y << " channel " << k << ": " << got[k] << " vs " << want;
            }
          }
        }
      }
      EXPECT_EQ(mismatches, 0);
    }
  }
}

// One 4 x 4 DXT block file.
std::vector<uint8_t> OneBlock(const char* code, const std::vector<uint8_t>& block) {
  std::vector<uint8_t> f = Header(4, 4, code);
  f.insert(f.end(), block.begin(), block.end());
  return f;
}

TEST_F(DdsTest, BlockRules) {
  // Colour 0 = 0xF800 (red) <= colour 1 = 0xFFFF (white): three colours and transparent black.
  const std::vector<uint8_t> colour = {0x00, 0xF8, 0xFF, 0xFF, 0xE4, 0x1B, 0x00, 0xFF};
  // Row 0 indices 0,1,2,3; row 1 indices 3,2,1,0; row 2 all 0; row 3 all 3.
  Bitmap dxt1 = LoadBytes(kDds, OneBlock("DXT1", colour));
  ASSERT_TRUE(dxt1);
  ASSERT_EQ(dxt1.bpp(), 32);
  auto expect = [](const Bitmap::Rgba& p, int r, int g, int b, int a) {
    EXPECT_EQ(p.r, r);
    EXPECT_EQ(p.g, g);
    EXPECT_EQ(p.b, b);
    EXPECT_EQ(p.a, a);
  };
  expect(dxt1.At(0, 0), 255, 0, 0, 255);
  expect(dxt1.At(1, 0), 255, 255, 255, 255);
  expect(dxt1.At(2, 0), 255, 127, 127, 255);
  expect(dxt1.At(3, 0), 0, 0, 0, 0);
  expect(dxt1.At(0, 1), 0, 0, 0, 0);
  expect(dxt1.At(3, 3), 0, 0, 0, 0);

  // Colour 0 > colour 1: two thirds and one third.
  const std::vector<uint8_t> four = {0xFF, 0xFF, 0x00, 0x00, 0xE4, 0, 0, 0};
  Bitmap opaque = LoadBytes(kDds, OneBlock("DXT1", four));
  ASSERT_TRUE(opaque);
  expect(opaque.At(2, 0), 170, 170, 170, 255);
  expect(opaque.At(3, 0), 85, 85, 85, 255);

  // DXT5 with the same colour part: index 3 is black, with the alpha of the alpha part.
  // Alpha 0 = 200 > alpha 1 = 60; indices: pixel 0 -> 0, pixel 1 -> 1, pixel 2 -> 2, pixel 3 -> 7.
  std::vector<uint8_t> dxt5 = {200, 60, 0x88, 0x0E, 0, 0, 0, 0};
  dxt5.insert(dxt5.end(), colour.begin(), colour.end());
  Bitmap five = LoadBytes(kDds, OneBlock("DXT5", dxt5));
  ASSERT_TRUE(five);
  EXPECT_EQ(five.At(0, 0).a, 200);
  EXPECT_EQ(five.At(1, 0).a, 60);
  EXPECT_EQ(five.At(2, 0).a, (6 * 200 + 60 + 3) / 7);
  expect(five.At(3, 0), 0, 0, 0, (1 * 200 + 6 * 60 + 3) / 7);
  // Alpha 0 <= alpha 1: six-value mode with 0 and 255.
  std::vector<uint8_t> six = {50, 100, 0xF0, 0x03, 0, 0, 0, 0};  // indices 0, 6, 7, 1
  six.insert(six.end(), colour.begin(), colour.end());
  Bitmap mode6 = LoadBytes(kDds, OneBlock("DXT5", six));
  ASSERT_TRUE(mode6);
  EXPECT_EQ(mode6.At(0, 0).a, 50);
  EXPECT_EQ(mode6.At(1, 0).a, 0);
  EXPECT_EQ(mode6.At(2, 0).a, 255);
  EXPECT_EQ(mode6.At(3, 0).a, 100);

  // DXT3: 4-bit explicit alpha times 17, leftmost pixel in the lowest bits.
  std::vector<uint8_t> dxt3 = {0x21, 0xF3, 0, 0, 0, 0, 0, 0};
  dxt3.insert(dxt3.end(), four.begin(), four.end());
  Bitmap three = LoadBytes(kDds, OneBlock("DXT3", dxt3));
  ASSERT_TRUE(three);
  EXPECT_EQ(three.At(0, 0).a, 17);
  EXPECT_EQ(three.At(1, 0).a, 34);
  EXPECT_EQ(three.At(2, 0).a, 51);
  EXPECT_EQ(three.At(3, 0).a, 255);
  EXPECT_EQ(three.At(0, 1).a, 0);
  EXPECT_EQ(three.At(3, 0).r, 85);  // the colour of index 3, the alpha replaced
}

TEST_F(DdsTest, UncompressedRows) {
  // 6 x 4 at 24 bits, no pitch: the two pixels past the rounded width are passed over.
  std::vector<uint8_t> f = UncompressedHeader(6, 4, 24, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) f.insert(f.end(), {uint8_t(x), uint8_t(y), uint8_t(10 * y + x)});
  Bitmap b = LoadBytes(kDds, f);
  ASSERT_TRUE(b);
  ASSERT_EQ(b.width(), 4);
  EXPECT_EQ(b.At(0, 2).r, 20);
  EXPECT_EQ(b.At(3, 3).r, 33);
  EXPECT_TRUE(TOVANIC_GetRedMask(b.get()) == 0);  // masks are kept only at 16 and 32 bits

  // 32 bits with a pitch of 5 pixels per row, and the masks of the header.
  std::vector<uint8_t> g = UncompressedHeader(4, 4, 32, 20);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      g.insert(g.end(), {uint8_t(x), uint8_t(y), uint8_t(10 * y + x), 99});
  Bitmap p = LoadBytes(kDds, g);
  ASSERT_TRUE(p);
  EXPECT_EQ(p.At(2, 3).r, 32);
  EXPECT_EQ(TOVANIC_GetRedMask(p.get()), 0xFF0000u);
  EXPECT_EQ(TOVANIC_GetBlueMask(p.get()), 0xFFu);
}

TEST_F(DdsTest, RefusedFilesAreSilent) {
  std::vector<std::vector<uint8_t>> files;
  files.push_back(OneBlock("DX10", std::vector<uint8_t>(8)));
  files.push_back(Header(0x80000000u, 4, "DXT1"));
  files.push_back(OneBlock("DXT1", std::vector<uint8_t>(7)));  // a short block row
  std::vector<uint8_t> odd = UncompressedHeader(4, 4, 12, 0);
  odd.resize(odd.size() + 24);
  files.push_back(odd);  // a depth no bitmap has
  std::vector<uint8_t> head = Header(4, 4, "DXT1");
  head.resize(100);
  files.push_back(head);
  for (const auto& f : files) EXPECT_FALSE(LoadBytes(kDds, f));
  EXPECT_TRUE(entries().empty());

  // Below 4 pixels nothing is left.
  Bitmap tiny = LoadBytes(kDds, OneBlock("DXT1", std::vector<uint8_t>(8)));
  ASSERT_TRUE(tiny);
  Bitmap empty = LoadBytes(kDds, Header(3, 3, "DXT1"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty.width(), 0);
}

TEST_F(DdsTest, ValidateAndOpen) {
  EXPECT_TRUE(legacytest::ValidateBytes(kDds, Header(4, 4, "DXT1")));
  std::vector<uint8_t> other = Header(4, 4, "DXT1");
  other[3] = 'X';
  EXPECT_FALSE(legacytest::ValidateBytes(kDds, other));
  const Plugin& procs = CImageIo::GetPlugin(kDds)->Procs();
  EXPECT_NE(procs.open_proc, nullptr);
  EXPECT_NE(procs.close_proc, nullptr);
  EXPECT_EQ(CImageIo::Open(kDds, nullptr, nullptr, true, false), nullptr);
  CImageIo::Close(kDds, nullptr, nullptr, nullptr);
}

uint64_t DdsDeclaredBytes(const std::vector<uint8_t>& f) {
  auto le32 = [&](size_t at) {
    return uint64_t{f[at]} | uint64_t{f[at + 1]} << 8 | uint64_t{f[at + 2]} << 16 |
           uint64_t{f[at + 3]} << 24;
  };
  return le32(12) * le32(16) * 4;
}

TEST_F(DdsTest, MalformedFilesEndCleanly) {
  std::vector<uint8_t> dxt5 = Header(8, 4, "DXT5");
  for (int i = 0; i < 32; ++i) dxt5.push_back(static_cast<uint8_t>(i * 29));
  legacytest::SweepMalformed(kDds, dxt5, 1500, 41, 0, DdsDeclaredBytes);
  std::vector<uint8_t> raw = UncompressedHeader(5, 4, 32, 20);
  raw.resize(raw.size() + 80, 0x33);
  legacytest::SweepMalformed(kDds, raw, 500, 42, 0, DdsDeclaredBytes);
}

}  // namespace
