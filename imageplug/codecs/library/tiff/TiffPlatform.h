// The libtiff platform entries the codec library exports. They have C++ linkage (decorated
// names), so they never stand in for libtiff's own C functions of the same names. Never
// include this header together with tiffio.h: libtiff declares TIFFOpen(const char*,
// const char*) with C linkage, which this declaration would contradict.
#pragma once

#include "common/tn_export.h"

struct tiff;

// Opens libtiff over fd, a pointer to a TiffClientData whose io and handle are set, through
// the engine's client procedures; fd, cut to an int, becomes the handle's descriptor. Null
// when libtiff refuses the stream.
TN_EXPORT tiff* TIFFFdOpen(void* fd, const char* name, const char* mode);

// Opening by file name is not offered: always null.
TN_EXPORT tiff* TIFFOpen(const char* name, const char* mode);
