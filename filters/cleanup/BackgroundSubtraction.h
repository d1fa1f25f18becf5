// Background subtraction by a rolling ball: the background surface of the per-pixel channel
// maximum is estimated with a ball pushed up from below on an image shrunk by block minima,
// enlarged back to full size and subtracted from (or added to) every colour channel.
#pragma once

#include <cstdint>

namespace tn::filters {

// Shrink factor, trim percentage, scaled radius, trim and half-width of the ball patch for
// a radius: f = 1, 2, 4, 8 up to radius 10, 30, 100 and above; X = radius / f (1 below 2);
// A = T X / 100; e = X - A (at least 1).
struct BallParameters {
  int factor;
  int trimPercent;
  long long radius;
  long long trim;
  long long halfWidth;
};
BallParameters BallFor(int radius);

// The larger and the smaller of three bytes.
unsigned char MaxThree(unsigned char a, unsigned char b, unsigned char c);
unsigned char MinThree(unsigned char a, unsigned char b, unsigned char c);

// Destination (i, j) = the minimum of the source block rows i f .. i f + f - 1, columns
// j f .. j f + f - 1 (source pixel (x, y) at y x sourceWidth + x); a factor below 1 fills
// the destination with 255.
void ShrinkImage(const unsigned char* source, unsigned char** destination, int factor, int width, int height,
                 int sourceWidth);

// TOVANICFILTERS_SubtractBGK after the argument checks: 0, 2 for a depth it does not take
// on a whole image, 3 when memory runs out (the image unchanged then).
int32_t SubtractBackground(unsigned char* bits, int radius, int mode, int imageWidth, int imageHeight, int bpp,
                           int stride, int left, int top, int width, int height);

}  // namespace tn::filters
