// PICT plug-in: version-2 pictures written by ImageMagick and netpbm load with the pixels of
// ImageMagick's decode and of the source image; hand-made pictures for the opcode walk, the
// row readers, colour tables, resolution and every message; damaged files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imageplug/core/PluginRegistry.h"
#include "support/tn_test_support.h"
#include "tests/imageplug/codecs/plugin_harness.h"

using codectest::BitmapPtr;
using codectest::LoadBytes;
using codectest::MessageLog;
using codectest::Rgb;

namespace {

// Builds a new plug-in object on each call, so a test can call Pict() once for validating and
// again for loading.
Plugin Pict() { return codectest::MakePlugin(InitPICT, TOVANIC_FORMAT_PICT); }

// High byte first, as PICT stores its numbers. Bits above the low 16 are dropped, so callers must
// keep values under 65536.
void Put16(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
// Writes the upper half first. A resolution passed as dpi << 16 is a 16.16 fixed-point number: 72
// becomes 00 48 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v >> 16);
  Put16(out, v & 0xFFFF);
}
void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) {
  out.insert(out.end(), more.begin(), more.end());
}
// PICT order is top, left, bottom, right, so an image of w by h is Rect(0, 0, h, w), with the
// height before the width.
std::vector<uint8_t> Rect(unsigned top, unsigned left, unsigned bottom, unsigned right) {
  std::vector<uint8_t> r;
  Put16(r, top);
  Put16(r, left);
  Put16(r, bottom);
  Put16(r, right);
  return r;
}

// The 512-byte file header, size, frame, version 2 and a header opcode of the given dpi.
std::vector<uint8_t> Head(unsigned dpi = 72) {
  std::vector<uint8_t> out(512, 0);
  Put16(out, 0);
  // The 10 x 10 frame is only a placeholder. The tests expect the bitmap to take its size from the
  // raster's own rectangle, for example 6 x 2.
  Append(out, Rect(0, 0, 10, 10));
  // The version opcode 0x0011 with its operand 0x02FF, then the header opcode 0x0C00. They start
  // at offset 522, after 512 header bytes, 2 size bytes and 8 frame bytes.
  out.insert(out.end(), {0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00});
  // A top half of 0xFFFE selects the header form that carries the two resolutions written next.
  // The 12 zero bytes after them fill the header's 24 bytes of data.
  Put32(out, 0xFFFE0000u);
  Put32(out, dpi << 16);
  Put32(out, dpi << 16);
  Append(out, std::vector<uint8_t>(12, 0));
  return out;
}

// The 36 bytes of a pixel map that follow its row bytes and bounds. The caller writes those two
// first, and a colour table afterwards where the opcode has one.
std::vector<uint8_t> PixMapRecord(unsigned pixelSize, unsigned cmpCount, unsigned dpi = 72) {
  std::vector<uint8_t> p;
  Put16(p, 0);          // version
  Put16(p, 0);          // pack type
  Put32(p, 0);          // pack size
  Put32(p, dpi << 16);  // resolutions
  Put32(p, dpi << 16);
  // The pixel type: 16 marks direct colour, 0 marks indices into a colour table.
  Put16(p, pixelSize > 8 ? 16 : 0);
  Put16(p, pixelSize);
  Put16(p, cmpCount);
  Put16(p, pixelSize > 8 ? 8 : pixelSize);
  Put32(p, 0);
  Put32(p, 0);
  Put32(p, 0);
  return p;
}

// Colour table of (value, r, g, b) entries; bit 15 of the flags when byPosition.
std::vector<uint8_t> ColourTable(const std::vector<std::vector<unsigned>>& entries,
                                 bool byPosition) {
  std::vector<uint8_t> t;
  Put32(t, 0);
  Put16(t, byPosition ? 0x8000 : 0);
  // The table stores its entry count less one, so four entries write 3. The list must not be
  // empty, since 0 - 1 would be written as 0xFFFF.
  Put16(t, static_cast<unsigned>(entries.size() - 1));
  for (const auto& e : entries) {
    Put16(t, e[0]);
    // Multiplying by 257 repeats the byte in both halves: 40 becomes 10280, or 0x2828, whose high
    // byte is 40 again.
    for (int k = 1; k < 4; ++k) Put16(t, e[k] * 257);
  }
  return t;
}

