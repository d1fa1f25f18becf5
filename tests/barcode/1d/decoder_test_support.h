// Helpers of the decoder tests: symbols made by zint, turned into module widths, digits and
// jittered pixel runs.
#pragma once

#include <string>
#include <vector>

#include "barcode/1d/decoders/CNormalizedRuns.h"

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

}  // namespace lineartest
