// Histograms (bimodal threshold, projections, peaks) and module grids of rendered symbols.
#include <gtest/gtest.h>

#include <vector>

#include "barcode/common/CGridDetector.h"
#include "barcode/common/CHistogram.h"
#include "barcode/common/CHistogramAnalyzer.h"
#include "barcode/common/CHistogramBuilder.h"
#include "barcode/common/CImage.h"
#include "support/tn_test_support.h"

namespace {

using tnbc::CGridDetector;
using tnbc::CHistogram;
using tnbc::CHistogramAnalyzer;
using tnbc::CImage;

// Copies the values into the bins from index 0 up. The histogram must have at least values.size()
// bins, because the loop is bounded by the vector alone; GridDM meets this by sizing the histogram
// from the same vector.
void Load(CHistogram& h, const std::vector<unsigned>& values) {
  for (size_t i = 0; i < values.size(); ++i) h.GetBins()[i] = values[i];
}

// Copies the bins out so that EXPECT_EQ compares whole histograms and prints both on a mismatch.
std::vector<unsigned> Bins(const CHistogram& h) {
  return std::vector<unsigned>(h.GetBins(), h.GetBins() + h.GetBinCount());
}

// ---------------------------------------------------------------- threshold and projections

TEST(Histogram, BimodalThreshold) {
  {
    // Two equal spikes have the means 10 and 30, and the threshold is their midpoint, 20.
    CHistogram h(40);
    h.GetBins()[10] = 50;
    h.GetBins()[30] = 50;
    EXPECT_EQ(h.GetThresholdOfBimodalHisto(), 20u);
  }
  {
    CHistogram h(40);
    h.GetBins()[4] = 90;
    h.GetBins()[5] = 10;
    h.GetBins()[20] = 30;
    h.GetBins()[22] = 30;
    // The optional argument receives the threshold before it is cut to a whole bin. Here m1 = (4 *
    // 90 + 5 * 10) / 100 and m2 = (20 * 30 + 22 * 30) / 60.
    float value = 0;
    // m1 = 4.1 and m2 = 21 give 12.55; the next means keep 12.
    EXPECT_EQ(h.GetThresholdOfBimodalHisto(&value), 12u);
    EXPECT_NEAR(value, 12.55f, 1e-4);
  }
  {
    // Without any counts there is no mean to take, so both the all-zero and the empty histogram
    // must give 0.
    CHistogram zero(16), none(0);
    EXPECT_EQ(zero.GetThresholdOfBimodalHisto(), 0u);
    EXPECT_EQ(none.GetThresholdOfBimodalHisto(), 0u);
  }
  {
    CHistogram one(1);
    one.GetBins()[0] = 7;
    EXPECT_EQ(one.GetThresholdOfBimodalHisto(), 0u);
  }
}

TEST(Histogram, ProjectionsCountBlackPixels) {
  // The fixed seed repeats the same pixels on each run. Width and height differ, so mixing up the
  // axes would change the sums.
  tntest::Rng rng(21);
  CImage image(37, 23, false);
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x) image.SetPixel(x, y, rng.below(3) == 0);
  // There is one bin per column or row: 40 bins for 23 rows is enough, while 36 bins for 37
  // columns is one too few and must leave the histogram untouched.
  CHistogram columns(37), rows(40), small(36);
  columns.GetBins()[0] = 1000;  // bins are added to
  tnbc::CHistogramBuilder::ComputeHisto(image, columns, true);
  tnbc::CHistogramBuilder::ComputeHisto(image, rows, false);
  tnbc::CHistogramBuilder::ComputeHisto(image, small, true);  // too few bins: nothing
  for (int x = 0; x < 37; ++x) {
    unsigned n = x == 0 ? 1000 : 0;
    for (int y = 0; y < 23; ++y) n += image.IsBlackPixel(x, y);
    EXPECT_EQ(columns.GetBins()[x], n) << x;
  }
  for (int y = 0; y < 23; ++y) {
    unsigned n = 0;
    for (int x = 0; x < 37; ++x) n += image.IsBlackPixel(x, y);
    EXPECT_EQ(rows.GetBins()[y], n) << y;
  }
  EXPECT_EQ(Bins(small), std::vector<unsigned>(36, 0));
  CHistogram c2(37), r2(23);
  tnbc::CHistogramBuilder::ComputeHistograms(image, &c2, &r2);
  // Takes the preset 1000 off again, because c2 started from zero and holds pixel counts alone.
  columns.GetBins()[0] -= 1000;
  EXPECT_EQ(Bins(c2), Bins(columns));
  // The histogram rows has 40 bins but the image has 23 rows, so just the first 23 are compared
  // with r2.
  EXPECT_EQ(Bins(r2), std::vector<unsigned>(rows.GetBins(), rows.GetBins() + 23));
  // Both outputs may be null; the check is that the call returns.
  tnbc::CHistogramBuilder::ComputeHistograms(image, nullptr, nullptr);
}

