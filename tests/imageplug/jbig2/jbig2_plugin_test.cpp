// The JBIG2 file plug-in: signature test, opening, page by page loading into upright
// 1-bit bitmaps with their resolution, and loads through the format routing.
#include <gtest/gtest.h>

#include <memory>

#include "imageplug/codecs/plugin_harness.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/MultiPage.h"
#include "imageplug/core/TovanicIO.h"
#include "tests/imageplug/jbig2/jbig2_fixtures.h"

using namespace jbig2test;

namespace {

// Checks the JBIG2 plug-in by calling its function table directly and by loading files through the
// library's format routing. The tests build their files from segments, and Opened keeps one memory
// stream and one plug-in state for all loads of a test, closing both when it is destroyed. Loaded
// bitmaps are owned by Ptr and turned back into fixture images by Pixels, so that they compare
// directly with the pictures that were encoded. Segments number their pages from 1, while the load
// calls number them from 0.
struct Unloader {
  void operator()(TovanicBitmap* b) const { TOVANIC_Unload(b); }
};
using Ptr = std::unique_ptr<TovanicBitmap, Unloader>;

// The plug-in opened on a memory stream over the bytes.
struct Opened {
  Plugin plugin = codectest::MakePlugin(InitJBIG2, TOVANIC_FORMAT_JBIG2);
  // A copy of the file that lives as long as the stream: callers pass temporaries, and members are
  // destroyed only after the destructor body has closed the stream.
  std::vector<uint8_t> bytes;
  TovanicMemory* stream;
  TovanicIO io{};
  // Null when the plug-in refuses the file; a test has to check this before it relies on Load.
  void* data;
  explicit Opened(const std::vector<uint8_t>& file) : bytes(file) {
    stream = codectest::OpenBytes(bytes);
    SetMemoryIO(&io);
    // The third argument asks for reading; passing false there is refused, as OpenRefusals shows.
    data = plugin.open_proc(&io, stream, true, false);
  }
  // Runs after failed opens too, so close_proc is also called with null data. The plug-in closes
  // before the stream it was opened on.
  ~Opened() {
    plugin.close_proc(&io, stream, data);
    TOVANIC_CloseMemory(stream);
  }
  // Every call passes the same data, so what one load leaves in the plug-in's state is there for
  // the next; the order of loads within a test matters.
  Ptr Load(int page) { return Ptr(plugin.load_proc(&io, stream, page, 0, data, nullptr)); }
};

// The pixels of a 1-bit bitmap as a fixture image (1 = black), rows from the top.
Image Pixels(TovanicBitmap* b) {
  Image im(TOVANIC_GetWidth(b), TOVANIC_GetHeight(b));
  // Only the red channel is compared, which is enough to tell black from white. Colours are read
  // rather than raw bits, so a swapped palette would show up as an inverted image.
  for (int y = 0; y < im.h; ++y)
    for (int x = 0; x < im.w; ++x) im.set(x, y, codectest::PixelRgb(b, x, y).r == 0);
  return im;
}

// Each page is page information (48), a generic region (38) and an end of page (49); an end of
// file (51) belonging to page 0 closes the list. The resolution applies to the first page only.
std::vector<Segment> TwoPages(const Image& a, const Image& b, uint32_t xres = 0, uint32_t yres = 0) {
  return {Seg(0, 48, 1, PageInfo(static_cast<uint32_t>(a.w), static_cast<uint32_t>(a.h), 0, xres, yres)),
          Seg(1, 38, 1, GenericRegion(a, 0, 0)), Seg(2, 49, 1),
          Seg(3, 48, 2, PageInfo(static_cast<uint32_t>(b.w), static_cast<uint32_t>(b.h))),
          Seg(4, 38, 2, GenericRegion(b, 0, 0, 2)), Seg(5, 49, 2), Seg(6, 51, 0)};
}

}  // namespace

