// The tuned segmentation against the plain form kept in segmentation_reference.cpp: every
// field a caller can read (list order, boxes, start points, fill ratios bit for bit, chain
// lengths, contour points, the four profiles, the status and the image afterwards) on random
// pictures and regions, and on generated symbol pictures with the readers' own limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CImage.h"
#include "barcode/common/CImageSegmentation.h"
#include "barcode/common/cBlobList.h"
#include "barcode/common/cSegTrace.h"
#include "segmentation_reference.h"
#include "support/tn_test_support.h"

namespace {

using tnbc::cBlob;
using tnbc::cBlobList;
using tnbc::CImage;
using tnbc::CImageSegmentation;
using tnbc::CRoi;
using tnbc::SegmentationParameters;
using tnbc::SegmentRecord;

// The first difference of two blobs, or "".
std::string BlobDifference(const cBlob& a, const cBlob& b) {
  auto field = [](const char* name, int64_t x, int64_t y) {
    return x == y ? std::string() : std::string(name) + " " + std::to_string(x) + " vs " + std::to_string(y);
  };
  std::string d;
  for (const std::string& s :
       {field("left", a.m_iLeft, b.m_iLeft), field("top", a.m_iTop, b.m_iTop), field("right", a.m_iRight, b.m_iRight),
        field("bottom", a.m_iBottom, b.m_iBottom), field("startX", a.m_iStartX, b.m_iStartX),
        field("startY", a.m_iStartY, b.m_iStartY), field("chain", a.m_uiChainLength, b.m_uiChainLength),
        field("contour", a.m_uiContourPointsCount, b.m_uiContourPointsCount),
        field("capacity", a.GetContourCapacity(), b.GetContourCapacity())})
    if (d.empty()) d = s;
  if (!d.empty()) return d;
  if (std::memcmp(&a.m_dPixels, &b.m_dPixels, sizeof(double)) != 0) return "fill ratio";
  const size_t w = static_cast<size_t>(a.GetWidth()), h = static_cast<size_t>(a.GetHeight());
  const struct {
    const char* name;
    const uint32_t* x;
    const uint32_t* y;
    size_t n;
  } profiles[] = {{"left profile", a.m_puiLeftProfile, b.m_puiLeftProfile, h},
                  {"right profile", a.m_puiRightProfile, b.m_puiRightProfile, h},
                  {"up profile", a.m_puiUpProfile, b.m_puiUpProfile, w},
                  {"down profile", a.m_puiDownProfile, b.m_puiDownProfile, w}};
  for (const auto& p : profiles)
    if (std::memcmp(p.x, p.y, p.n * sizeof(uint32_t)) != 0) return p.name;
  if ((a.m_pContourPoints == nullptr) != (b.m_pContourPoints == nullptr)) return "contour array";
  for (uint32_t i = 0; i < a.m_uiContourPointsCount; ++i)
    if (a.m_pContourPoints[i].x != b.m_pContourPoints[i].x || a.m_pContourPoints[i].y != b.m_pContourPoints[i].y)
      return "contour point " + std::to_string(i);
  return "";
}

std::string ListDifference(const cBlobList& a, const cBlobList& b) {
  if (a.m_uiCount != b.m_uiCount) return "count " + std::to_string(a.m_uiCount) + " vs " + std::to_string(b.m_uiCount);
  unsigned i = 0;
  for (const cBlob *x = a.m_pHead, *y = b.m_pHead; x != nullptr || y != nullptr; x = x->m_pNext, y = y->m_pNext, ++i) {
    if (x == nullptr || y == nullptr) return "list length";
    const std::string d = BlobDifference(*x, *y);
    if (!d.empty()) return "blob " + std::to_string(i) + ": " + d;
  }
  return "";
}

bool SamePixels(const CImage& a, const CImage& b) {
  return a.m_iHeight == b.m_iHeight && a.m_iStride == b.m_iStride &&
         std::memcmp(a.m_pData, b.m_pData, static_cast<size_t>(a.m_iStride) * a.m_iHeight) == 0;
}

// Both forms on copies of the picture; "" when the lists, statuses and pictures agree.
std::string Compare(const CImage& picture, const SegmentationParameters& params, const CRoi& roi) {
  CImage mine(picture), reference(picture);
  cBlobList got, expected;
  const int status = CImageSegmentation::GetImageSegments(got, mine, params, roi);
  const int expectedStatus = segref::GetImageSegments(expected, reference, params, roi);
  if (status != expectedStatus) return "status " + std::to_string(status) + " vs " + std::to_string(expectedStatus);
  if (!SamePixels(mine, reference)) return "pictures afterwards";
  const std::string d = ListDifference(got, expected);
  if (!d.empty()) return d;
  // The counting form: the same blobs, chain lengths and contour point counts, with no
  // contour points stored and the profiles at their initial values.
  CImage counted(picture);
  cBlobList contours;
  if (CImageSegmentation::GetImageSegmentContours(contours, counted, params, roi) != expectedStatus)
    return "counting form: status";
  if (contours.m_uiCount != expected.m_uiCount) return "counting form: count";
  unsigned i = 0;
  for (const cBlob *x = contours.m_pHead, *y = expected.m_pHead; x != nullptr; x = x->m_pNext, y = y->m_pNext, ++i) {
    const cBlob initial(y->m_iStartX, y->m_iStartY, y->m_iLeft, y->m_iRight, y->m_iTop, y->m_iBottom, y->m_dPixels);
    const bool same = x->m_iLeft == y->m_iLeft && x->m_iTop == y->m_iTop && x->m_iRight == y->m_iRight &&
                      x->m_iBottom == y->m_iBottom && x->m_iStartX == y->m_iStartX && x->m_iStartY == y->m_iStartY &&
                      std::memcmp(&x->m_dPixels, &y->m_dPixels, sizeof(double)) == 0 &&
                      x->m_uiChainLength == y->m_uiChainLength &&
                      x->m_uiContourPointsCount == y->m_uiContourPointsCount && x->m_pContourPoints == nullptr &&
                      std::memcmp(x->m_puiLeftProfile, initial.m_puiLeftProfile, y->GetHeight() * sizeof(uint32_t)) == 0 &&
                      std::memcmp(x->m_puiRightProfile, initial.m_puiRightProfile, y->GetHeight() * sizeof(uint32_t)) == 0 &&
                      std::memcmp(x->m_puiUpProfile, initial.m_puiUpProfile, y->GetWidth() * sizeof(uint32_t)) == 0 &&
                      std::memcmp(x->m_puiDownProfile, initial.m_puiDownProfile, y->GetWidth() * sizeof(uint32_t)) == 0;
    if (!same) return "counting form: blob " + std::to_string(i);
  }
  // The record form: the blobs' components in the order of completion (the list's reverse),
  // the picture left as the other forms leave it; with every completed component recorded
  // as the recording form of GetImageSegments records them.
  for (const bool recording : {false, true}) {
    CImage plain(picture), recorded(picture);
    std::vector<SegmentRecord> kept, completed, completedByBlobs;
    cBlobList blobs;
    const int recordStatus =
        CImageSegmentation::GetImageSegmentRecords(kept, recorded, params, roi, recording ? &completed : nullptr);
    if (recordStatus != expectedStatus) return "record form: status";
    if (!SamePixels(recorded, reference)) return "record form: pictures afterwards";
    if (recording) {
      if (CImageSegmentation::GetImageSegments(blobs, plain, params, roi, completedByBlobs) != expectedStatus)
        return "record form: recording status";
      if (completed.size() != completedByBlobs.size()) return "record form: completed count";
      for (size_t k = 0; k < completed.size(); ++k)
        if (std::memcmp(&completed[k], &completedByBlobs[k], sizeof(SegmentRecord)) != 0)
          return "record form: completed " + std::to_string(k);
    }
    if (kept.size() != expected.m_uiCount) return "record form: count";
    size_t k = kept.size();
    for (const cBlob* y = expected.m_pHead; y != nullptr; y = y->m_pNext) {
      const SegmentRecord& r = kept[--k];
      const double fill = static_cast<double>(r.pixels) /
                          (static_cast<double>(r.right - r.left + 1) * static_cast<double>(r.bottom - r.top + 1));
      if (r.left != y->m_iLeft || r.top != y->m_iTop || r.right != y->m_iRight || r.bottom != y->m_iBottom ||
          r.startX != y->m_iStartX || r.startY != y->m_iStartY || std::memcmp(&fill, &y->m_dPixels, sizeof fill) != 0)
        return "record form: component " + std::to_string(k);
      // The contour count of a component given by its box and start.
      uint32_t chain = 0, points = 0;
      CImageSegmentation::CountContour(recorded, r.startX, r.startY, r.left, r.right, r.top, r.bottom, chain, points);
      if (params.computeProfiles && (chain != y->m_uiChainLength || points != y->m_uiContourPointsCount))
        return "record form: contour of component " + std::to_string(k);
    }
  }
  return "";
}

std::string Describe(const CImage& image, const SegmentationParameters& p, const CRoi& roi) {
  return std::to_string(image.m_iWidth) + "x" + std::to_string(image.m_iHeight) + " roi " + std::to_string(roi.left) +
         "," + std::to_string(roi.top) + "-" + std::to_string(roi.right) + "," + std::to_string(roi.bottom) +
         " profiles " + std::to_string(p.computeProfiles) + " w " + std::to_string(p.minWidth) + ".." +
         std::to_string(p.maxWidth) + " h " + std::to_string(p.minHeight) + ".." + std::to_string(p.maxHeight) +
         " fill " + std::to_string(p.minFillRatio) + ".." + std::to_string(p.maxFillRatio);
}

// Random pictures: noise of every density, filled and hollow rectangles, lines and speckle,
// widths around the byte and word boundaries of a row, the image's own padding bits black.
void FillRandom(CImage& image, tntest::Rng& rng) {
  const unsigned kind = rng.below(4);
  const unsigned density = rng.below(101);
  for (int y = 0; y < image.m_iHeight; ++y)
    for (int x = 0; x < image.m_iWidth; ++x) image.SetPixel(x, y, kind == 0 && rng.below(100) < density);
  if (kind != 0) {
    const unsigned shapes = 1 + rng.below(30);
    for (unsigned s = 0; s < shapes; ++s) {
      const int x0 = static_cast<int>(rng.below(static_cast<uint32_t>(image.m_iWidth)));
      const int y0 = static_cast<int>(rng.below(static_cast<uint32_t>(image.m_iHeight)));
      const int w = 1 + static_cast<int>(rng.below(70)), h = 1 + static_cast<int>(rng.below(40));
      const unsigned style = rng.below(3);
      for (int y = y0; y < y0 + h && y < image.m_iHeight; ++y)
        for (int x = x0; x < x0 + w && x < image.m_iWidth; ++x) {
          const bool edge = x == x0 || y == y0 || x == x0 + w - 1 || y == y0 + h - 1;
          const bool black = style == 0 || (style == 1 && edge) || (style == 2 && rng.below(100) < 60);
          if (black) image.SetPixel(x, y, !(kind == 3 && (x + y) % 7 == 0));
        }
    }
  }
  // Bits behind the last pixel of a row are not pixels: set them black.
  if (image.m_iWidth % 8 != 0 && rng.below(2) == 0)
    for (int y = 0; y < image.m_iHeight; ++y)
      image.RowAddress(y)[image.m_iWidth / 8] &= static_cast<unsigned char>(0xFF00u >> (image.m_iWidth % 8));
}

SegmentationParameters RandomParameters(tntest::Rng& rng) {
  SegmentationParameters p;
  p.computeProfiles = rng.below(3) != 0;
  if (rng.below(4) != 0) {
    p.minWidth = rng.below(6);
    p.maxWidth = rng.below(3) == 0 ? 0 : 5 + rng.below(120);
    p.minHeight = rng.below(6);
    p.maxHeight = rng.below(3) == 0 ? 0 : 5 + rng.below(120);
    p.minFillRatio = 0.05 * rng.below(8);
    p.maxFillRatio = rng.below(3) == 0 ? 0.0 : 0.5 + 0.05 * rng.below(11);
  }
  return p;
}

TEST(SegmentationEquivalence, RandomPicturesRegionsAndLimits) {
  tntest::Rng rng(8080);
  const int widths[] = {1, 7, 8, 9, 63, 64, 65, 127, 130, 200, 333};
  for (int round = 0; round < 400; ++round) {
    const int w = rng.below(3) == 0 ? widths[rng.below(sizeof widths / sizeof widths[0])] : 1 + rng.below(260);
    const int h = 1 + static_cast<int>(rng.below(160));
    CImage image(w, h, false);
    FillRandom(image, rng);
    const SegmentationParameters p = RandomParameters(rng);
    CRoi roi{0, w - 1, 0, h - 1};
    if (rng.below(2) == 0) {
      roi.left = static_cast<int>(rng.below(static_cast<uint32_t>(w + 16))) - 8;
      roi.right = static_cast<int>(rng.below(static_cast<uint32_t>(w + 16))) - 8;
      roi.top = static_cast<int>(rng.below(static_cast<uint32_t>(h + 16))) - 8;
      roi.bottom = static_cast<int>(rng.below(static_cast<uint32_t>(h + 16))) - 8;
    }
    const std::string d = Compare(image, p, roi);
    ASSERT_EQ(d, "") << "round " << round << " " << Describe(image, p, roi);
  }
}

// Pictures whose rows mostly repeat the row above, the copies changed now and then by one
// pixel: inside the region, on its first or last column, or just outside it in the same
// byte (the region's edges at every bit of a byte), so that rows whose region pixels repeat
// and rows that differ only in the region's last byte or outside the region both occur,
// also after rows where components merge.
TEST(SegmentationEquivalence, RepeatedRowsAndChangesAtTheRegionEdges) {
  tntest::Rng rng(2412);
  for (int round = 0; round < 300; ++round) {
    const int w = 2 + static_cast<int>(rng.below(150)), h = 2 + static_cast<int>(rng.below(90));
    CRoi roi{0, w - 1, 0, h - 1};
    if (rng.below(3) != 0) {
      roi.left = static_cast<int>(rng.below(static_cast<uint32_t>(w)));
      roi.right = roi.left + static_cast<int>(rng.below(static_cast<uint32_t>(w - roi.left)));
      roi.top = static_cast<int>(rng.below(static_cast<uint32_t>(h)));
      roi.bottom = roi.top + static_cast<int>(rng.below(static_cast<uint32_t>(h - roi.top)));
    }
    CImage image(w, h, false);
    const unsigned density = 10 + rng.below(80);
    for (int y = 0; y < h; ++y) {
      const bool repeat = y > 0 && rng.below(100) < 70;
      for (int x = 0; x < w; ++x)
        image.SetPixel(x, y, repeat ? image.IsBlackPixel(x, y - 1) : rng.below(100) < density);
      if (!repeat || rng.below(3) != 0) continue;
      // One pixel of the copy changed, at a place chosen to sit near the region's edges.
      const int places[] = {roi.left - 1 - static_cast<int>(rng.below(3)), roi.left, roi.right,
                            roi.right + 1 + static_cast<int>(rng.below(3)), static_cast<int>(rng.below(w))};
      const int x = places[rng.below(5)];
      if (x >= 0 && x < w) image.SetPixel(x, y, !image.IsBlackPixel(x, y));
    }
    const SegmentationParameters p = RandomParameters(rng);
    const std::string d = Compare(image, p, roi);
    ASSERT_EQ(d, "") << "round " << round << " " << Describe(image, p, roi);
  }
}

// Traces started anywhere, also on pictures without the white frame (pixels outside the
// picture count as white) and from boxes that do not hold the whole component.
TEST(SegmentationEquivalence, ChainCodesAndProfilesFromAnyStartPoint) {
  tntest::Rng rng(4711);
  // Widths whose last pixel bytes fill the row's stride: the trace's window of x + 1 then
  // reaches past a row's end.
  const int edgeWidths[] = {27, 28, 32, 59, 60, 64, 91, 96};
  for (int round = 0; round < 300; ++round) {
    const int w = round % 3 == 0 ? edgeWidths[rng.below(sizeof edgeWidths / sizeof edgeWidths[0])]
                                 : 1 + static_cast<int>(rng.below(90));
    const int h = 1 + static_cast<int>(rng.below(70));
    CImage image(w, h, false);
    FillRandom(image, rng);
    for (int t = 0; t < 8; ++t) {
      const int sx = static_cast<int>(rng.below(static_cast<uint32_t>(w)));
      const int sy = static_cast<int>(rng.below(static_cast<uint32_t>(h)));
      const int left = sx - static_cast<int>(rng.below(20)), right = sx + static_cast<int>(rng.below(20));
      const int top = sy - static_cast<int>(rng.below(3)), bottom = sy + static_cast<int>(rng.below(20));
      const cBlob measured(sx, sy, left, right, top, bottom, 0.5);
      const size_t capacity = static_cast<size_t>(measured.GetWidth()) * measured.GetHeight() * 2 + 1;
      std::vector<char> codes(capacity, 0x55), expected(capacity, 0x55);
      unsigned length = 0, expectedLength = 0;
      CImageSegmentation::ComputeChainCode(image, measured, codes.data(), length);
      segref::ComputeChainCode(image, measured, expected.data(), expectedLength);
      ASSERT_EQ(length, expectedLength) << "round " << round;
      ASSERT_EQ(codes, expected) << "round " << round;
      cBlob* got = nullptr;
      cBlob* want = nullptr;
      CImageSegmentation::CheckProfiles(image, measured, got);
      segref::CheckProfiles(image, measured, want);
      ASSERT_EQ(BlobDifference(*got, *want), "") << "round " << round;
      cBlob counted(sx, sy, left, right, top, bottom, 0.5);
      CImageSegmentation::CountContour(image, counted);
      ASSERT_EQ(counted.m_uiChainLength, want->m_uiChainLength) << "round " << round;
      ASSERT_EQ(counted.m_uiContourPointsCount, want->m_uiContourPointsCount) << "round " << round;
      delete got;
      delete want;
    }
  }
}

// The run bounds of a row, on every route (plain operations, bit-count instructions, 512-bit
// vectors; the one FindRowRunBounds picks), against the pixels read one by one: rows of every width around the byte,
// word and stride boundaries, regions anywhere in them, the image's padding bits black.
TEST(SegmentationEquivalence, RowRunBoundsOnEveryRoute) {
  const tnbc::RowRunRoute kRoutes[] = {tnbc::RowRunRoute::Portable, tnbc::RowRunRoute::BitCount,
                                       tnbc::RowRunRoute::Wide};
  // Routes the processor cannot take fall back to the portable one; say which were run.
  for (const tnbc::RowRunRoute r : kRoutes)
    if (!tnbc::RowRunRouteAvailable(r)) std::printf("row run route %d not available here\n", static_cast<int>(r));
  tntest::Rng rng(2718);
  for (int round = 0; round < 300; ++round) {
    const int w = 1 + static_cast<int>(rng.below(200)), h = 1 + static_cast<int>(rng.below(4));
    CImage image(w, h, false);
    FillRandom(image, rng);
    for (int t = 0; t < 6; ++t) {
      const uint32_t row = rng.below(static_cast<uint32_t>(h));
      uint32_t left = rng.below(static_cast<uint32_t>(w)), right = rng.below(static_cast<uint32_t>(w));
      if (left > right) std::swap(left, right);
      std::vector<uint32_t> expected;
      for (uint32_t x = left; x <= right; ++x) {
        const bool black = image.IsBlackPixel(static_cast<int>(x), static_cast<int>(row));
        const bool before = x > left && image.IsBlackPixel(static_cast<int>(x) - 1, static_cast<int>(row));
        if (black != before) expected.push_back(x);
      }
      if (expected.size() % 2 != 0) expected.push_back(right + 1);
      for (int route = 0; route < 5; ++route) {
        std::vector<uint32_t> bounds(right - left + 11, 0xDEADu);
        uint32_t n;
        if (route == 0)
          n = tnbc::FindRowRunBounds(image, row, left, right, bounds.data());
        else if (route == 1)
          n = tnbc::FindRowRunBoundsPortable(image, row, left, right, bounds.data());
        else
          n = tnbc::FindRowRunBoundsOnRoute(kRoutes[route - 2], image, row, left, right, bounds.data());
        bounds.resize(n);
        ASSERT_EQ(bounds, expected) << "round " << round << " row " << row << " " << left << ".." << right
                                    << " route " << route;
      }
    }
  }
}

// Blobs made in one allocation with their profile block: the same fields and profiles as
// constructed ones, also after the box grows and the profiles are set again (the block is
// then replaced), and the same refusal of boxes that are empty or too large.
TEST(SegmentationEquivalence, BlobsInOneAllocationMatchConstructedOnes) {
  const struct {
    int32_t left, right, top, bottom;
  } boxes[] = {{0, 0, 0, 0}, {3, 9, 2, 2}, {10, 10, 4, 40}, {100, 355, 7, 300}};
  for (const auto& b : boxes) {
    cBlobList list;
    cBlob* made = cBlob::Create(b.left + 1, b.top, b.left, b.right, b.top, b.bottom, 0.375);
    list.AddElement(made);
    cBlob built(b.left + 1, b.top, b.left, b.right, b.top, b.bottom, 0.375);
    ASSERT_EQ(BlobDifference(*made, built), "") << b.left << "," << b.top;
    for (cBlob* blob : {made, &built}) {
      blob->m_iRight += 50;
      blob->m_iBottom += 20;
      blob->ResetProfiles();
    }
    ASSERT_EQ(BlobDifference(*made, built), "") << b.left << "," << b.top << " grown";
  }
  auto code = [](int32_t left, int32_t right, int32_t top, int32_t bottom) {
    try {
      delete cBlob::Create(left, top, left, right, top, bottom, 1.0);
    } catch (const tnbc::CBarcodeNgException& e) {
      return e.GetCode();
    }
    return 0;
  };
  EXPECT_EQ(code(5, 4, 0, 3), 10);
  EXPECT_EQ(code(0, 3, 5, 4), 10);
  EXPECT_EQ(code(0, 1 << 29, 0, 3), 10);
  EXPECT_EQ(code(0, 3, 0, 3), 0);
}

// Symbol pictures of the 2D and linear formats (zint), clean, blurred with noise, and
// inverted, segmented with the limits the readers use and with none.
TEST(SegmentationEquivalence, GeneratedSymbolPages) {
  struct Symbol {
    const char* args;
    const char* damage;
  };
  const Symbol symbols[] = {
      {"-b 57 --mode=4 --scale=1 -d 'MaxiCode equivalence 0123456789'", ""},
      {"-b 57 --mode=2 --scale=0.8 --primary=123456789840001 -d 'Parcel'", " -rotate 20"},
      {"-b 57 --mode=5 --scale=0.4 -d 'small and noisy'", " -blur 0x0.6 -attenuate 0.3 +noise Gaussian"},
      {"-b 71 --scale=4 -d 'DataMatrix page 42'", " -rotate 33"},
      {"-b 58 --scale=3 -d 'QR code for the segmentation sweep'", " -blur 0x0.5 -attenuate 0.2 +noise Gaussian"},
      {"-b 92 --scale=3 -d 'Aztec symbol text'", " -rotate 90"},
      {"-b 20 --scale=2 -d 'CODE128-0042'", " -rotate 7"},
      {"-b 55 --scale=2 -d 'PDF417 rows of the page'", ""},
  };
  const std::string dir = tntest::TempPath("segeq");
  tntest::Run("mkdir -p " + tntest::Quote(dir));
  int made = 0;
  for (size_t i = 0; i < sizeof symbols / sizeof symbols[0]; ++i) {
    const std::string bmp = dir + "/s" + std::to_string(i) + ".bmp", pbm = dir + "/s" + std::to_string(i) + ".pbm";
    tntest::Run("zint " + std::string(symbols[i].args) + " --filetype=BMP -o " + tntest::Quote(bmp) + " >/dev/null 2>&1");
    if (tntest::Run("convert-im6.q16 " + tntest::Quote(bmp) + " -bordercolor white -border 13 -seed " +
                    std::to_string(i + 1) + symbols[i].damage + " -background white -flatten -threshold 50% " +
                    tntest::Quote(pbm) + " >/dev/null 2>&1") != 0)
      continue;
    tntest::Pnm pnm;
    if (!tntest::ReadPnm(pbm, &pnm) || pnm.width <= 0) continue;
    ++made;
    for (const bool inverted : {false, true}) {
      CImage image(pnm.width, pnm.height, false);
      for (int y = 0; y < pnm.height; ++y)
        for (int x = 0; x < pnm.width; ++x) image.SetPixel(x, y, (pnm.at(x, y) != 0) != inverted);
      SegmentationParameters rings, modules, none, profiled;
      rings.minFillRatio = 0.15;
      rings.maxFillRatio = 0.9;
      rings.minWidth = rings.minHeight = 6;
      rings.maxWidth = static_cast<uint32_t>(pnm.width / 2);
      rings.maxHeight = static_cast<uint32_t>(pnm.height / 2);
      rings.computeProfiles = true;
      modules.minFillRatio = 0.5;
      modules.maxFillRatio = 1.0;
      modules.minWidth = modules.minHeight = 3;
      modules.maxWidth = modules.maxHeight = 12;
      profiled.computeProfiles = true;
      const CRoi whole{0, pnm.width - 1, 0, pnm.height - 1};
      const CRoi middle{pnm.width / 5, pnm.width * 3 / 4, pnm.height / 6, pnm.height * 4 / 5};
      for (const SegmentationParameters& p : {rings, modules, none, profiled})
        for (const CRoi& roi : {whole, middle}) {
          const std::string d = Compare(image, p, roi);
          ASSERT_EQ(d, "") << symbols[i].args << (inverted ? " inverted " : " ") << Describe(image, p, roi);
        }
    }
  }
  EXPECT_EQ(made, static_cast<int>(sizeof symbols / sizeof symbols[0])) << "zint or ImageMagick missing";
  tntest::Run("rm -rf " + tntest::Quote(dir));
}

}  // namespace

