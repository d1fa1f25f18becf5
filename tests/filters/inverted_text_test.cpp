// Inverted text: the three-level clustering and its double-inversion map on constructed
// histograms, the text-layout test on box layouts and its labelling against OpenCV's
// connected components, the grey correction on ImageMagick pages read back by the
// tesseract CLI, the 1-bit zone inversion on PIL pages, and the negative-page test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "filter_test_util.h"
#include "filters/TovanicFilters.h"
#include "filters/cleanup/InvertedText.h"
#include "page_fixtures.h"
#include "support/tn_test_support.h"

using tnfilters_test::Raw;
namespace tf = tn::filters;
using BoxSet = std::multiset<std::tuple<int, int, int, int>>;

namespace {

// ---- Three-level clustering.

struct Inversion {
  int status = -1, p = -1, q = -1, threshold = -7;
  bool remap = true;
  unsigned char map[256] = {};
};

Inversion Detect(const std::vector<std::pair<int, int64_t>>& populations) {
  int64_t histogram[256] = {};
  for (auto [level, count] : populations) histogram[level] += count;
  Inversion r;
  r.status = tf::detectDoubleInversion(histogram, &r.p, &r.q, &r.threshold, r.map, &r.remap);
  return r;
}

TEST(DoubleInversion, TwoPopulationsAreRefused) {
  int64_t histogram[256] = {};
  histogram[20] = 4000, histogram[230] = 6000;
  unsigned char map[256];
  bool ok = true;
  ASSERT_EQ(tf::KmeansHisto(histogram, 3, map, &ok), 0);
  EXPECT_FALSE(ok) << "one of three clusters stays (nearly) empty";
  const Inversion r = Detect({{20, 4000}, {230, 6000}});
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.remap);
  EXPECT_EQ(r.threshold, -7) << "the threshold is not written";
  // An empty histogram: every cluster empty, ok, but no remap (the middle mass is 0).
  const int64_t empty[256] = {};
  ok = false;
  ASSERT_EQ(tf::KmeansHisto(empty, 3, map, &ok), 0);
  EXPECT_TRUE(ok);
  const Inversion e = Detect({});
  EXPECT_EQ(e.status, 0);
  EXPECT_FALSE(e.remap);
}

TEST(DoubleInversion, ThreePopulationsGetTheDoubleInversionMap) {
  const Inversion r = Detect({{20, 2000}, {120, 5000}, {230, 3000}});
  ASSERT_EQ(r.status, 0);
  ASSERT_TRUE(r.remap);
  EXPECT_GT(r.p, 20);
  EXPECT_LE(r.p, 120);
  EXPECT_GT(r.q, 120);
  EXPECT_LE(r.q, 230);
  EXPECT_EQ(r.map[20], 20);
  EXPECT_EQ(r.map[120], 255 - r.q + 120);
  EXPECT_EQ(r.map[230], 230 - r.q);
  EXPECT_EQ(r.map[r.q], 255);
  EXPECT_EQ(r.map[r.q + 1], 1);
  EXPECT_EQ(r.threshold, std::max(r.p, 255 - r.q));
  // The middle must outweigh the light or the dark population.
  EXPECT_FALSE(Detect({{20, 5000}, {120, 2000}, {230, 6000}}).remap);
  EXPECT_TRUE(Detect({{20, 1000}, {120, 2000}, {230, 6000}}).remap);
}

TEST(DoubleInversion, PeakDistancesAndTies) {
  struct Case { std::vector<std::pair<int, int64_t>> h; bool remap; const char* why; } cases[] = {
      {{{20, 2000}, {70, 5000}, {200, 3000}}, true, "dark and middle peaks 50 apart"},
      {{{20, 2000}, {69, 5000}, {200, 3000}}, false, "dark and middle peaks 49 apart"},
      {{{20, 2000}, {120, 5000}, {170, 3000}}, true, "middle and light peaks 50 apart"},
      {{{20, 2000}, {120, 5000}, {169, 3000}}, false, "middle and light peaks 49 apart"},
      // Equal counts at 10 and 31 in the dark cluster: the lower (70 from the middle) wins.
      {{{10, 1000}, {31, 1000}, {80, 5000}, {200, 3000}}, true, "dark tie goes to the lowest level"},
      // Equal counts at 100 and 121 in the middle: the higher (50 from the dark 71) wins.
      {{{71, 1000}, {100, 1000}, {121, 1000}, {250, 1000}}, true, "middle tie goes to the highest level"},
      // Equal counts at 200 and 230 in the light cluster: the higher (70 from 160) wins.
      {{{20, 1000}, {160, 3000}, {200, 1000}, {230, 1000}}, true, "light tie goes to the highest level"},
  };
  for (const auto& c : cases) {
    const Inversion r = Detect(c.h);
    EXPECT_EQ(r.status, 0) << c.why;
    EXPECT_EQ(r.remap, c.remap) << c.why << " (p " << r.p << ", q " << r.q << ")";
  }
}

