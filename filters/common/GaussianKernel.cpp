// Integer Gaussian kernel and exact line convolutions.
//
// Every output is floor(sum(weight x sample) / divisor) capped at the sample maximum, the sum
// taken in unsigned 64 bits. A pass picks the cheapest arithmetic that gives exactly that:
//  - 16-bit lanes when every sum of 8-bit samples stays below 2^16;
//  - 32-bit lanes when every sum stays below 2^31;
//  - split, for 8-bit samples under larger weights: the longest run of equal weights is
//    applied to a running (box) sum of its samples, every other weight is cut into 16-bit
//    halves whose sums each fit 32 bits, and the parts are joined per output in 64 bits;
//  - plain 64-bit arithmetic per tap, as the rule is written, for everything else (16-bit
//    samples under large weights, sums that may wrap).
// A symmetric centred kernel adds the two samples of each weight pair first. Divisions are
// multiplications by reciprocals chosen to be exact for every sum a pass can produce.
#include "filters/common/GaussianKernel.h"

#include "filters/common/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace tn::filters {
namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;

// ---------------------------------------------------------------------------------------
// Samples

// 16-bit samples of caller buffers need not be aligned: they are read byte-wise.
class Samples16 {
 public:
  Samples16() = default;
  Samples16(const uint16_t* p) : p_(reinterpret_cast<const unsigned char*>(p)) {}  // NOLINT
  explicit Samples16(const unsigned char* p) : p_(p) {}
  uint16_t operator[](long long i) const {
    uint16_t v;
    std::memcpy(&v, p_ + 2 * i, 2);
    return v;
  }

 private:
  const unsigned char* p_ = nullptr;
};

template <typename T>
struct Sample;
template <>
struct Sample<uint8_t> {
  using Pointer = const uint8_t*;
  static constexpr u64 kMax = 255;
  static Pointer At(const unsigned char* p) { return p; }
};
template <>
struct Sample<uint16_t> {
  using Pointer = Samples16;
  static constexpr u64 kMax = 65535;
  static Pointer At(const unsigned char* p) { return Samples16(p); }
};

// ---------------------------------------------------------------------------------------
// Division

// q = floor(sum / divisor) as (int)(sum x inverse + half) with inverse = 1 / divisor and
// half = 0.5 / divisor rounded to the floating type: the rounding error, below 3 ulp of the
// quotient, stays under half / 2 while the sum is below 2^23 / 3 (float) or 2^53 / 6
// (double) and the divisor is exact in the type, so the half step lifts exact quotients clear of the integer below and keeps
// every other quotient under the integer above.
template <typename F>
struct Reciprocal {
  F inverse, half;
  explicit Reciprocal(u64 divisor)
      : inverse(static_cast<F>(1) / static_cast<F>(divisor)), half(static_cast<F>(0.5) / static_cast<F>(divisor)) {}
};
// Bounds with a margin below 2^24 / 6 and 2^53 / 6; the divisor must be exact in the type.
constexpr u64 kFloatExactSums = 1ull << 21;
constexpr u64 kDoubleExactSums = 1ull << 50;
constexpr u64 kFloatExactDivisors = 1ull << 24;
constexpr u64 kDoubleExactDivisors = 1ull << 53;

// ---------------------------------------------------------------------------------------
// Plans

enum class Arithmetic { k16, k32, kSplit, kPlain };

// One weight applied to one tap, or to the sum of two taps (b >= 0).
struct Term {
  uint32_t weight;
  int a;
  int b;
};

struct Plan {
  Arithmetic arithmetic = Arithmetic::kPlain;
  std::vector<uint32_t> weights;  // as given (plain route)
  std::vector<Term> terms;        // 16/32-bit lanes: every tap; split: taps outside the box
  std::vector<Term> pairs;        // 16-bit lanes, byte weights: two taps a term (weight b << 8 | a)
  std::vector<Term> high, low;    // split: 16-bit halves of the terms, zero halves dropped
  std::vector<Term> halves;       // split: the terms again, weight = high half << 16 | low half
  int boxFirst = 0, boxLast = -1;  // split: taps of one equal weight, applied to a box sum
  uint32_t boxWeight = 0;
  u64 divisor = 1;

  Plan(const uint32_t* k, int n, int firstOffset, u64 v, bool bytes) : weights(k, k + n), divisor(v) {
    u64 weightSum = 0;
    uint32_t largest = 0;
    for (int t = 0; t < n; ++t) {
      weightSum += k[t];
      largest = std::max(largest, k[t]);
    }
    const u128 maxSum = static_cast<u128>(weightSum) * (bytes ? 255 : 65535);
    if (bytes && maxSum <= 0xFFFF && v <= 0xFFFF) {
      arithmetic = Arithmetic::k16;
      terms = Terms(k, 0, n - 1, n, firstOffset);
      pairs = BytePairs(k, n);
    } else if (maxSum < (1ull << 31) && v < kDoubleExactDivisors) {
      arithmetic = Arithmetic::k32;
      terms = Terms(k, 0, n - 1, n, firstOffset);
    } else if (bytes && maxSum < kDoubleExactSums && v < kDoubleExactDivisors) {
      // The longest run of equal weights goes to the box sum.
      for (int t = 0; t < n;) {
        int e = t;
        while (e + 1 < n && k[e + 1] == k[t]) ++e;
        if (e - t > boxLast - boxFirst) boxFirst = t, boxLast = e;
        t = e + 1;
      }
      if (boxLast - boxFirst < 2) boxFirst = 0, boxLast = -1;  // not worth a box
      boxWeight = boxLast >= boxFirst ? k[boxFirst] : 0;
      // Taps outside the box, in halves.
      std::vector<uint32_t> rest(k, k + n);
      for (int t = boxFirst; t <= boxLast; ++t) rest[t] = 0;
      u64 highSum = 0, lowSum = 0;
      for (const Term& term : Terms(rest.data(), 0, n - 1, n, firstOffset)) {
        const int taps = term.b >= 0 ? 2 : 1;
        halves.push_back(term);
        if (term.weight >> 16) high.push_back({term.weight >> 16, term.a, term.b});
        if (term.weight & 0xFFFF) low.push_back({term.weight & 0xFFFF, term.a, term.b});
        highSum += static_cast<u64>(term.weight >> 16) * taps;
        lowSum += static_cast<u64>(term.weight & 0xFFFF) * taps;
      }
      // Each part is summed in 32 bits and read as a signed value.
      const u64 boxSum = static_cast<u64>(boxLast - boxFirst + 1) * 255;
      if (highSum * 255 < (1ull << 31) && lowSum * 255 < (1ull << 31) && boxSum < (1ull << 31)) {
        arithmetic = Arithmetic::kSplit;
      } else {
        high.clear();
        low.clear();
        halves.clear();
      }
    }
  }