// An 8-bit pixel map of w x h through opcode 0x98 with the given packed or plain rows.
std::vector<uint8_t> PixMap8(unsigned w, unsigned h, unsigned rowBytes,
                             const std::vector<uint8_t>& table, const std::vector<uint8_t>& rows) {
  std::vector<uint8_t> out = Head();
  Put16(out, 0x0098);
  // The top bit of the row bytes says that a pixel map record and a colour table follow. A plain
  // bitmap leaves it clear and has neither.
  Put16(out, 0x8000 | rowBytes);
  Append(out, Rect(0, 0, h, w));
  Append(out, PixMapRecord(8, 1));
  Append(out, table);
  // Source rectangle, destination rectangle and transfer mode: 8 + 8 + 2 bytes before the pixel
  // rows.
  Append(out, std::vector<uint8_t>(18, 0));
  Append(out, rows);
  Put16(out, 0x00FF);
  return out;
}

// ImageMagick's decode at 16 bits, each sample's high byte: colour tables hold 16-bit
// colours of which the reader keeps the high byte.
std::vector<uint8_t> ImDecode(const std::string& path) {
  const std::vector<uint8_t> wide =
      codectest::Tool(std::string(tntest::kConvert) + " " + tntest::Quote(path) +
                          " -depth 16 -endian MSB rgb:-",
                      "im_decode.raw");
  std::vector<uint8_t> out;
  // Samples are big-endian, so the even offsets hold the high bytes.
  for (size_t i = 0; i < wide.size(); i += 2) out.push_back(wide[i]);
  return out;
}

// Flattens the bitmap from the top row down as red, green, blue, the order of ImDecode's output,
// so the two vectors compare directly. A different pixel count shows up as a different length.
std::vector<uint8_t> OursRgb(TovanicBitmap* b) {
  std::vector<uint8_t> out;
  for (int y = 0; y < TOVANIC_GetHeight(b); ++y)
    for (int x = 0; x < TOVANIC_GetWidth(b); ++x) {
      const Rgb c = codectest::PixelRgb(b, x, y);
      out.insert(out.end(), {static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g),
                             static_cast<uint8_t>(c.b)});
    }
  return out;
}

// Covers both raster kinds: full colour must load as 32 bits, reduced colours as 8. At 300 pixels
// an indexed row passes 250 bytes, above which PICT stores the packed row length in two bytes
// instead of one.
TEST(PictLoad, ImageMagickPictures) {
  const struct {
    const char* args;
    int bpp;
  } cases[] = {
      {"rose:", 32},
      {"rose: -colors 16", 8},
      {"-size 300x4 gradient:red-blue", 32},
      {"-size 300x4 gradient:red-blue -colors 7", 8},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string path = tntest::TempPath("im" + std::to_string(n++) + ".pict");
    ASSERT_EQ(tntest::Run(std::string(tntest::kConvert) + " " + c.args + " " + tntest::Quote(path)), 0);
    const std::vector<uint8_t> file = tntest::ReadFile(path);
    EXPECT_TRUE(codectest::ValidateBytes(Pict(), file));
    // Must exist before the load, so that a failure can print the plug-in's own message.
    MessageLog log;
    BitmapPtr b = LoadBytes(Pict(), file);
    ASSERT_TRUE(b) << (log.Texts().empty() ? "" : log.Texts()[0]);
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), c.bpp);
    EXPECT_EQ(OursRgb(b.get()), ImDecode(path));
  }
}

TEST(PictLoad, NetpbmPictures) {
  for (const char* cmd : {"ppmpat -g2 30 10", "ppmpat -g3 300 3", "pgmramp -lr 12 4",
                          "pbmmake -gray 17 3"}) {
    SCOPED_TRACE(cmd);
    // ppmpat picks random colours: the picture is made once and converted from the file.
    const std::vector<uint8_t> ppm = codectest::Tool(std::string(cmd) + " | ppmtoppm", "src.ppm");
    tntest::Pnm ref;
    ASSERT_TRUE(tntest::ParsePnm(ppm, &ref));
    // Reads the src.ppm left by the previous command, so both the reference and the picture come
    // from the same pixels.
    const std::vector<uint8_t> file = codectest::Tool(
        "ppmtopict " + tntest::Quote(tntest::TempPath("src.ppm")), "netpbm.pict");
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(codectest::ValidateBytes(Pict(), file));
    BitmapPtr b = LoadBytes(Pict(), file);
    ASSERT_TRUE(b);
    // Sizes are asserted first because the loops below index the bitmap with the reference's
    // dimensions.
    ASSERT_EQ(TOVANIC_GetWidth(b.get()), ref.width);
    ASSERT_EQ(TOVANIC_GetHeight(b.get()), ref.height);
    for (int y = 0; y < ref.height; ++y)
      for (int x = 0; x < ref.width; ++x) {
        const Rgb c = codectest::PixelRgb(b.get(), x, y);
        // Scales a sample from the reference's range to 0..255, rounding down: 5 of 15 becomes 85.
        auto s = [&](int k) { return ref.at(x, y, k) * 255 / ref.maxval; };
        ASSERT_EQ(c, (Rgb{s(0), s(1), s(2)})) << x << "," << y;
      }
  }
}

