// Relief through the working-copy frame: the diagonal kernel
//    2  1  0
//    1  1 -1
//    0 -1 -2
// on each colour channel, halved toward zero and lifted by 50 (12850 at 16 bits), clamped to
// the channel's range. 8-bit rows run 16 samples at a time on SSE2 lanes with a scalar
// remainder; both give the same bytes.
#include <algorithm>
#include <atomic>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "filters/pixel/NeighbourhoodWalk.h"
#include "filters/pixel/RegionEffects.h"

namespace tn::filters::pixel {

namespace {

std::atomic<bool> g_vectorPaths{true};

// Kernel sum at sample i of the rows (pixel step ps).
template <typename Row>
inline int Kernel(const Row& up, const Row& cur, const Row& down, std::ptrdiff_t i, std::ptrdiff_t ps) {
  return 2 * up[i - ps] + up[i] + cur[i - ps] + cur[i] - cur[i + ps] - down[i] - 2 * down[i + ps];
}

inline int Map8(int v) {
  if (v > 411) return 255;
  return std::max(v / 2, -50) + 50;
}

inline int Map16(int v) {
  if (v > 105371) return 65535;
  return std::max(v / 2, -12850) + 12850;
}

// One 8-bit row, samples [begin, end) of the region row; returns where the scalar part must
// start. Sixteen samples a lane: v in 16-bit lanes (it lies in -1020 .. 1275), halved toward
// zero, plus 50, then packed with unsigned saturation, which is the clamp to 0 .. 255.
std::ptrdiff_t ReliefRow8Vector(const uint8_t* up, const uint8_t* cur, const uint8_t* down, uint8_t* out,
                                std::ptrdiff_t begin, std::ptrdiff_t end, std::ptrdiff_t ps) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i fifty = _mm_set1_epi16(50);
  auto half = [&](__m128i v) {
    // Toward zero: add 1 to negative values before the arithmetic shift.
    return _mm_srai_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 15)), 1);
  };
  auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  std::ptrdiff_t i = begin;
  for (; i + 16 <= end; i += 16) {
    const __m128i a = load(up + i - ps), b = load(up + i), c = load(cur + i - ps), d = load(cur + i),
                  e = load(cur + i + ps), g = load(down + i), k = load(down + i + ps);
    __m128i lanes[2];
    for (int part = 0; part < 2; ++part) {
      auto widen = [&](__m128i x) { return part == 0 ? _mm_unpacklo_epi8(x, zero) : _mm_unpackhi_epi8(x, zero); };
      const __m128i a16 = widen(a), k16 = widen(k);
      __m128i v = _mm_add_epi16(_mm_add_epi16(a16, a16), widen(b));
      v = _mm_add_epi16(v, _mm_add_epi16(widen(c), widen(d)));
      v = _mm_sub_epi16(v, _mm_add_epi16(widen(e), widen(g)));
      v = _mm_sub_epi16(v, _mm_add_epi16(k16, k16));
      lanes[part] = _mm_add_epi16(half(v), fifty);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lanes[0], lanes[1]));
  }
  return i;
#else
  (void)up, (void)cur, (void)down, (void)out, (void)end, (void)ps;
  return begin;
#endif
}

void ComputeRelief8(const PixelRegion& region, StreamedRows& rows, const EffectFormat& f) {
  const long long w = region.width, h = region.height;
  const std::ptrdiff_t ps = f.pixelSamples;
  const std::ptrdiff_t begin = ps, end = (w - 1) * ps;
  const bool vector = VectorPathsEnabled();
  for (long long y = 1; y <= h - 2; ++y) {
    const uint8_t *up = region.Row(y - 1), *cur = region.Row(y), *down = region.Row(y + 1);
    uint8_t* out = rows.Begin(y);
    std::ptrdiff_t i = vector ? ReliefRow8Vector(up, cur, down, out, begin, end, ps) : begin;
    for (; i < end; ++i) out[i] = static_cast<uint8_t>(Map8(Kernel(up, cur, down, i, ps)));
    if (ps == 4)
      for (std::ptrdiff_t a = begin + 3; a < end; a += 4) out[a] = cur[a];
    rows.End(y);
  }
}

}  // namespace

void SetVectorPathsForTesting(bool enabled) { g_vectorPaths.store(enabled, std::memory_order_relaxed); }
bool VectorPathsEnabled() { return g_vectorPaths.load(std::memory_order_relaxed); }

int Relief(const PixelRegion& region) {
  EffectFormat f;
  const bool computed = EffectFormatOf(region.bpp, &f) && region.bpp != 8 && region.width >= 3 && region.height >= 3;
  const PixelRegion source = SourceRegionOf(region);
  auto map16 = [](auto up, auto cur, auto down, auto i, auto ps) { return Map16(Kernel(up, cur, down, i, ps)); };
  if (source.stride != region.stride) {
    // An odd stride at 16-bit samples: the sources lie apart from the rows written, so the
    // whole region is copied first.
    return RunInWorkingCopy(region, [&](const WorkingCopy& copy) {
      CopyRows rows{copy};
      if (computed) ComputeRows<uint16_t>(source, rows, f, 1, region.height - 2, 1, region.width - 2, map16);
    });
  }
  return RunInStreamedRows(region, [&](StreamedRows& rows) {
    if (!computed) return;
    if (!f.words)
      ComputeRelief8(source, rows, f);
    else
      ComputeRows<uint16_t>(source, rows, f, 1, region.height - 2, 1, region.width - 2, map16);
  });
}

}  // namespace tn::filters::pixel
