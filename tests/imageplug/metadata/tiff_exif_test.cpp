// TIFF directories: tags of a TIFF tagged by exiftool read as exiv2 prints them, and the
// directories we write listed by tiffinfo and exiv2.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/TagLib.h"
#include "imageplug/core/metadata/ExifBlock.h"
#include "imageplug/core/metadata/TiffExif.h"
#include "metadata_fixtures.h"

using namespace mdtest;
using tovanic::TagLib;

namespace {

// Checks TIFF tags in both directions: what exiftool puts in a file is read through libtiff into a
// bitmap's metadata and compared with exiv2's printout, and what is put in a bitmap is written
// through libtiff and listed by outside tools. Reads from a path and from memory both go through
// ReadDirectories, and FindId then picks tags by number. Library messages gather in g_messages,
// shared by the tests, so Quiet has to be constructed before the calls whose messages are
// examined. What is expected of GainControl follows LibtiffGainControlType, as it depends on the
// installed libtiff.
std::vector<std::string> g_messages;
// Joins the format number and the text, so a message of format 18 is stored as "18:..." and a test
// matches both at once. The text must not be null, since it is appended as a C string.
void Collect(int format, const char* text) {
  g_messages.push_back(std::to_string(format) + ":" + text);
}

// Lives for one test. The libtiff handlers are process-wide and stay off after it; the destructor
// undoes just the output hook, and the collected messages remain until the next Quiet clears them.
struct Quiet {
  Quiet() {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    // Cleared before the hook goes in: the write test compares the whole list, so a message left
    // by an earlier test would fail it.
    g_messages.clear();
    TOVANIC_SetOutputMessage(Collect);
  }
  ~Quiet() { TOVANIC_SetOutputMessage(nullptr); }
};

// Reads the image directory, then the EXIF and GPS directories, as the TIFF codec does.
void ReadDirectories(TIFF* tif, TovanicBitmap* bitmap) {
  // The image directory is current right after opening, so it is read before the calls below that
  // switch to another one.
  EXPECT_TRUE(tiff_read_exif_tags(tif, TagLib::EXIF_MAIN, bitmap));
  uint64_t exif = 0, gps = 0;
  // Both offsets are fetched while the image directory is still current; after
  // TIFFReadEXIFDirectory the GPS pointer would be looked up in the EXIF directory. An absent tag
  // leaves 0, which skips that directory.
  TIFFGetField(tif, TIFFTAG_EXIFIFD, &exif);
  TIFFGetField(tif, TIFFTAG_GPSIFD, &gps);
  // A directory that libtiff refuses to load is passed over without a test failure, which the
  // damaged files need.
  if (exif != 0 && TIFFReadEXIFDirectory(tif, exif)) tiff_read_exif_tags(tif, TagLib::EXIF_EXIF, bitmap);
  if (gps != 0 && tiff_load_exif_gps_tags(tif, gps)) tiff_read_exif_tags(tif, TagLib::EXIF_GPS, bitmap);
}

// If the file cannot be opened, the failure is recorded and the caller still gets the new bitmap,
// without tags, so its lookups fail as expectations. Callers use the tags after TIFFClose.
BitmapPtr ReadTiff(const std::string& path) {
  BitmapPtr bitmap = NewBitmap();
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  EXPECT_NE(tif, nullptr) << path;
  if (tif == nullptr) return bitmap;
  ReadDirectories(tif, bitmap.get());
  TIFFClose(tif);
  return bitmap;
}

// A read-only TIFF over bytes in memory.
struct MemoryFile {
  // Borrowed: the vector must outlive the TIFF opened over it.
  const std::vector<uint8_t>* data;
  // May lie past the end after a seek; MemoryRead then answers 0 bytes.
  uint64_t position;
};
// Gives as much as is left, so a request for 100 bytes with 30 remaining copies 30 and moves the
// position by 30.
tmsize_t MemoryRead(thandle_t h, void* buffer, tmsize_t size) {
  MemoryFile* f = static_cast<MemoryFile*>(h);
  // Both tests guard the next line: a negative size would become a huge count when cast, and a
  // position past the end would make the subtraction wrap.
  if (size < 0 || f->position >= f->data->size()) return 0;
  const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(size), f->data->size() - f->position);
  memcpy(buffer, f->data->data() + f->position, n);
  f->position += n;
  return static_cast<tmsize_t>(n);
}
// Nothing is stored; libtiff asks for this callback even when the file is opened for reading.
tmsize_t MemoryWrite(thandle_t, void*, tmsize_t) { return 0; }
// The offset type is unsigned, so a backward step arrives as a huge value and the addition wraps
// to the right place: -8 from the end of 100 bytes gives 92. A whence other than SEEK_CUR and
// SEEK_END counts from the start.
toff_t MemorySeek(thandle_t h, toff_t offset, int whence) {
  MemoryFile* f = static_cast<MemoryFile*>(h);
  uint64_t base = whence == SEEK_CUR ? f->position : whence == SEEK_END ? f->data->size() : 0;
  f->position = base + offset;
  return f->position;
}
// Nothing to release, as the bytes and the MemoryFile belong to the caller.
int MemoryClose(thandle_t) { return 0; }
toff_t MemorySize(thandle_t h) { return static_cast<MemoryFile*>(h)->data->size(); }