// ---- Text-layout test.

// A white region with black filled boxes (inclusive pixel rectangles).
struct Region {
  int rows, columns;
  std::vector<unsigned char> px;
  Region(int r, int c) : rows(r), columns(c), px(static_cast<size_t>(r) * c, 255) {}
  Region& Box(int left, int top, int right, int bottom, unsigned char v = 0) {
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) px[static_cast<size_t>(y) * columns + x] = v;
    return *this;
  }
  bool Text() const { return tf::detectText(px.data(), 128, rows, columns); }
};

// Letters 8 px wide and 12 high (sides 7 and 11), 3 px apart, from column x0.
Region& Letters(Region& r, int count, int x0, int y0) {
  for (int i = 0; i < count; ++i) r.Box(x0 + 11 * i, y0, x0 + 11 * i + 7, y0 + 11);
  return r;
}

TEST(DetectText, LinesPairsAndContainment) {
  {
    Region r(40, 140);
    EXPECT_TRUE(Letters(r, 10, 5, 10).Text()) << "a line of ten letters";
  }
  {
    Region r(40, 200);
    EXPECT_FALSE(r.Box(5, 10, 12, 21).Box(150, 10, 157, 21).Text()) << "two boxes far apart";
  }
  {
    Region r(40, 140);
    EXPECT_FALSE(Letters(r, 2, 5, 10).Text()) << "two letters only";
  }
  EXPECT_FALSE(Region(40, 40).Text()) << "nothing dark";
  // Eight letters, an L-shaped frame far away (a candidate without partner) and a block r
  // in the frame's corner whose box the frame's box covers 81 % (r is dropped: 8 of 9
  // candidates paired) or 80 % (r stays: 8 of 10).
  for (auto [left, top, right, bottom, text] :
       {std::tuple{130, 9, 140, 19, true}, std::tuple{129, 8, 139, 18, false}}) {
    Region r(80, 160);
    Letters(r, 8, 2, 2);
    r.Box(100, 10, 101, 49).Box(100, 48, 139, 49);  // frame box: 100..139 x 10..49
    r.Box(left, top, right, bottom);
    EXPECT_EQ(tf::overlappingArea(left, top, right, bottom, 100, 10, 139, 49), text ? 81 : 80);
    EXPECT_EQ(r.Text(), text) << "block covered " << (text ? 81 : 80) << " %";
  }
}

TEST(DetectText, Companions) {
  // Three letters and a tall box far away: 3 of 4 candidates paired (75 %) unless a
  // companion counts too.
  auto page = [] {
    Region r(60, 160);
    Letters(r, 3, 5, 20);
    r.Box(140, 5, 147, 45);
    return r;
  };
  Region below = page();
  EXPECT_FALSE(below.Text());
  below.Box(16, 33, 18, 36);  // 3 x 4 under the second letter (bottom 31), left-aligned
  EXPECT_TRUE(below.Text()) << "a mark under a letter is a companion";
  Region above = page();
  above.Box(16, 14, 18, 17);
  EXPECT_FALSE(above.Text()) << "above the letter it is not";
  Region tiny = page();
  tiny.Box(16, 33, 17, 34);
  EXPECT_FALSE(tiny.Text()) << "a 2 x 2 mark is too small";
}

std::vector<std::tuple<int, int, int, int>> AliveBoxes(const Region& r) {
  tf::BoundingBoxes boxes;
  EXPECT_EQ(tf::FindBoundingBoxes(r.px.data(), 128, r.rows, r.columns, &boxes), 0);
  std::vector<std::tuple<int, int, int, int>> out;
  for (size_t i = 0; i < boxes.count; ++i)
    if (boxes.items[i].alive)
      out.emplace_back(boxes.items[i].left, boxes.items[i].top, boxes.items[i].right, boxes.items[i].bottom);
  tf::FreeBoxes(&boxes);
  return out;
}

