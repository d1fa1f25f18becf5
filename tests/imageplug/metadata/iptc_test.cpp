// IPTC blocks: datasets read and written, blocks made by exiv2 read, ours read by exiv2
// once wrapped in a Photoshop APP13 segment, long values, and a robustness sweep.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imageplug/core/metadata/IptcBlock.h"
#include "metadata_fixtures.h"

using namespace mdtest;

namespace {

// Checks read_iptc_profile and write_iptc_profile against datasets built by hand, against each
// other and against exiv2. Dataset and Bytes make the input, Read and Write call the two functions
// on a bitmap, and PhotoshopSegment adds the wrapping under which exiv2 finds the data in a JPEG.
// Repeated keywords or categories are joined with semicolons on reading and split again on
// writing, last item first, so one write and read reverses the list; many expected values depend
// on this.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The length is two bytes, high byte first, so Dataset(2, 5, "Hi") gives 1C 02 05 00 02 and then
// the text. Values must stay below 65,536 bytes, as higher bits of the size are dropped.
std::string Dataset(uint8_t record, uint8_t dataset, const std::string& value) {
  std::string d = {'\x1C', static_cast<char>(record), static_cast<char>(dataset),
                   static_cast<char>(value.size() >> 8), static_cast<char>(value.size() & 0xFF)};
  return d + value;
}

bool Read(TovanicBitmap* bitmap, const std::vector<uint8_t>& data) {
  return read_iptc_profile(bitmap, data.data(), static_cast<unsigned>(data.size()));
}

// Meant for bitmaps that have something to write. Buffer and length start as null and 0, so if a
// failed call leaves them alone, the answer is an empty vector beside the recorded failure. The
// buffer belongs to the caller, hence the copy and the free.
std::vector<uint8_t> Write(TovanicBitmap* bitmap) {
  uint8_t* buffer = nullptr;
  unsigned length = 0;
  EXPECT_TRUE(write_iptc_profile(bitmap, &buffer, &length));
  std::vector<uint8_t> out(buffer, buffer + length);
  free(buffer);
  return out;
}

// A Photoshop APP13 segment holding the datasets as resource 0x0404.
std::vector<uint8_t> PhotoshopSegment(const std::vector<uint8_t>& iptc) {
  // 14 bytes of signature with its zero, 4 of 8BIM, 2 of resource id and 2 for an empty name make
  // 22. The length is passed because the text holds zeros, at the first of which a plain literal
  // would end.
  std::string head("Photoshop 3.0\0" "8BIM\x04\x04\0\0", 22);
  std::vector<uint8_t> out(head.begin(), head.end());
  const uint32_t n = static_cast<uint32_t>(iptc.size());
  // The size is four bytes, most significant first: 12 becomes 00 00 00 0C.
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
  out.insert(out.end(), iptc.begin(), iptc.end());
  // Resource data is padded to an even length, but the size written above does not count the pad
  // byte.
  if (n % 2) out.push_back(0);
  return out;
}

TEST(Iptc, DatasetsBecomeTags) {
  BitmapPtr bitmap = NewBitmap();
  ASSERT_TRUE(Read(bitmap.get(), Bytes(Dataset(2, 0x19, "abc") + Dataset(2, 0x19, "def") +
                                       Dataset(2, 0x05, "Hi"))));
  TovanicMetadata* keywords = Find(bitmap.get(), TOVANIC_MD_IPTC, "Keywords");
  ASSERT_NE(keywords, nullptr);
  EXPECT_STREQ(static_cast<const char*>(TOVANIC_GetTagValue(keywords)), "abc;def");
  // The id is the record number in the high byte and the dataset number in the low one: 2 and 0x19
  // give 0x0219.
  EXPECT_EQ(TOVANIC_GetTagID(keywords), 0x0219);
  // Seven characters: the joining semicolon counts, a closing zero does not.
  EXPECT_EQ(TOVANIC_GetTagLength(keywords), 7u);
  EXPECT_EQ(Text(bitmap.get(), TOVANIC_MD_IPTC, "ObjectName"), "Hi");
}

TEST(Iptc, TagsBecomeDatasetsInReverseOrder) {
  BitmapPtr bitmap = NewBitmap();
  PutText(bitmap.get(), TOVANIC_MD_IPTC, "Keywords", 0x0219, "abc;def");
  PutText(bitmap.get(), TOVANIC_MD_IPTC, "ObjectName", 0x0205, "Hi");
  // The first seven bytes are a version dataset, 2:00 with length 2 and value 2, which the writer
  // puts in front although no such tag was set.
  const std::string expected = std::string("\x1C\x02\0\0\x02\0\x02", 7) + Dataset(2, 5, "Hi") +
                               Dataset(2, 0x19, "def") + Dataset(2, 0x19, "abc");
  EXPECT_EQ(Write(bitmap.get()), Bytes(expected));
}

TEST(Iptc, WriterForms) {
  struct Case {
    const char* why;
    const char* key;
    uint16_t type;
    std::string value;
    std::string datasets;  // after the record version
  };
  // A list with n semicolons gives n + 1 datasets, empty ones included: "a;;b" gives b, an empty
  // one and a. Urgency keeps just its first character and is skipped when it is not text. A record
  // version tag holding 4 changes nothing: the block still starts with version 2.
  const Case cases[] = {
      {"empty keywords", "Keywords", TOVANIC_MDT_ASCII, ";", Dataset(2, 0x19, "") + Dataset(2, 0x19, "")},
      {"categories", "SupplementalCategories", TOVANIC_MDT_ASCII, "a;;b",
       Dataset(2, 0x14, "b") + Dataset(2, 0x14, "") + Dataset(2, 0x14, "a")},
      {"urgency", "Urgency", TOVANIC_MDT_ASCII, "5x", Dataset(2, 0x0A, "5")},
      {"urgency as SHORT", "Urgency", TOVANIC_MDT_SHORT, std::string("\5\0", 2), ""},
      {"record version", "ApplicationRecordVersion", TOVANIC_MDT_SSHORT, std::string("\4\0", 2), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    BitmapPtr bitmap = NewBitmap();
    const uint32_t width = TOVANIC_TagDataWidth(c.type);
    // The id passed is 0, so the expected dataset numbers can come only from the key. The count is
    // bytes over width: "5x" as ASCII gives 2, two bytes of SHORT give 1.
    ASSERT_TRUE(PutTag(bitmap.get(), TOVANIC_MD_IPTC, c.key, 0, c.type,
                       static_cast<uint32_t>(c.value.size()) / width, c.value.data(),
                       static_cast<uint32_t>(c.value.size())));
    EXPECT_EQ(Write(bitmap.get()), Bytes(std::string("\x1C\x02\0\0\x02\0\x02", 7) + c.datasets));
  }
  // Without tags the writer answers false, unlike the cases above where a skipped tag still leaves
  // a block holding the version alone.
  BitmapPtr empty = NewBitmap();
  uint8_t* buffer = nullptr;
  unsigned length = 0;
  EXPECT_FALSE(write_iptc_profile(empty.get(), &buffer, &length));
  EXPECT_FALSE(write_iptc_profile(nullptr, &buffer, &length));
}

TEST(Iptc, ReaderForms) {
  // The last four bytes are the resource size, 12: a 5-byte dataset header and the 7 letters of
  // Caption.
  const std::string psHeader("Photoshop 3.0\0" "8BIM\x04\x04\0\0\0\0\0\x0C", 26);
  struct Case {
    const char* why;
    std::string data;
    bool result;
    const char* key;  // expected tag (or null)
    std::string text;
  };
  // Bare Adobe_CM is accepted, but with more data after it the read fails. Record 1, dataset 90
  // (0x5A) has no name of its own and gets the key Tag 0x015A. The cut dataset declares 3 bytes
  // and has 2, yet the read still answers true.
  const Case cases[] = {
      {"photoshop header first", psHeader + Dataset(2, 0x78, "Caption"), true, "Caption-Abstract",
       "Caption"},
      {"Adobe_CM, 8 bytes", "Adobe_CM", true, nullptr, ""},
      {"Adobe_CM, 9 bytes", "Adobe_CM" + Dataset(2, 5, "x"), false, nullptr, ""},
      {"record 1 after record 2", Dataset(2, 5, "T") + Dataset(1, 90, "%G"), true, "Tag 0x015A",
       "%G"},
      {"empty dataset skipped", Dataset(2, 5, "") + Dataset(2, 0x50, "Me"), true, "By-line", "Me"},
      {"dataset running past the end", Dataset(2, 5, "abc").substr(0, 7), true, nullptr, ""},
      {"categories joined", Dataset(2, 0x14, "a") + Dataset(2, 0x14, "b"), true,
       "SupplementalCategories", "a;b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    BitmapPtr bitmap = NewBitmap();
    EXPECT_EQ(Read(bitmap.get(), Bytes(c.data)), c.result);
    // Cases without a key check the return value alone.
    if (c.key == nullptr) continue;
    TovanicMetadata* tag = Find(bitmap.get(), TOVANIC_MD_IPTC, c.key);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(Text(tag), c.text);
    // Such tags share the id 0xFFFF, so only the key tells which dataset they came from.
    if (std::string(c.key).rfind("Tag ", 0) == 0) {
      EXPECT_EQ(TOVANIC_GetTagID(tag), 0xFFFF);
    }
  }
  BitmapPtr bitmap = NewBitmap();
  EXPECT_FALSE(read_iptc_profile(bitmap.get(), nullptr, 4));
  const uint8_t one = 0x1C;
  EXPECT_FALSE(read_iptc_profile(bitmap.get(), &one, 0));
}

TEST(Iptc, ThirtyTwoBitUnits) {
  // A 5-byte header, 4 letters and 3 zeros; spread out below, they fill 48 bytes.
  const std::string data = Dataset(2, 5, "Wide") + std::string(3, '\0');  // 12 bytes
  std::vector<uint8_t> units;
  for (char c : data) {
    units.push_back(static_cast<uint8_t>(c));
    // Each byte is followed by three of filler, as in the low byte of a little-endian 32-bit unit.
    // The filler is not zero, so a reader taking the wrong bytes would not find the text.
    units.insert(units.end(), 3, 0xEE);
  }
  BitmapPtr bitmap = NewBitmap();
  ASSERT_TRUE(Read(bitmap.get(), units));
  EXPECT_EQ(Text(bitmap.get(), TOVANIC_MD_IPTC, "ObjectName"), "Wide");
}

TEST(Iptc, RecordVersionReadsOnlyTheBytesItHas) {
  BitmapPtr two = NewBitmap();
  ASSERT_TRUE(Read(two.get(), Bytes(Dataset(2, 5, "T") + Dataset(2, 0, std::string("\x01\x02", 2)))));
  TovanicMetadata* version = Find(two.get(), TOVANIC_MD_IPTC, "ApplicationRecordVersion");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(TOVANIC_GetTagType(version), TOVANIC_MDT_SSHORT);
  // The bytes 01 02 are read high byte first: 256 + 2 = 258.
  EXPECT_EQ(Text(version), "258");

  // A one-byte version dataset at the very end of the data: nothing past it is read.
  const std::vector<uint8_t> data = Bytes(Dataset(2, 5, "T") + Dataset(2, 0, "\x01"));
  BitmapPtr one = NewBitmap();
  ASSERT_TRUE(Read(one.get(), data));
  EXPECT_EQ(Find(one.get(), TOVANIC_MD_IPTC, "ApplicationRecordVersion"), nullptr);
  EXPECT_EQ(Text(one.get(), TOVANIC_MD_IPTC, "ObjectName"), "T");
}

TEST(Iptc, LongValuesKeepTheirDatasetLength) {
  BitmapPtr bitmap = NewBitmap();
  // Longer than the 65,535 that a two-byte length can state. Cutting only the length field would
  // give 70,000 - 65,536 = 4,464 and leave the reader in the middle of the caption.
  const std::string caption(70000, 'c');
  PutText(bitmap.get(), TOVANIC_MD_IPTC, "Caption-Abstract", 0x0278, caption);
  PutText(bitmap.get(), TOVANIC_MD_IPTC, "ObjectName", 0x0205, "After");
  const std::vector<uint8_t> block = Write(bitmap.get());
  // version (7) + ObjectName (5 + 5) + caption (5 + 65,535)
  EXPECT_EQ(block.size(), 7u + 10u + 5u + 65535u);
  BitmapPtr back = NewBitmap();
  ASSERT_TRUE(Read(back.get(), block));
  EXPECT_EQ(TOVANIC_GetTagLength(Find(back.get(), TOVANIC_MD_IPTC, "Caption-Abstract")), 65535u);
  EXPECT_EQ(Text(back.get(), TOVANIC_MD_IPTC, "ObjectName"), "After");
  // The two tags put in and the version that the writer adds.
  EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_IPTC, back.get()), 3u);
}

TEST(Iptc, Exiv2BlocksAreRead) {
  // MakeJpeg has to run first: exiv2 then edits the file of that name in place.
  std::vector<uint8_t> jpeg = MakeJpeg("iptc_exiv2.jpg");
  const std::string path = tntest::TempPath("iptc_exiv2.jpg");
  ASSERT_EQ(tntest::Run("exiv2 -M'add Iptc.Application2.Keywords alpha' "
                        "-M'add Iptc.Application2.Keywords beta gamma' "
                        "-M'set Iptc.Application2.ObjectName Title' "
                        "-M'add Iptc.Application2.SuppCategory one' "
                        "-M'add Iptc.Application2.SuppCategory two' " + tntest::Quote(path)),
            0);
  // 0xED is APP13. The signature is matched with its closing zero, hence the explicit length of
  // 14.
  const std::vector<uint8_t> segment =
      LiftSegment(tntest::ReadFile(path), 0xED, std::string("Photoshop 3.0\0", 14));
  ASSERT_FALSE(segment.empty());
  BitmapPtr bitmap = NewBitmap();
  ASSERT_TRUE(Read(bitmap.get(), segment));
  // exiv2 stores repeated datasets in the order they were added, so here the joined list is not
  // reversed.
  EXPECT_EQ(Text(bitmap.get(), TOVANIC_MD_IPTC, "Keywords"), "alpha;beta gamma");
  EXPECT_EQ(Text(bitmap.get(), TOVANIC_MD_IPTC, "SupplementalCategories"), "one;two");
  EXPECT_EQ(Text(bitmap.get(), TOVANIC_MD_IPTC, "ObjectName"), "Title");
}

TEST(Iptc, KeywordsRoundTripThroughExiv2) {
  BitmapPtr bitmap = NewBitmap();
  PutText(bitmap.get(), TOVANIC_MD_IPTC, "Keywords", 0x0219, "red;green;blue sky");
  PutText(bitmap.get(), TOVANIC_MD_IPTC, "By-line", 0x0250, "Ann");
  const std::vector<uint8_t> block = Write(bitmap.get());
  const std::string path = tntest::TempPath("iptc_ours.jpg");
  tntest::WriteFile(path, InsertSegment(MakeJpeg("iptc_plain.jpg"), 0xED, PhotoshopSegment(block)));
  const std::string printed = tntest::RunOutput("exiv2 -pi " + tntest::Quote(path) + " 2>&1");
  // IPTC text has no closing zero, so the lengths are the bare character counts: 3, 5 and 8. Each
  // line is searched for on its own, so their order is not checked here.
  for (const char* expected : {"Iptc.Application2.Keywords                   String      3  red",
                               "Iptc.Application2.Keywords                   String      5  green",
                               "Iptc.Application2.Keywords                   String      8  blue sky",
                               "Iptc.Application2.Byline                     String      3  Ann",
                               "Iptc.Application2.RecordVersion              Short       1  2"}) {
    EXPECT_NE(printed.find(expected), std::string::npos) << expected << "\n" << printed;
  }
  BitmapPtr back = NewBitmap();
  ASSERT_TRUE(Read(back.get(), PhotoshopSegment(block)));
  // Written in reverse, so read back in reverse order.
  EXPECT_EQ(Text(back.get(), TOVANIC_MD_IPTC, "Keywords"), "blue sky;green;red");
  EXPECT_EQ(Text(back.get(), TOVANIC_MD_IPTC, "By-line"), "Ann");
}

// Results are ignored, since damaged input may be accepted or refused; the test fails only if a
// read crashes or a memory checker reports it.
TEST(Iptc, PrefixesAndByteFlipsStayInsideTheData) {
  std::vector<std::vector<uint8_t>> blocks;
  {
    BitmapPtr bitmap = NewBitmap();
    PutText(bitmap.get(), TOVANIC_MD_IPTC, "Keywords", 0x0219, "a;bb;ccc");
    PutText(bitmap.get(), TOVANIC_MD_IPTC, "Caption-Abstract", 0x0278, "A caption");
    PutText(bitmap.get(), TOVANIC_MD_IPTC, "SupplementalCategories", 0x0214, "x;y");
    blocks.push_back(PhotoshopSegment(Write(bitmap.get())));
  }
  blocks.push_back(Bytes(Dataset(2, 0, "\x01") + Dataset(1, 90, "%G") + Dataset(2, 5, "T")));
  tntest::Rng rng(110);
  for (const auto& block : blocks) {
    for (size_t n = 0; n <= block.size(); ++n) {
      // Each prefix gets a vector of its own, so that its end is also the end of the vector and a
      // read past it leaves the data. The loop runs from no bytes to the whole block.
      std::vector<uint8_t> prefix(block.begin(), block.begin() + n);
      BitmapPtr bitmap = NewBitmap();
      read_iptc_profile(bitmap.get(), prefix.data(), static_cast<unsigned>(n));
    }
    for (int round = 0; round < 500; ++round) {
      std::vector<uint8_t> copy = block;
      // The bound is drawn anew before each pass, giving one to four flips, always starting from
      // an undamaged copy.
      for (int k = 0; k < 1 + static_cast<int>(rng.below(4)); ++k)
        copy[rng.below(static_cast<uint32_t>(copy.size()))] ^= static_cast<uint8_t>(1u << rng.below(8));
      BitmapPtr bitmap = NewBitmap();
      read_iptc_profile(bitmap.get(), copy.data(), static_cast<unsigned>(copy.size()));
    }
  }
}

}  // namespace
