// Block and line effects: the mosaic (cells aligned to multiples of the block size in image
// coordinates, through the working-copy frame) and the scan-line darkening (in place).
#include <algorithm>
#include <cstring>
#include <vector>

#include "filters/pixel/EffectPixels.h"
#include "filters/pixel/PixelMemory.h"
#include "filters/pixel/RegionEffects.h"
#include "filters/pixel/WorkingCopy.h"

namespace tn::filters::pixel {

namespace {

// The largest multiple of n not above v (v may be negative).
long long FloorToMultiple(long long v, long long n) {
  const long long r = v % n;
  return r < 0 ? v - r - n : v - r;
}

template <typename S>
void ComputePixelize(const PixelRegion& region, const WorkingCopy& copy, const EffectFormat& f, long long n) {
  const long long left = region.left, top = region.top;
  const long long right = left + region.width, bottom = top + region.height;  // exclusive
  const std::ptrdiff_t ps = f.pixelSamples;
  long long mean[3] = {0, 0, 0};
  // Cell rows begin at multiples of n, also above the region (read from the caller's image).
  for (long long y0 = FloorToMultiple(top, n); y0 < bottom; y0 += n) {
    const long long y1 = std::min(y0 + n, bottom);  // exclusive
    // Cell columns: the region's left edge, then every multiple of n inside the region.
    for (long long x0 = left; x0 < right;) {
      const long long x1 = std::min(FloorToMultiple(x0, n) + n, right);
      long long sum[3] = {0, 0, 0};
      for (long long y = y0; y < y1; ++y) {
        const SampleRow<S> row{region.Row(y - top)};
        for (long long x = x0; x < x1; ++x)
          for (int c = 0; c < f.channels; ++c) sum[c] += row[(x - left) * ps + c];
      }
      const long long count = (y1 - y0) * (x1 - x0);
      for (int c = 0; c < f.channels; ++c) mean[c] = sum[c] / count;
      for (long long y = std::max(y0, top); y < y1; ++y) {
        const MutableSampleRow<S> out{copy.Row(y - top)};
        for (long long x = x0; x < x1; ++x)
          for (int c = 0; c < f.channels; ++c) out.Set((x - left) * ps + c, static_cast<S>(mean[c]));
      }
      x0 = x1;
    }
  }
}

}  // namespace

int Pixelize(const PixelRegion& region, int blockSize) {
  return RunInWorkingCopy(region, [&](const WorkingCopy& copy) {
    EffectFormat f;
    if (!EffectFormatOf(region.bpp, &f)) return;
    const long long n = blockSize > 0 ? blockSize : 3;
    const PixelRegion source = SourceRegionOf(region);
    WithSampleType(f, [&](auto tag) { ComputePixelize<decltype(tag)>(source, copy, f, n); });
  });
}

int Scanline(const PixelRegion& region) {
  EffectFormat f;
  if (!EffectFormatOf(region.bpp, &f)) return 0;
  if (f.words) {
    HeapArray<uint16_t> table(65536);
    if (!table) return 3;
    for (int v = 0; v < 65536; ++v) table[v] = static_cast<uint16_t>((4 * v) / 5);
    if (region.height < 2 || region.width <= 0) return 0;
    for (long long i = 0; i < region.height - 1; i += 2) {
      const MutableSampleRow<uint16_t> row{region.Row(i)};
      for (long long x = 0; x < region.width; ++x)
        for (int c = 0; c < 3; ++c) {
          const std::ptrdiff_t s = x * f.pixelSamples + c;
          row.Set(s, table[row.Get(s)]);
        }
    }
    return 0;
  }
  uint8_t table[256];
  for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>((4 * v) / 5);
  if (region.height < 2 || region.width <= 0) return 0;
  for (long long i = 0; i < region.height - 1; i += 2) {
    uint8_t* row = region.Row(i);
    const long long samples = static_cast<long long>(region.width) * f.pixelSamples;
    if (f.pixelSamples == 4) {
      for (long long s = 0; s < samples; s += 4)
        row[s] = table[row[s]], row[s + 1] = table[row[s + 1]], row[s + 2] = table[row[s + 2]];
    } else {
      for (long long s = 0; s < samples; ++s) row[s] = table[row[s]];
    }
  }
  return 0;
}

}  // namespace tn::filters::pixel
