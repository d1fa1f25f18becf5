// Light text on darker boxes in grey pages: the three-level clustering of a grey histogram
// and its double-inversion map, the text-layout test on a remapped region, the grey
// correction itself; and the white-on-black zones of 1-bit pages with the negative-page
// test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tn::filters {

// ---- Three-level clustering.

// One-dimensional k-means over the levels of a 256-bin histogram. Every level of a cluster
// maps to the cluster's mean in levelMap; ok is false when a cluster holds fewer than a
// thousandth of the pixels. k = 3 first tries to start from the two widest gaps of the
// histogram, else (and for other k) from equal masses. 0, or 3 when the cluster records
// cannot be allocated (nothing written). k < 1 leaves the map alone with ok true.
int KmeansHisto(const int64_t histogram[256], int clusterCount, unsigned char levelMap[256], bool* ok);

// Three clusters; remap is true when their peaks lie at least 50 levels apart and the middle
// cluster outweighs the light or the dark one. Then levelMap becomes the double-inversion
// map (below p kept, p..q to 255 - q + level, above q to level - q) and threshold is
// max(p, 255 - q), with p and q the first levels of the middle and light clusters (written
// whenever the clustering ran). Returns KmeansHisto's status.
int detectDoubleInversion(const int64_t histogram[256], int* firstMiddleLevel, int* firstLightLevel,
                          int* threshold, unsigned char levelMap[256], bool* remap);

// ---- Text-layout test.

struct aBoundingBox {
  int32_t left, right, top, bottom;  // inclusive, region coordinates
  bool paired, companion, alive;
};

// A growable array of boxes held with malloc/realloc; free it with FreeBoxes.
struct BoundingBoxes {
  aBoundingBox* items = nullptr;
  size_t count = 0;
  size_t capacity = 0;
};
void FreeBoxes(BoundingBoxes* boxes);

// The reallocation the box array grows with; tests swap it for one that fails.
using BoxRealloc = void* (*)(void*, size_t);
extern BoxRealloc g_boxRealloc;

// Appends one box per 8-connected component of the pixels below threshold (image: rows of
// `columns` bytes), in the raster order of each component's first pixel. 0, or 3 when a
// work buffer or the box array cannot be had (the array is then freed and left empty).
int FindBoundingBoxes(const unsigned char* image, int threshold, int rows, int columns, BoundingBoxes* boxes);

// Integer percentage of box 1's area covered by box 2 (sides right - left, bottom - top).
int overlappingArea(int left1, int top1, int right1, int bottom1, int left2, int top2, int right2, int bottom2);

// True when the dark components of the region look like lines of text.
bool detectText(const unsigned char* image, int threshold, int rows, int columns);

// ---- Grey correction (8-bit page, in place).

int ProcessInvertedText(unsigned char* bits, int stride, int width, int height, int left, int top,
                        int regionWidth, int regionHeight, bool* invertedFound, bool* rewritten);

// Binarizes the region (columns x rows, in place, to 0 or 255) with a local threshold over
// 101 x 101 blocks of the image around it. 0, or 3 out of memory (nothing written).
int adaptatifThresholdOnSelectedPixels(unsigned char* bits, int width, int height, int stride, int left, int top,
                                       int columns, int rows);

// ---- 1-bit pages.

int AutoInvertZones(unsigned char* bits, int width, int height, int bpp, int stride, int resolutionA,
                    int resolutionB, int minZoneWidth, int minZoneHeight, int minBlackPercent, int maxBlackPercent,
                    bool removeSpecks, bool useCallerImage, unsigned char* callerImage, int callerImageStride);

// Smallest blob side kept after an inversion at this resolution (dpi).
int SpeckLimit(int resolution);

bool IsNegativeRegion(const unsigned char* bits, int bpp, int stride, int left, int top, int width, int height);

}  // namespace tn::filters
