// Symbol dictionary, text region, pattern dictionary and halftone region segments: the
// rules the oracle fixtures cannot show (where jbig2dec departs from them, or where the
// decoder's own records are the result), the refused forms and hostile fields.
#include <gtest/gtest.h>

#include <memory>

#include "imageplug/jbig2/jbig2_decoder.h"
#include "tests/imageplug/jbig2/jbig2_symbol_fixtures.h"

using namespace jbig2test;
using tn::jbig2::JBIG2Bitmap;
using tn::jbig2::JBIG2Decoder;
using tn::jbig2::JBIG2PatternDict;
using tn::jbig2::JBIG2SymboleDict;

namespace {

// An embedded stream of the segments and an end of page, decoded by a decoder object that
// is kept, so that the records it made can be looked at.
struct Decoded {
  std::unique_ptr<JBIG2Decoder> decoder;
  int status = -1;
  Image page;
  const JBIG2SymboleDict* Symbols(uint32_t number) const {
    auto* s = decoder->GetSegmentFromID(number, 0);
    return s != nullptr ? static_cast<const JBIG2SymboleDict*>(s->GetResult()) : nullptr;
  }
  const JBIG2PatternDict* Patterns(uint32_t number) const {
    auto* s = decoder->GetSegmentFromID(number, 0);
    return s != nullptr ? static_cast<const JBIG2PatternDict*>(s->GetResult()) : nullptr;
  }
};

Decoded Decode(std::vector<Segment> segments) {
  segments.push_back(Seg(segments.back().number + 1, 49, 1));
  const std::vector<uint8_t> stream = WriteEmbedded(segments);
  Decoded d;
  d.decoder = std::make_unique<JBIG2Decoder>(tn::jbig2::kEmbeddedMode);
  d.decoder->SetData(stream.data(), stream.size());
  d.decoder->DecodeImage();
  d.status = d.decoder->GetStat();
  // The page as far as it was decoded, also when decoding stopped with an error.
  const tn::jbig2::JBIG2Page* page = d.decoder->GetPage(0);
  if (page != nullptr && page->bitmap != nullptr) d.page = FromBitmap(*page->bitmap);
  return d;
}

// A page, one dictionary of the glyphs (segment 1), and the text region given.
std::vector<Segment> TextPage(int w, int h, const std::vector<Image>& glyphs, std::vector<uint8_t> region,
                              int type = 38 - 32) {
  std::vector<DictSymbol> dict = Direct(glyphs);
  return {Seg(0, 48, 1, PageInfo(static_cast<uint32_t>(w), static_cast<uint32_t>(h))),
          Seg(1, 0, 1, SymbolDictionary(DictParams(), {}, dict, std::vector<bool>(glyphs.size(), true))),
          Seg(2, type, 1, std::move(region), {1})};
}

Image Drawn(int w, int h, const std::vector<std::pair<const Image*, std::pair<int, int>>>& at, int fill = 0) {
  Image im = Filled(w, h, fill);
  for (const auto& [symbol, pos] : at) ComposeInto(im, *symbol, pos.first, pos.second, 0);
  return im;
}

TextInstance At(uint32_t id, int x, int y) {
  TextInstance in;
  in.id = id, in.x = x, in.y = y;
  return in;
}

}  // namespace

