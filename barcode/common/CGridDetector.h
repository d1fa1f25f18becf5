// CGridDetector: the module grid lines of an upright (resampled) DataMatrix or QR symbol,
// found from its colour-change histograms, and the repair of a grid one line short.
#pragma once

#include <cstdint>

#include "barcode/common/CHistogram.h"
#include "barcode/common/CImage.h"

namespace tnbc {

class CGridDetector {
 public:
  // Grid storage for (width + 1) column lines and (height + 1) row lines of the image.
  // Throws CBarcodeNgException 10 when it cannot be allocated.
  explicit CGridDetector(CImage& image);
  CGridDetector(const CGridDetector&) = delete;
  CGridDetector& operator=(const CGridDetector&) = delete;
  virtual ~CGridDetector();

  // Median-filters the image in place, then fills both grids and counts.
  void ComputeGridsDM();
  // Stores the counts (limited to the grid storage) and fills both grids with exactly that
  // many lines at the module size's pitch.
  void ComputeGridsQR(unsigned columnLines, unsigned rowLines);
  // One grid from one colour-change histogram; the grid needs room for the bin count.
  static void ComputeGridDM(CHistogram& histogram, unsigned* grid, unsigned& lineCount);
  void ComputeGridQR(CHistogram& histogram, unsigned* grid, unsigned lineCount);
  // Adds one line to each grid exactly one short of its expected count (the column grid
  // ignores its first gap).
  void CorrectGrids(unsigned expectedColumnLines, unsigned expectedRowLines);
  // Inserts a line in the middle of the largest gap (the first one on ties).
  static void CorrectOneErrorOnGrid(unsigned* grid, unsigned& lineCount, bool skipFirstGap);

  CImage& m_image;
  uint32_t m_uiRowLines = 0;
  uint32_t m_uiColumnLines = 0;
  uint32_t m_uiModuleSize = 0;
  unsigned* m_puiGrids = nullptr;
  unsigned* m_puiColumnGrid = nullptr;
  unsigned* m_puiRowGrid = nullptr;
  uint32_t m_uiColumnCapacity = 0;
  uint32_t m_uiRowCapacity = 0;
};

}  // namespace tnbc
