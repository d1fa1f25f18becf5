// Optical mark detection: every item of a PIL-drawn 300-dpi form decided right; the threshold,
// area, decider and driver rules as tables; index checks of the item exports; allocation
// failures and a sweep of random pages, areas and sensitivities.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "omr_test_support.h"
#include "vision/ocr/TovanicOmr.h"

namespace {

using omrtest::Raw;

struct MarksDeleter {
  void operator()(tagOMRMarks* m) const { TOVANICOMR_DeleteMarks(m); }
};
struct ConfidenceDeleter {
  void operator()(tagOMRConfidence* c) const { TOVANICOMR_DeleteConfidence(c); }
};
using Marks = std::unique_ptr<tagOMRMarks, MarksDeleter>;
using Confidence = std::unique_ptr<tagOMRConfidence, ConfidenceDeleter>;

struct Item {
  std::string kind, how;
  int x1, y1, x2, y2;
  bool marked;
};

struct Detection {
  int status = -1;
  int marked = -1;
  std::vector<int> results, confidences;
};

// Runs one detection for a group of items. The page must have 1 bit per pixel, because the depth
// is passed as a fixed 1. items[i] becomes index i in both sets, and the answers are copied out
// before the sets are freed on return.
Detection Detect(const Raw& page, const std::vector<Item>& items, bool oval, int mode,
                 double sensitivity) {
  const int n = static_cast<int>(items.size());
  Marks marks(TOVANICOMR_OMRNewMarks(n));
  Confidence confidence(TOVANICOMR_NewConfidence(n));
  for (int i = 0; i < n; ++i)
    TOVANICOMR_SetMarkItemArea(marks.get(), i, items[i].x1, items[i].y1, items[i].x2, items[i].y2);
  Detection d;
  const auto run = oval ? TOVANICOMR_OMRDetectOvalMarks : TOVANICOMR_OMRDetectMarks;
  d.status = run(page.bits.data(), marks.get(), confidence.get(), mode, 0, 0, 1, page.stride,
                 sensitivity);
  d.marked = marks->markedCount;
  for (int i = 0; i < n; ++i) {
    d.results.push_back(TOVANICOMR_GetMarkItemResult(marks.get(), i));
    d.confidences.push_back(TOVANICOMR_GetItemConfidence(confidence.get(), i));
  }
  return d;
}

TEST(MarkForm, EveryItemIsDecidedRight) {
  const Raw page = omrtest::LoadPnm(omrtest::Fixtures() + "/marks.pbm");
  std::ifstream in(omrtest::Fixtures() + "/marks.txt");
  std::vector<Item> all;
  Item it;
  int marked;
  // Extraction stops at the end of the file or at the first field that does not parse, so a
  // damaged line would drop the rest unnoticed; the exact count of 70 catches that.
  while (in >> it.kind >> it.how >> it.x1 >> it.y1 >> it.x2 >> it.y2 >> marked) {
    it.marked = marked != 0;
    all.push_back(it);
  }
  ASSERT_EQ(all.size(), 70u);
  struct Group {
    const char* kind;
    bool oval;
    std::vector<int> modes;
  };
  const Group groups[] = {{"square", false, {0, 2}},
                          {"oval", true, {0, 2}},
                          {"letter", false, {1}},
                          {"letteroval", true, {1}}};
  for (const Group& g : groups) {
    std::vector<Item> items;
    for (const Item& i : all)
      if (i.kind == g.kind) items.push_back(i);
    for (int mode : g.modes)
      for (double sensitivity : {0.5, 2.0}) {
        SCOPED_TRACE(testing::Message() << g.kind << " mode " << mode << " sensitivity " << sensitivity);
        const Detection d = Detect(page, items, g.oval, mode, sensitivity);
        ASSERT_EQ(d.status, 0);
        int expected = 0;
        for (size_t i = 0; i < items.size(); ++i) {
          expected += items[i].marked;
          EXPECT_EQ(d.results[i], items[i].marked ? 1 : 0)
              << "item " << i << " (" << items[i].how << ") confidence " << d.confidences[i];
          if (items[i].how == "solid" || items[i].how == "fill") {
            EXPECT_EQ(d.confidences[i], 100) << "item " << i << ": a box over 80 % black";
          }
          EXPECT_GE(d.confidences[i], 0);
        }
        EXPECT_EQ(d.marked, expected);
      }
  }
}

// The threshold is 1 - sensitivity. Up to sensitivity 1 it is held within 0.1 to 0.9: 0.95 would
// give 0.05 and becomes 0.1, -3 would give 4 and becomes 0.9. Above 1 these limits do not apply,
// so 1.5 gives -0.5.
TEST(MarkRules, SensitivityToThreshold) {
  const struct {
    double sensitivity, threshold;
  } cases[] = {{0.95, 0.1}, {0.05, 0.9}, {0.5, 0.5}, {2, -1}, {1.5, -0.5},
               {1, 0.1},    {0.92, 0.1}, {0, 0.9},  {-3, 0.9}, {0.85, 1 - 0.85}};
  // The comparison is exact, which is why the last case is written 1 - 0.85: the subtraction does
  // not yield the same double as the literal 0.15.
  for (const auto& c : cases)
    EXPECT_EQ(tn::ocr::MarkThreshold(c.sensitivity), c.threshold) << c.sensitivity;
}

TEST(MarkRules, AreasAreNormalisedAndClamped) {
  Marks m(TOVANICOMR_OMRNewMarks(2));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->markedCount, 0);
  EXPECT_EQ(m->count, 2);
  struct Case {
    bool ex;
    int x1, y1, x2, y2, maxX, maxY;
    int64_t left, top, right, bottom;
  };
  // Corners are sorted per axis and clamped, by the plain setter to 0..9999999 and by the Ex
  // setter to 0..maxX and 0..maxY, which may be higher, as 15000000 is. With limits 100 and 200,
  // (120, -3) to (40, 300) becomes 40, 0, 100, 200. A negative limit counts as 0, so both x values
  // of the last row end at 0.
  const Case cases[] = {
      {false, 50, 80, 10, 20, 0, 0, 10, 20, 50, 80},
      {false, -5, 12000000, 3, 4, 0, 0, 0, 4, 3, 9999999},
      {false, 2147483647, -2147483647 - 1, 7, 7, 0, 0, 7, 0, 9999999, 7},
      {true, 120, -3, 40, 300, 100, 200, 40, 0, 100, 200},
      {true, 20000000, 5, 1, 6, 15000000, 9, 1, 5, 15000000, 6},
      {true, 30, 30, 50, 50, -5, 40, 0, 30, 0, 40},
  };
  for (const Case& c : cases) {
    if (c.ex)
      TOVANICOMR_SetMarkItemAreaEx(m.get(), 1, c.x1, c.y1, c.x2, c.y2, c.maxX, c.maxY);
    else
      TOVANICOMR_SetMarkItemArea(m.get(), 1, c.x1, c.y1, c.x2, c.y2);
    const tagOMRMarkArea& a = m->areas[1];
    EXPECT_EQ(a.left, c.left) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    EXPECT_EQ(a.top, c.top);
    EXPECT_EQ(a.right, c.right);
    EXPECT_EQ(a.bottom, c.bottom);
  }
  // Indexes outside the set are ignored (setters) or answered with 0 (getters).
  TOVANICOMR_SetMarkItemArea(m.get(), 0, 1, 2, 3, 4);
  const tagOMRMarkArea before = m->areas[0];
  for (int index : {-1, 2, 1 << 30}) {
    TOVANICOMR_SetMarkItemArea(m.get(), index, 9, 9, 9, 9);
    TOVANICOMR_SetMarkItemAreaEx(m.get(), index, 9, 9, 9, 9, 9, 9);
    EXPECT_EQ(TOVANICOMR_GetMarkItemResult(m.get(), index), 0);
  }
  EXPECT_EQ(m->areas[0].left, before.left);
  EXPECT_EQ(m->areas[0].bottom, before.bottom);
  EXPECT_EQ(m->areas[1].right, 0);
  Confidence c(TOVANICOMR_NewConfidence(2));
  c->confidences[0] = 17;
  c->confidences[1] = 18;
  EXPECT_EQ(TOVANICOMR_GetItemConfidence(c.get(), 1), 18);
  EXPECT_EQ(TOVANICOMR_GetItemConfidence(c.get(), 2), 0);
  EXPECT_EQ(TOVANICOMR_GetItemConfidence(c.get(), -1), 0);
  EXPECT_EQ(TOVANICOMR_GetItemConfidence(nullptr, 0), 0);
  EXPECT_EQ(TOVANICOMR_GetMarkItemResult(nullptr, 0), 0);
  TOVANICOMR_SetMarkItemArea(nullptr, 0, 1, 2, 3, 4);
  TOVANICOMR_DeleteMarks(nullptr);
  TOVANICOMR_DeleteConfidence(nullptr);
  EXPECT_EQ(TOVANICOMR_GetVersion(), 107);
}

