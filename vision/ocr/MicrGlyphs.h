// The magnetic-ink glyph rasters the layout analyser reads symbols with, exported as data so
// that a host can read them: 14 E-13B rasters of 38 x 44 pixels (int32 width and height
// first) and 41 CMC-7 rasters of 43 x 46 pixels (pixels only); one byte a pixel, row by row
// from the top, 0 ink and 255 background. The data file is made by
// scripts/generate_micr_glyphs.py.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/tn_export.h"

inline constexpr int32_t kE13BWidth = 38;
inline constexpr int32_t kE13BHeight = 44;
inline constexpr int32_t kCMC7Width = 43;
inline constexpr int32_t kCMC7Height = 46;

struct E13BRaster {
  int32_t width;
  int32_t height;
  unsigned char pixels[kE13BWidth * kE13BHeight];
};
struct CMC7Raster {
  unsigned char pixels[kCMC7Width * kCMC7Height];
};
static_assert(sizeof(E13BRaster) == 1680 && offsetof(E13BRaster, pixels) == 8, "E-13B raster");
static_assert(sizeof(CMC7Raster) == 1978, "CMC-7 raster");

// A raster from its picture: one string of width x height characters, '#' ink.
template <size_t N>
constexpr E13BRaster MakeE13BRaster(const char (&art)[N]) {
  static_assert(N == kE13BWidth * kE13BHeight + 1, "38 x 44 characters");
  E13BRaster raster{kE13BWidth, kE13BHeight, {}};
  for (size_t i = 0; i + 1 < N; ++i) raster.pixels[i] = art[i] == '#' ? 0 : 255;
  return raster;
}
template <size_t N>
constexpr CMC7Raster MakeCMC7Raster(const char (&art)[N]) {
  static_assert(N == kCMC7Width * kCMC7Height + 1, "43 x 46 characters");
  CMC7Raster raster{};
  for (size_t i = 0; i + 1 < N; ++i) raster.pixels[i] = art[i] == '#' ? 0 : 255;
  return raster;
}

// E-13B: digits, then the special symbols transit, amount, on-us and dash.
TN_EXTERN_C TN_EXPORT const E13BRaster E13B_0, E13B_1, E13B_2, E13B_3, E13B_4, E13B_5, E13B_6,
    E13B_7, E13B_8, E13B_9, E13B__A, E13B__B, E13B__C, E13B__D;
// CMC-7: digits, letters 'A' to 'Z' (lower-case names), the five special symbols.
TN_EXTERN_C TN_EXPORT const CMC7Raster CMC7_0, CMC7_1, CMC7_2, CMC7_3, CMC7_4, CMC7_5, CMC7_6,
    CMC7_7, CMC7_8, CMC7_9, CMC7_a, CMC7_b, CMC7_c, CMC7_d, CMC7_e, CMC7_f, CMC7_g, CMC7_h,
    CMC7_i, CMC7_j, CMC7_k, CMC7_l, CMC7_m, CMC7_n, CMC7_o, CMC7_p, CMC7_q, CMC7_r, CMC7_s,
    CMC7_t, CMC7_u, CMC7_v, CMC7_w, CMC7_x, CMC7_y, CMC7_z, CMC7__s1, CMC7__s2, CMC7__s3,
    CMC7__s4, CMC7__s5;

// FNV-1a (64-bit) of the 55 arrays' bytes, E-13B then CMC-7 in table order, as generated.
extern const uint64_t kMicrGlyphChecksum;

// The run-time glyph tables, filled from the arrays when the library is loaded, in the order
// in which the templates are tried (which decides ties).
struct E13BGlyph {
  int32_t code;
  E13BRaster raster;
};
struct CMC7Glyph {
  int32_t code;
  CMC7Raster raster;
};
inline constexpr int kE13BGlyphCount = 14;
inline constexpr int kCMC7GlyphCount = 41;
extern E13BGlyph E13BGlyphTable[kE13BGlyphCount];
extern CMC7Glyph CMC7GlyphTable[kCMC7GlyphCount];
void InitMicrGlyphTables();
