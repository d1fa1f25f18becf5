// Channel operations on the colour samples of a region, in place, each pixel from its own
// old value: one channel scaled, cleared or kept alone, per-channel offsets, channel
// permutations, saturation, recolouring from hue, saturation and lightness, and red-eye
// repair. Depths 24, 32, 48, 64 (red-eye 24 and 32); every other depth is left unchanged.
// Alpha is never written.
#pragma once

#include "filters/pixel/PixelRegion.h"

namespace tn::filters::pixel {

enum class Channel { kRed, kGreen, kBlue };

// s x factor, the maximum when the product reaches it (255 at 8 bits, 65536 at 16 bits);
// a negative product keeps its low 8 or 16 bits.
void ScaleChannel(const PixelRegion& region, Channel channel, int factor);
void RemoveChannel(const PixelRegion& region, Channel channel);
// The two other colour samples set to 0.
void KeepChannel(const PixelRegion& region, Channel channel);
// Offsets added and limited to the sample range; at 16 bits each offset counts 257 times.
void AdjustRGB(const PixelRegion& region, int red, int green, int blue);
// Types 1 to 5 permute blue, green, red in colour terms; any other type changes nothing.
void SwapBank(const PixelRegion& region, int type);
// Samples pushed from (positive) or pulled to (negative) the pixel's mean, percent.
void Saturate(const PixelRegion& region, int amount);
// Hue in sixths of the circle (-1 .. 5), saturation 0 .. 1, lightness factor on the
// pixel's mean; saturation 0 makes every pixel white. Values outside 0 .. 1 keep the low
// bits of the truncated sample, as a plain store does.
void Colorize(const PixelRegion& region, double hue, double saturation, double lightness);
// 24 and 32 bpp only.
void RedEyesCorrection(const PixelRegion& region);

}  // namespace tn::filters::pixel
