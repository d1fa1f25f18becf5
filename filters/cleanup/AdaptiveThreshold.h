// Thresholds of grey (and colour) buffers to a separate 1-bit buffer that adapt to the
// image: background-normalised Otsu and contrast-normalised Sauvola through Leptonica, the
// local mean over an integral image (Bradley) and the local mean and deviation over sliding
// column sums (Wan). The exports have checked pointers, depths and destination rows.
#pragma once

#include <cstdint>

namespace tn::filters {

// Otsu on a background-normalised copy of an 8-bit buffer (Leptonica, 10 x 15 tiles), the
// 1-bit result inverted into the destination. wrap 0 copies the source into a Leptonica
// image; wrap 1 lends it as the image data (rows of 4 x words-per-line bytes, byte-swapped in
// place while lent and swapped back before returning). 0, 1 when Leptonica produced no
// image, 3 when no image could be made.
int32_t ThresholdAT(unsigned char* source, int sourceStride, unsigned char* destination, int destinationStride,
                    int width, int height, int smoothing, double scoreFraction, int foregroundThreshold,
                    int targetBackground, int minBackgroundCount, int wrap);

// The whole of TOVANICFILTERS_ThresholdAT after the small-page fallback: 8, 24 or 32 bpp.
int32_t ThresholdAdaptiveOtsu(const unsigned char* source, int bpp, int sourceStride, unsigned char* destination,
                              int destinationStride, int width, int height, int smoothing, int foregroundThreshold,
                              int targetBackground, int minBackgroundCount, double scoreFraction);

// Tiles across and down for the Sauvola binarization: 1, or pixels / 4,000,000 from
// 4,000,001 pixels on.
int SauvolaTiles(int width, int height);

int32_t ThresholdSauvola(const unsigned char* source, int sourceStride, unsigned char* destination,
                         int destinationStride, int width, int height, int smoothingX, int smoothingY,
                         int minDifference, double factor);

// Sets the white bits only; nothing for an empty page.
int32_t ThresholdBradleyLocal(const unsigned char* source, int sourceStride, unsigned char* destination,
                              int destinationStride, int width, int height, int sensitivity);

// Window and k already normalised (1 <= window <= min(width, height), 0 <= k < 1).
int32_t ThresholdWan(const unsigned char* source, int sourceStride, int width, int height,
                     unsigned char* destination, int destinationStride, int window, double k);

}  // namespace tn::filters
