// Contour effects through the streamed 3 x 3 frame: the eight-neighbour Laplacian added to a
// background colour, and the morphological gradient (centre minus its darkest neighbour).
#include <algorithm>

#include "filters/pixel/NeighbourhoodWalk.h"
#include "filters/pixel/RegionEffects.h"

namespace tn::filters::pixel {

namespace {

// Here i counts samples, and ps is the distance to the same channel of the next pixel. Eight
// 16-bit samples add up to at most 524280, well within an int.
template <typename Row>
inline int NeighbourSum(const Row& up, const Row& cur, const Row& down, std::ptrdiff_t i, std::ptrdiff_t ps) {
  return up[i - ps] + up[i] + up[i + ps] + cur[i - ps] + cur[i + ps] + down[i - ps] + down[i] + down[i + ps];
}

template <typename Row>
inline int NeighbourMin(const Row& up, const Row& cur, const Row& down, std::ptrdiff_t i, std::ptrdiff_t ps) {
  int m = std::min({up[i - ps], up[i], up[i + ps], cur[i - ps]});
  // A braced std::min needs a single type, and m is an int, so the remaining samples are cast to
  // match it.
  return std::min({m, static_cast<int>(cur[i + ps]), static_cast<int>(down[i - ps]),
                   static_cast<int>(down[i]), static_cast<int>(down[i + ps])});
}

// Regions under 3 x 3 have no pixel with eight neighbours, so the rule is not run for them or for
// an unsupported depth. The test sits inside the callback, so the returned status is still that of
// RunInStreamedRows.
template <typename Rule>
int RunContour(const PixelRegion& region, Rule&& rule) {
  return RunInStreamedRows(region, [&](StreamedRows& copy) {
    EffectFormat f;
    if (!EffectFormatOf(region.bpp, &f) || region.width < 3 || region.height < 3) return;
    WithSampleType(f, [&](auto tag) { rule(tag, copy, f); });
  });
}

}  // namespace

int Contour(const PixelRegion& region, uint32_t colour) {
  return RunContour(region, [&](auto tag, StreamedRows& copy, const EffectFormat& f) {
    using S = decltype(tag);
    const std::vector<int> offsets = OffsetRow(colour, region.bpp, f, region.width);
    const int* off = offsets.data();
    const int max = f.max;
    ComputeRows<S>(region, copy, f, 1, region.height - 2, 1, region.width - 2,
                   [&](auto up, auto cur, auto down, auto i, auto ps) {
                     // A flat area cancels to zero and shows the plain background. With offset
                     // 128, centre 100 and neighbours of 90 the result is 128 + 800 - 720 = 208;
                     // the sum can leave the sample range on both sides, hence the clamp.
                     return std::clamp(off[i] + 8 * cur[i] - NeighbourSum(up, cur, down, i, ps), 0, max);
                   });
  });
}

int ConnectedContour(const PixelRegion& region) {
  RunContour(region, [&](auto tag, StreamedRows& copy, const EffectFormat& f) {
    using S = decltype(tag);
    ComputeRows<S>(region, copy, f, 1, region.height - 2, 1, region.width - 2,
                   [](auto up, auto cur, auto down, auto i, auto ps) {
                     // Only the lower bound is needed: a centre of 40 among neighbours of 50 would
                     // give -10, while the difference can never exceed the centre itself.
                     return std::max(cur[i] - NeighbourMin(up, cur, down, i, ps), 0);
                   });
  });
  return 0;
}

}  // namespace tn::filters::pixel
