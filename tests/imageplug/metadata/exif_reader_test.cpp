// EXIF block reader: blocks tagged by exiv2 and exiftool read as exiv2 prints them,
// hand-made blocks for the walk, maker notes and rationals, malformed blocks, and a sweep
// of prefixes and byte flips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "imageplug/core/TagLib.h"
#include "imageplug/core/TagTables.h"
#include "imageplug/core/metadata/ExifBlock.h"
#include "metadata_fixtures.h"

using namespace mdtest;
using tovanic::TagLib;

namespace {

// ---- Hand-made TIFF structures -----------------------------------------------------------

struct Entry {
  uint16_t id;
  uint16_t type;
  uint32_t count;
  uint32_t value;  // the 4-byte value field, written as a 32-bit number in block order
};

// Offsets passed around here count from the start of t, the TIFF header. The calls that append
// return the offset where their bytes begin, so a caller writes a directory with placeholder
// values, appends the data, and then patches the entry with the returned offset.
struct TiffMaker {
  bool be;
  std::vector<uint8_t> t;
  explicit TiffMaker(bool bigEndian) : be(bigEndian) {
    if (be) {
      t = {'M', 'M', 0, 42};
    } else {
      t = {'I', 'I', 42, 0};
    }
    // The header names offset 8, the byte right after itself, as IFD0. The first directory() call
    // must therefore come before any other bytes are appended.
    add32(8);
  }
  // Writes in the block's byte order and grows t when the field reaches past its end, so the same
  // call both appends and overwrites. 0x010F becomes 01 0F in an MM block and 0F 01 in an II
  // block.
  void put16(size_t at, uint16_t v) {
    if (at + 2 > t.size()) t.resize(at + 2);
    t[at] = static_cast<uint8_t>(be ? v >> 8 : v);
    t[at + 1] = static_cast<uint8_t>(be ? v : v >> 8);
  }
  void put32(size_t at, uint32_t v) {
    if (at + 4 > t.size()) t.resize(at + 4);
    // The shift runs 24, 16, 8, 0 for big-endian and 0, 8, 16, 24 for little-endian; the cast
    // keeps the low byte.
    for (int i = 0; i < 4; ++i) t[at + i] = static_cast<uint8_t>(v >> (be ? 24 - 8 * i : 8 * i));
  }
  size_t add16(uint16_t v) {
    const size_t at = t.size();
    put16(at, v);
    return at;
  }
  size_t add32(uint32_t v) {
    const size_t at = t.size();
    put32(at, v);
    return at;
  }
  // Returns where the bytes start, before padding. A zero is added when t ends on an odd offset,
  // so whatever is appended next starts on an even one; the entry's count must still be the
  // unpadded length.
  size_t addBytes(const std::string& bytes) {
    const size_t at = t.size();
    t.insert(t.end(), bytes.begin(), bytes.end());
    if (t.size() % 2) t.push_back(0);
    return at;
  }
  // A SHORT in the value field.
  uint32_t shortField(uint16_t v) const { return be ? uint32_t{v} << 16 : v; }
  // Lays out a 2-byte count, 12 bytes per entry and the 4-byte offset of the next directory. Entry
  // i thus starts at dir + 2 + 12 * i, with its count at +4 and its value at +8, which is the
  // arithmetic text(), patch() and several tests use. With two entries the whole takes 2 + 24 + 4
  // = 30 bytes.
  size_t directory(const std::vector<Entry>& entries, uint32_t next = 0) {
    const size_t at = add16(static_cast<uint16_t>(entries.size()));
    for (const Entry& e : entries) {
      add16(e.id);
      add16(e.type);
      add32(e.count);
      add32(e.value);
    }
    add32(next);
    return at;
  }
  // Sets entry i of the directory at dir to the bytes of text (count and value, inline or not).
  void text(size_t dir, size_t i, const std::string& bytes) {
    // The count includes a terminating NUL only if the caller put one in bytes.
    put32(dir + 2 + 12 * i + 4, static_cast<uint32_t>(bytes.size()));
    if (bytes.size() <= 4) {
      // Up to four bytes sit in the value field itself, in text order whatever the byte order,
      // with zeros after them. "X\0" is stored as 58 00 00 00.
      for (size_t k = 0; k < 4; ++k) t[dir + 2 + 12 * i + 8 + k] = k < bytes.size() ? bytes[k] : 0;
    } else {
      patch(dir, i, static_cast<uint32_t>(addBytes(bytes)));
    }
  }
  // Patches the value field of entry i of the directory at dir.
  void patch(size_t dir, size_t i, uint32_t value) { put32(dir + 2 + 12 * i + 8, value); }
  // Puts the six-byte Exif header in front, so TIFF offset n is index n + 6 of the returned block.
  // Tests that edit or cut a finished block have to add that 6.
  std::vector<uint8_t> block() const {
    std::vector<uint8_t> b = {'E', 'x', 'i', 'f', 0, 0};
    b.insert(b.end(), t.begin(), t.end());
    return b;
  }
};

bool Read(TovanicBitmap* bitmap, const std::vector<uint8_t>& block) {
  return jpeg_read_exif_profile(bitmap, block.data(), static_cast<unsigned>(block.size()));
}

// Walks the tags of one model and returns the first with this id, or null when the model has no
// tags or none matches. Searching by id lets a test check a tag without knowing the key the reader
// gave it.
TovanicMetadata* FindId(TovanicBitmap* bitmap, TOVANIC_MDMODEL model, uint16_t id) {
  TovanicMetadata* tag = nullptr;
  TovanicMetadata* found = nullptr;
  TovanicMetadataSearch* search = TOVANIC_FindFirstMetadata(model, bitmap, &tag);
  if (search == nullptr) return nullptr;
  // The first call has already delivered a tag, so it is tested before the search moves on. A
  // match stops the loop before another step can overwrite tag.
  do {
    if (tag != nullptr && TOVANIC_GetTagID(tag) == id) found = tag;
  } while (found == nullptr && TOVANIC_FindNextMetadata(search, &tag));
  TOVANIC_FindCloseMetadata(search);
  return found;
}

// ---- Blocks tagged by the tools ----------------------------------------------------------

struct ToolFixture {
  // Serves as the temporary file's name and as the key of the cache in ToolBlock, so it has to be
  // unique.
  const char* name;
  // This is a printf format: it needs exactly one %s, and any other percent sign would have to be
  // doubled.
  const char* command;  // %s is the JPEG's path
  // The byte order the tool is expected to write; the test compares it with the block's mark and
  // also picks the expected Make by it.
  bool bigEndian;
};

// Each command sets tags in the main, EXIF, GPS and interoperability directories, because the test
// demands all four. Fractions such as 28/10 are deliberately not in lowest terms, which exercises
// the reader's reduction.
const ToolFixture kToolFixtures[] = {
    {"exiv2_ii.jpg",
     "exiv2 -M'set Exif.Image.Make Canon' -M'set Exif.Image.Model TestCam' "
     "-M'set Exif.Image.Orientation 6' -M'set Exif.Image.Software tn' "
     "-M'set Exif.Photo.ExposureTime 1/250' -M'set Exif.Photo.FNumber 28/10' "
     "-M'set Exif.Photo.ExposureBiasValue -2/3' -M'set Exif.Photo.ShutterSpeedValue -7/3' "
     "-M'set Exif.Photo.ISOSpeedRatings 400' -M'set Exif.Photo.PixelXDimension 640' "
     "-M'set Exif.Photo.UserComment charset=Ascii hello' "
     "-M'set Exif.GPSInfo.GPSVersionID 2 2 0 0' -M'set Exif.GPSInfo.GPSLatitudeRef N' "
     "-M'set Exif.GPSInfo.GPSLatitude 51/1 30/1 1234/100' "
     "-M'set Exif.GPSInfo.GPSAltitude 1250/10' "
     "-M'set Exif.Iop.InteroperabilityIndex R98' %s",
     false},
    {"exiftool_mm.jpg",
     "exiftool -q -overwrite_original -ExifByteOrder=Big-endian -Make=Minolta -Model=Dimage "
     "-Orientation#=8 -ExposureTime=1/125 -ExposureCompensation=-0.5 -FNumber=2.8 -ISO=200 "
     "-GPSLatitude=10.5 -GPSLatitudeRef=S -GPSAltitude=12.25 -GPSVersionID=2.3.0.0 "
     "-InteropIndex=R98 '-DateTimeOriginal=2020:01:02 03:04:05' %s",
     true},
};

// Made once per program (the tools take a while to start).
std::vector<uint8_t> ToolBlock(const ToolFixture& f) {
  // Only successful results are stored. A failed tool run returns an empty block and is tried
  // again on the next call.
  static std::map<std::string, std::vector<uint8_t>> made;
  const auto it = made.find(f.name);
  if (it != made.end()) return it->second;
  std::vector<uint8_t> jpeg = MakeJpeg(f.name);
  if (jpeg.empty()) return {};
  // The tool edits this path in place and the result is read back from it, so the JPEG from
  // MakeJpeg must already be there under the same name.
  const std::string path = tntest::TempPath(f.name);
  // snprintf cuts a longer command off, and the path stands at its end, so a fixture that grows
  // near this size needs a larger buffer.
  char command[2048];
  snprintf(command, sizeof command, f.command, tntest::Quote(path).c_str());
  if (tntest::Run(command) != 0) return {};
  // The explicit length 6 keeps the two NULs, which a plain C string conversion would drop. 0xE1
  // is the APP1 marker, where JPEG files carry their EXIF block.
  return made[f.name] = LiftSegment(tntest::ReadFile(path), 0xE1, std::string("Exif\0\0", 6));
}

// Maps the group column of exiv2's listing to the model the reader files the tag under. Lines of
// other groups are skipped by the test.
const std::map<std::string, TOVANIC_MDMODEL> kGroups = {
    {"Image", TOVANIC_MD_EXIF_MAIN},
    {"Photo", TOVANIC_MD_EXIF_EXIF},
    {"GPSInfo", TOVANIC_MD_EXIF_GPS},
    {"Iop", TOVANIC_MD_EXIF_INTEROP}};
// Maps exiv2's type names to the TIFF type codes, which the reader is expected to report
// unchanged.
const std::map<std::string, uint16_t> kTypes = {
    {"Byte", 1}, {"Ascii", 2}, {"Short", 3}, {"Long", 4}, {"Rational", 5}, {"SByte", 6},
    {"Undefined", 7}, {"SShort", 8}, {"SLong", 9}, {"SRational", 10}};

// Uses exiv2 as the reference: each listed line is split into id, group, name, type, count and
// value, and the tag with that id must agree in type, count and text.
TEST(ExifReader, ToolBlocksReadAsExiv2PrintsThem) {
  for (const ToolFixture& f : kToolFixtures) {
    SCOPED_TRACE(f.name);
    const std::vector<uint8_t> block = ToolBlock(f);
    // Six bytes of Exif header and eight of TIFF header make 14, so a longer block holds something
    // after the headers. An empty block from a failed tool also stops here, before block[6] is
    // read.
    ASSERT_GT(block.size(), 14u);
    ASSERT_EQ(block[6], f.bigEndian ? 'M' : 'I');
    BitmapPtr bitmap = NewBitmap();
    ASSERT_TRUE(Read(bitmap.get(), block));

    const std::string printed = tntest::RunOutput(
        "exiv2 -pv " + tntest::Quote(tntest::TempPath(f.name)) + " 2>/dev/null");
    std::istringstream lines(printed);
    std::string line;
    int compared = 0;
    std::set<TOVANIC_MDMODEL> models;
    while (std::getline(lines, line)) {
      const auto w = Words(line);
      if (w.size() < 5) continue;
      const auto group = kGroups.find(w[1]);
      const auto type = kTypes.find(w[3]);
      if (group == kGroups.end() || type == kTypes.end()) continue;
      const std::string name = w[2];
      // exiv2 lists the pointers to sub-directories as tags, whereas the reader follows them and
      // stores no tag for them.
      if (name == "ExifTag" || name == "GPSTag" || name == "InteroperabilityTag") continue;
      const uint16_t id = static_cast<uint16_t>(std::stoul(w[0], nullptr, 16));
      SCOPED_TRACE(line);
      TovanicMetadata* tag = FindId(bitmap.get(), group->second, id);
      ASSERT_NE(tag, nullptr);
      EXPECT_EQ(TOVANIC_GetTagType(tag), type->second);
      EXPECT_EQ(TOVANIC_GetTagCount(tag), std::stoul(w[4]));
      // The value follows the count, and the count is searched for after the type name. In "0x010f
      // Image Make Ascii 6 Canon" the search for "6" begins behind "Ascii", so digits in the id or
      // the name cannot match first.
      const size_t start = line.find(w[4], line.find(w[3]) + w[3].size()) + w[4].size();
      std::string value = line.substr(start);
      // If nothing but spaces is left, find_first_not_of gives npos and erase empties the string,
      // which is the right value for an empty tag.
      value.erase(0, value.find_first_not_of(' '));
      // The raw value starts with an eight-byte character code, "ASCII" and three NULs, followed
      // by the five letters, 13 bytes in all. The bytes are compared directly instead of with the
      // printed text.
      if (name == "UserComment") {
        const std::string bytes(static_cast<const char*>(TOVANIC_GetTagValue(tag)),
                                TOVANIC_GetTagLength(tag));
        EXPECT_EQ(bytes, std::string("ASCII\0\0\0hello", 13));
      } else if (w[3] == "Rational" || w[3] == "SRational") {
        // The reader reduces fractions and exiv2 prints them as stored, so 14/5 has to match 28/10
        // and a text comparison would fail.
        EXPECT_TRUE(SameFractions(Text(tag), value)) << Text(tag);
      } else {
        EXPECT_EQ(Text(tag), value);
      }
      models.insert(group->second);
      ++compared;
    }
    // Without a minimum the test would pass when exiv2 printed nothing, since the loop would have
    // no lines to check.
    EXPECT_GE(compared, 12);
    EXPECT_EQ(models.size(), 4u) << "main, EXIF, GPS and interoperability tags";
    // Takes the key from the tag table and then reads the tag by that key, which covers the lookup
    // by name that FindId bypasses.
    const char* key = TagLib::instance().getTagFieldName(TagLib::EXIF_MAIN, 0x010F, nullptr);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(Text(bitmap.get(), TOVANIC_MD_EXIF_MAIN, key), f.bigEndian ? "Minolta" : "Canon");
  }
}

// ---- Hand-made blocks ------------------------------------------------------------------

TEST(ExifReader, MakeAndOrientationInBothByteOrders) {
  for (bool be : {false, true}) {
    SCOPED_TRACE(be ? "MM" : "II");
    TiffMaker m(be);
    // Make is six bytes and cannot be inline, so its value is a placeholder until the text has an
    // offset. The directory takes bytes 8 to 37, so the text lands at 38.
    const size_t dir = m.directory({{0x010F, 2, 6, 0}, {0x0112, 3, 1, m.shortField(6)}});
    m.patch(dir, 0, static_cast<uint32_t>(m.addBytes(std::string("Canon\0", 6))));
    BitmapPtr bitmap = NewBitmap();
    ASSERT_TRUE(Read(bitmap.get(), m.block()));
    TovanicMetadata* make = Find(bitmap.get(), TOVANIC_MD_EXIF_MAIN, "Make");
    ASSERT_NE(make, nullptr);
    // Reading the value as a C string relies on the NUL that the count of 6 includes.
    EXPECT_STREQ(static_cast<const char*>(TOVANIC_GetTagValue(make)), "Canon");
    EXPECT_STREQ(make->data->description, "Image input equipment manufacturer");
    EXPECT_EQ(TOVANIC_GetTagID(make), 0x010F);
    EXPECT_EQ(Text(FindId(bitmap.get(), TOVANIC_MD_EXIF_MAIN, 0x0112)), "6");
  }
}

// Covers the reduction to lowest terms, a zero denominator, and negative denominators, whose sign
// moves to the numerator.
TEST(ExifReader, RationalsAreReduced) {
  for (bool be : {false, true}) {
    TiffMaker m(be);
    const size_t dir = m.directory(
        {{0x011A, 5, 1, 0}, {0x011B, 5, 1, 0}, {0x011C, 3, 1, m.shortField(1)}, {0x8769, 4, 1, 0}});
    // 300/2 must come out as 150/1.
    const size_t x = m.add32(300);
    m.add32(2);
    // 5/0 has no value and is expected as 0/0, so the numerator is not kept.
    const size_t y = m.add32(5);
    m.add32(0);
    m.patch(dir, 0, static_cast<uint32_t>(x));
    m.patch(dir, 1, static_cast<uint32_t>(y));
    const size_t exif = m.directory({{0x9204, 10, 1, 0}, {0x9201, 10, 2, 0}});
    m.patch(dir, 3, static_cast<uint32_t>(exif));
    // 1/-3 must read as -1/3.
    const size_t bias = m.add32(1);
    m.add32(static_cast<uint32_t>(-3));
    m.patch(exif, 0, static_cast<uint32_t>(bias));
    // Two fractions in one tag are reduced separately: -6/4 gives -3/2 and 7/-14 gives -1/2,
    // joined by a space.
    const size_t speed = m.add32(static_cast<uint32_t>(-6));
    m.add32(4);
    m.add32(7);
    m.add32(static_cast<uint32_t>(-14));
    m.patch(exif, 1, static_cast<uint32_t>(speed));
    BitmapPtr bitmap = NewBitmap();
    ASSERT_TRUE(Read(bitmap.get(), m.block()));
    EXPECT_EQ(Text(FindId(bitmap.get(), TOVANIC_MD_EXIF_MAIN, 0x011A)), "150/1");
    EXPECT_EQ(Text(FindId(bitmap.get(), TOVANIC_MD_EXIF_MAIN, 0x011B)), "0/0");
    EXPECT_EQ(Text(FindId(bitmap.get(), TOVANIC_MD_EXIF_EXIF, 0x9204)), "-1/3");
    EXPECT_EQ(Text(FindId(bitmap.get(), TOVANIC_MD_EXIF_EXIF, 0x9201)), "-3/2 -1/2");
    // A pointer that was followed leaves no tag behind; compare MalformedEntriesAreSkipped, where
    // pointers that lead nowhere are stored.
    EXPECT_EQ(FindId(bitmap.get(), TOVANIC_MD_EXIF_MAIN, 0x8769), nullptr);
  }
}

TEST(ExifReader, DirectoryLoopsAreReadOnce) {
  // IFD0: Make, EXIF pointer, Model. EXIF directory: ExposureTime, EXIF pointer back to IFD0,
  // GPS pointer to itself... the GPS directory points at itself too.
  TiffMaker m(false);
  const size_t ifd0 = m.directory({{0x010F, 2, 4, 0}, {0x8769, 4, 1, 0}, {0x0110, 2, 4, 0}});
  // Little-endian packing puts 'A' in the lowest byte, so the field holds 41 42 43 00, the inline
  // text "ABC" with its NUL.
  m.patch(ifd0, 0, 'A' | 'B' << 8 | 'C' << 16);
  m.patch(ifd0, 2, 'X' | 'Y' << 8 | 'Z' << 16);
  // The value 8 is the offset of IFD0, which closes the loop from the EXIF directory back to its
  // parent.
  const size_t exif = m.directory({{0x829A, 5, 1, 0}, {0x8769, 4, 1, 8}, {0x8825, 4, 1, 0}});
  m.patch(ifd0, 1, static_cast<uint32_t>(exif));
  const size_t gps = m.directory({{0x0001, 2, 2, 'N'}, {0x8825, 4, 1, 0}});
  m.patch(gps, 1, static_cast<uint32_t>(gps));
  m.patch(exif, 2, static_cast<uint32_t>(gps));
  const size_t time = m.add32(1);
  m.add32(60);
  m.patch(exif, 0, static_cast<uint32_t>(time));
  BitmapPtr bitmap = NewBitmap();
  ASSERT_TRUE(Read(bitmap.get(), m.block()));
  EXPECT_EQ(Text(FindId(bitmap.get(), TOVANIC_MD_EXIF_MAIN, 0x010F)), "ABC");
  // Model comes after the EXIF pointer in IFD0, so finding it shows that the walk returns to the
  // parent directory and finishes it.
  EXPECT_EQ(Text(FindId(bitmap.get(), TOVANIC_MD_EXIF_MAIN, 0x0110)), "XYZ");
  EXPECT_EQ(Text(FindId(bitmap.get(), TOVANIC_MD_EXIF_EXIF, 0x829A)), "1/60");
  EXPECT_EQ(Text(FindId(bitmap.get(), TOVANIC_MD_EXIF_GPS, 0x0001)), "N");
  // The counts show that no directory was read twice and that a pointer to a directory already
  // visited is not stored as a tag either.
  EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_EXIF_MAIN, bitmap.get()), 2u);
  EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_EXIF_EXIF, bitmap.get()), 1u);
  EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_EXIF_GPS, bitmap.get()), 1u);
}

