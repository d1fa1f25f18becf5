// CUT reader: files built here, checked against ImageMagick's CUT reader, the packet rules,
// the bounds on rows and pixels, malformed files.
#include <string>
#include <vector>

#include "legacy_test_util.h"

namespace {

using legacytest::Bitmap;
using legacytest::LoadBytes;
using legacytest::MustRun;
using tntest::Quote;

constexpr int kCut = TOVANIC_FORMAT_CUT;
const char* const kParsing = "Parsing error";

class CutTest : public legacytest::MessageLog {};

// A CUT file from encoded rows: the head (width, height, reserved, first row's byte
// count), then each row's packets closed by 0 and followed by the next row's byte count.
std::vector<uint8_t> Cut(int width, int height, const std::vector<std::vector<uint8_t>>& rows) {
  std::vector<uint8_t> v = {
      uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8), 0, 0};
  for (const auto& row : rows) {
    const size_t count = row.size() + 1;
    v.push_back(static_cast<uint8_t>(count));
    v.push_back(static_cast<uint8_t>(count >> 8));
    v.insert(v.end(), row.begin(), row.end());
    v.push_back(0);
  }
  return v;
}

// Packets of one row: runs of equal values, literal packets for the rest.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < pixels.size()) {
    size_t run = 1;
    while (i + run < pixels.size() && pixels[i + run] == pixels[i] && run < 127) ++run;
    if (run >= 3) {
      out.push_back(static_cast<uint8_t>(0x80 | run));
      out.push_back(pixels[i]);
      i += run;
      continue;
    }
    size_t n = 0;
    while (i + n < pixels.size() && n < 127) {
      if (i + n + 2 < pixels.size() && pixels[i + n] == pixels[i + n + 1] &&
          pixels[i + n] == pixels[i + n + 2])
        break;
      ++n;
    }
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), pixels.begin() + static_cast<long>(i),
               pixels.begin() + static_cast<long>(i + n));
    i += n;
  }
  return out;
}

TEST_F(CutTest, MatchesImageMagicksReader) {
  const int w = 37, h = 6;
  tntest::Rng rng(7);
  std::vector<std::vector<uint8_t>> rows, pixels;
  for (int y = 0; y < h; ++y) {
    std::vector<uint8_t> row;
    while (static_cast<int>(row.size()) < w) {
      const uint8_t v = static_cast<uint8_t>(rng.below(256));
      const uint32_t n = rng.below(2) ? 1 : 1 + rng.below(8);
      for (uint32_t k = 0; k < n && static_cast<int>(row.size()) < w; ++k) row.push_back(v);
    }
    row[0] = y == 0 ? 255 : row[0];  // full 8-bit range for ImageMagick's depth guess
    pixels.push_back(row);
    rows.push_back(Encode(row));
  }
  const std::vector<uint8_t> file = Cut(w, h, rows);
  const std::string path = tntest::TempPath("halo.cut");
  tntest::WriteFile(path, file);
  MustRun(std::string(tntest::kConvert) + " " + Quote(path) + " -depth 8 " + Quote(path + ".pgm"));
  tntest::Pnm expected;
  ASSERT_TRUE(tntest::ReadPnm(path + ".pgm", &expected));

  Bitmap b = LoadBytes(kCut, file);
  ASSERT_TRUE(b) << Last();
  EXPECT_EQ(b.bpp(), 8);
  legacytest::ExpectEqualsPnm(b, expected);
  for (int y = 0; y < h; ++y) EXPECT_EQ(std::vector<uint8_t>(b.row(y), b.row(y) + w), pixels[y]);
  const RGBQUAD* pal = TOVANIC_GetPalette(b.get());
  EXPECT_EQ(pal[77].rgbRed, 77);
  EXPECT_EQ(pal[77].rgbBlue, 77);
}

