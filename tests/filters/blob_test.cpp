// Blob tracer, blob collector and framework, blob removal: hand-made cases, and the boxes
// against Leptonica's pixConnComp and OpenCV's connectedComponentsWithStats on rendered
// text and noise pages.
#include <gtest/gtest.h>

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "filter_test_util.h"
#include "filters/TovanicFilters.h"
#include "filters/cleanup/BlobFramework.h"
#include "filters/cleanup/tracer/BlobTracer.h"
#include "support/tn_test_support.h"

using tnfilters_test::Raw;

namespace {

using Box = std::tuple<long long, long long, long long, long long>;  // left, top, right, bottom

// Turns '#' into a cleared bit and every other character into a set one, so black is 0 in these
// buffers. The first row fixes the width: rows must not be empty, and no row may be shorter than
// rows[0].
Raw Picture(const std::vector<std::string>& rows) {
  const int w = static_cast<int>(rows[0].size()), h = static_cast<int>(rows.size());
  // For 5 columns the stride is 12 / 8 + 1 = 2 bytes, one more than the pixels need, so code that
  // steps by packed row length instead of the stride reads the wrong rows.
  Raw r(w, h, 1, (w + 7) / 8 + 1, 0xFF);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) r.setBit(x, y, rows[y][x] != '#');
  return r;
}

// Runs the tracer at 1 bpp and copies its array into tuples with inclusive right and bottom edges.
// An empty result can mean no blobs or a failed call; a caller that has to tell them apart passes
// status.
std::vector<Box> Trace(Raw& r, int left, int top, int w, int h, bool four, int* status = nullptr) {
  int count = -1;
  tagTVC_RECT* rects = nullptr;
  const int s = IdentifyBlobs(r.bits(), 1, r.stride, left, top, w, h, &count, &rects, four);
  if (status) *status = s;
  std::vector<Box> out;
  // Leaves before count and rects are read, since they are only meaningful when the call returned
  // 0.
  if (s != 0) return out;
  for (int i = 0; i < count; ++i) out.emplace_back(rects[i].left, rects[i].top, rects[i].right, rects[i].bottom);
  // The tracer hands over ownership of the array, and it is released with free, not delete[].
  std::free(rects);
  return out;
}

TEST(BlobTracer, EdgeCases) {
  struct Case {
    const char* why;
    std::vector<std::string> rows;
    bool four;
    int left, top;
    std::vector<Box> expected;
  } cases[] = {
      {"single pixel", {"#.", ".."}, false, 0, 0, {{0, 0, 0, 0}}},
      {"ring: the hole is not reported", {"#####", "#...#", "#...#", "#####"}, false, 0, 0, {{0, 0, 4, 3}}},
      {"dot inside a ring", {"#####", "#...#", "#.#.#", "#...#", "#####"}, true, 0, 0, {{2, 2, 2, 2}, {0, 0, 4, 4}}},
      {"corner contact, 8-connected", {"#..", ".#.", "..."}, false, 0, 0, {{0, 0, 1, 1}}},
      {"corner contact, 4-connected", {"#..", ".#.", "..."}, true, 0, 0, {{1, 1, 1, 1}, {0, 0, 0, 0}}},
      {"white corner contact in black, 4-connected", {"####", "#.##", "##.#", "####"}, true, 0, 0, {{0, 0, 3, 3}}},
      {"white corner contact in black, 8-connected", {"####", "#.##", "##.#", "####"}, false, 0, 0, {{0, 0, 3, 3}}},
      {"all white", {"....", "...."}, false, 0, 0, {}},
      {"three blobs come bottom-up by top row",
       {"......#", "##.....", "##...#.", ".......", ".#.....", "......."}, false, 0, 0,
       {{1, 4, 1, 4}, {5, 2, 5, 2}, {0, 1, 1, 2}, {6, 0, 6, 0}}},
  };
  // The comparison is on vectors, so the order is tested too. In the last case the top rows run 4,
  // 2, 1, 0, and the dot inside the ring (top 2) comes before the ring (top 0).
  for (const auto& c : cases) {
    Raw r = Picture(c.rows);
    auto got = Trace(r, 0, 0, r.width, r.height, c.four);
    // Same top row: the order is by the top row's last pixel; compare exactly.
    EXPECT_EQ(got, c.expected) << c.why;
  }
  // Region offset: a blob at region pixel (1, 1) of a region at (10, 20).
  Raw page(40, 40, 1, 6, 0xFF);
  page.setBit(11, 21, false);
  page.setBit(12, 21, false);
  page.setBit(5, 5, false);  // outside the region
  // Boxes come back in image coordinates although the region starts at (10, 20): region pixel (1,
  // 1) is reported as 10 + 1 = 11 and 20 + 1 = 21. The black pixel at (5, 5) must not appear.
  EXPECT_EQ(Trace(page, 10, 20, 8, 8, false), (std::vector<Box>{{11, 21, 12, 21}}));
  int status = 0;
  Trace(page, 0, 0, 40, 40, false, &status);
  EXPECT_EQ(status, 0);
  int count = 7;
  tagTVC_RECT* rects = nullptr;
  // A depth other than 1 and a null image are both refused with status 2.
  EXPECT_EQ(IdentifyBlobs(page.bits(), 8, page.stride, 0, 0, 40, 40, &count, &rects, false), 2);
  EXPECT_EQ(IdentifyBlobs(nullptr, 1, page.stride, 0, 0, 40, 40, &count, &rects, false), 2);
}