// Deciders on drawn boxes. Shapes are drawn at (10, 10) of a blank page; the blob box is the
// drawn box.
struct DeciderCase {
  const char* why;
  tn::ocr::MarkDecider decide;
  int w, h;                            // box
  void (*draw)(Raw&, int w, int h);    // relative to (10, 10)
  int itemArea;
  double threshold;
  // Starting values of the in-out arguments. state carries the area of the largest box so far, -1
  // for none; a refused box smaller than that must leave the confidence alone.
  int state0, confidence0;
  bool marked;
  int confidence, state;
};

void Solid(Raw& p, int w, int h) { p.Fill(10, 10, 10 + w, 10 + h); }
// Leaves 3 black pixels on each side: for w = 50 the white runs from column 13 to 56, and black
// from 57 to 59.
void Frame3(Raw& p, int w, int h) {
  Solid(p, w, h);
  p.Fill(13, 13, 10 + w - 3, 10 + h - 3, false);
}
// One black pixel per row: 40 of 1600 in a 40 x 40 box, or 2.5 %, which is below the 0.05 fill
// limit.
void Diagonal(Raw& p, int w, int) {
  for (int i = 0; i < w; ++i) p.SetBlack(10 + i, 10 + i);
}
void FrameAndBlock(Raw& p, int w, int h) {
  Frame3(p, w, h);
  p.Fill(25, 25, 45, 45);  // 20 x 20 centred in 50 x 50
}
void SmallFill(Raw& p, int, int) {  // 12 of 25
  for (int i = 0; i < 12; ++i) p.SetBlack(10 + i % 5, 10 + i / 5);
}
void RingAndCore(Raw& p, int w, int h) {
  Frame3(p, w, h);
  p.Fill(22, 18, 58, 38);  // 36 x 20: cols 12..47, rows 8..27 of the box
}
void FrameAndBar(Raw& p, int w, int h) {
  Frame3(p, w, h);
  p.Fill(30, 24, 50, 32);  // 20 x 8: cols 20..39, rows 14..21 of the box
}

