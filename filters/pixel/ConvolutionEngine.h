// General square-kernel convolution of a region, in place, on 8-bit samples: every filtered
// byte of a pixel is one sample. Taps outside the region are skipped and a pixel whose kernel
// leaves the region is normalised by the weights actually applied.
#pragma once

#include <cstdint>

namespace tn::filters::pixel {

class Convolution {
 public:
  // With `automaticDivisor` the divisor becomes the sum of the size x size weights (single
  // precision, in index order; 0 for size 0) and also picks the offsets of non-positive
  // divisors (128 for 0, 256 below 0).
  Convolution(const float* kernel, int size, float divisor, bool automaticDivisor);

  // Filters the region into a scratch copy, then writes the copy back. Samples: the first
  // `channels` bytes of each pixel of `bytesPerPixel` bytes; the others are copied. The
  // caller keeps 1 <= channels <= min(8, bytesPerPixel) and bytesPerPixel = bpp / 8.
  // Returns 0, or 3 when a buffer cannot be allocated (image unchanged).
  int Process(unsigned char* bits, int bpp, int stride, int unused, int left, int top,
              int width, int height, int bytesPerPixel, int channels) const;

 private:
  bool IsIntegral() const;

  const float* kernel_;
  int size_;
  float divisor_;
  bool automaticDivisor_;
};

}  // namespace tn::filters::pixel
