// TIFF load, metadata half: ICC, IPTC, XMP, EXIF and GPS written by exiftool land in their
// models with exiftool's values (also on header-only loads and in big-endian files); the
// "Compression" and "PhotometricInterpretation" tags; thumbnails from the first SubIFD or the
// Photoshop image resources, with damaged and self-referencing SubIFDs. Saves whose EXIF or GPS
// tags cannot all be written: the save stands, and the directories hold what could be.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "imageplug/codecs/jpeg/jpeg_test_kit.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/MetadataStore.h"
#include "imageplug/core/MultiPage.h"
#include "imageplug/core/TovanicIO.h"
#include "tiff_test_support.h"

using codectest::BitmapPtr;
using tifftest::LoadFirst;
using tifftest::MetaFixture;
using tifftest::MetaPath;

namespace {

// Returns the tag's value as the library's own text conversion prints it. A missing tag gives
// "<absent>", while a tag whose conversion yields null gives an empty string, so the two cases
// stay distinguishable in a failed comparison.
std::string TagText(TovanicBitmap* b, TOVANIC_MDMODEL model, const char* key) {
  TovanicMetadata* tag = nullptr;
  if (!TOVANIC_GetMetadata(model, b, key, &tag) || tag == nullptr) return "<absent>";
  char* text = TOVANIC_GetTagValueString(TOVANIC_GetTagValue(tag), TOVANIC_GetTagID(tag),
                                         TOVANIC_GetTagType(tag), TOVANIC_GetTagCount(tag),
                                         TOVANIC_GetTagLength(tag));
  std::string out = text != nullptr ? text : "";
  // The converted text is a heap allocation that the caller must free, so it is copied into the
  // string first. Freeing a null result does nothing.
  free(text);
  return out;
}

// A SHORT tag's value (-1 when absent or of another form).
int Short(TovanicBitmap* b, TOVANIC_MDMODEL model, const char* key) {
  TovanicMetadata* tag = nullptr;
  // Type and count are checked before the value is touched, so the two-byte copy below reads only
  // a value declared as one SHORT. Real values are 0 to 65535, which leaves -1 free to mean "not
  // found in this form".
  if (!TOVANIC_GetMetadata(model, b, key, &tag) || tag == nullptr ||
      TOVANIC_GetTagType(tag) != TOVANIC_MDT_SHORT || TOVANIC_GetTagCount(tag) != 1)
    return -1;
  uint16_t v;
  memcpy(&v, TOVANIC_GetTagValue(tag), 2);
  return v;
}

// RATIONAL values of a tag as doubles.
std::vector<double> Rationals(TovanicBitmap* b, TOVANIC_MDMODEL model, const char* key) {
  // An empty result stands for both an absent tag and one of another type. Callers assert the size
  // before indexing, so either case fails there instead of reading past the end.
  std::vector<double> out;
  TovanicMetadata* tag = nullptr;
  if (!TOVANIC_GetMetadata(model, b, key, &tag) || tag == nullptr ||
      TOVANIC_GetTagType(tag) != TOVANIC_MDT_RATIONAL)
    return out;
  const uint8_t* v = static_cast<const uint8_t*>(TOVANIC_GetTagValue(tag));
  // Each RATIONAL takes 8 bytes, a 32-bit numerator followed by a 32-bit denominator, so element i
  // starts at byte 8 * i. A stored pair of 1 and 250 comes out as 0.004. The pair is copied out
  // with memcpy, so the value needs no particular alignment.
  for (uint32_t i = 0; i < TOVANIC_GetTagCount(tag); ++i) {
    uint32_t pair[2];
    memcpy(pair, v + 8 * i, 8);
    // A zero denominator is reported as 0.0 rather than divided by.
    out.push_back(pair[1] == 0 ? 0.0 : static_cast<double>(pair[0]) / pair[1]);
  }
  return out;
}

// The bytes a shell command prints.
std::vector<uint8_t> Output(const std::string& command) {
  const std::string text = tntest::RunOutput(command);
  // The string serves only as a byte container here. Building the vector from its iterators keeps
  // embedded zero bytes, which binary pixel data contains.
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Flattens a bitmap to tightly packed R, G, B bytes without row padding, so that it can be
// compared directly with the raw .rgb fixtures. The pixel helper delivers blue first, hence the
// indices 2, 1, 0. An 8 by 8 bitmap gives 192 bytes.
std::vector<uint8_t> Rgb(TovanicBitmap* b) {
  std::vector<uint8_t> out;
  for (int y = 0; y < TOVANIC_GetHeight(b); ++y)
    for (int x = 0; x < TOVANIC_GetWidth(b); ++x) {
      uint8_t p[4];
      codectest::Bgra(b, x, y, p);
      out.push_back(p[2]);
      out.push_back(p[1]);
      out.push_back(p[0]);
    }
  return out;
}

// Exiftool is asked for the values once per file, and both the full and the header-only load are
// then compared with that one set. Running the same checks on the little-endian and the big-endian
// file means that a missed byte swap shows up as a wrong number.
TEST(TiffMetadata, ExiftoolValuesLandInTheirModels) {
  codectest::StartCapture();
  const std::vector<uint8_t> icc = tntest::ReadFile(MetaPath("icc.icc"));
  for (const char* name : {"meta_le.tif", "meta_be.tif"}) {
    const std::string path = MetaPath(name);
    // A trailing # makes exiftool print the unconverted value for that tag: a plain number for the
    // coordinates and the orientation, a letter for the hemisphere. ExposureTime is requested
    // without it and therefore arrives as the fraction "1/250".
    const auto values = jpegtest::Exiftool(
        path,
        "-EXIF:Make -EXIF:Model -EXIF:DateTimeOriginal -EXIF:ExposureTime -EXIF:ISO "
        "-GPS:GPSLatitudeRef# -GPS:GPSLongitudeRef# -IPTC:ObjectName -IPTC:By-line "
        "-EXIF:FNumber# -GPS:GPSLatitude# -GPS:GPSLongitude# -GPS:GPSAltitude# -EXIF:Orientation#");
    const std::vector<uint8_t> xmp = Output("exiftool -b -XMP " + tntest::Quote(path));
    // An empty packet would make the byte comparison further down pass without comparing anything.
    ASSERT_FALSE(xmp.empty());
    for (int flags : {0, TOVANIC_LOAD_HEADER_ONLY}) {
      SCOPED_TRACE(std::string(name) + (flags ? " header only" : ""));
      BitmapPtr b = LoadFirst(MetaFixture(name), flags);
      ASSERT_TRUE(b);
      EXPECT_EQ(TOVANIC_HasPixels(b.get()), flags == 0);

      // The sizes must agree before memcmp runs, since it reads icc.size() bytes from both sides.
      ASSERT_EQ(TOVANIC_GetICCProfileLength(b.get()), icc.size());
      EXPECT_EQ(memcmp(TOVANIC_GetICCProfileData(b.get()), icc.data(), icc.size()), 0);

      struct Text {
        TOVANIC_MDMODEL model;
        const char* key;
      };
      const Text texts[] = {
          {TOVANIC_MD_EXIF_MAIN, "Make"},           {TOVANIC_MD_EXIF_MAIN, "Model"},
          {TOVANIC_MD_EXIF_EXIF, "DateTimeOriginal"},
          {TOVANIC_MD_EXIF_GPS, "GPSLatitudeRef"},  {TOVANIC_MD_EXIF_GPS, "GPSLongitudeRef"},
          {TOVANIC_MD_IPTC, "ObjectName"},          {TOVANIC_MD_IPTC, "By-line"},
      };
      for (const Text& t : texts)
        EXPECT_EQ(TagText(b.get(), t.model, t.key), jpegtest::Value(values, t.key)) << t.key;
      // Repeated keyword entries end up in a single tag, joined by a semicolon. The expected text
      // is written out here instead of being taken from exiftool.
      EXPECT_EQ(TagText(b.get(), TOVANIC_MD_IPTC, "Keywords"), "alpha;beta");
      // The same tag goes by two names: exiftool calls it ISO, while the library files it under
      // ISOSpeedRatings.
      EXPECT_EQ(std::to_string(Short(b.get(), TOVANIC_MD_EXIF_EXIF, "ISOSpeedRatings")),
                jpegtest::Value(values, "ISO"));
      EXPECT_EQ(std::to_string(Short(b.get(), TOVANIC_MD_EXIF_MAIN, "Orientation")),
                jpegtest::Value(values, "Orientation"));

      // libtiff hands EXIF rationals over as floats.
      const std::vector<double> fnumber = Rationals(b.get(), TOVANIC_MD_EXIF_EXIF, "FNumber");
      ASSERT_EQ(fnumber.size(), 1u);
      // The tolerance absorbs the rounding a value picks up when it passes through a float and is
      // turned back into a fraction.
      EXPECT_NEAR(fnumber[0], std::stod(jpegtest::Value(values, "FNumber")), 1e-6);
      const std::vector<double> exposure = Rationals(b.get(), TOVANIC_MD_EXIF_EXIF, "ExposureTime");
      ASSERT_EQ(exposure.size(), 1u);
      EXPECT_EQ(jpegtest::Value(values, "ExposureTime"), "1/250");
      EXPECT_NEAR(exposure[0], 1.0 / 250, 1e-8);
      for (const char* key : {"GPSLatitude", "GPSLongitude"}) {
        const std::vector<double> dms = Rationals(b.get(), TOVANIC_MD_EXIF_GPS, key);
        ASSERT_EQ(dms.size(), 3u) << key;
        // The three rationals are degrees, minutes and seconds; 10, 30 and 36 would give 10 + 0.5
        // + 0.01 = 10.51 degrees. They are unsigned, and the hemisphere is held by the Ref tags,
        // so exiftool's number is compared without its sign.
        EXPECT_NEAR(dms[0] + dms[1] / 60 + dms[2] / 3600,
                    std::fabs(std::stod(jpegtest::Value(values, key))), 1e-6)
            << key;
      }
      const std::vector<double> altitude = Rationals(b.get(), TOVANIC_MD_EXIF_GPS, "GPSAltitude");
      ASSERT_EQ(altitude.size(), 1u);
      EXPECT_NEAR(altitude[0], std::stod(jpegtest::Value(values, "GPSAltitude")), 1e-6);

      // The packet as exiftool extracts it, counted without the zero that follows it.
      TovanicMetadata* packet = nullptr;
      ASSERT_TRUE(TOVANIC_GetMetadata(TOVANIC_MD_XMP, b.get(), "XMLPacket", &packet));
      EXPECT_EQ(TOVANIC_GetTagID(packet), 700);
      EXPECT_EQ(TOVANIC_GetTagType(packet), TOVANIC_MDT_ASCII);
      ASSERT_EQ(TOVANIC_GetTagCount(packet), xmp.size());
      EXPECT_EQ(TOVANIC_GetTagLength(packet), xmp.size());
      const char* text = static_cast<const char*>(TOVANIC_GetTagValue(packet));
      EXPECT_EQ(memcmp(text, xmp.data(), xmp.size()), 0);
      // This index lies one past the tag's count. The value must carry a terminator there so that
      // it can be used as a C string, although neither count nor length includes it.
      EXPECT_EQ(text[xmp.size()], '\0');

      // Compression 1 means uncompressed and photometric 2 means RGB.
      EXPECT_EQ(Short(b.get(), TOVANIC_MD_EXIF_MAIN, "Compression"), 1);
      EXPECT_EQ(Short(b.get(), TOVANIC_MD_EXIF_MAIN, "PhotometricInterpretation"), 2);
    }
  }
}

// Big-endian files: a block stored as LONGs reaches the IPTC reader in the file's byte order
// (libtiff hands LONGs over in the machine's order, so the words are swapped back; a 12-byte
// block is 3 words); a block stored as bytes is taken as it is.
TEST(TiffMetadata, BigEndianIptcBlocks) {
  codectest::StartCapture();
  for (const char* name : {"iptc12_be.tif", "iptc_undef_be.tif"}) {
    SCOPED_TRACE(name);
    const auto values = jpegtest::Exiftool(MetaPath(name), "-IPTC:Keywords -IPTC:ObjectName");
    BitmapPtr b = LoadFirst(MetaFixture(name));
    ASSERT_TRUE(b);
    EXPECT_EQ(TagText(b.get(), TOVANIC_MD_IPTC, "Keywords"), jpegtest::Value(values, "Keywords"));
    EXPECT_EQ(TagText(b.get(), TOVANIC_MD_IPTC, "ObjectName"),
              jpegtest::Value(values, "ObjectName"));
    // Pinning the literal shows that exiftool really found the keyword, so the comparisons above
    // cannot agree merely because both sides came back absent.
    EXPECT_EQ(jpegtest::Value(values, "Keywords"), "A");
  }
}

// The two tags describe the page as libtiff reads it, which may differ from what the file states:
// the old-style JPEG is tagged RGB but must report 6, YCbCr. A header-only load has to give the
// same answers as a full one.
TEST(TiffMetadata, CompressionAndPhotometricAsLoaded) {
  struct Case {
    const char* file;
    int compression;
    int photometric;
    const char* why;
  };
  const Case cases[] = {
      {"cmyk.tif", 1, 5, "CMYK page"},
      {"ojpeg.tif", 6, 6, "old-style JPEG tagged RGB, read as YCbCr"},
      {"nocomp.tif", 1, 2, "no tag 259: libtiff supplies COMPRESSION_NONE"},
      {"meta_le.tif", 1, 2, "plain RGB"},
  };
  codectest::StartCapture();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    for (int flags : {0, TOVANIC_LOAD_HEADER_ONLY}) {
      BitmapPtr b = LoadFirst(MetaFixture(c.file), flags);
      ASSERT_TRUE(b);
      EXPECT_EQ(Short(b.get(), TOVANIC_MD_EXIF_MAIN, "Compression"), c.compression);
      EXPECT_EQ(Short(b.get(), TOVANIC_MD_EXIF_MAIN, "PhotometricInterpretation"), c.photometric);
    }
  }
  // The old-style JPEG page's pixels are libtiff's RGBA reading of it.
  const std::string rgba = tntest::TempPath("ojpeg_rgba.tif");
  // The reference image is written uncompressed, and the command must exit with 0 before its
  // output is used as the oracle.
  ASSERT_EQ(tntest::Run("tiff2rgba -c none " + tntest::Quote(MetaPath("ojpeg.tif")) + " " +
                        tntest::Quote(rgba) + " 2>/dev/null"),
            0);
  const std::vector<uint8_t> oracle =
      Output(std::string(tntest::kPython) +
             " -c \"import sys,tifffile; sys.stdout.buffer.write(tifffile.imread('" + rgba +
             "').tobytes())\"");
  BitmapPtr b = LoadFirst(MetaFixture("ojpeg.tif"));
  ASSERT_TRUE(b);
  // A limit of 0 demands an exact match, with no allowance for differences in JPEG decoding.
  EXPECT_LE(codectest::MaxDiffRgba(b.get(), oracle, false), 0);
}

// One fixture and the thumbnail it must yield. A null thumbnail means that none may be attached.
// When exif is false the EXIF and GPS tags are simply not checked; their absence is not required.
struct ThumbCase {
  const char* file;
  const char* thumbnail;  // "sub": the SubIFD image; "ps": the Photoshop JPEG; "page": the page
  bool exif;              // EXIF and GPS tags expected as well
  const char* why;
};

// Each row fixes one step of the order of choice: a readable SubIFD comes first, the Photoshop
// resource is used when the SubIFD is missing or damaged, and with neither there is no thumbnail.
// The page itself must load in every case, damaged SubIFD or not.
TEST(TiffThumbnails, SubIfdFirstThenPhotoshopResources) {
  const ThumbCase cases[] = {
      {"sub.tif", "sub", true, "SubIFD wins over the Photoshop thumbnail; EXIF kept as well"},
      {"sub_plain.tif", "sub", false, "SubIFD only"},
      {"ps.tif", "ps", false, "Photoshop thumbnail only"},
      {"badsub_ps.tif", "ps", true, "SubIFD offset past the file: the Photoshop thumbnail"},
      {"badsub.tif", nullptr, false, "SubIFD offset past the file: no thumbnail"},
      {"selfsub.tif", "page", false, "SubIFD at the page's own directory: loaded once"},
  };
  const std::vector<uint8_t> main = tntest::ReadFile(MetaPath("main.rgb"));
  const std::vector<uint8_t> sub = tntest::ReadFile(MetaPath("thumb.rgb"));
  tntest::Pnm ps;
  // The Photoshop thumbnail is a JPEG, so its reference pixels come from decoding the same JPEG
  // with djpeg.
  ASSERT_TRUE(jpegtest::Djpeg(MetaPath("ps_thumb.jpg"), "", &ps));
  codectest::StartCapture();
  for (const ThumbCase& c : cases) {
    for (int flags : {0, TOVANIC_LOAD_HEADER_ONLY}) {
      SCOPED_TRACE(std::string(c.why) + (flags ? " (header only)" : ""));
      BitmapPtr b = LoadFirst(MetaFixture(c.file), flags);
      ASSERT_TRUE(b);
      // Page pixels exist only after a full load. The thumbnail checks below run for header-only
      // loads as well, so a thumbnail must arrive with its pixels even when the page has none.
      if (flags == 0) EXPECT_EQ(Rgb(b.get()), main);
      TovanicBitmap* t = TOVANIC_GetThumbnail(b.get());
      if (c.thumbnail == nullptr) {
        EXPECT_EQ(t, nullptr);
        continue;
      }
      ASSERT_NE(t, nullptr);
      // A thumbnail must not carry one of its own. For the file whose SubIFD points back at the
      // page, this shows that the loop is followed once and then stops.
      EXPECT_EQ(TOVANIC_GetThumbnail(t), nullptr);
      const std::string kind = c.thumbnail;
      if (kind == "sub") EXPECT_EQ(Rgb(t), sub);
      if (kind == "page") EXPECT_EQ(Rgb(t), main);
      if (kind == "ps") EXPECT_EQ(jpegtest::MaxDifference(t, ps), 0);
      if (c.exif) {
        EXPECT_NE(TagText(b.get(), TOVANIC_MD_EXIF_GPS, "GPSLatitude"), "<absent>");
        EXPECT_NE(TagText(b.get(), TOVANIC_MD_EXIF_EXIF, "ExposureTime"), "<absent>");
      }
    }
  }
}

// Pages are selected by index after the loads visited their SubIFDs and came back.
TEST(TiffThumbnails, PagesAreSelectedAfterThumbnails) {
  codectest::StartCapture();
  tifftest::OpenTiff t(MetaFixture("pages_sub.tif"));
  ASSERT_NE(t.data, nullptr);
  ASSERT_EQ(t.Pages(), 3);
  // The order goes forwards, backwards and repeats pages, so a load that left the file positioned
  // in a SubIFD would make a later one return the wrong page. The value -1 selects the last page.
  for (int page : {0, 1, 2, 1, 0, 2, -1}) {
    SCOPED_TRACE(page);
    BitmapPtr b(t.Load(page));
    ASSERT_TRUE(b);
    const int k = page == -1 ? 2 : page;
    uint8_t p[4];
    codectest::Bgra(b.get(), 5, 5, p);
    // The red value identifies the page: 40, 110 and 180 for pages 0, 1 and 2.
    EXPECT_EQ(p[2], 40 + 70 * k);
    TovanicBitmap* thumb = TOVANIC_GetThumbnail(b.get());
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(TOVANIC_GetWidth(thumb), 4);
    codectest::Bgra(thumb, 1, 1, p);
    // The thumbnails run the other way, 200, 150 and 100, so a thumbnail attached to the wrong
    // page is noticed too.
    EXPECT_EQ(p[2], 200 - 50 * k);
  }
}

// ---- EXIF and GPS tags a save cannot write -------------------------------------------------

struct SavedTag {
  TOVANIC_MDMODEL model;
  const char* key;
  uint16_t id;
  uint16_t type;
  uint32_t count;
  std::vector<uint8_t> value;  // empty: the tag has no value
};

// Builds a tag with one rational, numerator first; 25 and 2 stand for 12.5.
SavedTag Rational(TOVANIC_MDMODEL model, const char* key, uint16_t id, uint32_t n, uint32_t d) {
  std::vector<uint8_t> v(8);
  memcpy(v.data(), &n, 4);
  memcpy(v.data() + 4, &d, 4);
  return {model, key, id, TOVANIC_MDT_RATIONAL, 1, v};
}

// A UserComment of 100,000 bytes: more than the 16-bit count of libtiff's field holds.
SavedTag LongComment() {
  std::vector<uint8_t> v(100000, 'x');
  // An EXIF UserComment begins with an 8-byte character code, here "ASCII" padded with zeros. The
  // remaining bytes stay 'x'.
  memcpy(v.data(), "ASCII\0\0\0", 8);
  return {TOVANIC_MD_EXIF_EXIF, "UserComment", 37510, TOVANIC_MDT_UNDEFINED, 100000, v};
}

// The tags for one bitmap and what each of its three saves must leave behind. A null exiftoolValue
// means that exiftool must not find the tag. The messages are the complete list expected from
// every single save, so an empty list demands silence.
struct UnwritableCase {
  const char* why;
  std::vector<SavedTag> tags;
  bool exif, gps;            // directories expected in the file
  const char* exiftoolName;  // a written tag as exiftool names it, and its value
  const char* exiftoolValue;
  std::vector<std::string> messages;
};

// Saved to a path, to a memory stream and page by page, each bitmap answers success; the file
// loads, tiffinfo finds the EXIF and GPS pointers exactly when a tag of theirs was written,
// exiftool reads the written tag, and our loader finds the same directories.
TEST(TiffMetadata, SavesStandWhenExifOrGpsTagsCannotBeWritten) {
  // The id is right but the form is not: EXIF stores ExifVersion as four UNDEFINED bytes, and this
  // is a single SHORT with the value 2.
  const SavedTag exifVersionShort{TOVANIC_MD_EXIF_EXIF, "ExifVersion", 36864, TOVANIC_MDT_SHORT,
                                  1, {2, 0}};
  // These eight bytes are the double 0.5, a sensible exposure in a type the tag does not use.
  const SavedTag exposureDouble{TOVANIC_MD_EXIF_EXIF, "ExposureTime", 33434, TOVANIC_MDT_DOUBLE,
                                1, {0, 0, 0, 0, 0, 0, 0xE0, 0x3F}};
  const SavedTag altitudeShort{TOVANIC_MD_EXIF_GPS, "GPSAltitude", 6, TOVANIC_MDT_SHORT, 1,
                               {12, 0}};
  const SavedTag latitudeRefEmpty{TOVANIC_MD_EXIF_GPS, "GPSLatitudeRef", 1, TOVANIC_MDT_ASCII,
                                  0, {}};
  // These two have the proper type and can be written. Beside an unwritable tag they show that one
  // bad tag does not cost the others their place.
  const SavedTag exposure = Rational(TOVANIC_MD_EXIF_EXIF, "ExposureTime", 33434, 1, 60);
  const SavedTag altitude = Rational(TOVANIC_MD_EXIF_GPS, "GPSAltitude", 6, 25, 2);
  const UnwritableCase cases[] = {
      {"ExifVersion as SHORT count 1: passed over", {exifVersionShort}, false, false,
       "ExifVersion", nullptr, {}},
      {"ExposureTime as DOUBLE: passed over", {exposureDouble}, false, false, "ExposureTime",
       nullptr, {}},
      {"GPSAltitude as SHORT: passed over", {altitudeShort}, false, false, "GPSAltitude", nullptr,
       {}},
      {"a passed-over tag beside a RATIONAL ExposureTime", {exifVersionShort, exposure}, true,
       false, "ExposureTime", "1/60", {}},
      {"an EXIF directory left empty, a GPS one written", {exposureDouble, altitude}, false, true,
       "GPSAltitude", "12.5 m", {}},
      {"a UserComment too long for libtiff's field", {LongComment()}, false, false, "UserComment",
       nullptr, {"tiff_write_exif_custom_profile(): Tag 37510 skipped"}},
      {"an ASCII GPS tag without a value (kept as an empty slot): passed over",
       {latitudeRefEmpty}, false, false, "GPSLatitudeRef", nullptr, {}},
  };
  // The running index gives each case its own file names, so no case reads a file left by another.
  int index = 0;
  for (const UnwritableCase& c : cases) {
    SCOPED_TRACE(c.why);
    BitmapPtr b(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 8, 8, 24, 0, 0, 0, 0));
    ASSERT_TRUE(b);
    for (const SavedTag& t : c.tags) {
      TovanicMetadata* tag = TOVANIC_CreateTag();
      TOVANIC_SetTagKey(tag, t.key);
      TOVANIC_SetTagID(tag, t.id);
      TOVANIC_SetTagType(tag, t.type);
      TOVANIC_SetTagCount(tag, t.count);
      TOVANIC_SetTagLength(tag, static_cast<uint32_t>(t.value.size()));
      // With no bytes the tag is stored without a value ever being set, which produces the empty
      // slot that the last case needs. Attaching it to the bitmap must still succeed.
      if (!t.value.empty()) {
        EXPECT_TRUE(TOVANIC_SetTagValue(tag, t.value.data()));
      }
      EXPECT_TRUE(TOVANIC_SetMetadata(t.model, b.get(), t.key, tag));
      TOVANIC_DeleteTag(tag);
    }
    const std::string stem = tntest::TempPath("unwritable" + std::to_string(index++));
    const std::string toPath = stem + "_path.tif", pages = stem + "_pages.tif",
                      toMemory = stem + "_memory.tif";

    // The capture restarts before each of the three saves, so every comparison sees the messages
    // of one save only.
    codectest::StartCapture();
    // This call reports success as 0, whereas the save to a handle below returns a true value.
    ASSERT_EQ(TOVANIC_SaveToFile(TOVANIC_FORMAT_TIFF, b.get(), toPath.c_str(), 0, 0), 0);
    EXPECT_EQ(codectest::Messages(), c.messages);

    codectest::StartCapture();
    TovanicMemory* memory = TOVANIC_OpenMemory(nullptr, 0);
    ASSERT_NE(memory, nullptr);
    EXPECT_TRUE(TOVANIC_SaveToHandle(TOVANIC_FORMAT_TIFF, b.get(), nullptr, memory, 0, 0));
    // The bytes are written out before the stream is closed, because the pointer refers to the
    // stream's own buffer.
    tntest::WriteFile(toMemory, std::vector<uint8_t>(TOVANIC_GetMemoryData(memory),
                                                     TOVANIC_GetMemoryData(memory) +
                                                         TOVANIC_GetMemoryLen(memory)));
    TOVANIC_CloseMemory(memory);
    EXPECT_EQ(codectest::Messages(), c.messages);

    // Page by page, the first page's directories are written when the record is closed.
    codectest::StartCapture();
    TovanicBitmap* record = nullptr;
    ASSERT_EQ(TOVANIC_BeginMultiBitmapToFile(TOVANIC_FORMAT_TIFF, pages.c_str(), &record), 0);
    EXPECT_TRUE(TOVANIC_AppendPage(record, b.get(), 0, 0));
    TOVANIC_Unload(record);
    EXPECT_EQ(codectest::Messages(), c.messages);

    for (const std::string& path : {toPath, toMemory, pages}) {
      SCOPED_TRACE(path);
      const std::string info = tntest::RunOutput("tiffinfo " + tntest::Quote(path) + " 2>&1");
      // Comparing the two booleans checks both directions: the pointer must be present when a tag
      // was written and missing when none was, so a pointer to an empty directory fails as well.
      EXPECT_EQ(info.find("EXIFIFDOffset") != std::string::npos, c.exif) << info;
      EXPECT_EQ(info.find("GPSIFDOffset") != std::string::npos, c.gps) << info;
      const auto values = jpegtest::Exiftool(path, std::string("-") + c.exiftoolName);
      // For tags that were passed over, the expected text is the marker the helper returns for a
      // name exiftool did not print.
      EXPECT_EQ(jpegtest::Value(values, c.exiftoolName),
                c.exiftoolValue != nullptr ? c.exiftoolValue : "<absent>");

      TOVANIC_FORMAT format = TOVANIC_FORMAT_UNKNOWN;
      BitmapPtr back(TOVANIC_LoadU(&format, path.c_str(), false, true, false, false, false,
                                   nullptr, 1));
      ASSERT_TRUE(back);
      EXPECT_TRUE(TOVANIC_HasPixels(back.get()));
      // The loader has to agree with tiffinfo: tags in the model exactly when the directory was
      // expected, and none at all otherwise.
      EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_EXIF_EXIF, back.get()) > 0, c.exif);
      EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_EXIF_GPS, back.get()) > 0, c.gps);
    }
  }
}

}  // namespace
