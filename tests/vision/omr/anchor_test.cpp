// Anchor templates through the TOVANICOMR_ exports: a PIL form region found in a shifted, salted
// copy; placements against cv2.matchTemplate (squared differences on the binarized images); the
// search's edge cases as one table; the region dump; allocation failures and a sweep of hostile
// arguments.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "omr_test_support.h"
#include "vision/ocr/TovanicOmr.h"

namespace {

using omrtest::Raw;

struct Found {
  int status = -9;
  int32_t x = -7, y = -7, w = -7, h = -7;
  double score = -7;
};

Found Search(const tagAnchorTemplate* t, const Raw& image, int left, int top, int width,
             int height, int mode = 1) {
  Found f;
  f.status = TOVANICOMR_Anchor(t, image.bits.data(), image.bpp, image.width, image.height,
                               image.stride, left, top, width, height, &f.x, &f.y, &f.w, &f.h,
                               &f.score, mode);
  return f;
}
Found SearchAll(const tagAnchorTemplate* t, const Raw& image, int mode = 1) {
  return Search(t, image, 0, 0, image.width, image.height, mode);
}

struct TemplateDeleter {
  void operator()(tagAnchorTemplate* t) const { TOVANICOMR_DeleteAnchorTemplate(t); }
};
using Template = std::unique_ptr<tagAnchorTemplate, TemplateDeleter>;

Template Cut(Raw& image, int x, int y, int w, int h) {
  return Template(TOVANICOMR_NewAnchorTemplate(image.Pixel(x, y), image.stride, w, h));
}

// An 8-bit picture (0 dark, 255 light) with the given dark rectangles [l, r) x [t, b).
Raw Grey(int width, int height, std::initializer_list<std::array<int, 4>> dark = {}) {
  Raw r;
  r.width = width;
  r.height = height;
  r.bpp = 8;
  r.stride = width + 3;
  r.bits.assign(static_cast<size_t>(r.stride) * height, 255);
  for (const auto& d : dark)
    for (int y = d[1]; y < d[3]; ++y)
      for (int x = d[0]; x < d[2]; ++x) *r.Pixel(x, y) = 0;
  return r;
}

// A template straight from bytes (0 dark).
Template FromMask(int w, int h, const std::vector<uint8_t>& mask) {
  auto* t = static_cast<tagAnchorTemplate*>(std::malloc(sizeof(tagAnchorTemplate)));
  t->width = w;
  t->height = h;
  t->mask = static_cast<unsigned char*>(std::malloc(mask.size()));
  if (!mask.empty()) std::memcpy(t->mask, mask.data(), mask.size());
  t->darkCount = 0;
  for (uint8_t v : mask) t->darkCount += v == 0;
  return Template(t);
}
Template FromGrey(Raw& grey, int x, int y, int w, int h) {
  std::vector<uint8_t> mask;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) mask.push_back(*grey.Pixel(x + c, y + r) == 0 ? 0 : 255);
  return FromMask(w, h, mask);
}

TEST(AnchorForm, FoundInAShiftedSaltedCopy) {
  Raw form = omrtest::LoadPnm(omrtest::Fixtures() + "/form.ppm");
  const Raw shifted = omrtest::LoadPnm(omrtest::Fixtures() + "/shifted.ppm", 1);
  ASSERT_EQ(form.width, 256);
  const Template t = Cut(form, 110, 60, 120, 80);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->width, 120);
  EXPECT_GT(t->darkCount, 500);
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode);
    const Found f = SearchAll(t.get(), shifted, mode);
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.x, 127);
    EXPECT_EQ(f.y, 69);
    EXPECT_EQ(f.w, 120);
    EXPECT_EQ(f.h, 80);
    EXPECT_GE(f.score, 95.0);
    EXPECT_LT(f.score, 100.0);
    // The same from a region around it, in image coordinates.
    const Found r = Search(t.get(), shifted, 100, 50, 150, 110, mode);
    EXPECT_EQ(r.x, 127);
    EXPECT_EQ(r.y, 69);
    EXPECT_EQ(r.score, f.score);
    // The exact copy scores 100 at its own place.
    const Found exact = SearchAll(t.get(), form, mode);
    EXPECT_EQ(exact.x, 110);
    EXPECT_EQ(exact.y, 60);
    EXPECT_EQ(exact.score, 100.0);
  }
}

