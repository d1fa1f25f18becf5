// Page fixtures built of symbol dictionaries, text regions, pattern dictionaries and
// halftone regions, each with the page it is meant to decode to. The oracle test proves
// every one of them with the jbig2dec tool first, so the intended page is what an
// independent decoder makes of the stream.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "tests/imageplug/jbig2/jbig2_fixtures.h"

namespace jbig2test {

// A glyph-like symbol: random pixels with a solid stroke, so that no two are alike.
inline Image Glyph(int w, int h, uint64_t seed) {
  Image g(w, h);
  Lcg r(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) g.set(x, y, r.below(5) < 2);
  const int col = r.below(w);
  for (int y = 0; y < h; ++y) g.set(col, y, 1);
  return g;
}

// n glyphs sorted by height (so that equal heights form one height class).
inline std::vector<Image> Glyphs(int n, uint64_t seed, int minSide = 3) {
  std::vector<Image> out;
  Lcg r(seed);
  for (int i = 0; i < n; ++i) out.push_back(Glyph(minSide + r.below(9), minSide + r.below(6), seed * 100 + i));
  std::stable_sort(out.begin(), out.end(), [](const Image& a, const Image& b) { return a.h < b.h; });
  return out;
}

inline std::vector<const Image*> Pointers(const std::vector<Image>& images) {
  std::vector<const Image*> out;
  for (const Image& im : images) out.push_back(&im);
  return out;
}

inline std::vector<DictSymbol> Direct(const std::vector<Image>& images) {
  std::vector<DictSymbol> out;
  for (const Image& im : images) {
    DictSymbol d;
    d.image = im;
    out.push_back(d);
  }
  return out;
}

// A refined version of a symbol, rdw wider and rdh higher, with some pixels changed.
inline Image RefinedOf(const Image& symbol, int rdw, int rdh, uint64_t seed) {
  return Touched(Crop(symbol, 0, 0, symbol.w + rdw, symbol.h + rdh), seed);
}

// Random instances of symbols (IDs below count) over a w x h region; every third one
// refined when refine is set.
inline std::vector<TextInstance> Instances(int n, uint32_t count, const std::vector<const Image*>& symbols, int w,
                                           int h, bool refine, uint64_t seed) {
  std::vector<TextInstance> out;
  Lcg r(seed);
  for (int i = 0; i < n; ++i) {
    TextInstance in;
    in.id = static_cast<uint32_t>(r.below(static_cast<int>(count)));
    in.x = r.below(w + 4) - 4;
    in.y = r.below(h + 4) - 4;
    if (refine && i % 3 == 1) {
      in.refine = true;
      in.rdw = r.below(5) - 2;
      in.rdh = r.below(4) - 1;
      in.rdx = r.below(3) - 1;
      in.rdy = r.below(3) - 1;
      in.refined = RefinedOf(*symbols[in.id], in.rdw, in.rdh, seed * 31 + i);
    }
    out.push_back(in);
  }
  return out;
}

// Patterns of a pattern dictionary: pattern i has about i / (n - 1) of its pixels set.
inline std::vector<Image> Patterns(int n, int w, int h, uint64_t seed) {
  std::vector<Image> out;
  Lcg r(seed);
  for (int i = 0; i < n; ++i) {
    Image p(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p.set(x, y, r.below(n > 1 ? n - 1 : 1) < i);
    out.push_back(p);
  }
  return out;
}

inline Grid RandomGrid(int gw, int gh, int32_t gx, int32_t gy, uint16_t rx, uint16_t ry, uint32_t values,
                       uint64_t seed) {
  Grid g;
  g.gw = gw, g.gh = gh, g.gx = gx, g.gy = gy, g.rx = rx, g.ry = ry;
  Lcg r(seed);
  for (int i = 0; i < gw * gh; ++i) g.values.push_back(static_cast<uint32_t>(r.below(static_cast<int>(values))));
  return g;
}

inline int PlaneCount(size_t patterns) {
  int b = 0;
  while ((size_t{1} << b) < patterns) ++b;
  return b;
}

// The MMR form of halftone planes: one G4 strip (ending in its end-of-block code) per
// plane, the most significant first; false when the tool fails.
inline bool MmrPlanes(const Grid& g, int bpp, const std::string& name, std::vector<uint8_t>* out) {
  out->clear();
  for (int j = bpp - 1; j >= 0; --j) {
    std::vector<uint8_t> strip;
    if (!G4Strip(GrayPlane(g, j), name + "_plane" + std::to_string(j), &strip)) return false;
    out->insert(out->end(), strip.begin(), strip.end());
  }
  return true;
}

// The symbol fixtures, segment numbers from `first`, page association `page`.
inline std::vector<PageFixture> SymbolPageFixtures(uint32_t first = 0, uint32_t page = 1) {
  std::vector<PageFixture> out;
  uint32_t n = first;
  auto seg = [&](int type, std::vector<uint8_t> data, std::vector<uint32_t> refs = {}) {
    return Seg(n++, type, page, std::move(data), std::move(refs));
  };

  {
    // One dictionary; text regions for every reference corner, transposed or not, with
    // 1, 2, 4 and 8 strips, offsets, default pixels and every combination operator.
    PageFixture f;
    f.name = "text regions: corners, strips, operators";
    n = first;
    const std::vector<Image> glyphs = Glyphs(7, 11);
    const std::vector<const Image*> symbols = Pointers(glyphs);
    DictParams dp;
    std::vector<DictSymbol> dict = Direct(glyphs);
    f.segments = {seg(48, PageInfo(96, 96, PageFlags(0))),
                  seg(0, SymbolDictionary(dp, {}, dict, std::vector<bool>(glyphs.size(), true)))};
    const uint32_t dictNumber = f.segments[1].number;
    f.page = Image(96, 96);
    int k = 0;
    for (int transposed = 0; transposed < 2; ++transposed)
      for (int corner = 0; corner < 4; ++corner, ++k) {
        TextParams p;
        p.corner = corner;
        p.transposed = transposed != 0;
        p.strips = 1 << (k % 4);
        p.dsOffset = k == 3 ? -1 : (k % 3) - 1;
        p.combop = k % 4;
        p.defpixel = p.combop == 1 || p.combop == 3 || k == 6 ? 1 : 0;
        const int w = 40, h = 20, x = (k % 2) * 48 + 4, y = (k / 2) * 24 + 2;
        std::vector<TextInstance> inst = Instances(6, 7, symbols, w, h, false, 40 + k);
        const uint8_t op = static_cast<uint8_t>(k % 5);
        f.segments.push_back(seg(6, TextRegion(w, h, x, y, op, symbols, p, inst), {dictNumber}));
        ComposeInto(f.page, DrawText(w, h, symbols, p, inst), x, y, op);
      }
    out.push_back(f);
  }
  {
    // Refined instances (both refinement templates, size changes of -2 .. 2, RDW -3) and a
    // text region over two dictionaries, the second referring to the first and exporting
    // some of its symbols again.
    PageFixture f;
    f.name = "refined instances and two dictionaries";
    n = first;
    const std::vector<Image> a = Glyphs(3, 21), b = Glyphs(4, 22, 5);
    DictParams pa;
    pa.templ = 1;
    pa.at = NominalAT(1);
    pa.at.x[0] = -2;
    DictParams pb;
    pb.templ = 2;
    pb.at = NominalAT(2);
    std::vector<DictSymbol> da = Direct(a), db = Direct(b);
    const std::vector<const Image*> pointersA = Pointers(a);
    // The second dictionary's new symbols follow its input symbols (a) in the export
    // order; it exports a[1] and its own symbols 0, 2 and 3.
    f.segments = {seg(48, PageInfo(90, 70, PageFlags(0))), seg(0, SymbolDictionary(pa, {}, da, {true, true, true})),
                  seg(0, SymbolDictionary(pb, pointersA, db, {false, true, false, true, false, true, true}),
                      {n - 1})};
    const uint32_t first1 = f.segments[1].number, first2 = f.segments[2].number;
    // Symbols seen by a text region referring to both: a0 a1 a2, then a1 b0 b2 b3.
    const std::vector<const Image*> both = {&a[0], &a[1], &a[2], &a[1], &b[0], &b[2], &b[3]};
    f.page = Image(90, 70);
    for (int t = 0; t < 2; ++t) {
      TextParams p;
      p.refine = true;
      p.rtemplate = t;
      p.rat = RefinementAT();
      p.corner = t == 0 ? 1 : 2;
      p.strips = t == 0 ? 2 : 1;
      std::vector<TextInstance> inst = Instances(9, 7, both, 80, 30, true, 70 + t);
      if (t == 0) {
        // RDW -3: the reference is offset by floor(-3 / 2) + RDX.
        inst[0].id = 6;
        inst[0].refine = true;
        inst[0].rdw = -3, inst[0].rdh = 0, inst[0].rdx = 1, inst[0].rdy = 0;
        inst[0].refined = RefinedOf(b[3], -3, 0, 99);
        // ID 5 is item 2 of the second dictionary.
        inst[1].id = 5;
        inst[1].refine = false;
      }
      const int y = 4 + t * 34;
      f.segments.push_back(seg(t == 0 ? 6 : 7, TextRegion(80, 30, 4, y, 0, both, p, inst), {first1, first2}));
      ComposeInto(f.page, DrawText(80, 30, both, p, inst), 4, y, 0);
    }
    out.push_back(f);
  }
  {
    // A dictionary of refined and aggregated symbols over an input dictionary, an
    // intermediate text region refined afterwards.
    PageFixture f;
    f.name = "refined and aggregated symbols, refined intermediate region";
    n = first;
    const std::vector<Image> base = Glyphs(3, 31);
    std::vector<DictSymbol> d0 = Direct(base);
    const std::vector<const Image*> input = Pointers(base);
    // Refinement template 1: jbig2dec does not hand a dictionary's refinement AT pixels
    // on to the instances of its aggregated symbols.
    DictParams p;
    p.refagg = true;
    p.rtemplate = 1;
    // New symbols: 0 refines input 1; 1 aggregates input 0 and new 0; 2 refines new 1
    // (grown); 3 aggregates input 2, new 2 and input 0 (a refined instance among them).
    std::vector<DictSymbol> fresh(4);
    fresh[0].kind = DictSymbol::kRefined;
    fresh[0].refId = 1;
    fresh[0].rdx = 1;
    fresh[0].image = Touched(base[1], 301);
    std::vector<const Image*> all = input;
    for (DictSymbol& d : fresh) all.push_back(&d.image);
    TextParams tp;
    tp.refine = true;
    tp.rtemplate = 1;
    fresh[1].kind = DictSymbol::kAggregate;
    fresh[1].parts.resize(2);
    fresh[1].parts[0].id = 0;
    fresh[1].parts[1].id = 3, fresh[1].parts[1].x = base[0].w + 1, fresh[1].parts[1].y = 1;
    fresh[1].image = DrawText(base[0].w + 1 + fresh[0].image.w, std::max(base[0].h, fresh[0].image.h + 1), all, tp,
                              fresh[1].parts);
    fresh[2].kind = DictSymbol::kRefined;
    fresh[2].refId = 4;
    fresh[2].rdy = -1;
    fresh[2].image = Touched(fresh[1].image, 302);
    fresh[3].kind = DictSymbol::kAggregate;
    fresh[3].parts.resize(3);
    fresh[3].parts[0].id = 2;
    fresh[3].parts[1].id = 5, fresh[3].parts[1].x = base[2].w;
    fresh[3].parts[2].id = 0, fresh[3].parts[2].y = fresh[2].image.h;
    fresh[3].parts[2].refine = true;
    fresh[3].parts[2].rdw = 1, fresh[3].parts[2].rdh = 1;
    fresh[3].parts[2].refined = RefinedOf(base[0], 1, 1, 303);
    fresh[3].image = DrawText(base[2].w + fresh[2].image.w, fresh[2].image.h + base[0].h + 1, all, tp, fresh[3].parts);
    f.segments = {seg(48, PageInfo(80, 60, PageFlags(0))),
                  seg(0, SymbolDictionary(DictParams(), {}, d0, {true, true, true}))};
    const uint32_t inputNumber = f.segments[1].number;
    f.segments.push_back(seg(0, SymbolDictionary(p, input, fresh, {false, true, false, true, true, true, true}),
                             {inputNumber}));
    const uint32_t dictNumber = f.segments[2].number;
    // Exported: input 1, then the four new symbols.
    const std::vector<const Image*> exported = {&base[1], &fresh[0].image, &fresh[1].image, &fresh[2].image,
                                                &fresh[3].image};
    TextParams rp;
    std::vector<TextInstance> inst = Instances(8, 5, exported, 60, 40, false, 88);
    const Image region = DrawText(60, 40, exported, rp, inst);
    f.segments.push_back(seg(4, TextRegion(60, 40, 0, 0, 0, exported, rp, inst), {dictNumber}));
    const uint32_t intermediate = f.segments.back().number;
    const Image refined = Touched(region, 304);
    const AT at = RefinementAT();
    f.segments.push_back(seg(42, RefinementRegionSegment(refined, 10, 12, 0, false, at,
                                                         EncodeRefinement(refined, region, 0, false, 0, 0, at)),
                             {intermediate}));
    f.page = Image(80, 60);
    ComposeInto(f.page, refined, 10, 12, 0);
    out.push_back(f);
  }
  {
    // Halftone regions over an arithmetic-coded pattern dictionary: a rotated grid with
    // values past the last pattern, a plain grid with skipping enabled where no cell lies
    // outside the region, two grids with skipped cells (templates 0 to 3) and a grid
    // vector above 0x7FFF.
    PageFixture f;
    f.name = "halftone regions, arithmetic";
    n = first;
    const std::vector<Image> pats = Patterns(6, 4, 4, 41);
    f.segments = {seg(48, PageInfo(100, 80, PageFlags(0))), seg(16, PatternDict(pats, 0))};
    const uint32_t dict = f.segments[1].number;
    f.page = Image(100, 80);
    {
      const Grid g = RandomGrid(14, 12, 0x300, -0x200, 0x3C0, 0x80, 8, 42);
      const uint8_t flags = 0 << 1 | 2 << 4;  // template 0, HCOMBOP XOR
      f.segments.push_back(seg(22, HalftoneRegion(60, 50, 2, 3, 0, flags, g, 3), {dict}));
      ComposeInto(f.page, DrawHalftone(60, 50, 0, 2, g, pats), 2, 3, 0);
    }
    {
      const Grid g = RandomGrid(8, 6, 0, 0, 0x400, 0, 6, 43);
      // Template 3, skip enabled, OR. (jbig2dec leaves HDEFPIXEL 1 out: the default pixel
      // has its own test.)
      const uint8_t flags = 3 << 1 | 1 << 3;
      f.segments.push_back(seg(23, HalftoneRegion(32, 24, 64, 50, 2, flags, g, 3), {dict}));
      ComposeInto(f.page, DrawHalftone(32, 24, 0, 0, g, pats), 64, 50, 2);
    }
    {
      // Skipping enabled with cells outside the region on every side, a plain grid
      // (template 1) and a rotated one (template 2): the planes leave those cells out.
      const Grid plain = RandomGrid(11, 14, -0x600, -0x500, 0x400, 0, 6, 44);
      f.segments.push_back(
          seg(22, HalftoneRegion(30, 44, 66, 2, 0, 1 << 1 | 1 << 3, plain, 3, nullptr, 4, 4), {dict}));
      ComposeInto(f.page, DrawHalftone(30, 44, 0, 0, plain, pats), 66, 2, 0);
      const Grid rotated = RandomGrid(16, 9, -0x280, -0x380, 0x3A0, 0xC0, 6, 45);
      f.segments.push_back(
          seg(22, HalftoneRegion(56, 22, 4, 56, 2, 2 << 1 | 1 << 3 | 2 << 4, rotated, 3, nullptr, 4, 4), {dict}));
      ComposeInto(f.page, DrawHalftone(56, 22, 0, 2, rotated, pats), 4, 56, 2);
      // A grid vector of 0xFF00 is 255 pixels (unsigned), not -1: only cell (0, 0) lands
      // in the region.
      const Grid wide = RandomGrid(3, 3, 0x200, 0x300, 0x400, 0xFF00, 6, 46);
      f.segments.push_back(seg(22, HalftoneRegion(20, 20, 78, 56, 0, 0, wide, 3), {dict}));
      ComposeInto(f.page, DrawHalftone(20, 20, 0, 0, wide, pats), 78, 56, 0);
    }
    out.push_back(f);
  }
  {
    // MMR-coded pattern dictionary and halftone planes (G4 strips by libtiff), with
    // skipping enabled and cells outside the region.
    PageFixture f;
    f.name = "halftone regions, MMR";
    n = first;
    const std::vector<Image> pats = Patterns(5, 6, 3, 51);
    static std::vector<uint8_t> collective, planes;  // made once by ImageMagick
    const Grid g = RandomGrid(12, 9, -0x500, 0x100, 0x600, 0, 5, 52);
    if ((!collective.empty() || G4Strip(Collective(pats), "fixture_patterns", &collective)) &&
        (!planes.empty() || MmrPlanes(g, 3, "fixture_halftone", &planes))) {
      f.segments = {seg(48, PageInfo(70, 40, PageFlags(0))), seg(16, PatternDict(pats, 0, &collective))};
      const uint32_t dict = f.segments[1].number;
      const uint8_t flags = 1 << 3 | 3 << 4;  // skip enabled, HCOMBOP XNOR
      f.segments.push_back(seg(22, HalftoneRegion(50, 30, 5, 4, 0, flags, g, 3, &planes), {dict}));
      f.page = Image(70, 40);
      ComposeInto(f.page, DrawHalftone(50, 30, 0, 3, g, pats), 5, 4, 0);
      out.push_back(f);
    }
  }
  return out;
}

// A symbol dictionary segment coded on from the bitmap coding contexts `from` left (null:
// afresh), its contexts handed to `keep` at the end (null: not kept), with extra flags
// (0x100 bitmap coding context used, 0x200 retained). Returns the data; *exported gets
// the symbols it exports, in order.
inline std::vector<uint8_t> ChainedDictionary(const DictParams& p, const std::vector<const Image*>& input,
                                              std::vector<DictSymbol>& symbols, const std::vector<bool>& exportFlags,
                                              const MQEncoder* from, MQEncoder* keep, uint16_t flags,
                                              std::vector<const Image*>* exported) {
  const std::vector<uint8_t> coded = EncodeSymbolDictionary(p, input, symbols, exportFlags, from, keep);
  exported->clear();
  for (size_t i = 0; i < exportFlags.size(); ++i)
    if (exportFlags[i]) exported->push_back(i < input.size() ? input[i] : &symbols[i - input.size()].image);
  return SymbolDictSegment(p, static_cast<uint32_t>(exported->size()), static_cast<uint32_t>(symbols.size()), coded,
                           flags);
}

// New symbols that refine symbols of `from` (IDs `ids`), each with a few pixels changed and
// some grown by a column or a row.
inline std::vector<DictSymbol> RefinedSymbols(const std::vector<const Image*>& from, const std::vector<uint32_t>& ids,
                                              uint64_t seed) {
  std::vector<DictSymbol> out;
  for (size_t i = 0; i < ids.size(); ++i) {
    DictSymbol d;
    d.kind = DictSymbol::kRefined;
    d.refId = ids[i];
    d.rdx = static_cast<int>(i % 3) - 1;
    d.rdy = static_cast<int>(i % 2);
    d.image = RefinedOf(*from[ids[i]], static_cast<int>(i % 2), 0, seed + i);
    out.push_back(d);
  }
  std::stable_sort(out.begin(), out.end(), [](const DictSymbol& a, const DictSymbol& b) { return a.image.h < b.image.h; });
  return out;
}

// Symbol dictionaries whose bitmap coding contexts start where an earlier dictionary left
// them (T.88 7.4.2.2, "bitmap coding context used" and "retained"), each with the page of
// one text region over the last dictionary's symbols. The coded data of a dictionary that
// uses them continues the earlier one's generic and refinement contexts; its integer
// contexts start afresh. Segment numbers from `first`, page association `page`.
inline std::vector<PageFixture> ContextReuseFixtures(uint32_t first = 0, uint32_t page = 1) {
  std::vector<PageFixture> out;
  uint32_t n = first;
  auto seg = [&](int type, std::vector<uint8_t> data, std::vector<uint32_t> refs = {}) {
    return Seg(n++, type, page, std::move(data), std::move(refs));
  };
  // The page: a text region over `symbols`, referring to dictionary `dict`.
  auto finish = [&](PageFixture& f, const std::vector<const Image*>& symbols, uint32_t dict, uint64_t seed) {
    const int w = 96, h = 48;
    TextParams tp;
    std::vector<TextInstance> inst = Instances(3 * static_cast<int>(symbols.size()), static_cast<uint32_t>(symbols.size()),
                                               symbols, w, h, false, seed);
    f.segments.push_back(seg(6, TextRegion(w, h, 0, 0, 0, symbols, tp, inst), {dict}));
    f.page = DrawText(w, h, symbols, tp, inst);
  };
  auto pageInfo = [&]() { return seg(48, PageInfo(96, 48, PageFlags(0))); };
  {
    // Generic coding, template 0: the second dictionary has its own AT pixels and exports
    // some of the first one's symbols with its own.
    PageFixture f;
    f.name = "generic contexts, template 0";
    n = first;
    const std::vector<Image> a = Glyphs(4, 61), b = Glyphs(5, 62);
    std::vector<DictSymbol> da = Direct(a), db = Direct(b);
    DictParams pa, pb;
    pb.at.x[0] = 2, pb.at.y[0] = -2, pb.at.x[1] = -4, pb.at.y[1] = 0;
    MQEncoder kept(1);
    std::vector<const Image*> ea, eb;
    f.segments = {pageInfo(), seg(0, ChainedDictionary(pa, {}, da, std::vector<bool>(4, true), nullptr, &kept, 0x200, &ea))};
    const uint32_t first1 = f.segments[1].number;
    f.segments.push_back(seg(0,
                             ChainedDictionary(pb, ea, db, {true, false, true, true, true, true, true, false, true},
                                               &kept, nullptr, 0x100, &eb),
                             {first1}));
    finish(f, eb, f.segments.back().number, 611);
    out.push_back(f);
  }
  {
    // A chain over template 1: the second dictionary starts from the first's contexts and
    // retains its own, from which the third starts.
    PageFixture f;
    f.name = "a chain of three, template 1";
    n = first;
    const std::vector<Image> a = Glyphs(3, 63), b = Glyphs(3, 64), c = Glyphs(4, 65);
    std::vector<DictSymbol> da = Direct(a), db = Direct(b), dc = Direct(c);
    DictParams p;
    p.templ = 1;
    p.at = NominalAT(1);
    MQEncoder keptA(1), keptB(1);
    std::vector<const Image*> ea, eb, ec;
    f.segments = {pageInfo(), seg(0, ChainedDictionary(p, {}, da, std::vector<bool>(3, true), nullptr, &keptA, 0x200, &ea))};
    const uint32_t first1 = f.segments[1].number;
    f.segments.push_back(
        seg(0, ChainedDictionary(p, ea, db, std::vector<bool>(6, true), &keptA, &keptB, 0x300, &eb), {first1}));
    const uint32_t second = f.segments.back().number;
    f.segments.push_back(
        seg(0, ChainedDictionary(p, eb, dc, std::vector<bool>(10, true), &keptB, nullptr, 0x100, &ec), {second}));
    finish(f, ec, f.segments.back().number, 631);
    out.push_back(f);
  }
  {
    // Two dictionaries retain their contexts; the third refers to both and starts from the
    // last one's (template 2, the third with its own AT pixel).
    PageFixture f;
    f.name = "the last of two referred dictionaries, template 2";
    n = first;
    const std::vector<Image> a = Glyphs(3, 66), b = Glyphs(3, 67), c = Glyphs(3, 68);
    std::vector<DictSymbol> da = Direct(a), db = Direct(b), dc = Direct(c);
    DictParams p2, p3;
    p2.templ = 2;
    p2.at = NominalAT(2);
    p3.templ = 2;
    p3.at = NominalAT(2);
    p3.at.x[0] = -3;
    MQEncoder keptA(1), keptB(1);
    std::vector<const Image*> ea, eb, ec;
    f.segments = {pageInfo(), seg(0, ChainedDictionary(p2, {}, da, std::vector<bool>(3, true), nullptr, &keptA, 0x200, &ea)),
                  seg(0, ChainedDictionary(p2, {}, db, std::vector<bool>(3, true), nullptr, &keptB, 0x200, &eb))};
    std::vector<const Image*> input = ea;
    input.insert(input.end(), eb.begin(), eb.end());
    f.segments.push_back(seg(0, ChainedDictionary(p3, input, dc, std::vector<bool>(9, true), &keptB, nullptr, 0x100, &ec),
                             {f.segments[1].number, f.segments[2].number}));
    finish(f, ec, f.segments.back().number, 661);
    out.push_back(f);
  }
  {
    // Refinement coding (template 0 with its own AT pixels): both dictionaries refine
    // symbols of a plain one, the second starting from the first's generic and refinement
    // contexts. The second refers to the plain one first, so that the refining one is the
    // last referred to.
    PageFixture f;
    f.name = "refinement contexts, template 0";
    n = first;
    const std::vector<Image> base = Glyphs(4, 69);
    std::vector<DictSymbol> d0 = Direct(base);
    const std::vector<const Image*> input = Pointers(base);
    DictParams p;
    p.refagg = true;
    p.rat = RefinementAT();
    std::vector<DictSymbol> da = RefinedSymbols(input, {0, 2, 3}, 691), db = RefinedSymbols(input, {1, 3, 0, 2}, 692);
    MQEncoder kept(1);
    std::vector<const Image*> e0, ea, eb;
    f.segments = {pageInfo(), seg(0, ChainedDictionary(DictParams(), {}, d0, std::vector<bool>(4, true), nullptr, nullptr, 0, &e0))};
    const uint32_t plain = f.segments[1].number;
    f.segments.push_back(seg(0, ChainedDictionary(p, input, da, {false, false, false, false, true, true, true}, nullptr,
                                                  &kept, 0x200, &ea),
                             {plain}));
    const uint32_t refining = f.segments.back().number;
    std::vector<const Image*> both = input;
    both.insert(both.end(), ea.begin(), ea.end());
    f.segments.push_back(seg(0,
                             ChainedDictionary(p, both, db, {true, true, false, false, true, false, true, true, true, true, true},
                                               &kept, nullptr, 0x100, &eb),
                             {plain, refining}));
    finish(f, eb, f.segments.back().number, 693);
    out.push_back(f);
  }
  {
    // Refinement template 1 with aggregated symbols in both dictionaries.
    PageFixture f;
    f.name = "refinement contexts, template 1, aggregates";
    n = first;
    const std::vector<Image> base = Glyphs(3, 70);
    std::vector<DictSymbol> d0 = Direct(base);
    const std::vector<const Image*> input = Pointers(base);
    DictParams p;
    p.refagg = true;
    p.rtemplate = 1;
    TextParams tp;
    tp.refine = true;
    tp.rtemplate = 1;
    // An aggregate of input symbols 0 and 2 side by side, then refinements.
    auto aggregate = [&](const std::vector<const Image*>& all, uint32_t left, uint32_t right) {
      DictSymbol d;
      d.kind = DictSymbol::kAggregate;
      d.parts.resize(2);
      d.parts[0].id = left;
      d.parts[1].id = right, d.parts[1].x = all[left]->w + 1;
      d.image = DrawText(all[left]->w + 1 + all[right]->w, std::max(all[left]->h, all[right]->h), all, tp, d.parts);
      return d;
    };
    std::vector<DictSymbol> da = RefinedSymbols(input, {1, 2}, 701);
    da.push_back(aggregate(input, 0, 2));
    std::vector<DictSymbol> db = RefinedSymbols(input, {0}, 702);
    MQEncoder kept(1);
    std::vector<const Image*> e0, ea, eb;
    f.segments = {pageInfo(), seg(0, ChainedDictionary(DictParams(), {}, d0, std::vector<bool>(3, true), nullptr, nullptr, 0, &e0))};
    const uint32_t plain = f.segments[1].number;
    f.segments.push_back(
        seg(0, ChainedDictionary(p, input, da, std::vector<bool>(6, true), nullptr, &kept, 0x200, &ea), {plain}));
    const uint32_t refining = f.segments.back().number;
    db.push_back(aggregate(ea, 3, 5));
    f.segments.push_back(
        seg(0, ChainedDictionary(p, ea, db, std::vector<bool>(8, true), &kept, nullptr, 0x100, &eb), {refining}));
    finish(f, eb, f.segments.back().number, 703);
    out.push_back(f);
  }
  {
    // Flags bit 8 in a dictionary that refers to no symbol dictionary: there are no earlier
    // contexts, and they start afresh.
    PageFixture f;
    f.name = "contexts used, no dictionary referred to";
    n = first;
    std::vector<DictSymbol> d = Direct(Glyphs(5, 71));
    std::vector<const Image*> e;
    f.segments = {pageInfo(), seg(0, ChainedDictionary(DictParams(), {}, d, std::vector<bool>(5, true), nullptr, nullptr, 0x100, &e))};
    finish(f, e, f.segments.back().number, 711);
    out.push_back(f);
  }
  return out;
}

}  // namespace jbig2test