  // The taps two by two for byte multiplies that add each pair into a 16-bit lane: every
  // weight below 128 and every pair's sum of products below 2^15, the heaviest tap paired
  // with the lightest. Empty when the weights do not allow it.
  static std::vector<Term> BytePairs(const uint32_t* k, int n) {
    std::vector<int> order;
    for (int t = 0; t < n; ++t) {
      if (k[t] > 127) return {};
      if (k[t] != 0) order.push_back(t);
    }
    std::sort(order.begin(), order.end(), [&](int a, int b) { return k[a] > k[b] || (k[a] == k[b] && a < b); });
    std::vector<Term> out;
    for (size_t i = 0, j = order.size(); i < j; ++i) {
      const int a = order[i];
      const int b = j - 1 > i ? order[--j] : a;  // an odd one out is paired with itself, weight 0
      const uint32_t wb = b == a ? 0 : k[b];
      if ((k[a] + wb) * 255 > 32767) return {};
      out.push_back({wb << 8 | k[a], a, b});
    }
    return out;
  }

  // Terms for taps first..last with non-zero weights, pairing mirrored taps of a centred
  // kernel whose weights agree.
  static std::vector<Term> Terms(const uint32_t* k, int first, int last, int n, int firstOffset) {
    std::vector<Term> out;
    const bool centred = n % 2 == 1 && firstOffset == -(n / 2);
    const int c = n / 2;
    for (int t = first; t <= last; ++t) {
      if (k[t] == 0) continue;
      if (centred && t != c && k[2 * c - t] == k[t]) {
        if (t < c) out.push_back({k[t], t, 2 * c - t});
        continue;
      }
      out.push_back({k[t], t, -1});
    }
    return out;
  }
};

// ---------------------------------------------------------------------------------------
// Line kernels: `count` outputs from tap lines (tap t of output i at taps[t][i]).

constexpr int kBlock = 64;


// acc[j] (First: =, else +=) weight x (a[i + j] (+ b[i + j])) for j < m.
template <bool First, typename Acc, typename P>
inline void AddTerm(Acc* acc, const Term& term, const P* taps, long long i, int m) {
  const Acc w = static_cast<Acc>(term.weight);
  const P a = taps[term.a];
  if (term.b < 0) {
    for (int j = 0; j < m; ++j) {
      const Acc v = static_cast<Acc>(w * static_cast<Acc>(a[i + j]));
      acc[j] = First ? v : static_cast<Acc>(acc[j] + v);
    }
  } else {
    const P b = taps[term.b];
    for (int j = 0; j < m; ++j) {
      const Acc v = static_cast<Acc>(w * static_cast<Acc>(static_cast<Acc>(a[i + j]) + static_cast<Acc>(b[i + j])));
      acc[j] = First ? v : static_cast<Acc>(acc[j] + v);
    }
  }
}

// The sum of the terms into acc (all zero without terms).
template <typename Acc, typename P>
inline void AddTerms(Acc* acc, const std::vector<Term>& terms, const P* taps, long long i, int m) {
  if (terms.empty()) {
    for (int j = 0; j < m; ++j) acc[j] = 0;
    return;
  }
  AddTerm<true>(acc, terms[0], taps, i, m);
  for (size_t n = 1; n < terms.size(); ++n) AddTerm<false>(acc, terms[n], taps, i, m);
}

// floor(n / d) for 16-bit n and 1 <= d < 2^16 by Granlund and Montgomery's method: a 16-bit
// multiplier, one high product, one subtraction, one addition and two shifts.
struct Divider16 {
  uint16_t multiplier = 0;
  int shift1 = 0, shift2 = 0;
  explicit Divider16(u64 d) {
    int l = 0;
    while ((1ull << l) < d) ++l;  // ceil(log2 d)
    multiplier = static_cast<uint16_t>(((1ull << 16) * ((1ull << l) - d)) / d + 1);
    shift1 = std::min(l, 1);
    shift2 = std::max(l - 1, 0);
  }
  uint16_t operator()(uint16_t n) const {
    const uint16_t t = static_cast<uint16_t>((static_cast<uint32_t>(n) * multiplier) >> 16);
    return static_cast<uint16_t>((t + (static_cast<uint16_t>(n - t) >> shift1)) >> shift2);
  }
};

