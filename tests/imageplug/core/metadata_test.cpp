// Metadata store, tag records, value strings and rationals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/MetadataStore.h"
#include "imageplug/core/TovanicRational.h"
#include "support/tn_test_support.h"

namespace {

// Lets a unique_ptr give a bitmap back through the library. The tests below hold bitmaps and tags
// in such pointers, so an ASSERT that leaves a test early still releases them.
struct BitmapDeleter {
  void operator()(TovanicBitmap* b) const { TOVANIC_Unload(b); }
};
using BitmapPtr = std::unique_ptr<TovanicBitmap, BitmapDeleter>;
struct TagDeleter {
  void operator()(TovanicMetadata* t) const { TOVANIC_DeleteTag(t); }
};
using TagPtr = std::unique_ptr<TovanicMetadata, TagDeleter>;

// A 2 x 2 bitmap of 24 bits, used as a holder for metadata. The pixels do not matter to these
// tests.
BitmapPtr NewBitmap() {
  return BitmapPtr(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 2, 2, 24, 0, 0, 0, 0));
}

// Type, count and length are set before the value, because TOVANIC_SetTagValue checks count x
// width against the length and refuses a mismatch. With a null value that call is skipped, which
// gives a tag without a value; tests also use this to build inconsistent sizes and try the value
// themselves.
TagPtr MakeTag(uint16_t type, uint32_t count, const void* value, uint32_t length, uint16_t id = 0) {
  TagPtr tag(TOVANIC_CreateTag());
  TOVANIC_SetTagID(tag.get(), id);
  TOVANIC_SetTagType(tag.get(), type);
  TOVANIC_SetTagCount(tag.get(), count);
  TOVANIC_SetTagLength(tag.get(), length);
  if (value != nullptr) {
    EXPECT_TRUE(TOVANIC_SetTagValue(tag.get(), value));
  }
  return tag;
}

// Count and length leave out the terminating zero: "cat" gives 3 and 3. The tag adds the zero to
// its own copy.
TagPtr Ascii(const char* text) {
  const uint32_t n = static_cast<uint32_t>(strlen(text));
  return MakeTag(TOVANIC_MDT_ASCII, n, text, n);
}

// Walks one model from first to last and returns its keys in search order. A null search means the
// model is absent or empty and gives an empty list. The first tag comes from
// TOVANIC_FindFirstMetadata itself, so the loop has to use a tag before it asks for the next one.
// An entry whose tag has no value arrives as a null tag and is listed as "<null>".
std::vector<std::string> Keys(TOVANIC_MDMODEL model, TovanicBitmap* bitmap) {
  std::vector<std::string> keys;
  TovanicMetadata* tag = nullptr;
  TovanicMetadataSearch* search = TOVANIC_FindFirstMetadata(model, bitmap, &tag);
  if (search == nullptr) return keys;
  do {
    keys.push_back(tag ? TOVANIC_GetTagKey(tag) : "<null>");
  } while (TOVANIC_FindNextMetadata(search, &tag));
  // The search is a separate object and has to be closed even after it has run out of tags.
  TOVANIC_FindCloseMetadata(search);
  return keys;
}

std::vector<std::string> g_messages;
// Joins id and text, so one comparison covers both: a core message starts with "-1:".
void Collect(int format, const char* text) { g_messages.push_back(std::to_string(format) + ":" + text); }

class MetadataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_messages.clear();
    TOVANIC_SetOutputMessage(Collect);
  }
  void TearDown() override { TOVANIC_SetOutputMessage(nullptr); }
};

