/*
 * Replaces a region by the strength of its edges, computed from two gradients of the same pixels.
 * EdgeDetector builds each gradient from a horizontal and a vertical three-tap pass: the first
 * ends up in the image itself, the second in a packed scratch block, and EucleadianDistanceImages
 * merges them into the image. All passes run through ConvoluteLuma, whose four instances are
 * wrapped in functions of one signature so that EdgeDetector can choose by sample width through a
 * pointer. Each pass needs separate source and destination buffers, so results are copied back
 * between passes.
 */
#include "filters/pixel/EdgeDetector.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "filters/common/TovanicStatus.h"

namespace {

// The index counts samples, not bytes. Going through memcpy keeps 16-bit reads valid at any
// alignment.
template <typename T>
T LoadSample(const unsigned char* p, int index) {
  T v;
  std::memcpy(&v, p + static_cast<std::ptrdiff_t>(index) * sizeof(T), sizeof(T));
  return v;
}

template <typename T>
void StoreSample(unsigned char* p, int index, T v) {
  std::memcpy(p + static_cast<std::ptrdiff_t>(index) * sizeof(T), &v, sizeof(T));
}

template <typename T>
long long PixelValue(const unsigned char* pixel, int step) {
  if (step > 8) {
    const float luma = 0.2126f * static_cast<float>(LoadSample<T>(pixel, 0)) +
                       0.7152f * static_cast<float>(LoadSample<T>(pixel, 1)) +
                       0.0722f * static_cast<float>(LoadSample<T>(pixel, 2));
    return static_cast<long long>(luma);
  }
  return LoadSample<T>(pixel, 0);
}

// Writes one grey value to the first three samples, or to the single sample of a one-sample pixel.
// A fourth sample is left alone, so the destination must already hold it.
template <typename T>
void StoreValue(unsigned char* pixel, int step, T v) {
  StoreSample<T>(pixel, 0, v);
  if (step > 1) {
    StoreSample<T>(pixel, 1, v);
    StoreSample<T>(pixel, 2, v);
  }
}

// Filters the inclusive rectangle firstColumn..lastColumn, firstRow..lastRow of the source and
// writes it to the destination starting at its first byte. Source and destination must not
// overlap, because later pixels still read neighbours that would already be overwritten. An empty
// rectangle writes nothing.
template <typename T, bool kVertical>
void ConvoluteLuma(const unsigned char* source, unsigned char* destination, const int* kernel,
                   int kernelLength, int firstOffset, int lastColumn, int lastRow, int step,
                   int firstColumn, int firstRow, int sourceStride, int destinationStride,
                   int divisor) {
  if (lastRow < firstRow || lastColumn < firstColumn || step <= 0) return;
  const long long cap = sizeof(T) == 1 ? 255 : 65535;
  const std::ptrdiff_t pixelBytes = static_cast<std::ptrdiff_t>(step) * sizeof(T);
  auto sourcePixel = [&](int c, int y) {
    return source + static_cast<std::ptrdiff_t>(y) * sourceStride + c * pixelBytes;
  };
  for (int y = firstRow; y <= lastRow; ++y) {
    unsigned char* out =
        destination + static_cast<std::ptrdiff_t>(y - firstRow) * destinationStride;
    for (int x = firstColumn; x <= lastColumn; ++x) {
      long long value = 0;
      // With no taps or a zero divisor the value stays 0, so the pixel is stored black and the
      // division is never reached.
      if (kernelLength > 0 && divisor != 0) {
        long long sum = 0;
        for (int t = 0; t < kernelLength; ++t) {
          if (kVertical) {
            long long r = static_cast<long long>(y) + firstOffset + t;
            // A tap beyond the rectangle reads the nearest row inside it, so the edge row repeats.
            // With firstOffset -1, the first tap at firstRow reads firstRow itself.
            r = r < firstRow ? firstRow : (r > lastRow ? lastRow : r);
            sum += static_cast<long long>(kernel[t]) * PixelValue<T>(sourcePixel(x, static_cast<int>(r)), step);
          } else {
            long long c = static_cast<long long>(x) + firstOffset + t;
            c = c < firstColumn ? firstColumn : (c > lastColumn ? lastColumn : c);
            sum += static_cast<long long>(kernel[t]) * PixelValue<T>(sourcePixel(static_cast<int>(c), y), step);
          }
        }
        // The quotient truncates toward zero, then is limited to the sample range before
        // narrowing; otherwise 300 would wrap to 44 in a byte.
        value = sum / divisor;
        value = value < 0 ? 0 : (value > cap ? cap : value);
      }
      StoreValue<T>(out + (x - firstColumn) * pixelBytes, step, static_cast<T>(value));
    }
  }
}

}  // namespace