TEST(MarkRules, Deciders) {
  using namespace tn::ocr;
  // The expected state is the box area w * h, unless a larger one came in. With an item of 3600
  // the 5 % limit is 180: 13 x 13 = 169 is refused, 14 x 14 = 196 passes. For characters the limit
  // is 30 %, which is 1153.2 of 3844, so 20 x 28 = 560 is refused although it is well over 5 %.
  // The sides may differ by a factor of 3 at most, so 30 x 10 passes and 31 x 10 does not.
  const DeciderCase cases[] = {
      {"3x as wide as high passes", DetectMarkSquareEmpty, 30, 10, Solid, 3600, -1, -1, 7, true, 100, 300},
      {"one pixel wider is refused", DetectMarkSquareEmpty, 31, 10, Solid, 3600, -1, -1, 7, false, 100, 310},
      {"3x as high as wide passes", DetectMarkSquareCharacter, 10, 30, Solid, 900, -1, -1, 7, true, 100, 300},
      {"refused, not the largest: confidence kept", DetectMarkSquareEmpty, 31, 10, Solid, 3600, -1, 5000, 42, false, 42, 5000},
      {"below 5 % of the item", DetectMarkSquareEmpty, 13, 13, Solid, 3600, -1, -1, 7, false, 100, 169},
      {"5 % of the item", DetectMarkSquareEmpty, 14, 14, Solid, 3600, -1, -1, 7, true, 100, 196},
      {"fill below 0.05", DetectMarkSquareEmpty, 40, 40, Diagonal, 3600, -1, -1, 7, false, 100, 1600},
      {"empty frame", DetectMarkSquareEmpty, 50, 50, Frame3, 3844, -1, -1, 7, false, 100, 2500},
      {"frame with a block: q 0.784", DetectMarkSquareEmpty, 50, 50, FrameAndBlock, 3844, 0.5, -1, 7, true, 78, 2500},
      {"T -0.5 never refuses inside", DetectMarkSquareEmpty, 50, 50, Frame3, 3844, -0.5, -1, 7, true, 0, 2500},
      {"character: empty frame", DetectMarkSquareCharacter, 50, 50, Frame3, 3844, -1, -1, 7, false, 100, 2500},
      {"character: below 30 % of the item", DetectMarkSquareCharacter, 20, 28, Solid, 3844, -1, -1, 7, false, 100, 560},
      {"inner rectangle too small", DetectMarkSquareEmpty, 5, 5, SmallFill, 400, -1, -1, 7, true, 100, 25},
      {"oval: empty ring", DetectMarkOvalEmpty, 60, 36, Frame3, 3456, -1, -1, 7, false, 100, 2160},
      {"oval: gate at T 0.5", DetectMarkOvalEmpty, 60, 36, Frame3, 5000, 0.5, -1, 7, false, 100, 2160},
      {"oval: core accepted at T 0.9", DetectMarkOvalEmpty, 60, 36, RingAndCore, 2000, 0.9, -1, 7, true, 100, 2160},
      {"oval: solid", DetectMarkOvalEmpty, 60, 36, Solid, 3456, -1, -1, 7, true, 100, 2160},
      {"oval character: empty ring", DetectMarkOvalCharacter, 60, 36, Frame3, 3456, -1, -1, 7, false, 100, 2160},
      {"oval character: r 0.25", DetectMarkOvalCharacter, 60, 36, FrameAndBar, 3456, -1, -1, 7, false, 50, 2160},
      {"oval character: r 0.25 at T 0.2", DetectMarkOvalCharacter, 60, 36, FrameAndBar, 3456, MarkThreshold(0.8), -1, 7, true, 6, 2160},
      {"oval character: below 30 %", DetectMarkOvalCharacter, 30, 20, Solid, 3456, -1, -1, 7, false, 100, 600},
  };
  for (const DeciderCase& c : cases) {
    // Each row needs a fresh page, or earlier shapes would show through. The shapes must fit 100 x
    // 80 from (10, 10), because drawing has no bounds check.
    Raw page = omrtest::Blank1(100, 80);
    c.draw(page, c.w, c.h);
    int32_t confidence = c.confidence0, state = c.state0;
    // Starts as the opposite of the expected answer, so a decider that returns without writing it
    // fails.
    bool marked = !c.marked;
    // The rectangle includes its right and bottom edges, unlike Raw::Fill, hence the -1: a box 30
    // wide runs from 10 to 39.
    c.decide(page.bits.data(), tagTVC_RECT{10, 10, 10 + c.w - 1, 10 + c.h - 1}, page.stride, 0, 0,
             c.itemArea, c.threshold, confidence, state, marked);
    EXPECT_EQ(marked, c.marked) << c.why;
    EXPECT_EQ(confidence, c.confidence) << c.why;
    EXPECT_EQ(state, c.state) << c.why;
  }
}

