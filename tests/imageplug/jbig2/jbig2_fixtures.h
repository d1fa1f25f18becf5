// Page fixtures of the JBIG2 decoder tests: each is the segments of one page (page
// information and regions, without the end-of-page segment) with the page they are meant
// to decode to, built from pictures with the fixture encoder. Every one of them is first
// decoded by the jbig2dec tool (the oracle tests prove it), so the intended page is what
// an independent decoder makes of the stream.
#pragma once

#include <string>
#include <vector>

#include "tests/imageplug/jbig2/jbig2_test_util.h"

namespace jbig2test {

struct PageFixture {
  std::string name;
  std::vector<Segment> segments;  // page association 1, numbers from `first`
  Image page;
};

inline AT RefinementAT() {
  AT at;
  at.x[0] = -1, at.y[0] = -1, at.x[1] = -1, at.y[1] = -1;
  return at;
}

// The picture with a few pixels changed, for refinements.
inline Image Touched(const Image& im, uint64_t seed) {
  Image out = im;
  Lcg r(seed);
  for (int i = 0; i < 1 + im.w * im.h / 40; ++i) {
    const int x = r.below(im.w), y = r.below(im.h);
    out.set(x, y, 1 - out.get(x, y));
  }
  return out;
}

inline Image Crop(const Image& im, int x0, int y0, int w, int h) {
  Image out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.set(x, y, im.get(x0 + x, y0 + y));
  return out;
}

// Whitens the one-pixel frame around the w x h area at (x, y).
inline void ClearFrame(Image& im, int x, int y, int w, int h) {
  for (int i = x - 1; i <= x + w; ++i) im.set(i, y - 1, 0), im.set(i, y + h, 0);
  for (int j = y - 1; j <= y + h; ++j) im.set(x - 1, j, 0), im.set(x + w, j, 0);
}

// Page flags: default pixel, and "combination operator overridden" so that regions may
// use any operator.
inline uint8_t PageFlags(int defaultPixel) { return static_cast<uint8_t>(0x40 | (defaultPixel ? 0x04 : 0)); }

// An immediate generic region at (0, 0) whose flags ask for the extended template (twelve
// AT pixels), which both decoders refuse (status 6); its data are template 0's.
inline std::vector<uint8_t> ExtendedTemplateRegion(const Image& im) {
  std::vector<uint8_t> ext = RegionInfo(static_cast<uint32_t>(im.w), static_cast<uint32_t>(im.h), 0, 0);
  ext.push_back(0x10);
  for (int i = 0; i < 24; ++i) ext.push_back(static_cast<uint8_t>(i % 2 == 0 ? -1 - i / 2 : -1));
  const std::vector<uint8_t> coded = EncodeGeneric(im, 0, false, NominalAT(0));
  ext.insert(ext.end(), coded.begin(), coded.end());
  return ext;
}

inline Image Filled(int w, int h, int value) {
  Image im(w, h);
  for (auto& p : im.px) p = static_cast<uint8_t>(value);
  return im;
}

// The page fixtures, segment numbers starting at `first`, page association `page`.
inline std::vector<PageFixture> PageFixtures(uint32_t first = 0, uint32_t page = 1) {
  std::vector<PageFixture> out;
  uint32_t n = first;
  auto seg = [&](int type, std::vector<uint8_t> data, std::vector<uint32_t> refs = {}) {
    Segment s = Seg(n++, type, page, std::move(data), std::move(refs));
    return s;
  };

  for (int t = 0; t < 4; ++t) {
    PageFixture f;
    f.name = "generic template " + std::to_string(t);
    const Image im = MakePicture(53 + 8 * t, 37, 200 + t);
    n = first;
    f.segments = {seg(48, PageInfo(static_cast<uint32_t>(im.w), static_cast<uint32_t>(im.h))),
                  seg(38, GenericRegion(im, 0, 0, t, t % 2 == 1))};
    f.page = im;
    out.push_back(f);
  }
  {
    // Five regions on a black page, one per combination operator.
    PageFixture f;
    f.name = "every operator on a black page";
    n = first;
    Image pageImage = Filled(70, 50, 1);
    f.segments = {seg(48, PageInfo(70, 50, PageFlags(1)))};
    for (int op = 0; op < 5; ++op) {
      const Image im = MakePicture(23, 19, 300 + op);
      const int x = 4 + op * 11, y = 3 + op * 6;
      f.segments.push_back(seg(op % 2 ? 39 : 38, GenericRegion(im, x, y, op % 4, false, static_cast<uint8_t>(op))));
      ComposeInto(pageImage, im, x, y, op);
    }
    f.page = pageImage;
    out.push_back(f);
  }
  {
    // Refinements of the page's own pixels, template 0 with typical prediction, then
    // template 1 over the result. The reference is the page cut to the region; jbig2dec
    // reads it at offset 0 from the page's corner, with the pixels around it: the region
    // sits at the corner with a white frame, where both readings agree.
    PageFixture f;
    f.name = "refinements of the page";
    n = first;
    Image im = MakePicture(64, 40, 500);
    ClearFrame(im, 0, 0, 25, 20);
    const Image area = Crop(im, 0, 0, 25, 20);
    const Image refinedA = Touched(area, 501), refinedB = Touched(refinedA, 502);
    const AT at0 = RefinementAT(), at1;
    f.segments = {seg(48, PageInfo(64, 40)), seg(38, GenericRegion(im, 0, 0)),
                  seg(42, RefinementRegionSegment(refinedA, 0, 0, 0, true, at0,
                                                  EncodeRefinement(refinedA, area, 0, true, 0, 0, at0))),
                  seg(43, RefinementRegionSegment(refinedB, 0, 0, 1, false, at1,
                                                  EncodeRefinement(refinedB, refinedA, 1, false, 0, 0, at1)))};
    f.segments[2].data[16] = 4;  // REPLACE
    f.segments[3].data[16] = 4;
    f.page = im;
    ComposeInto(f.page, refinedB, 0, 0, 4);
    out.push_back(f);
  }
  {
    // A striped page of unknown height: stripes of at most 24 rows, regions below the
    // first stripe grow the page, end-of-stripe segments close each stripe.
    PageFixture f;
    f.name = "striped page of unknown height";
    n = first;
    const Image a = MakePicture(40, 24, 600), b = MakePicture(40, 20, 601), c = MakePicture(33, 9, 602);
    f.segments = {seg(48, PageInfo(40, 0xFFFFFFFFu, PageFlags(1), 0, 0, 0x8000 | 24)),
                  seg(38, GenericRegion(a, 0, 0, 0, false, 4)), seg(50, EndOfStripe(23)),
                  seg(38, GenericRegion(b, 0, 24, 1, false, 4)), seg(39, GenericRegion(c, 3, 30, 2, true, 2)),
                  seg(50, EndOfStripe(43))};
    f.page = Filled(40, 44, 1);
    ComposeInto(f.page, a, 0, 0, 4);
    ComposeInto(f.page, b, 0, 24, 4);
    ComposeInto(f.page, c, 3, 30, 2);
    out.push_back(f);
  }
  {
    // MMR-coded regions (G4 strips made by libtiff), one of them intermediate and refined.
    PageFixture f;
    f.name = "MMR regions";
    n = first;
    const Image a = MakePicture(64, 30, 700);
    static std::vector<uint8_t> strip;  // made once by ImageMagick
    if (!strip.empty() || G4Strip(a, "fixture_mmr", &strip)) {
      std::vector<uint8_t> data = RegionInfo(64, 30, 2, 5);
      data.push_back(0x01);  // MMR: no AT bytes follow
      data.insert(data.end(), strip.begin(), strip.end());
      f.segments = {seg(48, PageInfo(70, 40)), seg(38, data)};
      f.page = Image(70, 40);
      ComposeInto(f.page, a, 2, 5, 0);
      out.push_back(f);
    }
  }
  return out;
}

}  // namespace jbig2test
