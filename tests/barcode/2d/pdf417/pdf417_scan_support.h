// Scanning a DibSource through the PDF417 exports and reading the records back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "barcode/2d/pdf417/TnBarcodePdf417Reader.h"
#include "barcode/dib_fixture.h"

namespace p4test {

struct Result {
  std::string value;
  // The scan tests expect 1 for a symbol found in the first pass and 2 for one found in the
  // inverted pass.
  int passTag = 0;
  int level = 0;
  float confidence = 0;
  // The scan tests expect two columns more than the data columns: zint's --cols=5 reads back as 7.
  uint32_t rows = 0, columns = 0;
  double angle = 0;
  // Index 0 to 3 holds the reader's corners 1 to 4; in the symbol's own frame they run
  // start-pattern top, stop-pattern top, stop-pattern bottom, start-pattern bottom, however the
  // picture is turned.
  int32_t x[4] = {0, 0, 0, 0};
  int32_t y[4] = {0, 0, 0, 0};
};

struct Scan {
  // Starts at a value that the robustness test's Documented() rejects, so an unset status cannot
  // pass as a scan outcome.
  int status = -1;
  std::vector<Result> results;
};

// Sets the source anew on each call, so one scanner can serve many pictures. Records are read
// whatever the status is, which makes the robustness tests exercise the getters after failed scans
// too.
inline Scan ScanDib(void* scanner, tntest::Dib& dib, uint32_t maxResults = 0, int32_t flag = 0) {
  Scan scan;
  TNBARCODEPDF417READER_SetDibSource(scanner, static_cast<DibSource*>(dib.data()));
  scan.status = TNBARCODEPDF417READER_ScanBar(scanner, maxResults, flag);
  const uint32_t count = TNBARCODEPDF417READER_GetBarcodeCount(scanner);
  for (uint32_t i = 0; i < count; ++i) {
    tagSC_PDF417_BARCODE* r = TNBARCODEPDF417READER_GetBarcode(scanner, i);
    Result out;
    // The explicit length keeps zero bytes inside the value and copies the text, so it outlives
    // the scanner.
    out.value.assign(reinterpret_cast<const char*>(TNBARCODEPDF417READER_GetBarcodeValue(r)),
                     TNBARCODEPDF417READER_GetBarcodeLen(r));
    out.passTag = r->passTag;
    out.level = r->errorCorrectionLevel;
    out.confidence = TNBARCODEPDF417READER_GetBarcodeConfidence(r);
    out.rows = TNBARCODEPDF417READER_GetBarcodeRows(r);
    out.columns = TNBARCODEPDF417READER_GetBarcodeColumns(r);
    out.angle = r->angle;
    out.x[0] = TNBARCODEPDF417READER_GetBarcodeX1(r);
    out.x[1] = TNBARCODEPDF417READER_GetBarcodeX2(r);
    out.x[2] = TNBARCODEPDF417READER_GetBarcodeX3(r);
    out.x[3] = TNBARCODEPDF417READER_GetBarcodeX4(r);
    out.y[0] = TNBARCODEPDF417READER_GetBarcodeY1(r);
    out.y[1] = TNBARCODEPDF417READER_GetBarcodeY2(r);
    out.y[2] = TNBARCODEPDF417READER_GetBarcodeY3(r);
    out.y[3] = TNBARCODEPDF417READER_GetBarcodeY4(r);
    scan.results.push_back(out);
  }
  return scan;
}

// A scanner freed when the test leaves its scope.
struct Scanner {
  void* handle = TNBARCODEPDF417READER_NewBarScanner();
  Scanner() = default;
  // A copy would free the same handle a second time.
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;
  ~Scanner() { TNBARCODEPDF417READER_FreeBarScanner(handle); }
  operator void*() const { return handle; }
};

// The scanner can be freed before returning because the Scan holds copies of the record fields.
inline Scan ScanOnce(tntest::Dib& dib, uint32_t maxResults = 0, int32_t flag = 0) {
  void* scanner = TNBARCODEPDF417READER_NewBarScanner();
  Scan scan = ScanDib(scanner, dib, maxResults, flag);
  TNBARCODEPDF417READER_FreeBarScanner(scanner);
  return scan;
}

// A grey PGM (ImageMagick output) as a DibSource: samples below half the maximum are black.
inline bool DibFromPgm(const std::string& path, tntest::Dib* out) {
  tntest::Pnm pnm;
  if (!tntest::ReadPnm(path, &pnm) || pnm.channels != 1 || pnm.width <= 0 || pnm.height <= 0) return false;
  // Only black pixels are written below, so the page has to be white after Reset.
  out->Reset(pnm.width, pnm.height);
  for (int y = 0; y < pnm.height; ++y)
    for (int x = 0; x < pnm.width; ++x) {
      // In a bitmap a nonzero sample is black. For grey with maxval 255, 127 is black (254 < 255)
      // and 128 is white (256).
      const bool black = pnm.bitmap ? pnm.at(x, y) != 0 : pnm.at(x, y) * 2 < pnm.maxval;
      if (black) out->Set(x, y, true);
    }
  return true;
}

// A zint PDF417 symbol (arguments besides -b 55 and the output) passed through ImageMagick
// operations (e.g. "-rotate 5"), thresholded, as a DibSource; the same picture as a PNG
// in *png when asked (for ZXingReader).
inline bool DibFromZintConvert(const std::string& zintArguments, const std::string& operations, tntest::Dib* out,
                               std::string* png = nullptr) {
  // Gives each call in the process its own file names, so an earlier picture is not overwritten.
  static int counter = 0;
  const std::string base = tntest::TempPath("p4_" + std::to_string(counter++));
  // The arguments reach the shell unquoted so that one string can carry several options; callers
  // quote the data themselves.
  if (tntest::Run("zint -b 55 --filetype=PNG -o " + tntest::Quote(base + ".png") + " " + zintArguments +
                  " >/dev/null 2>&1") != 0)
    return false;
  // One run writes both files after the threshold, so ZXingReader and the scanner see the same
  // black and white pixels.
  if (tntest::Run(std::string(tntest::kConvert) + " " + tntest::Quote(base + ".png") + " " + operations +
                  " -threshold 50% -write " + tntest::Quote(base + "_page.png") + " -depth 8 pgm:" +
                  tntest::Quote(base + ".pgm") + " >/dev/null 2>&1") != 0)
    return false;
  if (png != nullptr) *png = base + "_page.png";
  return DibFromPgm(base + ".pgm", out);
}

// The text ZXingReader reads from a picture (empty when it reads none).
inline std::string ZXingText(const std::string& png) {
  const std::string out = tntest::RunOutput("ZXingReader -format PDF417 " + tntest::Quote(png) + " 2>/dev/null");
  const std::string key = "Text:";
  const size_t at = out.find(key);
  if (at == std::string::npos) return "";
  const size_t open = out.find('"', at);
  // The newline is part of the match so that a quote inside the text does not end it: "a"b" gives
  // a"b. If no opening quote was found, open + 1 wraps to 0 and the check below returns empty.
  const size_t close = out.find("\"\n", open + 1);
  if (open == std::string::npos || close == std::string::npos) return "";
  return out.substr(open + 1, close - open - 1);
}

}  // namespace p4test