// 16-bit lanes: every sum below 2^16, the divisor below 2^16.
void Line16Scalar(const Plan& plan, const uint8_t* const* taps, long long from, long long count, uint8_t* out) {
  const Divider16 d(plan.divisor);
  for (long long i = from; i < count; ++i) {
    uint16_t acc = 0;
    for (const Term& term : plan.terms) {
      const uint16_t p = static_cast<uint16_t>(taps[term.a][i] + (term.b >= 0 ? taps[term.b][i] : 0));
      acc = static_cast<uint16_t>(acc + static_cast<uint16_t>(term.weight * p));
    }
    out[i] = static_cast<uint8_t>(std::min<uint16_t>(d(acc), 255));
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// 16 outputs a step with SSE2 (every x86-64 processor has it).
long long Line16Sse2(const Plan& plan, const uint8_t* const* taps, long long count, uint8_t* out) {
  const Divider16 d(plan.divisor);
  const __m128i multiplier = _mm_set1_epi16(static_cast<short>(d.multiplier));
  const __m128i shift1 = _mm_cvtsi32_si128(d.shift1), shift2 = _mm_cvtsi32_si128(d.shift2);
  const __m128i zero = _mm_setzero_si128(), cap = _mm_set1_epi16(255);
  long long i = 0;
  for (; i + 16 <= count; i += 16) {
    __m128i lo = zero, hi = zero;
    for (const Term& term : plan.terms) {
      const __m128i w = _mm_set1_epi16(static_cast<short>(term.weight));
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps[term.a] + i));
      __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
      if (term.b >= 0) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps[term.b] + i));
        alo = _mm_add_epi16(alo, _mm_unpacklo_epi8(b, zero));
        ahi = _mm_add_epi16(ahi, _mm_unpackhi_epi8(b, zero));
      }
      lo = _mm_add_epi16(lo, _mm_mullo_epi16(alo, w));
      hi = _mm_add_epi16(hi, _mm_mullo_epi16(ahi, w));
    }
    auto divide = [&](__m128i n) {
      const __m128i t = _mm_mulhi_epu16(n, multiplier);
      const __m128i q = _mm_srl_epi16(_mm_add_epi16(t, _mm_srl_epi16(_mm_sub_epi16(n, t), shift1)), shift2);
      return _mm_sub_epi16(q, _mm_subs_epu16(q, cap));  // min(q, 255)
    };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(divide(lo), divide(hi)));
  }
  return i;
}

// 32 outputs a step with AVX2, where the processor has it.
__attribute__((target("avx2"))) long long Line16Avx2(const Plan& plan, const uint8_t* const* taps, long long count,
                                                     uint8_t* out) {
  const Divider16 d(plan.divisor);
  const __m256i multiplier = _mm256_set1_epi16(static_cast<short>(d.multiplier));
  const __m128i shift1 = _mm_cvtsi32_si128(d.shift1), shift2 = _mm_cvtsi32_si128(d.shift2);
  const __m256i cap = _mm256_set1_epi16(255);
  long long i = 0;
  for (; i + 32 <= count; i += 32) {
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
    for (const Term& term : plan.terms) {
      const __m256i w = _mm256_set1_epi16(static_cast<short>(term.weight));
      const __m128i* pa = reinterpret_cast<const __m128i*>(taps[term.a] + i);
      __m256i alo = _mm256_cvtepu8_epi16(_mm_loadu_si128(pa)), ahi = _mm256_cvtepu8_epi16(_mm_loadu_si128(pa + 1));
      if (term.b >= 0) {
        const __m128i* pb = reinterpret_cast<const __m128i*>(taps[term.b] + i);
        alo = _mm256_add_epi16(alo, _mm256_cvtepu8_epi16(_mm_loadu_si128(pb)));
        ahi = _mm256_add_epi16(ahi, _mm256_cvtepu8_epi16(_mm_loadu_si128(pb + 1)));
      }
      lo = _mm256_add_epi16(lo, _mm256_mullo_epi16(alo, w));
      hi = _mm256_add_epi16(hi, _mm256_mullo_epi16(ahi, w));
    }
    const __m256i tlo = _mm256_mulhi_epu16(lo, multiplier), thi = _mm256_mulhi_epu16(hi, multiplier);
    const __m256i qlo = _mm256_srl_epi16(_mm256_add_epi16(tlo, _mm256_srl_epi16(_mm256_sub_epi16(lo, tlo), shift1)), shift2);
    const __m256i qhi = _mm256_srl_epi16(_mm256_add_epi16(thi, _mm256_srl_epi16(_mm256_sub_epi16(hi, thi), shift1)), shift2);
    // packus works per 128-bit half: restore the order of the 64-bit quarters.
    const __m256i packed = _mm256_packus_epi16(_mm256_min_epu16(qlo, cap), _mm256_min_epu16(qhi, cap));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(packed, 0xD8));
  }
  return i;
}

// 32 outputs a step with AVX2 from pairs of taps: the bytes of the two taps interleaved and
// multiplied by their byte weights, each pair adding into one 16-bit lane (unpack works per
// 128-bit half, so the lanes hold outputs 0-7 and 16-23, then 8-15 and 24-31, which the
// final pack puts back in order). kPairs pairs, their tap lines and weights held locally.
template <int kPairs>
__attribute__((target("avx2"))) long long Line16PairsAvx2(const Plan& plan, const uint8_t* const* taps,
                                                          long long count, uint8_t* out) {
  const Divider16 d(plan.divisor);
  const __m256i multiplier = _mm256_set1_epi16(static_cast<short>(d.multiplier));
  const __m128i shift1 = _mm_cvtsi32_si128(d.shift1), shift2 = _mm_cvtsi32_si128(d.shift2);
  const __m256i cap = _mm256_set1_epi16(255);
  const uint8_t* a[kPairs];
  const uint8_t* b[kPairs];
  __m256i w[kPairs];
  for (int p = 0; p < kPairs; ++p) {
    a[p] = taps[plan.pairs[p].a];
    b[p] = taps[plan.pairs[p].b];
    w[p] = _mm256_set1_epi16(static_cast<short>(plan.pairs[p].weight));
  }
  long long i = 0;
  for (; i + 32 <= count; i += 32) {
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
    for (int p = 0; p < kPairs; ++p) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a[p] + i));
      const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b[p] + i));
      lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(x, y), w[p]));
      hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(x, y), w[p]));
    }
    const __m256i tlo = _mm256_mulhi_epu16(lo, multiplier), thi = _mm256_mulhi_epu16(hi, multiplier);
    const __m256i qlo = _mm256_srl_epi16(_mm256_add_epi16(tlo, _mm256_srl_epi16(_mm256_sub_epi16(lo, tlo), shift1)), shift2);
    const __m256i qhi = _mm256_srl_epi16(_mm256_add_epi16(thi, _mm256_srl_epi16(_mm256_sub_epi16(hi, thi), shift1)), shift2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_packus_epi16(_mm256_min_epu16(qlo, cap), _mm256_min_epu16(qhi, cap)));
  }
  return i;
}