// Keys are case sensitive and sorted by character code, with capitals before small letters. That
// is why five similar keys stay five entries.
TEST_F(MetadataTest, StoreReplaceAndOrder) {
  BitmapPtr b = NewBitmap();
  for (const char* key : {"B", "a", "A", "Make", "make"}) {
    TagPtr tag = Ascii(key);
    ASSERT_TRUE(TOVANIC_SetMetadata(TOVANIC_MD_EXIF_MAIN, b.get(), key, tag.get()));
    EXPECT_STREQ(TOVANIC_GetTagKey(tag.get()), key);  // the caller's tag gets the key
  }
  EXPECT_EQ(Keys(TOVANIC_MD_EXIF_MAIN, b.get()),
            (std::vector<std::string>{"A", "B", "Make", "a", "make"}));
  EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_EXIF_MAIN, b.get()), 5u);

  TagPtr replacement = Ascii("Canon");
  ASSERT_TRUE(TOVANIC_SetMetadata(TOVANIC_MD_EXIF_MAIN, b.get(), "Make", replacement.get()));
  EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_EXIF_MAIN, b.get()), 5u);
  TovanicMetadata* found = nullptr;
  ASSERT_TRUE(TOVANIC_GetMetadata(TOVANIC_MD_EXIF_MAIN, b.get(), "Make", &found));
  EXPECT_NE(found, replacement.get());  // a clone is stored
  EXPECT_STREQ(static_cast<const char*>(TOVANIC_GetTagValue(found)), "Canon");
  EXPECT_FALSE(TOVANIC_GetMetadata(TOVANIC_MD_EXIF_MAIN, b.get(), "MAKE", &found));
  // A failed lookup clears the output, so the pointer from the earlier success is not left behind.
  EXPECT_EQ(found, nullptr);
  EXPECT_FALSE(TOVANIC_GetMetadata(TOVANIC_MD_EXIF_EXIF, b.get(), "Make", &found));
  EXPECT_FALSE(TOVANIC_GetMetadata(TOVANIC_MD_EXIF_MAIN, b.get(), nullptr, &found));

  // Remove one key, then the whole model.
  EXPECT_TRUE(TOVANIC_SetMetadata(TOVANIC_MD_EXIF_MAIN, b.get(), "a", nullptr));
  EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_EXIF_MAIN, b.get()), 4u);
  // A null tag means removal. Removing a key that is not there, or a model that was never made,
  // counts as success and sends no message.
  EXPECT_TRUE(TOVANIC_SetMetadata(TOVANIC_MD_EXIF_MAIN, b.get(), "absent", nullptr));
  // With both key and tag null, the whole model goes.
  EXPECT_TRUE(TOVANIC_SetMetadata(TOVANIC_MD_EXIF_MAIN, b.get(), nullptr, nullptr));
  EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_EXIF_MAIN, b.get()), 0u);
  EXPECT_TRUE(TOVANIC_SetMetadata(TOVANIC_MD_EXIF_GPS, b.get(), nullptr, nullptr));
  EXPECT_TRUE(g_messages.empty());
}

// The removal makes the model entry as a side effect. The search must therefore treat an empty
// model like an absent one.
TEST_F(MetadataTest, RemovingFromAbsentModelLeavesEmptyModel) {
  BitmapPtr b = NewBitmap();
  EXPECT_TRUE(TOVANIC_SetMetadata(TOVANIC_MD_IPTC, b.get(), "Keywords", nullptr));
  EXPECT_EQ(b->metadata->models.count(TOVANIC_MD_IPTC), 1u);
  // Starts as a pointer that is not null, so the check for null proves that the failed search
  // wrote to it.
  TovanicMetadata* tag = reinterpret_cast<TovanicMetadata*>(1);
  EXPECT_EQ(TOVANIC_FindFirstMetadata(TOVANIC_MD_IPTC, b.get(), &tag), nullptr);
  EXPECT_EQ(tag, nullptr);
  EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_IPTC, b.get()), 0u);
}

TEST_F(MetadataTest, TagWithoutValueIsCountedButAbsent) {
  BitmapPtr b = NewBitmap();
  TagPtr a = Ascii("x");
  TOVANIC_SetMetadata(TOVANIC_MD_COMMENTS, b.get(), "A", a.get());
  // 0 values of width 1 match a length of 0, so the store accepts the tag even though it holds no
  // value.
  TagPtr empty = MakeTag(TOVANIC_MDT_BYTE, 0, nullptr, 0);
  ASSERT_TRUE(TOVANIC_SetMetadata(TOVANIC_MD_COMMENTS, b.get(), "Empty", empty.get()));
  EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_COMMENTS, b.get()), 2u);
  TovanicMetadata* found = nullptr;
  // The entry exists, but a lookup needs a value to succeed. Count and lookup can therefore
  // disagree, and code that walks a model must be ready for a null tag.
  EXPECT_FALSE(TOVANIC_GetMetadata(TOVANIC_MD_COMMENTS, b.get(), "Empty", &found));
  EXPECT_EQ(Keys(TOVANIC_MD_COMMENTS, b.get()), (std::vector<std::string>{"A", "<null>"}));
}

