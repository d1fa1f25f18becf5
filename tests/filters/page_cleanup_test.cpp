// Punch-hole removal, black borders and blank-page detection on pages drawn with PIL and
// ImageMagick; the component step against OpenCV's labelling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "filter_test_util.h"
#include "filters/TovanicFilters.h"
#include "filters/cleanup/BlackBorders.h"
#include "filters/cleanup/BlankPage.h"
#include "filters/cleanup/PunchHoleRemoval.h"
#include "support/tn_test_support.h"

using tnfilters_test::Raw;

namespace {

// Runs a python snippet that leaves PIL images (mode '1', 'L', 'RGB' or 'RGBA') in the list
// `imgs` and returns them as raw buffers (blue-green-red order; 1-bit rows packed, 1
// white). With `pad` the rows get that many extra bytes, set to `padByte`.
std::vector<Raw> PyPages(const std::string& code, int pad = 0, uint8_t padByte = 0xFF) {
  static int serial = 0;
  const std::string base = tntest::TempPath("page" + std::to_string(serial++));
  const std::string script =
      std::string("import sys\n") + (code.find("np.") != std::string::npos ? "import numpy as np\n" : "") +
      "from PIL import Image, ImageDraw\n" + code +
      "\nout = open(sys.argv[1], 'wb')\nfor img in imgs:\n    m = img.mode\n"
      "    if m == '1':\n        data = img.tobytes()\n"
      "    elif m == 'RGB':\n        data = img.tobytes('raw', 'BGR')\n"
      "    elif m == 'RGBA':\n        data = img.tobytes('raw', 'BGRA')\n"
      "    else:\n        data = img.tobytes()\n"
      "    out.write(('%d %d %s\\n' % (img.width, img.height, m)).encode() + data)\n";
  tntest::WriteFile(base + ".py", script);
  std::vector<Raw> pages;
  if (tntest::Run(std::string(tntest::kPython) + " " + base + ".py " + base + ".raw") != 0) return pages;
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen((base + ".raw").c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    std::fclose(f);
  }
  auto at = bytes.begin();
  while (at != bytes.end()) {
    const auto nl = std::find(at, bytes.end(), '\n');
    std::istringstream header(std::string(at, nl));
    int w = 0, h = 0;
    std::string mode;
    header >> w >> h >> mode;
    const int bpp = mode == "1" ? 1 : mode == "L" ? 8 : mode == "RGB" ? 24 : 32;
    const int row = bpp == 1 ? (w + 7) / 8 : w * bpp / 8;
    Raw r(w, h, bpp, row + pad, padByte);
    const uint8_t* src = &*(nl + 1);
    for (int y = 0; y < h; ++y) std::memcpy(r.row(y), src + static_cast<size_t>(y) * row, row);
    pages.push_back(std::move(r));
    at = nl + 1 + static_cast<std::ptrdiff_t>(row) * h;
  }
  return pages;
}

Raw PyPage(const std::string& code, int pad = 0, uint8_t padByte = 0xFF) {
  auto pages = PyPages(code + "\nimgs = [img]\n", pad, padByte);
  return pages.empty() ? Raw() : std::move(pages[0]);
}

// 1-bit pages made by one ImageMagick command line in which OUT0, OUT1, ... stand for the
// output paths, written as PGM (a bilevel output format makes ImageMagick quantize, which
// costs it a second).
std::vector<Raw> ImPages(std::string arguments, int count) {
  static int serial = 0;
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    paths.push_back(tntest::TempPath("im" + std::to_string(serial++) + ".pgm"));
    const std::string token = "OUT" + std::to_string(i);
    arguments.replace(arguments.find(token), token.size(), paths.back());
  }
  std::vector<Raw> pages;
  if (tntest::Run(std::string(tntest::kConvert) + " " + arguments) != 0) return pages;
  for (const std::string& path : paths) {
    tntest::Pnm pnm;
    if (!tntest::ReadPnm(path, &pnm)) return {};
    Raw r(pnm.width, pnm.height, 1, (pnm.width + 7) / 8, 0xFF);
    for (int y = 0; y < pnm.height; ++y)
      for (int x = 0; x < pnm.width; ++x)
        if (pnm.bitmap ? pnm.at(x, y) != 0 : pnm.at(x, y) < pnm.maxval / 2) r.setBit(x, y, false);
    pages.push_back(std::move(r));
  }
  return pages;
}