TEST(AnchorForm, PlacementsEqualOpenCv) {
  Raw form = omrtest::LoadPnm(omrtest::Fixtures() + "/form.ppm");
  const Raw shifted = omrtest::LoadPnm(omrtest::Fixtures() + "/shifted.ppm");
  std::ifstream in(omrtest::Fixtures() + "/cases.txt");
  int x, y, w, h, bx, by, mismatches, cases = 0;
  while (in >> x >> y >> w >> h >> bx >> by >> mismatches) {
    ++cases;
    const Template t = Cut(form, x, y, w, h);
    const Found f = SearchAll(t.get(), shifted, 1);
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.x, bx) << "template " << x << "," << y << " " << w << "x" << h;
    EXPECT_EQ(f.y, by) << "template " << x << "," << y << " " << w << "x" << h;
    if (mismatches == 0) {
      EXPECT_EQ(f.score, 100.0);
    } else {
      EXPECT_LT(f.score, 100.0);
    }
  }
  EXPECT_EQ(cases, 50);
}

TEST(AnchorTemplate24, LumaDecidesDarkness) {
  // Blue, green, red per pixel.
  struct Case {
    uint8_t b, g, r;
    bool dark;
    const char* why;
  };
  const Case cases[] = {
      {127, 127, 127, true, "equal channels: the value itself, 127 is dark"},
      {128, 128, 128, false, "128 is background"},
      {200, 0, 0, true, "blue 200 alone: luma 15"},
      {128, 128, 127, false, "27 + 91 + 10 = 128"},
      {0, 0, 255, true, "red 255 alone: luma 54"},
      {0, 255, 0, false, "green 255 alone: luma 182"},
      {255, 255, 254, false, "near white"},
  };
  std::vector<uint8_t> picture;
  for (const Case& c : cases) picture.insert(picture.end(), {c.b, c.g, c.r});
  const int n = static_cast<int>(std::size(cases));
  // Two rows; the second the same as the first, stride with padding.
  std::vector<uint8_t> two(picture);
  two.insert(two.end(), {9, 9});
  two.insert(two.end(), picture.begin(), picture.end());
  const Template t(TOVANICOMR_NewAnchorTemplate(two.data(), 3 * n + 2, n, 2));
  ASSERT_TRUE(t);
  int dark = 0;
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(t->mask[i], cases[i].dark ? 0 : 255) << cases[i].why;
    EXPECT_EQ(t->mask[n + i], t->mask[i]);
    dark += 2 * cases[i].dark;
  }
  EXPECT_EQ(t->darkCount, dark);
  EXPECT_EQ(TOVANICOMR_NewAnchorTemplate(nullptr, 30, 10, 2), nullptr);
  EXPECT_EQ(TOVANICOMR_NewAnchorTemplate(two.data(), 30, -1, 2), nullptr);
}

// A column flipped to dark in the picture where the template is light: seen only when the
// sampling grid takes that column.
double FlippedColumnScore(int w, int mode) {
  Raw picture = Grey(w + 10, 12, {{5, 2, 5 + w, 3}});
  Template t = FromGrey(picture, 5, 1, w, 4);
  *picture.Pixel(5 + 1, 4) = 0;  // template column 1 (light there)
  const Found f = SearchAll(t.get(), picture, mode);
  EXPECT_EQ(f.x, 5);
  EXPECT_EQ(f.y, 1);
  return f.score;
}