TEST(JBIG2TextRegion, PlacementByCorner) {
  // TOPRIGHT: a 5-wide symbol at CURS 10, T 20 is drawn with its top-left at (10, 20); CURS
  // is then 14, so an IDS of 1 puts the next one at 15.
  const std::vector<Image> five = {Glyph(5, 3, 1)};
  {
    TextParams p;
    p.corner = 3;
    std::vector<TextInstance> inst = {At(0, 10, 20), At(0, 15, 20)};
    const Decoded d = Decode(TextPage(40, 30, five, TextRegion(40, 30, 0, 0, 0, Pointers(five), p, inst)));
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.page, Drawn(40, 30, {{&five[0], {10, 20}}, {&five[0], {15, 20}}}));
  }
  // TRANSPOSED with BOTTOMLEFT: a 4 x 6 symbol at CURS 10 is drawn with top-left (T, 10).
  const std::vector<Image> tall = {Glyph(4, 6, 2)};
  {
    TextParams p;
    p.corner = 0;
    p.transposed = true;
    std::vector<TextInstance> inst = {At(0, 7, 10), At(0, 7, 17)};
    const Decoded d = Decode(TextPage(30, 30, tall, TextRegion(30, 30, 0, 0, 0, Pointers(tall), p, inst)));
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.page, Drawn(30, 30, {{&tall[0], {7, 10}}, {&tall[0], {7, 17}}}));
  }
}

TEST(JBIG2TextRegion, InstanceCountsAndSymbolIds) {
  const std::vector<Image> glyphs = Glyphs(3, 5);
  const std::vector<const Image*> symbols = Pointers(glyphs);
  {
    // No instances: only the first strip value is read; the region is the default pixel.
    TextParams p;
    p.defpixel = 1;
    MQEncoder enc(kIAID + 64);
    enc.EncodeInt(Int(IADT), 0);
    std::vector<uint8_t> coded = enc.Finish();
    coded.insert(coded.end(), {0x12, 0x34, 0x56, 0x78});
    const Decoded d = Decode(TextPage(20, 10, glyphs, TextRegionSegment(12, 6, 3, 2, 0, p, 0, coded)));
    EXPECT_EQ(d.status, 0);
    Image expected(20, 10);
    ComposeInto(expected, Filled(12, 6, 1), 3, 2, 0);
    EXPECT_EQ(d.page, expected);
  }
  {
    // A strip that goes on past the announced count: status 1 once it is exceeded; what
    // was drawn stays.
    TextParams p;
    std::vector<TextInstance> inst = {At(0, 0, 0), At(1, 12, 0), At(2, 24, 0), At(0, 36, 0)};
    MQEncoder enc(kIAID + 64);
    EncodeTextRegionInto(enc, symbols, 2, p, inst);
    const Decoded d = Decode(TextPage(50, 12, glyphs, TextRegionSegment(50, 12, 0, 0, 0, p, 2, enc.Finish())));
    EXPECT_EQ(d.status, 1);
    Image first = Filled(50, 12, 0);
    ComposeInto(first, glyphs[0], 0, 0, 0);
    ComposeInto(first, glyphs[1], 12, 0, 0);
    EXPECT_EQ(Crop(d.page, 0, 0, 24, 12), Crop(first, 0, 0, 24, 12));
  }
  {
    // Dictionaries of 3 and 4 symbols: IDs 0 .. 6 exist; ID 7 (3 bits) ends the region with
    // status 1, the instance before it drawn.
    const std::vector<Image> more = Glyphs(4, 6);
    std::vector<DictSymbol> a = Direct(glyphs), b = Direct(more);
    std::vector<const Image*> all = symbols;
    for (const Image& im : more) all.push_back(&im);
    all.push_back(&more[0]);  // an eighth entry only the encoder knows
    TextParams p;
    std::vector<TextInstance> inst = {At(5, 0, 0), At(7, 20, 0)};
    const std::vector<Segment> segments = {
        Seg(0, 48, 1, PageInfo(40, 12)), Seg(1, 0, 1, SymbolDictionary(DictParams(), {}, a, {true, true, true})),
        Seg(2, 0, 1, SymbolDictionary(DictParams(), {}, b, {true, true, true, true})),
        Seg(3, 6, 1, TextRegion(40, 12, 0, 0, 0, all, p, inst), {1, 2})};
    const Decoded d = Decode(segments);
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.page, Drawn(40, 12, {{&more[2], {0, 0}}}));
  }
  {
    // No dictionary referred to: no symbols, IDs of no bits; any instance is refused, none
    // is fine.
    TextParams p;
    MQEncoder enc(kIAID + 64);
    std::vector<TextInstance> one = {At(0, 0, 0)};
    EncodeTextRegionInto(enc, symbols, 0, p, one);
    const std::vector<uint8_t> coded = enc.Finish();
    for (uint32_t count : {0u, 1u}) {
      std::vector<Segment> segments = {Seg(0, 48, 1, PageInfo(20, 10)),
                                       Seg(1, 6, 1, TextRegionSegment(20, 10, 0, 0, 0, p, count, coded))};
      EXPECT_EQ(Decode(segments).status, static_cast<int>(count));
    }
  }
}

