#include "filters/pixel/ConvolutionEngine.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "filters/common/CpuFeatures.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TN_CONVOLUTION_AVX2 1
#endif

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

// Rounded half up after the clamp (floating-point path). A sum that is not a number
// (infinite weights of both signs) gives 0, as the vector route's conversion does.
unsigned char RoundClamp(double v) {
  if (v > 255.0) return 255;
  if (!(v >= 0.0)) return 0;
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
    v = !(v >= 0.0) ? 0.0 : v;  // not a number: 0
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


#if defined(TN_CONVOLUTION_AVX2)
// ---------------------------------------------------------------------------------------
// The AVX2 route of the rows whose kernel lies wholly inside the region: the sums of
// FilterInteriorRun (single precision, products and sums rounded tap by tap in the same
// order) eight samples a vector and 64 a step, each image row widened to floats once; the
// quotient of a positive divisor eight at a time. Pixels near the region's border go
// through FilterPixel as before. Output rows are held back until no later window reads the
// image row they replace, so no copy of the whole region is made.

#define TN_AVX2 __attribute__((target("avx2")))

TN_AVX2 void WidenRow(const unsigned char* s, long long n, float* out) {
  long long i = 0;
  for (; i + 8 <= n; i += 8)
    _mm256_storeu_ps(out + i, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i)))));
  for (; i < n; ++i) out[i] = static_cast<float>(s[i]);
}

// sums[i] = sum over the taps, in order (rows, then columns), of weight x sample, where
// rows[ky] + kx x bytes + i is the sample of tap (kx, ky) and weights[ky x columns + kx]
// its weight. n >= 8.
TN_AVX2 void SumTaps(const float* const* rows, const float* weights, int rowCount, int columns, int bytes, long long n,
                     float* sums) {
  long long i = 0;
  for (; i + 64 <= n; i += 64) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
    for (int ky = 0; ky < rowCount; ++ky)
      for (int kx = 0; kx < columns; ++kx) {
        const __m256 w = _mm256_broadcast_ss(weights + static_cast<size_t>(ky) * columns + kx);
        const float* q = rows[ky] + static_cast<long long>(kx) * bytes + i;
        a0 = _mm256_add_ps(a0, _mm256_mul_ps(w, _mm256_loadu_ps(q)));
        a1 = _mm256_add_ps(a1, _mm256_mul_ps(w, _mm256_loadu_ps(q + 8)));
        a2 = _mm256_add_ps(a2, _mm256_mul_ps(w, _mm256_loadu_ps(q + 16)));
        a3 = _mm256_add_ps(a3, _mm256_mul_ps(w, _mm256_loadu_ps(q + 24)));
        a4 = _mm256_add_ps(a4, _mm256_mul_ps(w, _mm256_loadu_ps(q + 32)));
        a5 = _mm256_add_ps(a5, _mm256_mul_ps(w, _mm256_loadu_ps(q + 40)));
        a6 = _mm256_add_ps(a6, _mm256_mul_ps(w, _mm256_loadu_ps(q + 48)));
        a7 = _mm256_add_ps(a7, _mm256_mul_ps(w, _mm256_loadu_ps(q + 56)));
      }
    _mm256_storeu_ps(sums + i, a0);
    _mm256_storeu_ps(sums + i + 8, a1);
    _mm256_storeu_ps(sums + i + 16, a2);
    _mm256_storeu_ps(sums + i + 24, a3);
    _mm256_storeu_ps(sums + i + 32, a4);
    _mm256_storeu_ps(sums + i + 40, a5);
    _mm256_storeu_ps(sums + i + 48, a6);
    _mm256_storeu_ps(sums + i + 56, a7);
  }
  // Then eight at a time, the last vector ending at n.
  for (; i < n; i += 8) {
    const long long at = std::min(i, n - 8);
    __m256 a = _mm256_setzero_ps();
    for (int ky = 0; ky < rowCount; ++ky)
      for (int kx = 0; kx < columns; ++kx) {
        const __m256 w = _mm256_broadcast_ss(weights + static_cast<size_t>(ky) * columns + kx);
        a = _mm256_add_ps(a, _mm256_mul_ps(w, _mm256_loadu_ps(rows[ky] + static_cast<long long>(kx) * bytes + at)));
      }
    _mm256_storeu_ps(sums + at, a);
  }
}

