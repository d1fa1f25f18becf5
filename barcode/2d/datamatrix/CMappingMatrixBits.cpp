/*
 * Holds a sampled grid of modules as packed bits and turns it into codeword bytes. The reader of
 * the image marks dark modules one at a time; GetCodewords then builds a temporary placement map
 * of the same dimensions, which says for each module which codeword and bit it carries, and
 * collects the dark ones into bytes. A map cell is 10 * codeword + bit, both counted from 1, while
 * 0 means unassigned and 1 a fixed dark module. ConstructMatrix has to run before the cells are
 * read, since the map starts out zeroed.
 */
#include "barcode/2d/datamatrix/CMappingMatrixBits.h"

#include <cstdlib>
#include <cstring>

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

const unsigned char CMappingMatrixBits::c_xucMasksForBits[8] = {128, 64, 32, 16, 8, 4, 2, 1};

// Rows start on a byte boundary, so 10 columns take 2 bytes per row. The zeroed buffer makes every
// module light until it is set.
CMappingMatrixBits::CMappingMatrixBits(unsigned rows, unsigned columns)
    : m_uiRows(rows), m_uiColumns(columns), m_uiBytesPerRow((columns + 7) / 8) {
  const size_t bytes = static_cast<size_t>(m_uiBytesPerRow) * rows;
  // An empty matrix still asks for one byte, because calloc may return null for size 0 and that
  // would be taken for lack of memory.
  m_pucBits = static_cast<unsigned char*>(std::calloc(bytes > 0 ? bytes : 1, 1));
  if (m_pucBits == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
}

CMappingMatrixBits::~CMappingMatrixBits() { std::free(m_pucBits); }

// Positions outside the matrix are ignored, which keeps the write inside the buffer. The leftmost
// column is the high bit: column 10 is byte 1, mask 32.
void CMappingMatrixBits::SetBit(unsigned row, unsigned column) {
  if (row >= m_uiRows || column >= m_uiColumns) return;
  m_pucBits[row * m_uiBytesPerRow + column / 8] |= c_xucMasksForBits[column % 8];
}

bool CMappingMatrixBits::GetBit(unsigned row, unsigned column) const {
  if (row >= m_uiRows || column >= m_uiColumns) return false;
  return (m_pucBits[row * m_uiBytesPerRow + column / 8] & c_xucMasksForBits[column % 8]) != 0;
}

void CMappingMatrixBits::GetCodewords(unsigned char* codewords, unsigned count) const {
  std::memset(codewords, 0, count);
  CSymbolCharacterPlacement placement(m_uiRows, m_uiColumns);
  placement.ConstructMatrix();
  for (unsigned r = 0; r < m_uiRows; ++r) {
    for (unsigned c = 0; c < m_uiColumns; ++c) {
      const unsigned cell = placement.Cell(r, c);
      // Cells up to 10 carry no codeword bit: unassigned modules hold 0 and fixed ones 1.
      if (cell <= 10 || !GetBit(r, c)) continue;
      // Cell 128 is codeword 12, bit 8, so it sets mask 1 in codewords[11].
      const unsigned codeword = cell / 10 - 1;
      const unsigned bit = cell % 10;
      if (codeword < count && bit >= 1 && bit <= 8) codewords[codeword] |= static_cast<unsigned char>(128u >> (bit - 1));
    }
  }
}

CSymbolCharacterPlacement::CSymbolCharacterPlacement(unsigned rows, unsigned columns)
    : m_uiRows(rows), m_uiColumns(columns) {
  const size_t cells = static_cast<size_t>(rows) * columns;
  m_puiCells = static_cast<unsigned*>(std::calloc(cells > 0 ? cells : 1, sizeof(unsigned)));
  if (m_puiCells == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
}

CSymbolCharacterPlacement::~CSymbolCharacterPlacement() { std::free(m_puiCells); }

// A position above or left of the matrix re-enters at the opposite side with a shift that depends
// on the size. In a 10 x 10 matrix (2, -2) becomes column 8 and row 2 + 4 - 6 = 0. Rows wrap first
// because their shift can make the column negative, which the second step then handles.
void CSymbolCharacterPlacement::PutModule(int row, int column, unsigned codeword, unsigned bit) {
  const int rows = static_cast<int>(m_uiRows);
  const int columns = static_cast<int>(m_uiColumns);
  if (row < 0) {
    row += rows;
    column += 4 - ((rows + 4) % 8);
  }
  if (column < 0) {
    column += columns;
    row += 4 - ((columns + 4) % 8);
  }
  if (row < 0 || column < 0 || row >= rows || column >= columns) return;
  m_puiCells[row * columns + column] = 10 * codeword + bit;
}

// (row, column) is the lower right module of the shape and takes bit 8, the lowest; bit 1 is the
// highest.
void CSymbolCharacterPlacement::PutUtah(int row, int column, unsigned codeword) {
  PutModule(row - 2, column - 2, codeword, 1);
  PutModule(row - 2, column - 1, codeword, 2);
  PutModule(row - 1, column - 2, codeword, 3);
  PutModule(row - 1, column - 1, codeword, 4);
  PutModule(row - 1, column, codeword, 5);
  PutModule(row, column - 2, codeword, 6);
  PutModule(row, column - 1, codeword, 7);
  PutModule(row, column, codeword, 8);
}

void CSymbolCharacterPlacement::PutCorner1(unsigned codeword) {
  const int r = static_cast<int>(m_uiRows), c = static_cast<int>(m_uiColumns);
  PutModule(r - 1, 0, codeword, 1);
  PutModule(r - 1, 1, codeword, 2);
  PutModule(r - 1, 2, codeword, 3);
  PutModule(0, c - 2, codeword, 4);
  PutModule(0, c - 1, codeword, 5);
  PutModule(1, c - 1, codeword, 6);
  PutModule(2, c - 1, codeword, 7);
  PutModule(3, c - 1, codeword, 8);
}

void CSymbolCharacterPlacement::PutCorner2(unsigned codeword) {
  const int r = static_cast<int>(m_uiRows), c = static_cast<int>(m_uiColumns);
  PutModule(r - 3, 0, codeword, 1);
  PutModule(r - 2, 0, codeword, 2);
  PutModule(r - 1, 0, codeword, 3);
  PutModule(0, c - 4, codeword, 4);
  PutModule(0, c - 3, codeword, 5);
  PutModule(0, c - 2, codeword, 6);
  PutModule(0, c - 1, codeword, 7);
  PutModule(1, c - 1, codeword, 8);
}

void CSymbolCharacterPlacement::PutCorner3(unsigned codeword) {
  const int r = static_cast<int>(m_uiRows), c = static_cast<int>(m_uiColumns);
  PutModule(r - 3, 0, codeword, 1);
  PutModule(r - 2, 0, codeword, 2);
  PutModule(r - 1, 0, codeword, 3);
  PutModule(0, c - 2, codeword, 4);
  PutModule(0, c - 1, codeword, 5);
  PutModule(1, c - 1, codeword, 6);
  PutModule(2, c - 1, codeword, 7);
  PutModule(3, c - 1, codeword, 8);
}

void CSymbolCharacterPlacement::PutCorner4(unsigned codeword) {
  const int r = static_cast<int>(m_uiRows), c = static_cast<int>(m_uiColumns);
  PutModule(r - 1, 0, codeword, 1);
  PutModule(r - 1, c - 1, codeword, 2);
  PutModule(0, c - 3, codeword, 3);
  PutModule(0, c - 2, codeword, 4);
  PutModule(0, c - 1, codeword, 5);
  PutModule(1, c - 3, codeword, 6);
  PutModule(1, c - 2, codeword, 7);
  PutModule(1, c - 1, codeword, 8);
}

void CSymbolCharacterPlacement::ConstructMatrix() {
  const int rows = static_cast<int>(m_uiRows);
  const int columns = static_cast<int>(m_uiColumns);
  std::memset(m_puiCells, 0, static_cast<size_t>(m_uiRows) * m_uiColumns * sizeof(unsigned));
  if (rows <= 0 || columns <= 0) return;
  auto empty = [&](int r, int c) { return m_puiCells[r * columns + c] == 0; };
  unsigned codeword = 1;
  int row = 4;
  int column = 0;
  do {
    if (row == rows && column == 0) PutCorner1(codeword++);
    // This condition and the next exclude each other, as columns % 8 == 4 implies columns % 4 ==
    // 0.
    if (row == rows - 2 && column == 0 && columns % 4 != 0) PutCorner2(codeword++);
    if (row == rows - 2 && column == 0 && columns % 8 == 4) PutCorner3(codeword++);
    if (row == rows + 4 && column == 2 && columns % 8 == 0) PutCorner4(codeword++);
    // Up and to the right.
    do {
      // The sweep also runs through positions outside the matrix, so the bounds are tested before
      // the cell is read. Positions already filled by a corner or a wrapped shape use up no
      // codeword number.
      if (row < rows && column >= 0 && row >= 0 && column < columns && empty(row, column))
        PutUtah(row, column, codeword++);
      row -= 2;
      column += 2;
    } while (row >= 0 && column < columns);
    row += 1;
    column += 3;
    // Down and to the left.
    do {
      if (row >= 0 && column < columns && row < rows && column >= 0 && empty(row, column))
        PutUtah(row, column, codeword++);
      row += 2;
      column -= 2;
    } while (row < rows && column >= 0);
    row += 3;
    column += 1;
  } while (row < rows || column < columns);
  // A matrix with modules left over: the bottom-right module and its upper-left diagonal
  // neighbour are fixed dark modules.
  if (empty(rows - 1, columns - 1)) {
    // In a 10 x 10 matrix 12 codewords fill 96 of 100 modules; these two are indexes 99 and 88,
    // that is (9, 9) and (8, 8).
    m_puiCells[rows * columns - 1] = 1;
    if (rows * columns - columns - 2 >= 0) m_puiCells[rows * columns - columns - 2] = 1;
  }
}

}  // namespace tnbc
