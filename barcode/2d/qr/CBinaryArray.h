// CBinaryArray: a codeword stream as one character ('0' or '1') per bit, most significant
// bit of each codeword first, read from a current position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

class CBinaryArray {
 public:
  // `bitCount` bits taken from the 8-bit codewords; a last partial codeword gives its upper
  // bits. Throws CBarcodeNgException 10 when the buffer cannot be allocated.
  CBinaryArray(const unsigned* codewords, uint32_t bitCount) : m_uiBitCount(bitCount) {
    m_pcOwned = new (std::nothrow) char[static_cast<size_t>(bitCount) + 1];
    if (m_pcOwned == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
    for (uint32_t i = 0; i < bitCount; ++i)
      m_pcOwned[i] = ((codewords[i / 8] >> (7 - i % 8)) & 1u) != 0 ? '1' : '0';
    m_pcOwned[bitCount] = '\0';
    m_pcBits = m_pcOwned;
  }
  // `bitCount` bits, every one '0' (a sampler sets them one by one). Throws 10.
  explicit CBinaryArray(uint32_t bitCount) : m_uiBitCount(bitCount) {
    m_pcOwned = new (std::nothrow) char[static_cast<size_t>(bitCount) + 1];
    if (m_pcOwned == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
    for (uint32_t i = 0; i < bitCount; ++i) m_pcOwned[i] = '0';
    m_pcOwned[bitCount] = '\0';
    m_pcBits = m_pcOwned;
  }
  // The bits of a text of '0' and '1' characters (any other character reads as '0').
  explicit CBinaryArray(const std::string& bits) : CBinaryArray(static_cast<uint32_t>(bits.size())) {
    for (uint32_t i = 0; i < m_uiBitCount; ++i) m_pcOwned[i] = bits[i] == '1' ? '1' : '0';
  }
  CBinaryArray(CBinaryArray&& other) noexcept
      : m_uiBitCount(other.m_uiBitCount), m_uiPosition(other.m_uiPosition), m_pcOwned(other.m_pcOwned),
        m_pcBits(other.m_pcBits) {
    other.m_uiBitCount = 0;
    other.m_uiPosition = 0;
    other.m_pcOwned = nullptr;
    other.m_pcBits = nullptr;
  }
  CBinaryArray& operator=(CBinaryArray&& other) noexcept {
    if (this != &other) {
      delete[] m_pcOwned;
      m_uiBitCount = other.m_uiBitCount;
      m_uiPosition = other.m_uiPosition;
      m_pcOwned = other.m_pcOwned;
      m_pcBits = other.m_pcBits;
      other.m_uiBitCount = 0;
      other.m_uiPosition = 0;
      other.m_pcOwned = nullptr;
      other.m_pcBits = nullptr;
    }
    return *this;
  }
  CBinaryArray(const CBinaryArray&) = delete;
  CBinaryArray& operator=(const CBinaryArray&) = delete;
  virtual ~CBinaryArray() { delete[] m_pcOwned; }

  // Bit i (no bounds check).
  bool Get(uint32_t i) const { return m_pcBits[i] == '1'; }
  void Set(uint32_t i, bool one) { m_pcOwned[i] = one ? '1' : '0'; }

  uint32_t Remaining() const { return m_uiBitCount - m_uiPosition; }
  // The next `count` bits (at most 32) as a number; the caller checks Remaining() first.
  uint32_t Read(uint32_t count) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < count; ++i) v = (v << 1) | (m_pcBits[m_uiPosition++] == '1' ? 1u : 0u);
    return v;
  }

  uint32_t m_uiBitCount = 0;
  uint32_t m_uiPosition = 0;
  char* m_pcOwned = nullptr;
  const char* m_pcBits = nullptr;
};

}  // namespace tnbc
