/*
 * Resamples packed 1-bit and 8-bit images into buffers the caller owns and reports a FilterStatus
 * code. AffineTransform does its own nearest-pixel mapping: it fills the destination with the
 * background, then pulls each destination pixel from the source through the inverted matrix. The
 * two scaling functions instead wrap the source in a Leptonica Pix, let Leptonica scale it,
 * restore plain byte order and hand the result to CopyRowsOut, which clips it to the destination.
 * No state is kept between calls.
 */
#include "filters/pixel/AffineTransform.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/raster/leptonica/leptonica_bridge.h"
#include "filters/common/TovanicStatus.h"

namespace tn::filters::pixel {
namespace {

// Widening before the negation keeps a stride of -2147483648 from overflowing.
long long Magnitude(int stride) { return stride < 0 ? -static_cast<long long>(stride) : stride; }

// Truncation toward zero of a single-precision coordinate into 0..limit - 1; false for a
// value outside it (not finite or beyond the int range included).
bool SourceIndex(float v, int limit, int* out) {
  // Negated comparisons also reject NaN, and the check must precede the cast, which is undefined
  // outside the int range. Values between -1 and 0 pass: -0.7 truncates to index 0, while -1.0 is
  // rejected.
  if (!(v > -1.0f) || !(v < 2147483648.0f)) return false;
  const int i = static_cast<int>(v);
  if (i >= limit) return false;
  *out = i;
  return true;
}

struct PixDeleter {
  void operator()(Pix* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

void CopyRowsOut(Pix* pix, unsigned char* dst, int dstHeight, int dstStride) {
  const int rows = std::min(static_cast<int>(pixGetHeight(pix)), dstHeight);
  // Pix rows are padded to 32-bit words, so the shorter of the two strides limits the copy.
  const size_t bytes = static_cast<size_t>(
      std::min(4LL * pixGetWpl(pix), Magnitude(dstStride)));
  const unsigned char* data = reinterpret_cast<const unsigned char*>(pixGetData(pix));
  for (int r = 0; r < rows; ++r)
    std::memcpy(dst + static_cast<std::ptrdiff_t>(r) * dstStride,
                data + static_cast<size_t>(r) * 4 * pixGetWpl(pix), bytes);
}

}  // namespace

int32_t AffineTransform(const unsigned char* src, int srcWidth, int srcHeight, int srcStride,
                        unsigned char* dst, int dstWidth, int dstHeight, int dstStride, int bpp,
                        int fill, float a, float b, float c, float d, float e, float f) {
  if (bpp != 1 && bpp != 8) return kStatusInvalidArgument;
  // An empty destination succeeds before its pointer is looked at, so null is accepted there.
  if (dstWidth <= 0 || dstHeight <= 0) return kStatusOk;
  const auto rowBytes = [bpp](int w) { return bpp == 8 ? static_cast<long long>(w) : (w + 7LL) / 8; };
  if (dst == nullptr || Magnitude(dstStride) < rowBytes(dstWidth)) return kStatusInvalidArgument;
  const bool haveSource = srcWidth > 0 && srcHeight > 0;
  if (haveSource && (src == nullptr || Magnitude(srcStride) < rowBytes(srcWidth)))
    return kStatusInvalidArgument;

  const unsigned char background = static_cast<unsigned char>(fill);
  // Pixels that map outside the source are skipped later and keep this fill. It runs before any
  // source read, so the two buffers must not overlap.
  for (int i = 0; i < dstHeight; ++i)
    std::memset(dst + static_cast<std::ptrdiff_t>(i) * dstStride, background,
                static_cast<size_t>(Magnitude(dstStride)));
  if (!haveSource) return kStatusOk;

  // Inverse matrix, single precision, in this order.
  const float g = 1.0f / (a * d - b * c);
  const float di = d * g;
  const float ci = -c * g;
  const float bi = -b * g;
  const float ai = a * g;
  const float h = -e * di - ci * f;
  const float k = -e * bi - f * ai;

  for (int i = 0; i < dstHeight; ++i) {
    unsigned char* out = dst + static_cast<std::ptrdiff_t>(i) * dstStride;
    const float fi = static_cast<float>(i);
    const float columnBase = ci * fi + h;
    const float rowBase = ai * fi + k;
    for (int j = 0; j < dstWidth; ++j) {
      const float fj = static_cast<float>(j);
      int sx, sy;
      if (!SourceIndex(di * fj + columnBase, srcWidth, &sx) ||
          !SourceIndex(bi * fj + rowBase, srcHeight, &sy))
        continue;
      const unsigned char* in = src + static_cast<std::ptrdiff_t>(sy) * srcStride;
      if (bpp == 8) {
        out[j] = in[sx];
        continue;
      }
      // The leftmost pixel is the high bit: sx = 10 reads byte 1, shifted right by 5.
      const bool white = (in[sx >> 3] >> (7 - (sx & 7))) & 1;
      const unsigned char mask = static_cast<unsigned char>(0x80u >> (j & 7));
      if (fill != 0 && !white) out[j >> 3] &= static_cast<unsigned char>(~mask);
      else if (fill == 0 && white) out[j >> 3] |= mask;
    }
  }
  return kStatusOk;
}

int32_t DownScale1to8(const unsigned char* src, int srcStride, int srcWidth, int srcHeight,
                      unsigned char* dst, int dstHeight, int dstStride, float scale) {
  if (src == nullptr || dst == nullptr) return kStatusInvalidArgument;
  PixPtr pix(PIX1FromRAW(src, srcWidth, srcHeight, srcStride, 0, 0));
  if (!pix) return kStatusOutOfMemory;
  PixPtr grey(pixScaleToGray(pix.get(), scale));
  if (!grey) return kStatusOutOfMemory;
  // Leptonica keeps pixels in 32-bit words, so little-endian machines need the swap before rows
  // are copied as bytes.
  pixEndianByteSwap(grey.get());
  CopyRowsOut(grey.get(), dst, dstHeight, dstStride);
  return kStatusOk;
}

int32_t ScaleBinary(const unsigned char* src, int srcStride, int srcWidth, int srcHeight,
                    unsigned char* dst, int dstWidth, int dstHeight, int dstStride) {
  if (src == nullptr || dst == nullptr) return kStatusInvalidArgument;
  PixPtr pix(PIX1FromRAW(src, srcWidth, srcHeight, srcStride, 0, 0));
  if (!pix) return kStatusOutOfMemory;
  const float sx = static_cast<float>(dstWidth) / static_cast<float>(srcWidth);
  const float sy = static_cast<float>(dstHeight) / static_cast<float>(srcHeight);
  PixPtr scaled(pixScaleBinary(pix.get(), sx, sy));
  if (!scaled) return kStatusOutOfMemory;
  // Leptonica's set bit is black, while a set bit in the packed output is white.
  pixInvert(scaled.get(), scaled.get());
  pixEndianByteSwap(scaled.get());
  CopyRowsOut(scaled.get(), dst, dstHeight, dstStride);
  return kStatusOk;
}

}  // namespace tn::filters::pixel
