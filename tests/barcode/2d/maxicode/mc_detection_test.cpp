// MaxiCode detection: the bull's-eye needs all three dark rings and all three light blobs;
// an outer ring that touches modules is separated from them; the grid angle of an upright
// symbol, of a symbol without modules and of one turned by a non-multiple of 60 degrees;
// edge fitting pushes sides out of the symbol, pulls them in from white space and stops
// after 250 steps.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "barcode/2d/maxicode/CMaxicodeDetector.h"
#include "barcode/2d/maxicode/CMaxicodePlacementMatrix.h"
#include "barcode/2d/maxicode/CMaxicodeSampler.h"
#include "barcode/common/CQuadrilateralToRectangle.h"
#include "barcode/common/CImage.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/Point.h"
#include "mc_test_support.h"

namespace {

using tntest::Dib;
using tnbc::CImage;
using tnbc::CMaxicodeDetector;

struct Located {
  int status = -1;
  CMaxicodeBarcode record;
};

// Detection on a page; `edit` may change the blob lists between segmentation and Detect.
template <typename Edit>
Located Locate(Dib& page, Edit edit) {
  Located out;
  CImage image(page.data());
  image.ResetRoi();
  CMaxicodeDetector detector(image);
  detector.DoImageSegmentation();
  edit(detector);
  out.status = detector.Detect(out.record);
  return out;
}

Located Locate(Dib& page) {
  return Locate(page, [](CMaxicodeDetector&) {});
}

// The smallest blob of the list whose box holds the point.
tnbc::cBlob* InnermostAround(tnbc::cBlobList& list, float x, float y) {
  tnbc::cBlob* best = nullptr;
  for (tnbc::cBlob* b = list.m_pHead; b != nullptr; b = b->m_pNext) {
    if (!(b->m_iLeft < x && x < b->m_iRight && b->m_iTop < y && y < b->m_iBottom)) continue;
    if (best == nullptr || (b->m_iRight - b->m_iLeft) < (best->m_iRight - best->m_iLeft)) best = b;
  }
  return best;
}

double SideAngle(const CMaxicodeBarcode& r) {
  return std::atan2(static_cast<double>(r.y2) - r.y1, static_cast<double>(r.x2) - r.x1) * 180.0 / 3.141592653589793;
}

TEST(McDetection, BullsEyeNeedsEveryRing) {
  Dib page = mctest::ZintSymbol("--scale=1 --mode=4 -d 'RINGS'");
  const Located whole = Locate(page);
  ASSERT_EQ(whole.status, 0);
  const float cx = whole.record.centreX, cy = whole.record.centreY;
  // The light centre missing from the light blobs: two light blobs nest in the rings.
  const Located noCentre = Locate(page, [&](CMaxicodeDetector& d) {
    d.m_objLightBlobs.RemoveElement(InnermostAround(d.m_objLightBlobs, cx, cy));
  });
  EXPECT_EQ(noCentre.status, tnbc::kStatusNoCandidate);
  // The innermost dark ring missing: each ring has a single concentric partner.
  const Located noInner = Locate(page, [&](CMaxicodeDetector& d) {
    d.m_objDarkBlobs.RemoveElement(InnermostAround(d.m_objDarkBlobs, cx, cy));
  });
  EXPECT_EQ(noInner.status, tnbc::kStatusNoCandidate);
  // A blank page has no candidate at all.
  Dib blank(120, 100);
  EXPECT_EQ(Locate(blank).status, tnbc::kStatusNoCandidate);
}

TEST(McDetection, GridAngle) {
  const std::string file = mctest::ZintFile("--scale=0.8 --mode=4 -d 'GRID ANGLE'");
  ASSERT_FALSE(file.empty());
  // Upright: angle 0, the outline not turned (corner 1 upper left, sides level).
  Dib upright;
  ASSERT_TRUE(mctest::DibFromConvert(file + " -bordercolor white -border 10", &upright));
  const Located up = Locate(upright);
  ASSERT_EQ(up.status, 0);
  EXPECT_EQ(up.record.y1, up.record.y2);
  EXPECT_EQ(up.record.x1, up.record.x4);
  EXPECT_LT(up.record.x1, up.record.x2);
  EXPECT_LT(up.record.y1, up.record.y4);
  // No module anywhere (everything outside the bull's-eye erased): angle 0 as well.
  Dib rings = upright;
  const int cx = static_cast<int>(up.record.centreX), cy = static_cast<int>(up.record.centreY);
  int edge = cx;  // the outer edge of the outer dark ring, on the centre row
  for (int transitions = 0; edge > 0 && transitions < 6; --edge)
    if (rings.IsBlack(edge, cy) != rings.IsBlack(edge - 1, cy)) ++transitions;
  const int radius = cx - edge + 2;
  for (int y = 0; y < rings.height(); ++y)
    for (int x = 0; x < rings.width(); ++x)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > radius * radius) rings.Set(x, y, false);
  const Located bare = Locate(rings);
  ASSERT_EQ(bare.status, 0);
  EXPECT_EQ(bare.record.y1, bare.record.y2);
  EXPECT_EQ(bare.record.x1, bare.record.x4);
  tnbc::cBlobList empty;
  EXPECT_EQ(CMaxicodeDetector::GetMostCommonAngle(empty), 0.0f);
  // An upright symbol whose module pairs, counted over any distance, line up most often at
  // 30 degrees: the neighbouring modules keep its angle at 0.
  Dib thirty = mctest::ZintSymbol("--scale=0.8 --mode=4 --esc -d '\\x29*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOP'");
  const Located level = Locate(thirty);
  ASSERT_EQ(level.status, 0);
  EXPECT_EQ(level.record.y1, level.record.y2);
  EXPECT_EQ(level.record.x1, level.record.x4);
  // Turned clockwise by 20 and 200 degrees: the outline turns by the grid angle mod 60, 20.
  for (int degrees : {20, 200}) {
    Dib turned;
    ASSERT_TRUE(mctest::DibFromConvert(file + " -bordercolor white -border 10 -background white -rotate " +
                                           std::to_string(degrees),
                                       &turned));
    const Located t = Locate(turned);
    ASSERT_EQ(t.status, 0) << degrees;
    EXPECT_NEAR(SideAngle(t.record), 20.0, 1.0) << degrees;
    const mctest::Scan scan = mctest::ScanOnce(turned);
    ASSERT_EQ(scan.results.size(), 1u) << degrees;
    EXPECT_EQ(scan.results[0].value, "GRID ANGLE") << degrees;
  }
}

