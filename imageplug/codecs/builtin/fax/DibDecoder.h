// Decoding of device-independent bitmaps held in the host's memory.
#pragma once

#include <cstdint>

#include "common/tn_export.h"
#include "imageplug/core/TovanicTypes.h"

// dib: a packed DIB (BITMAPINFOHEADER, colour table or masks, pixels or a compressed
// payload). Uncompressed pixels are copied, or with wrap set referred to in place (the host
// keeps the DIB alive and unchanged until the bitmap is unloaded; rows too short for their
// pixels are copied all the same). A compressed payload is loaded by the plug-in that
// recognises it; 1-bit data under compression 5 that none recognises is decoded as CCITT
// Group 4. Null on any failure, without a message.
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_CreateBitmapFromGdiDib(const uint8_t* dib, int wrap);
