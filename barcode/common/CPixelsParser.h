// CPixelsParser: reports the black and white runs of a row range, taking whole bytes of
// one colour at once and splitting mixed bytes with leading-bit tables.
#pragma once

#include <array>

#include "barcode/common/CImage.h"

namespace tnbc {

class CPixelsParserEventHandler {
 public:
  virtual ~CPixelsParserEventHandler() = default;
  virtual void OnBlackRun(unsigned start, unsigned length) = 0;
  virtual void OnWhiteRun(unsigned start, unsigned length) = 0;
};

class CPixelsParser {
 public:
  static const unsigned char c_xucMask[8];
  // Leading 1 bits / leading 0 bits from the most significant bit, and the number of
  // adjacent bit pairs that differ, of every byte value.
  static const std::array<unsigned, 256> c_xuiLeadingOne;
  static const std::array<unsigned, 256> c_xuiLeadingZero;
  static const std::array<unsigned, 256> c_xuiTransitionsCount;

  // Runs of `row` between left and right inclusive, in order, each as (start x, length);
  // the last run ends at right. Nothing for a row outside the image or left > right;
  // right is limited to the last pixel of the row.
  static void ParseLine(CPixelsParserEventHandler& handler, const CImage& image, unsigned row,
                        unsigned left, unsigned right);
  // One whole byte: extends the current run (runStart, runLength, black) and reports every
  // run that ends inside the byte.
  static void ParseFullByte(CPixelsParserEventHandler& handler, unsigned& runStart,
                            unsigned& runLength, bool& black, unsigned char byte);
};

}  // namespace tnbc