// The store accepts a tag only when count x width equals its length, worked out without 32-bit
// overflow.
TEST_F(MetadataTest, InconsistentSizesAreRefused) {
  BitmapPtr b = NewBitmap();
  const uint32_t four = 7;
  TagPtr tag = MakeTag(TOVANIC_MDT_LONG, 1, &four, 4);
  // The tag still holds one value of 4 bytes. A count of 2 would need 8, which is what the message
  // below reports.
  TOVANIC_SetTagCount(tag.get(), 2);
  EXPECT_FALSE(TOVANIC_SetMetadata(TOVANIC_MD_EXIF_MAIN, b.get(), "Width", tag.get()));
  // The caller's tag is changed before the sizes are checked, so a refused call is not free of
  // side effects.
  EXPECT_STREQ(TOVANIC_GetTagKey(tag.get()), "Width");  // the key was still set
  EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_EXIF_MAIN, b.get()), 0u);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0],
            "-1:Invalid data count for tag 'Width'. Count: '2'. DataWidth: '4', tagLen: '4'");

  // 0x40000001 LONG values of 4 bytes: the 32-bit product wraps to 4, the store refuses.
  TOVANIC_SetTagCount(tag.get(), 0x40000001u);
  EXPECT_FALSE(TOVANIC_SetMetadata(TOVANIC_MD_EXIF_MAIN, b.get(), "Width", tag.get()));
  EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_EXIF_MAIN, b.get()), 0u);
  // Here the same sizes go to TOVANIC_SetTagValue, which has to refuse them on its own and leave
  // the value null.
  TagPtr fresh = MakeTag(TOVANIC_MDT_LONG, 0x40000001u, nullptr, 4);
  EXPECT_FALSE(TOVANIC_SetTagValue(fresh.get(), &four));
  EXPECT_EQ(TOVANIC_GetTagValue(fresh.get()), nullptr);

  // Types above 18 have width 0.
  TagPtr odd = MakeTag(40, 0, nullptr, 0);
  const uint8_t byte = 1;
  // 0 values of width 0 match the length 0, so the call succeeds for an unknown type.
  EXPECT_TRUE(TOVANIC_SetTagValue(odd.get(), &byte));
}

TEST_F(MetadataTest, TransferFunctionLengthIsChecked) {
  BitmapPtr b = NewBitmap();
  const uint16_t values[4] = {1, 2, 3, 4};
  // The sizes agree, 4 x 2 = 8 bytes, so only the extra rule for id 301 can refuse this tag. It
  // applies in the main EXIF model: the same tag is stored in the other EXIF model, and one of 3 x
  // 2 = 6 bytes is stored in the main one.
  TagPtr tag = MakeTag(TOVANIC_MDT_SHORT, 4, values, 8, 301);
  EXPECT_FALSE(TOVANIC_SetMetadata(TOVANIC_MD_EXIF_MAIN, b.get(), "TransferFunction", tag.get()));
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "-1:Invalid data length for tag TAG_TRANSFER_FUNCTION. tagLen: '8'");
  EXPECT_TRUE(TOVANIC_SetMetadata(TOVANIC_MD_EXIF_EXIF, b.get(), "TransferFunction", tag.get()));
  TagPtr shortOne = MakeTag(TOVANIC_MDT_SHORT, 3, values, 6, 301);
  EXPECT_TRUE(TOVANIC_SetMetadata(TOVANIC_MD_EXIF_MAIN, b.get(), "TransferFunction", shortOne.get()));
}

// For this model the id is looked up from the key, and it overwrites the caller's id in the tag
// passed in as well as in the stored clone.
TEST_F(MetadataTest, IptcIdsComeFromTheTagLibrary) {
  BitmapPtr b = NewBitmap();
  TagPtr tag = Ascii("cat");
  TOVANIC_SetTagID(tag.get(), 0x1234);
  ASSERT_TRUE(TOVANIC_SetMetadata(TOVANIC_MD_IPTC, b.get(), "Keywords", tag.get()));
  EXPECT_EQ(TOVANIC_GetTagID(tag.get()), 0x0219);
  TovanicMetadata* stored = nullptr;
  ASSERT_TRUE(TOVANIC_GetMetadata(TOVANIC_MD_IPTC, b.get(), "Keywords", &stored));
  EXPECT_EQ(TOVANIC_GetTagID(stored), 0x0219);
  // An unknown key is still stored, with the id 0xFFFF.
  ASSERT_TRUE(TOVANIC_SetMetadata(TOVANIC_MD_IPTC, b.get(), "NotAnIptcName", tag.get()));
  EXPECT_EQ(TOVANIC_GetTagID(tag.get()), 0xFFFF);
  // Other models keep the caller's id.
  TOVANIC_SetTagID(tag.get(), 0x1234);
  ASSERT_TRUE(TOVANIC_SetMetadata(TOVANIC_MD_EXIF_MAIN, b.get(), "Keywords", tag.get()));
  EXPECT_EQ(TOVANIC_GetTagID(tag.get()), 0x1234);
}

