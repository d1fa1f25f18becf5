// Camera RAW plug-in: a small DNG written with tifffile loads its JPEG preview as the JPEG
// plug-in decodes it, develops as dcraw_emu (same LibRaw) develops it with the matching
// switches, carries its ICC profile, XMP and camera tags; Validate refuses PDF and compound
// documents; the datastream's read-ahead, gets and scanf_one; damaged files fail cleanly.
#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imageplug/codecs/library/raw/RawDatastream.h"
#include "imageplug/codecs/plugin_harness.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/MetadataStore.h"

using codectest::BitmapPtr;
using codectest::MessageLog;
using tovanic::rawcodec::LibRaw_tovanic_datastream;

namespace {

// The plug-in is built once, on first use, and every test gets the same object, so tests must
// treat it as read-only.
const Plugin& Raw() {
  static const Plugin plugin = codectest::MakePlugin(InitRAW, TOVANIC_FORMAT_RAW);
  return plugin;
}

// A DNG of the given size (with a JPEG preview unless told otherwise) in the temp folder.
std::string Dng(const std::string& name, int width, int height, bool preview = true) {
  // The fixture script takes the path, the size and then optional words. Tests also read a JPEG at
  // path + ".jpg", which goes with a DNG written with its preview.
  const std::string path = tntest::TempPath(name);
  codectest::MustRun(std::string(tntest::kPython) + " " +
                     tntest::Quote(std::string(TN_SOURCE_DIR) +
                                   "/tests/imageplug/codecs/raw/raw_fixtures.py") +
                     " " + tntest::Quote(path) + " " + std::to_string(width) + " " +
                     std::to_string(height) + (preview ? "" : " nopreview"));
  return path;
}

const std::string& SmallDng() {
  // The static makes the script run once. The file and the ".jpg" beside it are shared by several
  // tests, so damage a copy of the bytes, never the file itself.
  static const std::string path = Dng("small.dng", 40, 30);
  return path;
}

// Loads page 0 from memory through the plug-in's own load_proc. The option bits travel as an
// integer cast into the data pointer, not as an address. The stream is closed before the bitmap is
// returned, so the bitmap has to stand on its own. A failed load gives an empty pointer, which
// callers test before use.
BitmapPtr LoadRaw(const std::vector<uint8_t>& bytes, int options, int flags = 0) {
  std::vector<uint8_t> copy(bytes);
  TovanicMemory* stream = codectest::OpenBytes(copy);
  TovanicIO io;
  SetMemoryIO(&io);
  BitmapPtr b(Raw().load_proc(&io, stream, 0, flags, nullptr,
                              reinterpret_cast<void*>(static_cast<intptr_t>(options))));
  TOVANIC_CloseMemory(stream);
  return b;
}

// The result is read from path + ".ppm", so developments of the same path overwrite each other;
// the tests give each case its own file name. A PNM that can't be read is only an EXPECT failure,
// and callers then compare sizes with ASSERT before they touch samples.
tntest::Pnm DcrawEmu(const std::string& path, const std::string& switches) {
  codectest::MustRun("dcraw_emu " + switches + " " + tntest::Quote(path) + " 2>/dev/null");
  tntest::Pnm pnm;
  EXPECT_TRUE(tntest::ReadPnm(path + ".ppm", &pnm));
  return pnm;
}

std::string Text(TovanicBitmap* b, TOVANIC_MDMODEL model, const char* key) {
  TovanicMetadata* tag = nullptr;
  if (!TOVANIC_GetMetadata(model, b, key, &tag) || tag == nullptr) return "<none>";
  return static_cast<const char*>(TOVANIC_GetTagValue(tag));
}

TEST(RawLoad, OptionsZeroGiveTheJpegPreview) {
  // Constructed before the first load, so the check for an empty log at the end covers both the
  // RAW and the JPEG load.
  MessageLog log;
  BitmapPtr b = LoadRaw(tntest::ReadFile(SmallDng()), 0);
  ASSERT_TRUE(b);
  const Plugin jpeg = codectest::MakePlugin(InitJPEG, TOVANIC_FORMAT_JPEG);
  BitmapPtr oracle =
      codectest::LoadBytes(jpeg, tntest::ReadFile(SmallDng() + ".jpg"), TOVANIC_LOAD_FORMAT_OPTION);
  ASSERT_TRUE(oracle);
  // Size and depth must agree before the rows are compared, because the memcmp length comes from b
  // alone and could otherwise run past the oracle's rows. That length covers pixels without row
  // padding: 40 pixels at 24 bits would be 120 bytes.
  ASSERT_EQ(TOVANIC_GetWidth(b.get()), TOVANIC_GetWidth(oracle.get()));
  ASSERT_EQ(TOVANIC_GetHeight(b.get()), TOVANIC_GetHeight(oracle.get()));
  ASSERT_EQ(TOVANIC_GetBPP(b.get()), TOVANIC_GetBPP(oracle.get()));
  for (int y = 0; y < TOVANIC_GetHeight(b.get()); ++y)
    ASSERT_EQ(memcmp(TOVANIC_GetScanLineTopDown(b.get(), y),
                     TOVANIC_GetScanLineTopDown(oracle.get(), y),
                     TOVANIC_GetWidth(b.get()) * TOVANIC_GetBPP(b.get()) / 8),
              0)
        << y;
  EXPECT_EQ(Text(b.get(), TOVANIC_MD_EXIF_MAIN, "Make"), "Tovanic");
  EXPECT_TRUE(log.Texts().empty());
}

// Developments equal dcraw_emu's on the same file: linear 16-bit camera RGB, and 8-bit sRGB
// at half size (quality 0, camera white balance, no automatic brightening).
TEST(RawLoad, DevelopmentsMatchDcrawEmu) {
  struct Case {
    int options;
    const char* switches;
    int bpp;
    int scale;
  };
  // 0x2 asks for the half-size 8-bit development and 0x4 for the linear 16-bit one. 0xA is 0x2
  // plus 0x8, and its switches differ from those of 0x2 only by the lack of -W, which turns
  // automatic brightening off.
  const Case cases[] = {
      {0x4, "-4 -o 0 -q 0 -w", 48, 1},
      {0x2, "-h -q 0 -w -W -g 2.4 12.92 -o 1", 24, 2},
      {0xA, "-h -q 0 -w -g 2.4 12.92 -o 1", 24, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches);
    // Without a preview, so options 0 would develop too.
    const std::string path = Dng("develop_" + std::to_string(c.options) + ".dng", 40, 30, false);
    BitmapPtr b = LoadRaw(tntest::ReadFile(path), c.options);
    ASSERT_TRUE(b);
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), c.bpp);
    EXPECT_EQ(TOVANIC_GetImageType(b.get()), c.bpp == 48 ? TOVANIC_IT_RGB16 : TOVANIC_IT_BITMAP);
    // dcraw_emu reads the very file whose bytes were loaded above, so any difference comes from
    // the parameters or the conversion to a bitmap.
    const tntest::Pnm pnm = DcrawEmu(path, c.switches);
    ASSERT_EQ(TOVANIC_GetWidth(b.get()), pnm.width);
    ASSERT_EQ(TOVANIC_GetHeight(b.get()), pnm.height);
    EXPECT_EQ(pnm.width, 40 / c.scale);
    // Besides the differences, nonzero samples are counted, since two black images would also
    // agree. There are three samples a pixel, so the final check wants more than a third of them
    // lit: over 1200 of 3600 at 40 x 30.
    int differing = 0, lit = 0;
    for (int y = 0; y < pnm.height; ++y)
      for (int x = 0; x < pnm.width; ++x)
        for (int k = 0; k < 3; ++k) {
          // PNM samples are in red, green, blue order, so k picks the same channel from a 48-bit
          // or a 24-bit bitmap.
          const int ours = c.bpp == 48 ? codectest::Sample16(b.get(), x, y, k, 3)
                                       : (k == 0   ? codectest::PixelRgb(b.get(), x, y).r
                                          : k == 1 ? codectest::PixelRgb(b.get(), x, y).g
                                                   : codectest::PixelRgb(b.get(), x, y).b);
          differing += ours != pnm.at(x, y, k);
          lit += ours > 0;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(lit, pnm.width * pnm.height);
  }
}

