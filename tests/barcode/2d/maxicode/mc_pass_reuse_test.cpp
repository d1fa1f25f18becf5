// The ring lists count contours only where a filter reads them: they must hold what a
// segmentation that counts every contour gives after the two filters, and set aside the
// same boxes. The inverted pass reuses the first pass's light rings when the first pass blanked nothing:
// they must be exactly the dark rings a segmentation of the inverted page finds (same boxes,
// same order, same boxes set aside by the ring filters), and the page must come out of a scan
// as a scan that segments it twice leaves it (its interior as it was, a dark one-pixel frame
// from the light frame the segmentation draws on the inverted page). The first pass's dark
// rings, once used up, are likewise the second pass's light rings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "barcode/2d/maxicode/CMaxicodeDetector.h"
#include "barcode/2d/maxicode/CMaxicodeScanner.h"
#include "barcode/common/CImage.h"
#include "barcode/common/CImageFilter.h"
#include "barcode/common/CImageSegmentation.h"
#include "barcode/common/SegmentationParameters.h"
#include "barcode/common/cBlobList.h"
#include "mc_test_support.h"

namespace {

using tntest::Dib;
using tnbc::CImage;
using tnbc::CMaxicodeDetector;

Dib Negated(const Dib& page) {
  Dib out = page;
  uint8_t* p = static_cast<uint8_t*>(out.data()) + Dib::kPixelOffset;
  for (size_t i = 0; i < out.size() - Dib::kPixelOffset; ++i) p[i] = static_cast<uint8_t>(~p[i]);
  return out;
}

std::vector<std::vector<int>> Boxes(const tnbc::cBlobList& list) {
  std::vector<std::vector<int>> out;
  for (const tnbc::cBlob* b = list.m_pHead; b != nullptr; b = b->m_pNext)
    out.push_back({b->m_iLeft, b->m_iTop, b->m_iRight, b->m_iBottom, static_cast<int>(b->m_uiContourPointsCount)});
  return out;
}

std::vector<std::vector<int>> Boxes(const std::vector<tnbc::CRectangle<int>>& boxes) {
  std::vector<std::vector<int>> out;
  for (const auto& r : boxes) out.push_back({r.left, r.top, r.right, r.bottom});
  return out;
}

struct Page {
  const char* name;
  Dib dib;
};

std::vector<Page> Pages() {
  std::vector<Page> pages;
  pages.push_back({"upright", mctest::ZintSymbol("--scale=1 --mode=4 -d 'HANDED RINGS'")});
  pages.push_back({"small", mctest::ZintSymbol("--scale=0.5 --mode=2 --primary=152382802840001 -d 'SMALL'")});
  Dib inverted = Negated(mctest::ZintSymbol("--scale=0.8 --mode=4 -d 'LIGHT ON DARK'", 12));
  pages.push_back({"inverted", inverted});
  // A dark frame around the symbol: a light ring box holding the bull's-eye in the inverted page.
  Dib framed = mctest::ZintSymbol("--scale=0.9 --mode=5 -d 'FRAMED'", 30);
  framed.Fill(5, 5, framed.width() - 10, 6, true);
  framed.Fill(5, framed.height() - 11, framed.width() - 10, 6, true);
  framed.Fill(5, 5, 6, framed.height() - 10, true);
  framed.Fill(framed.width() - 11, 5, 6, framed.height() - 10, true);
  pages.push_back({"framed", framed});
  // The bull's-eye partly painted over: the symbol is found but not read.
  Dib damaged = mctest::ZintSymbol("--scale=1 --mode=4 -d 'DAMAGED'");
  damaged.Fill(damaged.width() / 2 - 4, damaged.height() / 2 - 30, 9, 60, false);
  pages.push_back({"damaged", damaged});
  Dib noisy;
  const std::string symbol = mctest::ZintFile("--scale=0.6 --mode=4 -d 'NOISY PAGE'");
  if (!symbol.empty() && mctest::DibFromConvert(tntest::Quote(symbol) +
                                                    " -bordercolor white -border 15 -rotate 17 -seed 5 -blur 0x0.6"
                                                    " -attenuate 0.3 +noise Gaussian",
                                                &noisy))
    pages.push_back({"noisy", noisy});
  return pages;
}

// Both detectors find the same bull's-eyes, one after the other, and then none.
void ExpectSameBullsEyes(CMaxicodeDetector& handed, CMaxicodeDetector& own, const std::string& name) {
  for (;;) {
    CMaxicodeBarcode a, b;
    const int sa = handed.Detect(a), sb = own.Detect(b);
    ASSERT_EQ(sa, sb) << name;
    if (sa != 0) break;
    EXPECT_EQ(std::vector<float>({a.x1, a.y1, a.x2, a.y2, a.x3, a.y3, a.x4, a.y4}),
              std::vector<float>({b.x1, b.y1, b.x2, b.y2, b.x3, b.y3, b.x4, b.y4}))
        << name;
  }
}

TEST(McPassReuse, RingListsMatchASegmentationCountingEveryContour) {
  for (Page& page : Pages()) {
    for (const bool inverted : {false, true}) {
      Dib mine = inverted ? Negated(page.dib) : page.dib, reference = mine;
      CImage image(mine.data());
      CMaxicodeDetector detector(image);
      detector.DoDarkSegmentation();
      CImage referenceImage(reference.data());
      tnbc::SegmentationParameters params;
      params.minFillRatio = 0.15;
      params.maxFillRatio = 0.9;
      params.minWidth = params.minHeight = 6;
      params.maxWidth = static_cast<uint32_t>(referenceImage.m_iWidth / 2);
      params.maxHeight = static_cast<uint32_t>(referenceImage.m_iHeight / 2);
      params.computeProfiles = true;
      tnbc::cBlobList all;
      ASSERT_EQ(tnbc::CImageSegmentation::GetImageSegmentContours(all, referenceImage, params, referenceImage.m_roi), 0);
      std::vector<tnbc::CRectangle<int>> setAside;
      for (const tnbc::cBlob* b = all.m_pHead; b != nullptr; b = b->m_pNext) {
        const double w = b->GetWidth(), h = b->GetHeight();
        if (w / h < 0.8 || w / h > 1.2 || b->m_uiContourPointsCount > (2 * (w + h) - 2) * 1.1)
          setAside.push_back(tnbc::CRectangle<int>(b->m_iLeft, b->m_iTop, b->m_iRight, b->m_iBottom));
      }
      all.FilterSegmentsByRatio(1.0f, 0.2f);
      all.FilterSegmentsByContourSize(0.1f);
      const std::string what = std::string(page.name) + (inverted ? " inverted" : "");
      EXPECT_EQ(Boxes(detector.m_objDarkBlobs), Boxes(all)) << what;
      EXPECT_EQ(Boxes(detector.m_xSetAsideBoxes), Boxes(setAside)) << what;
      EXPECT_GT(all.m_uiCount, 0u) << what;
    }
  }
}

TEST(McPassReuse, HandedLightRingsAreTheInvertedPagesDarkRings) {
  for (Page& page : Pages()) {
    ASSERT_GT(page.dib.width(), 0) << page.name;
    Dib original = page.dib, negated = Negated(page.dib), negatedCopy = Negated(page.dib);
    CImage image(original.data());
    CMaxicodeDetector first(image);
    first.DoDarkSegmentation();
    CImage negatedImage(negated.data());
    CMaxicodeDetector handed(negatedImage);
    EXPECT_FALSE(first.HandLightRingsTo(handed)) << page.name << ": nothing to hand before the light rings exist";
    first.DoImageSegmentation();
    ASSERT_TRUE(first.HandLightRingsTo(handed)) << page.name;
    CImage ownImage(negatedCopy.data());
    CMaxicodeDetector own(ownImage);
    own.DoDarkSegmentation();
    EXPECT_EQ(Boxes(handed.m_objDarkBlobs), Boxes(own.m_objDarkBlobs)) << page.name;
    EXPECT_EQ(handed.m_objDarkBlobs.m_uiCount, own.m_objDarkBlobs.m_uiCount) << page.name;
    EXPECT_EQ(Boxes(handed.m_xSetAsideBoxes), Boxes(own.m_xSetAsideBoxes)) << page.name;
    EXPECT_EQ(first.m_objLightBlobs.m_pHead, nullptr) << page.name;
    // Both detectors then find the same bull's-eyes.
    ExpectSameBullsEyes(handed, own, page.name);
  }
}

// Once Detect has used up the dark rings, they are handed on too: as the light rings the
// second detector would segment from its inverted copy (the first page again). Not before.
TEST(McPassReuse, UsedDarkRingsAreTheSecondDetectorsLightRings) {
  for (Page& page : Pages()) {
    ASSERT_GT(page.dib.width(), 0) << page.name;
    for (const bool usedUp : {true, false}) {
      Dib original = page.dib, negated = Negated(page.dib), negatedCopy = Negated(page.dib);
      CImage image(original.data());
      CMaxicodeDetector first(image);
      first.DoImageSegmentation();
      CMaxicodeBarcode record;
      if (usedUp) {
        while (first.Detect(record) == 0) {
        }
      }
      CImage negatedImage(negated.data());
      CMaxicodeDetector handed(negatedImage);
      ASSERT_TRUE(first.HandLightRingsTo(handed)) << page.name;
      CImage ownImage(negatedCopy.data());
      CMaxicodeDetector own(ownImage);
      own.DoImageSegmentation();
      if (usedUp) {
        EXPECT_EQ(Boxes(handed.m_objLightBlobs), Boxes(own.m_objLightBlobs)) << page.name;
        EXPECT_EQ(handed.m_objLightBlobs.m_uiCount, own.m_objLightBlobs.m_uiCount) << page.name;
        EXPECT_EQ(Boxes(handed.m_xLightSetAsideBoxes), Boxes(own.m_xLightSetAsideBoxes)) << page.name;
        EXPECT_GT(own.m_objLightBlobs.m_uiCount, 0u) << page.name;
      } else {
        EXPECT_EQ(handed.m_objLightBlobs.m_pHead, nullptr) << page.name;
      }
      // Both detectors find the same bull's-eyes (the handed one without segmenting again).
      ExpectSameBullsEyes(handed, own, page.name);
    }
  }
}

TEST(McPassReuse, ScannedPageKeepsItsInteriorAndGetsADarkFrame) {
  for (Page& page : Pages()) {
    Dib scanned = page.dib;
    const mctest::Scan scan = mctest::ScanOnce(scanned);
    ASSERT_EQ(scan.status, 0) << page.name;
    const int w = page.dib.width(), h = page.dib.height();
    bool frameDark = true, interiorKept = true;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool frame = x == 0 || y == 0 || x == w - 1 || y == h - 1;
        if (frame) {
          frameDark = frameDark && scanned.IsBlack(x, y);
        } else if (scan.results.empty()) {
          interiorKept = interiorKept && scanned.IsBlack(x, y) == page.dib.IsBlack(x, y);
        }
      }
    EXPECT_TRUE(frameDark) << page.name;
    EXPECT_TRUE(interiorKept) << page.name;
  }
}

