// FinderPattern: a QR finder pattern found on a page: the blob of its outer ring (owned by
// the blob list), the centre of that blob's box, and whether a decoded symbol used it.
#pragma once

#include "barcode/common/Point.h"
#include "barcode/common/cBlob.h"

namespace tnbc {

struct FinderPattern {
  cBlob* blob = nullptr;
  CPointF centre;
  bool used = false;
};

}  // namespace tnbc
