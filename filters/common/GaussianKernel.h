// The integer Gaussian kernel and the line convolutions of the separable blurs of the filter
// library (the Gaussian blur, background subtraction and the unsharp mask use them).
//
// A kernel is `count` unsigned 32-bit weights for the offsets i - floor(count / 2); tap 0
// (the outermost on the negative side) weighs 1 and every other weight is the Gaussian's
// ratio to it, truncated and capped at 4294967295. A line convolution replicates the edge
// pixel of its block for taps beyond the block, sums weight x sample in unsigned 64 bits,
// divides by the divisor (truncating) and caps the result at the sample maximum.
//
// Blocks: rows firstRow..lastRow and columns firstColumn..lastColumn (inclusive) of a source
// addressed by its signed stride in bytes (sample s of pixel (c, y) at source + y x stride +
// (c x samplesPerPixel + s) x sampleSize); the result goes to a packed destination whose row
// 0 and column 0 are the block's first row and column. 16-bit samples are native-endian.
#pragma once

#include <cstdint>

#include "common/tn_export.h"

// Kernel weights in a malloc'd array (the caller frees it), their sum added to *sum; null
// when memory runs out (the sum untouched) or sum is null. Count 0 or less gives an empty
// array and leaves the sum unchanged.
TN_EXPORT unsigned int* Create1DGaussianKernel(double sigma, int count, unsigned long long* sum);

// Along the rows: tap t of output column x reads column clamp(x + firstOffset + t). A
// kernel length of 0 or less zeroes the block; an empty block, samplesPerPixel <= 0, a null
// pointer or a divisor of 0 writes nothing.
TN_EXPORT void ConvoluteHLines8Channels(const unsigned char* source, unsigned char* destination,
                                        const unsigned int* kernel, int kernelLength,
                                        int firstOffset, int lastColumn, int lastRow,
                                        int samplesPerPixel, int firstColumn, int firstRow,
                                        int sourceStride, int destinationStride,
                                        unsigned long long divisor);
TN_EXPORT void ConvoluteHLines16Channels(const unsigned char* source, unsigned char* destination,
                                         const unsigned int* kernel, int kernelLength,
                                         int firstOffset, int lastColumn, int lastRow,
                                         int samplesPerPixel, int firstColumn, int firstRow,
                                         int sourceStride, int destinationStride,
                                         unsigned long long divisor);

// Down the columns: tap t of output row y reads row clamp(y + firstOffset + t). Same
// arguments and rules as the row passes.
void ConvoluteVLines8Channels(const unsigned char* source, unsigned char* destination,
                              const unsigned int* kernel, int kernelLength, int firstOffset,
                              int lastColumn, int lastRow, int samplesPerPixel, int firstColumn,
                              int firstRow, int sourceStride, int destinationStride,
                              unsigned long long divisor);
void ConvoluteVLines16Channels(const unsigned char* source, unsigned char* destination,
                               const unsigned int* kernel, int kernelLength, int firstOffset,
                               int lastColumn, int lastRow, int samplesPerPixel, int firstColumn,
                               int firstRow, int sourceStride, int destinationStride,
                               unsigned long long divisor);

namespace tn::filters {

// The line passes with an error report: false (nothing written) when a working line cannot
// be allocated. The exported forms above have no status and write nothing then.
bool ConvolveRows(int sampleBits, const unsigned char* source, long long sourceStride,
                  unsigned char* destination, long long destinationStride,
                  const unsigned int* kernel, int kernelLength, int firstOffset, int firstColumn,
                  int lastColumn, int firstRow, int lastRow, int samplesPerPixel,
                  unsigned long long divisor);
bool ConvolveColumns(int sampleBits, const unsigned char* source, long long sourceStride,
                     unsigned char* destination, long long destinationStride,
                     const unsigned int* kernel, int kernelLength, int firstOffset,
                     int firstColumn, int lastColumn, int firstRow, int lastRow,
                     int samplesPerPixel, unsigned long long divisor);

// Rows, then columns, of a centred odd kernel (firstOffset = -(length / 2)) over the region
// of an image, in place, with the same results as running the row pass into a copy, writing
// it back and running the column pass. Works through a ring of length + 1 rows; false
// (image untouched) when that cannot be allocated.
bool ConvolveSeparable(int sampleBits, unsigned char* image, long long stride, int left, int top, int width,
                       int height, int samplesPerPixel, const unsigned int* kernel, int kernelLength,
                       unsigned long long divisor);

}  // namespace tn::filters
