#include "imageplug/codecs/builtin/fax/FaxRunReader.h"

#include <cstddef>

#include "imageplug/codecs/builtin/fax/FaxTables.h"

namespace tovanic {

namespace {

constexpr int kPeekBits = 13;  // the longest code of either colour

// Every 13-bit pattern mapped to the code it starts with. The codes are prefix-free, so a
// pattern starts with at most one code, the one the bit-by-bit comparison would stop at.
struct RunLookup {
  struct Entry {
    int16_t run = -1;
    uint8_t length = 0;  // 0: no code starts the pattern
  };
  Entry entries[1 << kPeekBits];
  int longest = 0;

  RunLookup(const uint8_t* table, size_t size) {
    size_t i = 0;
    for (int length = 1; i < size; ++length) {
      const size_t count = table[i++];
      for (size_t n = 0; n < count; ++n, i += 3) {
        const int32_t run = table[i + 1] | (table[i + 2] << 8);
        const uint32_t first = static_cast<uint32_t>(table[i]) << (kPeekBits - length);
        const uint32_t span = 1u << (kPeekBits - length);
        for (uint32_t p = first; p < first + span; ++p) {
          entries[p].run = static_cast<int16_t>(run);
          entries[p].length = static_cast<uint8_t>(length);
        }
      }
      longest = length;
    }
  }
};

const RunLookup& WhiteLookup() {
  static const RunLookup lookup(kFaxWhiteRunCodes, kFaxWhiteRunCodesSize);
  return lookup;
}

const RunLookup& BlackLookup() {
  static const RunLookup lookup(kFaxBlackRunCodes, kFaxBlackRunCodesSize);
  return lookup;
}

}  // namespace

int32_t FaxReadRun(bool white, const uint8_t* source, int64_t bitCount, int64_t* bitPos) {
  const RunLookup& lookup = white ? WhiteLookup() : BlackLookup();
  const int64_t pos = *bitPos;
  if (pos >= bitCount) return -1;
  const int64_t remaining = bitCount - pos;
  // The next 13 bits, zeros past the end of the source.
  const size_t byte = static_cast<size_t>(pos >> 3);
  const size_t size = static_cast<size_t>(bitCount >> 3);
  uint32_t window = static_cast<uint32_t>(source[byte]) << 16;
  if (byte + 1 < size) window |= static_cast<uint32_t>(source[byte + 1]) << 8;
  if (byte + 2 < size) window |= source[byte + 2];
  const uint32_t peek = (window >> (24 - kPeekBits - (pos & 7))) & ((1u << kPeekBits) - 1);
  const RunLookup::Entry& e = lookup.entries[peek];
  if (e.length != 0 && e.length <= remaining) {
    *bitPos = pos + e.length;
    return e.run;
  }
  // No code within the source's bits: the reading stops at the longest code's length or at
  // the end of the source, whichever comes first.
  *bitPos = remaining < lookup.longest ? bitCount : pos + lookup.longest;
  return -1;
}

}  // namespace tovanic