// Type 12, a double, is the highest one read. The entry of type 13 ends the directory, so the
// sound entry after it is not read, while the tags before it stay.
TEST(ExifReader, TypesAboveDoubleEndTheirDirectory) {
  TiffMaker m(true);
  const size_t dir = m.directory({{0x0131, 2, 2, 'a' << 24}, {0x9999, 12, 1, 0},
                                  {0x0132, 13, 1, 0}, {0x013B, 2, 2, 'b' << 24}});
  // The maker is big-endian, so the high half of the double comes first; a little-endian block
  // would need the two halves swapped.
  const size_t d = m.add32(0x40091EB8);  // 3.14 big-endian
  m.add32(0x51EB851F);
  m.patch(dir, 1, static_cast<uint32_t>(d));
  BitmapPtr bitmap = NewBitmap();
  ASSERT_TRUE(Read(bitmap.get(), m.block()));
  EXPECT_EQ(Text(FindId(bitmap.get(), TOVANIC_MD_EXIF_MAIN, 0x0131)), "a");
  EXPECT_EQ(Text(FindId(bitmap.get(), TOVANIC_MD_EXIF_MAIN, 0x9999)), "3.140000");
  EXPECT_EQ(FindId(bitmap.get(), TOVANIC_MD_EXIF_MAIN, 0x0132), nullptr);
  EXPECT_EQ(FindId(bitmap.get(), TOVANIC_MD_EXIF_MAIN, 0x013B), nullptr);
}