// A DNG default crop (the inset crop) that keeps enough of the raw image is applied to
// developments, as dcraw_emu applies it with LibRaw's default-crop option; a smaller one is
// not. Header-only loads keep the raw image's size.
TEST(RawLoad, DngDefaultCrop) {
  // Used only to read LibRaw's default processing options. The -R switch sets the whole value, so
  // the crop flag is added to the defaults; passing the flag alone would clear the other bits.
  LibRaw probe(0);
  const unsigned withCrop =
      probe.imgdata.params.raw_processing_options | LIBRAW_PROCESSING_USE_DNG_DEFAULT_CROP;
  struct Case {
    const char* crop;  // left top width height
    bool applied;
    int options;
    const char* switches;
  };
  const Case cases[] = {
      {"10 6 60 40", true, 0x4, "-4 -o 0 -q 0 -w"},
      {"10 6 60 40", true, 0x2, "-h -q 0 -w -W -g 2.4 12.92 -o 1"},
      {"8 8 48 40", false, 0x4, "-4 -o 0 -q 0 -w"},  // less than 0.55 of the width
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.crop) + " " + c.switches);
    const std::string path = tntest::TempPath("crop_" + std::to_string(serial++) + ".dng");
    codectest::MustRun(std::string(tntest::kPython) + " " +
                       tntest::Quote(std::string(TN_SOURCE_DIR) +
                                     "/tests/imageplug/codecs/raw/raw_fixtures.py") +
                       " " + tntest::Quote(path) + " 96 64 nopreview " + c.crop);
    // The crop size is read back from the written file, so the expected size follows what the DNG
    // really holds and not the string given to the script.
    int cropWidth = 0, cropHeight = 0;
    ASSERT_EQ(sscanf(tntest::RunOutput("exiftool -s -s -s -DefaultCropSize " + tntest::Quote(path))
                         .c_str(),
                     "%d %d", &cropWidth, &cropHeight),
              2);
    // Bit 0x2 halves both sides. A 60 x 40 crop therefore gives 30 x 20 with option 0x2, while the
    // refused crop leaves 96 x 64 with option 0x4.
    const int scale = (c.options & 0x2) ? 2 : 1;
    BitmapPtr b = LoadRaw(tntest::ReadFile(path), c.options);
    ASSERT_TRUE(b);
    EXPECT_EQ(TOVANIC_GetWidth(b.get()), (c.applied ? cropWidth : 96) / scale);
    EXPECT_EQ(TOVANIC_GetHeight(b.get()), (c.applied ? cropHeight : 64) / scale);
    // Only the cases where the crop applies pass -R; for the refused crop dcraw_emu develops the
    // full image, which is what the plug-in must then match.
    const tntest::Pnm pnm = DcrawEmu(
        path, std::string(c.switches) + (c.applied ? " -R " + std::to_string(withCrop) : ""));
    ASSERT_EQ(TOVANIC_GetWidth(b.get()), pnm.width);
    ASSERT_EQ(TOVANIC_GetHeight(b.get()), pnm.height);
    int differing = 0;
    for (int y = 0; y < pnm.height; ++y)
      for (int x = 0; x < pnm.width; ++x) {
        const codectest::Rgb p = codectest::PixelRgb(b.get(), x, y);
        for (int k = 0; k < 3; ++k) {
          const int ours = c.options & 0x4 ? codectest::Sample16(b.get(), x, y, k, 3)
                                           : (k == 0 ? p.r : k == 1 ? p.g : p.b);
          differing += ours != pnm.at(x, y, k);
        }
      }
    EXPECT_EQ(differing, 0);
    // Neither the crop nor the halving shows in a header-only load: the second case develops to a
    // width of 30 but still reports 96 here.
    BitmapPtr head = LoadRaw(tntest::ReadFile(path), c.options, TOVANIC_LOAD_HEADER_ONLY);
    ASSERT_TRUE(head);
    EXPECT_EQ(TOVANIC_GetWidth(head.get()), 96);
  }
}

