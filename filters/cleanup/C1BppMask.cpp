#include "filters/cleanup/C1BppMask.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/raster/raster_internal.h"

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
  DilateH(bits, width, height, stride, count);
  DilateV(bits, width, height, stride, count);
}

// Each maximal white run is settled when its end is found: an inner run loses count pixels
// at each end (all of it up to 2 count), a run at the row's start only its last count
// pixels, a run at the row's end only its first count; a row without black stays white.
void CDilate::DilateH(unsigned char* bits, unsigned width, unsigned height, int stride,
                      unsigned count) {
  if (width < 2 || count == 0) return;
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