// Finds a tag by its number, so a test need not know the key it was stored under. The first match
// wins, and null means the model holds no such tag. The result is still used after the search is
// closed, and callers do not delete it.
TovanicMetadata* FindId(TovanicBitmap* bitmap, TOVANIC_MDMODEL model, uint16_t id) {
  TovanicMetadata* tag = nullptr;
  TovanicMetadata* found = nullptr;
  TovanicMetadataSearch* search = TOVANIC_FindFirstMetadata(model, bitmap, &tag);
  if (search == nullptr) return nullptr;
  // The first tag came with the search itself, so it is tested before the search moves on. A match
  // ends the loop before another step is taken.
  do {
    if (tag != nullptr && TOVANIC_GetTagID(tag) == id) found = tag;
  } while (found == nullptr && TOVANIC_FindNextMetadata(search, &tag));
  TOVANIC_FindCloseMetadata(search);
  return found;
}

// Lists of fractions equal within single precision.
bool CloseFractions(const std::string& a, const std::string& b) {
  // Splitting at white space turns "12/1 30/1 15/2" into three fractions; lists of different
  // lengths are unequal.
  const auto x = Words(a), y = Words(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    double n1 = 0, d1 = 0, n2 = 0, d2 = 0;
    if (sscanf(x[i].c_str(), "%lf/%lf", &n1, &d1) != 2 || sscanf(y[i].c_str(), "%lf/%lf", &n2, &d2) != 2)
      return false;
    // A zero denominator counts as the value 0, so 0/0 equals 0/1 instead of yielding a NaN that
    // would compare unequal.
    const double v1 = d1 == 0 ? 0 : n1 / d1, v2 = d2 == 0 ? 0 : n2 / d2;
    // The tolerance is absolute up to 1 and relative above it: 1/250 may be off by 0.000001, 300
    // by 0.0003.
    if (std::fabs(v1 - v2) > 1e-6 * std::max(1.0, std::fabs(v2))) return false;
  }
  return true;
}

// Type numbers of the TIFF standard under the names exiv2 prints. Lookups use at(), which throws
// on a name not listed here, such as a floating-point type.
const std::map<std::string, uint16_t> kTypes = {
    {"Byte", 1}, {"Ascii", 2}, {"Short", 3}, {"Long", 4}, {"Rational", 5}, {"SByte", 6},
    {"Undefined", 7}, {"SShort", 8}, {"SLong", 9}, {"SRational", 10}};

// One line of the printout after its id, group and name; the value keeps its inner spaces.
struct Printed {
  std::string type;
  unsigned long count;
  std::string value;
};

