/*
 * Builds the table that ties the modules of an Aztec symbol to bit numbers of its data stream. The
 * constructor checks the size and allocates a zeroed table; FillInMatrix then marks the core and
 * the reference grid with -1 and numbers the modules still at 0. The numbering has to come last,
 * because it skips cells that are no longer 0.
 */
#include "barcode/2d/aztec/CAztecPlacementMatrix.h"

#include <new>
#include <vector>

#include "barcode/2d/aztec/CAztecBarcodeSpecs.h"
#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

CAztecPlacementMatrix::CAztecPlacementMatrix(uint32_t sizeIndex) : m_uiSizeIndex(sizeIndex) {
  // The tables are indexed with sizeIndex - 1, so an index of 0 must be refused before they are
  // read.
  if (!CAztecBarcodeSpecs::IsValidSizeIndex(sizeIndex)) throw CBarcodeNgException(kStatusUnexpected);
  m_bCompact = CAztecBarcodeSpecs::IsCompact(sizeIndex);
  m_uiMatrixSize = CAztecBarcodeSpecs::c_xuiMatrixSizes[sizeIndex - 1];
  m_piTable.reset(new (std::nothrow) int32_t[static_cast<size_t>(m_uiMatrixSize) * m_uiMatrixSize]());
  if (!m_piTable) throw CBarcodeNgException(kStatusOutOfMemory);
}

void CAztecPlacementMatrix::FillInMatrix() {
  FillInCoreSymbol();
  FillInReferenceGrid();
  FillInBitsPosition();
}

void CAztecPlacementMatrix::FillInCoreSymbol() {
  const int32_t c = static_cast<int32_t>(m_uiMatrixSize / 2);
  const int32_t r = m_bCompact ? 5 : 7;
  for (int32_t y = c - r; y <= c + r; ++y)
    for (int32_t x = c - r; x <= c + r; ++x) Cell(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) = -1;
}

void CAztecPlacementMatrix::FillInReferenceGrid() {
  if (m_bCompact) return;
  const int32_t c = static_cast<int32_t>(m_uiMatrixSize / 2);
  for (uint32_t i = 0; i < m_uiMatrixSize; ++i) {
    const int32_t offset = static_cast<int32_t>(i) - c;
    if (offset % 16 != 0) continue;
    for (uint32_t k = 0; k < m_uiMatrixSize; ++k) {
      Cell(i, k) = -1;
      Cell(k, i) = -1;
    }
  }
}

void CAztecPlacementMatrix::FillInBitsPosition() {
  const uint32_t size = m_uiMatrixSize;
  const int32_t c = static_cast<int32_t>(size / 2);
  // The rows (and columns) that are not reference-grid lines, in order: the data layers
  // are laid out on this grid as if the lines were absent.
  std::vector<uint32_t> axis;
  axis.reserve(size);
  for (uint32_t i = 0; i < size; ++i)
    if (m_bCompact || (static_cast<int32_t>(i) - c) % 16 != 0) axis.push_back(i);
  const uint32_t base = static_cast<uint32_t>(axis.size());
  const uint32_t layers = CAztecBarcodeSpecs::c_xuiLayersCount[m_uiSizeIndex - 1];
  int32_t bit = 1;
  auto place = [&](uint32_t x, uint32_t y) {
    int32_t& cell = Cell(axis[x], axis[y]);
    // A cell already set keeps its value and uses up no number, so the bit numbers run without
    // gaps.
    if (cell == 0) cell = bit++;
  };
  for (uint32_t layer = 0; layer < layers; ++layer) {
    const uint32_t low = 2 * layer;
    const uint32_t high = base - 1 - low;
    // Each side stops two modules short, so the four strips meet at the corners without
    // overlapping. With base 15, layer 0 has 13 dominoes a side, or 4 * 13 * 2 = 104 bits. The
    // count is unsigned, so base must be at least 2 + 4 * layer.
    const uint32_t dominoes = base - 2 - 4 * layer;
    for (uint32_t j = 0; j < dominoes; ++j)
      for (uint32_t k = 0; k < 2; ++k) place(low + k, low + j);
    for (uint32_t j = 0; j < dominoes; ++j)
      for (uint32_t k = 0; k < 2; ++k) place(low + j, high - k);
    for (uint32_t j = 0; j < dominoes; ++j)
      for (uint32_t k = 0; k < 2; ++k) place(high - k, high - j);
    for (uint32_t j = 0; j < dominoes; ++j)
      for (uint32_t k = 0; k < 2; ++k) place(high - j, low + k);
  }
}

}  // namespace tnbc