TEST(BlobTracer, SpecificRangeAndRemoveBlob) {
  Raw r(40, 30, 1, 6, 0xFF);
  for (int y = 5; y < 15; ++y)
    for (int x = 5; x < 15; ++x) r.setBit(x, y, false);  // 10 x 10 solid square
  for (int y = 20; y < 28; ++y) r.setBit(30, y, false);  // 1 x 8 stroke
  int count = 0;
  tagTVC_RECT* rects = nullptr;
  // The square is 10 wide, 10 high and 100 percent black, so it passes 5..20, 5..20 and 50..100,
  // whose upper end is inclusive. The stroke is only 1 pixel wide and drops out, which leaves a
  // count of 1.
  ASSERT_EQ(IdentifyBlobsWithSpecificRange(r.bits(), 1, r.stride, 0, 0, 40, 30, &count, &rects, true, 5, 20, 5, 20, 50, 100), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(rects[0].left, 5);
  // Rows 5 to 14 are black and the bottom edge is inclusive, hence 14 and not 15.
  EXPECT_EQ(rects[0].bottom, 14);
  std::free(rects);

  Raw keep = r;
  // Differs from the call below only in the fill range. The square's size fits both times, so the
  // fill test alone decides whether it survives.
  EXPECT_EQ(TOVANICFILTERS_RemoveBlob(keep.bits(), 40, 30, 1, keep.stride, 5, 5, 20, 20, 1, 40), 0);
  EXPECT_EQ(keep.data, r.data) << "fill 1..40 keeps the solid square";
  Raw gone = r;
  EXPECT_EQ(TOVANICFILTERS_RemoveBlob(gone.bits(), 40, 30, 1, gone.stride, 5, 5, 20, 20, 50, 100), 0);
  for (int y = 5; y < 15; ++y)
    for (int x = 5; x < 15; ++x) ASSERT_TRUE(gone.white(x, y));
  EXPECT_FALSE(gone.white(30, 22)) << "the stroke is outside the ranges";

  // The rows pin down the accepted ranges: minimum sizes and minimum fill at least 1, each minimum
  // strictly below its maximum, sizes below the image's own, and a maximum fill of at most 100.
  struct Bad { int w, h, bpp, minW, minH, maxW, maxH, minF, maxF; } bad[] = {
      {40, 30, 8, 5, 5, 20, 20, 50, 100},   // depth
      {40, 30, 1, 40, 5, 50, 20, 50, 100},  // minimum width equal to the image width
      {40, 30, 1, 5, 5, 20, 30, 50, 100},   // maximum height equal to the image height
      {40, 30, 1, 0, 5, 20, 20, 50, 100},   {40, 30, 1, 5, 5, 5, 20, 50, 100},
      {40, 30, 1, 5, 6, 20, 6, 50, 100},    {40, 30, 1, 5, 5, 20, 20, 0, 100},
      {40, 30, 1, 5, 5, 20, 20, 50, 50},    {40, 30, 1, 5, 5, 20, 20, 50, 101},
      {40, 30, 1, 5, 5, 20, 20, 100, 100},
  };
  for (const auto& b : bad) {
    // A fresh copy per row, so that the check for untouched data is not blurred by an earlier row.
    Raw t = r;
    EXPECT_EQ(TOVANICFILTERS_RemoveBlob(t.bits(), b.w, b.h, b.bpp, t.stride, b.minW, b.minH, b.maxW, b.maxH, b.minF, b.maxF), 2);
    EXPECT_EQ(t.data, r.data);
  }
  EXPECT_EQ(TOVANICFILTERS_RemoveBlob(nullptr, 40, 30, 1, 6, 5, 5, 20, 20, 50, 100), 2);
}

// ---- Against Leptonica and OpenCV on real-looking pages.

struct Page {
  Raw raw;
  Pix* pix = nullptr;
};

// A 1-bit page rendered by ImageMagick (text) or made of random noise.
bool TextPage(const std::string& text, int pointsize, Page* out) {
  // The file name depends on the point size alone, so two texts of the same size share one file.
  // That works because each page is read back before the next one is rendered.
  const std::string path = tntest::TempPath("text" + std::to_string(pointsize) + ".pbm");
  if (tntest::Run(std::string(tntest::kConvert) + " -font DejaVu-Sans -pointsize " + std::to_string(pointsize) +
                  " label:" + tntest::Quote(text) + " -threshold 50% " + tntest::Quote(path)) != 0)
    return false;
  tntest::Pnm pnm;
  if (!tntest::ReadPnm(path, &pnm)) return false;
  out->raw = Raw(pnm.width, pnm.height, 1, (pnm.width + 7) / 8 + 3, 0xFF);
  // A bitmap sample of 1 is black. In a grey file black means below half of maxval: with maxval
  // 255 the limit is 127, so samples 0 to 126 count as black. The result is negated because setBit
  // takes true for white.
  for (int y = 0; y < pnm.height; ++y)
    for (int x = 0; x < pnm.width; ++x) out->raw.setBit(x, y, !(pnm.bitmap ? pnm.at(x, y) == 1 : pnm.at(x, y) < pnm.maxval / 2));
  return true;
}

// The fixed seed makes the page the same in every run. With percent 30, draws below 30 become
// black and the others white.
Page NoisePage(int w, int h, uint64_t seed, int percent) {
  Page p;
  p.raw = Raw(w, h, 1, (w + 7) / 8 + 2, 0xFF);
  tntest::Rng rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.raw.setBit(x, y, static_cast<int>(rng.below(100)) >= percent);
  return p;
}

// Leptonica uses 1 for black in a 1 bpp image, the reverse of Raw, and pixCreate starts with all
// pixels 0, so only black ones are set. The caller must destroy the returned Pix.
Pix* ToPix(Raw& r) {
  Pix* pix = pixCreate(r.width, r.height, 1);
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x)
      if (!r.white(x, y)) pixSetPixel(pix, x, y, 1);
  return pix;
}

