// Flat exports of the filter library (family TOVANICFILTERS_), as the host declares them.
// Buffers are raw pixel buffers: pointer, signed stride in bytes, bits per pixel; 1-bit
// rows most significant bit first with 0 black and 1 white; 24/32-bit pixels blue, green,
// red (alpha). Region operations take the PixelRegion order (bits, image width, image
// height, bits per pixel, stride, left, top, width, height, own parameters) unless noted.
// Statuses: 0 success, 1 no image from Leptonica, 2 invalid argument or unsupported pixel
// format, 3 out of memory, 9 picture too small, 62 image format not taken.
#pragma once

#include <cstdint>

#include "common/tn_export.h"

// ---- Fixed thresholds to 1 bpp: (source, [bpp,] source stride, destination, destination
// stride, width, height, own parameters). Destination rows are pre-filled white over
// |destination stride| bytes; a negative destination stride walks upwards in memory.

// Black where grey < level (low 8 bits). Depths 8, 24, 32; 2 for any other.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Threshold(const unsigned char* source, int32_t bpp,
                                                       int32_t sourceStride,
                                                       unsigned char* destination,
                                                       int32_t destinationStride, int32_t width,
                                                       int32_t height, int32_t level);
// Black where low <= grey <= high (low 8 bits of each). Depths 8, 24, 32; 2 for any other.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Threshold2(const unsigned char* source, int32_t bpp,
                                                        int32_t sourceStride,
                                                        unsigned char* destination,
                                                        int32_t destinationStride, int32_t width,
                                                        int32_t height, int32_t low,
                                                        int32_t high);
// 8-bit source, region offset into it; band [level - below, level + above]; mode 0 blackens
// outside the band, mode 1 inside; 2 for any other mode.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_ThresholdLum8(
    const unsigned char* source, int32_t sourceStride, unsigned char* destination,
    int32_t destinationStride, int32_t left, int32_t top, int32_t width, int32_t height,
    int32_t level, int32_t toleranceBelow, int32_t toleranceAbove, int32_t mode);
// Black exactly where the first byte of a pixel is 0; other depths leave the destination white.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_ThresholdFast(const unsigned char* source,
                                                           int32_t bpp, int32_t sourceStride,
                                                           unsigned char* destination,
                                                           int32_t destinationStride,
                                                           int32_t width, int32_t height);

// ---- Error-diffusion dithering to black and white at the buffer's own depth (8..64 bpp),
// split around the region's mean grey: (bits, divisor, two ints not read, bpp, stride, left,
// top, width, height). Divisor 10 diffuses the full error; 0 is refused with 2.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_FloydSteinbergBW(unsigned char* bits,
                                                              int32_t divisor, int32_t unused1,
                                                              int32_t unused2, int32_t bpp,
                                                              int32_t stride, int32_t left,
                                                              int32_t top, int32_t width,
                                                              int32_t height);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_BurkeBW(unsigned char* bits, int32_t divisor,
                                                     int32_t unused1, int32_t unused2,
                                                     int32_t bpp, int32_t stride, int32_t left,
                                                     int32_t top, int32_t width,
                                                     int32_t height);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_StuckiBW(unsigned char* bits, int32_t divisor,
                                                      int32_t unused1, int32_t unused2,
                                                      int32_t bpp, int32_t stride, int32_t left,
                                                      int32_t top, int32_t width,
                                                      int32_t height);

// ---- Bitonal measures and negative.

// Inverts a region in place (PixelRegion order); alpha is kept.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Negative(unsigned char* bits, int32_t imageWidth,
                                                      int32_t imageHeight, int32_t bpp,
                                                      int32_t stride, int32_t left, int32_t top,
                                                      int32_t width, int32_t height);
// 1 when the region holds only black and white (within the tolerance), else 0: (bits,
// tolerance, two ints not read, bpp, stride, left, top, width, height).
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_IsBitonal(const unsigned char* bits,
                                                       int32_t tolerance, int32_t unused1,
                                                       int32_t unused2, int32_t bpp,
                                                       int32_t stride, int32_t left,
                                                       int32_t top, int32_t width,
                                                       int32_t height);
// Share (percent) of the black pixels of a 1-bit page lying in solid areas; *result is
// written only when the counting area holds black pixels.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_MeasureBlackPixelsCompactness(
    const unsigned char* bits, int32_t stride, int32_t width, int32_t height, float* result);

// ---- Ordered dither and nearest black or white, in place at the buffer's own depth:
// (bits, own parameter or nothing, two ints not read, bpp, stride, left, top, width, height).
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_OrderedDitherBW(unsigned char* bits,
                                                             int32_t unused1, int32_t unused2,
                                                             int32_t bpp, int32_t stride,
                                                             int32_t left, int32_t top,
                                                             int32_t width, int32_t height);
// Reference colour: bytes 0, 1, 2 of the int.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_NearestColorBW(unsigned char* bits,
                                                            int32_t referenceColor,
                                                            int32_t unused1, int32_t unused2,
                                                            int32_t bpp, int32_t stride,
                                                            int32_t left, int32_t top,
                                                            int32_t width, int32_t height);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_NearestColorBWT(unsigned char* bits, int32_t level,
                                                             int32_t unused1, int32_t unused2,
                                                             int32_t bpp, int32_t stride,
                                                             int32_t left, int32_t top,
                                                             int32_t width, int32_t height);

// ---- 1-bit region copies and clears of the raster helper set, as flat exports. They do
// what the helpers do with the same arguments (the two flags as ints) and answer 0; a null
// buffer with work to do, or a region outside the image, is refused with 2.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_SetRegion_1(unsigned char* bits,
                                                         const unsigned char* source,
                                                         int32_t imageWidth, int32_t imageHeight,
                                                         int32_t stride, int32_t left,
                                                         int32_t top, int32_t sourceStride,
                                                         int32_t width, int32_t height);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_SetRegion_1Ex(unsigned char* bits,
                                                           const unsigned char* source,
                                                           int32_t stride, int32_t left,
                                                           int32_t top, int32_t sourceStride,
                                                           int32_t width, int32_t height,
                                                           int32_t copyBlack, int32_t copyWhite);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Clear_1(unsigned char* bits, int32_t stride,
                                                     int32_t height, int32_t white);
