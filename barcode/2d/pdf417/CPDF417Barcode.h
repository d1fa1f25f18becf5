// CPDF417Barcode: the state of one PDF417 candidate, carried from detection (search point,
// start pattern measures, polarity, flip, columns, codeword width, directions, corners)
// to reading (rows, level, confidence, value bytes). One per pass, reused for every
// candidate.
#pragma once

#include <cstdint>
#include <utility>

#include "barcode/2d/qr/CRawBytes.h"
#include "barcode/common/CAngle.h"
#include "barcode/common/CBresenhamFourVectors.h"
#include "barcode/common/Point.h"

namespace tnbc {

class CPDF417Barcode {
 public:
  static constexpr uint32_t c_uiOutputCapacity = 2710;

  // Throws CBarcodeNgException 10 when the output buffer cannot be allocated.
  CPDF417Barcode() : m_objOutput(c_uiOutputCapacity) {}
  CPDF417Barcode(const CPDF417Barcode&) = delete;
  CPDF417Barcode& operator=(const CPDF417Barcode&) = delete;
  virtual ~CPDF417Barcode() = default;

  // Bar and space sums, counts and averages back to 0.
  void ClearMeasures() {
    m_dBarSum = m_dSpaceSum = 0;
    m_iBarCount = m_iSpaceCount = 0;
    m_dAverageBar = m_dAverageSpace = 0;
  }
  // Ready for the next candidate once one has been decoded (rows are kept).
  void ClearForNextCandidate() {
    m_objOutput.Clear();
    m_ucFlip = 0;
    ClearMeasures();
    m_objAngle = CAngle(0.0);
    for (CPointF& c : m_xCorners) c = CPointF();
  }
  // Corners 1 ↔ 4 and 2 ↔ 3, and the walkers across the rows (1 ↔ 3): the symbol is read
  // from the other outer row.
  void SwapTopAndBottom() {
    std::swap(m_xCorners[0], m_xCorners[3]);
    std::swap(m_xCorners[1], m_xCorners[2]);
    m_bAcrossSwapped = !m_bAcrossSwapped;
  }
  // The four walkers for a row direction (vector 0 along the rows, 1 and 3 across).
  void SetDirections(double angleDegrees) {
    m_objDirections.SetAngle(CAngle(angleDegrees));
    m_bAcrossSwapped = false;
  }
  // Walker k (0 along the rows, 1 up the symbol, 2 back, 3 down), after any exchange.
  const CBresenhamVector& Vector(unsigned k) const {
    k &= 3;
    if (m_bAcrossSwapped && (k & 1) != 0) k ^= 2;
    return m_objDirections[k];
  }

  int32_t m_iSearchX = 0;
  int32_t m_iSearchY = 0;
  int32_t m_iStartX = 0;
  int32_t m_iStartY = 0;
  int32_t m_iEndX = 0;
  int32_t m_iEndY = 0;
  double m_dBarSum = 0;
  double m_dSpaceSum = 0;
  int32_t m_iBarCount = 0;
  int32_t m_iSpaceCount = 0;
  double m_dAverageBar = 0;
  double m_dAverageSpace = 0;
  uint8_t m_ucPolarity = 1;  // 1 black bars, 2 white bars
  uint8_t m_ucOrientationMode = 3;
  uint8_t m_ucFlip = 0;
  uint32_t m_uiRows = 0;
  uint32_t m_uiColumns = 0;  // codewords per row, row indicators included
  uint32_t m_uiCodewordWidth = 0;
  uint8_t m_ucShortStop = 0;
  uint8_t m_ucConfidence = 0;
  uint8_t m_ucErrorCorrectionLevel = 0;
  uint8_t m_ucPassTag = 0;
  CBresenhamFourVectors m_objDirections;
  CRawBytes m_objOutput;
  CAngle m_objAngle;
  CPointF m_xCorners[4];
  // Walkers across the rows exchanged (vector 1 walks down, 3 up).
  bool m_bAcrossSwapped = false;
};

}  // namespace tnbc
