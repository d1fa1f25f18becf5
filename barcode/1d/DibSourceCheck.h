// Header check of the host's DibSource before a scan reads it.
//
// The scans go through the barcode imaging library's own check (ValidateDibSource).
#pragma once

#include <cstdint>

struct DibSource;

namespace tnbc {

// What the scans take from a DibSource header.
struct DibSourceHeader {
  int32_t width = 0;
  int32_t height = 0;
  int32_t imageSize = 0;
  int32_t rowLength = 0;  // image size / height
  uint32_t horizontalDpi = 0;
  uint32_t verticalDpi = 0;
};

// True when the bitmap can be read (see ValidateDibSource); `header` (optional) receives
// the row layout the scans use.
bool IsUsableDibSource(const DibSource* source, DibSourceHeader* header = nullptr);

}  // namespace tnbc
