/*
 * Finds the module boundaries of an upright symbol by counting colour changes per column and per
 * row and taking peaks as grid lines. The DM path filters the image first, then takes as many
 * lines as the histograms show. The QR path is told the line counts and looks for each line near
 * its expected place, so m_uiModuleSize must be set beforehand. Both leave their lines in one
 * shared buffer, where CorrectGrids can add a line afterwards. The image is held by reference and
 * has to outlive the detector.
 */
#include "barcode/common/CGridDetector.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CImageComputation.h"
#include "common/raster/raster_helpers.h"

namespace tnbc {

namespace {

// Bins 2 .. n - 3 become (h[i-1] + 3 h[i] + h[i+1]) / 5 rounded, from the unsmoothed
// values; the two bins at each end stay.
void Smooth(uint32_t* bins, uint32_t n) {
  if (n < 5) return;
  uint32_t* copy = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(n) * sizeof(uint32_t)));
  if (copy == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
  std::memcpy(copy, bins, static_cast<size_t>(n) * sizeof(uint32_t));
  for (uint32_t i = 2; i + 2 < n; ++i) {
    // The weights add up to 5, so a lone peak of 10 turns into 2, 6, 2: lower, but still in the
    // same bin.
    const double sum = static_cast<double>(bins[i - 1]) + 3.0 * bins[i] + bins[i + 1];
    copy[i] = static_cast<uint32_t>(sum / 5.0 + 0.5);
  }
  std::memcpy(bins, copy, static_cast<size_t>(n) * sizeof(uint32_t));
  std::free(copy);
}

}  // namespace