// The pair route for up to 8 pairs (the byte weights leave at most 16 taps in any case
// where it is exact and fast; longer kernels take the 16-bit route).
long long Line16Pairs(const Plan& plan, const uint8_t* const* taps, long long count, uint8_t* out) {
  switch (plan.pairs.size()) {
    case 1: return Line16PairsAvx2<1>(plan, taps, count, out);
    case 2: return Line16PairsAvx2<2>(plan, taps, count, out);
    case 3: return Line16PairsAvx2<3>(plan, taps, count, out);
    case 4: return Line16PairsAvx2<4>(plan, taps, count, out);
    case 5: return Line16PairsAvx2<5>(plan, taps, count, out);
    case 6: return Line16PairsAvx2<6>(plan, taps, count, out);
    case 7: return Line16PairsAvx2<7>(plan, taps, count, out);
    case 8: return Line16PairsAvx2<8>(plan, taps, count, out);
    default: return Line16Avx2(plan, taps, count, out);
  }
}

#endif

void Line16(const Plan& plan, const uint8_t* const* taps, int count, uint8_t* out) {
  long long done = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  if (HaveAvx2())
    done = plan.pairs.empty() ? Line16Avx2(plan, taps, count, out) : Line16Pairs(plan, taps, count, out);
  else
    done = Line16Sse2(plan, taps, count, out);
#endif
  Line16Scalar(plan, taps, done, count, out);
}

template <typename T, typename P>
void Line32(const Plan& plan, const P* taps, int count, T* out) {
  const double cap = static_cast<double>(Sample<T>::kMax);
  const Reciprocal<double> r(plan.divisor);
  for (long long i = 0; i < count; i += kBlock) {
    const int m = static_cast<int>(std::min<long long>(kBlock, count - i));
    uint32_t acc[kBlock];
    AddTerms(acc, plan.terms, taps, i, m);
    for (int j = 0; j < m; ++j)
      out[i + j] = static_cast<T>(static_cast<int32_t>(std::min(static_cast<double>(static_cast<int32_t>(acc[j])) * r.inverse + r.half, cap)));
  }
}

