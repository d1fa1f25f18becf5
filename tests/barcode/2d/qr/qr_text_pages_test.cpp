// QR reading on generated 300-dpi text pages of growing size holding one QR and one Code 128
// symbol: the value, version, pass and corners of the one symbol found, whatever the page
// size (the larger pages are in the QR benchmark).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qr_test_support.h"
#include "qr_text_pages.h"

namespace {

TEST(QrTextPages, OneSymbolOnPagesOfGrowingSize) {
  struct Case {
    const char* transform;  // ImageMagick operators applied to the QR picture
    double megapixels;
    int passTag;
    int rotation;  // quarter turns clockwise of the pasted symbol
  };
  const Case cases[] = {
      {"", 1, 1, 0}, {"", 2.5, 1, 0}, {"", 4, 1, 0}, {"-rotate 90", 1, 1, 1}, {"-negate", 1.5, 2, 0},
  };
  std::string folder;
  qrpages::Assets assets;
  std::string lastTransform = "?";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.transform) + " " + std::to_string(c.megapixels) + " MP");
    if (c.transform != lastTransform) {
      folder = tntest::TempPath("qr_text_pages_" + std::to_string(static_cast<int>(c.megapixels * 10)));
      ASSERT_EQ(std::system(("mkdir -p " + tntest::Quote(folder)).c_str()), 0);
      ASSERT_TRUE(assets.Make(folder, c.transform));
      lastTransform = c.transform;
    }
    qrpages::Page page;
    ASSERT_TRUE(qrpages::MakePage(assets, c.megapixels, page));
    void* scanner = TNBARCODEQRREADER_NewBarScanner();
    TNBARCODEQRREADER_SetDibSource(scanner, reinterpret_cast<DibSource*>(page.dib.data()));
    ASSERT_EQ(TNBARCODEQRREADER_ScanQR(scanner, 0, 1), 0);
    ASSERT_EQ(TNBARCODEQRREADER_GetBarcodeCount(scanner), 1u);
    tagSC_QR_BARCODE* r = TNBARCODEQRREADER_GetBarcode(scanner, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(TNBARCODEQRREADER_GetBarcodeValue(r)),
                          static_cast<size_t>(TNBARCODEQRREADER_GetBarcodeLen(r))),
              assets.qrText);
    EXPECT_EQ(r->version, 3);
    EXPECT_EQ(r->passTag, c.passTag);
    // The page's corners clockwise from the top left; corner 1 is the symbol's origin,
    // which a quarter turn moves one corner on.
    const int s = page.qrSide;
    const int cornerX[4] = {page.qrX, page.qrX + s, page.qrX + s, page.qrX};
    const int cornerY[4] = {page.qrY, page.qrY, page.qrY + s, page.qrY + s};
    const int32_t gotX[4] = {r->x1, r->x2, r->x3, r->x4};
    const int32_t gotY[4] = {r->y1, r->y2, r->y3, r->y4};
    for (int k = 0; k < 4; ++k) {
      const int at = (k + c.rotation) % 4;
      EXPECT_NEAR(gotX[k], cornerX[at], 1) << "corner " << k + 1;
      EXPECT_NEAR(gotY[k], cornerY[at], 1) << "corner " << k + 1;
    }
    // A symbol was read: no possible locations are left.
    EXPECT_EQ(TNBARCODEQRREADER_GetPossibleLocationsCount(scanner), 0u);
    TNBARCODEQRREADER_FreeQRScanner(scanner);
  }
}

}  // namespace
