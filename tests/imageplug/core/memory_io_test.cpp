// Memory streams, the three procedure sets and the path and number helpers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/TovanicIO.h"
#include "support/tn_test_support.h"

namespace {

// Messages the library sends while a stream test runs, in order, as pairs of format id and text.
// ReadOnlyStreamsRefuseWrites counts them to show that a refused write is also reported.
std::vector<std::pair<int, std::string>> g_messages;
void Record(int format, const char* text) { g_messages.push_back({format, text}); }

class MemoryStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_messages.clear();
    TOVANIC_SetOutputMessage(Record);
  }
  void TearDown() override { TOVANIC_SetOutputMessage(nullptr); }
};

// Gives n bytes that climb by 7 and wrap at 256: 1, 8, 15 and so on for seed 1. Since 7 is odd,
// the sequence repeats only after 256 bytes, so data copied from a slightly wrong offset does not
// compare equal.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

TEST_F(MemoryStreamTest, OpenGivesReadOnlyOrOwningStreams) {
  uint8_t data[5] = {1, 2, 3, 4, 5};
  TovanicMemory* ro = TOVANIC_OpenMemory(data, 5);
  ASSERT_NE(ro, nullptr);
  EXPECT_EQ(ro->owns_buffer, 0);
  EXPECT_EQ(ro->length, 5);
  EXPECT_EQ(ro->capacity, 5);
  EXPECT_EQ(TOVANIC_GetMemoryData(ro), data);
  EXPECT_EQ(TOVANIC_GetMemoryLen(ro), 5u);
  TOVANIC_CloseMemory(ro);  // never frees the caller's buffer

  // A null pointer or a zero size is enough to get an empty, growing stream instead of a view of
  // the caller's memory. In the first pair the pointer is valid but the size is 0, and the stream
  // still does not adopt it.
  for (auto [ptr, size] : {std::pair<uint8_t*, uint32_t>{data, 0}, {nullptr, 5}, {nullptr, 0}}) {
    TovanicMemory* s = TOVANIC_OpenMemory(ptr, size);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->owns_buffer, 1);
    EXPECT_EQ(s->length, 0);
    EXPECT_EQ(s->capacity, 0);
    EXPECT_EQ(s->data, nullptr);
    EXPECT_EQ(TOVANIC_TellMemory(s), 0);
    TOVANIC_CloseMemory(s);
  }
  // The remaining calls pin the results for a null stream: null data, length 0, position -1, a
  // failed seek, and 0 items read or written.
  TOVANIC_CloseMemory(nullptr);
  EXPECT_EQ(TOVANIC_GetMemoryData(nullptr), nullptr);
  EXPECT_EQ(TOVANIC_GetMemoryLen(nullptr), 0u);
  EXPECT_EQ(TOVANIC_TellMemory(nullptr), -1);
  EXPECT_FALSE(TOVANIC_SeekMemory(nullptr, 0, SEEK_SET));
  EXPECT_EQ(TOVANIC_ReadMemory(data, 1, 1, nullptr), 0u);
  EXPECT_EQ(TOVANIC_WriteMemory(data, 1, 1, nullptr), 0u);
}

