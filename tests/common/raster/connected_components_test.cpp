// Connected components: boxes against Leptonica's own search, the size and shape filters,
// the maximum count, nested boxes, line sorting and the box transform.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "common/raster/leptonica/leptonica_bridge.h"
#include "support/tn_test_support.h"

namespace {

// Field order matters here, since the cases fill R by position as x, y, width, height. The
// equality operator lets whole vectors of boxes be compared in one check, which tests their order
// as well as their geometry.
struct R {
  int x, y, w, h;
  bool operator==(const R& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};
// gtest finds this printer through the namespace of R, so it has to stay beside the type; without
// it a failed comparison would show raw bytes.
std::ostream& operator<<(std::ostream& os, const R& r) {
  return os << "(" << r.x << "," << r.y << " " << r.w << "x" << r.h << ")";
}

// A copy of the five result fields that outlives the returned array, so that Process::Run can free
// the array before the test compares anything.
struct Block {
  int left, top, width, height, group;
  bool operator==(const Block& o) const {
    return left == o.left && top == o.top && width == o.width && height == o.height &&
           group == o.group;
  }
};
std::ostream& operator<<(std::ostream& os, const Block& b) {
  return os << "{" << b.left << "," << b.top << " " << b.width << "x" << b.height << " g"
            << b.group << "}";
}

// Builds the input list in the order given. The caller gets a new Boxa, and a test that keeps the
// pointer has to pass it to boxaDestroy.
Boxa* MakeBoxa(const std::vector<R>& rects) {
  Boxa* boxa = boxaCreate(0);
  for (const R& r : rects) {
    // Exactly this geometry (boxCreate would clip a negative position).
    Box* box = boxCreate(0, 0, 0, 0);
    box->x = r.x;
    box->y = r.y;
    box->w = r.w;
    box->h = r.h;
    // L_INSERT stores this very pointer, so the list now owns the box and destroying it here as
    // well would free it twice.
    boxaAddBox(boxa, box, L_INSERT);
  }
  return boxa;
}

// Reads the list without changing or releasing it, so the caller still has to destroy it. List
// order is kept, so comparing two results also compares the order of the search.
std::vector<R> Rects(Boxa* boxa) {
  std::vector<R> out;
  for (int i = 0; i < boxaGetCount(boxa); ++i) {
    R r{};
    boxaGetBoxGeometry(boxa, i, &r.x, &r.y, &r.w, &r.h);
    out.push_back(r);
  }
  return out;
}

// ProcessConnectedComponents with the arguments that most cases leave alone.
struct Process {
  // Only the ink test of nesting 3 supplies pixels; the other cases work on box geometry alone and
  // leave this null.
  const unsigned char* bits = nullptr;
  // The region is larger than the boxes of most cases, so its bounds reject nothing unless a case
  // shrinks it.
  int stride = 0, left = 0, top = 0, regionWidth = 1000, regionHeight = 1000;
  // Zero means no limit for each of these six bounds, so a case sets just the one it is about.
  int mode = 0, minArea = 0, maxArea = 0, minWidth = 0, maxWidth = 0, minHeight = 0,
      maxHeight = 0;
  bool sort = false;
  int maxCount = 0, sortLimit = 0, nesting = 0;

  // These start at -1, a value no case expects, so a first call that failed to write its results
  // would be noticed. A second Run on the same object starts from the earlier results.
  int status = -1, count = -1, sorted = -1;
  bool hadBlocks = false;

