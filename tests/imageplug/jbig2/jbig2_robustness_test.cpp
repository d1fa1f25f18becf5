// Damaged and hostile streams: every prefix of fixture files and streams and random byte
// flips through every entry (embedded decoder, file plug-in, PDF decoder), and headers
// built to exhaust memory or time. Each ends with a status, clean under the sanitizers.
#include <gtest/gtest.h>

#include <algorithm>

#include "imageplug/codecs/plugin_harness.h"
#include "imageplug/jbig2/jbig2_pdf_decoder.h"
#include "tests/imageplug/jbig2/jbig2_symbol_fixtures.h"

using namespace jbig2test;
using tn::jbig2::JBIG2Decoder;

namespace {

// Pages 1..n made of the fixtures named, with end-of-page segments and the end of file.
std::vector<Segment> FixturePages(const std::vector<size_t>& which) {
  std::vector<Segment> out;
  uint32_t number = 0;
  for (size_t k = 0; k < which.size(); ++k) {
    const uint32_t page = static_cast<uint32_t>(k + 1);
    const std::vector<PageFixture> fixtures = PageFixtures(number, page);
    for (const Segment& s : fixtures[which[k] % fixtures.size()].segments) out.push_back(s);
    number = out.back().number + 1;
    out.push_back(Seg(number++, 49, page));
  }
  out.push_back(Seg(number, 51, 0));
  return out;
}

// Every page of a file through the plug-in.
void LoadAllPages(const Plugin& plugin, const std::vector<uint8_t>& file) {
  std::vector<uint8_t> copy(file);
  TovanicMemory* stream = codectest::OpenBytes(copy);
  TovanicIO io{};
  SetMemoryIO(&io);
  plugin.validate_proc(&io, stream);
  void* data = plugin.open_proc(&io, stream, true, false);
  const int pages = plugin.pagecount_proc(&io, stream, data);
  for (int p = pages - 1; p >= 0 && p >= pages - 4; --p) TOVANIC_Unload(plugin.load_proc(&io, stream, p, 0, data, nullptr));
  plugin.close_proc(&io, stream, data);
  TOVANIC_CloseMemory(stream);
}

void PdfDecode(const std::vector<uint8_t>& stream) {
  tn::jbig2::JBIG2PDFDecoder* d = JBIG2PDFDEC_PDFNewImage();
  JBIG2PDFDEC_ReadBuffer(d, stream.data(), static_cast<uint32_t>(stream.size()));
  JBIG2PDFDEC_DecodeImage(d, 64, 48);
  JBIG2PDFDEC_ReleaseImage(d);
}

template <typename F>
void Sweep(const std::vector<uint8_t>& bytes, int flips, uint64_t seed, F&& decode) {
  for (size_t n = 0; n <= bytes.size(); ++n) decode(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n)));
  tntest::Rng rng(seed);
  for (int i = 0; i < flips; ++i) {
    std::vector<uint8_t> damaged = bytes;
    const int count = 1 + static_cast<int>(rng.below(3));
    for (int k = 0; k < count; ++k)
      damaged[rng.below(static_cast<uint32_t>(damaged.size()))] ^= static_cast<uint8_t>(1 + rng.below(255));
    decode(damaged);
  }
}

}  // namespace

TEST(JBIG2Robustness, PrefixesAndFlipsOfFiles) {
  const Plugin plugin = codectest::MakePlugin(InitJBIG2, TOVANIC_FORMAT_JBIG2);
  codectest::MessageLog quiet;
  Sweep(WriteFile(FixturePages({5, 0}), true, 2), 150, 1, [&](const std::vector<uint8_t>& f) { LoadAllPages(plugin, f); });
  Sweep(WriteFile(FixturePages({6, 7}), false, -1), 150, 2, [&](const std::vector<uint8_t>& f) { LoadAllPages(plugin, f); });
  // Pages whose regions are of unknown length.
  const Image a = MakePicture(16, 8, 42);
  Segment second = UnknownLength(4, GenericRegion(a, 0, 0), 8);
  second.page = 2;
  Sweep(WriteFile({Seg(0, 48, 1, PageInfo(16, 8)), UnknownLength(1, GenericRegion(a, 0, 0), 8), Seg(2, 49, 1),
                   Seg(3, 48, 2, PageInfo(16, 8)), second, Seg(5, 49, 2), Seg(6, 51, 0)},
                  true, -1),
        150, 8, [&](const std::vector<uint8_t>& f) { LoadAllPages(plugin, f); });
}

