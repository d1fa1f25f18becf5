// Staple marks near the page edges of a 1-bit page: short thin strokes and slanted strokes
// in the outer tenth on each side, whitened by their boxes.
#pragma once

#include "filters/cleanup/tracer/BlobTracer.h"

namespace tn::filters {

// 0, 2 (bpp not 1), 3 out of memory or a tracer status; the page changes only on success.
int RemoveStaplesFromPage(unsigned char* bits, int dpi, int width, int height, int bpp,
                          int stride);

void DeleteBoxes(unsigned char* bits, int stride, int count, const tagTVC_RECT* rects);
double DeleteBoxesDiagonal(unsigned char* bits, int stride, int count, const tagTVC_RECT* rects);
unsigned investigateDiagonal(const unsigned char* bits, int stride, int x0, int y0, int x1, int y1,
                             int limit);
int goRight(const unsigned char* bits, int stride, int x, int row, int limit);
int goLeft(const unsigned char* bits, int stride, int x, int row);

}  // namespace tn::filters
