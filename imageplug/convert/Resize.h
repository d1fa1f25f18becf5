// Resampling export: a new bitmap of the requested size, by nearest neighbour or by one of
// six separable filters.
#pragma once

#include "common/tn_export.h"
#include "imageplug/core/TovanicTypes.h"

enum TOVANIC_RESIZE_FILTER : int {
  TOVANIC_FILTER_NEAREST = -1,
  TOVANIC_FILTER_BOX = 0,
  TOVANIC_FILTER_BICUBIC = 1,
  TOVANIC_FILTER_BILINEAR = 2,
  TOVANIC_FILTER_BSPLINE = 3,
  TOVANIC_FILTER_CATMULLROM = 4,
  TOVANIC_FILTER_LANCZOS3 = 5,
};

// Null for a null or header-only bitmap, a size <= 0 or an unknown filter; the source's
// own size gives a clone whatever the filter. The caller frees the result (TOVANIC_Unload).
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_Resize(TovanicBitmap* bitmap, int width, int height,
                                                    int filter);
