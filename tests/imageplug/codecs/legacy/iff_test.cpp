// IFF reader: ppmtoilbm's files (compressed and raw, palette planes, 24 planes, a mask
// plane) against ilbmtoppm, chunky PBM files built here, the chunk rules, malformed files.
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

constexpr int kIff = TOVANIC_FORMAT_IFF;

class IffTest : public legacytest::MessageLog {};

void Append32(std::vector<uint8_t>& v, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) v.push_back(static_cast<uint8_t>(value >> shift));
}

std::vector<uint8_t> Chunk(const char* id, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> v(id, id + 4);
  Append32(v, static_cast<uint32_t>(data.size()));
  v.insert(v.end(), data.begin(), data.end());
  if (data.size() & 1) v.push_back(0);
  return v;
}

std::vector<uint8_t> Form(const char* type, const std::vector<std::vector<uint8_t>>& chunks) {
  std::vector<uint8_t> body(type, type + 4);
  for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
  std::vector<uint8_t> v = {'F', 'O', 'R', 'M'};
  Append32(v, static_cast<uint32_t>(body.size()));
  v.insert(v.end(), body.begin(), body.end());
  return v;
}

std::vector<uint8_t> Bmhd(int width, int height, int planes, int masking, int compression) {
  std::vector<uint8_t> v(20, 0);
  v[0] = static_cast<uint8_t>(width >> 8);
  v[1] = static_cast<uint8_t>(width);
  v[2] = static_cast<uint8_t>(height >> 8);
  v[3] = static_cast<uint8_t>(height);
  v[8] = static_cast<uint8_t>(planes);
  v[9] = static_cast<uint8_t>(masking);
  v[10] = static_cast<uint8_t>(compression);
  return Chunk("BMHD", v);
}

// A PPM whose pixels take one of `colours` fixed colours.
std::vector<uint8_t> FewColours(int width, int height, int colours, uint64_t seed) {
  const std::string head =
      "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  tntest::Rng rng(seed);
  for (int i = 0; i < width * height; ++i) {
    const uint32_t c = rng.below(static_cast<uint32_t>(colours));
    out.insert(out.end(),
               {uint8_t(40 + 50 * (c % 4)), uint8_t(30 * (c / 4)), uint8_t(255 - 17 * c)});
  }
  return out;
}

struct WriterCase {
  const char* name;
  const char* options;
  bool few_colours;
  bool mask;
  int bpp;
};

const WriterCase kWriters[] = {
    {"palette, compressed", "", true, false, 8},
    {"palette, raw", "-nocompress", true, false, 8},
    {"24 planes, compressed", "-24force", false, false, 24},
    {"24 planes, raw", "-24force -nocompress", false, false, 24},
    {"palette with a mask plane", "-maskfile {mask}", true, true, 8},
};

