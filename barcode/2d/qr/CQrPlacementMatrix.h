// CQrPlacementMatrix: which codeword bit every module of a QR symbol carries.
// A cell is -1 for a function module, 0 for a module without a codeword bit, otherwise
// codeword number x 10 + bit number (codewords counted from 1 in block order, bit 7 the
// most significant).
#pragma once

#include <cstdint>

#include "barcode/2d/qr/CQrCodeSpecs.h"

namespace tnbc {

class CQrPlacementMatrix {
 public:
  static constexpr unsigned c_uiMaxSize = 177;
  CQrPlacementMatrix(unsigned version, unsigned level);
  virtual ~CQrPlacementMatrix() = default;

  // order[p] = block-order number (from 1) of the codeword at stream position p.
  void GetCodewordsOrder(int* order) const;
  void FillInMatrix(const int* order);
  void FillInFixPatterns();
  // Builds the order and the matrix; throws CBarcodeNgException 10 when the order array
  // cannot be allocated.
  void ConstructMatrix();

  int32_t Cell(unsigned row, unsigned column) const { return m_xxiMatrix[row][column]; }

  unsigned m_uiVersion;
  unsigned m_uiSize;
  int32_t m_xxiMatrix[c_uiMaxSize][c_uiMaxSize];
  CQrCodeSpecs m_objSpecs;
};

}  // namespace tnbc