// A page with three items: solid squares in the first and the third, nothing in the second.
struct SmallForm {
  Raw page = omrtest::Blank1(300, 100);
  Marks marks{TOVANICOMR_OMRNewMarks(3)};
  Confidence confidence{TOVANICOMR_NewConfidence(3)};
  SmallForm() {
    page.Fill(20, 20, 60, 60);
    page.Fill(220, 20, 260, 60);
    TOVANICOMR_SetMarkItemArea(marks.get(), 0, 10, 10, 70, 70);
    TOVANICOMR_SetMarkItemArea(marks.get(), 1, 110, 10, 170, 70);
    TOVANICOMR_SetMarkItemArea(marks.get(), 2, 210, 10, 270, 70);
  }
  // A null bits pointer selects the form's own page, so Run cannot hand a null page to the export.
  int Run(int bpp = 1, const unsigned char* bits = nullptr) {
    return TOVANICOMR_OMRDetectMarks(bits ? bits : page.bits.data(), marks.get(), confidence.get(),
                                     0, 0, 0, bpp, page.stride, 2.0);
  }
};

int g_tracerCalls = 0;
// The first two calls go to the real tracer. The third returns 3 without touching count or rects,
// so the driver has to manage with whatever it put there itself.
int FailingThirdTrace(unsigned char* bits, int bpp, int stride, int left, int top, int width,
                      int height, int* count, tagTVC_RECT** rects, bool four) {
  if (++g_tracerCalls == 3) return 3;
  return IdentifyBlobs(bits, bpp, stride, left, top, width, height, count, rects, four);
}

