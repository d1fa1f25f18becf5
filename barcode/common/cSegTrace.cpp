#include "barcode/common/cSegTrace.h"

#include <cstring>
#include <vector>

namespace tnbc {

void CSegTraceParserEventHandler::OnBlackRun(unsigned start, unsigned length) {
  if (m_uiCount >= m_uiCapacity) return;
  m_pRecords[m_uiCount++] = SegmentationRun{start, start + length - 1, nullptr};
}

namespace {

// The bits of each byte in reverse order (pixel x of a byte to bit x mod 8).
inline uint64_t ReverseBitsInBytes(uint64_t v) {
  v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
  v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
  return ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
}

inline unsigned BitCount(uint64_t v) {
  v -= (v >> 1) & 0x5555555555555555ull;
  v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
  v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<unsigned>((v * 0x0101010101010101ull) >> 56);
}

inline unsigned LowestBit(uint64_t v) {
  // The top bit keeps the count defined for a word with no bit left.
  return static_cast<unsigned>(__builtin_ctzll(v | (1ull << 63)));
}

// The body of FindRowRunBounds; kBitInstructions: compiled where the processor's bit count
// instruction may be used.
template <bool kBitInstructions>
__attribute__((always_inline)) inline uint32_t RowRunBounds(const CImage& image, uint32_t row, uint32_t left,
                                                            uint32_t right, uint32_t* bounds) {
  const unsigned char* bytes = image.RowAddress(static_cast<int>(row));
  const uint32_t lastByte = right >> 3;
  const uint32_t stride = static_cast<uint32_t>(image.m_iStride);
  uint32_t count = 0;
  uint64_t before = 0;  // the pixel before the word, black, as bit 0
  for (uint32_t b = left >> 3; b <= lastByte; b += 8) {
    // Pixel base + i as bit i, black as 1.
    uint64_t word = ~0ull;
    if (lastByte - b >= 7 || b + 8 <= stride) {
      // Eight bytes inside the row (those past lastByte are masked off below).
      std::memcpy(&word, bytes + b, 8);
    } else if (lastByte >= 7) {
      // The eight bytes that end at lastByte, moved down to start at b.
      std::memcpy(&word, bytes + lastByte - 7, 8);
      word >>= 8 * (b + 7 - lastByte);
    } else {
      for (uint32_t i = 0; b + i <= lastByte; ++i) {
        word &= ~(0xFFull << (8 * i));
        word |= static_cast<uint64_t>(bytes[b + i]) << (8 * i);
      }
    }
    uint64_t black = ReverseBitsInBytes(~word);
    const uint32_t base = b * 8;
    if (base < left) black &= ~0ull << (left - base);
    if (right - base < 63) black &= ~0ull >> (63 - (right - base));
    // A set bit where a pixel differs from the one before it: starts and ends alternate.
    uint64_t changes = black ^ ((black << 1) | before);
    before = black >> 63;
    if (changes == 0) continue;
    // Eight bounds are written at a time, whatever the word holds (the room past the last
    // one is scratch): the loop then runs once for most words.
    uint32_t* out = bounds + count;
    count += kBitInstructions ? static_cast<uint32_t>(__builtin_popcountll(changes)) : BitCount(changes);
    do {
      for (int k = 0; k < 8; ++k) {
        out[k] = base + LowestBit(changes);
        changes &= changes - 1;
      }
      out += 8;
    } while (changes != 0);
  }
  // A run that reaches right ends after it.
  if ((count & 1) != 0) bounds[count++] = right + 1;
  return count;
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("popcnt,bmi"))) uint32_t RowRunBoundsWithBitInstructions(const CImage& image, uint32_t row,
                                                                              uint32_t left, uint32_t right,
                                                                              uint32_t* bounds) {
  return RowRunBounds<true>(image, row, left, right, bounds);
}

const bool c_bBitInstructions = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
}();
#endif

}  // namespace

uint32_t FindRowRunBounds(const CImage& image, uint32_t row, uint32_t left, uint32_t right, uint32_t* bounds) {
  if (left > right) return 0;
#if defined(__x86_64__) || defined(__i386__)
  if (c_bBitInstructions) return RowRunBoundsWithBitInstructions(image, row, left, right, bounds);
#endif
  return RowRunBounds<false>(image, row, left, right, bounds);
}

uint32_t FindRowRunBoundsPortable(const CImage& image, uint32_t row, uint32_t left, uint32_t right,
                                  uint32_t* bounds) {
  if (left > right) return 0;
  return RowRunBounds<false>(image, row, left, right, bounds);
}

// The row's black runs as records, from their bounds.
void cSegTrace::FindBlackBarsInLine(const CImage& image, uint32_t row) {
  m_uiRow = row;
  m_uiRecordCount = 0;
  if (m_pRecords == nullptr || m_uiCapacity == 0) return;
  const uint32_t room = m_uiCapacity - 1;
  uint32_t count = 0;
  uint32_t left = m_uiLeft, right = m_uiRight;
  if (image.m_iWidth > 0 && row < static_cast<uint32_t>(image.m_iHeight)) {
    const uint32_t width = static_cast<uint32_t>(image.m_iWidth);
    if (right >= width) right = width - 1;
    if (left <= right) {
      std::vector<uint32_t> bounds(static_cast<size_t>(right - left) + 3 + 8);
      const uint32_t n = FindRowRunBounds(image, row, left, right, bounds.data());
      for (uint32_t i = 0; i < n && count < room; i += 2)
        m_pRecords[count++] = SegmentationRun{bounds[i], bounds[i + 1] - 1, nullptr};
    }
  }
  m_pRecords[count] = SegmentationRun{m_uiRight + 2, m_uiRight + 2, nullptr};
  m_uiRecordCount = count + 1;
}

}  // namespace tnbc