TEST(JBIG2Plugin, ValidateKeepsThePosition) {
  const Plugin plugin = codectest::MakePlugin(InitJBIG2, TOVANIC_FORMAT_JBIG2);
  EXPECT_STREQ(plugin.extension_proc(), "jbig2,jb2");
  EXPECT_EQ(plugin.save_proc, nullptr);
  EXPECT_EQ(plugin.validate_ex_proc, nullptr);
  EXPECT_EQ(plugin.get_native_proc, nullptr);
  std::vector<uint8_t> file = WriteFile(TwoPages(MakePicture(9, 9, 1), MakePicture(9, 9, 2)), true, 2);
  TovanicIO io{};
  SetMemoryIO(&io);
  TovanicMemory* stream = codectest::OpenBytes(file);
  EXPECT_TRUE(plugin.validate_proc(&io, stream));
  // Validation reads from the stream but has to put it back, since a caller may open the same
  // handle next and expects the file to start there.
  EXPECT_EQ(TOVANIC_TellMemory(stream), 0);
  TOVANIC_CloseMemory(stream);
  // The first five of the eight signature bytes: too short to be accepted, although every byte
  // matches.
  EXPECT_FALSE(codectest::ValidateBytes(plugin, {0x97, 0x4A, 0x42, 0x32, 0x0D}));
  // Changes the last signature byte from 0x0A to 0x0B, so a check that stopped at seven bytes
  // would wrongly pass.
  file[7] = 0x0B;
  EXPECT_FALSE(codectest::ValidateBytes(plugin, file));
}

TEST(JBIG2Plugin, OpenRefusals) {
  codectest::MessageLog log;
  Opened writing({});
  EXPECT_EQ(writing.plugin.open_proc(&writing.io, writing.stream, false, false), nullptr);
  // Comparing the whole list also shows that opening the empty stream just above logged nothing.
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"Writing is not supported"});
  EXPECT_EQ(codectest::Messages()[0].first, TOVANIC_FORMAT_JBIG2);
  // Empty, bad header, no page: no plug-in data, no message.
  codectest::Messages().clear();
  EXPECT_EQ(Opened({}).data, nullptr);
  // Thirteen bytes, the length of a header with a page count, but the eighth is 0x0B instead of
  // 0x0A.
  EXPECT_EQ(Opened({0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0B, 0x01, 0, 0, 0, 1}).data, nullptr);
  EXPECT_EQ(Opened(WriteFile({Seg(0, 49, 1), Seg(1, 51, 0)}, true, -1)).data, nullptr);
  EXPECT_TRUE(log.Texts().empty());
  // Without plug-in data the count is 0 rather than a failure, and closing with nulls must do
  // nothing.
  EXPECT_EQ(writing.plugin.pagecount_proc(nullptr, nullptr, nullptr), 0);
  writing.plugin.close_proc(nullptr, nullptr, nullptr);
}

TEST(JBIG2Plugin, LoadsPagesUprightWithResolution) {
  // Neither width is a multiple of 8, so the last byte of each row is only partly used, and the
  // differing sizes would expose a mix-up of pages.
  const Image a = MakePicture(37, 21, 3), b = MakePicture(50, 12, 4);
  Opened o(WriteFile(TwoPages(a, b, 300, 150), true, 2));
  ASSERT_NE(o.data, nullptr);
  EXPECT_EQ(o.plugin.pagecount_proc(&o.io, o.stream, o.data), 2);
  Ptr first = o.Load(-3);  // a negative page is page 0
  ASSERT_TRUE(first);
  EXPECT_EQ(TOVANIC_GetBPP(first.get()), 1);
  EXPECT_EQ(Pixels(first.get()), a);
  // Dots per inch times 39.37, rounded: 300 gives 11811, and 150 gives 5905.5, which becomes 5906.
  EXPECT_EQ(TOVANIC_GetDotsPerMeterX(first.get()), 11811);
  EXPECT_EQ(TOVANIC_GetDotsPerMeterY(first.get()), 5906);
  const RGBQUAD* palette = TOVANIC_GetPalette(first.get());
  // Entry 0 is white (three channels of 255) and entry 1 black, so a set bit is a black pixel.
  EXPECT_EQ(palette[0].rgbRed + palette[0].rgbGreen + palette[0].rgbBlue, 3 * 255);
  EXPECT_EQ(palette[1].rgbRed + palette[1].rgbGreen + palette[1].rgbBlue, 0);
  // Page 1 after page 0 continues the same walk; a page without resolution gives 0.
  Ptr second = o.Load(1);
  ASSERT_TRUE(second);
  EXPECT_EQ(Pixels(second.get()), b);
  EXPECT_EQ(TOVANIC_GetDotsPerMeterX(second.get()), 0);
  // Two pages are numbered 0 and 1, so 2 is the first number past the end.
  EXPECT_FALSE(o.Load(2));
  // The first page again, already decoded.
  Ptr again = o.Load(0);
  ASSERT_TRUE(again);
  EXPECT_EQ(Pixels(again.get()), a);
  // A load without a handle gives nothing.
  EXPECT_EQ(o.plugin.load_proc(&o.io, nullptr, 0, 0, o.data, nullptr), nullptr);
}

