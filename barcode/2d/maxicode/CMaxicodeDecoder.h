// CMaxicodeDecoder: one located and oriented MaxiCode symbol read: sampled upright, its
// primary message and the two interleaved secondary blocks corrected over GF(64), the mode
// taken and the message decoded.
#pragma once

#include <cstdint>

#include "barcode/2d/qr/CBinaryArray.h"
#include "barcode/common/CImage.h"

class CMaxicodeBarcode;

namespace tnbc {

class CMaxicodeDecoder {
 public:
  static constexpr uint32_t c_uiCodewords = 144;
  static constexpr uint32_t c_uiPrimaryCodewords = 20;
  static constexpr uint32_t c_uiPrimaryCheckCodewords = 10;
  static constexpr uint32_t c_uiBlockCodewords = 62;
  // The corrected message: the primary's 10 data codewords and the blocks' 42 each (34 each
  // in mode 5).
  static constexpr uint32_t c_uiMessageCodewords = 94;

  // True with mode, value and confidence in the record. Throws 10 on an allocation
  // failure; a value too long for the record is a failed read (false).
  static bool Decode(CMaxicodeBarcode& record, const CImage& image);
  // 0 with the mode, the message bits (564, or 468 in mode 5) and the confidence; -1 when a
  // block cannot be corrected or the mode is not 2 to 6.
  static int32_t GetCorrectedMessage(CBinaryArray& moduleBits, unsigned char& mode, CBinaryArray& messageBits,
                                     float& confidence);
  // The same from the 144 sampled codewords: 0 with the mode, the message codewords (94, or
  // 78 in mode 5) and the confidence, without an allocation of its own.
  static int32_t CorrectCodewords(const uint8_t (&sampled)[c_uiCodewords], unsigned char& mode,
                                  uint8_t (&message)[c_uiMessageCodewords], unsigned& count, float& confidence);
  static bool CorrectErrors(unsigned* codewords, unsigned count, unsigned check, unsigned unused, float& confidence);
  // What CPgzDecoder::CorrectErrors answers for a block without errors, found without it: 0
  // when every syndrome is 0, -1 when its working storage cannot be had; 1 (ask the decoder)
  // for any other block.
  static int CheckCleanBlock(const unsigned* codewords, unsigned count, unsigned check);
};

}  // namespace tnbc
