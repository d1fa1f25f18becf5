// EXIF block writer: blocks put into JPEG files and read back by exiv2 and exiftool, the
// resolution tags, the ids left out, the size limit and a sweep of odd tags.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imageplug/core/metadata/ExifBlock.h"
#include "metadata_fixtures.h"

using namespace mdtest;

namespace {

// Puts tags on bitmaps, encodes them with jpeg_encode_exif_profile and checks the result by its
// first bytes, by reading it into a second bitmap, and by running command-line tools on a JPEG
// that carries it. The encoder hands over a buffer to be released with free and reports a length
// separately; Block holds both and frees the buffer at scope end. Encode overwrites the pointer
// without freeing it, so each Block is to be filled once. The tool checks need exiv2 and exiftool
// installed and compare their printed text.
struct Block {
  uint8_t* data = nullptr;
  unsigned length = 0;
  ~Block() { free(data); }
  std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data, data + length); }
};

// If the encoder gives no block, data is null while length still holds what the encoder reported,
// which the size limit test relies on.
void Encode(TovanicBitmap* bitmap, Block* block) {
  block->data = jpeg_encode_exif_profile(bitmap, &block->length);
}

// Appends one numerator and denominator and answers the number of pairs so far. Three calls on one
// vector leave six adjacent 32-bit values, the 24 bytes that a RATIONAL tag of count 3 takes.
uint32_t Rational(uint32_t n, uint32_t d, std::vector<uint32_t>* out) {
  out->push_back(n);
  out->push_back(d);
  return static_cast<uint32_t>(out->size() / 2);
}

// Writes the block into a JPEG and answers its path.
std::string JpegWith(const std::vector<uint8_t>& block, const std::string& name) {
  const std::vector<uint8_t> jpeg = MakeJpeg("plain_" + name);
  const std::string path = tntest::TempPath(name);
  // 0xE1 is APP1, the segment where JPEG readers look for EXIF. The block already starts with its
  // Exif signature, so none is added here.
  tntest::WriteFile(path, InsertSegment(jpeg, 0xE1, block));
  return path;
}

TEST(ExifWriter, BitmapWithoutTagsGivesResolutionTags) {
  struct Case {
    int dotsPerMetre;
    const char* dpi;
  };
  // Dots per metre times 0.0254 gives dpi: 2835 gives 72.009 and 11811 gives 299.9994, so a writer
  // that truncated instead of rounding would answer 299/1 in the last case.
  for (const Case c : {Case{2835, "72/1"}, Case{3780, "96/1"}, Case{11811, "300/1"}}) {
    BitmapPtr bitmap = NewBitmap();
    TOVANIC_SetDotsPerMeterX(bitmap.get(), c.dotsPerMetre);
    // Y stays at 72 dpi while X changes, so mixing up the axes shows in the second and third
    // cases.
    TOVANIC_SetDotsPerMeterY(bitmap.get(), 2835);
    Block block;
    Encode(bitmap.get(), &block);
    ASSERT_NE(block.data, nullptr);
    // 14 is the 6-byte signature plus the 8-byte TIFF header; a longer block has something after
    // them.
    ASSERT_GT(block.length, 14u);
    // Ten bytes: Exif and two zeros, then II*\0, the little-endian TIFF mark. memcmp is needed
    // because a string comparison would stop at the first zero.
    EXPECT_EQ(0, memcmp(block.data, "Exif\0\0II*\0", 10));
    BitmapPtr back = NewBitmap();
    ASSERT_TRUE(jpeg_read_exif_profile(back.get(), block.data, block.length));
    EXPECT_EQ(Text(back.get(), TOVANIC_MD_EXIF_MAIN, "XResolution"), c.dpi);
    EXPECT_EQ(Text(back.get(), TOVANIC_MD_EXIF_MAIN, "YResolution"), "72/1");
    EXPECT_EQ(Text(back.get(), TOVANIC_MD_EXIF_MAIN, "ResolutionUnit"), "2");
    EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_EXIF_MAIN, back.get()), 3u);
  }
}

