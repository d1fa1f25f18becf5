/*
 * Works out, for one QR version and error correction level, which codeword bit each module
 * carries. ConstructMatrix first lists the interleaved codeword stream as block-order numbers,
 * then marks the function modules and threads the stream bits through the cells that are left.
 * Until it has run, the constructor's zeros make all cells read as carrying no bit.
 */
#include "barcode/2d/qr/CQrPlacementMatrix.h"

#include <cstring>
#include <memory>
#include <new>

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

// The version must be 1 to 40: the size then runs from 21 to 177, which just fits the fixed array.
// The specs count versions from 0.
CQrPlacementMatrix::CQrPlacementMatrix(unsigned version, unsigned level)
    : m_uiVersion(version), m_uiSize(4 * version + 17), m_objSpecs(version - 1, level) {
  std::memset(m_xxiMatrix, 0, sizeof m_xxiMatrix);
}

void CQrPlacementMatrix::GetCodewordsOrder(int* order) const {
  const unsigned blocks = m_objSpecs.GetBlocksCount();
  const unsigned ecLength = m_objSpecs.GetBlockEcLength();
  // The last block is taken as the longest. With data lengths 15, 15, 16 and 16, the round for i =
  // 15 takes a codeword from the last two blocks only.
  const unsigned longest = m_objSpecs.GetBlockDataLength(blocks - 1);
  unsigned p = 0;
  for (unsigned i = 0; i < longest; ++i)
    for (unsigned k = 0; k < blocks; ++k)
      if (i < m_objSpecs.GetBlockDataLength(k)) order[p++] = static_cast<int>(m_objSpecs.GetBlockDataStart(k) + i + 1);
  for (unsigned i = 0; i < ecLength; ++i)
    for (unsigned k = 0; k < blocks; ++k) order[p++] = static_cast<int>(m_objSpecs.GetBlockEcStart(k) + i + 1);
}

void CQrPlacementMatrix::FillInFixPatterns() {
  const unsigned n = m_uiSize;
  auto mark = [this, n](unsigned top, unsigned left, unsigned rows, unsigned columns) {
    for (unsigned r = top; r < top + rows && r < n; ++r)
      for (unsigned c = left; c < left + columns && c < n; ++c) m_xxiMatrix[r][c] = -1;
  };
  // Nine rows and columns cover the 7-module finder pattern, its separator and the format
  // information beside it.
  mark(0, 0, 9, 9);
  mark(0, n - 8, 9, 8);
  mark(n - 8, 0, 8, 9);
  mark(6, 0, 1, n);
  mark(0, 6, n, 1);
  if (m_uiVersion >= 7) {
    mark(0, n - 11, 6, 3);
    mark(n - 11, 0, 3, 6);
  }
  const unsigned vi = m_uiVersion - 1;
  for (unsigned a = 0; a < CQrCodeSpecs::c_xuiAlignmentPatternsCount[vi]; ++a)
    mark(CQrCodeSpecs::c_xxuiTopCoordinateOfAlignmentPattern[vi][a],
         CQrCodeSpecs::c_xxuiLeftCoordinateOfAlignmentPattern[vi][a], CQrCodeSpecs::c_uiAlignmentPatternSize,
         CQrCodeSpecs::c_uiAlignmentPatternSize);
}

void CQrPlacementMatrix::FillInMatrix(const int* order) {
  std::memset(m_xxiMatrix, 0, sizeof m_xxiMatrix);
  // Function modules must be marked before any bit is placed, since the walk below skips cells
  // that are not 0.
  FillInFixPatterns();
  const unsigned n = m_uiSize;
  const unsigned total = m_objSpecs.GetCodewordsCount();
  unsigned bit = 0;
  bool upwards = true;
  for (int right = static_cast<int>(n) - 1; right >= 1; right -= 2) {
    // Steps over the vertical timing column. For size 21 the pairs start at 20, 18, down to 8,
    // then 5, 3 and 1; without the shift column 0 would never be reached.
    if (right == 6) right = 5;
    for (unsigned step = 0; step < n; ++step) {
      const unsigned row = upwards ? n - 1 - step : step;
      for (int j = 0; j < 2; ++j) {
        const unsigned column = static_cast<unsigned>(right - j);
        if (m_xxiMatrix[row][column] != 0) continue;
        // Modules left over after the last codeword stay 0.
        if (bit >= total * 8) continue;
        // Stream bit 13 lies in order[1]; if that is 17, the cell becomes 17 x 10 + 2 = 172.
        // Numbering from 1 keeps a placed cell from ever being 0.
        m_xxiMatrix[row][column] = order[bit / 8] * 10 + static_cast<int>(7 - bit % 8);
        ++bit;
      }
    }
    upwards = !upwards;
  }
}

void CQrPlacementMatrix::ConstructMatrix() {
  std::unique_ptr<int[]> order(new (std::nothrow) int[m_objSpecs.GetCodewordsCount()]);
  if (!order) throw CBarcodeNgException(kStatusOutOfMemory);
  GetCodewordsOrder(order.get());
  FillInMatrix(order.get());
}

}  // namespace tnbc