namespace {

// "" when the records are the list's components in the order of completion (the list's
// reverse): box, start point and fill ratio.
std::string RecordsDifference(const std::vector<tnbc::SegmentRecord>& kept, const cBlobList& list) {
  if (kept.size() != list.m_uiCount) return "count " + std::to_string(kept.size()) + " vs " + std::to_string(list.m_uiCount);
  size_t k = kept.size();
  for (const cBlob* y = list.m_pHead; y != nullptr; y = y->m_pNext) {
    const tnbc::SegmentRecord& r = kept[--k];
    const double fill = static_cast<double>(r.pixels) /
                        (static_cast<double>(r.right - r.left + 1) * static_cast<double>(r.bottom - r.top + 1));
    if (r.left != y->m_iLeft || r.top != y->m_iTop || r.right != y->m_iRight || r.bottom != y->m_iBottom ||
        r.startX != y->m_iStartX || r.startY != y->m_iStartY || std::memcmp(&fill, &y->m_dPixels, sizeof fill) != 0)
      return "component " + std::to_string(k);
  }
  return "";
}

}  // namespace

// A segmentation of the whole interior records every component it completes; regions of the
// same pixels are then read from the records wherever no component crosses their bounds:
// the same blobs, order, fill ratios, contours and statuses as segmenting the region.
TEST(SegmentationEquivalence, RegionsReadFromRecordedComponents) {
  tntest::Rng rng(8181);
  unsigned answered = 0, answeredWithBlobs = 0;
  for (int round = 0; round < 300; ++round) {
    const int w = 1 + static_cast<int>(rng.below(200)), h = 1 + static_cast<int>(rng.below(140));
    CImage picture(w, h, false);
    FillRandom(picture, rng);
    // The recording segmentation: the whole picture, or its interior only.
    CImage recorded(picture);
    const bool interiorOnly = rng.below(2) == 0;
    const CRoi whole = interiorOnly ? CRoi{1, w - 2, 1, h - 1} : CRoi{-3, w + 5, 0, h + 7};
    ASSERT_TRUE(CImageSegmentation::CoversInterior(recorded, whole));
    const SegmentationParameters first = RandomParameters(rng);
    std::vector<tnbc::SegmentRecord> completed;
    cBlobList withRecords, plain;
    CImage plainCopy(picture);
    const int recordStatus = CImageSegmentation::GetImageSegments(withRecords, recorded, first, whole, completed);
    ASSERT_EQ(recordStatus, CImageSegmentation::GetImageSegments(plain, plainCopy, first, whole));
    ASSERT_EQ(ListDifference(withRecords, plain), "") << "round " << round;
    // Every component is recorded, kept or not: without limits the list is the records'.
    {
      cBlobList all;
      int status = -1;
      ASSERT_TRUE(CImageSegmentation::SegmentsFromRecords(all, recorded, SegmentationParameters{}, whole, completed,
                                                          status));
      ASSERT_EQ(status, 0);
      ASSERT_EQ(all.m_uiCount, completed.size());
    }
    for (int r = 0; r < 6; ++r) {
      const SegmentationParameters p = RandomParameters(rng);
      CRoi roi{static_cast<int>(rng.below(static_cast<uint32_t>(w + 8))) - 4,
               static_cast<int>(rng.below(static_cast<uint32_t>(w + 8))) - 4,
               static_cast<int>(rng.below(static_cast<uint32_t>(h + 8))) - 4,
               static_cast<int>(rng.below(static_cast<uint32_t>(h + 8))) - 4};
      if (rng.below(3) == 0) roi = CRoi{0, w - 1, 0, h - 1};
      cBlobList fromRecords;
      int status = -1;
      const bool told = CImageSegmentation::SegmentsFromRecords(fromRecords, recorded, p, roi, completed, status);
      // The record form answers alike, with the blobs' components in the order of completion.
      std::vector<tnbc::SegmentRecord> kept;
      int keptStatus = -1;
      ASSERT_EQ(CImageSegmentation::SegmentRecordsFromRecords(kept, recorded, p, roi, completed, keptStatus), told);
      if (!told) {
        ASSERT_EQ(fromRecords.m_uiCount, 0u);
        ASSERT_TRUE(kept.empty());
        continue;
      }
      ASSERT_EQ(keptStatus, status);
      ASSERT_EQ(RecordsDifference(kept, fromRecords), "") << "round " << round << " " << Describe(picture, p, roi);
      CImage segmented(recorded);
      cBlobList expected;
      const int expectedStatus = CImageSegmentation::GetImageSegments(expected, segmented, p, roi);
      ASSERT_EQ(status, expectedStatus) << "round " << round << " " << Describe(picture, p, roi);
      ASSERT_EQ(ListDifference(fromRecords, expected), "") << "round " << round << " " << Describe(picture, p, roi);
      ASSERT_TRUE(SamePixels(segmented, recorded));
      ++answered;
      if (expected.m_uiCount > 0) ++answeredWithBlobs;
    }
  }
  // The shapes leave room around them often enough for the records to answer.
  EXPECT_GT(answered, 100u);
  EXPECT_GT(answeredWithBlobs, 50u);
}

TEST(SegmentationEquivalence, RegionsCoveringTheInterior) {
  CImage image(40, 30, false);
  const struct {
    CRoi roi;
    bool covers;
  } cases[] = {
      {{0, 39, 0, 29}, true},   {{1, 38, 1, 29}, true},   {{-5, 60, -5, 60}, true}, {{2, 39, 0, 29}, false},
      {{0, 37, 0, 29}, false},  {{0, 39, 2, 29}, false},  {{0, 39, 0, 28}, false},  {{1, 38, 1, 28}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CImageSegmentation::CoversInterior(image, c.roi), c.covers)
        << c.roi.left << "," << c.roi.top << "-" << c.roi.right << "," << c.roi.bottom;
}
