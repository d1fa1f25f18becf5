// JPEG load: files from cjpeg, ImageMagick, Pillow, wrjpgcom and exiftool read back and
// compared with djpeg's pixels and exiftool's values; resolution, thumbnails, header-only
// loads, damaged and empty streams, and the robustness sweep.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imageplug/codecs/jpeg/jpeg_test_kit.h"
#include "imageplug/codecs/plugin_harness.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/MetadataStore.h"

using codectest::BitmapPtr;
using codectest::MessageLog;
using jpegtest::Fixture;
using jpegtest::FixturePath;

namespace {

// The plugin is built on the first call and then shared by the tests, which only read its
// procedures.
const Plugin& Jpeg() {
  static const Plugin plugin = codectest::MakePlugin(InitJPEG, TOVANIC_FORMAT_JPEG);
  return plugin;
}

// The flags go to the plugin's loader without the routing layer, so a test sees exactly what the
// loader does with them. A failed load gives an empty pointer.
BitmapPtr LoadFixture(const std::string& name, int flags = 0) {
  return codectest::LoadBytes(Jpeg(), Fixture(name), flags);
}

// Reads a tag in its display form. A missing tag gives "<absent>", which keeps it apart from a tag
// whose text is empty.
std::string TagText(TovanicBitmap* bitmap, TOVANIC_MDMODEL model, const char* key) {
  TovanicMetadata* tag = nullptr;
  if (!TOVANIC_GetMetadata(model, bitmap, key, &tag) || tag == nullptr) return "<absent>";
  char* text = TOVANIC_GetTagValueString(TOVANIC_GetTagValue(tag), TOVANIC_GetTagID(tag),
                                         TOVANIC_GetTagType(tag), TOVANIC_GetTagCount(tag),
                                         TOVANIC_GetTagLength(tag));
  std::string out = text != nullptr ? text : "";
  // The text is an allocation handed to the caller, and free accepts null, so the failed
  // conversion needs no branch of its own.
  free(text);
  return out;
}

// Only line ends at the very end are cut. Those between values stay, so two comments come back as
// "A\nBC".
std::string Exiftool(const std::string& path, const std::string& args) {
  std::string out = tntest::RunOutput("exiftool " + args + " " + tntest::Quote(path));
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

int Count(const std::vector<std::string>& texts, const std::string& text) {
  int n = 0;
  for (const std::string& t : texts) n += t == text ? 1 : 0;
  return n;
}

TEST(JpegLoad, PixelsEqualDjpeg) {
  struct Case {
    const char* fixture;
    int flags;
    const char* djpeg;
    int bpp;
  };
  // Each flag set is paired with the djpeg options that give the same decode: 0x2 with djpeg's
  // defaults, its absence with the fast DCT and plain upsampling, and 0x10 with -grayscale, which
  // also turns 24 bits into 8. A pair that does not match would show up as a pixel difference,
  // because no tolerance is allowed.
  const Case cases[] = {
      {"base420", 0x2, "", 24},
      {"base420", 0x0, "-dct fast -nosmooth", 24},
      {"base444", 0x2, "", 24},
      {"base444", 0x0, "-dct fast -nosmooth", 24},
      {"base422", 0x2, "", 24},
      {"base422", 0x0, "-dct fast -nosmooth", 24},
      {"progressive", 0x2, "", 24},
      {"progressive", 0x0, "-dct fast -nosmooth", 24},
      {"grey", 0x2, "", 8},
      {"grey", 0x0, "-dct fast -nosmooth", 8},
      {"restart", 0x2, "", 24},
      {"optimized", 0x2, "", 24},
      {"base420", 0x12, "-grayscale", 8},
      {"base420", 0x10, "-grayscale -dct fast -nosmooth", 8},
      {"progressive", 0x12, "-grayscale", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " flags " + std::to_string(c.flags));
    BitmapPtr b = LoadFixture(c.fixture, c.flags);
    ASSERT_TRUE(b);
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), c.bpp);
    EXPECT_EQ(TOVANIC_GetImageType(b.get()), TOVANIC_IT_BITMAP);
    EXPECT_FALSE(TOVANIC_IsTopDown(b.get()));
    if (c.bpp == 8) {
      EXPECT_EQ(TOVANIC_GetColorType(b.get()), TOVANIC_CT_MINISBLACK) << "grey-ramp palette";
    }
    tntest::Pnm ref;
    ASSERT_TRUE(jpegtest::Djpeg(FixturePath(c.fixture), c.djpeg, &ref));
    EXPECT_EQ(jpegtest::MaxDifference(b.get(), ref), 0);
  }
}