// The clone is a map of its own that belongs to no bitmap, so the test has to release it. Counting
// and searching work on such a map directly as well as on a bitmap.
TEST_F(MetadataTest, CloneMetadataSkipsAnimation) {
  BitmapPtr b = NewBitmap();
  TagPtr tag = Ascii("v");
  TOVANIC_SetTagDescription(tag.get(), "a description");
  TOVANIC_SetMetadata(TOVANIC_MD_EXIF_MAIN, b.get(), "Make", tag.get());
  TOVANIC_SetMetadata(TOVANIC_MD_EXIF_EXIF, b.get(), "ExposureTime", tag.get());
  TOVANIC_SetMetadata(TOVANIC_MD_ANIMATION, b.get(), "Loop", tag.get());
  TovanicMetadataMap* copy = TOVANIC_CloneMetadata(b->metadata);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_EXIF_MAIN, copy), 1u);
  EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_EXIF_EXIF, copy), 1u);
  EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_ANIMATION, copy), 0u);
  // The animation model is left out entirely, not copied as an empty one.
  EXPECT_EQ(copy->models.count(TOVANIC_MD_ANIMATION), 0u);
  TovanicMetadata* first = nullptr;
  TovanicMetadataSearch* search = TOVANIC_FindFirstMetadata(TOVANIC_MD_EXIF_MAIN, copy, &first);
  ASSERT_NE(search, nullptr);
  EXPECT_STREQ(first->data->description, "a description");
  // The search is closed before the map it walks is released.
  TOVANIC_FindCloseMetadata(search);
  TOVANIC_ReleaseMetadata(copy);
  EXPECT_EQ(TOVANIC_CloneMetadata(nullptr), nullptr);
  EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_EXIF_MAIN, static_cast<TovanicMetadataMap*>(nullptr)), 0u);
}

// The target's map is replaced, not merged, so its old comment disappears. The two thumbnails have
// different widths, 2 in the source and 3 in the target, so the width shows which one the target
// holds after each call.
TEST_F(MetadataTest, CloneBitmapMetadataReplacesMapResolutionAndThumbnail) {
  BitmapPtr src = NewBitmap();
  BitmapPtr dst = NewBitmap();
  TagPtr tag = Ascii("v");
  TOVANIC_SetMetadata(TOVANIC_MD_EXIF_MAIN, src.get(), "Make", tag.get());
  TOVANIC_SetMetadata(TOVANIC_MD_COMMENTS, dst.get(), "Old", tag.get());
  TOVANIC_SetDotsPerMeterX(src.get(), 100);
  TOVANIC_SetDotsPerMeterY(src.get(), 200);
  BitmapPtr thumb(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 2, 2, 8, 0, 0, 0, 0));
  TOVANIC_SetThumbnail(src.get(), thumb.get());
  BitmapPtr oldThumb(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 3, 3, 8, 0, 0, 0, 0));
  TOVANIC_SetThumbnail(dst.get(), oldThumb.get());

  // With false as the last argument the metadata and resolution are taken over, but the thumbnail
  // of width 3 stays.
  ASSERT_TRUE(TOVANIC_CloneBitmapMetadata(dst.get(), src.get(), false));
  EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_COMMENTS, dst.get()), 0u);
  EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_EXIF_MAIN, dst.get()), 1u);
  EXPECT_EQ(TOVANIC_GetDotsPerMeterX(dst.get()), 100);
  EXPECT_EQ(TOVANIC_GetDotsPerMeterY(dst.get()), 200);
  EXPECT_EQ(TOVANIC_GetWidth(TOVANIC_GetThumbnail(dst.get())), 3);
  ASSERT_TRUE(TOVANIC_CloneBitmapMetadata(dst.get(), src.get(), true));
  EXPECT_EQ(TOVANIC_GetWidth(TOVANIC_GetThumbnail(dst.get())), 2);
  // The target must hold a copy. A shared thumbnail would be released twice, once with each
  // bitmap.
  EXPECT_NE(TOVANIC_GetThumbnail(dst.get()), TOVANIC_GetThumbnail(src.get()));
  EXPECT_FALSE(TOVANIC_CloneBitmapMetadata(nullptr, src.get(), true));
}

// Copying from a bitmap's own thumbnail into the bitmap: the thumbnail is copied before the
// one it replaces (the source itself) is released.
TEST_F(MetadataTest, CloneBitmapMetadataFromTheOwnThumbnail) {
  BitmapPtr b = NewBitmap();
  BitmapPtr thumb(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 3, 3, 8, 0, 0, 0, 0));
  BitmapPtr inner(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 1, 1, 8, 0, 0, 0, 0));
  TOVANIC_SetDotsPerMeterX(thumb.get(), 123);
  TOVANIC_SetThumbnail(thumb.get(), inner.get());
  TOVANIC_SetThumbnail(b.get(), thumb.get());
  // Points to the thumbnail that the bitmap owns. The call below replaces that thumbnail, so held
  // must not be used afterwards.
  TovanicBitmap* held = TOVANIC_GetThumbnail(b.get());
  ASSERT_TRUE(TOVANIC_CloneBitmapMetadata(b.get(), held, true));
  EXPECT_EQ(TOVANIC_GetDotsPerMeterX(b.get()), 123);
  ASSERT_NE(TOVANIC_GetThumbnail(b.get()), nullptr);
  // The bitmap now holds the thumbnail of its former thumbnail: width 1, no longer 3.
  EXPECT_EQ(TOVANIC_GetWidth(TOVANIC_GetThumbnail(b.get())), 1);
  // Source and target are the same bitmap here, and the thumbnail must survive.
  ASSERT_TRUE(TOVANIC_CloneBitmapMetadata(b.get(), b.get(), true));
  EXPECT_EQ(TOVANIC_GetWidth(TOVANIC_GetThumbnail(b.get())), 1);
}

