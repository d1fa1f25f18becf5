// Load and save routing: format detection handed back to the caller, option flags, the
// memory, descriptor and file routes, header-only loads, rescaling, the save conversions and
// the failures with their messages; saving to a file keeps an earlier file when it fails.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imageplug/codecs/bmp/bmp_test_helpers.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/LoadSaveServices.h"
#include "imageplug/core/PluginRegistry.h"
#include "imageplug/core/TovanicIO.h"
#include "support/limited_child.h"

namespace {

using tovanic::routing::SaveForm;

// A 24-bit picture with a little of everything, made by ImageMagick.
const std::string& Fixture() {
  // The static is filled on the first call, so ImageMagick runs once per process and later calls
  // share the same file. A failed run is kept too, as an empty path, which is why the tests that
  // load it first assert that the path is not empty.
  static const std::string path = [] {
    const std::string p = tntest::TempPath("source.bmp");
    if (tntest::Run(std::string(tntest::kConvert) +
                    " -size 101x51 gradient:red-blue -swirl 90 BMP3:" + tntest::Quote(p)) != 0)
      return std::string();
    return p;
  }();
  return path;
}

// Calls TOVANIC_LoadU with its four other switches off and no options, so a test names just the
// path, the header-only switch and the scale. The result may be null; a bitmap that comes back is
// the caller's to unload.
TovanicBitmap* Load(const std::string& path, TOVANIC_FORMAT* format, bool headerOnly = false,
                    float scale = 1.0f) {
  return TOVANIC_LoadU(format, path.c_str(), headerOnly, false, false, false, false, nullptr,
                       scale);
}

// Saves into a memory stream that starts empty, with a null io because the handle is the stream
// itself. The answer goes to ok and the bytes are returned even after a failure, so a test can
// check that a refused save wrote nothing.
std::vector<uint8_t> SaveToMemory(int format, TovanicBitmap* b, bool* ok) {
  TovanicMemory* stream = TOVANIC_OpenMemory(nullptr, 0);
  *ok = TOVANIC_SaveToHandle(static_cast<TOVANIC_FORMAT>(format), b, nullptr, stream, 0, 0);
  // The bytes are copied out before the stream is closed, since the data pointer belongs to the
  // stream.
  std::vector<uint8_t> out(TOVANIC_GetMemoryData(stream),
                           TOVANIC_GetMemoryData(stream) + TOVANIC_GetMemoryLen(stream));
  TOVANIC_CloseMemory(stream);
  return out;
}

// The bytes decide over the name: BMP bytes called a.png or a.dat load as BMP, while 200 bytes of
// 0x5A called junk.bmp give no bitmap and the unknown format.
TEST(LoadRouting, FormatFromNameAndSignatureIsReturned) {
  ASSERT_FALSE(Fixture().empty());
  const std::vector<uint8_t> bmp = tntest::ReadFile(Fixture());
  const struct {
    const char* name;
    bool isBmp;
    int format;
  } cases[] = {
      {"a.bmp", true, TOVANIC_FORMAT_BMP},   {"a.BMP", true, TOVANIC_FORMAT_BMP},
      {"a.dat", true, TOVANIC_FORMAT_BMP},   {"noextension", true, TOVANIC_FORMAT_BMP},
      {"a.png", true, TOVANIC_FORMAT_BMP},   {"junk.bmp", false, TOVANIC_FORMAT_UNKNOWN},
      {"junk.xyz", false, TOVANIC_FORMAT_UNKNOWN},
  };
  for (const auto& c : cases) {
    const std::string path = tntest::TempPath(c.name);
    tntest::WriteFile(path, c.isBmp ? bmp : std::vector<uint8_t>(200, 0x5A));
    bmptest::MessageRecorder recorder;
    // 77 is a marker: the check below passes only if the load really stored its finding here, for
    // the files it cannot read as well.
    TOVANIC_FORMAT format = static_cast<TOVANIC_FORMAT>(77);
    TovanicBitmap* b = Load(path, &format);
    EXPECT_EQ(format, c.format) << c.name;
    EXPECT_EQ(b != nullptr, c.isBmp) << c.name;
    // An unrecognised file is told by the format and the null bitmap alone. This differs from a
    // file that cannot be opened, which sends a message (see MissingFileIsReported).
    if (c.format == TOVANIC_FORMAT_UNKNOWN) {
      EXPECT_TRUE(bmptest::MessageRecorder::Messages().empty()) << c.name;
    }
    if (b != nullptr) {
      EXPECT_EQ(TOVANIC_GetWidth(b), 101);
      EXPECT_EQ(TOVANIC_GetHeight(b), 51);
      EXPECT_TRUE(TOVANIC_HasPixels(b));
      EXPECT_EQ(b->format, TOVANIC_FORMAT_BMP);
      EXPECT_EQ(b->page_count, 1);
    }
    TOVANIC_Unload(b);
  }
}

TEST(LoadRouting, MissingFileIsReported) {
  bmptest::MessageRecorder recorder;
  TOVANIC_FORMAT format = static_cast<TOVANIC_FORMAT>(77);
  EXPECT_EQ(Load(tntest::TempPath("no/such/file.bmp"), &format), nullptr);
  EXPECT_EQ(format, 77);  // untouched
  // This must be an ASSERT, because the lines below index the first message and its format. The
  // format sent is -1, as none had been found when opening failed.
  ASSERT_EQ(bmptest::MessageRecorder::Messages().size(), 1u);
  EXPECT_EQ(bmptest::MessageRecorder::Messages()[0], "TOVANIC_LoadU: failed to open input file");
  EXPECT_EQ(bmptest::MessageRecorder::Formats()[0], -1);
  // The null path comes after the message checks, so whatever it sends does not disturb the count
  // of one.
  EXPECT_EQ(TOVANIC_LoadU(&format, nullptr, false, false, false, false, false, nullptr, 1.0f),
            nullptr);
}

// Loads the same BMP through a memory stream (two entry points), a descriptor and a FILE, and
// compares each result with the load by path.
TEST(LoadRouting, MemoryDescriptorAndStreamRoutesAgree) {
  ASSERT_FALSE(Fixture().empty());
  TOVANIC_FORMAT format;
  TovanicBitmap* reference = Load(Fixture(), &format);
  ASSERT_NE(reference, nullptr);
  const bmptest::Image expected = bmptest::Rgba(reference);

  std::vector<uint8_t> bytes = tntest::ReadFile(Fixture());
  TovanicMemory* stream = TOVANIC_OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
  TOVANIC_SeekMemory(stream, 40, 0);  // the load starts from 0 whatever the position
  TovanicBitmap* fromMemory = TOVANIC_LoadFromMemory(TOVANIC_FORMAT_BMP, stream, false, false,
                                                     false, false, false, nullptr, 1.0f);
  // Moved again because the first load has used the stream. From position 17 a reader that trusted
  // the current position would not see the BMP signature.
  TOVANIC_SeekMemory(stream, 17, 0);
  TovanicBitmap* fromMemoryEx =
      TOVANIC_LoadFromMemoryEx(TOVANIC_FORMAT_BMP, stream, 0, false, nullptr, 1.0f);
  TOVANIC_CloseMemory(stream);

  // With a null io the load takes the handle as a descriptor: the number itself is carried in the
  // pointer, widened to pointer size first. The test opened it, so the test closes it.
  const int fd = open(Fixture().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  TovanicBitmap* fromDescriptor =
      TOVANIC_LoadFromHandle(TOVANIC_FORMAT_BMP, nullptr, reinterpret_cast<void*>(intptr_t{fd}),
                             false, false, false, false, false, nullptr, 1.0f);
  close(fd);

  FILE* file = fopen(Fixture().c_str(), "rb");
  TovanicIO io;
  SetFileIO(&io);
  // There is no rewind between finding the type and loading, so the load below also shows that
  // detection leaves the FILE in a usable state.
  EXPECT_EQ(TOVANIC_GetFileTypeFromHandle(&io, file), TOVANIC_FORMAT_BMP);
  // The second switch is true here, unlike in the other routes; for a BMP the pixels must come out
  // the same.
  TovanicBitmap* fromStream = TOVANIC_LoadFromHandle(TOVANIC_FORMAT_BMP, &io, file, false, true,
                                                     false, false, false, nullptr, 1.0f);
  fclose(file);

  for (TovanicBitmap* b : {fromMemory, fromMemoryEx, fromDescriptor, fromStream}) {
    ASSERT_NE(b, nullptr);
    // The largest difference allowed is 0, so the routes must agree in every RGBA value and not
    // just look alike.
    EXPECT_EQ(bmptest::MaxDifference(bmptest::Rgba(b), expected), 0);
    TOVANIC_Unload(b);
  }
  TOVANIC_Unload(reference);

  EXPECT_EQ(TOVANIC_LoadFromMemory(TOVANIC_FORMAT_BMP, nullptr, false, false, false, false, false,
                                   nullptr, 1.0f),
            nullptr);
  // An id without a plug-in, and a plug-in that has no Load.
  stream = TOVANIC_OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_EQ(TOVANIC_LoadFromMemoryEx(static_cast<TOVANIC_FORMAT>(8), stream, 0, false, nullptr,
                                     1.0f),
            nullptr);
  EXPECT_EQ(TOVANIC_LoadFromMemoryEx(static_cast<TOVANIC_FORMAT>(-1), stream, 0, false, nullptr,
                                     1.0f),
            nullptr);
  TOVANIC_CloseMemory(stream);
}

TEST(LoadRouting, HeaderOnlyAndOptionFlags) {
  ASSERT_FALSE(Fixture().empty());
  TOVANIC_FORMAT format;
  // A scale of 0.5 is given together with header-only: there are no pixels to rescale, so the
  // header must keep the file's own 101 x 51.
  TovanicBitmap* head = Load(Fixture(), &format, true, 0.5f);
  ASSERT_NE(head, nullptr);
  EXPECT_FALSE(TOVANIC_HasPixels(head));
  EXPECT_EQ(TOVANIC_GetWidth(head), 101);  // not rescaled
  EXPECT_EQ(TOVANIC_GetHeight(head), 51);
  TOVANIC_Unload(head);

  const struct {
    int format;
    bool headerOnly, raw, keepCmyk, applyIcc;
    int flags;
    bool optionsKept;
  } cases[] = {
      {TOVANIC_FORMAT_BMP, false, false, false, false, 0, true},
      {TOVANIC_FORMAT_BMP, true, true, true, true, 0x38000, true},
      {TOVANIC_FORMAT_JPEG, false, false, false, false, 2, true},
      {TOVANIC_FORMAT_GIF, true, false, false, false, 0x8002, true},
      {TOVANIC_FORMAT_J2K, false, false, false, false, 2, true},
      {TOVANIC_FORMAT_JP2, false, false, true, false, 0x10002, true},
      {TOVANIC_FORMAT_RAW, false, false, false, false, 0, true},
      {TOVANIC_FORMAT_RAW, false, true, false, false, 0, false},
      {TOVANIC_FORMAT_JPEG, false, true, false, false, 2, true},
  };
  // The flags add up from a base per format and a bit per switch. GIF with header-only gives 2 +
  // 0x8000 = 0x8002, JP2 with keepCmyk gives 2 + 0x10000 = 0x10002, and BMP with every switch on
  // gives 0 + 0x38000. The raw switch adds nothing for JPEG, which stays at 2.
  for (const auto& c : cases) {
    // Only the address of marker matters. OptionFlags gets a pointer to the options pointer and
    // may replace it, as the row for RAW with the raw switch expects; in the other rows the
    // caller's options must come through unchanged.
    int marker = 0;
    void* options = &marker;
    EXPECT_EQ(tovanic::routing::OptionFlags(c.format, c.headerOnly, c.raw, c.keepCmyk,
                                            c.applyIcc, &options),
              c.flags)
        << c.format;
    EXPECT_EQ(options == &marker, c.optionsKept) << c.format;
  }
}

TEST(LoadRouting, ScaleOnLoad) {
  ASSERT_FALSE(Fixture().empty());
  TOVANIC_FORMAT format;
  TovanicBitmap* b = Load(Fixture(), &format, false, 0.5f);
  ASSERT_NE(b, nullptr);
  // The scaled sizes drop their fraction: 101 x 0.5 = 50.5 gives 50, and 51 x 0.5 = 25.5 gives 25,
  // not 26.
  EXPECT_EQ(TOVANIC_GetWidth(b), 50);
  EXPECT_EQ(TOVANIC_GetHeight(b), 25);
  TOVANIC_Unload(b);
}

TEST(LoadRouting, ScaleThatCannotBeRepresentedFails) {
  ASSERT_FALSE(Fixture().empty());
  TOVANIC_FORMAT format;
  // -1 would make the sizes negative and 1e30 would make a width of about 1e32, far beyond an int.
  // Both must end in a null bitmap, so there is nothing to unload.
  for (float scale : {-1.0f, 1e30f}) EXPECT_EQ(Load(Fixture(), &format, false, scale), nullptr);
}

// ---- Saving ------------------------------------------------------------------------------

TovanicBitmap* Make32(int alphaType, uint8_t alpha) {
  // Makes a 9 x 5 picture of 32 bits with pixels; the caller unloads it. Blue changes by column
  // and green by row, so a picture saved upside down or mirrored would not compare equal. The
  // largest values are 8 x 25 = 200 and 4 x 50 = 200, which fit a byte.
  TovanicBitmap* b = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, alphaType, 0, 9, 5, 32, 0, 0, 0, 0);
  for (int y = 0; y < 5; ++y) {
    uint8_t* row = TOVANIC_GetScanLineTopDown(b, y);
    for (int x = 0; x < 9; ++x) {
      row[x * 4] = static_cast<uint8_t>(x * 25), row[x * 4 + 1] = static_cast<uint8_t>(y * 50);
      row[x * 4 + 2] = static_cast<uint8_t>(200 - x * 10);
      // One pixel, x 4 and y 2, carries the alpha asked for, and the rest are opaque. A single
      // such pixel is enough to make the alpha matter in a save.
      row[x * 4 + 3] = x == 4 && y == 2 ? alpha : 255;
    }
  }
  return b;
}

// The source has 32 bits in both cases; the alpha type and the one alpha value decide whether the
// file gets 24 or 32. The pixels read back must match exactly either way.
TEST(SaveRouting, BmpDepthFollowsTransparency) {
  const struct {
    const char* name;
    int alphaType;
    uint8_t alpha;
    int bits;
  } cases[] = {
      {"opaque", TOVANIC_ALPHA_NONE, 255, 24},
      {"alpha", TOVANIC_ALPHA_STRAIGHT, 100, 32},
  };
  for (const auto& c : cases) {
    TovanicBitmap* b = Make32(c.alphaType, c.alpha);
    bool ok = false;
    const std::vector<uint8_t> bytes = SaveToMemory(TOVANIC_FORMAT_BMP, b, &ok);
    ASSERT_TRUE(ok) << c.name;
    // Offset 28 is the bit count of a BMP: 14 bytes of file header, then 14 bytes into the
    // information header.
    EXPECT_EQ(bmptest::Le16(bytes, 28), c.bits) << c.name;
    const std::string path = tntest::TempPath(std::string("depth_") + c.name + ".bmp");
    tntest::WriteFile(path, bytes);
    bmptest::Image im;
    ASSERT_TRUE(bmptest::ImDecode(path, &im));
    EXPECT_EQ(bmptest::MaxDifference(im, bmptest::Rgba(b)), 0) << c.name;
    // The caller's bitmap is not changed by the conversion.
    EXPECT_EQ(TOVANIC_GetBPP(b), 32);
    TOVANIC_Unload(b);
  }
  // A 16-bit grey bitmap (no standard type) is written as 24 bits.
  TovanicBitmap* grey = TOVANIC_CreateBitmapType(TOVANIC_IT_UINT16, 4, 3);
  bool ok = false;
  const std::vector<uint8_t> bytes = SaveToMemory(TOVANIC_FORMAT_BMP, grey, &ok);
  EXPECT_TRUE(ok);
  // Le16 at 28 reads bytes 28 and 29, so a file too short for them must stop the test here.
  ASSERT_GT(bytes.size(), 30u);
  EXPECT_EQ(bmptest::Le16(bytes, 28), 24);
  TOVANIC_Unload(grey);
}

TEST(SaveRouting, RefusalsAndMessages) {
  // Both bitmaps are 8 x 8 with 24 bits. The second is made header-only by its first argument, so
  // it has a size and a depth but no pixels to save.
  TovanicBitmap* b24 = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 8, 8, 24, 0, 0, 0, 0);
  TovanicBitmap* head = TOVANIC_CreateBitmap(1, TOVANIC_IT_BITMAP, 0, 0, 8, 8, 24, 0, 0, 0, 0);
  {
    // WBMP takes 1 bit only, and a format without a Save procedure takes nothing: false,
    // nothing written, and the reason told.
    bmptest::MessageRecorder recorder;
    // ok starts as true so that the false expected below must come from the save.
    bool ok = true;
    EXPECT_TRUE(SaveToMemory(TOVANIC_FORMAT_WBMP, b24, &ok).empty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(SaveToMemory(TOVANIC_FORMAT_KOALA, b24, &ok).empty());
    EXPECT_FALSE(ok);
    // The whole list is compared, so each refusal sends exactly one message, in the order of the
    // calls. The formats kept alongside must line up with it.
    EXPECT_EQ(bmptest::MessageRecorder::Messages(),
              (std::vector<std::string>{
                  "TOVANIC_SaveToHandle_Internal: the format takes 1-bit pictures only.",
                  "TOVANIC_SaveToHandle_Internal: the format cannot be written."}));
    EXPECT_EQ(bmptest::MessageRecorder::Formats(),
              (std::vector<int>{TOVANIC_FORMAT_WBMP, TOVANIC_FORMAT_KOALA}));
  }
  {
    bmptest::MessageRecorder recorder;
    bool ok = true;
    SaveToMemory(TOVANIC_FORMAT_BMP, head, &ok);
    EXPECT_FALSE(ok);
    // A null bitmap is answered like a header-only one, so the list below expects the same text
    // twice, under different format ids.
    EXPECT_FALSE(TOVANIC_SaveToHandle(TOVANIC_FORMAT_PNG, nullptr, nullptr, nullptr, 0, 0));
    TovanicIO io;
    SetMemoryIO(&io);
    // The bitmap and the io are good here, which leaves the null handle as the invalid parameter.
    EXPECT_FALSE(TOVANIC_SaveToHandle(TOVANIC_FORMAT_BMP, b24, &io, nullptr, 0, 0));
    const std::vector<std::string> want = {
        "TOVANIC_SaveToHandle_Internal: cannot save \"header only\" formats.",
        "TOVANIC_SaveToHandle_Internal: cannot save \"header only\" formats.",
        "TOVANIC_SaveToHandle_Internal: invalid parameters."};
    EXPECT_EQ(bmptest::MessageRecorder::Messages(), want);
    EXPECT_EQ(bmptest::MessageRecorder::Formats(),
              (std::vector<int>{TOVANIC_FORMAT_BMP, TOVANIC_FORMAT_PNG, TOVANIC_FORMAT_BMP}));
  }
  {
    // A memory stream grows as the file is written.
    TovanicBitmap* big = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 300, 100, 24, 0, 0, 0, 0);
    bool ok = false;
    // A row takes 300 x 3 = 900 bytes, already a multiple of 4, so no padding is added: 54 bytes
    // of headers and 100 rows make 90,054 bytes.
    EXPECT_EQ(SaveToMemory(TOVANIC_FORMAT_BMP, big, &ok).size(), 54u + 100u * 900u);
    EXPECT_TRUE(ok);
    TOVANIC_Unload(big);
  }
  TOVANIC_Unload(b24);
  TOVANIC_Unload(head);
}