// ---- Maker notes -----------------------------------------------------------------------

// First id of a maker table that the Canon array split leaves alone.
uint16_t FirstPlainId(const tovanic::tagTagInfo* table) {
  // Rows are scanned up to the one with a null field name. The same ids are passed over in each
  // maker's table, not just Canon's.
  for (const tovanic::tagTagInfo* row = table; row->fieldname != nullptr; ++row) {
    const uint16_t id = row->id;
    if (id != 1 && id != 2 && id != 4 && id != 0x12 && id != 0xA0 && id != 0xE0) return id;
  }
  // Reached when the table has no row outside the skipped ids.
  return 0;
}

struct MakerCase {
  const char* make;
  // Null leaves the Model entry out of IFD0.
  const char* cameraModel;
  // Cases with NULs in the header give the length explicitly, since the bytes after the first NUL
  // would otherwise be lost.
  std::string header;  // maker note bytes before its directory
  int model;           // internal model, 0 when not recognised
  // Null goes together with model 0; the test then uses a stand-by id instead of one from a table.
  const tovanic::tagTagInfo* table;
};

// Builds one block per case: IFD0 with Make and perhaps Model, an EXIF directory holding just the
// maker note, and the note itself as header plus a one-entry directory. A wrong header length in
// the reader would misplace that directory and lose the value 77.
TEST(ExifReader, MakerNotesAreRecognisedByTheirHeaderOrMake) {
  using namespace tovanic;
  const std::string s12(12, ' ');
  // Make "X" shows that the header alone is enough, and an empty header that Make alone decides.
  // Canon with a Nikon header shows that the header wins. That Nikon header contains its own MM
  // mark, yet the directory behind it is little-endian like the rest of the block and must still
  // read as 77.
  const std::vector<MakerCase> cases = {
      {"X", nullptr, std::string("OLYMP\0\1\0", 8), 14, kOlympusTags},
      {"X", nullptr, std::string("OLYMP\0\2\0", 8), 14, kOlympusTags},
      {"X", nullptr, std::string("EPSON\0\1\0", 8), 14, kOlympusTags},
      {"X", nullptr, std::string("AGFA\0\1\0\0", 8), 14, kOlympusTags},
      {"X", nullptr, std::string("OLYMPUS\0II\3\0", 12), 0, nullptr},
      {"X", nullptr, std::string("Nikon\0\1\0", 8), 11, kNikonType1Tags},
      {"Canon", nullptr, std::string("Nikon\0\2\x10\0\0MM\0\x2A\0\0\0\x08", 18), 13,
       kNikonType3Tags},
      {"X", nullptr, std::string("Nikon\0\3\0", 8), 0, nullptr},
      {"NIKON CORPORATION", nullptr, "", 12, kNikonType2Tags},
      {"Canon", nullptr, "", 5, kCanonTags},
      {"CASIO", nullptr, std::string("QVC\0\0\0", 6), 7, kCasioType2Tags},
      {"Casio Computer", nullptr, "", 6, kCasioType1Tags},
      {"X", nullptr, std::string("FUJIFILM\x0C\0\0\0", 12), 8, kFujifilmTags},
      {"X", nullptr, "KYOCERA" + s12 + std::string("\0\0\0", 3), 9, kKyoceraTags},
      {"MINOLTA", nullptr, "", 10, kMinoltaTags},
      {"X", nullptr, std::string("Panasonic\0\0\0", 12), 15, kPanasonicTags},
      {"LEICA", nullptr, "", 0, nullptr},
      {"PENTAX", nullptr, std::string("AOC\0II", 6), 17, kPentaxType2Tags},
      {"Asahi Optical", nullptr, "", 16, kPentaxType1Tags},
      {"X", nullptr, std::string("SONY DSC \0\0\0", 12), 18, kSonyTags},
      {"X", nullptr, std::string("SONY CAM \0\0\0", 12), 18, kSonyTags},
      {"X", "SIGMA SD1", std::string("SIGMA\0\0\0\1\0", 10), 19, kSigmaSD1Tags},
      {"X", "SIGMA SD9", std::string("FOVEON\0\0\1\0", 10), 20, kSigmaFoveonTags},
      {"Acme", nullptr, "", 0, nullptr},
      {"Can", nullptr, "", 0, nullptr},  // a Make shorter than the prefix
  };
  for (const MakerCase& c : cases) {
    SCOPED_TRACE(std::string(c.make) + " / model " + std::to_string(c.model));
    const uint16_t makerId = c.table ? FirstPlainId(c.table) : 0x0005;
    TiffMaker m(false);
    // IFD0 entries before the EXIF pointer are known when the maker note is read.
    std::vector<Entry> main = {{0x010F, 2, 0, 0}};
    // Must be added before the EXIF pointer, because the reader meets entries in order and the
    // Sigma cases depend on the camera model.
    if (c.cameraModel) main.push_back({0x0110, 2, 0, 0});
    main.push_back({0x8769, 4, 1, 0});
    const size_t ifd0 = m.directory(main);
    m.text(ifd0, 0, std::string(c.make) + '\0');
    if (c.cameraModel) m.text(ifd0, 1, std::string(c.cameraModel) + '\0');
    const size_t exif = m.directory({{0x927C, 7, 0, 0}});
    // The pointer is the last entry, index 1 without a Model and 2 with one.
    m.patch(ifd0, main.size() - 1, static_cast<uint32_t>(exif));
    // Maker note: header, then a one-entry directory.
    const size_t note = m.t.size();
    // Inserted directly and not through addBytes, whose padding could shift the directory away
    // from the end of the header.
    m.t.insert(m.t.end(), c.header.begin(), c.header.end());
    m.directory({{makerId, 3, 1, m.shortField(77)}});
    // Sets the count of the MakerNote entry to the note's full length: header plus 18 bytes of
    // directory, so 26 for the eight-byte Olympus header.
    m.put32(exif + 2 + 4, static_cast<uint32_t>(m.t.size() - note));
    m.patch(exif, 0, static_cast<uint32_t>(note));

    BitmapPtr bitmap = NewBitmap();
    ASSERT_TRUE(Read(bitmap.get(), m.block()));
    // An unrecognised note is kept whole as a single EXIF tag, so its bytes are not lost.
    if (c.model == 0) {
      EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_EXIF_MAKERNOTE, bitmap.get()), 0u);
      TovanicMetadata* raw = Find(bitmap.get(), TOVANIC_MD_EXIF_EXIF, "MakerNote");
      ASSERT_NE(raw, nullptr);
      EXPECT_EQ(TOVANIC_GetTagLength(raw), m.t.size() - note);
      continue;
    }
    EXPECT_EQ(Find(bitmap.get(), TOVANIC_MD_EXIF_EXIF, "MakerNote"), nullptr);
    TovanicMetadata* tag = FindId(bitmap.get(), TOVANIC_MD_EXIF_MAKERNOTE, makerId);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(Text(tag), "77");
    // The key must come from the table of the expected internal model; the same id can have
    // another name in another maker's table.
    EXPECT_STREQ(TOVANIC_GetTagKey(tag), TagLib::instance().getTagFieldName(c.model, makerId, nullptr));
  }
}