// A search remembers a position, not a key or a pointer into the map. Changing the model during a
// search is allowed but can skip an entry.
TEST_F(MetadataTest, SearchContinuesByPosition) {
  BitmapPtr b = NewBitmap();
  TagPtr tag = Ascii("v");
  for (const char* key : {"a", "b", "c"}) TOVANIC_SetMetadata(TOVANIC_MD_CUSTOM, b.get(), key, tag.get());
  TovanicMetadata* found = nullptr;
  TovanicMetadataSearch* search = TOVANIC_FindFirstMetadata(TOVANIC_MD_CUSTOM, b.get(), &found);
  ASSERT_NE(search, nullptr);
  EXPECT_STREQ(TOVANIC_GetTagKey(found), "a");
  // With "a" gone, "b" moves down to position 0, which the search has already passed. The next
  // step reads position 1 and finds "c", so "b" is never returned.
  TOVANIC_SetMetadata(TOVANIC_MD_CUSTOM, b.get(), "a", nullptr);  // map changes under it
  ASSERT_TRUE(TOVANIC_FindNextMetadata(search, &found));
  EXPECT_STREQ(TOVANIC_GetTagKey(found), "c");  // position 1 of {b, c}
  EXPECT_FALSE(TOVANIC_FindNextMetadata(search, &found));
  TOVANIC_FindCloseMetadata(search);
  TOVANIC_FindCloseMetadata(nullptr);
  EXPECT_FALSE(TOVANIC_FindNextMetadata(nullptr, &found));
  EXPECT_EQ(TOVANIC_FindFirstMetadata(TOVANIC_MD_CUSTOM, static_cast<TovanicBitmap*>(nullptr), &found),
            nullptr);
}

// Walks a tag from its empty state to a full clone. Before a value is set, key and value are null
// and the tag cannot be cloned.
TEST(TagRecord, FieldsAndClone) {
  TagPtr tag(TOVANIC_CreateTag());
  EXPECT_EQ(TOVANIC_GetTagKey(tag.get()), nullptr);
  EXPECT_EQ(TOVANIC_GetTagValue(tag.get()), nullptr);
  EXPECT_EQ(TOVANIC_CloneTag(tag.get()), nullptr);  // no value
  EXPECT_FALSE(TOVANIC_SetTagKey(tag.get(), nullptr));
  EXPECT_TRUE(TOVANIC_SetTagKey(tag.get(), "Key"));
  EXPECT_TRUE(TOVANIC_SetTagGroup(tag.get(), 4));
  EXPECT_EQ(TOVANIC_GetTagGroup(tag.get()), 4);
  const uint16_t values[2] = {7, 9};
  TOVANIC_SetTagType(tag.get(), TOVANIC_MDT_SSHORT);
  // Two values of 2 bytes match the length of 4, as the value call below requires.
  TOVANIC_SetTagCount(tag.get(), 2);
  TOVANIC_SetTagLength(tag.get(), 4);
  ASSERT_TRUE(TOVANIC_SetTagValue(tag.get(), values));
  TagPtr copy(TOVANIC_CloneTag(tag.get()));
  ASSERT_TRUE(copy);
  EXPECT_STREQ(TOVANIC_GetTagKey(copy.get()), "Key");
  EXPECT_EQ(TOVANIC_GetTagGroup(copy.get()), 4);
  EXPECT_EQ(TOVANIC_GetTagType(copy.get()), TOVANIC_MDT_SSHORT);
  EXPECT_EQ(TOVANIC_GetTagCount(copy.get()), 2u);
  EXPECT_EQ(TOVANIC_GetTagLength(copy.get()), 4u);
  EXPECT_EQ(memcmp(TOVANIC_GetTagValue(copy.get()), values, 4), 0);
  // The clone has its own buffer, so either tag can be changed or deleted without harm to the
  // other.
  EXPECT_NE(TOVANIC_GetTagValue(copy.get()), TOVANIC_GetTagValue(tag.get()));
  // ASCII values carry a terminating zero.
  TagPtr text = Ascii("abc");
  EXPECT_EQ(static_cast<const char*>(TOVANIC_GetTagValue(text.get()))[3], 0);
  // A tag given its own value (or its own key) keeps it.
  ASSERT_TRUE(TOVANIC_SetTagValue(tag.get(), TOVANIC_GetTagValue(tag.get())));
  EXPECT_EQ(memcmp(TOVANIC_GetTagValue(tag.get()), values, 4), 0);
  ASSERT_TRUE(TOVANIC_SetTagKey(tag.get(), TOVANIC_GetTagKey(tag.get())));
  EXPECT_STREQ(TOVANIC_GetTagKey(tag.get()), "Key");
  EXPECT_FALSE(TOVANIC_SetTagID(nullptr, 1));
  EXPECT_EQ(TOVANIC_GetTagCount(nullptr), 0u);
  TOVANIC_DeleteTag(nullptr);
}

