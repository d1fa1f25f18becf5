// The detection pass: empty regions, the orientations searched, the polarity of the quiet
// zones, barcodes cut by the border, hatching, over-long stripes and a full result array.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "barcode/1d/CProcessMonitor.h"
#include "barcode/1d/c1DBarcodeScanner.h"
#include "barcode/1d/cBarcode.h"
#include "barcode/1d/detector/CBarcodeDetector.h"
#include "barcode/1d/reader/CBarcodeReader.h"
#include "barcode/common/CImage.h"
#include "scan_support.h"

namespace {

using namespace tnbc;

// An owned working copy of the page (the pass changes its image), with the page's dpi.
std::unique_ptr<CImage> WorkingCopy(tntest::Dib& dib) {
  // The page itself stays untouched because the pass works on an owned copy, so a test can run
  // several passes over one page, each starting from the same pixels. The resolution is set on the
  // copy by hand, from the view of the page.
  const CImage source(dib.data());
  auto image = std::make_unique<CImage>(source);
  image->m_uiHorizontalDpi = source.m_uiHorizontalDpi;
  image->m_uiVerticalDpi = source.m_uiVerticalDpi;
  return image;
}

// Call this after setting the scanner's masks and before Pass, with the same image, since the
// scanner is set up with that image's width and height.
void Prepare(c1DBarcodeScanner& scanner, const CImage& image) {
  scanner.InitBarcodeScanner(image.m_iWidth, image.m_iHeight, 1.0f, 1.0f, 0, 0, false, 999, true);
}

// Runs the detector directly rather than through a whole scan, so a test can look at what the pass
// leaves in the scanner and in the image.
int32_t Pass(c1DBarcodeScanner& scanner, CImage& image) {
  auto reader = std::make_unique<CBarcodeReader>();
  CProcessMonitor monitor(0.0);
  return CBarcodeDetector::FindBarcodesInRoi(scanner, image, *reader, monitor);
}

// A failed zint run is only an EXPECT, so the test carries on with an empty bitmap and later
// checks fail too; the arguments in the message tell which symbol it was.
tntest::Dib Zint(const std::string& args) {
  tntest::Dib dib;
  EXPECT_TRUE(tntest::DibFromZint(args + " --notext --whitesp=12 --vwhitesp=6", &dib)) << args;
  return dib;
}

TEST(LinearDetection, EmptyRegion) {
  // One pixel wide: the region's left and right bounds coincide.
  tntest::Dib dib(1, 50);
  // The second bitmap is the same case turned round: one pixel high, so top and bottom coincide.
  EXPECT_EQ(scantest::RunScan(dib).status, 5010);
  tntest::Dib flat(50, 1);
  EXPECT_EQ(scantest::RunScan(flat).status, 5010);
}

TEST(LinearDetection, OrientationsSearched) {
  // A Code 128 with upright bars low on the page, an EAN-13 lying above it.
  const tntest::Dib upright = Zint("-b 20 -d Upright --scale=1");
  const tntest::Dib lying = Zint("-b 13 -d 590123412345 --scale=1");
  tntest::Dib page(500, 600);
  scantest::Paste(page, lying, 20, 20, 3);  // read downwards
  scantest::Paste(page, upright, 150, 450);
  struct Case {
    int32_t directionMask;
    std::vector<std::string> values;  // in the order found
  };
  // Mask 15 finds the lower symbol first, at y 450, because the search order counts and not the
  // height on the page. Masks 4 and 1 each leave just one of the two symbols.
  const Case cases[] = {
      {15, {"Upright", "5901234123457"}},  // rows first, then columns from the top left
      {4, {"5901234123457"}},
      {1, {"Upright"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directionMask);
    auto image = WorkingCopy(page);
    c1DBarcodeScanner scanner;
    scanner.directionMask = static_cast<uint8_t>(c.directionMask);
    Prepare(scanner, *image);
    ASSERT_EQ(Pass(scanner, *image), 0);
    // This has to be an ASSERT: the loop below indexes the results by the expected count.
    ASSERT_EQ(scanner.validCount, static_cast<int32_t>(c.values.size()));
    for (size_t k = 0; k < c.values.size(); ++k) EXPECT_EQ(scanner.results[k].value, c.values[k]);
  }
}

TEST(LinearDetection, PolarityOfTheQuietZones) {
  // Light bars on a dark background, on a white page.
  const tntest::Dib symbol = Zint("-b 20 -d Negative --scale=1");
  // The 20 pixel margin stays white while the symbol's own quiet zone turns dark, so the light
  // bars sit in a dark block with white around it.
  tntest::Dib negative(symbol.width() + 40, symbol.height() + 40);
  for (int y = 0; y < symbol.height(); ++y) {
    for (int x = 0; x < symbol.width(); ++x) negative.Set(x + 20, y + 20, !symbol.IsBlack(x, y));
  }
  for (uint8_t mask : {1, 3}) {
    SCOPED_TRACE(static_cast<int>(mask));
    const CImage image(negative.data());
    c1DBarcodeScanner scanner;
    scanner.polarityMask = mask;
    cBarcode barcode;
    barcode.ResetForPass(3, 0, 0);
    // Skew detection fills in the barcode that the direction vectors are then made from, so these
    // calls must keep their order.
    ASSERT_EQ(CBarcodeDetector::BAR_DetectHorizontalSkew(image, scanner, barcode), 0);
    CBresenhamFourVectors vectors;
    MakeDirectionVectors(barcode, vectors);
    const int32_t status = CBarcodeDetector::DetectEdges(image, scanner, barcode, vectors);
    if (mask == 1) {
      EXPECT_EQ(status, 5006);
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(barcode.polarity, 2);
    }
  }
  // The scan, which accepts both polarities, reads it.
  const scantest::Scan scan = scantest::RunScan(negative);
  ASSERT_EQ(scan.valid.size(), 1u);
  EXPECT_STREQ(scan.valid[0].value, "Negative");
  EXPECT_EQ(scan.valid[0].polarity, 2);
}

TEST(LinearDetection, BarcodeRunningIntoTheRightBorder) {
  const tntest::Dib symbol = Zint("-b 20 -d Border --scale=1");
  // The right quiet zone is cut off two pixels after the last bar.
  int last = 0;
  for (int x = 0; x < symbol.width(); ++x) {
    if (symbol.IsBlack(x, symbol.height() / 2)) last = x;
  }
  // The last bar is in column last, so a width of last + 3 keeps just columns last + 1 and last +
  // 2 to its right.
  tntest::Dib page(last + 3, symbol.height() + 40);
  scantest::Paste(page, symbol, 0, 20);
  const scantest::Scan scan = scantest::RunScan(page);
  ASSERT_EQ(scan.status, 0);
  ASSERT_EQ(scan.valid.size(), 1u);
  EXPECT_STREQ(scan.valid[0].value, "Border");
  EXPECT_EQ(scan.valid[0].polarity, 1);
}

TEST(LinearDetection, HatchingIsTooDense) {
  struct Case {
    int stripe;
    int32_t status;
  };
  // Both cases fill 300 pixels: stripes of 1 give 150 bars and are refused, stripes of 3 give 50
  // bars and pass.
  for (const Case& c : {Case{1, 5001}, Case{3, 0}}) {
    SCOPED_TRACE(c.stripe);
    tntest::Dib dib(400, 80);
    for (int x = 50; x < 350; x += 2 * c.stripe) dib.Fill(x, 10, c.stripe, 60, true);
    const CImage image(dib.data());
    c1DBarcodeScanner scanner;
    cBarcode barcode;
    barcode.ResetForPass(3, 0, 0);
    // Skew detection is skipped here, so its findings are set by hand: column 50 is the first
    // bar's left edge and row 20 lies inside the bars. A count of 1 keeps each sum equal to its
    // mean.
    barcode.startX = 50;
    barcode.startY = 20;
    barcode.sumBlack = barcode.meanBlack = c.stripe;
    barcode.sumWhite = barcode.meanWhite = c.stripe;
    barcode.countBlack = barcode.countWhite = 1;
    CBresenhamFourVectors vectors;
    MakeDirectionVectors(barcode, vectors);
    EXPECT_EQ(CBarcodeDetector::DetectEdges(image, scanner, barcode, vectors), c.status);
  }
}

TEST(LinearDetection, OverlongStripesAreBlankedNotDecoded) {
  tntest::Dib dib(4400, 90);
  // Bars of 4 pixels start every 8 pixels from 100 to 4292, which makes 525 bars over 4196 pixels.
  for (int x = 100; x < 4300; x += 8) dib.Fill(x, 10, 4, 60, true);
  auto image = WorkingCopy(dib);
  c1DBarcodeScanner scanner;
  Prepare(scanner, *image);
  ASSERT_EQ(Pass(scanner, *image), 0);
  EXPECT_EQ(scanner.validCount, 0);
  EXPECT_EQ(scanner.corruptedCount, 0);
  // Not one black pixel may remain in the whole image, so the stripes cannot be found again.
  EXPECT_EQ(image->CountBlackPixels(0, 0, image->m_iWidth - 1, image->m_iHeight - 1), 0u);
}

TEST(LinearDetection, FullResultArrayEndsThePass) {
  tntest::Dib page(500, 400);
  scantest::Paste(page, Zint("-b 20 -d First --scale=1"), 20, 20);
  scantest::Paste(page, Zint("-b 20 -d Second --scale=1"), 20, 220);
  scantest::Options one;
  one.maxResults = 1;
  one.performance = 0;
  const scantest::Scan scan = scantest::RunScan(page, one);
  EXPECT_EQ(scan.status, 0);
  ASSERT_EQ(scan.valid.size(), 1u);
  EXPECT_STREQ(scan.valid[0].value, "First");
  // With default options the same page gives both symbols, so Second is readable and is missing
  // above because of the options.
  EXPECT_EQ(scantest::RunScan(page).valid.size(), 2u);
}

}  // namespace
