// The analyser's box list: append, insert with growth, remove, copies, scaling, the stable
// sort by left edge, the sticky status; the engine exports' life cycle and UTF16ToUTF32.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "layout_test_support.h"

namespace {

using layouttest::Engine;

// The analyser with its capacity in view.
class ProbeAnalyser : public TovanicLayoutAnalyser {
 public:
  int32_t capacity() const { return m_capacity; }
};

// The loop bound keeps getBoxesRef() from being indexed on an empty list, where it may be null.
std::vector<int> Lefts(TovanicLayoutAnalyser& a) {
  std::vector<int> out;
  for (int i = 0; i < a.getBoxCount(); ++i) out.push_back(a.getBoxesRef()[i].left);
  return out;
}

// The index is stamped when a record goes in and is not renumbered by later inserts, removals or
// sorts, so this sequence shows which records survived and where they moved.
std::vector<int> Indexes(TovanicLayoutAnalyser& a) {
  std::vector<int> out;
  for (int i = 0; i < a.getBoxCount(); ++i) out.push_back(a.getBoxesRef()[i].index);
  return out;
}

// Fields not set here, top among them, stay zero from the value initialisation, so each box is 10
// x 10 with its top at 0.
TovanicBox Box(int index, int left) {
  TovanicBox b{};
  b.index = index;
  b.left = left;
  b.right = left + 10;
  b.bottom = 10;
  b.bestScore = 99.0f;  // fields a copy must keep
  b.assembledCode = 'A';
  return b;
}

// addBox never allocates. Its failure on a fresh analyser sticks, which is why the filling part
// needs a second object, b.
TEST(BoxList, AddFillsTheAllocatedRecordsThenReportsFull) {
  ProbeAnalyser a;
  EXPECT_EQ(a.addBox(0, 1, 0, 0, 1, 1, 1.0f), 5) << "no array yet";
  EXPECT_EQ(a.status(), 5);
  ProbeAnalyser b;
  ASSERT_EQ(b.AllocateBoxes(3), 0);
  EXPECT_EQ(b.capacity(), 3);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(b.addBox(i, 2, 10 * i, 5, 10 * i + 8, 25, 2.5f), 0);
  const TovanicBox& r = b.getBoxesRef()[1];
  EXPECT_EQ(r.index, 1);
  EXPECT_EQ(r.line, 2);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 5);
  EXPECT_EQ(r.right, 18);
  EXPECT_EQ(r.bottom, 25);
  EXPECT_EQ(r.aspect, 2.5f);
  // addBox has no parameters for the fields from here on, so they must come out zero.
  EXPECT_EQ(r.bestScore, 0.0f);
  EXPECT_EQ(r.bestCode, 0);
  EXPECT_EQ(r.refineCount, 0);
  EXPECT_EQ(r.assembledCode, 0);
  EXPECT_EQ(b.addBox(3, 1, 0, 0, 1, 1, 1.0f), 5);
  EXPECT_EQ(b.getBoxCount(), 3);
}

TEST(BoxList, InsertGrowsByThirtyPercentPlusOneAndClampsThePosition) {
  ProbeAnalyser a;
  // A full array of c records grows to 1.3c truncated, plus 1: 4 gives 5 + 1 = 6, 6 gives 7 + 1 =
  // 8, 8 gives 10 + 1 = 11. The repeated 6 and 8 are insertions that fit into the spare record and
  // must not grow the array.
  const int expectedCapacity[] = {1, 2, 3, 4, 6, 6, 8, 8, 11};
  for (int i = 0; i < 9; ++i) {
    ASSERT_EQ(a.insertBox(a.getBoxCount(), i, 1, 100 + i, 0, 110 + i, 10, 1.0f), 0);
    EXPECT_EQ(a.capacity(), expectedCapacity[i]) << "after insertion " << i;
  }
  // Position below 0 inserts at the front, past the count at the end, inside moves the rest.
  ASSERT_EQ(a.insertBox(-5, 90, 1, 1, 0, 2, 1, 1.0f), 0);
  ASSERT_EQ(a.insertBox(1000, 91, 1, 2, 0, 3, 1, 1.0f), 0);
  ASSERT_EQ(a.insertBox(2, 92, 1, 3, 0, 4, 1, 1.0f), 0);
  // Position 2 is counted after 90 went to the front, so 92 lands between the records 0 and 1.
  EXPECT_EQ(Indexes(a), (std::vector<int>{90, 0, 92, 1, 2, 3, 4, 5, 6, 7, 8, 91}));
  // A record of the list itself as the source.
  const TovanicBox first = a.getBoxesRef()[0];
  // The source lies in the array that the insertion shifts and may grow, so the expected values
  // come from a copy taken by value beforehand.
  ASSERT_EQ(a.insertBox(5, &a.getBoxesRef()[0]), 0);
  EXPECT_EQ(a.getBoxesRef()[5].index, first.index);
  EXPECT_EQ(a.getBoxesRef()[5].left, first.left);
}

