// HEIF plug-in: heif-enc files load equal to heif-convert's PNG (same decoder), alpha dropped,
// ICC profile and EXIF kept, header-only, signature test, no save, robustness sweep.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/MetadataStore.h"
#include "imageplug/core/PluginRegistry.h"
#include "tests/imageplug/codecs/plugin_harness.h"
#include "tests/imageplug/codecs/png/png_test_kit.h"

namespace {

using codectest::BitmapPtr;

const std::string& Dir() {
  static const std::string dir = [] {
    const std::string d = tntest::TempPath("heif_fixtures");
    EXPECT_EQ(tntest::Run(std::string(tntest::kPython) + " " +
                          tntest::Quote(std::string(TN_SOURCE_DIR) +
                                        "/tests/imageplug/codecs/heif/heif_fixtures.py") +
                          " " + tntest::Quote(d)),
              0);
    return d;
  }();
  return dir;
}

std::vector<uint8_t> File(const std::string& name) { return tntest::ReadFile(Dir() + "/" + name); }

const Plugin& Heif() {
  static const Plugin plugin = codectest::MakePlugin(InitHEIF, TOVANIC_FORMAT_HEIF);
  return plugin;
}

std::string TagText(TOVANIC_MDMODEL model, TovanicBitmap* b, const char* key) {
  TovanicMetadata* tag = nullptr;
  if (!TOVANIC_GetMetadata(model, b, key, &tag) || tag == nullptr) return "<absent>";
  std::string text(static_cast<const char*>(TOVANIC_GetTagValue(tag)), TOVANIC_GetTagLength(tag));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

TEST(HeifLoad, EqualsHeifConvert) {
  for (const char* name : {"photo", "alpha", "exif", "photo10"}) {
    SCOPED_TRACE(name);
    BitmapPtr b = codectest::LoadBytes(Heif(), File(std::string(name) + ".heic"));
    ASSERT_TRUE(b);
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), 24);  // alpha is dropped
    EXPECT_EQ(TOVANIC_GetAlphaType(b.get()), TOVANIC_ALPHA_NONE);
    tntest::Pnm ref;
    ASSERT_TRUE(pngtest::Pngtopam(Dir() + "/" + name + "_out.png", false, &ref));
    ASSERT_EQ(TOVANIC_GetWidth(b.get()), ref.width);
    ASSERT_EQ(TOVANIC_GetHeight(b.get()), ref.height);
    // heif-convert may write 16-bit samples whose high byte is the 8-bit value.
    const int shift = ref.maxval == 65535 ? 8 : 0;
    int bad = 0;
    for (int y = 0; y < ref.height; ++y)
      for (int x = 0; x < ref.width; ++x) {
        const codectest::Rgb p = codectest::PixelRgb(b.get(), x, y);
        bad += p.r != ref.at(x, y, 0) >> shift || p.g != ref.at(x, y, 1) >> shift ||
               p.b != ref.at(x, y, 2) >> shift;
      }
    EXPECT_EQ(bad, 0);
  }
}

TEST(HeifLoad, ProfileAndExif) {
  const std::vector<uint8_t> icc = File("icc.icc");
  for (int flags : {0, TOVANIC_LOAD_HEADER_ONLY}) {
    SCOPED_TRACE(flags);
    BitmapPtr b = codectest::LoadBytes(Heif(), File("icc.heic"), flags);
    ASSERT_TRUE(b);
    EXPECT_EQ(TOVANIC_HasPixels(b.get()), flags == 0);
    EXPECT_EQ(TOVANIC_GetWidth(b.get()), 61);
    EXPECT_EQ(TOVANIC_GetHeight(b.get()), 47);
    ASSERT_EQ(TOVANIC_GetICCProfileLength(b.get()), icc.size());
    EXPECT_EQ(memcmp(TOVANIC_GetICCProfileData(b.get()), icc.data(), icc.size()), 0);

    // The Exif item (an offset, then the TIFF header) reaches the EXIF reader.
    BitmapPtr e = codectest::LoadBytes(Heif(), File("exif.heic"), flags);
    ASSERT_TRUE(e);
    EXPECT_EQ(TOVANIC_HasPixels(e.get()), flags == 0);
    EXPECT_EQ(TagText(TOVANIC_MD_EXIF_MAIN, e.get(), "Make"), "Tovanic Test");
    EXPECT_EQ(TagText(TOVANIC_MD_EXIF_MAIN, e.get(), "Model"), "Model 9");
    EXPECT_EQ(TagText(TOVANIC_MD_EXIF_EXIF, e.get(), "DateTimeOriginal"), "2022:05:06 07:08:09");
  }
}