// Reads the raw bits, so this pins the memory layout and not just the picture. The reference
// counts rows from the top and channels as R, G, B = 0, 1, 2, which is why the expected channels
// run 2, 1, 0.
TEST(JpegLoad, RowsAreStoredBottomUp) {
  BitmapPtr b = LoadFixture("base444", 0x2);
  ASSERT_TRUE(b);
  tntest::Pnm ref;
  ASSERT_TRUE(jpegtest::Djpeg(FixturePath("base444"), "", &ref));
  // The first stored row is the bottom image row, pixels B, G, R.
  const uint8_t* first = TOVANIC_GetBits(b.get());
  const int bottom = ref.height - 1;
  EXPECT_EQ(first[0], ref.at(0, bottom, 2));
  EXPECT_EQ(first[1], ref.at(0, bottom, 1));
  EXPECT_EQ(first[2], ref.at(0, bottom, 0));
}

// R, G, B ... of ImageMagick's decode of a file, as C, M, Y, K bytes.
std::vector<uint8_t> ImCmyk(const std::string& path) {
  // The cmyk: format is raw samples without a header, four bytes a pixel from the top row down, so
  // the caller can only check it by its total size.
  const std::string out = tntest::TempPath("im.cmyk");
  // A fatal assertion cannot be used in a function that returns a value. If the conversion fails,
  // the size check in the caller stops the test.
  EXPECT_EQ(tntest::Run(std::string(tntest::kConvert) + " " + tntest::Quote(path) +
                        " -depth 8 cmyk:" + tntest::Quote(out)),
            0);
  return tntest::ReadFile(out);
}

// The two fixtures differ in how the file marks its inks, yet must load to identical bytes. The
// ImageMagick file then checks that these bytes are the real ink amounts and not their inverse,
// which a comparison of the two loads alone would not reveal.
TEST(JpegLoad, CmykWithAndWithoutAdobeMarker) {
  BitmapPtr adobe = LoadFixture("cmyk_adobe", 0x2);
  BitmapPtr plain = LoadFixture("cmyk_plain", 0x2);
  ASSERT_TRUE(adobe);
  ASSERT_TRUE(plain);
  for (TovanicBitmap* b : {adobe.get(), plain.get()}) {
    EXPECT_EQ(TOVANIC_GetImageType(b), TOVANIC_IT_CMYK);
    EXPECT_EQ(TOVANIC_GetBPP(b), 32);
    EXPECT_EQ(TOVANIC_GetAlphaType(b), TOVANIC_ALPHA_NONE);
  }
  // The memcmp below takes its length from the first bitmap alone, so the sizes have to agree
  // before it runs.
  ASSERT_EQ(TOVANIC_GetSize(adobe.get()), TOVANIC_GetSize(plain.get()));
  EXPECT_EQ(memcmp(TOVANIC_GetBits(adobe.get()), TOVANIC_GetBits(plain.get()),
                   static_cast<size_t>(TOVANIC_GetStride(adobe.get())) *
                       TOVANIC_GetHeight(adobe.get())),
            0);

  // ImageMagick's YCCK file: the stored samples are the plain C, M, Y, K ImageMagick reads.
  BitmapPtr ycck = LoadFixture("cmyk_im", 0x2);
  ASSERT_TRUE(ycck);
  EXPECT_EQ(TOVANIC_GetImageType(ycck.get()), TOVANIC_IT_CMYK);
  const std::vector<uint8_t> im = ImCmyk(FixturePath("cmyk_im"));
  const int w = TOVANIC_GetWidth(ycck.get()), h = TOVANIC_GetHeight(ycck.get());
  ASSERT_EQ(im.size(), static_cast<size_t>(w) * h * 4);
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 4; ++x)
      worst = std::max(worst, std::abs(TOVANIC_GetScanLineTopDown(ycck.get(), y)[x] -
                                       im[static_cast<size_t>(y) * w * 4 + x]));
  // The reference is ImageMagick's own decode and not djpeg's, so a rounding difference of one
  // step is accepted.
  EXPECT_LE(worst, 1);

  MessageLog log;
  // The library has no conversion from CMYK to grey. Asking for one ends in its error exit, and
  // the load returns no bitmap.
  EXPECT_FALSE(LoadFixture("cmyk_adobe", 0x10));
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"Unsupported color conversion request"});
  EXPECT_EQ(codectest::Messages()[0].first, TOVANIC_FORMAT_JPEG);
}