// Each array element becomes a tag of its own, with an id made of a base for the array plus the
// element's index.
TEST(ExifReader, CanonArraysAreSplitIntoOneTagPerElement) {
  TiffMaker m(true);
  const size_t ifd0 = m.directory({{0x010F, 2, 6, 0}, {0x8769, 4, 1, 0}});
  m.patch(ifd0, 0, static_cast<uint32_t>(m.addBytes(std::string("Canon\0", 6))));
  const size_t exif = m.directory({{0x927C, 7, 0, 0}});
  m.patch(ifd0, 1, static_cast<uint32_t>(exif));
  const size_t note = m.t.size();
  const size_t maker = m.directory({{0x0001, 3, 5, 0}, {0x0002, 3, 2, m.shortField(9)}});
  (void)maker;
  // Element 0 holds 10 and must not appear as a tag; elements 1 to 4 hold 2 to 5.
  const size_t array = m.add16(10);
  m.add16(2);
  m.add16(3);
  m.add16(4);
  m.add16(5);
  // This note has no header, so its directory starts at note itself and entry 0 can be patched
  // through that offset.
  m.patch(note, 0, static_cast<uint32_t>(array));
  // The length covers the directory and the array behind it: 2 + 24 + 4 + 10 = 40 bytes.
  m.put32(exif + 2 + 4, static_cast<uint32_t>(m.t.size() - note));
  m.patch(exif, 0, static_cast<uint32_t>(note));
  // The second array (count 2, first index 0) is written inline: 9 then 0.
  BitmapPtr bitmap = NewBitmap();
  ASSERT_TRUE(Read(bitmap.get(), m.block()));
  TovanicMetadata* macro = Find(bitmap.get(), TOVANIC_MD_EXIF_MAKERNOTE, "CameraSettings:MacroMode");
  ASSERT_NE(macro, nullptr);
  // Base 0xC100 plus index 1.
  EXPECT_EQ(TOVANIC_GetTagID(macro), 0xC101);
  EXPECT_EQ(Text(macro), "2");
  for (uint16_t id = 0xC101; id <= 0xC104; ++id) {
    TovanicMetadata* tag = FindId(bitmap.get(), TOVANIC_MD_EXIF_MAKERNOTE, id);
    ASSERT_NE(tag, nullptr) << id;
    EXPECT_EQ(TOVANIC_GetTagType(tag), TOVANIC_MDT_SHORT);
    // Id 0xC101 expects 2 and id 0xC104 expects 5.
    EXPECT_EQ(Text(tag), std::to_string(2 + id - 0xC101));
  }
  EXPECT_EQ(FindId(bitmap.get(), TOVANIC_MD_EXIF_MAKERNOTE, 0xC100), nullptr);
  // The split replaces the array, so its original id is gone.
  EXPECT_EQ(FindId(bitmap.get(), TOVANIC_MD_EXIF_MAKERNOTE, 0x0001), nullptr);
  // Unlike the first array, this one is split from index 0, so its base id 0xC200 is itself a tag.
  EXPECT_EQ(Text(FindId(bitmap.get(), TOVANIC_MD_EXIF_MAKERNOTE, 0xC200)), "9");
  EXPECT_EQ(Text(FindId(bitmap.get(), TOVANIC_MD_EXIF_MAKERNOTE, 0xC201)), "0");
}

