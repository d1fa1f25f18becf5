/*
 * Turns a stretch of one pixel row into alternating black and white runs, where a 0 bit is black
 * and a 1 bit is white. ParseLine feeds partial bytes at either end to ParseBits and whole bytes
 * to ParseFullByte. Both carry the open run in runStart, runLength and black, so a run may span
 * bytes. A run is reported when the colour changes, and ParseLine reports the last one.
 */
#include "barcode/common/CPixelsParser.h"

namespace tnbc {

namespace {

constexpr std::array<unsigned, 256> MakeLeading(bool ones) {
  std::array<unsigned, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    // Testing n < 8 first keeps the shift count from going negative; 0xFF gives 8 for ones and 0
    // for zeros.
    unsigned n = 0;
    while (n < 8 && (((b >> (7 - n)) & 1u) != 0) == ones) ++n;
    table[b] = n;
  }
  return table;
}

constexpr std::array<unsigned, 256> MakeTransitions() {
  std::array<unsigned, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned n = 0;
    // Eight pixels have seven neighbouring pairs, so 0xE7 (11100111) gives 2.
    for (unsigned i = 0; i < 7; ++i) n += ((b >> i) ^ (b >> (i + 1))) & 1u;
    table[b] = n;
  }
  return table;
}

inline void Report(CPixelsParserEventHandler& handler, unsigned start, unsigned length,
                   bool black) {
  if (black) {
    handler.OnBlackRun(start, length);
  } else {
    handler.OnWhiteRun(start, length);
  }
}

// Pixels [first, last] of one byte (bit 7 is the byte's first pixel), one at a time.
inline void ParseBits(CPixelsParserEventHandler& handler, unsigned& runStart, unsigned& runLength,
                      bool& black, unsigned char byte, unsigned first, unsigned last) {
  for (unsigned i = first; i <= last; ++i) {
    const bool pixelBlack = (byte & CPixelsParser::c_xucMask[i]) == 0;
    if (pixelBlack == black) {
      ++runLength;
    } else {
      // There is no check for an empty run here: ParseLine takes the starting colour from the
      // first pixel, so runLength is at least 1 by now.
      Report(handler, runStart, runLength, black);
      runStart += runLength;
      runLength = 1;
      black = pixelBlack;
    }
  }
}

}  // namespace

const unsigned char CPixelsParser::c_xucMask[8] = {128, 64, 32, 16, 8, 4, 2, 1};
const std::array<unsigned, 256> CPixelsParser::c_xuiLeadingOne = MakeLeading(true);
const std::array<unsigned, 256> CPixelsParser::c_xuiLeadingZero = MakeLeading(false);
const std::array<unsigned, 256> CPixelsParser::c_xuiTransitionsCount = MakeTransitions();

void CPixelsParser::ParseFullByte(CPixelsParserEventHandler& handler, unsigned& runStart,
                                  unsigned& runLength, bool& black, unsigned char byte) {
  if (byte == 0x00 || byte == 0xFF) {
    const bool byteBlack = byte == 0x00;
    if (byteBlack != black) {
      if (runLength > 0) Report(handler, runStart, runLength, black);
      runStart += runLength;
      runLength = 0;
      black = byteBlack;
    }
    runLength += 8;
    return;
  }
  // With 4 white pixels open, 0xE7 extends them to 7 and reports them, reports 2 black, and
  // returns with 3 white still open for the next byte.
  unsigned consumed = 0;
  for (;;) {
    const unsigned shifted = (static_cast<unsigned>(byte) << consumed) & 0xFFu;
    // Vacated low bits are set to 1 for the zero count and stay 0 for the one count, so
    // they are never taken as pixels of the current run.
    const unsigned n = black ? c_xuiLeadingZero[shifted | ((1u << consumed) - 1u)]
                             : c_xuiLeadingOne[shifted];
    runLength += n;
    consumed += n;
    if (consumed >= 8) return;
    // The colour changes at this bit.
    if (runLength > 0) Report(handler, runStart, runLength, black);
    runStart += runLength;
    runLength = 0;
    black = !black;
  }
}

void CPixelsParser::ParseLine(CPixelsParserEventHandler& handler, const CImage& image,
                              unsigned row, unsigned left, unsigned right) {
  if (image.m_iWidth <= 0 || row >= static_cast<unsigned>(image.m_iHeight)) return;
  if (right >= static_cast<unsigned>(image.m_iWidth)) right = static_cast<unsigned>(image.m_iWidth) - 1;
  if (left > right) return;
  const unsigned char* bytes = image.RowAddress(static_cast<int>(row));
  const unsigned firstByte = left >> 3;
  const unsigned lastByte = right >> 3;
  // Starting in the colour of the left pixel means the first run reported is never empty.
  bool black = (bytes[firstByte] & c_xucMask[left & 7]) == 0;
  unsigned runStart = left;
  unsigned runLength = 0;
  if (firstByte == lastByte) {
    ParseBits(handler, runStart, runLength, black, bytes[firstByte], left & 7, right & 7);
  } else {
    unsigned b = firstByte;
    if ((left & 7) != 0) {
      ParseBits(handler, runStart, runLength, black, bytes[b], left & 7, 7);
      ++b;
    }
    // The last byte counts as whole only if right is its final pixel: right = 15 gives wholeEnd =
    // 2, while right = 12 gives 1 and leaves bits 0 to 4 of byte 1 to ParseBits.
    const unsigned wholeEnd = (right & 7) == 7 ? lastByte + 1 : lastByte;
    for (; b < wholeEnd; ++b) ParseFullByte(handler, runStart, runLength, black, bytes[b]);
    if ((right & 7) != 7) {
      ParseBits(handler, runStart, runLength, black, bytes[lastByte], 0, right & 7);
    }
  }
  if (runLength > 0) Report(handler, runStart, runLength, black);
}

}  // namespace tnbc
