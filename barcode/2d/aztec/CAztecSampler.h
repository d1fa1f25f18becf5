// CAztecSampler: reads modules of an Aztec symbol through a perspective map from a square
// module grid onto four corners of the image: the orientation marks and the mode message
// around the bull's-eye, and the data layers of the whole symbol.
#pragma once

#include <cstdint>

#include "barcode/2d/qr/CBinaryArray.h"
#include "barcode/common/CBarcodePosition.h"
#include "barcode/common/CImage.h"
#include "barcode/common/CPerspectiveTransformationMatrix.h"

namespace tnbc {

class CAztecInternalBarcode;

class CAztecSampler {
 public:
  // The square of gridSize modules of v pixels, (0, 0) … (N v − 1, N v − 1), mapped onto
  // corners 1 to 4; v = (sum of the four sides + 4) / (4 N) + 0.5, truncated.
  CAztecSampler(const CImage& image, const CBarcodePosition& position, int gridSize);
  virtual ~CAztecSampler() = default;

  // Module size in whole pixels of a grid of `gridSize` modules over the corners.
  static uint32_t ModuleSize(const CBarcodePosition& position, uint32_t gridSize);

  // The twelve orientation modules around a bull's-eye grid of 7 or 11 (white '1').
  CBinaryArray GetOrientationBits() const;
  // The twelve orientation modules of the mode-message ring at offsets ±ring from the
  // centre of a whole-symbol grid (black '1', outside '1'): 7 full range, 5 compact.
  CBinaryArray GetOrientationBits2(int ring = 7) const;
  // 28 (grid 7) or 40 (grid 11) mode-message bits, white '1', outside '0'.
  CBinaryArray GetModeMessage() const;
  // The mode message of a whole-symbol grid (area scans): the same modules around the
  // centre of the grid, 28 for a compact symbol, 40 for a full-range one; black '1',
  // outside '1'.
  CBinaryArray GetModeMessage2(bool compact) const;
  // The bits of the symbol's data layers in stream order: white '1', outside '0' (detection
  // path), or black '1', outside '1' (area path). Throws 10.
  CBinaryArray GetEncodedBits(const CAztecInternalBarcode& symbol, bool area) const;
  // The pixel of a module: true when white; false outside the region of interest.
  bool IsModuleOne(int column, int row) const;

  // Pixel of the module at (column, row); false when it lies outside the region of interest.
  bool ModulePixel(int column, int row, int& x, int& y) const;

  const CImage& m_objImage;
  CPointF m_xCorners[4];
  int m_iGridSize;
  uint32_t m_uiModuleSize;
  CPerspectiveTransformationMatrix m_objTransform;

 private:
  // 1 white, 0 black, -1 outside.
  int Sample(int column, int row) const;
  // The mode-message modules of a bull's-eye grid whose module (0, 0) is (origin, origin).
  CBinaryArray ReadModeMessage(bool compact, int origin, bool blackIsOne) const;
};

}  // namespace tnbc
