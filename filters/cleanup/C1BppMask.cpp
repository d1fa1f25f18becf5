#include "filters/cleanup/C1BppMask.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/raster/raster_internal.h"
#include "filters/common/CpuFeatures.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TN_DILATE_AVX2 1
#endif

namespace tn::filters {

namespace {

constexpr uint32_t Zeros(unsigned v) {
  uint32_t n = 0;
  for (int b = 0; b < 8; ++b) n += ((v >> b) & 1u) == 0;
  return n;
}
constexpr uint32_t LeadingZeros(unsigned v) {
  uint32_t n = 0;
  for (int b = 7; b >= 0 && ((v >> b) & 1u) == 0; --b) ++n;
  return n;
}
constexpr uint32_t LeadingOnes(unsigned v) { return LeadingZeros(~v & 0xFFu); }

template <uint32_t (*F)(unsigned)>
struct ByteTable {
  uint32_t v[256];
  constexpr ByteTable() : v() {
    for (unsigned i = 0; i < 256; ++i) v[i] = F(i);
  }
};

constexpr ByteTable<Zeros> kZeros;
constexpr ByteTable<LeadingZeros> kLeadingZeros;
constexpr ByteTable<LeadingOnes> kLeadingOnes;

template <typename Op>
int CombineRows(unsigned char* destination, int destinationStride, const unsigned char* source,
                int sourceStride, unsigned rows, Op op) {
  const int n = std::min(std::abs(destinationStride), std::abs(sourceStride));
  if (n == 0) return 0;
  for (unsigned y = 0; y < rows; ++y) {
    unsigned char* d = tn::raster::RowAt(destination, y, destinationStride);
    const unsigned char* s = tn::raster::RowAt(source, y, sourceStride);
    for (int i = 0; i < n; ++i) d[i] = op(d[i], s[i]);
  }
  return n;
}

inline bool IsWhite(const unsigned char* row, unsigned x) {
  return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// First pixel at or after x (below width) whose bit equals `white`; width when none.
unsigned FindBit(const unsigned char* row, unsigned x, unsigned width, bool white) {
  const unsigned char flip = white ? 0x00 : 0xFF;  // make the searched value a 1 bit
  while (x < width) {
    const unsigned sub = x & 7;
    const unsigned char b = static_cast<unsigned char>((row[x >> 3] ^ flip) & (0xFFu >> sub));
    if (b != 0) {
      const unsigned at = (x & ~7u) + kLeadingZeros.v[b];
      return at < width ? at : width;
    }
    x = (x & ~7u) + 8;
    // Whole bytes without the searched value.
    while (x + 8 <= width && static_cast<unsigned char>(row[x >> 3] ^ flip) == 0) x += 8;
  }
  return width;
}

// Clears (blackens) the pixels a .. b - 1 of a row; whole bytes are filled at once.
void ClearBits(unsigned char* row, unsigned a, unsigned b) {
  if (a >= b) return;
  const unsigned first = a >> 3, last = (b - 1) >> 3;
  const unsigned char head = static_cast<unsigned char>(0xFFu >> (a & 7));
  const unsigned char tail = static_cast<unsigned char>(0xFF00u >> (((b - 1) & 7) + 1));
  if (first == last) {
    row[first] &= static_cast<unsigned char>(~(head & tail));
    return;
  }
  row[first] &= static_cast<unsigned char>(~head);
  if (last > first + 1) std::memset(row + first + 1, 0, last - first - 1);
  row[last] &= static_cast<unsigned char>(~tail);
}


#if defined(TN_DILATE_AVX2)
// ---------------------------------------------------------------------------------------
// The AVX2 route of the square dilation: 64 pixels at a time. A row is held as 64-bit words
// with one set bit per black pixel (pixel 64 k + j in bit 63 - j of word k, pixels past the
// width 0); the horizontal dilation ORs the row with itself shifted by doubling spans, the
// vertical one ORs the 2 count + 1 rows around each row, kept in a ring. It gives the bytes
// of the run walk above; bits past the width and bytes past the row keep their values.

#define TN_AVX2 __attribute__((target("avx2")))

// Layout of a row of words: one zero word before it, and zero words after it up to a whole
// number of 4-word vectors plus one, so that vector steps may read one word either side.
struct InkRow {
  size_t bytes, words, vectorWords, span;
  uint64_t lastMask;  // the pixels of the last word that lie inside the width
  explicit InkRow(unsigned width)
      : bytes((static_cast<size_t>(width) + 7) / 8),
        words((static_cast<size_t>(width) + 63) / 64),
        vectorWords((words + 3) / 4 * 4),
        span(vectorWords + 2),
        lastMask(width % 64 == 0 ? ~0ULL : ~(~0ULL >> (width % 64))) {}
  // The first word of a row whose storage starts at `base`.
  uint64_t* At(uint64_t* base) const { return base + 1; }
};

TN_AVX2 inline __m256i LoadWords(const uint64_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
TN_AVX2 inline void StoreWords(uint64_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Row bytes to words: whole words four at a time (byte order reversed within each word and
// the bits inverted), the last one byte by byte (missing bytes white); the padding after
// the row is cleared.
TN_AVX2 void LoadInk(const InkRow& shape, const unsigned char* row, uint64_t* ink) {
  const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3,
                                           2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  const __m256i ones = _mm256_set1_epi8(-1);
  const size_t whole = shape.bytes / 8;  // words with all their 8 bytes in the row
  size_t k = 0;
  for (; k + 4 <= whole; k += 4) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 8 * k));
    StoreWords(ink + k, _mm256_xor_si256(_mm256_shuffle_epi8(v, reverse), ones));
  }
  for (; k < whole; ++k) {
    uint64_t v;
    std::memcpy(&v, row + 8 * k, 8);
    ink[k] = ~__builtin_bswap64(v);
  }
  if (whole < shape.words) {
    uint64_t v = 0;
    for (size_t b = 8 * whole; b < shape.bytes; ++b) v |= static_cast<uint64_t>(static_cast<unsigned char>(~row[b])) << (56 - 8 * (b - 8 * whole));
    ink[whole] = v;
  }
  ink[shape.words - 1] &= shape.lastMask;
  for (size_t i = shape.words; i <= shape.vectorWords; ++i) ink[i] = 0;
}

// Words back to row bytes; bits past the width keep their values.
TN_AVX2 void StoreInk(const InkRow& shape, const uint64_t* ink, unsigned char* row) {
  const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3,
                                           2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  const __m256i ones = _mm256_set1_epi8(-1);
  const unsigned char last = row[shape.bytes - 1];
  const size_t whole = shape.bytes / 8;
  size_t k = 0;
  for (; k + 4 <= whole; k += 4)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + 8 * k),
                        _mm256_shuffle_epi8(_mm256_xor_si256(LoadWords(ink + k), ones), reverse));
  for (; k < whole; ++k) {
    const uint64_t v = __builtin_bswap64(~ink[k]);
    std::memcpy(row + 8 * k, &v, 8);
  }
  for (size_t b = 8 * whole; b < shape.bytes; ++b)
    row[b] = static_cast<unsigned char>(~(ink[whole] >> (56 - 8 * (b - 8 * whole))));
  const unsigned char inside = static_cast<unsigned char>(shape.lastMask >> (56 - 8 * ((shape.bytes - 1) % 8)));
  row[shape.bytes - 1] = static_cast<unsigned char>((row[shape.bytes - 1] & inside) | (last & ~inside));
}

// a[i] |= a[i + d] for every pixel i (pixels past the row are 0); ascending, so every word
// is read before it changes. The words up to vectorWords are the row's (zero past it).
TN_AVX2 void OrAhead(uint64_t* a, const InkRow& shape, unsigned long long d) {
  const size_t words = shape.words;
  const unsigned long long q = d / 64;
  const unsigned r = static_cast<unsigned>(d % 64);
  if (q >= words) return;
  if (q == 0) {  // four words a step; a[vectorWords] is 0
    const __m128i left = _mm_cvtsi32_si128(static_cast<int>(r)), right = _mm_cvtsi32_si128(static_cast<int>(64 - r));
    for (size_t k = 0; k < words; k += 4) {
      const __m256i x = LoadWords(a + k), next = LoadWords(a + k + 1);
      StoreWords(a + k, _mm256_or_si256(x, _mm256_or_si256(_mm256_sll_epi64(x, left), _mm256_srl_epi64(next, right))));
    }
    return;
  }
  for (size_t k = 0; k + q < words; ++k) {
    const uint64_t first = a[k + q];
    const uint64_t second = k + q + 1 < words ? a[k + q + 1] : 0;
    a[k] |= r ? (first << r | second >> (64 - r)) : first;
  }
}

// a[i] |= a[i - d] (pixels before the row are 0); descending. a[-1] is 0.
TN_AVX2 void OrBehind(uint64_t* a, const InkRow& shape, unsigned long long d) {
  const size_t words = shape.words;
  const unsigned long long q = d / 64;
  const unsigned r = static_cast<unsigned>(d % 64);
  if (q == 0) {  // four words a step, from the top: each step reads words below it first
    const __m128i right = _mm_cvtsi32_si128(static_cast<int>(r)), left = _mm_cvtsi32_si128(static_cast<int>(64 - r));
    for (size_t k = shape.vectorWords; k > 0;) {
      k -= 4;
      const __m256i x = LoadWords(a + k), previous = LoadWords(a + k - 1);
      StoreWords(a + k, _mm256_or_si256(x, _mm256_or_si256(_mm256_srl_epi64(x, right), _mm256_sll_epi64(previous, left))));
    }
    return;
  }
  for (size_t k = words; k-- > q;) {
    const uint64_t first = a[k - q];
    const uint64_t second = k >= q + 1 ? a[k - q - 1] : 0;
    a[k] |= r ? (first >> r | second << (64 - r)) : first;
  }
}

// a[i] = OR of pixels i .. i + length - 1 (ahead) or i - length + 1 .. i (behind), by
// doubling spans.
template <bool kAhead>
TN_AVX2 void OrSpans(uint64_t* a, const InkRow& shape, unsigned long long length) {
  unsigned long long span = 1;
  while (span < length) {
    const unsigned long long d = std::min(span, length - span);
    if (kAhead)
      OrAhead(a, shape, d);
    else
      OrBehind(a, shape, d);
    span += d;
  }
}

// Black grown by c pixels each way along the row: the OR of pixels i - c .. i + c, as the
// OR of the c + 1 pixels from i on and the c + 1 pixels up to i. `spare` is a second row.
TN_AVX2 void DilateInkRow(uint64_t* a, uint64_t* spare, const InkRow& shape, unsigned long long c) {
  std::memcpy(spare - 1, a - 1, shape.span * sizeof(uint64_t));
  OrSpans<true>(a, shape, c + 1);
  OrSpans<false>(spare, shape, c + 1);
  for (size_t k = 0; k < shape.words; k += 4) StoreWords(a + k, _mm256_or_si256(LoadWords(a + k), LoadWords(spare + k)));
  a[shape.words - 1] &= shape.lastMask;
  for (size_t i = shape.words; i <= shape.vectorWords; ++i) a[i] = 0;
}

// out = OR of the n rows (whole vectors of words).
TN_AVX2 void OrRows(const uint64_t* const* rows, size_t n, size_t vectorWords, uint64_t* out) {
  for (size_t k = 0; k < vectorWords; k += 4) {
    __m256i v = LoadWords(rows[0] + k);
    for (size_t i = 1; i < n; ++i) v = _mm256_or_si256(v, LoadWords(rows[i] + k));
    StoreWords(out + k, v);
  }
}

// Rows further apart than this are joined by the doubling passes of DilateV instead.
constexpr unsigned kRingReach = 32;

// Horizontal dilation of every row, in place; false when the row buffer cannot be had.
TN_AVX2 bool DilateRowsByWords(unsigned char* bits, unsigned width, unsigned height, int stride, unsigned long long c) {
  const InkRow shape(width);
  std::unique_ptr<uint64_t[]> store(new (std::nothrow) uint64_t[2 * shape.span]());
  if (!store) return false;
  uint64_t* ink = shape.At(store.get());
  uint64_t* spare = shape.At(store.get() + shape.span);
  for (unsigned y = 0; y < height; ++y) {
    unsigned char* row = tn::raster::RowAt(bits, y, stride);
    LoadInk(shape, row, ink);
    DilateInkRow(ink, spare, shape, c);
    StoreInk(shape, ink, row);
  }
  return true;
}

// Both passes in one sweep: each row is dilated along itself as it is read, and row y is
// written once the rows up to y + reach are in the ring. False when the ring cannot be had.
TN_AVX2 bool DilateSquareByWords(unsigned char* bits, unsigned width, unsigned height, int stride,
                                 unsigned long long c, unsigned long long reach) {
  const InkRow shape(width);
  const size_t ringRows = static_cast<size_t>(2 * reach + 1);
  std::unique_ptr<uint64_t[]> store(new (std::nothrow) uint64_t[(ringRows + 2) * shape.span]());
  std::unique_ptr<const uint64_t*[]> rows(new (std::nothrow) const uint64_t*[ringRows]);
  if (!store || !rows) return false;
  uint64_t* out = shape.At(store.get() + ringRows * shape.span);
  uint64_t* spare = out + shape.span;
  auto slot = [&](unsigned long long y) { return shape.At(store.get() + (y % ringRows) * shape.span); };
  unsigned long long loaded = 0;  // rows 0 .. loaded - 1 are in the ring
  for (unsigned long long y = 0; y < height; ++y) {
    const unsigned long long lastNeeded = std::min<unsigned long long>(height - 1, y + reach);
    for (; loaded <= lastNeeded; ++loaded) {
      uint64_t* a = slot(loaded);
      LoadInk(shape, tn::raster::RowAt(bits, static_cast<long long>(loaded), stride), a);
      if (loaded + 2 < height) {  // on its way into the cache
        const unsigned char* ahead = tn::raster::RowAt(bits, static_cast<long long>(loaded + 2), stride);
        for (size_t i = 0; i < shape.bytes; i += 64) _mm_prefetch(reinterpret_cast<const char*>(ahead + i), _MM_HINT_T0);
      }
      if (width >= 2) DilateInkRow(a, spare, shape, c);
    }
    const unsigned long long first = y >= reach ? y - reach : 0;
    size_t n = 0;
    for (unsigned long long r = first; r <= lastNeeded; ++r) rows[n++] = slot(r);
    OrRows(rows.get(), n, shape.vectorWords, out);
    StoreInk(shape, out, tn::raster::RowAt(bits, static_cast<long long>(y), stride));
  }
  return true;
}
#undef TN_AVX2
#endif  // TN_DILATE_AVX2

}  // namespace

