#include "filters/pixel/FixedFilters.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "filters/common/CpuFeatures.h"
#include "filters/common/TovanicStatus.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TN_FIXED_AVX2 1
#endif

namespace tn::filters::pixel {
namespace {

struct Weights {
  double centre;   // weight of C
  double edge;     // weight of each edge neighbour
  double corner;   // weight of each corner neighbour
  double divisor;
};

// Numerators in double precision are exact (every term is a whole number far below 2^53), and
// so is the truncating quotient.
// Samples of a row, which need not be aligned.
template <typename T>
struct Samples {
  const unsigned char* p;
  double operator[](int i) const {
    T v;
    std::memcpy(&v, p + static_cast<std::ptrdiff_t>(i) * sizeof(T), sizeof(T));
    return v;
  }
};

template <typename T>
void FilterRow(const unsigned char* up, const unsigned char* mid, const unsigned char* down,
               unsigned char* out, int samples, int step, int filtered, const Weights& w,
               double maximum) {
  const Samples<T> u{up}, m{mid}, d{down};
  for (int i = 0; i < samples; ++i) {
    T value;
    if (filtered < step && i % step >= filtered) {
      value = static_cast<T>(m[i]);
    } else {
      const double edges = u[i] + d[i] + m[i - step] + m[i + step];
      const double corners = u[i - step] + u[i + step] + d[i - step] + d[i + step];
      const double numerator = w.centre * m[i] + w.edge * edges + w.corner * corners;
      double q = static_cast<double>(static_cast<long long>(numerator / w.divisor));
      if (q < 0) q = 0;
      if (q > maximum) q = maximum;
      value = static_cast<T>(q);
    }
    std::memcpy(out + static_cast<std::ptrdiff_t>(i) * sizeof(T), &value, sizeof(T));
  }
}

// 8-bit samples, every sample filtered, weights small enough for 32-bit numerators: plain
// integer sums the compiler can vectorise; the truncating quotient through double precision
// is exact.
void FilterRow8(const unsigned char* u, const unsigned char* m, const unsigned char* d,
                unsigned char* o, int samples, int step, const Weights& w) {
  const int32_t centre = static_cast<int32_t>(w.centre);
  const int32_t edge = static_cast<int32_t>(w.edge);
  const int32_t corner = static_cast<int32_t>(w.corner);
  const double divisor = w.divisor;
  for (int i = 0; i < samples; ++i) {
    const int32_t edges = u[i] + d[i] + m[i - step] + m[i + step];
    const int32_t corners = u[i - step] + u[i + step] + d[i - step] + d[i + step];
    const int32_t numerator = centre * m[i] + edge * edges + corner * corners;
    int32_t q = static_cast<int32_t>(static_cast<double>(numerator) / divisor);
    q = q < 0 ? 0 : (q > 255 ? 255 : q);
    o[i] = static_cast<unsigned char>(q);
  }
}


#if defined(TN_FIXED_AVX2)
// ---------------------------------------------------------------------------------------
// The AVX2 route for 8-bit samples: 32 samples a step in 16-bit lanes, when every numerator
// fits a signed 16-bit lane and the divisor is at most 128. The numerator is first clamped
// to 0 .. 256 divisor - 1, which leaves the clamped quotient as it was, and the truncating
// division is a multiply-high by a reciprocal checked on every value of that range. Rows
// are read from the image as they were: each output row is held back until the next one is
// computed.

#define TN_AVX2 __attribute__((target("avx2")))

struct Narrow {
  int16_t centre, edge, corner;
  int16_t limit;      // 256 divisor - 1
  uint16_t multiple;  // quotient = (n x multiple) >> 16 >> shift; 0: the divisor is 1
  int shift;
};

// The 16-bit form of the weights, when it gives exactly the results of the plain route.
bool NarrowWeights(const Weights& w, Narrow* out) {
  const double reach = 255.0 * (std::fabs(w.centre) + 4 * std::fabs(w.edge) + 4 * std::fabs(w.corner));
  if (!(reach <= 32767.0) || !(w.divisor >= 1 && w.divisor <= 128)) return false;
  const int d = static_cast<int>(w.divisor);
  out->centre = static_cast<int16_t>(w.centre);
  out->edge = static_cast<int16_t>(w.edge);
  out->corner = static_cast<int16_t>(w.corner);
  out->limit = static_cast<int16_t>(256 * d - 1);
  if (d == 1) {
    out->multiple = 0;
    out->shift = 0;
    return true;
  }
  for (int shift = 0; shift < 16; ++shift) {
    const uint32_t m = static_cast<uint32_t>(((1ull << (16 + shift)) + d - 1) / d);
    if (m > 0xFFFF) break;
    bool exact = true;
    for (uint32_t n = 0; n < 256u * d && exact; ++n) exact = ((n * m) >> (16 + shift)) == n / d;
    if (exact) {
      out->multiple = static_cast<uint16_t>(m);
      out->shift = shift;
      return true;
    }
  }
  return false;
}

TN_AVX2 inline __m256i Widen(const unsigned char* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// 16 outputs from the samples at i of the three rows.
TN_AVX2 inline __m256i Sixteen(const unsigned char* u, const unsigned char* m, const unsigned char* d, int step,
                               const Narrow& n) {
  const __m256i edges =
      _mm256_add_epi16(_mm256_add_epi16(Widen(u), Widen(d)), _mm256_add_epi16(Widen(m - step), Widen(m + step)));
  const __m256i corners = _mm256_add_epi16(_mm256_add_epi16(Widen(u - step), Widen(u + step)),
                                           _mm256_add_epi16(Widen(d - step), Widen(d + step)));
  __m256i v = _mm256_add_epi16(
      _mm256_add_epi16(_mm256_mullo_epi16(Widen(m), _mm256_set1_epi16(n.centre)),
                       _mm256_mullo_epi16(edges, _mm256_set1_epi16(n.edge))),
      _mm256_mullo_epi16(corners, _mm256_set1_epi16(n.corner)));
  v = _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), _mm256_set1_epi16(n.limit));
  if (n.multiple != 0)
    v = _mm256_srl_epi16(_mm256_mulhi_epu16(v, _mm256_set1_epi16(static_cast<int16_t>(n.multiple))),
                         _mm_cvtsi32_si128(n.shift));
  return v;
}

// 32 outputs at i (samples i - step .. i + 32 + step of each row are read); with keepAlpha
// every fourth byte is the centre's.
TN_AVX2 inline void ThirtyTwo(const unsigned char* u, const unsigned char* m, const unsigned char* d, int step,
                              const Narrow& n, bool keepAlpha, unsigned char* out) {
  const __m256i lo = Sixteen(u, m, d, step, n), hi = Sixteen(u + 16, m + 16, d + 16, step, n);
  __m256i v = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
  if (keepAlpha)
    v = _mm256_blendv_epi8(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m)),
                           _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
}