std::vector<Box> LeptonicaBoxes(Raw& r, int connectivity) {
  Pix* pix = ToPix(r);
  Boxa* boxa = pixConnComp(pix, nullptr, connectivity);
  std::vector<Box> out;
  for (int i = 0; i < boxaGetCount(boxa); ++i) {
    l_int32 x, y, w, h;
    boxaGetBoxGeometry(boxa, i, &x, &y, &w, &h);
    // Leptonica gives a size instead of a far edge: x = 5 with w = 10 ends at the inclusive column
    // 14.
    out.emplace_back(x, y, x + w - 1, y + h - 1);
  }
  boxaDestroy(&boxa);
  pixDestroy(&pix);
  return out;
}

// OpenCV's boxes of several pages in one run: result[page][0] 4-connected, [1] 8-connected.
std::vector<std::vector<std::vector<Box>>> OpenCvBoxes(std::vector<Raw*> pages) {
  // Writes each page as a raw byte file, then generates one Python script that labels them all, so
  // the interpreter and its imports start only once.
  const std::string base = tntest::TempPath("cc");
  std::string script = "import sys, numpy as np, cv2\ncv2.setNumThreads(1)\n";
  for (size_t i = 0; i < pages.size(); ++i) {
    Raw& r = *pages[i];
    std::vector<uint8_t> grey;
    // OpenCV labels non-zero pixels, so black has to become 255 and white 0.
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x) grey.push_back(r.white(x, y) ? 0 : 255);
    tntest::WriteFile(base + std::to_string(i), grey);
    // Label 0 is the background, so the printed labels start at 1. Every output line holds the
    // page index, 0 or 1 for the connectivity, and a box converted from left, top, width and
    // height to inclusive edges.
    script += "img = np.fromfile('" + base + std::to_string(i) + "', dtype=np.uint8).reshape(" +
              std::to_string(r.height) + ", " + std::to_string(r.width) + ")\n"
              "for k, c in enumerate((4, 8)):\n"
              "    n, _, st, _ = cv2.connectedComponentsWithStats(img, connectivity=c)\n"
              "    for j in range(1, n):\n"
              "        print(" + std::to_string(i) + ", k, st[j][0], st[j][1], st[j][0] + st[j][2] - 1, st[j][1] + st[j][3] - 1)\n";
  }
  tntest::WriteFile(base + ".py", script);
  int status = 0;
  const std::string text = tntest::RunOutput(std::string(tntest::kPython) + " " + base + ".py", &status);
  std::vector<std::vector<std::vector<Box>>> out(pages.size(), std::vector<std::vector<Box>>(2));
  // An empty result marks a failed run; a successful one has an entry for each page. The caller
  // tells them apart by the size.
  if (status != 0) return {};
  long long page, k, a, b, c, d;
  const char* p = text.c_str();
  int used = 0;
  // %n is not counted in the return value, so 6 means a complete line. It stores the characters
  // consumed, which moves p on to the next line.
  while (std::sscanf(p, "%lld %lld %lld %lld %lld %lld%n", &page, &k, &a, &b, &c, &d, &used) == 6) {
    out[page][k].emplace_back(a, b, c, d);
    p += used;
  }
  return out;
}

