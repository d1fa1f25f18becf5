// WBMP codec: files of pbmtowbmp loaded, our files read back by wbmptopbm, the multi-byte
// integers, extension headers, refused saves and malformed files.
#include <string>
#include <vector>

#include "legacy_test_util.h"

namespace {

using legacytest::Bitmap;
using legacytest::LoadBytes;
using legacytest::LoadPath;
using legacytest::MustRun;
using tntest::Quote;

constexpr int kWbmp = TOVANIC_FORMAT_WBMP;

class WbmpTest : public legacytest::MessageLog {};

// Saves through the plug-in into a memory stream; the bytes written, or nothing on failure.
bool SaveBytes(TovanicBitmap* bitmap, std::vector<uint8_t>* out) {
  TovanicMemory* stream = TOVANIC_OpenMemory(nullptr, 0);
  TovanicIO io;
  SetMemoryIO(&io);
  const bool ok = CImageIo::Save(kWbmp, &io, bitmap, stream, -1, 0, nullptr, 0.0);
  const uint8_t* data = TOVANIC_GetMemoryData(stream);
  out->assign(data, data + TOVANIC_GetMemoryLen(stream));
  TOVANIC_CloseMemory(stream);
  return ok;
}

TEST_F(WbmpTest, RoundTripsWithNetpbm) {
  for (const auto& size : {std::pair<int, int>{13, 6}, {300, 3}, {8, 1}}) {
    const auto [w, h] = size;
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const std::string tag = std::to_string(w);
    const std::string pgm = tntest::TempPath("wb" + tag + ".pgm");
    const std::string pbm = tntest::TempPath("wb" + tag + ".pbm");
    const std::string wbmp = tntest::TempPath("wb" + tag + ".wbmp");
    tntest::WriteFile(pgm, legacytest::MakePnm(w, h, 1, 60 + w));
    MustRun("pgmtopbm -threshold " + Quote(pgm) + " > " + Quote(pbm) +
            " 2>/dev/null && pbmtowbmp " + Quote(pbm) + " > " + Quote(wbmp));
    tntest::Pnm source;
    ASSERT_TRUE(tntest::ReadPnm(pbm, &source));

    // pbmtowbmp's file loads as the picture.
    Bitmap b = LoadPath(kWbmp, wbmp);
    ASSERT_TRUE(b) << Last();
    EXPECT_EQ(b.bpp(), 1);
    legacytest::ExpectEqualsPnm(b, source);

    // Our file is byte for byte pbmtowbmp's, and wbmptopbm reads the picture back.
    std::vector<uint8_t> saved;
    ASSERT_TRUE(SaveBytes(b.get(), &saved));
    EXPECT_EQ(saved, tntest::ReadFile(wbmp));
    const std::string ours = tntest::TempPath("ours" + tag + ".wbmp");
    tntest::WriteFile(ours, saved);
    MustRun("wbmptopbm " + Quote(ours) + " > " + Quote(ours + ".pbm"));
    tntest::Pnm back;
    ASSERT_TRUE(tntest::ReadPnm(ours + ".pbm", &back));
    EXPECT_EQ(back.samples, source.samples);
  }
}

TEST_F(WbmpTest, MultiByteSizes) {
  // Width 300 is read from 0x82 0x2C.
  std::vector<uint8_t> file = {0x00, 0x00, 0x82, 0x2C, 0x01};
  file.resize(file.size() + 38, 0xFF);
  Bitmap b = LoadBytes(kWbmp, file);
  ASSERT_TRUE(b);
  EXPECT_EQ(b.width(), 300);
  EXPECT_EQ(b.height(), 1);

  struct Case {
    int width;
    std::vector<uint8_t> encoded;
  };
  const Case cases[] = {
      {100, {0x64}}, {300, {0x82, 0x2C}}, {16384, {0x81, 0x80, 0x00}},
      {127, {0x7F}}, {128, {0x81, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Bitmap one =
        Bitmap(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, c.width, 1, 1, 0, 0, 0, 0));
    std::vector<uint8_t> saved;
    ASSERT_TRUE(SaveBytes(one.get(), &saved));
    std::vector<uint8_t> head = {0x00, 0x00};
    head.insert(head.end(), c.encoded.begin(), c.encoded.end());
    head.push_back(0x01);
    ASSERT_GE(saved.size(), head.size());
    EXPECT_EQ(std::vector<uint8_t>(saved.begin(), saved.begin() + static_cast<long>(head.size())),
              head);
    EXPECT_EQ(saved.size(), head.size() + (c.width + 7) / 8);
  }
}

TEST_F(WbmpTest, ExtensionHeadersArePassedOver) {
  const std::vector<uint8_t> plain = {0x00, 0x00, 0x03, 0x02, 0xA0, 0x40};
  // Type 00 (a bit field of two bytes), then type 11 (parameter 6 bytes, value 2 bytes).
  std::vector<uint8_t> extended = {0x00, 0x80, 0x80, 0x85, 0x05, 0x62};
  for (int i = 0; i < 8; ++i) extended.push_back(static_cast<uint8_t>(0x30 + i));
  extended.insert(extended.end(), {0x03, 0x02, 0xA0, 0x40});
  Bitmap a = LoadBytes(kWbmp, plain);
  Bitmap b = LoadBytes(kWbmp, extended);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(b.width(), 3);
  EXPECT_EQ(b.height(), 2);
  for (int y = 0; y < 2; ++y) EXPECT_EQ(a.row(y)[0], b.row(y)[0]);

  // A chain of headers that never ends is cut: the load ends whatever it finds after it.
  std::vector<uint8_t> endless = {0x00, 0x80};
  endless.resize(5000, 0xA0);
  LoadBytes(kWbmp, endless);
  // Streams ending inside the headers (a bit field, a header announcing another one).
  for (const std::vector<uint8_t>& cut :
       {std::vector<uint8_t>{0x00, 0x80, 0x80, 0x85}, std::vector<uint8_t>{0x00, 0x80, 0xA0},
        std::vector<uint8_t>{0x00, 0x80, 0xE1, 0x01}}) {
    Bitmap nothing = LoadBytes(kWbmp, cut);
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing.width(), 0);
  }
}

TEST_F(WbmpTest, LoadFailuresAndShortFiles) {
  EXPECT_FALSE(LoadBytes(kWbmp, {0x01, 0x00, 0x01, 0x01, 0x00}));
  EXPECT_EQ(Last(), "Unsupported format");
  EXPECT_EQ(entries().back().first, kWbmp);

  // Rows the file does not hold are black (0).
  Bitmap b = LoadBytes(kWbmp, {0x00, 0x00, 0x08, 0x03, 0xFF});
  ASSERT_TRUE(b);
  EXPECT_EQ(b.row(0)[0], 0xFF);
  EXPECT_EQ(b.row(1)[0], 0x00);
  EXPECT_EQ(b.At(0, 0).r, 255);
  EXPECT_EQ(b.At(0, 2).r, 0);
}

TEST_F(WbmpTest, RefusedSaves) {
  std::vector<uint8_t> saved;
  Bitmap grey(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 4, 4, 8, 0, 0, 0, 0));
  EXPECT_FALSE(SaveBytes(grey.get(), &saved));
  EXPECT_EQ(Last(), "Only 1-bit depth bitmaps can be saved as WBMP");
  EXPECT_TRUE(saved.empty());

