// Connected-component exports: components against OpenCV on random pages, the closing, white
// components, the component limit, the affine map of box lists, the host's list left as it
// was, and refused arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <tuple>
#include <sstream>
#include <string>
#include <vector>

#include "layout_test_support.h"
#include "vision/ocr/ConnectedComponents.h"

namespace {

using layouttest::Bitmap;

struct Rect {
  int x, y, w, h;
  bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
  // Orders by top, then left, then size. All four fields take part, so two lists holding the same
  // rectangles become identical vectors once both are sorted, and repeated rectangles line up too.
  bool operator<(const Rect& o) const {
    return std::tie(y, x, w, h) < std::tie(o.y, o.x, o.w, o.h);
  }
};
// GoogleTest prints through this operator when a comparison of rectangles fails. It has to stay in
// the namespace of Rect to be found.
std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << "(" << r.x << "," << r.y << " " << r.w << "x" << r.h << ")";
}

// The last four values are the region: left, top, width, height. Here it covers the page from (0,
// 0), so box coordinates relative to the region and to the page are the same.
RawBitmapRegion WholeImage(const Bitmap& b, int blackIsForeground = 1) {
  return {b.width, b.height, b.stride, blackIsForeground, 0, 0, b.width, b.height};
}

// A limit of 0 counts as not set. The filter {0, 0, 0, 12, 0, 0} below therefore bounds one
// measure alone and leaves the other five open.
constexpr ComponentSizeLimits kNoLimits{0, 0, 0, 0, 0, 0};

// Collect without sorting or nesting; the blocks as rectangles.
std::vector<Rect> Collect(const Bitmap& b, const RawBitmapRegion& region, int connectivity,
                          int filter, const ComponentSizeLimits& limits, int maximum = 0,
                          int* status = nullptr) {
  // The outputs start at values that a finished call should replace. Sorting is off in this call,
  // so a flag still at -1 fails the check on sorted below.
  SegmentationBlock* blocks = nullptr;
  int32_t count = -1, sorted = -1;
  const int s = DOCUMENTANALYZER_BlobCollector_Collect(&blocks, &count, b.bits.data(),
                                                       connectivity, filter, 0, region, limits,
                                                       maximum, 0, 0, &sorted);
  if (status) *status = s;
  std::vector<Rect> out;
  // A null array or a count of 0 or less skips the loop, so a call that hands back no blocks ends
  // as an empty vector. Callers that must tell this from a page without components pass status.
  for (int i = 0; i < count && blocks; ++i)
    out.push_back({blocks[i].left, blocks[i].top, blocks[i].width, blocks[i].height});
  EXPECT_EQ(sorted, 0);
  // The rectangles are copied out above, so nothing returned points into the released array.
  DOCUMENTANALYZER_BlobCollector_Release(blocks);
  return out;
}

// The seed fixes the page, and each pixel takes one draw in row order, so changing the loops
// changes the pages behind all later comparisons. The spare byte per row makes room for noise: at
// width 97 the stride is 13 + 1 = 14 bytes, and bits 97 to 111 of each row are random.
Bitmap RandomPage(int w, int h, int percent, uint64_t seed) {
  Bitmap b(w, h, 1);
  tntest::Rng rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (rng.below(100) < static_cast<uint32_t>(percent)) b.SetBlack(x, y);
  // Bits past the width are noise too: they must not count as pixels.
  for (int y = 0; y < h; ++y)
    for (int x = w; x < b.stride * 8; ++x) b.SetBlack(x, y, rng.below(2));
  return b;
}

// Copies pixel by pixel, so the left edge need not fall on a byte boundary. Nothing is clipped:
// the rectangle must lie inside the source, since Black indexes the buffer directly.
Bitmap Crop(const Bitmap& b, int left, int top, int w, int h) {
  Bitmap out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.SetBlack(x, y, b.Black(left + x, top + y));
  return out;
}

