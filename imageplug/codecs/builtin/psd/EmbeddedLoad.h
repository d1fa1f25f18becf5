// The shared load worker through which codecs decode the images they embed (JPEG
// thumbnails and QuickTime pictures).
#pragma once

#include "imageplug/core/TovanicTypes.h"

TovanicBitmap* TOVANIC_LoadFromHandle_Internal(int format, TovanicIO* io, void* handle, int flags,
                                               bool firstPageOnly, void* options, float scale,
                                               bool keepOpen);
