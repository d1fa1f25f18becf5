#include "barcode/2d/aztec/CAztecReedSolomon.h"

#include <cstddef>
#include <vector>

namespace tnbc {

namespace {

// GF(2^m) by tables, α = 2. The exponent table runs over two periods so that products and
// quotients need no remainder; its values repeat those of the single-period table that the
// shared field builds (exp[i] = exp[i mod (q − 1)]), and log 0 is 0 as there.
class Field {
 public:
  Field(uint32_t bits, uint32_t primitive) : m_q(1u << bits) {
    const uint32_t q = m_q;
    m_exp[0] = 1;
    for (uint32_t i = 0; i + 1 < q; ++i) {
      uint32_t next = m_exp[i] << 1;
      if (next >= q) next = (next ^ primitive) & (q - 1);
      m_exp[i + 1] = static_cast<uint16_t>(next);
    }
    for (uint32_t i = 0; i + 1 < q; ++i) m_log[m_exp[i]] = static_cast<uint16_t>(i);
    for (uint32_t i = 0; i < 2 * q; ++i) m_ext[i] = m_exp[i % (q - 1)];
  }

  uint32_t Size() const { return m_q; }
  // α^i from the single-period table, i ≤ q − 1.
  uint32_t Exp(uint32_t i) const { return m_exp[i]; }
  uint32_t Log(uint32_t a) const { return m_log[a]; }
  // α^(i mod (q − 1)) for i < 2q.
  uint32_t Ext(uint32_t i) const { return m_ext[i]; }
  uint32_t Multiply(uint32_t a, uint32_t b) const {
    if (a == 0 || b == 0) return 0;
    return m_ext[m_log[a] + m_log[b]];
  }
  // a / b; like the shared field, a divisor 0 (log 0 = 0) gives a itself.
  uint32_t Divide(uint32_t a, uint32_t b) const {
    if (a == 0) return 0;
    return m_ext[m_log[a] + m_q - 1 - m_log[b]];
  }

 private:
  static constexpr uint32_t c_uiMaxSize = 4096;
  uint32_t m_q;
  uint16_t m_exp[c_uiMaxSize] = {};
  uint16_t m_ext[2 * c_uiMaxSize] = {};
  uint16_t m_log[c_uiMaxSize] = {};
};

// An r × (r + 1) system solved as CToeplitzMatrix solves it.
class System {
 public:
  System(const Field& field, uint32_t rows)
      : m_field(field), m_rows(rows), m_columns(rows + 1), m_data(static_cast<size_t>(rows) * (rows + 1)),
        m_solution(rows), m_logs(rows + 1) {}

  uint16_t* Row(uint32_t i) { return m_data.data() + static_cast<size_t>(i) * m_columns; }
  const uint16_t* Solution() const { return m_solution.data(); }

  // Gaussian elimination to echelon form (the first non-zero entry below is the pivot);
  // returns the rank.
  uint32_t Normalize() {
    uint32_t p = 0;
    for (uint32_t j = 0; j < m_rows && p < m_rows; ++j) {
      if (Row(p)[j] == 0) {
        uint32_t k = p + 1;
        while (k < m_rows && Row(k)[j] == 0) ++k;
        if (k == m_rows) continue;
        uint16_t* a = Row(p);
        uint16_t* b = Row(k);
        for (uint32_t m = j; m < m_columns; ++m) {
          const uint16_t t = a[m];
          a[m] = b[m];
          b[m] = t;
        }
      }
      EliminateBelow(p, j);
      ++p;
    }
    return p;
  }

  int Solve() {
    const uint32_t nu = Normalize();
    if (nu == 0) return 0;
    const uint16_t* last = Row(nu - 1);
    if (last[nu - 1] == 0) return -1;
    uint16_t* x = m_solution.data();
    x[nu - 1] = static_cast<uint16_t>(m_field.Divide(last[nu], last[nu - 1]));
    for (uint32_t i = nu - 1; i-- > 0;) {
      const uint16_t* row = Row(i);
      uint32_t f = row[nu];
      for (uint32_t j = nu - 1; j > i; --j) f ^= m_field.Multiply(x[j], row[j]);
      x[i] = static_cast<uint16_t>(m_field.Divide(f, row[i]));
    }
    return static_cast<int>(nu);
  }

 private:
  void EliminateBelow(uint32_t pivotRow, uint32_t column) {
    const uint16_t* pivot = Row(pivotRow);
    const uint32_t q = m_field.Size();
    // Logarithms of the pivot row's entries; 0xFFFF marks a zero entry (no contribution).
    bool any = false;
    for (uint32_t k = pivotRow + 1; k < m_rows && !any; ++k) any = Row(k)[column] != 0;
    if (!any) return;
    for (uint32_t m = column + 1; m < m_columns; ++m)
      m_logs[m] = pivot[m] == 0 ? 0xFFFFu : static_cast<uint16_t>(m_field.Log(pivot[m]));
    const uint32_t logPivot = m_field.Log(pivot[column]);
    for (uint32_t k = pivotRow + 1; k < m_rows; ++k) {
      uint16_t* row = Row(k);
      const uint32_t e = row[column];
      if (e == 0) continue;
      // d = e / pivot; row −= d · pivot row.
      const uint32_t d = m_field.Ext(m_field.Log(e) + q - 1 - logPivot);
      const uint32_t logD = m_field.Log(d);
      row[column] = 0;
      for (uint32_t m = column + 1; m < m_columns; ++m) {
        const uint32_t l = m_logs[m];
        if (l != 0xFFFFu) row[m] = static_cast<uint16_t>(row[m] ^ m_field.Ext(logD + l));
      }
    }
  }

