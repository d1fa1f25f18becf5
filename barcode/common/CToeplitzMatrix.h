// The linear systems of the Peterson-Gorenstein-Zierler decoder: an r × (r + 1) matrix over a
// finite field (the last column is the right-hand side), solved by Gaussian elimination and
// back substitution.
#pragma once

#include <cstdint>
#include <memory>

#include "barcode/common/CGaloisField.h"

namespace tnbc {

class CSyndromes;

class CToeplitzMatrix {
 public:
  // Larger systems than any block over GF(4096) needs are refused as an allocation failure.
  static constexpr uint32_t c_uiMaxRows = 2048;

  // Zero-filled r × (r + 1) matrix and a solution vector of r values. Throws
  // CBarcodeNgException 10 when allocation fails or r exceeds c_uiMaxRows.
  CToeplitzMatrix(const CGaloisField& field, uint32_t r);
  virtual ~CToeplitzMatrix();
  CToeplitzMatrix(const CToeplitzMatrix&) = delete;
  CToeplitzMatrix& operator=(const CToeplitzMatrix&) = delete;

  // Entry (i, j) = S[i + j]: the error locator equations. Needs 2r syndromes (throws 999
  // otherwise).
  void InitializeErrorPositionEquations(const CSyndromes& syndromes);
  // Row i holds α^(l_k·(i + 1)) for each error k at power positions[k] (< q − 1), and S[i]
  // in the last column. Needs r syndromes (throws 999 otherwise).
  void InitializeErrorMagnitudeEquations(const CSyndromes& syndromes, const uint32_t* positions);

  // Gaussian elimination to echelon form; returns the rank.
  uint32_t Normalize();
  // Solves Σ row(i)[j]·x[j] + row(i)[ν] = 0 over the first ν = rank rows. Returns ν, 0 for a
  // zero matrix, or −1 when the echelon form does not have its pivots on the diagonal.
  int SolveEquations();

  uint32_t GetRowCount() const { return m_uiRows; }
  uint32_t GetColumnCount() const { return m_uiColumns; }
  uint32_t GetRank() const { return m_uiRank; }
  // x[0 … rank − 1] of the last SolveEquations.
  const uint32_t* GetSolution() const { return m_puiSolution.get(); }
  // Address of row i (i < r), through a one-row cache.
  uint32_t* GetRow(uint32_t i);

 private:
  void SwapRows(uint32_t a, uint32_t b, uint32_t fromColumn);
  void EliminateBelow(uint32_t pivotRow, uint32_t column);

  uint32_t m_uiRows;
  uint32_t m_uiColumns;
  std::unique_ptr<uint32_t[]> m_puiData;
  uint32_t m_uiRank = 0;
  std::unique_ptr<uint32_t[]> m_puiSolution;
  const CGaloisField& m_field;
  uint32_t* m_puiCachedRow;
  uint32_t m_uiCachedRowIndex = 0;
};

}  // namespace tnbc
