// The barcode scan of a scanner over the host's page (first pass, hole-filling retry,
// improved and slow passes, area searches) and the patch-code scan.
#pragma once

#include <cstdint>
#include <memory>

#include "barcode/1d/CImageCreator.h"
#include "barcode/1d/CProcessMonitor.h"
#include "barcode/1d/DibSourceCheck.h"
#include "barcode/1d/c1DBarcodeScanner.h"
#include "barcode/common/CImage.h"
#include "barcode/common/ScannerExports.h"

namespace tnbc {

class CScanBarcodes {
 public:
  // Pages of more pixels than this get the first pass's corrupted results back when the
  // improved pass found nothing.
  static constexpr uint32_t c_uiNoRescaleThreshold = 360000;

  // The whole ScanBar call: 15 for a null scanner or a missing or malformed source;
  // otherwise Scan's status, every exception turned into a status (CBarcodeNgException:
  // its value, an allocation failure 10, anything else 999). `clock` reads the time limit's
  // milliseconds.
  static int32_t ScanBar(c1DBarcodeScanner* scanner, bool noisyImage, bool retryCorrupted,
                         int32_t maxResults, int32_t offsetX, int32_t offsetY, float scaleX,
                         float scaleY, double timeLimitMs,
                         CProcessMonitor::Clock clock = &CProcessMonitor::SteadyClockMs);

  // Scans the page (a usable DibSource described by `page`) into the scanner's result
  // arrays. The host's bitmap is only read: every pass works on a copy.
  static int32_t Scan(c1DBarcodeScanner& scanner, const DibSource* source,
                      const DibSourceHeader& page, bool noisyImage, bool retryCorrupted,
                      int32_t maxResults, float scaleX, float scaleY, int32_t offsetX,
                      int32_t offsetY, double timeLimitMs,
                      CProcessMonitor::Clock clock = &CProcessMonitor::SteadyClockMs);
  // Restores the corrupted areas' source pixels, median-filters the page (and removes long
  // lines unless noisyImage), then runs a pass that appends to the valid results. Quiet
  // zones are judged on the filtered page before its lines were removed, which
  // quietZonePage receives when given (null when no line was removed). scannedPage, when
  // given, is the page as the scan found it (CBarcodeReader::scannedPage).
  static int32_t ScanImprovedImage(c1DBarcodeScanner& scanner, CImage& image,
                                   const CImageCreator& creator, float scaleX, float scaleY,
                                   int32_t offsetX, int32_t offsetY, bool noisyImage,
                                   CProcessMonitor& monitor,
                                   std::unique_ptr<CImage>* quietZonePage = nullptr,
                                   const CImage* scannedPage = nullptr);
  // The pass with the slow parameters and the false-positive tests on every result; the
  // earlier corrupted results come back when it found nothing new. Quiet zones are judged
  // on quietZonePage when given (the corrupted areas' source pixels restored there too).
  static int32_t ScanSlowProcessedImage(c1DBarcodeScanner& scanner, CImage& image,
                                        const CImageCreator& creator, float scaleX,
                                        float scaleY, int32_t offsetX, int32_t offsetY,
                                        CProcessMonitor& monitor,
                                        CImage* quietZonePage = nullptr,
                                        const CImage* scannedPage = nullptr);

  // The whole ScanPatch call: 15 for a null scanner or a missing or malformed source;
  // otherwise ScanPatchCodes' status, every exception turned into a status as for ScanBar.
  static int32_t ScanPatch(c1DBarcodeScanner* scanner);
  // The patch-code scan of the whole page, on the host's bitmap itself (found patches are
  // whitened in it): the patch-code array is reallocated and emptied, minTraces becomes 7
  // and traceSpacing 5, then the horizontal search and, when it answered 0, the vertical one
  // run, scanStep lines apart as the last barcode scan left it. No time limit applies.
  static int32_t ScanPatchCodes(c1DBarcodeScanner& scanner, DibSource* source,
                                const DibSourceHeader& page);
};

}  // namespace tnbc
