// Punch-hole removal, black borders and blank-page detection on pages drawn with PIL and
// ImageMagick; the component step against Leptonica's labelling.
#include <gtest/gtest.h>

#include <leptonica/allheaders.h>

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
#include "page_fixtures.h"
#include "filters/TovanicFilters.h"
#include "filters/cleanup/BlackBorders.h"
#include "filters/cleanup/BlankPage.h"
#include "filters/cleanup/PunchHoleRemoval.h"
#include "support/tn_test_support.h"

using tnfilters_test::Black;
using tnfilters_test::Fill;
using tnfilters_test::ImPages;
using tnfilters_test::PyPage;
using tnfilters_test::PyPages;
using tnfilters_test::Raw;

namespace {

// Runs page-cleaning functions on synthetic pages and checks what they report and which pixels
// they change. Pages come from Python snippets using PIL, from ImageMagick commands or from direct
// drawing into a Raw buffer; this prelude starts the A4 ones. The removal functions edit the page
// in place, so tests take a copy or count ink before the call and compare afterwards. The border
// and blank-page tests go through small wrappers that preset the outputs to recognisable values,
// which shows whether a call wrote them. Some expected values come from internal functions of the
// same library or from Leptonica instead of fixed numbers.
const char* kA4 = "img = Image.new('1', (2480, 3508), 1)\nd = ImageDraw.Draw(img)\n";

// ---- Punch holes

TEST(PunchHoles, RoundHolesInTheChosenMargins) {
  // A4 page: a disc of diameter 80 centred 100 px from the left edge, with single pixels 4
  // and 5 px left of its box (unit 9 on this page: the candidate box grows by 4); a disc
  // with two white slots across its centre column lower in the same margin; the same disc
  // at the page centre.
  Raw page = PyPage(std::string(kA4) +
                    "d.ellipse([60, 1460, 139, 1539], fill=0)\n"
                    "d.point([(56, 1500), (55, 1500)], fill=0)\n"
                    "d.ellipse([60, 2500, 139, 2579], fill=0)\n"
                    "d.rectangle([90, 2520, 109, 2523], fill=1)\nd.rectangle([90, 2550, 109, 2553], fill=1)\n"
                    "d.ellipse([1200, 1714, 1279, 1793], fill=0)\n");
  ASSERT_EQ(page.width, 2480);
  ASSERT_EQ(tn::filters::PunchHoleUnit(2480, 3508), 9u);
  // Kept for the calls that must change nothing, since the function works directly on page.
  const auto original = page.data;

  int count = -1;
  ASSERT_EQ(TOVANICFILTERS_RemoveHolePunch2(page.bits(), 0, 2480, 3508, 1, page.stride, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(page.data == original) << "flags 0 change nothing";
  // Each flag bit chooses one margin. Bit 1, the left one, is missing here, and the only removable
  // disc lies on the left.
  ASSERT_EQ(TOVANICFILTERS_RemoveHolePunch2(page.bits(), 2 | 4 | 8, 2480, 3508, 1, page.stride, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(page.data == original) << "the left margin was not chosen";

  // Ink is counted before the removal, so that the two discs which must survive can be compared
  // afterwards.
  const long long slotted = Black(page, 50, 2490, 150, 2590), centre = Black(page, 1190, 1700, 1290, 1800);
  ASSERT_EQ(TOVANICFILTERS_RemoveHolePunch2(page.bits(), 15, 2480, 3508, 1, page.stride, &count), 0);
  EXPECT_EQ(count, 1);
  // The disc's box starts at column 60 and grows by 4, so the pixel at 56 goes and the one at 55
  // is the single black pixel left in this area.
  EXPECT_EQ(Black(page, 0, 1400, 300, 1600), 1) << "disc and the pixel 4 px away erased";
  EXPECT_FALSE(page.white(55, 1500)) << "5 px away: outside the band";
  // Each slot adds a change from black to white and one back, so two slots give four changes along
  // the centre column.
  EXPECT_EQ(Black(page, 50, 2490, 150, 2590), slotted) << "four colour changes down the centre refuse it";
  EXPECT_EQ(Black(page, 1190, 1700, 1290, 1800), centre) << "outside every margin copy";
}

TEST(PunchHoles, ContentScore) {
  // Discs of diameter 80: solid, with one white slot across the centre column (two colour
  // changes: 10 points) and with two slots (four changes: 100 points).
  Raw page = PyPage(
      "img = Image.new('1', (600, 200), 1)\nd = ImageDraw.Draw(img)\n"
      "for x in (20, 220, 420):\n    d.ellipse([x, 60, x + 79, 139], fill=0)\n"
      "d.rectangle([250, 95, 269, 98], fill=1)\n"
      "d.rectangle([450, 80, 469, 83], fill=1)\nd.rectangle([450, 110, 469, 113], fill=1)\n");
  tn::filters::CPunchHoleCandidates a(50), b(22), c(10);
  tn::filters::CPunchHoleDetector detector(page.bits(), 600, 200, page.stride, true, true, true, true, true, false,
                                           &a, &b, &c, true, 9);
  // Share of dark pixels in the 80x80 box, whose last column and row are included in the count.
  auto fill = [&](int x) { return Black(page, x, 60, x + 79, 139) / 6400.0; };
  float solid = 0, one = 0, two = 0;
  ASSERT_TRUE(detector.IsPunchHoleByContent(20, 60, 80, 80, false, solid));
  // The score falls by one point for each percent the fill differs from 80 %. An ideal disc fills
  // pi / 4 of its box, about 78.5 %, and would score about 98.5.
  EXPECT_NEAR(solid, 100 - 100 * std::fabs(fill(20) - 0.8), 1e-3);
  ASSERT_TRUE(detector.IsPunchHoleByContent(220, 60, 80, 80, false, one));
  // The slot also lowers the fill, which is why the fill is measured again for this disc before
  // the 10 points come off.
  EXPECT_NEAR(one, 100 - 100 * std::fabs(fill(220) - 0.8) - 10, 1e-3);
  EXPECT_FALSE(detector.IsPunchHoleByContent(420, 60, 80, 80, false, two));
  // A refused candidate reports a score of 0, not the points left after the penalty.
  EXPECT_EQ(two, 0.0f);
  // Ink around the disc lowers the score through the surroundings.
  float alone = 0, crowded = 0;
  // The flag true adds the surroundings to the score. They are white here, so the result equals
  // the one without them.
  ASSERT_TRUE(detector.IsPunchHoleByContent(20, 60, 80, 80, true, alone));
  EXPECT_FLOAT_EQ(alone, solid);
  Raw busy = page;
  // Draws a line on every third row in columns 0 to 17, just left of the disc's box at column 20,
  // so the disc's own fill stays the same.
  for (int y = 0; y < 200; y += 3)
    for (int x = 0; x < 18; ++x) busy.setBit(x, y, false);
  tn::filters::CPunchHoleDetector near(busy.bits(), 600, 200, busy.stride, true, true, true, true, true, false, &a,
                                       &b, &c, true, 9);
  // The return value is not checked, because only the drop in the score matters here.
  near.IsPunchHoleByContent(20, 60, 80, 80, true, crowded);
  EXPECT_LT(crowded, solid - 5);
}

TEST(PunchHoles, RowsOfRectangles) {
  // 40 x 100 rectangles, 150 px apart, down the left edge of A4 pages: 21 and 16 of them.
  auto pages = PyPages(
      "imgs = []\nfor n in (21, 16):\n    img = Image.new('1', (2480, 3508), 1)\n    d = ImageDraw.Draw(img)\n"
      "    for i in range(n):\n        d.rectangle([30, 100 + 150 * i, 69, 199 + 150 * i], fill=0)\n"
      "    imgs.append(img)\n");
  ASSERT_EQ(pages.size(), 2u);
  // Must list the counts in the same order as the Python loop that draws the pages.
  const int rows[] = {21, 16};
  for (int k = 0; k < 2; ++k) {
    Raw& page = pages[k];
    const long long ink = Black(page, 0, 0, 200, 3507);
    // Each rectangle has 40 * 100 = 4000 pixels; this confirms the drawing before its removal is
    // judged.
    ASSERT_EQ(ink, 4000LL * rows[k]);
    int count = -1;
    ASSERT_EQ(TOVANICFILTERS_RemoveHolePunch2(page.bits(), 1, 2480, 3508, 1, page.stride, &count), 0);
    // The row is taken or refused as a whole: with 21 rectangles all of them go, with 16 none does
    // and the ink stays complete.
    EXPECT_EQ(count, rows[k] == 21 ? 21 : 0);
    EXPECT_EQ(Black(page, 0, 0, 200, 3507), rows[k] == 21 ? 0 : ink) << rows[k] << " rectangles";
  }
}

TEST(PunchHoles, PartialSearchZones) {
  // 18 rectangles 40 wide and 100 high, 150 apart, from row 150 on a 600 x 2970 page: zones
  // above the first (rows 0..80) and below the last (from its bottom + 70 to the page end).
  Raw page(600, 2970, 1, 75, 0xFF);
  tn::filters::CPunchHoleCandidates list(22);
  // Entries hold top, left, bottom and right, with the last two exclusive. The last one ends at
  // 250 + 150 * 17 = 2800. Only the list is filled; the page itself is still white.
  for (int i = 0; i < 18; ++i)
    list.Append({150 + 150 * i, 30, static_cast<uint32_t>(250 + 150 * i), 70});
  tn::filters::CRectangularPunchHoleRemoval removal(page.bits(), 600, 2970, page.stride);
  unsigned tops[2], lefts[2], heights[2], widths[2], least = 0, largest = 0;
  ASSERT_EQ(removal.GetPartialSearchZones(list, tops, lefts, heights, widths, least, largest), 2u);
  EXPECT_EQ(tops[0], 0u);
  // The first rectangle starts at row 150, and 70 rows above it is row 80, so the zone covers rows
  // 0 to 80.
  EXPECT_EQ(heights[0], 81u);
  EXPECT_EQ(tops[1], 2800u + 70);
  EXPECT_EQ(heights[1], 2970u - 2870);
  EXPECT_EQ(lefts[0], 30u);
  EXPECT_EQ(widths[0], 40u);
  // The accepted widths are the 40 pixels of the listed holes less and plus 10 %, so 36 to 44.
  EXPECT_EQ(least, 36u);
  EXPECT_EQ(largest, 44u);
  // A cut-off hole in the zone above is found; a second blob there refuses it.
  Fill(page, 31, 0, 70, 40, false);
  tn::filters::CBlobDetectorLeptonica detector(true);
  EXPECT_TRUE(removal.IsPartialRectangularPunchHoleByContent(0, 30, 81, 42, least, largest, detector));
  Fill(page, 40, 60, 45, 65, false);
  EXPECT_FALSE(removal.IsPartialRectangularPunchHoleByContent(0, 30, 81, 42, least, largest, detector));
}

TEST(PunchHoles, Shadows) {
  // Hollow 20 x 8 frames (a third of their box dark) on 8-bit 600 x 850 pages, 30 px from
  // the left edge; two of them qualify only with tops near 20 % and 70 % of the height.
  const int tops[][3] = {{20, 70, 2}, {20, 30, 0}, {20, 95, 0}};
  std::string code = "imgs = []\n";
  // Builds one Python program for all pages. The first two numbers of a row are the tops in
  // percent of the height, so 20 and 70 put the frames at rows 170 and 595; the third is the
  // number of holes expected.
  for (const auto& t : tops) {
    code += "img = Image.new('L', (600, 850), 255)\nd = ImageDraw.Draw(img)\n";
    for (int k = 0; k < 2; ++k)
      code += "d.rectangle([30, " + std::to_string(850 * t[k] / 100) + ", 49, " +
              std::to_string(850 * t[k] / 100 + 7) + "], outline=40)\n";
    code += "imgs.append(img)\n";
  }
  auto pages = PyPages(code);
  ASSERT_EQ(pages.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    Raw& page = pages[k];
    Raw expected = page;
    // The frames are the only ink, so a page on which both are removed must be white throughout;
    // otherwise the expectation stays an exact copy.
    if (tops[k][2])
      for (auto& v : expected.data) v = 255;
    int count = -1;
    ASSERT_EQ(TOVANICFILTERS_RemoveHolePunch2(page.bits(), 1, 600, 850, 8, page.stride, &count), 0);
    EXPECT_EQ(count, tops[k][2]) << tops[k][0] << "/" << tops[k][1];
    EXPECT_TRUE(page.data == expected.data) << tops[k][0] << "/" << tops[k][1];
  }
}

TEST(PunchHoles, ColourPagesChangeOnlyTheHole) {
  // 600 x 800 colour pages with light noise everywhere and a dark disc near the right edge.
  auto pages = PyPages(
      "n = [Image.effect_noise((600, 800), 60).point(lambda v: 150 + v * 104 // 255) for _ in range(4)]\n"
      "img = Image.merge('RGBA', n)\nd = ImageDraw.Draw(img)\n"
      "d.ellipse([560, 400, 583, 423], fill=(30, 40, 50, 200))\n"
      "imgs = [img, img.convert('RGB')]\n");
  ASSERT_EQ(pages.size(), 2u);
  for (Raw& page : pages) {
    const int bpp = page.bpp, n = bpp / 8;
    // Builds the expected page from the input before the call, by whitening exactly the pixels
    // that have the disc's colour.
    Raw expected = page;
    long long dark = 0;
    for (int y = 0; y < page.height; ++y)
      for (int x = 0; x < page.width; ++x) {
        uint8_t* p = expected.px(x, y);
        // The disc is drawn as red 30, green 40, blue 50, and the buffer stores blue first. The
        // noise lies between 150 and 254, so no background pixel can match.
        if (p[0] == 50 && p[1] == 40 && p[2] == 30) {
          // Clears n bytes, so on the 32-bit page the alpha of 200 is expected to become 255 as
          // well.
          std::memset(p, 255, n);
          ++dark;
        }
      }
    // A disc 24 pixels across has roughly 450 pixels; the check proves that the colour match found
    // it.
    ASSERT_GT(dark, 300);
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
  // A depth of 16 bits is refused with status 2 before a pixel is changed, although all margins
  // are chosen.
  EXPECT_EQ(TOVANICFILTERS_RemoveHolePunch2(grey.bits(), 15, 40, 40, 16, 80, &count), 2);
  EXPECT_EQ(grey.data, before);
  EXPECT_EQ(TOVANICFILTERS_RemoveHolePunch(grey.bits(), 15, 40, 40, 4, 80), 2);
  Raw small(32, 200, 1, 4, 0);
  // Too narrow a page is not an error: the status is 0, and count is overwritten with 0 from its
  // earlier value of 7.
  EXPECT_EQ(TOVANICFILTERS_RemoveHolePunch2(small.bits(), 15, 32, 200, 1, 4, &count), 0);
  EXPECT_EQ(count, 0) << "a page under 33 pixels wide";
  EXPECT_EQ(TOVANICFILTERS_RemoveHolePunch2(nullptr, 15, 100, 100, 1, 13, &count), 2);
}


// ---- Black borders

struct Sizes {
  // The value -1 stands for a side that no call has written, which differs from a detected border
  // of 0.
  int left = -1, top = -1, right = -1, bottom = -1;
  bool operator==(const Sizes& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
  bool operator!=(const Sizes& o) const { return !(*this == o); }
};
// Lets a failed comparison print the four sizes. It has to stay in the namespace of Sizes, where
// gtest's lookup finds it.
std::ostream& operator<<(std::ostream& os, const Sizes& s) {
  return os << "L" << s.left << " T" << s.top << " R" << s.right << " B" << s.bottom;
}

// Calls the detection with the page's own geometry and returns the four sizes. Sides that the
// function does not write stay at -1, and the status is handed out only when the caller asks for
// it.
Sizes Detect(Raw& r, uint32_t color, float threshold, int tolerance = 0, int* status = nullptr) {
  Sizes s;
  const int st = TOVANICFILTERS_BordersDetection(r.bits(), r.width, r.height, r.stride, r.bpp, color, tolerance, 0,
                                                 &s.left, &s.top, &s.right, &s.bottom, threshold);
  if (status) *status = st;
  return s;
}

// Ten lines of ImageMagick label text composited at (120, 100).
std::string LabelText() {
  // Returns a piece of an ImageMagick command. The parentheses are escaped for the shell, and the
  // line breaks stand inside the single quotes of the label, so they become part of the text.
  std::string text = " \\( +size -background white -font DejaVu-Sans -pointsize 22 label:'";
  for (int i = 0; i < 10; ++i) text += "Line " + std::to_string(i) + " of a plain text page with words\n\n";
  return text + "' \\) -geometry +120+100 -composite";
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
  // The 800 pixel crop plus 40 on each side gives 880.
  ASSERT_EQ(framed.width, 880);
  Raw white(800, 1000, 1, 100, 0xFF);
  // The diagonal is sqrt(80^2 + 80^2), about 113, below the 120 px limit, so even an all-black
  // page has no borders.
  Raw small(80, 80, 1, 10, 0x00);  // all black, diagonal 113
  Raw inset(1000, 1400, 1, 125, 0xFF);
  // Columns 3 to 62 are 60 columns. When the white margin is skipped, the border reaches from the
  // edge to column 63, which is the size expected below.
  Fill(inset, 3, 0, 62, 1399, false);  // a band starting 3 columns inside the edge
  Raw dotted(800, 1000, 1, 100, 0xFF);
  Fill(dotted, 0, 0, 39, 999, false);  // 40 solid columns, then 10 with every 20th pixel white
  // A white pixel in every 20 rows leaves these columns 95 % black: too little at threshold 99,
  // enough at 70, where the border grows from 40 to 50.
  for (int x = 40; x < 50; ++x)
    for (int y = 0; y < 1000; ++y) dotted.setBit(x, y, y % 20 == 0);
  // 30 solid columns then 92 %-black columns past the middle of a 400-wide page, and a
  // solid top band of 20 rows.
  Raw half(400, 600, 1, 50, 0xFF);
  // In 25 successive rows of a column the remainder takes each value once, so two are white and 92
  // % stay black. At threshold 90 all 260 columns would qualify, which is more than half of 400,
  // so the border is cut back to the 30 solid ones.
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
    // Only the left size has a slack; with a slack of 0 the comparison is exact.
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
  // The Python pages are numbered in the order they are appended, and the page field of a case is
  // an index into that list. Most of them carry the same 40-px band on the left.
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
    // Threshold 100 requires every pixel of a line to match, so a case tests the colour rule and
    // not the share of dark pixels. An opaque band is 255 away from a transparent colour through
    // alpha alone, so tolerance 100 misses it and 300 accepts it.
    const Sizes s = Detect(pages[c.page], c.color, 100, c.tolerance, &status);
    EXPECT_EQ(status, 0) << c.why;
    EXPECT_EQ(s, c.expected) << c.why;
  }
}

TEST(BlackBorders, DeletePaintsExactlyTheBands) {
  // 403 x 500 1-bit page, rows padded with two black bytes and black padding bits.
  Raw page(403, 500, 1, 53, 0x00);
  // Paints the 403 pixel columns white, while the padding keeps the black of the buffer, so a
  // write past the row's end becomes visible.
  Fill(page, 0, 0, 402, 499, true);
  Fill(page, 0, 0, 39, 499, false);
  Fill(page, 0, 470, 402, 499, false);
  Fill(page, 150, 200, 250, 230, false);  // ink inside
  // Has to run before the deletion, which paints over the bands. The threshold is 70 because the
  // strong flag is set in the call below.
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
      // The painted area is the union of the four bands. Outside it a pixel must be as it was,
      // including the ink in the middle.
      const bool band = x < s.left || x >= 403 - s.right || y < s.top || y >= 500 - s.bottom;
      ASSERT_EQ(page.white(x, y), band || before.white(x, y)) << x << "," << y;
    }
    // 403 pixels end after three bits of byte 50, so the mask 0x1F covers the five unused bits;
    // bytes 51 and 52 are the rest of the stride of 53.
    ASSERT_EQ(page.row(y)[50] & 0x1F, 0) << "padding bits of the last byte";
    ASSERT_EQ(page.row(y)[51], 0);
    ASSERT_EQ(page.row(y)[52], 0);
  }
  // A null side is neither reported nor painted.
  Raw kept = before;
  s = Sizes();
  // The left pointer is null, so the left band must survive, while the bottom band is still
  // painted over the full width, including the corner at (0, 499).
  ASSERT_EQ(TOVANICFILTERS_DeleteBlackBordersEx(kept.bits(), 1, 403, 500, 1, kept.stride, nullptr, &s.top, &s.right,
                                                &s.bottom), 0);
  EXPECT_EQ(s.bottom, expected.bottom);
  EXPECT_FALSE(kept.white(0, 100));
  EXPECT_TRUE(kept.white(0, 499));

  // strong: threshold 70, otherwise 75 (a band of 20-% black rows after 20 solid columns).
  Raw rows(600, 800, 1, 75, 0xFF);
  // Columns 0 to 19 are solid. In columns 20 to 59, each cycle of 100 rows has 80 white and 20
  // black ones.
  for (int x = 0; x < 60; ++x)
    for (int y = 0; y < 800; ++y) rows.setBit(x, y, x >= 20 && (y / 4) % 25 < 20);
  Raw weak = rows;
  const Sizes at70 = Detect(rows, 0xFF000000u, 70), at75 = Detect(rows, 0xFF000000u, 75);
  // If both thresholds gave the same sizes, the checks below could not tell the strong setting
  // from the weak one.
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
  // Turns the background into a light 0xF0. The band holds only the values 10 and 255, so it is
  // not affected.
  for (auto& v : colour.data) v = v == 0x80 ? 0xF0 : v;
  Raw colourBefore = colour;
  ASSERT_EQ(TOVANICFILTERS_DeleteBlackBorders(colour.bits(), 0, 1, 300, 400, 32, 1200), 0);
  int l = 0, t = 0, r = 0, b = 0;

  // The expected width comes from the untouched copy, using threshold 70. In this internal
  // function the threshold stands between the left and the top pointer.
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
  // An unsupported depth is reported as success with four zero borders, not as an error, and the
  // deletion then paints nothing.
  EXPECT_EQ(Detect(deep, 0xFF000000u, 75, 0, &status), (Sizes{0, 0, 0, 0})) << "no mask at 16 bits";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(TOVANICFILTERS_DeleteBlackBorders(deep.bits(), 0, 1, 100, 100, 16, 200), 0);
  EXPECT_EQ(deep.data, before);
  // An empty colour picture has no statistics: zero borders.
  Sizes s;
  unsigned char pixel[4] = {0, 0, 0, 255};
  for (int bpp : {24, 32}) {
    // A width of 0 must be handled before the picture's statistics are computed, and the outputs
    // are still written as 0.
    EXPECT_EQ(tn::filters::DetectBlackBorders(pixel, 0, 5, bpp, 4, &s.left, 75, &s.top, &s.right, &s.bottom), 0);
    EXPECT_EQ(s, (Sizes{0, 0, 0, 0}));
  }
  EXPECT_EQ(TOVANICFILTERS_BordersDetection(nullptr, 10, 10, 2, 1, 0xFF000000u, 0, 0, &s.left, &s.top, &s.right,
                                            &s.bottom, 75), 2);
  // Detection needs all four output pointers and answers status 2 when one is null, whereas the
  // deletion above accepts a null side.
  EXPECT_EQ(TOVANICFILTERS_BordersDetection(pixel, 1, 1, 4, 32, 0xFF000000u, 0, 0, nullptr, &s.top, &s.right,
                                            &s.bottom, 75), 2);
}

// ---- Blank pages

struct BlankResult {
  // The presets of status and blank are values that a successful call does not leave, so untouched
  // outputs can be recognised.
  int status = -1;
  int blank = -1;
  double score = 0;
};

BlankResult IsBlank(Raw& r, double threshold, int mode, bool borders = false, bool holes = false, int left = 0,
                    int top = 0, int w = 0, int h = 0) {
  BlankResult out;
  // The score variable goes both ways: it carries the threshold into the call and the score out of
  // it. After a refused call it still holds the threshold.
  out.score = threshold;
  // A width or height of 0 means the whole page here, so an empty region cannot be requested
  // through this wrapper; a negative value is passed on.
  out.status = TOVANICFILTERS_IsBlank(r.bits(), r.bpp, r.width, r.height, r.stride, left, top, w ? w : r.width,
                                      h ? h : r.height, mode, borders, holes, &out.blank, &out.score);
  return out;
}

TEST(BlankPage, Scores) {
  Raw white(1000, 1000, 1, 126, 0xFF);
  for (int mode : {0, 1, 2}) {
    const BlankResult r = IsBlank(white, 100, mode, true, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.score, 100.0) << mode;
    EXPECT_EQ(r.blank, 1) << mode;
  }
  // A rule across the whole width: its runs touch both edges and do not count.
  Raw rule = white;
  Fill(rule, 0, 500, 999, 502, false);
  EXPECT_EQ(IsBlank(rule, 100, 2).score, 100.0);
  // Mode 1 counts all black pixels: three rows of 1000 are 0.3 % of the page, which gives 99.7.
  // Mode 2 above ignores the same rule.
  EXPECT_DOUBLE_EQ(IsBlank(rule, 100, 1).score, 100.0 - 3000.0 / 1e6 * 100.0);

  // Mode 1 on a region with 0.5 % of its pixels black, next to a black band: no second look.
  Raw page = white;
  Fill(page, 0, 0, 59, 999, false);
  // Puts 100 single pixels in columns 300 to 399 and rows 400 to 418, inside the region tested
  // next and clear of the band.
  for (int i = 0; i < 100; ++i) page.setBit(300 + i, 400 + (i % 7) * 3, false);
  const BlankResult region = IsBlank(page, 99, 1, true, true, 200, 350, 200, 100);
  EXPECT_EQ(region.status, 0);
  // The region has 200 * 100 = 20000 pixels and 100 of them are black, so 0.5 % is taken off. The
  // score is above the threshold of 99, which makes the region blank.
  EXPECT_DOUBLE_EQ(region.score, 99.5);
  EXPECT_EQ(region.blank, 1);
  const BlankResult cut = IsBlank(page, 100, 1, true, true, 10, 0, 990, 1000);
  // The region starts at column 10, so 50 of the 60 band columns count as ink, together with the
  // 100 pixels.
  EXPECT_DOUBLE_EQ(cut.score, 100.0 - (50.0 * 1000 + 100) / (990.0 * 1000) * 100.0) << "the band stays in a region";
  // The whole page looks again without the band.
  int bl = -1, bt = -1, br = -1, bb = -1;
  // The detected width may be 60 or one off, so the expected score below is computed from bl and
  // not from 60.
  ASSERT_EQ(tn::filters::InternalBlackBordersDetection(page.bits(), 1000, 1000, page.stride, 70, &bl, &bt, &br, &bb), 0);
  ASSERT_NEAR(bl, 60, 1);
  ASSERT_EQ(bt + br + bb, 0);
  const BlankResult whole = IsBlank(page, 100, 1, true, false);
  // Both the ink and the area leave out the band: 100 pixels remain over 1000 - bl columns.
  EXPECT_DOUBLE_EQ(whole.score, 100.0 - 100.0 / ((1000.0 - bl) * 1000.0) * 100.0);
}

TEST(BlankPage, GreyThreshold) {
  struct Case {
    const char* why;
    std::vector<std::pair<int, int>> levels;  // level, share in per mille
    int expected;
  } cases[] = {
      {"99 % white, 1 % black", {{255, 990}, {0, 10}}, 120},
      {"half black", {{255, 500}, {0, 500}}, 120},
      {"light ink, 30 %", {{255, 700}, {180, 300}}, 181},
      {"light ink on a very white page", {{255, 970}, {200, 30}}, 240},
  };
  for (const Case& c : cases) {
    uint64_t histogram[256] = {};
    // A share in per mille times 1000 makes a histogram of one million pixels.
    for (auto [level, share] : c.levels) histogram[level] += static_cast<uint64_t>(share) * 1000;
    EXPECT_EQ(tn::filters::BlankPageGreyThreshold(histogram), c.expected) << c.why;
  }
  uint64_t uniform[256];
  for (auto& v : uniform) v = 100;
  // An even spread over all levels gives the same 120 as the pages with clear black ink.
  EXPECT_EQ(tn::filters::BlankPageGreyThreshold(uniform), 120);

  // End to end: 3 % of the pixels at 200 count as ink on an otherwise white 8-bit page.
  Raw grey(400, 500, 8, 400, 255);
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 400; ++x) grey.px(x, 100 + y)[0] = 200;
  // 15 rows of 400 are 6000 of 200000 pixels, or 3 %. Level 200 counts as ink because a page this
  // white gets a threshold above it, as in the last case of the table.
  EXPECT_DOUBLE_EQ(IsBlank(grey, 100, 1).score, 97.0);
  Raw colour(400, 500, 24, 1200, 255);
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 400; ++x) std::memset(colour.px(x, 100 + y), 200, 3);
  // Level 200 is lighter than 120, so the same stripe is not ink on a colour page.
  EXPECT_DOUBLE_EQ(IsBlank(colour, 100, 1).score, 100.0) << "colour pages use 120";
}

TEST(BlankPage, SecondLooks) {
  auto pages = PyPages(
      "def page(top, bottom):\n"
      "    img = Image.new('1', (1000, 1000), 1)\n    d = ImageDraw.Draw(img)\n"
      "    if top:\n        d.rectangle([0, 0, 999, top - 1], fill=0)\n"
      "    if bottom:\n        d.rectangle([0, 1000 - bottom, 999, 999], fill=0)\n"
      "    for i in range(12):\n        d.rectangle([200 + 50 * i, 150 + 60 * i, 230 + 50 * i, 166 + 60 * i], fill=0)\n"
      "    return img\n"
      "punched = Image.new('1', (1200, 1700), 1)\n"
      "ImageDraw.Draw(punched).ellipse([20, 800, 59, 839], fill=0)\n"
      "imgs = [page(130, 130), page(100, 100), punched]\n");
  ASSERT_EQ(pages.size(), 3u);
  // Bands over a quarter of the height: the page is judged with them.
  const BlankResult wide = IsBlank(pages[0], 100, 2, true), wideAlone = IsBlank(pages[0], 100, 2);
  EXPECT_GE(wide.score, 80);
  EXPECT_EQ(wide.score, wideAlone.score);
  // A fifth of the height: scored again on the rows between the bands (scores below 99.2:
  // no small-mark step).
  const BlankResult narrow = IsBlank(pages[1], 100, 2, true), narrowAlone = IsBlank(pages[1], 100, 2);
  EXPECT_LT(narrow.score, narrowAlone.score) << "the same runs over fewer rows";
  int bl = -1, bt = -1, br = -1, bb = -1;
  // Finds the bands as the blank test does, at threshold 70, so that the rows between them can be
  // scored directly and compared.
  ASSERT_EQ(tn::filters::InternalBlackBordersDetection(pages[1].bits(), 1000, 1000, pages[1].stride, 70, &bl, &bt,
                                                       &br, &bb), 0);
  ASSERT_NEAR(bt, 100, 1);
  ASSERT_NEAR(bb, 100, 1);
  ASSERT_EQ(bl + br, 0);
  int blank = -1;
  double inner = 100;
  // The helper takes the right and bottom limits, not a width and a height. Like the exported
  // function, it reads the threshold from the last but one argument and writes the score there.
  tn::filters::tovanicfilters_is_blank_helper(pages[1].bits(), 1000, pages[1].stride, 0, bt, 1000, 1000 - bb, &blank,
                                              &inner, 2);
  EXPECT_DOUBLE_EQ(narrow.score, inner);

  // A punched page becomes blank once the hole is removed.
  const BlankResult holes = IsBlank(pages[2], 99.95, 0, false, true), kept = IsBlank(pages[2], 99.95, 0);
  EXPECT_EQ(kept.blank, 0);
  EXPECT_LT(kept.score, 99.95);
  EXPECT_EQ(holes.status, 0);
  EXPECT_EQ(holes.blank, 1);
  EXPECT_EQ(holes.score, 100.0);
}

TEST(BlankPage, SmallMarks) {
  // Six solid 20 x 20 squares and a hollow 40 x 40 square on a white page: mode 1 scores
  // 100 - 0.2556; the solid squares (fill 1) take 2400 / 10^6 x 50 more, the hollow one
  // (fill under 0.2) nothing.
  Raw page(1000, 1000, 1, 125, 0xFF);
  for (int i = 0; i < 6; ++i) Fill(page, 100 + 120 * i, 300, 119 + 120 * i, 319, false);
  Fill(page, 500, 600, 539, 639, false);
  // Leaves a frame one pixel wide: 1600 - 38 * 38 = 156 pixels. Its fill is 156 / 1600, about 0.1.
  Fill(page, 501, 601, 538, 638, true);
  // The ink is 6 * 400 + 156 = 2556 pixels, which gives 99.7444.
  const double plain = 100.0 - 2556.0 / 1e6 * 100.0;
  const double reduced = plain - static_cast<double>(2400.0f / 1e6f * 1.0f * 50.0f);
  // The deduction of 0.12 brings the score to 99.6244. It lies between the two thresholds, whereas
  // the score without the deduction would pass both.
  const BlankResult below = IsBlank(page, 99.7, 1), above = IsBlank(page, 99.6, 1);
  EXPECT_NEAR(below.score, reduced, 1e-5);
  EXPECT_EQ(below.blank, 0);
  EXPECT_EQ(above.blank, 1);
  // The region is one column short of the page, which is enough to skip the step. The slightly
  // smaller area moves the score by under 0.001.
  EXPECT_NEAR(IsBlank(page, 99.7, 1, false, false, 0, 0, 999, 1000).score, plain, 1e-3) << "regions skip it";
}

TEST(BlankPage, MarkComponentsMatchLeptonica) {
  // Random specks and strokes; Leptonica's 8-connected boxes with 10 to 10^8 box pixels, on
  // a Leptonica image filled pixel by pixel.
  Raw page = PyPage(
      "import random\nr = random.Random(3)\nimg = Image.new('1', (400, 300), 1)\nd = ImageDraw.Draw(img)\n"
      "for _ in range(400):\n"
      "    x, y = r.randrange(400), r.randrange(300)\n"
      "    d.rectangle([x, y, x + r.randrange(8), y + r.randrange(5)], fill=0)\n");
  ASSERT_EQ(page.width, 400);
  Pix* pix = pixCreate(400, 300, 1);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x)
      if (!page.white(x, y)) pixSetPixel(pix, x, y, 1);
  Boxa* boxa = pixConnComp(pix, nullptr, 8);
  // Sets make the comparison independent of the order in which the two labellings return their
  // boxes.
  std::set<std::tuple<int, int, int, int>> expected, got;
  for (int i = 0; i < boxaGetCount(boxa); ++i) {
    int x, y, w, h;
    boxaGetBoxGeometry(boxa, i, &x, &y, &w, &h);
    // Applies the same lower size limit by hand. The upper one cannot be reached, since the page
    // has only 120000 pixels.
    if (w * h >= 10) expected.insert({x, y, w, h});
  }
  boxaDestroy(&boxa);
  pixDestroy(&pix);
  ASSERT_GT(expected.size(), 100u);
  SegmentationBlock* blocks = nullptr;
  int count = 0;
  ASSERT_EQ(tn::filters::BlankPageMarkComponents(page.bits(), 400, 300, page.stride, 0, 0, 400, 300, &blocks, &count),
            0);
  for (int i = 0; i < count; ++i) got.insert({blocks[i].left, blocks[i].top, blocks[i].width, blocks[i].height});
  // The function hands over the array, so the caller frees it, and has to do so before the pointer
  // is reused for the second call.
  std::free(blocks);
  EXPECT_EQ(got, expected);
  // An inner area: records in page coordinates.
  ASSERT_EQ(tn::filters::BlankPageMarkComponents(page.bits(), 400, 300, page.stride, 100, 50, 200, 150, &blocks,
                                                 &count), 0);
  ASSERT_GT(count, 10);
  for (int i = 0; i < count; ++i) {
    EXPECT_GE(blocks[i].left, 100);
    // The area starts at column 100 and is 200 wide, so boxes must end by 300; vertically the
    // limits are 50 and 50 + 150 = 200.
    EXPECT_LE(blocks[i].left + blocks[i].width, 300);
    EXPECT_GE(blocks[i].top, 50);
    EXPECT_LE(blocks[i].top + blocks[i].height, 200);
  }
  std::free(blocks);
}

TEST(BlankPage, BadArguments) {
  for (int bpp : {16, 48, 64, 4}) {
    // Eight bytes per pixel are enough for the deepest case, so the buffer is valid for each depth
    // and only the depth can be refused.
    Raw deep(50, 50, bpp, 50 * 8, 0x00);
    BlankResult r = IsBlank(deep, 42, 0);
    EXPECT_EQ(r.status, 2) << bpp;
    EXPECT_EQ(r.blank, -1) << "outputs untouched";
    EXPECT_EQ(r.score, 42.0);
  }
  Raw page(50, 50, 1, 7, 0xFF);
  EXPECT_EQ(IsBlank(page, 42, 0, false, false, 0, 0, -1, 50).status, 2);
  // The region alone is as large as the page, but starting at column 10 it would end at 60, past
  // the width of 50.
  EXPECT_EQ(IsBlank(page, 42, 0, false, false, 10, 0, 50, 50).status, 2) << "region past the page";
  int blank = 0;
  // The score pointer also supplies the threshold, so the function cannot work without it.
  EXPECT_EQ(TOVANICFILTERS_IsBlank(page.bits(), 1, 50, 50, 7, 0, 0, 50, 50, 0, 0, 0, &blank, nullptr), 2);
}

// ---- Memory running out: the status 3, the caller's page unchanged, nothing leaked.

TEST(PageCleanup, OutOfMemory) {
  // Two sides of 2^30 ask for 2^60 pixels, more than can be allocated, while the real buffer has
  // only 64 * 256 bytes. The calls must therefore fail on the allocation before they read or write
  // pixels at these sizes.
  const int huge = 1 << 30;
  Raw page(64, 64, 32, 256, 0x11);
  const auto before = page.data;
  int count = 5;
  EXPECT_EQ(TOVANICFILTERS_RemoveHolePunch2(page.bits(), 15, huge, huge, 32, 256, &count), 3);
  // On status 3 the outputs keep their presets, so a caller must check the status before using
  // them.
  EXPECT_EQ(count, 5);
  Sizes s;
  EXPECT_EQ(TOVANICFILTERS_BordersDetection(page.bits(), huge, huge, 256, 32, 0xFF000000u, 0, 0, &s.left, &s.top,
                                            &s.right, &s.bottom, 75), 3);
  EXPECT_EQ(s, Sizes()) << "outputs not written";
  EXPECT_EQ(TOVANICFILTERS_BordersDetection(page.bits(), huge, huge, 256, 1, 0xFF000000u, 0, 0, &s.left, &s.top,
                                            &s.right, &s.bottom, 75), 3);
  EXPECT_EQ(TOVANICFILTERS_DeleteBlackBorders(page.bits(), 0, 1, huge, huge, 32, 256), 3);
  int blank = 7;
  double score = 42;
  EXPECT_EQ(TOVANICFILTERS_IsBlank(page.bits(), 32, huge, huge, 256, 0, 0, huge, huge, 0, 1, 1, &blank, &score), 3);
  EXPECT_EQ(blank, 7);
  EXPECT_EQ(score, 42.0);
  // One comparison at the end covers all the calls above, since they share the same page.
  EXPECT_TRUE(page.data == before);
}

}  // namespace
