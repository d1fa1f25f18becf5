// CPDF417Decoder: turns the data codewords of a PDF417 symbol (after the length
// descriptor) into the value bytes, switching between text, byte and numeric compaction.
#pragma once

#include <cstdint>

#include "barcode/2d/qr/CRawBytes.h"

namespace tnbc {

// Statuses of the PDF417 reading stages (never returned by an export).
enum Pdf417ReadStatus : int32_t {
  kPdf417StatusNoData = 13,           // no codewords, or a length descriptor of 0 or too long
  kPdf417StatusUncorrectable = 14,    // too few codewords for the level, or too many errors
  kPdf417StatusTooManyCodewords = 15, // more codewords than a symbol holds
  kPdf417StatusMalformed = 17,        // malformed data, or rows, columns or votes out of range
};

class CPDF417Decoder {
 public:
  static constexpr uint32_t c_uiMaxValueBytes = 2710;

  // 0, or 17 (the output is then empty). Throws CBarcodeNgException 16 when the value
  // outgrows bytes.
  static int DecodeCodewords(const uint32_t* codewords, uint32_t count, CRawBytes& bytes);
  // The index of the first codeword of 900 or above at or after start (count when none).
  static uint32_t GetNextControlCodeword(const uint32_t* codewords, uint32_t count, uint32_t start);
  // The Macro PDF417 control block is not interpreted.
  static void ReadMacroPDF417ControlBlock() {}
};

}  // namespace tnbc
