// The PDF JBIG2 decoder over PDFium's module (here a layer over libjbig2dec): buffer
// sizes, the shared global context, statuses, release through the other family, its
// pixels against our own decoder's, and poppler reading the same streams from a PDF.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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
  const std::string pdf = tntest::TempPath("jbig2.pdf");
  tntest::WriteFile(pdf, MinimalPdf(stream, &globals, f.page.w, f.page.h));
  const std::string root = tntest::TempPath("pdfimg");
  ASSERT_EQ(tntest::Run("pdfimages -png " + tntest::Quote(pdf) + " " + tntest::Quote(root) + " 2>/dev/null"), 0);
  const std::string pbm = tntest::TempPath("pdfimg.pbm");
  ASSERT_EQ(tntest::Run(std::string(tntest::kConvert) + " " + tntest::Quote(root + "-000.png") + " " + tntest::Quote(pbm)), 0);
  tntest::Pnm pnm;
  ASSERT_TRUE(tntest::ReadPnm(pbm, &pnm));
  Image poppler(pnm.width, pnm.height);
  for (int y = 0; y < pnm.height; ++y)
    for (int x = 0; x < pnm.width; ++x) poppler.set(x, y, pnm.at(x, y));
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
