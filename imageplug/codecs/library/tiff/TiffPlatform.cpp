// Deliberately without tiffio.h (see TiffPlatform.h).
#include "imageplug/codecs/library/tiff/TiffPlatform.h"

#include "imageplug/codecs/library/tiff/TiffClientOpen.h"

// Only the name is optional: null becomes an empty string, while a null fd or mode returns null
// before any open is tried.
tiff* TIFFFdOpen(void* fd, const char* name, const char* mode) {
  if (fd == nullptr || mode == nullptr) return nullptr;
  return tovanic::tiffcodec::OpenClientHandle(fd, name != nullptr ? name : "", mode);
}

// Both arguments are ignored, so no file is touched.
tiff* TIFFOpen(const char*, const char*) { return nullptr; }
