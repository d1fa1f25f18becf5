#include "filters/pixel/ConvolutionEngine.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace tn::filters::pixel {
namespace {

// Whole when the weight equals its truncation to a 32-bit integer.
bool Whole(float v, int32_t* out) {
  if (!(v >= -2147483648.0f && v < 2147483648.0f)) return false;
  const int32_t i = static_cast<int32_t>(v);
  if (static_cast<float>(i) != v) return false;
  *out = i;
  return true;
}

unsigned char Clamp(long long v) {
  return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Rounded half up after the clamp (floating-point path).
unsigned char RoundClamp(double v) {
  if (v > 255.0) return 255;
  if (v < 0.0) return 0;
  return static_cast<unsigned char>(static_cast<int>(v + 0.5));
}

// The integer path: weights and divisor truncated to 32 bits, signed 32-bit accumulation
// (kept in unsigned arithmetic so that an overflow wraps as it would in hardware).
struct IntegerArithmetic {
  using Weight = int32_t;
  using Sum = uint32_t;
  static constexpr bool kFloat = false;
  static bool Positive(Sum divisor) { return static_cast<int32_t>(divisor) > 0; }
  // The quotient of a positive divisor, clamped (no branches, so that runs vectorise).
  static unsigned char OutputPositive(Sum sum, double divisor) {
    // |sum| < 2^31, so the quotient converts (truncating) without overflow.
    int32_t q = static_cast<int32_t>(static_cast<double>(static_cast<int32_t>(sum)) / divisor);
    q = q < 0 ? 0 : q;
    q = q > 255 ? 255 : q;
    return static_cast<unsigned char>(q);
  }
  static Sum FromExactFloat(float v) { return static_cast<uint32_t>(static_cast<int32_t>(v)); }
  static Sum Zero() { return 0; }
  static Sum Product(Weight w, unsigned char s) {
    return static_cast<uint32_t>(w) * static_cast<uint32_t>(s);
  }
  static Sum Add(Sum a, Weight w) { return a + static_cast<uint32_t>(w); }
  static unsigned char Output(Sum sum, Sum divisor, bool automatic) {
    const int32_t acc = static_cast<int32_t>(sum);
    const int32_t d = static_cast<int32_t>(divisor);
    if (d > 0) {
      // Exact: both fit in 31 bits, so the double quotient truncates like the integer one.
      return Clamp(static_cast<long long>(static_cast<double>(acc) / static_cast<double>(d)));
    }
    if (!automatic) return 0;
    return Clamp(static_cast<long long>(acc) + (d == 0 ? 128 : 256));
  }
};

// The floating-point path: single-precision weights, sums and quotient.
struct FloatArithmetic {
  using Weight = float;
  using Sum = float;
  static constexpr bool kFloat = true;
  static bool Positive(Sum divisor) { return divisor > 0.0f; }
  static unsigned char OutputPositive(Sum sum, Sum divisor) {
    double v = static_cast<double>(sum / divisor);
    v = v < 0.0 ? 0.0 : v;
    v = v > 255.0 ? 255.0 : v;
    return static_cast<unsigned char>(static_cast<int>(v + 0.5));
  }
  static Sum FromExactFloat(float v) { return v; }
  static Sum Zero() { return 0.0f; }
  static Sum Product(Weight w, unsigned char s) { return w * static_cast<float>(s); }
  static Sum Add(Sum a, Weight w) { return a + w; }
  static unsigned char Output(Sum sum, Sum divisor, bool automatic) {
    if (divisor > 0.0f) return RoundClamp(static_cast<double>(sum / divisor));
    if (!automatic) return 0;
    return RoundClamp(static_cast<double>(sum) + (divisor == 0.0f ? 128.0 : 256.0));
  }
};

struct Frame {
  unsigned char* bits;
  std::ptrdiff_t stride;
  int left, top, width, height, bytes, channels, size, radius;
  const unsigned char* Pixel(long long x, long long y) const {
    return bits + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * bytes;
  }
};

template <typename A>
void FilterPixel(const Frame& f, const typename A::Weight* kernel, typename A::Sum divisor,
                 bool automatic, int x, int y, unsigned char* out) {
  typename A::Sum acc[8];
  for (int c = 0; c < f.channels; ++c) acc[c] = A::Zero();
  typename A::Sum applied = A::Zero();
  long long taps = 0;
  for (int ky = 0; ky < f.size; ++ky) {
    const int sy = y + ky - f.radius;
    if (sy < f.top) continue;
    if (sy >= f.top + f.height) break;
    for (int kx = 0; kx < f.size; ++kx) {
      const int sx = x + kx - f.radius;
      if (sx < f.left || sx >= f.left + f.width) continue;
      const typename A::Weight w = kernel[static_cast<size_t>(ky) * f.size + kx];
      const unsigned char* p = f.Pixel(sx, sy);
      for (int c = 0; c < f.channels; ++c) acc[c] += A::Product(w, p[c]);
      applied = A::Add(applied, w);
      ++taps;
    }
  }
  const typename A::Sum d =
      taps == static_cast<long long>(f.size) * f.size ? divisor : applied;
  for (int c = 0; c < f.channels; ++c) out[c] = A::Output(acc[c], d, automatic);
  const unsigned char* source = f.Pixel(x, y);
  for (int c = f.channels; c < f.bytes; ++c) out[c] = source[c];
}

// Rows whose kernel lies wholly inside the region: the interior columns accumulate tap by
// tap over the whole run of bytes (the same tap order per sample), then divide once. The
// source rows are widened to single precision once per run; on the integer path this is
// used only when every partial sum stays below 2^24, where single precision is exact.
template <typename A>
void FilterInteriorRun(const Frame& f, const typename A::Weight* kernel,
                       typename A::Sum divisor, bool automatic, int y, int x0, int x1,
                       bool exactInFloat, std::vector<typename A::Sum>& acc,
                       std::vector<float>& wide, std::vector<float>& sums, unsigned char* out) {
  const size_t n = static_cast<size_t>(x1 - x0 + 1) * f.bytes;
  if (exactInFloat) {
    const size_t span = n + static_cast<size_t>(f.size - 1) * f.bytes;
    wide.resize(span * f.size);
    for (int ky = 0; ky < f.size; ++ky) {
      const unsigned char* s = f.Pixel(x0 - f.radius, y + ky - f.radius);
      float* w = wide.data() + span * ky;
      for (size_t i = 0; i < span; ++i) w[i] = static_cast<float>(s[i]);
    }
    sums.assign(n, 0.0f);
    float* a = sums.data();
    for (int ky = 0; ky < f.size; ++ky)
      for (int kx = 0; kx < f.size; ++kx) {
        const float w = static_cast<float>(kernel[static_cast<size_t>(ky) * f.size + kx]);
        const float* s = wide.data() + span * ky + static_cast<size_t>(kx) * f.bytes;
        for (size_t i = 0; i < n; ++i) a[i] += w * s[i];
      }
    acc.resize(n);
    for (size_t i = 0; i < n; ++i) acc[i] = A::FromExactFloat(a[i]);
  } else {
    acc.assign(n, A::Zero());
    typename A::Sum* a = acc.data();
    for (int ky = 0; ky < f.size; ++ky)
      for (int kx = 0; kx < f.size; ++kx) {
        const typename A::Weight w = kernel[static_cast<size_t>(ky) * f.size + kx];
        const unsigned char* s = f.Pixel(x0 + kx - f.radius, y + ky - f.radius);
        for (size_t i = 0; i < n; ++i) a[i] += A::Product(w, s[i]);
      }
  }
  const typename A::Sum* a = acc.data();
  const unsigned char* centre = f.Pixel(x0, y);
  if (f.channels == f.bytes && A::Positive(divisor)) {
    if constexpr (A::kFloat) {
      for (size_t i = 0; i < n; ++i) out[i] = A::OutputPositive(a[i], divisor);
    } else {
      const double dd = static_cast<double>(static_cast<int32_t>(divisor));
      for (size_t i = 0; i < n; ++i) out[i] = A::OutputPositive(a[i], dd);
    }
    return;
  }
  for (size_t i = 0, c = 0; i < n; ++i) {
    out[i] = static_cast<int>(c) < f.channels ? A::Output(a[i], divisor, automatic) : centre[i];
    if (++c == static_cast<size_t>(f.bytes)) c = 0;
  }
}

template <typename A>
int Run(const Frame& f, const typename A::Weight* kernel, typename A::Sum divisor,
        bool automatic) {
  const size_t rowLength = static_cast<size_t>(f.width) * f.bytes;
  std::unique_ptr<unsigned char[]> scratch(
      new (std::nothrow) unsigned char[rowLength * static_cast<size_t>(f.height)]);
  if (!scratch) return 3;
  std::vector<typename A::Sum> acc;
  std::vector<float> wide, sums;
  // Single precision gives the same sums when every partial sum is a whole number below 2^24
  // (integer path) or is itself single precision (floating-point path).
  double reach = 0;
  for (size_t i = 0; i < static_cast<size_t>(f.size) * f.size; ++i)
    reach += std::fabs(static_cast<double>(kernel[i])) * 255.0;
  const bool exactInFloat = A::kFloat || reach < 16777216.0;
  const int innerFirst = f.left + f.radius;
  const int innerLast = f.left + f.width - f.size + f.radius;
  for (int y = f.top; y < f.top + f.height; ++y) {
    unsigned char* out = scratch.get() + static_cast<size_t>(y - f.top) * rowLength;
    const bool fullRows =
        f.size > 0 && y - f.radius >= f.top && y - f.radius + f.size <= f.top + f.height;
    int x = f.left;
    if (fullRows && innerFirst <= innerLast) {
      for (; x < innerFirst; ++x)
        FilterPixel<A>(f, kernel, divisor, automatic, x, y, out + static_cast<size_t>(x - f.left) * f.bytes);
      FilterInteriorRun<A>(f, kernel, divisor, automatic, y, innerFirst, innerLast, exactInFloat,
                           acc, wide, sums, out + static_cast<size_t>(innerFirst - f.left) * f.bytes);
      x = innerLast + 1;
    }
    for (; x < f.left + f.width; ++x)
      FilterPixel<A>(f, kernel, divisor, automatic, x, y, out + static_cast<size_t>(x - f.left) * f.bytes);
  }
  for (int i = 0; i < f.height; ++i)
    std::memcpy(f.bits + static_cast<std::ptrdiff_t>(f.top + i) * f.stride +
                    static_cast<std::ptrdiff_t>(f.left) * f.bytes,
                scratch.get() + static_cast<size_t>(i) * rowLength, rowLength);
  return 0;
}

}  // namespace

Convolution::Convolution(const float* kernel, int size, float divisor, bool automaticDivisor)
    : kernel_(kernel), size_(size), divisor_(divisor), automaticDivisor_(automaticDivisor) {
  if (automaticDivisor_) {
    float sum = 0.0f;
    const long long n = size > 0 ? static_cast<long long>(size) * size : 0;
    for (long long i = 0; i < n; ++i) sum += kernel[i];
    divisor_ = sum;
  }
}

bool Convolution::IsIntegral() const {
  int32_t ignored;
  if (!Whole(divisor_, &ignored)) return false;
  const long long n = size_ > 0 ? static_cast<long long>(size_) * size_ : 0;
  for (long long i = 0; i < n; ++i)
    if (!Whole(kernel_[i], &ignored)) return false;
  return true;
}

int Convolution::Process(unsigned char* bits, int bpp, int stride, int, int left, int top,
                         int width, int height, int bytesPerPixel, int channels) const {
  if (width <= 0 || height <= 0) return 0;
  const Frame f{bits,  stride,       left,     top,   width, height, bytesPerPixel,
                channels, size_ > 0 ? size_ : 0, size_ > 0 ? size_ / 2 : 0};
  const size_t n = static_cast<size_t>(f.size) * f.size;
  if (IsIntegral()) {
    std::unique_ptr<int32_t[]> weights(new (std::nothrow) int32_t[n ? n : 1]);
    if (!weights) return 3;
    for (size_t i = 0; i < n; ++i) Whole(kernel_[i], &weights[i]);
    int32_t divisor = 0;
    Whole(divisor_, &divisor);
    return Run<IntegerArithmetic>(f, weights.get(), static_cast<uint32_t>(divisor),
                                  automaticDivisor_);
  }
  return Run<FloatArithmetic>(f, kernel_, divisor_, automaticDivisor_);
}

}  // namespace tn::filters::pixel
