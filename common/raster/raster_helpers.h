// Raster helper set: small stateless functions over raw pixel buffers (pointer, signed
// stride, bits per pixel; 1-bit rows most significant bit first, 0 black, 1 white; 24/32-bit
// pixels blue, green, red (alpha)). Compiled into every library and exported from each
// under its C++ (decorated) name.
#pragma once

#include <cstddef>

#include "common/tn_export.h"

// Allocation wrappers (one to one onto the C library).
TN_EXPORT void* tovanic_malloc(size_t size);
// Follows calloc, so the block arrives zero-filled; memory from tovanic_malloc has indeterminate
// contents until written.
TN_EXPORT void* tovanic_calloc(size_t count, size_t size);
// As with realloc, a failed call returns null and leaves the old block allocated, so keep the old
// pointer until the result has been checked.
TN_EXPORT void* tovanic_realloc(void* block, size_t size);
TN_EXPORT void tovanic_free(void* block);
// The memcpy contract applies: the two ranges must not overlap.
TN_EXPORT void* tovanic_memcpy(void* destination, const void* source, size_t length);
// Only the low byte of value is stored, so 0x1FF fills with 0xFF.
TN_EXPORT void* tovanic_memset(void* destination, int value, size_t length);
TN_EXPORT void tovanic_checkmemory();

// Unpadded byte length of `width` pixels (also the byte offset of a left edge).
TN_EXPORT int GetStride(int width, int bpp);
TN_EXPORT unsigned char* GetScanLine0(unsigned char* bits, int y, int stride);
TN_EXPORT unsigned char** GetScanLines(unsigned char* bits, int height, int stride);
TN_EXPORT unsigned char** GetScanLinesHDR(unsigned char* bits, int height, int stride);
TN_EXPORT void WriteLine0(unsigned char* destination, const unsigned char* sourceRow, int y,
                          int byteCount, int stride, int byteOffset);
// Takes pixels where WriteLine0 takes bytes, because a 1-bit left edge can fall inside a byte: x =
// 10 is the third bit of byte 1.
TN_EXPORT void Write1BppLine0(unsigned char* destination, const unsigned char* sourceRow, int y,
                              int pixelCount, int stride, int x);

// Region copies between an image and a packed buffer.
TN_EXPORT int CopyRegion(unsigned char** out, const unsigned char* bits, int bpp, int stride,
                         int left, int top, int width, int height);
// Here the caller supplies the memory and its row stride; the other overload takes the address of
// a pointer instead.
TN_EXPORT int CopyRegion(unsigned char* destination, int destinationStride,
                         const unsigned char* bits, int bpp, int stride, int left, int top,
                         int width, int height);
TN_EXPORT void SetRegion(unsigned char* bits, const unsigned char* source, int bpp, int stride,
                         int left, int top, int width, int height);
TN_EXPORT void SetRegion_1(unsigned char* bits, const unsigned char* source, int imageWidth,
                           int imageHeight, int stride, int left, int top, int sourceStride,
                           int width, int height);
// No image size is passed, so there is nothing to clip against: the caller must keep the region
// inside the image. With 0 black and 1 white, copying only black acts as AND and only white as OR:
// destination 1100 and source 1010 give 1000 and 1110.
TN_EXPORT void SetRegion_1Ex(unsigned char* bits, const unsigned char* source, int stride,
                             int left, int top, int sourceStride, int width, int height,
                             bool copyBlack, bool copyWhite);
// Neither clear receives a width, so neither can tell the last pixel of a row from its padding.
TN_EXPORT void Clear_1(unsigned char* bits, int stride, int height, int white);
TN_EXPORT void Clear_8(unsigned char* bits, int stride, int height, int value);

TN_EXPORT unsigned char* CopyRegion2RGB(const unsigned char* bits, int bpp, int stride, int left,
                                        int top, int width, int height);
TN_EXPORT unsigned char* CopyRegion2GrayScale(const unsigned char* bits, int bpp, int stride,
                                              int left, int top, int width, int height,
                                              bool isGrey);
TN_EXPORT void SetGrayScaleRegion(unsigned char* bits, const unsigned char* source, int bpp,
                                  int stride, int left, int top, int width, int height);
TN_EXPORT void SetRGBRegion(unsigned char* bits, const unsigned char* source, int bpp, int stride,
                            int left, int top, int width, int height, bool isGrey);

// Single-colour conversions.
TN_EXPORT void CMYKToRGB8(unsigned char c, unsigned char m, unsigned char y, unsigned char k,
                          unsigned char& red, unsigned char& green, unsigned char& blue);
TN_EXPORT void CMYKToRGB16(unsigned short c, unsigned short m, unsigned short y, unsigned short k,
                           unsigned short& red, unsigned short& green, unsigned short& blue);
// Results come back red first, whereas 24/32-bit pixels store blue first, so write them to the
// buffer in reverse.
TN_EXPORT void HSLToRGB(double hue, double saturation, double lightness, unsigned char& red,
                        unsigned char& green, unsigned char& blue);
TN_EXPORT void HSLToRGBHDR(double hue, double saturation, double lightness, unsigned short& red,
                           unsigned short& green, unsigned short& blue);

// Sorts (bubble sorts in place).
TN_EXPORT void BubbleSort(int* values, int count);
// Bubble sorting takes quadratic time, about 500,000 comparisons for 1,000 values in the worst
// case, so keep the inputs small.
TN_EXPORT void BubbleSort(double* values, int count);
TN_EXPORT void ascendingBubbleSort(double* values, int count);

// Packed colour values and single pixels.
TN_EXPORT void GetARGB(unsigned int value, unsigned char& red, unsigned char& green,
                       unsigned char& blue, unsigned char& alpha);
TN_EXPORT void GetRGB(unsigned int value, unsigned char& red, unsigned char& green,
                      unsigned char& blue);
// Alpha comes last, in the order of GetARGB's outputs; all four parameters share a type, so a
// swapped pair still compiles.
TN_EXPORT unsigned int ToARGB(unsigned char red, unsigned char green, unsigned char blue,
                              unsigned char alpha);
TN_EXPORT unsigned int getPixel(const unsigned char* bits, int x, int y, int bpp, int stride);
// The value sits before bpp and stride, so the argument list is not getPixel's with a value
// appended.
TN_EXPORT int SetPixel(unsigned char* bits, int x, int y, unsigned int value, int bpp, int stride);

// 1-bit despeckle (centre-weighted 3x3 majority) and black pixel count.
TN_EXPORT int MedianOfMedians(unsigned char* bits, int imageWidth, int imageHeight, int bpp,
                              int stride, int left, int top, int width, int height);
TN_EXPORT long long CountBlackPixels(const unsigned char* bits, int stride, int left, int top,
                                     int width, int height);