TEST(JBIG2Robustness, PrefixesAndFlipsOfEmbeddedStreams) {
  std::vector<Segment> segments = FixturePages({5});
  segments.pop_back();
  const std::vector<uint8_t> refined = WriteEmbedded(segments);
  segments = FixturePages({6});
  segments.pop_back();
  const std::vector<uint8_t> striped = WriteEmbedded(segments);
  // Two stripes of regions of unknown length (types 38 and 39), found by the end of their
  // data.
  const Image a = MakePicture(16, 8, 41);
  const std::vector<uint8_t> unknown = WriteEmbedded(
      {Seg(0, 48, 1, PageInfo(16, 0xFFFFFFFFu, 0, 0, 0, 0x8000 | 8)), UnknownLength(1, GenericRegion(a, 0, 0), 8),
       Seg(2, 50, 1, EndOfStripe(7)), UnknownLength(3, GenericRegion(a, 0, 8), 8, 39), Seg(4, 49, 1)});
  for (const std::vector<uint8_t>* stream : {&refined, &striped, &unknown})
    Sweep(*stream, 150, 3, [](const std::vector<uint8_t>& s) { DecodeEmbedded(s); });
  Sweep(unknown, 40, 7, [](const std::vector<uint8_t>& s) { PdfDecode(s); });
  // The PDF decoder is a thin layer over the library, but reads the segment headers and,
  // for refinements of the page, the page the library made up to them.
  Sweep(striped, 40, 4, [](const std::vector<uint8_t>& s) { PdfDecode(s); });
  Sweep(refined, 40, 6, [](const std::vector<uint8_t>& s) { PdfDecode(s); });
  // Damaged global streams.
  const std::vector<uint8_t> page = WriteEmbedded({Seg(0, 48, 1, PageInfo(8, 8)), Seg(1, 49, 1)});
  Sweep(refined, 60, 5, [&](const std::vector<uint8_t>& g) { DecodeEmbedded(page, &g); });
}

TEST(JBIG2Robustness, HostileHeaders) {
  const Image im = MakePicture(16, 8, 1);
  {
    // A referred-to count of 2^29 - 1 in a few bytes: refused before any number is read.
    std::vector<uint8_t> stream = WriteEmbedded({Seg(0, 48, 1, PageInfo(16, 8))});
    const std::vector<uint8_t> header = {0, 0, 0, 1, 38, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0};
    stream.insert(stream.end(), header.begin(), header.end());
    EXPECT_EQ(DecodeEmbedded(stream).status, 1);
  }
  {
    // A page count of 0x7FFFFFFF in a small file: pages counted from the segments.
    JBIG2Decoder d(tn::jbig2::kFileMode);
    const std::vector<uint8_t> file = WriteFile(FixturePages({0}), true, 0x7FFFFFFF);
    d.SetData(file.data(), file.size());
    d.ReadHeader();
    EXPECT_EQ(d.GetStat(), 0);
    EXPECT_EQ(d.GetPageCount(), 1);
  }
  {
    // Header scans step over a region of unknown length by the end of its data: the pages
    // after it are counted and decode. Without that end they stop there: pages after it
    // are not counted, and decoding ends at that segment.
    for (bool ended : {true, false}) {
      SCOPED_TRACE(ended ? "end found" : "no end");
      Segment open = ended ? UnknownLength(1, GenericRegion(im, 0, 0), 8)
                           : Seg(1, 38, 1, GenericRegionSegment(im, 0, 0, 0, false, NominalAT(0),
                                                                EncodeGeneric(im, 0, false, NominalAT(0), false)));
      open.unknownLength = true;
      const std::vector<uint8_t> file = WriteFile({Seg(0, 48, 1, PageInfo(16, 8)), open, Seg(2, 49, 1),
                                                   Seg(3, 48, 2, PageInfo(16, 8)), Seg(4, 49, 2), Seg(5, 51, 0)},
                                                  true, -1);
      JBIG2Decoder d(tn::jbig2::kFileMode);
      d.SetData(file.data(), file.size());
      d.ReadHeader();
      EXPECT_EQ(d.GetStat(), 0);
      EXPECT_EQ(d.GetPageCount(), ended ? 2 : 1);
      EXPECT_EQ(d.SelectPage(0), ended ? 0 : 1);
      if (ended) {
        EXPECT_EQ(FromBitmap(*d.GetCurrentBitmap()), im);
      }
      EXPECT_EQ(d.SelectPage(ended ? 1 : 0), ended ? 0 : 1);
    }
  }
  {
    // Striped growth to the last row allowed, then one past it.
    for (int32_t y : {32768 - 8, 32768 - 7}) {
      const Embedded e = DecodeEmbedded(WriteEmbedded({Seg(0, 48, 1, PageInfo(16, 0xFFFFFFFFu, 0, 0, 0, 0x8000 | 8)),
                                                       Seg(1, 38, 1, GenericRegion(im, 0, y)), Seg(2, 49, 1)}));
      EXPECT_EQ(e.status, y == 32768 - 8 ? 0 : 2);
      EXPECT_EQ(e.page.h, y == 32768 - 8 ? 32768 : 0);
    }
  }
  {
    // Huge page and region sizes.
    const Embedded page = DecodeEmbedded(WriteEmbedded({Seg(0, 48, 1, PageInfo(0xFFFFFFFFu, 0xFFFFFFFFu)), Seg(1, 49, 1)}));
    EXPECT_EQ(page.status, 2);
    std::vector<uint8_t> region = GenericRegion(im, 0, 0);
    region[4] = 0x7F;  // height 0x7F000008
    EXPECT_EQ(DecodeEmbedded(WriteEmbedded({Seg(0, 48, 1, PageInfo(16, 8)), Seg(1, 38, 1, region), Seg(2, 49, 1)})).status, 2);
  }
}