TEST(TagRecord, DataWidths) {
  // Indexed by type number. Types 0, 15 and 19 have width 0, as does 0xFFFF, so a lookup past the
  // known types gives 0 and reads no table entry.
  const unsigned expected[20] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 4, 0, 8, 8, 8, 0};
  for (uint16_t type = 0; type < 20; ++type) EXPECT_EQ(TOVANIC_TagDataWidth(type), expected[type]) << type;
  EXPECT_EQ(TOVANIC_TagDataWidth(0xFFFF), 0u);
  void* buffer = AllocateTagBuffer(12);
  ASSERT_NE(buffer, nullptr);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(static_cast<uint8_t*>(buffer)[i], 0);
  // The buffer comes from the C heap and is released with free, not delete.
  free(buffer);
}

// Copies the text and releases the C string, which belongs to the caller. A null result becomes
// "<null>", so it cannot be taken for an empty text.
std::string ValueString(const void* value, uint16_t id, uint16_t type, uint32_t count,
                        uint32_t length) {
  char* text = TOVANIC_GetTagValueString(value, id, type, count, length);
  if (text == nullptr) return "<null>";
  std::string s(text);
  free(text);
  return s;
}

// Shows the usual form: values separated by single spaces, pairs as "a/b", floats with six
// decimals. A null value or a length of 0 gives no text at all.
TEST(TagValueString, Examples) {
  const uint16_t shorts[3] = {1, 2, 3};
  EXPECT_EQ(ValueString(shorts, 0, TOVANIC_MDT_SHORT, 3, 6), "1 2 3");
  const uint32_t rational[2] = {300, 1};
  EXPECT_EQ(ValueString(rational, 0, TOVANIC_MDT_RATIONAL, 1, 8), "300/1");
  const float floats[2] = {1.5f, 2.0f};
  EXPECT_EQ(ValueString(floats, 0, TOVANIC_MDT_FLOAT, 2, 8), "1.500000 2.000000");
  EXPECT_EQ(ValueString("abc", 0, TOVANIC_MDT_ASCII, 3, 3), "abc");
  const uint8_t palette[4] = {1, 2, 3, 4};
  // The four bytes are printed with the first and third exchanged, so 1 2 3 4 becomes (3,2,1,4).
  EXPECT_EQ(ValueString(palette, 0, TOVANIC_MDT_PALETTE, 1, 4), "(3,2,1,4)");
  // The id can override the type: this ASCII value is printed as character codes, 65 for 'A' and
  // 66 for 'B'.
  EXPECT_EQ(ValueString("AB", 37510, TOVANIC_MDT_ASCII, 2, 2), "65 66");
  EXPECT_EQ(ValueString(shorts, 0, TOVANIC_MDT_SHORT, 3, 0), "<null>");
  EXPECT_EQ(ValueString(nullptr, 0, TOVANIC_MDT_SHORT, 3, 6), "<null>");
}