// The libraries list blobs in other orders, so boxes are compared unordered. A multiset rather
// than a set, because two different blobs can have equal boxes and both must be counted.
std::multiset<Box> AsSet(const std::vector<Box>& v) { return {v.begin(), v.end()}; }

TEST(BlobTracer, BoxesEqualLeptonicaAndOpenCv) {
  std::vector<Page> pages;
  Page text;
  ASSERT_TRUE(TextPage("Quick brown fox; 0123 ijk &@", 28, &text));
  pages.push_back(std::move(text));
  Page small;
  ASSERT_TRUE(TextPage("mixed: Wq iI!", 9, &small));
  pages.push_back(std::move(small));
  pages.push_back(NoisePage(150, 90, 3, 30));
  pages.push_back(NoisePage(201, 77, 4, 55));
  std::vector<Raw*> raws;
  // Pointers are taken only after the last push_back; a later one could reallocate the vector and
  // leave them dangling.
  for (auto& p : pages) raws.push_back(&p.raw);
  const auto cvAll = OpenCvBoxes(raws);
  // Has to be an ASSERT, since cvAll is indexed by page below.
  ASSERT_EQ(cvAll.size(), pages.size()) << "python3-opencv did not run";
  for (size_t pi = 0; pi < pages.size(); ++pi) {
    auto& p = pages[pi];
    for (bool four : {true, false}) {
      const auto ours = Trace(p.raw, 0, 0, p.raw.width, p.raw.height, four);
      const auto lept = LeptonicaBoxes(p.raw, four ? 4 : 8);
      ASSERT_FALSE(lept.empty());
      EXPECT_EQ(AsSet(ours), AsSet(lept)) << (four ? "4" : "8") << "-connected, " << p.raw.width << "x" << p.raw.height;
      const auto& cv = cvAll[pi][four ? 0 : 1];
      EXPECT_EQ(AsSet(ours), AsSet(cv)) << "OpenCV " << (four ? 4 : 8);
      // Recording order: top rows never increase.
      for (size_t i = 1; i < ours.size(); ++i) ASSERT_GE(std::get<1>(ours[i - 1]), std::get<1>(ours[i]));
    }
  }
}