// Checks the capacity after a first write, then after writes that end just below, exactly at and
// far beyond the current capacity.
TEST_F(MemoryStreamTest, FirstAllocationAndGrowthFollowTheRule) {
  struct Case {
    uint32_t first;
    int64_t capacity;
  };
  // The first buffer is the larger of 16384 and 1.2 times the bytes written, cut to a whole
  // number. 13654 x 1.2 is 16384.8 and still gives 16384, while 13655 x 1.2 is 16386 and is the
  // first size to pass the minimum.
  for (const Case& c : {Case{10, 16384}, Case{13653, 16384}, Case{13654, 16384},
                        Case{13655, 16386}, Case{20000, 24000}}) {
    TovanicMemory* s = TOVANIC_OpenMemory(nullptr, 0);
    const std::vector<uint8_t> data = Pattern(c.first);
    EXPECT_EQ(TOVANIC_WriteMemory(data.data(), 1, c.first, s), c.first);
    EXPECT_EQ(s->capacity, c.capacity) << c.first;
    EXPECT_EQ(s->length, c.first);
    EXPECT_EQ(0, memcmp(s->data, data.data(), c.first));
    TOVANIC_CloseMemory(s);
  }

  // A write ending exactly at the capacity grows the buffer; one byte less does not.
  TovanicMemory* s = TOVANIC_OpenMemory(nullptr, 0);
  const std::vector<uint8_t> data = Pattern(30000);
  ASSERT_EQ(TOVANIC_WriteMemory(data.data(), 10, 1, s), 1u);
  ASSERT_EQ(s->capacity, 16384);
  // 10 + 16373 ends at 16383, one byte short of the capacity, so the buffer stays as it is.
  ASSERT_EQ(TOVANIC_WriteMemory(data.data(), 1, 16373, s), 16373u);
  EXPECT_EQ(s->capacity, 16384);
  ASSERT_EQ(TOVANIC_WriteMemory(data.data(), 1, 1, s), 1u);  // ends at 16384
  EXPECT_EQ(s->capacity, 32768);  // max(trunc((16384 + 1) x 1.2), 2 x 16384)
  EXPECT_EQ(s->length, 16384);
  // 1.2 x (capacity + n) wins for a large write.
  ASSERT_EQ(TOVANIC_WriteMemory(data.data(), 1, 30000, s), 30000u);  // ends at 46384
  EXPECT_EQ(s->capacity, 75321);  // trunc((32768 + 30000) x 1.2) > 2 x 32768
  EXPECT_EQ(s->length, 46384);
  TOVANIC_CloseMemory(s);
}

// Calls the rule directly with capacity, position and byte count, so sizes far too large to
// allocate in a test can be checked.
TEST(MemoryGrowth, CapacityRuleInSixtyFourBits) {
  using tovanic::MemoryGrowthCapacity;
  EXPECT_EQ(MemoryGrowthCapacity(0, 0, 10), 16384);
  EXPECT_EQ(MemoryGrowthCapacity(0, 0, 20000), 24000);
  EXPECT_EQ(MemoryGrowthCapacity(0, 100000, 10), 100010);  // at least position + n
  // Doubling wins while the capacity is below 0x10000000: 2 x 0xFFFFFFF is more than 1.2 x
  // 0x10000000. From 0x10000000 on, the next case expects the 1.2 factor alone, about 322 million
  // instead of 537 million.
  EXPECT_EQ(MemoryGrowthCapacity(0xFFFFFFF, 0xFFFFFFF, 1), 2 * 0xFFFFFFFll);
  EXPECT_EQ(MemoryGrowthCapacity(0x10000000, 0x10000000, 1),
            static_cast<int64_t>((0x10000000 + 1) * 1.2));
  EXPECT_EQ(MemoryGrowthCapacity(0x10000000, 0x10000000, 0x40000000),
            static_cast<int64_t>((0x10000000 + 0x40000000ll) * 1.2));
  // size x count of 0x10000 x 0x10000 is 2^32 bytes, not 0.
  EXPECT_EQ(MemoryGrowthCapacity(0, 0, uint64_t{1} << 32),
            static_cast<int64_t>(static_cast<double>(uint64_t{1} << 32) * 1.2));
  // INT64_MAX - 1 plus 2 is one more than a signed 64-bit position can hold. The result 0 stands
  // for "no valid capacity", so a caller must test for it before allocating.
  EXPECT_EQ(MemoryGrowthCapacity(16384, INT64_MAX - 1, 2), 0);  // past the 64-bit range
}

