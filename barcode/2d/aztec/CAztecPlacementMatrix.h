// CAztecPlacementMatrix: for every module of a symbol of one size, which bit of the data
// layers it carries: 0 unassigned, -1 no data (core, reference grid), k >= 1 data bit k of
// the stream (1-based).
#pragma once

#include <cstdint>
#include <memory>

namespace tnbc {

class CAztecPlacementMatrix {
 public:
  // An empty table for a valid size index (1 to 36); throws CBarcodeNgException 10 when
  // it cannot be allocated and 999 for another index.
  explicit CAztecPlacementMatrix(uint32_t sizeIndex);
  CAztecPlacementMatrix(const CAztecPlacementMatrix&) = delete;
  CAztecPlacementMatrix& operator=(const CAztecPlacementMatrix&) = delete;
  virtual ~CAztecPlacementMatrix() = default;

  void FillInMatrix();
  // -1 on the core: offsets -5 .. 5 from the centre (compact), -7 .. 7 (full range).
  void FillInCoreSymbol();
  // Full range: -1 on every row and column whose offset from the centre is a multiple of 16.
  void FillInReferenceGrid();
  // The data modules numbered from 1, outermost layer first; each layer is two modules
  // deep and read as dominoes (outer module first) down its left side, rightwards along
  // its bottom, up its right side and leftwards along its top.
  void FillInBitsPosition();

  int32_t At(uint32_t column, uint32_t row) const { return m_piTable[static_cast<size_t>(row) * m_uiMatrixSize + column]; }

  uint32_t m_uiSizeIndex;
  bool m_bCompact;
  uint32_t m_uiMatrixSize;
  std::unique_ptr<int32_t[]> m_piTable;

 private:
  int32_t& Cell(uint32_t column, uint32_t row) { return m_piTable[static_cast<size_t>(row) * m_uiMatrixSize + column]; }
};

}  // namespace tnbc