long long Black(Raw& r, int x0, int y0, int x1, int y1) {  // inclusive box, clipped
  long long n = 0;
  for (int y = std::max(y0, 0); y <= std::min(y1, r.height - 1); ++y)
    for (int x = std::max(x0, 0); x <= std::min(x1, r.width - 1); ++x) n += !r.white(x, y);
  return n;
}

const char* kA4 = "img = Image.new('1', (2480, 3508), 1)\nd = ImageDraw.Draw(img)\n";

// ---- Punch holes

TEST(PunchHoles, RoundHolesInTheChosenMargins) {
  // A disc of diameter 80 centred 100 px from the left edge, with single pixels 4 and 5 px
  // left of its box (unit 9 on this page: the candidate box grows by 4); the same disc at
  // the page centre.
  auto pages = PyPages(std::string(kA4) +
                       "d.ellipse([60, 1460, 139, 1539], fill=0)\n"
                       "d.point([(56, 1500), (55, 1500)], fill=0)\n"
                       "centre = Image.new('1', (2480, 3508), 1)\n"
                       "ImageDraw.Draw(centre).ellipse([1200, 1714, 1279, 1793], fill=0)\n"
                       "imgs = [img, centre]\n");
  ASSERT_EQ(pages.size(), 2u);
  Raw& page = pages[0];
  ASSERT_EQ(tn::filters::PunchHoleUnit(2480, 3508), 9u);
  const auto original = page.data;

  int count = -1;
  ASSERT_EQ(TOVANICFILTERS_RemoveHolePunch2(page.bits(), 0, 2480, 3508, 1, page.stride, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(page.data, original) << "flags 0 change nothing";
  ASSERT_EQ(TOVANICFILTERS_RemoveHolePunch2(page.bits(), 2 | 4 | 8, 2480, 3508, 1, page.stride, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(page.data, original) << "the left margin was not chosen";

  ASSERT_EQ(TOVANICFILTERS_RemoveHolePunch2(page.bits(), 1, 2480, 3508, 1, page.stride, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Black(page, 0, 1400, 300, 1600), 1) << "disc and the pixel 4 px away erased";
  EXPECT_FALSE(page.white(55, 1500)) << "5 px away: outside the band";

  Raw& centre = pages[1];
  const auto before = centre.data;
  ASSERT_EQ(TOVANICFILTERS_RemoveHolePunch2(centre.bits(), 15, 2480, 3508, 1, centre.stride, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(centre.data, before) << "outside every margin copy";
}

TEST(PunchHoles, ContentScore) {
  // Discs of diameter 80 on a white page: solid, with one white slot across the centre column
  // (two colour changes: 10 points) and with two slots (four changes: 100 points). The same
  // solid and two-slot discs at the left margin of an A4 page.
  auto pages = PyPages(
      "img = Image.new('1', (600, 200), 1)\nd = ImageDraw.Draw(img)\n"
      "for x in (20, 220, 420):\n    d.ellipse([x, 60, x + 79, 139], fill=0)\n"
      "d.rectangle([250, 95, 269, 98], fill=1)\n"
      "d.rectangle([450, 80, 469, 83], fill=1)\nd.rectangle([450, 110, 469, 113], fill=1)\n"
      "a4 = Image.new('1', (2480, 3508), 1)\nd = ImageDraw.Draw(a4)\n"
      "d.ellipse([60, 1000, 139, 1079], fill=0)\nd.ellipse([60, 2000, 139, 2079], fill=0)\n"
      "d.rectangle([90, 2020, 109, 2023], fill=1)\nd.rectangle([90, 2050, 109, 2053], fill=1)\n"
      "imgs = [img, a4]\n");
  ASSERT_EQ(pages.size(), 2u);
  Raw& page = pages[0];
  tn::filters::CPunchHoleCandidates a(50), b(22), c(10);
  tn::filters::CPunchHoleDetector detector(page.bits(), 600, 200, page.stride, true, true, true, true, true, false,
                                           &a, &b, &c, true, 9);
  auto fill = [&](int x) { return Black(page, x, 60, x + 79, 139) / 6400.0; };
  float solid = 0, one = 0, two = 0;
  ASSERT_TRUE(detector.IsPunchHoleByContent(20, 60, 80, 80, false, solid));
  EXPECT_NEAR(solid, 100 - 100 * std::fabs(fill(20) - 0.8), 1e-3);
  ASSERT_TRUE(detector.IsPunchHoleByContent(220, 60, 80, 80, false, one));
  EXPECT_NEAR(one, 100 - 100 * std::fabs(fill(220) - 0.8) - 10, 1e-3);
  EXPECT_FALSE(detector.IsPunchHoleByContent(420, 60, 80, 80, false, two));
  EXPECT_EQ(two, 0.0f);
  // Ink around the disc lowers the score through the surroundings.
  float alone = 0, crowded = 0;
  ASSERT_TRUE(detector.IsPunchHoleByContent(20, 60, 80, 80, true, alone));
  EXPECT_FLOAT_EQ(alone, solid);
  Raw busy = page;
  for (int y = 0; y < 200; y += 3)
    for (int x = 0; x < 18; ++x) busy.setBit(x, y, false);
  tn::filters::CPunchHoleDetector near(busy.bits(), 600, 200, busy.stride, true, true, true, true, true, false, &a,
                                       &b, &c, true, 9);
  near.IsPunchHoleByContent(20, 60, 80, 80, true, crowded);
  EXPECT_LT(crowded, solid - 5);

  // Through the whole removal: the slotted disc at the margin is refused, the solid one goes.
  Raw& margin = pages[1];
  int count = -1;
  ASSERT_EQ(TOVANICFILTERS_RemoveHolePunch2(margin.bits(), 1, 2480, 3508, 1, margin.stride, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Black(margin, 50, 990, 150, 1090), 0);
  EXPECT_GT(Black(margin, 50, 1990, 150, 2090), 4000);
}

TEST(PunchHoles, RowsOfRectangles) {
  // 40 x 100 rectangles, 150 px apart, down the left edge of A4 pages: 21 and 16 of them.
  auto pages = PyPages(
      "imgs = []\nfor n in (21, 16):\n    img = Image.new('1', (2480, 3508), 1)\n    d = ImageDraw.Draw(img)\n"
      "    for i in range(n):\n        d.rectangle([30, 100 + 150 * i, 69, 199 + 150 * i], fill=0)\n"
      "    imgs.append(img)\n");
  ASSERT_EQ(pages.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    Raw& page = pages[k];
    const int n = k == 0 ? 21 : 16;
    const long long ink = Black(page, 0, 0, 200, 3507);
    ASSERT_EQ(ink, 4000LL * n);
    int count = -1;
    ASSERT_EQ(TOVANICFILTERS_RemoveHolePunch2(page.bits(), 1, 2480, 3508, 1, page.stride, &count), 0);
    if (n == 21) {
      EXPECT_EQ(count, 21);
      EXPECT_EQ(Black(page, 0, 0, 200, 3507), 0);
    } else {
      EXPECT_EQ(count, 0) << "16 rectangles are not a row of holes";
      EXPECT_EQ(Black(page, 0, 0, 200, 3507), ink);
    }
  }
}

TEST(PunchHoles, Shadows) {
  // Hollow 30 x 10 frames (a quarter of their box dark) on 8-bit 1200 x 1700 pages, 50 px
  // from the left edge; two of them qualify only with tops near 20 % and 70 % of the height.
  const int tops[][3] = {{20, 70, 2}, {20, 30, 0}, {20, 95, 0}};
  std::string code = "imgs = []\n";
  for (const auto& t : tops) {
    code += "img = Image.new('L', (1200, 1700), 255)\nd = ImageDraw.Draw(img)\n";
    for (int k = 0; k < 2; ++k)
      code += "d.rectangle([50, " + std::to_string(1700 * t[k] / 100) + ", 79, " +
              std::to_string(1700 * t[k] / 100 + 9) + "], outline=40)\n";
    code += "imgs.append(img)\n";
  }
  auto pages = PyPages(code);
  ASSERT_EQ(pages.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    Raw& page = pages[k];
    Raw expected = page;
    if (tops[k][2])
      for (auto& v : expected.data) v = 255;
    int count = -1;
    ASSERT_EQ(TOVANICFILTERS_RemoveHolePunch2(page.bits(), 1, 1200, 1700, 8, page.stride, &count), 0);
    EXPECT_EQ(count, tops[k][2]) << tops[k][0] << "/" << tops[k][1];
    EXPECT_TRUE(page.data == expected.data) << tops[k][0] << "/" << tops[k][1];
  }
}

TEST(PunchHoles, ColourPagesChangeOnlyTheHole) {
  // 800 x 1100 colour pages with light noise everywhere and a dark disc near the right edge.
  auto pages = PyPages(
      "rng = np.random.default_rng(7)\n"
      "a = rng.integers(150, 255, size=(1100, 800, 4), dtype=np.uint8)\n"
      "img = Image.fromarray(a, 'RGBA')\nd = ImageDraw.Draw(img)\n"
      "d.ellipse([740, 500, 769, 529], fill=(30, 40, 50, 200))\n"
      "imgs = [img, img.convert('RGB')]\n");
  ASSERT_EQ(pages.size(), 2u);
  for (Raw& page : pages) {
    const int bpp = page.bpp, n = bpp / 8;
    Raw expected = page;
    long long dark = 0;
    for (int y = 0; y < page.height; ++y)
      for (int x = 0; x < page.width; ++x) {
        uint8_t* p = expected.px(x, y);
        if (p[0] == 50 && p[1] == 40 && p[2] == 30) {
          std::memset(p, 255, n);
          ++dark;
        }
      }
    ASSERT_GT(dark, 500);
    int count = -1;
    ASSERT_EQ(TOVANICFILTERS_RemoveHolePunch2(page.bits(), 2, page.width, page.height, bpp, page.stride, &count), 0);
    EXPECT_EQ(count, 1) << bpp;
    EXPECT_TRUE(page.data == expected.data) << "only the hole's pixels turn white, alpha included; bpp " << bpp;
  }
}

TEST(PunchHoles, BadArguments) {
  Raw grey(40, 40, 16, 80, 0);
  const auto before = grey.data;
  int count = 7;
  EXPECT_EQ(TOVANICFILTERS_RemoveHolePunch2(grey.bits(), 15, 40, 40, 16, 80, &count), 2);
  EXPECT_EQ(grey.data, before);
  EXPECT_EQ(TOVANICFILTERS_RemoveHolePunch(grey.bits(), 15, 40, 40, 4, 80), 2);
  Raw small(32, 200, 1, 4, 0);
  EXPECT_EQ(TOVANICFILTERS_RemoveHolePunch2(small.bits(), 15, 32, 200, 1, 4, &count), 0);
  EXPECT_EQ(count, 0) << "a page under 33 pixels wide";
  EXPECT_EQ(TOVANICFILTERS_RemoveHolePunch2(nullptr, 15, 100, 100, 1, 13, &count), 2);
}


// ---- Black borders

struct Sizes {
  int left = -1, top = -1, right = -1, bottom = -1;
  bool operator==(const Sizes& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
  bool operator!=(const Sizes& o) const { return !(*this == o); }
};
std::ostream& operator<<(std::ostream& os, const Sizes& s) {
  return os << "L" << s.left << " T" << s.top << " R" << s.right << " B" << s.bottom;
}

Sizes Detect(Raw& r, uint32_t color, float threshold, int tolerance = 0, int* status = nullptr) {
  Sizes s;
  const int st = TOVANICFILTERS_BordersDetection(r.bits(), r.width, r.height, r.stride, r.bpp, color, tolerance, 0,
                                                 &s.left, &s.top, &s.right, &s.bottom, threshold);
  if (status) *status = st;
  return s;
}

// Ten lines of ImageMagick label text composited at (120, 100).
std::string LabelText() {
  std::string text = " \\( +size -background white -font DejaVu-Sans -pointsize 22 label:'";
  for (int i = 0; i < 10; ++i) text += "Line " + std::to_string(i) + " of a plain text page with words\n\n";
  return text + "' \\) -geometry +120+100 -composite";
}

void Fill(Raw& r, int x0, int y0, int x1, int y1, bool white) {  // inclusive
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) r.setBit(x, y, white);
}

TEST(BlackBorders, DetectionRules) {
  // A text page with a 60-px band on the left, and the text framed by 40-px borders.
  auto im = ImPages("-size 1000x1400 xc:white" + LabelText() +
                        " -threshold 50% \\( +clone -fill black -draw 'rectangle 0,0 59,1399' +write OUT0 +delete \\)"
                        " -crop 800x1000+0+0 +repage -bordercolor black -border 40 OUT1",
                    2);
  ASSERT_EQ(im.size(), 2u);
  Raw& textLeft = im[0];
  Raw& framed = im[1];
  ASSERT_EQ(textLeft.width, 1000);
  ASSERT_EQ(framed.width, 880);
  Raw white(800, 1000, 1, 100, 0xFF);
  Raw small(80, 80, 1, 10, 0x00);  // all black, diagonal 113
  Raw inset(1000, 1400, 1, 125, 0xFF);
  Fill(inset, 3, 0, 62, 1399, false);  // a band starting 3 columns inside the edge
  Raw dotted(800, 1000, 1, 100, 0xFF);
  Fill(dotted, 0, 0, 39, 999, false);  // 40 solid columns, then 10 with every 20th pixel white
  for (int x = 40; x < 50; ++x)
    for (int y = 0; y < 1000; ++y) dotted.setBit(x, y, y % 20 == 0);
  // 30 solid columns then 92 %-black columns past the middle of a 400-wide page, and a
  // solid top band of 20 rows.
  Raw half(400, 600, 1, 50, 0xFF);
  for (int x = 0; x < 260; ++x)
    for (int y = 0; y < 600; ++y) half.setBit(x, y, x >= 30 && (x * 7 + y * 13) % 25 < 2);
  Fill(half, 0, 0, 399, 19, false);

  struct Case {
    const char* why;
    Raw* page;
    float threshold;
    Sizes expected;
    int slack;  // the left size may differ by this (the dilation count)
  } cases[] = {
      {"all white", &white, 75, {0, 0, 0, 0}, 0},
      {"diagonal under 120 px", &small, 75, {0, 0, 0, 0}, 0},
      {"60-px band left of text, dilated", &textLeft, 75, {60, 0, 0, 0}, 1},
      {"60-px band left of text, only black lines", &textLeft, 100, {60, 0, 0, 0}, 0},
      {"four balanced bands", &framed, 75, {0, 0, 0, 0}, 0},
      {"four balanced bands at 100", &framed, 100, {0, 0, 0, 0}, 0},
      {"band one line inside: threshold 90 tests only the edge", &inset, 90, {0, 0, 0, 0}, 0},
      {"band inside: below 90 a white margin is skipped", &inset, 80, {63, 0, 0, 0}, 0},
      {"threshold 100 takes only fully black lines", &dotted, 100, {40, 0, 0, 0}, 0},
      {"threshold 99 refuses the dotted lines", &dotted, 99, {40, 0, 0, 0}, 0},
      {"threshold 70 takes them", &dotted, 70, {50, 0, 0, 0}, 0},
      {"cut back at half the page to the solid lines", &half, 90, {30, 20, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    int status = -1;
    const Sizes s = Detect(*c.page, 0xFF000000u, c.threshold, 0, &status);
    EXPECT_EQ(status, 0) << c.why;
    EXPECT_NEAR(s.left, c.expected.left, c.slack) << c.why << ": " << s;
    EXPECT_EQ(s.top, c.expected.top) << c.why;
    EXPECT_EQ(s.right, c.expected.right) << c.why;
    EXPECT_EQ(s.bottom, c.expected.bottom) << c.why;
  }
}

TEST(BlackBorders, ColourPaths) {
  // 400 x 600 pages with a 40-px band on the left.
  auto pages = PyPages(
      "def page(mode, bg, band):\n"
      "    img = Image.new(mode, (400, 600), bg)\n"
      "    ImageDraw.Draw(img).rectangle([0, 0, 39, 599], fill=band)\n"
      "    return img\n"
      "imgs = [page('RGB', (255, 255, 255), (0, 0, 0)), page('RGBA', (255, 255, 255, 255), (0, 0, 0, 255)),\n"
      "        page('RGBA', (255, 255, 255, 255), (0, 0, 0, 0)), page('RGB', (250, 250, 250), (60, 60, 60)),\n"
      "        page('RGB', (255, 0, 0), (60, 60, 60)), page('L', 255, 49), page('L', 255, 50),\n"
      "        page('1', 1, 0)]\n"
      "b = Image.new('1', (400, 600), 0)\nImageDraw.Draw(b).rectangle([0, 0, 399, 49], fill=1)\nimgs.append(b)\n");
  ASSERT_EQ(pages.size(), 9u);
  const Sizes band{40, 0, 0, 0}, none{0, 0, 0, 0};
  struct Case {
    const char* why;
    int page;
    uint32_t color;
    int tolerance;
    Sizes expected;
  } cases[] = {
      {"24-bit black band, black path", 0, 0xFF000000u, 0, band},
      {"24-bit: transparent black takes the colour path, alpha unread", 0, 0x00000000u, 30, band},
      {"32-bit opaque band, black path", 1, 0xFF000000u, 0, band},
      {"32-bit opaque band, transparent colour: alpha 255 away", 1, 0x00000000u, 100, none},
      {"32-bit opaque band, transparent colour, wide tolerance", 1, 0x00000000u, 300, band},
      {"32-bit transparent band never matches black", 2, 0xFF000000u, 0, none},
      {"grey 60 on a light grey page: limit 80", 3, 0xFF000000u, 0, band},
      {"grey 60 on a colourful page: limit 50", 4, 0xFF000000u, 0, none},
      {"8-bit grey 49 is border-coloured", 5, 0xFF000000u, 0, band},
      {"8-bit grey 50 is not", 6, 0xFF000000u, 0, none},
      {"1-bit, dark colour (blue does not count)", 7, 0xFF0000FFu, 0, band},
      {"1-bit, light colour finds white bands", 8, 0xFFFFFF00u, 0, {0, 50, 0, 0}},
  };
  for (const Case& c : cases) {
    int status = -1;
    const Sizes s = Detect(pages[c.page], c.color, 100, c.tolerance, &status);
    EXPECT_EQ(status, 0) << c.why;
    EXPECT_EQ(s, c.expected) << c.why;
  }
}

TEST(BlackBorders, DeletePaintsExactlyTheBands) {
  // 403 x 500 1-bit page, rows padded with two black bytes and black padding bits.
  Raw page(403, 500, 1, 53, 0x00);
  Fill(page, 0, 0, 402, 499, true);
  Fill(page, 0, 0, 39, 499, false);
  Fill(page, 0, 470, 402, 499, false);
  Fill(page, 150, 200, 250, 230, false);  // ink inside
  const Sizes expected = Detect(page, 0xFF000000u, 70);
  ASSERT_GT(expected.left, 39);
  ASSERT_GT(expected.bottom, 29);
  Raw before = page;
  Sizes s;
  ASSERT_EQ(TOVANICFILTERS_DeleteBlackBordersEx(page.bits(), 1, 403, 500, 1, page.stride, &s.left, &s.top, &s.right,
                                                &s.bottom), 0);
  EXPECT_EQ(s, expected);
  for (int y = 0; y < 500; ++y) {
    for (int x = 0; x < 403; ++x) {
      const bool band = x < s.left || x >= 403 - s.right || y < s.top || y >= 500 - s.bottom;
      ASSERT_EQ(page.white(x, y), band || before.white(x, y)) << x << "," << y;
    }
    ASSERT_EQ(page.row(y)[50] & 0x1F, 0) << "padding bits of the last byte";
    ASSERT_EQ(page.row(y)[51], 0);
    ASSERT_EQ(page.row(y)[52], 0);
  }
  // A null side is neither reported nor painted.
  Raw kept = before;
  s = Sizes();
  ASSERT_EQ(TOVANICFILTERS_DeleteBlackBordersEx(kept.bits(), 1, 403, 500, 1, kept.stride, nullptr, &s.top, &s.right,
                                                &s.bottom), 0);
  EXPECT_EQ(s.bottom, expected.bottom);
  EXPECT_FALSE(kept.white(0, 100));
  EXPECT_TRUE(kept.white(0, 499));

  // strong: threshold 70, otherwise 75 (a band of 20-% black rows after 20 solid columns).
  Raw rows(600, 800, 1, 75, 0xFF);
  for (int x = 0; x < 60; ++x)
    for (int y = 0; y < 800; ++y) rows.setBit(x, y, x >= 20 && (y / 4) % 25 < 20);
  Raw weak = rows;
  const Sizes at70 = Detect(rows, 0xFF000000u, 70), at75 = Detect(rows, 0xFF000000u, 75);
  ASSERT_NE(at70, at75);
  Sizes strongSizes, weakSizes;
  TOVANICFILTERS_DeleteBlackBordersEx(rows.bits(), 1, 600, 800, 1, 75, &strongSizes.left, &strongSizes.top,
                                      &strongSizes.right, &strongSizes.bottom);
  TOVANICFILTERS_DeleteBlackBordersEx(weak.bits(), 0, 600, 800, 1, 75, &weakSizes.left, &weakSizes.top,
                                      &weakSizes.right, &weakSizes.bottom);
  EXPECT_EQ(strongSizes, at70);
  EXPECT_EQ(weakSizes, at75);

  // Colour pages: every byte of the band's pixels becomes 0xFF.
  Raw colour(300, 400, 32, 1200, 0x80);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 30; ++x) {
      uint8_t* p = colour.px(x, y);
      p[0] = p[1] = p[2] = 10;
      p[3] = 255;
    }
  for (auto& v : colour.data) v = v == 0x80 ? 0xF0 : v;
  Raw colourBefore = colour;
  ASSERT_EQ(TOVANICFILTERS_DeleteBlackBorders(colour.bits(), 0, 1, 300, 400, 32, 1200), 0);
  int l = 0, t = 0, r = 0, b = 0;

  ASSERT_EQ(tn::filters::DetectBlackBorders(colourBefore.bits(), 300, 400, 32, 1200, &l, 70, &t, &r, &b), 0);
  ASSERT_GE(l, 30);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 300; ++x)
      for (int k = 0; k < 4; ++k)
        ASSERT_EQ(colour.px(x, y)[k], x < l ? 0xFF : colourBefore.px(x, y)[k]) << x << "," << y;
}

TEST(BlackBorders, BadArguments) {
  Raw deep(100, 100, 16, 200, 0x00);
  const auto before = deep.data;
  int status = -1;
  EXPECT_EQ(Detect(deep, 0xFF000000u, 75, 0, &status), (Sizes{0, 0, 0, 0})) << "no mask at 16 bits";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(TOVANICFILTERS_DeleteBlackBorders(deep.bits(), 0, 1, 100, 100, 16, 200), 0);
  EXPECT_EQ(deep.data, before);
  // An empty colour picture has no statistics: zero borders.
  Sizes s;
  unsigned char pixel[4] = {0, 0, 0, 255};
  for (int bpp : {24, 32}) {
    EXPECT_EQ(tn::filters::DetectBlackBorders(pixel, 0, 5, bpp, 4, &s.left, 75, &s.top, &s.right, &s.bottom), 0);
    EXPECT_EQ(s, (Sizes{0, 0, 0, 0}));
  }
  EXPECT_EQ(TOVANICFILTERS_BordersDetection(nullptr, 10, 10, 2, 1, 0xFF000000u, 0, 0, &s.left, &s.top, &s.right,
                                            &s.bottom, 75), 2);
  EXPECT_EQ(TOVANICFILTERS_BordersDetection(pixel, 1, 1, 4, 32, 0xFF000000u, 0, 0, nullptr, &s.top, &s.right,
                                            &s.bottom, 75), 2);
}

}  // namespace
