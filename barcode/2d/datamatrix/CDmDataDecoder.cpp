/*
 * Decodes a run of data codewords into value bytes by passing one cursor from step to step. The
 * main loop in DecodeCodewords looks at the codeword under the cursor: a mode codeword is consumed
 * there and handed to its step, anything else goes to the ASCII step. Each step moves the cursor
 * past what it read and returns to the loop, so ASCII is the state between two other encodations.
 * The header is read once before the loop, because its codewords have their special meaning in
 * first place. The first malformed codeword ends the decoding, and bytes written before it stay in
 * the value.
 */
#include "barcode/2d/datamatrix/CDmDataDecoder.h"

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

const unsigned char CDmDataDecoder::c_xucMacro05Header[c_uiMacroHeaderLength] = {91, 41, 62, 30, 48, 53, 29};
const unsigned char CDmDataDecoder::c_xucMacro06Header[c_uiMacroHeaderLength] = {91, 41, 62, 30, 48, 54, 29};
const unsigned char CDmDataDecoder::c_xucMacroTrailer[c_uiMacroTrailerLength] = {30, 4};
const unsigned char CDmDataDecoder::c_xucFNC1Header[c_uiFNC1Length] = {93, 100, 50};

// The two arrays are read in parallel and must keep the same order: 239 stands at index 5 and
// selects mode 4, kModeText.
const unsigned char CDmDataDecoder::c_xmapCodewords[c_uiModesCount] = {129, 230, 231, 232, 238, 239, 240, 241};
const unsigned char CDmDataDecoder::c_xmapModes[c_uiModesCount] = {6, 1, 2, 7, 3, 4, 5, 8};

// clang-format off
const char CDmDataDecoder::c_xxcCharacterSetsModeC40[c_uiDataSetsCount][c_uiDataSetElementsCount] = {
    // basic: shift 1, shift 2, shift 3, space, digits, capitals
    {1, 2, 3, ' ', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
     'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M',
     'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z'},
    // shift 1: the control characters 0 to 31
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
     24, 25, 26, 27, 28, 29, 30, 31, 0, 0, 0, 0, 0, 0, 0, 0},
    // shift 2: punctuation; 27 is FNC1 and 30 the upper shift (both handled by the decoder)
    {'!', '"', '#', '$', '%', '&', '\'', '(', ')', '*', '+', ',', '-', '.', '/',
     ':', ';', '<', '=', '>', '?', '@', '[', '\\', ']', '^', '_', 0, 0, 0, 0,
     0, 0, 0, 0, 0, 0, 0, 0, 0},
    // shift 3: 96 to 127
    {'`', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o',
     'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '{', '|', '}', '~', 127,
     0, 0, 0, 0, 0, 0, 0, 0},
};

const char CDmDataDecoder::c_xxcCharacterSetsModeText[c_uiDataSetsCount][c_uiDataSetElementsCount] = {
    // basic: shift 1, shift 2, shift 3, space, digits, lower case letters
    {1, 2, 3, ' ', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
     'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm',
     'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z'},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
     24, 25, 26, 27, 28, 29, 30, 31, 0, 0, 0, 0, 0, 0, 0, 0},
    {'!', '"', '#', '$', '%', '&', '\'', '(', ')', '*', '+', ',', '-', '.', '/',
     ':', ';', '<', '=', '>', '?', '@', '[', '\\', ']', '^', '_', 0, 0, 0, 0,
     0, 0, 0, 0, 0, 0, 0, 0, 0},
    // shift 3: grave accent, capitals, { | } ~ DEL
    {'`', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O',
     'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', '{', '|', '}', '~', 127,
     0, 0, 0, 0, 0, 0, 0, 0},
};

// X12 has no shift values: each of the 40 values stands for one byte, so a pair of codewords gives
// exactly three bytes.
const char CDmDataDecoder::c_xcCharacterSetModeAnsiX12[c_uiDataSetElementsCount] = {
    13, '*', '>', ' ', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
    'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M',
    'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z'};
// clang-format on

