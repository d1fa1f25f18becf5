// Creating the bitmap of a TIFF page and filling it by one of the six read methods.
#pragma once

#include <tiffio.h>

#include <cstdint>

#include "imageplug/codecs/library/tiff/TiffLayout.h"
#include "imageplug/core/TovanicTypes.h"

namespace tovanic::tiffcodec {

// A bottom-up bitmap of bits per sample x samples bits per pixel (standard bitmaps: two 8-bit
// samples give 8 bits, other 16-bit combinations 5-6-5 masks, 32 or more bits 32); null when
// a size is negative as a signed 32-bit value or the bitmap cannot be made.
TovanicBitmap* tiff_allocate_bitmap(bool headerOnly, TOVANIC_IMAGE_TYPE type, uint32_t width,
                                    uint32_t height, int bitsPerSample, int samples, int alphaType);

// Resolution from ResolutionUnit, XResolution and YResolution (inch, centimetre, or none
// with positive values); any other case keeps the bitmap's default.
void tiff_read_resolution(TIFF* tif, TovanicBitmap* bitmap);

// Grey ramps for min-is-white and min-is-black pages of 1, 4 or 8 bits, the ColorMap of
// palette pages (16-bit maps divided by 257); other pages keep the palette they have.
void tiff_read_palette(TIFF* tif, uint16_t photometric, uint16_t bitsPerSample,
                       TovanicBitmap* bitmap);

// Runs the method over libtiff's current directory. *bitmap receives every bitmap made, so
// the caller can free it when a text is thrown ("Memory allocation failed", "Parsing error",
// ...). False when the page was refused with a message sent here (no bitmap). With
// headerOnly the bitmap is made without pixels and nothing is decoded.
bool ReadPagePixels(TIFF* tif, const TiffPageLayout& layout, TiffLoadMethod method, bool headerOnly,
                    TovanicBitmap** bitmap);

}  // namespace tovanic::tiffcodec
