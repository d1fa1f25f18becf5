// CRawBytes: a bounded byte buffer that a reader writes a decoded value into.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

class CRawBytes {
 public:
  // Zero-filled buffer of `capacity` bytes; throws CBarcodeNgException 10 when it cannot be
  // allocated.
  explicit CRawBytes(uint32_t capacity) : m_uiCapacity(capacity) {
    m_pucOwned = new (std::nothrow) unsigned char[capacity == 0 ? 1 : capacity]();
    if (m_pucOwned == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
    m_pucData = m_pucOwned;
  }
  CRawBytes(const CRawBytes&) = delete;
  CRawBytes& operator=(const CRawBytes&) = delete;
  virtual ~CRawBytes() { delete[] m_pucOwned; }

  // Appends one byte; throws CBarcodeNgException 16 when the buffer is full.
  void Append(unsigned char value) {
    if (m_uiLength >= m_uiCapacity) throw CBarcodeNgException(kStatusBufferFull);
    m_pucData[m_uiLength++] = value;
  }
  void Append(const char* text) {
    while (*text != '\0') Append(static_cast<unsigned char>(*text++));
  }
  // Inserts `count` bytes at the front; throws 16 when they do not fit.
  void Prepend(const char* bytes, uint32_t count) {
    if (count > m_uiCapacity - m_uiLength) throw CBarcodeNgException(kStatusBufferFull);
    std::memmove(m_pucData + count, m_pucData, m_uiLength);
    std::memcpy(m_pucData, bytes, count);
    m_uiLength += count;
  }
  // Length 0 and every byte zero.
  void Clear() {
    std::memset(m_pucData, 0, m_uiCapacity);
    m_uiLength = 0;
  }

  uint32_t m_uiCapacity = 0;
  uint32_t m_uiLength = 0;
  unsigned char* m_pucOwned = nullptr;
  unsigned char* m_pucData = nullptr;
};

}  // namespace tnbc
