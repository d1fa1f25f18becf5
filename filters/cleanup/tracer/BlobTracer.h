// Black blobs of a rectangle of a 1-bit buffer (0 black, 1 white, most significant bit
// first) as their bounding rectangles in the buffer's coordinates. Self-contained on top of
// the raster helpers, so that every library that needs it compiles it in.
#pragma once

#include <cstdint>

// Inclusive rectangle of a blob's pixels in the coordinates of the buffer passed.
struct tagTVC_RECT {
  int64_t left;
  int64_t top;
  int64_t right;
  int64_t bottom;
};
static_assert(sizeof(tagTVC_RECT) == 32, "tagTVC_RECT is four 64-bit values");

// Finds the blobs of the region (left, top, width, height): with fourConnected black pixels
// touching only at a corner are separate blobs, otherwise they are one. Holes are not
// reported. Status 0 with *count rectangles in a malloc'd array *rects (freed with free;
// an allocation of its own even when empty); 2 when bpp is not 1 or bits is null; 3 out of
// memory (*count 0, *rects untouched). Blobs come bottom-up by their top rows and, on one
// top row, left to right by the last pixel of that row.
int IdentifyBlobs(unsigned char* bits, int bpp, int stride, int left, int top, int width,
                  int height, int* count, tagTVC_RECT** rects, bool fourConnected);

// The same, keeping only blobs of minWidth <= width <= maxWidth, minHeight <= height <=
// maxHeight whose box is minFillPercent .. maxFillPercent black (truncated percent of all
// black pixels of the box), in the same order.
int IdentifyBlobsWithSpecificRange(unsigned char* bits, int bpp, int stride, int left, int top,
                                   int width, int height, int* count, tagTVC_RECT** rects,
                                   bool fourConnected, int minWidth, int maxWidth, int minHeight,
                                   int maxHeight, int minFillPercent, int maxFillPercent);
