// Trace validation: the limits a run-length trace must meet to be taken as a barcode
// candidate (1D or PDF417), and the trace computation interface of the readers.
#pragma once

#include "barcode/common/CBresenhamVector.h"
#include "barcode/common/CImage.h"
#include "barcode/common/cTrace.h"

namespace tnbc {

class CTraceValidationSettings {
 public:
  static constexpr unsigned c_uiMinForMaxBlack_1D = 3;
  static constexpr unsigned c_uiMinForMaxBlack_PDF417 = 7;
  static constexpr unsigned c_uiMaxForMaxBlack_1D = 100;
  static constexpr unsigned c_uiMaxForMaxBlack_PDF417 = 100;
  static constexpr unsigned c_uiMinForMaxWhite_1D = 3;
  static constexpr unsigned c_uiMinForMaxWhite_PDF417 = 3;
  static constexpr unsigned c_uiMaxForMaxWhite_1D = 100;
  static constexpr unsigned c_uiMaxForMaxWhite_PDF417 = 50;
  static constexpr double c_dMaxRatioMaxMinWhite_1D = 6.0;
  static constexpr double c_dMaxRatioMaxMinWhite_PDF417 = 8.0;
  static constexpr double c_dMaxRatioMaxMinBlack_1D = 13.0;
  static constexpr double c_dMaxRatioMaxMinBlack_PDF417 = 15.0;
  static constexpr double c_dMaxRatioBlackWhite_1D = 10.0;
  static constexpr double c_dMaxRatioBlackWhite_PDF417 = 10.0;
  static constexpr double c_dMinRatioBlackWhite_1D = 0.2;
  static constexpr double c_dMinRatioBlackWhite_PDF417 = 0.2;

  static constexpr unsigned c_uiPdf417MinTraceSize = 29;
  static constexpr unsigned c_uiPdf417MinTracePixels = 86;
  static constexpr double c_dPdf417MinBlackRatio = 6.0;
  static constexpr double c_dPdf417MaxBlackRatio = 23.0;
  static constexpr double c_dPdf417MinWhiteRatio = 4.0;

  explicit CTraceValidationSettings(bool pdf417 = false) : m_bPdf417(pdf417) {}

  bool m_bPdf417;
};

enum TraceComputationResult {
  kTraceComputed = 0,      // DoTrace answered 0
  kTraceRegionEdge = 1,    // 5011
  kTraceRegionUsedUp = 2,  // 5010
  kTraceFailed = 3,        // anything else
};

class ITraceComputation {
 public:
  virtual ~ITraceComputation() = default;
  virtual TraceComputationResult ComputeTrace(cTrace& trace, const CImage& image, int step) = 0;
};

class CTraceComputation : public ITraceComputation {
 public:
  ~CTraceComputation() override = default;
  TraceComputationResult ComputeTrace(cTrace& trace, const CImage& image, int step) override;
  // What a trace's status (as DoTrace returns it) means to the callers.
  static TraceComputationResult ResultOf(int traceStatus);

  static bool IsCandidateTrace(const cTrace& trace, const CTraceValidationSettings& settings);
  static bool IsValidPdf417Trace(const cTrace& trace);
  // Black pixels met in `steps` moves along the vector from (x, y) inside the region.
  static unsigned GetBlackPixelsOnSegment(const CImage& image, int x, int y, unsigned steps,
                                          const CBresenhamVector& vector);
};

}  // namespace tnbc