TEST(JBIG2TextRegion, SharedSymbolsKeepTheirHolders) {
  // A symbol drawn twice (once refined) stays in its dictionary, held by it alone.
  const std::vector<Image> glyphs = Glyphs(2, 7, 5);
  TextParams p;
  p.refine = true;
  p.rat = RefinementAT();
  std::vector<TextInstance> inst = {At(0, 0, 0), At(0, 12, 0), At(1, 24, 0)};
  inst[1].refine = true;
  inst[1].refined = RefinedOf(glyphs[0], 1, 0, 3);
  inst[1].rdw = 1;
  const std::vector<const Image*> symbols = Pointers(glyphs);
  const Decoded d = Decode(TextPage(40, 12, glyphs, TextRegion(40, 12, 0, 0, 0, symbols, p, inst)));
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.page, DrawText(40, 12, symbols, p, inst));
  const JBIG2SymboleDict* dict = d.Symbols(1);
  ASSERT_NE(dict, nullptr);
  ASSERT_EQ(dict->GetItemCount(), 2);
  EXPECT_EQ(dict->GetItem(0)->GetHolderCount(), 1);
  EXPECT_EQ(FromBitmap(*dict->GetItem(0)), glyphs[0]);
}

TEST(JBIG2TextRegion, HeaderFields) {
  const std::vector<Image> glyphs = Glyphs(3, 8);
  const std::vector<const Image*> symbols = Pointers(glyphs);
  std::vector<TextInstance> inst = {At(0, 1, 1), At(2, 9, 3), At(1, 20, 2)};
  {
    // Flags 0x8000 without refinement: no refinement AT bytes follow.
    TextParams p;
    p.rtemplate = 1;
    const std::vector<uint8_t> region = TextRegion(30, 12, 0, 0, 0, symbols, p, inst);
    ASSERT_EQ((region[17] << 8 | region[18]) & 0x8002, 0x8000);
    const Decoded d = Decode(TextPage(30, 12, glyphs, region));
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.page, DrawText(30, 12, symbols, p, inst));
  }
  {
    // Huffman coding is refused.
    TextParams p;
    MQEncoder enc(kIAID + 64);
    EncodeTextRegionInto(enc, symbols, 2, p, inst);
    EXPECT_EQ(Decode(TextPage(30, 12, glyphs, TextRegionSegment(30, 12, 0, 0, 0, p, 3, enc.Finish(), 1))).status, 6);
  }
  {
    // An immediate region at y 100, 50 high, grows a striped page of unknown height, 120
    // rows so far, to 150 rows; a striped page 120 rows high clips it.
    TextParams p;
    std::vector<TextInstance> low = {At(1, 3, 40)};
    std::vector<Segment> segments = TextPage(30, 50, glyphs, TextRegion(30, 50, 0, 100, 0, symbols, p, low));
    for (uint32_t height : {0xFFFFFFFFu, 120u}) {
      segments[0].data = PageInfo(30, height, 0, 0, 0, 0x8000 | 120);
      const Decoded d = Decode(segments);
      EXPECT_EQ(d.status, 0);
      const int rows = height == 120 ? 120 : 150;
      ASSERT_EQ(d.page.h, rows);
      EXPECT_EQ(d.page, Drawn(30, rows, {{&glyphs[1], {3, 140}}}));
    }
  }
}

