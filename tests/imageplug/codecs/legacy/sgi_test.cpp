// SGI reader: files written by netpbm, ImageMagick and Pillow against sgitopnm's decode,
// hand-built files for the header rules and run-length edge cases, malformed files.
#include <cstring>
#include <string>
#include <vector>

#include "imageplug/convert/ConvertStandard.h"
#include "legacy_test_util.h"

namespace {

using legacytest::Bitmap;
using legacytest::LoadBytes;
using legacytest::LoadPath;
using legacytest::MustRun;
using tntest::Quote;

constexpr int kSgi = TOVANIC_FORMAT_SGI;

// SGI header fields that the hand-built files set.
struct SgiHead {
  uint8_t storage = 0;
  uint8_t bytes_per_channel = 1;
  uint16_t dimension = 3;
  uint16_t x_size = 0;
  uint16_t y_size = 0;
  uint16_t z_size = 0;
  uint32_t colour_map = 0;
};

void Put16(std::vector<uint8_t>& v, size_t at, uint32_t value) {
  v[at] = static_cast<uint8_t>(value >> 8);
  v[at + 1] = static_cast<uint8_t>(value);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t value) {
  Put16(v, at, value >> 16);
  Put16(v, at + 2, value & 0xFFFF);
}

std::vector<uint8_t> Header(const SgiHead& h) {
  std::vector<uint8_t> v(512, 0);
  Put16(v, 0, 474);
  v[2] = h.storage;
  v[3] = h.bytes_per_channel;
  Put16(v, 4, h.dimension);
  Put16(v, 6, h.x_size);
  Put16(v, 8, h.y_size);
  Put16(v, 10, h.z_size);
  Put32(v, 16, 255);  // maximum pixel value
  Put32(v, 104, h.colour_map);
  return v;
}

// Verbatim file: planes[c][y * width + x], rows from the bottom.
std::vector<uint8_t> Verbatim(SgiHead h, const std::vector<std::vector<uint8_t>>& planes) {
  h.storage = 0;
  std::vector<uint8_t> v = Header(h);
  for (const auto& p : planes) v.insert(v.end(), p.begin(), p.end());
  return v;
}

// Run-length file from already encoded rows: rows[c][y], rows from the bottom.
std::vector<uint8_t> RunLength(SgiHead h,
                               const std::vector<std::vector<std::vector<uint8_t>>>& rows) {
  h.storage = 1;
  std::vector<uint8_t> v = Header(h);
  const size_t channels = rows.size();
  const size_t height = rows[0].size();
  const size_t tables = 2 * channels * height * 4;
  v.resize(512 + tables);
  uint32_t offset = static_cast<uint32_t>(v.size());
  for (size_t c = 0; c < channels; ++c) {
    for (size_t y = 0; y < height; ++y) {
      const size_t index = c * height + y;
      Put32(v, 512 + index * 4, offset);
      Put32(v, 512 + channels * height * 4 + index * 4, static_cast<uint32_t>(rows[c][y].size()));
      offset += static_cast<uint32_t>(rows[c][y].size());
    }
  }
  for (const auto& channel : rows)
    for (const auto& row : channel) v.insert(v.end(), row.begin(), row.end());
  return v;
}

class SgiTest : public legacytest::MessageLog {};

// ---- Files of independent writers --------------------------------------------------------

struct WriterCase {
  const char* name;
  int channels;  // of the source image: 1 grey, 3 colour, 4 colour + alpha, 2 grey + alpha
  // {in} colour or grey PNM, {alpha} PGM, {out} the SGI file; "pillow <mode>" for the
  // files Pillow wrote
  const char* command;
  int bpp;
};

const WriterCase kWriters[] = {
    {"pnmtosgi run-length colour", 3, "pnmtosgi {in} > {out}", 24},
    {"pnmtosgi verbatim colour", 3, "pnmtosgi -verbatim {in} > {out}", 24},
    {"pnmtosgi run-length grey", 1, "pnmtosgi {in} > {out}", 8},
    {"pnmtosgi verbatim grey", 1, "pnmtosgi -verbatim {in} > {out}", 8},
    {"ImageMagick run-length grey", 1, "convert-im6.q16 {in} -depth 8 SGI:{out}", 8},
    {"ImageMagick run-length colour", 3, "convert-im6.q16 {in} -depth 8 SGI:{out}", 24},
    {"ImageMagick verbatim colour", 3, "convert-im6.q16 {in} -depth 8 -compress None SGI:{out}",
     24},
    {"ImageMagick colour with alpha", 4,
     "convert-im6.q16 {in} {alpha} -alpha off -compose CopyOpacity -composite -depth 8 "
     "SGI:{out}",
     32},
    {"ImageMagick grey with alpha", 4,
     "convert-im6.q16 {in} {alpha} -alpha off -compose CopyOpacity -composite -depth 8 "
     "SGI:{out}",
     32},
    // Pillow's files are all written by one run before the comparisons (see below).
    {"Pillow grey", 1, "pillow L", 8},
    {"Pillow colour", 3, "pillow RGB", 24},
    {"Pillow colour with alpha", 4, "pillow RGBA", 32},
};

std::string Fill(std::string command, const std::string& in, const std::string& alpha,
                 const std::string& out) {
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{"{in}", in}, {"{alpha}", alpha}, {"{out}", out}}) {
    for (size_t at = command.find(key); at != std::string::npos; at = command.find(key))
      command.replace(at, key.size(), Quote(value));
  }
  return command;
}