// The sixth argument is the only difference between the two loads: true keeps the CMYK samples,
// false gives an ordinary RGB bitmap. Nothing rewinds the stream in between, so the second load
// also shows that the first leaves it usable.
TEST(JpegLoad, CmykThroughTheRouting) {
  const std::vector<uint8_t> bytes = Fixture("cmyk_adobe");
  TovanicMemory* stream = codectest::OpenBytes(bytes);
  BitmapPtr kept(TOVANIC_LoadFromMemory(TOVANIC_FORMAT_JPEG, stream, false, false, false, true,
                                        false, nullptr, 1.0f));
  BitmapPtr rgb(TOVANIC_LoadFromMemory(TOVANIC_FORMAT_JPEG, stream, false, false, false, false,
                                       false, nullptr, 1.0f));
  TOVANIC_CloseMemory(stream);
  ASSERT_TRUE(kept);
  ASSERT_TRUE(rgb);
  EXPECT_EQ(TOVANIC_GetImageType(kept.get()), TOVANIC_IT_CMYK);
  EXPECT_EQ(TOVANIC_GetImageType(rgb.get()), TOVANIC_IT_BITMAP);
}

TEST(JpegLoad, Resolution) {
  struct Case {
    const char* fixture;
    int x, y;
    const char* why;
  };
  // Values are dots per metre, rounded to the nearest integer: 300 / 0.0254 = 11811.02 gives
  // 11811, 72 / 0.0254 = 2834.6 gives 2835, and 1 / 0.0254 = 39.4 gives 39. Dots per centimetre
  // are simply multiplied by 100, so 118 becomes 11800. EXIF counts only where the JFIF unit is 0.
  const Case cases[] = {
      {"dpi300", 11811, 11811, "JFIF 300 dots per inch"},
      {"dpcm118", 11800, 11800, "JFIF 118 dots per centimetre"},
      {"exif_x72", 2835, 2835, "JFIF unit 0: EXIF XResolution 72/1 on both axes"},
      {"exif_x300", 11811, 11811, "JFIF unit 0: EXIF XResolution 300/1 on both axes"},
      {"meta", 39, 39, "JFIF unit 0: EXIF 1/1 taken as dots per inch"},
      {"base420", 2835, 2835, "JFIF unit 0 without EXIF: the default"},
  };
  for (const Case& c : cases) {
    // The resolution must not depend on decoding, so a header-only load has to report the same
    // numbers.
    for (int flags : {0x2, TOVANIC_LOAD_HEADER_ONLY}) {
      BitmapPtr b = LoadFixture(c.fixture, flags);
      ASSERT_TRUE(b) << c.why;
      EXPECT_EQ(TOVANIC_GetDotsPerMeterX(b.get()), c.x) << c.why;
      EXPECT_EQ(TOVANIC_GetDotsPerMeterY(b.get()), c.y) << c.why;
    }
  }
}

// Comments are stored under one key, so a later one replaces an earlier one. The ID is the code of
// the comment marker, 0xFE, and the count of 3 is the two letters of "BC" plus the terminating
// zero.
TEST(JpegLoad, CommentsKeepTheLast) {
  BitmapPtr b = LoadFixture("comments");
  ASSERT_TRUE(b);
  EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_COMMENTS, b.get()), 1u);
  TovanicMetadata* tag = nullptr;
  ASSERT_TRUE(TOVANIC_GetMetadata(TOVANIC_MD_COMMENTS, b.get(), "Comment", &tag));
  EXPECT_EQ(TOVANIC_GetTagID(tag), 0xFE);
  EXPECT_EQ(TOVANIC_GetTagType(tag), TOVANIC_MDT_ASCII);
  EXPECT_EQ(TOVANIC_GetTagCount(tag), 3u);
  EXPECT_EQ(TOVANIC_GetTagLength(tag), 3u);
  EXPECT_STREQ(static_cast<const char*>(TOVANIC_GetTagValue(tag)), "BC");
  // Shows that the file really holds both comments, as -a makes exiftool list duplicates too;
  // without this the count of 1 above would prove nothing.
  EXPECT_EQ(Exiftool(FixturePath("comments"), "-a -s3 -Comment"), "A\nBC");
}

