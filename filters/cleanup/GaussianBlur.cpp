/*
 * Turns the radius into a kernel width and a sigma, builds the integer kernel from them and hands
 * it to a separable convolution that works in place. The kernel is allocated for each call and
 * freed here.
 */
#include "filters/cleanup/GaussianBlur.h"

#include <algorithm>
#include <cstdlib>

#include "filters/common/GaussianKernel.h"
#include "filters/common/TovanicStatus.h"

namespace tn::filters {

int GaussianHalfWidth(int radius) { return std::clamp(radius, 3, 49); }

double GaussianSigma(int radius) {
  const double sigma = ((radius / 10.0 + 1) * 2 + 0.5) / 3;
  return std::clamp(sigma, 0.5, 5.0);
}

int32_t GaussianBlur(unsigned char* bits, int radius, int bpp, int stride, int left, int top,
                     int width, int height) {
  int sampleBits = 8;
  switch (bpp) {
    case 1: case 8: case 24: case 32: break;
    case 48: case 64: sampleBits = 16; break;
    default: return kStatusInvalidArgument;
  }
  if (bpp == 1 || width <= 0 || height <= 0) return kStatusOk;  // nothing to blur
  const int r = GaussianHalfWidth(radius);
  unsigned long long sum = 0;
  unsigned int* kernel = Create1DGaussianKernel(GaussianSigma(radius), 2 * r + 1, &sum);
  if (kernel == nullptr) return kStatusOutOfMemory;
  // bpp / sampleBits is the channel count: 64 / 16 = 4, 24 / 8 = 3.
  const bool ok = ConvolveSeparable(sampleBits, bits, stride, left, top, width, height, bpp / sampleBits, kernel,
                                    2 * r + 1, sum);
  std::free(kernel);
  return ok ? kStatusOk : kStatusOutOfMemory;
}

}  // namespace tn::filters