TEST_F(SgiTest, FilesOfOtherWritersEqualSgitopnm) {
  int serial = 0;
  for (const auto& size : {std::pair<int, int>{13, 7}, {150, 3}}) {
    const auto [w, h] = size;
    const std::string ppm = tntest::TempPath("src" + std::to_string(w) + ".ppm");
    const std::string pgm = tntest::TempPath("src" + std::to_string(w) + ".pgm");
    const std::string alpha = tntest::TempPath("alpha" + std::to_string(w) + ".pgm");
    tntest::WriteFile(ppm, legacytest::MakePnm(w, h, 3, 1 + w));
    tntest::WriteFile(pgm, legacytest::MakePnm(w, h, 1, 2 + w));
    tntest::WriteFile(alpha, legacytest::MakePnm(w, h, 1, 3 + w));
    const std::string pillow = tntest::TempPath("pillow" + std::to_string(w));
    legacytest::CommandBatch batch;
    batch.Add(
        std::string(tntest::kPython) +
        " -c \"import sys; from PIL import Image\n"
        "grey = Image.open(sys.argv[2]); grey.save(sys.argv[4] + 'L.sgi', 'SGI')\n"
        "rgb = Image.open(sys.argv[1]); rgb.save(sys.argv[4] + 'RGB.sgi', 'SGI')\n"
        "rgb.putalpha(Image.open(sys.argv[3])); rgb.save(sys.argv[4] + 'RGBA.sgi', 'SGI')\" " +
        Quote(ppm) + " " + Quote(pgm) + " " + Quote(alpha) + " " + Quote(pillow));
    std::vector<std::string> files;
    for (const WriterCase& c : kWriters) {
      const bool grey = c.channels == 1 || std::strstr(c.name, "grey") != nullptr;
      std::string sgi = tntest::TempPath("w" + std::to_string(serial++) + ".sgi");
      if (std::strncmp(c.command, "pillow ", 7) == 0) {
        sgi = pillow + (c.command + 7) + ".sgi";
      } else {
        batch.Add(Fill(c.command, grey ? pgm : ppm, alpha, sgi));
      }
      batch.Add("sgitopnm " + Quote(sgi) + " > " + Quote(sgi + ".pnm") + " 2>/dev/null");
      if (c.channels == 4)
        batch.Add("sgitopnm -channel 3 " + Quote(sgi) + " > " + Quote(sgi + ".alpha") +
                  " 2>/dev/null");
      files.push_back(sgi);
    }
    batch.Run();
    for (size_t i = 0; i < files.size(); ++i) {
      const WriterCase& c = kWriters[i];
      const std::string& sgi = files[i];
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(w) + "x" + std::to_string(h));
      const std::string decoded = sgi + ".pnm";
      tntest::Pnm expected;
      ASSERT_TRUE(tntest::ReadPnm(decoded, &expected));

      Bitmap b = LoadPath(kSgi, sgi);
      ASSERT_TRUE(b) << Last();
      EXPECT_EQ(b.bpp(), c.bpp);
      legacytest::ExpectEqualsPnm(b, expected);
      if (c.channels == 4) {
        tntest::Pnm alpha_plane;
        ASSERT_TRUE(tntest::ReadPnm(sgi + ".alpha", &alpha_plane));
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            ASSERT_EQ(b.At(x, y).a, alpha_plane.at(x, y)) << x << "," << y;
      }
      if (c.bpp == 8) {
        const RGBQUAD* pal = TOVANIC_GetPalette(b.get());
        for (int i = 0; i < 256; ++i) {
          ASSERT_EQ(pal[i].rgbRed, i);
          ASSERT_EQ(pal[i].rgbBlue, i);
          ASSERT_EQ(pal[i].rgbReserved, 255);
        }
        // An opaque grey picture: no transparency, and opaque once widened to 32 bits.
        EXPECT_FALSE(TOVANIC_IsTransparent(b.get()));
        TovanicBitmap* wide = TOVANIC_ConvertTo32Bits(b.get(), TOVANIC_ALPHA_STRAIGHT);
        ASSERT_NE(wide, nullptr);
        for (int y = 0; y < h; ++y) {
          const uint8_t* row = TOVANIC_GetScanLineTopDown(wide, y);
          for (int x = 0; x < w; ++x) {
            ASSERT_EQ(row[4 * x + 3], 255) << x << "," << y;
            ASSERT_EQ(row[4 * x], expected.at(x, y)) << x << "," << y;
          }
        }
        TOVANIC_Unload(wide);
      }
    }
  }
}

