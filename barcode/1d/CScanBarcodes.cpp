#include "barcode/1d/CScanBarcodes.h"

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

int32_t CScanBarcodes::Scan(c1DBarcodeScanner& scanner, const DibSourceHeader& page, bool,
                            bool, int32_t maxResults, float scaleX, float scaleY,
                            int32_t offsetX, int32_t offsetY, double) {
  scanner.InitBarcodeScanner(page.width, page.height, scaleX, scaleY, offsetX, offsetY, false,
                             maxResults, true);
  return kStatusOk;
}

int32_t CScanBarcodes::ScanPatch(c1DBarcodeScanner& scanner, const DibSourceHeader& page) {
  scanner.InitPatchCodeScanner(page.width, page.height, 0, 0, page.width, page.height);
  scanner.minTraces = 7;
  scanner.traceSpacing = 5;
  return kStatusOk;
}

}  // namespace tnbc
