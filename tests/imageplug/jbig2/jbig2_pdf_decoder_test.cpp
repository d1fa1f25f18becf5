// The PDF JBIG2 decoder over PDFium's module (here a layer over libjbig2dec): buffer
// sizes, the shared global context, statuses, release through the other family, its
// pixels against our own decoder's, poppler reading the same streams from a PDF, and the
// streams its library decodes to another page than T.88 gives, which it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "imageplug/jbig2/jbig2_pdf_decoder.h"
#include "tests/imageplug/jbig2/jbig2_symbol_fixtures.h"

using namespace jbig2test;
using tn::jbig2::JBIG2PDFDecoder;

namespace {

std::vector<uint8_t> Stream(const PageFixture& f) {
  std::vector<Segment> s = f.segments;
  s.push_back(Seg(s.back().number + 1, 49, 1));
  return WriteEmbedded(s);
}

// The page of the PDF decoder (1 = white rows) as a fixture image (1 = black).
Image PdfPage(JBIG2PDFDecoder* d, int w, int h) {
  const auto* bits = static_cast<const uint8_t*>(JBIG2PDFDEC_GetImageData(d));
  const int stride = JBIG2PDFDEC_GetImageStride(d);
  Image im(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) im.set(x, y, 1 - ((bits[y * stride + x / 8] >> (7 - x % 8)) & 1));
  return im;
}

}  // namespace

TEST(JBIG2PdfDecoder, OutputRowsAreWholeWords) {
  const PageFixture f = PageFixtures()[0];
  const std::vector<uint8_t> stream = Stream(f);
  struct Case {
    uint32_t width;
    int stride;
  };
  for (const Case& c : {Case{1, 4}, Case{33, 8}, Case{32, 4}, Case{0, 0}}) {
    JBIG2PDFDecoder* d = JBIG2PDFDEC_PDFNewImage();
    ASSERT_EQ(JBIG2PDFDEC_ReadBuffer(d, stream.data(), static_cast<uint32_t>(stream.size())), 0);
    EXPECT_EQ(JBIG2PDFDEC_DecodeImage(d, c.width, 3), 0);
    EXPECT_EQ(JBIG2PDFDEC_GetImageStride(d), c.stride) << c.width;
    EXPECT_EQ(JBIG2PDFDEC_GetImageWidth(d), static_cast<int>(c.width));
    EXPECT_EQ(JBIG2PDFDEC_GetImageHeight(d), 3);
    JBIG2PDFDEC_ReleaseImage(d);
  }
}

TEST(JBIG2PdfDecoder, PixelsAreOurDecodersInverted) {
  int n = 0;
  for (const PageFixture& f : PageFixtures()) {
    SCOPED_TRACE(f.name);
    const std::vector<uint8_t> stream = Stream(f);
    const Embedded ours = DecodeEmbedded(stream);
    ASSERT_EQ(ours.page, f.page);
    JBIG2PDFDecoder* d = TOVANIC_JB2PDF_NewImage();
    ASSERT_EQ(TOVANIC_JB2PDF_ReadBuffer(d, stream.data(), static_cast<int32_t>(stream.size())), 0);
    ASSERT_EQ(TOVANIC_JB2PDF_DecodeImage(d, static_cast<uint32_t>(f.page.w), static_cast<uint32_t>(f.page.h)), 0);
    EXPECT_EQ(TOVANIC_JB2PDF_GetImageStride(d), (f.page.w + 31) / 32 * 4);
    EXPECT_EQ(PdfPage(d, f.page.w, f.page.h), ours.page);
    // Asked for more rows and columns than the page has (an image dictionary larger than
    // the page): the page where it is, white everywhere else.
    ASSERT_EQ(TOVANIC_JB2PDF_DecodeImage(d, static_cast<uint32_t>(f.page.w + 41), static_cast<uint32_t>(f.page.h + 3)), 0);
    Image larger(f.page.w + 41, f.page.h + 3);
    ComposeInto(larger, ours.page, 0, 0, 4);
    EXPECT_EQ(PdfPage(d, larger.w, larger.h), larger) << Describe(PdfPage(d, larger.w, larger.h), larger);
    // Bytes after the end of the page (a PDF stream padded) are not the page's.
    std::vector<uint8_t> padded = stream;
    padded.insert(padded.end(), 40, 0xFF);
    ASSERT_EQ(TOVANIC_JB2PDF_ReadBuffer(d, padded.data(), static_cast<int32_t>(padded.size())), 0);
    ASSERT_EQ(TOVANIC_JB2PDF_DecodeImage(d, static_cast<uint32_t>(f.page.w), static_cast<uint32_t>(f.page.h)), 0);
    EXPECT_EQ(PdfPage(d, f.page.w, f.page.h), ours.page);
    EXPECT_EQ(TOVANIC_JB2PDF_ReleaseImage(d), 0);
    ++n;
  }
  EXPECT_GT(n, 0);
}

