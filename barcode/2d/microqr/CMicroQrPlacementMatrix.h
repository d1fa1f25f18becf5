// CMicroQrPlacementMatrix: which codeword bit each module of a Micro QR symbol carries: -1
// for function modules, else 10 x codeword number (from 1) + bit number (0 least
// significant, 7 most significant).
#pragma once

#include <cstdint>
#include <memory>

namespace tnbc {

class CMicroQrPlacementMatrix {
 public:
  // size: 11, 13, 15 or 17; dataBits: the symbol type's data bits. Throws
  // CBarcodeNgException 10 when the table cannot be allocated.
  CMicroQrPlacementMatrix(uint32_t size, uint32_t dataBits);
  CMicroQrPlacementMatrix(const CMicroQrPlacementMatrix&) = delete;
  CMicroQrPlacementMatrix& operator=(const CMicroQrPlacementMatrix&) = delete;
  virtual ~CMicroQrPlacementMatrix() = default;

  // The 9 x 9 block, row 0 and column 0 are function modules; the rest is filled from the
  // bottom-right corner in two-module columns, right to left, upwards first and then
  // alternating, the right module of a row first. After the last data bit the numbering
  // goes on at bit 7 of the next codeword.
  void ComputePlacementMatrix();
  int32_t At(uint32_t column, uint32_t row) const { return m_piCells[static_cast<size_t>(row) * m_uiSize + column]; }

  uint32_t m_uiSize;
  uint32_t m_uiDataBits;
  std::unique_ptr<int32_t[]> m_piCells;
};

}  // namespace tnbc