void ConvoluteHLines8LUMA(const unsigned char* source, unsigned char* destination,
                          const int* kernel, int kernelLength, int firstOffset, int lastColumn,
                          int lastRow, int step, int firstColumn, int firstRow, int sourceStride,
                          int destinationStride, int divisor) {
  ConvoluteLuma<uint8_t, false>(source, destination, kernel, kernelLength, firstOffset,
                                lastColumn, lastRow, step, firstColumn, firstRow, sourceStride,
                                destinationStride, divisor);
}

void ConvoluteVLines8LUMA(const unsigned char* source, unsigned char* destination,
                          const int* kernel, int kernelLength, int firstOffset, int lastColumn,
                          int lastRow, int step, int firstColumn, int firstRow, int sourceStride,
                          int destinationStride, int divisor) {
  ConvoluteLuma<uint8_t, true>(source, destination, kernel, kernelLength, firstOffset,
                               lastColumn, lastRow, step, firstColumn, firstRow, sourceStride,
                               destinationStride, divisor);
}

void ConvoluteHLines16LUMA(const unsigned char* source, unsigned char* destination,
                           const int* kernel, int kernelLength, int firstOffset, int lastColumn,
                           int lastRow, int step, int firstColumn, int firstRow, int sourceStride,
                           int destinationStride, int divisor) {
  ConvoluteLuma<uint16_t, false>(source, destination, kernel, kernelLength, firstOffset,
                                 lastColumn, lastRow, step, firstColumn, firstRow, sourceStride,
                                 destinationStride, divisor);
}

void ConvoluteVLines16LUMA(const unsigned char* source, unsigned char* destination,
                           const int* kernel, int kernelLength, int firstOffset, int lastColumn,
                           int lastRow, int step, int firstColumn, int firstRow, int sourceStride,
                           int destinationStride, int divisor) {
  ConvoluteLuma<uint16_t, true>(source, destination, kernel, kernelLength, firstOffset,
                                lastColumn, lastRow, step, firstColumn, firstRow, sourceStride,
                                destinationStride, divisor);
}

// Merges the gradient in the image with the packed one in `second`, which starts at the region's
// corner and has no row padding. Only sample 0 is read, since the passes store equal colour
// samples. The outermost pixel on each side is skipped and keeps the first gradient, as does a
// whole region less than 3 pixels wide or high.
void EucleadianDistanceImages(unsigned char* bits, const unsigned char* second, int, int, int bpp,
                              int stride, int left, int top, int width, int height) {
  if (bpp != 8 && bpp != 24 && bpp != 32 && bpp != 48 && bpp != 64) return;
  const bool words = bpp >= 48;
  const int step = words ? bpp / 16 : bpp / 8;
  const std::ptrdiff_t pixelBytes = bpp / 8;
  const std::ptrdiff_t secondStride = static_cast<std::ptrdiff_t>(width) * pixelBytes;
  const double cap = words ? 65535.0 : 255.0;
  for (int y = 1; y < height - 1; ++y)
    for (int x = 1; x < width - 1; ++x) {
      unsigned char* p = bits + static_cast<std::ptrdiff_t>(top + y) * stride + (left + x) * pixelBytes;
      const unsigned char* q = second + y * secondStride + x * pixelBytes;
      const double a = words ? LoadSample<uint16_t>(p, 0) : p[0];
      const double b = words ? LoadSample<uint16_t>(q, 0) : q[0];
      double m = std::sqrt(a * a + b * b);
      // 30 and 40 give 50, but two 8-bit values of 200 give 282.8 and must be capped at 255 before
      // the cast.
      if (m > cap) m = cap;
      if (words) StoreValue<uint16_t>(p, step, static_cast<uint16_t>(m));
      else StoreValue<uint8_t>(p, step, static_cast<uint8_t>(m));
    }
}

