// Tone redistribution of a region from its own histograms: equalization through the
// cumulative distribution of the grey levels, and a per-channel stretch between cut points
// that leave 0.5 % of the image's pixel count out at either end.
#pragma once

#include "filters/pixel/PixelRegion.h"

namespace tn::filters::pixel {

// Depths 8, 24, 32 (one byte table from the grey levels, applied to every colour byte) and
// 48, 64 (one 16-bit table). Returns 0, or 3 when the 16-bit tables cannot be allocated
// (the region unchanged). Other depths are left unchanged.
int HistogramEqualize(const PixelRegion& region);

// Depths 24 and 32; the cut share comes from the image's size, the histograms from the
// region. Other depths are left unchanged.
void StretchHistogram(const PixelRegion& region, int imageWidth, int imageHeight);

}  // namespace tn::filters::pixel
