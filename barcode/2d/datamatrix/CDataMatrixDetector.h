// CDataMatrixDetector: one image pass of the DataMatrix reader. Segments the image into
// blobs, looks in each for the solid L of an ECC 200 symbol in each of four orientations,
// pushes the two clock edges out to the symbol's border and tries every symbol size,
// largest first, in both arm assignments (the second reads mirrored symbols).
// CCornerDetectorDM: the outward push of one edge.
#pragma once

#include <cstdint>

#include "barcode/common/CAnalyzeProfiles.h"
#include "barcode/common/CBarcodePosition.h"
#include "barcode/common/CImage.h"
#include "barcode/common/Point.h"
#include "barcode/common/cBlob.h"
#include "barcode/common/cBlobList.h"

namespace tnbc {

class CDataMatrixScanner;

// A candidate symbol: the size being tried and its corners, clockwise on the page: P3 the
// L corner, P0 the far end of the arm that follows P3 clockwise, P1 the corner opposite
// P3, P2 the far end of the other arm.
struct CInternalDmBarcode {
  uint32_t rows = 0;
  uint32_t columns = 0;
  CPointF position[4];

  // Corners 1 to 4 = P0, P1, P2, P3 (position A).
  CBarcodePosition AsPosition() const;
};

class CDataMatrixDetector {
 public:
  static constexpr uint32_t c_uiMinSymbolLength = 33;
  static constexpr uint32_t c_uiMinSymbolHeight = 33;
  static constexpr float c_fMaxRatioForBoundingBoxSides = 8.0f;
  static constexpr float c_fIntersectionThreshold = 0.1f;
  static constexpr double c_dMinModuleLength = 1.6;
  static const unsigned xxuiQuarters[4];
  static constexpr unsigned c_uiModuleSizeForRectifiedImage = 11;

  // 0 when a candidate blob was examined or the result array became full, 5018 when the
  // image holds no candidate blob, 10 when segmentation failed.
  static int ProcessROI(CDataMatrixScanner* scanner, CImage& image);
  static int ProcessSegments(CDataMatrixScanner* scanner, CImage& image, cBlobList& blobs);

  // Quarter 0: L corner top-left, 1 bottom-left, 2 top-right, 3 bottom-right.
  static bool FindLPattern(CInternalDmBarcode& candidate, const CImage& image, const cBlob* blob, unsigned quarter);
  // The horizontal and the vertical arm of the L in image coordinates: horizontal ends in
  // increasing column order, vertical ends in increasing row order.
  static void GetLinesTopLeft(PROFILE_LINE& horizontal, PROFILE_LINE& vertical, const cBlob* blob);
  static void GetLinesBottomLeft(PROFILE_LINE& horizontal, PROFILE_LINE& vertical, const cBlob* blob);
  static void GetLinesTopRight(PROFILE_LINE& horizontal, PROFILE_LINE& vertical, const cBlob* blob);
  static void GetLinesBottomRight(PROFILE_LINE& horizontal, PROFILE_LINE& vertical, const cBlob* blob);
  // Intersection of the two lines; false when they are parallel or it lies farther than
  // (count of both) x 0.1 from the nearer end of either line.
  static bool GetLinesIntersection(double& x, double& y, const PROFILE_LINE& first, const PROFILE_LINE& second);
  static void ComputePosition(CInternalDmBarcode& candidate, const PROFILE_LINE& horizontal,
                              const PROFILE_LINE& vertical);
  static bool AreCornersCloseToBoundingRectangle(const CBarcodePosition& position, const cBlob* blob);
  static bool IsCornerCloseToBoundingRectangle(const CPointF& point, float left, float right, float top,
                                               float bottom);
};

class CCornerDetectorDM {
 public:
  static constexpr double c_dMinimumRatioOfBlackPixelsForDataMatrix = 0.2;
  static constexpr unsigned c_uiMaximumMovesForDataMatrixEdges = 4;

  // Moves the edge a-b outwards (at its direction + 90 degrees, the edges running clockwise)
  // one pixel at a time while more than minBlackRatio of its pixels are black, at most
  // maxMoves times; a and b end on the last such position.
  static void CorrectDataMatrixEdge(const CImage& image, CPointF& a, CPointF& b, double minBlackRatio,
                                    unsigned maxMoves);
};

}  // namespace tnbc
