// Compile-time construction of a symbology's width and hash tables from its digit patterns
// (digit = width in modules - 1, so '0' narrow and '1' wide for the narrow-wide codes).
#pragma once

#include <cstdint>

namespace tnbc {

template <unsigned N, unsigned L>
struct PatternTable {
  unsigned widths[N][L];
  uint32_t hashes[N];
};

// `digits[i]` holds the L digits of character i.
template <unsigned N, unsigned L>
constexpr PatternTable<N, L> MakePatternTable(const char* const (&digits)[N]) {
  PatternTable<N, L> table{};
  for (unsigned i = 0; i < N; ++i) {
    uint32_t hash = 0;
    for (unsigned k = 0; k < L; ++k) {
      const unsigned digit = static_cast<unsigned>(digits[i][k] - '0');
      table.widths[i][k] = digit + 1;
      hash = hash * 4u + digit;
    }
    table.hashes[i] = hash;
  }
  return table;
}

// The same from module widths ('1' to '4').
template <unsigned N, unsigned L>
constexpr PatternTable<N, L> MakePatternTableFromWidths(const char* const (&widths)[N]) {
  PatternTable<N, L> table{};
  for (unsigned i = 0; i < N; ++i) {
    uint32_t hash = 0;
    for (unsigned k = 0; k < L; ++k) {
      const unsigned width = static_cast<unsigned>(widths[i][k] - '0');
      table.widths[i][k] = width;
      hash = hash * 4u + (width - 1);
    }
    table.hashes[i] = hash;
  }
  return table;
}

}  // namespace tnbc
