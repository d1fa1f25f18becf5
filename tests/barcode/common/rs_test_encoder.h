// Test-only Reed-Solomon encoder with its own field arithmetic (shift-and-reduce products in
// GF(2^m), modular products in a prime field), independent of the decoder's tables.
#pragma once

#include <cstdint>
#include <vector>

namespace rstest {

class Arith {
 public:
  // GF(2^m): q = 2^m, reduced by the primitive polynomial, α = 2.
  static Arith Binary(uint32_t q, uint32_t primitive) { return Arith(false, q, primitive, 2); }
  // GF(p) with generator base.
  static Arith Prime(uint32_t p, uint32_t base) { return Arith(true, p, 0, base); }

  uint32_t q() const { return q_; }
  uint32_t add(uint32_t a, uint32_t b) const { return prime_ ? (a + b) % q_ : (a ^ b); }
  uint32_t sub(uint32_t a, uint32_t b) const { return prime_ ? (a + q_ - b) % q_ : (a ^ b); }
  uint32_t neg(uint32_t a) const { return sub(0, a); }
  uint32_t mul(uint32_t a, uint32_t b) const {
    if (prime_) return static_cast<uint32_t>((static_cast<uint64_t>(a) * b) % q_);
    uint32_t product = 0;
    while (b != 0) {
      if (b & 1) product ^= a;
      b >>= 1;
      a <<= 1;
      if (a & q_) a ^= poly_;
    }
    return product;
  }
  // α^i by repeated multiplication.
  uint32_t pow(uint32_t i) const {
    uint32_t value = 1;
    for (uint32_t k = 0; k < i; ++k) value = mul(value, base_);
    return value;
  }
  // c(a) for c given highest power first.
  uint32_t eval(const std::vector<uint32_t>& c, uint32_t a) const {
    uint32_t value = 0;
    for (uint32_t coefficient : c) value = add(mul(value, a), coefficient);
    return value;
  }

  // Systematic codeword: the data, then eccCount check values chosen so that the codeword
  // polynomial (first value highest) vanishes at α^firstIndex … α^(firstIndex + eccCount − 1).
  std::vector<uint32_t> Encode(const std::vector<uint32_t>& data, uint32_t eccCount,
                               uint32_t firstIndex) const {
    // Generator g(x) = Π (x − α^j), highest power first.
    std::vector<uint32_t> g{1};
    for (uint32_t j = firstIndex; j < firstIndex + eccCount; ++j) {
      const uint32_t root = pow(j);
      std::vector<uint32_t> next(g.size() + 1, 0);
      for (size_t i = 0; i < g.size(); ++i) {
        next[i] = add(next[i], g[i]);
        next[i + 1] = sub(next[i + 1], mul(g[i], root));
      }
      g.swap(next);
    }
    // Remainder of data(x)·x^eccCount by g (monic), by long division.
    std::vector<uint32_t> work(data);
    work.resize(data.size() + eccCount, 0);
    for (size_t i = 0; i < data.size(); ++i) {
      const uint32_t coefficient = work[i];
      if (coefficient == 0) continue;
      for (size_t j = 1; j < g.size(); ++j) work[i + j] = sub(work[i + j], mul(coefficient, g[j]));
    }
    std::vector<uint32_t> codeword(data);
    for (size_t i = data.size(); i < work.size(); ++i) codeword.push_back(neg(work[i]));
    return codeword;
  }

 private:
  Arith(bool prime, uint32_t q, uint32_t poly, uint32_t base)
      : prime_(prime), q_(q), poly_(poly), base_(base) {}
  bool prime_;
  uint32_t q_;
  uint32_t poly_;
  uint32_t base_;
};

}  // namespace rstest