// A read returns the number of whole items. When it comes up short, the position goes to the end
// of the stream and not just past the last item copied.
TEST_F(MemoryStreamTest, ReadsWholeItemsOnly) {
  const std::vector<uint8_t> data = Pattern(14);
  TovanicMemory* s = TOVANIC_OpenMemory(const_cast<uint8_t*>(data.data()), 14);
  ASSERT_TRUE(TOVANIC_SeekMemory(s, 4, SEEK_SET));
  uint8_t out[16];
  // The fill value shows which bytes of the output were written.
  memset(out, 0xEE, sizeof out);
  EXPECT_EQ(TOVANIC_ReadMemory(out, 4, 3, s), 2u);  // 10 bytes left: 2 items
  // The two items end at 12, but the short read moves the position on to 14, so the last 2 bytes
  // are skipped and the next read gets nothing.
  EXPECT_EQ(TOVANIC_TellMemory(s), 14);
  EXPECT_EQ(0, memcmp(out, data.data() + 4, 8));
  EXPECT_EQ(out[8], 0xEE);  // the partial item is never copied
  EXPECT_EQ(TOVANIC_ReadMemory(out, 1, 1, s), 0u);
  ASSERT_TRUE(TOVANIC_SeekMemory(s, 0, SEEK_SET));
  // Asking for zero items is not a short read, so the position stays at 0.
  EXPECT_EQ(TOVANIC_ReadMemory(out, 4, 0, s), 0u);
  EXPECT_EQ(TOVANIC_TellMemory(s), 0);
  EXPECT_EQ(TOVANIC_ReadMemory(out, 7, 2, s), 2u);
  EXPECT_EQ(0, memcmp(out, data.data(), 14));
  TOVANIC_CloseMemory(s);
}

TEST_F(MemoryStreamTest, SeeksByOriginAndRefusesNegativePositions) {
  const std::vector<uint8_t> data = Pattern(50);
  TovanicMemory* s = TOVANIC_OpenMemory(const_cast<uint8_t*>(data.data()), 50);
  struct Case {
    int64_t offset;
    int origin;
    bool ok;
    int64_t position;
  };
  // The rows run in order on one stream of 50 bytes, and each starts from the position the row
  // before left. For example, 10 plus 5 from the current position gives 15, and -1 from the end
  // gives 49. A refused seek must leave that position alone, so rows cannot be reordered without
  // new expected values. An origin of 99 is accepted, and 100 past the end is a valid position.
  // INT64_MAX from the end overflows and INT64_MIN from 150 is negative, so both are refused.
  const Case cases[] = {
      {10, SEEK_SET, true, 10},  {5, SEEK_CUR, true, 15},     {-1, SEEK_END, true, 49},
      {-1, SEEK_SET, false, 49}, {-50, SEEK_CUR, false, 49},  {-50, SEEK_END, true, 0},
      {7, 99, true, 7},          {100, SEEK_END, true, 150},  {INT64_MAX, SEEK_END, false, 150},
      {INT64_MIN, SEEK_CUR, false, 150},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TOVANIC_SeekMemory(s, c.offset, c.origin), c.ok) << c.offset << " " << c.origin;
    EXPECT_EQ(TOVANIC_TellMemory(s), c.position);
  }
  // Beyond the end: a read returns nothing and puts the position at the end.
  uint8_t b;
  EXPECT_EQ(TOVANIC_ReadMemory(&b, 1, 1, s), 0u);
  EXPECT_EQ(TOVANIC_TellMemory(s), 50);
  TovanicIO io;
  SetMemoryIO(&io);
  // Through the procedure set a seek reports 0 for success and -1 for failure, where
  // TOVANIC_SeekMemory returns true or false.
  EXPECT_EQ(io.seek_proc(s, -1, SEEK_SET), -1);
  EXPECT_EQ(io.seek_proc(s, 3, SEEK_SET), 0);
  EXPECT_EQ(io.tell_proc(s), 3);
  TOVANIC_CloseMemory(s);
}

