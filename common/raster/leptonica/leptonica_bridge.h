// Leptonica bridge: raw pixel buffers (1-bit rows most significant bit first, 0 black,
// 1 white; 24-bit pixels blue, green, red) to Leptonica images and back, a per-channel Otsu
// binarization, and the connected components of a 1-bit buffer as SegmentationBlock records.
// Compiled into the codec, filter and vision libraries and exported from each under its
// C++ (decorated) name.
#pragma once

#include <cstdint>

#include <leptonica/allheaders.h>

#include "common/tn_export.h"

// One component rectangle in image coordinates. Arrays of them are one malloc'd block that
// the caller releases with free.
struct SegmentationBlock {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  int32_t group;  // line index (plus the enclosing boxes in front) when sorted, else 0
};

// ---------------------------------------------------------------------------------------
// Conversions. The returned Pix belongs to the caller (pixDestroy).

// Whole 1-bit buffer; raw black becomes Leptonica foreground.
TN_EXPORT Pix* PIX1FromRAW(const unsigned char* bits, int width, int height, int stride,
                           int xResolution, int yResolution);
// A region of a 1-bit buffer; with blackIs0 zero the raw 1 bits become the foreground.
TN_EXPORT Pix* PIX1FromRAW(const unsigned char* bits, int imageWidth, int imageHeight,
                           int stride, int xResolution, int yResolution, int left, int top,
                           int regionWidth, int regionHeight, int blackIs0);
TN_EXPORT Pix* PIX8FromRAW(const unsigned char* bits, int width, int height, int stride,
                           double xResolution, double yResolution);
// Takes over `bits` (malloc'd, rows of the Pix line length) when it returns a Pix.
TN_EXPORT Pix* PIX8FromRAWEx(unsigned char* bits, int width, int height, double xResolution,
                             double yResolution);
TN_EXPORT Pix* PIX24FromRAW(const unsigned char* bits, int width, int height, int stride,
                            int xResolution, int yResolution);
// Write a 1-bit Pix into a raw buffer; with destroy the Pix is freed, else left unchanged.
TN_EXPORT void PIX1ToRAW(Pix* pix, unsigned char* bits, int stride, bool destroy);
TN_EXPORT void PIX1ToRAW(Pix* pix, unsigned char* bits, int imageWidth, int imageHeight,
                         int stride, int left, int top, bool destroy);

// ---------------------------------------------------------------------------------------
// Thresholding

// Per-channel Otsu binarization of 8/24/32-bit data into a 1-bit destination.
TN_EXPORT void ThresholdOtsuTesseract(const unsigned char* source, int bpp, int sourceStride,
                                      unsigned char* destination, int destinationStride,
                                      int width, int height, bool darkIsBlack);
// 256-bin histogram of the byte at bits + y * stride + x * bytesPerPixel over a rectangle.
TN_EXPORT void HistogramRect(const unsigned char* bits, int bytesPerPixel, int stride, int left,
                             int top, int width, int height, int* histogram);
// Otsu level of a 256-bin histogram (or -1); total and lower class count through the outs.
TN_EXPORT int OtsuStats(const int* histogram, int* totalCount, int* lowerCount);

// ---------------------------------------------------------------------------------------
// Connected components (status 0 success, 3 out of memory)

TN_EXPORT int GetConnectedComponents(const unsigned char* bits, int imageWidth, int imageHeight,
                                     int stride, int blackIs0, int left, int top,
                                     int regionWidth, int regionHeight, int connectivity,
                                     bool close, Boxa** boxes, int* count);
TN_EXPORT int GetConnectedComponents(const unsigned char* bits, int imageWidth, int imageHeight,
                                     int stride, int blackIs0, int left, int top,
                                     int regionWidth, int regionHeight, int connectivity,
                                     int mode, int minArea, int maxArea, int minWidth,
                                     int maxWidth, int minHeight, int maxHeight, bool sort,
                                     int maxCount, int sortLimit, int nesting, bool close,
                                     SegmentationBlock** blocks, int* count, int* sorted);
// Filters, un-nests and optionally line-sorts `boxes` (region coordinates) into blocks.
// Always consumes `boxes`. The three unnamed ints are not read.
TN_EXPORT int ProcessConnectedComponents(Boxa* boxes, const unsigned char* bits, int, int,
                                         int stride, int, int left, int top, int regionWidth,
                                         int regionHeight, int mode, int minArea, int maxArea,
                                         int minWidth, int maxWidth, int minHeight,
                                         int maxHeight, bool sort, int maxCount, int sortLimit,
                                         int nesting, SegmentationBlock** blocks, int* count,
                                         int* sorted);
TN_EXPORT int BOXAtoBLock(Boxa* boxes, Numa* lineNumbers, SegmentationBlock** blocks, int left,
                          int top, int* count, bool numberEnclosing, int useLineNumbers,
                          int nesting, Boxa* enclosing);
// Maps every box through X = a x + c y + e, Y = b x + d y + f (32-bit, wrapping).
TN_EXPORT int TransformConnectedComponentsI(Boxa* boxes, int a, int b, int c, int d, int e,
                                            int f);