TEST(JBIG2SymbolDictionary, ExportsAndReferences) {
  const std::vector<Image> five = Glyphs(5, 9);
  std::vector<DictSymbol> d5 = Direct(five);
  const std::vector<uint8_t> first = SymbolDictionary(DictParams(), {}, d5, std::vector<bool>(5, true));
  {
    // No new symbols, export runs 0 then 5: the same five bitmaps, shared.
    std::vector<DictSymbol> none;
    const Decoded d = Decode({Seg(0, 48, 1, PageInfo(8, 8)), Seg(1, 0, 1, first),
                              Seg(2, 0, 1, SymbolDictionary(DictParams(), Pointers(five), none, std::vector<bool>(5, true)), {1})});
    EXPECT_EQ(d.status, 0);
    const JBIG2SymboleDict* a = d.Symbols(1);
    const JBIG2SymboleDict* b = d.Symbols(2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->GetItemCount(), 5);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(b->GetItem(i), a->GetItem(i));
      EXPECT_EQ(a->GetItem(i)->GetHolderCount(), 2);
      EXPECT_EQ(FromBitmap(*b->GetItem(i)), five[static_cast<size_t>(i)]);
    }
  }
  {
    // Nothing exported: an empty dictionary, status 0.
    std::vector<DictSymbol> two = Direct(Glyphs(2, 10));
    const Decoded d = Decode({Seg(0, 48, 1, PageInfo(8, 8)),
                              Seg(1, 0, 1, SymbolDictionary(DictParams(), {}, two, {false, false}))});
    EXPECT_EQ(d.status, 0);
    ASSERT_NE(d.Symbols(1), nullptr);
    EXPECT_EQ(d.Symbols(1)->GetItemCount(), 0);
  }
  {
    // Referred segments of other kinds give no input symbols.
    std::vector<DictSymbol> two = Direct(Glyphs(2, 11));
    const std::vector<Image> pats = Patterns(2, 3, 3, 1);
    const Decoded d = Decode({Seg(0, 48, 1, PageInfo(8, 8)), Seg(1, 16, 1, PatternDict(pats, 0)),
                              Seg(2, 0, 1, SymbolDictionary(DictParams(), {}, two, {true, true}), {0, 1})});
    EXPECT_EQ(d.status, 0);
    ASSERT_NE(d.Symbols(2), nullptr);
    EXPECT_EQ(d.Symbols(2)->GetItemCount(), 2);
    EXPECT_EQ(FromBitmap(*d.Symbols(2)->GetItem(1)), two[1].image);
  }
  {
    // A dictionary that retains its bitmap coding contexts (bit 9) decodes as any other,
    // and so does a later one that does not use them. One that starts from them (bit 8,
    // its stream coded on from where the first left its contexts) decodes the same
    // symbols, whether or not it retains its own in turn.
    std::vector<DictSymbol> two = Direct(Glyphs(2, 12));
    DictParams p;
    MQEncoder kept(1);
    std::vector<DictSymbol> again = d5;
    const std::vector<uint8_t> retained =
        SymbolDictSegment(p, 5, 5, EncodeSymbolDictionary(p, {}, again, std::vector<bool>(5, true), nullptr, &kept), 0x200);
    const std::vector<uint8_t> fresh =
        SymbolDictSegment(p, 7, 2, EncodeSymbolDictionary(p, Pointers(five), two, std::vector<bool>(7, true)), 0x200);
    const Decoded d = Decode({Seg(0, 48, 1, PageInfo(8, 8)), Seg(1, 0, 1, retained), Seg(2, 0, 1, fresh, {1})});
    EXPECT_EQ(d.status, 0);
    ASSERT_NE(d.Symbols(2), nullptr);
    ASSERT_EQ(d.Symbols(2)->GetItemCount(), 7);
    EXPECT_EQ(FromBitmap(*d.Symbols(1)->GetItem(4)), five[4]);
    EXPECT_EQ(FromBitmap(*d.Symbols(2)->GetItem(5)), two[0].image);
    EXPECT_EQ(FromBitmap(*d.Symbols(2)->GetItem(6)), two[1].image);
    for (uint16_t flags : {0x100, 0x300}) {
      const std::vector<uint8_t> used = SymbolDictSegment(
          p, 7, 2, EncodeSymbolDictionary(p, Pointers(five), two, std::vector<bool>(7, true), &kept), flags);
      const Decoded u = Decode({Seg(0, 48, 1, PageInfo(8, 8)), Seg(1, 0, 1, retained), Seg(2, 0, 1, used, {1})});
      EXPECT_EQ(u.status, 0) << flags;
      ASSERT_NE(u.Symbols(2), nullptr);
      ASSERT_EQ(u.Symbols(2)->GetItemCount(), 7);
      EXPECT_EQ(FromBitmap(*u.Symbols(2)->GetItem(4)), five[4]);
      EXPECT_EQ(FromBitmap(*u.Symbols(2)->GetItem(5)), two[0].image);
      EXPECT_EQ(FromBitmap(*u.Symbols(2)->GetItem(6)), two[1].image);
    }
  }
  {
    // Huffman coding is refused.
    std::vector<DictSymbol> two = Direct(Glyphs(2, 13));
    const std::vector<uint8_t> coded = EncodeSymbolDictionary(DictParams(), {}, two, {true, true});
    EXPECT_EQ(Decode({Seg(0, 48, 1, PageInfo(8, 8)), Seg(1, 0, 1, SymbolDictSegment(DictParams(), 2, 2, coded, 1))}).status, 6);
  }
}