namespace tn::filters::pixel {
namespace {

// The blocks come from malloc, so they have to be released with free rather than delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<unsigned char, FreeDeleter>;

}  // namespace

int32_t EdgeDetector(unsigned char* bits, int mode, int bpp, int stride, int left, int top,
                     int width, int height) {
  if (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32 && bpp != 48 && bpp != 64)
    return kStatusInvalidArgument;
  // Tested before the null check, so an empty region or a 1 bpp image succeeds even without a
  // pixel pointer.
  if (width <= 0 || height <= 0 || bpp == 1) return kStatusOk;
  if (bits == nullptr) return kStatusInvalidArgument;
  const bool words = bpp >= 48;
  const int step = words ? bpp / 16 : bpp / 8;
  const std::ptrdiff_t pixelBytes = bpp / 8;
  const size_t rowLength = static_cast<size_t>(width) * pixelBytes;
  const size_t size = rowLength * static_cast<size_t>(height);
  Block a(static_cast<unsigned char*>(std::malloc(size)));
  Block b(static_cast<unsigned char*>(std::malloc(size)));
  // Nothing has been written yet, so a failed allocation leaves the image as it was; a block that
  // was obtained is freed on return.
  if (!a || !b) return kStatusOutOfMemory;
  auto regionRow = [&](int y) {
    return bits + static_cast<std::ptrdiff_t>(top + y) * stride + left * pixelBytes;
  };
  // Both blocks start as copies of the region because the passes never write a fourth sample.
  // Without this, writeBack would put uninitialised bytes into the image at 32 and 64 bpp.
  for (int y = 0; y < height; ++y) {
    std::memcpy(a.get() + y * rowLength, regionRow(y), rowLength);
    std::memcpy(b.get() + y * rowLength, regionRow(y), rowLength);
  }
  static const int kDerivative0[3] = {-2, 0, 2};
  static const int kBox[3] = {5, 5, 5};
  static const int kSmooth[3] = {3, 10, 3};
  static const int kDerivative1[3] = {1, 0, -1};
  // Each gradient pairs a derivative with a smoothing kernel, and every pass divides by 3. In mode
  // 0, neighbours 10 and 50 give (-20 + 100) / 3 = 26, while 50 and 10 give a negative sum, stored
  // as 0. The box then multiplies a flat area by 15 / 3 = 5. Any other mode swaps the roles, so k1
  // smooths and k2 differentiates.
  const int* k1 = mode == 0 ? kDerivative0 : kSmooth;
  const int* k2 = mode == 0 ? kBox : kDerivative1;
  auto h = words ? ConvoluteHLines16LUMA : ConvoluteHLines8LUMA;
  auto v = words ? ConvoluteVLines16LUMA : ConvoluteVLines8LUMA;
  const int packed = static_cast<int>(rowLength);
  auto writeBack = [&] {
    for (int y = 0; y < height; ++y) std::memcpy(regionRow(y), a.get() + y * rowLength, rowLength);
  };
  // First gradient in the image (taps kept inside the region).
  h(bits, a.get(), k1, 3, -1, left + width - 1, top + height - 1, step, left, top, stride, packed, 3);
  // The vertical pass reads the image, so the horizontal result has to be there first.
  writeBack();
  v(bits, a.get(), k2, 3, -1, left + width - 1, top + height - 1, step, left, top, stride, packed, 3);
  writeBack();
  // Second gradient in the packed copy B.
  h(b.get(), a.get(), k2, 3, -1, width - 1, height - 1, step, 0, 0, packed, packed, 3);
  // Block b still holds the original pixels up to here, which is why the second gradient is
  // unaffected by the first. It now takes the horizontal result as input for the vertical pass.
  std::memcpy(b.get(), a.get(), size);
  v(b.get(), a.get(), k1, 3, -1, width - 1, height - 1, step, 0, 0, packed, packed, 3);
  std::memcpy(b.get(), a.get(), size);
  // The image holds the first gradient and b the second.
  EucleadianDistanceImages(bits, b.get(), 0, 0, bpp, stride, left, top, width, height);
  return kStatusOk;
}

}  // namespace tn::filters::pixel