TEST_F(CutTest, PacketFailures) {
  struct Case {
    const char* why;
    std::vector<uint8_t> file;
  };
  std::vector<uint8_t> short_head = Cut(3, 1, {{0x83, 5}});
  short_head.resize(7);
  std::vector<uint8_t> ended = Cut(3, 2, {{0x83, 5}, {0x02, 1}});
  ended.resize(ended.size() - 1);
  std::vector<uint8_t> no_value = Cut(3, 1, {{0x83}});
  no_value.pop_back();
  const Case cases[] = {
      {"a literal past the row width", Cut(3, 1, {{0x02, 1, 2, 0x02, 3, 4}})},
      {"a run past the row width", Cut(3, 1, {{0x02, 1, 2, 0x82, 3}})},
      {"a short head", short_head},
      {"data ending early", ended},
      {"a run without its value", no_value},
      {"a row end without its byte count", {3, 0, 2, 0, 0, 0, 9, 0, 0x81, 5, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Clear();
    EXPECT_FALSE(LoadBytes(kCut, c.file));
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].first, kCut);
    EXPECT_EQ(entries()[0].second, kParsing);
  }

  // No pixels at all: null without a message.
  Clear();
  EXPECT_FALSE(LoadBytes(kCut, Cut(0, 4, {{0x81, 1}})));
  EXPECT_FALSE(LoadBytes(kCut, Cut(4, 0, {{0x81, 1}})));
  EXPECT_TRUE(entries().empty());
}

TEST_F(CutTest, DecodingStopsAtTheLastRowAndThePixelTotal) {
  // Short rows and more row ends than rows: decoding stops after the last row.
  std::vector<uint8_t> extra = Cut(4, 2, {{0x81, 9}, {0x82, 8}, {0x84, 7}, {0x84, 6}});
  Bitmap b = LoadBytes(kCut, extra);
  ASSERT_TRUE(b) << Last();
  EXPECT_EQ(std::vector<uint8_t>(b.row(0), b.row(0) + 4), (std::vector<uint8_t>{9, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(b.row(1), b.row(1) + 4), (std::vector<uint8_t>{8, 8, 0, 0}));

  // Row ends only: every row end is taken, then the image ends.
  std::vector<uint8_t> ends = {2, 0, 2, 0, 0, 0, 1, 0};
  for (int i = 0; i < 10; ++i) ends.insert(ends.end(), {0, 1, 0});
  Bitmap empty = LoadBytes(kCut, ends);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty.row(1)[0], 0);

  // The pixel total reached: nothing after it is read.
  std::vector<uint8_t> full = Cut(2, 1, {{0x82, 3}});
  full.insert(full.end(), {0x85, 1, 0x7F});
  Bitmap done = LoadBytes(kCut, full);
  ASSERT_TRUE(done);
  EXPECT_EQ(done.row(0)[1], 3);
  EXPECT_TRUE(entries().empty());
}

TEST_F(CutTest, HeaderOnlyAndValidate) {
  Bitmap b = LoadBytes(kCut, {5, 0, 3, 0, 0, 0, 0, 0}, TOVANIC_LOAD_HEADER_ONLY);
  ASSERT_TRUE(b);
  EXPECT_FALSE(TOVANIC_HasPixels(b.get()));
  EXPECT_EQ(b.width(), 5);
  EXPECT_EQ(b.height(), 3);
  EXPECT_EQ(TOVANIC_GetPalette(b.get())[200].rgbGreen, 200);
  EXPECT_FALSE(legacytest::ValidateBytes(kCut, Cut(3, 1, {{0x83, 5}})));
}

TEST_F(CutTest, MalformedFilesEndCleanly) {
  const std::vector<uint8_t> file =
      Cut(9, 3,
          {Encode({1, 1, 1, 1, 2, 3, 4, 5, 5}), Encode({9, 8, 7, 7, 7, 7, 7, 7, 1}),
           Encode({0, 0, 0, 0, 0, 0, 0, 0, 0})});
  legacytest::SweepMalformed(kCut, file, 1500, 61, 0, [](const std::vector<uint8_t>& f) {
    return (uint64_t{f[0]} | uint64_t{f[1]} << 8) * (uint64_t{f[2]} | uint64_t{f[3]} << 8);
  });
}

}  // namespace
