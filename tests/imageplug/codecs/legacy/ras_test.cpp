// Sun raster reader: netpbm and ImageMagick files against rasttopnm's decode (odd widths,
// standard and byte-encoded), hand-built files for the header, colour map and run-length
// rules, malformed files.
#include <string>
#include <vector>

#include "legacy_test_util.h"

namespace {

using legacytest::Bitmap;
using legacytest::LoadBytes;
using legacytest::LoadPath;
using legacytest::MustRun;
using tntest::Quote;

constexpr int kRas = TOVANIC_FORMAT_RAS;
// RefusedFiles compares this text whole, so it must match the reader's message character for
// character; there it stands for a depth of 16 and for a width or height of 65536.
const char* const kDibMessage =
    "DIB allocation failed, maybe caused by an invalid image size or by a lack of memory";

// Appends the value most significant byte first, the order of the header words: 21 becomes 00 00
// 00 15.
void Put32(std::vector<uint8_t>& v, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) v.push_back(static_cast<uint8_t>(value >> shift));
}

// Builds a whole file: eight 4-byte words (magic, width, height, depth, data length, type, map
// type, map length), then the map, then the data. Both lengths come from the vectors, so they
// agree with what follows unless a test alters the result. The data goes in as it is: a caller
// must supply the padding byte of rows with an odd byte count and, for type 2, bytes that are
// already encoded.
std::vector<uint8_t> Ras(uint32_t width, uint32_t height, uint32_t depth, uint32_t type,
                         uint32_t map_type, const std::vector<uint8_t>& map,
                         const std::vector<uint8_t>& data) {
  std::vector<uint8_t> v = {0x59, 0xA6, 0x6A, 0x95};
  Put32(v, width);
  Put32(v, height);
  Put32(v, depth);
  Put32(v, static_cast<uint32_t>(data.size()));
  Put32(v, type);
  Put32(v, map_type);
  Put32(v, static_cast<uint32_t>(map.size()));
  v.insert(v.end(), map.begin(), map.end());
  v.insert(v.end(), data.begin(), data.end());
  return v;
}

class RasTest : public legacytest::MessageLog {};

// One command that writes a raster. The alpha flag belongs with a command that uses {alpha}: it
// makes the test compare the loaded alpha with that source image.
struct WriterCase {
  const char* name;
  const char* source;   // "ppm", "pgm" or "pbm"
  const char* command;  // {in}, {alpha}, {out}
  int bpp;              // 0: 8 bits when the image has at most 256 colours, else 24
  bool alpha;
};

// The test finds the case of a written file by its index here. Placeholders stand without quotes
// because Fill puts in paths that are already quoted.
const WriterCase kWriters[] = {
    {"pnmtorast standard colour", "ppm", "pnmtorast -standard {in} > {out} 2>/dev/null", 0, false},
    {"pnmtorast run-length colour", "ppm", "pnmtorast -rle {in} > {out} 2>/dev/null", 0, false},
    {"pnmtorast standard grey", "pgm", "pnmtorast -standard {in} > {out}", 8, false},
    {"pnmtorast run-length grey", "pgm", "pnmtorast -rle {in} > {out}", 8, false},
    {"pnmtorast standard bitmap", "pbm", "pnmtorast -standard {in} > {out}", 1, false},
    {"pnmtorast run-length bitmap", "pbm", "pnmtorast -rle {in} > {out}", 1, false},
    {"ImageMagick colour", "ppm", "convert-im6.q16 {in} -depth 8 SUN:{out}", 24, false},
    {"ImageMagick palette", "ppm", "convert-im6.q16 {in} +dither -colors 20 -depth 8 SUN:{out}", 8,
     false},
    {"ImageMagick colour with alpha", "ppm",
     "convert-im6.q16 {in} {alpha} -alpha off -compose CopyOpacity -composite -depth 8 "
     "SUN:{out}",
     32, true},
};