// The contexts dictionaries retain are bounded per decoder (64 MiB: 1024 generic tables
// of template 0). Past the bound a dictionary decodes but keeps none, and one that would
// start from them is refused with 3; those kept before still serve.
TEST(JBIG2SymbolDictionary, KeptContextsAreBounded) {
  std::vector<DictSymbol> none;
  std::vector<const Image*> exported;
  const std::vector<uint8_t> retaining = ChainedDictionary(DictParams(), {}, none, {}, nullptr, nullptr, 0x200, &exported);
  const std::vector<uint8_t> starting = ChainedDictionary(DictParams(), {}, none, {}, nullptr, nullptr, 0x100, &exported);
  std::vector<Segment> segments = {Seg(0, 48, 1, PageInfo(8, 8))};
  for (uint32_t i = 1; i <= 1025; ++i) segments.push_back(Seg(i, 0, 1, retaining));
  for (const auto& [last, status] : {std::pair<uint32_t, int>{1024, 0}, {1025, 3}}) {
    std::vector<Segment> all = segments;
    all.push_back(Seg(1026, 0, 1, starting, {last}));
    const Decoded d = Decode(all);
    EXPECT_EQ(d.status, status) << last;
    ASSERT_NE(d.Symbols(last), nullptr);
    EXPECT_EQ(d.Symbols(last)->GetKeptGenericContexts() != nullptr, last == 1024);
  }
}

