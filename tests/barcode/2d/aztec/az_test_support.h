// Helpers of the Aztec reader tests: zint symbols as DibSources (with zint's size numbers
// mapped to the reader's size index), scans through the exports and the records read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "barcode/2d/aztec/TnBarcodeAztecReader.h"
#include "barcode/dib_fixture.h"

namespace aztest {

struct Result {
  std::string value;
  int version = 0;
  int confidence = 0;
  int32_t x[4] = {0, 0, 0, 0};
  int32_t y[4] = {0, 0, 0, 0};
};

struct Scan {
  int status = -1;
  std::vector<Result> results;
};

struct Location {
  int left = 0, top = 0, width = 0, height = 0, sizeIndex = 0, dataCodewords = 0;
};

// zint numbers Aztec sizes 1-4 compact (1 to 4 layers) and 5-36 full range (1 to 32
// layers); the reader's size index alternates compact and full range up to 8.
inline int SizeIndexOfZintVersion(int zintVersion) {
  if (zintVersion <= 4) return 2 * zintVersion - 1;
  const int layers = zintVersion - 4;
  return layers <= 4 ? 2 * layers : layers + 4;
}

inline std::string NextTemp(const std::string& extension) {
  static int counter = 0;
  return tntest::TempPath("az_" + std::to_string(counter++) + extension);
}

// Runs shell commands (one a line) in one shell. Returns the shell's exit status.
inline int RunScript(const std::string& commands) {
  const std::string path = NextTemp(".sh");
  tntest::WriteFile(path, "set -e\n" + commands);
  return tntest::Run("sh " + tntest::Quote(path) + " >/dev/null 2>&1");
}

// A zint Aztec (-b 92) as a BMP file; `arguments` holds the options and the data.
inline std::string ZintFile(const std::string& arguments) {
  const std::string path = NextTemp(".bmp");
  if (tntest::Run("zint -b 92 --filetype=BMP -o " + tntest::Quote(path) + " " + arguments + " >/dev/null 2>&1") != 0)
    return "";
  return path;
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

// A zint symbol with a white margin of `margin` pixels (zint draws Aztec without one).
inline tntest::Dib ZintSymbol(const std::string& arguments, int margin = 8) {
  tntest::Dib symbol, page;
  const std::string path = ZintFile(arguments);
  if (path.empty() || !tntest::LoadDibFromBmpFile(path, &symbol)) return page;
  page.Reset(symbol.width() + 2 * margin, symbol.height() + 2 * margin);
  for (int y = 0; y < symbol.height(); ++y)
    for (int x = 0; x < symbol.width(); ++x)
      if (symbol.IsBlack(x, y)) page.Set(x + margin, y + margin, true);
  return page;
}

inline std::vector<Result> Records(void* scanner) {
  std::vector<Result> out;
  const uint32_t count = RUVEZERUZARAVUDORIRU_GetBarcodeCount(scanner);
  for (uint32_t i = 0; i < count; ++i) {
    CAztecBarcode* r = RUVEZERUZARAVUDORIRU_GetBarcode(scanner, i);
    Result o;
    o.value.assign(reinterpret_cast<const char*>(RUVEZERUZARAVUDORIRU_GetBarcodeValue(r)),
                   RUVEZERUZARAVUDORIRU_GetBarcodeLen(r));
    o.version = RUVEZERUZARAVUDORIRU_GetBarcodeVersion(r);
    o.confidence = RUVEZERUZARAVUDORIRU_GetBarcodeConfidence(r);
    o.x[0] = RUVEZERUZARAVUDORIRU_GetBarcodeX1(r);
    o.x[1] = RUVEZERUZARAVUDORIRU_GetBarcodeX2(r);
    o.x[2] = RUVEZERUZARAVUDORIRU_GetBarcodeX3(r);
    o.x[3] = RUVEZERUZARAVUDORIRU_GetBarcodeX4(r);
    o.y[0] = RUVEZERUZARAVUDORIRU_GetBarcodeY1(r);
    o.y[1] = RUVEZERUZARAVUDORIRU_GetBarcodeY2(r);
    o.y[2] = RUVEZERUZARAVUDORIRU_GetBarcodeY3(r);
    o.y[3] = RUVEZERUZARAVUDORIRU_GetBarcodeY4(r);
    out.push_back(o);
  }
  return out;
}

inline Scan ScanDib(void* scanner, tntest::Dib& dib, uint32_t maxResults = 0, int32_t flag = 0) {
  Scan scan;
  RUVEZERUZARAVUDORIRU_SetDibSource(scanner, static_cast<DibSource*>(dib.data()));
  scan.status = RUVEZERUZARAVUDORIRU_ScanBar(scanner, maxResults, flag);
  scan.results = Records(scanner);
  return scan;
}

inline Scan ScanArea(void* scanner, tntest::Dib& dib, uint32_t sizeIndex, uint32_t dataCodewords) {
  Scan scan;
  RUVEZERUZARAVUDORIRU_SetDibSource(scanner, static_cast<DibSource*>(dib.data()));
  scan.status = RUVEZERUZARAVUDORIRU_ScanBarArea(scanner, sizeIndex, dataCodewords);
  scan.results = Records(scanner);
  return scan;
}

// One scan with a fresh scanner.
inline Scan ScanOnce(tntest::Dib& dib, uint32_t maxResults = 0) {
  void* scanner = RUVEZERUZARAVUDORIRU_NewBarScanner();
  Scan scan = ScanDib(scanner, dib, maxResults);
  RUVEZERUZARAVUDORIRU_FreeBarScanner(scanner);
  return scan;
}

inline std::vector<Location> Locations(void* scanner) {
  std::vector<Location> out;
  const uint32_t n = RUVEZERUZARAVUDORIRU_GetPossibleLocationsCount(scanner);
  for (uint32_t i = 0; i < n; ++i) {
    Location l;
    RUVEZERUZARAVUDORIRU_GetPossibleLocationRoi(scanner, i, &l.left, &l.top, &l.width, &l.height, &l.sizeIndex,
                                                &l.dataCodewords);
    out.push_back(l);
  }
  return out;
}

}  // namespace aztest
