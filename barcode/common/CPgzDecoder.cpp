#include "barcode/common/CPgzDecoder.h"

#include <memory>
#include <new>

#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CPolynomial.h"
#include "barcode/common/CSyndromes.h"
#include "barcode/common/CToeplitzMatrix.h"

namespace tnbc {

namespace {

// A block no code over the field can hold would read past the field's tables.
bool IsDecodableBlock(const CGaloisField& field, const uint32_t* codewords, uint32_t n,
                      uint32_t eccCount, uint32_t firstIndex) {
  const uint32_t q = field.GetSize();
  if (codewords == nullptr || n == 0 || n >= q || eccCount > n) return false;
  if (firstIndex > q - eccCount) return false;  // roots up to α^(q − 1)
  for (uint32_t i = 0; i < n; ++i)
    if (codewords[i] >= q) return false;
  return true;
}

}  // namespace

int CPgzDecoder::CorrectErrors(const CGaloisField& field, uint32_t* codewords, uint32_t n,
                               uint32_t eccCount, uint32_t firstIndex,
                               bool useInverseOfErrorMagnitude, bool allowSingleErrorCode) {
  if (!IsDecodableBlock(field, codewords, n, eccCount, firstIndex)) return -1;
  const uint32_t r = eccCount / 2;
  if (r == 0) return 0;  // no locator equation to solve: nothing can be found

  try {
    CSyndromes syndromes(field, eccCount);
    syndromes.Calculate(codewords, n, firstIndex);

    CToeplitzMatrix locator(field, r);
    locator.InitializeErrorPositionEquations(syndromes);
    const int nu = locator.SolveEquations();
    if (nu < 0) return nu;  // singular system
    if (nu == 0) {
      // The locator system sees only the first syndromes: a later one that is not 0 (two
      // errors of one value among two check codewords, say) is an error it cannot place.
      for (uint32_t i = 0; i < syndromes.GetCount(); ++i)
        if (syndromes.Get(i) != 0) return -1;
      return 0;
    }
    if (!allowSingleErrorCode && eccCount <= 2) return -1;

    const uint32_t errors = static_cast<uint32_t>(nu);
    std::unique_ptr<uint32_t[]> positions(new (std::nothrow) uint32_t[errors]);
    if (!positions) return -1;
    if (FindErrorLocations(field, locator, positions.get(), n, errors) != errors) return -1;

    CToeplitzMatrix magnitudes(field, errors);
    magnitudes.InitializeErrorMagnitudeEquations(syndromes, positions.get());
    if (magnitudes.SolveEquations() != nu) return -1;

    CorrectCodewords(codewords, n, positions.get(), errors, magnitudes, field,
                     useInverseOfErrorMagnitude);
    return nu;
  } catch (...) {
    return -1;
  }
}

uint32_t CPgzDecoder::FindErrorLocations(const CGaloisField& field, CToeplitzMatrix& locator,
                                         uint32_t* positions, uint32_t n, uint32_t errorCount) {
  // Coefficients highest power first: 1, x[ν − 1], …, x[0].
  std::unique_ptr<uint32_t[]> coefficients(new (std::nothrow) uint32_t[errorCount + 1]);
  if (!coefficients) throw CBarcodeNgException(kStatusOutOfMemory);
  const uint32_t* x = locator.GetSolution();
  coefficients[0] = 1;
  for (uint32_t i = 0; i < errorCount; ++i) coefficients[i + 1] = x[errorCount - 1 - i];
  const CPolynomial polynomial(field, errorCount + 1, coefficients.get());
  return polynomial.FindRoots(n, errorCount, positions);
}

void CPgzDecoder::CorrectCodewords(uint32_t* codewords, uint32_t n, const uint32_t* positions,
                                   uint32_t errorCount, CToeplitzMatrix& magnitudes,
                                   const CGaloisField& field, bool useInverseOfErrorMagnitude) {
  const uint32_t* y = magnitudes.GetSolution();
  for (uint32_t k = 0; k < errorCount; ++k) {
    const uint32_t l = positions[k];
    const uint32_t value = useInverseOfErrorMagnitude ? field.Multiply(field.BasePower(l), y[k]) : y[k];
    uint32_t& codeword = codewords[n - 1 - l];
    codeword = field.Add(codeword, value);
  }
}

}  // namespace tnbc