TEST_F(MemoryStreamTest, ReadOnlyStreamsRefuseWrites) {
  std::vector<uint8_t> data = Pattern(16);
  // The stream points straight into data, so a copy is needed to see whether a refused write
  // touched the caller's bytes.
  const std::vector<uint8_t> before = data;
  TovanicMemory* s = TOVANIC_OpenMemory(data.data(), 16);
  const uint8_t x[4] = {9, 9, 9, 9};
  EXPECT_EQ(TOVANIC_WriteMemory(x, 1, 4, s), 0u);
  TovanicIO io;
  SetMemoryIO(&io);
  EXPECT_EQ(io.write_proc(const_cast<uint8_t*>(x), 4, 1, s), 0u);
  EXPECT_EQ(data, before);
  EXPECT_EQ(s->length, 16);
  EXPECT_EQ(s->position, 0);
  // One message comes from the direct call and one from the procedure, so both paths report the
  // refusal.
  ASSERT_EQ(g_messages.size(), 2u);
  EXPECT_EQ(g_messages[0].first, -1);
  EXPECT_EQ(g_messages[0].second, "Memory buffer is read only");
  TOVANIC_CloseMemory(s);
}

// Writes at three kinds of position: past the end within the buffer, past the end beyond the
// buffer, and inside the data. Length follows the furthest byte ever written.
TEST_F(MemoryStreamTest, WritesOverwriteExtendAndZeroFillGaps) {
  TovanicMemory* s = TOVANIC_OpenMemory(nullptr, 0);
  const std::vector<uint8_t> a = Pattern(10, 100);
  ASSERT_EQ(TOVANIC_WriteMemory(a.data(), 5, 2, s), 2u);
  // A write beyond the end leaves zeros in the gap, never old heap bytes.
  ASSERT_TRUE(TOVANIC_SeekMemory(s, 3000, SEEK_SET));
  ASSERT_EQ(TOVANIC_WriteMemory(a.data(), 1, 3, s), 3u);
  EXPECT_EQ(s->length, 3003);
  // The first write ended at 10, so the gap runs from 10 up to the byte before 3000.
  for (int i = 10; i < 3000; ++i) ASSERT_EQ(s->data[i], 0) << i;
  // Gap that needs the buffer to grow as well.
  ASSERT_TRUE(TOVANIC_SeekMemory(s, 40000, SEEK_SET));
  ASSERT_EQ(TOVANIC_WriteMemory(a.data(), 2, 1, s), 1u);
  EXPECT_EQ(s->length, 40002);
  // Position 40000 lies past the first buffer of 16384 bytes. The gap from 3003 is therefore
  // partly in the old buffer and partly in memory added by the growth, and both parts must read as
  // zero.
  for (int i = 3003; i < 40000; ++i) ASSERT_EQ(s->data[i], 0) << i;
  // Overwrite inside keeps the length.
  ASSERT_TRUE(TOVANIC_SeekMemory(s, 2, SEEK_SET));
  ASSERT_EQ(TOVANIC_WriteMemory(a.data(), 1, 4, s), 4u);
  EXPECT_EQ(s->length, 40002);
  // The overwrite starts at 2 and covers 4 bytes, so the position is 6 while the length stays
  // 40002.
  EXPECT_EQ(TOVANIC_TellMemory(s), 6);
  EXPECT_EQ(0, memcmp(s->data + 2, a.data(), 4));
  EXPECT_EQ(0, memcmp(s->data, a.data(), 2));
  TOVANIC_CloseMemory(s);
}

