#include "filters/pixel/ToneCurves.h"

#include <cmath>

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
