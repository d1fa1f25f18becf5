// Error-diffusion dithering of a region to pure black and white at the buffer's own depth,
// split around the mean grey of the region. One engine, three kernels.
#pragma once

#include <cstdint>
#include <vector>

namespace tn::filters {

struct DiffusionWeight {
  int dx;
  int dy;
  int weight;
};

struct DiffusionKernel {
  int divisor;  // the weights' sum
  int rows;     // 2 (this row and the next) or 3
  std::vector<DiffusionWeight> weights;

  static const DiffusionKernel& FloydSteinberg();
  static const DiffusionKernel& Burkes();
  static const DiffusionKernel& Stucki();
};

class CErrorDiffusion {
 public:
  explicit CErrorDiffusion(const DiffusionKernel& kernel);

  // Dithers the region in place. `errorDivisor` scales the diffused error (10 carries it
  // whole) and is not 0; bpp is 8, 24, 32, 48 or 64; width and height are above 0.
  // Throws std::bad_alloc (image unchanged) when its work rows cannot be had.
  void Dither(unsigned char* bits, int errorDivisor, int bpp, int stride, int left, int top,
              int width, int height) const;

 private:
  template <int kBytes>
  void DitherPixels(unsigned char* bits, int errorDivisor, int stride, int left, int top,
                    int width, int height) const;

  const DiffusionKernel& kernel_;
  // push_[i][e + 255] = trunc(weight_i * e / divisor) for e in -255..255.
  std::vector<std::vector<int32_t>> push_;
};

}  // namespace tn::filters