TEST(JBIG2SymbolDictionary, RefusedCountsAndLoops) {
  auto status = [](const std::vector<uint8_t>& data) {
    return Decode({Seg(0, 48, 1, PageInfo(8, 8)), Seg(1, 0, 1, data)}).status;
  };
  std::vector<DictSymbol> two = Direct(Glyphs(2, 14));
  const std::vector<uint8_t> coded = EncodeSymbolDictionary(DictParams(), {}, two, {true, true});
  // Counts near 2^32, more exports than symbols, and (with refinement) more than 2^24
  // symbols, whose IDs would need more than 24 bits: refused before anything is made.
  EXPECT_EQ(status(SymbolDictSegment(DictParams(), 2, 0xFFFFFFF0u, coded)), 1);
  EXPECT_EQ(status(SymbolDictSegment(DictParams(), 0xFFFFFFF0u, 2, coded)), 1);
  EXPECT_EQ(status(SymbolDictSegment(DictParams(), 3, 2, coded)), 1);
  DictParams agg;
  agg.refagg = true;
  EXPECT_EQ(status(SymbolDictSegment(agg, 0, (1u << 24) + 1, coded)), 1);
  {
    // A symbol code longer than 24 bits has no table.
    JBIG2Decoder d(tn::jbig2::kEmbeddedMode);
    EXPECT_FALSE(d.ResetIntArithDecoderStats(33));
    EXPECT_EQ(d.GetStat(), 1);
  }
  {
    // A height class 40000 rows high: status 2 at its first symbol.
    MQEncoder enc(kIAID + 64);
    enc.EncodeInt(Int(IADH), 40000);
    enc.EncodeInt(Int(IADW), 3);
    EXPECT_EQ(status(SymbolDictSegment(DictParams(), 1, 1, enc.Finish())), 2);
  }
  {
    // Height classes that end before their first symbol: as many as the dictionary has new
    // symbols are decoded (jbig2dec agrees on the page), one more is refused. On damaged
    // data they would otherwise follow one another until the data is long exhausted.
    const Image glyph = Glyph(4, 3, 2);
    for (int empty : {2, 3}) {
      SCOPED_TRACE(empty);
      MQEncoder enc(kIAID + 64);
      for (int i = 0; i < empty; ++i) {
        enc.EncodeInt(Int(IADH), i == 0 ? 2 : 0);
        enc.EncodeInt(Int(IADW), 0, true);
      }
      enc.EncodeInt(Int(IADH), 1);
      for (int i = 0; i < 2; ++i) {
        enc.EncodeInt(Int(IADW), i == 0 ? 4 : 0);
        EncodeGenericInto(enc, kGB, glyph, 0, false, NominalAT(0));
      }
      enc.EncodeInt(Int(IADW), 0, true);
      enc.EncodeInt(Int(IAEX), 0);
      enc.EncodeInt(Int(IAEX), 2);
      std::vector<TextInstance> instances(2);
      instances[1].id = 1, instances[1].x = 5;
      const std::vector<const Image*> symbols = {&glyph, &glyph};
      const std::vector<Segment> segments = {Seg(0, 48, 1, PageInfo(9, 3)),
                                             Seg(1, 0, 1, SymbolDictSegment(DictParams(), 2, 2, enc.Finish())),
                                             Seg(2, 6, 1, TextRegion(9, 3, 0, 0, 0, symbols, TextParams(), instances), {1})};
      const Decoded d = Decode(segments);
      EXPECT_EQ(d.status, empty <= 2 ? 0 : 1);
      if (empty > 2) continue;
      const Image page = DrawText(9, 3, symbols, TextParams(), instances);
      EXPECT_EQ(d.page, page);
      std::vector<Image> reference;
      std::vector<Segment> withEnd = segments;
      withEnd.push_back(Seg(3, 49, 1));
      ASSERT_TRUE(Jbig2decPages(WriteEmbedded(withEnd), "empty_classes", &reference, true));
      EXPECT_EQ(reference[0], page);
    }
  }
  {
    // Export runs that never reach the count (zero runs for ever): status 1.
    MQEncoder enc(kIAID + 64);
    enc.EncodeInt(Int(IADH), 3);
    enc.EncodeInt(Int(IADW), 2);
    EncodeGenericInto(enc, kGB, Glyph(2, 3, 1), 0, false, NominalAT(0));
    enc.EncodeInt(Int(IADW), 0, true);
    for (int i = 0; i < 100; ++i) enc.EncodeInt(Int(IAEX), 0);
    EXPECT_EQ(status(SymbolDictSegment(DictParams(), 1, 1, enc.Finish())), 1);
  }
  {
    // Data ending inside the dictionary: the decoder runs past its end and gives up (or
    // meets sizes the made-up data gives).
    std::vector<DictSymbol> many = Direct(Glyphs(12, 15));
    const std::vector<uint8_t> full = EncodeSymbolDictionary(DictParams(), {}, many, std::vector<bool>(12, true));
    for (size_t keep : {size_t{0}, size_t{5}, full.size() / 2}) {
      const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(keep));
      EXPECT_NE(status(SymbolDictSegment(DictParams(), 12, 12, cut)), 0) << keep;
    }
  }
}