// The runs build on each other: both sets keep their contents in between, and several checks ask
// which old values survive.
TEST(MarkDriver, FailuresKeepTheItemsBefore) {
  SmallForm f;
  ASSERT_EQ(f.Run(), 0);
  EXPECT_EQ(f.marks->markedCount, 2);
  EXPECT_EQ(f.marks->results[0], 1);
  EXPECT_EQ(f.marks->results[1], 0);
  EXPECT_EQ(f.confidence->confidences[1], 0) << "an area without black";
  EXPECT_EQ(f.marks->results[2], 1);
  EXPECT_EQ(f.confidence->confidences[2], 100);
  // Not 1 bit per pixel: 2 at the first item; the later items keep the last results.
  EXPECT_EQ(f.Run(8), 2);
  // Even a refused run sets markedCount afresh and clears the item at which it stopped.
  EXPECT_EQ(f.marks->markedCount, 0);
  EXPECT_EQ(f.marks->results[0], 0);
  EXPECT_EQ(f.confidence->confidences[0], 0);
  EXPECT_EQ(f.marks->results[2], 1);
  EXPECT_EQ(f.confidence->confidences[2], 100);
  f.page.Fill(220, 20, 260, 60, false);
  EXPECT_EQ(f.Run(1, nullptr), 0);
  EXPECT_EQ(f.marks->results[2], 0);
  // The tracer failing at the third item: the first two decided and counted.
  f.marks->results[2] = 7;
  // The 7s are planted so that the zeros checked below can only come from the driver, which must
  // clear the item that failed.
  f.confidence->confidences[2] = 7;
  tn::ocr::g_markBlobTracer = FailingThirdTrace;
  // Status 3 needs a third call, so the blank second item has to be traced as well.
  g_tracerCalls = 0;
  const int status = f.Run();
  // Put back at once, since the hook is global and other tests detect through it.
  tn::ocr::g_markBlobTracer = IdentifyBlobs;
  EXPECT_EQ(status, 3);
  EXPECT_EQ(f.marks->markedCount, 1);
  EXPECT_EQ(f.marks->results[0], 1);
  EXPECT_EQ(f.marks->results[2], 0);
  EXPECT_EQ(f.confidence->confidences[2], 0);
}

TEST(MarkDriver, BadArguments) {
  SmallForm f;
  EXPECT_EQ(TOVANICOMR_OMRDetectMarks(f.page.bits.data(), nullptr, f.confidence.get(), 0, 0, 0, 1,
                                      f.page.stride, 2.0),
            2);
  Confidence small(TOVANICOMR_NewConfidence(2));
  f.marks->markedCount = 9;
  EXPECT_EQ(TOVANICOMR_OMRDetectOvalMarks(f.page.bits.data(), f.marks.get(), small.get(), 0, 0, 0,
                                          1, f.page.stride, 2.0),
            2)
      << "fewer confidences than items";
  EXPECT_EQ(TOVANICOMR_OMRDetectMarks(f.page.bits.data(), f.marks.get(), nullptr, 0, 0, 0, 1,
                                      f.page.stride, 2.0),
            2);
  EXPECT_EQ(f.Run(1, nullptr), 0);
  // No items: 0 and nothing else needed.
  Marks none(TOVANICOMR_OMRNewMarks(0));
  ASSERT_TRUE(none);
  none->markedCount = 5;
  // With no items, the null page, the missing confidences and the depth of 8 raise no error. The
  // planted 5 must still become 0.
  EXPECT_EQ(TOVANICOMR_OMRDetectMarks(nullptr, none.get(), nullptr, 0, 0, 0, 8, 0, 2.0), 0);
  EXPECT_EQ(none->markedCount, 0);
  none->count = -3;
  EXPECT_EQ(TOVANICOMR_OMRDetectOvalMarks(nullptr, none.get(), nullptr, 0, 0, 0, 8, 0, 2.0), 0);
  // Puts back the count the set was made with before its deleter runs.
  none->count = 0;
  EXPECT_EQ(TOVANICOMR_OMRNewMarks(-1), nullptr);
  EXPECT_EQ(TOVANICOMR_NewConfidence(-1), nullptr);
}