TN_AVX2 void FilterRowAvx2(const unsigned char* u, const unsigned char* m, const unsigned char* d,
                           unsigned char* out, long long samples, int step, const Narrow& n, bool keepAlpha) {
  long long i = 0;
  for (; i + 32 <= samples; i += 32) ThirtyTwo(u + i, m + i, d + i, step, n, keepAlpha, out + i);
  // The last step ends at the last sample (keepAlpha keeps the phase: samples is a
  // multiple of 4 there, and so is samples - 32).
  if (i < samples) ThirtyTwo(u + samples - 32, m + samples - 32, d + samples - 32, step, n, keepAlpha, out + samples - 32);
}

// The filter over rows top + 1 .. top + height - 2 with 32 or more samples a row.
TN_AVX2 bool FilterAvx2(unsigned char* bits, int stride, int left, int top, int width, int height, int step,
                        const Narrow& n, bool keepAlpha) {
  const long long samples = static_cast<long long>(width - 2) * step;
  // A region whose copy the plain route cannot have is refused in the same way, before the
  // image is read: the copy is reserved (never touched) for the length of the call.
  std::unique_ptr<unsigned char[]> reserved(
      new (std::nothrow) unsigned char[static_cast<size_t>(samples) * static_cast<size_t>(height - 2)]);
  std::unique_ptr<unsigned char[]> rows(new (std::nothrow) unsigned char[static_cast<size_t>(2 * samples)]);
  if (!reserved || !rows) return false;
  auto at = [&](long long y) {
    return bits + static_cast<std::ptrdiff_t>(y) * stride + (static_cast<std::ptrdiff_t>(left) + 1) * step;
  };
  for (long long y = top + 1; y < top + height - 1; ++y) {
    unsigned char* out = rows.get() + ((y - top) % 2) * samples;
    FilterRowAvx2(at(y - 1), at(y), at(y + 1), out, samples, step, n, keepAlpha);
    // Row y - 1 has been read for the last time.
    if (y > top + 1) std::memcpy(at(y - 1), rows.get() + ((y - 1 - top) % 2) * samples, static_cast<size_t>(samples));
  }
  const long long last = top + height - 2;
  std::memcpy(at(last), rows.get() + ((last - top) % 2) * samples, static_cast<size_t>(samples));
  return true;
}
#undef TN_AVX2
#endif  // TN_FIXED_AVX2

}  // namespace

