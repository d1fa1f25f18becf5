// PFM codec: strict Validate, the header number reader, both byte orders, files from netpbm
// and ImageMagick, round trips, failed writes and a robustness sweep.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imageplug/codecs/builtin/pfm/PfmHeader.h"
#include "tests/imageplug/codecs/plugin_harness.h"

namespace {

using codectest::Codec;
using codectest::LastMessage;

// Runs the PFM codec in memory through one harness object per test, and in the last two tests
// trades files with outside tools. Hand-built headers and float rows go into Validate and Load,
// and bitmaps filled in code go through Save, with the resulting bytes, pixels and error messages
// compared. The file helper builds sample bytes in either order and the pixel helper reads them
// back counted from the top row, so the bottom-up row order of the format shows up in the expected
// positions. Bitmaps are owned by the tests and unloaded by hand.
Codec Pfm() { return Codec(InitPFM, TOVANIC_FORMAT_PFM); }

// Copies each float in host order and reverses its four bytes for big, so the flag matches the
// real byte order only on a little-endian host.
std::string Floats(std::initializer_list<float> values, bool big) {
  std::string s;
  for (float f : values) {
    char b[4];
    std::memcpy(b, &f, 4);
    if (big) {
      std::swap(b[0], b[3]);
      std::swap(b[1], b[2]);
    }
    s.append(b, 4);
  }
  return s;
}

// x counts floats, not pixels: in an RGBF row, pixel n starts at x = 3 * n. y = 0 is the top row
// of the picture.
float At(TovanicBitmap* b, int x, int y) {
  return reinterpret_cast<const float*>(TOVANIC_GetScanLineTopDown(b, y))[x];
}

// The accepted texts stop after the scale line, so Validate has to decide from the header alone,
// without any samples behind it.
TEST(PfmValidate, StrictHeader) {
  const Codec pfm = Pfm();
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"PF\n640 480\n-1.000000\n", true},
      {"Pf\n1 2\n1\n", true},
      {"Pf\n1 2\n-.5\n", true},
      {"PF\n640  480\n-1.0\n", true},  // any run of blanks between the numbers
      {"PF\n640\t480\n-1.0\n", true},
      {"PF\n640\n480\n-1.0\n", true},
      {"PF\n640 \t\n 480\n-1.0\n", true},
      {"PF\n640480\n-1.0\n", false},  // one number only
      {"PF\n640 480 \n-1.0\n", false},
      {"PF\n640 x480\n-1.0\n", false},
      {"PF\n640 480\n1e-3\n", false},
      {"PF\n#c\n640 480\n-1.0\n", false},
      {"PF \n640 480\n-1.0\n", false},
      {"PF\n640 480\n-\n", false},
      {"PF\n640 480\n1.0.0\n", false},
      {"PG\n640 480\n-1.0\n", false},
      {"PF\n640 480\n-1.0", false},
  };
  for (const Case& c : cases) EXPECT_EQ(pfm.Validate(std::string(c.text)), c.valid) << c.text;
  // A run of 300 digits is still one number, so the height is missing however long the line gets.
  EXPECT_FALSE(pfm.Validate("PF\n" + std::string(300, '1') + "\n-1\n"));
}

TEST(PfmLoad, ByteOrderRowsAndErrors) {
  const Codec pfm = Pfm();
  // Scale 1 (big-endian), 0 and -1 (little-endian); the first file row is the bottom row.
  for (const char* scale : {"1.0", "0", "-1.0", "1e-3"}) {
    // A scale above zero means big-endian, while 0 counts as little-endian. Load takes 1e-3 here
    // although Validate refuses an exponent.
    const bool big = std::string(scale) == "1.0" || std::string(scale) == "1e-3";
    const std::string file = std::string("Pf\n2 2\n") + scale + "\n" +
                             Floats({1.5f, -2.0f, 3.25f, 1e10f}, big);
    TovanicBitmap* b = pfm.Load(file);
    ASSERT_NE(b, nullptr) << scale << LastMessage();
    EXPECT_EQ(TOVANIC_GetImageType(b), TOVANIC_IT_FLOAT);
    EXPECT_EQ(TOVANIC_GetBPP(b), 32);
    // Samples must come back exactly, as the size of the scale is not applied: with 1e-3 the first
    // one is still 1.5. It is first in the file, hence at y = 1 of two rows.
    EXPECT_EQ(At(b, 0, 1), 1.5f) << scale;
    EXPECT_EQ(At(b, 1, 1), -2.0f);
    EXPECT_EQ(At(b, 0, 0), 3.25f);
    EXPECT_EQ(At(b, 1, 0), 1e10f);
    TOVANIC_Unload(b);
  }
  // Comments and two spaces are passed over by Load; signs are not read.
  TovanicBitmap* b = pfm.Load("PF\n# made by hand\n1  -1\n-1\n" + Floats({1, 2, 3}, false));
  ASSERT_NE(b, nullptr) << LastMessage();
  // The height written as -1 is read as 1, so the three floats fill exactly one RGB pixel, and
  // index 2 below is its third channel.
  EXPECT_EQ(TOVANIC_GetImageType(b), TOVANIC_IT_RGBF);
  EXPECT_EQ(At(b, 2, 0), 3.0f);
  TOVANIC_Unload(b);
  // No samples follow this header, though 3 x 4 colour pixels would need 144 bytes: a header-only
  // load must succeed without them.
  b = pfm.Load(std::string("PF\n3 4\n-1\n"), TOVANIC_LOAD_HEADER_ONLY);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(TOVANIC_GetWidth(b), 3);
  EXPECT_EQ(TOVANIC_GetHeight(b), 4);
  EXPECT_FALSE(TOVANIC_HasPixels(b));
  TOVANIC_Unload(b);

  // In the short-data row, 2 x 2 grey floats need 16 bytes and the file supplies 12.
  struct Bad {
    std::string file;
    const char* message;
  } bads[] = {
      {"PG\n1 1\n-1\n", "Invalid magic number"},
      {"P", "Invalid magic number"},
      {"PF\n1", "Parsing error"},
      {"PF\n1 1 x\n-1\n", "Read error: invalid PFM header"},  // the scale line is empty
      {"PF\n1 1\n", "Read error: invalid PFM header"},
      {"Pf\n2 2\n-1\n" + Floats({1, 2, 3}, false), "Read error"},
      {"Pf\n99999999999 99999999999\n-1\n",
       "DIB allocation failed, maybe caused by an invalid image size or by a lack of memory"},
  };
  for (const Bad& bad : bads) {
    EXPECT_EQ(pfm.Load(bad.file), nullptr) << bad.message;
    EXPECT_EQ(LastMessage(), bad.message);
  }
}