// One row of the conversion table: the bitmap's type, depth and alpha type and the save flags go
// in, and the form in which the save must hand the picture to the format is expected. The type is
// held as a plain number and cast in MakeFor.
struct FormCase {
  int format;
  int type;
  int bpp;
  int alphaType;
  int flags;
  SaveForm form;
};

// Makes a 2 x 2 header-only bitmap for a row, as SaveFormFor decides without pixels. The caller
// unloads it.
TovanicBitmap* MakeFor(const FormCase& c) {
  uint32_t r = 0, g = 0, b = 0;
  // A 16-bit standard bitmap needs masks to say how its colours are packed; these are 5, 6 and 5
  // bits. Other 16-bit types hold one sample per pixel and keep zero masks. This is why TARGA is
  // expected to repack the standard one to 5-5-5.
  if (c.bpp == 16 && c.type == TOVANIC_IT_BITMAP) r = 0xF800, g = 0x7E0, b = 0x1F;
  return TOVANIC_CreateBitmap(1, static_cast<TOVANIC_IMAGE_TYPE>(c.type), c.alphaType, 0, 2, 2,
                              c.bpp, r, g, b, 0);
}

TEST(SaveRouting, ConversionTable) {
  // A row may differ from its neighbour in one column, and that column decides. For 32-bit TARGA,
  // alpha type 0 is kept, 1 is converted to 32 bits and 2 to 24. WEBP converts 1 to 32 bits too
  // but takes 2 as it is. When a rule changes, check the same depth under the other formats.
  const FormCase cases[] = {
      {TOVANIC_FORMAT_BMP, 1, 1, 2, 0, SaveForm::kAsIs},
      {TOVANIC_FORMAT_BMP, 1, 16, 2, 0, SaveForm::kAsIs},
      {TOVANIC_FORMAT_BMP, 1, 24, 2, 0, SaveForm::kAsIs},
      {TOVANIC_FORMAT_BMP, 2, 16, 2, 0, SaveForm::kTo24},
      {TOVANIC_FORMAT_BMP, 1, 32, 0, 0, SaveForm::kAsIs},
      {TOVANIC_FORMAT_BMP, 1, 32, 2, 0, SaveForm::kTo24},
      {TOVANIC_FORMAT_BMP, 15, 32, 2, 0, SaveForm::kTo24},
      {TOVANIC_FORMAT_BMP, 9, 48, 2, 0, SaveForm::kTo24},
      {TOVANIC_FORMAT_JPEG, 1, 8, 2, 0, SaveForm::kAsIs},  // grey ramp
      {TOVANIC_FORMAT_JPEG, 1, 4, 2, 0, SaveForm::kTo24},
      {TOVANIC_FORMAT_JPEG, 15, 32, 2, 0, SaveForm::kAsIs},
      {TOVANIC_FORMAT_PNG, 1, 16, 2, 0, SaveForm::kTo24},
      {TOVANIC_FORMAT_PNG, 11, 64, 0, 0, SaveForm::kAsIs},
      {TOVANIC_FORMAT_TARGA, 1, 4, 2, 0, SaveForm::kTo8},
      {TOVANIC_FORMAT_TARGA, 1, 32, 0, 0, SaveForm::kAsIs},
      {TOVANIC_FORMAT_TARGA, 1, 32, 1, 0, SaveForm::kTo32},
      {TOVANIC_FORMAT_TARGA, 1, 32, 2, 0, SaveForm::kTo24},
      {TOVANIC_FORMAT_TARGA, 1, 16, 2, 0, SaveForm::kTo16Bits555},
      {TOVANIC_FORMAT_TARGA, 11, 64, 0, 0, SaveForm::kTo32},
      {TOVANIC_FORMAT_TARGA, 13, 96, 0, 0, SaveForm::kTo24},
      {TOVANIC_FORMAT_TIFF, 1, 16, 2, 0, SaveForm::kTo24},
      {TOVANIC_FORMAT_TIFF, 1, 8, 2, 0x8000, SaveForm::kAsIs},  // grey ramp: no palette type
      {TOVANIC_FORMAT_EXR, 13, 96, 0, 0, SaveForm::kAsIs},
      {TOVANIC_FORMAT_EXR, 1, 24, 2, 0, SaveForm::kToRGBF},
      {TOVANIC_FORMAT_EXR, 11, 64, 0, 0, SaveForm::kToRGBAF},
      {TOVANIC_FORMAT_J2K, 2, 16, 2, 0, SaveForm::kAsIs},
      {TOVANIC_FORMAT_JP2, 1, 16, 2, 0, SaveForm::kTo24},
      {TOVANIC_FORMAT_JP2STREAM, 9, 48, 2, 0, SaveForm::kAsIs},
      {TOVANIC_FORMAT_WEBP, 1, 32, 1, 0, SaveForm::kTo32},
      {TOVANIC_FORMAT_WEBP, 1, 32, 2, 0, SaveForm::kAsIs},
      {TOVANIC_FORMAT_WEBP, 14, 128, 0, 0, SaveForm::kTo32},
      {TOVANIC_FORMAT_WEBP, 1, 8, 2, 0, SaveForm::kTo24},
      {TOVANIC_FORMAT_WBMP, 1, 1, 2, 0, SaveForm::kAsIs},
      {TOVANIC_FORMAT_WBMP, 1, 8, 2, 0, SaveForm::kRefuse},
      {TOVANIC_FORMAT_GIF, 9, 48, 2, 0, SaveForm::kAsIs},
  };
  for (const FormCase& c : cases) {
    TovanicBitmap* b = MakeFor(c);
    ASSERT_NE(b, nullptr);
    // Compared as ints so that a mismatch prints the two numbers; the line after adds the row that
    // failed.
    EXPECT_EQ(static_cast<int>(tovanic::routing::SaveFormFor(c.format, b, c.flags)),
              static_cast<int>(c.form))
        << "format " << c.format << " type " << c.type << " bpp " << c.bpp;
    TOVANIC_Unload(b);
  }
  // Palette details: TARGA takes a transparent 4-bit bitmap as 32 bits; WEBP too; TIFF makes
  // an 8-bit grey palette out of order into a grey ramp with save flag 0x8000.
  TovanicBitmap* p4 = TOVANIC_CreateBitmap(1, TOVANIC_IT_BITMAP, 2, 0, 2, 2, 4, 0, 0, 0, 0);
  // A reserved byte of 0 makes entry 3 transparent. With an opaque palette the table above has
  // TARGA take 4 bits as kTo8, so this one entry is what turns the answer into kTo32.
  p4->palette[3].rgbReserved = 0;
  EXPECT_EQ(tovanic::routing::SaveFormFor(TOVANIC_FORMAT_TARGA, p4, 0), SaveForm::kTo32);
  EXPECT_EQ(tovanic::routing::SaveFormFor(TOVANIC_FORMAT_WEBP, p4, 0), SaveForm::kTo32);
  TOVANIC_Unload(p4);
  TovanicBitmap* p8 = TOVANIC_CreateBitmap(1, TOVANIC_IT_BITMAP, 2, 0, 2, 2, 8, 0, 0, 0, 0);
  // The entries stay grey but their order no longer matches their values, so the indexes cannot
  // pass for grey levels. The table has the untouched ramp kept as it is under the same flag
  // 0x8000.
  std::swap(p8->palette[1], p8->palette[7]);
  EXPECT_EQ(tovanic::routing::SaveFormFor(TOVANIC_FORMAT_TIFF, p8, 0x8000), SaveForm::kToGreyscale);
  EXPECT_EQ(tovanic::routing::SaveFormFor(TOVANIC_FORMAT_TIFF, p8, 0), SaveForm::kAsIs);
  // Red 1 beside an unchanged green and blue makes entry 9 a colour. The swap above is still in
  // place too. The plain ramp goes to JPEG as it is; this palette has to become 24 bits.
  p8->palette[9].rgbRed = 1;
  EXPECT_EQ(tovanic::routing::SaveFormFor(TOVANIC_FORMAT_JPEG, p8, 0), SaveForm::kTo24);
  TOVANIC_Unload(p8);
}