// Feeds the same bytes in under several types, to show that the type alone decides the sign and
// the format.
TEST(TagValueString, EveryType) {
  const int8_t sbytes[2] = {-1, 5};
  EXPECT_EQ(ValueString(sbytes, 0, TOVANIC_MDT_SBYTE, 2, 2), "-1 5");
  EXPECT_EQ(ValueString(sbytes, 0, TOVANIC_MDT_BYTE, 2, 2), "255 5");
  // Two bytes are available, but the count of 1 limits the output to the first.
  EXPECT_EQ(ValueString(sbytes, 0, TOVANIC_MDT_UNDEFINED, 1, 2), "255");
  const int16_t sshort = -300;
  EXPECT_EQ(ValueString(&sshort, 0, TOVANIC_MDT_SSHORT, 1, 2), "-300");
  const int32_t slong = -70000;
  EXPECT_EQ(ValueString(&slong, 0, TOVANIC_MDT_SLONG, 1, 4), "-70000");
  // The same 32 bits read as unsigned: 4294967296 - 70000 = 4294897296.
  EXPECT_EQ(ValueString(&slong, 0, TOVANIC_MDT_LONG, 1, 4), "4294897296");
  const int32_t srational[2] = {-3, 4};
  EXPECT_EQ(ValueString(srational, 0, TOVANIC_MDT_SRATIONAL, 1, 8), "-3/4");
  const double d = -0.25;
  EXPECT_EQ(ValueString(&d, 0, TOVANIC_MDT_DOUBLE, 1, 8), "-0.250000");
  const uint32_t ifd = 0xBEEF;
  // Offsets print as capital hex digits without a prefix. The LONG case at the end prints the same
  // value as decimal 48879.
  EXPECT_EQ(ValueString(&ifd, 0, TOVANIC_MDT_IFD, 1, 4), "BEEF");
  const int64_t big[2] = {-5, 0x123456789ABCDEFLL};
  EXPECT_EQ(ValueString(big, 0, TOVANIC_MDT_LONG8, 2, 16), "-5 81985529216486895");
  EXPECT_EQ(ValueString(big, 0, TOVANIC_MDT_SLONG8, 1, 8), "-5");
  // The value has more than 32 bits, and the expected text is its low 32 bits.
  EXPECT_EQ(ValueString(&big[1], 0, TOVANIC_MDT_IFD8, 1, 8), "89ABCDEF");
  EXPECT_EQ(ValueString("xyz", 0, 0, 9, 3), "xyz");
  // Types without a format of their own print as text, and the length decides where it stops: 2
  // bytes give "xy" although the count says 9.
  EXPECT_EQ(ValueString("xyz", 0, 15, 9, 2), "xy");
  EXPECT_EQ(ValueString("xyz", 0, 99, 9, 3), "xyz");
  // Ids 27 and 28 print as text even though their types would otherwise give numbers.
  EXPECT_EQ(ValueString("GPS", 27, TOVANIC_MDT_UNDEFINED, 3, 3), "GPS");
  EXPECT_EQ(ValueString("GPS", 28, TOVANIC_MDT_BYTE, 3, 3), "GPS");
  EXPECT_EQ(ValueString(&ifd, 0, TOVANIC_MDT_LONG, 0, 4), "48879");  // count 0 prints one
}

TEST(TagValueString, NeverReadsPastTheLength) {
  // Count claims far more values than the bytes hold: print only what the length covers.
  std::vector<uint16_t>* values = new std::vector<uint16_t>{4, 5};
  // Four bytes hold two SHORT values, so two are printed, whatever the count says.
  EXPECT_EQ(ValueString(values->data(), 0, TOVANIC_MDT_SHORT, 0x40000001u, 4), "4 5");
  // A rational needs 8 bytes and only 4 are there. The result is an empty string, not null,
  // because the length is not 0.
  EXPECT_EQ(ValueString(values->data(), 0, TOVANIC_MDT_RATIONAL, 3, 4), "");
  delete values;
}

// Values as codecs hand them over: count, type and length straight from a file. Each value
// lives in a heap block of exactly length bytes, so any read past it is caught.
TEST(TagValueString, RandomSweepStaysInsideTheValue) {
  tntest::Rng rng(7);
  BitmapPtr b = NewBitmap();
  for (int i = 0; i < 3000; ++i) {
    const uint16_t type = static_cast<uint16_t>(rng.below(22));
    const uint32_t length = rng.below(40);
    // About one count in four is a raw 32-bit number, far beyond what fewer than 40 bytes can
    // hold. The others are small enough to match the length now and then.
    uint32_t count = rng.below(4) == 0 ? static_cast<uint32_t>(rng.next()) : rng.below(12);
    const uint16_t id = rng.below(8) == 0 ? 37510 : static_cast<uint16_t>(rng.below(40));
    std::vector<uint8_t>* value = new std::vector<uint8_t>(length);
    for (auto& byte : *value) byte = static_cast<uint8_t>(rng.next());
    char* text = TOVANIC_GetTagValueString(value->data(), id, type, count, length);
    if (length == 0) {
      EXPECT_EQ(text, nullptr);
    } else {
      ASSERT_NE(text, nullptr);
      // The limit does not depend on the count, so output that followed a huge count instead of
      // the length would fail here.
      EXPECT_LT(strlen(text), 40u * 30u);
    }
    free(text);
    // The store accepts the tag only when count x width is exactly the length.
    TagPtr tag(TOVANIC_CreateTag());
    TOVANIC_SetTagType(tag.get(), type);
    TOVANIC_SetTagCount(tag.get(), count);
    TOVANIC_SetTagLength(tag.get(), length);
    // Multiplied in 64 bits, so a large count cannot wrap round to a matching length. For example,
    // 3 SHORT values and a length of 6 agree; 3 and 7 do not.
    const bool consistent = uint64_t{count} * TOVANIC_TagDataWidth(type) == length;
    // An empty vector may return a null pointer, which is refused as a value even when the sizes
    // agree at 0. The store below still takes such a tag, because it checks only the sizes.
    EXPECT_EQ(TOVANIC_SetTagValue(tag.get(), value->data()),
              consistent && value->data() != nullptr);
    EXPECT_EQ(TOVANIC_SetMetadata(TOVANIC_MD_CUSTOM, b.get(), "k", tag.get()), consistent);
    delete value;
  }
}