int32_t ApplyFixedFilter(FixedFilter filter, int level, unsigned char* bits, int bpp, int stride,
                         int left, int top, int width, int height) {
  if (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32 && bpp != 48 && bpp != 64)
    return kStatusInvalidArgument;
  const double l = level;
  Weights w{};
  switch (filter) {
    case FixedFilter::kBlur: w = {0, 1, 1, 8}; break;
    case FixedFilter::kSmooth: w = {1, 1, 0, 5}; break;
    case FixedFilter::kSoften: w = {101 - l, 1, 0, 105 - l}; break;
    case FixedFilter::kSharpen: w = {l + 24, -2, -2, l + 8}; break;
    case FixedFilter::kEdgeEnhance: w = {l + 9, -1, -1, l + 1}; break;
  }
  // A level that leaves no positive divisor has no meaning; it is refused.
  if (w.divisor <= 0) return kStatusInvalidArgument;
  if (width <= 0 || height <= 0) return kStatusOk;
  if (bits == nullptr) return kStatusInvalidArgument;
  if (bpp == 1 || width < 3 || height < 3) return kStatusOk;

  const int sampleSize = bpp >= 48 ? 2 : 1;
  const int step = bpp / 8 / sampleSize;  // samples per pixel
  const int filtered = filter == FixedFilter::kBlur ? step : (step < 3 ? step : 3);
#if defined(TN_FIXED_AVX2)
  Narrow narrow;
  if (sampleSize == 1 && static_cast<long long>(width - 2) * step >= 32 && HaveAvx2() && NarrowWeights(w, &narrow) &&
      FilterAvx2(bits, stride, left, top, width, height, step, narrow, filtered < step))
    return kStatusOk;
#endif
  const size_t pixelBytes = static_cast<size_t>(bpp / 8);
  const size_t innerBytes = static_cast<size_t>(width - 2) * pixelBytes;
  std::unique_ptr<unsigned char[]> copy(
      new (std::nothrow) unsigned char[innerBytes * static_cast<size_t>(height - 2)]);
  if (!copy) return kStatusOutOfMemory;
  auto at = [&](int y, int x) {
    return bits + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * pixelBytes;
  };
  const int samples = (width - 2) * step;
  for (int y = top + 1; y < top + height - 1; ++y) {
    unsigned char* out = copy.get() + static_cast<size_t>(y - top - 1) * innerBytes;
    if (sampleSize == 1 && filtered == step && std::fabs(w.centre) < 1048576.0)
      FilterRow8(at(y - 1, left + 1), at(y, left + 1), at(y + 1, left + 1), out, samples, step, w);
    else if (sampleSize == 1)
      FilterRow<uint8_t>(at(y - 1, left + 1), at(y, left + 1), at(y + 1, left + 1), out, samples,
                         step, filtered, w, 255.0);
    else
      FilterRow<uint16_t>(at(y - 1, left + 1), at(y, left + 1), at(y + 1, left + 1), out,
                          samples, step, filtered, w, 65535.0);
  }
  for (int y = top + 1; y < top + height - 1; ++y)
    std::memcpy(at(y, left + 1), copy.get() + static_cast<size_t>(y - top - 1) * innerBytes,
                innerBytes);
  return kStatusOk;
}

}  // namespace tn::filters::pixel