std::string Fill(std::string command, const std::string& in, const std::string& alpha,
                 const std::string& out) {
  // The first pair spells out its type because the type of the braced list is deduced from it; the
  // two bare pairs then convert to it.
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{"{in}", in}, {"{alpha}", alpha}, {"{out}", out}}) {
    // The search starts again from the beginning after each replacement, so a path must not
    // contain its own placeholder, or the loop would not end.
    for (size_t at = command.find(key); at != std::string::npos; at = command.find(key))
      command.replace(at, key.size(), Quote(value));
  }
  return command;
}

TEST_F(RasTest, FilesOfOtherWritersEqualRasttopnm) {
  // Counts on across both sizes, so that the second size does not overwrite the rasters of the
  // first.
  int serial = 0;
  // Width 21 gives odd rows at 1 bit (3 bytes), 8 bits and 24 bits.
  for (const auto& size : {std::pair<int, int>{21, 4}, {150, 2}}) {
    const auto [w, h] = size;
    const std::string tag = std::to_string(w);
    const std::string ppm = tntest::TempPath("ras" + tag + ".ppm");
    const std::string pgm = tntest::TempPath("ras" + tag + ".pgm");
    const std::string pbm = tntest::TempPath("ras" + tag + ".pbm");
    const std::string alpha = tntest::TempPath("ras_alpha" + tag + ".pgm");
    // The widest image is noise throughout, so that it has more than 256 colours.
    tntest::WriteFile(ppm, legacytest::MakePnm(w, h, 3, 40 + w, w < 100));
    tntest::WriteFile(pgm, legacytest::MakePnm(w, h, 1, 41 + w));
    tntest::WriteFile(alpha, legacytest::MakePnm(w, h, 1, 42 + w));
    legacytest::CommandBatch batch;
    // The batch joins its commands with &&, in order, so the bitmap has to be made before the pbm
    // writers read it. The ppm, pgm and alpha files are already on disk by then.
    batch.Add("pgmtopbm -threshold " + Quote(pgm) + " > " + Quote(pbm) + " 2>/dev/null");
    std::vector<std::string> files;
    for (const WriterCase& c : kWriters) {
      const std::string source = std::string(c.source) == "ppm"   ? ppm
                                 : std::string(c.source) == "pgm" ? pgm
                                                                  : pbm;
      const std::string ras = tntest::TempPath("w" + std::to_string(serial++) + ".ras");
      batch.Add(Fill(c.command, source, alpha, ras));
      batch.Add("rasttopnm " + Quote(ras) + " > " + Quote(ras + ".pnm") + " 2>/dev/null");
      files.push_back(ras);
    }
    batch.Run();
    // One file was pushed per writer, in table order, so the same index serves both lists.
    for (size_t i = 0; i < files.size(); ++i) {
      const WriterCase& c = kWriters[i];
      const std::string& ras = files[i];
      SCOPED_TRACE(std::string(c.name) + " width " + tag);
      tntest::Pnm expected;
      ASSERT_TRUE(tntest::ReadPnm(ras + ".pnm", &expected));
      Bitmap b = LoadPath(kRas, ras);
      ASSERT_TRUE(b) << Last();
      // The pixel count serves as the colour count for the writers marked 0: 21 x 4 = 84 pixels
      // cannot exceed 256 colours, while the 150 x 2 image has 300 pixels of noise.
      EXPECT_EQ(b.bpp(), c.bpp != 0 ? c.bpp : (w * h > 256 ? 24 : 8));
      legacytest::ExpectEqualsPnm(b, expected);
      if (c.alpha) {
        // A PNM from rasttopnm holds no alpha, so alpha is checked against the image that was fed
        // to the writer.
        tntest::Pnm a;
        ASSERT_TRUE(tntest::ReadPnm(alpha, &a));
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) ASSERT_EQ(b.At(x, y).a, a.at(x, y)) << x << "," << y;
      }
    }
  }
}