// ---- Saving to a file --------------------------------------------------------------------

std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> names;
  // A folder that cannot be opened gives an empty list, the same as an empty folder.
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
  }
  // readdir gives names in no fixed order, so they are sorted to compare with a list. Callers must
  // give their expected names sorted as well.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SaveToFile, WritesReplacesAndKeepsEarlierFileOnFailure) {
  const std::string dir = tntest::TempPath("save_dir");
  // The folder has to be new: the checks below compare its whole contents, so a file left from
  // elsewhere would fail them.
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const std::string path = dir + "/out.bmp";
  TovanicBitmap* b = Make32(TOVANIC_ALPHA_NONE, 255);
  // TOVANIC_SaveToFile answers with a number, not a bool. In these tests 0 is success, 1 a save
  // that failed and 12 a file that could not be created.
  EXPECT_EQ(TOVANIC_SaveToFile(TOVANIC_FORMAT_BMP, b, path.c_str(), 0, 0), 0);
  bmptest::Image im;
  ASSERT_TRUE(bmptest::ImDecode(path, &im));
  EXPECT_EQ(bmptest::MaxDifference(im, bmptest::Rgba(b)), 0);
  // Set by chmod, so the umask has no part in it. A file newly made for the replacement would get
  // its mode from the umask, so 0640 can be found later only if the save carries it over.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  const std::vector<uint8_t> first = tntest::ReadFile(path);

  // A failed save (no Save procedure, a header-only bitmap) leaves the earlier file as it was
  // and nothing else in the folder.
  TovanicBitmap* head = TOVANIC_CreateBitmap(1, TOVANIC_IT_BITMAP, 0, 0, 8, 8, 24, 0, 0, 0, 0);
  // Both refusals are aimed at the existing file: opening it for writing too early would already
  // empty it, which the comparison with first would show.
  EXPECT_EQ(TOVANIC_SaveToFile(TOVANIC_FORMAT_KOALA, b, path.c_str(), 0, 0), 1);
  EXPECT_EQ(TOVANIC_SaveToFile(TOVANIC_FORMAT_BMP, head, path.c_str(), 0, 0), 1);
  EXPECT_EQ(tntest::ReadFile(path), first);
  EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"out.bmp"});
  // A failed save of a new file leaves no file.
  EXPECT_EQ(TOVANIC_SaveToFile(TOVANIC_FORMAT_KOALA, b, (dir + "/new.bmp").c_str(), 0, 0), 1);
  EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"out.bmp"});

  // A successful save replaces the file, keeping its permissions.
  TovanicBitmap* other = Make32(TOVANIC_ALPHA_STRAIGHT, 7);
  // This picture has a translucent pixel and is written with 32 bits, so its bytes are sure to
  // differ from first. Without that, a save that did nothing would pass.
  EXPECT_EQ(TOVANIC_SaveToFile(TOVANIC_FORMAT_BMP, other, path.c_str(), 0, 0), 0);
  EXPECT_NE(tntest::ReadFile(path), first);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // Through a link: the link stays, its target gets the file.
  const std::string link = dir + "/link.bmp";
  // The target is relative and is looked up from the link's own folder, not from the working
  // directory.
  ASSERT_EQ(symlink("out.bmp", link.c_str()), 0);
  EXPECT_EQ(TOVANIC_SaveToFile(TOVANIC_FORMAT_BMP, b, link.c_str(), 0, 0), 0);
  // lstat looks at the link itself; stat would follow it and report the target, hiding a link that
  // had been replaced by a file.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // The file held the other picture until now. Saving b again gives the bytes of the first save,
  // so equality shows that the target was written.
  EXPECT_EQ(tntest::ReadFile(path), first);
  EXPECT_EQ(FolderEntries(dir), (std::vector<std::string>{"link.bmp", "out.bmp"}));

  // A folder that does not exist, a path that is a folder or a device, a name too long, links
  // that loop: the file cannot be created. Every failure tells why, with the format's id.
  ASSERT_EQ(symlink("loop-b", (dir + "/loop-a").c_str()), 0);
  // The two links name each other, so following either one never reaches a file and the system
  // gives up.
  ASSERT_EQ(symlink("loop-a", (dir + "/loop-b").c_str()), 0);
  struct Refused {
    int format;
    TovanicBitmap* bitmap;
    std::string path;
    int status;
  };
  // Status 1 goes with a usable path and a picture or format that cannot be saved; 12 goes with a
  // path that cannot take a file. The long name has 256 characters, one more than the 255 that
  // Linux file systems commonly allow.
  const std::vector<Refused> refused = {
      {TOVANIC_FORMAT_KOALA, b, path, 1},
      {TOVANIC_FORMAT_BMP, head, path, 1},
      {TOVANIC_FORMAT_BMP, b, dir + "/none/x.bmp", 12},
      {TOVANIC_FORMAT_BMP, b, dir, 12},
      {TOVANIC_FORMAT_BMP, b, "/dev/full", 12},
      {TOVANIC_FORMAT_BMP, b, dir + "/" + std::string(256, 'n'), 12},
      {TOVANIC_FORMAT_PNG, b, dir + "/loop-a", 12},
      {TOVANIC_FORMAT_BMP, b, "", 12},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.path);
    bmptest::MessageRecorder messages;
    EXPECT_EQ(TOVANIC_SaveToFile(static_cast<TOVANIC_FORMAT>(r.format), r.bitmap, r.path.c_str(), 0, 0),
              r.status);
    // The list must not be empty before back() is used. The recorder is made inside the loop so
    // that the last format belongs to this row's save.
    ASSERT_FALSE(messages.Formats().empty());
    EXPECT_EQ(messages.Formats().back(), r.format);
  }
  EXPECT_EQ(TOVANIC_SaveToFile(TOVANIC_FORMAT_BMP, b, nullptr, 0, 0), 12);
  // Two of the refused saves named this file, so it is compared once more after them.
  EXPECT_EQ(tntest::ReadFile(path), first);
  TOVANIC_Unload(b);
  TOVANIC_Unload(other);
  TOVANIC_Unload(head);
}

