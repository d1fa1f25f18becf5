// Skew angle: text pages rotated by ImageMagick measured against the rotation and against
// Leptonica's pixFindSkew, the top list against a literal accumulator, the decision rules,
// and the sizes and arguments the measurement refuses.
#include <gtest/gtest.h>

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "filter_test_util.h"
#include "filters/TovanicFilters.h"
#include "filters/cleanup/AutoDeskew.h"
#include "filters/common/CpuFeatures.h"
#include "page_fixtures.h"
#include "support/tn_test_support.h"

using tn::filters::AutoDeskew;
using tnfilters_test::Raw;

namespace {

// Eleven lines of DejaVu text, rotated by the given angles (ImageMagick turns clockwise).
std::vector<Raw>& RotatedPages() {
  // Built once on the first call and shared by reference, so ImageMagick runs a single time and a
  // test must not change these pages.
  static std::vector<Raw> pages = [] {
    std::string draw;
    for (int i = 0; i <= 10; ++i)
      draw += " -draw \"text 12," + std::to_string(20 + 22 * i) + " 'Lorem ipsum dolor sit amet, consectetur adipiscing elit " +
              std::to_string(i) + "'\"";
    std::string args;
    // The order must match rotation in RotatedTextPages, which compares page by page.
    const char* angles[] = {"2", "-3.5", "0"};
    // Each parenthesis writes its page to one of OUT0 to OUT2. The first two are then dropped with
    // +delete; the last stays, so that null: still has an image to take.
    for (int n = 0; n < 3; ++n)
      args += std::string(" \\( -size 300x260 xc:white -font DejaVu-Sans -pointsize 12 -fill black") + draw +
              " -background white -rotate " + angles[n] + " -threshold 50% -write OUT" + std::to_string(n) + (n < 2 ? " +delete" : "") + " \\)";
    return tnfilters_test::ImPages(args + " null:", 3);
  }();
  return pages;
}

// The start value -99 comes back if the export writes no angle, so an untouched result cannot pass
// for a measured one.
double Measure(Raw& page, double range, double step, int mode = 0, int32_t* status = nullptr) {
  double angle = -99;
  const int32_t s = TOVANICFILTERS_GetSkewAngle(page.bits(), page.width, page.height, page.stride, &angle, mode, 0.0,
                                                range, step);
  if (status) *status = s;
  return angle;
}

// Rebuilds the page as a Leptonica image, where a set pixel is black, so the bits are the inverse
// of Raw's. pixCreate starts with the pixels clear, which is why setting the black ones is enough.
float Leptonica(Raw& page) {
  Pix* pix = pixCreate(page.width, page.height, 1);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if (!page.white(x, y)) pixSetPixel(pix, x, y, 1);
  float angle = 0, confidence = 0;
  pixFindSkew(pix, &angle, &confidence);
  pixDestroy(&pix);
  return angle;
}

TEST(GetSkewAngle, RotatedTextPages) {
  auto& pages = RotatedPages();
  ASSERT_EQ(pages.size(), 3u) << "ImageMagick did not run";
  const double rotation[] = {2.0, -3.5, 0.0};
  // The angle must come out right with wide vectors allowed and with them off. The setting
  // outlives the loop, so it is turned on again at the end for the tests that follow.
  for (bool wide : {true, false}) {
    tn::filters::AllowWideVectors(wide);
    for (int i = 0; i < 3; ++i) {
      int32_t status = -1;
      const double angle = Measure(pages[i], 5.0, 0.1, 0, &status);
      ASSERT_EQ(status, 0);
      EXPECT_NEAR(angle, rotation[i], 0.1 + 1e-9) << "page turned by " << rotation[i];
      // Leptonica measures the same tilt with the opposite sign convention.
      if (rotation[i] != 0) EXPECT_NEAR(angle, -Leptonica(pages[i]), 0.35) << rotation[i];
    }
  }
  tn::filters::AllowWideVectors(true);
}

// Every cell's votes by the rule, then the 30-record list built by a scan in index order.
std::vector<AutoDeskew::LineRecord> LiteralTop(Raw& page, double range, double step) {
  // The accumulator holds a angles for each of d distances. The 97 x 83 page with range 4 and step
  // 0.35 has floor(8 / 0.35) = 22 angles and 2 * 180 = 360 distances, so 7920 cells.
  const long long a = static_cast<long long>(std::floor(2 * range / step));
  const long long d = 2LL * (page.width + page.height);
  std::vector<int> votes(static_cast<size_t>(a * d), 0);
  for (int y = 0; y + 1 < page.height; ++y)
    for (int x = 0; x + 1 < page.width; ++x) {
      // Votes come from black pixels with a white one directly below, the lower edges of the
      // strokes. The last row casts no vote, as it has no row beneath it.
      if (page.white(x, y) || !page.white(x, y + 1)) continue;
      for (long long k = 0; k < a; ++k) {
        const double rad = (k * step - range) * 0.01745329;
        // The distance of the line through (x, y) from the origin, rounded to the nearest whole
        // number. The page width is added because a positive angle can make it negative for pixels
        // far to the right.
        const long long rho = static_cast<long long>(std::floor(std::cos(rad) * y - std::sin(rad) * x + 0.5)) + page.width;
        const long long cell = rho * a + k;
        if (cell >= 0 && cell < a * d) ++votes[static_cast<size_t>(cell)];
      }
    }
  std::vector<AutoDeskew::LineRecord> top(30, AutoDeskew::LineRecord{0, 0, 0});
  for (long long cell = 0; cell < a * d; ++cell) {
    const int v = votes[static_cast<size_t>(cell)];
    // Equal votes do not displace the last record, and the swaps below move a record past strictly
    // smaller ones only. Ties thus keep index order: votes 5, 7, 5 give 7, the first 5, the second
    // 5. Cells without votes never enter.
    if (v <= top.back().votes) continue;
    top.back() = {v, cell, 0};
    for (size_t i = top.size() - 1; i > 0 && top[i - 1].votes < top[i].votes; --i) std::swap(top[i - 1], top[i]);
  }
  return top;
}

TEST(GetSkewAngle, TopListEqualsTheLiteralAccumulator) {
  // A text page and a noise page; edge runs of every length, both vector widths.
  Raw noise(97, 83, 1, 14, 0xFF);
  tntest::Rng rng(43);
  // Three rows in twenty are about 80 % black, the others about 15 %, which lays horizontal bands
  // into the noise.
  for (int y = 0; y < 83; ++y)
    for (int x = 0; x < 97; ++x) noise.setBit(x, y, rng.below(100) >= (y % 20 < 3 ? 80 : 15));
  std::vector<Raw*> pages = {&noise, &RotatedPages().at(1)};
  for (Raw* page : pages)
    for (bool wide : {true, false}) {
      tn::filters::AllowWideVectors(wide);
      AutoDeskew deskew(page->bits(), page->width, page->height, page->stride, 4.0, 0.35, 0);
      deskew.CalculateSkewAngle();
      ASSERT_EQ(deskew.getstatus(), 0);
      const auto got = deskew.getTop();
      const auto want = LiteralTop(*page, 4.0, 0.35);
      for (size_t i = 0; i < 30; ++i) {
        // Votes and cell are both compared, so a list with the right counts but another order
        // among ties fails.
        EXPECT_EQ(got[i].votes, want[i].votes) << i;
        EXPECT_EQ(got[i].cell, want[i].cell) << i;
      }
    }
  tn::filters::AllowWideVectors(true);
}

TEST(GetSkewAngle, SizesArgumentsAndNoEvidence) {
  Raw& text = RotatedPages().at(0);
  // Two cases have no angle to try: floor(2 * 0.1 / 0.25) = 0, and range 0 likewise. They return
  // status 0 with range + 10, so 10.1 and 10. The last case asks for about 8e8 angles times 2 *
  // 560 = 1120 distances, some 9e11 cells.
  struct Case { int w, h; double range, step; int32_t status; double angle; const char* why; } cases[] = {
      {50, 1000, 5, 0.1, 9, 0, "narrower than 51"},
      {1000, 50, 5, 0.1, 9, 0, "lower than 51"},
      {300, 260, 0, 0.1, 0, 10, "range 0: nothing to search"},
      {300, 260, 0.1, 0.25, 0, 10.1, "step above twice the range"},
      {300, 260, 5, 0, 2, 0, "step 0"},
      {300, 260, 5, -0.1, 2, 0, "negative step"},
      {300, 260, -5, 0.1, 2, 0, "negative range"},
      {300, 260, std::numeric_limits<double>::infinity(), 0.1, 2, 0, "infinite range"},
      {300, 260, 5, std::nan(""), 2, 0, "step not a number"},
      {300, 260, 40, 1e-7, 3, 0, "an accumulator far beyond memory"},
  };
  for (const auto& c : cases) {
    // A case that fits measures the top left part of the rotated page through that page's own
    // stride; sizes that do not fit get a blank page.
    Raw page = c.w <= text.width && c.h <= text.height ? text : Raw(c.w, c.h, 1, (c.w + 7) / 8, 0xFF);
    double angle = -99;
    EXPECT_EQ(TOVANICFILTERS_GetSkewAngle(page.bits(), c.w, c.h, page.stride, &angle, 0, 0.0, c.range, c.step), c.status) << c.why;
    // Refused calls must write the angle too: the expected 0 replaces the -99 set above.
    EXPECT_DOUBLE_EQ(angle, c.angle) << c.why;
  }
  // The page and a 51 x 51 piece of it near the top left corner are measured.
  int32_t corner = -1;
  const double measured = Measure(text, 5, 0.1, 0, &corner);
  Raw small(51, 51, 1, 7, 0xFF);
  for (int y = 0; y < 51; ++y)
    for (int x = 0; x < 51; ++x) small.setBit(x, y, text.white(x + 10, y + 10));
  EXPECT_EQ(corner, 0);
  EXPECT_LE(std::fabs(Measure(small, 5, 0.1, 0, &corner)), 5.0);
  EXPECT_EQ(corner, 0);
  // 15 is range + 10, the answer for a search without angles.
  EXPECT_NE(measured, 15.0);
  // A blank page has no lower edge: 0, not range + 10.
  Raw blank(200, 150, 1, 25, 0xFF);
  int32_t status = -1;
  EXPECT_EQ(Measure(blank, 5, 0.1, 0, &status), 0.0);
  EXPECT_EQ(status, 0);
  Raw black(200, 150, 1, 25, 0x00);
  EXPECT_EQ(Measure(black, 5, 0.1), 0.0) << "all black: no pixel above a white one";
  double angle = 0;
  EXPECT_EQ(TOVANICFILTERS_GetSkewAngle(text.bits(), text.width, text.height, text.stride, nullptr, 0, 0.0, 5, 0.1), 2);
  EXPECT_EQ(TOVANICFILTERS_GetSkewAngle(nullptr, 300, 260, 38, &angle, 0, 0.0, 5, 0.1), 2);
}

TEST(GetSkewAngle, DecisionRules) {
  auto all = [](double v) { return std::vector<double>(30, v); };
  // t holds 30 angles, strongest line first, so the four strongest are t[0] to t[3]: 45, 44, 43
  // and 42 average 43.5. Where eleven entries are raised, the mean is (7.5 + 10 * 4 + 19 * 2) / 30
  // = 2.85; against 2 that is off by 0.85 / 2 = 0.425, beyond 0.35 but within the 0.6 of mode 1.
  struct Case { std::vector<double> t; bool votes; double step; bool modeOne; double want; const char* why; } cases[] = {
      {all(3.0), false, 0.1, false, 0, "the strongest line has no vote"},
      {all(0.1), true, 0.1, false, 0, "mean and tenth value below 0.15"},
      {all(2.0), true, 0.1, false, 2.0, "agreeing lines"},
      {all(0.3), true, 0.5, false, 0, "smaller than the step"},
      {[] { auto t = std::vector<double>(30, 1.5); for (int i = 0; i < 10; ++i) t[20 + i] = 0.0; return t; }(),
       true, 0.1, false, 0, "mean above 0.7 with ten lines within a step of 0"},
      {[] { auto t = std::vector<double>(30, 1.5); for (int i = 0; i < 10; ++i) t[20 + i] = 0.0; return t; }(),
       true, 0.1, true, 1.5, "mode 1 skips that test: the four strongest agree"},
      {[] { auto t = std::vector<double>(30, -40.0); t[0] = 45, t[1] = 44, t[2] = 43, t[3] = 42; return t; }(),
       true, 0.1, false, 43.5, "a spread of 80 or more takes the four strongest"},
      {[] { auto t = std::vector<double>(30, 3.0); t[0] = 3.5, t[1] = 3.4, t[2] = 3.3, t[3] = 3.2; return t; }(),
       true, 0.1, false, 3.35, "close strongest four average"},
      {[] { auto t = std::vector<double>(30, 2.0); for (int i = 0; i < 11; ++i) t[i] = 4.0; t[0] = 7.5; return t; }(),
       true, 0.1, false, 0, "mean 2.85 against the eleventh value 2: off by more than 0.35"},
      {[] { auto t = std::vector<double>(30, 2.0); for (int i = 0; i < 11; ++i) t[i] = 4.0; t[0] = 7.5; return t; }(),
       true, 0.1, true, 2.85, "mode 1 tolerates up to 0.6"},
      {[] { auto t = std::vector<double>(30, 2.0); t[0] = 4.0; return t; }(), true, 0.1, false, 2.0666666666666667,
       "the mean when it agrees with the eleventh value"},
      {[] { auto t = std::vector<double>(30, 1.0); t[0] = 9.0; t[1] = 6.9; return t; }(), true, 0.1, true, 0,
       "spread over the mean of 3.5 or more with a mean of 1 or more"},
      {[] { auto t = std::vector<double>(30, 3.0); t[0] = -20, t[1] = -15; return t; }(), true, 0.1, false, 3.0,
       "a spread of 8 to 80: the eleventh value when 21 lie within 1 of it"},
      {[] { auto t = std::vector<double>(30, 3.0); for (int i = 0; i < 9; ++i) t[i] = -20 + i; return t; }(), true, 0.1,
       false, 0, "fewer than 21 close to the eleventh value"},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(AutoDeskew::Decide(c.t.data(), c.votes, c.step, c.modeOne), c.want, 1e-9) << c.why;
}

}  // namespace
