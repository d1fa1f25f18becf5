// Pure black and white at the buffer's own depth without error diffusion: a 4 x 4 ordered
// dither, and the nearest of black or white by a reference colour or a level. The exports
// have checked the pointers and depths.
#pragma once

#include <cstdint>

namespace tn::filters {

// bpp is 8, 24, 32, 48 or 64; width and height above 0. Returns the status of the region
// copy (0, or 2); throws std::bad_alloc (image unchanged) when the work buffer cannot be had.
int OrderedDitherRegion(unsigned char* bits, int bpp, int stride, int left, int top, int width,
                        int height);

// Reference colour bytes c0, c1, c2 (bytes 0, 1, 2 of the int). Other depths: nothing.
void NearestColorRegion(unsigned char* bits, uint32_t referenceColor, int bpp, int stride,
                        int left, int top, int width, int height);

// White where the value (8 bpp) or the colour sum (24..64 bpp) reaches the level. Other
// depths: nothing.
void NearestLevelRegion(unsigned char* bits, int32_t level, int bpp, int stride, int left,
                        int top, int width, int height);

}  // namespace tn::filters