TEST(JBIG2Robustness, SymbolAndHalftoneStreams) {
  // Every symbol fixture: random byte flips, and each segment's data cut short (its length
  // field following, so that the decoding procedures meet the end of their data); two of
  // them also as every prefix of the whole stream and through the plug-in.
  const std::vector<PageFixture> fixtures = SymbolPageFixtures();
  const Plugin plugin = codectest::MakePlugin(InitJBIG2, TOVANIC_FORMAT_JBIG2);
  codectest::MessageLog quiet;
  uint64_t seed = 10;
  for (const PageFixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    std::vector<Segment> segments = f.segments;
    segments.push_back(Seg(segments.back().number + 1, 49, 1));
    const std::vector<uint8_t> stream = WriteEmbedded(segments);
    tntest::Rng rng(seed++);
    for (int i = 0; i < 60; ++i) {
      std::vector<uint8_t> damaged = stream;
      const int count = 1 + static_cast<int>(rng.below(3));
      for (int k = 0; k < count; ++k)
        damaged[rng.below(static_cast<uint32_t>(damaged.size()))] ^= static_cast<uint8_t>(1 + rng.below(255));
      DecodeEmbedded(damaged);
    }
    for (size_t s = 1; s + 1 < segments.size(); ++s) {
      const size_t size = segments[s].data.size();
      const size_t step = size / 80 + 1;
      for (size_t keep = 0; keep < size; keep += step) {
        std::vector<Segment> cut = segments;
        cut[s].data.resize(keep);
        DecodeEmbedded(WriteEmbedded(cut));
      }
    }
  }
  for (size_t which : {size_t{1}, size_t{3}}) {
    std::vector<Segment> segments = fixtures[which].segments;
    segments.push_back(Seg(segments.back().number + 1, 49, 1));
    Sweep(WriteEmbedded(segments), 0, 0, [](const std::vector<uint8_t>& s) { DecodeEmbedded(s); });
    // The PDF decoder reads the headers and the fields that size things before the
    // library runs: flips of text, dictionary and halftone fields.
    Sweep(WriteEmbedded(segments), 60, seed++, [](const std::vector<uint8_t>& s) { PdfDecode(s); });
    segments.push_back(Seg(segments.back().number + 1, 51, 0));
    Sweep(WriteFile(segments, true, 1), 40, seed++, [&](const std::vector<uint8_t>& f) { LoadAllPages(plugin, f); });
  }
}