// Outputs from..count - 1 of the split route; box[i] is the sum of the samples under the box
// taps for output i (null without a box). The parts are joined in double precision, exact
// below 2^53 (see Reciprocal).
void LineSplitPlain(const Plan& plan, const uint8_t* const* taps, const uint32_t* box, long long from, long long count,
                    uint8_t* out) {
  const Reciprocal<double> r(plan.divisor);
  const double boxWeight = plan.boxWeight;
  for (long long i = from; i < count; i += kBlock) {
    const int m = static_cast<int>(std::min<long long>(kBlock, count - i));
    uint32_t high[kBlock], low[kBlock];
    AddTerms(high, plan.high, taps, i, m);
    AddTerms(low, plan.low, taps, i, m);
    if (box) {
      for (int j = 0; j < m; ++j) {
        const double sum = static_cast<double>(static_cast<int32_t>(box[i + j])) * boxWeight +
                           static_cast<double>(static_cast<int32_t>(high[j])) * 65536.0 +
                           static_cast<double>(static_cast<int32_t>(low[j]));
        out[i + j] = static_cast<uint8_t>(static_cast<int32_t>(std::min(sum * r.inverse + r.half, 255.0)));
      }
    } else {
      for (int j = 0; j < m; ++j) {
        const double sum = static_cast<double>(static_cast<int32_t>(high[j])) * 65536.0 +
                           static_cast<double>(static_cast<int32_t>(low[j]));
        out[i + j] = static_cast<uint8_t>(static_cast<int32_t>(std::min(sum * r.inverse + r.half, 255.0)));
      }
    }
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// 16 outputs a step with AVX2. The 32-bit products come out of the 16-bit multiplies in the
// lane order of unpacklo/unpackhi (outputs 0-3 and 8-11, then 4-7 and 12-15); the box
// is brought into that order and the final packs restore the natural one.
__attribute__((target("avx2"))) long long LineSplitAvx2(const Plan& plan, const uint8_t* const* taps,
                                                        const uint32_t* box, long long count, uint8_t* out) {
  const Reciprocal<double> r(plan.divisor);
  const __m256d inverse = _mm256_set1_pd(r.inverse), half = _mm256_set1_pd(r.half);
  const __m256d boxWeight = _mm256_set1_pd(static_cast<double>(plan.boxWeight));
  const __m256d shift16 = _mm256_set1_pd(65536.0), cap = _mm256_set1_pd(255.0);
  long long i = 0;
  for (; i + 16 <= count; i += 16) {
    __m256i highA = _mm256_setzero_si256(), highB = highA, lowA = highA, lowB = highA;
    for (const Term& term : plan.halves) {
      __m256i p = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(taps[term.a] + i)));
      if (term.b >= 0)
        p = _mm256_add_epi16(p, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(taps[term.b] + i))));
      if (term.weight >> 16) {
        const __m256i w = _mm256_set1_epi16(static_cast<short>(term.weight >> 16));
        const __m256i lo = _mm256_mullo_epi16(p, w), hi = _mm256_mulhi_epu16(p, w);
        highA = _mm256_add_epi32(highA, _mm256_unpacklo_epi16(lo, hi));
        highB = _mm256_add_epi32(highB, _mm256_unpackhi_epi16(lo, hi));
      }
      if (term.weight & 0xFFFF) {
        const __m256i w = _mm256_set1_epi16(static_cast<short>(term.weight & 0xFFFF));
        const __m256i lo = _mm256_mullo_epi16(p, w), hi = _mm256_mulhi_epu16(p, w);
        lowA = _mm256_add_epi32(lowA, _mm256_unpacklo_epi16(lo, hi));
        lowB = _mm256_add_epi32(lowB, _mm256_unpackhi_epi16(lo, hi));
      }
    }
    __m256i boxA = _mm256_setzero_si256(), boxB = boxA;
    if (box) {
      const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(box + i));
      const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(box + i + 8));
      boxA = _mm256_permute2x128_si256(b0, b1, 0x20);
      boxB = _mm256_permute2x128_si256(b0, b1, 0x31);
    }
    __m128i q[4];
    const __m256i parts[2][3] = {{boxA, highA, lowA}, {boxB, highB, lowB}};
    for (int g = 0; g < 2; ++g)
      for (int h = 0; h < 2; ++h) {
        const __m128i bx = h ? _mm256_extracti128_si256(parts[g][0], 1) : _mm256_castsi256_si128(parts[g][0]);
        const __m128i hg = h ? _mm256_extracti128_si256(parts[g][1], 1) : _mm256_castsi256_si128(parts[g][1]);
        const __m128i lw = h ? _mm256_extracti128_si256(parts[g][2], 1) : _mm256_castsi256_si128(parts[g][2]);
        __m256d sum = _mm256_mul_pd(_mm256_cvtepi32_pd(bx), boxWeight);
        sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_cvtepi32_pd(hg), shift16));
        sum = _mm256_add_pd(sum, _mm256_cvtepi32_pd(lw));
        const __m256d quotient = _mm256_min_pd(_mm256_add_pd(_mm256_mul_pd(sum, inverse), half), cap);
        q[g * 2 + h] = _mm256_cvttpd_epi32(quotient);
      }
    // q[0], q[1]: outputs 0-3, 8-11; q[2], q[3]: 4-7, 12-15.
    const __m128i o03 = q[0], o811 = q[1], o47 = q[2], o1215 = q[3];
    const __m128i first = _mm_packs_epi32(o03, o47), second = _mm_packs_epi32(o811, o1215);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(first, second));
  }
  return i;
}
#endif

void LineSplit(const Plan& plan, const uint8_t* const* taps, const uint32_t* box, int count, uint8_t* out) {
  long long done = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  if (HaveAvx2()) done = LineSplitAvx2(plan, taps, box, count, out);
#endif
  LineSplitPlain(plan, taps, box, done, count, out);
}

template <typename T, typename P>
void LinePlain(const Plan& plan, const P* taps, int count, T* out) {
  const int n = static_cast<int>(plan.weights.size());
  for (long long i = 0; i < count; ++i) {
    u64 sum = 0;
    for (int t = 0; t < n; ++t) sum += static_cast<u64>(plan.weights[t]) * taps[t][i];
    out[i] = static_cast<T>(std::min<u64>(sum / plan.divisor, Sample<T>::kMax));
  }
}

template <typename T, typename P>
void RunLine(const Plan& plan, const P* taps, const uint32_t* box, int count, T* out) {
  if constexpr (sizeof(T) == 1) {
    switch (plan.arithmetic) {
      case Arithmetic::k16: return Line16(plan, taps, count, out);
      case Arithmetic::k32: return Line32(plan, taps, count, out);
      case Arithmetic::kSplit: return LineSplit(plan, taps, box, count, out);
      case Arithmetic::kPlain: return LinePlain(plan, taps, count, out);
    }
  } else {
    if (plan.arithmetic == Arithmetic::k32) return Line32(plan, taps, count, out);
    return LinePlain(plan, taps, count, out);
  }
}

// ---------------------------------------------------------------------------------------
// Passes

long long Clamp(long long v, long long lo, long long hi) { return v < lo ? lo : v > hi ? hi : v; }

// Kernels far longer than their block would need tap tables far larger than the block:
// those take the direct route, which clamps every tap on the fly.
constexpr long long kMaxTapTable = 1 << 22;

template <typename T>
typename Sample<T>::Pointer SampleAt(const unsigned char* source, long long stride, long long row, long long column,
                                     int spp) {
  return Sample<T>::At(source + row * stride + column * spp * static_cast<long long>(sizeof(T)));
}

template <typename T>
void Store(unsigned char* destination, long long i, u64 value) {
  const T v = static_cast<T>(std::min<u64>(value, Sample<T>::kMax));
  std::memcpy(destination + i * static_cast<long long>(sizeof(T)), &v, sizeof(T));
}

struct Block {
  const unsigned char* source;
  long long sourceStride;
  unsigned char* destination;
  long long destinationStride;
  const uint32_t* kernel;
  int length, firstOffset, firstColumn, lastColumn, firstRow, lastRow, spp;
  u64 divisor;
  long long width() const { return static_cast<long long>(lastColumn) - firstColumn + 1; }
};