const unsigned char C1BppMask::c_xucMaskLeft[8] = {0x80, 0xC0, 0xE0, 0xF0,
                                                   0xF8, 0xFC, 0xFE, 0xFF};
const unsigned char C1BppMask::c_xucMaskRight[8] = {0xFF, 0x7F, 0x3F, 0x1F,
                                                    0x0F, 0x07, 0x03, 0x01};
#define TN_TABLE_ROW(t, i)                                                                     \
  t.v[i], t.v[i + 1], t.v[i + 2], t.v[i + 3], t.v[i + 4], t.v[i + 5], t.v[i + 6], t.v[i + 7]
#define TN_TABLE_64(t, i)                                                                      \
  TN_TABLE_ROW(t, i), TN_TABLE_ROW(t, i + 8), TN_TABLE_ROW(t, i + 16), TN_TABLE_ROW(t, i + 24), \
      TN_TABLE_ROW(t, i + 32), TN_TABLE_ROW(t, i + 40), TN_TABLE_ROW(t, i + 48),                \
      TN_TABLE_ROW(t, i + 56)
#define TN_TABLE_256(t) TN_TABLE_64(t, 0), TN_TABLE_64(t, 64), TN_TABLE_64(t, 128), TN_TABLE_64(t, 192)
const uint32_t C1BppMask::c_xui0Count[256] = {TN_TABLE_256(kZeros)};
const uint32_t C1BppMask::c_xui0CountLeft[256] = {TN_TABLE_256(kLeadingZeros)};
const uint32_t C1BppMask::c_xui1CountLeft[256] = {TN_TABLE_256(kLeadingOnes)};
#undef TN_TABLE_256
#undef TN_TABLE_64
#undef TN_TABLE_ROW

