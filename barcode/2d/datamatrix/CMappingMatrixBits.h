// CMappingMatrixBits: the modules of an ECC 200 mapping matrix (the symbol without its
// finder and clock borders), one bit each, a set bit for a dark module; and the reading of
// the codewords out of it by the ECC 200 module placement.
#pragma once

#include <cstdint>

namespace tnbc {

class CMappingMatrixBits {
 public:
  static const unsigned char c_xucMasksForBits[8];

  // A zero-filled matrix; throws CBarcodeNgException 10 when it cannot be allocated.
  CMappingMatrixBits(unsigned rows, unsigned columns);
  CMappingMatrixBits(const CMappingMatrixBits&) = delete;
  CMappingMatrixBits& operator=(const CMappingMatrixBits&) = delete;
  virtual ~CMappingMatrixBits();

  void SetBit(unsigned row, unsigned column);
  bool GetBit(unsigned row, unsigned column) const;
  // Zeroes the codewords, then sets bit b of codeword n for every dark module that the
  // placement gives to bit b of codeword n (n < count). Throws 10 when the placement
  // cannot be allocated.
  void GetCodewords(unsigned char* codewords, unsigned count) const;

  unsigned m_uiRows;
  unsigned m_uiColumns;
  unsigned m_uiBytesPerRow;
  unsigned char* m_pucBits = nullptr;
};

// The ECC 200 placement of codeword bits in a mapping matrix: each cell holds
// 10 x codeword number (from 1) + bit number (1 the most significant); the fixed dark
// modules of a matrix with modules left over hold 1, unused cells 0.
class CSymbolCharacterPlacement {
 public:
  // Throws CBarcodeNgException 10 when the cells cannot be allocated.
  CSymbolCharacterPlacement(unsigned rows, unsigned columns);
  CSymbolCharacterPlacement(const CSymbolCharacterPlacement&) = delete;
  CSymbolCharacterPlacement& operator=(const CSymbolCharacterPlacement&) = delete;
  virtual ~CSymbolCharacterPlacement();

  void ConstructMatrix();
  unsigned Cell(unsigned row, unsigned column) const { return m_puiCells[row * m_uiColumns + column]; }

  // One module of codeword `codeword`, wrapping positions beyond the top and left edges
  // onto the opposite sides.
  void PutModule(int row, int column, unsigned codeword, unsigned bit);
  // The usual L-shaped 8-module codeword with its bottom-right module at (row, column).
  void PutUtah(int row, int column, unsigned codeword);
  void PutCorner1(unsigned codeword);
  void PutCorner2(unsigned codeword);
  void PutCorner3(unsigned codeword);
  void PutCorner4(unsigned codeword);

  unsigned m_uiRows;
  unsigned m_uiColumns;
  unsigned* m_puiCells = nullptr;
};

}  // namespace tnbc