  // Builds a fresh list for each call, copies the returned array into a vector and frees it. The
  // settings persist between calls, so a test can change one field and run again.
  std::vector<Block> Run(const std::vector<R>& rects) {
    SegmentationBlock* blocks = reinterpret_cast<SegmentationBlock*>(this);  // must be reset
    // The three 7s are the same for every case, including the 32 by 16 page of the ink test, so no
    // expectation here comes from varying them.
    status = ProcessConnectedComponents(MakeBoxa(rects), bits, 7, 7, stride, 7, left, top,
                                        regionWidth, regionHeight, mode, minArea, maxArea,
                                        minWidth, maxWidth, minHeight, maxHeight, sort, maxCount,
                                        sortLimit, nesting, &blocks, &count, &sorted);
    // Recorded separately because a null array and an array with no entries would both come back
    // as an empty vector.
    hadBlocks = blocks != nullptr;
    std::vector<Block> out;
    for (int i = 0; blocks && i < count; ++i)
      out.push_back({blocks[i].left, blocks[i].top, blocks[i].width, blocks[i].height,
                     blocks[i].group});
    // free accepts null, so the call that returns no array needs no branch of its own.
    free(blocks);
    return out;
  }
};

// A frame and letters for the nesting cases.
const R kFrame = {0, 0, 100, 40};
// The three letters lie side by side inside kFrame without touching: they span x 10 to 18, 30 to
// 38 and 50 to 58, and y 10 to 22. Only the frame encloses anything.
const R kA = {10, 10, 8, 12};
const R kB = {30, 10, 8, 12};
const R kC = {50, 10, 8, 12};

// Drops the group so that filter cases can compare plain boxes. The result matches the input
// coordinates only while left and top of Process are 0, because blocks are reported with that
// offset added.
std::vector<R> Kept(const std::vector<Block>& blocks) {
  std::vector<R> out;
  for (const Block& b : blocks) out.push_back({b.left, b.top, b.width, b.height});
  return out;
}

// ---------------------------------------------------------------------------------------
// The component search

// A random 1-bit page: raw buffer and, built pixel by pixel, a Leptonica image of a region
// with black (or white) as foreground.
struct RandomPage {
  // The stride has one byte more than the pixels need, so a width of 20 gives 4 bytes instead of
  // 3. Code that derived the row length from the width would read the wrong rows.
  int width, height, stride;
  std::vector<unsigned char> bits;
  RandomPage(tntest::Rng& rng, int w, int h) : width(w), height(h), stride((w + 7) / 8 + 1) {
    bits.resize(static_cast<size_t>(stride) * h);
    // A bit stays 0 only when all three draws have it 0, about one time in eight for evenly spread
    // bits. Black is therefore sparse and falls into many small components instead of one big one.
    for (auto& b : bits) b = static_cast<unsigned char>(rng.next() | rng.next() | rng.next());
  }
  // The leftmost pixel is the highest bit of its byte and a 0 bit is black. There is no bounds
  // check, so the coordinates must lie on the page.
  bool Black(int x, int y) const { return !((bits[y * stride + x / 8] >> (7 - x % 8)) & 1); }
  // Sets a pixel to 1 where it is foreground, relying on pixCreate to start with all zeros. With
  // blackIs0 false the white pixels become foreground. The caller destroys the image.
  Pix* Reference(int left, int top, int w, int h, bool blackIs0) const {
    Pix* pix = pixCreate(w, h, 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (Black(left + x, top + y) == blackIs0) pixSetPixel(pix, x, y, 1);
    return pix;
  }
};

// The trial number chooses the variant, and the fixed seed makes a failing trial repeatable. Trial
// 9, for example, uses a partial region, white foreground and connectivity 4, without closing.
TEST(GetConnectedComponents, SameBoxesAsLeptonicaOnRandomPages) {
  tntest::Rng rng(51);
  for (int trial = 0; trial < 40; ++trial) {
    const int width = 20 + static_cast<int>(rng.below(90));
    const int height = 10 + static_cast<int>(rng.below(40));
    RandomPage page(rng, width, height);
    int left = 0, top = 0, w = width, h = height;
    if (trial % 2) {
      left = static_cast<int>(rng.below(width / 2));
      top = static_cast<int>(rng.below(height / 2));
      // The size is drawn from what remains right of left and below top, plus 1, so the region is
      // never empty and never leaves the page.
      w = 1 + static_cast<int>(rng.below(width - left));
      h = 1 + static_cast<int>(rng.below(height - top));
    }
    const int blackIs0 = trial % 5 != 4;
    const int connectivity = trial % 3 ? 8 : 4;
    const bool close = trial % 4 == 3;

    Pix* ref = page.Reference(left, top, w, h, blackIs0);
    Boxa* expect = nullptr;
    // Closing trials expect 8-connected boxes whatever connectivity is passed. Trial 3 passes 4
    // together with close, so it checks that closing overrides the argument.
    if (close) {
      // Closes with a brick 1 wide and 3 high, which bridges vertical gaps of up to two pixels and
      // leaves horizontal gaps open.
      Pix* closed = pixMorphSequence(ref, "c1.3", 0);
      expect = pixConnComp(closed, nullptr, 8);
      pixDestroy(&closed);
    } else {
      expect = pixConnComp(ref, nullptr, connectivity);
    }
    pixDestroy(&ref);
    ASSERT_NE(expect, nullptr);

    Boxa* boxes = nullptr;
    int count = -1;
    ASSERT_EQ(GetConnectedComponents(page.bits.data(), width, height, page.stride, blackIs0, left,
                                     top, w, h, connectivity, close, &boxes, &count),
              0);
    ASSERT_NE(boxes, nullptr);
    EXPECT_EQ(count, boxaGetCount(expect));
    EXPECT_EQ(Rects(boxes), Rects(expect))
        << "trial " << trial << " page " << width << "x" << height << " region " << left << ","
        << top << " " << w << "x" << h << " connectivity " << connectivity << " close " << close;
    boxaDestroy(&boxes);
    boxaDestroy(&expect);
  }
}

TEST(GetConnectedComponents, FailuresGiveThree) {
  std::vector<unsigned char> bits(40, 0xFF);
  // A non-null start value, so the null check after the first call shows that a failing call
  // clears the pointer.
  Boxa* boxes = reinterpret_cast<Boxa*>(&bits);
  int count = -1;
  // A region outside the image cannot be made into an image.
  EXPECT_EQ(GetConnectedComponents(bits.data(), 16, 10, 4, 1, 10, 0, 10, 5, 8, false, &boxes,
                                   &count),
            3);
  EXPECT_EQ(boxes, nullptr);
  // Connectivity other than 4 or 8 without closing: the search fails, and Leptonica's own
  // complaint is not printed.
  testing::internal::CaptureStderr();
  EXPECT_EQ(GetConnectedComponents(bits.data(), 16, 10, 4, 1, 0, 0, 16, 10, 6, false, &boxes,
                                   &count),
            3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(GetConnectedComponents(nullptr, 16, 10, 4, 1, 0, 0, 16, 10, 8, false, &boxes,
                                   &count),
            3);
}

// Exercises the overload that searches, filters and converts to blocks in one call. The region
// covers x 8 to 58 and y 4 to 22, so both bars lie wholly inside it.
TEST(GetConnectedComponents, FullFormFiltersAndOffsetsBlocks) {
  // Two black bars in a white page, found inside a region at (8, 4).
  const int width = 64, height = 24, stride = 8;
  std::vector<unsigned char> bits(stride * height, 0xFF);
  // Clears bits in an all-white page, since a 0 bit is black.
  auto black = [&](int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) bits[y * stride + x / 8] &= ~(0x80 >> (x % 8));
  };
  black(10, 6, 20, 3);  // wide
  black(40, 5, 2, 12);  // tall
  SegmentationBlock* blocks = nullptr;
  int count = 0, sorted = -1;
  ASSERT_EQ(GetConnectedComponents(bits.data(), width, height, stride, 1, 8, 4, 50, 18, 8, 0, 0,
                                   0, 0, 0, 0, 0, false, 0, 0, 0, false, &blocks, &count, &sorted),
            0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(sorted, 0);
  // Blocks are in page coordinates: the tall bar sits at (32, 1) within the region and is reported
  // at (32 + 8, 1 + 4) = (40, 5).
  std::vector<R> got = {{blocks[0].left, blocks[0].top, blocks[0].width, blocks[0].height},
                        {blocks[1].left, blocks[1].top, blocks[1].width, blocks[1].height}};
  EXPECT_EQ(got, (std::vector<R>{{40, 5, 2, 12}, {10, 6, 20, 3}}));  // raster scan order
  // Released before the next call, which overwrites the pointer.
  free(blocks);
  // Mode 1 keeps only the tall bar.
  ASSERT_EQ(GetConnectedComponents(bits.data(), width, height, stride, 1, 8, 4, 50, 18, 8, 1, 0,
                                   0, 0, 0, 0, 0, false, 0, 0, 0, false, &blocks, &count, &sorted),
            0);
  // The tall bar passes because 12 is at least 3 times 2, while the wide bar is 3 high and would
  // need 60.
  ASSERT_EQ(count, 1);
  EXPECT_EQ(blocks[0].left, 40);
  EXPECT_EQ(blocks[0].height, 12);
  EXPECT_EQ(sorted, 0);
  free(blocks);
}

// ---------------------------------------------------------------------------------------
// Filters

TEST(ProcessConnectedComponents, ModeZero) {
  Process p;
  p.regionWidth = 100;
  p.regionHeight = 50;
  // No limits: every box stays, those touching or leaving the region too.
  const std::vector<R> edge = {{0, 0, 5, 5}, {95, 45, 5, 5}, {98, 10, 5, 5}, {-2, 3, 4, 4}};
  // The third box reaches x 103 in a region 100 wide and the fourth starts at -2, yet both stay
  // because no limit is set.
  EXPECT_EQ(Kept(p.Run(edge)), edge);
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.count, 4);
  // Any limit: the region test applies with it.
  struct Case {
    // Each pair sits on either side of its bound, and the bounds are inclusive: a 5x5 box has area
    // 25, fails a minimum of 26 and passes a maximum of 25. In the first row a minimum of 1
    // rejects no box by area, so the two missing boxes are lost to the region test alone.
    int minArea, maxArea, minWidth, maxWidth, minHeight, maxHeight;
    std::vector<R> in, out;
    const char* what;
  } cases[] = {
      {1, 0, 0, 0, 0, 0, edge, {{0, 0, 5, 5}, {95, 45, 5, 5}}, "inside the region only"},
      {26, 0, 0, 0, 0, 0, {{0, 0, 5, 5}, {0, 0, 6, 5}}, {{0, 0, 6, 5}}, "minimum area"},
      {0, 25, 0, 0, 0, 0, {{0, 0, 5, 5}, {0, 0, 6, 5}}, {{0, 0, 5, 5}}, "maximum area"},
      {0, 0, 6, 0, 0, 0, {{0, 0, 5, 9}, {0, 0, 6, 1}}, {{0, 0, 6, 1}}, "minimum width"},
      {0, 0, 0, 5, 0, 0, {{0, 0, 5, 9}, {0, 0, 6, 1}}, {{0, 0, 5, 9}}, "maximum width"},
      {0, 0, 0, 0, 2, 0, {{0, 0, 5, 1}, {0, 0, 6, 2}}, {{0, 0, 6, 2}}, "minimum height"},
      {0, 0, 0, 0, 0, 1, {{0, 0, 5, 1}, {0, 0, 6, 2}}, {{0, 0, 5, 1}}, "maximum height"},
      {-5, -5, -5, 0, 0, -1, edge, edge, "limits below 1 are no limits"},
  };
  for (const Case& c : cases) {
    // A new object per case, so no limit carries over from the one before.
    Process q;
    q.regionWidth = 100;
    q.regionHeight = 50;
    std::tie(q.minArea, q.maxArea, q.minWidth, q.maxWidth, q.minHeight, q.maxHeight) =
        std::make_tuple(c.minArea, c.maxArea, c.minWidth, c.maxWidth, c.minHeight, c.maxHeight);
    EXPECT_EQ(Kept(q.Run(c.in)), c.out) << c.what;
  }
}

TEST(ProcessConnectedComponents, ShapeModes) {
  // keep and drop mostly straddle one threshold while meeting the mode's other rules. In mode 4
  // the 20x90 box is under the 5w ratio of 100, so only its height can reject it; in mode 5 the
  // 10x70 box stays since the 5w rule needs a width above 10.
  struct Case {
    int mode;
    R keep, drop;
    const char* rule;
  } cases[] = {
      {1, {0, 0, 3, 9}, {0, 0, 3, 8}, "h < 3w fails"},
      {2, {0, 0, 9, 3}, {0, 0, 8, 3}, "w < 3h fails"},
      {3, {0, 0, 3, 2}, {0, 0, 4, 2}, "w >= 2h fails"},
      {3, {0, 0, 3, 11}, {0, 0, 3, 12}, "h >= 4w fails"},
      {4, {0, 0, 20, 80}, {0, 0, 20, 90}, "a box 90 high fails"},
      {4, {0, 0, 24, 5}, {0, 0, 25, 5}, "w >= 5h fails"},
      {4, {0, 0, 4, 19}, {0, 0, 4, 20}, "h >= 5w fails"},
      {5, {0, 0, 24, 5}, {0, 0, 25, 5}, "w >= 5h fails"},
      {5, {0, 0, 10, 70}, {0, 0, 11, 55}, "w > 10 and h >= 5w fails"},
      {5, {0, 0, 2, 15}, {0, 0, 2, 16}, "h >= 8w fails"},
      {6, {0, 0, 5, 5}, {0, 0, 6, 5}, "h < w fails"},
      {6, {0, 0, 2, 59}, {0, 0, 2, 60}, "h >= 30w fails"},
      {7, {0, 0, 16, 8}, {0, 0, 15, 8}, "w < 2h fails"},
      {7, {0, 0, 30, 8}, {0, 0, 30, 7}, "h < 8 fails"},
      {9, {0, 0, 1, 1}, {0, 0, 1, 1}, "other modes filter nothing"},
  };
  for (const Case& c : cases) {
    Process p;
    p.mode = c.mode;
    const std::vector<R> in = {c.drop, c.keep};
    const std::vector<R> expect =
        c.mode == 9 ? in : std::vector<R>{c.keep};
    EXPECT_EQ(Kept(p.Run(in)), expect) << "mode " << c.mode << ": " << c.rule;
  }
  // Modes 1 to 7 apply the region and area limits too, but not the width and height ones.
  Process p;
  // The 2x9 box has area 18, below 20, and the box at x 8 ends at 11, beyond the width of 10. Both
  // survivors are 3 wide, so a maximum width of 1 would have removed them had it applied.
  p.mode = 1;
  p.regionWidth = 10;
  p.regionHeight = 40;
  p.minArea = 20;
  p.maxWidth = 1;
  EXPECT_EQ(Kept(p.Run({{0, 0, 2, 9}, {0, 0, 3, 9}, {8, 0, 3, 30}, {5, 5, 3, 30}})),
            (std::vector<R>{{0, 0, 3, 9}, {5, 5, 3, 30}}));
}

// Going over the limit discards the whole result rather than cutting it to ten, and still counts
// as success with status 0.
TEST(ProcessConnectedComponents, MaximumCount) {
  std::vector<R> eleven;
  for (int i = 0; i < 11; ++i) eleven.push_back({i * 10, 0, 5, 5});
  Process p;
  p.maxCount = 10;
  EXPECT_TRUE(p.Run(eleven).empty());
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.count, 0);
  EXPECT_FALSE(p.hadBlocks);
  // Exactly ten boxes are allowed.
  eleven.pop_back();
  EXPECT_EQ(p.Run(eleven).size(), 10u);
  // The count is taken after filtering.
  eleven.push_back({200, 0, 1, 1});
  // The added 1x1 box falls below the minimum area, so eleven go in and ten reach the count check.
  p.minArea = 2;
  EXPECT_EQ(p.Run(eleven).size(), 10u);
}

TEST(ProcessConnectedComponents, NestingSkippedAbove20000Boxes) {
  std::vector<R> many = {kFrame};
  // The filler dots start at x 200, outside the frame, so the last box is the only one the frame
  // encloses.
  for (int i = 0; i < 20000; ++i) many.push_back({200 + i % 100, i / 100, 1, 1});
  many.push_back({10, 10, 2, 2});  // inside the frame
  Process p;
  p.nesting = 2;
  const std::vector<Block> out = p.Run(many);
  ASSERT_EQ(out.size(), many.size());  // 20002 boxes: the frame stays
  EXPECT_EQ(out[0], (Block{0, 0, 100, 40, 0}));
  // The first 50 entries are the frame and 49 dots. With the small box back inside the frame,
  // nesting 2 applies again and 50 of the 51 remain.
  std::vector<R> fewer(many.begin(), many.begin() + 50);
  fewer.push_back({10, 10, 2, 2});
  const std::vector<Block> small = p.Run(fewer);  // 51 boxes: the frame goes
  ASSERT_EQ(small.size(), 50u);
  EXPECT_EQ(small[0], (Block{200, 0, 1, 1, 0}));
}

TEST(ProcessConnectedComponents, EmptyAndNullLists) {
  // A non-null start value shows that the null list still has its outputs written.
  SegmentationBlock* blocks = reinterpret_cast<SegmentationBlock*>(1);
  int count = -1, sorted = -1;
  EXPECT_EQ(ProcessConnectedComponents(nullptr, nullptr, 0, 0, 0, 0, 0, 0, 10, 10, 0, 0, 0, 0, 0,
                                       0, 0, true, 0, 0, 1, &blocks, &count, &sorted),
            0);
  EXPECT_EQ(blocks, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(sorted, 0);
  Process p;
  p.sort = true;
  p.nesting = 1;
  EXPECT_TRUE(p.Run({}).empty());
  EXPECT_EQ(p.status, 0);
  EXPECT_FALSE(p.hadBlocks);
}

// ---------------------------------------------------------------------------------------
// Nested boxes

TEST(ProcessConnectedComponents, NestingModes) {
  // The input places the frame between two letters, so keeping it in place, moving it forward and
  // dropping it each give a different list. Sorting is off, hence group 0 throughout.
  struct Case {
    int nesting;
    std::vector<R> in;
    std::vector<Block> out;
    const char* what;
  } cases[] = {
      {0, {kA, kFrame, kB}, {{10, 10, 8, 12, 0}, {0, 0, 100, 40, 0}, {30, 10, 8, 12, 0}},
       "0 keeps the frame in place"},
      {1, {kA, kFrame, kB}, {{0, 0, 100, 40, 0}, {10, 10, 8, 12, 0}, {30, 10, 8, 12, 0}},
       "1 moves the frame in front"},
      {2, {kA, kFrame, kB}, {{10, 10, 8, 12, 0}, {30, 10, 8, 12, 0}}, "2 drops the frame"},
      {-2, {kA, kFrame, kB}, {{10, 10, 8, 12, 0}, {0, 0, 100, 40, 0}, {30, 10, 8, 12, 0}},
       "-2 keeps a frame around two"},
      {-2, {kA, kFrame, kB, kC}, {{10, 10, 8, 12, 0}, {30, 10, 8, 12, 0}, {50, 10, 8, 12, 0}},
       "-2 drops a frame around three"},
      {4, {kA, kFrame, kB}, {{10, 10, 8, 12, 0}, {0, 0, 100, 40, 0}, {30, 10, 8, 12, 0}},
       "above 3 skips the step"},
  };
  for (const Case& c : cases) {
    Process p;
    p.nesting = c.nesting;
    EXPECT_EQ(p.Run(c.in), c.out) << c.what;
    EXPECT_EQ(p.status, 0) << c.what;
  }
  // Nested frames with nesting 1: the outer one is found first (walk from the last box).
  Process p;
  p.nesting = 1;
  // This box encloses kA and itself lies inside kFrame, so both count as frames and move ahead of
  // the letter.
  const R inner = {5, 5, 50, 30};
  EXPECT_EQ(p.Run({kA, inner, kFrame}),
            (std::vector<Block>{{0, 0, 100, 40, 0}, {5, 5, 50, 30, 0}, {10, 10, 8, 12, 0}}));
}

TEST(ProcessConnectedComponents, NestingThreeKeepsInkyFrames) {
  // A page whose frame area (region coordinates (0, 0) to (20, 10), the region at (4, 2))
  // is black in a quarter (inky) or a tenth (light) of its pixels.
  for (int blackRows : {5, 1}) {
    const int width = 32, height = 16, stride = 4;
    std::vector<unsigned char> bits(stride * height, 0xFF);
    // Each black row puts 10 pixels into the 20 by 10 frame area. Five rows make 50 of 200, a
    // quarter, and the frame stays; one row makes 10 of 200, a twentieth, and it is dropped.
    for (int y = 2; y < 2 + blackRows; ++y)
      for (int x = 4; x < 14; ++x) bits[y * stride + x / 8] &= ~(0x80 >> (x % 8));
    Process p;
    p.bits = bits.data();
    p.stride = stride;
    p.left = 4;
    p.top = 2;
    p.nesting = 3;
    const std::vector<Block> out = p.Run({{0, 0, 20, 10}, {2, 2, 3, 3}});
    // Input boxes are relative to the region and results to the page, so (2, 2) becomes (6, 4).
    std::vector<Block> expect = {{6, 4, 3, 3, 0}};
    if (blackRows == 5) expect.insert(expect.begin(), {4, 2, 20, 10, 0});  // 50 of 200 black
    EXPECT_EQ(out, expect) << blackRows << " black rows";
    (void)width;
  }
}

// ---------------------------------------------------------------------------------------
// Line sorting

TEST(ProcessConnectedComponents, SortingGivesReadingOrderAndLineGroups) {
  // Two lines with tops that differ by one pixel. The box at (10, 11) must come before (30, 10),
  // so a plain sort by top would fail.
  const std::vector<R> scrambled = {{20, 40, 8, 10}, {50, 10, 8, 10}, {5, 41, 8, 10},
                                    {10, 11, 8, 10}, {30, 10, 8, 10}};
  Process p;
  p.sort = true;
  p.left = 100;
  p.top = 1000;
  // The offset (100, 1000) is added to the results, and the group is the line number counted from
  // 0.
  EXPECT_EQ(p.Run(scrambled), (std::vector<Block>{{110, 1011, 8, 10, 0},
                                                   {130, 1010, 8, 10, 0},
                                                   {150, 1010, 8, 10, 0},
                                                   {105, 1041, 8, 10, 1},
                                                   {120, 1040, 8, 10, 1}}));
  EXPECT_EQ(p.sorted, 1);
  // More boxes than the sort limit: list order, group 0, not sorted.
  p.sortLimit = 4;
  const std::vector<Block> unsorted = p.Run(scrambled);
  EXPECT_EQ(p.sorted, 0);
  ASSERT_EQ(unsorted.size(), 5u);
  // The offset still applies without sorting: the first input box (20, 40) comes out first as
  // (120, 1040).
  EXPECT_EQ(unsorted[0], (Block{120, 1040, 8, 10, 0}));
  EXPECT_EQ(unsorted[4], (Block{130, 1010, 8, 10, 0}));
}

// The frame takes group 0 and is left out of the lines, whose numbers each go up by one: the upper
// line becomes 1 and the lower one 2.
TEST(ProcessConnectedComponents, SortedEnclosingBoxesComeFirstAndRaiseTheGroups) {
  Process p;
  p.sort = true;
  p.nesting = 1;
  const std::vector<R> in = {{300, 10, 8, 10}, kA, kFrame, kB, {10, 60, 8, 10}};
  EXPECT_EQ(p.Run(in), (std::vector<Block>{{0, 0, 100, 40, 0},
                                            {10, 10, 8, 12, 1},
                                            {30, 10, 8, 12, 1},
                                            {300, 10, 8, 10, 1},
                                            {10, 60, 8, 10, 2}}));
}

TEST(BOXAtoBLock, EnclosingBoxesAndLineNumbers) {
  Boxa* boxes = MakeBoxa({{1, 2, 3, 4}, {5, 6, 7, 8}});
  Boxa* enclosing = MakeBoxa({{0, 0, 50, 50}, {60, 0, 10, 10}});
  // One line number per box, in the same order as the boxes; the jump from 0 to 3 shows that the
  // numbers are carried over, not recounted.
  Numa* lines = numaCreate(2);
  numaAddNumber(lines, 0);
  numaAddNumber(lines, 3);
  SegmentationBlock* blocks = nullptr;
  int count = 0;
  ASSERT_EQ(BOXAtoBLock(boxes, lines, &blocks, 10, 20, &count, true, 1, 1, enclosing), 0);
  ASSERT_EQ(count, 4);
  // The two enclosing boxes come first with groups 0 and 1, and the line numbers 0 and 3 are
  // raised by 2 to give 2 and 5. The offset (10, 20) moves both lists.
  const int expect[4][5] = {
      {10, 20, 50, 50, 0}, {70, 20, 10, 10, 1}, {11, 22, 3, 4, 2}, {15, 26, 7, 8, 5}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(blocks[i].left, expect[i][0]) << i;
    EXPECT_EQ(blocks[i].top, expect[i][1]) << i;
    EXPECT_EQ(blocks[i].width, expect[i][2]) << i;
    EXPECT_EQ(blocks[i].height, expect[i][3]) << i;
    EXPECT_EQ(blocks[i].group, expect[i][4]) << i;
  }
  free(blocks);
  // Nesting other than 1 ignores the enclosing list; without line numbers every group is 0.
  ASSERT_EQ(BOXAtoBLock(boxes, nullptr, &blocks, 0, 0, &count, false, 0, 2, enclosing), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(blocks[1].left, 5);
  EXPECT_EQ(blocks[1].group, 0);
  free(blocks);
  // The lists served both calls and still belong to the test, so they are released only here.
  boxaDestroy(&boxes);
  boxaDestroy(&enclosing);
  numaDestroy(&lines);
}

// ---------------------------------------------------------------------------------------
// Transform

TEST(TransformConnectedComponentsI, AffineMaps) {
  // The expected boxes follow x' = ax + cy + e and y' = bx + dy + f, with the corners put back in
  // order afterwards. In the quarter turn x 2 to 6 maps to y 48 to 44, so the new top is 44 and
  // the height 4.
  struct Case {
    int a, b, c, d, e, f;
    R in, out;
    const char* what;
  } cases[] = {
      {1, 0, 0, 1, 7, -3, {2, 3, 4, 5}, {9, 0, 4, 5}, "shift"},
      {0, 1, 1, 0, 0, 0, {2, 3, 4, 5}, {3, 2, 5, 4}, "swap x and y"},
      {-1, 0, 0, 1, 100, 0, {2, 3, 4, 5}, {94, 3, 4, 5}, "mirror"},
      {2, 0, 0, 3, 0, 0, {2, 3, 4, 5}, {4, 9, 8, 15}, "scale"},
      {0, -1, 1, 0, 0, 50, {2, 3, 4, 5}, {3, 44, 5, 4}, "quarter turn"},
  };
  for (const Case& c : cases) {
    // Two equal boxes, so a transform that stopped after the first would be caught. The list is
    // changed in place.
    Boxa* boxa = MakeBoxa({c.in, c.in});
    EXPECT_EQ(TransformConnectedComponentsI(boxa, c.a, c.b, c.c, c.d, c.e, c.f), 0);
    EXPECT_EQ(Rects(boxa), (std::vector<R>{c.out, c.out})) << c.what;
    boxaDestroy(&boxa);
  }
  Boxa* empty = boxaCreate(0);
  EXPECT_EQ(TransformConnectedComponentsI(empty, 1, 2, 3, 4, 5, 6), 0);
  EXPECT_EQ(boxaGetCount(empty), 0);
  boxaDestroy(&empty);
  EXPECT_EQ(TransformConnectedComponentsI(nullptr, 1, 0, 0, 1, 0, 0), 0);
  // Arithmetic wraps at 32 bits rather than overflowing.
  Boxa* big = MakeBoxa({{1000000, 1000000, 1000, 1000}});
  // 1000000 times 5000 is 5000000000, beyond the 32-bit range. Only the return value is checked,
  // not the wrapped coordinates.
  EXPECT_EQ(TransformConnectedComponentsI(big, 5000, 0, 0, 5000, 0, 0), 0);
  boxaDestroy(&big);
}

}  // namespace