namespace {

// Set number as the decoder keeps it, equal to the row of the table; basic value 1 selects it.
constexpr unsigned kShift2 = 2;
constexpr unsigned kShift2FNC1 = 27;
constexpr unsigned kShift2UpperShift = 30;

void Write(CRawBytes& value, const unsigned char* bytes, unsigned count) {
  for (unsigned i = 0; i < count; ++i) value.Append(bytes[i]);
}

// The three values of a C40, Text or X12 pair; false when the pair is malformed.
bool ReadTriple(CCodewords& c, unsigned (&values)[3]) {
  // A pair packs three values as 1600 x a + 40 x b + c + 1. Codewords 89 and 191 give 22974, which
  // splits into 14, 14 and 14, or AAA in C40. The caller must have checked that two codewords
  // remain.
  const int v = 256 * static_cast<int>(c.m_pucCodewords[c.m_uiPosition]) +
                static_cast<int>(c.m_pucCodewords[c.m_uiPosition + 1]) - 1;
  c.m_uiPosition += 2;
  // The pair 0, 0 gives -1, and 64000 or more would give a first value above 39. Refusing both
  // keeps all three values inside the 40-entry tables they index.
  if (v < 0 || v / 1600 > 39) return false;
  values[0] = static_cast<unsigned>(v / 1600);
  values[1] = static_cast<unsigned>((v % 1600) / 40);
  values[2] = static_cast<unsigned>(v % 40);
  return true;
}

}  // namespace

unsigned CDmDataDecoder::GetMode(unsigned char codeword) {
  for (unsigned i = 0; i < c_uiModesCount; ++i)
    if (c_xmapCodewords[i] == codeword) return c_xmapModes[i];
  return 0;
}

// Looks at the first codeword and consumes it only when it is a header codeword; otherwise the
// cursor stays at 0 for the main loop. The macro flag makes DecodeCodewords add the trailer at the
// end.
bool CDmDataDecoder::ReadHeader(CCodewords& c, CRawBytes& value, bool& macro) {
  macro = false;
  // Empty data is no error: the value stays empty and the status is kStatusOk.
  if (c.Remaining() == 0) return true;
  switch (c.Current()) {
    case c_ucCodewordFNC1:
      // FNC1 writes these three bytes in first place only; later the main loop turns it into a
      // single 29.
      Write(value, c_xucFNC1Header, c_uiFNC1Length);
      ++c.m_uiPosition;
      return true;
    case c_ucCodeword05Macro:
    case c_ucCodeword06Macro:
      Write(value, c.Current() == c_ucCodeword05Macro ? c_xucMacro05Header : c_xucMacro06Header,
            c_uiMacroHeaderLength);
      ++c.m_uiPosition;
      macro = true;
      return true;
    case c_ucCodewordStructuredAppend:
      // The symbol's place in the sequence and the two file identification codewords
      // follow; the data of this symbol comes after them.
      if (c.Remaining() < 4) return false;
      // Skips the 233 itself and the three codewords after it; none of them reaches the value.
      c.m_uiPosition += 4;
      return true;
    case c_ucCodewordReaderProgramming:
      ++c.m_uiPosition;
      return true;
    default:
      return true;
  }
}

bool CDmDataDecoder::DecodeCodewordsModeAscii(CCodewords& c, CRawBytes& value) {
  while (c.Remaining() > 0) {
    const unsigned char cw = c.Current();
    // The mode codeword stays unread, since the main loop consumes it and picks the step.
    if (GetMode(cw) != 0) return true;
    ++c.m_uiPosition;
    if (cw >= 1 && cw <= 128) {
      value.Append(static_cast<unsigned char>(cw - 1));
    } else if (cw == 0) {
      value.Append(255);
    } else if (cw >= 130 && cw <= 229) {
      // One codeword holds two digits: 142 is 12 above 130 and writes 1 and 2.
      value.Append(static_cast<unsigned char>('0' + (cw - 130) / 10));
      value.Append(static_cast<unsigned char>('0' + (cw - 130) % 10));
    } else if (cw == c_ucCodewordUpperShift) {
      if (c.Remaining() == 0) return false;
      const unsigned char next = c.Current();
      // The upper shift adds 128 to the next character, whose codeword is one above it, hence 127:
      // 235 then 66 gives 193. The limit of 1 to 128 keeps the result within 128 to 255.
      if (next < 1 || next > 128) return false;
      ++c.m_uiPosition;
      value.Append(static_cast<unsigned char>(next + 127));
    } else {
      return false;  // 233, 234, 236, 237 inside the data, 242 to 255
    }
  }
  return true;
}