TEST(JBIG2Robustness, RetainedContextStreams) {
  // Dictionaries that start from retained contexts: random byte flips of every fixture
  // (the flags, the references and the templates among them), in one stream and with the
  // dictionaries as global segments; every prefix of the two refinement fixtures, and of
  // one through the plug-in.
  const std::vector<PageFixture> fixtures = ContextReuseFixtures();
  const Plugin plugin = codectest::MakePlugin(InitJBIG2, TOVANIC_FORMAT_JBIG2);
  codectest::MessageLog quiet;
  uint64_t seed = 90;
  for (const PageFixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    std::vector<Segment> segments = f.segments;
    segments.push_back(Seg(segments.back().number + 1, 49, 1));
    std::vector<Segment> globals, page;
    for (Segment s : segments) {
      if (s.type == 0) s.page = 0;
      (s.type == 0 ? globals : page).push_back(s);
    }
    const std::vector<uint8_t> globalStream = WriteEmbedded(globals), pageStream = WriteEmbedded(page);
    tntest::Rng rng(seed++);
    for (int i = 0; i < 60; ++i) {
      std::vector<uint8_t> damaged = WriteEmbedded(segments), damagedGlobals = globalStream;
      std::vector<uint8_t>& target = i % 2 == 0 ? damaged : damagedGlobals;
      const int count = 1 + static_cast<int>(rng.below(3));
      for (int k = 0; k < count; ++k)
        target[rng.below(static_cast<uint32_t>(target.size()))] ^= static_cast<uint8_t>(1 + rng.below(255));
      if (i % 2 == 0)
        DecodeEmbedded(damaged);
      else
        DecodeEmbedded(pageStream, &damagedGlobals);
    }
  }
  for (size_t which : {size_t{3}, size_t{4}}) {
    std::vector<Segment> segments = fixtures[which].segments;
    segments.push_back(Seg(segments.back().number + 1, 49, 1));
    Sweep(WriteEmbedded(segments), 0, 0, [](const std::vector<uint8_t>& s) { DecodeEmbedded(s); });
    if (which == 4) {
      segments.push_back(Seg(segments.back().number + 1, 51, 0));
      Sweep(WriteFile(segments, false, 1), 0, 0, [&](const std::vector<uint8_t>& f) { LoadAllPages(plugin, f); });
    }
  }
}

TEST(JBIG2Robustness, MutationRunReproducers) {
  // Streams of a hundred bytes or two that the library under the PDF decoder spent seconds
  // and hundreds of megabytes on (or, for the text region, never finished), and regions of
  // 2^31 columns that overflowed the bitmap's stride. Each is refused by both decoders.
  const Image im = MakePicture(16, 8, 2);
  {
    // A generic region 0x80000000 pixels wide (on pages of 8 x 8 and 260 x 140).
    std::vector<uint8_t> region = GenericRegion(im, 0, 0);
    region[0] = 0x80, region[1] = region[2] = region[3] = 0;
    for (uint32_t side : {8u, 260u}) {
      const std::vector<uint8_t> stream =
          WriteEmbedded({Seg(0, 48, 1, PageInfo(side, side)), Seg(1, 38, 1, region), Seg(2, 49, 1)});
      EXPECT_EQ(DecodeEmbedded(stream).status, 2);
      EXPECT_EQ(PdfDecode(stream, nullptr, side, side), 2);
    }
  }
  {
    // A pattern dictionary of 8388625 patterns of 4 x 4 (a collective bitmap 33554500
    // pixels wide) used by a halftone region.
    const std::vector<Image> pats = Patterns(4, 4, 4, 60);
    std::vector<uint8_t> dict = PatternDict(pats, 0);
    dict[3] = 0x00, dict[4] = 0x80, dict[5] = 0x00, dict[6] = 0x10;
    const Grid g = RandomGrid(40, 30, 0, 0, 0x400, 0, 4, 61);
    const std::vector<uint8_t> stream = WriteEmbedded({Seg(0, 16, 1, dict), Seg(1, 48, 1, PageInfo(160, 120)),
                                                       Seg(2, 23, 1, HalftoneRegion(160, 120, 0, 0, 0, 0, g, 2), {0}),
                                                       Seg(3, 49, 1)});
    EXPECT_EQ(DecodeEmbedded(stream).status, 2);
    EXPECT_EQ(PdfDecode(stream, nullptr, 160, 120), 2);
  }
  {
    // A global symbol dictionary of 22 symbols whose 5 bytes of coded data run out at once
    // (so that the library reads huge symbols from the data it makes up), and a text
    // region over it.
    DictParams p;
    p.templ = 2;
    p.at = NominalAT(2);
    const std::vector<uint8_t> globals =
        WriteEmbedded({Seg(0, 0, 0, SymbolDictSegment(p, 22, 22, {0x4A, 0x87, 0x7C, 0x25, 0x47}))});
    const std::vector<Image> glyphs = Glyphs(2, 62);
    std::vector<TextInstance> inst = Instances(12, 2, Pointers(glyphs), 300, 100, false, 63);
    const std::vector<uint8_t> stream = WriteEmbedded({Seg(1, 48, 1, PageInfo(300, 100)),
                                                       Seg(2, 6, 1, TextRegion(300, 100, 0, 0, 0, Pointers(glyphs), TextParams(), inst), {0}),
                                                       Seg(3, 49, 1)});
    EXPECT_NE(DecodeEmbedded(stream, &globals).status, 0);
    EXPECT_EQ(PdfDecode(stream, &globals, 300, 100), -1);
  }
  {
    // A text region that claims 2^32 - 1 instances in 2 bytes of coded data.
    const std::vector<Image> glyphs = Glyphs(2, 11);
    std::vector<DictSymbol> dict = Direct(glyphs);
    std::vector<TextInstance> inst = Instances(3, 2, Pointers(glyphs), 100, 100, false, 5);
    std::vector<uint8_t> region = TextRegion(1000, 1000, 0, 0, 0, Pointers(glyphs), TextParams(), inst);
    region[19] = region[20] = region[21] = region[22] = 0xFF;
    region.resize(23 + 2);
    const std::vector<uint8_t> stream =
        WriteEmbedded({Seg(0, 48, 1, PageInfo(1000, 1000)),
                       Seg(1, 0, 1, SymbolDictionary(DictParams(), {}, dict, {true, true})), Seg(2, 6, 1, region, {1}),
                       Seg(3, 49, 1)});
    EXPECT_EQ(DecodeEmbedded(stream).status, 1);
    EXPECT_EQ(PdfDecode(stream, nullptr, 1000, 1000), -1);
  }
}

