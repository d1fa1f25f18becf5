// Symbol dictionaries, text regions, pattern dictionaries and halftone regions against the
// jbig2dec tool: every symbol fixture is first decoded by jbig2dec to the intended page,
// then by our decoder (JBIG2DEC_, with the dictionaries also as global segments), by the
// PDF decoder (JBIG2PDFDEC_, the same two ways) and by the file plug-in to the same pixels.
// Dictionaries that start from the coding contexts an earlier one retained, which jbig2dec
// does not decode, are proved by PDFium instead.
#include <gtest/gtest.h>

#include "imageplug/codecs/plugin_harness.h"
#include "imageplug/jbig2/jbig2_pdf_decoder.h"
#include "tests/imageplug/jbig2/jbig2_symbol_fixtures.h"

using namespace jbig2test;

namespace {

// The first page of a file through the file plug-in (empty when it does not load).
Image PluginPage(const std::vector<uint8_t>& file) {
  const std::vector<Image> pages = LoadFilePages(file);
  return pages.empty() ? Image() : pages[0];
}

bool IsDictionary(const Segment& s) { return s.type == 0 || s.type == 16; }

}  // namespace

TEST(JBIG2SymbolOracle, FixturesMatchJbig2dec) {
  const std::vector<PageFixture> fixtures = SymbolPageFixtures();
  ASSERT_EQ(fixtures.size(), 5u);
  int n = 0;
  for (const PageFixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    std::vector<Segment> segments = f.segments;
    segments.push_back(Seg(segments.back().number + 1, 49, 1));
    const std::vector<uint8_t> stream = WriteEmbedded(segments);
    std::vector<Image> reference;
    ASSERT_TRUE(Jbig2decPages(stream, "symbols" + std::to_string(n), &reference, true));
    ASSERT_EQ(reference.size(), 1u);
    ASSERT_EQ(reference[0], f.page) << "fixture: " << Describe(reference[0], f.page);

    const Embedded ours = DecodeEmbedded(stream);
    EXPECT_EQ(ours.status, 0);
    EXPECT_EQ(ours.page, f.page) << Describe(ours.page, f.page);
    int pdfStatus = -1;
    const Image pdf = PdfPage(stream, nullptr, f.page.w, f.page.h, &pdfStatus);
    EXPECT_EQ(pdfStatus, 0);
    EXPECT_EQ(pdf, f.page) << Describe(pdf, f.page);

    // The dictionaries as global segments (page association 0), as a PDF file holds them.
    std::vector<Segment> globals, page;
    for (Segment s : segments) {
      if (IsDictionary(s)) {
        s.page = 0;
        globals.push_back(s);
      } else {
        page.push_back(s);
      }
    }
    const std::vector<uint8_t> globalStream = WriteEmbedded(globals), pageStream = WriteEmbedded(page);
    ASSERT_TRUE(Jbig2decPages(pageStream, "symbols_global" + std::to_string(n), &reference, true, &globalStream));
    ASSERT_EQ(reference[0], f.page) << "fixture: " << Describe(reference[0], f.page);
    const Embedded split = DecodeEmbedded(pageStream, &globalStream);
    EXPECT_EQ(split.status, 0);
    EXPECT_EQ(split.page, f.page) << Describe(split.page, f.page);
    const Image pdfSplit = PdfPage(pageStream, &globalStream, f.page.w, f.page.h, &pdfStatus);
    EXPECT_EQ(pdfStatus, 0);
    EXPECT_EQ(pdfSplit, f.page) << Describe(pdfSplit, f.page);

    // A stand-alone file, random-access organisation, through the plug-in.
    segments.push_back(Seg(segments.back().number + 1, 51, 0));
    const std::vector<uint8_t> file = WriteFile(segments, false, 1);
    ASSERT_TRUE(Jbig2decPages(file, "symbols_file" + std::to_string(n++), &reference));
    ASSERT_EQ(reference[0], f.page);
    EXPECT_EQ(PluginPage(file), f.page);
  }
}

