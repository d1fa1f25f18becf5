// Streams through all three ways in: our decoder's JBIG2DEC_ exports, the PDF decoder
// over libjbig2dec and the file plug-in, against pages an independent decoder gives:
// regions of unknown data length (types 38 and 39), striped pages of known and unknown
// height with regions at the edges of their stripes and beyond the page, the Huffman
// refinements libjbig2dec decodes to another page, an intermediate generic region refined,
// damaged global dictionaries; page decoders of several threads sharing one decoder of the
// global segments; and objects filled again with new streams and decoded twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/imageplug/jbig2/jbig2_huffman_writer.h"
#include "tests/imageplug/jbig2/jbig2_symbol_fixtures.h"

using namespace jbig2test;

namespace {

// A damaged global symbol dictionary on which libjbig2dec ran for minutes in a loop over
// height classes that allocates nothing (an AT pixel changed in an encoder's dictionary).
const char* const kDamagedDictionary =
    "000003ffffff02fefefe000000340000003493fa9dadfef158e7fe6751c5273895d0889bf0b5e8e22c9a8cd33a519d2f"
    "7f1f8a719e52b742683c3e349f49571be33ee1c01b41567dc0844ffbc958a92791536d377f50df64b483d69a5abff031"
    "cb1da0ad45fd56a84671a41ee0b1cefed2c7329e57445a0ff6b7e520bbcf3107a2868b6679d14cd4b14239758e21562d"
    "8627bee4efd5991ca895c00d457ce59d303ccf8d7fa48ff455b3d6a2bd144050af71d67a0659080b0dcfa356242acb38"
    "14463c501ce4cb0f48ced61d05ef7a8eacca9e7309590dcc1a7a43fbad96d4ab5566c444e616a324a281cc038ff9164a"
    "da6539dab330f4c18649ca7b140a6fc5152e2cf2738175f2caa09587f871798c85f55e04c3159f0ebaff4e17f5efe39e"
    "789a35a341131de85cc23baf489598e3b8ca2e7d0b771664d105dac8d0535b91b96832315dd8097b7d573d3aeedc1035"
    "4f103a004488f628e8471d0056a3a648411f4352774dc971d9efe7affd34fde8e1448a28a69acd0516292b653dfae8e9"
    "676ac2d1a7606bb796680074b69cbb11da23fefb30fa93163ae2378f06e78f8348c5e73cc05dc9d400559fffac";

// A dictionary of three symbols whose count of new symbols says 40963: libjbig2dec goes
// on decoding past its data.
std::vector<uint8_t> ClaimingDictionary() {
  std::vector<DictSymbol> three = Direct(Glyphs(3, 17));
  std::vector<uint8_t> data = SymbolDictionary(DictParams(), {}, three, {true, true, true});
  data[16] = 0xA0;
  return data;
}

enum class Oracle { kJbig2dec, kPoppler, kNone };

struct FrontCase {
  std::string what;
  std::vector<Segment> segments;  // the page's, end of page included
  std::vector<Segment> globals;   // global segments (page association 0), or none
  Image page;                     // T.88's page; its size is the one the PDF decoder is given
  Oracle oracle;                  // the independent decoder that proves the page
  int ours, pdf;                  // statuses of our decoder and of the PDF decoder
};

std::vector<FrontCase> FrontCases() {
  std::vector<FrontCase> cases;
  const Image dot = MakePicture(5, 4, 9);
  {
    // Two stripes of a page of unknown height, each one region of unknown length; the end
    // of each stripe follows it.
    const Image a = MakePicture(16, 16, 31), b = MakePicture(16, 16, 32);
    Image page(16, 32);
    ComposeInto(page, a, 0, 0, 0);
    ComposeInto(page, b, 0, 16, 0);
    cases.push_back({"two stripes, each a region of unknown length",
                     {Seg(0, 48, 1, PageInfo(16, 0xFFFFFFFFu, 0, 0, 0, 0x8000 | 16)),
                      UnknownLength(1, GenericRegion(a, 0, 0), 16), Seg(2, 50, 1, EndOfStripe(15)),
                      UnknownLength(3, GenericRegion(b, 0, 16), 16), Seg(4, 50, 1, EndOfStripe(31)), Seg(5, 49, 1)},
                     {},
                     page,
                     Oracle::kJbig2dec,
                     0,
                     0});
  }
  // Regions of unknown length of both types (39 is the lossless one): the only region of a
  // page; a region at the top of a 24 x 24 page, then a region below it.
  std::vector<uint8_t> strip;
  const Image mmrPicture = MakePicture(24, 20, 34);
  EXPECT_TRUE(G4Strip(mmrPicture, "fronts_mmr", &strip));
  for (int type : {38, 39}) {
    const std::string of = " (type " + std::to_string(type) + ")";
    const Image a = MakePicture(37, 16, 33);
    cases.push_back(
        {"one region of unknown length, then the end of the page" + of,
         {Seg(0, 48, 1, PageInfo(37, 16)), UnknownLength(1, GenericRegion(a, 0, 0), 16, type), Seg(2, 49, 1)},
         {},
         a,
         Oracle::kJbig2dec,
         0,
         0});
    auto thenRegion = [&](const std::string& what, Segment open, const Image& top) {
      Image page(24, 24);
      ComposeInto(page, top, 0, 0, 0);
      ComposeInto(page, dot, 10, 20, 0);
      cases.push_back(
          {what + of,
           {Seg(0, 48, 1, PageInfo(24, 24)), open, Seg(2, 38, 1, GenericRegion(dot, 10, 20)), Seg(3, 49, 1)},
           {},
           page,
           Oracle::kJbig2dec,
           0,
           0});
    };
    // MMR data (a G4 strip, which ends with its end-of-block code) then 0x00 0x00.
    std::vector<uint8_t> mmr = RegionInfo(24, 20, 0, 0);
    mmr.push_back(1);
    mmr.insert(mmr.end(), strip.begin(), strip.end());
    mmr.insert(mmr.end(), {0x00, 0x00});
    thenRegion("MMR region of unknown length, then another region", UnknownLength(1, mmr, 20, type), mmrPicture);
    // A region that says 20 rows and codes 12: the row count is its height.
    const Image top = MakePicture(24, 12, 35);
    std::vector<uint8_t> region = GenericRegion(top, 0, 0);
    region[7] = 20;
    thenRegion("region of unknown length coding fewer rows than its height", UnknownLength(1, region, 12, type), top);
    // A region whose height is left unknown too (0xFFFFFFFF): the row count is its height.
    std::fill(region.begin() + 4, region.begin() + 8, 0xFF);
    thenRegion("region of unknown length and height", UnknownLength(1, region, 12, type), top);
  }
  // Striped pages (16 wide) whose regions, bands of a few rows, lie at the edges of their
  // stripes and beyond. A page whose height is given has that height, and its regions are
  // clipped to it; a page of unknown height grows with its regions. libjbig2dec takes the
  // stripe after end row E to start at row E instead of E + 1 and drops an immediate generic
  // region that starts on the last row of a stripe as T.88 reads it (or below, or above the
  // page): the PDF decoder refuses those streams.
  struct Band {
    int y, h;
  };
  auto striped = [&](const char* what, uint32_t height, int stripe, const std::vector<std::vector<Band>>& stripes,
                     const std::vector<uint32_t>& endRows, int rows, int pdf) {
    std::vector<Segment> segments = {
        Seg(0, 48, 1, PageInfo(16, height, 0, 0, 0, static_cast<uint16_t>(0x8000 | stripe)))};
    Image page(16, rows);
    uint32_t n = 1;
    for (size_t k = 0; k < stripes.size(); ++k) {
      for (const Band& b : stripes[k]) {
        Image band = MakePicture(16, b.h, 40 + n);
        band.set(static_cast<int>(n % 16), 0, 1);
        segments.push_back(Seg(n++, 38, 1, GenericRegion(band, 0, b.y)));
        ComposeInto(page, band, 0, b.y, 0);
      }
      if (k < endRows.size()) segments.push_back(Seg(n++, 50, 1, EndOfStripe(endRows[k])));
    }
    segments.push_back(Seg(n, 49, 1));
    cases.push_back({what, segments, {}, page, pdf == 0 ? Oracle::kJbig2dec : Oracle::kNone, 0, pdf});
  };
  striped(
      "known height 12, stripes of 8: first and last row of each stripe, a region reaching below the page, two "
      "beyond it",
      12, 8, {{{0, 1}, {7, 1}}, {{8, 1}, {10, 3}, {12, 2}, {40, 4}}}, {7, 11}, 12, 0);
  striped("known height 4, below the stripe size 8: a region of 8 rows", 4, 8, {{{0, 8}}}, {3}, 4, 0);
  striped("unknown height, stripes of 4: first row of each stripe, regions down to its last row", 0xFFFFFFFFu, 4,
          {{{0, 1}, {1, 3}}, {{4, 1}, {6, 2}}, {{8, 1}, {10, 2}}}, {3, 7, 11}, 12, 0);
  striped("unknown height, stripes of 4: a region on the last row of the second stripe", 0xFFFFFFFFu, 4,
          {{{0, 4}}, {{7, 1}}}, {3, 7}, 8, 6);
  striped("unknown height, stripes of 4: a region below the first stripe", 0xFFFFFFFFu, 4, {{{0, 2}, {4, 1}}}, {4}, 5,
          6);
  striped("unknown height, stripes of 4: a region from the row above the page", 0xFFFFFFFFu, 4, {{{-1, 2}, {1, 3}}},
          {3}, 4, 6);
  // Huffman coding with refinement: our decoder does not decode Huffman coding (6), and
  // libjbig2dec decodes these to another page, so the PDF decoder refuses them (6).
  const std::vector<Image> glyphs = Glyphs(3, 41);
  const std::vector<const Image*> symbols = Pointers(glyphs);
  std::vector<DictSymbol> direct = Direct(glyphs);
  const std::vector<uint8_t> dictionary = SymbolDictionary(DictParams(), {}, direct, {true, true, true});
  for (int rtemplate : {1, 0}) {
    std::vector<TextInstance> instances(2);
    instances[0].x = 1, instances[0].y = 1;
    TextInstance& refined = instances[1];
    refined.id = 2, refined.x = 14, refined.y = 3;
    refined.refine = true, refined.rdw = 1;
    refined.refined = RefinedOf(glyphs[2], 1, 0, 77);
    const std::vector<uint8_t> text =
        HuffmanTextRegion(30, 16, symbols, {2, 2, 2}, true, rtemplate, RefinementAT(), instances);
    cases.push_back({"Huffman text region refining an instance, template " + std::to_string(rtemplate),
                     {Seg(0, 48, 1, PageInfo(30, 16)), Seg(1, 0, 1, dictionary), Seg(2, 6, 1, text, {1}),
                      Seg(3, 49, 1)},
                     {},
                     DrawText(30, 16, symbols, TextParams(), instances),
                     Oracle::kPoppler,
                     6,
                     6});
  }
  {
    // Huffman symbol dictionaries with refinement and aggregation over two input symbols,
    // each shown by an arithmetic text region.
    const std::vector<Image> inputs(glyphs.begin(), glyphs.begin() + 2);
    std::vector<DictSymbol> base = Direct(inputs);
    const std::vector<uint8_t> baseDictionary = SymbolDictionary(DictParams(), {}, base, {true, true});
    std::vector<DictSymbol> refinedSymbol(1), aggregate(1);
    refinedSymbol[0].kind = DictSymbol::kRefined;
    refinedSymbol[0].refId = 1;
    refinedSymbol[0].image = Touched(inputs[1], 5);
    aggregate[0].kind = DictSymbol::kAggregate;
    aggregate[0].parts.resize(2);
    aggregate[0].parts[1].id = 1, aggregate[0].parts[1].x = inputs[0].w + 1, aggregate[0].parts[1].y = 1;
    TextParams refine;
    refine.refine = true;
    aggregate[0].image = DrawText(inputs[0].w + 1 + inputs[1].w, std::max(inputs[0].h, inputs[1].h + 1),
                                  Pointers(inputs), refine, aggregate[0].parts);
    for (std::vector<DictSymbol>* fresh : {&refinedSymbol, &aggregate}) {
      const std::vector<uint8_t> huffman = HuffmanRefinementDictionary(1, RefinementAT(), Pointers(inputs), *fresh);
      std::vector<const Image*> all = Pointers(inputs);
      all.push_back(&(*fresh)[0].image);
      std::vector<TextInstance> instances(3);
      instances[1].id = 1, instances[1].x = 12, instances[1].y = 2;
      instances[2].id = 2, instances[2].x = 3, instances[2].y = 10;
      const std::vector<uint8_t> text = TextRegion(40, 24, 0, 0, 0, all, TextParams(), instances);
      cases.push_back({fresh == &refinedSymbol ? "Huffman dictionary refining a symbol" : "Huffman dictionary aggregating symbols",
                       {Seg(0, 48, 1, PageInfo(40, 24)), Seg(1, 0, 1, baseDictionary), Seg(2, 0, 1, huffman, {1}),
                        Seg(3, 6, 1, text, {2}), Seg(4, 49, 1)},
                       {},
                       DrawText(40, 24, all, TextParams(), instances),
                       Oracle::kPoppler,
                       6,
                       6});
    }
  }
  {
    // An intermediate generic region refined by an immediate refinement region: libjbig2dec
    // has no intermediate generic regions, and the PDF decoder fails (-1).
    const Image a = MakePicture(40, 16, 36), refined = Touched(a, 36);
    const AT at = RefinementAT();
    std::vector<uint8_t> generic = GenericRegion(a, 0, 0);
    cases.push_back(
        {"intermediate generic region refined",
         {Seg(0, 48, 1, PageInfo(40, 16)), Seg(1, 36, 1, generic),
          Seg(2, 42, 1, RefinementRegionSegment(refined, 0, 0, 0, false, at, EncodeRefinement(refined, a, 0, false, 0, 0, at)), {1}),
          Seg(3, 49, 1)},
         {},
         refined,
         Oracle::kPoppler,
         0,
         -1});
  }
  {
    // Damaged global dictionaries, refused before libjbig2dec runs on them.
    const std::vector<Segment> page = {Seg(1, 48, 1, PageInfo(8, 8)), Seg(2, 49, 1)};
    cases.push_back({"damaged global dictionary (sweep)", page, {Seg(0, 0, 0, HexBytes(kDamagedDictionary))},
                     Image(8, 8), Oracle::kNone, 1, -1});
    cases.push_back({"dictionary of 3 symbols claiming 40963 in the page stream",
                     {Seg(1, 48, 1, PageInfo(8, 8)), Seg(2, 0, 1, ClaimingDictionary()), Seg(3, 49, 1)},
                     {},
                     Image(8, 8),
                     Oracle::kNone,
                     1,
                     -1});
    cases.push_back({"global dictionary of 3 symbols claiming 40963", page, {Seg(0, 0, 0, ClaimingDictionary())}, Image(8, 8),
                     Oracle::kNone, 1, -1});
  }
  return cases;
}

}  // namespace