TEST(JBIG2PdfDecoder, GlobalContextIsMadeOnce) {
  const std::vector<uint8_t> globals = WriteEmbedded({Seg(9, 62, 0, {0x00, 0x00, 0x00, 0x00})});
  const PageFixture f = PageFixtures()[1];
  const std::vector<uint8_t> stream = Stream(f);
  JBIG2PDFDecoder* global = JBIG2PDFDEC_PDFNewImage();
  ASSERT_EQ(JBIG2PDFDEC_ReadBuffer(global, globals.data(), static_cast<uint32_t>(globals.size())), 0);
  EXPECT_EQ(global->GetGlobalContext(), nullptr);
  const tn::jbig2::pdfium::CJBig2_Context* made = nullptr;
  for (int i = 0; i < 2; ++i) {
    JBIG2PDFDecoder* d = JBIG2PDFDEC_PDFNewImage();
    JBIG2PDFDEC_ReadBuffer(d, stream.data(), static_cast<uint32_t>(stream.size()));
    JBIG2PDFDEC_SetGlobal(d, global);
    ASSERT_EQ(JBIG2PDFDEC_DecodeImage(d, static_cast<uint32_t>(f.page.w), static_cast<uint32_t>(f.page.h)), 0);
    EXPECT_EQ(PdfPage(d, f.page.w, f.page.h), f.page);
    if (i == 0) made = global->GetGlobalContext();
    EXPECT_NE(made, nullptr);
    EXPECT_EQ(global->GetGlobalContext(), made);
    JBIG2DEC_ReleaseImage(d);  // either family's release deletes either kind
  }
  EXPECT_EQ(TOVANIC_JB2PDF_ReleaseImage(global), 0);
}