TEST(FindBoundingBoxes, UShapeAndOpenCvComponents) {
  Region u(30, 30);
  u.Box(3, 2, 5, 20).Box(15, 4, 17, 20).Box(3, 18, 17, 22).Box(24, 10, 26, 11);
  EXPECT_EQ(AliveBoxes(u), (std::vector<std::tuple<int, int, int, int>>{{3, 2, 17, 22}, {24, 10, 26, 11}}));

  // Random regions against cv2.connectedComponentsWithStats, 8-connected, as sets of boxes.
  const int rows = 61, columns = 83;
  std::vector<Region> regions;
  tntest::Rng rng(17);
  for (int density : {25, 45, 60}) {
    Region r(rows, columns);
    for (auto& v : r.px) v = static_cast<unsigned char>(rng.below(100) < static_cast<unsigned>(density) ? rng.below(128) : 128 + rng.below(128));
    regions.push_back(r);
  }
  const std::string base = tntest::TempPath("boxes");
  std::vector<uint8_t> all;
  for (const auto& r : regions) all.insert(all.end(), r.px.begin(), r.px.end());
  tntest::WriteFile(base + ".raw", all);
  tntest::WriteFile(base + ".py",
                    "import sys, numpy as np, cv2\n"
                    "a = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(-1, " + std::to_string(rows) + ", " +
                        std::to_string(columns) + ")\n"
                    "for i, img in enumerate(a):\n"
                    "    n, _, st, _ = cv2.connectedComponentsWithStats((img < 128).astype(np.uint8), connectivity=8)\n"
                    "    for l in range(1, n):\n"
                    "        x, y, w, h = st[l][:4]\n"
                    "        print(i, x, y, x + w - 1, y + h - 1)\n");
  int status = -1;
  const std::string text = tntest::RunOutput(std::string(tntest::kPython) + " " + base + ".py " + base + ".raw", &status);
  ASSERT_EQ(status, 0);
  std::vector<BoxSet> want(regions.size());
  std::istringstream in(text);
  int i, l, t, r, b;
  while (in >> i >> l >> t >> r >> b) want[static_cast<size_t>(i)].emplace(l, t, r, b);
  for (size_t n = 0; n < regions.size(); ++n) {
    const auto got = AliveBoxes(regions[n]);
    EXPECT_GT(want[n].size(), 5u);
    EXPECT_EQ(BoxSet(got.begin(), got.end()), want[n]) << "region " << n;
  }
}

// ---- Grey correction.

// 8-bit pages drawn by one ImageMagick command per page (PGM written to OUT).
Raw GreyPage(const std::string& arguments) {
  const std::string path = tntest::TempPath("grey" + std::to_string(std::hash<std::string>()(arguments)) + ".pgm");
  std::string args = arguments;
  args.replace(args.find("OUT"), 3, path);
  if (tntest::Run(std::string(tntest::kConvert) + " " + args) != 0) return Raw();
  tntest::Pnm pnm;
  if (!tntest::ReadPnm(path, &pnm)) return Raw();
  Raw r(pnm.width, pnm.height, 8, pnm.width + 3, 0x5C);
  for (int y = 0; y < pnm.height; ++y)
    for (int x = 0; x < pnm.width; ++x) r.row(y)[x] = static_cast<uint8_t>(pnm.at(x, y));
  return r;
}

// A scanned-looking page: lines of black text on light grey paper (bold in the middle of
// the page, where its stroke interiors reach the histogram) and, with the box, a mid-grey
// box holding a white heading.
const std::string kText =
    " -font DejaVu-Sans -fill black -pointsize 16 -draw \"text 12,28 'The quick brown fox jumps over'\""
    " -draw \"text 12,240 'the lazy dog, again and again'\""
    " -font DejaVu-Sans-Bold -pointsize 22 -draw \"text 12,180 'Bold words in the middle'\"";
const std::string kBox =
    " -font DejaVu-Sans -fill 'gray(118)' -draw \"rectangle 20,80 380,140\" -fill white -pointsize 26"
    " -draw \"text 36,122 'QUARTERLY REPORT'\"";
const std::string kNoise = " -seed 7 -attenuate 0.3 +noise Gaussian -depth 8 OUT";
const std::string kPaper = "-size 400x260 xc:'gray(236)'";

Raw& InvertedPage() {
  static Raw page = GreyPage(kPaper + kText + kBox + kNoise);
  return page;
}

// The same without noise: white paper, pure white letters.
Raw& CleanInvertedPage() {
  static Raw page = GreyPage("-size 400x260 xc:white" + kText + kBox + " -depth 8 OUT");
  return page;
}

std::string ReadText(Raw& page) {
  const std::string path = tntest::TempPath("ocr.pgm");
  std::string pgm = "P5\n" + std::to_string(page.width) + " " + std::to_string(page.height) + "\n255\n";
  std::vector<uint8_t> bytes(pgm.begin(), pgm.end());
  for (int y = 0; y < page.height; ++y) bytes.insert(bytes.end(), page.row(y), page.row(y) + page.width);
  tntest::WriteFile(path, bytes);
  return tntest::RunOutput("OMP_THREAD_LIMIT=1 tesseract " + path + " - -c tessedit_do_invert=0 2>/dev/null");
}

struct Outcome {
  int status;
  bool found, rewritten;
};