TEST(PictLoad, HandMadeRasters) {
  {
    // A bitmap raster: set bits are index 1 (black); the header opcode's 300 dpi.
    std::vector<uint8_t> f = Head(300);
    Put16(f, 0x0090);
    // Two bytes per row with the top bit clear, so the bounds are followed directly by the two
    // rectangles and the mode.
    Put16(f, 2);
    Append(f, Rect(0, 0, 2, 10));
    Append(f, std::vector<uint8_t>(16, 0));
    Put16(f, 0);
    // Each row is two bytes for 10 pixels, and the last six bits are unused. A0 40 sets pixels 0,
    // 2 and 9; 01 C0 sets pixels 7, 8 and 9.
    f.insert(f.end(), {0xA0, 0x40, 0x01, 0xC0});
    Put16(f, 0x00FF);
    BitmapPtr b = LoadBytes(Pict(), f);
    ASSERT_TRUE(b);
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), 8);
    // The expected value matches 39.4 dots per metre for each dpi: 300 gives 11820, and 72 gives
    // 2836.8, cut to 2836 in the other tests.
    EXPECT_EQ(TOVANIC_GetDotsPerMeterX(b.get()), 11820);
    const uint8_t* top = TOVANIC_GetScanLineDownTop(b.get(), 1);
    const uint8_t* bottom = TOVANIC_GetScanLineDownTop(b.get(), 0);
    const std::vector<uint8_t> expectTop = {1, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    const std::vector<uint8_t> expectBottom = {0, 0, 0, 0, 0, 0, 0, 1, 1, 1};
    EXPECT_EQ(std::vector<uint8_t>(top, top + 10), expectTop);
    EXPECT_EQ(std::vector<uint8_t>(bottom, bottom + 10), expectBottom);
    EXPECT_EQ(codectest::PixelRgb(b.get(), 0, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(codectest::PixelRgb(b.get(), 1, 0), (Rgb{255, 255, 255}));
  }
  {
    // Direct bits of 16 bits: 0x7FFF is 248 in every channel; 72 dpi gives 2836.
    std::vector<uint8_t> f = Head();
    Put16(f, 0x009A);
    // The direct-bits opcode has a 4-byte base address and then the row bytes, all zero here. No
    // colour table follows the record.
    Append(f, std::vector<uint8_t>(6, 0));
    Append(f, Rect(0, 0, 1, 2));
    Append(f, PixMapRecord(16, 3));
    Append(f, std::vector<uint8_t>(18, 0));
    // Each channel has five bits, shifted up by three: 31 becomes 248 and not 255, and 0x0421
    // holds 1 per channel, which becomes 8.
    f.insert(f.end(), {0x7F, 0xFF, 0x04, 0x21});
    Put16(f, 0x00FF);
    BitmapPtr b = LoadBytes(Pict(), f);
    ASSERT_TRUE(b);
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), 32);
    EXPECT_EQ(TOVANIC_GetDotsPerMeterX(b.get()), 2836);
    const uint8_t* p = TOVANIC_GetScanLineDownTop(b.get(), 0);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 8),
              (std::vector<uint8_t>{248, 248, 248, 255, 8, 8, 8, 255}));
  }
  {
    // PackBits: 0xFE repeats 3 times, 0x80 is nothing, 0x02 takes 3 literals; a table
    // indexed by position; a second picture after the first is not read.
    std::vector<uint8_t> rows = {7, 0xFE, 1, 0x80, 0x02, 2, 3, 0};
    // The leading 7 counts the packed bytes of the row, not its pixels. They unpack to 3, 3, 3, 2,
    // 1, 0.
    rows.insert(rows.end(), {7, 0xFE, 3, 0x80, 0x02, 2, 1, 0});
    // Every entry carries the value 9, which is too large for a table of four. The load succeeds
    // only if the position is used in its place.
    const std::vector<uint8_t> table =
        ColourTable({{9, 10, 20, 30}, {9, 40, 50, 60}, {9, 70, 80, 90}, {9, 1, 2, 3}}, true);
    std::vector<uint8_t> f = PixMap8(6, 2, 8, table, rows);
    // Removes the end opcode 0x00FF, which would otherwise stop the reader before it came to the
    // second picture.
    f.pop_back();
    f.pop_back();
    Append(f, PixMap8(3, 3, 8, table, {}));
    BitmapPtr b = LoadBytes(Pict(), f);
    ASSERT_TRUE(b);
    EXPECT_EQ(TOVANIC_GetWidth(b.get()), 6);
    const uint8_t* top = TOVANIC_GetScanLineDownTop(b.get(), 1);
    EXPECT_EQ(std::vector<uint8_t>(top, top + 6), (std::vector<uint8_t>{1, 1, 1, 2, 3, 0}));
    const uint8_t* bottom = TOVANIC_GetScanLineDownTop(b.get(), 0);
    EXPECT_EQ(std::vector<uint8_t>(bottom, bottom + 6), (std::vector<uint8_t>{3, 3, 3, 2, 1, 0}));
    EXPECT_EQ(codectest::PixelRgb(b.get(), 0, 0), (Rgb{40, 50, 60}));
    EXPECT_EQ(codectest::PixelRgb(b.get(), 0, 1), (Rgb{1, 2, 3}));
    EXPECT_EQ(TOVANIC_GetPalette(b.get())[200].rgbRed, 200);  // grey ramp kept
  }
  {
    // A colour table of 300 entries: the first 256 are kept, nothing is written past them.
    std::vector<std::vector<unsigned>> entries;
    // Values 256 to 299 are below the table's size of 300, so they pass the size check and yet lie
    // outside a 256-entry palette.
    for (unsigned i = 0; i < 300; ++i) entries.push_back({i, i % 256, 7, 9});
    std::vector<uint8_t> rows = {0, 5, 6};
    BitmapPtr b = LoadBytes(Pict(), PixMap8(2, 1, 2, ColourTable(entries, false), rows));
    ASSERT_TRUE(b);
    EXPECT_EQ(codectest::PixelRgb(b.get(), 1, 0), (Rgb{6, 7, 9}));
  }
}