  // The header holds 16 bits: wider or taller bitmaps are refused, nothing written.
  Bitmap wide(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 65536, 1, 1, 0, 0, 0, 0));
  Bitmap tall(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 1, 65536, 1, 0, 0, 0, 0));
  Bitmap widest(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 65535, 1, 1, 0, 0, 0, 0));
  EXPECT_FALSE(SaveBytes(wide.get(), &saved));
  EXPECT_TRUE(saved.empty());
  EXPECT_FALSE(SaveBytes(tall.get(), &saved));
  EXPECT_TRUE(saved.empty());
  EXPECT_TRUE(SaveBytes(widest.get(), &saved));
  EXPECT_EQ(saved.size(), 2u + 3u + 1u + 8192u);

  // A record without pixels, and null arguments.
  Bitmap header_only(TOVANIC_CreateBitmap(1, TOVANIC_IT_BITMAP, 0, 0, 8, 8, 1, 0, 0, 0, 0));
  EXPECT_FALSE(SaveBytes(header_only.get(), &saved));
  EXPECT_FALSE(SaveBytes(nullptr, &saved));
}

TEST_F(WbmpTest, MalformedFilesEndCleanly) {
  std::vector<uint8_t> file = {0x00, 0x80, 0x85, 0x05, 0x62, 1, 2, 3, 4, 5, 6, 7, 8, 0x0D, 0x05};
  for (int i = 0; i < 10; ++i) file.push_back(static_cast<uint8_t>(i * 37));
  legacytest::SweepMalformed(kWbmp, file, 1500, 31);
}

}  // namespace
