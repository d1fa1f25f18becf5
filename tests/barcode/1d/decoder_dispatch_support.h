// Helpers of the Code 128, EAN/UPC and dispatch tests: decode module widths through the
// scanner's dispatch, and pixel runs through the error-tolerant route.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "barcode/1d/cBarcode.h"
#include "barcode/1d/decoders/CBarcodeDecoders.h"
#include "barcode/1d/decoders/ErrorTolerantDecoding.h"
#include "barcode/common/cTrace.h"
#include "decoder_test_support.h"

namespace lineartest {

struct Outcome {
  int status = -1;
  std::string text;
  int32_t type = 0;
  int checked = -1;
  int reversed = -1;
  unsigned flags = 0;
};

inline Outcome Collect(int status, const tnbc::cBarcode& b) {
  Outcome o;
  o.status = status;
  o.text = b.result.GetText();
  o.type = b.type;
  o.checked = b.checked;
  o.reversed = b.reversed;
  o.flags = b.flags;
  return o;
}

// Widths ('0' + width - 1 digits) through CBarcodeDecoders::DecodeBarcode.
inline Outcome Dispatch(const tnbc::CBarcodeDecoders& decoders,
                        const std::vector<unsigned>& widths, uint8_t directions = 1,
                        bool reconstruct = true) {
  tnbc::cBarcode b;
  b.directions = directions;
  ToNormalizedRuns(widths, b.runs);
  const int status = decoders.DecodeBarcode(b, reconstruct);
  return Collect(status, b);
}

// A trace holding the given pixel runs (first run a bar).
inline void FillTrace(tnbc::cTrace& trace, const std::vector<unsigned short>& runs) {
  trace.InitializeTrace(3, 4000, static_cast<int>(runs.size()));
  for (size_t i = 0; i < runs.size(); ++i) trace.m_pRuns[i] = runs[i];
  trace.m_uiRunCount = static_cast<uint32_t>(runs.size());
}

// Pixel runs through the error-tolerant decoding of a recorded trace.
inline Outcome ErrorTolerant(const std::vector<unsigned short>& runs, uint8_t directions = 1) {
  tnbc::cTrace trace;
  FillTrace(trace, runs);
  tnbc::cBarcode b;
  b.directions = directions;
  const int status = tnbc::DecodeWithErrorCheck(b, nullptr, trace);
  return Collect(status, b);
}

}  // namespace lineartest
