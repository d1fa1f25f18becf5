// Stand-in for the in-place Lab to RGB conversion of the high-depth conversion family until
// that family is built (weak: the family's own function takes its place). D65 white point,
// single precision throughout.
#include <cmath>
#include <cstdint>

#include "imageplug/codecs/builtin/psd/PsdParser.h"
#include "imageplug/core/Bitmap.h"

namespace {

// Converts a bitmap holding L, a and b in the first three samples of each pixel to RGB in place.
// ConvertLABtoRGB checks the type, scales the stored samples to Lab ranges, and LabToRgb goes
// through XYZ to gamma-coded RGB, which Store clamps and truncates. Samples after the third, such
// as alpha, are left alone.
inline float LabF(float f) {
  const float cube = f * f * f;
  return cube > 0.008856f ? cube : (f - 0.13793103f) / 7.787f;
}

// The sRGB transfer curve: linear near black, a power curve above. Negative input takes the linear
// branch, so pow is not given a negative base.
inline float Compand(float v) {
  return v > 0.0031308f ? 1.055f * std::pow(v, 0.41666666f) - 0.055f : 12.92f * v;
}

// trunc(v × scale) clamped to 0..maximum; NaN gives 0.
inline uint32_t Store(float v, float scale, uint32_t maximum) {
  const float s = v * scale;
  // Written as a negated comparison so that NaN, which fails every comparison, ends here too.
  if (!(s > 0.0f)) return 0;
  if (s >= static_cast<float>(maximum)) return maximum;
  return static_cast<uint32_t>(s);
}

void LabToRgb(float L, float a, float b, float rgb[3]) {
  const float fy = (L + 16.0f) / 116.0f;
  const float fx = a / 500.0f + fy;
  const float fz = fy - b / 200.0f;
  const float X = LabF(fx) * 95.047f / 100.0f;
  const float Y = LabF(fy) * 100.0f / 100.0f;
  const float Z = LabF(fz) * 108.883f / 100.0f;
  const float r = 3.2406f * X - 1.5372f * Y - 0.4986f * Z;
  const float g = -0.9689f * X + 1.8758f * Y + 0.0415f * Z;
  const float bl = 0.0557f * X - 0.2040f * Y + 1.0570f * Z;
  rgb[0] = Compand(r);
  rgb[1] = Compand(g);
  rgb[2] = Compand(bl);
}

}  // namespace

__attribute__((weak)) bool ConvertLABtoRGB(TovanicBitmap* bitmap) {
  if (bitmap == nullptr || !bitmap->has_pixels || bitmap->bits == nullptr) return false;
  const int type = bitmap->image_type;
  const int bpp = bitmap->header.biBitCount;
  const bool wide = type == TOVANIC_IT_RGB16 || type == TOVANIC_IT_RGBA16;
  if (!wide && !(type == TOVANIC_IT_BITMAP && bpp >= 24)) return false;
  const uint64_t width = static_cast<uint64_t>(bitmap->header.biWidth);
  if (width == 0 || bitmap->header.biHeight <= 0) return true;
  const uint64_t s = wide ? 2 : 1;
  // Samples from one pixel to the next: 64 bits a pixel give 8 bytes, or 4 samples of 16 bits.
  const uint64_t step = (width * static_cast<uint64_t>(bpp) + 7) / 8 / width / s;
  if (step < 3) return false;
  const int height = bitmap->header.biHeight;
  for (int y = 0; y < height; ++y) {
    uint8_t* line = bitmap->bits + static_cast<uint64_t>(y) * bitmap->stride;
    float rgb[3];
    if (wide) {
      uint16_t* p = reinterpret_cast<uint16_t*>(line);
      for (uint64_t x = 0; x < width; ++x, p += step) {
        // Maps 0..65535 to 0..100 for L and to -128..128 for a and b.
        LabToRgb(p[0] * 0.0015259022f, p[1] * 0.0039063096f - 128.0f,
                 p[2] * 0.0039063096f - 128.0f, rgb);
        for (int k = 0; k < 3; ++k) p[k] = static_cast<uint16_t>(Store(rgb[k], 65535.0f, 65535));
      }
    } else {
      uint8_t* p = line;
      for (uint64_t x = 0; x < width; ++x, p += step) {
        LabToRgb(p[0] * 0.39215687f, p[1] * 1.0039216f - 128.0f, p[2] * 1.0039216f - 128.0f,
                 rgb);
        // Blue goes first in 8-bit bitmaps. Overwriting the source is fine here, as all three
        // values are already in rgb.
        p[2] = static_cast<uint8_t>(Store(rgb[0], 255.0f, 255));
        p[1] = static_cast<uint8_t>(Store(rgb[1], 255.0f, 255));
        p[0] = static_cast<uint8_t>(Store(rgb[2], 255.0f, 255));
      }
    }
  }
  return true;
}
