// The walk of the 3 x 3 region effects: for each computed row of the region and each sample
// of the computed columns, the effect's rule reads the caller's rows above, at and below
// (as they were on entry) and the result goes into the working copy. Alpha samples are not
// written, so they come out as the copy holds them: as they went in.
#pragma once

#include <cstddef>
#include <vector>

#include "filters/pixel/EffectPixels.h"
#include "filters/pixel/WorkingCopy.h"

namespace tn::filters::pixel {

// The channel offsets of a colour, one per sample of a region row of `columns` pixels
// (alpha samples get 0), so that a rule can take the offset of sample i without a division.
inline std::vector<int> OffsetRow(uint32_t colour, int bpp, const EffectFormat& f, long long columns) {
  std::vector<int> row(static_cast<size_t>(columns * f.pixelSamples), 0);
  for (size_t i = 0; i < row.size(); ++i) {
    const int s = static_cast<int>(i % static_cast<size_t>(f.pixelSamples));
    if (s < f.channels) row[i] = ColourOffset(colour, bpp, s);
  }
  return row;
}

// rule(up, cur, down, i, ps) gives the new value of sample i of the row (ps: samples per
// pixel) for rows y0 .. y1 and columns x0 .. x1 (region coordinates, both ends included).
// The rule must only read samples of the rows y - 1 .. y + 1 that lie in the region.
template <typename S, typename Rule>
void ComputeRows(const PixelRegion& source, const WorkingCopy& copy, const EffectFormat& f,
                 long long y0, long long y1, long long x0, long long x1, Rule&& rule) {
  const std::ptrdiff_t ps = f.pixelSamples;
  const std::ptrdiff_t begin = x0 * ps, end = (x1 + 1) * ps;
  for (long long y = y0; y <= y1; ++y) {
    const SampleRow<S> up{source.Row(y > 0 ? y - 1 : y)}, cur{source.Row(y)},
        down{source.Row(y + 1 < source.height ? y + 1 : y)};
    const MutableSampleRow<S> out{copy.Row(y)};
    if (ps == 4) {
      // The copy keeps the region's alpha samples: only the colour samples are written.
      for (std::ptrdiff_t p = begin; p < end; p += 4)
        for (std::ptrdiff_t i = p; i < p + 3; ++i) out.Set(i, static_cast<S>(rule(up, cur, down, i, ps)));
    } else {
      for (std::ptrdiff_t i = begin; i < end; ++i) out.Set(i, static_cast<S>(rule(up, cur, down, i, ps)));
    }
  }
}

}  // namespace tn::filters::pixel