TEST_F(MemoryStreamTest, OversizedWritesFailAndLeaveTheStreamUnchanged) {
  TovanicMemory* s = TOVANIC_OpenMemory(nullptr, 0);
  const std::vector<uint8_t> a = Pattern(8);
  ASSERT_EQ(TOVANIC_WriteMemory(a.data(), 1, 8, s), 8u);
  // Copies the fields of the stream, not the buffer. The data pointer in the copy is compared only
  // and must not be freed.
  const TovanicMemory before = *s;
  struct Case {
    int64_t position;
    unsigned size, count;
  };
  // position + n past the signed 64-bit range, and buffers no machine can give.
  for (const Case& c : {Case{INT64_MAX - 1, 2, 2}, Case{INT64_MAX, 1, 1},
                        Case{int64_t{1} << 50, 1, 1}, Case{int64_t{1} << 62, 4, 1}}) {
    ASSERT_TRUE(TOVANIC_SeekMemory(s, c.position, SEEK_SET));
    EXPECT_EQ(TOVANIC_WriteMemory(a.data(), c.size, c.count, s), 0u);
    EXPECT_EQ(s->length, before.length);
    EXPECT_EQ(s->capacity, before.capacity);
    EXPECT_EQ(s->data, before.data);
    EXPECT_EQ(s->position, c.position);
  }
  EXPECT_EQ(0, memcmp(s->data, a.data(), 8));
  TOVANIC_CloseMemory(s);
}

TEST_F(MemoryStreamTest, ProcedureSetRoundTrip) {
  TovanicIO io;
  SetMemoryIO(&io);
  // Starts zeroed, so the four comparisons below pass only if CloneIO filled every pointer.
  TovanicIO copy = {};
  CloneIO(&copy, &io);
  EXPECT_EQ(copy.read_proc, _MemoryReadProc);
  EXPECT_EQ(copy.write_proc, _MemoryWriteProc);
  EXPECT_EQ(copy.seek_proc, _MemorySeekProc);
  EXPECT_EQ(copy.tell_proc, _MemoryTellProc);
  TovanicMemory* s = TOVANIC_OpenMemory(nullptr, 0);
  std::vector<uint8_t> data = Pattern(100000);
  // 100 writes of 10 x 100 bytes make 100000 bytes, so the buffer has to grow several times and
  // keep its contents. The read below asks for the same bytes with another item size, 1000 x 100.
  for (size_t off = 0; off < data.size(); off += 1000)
    ASSERT_EQ(copy.write_proc(data.data() + off, 10, 100, s), 100u);
  EXPECT_EQ(copy.tell_proc(s), 100000);
  EXPECT_EQ(copy.seek_proc(s, 0, SEEK_SET), 0);
  std::vector<uint8_t> back(100000);
  EXPECT_EQ(copy.read_proc(back.data(), 1000, 100, s), 100u);
  EXPECT_EQ(back, data);
  TOVANIC_CloseMemory(s);
}

