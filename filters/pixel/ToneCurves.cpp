#include "filters/pixel/ToneCurves.h"

#include <cmath>
#include <cstring>

#include "filters/common/CpuFeatures.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TN_TONE_AVX2 1
#endif

namespace tn::filters::pixel {

namespace {

// Limit to `max`, then round half up; negative values and NaN give 0.
template <typename T>
T LimitRound(double v, double max) {
  if (v > max) v = max;
  if (!(v >= 0)) return 0;
  return static_cast<T>(std::floor(v + 0.5));
}

template <typename T>
void BuildTable(ToneCurve curve, double value, double max, double middle, T* table) {
  const size_t n = static_cast<size_t>(max) + 1;
  switch (curve) {
    case ToneCurve::kBrightness: {
      const double shift = (value / 100) * max;
      for (size_t i = 0; i < n; ++i) table[i] = LimitRound<T>(static_cast<double>(i) + shift, max);
      break;
    }
    case ToneCurve::kContrast: {
      const double f = (value + 100) / 100;
      for (size_t i = 0; i < n; ++i)
        table[i] = LimitRound<T>((static_cast<double>(i) - middle) * f + middle, max);
      break;
    }
    case ToneCurve::kGamma: {
      const double p = 1 / (value / 100);
      const double scale = std::pow(max, -p) * max;
      for (size_t i = 0; i < n; ++i)
        table[i] = LimitRound<T>(std::pow(static_cast<double>(i), p) * scale, max);
      break;
    }
  }
}


#if defined(TN_TONE_AVX2)
// The AVX2 route of a byte table, 32 samples a step: the table as 16 rows of 16 entries,
// each looked up by the low nibble with a byte shuffle and kept where the high nibble picks
// its row. With keepAlpha every fourth byte keeps its value (32-bit pixels).
__attribute__((target("avx2"))) inline void LookUp32(unsigned char* q, const __m256i* rows, __m256i alpha) {
  const __m256i nibble = _mm256_set1_epi8(15);
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
  const __m256i low = _mm256_and_si256(v, nibble), high = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
  __m256i r = _mm256_setzero_si256();
  for (int k = 0; k < 16; ++k)
    r = _mm256_blendv_epi8(r, _mm256_shuffle_epi8(rows[k], low), _mm256_cmpeq_epi8(high, _mm256_set1_epi8(static_cast<char>(k))));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), _mm256_blendv_epi8(r, v, alpha));
}

__attribute__((target("avx2"))) void ApplyByteTableAvx2(unsigned char* p, std::ptrdiff_t n, const uint8_t* table,
                                                        bool keepAlpha) {
  __m256i rows[16];
  for (int k = 0; k < 16; ++k)
    rows[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * k)));
  const __m256i alpha = _mm256_set1_epi32(keepAlpha ? static_cast<int>(0xFF000000u) : 0);
  std::ptrdiff_t i = 0;
  for (; i + 32 <= n; i += 32) LookUp32(p + i, rows, alpha);
  if (i < n) {  // the last samples through a spare vector (a table is not applied twice)
    alignas(32) unsigned char spare[32] = {0};
    std::memcpy(spare, p + i, static_cast<size_t>(n - i));
    LookUp32(spare, rows, alpha);
    std::memcpy(p + i, spare, static_cast<size_t>(n - i));
  }
}
#endif

}  // namespace

void BuildByteTable(ToneCurve curve, double value, uint8_t table[256]) {
  BuildTable<uint8_t>(curve, value, 255.0, 128.0, table);
}

void BuildWordTable(ToneCurve curve, double value, uint16_t* table) {
  BuildTable<uint16_t>(curve, value, 65535.0, 32768.0, table);
}

void ApplyByteTable(const PixelRegion& region, const uint8_t* table) {
  if (region.Empty() || table == nullptr) return;
  const int bpp = region.bpp;
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32 && bpp != 48 && bpp != 64) return;
  const std::ptrdiff_t w = region.width;
#if defined(TN_TONE_AVX2)
  if (HaveAvx2()) {
    // 24 bpp: every byte of the row part; 32 bpp: the same less alpha; 8, 16, 48, 64 bpp:
    // one byte per region pixel.
    const std::ptrdiff_t n = bpp == 24 ? 3 * w : (bpp == 32 ? 4 * w : w);
    for (int r = 0; r < region.height; ++r) ApplyByteTableAvx2(region.Row(r), n, table, bpp == 32);
    return;
  }
#endif
  for (int r = 0; r < region.height; ++r) {
    unsigned char* p = region.Row(r);
    if (bpp == 32) {
      for (std::ptrdiff_t x = 0; x < w; ++x, p += 4) {
        p[0] = table[p[0]];
        p[1] = table[p[1]];
        p[2] = table[p[2]];
      }
    } else {
      // 24 bpp: every byte of the row part; 8, 16, 48, 64 bpp: one byte per region pixel.
      const std::ptrdiff_t n = bpp == 24 ? 3 * w : w;
      for (std::ptrdiff_t i = 0; i < n; ++i) p[i] = table[p[i]];
    }
  }
}

void ApplyWordTable(const PixelRegion& region, const uint16_t* table) {
  if (region.Empty() || table == nullptr) return;
  if (region.bpp != 48 && region.bpp != 64) return;
  const std::ptrdiff_t w = region.width;
  for (int r = 0; r < region.height; ++r) {
    unsigned char* p = region.Row(r);
    if (region.bpp == 64) {
      for (std::ptrdiff_t x = 0; x < w; ++x, p += 8)
        for (int c = 0; c < 3; ++c) StoreWord(p + 2 * c, table[LoadWord(p + 2 * c)]);
    } else {
      for (std::ptrdiff_t i = 0; i < 3 * w; ++i, p += 2) StoreWord(p, table[LoadWord(p)]);
    }
  }
}

void ApplyToneCurve(const PixelRegion& region, ToneCurve curve, double value) {
  const int bpp = region.bpp;
  if (bpp != 8 && bpp != 24 && bpp != 32 && bpp != 48 && bpp != 64) return;
  if (curve == ToneCurve::kGamma && !(value > 0)) return;
  if (bpp == 48 || bpp == 64) {
    uint16_t table[65536];  // 128 KiB of call-local storage: nothing on the heap
    BuildWordTable(curve, value, table);
    ApplyWordTable(region, table);
  } else {
    uint8_t table[256];
    BuildByteTable(curve, value, table);
    ApplyByteTable(region, table);
  }
}

}  // namespace tn::filters::pixel
