// Up to three readings of one barcode collected by the trace reader, each with the ends of
// the trace it came from; the best one is chosen by vote.
#pragma once

#include <cstdint>

#include "barcode/1d/decoders/CResult.h"

namespace tnbc {

// The two ends A and B of a read trace, the input of the corner refinement.
class CCornerDetectionParameters1D {
 public:
  CCornerDetectionParameters1D() = default;
  CCornerDetectionParameters1D(int32_t xA_, int32_t yA_, int32_t xB_, int32_t yB_)
      : xA(xA_), yA(yA_), xB(xB_), yB(yB_) {}
  virtual ~CCornerDetectionParameters1D() = default;

  int32_t xA = 0;
  int32_t yA = 0;
  int32_t xB = 0;
  int32_t yB = 0;
};

class CResultCandidates {
 public:
  static constexpr unsigned c_uiMaxCandidates = 3;

  // Adds a reading while fewer than three are held (the text is copied; throws 10).
  void Add(const char* text, int32_t type, uint8_t checked,
           const CCornerDetectionParameters1D& parameters);
  // The reading with the most votes (others with the same text), the first on ties; with
  // no vote a single EAN/UPC or add-on reading. Its text goes into `result`: 0, or 5004
  // when none wins.
  int32_t GetBestCandidate(CResult& result, int32_t& type, uint8_t& checked,
                           CCornerDetectionParameters1D& parameters) const;

  CResult results[c_uiMaxCandidates];
  int32_t types[c_uiMaxCandidates] = {};
  uint8_t checked[c_uiMaxCandidates] = {};
  int32_t count = 0;
  CCornerDetectionParameters1D parameters[c_uiMaxCandidates];
};

}  // namespace tnbc