Outcome Process(Raw& page, int left, int top, int w, int h) {
  bool found = true, rewritten = true;
  const int status = TOVANICFILTERS_ProcessInvertedText(page.bits(), page.stride, page.width, page.height, left, top,
                                                        w, h, &found, &rewritten);
  return {status, found, rewritten};
}

TEST(ProcessInvertedText, TurnsTheBoxLightAndItsLettersDark) {
  for (Raw* source : {&InvertedPage(), &CleanInvertedPage()}) {
    const bool noisy = source == &InvertedPage();
    SCOPED_TRACE(noisy ? "noisy page" : "clean page");
    Raw before = *source;
    ASSERT_EQ(before.width, 400) << "ImageMagick did not run";
    EXPECT_EQ(ReadText(before).find("QUARTERLY"), std::string::npos) << "tesseract reads the white heading already";
    Raw page = before;
    const Outcome o = Process(page, 0, 0, page.width, page.height);
    ASSERT_EQ(o.status, 0);
    EXPECT_TRUE(o.found);
    EXPECT_TRUE(o.rewritten);
    // Every pixel of the page, its last column and row included, is 0 or 255; the padding
    // bytes of the rows are not touched.
    long long letters = 0, lettersBlack = 0, ground = 0, groundWhite = 0, ink = 0, inkBlack = 0, paper = 0,
              paperWhite = 0;
    for (int y = 0; y < page.height; ++y) {
      for (int x = 0; x < page.width; ++x) {
        const int v = page.row(y)[x], was = before.row(y)[x];
        ASSERT_TRUE(v == 0 || v == 255) << x << "," << y;
        const bool inBox = x >= 22 && x <= 378 && y >= 82 && y <= 138;
        if (inBox && was > 200) ++letters, lettersBlack += v == 0;
        if (inBox && was > 90 && was < 150) ++ground, groundWhite += v == 255;
        if (!inBox && was < 60) ++ink, inkBlack += v == 0;
        if (!(x >= 18 && x <= 382 && y >= 78 && y <= 142) && was > 200) ++paper, paperWhite += v == 255;
      }
      EXPECT_EQ(page.row(y)[400], 0x5C);
    }
    EXPECT_GT(letters, 500);
    EXPECT_GT(lettersBlack * 100, letters * 90) << "the heading turns black";
    EXPECT_GT(groundWhite * 100, ground * 97) << "the box turns white";
    EXPECT_GT(inkBlack * 100, ink * 90) << "black text stays black";
    EXPECT_GT(paperWhite * 100, paper * 99) << "the paper turns white";
    EXPECT_NE(ReadText(page).find("QUARTERLY"), std::string::npos) << "tesseract reads the heading after the correction";
  }
}

TEST(ProcessInvertedText, RegionsThatStayUnchanged) {
  Raw& page = InvertedPage();
  ASSERT_EQ(page.width, 400);
  struct Case { int left, top, w, h; const char* why; } cases[] = {
      {10, 40, 31, 31, "31 x 31"}, {10, 40, 100, 5, "100 x 5"}, {10, 40, 5, 100, "5 x 100"},
      {399, 0, 50, 170, "one column at the right edge"}, {0, 0, 0, 0, "empty"},
  };
  for (const auto& c : cases) {
    Raw copy = page;
    const Outcome o = Process(copy, c.left, c.top, c.w, c.h);
    EXPECT_EQ(o.status, 0) << c.why;
    EXPECT_FALSE(o.found || o.rewritten) << c.why;
    EXPECT_EQ(copy.data, page.data) << c.why;
  }
  // Without the box: two grey populations only.
  Raw plain = GreyPage(kPaper + kText + kNoise);
  ASSERT_EQ(plain.width, 400);
  Raw copy = plain;
  Outcome o = Process(copy, 0, 0, 400, 260);
  EXPECT_EQ(o.status, 0);
  EXPECT_FALSE(o.found || o.rewritten);
  EXPECT_EQ(copy.data, plain.data);
  // A noise "photo": too many strong edges.
  Raw photo(120, 90, 8, 120);
  tntest::Rng rng(3);
  for (auto& v : photo.data) v = static_cast<uint8_t>(rng.below(256));
  copy = photo;
  o = Process(copy, 0, 0, 120, 90);
  EXPECT_EQ(o.status, 0);
  EXPECT_FALSE(o.found || o.rewritten);
  EXPECT_EQ(copy.data, photo.data);
  // Bad arguments: 2, nothing written.
  copy = page;
  bool flag = true;
  EXPECT_EQ(TOVANICFILTERS_ProcessInvertedText(copy.bits(), copy.stride, 400, 260, 0, 0, 400, 260, nullptr, &flag), 2);
  EXPECT_FALSE(flag);
  EXPECT_EQ(TOVANICFILTERS_ProcessInvertedText(nullptr, copy.stride, 400, 260, 0, 0, 400, 260, &flag, &flag), 2);
  EXPECT_EQ(TOVANICFILTERS_ProcessInvertedText(copy.bits(), copy.stride, 400, 260, -1, 0, 400, 260, &flag, &flag), 2);
  EXPECT_EQ(TOVANICFILTERS_ProcessInvertedText(copy.bits(), 100, 400, 260, 0, 0, 400, 260, &flag, &flag), 2);
  EXPECT_EQ(copy.data, page.data);
}

