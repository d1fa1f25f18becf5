// CBigInteger: a non-negative decimal integer of at most 45 digits, for the base-900
// groups of PDF417 byte and numeric compaction.
#pragma once

#include <cstdint>
#include <string>

namespace tnbc {

class CBigInteger {
 public:
  static constexpr uint32_t c_uiMaxDigits = 45;
  // The decimal digits of 900^1 … 900^14, least significant first.
  static const uint8_t c_xucCoefficientsForPowerOf900[14][c_uiMaxDigits];

  CBigInteger() = default;  // zero
  explicit CBigInteger(uint64_t value);

  // Σ codewords[i] × 900^(count − 1 − i), count 0 … 15 (codewords below 900).
  static CBigInteger FromCodewords(const uint32_t* codewords, uint32_t count);
  // 900^k, k = 0 … 14 (0 for any other k).
  static CBigInteger GetPowerOf900(uint32_t k);

  CBigInteger Multiply(const CBigInteger& other) const;
  CBigInteger Add(const CBigInteger& other) const;
  // Divides in place by 256 and answers the remainder.
  uint32_t DivideBy256();
  // Drops leading zero digits (zero keeps one digit).
  void Trim();

  bool IsZero() const { return m_uiDigits == 1 && m_xucDigits[0] == 0; }
  uint32_t GetDigitCount() const { return m_uiDigits; }
  uint8_t GetDigit(uint32_t index) const { return index < m_uiDigits ? m_xucDigits[index] : 0; }
  // The decimal digits, most significant first.
  std::string ToDecimalString() const;

 private:
  uint8_t m_xucDigits[c_uiMaxDigits] = {0};
  uint32_t m_uiDigits = 1;
};

}  // namespace tnbc
