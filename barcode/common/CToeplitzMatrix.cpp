/*
 * Builds and solves the two linear systems that turn syndromes into error positions and error
 * magnitudes. An Initialize call fills the matrix, then SolveEquations reduces it in place through
 * Normalize and back-substitutes into the solution vector. The reduction overwrites the equations,
 * so a new system needs a fresh Initialize call. Rows lie one after another in a single block, r +
 * 1 values each.
 */
#include "barcode/common/CToeplitzMatrix.h"

#include <new>

#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CSyndromes.h"

namespace tnbc {

CToeplitzMatrix::CToeplitzMatrix(const CGaloisField& field, uint32_t r)
    : m_uiRows(r), m_uiColumns(r + 1), m_field(field) {
  if (r > c_uiMaxRows) throw CBarcodeNgException(kStatusOutOfMemory);
  m_puiData.reset(new (std::nothrow) uint32_t[static_cast<size_t>(r) * (r + 1)]());
  if (!m_puiData) throw CBarcodeNgException(kStatusOutOfMemory);
  m_puiSolution.reset(new (std::nothrow) uint32_t[r]());
  if (!m_puiSolution) throw CBarcodeNgException(kStatusOutOfMemory);
  // Matches the initial cached index 0: GetRow(0) returns this pointer without computing it.
  m_puiCachedRow = m_puiData.get();
}

CToeplitzMatrix::~CToeplitzMatrix() = default;

uint32_t* CToeplitzMatrix::GetRow(uint32_t i) {
  if (i != m_uiCachedRowIndex) {
    m_puiCachedRow = m_puiData.get() + static_cast<size_t>(i) * m_uiColumns;
    m_uiCachedRowIndex = i;
  }
  return m_puiCachedRow;
}

void CToeplitzMatrix::InitializeErrorPositionEquations(const CSyndromes& syndromes) {
  // The largest index read below is (r − 1) + r = 2r − 1.
  if (syndromes.GetCount() < 2 * m_uiRows) throw CBarcodeNgException(kStatusUnexpected);
  for (uint32_t i = 0; i < m_uiRows; ++i) {
    uint32_t* row = GetRow(i);
    for (uint32_t j = 0; j < m_uiColumns; ++j) row[j] = syndromes.Get(i + j);
  }
}

void CToeplitzMatrix::InitializeErrorMagnitudeEquations(const CSyndromes& syndromes,
                                                        const uint32_t* positions) {
  if (syndromes.GetCount() < m_uiRows) throw CBarcodeNgException(kStatusUnexpected);
  const uint32_t order = m_field.GetSize() - 1;  // the multiplicative group's order
  uint32_t* data = m_puiData.get();
  for (uint32_t k = 0; k < m_uiRows; ++k) {
    // Row i holds α^(l·(i + 1)); the exponent grows by l per row, kept below the order.
    const uint32_t l = positions[k] % order;
    uint32_t exponent = l;
    for (uint32_t i = 0; i < m_uiRows; ++i) {
      data[static_cast<size_t>(i) * m_uiColumns + k] = m_field.BasePower(exponent);
      exponent += l;
      // Both terms are below the order, so one subtraction is enough: with order 7 and l = 5 the
      // exponents run 5, 3, 1.
      if (exponent > order - 1) exponent -= order;
    }
  }
  for (uint32_t i = 0; i < m_uiRows; ++i) GetRow(i)[m_uiRows] = syndromes.Get(i);
}

void CToeplitzMatrix::SwapRows(uint32_t a, uint32_t b, uint32_t fromColumn) {
  uint32_t* rowA = GetRow(a);
  uint32_t* rowB = GetRow(b);
  for (uint32_t m = fromColumn; m < m_uiColumns; ++m) {
    const uint32_t t = rowA[m];
    rowA[m] = rowB[m];
    rowB[m] = t;
  }
}

void CToeplitzMatrix::EliminateBelow(uint32_t pivotRow, uint32_t column) {
  const uint32_t* pivot = GetRow(pivotRow);
  for (uint32_t k = pivotRow + 1; k < m_uiRows; ++k) {
    uint32_t* row = m_puiData.get() + static_cast<size_t>(k) * m_uiColumns;
    const uint32_t e = row[column];
    if (e == 0) continue;
    const uint32_t d = m_field.Divide(e, pivot[column]);
    row[column] = 0;
    for (uint32_t m = column + 1; m < m_uiColumns; ++m)
      row[m] = m_field.Subtract(row[m], m_field.Multiply(d, pivot[m]));
  }
}

uint32_t CToeplitzMatrix::Normalize() {
  uint32_t p = 0;
  // The right-hand side is never searched for a pivot, so the result is the rank of the left r × r
  // part.
  for (uint32_t j = 0; j < m_uiRows && p < m_uiRows; ++j) {
    if (GetRow(p)[j] == 0) {
      uint32_t k = p + 1;
      while (k < m_uiRows && GetRow(k)[j] == 0) ++k;
      if (k == m_uiRows) continue;  // nothing to pivot on: same pivot row, next column
      // Columns left of j are already zero in both rows, so swapping from j on is enough.
      SwapRows(p, k, j);
    }
    EliminateBelow(p, j);
    ++p;
  }
  return p;
}

int CToeplitzMatrix::SolveEquations() {
  const uint32_t nu = Normalize();
  m_uiRank = nu;
  if (nu == 0) return 0;
  const uint32_t* last = GetRow(nu - 1);
  // Pivot columns strictly increase from row to row, so a pivot at column ν − 1 in this row puts
  // the earlier ones on the diagonal too.
  if (last[nu - 1] == 0) return -1;

  uint32_t* x = m_puiSolution.get();
  // Column ν is the constant term even when ν < r. Modulo 7, a pivot of 2 and a constant of 4 give
  // x = −(4 / 2) = 5, and 2·5 + 4 = 14 is 0.
  x[nu - 1] = m_field.Subtract(0, m_field.Divide(last[nu], last[nu - 1]));
  for (uint32_t i = nu - 1; i-- > 0;) {
    const uint32_t* row = GetRow(i);
    uint32_t f = row[nu];
    for (uint32_t j = nu - 1; j > i; --j) f = m_field.Add(f, m_field.Multiply(x[j], row[j]));
    x[i] = m_field.Subtract(0, m_field.Divide(f, row[i]));
  }
  return static_cast<int>(nu);
}

}  // namespace tnbc