TEST(ProcessInvertedText, RegionsAtTheEdgesTouchOnlyThemselves) {
  // Regions of assorted sizes on every side of the page, reaching past its edges: status 0,
  // and nothing outside the clipped region (row padding included) is written.
  Raw& page = InvertedPage();
  ASSERT_EQ(page.width, 400);
  struct Case { int left, top, w, h; } cases[] = {
      {0, 0, 400, 260}, {5, 60, 395, 200}, {10, 70, 1000, 1000}, {300, 200, 100, 60}, {0, 60, 6, 200},
      {0, 250, 400, 10}, {394, 0, 6, 260}, {20, 75, 365, 70}, {18, 78, 40, 33}, {0, 0, -5, 100},
  };
  for (const auto& c : cases) {
    Raw copy = page;
    const Outcome o = Process(copy, c.left, c.top, c.w, c.h);
    EXPECT_EQ(o.status, 0);
    const int right = std::min(c.left + c.w, 400), bottom = std::min(c.top + c.h, 260);
    long long outside = 0;
    for (int y = 0; y < 260; ++y)
      for (int x = 0; x < 403; ++x)
        if (!(x >= c.left && x < right && y >= c.top && y < bottom)) outside += copy.row(y)[x] != page.row(y)[x];
    EXPECT_EQ(outside, 0) << c.left << "," << c.top << " " << c.w << "x" << c.h;
    if (!o.rewritten) {
      EXPECT_EQ(copy.data, page.data);
    }
  }
}

TEST(ProcessInvertedText, FrameLinesNearTheSidesStayOutOfTheHistogram) {
  // The box and its heading on plain paper hold two grey populations; a black line 5 px
  // wide adds a third unless it lies where the content bounds leave it out (the first 30 %
  // of the columns, up to a strong column edge).
  auto page = [](int lineX) {
    return GreyPage(kPaper + kBox + " -fill black -draw \"rectangle " + std::to_string(lineX) + ",0 " +
                    std::to_string(lineX + 4) + ",259\"" + kNoise);
  };
  Raw framed = page(0), crossed = page(198);
  ASSERT_EQ(framed.width, 400);
  Raw copy = framed;
  const Outcome left = Process(copy, 0, 0, 400, 260);
  EXPECT_EQ(left.status, 0);
  EXPECT_FALSE(left.rewritten) << "the frame line is skipped";
  EXPECT_EQ(copy.data, framed.data);
  const Outcome middle = Process(crossed, 0, 0, 400, 260);
  EXPECT_EQ(middle.status, 0);
  EXPECT_TRUE(middle.rewritten) << "a line inside the content is counted";
}

