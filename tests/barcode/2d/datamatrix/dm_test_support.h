// Helpers of the DataMatrix reader tests: symbols made by zint, dmtxwrite and ImageMagick
// as DibSources, scanning through the exports and reading the records back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "barcode/2d/datamatrix/TnBarcodeDataMatrixReader.h"
#include "barcode/dib_fixture.h"

namespace dmtest {

struct Result {
  std::string value;
  int rows = 0;
  int columns = 0;
  int passTag = 0;
  int confidence = 0;
  int32_t x[4] = {0, 0, 0, 0};
  int32_t y[4] = {0, 0, 0, 0};
};

struct Scan {
  int status = -1;
  std::vector<Result> results;
};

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

inline std::string NextTemp(const std::string& extension) {
  static int counter = 0;
  return tntest::TempPath("dm_" + std::to_string(counter++) + extension);
}

// ImageMagick over the given input arguments, thresholded at half, as a DibSource.
inline bool DibFromConvert(const std::string& arguments, tntest::Dib* out) {
  const std::string path = NextTemp(".pgm");
  if (tntest::Run(std::string(tntest::kConvert) + " " + arguments + " -threshold 50% -depth 8 pgm:" +
                  tntest::Quote(path) + " >/dev/null 2>&1") != 0)
    return false;
  return DibFromPnm(path, out);
}

// A zint DataMatrix (-b 71) written as BMP; `arguments` holds the options and the data.
inline std::string ZintFile(const std::string& arguments) {
  const std::string path = NextTemp(".bmp");
  if (tntest::Run("zint -b 71 --filetype=BMP -o " + tntest::Quote(path) + " " + arguments + " >/dev/null 2>&1") != 0)
    return "";
  return path;
}

// dmtxwrite of `data` (given on standard input through a file) with its options, as PNG.
inline std::string DmtxFile(const std::string& data, const std::string& options) {
  const std::string input = NextTemp(".txt");
  tntest::WriteFile(input, data);
  const std::string path = NextTemp(".png");
  if (tntest::Run("dmtxwrite " + options + " -o " + tntest::Quote(path) + " < " + tntest::Quote(input) +
                  " >/dev/null 2>&1") != 0)
    return "";
  return path;
}

// Runs shell commands (one a line) in one shell: a single process start for many
// fixtures. Returns the shell's exit status.
inline int RunScript(const std::string& commands) {
  const std::string path = NextTemp(".sh");
  tntest::WriteFile(path, "set -e\n" + commands);
  return tntest::Run("sh " + tntest::Quote(path) + " >/dev/null 2>&1");
}

inline Scan ScanDib(void* scanner, tntest::Dib& dib, int32_t maxResults = 0, int32_t finalPass = 0) {
  Scan scan;
  RUZORAVIREDOREVIR_SetDibSource(scanner, static_cast<DibSource*>(dib.data()));
  scan.status = RUZORAVIREDOREVIR_ScanBar(scanner, maxResults, finalPass);
  const int32_t count = RUZORAVIREDOREVIR_GetBarcodeCount(scanner);
  for (int32_t i = 0; i < count; ++i) {
    tagSC_DM_BARCODE* r = RUZORAVIREDOREVIR_GetBarcode(scanner, static_cast<uint32_t>(i));
    Result out;
    out.value.assign(reinterpret_cast<const char*>(RUZORAVIREDOREVIR_GetBarcodeValue(r)),
                     RUZORAVIREDOREVIR_GetBarcodeLen(r));
    out.rows = RUZORAVIREDOREVIR_GetBarcodeRows(r);
    out.columns = RUZORAVIREDOREVIR_GetBarcodeColumns(r);
    out.passTag = r->passTag;
    out.confidence = RUZORAVIREDOREVIR_GetBarcodeConfidence(r);
    out.x[0] = RUZORAVIREDOREVIR_GetBarcodeX1(r);
    out.x[1] = RUZORAVIREDOREVIR_GetBarcodeX2(r);
    out.x[2] = RUZORAVIREDOREVIR_GetBarcodeX3(r);
    out.x[3] = RUZORAVIREDOREVIR_GetBarcodeX4(r);
    out.y[0] = RUZORAVIREDOREVIR_GetBarcodeY1(r);
    out.y[1] = RUZORAVIREDOREVIR_GetBarcodeY2(r);
    out.y[2] = RUZORAVIREDOREVIR_GetBarcodeY3(r);
    out.y[3] = RUZORAVIREDOREVIR_GetBarcodeY4(r);
    scan.results.push_back(out);
  }
  return scan;
}

// One scan with a fresh scanner.
inline Scan ScanOnce(tntest::Dib& dib, int32_t maxResults = 0, int32_t finalPass = 0) {
  void* scanner = RUZORAVIREDOREVIR_NewBarScanner();
  Scan scan = ScanDib(scanner, dib, maxResults, finalPass);
  RUZORAVIREDOREVIR_FreeBarScanner(scanner);
  return scan;
}

}  // namespace dmtest
