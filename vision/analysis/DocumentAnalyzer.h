// Exports of the document analyzer (vision library). Buffers are the caller's raw pixel
// buffers: first byte of the top row, rows `stride` bytes apart, 24- and 32-bit pixels as blue,
// green, red (a fourth byte never read or written); regions in image coordinates.
#pragma once

#include <cstdint>

#include "common/tn_export.h"
#include "vision/analysis/ColorDetectionMetrics.h"

// The number of sides (0..4) of the region bordered by a white margin, sides on the image
// border counting unless they are the only ones: the white quiet-zone measure of the first
// metrics phase, for the same arguments. The record is neither read nor written. 0 when the
// depth is not 8, 24 or 32 or the region does not lie inside the image.
TN_EXPORT int32_t ComputeWhiteQuietZoneScore(ColorDetectionMetrics* metrics, unsigned char* bits,
                                             int32_t stride, int32_t bitsPerPixel, int32_t width,
                                             int32_t height, int32_t left, int32_t top,
                                             int32_t regionWidth, int32_t regionHeight);