TEST(JBIG2Robustness, WorkBoundsOfBothDecoders) {
  const Image im = MakePicture(16, 8, 3);
  {
    // A halftone region whose grid would draw its 100 x 100 patterns a pixel apart over a
    // 300 x 300 region (4096 cells, each covering a ninth of it): refused before any plane
    // is decoded. The same patterns side by side over the region are drawn.
    const std::vector<Image> pats = Patterns(2, 100, 100, 66);
    const Grid dense = RandomGrid(64, 64, 0, 0, 0x100, 0, 2, 67);
    const std::vector<uint8_t> stream =
        WriteEmbedded({Seg(0, 16, 1, PatternDict(pats, 0)), Seg(1, 48, 1, PageInfo(300, 300)),
                       Seg(2, 22, 1, HalftoneRegion(300, 300, 0, 0, 0, 0, dense, 1), {0}), Seg(3, 49, 1)});
    EXPECT_EQ(DecodeEmbedded(stream).status, 1);
    EXPECT_EQ(PdfDecode(stream, nullptr, 300, 300), -1);
    const Grid spaced = RandomGrid(3, 3, 0, 0, 0x6400, 0, 2, 68);
    const std::vector<uint8_t> fine =
        WriteEmbedded({Seg(0, 16, 1, PatternDict(pats, 0)), Seg(1, 48, 1, PageInfo(300, 300)),
                       Seg(2, 22, 1, HalftoneRegion(300, 300, 0, 0, 0, 0, spaced, 1), {0}), Seg(3, 49, 1)});
    const Embedded e = DecodeEmbedded(fine);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.page, DrawHalftone(300, 300, 0, 0, spaced, pats));
    EXPECT_EQ(PdfDecode(fine, nullptr, 300, 300), 0);
  }
  {
    // The PDF decoder reads the segment headers before the library runs: a page or region
    // side above 32768 is refused with 2 (as our decoder does), also from the global
    // segments, and the extended generic template with 6 (the library would read it as
    // template 0).
    std::vector<uint8_t> wide = GenericRegion(im, 0, 0);
    wide[2] = 0x80, wide[3] = 0x01;  // 32769 columns
    const std::vector<uint8_t> ext = ExtendedTemplateRegion(im);
    struct Case {
      const char* why;
      std::vector<Segment> segments;
      int status;
    };
    const Case cases[] = {
        {"page 32769 wide", {Seg(0, 48, 1, PageInfo(32769, 8)), Seg(1, 49, 1)}, 2},
        {"page 32769 high", {Seg(0, 48, 1, PageInfo(16, 32769)), Seg(1, 49, 1)}, 2},
        {"region 32769 wide", {Seg(0, 48, 1, PageInfo(16, 8)), Seg(1, 38, 1, wide), Seg(2, 49, 1)}, 2},
        {"extended template", {Seg(0, 48, 1, PageInfo(16, 8)), Seg(1, 38, 1, ext), Seg(2, 49, 1)}, 6},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.why);
      const std::vector<uint8_t> stream = WriteEmbedded(c.segments);
      EXPECT_EQ(DecodeEmbedded(stream).status, c.status);
      EXPECT_EQ(PdfDecode(stream, nullptr, 16, 8), c.status);
    }
    const std::vector<uint8_t> globals = WriteEmbedded({Seg(0, 36, 0, wide)});
    const std::vector<uint8_t> page =
        WriteEmbedded({Seg(1, 48, 1, PageInfo(16, 8)), Seg(2, 38, 1, GenericRegion(im, 0, 0)), Seg(3, 49, 1)});
    EXPECT_EQ(PdfDecode(page, &globals, 16, 8), 2);
    EXPECT_EQ(PdfDecode(page, nullptr, 16, 8), 0);
  }
}

