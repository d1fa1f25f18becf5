// Geometric distortions through the working-copy frame: swirl, twirl and the horizontal and
// vertical waves. Mapping positions count pixels from 1 in image coordinates; a mapped
// source position is truncated toward zero and read at 0-based (SX - 1, SY - 1).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "filters/pixel/EffectPixels.h"
#include "filters/pixel/RegionEffects.h"
#include "filters/pixel/WorkingCopy.h"

namespace tn::filters::pixel {

namespace {

// A double truncated toward zero as a 64-bit integer; values beyond +-2^62 (and NaN, as 0)
// are pinned, which keeps every later range test meaningful.
long long Truncate(double v) {
  // NaN is the one value that differs from itself. It has to be caught first, because both range
  // tests below are false for it and converting it to an integer is undefined.
  if (!(v == v)) return 0;
  constexpr double kLimit = 4611686018427387904.0;  // 2^62
  // Converting an out-of-range double is undefined too, hence the pinning. 2^62 also leaves
  // headroom, so the wave functions can subtract the result from a coordinate without overflowing
  // 64 bits.
  if (v >= kLimit) return 1LL << 62;
  if (v <= -kLimit) return -(1LL << 62);
  return static_cast<long long>(v);
}

// Copies the colour samples of the caller's pixel at (sx, sy) into the copy at (x, y), both
// in region coordinates (a source may lie outside the region).
void CopyColour(const PixelRegion& source, const WorkingCopy& copy, const EffectFormat& f,
                long long sx, long long sy, long long x, long long y) {
  std::memcpy(copy.At(x, y), source.At(sx, sy), static_cast<size_t>(f.channels * (f.words ? 2 : 1)));
}

// Setting every byte to 0xFF gives the largest sample at both widths, 255 or 65535. Bytes after
// the colour samples keep their value.
void WhiteColour(const WorkingCopy& copy, const EffectFormat& f, long long x, long long y) {
  std::memset(copy.At(x, y), 0xFF, static_cast<size_t>(f.channels * (f.words ? 2 : 1)));
}

// The mapping reads the caller's pixels and writes the copy, so a pixel already moved is not
// picked up again as a source. If EffectFormatOf rejects the depth, only the lambda returns: the
// mapping is skipped and the result still comes from RunInWorkingCopy.
template <typename Mapping>
int RunDistortion(const PixelRegion& region, Mapping&& mapping) {
  return RunInWorkingCopy(region, [&](const WorkingCopy& copy) {
    EffectFormat f;
    if (!EffectFormatOf(region.bpp, &f)) return;
    mapping(SourceRegionOf(region), copy, f);
  });
}

}  // namespace

// Works backwards, looking up one source for each target pixel. The angle gains d * s / radius
// radians, so with s = 2 a pixel halfway out gains 1 radian.
int Swirl(const PixelRegion& region, double strength) {
  return RunDistortion(region, [&](const PixelRegion& source, const WorkingCopy& copy, const EffectFormat& f) {
    // The negated test also sends NaN to 1.
    const double s = !(strength >= 1.0) ? 1.0 : std::min(strength, 100.0);
    const double w = region.width, h = region.height;
    const double radius = 0.5 * std::sqrt(w * w + h * h);
    const long long left = region.left, top = region.top;
    const long long cx = left + region.width / 2, cy = top + region.height / 2;
    for (long long y = 0; y < region.height; ++y) {
      const long long Y = top + y + 1;
      for (long long x = 0; x < region.width; ++x) {
        const long long X = left + x + 1;
        const double dx = static_cast<double>(cx - X), dy = static_cast<double>(cy - Y);
        const double d = std::sqrt(dx * dx + dy * dy);
        // Pixels at half the diagonal or beyond keep what the copy holds. In a 4 x 4 region at the
        // origin the centre is 2, and only X = Y = 4 is skipped.
        if (!(d < radius)) continue;
        const double theta = std::atan2(dy, dx) + d / (radius / s);
        long long sx = Truncate(static_cast<double>(cx) + d * std::cos(theta));
        long long sy = Truncate(static_cast<double>(cy) - d * std::sin(theta));
        // Positions count from 1, so after clamping, sx - 1 - left lies in 0 to width - 1 and the
        // read stays in the region.
        sx = std::clamp(sx, left + 1, left + region.width);
        sy = std::clamp(sy, top + 1, top + region.height);
        CopyColour(source, copy, f, sx - 1 - left, sy - 1 - top, x, y);
      }
    }
  });
}

// Rotates each lookup about the centre by an angle proportional to its distance, with no outer
// radius. Strength 10 gives a twist of pi, so 50 pixels out in a region whose longer side is 100
// the angle is pi / 2.
int Twirl(const PixelRegion& region, bool fill, int imageWidth, int imageHeight, double strength) {
  return RunDistortion(region, [&](const PixelRegion& source, const WorkingCopy& copy, const EffectFormat& f) {
    const double twist = strength > 100.0 ? 31.4159265
                                          : ((strength >= 1.0 ? strength : 1.0) / 10.0) * 3.14159265;
    const double m = std::max(region.width, region.height);
    const long long left = region.left, top = region.top;
    const long long cx = left + region.width / 2, cy = top + region.height / 2;
    // Sources: the region at 8 bpp, the whole image at the colour depths.
    const bool grey = region.bpp == 8;
    // The lower bound is exclusive and the upper inclusive, matching positions that count from 1:
    // left 10 and width 5 accept 11 to 15. At the colour depths imageWidth and imageHeight are the
    // only limit on reads, so they must match the real image.
    const long long xMin = grey ? left : 0, xMax = grey ? left + region.width : imageWidth;
    const long long yMin = grey ? top : 0, yMax = grey ? top + region.height : imageHeight;
    for (long long y = 0; y < region.height; ++y) {
      const long long Y = top + y + 1;
      for (long long x = 0; x < region.width; ++x) {
        const long long X = left + x + 1;
        const double dx = static_cast<double>(X - cx), dy = static_cast<double>(Y - cy);
        const double d = std::sqrt(dx * dx + dy * dy);
        const double phi = (d / m) * twist;
        const double c = std::cos(phi), s = std::sin(phi);
        const long long sx = Truncate(static_cast<double>(cx) + dx * c - dy * s);
        const long long sy = Truncate(static_cast<double>(cy) + dy * c + dx * s);
        if (sx > xMin && sx <= xMax && sy > yMin && sy <= yMax)
          CopyColour(source, copy, f, sx - 1 - left, sy - 1 - top, x, y);
        else if (fill)
          WhiteColour(copy, f, x, y);
      }
    }
  });
}

// Pushes pixels forward, shifting each column as a whole. Pixels leaving the top or bottom are
// dropped, and the uncovered rows keep what the copy holds.
int HWaves(const PixelRegion& region, double amplitude, double wavelength) {
  return RunDistortion(region, [&](const PixelRegion& source, const WorkingCopy& copy, const EffectFormat& f) {
    const double a = !(amplitude >= 1.0) ? 1.0 : amplitude;
    const double lambda = !(wavelength >= 1.0) ? 1.0 : wavelength;
    const long long h = region.height;
    for (long long c = 0; c < region.width; ++c) {
      // With a = 5 and lambda = 10, column 14 gives 5 * sin(1.5) = 4.98, truncated to 4, so it
      // moves up 4 rows.
      const long long k = Truncate(a * std::sin(static_cast<double>(c + 1) / lambda));
      for (long long r = 0; r < h; ++r)
        if (r - k >= 0 && r - k < h) CopyColour(source, copy, f, c, r, c, r - k);
    }
  });
}

// Shifts each row along the region's linear pixel index, so unlike HWaves a pixel pushed past a
// row end continues in the neighbouring row. Rows run top to bottom; where two pixels land on one
// target, the later write wins.
int VWaves(const PixelRegion& region, double amplitude, double wavelength) {
  return RunDistortion(region, [&](const PixelRegion& source, const WorkingCopy& copy, const EffectFormat& f) {
    const double a = !(amplitude >= 1.0) ? 1.0 : amplitude;
    const double lambda = !(wavelength >= 1.0) ? 1.0 : wavelength;
    const long long w = region.width, total = w * region.height;
    for (long long r = 0; r < region.height; ++r) {
      const long long k = Truncate(a * std::sin(static_cast<double>(r + 1) / lambda));
      for (long long c = 0; c < w; ++c) {
        // With w = 10, r = 2, c = 1 and k = 3, p is 18, which is row 1, column 8. The range test
        // must precede % and /, which would give wrong positions for a negative p.
        const long long p = r * w + c - k;
        if (p >= 0 && p < total) CopyColour(source, copy, f, c, r, p % w, p / w);
      }
    }
  });
}

}  // namespace tn::filters::pixel
