// Fixed 3 x 3 integer filters of a region, in place: blur, smooth, soften, sharpen and edge
// enhance. Only pixels with all eight neighbours inside the region change; every output
// depends only on the image as it was before the call.
#pragma once

#include <cstdint>

namespace tn::filters::pixel {

enum class FixedFilter { kBlur, kSmooth, kSoften, kSharpen, kEdgeEnhance };

// Depths 1 (unchanged), 8, 24, 32 (8-bit samples), 48, 64 (16-bit samples). Blur filters
// every sample, the others the colour samples (alpha kept). Returns 0; 2 for another depth,
// a null buffer or a level that makes the divisor zero or negative; 3 out of memory.
int32_t ApplyFixedFilter(FixedFilter filter, int level, unsigned char* bits, int bpp, int stride,
                         int left, int top, int width, int height);

}  // namespace tn::filters::pixel
