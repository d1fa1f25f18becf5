// Emboss and engrave: a signed difference of same-channel source samples plus the channel's
// offset, through the streamed 3 x 3 frame.
#include <algorithm>
#include <cstdlib>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "filters/pixel/NeighbourhoodWalk.h"
#include "filters/pixel/RegionEffects.h"

namespace tn::filters::pixel {

namespace {

// The plain members on 8-bit rows, samples [begin, end): out = min(|off + p - q|, 255) with
// p the sample and q its lower-right neighbour (emboss) or the reverse (engrave). Sixteen
// samples a step in 16-bit lanes (the sum lies in -255 .. 510), the absolute value as the
// larger of v and -v, the cut at 255 by the saturating pack; then the scalar remainder.
void PlainRow8(const uint8_t* cur, const uint8_t* down, const uint8_t* off, uint8_t* out, std::ptrdiff_t begin,
               std::ptrdiff_t end, std::ptrdiff_t ps, bool engrave) {
  const uint8_t* p = engrave ? down + ps : cur;
  const uint8_t* q = engrave ? cur : down + ps;
  std::ptrdiff_t i = begin;
#if defined(__SSE2__)
  if (VectorPathsEnabled()) {
    const __m128i zero = _mm_setzero_si128();
    auto load = [](const uint8_t* a) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(a)); };
    for (; i + 16 <= end; i += 16) {
      const __m128i o = load(off + i), a = load(p + i), b = load(q + i);
      __m128i lanes[2];
      for (int part = 0; part < 2; ++part) {
        auto widen = [&](__m128i x) { return part == 0 ? _mm_unpacklo_epi8(x, zero) : _mm_unpackhi_epi8(x, zero); };
        const __m128i v = _mm_sub_epi16(_mm_add_epi16(widen(o), widen(a)), widen(b));
        lanes[part] = _mm_max_epi16(v, _mm_sub_epi16(zero, v));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lanes[0], lanes[1]));
    }
  }
#endif
  for (; i < end; ++i) out[i] = static_cast<uint8_t>(std::min(std::abs(off[i] + p[i] - q[i]), 255));
  if (ps == 4)
    for (std::ptrdiff_t a = begin + 3; a < end; a += 4) out[a] = cur[a];
}

template <typename S>
void ComputeEmboss(const PixelRegion& region, StreamedRows& copy, const EffectFormat& f,
                   uint32_t colour, EmbossKind kind) {
  const long long w = region.width, h = region.height;
  const int max = f.max;
  const bool plain = kind == EmbossKind::kEmboss || kind == EmbossKind::kEngrave;
  // The plain members stop one column earlier at 32 and 64 bpp.
  const long long x0 = plain ? 0 : 1;
  const long long x1 = plain ? (f.pixelSamples == 4 ? w - 3 : w - 2) : w - 2;
  if (h < 3 || x1 < x0) return;
  const std::vector<int> offsets = OffsetRow(colour, region.bpp, f, w);
  const int* off = offsets.data();
  if (std::is_same_v<S, uint8_t> && plain) {
    const std::vector<uint8_t> byteOffsets(offsets.begin(), offsets.end());
    const std::ptrdiff_t ps = f.pixelSamples;
    for (long long y = 1; y <= h - 2; ++y) {
      PlainRow8(region.Row(y), region.Row(y + 1), byteOffsets.data(), copy.Begin(y), x0 * ps, (x1 + 1) * ps, ps,
                kind == EmbossKind::kEngrave);
      copy.End(y);
    }
    return;
  }
  switch (kind) {
    case EmbossKind::kEmboss:
      ComputeRows<S>(region, copy, f, 1, h - 2, x0, x1, [&](auto, auto cur, auto down, auto i, auto ps) {
        return std::min(std::abs(off[i] + cur[i] - down[i + ps]), max);
      });
      break;
    case EmbossKind::kEngrave:
      ComputeRows<S>(region, copy, f, 1, h - 2, x0, x1, [&](auto, auto cur, auto down, auto i, auto ps) {
        return std::min(std::abs(off[i] + down[i + ps] - cur[i]), max);
      });
      break;
    case EmbossKind::kEmbossMore:
      ComputeRows<S>(region, copy, f, 1, h - 2, x0, x1, [&](auto up, auto cur, auto down, auto i, auto ps) {
        const int v = off[i] + up[i - ps] + cur[i - ps] + down[i - ps] - up[i + ps] - cur[i + ps] -
                      down[i + ps];
        return std::clamp(v, 0, max);
      });
      break;
    case EmbossKind::kEngraveMore:
      ComputeRows<S>(region, copy, f, 1, h - 2, x0, x1, [&](auto up, auto cur, auto down, auto i, auto ps) {
        const int v = off[i] + up[i + ps] + cur[i + ps] + down[i + ps] - up[i - ps] - cur[i - ps] -
                      down[i - ps];
        return std::clamp(v, 0, max);
      });
      break;
  }
}

}  // namespace

int Emboss(const PixelRegion& region, uint32_t colour, EmbossKind kind) {
  return RunInStreamedRows(region, [&](StreamedRows& copy) {
    EffectFormat f;
    if (!EffectFormatOf(region.bpp, &f)) return;
    // The engrave members compute the byte depths only.
    const bool engrave = kind == EmbossKind::kEngrave || kind == EmbossKind::kEngraveMore;
    if (engrave && f.words) return;
    WithSampleType(f, [&](auto tag) { ComputeEmboss<decltype(tag)>(region, copy, f, colour, kind); });
  });
}

}  // namespace tn::filters::pixel