// All the reference work goes into one job file and one Python run; the answers are then matched
// to the calls by position. Five pages, two foregrounds, two connectivities and five filters make
// 100 runs.
TEST(Components, CollectEqualsOpenCvAfterTheSameFilters) {
  struct Filter {
    int type;
    ComponentSizeLimits limits;
  };
  const Filter filters[] = {
      {0, kNoLimits},
      {0, {3, 400, 2, 30, 2, 30}},
      {0, {0, 0, 0, 12, 0, 0}},
      {4, kNoLimits},
      {4, {5, 200, 0, 0, 0, 0}},
  };
  struct Page {
    int w, h, percent;
    bool crop;
  };
  const Page pages[] = {{97, 61, 20, false}, {128, 64, 45, false}, {150, 110, 60, false},
                        {131, 90, 35, true},  {64, 64, 8, false}};
  struct Run {
    Bitmap image;  // what the reference reads (the region)
    Bitmap page;
    RawBitmapRegion region;
    int connectivity, filter;
    ComponentSizeLimits limits;
  };
  // Entry i of runs belongs to line i of jobs and to line i of the script's output. Anything added
  // to one must be added to the other in the same place.
  std::vector<Run> runs;
  std::string jobs;
  for (size_t p = 0; p < std::size(pages); ++p) {
    const Page& pg = pages[p];
    const Bitmap page = RandomPage(pg.w, pg.h, pg.percent, 100 + p);
    RawBitmapRegion region = WholeImage(page);
    // Left 13 is not a multiple of 8, so the region starts in the middle of a byte. It ends at
    // column 103 and row 77, inside the 131 x 90 page, as Crop requires.
    if (pg.crop) region = {page.width, page.height, page.stride, 1, 13, 7, 90, 70};
    const Bitmap image = Crop(page, region.left, region.top, region.regionWidth,
                              region.regionHeight);
    const std::string path = tntest::TempPath("cc_" + std::to_string(p) + ".pbm");
    // The reference gets only the cut-out region, so its boxes count from the region's corner,
    // whereas Collect gets the whole page and the region's position.
    image.SavePbm(path);
    for (int fg : {1, 0})
      for (int connectivity : {4, 8})
        for (const Filter& f : filters) {
          RawBitmapRegion r = region;
          r.blackIsForeground = fg;
          runs.push_back({image, page, r, connectivity, f.type, f.limits});
          const ComponentSizeLimits& l = f.limits;
          jobs += path + " " + std::to_string(connectivity) + " " + std::to_string(fg) + " " +
                  std::to_string(f.type) + " " + std::to_string(l.minimumArea) + " " +
                  std::to_string(l.maximumArea) + " " + std::to_string(l.minimumWidth) + " " +
                  std::to_string(l.maximumWidth) + " " + std::to_string(l.minimumHeight) + " " +
                  std::to_string(l.maximumHeight) + "\n";
        }
  }
  const std::string jobsPath = tntest::TempPath("cc_jobs.txt");
  tntest::WriteFile(jobsPath, jobs);
  // Stops the test when the script fails, because the rows read below come from its output file.
  ASSERT_EQ(tntest::Run(std::string(tntest::kPython) + " " +
                        tntest::Quote(layouttest::FixtureScript()) + " components " +
                        tntest::Quote(jobsPath)),
            0);
  std::ifstream out(jobsPath + ".out");
  size_t nonEmpty = 0;
  for (const Run& run : runs) {
    std::string row;
    // An empty row is a valid answer meaning no components; a missing row means the output is out
    // of step with the runs, so the test stops.
    ASSERT_TRUE(std::getline(out, row));
    std::vector<Rect> expected;
    std::istringstream boxes(row);
    std::string item;
    // Boxes are separated by semicolons, their four numbers by spaces. An empty row gives no item
    // at all, and a semicolon at the end adds none.
    while (std::getline(boxes, item, ';')) {
      std::istringstream v(item);
      Rect r{};
      v >> r.x >> r.y >> r.w >> r.h;
      // Moves the reference box to page coordinates. On the cropped page a box at (0, 0) becomes
      // (13, 7).
      r.x += run.region.left;
      r.y += run.region.top;
      expected.push_back(r);
    }
    nonEmpty += !expected.empty();
    int status = -1;
    std::vector<Rect> found =
        Collect(run.page, run.region, run.connectivity, run.filter, run.limits, 0, &status);
    // Leptonica and OpenCV number the components in different orders.
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected)
        << run.page.width << "x" << run.page.height << " connectivity " << run.connectivity
        << " foreground " << run.region.blackIsForeground << " filter " << run.filter;
    EXPECT_EQ(status, 0);
  }
  // Two empty lists compare equal, so the comparison proves little unless most runs have boxes.
  // With 100 runs at least 76 must be non-empty.
  EXPECT_GT(nonEmpty, runs.size() * 3 / 4);
}