int C1BppMask::Or(unsigned char* destination, int destinationStride, const unsigned char* source,
                  int sourceStride, unsigned rows) {
  return CombineRows(destination, destinationStride, source, sourceStride, rows,
                     [](unsigned char d, unsigned char s) { return static_cast<unsigned char>(d | s); });
}

int C1BppMask::And(unsigned char* destination, int destinationStride,
                   const unsigned char* source, int sourceStride, unsigned rows) {
  return CombineRows(destination, destinationStride, source, sourceStride, rows,
                     [](unsigned char d, unsigned char s) { return static_cast<unsigned char>(d & s); });
}

void C1BppMask::Negative(unsigned char* bits, int stride, unsigned rows) {
  const int n = std::abs(stride);
  if (n == 0) return;
  for (unsigned y = 0; y < rows; ++y) {
    unsigned char* row = tn::raster::RowAt(bits, y, stride);
    for (int i = 0; i < n; ++i) row[i] = static_cast<unsigned char>(~row[i]);
  }
}

void CDilate::Dilate(unsigned char* bits, unsigned width, unsigned height, int stride,
                     unsigned count) {
#if defined(TN_DILATE_AVX2)
  if (HaveAvx2() && width > 0 && height > 0 && count > 0) {
    const unsigned long long reach = std::min<unsigned long long>(count, height - 1);
    if (reach <= kRingReach &&
        DilateSquareByWords(bits, width, height, stride, std::min<unsigned long long>(count, width), reach))
      return;
  }
#endif
  DilateH(bits, width, height, stride, count);
  DilateV(bits, width, height, stride, count);
}

