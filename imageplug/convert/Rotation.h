// Rotation of a bitmap by any angle about its centre: exact quarter turns, and three shears
// (row, column, row) with linear interpolation for the rest of the angle.
#pragma once

#include "common/tn_export.h"
#include "imageplug/core/TovanicTypes.h"

// Turns the bitmap clockwise (as displayed) by angle degrees into a new bottom-up bitmap
// large enough for the whole turned picture. fill points at one pixel in the bitmap's own
// sample layout for the uncovered area (null: all samples 0). Null when the bitmap, its type
// or depth, or the angle cannot be turned.
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_Rotate(TovanicBitmap* bitmap, double angle,
                                                    const void* fill);

namespace tovanic {

// The rotation engine behind TOVANIC_Rotate, for every accepted image type.
TovanicBitmap* RotateAny(TovanicBitmap* bitmap, const void* fill, double angle);

// One row of dst from the same row of src shifted right by offset + weight pixels
// (0 <= weight < 1); rows counted from the bottom of each bitmap.
void HorizontalSkew8(TovanicBitmap* src, TovanicBitmap* dst, int row, int offset,
                     const void* fill, double weight);
void HorizontalSkew16(TovanicBitmap* src, TovanicBitmap* dst, int row, int offset,
                      const void* fill, double weight);
void HorizontalSkewFloat(TovanicBitmap* src, TovanicBitmap* dst, int row, int offset,
                         const void* fill, double weight);
// The same for one column, shifting toward higher rows; every shear sample type.
void VerticalSkew(TovanicBitmap* src, TovanicBitmap* dst, int column, int offset,
                  const void* fill, double weight);

}  // namespace tovanic
