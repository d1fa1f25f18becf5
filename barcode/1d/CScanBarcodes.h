// The barcode scan and the patch-code scan of a scanner over the host's page.
#pragma once

#include <cstdint>

#include "barcode/1d/DibSourceCheck.h"
#include "barcode/1d/c1DBarcodeScanner.h"

namespace tnbc {

class CScanBarcodes {
 public:
  // Runs a barcode scan of the page described by `page` (a usable DibSource) and answers
  // its status. The scanner's arrays are prepared for the scan's results; the page's
  // detection passes are not part of this library yet, so a scan ends with 0 and no result.
  static int32_t Scan(c1DBarcodeScanner& scanner, const DibSourceHeader& page, bool noisyImage,
                      bool retryCorrupted, int32_t maxResults, float scaleX, float scaleY,
                      int32_t offsetX, int32_t offsetY, double timeLimitMs);
  // Runs a patch-code scan of the whole page. The patch-code array is prepared (and
  // emptied); the patch detector is not part of this library yet, so it ends with 0.
  static int32_t ScanPatch(c1DBarcodeScanner& scanner, const DibSourceHeader& page);
};

}  // namespace tnbc
