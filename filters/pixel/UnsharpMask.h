// Unsharp mask: every sample is pushed away from its Gaussian-blurred value by amount x the
// difference, where that push exceeds the threshold, and then by the push less the threshold.
#pragma once

#include <cstdint>

#include "common/tn_export.h"

// The per-sample rule on bytes first .. first + count - 1 of an image row against the blurred
// row: d = O - B; where |d x amount| > threshold, O + d x amount - sign(d) x threshold, else
// O; rounded half up and clamped to 0..255.
TN_EXPORT void Apply8RGB(unsigned char* image, const unsigned char* blurred, int unused,
                         double amount, int threshold, int count, int first);

namespace tn::filters::pixel {

// Depths 8, 24, 32 (8 and 32 through a 24-bit copy; alpha kept); 1 bpp is left unchanged.
// Returns 0; 2 for another depth (48 and 64 included) or a null buffer; 3 out of memory
// (image unchanged). A radius below 3 blurs as 3.
int32_t UnsharpMask(unsigned char* bits, int radius, int threshold, int bpp, int stride, int left,
                    int top, int width, int height, double amount);

}  // namespace tn::filters::pixel