// Each maximal white run is settled when its end is found: an inner run loses count pixels
// at each end (all of it up to 2 count), a run at the row's start only its last count
// pixels, a run at the row's end only its first count; a row without black stays white.
void CDilate::DilateH(unsigned char* bits, unsigned width, unsigned height, int stride,
                      unsigned count) {
  if (width < 2 || count == 0) return;
#if defined(TN_DILATE_AVX2)
  if (HaveAvx2() && DilateRowsByWords(bits, width, height, stride, std::min<unsigned long long>(count, width)))
    return;
#endif
  for (unsigned y = 0; y < height; ++y) {
    unsigned char* row = tn::raster::RowAt(bits, y, stride);
    unsigned x = 0;
    while (x < width) {
      const unsigned a = FindBit(row, x, width, true);
      if (a >= width) break;
      const unsigned b = FindBit(row, a, width, false);
      const bool blackBefore = a > 0, blackAfter = b < width;
      if (blackBefore && blackAfter && b - a <= 2 * static_cast<unsigned long long>(count)) {
        ClearBits(row, a, b);
      } else {
        if (blackBefore) ClearBits(row, a, a + std::min<unsigned long long>(count, b - a));
        if (blackAfter) ClearBits(row, b - std::min<unsigned long long>(count, b - a), b);
      }
      x = b;
    }
  }
}