TEST(HeifLoad, SignatureStreamAndSave) {
  EXPECT_TRUE(codectest::ValidateBytes(Heif(), File("photo.heic")));
  // The brand is not examined: an MP4 passes the test and then gives null.
  EXPECT_TRUE(codectest::ValidateBytes(Heif(), File("not_heif.heic")));
  EXPECT_FALSE(codectest::LoadBytes(Heif(), File("not_heif.heic")));
  EXPECT_FALSE(codectest::ValidateBytes(Heif(), File("big_ftyp.heic")));
  EXPECT_FALSE(codectest::ValidateBytes(Heif(), {0, 0, 0, 8, 'f', 't', 'y'}));
  EXPECT_FALSE(codectest::LoadBytes(Heif(), {}));

  // Validate leaves the stream where it found it; Load reads from the stream's start.
  std::vector<uint8_t> bytes = File("photo.heic");
  TovanicMemory* stream = TOVANIC_OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
  TovanicIO io;
  SetMemoryIO(&io);
  TOVANIC_SeekMemory(stream, 3, SEEK_SET);
  Heif().validate_proc(&io, stream);
  EXPECT_EQ(TOVANIC_TellMemory(stream), 3);
  BitmapPtr b(Heif().load_proc(&io, stream, 0, 0, nullptr, nullptr));
  EXPECT_TRUE(b);
  TOVANIC_CloseMemory(stream);

  // Through the registry: detected, loaded, not saved.
  stream = TOVANIC_OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_EQ(TOVANIC_GetFileTypeFromMemory(stream, 0), TOVANIC_FORMAT_HEIF);
  BitmapPtr routed(TOVANIC_LoadFromMemory(TOVANIC_FORMAT_HEIF, stream, false, false, false, false,
                                          false, nullptr, 1.0f));
  TOVANIC_CloseMemory(stream);
  ASSERT_TRUE(routed);
  TovanicMemory* out = TOVANIC_OpenMemory(nullptr, 0);
  EXPECT_FALSE(TOVANIC_SaveToHandle(TOVANIC_FORMAT_HEIF, routed.get(), nullptr, out, 0, 80));
  TOVANIC_CloseMemory(out);
}

// A slice cut short leaves most of the picture undecoded: libheif's own decoder (and so
// heif-convert) hands it out as a picture; the load refuses it, header-only as well (the
// image is decoded then too).
TEST(HeifLoad, DamagedHevcDataIsRefused) {
  const std::string path = Dir() + "/cut_slice.heic";
  EXPECT_EQ(tntest::Run("heif-convert " + tntest::Quote(path) + " " +
                        tntest::Quote(tntest::TempPath("cut_slice.png")) + " >/dev/null 2>&1"),
            0);
  for (int flags : {0, TOVANIC_LOAD_HEADER_ONLY}) {
    SCOPED_TRACE(flags);
    EXPECT_FALSE(codectest::LoadBytes(Heif(), tntest::ReadFile(path), flags));
  }
}

TEST(HeifLoad, RobustnessSweep) {
  for (const char* name : {"photo.heic", "exif.heic"})
    codectest::Sweep(Heif(), File(name), 120, 41, 5);
}

}  // namespace
