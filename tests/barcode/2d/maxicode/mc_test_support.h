// Helpers of the MaxiCode reader tests: zint symbols as DibSources, scans through the exports
// and the records read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "barcode/2d/maxicode/TnBarcodeMaxicodeReader.h"
#include "barcode/dib_fixture.h"

namespace mctest {

struct Result {
  std::string value;
  int mode = 0;
  int confidence = 0;
  int32_t x[4] = {0, 0, 0, 0};
  int32_t y[4] = {0, 0, 0, 0};
};

struct Scan {
  int status = -1;
  std::vector<Result> results;
};

inline std::string NextTemp(const std::string& extension) {
  static int counter = 0;
  return tntest::TempPath("mc_" + std::to_string(counter++) + extension);
}

// A zint MaxiCode (-b 57) written as `extension` (BMP or PNG); `arguments` holds the options
// and the data.
inline std::string ZintFile(const std::string& arguments, const std::string& extension = ".bmp") {
  const std::string path = NextTemp(extension);
  const std::string type = extension == ".png" ? "PNG" : "BMP";
  // zint warns (with a non-zero exit status) about MaxiCode sizes below its print minimum:
  // the file written is what counts.
  tntest::Run("rm -f " + tntest::Quote(path) + "; zint -b 57 --filetype=" + type + " -o " + tntest::Quote(path) +
              " " + arguments + " >/dev/null 2>&1");
  return tntest::Run("test -s " + tntest::Quote(path)) == 0 ? path : "";
}

// A zint symbol with a white margin of `margin` pixels (zint draws MaxiCode without one).
inline tntest::Dib ZintSymbol(const std::string& arguments, int margin = 10) {
  tntest::Dib symbol, page;
  const std::string path = ZintFile(arguments);
  if (path.empty() || !tntest::LoadDibFromBmpFile(path, &symbol)) return page;
  page.Reset(symbol.width() + 2 * margin, symbol.height() + 2 * margin);
  for (int y = 0; y < symbol.height(); ++y)
    for (int x = 0; x < symbol.width(); ++x)
      if (symbol.IsBlack(x, y)) page.Set(x + margin, y + margin, true);
  return page;
}

// A grey or bitmap PNM as a DibSource: samples below half the maximum are black.
inline bool DibFromPnm(const std::string& path, tntest::Dib* out) {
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

// ImageMagick over the given input arguments, thresholded at half, as a DibSource.
inline bool DibFromConvert(const std::string& arguments, tntest::Dib* out) {
  const std::string path = NextTemp(".pgm");
  if (tntest::Run(std::string(tntest::kConvert) + " " + arguments + " -threshold 50% -depth 8 pgm:" +
                  tntest::Quote(path) + " >/dev/null 2>&1") != 0)
    return false;
  return DibFromPnm(path, out);
}

inline Scan ScanDib(void* scanner, tntest::Dib& dib, uint32_t maxResults = 0) {
  Scan scan;
  TNBARCODEMAXICODEREADER_SetDibSource(scanner, static_cast<DibSource*>(dib.data()));
  scan.status = TNBARCODEMAXICODEREADER_ScanBar(scanner, maxResults, 0);
  for (uint32_t i = 0; i < TNBARCODEMAXICODEREADER_GetBarcodeCount(scanner); ++i) {
    CMaxicodeBarcode* r = TNBARCODEMAXICODEREADER_GetBarcode(scanner, i);
    Result o;
    o.value.assign(reinterpret_cast<const char*>(TNBARCODEMAXICODEREADER_GetBarcodeValue(r)),
                   TNBARCODEMAXICODEREADER_GetBarcodeLen(r));
    o.mode = TNBARCODEMAXICODEREADER_GetBarcodeMode(r);
    o.confidence = TNBARCODEMAXICODEREADER_GetBarcodeConfidence(r);
    o.x[0] = TNBARCODEMAXICODEREADER_GetBarcodeX1(r);
    o.x[1] = TNBARCODEMAXICODEREADER_GetBarcodeX2(r);
    o.x[2] = TNBARCODEMAXICODEREADER_GetBarcodeX3(r);
    o.x[3] = TNBARCODEMAXICODEREADER_GetBarcodeX4(r);
    o.y[0] = TNBARCODEMAXICODEREADER_GetBarcodeY1(r);
    o.y[1] = TNBARCODEMAXICODEREADER_GetBarcodeY2(r);
    o.y[2] = TNBARCODEMAXICODEREADER_GetBarcodeY3(r);
    o.y[3] = TNBARCODEMAXICODEREADER_GetBarcodeY4(r);
    scan.results.push_back(o);
  }
  return scan;
}

inline Scan ScanOnce(tntest::Dib& dib, uint32_t maxResults = 0) {
  void* scanner = TNBARCODEMAXICODEREADER_NewBarScanner();
  Scan scan = ScanDib(scanner, dib, maxResults);
  TNBARCODEMAXICODEREADER_FreeBarScanner(scanner);
  return scan;
}

}  // namespace mctest