template <typename T>
void DirectRows(const Block& b) {
  for (long long y = b.firstRow; y <= b.lastRow; ++y)
    for (long long x = 0; x < b.width(); ++x)
      for (int s = 0; s < b.spp; ++s) {
        u64 sum = 0;
        for (int t = 0; t < b.length; ++t) {
          const long long c = Clamp(b.firstColumn + x + b.firstOffset + t, b.firstColumn, b.lastColumn);
          sum += static_cast<u64>(b.kernel[t]) * SampleAt<T>(b.source, b.sourceStride, y, c, b.spp)[s];
        }
        Store<T>(b.destination + (y - b.firstRow) * b.destinationStride, x * b.spp + s, sum / b.divisor);
      }
}

template <typename T>
void DirectColumns(const Block& b) {
  for (long long y = b.firstRow; y <= b.lastRow; ++y)
    for (long long i = 0; i < b.width() * b.spp; ++i) {
      u64 sum = 0;
      for (int t = 0; t < b.length; ++t) {
        const long long r = Clamp(y + b.firstOffset + t, b.firstRow, b.lastRow);
        sum += static_cast<u64>(b.kernel[t]) * SampleAt<T>(b.source, b.sourceStride, r, b.firstColumn, b.spp)[i];
      }
      Store<T>(b.destination + (y - b.firstRow) * b.destinationStride, i, sum / b.divisor);
    }
}

// One block row at a time along the rows: the row is copied into a padded line (edge
// pixels repeated), whose tap lines are then offsets into it.
template <typename T>
class RowConvolver {
 public:
  RowConvolver(const uint32_t* kernel, int length, int firstOffset, int firstColumn, int lastColumn, int spp,
               u64 divisor)
      : plan_(kernel, length, firstOffset, divisor, sizeof(T) == 1),
        spp_(spp),
        firstColumn_(firstColumn),
        lastColumn_(lastColumn),
        count_((static_cast<long long>(lastColumn) - firstColumn + 1) * spp),
        columns_(static_cast<long long>(lastColumn) - firstColumn + length),
        boxed_(plan_.arithmetic == Arithmetic::kSplit && plan_.boxLast >= plan_.boxFirst),
        ext_(static_cast<size_t>(columns_ * spp)),
        line_(sizeof(T) == 1 ? 0 : static_cast<size_t>(count_)),
        box_(boxed_ ? static_cast<size_t>(count_) : 0),
        taps_(static_cast<size_t>(length)) {
    for (int t = 0; t < length; ++t) taps_[t] = ext_.data() + static_cast<long long>(t) * spp;
    start_ = static_cast<long long>(firstColumn) + firstOffset;
    head_ = Clamp(firstColumn - start_, 0, columns_);
    tail_ = Clamp(lastColumn - start_ + 1, head_, columns_);
  }

  // rowBytes: the source row (column 0); out: the block's output row.
  void Run(const unsigned char* rowBytes, unsigned char* out) {
    const long long spp = spp_;
    const typename Sample<T>::Pointer row = Sample<T>::At(rowBytes);
    T* e = ext_.data();
    for (long long j = 0; j < head_; ++j)
      for (int s = 0; s < spp; ++s) e[j * spp + s] = row[firstColumn_ * spp + s];
    std::memcpy(e + head_ * spp, rowBytes + (start_ + head_) * spp * static_cast<long long>(sizeof(T)),
                static_cast<size_t>((tail_ - head_) * spp) * sizeof(T));
    for (long long j = tail_; j < columns_; ++j)
      for (int s = 0; s < spp; ++s) e[j * spp + s] = row[lastColumn_ * spp + s];
    if (boxed_) {
      // A running sum per channel: one sample enters the box and one leaves it per column.
      const long long outputs = count_ / spp;
      for (long long c = 0; c < spp; ++c) {
        uint32_t run = 0;
        for (long long t = plan_.boxFirst; t <= plan_.boxLast; ++t) run += e[t * spp + c];
        const T* enter = e + (plan_.boxLast + 1) * spp + c;
        const T* leave = e + plan_.boxFirst * spp + c;
        uint32_t* bx = box_.data() + c;
        bx[0] = run;
        for (long long x = 1; x < outputs; ++x) {
          run += static_cast<uint32_t>(enter[(x - 1) * spp]) - leave[(x - 1) * spp];
          bx[x * spp] = run;
        }
      }
    }
    if constexpr (sizeof(T) == 1) {
      RunLine<T, const T*>(plan_, taps_.data(), boxed_ ? box_.data() : nullptr, static_cast<int>(count_), out);
    } else {
      RunLine<T, const T*>(plan_, taps_.data(), nullptr, static_cast<int>(count_), line_.data());
      std::memcpy(out, line_.data(), static_cast<size_t>(count_) * sizeof(T));
    }
  }

 private:
  Plan plan_;
  long long spp_, firstColumn_, lastColumn_, count_, columns_;
  bool boxed_;
  std::vector<T> ext_, line_;
  std::vector<uint32_t> box_;
  std::vector<const T*> taps_;
  long long start_ = 0, head_ = 0, tail_ = 0;
};

// One block row at a time down the columns. Run must be called for the block rows in order
// from the first (the box sum is carried from one row to the next); rowAt(r) gives block row
// r, clamped into the block, at the block's first column.
template <typename T>
class ColumnConvolver {
 public:
  using P = typename Sample<T>::Pointer;

  ColumnConvolver(const uint32_t* kernel, int length, int firstOffset, long long count, u64 divisor)
      : plan_(kernel, length, firstOffset, divisor, sizeof(T) == 1),
        length_(length),
        firstOffset_(firstOffset),
        count_(count),
        boxed_(plan_.arithmetic == Arithmetic::kSplit && plan_.boxLast >= plan_.boxFirst),
        line_(sizeof(T) == 1 ? 0 : static_cast<size_t>(count)),
        box_(boxed_ ? static_cast<size_t>(count) : 0),
        taps_(static_cast<size_t>(length)) {}

