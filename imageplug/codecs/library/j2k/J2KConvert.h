// Conversions between OpenJPEG's image record and the engine's bitmap record.
#pragma once

#include <openjpeg.h>

#include "imageplug/core/TovanicTypes.h"

namespace tovanic::j2k {

// Four-component modes of J2KImageToTovanicBitmap (8-bit images with 3 or 4 components).
constexpr int kModeCodedOrder = -1;  // components stored as bytes 0, 1, 2 (, 3)
constexpr int kModeRgba = 0;         // R, G, B (, A)
constexpr int kModeCmyk = 1;         // C, M, Y, K through CMYKToRGB8
constexpr int kModeInvertedCmyk = 2; // 255 - C, 255 - M, 255 - Y, 255 - K through CMYKToRGB8

// A decoded (or header-only) image as a bitmap, sYCC converted to RGB on the way; null after
// a reported failure. May change the image (colour space, sYCC planes); the caller keeps it.
TovanicBitmap* J2KImageToTovanicBitmap(int formatId, opj_image_t* image, bool headerOnly,
                                       int mode);

// A new image for the encoder from an 8-bit grey, 24/32-bit RGB(A), UINT16, RGB16 or RGBA16
// bitmap (sub-sampling and image offset from the parameters); null for any other bitmap.
opj_image_t* TovanicBitmapToJ2KImage(TovanicBitmap* bitmap, const opj_cparameters_t* params);

// One sYCC sample triple to R, G, B, each limited to 0..upb.
void J2KSyccSampleToRgb(int offset, int upb, int y, int cb, int cr, int* r, int* g, int* b);

}  // namespace tovanic::j2k