TEST(PfmHeaderNumber, CommentsSignsAndOverflow) {
  // Each text ends in a blank or newline that closes the number. The minus is skipped, not
  // applied, and a number too large for int stops at 2147483647 instead of wrapping.
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"12 ", 12}, {"#x\n 7\n", 7}, {"-5 ", 5}, {"99999999999999 ", 2147483647}};
  TovanicIO io;
  SetMemoryIO(&io);
  for (const Case& c : cases) {
    // The stream is opened on a writable pointer, so the literal is copied first; the copy
    // outlives the stream, which is closed within the same pass.
    std::string text = c.text;
    TovanicMemory* s = TOVANIC_OpenMemory(reinterpret_cast<uint8_t*>(&text[0]),
                                          static_cast<uint32_t>(text.size()));
    EXPECT_EQ(tovanic::pfm::ReadPfmInt(&io, s), c.value) << c.text;
    TOVANIC_CloseMemory(s);
  }
}

TEST(PfmSave, HeaderRoundTripAndFailedWrites) {
  const Codec pfm = Pfm();
  std::vector<uint8_t> out;
  TovanicBitmap* grey = TOVANIC_CreateBitmapType(TOVANIC_IT_FLOAT, 1, 2);
  reinterpret_cast<float*>(TOVANIC_GetScanLineTopDown(grey, 0))[0] = 0.25f;
  reinterpret_cast<float*>(TOVANIC_GetScanLineTopDown(grey, 1))[0] = -8.0f;
  ASSERT_TRUE(pfm.Save(grey, &out));
  // The top row holds 0.25 and the bottom row -8, so -8 comes first in the file. The negative
  // scale announces the little-endian floats.
  EXPECT_EQ(std::string(out.begin(), out.end()),
            "Pf\n1 2\n-1.000000\n" + Floats({-8.0f, 0.25f}, false));

  TovanicBitmap* colour = TOVANIC_CreateBitmapType(TOVANIC_IT_RGBF, 640, 3);
  for (int y = 0; y < 3; ++y) {
    float* row = reinterpret_cast<float*>(TOVANIC_GetScanLineTopDown(colour, y));
    // Subtracting y makes the rows differ, so rows stored in the wrong order cannot pass the
    // comparison below.
    for (int i = 0; i < 640 * 3; ++i) row[i] = static_cast<float>(i) * 0.37f - y;
  }
  ASSERT_TRUE(pfm.Save(colour, &out));
  // The header is 3 + 6 + 10 = 19 bytes, the figure the limited-room saves below build on. The
  // vector still held the grey file, so this also needs Save to replace old contents.
  EXPECT_EQ(std::string(out.begin(), out.begin() + 19), "PF\n640 3\n-1.000000\n");
  TovanicBitmap* back = pfm.Load(out);
  ASSERT_NE(back, nullptr);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(std::memcmp(TOVANIC_GetScanLineTopDown(back, y),
                          TOVANIC_GetScanLineTopDown(colour, y), 640 * 12), 0);
  }
  TOVANIC_Unload(back);

  // Other image types and null arguments are refused.
  TovanicBitmap* rgb = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 2, 2, 24, 0, 0, 0, 0);
  EXPECT_FALSE(pfm.Save(rgb, &out));
  EXPECT_FALSE(pfm.Save(nullptr, &out));
  TOVANIC_Unload(rgb);

  // Every write is checked: a stream that takes nothing, the header only or part of the
  // rows fails.
  for (size_t room : {0u, 10u, 19u, 5000u}) EXPECT_FALSE(pfm.SaveWithRoom(colour, room)) << room;
  // Exactly the whole file: 19 header bytes and 3 rows of 7680, 23059 in all. The 5000 bytes tried
  // above run out inside the first row.
  EXPECT_TRUE(pfm.SaveWithRoom(colour, 19 + 3 * 640 * 12));
  TOVANIC_Unload(colour);
  TOVANIC_Unload(grey);
}