// Symbol dictionaries that start from the bitmap coding contexts an earlier dictionary
// retained: PDFium decodes each fixture to the intended page first (in one stream, and
// with the dictionaries as global segments), then our decoder and the file plug-in must
// give the same pixels. The PDF decoder's library does not decode such dictionaries, and
// the PDF decoder refuses them (6).
TEST(JBIG2SymbolOracle, RetainedContextsMatchPdfium) {
  const std::vector<PageFixture> fixtures = ContextReuseFixtures();
  ASSERT_EQ(fixtures.size(), 6u);
  int n = 0;
  for (const PageFixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    const std::string name = "reuse" + std::to_string(n++);
    std::vector<Segment> segments = f.segments;
    segments.push_back(Seg(segments.back().number + 1, 49, 1));
    const std::vector<uint8_t> stream = WriteEmbedded(segments);
    Image reference;
    ASSERT_EQ(DecodeWithPdfium(stream, nullptr, f.page.w, f.page.h, name, &reference), PdfiumResult::kPage);
    ASSERT_EQ(reference, f.page) << "fixture: " << Describe(reference, f.page);
    const Embedded ours = DecodeEmbedded(stream);
    EXPECT_EQ(ours.status, 0);
    EXPECT_EQ(ours.page, f.page) << Describe(ours.page, f.page);
    int pdfStatus = -1;
    PdfPage(stream, nullptr, f.page.w, f.page.h, &pdfStatus);
    EXPECT_EQ(pdfStatus, 6);

    std::vector<Segment> globals, page;
    for (Segment s : segments) {
      if (IsDictionary(s)) {
        s.page = 0;
        globals.push_back(s);
      } else {
        page.push_back(s);
      }
    }
    const std::vector<uint8_t> globalStream = WriteEmbedded(globals), pageStream = WriteEmbedded(page);
    ASSERT_EQ(DecodeWithPdfium(pageStream, &globalStream, f.page.w, f.page.h, name + "_global", &reference),
              PdfiumResult::kPage);
    ASSERT_EQ(reference, f.page) << "fixture: " << Describe(reference, f.page);
    const Embedded split = DecodeEmbedded(pageStream, &globalStream);
    EXPECT_EQ(split.status, 0);
    EXPECT_EQ(split.page, f.page) << Describe(split.page, f.page);
    PdfPage(pageStream, &globalStream, f.page.w, f.page.h, &pdfStatus);
    EXPECT_EQ(pdfStatus, 6);

    segments.push_back(Seg(segments.back().number + 1, 51, 0));
    EXPECT_EQ(PluginPage(WriteFile(segments, true, 1)), f.page);
    EXPECT_EQ(PluginPage(WriteFile(segments, false, 1)), f.page);
  }
}

// Contexts that were not retained, or retained for other templates, give the dictionary
// no defined start: our decoder refuses such streams with 1 (no symbols, no page from
// wrong ones). PDFium fails on them too, except where the tables are of one size
// (templates 2 and 3), which it copies as they are.
TEST(JBIG2SymbolOracle, UnusableRetainedContextsAreRefused) {
  const std::vector<Image> a = Glyphs(3, 81), b = Glyphs(3, 82);
  DictParams plain, template1, template2, template3, refining, refining1;
  template1.templ = 1;
  template1.at = NominalAT(1);
  template2.templ = 2;
  template2.at = NominalAT(2);
  template3.templ = 3;
  template3.at = NominalAT(3);
  refining.refagg = true;
  refining.rat = RefinementAT();
  refining1.refagg = true;
  refining1.rtemplate = 1;
  struct Case {
    const char* name;
    DictParams first, second;
    uint16_t firstFlags;
    PdfiumResult pdfium;
  };
  const Case cases[] = {
      {"the earlier dictionary retained nothing", plain, plain, 0, PdfiumResult::kFailed},
      {"generic tables of another size", template1, plain, 0x200, PdfiumResult::kFailed},
      {"generic tables of another template, one size", template2, template3, 0x200, PdfiumResult::kPage},
      {"no refinement tables retained", plain, refining, 0x200, PdfiumResult::kFailed},
      {"refinement tables of another size", refining, refining1, 0x200, PdfiumResult::kFailed},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first dictionary codes three glyphs (a refining one: refinements of a plain
    // dictionary's glyphs); the second, referring to it, is coded on from its contexts.
    const std::vector<const Image*> glyphs = Pointers(a);
    MQEncoder kept(1);
    std::vector<const Image*> e0, ea, eb;
    std::vector<Segment> segments = {Seg(0, 48, 1, PageInfo(64, 32))};
    std::vector<DictSymbol> d0 = Direct(a), da = c.first.refagg ? RefinedSymbols(glyphs, {0, 1, 2}, 811) : Direct(a);
    if (c.first.refagg) {
      segments.push_back(Seg(1, 0, 1, ChainedDictionary(plain, {}, d0, std::vector<bool>(3, true), nullptr, nullptr, 0, &e0)));
      segments.push_back(Seg(2, 0, 1,
                             ChainedDictionary(c.first, glyphs, da, {false, false, false, true, true, true}, nullptr,
                                               &kept, c.firstFlags, &ea),
                             {1}));
    } else {
      segments.push_back(
          Seg(1, 0, 1, ChainedDictionary(c.first, {}, da, std::vector<bool>(3, true), nullptr, &kept, c.firstFlags, &ea)));
    }
    const uint32_t previous = segments.back().number;
    std::vector<DictSymbol> db = c.second.refagg ? RefinedSymbols(ea, {2, 1}, 812) : Direct(b);
    segments.push_back(Seg(previous + 1, 0, 1,
                           ChainedDictionary(c.second, ea, db, std::vector<bool>(ea.size() + db.size(), true), &kept,
                                             nullptr, 0x100, &eb),
                           {previous}));
    TextParams tp;
    std::vector<TextInstance> inst = Instances(8, static_cast<uint32_t>(eb.size()), eb, 64, 32, false, 813);
    segments.push_back(Seg(previous + 2, 6, 1, TextRegion(64, 32, 0, 0, 0, eb, tp, inst), {previous + 1}));
    segments.push_back(Seg(previous + 3, 49, 1));
    const std::vector<uint8_t> stream = WriteEmbedded(segments);
    Image reference;
    EXPECT_EQ(DecodeWithPdfium(stream, nullptr, 64, 32, "reuse_refused" + std::to_string(n++), &reference), c.pdfium);
    const Embedded ours = DecodeEmbedded(stream);
    EXPECT_EQ(ours.status, 1);
  }
}