TEST(JBIG2Fronts, StreamsThroughBothDecodersAndTheFilePlugin) {
  int n = 0;
  for (const FrontCase& c : FrontCases()) {
    SCOPED_TRACE(c.what);
    const std::string name = "fronts" + std::to_string(n++);
    const std::vector<uint8_t> stream = WriteEmbedded(c.segments);
    const std::vector<uint8_t> globalStream = WriteEmbedded(c.globals);
    const std::vector<uint8_t>* globals = c.globals.empty() ? nullptr : &globalStream;
    if (c.oracle == Oracle::kJbig2dec) {
      // jbig2dec finds the end of unknown-length data in type 38 only; the lossless type 39
      // decodes alike, so it is shown the same stream as type 38.
      std::vector<Segment> shown = c.segments;
      for (Segment& s : shown)
        if (s.unknownLength && s.type == 39) s.type = 38;
      std::vector<Image> reference;
      ASSERT_TRUE(Jbig2decPages(WriteEmbedded(shown), name, &reference, true, globals));
      ASSERT_EQ(reference[0], c.page) << "jbig2dec: " << Describe(reference[0], c.page);
    } else if (c.oracle == Oracle::kPoppler) {
      const Image reference = DecodeWithPoppler(stream, globals, c.page.w, c.page.h, name);
      ASSERT_EQ(reference, c.page) << "poppler: " << Describe(reference, c.page);
    }

    const Embedded ours = DecodeEmbedded(stream, globals);
    EXPECT_EQ(ours.status, c.ours);
    if (c.ours == 0) {
      EXPECT_EQ(ours.page, c.page) << Describe(ours.page, c.page);
    }

    Image pdf;
    EXPECT_EQ(PdfDecode(stream, globals, static_cast<uint32_t>(c.page.w), static_cast<uint32_t>(c.page.h), &pdf), c.pdf);
    if (c.pdf == 0) {
      EXPECT_EQ(pdf, c.page) << Describe(pdf, c.page);
    } else if (c.pdf == 6) {
      EXPECT_EQ(pdf, Image(c.page.w, c.page.h)) << "a refused page is left white";
    }

    // The same segments as a stand-alone file: the global ones first.
    std::vector<Segment> segments = c.globals;
    segments.insert(segments.end(), c.segments.begin(), c.segments.end());
    segments.push_back(Seg(segments.back().number + 1, 51, 0));
    const std::vector<Image> loaded = LoadFilePages(WriteFile(segments, true, 1));
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], c.ours == 0 ? c.page : Image()) << Describe(loaded[0], c.page);
  }
}