TEST(JBIG2PatternDictionary, PatternsAreSlicesOfTheCollectiveBitmap) {
  // HDPW 4, HDPH 4, GRAYMAX 3: a 16 x 4 collective bitmap, pattern i its columns 4i .. 4i+3.
  const std::vector<Image> pats = Patterns(4, 4, 4, 21);
  const std::vector<uint8_t> data = PatternDict(pats, 1);
  ASSERT_EQ(data[1], 4);
  ASSERT_EQ(data[2], 4);
  const Decoded d = Decode({Seg(0, 48, 1, PageInfo(8, 8)), Seg(1, 16, 1, data)});
  EXPECT_EQ(d.status, 0);
  const JBIG2PatternDict* dict = d.Patterns(1);
  ASSERT_NE(dict, nullptr);
  ASSERT_EQ(dict->GetCount(), 4u);
  const Image collective = Collective(pats);
  ASSERT_EQ(collective.w, 16);
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(FromBitmap(*dict->GetPattern(i)), Crop(collective, static_cast<int>(4 * i), 0, 4, 4)) << i;
  // Hostile GRAYMAX values: the collective bitmap would be too wide.
  for (uint32_t grayMax : {0xFFFFFFFFu, 8192u}) {
    std::vector<uint8_t> hostile = data;
    hostile[3] = static_cast<uint8_t>(grayMax >> 24), hostile[4] = static_cast<uint8_t>(grayMax >> 16);
    hostile[5] = static_cast<uint8_t>(grayMax >> 8), hostile[6] = static_cast<uint8_t>(grayMax);
    EXPECT_EQ(Decode({Seg(0, 48, 1, PageInfo(8, 8)), Seg(1, 16, 1, hostile)}).status, 2) << grayMax;
  }
}

namespace {

// A page with a pattern dictionary (segment 1) and a halftone region referring to it.
Decoded Halftone(const std::vector<Image>& pats, int w, int h, uint8_t flags, const Grid& g,
                 std::vector<uint32_t> refs = {1}) {
  return Decode({Seg(0, 48, 1, PageInfo(static_cast<uint32_t>(w), static_cast<uint32_t>(h))),
                 Seg(1, 16, 1, PatternDict(pats, 0)),
                 Seg(2, 22, 1,
                     HalftoneRegion(w, h, 0, 0, 0, flags, g, PlaneCount(pats.size()), nullptr, pats[0].w, pats[0].h),
                     std::move(refs))});
}

}  // namespace