TEST(AnchorSearchEdges, Table) {
  int32_t x, y, w, h;
  float s;
  // Width 1: refused by the search (score 0 from the export) and by the dump.
  {
    Raw picture = Grey(40, 30, {{10, 10, 20, 20}});
    const Template thin = FromGrey(picture, 9, 9, 1, 5);
    Found f = SearchAll(thin.get(), picture);
    EXPECT_EQ(f.status, 2);
    EXPECT_EQ(f.score, 0.0) << "the score handed back with status 2";
    EXPECT_EQ(f.x, -7) << "nothing else is written";
    EXPECT_EQ(TOVANICOMR_AnchorDumpRegion(thin.get(), picture.bits.data(), 8, 40, 30,
                                          picture.stride, 0, 0, 10, 10),
              nullptr);
  }
  // Search left -50, width 100: columns 0..99, no further.
  {
    Raw picture = Grey(160, 20, {{83, 5, 98, 12}});
    const Template t = FromGrey(picture, 82, 4, 17, 9);
    const Found inside = Search(t.get(), picture, -50, 0, 100, 20);
    EXPECT_EQ(inside.x, 82);
    EXPECT_EQ(inside.score, 100.0);
    Raw later = Grey(160, 20, {{86, 5, 101, 12}});
    const Found outside = Search(t.get(), later, -50, 0, 100, 20);
    EXPECT_EQ(outside.status, 0);
    EXPECT_LT(outside.score, 100.0) << "column 100 lies outside the region";
    EXPECT_LE(outside.x + 17, 100);
  }
  // A region smaller than the template: 2; cut at the image's edge counts.
  {
    Raw picture = Grey(40, 30, {{10, 10, 20, 20}});
    const Template t = FromGrey(picture, 8, 8, 16, 14);
    EXPECT_EQ(Search(t.get(), picture, 0, 0, 15, 30).status, 2);
    EXPECT_EQ(Search(t.get(), picture, 0, 20, 40, 30).status, 2) << "rows 20..29 only";
    EXPECT_EQ(Search(t.get(), picture, 0, 0, 0, 30).status, 2);
  }
  // Scaled templates (internal search): larger than the region, or truncating to nothing.
  {
    Raw picture = Grey(60, 40, {{10, 10, 30, 20}});
    const Template t = FromGrey(picture, 8, 8, 41, 14);
    w = h = -7;
    EXPECT_EQ(tn::ocr::Anchor(t.get(), picture.bits.data(), 8, 60, 40, picture.stride, 0, 0, 60,
                              40, x, y, w, h, s, 1, 0, 70, -1),
              0);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, -7) << "used sizes untouched";
    EXPECT_EQ(h, -7);
    // 41 x float(1 / 41) is just below 1: width 0.
    x = y = 5;
    s = 5;
    EXPECT_EQ(tn::ocr::Anchor(t.get(), picture.bits.data(), 8, 60, 40, picture.stride, 0, 0, 60,
                              40, x, y, w, h, s, 1, 0, 1, -1),
              0);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(w, -7);
  }
  // Sampling steps: every column below 60 (mode 1) and 120 (mode 0), every second from there.
  EXPECT_LT(FlippedColumnScore(59, 1), 100.0);
  EXPECT_EQ(FlippedColumnScore(60, 1), 100.0);
  EXPECT_LT(FlippedColumnScore(119, 0), 100.0);
  EXPECT_EQ(FlippedColumnScore(120, 0), 100.0);
  EXPECT_LT(FlippedColumnScore(60, 0), 100.0);
  // No dark template pixel: the score is the overall agreement (3 of 16 disagree at best).
  {
    Raw picture = Grey(6, 6, {{0, 0, 6, 6}});
    for (int i = 0; i < 6; ++i) *picture.Pixel(i, i) = 255, *picture.Pixel(5 - i, i) = 255;
    *picture.Pixel(1, 2) = 255;
    const Template light = FromMask(4, 4, std::vector<uint8_t>(16, 255));
    const Found f = SearchAll(light.get(), picture);
    EXPECT_EQ(f.status, 0);
    // Best placement (1, 1): light at (1,1), (2,2), (4,1), (3,2), (2,3), (3,3), (4,4), (1,4),
    // (1,2): 9 light of 16, 7 mismatches.
    EXPECT_EQ(f.x, 1);
    EXPECT_EQ(f.y, 1);
    EXPECT_FLOAT_EQ(static_cast<float>(f.score), 9 * (100.0f / 16));
  }
  // 99.9: the first placement reaching it ends the search, an exact copy further on or not.
  {
    // 29 x 20 = 580 samples; one extra dark pixel: overall 99.83, dark 100, mean 99.91.
    Raw picture = Grey(100, 30, {{2, 2, 31, 4}, {60, 2, 89, 4}});
    const Template t = FromGrey(picture, 60, 0, 29, 20);
    *picture.Pixel(10, 10) = 0;
    const Found f = SearchAll(t.get(), picture);
    EXPECT_EQ(f.x, 2);
    EXPECT_EQ(f.y, 0);
    EXPECT_FLOAT_EQ(static_cast<float>(f.score), (100.0f + 579 * (100.0f / 580)) * 0.5f);
  }
  // The score written is the last best's: fewer mismatches with a lower dark share score the
  // overall agreement, below the earlier best.
  {
    std::vector<uint8_t> mask(20, 255);
    for (int i = 0; i < 4; ++i) mask[i] = 0;
    const Template t = FromMask(10, 2, mask);
    const Raw picture = Grey(12, 6, {{0, 0, 4, 1}, {5, 0, 8, 1}, {0, 3, 2, 4}});
    const Found f = SearchAll(t.get(), picture);
    EXPECT_EQ(f.x, 0);
    EXPECT_EQ(f.y, 3);
    EXPECT_FLOAT_EQ(static_cast<float>(f.score), 18 * (100.0f / 20)) << "not 92.5 of (0, 0)";
  }
  // Depths the grey copy refuses: 3 with position and score 0.
  for (int bpp : {16, 48}) {
    Raw picture = Grey(40, 30, {{10, 10, 20, 20}});
    const Template t = FromGrey(picture, 8, 8, 16, 14);
    picture.bpp = bpp;
    const Found f = SearchAll(t.get(), picture);
    EXPECT_EQ(f.status, 3) << bpp;
    EXPECT_EQ(f.x, 0);
    EXPECT_EQ(f.y, 0);
    EXPECT_EQ(f.score, 0.0);
  }
  // Null outputs or template: 2.
  {
    Raw picture = Grey(40, 30);
    const Template t = FromGrey(picture, 8, 8, 16, 14);
    double score = 5;
    EXPECT_EQ(TOVANICOMR_Anchor(t.get(), picture.bits.data(), 8, 40, 30, picture.stride, 0, 0,
                                40, 30, nullptr, &y, &w, &h, &score, 1),
              2);
    EXPECT_EQ(score, 0.0);
    EXPECT_EQ(SearchAll(nullptr, picture).status, 2);
    TOVANICOMR_DeleteAnchorTemplate(nullptr);
  }
  EXPECT_EQ(TOVANICOMR_GetVersion(), 107);
}