// exiv2 -pv lines by "group id" (id as exiv2 prints it, e.g. "Photo 0x829a").
std::map<std::string, Printed> Exiv2Values(const std::string& path) {
  // Words 0 to 4 of a line are id, group, name, type and count, and the value is the rest. When an
  // id occurs twice in a group, the later line replaces the earlier.
  std::map<std::string, Printed> out;
  std::istringstream lines(tntest::RunOutput("exiv2 -pv " + tntest::Quote(path) + " 2>/dev/null"));
  std::string line;
  while (std::getline(lines, line)) {
    const auto w = Words(line);
    // Drops lines that do not start with an id, and tags with an empty value, which have only five
    // words.
    if (w.size() < 6 || w[0].rfind("0x", 0) != 0) continue;
    // Finds where the value begins by stepping past name, type and count in turn. Searching for
    // the count from the line's start could hit a digit of the id: in "0x9000 Photo ExifVersion
    // Undefined 4 48 50 51 49" each search starts after the column before it, and the value is "48
    // 50 51 49".
    const size_t start = line.find(w[4], line.find(w[3], line.find(w[2]) + w[2].size()) + w[3].size()) + w[4].size();
    std::string value = line.substr(start);
    value.erase(0, value.find_first_not_of(' '));
    out[w[1] + " " + w[0]] = {w[3], std::stoul(w[4]), value};
  }
  return out;
}

// The type libtiff gives GainControl in its EXIF field array (SHORT once libtiff has it right).
TIFFDataType LibtiffGainControlType() {
  // The field is looked up in a TIFF open for writing because TIFFCreateEXIFDirectory makes the
  // EXIF fields the current set. TIFF_NOTYPE stands for a failed open or an unknown field, and
  // callers treat it like any type that is not SHORT.
  TIFF* tif = TIFFOpen(tntest::TempPath("probe.tif").c_str(), "w");
  if (tif == nullptr) return TIFF_NOTYPE;
  TIFFDataType type = TIFF_NOTYPE;
  // Zero is this call's success value.
  if (TIFFCreateEXIFDirectory(tif) == 0) {
    const TIFFField* field = TIFFFindField(tif, 41991, TIFF_ANY);
    if (field != nullptr) type = TIFFFieldDataType(field);
  }
  TIFFClose(tif);
  return type;
}

// Made once per program.
std::string ExiftoolTiff() {
  const std::string path = tntest::TempPath("tagged.tif");
  // Set only once both commands have succeeded, so after a failure the caller gets "" and the next
  // call starts again.
  static bool made = false;
  if (made) return path;
  if (tntest::Run(std::string(tntest::kConvert) + " -size 4x4 xc:green -depth 8 -compress none " +
                  "-density 72 " + tntest::Quote(path)) != 0)
    return "";
  // The # after GainControl makes exiftool take 2 as the raw number, not as a printed name. The
  // date is quoted because it holds a space. -overwrite_original keeps exiftool from leaving a
  // backup copy beside the file.
  if (tntest::Run("exiftool -q -q -overwrite_original -Make=Acme -Artist=Ann -Software=tn "
                  "-ExposureTime=1/60 -FNumber=4 -ISO=100 -ExposureCompensation=-0.25 "
                  "-GainControl#=2 '-DateTimeOriginal=2020:01:02 03:04:05' -ColorSpace=1 "
                  "-GPSVersionID=2.2.0.0 -GPSLatitude=51.5 -GPSLatitudeRef=N -GPSAltitude=12.5 "
                  "-GPSTimeStamp=10:20:30 -GPSMapDatum=WGS-84 " + tntest::Quote(path)) != 0)
    return "";
  made = true;
  return path;
}