// Grey with alpha in two channels (no common writer makes them): colour bytes hold the grey
// plane, the alpha byte the second one, as sgitopnm reads channels 0 and 1.
TEST_F(SgiTest, TwoChannelsAreGreyAndAlpha) {
  const int w = 9, h = 4;
  std::vector<uint8_t> grey(w * h), alpha(w * h);
  for (int i = 0; i < w * h; ++i) {
    grey[i] = static_cast<uint8_t>(7 * i);
    alpha[i] = static_cast<uint8_t>(255 - 3 * i);
  }
  SgiHead head;
  head.x_size = w;
  head.y_size = h;
  head.z_size = 2;
  const std::vector<uint8_t> file = Verbatim(head, {grey, alpha});
  const std::string path = tntest::TempPath("two.sgi");
  tntest::WriteFile(path, file);
  tntest::Pnm g, a;
  MustRun("sgitopnm " + Quote(path) + " > " + Quote(path + ".g") +
          " 2>/dev/null && sgitopnm "
          "-channel 1 " +
          Quote(path) + " > " + Quote(path + ".a") + " 2>/dev/null");
  ASSERT_TRUE(tntest::ReadPnm(path + ".g", &g));
  ASSERT_TRUE(tntest::ReadPnm(path + ".a", &a));

  Bitmap b = LoadBytes(kSgi, file);
  ASSERT_TRUE(b);
  ASSERT_EQ(b.bpp(), 32);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Bitmap::Rgba c = b.At(x, y);
      EXPECT_EQ(c.r, g.at(x, y));
      EXPECT_EQ(c.g, g.at(x, y));
      EXPECT_EQ(c.b, g.at(x, y));
      EXPECT_EQ(c.a, a.at(x, y));
    }
  }
}

// ---- Header rules --------------------------------------------------------------------------

TEST_F(SgiTest, DimensionDecidesRowsAndChannels) {
  // Dimension 2: one channel whatever z size says.
  SgiHead head;
  head.dimension = 2;
  head.x_size = 3;
  head.y_size = 2;
  head.z_size = 3;
  Bitmap two = LoadBytes(kSgi, Verbatim(head, {{1, 2, 3, 4, 5, 6}}));
  ASSERT_TRUE(two);
  EXPECT_EQ(two.bpp(), 8);
  EXPECT_EQ(two.row(0)[0], 4);  // the second stored row is the top row
  EXPECT_EQ(two.row(1)[2], 3);

  // Dimension 1: a single row whatever y size says.
  head.dimension = 1;
  head.y_size = 50;
  Bitmap one = LoadBytes(kSgi, Verbatim(head, {{9, 8, 7}}));
  ASSERT_TRUE(one);
  EXPECT_EQ(one.height(), 1);
  EXPECT_EQ(one.row(0)[1], 8);
}

TEST_F(SgiTest, RefusedHeaders) {
  SgiHead base;
  base.x_size = 2;
  base.y_size = 2;
  base.z_size = 1;
  const std::vector<uint8_t> plane(4, 1);

  struct Case {
    const char* message;
    std::vector<uint8_t> file;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> f = Verbatim(base, {plane});
    f.resize(300);
    cases.push_back({"Incorrect header size", f});
  }
  {
    std::vector<uint8_t> f = Verbatim(base, {plane});
    f[1] = 0xDB;
    cases.push_back({"Invalid magic number", f});
  }
  {
    SgiHead h = base;
    h.bytes_per_channel = 2;
    cases.push_back({"No 16 bit support", Verbatim(h, {plane, plane})});
  }
  {
    SgiHead h = base;
    h.colour_map = 1;
    cases.push_back({"No colormap support", Verbatim(h, {plane})});
  }
  for (uint16_t z : {0, 5}) {
    SgiHead h = base;
    h.z_size = z;
    cases.push_back({"Invalid channel count", Verbatim(h, {plane, plane, plane, plane, plane})});
  }
  {
    // A row without samples cannot be decoded: width 0 is refused.
    SgiHead h = base;
    h.x_size = 0;
    cases.push_back(
        {"DIB allocation failed, maybe caused by an invalid image size or by a lack "
         "of memory",
         Verbatim(h, {plane})});
    cases.push_back(
        {"DIB allocation failed, maybe caused by an invalid image size or by a lack "
         "of memory",
         RunLength(h, {{{0x81, 5}, {0x81, 5}}})});
  }
  {
    std::vector<uint8_t> f = Verbatim(base, {plane});
    f.pop_back();
    cases.push_back({"EOF in image data", f});
  }
  {
    std::vector<uint8_t> f = RunLength(base, {{{0x02, 5}, {0x02, 6}}});
    f.resize(512 + 12);  // inside the length table
    cases.push_back({"EOF in run length encoding", f});
    f.resize(512 + 4);  // inside the start table
    cases.push_back({"EOF in run length encoding", f});
  }
  {
    std::vector<uint8_t> f = RunLength(base, {{{0x02, 5}, {0x02}}});
    cases.push_back({"EOF in image data", f});
    std::vector<uint8_t> g = RunLength(base, {{{0x02, 5}, {0x02, 6}}});
    Put32(g, 512 + 4, 100000);  // a row starting past the end
    cases.push_back({"EOF in image data", g});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Clear();
    EXPECT_FALSE(LoadBytes(kSgi, c.file));
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].first, kSgi);
    EXPECT_EQ(entries()[0].second, c.message);
  }
}

