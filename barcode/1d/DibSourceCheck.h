// Header check of the host's DibSource before a scan reads it.
//
// Stand-in of this library until the barcode imaging library offers the shared check: the
// coordinator switches the scan exports to that one when it lands.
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
};

// True when the bitmap can be read: width >= 1, height >= 1 (bottom-up), and an image size
// whose row length (image size / height) holds at least ceil(width / 8) bytes. Reads only
// the first 24 bytes of the header; `header` (optional) receives the values.
bool IsUsableDibSource(const DibSource* source, DibSourceHeader* header = nullptr);

}  // namespace tnbc