TEST(JBIG2PdfDecoder, Statuses) {
  EXPECT_EQ(TOVANIC_JB2PDF_ReleaseImage(nullptr), 0);
  JBIG2PDFDEC_ReleaseImage(nullptr);
  EXPECT_EQ(JBIG2PDFDEC_GetImageData(nullptr), nullptr);
  EXPECT_NE(JBIG2PDFDEC_DecodeImage(nullptr, 1, 1), 0);
  const std::vector<uint8_t> stream = Stream(PageFixtures()[0]);
  {
    // A failed copy: the decode answers 3 and never reaches the module (the linked global
    // object gets no context).
    JBIG2PDFDecoder* global = JBIG2PDFDEC_PDFNewImage();
    JBIG2PDFDEC_ReadBuffer(global, stream.data(), static_cast<uint32_t>(stream.size()));
    JBIG2PDFDecoder* d = JBIG2PDFDEC_PDFNewImage();
    JBIG2PDFDEC_SetGlobal(d, global);
    EXPECT_EQ(JBIG2PDFDEC_ReadBuffer(d, stream.data(), 0x80000000u), 3);
    EXPECT_EQ(JBIG2PDFDEC_DecodeImage(d, 10, 10), 3);
    EXPECT_EQ(global->GetGlobalContext(), nullptr);
    EXPECT_EQ(JBIG2PDFDEC_GetLastStatus(d), 3);
    JBIG2PDFDEC_ReleaseImage(d);
    JBIG2PDFDEC_ReleaseImage(global);
  }
  {
    // Sizes whose buffer cannot exist: 3, computed without wrapping.
    JBIG2PDFDecoder* d = JBIG2PDFDEC_PDFNewImage();
    JBIG2PDFDEC_ReadBuffer(d, stream.data(), static_cast<uint32_t>(stream.size()));
    EXPECT_EQ(JBIG2PDFDEC_DecodeImage(d, 0xFFFFFFFFu, 0xFFFFFFFFu), 3);
    EXPECT_EQ(JBIG2PDFDEC_GetImageData(d), nullptr);
    JBIG2PDFDEC_ReleaseImage(d);
  }
  {
    // A symbol dictionary that starts from the contexts an earlier one retained: the
    // library does not decode it (and would leave the page blank), so it is refused with 6
    // before the library runs. Our own decoder decodes it.
    const std::vector<Image> glyphs = Glyphs(3, 5);
    std::vector<DictSymbol> first = Direct(glyphs), second = Direct(Glyphs(2, 6));
    MQEncoder kept(1);
    const std::vector<uint8_t> retained = SymbolDictSegment(
        DictParams(), 3, 3, EncodeSymbolDictionary(DictParams(), {}, first, {true, true, true}, nullptr, &kept), 0x200);
    const std::vector<uint8_t> used = SymbolDictSegment(
        DictParams(), 5, 2,
        EncodeSymbolDictionary(DictParams(), Pointers(glyphs), second, std::vector<bool>(5, true), &kept), 0x100);
    const std::vector<const Image*> symbols = {&glyphs[0], &glyphs[1], &glyphs[2], &second[0].image, &second[1].image};
    std::vector<TextInstance> inst = Instances(6, 5, symbols, 40, 20, false, 7);
    const std::vector<uint8_t> s =
        WriteEmbedded({Seg(0, 48, 1, PageInfo(40, 20)), Seg(1, 0, 1, retained), Seg(2, 0, 1, used, {1}),
                       Seg(3, 6, 1, TextRegion(40, 20, 0, 0, 0, symbols, TextParams(), inst), {2}), Seg(4, 49, 1)});
    JBIG2PDFDecoder* d = JBIG2PDFDEC_PDFNewImage();
    JBIG2PDFDEC_ReadBuffer(d, s.data(), static_cast<uint32_t>(s.size()));
    EXPECT_EQ(JBIG2PDFDEC_DecodeImage(d, 40, 20), 6);
    JBIG2PDFDEC_ReleaseImage(d);
    const Embedded ours = DecodeEmbedded(s);
    EXPECT_EQ(ours.status, 0);
    const Image page = DrawText(40, 20, symbols, TextParams(), inst);
    EXPECT_EQ(ours.page, page) << Describe(ours.page, page);
  }
  {
    // A stream without a page: the module's failure status.
    JBIG2PDFDecoder* d = JBIG2PDFDEC_PDFNewImage();
    const uint8_t junk[] = {1, 2, 3};
    EXPECT_EQ(TOVANIC_JB2PDF_ReadBuffer(d, junk, -1), 1);
    JBIG2PDFDEC_ReadBuffer(d, junk, 3);
    EXPECT_EQ(JBIG2PDFDEC_DecodeImage(d, 8, 8), -1);
    EXPECT_EQ(JBIG2PDFDEC_GetLastStatus(d), -1);
    JBIG2PDFDEC_ReleaseImage(d);
  }
}

TEST(JBIG2PdfDecoder, PopplerReadsTheSameImage) {
  const PageFixture f = PageFixtures()[4];
  const std::vector<uint8_t> stream = Stream(f);
  const std::vector<uint8_t> globals = WriteEmbedded({Seg(9, 62, 0, {0x00, 0x00, 0x00, 0x00})});
  const Image poppler = DecodeWithPoppler(stream, &globals, f.page.w, f.page.h, "jbig2");
  ASSERT_EQ(poppler, f.page) << Describe(poppler, f.page);

  JBIG2PDFDecoder* g = JBIG2PDFDEC_PDFNewImage();
  JBIG2PDFDEC_ReadBuffer(g, globals.data(), static_cast<uint32_t>(globals.size()));
  JBIG2PDFDecoder* d = JBIG2PDFDEC_PDFNewImage();
  JBIG2PDFDEC_ReadBuffer(d, stream.data(), static_cast<uint32_t>(stream.size()));
  JBIG2PDFDEC_SetGlobal(d, g);
  ASSERT_EQ(JBIG2PDFDEC_DecodeImage(d, static_cast<uint32_t>(f.page.w), static_cast<uint32_t>(f.page.h)), 0);
  EXPECT_EQ(PdfPage(d, f.page.w, f.page.h), poppler);
  JBIG2PDFDEC_ReleaseImage(d);
  JBIG2PDFDEC_ReleaseImage(g);
  const Embedded ours = DecodeEmbedded(stream, &globals);
  EXPECT_EQ(ours.page, poppler);
}

