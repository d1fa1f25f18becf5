// Sampling of an ECC 200 symbol from its four corners: the finder and clock borders of
// the symbol (CAlignementPatternDetector), the grid of its data regions with the inner
// region boundaries searched in large square symbols (CMappingMatrix), and the modules of
// one data region (CDataRegion).
#pragma once

#include <cstdint>

#include "barcode/2d/datamatrix/CDataMatrixSpecs.h"
#include "barcode/2d/datamatrix/CMappingMatrixBits.h"
#include "barcode/common/CBresenhamVector.h"
#include "barcode/common/CImage.h"
#include "barcode/common/Point.h"

namespace tnbc {

// The finder (solid left column and bottom row) and clock (alternating top row and right
// column) border of a square of modules: rows - 2 by columns - 2 inner modules.
class CAlignementPatternDetector {
 public:
  CAlignementPatternDetector(const CImage& image, unsigned innerRows, unsigned innerColumns, const CPointF& topLeft,
                             const CPointF& topRight, const CPointF& bottomLeft, const CPointF& bottomRight)
      : m_pImage(&image), m_uiRows(innerRows), m_uiColumns(innerColumns), m_objTopLeft(topLeft),
        m_objTopRight(topRight), m_objBottomLeft(bottomLeft), m_objBottomRight(bottomRight) {}
  virtual ~CAlignementPatternDetector() = default;

  // Samples the four borders at their module centres and passes when more modules than
  // the border threshold of the size (rows, columns) show the pattern.
  bool HasAlignmentPatterns() const;
  // The border modules that show the pattern.
  unsigned CountBorderMatches() const;
  // The same count, stopped once more than maxMisses modules have missed the pattern.
  unsigned CountBorderMatches(unsigned maxMisses) const;

  const CImage* m_pImage;
  unsigned m_uiRows;
  unsigned m_uiColumns;
  CPointF m_objTopLeft;
  CPointF m_objTopRight;
  CPointF m_objBottomLeft;
  CPointF m_objBottomRight;
};

// One data region with its own border: R data rows and C data columns inside a square of
// (R + 2) x (C + 2) modules whose outer corners are given.
class CDataRegion {
 public:
  CDataRegion(const CImage& image, unsigned rows, unsigned columns, const CPointF& topLeft, const CPointF& topRight,
              const CPointF& bottomLeft, const CPointF& bottomRight)
      : m_pImage(&image), m_uiRows(rows), m_uiColumns(columns), m_objTopLeft(topLeft), m_objTopRight(topRight),
        m_objBottomLeft(bottomLeft), m_objBottomRight(bottomRight) {}
  virtual ~CDataRegion() = default;

  // Samples the data modules into bits at (firstRow, firstColumn); 5004 when fewer than a
  // seventh of them are dark or fewer than a seventh light, else 0.
  int ReadDataRegionBits(CMappingMatrixBits& bits, unsigned firstRow, unsigned firstColumn) const;

  const CImage* m_pImage;
  unsigned m_uiRows;
  unsigned m_uiColumns;
  CPointF m_objTopLeft;
  CPointF m_objTopRight;
  CPointF m_objBottomLeft;
  CPointF m_objBottomRight;
};

// While one is open (one at a time per thread), colour-change counts on the given image
// are kept and answered again for the same segment, moves and run. The image must not
// change while it is open.
class CColorChangeMemo {
 public:
  explicit CColorChangeMemo(const CImage& image);
  ~CColorChangeMemo();
  CColorChangeMemo(const CColorChangeMemo&) = delete;
  CColorChangeMemo& operator=(const CColorChangeMemo&) = delete;
};

class CMappingMatrix {
 public:
  static constexpr unsigned c_uiMaxRegionsPerSide = 6;

  // P0 top-left, P1 top-right, P2 bottom-right, P3 bottom-left (the L corner) of the
  // symbol; the region grid interpolated between them.
  CMappingMatrix(const CImage& image, const DataMatrixSizeRecord& sizeRecord, const CPointF& p0, const CPointF& p1,
                 const CPointF& p2, const CPointF& p3);
  virtual ~CMappingMatrix() = default;

  bool HaveAllDataRegionsAlignmentPatterns(unsigned rows, unsigned columns);
  bool HasCorrectFinderPattern(unsigned rows, unsigned columns) const;
  // Moves the inner region boundaries of a square symbol with 2 x 2 or more regions onto
  // the places where one region's clock border meets its neighbour's solid border.
  void CorrectDataRegionsCorners();
  // Searches the boundary a-b from one module on the start side across two modules in the
  // scan direction; a and b land on the last position before the sharpest fall of colour
  // changes along the boundary, or stay.
  void FindBestAlignmentLine(CPointF& a, CPointF& b, const CBresenhamVector& along, const CBresenhamVector& start,
                             const CBresenhamVector& scan, unsigned moduleLength) const;
  // Colour changes met walking |to - from| pixels from `from` along the vector, each after a
  // run of at least minRun pixels.
  unsigned CountColorChangesInSegment(const CPointF& from, const CPointF& to, const CBresenhamVector& along,
                                      unsigned minRun) const;
  // The same count walked pixel by pixel, never taken from a CColorChangeMemo.
  unsigned WalkColorChanges(const CPointF& from, const CPointF& to, const CBresenhamVector& along,
                            unsigned minRun) const;
  // Reads every data region into bits; 0 or 5004.
  int ReadRegions(CMappingMatrixBits& bits) const;

  CPointF ClampToImage(const CPointF& p) const;

  const CImage* m_pImage;
  unsigned m_uiMappingRows;
  unsigned m_uiMappingColumns;
  unsigned m_uiRegionsVertically;
  unsigned m_uiRegionsHorizontally;
  unsigned m_uiRegionRows;
  unsigned m_uiRegionColumns;
  CPointF m_objP0;
  CPointF m_objP1;
  CPointF m_objP2;
  CPointF m_objP3;
  CPointF m_xxGrid[c_uiMaxRegionsPerSide + 1][c_uiMaxRegionsPerSide + 1];
};

}  // namespace tnbc
