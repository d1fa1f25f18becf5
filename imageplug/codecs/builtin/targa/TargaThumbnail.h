// The postage stamp of a TGA 2.0 file while the file is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imageplug/core/TovanicTypes.h"

class TargaThumbnail {
 public:
  uint8_t width = 0;
  uint8_t height = 0;
  uint8_t depth = 0;          // the image's pixel depth
  std::vector<uint8_t> data;  // the stamp's pixel bytes as stored (may be fewer than needed)
  bool hasData = false;

  // A bitmap of the stamp (first stored row on top), or null when there is no stamp. Rows
  // beyond the stored bytes stay zero.
  TovanicBitmap* toTovanicBitmap() const;
};
