#include "barcode/common/cSegTrace.h"

#include <cstring>

namespace tnbc {

void CSegTraceParserEventHandler::OnBlackRun(unsigned start, unsigned length) {
  if (m_uiCount >= m_uiCapacity) return;
  m_pRecords[m_uiCount++] = SegmentationRun{start, start + length - 1, nullptr};
}

namespace {

inline unsigned LeadingZeros(uint64_t v) { return static_cast<unsigned>(__builtin_clzll(v)); }

}  // namespace

// The row is read 64 pixels at a time (pixel order from the most significant bit, black as
// 1): all-white stretches cost one test a word, and each run's ends are found by counting
// leading bits.
void cSegTrace::FindBlackBarsInLine(const CImage& image, uint32_t row) {
  m_uiRow = row;
  m_uiRecordCount = 0;
  if (m_pRecords == nullptr || m_uiCapacity == 0) return;
  const uint32_t room = m_uiCapacity - 1;
  uint32_t count = 0;
  auto emit = [&](uint32_t first, uint32_t last) {
    if (count < room) m_pRecords[count++] = SegmentationRun{first, last, nullptr};
  };
  uint32_t left = m_uiLeft, right = m_uiRight;
  if (image.m_iWidth > 0 && row < static_cast<uint32_t>(image.m_iHeight)) {
    const uint32_t width = static_cast<uint32_t>(image.m_iWidth);
    if (right >= width) right = width - 1;
    if (left <= right) {
      const unsigned char* bytes = image.RowAddress(static_cast<int>(row));
      const uint32_t lastByte = right >> 3;
      bool inRun = false;
      uint32_t runStart = 0;
      for (uint32_t b = left >> 3; b <= lastByte; b += 8) {
        uint64_t word = 0;
        if (lastByte - b >= 7) {
          std::memcpy(&word, bytes + b, 8);
          word = __builtin_bswap64(word);
        } else {
          for (uint32_t i = 0; b + i <= lastByte; ++i) word |= static_cast<uint64_t>(bytes[b + i]) << (56 - 8 * i);
        }
        uint64_t w = ~word;
        const uint32_t base = b * 8;
        if (base < left) w &= ~0ull >> (left - base);
        if (right - base < 63) w &= ~0ull << (63 - (right - base));
        uint32_t offset = 0;
        for (;;) {
          if (!inRun) {
            if (w == 0) break;
            const unsigned z = LeadingZeros(w);
            offset += z;
            w <<= z;
            runStart = base + offset;
            inRun = true;
          }
          // Bits shifted in are 0, so the count of leading ones stops at the word's end.
          if (~w == 0) break;
          const unsigned n = LeadingZeros(~w);
          if (offset + n >= 64) break;
          offset += n;
          w <<= n;
          emit(runStart, base + offset - 1);
          inRun = false;
        }
      }
      if (inRun) emit(runStart, right);
    }
  }
  m_pRecords[count] = SegmentationRun{m_uiRight + 2, m_uiRight + 2, nullptr};
  m_uiRecordCount = count + 1;
}

}  // namespace tnbc