  template <typename RowAt>
  void Run(long long y, bool first, const RowAt& rowAt, unsigned char* out) {
    for (int t = 0; t < length_; ++t) taps_[t] = Sample<T>::At(rowAt(y + firstOffset_ + t));
    if constexpr (sizeof(T) == 1) {
      if (boxed_) {
        uint32_t* bx = box_.data();
        if (first) {
          for (long long i = 0; i < count_; ++i) bx[i] = 0;
          for (int t = plan_.boxFirst; t <= plan_.boxLast; ++t)
            for (long long i = 0; i < count_; ++i) bx[i] += taps_[t][i];
        } else {
          // One row enters the box, one leaves it.
          const uint8_t* enter = taps_[plan_.boxLast];
          const uint8_t* leave = rowAt(y - 1 + firstOffset_ + plan_.boxFirst);
          for (long long i = 0; i < count_; ++i) bx[i] = bx[i] + enter[i] - leave[i];
        }
      }
      RunLine<T, P>(plan_, taps_.data(), boxed_ ? box_.data() : nullptr, static_cast<int>(count_), out);
    } else {
      RunLine<T, P>(plan_, taps_.data(), nullptr, static_cast<int>(count_), line_.data());
      std::memcpy(out, line_.data(), static_cast<size_t>(count_) * sizeof(T));
    }
  }

 private:
  Plan plan_;
  int length_, firstOffset_;
  long long count_;
  bool boxed_;
  std::vector<T> line_;
  std::vector<uint32_t> box_;
  std::vector<P> taps_;
};

template <typename T>
void Rows(const Block& b) {
  const long long count = b.width() * b.spp;
  if (count > 0x7FFFFFFF || (b.width() + b.length) * b.spp > kMaxTapTable * 16) return DirectRows<T>(b);
  RowConvolver<T> rows(b.kernel, b.length, b.firstOffset, b.firstColumn, b.lastColumn, b.spp, b.divisor);
  for (long long y = b.firstRow; y <= b.lastRow; ++y)
    rows.Run(b.source + y * b.sourceStride, b.destination + (y - b.firstRow) * b.destinationStride);
}

template <typename T>
void Columns(const Block& b) {
  const long long count = b.width() * b.spp;
  if (count > 0x7FFFFFFF || b.length > kMaxTapTable) return DirectColumns<T>(b);
  ColumnConvolver<T> columns(b.kernel, b.length, b.firstOffset, count, b.divisor);
  auto rowAt = [&](long long r) {
    return b.source + Clamp(r, b.firstRow, b.lastRow) * b.sourceStride +
           static_cast<long long>(b.firstColumn) * b.spp * static_cast<long long>(sizeof(T));
  };
  for (long long y = b.firstRow; y <= b.lastRow; ++y)
    columns.Run(y, y == b.firstRow, rowAt, b.destination + (y - b.firstRow) * b.destinationStride);
}

// Both passes of a centred kernel over a region, in place: the row pass runs a few rows
// ahead of the column pass into a ring of rows, and output row y is written once every row
// it reads has been through the row pass.
template <typename T>
void Separable(unsigned char* image, long long stride, int left, int top, int width, int height, int spp,
               const uint32_t* kernel, int length, u64 divisor) {
  const int radius = length / 2;
  const long long count = static_cast<long long>(width) * spp;
  const long long rowBytes = count * static_cast<long long>(sizeof(T));
  const long long slots = std::min<long long>(length + 1, height);
  std::vector<unsigned char> ring(static_cast<size_t>(slots * rowBytes));
  RowConvolver<T> rows(kernel, length, -radius, left, left + width - 1, spp, divisor);
  ColumnConvolver<T> columns(kernel, length, -radius, count, divisor);
  auto ringRow = [&](long long r) { return ring.data() + (Clamp(r, 0, height - 1) % slots) * rowBytes; };
  long long done = -1;  // last region row through the row pass
  for (long long y = 0; y < height; ++y) {
    const long long need = std::min<long long>(y + radius, height - 1);
    for (; done < need; ++done)
      rows.Run(image + (top + done + 1) * stride, ringRow(done + 1));
    columns.Run(y, y == 0, ringRow, image + (top + y) * stride + static_cast<long long>(left) * spp * sizeof(T));
  }
}

// Common checks; true when the pass is complete without convolving.
bool Trivial(const Block& b, int sampleBytes) {
  if (b.lastRow < b.firstRow || b.lastColumn < b.firstColumn || b.spp <= 0 || b.destination == nullptr) return true;
  if (b.length <= 0) {
    const size_t bytes = static_cast<size_t>(b.width() * b.spp * sampleBytes);
    for (long long y = 0; y <= static_cast<long long>(b.lastRow) - b.firstRow; ++y)
      std::memset(b.destination + y * b.destinationStride, 0, bytes);
    return true;
  }
  return b.source == nullptr || b.kernel == nullptr || b.divisor == 0;
}

bool Run(bool rows, int sampleBits, const Block& b) {
  const int bytes = sampleBits == 16 ? 2 : 1;
  if (Trivial(b, bytes)) return true;
  try {
    if (rows) {
      if (bytes == 2) Rows<uint16_t>(b);
      else Rows<uint8_t>(b);
    } else {
      if (bytes == 2) Columns<uint16_t>(b);
      else Columns<uint8_t>(b);
    }
  } catch (const std::bad_alloc&) {
    return false;  // every working line is allocated before the first output is written
  }
  return true;
}

}  // namespace