TEST(JpegLoad, MetadataOfExiftool) {
  const std::string path = FixturePath("meta");
  BitmapPtr b = LoadFixture("meta");
  ASSERT_TRUE(b);
  // A # after a tag name asks exiftool for the stored value instead of the printed one: N rather
  // than North, and a plain number for FNumber and the latitude, which std::stod can then read.
  const auto values = jpegtest::Exiftool(
      path,
      "-EXIF:Make -EXIF:Model -EXIF:Artist -EXIF:DateTimeOriginal -EXIF:ExposureTime "
      "-GPS:GPSLatitudeRef# -GPS:GPSLongitudeRef# -IPTC:ObjectName -IPTC:By-line -IPTC:City "
      "-EXIF:FNumber# -GPS:GPSLatitude#");
  struct Case {
    TOVANIC_MDMODEL model;
    const char* key;
  };
  const Case texts[] = {
      {TOVANIC_MD_EXIF_MAIN, "Make"},           {TOVANIC_MD_EXIF_MAIN, "Model"},
      {TOVANIC_MD_EXIF_MAIN, "Artist"},         {TOVANIC_MD_EXIF_EXIF, "DateTimeOriginal"},
      {TOVANIC_MD_EXIF_EXIF, "ExposureTime"},   {TOVANIC_MD_EXIF_GPS, "GPSLatitudeRef"},
      {TOVANIC_MD_EXIF_GPS, "GPSLongitudeRef"}, {TOVANIC_MD_IPTC, "ObjectName"},
      {TOVANIC_MD_IPTC, "By-line"},             {TOVANIC_MD_IPTC, "City"},
  };
  for (const Case& c : texts)
    EXPECT_EQ(TagText(b.get(), c.model, c.key), jpegtest::Value(values, c.key)) << c.key;
  // IPTC repeats the Keywords field once per word; the loader joins the repeats into one tag with
  // semicolons.
  EXPECT_EQ(TagText(b.get(), TOVANIC_MD_IPTC, "Keywords"), "one;two");

  // Rationals against exiftool's numbers: FNumber, and the latitude as degrees, minutes and
  // seconds against its decimal degrees.
  TovanicMetadata* fnumber = nullptr;
  ASSERT_TRUE(TOVANIC_GetMetadata(TOVANIC_MD_EXIF_EXIF, b.get(), "FNumber", &fnumber));
  // A rational is stored as two 32-bit numbers, numerator first. Copying them out avoids any
  // assumption about the alignment of the tag's value.
  uint32_t f[2];
  memcpy(f, TOVANIC_GetTagValue(fnumber), sizeof f);
  EXPECT_DOUBLE_EQ(double(f[0]) / f[1], std::stod(jpegtest::Value(values, "FNumber")));
  TovanicMetadata* lat = nullptr;
  ASSERT_TRUE(TOVANIC_GetMetadata(TOVANIC_MD_EXIF_GPS, b.get(), "GPSLatitude", &lat));
  ASSERT_EQ(TOVANIC_GetTagCount(lat), 3u);
  uint32_t r[6];
  memcpy(r, TOVANIC_GetTagValue(lat), sizeof r);
  // Three rationals make up the angle, so 10/1, 30/1, 0/1 would be 10 + 30/60 + 0 = 10.5 degrees.
  // The sign is not included; it lies in GPSLatitudeRef.
  const double degrees = double(r[0]) / r[1] + double(r[2]) / r[3] / 60 + double(r[4]) / r[5] / 3600;
  EXPECT_DOUBLE_EQ(degrees, std::stod(jpegtest::Value(values, "GPSLatitude")));

  // The XMP packet is the one exiftool extracts.
  TovanicMetadata* xmp = nullptr;
  ASSERT_TRUE(TOVANIC_GetMetadata(TOVANIC_MD_XMP, b.get(), "XMLPacket", &xmp));
  const std::string packet = tntest::RunOutput("exiftool -b -XMP " + tntest::Quote(path));
  // XMP travels in an APP1 segment, and the tag takes that marker's code, 0xE1, as its ID.
  EXPECT_EQ(TOVANIC_GetTagID(xmp), 0xE1);
  // The length has no terminating zero in it, unlike the comment tag's. It must match before the
  // next line reads packet.size() bytes from the value.
  ASSERT_EQ(TOVANIC_GetTagLength(xmp), packet.size());
  EXPECT_EQ(std::string(static_cast<const char*>(TOVANIC_GetTagValue(xmp)), packet.size()), packet);
}