// ---------------------------------------------------------------- peaks

TEST(Histogram, Peaks) {
  // In the first case the plateau 5, 5 keeps its first bin, and 4 survives because it stands above
  // 3 and 1. In the third case bin 0 is a peak since the values fall after it, while the plateau
  // 3, 3 goes because it lies on the way down from 4.
  struct Case {
    std::vector<unsigned> in, out;
  } local[] = {
      {{0, 2, 5, 5, 3, 4, 1}, {0, 0, 5, 0, 0, 4, 0}},
      {{1, 2, 3, 4}, {0, 0, 0, 4}},  // a climb to the last bin
      {{4, 3, 3, 0, 0, 2}, {4, 0, 0, 0, 0, 2}},
      {{0, 0, 0}, {0, 0, 0}},
  };
  for (auto& c : local) {
    // The function works in place, so it gets a copy of the input.
    std::vector<unsigned> v = c.in;
    CHistogramAnalyzer::KeepOnlyLocalPeaksOfHistogram(v.data(), static_cast<unsigned>(v.size()));
    EXPECT_EQ(v, c.out);
  }
  {
    // Peaks at 4 and 6 are 2 bins apart, less than the limit of 3. They become one peak at the
    // middle bin, (4 + 6) / 2 = 5, with the mean height (10 + 20) / 2 = 15.
    std::vector<unsigned> v(12, 0);
    v[4] = 10;
    v[6] = 20;
    CHistogramAnalyzer::SmoothTwinPeaks(v.data(), 12, 3);
    std::vector<unsigned> expected(12, 0);
    expected[5] = 15;
    EXPECT_EQ(v, expected);
    // Peaks at 4 and 7 are exactly 3 apart and stay separate, so the limit itself is excluded.
    std::vector<unsigned> w(12, 0);
    w[4] = 10;
    w[7] = 20;
    CHistogramAnalyzer::SmoothTwinPeaks(w.data(), 12, 3);
    EXPECT_EQ(w[4], 10u);
    EXPECT_EQ(w[7], 20u);
    std::vector<unsigned> edge = {9, 0, 8, 0, 0, 0, 7};  // bins 0 and count - 1 take no part
    CHistogramAnalyzer::SmoothTwinPeaks(edge.data(), 7, 5);
    EXPECT_EQ(edge, (std::vector<unsigned>{9, 0, 8, 0, 0, 0, 7}));
  }
  {
    const std::vector<unsigned> hills = {0, 1, 3, 9, 3, 0, 0, 0, 2, 6, 2, 1, 0};
    unsigned peaks[4] = {};
    // The count goes in as the capacity of peaks and comes back as the number found, so it has to
    // be set again before each call.
    unsigned count = 4;
    CHistogramAnalyzer::RetrievePeaks(hills.data(), static_cast<unsigned>(hills.size()), 2, peaks, count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(peaks[0], 3u);
    EXPECT_EQ(peaks[1], 9u);
    count = 1;
    CHistogramAnalyzer::RetrievePeaks(hills.data(), static_cast<unsigned>(hills.size()), 2, peaks, count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(peaks[0], 3u);
    // A histogram of one bin has no neighbours to compare with: a nonzero bin counts as a peak, a
    // zero bin does not.
    const unsigned single = 5;
    count = 3;
    CHistogramAnalyzer::RetrievePeaks(&single, 1, 2, peaks, count);
    EXPECT_EQ(count, 1u);
    const unsigned zero = 0;
    count = 3;
    CHistogramAnalyzer::RetrievePeaks(&zero, 1, 2, peaks, count);
    EXPECT_EQ(count, 0u);
  }
}

// ---------------------------------------------------------------- grids from histograms

std::vector<unsigned> GridDM(const std::vector<unsigned>& bins) {
  CHistogram h(static_cast<uint32_t>(bins.size()));
  Load(h, bins);
  // The detector writes through a bare pointer, so the buffer is made one line larger than the
  // number of bins and cut to the reported count afterwards.
  std::vector<unsigned> grid(bins.size() + 1, 0);
  unsigned count = 0;
  CGridDetector::ComputeGridDM(h, grid.data(), count);
  grid.resize(count);
  return grid;
}

TEST(Grid, LinesFromOneHistogram) {
  std::vector<unsigned> bins(60, 0);
  bins[0] = 100;
  bins[20] = 100;
  bins[25] = 100;  // 5 bins apart: one line at the midpoint
  bins[40] = 100;
  EXPECT_EQ(GridDM(bins), (std::vector<unsigned>{0, 22, 40, 59}));
  std::vector<unsigned> near(60, 0);
  near[0] = 100;
  near[20] = 100;
  near[24] = 100;  // 4 apart: one run after smoothing and gap filling, the first spike
  EXPECT_EQ(GridDM(near), (std::vector<unsigned>{0, 20, 59}));
  // Spikes at 51 and 56 are 5 apart as well, a distance that gives one midpoint line further
  // inside.
  std::vector<unsigned> end(60, 0);
  end[0] = 100;
  end[51] = 100;
  end[56] = 100;  // within the last 5 bins: two lines
  EXPECT_EQ(GridDM(end), (std::vector<unsigned>{0, 51, 56, 59}));
  std::vector<unsigned> small(60, 0);
  small[0] = 100;
  small[30] = 6;  // below 7 % of the largest bin
  small[59] = 100;  // a peak in the last bin gives the last line once
  EXPECT_EQ(GridDM(small), (std::vector<unsigned>{0, 59}));
}

TEST(Grid, CorrectGrids) {
  // The grids are written straight into the detector's members, so the line counts must be set
  // along with them before CorrectGrids is called.
  CImage image(200, 200, false);
  CGridDetector detector(image);
  const unsigned columns[] = {0, 10, 20, 30, 50, 60, 70, 80, 90, 100, 110};  // 11 lines, 30..50 doubled
  const unsigned rows[] = {0, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110};     // doubled first gap
  for (unsigned k = 0; k < 11; ++k) {
    detector.m_puiColumnGrid[k] = columns[k];
    detector.m_puiRowGrid[k] = rows[k];
  }
  detector.m_uiColumnLines = 11;
  detector.m_uiRowLines = 11;
  // Each grid is one line short of 12. The columns gain 40 in the gap from 30 to 50, and the rows
  // gain 10 in their first gap, so both end as 0, 10, ..., 110.
  detector.CorrectGrids(12, 12);
  ASSERT_EQ(detector.m_uiColumnLines, 12u);
  ASSERT_EQ(detector.m_uiRowLines, 12u);
  for (unsigned k = 0; k < 12; ++k) {
    EXPECT_EQ(detector.m_puiColumnGrid[k], 10 * k);
    EXPECT_EQ(detector.m_puiRowGrid[k], 10 * k);
  }
  detector.CorrectGrids(12, 12);  // complete grids stay
  EXPECT_EQ(detector.m_uiColumnLines, 12u);
  detector.CorrectGrids(20, 20);  // more than one short: unchanged
  EXPECT_EQ(detector.m_uiRowLines, 12u);
  // The column grid ignores its first gap.
  unsigned skip[12] = {0, 20, 30, 40};
  // Like the line counts above, n is read and then raised by the insertion. The array needs room
  // for one more line.
  unsigned n = 4;
  // Past the first gap, 20..30 and 30..40 are equally wide. The earlier one is split at 25, and 30
  // moves up to index 3.
  CGridDetector::CorrectOneErrorOnGrid(skip, n, true);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(skip[1], 20u);  // the first gap (20) is not split
  EXPECT_EQ(skip[2], 25u);
  EXPECT_EQ(skip[3], 30u);
}

// ---------------------------------------------------------------- rendered symbols

// A symbol of n x n modules of p pixels: solid left column and bottom row, alternating top
// row and right column, random modules inside; `same` makes module column same + 1 a copy
// of column `same` (no boundary between them).
CImage Render(unsigned n, unsigned p, tntest::Rng& rng, int same = -1) {
  std::vector<std::vector<bool>> m(n, std::vector<bool>(n));
  for (unsigned r = 0; r < n; ++r)
    for (unsigned c = 0; c < n; ++c) {
      // A random value is drawn for each module, even where the border rules replace it. The later
      // rules win: the top row overrides the left column, and the right column overrides both
      // rows.
      bool black = rng.below(2) == 0;
      if (c == 0 || r == n - 1) black = true;
      if (r == 0) black = c % 2 == 0;
      if (c == n - 1) black = r % 2 == 1 || r == n - 1;
      m[r][c] = black;
    }
  // The copy comes after the border rules so that the two columns agree in the top and bottom rows
  // too. One differing module would leave an edge between them. The index same + 1 must be below
  // n.
  if (same >= 0)
    for (unsigned r = 0; r < n; ++r) m[r][same + 1] = m[r][same];
  CImage image(static_cast<int>(n * p), static_cast<int>(n * p), false);
  for (unsigned y = 0; y < n * p; ++y)
    for (unsigned x = 0; x < n * p; ++x) image.SetPixel(static_cast<int>(x), static_cast<int>(y), m[y / p][x / p]);
  return image;
}

TEST(Grid, RenderedSymbolsGiveExactLines) {
  tntest::Rng rng(31);
  for (unsigned n : {12u, 16u, 22u}) {
    {
      CImage image = Render(n, 11, rng);
      CGridDetector detector(image);
      detector.ComputeGridsDM();
      // A row of n modules has n + 1 lines, both outer edges included. For n = 12 the last line is
      // at 132, one past the last pixel column, 131.
      ASSERT_EQ(detector.m_uiColumnLines, n + 1) << n;
      ASSERT_EQ(detector.m_uiRowLines, n + 1) << n;
      for (unsigned k = 0; k <= n; ++k) {
        EXPECT_EQ(detector.m_puiColumnGrid[k], 11 * k) << n;
        EXPECT_EQ(detector.m_puiRowGrid[k], 11 * k) << n;
      }
    }
    {
      CImage image = Render(n, 11, rng);
      CGridDetector detector(image);
      // Unlike the call above, this one is given the module size and the number of lines, which is
      // again one more than the modules.
      detector.m_uiModuleSize = 11;
      detector.ComputeGridsQR(n + 1, n + 1);
      ASSERT_EQ(detector.m_uiColumnLines, n + 1);
      for (unsigned k = 0; k <= n; ++k) {
        EXPECT_EQ(detector.m_puiColumnGrid[k], 11 * k) << n;
        EXPECT_EQ(detector.m_puiRowGrid[k], 11 * k) << n;
      }
    }
  }
}

TEST(Grid, MissingLineOfARenderedSymbolIsInserted) {
  tntest::Rng rng(32);
  // Columns 6 and 7 are identical, so no pixel changes colour at x = 77 and the column histogram
  // has nothing to show there.
  CImage image = Render(14, 11, rng, 6);
  CGridDetector detector(image);
  detector.ComputeGridsDM();
  ASSERT_EQ(detector.m_uiColumnLines, 14u);  // the line between module columns 6 and 7 is missing
  // The grid jumps from 66 to 88, twice the usual 11, and the inserted line falls on 77 = 11 * 7.
  detector.CorrectGrids(15, 15);
  ASSERT_EQ(detector.m_uiColumnLines, 15u);
  for (unsigned k = 0; k <= 14; ++k) EXPECT_EQ(detector.m_puiColumnGrid[k], 11 * k);
}

TEST(Grid, HostileSizes) {
  // With a single pixel there is no real grid to find, so these checks bound the results instead
  // of fixing exact lines.
  CImage tiny(1, 1, false);
  CGridDetector detector(tiny);
  detector.ComputeGridsDM();
  EXPECT_LE(detector.m_uiColumnLines, 2u);
  detector.m_uiModuleSize = 0;
  detector.ComputeGridsQR(1000, 1000);  // limited to the grid storage
  EXPECT_EQ(detector.m_uiColumnLines, 2u);
  // A module far wider than the image must not push a line beyond its right edge at 1.
  detector.m_uiModuleSize = 5000;
  detector.ComputeGridsQR(2, 2);
  EXPECT_LE(detector.m_puiColumnGrid[1], 1u);
  detector.CorrectGrids(3, 3);
}

}  // namespace
