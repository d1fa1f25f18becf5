// Connected-component exports of the vision library (family DOCUMENTANALYZER_): the
// components of a region of a 1-bit page as a Leptonica box list (an opaque handle for the
// host) or as SegmentationBlock records, filtered, optionally de-nested and sorted into text
// lines. Block arrays and box lists belong to the host until it passes them to the matching
// release export. Statuses: 0 success, 3 out of memory, no image, or a bad argument.
#pragma once

#include <cstdint>

#include "common/raster/leptonica/leptonica_bridge.h"
#include "common/tn_export.h"

// A region of a 1-bit raw buffer (0 black, rows `stride` bytes apart), passed by value.
struct RawBitmapRegion {
  int32_t width;
  int32_t height;
  int32_t stride;
  int32_t blackIsForeground;  // non-zero: black pixels form the components; 0: white ones
  int32_t left;
  int32_t top;
  int32_t regionWidth;
  int32_t regionHeight;
};

// Size limits of the kept components (pixels); a value below 1 sets no limit. Passed by value.
struct ComponentSizeLimits {
  int32_t minimumArea;
  int32_t maximumArea;
  int32_t minimumWidth;
  int32_t maximumWidth;
  int32_t minimumHeight;
  int32_t maximumHeight;
};
static_assert(sizeof(RawBitmapRegion) == 32 && sizeof(ComponentSizeLimits) == 24,
              "by-value records");

// The components (boxes relative to the region) as a new box list and its size. close != 0:
// the region is first closed vertically (1 x 3 brick) and searched 8-connected; otherwise
// connectivity 4 or 8 (another value gives 3 and no list).
TN_EXTERN_C TN_EXPORT int32_t DOCUMENTANALYZER_GetConnectedComponents(
    const unsigned char* bits, int32_t connectivity, int32_t close, Boxa** components,
    int32_t* count, RawBitmapRegion region);

// Filters a copy of the host's list (which stays unchanged) into a new block array: filter
// types 0..7, the size limits, at most maximumComponents (no blocks beyond), sorting into
// lines when sort != 0 and there are at most sortLimit blocks (50,000 below 1), and the
// nesting mode for boxes that contain others.
TN_EXTERN_C TN_EXPORT int32_t DOCUMENTANALYZER_ProcessConnectedComponents(
    Boxa* components, const unsigned char* bits, int32_t filterType, int32_t sort,
    int32_t maximumComponents, int32_t sortLimit, RawBitmapRegion region,
    ComponentSizeLimits limits, int32_t nestingMode, SegmentationBlock** blocks,
    int32_t* blockCount, int32_t* sorted);

// Maps every box of the list in place through x' = a x + c y + e, y' = b x + d y + f (32-bit,
// wrapping), as the bounding box of its four mapped corners. Returns 0.
TN_EXTERN_C TN_EXPORT int32_t DOCUMENTANALYZER_TransformConnectedComponentsI(
    Boxa* components, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f);

// Finds (connectivity 4 or 8), filters and converts in one call.
TN_EXTERN_C TN_EXPORT int32_t DOCUMENTANALYZER_BlobCollector_Collect(
    SegmentationBlock** blocks, int32_t* blockCount, const unsigned char* bits,
    int32_t connectivity, int32_t filterType, int32_t sort, RawBitmapRegion region,
    ComponentSizeLimits limits, int32_t maximumComponents, int32_t sortLimit,
    int32_t nestingMode, int32_t* sorted);

// Frees a block array (null ignored).
TN_EXTERN_C TN_EXPORT void DOCUMENTANALYZER_BlobCollector_Release(SegmentationBlock* blocks);
// Destroys a box list (null ignored; the host's handle is not cleared).
TN_EXTERN_C TN_EXPORT void DOCUMENTANALYZER_BlobCollector_ReleaseComponents(Boxa* components);
