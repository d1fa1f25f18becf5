// In-memory DIB decoding: BMP files written by ImageMagick at 1, 4, 8, 24 and 32 bits
// without their file header decode to the pixels ImageMagick reports; row-size rules,
// top-down DIBs, bit fields, wrapping (with rows too short to wrap), Group 4 payloads
// coded by libtiff, and a robustness sweep of the payload.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imageplug/codecs/builtin/fax/DibDecoder.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LoadSave.h"
#include "support/tn_test_support.h"
#include "tests/imageplug/codecs/fax/fax_test_helpers.h"

namespace {

// Builds DIBs in memory, passes them to TOVANIC_CreateBitmapFromGdiDib and checks what comes back.
// MakeDib writes the header, colour table and data one after another for most of the tests, while
// the ImageMagick test strips the 14-byte file header from real BMP files. The call gets a bare
// pointer, so the header fields alone tell it how far to read, and the vector behind the pointer
// must have that many bytes. A wrapping bitmap points into that vector, so the vector has to
// outlive it. The sweeps near the end damage payloads, tables and header fields and assert nothing
// about the bitmaps they get.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}
// Only the top byte needs the cast: the bytes promote to int, and a value of 0x80 or more shifted
// left by 24 would not fit in a signed int.
uint32_t Get32(const std::vector<uint8_t>& v, size_t at) {
  return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | static_cast<uint32_t>(v[at + 3]) << 24;
}

// A 40-byte header, the table, then the data.
std::vector<uint8_t> MakeDib(int width, int height, int bpp, uint32_t compression,
                             uint32_t imageSize, uint32_t colorsUsed,
                             const std::vector<uint8_t>& table, const std::vector<uint8_t>& data) {
  // The zero fill also supplies the last field, important colours at offset 36, which is not
  // written below.
  std::vector<uint8_t> v(40, 0);
  Put32(v, 0, 40);
  Put32(v, 4, static_cast<uint32_t>(width));
  // A negative height marks a top-down DIB and goes through as two's complement: -5 is stored as
  // 0xFFFFFFFB.
  Put32(v, 8, static_cast<uint32_t>(height));
  Put16(v, 12, 1);
  Put16(v, 14, static_cast<uint16_t>(bpp));
  Put32(v, 16, compression);
  Put32(v, 20, imageSize);
  // The two resolutions differ, 3780 across and 2000 down, so a test that reads them notices if
  // they are swapped.
  Put32(v, 24, 3780);
  Put32(v, 28, 2000);
  Put32(v, 32, colorsUsed);
  // Nothing is padded or checked here. The caller has to match the table to the depth and the
  // colours used, because the pixels start wherever the table ends: 12 bytes of masks put them at
  // offset 52.
  v.insert(v.end(), table.begin(), table.end());
  v.insert(v.end(), data.begin(), data.end());
  return v;
}

// Colour of pixel (x, y from the top) as red, green, blue.
void PixelRgb(TovanicBitmap* b, int x, int y, int rgb[3]) {
  const uint8_t* row = TOVANIC_GetScanLineTopDown(b, y);
  const int bpp = TOVANIC_GetBPP(b);
  if (bpp <= 8) {
    const int perByte = 8 / bpp;
    // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 gives perByte 2 and shift (2 -
    // 1 - 1) * 4 = 0, the low half of byte 1.
    const int shift = (perByte - 1 - x % perByte) * bpp;
    const int index = (row[x / perByte] >> shift) & ((1 << bpp) - 1);
    const RGBQUAD& q = TOVANIC_GetPalette(b)[index];
    rgb[0] = q.rgbRed, rgb[1] = q.rgbGreen, rgb[2] = q.rgbBlue;
  } else {
    // Fits 24 and 32 bits only, where the bytes are stored blue, green, red; a 16-bit pixel has no
    // third byte to read.
    const uint8_t* p = row + x * (bpp / 8);
    rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
  }
}

// The reference pixels come from converting the BMP itself, not the source picture, so the colours
// lost when reducing to 1, 4 or 8 bits are already lost on both sides and the comparison can be
// exact.
TEST(DibDecode, ImageMagickBmpsWithoutTheirFileHeader) {
  const std::string src = tntest::TempPath("src.png");
  ASSERT_EQ(
      tntest::Run(std::string(tntest::kConvert) + " -size 37x19 gradient:red-blue " +
                  "-fill '#20C040' -draw 'circle 18,9 18,16' -fill black -draw 'line 0,0 36,18' " +
                  tntest::Quote(src)),
      0);
  struct Case {
    const char* name;
    const char* options;
    int bpp;
  };
  const Case cases[] = {
      {"1 bit", "-type bilevel", 1},
      {"4 bits", "-colors 9 -type palette", 4},
      {"8 bits", "-colors 200 -type palette", 8},
      {"24 bits", "-type truecolor", 24},
      {"32 bits", "-alpha set -channel A -evaluate set 60% +channel -define bmp3:alpha=true", 32},
  };
  for (const Case& c : cases) {
    const std::string bmp = tntest::TempPath("im.bmp");
    const std::string ppm = tntest::TempPath("im.ppm");
    ASSERT_EQ(tntest::Run(std::string(tntest::kConvert) + " " + tntest::Quote(src) + " " +
                          c.options + " -compress none BMP3:" + tntest::Quote(bmp)),
              0)
        << c.name;
    ASSERT_EQ(tntest::Run(std::string(tntest::kConvert) + " " + tntest::Quote(bmp) +
                          " -alpha off -depth 8 PPM:" + tntest::Quote(ppm)),
              0)
        << c.name;
    const std::vector<uint8_t> file = tntest::ReadFile(bmp);
    // More than 14 + 40 bytes, so the fixed offsets 10 and 28 read below lie inside the file.
    ASSERT_GT(file.size(), 54u);
    // Offset 28 is 14 bytes of file header plus 14 into the info header, the low byte of the bit
    // count. ImageMagick may pick a smaller depth if the picture allows it, and the case would
    // then test the wrong path.
    ASSERT_EQ(file[28], c.bpp) << c.name << ": ImageMagick chose another depth";
    std::vector<uint8_t> dib(file.begin() + 14, file.end());
    tntest::Pnm ref;
    ASSERT_TRUE(tntest::ReadPnm(ppm, &ref));
    TOVANIC_FORMAT format = TOVANIC_FORMAT_UNKNOWN;
    TovanicBitmap* loaded =
        TOVANIC_LoadU(&format, bmp.c_str(), false, true, false, false, false, nullptr, 1.0f);
    ASSERT_NE(loaded, nullptr) << c.name;
    EXPECT_EQ(format, TOVANIC_FORMAT_BMP);

    for (int wrap : {0, 1}) {
      // Taken before the call so that any write into the caller's DIB shows up in the comparison
      // at the end of the pass.
      const std::vector<uint8_t> before = dib;
      TovanicBitmap* b = TOVANIC_CreateBitmapFromGdiDib(dib.data(), wrap);
      ASSERT_NE(b, nullptr) << c.name;
      ASSERT_EQ(TOVANIC_GetWidth(b), ref.width);
      ASSERT_EQ(TOVANIC_GetHeight(b), ref.height);
      EXPECT_EQ(TOVANIC_GetBPP(b), c.bpp);
      EXPECT_EQ(TOVANIC_GetDotsPerMeterX(b), static_cast<int>(Get32(dib, 24)));
      if (wrap) {
        // Pixel data where the file header said it starts.
        EXPECT_EQ(TOVANIC_GetBits(b), dib.data() + (Get32(file, 10) - 14)) << c.name;
      }
      for (int y = 0; y < ref.height; ++y) {
        for (int x = 0; x < ref.width; ++x) {
          int rgb[3];
          PixelRgb(b, x, y, rgb);
          for (int k = 0; k < 3; ++k)
            ASSERT_EQ(rgb[k], ref.at(x, y, k) * 255 / ref.maxval)
                << c.name << " wrap " << wrap << " at " << x << "," << y;
        }
      }
      // The same bitmap as the file's load.
      ASSERT_EQ(TOVANIC_GetBPP(loaded), c.bpp);
      // (The BMP reader sets the unused fourth byte of 32-bit pixels; the DIB keeps it.)
      const size_t rowBytes = (static_cast<size_t>(ref.width) * c.bpp + 7) / 8;
      for (int y = 0; y < ref.height; ++y) {
        const uint8_t* a = TOVANIC_GetScanLineTopDown(b, y);
        const uint8_t* l = TOVANIC_GetScanLineTopDown(loaded, y);
        for (size_t i = 0; i < rowBytes; ++i) {
          if (c.bpp == 32 && i % 4 == 3) continue;
          ASSERT_EQ(a[i], l[i]) << c.name << " row " << y << " byte " << i;
        }
      }
      // Compares the full palette, 16 entries at 4 bits even though the picture has at most 9
      // colours, so unused entries must agree as well. The reserved byte is left out.
      if (c.bpp <= 8) {
        for (int i = 0; i < (1 << c.bpp); ++i) {
          const RGBQUAD& p = TOVANIC_GetPalette(b)[i];
          const RGBQUAD& q = TOVANIC_GetPalette(loaded)[i];
          EXPECT_TRUE(p.rgbRed == q.rgbRed && p.rgbGreen == q.rgbGreen && p.rgbBlue == q.rgbBlue)
              << c.name << " palette " << i;
        }
      }
      TOVANIC_Unload(b);
      // Compared after the unload, so writes made while releasing a wrapping bitmap would be
      // caught too.
      EXPECT_EQ(dib, before) << "the DIB stays untouched";
    }
    TOVANIC_Unload(loaded);
  }
}

// Each block sets up one header and reads a few bytes whose values reveal which offset they came
// from. All calls here pass wrap 0, and must: MakeDib returns a temporary that is gone once the
// statement ends, so the bitmap needs its own copy of the pixels.
TEST(DibDecode, RowRulesAndTypes) {
  // 3x5 at 24 bits: stride 12.
  std::vector<uint8_t> data(12 * 5);
  // The 60 values all differ, because 7 has no common factor with 256, so a row read from a wrong
  // offset cannot match by chance.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);

  // Top-down: same storage order, flag set.
  TovanicBitmap* b =
      TOVANIC_CreateBitmapFromGdiDib(MakeDib(3, -5, 24, 0, 0, 0, {}, data).data(), 0);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(TOVANIC_IsTopDown(b));
  EXPECT_EQ(TOVANIC_GetHeight(b), 5);
  EXPECT_EQ(TOVANIC_GetScanLineTopDown(b, 0)[0], data[0]);
  // Row 4 starts at 4 * 12 = 48. The first stored row is the top one here.
  EXPECT_EQ(TOVANIC_GetScanLineTopDown(b, 4)[0], data[48]);
  EXPECT_EQ(TOVANIC_GetDotsPerMeterY(b), 2000);
  TOVANIC_Unload(b);

  // An image size that covers three rows only.
  b = TOVANIC_CreateBitmapFromGdiDib(MakeDib(3, 5, 24, 0, 36, 0, {}, data).data(), 0);
  ASSERT_NE(b, nullptr);
  // 36 bytes at 12 per row make 3 rows, so the image size overrides the header's height of 5.
  EXPECT_EQ(TOVANIC_GetHeight(b), 3);
  EXPECT_EQ(TOVANIC_GetScanLineDownTop(b, 2)[0], data[24]);
  TOVANIC_Unload(b);

  // Longer rows (16 bytes each): the row size follows the image size.
  std::vector<uint8_t> wide(16 * 5);
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<uint8_t>(i);
  b = TOVANIC_CreateBitmapFromGdiDib(MakeDib(3, 5, 24, 0, 80, 0, {}, wide).data(), 0);
  ASSERT_NE(b, nullptr);
  // 80 / 5 = 16 bytes a row, so row 3 starts at byte 48, which holds 48. The usual 12-byte stride
  // would have given 36.
  EXPECT_EQ(TOVANIC_GetScanLineDownTop(b, 3)[0], 48);
  TOVANIC_Unload(b);

  // 8 bits with colours used 0: 256 table entries, pixels 1024 bytes after the header.
  std::vector<uint8_t> table(1024);
  // Only the blue byte is set, counting down, so entry 7 holds 255 - 7 = 248 and differs from its
  // own index.
  for (int i = 0; i < 256; ++i) table[4 * i] = static_cast<uint8_t>(255 - i);
  std::vector<uint8_t> px(4 * 2, 0);
  px[0] = 7;
  b = TOVANIC_CreateBitmapFromGdiDib(MakeDib(2, 2, 8, 0, 0, 0, table, px).data(), 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(TOVANIC_GetScanLineDownTop(b, 0)[0], 7);
  EXPECT_EQ(TOVANIC_GetPalette(b)[7].rgbBlue, 248);
  // The table stores 0 in this byte, so the 255 is put there by the decoder.
  EXPECT_EQ(TOVANIC_GetPalette(b)[7].rgbReserved, 255);
  TOVANIC_Unload(b);

  // 16 bits: grey without bit fields, 5-6-5 with them.
  std::vector<uint8_t> px16(4 * 2, 0x11);
  b = TOVANIC_CreateBitmapFromGdiDib(MakeDib(2, 2, 16, 0, 0, 0, {}, px16).data(), 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(TOVANIC_GetImageType(b), TOVANIC_IT_UINT16);
  TOVANIC_Unload(b);
  std::vector<uint8_t> masks(12);
  // The masks stand where a colour table would, in the order red, green, blue, and compression 3
  // announces them.
  Put32(masks, 0, 0xF800);
  Put32(masks, 4, 0x7E0);
  Put32(masks, 8, 0x1F);
  b = TOVANIC_CreateBitmapFromGdiDib(MakeDib(2, 2, 16, 3, 0, 0, masks, px16).data(), 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(TOVANIC_GetImageType(b), TOVANIC_IT_BITMAP);
  EXPECT_EQ(TOVANIC_GetRedMask(b), 0xF800u);
  EXPECT_EQ(TOVANIC_GetGreenMask(b), 0x7E0u);
  EXPECT_EQ(TOVANIC_GetBlueMask(b), 0x1Fu);
  // The first mask byte is 0x00, so reading 0x11 proves that the pixels are taken from after the
  // masks.
  EXPECT_EQ(TOVANIC_GetScanLineDownTop(b, 0)[0], 0x11);
  TOVANIC_Unload(b);

  // Refusals.
  EXPECT_EQ(TOVANIC_CreateBitmapFromGdiDib(nullptr, 0), nullptr);
  // Each of these headers spoils one field: width 0, height 0, then depths of 0 and 12 bits. The
  // answer is null rather than an empty bitmap.
  EXPECT_EQ(TOVANIC_CreateBitmapFromGdiDib(MakeDib(0, 5, 24, 0, 0, 0, {}, data).data(), 0),
            nullptr);
  EXPECT_EQ(TOVANIC_CreateBitmapFromGdiDib(MakeDib(3, 0, 24, 0, 0, 0, {}, data).data(), 0),
            nullptr);
  EXPECT_EQ(TOVANIC_CreateBitmapFromGdiDib(MakeDib(3, 5, 0, 0, 0, 0, {}, data).data(), 0), nullptr);
  EXPECT_EQ(TOVANIC_CreateBitmapFromGdiDib(MakeDib(3, 5, 12, 0, 0, 0, {}, data).data(), 0),
            nullptr);
  EXPECT_EQ(TOVANIC_CreateBitmapFromGdiDib(MakeDib(3, 5, 24, 4, 8, 0, {}, data).data(), 0), nullptr)
      << "a payload no plug-in recognises";
}

TEST(DibDecode, WrapOnlyRowsLongEnoughForTheirPixels) {
  // 10 pixels at 24 bits need 30 bytes a row; an image size of 2 x 20 bytes gives rows of
  // 20 bytes. Such rows are copied, never wrapped.
  std::vector<uint8_t> data(40);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(100 + i);
  std::vector<uint8_t> dib = MakeDib(10, 2, 24, 0, 40, 0, {}, data);
  TovanicBitmap* b = TOVANIC_CreateBitmapFromGdiDib(dib.data(), 1);
  ASSERT_NE(b, nullptr);
  const uint8_t* bits = TOVANIC_GetBits(b);
  EXPECT_TRUE(bits < dib.data() || bits >= dib.data() + dib.size()) << "copied, not wrapped";
  // A copy gets the usual stride, 30 bytes rounded up to a multiple of 4, while the source rows
  // stay 20 bytes apart.
  EXPECT_EQ(TOVANIC_GetStride(b), 32u);
  const uint8_t* row0 = TOVANIC_GetScanLineDownTop(b, 0);
  const uint8_t* row1 = TOVANIC_GetScanLineDownTop(b, 1);
  EXPECT_EQ(std::vector<uint8_t>(row0, row0 + 20),
            std::vector<uint8_t>(data.begin(), data.begin() + 20));
  EXPECT_EQ(std::vector<uint8_t>(row1, row1 + 20),
            std::vector<uint8_t>(data.begin() + 20, data.end()));
  // The data runs from 100 to 139 and holds no zero, so a zero here cannot be the start of the
  // next source row.
  EXPECT_EQ(row0[20], 0) << "the rest of the row stays zero";
  TOVANIC_Unload(b);

  // Rows long enough are wrapped with the DIB's row size.
  std::vector<uint8_t> wide(2 * 36, 9);
  // 72 / 2 = 36 bytes is enough for the 30 needed and is not the usual 32, so the stride checked
  // below can only be the DIB's own. From here until the unload dib must not change, as the bitmap
  // points into it.
  dib = MakeDib(10, 2, 24, 0, 72, 0, {}, wide);
  b = TOVANIC_CreateBitmapFromGdiDib(dib.data(), 1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(TOVANIC_GetBits(b), dib.data() + 40);
  EXPECT_EQ(TOVANIC_GetStride(b), 36u);
  TOVANIC_Unload(b);
}

TEST(DibDecode, EmbeddedImagePayload) {
  // A whole BMP file as the payload of compression 4: the BMP plug-in loads it, and the
  // bitmap takes the DIB's resolution.
  const std::string bmp = tntest::TempPath("payload.bmp");
  ASSERT_EQ(tntest::Run(std::string(tntest::kConvert) + " -size 9x7 gradient:yellow-navy " +
                        "-compress none BMP3:" + tntest::Quote(bmp)),
            0);
  const std::vector<uint8_t> file = tntest::ReadFile(bmp);
  const std::vector<uint8_t> dib =
      MakeDib(9, 7, 24, 4, static_cast<uint32_t>(file.size()), 0, {}, file);
  TovanicBitmap* b = TOVANIC_CreateBitmapFromGdiDib(dib.data(), 0);
  ASSERT_NE(b, nullptr);
  TOVANIC_FORMAT format = TOVANIC_FORMAT_UNKNOWN;
  TovanicBitmap* loaded =
      TOVANIC_LoadU(&format, bmp.c_str(), false, true, false, false, false, nullptr, 1.0f);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(TOVANIC_GetWidth(b), 9);
  EXPECT_EQ(TOVANIC_GetHeight(b), 7);
  EXPECT_EQ(TOVANIC_GetDotsPerMeterX(b), 3780);
  EXPECT_EQ(TOVANIC_GetDotsPerMeterY(b), 2000);
  // 9 pixels of 3 bytes are 27, which leaves out the padding byte at the end of each row.
  for (int y = 0; y < 7; ++y)
    EXPECT_EQ(0,
              memcmp(TOVANIC_GetScanLineTopDown(b, y), TOVANIC_GetScanLineTopDown(loaded, y), 27))
        << "row " << y;
  TOVANIC_Unload(loaded);
  TOVANIC_Unload(b);
  // An empty payload is recognised by nothing.
  EXPECT_EQ(TOVANIC_CreateBitmapFromGdiDib(MakeDib(9, 7, 24, 4, 0, 0, {}, file).data(), 0),
            nullptr);
}

faxtest::Page G4Page() { return faxtest::DriftingShapesPage(150, 41, 77); }

// Has tiffcp code the page as Group 4 and puts the strip behind a header with compression 5. The
// bpp goes into the header only, so passing 8 gives a header that contradicts its payload. The
// encoding is checked with EXPECT because GoogleTest's ASSERT macros cannot be used in a function
// that returns a value; the function therefore carries on after a failure.
std::vector<uint8_t> G4Dib(const faxtest::Page& page, int bpp, faxtest::Strip* stripOut) {
  faxtest::Strip strip;
  const std::string pbm = faxtest::WritePbm(page, "g4page.pbm");
  EXPECT_TRUE(faxtest::EncodeWithTiffcp(pbm, "g4", &strip));
  if (stripOut != nullptr) *stripOut = strip;
  // Entry 0 is black and entry 1 white, so a set bit in the decoded rows means white.
  std::vector<uint8_t> table = {0, 0, 0, 0, 255, 255, 255, 0};
  return MakeDib(page.width, page.height, bpp, 5, static_cast<uint32_t>(strip.data.size()), 2,
                 table, strip.data);
}

TEST(DibDecode, GroupFourPayload) {
  const faxtest::Page page = G4Page();
  const std::vector<uint8_t> dib = G4Dib(page, 1, nullptr);
  TovanicBitmap* b = TOVANIC_CreateBitmapFromGdiDib(dib.data(), 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(TOVANIC_GetWidth(b), page.width);
  EXPECT_EQ(TOVANIC_GetHeight(b), page.height);
  EXPECT_FALSE(TOVANIC_IsTopDown(b));
  EXPECT_EQ(TOVANIC_GetDotsPerMeterX(b), 3780);
  EXPECT_EQ(TOVANIC_GetPalette(b)[0].rgbRed, 0);
  EXPECT_EQ(TOVANIC_GetPalette(b)[1].rgbRed, 255);
  for (int y = 0; y < page.height; ++y) {
    const uint8_t* row = TOVANIC_GetScanLineTopDown(b, y);
    for (int x = 0; x < page.width; ++x) {
      // The highest bit is the leftmost pixel: x = 10 reads byte 1 shifted right by 7 - 2 = 5. The
      // page marks black with 1, hence the reversed comparison.
      const int white = (row[x >> 3] >> (7 - (x & 7))) & 1;
      ASSERT_EQ(white, page.black[static_cast<size_t>(y) * page.width + x] ? 0 : 1)
          << "at " << x << "," << y;
    }
  }
  TOVANIC_Unload(b);
  EXPECT_EQ(TOVANIC_CreateBitmapFromGdiDib(G4Dib(page, 8, nullptr).data(), 0), nullptr)
      << "compression 5 at 8 bits";
}

TEST(DibDecode, GroupFourPayloadPrefixesAndFlips) {
  const faxtest::Page page = faxtest::RandomRunsPage(64, 16, 5);
  faxtest::Strip strip;
  const std::vector<uint8_t> dib = G4Dib(page, 1, &strip);
  // The flips below need at least one payload byte to hit.
  ASSERT_FALSE(strip.data.empty());
  // Header plus two table entries, 40 + 8 = 48 bytes.
  const size_t head = dib.size() - strip.data.size();
  for (size_t n = 0; n <= strip.data.size(); ++n) {
    // The payload in a block of exactly its size, so a read past it is caught.
    std::vector<uint8_t> cut(dib.begin(), dib.begin() + head + n);
    // The size field has to follow the cut; left alone it would promise bytes that the shortened
    // block does not have.
    Put32(cut, 20, static_cast<uint32_t>(n));
    TOVANIC_Unload(TOVANIC_CreateBitmapFromGdiDib(cut.data(), 0));
  }
  tntest::Rng rng(3);
  for (int i = 0; i < 500; ++i) {
    std::vector<uint8_t> bad = dib;
    // XOR with a value from 1 to 255 changes the byte it hits, though two hits on the same byte
    // can cancel out.
    for (int k = 0; k < 2; ++k)
      bad[head + rng.below(static_cast<uint32_t>(strip.data.size()))] ^=
          static_cast<uint8_t>(1 + rng.below(255));
    TOVANIC_Unload(TOVANIC_CreateBitmapFromGdiDib(bad.data(), i & 1));
  }
}

}  // namespace

namespace {

// Header fields that do not say how much memory to read (compression, resolution, colours
// used and important), the colour table and the pixels, flipped at random in a DIB whose
// block has room for the largest colour table.
TEST(DibDecode, HeaderAndTableFlips) {
  std::vector<uint8_t> table(4 * 16);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 13);
  std::vector<uint8_t> px(8 * 6);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 29);
  for (int bpp : {1, 4, 8}) {
    // At 1 bit the header declares 2 colours although 16 entries are written, so the pixels start
    // at 48, within the rest of the table.
    std::vector<uint8_t> dib = MakeDib(13, 6, bpp, 0, 0, bpp == 1 ? 2 : 16, table, px);
    // Room for the worst case. At 8 bits a row of 13 pixels takes 16 bytes, 96 for the image, and
    // with 256 table entries the pixels end at 40 + 1024 + 96 = 1160. The block grows from 152 to
    // 1224 bytes.
    dib.resize(dib.size() + 4 * 256 + 8 * 6, 0);
    tntest::Rng rng(static_cast<uint64_t>(bpp));
    const size_t end = 40 + table.size() + px.size();
    for (int i = 0; i < 400; ++i) {
      std::vector<uint8_t> bad = dib;
      for (int k = 0; k < 2; ++k) {
        // Starting at 16 spares the width, height and depth. Hits on the image size, offsets 20 to
        // 23, move on to the horizontal resolution at 24 to 27.
        size_t at = 16 + rng.below(static_cast<uint32_t>(end - 16));
        if (at >= 20 && at < 24) at += 4;  // not the image size
        bad[at] ^= static_cast<uint8_t>(1 + rng.below(255));
      }
      TOVANIC_Unload(TOVANIC_CreateBitmapFromGdiDib(bad.data(), i & 1));
    }
  }
}

}  // namespace
