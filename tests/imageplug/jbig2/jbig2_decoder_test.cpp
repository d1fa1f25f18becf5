// The JBIG2DEC_ exports and the decoding of embedded streams: statuses, inversion, global
// segments, repeated decoding and errors that must not reach the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/imageplug/jbig2/jbig2_fixtures.h"

using namespace jbig2test;
using tn::jbig2::JBIG2Decoder;

namespace {

// A stream of one page holding one picture as an immediate generic region.
std::vector<uint8_t> OnePage(const Image& im, uint8_t pageFlags = 0) {
  return WriteEmbedded({Seg(0, 48, 1, PageInfo(static_cast<uint32_t>(im.w), static_cast<uint32_t>(im.h), pageFlags)),
                        Seg(1, 38, 1, GenericRegion(im, 0, 0)), Seg(2, 49, 1)});
}

struct Handle {
  JBIG2Decoder* d = JBIG2DEC_PDFNewImage();
  ~Handle() { JBIG2DEC_ReleaseImage(d); }
};

}  // namespace

TEST(JBIG2DecExports, EmptyInputDecodesNothing) {
  Handle h;
  const uint8_t byte = 0;
  EXPECT_EQ(JBIG2DEC_ReadBuffer(h.d, &byte, 0), 0);
  EXPECT_EQ(JBIG2DEC_DecodeImage(h.d, 0), 9);
  EXPECT_EQ(JBIG2DEC_GetImageData(h.d), nullptr);
  EXPECT_EQ(JBIG2DEC_GetImageStride(h.d), 0);
  EXPECT_EQ(JBIG2DEC_GetLastStatus(h.d), 9);
}