TEST(ExifWriter, WrittenTagsAreReadByExiv2AndExiftool) {
  BitmapPtr bitmap = NewBitmap();
  TovanicBitmap* b = bitmap.get();
  PutText(b, TOVANIC_MD_EXIF_MAIN, "Make", 271, "Acme");
  PutText(b, TOVANIC_MD_EXIF_MAIN, "Model", 272, "Box 1");
  PutText(b, TOVANIC_MD_EXIF_MAIN, "Artist", 315, "Ann Smith");
  const uint16_t six = 6;
  // PutTag takes the element count and then the byte length: 1 and 2 for one SHORT, 3 and 24 for
  // three rationals.
  PutTag(b, TOVANIC_MD_EXIF_MAIN, "Orientation", 274, TOVANIC_MDT_SHORT, 1, &six, 2);
  const uint32_t width = 640;
  // Put in only so that its absence from the exiv2 output can be checked below.
  PutTag(b, TOVANIC_MD_EXIF_MAIN, "ImageWidth", 256, TOVANIC_MDT_LONG, 1, &width, 4);
  std::vector<uint32_t> lat;
  Rational(12, 1, &lat);
  Rational(30, 1, &lat);
  Rational(0, 1, &lat);
  // A main-model tag with id 2 is written as the GPS latitude.
  PutTag(b, TOVANIC_MD_EXIF_MAIN, "Latitude", 2, TOVANIC_MDT_RATIONAL, 3, lat.data(), 24);
  std::vector<uint32_t> r;
  Rational(1, 250, &r);
  PutTag(b, TOVANIC_MD_EXIF_EXIF, "ExposureTime", 33434, TOVANIC_MDT_RATIONAL, 1, r.data(), 8);
  const int32_t bias[2] = {-2, 3};
  PutTag(b, TOVANIC_MD_EXIF_EXIF, "ExposureBiasValue", 37380, TOVANIC_MDT_SRATIONAL, 1, bias, 8);
  const uint16_t iso = 400;
  PutTag(b, TOVANIC_MD_EXIF_EXIF, "ISOSpeedRatings", 34855, TOVANIC_MDT_SHORT, 1, &iso, 2);
  const uint16_t gain = 2;
  PutTag(b, TOVANIC_MD_EXIF_EXIF, "GainControl", 41991, TOVANIC_MDT_SHORT, 1, &gain, 2);
  PutText(b, TOVANIC_MD_EXIF_EXIF, "DateTimeOriginal", 36867, "2021:05:06 07:08:09");
  const char comment[] = "ASCII\0\0\0written";
  // Eight bytes name the character set and seven hold the text, 15 in all; the literal's own
  // closing zero is not counted.
  PutTag(b, TOVANIC_MD_EXIF_EXIF, "UserComment", 37510, TOVANIC_MDT_UNDEFINED, 15, comment, 15);
  const uint8_t version[4] = {2, 2, 0, 0};
  PutTag(b, TOVANIC_MD_EXIF_GPS, "GPSVersionID", 0, TOVANIC_MDT_BYTE, 4, version, 4);
  PutText(b, TOVANIC_MD_EXIF_GPS, "GPSLatitudeRef", 1, "S");
  std::vector<uint32_t> alt;
  Rational(125, 1, &alt);
  PutTag(b, TOVANIC_MD_EXIF_GPS, "GPSAltitude", 6, TOVANIC_MDT_RATIONAL, 1, alt.data(), 8);

  Block block;
  Encode(b, &block);
  ASSERT_NE(block.data, nullptr);
  const std::string path = JpegWith(block.bytes(), "written.jpg");

  const std::string exiv2 = tntest::RunOutput("exiv2 -pv " + tntest::Quote(path) + " 2>&1");
  // Text counts include the closing zero, so Acme is 5 and the 19-character date is 20. The
  // resolution lines are expected although this test puts in no such tags: the writer adds them.
  for (const char* expected : {
           "Image        Make                        Ascii       5  Acme",
           "Image        Model                       Ascii       6  Box 1",
           "Image        Artist                      Ascii      10  Ann Smith",
           "Image        Orientation                 Short       1  6",
           "Image        XResolution                 Rational    1  72/1",
           "Image        ResolutionUnit              Short       1  2",
           "Photo        ExposureTime                Rational    1  1/250",
           "Photo        ExposureBiasValue           SRational   1  -2/3",
           "Photo        ISOSpeedRatings             Short       1  400",
           "Photo        GainControl                 Short       1  2",
           "Photo        DateTimeOriginal            Ascii      20  2021:05:06 07:08:09",
           "GPSInfo      GPSLatitudeRef              Ascii       2  S",
           "GPSInfo      GPSLatitude                 Rational    3  12/1 30/1 0/1",
           "GPSInfo      GPSAltitude                 Rational    1  125/1",
       }) {
    EXPECT_NE(exiv2.find(expected), std::string::npos) << expected << "\n" << exiv2;
  }
  EXPECT_EQ(exiv2.find("GPSVersionID"), std::string::npos) << "GPS id 0 is never written";
  // -pv above prints raw values, -pa interpreted ones, so S becomes South and 1/250 gains its
  // unit.
  const std::string summary = tntest::RunOutput("exiv2 -pa " + tntest::Quote(path) + " 2>&1");
  for (const char* expected : {"Exif.Image.Make                              Ascii       5  Acme",
                               "Exif.Photo.ExposureTime                      Rational    1  1/250 s",
                               "Exif.GPSInfo.GPSLatitudeRef                  Ascii       2  South"}) {
    EXPECT_NE(summary.find(expected), std::string::npos) << expected << "\n" << summary;
  }
  EXPECT_EQ(exiv2.find("ImageWidth"), std::string::npos) << "image-data ids are left out";

  // Three -s options print bare values, one per line in the order asked for, and # asks for the
  // unconverted number. A missing tag would therefore change the whole string.
  const std::string tool = tntest::RunOutput(
      "exiftool -s -s -s -Make -Model -Orientation# -ExposureTime -ISO -UserComment "
      "-GPSLatitudeRef -GPSAltitude# " + tntest::Quote(path));
  EXPECT_EQ(tool, "Acme\nBox 1\n6\n1/250\n400\nwritten\nSouth\n125\n");

  // And our own reader reads the same block back.
  BitmapPtr back = NewBitmap();
  ASSERT_TRUE(jpeg_read_exif_profile(back.get(), block.data, block.length));
  EXPECT_EQ(Text(back.get(), TOVANIC_MD_EXIF_EXIF, "ExposureBiasValue"), "-2/3");
  EXPECT_EQ(Text(back.get(), TOVANIC_MD_EXIF_GPS, "GPSLatitude"), "12/1 30/1 0/1");
}