TEST_F(IffTest, PpmtoilbmFilesEqualIlbmtoppm) {
  int serial = 0;
  for (const auto& size : {std::pair<int, int>{13, 5}, {40, 3}}) {
    const auto [w, h] = size;
    const std::string tag = std::to_string(w);
    const std::string few = tntest::TempPath("few" + tag + ".ppm");
    const std::string many = tntest::TempPath("many" + tag + ".ppm");
    const std::string grey = tntest::TempPath("grey" + tag + ".pgm");
    const std::string mask = tntest::TempPath("mask" + tag + ".pbm");
    tntest::WriteFile(few, FewColours(w, h, 12, 90 + w));
    tntest::WriteFile(many, legacytest::MakePnm(w, h, 3, 91 + w));
    tntest::WriteFile(grey, legacytest::MakePnm(w, h, 1, 92 + w));
    legacytest::CommandBatch batch;
    batch.Add("pgmtopbm -threshold " + Quote(grey) + " > " + Quote(mask) + " 2>/dev/null");
    std::vector<std::string> files;
    for (const WriterCase& c : kWriters) {
      std::string options = c.options;
      const size_t at = options.find("{mask}");
      if (at != std::string::npos) options.replace(at, 6, Quote(mask));
      const std::string iff = tntest::TempPath("i" + std::to_string(serial++) + ".iff");
      batch.Add("ppmtoilbm " + options + " " + Quote(c.few_colours ? few : many) + " > " +
                Quote(iff) + " 2>/dev/null");
      batch.Add("ilbmtoppm " + Quote(iff) + " > " + Quote(iff + ".ppm") + " 2>/dev/null");
      files.push_back(iff);
    }
    batch.Run();
    for (size_t i = 0; i < files.size(); ++i) {
      const WriterCase& c = kWriters[i];
      const std::string& iff = files[i];
      SCOPED_TRACE(std::string(c.name) + " width " + tag);
      tntest::Pnm expected;
      ASSERT_TRUE(tntest::ReadPnm(iff + ".ppm", &expected));
      Bitmap b = LoadPath(kIff, iff);
      ASSERT_TRUE(b);
      EXPECT_EQ(b.bpp(), c.bpp);
      if (!c.mask) {
        legacytest::ExpectEqualsPnm(b, expected);
        continue;
      }
      // The mask plane is the index bit above the colour planes (12 colours: 4 planes);
      // the colour planes give ilbmtoppm's colours.
      tntest::Pnm m;
      ASSERT_TRUE(tntest::ReadPnm(mask, &m));
      const RGBQUAD* pal = TOVANIC_GetPalette(b.get());
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const int index = b.row(y)[x];
          EXPECT_EQ((index >> 4) & 1, m.at(x, y)) << x << "," << y;
          const RGBQUAD& e = pal[index & 15];
          EXPECT_EQ(e.rgbRed, expected.at(x, y, 0));
          EXPECT_EQ(e.rgbGreen, expected.at(x, y, 1));
          EXPECT_EQ(e.rgbBlue, expected.at(x, y, 2));
        }
      }
    }
  }
}

// Chunky PBM: one byte per pixel, rows rounded up to an even size.
TEST_F(IffTest, ChunkyPbmForm) {
  const std::vector<uint8_t> cmap = Chunk("CMAP", {10, 20, 30, 40, 50, 60, 70, 80, 90});
  // 3 x 2, compressed: row 0 a run of 3 then the pad, row 1 literal.
  const std::vector<uint8_t> packed = {0xFD, 2, 0x03, 0, 1, 2, 9};
  Bitmap b = LoadBytes(kIff, Form("PBM ", {Bmhd(3, 2, 8, 0, 1), cmap, Chunk("BODY", packed)}));
  ASSERT_TRUE(b);
  ASSERT_EQ(b.bpp(), 8);
  EXPECT_EQ(b.At(0, 0).r, 70);
  EXPECT_EQ(b.At(2, 0).b, 90);
  EXPECT_EQ(b.At(0, 1).r, 10);
  EXPECT_EQ(b.At(1, 1).g, 50);
  EXPECT_EQ(b.row(1)[2], 2);
  // The same picture stored raw.
  Bitmap raw = LoadBytes(
      kIff, Form("PBM ", {Bmhd(3, 2, 8, 0, 0), cmap, Chunk("BODY", {2, 2, 2, 0, 0, 1, 2, 0})}));
  ASSERT_TRUE(raw);
  for (int y = 0; y < 2; ++y)
    EXPECT_EQ(std::vector<uint8_t>(b.row(y), b.row(y) + 3),
              std::vector<uint8_t>(raw.row(y), raw.row(y) + 3));

  // A run of 200 bytes in a 100-byte row fills the row; the rest of the run is dropped.
  const std::vector<uint8_t> long_run = {0x81, 7, 0x81, 8, 0x9D, 8};
  Bitmap cut = LoadBytes(kIff, Form("PBM ", {Bmhd(100, 2, 8, 0, 1), Chunk("BODY", long_run)}));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut.row(0)[99], 7);
  EXPECT_EQ(cut.row(1)[0], 8);
  EXPECT_EQ(cut.row(1)[99], 8);
}