// The inverted pass is left out only where it finds nothing: a page whose interior is light
// (whatever its frame and the bits past its width hold). There the pass's dark segmentation
// keeps no ring and Detect finds nothing, and the page comes out as the skipped pass leaves
// it; one dark pixel anywhere inside the frame, or a page too small to have an inside, keeps
// the pass.
TEST(McPassReuse, InvertedPassLeftOutOnlyWhereItFindsNothing) {
  using tnbc::CImageFilter;
  const struct {
    int w, h;
  } sizes[] = {{1, 1}, {2, 7}, {7, 2}, {3, 3}, {8, 4}, {9, 5}, {10, 10}, {17, 12}, {64, 3}, {65, 9}, {201, 33}};
  for (const auto& size : sizes) {
    const int w = size.w, h = size.h;
    Dib page(w, h, true);
    // A dark frame and dark bits past the last pixel of every row.
    for (int y = 0; y < h; ++y) {
      page.Set(0, y, true);
      page.Set(w - 1, y, true);
      for (int x = w; x < page.stride() * 8; ++x) page.Row(y)[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
    }
    page.Fill(0, 0, w, 1, true);
    page.Fill(0, h - 1, w, 1, true);
    const bool inside = w >= 3 && h >= 3;
    {
      CImage image(page.data());
      ASSERT_EQ(tnbc::CMaxicodeScanner::InvertedPassFindsNothing(image), inside) << w << "x" << h;
    }
    if (inside) {
      Dib passed = page, skipped = page;
      CImage a(passed.data()), b(skipped.data());
      CImageFilter::Negative(a);
      {
        CMaxicodeDetector second(a);
        second.DoDarkSegmentation();
        CMaxicodeBarcode record;
        EXPECT_NE(second.Detect(record), 0) << w << "x" << h;
      }
      CImageFilter::Negative(a);
      CImageFilter::Negative(b);
      CImageFilter::OnePixelBorder(b);
      CImageFilter::Negative(b);
      ASSERT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(passed.data()), static_cast<uint8_t*>(passed.data()) + passed.size()),
                std::vector<uint8_t>(static_cast<uint8_t*>(skipped.data()), static_cast<uint8_t*>(skipped.data()) + skipped.size()))
          << w << "x" << h;
    }
    // One dark pixel inside: at each corner of the interior, beside the frame and in the middle.
    const int spots[][2] = {{1, 1}, {w - 2, 1}, {1, h - 2}, {w - 2, h - 2}, {w / 2, h / 2}, {(w - 2) & ~7, 1}, {7, h / 2}, {8, h / 2}};
    for (const auto& spot : spots) {
      const int x = spot[0], y = spot[1];
      if (!inside || x < 1 || x > w - 2 || y < 1 || y > h - 2) continue;
      Dib spotted = page;
      spotted.Set(x, y, true);
      CImage image(spotted.data());
      EXPECT_FALSE(tnbc::CMaxicodeScanner::InvertedPassFindsNothing(image)) << w << "x" << h << " at " << x << "," << y;
    }
  }
}

}  // namespace