// Random writes, seeks and reads against a plain byte-vector model of the stream.
TEST_F(MemoryStreamTest, RandomOperationsFollowAByteModel) {
  // The fixed seed repeats the same sequence of operations on every run, so a failing step can be
  // reproduced.
  tntest::Rng rng(77);
  TovanicMemory* s = TOVANIC_OpenMemory(nullptr, 0);
  TovanicIO io;
  SetMemoryIO(&io);
  std::vector<uint8_t> model;
  int64_t position = 0;
  std::vector<uint8_t> buf(4096);
  for (int step = 0; step < 3000; ++step) {
    // The added 1 keeps size from being zero, because the read case divides by it. The count may
    // be 0.
    const unsigned size = 1 + rng.below(64);
    const unsigned count = rng.below(8);
    switch (rng.below(3)) {
      case 0: {  // write
        for (unsigned i = 0; i < size * count; ++i) buf[i] = static_cast<uint8_t>(rng.next());
        ASSERT_EQ(io.write_proc(buf.data(), size, count, s), count);
        const size_t end = static_cast<size_t>(position) + size * count;
        // The model fills any gap with zeros, as the stream must. This also holds for count 0:
        // after a seek past the end, an empty write still extends the length to the position.
        if (model.size() < end) model.resize(end, 0);
        std::copy(buf.begin(), buf.begin() + size * count, model.begin() + position);
        position = static_cast<int64_t>(end);
        break;
      }
      case 1: {  // seek, sometimes past the end or before the start
        // The offset of -50 makes some targets negative, and the added 200 puts some past the end.
        // Only negative ones may fail.
        const int64_t target = static_cast<int64_t>(rng.below(static_cast<uint32_t>(model.size()) + 200)) - 50;
        const bool ok = io.seek_proc(s, target, SEEK_SET) == 0;
        ASSERT_EQ(ok, target >= 0);
        if (ok) position = target;
        break;
      }
      default: {  // read whole items
        const unsigned got = io.read_proc(buf.data(), size, count, s);
        const int64_t left = static_cast<int64_t>(model.size()) - position;
        // A position at or past the end leaves nothing to read. Otherwise only complete items
        // count: with 25 bytes left and items of 10, at most 2 can be read.
        const unsigned whole = left <= 0 ? 0 : static_cast<unsigned>(std::min<int64_t>(count, left / size));
        ASSERT_EQ(got, whole);
        ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + got * size, model.begin() + position));
        // A short read ends at the length of the stream. That may even move the position back, if
        // a seek had put it past the end.
        position = got < count ? static_cast<int64_t>(model.size()) : position + got * size;
        break;
      }
    }
    ASSERT_EQ(io.tell_proc(s), position);
    ASSERT_EQ(s->length, static_cast<int64_t>(model.size()));
    // Checked after each step, so a growth error shows at the operation that caused it and not in
    // the final comparison.
    ASSERT_GE(s->capacity, s->length);
  }
  EXPECT_TRUE(model.empty() || std::equal(model.begin(), model.end(), s->data));
  TOVANIC_CloseMemory(s);
}