TEST_F(IffTest, ChunkRules) {
  const std::vector<uint8_t> body = Chunk("BODY", std::vector<uint8_t>(4, 0));
  // A BODY before any BMHD.
  EXPECT_FALSE(LoadBytes(kIff, Form("ILBM", {body, Bmhd(8, 1, 1, 0, 0)})));
  // 8 planes with a mask plane; 24 planes pass.
  EXPECT_FALSE(LoadBytes(kIff, Form("ILBM", {Bmhd(8, 1, 8, 1, 0), body})));
  EXPECT_TRUE(LoadBytes(
      kIff, Form("ILBM", {Bmhd(8, 1, 24, 0, 0), Chunk("BODY", std::vector<uint8_t>(48))})));
  // No BODY before the form ends; the form size of 4; another form type; not a FORM.
  EXPECT_FALSE(LoadBytes(kIff, Form("ILBM", {Bmhd(8, 1, 1, 0, 0)})));
  EXPECT_FALSE(LoadBytes(kIff, Form("ILBM", {})));
  EXPECT_FALSE(LoadBytes(kIff, Form("ANIM", {Bmhd(8, 1, 1, 0, 0), body})));
  std::vector<uint8_t> cat = Form("ILBM", {Bmhd(8, 1, 1, 0, 0), body});
  memcpy(cat.data(), "CAT ", 4);
  EXPECT_FALSE(LoadBytes(kIff, cat));
  // A CMAP before the BMHD.
  EXPECT_FALSE(
      LoadBytes(kIff, Form("ILBM", {Chunk("CMAP", {1, 2, 3}), Bmhd(8, 1, 1, 0, 0), body})));
  // The stream ending inside the body.
  std::vector<uint8_t> shortened = Form("ILBM", {Bmhd(16, 3, 1, 0, 0), body});
  EXPECT_FALSE(LoadBytes(kIff, shortened));

  // Unknown chunks of odd size are passed over with their pad byte; a later BMHD replaces
  // the first; a CMAP of 96 bytes sets 32 entries and leaves the rest.
  std::vector<uint8_t> cmap(96);
  for (size_t i = 0; i < cmap.size(); ++i) cmap[i] = static_cast<uint8_t>(200 - i);
  Bitmap b = LoadBytes(
      kIff, Form("ILBM", {Bmhd(99, 99, 1, 0, 0), Chunk("ANNO", {1, 2, 3}), Bmhd(8, 1, 8, 0, 0),
                          Chunk("CMAP", cmap),
                          Chunk("BODY", {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80})}));
  ASSERT_TRUE(b);
  EXPECT_EQ(b.width(), 8);
  const RGBQUAD* pal = TOVANIC_GetPalette(b.get());
  EXPECT_EQ(pal[31].rgbRed, 200 - 93);
  EXPECT_EQ(pal[32].rgbRed, 32);  // default grey entry
  EXPECT_EQ(b.row(0)[0], 1);      // plane 0; the bits of plane 7 past the width are not used
  EXPECT_TRUE(entries().empty());
}

TEST_F(IffTest, PlanesAndMask) {
  // 4 planes plus a mask (masking 1): the mask becomes bit 4 of the index.
  // Each plane row holds 2 bytes (width 5 rounds up to 16 pixels).
  const std::vector<uint8_t> row = {0x80, 0, 0x40, 0, 0x20, 0, 0x10, 0, 0xF8, 0};
  Bitmap b = LoadBytes(kIff, Form("ILBM", {Bmhd(5, 1, 4, 1, 0), Chunk("BODY", row)}));
  ASSERT_TRUE(b);
  EXPECT_EQ(std::vector<uint8_t>(b.row(0), b.row(0) + 5),
            (std::vector<uint8_t>{0x11, 0x12, 0x14, 0x18, 0x10}));
  // 24 planes: planes 0-7 red, 8-15 green, 16-23 blue; stored blue, green, red.
  std::vector<uint8_t> deep(24 * 2, 0);
  deep[0] = 0x80;       // red bit 0 of pixel 0
  deep[2 * 15] = 0x80;  // green bit 7 of pixel 0
  deep[2 * 23] = 0x40;  // blue bit 7 of pixel 1
  Bitmap d = LoadBytes(kIff, Form("ILBM", {Bmhd(2, 1, 24, 0, 0), Chunk("BODY", deep)}));
  ASSERT_TRUE(d);
  EXPECT_EQ(d.At(0, 0).r, 1);
  EXPECT_EQ(d.At(0, 0).g, 128);
  EXPECT_EQ(d.At(1, 0).b, 128);
  EXPECT_EQ(d.row(0)[2], 1);  // red in the third byte
}

