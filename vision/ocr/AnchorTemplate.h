// Anchor templates: small two-level pictures (0 dark, 255 background) and the search for the
// placement inside a region of an image where one fits best, scored 0 to 100. The layout
// analyser reads magnetic-ink symbols with it: a template cut from a symbol box is searched
// in every stored glyph raster.
#pragma once

#include <cstddef>
#include <cstdint>

// Host-visible record; the record and its mask are malloc'd blocks released by
// DeleteAnchorTemplate.
struct tagAnchorTemplate {
  int32_t width;
  int32_t height;
  int32_t darkCount;     // mask bytes that are 0
  unsigned char* mask;   // height rows of width bytes, top row first; 0 dark, 255 background
};

namespace tn::ocr {

// The allocation of template records and masks (malloc); swapped only by tests that provoke
// allocation failures.
extern void* (*g_anchorAllocate)(size_t size);

// Statuses of the search.
inline constexpr int kAnchorOk = 0;
inline constexpr int kAnchorInvalid = 2;
inline constexpr int kAnchorOutOfMemory = 3;

// The template of a 24-bit picture (blue, green, red; width x height pixels from its top-left
// pixel, rows `stride` bytes apart): luma 127 or less is dark. Null when memory runs out, a
// size is negative or the pixels are missing.
tagAnchorTemplate* NewAnchorTemplate(const unsigned char* bits, int32_t stride, int32_t width,
                                     int32_t height);
// The template of a rectangle of a 1-bit image (most significant bit first, 0 black), which
// the caller keeps inside the image; null when memory runs out or a size is negative.
tagAnchorTemplate* NewAnchorTemplate1ROI(const unsigned char* bits, int32_t stride, int32_t left,
                                         int32_t top, int32_t width, int32_t height);
// The same for a rectangle that may reach past an image of imageWidth x imageHeight pixels:
// pixels outside the image are background.
tagAnchorTemplate* NewAnchorTemplate1ROIClipped(const unsigned char* bits, int32_t stride,
                                                int32_t imageWidth, int32_t imageHeight,
                                                int32_t left, int32_t top, int32_t width,
                                                int32_t height);
// Frees the mask and the record; null is ignored.
void DeleteAnchorTemplate(tagAnchorTemplate* anchor);

// A new 24-bit (blue, green, red) copy of a region of an image of 1, 8, 24 or 32 bits per
// pixel, the region first enlarged to at least the template's size and then cut to the image;
// rows of 3 x width bytes, freed with free. Null for a template narrower or lower than 2
// pixels, a region outside the image or an unsupported depth.
unsigned char* AnchorDumpRegion(const tagAnchorTemplate* anchor, const unsigned char* bits,
                                int32_t bpp, int32_t imageWidth, int32_t imageHeight,
                                int32_t stride, int32_t left, int32_t top, int32_t width,
                                int32_t height);

// Finds where the template fits best inside the search region of an image of 1, 8, 24 or 32
// bits per pixel (rows `stride` bytes apart). The region is cut at the image's right and
// bottom edges and starts at column and row 0 at the latest. samplingMode 1 compares about
// 30 samples per template side, any other value about 60; useAsIs: an 8-bit image searched
// whole with stride = width is used unchanged, 0 dark and any other value light. A scaled
// width or height of 1 or more stretches the template to that size. Outputs: the best
// placement (image coordinates), the template size used there (written only with a match)
// and its score (0..100). The search ends at the first placement scoring 99.9 or more.
// Statuses: 0 (also when nothing qualified: position (0, 0), score 0), 2 invalid region or
// template (nothing written), 3 working buffers or the grey copy cannot be made (position
// and score 0).
int Anchor(const tagAnchorTemplate* anchor, const unsigned char* bits, int32_t bpp,
           int32_t imageWidth, int32_t imageHeight, int32_t stride, int32_t searchLeft,
           int32_t searchTop, int32_t searchWidth, int32_t searchHeight, int32_t& x, int32_t& y,
           int32_t& usedWidth, int32_t& usedHeight, float& score, int32_t samplingMode,
           int32_t useAsIs, int32_t scaledWidth, int32_t scaledHeight);

}  // namespace tn::ocr