TEST(TiffExif, ExiftoolTagsReadAsExiv2PrintsThem) {
  Quiet quiet;
  XTIFFInitialize();
  const std::string path = ExiftoolTiff();
  ASSERT_FALSE(path.empty());
  BitmapPtr bitmap = ReadTiff(path);

  const std::string printed = tntest::RunOutput("exiv2 -pv " + tntest::Quote(path) + " 2>/dev/null");
  std::istringstream lines(printed);
  std::string line;
  int compared = 0;
  // Tags of the image directory that are compared; the others exiv2 lists there, such as the
  // layout tags, are skipped.
  const std::set<std::string> mainChecked = {"Make", "Artist", "Software", "Orientation",
                                             "XResolution", "YResolution", "ResolutionUnit"};
  while (std::getline(lines, line)) {
    const auto w = Words(line);
    if (w.size() < 6) continue;
    TOVANIC_MDMODEL model;
    if (w[1] == "Photo") {
      model = TOVANIC_MD_EXIF_EXIF;
    } else if (w[1] == "GPSInfo") {
      model = TOVANIC_MD_EXIF_GPS;
    } else if (w[1] == "Image" && mainChecked.count(w[2])) {
      model = TOVANIC_MD_EXIF_MAIN;
    } else {
      continue;
    }
    // libtiff versions that define GainControl as RATIONAL drop the file's SHORT value.
    if (w[2] == "GainControl" && LibtiffGainControlType() != TIFF_SHORT) continue;
    SCOPED_TRACE(line);
    // With base 16, stoul accepts the 0x prefix: "0x829a" gives 33434.
    const uint16_t id = static_cast<uint16_t>(std::stoul(w[0], nullptr, 16));
    TovanicMetadata* tag = FindId(bitmap.get(), model, id);
    ASSERT_NE(tag, nullptr);
    // The count is searched for after the type, since its digits may also occur in the id: the 1
    // of "0x0112 Image Orientation Short 1 1" would otherwise be found in 0x0112.
    const size_t start = line.find(w[4], line.find(w[3]) + w[3].size()) + w[4].size();
    std::string value = line.substr(start);
    value.erase(0, value.find_first_not_of(' '));
    // Compared by value, since the same number can be written as different fractions, such as
    // 28/10 and 14/5.
    if (w[3] == "Rational" || w[3] == "SRational") {
      EXPECT_TRUE(CloseFractions(Text(tag), value)) << Text(tag);
    } else {
      EXPECT_EQ(Text(tag), value);
    }
    if (model != TOVANIC_MD_EXIF_MAIN) {
      EXPECT_EQ(TOVANIC_GetTagType(tag), kTypes.at(w[3]));
      // Text counts are left out; exiv2's include the closing NUL, so "S" is listed with 2.
      if (w[3] != "Ascii") {
        EXPECT_EQ(TOVANIC_GetTagCount(tag), std::stoul(w[4]));
      }
    }
    ++compared;
  }
  // Keeps the test from passing on an empty or unparsed printout, where the loop would compare
  // nothing.
  EXPECT_GE(compared, 20);

  // Exact forms: -0.25 as -1/4, GPSVersionID as BYTE id 0 count 4, GainControl a SHORT.
  EXPECT_EQ(Text(FindId(bitmap.get(), TOVANIC_MD_EXIF_EXIF, 0x9204)), "-1/4");
  TovanicMetadata* version = FindId(bitmap.get(), TOVANIC_MD_EXIF_GPS, 0);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(TOVANIC_GetTagType(version), TOVANIC_MDT_BYTE);
  EXPECT_EQ(TOVANIC_GetTagCount(version), 4u);
  // Under the same condition as the skip in the loop, so both agree on when the value can be read.
  if (LibtiffGainControlType() == TIFF_SHORT) {
    EXPECT_EQ(Text(FindId(bitmap.get(), TOVANIC_MD_EXIF_EXIF, 41991)), "2");
  }
  // Looked up by key this time; the value comes from the -density 72 given when the file was made.
  EXPECT_EQ(Text(bitmap.get(), TOVANIC_MD_EXIF_MAIN, "XResolution"), "72/1");
  // Pointer and profile tags are not stored.
  EXPECT_EQ(FindId(bitmap.get(), TOVANIC_MD_EXIF_MAIN, 34665), nullptr);
  EXPECT_EQ(FindId(bitmap.get(), TOVANIC_MD_EXIF_MAIN, 34853), nullptr);
  // A per-sample tag of a three-sample image is not fetched by value.
  EXPECT_EQ(FindId(bitmap.get(), TOVANIC_MD_EXIF_MAIN, 258), nullptr);
  // One matching message is enough here, whereas the write test fixes the complete list.
  bool reported = false;
  for (const auto& m : g_messages)
    reported |= m == "18:Unimplemented variable number of parameters for Tiff Tag BitsPerSample";
  EXPECT_TRUE(reported);
}