TEST(ProcessInvertedText, LocalThresholdEqualsNumpy) {
  // The binarization by its rule, evaluated by numpy with integral images and single
  // precision, on a smooth page with noise: a region far from the edges (centred blocks),
  // one at the top left (blocks shifted down and right) and one reaching the bottom right
  // (blocks clipped, the last row and column keeping one block row or column).
  const int w = 190, h = 170;
  Raw img(w, h, 8, w + 5, 0xEE);
  tntest::Rng rng(29);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.row(y)[x] = static_cast<uint8_t>(std::clamp<int>(60 + x / 2 + y / 3 + static_cast<int>(rng.below(90)) -
                                                               ((x / 9 + y / 7) % 3 == 0 ? 70 : 0), 0, 255));
  struct Case { int left, top, columns, rows; } cases[] = {{60, 55, 70, 60}, {0, 0, 120, 90}, {100, 95, 90, 75}};
  const std::string base = tntest::TempPath("local");
  std::vector<uint8_t> packed;
  for (int y = 0; y < h; ++y) packed.insert(packed.end(), img.row(y), img.row(y) + w);
  tntest::WriteFile(base + ".raw", packed);
  std::string script =
      "import sys, numpy as np\n"
      "H, W = " + std::to_string(h) + ", " + std::to_string(w) + "\n"
      "img = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(H, W).astype(np.int64)\n"
      "out = open(sys.argv[2], 'wb')\n"
      "f = np.float32\n"
      "def run(left, top, cols, rows):\n"
      "    y0, y1 = max(0, top - 51), min(top + rows + 50, H - 1)\n"
      "    x0, x1 = max(0, left - 51), min(left + cols + 50, W - 1)\n"
      "    win = img[y0:y1 + 1, x0:x1 + 1]\n"
      "    S = np.zeros((win.shape[0] + 1, win.shape[1] + 1), np.int64); S[1:, 1:] = win.cumsum(0).cumsum(1)\n"
      "    Q = np.zeros_like(S); Q[1:, 1:] = (win * win).cumsum(0).cumsum(1)\n"
      "    lr, lc = y1 - y0, x1 - x0\n"
      "    j = np.arange(rows)[:, None]; k = np.arange(cols)[None, :]\n"
      "    r0, r1 = np.minimum(j + 1, lr), np.minimum(j + 101, lr)\n"
      "    c0, c1 = np.minimum(k + 1, lc), np.minimum(k + 101, lc)\n"
      "    s = S[r1 + 1, c1 + 1] - S[r0, c1 + 1] - S[r1 + 1, c0] + S[r0, c0]\n"
      "    q = Q[r1 + 1, c1 + 1] - Q[r0, c1 + 1] - Q[r1 + 1, c0] + Q[r0, c0]\n"
      "    n = ((r1 - r0 + 1) * (c1 - c0 + 1)).astype(f)\n"
      "    m = s.astype(f) / n\n"
      "    sd = np.sqrt(np.abs(q.astype(f) / n - m * m))\n"
      "    p = img[top:top + rows, left:left + cols].astype(f)\n"
      "    t = (f(1) + f(0.3137255) * (sd / f(128) - f(1))) * (m + p) / f(2)\n"
      "    out.write(np.where(p >= t, 255, 0).astype(np.uint8).tobytes())\n";
  for (const auto& c : cases)
    script += "run(" + std::to_string(c.left) + ", " + std::to_string(c.top) + ", " + std::to_string(c.columns) + ", " +
              std::to_string(c.rows) + ")\n";
  tntest::WriteFile(base + ".py", script);
  ASSERT_EQ(tntest::Run(std::string(tntest::kPython) + " " + base + ".py " + base + ".raw " + base + ".out"), 0);
  const auto want = tntest::ReadFile(base + ".out");
  size_t at = 0;
  for (const auto& c : cases) {
    Raw got = img;
    ASSERT_EQ(tf::adaptatifThresholdOnSelectedPixels(got.bits(), w, h, got.stride, c.left, c.top, c.columns, c.rows), 0);
    long long differ = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w + 5; ++x) {
        const bool inside = x >= c.left && x < c.left + c.columns && y >= c.top && y < c.top + c.rows;
        const uint8_t expected = inside ? want.at(at + static_cast<size_t>(y - c.top) * c.columns + (x - c.left)) : img.row(y)[x];
        differ += got.row(y)[x] != expected;
      }
    EXPECT_EQ(differ, 0) << "region at " << c.left << "," << c.top;
    at += static_cast<size_t>(c.columns) * c.rows;
  }
}

TEST(ProcessInvertedText, AFailedBoxArrayLeavesThePageUntouched) {
  Raw& page = InvertedPage();
  ASSERT_EQ(page.width, 400);
  const tf::BoxRealloc saved = tf::g_boxRealloc;
  tf::g_boxRealloc = [](void* p, size_t n) -> void* { return p ? nullptr : std::realloc(p, n); };  // no growth
  Region many(40, 140);
  Letters(many, 10, 5, 10);
  for (int i = 0; i < 70; ++i) many.Box(2 * i, 35, 2 * i, 36);  // more boxes than the first block holds
  tf::BoundingBoxes boxes;
  EXPECT_EQ(tf::FindBoundingBoxes(many.px.data(), 128, many.rows, many.columns, &boxes), 3);
  EXPECT_EQ(boxes.count, 0u);
  EXPECT_EQ(boxes.items, nullptr);
  EXPECT_FALSE(many.Text());
  tf::g_boxRealloc = [](void*, size_t) -> void* { return nullptr; };
  Raw copy = page;
  const Outcome o = Process(copy, 0, 0, 400, 260);
  tf::g_boxRealloc = saved;
  EXPECT_EQ(o.status, 0);
  EXPECT_FALSE(o.found || o.rewritten);
  EXPECT_EQ(copy.data, page.data);
}

// ---- 1-bit zones.