bool ConvolveSeparable(int sampleBits, unsigned char* image, long long stride, int left, int top, int width,
                       int height, int samplesPerPixel, const unsigned int* kernel, int kernelLength,
                       unsigned long long divisor) {
  if (width <= 0 || height <= 0 || samplesPerPixel <= 0 || image == nullptr || kernel == nullptr ||
      kernelLength <= 0 || kernelLength % 2 == 0 || divisor == 0)
    return true;
  try {
    if (sampleBits == 16)
      Separable<uint16_t>(image, stride, left, top, width, height, samplesPerPixel, kernel, kernelLength, divisor);
    else
      Separable<uint8_t>(image, stride, left, top, width, height, samplesPerPixel, kernel, kernelLength, divisor);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool ConvolveRows(int sampleBits, const unsigned char* source, long long sourceStride,
                  unsigned char* destination, long long destinationStride,
                  const unsigned int* kernel, int kernelLength, int firstOffset, int firstColumn,
                  int lastColumn, int firstRow, int lastRow, int samplesPerPixel,
                  unsigned long long divisor) {
  return Run(true, sampleBits,
             {source, sourceStride, destination, destinationStride, kernel, kernelLength, firstOffset,
              firstColumn, lastColumn, firstRow, lastRow, samplesPerPixel, divisor});
}

bool ConvolveColumns(int sampleBits, const unsigned char* source, long long sourceStride,
                     unsigned char* destination, long long destinationStride,
                     const unsigned int* kernel, int kernelLength, int firstOffset,
                     int firstColumn, int lastColumn, int firstRow, int lastRow,
                     int samplesPerPixel, unsigned long long divisor) {
  return Run(false, sampleBits,
             {source, sourceStride, destination, destinationStride, kernel, kernelLength, firstOffset,
              firstColumn, lastColumn, firstRow, lastRow, samplesPerPixel, divisor});
}

}  // namespace tn::filters

unsigned int* Create1DGaussianKernel(double sigma, int count, unsigned long long* sum) {
  if (sum == nullptr) return nullptr;
  const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  double* g = static_cast<double*>(std::malloc(std::max<size_t>(n, 1) * sizeof(double)));
  if (g == nullptr) return nullptr;
  const int half = count / 2;
  for (size_t i = 0; i < n; ++i) {
    const double o = static_cast<double>(static_cast<long long>(i) - half);
    g[i] = std::exp(o * o / (-2 * sigma * sigma)) / (sigma * 2.5066282731988805);
  }
  auto* weights = static_cast<unsigned int*>(std::malloc(std::max<size_t>(n, 1) * sizeof(unsigned int)));
  if (weights == nullptr) {
    std::free(g);
    return nullptr;
  }
  const long long outer = static_cast<long long>(half) * half;
  for (size_t i = 0; i < n; ++i) {
    double w = g[i] / g[0];
    if (std::isnan(w)) {
      // Both values underflowed to 0 (a tiny sigma): the true ratio exp((outer^2 - o^2) /
      // 2 sigma^2) is 1 for the outermost offsets and beyond the cap for every other one.
      const long long o = static_cast<long long>(i) - half;
      w = o * o == outer ? 1.0 : 4294967295.0;
    }
    if (w > 4294967295.0) w = 4294967295.0;  // capped, then truncated
    if (w < 0) w = 0;
    weights[i] = static_cast<unsigned int>(w);
    *sum += weights[i];
  }
  std::free(g);
  return weights;
}

void ConvoluteHLines8Channels(const unsigned char* source, unsigned char* destination,
                              const unsigned int* kernel, int kernelLength, int firstOffset,
                              int lastColumn, int lastRow, int samplesPerPixel, int firstColumn,
                              int firstRow, int sourceStride, int destinationStride,
                              unsigned long long divisor) {
  tn::filters::ConvolveRows(8, source, sourceStride, destination, destinationStride, kernel,
                            kernelLength, firstOffset, firstColumn, lastColumn, firstRow, lastRow,
                            samplesPerPixel, divisor);
}

void ConvoluteHLines16Channels(const unsigned char* source, unsigned char* destination,
                               const unsigned int* kernel, int kernelLength, int firstOffset,
                               int lastColumn, int lastRow, int samplesPerPixel, int firstColumn,
                               int firstRow, int sourceStride, int destinationStride,
                               unsigned long long divisor) {
  tn::filters::ConvolveRows(16, source, sourceStride, destination, destinationStride, kernel,
                            kernelLength, firstOffset, firstColumn, lastColumn, firstRow, lastRow,
                            samplesPerPixel, divisor);
}

void ConvoluteVLines8Channels(const unsigned char* source, unsigned char* destination,
                              const unsigned int* kernel, int kernelLength, int firstOffset,
                              int lastColumn, int lastRow, int samplesPerPixel, int firstColumn,
                              int firstRow, int sourceStride, int destinationStride,
                              unsigned long long divisor) {
  tn::filters::ConvolveColumns(8, source, sourceStride, destination, destinationStride, kernel,
                               kernelLength, firstOffset, firstColumn, lastColumn, firstRow,
                               lastRow, samplesPerPixel, divisor);
}

void ConvoluteVLines16Channels(const unsigned char* source, unsigned char* destination,
                               const unsigned int* kernel, int kernelLength, int firstOffset,
                               int lastColumn, int lastRow, int samplesPerPixel, int firstColumn,
                               int firstRow, int sourceStride, int destinationStride,
                               unsigned long long divisor) {
  tn::filters::ConvolveColumns(16, source, sourceStride, destination, destinationStride, kernel,
                               kernelLength, firstOffset, firstColumn, lastColumn, firstRow,
                               lastRow, samplesPerPixel, divisor);
}