TEST(AnchorSearchEdges, OneBitAndThirtyTwoBitPictures) {
  Raw form = omrtest::LoadPnm(omrtest::Fixtures() + "/form.ppm");
  const Template t = Cut(form, 4, 100, 60, 30);
  // The same form at 32 and 1 bit per pixel: found at the same place.
  Raw wide;
  wide.width = form.width;
  wide.height = form.height;
  wide.bpp = 32;
  wide.stride = 4 * form.width;
  Raw bits = omrtest::Blank1(form.width, form.height);
  for (int yy = 0; yy < form.height; ++yy)
    for (int xx = 0; xx < form.width; ++xx) {
      const uint8_t* p = form.Pixel(xx, yy);
      wide.bits.insert(wide.bits.end(), {p[0], p[1], p[2], 77});
      const bool equal = p[0] == p[1] && p[1] == p[2];
      const int luma = equal ? p[0]
                             : (54 * p[2] * 2 + 255) / 510 + (182 * p[1] * 2 + 255) / 510 +
                                   (19 * p[0] * 2 + 255) / 510;
      if (luma < 128) bits.SetBlack(xx, yy);
    }
  for (const Raw* picture : {&wide, &bits}) {
    const Found f = SearchAll(t.get(), *picture);
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.x, 4);
    EXPECT_EQ(f.y, 100);
    EXPECT_EQ(f.score, 100.0);
  }
}

TEST(AnchorDumpRegion, EnlargedToTheTemplateAndCutToTheImage) {
  Raw form = omrtest::LoadPnm(omrtest::Fixtures() + "/form.ppm");
  const Template t = Cut(form, 0, 0, 30, 20);
  struct Case {
    int left, top, width, height;
    int x, y, w, h;  // expected region, w 0: null
  };
  const Case cases[] = {
      {10, 10, 50, 40, 10, 10, 50, 40},   {10, 10, 5, 5, 10, 10, 30, 20},
      {-20, -5, 10, 10, 0, 0, 30, 20},    {240, 180, 40, 40, 240, 180, 16, 12},
      {250, 10, 1, 1, 250, 10, 6, 20},    {256, 10, 40, 40, 0, 0, 0, 0},
      {10, 192, 40, 40, 0, 0, 0, 0},      {10, 10, -100, -100, 10, 10, 30, 20},
  };
  for (const Case& c : cases) {
    unsigned char* dump = TOVANICOMR_AnchorDumpRegion(t.get(), form.bits.data(), 24, form.width,
                                                      form.height, form.stride, c.left, c.top,
                                                      c.width, c.height);
    SCOPED_TRACE(testing::Message() << c.left << "," << c.top << " " << c.width << "x" << c.height);
    if (c.w == 0) {
      EXPECT_EQ(dump, nullptr);
      continue;
    }
    ASSERT_NE(dump, nullptr);
    bool same = true;
    for (int yy = 0; yy < c.h; ++yy)
      same &= std::memcmp(dump + static_cast<size_t>(yy) * 3 * c.w, form.Pixel(c.x, c.y + yy),
                          3 * static_cast<size_t>(c.w)) == 0;
    EXPECT_TRUE(same);
    std::free(dump);
  }
  // 1-bit and 8-bit sources widen to three equal bytes; other depths: null.
  Raw grey = Grey(40, 30, {{10, 10, 20, 20}});
  unsigned char* dump =
      TOVANICOMR_AnchorDumpRegion(t.get(), grey.bits.data(), 8, 40, 30, grey.stride, 5, 5, 30, 20);
  ASSERT_NE(dump, nullptr);
  EXPECT_EQ(dump[(5 * 30 + 5) * 3], 0);
  EXPECT_EQ(dump[(5 * 30 + 5) * 3 + 2], 0);
  EXPECT_EQ(dump[0], 255);
  std::free(dump);
  EXPECT_EQ(TOVANICOMR_AnchorDumpRegion(t.get(), grey.bits.data(), 16, 40, 30, grey.stride, 0, 0,
                                        30, 20),
            nullptr);
  EXPECT_EQ(TOVANICOMR_AnchorDumpRegion(nullptr, grey.bits.data(), 8, 40, 30, grey.stride, 0, 0,
                                        30, 20),
            nullptr);
}