// The left stroke has two open rows and the right one three, so a closing that reaches too far or
// not far enough fails. Closed, the left stroke runs from row 5 to row 50, which gives height 45;
// the right one keeps its heights 20 and 22.
TEST(Components, CloseJoinsAStrokeAcrossATwoPixelGap) {
  Bitmap b(60, 60, 0);
  b.Fill(20, 5, 23, 25);  // rows 25 and 26 left open
  b.Fill(20, 27, 23, 50);
  b.Fill(40, 5, 43, 25);  // rows 25..27 open: stays apart
  b.Fill(40, 28, 43, 50);
  struct Case {
    int connectivity, close;
    std::vector<Rect> expected;  // region coordinates
  };
  // The lists are compared unsorted, so these rows also fix the order of the result: by top, then
  // by left.
  const Case cases[] = {
      {8, 0, {{20, 5, 3, 20}, {40, 5, 3, 20}, {20, 27, 3, 23}, {40, 28, 3, 22}}},
      {4, 0, {{20, 5, 3, 20}, {40, 5, 3, 20}, {20, 27, 3, 23}, {40, 28, 3, 22}}},
      {8, 1, {{20, 5, 3, 45}, {40, 5, 3, 20}, {40, 28, 3, 22}}},
      {5, 1, {{20, 5, 3, 45}, {40, 5, 3, 20}, {40, 28, 3, 22}}},  // connectivity not used
  };
  for (const Case& c : cases) {
    Boxa* list = nullptr;
    int32_t count = -1;
    ASSERT_EQ(DOCUMENTANALYZER_GetConnectedComponents(b.bits.data(), c.connectivity, c.close,
                                                      &list, &count, WholeImage(b)),
              0);
    ASSERT_NE(list, nullptr);
    std::vector<Rect> found;
    for (int i = 0; i < boxaGetCount(list); ++i) {
      Rect r{};
      boxaGetBoxGeometry(list, i, &r.x, &r.y, &r.w, &r.h);
      found.push_back(r);
    }
    EXPECT_EQ(count, static_cast<int32_t>(found.size()));
    EXPECT_EQ(found, c.expected) << c.connectivity << " close " << c.close;
    // The list belongs to the caller after a successful call and is given back once per case,
    // after its boxes have been copied.
    DOCUMENTANALYZER_BlobCollector_ReleaseComponents(list);
  }
}

// The same square is read with both polarities. As white, the surroundings span the whole 40 x 30
// page and the hole is a 5 x 5 component of its own; as black, the ring is one 20 x 20 block and
// the hole leaves no trace.
TEST(Components, WhiteComponentsWhenBlackIsNotTheForeground) {
  Bitmap b(40, 30, 0);
  b.Fill(5, 5, 25, 25);
  b.Fill(10, 10, 15, 15, false);  // a hole
  const ComponentSizeLimits none = kNoLimits;
  EXPECT_EQ(Collect(b, WholeImage(b, 0), 4, 0, none),
            (std::vector<Rect>{{0, 0, 40, 30}, {10, 10, 5, 5}}));
  EXPECT_EQ(Collect(b, WholeImage(b, 1), 4, 0, none), (std::vector<Rect>{{5, 5, 20, 20}}));
}

