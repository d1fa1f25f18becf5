// Helpers of the decoder tests: symbols made by zint, turned into module widths, digits and
// jittered pixel runs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "barcode/1d/decoders/CNormalizedRuns.h"
#include "barcode/common/CImage.h"

namespace lineartest {

struct ZintSymbol {
  bool ok = false;
  std::vector<unsigned> modules;  // run widths in modules, first run a bar
  std::string text;               // zint's human-readable text
};

// Runs `zint <args> --dump` and zint's SVG output for the same arguments.
ZintSymbol MakeZintSymbol(const std::string& args);

// Narrow/wide classes: 1 module -> 1, wider -> 2.
std::vector<unsigned> NarrowWide(const std::vector<unsigned>& modules);
// Digits '0' + width - 1.
void ToNormalizedRuns(const std::vector<unsigned>& widths, tnbc::CNormalizedRuns& runs);
// Pixel runs: width x module pixels, each moved by up to +-jitter pixels.
std::vector<unsigned short> ToPixelRuns(const std::vector<unsigned>& widths, unsigned module,
                                        unsigned jitter, unsigned seed);

// A white width x height image holding rows y0 .. y1 - 1 of the pixel runs (first a bar) from
// x0 on.
std::unique_ptr<tnbc::CImage> DrawRunRows(int width, int height, int x0, int y0, int y1,
                                          const std::vector<unsigned short>& runs);

// Code 128 module widths of a whole symbol: start (103 A, 104 B, 105 C), the values (data
// and check) from the decoder's pattern table, then the stop.
std::vector<unsigned> Code128Widths(unsigned start, const std::vector<unsigned>& values);
// The symbol values of Code 128 module widths (start, data and check; the stop left out),
// 999 for a group matching no pattern.
std::vector<unsigned> Code128Values(const std::vector<unsigned>& modules);
// The Code 128 check value of a start and data values.
unsigned Code128Check(unsigned start, const std::vector<unsigned>& data);

// What the independent readers make of a zint symbol: zint writes a PNG of `args`, then
// ZXingReader (its "Bytes:" lines) and zbarimg (with UPC-A/E and the add-ons enabled) read
// it. Each text is also split at spaces (ZXingReader joins an add-on to its main symbol
// with a space).
struct OracleTexts {
  bool ran = false;
  std::vector<std::string> zxing;
  std::vector<std::string> zbar;
  bool ZxingRead(const std::string& text) const;
  bool ZbarRead(const std::string& text) const;
};
OracleTexts ReadZintWithOracles(const std::string& args);

}  // namespace lineartest
