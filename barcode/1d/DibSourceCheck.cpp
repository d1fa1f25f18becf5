/*
 * Passes the host's bitmap through the library's validation and hands the scans the layout it
 * found.
 */
#include "barcode/1d/DibSourceCheck.h"

#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/DibSource.h"

namespace tnbc {

bool IsUsableDibSource(const DibSource* source, DibSourceHeader* header) {
  if (source == nullptr) return false;
  DibLayout layout;
  if (ValidateDibSource(source, kDibLengthUnknown, &layout) != kStatusOk) return false;
  // Reached only after validation succeeded, so a rejected bitmap leaves the caller's header as it
  // was.
  if (header != nullptr) {
    header->width = layout.width;
    header->height = layout.height;
    header->imageSize = layout.size;
    header->rowLength = layout.stride;
    header->horizontalDpi = layout.horizontalDpi;
    header->verticalDpi = layout.verticalDpi;
  }
  return true;
}

}  // namespace tnbc