TEST(RawLoad, HeaderOnlyCarriesProfileXmpAndCameraTags) {
  // Both options must give the same header. With 0 a full load returns the preview, yet the
  // header-only load still describes the 16-bit raw image.
  for (int options : {0, 0x4}) {
    BitmapPtr b = LoadRaw(tntest::ReadFile(SmallDng()), options, TOVANIC_LOAD_HEADER_ONLY);
    ASSERT_TRUE(b);
    EXPECT_FALSE(TOVANIC_HasPixels(b.get()));
    EXPECT_EQ(TOVANIC_GetImageType(b.get()), TOVANIC_IT_RGB16);
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), 48);
    EXPECT_EQ(TOVANIC_GetWidth(b.get()), 40);
    EXPECT_EQ(TOVANIC_GetHeight(b.get()), 30);
    ASSERT_TRUE(TOVANIC_HasICCProfile(b.get()));
    const uint8_t* icc = static_cast<const uint8_t*>(TOVANIC_GetICCProfileData(b.get()));
    // An ICC profile header carries the signature "acsp" at byte 36, so this tells a real profile
    // from arbitrary bytes.
    EXPECT_EQ(memcmp(icc + 36, "acsp", 4), 0);
    EXPECT_NE(Text(b.get(), TOVANIC_MD_XMP, "XMLPacket").find("x:xmpmeta"), std::string::npos);
    EXPECT_EQ(Text(b.get(), TOVANIC_MD_EXIF_MAIN, "Make"), "Tovanic");
    EXPECT_EQ(Text(b.get(), TOVANIC_MD_EXIF_MAIN, "Model"), "TestCam 1");
    EXPECT_EQ(Text(b.get(), TOVANIC_MD_EXIF_MAIN, "Software"), "fixture writer");
  }
}

