// Rank filters of grey and colour regions, in place: medians (3 x 3, 5 x 5 and a square of
// any radius), 3 x 3 maxima and minima, maxima and minima of a square window of any side,
// and the four-neighbour darkening of whole 24/32-bit images. Every neighbourhood is read
// from the region as it was before the call. The callers have checked depth and pointers;
// allocation failures are thrown as std::bad_alloc.
#pragma once

namespace tn::filters {

// 3 x 3 (5 x 5) median of the region's interior; the outer ring of 1 (2) pixels keeps its
// values. bpp 8, 24 or 32 (alpha kept).
void DespeckleRegion(unsigned char* bits, int side, int bpp, int stride, int left, int top,
                     int width, int height);
// Median of the (2 radius + 1)^2 window; rows clamped into the region, columns into the
// image. Every byte of a pixel is a sample of its own (bpp 8, 24, 32, 48, 64). radius >= 1.
void MedianRegion(unsigned char* bits, int radius, int imageWidth, int bpp, int stride, int left,
                  int top, int width, int height);
// 3 x 3 maximum (minimum) of the region's interior; bpp 8, 24 or 32 (alpha kept).
void Extreme3Region(unsigned char* bits, bool maximum, int bpp, int stride, int left, int top,
                    int width, int height);
// Maximum (minimum) of the size x size window: rows y - (size - 1) / 2 .. y + size / 2
// clamped into the region, columns likewise clamped into the image. Every byte is a sample
// of its own (bpp 8, 24, 32, 48, 64). size >= 1.
void ExtremeWindowRegion(unsigned char* bits, int size, bool maximum, int imageWidth, int bpp,
                         int stride, int left, int top, int width, int height);
// Blue, green and red of the four edge neighbours of every pixel of grey below 70 set to 0;
// bpp 24 or 32.
void DarkenFourNeighbours(unsigned char* bits, int width, int height, int bpp, int stride);

}  // namespace tn::filters