TEST(MarkDriver, BlobLoopStopsAtALargeRefusedBox) {
  // A 100 x 100 item (limit 3000): a solid block above an empty frame. The frame's top row is
  // lower, so it is traced first.
  for (int frame : {60, 40}) {
    Raw page = omrtest::Blank1(130, 130);
    // 25 x 25 = 625 pixels, above 5 % of the item, so the block is accepted once it is reached.
    // Rows 35 to 39 stay white and keep it apart from the frame.
    page.Fill(40, 10, 65, 35);
    page.Fill(10, 40, 10 + frame, 40 + frame);
    // Leaves an outline one pixel wide: for 60 it spans columns 10 to 69 and rows 40 to 99, inside
    // the item's area.
    page.Fill(11, 41, 9 + frame, 39 + frame, false);
    Marks m(TOVANICOMR_OMRNewMarks(1));
    Confidence c(TOVANICOMR_NewConfidence(1));
    TOVANICOMR_SetMarkItemArea(m.get(), 0, 5, 5, 105, 105);
    ASSERT_EQ(TOVANICOMR_OMRDetectMarks(page.bits.data(), m.get(), c.get(), 0, 0, 0, 1,
                                        page.stride, 2.0),
              0);
    // 59 x 60 > 3000 ends the loop; 39 x 40 does not.
    EXPECT_EQ(m->results[0], frame == 40 ? 1 : 0) << frame;
    // Both endings report 100, from the refused empty frame in one case and from the solid block
    // in the other, so only the result tells them apart.
    EXPECT_EQ(c->confidences[0], 100) << frame;
  }
}

// g_failAt is the zero-based number of the call that fails; -1 matches no call, since the counter
// runs up from 0.
int g_allocations = 0, g_failAt = -1;
void* CountingAllocation(size_t size) {
  return g_allocations++ == g_failAt ? nullptr : std::malloc(size);
}

TEST(MarkDriver, ConstructorsLeaveNothingWhenMemoryRunsOut) {
  tn::ocr::g_omrAllocate = CountingAllocation;
  // The loop variable is the global that the hook reads. Failing calls 0, 1 and 2 in turn makes
  // each allocation of a mark set the one that is refused, and the counter restarts for each
  // constructor.
  for (g_failAt = 0; g_failAt < 3; ++g_failAt) {
    g_allocations = 0;
    EXPECT_EQ(TOVANICOMR_OMRNewMarks(4), nullptr) << g_failAt;
    g_allocations = 0;
    if (g_failAt < 2) {
      EXPECT_EQ(TOVANICOMR_NewConfidence(4), nullptr) << g_failAt;
    }
  }
  // Needed before the good attempts: the loop leaves g_failAt at 3 and the counter at 0, so their
  // fourth allocation would fail.
  g_failAt = -1;
  tagOMRMarks* m = TOVANICOMR_OMRNewMarks(4);
  tagOMRConfidence* c = TOVANICOMR_NewConfidence(4);
  // Restored before the assertions, which leave the test on failure and would keep the counting
  // hook in place for later tests.
  tn::ocr::g_omrAllocate = std::malloc;
  ASSERT_NE(m, nullptr);
  ASSERT_NE(c, nullptr);
  TOVANICOMR_DeleteMarks(m);  // leaks of the failed attempts show under LSan
  TOVANICOMR_DeleteConfidence(c);
}

// Blocks handed out filled with a byte of the test's choosing, as a host's allocator may leave
// them: nothing the exports answer may depend on it.
uint8_t g_fillByte = 0;
// The blocks come from std::malloc, so the sets can still be deleted after the hook has been put
// back.
void* FillingAllocation(size_t size) {
  void* block = std::malloc(size);
  if (block != nullptr) std::memset(block, g_fillByte, size);
  return block;
}

