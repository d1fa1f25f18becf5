// The DataMatrix sampling shortcuts against plain readings of the same pixels: the border
// test that stops once too many modules missed must agree with the full count and its
// threshold, the symbol rectified a row of bits at a time must be the one resampled pixel
// by pixel, and the colour changes counted along a region boundary must be those of a
// walk made one CImagePixel step at a time, on random pages, corners and directions
// (corners partly outside the page included); the grid of the rectified symbol must be the
// shared detector's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "barcode/2d/datamatrix/CDataMatrixDecoder.h"
#include "barcode/2d/datamatrix/CDataMatrixDetector.h"
#include "barcode/2d/datamatrix/CDataMatrixSpecs.h"
#include "barcode/2d/datamatrix/CMappingMatrix.h"
#include "barcode/common/CBresenhamVector.h"
#include "barcode/common/CGridDetector.h"
#include "barcode/common/CHistogram.h"
#include "barcode/common/CImage.h"
#include "barcode/common/CImageComputation.h"
#include "barcode/common/CImagePixel.h"
#include "barcode/common/CQuadrilateralToRectangle.h"
#include "support/tn_test_support.h"

namespace {

using namespace tnbc;

// Blocks of random colour (a module-like texture) with a solid left column and bottom row,
// so that some borders pass and some fail.
void FillModules(CImage& image, tntest::Rng& rng, int module) {
  for (int y = 0; y < image.m_iHeight; ++y) {
    for (int x = 0; x < image.m_iWidth; ++x) {
      const uint64_t cell = static_cast<uint64_t>(x / module) * 7919u + static_cast<uint64_t>(y / module) * 104729u;
      bool black = ((cell * 2654435761u) >> 7) & 1;
      if (x < module || y >= image.m_iHeight - module) black = true;
      if (rng.below(50) == 0) black = !black;
      image.SetPixel(x, y, black);
    }
  }
}

TEST(DataMatrixSampling, BorderTestAgreesWithTheFullCount) {
  tntest::Rng rng(23);
  int passed = 0, failed = 0;
  for (int round = 0; round < 600; ++round) {
    const int module = 2 + static_cast<int>(rng.below(3));
    const unsigned s = rng.below(CDataMatrixSpecs::c_uiSizesCount);
    const int w = 40 + static_cast<int>(rng.below(400)), h = 40 + static_cast<int>(rng.below(400));
    CImage image(w, h, false);
    FillModules(image, rng, module);
    const unsigned rows = CDataMatrixSpecs::c_xuiRowsCount[s], columns = CDataMatrixSpecs::c_xuiColumnsCount[s];
    auto corner = [&](float x, float y) {
      return CPointF(x + static_cast<float>(rng.below(9)) - 4.0f, y + static_cast<float>(rng.below(9)) - 4.0f);
    };
    if (round % 2 == 0) {
      // A finder and clock border of the size's modules from the top-left corner.
      for (unsigned r = 0; r < rows; ++r) {
        for (unsigned c = 0; c < columns; ++c) {
          bool dark;
          if (c == 0 || r == rows - 1) {
            dark = true;
          } else if (r == 0) {
            dark = c % 2 == 0;
          } else if (c == columns - 1) {
            dark = (rows - 1 - r) % 2 == 0;
          } else {
            continue;
          }
          for (int y = 0; y < module; ++y) {
            for (int x = 0; x < module; ++x) {
              const int px = static_cast<int>(c) * module + x, py = static_cast<int>(r) * module + y;
              if (px < w && py < h) image.SetPixel(px, py, dark);
            }
          }
        }
      }
    }
    const float right = static_cast<float>(std::min<int>(w, static_cast<int>(columns) * module)) - 1;
    const float bottom = static_cast<float>(std::min<int>(h, static_cast<int>(rows) * module)) - 1;
    const CAlignementPatternDetector d(image, rows - 2, columns - 2, corner(0, 0), corner(right, 0),
                                       corner(0, bottom), corner(right, bottom));
    const bool expected = d.CountBorderMatches() > CDataMatrixSpecs::GetBorderThreshold(rows, columns);
    EXPECT_EQ(d.HasAlignmentPatterns(), expected) << "round " << round;
    (expected ? passed : failed) += 1;
  }
  EXPECT_GT(passed, 20);  // both outcomes are exercised
  EXPECT_GT(failed, 20);
}

TEST(DataMatrixSampling, ColourChangesMatchAPixelByPixelWalk) {
  tntest::Rng rng(31);
  // The last rounds walk along rows and columns (the row walks read whole bytes).
  for (int round = 0; round < 1000; ++round) {
    const int w = 9 + static_cast<int>(rng.below(150)), h = 9 + static_cast<int>(rng.below(150));
    CImage image(w, h, false);
    FillModules(image, rng, 1 + static_cast<int>(rng.below(4)));
    const DataMatrixSizeRecord* sizeRecord = CDataMatrixSpecs::Find(32, 32);
    ASSERT_NE(sizeRecord, nullptr);
    const CMappingMatrix matrix(image, *sizeRecord, CPointF(0, 0), CPointF(10, 0), CPointF(10, 10), CPointF(0, 10));
    const CPointF from(static_cast<float>(rng.below(static_cast<uint32_t>(w + 10))) - 5.0f + rng.below(100) / 100.0f,
                       static_cast<float>(rng.below(static_cast<uint32_t>(h + 10))) - 5.0f + rng.below(100) / 100.0f);
    const CPointF to(static_cast<float>(rng.below(static_cast<uint32_t>(3 * w))) - static_cast<float>(w),
                     static_cast<float>(rng.below(static_cast<uint32_t>(3 * h))) - static_cast<float>(h));
    const CBresenhamVector along(round < 600 ? rng.below(3600) / 10.0 : 90.0 * rng.below(4));
    const unsigned minRun = rng.below(5);

    unsigned expected = 0;
    const float fx = from.x + 0.5f, fy = from.y + 0.5f;
    if (fx >= 0.0f && fy >= 0.0f && fx < static_cast<float>(w) && fy < static_cast<float>(h)) {
      CImagePixel c(image, static_cast<uint32_t>(fx), static_cast<uint32_t>(fy));
      const double dx = static_cast<double>(to.x) - from.x, dy = static_cast<double>(to.y) - from.y;
      const unsigned length = static_cast<unsigned>(std::sqrt(dx * dx + dy * dy) + 0.5);
      bool colour = c.IsBlack();
      unsigned run = 1;
      for (unsigned i = 1; i < length; ++i) {
        if (!c.Move(along.GetMove(i - 1))) break;
        if (c.IsBlack() == colour) {
          ++run;
          continue;
        }
        if (run >= minRun) ++expected;
        colour = !colour;
        run = 1;
      }
    }
    EXPECT_EQ(matrix.CountColorChangesInSegment(from, to, along, minRun), expected) << "round " << round;
  }
}

// Counts kept while a memo is open answer exactly as a fresh walk: repeated segments with
// the same ends but other moves or runs, more segments than the memo keeps, a matrix on
// another image, and an image changed between two memos.
TEST(DataMatrixSampling, RememberedColourChangesMatchFreshWalks) {
  tntest::Rng rng(59);
  const DataMatrixSizeRecord* sizeRecord = CDataMatrixSpecs::Find(32, 32);
  ASSERT_NE(sizeRecord, nullptr);
  CImage image(200, 160, false), other(200, 160, false);
  FillModules(image, rng, 3);
  FillModules(other, rng, 2);
  const CMappingMatrix matrix(image, *sizeRecord, CPointF(0, 0), CPointF(10, 0), CPointF(10, 10), CPointF(0, 10));
  const CMappingMatrix elsewhere(other, *sizeRecord, CPointF(0, 0), CPointF(10, 0), CPointF(10, 10), CPointF(0, 10));
  const CBresenhamVector directions[3] = {CBresenhamVector(0.0), CBresenhamVector(93.5), CBresenhamVector(211.0)};
  for (int opening = 0; opening < 2; ++opening) {
    if (opening == 1) FillModules(image, rng, 4);  // the next memo sees the image changed
    const CColorChangeMemo memo(image);
    // A small pool of ends first (many repeats), then a wide one (more than the memo keeps).
    for (int round = 0; round < 6000; ++round) {
      const uint32_t spread = round < 3000 ? 6 : 200;
      const CPointF from(static_cast<float>(rng.below(spread)), static_cast<float>(rng.below(spread)) / 2.0f);
      const CPointF to(from.x + 40.0f + static_cast<float>(rng.below(spread)), from.y + 30.0f);
      const CBresenhamVector& along = directions[rng.below(3)];
      const unsigned minRun = 1 + 2 * rng.below(3);  // runs of 3 counted or not
      ASSERT_EQ(matrix.CountColorChangesInSegment(from, to, along, minRun),
                matrix.WalkColorChanges(from, to, along, minRun))
          << "opening " << opening << " round " << round;
      ASSERT_EQ(elsewhere.CountColorChangesInSegment(from, to, along, minRun),
                elsewhere.WalkColorChanges(from, to, along, minRun))
          << "opening " << opening << " round " << round;
    }
  }
}

TEST(DataMatrixSampling, RectifiedSymbolIsThePixelByPixelResampling) {
  tntest::Rng rng(43);
  for (int round = 0; round < 200; ++round) {
    const int w = 5 + static_cast<int>(rng.below(120)), h = 5 + static_cast<int>(rng.below(120));
    CImage source(w, h, false);
    FillModules(source, rng, 1 + static_cast<int>(rng.below(4)));
    auto coordinate = [&](int size) {
      return static_cast<float>(rng.below(static_cast<uint32_t>(size + 20))) - 10.0f + rng.below(100) / 100.0f;
    };
    const CBarcodePosition p{coordinate(w), coordinate(h), coordinate(w), coordinate(h),
                             coordinate(w), coordinate(h), coordinate(w), coordinate(h)};
    // Widths on and off byte and word boundaries.
    const int rw = 1 + static_cast<int>(rng.below(90)), rh = 1 + static_cast<int>(rng.below(60));
    CImage expected(rw, rh, false), ours(rw, rh, false);
    CQuadrilateralToRectangle::GetRectangleImage(expected, source, p);
    CQuadrilateralToRectangle::GetRectangleBits(ours, source, p);
    bool same = true;
    for (int y = 0; y < rh && same; ++y) {
      same = std::memcmp(expected.RowAddress(y), ours.RowAddress(y), static_cast<size_t>(expected.m_iStride)) == 0;
    }
    EXPECT_TRUE(same) << "round " << round << " size " << rw << " x " << rh;
  }
}

// The colour-change histograms counted a byte at a time and the grid found from them
// against the shared pixel-by-pixel histograms and grid detector, on module textures of
// every width modulo 8 (the row padding must not count), blank and solid images included.
TEST(DataMatrixSampling, ByteWiseGridMatchesTheSharedGridDetector) {
  tntest::Rng rng(67);
  for (int round = 0; round < 300; ++round) {
    const int w = 1 + static_cast<int>(rng.below(200)), h = 1 + static_cast<int>(rng.below(200));
    CImage image(w, h, false);
    if (round % 10 == 1) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.SetPixel(x, y, true);
    } else if (round % 10 != 0) {
      FillModules(image, rng, 1 + static_cast<int>(rng.below(12)));
    }
    CHistogram expectedColumns(static_cast<uint32_t>(w) + 1), expectedRows(static_cast<uint32_t>(h) + 1);
    CImageComputation::GetHistoForChangesInHorizontalLines(image, expectedColumns);
    CImageComputation::GetHistoForChangesInVerticalLines(image, expectedRows);
    std::vector<uint32_t> columns(static_cast<size_t>(w) + 1, 0), rows(static_cast<size_t>(h) + 1, 0);
    CDataMatrixDecoder::CountChangesAlongRows(image, columns.data());
    CDataMatrixDecoder::CountChangesAlongColumns(image, rows.data());
    ASSERT_EQ(columns, std::vector<uint32_t>(expectedColumns.GetBins(), expectedColumns.GetBins() + w + 1))
        << "round " << round << " size " << w << " x " << h;
    ASSERT_EQ(rows, std::vector<uint32_t>(expectedRows.GetBins(), expectedRows.GetBins() + h + 1))
        << "round " << round << " size " << w << " x " << h;

    CImage copy(w, h, false);
    std::memcpy(copy.m_pData, image.m_pData, static_cast<size_t>(image.m_iStride) * static_cast<size_t>(h));
    CGridDetector expected(image), ours(copy);
    expected.ComputeGridsDM();
    CDataMatrixDecoder::ComputeGrids(ours);
    ASSERT_EQ(ours.m_uiColumnLines, expected.m_uiColumnLines) << "round " << round;
    ASSERT_EQ(ours.m_uiRowLines, expected.m_uiRowLines) << "round " << round;
    EXPECT_TRUE(std::equal(expected.m_puiColumnGrid, expected.m_puiColumnGrid + expected.m_uiColumnLines,
                           ours.m_puiColumnGrid))
        << "round " << round;
    EXPECT_TRUE(std::equal(expected.m_puiRowGrid, expected.m_puiRowGrid + expected.m_uiRowLines, ours.m_puiRowGrid))
        << "round " << round;
    EXPECT_EQ(std::memcmp(copy.m_pData, image.m_pData, static_cast<size_t>(image.m_iStride) * static_cast<size_t>(h)),
              0)
        << "round " << round;
  }
}

}  // namespace