// The outer edge of the outer dark ring from the centre along one direction: the sixth
// colour change.
int RingEdge(const Dib& page, int cx, int cy, int dx, int dy) {
  int x = cx, y = cy;
  for (int transitions = 0; transitions < 6; x += dx, y += dy)
    if (page.IsBlack(x, y) != page.IsBlack(x + dx, y + dy)) ++transitions;
  return dx != 0 ? x : y;
}

// Dark blocks of a module's size painted against the outer ring merge with it, so its box
// grows past the ring on those sides: the ring is separated again by its roundness, and the
// symbol is located where it was without them.
TEST(McDetection, OuterRingTouchingModules) {
  Dib clean = mctest::ZintSymbol("--scale=1 --mode=4 -d 'TOUCHING THE RING'");
  const Located reference = Locate(clean);
  ASSERT_EQ(reference.status, 0);
  const int cx = static_cast<int>(reference.record.centreX), cy = static_cast<int>(reference.record.centreY);
  const int top = RingEdge(clean, cx, cy, 0, -1), bottom = RingEdge(clean, cx, cy, 0, 1);
  const int left = RingEdge(clean, cx, cy, -1, 0);
  const struct {
    bool top, bottom, left;
    const char* why;
  } cases[] = {
      {false, true, false, "below the ring"},
      {true, true, false, "above and below: the width gives the radius"},
      {true, true, true, "above, below and on the left: the right side gives the radius"},
  };
  for (const auto& c : cases) {
    Dib page = clean;
    if (c.bottom) page.Fill(cx - 5, bottom, 11, 11, true);
    if (c.top) page.Fill(cx - 5, top - 10, 11, 11, true);
    if (c.left) page.Fill(left - 10, cy - 5, 11, 11, true);
    const Located touched = Locate(page);
    ASSERT_EQ(touched.status, 0) << c.why;
    EXPECT_NEAR(touched.record.x1, reference.record.x1, 1.5f) << c.why;
    EXPECT_NEAR(touched.record.y1, reference.record.y1, 1.5f) << c.why;
    EXPECT_NEAR(touched.record.x3, reference.record.x3, 1.5f) << c.why;
    EXPECT_NEAR(touched.record.y3, reference.record.y3, 1.5f) << c.why;
    const mctest::Scan scan = mctest::ScanOnce(page);
    ASSERT_EQ(scan.results.size(), 1u) << c.why;
    EXPECT_EQ(scan.results[0].value, "TOUCHING THE RING") << c.why;
  }
}