// The pointer overload copies the whole record, including fields that the overload with separate
// values cannot pass.
TEST(BoxList, InsertKeepsEveryFieldOfTheRecord) {
  TovanicLayoutAnalyser a;
  const TovanicBox b = Box(7, 40);
  ASSERT_EQ(a.insertBox(0, &b), 0);
  EXPECT_EQ(a.getBoxesRef()[0].bestScore, 99.0f);
  EXPECT_EQ(a.getBoxesRef()[0].assembledCode, 'A');
}

TEST(BoxList, RemoveMovesTheLaterRecordsDown) {
  TovanicLayoutAnalyser a;
  for (int i = 0; i < 5; ++i) ASSERT_EQ(a.insertBox(i, i, 1, i, 0, i + 1, 1, 1.0f), 0);
  ASSERT_EQ(a.removeBoxEntry(0), 0);
  ASSERT_EQ(a.removeBoxEntry(3), 0);  // the last one
  // Positions refer to the list as it is now: after the first two removals it holds 1, 2, 3, so
  // position 1 drops the record with index 2.
  ASSERT_EQ(a.removeBoxEntry(1), 0);
  EXPECT_EQ(Indexes(a), (std::vector<int>{1, 3}));
}

// Every status-testing operation does nothing once an operation failed, and the first failure
// is what they all report.
TEST(BoxList, TheFirstFailureSticks) {
  struct Case {
    const char* name;
    int failure;
    void (*fail)(TovanicLayoutAnalyser&);
  };
  // Status 2 stands for a bad position and 5 for a missing or full array. The lambdas capture
  // nothing, so they convert to plain function pointers.
  const Case cases[] = {
      {"index past the end", 2, [](TovanicLayoutAnalyser& a) { a.removeBoxEntry(2); }},
      {"negative index", 2, [](TovanicLayoutAnalyser& a) { a.removeBoxEntry(-1); }},
      {"full array", 5, [](TovanicLayoutAnalyser& a) { a.addBox(9, 1, 0, 0, 1, 1, 1.0f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TovanicLayoutAnalyser a;
    ASSERT_EQ(a.insertBox(0, 0, 1, 10, 0, 20, 10, 1.0f), 0);
    // Two insertions leave a capacity of exactly 2 (0 to 1 to 2), with no spare record. The
    // full-array case depends on this: with a different growth rule addBox could succeed there.
    // Position 2 is likewise the first one past the end.
    ASSERT_EQ(a.insertBox(1, 1, 1, 30, 0, 40, 10, 1.0f), 0);
    c.fail(a);
    EXPECT_EQ(a.status(), c.failure);
    // On its own this call would give 2, so the full-array case, which must still report 5, is the
    // one that proves the first status is kept.
    EXPECT_EQ(a.removeBoxEntry(5), c.failure) << "a second failure is not stored";
    EXPECT_EQ(a.insertBox(0, 5, 1, 0, 0, 1, 1, 1.0f), c.failure);
    EXPECT_EQ(a.addBox(5, 1, 0, 0, 1, 1, 1.0f), c.failure);
    EXPECT_EQ(a.removeBoxEntry(0), c.failure);
    EXPECT_EQ(a.scaleBoxes(2.0f, 2.0f), c.failure);
    EXPECT_EQ(a.AllocateBoxes(10), c.failure);
    EXPECT_EQ(a.AnalyseLayoutEx(0, 0, 10, 10, false), c.failure);
    EXPECT_EQ(a.getBoxCount(), 2);
    // Unchanged lefts show that the refused calls had no partial effect; a scaling by 2 would have
    // left 5 and 15.
    EXPECT_EQ(Lefts(a), (std::vector<int>{10, 30}));
    EXPECT_EQ(a.status(), c.failure);
  }
}

TEST(BoxList, CopiesAreCallocdAndOwnedByTheCaller) {
  TovanicLayoutAnalyser a;
  int32_t count = -1;
  // The count starts at -1 so that the 0 must have been written by the call. An empty list still
  // yields a pointer the caller has to free.
  TovanicBox* empty = a.copyBoxes(&count);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(count, 0);
  const TovanicBox zero{};
  EXPECT_EQ(std::memcmp(empty, &zero, sizeof zero), 0) << "one zeroed record";
  std::free(empty);

  const TovanicBox boxes[] = {Box(1, 50), Box(2, 10), Box(3, 30)};
  ASSERT_EQ(a.setBoxes(boxes, 3), 0);
  TovanicBox* copy = a.copyBoxes(&count);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::memcmp(copy, boxes, sizeof boxes), 0);
  std::free(copy);

  // setBoxes from the list's own records, then with no records.
  ASSERT_EQ(a.setBoxes(a.getBoxesRef() + 1, 2), 0);
  // The source range overlapped the array being replaced, so its records must be read before that
  // array is overwritten or released.
  EXPECT_EQ(Indexes(a), (std::vector<int>{2, 3}));
  ASSERT_EQ(a.setBoxes(boxes, 0), 0);
  EXPECT_EQ(a.getBoxCount(), 0);
  // A count of 0 leaves no array at all, the same state as a new engine, even though the source
  // pointer was valid.
  EXPECT_EQ(a.getBoxesRef(), nullptr);
  ASSERT_EQ(a.setBoxes(boxes, -4), 0);
  EXPECT_EQ(a.getBoxCount(), 0) << "never a negative count";
}

TEST(BoxList, AllocateKeepsTheCountWithinTheNewArray) {
  ProbeAnalyser a;
  const TovanicBox boxes[] = {Box(1, 50), Box(2, 10), Box(3, 30)};
  ASSERT_EQ(a.setBoxes(boxes, 3), 0);
  // The new array does not take over the old records: the count stays 3, but those three live
  // records are now blank and wait for the caller to fill them.
  ASSERT_EQ(a.AllocateBoxes(8), 0);
  EXPECT_EQ(a.getBoxCount(), 3) << "the count is the caller's";
  EXPECT_EQ(a.capacity(), 8);
  EXPECT_EQ(a.getBoxesRef()[0].left, 0) << "zeroed records";
  // Shrinking below the count cuts it from 3 to 2, so the count never runs past the array.
  ASSERT_EQ(a.AllocateBoxes(2), 0);
  EXPECT_EQ(a.getBoxCount(), 2);
  ASSERT_EQ(a.AllocateBoxes(0), 0);
  EXPECT_EQ(a.getBoxCount(), 0);
  EXPECT_EQ(a.capacity(), 0);
}

TEST(BoxList, ScaleTruncatesSinglePrecisionQuotients) {
  struct Case {
    float fx, fy;
    int left, top, right, bottom;  // of the box (7, -7, 100, 3)
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Quotients beyond the int range are clamped and NaN becomes 0, since a plain C++ cast is
  // undefined for both. So 7 / 0 is infinite and gives INT32_MAX, as does 7 / 1e-9, about 7e9;
  // dividing by infinity gives 0.
  const Case cases[] = {
      {1.0f, 1.0f, 7, -7, 100, 3},
      {2.0f, 2.0f, 3, -3, 50, 1},
      {0.5f, 3.0f, 14, -2, 200, 1},
      {3.0f, 0.7f, 2, -10, 33, 4},  // 3 / 0.7f = 4.2857, -7 / 0.7f = -10.0000005
      {0.0f, 1.0f, INT32_MAX, -7, INT32_MAX, 3},
      {inf, -inf, 0, 0, 0, 0},
      {nan, 1.0f, 0, -7, 0, 3},
      {1e-9f, 1.0f, INT32_MAX, -7, INT32_MAX, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fx << " " << c.fy);
    TovanicLayoutAnalyser a;
    ASSERT_EQ(a.insertBox(0, 0, 1, 7, -7, 100, 3, 1.0f), 0);
    ASSERT_EQ(a.scaleBoxes(c.fx, c.fy), 0);
    const TovanicBox& b = a.getBoxesRef()[0];
    EXPECT_EQ(b.left, c.left);
    EXPECT_EQ(b.top, c.top);
    EXPECT_EQ(b.right, c.right);
    EXPECT_EQ(b.bottom, c.bottom);
  }
}

TEST(BoxList, SorterIsAStableSortOfTheGivenRange) {
  struct Case {
    std::vector<int> lefts;
    int first, last;
    std::vector<int> indexes;  // indexes are the positions before sorting
  };
  // Both ends of the range are inclusive: 1..3 of {9, 8, 7, 6, 5} reorders 8, 7, 6 and leaves the
  // outer two alone. A range of -4..50 over three records is treated as 0..2.
  const Case cases[] = {
      {{30, 10, 20}, 0, 2, {1, 2, 0}},
      {{5, 5, 1, 5}, 0, 3, {2, 0, 1, 3}},             // equal lefts keep their order
      {{9, 8, 7, 6, 5}, 1, 3, {0, 3, 2, 1, 4}},       // only 1..3
      {{3, 2, 1}, 1, 1, {0, 1, 2}},                   // one record: nothing
      {{3, 2, 1}, 2, 0, {0, 1, 2}},                   // reversed range: nothing
      {{3, 2, 1}, -4, 50, {2, 1, 0}},                 // limited to the live records
      {{4, 4, 4, 1, 1}, 0, 4, {3, 4, 0, 1, 2}},
  };
  for (const Case& c : cases) {
    TovanicLayoutAnalyser a;
    for (size_t i = 0; i < c.lefts.size(); ++i)
      ASSERT_EQ(a.insertBox(static_cast<int>(i), static_cast<int>(i), 1, c.lefts[i], 0,
                            c.lefts[i] + 1, 1, 1.0f),
                0);
    a.hBoxesSorter(c.first, c.last);
    EXPECT_EQ(Indexes(a), c.indexes) << c.first << ".." << c.last;
  }
}

TEST(LayoutEngine, ExportsAcceptNullAndAnEmptyEngine) {
  LAYOUTANALYSIS_ClearEngine(nullptr);
  LAYOUTANALYSIS_DeleteEngine(nullptr);
  Engine e = layouttest::NewEngine();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->getBoxCount(), 0);
  EXPECT_EQ(e->getBoxesRef(), nullptr);
  // The OCR interface is absent on a new engine; the page-block tests see it set after an analysis
  // in that context.
  EXPECT_EQ(e->GetAPI(), nullptr);
  EXPECT_EQ(e->status(), 0);
  LAYOUTANALYSIS_ClearEngine(e.get());
}

TEST(LayoutEngine, Utf16ToUtf32WidensEachCodeUnitWithItsSign) {
  EXPECT_EQ(UTF16ToUTF32(nullptr), nullptr);
  struct Case {
    std::vector<uint16_t> text;
    std::vector<int32_t> expected;
  };
  // Units from 0x8000 up turn negative through sign extension: 0xD83D is 55357 - 65536 = -10179.
  // Conversion ends at the first zero, which is itself written out.
  const Case cases[] = {
      {{'1', '2', 0}, {49, 50, 0}},
      {{0}, {0}},
      {{0x7FFF, 0x8000, 0xFFFF, 0}, {32767, -32768, -1, 0}},
      {{0xD83D, 0xDE00, 'x', 0}, {-10179, -8704, 120, 0}},  // a surrogate pair stays two
      {{'a', 0, 'b', 0}, {97, 0}},
  };
  for (const Case& c : cases) {
    int32_t* out = UTF16ToUTF32(c.text.data());
    ASSERT_NE(out, nullptr);
    // Reads exactly the expected length, terminator included. In the row with an embedded zero
    // that is two elements, and nothing after them may be read.
    EXPECT_EQ(std::vector<int32_t>(out, out + c.expected.size()), c.expected);
    std::free(out);  // the host releases it with the C library's free
  }
}

}  // namespace
