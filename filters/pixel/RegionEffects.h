// The region effects of the filter library: emboss and engrave, noise and diffusion,
// artistic effects, geometric distortions, relief, block and line effects and contours.
// Each changes a region of a caller-owned raw pixel buffer (see PixelRegion.h and
// EffectPixels.h for the sample layout); the region is not compared with the image.
//
// The effects that compute into a working copy (WorkingCopy.h) take 1, 8, 24, 32, 48 and
// 64 bpp, answer 2 for every other depth and 3 when the copy cannot be allocated, and leave
// a 1-bit region as it was. Every source sample is read from the caller's buffer as it was
// on entry, so no result feeds another.
#pragma once

#include <cstdint>
#include <ctime>

#include "filters/pixel/PixelRegion.h"

namespace tn::filters::pixel {

// ---- Emboss and engrave: c + p(x, y) - p(x + 1, y + 1) (emboss) or its negation
// (engrave), folded to its absolute value and cut at the maximum; the "More" members take
// the left column minus the right column of the 3 x 3 block (or the reverse) plus c, clamped.
// c is the channel's part of the colour. Engrave and EngraveMore compute 8, 24 and 32 bpp
// only and leave 48 and 64 bpp as they were.
enum class EmbossKind { kEmboss, kEngrave, kEmbossMore, kEngraveMore };
int Emboss(const PixelRegion& region, uint32_t colour, EmbossKind kind);

// ---- Noise and diffusion. Both reseed the process-wide generator from the clock at every
// call and always succeed. AddNoise: 8, 24, 32 bpp, every colour sample plus a random
// offset in -amount .. amount, clamped. Diffuse: 8 to 64 bpp, every inner pixel replaced by a
// random pixel of its neighbourhood (distance below 1 counts as 6), reading the buffer as it
// is being changed.
void AddNoise(const PixelRegion& region, int amount);
void Diffuse(const PixelRegion& region, int distance);

// The generator and clock behind the noise effects: the C library's rand, srand and time
// unless a test installs its own (null restores the C library's).
struct RandomSource {
  int (*rand)();
  void (*srand)(unsigned seed);
  std::time_t (*time)(std::time_t* out);
};
void SetRandomSourceForTesting(const RandomSource* source);

// ---- Artistic effects.
// Kuwahara filter over a 5 x 5 window (four 3 x 3 sub-windows, the least spread wins).
int Aqua(const PixelRegion& region);
// Reddens the 24- and 32-bit pixels whose blue is at least their red; other depths unchanged.
void Fire(const PixelRegion& region);
// A white glow about (cx, cy) (region coordinates) fading to nothing at `radius`; 8 to 64 bpp.
void Halo(const PixelRegion& region, int cx, int cy, int radius);
// Each row squeezed into a centred span whose inset follows a circle; the rest kept, or
// painted white (alpha opaque) when `whiteBackground` is set.
int MirrorRounded(const PixelRegion& region, bool whiteBackground);

// ---- Geometric distortions (working-copy frame).
int Swirl(const PixelRegion& region, double strength);
// Sources at 24 to 64 bpp may come from anywhere in the image of imageWidth x imageHeight
// pixels, at 8 bpp only from the region.
int Twirl(const PixelRegion& region, bool fill, int imageWidth, int imageHeight, double strength);
int HWaves(const PixelRegion& region, double amplitude, double wavelength);
int VWaves(const PixelRegion& region, double amplitude, double wavelength);

// ---- Relief: the diagonal 3 x 3 kernel (2 1 0 / 1 1 -1 / 0 -1 -2) halved and lifted by
// 50 (12850 at 16 bits), clamped; 24 to 64 bpp computed, 1 and 8 bpp left as they were.
int Relief(const PixelRegion& region);
// Test seam: false makes Relief and the 8-bit Emboss and Engrave take their scalar paths
// everywhere (true by default).
void SetVectorPathsForTesting(bool enabled);
bool VectorPathsEnabled();

// ---- Block and line effects.
// Mean colour of square cells aligned to multiples of the block size (<= 0 counts as 3) in
// image coordinates; a cell cut by the region's left edge averages its own pixels.
int Pixelize(const PixelRegion& region, int blockSize);
// Rows 0, 2, 4 ... of the region (not the last row) darkened to 4/5; 8 to 64 bpp. Returns 0,
// or 3 when the 16-bit table cannot be allocated.
int Scanline(const PixelRegion& region);

// ---- Contours (working copy; 16 bpp refused with 2).
// o + 8 c - (sum of the eight neighbours), clamped; o is the channel's part of the colour.
int Contour(const PixelRegion& region, uint32_t colour);
// c minus the darkest of the eight neighbours, 0 when not positive.
int ConnectedContour(const PixelRegion& region);

}  // namespace tn::filters::pixel