namespace {

// A picture drawn as rows of '#' (black) and '.' (white).
Image Drawn(const std::vector<const char*>& rows) {
  Image im(static_cast<int>(std::string(rows[0]).size()), static_cast<int>(rows.size()));
  for (int y = 0; y < im.h; ++y)
    for (int x = 0; x < im.w; ++x) im.set(x, y, rows[static_cast<size_t>(y)][x] == '#');
  return im;
}

// The page jbig2dec makes of an embedded stream (an empty image when it fails).
Image Jbig2decPage(const std::vector<Segment>& segments, const std::string& name) {
  std::vector<Image> pages;
  if (!Jbig2decPages(WriteEmbedded(segments), name, &pages, true)) return Image();
  return pages[0];
}

}  // namespace

// Three valid streams on which the library under the PDF decoder makes another page than
// T.88 gives: the PDF decoder refuses them (6), our decoder gives T.88's page. Each page is
// drawn as T.88 gives it and proved by an oracle decoding the same coded data where the
// fault does not apply.
TEST(JBIG2PdfDecoder, StreamsTheLibraryDecodesWronglyAreRefused) {
  // A halftone region with HDEFPIXEL 1 and HCOMBOP OR (one cell, two patterns of 1 x 1):
  // starting all 1, it stays all 1 whatever the patterns. PDFium draws it so too.
  const std::vector<Segment> halftone = {
      Seg(0, 48, 1, HexBytes("00000010000000040000000000000000000000")),
      Seg(1, 16, 1, HexBytes("000101000000010000ffac")),
      Seg(2, 23, 1, HexBytes("00000010000000040000000000000000008000000001000000010000000000000000010000000000ffac"), {1}),
      Seg(3, 49, 1)};
  // An immediate generic region (13 x 7) refined over the whole page with GRTEMPLATE 1 and
  // TPGRON. PDFium decodes the same coded data with the generic region as an intermediate
  // segment that the refinement refers to (the same reference).
  const std::vector<uint8_t> generic = HexBytes("0000000d000000070000000000000000000a03ff4b21358f83b178ffac");
  const std::vector<uint8_t> refinement =
      HexBytes("0000000d00000007000000000000000004032291d8cdc310411e7ec27378a661c935ffac");
  const std::vector<Segment> tpgron = {Seg(0, 48, 1, HexBytes("0000000d000000070000000000000000010000")),
                                       Seg(1, 38, 1, generic), Seg(5, 42, 1, refinement), Seg(6, 49, 1)};
  const std::vector<Segment> tpgronReferred = {Seg(0, 48, 1, HexBytes("0000000d000000070000000000000000010000")),
                                               Seg(1, 36, 1, generic), Seg(5, 42, 1, refinement, {1}),
                                               Seg(6, 49, 1)};
  // A black page of 333 x 77 (one generic region) whose 8 x 8 area at (100, 20) is refined
  // (no referred segment, template 0). jbig2dec makes the page before the refinement, and
  // the refined area from the same refinement data on an all-black page of 8 x 8 refined
  // at (0, 0), where its reference is T.88's (the page, nothing around it).
  const std::vector<uint8_t> areaRefinement = HexBytes(
      "000000080000000800000064000000140400ffffffff2291d8cdc310411e7ec27378a661c935187c07e4d5636e9bffac");
  const std::vector<Segment> pageArea = {
      Seg(0, 48, 1, HexBytes("0000014d0000004d0000000000000000010000")),
      Seg(1, 38, 1, HexBytes("0000014d0000004d0000000000000000000402ffff5429feb6a5ff7fffac")),
      Seg(5, 42, 1, areaRefinement), Seg(6, 49, 1)};
  std::vector<uint8_t> atCorner = areaRefinement;
  std::fill(atCorner.begin() + 8, atCorner.begin() + 16, 0);
  const std::vector<Segment> blackArea = {Seg(0, 48, 1, PageInfo(8, 8, 0x04)), Seg(5, 42, 1, atCorner), Seg(6, 49, 1)};
  const Image area = Drawn({".#######", ".#.#.#..", ".....##.", "......#.", "#...#.#.", ".#.####.", ".###..#.",
                            "......#."});
  Image pageAreaOracle = Jbig2decPage({pageArea[0], pageArea[1], pageArea[3]}, "black_page");
  ComposeInto(pageAreaOracle, Jbig2decPage(blackArea, "black_area"), 100, 20, 4);
  Image pageAreaPage = Filled(333, 77, 1);
  ComposeInto(pageAreaPage, area, 100, 20, 4);
  {
    // On the 8 x 8 page both readings agree: the PDF decoder decodes it.
    int status = -1;
    EXPECT_EQ(PdfPage(WriteEmbedded(blackArea), nullptr, 8, 8, &status), area);
    EXPECT_EQ(status, 0);
  }

  Image pdfium;
  struct Case {
    const char* why;
    std::vector<Segment> segments;
    Image page;
    Image oracle;
  };
  const Case cases[] = {
      {"halftone region with HDEFPIXEL 1", halftone, Filled(16, 4, 1),
       DecodeWithPdfium(WriteEmbedded(halftone), nullptr, 16, 4, "hdefpixel", &pdfium) == PdfiumResult::kPage
           ? pdfium
           : Image()},
      {"refinement with GRTEMPLATE 1 and TPGRON", tpgron,
       Drawn({"#...##.##.#..", "##...#.#####.", ".##..######.#", "..###.#..#.#.", ".#...#..##..#", "........##..#",
              ".#.##.###..#."}),
       DecodeWithPdfium(WriteEmbedded(tpgronReferred), nullptr, 13, 7, "tpgron", &pdfium) == PdfiumResult::kPage
           ? pdfium
           : Image()},
      {"refinement of the page area at (100, 20)", pageArea, pageAreaPage, pageAreaOracle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_EQ(c.oracle, c.page) << "oracle: " << Describe(c.oracle, c.page);
    const std::vector<uint8_t> stream = WriteEmbedded(c.segments);
    const Embedded ours = DecodeEmbedded(stream);
    EXPECT_EQ(ours.status, 0);
    EXPECT_EQ(ours.page, c.page) << Describe(ours.page, c.page);
    int status = -1;
    const Image pdf = PdfPage(stream, nullptr, c.page.w, c.page.h, &status);
    EXPECT_EQ(status, 6);
    EXPECT_EQ(pdf, Image(c.page.w, c.page.h)) << "a refused page is left white";
  }
}

namespace {

// A page built of a generic region and later segments, with the page T.88 gives.
struct PageBuilder {
  std::vector<Segment> segments;
  Image page;
  uint32_t n = 0;
  explicit PageBuilder(const Image& start) : page(start) {
    segments = {Seg(n++, 48, 1, PageInfo(static_cast<uint32_t>(start.w), static_cast<uint32_t>(start.h), PageFlags(0))),
                Seg(n++, 38, 1, GenericRegion(start, 0, 0))};
  }
  // A refinement of the page area w x h at (x, y) (no referred segment), replacing it.
  void Refine(int x, int y, int w, int h, int t = 0, bool tpgron = false, const AT& at = RefinementAT()) {
    const Image reference = Crop(page, x, y, w, h);
    const Image refined = Touched(reference, n);
    std::vector<uint8_t> data = RefinementRegionSegment(refined, x, y, t, tpgron, at,
                                                        EncodeRefinement(refined, reference, t, tpgron, 0, 0, at));
    data[16] = 4;
    segments.push_back(Seg(n++, 42, 1, data));
    ComposeInto(page, refined, x, y, 4);
  }
  // One pixel set or cleared by a generic region.
  void Pixel(int x, int y, int value) {
    Image one(1, 1);
    one.set(0, 0, value);
    segments.push_back(Seg(n++, 38, 1, GenericRegion(one, x, y, 0, false, 4)));
    page.set(x, y, value);
  }
  std::vector<Segment> Done() const {
    std::vector<Segment> s = segments;
    s.push_back(Seg(n, 49, 1));
    return s;
  }
};

}  // namespace

// A refinement region without a referred segment refines the page area under it, with
// nothing around it (T.88); the library refines the page read from its top-left corner,
// pixels beyond the region's size included. The PDF decoder decodes such a region where
// both references agree in every pixel the template reads (on the page as it stands when
// the region comes), and refuses it (6) elsewhere; jbig2dec proves the pages it decodes.
TEST(JBIG2PdfDecoder, RefinementsOfThePageAreDecodedWhereTheReferencesAgree) {
  const int w = 14, h = 9;
  const Image picture = MakePicture(48, 32, 900);
  Image framed = picture;
  ClearFrame(framed, 0, 0, w, h);
  AT farRight = RefinementAT();
  farRight.x[1] = 2, farRight.y[1] = 0;
  struct Case {
    const char* why;
    PageBuilder page;
    int pdfStatus;
  };
  std::vector<Case> cases;
  auto add = [&](const char* why, const Image& start, int pdfStatus, auto&& build) {
    PageBuilder b(start);
    build(b);
    cases.push_back({why, b, pdfStatus});
  };
  add("at the corner, white around it, typical prediction", framed, 0,
      [&](PageBuilder& b) { b.Refine(0, 0, w, h, 0, true); });
  add("at the corner, white around it, template 1", framed, 0, [&](PageBuilder& b) { b.Refine(0, 0, w, h, 1); });
  Image touching = framed;
  touching.set(w, 4, 1);
  add("at the corner, a black pixel right of it", touching, 6, [&](PageBuilder& b) { b.Refine(0, 0, w, h); });
  Image twoAway = framed;
  twoAway.set(w + 1, 4, 1);
  add("a black pixel two columns right, which no template pixel reads", twoAway, 0,
      [&](PageBuilder& b) { b.Refine(0, 0, w, h); });
  add("a black pixel two columns right, read by the adaptive pixel (2, 0)", twoAway, 6,
      [&](PageBuilder& b) { b.Refine(0, 0, w, h, 0, false, farRight); });
  // Away from the corner: the corner must hold the area's pixels.
  Image copied = picture;
  ClearFrame(copied, 20, 12, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) copied.set(x, y, picture.get(20 + x, 12 + y));
  ClearFrame(copied, 0, 0, w, h);
  add("at (20, 12), the corner holding the same pixels", copied, 0, [&](PageBuilder& b) { b.Refine(20, 12, w, h); });
  Image differs = copied;
  differs.set(5, 5, 1 - differs.get(5, 5));
  add("at (20, 12), the corner differing in one pixel", differs, 6, [&](PageBuilder& b) { b.Refine(20, 12, w, h); });
  add("at (20, 12) on a picture", picture, 6, [&](PageBuilder& b) { b.Refine(20, 12, w, h); });
  // The page as it stands when the region comes.
  add("the pixel right of it set by a region before it", framed, 6, [&](PageBuilder& b) {
    b.Pixel(w, 4, 1);
    b.Refine(0, 0, w, h);
  });
  add("the pixel right of it cleared by a region before it", touching, 0, [&](PageBuilder& b) {
    b.Pixel(w, 4, 0);
    b.Refine(0, 0, w, h);
  });
  add("the pixel right of it set by a region after it, then a refinement of the whole page", framed, 0,
      [&](PageBuilder& b) {
        b.Refine(0, 0, w, h);
        b.Pixel(w, 4, 1);
        b.Refine(0, 0, 48, 32);
      });
  // Each comparison costs a decode of the stream up to the region: eight are made.
  add("nine refinements at the corner", framed, 6, [&](PageBuilder& b) {
    for (int i = 0; i < 9; ++i) b.Refine(0, 0, w, h);
  });
  add("nine refinements of the whole page", picture, 0, [&](PageBuilder& b) {
    for (int i = 0; i < 9; ++i) b.Refine(0, 0, 48, 32);
  });
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::vector<Segment> segments = c.page.Done();
    const std::vector<uint8_t> stream = WriteEmbedded(segments);
    const Embedded ours = DecodeEmbedded(stream);
    EXPECT_EQ(ours.status, 0);
    EXPECT_EQ(ours.page, c.page.page) << Describe(ours.page, c.page.page);
    int status = -1;
    const Image pdf = PdfPage(stream, nullptr, 48, 32, &status);
    EXPECT_EQ(status, c.pdfStatus);
    if (c.pdfStatus != 0) continue;
    EXPECT_EQ(pdf, c.page.page) << Describe(pdf, c.page.page);
    const Image reference = Jbig2decPage(segments, "page_refinement" + std::to_string(n++));
    EXPECT_EQ(reference, c.page.page) << "jbig2dec: " << Describe(reference, c.page.page);
  }
}
