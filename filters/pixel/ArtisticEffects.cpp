// Artistic effects: the Kuwahara "aqua" filter, the fire colouring, the halo glow and the
// rounded mirror.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "filters/pixel/NeighbourhoodWalk.h"
#include "filters/pixel/RegionEffects.h"

namespace tn::filters::pixel {

namespace {

// Mean and spread of the 3 x 3 block whose top-left sample is rows[0][i] (pixel step ps).
template <typename S>
inline void Block(const SampleRow<S>* rows, std::ptrdiff_t i, std::ptrdiff_t ps, int* mean, int* spread) {
  // Both results are integers: the mean is truncated, and the spread is the sum of absolute
  // deviations from that truncated mean. Eight samples of 10 and one of 100 give sum 180, mean 20
  // and spread 8 x 10 + 80 = 160.
  int v[9];
  int sum = 0;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) sum += v[3 * r + c] = rows[r][i + c * ps];
  const int m = sum / 9;
  int s = 0;
  for (int k = 0; k < 9; ++k) s += std::abs(v[k] - m);
  *mean = m;
  *spread = s;
}

// Reads come from the region and writes go to the copy, so every window sees old samples. The
// loops stop two pixels short of each edge because the window is 5 x 5; the border pixels are not
// written here.
template <typename S>
void ComputeAqua(const PixelRegion& region, const WorkingCopy& copy, const EffectFormat& f) {
  const long long w = region.width, h = region.height;
  const std::ptrdiff_t ps = f.pixelSamples;
  for (long long y = 2; y <= h - 3; ++y) {
    SampleRow<S> rows[5];
    for (int k = 0; k < 5; ++k) rows[k] = SampleRow<S>{region.Row(y - 2 + k)};
    const MutableSampleRow<S> out{copy.Row(y)};
    for (long long x = 2; x <= w - 3; ++x) {
      for (int c = 0; c < f.channels; ++c) {
        const std::ptrdiff_t i = x * ps + c;
        // Top-left, top-right, bottom-left, bottom-right; the first of equal spreads wins.
        int bestMean = 0, bestSpread = INT_MAX;
        // The low bit of k picks the left or right block and k >= 2 the lower rows. All four
        // blocks are 3 x 3 and share the centre pixel. Each channel makes its own choice, so one
        // pixel's samples may come from different blocks.
        for (int k = 0; k < 4; ++k) {
          int m, s;
          Block<S>(rows + (k < 2 ? 0 : 2), i - (k % 2 == 0 ? 2 * ps : 0), ps, &m, &s);
          if (s < bestSpread) bestSpread = s, bestMean = m;
        }
        out.Set(i, static_cast<S>(bestMean));
      }
    }
  }
}

// Squeezes each row into the width an ellipse has at that height. In a 100 x 100 image, row 0 has
// c = -0.98, inset 40, e = 0.22 and offset 39, so source columns 1 to 99 land on columns 39 to 60.
// Height and width must be at least 2, or hh would divide by zero. The last row and source column
// 0 are not copied.
template <typename S>
void ComputeMirror(const PixelRegion& region, const WorkingCopy& copy, const EffectFormat& f) {
  const long long w = region.width, h = region.height;
  const long long hh = h / 2, hw = w / 2;
  const std::ptrdiff_t ps = f.pixelSamples;
  for (long long r = 0; r <= h - 2; ++r) {
    const double c = static_cast<double>(r + 1 - hh) / static_cast<double>(hh);
    const double inset = std::trunc((1.0 - std::sqrt(1.0 - std::min(c * c, 1.0))) * static_cast<double>(hw));
    const double e = (static_cast<double>(w) - 2.0 * inset + 2.0) / static_cast<double>(w);
    const double offset = inset - 1.0;
    const SampleRow<S> source{region.Row(r)};
    const MutableSampleRow<S> out{copy.Row(r)};
    for (long long col = 1; col <= w - 1; ++col) {
      const double k = static_cast<double>(col - 1);
      const double t = std::trunc(k * e + offset);
      // In a row without inset the first target is -1, which is limited to 0. Where e is below 1
      // several source columns share a target, and the rightmost one, written last, stays.
      const long long target = t < 0 ? 0 : t > static_cast<double>(w - 1) ? w - 1 : static_cast<long long>(t);
      for (int ch = 0; ch < f.channels; ++ch) out.Set(target * ps + ch, source[col * ps + ch]);
    }
  }
}

}  // namespace

