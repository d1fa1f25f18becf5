// The segment stream of stand-alone files and the region segments: file headers, segment
// header forms, page counting and selection, region composition and page growth.
#include <gtest/gtest.h>

#include "tests/imageplug/jbig2/jbig2_fixtures.h"

using namespace jbig2test;
using tn::jbig2::JBIG2Decoder;

namespace {

// A file-mode decoder over a file, with its header read.
struct FileDecoder {
  JBIG2Decoder d{tn::jbig2::kFileMode};
  explicit FileDecoder(const std::vector<uint8_t>& file) {
    d.SetData(file.data(), file.size());
    d.ReadHeader();
  }
};

// An embedded-mode decoder that has decoded page 1.
struct EmbeddedDecoder {
  JBIG2Decoder d{tn::jbig2::kEmbeddedMode};
  explicit EmbeddedDecoder(const std::vector<uint8_t>& stream) {
    d.SetData(stream.data(), stream.size());
    d.DecodeImage();
  }
  Image Page() const {
    const tn::jbig2::JBIG2Page* p = d.GetPage(0);
    return p != nullptr && p->bitmap != nullptr ? FromBitmap(*p->bitmap) : Image();
  }
};

// Pages 1..n, each a picture in a generic region, with end-of-page segments.
std::vector<Segment> SimplePages(int n, uint32_t first = 0) {
  std::vector<Segment> s;
  uint32_t number = first;
  for (int p = 1; p <= n; ++p) {
    const Image im = MakePicture(16 + p, 8 + p, static_cast<uint64_t>(p));
    s.push_back(Seg(number++, 48, static_cast<uint32_t>(p), PageInfo(static_cast<uint32_t>(im.w), static_cast<uint32_t>(im.h))));
    s.push_back(Seg(number++, 38, static_cast<uint32_t>(p), GenericRegion(im, 0, 0)));
    s.push_back(Seg(number++, 49, static_cast<uint32_t>(p)));
  }
  s.push_back(Seg(number, 51, 0));
  return s;
}

}  // namespace