TEST(JBIG2DecExports, StreamWithoutAPageAnswersNoData) {
  // A decode that ends without page bits to read is no success: 9, as for an empty
  // stream, and the getters answer null and 0. The PDF decoder fails on these too (-1),
  // except that its library takes the stream's one page whatever page number it has.
  const Image im = MakePicture(16, 8, 2);
  const std::vector<uint8_t> whole = OnePage(im);
  struct Case {
    const char* why;
    std::vector<uint8_t> stream;
    int pdfStatus;
  };
  const Case cases[] = {
      {"an end-of-file segment only", WriteEmbedded({Seg(0, 51, 0)}), -1},
      {"cut inside the page information", std::vector<uint8_t>(whole.begin(), whole.begin() + 11 + 10), -1},
      {"the page information of page 2",
       WriteEmbedded({Seg(0, 48, 2, PageInfo(16, 8)), Seg(1, 38, 2, GenericRegion(im, 0, 0)), Seg(2, 49, 2)}), 0},
      {"a page of height 0", WriteEmbedded({Seg(0, 48, 1, PageInfo(16, 0)), Seg(1, 49, 1)}), -1},
      {"a page of width 0", WriteEmbedded({Seg(0, 48, 1, PageInfo(0, 8)), Seg(1, 49, 1)}), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Handle h;
    ASSERT_EQ(JBIG2DEC_ReadBuffer(h.d, c.stream.data(), static_cast<uint32_t>(c.stream.size())), 0);
    for (int invert : {1, 0}) {
      EXPECT_EQ(JBIG2DEC_DecodeImage(h.d, invert), 9);
      EXPECT_EQ(JBIG2DEC_GetImageData(h.d), nullptr);
      EXPECT_EQ(JBIG2DEC_GetImageStride(h.d), 0);
      EXPECT_EQ(JBIG2DEC_GetImageWidth(h.d), 0);
      EXPECT_EQ(JBIG2DEC_GetLastStatus(h.d), 9);
    }
    int pdfStatus = 0;
    PdfPage(c.stream, nullptr, 16, 8, &pdfStatus);
    EXPECT_EQ(pdfStatus, c.pdfStatus);
  }
}

TEST(JBIG2DecExports, InvertFlipsThePageOnEveryCall) {
  // An 8 x 2 page whose rows are 0x0F and 0xF0.
  Image im(8, 2);
  for (int x = 0; x < 8; ++x) im.set(x, 0, x >= 4), im.set(x, 1, x < 4);
  const std::vector<uint8_t> stream = OnePage(im);
  Handle h;
  ASSERT_EQ(JBIG2DEC_ReadBuffer(h.d, stream.data(), static_cast<uint32_t>(stream.size())), 0);
  ASSERT_EQ(JBIG2DEC_DecodeImage(h.d, 1), 0);
  ASSERT_EQ(JBIG2DEC_GetImageStride(h.d), 1);
  ASSERT_EQ(JBIG2DEC_GetImageHeight(h.d), 2);
  ASSERT_EQ(JBIG2DEC_GetImageWidth(h.d), 8);
  const auto* bits = static_cast<const uint8_t*>(JBIG2DEC_GetImageData(h.d));
  EXPECT_EQ(bits[0], 0xF0);
  EXPECT_EQ(bits[1], 0x0F);
  // A second decode reads nothing more; its inversion flips the page back.
  EXPECT_EQ(JBIG2DEC_DecodeImage(h.d, 1), 0);
  EXPECT_EQ(JBIG2DEC_GetImageData(h.d), bits);
  EXPECT_EQ(bits[0], 0x0F);
  EXPECT_EQ(bits[1], 0xF0);
  EXPECT_EQ(JBIG2DEC_DecodeImage(h.d, 0), 0);
  EXPECT_EQ(bits[0], 0x0F);
}

TEST(JBIG2DecExports, GlobalDecoderStatusStopsTheImage) {
  const std::vector<uint8_t> stream = OnePage(MakePicture(20, 10, 1));
  struct Case {
    std::vector<uint8_t> globals;
    int status;
    const char* why;
  };
  const Case cases[] = {
      {WriteEmbedded({Seg(0, 63, 0, {1, 2, 3})}), 1, "unknown segment type"},
      {WriteEmbedded({Seg(0, 53, 0, {1, 2, 3})}), 6, "custom Huffman tables"},
      {{}, 9, "empty global stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Embedded e = DecodeEmbedded(stream, &c.globals);
    EXPECT_EQ(e.status, c.status);
    EXPECT_FALSE(e.present);
  }
}

TEST(JBIG2DecExports, GlobalSegmentsAreFoundThroughTheLink) {
  // The global stream holds an intermediate generic region; the page refines it. One
  // global decoder serves two image decoders.
  const Image base = MakePicture(30, 20, 3);
  const Image refined = Touched(base, 4);
  const AT at = RefinementAT();
  const std::vector<uint8_t> globals = WriteEmbedded({Seg(7, 36, 0, GenericRegion(base, 0, 0))});
  const std::vector<uint8_t> stream = WriteEmbedded(
      {Seg(0, 48, 1, PageInfo(40, 25)),
       Seg(1, 42, 1, RefinementRegionSegment(refined, 5, 3, 0, false, at, EncodeRefinement(refined, base, 0, false, 0, 0, at)),
           {7}),
       Seg(2, 49, 1)});
  Image expected(40, 25);
  ComposeInto(expected, refined, 5, 3, 0);
  JBIG2Decoder* global = JBIG2DEC_PDFNewImage();
  ASSERT_EQ(JBIG2DEC_ReadBuffer(global, globals.data(), static_cast<uint32_t>(globals.size())), 0);
  for (int i = 0; i < 2; ++i) {
    Handle h;
    JBIG2DEC_ReadBuffer(h.d, stream.data(), static_cast<uint32_t>(stream.size()));
    JBIG2DEC_SetGlobal(h.d, global);
    ASSERT_EQ(JBIG2DEC_DecodeImage(h.d, 0), 0);
    const auto* bits = static_cast<const uint8_t*>(JBIG2DEC_GetImageData(h.d));
    ASSERT_NE(bits, nullptr);
    Image page(40, 25);
    for (int y = 0; y < 25; ++y)
      for (int x = 0; x < 40; ++x) page.set(x, y, (bits[y * 5 + x / 8] >> (7 - x % 8)) & 1);
    EXPECT_EQ(page, expected) << Describe(page, expected);
  }
  JBIG2DEC_ReleaseImage(global);
}

TEST(JBIG2DecExports, NullHandlesAndErrorsStayInside) {
  JBIG2DEC_ReleaseImage(nullptr);
  EXPECT_EQ(JBIG2DEC_GetImageData(nullptr), nullptr);
  EXPECT_EQ(JBIG2DEC_GetImageStride(nullptr), 0);
  EXPECT_NE(JBIG2DEC_DecodeImage(nullptr, 0), 0);
  EXPECT_NE(JBIG2DEC_ReadBuffer(nullptr, nullptr, 0), 0);
  JBIG2DEC_SetGlobal(nullptr, nullptr);
  // A refinement of page rows that do not exist raises the scanline error inside the
  // decoder; the export answers 1 instead.
  const Image im = MakePicture(16, 16, 5);
  const AT at = RefinementAT();
  const std::vector<uint8_t> stream = WriteEmbedded(
      {Seg(0, 48, 1, PageInfo(16, 10)),
       Seg(1, 42, 1, RefinementRegionSegment(im, 0, 0, 0, false, at, EncodeRefinement(im, Image(16, 16), 0, false, 0, 0, at))),
       Seg(2, 49, 1)});
  const Embedded e = DecodeEmbedded(stream);
  EXPECT_EQ(e.status, 1);
  // Streams of 2 GiB or more are refused without being read.
  Handle h;
  EXPECT_EQ(JBIG2DEC_ReadBuffer(h.d, stream.data(), 0x80000000u), 3);
}

TEST(JBIG2DecExports, LastSegmentOfUnknownLengthWithoutItsEndTakesTheRest) {
  // An immediate generic region written before its size was known, whose data lack the
  // end sequence and row count that would end them: they run to the end of the stream.
  const Image im = MakePicture(40, 30, 6);
  Segment region =
      Seg(1, 38, 1, GenericRegionSegment(im, 0, 0, 0, false, NominalAT(0), EncodeGeneric(im, 0, false, NominalAT(0), false)));
  region.unknownLength = true;
  const std::vector<uint8_t> stream = WriteEmbedded({Seg(0, 48, 1, PageInfo(40, 30)), region});
  std::vector<Image> reference;
  ASSERT_TRUE(Jbig2decPages(stream, "unknown_length", &reference, true));
  ASSERT_EQ(reference[0], im);
  const Embedded e = DecodeEmbedded(stream);
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.page, im) << Describe(e.page, im);
  // When those data run out long before the region does (it says 2000 x 2000), the decode
  // fails and hands out no page.
  const std::vector<uint8_t> larger = RegionInfo(2000, 2000, 0, 0);
  std::copy(larger.begin(), larger.begin() + 8, region.data.begin());
  const Embedded failed = DecodeEmbedded(WriteEmbedded({Seg(0, 48, 1, PageInfo(40, 30)), region}));
  EXPECT_EQ(failed.status, 1);
  EXPECT_FALSE(failed.present);
}
