// State of one barcode detection: geometry, run statistics, the normalized runs of the last
// read and its decoded text.
#pragma once

#include <cstdint>

#include "barcode/1d/decoders/CNormalizedRuns.h"
#include "barcode/1d/decoders/CResult.h"
#include "barcode/common/CBarcodePosition.h"
#include "barcode/common/CBresenhamFourVectors.h"

namespace tnbc {

class cBarcode {
 public:
  cBarcode() = default;
  cBarcode(const cBarcode&) = delete;
  cBarcode& operator=(const cBarcode&) = delete;
  virtual ~cBarcode() = default;

  // Every field zero except polarity (1), directions and the resume point (given by the
  // pass); the result text empty.
  void ResetForPass(uint8_t directions_, int32_t scanX_, int32_t scanY_);
  // Sets the six run statistics back to 0 (after each detection attempt).
  void ResetRunStatistics();
  // True when `directions` holds the vertical reading bits (4, 8).
  bool IsVertical() const { return (directions & 12) != 0; }

  uint8_t polarity = 1;
  double angle = 0.0;  // degrees, [0, 360)
  double sumBlack = 0.0;
  uint32_t countBlack = 0;
  double meanBlack = 0.0;
  double sumWhite = 0.0;
  uint32_t countWhite = 0;
  double meanWhite = 0.0;
  uint8_t reversed = 0;
  uint8_t checked = 0;
  uint8_t directions = 0;
  int32_t scanX = 0;
  int32_t scanY = 0;
  int32_t type = 0;
  uint16_t flags = 0;
  int32_t startX = 0;
  int32_t startY = 0;
  int32_t endX = 0;
  int32_t endY = 0;
  CNormalizedRuns runs;
  CBarcodePosition position;  // corners P0 to P3 as floats
  CResult result;
};

// An angle in degrees brought into [0, 360).
double NormalizeAngle(double degrees);

// Angles of the four direction vectors of a detection at `angle`: across the bars, along
// them to one side, backwards across, along them to the other side (a, a + 90, a + 180,
// a + 270; in the vertical orientation vectors 1 and 3 trade places).
void GetDirectionAngles(double angle, bool vertical, double out[4]);

// The four direction vectors of a detection (GetDirectionAngles' order): vector 0 across
// the bars in reading direction, 2 backwards, 1 and 3 along the bars (swapped in the
// vertical orientation).
void MakeDirectionVectors(const cBarcode& barcode, CBresenhamFourVectors& vectors);

}  // namespace tnbc