// Six separate bars meet the limits 0, 6, 5 and 1. Zero means no limit and 6 is just enough; 5 and
// 1 give an empty result with status 0, not a shortened list and not an error.
TEST(Components, MoreComponentsThanTheMaximumGiveNoBlocks) {
  Bitmap b(100, 20, 0);
  for (int i = 0; i < 6; ++i) b.Fill(5 + 15 * i, 5, 10 + 15 * i, 12);
  for (int maximum : {0, 6, 5, 1}) {
    int status = -1;
    const std::vector<Rect> found = Collect(b, WholeImage(b), 8, 0, kNoLimits, maximum, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(found.size(), maximum == 0 || maximum >= 6 ? 6u : 0u) << maximum;
  }
  // A non-null pointer that is not a block array shows that the call itself writes null. It is
  // only compared, never followed. The null last argument also shows that the sorted flag may be
  // left out.
  SegmentationBlock* blocks = reinterpret_cast<SegmentationBlock*>(&b);
  int32_t count = -1;
  EXPECT_EQ(DOCUMENTANALYZER_BlobCollector_Collect(&blocks, &count, b.bits.data(), 8, 0, 0,
                                                   WholeImage(b), kNoLimits, 5, 0, 0, nullptr),
            0);
  EXPECT_EQ(blocks, nullptr);
  EXPECT_EQ(count, 0);
}

// The caller owns the returned list and must destroy it or hand it to the release export.
Boxa* MakeList(const std::vector<Rect>& rects) {
  Boxa* list = boxaCreate(0);
  for (const Rect& r : rects) {
    // The fields are set afterwards because boxCreate clips a negative position to the positive
    // quadrant, which would spoil a box such as (-5, 7, 0, 3).
    Box* box = boxCreate(0, 0, 1, 1);
    box->x = r.x;
    box->y = r.y;
    box->w = r.w;
    box->h = r.h;
    // L_INSERT passes the box itself to the list, so it must not be destroyed here.
    boxaAddBox(list, box, L_INSERT);
  }
  return list;
}

// Reads numbers only and leaves the reference counts as they were, which the clone check further
// down depends on.
std::vector<Rect> Geometry(Boxa* list) {
  std::vector<Rect> out;
  for (int i = 0; i < boxaGetCount(list); ++i) {
    Rect r{};
    boxaGetBoxGeometry(list, i, &r.x, &r.y, &r.w, &r.h);
    out.push_back(r);
  }
  return out;
}

// Opposite corners are mapped and the box is rebuilt from the smaller and larger results. For the
// mirror, x becomes 100 - 2x: the sides 10 and 40 map to 80 and 20, so the new left is 20 and the
// width 60.
TEST(Components, TransformMapsEveryBoxByItsCorners) {
  const std::vector<Rect> boxes = {{10, 20, 30, 40}, {0, 0, 1, 1}, {-5, 7, 0, 3}};
  struct Case {
    const char* name;
    int a, b, c, d, e, f;
    std::vector<Rect> expected;
  };
  const Case cases[] = {
      {"identity", 1, 0, 0, 1, 0, 0, boxes},
      {"translation", 1, 0, 0, 1, 10, -5, {{20, 15, 30, 40}, {10, -5, 1, 1}, {5, 2, 0, 3}}},
      {"swap", 0, 1, 1, 0, 0, 0, {{20, 10, 40, 30}, {0, 0, 1, 1}, {7, -5, 3, 0}}},
      {"mirror and scale", -2, 0, 0, 3, 100, 0, {{20, 60, 60, 120}, {98, 0, 2, 3}, {110, 21, 0, 9}}},
      {"shear", 1, 0, 1, 1, 0, 0, {{30, 20, 70, 40}, {0, 0, 2, 1}, {2, 7, 3, 3}}},
  };
  for (const Case& c : cases) {
    Boxa* list = MakeList(boxes);
    EXPECT_EQ(DOCUMENTANALYZER_TransformConnectedComponentsI(list, c.a, c.b, c.c, c.d, c.e, c.f),
              0);
    EXPECT_EQ(Geometry(list), c.expected) << c.name;
    boxaDestroy(&list);
  }
  // 32-bit wrap: 2 * 2^30 is the smallest int.
  Boxa* list = MakeList({{1 << 30, 0, 0, 0}, {2147483647, 0, 1, 0}});
  EXPECT_EQ(DOCUMENTANALYZER_TransformConnectedComponentsI(list, 2, 0, 0, 1, 0, 0), 0);
  EXPECT_EQ(Geometry(list),
            (std::vector<Rect>{{INT32_MIN, 0, 0, 0}, {-2, 0, 2, 0}}));
  boxaDestroy(&list);
  // A list without boxes and a null list both count as success, whatever the matrix.
  Boxa* empty = boxaCreate(0);
  EXPECT_EQ(DOCUMENTANALYZER_TransformConnectedComponentsI(empty, 3, 3, 3, 3, 3, 3), 0);
  EXPECT_EQ(boxaGetCount(empty), 0);
  boxaDestroy(&empty);
  EXPECT_EQ(DOCUMENTANALYZER_TransformConnectedComponentsI(nullptr, 1, 0, 0, 1, 0, 0), 0);
}

TEST(Components, ProcessLeavesTheHostsListAsItWas) {
  const std::vector<Rect> boxes = {{50, 10, 10, 10}, {10, 12, 10, 10}, {10, 40, 10, 10},
                                   {30, 41, 10, 10}, {70, 60, 1, 1},   {0, 0, 200, 100}};
  // One list serves both cases, so a change made by the first would also show in the second.
  Boxa* list = MakeList(boxes);
  const Bitmap page(200, 100, 0);
  const RawBitmapRegion region = WholeImage(page);
  struct Case {
    int filter, sort, nesting;
    ComponentSizeLimits limits;
    std::vector<SegmentationBlock> expected;
  };
  // In the first case the limits 4 and 10000 drop the 1 x 1 speck and the 200 x 100 box with area
  // 20000. Tops 10 and 12 count as one line, so the box at left 10 comes before the one at left
  // 50.
  const Case cases[] = {
      // Sorted into two lines (labels 0 and 1), each left to right; the speck and the page box
      // are filtered out.
      {0, 1, 0, {4, 10000, 0, 0, 0, 0},
       {{10, 12, 10, 10, 0}, {50, 10, 10, 10, 0}, {10, 40, 10, 10, 1}, {30, 41, 10, 10, 1}}},
      // Unsorted: the list's order; the box holding others removed by nesting mode 2.
      {0, 0, 2, kNoLimits,
       {{50, 10, 10, 10, 0}, {10, 12, 10, 10, 0}, {10, 40, 10, 10, 0}, {30, 41, 10, 10, 0},
        {70, 60, 1, 1, 0}}},
  };
  for (const Case& c : cases) {
    SegmentationBlock* blocks = nullptr;
    int32_t count = -1, sorted = -1;
    ASSERT_EQ(DOCUMENTANALYZER_ProcessConnectedComponents(list, page.bits.data(), c.filter,
                                                          c.sort, 0, 0, region, c.limits,
                                                          c.nesting, &blocks, &count, &sorted),
              0);
    EXPECT_EQ(sorted, c.sort);
    // The count has to match before the loop, which indexes both arrays with it.
    ASSERT_EQ(count, static_cast<int32_t>(c.expected.size()));
    for (int i = 0; i < count; ++i) {
      const SegmentationBlock& g = blocks[i];
      const SegmentationBlock& e = c.expected[static_cast<size_t>(i)];
      EXPECT_TRUE(g.left == e.left && g.top == e.top && g.width == e.width &&
                  g.height == e.height && g.group == e.group)
          << i << ": " << g.left << "," << g.top << " " << g.width << "x" << g.height << " "
          << g.group;
    }
    DOCUMENTANALYZER_BlobCollector_Release(blocks);
    EXPECT_EQ(Geometry(list), boxes);
    for (int i = 0; i < boxaGetCount(list); ++i) {
      // Cloning adds one reference to the list's own, which makes 2. A higher number would mean
      // that the call kept a reference.
      Box* box = boxaGetBox(list, i, L_CLONE);
      EXPECT_EQ(boxGetRefcount(box), 2) << "no clone left behind";
      boxDestroy(&box);
    }
  }
  // The release export also takes a list built here with boxaCreate, and both release exports
  // accept null.
  DOCUMENTANALYZER_BlobCollector_ReleaseComponents(list);
  DOCUMENTANALYZER_BlobCollector_ReleaseComponents(nullptr);
  DOCUMENTANALYZER_BlobCollector_Release(nullptr);
}

// Each case spoils one thing and goes through both exports. Besides status 3, the outputs must be
// reset, so that a host which releases them regardless does no harm.
TEST(Components, BadArgumentsGiveThreeAndNothingToRelease) {
  Bitmap b(50, 40, 0);
  b.Fill(10, 10, 20, 20);
  const RawBitmapRegion whole = WholeImage(b);
  struct Case {
    const char* name;
    const unsigned char* bits;
    int connectivity;
    RawBitmapRegion region;
  };
  const Case cases[] = {
      {"connectivity 6", b.bits.data(), 6, whole},
      {"connectivity 0", b.bits.data(), 0, whole},
      {"connectivity -8", b.bits.data(), -8, whole},
      {"no bits", nullptr, 8, whole},
      {"region past the right edge", b.bits.data(), 8, {50, 40, b.stride, 1, 30, 0, 30, 40}},
      {"region above the image", b.bits.data(), 8, {50, 40, b.stride, 1, 0, -1, 50, 40}},
      {"empty region", b.bits.data(), 8, {50, 40, b.stride, 1, 10, 10, 0, 5}},
      {"empty image", b.bits.data(), 8, {0, 0, b.stride, 1, 0, 0, 0, 0}},
      {"negative image size", b.bits.data(), 8, {-50, 40, b.stride, 1, 0, 0, -50, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as a non-null pointer that is no list, so the null check below proves that the
    // refused call wrote it.
    Boxa* list = reinterpret_cast<Boxa*>(&b);
    int32_t count = -1;
    EXPECT_EQ(DOCUMENTANALYZER_GetConnectedComponents(c.bits, c.connectivity, 0, &list, &count,
                                                      c.region),
              3);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0);
    SegmentationBlock* blocks = reinterpret_cast<SegmentationBlock*>(&b);
    int32_t sorted = -1;
    EXPECT_EQ(DOCUMENTANALYZER_BlobCollector_Collect(&blocks, &count, c.bits, c.connectivity, 0,
                                                     1, c.region, kNoLimits, 0, 0, 0, &sorted),
              3);
    EXPECT_EQ(blocks, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(sorted, 0);
  }
  // Missing outputs and a missing list.
  int32_t count = 0;
  // The result pointer and the count are required, so leaving out either one is refused. The
  // sorted flag is null in these calls as well, but that alone is accepted, as the last call of
  // this test shows.
  Boxa* list = nullptr;
  SegmentationBlock* blocks = nullptr;
  EXPECT_EQ(DOCUMENTANALYZER_GetConnectedComponents(b.bits.data(), 8, 0, nullptr, &count, whole),
            3);
  EXPECT_EQ(DOCUMENTANALYZER_GetConnectedComponents(b.bits.data(), 8, 0, &list, nullptr, whole),
            3);
  EXPECT_EQ(DOCUMENTANALYZER_BlobCollector_Collect(nullptr, &count, b.bits.data(), 8, 0, 0, whole,
                                                   kNoLimits, 0, 0, 0, nullptr),
            3);
  EXPECT_EQ(DOCUMENTANALYZER_BlobCollector_Collect(&blocks, nullptr, b.bits.data(), 8, 0, 0, whole,
                                                   kNoLimits, 0, 0, 0, nullptr),
            3);
  EXPECT_EQ(DOCUMENTANALYZER_ProcessConnectedComponents(nullptr, b.bits.data(), 0, 0, 0, 0, whole,
                                                        kNoLimits, 0, &blocks, &count, nullptr),
            3);
  // The ink test of nesting mode 3 reads pixels: its region must lie inside the image.
  Boxa* host = MakeList({{10, 10, 10, 10}, {12, 12, 2, 2}});
  EXPECT_EQ(DOCUMENTANALYZER_ProcessConnectedComponents(host, b.bits.data(), 0, 0, 0, 0,
                                                        {50, 40, b.stride, 1, 0, 0, 500, 400},
                                                        kNoLimits, 3, &blocks, &count, nullptr),
            3);
  EXPECT_EQ(blocks, nullptr);
  ASSERT_EQ(DOCUMENTANALYZER_ProcessConnectedComponents(host, b.bits.data(), 0, 0, 0, 0, whole,
                                                        kNoLimits, 3, &blocks, &count, nullptr),
            0);
  EXPECT_EQ(count, 2) << "the enclosing box is mostly ink: kept";
  DOCUMENTANALYZER_BlobCollector_Release(blocks);
  DOCUMENTANALYZER_BlobCollector_ReleaseComponents(host);
}

}  // namespace