// Eight quotients, floating-point path: v = sum / divisor in single precision, clamped to
// 0 .. 255 and rounded half up (floor(v) plus one when the fraction is at least one half,
// which is floor(v + 0.5) exactly).
TN_AVX2 inline __m256i RoundedFloat(__m256 v) {
  v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
  const __m256 whole = _mm256_floor_ps(v);
  const __m256 up = _mm256_and_ps(_mm256_cmp_ps(_mm256_sub_ps(v, whole), _mm256_set1_ps(0.5f), _CMP_GE_OQ),
                                  _mm256_set1_ps(1.0f));
  return _mm256_cvttps_epi32(_mm256_add_ps(whole, up));
}
// Integer path: sums are whole numbers below 2^24 and so is the divisor, so the single
// precision quotient truncates to the integer quotient; clamped to 0 .. 255.
TN_AVX2 inline __m256i TruncatedInteger(__m256 v) {
  const __m256i q = _mm256_cvttps_epi32(v);
  return _mm256_min_epi32(_mm256_max_epi32(q, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

// The quotient by multiplying with the rounded reciprocal lies within 3 x 2^-24 of the
// quotient's size of the divided one, 2^-14 for quotients up to 256 (larger ones, and
// negative ones, give 255 and 0 either way). Where no point at which the byte changes (a
// half step, or a whole number for truncation) lies that close, both give the same byte;
// otherwise the eight are divided.
template <bool kFloat>
TN_AVX2 inline __m256i Quotients(__m256 sum, __m256 divisor, __m256 inverse) {
  const __m256 q = _mm256_mul_ps(sum, inverse);
  const __m256 near = kFloat ? _mm256_add_ps(_mm256_floor_ps(q), _mm256_set1_ps(0.5f))
                             : _mm256_round_ps(q, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m256 gap = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(q, near));
  const __m256 v = _mm256_movemask_ps(_mm256_cmp_ps(gap, _mm256_set1_ps(0x1p-14f), _CMP_LE_OQ)) == 0
                       ? q
                       : _mm256_div_ps(sum, divisor);
  return kFloat ? RoundedFloat(v) : TruncatedInteger(v);
}

// out[i] = the byte of sums[i] for i < n (n >= 32 is not needed: sums has room and defined
// values for whole steps of 32, and out has room for them). Without a finite reciprocal
// every quotient is divided.
template <bool kFloat>
TN_AVX2 void OutputPositive(const float* sums, float divisor, long long n, unsigned char* out) {
  const __m256 d = _mm256_set1_ps(divisor);
  const float inverse = 1.0f / divisor;
  const bool reciprocal = std::isfinite(inverse);
  const __m256 r = _mm256_set1_ps(reciprocal ? inverse : 0.0f);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (long long i = 0; i < n; i += 32) {
    __m256i q[4];
    for (int j = 0; j < 4; ++j) {
      const __m256 sum = _mm256_loadu_ps(sums + i + 8 * j);
      if (reciprocal)
        q[j] = Quotients<kFloat>(sum, d, r);
      else
        q[j] = kFloat ? RoundedFloat(_mm256_div_ps(sum, d)) : TruncatedInteger(_mm256_div_ps(sum, d));
    }
    const __m256i words = _mm256_packus_epi16(_mm256_packs_epi32(q[0], q[1]), _mm256_packs_epi32(q[2], q[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permutevar8x32_epi32(words, order));
  }
}
#undef TN_AVX2

// Whole-number weights w[ky][kx] = column[ky] x row[kx] with whole-number factors, when the
// kernel has that form (row: the first non-zero kernel row divided by the greatest common
// divisor of its entries; every other row must be a whole multiple of it).
bool Factor(const int32_t* w, int size, std::vector<float>* row, std::vector<float>* column) {
  int first = -1;
  for (int ky = 0; ky < size && first < 0; ++ky)
    for (int kx = 0; kx < size; ++kx)
      if (w[static_cast<size_t>(ky) * size + kx] != 0) {
        first = ky;
        break;
      }
  if (first < 0) return false;
  std::vector<long long> b(static_cast<size_t>(size));
  long long g = 0;
  int pivot = -1;
  for (int kx = 0; kx < size; ++kx) {
    b[kx] = w[static_cast<size_t>(first) * size + kx];
    long long x = std::llabs(b[kx]), y = g;
    while (y != 0) {
      const long long t = x % y;
      x = y;
      y = t;
    }
    g = x;
    if (b[kx] != 0 && pivot < 0) pivot = kx;
  }
  for (long long& v : b) v /= g;
  std::vector<long long> a(static_cast<size_t>(size));
  for (int ky = 0; ky < size; ++ky) {
    const long long p = w[static_cast<size_t>(ky) * size + pivot];
    if (p % b[pivot] != 0) return false;
    a[ky] = p / b[pivot];
    for (int kx = 0; kx < size; ++kx)
      if (static_cast<long long>(w[static_cast<size_t>(ky) * size + kx]) != a[ky] * b[kx]) return false;
  }
  row->assign(b.begin(), b.end());
  column->assign(a.begin(), a.end());
  return true;
}

template <typename A>
bool RunAvx2(const Frame& f, const typename A::Weight* kernel, typename A::Sum divisor, bool automatic) {
  const int r = f.radius, size = f.size;
  const int innerFirst = f.left + r, innerLast = f.left + f.width - size + r;
  if (size <= 0 || size > f.height || innerFirst > innerLast) return false;
  const long long n = static_cast<long long>(innerLast - innerFirst + 1) * f.bytes;
  if (n < 8) return false;
  // The sums must be those of FilterInteriorRun's single-precision form: finite weights that
  // cannot overflow a sum, and, on the integer path, whole sums below 2^24.
  const size_t taps = static_cast<size_t>(size) * size;
  std::vector<float> weights(taps);
  double reach = 0;
  for (size_t i = 0; i < taps; ++i) {
    const float w = static_cast<float>(kernel[i]);
    if (!std::isfinite(w)) return false;
    weights[i] = w;
    reach += std::fabs(static_cast<double>(w)) * 255.0;
  }
  if (!(reach < (A::kFloat ? 1e30 : 16777216.0))) return false;
  // The quotient of eight at a time: a positive divisor, every byte filtered, and on the
  // integer path a divisor exact in single precision.
  bool wide = f.channels == f.bytes && A::Positive(divisor);
  float divisorF = 0;
  if constexpr (A::kFloat) {
    wide = wide && std::isfinite(divisor);
    divisorF = divisor;
  } else {
    wide = wide && static_cast<int32_t>(divisor) < (1 << 24);
    divisorF = static_cast<float>(static_cast<int32_t>(divisor));
  }
  const size_t rowLength = static_cast<size_t>(f.width) * f.bytes;
  // A region whose copy the plain route cannot have is refused in the same way, before the
  // image is read: the copy is reserved (never touched) for the length of the call.
  std::unique_ptr<unsigned char[]> reserved(new (std::nothrow) unsigned char[rowLength * static_cast<size_t>(f.height)]);
  if (!reserved) return false;
  const long long span = n + static_cast<long long>(size - 1) * f.bytes;  // samples of a widened row
  const size_t floatRow = static_cast<size_t>(span + 8), part = static_cast<size_t>(n + 64);
  std::unique_ptr<float[]> floats(new (std::nothrow) float[floatRow * size + part]());
  std::unique_ptr<unsigned char[]> pending(new (std::nothrow) unsigned char[(rowLength + 64) * (r + 1)]);
  std::unique_ptr<const float*[]> rows(new (std::nothrow) const float*[size]);
  // A whole-number kernel that is the product of a column and a row of whole numbers is
  // applied as the two: its rows' sums once per image row, then the column over them.
  std::vector<float> rowFactors, columnFactors;
  bool separable = false;
  if constexpr (!A::kFloat) separable = Factor(kernel, size, &rowFactors, &columnFactors);
  std::unique_ptr<float[]> rowSums(separable ? new (std::nothrow) float[floatRow * size]() : nullptr);
  if (!floats || !pending || !rows || (separable && !rowSums)) return false;
  float* sums = floats.get() + floatRow * size;
  auto outRow = [&](int y) { return pending.get() + (rowLength + 64) * static_cast<size_t>((y - f.top) % (r + 1)); };
  auto floatSlot = [&](int y) { return floats.get() + floatRow * static_cast<size_t>((y - f.top) % size); };
  int widened = f.top;  // rows top .. widened - 1 have been widened (the last size of them are kept)
  for (int y = f.top; y < f.top + f.height; ++y) {
    unsigned char* out = outRow(y);
    const bool fullRows = y - r >= f.top && y - r + size <= f.top + f.height;
    int x = f.left;
    if (fullRows) {
      for (; widened < y - r + size; ++widened) {
        WidenRow(f.Pixel(innerFirst - r, widened), span, floatSlot(widened));
        if (separable) {
          const float* row = floatSlot(widened);
          SumTaps(&row, rowFactors.data(), 1, size, f.bytes, n,
                  rowSums.get() + floatRow * static_cast<size_t>((widened - f.top) % size));
        }
      }
      for (int ky = 0; ky < size; ++ky) rows[ky] = floatSlot(y - r + ky);
      for (; x < innerFirst; ++x)
        FilterPixel<A>(f, kernel, divisor, automatic, x, y, out + static_cast<size_t>(x - f.left) * f.bytes);
      if (separable) {
        // The sums of the taps as the column factors applied to the row sums of the window's
        // rows: exact, since every partial sum is a whole number below 2^24.
        for (int ky = 0; ky < size; ++ky) rows[ky] = rowSums.get() + floatRow * static_cast<size_t>((y - r + ky - f.top) % size);
        SumTaps(rows.get(), columnFactors.data(), size, 1, f.bytes, n, sums);
      } else {
        SumTaps(rows.get(), weights.data(), size, size, f.bytes, n, sums);
      }
      unsigned char* run = out + static_cast<size_t>(innerFirst - f.left) * f.bytes;
      if (wide) {
        OutputPositive<A::kFloat>(sums, divisorF, n, run);
      } else {
        const unsigned char* centre = f.Pixel(innerFirst, y);
        for (long long i = 0, c = 0; i < n; ++i) {
          run[i] = c < f.channels ? A::Output(A::FromExactFloat(sums[i]), divisor, automatic) : centre[i];
          if (++c == f.bytes) c = 0;
        }
      }
      x = innerLast + 1;
    } else {
      // Rows are widened only for full windows; a later full row widens from its first row.
      widened = std::max(widened, y - r + 1);
    }
    for (; x < f.left + f.width; ++x)
      FilterPixel<A>(f, kernel, divisor, automatic, x, y, out + static_cast<size_t>(x - f.left) * f.bytes);
    // Image row y - r is read by no later output.
    if (y - r >= f.top)
      std::memcpy(f.bits + static_cast<std::ptrdiff_t>(y - r) * f.stride + static_cast<std::ptrdiff_t>(f.left) * f.bytes,
                  outRow(y - r), rowLength);
  }
  for (int y = std::max(f.top, f.top + f.height - r); y < f.top + f.height; ++y)
    std::memcpy(f.bits + static_cast<std::ptrdiff_t>(y) * f.stride + static_cast<std::ptrdiff_t>(f.left) * f.bytes,
                outRow(y), rowLength);
  return true;
}
#endif  // TN_CONVOLUTION_AVX2

template <typename A>
int Run(const Frame& f, const typename A::Weight* kernel, typename A::Sum divisor,
        bool automatic) {
#if defined(TN_CONVOLUTION_AVX2)
  if (HaveAvx2() && RunAvx2<A>(f, kernel, divisor, automatic)) return 0;
#endif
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