int Aqua(const PixelRegion& region) {
  return RunInWorkingCopy(region, [&](const WorkingCopy& copy) {
    EffectFormat f;
    // Below five pixels either way no full window fits, so the copy is left as it was handed over.
    if (!EffectFormatOf(region.bpp, &f) || region.width < 5 || region.height < 5) return;
    WithSampleType(f, [&](auto tag) { ComputeAqua<decltype(tag)>(region, copy, f); });
  });
}

void Fire(const PixelRegion& region) {
  if (region.bpp != 24 && region.bpp != 32) return;
  if (region.Empty()) return;
  const int bytes = region.bpp / 8;
  for (long long y = 0; y < region.height; ++y) {
    unsigned char* p = region.Row(y);
    for (long long x = 0; x < region.width; ++x, p += bytes) {
      const int b = p[0], g = p[1], r = p[2];
      // Only pixels whose blue is at least their red are recoloured, and green is never written.
      // For blue 200, green 100, red 50: grey is 116, q is 155, blue becomes |50 + 116 - 155| = 11
      // and red 166.
      if (b < r) continue;
      const int grey = (b + g + r) / 3;
      const int q = (b + g + r + grey) / 3;
      p[0] = static_cast<unsigned char>(std::min(std::abs(r + grey - q), 255));
      p[2] = static_cast<unsigned char>(std::min(r + grey, 255));
    }
  }
}

void Halo(const PixelRegion& region, int cx, int cy, int radius) {
  EffectFormat f;
  if (!EffectFormatOf(region.bpp, &f) || region.Empty() || radius <= 0) return;
  // The square around the centre is clipped to the region, in 64 bits so that centre plus radius
  // cannot overflow. The exclusive right and bottom ends lose nothing, since the added light is
  // already 0 at a distance of one radius.
  const long long x0 = std::max<long long>(static_cast<long long>(cx) - radius, 0);
  const long long x1 = std::min<long long>(static_cast<long long>(cx) + radius, region.width);
  const long long y0 = std::max<long long>(static_cast<long long>(cy) - radius, 0);
  const long long y1 = std::min<long long>(static_cast<long long>(cy) + radius, region.height);
  const double max = f.max;
  for (long long y = y0; y < y1; ++y) {
    const MutableSampleRow<uint16_t> words{region.Row(y)};
    unsigned char* bytes = region.Row(y);
    for (long long x = x0; x < x1; ++x) {
      const double dx = static_cast<double>(x - cx), dy = static_cast<double>(y - cy);
      const double d = std::sqrt(dx * dx + dy * dy);
      // The light falls linearly from f.max at the centre to 0 at the radius. With f.max 255 and
      // radius 10, distance 5 gives a = 127 and adds 128. In the square's corners a is limited to
      // f.max, so nothing is added there.
      const double a = std::min(std::trunc((d * max) / radius), max);
      const int add = f.max - static_cast<int>(a);
      for (int c = 0; c < f.channels; ++c) {
        const std::ptrdiff_t i = x * f.pixelSamples + c;
        if (f.words)
          words.Set(i, static_cast<uint16_t>(std::min(words.Get(i) + add, f.max)));
        else
          bytes[i] = static_cast<unsigned char>(std::min(bytes[i] + add, f.max));
      }
    }
  }
}

int MirrorRounded(const PixelRegion& region, bool whiteBackground) {
  return RunInWorkingCopy(region, [&](const WorkingCopy& copy) {
    // The white fill must come before ComputeMirror, which writes only the pixels inside the
    // rounded outline and leaves the rest as it finds them.
    if (whiteBackground)
      for (int r = 0; r < region.height; ++r)
        std::memset(copy.Row(r), 0xFF, static_cast<size_t>(copy.RowLength()));
    EffectFormat f;
    if (!EffectFormatOf(region.bpp, &f) || region.width < 2 || region.height < 2) return;
    WithSampleType(f, [&](auto tag) { ComputeMirror<decltype(tag)>(region, copy, f); });
  });
}

}  // namespace tn::filters::pixel