TEST(ExifWriter, EncodingLongerThanOneSegmentGivesNoBlock) {
  // Raw tags of 4,000 bytes each (Exiv2 keeps tags of this size when the whole is too long).
  for (const int tags : {15, 17, 30}) {
    SCOPED_TRACE(tags);
    BitmapPtr bitmap = NewBitmap();
    std::vector<uint8_t> bytes(4000, 0x5A);
    for (int k = 0; k < tags; ++k) {
      const std::string key = "Private" + std::to_string(k);
      PutTag(bitmap.get(), TOVANIC_MD_EXIF_MAIN, key.c_str(), static_cast<uint16_t>(0xC000 + k),
             TOVANIC_MDT_UNDEFINED, 4000, bytes.data(), 4000);
    }
    Block block;
    Encode(bitmap.get(), &block);
    // 15 tags hold 60,000 bytes and must fit; 17 hold 68,000 and 30 hold 120,000, beyond what a
    // segment's 16-bit length can state. 65000 merely separates these cases.
    if (tags * 4000 < 65000) {
      ASSERT_NE(block.data, nullptr);
      // 65,510 is 0xFFE0 (65,504) plus the 6 signature bytes.
      EXPECT_LE(block.length, 65510u);
      BitmapPtr back = NewBitmap();
      EXPECT_TRUE(jpeg_read_exif_profile(back.get(), block.data, block.length));
      EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_EXIF_MAIN, back.get()),
                static_cast<unsigned>(tags) + 3)
          << "every tag whole, no offset past the end";
    } else {
      // The pointer, not the length, tells whether there is a block: here the length is large and
      // the pointer null.
      EXPECT_EQ(block.data, nullptr) << "a cut structure would point past its end";
      EXPECT_GT(block.length, 0xFFE0u) << "the out length holds the encoded size";
    }
  }
}

TEST(ExifWriter, NullBitmap) {
  // Starts at a non-zero value so that the zero below proves the writer set it.
  unsigned length = 77;
  EXPECT_EQ(jpeg_encode_exif_profile(nullptr, &length), nullptr);
  EXPECT_EQ(length, 0u);
}

TEST(ExifWriter, OddTagsNeverEscapeAsExceptions) {
  // Ids of every mapping (text keys with texts that do not parse, raw keys, unknown ids)
  // with random types, counts and bytes.
  const uint16_t ids[] = {1,     2,     5,     27,    30,    254,   271,   274,   291,
                          301,   318,   532,   33434, 34855, 36864, 37121, 37377, 37396,
                          37500, 37510, 40091, 40961, 41728, 41730, 41991, 42016, 34665,
                          34853, 40965, 513,   0x1234, 0xFFFF};
  tntest::Rng rng(1109);
  for (int round = 0; round < 60; ++round) {
    BitmapPtr bitmap = NewBitmap();
    for (int k = 0; k < 12; ++k) {
      const uint16_t id = ids[rng.below(sizeof ids / sizeof ids[0])];
      const uint16_t type = static_cast<uint16_t>(1 + rng.below(12));
      const unsigned width = TOVANIC_TagDataWidth(type);
      const uint32_t count = rng.below(9);
      // Count may be 0; the spare byte keeps data() pointing at real storage, and the length
      // passed to PutTag leaves it out.
      std::vector<uint8_t> value(static_cast<size_t>(count) * width + 1);
      for (auto& v : value) v = static_cast<uint8_t>(rng.below(4) == 0 ? 'x' : rng.below(256));
      const TOVANIC_MDMODEL model = static_cast<TOVANIC_MDMODEL>(1 + rng.below(3));
      const std::string key = "k" + std::to_string(k);
      PutTag(bitmap.get(), model, key.c_str(), id, type, count, value.data(), count * width);
    }
    unsigned length = 0;
    uint8_t* block = jpeg_encode_exif_profile(bitmap.get(), &length);
    // No block is an acceptable outcome for odd tags, but a block that is given must be readable.
    if (block != nullptr) {
      BitmapPtr back = NewBitmap();
      EXPECT_TRUE(jpeg_read_exif_profile(back.get(), block, length));
      free(block);
    }
  }
}

}  // namespace
