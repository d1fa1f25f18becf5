// Exports of the document analyzer (vision library). Buffers are the caller's raw pixel
// buffers: first byte of the top row, rows `stride` bytes apart, 24- and 32-bit pixels as blue,
// green, red (a fourth byte never read or written); regions in image coordinates.
#pragma once

#include <cstdint>

#include "common/tn_export.h"
#include "vision/analysis/ColorDetectionMetrics.h"
#include "vision/analysis/Int32Pair.h"

// The number of sides (0..4) of the region bordered by a white margin, sides on the image
// border counting unless they are the only ones: the white quiet-zone measure of the first
// metrics phase, for the same arguments. The record is neither read nor written. 0 when the
// depth is not 8, 24 or 32 or the region does not lie inside the image.
TN_EXPORT int32_t ComputeWhiteQuietZoneScore(ColorDetectionMetrics* metrics, unsigned char* bits,
                                             int32_t stride, int32_t bitsPerPixel, int32_t width,
                                             int32_t height, int32_t left, int32_t top,
                                             int32_t regionWidth, int32_t regionHeight);

// 269.
TN_EXTERN_C TN_EXPORT int32_t DOCUMENTANALYZER_GetVersion();

// Decides the pixel intent, context and thresholds of the region (left, top, regionWidth,
// regionHeight) of a 1-, 8-, 24- or 32-bit image into the caller's record. 0 whatever was
// decided; 3 out of memory; 2, the record untouched, when an argument would make the analysis
// read or write outside what it describes (no pixels, no record or statistics block, a buffer
// the call needs missing, a region not inside the image or above 2^31 - 1 pixels).
TN_EXTERN_C TN_EXPORT int32_t DOCUMENTANALYZER_GetPixelIntents(
    unsigned char* bits, int32_t width, int32_t height, int32_t bitsPerPixel, int32_t stride,
    int32_t left, int32_t top, int32_t regionWidth, int32_t regionHeight,
    ColorDetectionMetrics* metrics);

// In place on a 24- or 32-bit image: pixels whose blue, green and red are all at least 250
// become white, all at most 10 black; the fourth byte is never touched. Other depths, a size
// of 0 or less or no pixels change nothing. Always 0.
TN_EXTERN_C TN_EXPORT int32_t DOCUMENTANALYZER_NormalizeWhiteBackground(unsigned char* bits,
                                                                        int32_t width,
                                                                        int32_t height,
                                                                        int32_t bitsPerPixel,
                                                                        int32_t stride);

// The quiet-zone check of the region with edges *left, *top, *right, *bottom (size = width,
// height; format = bitsPerPixel, stride): its status, the number of quiet sides in *result.
// 2, nothing written, when a pointer is null.
TN_EXTERN_C TN_EXPORT int32_t DOCUMENTANALYZER_CheckQuietZone(
    int32_t flags, int32_t colour1, int32_t colour2, float tolerance, unsigned char* bits,
    Int32Pair size, Int32Pair format, const int32_t* left, const int32_t* top,
    const int32_t* right, const int32_t* bottom, int32_t* result);

// The edge score of the region (leftTop, rightBottom) against `colour`: per side the share of
// its border ink that stops at the border and the ink count. 2, nothing written, when a
// pointer is null.
TN_EXTERN_C TN_EXPORT int32_t DOCUMENTANALYZER_ComputeEdgesScore(
    int32_t colour, unsigned char* bits, float* leftScore, float* topScore, float* rightScore,
    float* bottomScore, Int32Pair size, Int32Pair format, Int32Pair leftTop,
    Int32Pair rightBottom, int32_t* leftCount, int32_t* topCount, int32_t* rightCount,
    int32_t* bottomCount);

// Does nothing: measurements are cached in the caller's record (its cache word) only.
TN_EXTERN_C TN_EXPORT void DOCUMENTANALYZER_ClearCache();
