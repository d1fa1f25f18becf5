/*
 * Sharpens a region by measuring each sample against a blurred duplicate of the region.
 * UnsharpMask settles the depth, then either works on a 24-bit region directly or takes a packed
 * 24-bit copy of it, sharpens that and puts it back. In both cases Unsharp24 makes a second packed
 * copy, blurs it, and hands image and blur to Apply8RGB row by row.
 */
#include "filters/pixel/UnsharpMask.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <memory>

#include "common/raster/raster_helpers.h"
#include "filters/TovanicFilters.h"
#include "filters/common/TovanicStatus.h"

void Apply8RGB(unsigned char* image, const unsigned char* blurred, int, double amount,
               int threshold, int count, int first) {
  const double t = threshold;
  for (int i = first; i < first + count; ++i) {
    const int o = image[i];
    const int d = o - blurred[i];
    const double push = d * amount;
    double v = o;
    // The threshold is subtracted from the push as well as gating it, so there is no jump where it
    // is crossed. With amount 2 and threshold 5, a sample of 100 over a blur of 90 gets a push of
    // 20 and becomes 115; over 110 it becomes 85; over 99 the push of 2 leaves it at 100.
    if (std::fabs(push) > t) v = o + push - (d >= 0 ? t : -t);
    v += 0.5;
    // Truncation toward zero, then the clamp (NaN and infinities end up at a bound).
    image[i] = static_cast<unsigned char>(v >= 255.0 ? 255 : (v > 0.0 ? static_cast<int>(v) : 0));
  }
}

namespace tn::filters::pixel {
namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<unsigned char, FreeDeleter>;

// 24 bits per pixel: the region is blurred in a packed copy of itself (the blur keeps its
// taps inside the region, so the rest of the image plays no part).
int32_t Unsharp24(unsigned char* bits, int radius, int threshold, int stride, int left, int top,
                  int width, int height, double amount) {
  const size_t rowLength = static_cast<size_t>(width) * 3;
  Block blurred(static_cast<unsigned char*>(std::malloc(rowLength * static_cast<size_t>(height))));
  if (!blurred) return kStatusOutOfMemory;
  const int copied = CopyRegion(blurred.get(), static_cast<int>(rowLength), bits, 24, stride,
                                left, top, width, height);
  if (copied != kStatusOk) return copied;
  const int32_t status = TOVANICFILTERS_Gaussian(blurred.get(), radius, width, height, 24,
                                                 static_cast<int32_t>(rowLength), 0, 0, width,
                                                 height);
  if (status == kStatusOutOfMemory) return status;
  for (int y = 0; y < height; ++y)
    Apply8RGB(bits + static_cast<std::ptrdiff_t>(top + y) * stride +
                  static_cast<std::ptrdiff_t>(left) * 3,
              blurred.get() + static_cast<size_t>(y) * rowLength, 0, amount, threshold,
              static_cast<int>(rowLength), 0);
  return kStatusOk;
}

}  // namespace

int32_t UnsharpMask(unsigned char* bits, int radius, int threshold, int bpp, int stride, int left,
                    int top, int width, int height, double amount) {
  if (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32) return kStatusInvalidArgument;
  // Tested before the buffer, so an empty region succeeds even with a null pointer.
  if (width <= 0 || height <= 0 || bpp == 1) return kStatusOk;
  if (bits == nullptr) return kStatusInvalidArgument;
  if (radius < 3) radius = 3;
  if (bpp == 24) return Unsharp24(bits, radius, threshold, stride, left, top, width, height, amount);

  Block colour(CopyRegion2RGB(bits, bpp, stride, left, top, width, height));
  if (!colour) return kStatusOutOfMemory;
  // The copy holds nothing but the region, hence the stride of width * 3 and the origin at 0, 0.
  const int32_t status =
      Unsharp24(colour.get(), radius, threshold, width * 3, 0, 0, width, height, amount);
  if (status == kStatusOk) SetRGBRegion(bits, colour.get(), bpp, stride, left, top, width, height, true);
  return status;
}

}  // namespace tn::filters::pixel
