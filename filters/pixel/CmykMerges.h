// CMYK data turned into displayable pixels. Ink values are stored inverted (255 no ink, 0
// full ink); the colour conversion is the raster helpers' CMYKToRGB8 on the re-inverted
// values.
#pragma once

#include <cstdint>

namespace tn::filters::pixel {

// One CMYK colour (inverted inks, low byte of each) to red, green, blue.
void CmykToRgb(int cyan, int magenta, int yellow, int black, uint8_t* red, uint8_t* green,
               uint8_t* blue);

// Four ink planes of `height` rows with their own strides, merged row by row into the
// destination. Returns 0, or 3 when a row table cannot be allocated (nothing written).
struct InkPlanes {
  const unsigned char* plane[4];  // cyan, magenta, yellow, black
  int stride[4];
};
// 8-bit planes into a 24-bit destination (blue, green, red).
int MergeCmyk8(unsigned char* destination, int width, int height, int destinationStride,
               const InkPlanes& planes);
// 1-bit planes into one byte per pixel: 1 cyan + 2 magenta + 4 yellow + 8 black.
int MergeCmyk1(unsigned char* destination, int width, int height, int destinationStride,
               const InkPlanes& planes);

}  // namespace tn::filters::pixel
