/*
 * Turns a run of PDF417 codewords into value bytes. The input is first checked against the highest
 * codeword allowed and cut at the macro control block. DecodeAll then alternates between finding
 * the next codeword of 900 or above and handing the stretch before it to the compaction of the
 * current mode. A control codeword changes the mode, appends one byte or skips its operands. The
 * first failing segment ends the work and the output is emptied, so a caller sees a whole value or
 * none.
 */
#include "barcode/2d/pdf417/CPDF417Decoder.h"

#include "barcode/2d/pdf417/CByteCompaction.h"
#include "barcode/2d/pdf417/CNumericCompaction.h"
#include "barcode/2d/pdf417/CTextCompaction.h"

namespace tnbc {

namespace {

enum Mode { kText, kByte901, kByte924, kNumeric };

constexpr uint32_t kLatchText = 900;
constexpr uint32_t kLatchByte = 901;
constexpr uint32_t kLatchNumeric = 902;
constexpr uint32_t kShiftByte = 913;
constexpr uint32_t kLatchByte6 = 924;
constexpr uint32_t kEciGeneral = 926;
constexpr uint32_t kEciUser = 925;
constexpr uint32_t kEciCharacterSet = 927;
constexpr uint32_t kMacroControlBlock = 928;

// Only text uses the submodes. They come by reference from DecodeAll, which keeps them across
// segments, so text split by a 913 can go on in the submode it had reached.
int DecodeSegment(Mode mode, CTextCompaction::Text_Submode& submode, CTextCompaction::Text_Submode& returnSubmode,
                  const uint32_t* codewords, uint32_t count, CRawBytes& bytes) {
  switch (mode) {
    case kText:
      return CTextCompaction::DecodeCodewords(submode, returnSubmode, codewords, count, bytes);
    case kNumeric:
      return CNumericCompaction::DecodeCodewords(codewords, count, bytes);
    case kByte924:
      return CByteCompaction::DecodeCodewords(924, codewords, count, bytes);
    case kByte901:
      return CByteCompaction::DecodeCodewords(901, codewords, count, bytes);
  }
  return kPdf417StatusMalformed;
}

int DecodeAll(const uint32_t* codewords, uint32_t end, CRawBytes& bytes) {
  Mode mode = kText;
  CTextCompaction::Text_Submode submode = CTextCompaction::kAlpha;
  CTextCompaction::Text_Submode returnSubmode = CTextCompaction::kAlpha;
  uint32_t c = 0;
  while (c < end) {
    const uint32_t k = CPDF417Decoder::GetNextControlCodeword(codewords, end, c);
    // Two control codewords in a row leave an empty stretch (k equal to c), which no compaction is
    // asked to decode.
    if (k > c) {
      const int status = DecodeSegment(mode, submode, returnSubmode, codewords + c, k - c, bytes);
      if (status != 0) return status;
    }
    if (k >= end) break;
    const uint32_t control = codewords[k];
    c = k + 1;
    switch (control) {
      case kLatchText:
        mode = kText;
        // A 900 restarts text in the alpha submode even when text was already the mode.
        submode = CTextCompaction::kAlpha;
        break;
      case kLatchByte:
        mode = kByte901;
        break;
      case kLatchNumeric:
        mode = kNumeric;
        break;
      case kLatchByte6:
        mode = kByte924;
        break;
      case kShiftByte:
        // The shifted codeword becomes one byte as it stands, so it must exist and fit 8 bits. The
        // mode is not touched and the codewords after it continue as before.
        if (c >= end || codewords[c] > 255) return kPdf417StatusMalformed;
        bytes.Append(static_cast<unsigned char>(codewords[c]));
        ++c;
        break;
      case kEciUser:
      case kEciCharacterSet:
        c += 1;
        break;
      case kEciGeneral:
        // Operands are stepped over so that they are not decoded as data. c may land beyond end
        // here, which the loop condition absorbs.
        c += 2;
        break;
      default:
        break;  // reserved and macro codewords are skipped
    }
  }
  return 0;
}

}  // namespace

uint32_t CPDF417Decoder::GetNextControlCodeword(const uint32_t* codewords, uint32_t count, uint32_t start) {
  for (uint32_t i = start; i < count; ++i)
    if (codewords[i] >= 900) return i;
  return count;
}

int CPDF417Decoder::DecodeCodewords(const uint32_t* codewords, uint32_t count, CRawBytes& bytes) {
  bytes.Clear();
  if (count == 0) return 0;
  if (codewords == nullptr) return kPdf417StatusMalformed;
  // A codeword outside the field has no meaning in any mode.
  for (uint32_t i = 0; i < count; ++i)
    if (codewords[i] > kMacroControlBlock) return kPdf417StatusMalformed;
  // Macro PDF417: only the data before the control block are decoded.
  uint32_t end = count;
  // count is at least 1 here, so count - 1 cannot wrap.
  for (uint32_t i = count - 1; i >= 1; --i) {
    if (codewords[i] == kMacroControlBlock) {
      end = i;
      break;
    }
  }
  const int status = DecodeAll(codewords, end, bytes);
  if (status != 0) bytes.Clear();
  return status;
}

}  // namespace tnbc