bool CDmDataDecoder::DecodeCodewordsC40CharacterSets(
    CCodewords& c, CRawBytes& value, const char (&sets)[c_uiDataSetsCount][c_uiDataSetElementsCount]) {
  // Both states live outside the pair loop, because a shift may end one pair and its character
  // begin the next.
  unsigned set = 0;
  bool upperShift = false;
  for (;;) {
    if (c.Remaining() == 0) return true;
    // No valid pair starts with 254, since 256 x 254 lies beyond 64000. The test must precede the
    // one for a single remaining codeword: a final 254 left to the ASCII step would be refused
    // there.
    if (c.Current() == c_ucCodewordUnlatch) {
      ++c.m_uiPosition;
      return true;
    }
    if (c.Remaining() == 1) return true;  // read in ASCII by the main loop
    unsigned values[3];
    if (!ReadTriple(c, values)) return false;
    for (unsigned v : values) {
      // Basic values 0, 1 and 2 write nothing and pick set 1, 2 or 3 for the next value. In C40, 2
      // followed by 1 picks set 3 and writes the letter a.
      if (set == 0 && v <= 2) {
        set = v + 1;
        continue;
      }
      // The upper shift is held until the next character from the table, and the basic set returns
      // so that another shift can come first. C40 values 1, 30, 14 give A plus 128, or 193.
      if (set == kShift2 && v == kShift2UpperShift) {
        upperShift = true;
        set = 0;
        continue;
      }
      if (set == kShift2 && v == kShift2FNC1) {
        value.Append(29);
        set = 0;
        continue;
      }
      const unsigned char ch = static_cast<unsigned char>(sets[set][v]);
      value.Append(static_cast<unsigned char>(upperShift ? ch + 128 : ch));
      set = 0;
      upperShift = false;
    }
  }
}

bool CDmDataDecoder::DecodeCodewordsModeAnsiX12(CCodewords& c, CRawBytes& value) {
  for (;;) {
    if (c.Remaining() == 0) return true;
    if (c.Current() == c_ucCodewordUnlatch) {
      ++c.m_uiPosition;
      return true;
    }
    if (c.Remaining() == 1) return true;
    unsigned values[3];
    if (!ReadTriple(c, values)) return false;
    for (unsigned v : values) value.Append(static_cast<unsigned char>(c_xcCharacterSetModeAnsiX12[v]));
  }
}

// Three codewords carry four six-bit values. With one or two codewords left the step returns
// without reading them, and the main loop carries on from there.
bool CDmDataDecoder::DecodeCodewordsModeEdifact(CCodewords& c, CRawBytes& value) {
  while (c.Remaining() >= 3) {
    const unsigned char* p = c.m_pucCodewords + c.m_uiPosition;
    const unsigned bits = (static_cast<unsigned>(p[0]) << 16) | (static_cast<unsigned>(p[1]) << 8) | p[2];
    for (unsigned k = 0; k < 4; ++k) {
      const unsigned v = (bits >> (18 - 6 * k)) & 0x3Fu;
      // An unlatch as value 0, 1, 2 or 3 of the group moves the cursor by 1, 2, 3 or 3 codewords.
      // The values before it are already written.
      if (v == c_ucEdifactUnlatch) {
        // ASCII resumes after the byte that holds the value's last bit.
        c.m_uiPosition += (6 * k + 5) / 8 + 1;
        return true;
      }
      // Values 32 to 63 are their own character code, lower ones lie 64 below it. Codewords 4, 32,
      // 196 hold 1, 2, 3, 4 and write ABCD.
      value.Append(static_cast<unsigned char>((v & 0x20u) != 0 ? v : v + 64));
    }
    c.m_uiPosition += 3;
  }
  return true;
}

bool CDmDataDecoder::DecodeCodewordsModeBase256(CCodewords& c, CRawBytes& value) {
  // A two-codeword length reads cw[p + 1] below, so two codewords must be there.
  if (c.Remaining() < 2) return false;
  const unsigned p = c.m_uiPosition;
  const unsigned char* cw = c.m_pucCodewords;
  const unsigned available = c.m_uiCount - p;
  // Randomizing counts positions from 1 over all the codewords, hence p + 1. Adding 256 before the
  // subtraction keeps it from going negative: 47 at p = 1 less 44 gives a length of 3.
  const unsigned l1 = (cw[p] + 256u - Randomize255(p + 1)) & 0xFFu;
  unsigned lengthBytes = 1;
  unsigned length = l1;
  if (l1 >= 250) {
    lengthBytes = 2;
    // Lengths from 250 up take two codewords: 251 then 10, both already unrandomized, give 250 x 2
    // + 10 = 510.
    length = 250 * (l1 - 249) + ((cw[p + 1] + 256u - Randomize255(p + 2)) & 0xFFu);
  } else if (l1 == 0) {
    length = available - 1;  // the field runs to the end of the data
  }
  if (lengthBytes + length > available) {
    // The length as stored, without the randomizing.
    if (cw[p] < 250) {
      lengthBytes = 1;
      length = cw[p];
    } else {
      lengthBytes = 2;
      // 62250 is 250 x 249, so this is the same two-codeword formula on the raw codewords.
      length = 250u * cw[p] + cw[p + 1] - 62250u;
    }
    if (lengthBytes + length > available) return false;
  }
  // n is the position counted from 1, so the randomizing runs on from the length codewords without
  // a restart.
  for (unsigned i = 0; i < length; ++i) {
    const unsigned n = p + lengthBytes + i + 1;
    value.Append(static_cast<unsigned char>((cw[n - 1] + 256u - Randomize255(n)) & 0xFFu));
  }
  // The field has no unlatch; its length alone decides where the main loop resumes.
  c.m_uiPosition = p + lengthBytes + length;
  return true;
}

