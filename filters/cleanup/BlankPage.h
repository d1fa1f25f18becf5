// Blank-page detection: a page (or a region of it) is scored by its share of ink and by how
// that ink runs along the rows; a whole page can be looked at again without its black
// borders, without punch holes, and with small dense marks weighed by their ink.
#pragma once

#include <cstdint>

#include "common/raster/leptonica/leptonica_bridge.h"

namespace tn::filters {

// Threshold of an 8-bit page chosen from its grey histogram (120 unless the histogram
// says the ink is light).
int BlankPageGreyThreshold(const uint64_t histogram[256]);
int BlankPageGreyThreshold(const unsigned char* bits, int width, int height, int stride);

// Score of the 1-bit rectangle x0 <= x < x1, y0 <= y < y1 (width: the page width of the
// run-length scales). On entry *score holds the threshold; on return *isBlank =
// (score >= threshold) and *score the score.
void tovanicfilters_is_blank_helper(const unsigned char* bits, int width, int stride, int x0,
                                    int y0, int x1, int y1, int* isBlank, double* score,
                                    int mode);

// The 8-connected components of an area of a 1-bit page whose boxes cover 10 to 100000000
// pixels, as records in page coordinates (malloc'd, freed by the caller). 0, 3 out of
// memory, or -1 when the Leptonica image cannot be made.
int BlankPageMarkComponents(const unsigned char* bits, int width, int height, int stride,
                            int left, int top, int areaWidth, int areaHeight,
                            SegmentationBlock** blocks, int* count);

// The whole operation; see TOVANICFILTERS_IsBlank.
int IsBlankPage(const unsigned char* bits, int bpp, int width, int height, int stride, int left,
                int top, int regionWidth, int regionHeight, int mode, bool removeBorders,
                bool removeHolePunches, int* isBlank, double* score);

}  // namespace tn::filters