TEST(JBIG2Plugin, PagesThatCannotBeLoaded) {
  // No page information for page 2, a page of unknown height that is not striped (no
  // rows), and the highest resolution the header can hold.
  const Image a = MakePicture(8, 8, 5);
  Opened o(WriteFile({Seg(0, 48, 1, PageInfo(8, 8, 0, 0xFFFFFFFFu, 1)), Seg(1, 38, 1, GenericRegion(a, 0, 0)),
                      Seg(2, 49, 1), Seg(3, 49, 2), Seg(4, 48, 3, PageInfo(8, 0xFFFFFFFFu)), Seg(5, 49, 3),
                      Seg(6, 51, 0)},
                     true, 3));
  // Opening succeeds although two of the three pages cannot be loaded; those failures come from
  // the individual loads.
  ASSERT_NE(o.data, nullptr);
  Ptr first = o.Load(0);
  ASSERT_TRUE(first);
  // 0xFFFFFFFF times 39.37 is far beyond a signed 32-bit value, so the result is held at the
  // largest one instead of wrapping.
  EXPECT_EQ(TOVANIC_GetDotsPerMeterX(first.get()), INT32_MAX);
  EXPECT_EQ(TOVANIC_GetDotsPerMeterY(first.get()), 39);
  EXPECT_FALSE(o.Load(1));
  EXPECT_FALSE(o.Load(2));
}

TEST(JBIG2Plugin, ScanlineErrorReachesTheMessages) {
  // A refinement of page rows the page does not have.
  const Image im = MakePicture(16, 16, 6);
  const AT at = RefinementAT();
  // The region is 16 rows high and starts at row 4, so it needs rows 4 to 19 of a page that ends
  // at row 9.
  Opened o(WriteFile({Seg(0, 48, 1, PageInfo(16, 10)),
                      Seg(1, 42, 1, RefinementRegionSegment(im, 0, 4, 0, false, at,
                                                            EncodeRefinement(im, Image(16, 16), 0, false, 0, 0, at))),
                      Seg(2, 49, 1), Seg(3, 51, 0)},
                     true, 1));
  ASSERT_NE(o.data, nullptr);
  // Created after the open, so the log compared below holds only what the load reports.
  codectest::MessageLog log;
  EXPECT_FALSE(o.Load(0));
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"Can not get specified scanline"});
  EXPECT_EQ(codectest::Messages()[0].first, TOVANIC_FORMAT_JBIG2);
  // The failure lasts: a second request must not hand out the partly decoded page.
  EXPECT_FALSE(o.Load(0));
}

TEST(JBIG2Plugin, LoadThroughTheRouting) {
  const Image a = MakePicture(41, 23, 7), b = MakePicture(30, 17, 8);
  const std::string multi = tntest::TempPath("two_pages.jb2");
  tntest::WriteFile(multi, WriteFile(TwoPages(a, b), false, -1));
  // Reset to unknown before each load, so that the later comparison proves the routing filled it
  // in.
  TOVANIC_FORMAT format = TOVANIC_FORMAT_UNKNOWN;
  Ptr record(TOVANIC_LoadU(&format, multi.c_str(), false, false, false, false, false, nullptr, 1.0f));
  ASSERT_TRUE(record);
  EXPECT_EQ(format, TOVANIC_FORMAT_JBIG2);
  ASSERT_EQ(TOVANIC_GetPageCount(record.get()), 2);
  // Page 1 is taken before page 0, so the record also has to go back to an earlier page. Each
  // selected page has its own Ptr, and these are destroyed before the record because they are
  // declared after it.
  Ptr second(TOVANIC_SelectPage(record.get(), 1, false));
  Ptr first(TOVANIC_SelectPage(record.get(), 0, false));
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(Pixels(first.get()), a);
  EXPECT_EQ(Pixels(second.get()), b);

  // One page under another extension: found by its signature.
  const std::string single = tntest::TempPath("one_page.bin");
  tntest::WriteFile(single, WriteFile({Seg(0, 48, 1, PageInfo(41, 23)), Seg(1, 38, 1, GenericRegion(a, 0, 0)),
                                       Seg(2, 49, 1), Seg(3, 51, 0)},
                                      true, 1));
  format = TOVANIC_FORMAT_UNKNOWN;
  Ptr page(TOVANIC_LoadU(&format, single.c_str(), false, false, false, false, false, nullptr, 1.0f));
  ASSERT_TRUE(page);
  EXPECT_EQ(format, TOVANIC_FORMAT_JBIG2);
  // A file with one page comes back as the bitmap itself, with no page selection needed.
  EXPECT_EQ(TOVANIC_GetBPP(page.get()), 1);
  EXPECT_EQ(Pixels(page.get()), a);
}