// What a path names is replaced like with like: a dangling link gets its target made; a file
// with other links, or of another owner, is written in place (its inode, links and owner stay);
// a name or a path at the system's limits is written (the file written beside has a short
// name, and where none fits the file is written in place). A save that fails before any byte
// is written leaves a file written in place as it was.
TEST(SaveToFile, LinksOwnersAndLongNames) {
  const std::string dir = tntest::TempPath("save_links");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  TovanicBitmap* b = Make32(TOVANIC_ALPHA_NONE, 255);
  ASSERT_EQ(TOVANIC_SaveToFile(TOVANIC_FORMAT_BMP, b, (dir + "/plain.bmp").c_str(), 0, 0), 0);
  // The bytes of an ordinary save of the same bitmap. Every later save that succeeds must give
  // exactly these, however its path is reached.
  const std::vector<uint8_t> expected = tntest::ReadFile(dir + "/plain.bmp");
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  struct stat before, after;

  ASSERT_EQ(symlink("made.bmp", (dir + "/dangling.bmp").c_str()), 0);
  EXPECT_EQ(TOVANIC_SaveToFile(TOVANIC_FORMAT_BMP, b, (dir + "/dangling.bmp").c_str(), 0, 0), 0);
  ASSERT_EQ(lstat((dir + "/dangling.bmp").c_str(), &after), 0);
  EXPECT_TRUE(S_ISLNK(after.st_mode));
  EXPECT_EQ(tntest::ReadFile(dir + "/made.bmp"), expected);

  const std::string first = dir + "/first.bmp", second = dir + "/second.bmp";
  tntest::WriteFile(first, old);
  // A hard link gives one file two names. Putting a new file under the first name would leave the
  // second on the old bytes, so the link count, the inode and the bytes read through the second
  // name together show a write in place.
  ASSERT_EQ(link(first.c_str(), second.c_str()), 0);
  ASSERT_EQ(stat(first.c_str(), &before), 0);
  EXPECT_EQ(TOVANIC_SaveToFile(TOVANIC_FORMAT_BMP, b, first.c_str(), 0, 0), 0);
  ASSERT_EQ(stat(first.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(tntest::ReadFile(second), expected);
  // The format has no Save procedure, so the save fails before it has bytes to write. A file
  // emptied on opening would show through the other name.
  EXPECT_EQ(TOVANIC_SaveToFile(TOVANIC_FORMAT_KOALA, b, first.c_str(), 0, 0), 1);
  EXPECT_EQ(tntest::ReadFile(second), expected);

  if (geteuid() == 0) {  // another user's file can be made only by root
    const std::string theirs = dir + "/theirs.bmp";
    tntest::WriteFile(theirs, old);
    // The ids need not belong to an account. Since the test runs as root here, a new file put in
    // place of this one would be root's, which the owner, group and inode checks would catch.
    ASSERT_EQ(chown(theirs.c_str(), 4321, 4321), 0);
    ASSERT_EQ(stat(theirs.c_str(), &before), 0);
    EXPECT_EQ(TOVANIC_SaveToFile(TOVANIC_FORMAT_BMP, b, theirs.c_str(), 0, 0), 0);
    ASSERT_EQ(stat(theirs.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, 4321u);
    EXPECT_EQ(after.st_gid, 4321u);
    EXPECT_EQ(tntest::ReadFile(theirs), expected);
  }

  // A 245-character name, a path of 4,080 characters, and one of 4,094 whose short name
  // leaves no room for a name beside it.
  const std::string longName = dir + "/" + std::string(241, 'q') + ".bmp";
  std::string deep = dir;
  // Each step adds 201 characters, so the loop ends with deep between 3850 and 4050 long. That
  // leaves the last names built below 29 to 237 characters, within the 255 a name may have.
  while (deep.size() < 3850) {
    deep += "/" + std::string(200, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  // The 5 is the slash and ".bmp". With deep at 3900 the name is 175 letters and the extension,
  // which gives 3900 + 1 + 175 + 4 = 4080.
  const std::string longPath = deep + "/" + std::string(4080 - deep.size() - 5, 'p') + ".bmp";
  // The folder's path is 4088 long and "/a.bmp" adds 6, which makes 4094. Linux allows 4096 with
  // the closing zero, thus 4095 characters: just one more than this path has.
  const std::string full = deep + "/" + std::string(4088 - deep.size() - 1, 'e');
  ASSERT_EQ(mkdir(full.c_str(), 0755), 0);
  const std::string shortLeaf = full + "/a.bmp";
  ASSERT_EQ(longPath.size(), 4080u);
  ASSERT_EQ(shortLeaf.size(), 4094u);
  for (const std::string& path : {longName, longPath, shortLeaf}) {
    SCOPED_TRACE(path.size());
    // The first save makes the file and the second finds it there, so each length is tried both
    // for a new file and for a replacement.
    EXPECT_EQ(TOVANIC_SaveToFile(TOVANIC_FORMAT_BMP, b, path.c_str(), 0, 0), 0);
    EXPECT_EQ(tntest::ReadFile(path), expected);
    EXPECT_EQ(TOVANIC_SaveToFile(TOVANIC_FORMAT_BMP, b, path.c_str(), 0, 0), 0);  // replaced
    EXPECT_EQ(tntest::ReadFile(path), expected);
  }
  // Nothing is left beside the files.
  std::vector<std::string> names = {std::string(200, 'd'), "dangling.bmp", "first.bmp", "made.bmp",
                                    "plain.bmp",           std::string(241, 'q') + ".bmp",
                                    "second.bmp"};
  // This name exists only when the root part above has run, so it is added under the same
  // condition.
  if (geteuid() == 0) names.push_back("theirs.bmp");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(FolderEntries(dir), names);
  EXPECT_EQ(FolderEntries(full), std::vector<std::string>{"a.bmp"});
  TOVANIC_Unload(b);
}


// The file written beside the one it replaces takes its extended attributes and access control
// list (which the system keeps as the attribute system.posix_acl_access): set and read back by
// Python, with the mode the list makes.
TEST(SaveToFile, KeepsExtendedAttributesAndTheAccessList) {
  const std::string dir = tntest::TempPath("save_attributes");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const std::string path = dir + "/marked.bmp";
  TovanicBitmap* b = Make32(TOVANIC_ALPHA_NONE, 255);
  ASSERT_EQ(TOVANIC_SaveToFile(TOVANIC_FORMAT_BMP, b, path.c_str(), 0, 0), 0);
  const std::string script = tntest::TempPath("attributes.py");
  // Run with set, the script marks the file; otherwise it prints the mode and inode on the first
  // line and then one line per attribute, sorted. With a mask in the list, the mode's group bits
  // show the mask, so a list that was taken gives 0664. Names under security. are left out, as the
  // system may set them itself.
  tntest::WriteFile(script, std::string(R"(
import os, stat, struct, sys
path = sys.argv[2]
if sys.argv[1] == 'set':
    os.setxattr(path, 'user.tovanic.note', b'kept as it was')
    # Owner rw, user 65534 rw, group r, mask rw, others r (version 2, undefined id -1).
    entries = [(0x01, 6, 0xFFFFFFFF), (0x02, 6, 65534), (0x04, 4, 0xFFFFFFFF),
               (0x10, 6, 0xFFFFFFFF), (0x20, 4, 0xFFFFFFFF)]
    acl = struct.pack('<I', 2) + b''.join(struct.pack('<HHI', *e) for e in entries)
    try:
        os.setxattr(path, 'system.posix_acl_access', acl)
    except OSError:
        pass  # a volume without access lists: the attribute alone is checked
else:
    names = sorted(n for n in os.listxattr(path) if not n.startswith('security.'))
    print(oct(stat.S_IMODE(os.stat(path).st_mode)), os.stat(path).st_ino)
    for n in names:
        print(n, os.getxattr(path, n).hex())
)"));
  const std::string python = std::string(tntest::kPython) + " " + tntest::Quote(script);
  int status = 0;
  tntest::RunOutput(python + " set " + tntest::Quote(path), &status);
  // A failure to set the plain attribute makes the script end with an error, while a refused
  // access list is passed over. GTEST_SKIP returns from the test, so the bitmap is unloaded first.
  if (status != 0) {
    TOVANIC_Unload(b);
    GTEST_SKIP() << "the volume takes no extended attributes";
  }
  // Splits the first line at its space: "0o664 1234" gives the inode "1234" as the second part,
  // while the first part is "0o664" with the attribute lines after it. The first part must survive
  // a save and the second must change.
  auto attributes = [&] {
    std::string text = tntest::RunOutput(python + " get " + tntest::Quote(path));
    const size_t space = text.find(' '), line = text.find('\n');
    // The inode number aside: the file is a new one.
    return std::make_pair(text.substr(0, space) + text.substr(line), text.substr(space + 1, line - space - 1));
  };
  const auto before = attributes();
  // Without this check two outputs that both lack the attribute would compare equal further down.
  ASSERT_NE(before.first.find("user.tovanic.note"), std::string::npos);
  TovanicBitmap* other = Make32(TOVANIC_ALPHA_STRAIGHT, 7);
  const std::vector<uint8_t> old = tntest::ReadFile(path);
  EXPECT_EQ(TOVANIC_SaveToFile(TOVANIC_FORMAT_BMP, other, path.c_str(), 0, 0), 0);
  EXPECT_NE(tntest::ReadFile(path), old);
  const auto after = attributes();
  EXPECT_EQ(after.first, before.first);
  // A write in place would keep the attributes by itself and prove nothing. The old file still
  // holds its inode while the new one is being made, so a different number shows that the
  // attributes were carried over.
  EXPECT_NE(after.second, before.second) << "not written beside";
  EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"marked.bmp"});
  TOVANIC_Unload(b);
  TOVANIC_Unload(other);
}

// A file written in place (it has another link) whose write fails part-way (a full volume: the
// file size limit, in a child process) is put back as it was, for both links, and the save says
// why; a new file that cannot be written whole is not left.
TEST(SaveToFile, AWriteInPlaceThatFailsPutsTheFileBack) {
  const std::string dir = tntest::TempPath("save_in_place");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const std::string path = dir + "/linked.bmp", other = dir + "/other.bmp";
  // Rows of 8 x 3 = 24 bytes need no padding, so this file has 54 + 8 x 24 = 246 bytes. It is the
  // earlier file that must come back.
  TovanicBitmap* small = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 8, 8, 24, 0, 0, 0, 0);
  TovanicBitmap* big = Make32(TOVANIC_ALPHA_STRAIGHT, 7);
  ASSERT_EQ(TOVANIC_SaveToFile(TOVANIC_FORMAT_BMP, small, path.c_str(), 0, 0), 0);
  ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
  const std::vector<uint8_t> old = tntest::ReadFile(path);
  const std::string bigFile = dir + "/big.bmp";
  ASSERT_EQ(TOVANIC_SaveToFile(TOVANIC_FORMAT_BMP, big, bigFile.c_str(), 0, 0), 0);
  const size_t bigSize = tntest::ReadFile(bigFile).size();
  // Keeps the four limits below apart and in rising order: old.size() + 1 is less than bigSize - 1
  // only if bigSize is more than old.size() + 2.
  ASSERT_GT(bigSize, old.size() + 2);
  // The file was made just to learn its size, and the folder listing below must not contain it.
  unlink(bigFile.c_str());
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The limit holds for a whole process, so it is set in a child and the test program keeps its
  // own. The child's findings are gathered as text and compared here with the empty string, where
  // no text means no failure.
  EXPECT_EQ(tntest::InLimitedChild([&] {
              std::string failures;
              // The limits stop the write at the first byte, just before the old end (245 of 246),
              // just past it, and at the last byte of the new file. Past the old end the file has
              // grown and must be cut back. At 245 the old last byte could not be written again,
              // so it must not be lost in the first place.
              for (size_t limit : {size_t{0}, old.size() - 1, old.size() + 1, bigSize - 1}) {
                const std::string at = "limit " + std::to_string(limit) + ": ";
                bmptest::MessageRecorder messages;
                tntest::LimitFileSize(limit);
                // The file is put back inside this call, while the limit still holds, so the
                // repair has to manage under the same limit as the write that failed.
                const int result = TOVANIC_SaveToFile(TOVANIC_FORMAT_BMP, big, path.c_str(), 0, 0);
                const int fresh =
                    TOVANIC_SaveToFile(TOVANIC_FORMAT_BMP, big, (dir + "/new.bmp").c_str(), 0, 0);
                // Lifted once both saves are done, so that it bears on them and not on the checks,
                // and the next round sets its own.
                tntest::LimitFileSize(RLIM_INFINITY);
                struct stat now;
                if (result != 1 || fresh != 1)
                  failures += at + "the saves answered " + std::to_string(result) + ", " +
                              std::to_string(fresh) + "\n";
                // Both names are read: they would differ if one of them had been given a new file.
                if (tntest::ReadFile(path) != old || tntest::ReadFile(other) != old)
                  failures += at + "the file changed\n";
                // Equal bytes are not enough, since a fresh copy of the old file would have them
                // too. The inode and the count of two links show that it is still the same file.
                if (stat(path.c_str(), &now) != 0 || now.st_ino != st.st_ino || now.st_nlink != 2)
                  failures += at + "the file was replaced\n";
                // Two saves failed in this round, so at least two messages are expected.
                if (messages.Messages().size() < 2) failures += at + "no message\n";
                // Neither the unfinished new.bmp nor a helper file may remain. An exact list
                // catches such a file whatever its name.
                if (FolderEntries(dir) != std::vector<std::string>{"linked.bmp", "other.bmp"})
                  failures += at + "files left\n";
              }
              return failures;
            }),
            "");
  TOVANIC_Unload(small);
  TOVANIC_Unload(big);
}

}  // namespace