// The identifier is there but no packet follows it. The load must still succeed, and must not
// leave an XMLPacket tag with an empty value.
TEST(JpegLoad, XmpIdentifierAloneStoresNothing) {
  BitmapPtr b = LoadFixture("xmp29");
  ASSERT_TRUE(b);
  EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_XMP, b.get()), 0u);
}

TEST(JpegLoad, IccProfileIsByteEqual) {
  const std::vector<uint8_t> icc = tntest::ReadFile(jpegtest::SourcePath("icc.icc"));
  // The profile has to survive both kinds of load, since a header-only caller may want it without
  // the pixels.
  for (int flags : {0x2, TOVANIC_LOAD_HEADER_ONLY}) {
    BitmapPtr b = LoadFixture("icc", flags);
    ASSERT_TRUE(b);
    ASSERT_EQ(TOVANIC_GetICCProfileLength(b.get()), icc.size());
    EXPECT_EQ(memcmp(TOVANIC_GetICCProfileData(b.get()), icc.data(), icc.size()), 0);
    EXPECT_EQ(TOVANIC_GetICCProfileDescription(b.get()), nullptr);
  }
  BitmapPtr none = LoadFixture("base420");
  EXPECT_FALSE(TOVANIC_HasICCProfile(none.get()));
}

// The reference is djpeg's decode of the thumbnail file by itself, so the first block checks the
// embedded copy pixel by pixel. The later blocks cover an older JFIF version, which draws a
// warning but still yields the thumbnail, the uncompressed RGB form, and a bad segment after a
// good one.
TEST(JpegLoad, JfifExtensionThumbnails) {
  tntest::Pnm thumb;
  ASSERT_TRUE(jpegtest::Djpeg(jpegtest::SourcePath("thumb.jpg"), "", &thumb));
  {
    MessageLog log;
    BitmapPtr b = LoadFixture("jfxx_jpeg");
    ASSERT_TRUE(b);
    EXPECT_TRUE(log.Texts().empty()) << "JFIF 1.02 carries extensions";
    // The thumbnail stays with its bitmap, so it is held as a plain pointer and not released here.
    TovanicBitmap* t = TOVANIC_GetThumbnail(b.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(jpegtest::MaxDifference(t, thumb), 0);
  }
  {
    MessageLog log;
    BitmapPtr b = LoadFixture("jfxx_old_jfif");
    ASSERT_TRUE(b);
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"Warning: non-standard JFXX segment"});
    EXPECT_NE(TOVANIC_GetThumbnail(b.get()), nullptr);
  }
  {
    BitmapPtr b = LoadFixture("jfxx_rgb", TOVANIC_LOAD_HEADER_ONLY);
    ASSERT_TRUE(b);
    TovanicBitmap* t = TOVANIC_GetThumbnail(b.get());
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(TOVANIC_GetWidth(t), 4);
    ASSERT_EQ(TOVANIC_GetHeight(t), 3);
    EXPECT_EQ(TOVANIC_GetBPP(t), 24);
    // Byte n of the thumbnail is 17 * n modulo 256, and pixel i takes bytes 3i to 3i + 2. Pixel 5,
    // at x 1 and y 1, is therefore 255, 272 - 256 = 16 and 289 - 256 = 33. A swapped channel order
    // or flipped rows would not match.
    for (int i = 0; i < 12; ++i) {
      const int x = i % 4, y = i / 4;  // first triple row at the top
      EXPECT_EQ(codectest::PixelRgb(t, x, y),
                (codectest::Rgb{(17 * 3 * i) % 256, (17 * (3 * i + 1)) % 256,
                                (17 * (3 * i + 2)) % 256}));
    }
  }
  {
    BitmapPtr b = LoadFixture("jfxx_rgb_bad");
    ASSERT_TRUE(b);
    EXPECT_EQ(TOVANIC_GetThumbnail(b.get()), nullptr) << "a bad RGB thumbnail clears the first";
  }
}

// The file with an APP0 JFXX segment holding a JPEG thumbnail put right after SOI.
std::vector<uint8_t> WithJfxx(const std::vector<uint8_t>& file, const std::vector<uint8_t>& thumb) {
  // The segment length counts its own 2 bytes, the 5 of "JFXX" with its zero, and the extension
  // code, but not the marker: a thumbnail of 1000 bytes gives 1008, written as 03 F0. It has 16
  // bits, so the thumbnail may be at most 65527 bytes.
  const size_t length = thumb.size() + 8;
  std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xE0, static_cast<uint8_t>(length >> 8),
                              static_cast<uint8_t>(length), 'J', 'F', 'X', 'X', 0, 0x10};
  out.insert(out.end(), thumb.begin(), thumb.end());
  // The file must begin with its SOI marker; those two bytes are dropped because out already
  // starts with them.
  out.insert(out.end(), file.begin() + 2, file.end());
  return out;
}