TEST(PictLoad, VersionOnePicture) {
  // One-byte opcodes: a clip region, then a bitmap raster; not recognised by signature.
  std::vector<uint8_t> f(512, 0);
  Put16(f, 0);
  Append(f, Rect(0, 0, 1, 10));
  // Version opcode 0x11 with version 1, then the one-byte clip opcode 0x01.
  f.insert(f.end(), {0x11, 0x01, 0x01});
  // A region's size includes its own two bytes: 2 + 8 for the rectangle makes 10.
  Put16(f, 10);
  Append(f, Rect(0, 0, 1, 10));
  f.push_back(0x90);
  Put16(f, 2);
  Append(f, Rect(0, 0, 1, 10));
  Append(f, std::vector<uint8_t>(18, 0));
  // FF 40 is the row, with pixel 8 clear and pixel 9 set. The last 0xFF is the one-byte end
  // opcode.
  f.insert(f.end(), {0xFF, 0x40, 0xFF});
  EXPECT_FALSE(codectest::ValidateBytes(Pict(), f));
  BitmapPtr b = LoadBytes(Pict(), f);
  ASSERT_TRUE(b);
  const uint8_t* row = TOVANIC_GetScanLineDownTop(b.get(), 0);
  EXPECT_EQ(std::vector<uint8_t>(row, row + 10),
            (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 1, 1, 0, 1}));
  // There is no header opcode to give a resolution, so the default of 72 dpi applies.
  EXPECT_EQ(TOVANIC_GetDotsPerMeterX(b.get()), 2836);
}