// ---- Header, thumbnail directory and malformed blocks ------------------------------------

TEST(ExifReader, HeaderChecks) {
  TiffMaker m(false);
  // One entry makes a TIFF part of 8 + 18 = 26 bytes and a block of 32, small enough for the
  // offset edits below to touch just the low byte.
  m.directory({{0x0112, 3, 1, 1}});
  const std::vector<uint8_t> good = m.block();
  struct Case {
    const char* why;
    std::vector<uint8_t> block;
    bool result;
  };
  std::vector<Case> cases;
  cases.push_back({"sound", good, true});
  // One byte short of the 14 that the two headers take.
  cases.push_back({"13 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 13), false});
  std::vector<uint8_t> b = good;
  b[4] = 1;
  cases.push_back({"header", b, false});
  b = good;
  // Leaves "IM", which is neither byte order mark.
  b[7] = 'M';
  cases.push_back({"byte order", b, false});
  b = good;
  // The magic becomes 0x2A2A instead of 42.
  b[9] = 42;
  cases.push_back({"magic", b, false});
  b = good;
  // Offset 27 in a TIFF part of 26 bytes is refused.
  b[10] = static_cast<uint8_t>(good.size() - 6 + 1);
  cases.push_back({"IFD0 past the end", b, false});
  b = good;
  b[10] = static_cast<uint8_t>(good.size() - 6);
  // Offset 26 is exactly the end, which is accepted although no directory can be read there.
  cases.push_back({"IFD0 at the end", b, true});
  for (const Case& c : cases) {
    BitmapPtr bitmap = NewBitmap();
    EXPECT_EQ(Read(bitmap.get(), c.block), c.result) << c.why;
  }
  EXPECT_FALSE(jpeg_read_exif_profile(nullptr, good.data(), static_cast<unsigned>(good.size())));
  BitmapPtr bitmap = NewBitmap();
  EXPECT_FALSE(jpeg_read_exif_profile(bitmap.get(), nullptr, 20));
}

TEST(ExifReader, SecondDirectory) {
  // IFD0 -> IFD1 holding thumbnail offset and length.
  auto make = [](uint32_t thumbLength, bool truncate) {
    TiffMaker m(false);
    const size_t ifd0 = m.directory({{0x0112, 3, 1, 3}});
    const size_t ifd1 = m.directory({{0x0201, 4, 1, 0}, {0x0202, 4, 1, thumbLength}});
    // Offset ifd0 + 14 is the next-directory field, behind the count and the single entry.
    m.put32(ifd0 + 2 + 12, static_cast<uint32_t>(ifd1));
    const size_t jpeg = m.addBytes(std::string("\xFF\xD8\xFF\xD9", 4));
    m.patch(ifd1, 0, static_cast<uint32_t>(jpeg));
    std::vector<uint8_t> block = m.block();
    // Keeps the second directory's count, which says 2, and just the first of its entries.
    if (truncate) block.resize(6 + ifd1 + 2 + 12);
    return block;
  };
  BitmapPtr bitmap = NewBitmap();
  EXPECT_TRUE(Read(bitmap.get(), make(4, false)));
  EXPECT_TRUE(Read(bitmap.get(), make(400, false))) << "thumbnail past the end: no thumbnail";
  // Neither earlier read may leave a thumbnail: the first has four bytes holding nothing but the
  // start and end markers, and the second has a length past the block.
  EXPECT_EQ(TOVANIC_GetThumbnail(bitmap.get()), nullptr);
  BitmapPtr cut = NewBitmap();
  EXPECT_FALSE(Read(cut.get(), make(4, true))) << "second directory runs past the block";
  // IFD0 is stored before the second directory is tried, so a false result does not mean an
  // untouched bitmap.
  EXPECT_EQ(Text(FindId(cut.get(), TOVANIC_MD_EXIF_MAIN, 0x0112)), "3") << "tags stay";
}

TEST(ExifReader, ThumbnailBecomesABitmap) {
  // exiftool stores a JPEG made by ImageMagick as the second directory's thumbnail; it is
  // decoded as djpeg decodes it.
  const std::string thumb = tntest::TempPath("exif_thumb.jpg");
  const std::string main = tntest::TempPath("exif_main.jpg");
  const std::string ppm = tntest::TempPath("exif_thumb.ppm");
  ASSERT_EQ(tntest::Run(std::string(tntest::kConvert) + " -size 12x9 gradient:red-blue " +
                        tntest::Quote(thumb)),
            0);
  tntest::WriteFile(main, MakeJpeg("exif_main_plain.jpg"));
  ASSERT_EQ(tntest::Run("exiftool -q -overwrite_original -Make=Thumbs '-ThumbnailImage<=" + thumb +
                        "' " + tntest::Quote(main)),
            0);
  ASSERT_EQ(tntest::Run("djpeg -outfile " + tntest::Quote(ppm) + " " + tntest::Quote(thumb)), 0);
  tntest::Pnm ref;
  ASSERT_TRUE(tntest::ReadPnm(ppm, &ref));

  const std::vector<uint8_t> block =
      LiftSegment(tntest::ReadFile(main), 0xE1, std::string("Exif\0\0", 6));
  BitmapPtr bitmap = NewBitmap();
  ASSERT_TRUE(Read(bitmap.get(), block));
  EXPECT_EQ(Text(bitmap.get(), TOVANIC_MD_EXIF_MAIN, "Make"), "Thumbs");
  TovanicBitmap* t = TOVANIC_GetThumbnail(bitmap.get());
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(TOVANIC_GetWidth(t), 12);
  ASSERT_EQ(TOVANIC_GetHeight(t), 9);
  ASSERT_EQ(TOVANIC_GetBPP(t), 24);
  int worst = 0;
  // The bitmap holds blue, green, red and the reference red, green, blue, so channel c is compared
  // with byte 2 - c of the pixel. The largest difference must be 0, meaning both decoders agree on
  // each sample.
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 12; ++x)
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(TOVANIC_GetScanLineTopDown(t, y)[x * 3 + 2 - c] -
                                         static_cast<int>(ref.at(x, y, c))));
  EXPECT_EQ(worst, 0);

  // A block whose thumbnail bytes are no JPEG keeps its tags and gets no thumbnail.
  std::vector<uint8_t> broken = block;
  // The block is the lifted segment alone, without the main picture's own start marker, so the
  // first match is taken as the thumbnail's.
  const size_t soi = std::string(broken.begin(), broken.end()).find(std::string("\xFF\xD8\xFF", 3));
  ASSERT_NE(soi, std::string::npos);
  broken[soi + 1] = 0;
  BitmapPtr other = NewBitmap();
  ASSERT_TRUE(Read(other.get(), broken));
  EXPECT_EQ(TOVANIC_GetThumbnail(other.get()), nullptr);
}