TEST(RawValidate, SignaturesAndRefusals) {
  EXPECT_TRUE(codectest::ValidateBytes(Raw(), tntest::ReadFile(SmallDng())));
  std::vector<uint8_t> pdf(64, ' ');
  memcpy(pdf.data(), "%PDF-1.4", 8);
  EXPECT_FALSE(codectest::ValidateBytes(Raw(), pdf));
  // A compound document with a TIFF-looking body is still refused.
  std::vector<uint8_t> ole = tntest::ReadFile(SmallDng());
  // Only the first eight bytes change, which also replaces the TIFF header; the directories and
  // image data behind it stay.
  memcpy(ole.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  EXPECT_FALSE(codectest::ValidateBytes(Raw(), ole));
  EXPECT_FALSE(codectest::ValidateBytes(Raw(), {}));

  std::vector<uint8_t> raf(32, 0);
  memcpy(raf.data(), "FUJIFILMCCD-RAW ", 16);
  std::vector<uint8_t> x3f(32, 0);
  memcpy(x3f.data(), "FOVb", 4);
  TovanicIO io;
  SetMemoryIO(&io);
  // validate_ex_proc is called directly, not through ValidateBytes, so that the stream can be
  // inspected afterwards. Validation must put the position back to 0.
  for (const auto& bytes : {raf, x3f}) {
    TovanicMemory* m = codectest::OpenBytes(bytes);
    EXPECT_TRUE(Raw().validate_ex_proc(&io, m));
    EXPECT_EQ(m->position, 0);
    TOVANIC_CloseMemory(m);
  }
  // The 16-byte signature is still whole, so the length alone decides: 32 bytes are accepted and
  // 31 refused.
  std::vector<uint8_t> shortRaf(raf.begin(), raf.begin() + 31);
  TovanicMemory* m = codectest::OpenBytes(shortRaf);
  EXPECT_FALSE(Raw().validate_ex_proc(&io, m));
  TOVANIC_CloseMemory(m);
  EXPECT_FALSE(codectest::ValidateBytes(Raw(), tntest::ReadFile(SmallDng() + ".jpg")));
}

TEST(RawDatastream, ReadAheadGetsAndScanf) {
  std::vector<uint8_t> bytes(20000);
  // Neighbouring bytes differ and the pattern repeats only after 256, so a read that is off by a
  // few bytes shows. Byte 100 is 700 mod 256 = 188 and byte 101 is 195.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  TovanicMemory* m = codectest::OpenBytes(bytes);
  TovanicIO io;
  SetMemoryIO(&io);
  {
    // The inner scope destroys the datastream before the memory stream it reads from is closed.
    LibRaw_tovanic_datastream s(&io, m);
    EXPECT_EQ(s.size(), 20000);
    ASSERT_EQ(s.seek(100, SEEK_SET), 0);
    EXPECT_EQ(s.get_char(), bytes[100]);  // fills the block
    EXPECT_EQ(s.get_char(), bytes[101]);
    EXPECT_EQ(s.tell(), 102);
    // A relative seek has to count from the reader's position, not from where read-ahead left the
    // underlying stream: 102 + 10 = 112.
    ASSERT_EQ(s.seek(10, SEEK_CUR), 0);
    EXPECT_EQ(s.tell(), 112);
    EXPECT_EQ(s.get_char(), bytes[112]);
    uint8_t four[4];
    // The preceding get_char moved to 113, so this takes bytes 113 to 116 and leaves the position
    // at 117. Single-byte and bulk reads must share one position.
    EXPECT_EQ(s.read(four, 1, 4), 4);
    EXPECT_EQ(memcmp(four, &bytes[113], 4), 0);
    EXPECT_EQ(s.tell(), 117);
    // Near the end no block is read: single bytes, then the end.
    ASSERT_EQ(s.seek(-2, SEEK_END), 0);
    EXPECT_EQ(s.get_char(), bytes[19998]);
    EXPECT_EQ(s.get_char(), bytes[19999]);
    EXPECT_EQ(s.get_char(), -1);
    EXPECT_TRUE(s.eof());
  }
  TOVANIC_CloseMemory(m);

  const std::string text = "100 line one\nline two without end";
  std::vector<uint8_t> t(text.begin(), text.end());
  m = codectest::OpenBytes(t);
  {
    LibRaw_tovanic_datastream s(&io, m);
    int value = 0;
    EXPECT_EQ(s.scanf_one("%d", &value), 1);
    EXPECT_EQ(value, 100);
    char line[64];
    // The line starts at "line", so scanf_one must have consumed the space that ended the number
    // as well.
    ASSERT_NE(s.gets(line, sizeof line), nullptr);
    EXPECT_STREQ(line, "line one\n");
    // n bytes without a line feed: n - 1 bytes and a terminating zero.
    char small[6];
    // Filled with a visible character, so a missing terminating zero would not go unnoticed in the
    // comparison.
    memset(small, 'X', sizeof small);
    ASSERT_NE(s.gets(small, sizeof small), nullptr);
    EXPECT_STREQ(small, "line ");
  }
  TOVANIC_CloseMemory(m);
  // A token longer than the bound is cut, never overflowing.
  std::string longToken(500, '7');
  std::vector<uint8_t> l(longToken.begin(), longToken.end());
  m = codectest::OpenBytes(l);
  {
    LibRaw_tovanic_datastream s(&io, m);
    // Larger than the 500-byte token, so even an uncut token would fit and show up as a wrong
    // length instead of overrunning the test's own buffer.
    char word[600] = {0};
    EXPECT_EQ(s.scanf_one("%s", word), 1);
    EXPECT_EQ(strlen(word), static_cast<size_t>(LibRaw_tovanic_datastream::kToken));
  }
  TOVANIC_CloseMemory(m);
}

TEST(RawLoad, DamagedFiles) {
  MessageLog log;
  // One hundred 'A' bytes match no format. The load must return null and send exactly one message,
  // with this wording.
  BitmapPtr none = LoadRaw(std::vector<uint8_t>(100, 0x41), 0x4);
  EXPECT_FALSE(none);
  EXPECT_EQ(log.Texts(), std::vector<std::string>{
                             "LibRaw : failed to open input stream (unknown format)"});
  // From here on messages are not checked. The loops below ask only that each load returns,
  // whether or not it yields a bitmap.
  TOVANIC_SetOutputMessage(nullptr);
  const std::vector<uint8_t> bytes = tntest::ReadFile(Dng("sweep.dng", 16, 12));
  // The damage loops index with rng.below(size), which needs at least one byte.
  ASSERT_FALSE(bytes.empty());
  // Every prefix through the directories, then every 11th (each load builds a LibRaw, which
  // is slow under the sanitizers).
  for (size_t n = 0; n < bytes.size(); n += n < 300 ? 1 : 13)
    LoadRaw(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n), 0);
  // Seeding with the file size repeats the same damage from run to run as long as the fixture
  // keeps its length.
  tntest::Rng rng(bytes.size());
  for (int i = 0; i < 200; ++i) {
    std::vector<uint8_t> damaged(bytes);
    // One to four writes. They may hit the same byte twice or store the value already there, so
    // this is an upper limit on changed bytes.
    const int changes = 1 + static_cast<int>(rng.below(4));
    for (int k = 0; k < changes; ++k)
      damaged[rng.below(static_cast<uint32_t>(damaged.size()))] =
          static_cast<uint8_t>(rng.below(256));
    // Each damaged copy is loaded twice: first with options 0, then with 0x6 on even rounds or
    // header-only on odd ones.
    LoadRaw(damaged, 0);
    if (i % 2 == 0)
      LoadRaw(damaged, 0x6);
    else
      LoadRaw(damaged, 0, TOVANIC_LOAD_HEADER_ONLY);
  }
  // Here a single bit is flipped and only Validate runs. Its answer is ignored, because such a
  // file may rightly still be accepted.
  for (int i = 0; i < 30; ++i) {
    std::vector<uint8_t> damaged(bytes);
    damaged[rng.below(static_cast<uint32_t>(damaged.size()))] ^= 0x10;
    codectest::ValidateBytes(Raw(), damaged);
  }
}

}  // namespace
