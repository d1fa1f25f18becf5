#include "barcode/common/cSegTrace.h"

#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// The compiler's own vector headers trip these on the 512-bit routes below.
#pragma GCC diagnostic ignored "-Wpsabi"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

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

// The body of FindRowRunBounds on each route. kRoute: RowRunRoute::BitCount and ::Wide are
// compiled where the processor's bit count instructions (and for ::Wide its 512-bit vector
// instructions) may be used.
template <RowRunRoute kRoute>
__attribute__((always_inline)) inline uint32_t RowRunBounds(const CImage& image, uint32_t row, uint32_t left,
                                                            uint32_t right, uint32_t* bounds);

#if defined(__x86_64__) || defined(__i386__)
// The bits of each byte in reverse order in one affine transformation over GF(2).
__attribute__((target("gfni"))) inline uint64_t ReverseBitsInBytesWide(uint64_t v) {
  const __m128i word = _mm_cvtsi64_si128(static_cast<long long>(v));
  return static_cast<uint64_t>(
      _mm_cvtsi128_si64(_mm_gf2p8affine_epi64_epi8(word, _mm_set1_epi64x(0x8040201008040201ll), 0)));
}

// first + the sixteen bytes as bounds to out; of them the first `remaining` are stored.
__attribute__((target("avx512f,bmi2"))) inline void StoreSixteenBounds(uint32_t* out, __m128i bytes, __m512i first,
                                                                      unsigned remaining) {
  const __mmask16 keep = static_cast<__mmask16>(_bzhi_u32(0xFFFFu, remaining));
  _mm512_mask_storeu_epi32(out, keep, _mm512_add_epi32(_mm512_cvtepu8_epi32(bytes), first));
}

// The bounds base + i for the set bits i of `changes`, in order, from out on: the bit
// positions gathered as bytes in one step, then widened 16 at a time and stored masked
// (nothing is written past the last bound).
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt,bmi,bmi2"))) inline uint32_t* StoreBoundsWide(
    uint64_t changes, uint32_t base, uint32_t* out) {
  const __m512i positions =
      _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41, 40,
                      39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                      15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m512i gathered = _mm512_maskz_compress_epi8(changes, positions);
  const unsigned count = static_cast<unsigned>(__builtin_popcountll(changes));
  const __m512i first = _mm512_set1_epi32(static_cast<int>(base));
  StoreSixteenBounds(out, _mm512_castsi512_si128(gathered), first, count);
  if (count > 16) {
    StoreSixteenBounds(out + 16, _mm512_extracti32x4_epi32(gathered, 1), first, count - 16);
    if (count > 32) {
      StoreSixteenBounds(out + 32, _mm512_extracti32x4_epi32(gathered, 2), first, count - 32);
      if (count > 48) StoreSixteenBounds(out + 48, _mm512_extracti32x4_epi32(gathered, 3), first, count - 48);
    }
  }
  return out + count;
}
#endif

template <RowRunRoute kRoute>
inline uint32_t RowRunBounds(const CImage& image, uint32_t row, uint32_t left, uint32_t right, uint32_t* bounds) {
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
    uint64_t black;
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (kRoute == RowRunRoute::Wide)
      black = ReverseBitsInBytesWide(~word);
    else
#endif
      black = ReverseBitsInBytes(~word);
    const uint32_t base = b * 8;
    if (base < left) black &= ~0ull << (left - base);
    if (right - base < 63) black &= ~0ull >> (63 - (right - base));
    // A set bit where a pixel differs from the one before it: starts and ends alternate.
    uint64_t changes = black ^ ((black << 1) | before);
    before = black >> 63;
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (kRoute == RowRunRoute::Wide) {
      count = static_cast<uint32_t>(StoreBoundsWide(changes, base, bounds + count) - bounds);
      continue;
    }
#endif
    if (changes == 0) continue;
    // Eight bounds are written at a time, whatever the word holds (the room past the last
    // one is scratch): the loop then runs once for most words.
    uint32_t* out = bounds + count;
    count += kRoute != RowRunRoute::Portable ? static_cast<uint32_t>(__builtin_popcountll(changes)) : BitCount(changes);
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
  return RowRunBounds<RowRunRoute::BitCount>(image, row, left, right, bounds);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi2,gfni,popcnt,bmi,bmi2"), flatten)) uint32_t RowRunBoundsWithWideInstructions(
    const CImage& image, uint32_t row, uint32_t left, uint32_t right, uint32_t* bounds) {
  return RowRunBounds<RowRunRoute::Wide>(image, row, left, right, bounds);
}

const bool c_bBitInstructions = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
}();

const bool c_bWideInstructions = [] {
  __builtin_cpu_init();
  return c_bBitInstructions && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("gfni") && __builtin_cpu_supports("bmi2");
}();
#endif

}  // namespace

bool RowRunRouteAvailable(RowRunRoute route) {
  switch (route) {
    case RowRunRoute::Portable:
      return true;
#if defined(__x86_64__) || defined(__i386__)
    case RowRunRoute::BitCount:
      return c_bBitInstructions;
    case RowRunRoute::Wide:
      return c_bWideInstructions;
#endif
    default:
      return false;
  }
}

uint32_t FindRowRunBounds(const CImage& image, uint32_t row, uint32_t left, uint32_t right, uint32_t* bounds) {
  if (left > right) return 0;
#if defined(__x86_64__) || defined(__i386__)
  if (c_bWideInstructions) return RowRunBoundsWithWideInstructions(image, row, left, right, bounds);
  if (c_bBitInstructions) return RowRunBoundsWithBitInstructions(image, row, left, right, bounds);
#endif
  return RowRunBounds<RowRunRoute::Portable>(image, row, left, right, bounds);
}

uint32_t FindRowRunBoundsOnRoute(RowRunRoute route, const CImage& image, uint32_t row, uint32_t left,
                                 uint32_t right, uint32_t* bounds) {
  if (left > right) return 0;
#if defined(__x86_64__) || defined(__i386__)
  if (route == RowRunRoute::Wide && c_bWideInstructions)
    return RowRunBoundsWithWideInstructions(image, row, left, right, bounds);
  if (route == RowRunRoute::BitCount && c_bBitInstructions)
    return RowRunBoundsWithBitInstructions(image, row, left, right, bounds);
#endif
  return RowRunBounds<RowRunRoute::Portable>(image, row, left, right, bounds);
}

uint32_t FindRowRunBoundsPortable(const CImage& image, uint32_t row, uint32_t left, uint32_t right,
                                  uint32_t* bounds) {
  return FindRowRunBoundsOnRoute(RowRunRoute::Portable, image, row, left, right, bounds);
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
