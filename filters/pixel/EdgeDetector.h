// Edge detector: two gradients from pairs of separable 3-tap integer operators, each pass
// clamped to the sample range, combined into their Euclidean magnitude. Colour pixels enter
// by their first sample and leave grey (alpha kept).
#pragma once

#include <cstdint>

#include "common/tn_export.h"

// Line convolutions with signed kernels over a block (rows firstRow..lastRow, columns
// firstColumn..lastColumn, taps clamped into the block) of a source with `step` samples per
// pixel; the pixel value is sample 0 (above 8 samples a luminance of samples 0..2). The result,
// divided (truncating) and clamped to the sample range, goes to sample 0 of a packed
// destination pixel (samples 0..2 when step > 1). A divisor of 0 gives 0.
TN_EXPORT void ConvoluteHLines8LUMA(const unsigned char* source, unsigned char* destination,
                                    const int* kernel, int kernelLength, int firstOffset,
                                    int lastColumn, int lastRow, int step, int firstColumn,
                                    int firstRow, int sourceStride, int destinationStride,
                                    int divisor);
TN_EXPORT void ConvoluteVLines8LUMA(const unsigned char* source, unsigned char* destination,
                                    const int* kernel, int kernelLength, int firstOffset,
                                    int lastColumn, int lastRow, int step, int firstColumn,
                                    int firstRow, int sourceStride, int destinationStride,
                                    int divisor);
TN_EXPORT void ConvoluteHLines16LUMA(const unsigned char* source, unsigned char* destination,
                                     const int* kernel, int kernelLength, int firstOffset,
                                     int lastColumn, int lastRow, int step, int firstColumn,
                                     int firstRow, int sourceStride, int destinationStride,
                                     int divisor);
TN_EXPORT void ConvoluteVLines16LUMA(const unsigned char* source, unsigned char* destination,
                                     const int* kernel, int kernelLength, int firstOffset,
                                     int lastColumn, int lastRow, int step, int firstColumn,
                                     int firstRow, int sourceStride, int destinationStride,
                                     int divisor);

// Region rows and columns 1 .. size - 2: sample 0 of the image pixel and of the packed second
// image (rows of the region's length) become sqrt(a^2 + b^2), truncated and capped, in the
// pixel's sample (8 bpp) or samples 0..2 (24, 32, 48, 64 bpp).
TN_EXPORT void EucleadianDistanceImages(unsigned char* bits, const unsigned char* second,
                                        int unused1, int unused2, int bpp, int stride, int left,
                                        int top, int width, int height);

namespace tn::filters::pixel {

// Mode 0: kernels (-2, 0, 2) and (5, 5, 5); any other mode (3, 10, 3) and (1, 0, -1); divisor
// 3. Depths 1 (unchanged), 8, 24, 32, 48, 64; 2 for another depth or a null buffer; 3 out of
// memory (image unchanged).
int32_t EdgeDetector(unsigned char* bits, int mode, int bpp, int stride, int left, int top,
                     int width, int height);

}  // namespace tn::filters::pixel
