// PNM plug-in: portable bitmap, greymap and pixmap files (P1 to P6), read and written.
#pragma once

#include "imageplug/core/Plugin.h"
#include "imageplug/core/TovanicTypes.h"

namespace tovanic::pnm {

// The next decimal number of a header or of plain-text pixel data; comments from "#" to
// the end of the line and every other non-digit are skipped, and the character after the
// number is consumed. Throws "Parsing error" when a read fails. Values beyond the int range
// saturate.
int ReadPnmInt(TovanicIO* io, void* handle);

}  // namespace tovanic::pnm