// 1-bit pages by PIL: black text, and (with the bar) a 400 x 60 black bar with white
// capitals and white squares of 5, 6 and 7 px and 6 x 7 / 7 x 6 px.
std::vector<Raw>& ZonePages() {
  static std::vector<Raw> pages = tnfilters_test::PyPages(
      "from PIL import ImageFont\n"
      "f = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 28)\n"
      "t = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 16)\n"
      "def page(bar):\n"
      "    img = Image.new('1', (480, 200), 1)\n"
      "    d = ImageDraw.Draw(img)\n"
      "    d.text((10, 5), 'Plain black text on the page', font=t, fill=0)\n"
      "    d.text((10, 170), 'and more text below the bar', font=t, fill=0)\n"
      "    if bar:\n"
      "        d.rectangle([40, 60, 439, 119], fill=0)\n"
      "        d.text((60, 72), 'HEADER ZONE', font=f, fill=1)\n"
      "        for x, w, h in ((330, 5, 5), (345, 6, 6), (360, 7, 7), (375, 6, 7), (390, 7, 6)):\n"
      "            d.rectangle([x, 80, x + w - 1, 80 + h - 1], fill=1)\n"
      "    return img\n"
      "imgs = [page(True), page(False)]\n",
      2, 0xA5);
  return pages;
}

int32_t AutoInvert(Raw& page, int resA, int resB, int minPercent, int maxPercent, bool specks,
                   unsigned char* caller = nullptr, int callerStride = 0) {
  return TOVANICFILTERS_AutoInvertText(page.bits(), page.width, page.height, page.bpp, page.stride, resA, resB, 100,
                                       20, minPercent, maxPercent, specks, caller != nullptr, caller, callerStride);
}

TEST(AutoInvertText, InvertsTheBarAndWipesSpecks) {
  auto& pages = ZonePages();
  ASSERT_EQ(pages.size(), 2u) << "PIL did not run";
  Raw& before = pages[0];
  Raw page = before;
  ASSERT_EQ(AutoInvert(page, 300, 300, 50, 100, false), 0);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 480; ++x) {
      const bool inBar = x >= 40 && x <= 439 && y >= 60 && y <= 119;
      ASSERT_EQ(page.white(x, y), inBar ? !before.white(x, y) : before.white(x, y)) << x << "," << y;
    }
  for (int y = 0; y < 200; ++y) EXPECT_EQ(page.row(y)[60], 0xA5) << "padding";
  // Speck clean-up: squares under the limit (6 px at 300 dpi, 7 above) turn white again;
  // resolutionA limits heights, resolutionB widths.
  struct Case { int a, b; bool keep5, keep6, keep7, keep6x7, keep7x6; } cases[] = {
      {300, 300, false, true, true, true, true},
      {301, 301, false, false, true, false, false},
      {301, 300, false, false, true, true, false},
      {150, 151, true, true, true, true, true},
  };
  auto black = [](Raw& r, int x, int w, int h) { return tnfilters_test::Black(r, x, 80, x + w - 1, 80 + h - 1); };
  for (const auto& c : cases) {
    Raw s = before;
    ASSERT_EQ(AutoInvert(s, c.a, c.b, 50, 100, true), 0);
    EXPECT_EQ(black(s, 330, 5, 5), c.keep5 ? 25 : 0) << c.a << "/" << c.b;
    EXPECT_EQ(black(s, 345, 6, 6), c.keep6 ? 36 : 0) << c.a << "/" << c.b;
    EXPECT_EQ(black(s, 360, 7, 7), c.keep7 ? 49 : 0) << c.a << "/" << c.b;
    EXPECT_EQ(black(s, 375, 6, 7), c.keep6x7 ? 42 : 0) << c.a << "/" << c.b;
    EXPECT_EQ(black(s, 390, 7, 6), c.keep7x6 ? 42 : 0) << c.a << "/" << c.b;
    // The letters (larger than any limit) stay.
    EXPECT_EQ(tnfilters_test::Black(s, 55, 60, 320, 119), tnfilters_test::Black(page, 55, 60, 320, 119));
  }
  // The caller's detection image gives the same result and keeps the painting: the text
  // outside the bar is wiped from it.
  Raw viaCaller = before;
  Raw detection = before;
  ASSERT_EQ(AutoInvert(viaCaller, 300, 300, 50, 100, false, detection.bits(), detection.stride), 0);
  EXPECT_EQ(viaCaller.data, page.data);
  EXPECT_EQ(tnfilters_test::Black(detection, 0, 0, 479, 30), 0);
  // The bar stays (only the islands inside its letters' counters go).
  EXPECT_GT(tnfilters_test::Black(detection, 40, 60, 439, 119) * 100, tnfilters_test::Black(before, 40, 60, 439, 119) * 95);
}