// Text regions of any instance count. Legal regions that code their instances very
// densely decode to jbig2dec's page through both decoders (the PDF decoder has our decoder
// check the regions that claim more than 256 instances per byte of coded data, plus 4096,
// before the library decodes them: swept on a region padded up to that bound and one byte
// short of it). A region whose instances run on past its coded data is refused by our
// decoder once it has been fed a few made-up bytes (each good for at most 8 * 32768
// decisions), whatever count it claims, and so by the PDF decoder.
TEST(JBIG2Robustness, TextRegionInstanceBoundOfBothDecoders) {
  Image dot(1, 1);
  dot.set(0, 0, 1);
  const std::vector<const Image*> dots = {&dot};
  std::vector<DictSymbol> dotDictionary = Direct({dot});
  auto dotStream = [&](int w, int h, const std::vector<uint8_t>& region) {
    return WriteEmbedded({Seg(0, 48, 1, PageInfo(w, h)),
                          Seg(1, 0, 1, SymbolDictionary(DictParams(), {}, dotDictionary, {true})),
                          Seg(2, 6, 1, region, {1}), Seg(3, 49, 1)});
  };
  // Bytes before the coded instances of a region without refinement.
  constexpr size_t kTextHeader = 23;

  std::vector<TextInstance> onePlace(10240);
  for (TextInstance& t : onePlace) t.x = 3, t.y = 2;
  std::vector<TextInstance> grid;
  for (int y = 0; y < 1024; y += 2)
    for (int x = 0; x < 1024; x += 2) {
      TextInstance t;
      t.x = x, t.y = y;
      grid.push_back(t);
    }
  struct Dense {
    const char* why;
    int w, h;
    std::vector<TextInstance>* instances;
  };
  const Dense dense[] = {{"10240 instances of a dot at one place", 8, 4, &onePlace},
                         {"a 1024 x 1024 grid of dots every other pixel", 1024, 1024, &grid}};
  for (const Dense& c : dense) {
    SCOPED_TRACE(c.why);
    const std::vector<uint8_t> region = TextRegion(c.w, c.h, 0, 0, 0, dots, TextParams(), *c.instances);
    EXPECT_GT(c.instances->size(), 256 * (region.size() - kTextHeader) + 4096);
    const std::vector<uint8_t> stream = dotStream(c.w, c.h, region);
    std::vector<Image> reference;
    ASSERT_TRUE(Jbig2decPages(stream, "dense_text", &reference, true));
    ASSERT_EQ(reference.size(), 1u);
    EXPECT_EQ(reference[0], DrawText(c.w, c.h, dots, TextParams(), *c.instances));
    const Embedded ours = DecodeEmbedded(stream);
    EXPECT_EQ(ours.status, 0);
    EXPECT_EQ(ours.page, reference[0]) << Describe(ours.page, reference[0]);
    Image pdf;
    EXPECT_EQ(PdfDecode(stream, nullptr, c.w, c.h, &pdf), 0);
    EXPECT_EQ(pdf, reference[0]) << Describe(pdf, reference[0]);
  }

  // At the PDF decoder's bound: 256 * 24 + 4096 instances at one place, with the coded
  // data padded to 24 bytes (the library alone decodes them) and to 23 (checked first).
  constexpr uint32_t kBytes = 24;
  std::vector<TextInstance> instances(256 * kBytes + 4096);
  for (TextInstance& t : instances) t.x = 3, t.y = 2;
  const std::vector<uint8_t> region = TextRegion(8, 4, 0, 0, 0, dots, TextParams(), instances);
  ASSERT_LT(region.size() - kTextHeader, kBytes);
  Image page(8, 4);
  page.set(3, 2, 1);
  for (uint32_t bytes : {kBytes, kBytes - 1}) {
    SCOPED_TRACE(std::to_string(bytes) + " bytes of coded data");
    std::vector<uint8_t> padded = region;
    padded.resize(kTextHeader + bytes, 0);
    const std::vector<uint8_t> stream = dotStream(8, 4, padded);
    const Embedded ours = DecodeEmbedded(stream);
    EXPECT_EQ(ours.status, 0);
    EXPECT_EQ(ours.page, page);
    Image pdf;
    EXPECT_EQ(PdfDecode(stream, nullptr, 8, 4, &pdf), 0);
    EXPECT_EQ(pdf, page);
  }

  // Regions claiming 2^32 - 1 instances whose coded data end after the instances coded
  // (with and without refinement, every instance at one place or spread out), or hold only
  // a marker: refused once the decoder is exhausted, after the margin of made-up bytes.
  const std::vector<Image> glyphs = Glyphs(3, 70);
  std::vector<DictSymbol> glyphDictionary = Direct(glyphs);
  TextParams refined;
  refined.refine = true;
  refined.rat = RefinementAT();
  std::vector<TextInstance> spread = Instances(40, 3, Pointers(glyphs), 60, 40, true, 71);
  const std::vector<uint8_t> spreadRegion = TextRegion(60, 40, 0, 0, 0, Pointers(glyphs), refined, spread);
  auto glyphStream = [&](const std::vector<uint8_t>& region) {
    return WriteEmbedded({Seg(0, 48, 1, PageInfo(60, 40)),
                          Seg(1, 0, 1, SymbolDictionary(DictParams(), {}, glyphDictionary, {true, true, true})),
                          Seg(2, 6, 1, region, {1}), Seg(3, 49, 1)});
  };
  const std::vector<uint8_t> spreadStream = glyphStream(spreadRegion);
  EXPECT_EQ(DecodeEmbedded(spreadStream).page, DrawText(60, 40, Pointers(glyphs), refined, spread));
  // A large symbol drawn over and over at one place: once the data end, the contexts so
  // trained decode further instances at a few decisions each.
  const Image block = Filled(200, 200, 1);
  std::vector<DictSymbol> blockDictionary = Direct({block});
  std::vector<TextInstance> stacked(2000);
  const std::vector<uint8_t> stackedRegion = TextRegion(200, 200, 0, 0, 0, {&block}, TextParams(), stacked);
  auto blockStream = [&](const std::vector<uint8_t>& region) {
    return WriteEmbedded({Seg(0, 48, 1, PageInfo(200, 200)),
                          Seg(1, 0, 1, SymbolDictionary(DictParams(), {}, blockDictionary, {true})),
                          Seg(2, 6, 1, region, {1}), Seg(3, 49, 1)});
  };
  EXPECT_EQ(DecodeEmbedded(blockStream(stackedRegion)).page, block);
  auto claimAll = [](std::vector<uint8_t> region, size_t countAt) {
    for (size_t i = 0; i < 4; ++i) region[countAt + i] = 0xFF;
    return region;
  };
  const std::vector<uint8_t> onePlaceRegion = TextRegion(8, 4, 0, 0, 0, dots, TextParams(), onePlace);
  struct RunsOn {
    const char* why;
    std::vector<uint8_t> stream;
    uint32_t w, h;
  };
  const RunsOn runsOn[] = {
      {"10240 instances at one place", dotStream(8, 4, claimAll(onePlaceRegion, kTextHeader - 4)), 8, 4},
      {"a marker only", dotStream(8, 4, TextRegionSegment(8, 4, 0, 0, 0, TextParams(), 0xFFFFFFFFu, {0xFF, 0xAC})),
       8, 4},
      {"40 instances spread out, some refined", glyphStream(claimAll(spreadRegion, kTextHeader)), 60, 40},
      {"2000 instances of a 200 x 200 symbol at one place", blockStream(claimAll(stackedRegion, kTextHeader - 4)), 200,
       200},
  };
  for (const RunsOn& c : runsOn) {
    SCOPED_TRACE(c.why);
    JBIG2Decoder d(tn::jbig2::kEmbeddedMode);
    d.SetData(c.stream.data(), c.stream.size());
    d.DecodeImage();
    // Refused as exhausted, or earlier where the made-up instances break another rule.
    EXPECT_NE(d.GetStat(), 0);
    const tn::jbig2::JBIG2Arithmetic* mq = d.GetArithmeticDecoder();
    EXPECT_LE(mq->OverrunBytes(), tn::jbig2::JBIG2Arithmetic::kOverrunMargin + 1);
    EXPECT_TRUE(mq->Exhausted() || d.GetStat() != 1) << d.GetStat();
    EXPECT_NE(PdfDecode(c.stream, nullptr, c.w, c.h), 0);
  }

  // Damaged copies of the densest region and of the refined one end with a status, through
  // both decoders.
  codectest::MessageLog quiet;
  auto both = [](const std::vector<uint8_t>& s) {
    DecodeEmbedded(s);
    PdfDecode(s);
  };
  Sweep(dotStream(8, 4, onePlaceRegion), 150, 72, both);
  Sweep(spreadStream, 150, 73, both);
}

