#include "barcode/1d/CScanBarcodes.h"

#include <memory>

#include "barcode/1d/detector/CBarcodeDetector.h"
#include "barcode/1d/patch/CPatchCodeDetector.h"
#include "barcode/1d/reader/CBarcodeReader.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CImageFilter.h"

namespace tnbc {

namespace {

// Symbologies a noisy page does not look for: Matrix 2 of 5, BCD Matrix, the 256-bit
// 2 of 5 and the 2-digit add-on.
constexpr uint32_t kNoisyPageTypes = 0x100190;

// `settled` (when given) receives the number of areas the pass settled as read without a
// value (CBarcodeReader::settledCount).
int32_t RunPass(c1DBarcodeScanner& scanner, CImage& image, CProcessMonitor& monitor,
                const CImage* scannedPage, CImage* quietZonePage = nullptr,
                uint32_t* settled = nullptr) {
  // The reader holds 50 recorded traces: kept on the heap.
  auto reader = std::make_unique<CBarcodeReader>();
  reader->quietZonePage = quietZonePage;
  reader->scannedPage = scannedPage;
  const int32_t status = CBarcodeDetector::FindBarcodesInRoi(scanner, image, *reader, monitor);
  if (settled != nullptr) *settled = reader->settledCount;
  return status;
}

}  // namespace

int32_t CScanBarcodes::ScanBar(c1DBarcodeScanner* scanner, bool noisyImage, bool retryCorrupted,
                               int32_t maxResults, int32_t offsetX, int32_t offsetY,
                               float scaleX, float scaleY, double timeLimitMs,
                               CProcessMonitor::Clock clock) {
  if (scanner == nullptr) return kStatusMissingSource;
  DibSourceHeader page;
  if (!IsUsableDibSource(scanner->dibSource, &page)) return kStatusMissingSource;
  return RunGuarded([&] {
    return Scan(*scanner, scanner->dibSource, page, noisyImage, retryCorrupted, maxResults,
                scaleX, scaleY, offsetX, offsetY, timeLimitMs, clock);
  });
}

int32_t CScanBarcodes::Scan(c1DBarcodeScanner& scanner, const DibSource* source,
                            const DibSourceHeader& page, bool noisyImage, bool retryCorrupted,
                            int32_t maxResults, float scaleX, float scaleY, int32_t offsetX,
                            int32_t offsetY, double timeLimitMs, CProcessMonitor::Clock clock) {
  CProcessMonitor monitor(timeLimitMs, clock);
  const CImageCreator creator(source, page);
  // The working copy: the host's bitmap is never changed. Passes blank what they store and
  // clean the page; the page as it was tells where a reading is a piece of a symbol.
  std::unique_ptr<CImage> image(creator.CreateSourceImage());
  const CImage scanned(*image);

  scanner.InitBarcodeScanner(image->m_iWidth, image->m_iHeight, scaleX, scaleY, offsetX,
                             offsetY, false, maxResults, true);
  if (noisyImage) {
    scanner.minTraces = 5;
    scanner.typeMask &= ~kNoisyPageTypes;
    scanner.rejectShortUnchecked = 1;
  }

  uint32_t settled = 0;
  int32_t status = RunPass(scanner, *image, monitor, &scanned, nullptr, &settled);
  if (status != kStatusOk) return status;
  if ((scanner.performance & 1) == 0) return kStatusOk;

  int32_t valid = scanner.validCount;
  int32_t corrupted = scanner.corruptedCount;
  bool holesFilled = false;
  // Symbols settled as read without a value were blanked like stored ones: they neither
  // keep the page from its hole-filling retry (the page holds no other find) nor from the
  // improved pass, which an area read without a value calls for as a corrupted one does
  // (other symbols of the page may need either to be read).
  if (valid + corrupted == 0) {
    CImageFilter::FillOnePixelHoles(*image);
    status = RunPass(scanner, *image, monitor, &scanned);
    if (status != kStatusOk) return status;
    scanner.corruptedCount = 0;
    holesFilled = true;
    valid = 0;
    corrupted = 0;
  }

  const bool notFull = valid < maxResults || (valid == 0 && maxResults == 0);
  if (notFull && (((corrupted != 0 || settled != 0) && retryCorrupted) || noisyImage)) {
    // The page before its long lines were removed, for the quiet zones of these passes.
    std::unique_ptr<CImage> quietZonePage;
    status = ScanImprovedImage(scanner, *image, creator, scaleX, scaleY, offsetX, offsetY,
                               noisyImage, monitor, &quietZonePage, &scanned);
    if (status != kStatusOk) return status;
    if (scanner.corruptedCount != 0) {
      return ScanSlowProcessedImage(scanner, *image, creator, scaleX, scaleY, offsetX, offsetY,
                                    monitor, quietZonePage.get(), &scanned);
    }
    const uint64_t pixels = static_cast<uint64_t>(image->m_iWidth) *
                            static_cast<uint64_t>(image->m_iHeight);
    if (scanner.validCount == 0 && pixels > c_uiNoRescaleThreshold) {
      scanner.corruptedCount = corrupted;
    }
    return kStatusOk;
  }
  if (notFull) {
    if (holesFilled && scanner.validCount == 0) {
      return CBarcodeDetector::FindMostLikelyBarcodeAreas(scanner, *image);
    }
    return kStatusOk;
  }
  if (!noisyImage) return CBarcodeDetector::FindGluedBarcodeAreas(scanner, *image);
  return kStatusOk;
}

int32_t CScanBarcodes::ScanImprovedImage(c1DBarcodeScanner& scanner, CImage& image,
                                         const CImageCreator& creator, float scaleX,
                                         float scaleY, int32_t offsetX, int32_t offsetY,
                                         bool noisyImage, CProcessMonitor& monitor,
                                         std::unique_ptr<CImage>* quietZonePage,
                                         const CImage* scannedPage) {
  if (scanner.corruptedCount != 0) creator.AddBarcodes(image, CCorruptedBarcodesList(scanner));
  std::unique_ptr<CImage> beforeLines;
  CImageCreator::ImproveImage(image, noisyImage, &beforeLines);
  scanner.corruptedCount = 0;
  scanner.InitBarcodeScanner(image.m_iWidth, image.m_iHeight, scaleX, scaleY, offsetX, offsetY,
                             false, 0, false);
  scanner.rejectShortUnchecked = noisyImage ? 1 : 0;
  const int32_t status = RunPass(scanner, image, monitor, scannedPage, beforeLines.get());
  if (quietZonePage != nullptr) *quietZonePage = std::move(beforeLines);
  return status;
}

int32_t CScanBarcodes::ScanSlowProcessedImage(c1DBarcodeScanner& scanner, CImage& image,
                                              const CImageCreator& creator, float scaleX,
                                              float scaleY, int32_t offsetX, int32_t offsetY,
                                              CProcessMonitor& monitor,
                                              CImage* quietZonePage,
                                              const CImage* scannedPage) {
  const int32_t valid = scanner.validCount;
  const int32_t corrupted = scanner.corruptedCount;
  creator.AddBarcodes(image, CCorruptedBarcodesList(scanner));
  if (quietZonePage != nullptr) {
    creator.AddBarcodes(*quietZonePage, CCorruptedBarcodesList(scanner));
  }
  scanner.corruptedCount = 0;
  scanner.InitBarcodeScanner(image.m_iWidth, image.m_iHeight, scaleX, scaleY, offsetX, offsetY,
                             true, 0, false);
  const int32_t status = RunPass(scanner, image, monitor, scannedPage, quietZonePage);
  if (scanner.corruptedCount == 0 && scanner.validCount == valid) {
    scanner.corruptedCount = corrupted;
  }
  return status;
}

int32_t CScanBarcodes::ScanPatch(c1DBarcodeScanner* scanner) {
  if (scanner == nullptr) return kStatusMissingSource;
  DibSourceHeader page;
  if (!IsUsableDibSource(scanner->dibSource, &page)) return kStatusMissingSource;
  return RunGuarded([&] { return ScanPatchCodes(*scanner, scanner->dibSource, page); });
}

int32_t CScanBarcodes::ScanPatchCodes(c1DBarcodeScanner& scanner, DibSource* source,
                                      const DibSourceHeader& page) {
  CImage image(static_cast<void*>(source));  // the host's pixels, not a copy
  scanner.InitPatchCodeScanner(page.width, page.height, 0, 0, page.width, page.height);
  const ScanRegion& r = scanner.roi;
  image.m_roi.left = r.left;
  image.m_roi.right = r.left + r.width - 1;
  image.m_roi.top = r.top;
  image.m_roi.bottom = r.top + r.height - 1;
  scanner.minTraces = 7;
  scanner.traceSpacing = 5;
  int32_t status = CPatchCodeDetector::FindHorizontalPatchCodes(scanner, image);
  if (status == kStatusOk) status = CPatchCodeDetector::FindVerticalPatchCodes(scanner, image);
  return status;
}

}  // namespace tnbc
