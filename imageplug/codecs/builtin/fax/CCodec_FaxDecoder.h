// Row decoder of raw CCITT fax data: Group 3 one-dimensional (modified Huffman), Group 3
// two-dimensional (modified READ, each row tagged) and Group 4 coding.
//
// Rows come out packed 1 bit per pixel, leftmost pixel in the most significant bit, a set
// bit white and a clear bit black; the padding past the last column stays white.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tovanic {

class CCodec_FaxDecoder {
 public:
  // source and sourceSize: the coded bytes (not owned; read most significant bit first).
  // columns: pixels per row; pitch: bytes of a decoded row (at least (columns + 7) / 8).
  // k < 0 Group 4, k = 0 Group 3 one-dimensional, k > 0 Group 3 with a tag bit per row.
  // rows is accepted for the caller's convenience and not used.
  CCodec_FaxDecoder(const uint8_t* source, uint32_t sourceSize, int32_t columns, int32_t rows,
                    uint32_t pitch, int32_t k, bool endOfLine, bool byteAlign);
  ~CCodec_FaxDecoder();
  CCodec_FaxDecoder(const CCodec_FaxDecoder&) = delete;
  CCodec_FaxDecoder& operator=(const CCodec_FaxDecoder&) = delete;

  // False when the arguments were unusable or a row buffer could not be allocated.
  bool IsValid() const;

  // Decodes the next row; null when the source holds no further row. The row (pitch bytes)
  // belongs to the decoder and stays valid until the next call. A damaged row keeps the
  // black runs decoded before the damage and is white after it.
  const uint8_t* GetNextLine();

 private:
  bool AtEnd() const { return m_BitPos >= m_BitCount; }
  // Reads one bit; the caller has checked that one is left.
  int NextBit() {
    const int64_t pos = m_BitPos++;
    return (m_pSrcBuf[pos >> 3] >> (7 - (pos & 7))) & 1;
  }

  // One run-length code of the given colour: its run, or -1 when no code matches or the
  // source ends first.
  int32_t GetWhiteRun();
  int32_t GetBlackRun();
  // Clears (blackens) pixels start to end - 1 of the current row, clamped to the row.
  void FillBits(int64_t start, int64_t end);
  void Get1DLine();
  // First pixel at or after start of the reference row whose bit equals value (1 white,
  // 0 black), or the column count when there is none.
  int32_t FindBit(int32_t start, int value) const;
  // The changing elements b1 and b2 of the reference row for a0 and its colour.
  void G4FindB1B2(int32_t a0, bool a0White, int32_t* b1, int32_t* b2) const;
  void G4GetRow();
  // Consumes an end-of-line code (eleven or more 0 bits and a 1) at the bit position; fewer
  // zeros are left unread. False when the source ends before a 1 bit.
  bool SkipEOL();

  int32_t m_K;
  int64_t m_BitPos = 0;
  bool m_bByteAlign;
  bool m_bEndOfLine;
  uint32_t m_SrcSize;
  uint32_t m_Pitch;
  int32_t m_Columns;
  const uint8_t* m_pSrcBuf;
  std::unique_ptr<uint8_t[]> m_pScanlineBuf;
  std::unique_ptr<uint8_t[]> m_pRefBuf;
  int64_t m_BitCount;
  bool m_bValid = false;
};

}  // namespace tovanic