TEST(ExifReader, MalformedEntriesAreSkipped) {
  TiffMaker m(false);
  // Four damaged entries come before a sound one, so the last is found only if each bad entry is
  // skipped without ending the directory. For the third, 0x40000001 * 4 wraps to 4 in 32 bits and
  // would seem to fit at offset 16.
  const size_t dir = m.directory({
      {0x010E, 2, 40, 0xFFFFFF00u},  // value offset far past the end
      {0x010F, 2, 200, 0},           // value runs past the end
      {0x0111, 4, 0x40000001u, 16},  // count x width overflows 32 bits
      {0x0131, 7, 0xFFFFFFFFu, 16},  // 4 GB of bytes
      {0x0112, 3, 1, 5},
  });
  // The offset itself is valid, ten bytes before the end, but the 200 bytes from there are not.
  m.patch(dir, 1, static_cast<uint32_t>(m.t.size() - 10));
  BitmapPtr bitmap = NewBitmap();
  ASSERT_TRUE(Read(bitmap.get(), m.block()));
  EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_EXIF_MAIN, bitmap.get()), 1u);
  EXPECT_EQ(Text(FindId(bitmap.get(), TOVANIC_MD_EXIF_MAIN, 0x0112)), "5");

  // A directory that claims 1000 entries but holds 2 before the end: the 2 are read.
  TiffMaker t(true);
  const size_t d = t.directory({{0x0112, 3, 1, t.shortField(2)}, {0x0128, 3, 1, t.shortField(3)}});
  // Overwrites the count after the directory is laid out, so the entries stay where they were.
  t.put16(d, 1000);
  std::vector<uint8_t> block = t.block();
  block.resize(block.size() - 4);  // no next-directory field either
  BitmapPtr cut = NewBitmap();
  EXPECT_TRUE(Read(cut.get(), block));
  EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_EXIF_MAIN, cut.get()), 2u);

  // Sub-directory pointers at or past the end are stored as plain tags.
  TiffMaker p(false);
  p.directory({{0x8769, 4, 1, 0x7FFFFFFFu}, {0x8825, 4, 1, 1000}});
  BitmapPtr pointers = NewBitmap();
  EXPECT_TRUE(Read(pointers.get(), p.block()));
  // Both stay in the main model as ordinary values, since there is no directory to follow.
  EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_EXIF_MAIN, pointers.get()), 2u);
}