TEST(MarkDriver, FreshSetsAnswerZeroWhateverTheAllocatorLeft) {
  // A page with ink at its corner (where an unset area lies) and a solid box for item 0.
  Raw page = omrtest::Blank1(40, 40);
  page.Fill(0, 0, 4, 4);
  page.Fill(20, 20, 32, 32);
  for (uint8_t fill : {uint8_t{0xBE}, uint8_t{0x41}}) {
    SCOPED_TRACE(static_cast<int>(fill));
    g_fillByte = fill;
    tn::ocr::g_omrAllocate = FillingAllocation;
    Marks m(TOVANICOMR_OMRNewMarks(3));
    Confidence c(TOVANICOMR_NewConfidence(3));
    tn::ocr::g_omrAllocate = std::malloc;
    ASSERT_TRUE(m && c);
    // Asks through the getters and lists result and confidence item by item, so {1, 100, 0, 0, 0,
    // 0} reads as item 0 marked at 100 and the others at zero.
    const auto answers = [&] {
      std::vector<int> v;
      for (int i = 0; i < 3; ++i)
        v.insert(v.end(), {TOVANICOMR_GetMarkItemResult(m.get(), i),
                           TOVANICOMR_GetItemConfidence(c.get(), i)});
      return v;
    };
    const std::vector<int> zero(6, 0);
    EXPECT_EQ(answers(), zero) << "before any detection";
    for (int i = 0; i < 3; ++i) {
      const tagOMRMarkArea& a = m->areas[i];
      EXPECT_TRUE(a.left == 0 && a.top == 0 && a.right == 0 && a.bottom == 0) << i;
    }
    // Refused at the first item: nothing was written for the others.
    EXPECT_EQ(TOVANICOMR_OMRDetectMarks(page.bits.data(), m.get(), c.get(), 0, 0, 0, 8,
                                        page.stride, 2.0),
              2);
    EXPECT_EQ(answers(), zero) << "after a refused detection";
    // Only item 0's area set: the unset ones trace nothing, not even the corner's ink.
    TOVANICOMR_SetMarkItemArea(m.get(), 0, 15, 15, 35, 35);
    for (bool oval : {false, true}) {
      const auto run = oval ? TOVANICOMR_OMRDetectOvalMarks : TOVANICOMR_OMRDetectMarks;
      EXPECT_EQ(run(page.bits.data(), m.get(), c.get(), 0, 0, 0, 1, page.stride, 2.0), 0);
      EXPECT_EQ(answers(), (std::vector<int>{1, 100, 0, 0, 0, 0})) << oval;
      EXPECT_EQ(m->markedCount, 1);
    }
  }
}

TEST(MarkDriver, RandomPagesAreasAndSensitivities) {
  tntest::Rng rng(121);
  const double sensitivities[] = {-1, 0, 0.5, 1, 1.5, 2, 10, 1e300,
                                  std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()};
  for (int round = 0; round < 40; ++round) {
    Raw page = omrtest::Blank1(160, 120);
    const int density = 1 + static_cast<int>(rng.below(60));
    for (int y = 0; y < page.height; ++y)
      for (int x = 0; x < page.width; ++x)
        if (static_cast<int>(rng.below(100)) < density) page.SetBlack(x, y);
    for (int k = 0; k < 4; ++k) {
      // SetBlack does not check bounds, so these limits keep the blocks on the page: x is at most
      // 139 and the width at most 20, which ends at 159 of 160; downwards 99 + 20 = 119 of 120.
      const int x = static_cast<int>(rng.below(140)), y = static_cast<int>(rng.below(100));
      page.Fill(x, y, x + 1 + static_cast<int>(rng.below(20)), y + 1 + static_cast<int>(rng.below(20)));
    }
    const int n = 1 + static_cast<int>(rng.below(12));
    Marks m(TOVANICOMR_OMRNewMarks(n));
    Confidence c(TOVANICOMR_NewConfidence(n));
    // Corners range from -20 to 179 across and -20 to 129 down, in no order, so the setter has to
    // sort and clamp them, and an area may end up with no width or height.
    for (int i = 0; i < n; ++i)
      TOVANICOMR_SetMarkItemAreaEx(m.get(), i, static_cast<int>(rng.below(200)) - 20,
                                   static_cast<int>(rng.below(150)) - 20,
                                   static_cast<int>(rng.below(200)) - 20,
                                   static_cast<int>(rng.below(150)) - 20, 160, 120);
    const double s = sensitivities[rng.below(std::size(sensitivities))];
    // Mode 3 is drawn too, although the form test uses only 0, 1 and 2; it must also return 0.
    const int mode = static_cast<int>(rng.below(4));
    const auto run = rng.below(2) ? TOVANICOMR_OMRDetectOvalMarks : TOVANICOMR_OMRDetectMarks;
    ASSERT_EQ(run(page.bits.data(), m.get(), c.get(), mode, 0, 0, 1, page.stride, s), 0);
    int marked = 0;
    for (int i = 0; i < n; ++i) {
      // Random pages have no known answers, so only the status, the range of the results and their
      // sum are checked.
      ASSERT_TRUE(m->results[i] == 0 || m->results[i] == 1);
      marked += m->results[i];
    }
    ASSERT_EQ(m->markedCount, marked);
  }
}

}  // namespace
