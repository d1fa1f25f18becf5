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
    // Primitive: the powers α^0 … α^(q − 2) are the q − 1 non-zero elements, each once, so
    // that log(α^i) = i mod (q − 1) for every i.
    bool seen[c_uiMaxSize] = {};
    m_bPrimitive = true;
    for (uint32_t i = 0; i + 1 < q && m_bPrimitive; ++i) {
      m_bPrimitive = m_exp[i] != 0 && !seen[m_exp[i]];
      seen[m_exp[i]] = true;
    }
  }

  bool IsPrimitive() const { return m_bPrimitive; }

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
  bool m_bPrimitive = false;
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

// The codeword within r = eccCount / 2 codewords of the block, if there is one: the locator
// by Berlekamp-Massey, its roots α^l (l < n) by trial, the values by Forney's formula, and
// a check that the values found reproduce every syndrome, so that the corrected block is a
// codeword. Returns the number of corrected codewords and applies them, or 0 (the block
// unchanged) when no such codeword was found.
// Syndromes from α^1, values applied as solved (the settings under which the elimination's
// values are the errors themselves).
int CorrectWithinCapacity(const Field& field, uint32_t* codewords, uint32_t n, const uint16_t* syndromes,
                          uint32_t eccCount) {
  const uint32_t r = eccCount / 2;
  const uint32_t order = field.Size() - 1;
  // Λ(x) = 1 + Λ1·x + …, lowest power first.
  std::vector<uint16_t> lambda(eccCount + 1, 0), previous(eccCount + 1, 0), next(eccCount + 1, 0);
  lambda[0] = previous[0] = 1;
  uint32_t length = 0, shift = 1, lastDiscrepancy = 1;
  for (uint32_t k = 0; k < eccCount; ++k) {
    uint32_t d = syndromes[k];
    for (uint32_t i = 1; i <= length; ++i) d ^= field.Multiply(lambda[i], syndromes[k - i]);
    if (d == 0) {
      ++shift;
      continue;
    }
    const uint32_t factor = field.Divide(d, lastDiscrepancy);
    next = lambda;
    for (uint32_t i = 0; i + shift <= eccCount; ++i)
      next[i + shift] = static_cast<uint16_t>(next[i + shift] ^ field.Multiply(factor, previous[i]));
    if (2 * length <= k) {
      previous = lambda;
      length = k + 1 - length;
      lastDiscrepancy = d;
      shift = 1;
    } else {
      ++shift;
    }
    lambda.swap(next);
  }
  if (length == 0 || length > r) return 0;
  for (uint32_t i = length + 1; i <= eccCount; ++i)
    if (lambda[i] != 0) return 0;

  // Error positions: Λ(α^(−l)) = 0.
  std::vector<uint32_t> positions;
  positions.reserve(length);
  for (uint32_t l = 0; l < n; ++l) {
    const uint32_t inverse = field.Ext(order - l % order);  // α^(−l)
    uint32_t value = 0;
    for (uint32_t i = length + 1; i-- > 0;) value = field.Multiply(value, inverse) ^ lambda[i];
    if (value != 0) continue;
    if (positions.size() == length) return 0;
    positions.push_back(l);
  }
  if (positions.size() != length) return 0;

  // Ω(x) = S(x)·Λ(x) mod x^eccCount.
  std::vector<uint16_t> omega(eccCount, 0);
  for (uint32_t i = 0; i < eccCount; ++i) {
    uint32_t v = 0;
    for (uint32_t j = 0; j <= i && j <= length; ++j) v ^= field.Multiply(lambda[j], syndromes[i - j]);
    omega[i] = static_cast<uint16_t>(v);
  }
  std::vector<uint32_t> values(length);
  for (uint32_t k = 0; k < length; ++k) {
    const uint32_t inverse = field.Ext(order - positions[k] % order);  // X^(−1), X = α^l
    uint32_t o = 0;
    for (uint32_t i = eccCount; i-- > 0;) o = field.Multiply(o, inverse) ^ omega[i];
    // Λ'(X^(−1)): the odd terms of Λ, Λi·X^(−(i − 1)).
    const uint32_t inverseSquared = field.Multiply(inverse, inverse);
    uint32_t derivative = 0, power = 1;
    for (uint32_t i = 1; i <= length; i += 2) {
      derivative ^= field.Multiply(lambda[i], power);
      power = field.Multiply(power, inverseSquared);
    }
    if (derivative == 0) return 0;
    // Syndromes from α^1: Y = Ω(X^(−1)) / Λ'(X^(−1)).
    const uint32_t y = field.Divide(o, derivative);
    if (y == 0) return 0;
    values[k] = y;
  }
  // Every syndrome must be that of the errors found: S[k] = Σ Y·X^(firstIndex + k).
  for (uint32_t k = 0; k < eccCount; ++k) {
    uint32_t v = 0;
    for (uint32_t j = 0; j < length; ++j) {
      const uint32_t exponent = static_cast<uint32_t>((static_cast<uint64_t>(positions[j] % order) *
                                                       ((1 + k) % order)) % order);
      v ^= field.Multiply(values[j], field.Ext(exponent));
    }
    if (v != syndromes[k]) return 0;
  }
  for (uint32_t k = 0; k < length; ++k) codewords[n - 1 - positions[k]] ^= values[k];
  return static_cast<int>(length);
}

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

    // Syndromes S[k] = Σ codewords[i] · a^(n − 1 − i), a = α^(firstIndex + k); over a field
    // whose tables are not those of a primitive polynomial, the powers of a are stepped by
    // table look-ups as the shared decoder steps them.
    std::vector<uint16_t> syndromes(eccCount);
    if (field.IsPrimitive()) {
      // Every logarithm is an exponent modulo q − 1: codeword i adds c·α^((firstIndex + k)·(n − 1 − i))
      // to S[k], the exponents stepping by n − 1 − i from one syndrome to the next.
      std::vector<uint32_t> sums(eccCount, 0u);
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t c = codewords[i];
        if (c == 0) continue;
        const uint32_t step = (n - 1 - i) % order;
        uint32_t exponent = static_cast<uint32_t>((static_cast<uint64_t>(firstIndex) * step) % order);
        const uint32_t logC = field.Log(c);
        for (uint32_t k = 0; k < eccCount; ++k) {
          sums[k] ^= field.Ext(exponent + logC);
          exponent += step;
          if (exponent >= order) exponent -= order;
        }
      }
      for (uint32_t k = 0; k < eccCount; ++k) syndromes[k] = static_cast<uint16_t>(sums[k]);
    } else {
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
      }
    }
    bool allZero = true;
    for (uint32_t k = 0; k < eccCount; ++k) allZero = allZero && syndromes[k] == 0;
    // All zero: the locator system is the zero matrix of rank 0, and nothing is corrected.
    if (allZero) return 0;
    // Within the capacity (over a true field of powers of α) the elimination finds the one
    // codeword that lies at most r codewords away; Berlekamp-Massey finds it in quadratic time. Anything else (more
    // errors, two check codewords without single errors) takes the elimination.
    if (field.IsPrimitive() && firstIndex == 1 && !useInverseOfErrorMagnitude &&
        (eccCount > 2 || allowSingleErrorCode)) {
      const int nu = CorrectWithinCapacity(field, codewords, n, syndromes.data(), eccCount);
      if (nu > 0) return nu;
    }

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