TEST(PictLoad, PackedRowsRunningPastTheRow) {
  // Rows that unpack to more bytes than the picture is wide are cut at the row's end.
  std::vector<uint8_t> rows = {5, 0x81, 5, 0x01, 6, 7};  // 128 fives, then 2 literals
  rows.insert(rows.end(), {10, 0x08, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  // The row bytes are 9 for a width of 3. The first row unpacks to 130 bytes, yet all five of its
  // packed bytes must be consumed, or the second row would not start at its count of 10.
  BitmapPtr b = LoadBytes(Pict(), PixMap8(3, 2, 9, ColourTable({{0, 0, 0, 0}}, true), rows));
  ASSERT_TRUE(b);
  const uint8_t* top = TOVANIC_GetScanLineDownTop(b.get(), 1);
  EXPECT_EQ(std::vector<uint8_t>(top, top + 3), (std::vector<uint8_t>{5, 5, 5}));
  const uint8_t* bottom = TOVANIC_GetScanLineDownTop(b.get(), 0);
  EXPECT_EQ(std::vector<uint8_t>(bottom, bottom + 3), (std::vector<uint8_t>{1, 2, 3}));
}

// A damaged picture and the exact text it must produce; the reason only labels a failing case.
struct MessageCase {
  const char* reason;
  std::vector<uint8_t> file;
  const char* message;
};

// Builds the cases in one reused buffer. Each push_back stores a copy, so later edits to f leave
// the earlier cases as they were.
std::vector<MessageCase> MessageCases() {
  std::vector<MessageCase> cases;
  std::vector<uint8_t> f = Head();
  Put16(f, 0x0001);  // clip region
  Put16(f, 10);
  Append(f, Rect(0, 0, 5, 5));
  Put16(f, 0x0022);  // a short line
  Append(f, std::vector<uint8_t>(6, 0));
  Put16(f, 0x00A1);  // long comment
  Put16(f, 100);
  Put16(f, 3);
  f.insert(f.end(), {1, 2, 3, 0});  // and a pad byte before the next opcode
  Put16(f, 0x00FF);
  cases.push_back({"drawing only", f, "PICT contained only vector data!"});
  // Drops the end opcode, the pad byte and the three comment bytes, so the file stops right after
  // a comment length of 3.
  f.resize(f.size() - 6);
  cases.push_back({"cut off before the end", f, "Invalid PICT file"});

  // 522 zero bytes reach just to the place where the version opcode is expected.
  f = std::vector<uint8_t>(522, 0);
  f.insert(f.end(), {0, 0, 0x12});
  cases.push_back({"no version opcode", f, "invalid header: version number missing."});
  f = std::vector<uint8_t>(522, 0);
  f.insert(f.end(), {0x11, 0x02, 0x00});
  cases.push_back({"version 2 without 0xFF", f, "invalid header: illegal version number."});

  f = Head();
  Put16(f, 0x0012);
  Put16(f, 7);
  cases.push_back({"pattern type 7", f, "Unknown pattern type."});

  f = Head();
  Put16(f, 0x8200);
  // The length of 6 ends after FF D9. The JPEG start marker FF D8 lies just beyond it and must not
  // be found.
  Put32(f, 6);
  f.insert(f.end(), {1, 2, 3, 4, 0xFF, 0xD9, 0xFF, 0xD8});
  cases.push_back({"QuickTime without JPEG", f, "PICT file contains unrecognized quicktime data."});

  // The value 5 is not below the table's two entries. With byPosition false it is used as the
  // index and rejected.
  cases.push_back({"table index beyond its size",
                   PixMap8(2, 1, 2, ColourTable({{0, 1, 1, 1}, {5, 2, 2, 2}}, false), {0, 1, 1}),
                   "pixel value greater than color table size."});

  f = Head();
  Put16(f, 0x0098);
  Put16(f, 0x8002);
  Append(f, Rect(0, 0, 1, 2));
  Append(f, PixMapRecord(3, 1));
  Append(f, ColourTable({{0, 1, 1, 1}}, true));
  Append(f, std::vector<uint8_t>(18, 0));
  f.insert(f.end(), {0, 0});
  cases.push_back({"pixel size 3", f, "Illegal bpp value in unpackbits: 3\n"});

  f = Head();
  Put16(f, 0x0098);
  Put16(f, 0x8002);
  // Top 5 and bottom 1 would give a negative height.
  Append(f, Rect(5, 0, 1, 2));
  cases.push_back({"inverted rectangle", f, "Invalid PICT file"});

  // A 32-bit pixel map whose row bytes (32768) cannot hold four planes of 9000 pixels.
  f = Head();
  Put16(f, 0x0098);
  Put16(f, 0x8000);
  // Four planes of 9000 pixels need 36000 bytes.
  Append(f, Rect(0, 0, 1, 9000));
  Append(f, PixMapRecord(32, 4));
  Append(f, ColourTable({{0, 0, 0, 0}}, true));
  Append(f, std::vector<uint8_t>(18, 0));
  f.insert(f.end(), {0, 3, 0x81, 1, 0x80});
  f.resize(f.size() + 400, 0);
  cases.push_back({"planes wider than the row", f, "Invalid PICT file"});
  return cases;
}

TEST(PictLoad, MessagesOfDamagedPictures) {
  for (const MessageCase& c : MessageCases()) {
    SCOPED_TRACE(c.reason);
    MessageLog log;
    EXPECT_FALSE(LoadBytes(Pict(), c.file));
    // Exactly one message per case, so nothing from the case before may still be in the list.
    ASSERT_EQ(codectest::Messages().size(), 1u);
    EXPECT_EQ(codectest::Messages()[0].first, TOVANIC_FORMAT_PICT);
    EXPECT_EQ(codectest::Messages()[0].second, c.message);
  }
  // The file ends inside the 512-byte header, and that is reported as a missing version, not as an
  // invalid file.
  MessageLog log;
  EXPECT_FALSE(LoadBytes(Pict(), std::vector<uint8_t>(100, 0)));
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"invalid header: version number missing."});
}