int g_allocations = 0, g_failAt = -1;
void* CountingAllocation(size_t size) {
  return g_allocations++ == g_failAt ? nullptr : std::malloc(size);
}

TEST(AnchorTemplate24, NothingLeftWhenMemoryRunsOut) {
  std::vector<uint8_t> picture(3 * 8 * 4, 0);
  tn::ocr::g_anchorAllocate = CountingAllocation;
  for (g_failAt = 0; g_failAt < 2; ++g_failAt) {
    g_allocations = 0;
    EXPECT_EQ(TOVANICOMR_NewAnchorTemplate(picture.data(), 24, 8, 4), nullptr) << g_failAt;
  }
  g_failAt = -1;
  tagAnchorTemplate* t = TOVANICOMR_NewAnchorTemplate(picture.data(), 24, 8, 4);
  tn::ocr::g_anchorAllocate = std::malloc;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->darkCount, 32);
  TOVANICOMR_DeleteAnchorTemplate(t);  // leaks of the failed attempts show under LSan
}

TEST(AnchorSearchEdges, HostileArgumentsSweep) {
  tntest::Rng rng(120);
  Raw form = omrtest::LoadPnm(omrtest::Fixtures() + "/form.ppm");
  std::vector<uint8_t> mask(40 * 40);
  for (uint8_t& v : mask) v = rng.below(3) == 0 ? 0 : 255;
  for (int i = 0; i < 300; ++i) {
    const int tw = static_cast<int>(rng.below(40)), th = static_cast<int>(rng.below(40));
    std::vector<uint8_t> m(mask.begin(), mask.begin() + tw * th);
    const Template t = FromMask(tw, th, m);
    const int bpps[] = {1, 8, 16, 24, 32, 48};
    const int bpp = bpps[rng.below(6)];
    // A picture of the claimed size at that depth, inside the form's buffer.
    const int W = 1 + static_cast<int>(rng.below(80)), H = 1 + static_cast<int>(rng.below(60));
    const int stride = (W * bpp + 7) / 8;
    ASSERT_LE(static_cast<size_t>(stride) * H, form.bits.size());
    const int left = static_cast<int>(rng.below(200)) - 100, top = static_cast<int>(rng.below(200)) - 100;
    const int width = static_cast<int>(rng.below(200)) - 20, height = static_cast<int>(rng.below(200)) - 20;
    int32_t x = 0, y = 0, w = 0, h = 0;
    double score = -1;
    const int status = TOVANICOMR_Anchor(t.get(), form.bits.data(), bpp, W, H, stride, left, top,
                                         width, height, &x, &y, &w, &h, &score,
                                         static_cast<int>(rng.below(3)));
    ASSERT_TRUE(status == 0 || status == 2 || status == 3);
    ASSERT_TRUE(score >= 0 && score <= 100);
    if (status == 0 && score > 0) {
      ASSERT_GE(x, std::max(left, 0));
      ASSERT_LE(x + w, W);
      ASSERT_LE(y + h, H);
    }
    unsigned char* dump = TOVANICOMR_AnchorDumpRegion(t.get(), form.bits.data(), bpp, W, H, stride,
                                                      left, top, width, height);
    std::free(dump);
  }
}

}  // namespace
