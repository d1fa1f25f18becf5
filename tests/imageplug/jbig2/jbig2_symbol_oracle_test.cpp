// Symbol dictionaries, text regions, pattern dictionaries and halftone regions against the
// jbig2dec tool: every symbol fixture is first decoded by jbig2dec to the intended page,
// then by our decoder (JBIG2DEC_, with the dictionaries also as global segments), by the
// PDF decoder (JBIG2PDFDEC_, the same two ways) and by the file plug-in to the same pixels.
#include <gtest/gtest.h>

#include "imageplug/codecs/plugin_harness.h"
#include "imageplug/jbig2/jbig2_pdf_decoder.h"
#include "tests/imageplug/jbig2/jbig2_symbol_fixtures.h"

using namespace jbig2test;

namespace {

Image PluginPage(const std::vector<uint8_t>& file) {
  const Plugin plugin = codectest::MakePlugin(InitJBIG2, TOVANIC_FORMAT_JBIG2);
  std::vector<uint8_t> copy(file);
  TovanicMemory* stream = codectest::OpenBytes(copy);
  TovanicIO io{};
  SetMemoryIO(&io);
  void* data = plugin.open_proc(&io, stream, true, false);
  Image im;
  if (TovanicBitmap* b = plugin.load_proc(&io, stream, 0, 0, data, nullptr)) {
    im = Image(TOVANIC_GetWidth(b), TOVANIC_GetHeight(b));
    for (int y = 0; y < im.h; ++y)
      for (int x = 0; x < im.w; ++x) im.set(x, y, codectest::PixelRgb(b, x, y).r == 0);
    TOVANIC_Unload(b);
  }
  plugin.close_proc(&io, stream, data);
  TOVANIC_CloseMemory(stream);
  return im;
}

bool IsDictionary(const Segment& s) { return s.type == 0 || s.type == 16; }

// The page of the PDF decoder (PDFium's module over libjbig2dec), asked for the page's own
// size, as 1 = black; its status in *status.
Image PdfPage(const std::vector<uint8_t>& stream, const std::vector<uint8_t>* globals, int w, int h, int* status) {
  tn::jbig2::JBIG2PDFDecoder* g = nullptr;
  if (globals != nullptr) {
    g = JBIG2PDFDEC_PDFNewImage();
    JBIG2PDFDEC_ReadBuffer(g, globals->data(), static_cast<uint32_t>(globals->size()));
  }
  tn::jbig2::JBIG2PDFDecoder* d = JBIG2PDFDEC_PDFNewImage();
  JBIG2PDFDEC_ReadBuffer(d, stream.data(), static_cast<uint32_t>(stream.size()));
  JBIG2PDFDEC_SetGlobal(d, g);
  *status = JBIG2PDFDEC_DecodeImage(d, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
  const auto* bits = static_cast<const uint8_t*>(JBIG2PDFDEC_GetImageData(d));
  const int stride = JBIG2PDFDEC_GetImageStride(d);
  Image im(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) im.set(x, y, 1 - ((bits[y * stride + x / 8] >> (7 - x % 8)) & 1));
  JBIG2PDFDEC_ReleaseImage(d);
  JBIG2PDFDEC_ReleaseImage(g);
  return im;
}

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