// ---- Collector and framework

std::vector<Box> Collect(Raw& r, int connectivity, int* status = nullptr) {
  // A deliberately non-null start value, so the check for a null array at count 0 proves that the
  // call wrote the pointer.
  BLOB_BOX* boxes = reinterpret_cast<BLOB_BOX*>(1);
  int count = -1;
  const int s = TOVANICFILTERS_BlobCollector_Collect(&boxes, &count, r.bits(), r.width, r.height, r.stride, connectivity);
  if (status) *status = s;
  std::vector<Box> out;
  if (s != 0) return out;
  if (count == 0) EXPECT_EQ(boxes, nullptr);
  for (int i = 0; i < count; ++i)
    out.emplace_back(boxes[i].left, boxes[i].top, static_cast<long long>(boxes[i].right) - 1, static_cast<long long>(boxes[i].bottom) - 1);
  TOVANICFILTERS_BlobCollector_Release(boxes);
  return out;
}

TEST(BlobCollector, BoxesInLeptonicaOrder) {
  Page text;
  ASSERT_TRUE(TextPage("Collect: x%y", 24, &text));
  // Vectors are compared directly here, so the order must match Leptonica's as well as the boxes.
  EXPECT_EQ(Collect(text.raw, 8), LeptonicaBoxes(text.raw, 4)) << "the value 8 gives 4-connected blobs";
  EXPECT_EQ(Collect(text.raw, 4), LeptonicaBoxes(text.raw, 8)) << "every other value 8-connected ones";
  Raw corner = Picture({"#..", ".#.", "..."});
  EXPECT_EQ(Collect(corner, 8).size(), 2u);
  EXPECT_EQ(Collect(corner, 4).size(), 1u);
  EXPECT_EQ(Collect(corner, 0).size(), 1u);
  Raw white(20, 5, 1, 3, 0xFF);
  int status = -1;
  EXPECT_TRUE(Collect(white, 8, &status).empty());
  EXPECT_EQ(status, 0);
  // 501 single-pixel blobs all come back.
  Raw many(1002, 1, 1, 126, 0xFF);
  // Black pixels sit on the even columns 0 to 1000 with a white one between neighbours, so none of
  // them join and the last box is at 2 * 500 = 1000.
  for (int i = 0; i < 501; ++i) many.setBit(2 * i, 0, false);
  const auto boxes = Collect(many, 8);
  ASSERT_EQ(boxes.size(), 501u);
  EXPECT_EQ(boxes.back(), Box(1000, 0, 1000, 0));
  TOVANICFILTERS_BlobCollector_Release(nullptr);
  BLOB_BOX* b = nullptr;
  int n = 0;
  EXPECT_EQ(TOVANICFILTERS_BlobCollector_Collect(&b, &n, nullptr, 10, 10, 2, 8), 2);
  EXPECT_EQ(TOVANICFILTERS_BlobCollector_Collect(nullptr, &n, many.bits(), 10, 1, 126, 8), 2);
}