// ---- Run-length packets ---------------------------------------------------------------------

TEST_F(SgiTest, RunLengthPackets) {
  struct Case {
    const char* why;
    std::vector<uint8_t> row;  // encoded bytes of the single row
    std::vector<uint8_t> want;
  };
  const Case cases[] = {
      {"run then literal", {0x03, 7, 0x82, 1, 2}, {7, 7, 7, 1, 2}},
      {"zero control bytes are passed over", {0x00, 0x00, 0x05, 9}, {9, 9, 9, 9, 9}},
      {"a row longer than the read-ahead",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x85, 1, 2, 3, 4, 5},
       {1, 2, 3, 4, 5}},
      {"a run past the row end is cut", {0x02, 4, 0x7F, 6}, {4, 4, 6, 6, 6}},
      {"a literal packet past the row end is cut",
       {0x01, 3, 0x86, 1, 2, 3, 4, 5, 6},
       {3, 1, 2, 3, 4}},
      {"a literal packet of 0 samples does nothing", {0x80, 0x85, 1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SgiHead head;
    head.dimension = 1;
    head.x_size = 5;
    Bitmap b = LoadBytes(kSgi, RunLength(head, {{c.row}}));
    ASSERT_TRUE(b) << Last();
    EXPECT_EQ(std::vector<uint8_t>(b.row(0), b.row(0) + 5), c.want);
  }

  // The bytes of a cut literal packet are consumed: two rows stored back to back share the
  // stream, and the second starts where its table entry says.
  SgiHead head;
  head.dimension = 2;
  head.x_size = 2;
  head.y_size = 2;
  Bitmap b = LoadBytes(kSgi, RunLength(head, {{{0x83, 1, 2, 3}, {0x02, 8}}}));
  ASSERT_TRUE(b);
  EXPECT_EQ(b.row(1)[0], 1);
  EXPECT_EQ(b.row(1)[1], 2);
  EXPECT_EQ(b.row(0)[0], 8);
}

TEST_F(SgiTest, ValidateReadsTheMagic) {
  EXPECT_TRUE(legacytest::ValidateBytes(kSgi, {0x01, 0xDA}));
  EXPECT_FALSE(legacytest::ValidateBytes(kSgi, {0x01, 0xDB}));
  EXPECT_FALSE(legacytest::ValidateBytes(kSgi, {0x01}));
}

uint64_t SgiDeclaredBytes(const std::vector<uint8_t>& f) {
  auto be16 = [&](size_t at) { return uint64_t{f[at]} << 8 | f[at + 1]; };
  return be16(6) * be16(8) * 4;
}

TEST_F(SgiTest, MalformedFilesEndCleanly) {
  SgiHead head;
  head.x_size = 6;
  head.y_size = 3;
  head.z_size = 4;
  std::vector<std::vector<std::vector<uint8_t>>> rows(4);
  for (auto& channel : rows)
    channel = {{0x03, 1, 0x83, 4, 5, 6}, {0x86, 1, 2, 3, 4, 5, 6}, {0x06, 9}};
  legacytest::SweepMalformed(kSgi, RunLength(head, rows), 1500, 11, 0, SgiDeclaredBytes);
  std::vector<uint8_t> plane(18, 77);
  legacytest::SweepMalformed(kSgi, Verbatim(head, {plane, plane, plane, plane}), 500, 12, 0,
                             SgiDeclaredBytes);
}

}  // namespace
