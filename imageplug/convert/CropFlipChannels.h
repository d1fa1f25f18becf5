// Crop, in-place flips and colour-channel extraction and insertion on bitmap records.
#pragma once

#include "common/tn_export.h"
#include "imageplug/core/TovanicTypes.h"

// Copies the rectangle [left, right) x [top, bottom), counted from the top-left corner, into
// a new bitmap (corners in either order); null when it leaves the image.
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_Crop(TovanicBitmap* bitmap, int left, int top,
                                                  int right, int bottom);
// Mirror the stored rows left to right / the row order top to bottom; 1 done, 0 refused.
TN_EXTERN_C TN_EXPORT int TOVANIC_FlipX(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT int TOVANIC_FlipY(TovanicBitmap* bitmap);

// One channel as a new grey bitmap (8-bit grey palette, UINT16 or FLOAT by family).
TN_EXPORT TovanicBitmap* TOVANIC_GetChannel(TovanicBitmap* bitmap, TOVANIC_COLOR_CHANNEL channel);
// Writes a min-is-black grey bitmap of the same size into one channel of a colour bitmap.
TN_EXPORT bool TOVANIC_SetChannel(TovanicBitmap* destination, TovanicBitmap* source,
                                  TOVANIC_COLOR_CHANNEL channel);

// Lossless JPEG operations are not offered: both answer false.
TN_EXTERN_C TN_EXPORT bool TOVANIC_JPEGTransformU();
TN_EXTERN_C TN_EXPORT bool TOVANIC_JPEGCropU();