// Writes a 4 x 4 RGB TIFF with the bitmap's tags; answers what the directory writer said.
bool WriteTiff(const std::string& path, TovanicBitmap* bitmap, bool* mainWritten) {
  // Comes before TIFFOpen so that the extra fields are known to the new file; repeated calls are
  // allowed.
  XTIFFInitialize();
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4u);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 4u);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4u);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  // Becomes 145/2 in the file, the fraction expected both from exiv2 and on reading back.
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 72.5);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  *mainWritten = tiff_write_exif_tags(tif, TagLib::EXIF_MAIN, bitmap);
  // One row: 4 pixels of 3 samples, 8 bits each.
  uint8_t row[12];
  for (int y = 0; y < 4; ++y) {
    memset(row, 40 * y, sizeof row);
    TIFFWriteScanline(tif, row, static_cast<uint32_t>(y), 0);
  }
  // Writes out the image directory and starts a new one, so it has to follow the main tags and the
  // pixels and precede the EXIF and GPS directories.
  TIFFWriteDirectory(tif);
  TiffClientData data{nullptr, nullptr, tif, false};
  // True when EXIF or GPS directories were written, false when the bitmap has no such tags. The
  // file is closed before the answer is returned, so the tools see it complete.
  const bool result = tiff_write_exif_custom_profile(&data, bitmap->metadata);
  TIFFClose(tif);
  return result;
}

// The pairs are numerator, denominator in a row, 8 bytes a pair: {12, 1, 30, 1, 15, 2} gives count
// 3 and 24 bytes. Signed fractions travel as the same bits, so static_cast<uint32_t>(-1) is read
// as -1 under SRATIONAL.
uint32_t PutRationals(TovanicBitmap* b, TOVANIC_MDMODEL model, const char* key, uint16_t id,
                      std::vector<uint32_t> pairs, uint16_t type = TOVANIC_MDT_RATIONAL) {
  const uint32_t count = static_cast<uint32_t>(pairs.size() / 2);
  PutTag(b, model, key, id, type, count, pairs.data(), count * 8);
  return count;
}