// A processor that stops after its first blob, and one that fetches every blob's mask.
struct Stopper : tn::filters::IBlobProcessor {
  int calls = 0;
  // The first call makes calls 1 and returns false, which asks the detector to stop. If it went on
  // regardless, calls would exceed 1.
  bool ProcessBlob(uint32_t, uint32_t, uint32_t, uint32_t) override { return ++calls > 1; }
  bool ProcessBlob(uint32_t, uint32_t, uint32_t, uint32_t, tn::filters::IBlobDetector&) override { return false; }
  // This answer selects the callback: false leads to the four-argument overload that counts, true
  // to the one that receives the detector.
  bool IsBlobImageRequired() override { return false; }
};
struct Masks : tn::filters::IBlobProcessor {
  std::vector<std::vector<std::string>> masks;
  bool ProcessBlob(uint32_t, uint32_t, uint32_t, uint32_t) override { return false; }
  bool ProcessBlob(uint32_t, uint32_t, uint32_t, uint32_t, tn::filters::IBlobDetector& d) override {
    tn::filters::CImageBuffer image;
    d.GetBlobImage(image);
    std::vector<std::string> rows;
    for (uint32_t y = 0; y < image.height; ++y) {
      std::string s;
      // Bit 7 of a byte is its leftmost pixel: x = 9 is read from byte 1 with a shift of 6. A set
      // bit is white, as in Raw.
      for (uint32_t x = 0; x < image.width; ++x) s += (image.data[y * image.stride + x / 8] >> (7 - x % 8)) & 1 ? '.' : '#';
      rows.push_back(s);
    }
    masks.push_back(rows);
    return true;
  }
  bool IsBlobImageRequired() override { return true; }
};

TEST(BlobFramework, StopsEarlyAndMasksHoldOneBlob) {
  Raw r = Picture({"#####...", "#...#...", "#.#.#.##", "#...#...", "#####..."});
  Stopper stop;
  tn::filters::CBlobDetectorLeptonica detector(true);
  detector.ProcessBlackAndWhiteImage(r.bits(), r.width, r.height, r.stride, stop);
  EXPECT_EQ(stop.calls, 1);
  Masks masks;
  detector.ProcessBlackAndWhiteImage(r.bits(), r.width, r.height, r.stride, masks);
  ASSERT_EQ(masks.masks.size(), 3u);
  EXPECT_EQ(masks.masks[0], (std::vector<std::string>{"#####", "#...#", "#...#", "#...#", "#####"}))
      << "the dot inside the ring's box is not part of the ring's mask";
  // CopyRegionOfInterest of 1-bit columns 3..12.
  Raw row(16, 1, 1, 2, 0x00);
  // Column 3 starts in the middle of a byte, so the copy has to shift the bits to begin at bit 7.
  // Ten columns fill one byte and two bits of the next, hence 0xC0 in the second byte below.
  unsigned char* copy = tn::filters::CImageBuffer::CopyRegionOfInterest(row.bits(), 1, 2, 3, 0, 10, 1);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy[0], 0x00);
  EXPECT_EQ(copy[1], 0x00);
  std::free(copy);
  Raw ones(16, 1, 1, 2, 0xFF);
  copy = tn::filters::CImageBuffer::CopyRegionOfInterest(ones.bits(), 1, 2, 3, 0, 10, 1);
  EXPECT_EQ(copy[0], 0xFF);
  EXPECT_EQ(copy[1], 0xC0) << "bits after the last column are 0";
  std::free(copy);
}

}  // namespace