TEST(JpegLoad, ThumbnailsOfThumbnailsAreNotRead) {
  // Thumbnails nested fifty deep: the file's thumbnail is read, its own thumbnail is not, so
  // no file can make the loads nest deeper.
  const std::vector<uint8_t> tiny = Fixture("tiny");
  std::vector<uint8_t> nested = tntest::ReadFile(jpegtest::SourcePath("thumb.jpg"));
  // Each round puts the result so far inside a new copy of tiny, so the innermost picture is
  // thumb.jpg and the outermost is tiny.
  for (int i = 0; i < 50; ++i) nested = WithJfxx(tiny, nested);
  // The whole nest must still fit the 16-bit length of one more segment, or WithJfxx would write a
  // truncated length.
  ASSERT_LT(nested.size(), 65000u);
  MessageLog log;
  BitmapPtr b = codectest::LoadBytes(Jpeg(), WithJfxx(Fixture("base420"), nested), 0x2);
  ASSERT_TRUE(b);
  TovanicBitmap* t = TOVANIC_GetThumbnail(b.get());
  ASSERT_NE(t, nullptr);
  // 20 is the width of tiny, the outermost picture of the nest.
  EXPECT_EQ(TOVANIC_GetWidth(t), 20);
  EXPECT_EQ(TOVANIC_GetThumbnail(t), nullptr);
}

// Compares the header-only bitmap with a full load of the same file: size, depth, resolution and
// the number of tags in each metadata model must agree, while the bits pointer is null.
TEST(JpegLoad, HeaderOnlyKeepsEverythingButPixels) {
  BitmapPtr full = LoadFixture("meta", 0x2);
  BitmapPtr head = LoadFixture("meta", TOVANIC_LOAD_HEADER_ONLY);
  ASSERT_TRUE(full);
  ASSERT_TRUE(head);
  EXPECT_FALSE(TOVANIC_HasPixels(head.get()));
  EXPECT_EQ(TOVANIC_GetBits(head.get()), nullptr);
  EXPECT_EQ(TOVANIC_GetWidth(head.get()), 61);
  EXPECT_EQ(TOVANIC_GetHeight(head.get()), 47);
  EXPECT_EQ(TOVANIC_GetBPP(head.get()), 24);
  EXPECT_EQ(TOVANIC_GetDotsPerMeterX(head.get()), TOVANIC_GetDotsPerMeterX(full.get()));
  for (TOVANIC_MDMODEL m : {TOVANIC_MD_EXIF_MAIN, TOVANIC_MD_EXIF_EXIF, TOVANIC_MD_EXIF_GPS,
                            TOVANIC_MD_IPTC, TOVANIC_MD_XMP}) {
    EXPECT_GT(TOVANIC_GetMetadataCount(m, head.get()), 0u) << m;
    EXPECT_EQ(TOVANIC_GetMetadataCount(m, head.get()), TOVANIC_GetMetadataCount(m, full.get()));
  }
  // The depth follows the requested output and not the file: base420 is in colour, but the grey
  // flag makes it 8 bits even though nothing is decoded.
  BitmapPtr grey = LoadFixture("base420", TOVANIC_LOAD_HEADER_ONLY | 0x10);
  ASSERT_TRUE(grey);
  EXPECT_EQ(TOVANIC_GetBPP(grey.get()), 8);
}

// Bytes handed out by the read procedure of a counting memory stream.
size_t g_bytesRead = 0;
unsigned CountingRead(void* buffer, unsigned size, unsigned count, void* handle) {
  const unsigned items = TOVANIC_ReadMemory(buffer, size, count, static_cast<TovanicMemory*>(handle));
  // The read returns whole items, so multiplying by the item size counts the bytes really
  // delivered, also when a read comes up short.
  g_bytesRead += static_cast<size_t>(items) * size;
  return items;
}

