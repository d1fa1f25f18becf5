// Pages coded by libtiff (tiffcp) in every CCITT flavour it writes, lifted out of their
// TIFF and decoded through the export: the rows must be exactly the page's pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imageplug/codecs/builtin/fax/fax_exports.h"
#include "support/tn_test_support.h"
#include "tests/imageplug/codecs/fax/fax_test_helpers.h"

namespace {

using faxtest::Page;
using faxtest::Strip;

// Draws or generates bilevel pages, has libtiff code them, lifts the coded strip out of the TIFF
// and decodes it with TOVANIC_LoadFAX into rows that must equal the page. Each Coding pairs the
// name given to tiffcp with the decoder arguments that suit its output, so the two halves have to
// be changed together. The strip's own tags are checked before decoding, which keeps an encoder
// that chose another scheme from being mistaken for a decoder error. The second test takes the
// same route with PIL as the writer.
struct Coding {
  const char* tiffcp;  // tiffcp -c argument
  // Negative means Group 4, zero 1-D and positive 2-D; the compression and option checks in the
  // test rely on this sign.
  int32_t k;
  int32_t endOfLine;
  int32_t byteAlign;
  const char* why;
};

// The same tiffcp coding appears with different flags because the decoder has to reach the same
// pixels either way. The positive k values 1, 2 and 4 vary for the same reason.
const Coding kCodings[] = {
    {"g4", -1, 0, 0, "Group 4"},
    {"g4", -1, 1, 0, "Group 4 with the end-of-line flag: nothing to skip between rows"},
    {"g3:1d", 0, 0, 0, "1-D, each row's EOL consumed by the leading EOL test"},
    {"g3:1d", 0, 1, 0, "1-D, each next EOL consumed after the row"},
    {"g3:1d:fill", 0, 1, 1, "1-D, EOLs ending on byte boundaries, rows byte-aligned"},
    {"g3:1d:fill", 0, 0, 0, "1-D, fill bits read as part of the EOL"},
    {"g3:2d", 4, 0, 0, "2-D, tag bit after each EOL"},
    {"g3:2d", 1, 1, 0, "2-D with the end-of-line flag"},
    {"g3:2d:fill", 2, 1, 1, "2-D, byte-aligned EOLs"},
    {"g3:2d:fill", 4, 0, 0, "2-D, fill bits read as part of the EOL"},
};

// The name serves both as the PBM file name and as the label in failure traces.
struct NamedPage {
  std::string name;
  Page page;
};

// Ten pages are made in code and one by pbmtext. If that tool fails, its page is left out without
// an error here, and the count of 11 in the test reports it.
std::vector<NamedPage> Pages() {
  std::vector<NamedPage> pages;
  {
    const std::string path = tntest::TempPath("text.pbm");
    // The backslashes are doubled so that the shell's printf makes the line breaks, and its %%
    // prints a single percent sign.
    const std::string cmd =
        "printf 'Group 3 and Group 4 fax pages\\nlines of text, 0123456789 (%%&$#)\\n"
        "the quick brown fox jumps over the lazy dog' | pbmtext > " + tntest::Quote(path);
    Page text;
    if (tntest::Run(cmd) == 0 && faxtest::ReadPbm(path, &text)) pages.push_back({"text", text});
  }
  pages.push_back({"runs2700", faxtest::RandomRunsPage(2700, 60, 1)});
  pages.push_back({"shapes517", faxtest::DriftingShapesPage(517, 120, 2)});
  pages.push_back({"wide6000", faxtest::RandomRunsPage(6000, 6, 3)});
  pages.push_back({"w1", faxtest::RandomRunsPage(1, 5, 4)});
  pages.push_back({"w7", faxtest::DriftingShapesPage(7, 9, 5)});
  pages.push_back({"w33", faxtest::RandomRunsPage(33, 9, 6)});
  pages.push_back({"w1728", faxtest::DriftingShapesPage(1728, 24, 7)});
  pages.push_back({"white", faxtest::BlankPage(64, 4)});
  Page black = faxtest::BlankPage(100, 3);
  black.black.assign(black.black.size(), 1);
  pages.push_back({"black", black});
  // Page-wide runs of every colour, longer than the longest make-up code.
  Page bands = faxtest::BlankPage(5200, 4);
  for (int x = 0; x < 5200; ++x) bands.at(x, 1) = 1;
  // The longest make-up code covers 2560 pixels. This row's white run of 2561 needs it plus a
  // terminating code for 1; the next row's black run of exactly 2560 needs a terminating code for
  // 0, and comes after an empty white run. The full-width runs of 5200 need the longest code
  // twice.
  for (int x = 2561; x < 5200; ++x) bands.at(x, 2) = 1;
  for (int x = 0; x < 2560; ++x) bands.at(x, 3) = 1;
  pages.push_back({"bands", bands});
  return pages;
}

std::vector<uint8_t> DecodeStrip(const Strip& strip, const Coding& c, int columnsArg,
                                 uint32_t pitch) {
  // The fill value makes bytes the decoder never wrote stand out from white or black rows.
  std::vector<uint8_t> rows(static_cast<size_t>(pitch) * strip.height, 0x5A);
  TOVANIC_LoadFAX(strip.data.data(), strip.width, strip.height, rows.data(), pitch, c.k,
                  columnsArg, 0, static_cast<uint32_t>(strip.data.size()), c.endOfLine,
                  c.byteAlign);
  return rows;
}

TEST(FaxDecoderLibtiffTest, EveryCodingGivesThePagePixels) {
  const std::vector<NamedPage> pages = Pages();
  ASSERT_EQ(pages.size(), 11u) << "pbmtext did not make the text page";
  for (const NamedPage& p : pages) {
    const std::string pbm = faxtest::WritePbm(p.page, p.name + ".pbm");
    const uint32_t pitch = faxtest::RowPitch(p.page.width);
    const std::vector<uint8_t> want = faxtest::ExpectedRows(p.page, pitch);
    // Restarts for each page, so a given coding gets the same kind of columns argument every time:
    // 0 for the first, the width for the second, and so on in turn.
    int index = 0;
    for (const Coding& c : kCodings) {
      SCOPED_TRACE(p.name + " " + c.tiffcp + " (" + c.why + ")");
      Strip strip;
      ASSERT_TRUE(faxtest::EncodeWithTiffcp(pbm, c.tiffcp, &strip));
      ASSERT_EQ(strip.width, p.page.width);
      ASSERT_EQ(strip.height, p.page.height);
      ASSERT_EQ(strip.compression, c.k < 0 ? 4 : 3);
      if (c.k >= 0) {
        // In the TIFF Group 3 options, bit 0 marks 2-D coding and bit 2 marks fill bits before the
        // EOLs.
        ASSERT_EQ(strip.group3Options & 1u, c.k > 0 ? 1u : 0u) << "2-D coding as asked";
        const bool fill = std::string(c.tiffcp).find("fill") != std::string::npos;
        ASSERT_EQ(strip.group3Options & 4u, fill ? 4u : 0u) << "fill bits as asked";
      }
      // Columns from the columns argument or, when it is 0, from the width.
      const int columnsArg = (index++ % 2) ? p.page.width : 0;
      const std::vector<uint8_t> got = DecodeStrip(strip, c, columnsArg, pitch);
      // An empty string means that no difference was found.
      EXPECT_EQ(faxtest::FirstDifference(got, want, pitch, p.page.width, p.page.height), "");
    }
  }
}

// Modified Huffman rows without EOL codes, each starting on a byte boundary (TIFF
// compression 2, written by libtiff through PIL): K = 0 with the byte-align flag.
TEST(FaxDecoderLibtiffTest, ByteAlignedModifiedHuffmanRows) {
  const std::vector<Page> pages = {faxtest::RandomRunsPage(700, 40, 11),
                                   faxtest::DriftingShapesPage(93, 50, 12)};
  int n = 0;
  for (const Page& page : pages) {
    const std::string pbm = faxtest::WritePbm(page, "rle" + std::to_string(n) + ".pbm");
    const std::string tif = pbm + ".rle.tif";
    ++n;
    // PIL holds bilevel pixels as 1 = white, tags them min-is-black, and libtiff codes runs
    // of 0 bits as white runs: the page is inverted first so that its white pixels become
    // the coded white runs.
    const std::string script =
        "import sys\nfrom PIL import Image, ImageChops\n"
        "im = ImageChops.invert(Image.open(sys.argv[1]).convert('L')).convert('1')\n"
        "im.save(sys.argv[2], compression='tiff_ccitt')\n";
    tntest::WriteFile(tntest::TempPath("rle.py"), script);
    ASSERT_EQ(tntest::Run(std::string(tntest::kPython) + " " +
                          tntest::Quote(tntest::TempPath("rle.py")) + " " + tntest::Quote(pbm) +
                          " " + tntest::Quote(tif)),
              0);
    Strip strip;
    ASSERT_TRUE(faxtest::ReadTiffStrip(tntest::ReadFile(tif), &strip));
    // The decoder arguments below suit compression 2 only, so any other result from PIL must stop
    // the test here.
    ASSERT_EQ(strip.compression, 2);
    const uint32_t pitch = faxtest::RowPitch(page.width);
    // The tiffcp name stays empty because DecodeStrip uses only the numeric fields.
    const Coding mh = {"", 0, 0, 1, "modified Huffman, byte-aligned rows"};
    const std::vector<uint8_t> got = DecodeStrip(strip, mh, page.width, pitch);
    EXPECT_EQ(faxtest::FirstDifference(got, faxtest::ExpectedRows(page, pitch), pitch,
                                       page.width, page.height),
              "");
  }
}

}  // namespace