TEST(JBIG2HalftoneRegion, GridAndPatterns) {
  {
    // One-pixel patterns, a grid vector of (1, 0): cell (mg, ng) is pixel (ng, mg), so the
    // region is the grid itself.
    const std::vector<Image> pats = {Filled(1, 1, 0), Filled(1, 1, 1)};
    const Grid g = RandomGrid(20, 10, 0, 0, 256, 0, 2, 31);
    Image expected(20, 10);
    for (int m = 0; m < 10; ++m)
      for (int n = 0; n < 20; ++n) expected.set(n, m, static_cast<int>(g.values[static_cast<size_t>(m) * 20 + n]));
    const Decoded d = Halftone(pats, 20, 10, 0, g);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.page, expected);
  }
  {
    // Five patterns take three planes; a value of 6 draws the last pattern.
    const std::vector<Image> pats = Patterns(5, 3, 3, 32);
    Grid g = RandomGrid(1, 1, 0, 0, 256, 0, 1, 0);
    g.values = {6};
    const Decoded d = Halftone(pats, 3, 3, 0, g);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.page, pats[4]);
  }
  {
    // One pattern needs no bit plane: every cell draws it.
    const Image one = Glyph(3, 2, 42);
    const Grid g = RandomGrid(4, 3, 0, 0, 0x300, 0, 1, 43);
    Image expected(12, 9);
    for (int m = 0; m < 3; ++m)
      for (int n = 0; n < 4; ++n) ComposeInto(expected, one, 3 * n, 3 * m, 0);
    const Decoded d = Halftone({one}, 12, 9, 0, g);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.page, expected);
  }
  {
    // Skipping on a 2 x 3 grid whose last column lies right of the region: the cells of
    // the first two columns are drawn, and the planes leave the last column out.
    const std::vector<Image> pats = Patterns(4, 4, 4, 33);
    const Grid g = RandomGrid(3, 2, 0, 0, 0x400, 0, 4, 34);
    Image expected(8, 8);
    for (int m = 0; m < 2; ++m)
      for (int n = 0; n < 2; ++n) ComposeInto(expected, pats[g.values[static_cast<size_t>(m) * 3 + n]], 4 * n, 4 * m, 0);
    const Decoded d = Halftone(pats, 8, 8, 1 << 3, g);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.page, expected);
  }
  {
    // The default pixel 1 fills the region before the patterns are drawn (here with AND).
    const std::vector<Image> pats = Patterns(4, 4, 4, 35);
    const Grid g = RandomGrid(3, 2, 0x100, 0x200, 0x400, 0, 4, 36);
    const Decoded d = Halftone(pats, 14, 11, 0x80 | 1 << 4, g);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.page, DrawHalftone(14, 11, 1, 1, g, pats));
  }
  {
    // Grid positions past 32 bits are computed in 64: nothing lands in the region.
    const std::vector<Image> pats = Patterns(2, 4, 4, 37);
    for (int32_t gx : {INT32_MAX - 0xFF, INT32_MIN}) {
      const Grid g = RandomGrid(4, 4, gx, INT32_MIN, 0x7FFF, 0xFFFF, 2, 38);
      const Decoded d = Halftone(pats, 16, 16, 0, g);
      EXPECT_EQ(d.status, 0);
      EXPECT_EQ(d.page, Image(16, 16));
    }
  }
}

TEST(JBIG2HalftoneRegion, RefusedReferencesAndGrids) {
  const std::vector<Image> pats = Patterns(4, 4, 4, 39);
  const Grid g = RandomGrid(3, 2, 0, 0, 0x400, 0, 4, 40);
  // Exactly one pattern dictionary must be referred to.
  EXPECT_EQ(Halftone(pats, 12, 8, 0, g, {1, 1}).status, 1);
  EXPECT_EQ(Halftone(pats, 12, 8, 0, g, {}).status, 1);
  EXPECT_EQ(Halftone(pats, 12, 8, 0, g, {0}).status, 1);
  // Grids of 2^32 cells, and of more than 32768 columns: refused before anything is sized.
  for (uint32_t side : {65536u, 32769u}) {
    std::vector<uint8_t> data = HalftoneRegion(12, 8, 0, 0, 0, 0, g, 2);
    for (int k = 0; k < 4; ++k) {
      data[18 + k] = static_cast<uint8_t>(side >> (24 - 8 * k));
      if (side == 65536u) data[22 + k] = static_cast<uint8_t>(side >> (24 - 8 * k));
    }
    EXPECT_EQ(Decode({Seg(0, 48, 1, PageInfo(12, 8)), Seg(1, 16, 1, PatternDict(pats, 0)), Seg(2, 22, 1, data, {1})}).status,
              2)
        << side;
  }
}