// A header-only load reads the header and stops: starting the decoder would read every scan
// of a progressive file and allocate its coefficients for the whole picture.
TEST(JpegLoad, HeaderOnlyDoesNotDecode) {
  std::vector<uint8_t> bytes = Fixture("noise_progressive");
  // The file has to be much larger than the limit checked at the end; otherwise a full read could
  // pass unnoticed.
  ASSERT_GT(bytes.size(), 4 * 16384u);
  TovanicIO io;
  SetMemoryIO(&io);
  io.read_proc = CountingRead;
  struct Case {
    int width, height;
  };
  // Both sizes are only written into the frame header, and the scan data stays as it is. A loader
  // that started decoding would have to set up coefficients for 30000 by 30000 pixels.
  for (const Case& c : {Case{256, 256}, Case{30000, 30000}}) {
    SCOPED_TRACE(c.width);
    std::vector<uint8_t> file(bytes);
    size_t sof = 2;  // the FF of the progressive frame header
    // Starting behind SOI, each step skips the 2 marker bytes and the segment length, which is
    // big-endian and includes itself. The loop ends at marker C2 or when too little is left to
    // read a length; the assertion below tells the two apart.
    while (sof + 4 <= file.size() && file[sof + 1] != 0xC2)
      sof += 2 + static_cast<size_t>(file[sof + 2] << 8 | file[sof + 3]);
    ASSERT_LT(sof + 9, file.size());
    // Behind the marker, the length and the precision byte come height, then width, each high byte
    // first: 30000 is written as 75 30.
    file[sof + 5] = static_cast<uint8_t>(c.height >> 8);
    file[sof + 6] = static_cast<uint8_t>(c.height);
    file[sof + 7] = static_cast<uint8_t>(c.width >> 8);
    file[sof + 8] = static_cast<uint8_t>(c.width);
    TovanicMemory* stream = codectest::OpenBytes(file);
    g_bytesRead = 0;
    // The load procedure is called directly so that it reads through the counting io. The counter
    // is global and is reset before each load.
    BitmapPtr head(Jpeg().load_proc(&io, stream, 0, TOVANIC_LOAD_HEADER_ONLY, nullptr, nullptr));
    TOVANIC_CloseMemory(stream);
    ASSERT_TRUE(head);
    EXPECT_FALSE(TOVANIC_HasPixels(head.get()));
    EXPECT_EQ(TOVANIC_GetWidth(head.get()), c.width);
    EXPECT_EQ(TOVANIC_GetHeight(head.get()), c.height);
    EXPECT_EQ(TOVANIC_GetBPP(head.get()), 24);
    EXPECT_LT(g_bytesRead, 16384u);
  }
}

TEST(JpegLoad, EmptyStream) {
  MessageLog log;
  EXPECT_FALSE(codectest::LoadBytes(Jpeg(), {}));
  ASSERT_EQ(codectest::Messages().size(), 1u);
  EXPECT_EQ(codectest::Messages()[0].first, TOVANIC_FORMAT_JPEG);
  EXPECT_EQ(codectest::Messages()[0].second, "Empty input file");
}

TEST(JpegLoad, NotAJpeg) {
  MessageLog log;
  const std::string gif = "GIF89a and more";
  EXPECT_FALSE(codectest::LoadBytes(Jpeg(), std::vector<uint8_t>(gif.begin(), gif.end())));
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"Not a JPEG file: starts with 0x47 0x49"});
}

// Empty options stand for djpeg's defaults and go with flag 0x2, as in the pixel table. The
// library fills in what the cut took away, so the load succeeds with a single warning and must
// match djpeg even in the missing part.
TEST(JpegLoad, CutInsideTheScanLikeDjpeg) {
  for (const char* options : {"", "-dct fast -nosmooth"}) {
    MessageLog log;
    BitmapPtr b = LoadFixture("cut", options[0] == 0 ? 0x2 : 0x0);
    ASSERT_TRUE(b);
    EXPECT_EQ(Count(log.Texts(), "Premature end of JPEG file"), 1);
    EXPECT_EQ(log.Texts().size(), 1u);
    tntest::Pnm ref;
    ASSERT_TRUE(jpegtest::Djpeg(FixturePath("cut"), options, &ref));
    EXPECT_EQ(jpegtest::MaxDifference(b.get(), ref), 0);
  }
}

TEST(JpegLoad, UnknownMarkerIsReportedAndSkipped) {
  MessageLog log;
  BitmapPtr b = LoadFixture("unknown_marker", 0x2);
  ASSERT_TRUE(b);
  EXPECT_EQ(Count(log.Texts(), "Unsupported marker type 0xf0"), 1);
  for (const auto& m : codectest::Messages()) EXPECT_EQ(m.first, TOVANIC_FORMAT_JPEG);
  tntest::Pnm ref;
  // The reference is base420 and not the fixture itself: the pixels must come out as if the marker
  // were not there.
  ASSERT_TRUE(jpegtest::Djpeg(FixturePath("base420"), "", &ref));
  EXPECT_EQ(jpegtest::MaxDifference(b.get(), ref), 0);
}