// Results are ignored here: damaged blocks may be accepted or refused, and the test is about the
// reader staying within the length it was given.
TEST(ExifReader, PrefixesAndByteFlipsStayInsideTheBlock) {
  std::vector<std::vector<uint8_t>> blocks;
  for (const ToolFixture& f : kToolFixtures) blocks.push_back(ToolBlock(f));
  {
    // Adds what the tool blocks are not asked for, a Canon maker note with split arrays, along
    // with a GPS directory of three rationals.
    TiffMaker m(true);
    const size_t ifd0 = m.directory({{0x010F, 2, 6, 0}, {0x8769, 4, 1, 0}, {0x8825, 4, 1, 0}});
    m.patch(ifd0, 0, static_cast<uint32_t>(m.addBytes(std::string("Canon\0", 6))));
    const size_t exif = m.directory({{0x927C, 7, 40, 0}, {0x829A, 5, 1, 0}});
    m.patch(ifd0, 1, static_cast<uint32_t>(exif));
    const size_t note = m.directory({{0x0001, 3, 4, 0}, {0x0004, 3, 3, 0}});
    m.patch(exif, 0, static_cast<uint32_t>(note));
    const size_t gps = m.directory({{0x0002, 5, 3, 0}});
    m.patch(ifd0, 2, static_cast<uint32_t>(gps));
    m.patch(gps, 0, static_cast<uint32_t>(m.add32(1)));
    for (int i = 0; i < 6; ++i) m.add32(static_cast<uint32_t>(i * 7 + 1));
    blocks.push_back(m.block());
  }
  // A fixed seed repeats the same damage on each run, so a failure can be reproduced.
  tntest::Rng rng(109);
  for (const auto& block : blocks) {
    ASSERT_GT(block.size(), 14u);
    for (size_t n = 0; n <= block.size(); ++n) {
      // With no spare bytes behind the prefix, a read past its end leaves the allocation, where a
      // memory checker can report it. n runs from 0 to the full size.
      std::vector<uint8_t> prefix(block.begin(), block.begin() + n);  // exact-size copy
      BitmapPtr bitmap = NewBitmap();
      jpeg_read_exif_profile(bitmap.get(), prefix.data(), static_cast<unsigned>(n));
    }
    for (int round = 0; round < 600; ++round) {
      std::vector<uint8_t> copy = block;
      // Flips start at index 6, because a damaged Exif header would be refused before the
      // directories are walked.
      const int flips = 1 + static_cast<int>(rng.below(6));
      for (int k = 0; k < flips; ++k)
        copy[6 + rng.below(static_cast<uint32_t>(copy.size() - 6))] ^=
            static_cast<uint8_t>(1u << rng.below(8));
      // Every third round also sets a whole byte to 0xFF, which makes counts and offsets large
      // more often than single-bit flips do.
      if (round % 3 == 0) copy[6 + rng.below(static_cast<uint32_t>(copy.size() - 6))] = 0xFF;
      BitmapPtr bitmap = NewBitmap();
      jpeg_read_exif_profile(bitmap.get(), copy.data(), static_cast<unsigned>(copy.size()));
    }
  }
}

TEST(ExifReader, CaseInsensitivePrefixCompare) {
  using tovanic::exif_strnicmp;
  EXPECT_EQ(exif_strnicmp(nullptr, "a", 1), -1);
  EXPECT_EQ(exif_strnicmp("NIKON CORP", "nikon", 5), 0);
  // The shorter string ends within the five characters compared, so its NUL must count as a
  // difference and not as a match.
  EXPECT_NE(exif_strnicmp("Nik", "nikon", 5), 0);
  // The first two letters agree and the third differs, so a comparison that stopped early would
  // fail here.
  EXPECT_NE(exif_strnicmp("Canon", "Casio", 5), 0);
}

}  // namespace
