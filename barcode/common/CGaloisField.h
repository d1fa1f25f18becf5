// Finite fields for the Reed-Solomon decoder: an abstract field of q elements with its
// generator, answered by each symbology's tables of powers and logarithms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tnbc {

// A finite field GF(q): the binary extension fields GF(2^m) of the 2D symbologies and the
// prime field GF(929). Elements are 0 … q − 1; every operation expects operands in that
// range (table reads are not checked: callers validate their input once, up front).
class CGaloisField {
 public:
  constexpr CGaloisField(uint32_t base, uint32_t size) : m_uiBase(base), m_uiSize(size) {}
  virtual ~CGaloisField() = default;
  CGaloisField(const CGaloisField&) = delete;
  CGaloisField& operator=(const CGaloisField&) = delete;

  virtual uint32_t Add(uint32_t a, uint32_t b) const = 0;
  virtual uint32_t Subtract(uint32_t a, uint32_t b) const = 0;
  virtual uint32_t Multiply(uint32_t a, uint32_t b) const = 0;
  // a / b; 0 when a is 0. b must not be 0.
  virtual uint32_t Divide(uint32_t a, uint32_t b) const = 0;
  // α^i, i = 0 … q − 1.
  virtual uint32_t Exp(uint32_t i) const = 0;
  // The logarithm of a to base α (0 for a = 0, which has none).
  virtual uint32_t Log(uint32_t a) const = 0;
  // α^i from the same table as Exp.
  virtual uint32_t BasePower(uint32_t i) const = 0;

  // The generator α.
  uint32_t GetBase() const { return m_uiBase; }
  // The number of elements q.
  uint32_t GetSize() const { return m_uiSize; }

 protected:
  uint32_t m_uiBase;
  uint32_t m_uiSize;
};

namespace gf_tables {

// Powers α^0 … α^(N − 1) of α = 2 in GF(q), q = 2^m, reduced by the primitive polynomial.
template <std::size_t N>
constexpr std::array<uint32_t, N> BinaryPowers(uint32_t q, uint32_t primitive) {
  std::array<uint32_t, N> powers{};
  uint32_t value = 1;
  for (std::size_t i = 0; i < N; ++i) {
    powers[i] = value;
    value <<= 1;
    if (value >= q) value = (value ^ primitive) & (q - 1);
  }
  return powers;
}

// Powers base^0 … base^(N − 1) modulo the prime p.
template <std::size_t N>
constexpr std::array<uint32_t, N> PrimePowers(uint32_t p, uint32_t base) {
  std::array<uint32_t, N> powers{};
  uint32_t value = 1;
  for (std::size_t i = 0; i < N; ++i) {
    powers[i] = value;
    value = (value * base) % p;
  }
  return powers;
}

// Logarithms of Q elements from the first `count` powers: log[powers[i]] = i, later
// exponents overwriting earlier ones (so a table that runs to α^(q − 1) gives log 1 = q − 1);
// log[0] stays 0.
template <std::size_t Q, std::size_t N>
constexpr std::array<uint32_t, Q> Logarithms(const std::array<uint32_t, N>& powers, std::size_t count) {
  std::array<uint32_t, Q> logs{};
  for (std::size_t i = 0; i < count && i < N; ++i) logs[powers[i]] = static_cast<uint32_t>(i);
  return logs;
}

}  // namespace gf_tables

}  // namespace tnbc