CGridDetector::CGridDetector(CImage& image) : m_image(image) {
  const int64_t w = image.m_iWidth > 0 ? image.m_iWidth : 0;
  const int64_t h = image.m_iHeight > 0 ? image.m_iHeight : 0;
  m_uiColumnCapacity = static_cast<uint32_t>(w + 1);
  m_uiRowCapacity = static_cast<uint32_t>(h + 1);
  // One block holds both grids, columns first, so the destructor frees only m_puiGrids. The extra
  // entry in each direction is for the line at the far edge.
  m_puiGrids = static_cast<unsigned*>(
      std::calloc(static_cast<size_t>(m_uiColumnCapacity) + m_uiRowCapacity, sizeof(unsigned)));
  if (m_puiGrids == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
  m_puiColumnGrid = m_puiGrids;
  m_puiRowGrid = m_puiGrids + m_uiColumnCapacity;
}

CGridDetector::~CGridDetector() { std::free(m_puiGrids); }

void CGridDetector::ComputeGridsDM() {
  if (m_image.m_iWidth <= 0 || m_image.m_iHeight <= 0) return;
  MedianOfMedians(m_image.m_pData, m_image.m_iWidth, m_image.m_iHeight, 1, m_image.m_iStride, 0, 0,
                  m_image.m_iWidth, m_image.m_iHeight);
  CHistogram columns(static_cast<uint32_t>(m_image.m_iWidth) + 1);
  CHistogram rows(static_cast<uint32_t>(m_image.m_iHeight) + 1);
  CImageComputation::GetHistoForChangesInHorizontalLines(m_image, columns);
  CImageComputation::GetHistoForChangesInVerticalLines(m_image, rows);
  unsigned count = 0;
  ComputeGridDM(columns, m_puiColumnGrid, count);
  m_uiColumnLines = count;
  ComputeGridDM(rows, m_puiRowGrid, count);
  m_uiRowLines = count;
}

void CGridDetector::ComputeGridDM(CHistogram& histogram, unsigned* grid, unsigned& lineCount) {
  lineCount = 0;
  const uint32_t n = histogram.GetBinCount();
  uint32_t* h = histogram.GetBins();
  if (n == 0 || grid == nullptr) return;
  uint32_t largest = 0;
  for (uint32_t i = 0; i < n; ++i)
    if (h[i] > largest) largest = h[i];
  // With a peak of 100, bins below 7 are cleared as noise. With a peak of 28 or less the threshold
  // is at most 1, so no non-zero bin is lost.
  const uint32_t threshold = static_cast<uint32_t>(0.07 * largest);
  for (uint32_t i = 0; i < n; ++i)
    if (h[i] < threshold) h[i] = 0;
  Smooth(h, n);
  // Bridges a one-bin hole, so that the loop below sees one run with one peak instead of two.
  for (uint32_t i = 2; i + 2 < n; ++i)
    if (h[i] == 0 && h[i - 1] != 0 && h[i + 1] != 0) h[i] = 1;
  unsigned kept = 0;
  auto add = [&](unsigned line) {
    if (lineCount == 0) {
      grid[lineCount++] = line;
      kept = line;
    } else if (line - kept < 6 && line + 5 < n) {
      // Lines less than 6 bins apart become their midpoint, but kept stays at the first: 20 and 24
      // give 22, and a following 26 starts a new line because it is 6 from 20.
      grid[lineCount - 1] = (kept + line) / 2;
    } else {
      grid[lineCount++] = line;
      kept = line;
    }
  };
  uint32_t i = 0;
  for (;;) {
    while (i < n && h[i] == 0) ++i;
    if (i >= n) break;
    uint32_t best = i;
    uint32_t end = i;
    while (end + 1 < n && h[end + 1] != 0) {
      ++end;
      if (h[end] > h[best]) best = end;
    }
    // The last bin is always appended below; a run peaking there adds no line of its own
    // (it would give the same line twice).
    if (best != n - 1) add(best);
    i = end + 1;
  }
  // The far edge closes the grid even when no bin is set, so a blank histogram yields just this
  // line.
  add(n - 1);
}

void CGridDetector::ComputeGridsQR(unsigned columnLines, unsigned rowLines) {
  if (m_image.m_iWidth <= 0 || m_image.m_iHeight <= 0) return;
  m_uiColumnLines = columnLines < m_uiColumnCapacity ? columnLines : m_uiColumnCapacity;
  m_uiRowLines = rowLines < m_uiRowCapacity ? rowLines : m_uiRowCapacity;
  CHistogram columns(static_cast<uint32_t>(m_image.m_iWidth) + 1);
  CHistogram rows(static_cast<uint32_t>(m_image.m_iHeight) + 1);
  CImageComputation::GetHistoForChangesInHorizontalLines(m_image, columns);
  CImageComputation::GetHistoForChangesInVerticalLines(m_image, rows);
  ComputeGridQR(columns, m_puiColumnGrid, m_uiColumnLines);
  ComputeGridQR(rows, m_puiRowGrid, m_uiRowLines);
}

void CGridDetector::ComputeGridQR(CHistogram& histogram, unsigned* grid, unsigned lineCount) {
  const uint32_t n = histogram.GetBinCount();
  if (n == 0 || grid == nullptr || lineCount == 0) return;
  std::vector<uint32_t> work(histogram.GetBins(), histogram.GetBins() + n);
  Smooth(work.data(), n);
  const int64_t P = m_uiModuleSize;
  const int64_t half = P / 2;
  const int64_t sn = n;
  auto clampIndex = [sn](int64_t v) { return v < 0 ? 0 : (v > sn - 1 ? sn - 1 : v); };
  int64_t best = 0;
  const int64_t firstEnd = sn < half + 1 ? sn : half + 1;
  for (int64_t k = 1; k < firstEnd; ++k)
    if (work[k] > work[best]) best = k;
  grid[0] = static_cast<unsigned>(best);
  for (unsigned i = 1; i < lineCount; ++i) {
    const int64_t f = grid[i - 1];
    // Averages the previous line plus one pitch with i pitches from 0, so that small errors do not
    // add up: P = 10, i = 3 and f = 22 give (32 + 30) / 2 = 31.
    const int64_t o = static_cast<int64_t>(static_cast<double>(f + P * (i + 1)) / 2.0 + 0.5);
    // The search covers P + 1 bins, 25 to 35 in that example, and the leftmost of equal peaks
    // wins. If the window starts past the last bin, this start value stays and is clamped to n -
    // 1.
    int64_t line = o - half - 1;
    int64_t bestValue = (line >= 0 && line < sn) ? static_cast<int64_t>(work[line]) : -1;
    const int64_t end = sn < o - half + P ? sn : o - half + P;
    for (int64_t k = o - half < 0 ? 0 : o - half; k < end; ++k) {
      if (static_cast<int64_t>(work[k]) > bestValue) {
        bestValue = work[k];
        line = k;
      }
    }
    grid[i] = static_cast<unsigned>(clampIndex(line));
  }
}

void CGridDetector::CorrectOneErrorOnGrid(unsigned* grid, unsigned& lineCount, bool skipFirstGap) {
  if (grid == nullptr) return;
  const unsigned startK = skipFirstGap ? 2 : 1;
  unsigned bestK = 0;
  unsigned bestGap = 0;
  for (unsigned k = startK; k < lineCount; ++k) {
    const unsigned gap = grid[k] - grid[k - 1];
    if (bestK == 0 || gap > bestGap) {
      bestGap = gap;
      bestK = k;
    }
  }
  if (bestK == 0) return;
  for (unsigned k = lineCount; k > bestK; --k) grid[k] = grid[k - 1];
  grid[bestK] = grid[bestK - 1] + bestGap / 2;
  ++lineCount;
}

void CGridDetector::CorrectGrids(unsigned expectedColumnLines, unsigned expectedRowLines) {
  // The capacity is tested because the insertion writes one entry past the current count.
  if (expectedColumnLines > 0 && m_uiColumnLines + 1 == expectedColumnLines &&
      m_uiColumnLines + 1 <= m_uiColumnCapacity) {
    unsigned count = m_uiColumnLines;
    CorrectOneErrorOnGrid(m_puiColumnGrid, count, true);
    m_uiColumnLines = count;
  }
  if (expectedRowLines > 0 && m_uiRowLines + 1 == expectedRowLines && m_uiRowLines + 1 <= m_uiRowCapacity) {
    unsigned count = m_uiRowLines;
    CorrectOneErrorOnGrid(m_puiRowGrid, count, false);
    m_uiRowLines = count;
  }
}

}  // namespace tnbc