TEST(JBIG2Robustness, HostileRefinementsOfThePage) {
  // Refinements without a referred segment whose fields reach far: the PDF decoder
  // compares the library's reference with T.88's on the page the library made, and must
  // stay on that page. Each stream is refused, fails or decodes; our decoder answers too.
  const Image im = MakePicture(16, 8, 4);
  const Image small = MakePicture(4, 3, 5);
  auto refinement = [&](uint32_t w, uint32_t h, uint32_t x, uint32_t y, int8_t atX, int8_t atY) {
    AT at = RefinementAT();
    at.x[1] = atX, at.y[1] = atY;
    const Image reference = Crop(im, 0, 0, 4, 3);
    std::vector<uint8_t> data =
        RefinementRegionSegment(small, 0, 0, 0, true, at, EncodeRefinement(small, reference, 0, true, 0, 0, at));
    std::vector<uint8_t> info = RegionInfo(w, h, static_cast<int32_t>(x), static_cast<int32_t>(y), 4);
    std::copy(info.begin(), info.end(), data.begin());
    return data;
  };
  struct Case {
    const char* why;
    std::vector<uint8_t> data;
    uint8_t striping;
  };
  const Case cases[] = {
      {"location 0xFFFFFFFF", refinement(4, 3, 0xFFFFFFFFu, 0xFFFFFFFFu, -1, -1), 0},
      {"location 0x80000000", refinement(4, 3, 0x80000000u, 0x80000000u, -1, -1), 0},
      {"adaptive pixel (-128, -128)", refinement(4, 3, 5, 2, -128, -128), 0},
      {"adaptive pixel (127, 127)", refinement(4, 3, 0, 0, 127, 127), 0},
      {"32768 x 32768 at (1, 1)", refinement(32768, 32768, 1, 1, 127, 127), 0},
      {"0 x 0 at (3, 3)", refinement(0, 0, 3, 3, -1, -1), 0},
      {"on a striped page of unknown height", refinement(4, 3, 2, 6, 3, 3), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::vector<uint8_t> page =
        c.striping ? PageInfo(16, 0xFFFFFFFFu, 0, 0, 0, 0x8000 | 8) : PageInfo(16, 8);
    const std::vector<uint8_t> stream = WriteEmbedded(
        {Seg(0, 48, 1, page), Seg(1, 38, 1, GenericRegion(im, 0, 0)), Seg(2, 42, 1, c.data), Seg(3, 49, 1)});
    const int status = PdfDecode(stream, nullptr, 16, 8);
    EXPECT_TRUE(status == 0 || status == 6 || status == -1) << status;
    DecodeEmbedded(stream);
  }
}