TEST(JBIG2SegmentStream, FileHeaders) {
  struct Case {
    std::vector<uint8_t> file;
    int status;
    int pages;
    const char* why;
  };
  std::vector<uint8_t> badId = WriteFile(SimplePages(1), true, 1);
  badId[3] = 0x33;
  std::vector<uint8_t> noPages = FileHeaderOf(true, 0);
  const std::vector<uint8_t> eop = WriteEmbedded({Seg(0, 49, 1), Seg(1, 51, 0)});
  noPages.insert(noPages.end(), eop.begin(), eop.end());
  std::vector<uint8_t> huge = WriteFile(SimplePages(2), true, 0x7FFFFFFF);
  const Case cases[] = {
      {WriteFile(SimplePages(2), true, 2), 0, 2, "flags 0x01, two pages"},
      {WriteFile(SimplePages(3), true, -1), 0, 3, "flags 0x03: pages counted"},
      {WriteFile(SimplePages(3), false, -1), 0, 3, "random access, pages counted"},
      {noPages, 1, 0, "no page count and no page information"},
      {badId, 13, 0, "bad ID string"},
      {{0x97, 0x4A, 0x42}, 13, 0, "shorter than the ID"},
      {huge, 0, 2, "a page count the data cannot hold: pages counted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FileDecoder f(c.file);
    EXPECT_EQ(f.d.GetStat(), c.status);
    if (c.status == 0) EXPECT_EQ(f.d.GetPageCount(), c.pages);
  }
}

TEST(JBIG2SegmentStream, PagesWalkForwardAndRewind) {
  const std::vector<Segment> segments = SimplePages(3);
  for (bool sequential : {true, false}) {
    SCOPED_TRACE(sequential ? "sequential" : "random access");
    const std::vector<uint8_t> file = WriteFile(segments, sequential, 3);
    FileDecoder f(file);
    ASSERT_EQ(f.d.GetStat(), 0);
    EXPECT_EQ(f.d.SelectPage(-1), 2);
    EXPECT_EQ(f.d.SelectPage(3), 2);
    EXPECT_EQ(f.d.GetCurrentPage(), -1);
    ASSERT_EQ(f.d.SelectPage(0), 0);
    // Sequential: only the first page's segments have been read so far.
    if (sequential) EXPECT_EQ(f.d.GetSegmentCount(), 3);
    ASSERT_EQ(f.d.SelectPage(1), 0);
    if (sequential) EXPECT_EQ(f.d.GetSegmentCount(), 6);
    EXPECT_EQ(f.d.GetCurrentPage(), 1);
    // Back to a completed page: made current without decoding.
    ASSERT_EQ(f.d.SelectPage(0), 0);
    ASSERT_EQ(f.d.SelectPage(2), 0);
    EXPECT_EQ(FromBitmap(*f.d.GetCurrentBitmap()), MakePicture(19, 11, 3));
    // Every header once (a sequential walk stops before the end-of-file segment).
    EXPECT_EQ(f.d.GetSegmentCount(), static_cast<int32_t>(segments.size()) - (sequential ? 1 : 0));
    EXPECT_EQ(f.d.SelectPage(3), 2);
    EXPECT_EQ(f.d.GetCurrentPage(), 2);
  }
  // The last page first, then the others: every rewind reuses the records read.
  for (bool sequential : {true, false}) {
    FileDecoder f(WriteFile(segments, sequential, 3));
    for (int page : {2, 1, 0}) {
      ASSERT_EQ(f.d.SelectPage(page), 0) << page;
      EXPECT_EQ(FromBitmap(*f.d.GetCurrentBitmap()), MakePicture(16 + page + 1, 8 + page + 1, static_cast<uint64_t>(page + 1)));
    }
    EXPECT_EQ(f.d.GetSegmentCount(), static_cast<int32_t>(segments.size()) - (sequential ? 1 : 0));
  }
}

TEST(JBIG2SegmentStream, SegmentHeaderForms) {
  // Segment 300 refers to 290 with a 2-byte number; segment 70000 to 300 with a 4-byte
  // one; a long-form list of seven references has one retention byte.
  const Image im = MakePicture(12, 6, 9);
  Segment longList = Seg(301, 62, 1, {0x00, 0x00, 0x00, 0x00}, {1, 2, 3, 290, 300, 7, 8});
  longList.longRefs = true;
  Segment wide = Seg(70000, 50, 1, EndOfStripe(5), {300});
  wide.wideAssociation = true;
  const std::vector<Segment> segments = {Seg(1, 48, 1, PageInfo(12, 6)), Seg(290, 50, 1, EndOfStripe(0)),
                                         Seg(300, 38, 1, GenericRegion(im, 0, 0), {290}),
                                         longList, wide, Seg(70001, 49, 1), Seg(70002, 51, 0)};
  EXPECT_EQ(SegmentHeader(longList).size(), 4u + 1 + 4 + 1 + 7 * 2 + 1 + 4);
  for (bool sequential : {true, false}) {
    FileDecoder f(WriteFile(segments, sequential, 1));
    ASSERT_EQ(f.d.SelectPage(0), 0);
    EXPECT_EQ(FromBitmap(*f.d.GetCurrentBitmap()), im);
    const tn::jbig2::JBIG2Segment* s300 = f.d.GetSegmentFromID(300, 0);
    ASSERT_NE(s300, nullptr);
    ASSERT_EQ(s300->GetReferredCount(), 1);
    EXPECT_EQ(s300->GetReferredSegments()[0], 290);
    const tn::jbig2::JBIG2Segment* s301 = f.d.GetSegmentFromID(301, 0);
    ASSERT_NE(s301, nullptr);
    ASSERT_EQ(s301->GetReferredCount(), 7);
    EXPECT_EQ(s301->GetReferredSegments()[3], 290);
    EXPECT_EQ(s301->GetReferredSegments()[6], 8);
    const tn::jbig2::JBIG2Segment* s70000 = f.d.GetSegmentFromID(70000, 0);
    ASSERT_NE(s70000, nullptr);
    EXPECT_EQ(s70000->GetReferredSegments()[0], 300);
    EXPECT_EQ(s70000->GetPageAssociation(), 1);
  }
}

TEST(JBIG2SegmentStream, SegmentKindsThatStopDecoding) {
  struct Case {
    int type;
    int status;
    const char* why;
  };
  const Case cases[] = {{53, 6, "tables"}, {1, 1, "unknown type 1"}, {63, 1, "unknown type 63"},
                        {62, 0, "extension: nothing"}, {52, 0, "profiles: nothing"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Image im = MakePicture(10, 10, 2);
    EmbeddedDecoder e(WriteEmbedded({Seg(0, 48, 1, PageInfo(10, 10)), Seg(1, c.type, 1, {0, 0, 0, 0}),
                                     Seg(2, 38, 1, GenericRegion(im, 0, 0)), Seg(3, 49, 1)}));
    EXPECT_EQ(e.d.GetStat(), c.status);
    if (c.status == 0) EXPECT_EQ(e.Page(), im);
  }
}

TEST(JBIG2SegmentStream, StreamEndingInsideAHeader) {
  // The end-of-page header with a 4-byte association is cut two bytes into its length:
  // the length reads as 0 and the page still ends; the next check finds no more bytes.
  const Image im = MakePicture(10, 8, 4);
  Segment end = Seg(2, 49, 1);
  end.wideAssociation = true;
  std::vector<uint8_t> stream = WriteEmbedded({Seg(0, 48, 1, PageInfo(10, 8)), Seg(1, 38, 1, GenericRegion(im, 0, 0)), end});
  stream.resize(stream.size() - 2);
  EmbeddedDecoder e(stream);
  EXPECT_EQ(e.d.GetStat(), 0);
  EXPECT_EQ(e.Page(), im);
  EXPECT_EQ(e.d.GetSegmentCount(), 3);
}

TEST(JBIG2RegionSegments, GenericRegionRows) {
  const Image im = MakePicture(30, 20, 8);
  const AT nominal = NominalAT(0);
  // EXTTEMPLATE with template 0 (twelve AT pairs): not decoded, status 6 and nothing
  // composed. The bit means nothing to the other templates and to MMR.
  const std::vector<uint8_t> coded = EncodeGeneric(im, 0, false, nominal);
  for (int templ : {0, 1, 2, 3}) {
    SCOPED_TRACE(templ);
    std::vector<uint8_t> ext = RegionInfo(30, 20, 0, 0);
    ext.push_back(static_cast<uint8_t>(0x10 | templ << 1));
    const AT at = NominalAT(templ);
    for (int i = 0; i < (templ == 0 ? 12 : 1); ++i) {
      ext.push_back(static_cast<uint8_t>(i < 4 ? at.x[i] : 5));
      ext.push_back(static_cast<uint8_t>(i < 4 ? at.y[i] : -5));
    }
    const std::vector<uint8_t> data = templ == 0 ? coded : EncodeGeneric(im, templ, false, at);
    ext.insert(ext.end(), data.begin(), data.end());
    EmbeddedDecoder e(WriteEmbedded({Seg(0, 48, 1, PageInfo(30, 20)), Seg(1, 38, 1, ext), Seg(2, 49, 1)}));
    EXPECT_EQ(e.d.GetStat(), templ == 0 ? 6 : 0);
    EXPECT_EQ(e.Page(), templ == 0 ? Image(30, 20) : im) << Describe(e.Page(), im);
  }
  {
    // 32769 pixels wide: status 2, nothing composed.
    std::vector<uint8_t> wide = GenericRegion(im, 0, 0);
    wide[0] = 0x00, wide[1] = 0x00, wide[2] = 0x80, wide[3] = 0x01;
    EmbeddedDecoder e(WriteEmbedded({Seg(0, 48, 1, PageInfo(30, 20)), Seg(1, 38, 1, wide), Seg(2, 49, 1)}));
    EXPECT_EQ(e.d.GetStat(), 2);
    EXPECT_EQ(e.Page(), Image(30, 20));
    EXPECT_EQ(e.d.GetCurrentPage(), -1);
  }
  {
    // An immediate region associated with no page is decoded and dropped.
    EmbeddedDecoder e(WriteEmbedded({Seg(0, 48, 1, PageInfo(30, 20)), Seg(1, 38, 0, GenericRegion(im, 0, 0)), Seg(2, 49, 1)}));
    EXPECT_EQ(e.d.GetStat(), 0);
    EXPECT_EQ(e.Page(), Image(30, 20));
  }
}

TEST(JBIG2RegionSegments, RefinementReferences) {
  const Image base = MakePicture(24, 18, 10);
  const Image refined = Touched(base, 11);
  const AT at = RefinementAT();
  const std::vector<uint8_t> coded = EncodeRefinement(refined, base, 0, false, 0, 0, at);
  {
    // Refining an intermediate generic region (at another place: the reference is taken
    // at offset 0 all the same); the intermediate region itself is not drawn.
    EmbeddedDecoder e(WriteEmbedded({Seg(0, 48, 1, PageInfo(40, 30)), Seg(1, 36, 1, GenericRegion(base, 30, 30)),
                                     Seg(2, 42, 1, RefinementRegionSegment(refined, 6, 4, 0, false, at, coded), {1}),
                                     Seg(3, 49, 1)}));
    Image expected(40, 30);
    ComposeInto(expected, refined, 6, 4, 0);
    EXPECT_EQ(e.d.GetStat(), 0);
    EXPECT_EQ(e.Page(), expected) << Describe(e.Page(), expected);
    ASSERT_NE(e.d.GetSegmentFromID(1, 0)->GetResult(), nullptr);
  }
  {
    // An intermediate refinement refined again: the last intermediate region referred to
    // is the reference.
    const Image twice = Touched(refined, 12);
    EmbeddedDecoder e(WriteEmbedded(
        {Seg(0, 48, 1, PageInfo(40, 30)), Seg(1, 36, 1, GenericRegion(base, 0, 0)),
         Seg(2, 40, 1, RefinementRegionSegment(refined, 0, 0, 0, false, at, coded), {1}),
         Seg(3, 43, 1, RefinementRegionSegment(twice, 2, 2, 0, false, at, EncodeRefinement(twice, refined, 0, false, 0, 0, at)),
             {0, 1, 2}),
         Seg(4, 49, 1)}));
    Image expected(40, 30);
    ComposeInto(expected, twice, 2, 2, 0);
    EXPECT_EQ(e.d.GetStat(), 0);
    EXPECT_EQ(e.Page(), expected) << Describe(e.Page(), expected);
  }
  {
    // The page's pixels under a region away from the corner, cut to the region: pixels
    // around it do not take part.
    const Image page = Filled(40, 30, 1);
    const Image area = Crop(page, 7, 5, 24, 18);
    const Image target = Touched(area, 13);
    EmbeddedDecoder e(WriteEmbedded(
        {Seg(0, 48, 1, PageInfo(40, 30, PageFlags(1))),
         Seg(1, 42, 1, RefinementRegionSegment(target, 7, 5, 0, true, at, EncodeRefinement(target, area, 0, true, 0, 0, at))),
         Seg(2, 49, 1)}));
    Image expected = page;
    ComposeInto(expected, target, 7, 5, 0);
    EXPECT_EQ(e.d.GetStat(), 0);
    EXPECT_EQ(e.Page(), expected) << Describe(e.Page(), expected);
  }
  {
    // A reference that is not an intermediate region: status 1.
    EmbeddedDecoder e(WriteEmbedded({Seg(0, 48, 1, PageInfo(40, 30)),
                                     Seg(1, 42, 1, RefinementRegionSegment(refined, 0, 0, 0, false, at, coded), {0}),
                                     Seg(2, 49, 1)}));
    EXPECT_EQ(e.d.GetStat(), 1);
  }
}

TEST(JBIG2RegionSegments, StripedPagesGrow) {
  // A region at y 100, 50 rows high, on a striped page of unknown height whose first
  // stripe is 120 rows: the page grows to 150 rows of the default pixel first.
  const Image im = MakePicture(24, 50, 14);
  const std::vector<Segment> segments = {Seg(0, 48, 1, PageInfo(40, 0xFFFFFFFFu, PageFlags(1), 0, 0, 0x8000 | 120)),
                                         Seg(1, 38, 1, GenericRegion(im, 4, 100, 0, false, 4)),
                                         Seg(2, 50, 1, EndOfStripe(149)), Seg(3, 49, 1)};
  Image expected = Filled(40, 150, 1);
  ComposeInto(expected, im, 4, 100, 4);
  std::vector<Image> reference;
  ASSERT_TRUE(Jbig2decPages(WriteEmbedded(segments), "striped", &reference, true));
  ASSERT_EQ(reference[0], expected) << Describe(reference[0], expected);
  EmbeddedDecoder e(WriteEmbedded(segments));
  EXPECT_EQ(e.d.GetStat(), 0);
  EXPECT_EQ(e.Page(), expected) << Describe(e.Page(), expected);

  // Growth past 32768 rows is refused (status 2); the page keeps its rows.
  std::vector<Segment> far = segments;
  far[1] = Seg(1, 38, 1, GenericRegion(im, 0, 32760));
  EmbeddedDecoder refused(WriteEmbedded(far));
  EXPECT_EQ(refused.d.GetStat(), 2);
  EXPECT_EQ(refused.d.GetPage(0)->bitmap->GetHeight(), 120);
  // A page that is not striped does not grow: the region is clipped.
  std::vector<Segment> fixed = segments;
  fixed[0] = Seg(0, 48, 1, PageInfo(40, 120, PageFlags(1)));
  EmbeddedDecoder clipped(WriteEmbedded(fixed));
  EXPECT_EQ(clipped.d.GetStat(), 0);
  EXPECT_EQ(clipped.Page(), Crop(expected, 0, 0, 40, 120));
}