TEST(McDetection, SeparateRing) {
  // The middle ring's box is centred on (100, 100).
  const tnbc::CRectangle<int> middle(70, 70, 130, 130);
  const struct {
    tnbc::CRectangle<int> ring;
    bool moved;
    tnbc::CRectangle<int> expected;
    const char* why;
  } cases[] = {
      {{55, 55, 145, 145}, false, {55, 55, 145, 145}, "round already"},
      {{55, 54, 146, 145}, false, {55, 54, 146, 145}, "a pixel of digitising: left alone"},
      {{55, 55, 145, 160}, true, {55, 55, 145, 145}, "bottom pushed out: mirrors the top"},
      {{40, 55, 145, 145}, true, {55, 55, 145, 145}, "left pushed out: mirrors the right"},
      {{55, 40, 145, 160}, true, {55, 55, 145, 145}, "top and bottom out: the radius of the sides"},
      {{40, 40, 160, 160}, false, {40, 40, 160, 160}, "every side as far: a larger round ring"},
  };
  for (const auto& c : cases) {
    tnbc::CRectangle<int> separated;
    EXPECT_EQ(CMaxicodeDetector::SeparateRing(c.ring, middle, separated), c.moved) << c.why;
    if (!c.moved) continue;
    EXPECT_EQ(separated.left, c.expected.left) << c.why;
    EXPECT_EQ(separated.top, c.expected.top) << c.why;
    EXPECT_EQ(separated.right, c.expected.right) << c.why;
    EXPECT_EQ(separated.bottom, c.expected.bottom) << c.why;
  }
}

