// CDmDataDecoder: turns the data codewords of an ECC 200 symbol into the value bytes
// (ASCII, C40, Text, ANSI X12, EDIFACT and Base 256 encodation, ECI, FNC1, structured
// append, reader programming and the 05 and 06 macros).
#pragma once

#include <cstdint>

#include "barcode/2d/qr/CRawBytes.h"

namespace tnbc {

// The data codewords handed to the decoder (not owned) and the read position.
struct CCodewords {
  CCodewords(const unsigned char* codewords, unsigned count) : m_pucCodewords(codewords), m_uiCount(count) {}

  const unsigned char* m_pucCodewords;
  unsigned m_uiCount;
  unsigned m_uiPosition = 0;

  unsigned Remaining() const { return m_uiPosition < m_uiCount ? m_uiCount - m_uiPosition : 0; }
  unsigned char Current() const { return m_pucCodewords[m_uiPosition]; }
};

class CDmDataDecoder {
 public:
  static constexpr unsigned char c_ucCodewordPad = 129;
  static constexpr unsigned char c_ucCodewordModeC40 = 230;
  static constexpr unsigned char c_ucCodewordModeBase256 = 231;
  static constexpr unsigned char c_ucCodewordFNC1 = 232;
  static constexpr unsigned char c_ucCodewordStructuredAppend = 233;
  static constexpr unsigned char c_ucCodewordReaderProgramming = 234;
  static constexpr unsigned char c_ucCodewordUpperShift = 235;
  static constexpr unsigned char c_ucCodeword05Macro = 236;
  static constexpr unsigned char c_ucCodeword06Macro = 237;
  static constexpr unsigned char c_ucCodewordModeAnsiX12 = 238;
  static constexpr unsigned char c_ucCodewordModeText = 239;
  static constexpr unsigned char c_ucCodewordModeEdifact = 240;
  static constexpr unsigned char c_ucCodewordECI = 241;
  static constexpr unsigned char c_ucCodewordUnlatch = 254;
  static constexpr unsigned char c_ucEdifactUnlatch = 0x1F;
  static constexpr unsigned c_ucBaseForState255Randomizing = 149;

  static constexpr unsigned c_uiMacroHeaderLength = 7;
  static const unsigned char c_xucMacro05Header[c_uiMacroHeaderLength];
  static const unsigned char c_xucMacro06Header[c_uiMacroHeaderLength];
  static constexpr unsigned c_uiMacroTrailerLength = 2;
  static const unsigned char c_xucMacroTrailer[c_uiMacroTrailerLength];
  static constexpr unsigned c_uiFNC1Length = 3;
  static const unsigned char c_xucFNC1Header[c_uiFNC1Length];

  // Codewords that leave the ASCII loop and the step each selects.
  enum Mode : unsigned { kModeC40 = 1, kModeBase256 = 2, kModeAnsiX12 = 3, kModeText = 4, kModeEdifact = 5,
                         kModeEnd = 6, kModeFNC1 = 7, kModeECI = 8 };
  static constexpr unsigned c_uiModesCount = 8;
  static const unsigned char c_xmapCodewords[c_uiModesCount];
  static const unsigned char c_xmapModes[c_uiModesCount];

  // Basic, shift 1, shift 2 and shift 3 sets; the shift values of the basic set are stored
  // as 1, 2, 3 and every unassigned entry as 0.
  static constexpr unsigned c_uiDataSetsCount = 4;
  static constexpr unsigned c_uiDataSetElementsCount = 40;
  static const char c_xxcCharacterSetsModeC40[c_uiDataSetsCount][c_uiDataSetElementsCount];
  static const char c_xxcCharacterSetsModeText[c_uiDataSetsCount][c_uiDataSetElementsCount];
  static const char c_xcCharacterSetModeAnsiX12[c_uiDataSetElementsCount];

  // Decodes the data codewords into value (cleared first): 0, or 5008 at the first
  // malformed codeword. Throws CBarcodeNgException 16 when the value outgrows its buffer.
  static int DecodeCodewords(const CCodewords& codewords, CRawBytes& value);

  // Each step returns true when it stopped normally (end of data, a codeword it leaves to
  // the main loop, or its unlatch) and false on a malformed codeword.
  static bool ReadHeader(CCodewords& codewords, CRawBytes& value, bool& macro);
  static bool DecodeCodewordsModeAscii(CCodewords& codewords, CRawBytes& value);
  static bool DecodeCodewordsC40CharacterSets(CCodewords& codewords, CRawBytes& value,
                                              const char (&sets)[c_uiDataSetsCount][c_uiDataSetElementsCount]);
  static bool DecodeCodewordsModeAnsiX12(CCodewords& codewords, CRawBytes& value);
  static bool DecodeCodewordsModeEdifact(CCodewords& codewords, CRawBytes& value);
  static bool DecodeCodewordsModeBase256(CCodewords& codewords, CRawBytes& value);
  // Reads the ECI number after the ECI codeword; false when it is malformed.
  static bool ReadEciValue(CCodewords& codewords, unsigned& eci);
  // A backslash and the value as six decimal digits.
  static void WriteEciSequenceInResult(CRawBytes& value, unsigned eci);

  // The mode a codeword selects, 0 for a codeword the ASCII step reads.
  static unsigned GetMode(unsigned char codeword);
  // 255-state randomizing value of codeword position n (counted from 1).
  static unsigned Randomize255(unsigned n) { return (c_ucBaseForState255Randomizing * n) % 255 + 1; }
};

}  // namespace tnbc