bool CDmDataDecoder::ReadEciValue(CCodewords& c, unsigned& eci) {
  if (c.Remaining() == 0) return false;
  const unsigned e = c.Current();
  ++c.m_uiPosition;
  if (e >= 1 && e <= 127) {
    eci = e - 1;
    return true;
  }
  if (e >= 128 && e <= 191) {
    if (c.Remaining() == 0) return false;
    const unsigned g = c.Current();
    if (g < 1 || g > 254) return false;
    ++c.m_uiPosition;
    // Continues where the one-codeword form ends at 126: 128 then 1 gives 127, and 191 then 254
    // gives 16382.
    eci = (e - 128) * 254 + g + 126;
    return true;
  }
  if (e >= 192 && e <= 207) {
    if (c.Remaining() < 2) return false;
    const unsigned g = c.m_pucCodewords[c.m_uiPosition];
    const unsigned h = c.m_pucCodewords[c.m_uiPosition + 1];
    if (g < 1 || g > 254 || h < 1 || h > 254) return false;
    c.m_uiPosition += 2;
    // Starts right after the two-codeword form: 192, 1, 1 gives 16383. 64516 is 254 x 254.
    eci = (e - 192) * 64516 + (g - 1) * 254 + h + 16382;
    return true;
  }
  return false;
}

void CDmDataDecoder::WriteEciSequenceInResult(CRawBytes& value, unsigned eci) {
  value.Append('\\');
  // Six digits at most are kept, with leading zeros, so the sequence is seven bytes long in every
  // case; 26 becomes 000026 after the backslash.
  unsigned v = eci % 1000000;
  char digits[6];
  for (int i = 5; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  for (char d : digits) value.Append(static_cast<unsigned char>(d));
}

int CDmDataDecoder::DecodeCodewords(const CCodewords& codewords, CRawBytes& value) {
  value.Clear();
  // A cursor of its own, starting at 0, so the caller's read position neither matters nor moves.
  CCodewords c(codewords.m_pucCodewords, codewords.m_uiCount);
  bool macro = false;
  if (!ReadHeader(c, value, macro)) return kStatusNoValidDecode;
  while (c.Remaining() > 0) {
    const unsigned mode = GetMode(c.Current());
    // With mode 0 the ASCII step consumes at least one codeword or fails, so the loop cannot
    // stall.
    if (mode == 0) {
      if (!DecodeCodewordsModeAscii(c, value)) return kStatusNoValidDecode;
      continue;
    }
    ++c.m_uiPosition;
    bool ok = true;
    switch (mode) {
      case kModeEnd:
        // Whatever follows the first pad is ignored. Moving to the end, instead of returning,
        // still lets the macro trailer be written.
        c.m_uiPosition = c.m_uiCount;
        break;
      case kModeC40:
        ok = DecodeCodewordsC40CharacterSets(c, value, c_xxcCharacterSetsModeC40);
        break;
      case kModeText:
        ok = DecodeCodewordsC40CharacterSets(c, value, c_xxcCharacterSetsModeText);
        break;
      case kModeAnsiX12:
        ok = DecodeCodewordsModeAnsiX12(c, value);
        break;
      case kModeEdifact:
        ok = DecodeCodewordsModeEdifact(c, value);
        break;
      case kModeBase256:
        ok = DecodeCodewordsModeBase256(c, value);
        break;
      case kModeFNC1:
        value.Append(29);
        break;
      case kModeECI: {
        unsigned eci = 0;
        ok = ReadEciValue(c, eci);
        if (ok) WriteEciSequenceInResult(value, eci);
        break;
      }
      default:
        break;
    }
    if (!ok) return kStatusNoValidDecode;
  }
  if (macro) Write(value, c_xucMacroTrailer, c_uiMacroTrailerLength);
  return kStatusOk;
}

}  // namespace tnbc