TEST(PfmOracle, NetpbmAndImageMagickFiles) {
  const Codec pfm = Pfm();
  // A 16-bit colour PPM; the tools write floats = sample / 65535, the bottom row first.
  const int w = 7, h = 5;
  std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n65535\n";
  std::vector<uint16_t> samples;
  for (int i = 0; i < w * h * 3; ++i) {
    // 4099 is odd, so the 105 samples are all different and a swapped row, pixel or channel is
    // noticed.
    const uint16_t v = static_cast<uint16_t>((i * 4099) % 65536);
    samples.push_back(v);
    // PPM stores 16-bit samples with the high byte first.
    ppm.push_back(static_cast<char>(v >> 8));
    ppm.push_back(static_cast<char>(v & 0xFF));
  }
  const std::string src = tntest::TempPath("src.ppm");
  tntest::WriteFile(src, ppm);
  struct Tool {
    std::string command;
    bool big;
  } tools[] = {
      {"pamtopfm -endian=big " + src, true},
      {"pamtopfm -endian=little " + src, false},
      {std::string(tntest::kConvert) + " " + src + " -endian MSB pfm:-", true},
      {std::string(tntest::kConvert) + " " + src + " -endian LSB pfm:-", false},
  };
  int index = 0;
  for (const Tool& tool : tools) {
    const std::string path = tntest::TempPath("tool" + std::to_string(index++) + ".pfm");
    codectest::MustRun(tool.command + " > " + path);
    const std::vector<uint8_t> file = tntest::ReadFile(path);
    // The strict header check must still accept what these tools really write.
    EXPECT_TRUE(pfm.Validate(file)) << tool.command;
    TovanicBitmap* b = pfm.Load(file);
    ASSERT_NE(b, nullptr) << tool.command << LastMessage();
    ASSERT_EQ(TOVANIC_GetWidth(b), w);
    ASSERT_EQ(TOVANIC_GetHeight(b), h);
    // The file's first row is the picture's bottom row: the picture comes out the right way up.
    for (int y = 0; y < h; ++y) {
      const float* row = reinterpret_cast<const float*>(TOVANIC_GetScanLineTopDown(b, y));
      for (int i = 0; i < w * 3; ++i) {
        // Samples run from the top row with 21 per row: y = 1, i = 0 takes sample 21, which is
        // 20543, or about 0.3135.
        const float expect = samples[static_cast<size_t>(y) * w * 3 + i] / 65535.0f;
        // One 16-bit step is about 1.5e-5, so this tolerance allows float rounding but not a
        // neighbouring sample value.
        ASSERT_NEAR(row[i], expect, 1e-6) << tool.command << " " << i << "," << y;
      }
    }
    TOVANIC_Unload(b);
    // The index was already raised when the path was built, so 1 means the first tool: only its
    // big-endian file is swept.
    if (index == 1) pfm.Sweep(file, 1000, 32);
  }
}

TEST(PfmOracle, SavedFileReadsBackTheRightWayUpInNetpbm) {
  const Codec pfm = Pfm();
  const int w = 5, h = 4;
  TovanicBitmap* colour = TOVANIC_CreateBitmapType(TOVANIC_IT_RGBF, w, h);
  for (int y = 0; y < h; ++y) {
    float* row = reinterpret_cast<float*>(TOVANIC_GetScanLineTopDown(colour, y));
    // A row has 15 floats and the pattern repeats after 16, so the rows start at 0, 15, 14 and 13,
    // and an upside-down picture would not match.
    for (int i = 0; i < w * 3; ++i) row[i] = static_cast<float>((y * w * 3 + i) % 16) / 15.0f;
  }
  std::vector<uint8_t> out;
  ASSERT_TRUE(pfm.Save(colour, &out));
  const std::string path = tntest::TempPath("ours.pfm");
  tntest::WriteFile(path, out);
  const std::string pam = tntest::TempPath("ours.ppm");
  // (pfmtopam's -maxval option is refused at random by Debian's netpbm: the default 255 is
  // used, each k / 15 becoming 17 k)
  codectest::MustRun("pfmtopam " + path + " | pamtopnm > " + pam);
  tntest::Pnm pnm;
  ASSERT_TRUE(tntest::ReadPnm(pam, &pnm));
  ASSERT_EQ(pnm.width, w);
  ASSERT_EQ(pnm.height, h);
  // Levels lie 17 apart, so a margin of 1 absorbs rounding without hiding a wrong level. Pixel (0,
  // 1), channel 0 has k = 15 and must read 255.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(pnm.at(x, y, c), 17 * ((y * w * 3 + x * 3 + c) % 16), 1) << x << "," << y;
  TOVANIC_Unload(colour);
}

}  // namespace
