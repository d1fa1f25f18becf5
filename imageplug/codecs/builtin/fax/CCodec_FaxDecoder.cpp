#include "imageplug/codecs/builtin/fax/CCodec_FaxDecoder.h"

#include <cstring>
#include <new>

#include "imageplug/codecs/builtin/fax/FaxRunReader.h"

namespace tovanic {

CCodec_FaxDecoder::CCodec_FaxDecoder(const uint8_t* source, uint32_t sourceSize,
                                     int32_t columns, int32_t /*rows*/, uint32_t pitch,
                                     int32_t k, bool endOfLine, bool byteAlign)
    : m_K(k),
      m_bByteAlign(byteAlign),
      m_bEndOfLine(endOfLine),
      m_SrcSize(sourceSize),
      m_Pitch(pitch),
      m_Columns(columns),
      m_pSrcBuf(source),
      m_BitCount(source != nullptr ? static_cast<int64_t>(sourceSize) * 8 : 0) {
  // Every column must lie inside the row buffers.
  if (columns <= 0 || static_cast<uint64_t>(pitch) * 8 < static_cast<uint64_t>(columns)) return;
  // Eight spare bytes past each row let the fill and the changing-element search work on
  // whole 64-bit words; they stay white and are never part of a returned row.
  m_pScanlineBuf.reset(new (std::nothrow) uint8_t[pitch + 8]);
  if (!m_pScanlineBuf) return;
  std::memset(m_pScanlineBuf.get(), 0xFF, pitch + 8);
  if (m_K != 0) {
    m_pRefBuf.reset(new (std::nothrow) uint8_t[pitch + 8]);
    if (!m_pRefBuf) return;
    std::memset(m_pRefBuf.get(), 0xFF, pitch + 8);  // the row above the first one is white
  }
  m_bValid = true;
}

CCodec_FaxDecoder::~CCodec_FaxDecoder() = default;

bool CCodec_FaxDecoder::IsValid() const { return m_bValid; }

int32_t CCodec_FaxDecoder::GetWhiteRun() {
  return FaxReadRun(true, m_pSrcBuf, m_BitCount, &m_BitPos);
}

int32_t CCodec_FaxDecoder::GetBlackRun() {
  return FaxReadRun(false, m_pSrcBuf, m_BitCount, &m_BitPos);
}

void CCodec_FaxDecoder::FillBits(int64_t start, int64_t end) {
  if (start < 0) start = 0;
  if (end > m_Columns) end = m_Columns;
  if (start >= end) return;
  uint8_t* row = m_pScanlineBuf.get();
  const int64_t first = start >> 3;
  const int64_t lead = start & 7;
  const int64_t count = end - start;
  if (lead + count <= 64) {
    // Within the 64 bits from the first byte (the buffer has 8 spare bytes past the row).
    uint64_t w;
    std::memcpy(&w, row + first, 8);
    w = __builtin_bswap64(w);
    const uint64_t from = ~0ull >> lead;
    const uint64_t past = lead + count == 64 ? 0 : ~0ull >> (lead + count);
    w &= ~(from & ~past);
    w = __builtin_bswap64(w);
    std::memcpy(row + first, &w, 8);
    return;
  }
  const int64_t e = end - 1;  // last pixel
  const int64_t last = e >> 3;
  row[first] &= static_cast<uint8_t>(~(0xFFu >> lead));
  std::memset(row + first + 1, 0, static_cast<size_t>(last - first - 1));
  row[last] &= static_cast<uint8_t>(~(0xFF00u >> ((e & 7) + 1)));
}

void CCodec_FaxDecoder::Get1DLine() {
  int64_t position = 0;
  bool white = true;
  for (;;) {
    if (AtEnd()) return;
    int64_t run = 0;
    for (;;) {
      const int32_t code = white ? GetWhiteRun() : GetBlackRun();
      if (code < 0) {
        // Resynchronise after the end of the next EOL code: read on up to a 1 bit.
        while (!AtEnd()) {
          if (NextBit()) break;
        }
        return;
      }
      run += code;
      if (code < 64) break;  // a terminating code ends the run
    }
    if (!white) FillBits(position, position + run);
    position += run;
    if (position >= m_Columns) return;
    white = !white;
  }
}

// Searches 64 pixels at a time: the word's bits are made 1 where the pixel has the value
// sought, and the first 1 is counted with the leading zeros. Bits past the columns are white.
int32_t CCodec_FaxDecoder::FindBit(int32_t start, int value) const {
  if (start >= m_Columns) return m_Columns;
  const uint8_t* row = m_pRefBuf.get();
  const uint64_t flip = value ? 0 : ~0ull;
  int64_t i = start >> 3;
  auto load = [row](int64_t at) {
    uint64_t w;
    std::memcpy(&w, row + at, 8);
    return __builtin_bswap64(w);
  };
  uint64_t w = (load(i) ^ flip) & (~0ull >> (start & 7));
  while (w == 0) {
    i += 8;
    if (i * 8 >= m_Columns) return m_Columns;
    w = load(i) ^ flip;
  }
  const int64_t found = i * 8 + __builtin_clzll(w);
  return found < m_Columns ? static_cast<int32_t>(found) : m_Columns;
}

void CCodec_FaxDecoder::G4FindB1B2(int32_t a0, bool a0White, int32_t* b1, int32_t* b2) const {
  const uint8_t* ref = m_pRefBuf.get();
  const int under = a0 < 0 ? 1 : (ref[a0 >> 3] >> (7 - (a0 & 7))) & 1;
  const int own = a0White ? 1 : 0;
  int32_t change = FindBit(a0 + 1, !under);
  if (change >= m_Columns) {
    *b1 = *b2 = m_Columns;
    return;
  }
  if (under != own) {
    // That change leads back to a0's colour; b1 is the one after it.
    change = FindBit(change + 1, under);
    if (change >= m_Columns) {
      *b1 = *b2 = m_Columns;
      return;
    }
  }
  *b1 = change;
  *b2 = FindBit(change + 1, own);
}

void CCodec_FaxDecoder::G4GetRow() {
  int64_t a0 = -1;  // the imaginary white pixel before the row
  bool a0White = true;
  // Reads the next bit of a mode code into bit; false when the source has ended.
  int bit = 0;
  auto read = [this, &bit]() {
    if (AtEnd()) return false;
    bit = NextBit();
    return true;
  };
  auto runOf = [this](bool white) {
    int64_t run = 0;
    for (;;) {
      const int32_t code = white ? GetWhiteRun() : GetBlackRun();
      run += code;  // a failed code adds its -1 and ends the run
      if (code < 64) return run;
    }
  };

  // After V0 (a0 moved to b1, colour flipped) the next b1 is the b2 just found: the search
  // for it would be the very one that found b2. -1 when not known.
  int32_t nextB1 = -1;
  for (;;) {
    if (AtEnd()) return;
    int32_t b1 = 0;
    int32_t b2 = 0;
    if (nextB1 >= 0) {
      b1 = nextB1;
      b2 = b1 < m_Columns ? FindBit(b1 + 1, a0White ? 1 : 0) : m_Columns;
      nextB1 = -1;
    } else {
      G4FindB1B2(static_cast<int32_t>(a0), a0White, &b1, &b2);
    }

    int delta = 0;
    if (!read()) return;
    if (bit) {  // 1: V0
      delta = 0;
    } else {
      if (!read()) return;
      if (bit) {  // 01x: VR1, VL1
        if (!read()) return;
        delta = bit ? 1 : -1;
      } else {
        if (!read()) return;
        if (bit) {  // 001: horizontal
          int64_t run1 = runOf(a0White);
          if (a0 == -1) ++run1;  // the first run starts at pixel 0
          if (run1 < 0) return;
          const int64_t a1 = a0 + run1;
          if (!a0White) FillBits(a0, a1);
          const int64_t run2 = runOf(!a0White);
          if (run2 < 0) return;
          const int64_t a2 = a1 + run2;
          if (a0White) FillBits(a1, a2);
          a0 = a2;
          if (a0 >= m_Columns) return;
          continue;
        }
        if (!read()) return;
        if (bit) {  // 0001: pass
          if (!a0White) FillBits(a0, b2);
          if (b2 >= m_Columns) return;
          a0 = b2;
          continue;
        }
        if (!read()) return;
        if (bit) {  // 00001x: VR2, VL2
          if (!read()) return;
          delta = bit ? 2 : -2;
        } else {
          if (!read()) return;
          if (bit) {  // 000001x: VR3, VL3
            if (!read()) return;
            delta = bit ? 3 : -3;
          } else {
            if (!read()) return;
            if (bit) {  // 0000001: extension, its three bits are skipped
              m_BitPos += 3;
              continue;
            }
            m_BitPos += 5;  // 0000000: end of line, twelve bits in all
            return;
          }
        }
      }
    }

    const int64_t a1 = static_cast<int64_t>(b1) + delta;
    if (!a0White) FillBits(a0, a1);
    if (a1 <= a0 || a1 >= m_Columns) return;
    a0 = a1;
    a0White = !a0White;
    if (delta == 0) nextB1 = b2;
  }
}

bool CCodec_FaxDecoder::SkipEOL() {
  const int64_t start = m_BitPos;
  for (;;) {
    if (AtEnd()) return false;
    if (NextBit()) break;
  }
  if (m_BitPos - start <= 11) m_BitPos = start;  // at most ten zeros: not an EOL
  return true;
}

const uint8_t* CCodec_FaxDecoder::GetNextLine() {
  if (!m_bValid) return nullptr;
  if (!SkipEOL()) return nullptr;
  if (AtEnd()) return nullptr;

  uint8_t* row = m_pScanlineBuf.get();
  std::memset(row, 0xFF, m_Pitch);
  if (m_K < 0) {
    G4GetRow();
    std::memcpy(m_pRefBuf.get(), row, m_Pitch);
  } else if (m_K > 0) {
    if (NextBit()) {
      Get1DLine();
    } else {
      G4GetRow();
    }
    std::memcpy(m_pRefBuf.get(), row, m_Pitch);
  } else {
    Get1DLine();
  }

  if (m_bEndOfLine) SkipEOL();

  if (m_bByteAlign && !AtEnd()) {
    const int64_t boundary = (m_BitPos + 7) & ~static_cast<int64_t>(7);
    bool zeros = true;
    for (int64_t pos = m_BitPos; pos < boundary; ++pos) {
      if ((m_pSrcBuf[pos >> 3] >> (7 - (pos & 7))) & 1) {
        zeros = false;
        break;
      }
    }
    if (zeros) {
      m_BitPos = boundary;
    } else {
      m_bByteAlign = false;  // the rows are not byte-aligned after all
    }
  }
  return row;
}

}  // namespace tovanic
