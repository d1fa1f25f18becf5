// Affine point-sampling transform of 1- and 8-bit images, and the Leptonica scalings of
// 1-bit images (to 8-bit grey and to another 1-bit size), each into a caller's destination.
#pragma once

#include <cstdint>

namespace tn::filters::pixel {

// The matrix maps a source pixel (x, y) to (a x + c y + e, b x + d y + f); every destination
// pixel takes the source pixel at the truncated inverse-mapped coordinates, or keeps the
// fill (low byte of `fill` in every destination byte) when that lies outside the source.
// Status 0, or 2 for a depth other than 1 or 8 or an unusable buffer.
int32_t AffineTransform(const unsigned char* src, int srcWidth, int srcHeight, int srcStride,
                        unsigned char* dst, int dstWidth, int dstHeight, int dstStride, int bpp,
                        int fill, float a, float b, float c, float d, float e, float f);

// pixScaleToGray of a 1-bit image; the rows Leptonica returns are copied, clipped to the
// destination. Status 0, or 3 when a Leptonica image cannot be made.
int32_t DownScale1to8(const unsigned char* src, int srcStride, int srcWidth, int srcHeight,
                      unsigned char* dst, int dstHeight, int dstStride, float scale);
// pixScaleBinary of a 1-bit image to dstWidth x dstHeight; copied the same way.
int32_t ScaleBinary(const unsigned char* src, int srcStride, int srcWidth, int srcHeight,
                    unsigned char* dst, int dstWidth, int dstHeight, int dstStride);

}  // namespace tn::filters::pixel
