// Icon pages stored as PNG streams: read and written by the PNG plug-in.
#pragma once

#include "imageplug/core/TovanicTypes.h"

namespace tovanic {
namespace ico {

// Loads the PNG stream at the current position (flags: header only or 0); null on failure.
TovanicBitmap* LoadPngPage(TovanicIO* io, void* handle, int flags);
// Writes one PNG stream of the bitmap at the current position; false on failure.
bool SavePngPage(TovanicIO* io, TovanicBitmap* bitmap, void* handle);

}  // namespace ico
}  // namespace tovanic