// The library is not run on a damaged global dictionary at all: its global context is
// never made.
TEST(JBIG2Fronts, DamagedGlobalDictionaryNeverReachesTheLibrary) {
  const std::vector<uint8_t> globals = WriteEmbedded({Seg(0, 0, 0, ClaimingDictionary())});
  const std::vector<uint8_t> page = WriteEmbedded({Seg(1, 48, 1, PageInfo(8, 8)), Seg(2, 49, 1)});
  tn::jbig2::JBIG2PDFDecoder* g = JBIG2PDFDEC_PDFNewImage();
  JBIG2PDFDEC_ReadBuffer(g, globals.data(), static_cast<uint32_t>(globals.size()));
  tn::jbig2::JBIG2PDFDecoder* d = JBIG2PDFDEC_PDFNewImage();
  JBIG2PDFDEC_ReadBuffer(d, page.data(), static_cast<uint32_t>(page.size()));
  JBIG2PDFDEC_SetGlobal(d, g);
  EXPECT_EQ(JBIG2PDFDEC_DecodeImage(d, 8, 8), -1);
  ASSERT_NE(g->GetGlobalContext(), nullptr);
  EXPECT_EQ(g->GetGlobalContext()->GetStatus(), -1);
  EXPECT_EQ(g->GetGlobalContext()->GetGlobal(), nullptr);
  JBIG2PDFDEC_ReleaseImage(d);
  JBIG2PDFDEC_ReleaseImage(g);
}

