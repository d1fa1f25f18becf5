// Helpers of the Micro QR reader tests: zint symbols as DibSources, scans through the exports
// and the records read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "barcode/2d/microqr/TnBarcodeMicroQrReader.h"
#include "barcode/dib_fixture.h"

namespace mqtest {

// Makes test pictures with command-line tools, loads them as bitmaps, scans them and copies the
// reader's records into plain values. ZintSymbol builds on ZintFile and DibFromConvert on
// DibFromPnm, with file names from NextTemp. ScanDib sets the source, scans, and passes each
// record through Read. The picture helpers report failure by an empty path, an empty page or
// false, so callers must check before scanning.
struct Result {
  std::string value;
  int version = 0;
  float confidence = 0;
  int32_t x[4] = {0, 0, 0, 0};
  int32_t y[4] = {0, 0, 0, 0};
};

// Holds copies, so it stays usable after the scanner is freed or scans again. A status of -1 means
// no scan has been run.
struct Scan {
  int status = -1;
  std::vector<Result> results;
  std::vector<Result> corrupted;
};

// The counter is shared by all extensions and, the function being inline, by all files linked into
// one program: mq_0.bmp may be followed by mq_1.pgm.
inline std::string NextTemp(const std::string& extension) {
  static int counter = 0;
  return tntest::TempPath("mq_" + std::to_string(counter++) + extension);
}

// A zint Micro QR (-b 97) as a BMP file; `arguments` holds the options and the data.
inline std::string ZintFile(const std::string& arguments) {
  const std::string path = NextTemp(".bmp");
  // The arguments reach the shell unquoted, so callers must quote the data themselves, as in -d
  // 'KEEP'.
  if (tntest::Run("zint -b 97 --filetype=BMP -o " + tntest::Quote(path) + " " + arguments + " >/dev/null 2>&1") != 0)
    return "";
  return path;
}

// A zint symbol with a white margin of `margin` pixels.
inline tntest::Dib ZintSymbol(const std::string& arguments, int margin = 8) {
  tntest::Dib symbol, page;
  const std::string path = ZintFile(arguments);
  if (path.empty() || !tntest::LoadDibFromBmpFile(path, &symbol)) return page;
  page.Reset(symbol.width() + 2 * margin, symbol.height() + 2 * margin);
  // Only black pixels are copied; the margin and light modules rely on Reset leaving the page
  // white.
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
      // In a bitmap a nonzero sample is black. For grey with maximum 255, 127 doubles to 254 and
      // is black, while 128 doubles to 256 and is white.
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

inline Result Read(tagSC_MICROQR_BARCODE* r) {
  Result o;
  // The record's length sets the size, so zero bytes inside the value are kept. It is read
  // straight from the record, so r must not be null.
  o.value.assign(reinterpret_cast<const char*>(TNBARCODEMICROQRREADER_GetBarcodeValue(r)), r->length);
  o.version = TNBARCODEMICROQRREADER_GetBarcodeVersion(r);
  o.confidence = TNBARCODEMICROQRREADER_GetBarcodeConfidence(r);
  o.x[0] = TNBARCODEMICROQRREADER_GetBarcodeX1(r);
  o.x[1] = TNBARCODEMICROQRREADER_GetBarcodeX2(r);
  o.x[2] = TNBARCODEMICROQRREADER_GetBarcodeX3(r);
  o.x[3] = TNBARCODEMICROQRREADER_GetBarcodeX4(r);
  o.y[0] = TNBARCODEMICROQRREADER_GetBarcodeY1(r);
  o.y[1] = TNBARCODEMICROQRREADER_GetBarcodeY2(r);
  o.y[2] = TNBARCODEMICROQRREADER_GetBarcodeY3(r);
  o.y[3] = TNBARCODEMICROQRREADER_GetBarcodeY4(r);
  return o;
}

// The reader works on the caller's pixels, so dib may come back blanked or filtered. The scanner
// also keeps the pointer, so dib must outlive any later scan that sets no new source. Records are
// collected whatever the status.
inline Scan ScanDib(void* scanner, tntest::Dib& dib, int32_t maxResults = 0, float scaleX = 1.0f,
                    float scaleY = 1.0f, int32_t offsetX = 0, int32_t offsetY = 0) {
  Scan scan;
  TNBARCODEMICROQRREADER_SetDibSource(scanner, static_cast<DibSource*>(dib.data()));
  scan.status = TNBARCODEMICROQRREADER_ScanQR(scanner, maxResults, scaleX, scaleY, offsetX, offsetY);
  for (int32_t i = 0; i < TNBARCODEMICROQRREADER_GetBarcodeCount(scanner); ++i)
    scan.results.push_back(Read(TNBARCODEMICROQRREADER_GetBarcode(scanner, static_cast<uint32_t>(i))));
  for (int32_t i = 0; i < TNBARCODEMICROQRREADER_GetCorruptedBarcodeCount(scanner); ++i)
    scan.corrupted.push_back(Read(TNBARCODEMICROQRREADER_GetCorruptedBarcode(scanner, static_cast<uint32_t>(i))));
  return scan;
}

// A new scanner for each call keeps records of earlier scans out of the result.
inline Scan ScanOnce(tntest::Dib& dib, int32_t maxResults = 0) {
  void* scanner = TNBARCODEMICROQRREADER_NewBarScanner();
  Scan scan = ScanDib(scanner, dib, maxResults);
  TNBARCODEMICROQRREADER_FreeQRScanner(scanner);
  return scan;
}

}  // namespace mqtest
