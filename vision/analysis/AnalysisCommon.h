// Small pieces every document-analysis measure shares: statuses, the gray-level table, packed
// colours, rounding and the float-to-integer conversions written out so that no result depends
// on the compiler (an invalid conversion gives INT32_MIN, as the x86 instructions do).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tn::analysis {

enum AnalysisStatus : int32_t {
  kStatusOk = 0,
  kStatusInvalidArgument = 2,  // no pixels, or a rectangle that does not lie inside the image
  kStatusOutOfMemory = 3,
  kStatusUnsupportedDepth = 62,
};

// Gray level of a channel sum 0..765: sum / 3 by table.
constexpr std::array<uint8_t, 766> MakeGrayOfSumTable() {
  std::array<uint8_t, 766> table{};
  for (int s = 0; s < 766; ++s) table[s] = static_cast<uint8_t>(s / 3);
  return table;
}
inline constexpr std::array<uint8_t, 766> kGrayOfSum = MakeGrayOfSumTable();

// Truncation toward zero; NaN and values outside int32 give INT32_MIN.
inline int32_t TruncToInt(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Half away from zero (std::round), then converted as above.
inline int32_t RoundToInt(double v) { return TruncToInt(std::round(v)); }

// Packed colour with 255 in the top byte: blue | green << 8 | red << 16.
inline uint32_t PackColor(int32_t red, int32_t green, int32_t blue) {
  return 0xFF000000u | (static_cast<uint32_t>(red) << 16) |
         ((static_cast<uint32_t>(green) & 0xFFu) << 8) | (static_cast<uint32_t>(blue) & 0xFFu);
}

// gray(v) = 0xFF000000 + (v mod 256) x 0x010101.
inline uint32_t GrayColor(int32_t v) { return 0xFF000000u + (static_cast<uint32_t>(v) & 0xFFu) * 0x010101u; }

inline int32_t BlueOf(uint32_t c) { return static_cast<int32_t>(c & 0xFF); }
inline int32_t GreenOf(uint32_t c) { return static_cast<int32_t>((c >> 8) & 0xFF); }
inline int32_t RedOf(uint32_t c) { return static_cast<int32_t>((c >> 16) & 0xFF); }

// a - b as 32-bit counts wrap (records the host filled inconsistently cannot overflow).
inline int32_t WrappingDifference(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Bin-by-bin difference of an all-pixels histogram and its unmasked twin (wrapping like the
// 32-bit counts they are, so that inconsistent host buffers cannot overflow).
inline void MaskedHistogram(const int32_t* all, const int32_t* unmasked, int bins, int32_t* out) {
  for (int i = 0; i < bins; ++i)
    out[i] = WrappingDifference(all[i], unmasked[i]);
}

// Tally entries: twelve 32-bit slots, the last four holding two 64-bit sums.
enum TallySlot : int {
  kTallyLight = 0,
  kTallyOther = 1,
  kTallyDark = 2,
  kTallyDarkNeutral = 3,
  kTallyMidGray = 4,
  kTallyFlatGray = 5,
  kTallyStrongColor = 6,
  kTallyColor = 7,
  kTallyDarkChromaSum = 8,  // 64-bit, slots 8-9
  kTallyDarkLevelSum = 10,  // 64-bit, slots 10-11
  kTallySlots = 12,
};

inline int64_t ReadTallySum(const int32_t* entry, int slot) {
  int64_t v;
  std::memcpy(&v, entry + slot, sizeof v);
  return v;
}
inline int64_t WrappingSum(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline void AddTallySum(int32_t* entry, int slot, int64_t add) {
  const int64_t v = WrappingSum(ReadTallySum(entry, slot), add);
  std::memcpy(entry + slot, &v, sizeof v);
}

}  // namespace tn::analysis