TEST(TiffExif, WrittenDirectoriesAreListedByTiffinfoAndExiv2) {
  Quiet quiet;
  BitmapPtr bitmap = NewBitmap();
  TovanicBitmap* b = bitmap.get();
  PutText(b, TOVANIC_MD_EXIF_MAIN, "Artist", 315, "Ann Smith");
  PutText(b, TOVANIC_MD_EXIF_MAIN, "ImageDescription", 270, "A test");
  const char undefinedSoftware[] = "notme";
  PutTag(b, TOVANIC_MD_EXIF_MAIN, "Software", 305, TOVANIC_MDT_UNDEFINED, 5, undefinedSoftware, 5);
  // 0xC350 is 50000, a tag without a name in libtiff, which tiffinfo therefore lists as "Tag
  // 50000".
  const uint32_t privateValue = 123456;
  PutTag(b, TOVANIC_MD_EXIF_MAIN, "Tag 0xC350", 0xC350, TOVANIC_MDT_LONG, 1, &privateValue, 4);
  // Disagrees with the real width of 4 on purpose, to show that layout tags in the metadata do not
  // reach the file.
  const uint32_t widthTag = 999;
  PutTag(b, TOVANIC_MD_EXIF_MAIN, "ImageWidth", 256, TOVANIC_MDT_LONG, 1, &widthTag, 4);

  PutRationals(b, TOVANIC_MD_EXIF_EXIF, "ExposureTime", 33434, {1, 250});
  PutRationals(b, TOVANIC_MD_EXIF_EXIF, "FNumber", 33437, {28, 10});
  PutRationals(b, TOVANIC_MD_EXIF_EXIF, "ExposureBiasValue", 37380,
               {static_cast<uint32_t>(-1), 4}, TOVANIC_MDT_SRATIONAL);
  const uint16_t iso = 400, gain = 2, metering = 5;
  PutTag(b, TOVANIC_MD_EXIF_EXIF, "ISOSpeedRatings", 34855, TOVANIC_MDT_SHORT, 1, &iso, 2);
  PutTag(b, TOVANIC_MD_EXIF_EXIF, "GainControl", 41991, TOVANIC_MDT_SHORT, 1, &gain, 2);
  PutTag(b, TOVANIC_MD_EXIF_EXIF, "MeteringMode", 37383, TOVANIC_MDT_SHORT, 1, &metering, 2);
  PutText(b, TOVANIC_MD_EXIF_EXIF, "DateTimeOriginal", 36867, "2021:05:06 07:08:09");
  PutTag(b, TOVANIC_MD_EXIF_EXIF, "ExifVersion", 36864, TOVANIC_MDT_UNDEFINED, 4, "0231", 4);
  // Eight bytes of character code, then the text; the count of 10 leaves out the literal's closing
  // NUL.
  const char comment[] = "ASCII\0\0\0hi";
  PutTag(b, TOVANIC_MD_EXIF_EXIF, "UserComment", 37510, TOVANIC_MDT_UNDEFINED, 10, comment, 10);
  const uint8_t source = 3;
  PutTag(b, TOVANIC_MD_EXIF_EXIF, "FileSource", 41728, TOVANIC_MDT_UNDEFINED, 1, &source, 1);
  const uint16_t shortTime = 9;  // ExposureTime as SHORT: passed over silently
  // Same id as ExposureTime under another key, so the writer meets both; 1/250 must survive and no
  // message may appear.
  PutTag(b, TOVANIC_MD_EXIF_EXIF, "ExposureTimeShort", 33434, TOVANIC_MDT_SHORT, 1, &shortTime, 2);
  // Expected to be refused with the message "Tag 40965 skipped".
  const uint16_t odd = 1;
  PutTag(b, TOVANIC_MD_EXIF_EXIF, "Odd", 40965, TOVANIC_MDT_SHORT, 1, &odd, 2);

  const uint8_t version[4] = {2, 2, 0, 0};
  PutTag(b, TOVANIC_MD_EXIF_GPS, "GPSVersionID", 0, TOVANIC_MDT_BYTE, 4, version, 4);
  PutText(b, TOVANIC_MD_EXIF_GPS, "GPSLatitudeRef", 1, "S");
  PutRationals(b, TOVANIC_MD_EXIF_GPS, "GPSLatitude", 2, {12, 1, 30, 1, 15, 2});
  PutRationals(b, TOVANIC_MD_EXIF_GPS, "GPSAltitude", 6, {25, 2});
  const uint16_t differential = 1;
  PutTag(b, TOVANIC_MD_EXIF_GPS, "GPSDifferential", 30, TOVANIC_MDT_SHORT, 1, &differential, 2);

  const std::string path = tntest::TempPath("written.tif");
  bool mainWritten = false;
  ASSERT_TRUE(WriteTiff(path, b, &mainWritten));
  EXPECT_TRUE(mainWritten);
  // A GainControl that libtiff's field cannot take is left out with the same message.
  std::vector<std::string> skipped = {"18:tiff_write_exif_custom_profile(): Tag 40965 skipped"};
  // Goes in front because the message for 41991 is expected before the one for 40965.
  if (LibtiffGainControlType() != TIFF_SHORT)
    skipped.insert(skipped.begin(), "18:tiff_write_exif_custom_profile(): Tag 41991 skipped");
  EXPECT_EQ(g_messages, skipped);

  const std::string info = tntest::RunOutput("tiffinfo " + tntest::Quote(path) + " 2>&1");
  // The space after "Image Width: 4 " keeps a width such as 40 from matching. 1/250 is listed as
  // 0.004000 and 15/2 as 7.500000.
  for (const char* expected : {"Artist: Ann Smith", "ImageDescription: A test", "Image Width: 4 ",
                               "EXIFIFDOffset", "GPSIFDOffset", "ExposureTime: 0.004000",
                               "ISOSpeedRatings: 400", "DateTimeOriginal: 2021:05:06 07:08:09",
                               "LatitudeRef: S", "Latitude: 12.000000,30.000000,7.500000",
                               "Altitude: 12.500000", "Tag 50000: 123456"}) {
    EXPECT_NE(info.find(expected), std::string::npos) << expected << "\n" << info;
  }
  EXPECT_EQ(info.find("notme"), std::string::npos) << "an UNDEFINED Software tag is not written";
  EXPECT_EQ(info.find("Image Width: 999"), std::string::npos) << "layout tags are the codec's";

  // One row per tag, with where as the key Exiv2Values builds from group and id.
  struct Expected {
    const char* where;
    const char* type;
    unsigned long count;
    const char* value;
  };
  // Ascii counts are the text's length plus the NUL: "Ann Smith" has 9 characters and count 10.
  // ExifVersion "0231" is listed as its byte values 48 50 51 49.
  const Expected table[] = {
      {"Image 0x013b", "Ascii", 10, "Ann Smith"},
      {"Image 0x011a", "Rational", 1, "145/2"},
      {"Photo 0x829a", "Rational", 1, "1/250"},
      {"Photo 0x829d", "Rational", 1, "14/5"},
      {"Photo 0x9204", "SRational", 1, "-1/4"},
      {"Photo 0x8827", "Short", 1, "400"},
      {"Photo 0x9207", "Short", 1, "5"},
      {"Photo 0x9000", "Undefined", 4, "48 50 51 49"},
      {"Photo 0x9286", "Undefined", 10, "charset=Ascii hi"},
      {"Photo 0xa300", "Undefined", 1, "3"},
      {"GPSInfo 0x0000", "Byte", 4, "2 2 0 0"},
      {"GPSInfo 0x0001", "Ascii", 2, "S"},
      {"GPSInfo 0x0002", "Rational", 3, "12/1 30/1 15/2"},
      {"GPSInfo 0x0006", "Rational", 1, "25/2"},
      {"GPSInfo 0x001e", "Short", 1, "1"},
  };
  const auto printed = Exiv2Values(path);
  for (const Expected& e : table) {
    SCOPED_TRACE(e.where);
    const auto it = printed.find(e.where);
    ASSERT_NE(it, printed.end()) << tntest::RunOutput("exiv2 -pv " + tntest::Quote(path));
    EXPECT_EQ(it->second.type, e.type);
    EXPECT_EQ(it->second.count, e.count);
    if (it->second.type == "Rational" || it->second.type == "SRational") {
      EXPECT_TRUE(CloseFractions(it->second.value, e.value)) << it->second.value;
    } else {
      EXPECT_EQ(it->second.value, e.value);
    }
  }
  // GainControl is written as a SHORT, or not at all while libtiff defines it otherwise;
  // never as a value of another type.
  const auto gainControl = printed.find("Photo 0xa407");
  if (LibtiffGainControlType() == TIFF_SHORT) {
    ASSERT_NE(gainControl, printed.end());
    EXPECT_EQ(gainControl->second.type, "Short");
    EXPECT_EQ(gainControl->second.value, "2");
  } else {
    EXPECT_EQ(gainControl, printed.end());
  }

  // And read back through libtiff.
  BitmapPtr back = ReadTiff(path);
  // Exact text here, not closeness: the reader must give back the reduced fraction.
  EXPECT_EQ(Text(back.get(), TOVANIC_MD_EXIF_MAIN, "XResolution"), "145/2");
  EXPECT_EQ(Text(back.get(), TOVANIC_MD_EXIF_MAIN, "Artist"), "Ann Smith");
  EXPECT_EQ(Text(FindId(back.get(), TOVANIC_MD_EXIF_EXIF, 37380)), "-1/4");
  EXPECT_EQ(Text(FindId(back.get(), TOVANIC_MD_EXIF_GPS, 2)), "12/1 30/1 15/2");
  EXPECT_EQ(Text(FindId(back.get(), TOVANIC_MD_EXIF_GPS, 0)), "2 2 0 0");
  EXPECT_EQ(Text(FindId(back.get(), TOVANIC_MD_EXIF_MAIN, 0xC350)), "123456");
}

