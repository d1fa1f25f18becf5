// CPatchCodeDetector: finds patch codes on a page. Scan lines a few pixels apart are read as
// runs; seven runs that classify as a patch type, with quiet zones and no regular bars around
// them, are followed along the bars on parallel lines; a patch seen on enough lines is stored
// in the scanner and whitened in the page. The horizontal search reads rows (upright bars),
// the vertical one columns (lying bars).
#pragma once

#include <cstdint>

#include "barcode/1d/c1DBarcodeScanner.h"
#include "barcode/common/CImage.h"
#include "barcode/common/cTrace.h"

namespace tnbc {

class CPatchCodeDetector {
 public:
  static constexpr double c_dMinModuleSize = 3.0;
  static constexpr double c_dMinQuietZoneModules = 4.0;
  static constexpr int c_iMinPatchcodeWidth = 120;
  static constexpr double c_dMinHeighWidthRatio = 3.0;
  static constexpr unsigned c_uiMinimumSimilarTraces = 30;
  static constexpr unsigned c_uiMaximumDifferrentTraces = 14;
  // Runs read per scan line.
  static constexpr unsigned c_uiMaxRuns = 1000;

  // The searches over the image's region of interest, `scanStep` lines apart, following
  // candidates `traceSpacing` apart: 0 (10 when memory runs out, thrown).
  static int32_t FindHorizontalPatchCodes(c1DBarcodeScanner& scanner, CImage& image);
  static int32_t FindVerticalPatchCodes(c1DBarcodeScanner& scanner, CImage& image);

  // Follows a pattern found on `firstTrace` (its seven runs, start and end points) on the
  // lines `spacing` below (right of) it; `lastTrace` receives the last line's group and
  // `goodLines` the lines whose group has quiet zones. True when more than 29 lines held a
  // group of the type.
  static bool FindLastTraceOverTheHorizontalBarcode(cTrace& lastTrace, unsigned& goodLines,
                                                    const CImage& image, const cTrace& firstTrace,
                                                    unsigned type, int spacing);
  static bool FindLastTraceOverTheVerticalBarcode(cTrace& lastTrace, unsigned& goodLines,
                                                  const CImage& image, const cTrace& firstTrace,
                                                  unsigned type, int spacing);

  // Quiet zones of trunc(4 x module) before and after the seven runs from `index`, each
  // tested only when it is not the first (last) run of the line.
  static bool VerifyQuietZone(const uint16_t* runs, unsigned count, unsigned index,
                              unsigned type);
  // The quiet zones of a trace's group on its whole line (the group must begin at a run).
  static bool HasLastTraceQuietZone(const CImage& image, const cTrace& trace, bool horizontal,
                                    unsigned type);
  // Whether the seven runs from `index` lie inside a structure of more than 13 regular runs
  // (a linear barcode).
  static bool CouldBePartOf1DBarcode(const uint16_t* runs, unsigned count, unsigned index);
  // The seven runs' total / 20.
  static double GetAverageModule(const uint16_t* runs, unsigned count, unsigned index,
                                 unsigned type);
  // The run that begins exactly `offset` pixels into the line, or -1.
  static int GetStartIndex(const uint16_t* runs, unsigned count, int offset);
  // Stores a patch found between the two traces (corners in the search's order, polarity 1)
  // and whitens it: 0, or 16 (nothing stored or whitened) when the array is full.
  static int32_t CopyPatchCodeToScanner(c1DBarcodeScanner& scanner, CImage& image,
                                        const cTrace& firstTrace, const cTrace& lastTrace,
                                        unsigned type);

  // The runs of a line of the image: row `across` (horizontal) or column `across`, from
  // `from` over `length` pixels along it (limited to the image), at most `capacity` runs (the
  // last one may be cut). Answers the run count; `firstBlack` tells the first run's colour.
  static unsigned ReadLineRuns(const CImage& image, bool horizontal, int32_t across,
                               int32_t from, int32_t length, uint16_t* runs, unsigned capacity,
                               bool& firstBlack);
};

}  // namespace tnbc