  const Field& m_field;
  uint32_t m_rows;
  uint32_t m_columns;
  std::vector<uint16_t> m_data;
  std::vector<uint16_t> m_solution;
  std::vector<uint16_t> m_logs;
};

}  // namespace

int CAztecReedSolomon::CorrectErrors(uint32_t bits, uint32_t primitive, uint32_t* codewords, uint32_t n,
                                     uint32_t eccCount, uint32_t firstIndex, bool useInverseOfErrorMagnitude,
                                     bool allowSingleErrorCode) {
  if (bits == 0 || bits > 12) return -1;
  const uint32_t q = 1u << bits;
  // A block no code over the field can hold.
  if (codewords == nullptr || n == 0 || n >= q || eccCount > n) return -1;
  if (firstIndex > q - eccCount) return -1;
  for (uint32_t i = 0; i < n; ++i)
    if (codewords[i] >= q) return -1;
  const uint32_t r = eccCount / 2;
  if (r == 0) return 0;
  const Field field(bits, primitive);
  try {
    const uint32_t order = q - 1;

    // Syndromes S[k] = Σ codewords[i] · a^(n − 1 − i), a = α^(firstIndex + k), the powers
    // of a stepped as the shared decoder steps them.
    std::vector<uint16_t> syndromes(eccCount);
    bool allZero = true;
    for (uint32_t k = 0; k < eccCount; ++k) {
      const uint32_t logA = field.Log(field.Exp(firstIndex + k));
      uint32_t logPower = field.Log(1);  // the power starts at 1
      uint32_t sum = 0;
      for (uint32_t i = n; i-- > 0;) {
        const uint32_t c = codewords[i];
        if (c != 0) sum ^= field.Ext(field.Log(c) + logPower);
        logPower = field.Log(field.Ext(logPower + logA));
      }
      syndromes[k] = static_cast<uint16_t>(sum);
      allZero = allZero && sum == 0;
    }
    // All zero: the locator system is the zero matrix of rank 0, and nothing is corrected.
    if (allZero) return 0;

    System locator(field, r);
    for (uint32_t i = 0; i < r; ++i) {
      uint16_t* row = locator.Row(i);
      for (uint32_t j = 0; j <= r; ++j) row[j] = syndromes[i + j];
    }
    const int nu = locator.Solve();
    if (nu < 0) return nu;
    if (nu == 0) return -1;  // a syndrome is not 0 but no error can be placed
    if (!allowSingleErrorCode && eccCount <= 2) return -1;
    const uint32_t errors = static_cast<uint32_t>(nu);

    // Roots α^j, j < n, of a^ν + x[ν − 1]·a^(ν − 1) + … + x[0], in order.
    std::vector<uint16_t> coefficients(errors + 1);
    const uint16_t* x = locator.Solution();
    coefficients[0] = 1;
    for (uint32_t i = 0; i < errors; ++i) coefficients[i + 1] = x[errors - 1 - i];
    std::vector<uint32_t> positions(errors);
    const uint32_t candidates = n > q ? q : n;
    uint32_t found = 0;
    for (uint32_t j = 0; j < candidates; ++j) {
      const uint32_t a = field.Exp(j);
      uint32_t value = 0;
      for (uint32_t i = 0; i <= errors; ++i) value = field.Multiply(value, a) ^ coefficients[i];
      if (value != 0) continue;
      if (found == errors) return -1;  // one root too many
      positions[found++] = j;
    }
    if (found != errors) return -1;

    // Error values: row i holds α^(l_k·(i + 1)) for each error k, S[i] on the right.
    System magnitudes(field, errors);
    for (uint32_t k = 0; k < errors; ++k) {
      const uint32_t l = positions[k] % order;
      uint32_t exponent = l;
      for (uint32_t i = 0; i < errors; ++i) {
        magnitudes.Row(i)[k] = static_cast<uint16_t>(field.Exp(exponent));
        exponent += l;
        if (exponent > order - 1) exponent -= order;
      }
    }
    for (uint32_t i = 0; i < errors; ++i) magnitudes.Row(i)[errors] = syndromes[i];
    if (magnitudes.Solve() != nu) return -1;

    const uint16_t* y = magnitudes.Solution();
    for (uint32_t k = 0; k < errors; ++k) {
      const uint32_t l = positions[k];
      const uint32_t value = useInverseOfErrorMagnitude ? field.Multiply(field.Exp(l), y[k]) : y[k];
      codewords[n - 1 - l] ^= value;
    }
    return nu;
  } catch (...) {
    return -1;
  }
}

}  // namespace tnbc