// A bitmap with main tags alone: the main writer answers true, the profile writer false, and no
// EXIF pointer is left in the file.
TEST(TiffExif, NothingToWrite) {
  Quiet quiet;
  BitmapPtr bitmap = NewBitmap();
  PutText(bitmap.get(), TOVANIC_MD_EXIF_MAIN, "Artist", 315, "Only main");
  bool mainWritten = false;
  EXPECT_FALSE(WriteTiff(tntest::TempPath("main_only.tif"), bitmap.get(), &mainWritten));
  EXPECT_TRUE(mainWritten);
  const std::string info = tntest::RunOutput("tiffinfo " + tntest::Quote(tntest::TempPath("main_only.tif")));
  EXPECT_EQ(info.find("EXIFIFDOffset"), std::string::npos);

  BitmapPtr empty = NewBitmap();
  EXPECT_FALSE(WriteTiff(tntest::TempPath("empty.tif"), empty.get(), &mainWritten));
  EXPECT_FALSE(mainWritten) << "no main-model tags";
  // A null handle must be answered with false in both writers.
  EXPECT_FALSE(tiff_write_exif_custom_profile(nullptr, bitmap->metadata));
  EXPECT_FALSE(tiff_write_exif_tags(nullptr, TagLib::EXIF_MAIN, bitmap.get()));
}

