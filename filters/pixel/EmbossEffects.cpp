// Emboss and engrave: a signed difference of same-channel source samples plus the channel's
// offset, through the working-copy frame.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "filters/pixel/NeighbourhoodWalk.h"
#include "filters/pixel/RegionEffects.h"

namespace tn::filters::pixel {

namespace {

template <typename S>
void ComputeEmboss(const PixelRegion& region, const WorkingCopy& copy, const EffectFormat& f,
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
  return RunInWorkingCopy(region, [&](const WorkingCopy& copy) {
    EffectFormat f;
    if (!EffectFormatOf(region.bpp, &f)) return;
    // The engrave members compute the byte depths only.
    const bool engrave = kind == EmbossKind::kEngrave || kind == EmbossKind::kEngraveMore;
    if (engrave && f.words) return;
    WithSampleType(f, [&](auto tag) { ComputeEmboss<decltype(tag)>(region, copy, f, colour, kind); });
  });
}

}  // namespace tn::filters::pixel