TEST(PictLoad, QuickTimeJpeg) {
  const CImageIoPlugin* jpeg = CImageIo::GetPlugin(TOVANIC_FORMAT_JPEG);
  if (jpeg == nullptr || jpeg->Procs().load_proc == nullptr)
    GTEST_SKIP() << "QuickTime pictures are decoded by the JPEG plug-in, not built in this tree";
  const std::vector<uint8_t> jpg = codectest::Tool(
      std::string(tntest::kConvert) + " -size 8x6 gradient:red-blue jpg:-", "qt.jpg");
  std::vector<uint8_t> f = Head(300);
  Put16(f, 0x8200);
  // The length covers 20 filler bytes as well as the JPEG, so the reader has to find where the
  // image starts.
  Put32(f, static_cast<uint32_t>(jpg.size() + 20));
  Append(f, std::vector<uint8_t>(20, 0));
  Append(f, jpg);
  BitmapPtr b = LoadBytes(Pict(), f);
  ASSERT_TRUE(b);
  EXPECT_EQ(TOVANIC_GetWidth(b.get()), 8);
  // The resolution comes from the 300 dpi in the picture's header opcode.
  EXPECT_EQ(TOVANIC_GetDotsPerMeterX(b.get()), 11820);
}

TEST(PictValidate, Signature) {
  EXPECT_TRUE(codectest::ValidateBytes(Pict(), PixMap8(1, 1, 1, ColourTable({{0, 0, 0, 0}}, true), {0, 0})));
  // A well-placed version 1 opcode is still refused: the signature accepts version 2 only,
  // although such files load.
  std::vector<uint8_t> v1(512 + 10, 0);
  v1.insert(v1.end(), {0x11, 0x01, 0xFF});
  EXPECT_FALSE(codectest::ValidateBytes(Pict(), v1));
  EXPECT_FALSE(codectest::ValidateBytes(Pict(), std::vector<uint8_t>(100, 0)));
}

TEST(PictRobustness, PrefixesAndFlips) {
  std::vector<std::vector<uint8_t>> fixtures;
  fixtures.push_back(codectest::Tool(
      std::string(tntest::kConvert) + " -size 9x4 gradient:red-blue pict:-", "a.pict"));
  fixtures.push_back(codectest::Tool(
      std::string(tntest::kConvert) + " -size 12x3 gradient:red-blue -colors 6 pict:-", "b.pict"));
  fixtures.push_back(codectest::Tool("ppmpat -g2 10 3 | ppmtopict", "c.pict"));
  // An empty fixture would leave the sweep with nothing to damage.
  for (const auto& f : fixtures) ASSERT_FALSE(f.empty());
  // Fixed seeds 7, 8 and 9, a different one for each fixture.
  uint64_t seed = 7;
  for (const auto& f : fixtures) codectest::Sweep(Pict(), f, 500, seed++);
}

}  // namespace