TEST(TiffExif, ExtenderFieldsAreKnown) {
  Quiet quiet;
  XTIFFInitialize();
  // Called again on purpose: a second call must leave the fields usable.
  XTIFFInitialize();
  const std::string path = tntest::TempPath("geo.tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  for (uint32_t tag : {700u, 32932u, 33550u, 33920u, 34264u, 33922u, 34735u, 34736u, 34737u, 34263u})
    EXPECT_NE(TIFFFindField(tif, tag, TIFF_ANY), nullptr) << tag;
  const TIFFField* scale = TIFFFindField(tif, 33550, TIFF_ANY);
  ASSERT_NE(scale, nullptr);
  EXPECT_STREQ(TIFFFieldName(scale), "GeoPixelScale");
  // A GeoTIFF pixel scale written and read back as a DOUBLE tag.
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1u);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  const double pixelScale[3] = {0.5, 0.25, 0};
  // The field has a variable count, so the count is passed ahead of the pointer.
  TIFFSetField(tif, 33550, 3, pixelScale);
  uint8_t pixel = 7;
  TIFFWriteScanline(tif, &pixel, 0, 0);
  TIFFClose(tif);
  BitmapPtr bitmap = ReadTiff(path);
  TovanicMetadata* tag = FindId(bitmap.get(), TOVANIC_MD_EXIF_MAIN, 33550);
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(TOVANIC_GetTagType(tag), TOVANIC_MDT_DOUBLE);
  EXPECT_EQ(Text(tag), "0.500000 0.250000 0.000000");
}

// No values are checked: a damaged file may be refused by libtiff, but one that opens must be read
// without a crash.
TEST(TiffExif, DamagedFilesReadWhatLibtiffAccepts) {
  Quiet quiet;
  XTIFFInitialize();
  const std::string path = ExiftoolTiff();
  ASSERT_FALSE(path.empty());
  const std::vector<uint8_t> file = tntest::ReadFile(path);
  ASSERT_GT(file.size(), 100u);
  // A fixed seed, so a failing round comes back on the next run.
  tntest::Rng rng(111);
  // The bytes and the MemoryFile outlive the TIFF, which is closed before the lambda returns.
  auto readOne = [](const std::vector<uint8_t>& bytes) {
    MemoryFile memory{&bytes, 0};
    // The m in the mode turns memory mapping off, so libtiff gets its bytes through MemoryRead.
    TIFF* tif = TIFFClientOpen("memory", "rm", &memory, MemoryRead, MemoryWrite, MemorySeek,
                               MemoryClose, MemorySize, nullptr, nullptr);
    if (tif == nullptr) return;
    BitmapPtr bitmap = NewBitmap();
    ReadDirectories(tif, bitmap.get());
    TIFFClose(tif);
  };
  // Prefixes from the bare 8-byte header upwards, in steps of 7 so that cuts fall at varied places
  // within entries.
  for (size_t n = 8; n <= file.size(); n += 7) readOne(std::vector<uint8_t>(file.begin(), file.begin() + n));
  for (int round = 0; round < 300; ++round) {
    // Each round starts from the intact file, so damage does not add up.
    std::vector<uint8_t> copy = file;
    // The bound is drawn anew at each pass, giving one to four single-bit flips. The first 8 bytes
    // are spared, so the header stays valid and the damage lands in directories, values or pixels.
    for (int k = 0; k < 1 + static_cast<int>(rng.below(4)); ++k)
      copy[8 + rng.below(static_cast<uint32_t>(copy.size() - 8))] ^= static_cast<uint8_t>(1u << rng.below(8));
    readOne(copy);
  }
}

}  // namespace
