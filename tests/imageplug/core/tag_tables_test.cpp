// Tag tables and the tag library: row counts, exact spellings, look-ups in both directions,
// and a cross-check of the standard EXIF, GPS, interoperability and IPTC rows against
// Exiv2's own tag dictionary.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/TagLib.h"
#include "imageplug/core/TagTables.h"

#ifdef TN_HAVE_EXIV2
#include <exiv2/exiv2.hpp>
#endif

namespace {

using tovanic::TagLib;
using tovanic::tagTagInfo;

// Counts the rows in front of the terminator, which has both id 0 and a null name. Id 0 alone does
// not end a table, because the GPS table has a real row with that id, GPSVersionID.
int Rows(const tagTagInfo* table) {
  int n = 0;
  while (!(table[n].id == 0 && table[n].fieldname == nullptr)) ++n;
  return n;
}

// Linear search that returns the first row with the id, or null when the terminator is reached.
// The end test comes before the id comparison, so a search for id 0 cannot return the terminator
// itself.
const tagTagInfo* Row(const tagTagInfo* table, uint16_t id) {
  for (; !(table->id == 0 && table->fieldname == nullptr); ++table)
    if (table->id == id) return table;
  return nullptr;
}

// Pins the size of each table, not counting the terminator, so a row lost or added by accident
// shows up under the table's short name.
TEST(TagTables, RowCounts) {
  struct Case {
    const tagTagInfo* table;
    int rows;
    const char* name;
  } cases[] = {
      {tovanic::kExifTags, 136, "exif"},       {tovanic::kGpsTags, 31, "gps"},
      {tovanic::kInteropTags, 5, "interop"},    {tovanic::kCanonTags, 211, "canon"},
      {tovanic::kCasioType1Tags, 18, "casio1"}, {tovanic::kCasioType2Tags, 47, "casio2"},
      {tovanic::kFujifilmTags, 39, "fuji"},     {tovanic::kKyoceraTags, 2, "kyocera"},
      {tovanic::kMinoltaTags, 27, "minolta"},   {tovanic::kNikonType1Tags, 9, "nikon1"},
      {tovanic::kNikonType2Tags, 24, "nikon2"}, {tovanic::kNikonType3Tags, 90, "nikon3"},
      {tovanic::kOlympusTags, 101, "olympus"},  {tovanic::kPanasonicTags, 73, "panasonic"},
      {tovanic::kPentaxType1Tags, 14, "pentax1"}, {tovanic::kPentaxType2Tags, 124, "pentax2"},
      {tovanic::kSonyTags, 49, "sony"},         {tovanic::kSigmaSD1Tags, 40, "sigmasd1"},
      {tovanic::kSigmaFoveonTags, 42, "foveon"}, {tovanic::kIptcTags, 68, "iptc"},
      {tovanic::kAnimationTags, 10, "animation"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Rows(c.table), c.rows) << c.name;
    // No table holds an id twice.
    std::set<uint16_t> ids;
    // insert().second is false for an id already seen. The set starts empty for each table because
    // different tables may reuse an id: 0x0001 is GPSLatitudeRef in one and Capture Mode in
    // another.
    for (int i = 0; i < c.rows; ++i) EXPECT_TRUE(ids.insert(c.table[i].id).second) << c.name;
  }
}

// Field names also serve as look-up keys, and getTagID compares them exactly. Tidying an odd
// spelling such as "Threshholding" or "AutoBracketting" would therefore change what callers must
// ask for, so these rows hold them letter by letter. The table is passed with each id because an
// id has a meaning only within its table.
TEST(TagTables, SpellingsKeptExactly) {
  struct Case {
    const tagTagInfo* table;
    uint16_t id;
    const char* name;
    const char* description;  // null: not checked
  } cases[] = {
      {tovanic::kExifTags, 0x0107, "Threshholding", nullptr},
      {tovanic::kExifTags, 0xA300, "FileSrc", nullptr},
      {tovanic::kExifTags, 0x85D7, "JPL Carto IFD offset", nullptr},
      {tovanic::kExifTags, 0x8480, "Intergraph TransformationMatrix", nullptr},
      {tovanic::kExifTags, 0x83BB, "IPTC/NAA", nullptr},
      {tovanic::kExifTags, 0x010F, "Make", "Image input equipment manufacturer"},
      {tovanic::kExifTags, 0x0112, "Orientation", "Orientation of image"},
      {tovanic::kExifTags, 0x011A, "XResolution", "Image resolution in width direction"},
      {tovanic::kExifTags, 0x9C9F, "XPSubject", nullptr},
      {tovanic::kGpsTags, 0x0000, "GPSVersionID", "GPS tag version"},
      {tovanic::kGpsTags, 0x0001, "GPSLatitudeRef", "North or South Latitude"},
      {tovanic::kGpsTags, 0x001E, "GPSDifferential", nullptr},
      {tovanic::kCanonTags, 0x4002, "CRWParam?", nullptr},
      {tovanic::kCanonTags, 0xC106, "CameraSettings:0x0006", nullptr},
      {tovanic::kCanonTags, 0x120B, "AFInfo:PrimaryAFPoint?", nullptr},
      {tovanic::kNikonType3Tags, 0x0022, "ActiveD-Lighting", nullptr},
      {tovanic::kPanasonicTags, 0x0033, "BabyAge_0x0033", nullptr},
      {tovanic::kPanasonicTags, 0x0079, "IntelligentD-Range", nullptr},
      {tovanic::kPentaxType1Tags, 0x0001, "Capture Mode", nullptr},
      {tovanic::kPentaxType1Tags, 0x1001, "Daylight Savings", nullptr},
      {tovanic::kFujifilmTags, 0x1100, "AutoBracketting", nullptr},
      {tovanic::kSonyTags, 0xB04B, "Anti-Blur", nullptr},
      {tovanic::kOlympusTags, 0x1031, "SceneArea?", nullptr},
      {tovanic::kIptcTags, 0x0250, "By-line", "Author"},
      {tovanic::kIptcTags, 0x029A, "AudioOutcue", "Audio Outcue"},
      {tovanic::kIptcTags, 0x02CA, "ObjectPreviewData", "Audio Outcue"},
      {tovanic::kIptcTags, 0x02DD, "Prefs", "PhotoMechanic preferences"},
      {tovanic::kAnimationTags, 0x0004, "Loop", "loop"},
      {tovanic::kAnimationTags, 0x1006, "DisposalMethod", "Frame disposal method"},
  };
  for (const Case& c : cases) {
    const tagTagInfo* row = Row(c.table, c.id);
    // Stops the test before the null row would be dereferenced below.
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_STREQ(row->fieldname, c.name);
    // A null here means that the case makes no claim about the description. Rows that must really
    // have none are tested separately after the loop.
    if (c.description != nullptr) {
      EXPECT_STREQ(row->description, c.description) << c.name;
    }
  }
  // Rows listed without a description have none.
  for (uint16_t id : {0x010A, 0x828E, 0x8825, 0xA005})
    EXPECT_EQ(Row(tovanic::kExifTags, id)->description, nullptr) << id;
  // Counterpart to the loop above: it shows that null descriptions belong to particular rows and
  // are not the state of the whole table.
  EXPECT_NE(Row(tovanic::kExifTags, 0x0100)->description, nullptr);
}

TEST(TagLibrary, Lookups) {
  const TagLib& lib = TagLib::instance();
  // The fallback text for an unknown tag is written here by the library. "Tag 0x9999" takes 10
  // characters plus the terminating zero, so 16 bytes are enough.
  char buffer[16];
  EXPECT_STREQ(lib.getTagFieldName(TagLib::EXIF_MAIN, 0x9999, buffer), "Tag 0x9999");
  // The number is padded to four digits and written in upper case, so 0xabc becomes 0x0ABC.
  EXPECT_STREQ(lib.getTagFieldName(TagLib::EXIF_MAIN, 0xabc, buffer), "Tag 0x0ABC");
  // Without a buffer there is nowhere to build the fallback text, so an unknown tag gives null. A
  // known tag needs no buffer, as the ExposureTime look-up below shows.
  EXPECT_EQ(lib.getTagFieldName(TagLib::EXIF_MAIN, 0x9999, nullptr), nullptr);
  EXPECT_STREQ(lib.getTagFieldName(TagLib::EXIF_GPS, 0, buffer), "GPSVersionID");
  EXPECT_STREQ(lib.getTagFieldName(TagLib::EXIF_EXIF, 0x829A, nullptr), "ExposureTime");
  EXPECT_STREQ(lib.getTagFieldName(30, 1, buffer), "Tag 0x0001");  // model not in the library
  EXPECT_EQ(lib.getTagID(TagLib::EXIF_MAIN, "CFAPattern"), 0x828E);
  // Names are matched with regard to case: "Make" is the stored spelling, and "make" is not found.
  EXPECT_EQ(lib.getTagID(TagLib::EXIF_MAIN, "make"), -1);
  EXPECT_EQ(lib.getTagID(TagLib::EXIF_MAKERNOTE_MINOLTA, "ImageStabilization"), 0x0018);
  EXPECT_EQ(lib.getTagID(TagLib::EXIF_MAKERNOTE_CASIOTYPE2, "ISO"), 0x0014);
  EXPECT_EQ(lib.getTagID(99, "Make"), -1);
  EXPECT_STREQ(lib.getTagDescription(TagLib::IPTC, 0x0205), "Title");
  // Null has two causes that the caller cannot tell apart here: tag 0x8825 exists but has no
  // description, while 0x9999 is not in the table.
  EXPECT_EQ(lib.getTagDescription(TagLib::EXIF_MAIN, 0x8825), nullptr);
  EXPECT_EQ(lib.getTagDescription(TagLib::EXIF_MAIN, 0x9999), nullptr);
  // The std::string on the right makes this compare the text; two plain character pointers would
  // be compared by address.
  EXPECT_EQ(lib.getTagInfo(TagLib::ANIMATION, 0x1005)->fieldname, std::string("FrameTime"));
  EXPECT_EQ(TagLib::getTovanicModel(14), TOVANIC_MD_EXIF_MAKERNOTE);
  EXPECT_EQ(TagLib::getTovanicModel(0), -1);
  EXPECT_EQ(TagLib::getTovanicModel(23), -1);
  // Index is the library's internal model, value is the public one. Internal models 5 to 20 all
  // map to 4, the single public maker-note model, while 4 maps to 5, so the numbers cannot be
  // passed through unchanged. Model 0 and anything past 22 give -1.
  const int expected[23] = {-1, 1, 2, 3, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 6, 9};
  for (int m = 0; m <= 22; ++m) EXPECT_EQ(TagLib::getTovanicModel(m), expected[m]) << m;
  // Built already: a second table for a model is refused.
  EXPECT_FALSE(TagLib::instance().addMetadataModel(1, tovanic::kGpsTags));
}

// Checks the exported look-ups, which take public model numbers rather than the library's internal
// ones.
TEST(TagLibrary, DefaultKeyExports) {
  EXPECT_STREQ(TOVANIC_GetDefaultTagKey(0x010F, TOVANIC_MD_EXIF_MAIN), "Make");
  // The public maker-note model stands for sixteen internal tables, so it does not say which one
  // to search, and the export returns null.
  EXPECT_EQ(TOVANIC_GetDefaultTagKey(0x010F, TOVANIC_MD_EXIF_MAKERNOTE), nullptr);
  // The export does not hand out the "Tag 0x9999" fallback text; an unknown tag is null here.
  EXPECT_EQ(TOVANIC_GetDefaultTagKey(0x9999, TOVANIC_MD_EXIF_MAIN), nullptr);
  EXPECT_STREQ(TOVANIC_GetDefaultTagKey(0x1001, TOVANIC_MD_EXIF_INTEROP), "RelatedImageWidth");
  EXPECT_STREQ(TOVANIC_GetDefaultTagKey(0x0002, TOVANIC_MD_EXIF_GPS), "GPSLatitude");
  EXPECT_STREQ(TOVANIC_GetDefaultTagKey(0x0001, TOVANIC_MD_ANIMATION), "LogicalWidth");
  // IPTC ids hold the record number in the high byte and the dataset in the low byte, so 0x0219 is
  // record 2, dataset 25.
  EXPECT_EQ(TOVANIC_GetDefaultTagID("Keywords", TOVANIC_MD_IPTC), 0x0219);
  EXPECT_EQ(TOVANIC_GetDefaultTagID("Keywords", TOVANIC_MD_EXIF_MAIN), -1);
  // XMP answers 0, not the -1 given for a name that is missing from a searched table. Callers that
  // test for a failed look-up have to allow for both values.
  EXPECT_EQ(TOVANIC_GetDefaultTagID("Make", TOVANIC_MD_XMP), 0);
  EXPECT_EQ(TOVANIC_GetDefaultTagID("ExposureTime", TOVANIC_MD_EXIF_EXIF), 0x829A);
  EXPECT_EQ(TOVANIC_GetDefaultTagID(nullptr, TOVANIC_MD_EXIF_EXIF), -1);
}

#ifdef TN_HAVE_EXIV2
// Rows whose name differs from Exiv2's for the same id ("=?": an id Exiv2 does not list).
// Every other row must agree in id and name, so a wrong id or a typo shows up here.
std::set<std::string> ExifDifferences(const tagTagInfo* table,
                                      std::initializer_list<const char*> groups, int* matched) {
  // A multimap, because the groups are pooled and the same id may appear in more than one of them
  // with different names.
  std::multimap<uint16_t, std::string> theirs;
  for (const char* group : groups) {
    // Exiv2's lists have no separate length; the entry with tag 0xFFFF marks the end.
    for (const Exiv2::TagInfo* t = Exiv2::ExifTags::tagList(group); t->tag_ != 0xFFFF; ++t)
      theirs.emplace(t->tag_, t->name_);
  }
  std::set<std::string> out;
  *matched = 0;
  for (int i = 0; i < Rows(table); ++i) {
    const auto range = theirs.equal_range(table[i].id);
    bool same = false;
    std::string names;
    for (auto it = range.first; it != range.second; ++it) {
      // One agreeing name among those listed for the id is enough. All names are still collected,
      // joined by "|", so that a mismatch shows everything Exiv2 offers. For id 0x0107 the result
      // is "Threshholding=Thresholding".
      same = same || it->second == table[i].fieldname;
      names += (names.empty() ? "" : "|") + it->second;
    }
    if (same)
      ++*matched;
    else
      out.insert(std::string(table[i].fieldname) + "=" + (names.empty() ? "?" : names));
  }
  return out;
}
#endif

TEST(TagTables, StandardRowsAgreeWithExiv2) {
#ifndef TN_HAVE_EXIV2
  // A build without Exiv2 fails rather than skips, so the absence of this cross-check cannot pass
  // unnoticed.
  FAIL() << "built without libexiv2: the independent tag dictionary is missing";
#else
  int matched = 0;
  // Both groups are needed because this one table mixes tags of the main image directory, such as
  // Make, with camera settings that Exiv2 lists under Photo.
  const std::set<std::string> exif =
      ExifDifferences(tovanic::kExifTags, {"Image", "Photo"}, &matched);
  // The accepted differences, compared as a whole set. A new mismatch fails the test, and so does
  // an entry here that no longer differs, for instance after Exiv2 adds one of the "=?" ids.
  const std::set<std::string> exifExpected = {
      "FileSrc=FileSource", "FlashPixVersion=FlashpixVersion", "FreeByteCounts=?",
      "FreeOffsets=?", "GPSInfo=GPSTag", "GeoASCIIParams=?", "GeoDoubleParams=?",
      "GeoKeyDirectory=?", "GeoPixelScale=?", "GeoTiePoints=?", "GeoTransformationMatrix=?",
      "IPTC/NAA=IPTCNAA", "ImageSourceData=?", "Intergraph TransformationMatrix=?",
      "InteroperabilityOffset=InteroperabilityTag", "JPL Carto IFD offset=?",
      "Photoshop=ImageResources", "Threshholding=Thresholding", "WangAnnotations=?",
  };
  EXPECT_EQ(exif, exifExpected);
  // Each row is either matched or reported as a difference, so with the 19 entries above 117 rows
  // must match. This also catches a row dropped from the table, which the set comparison alone
  // would miss if that row had agreed.
  EXPECT_EQ(matched, 136 - static_cast<int>(exifExpected.size()));

  // An empty difference set would also result from an empty table, so the number of matches is
  // checked next to it. ExifDifferences resets matched on every call, which allows the variable to
  // be reused.
  EXPECT_TRUE(ExifDifferences(tovanic::kGpsTags, {"GPSInfo"}, &matched).empty());
  EXPECT_EQ(matched, 31);
  EXPECT_TRUE(ExifDifferences(tovanic::kInteropTags, {"Iop"}, &matched).empty());
  EXPECT_EQ(matched, 5);

  // IPTC: Exiv2 uses shorter names for many datasets; the pairs pin every id.
  std::set<std::string> iptc;
  for (int i = 0; i < Rows(tovanic::kIptcTags); ++i) {
    const tagTagInfo& row = tovanic::kIptcTags[i];
    EXPECT_EQ(row.id >> 8, 2) << row.fieldname;  // all in the application record
    // The arguments are dataset first, then record, so the id is split low byte first. For 0x0250
    // that is dataset 80 of record 2, which Exiv2 calls "Byline".
    const std::string theirs = Exiv2::IptcDataSets::dataSetName(row.id & 0xFF, row.id >> 8);
    if (theirs != row.fieldname) iptc.insert(std::string(row.fieldname) + "=" + theirs);
  }
  // For a dataset it does not know, Exiv2 returns the number as text, as in "JobID=0x00b8". These
  // rows therefore still have their ids pinned, even with no name to compare.
  const std::set<std::string> iptcExpected = {
      "ApplicationRecordVersion=RecordVersion", "ObjectTypeReference=ObjectType",
      "ObjectAttributeReference=ObjectAttribute", "SubjectReference=Subject",
      "SupplementalCategories=SuppCategory", "FixtureIdentifier=FixtureId",
      "ContentLocationCode=LocationCode", "ContentLocationName=LocationName",
      "DigitalCreationDate=DigitizationDate", "DigitalCreationTime=DigitizationTime",
      "OriginatingProgram=Program", "By-line=Byline", "By-lineTitle=BylineTitle",
      "Province-State=ProvinceState", "Country-PrimaryLocationCode=CountryCode",
      "Country-PrimaryLocationName=CountryName",
      "OriginalTransmissionReference=TransmissionReference", "CopyrightNotice=Copyright",
      "Caption-Abstract=Caption", "Writer-Editor=Writer", "LanguageIdentifier=Language",
      "AudioSamplingRate=AudioRate", "AudioSamplingResolution=AudioResolution",
      "JobID=0x00b8", "MasterDocumentID=0x00b9", "ShortDocumentID=0x00ba",
      "UniqueDocumentID=0x00bb", "OwnerID=0x00bc", "ObjectPreviewFileFormat=PreviewFormat",
      "ObjectPreviewFileVersion=PreviewVersion", "ObjectPreviewData=Preview", "Prefs=0x00dd",
      "ClassifyState=0x00e1", "SimilarityIndex=0x00e4", "DocumentNotes=0x00e6",
      "DocumentHistory=0x00e7", "ExifCameraInfo=0x00e8",
  };
  // Comparing complete sets works in both directions: an unexpected difference and an expected one
  // that has vanished both fail, and gtest prints the two sets.
  EXPECT_EQ(iptc, iptcExpected);
#endif
}

}  // namespace
