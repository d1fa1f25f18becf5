// CBarcodeReader: reads a detected barcode. It turns the runs of a trace into normalized
// runs and hands them to the decoder dispatch, and falls back on the column profile of the
// rectified barcode area when single traces do not decode.
#pragma once

#include <cstdint>

#include "barcode/1d/c1DBarcodeScanner.h"
#include "barcode/1d/cBarcode.h"
#include "barcode/common/CHistogram.h"
#include "barcode/common/CImage.h"
#include "barcode/common/cTrace.h"

namespace tnbc {

class CBarcodeReader {
 public:
  // Symbologies whose reads may be narrowed to two width classes (Industrial 2 of 5,
  // Code 39, Codabar).
  static constexpr uint32_t c_uiNarrowableTypes = 0x61;

  CBarcodeReader() = default;
  CBarcodeReader(const CBarcodeReader&) = delete;
  CBarcodeReader& operator=(const CBarcodeReader&) = delete;
  virtual ~CBarcodeReader() = default;

  // Decodes the runs of one read trace as the reading loop does: normalized runs of
  // thresholder 1 and cluster range 1; then with every '2' at an even position read as '3';
  // then narrowed to two classes (the text restored when that is not accepted). Answers 0
  // or 5014 when a reading was accepted, else the last decoder status.
  int DecodeTraceRuns(const cTrace& trace, c1DBarcodeScanner& scanner, cBarcode& barcode);

  // Every run from position 1 on of class '2' or more becomes '1', then the dispatch with
  // Code 128 reconstruction: 0 for Industrial 2 of 5, Code 39 and Codabar, and for
  // Interleaved 2 of 5 while no valid result was saved; 5008 for any other symbology;
  // 11 when the scanner enables none of the narrowable symbologies; otherwise the
  // dispatch's status.
  int DecodeBinarizedNormalizedRuns(cBarcode& barcode, const c1DBarcodeScanner& scanner) const;

  // Histogram fallback: rectifies the barcode area (width scaled by `factor`), takes its
  // column profile and decodes the traces of profile levels 2, 3, ... Answers 0, or 5004
  // with an empty text.
  int DecodeUsingHistogram(const CImage& image, const c1DBarcodeScanner& scanner,
                           cBarcode& barcode, float factor) const;
  // Runs of the profile columns holding at least minBlack black pixels (bars) and fewer
  // (spaces), from the first bar column to the last; false unless the bars span more than
  // 13 columns and half the profile and at least 13 runs result.
  static bool ComputeTraceFromHisto(cTrace& trace, const CHistogram& profile,
                                    unsigned minBlack);
};

}  // namespace tnbc