// The sampler computes only the module pixels of the upright resampling: they must be the
// pixels of the whole 330 x 330 resampling, for outlines upright, turned, skewed and
// partly off the page.
TEST(McDetection, ModuleBitsArePixelsOfTheResampling) {
  Dib page = mctest::ZintSymbol("--scale=0.9 --mode=4 -d 'SAMPLED MODULES 0123456789'");
  CImage image(page.data());
  image.ResetRoi();
  uint32_t state = 12345;
  auto next = [&](float range) {
    state = state * 1103515245u + 12345u;
    return static_cast<float>((state >> 8) % 100000u) / 100000.0f * range;
  };
  for (int i = 0; i < 40; ++i) {
    const float w = static_cast<float>(page.width()), h = static_cast<float>(page.height());
    tnbc::CBarcodePosition p;
    p.x1 = next(w) - 20.0f;
    p.y1 = next(h) - 20.0f;
    p.x2 = p.x1 + 50.0f + next(w);
    p.y2 = p.y1 + next(60.0f) - 30.0f;
    p.x3 = p.x2 + next(60.0f) - 30.0f;
    p.y3 = p.y2 + 50.0f + next(h);
    p.x4 = p.x1 + next(60.0f) - 30.0f;
    p.y4 = p.y3 + next(60.0f) - 30.0f;
    CImage upright(tnbc::CMaxicodeSampler::c_iSize, tnbc::CMaxicodeSampler::c_iSize, false);
    tnbc::CQuadrilateralToRectangle::GetRectangleImage(upright, image, p);
    const tnbc::CBinaryArray bits = tnbc::CMaxicodeSampler(image, p).GetModuleBits();
    int differences = 0;
    for (uint32_t r = 0; r < tnbc::CMaxicodePlacementMatrix::c_uiRows; ++r)
      for (uint32_t k = 0; k < tnbc::CMaxicodePlacementMatrix::c_uiColumns; ++k) {
        const int32_t e = tnbc::CMaxicodePlacementMatrix::m_ciPlacementMatrix[r][k];
        if (e < 0) continue;
        const int x = static_cast<int>((k + (r % 2 == 0 ? 0.5 : 1.0)) * 11.0 + 0.5);
        const int y = static_cast<int>((r + 0.5) * 10.0 + 0.5);
        const bool black = upright.Contains(x, y) && upright.IsBlackPixel(x, y);
        differences += bits.Get(static_cast<uint32_t>((e / 10) * 6 + e % 10)) != black ? 1 : 0;
      }
    EXPECT_EQ(differences, 0) << i;
  }
}

struct Edge {
  float py, qy;
};

// The top side of a black square (rows 60 to 179 of a 120 x 300 page, columns 20 to 99),
// from (30, y) to (90, y), fitted with `steps` steps.
Edge FitTop(float y, unsigned steps, int top = 60, int bottom = 179) {
  Dib page(120, 300);
  page.Fill(20, top, 80, bottom - top + 1, true);
  CImage image(page.data());
  image.ResetRoi();
  tnbc::CPointF p(30.0f, y), q(90.0f, y);
  CMaxicodeBarcode::CorrectEdge(image, steps, p, q);
  EXPECT_EQ(p.x, 30.0f);
  EXPECT_EQ(q.x, 90.0f);
  return {p.y, q.y};
}

TEST(McDetection, CorrectEdge) {
  const struct {
    float y;
    unsigned steps;
    int top, bottom;
    float expected;
    const char* why;
  } cases[] = {
      {70.0f, 40, 60, 179, 59.0f, "inside: pushed out to the first white row"},
      {70.0f, 5, 60, 179, 66.0f, "inside, too few steps: the fifth row remembered"},
      {30.0f, 40, 60, 179, 59.0f, "in white space: pulled in to the last white row"},
      {30.0f, 10, 60, 179, 39.0f, "in white space, too few steps: ten rows in"},
      {59.4f, 40, 60, 179, 59.0f, "on the edge already: rounded, kept"},
      // A side inside a black area 280 rows tall stops after 250 steps, however many asked.
      {270.0f, 400, 5, 290, 21.0f, "250 steps at most"},
      {270.0f, 250, 5, 290, 21.0f, "250 steps"},
  };
  for (const auto& c : cases) {
    const Edge e = FitTop(c.y, c.steps, c.top, c.bottom);
    EXPECT_EQ(e.py, c.expected) << c.why;
    EXPECT_EQ(e.qy, c.expected) << c.why;
  }
  // A side whose end leaves the page does not move (beyond rounding).
  Dib page(120, 300);
  page.Fill(20, 60, 80, 120, true);
  CImage image(page.data());
  image.ResetRoi();
  tnbc::CPointF p(-3.2f, 70.0f), q(90.0f, 70.0f);
  CMaxicodeBarcode::CorrectEdge(image, 40, p, q);
  EXPECT_EQ(p.x, -2.0f);  // -3.2 + 0.5, truncated
  EXPECT_EQ(p.y, 70.0f);
}

}  // namespace