// Hold-and-modify and extra-half-brite pictures hold no plain palette indexes: refused
// without a message. An ordinary picture with a CAMG chunk of other modes still loads.
TEST_F(IffTest, HoldAndModifyAndExtraHalfBriteAreRefused) {
  const std::string ppm = tntest::TempPath("ham.ppm");
  const std::string ham = tntest::TempPath("ham6.iff");
  tntest::WriteFile(ppm, legacytest::MakePnm(12, 4, 3, 7));
  MustRun("ppmtoilbm -ham6 " + Quote(ppm) + " > " + Quote(ham) + " 2>/dev/null");
  const std::vector<uint8_t> hamFile = tntest::ReadFile(ham);
  ASSERT_NE(std::string(hamFile.begin(), hamFile.end()).find("CAMG"), std::string::npos);
  EXPECT_FALSE(LoadPath(kIff, ham));

  // 5 planes, a 32-entry colour map, CAMG 0x80 (extra half-brite); then the same with
  // CAMG 0x8000 (hires), which is ordinary palette data.
  std::vector<uint8_t> cmap(96);
  for (size_t i = 0; i < cmap.size(); ++i) cmap[i] = static_cast<uint8_t>(i * 2);
  const std::vector<uint8_t> body = Chunk("BODY", std::vector<uint8_t>(5 * 2 * 2, 0x55));
  EXPECT_FALSE(LoadBytes(kIff, Form("ILBM", {Bmhd(8, 2, 5, 0, 0), Chunk("CAMG", {0, 0, 0, 0x80}),
                                             Chunk("CMAP", cmap), body})));
  EXPECT_FALSE(LoadBytes(kIff, Form("ILBM", {Bmhd(8, 2, 6, 0, 0), Chunk("CAMG", {0, 0, 0x08, 0}),
                                             Chunk("CMAP", cmap),
                                             Chunk("BODY", std::vector<uint8_t>(24))})));
  Bitmap hires = LoadBytes(kIff, Form("ILBM", {Bmhd(8, 2, 5, 0, 0), Chunk("CAMG", {0, 0, 0x80, 0}),
                                               Chunk("CMAP", cmap), body}));
  ASSERT_TRUE(hires);
  EXPECT_EQ(hires.row(0)[1], 0x1F);  // every plane's second bit set
  EXPECT_TRUE(entries().empty());
}

TEST_F(IffTest, ValidateReadsTheFormType) {
  EXPECT_TRUE(legacytest::ValidateBytes(kIff, Form("ILBM", {})));
  EXPECT_TRUE(legacytest::ValidateBytes(kIff, Form("PBM ", {})));
  EXPECT_FALSE(legacytest::ValidateBytes(kIff, Form("8SVX", {})));
  EXPECT_FALSE(legacytest::ValidateBytes(kIff, {'F', 'O', 'R', 'M', 0, 0}));
}

uint64_t IffDeclaredBytes(const std::vector<uint8_t>& f) {
  // The BMHD of the sweep files starts at byte 20.
  return (uint64_t{f[20]} << 8 | f[21]) * (uint64_t{f[22]} << 8 | f[23]) * 3;
}

TEST_F(IffTest, MalformedFilesEndCleanly) {
  std::vector<uint8_t> body = {0x01, 0xAA, 0x55, 0xFD, 0x0F, 0x80, 0x03, 1, 2, 3, 4, 0xFE, 9};
  legacytest::SweepMalformed(
      kIff,
      Form("ILBM", {Bmhd(12, 3, 2, 1, 1), Chunk("CMAP", {1, 2, 3, 4, 5, 6}), Chunk("BODY", body)}),
      1500, 51, 0, IffDeclaredBytes);
  legacytest::SweepMalformed(kIff, Form("PBM ", {Bmhd(5, 3, 8, 0, 1), Chunk("BODY", body)}), 500,
                             52, 0, IffDeclaredBytes);
}

}  // namespace
