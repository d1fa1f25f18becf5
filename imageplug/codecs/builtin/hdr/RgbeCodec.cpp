#include "imageplug/codecs/builtin/hdr/RgbeCodec.h"

#include <cfloat>
#include <cmath>

namespace tovanic {
namespace hdr {

namespace {

// Component to a mantissa byte: truncation toward zero, nothing below 0 or above 255.
uint8_t Mantissa(float scaled) {
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return static_cast<uint8_t>(static_cast<int>(scaled));
}

// NaN counts as 0 and infinity as the largest float, so the exponent split stays defined.
float Finite(float v) {
  if (std::isnan(v)) return 0.0f;
  if (v > FLT_MAX) return FLT_MAX;
  if (v < -FLT_MAX) return -FLT_MAX;
  return v;
}

}  // namespace

void RgbeToFloat(const uint8_t rgbe[4], float* red, float* green, float* blue) {
  if (rgbe[3] == 0) {
    *red = *green = *blue = 0.0f;
    return;
  }
  const float f = static_cast<float>(std::ldexp(1.0, static_cast<int>(rgbe[3]) - 136));
  *red = static_cast<float>(rgbe[0]) * f;
  *green = static_cast<float>(rgbe[1]) * f;
  *blue = static_cast<float>(rgbe[2]) * f;
}

void FloatToRgbe(float red, float green, float blue, uint8_t rgbe[4]) {
  red = Finite(red);
  green = Finite(green);
  blue = Finite(blue);
  float v = red;
  if (green > v) v = green;
  if (blue > v) v = blue;
  if (static_cast<double>(v) < 1e-32) {
    rgbe[0] = rgbe[1] = rgbe[2] = rgbe[3] = 0;
    return;
  }
  int e = 0;
  const float m = std::frexp(v, &e);
  if (e + 128 > 255) {
    // Beyond the largest exponent: the largest one, the colour's proportions kept.
    const double s = 255.0 / static_cast<double>(v);
    rgbe[0] = Mantissa(static_cast<float>(red * s));
    rgbe[1] = Mantissa(static_cast<float>(green * s));
    rgbe[2] = Mantissa(static_cast<float>(blue * s));
    rgbe[3] = 255;
    return;
  }
  const float s = static_cast<float>(static_cast<double>(m) * 256.0 / static_cast<double>(v));
  rgbe[0] = Mantissa(red * s);
  rgbe[1] = Mantissa(green * s);
  rgbe[2] = Mantissa(blue * s);
  rgbe[3] = static_cast<uint8_t>(e + 128);
}

void EncodePlane(const uint8_t* data, size_t count, std::vector<uint8_t>* out) {
  constexpr size_t kMinRun = 4;
  constexpr size_t kMaxRun = 127;
  constexpr size_t kMaxLiteral = 128;
  size_t cur = 0;
  while (cur < count) {
    // Find the next run of at least kMinRun equal bytes.
    size_t runStart = cur;
    size_t runCount = 0;
    size_t previousRun = 0;
    while (runCount < kMinRun && runStart < count) {
      runStart += runCount;
      previousRun = runCount;
      runCount = 1;
      while (runStart + runCount < count && runCount < kMaxRun &&
             data[runStart] == data[runStart + runCount]) {
        ++runCount;
      }
    }
    // The bytes before it are a short run of their own: write it as a run.
    if (previousRun > 1 && previousRun == runStart - cur) {
      out->push_back(static_cast<uint8_t>(128 + previousRun));
      out->push_back(data[cur]);
      cur = runStart;
    }
    while (cur < runStart) {
      size_t literal = runStart - cur;
      if (literal > kMaxLiteral) literal = kMaxLiteral;
      out->push_back(static_cast<uint8_t>(literal));
      out->insert(out->end(), data + cur, data + cur + literal);
      cur += literal;
    }
    if (runCount >= kMinRun) {
      out->push_back(static_cast<uint8_t>(128 + runCount));
      out->push_back(data[runStart]);
      cur += runCount;
    }
  }
}

}  // namespace hdr
}  // namespace tovanic
