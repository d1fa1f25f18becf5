// Header number reader of portable float maps.
#pragma once

#include "imageplug/core/TovanicTypes.h"

namespace tovanic {
namespace pfm {

// Reads one unsigned decimal number, passing over comments (# to the line feed) and any
// other byte before its digits; the byte that ends it is consumed. Throws "Parsing error"
// when the stream ends first; a number too large for an int gives INT_MAX.
int ReadPfmInt(TovanicIO* io, void* handle);

}  // namespace pfm
}  // namespace tovanic