TEST_F(RasTest, ByteEncodedRuns) {
  struct Case {
    const char* why;
    std::vector<uint8_t> data;
    std::vector<uint8_t> want;  // both rows of a 4 x 2 8-bit image, top row first
  };
  // Each case decodes to exactly 8 bytes, two rows of an even width without padding. In the last
  // one, 0x80 0x04 7 gives five sevens: two end row 0 and three begin row 1, before the literal 8.
  const Case cases[] = {
      {"0x80 0x00 is one byte 0x80",
       {0x80, 0x00, 1, 2, 3, 4, 5, 6, 7},
       {0x80, 1, 2, 3, 4, 5, 6, 7}},
      {"0x80 n v is n + 1 bytes v",
       {0x80, 0x03, 0x41, 9, 9, 9, 9},
       {0x41, 0x41, 0x41, 0x41, 9, 9, 9, 9}},
      {"a run goes on into the next row", {1, 2, 0x80, 0x04, 7, 8}, {1, 2, 7, 7, 7, 7, 7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Bitmap b = LoadBytes(kRas, Ras(4, 2, 8, 2, 0, {}, c.data));
    ASSERT_TRUE(b) << Last();
    std::vector<uint8_t> got(b.row(0), b.row(0) + 4);
    got.insert(got.end(), b.row(1), b.row(1) + 4);
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(RasTest, LongByteEncodedStream) {
  // More encoded bytes than the decoder reads ahead at once, a run across the block edge.
  std::vector<uint8_t> data;
  // Both literal stretches stay below 0x80 (at most 99 and 6), so none of their bytes can be taken
  // for the start of a run.
  for (int i = 0; i < 4090; ++i) data.push_back(static_cast<uint8_t>(i % 100));
  data.insert(data.end(), {0x80, 0xFF, 0x33});
  for (int i = 0; i < 3000; ++i) data.push_back(static_cast<uint8_t>(i % 7));
  // The width is the decoded length: 4090 literals + 256 bytes from the run 0x80 0xFF + 3000
  // literals = 7346.
  Bitmap b = LoadBytes(kRas, Ras(7346, 1, 8, 2, 0, {}, data));
  ASSERT_TRUE(b);
  const uint8_t* row = b.row(0);
  // These indices check both sides of each seam: 4089 % 100 = 89 is the last literal before the
  // run, and 4090 + 256 is the first one after it. A run one byte too long or too short would
  // shift the tail.
  EXPECT_EQ(row[4089], 89);
  EXPECT_EQ(row[4090], 0x33);
  EXPECT_EQ(row[4090 + 255], 0x33);
  EXPECT_EQ(row[4090 + 256], 0);
  EXPECT_EQ(row[7345], 2999 % 7);
}

TEST_F(RasTest, RowLayouts) {
  // 24 bits, RGB order (type 3) equals the standard file with blue and red exchanged.
  const std::vector<uint8_t> bgr = {1,  2,  3,  4,  5,  6,  7,  8,  9,  0,
                                    10, 11, 12, 13, 14, 15, 16, 17, 18, 0};
  // A stored row is 10 bytes, 9 of pixels and one of padding. The swap touches only the pixel
  // bytes, so the padding stays at offsets 9 and 19.
  std::vector<uint8_t> rgb = bgr;
  for (size_t row = 0; row < 2; ++row)
    for (size_t x = 0; x < 3; ++x) std::swap(rgb[row * 10 + 3 * x], rgb[row * 10 + 3 * x + 2]);
  Bitmap standard = LoadBytes(kRas, Ras(3, 2, 24, 1, 0, {}, bgr));
  Bitmap ordered = LoadBytes(kRas, Ras(3, 2, 24, 3, 0, {}, rgb));
  ASSERT_TRUE(standard);
  ASSERT_TRUE(ordered);
  for (int y = 0; y < 2; ++y)
    EXPECT_EQ(std::vector<uint8_t>(standard.row(y), standard.row(y) + 9),
              std::vector<uint8_t>(ordered.row(y), ordered.row(y) + 9));
  EXPECT_EQ(standard.row(1)[0], 10);  // the padding byte of row 0 was dropped

  // 8 bits, odd width: one padding byte per row.
  Bitmap grey = LoadBytes(kRas, Ras(3, 2, 8, 1, 0, {}, {1, 2, 3, 99, 4, 5, 6, 99}));
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey.row(1)[0], 4);

  // 32 bits, odd width: no padding; the leading byte is alpha.
  Bitmap rgba = LoadBytes(kRas, Ras(1, 2, 32, 1, 0, {}, {200, 1, 2, 3, 100, 4, 5, 6}));
  // Type 1 stores alpha, blue, green, red, so row 1 (100, 4, 5, 6) has blue 4 and red 6. Type 3
  // below keeps alpha first but stores red before blue.
  ASSERT_TRUE(rgba);
  EXPECT_EQ(rgba.At(0, 1).a, 100);
  EXPECT_EQ(rgba.At(0, 1).b, 4);
  EXPECT_EQ(rgba.At(0, 1).r, 6);
  Bitmap argb = LoadBytes(kRas, Ras(1, 1, 32, 3, 0, {}, {200, 1, 2, 3}));
  ASSERT_TRUE(argb);
  EXPECT_EQ(argb.At(0, 0).r, 1);
  EXPECT_EQ(argb.At(0, 0).b, 3);
  EXPECT_EQ(argb.At(0, 0).a, 200);

  // A stream ending inside the pixels: the missing bytes are zero, and no message.
  Bitmap cut = LoadBytes(kRas, Ras(3, 2, 8, 1, 0, {}, {1, 2, 3, 99, 4}));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut.row(1)[0], 4);
  EXPECT_EQ(cut.row(1)[1], 0);
  // Covers every load of this test, as the log is cleared only in SetUp.
  EXPECT_TRUE(entries().empty());
}

TEST_F(RasTest, ColourMaps) {
  // Equal-RGB map of 2 entries on an 8-bit image; the rest keep the grey default.
  Bitmap mapped = LoadBytes(kRas, Ras(2, 1, 8, 1, 1, {10, 20, 30, 40, 50, 60}, {0, 1}));
  // The map is stored by plane: reds 10, 20, then greens 30, 40, then blues 50, 60. Entry 0 is
  // therefore 10, 30, 50, not the first three bytes.
  ASSERT_TRUE(mapped);
  const RGBQUAD* pal = TOVANIC_GetPalette(mapped.get());
  EXPECT_EQ(pal[0].rgbRed, 10);
  EXPECT_EQ(pal[0].rgbGreen, 30);
  EXPECT_EQ(pal[0].rgbBlue, 50);
  EXPECT_EQ(pal[1].rgbRed, 20);
  EXPECT_EQ(pal[2].rgbRed, 2);

  // No map: grey ramp at 8 bits; at 1 bit set bits are black, as Sun monochrome rasters are
  // drawn (rasttopnm and ImageMagick agree).
  Bitmap grey = LoadBytes(kRas, Ras(1, 1, 8, 1, 0, {}, {0, 0}));
  ASSERT_TRUE(grey);
  EXPECT_EQ(TOVANIC_GetPalette(grey.get())[200].rgbGreen, 200);
  Bitmap mono = LoadBytes(kRas, Ras(8, 1, 1, 1, 0, {}, {0xF0, 0}));
  // 0xF0 sets the four leftmost pixels, so pixel 0 is black and pixel 7 white; the second data
  // byte is padding.
  ASSERT_TRUE(mono);
  EXPECT_EQ(mono.At(0, 0).r, 0);
  EXPECT_EQ(mono.At(7, 0).r, 255);

  // A raw map and a map on a 24-bit image are read and not used.
  Bitmap raw = LoadBytes(kRas, Ras(1, 1, 24, 1, 2, {1, 2, 3, 4, 5}, {7, 8, 9, 0}));
  // Blue 7 shows that all 5 map bytes were passed over, since the pixels start right behind the
  // map.
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw.At(0, 0).b, 7);
  Bitmap ignored = LoadBytes(kRas, Ras(1, 1, 24, 1, 1, {1, 2, 3}, {7, 8, 9, 0}));
  ASSERT_TRUE(ignored);
  EXPECT_EQ(ignored.At(0, 0).b, 7);
}

TEST_F(RasTest, HeaderOnlyKeepsThePalette) {
  // The file ends after its map, with no pixel data at all. The three map bytes make a single
  // entry whose green is 20.
  Bitmap b = LoadBytes(kRas, Ras(5, 3, 8, 1, 1, {10, 20, 30}, {}), TOVANIC_LOAD_HEADER_ONLY);
  ASSERT_TRUE(b);
  EXPECT_FALSE(TOVANIC_HasPixels(b.get()));
  EXPECT_EQ(b.width(), 5);
  EXPECT_EQ(TOVANIC_GetPalette(b.get())[0].rgbGreen, 20);
}

TEST_F(RasTest, RefusedFiles) {
  struct Case {
    const char* message;
    std::vector<uint8_t> file;
  };
  std::vector<uint8_t> bad_magic = Ras(1, 1, 8, 1, 0, {}, {0, 0});
  bad_magic[3] = 0x96;
  std::vector<uint8_t> short_head = Ras(1, 1, 8, 1, 0, {}, {});
  // Cuts the last byte of the 32-byte header. The magic itself is intact, yet the same message is
  // expected.
  short_head.resize(31);
  // 65536 is one more than 16 bits can hold. The map of the last case has 9 bytes, three entries,
  // while a 1-bit image has only two colours.
  const Case cases[] = {
      {"Invalid magic number", bad_magic},
      {"Invalid magic number", short_head},
      {kDibMessage, Ras(1, 1, 16, 1, 0, {}, {0, 0})},
      {kDibMessage, Ras(65536, 1, 8, 1, 0, {}, {0, 0})},
      {kDibMessage, Ras(1, 65536, 8, 1, 0, {}, {0, 0})},
      {"Unsupported format", Ras(1, 1, 8, 6, 0, {}, {0, 0})},
      {"Invalid palette", Ras(8, 1, 1, 1, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The log gathers messages across loads, so it is emptied for each case; the count of one then
    // belongs to this file alone.
    Clear();
    EXPECT_FALSE(LoadBytes(kRas, c.file));
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].first, kRas);
    EXPECT_EQ(entries()[0].second, c.message);
  }
}

TEST_F(RasTest, ValidateReadsTheMagic) {
  EXPECT_TRUE(legacytest::ValidateBytes(kRas, {0x59, 0xA6, 0x6A, 0x95}));
  EXPECT_FALSE(legacytest::ValidateBytes(kRas, {0x59, 0xA6, 0x6A, 0x94}));
  EXPECT_FALSE(legacytest::ValidateBytes(kRas, {0x59, 0xA6, 0x6A}));
}

// Size estimate for the sweep, from the width at offset 4 and the height at offset 8. It reads up
// to offset 11 without a length check; SweepMalformed calls it only on changed copies of full
// length, not on prefixes.
uint64_t RasDeclaredBytes(const std::vector<uint8_t>& f) {
  auto be32 = [&](size_t at) {
    return (uint64_t{f[at]} << 24) | (uint64_t{f[at + 1]} << 16) | (uint64_t{f[at + 2]} << 8) |
           f[at + 3];
  };
  // Four bytes a pixel is the figure for 32 bits, whatever depth the header gives. The 5 x 3 file
  // counts as 60 bytes; with the top bit of its width set it would count as about 25 GB and be
  // skipped.
  return be32(4) * be32(8) * 4;
}

TEST_F(RasTest, MalformedFilesEndCleanly) {
  std::vector<uint8_t> map(3 * 4);
  for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(i * 20);
  // The data mixes literals, two runs and an escaped 0x80. It decodes to 13 bytes where three
  // padded rows of 5 need 18, so even the unchanged stream ends early.
  legacytest::SweepMalformed(
      kRas, Ras(5, 3, 8, 2, 1, map, {0x80, 0x05, 3, 1, 2, 0x80, 0x00, 4, 0x80, 0x02, 1}), 1500, 21,
      0, RasDeclaredBytes);
  std::vector<uint8_t> pixels(3 * 4 * 2, 0x55);
  // The second sweep covers the unencoded path with 32-bit RGB order: 24 bytes fill two rows of
  // three pixels exactly, so every shorter prefix is missing something.
  legacytest::SweepMalformed(kRas, Ras(3, 2, 32, 3, 0, {}, pixels), 500, 22, 0, RasDeclaredBytes);
}

}  // namespace
