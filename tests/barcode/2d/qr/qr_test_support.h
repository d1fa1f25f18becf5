// Helpers of the QR reader tests: scanning a DibSource through the exports and reading
// the records back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "barcode/2d/qr/TnBarcodeQrReader.h"
#include "barcode/dib_fixture.h"

namespace qrtest {

struct Result {
  std::string value;
  int version = 0;
  int passTag = 0;
  float confidence = 0;
  int32_t x[4] = {0, 0, 0, 0};
  int32_t y[4] = {0, 0, 0, 0};
};

struct Scan {
  int status = -1;
  std::vector<Result> results;
};

// A grey PGM written by ImageMagick (writing 1-bit files makes it quantize, which is slow)
// as a DibSource: samples below half the maximum are black.
inline bool DibFromPgm(const std::string& path, tntest::Dib* out) {
  tntest::Pnm pnm;
  if (!tntest::ReadPnm(path, &pnm) || pnm.channels != 1 || pnm.width <= 0 || pnm.height <= 0) return false;
  out->Reset(pnm.width, pnm.height);
  for (int y = 0; y < pnm.height; ++y)
    for (int x = 0; x < pnm.width; ++x) {
      const bool black = pnm.bitmap ? pnm.at(x, y) != 0 : pnm.at(x, y) * 2 < pnm.maxval;
      if (black) out->Set(x, y, true);
    }
  return true;
}

// ImageMagick over the given input arguments, thresholded, as a DibSource.
inline bool DibFromConvertGray(const std::string& arguments, tntest::Dib* out) {
  static int counter = 0;
  const std::string path = tntest::TempPath("qr_convert_" + std::to_string(counter++) + ".pgm");
  if (tntest::Run(std::string(tntest::kConvert) + " " + arguments + " -threshold 50% -depth 8 pgm:" +
                  tntest::Quote(path) + " >/dev/null 2>&1") != 0)
    return false;
  return DibFromPgm(path, out);
}

inline Scan ScanDib(void* scanner, tntest::Dib& dib, uint32_t maxResults = 0, int32_t flag = 0) {
  Scan scan;
  TNBARCODEQRREADER_SetDibSource(scanner, static_cast<DibSource*>(dib.data()));
  scan.status = TNBARCODEQRREADER_ScanQR(scanner, maxResults, flag);
  const uint32_t count = TNBARCODEQRREADER_GetBarcodeCount(scanner);
  for (uint32_t i = 0; i < count; ++i) {
    tagSC_QR_BARCODE* r = TNBARCODEQRREADER_GetBarcode(scanner, i);
    Result out;
    out.value.assign(reinterpret_cast<const char*>(TNBARCODEQRREADER_GetBarcodeValue(r)),
                     static_cast<size_t>(TNBARCODEQRREADER_GetBarcodeLen(r)));
    out.version = TNBARCODEQRREADER_GetBarcodeVersion(r);
    out.passTag = r->passTag;
    out.confidence = TNBARCODEQRREADER_GetBarcodeConfidence(r);
    out.x[0] = TNBARCODEQRREADER_GetBarcodeX1(r);
    out.x[1] = TNBARCODEQRREADER_GetBarcodeX2(r);
    out.x[2] = TNBARCODEQRREADER_GetBarcodeX3(r);
    out.x[3] = TNBARCODEQRREADER_GetBarcodeX4(r);
    out.y[0] = TNBARCODEQRREADER_GetBarcodeY1(r);
    out.y[1] = TNBARCODEQRREADER_GetBarcodeY2(r);
    out.y[2] = TNBARCODEQRREADER_GetBarcodeY3(r);
    out.y[3] = TNBARCODEQRREADER_GetBarcodeY4(r);
    scan.results.push_back(out);
  }
  return scan;
}

// One scan with a fresh scanner.
inline Scan ScanOnce(tntest::Dib& dib, uint32_t maxResults = 0, int32_t flag = 0) {
  void* scanner = TNBARCODEQRREADER_NewBarScanner();
  Scan scan = ScanDib(scanner, dib, maxResults, flag);
  TNBARCODEQRREADER_FreeQRScanner(scanner);
  return scan;
}

}  // namespace qrtest