// Fractions are reduced and the denominator kept positive: 6/-4 is divided by 2 and becomes -3/2.
// A denominator of 1 is left out of the text.
TEST(Rational, Examples) {
  TovanicRational r(int64_t{6}, int64_t{-4});
  EXPECT_EQ(r.getNumerator(), -3);
  EXPECT_EQ(r.getDenominator(), 2);
  EXPECT_EQ(r.toString(), "-3/2");
  EXPECT_EQ(TovanicRational(int64_t{4}, int64_t{2}).getNumerator(), 2);
  EXPECT_EQ(TovanicRational(int64_t{4}, int64_t{2}).getDenominator(), 1);
  TovanicRational two(int64_t{4}, int64_t{2});
  EXPECT_EQ(two.toString(), "2");
  // 0.4f is not exactly 2/5 in binary, so the conversion has to settle on a close, simple fraction
  // and not on the exact stored value.
  TovanicRational point4(0.4f);
  EXPECT_EQ(point4.getNumerator(), 2);
  EXPECT_EQ(point4.getDenominator(), 5);
  TovanicRational three(3.0f);
  EXPECT_EQ(three.getNumerator(), 3);
  EXPECT_EQ(three.getDenominator(), 1);
  TovanicRational twoAndHalf(-2.5f);
  EXPECT_EQ(twoAndHalf.getNumerator(), -5);
  EXPECT_EQ(twoAndHalf.getDenominator(), 2);
}

TEST(Rational, Rules) {
  // A zero denominator turns the whole fraction into 0/0, whatever the numerator was. It counts as
  // an integer and prints "0", so a caller who must tell it from a real zero has to look at the
  // denominator.
  TovanicRational zero(int64_t{5}, int64_t{0});
  EXPECT_EQ(zero.getNumerator(), 0);
  EXPECT_EQ(zero.getDenominator(), 0);
  EXPECT_TRUE(zero.isInteger());
  EXPECT_EQ(zero.toString(), "0");
  // n = 1 is not reduced, but the sign still moves to the numerator.
  TovanicRational one(int64_t{1}, int64_t{-3});
  EXPECT_EQ(one.getNumerator(), -1);
  EXPECT_EQ(one.getDenominator(), 3);
  EXPECT_FALSE(one.isInteger());
  TovanicRational u(uint32_t{10}, uint32_t{4});
  EXPECT_EQ(u.getNumerator(), 5);
  EXPECT_EQ(u.getDenominator(), 2);
  // 4000000000 does not fit a signed 32-bit integer. The result 2/1 shows that the values are
  // reduced before they are narrowed, or are never narrowed at all.
  TovanicRational big(uint32_t{4000000000u}, uint32_t{2000000000u});
  EXPECT_EQ(big.getNumerator(), 2);
  EXPECT_EQ(big.getDenominator(), 1);
  EXPECT_TRUE(big.isInteger());
  // The sign can be negative, as Euclid's steps give it: -6 % 4 is -2, then 4 % -2 is 0. Code that
  // divides by this result has to settle the sign separately.
  EXPECT_EQ(TovanicRational().gcd(-6, 4), -2);
  TovanicRational copy(u);
  EXPECT_EQ(copy.toString(), "5/2");
  TovanicRational assigned;
  assigned = one;
  EXPECT_EQ(assigned.toString(), "-1/3");
  // Two negative signs cancel, and dividing by 4 leaves 2/3. Normalizing again must change
  // nothing.
  assigned.initialize(-8, -12);
  EXPECT_EQ(assigned.toString(), "2/3");
  assigned.normalize();
  EXPECT_EQ(assigned.toString(), "2/3");
}

// The tag's type decides how the pair is read: as unsigned for RATIONAL, as signed for SRATIONAL.
TEST(Rational, FromTag) {
  const uint32_t unsignedPair[2] = {10, 4};
  TagPtr r = MakeTag(TOVANIC_MDT_RATIONAL, 1, unsignedPair, 8);
  EXPECT_EQ(TovanicRational(r.get()).toString(), "5/2");
  const int32_t signedPair[2] = {10, -4};
  TagPtr s = MakeTag(TOVANIC_MDT_SRATIONAL, 1, signedPair, 8);
  EXPECT_EQ(TovanicRational(s.get()).toString(), "-5/2");
  // The same 8 bytes as the first tag, but the type is not a rational one. The result is 0/0, the
  // same as for a null tag.
  TagPtr other = MakeTag(TOVANIC_MDT_LONG, 2, unsignedPair, 8);
  EXPECT_EQ(TovanicRational(other.get()).getDenominator(), 0);
  EXPECT_EQ(TovanicRational(static_cast<TovanicMetadata*>(nullptr)).getDenominator(), 0);
}

}  // namespace
