// CPdf417Detector: turns a start pattern found by the skew detector into a measured PDF417
// candidate: polarity, module and codeword widths, columns, flip, and four corners. It also
// switches the search from horizontal to vertical symbols.
#pragma once

#include <cstdint>

#include "barcode/2d/pdf417/CPDF417Barcode.h"
#include "barcode/2d/pdf417/CPdf417LineHandlers.h"
#include "barcode/2d/pdf417/CPdf417TraceReader.h"
#include "barcode/common/CImage.h"

namespace tnbc {

class CPdf417Detector {
 public:
  static constexpr uint32_t c_uiMaxMovesForEdgePixel = 4;
  static constexpr double c_dMaxAngleDifference = 10.0;

  CPdf417Detector(const CImage& image, const CRoi& roi, uint8_t mask)
      : m_pImage(&image), m_pRoi(&roi), m_ucMask(mask) {}
  virtual ~CPdf417Detector() = default;

  // 0 candidate ready, 5001 candidate rejected (call again), 5003 no further candidate.
  int DetectBarcode(CPDF417Barcode& state);
  bool DetectBarcodeUsingSkewAngle(CPDF417Barcode& state);
  // The row through the start point between its quiet zones: state's start and end points
  // and average bar and space widths.
  void ComputeEdgesQuietZone(CPDF417Barcode& state, bool blackSymbol, uint32_t quietLength);
  bool ReadAndValidateTrace(CPdf417Trace& trace, CPDF417Barcode& state);
  // Start and stop patterns, columns (state), and the row's four pattern points.
  bool ComputeEdgesStartStopPatterns(int32_t points[8], CPdf417Trace& trace, CPDF417Barcode& state);
  // Corners 1 … 4 of the row segment (x1, y1) → (x2, y2), walking up and down the symbol.
  void DetectCorners(const CPDF417Barcode& state, int32_t x1, int32_t y1, int32_t x2, int32_t y2, CPointF corners[4]);
  // The last line, walking across the rows from (x, y), that still crosses the symbol.
  void FindOneCornerCoordinates(int32_t& x, int32_t& y, const CPDF417Barcode& state, bool dark, bool upwards,
                                uint32_t module, uint32_t limit);
  void UpdateEdgePixelCoordinates(int32_t& x, int32_t& y, bool dark, const CBresenhamVector& forward,
                                  const CBresenhamVector& backward);
  // The two estimates of the row direction agree: they lie at most 10 degrees apart.
  static bool AnglesAgree(double angle1, double angle2);

 private:
  // The walk from (x, y) along state's direction vector `direction` (0 along the rows, 2
  // against them) until the quiet zone.
  CLookForQuietZoneOnPDF417 WalkToQuietZone(const CPDF417Barcode& state, bool blackSymbol, uint32_t quietLength,
                                            int32_t x, int32_t y, uint32_t direction) const;
  // The state's end point from the forward walk, its average bar and space from both.
  static void SetEndAndAverages(CPDF417Barcode& state, const CLookForQuietZoneOnPDF417& forward,
                                const CLookForQuietZoneOnPDF417& backward);
  bool InsideRoi(int32_t x, int32_t y) const {
    return m_pImage->Contains(x, y) && x >= m_pRoi->left && x <= m_pRoi->right && y >= m_pRoi->top &&
           y <= m_pRoi->bottom;
  }

  const CImage* m_pImage;
  const CRoi* m_pRoi;
  uint8_t m_ucMask;
};

}  // namespace tnbc