TEST(JpegLoad, FailureAfterTheRowsKeepsTheBitmap) {
  // A second frame header after the scan: finishing the decode fails once every row is in.
  std::vector<uint8_t> file = Fixture("base420");
  const auto sof = jpegtest::SegmentsOf(file, 0xC0);
  ASSERT_EQ(sof.size(), 1u);
  // The length covers the payload and its own 2 bytes. For three components that is 6 + 3 * 3 + 2
  // = 17, so the high byte is 0.
  std::vector<uint8_t> segment = {0xFF, 0xC0, 0, static_cast<uint8_t>(sof[0].payload.size() + 2)};
  segment.insert(segment.end(), sof[0].payload.begin(), sof[0].payload.end());
  ASSERT_EQ(file[file.size() - 2], 0xFF);
  // The last two bytes are the end-of-image marker, so the second header lands behind all of the
  // scan data.
  file.insert(file.end() - 2, segment.begin(), segment.end());
  MessageLog log;
  BitmapPtr b = codectest::LoadBytes(Jpeg(), file, 0x2);
  // An error normally costs the caller the bitmap. Here the error is reported, but the finished
  // picture is still returned and is complete.
  ASSERT_TRUE(b);
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"Invalid JPEG file structure: two SOF markers"});
  tntest::Pnm ref;
  ASSERT_TRUE(jpegtest::Djpeg(FixturePath("base420"), "", &ref));
  EXPECT_EQ(jpegtest::MaxDifference(b.get(), ref), 0);
}

// Validation looks only at the two bytes FF D8, in that order: they pass with nothing behind them,
// while a single byte, another marker or the reversed pair fails.
TEST(JpegValidate, StartOfImage) {
  EXPECT_TRUE(codectest::ValidateBytes(Jpeg(), {0xFF, 0xD8}));
  EXPECT_TRUE(codectest::ValidateBytes(Jpeg(), Fixture("tiny")));
  EXPECT_FALSE(codectest::ValidateBytes(Jpeg(), {0xFF}));
  EXPECT_FALSE(codectest::ValidateBytes(Jpeg(), {0xFF, 0xD9}));
  EXPECT_FALSE(codectest::ValidateBytes(Jpeg(), {0xD8, 0xFF}));
  EXPECT_STREQ(Jpeg().extension_proc(), "jpg,jif,jpeg,jpe");
  // The plugin offers no open or page count procedure, so callers must check these for null before
  // using them.
  EXPECT_EQ(Jpeg().open_proc, nullptr);
  EXPECT_EQ(Jpeg().pagecount_proc, nullptr);
}

TEST(JpegLoad, ThroughTheRoutingByPath) {
  // Starts as unknown, so the value checked afterwards can only have been set by the load.
  TOVANIC_FORMAT format = TOVANIC_FORMAT_UNKNOWN;
  BitmapPtr b(TOVANIC_LoadU(&format, FixturePath("base420").c_str(), false, false, false, false,
                            false, nullptr, 1.0f));
  ASSERT_TRUE(b);
  EXPECT_EQ(format, TOVANIC_FORMAT_JPEG);
  tntest::Pnm ref;
  ASSERT_TRUE(jpegtest::Djpeg(FixturePath("base420"), "", &ref));
  EXPECT_EQ(jpegtest::MaxDifference(b.get(), ref), 0) << "the routing asks for accurate decoding";
  // Without an io record and a handle the routing must return null and not try to read.
  EXPECT_EQ(TOVANIC_LoadFromHandle(TOVANIC_FORMAT_JPEG, nullptr, nullptr, false, false, false,
                                   false, false, nullptr, 1.0f),
            nullptr);
}

TEST(JpegRobustness, PrefixesAndFlips) {
  // The fixtures take different paths through the loader: baseline, progressive, CMYK, an embedded
  // thumbnail, and the metadata parsers. Each gets a Codec of its own instead of the shared
  // plugin.
  for (const char* name : {"tiny", "tiny_progressive", "tiny_cmyk", "jfxx_rgb", "meta"}) {
    SCOPED_TRACE(name);
    codectest::Codec codec(InitJPEG, TOVANIC_FORMAT_JPEG);
    codec.Sweep(Fixture(name), 300, 23);
  }
}

}  // namespace