// Runs the same kind of calls through a FILE pointer and then through a descriptor. The second
// block depends on the 1000 bytes the first one wrote and closed.
TEST(FileProcedures, StandardStreamsAndDescriptors) {
  const std::string path = tntest::TempPath("io_sets.bin");
  const std::vector<uint8_t> data = Pattern(1000);
  {
    FILE* f = fopen(path.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    TovanicIO io;
    SetFileIO(&io);
    EXPECT_EQ(io.write_proc(const_cast<uint8_t*>(data.data()), 100, 10, f), 10u);
    EXPECT_EQ(io.tell_proc(f), 1000);
    EXPECT_EQ(io.seek_proc(f, -10, SEEK_END), 0);
    EXPECT_EQ(io.tell_proc(f), 990);
    uint8_t buf[30];
    EXPECT_EQ(io.read_proc(buf, 4, 5, f), 2u);  // 10 bytes left
    EXPECT_EQ(io.seek_proc(f, 100, SEEK_SET), 0);
    EXPECT_EQ(io.read_proc(buf, 3, 10, f), 10u);
    EXPECT_EQ(0, memcmp(buf, data.data() + 100, 30));
    EXPECT_NE(io.seek_proc(f, -5, SEEK_SET), 0);
    fclose(f);
  }
  {
    const int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // The descriptor number itself is carried in the handle pointer. It points to nothing and must
    // not be dereferenced.
    void* handle = reinterpret_cast<void*>(static_cast<uintptr_t>(fd));
    TovanicIO io;
    SetFDIO(&io);
    uint8_t buf[64];
    EXPECT_EQ(io.seek_proc(handle, 500, SEEK_SET), 0);
    EXPECT_EQ(io.tell_proc(handle), 500);
    EXPECT_EQ(io.read_proc(buf, 8, 8, handle), 8u);
    EXPECT_EQ(0, memcmp(buf, data.data() + 500, 64));
    EXPECT_EQ(io.seek_proc(handle, -6, SEEK_END), 0);
    // The position is 994 here, so 6 bytes remain and hold one item of 4.
    EXPECT_EQ(io.read_proc(buf, 4, 4, handle), 1u);  // 6 bytes: one whole item
    EXPECT_NE(io.seek_proc(handle, -1, SEEK_SET), 0);
    // Seeks to the end first, so the 15 bytes are appended: 1000 + 15 gives the 1015 that the tell
    // and the final file size expect.
    EXPECT_EQ(io.seek_proc(handle, 0, SEEK_END), 0);
    EXPECT_EQ(io.write_proc(const_cast<uint8_t*>(data.data()), 5, 3, handle), 3u);
    EXPECT_EQ(io.tell_proc(handle), 1015);
    close(fd);
    // A closed descriptor: every call fails.
    EXPECT_EQ(io.read_proc(buf, 1, 1, handle), 0u);
    EXPECT_EQ(io.write_proc(buf, 1, 1, handle), 0u);
    EXPECT_NE(io.seek_proc(handle, 0, SEEK_SET), 0);
    EXPECT_EQ(io.tell_proc(handle), -1);
  }
  EXPECT_EQ(tntest::ReadFile(path).size(), 1015u);
}

TEST(PathHelpers, ItoaInEveryBase) {
  // The longest result is the smallest int in base 2: a sign, 32 digits and the terminator, 34
  // characters in all.
  char buf[40];
  struct Case {
    int value, base;
    const char* text;
  };
  // Bases 1 and 37 lie outside 2 to 36 and give an empty string. Negative values print a sign and
  // the magnitude in every base shown, and digits above 9 are lower-case letters.
  const Case cases[] = {{-255, 16, "-ff"}, {255, 1, ""},     {255, 37, ""},
                        {0, 10, "0"},      {5, 2, "101"},    {INT_MIN, 10, "-2147483648"},
                        {INT_MAX, 36, "zik0zj"}, {-35, 36, "-z"}, {INT_MIN, 2, "-10000000000000000000000000000000"}};
  for (const Case& c : cases) EXPECT_STREQ(_itoa(c.value, buf, c.base), c.text) << c.value;
  EXPECT_EQ(_itoa(1, nullptr, 10), nullptr);
}

TEST(PathHelpers, Utf8DecodingByteByByte) {
  // a, e-acute, euro sign, a 4-byte code point, then a 4-byte lead with a value past 0x10FFFF.
  const char text[] = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF7\xBF\xBF\xBFz";
  const std::wstring w = UTF8_to_wchar(text);
  // The 4-byte lead and its three continuation bytes add up to 0x1FFFFF, so nothing is produced
  // for them, and decoding goes on with the 'z'. Holding 0x1F600 in one element needs a wchar_t of
  // more than 16 bits.
  const std::wstring expected = {L'a', wchar_t(0xE9), wchar_t(0x20AC), wchar_t(0x1F600), L'z'};
  EXPECT_EQ(w, expected);
  EXPECT_TRUE(UTF8_to_wchar(nullptr).empty());
  EXPECT_EQ(get_wstring("plain"), L"plain");
  EXPECT_EQ(convertToString(L"plain"), "plain");
}

TEST(PathHelpers, OpenAndDeleteFiles) {
  const std::string path = tntest::TempPath("helper_file.txt");
  FILE* f = utf8fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("hello", f);
  fclose(f);
  // Widens the path one char at a time, which is right only for an ASCII path.
  const std::wstring wpath(path.begin(), path.end());
  FILE* g = _wfopen(wpath.c_str(), L"rb");
  ASSERT_NE(g, nullptr);
  char buf[8] = {};
  EXPECT_EQ(fread(buf, 1, 5, g), 5u);
  fclose(g);
  EXPECT_STREQ(buf, "hello");
  EXPECT_TRUE(DeleteFileW(wpath.c_str()));
  // The wide call has just removed the file, so the second delete must fail. The file is then
  // created again to see the narrow call succeed.
  EXPECT_FALSE(DeleteFile(path.c_str()));
  f = utf8fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_TRUE(DeleteFile(path.c_str()));
  EXPECT_EQ(utf8fopen(nullptr, "rb"), nullptr);
  EXPECT_FALSE(DeleteFile(nullptr));
}

}  // namespace