TEST(AutoInvertText, PagesThatStayUnchanged) {
  auto& pages = ZonePages();
  ASSERT_EQ(pages.size(), 2u);
  struct Case { int page, minPercent, maxPercent; const char* why; } cases[] = {
      {0, 50, 75, "bar fill above the range"}, {0, 95, 100, "bar fill below the range"},
      {1, 0, 100, "no zone on the page"},
  };
  for (const auto& c : cases) {
    Raw copy = pages[static_cast<size_t>(c.page)];
    EXPECT_EQ(AutoInvert(copy, 300, 300, c.minPercent, c.maxPercent, true), 0) << c.why;
    EXPECT_EQ(copy.data, pages[static_cast<size_t>(c.page)].data) << c.why;
  }
  // Depths other than 1 and a missing caller image: 2, page unchanged.
  Raw colour(60, 40, 24, 180, 0);
  const Raw colourBefore = colour;
  EXPECT_EQ(TOVANICFILTERS_AutoInvertText(colour.bits(), 60, 40, 24, 180, 300, 300, 10, 10, 0, 100, 1, 0, nullptr, 0), 2);
  EXPECT_EQ(colour.data, colourBefore.data);
  Raw copy = pages[0];
  EXPECT_EQ(TOVANICFILTERS_AutoInvertText(copy.bits(), 480, 200, 1, copy.stride, 300, 300, 100, 20, 50, 100, 0, 1,
                                          nullptr, 60), 2);
  EXPECT_EQ(TOVANICFILTERS_AutoInvertText(nullptr, 480, 200, 1, copy.stride, 300, 300, 100, 20, 50, 100, 0, 0,
                                          nullptr, 0), 2);
  EXPECT_EQ(TOVANICFILTERS_AutoInvertText(copy.bits(), 480, 200, 1, 10, 300, 300, 100, 20, 50, 100, 0, 0, nullptr, 0), 2)
      << "rows shorter than the width";
  EXPECT_EQ(copy.data, pages[0].data);
}

// ---- Negative-page test.

TEST(IsNegativeDocument, DarkAgainstLight) {
  // A 1-bit region of 10 x 10 inside a larger page: 50 black pixels are not a majority.
  Raw bits(40, 30, 1, 6, 0xFF);
  for (int i = 0; i < 50; ++i) bits.setBit(7 + i % 10, 4 + i / 10, false);
  bits.setBit(30, 20, false);  // outside the region
  EXPECT_FALSE(TOVANICFILTERS_IsNegativeDocument(bits.bits(), 40, 30, 1, 6, 7, 4, 10, 10));
  bits.setBit(16, 13, false);
  EXPECT_TRUE(TOVANICFILTERS_IsNegativeDocument(bits.bits(), 40, 30, 1, 6, 7, 4, 10, 10));
  EXPECT_FALSE(TOVANICFILTERS_IsNegativeDocument(bits.bits(), 40, 30, 1, 6, 7, 4, 0, 10)) << "empty region";
  // Colour pages by their luma: pure red 54, pure blue 19 (dark); white light; 32 bpp alike.
  for (int bpp : {24, 32}) {
    struct Case { uint8_t b, g, r; bool negative; } cases[] = {
        {0, 0, 255, true}, {255, 0, 0, true}, {255, 255, 255, false}, {0, 255, 0, false}, {127, 127, 127, true}};
    for (const auto& c : cases) {
      Raw img(9, 7, bpp, -(9 * bpp / 8 + 1));
      for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) img.px(x, y)[0] = c.b, img.px(x, y)[1] = c.g, img.px(x, y)[2] = c.r;
      EXPECT_EQ(TOVANICFILTERS_IsNegativeDocument(img.bits(), 9, 7, bpp, img.stride, 0, 0, 9, 7), c.negative)
          << bpp << " bpp " << int(c.b) << "," << int(c.g) << "," << int(c.r);
    }
  }
  Raw grey(4, 2, 8, 4);
  const uint8_t levels[8] = {127, 127, 127, 127, 128, 128, 128, 0};
  std::memcpy(grey.data.data(), levels, 8);
  EXPECT_TRUE(TOVANICFILTERS_IsNegativeDocument(grey.bits(), 4, 2, 8, 4, 0, 0, 4, 2));
  EXPECT_TRUE(TOVANICFILTERS_IsNegativeDocument(grey.bits(), 4, 2, 8, 4, 0, 0, 4, 1)) << "127 is dark";
  EXPECT_FALSE(TOVANICFILTERS_IsNegativeDocument(grey.bits(), 4, 2, 8, 4, 0, 1, 4, 1)) << "128 is light";
  // Depths that are not counted answer false, however dark.
  for (int bpp : {16, 48, 64, 2}) {
    Raw dark(8, 8, bpp, 8 * 8, 0);
    EXPECT_FALSE(TOVANICFILTERS_IsNegativeDocument(dark.bits(), 8, 8, bpp, dark.stride, 0, 0, 8, 8)) << bpp;
  }
  EXPECT_FALSE(TOVANICFILTERS_IsNegativeDocument(nullptr, 8, 8, 8, 8, 0, 0, 8, 8));
}

}  // namespace