// Columns are dilated all at once, one row of bytes at a time: the dilation by [0, count]
// downwards is a chain of in-place steps row &= row - k (rows taken from the bottom up, so
// each reads a row the step has not changed) with k = 1, 2, 4, ... and a remainder summing
// to count; the same upwards. Bits past the width keep their values.
void CDilate::DilateV(unsigned char* bits, unsigned width, unsigned height, int stride,
                      unsigned count) {
  if (height < 2 || width == 0 || count == 0) return;
  const size_t bytes = (static_cast<size_t>(width) + 7) / 8;
  const unsigned char keep = static_cast<unsigned char>(~(0xFF00u >> (((width - 1) & 7) + 1)));
  auto andRow = [&](unsigned char* d, const unsigned char* s) {
    for (size_t i = 0; i + 1 < bytes; ++i) d[i] &= s[i];
    d[bytes - 1] &= static_cast<unsigned char>(s[bytes - 1] | keep);
  };
  const unsigned long long limit = std::min<unsigned long long>(count, height - 1);
  for (int direction = 0; direction < 2; ++direction) {
    unsigned long long done = 0;
    unsigned long long step = 1;
    while (done < limit) {
      const unsigned k = static_cast<unsigned>(std::min(step, limit - done));
      if (direction == 0) {
        for (unsigned y = height - 1; y >= k; --y)
          andRow(tn::raster::RowAt(bits, y, stride), tn::raster::RowAt(bits, y - k, stride));
      } else {
        for (unsigned y = 0; y + k < height; ++y)
          andRow(tn::raster::RowAt(bits, y, stride), tn::raster::RowAt(bits, y + k, stride));
      }
      done += k;
      step *= 2;
    }
  }
}

}  // namespace tn::filters