// A PDF host keeps one decoder of a document's JBIG2Globals and renders pages on several
// threads: 8 threads decode page streams linked to one global decoder, not yet decoded
// when they start, through both decoders. The page's own dictionary refines a global
// symbol and exports the global ones again, so the pages hold the global symbols too.
TEST(JBIG2Fronts, PageDecodersShareOneGlobalDecoderAcrossThreads) {
  const std::vector<Image> glyphs = Glyphs(4, 51);
  std::vector<DictSymbol> direct = Direct(glyphs);
  const std::vector<uint8_t> globals =
      WriteEmbedded({Seg(0, 0, 0, SymbolDictionary(DictParams(), {}, direct, {true, true, true, true}))});
  DictParams refine;
  refine.refagg = true;
  refine.rat = RefinementAT();
  std::vector<DictSymbol> fresh(1);
  fresh[0].kind = DictSymbol::kRefined;
  fresh[0].refId = 1;
  fresh[0].image = Touched(glyphs[1], 8);
  const std::vector<uint8_t> dictionary =
      SymbolDictionary(refine, Pointers(glyphs), fresh, {true, true, true, true, true});
  std::vector<const Image*> all = Pointers(glyphs);
  all.push_back(&fresh[0].image);
  std::vector<TextInstance> instances = Instances(200, 5, all, 48, 24, false, 52);
  const std::vector<uint8_t> stream =
      WriteEmbedded({Seg(1, 48, 1, PageInfo(48, 24)), Seg(2, 0, 1, dictionary, {0}),
                     Seg(3, 6, 1, TextRegion(48, 24, 0, 0, 0, all, TextParams(), instances), {2}), Seg(4, 49, 1)});
  const Image page = DrawText(48, 24, all, TextParams(), instances);
  std::vector<Image> reference;
  ASSERT_TRUE(Jbig2decPages(stream, "shared_globals", &reference, true, &globals));
  ASSERT_EQ(reference[0], page) << Describe(reference[0], page);

  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  // Each thread counts its decodes that failed or gave another page.
  auto run = [&](auto&& decodeOne) {
    std::atomic<int> waiting{kThreads};
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        // All start together, so that the first decodes of the global segments meet.
        --waiting;
        while (waiting.load() > 0) std::this_thread::yield();
        for (int r = 0; r < kRounds; ++r)
          if (!decodeOne()) ++wrong[static_cast<size_t>(t)];
      });
    for (std::thread& t : threads) t.join();
    return wrong;
  };
  {
    tn::jbig2::JBIG2Decoder* global = JBIG2DEC_PDFNewImage();
    JBIG2DEC_ReadBuffer(global, globals.data(), static_cast<uint32_t>(globals.size()));
    const std::vector<int> wrong = run([&] {
      tn::jbig2::JBIG2Decoder* d = JBIG2DEC_PDFNewImage();
      JBIG2DEC_ReadBuffer(d, stream.data(), static_cast<uint32_t>(stream.size()));
      JBIG2DEC_SetGlobal(d, global);
      Image decoded;
      const bool right = JBIG2DEC_DecodeImage(d, 0) == 0 && JBIG2DEC_GetImageStride(d) == 6 &&
                         EmbeddedPage(d, &decoded) && decoded == page;
      JBIG2DEC_ReleaseImage(d);
      return right;
    });
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0)) << "our decoder";
    JBIG2DEC_ReleaseImage(global);
  }
  {
    tn::jbig2::JBIG2PDFDecoder* global = JBIG2PDFDEC_PDFNewImage();
    JBIG2PDFDEC_ReadBuffer(global, globals.data(), static_cast<uint32_t>(globals.size()));
    const std::vector<int> wrong = run([&] {
      tn::jbig2::JBIG2PDFDecoder* d = JBIG2PDFDEC_PDFNewImage();
      JBIG2PDFDEC_ReadBuffer(d, stream.data(), static_cast<uint32_t>(stream.size()));
      JBIG2PDFDEC_SetGlobal(d, global);
      const bool right = JBIG2PDFDEC_DecodeImage(d, 48, 24) == 0 && PdfOutput(d) == page;
      JBIG2PDFDEC_ReleaseImage(d);
      return right;
    });
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0)) << "PDF decoder";
    JBIG2PDFDEC_ReleaseImage(global);
  }
}

// A host keeps one page object and one global object of either decoder and fills them
// again (ReadBuffer) for every image, decoding each twice. Every stream is decoded as a new
// one with the global segments last read, and a repeated decode answers as the first did:
// the same page, or after a failure the same status and no page data that the decode did
// not write.
TEST(JBIG2Fronts, RefilledObjectsDecodeTheirNewStreams) {
  // Two global dictionaries of different glyphs, and a text page over each.
  const std::vector<Image> glyphs1 = Glyphs(4, 71), glyphs2 = Glyphs(4, 72);
  auto globalsOf = [](const std::vector<Image>& glyphs) {
    std::vector<DictSymbol> direct = Direct(glyphs);
    return WriteEmbedded(
        {Seg(0, 0, 0, SymbolDictionary(DictParams(), {}, direct, std::vector<bool>(glyphs.size(), true)))});
  };
  std::vector<TextInstance> instances = Instances(12, 4, Pointers(glyphs1), 40, 24, false, 73);
  const std::vector<uint8_t> page = WriteEmbedded(
      {Seg(1, 48, 1, PageInfo(40, 24)),
       Seg(2, 6, 1, TextRegion(40, 24, 0, 0, 0, Pointers(glyphs1), TextParams(), instances), {0}), Seg(3, 49, 1)});
  const std::vector<uint8_t> globals1 = globalsOf(glyphs1), globals2 = globalsOf(glyphs2);
  const Image page1 = DrawText(40, 24, Pointers(glyphs1), TextParams(), instances);
  const Image page2 = DrawText(40, 24, Pointers(glyphs2), TextParams(), instances);
  std::vector<Image> reference;
  ASSERT_TRUE(Jbig2decPages(page, "refilled1", &reference, true, &globals1));
  ASSERT_EQ(reference[0], page1);
  ASSERT_TRUE(Jbig2decPages(page, "refilled2", &reference, true, &globals2));
  ASSERT_EQ(reference[0], page2);
  // Pages that fail before a region the decoder could still reach: the extended template
  // (refused by both, 6), a dictionary claiming more symbols than it codes (1; the PDF
  // decoder's check of it fails, -1).
  const Image band = MakePicture(40, 8, 74);
  auto failing = [&](Segment bad) {
    return WriteEmbedded(
        {Seg(1, 48, 1, PageInfo(40, 24)), bad, Seg(3, 38, 1, GenericRegion(band, 0, 16)), Seg(4, 49, 1)});
  };
  const std::vector<uint8_t> refused = failing(Seg(2, 38, 1, ExtendedTemplateRegion(MakePicture(40, 8, 75))));
  const std::vector<uint8_t> damaged = failing(Seg(2, 0, 1, ClaimingDictionary()));
  struct Step {
    const std::vector<uint8_t>& globals;
    const std::vector<uint8_t>& page;
    int ours, pdf;
    const Image& expected;
  };
  const Step steps[] = {{globals1, page, 0, 0, page1},
                        {globals2, page, 0, 0, page2},
                        {globals2, refused, 6, 6, page2},
                        {globals1, damaged, 1, -1, page1},
                        {globals1, page, 0, 0, page1}};
  {
    tn::jbig2::JBIG2Decoder* g = JBIG2DEC_PDFNewImage();
    tn::jbig2::JBIG2Decoder* d = JBIG2DEC_PDFNewImage();
    int n = 0;
    for (const Step& step : steps) {
      SCOPED_TRACE("our decoder, step " + std::to_string(n++));
      ASSERT_EQ(JBIG2DEC_ReadBuffer(g, step.globals.data(), static_cast<uint32_t>(step.globals.size())), 0);
      ASSERT_EQ(JBIG2DEC_ReadBuffer(d, step.page.data(), static_cast<uint32_t>(step.page.size())), 0);
      JBIG2DEC_SetGlobal(d, g);
      for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(JBIG2DEC_DecodeImage(d, 0), step.ours) << "call " << call;
        Image decoded;
        EXPECT_EQ(EmbeddedPage(d, &decoded), step.ours == 0) << "call " << call;
        if (step.ours == 0) {
          EXPECT_EQ(decoded, step.expected) << "call " << call << ": " << Describe(decoded, step.expected);
        }
      }
    }
    JBIG2DEC_ReleaseImage(d);
    JBIG2DEC_ReleaseImage(g);
  }
  {
    tn::jbig2::JBIG2PDFDecoder* g = JBIG2PDFDEC_PDFNewImage();
    tn::jbig2::JBIG2PDFDecoder* d = JBIG2PDFDEC_PDFNewImage();
    int n = 0;
    for (const Step& step : steps) {
      SCOPED_TRACE("PDF decoder, step " + std::to_string(n++));
      ASSERT_EQ(JBIG2PDFDEC_ReadBuffer(g, step.globals.data(), static_cast<uint32_t>(step.globals.size())), 0);
      ASSERT_EQ(JBIG2PDFDEC_ReadBuffer(d, step.page.data(), static_cast<uint32_t>(step.page.size())), 0);
      EXPECT_EQ(JBIG2PDFDEC_GetImageData(d), nullptr) << "a new stream has no page yet";
      JBIG2PDFDEC_SetGlobal(d, g);
      EXPECT_EQ(JBIG2PDFDEC_DecodeImage(d, 40, 24), step.pdf);
      const void* first = JBIG2PDFDEC_GetImageData(d);
      const Image firstPage = PdfOutput(d);
      if (step.pdf == 0) {
        EXPECT_EQ(firstPage, step.expected) << Describe(firstPage, step.expected);
      }
      EXPECT_EQ(JBIG2PDFDEC_DecodeImage(d, 40, 24), step.pdf);
      EXPECT_EQ(PdfOutput(d), firstPage) << "the repeated decode";
      // After a failure, the buffer the failed decode wrote is kept.
      if (step.pdf != 0) {
        EXPECT_EQ(JBIG2PDFDEC_GetImageData(d), first);
      }
    }
    JBIG2PDFDEC_ReleaseImage(d);
    JBIG2PDFDEC_ReleaseImage(g);
  }
}
