/*
 * Turns a located symbol into its message. Decode takes the size index, data codeword count and
 * whole-symbol corners that must already be in the symbol, samples the layers into one bit string,
 * and passes it to GetCorrectedDataBits. The bits that come back, free of check codewords and
 * stuffing, go to CAztecDataDecoder, which fills the symbol's value.
 */
#include "barcode/2d/aztec/CAztecDecoder.h"

#include <memory>
#include <new>

#include "barcode/2d/aztec/CAztecBarcodeSpecs.h"
#include "barcode/2d/aztec/CAztecDataDecoder.h"
#include "barcode/2d/aztec/CAztecInternalBarcode.h"
#include "barcode/2d/aztec/CAztecSampler.h"
#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

CBinaryArray CAztecDecoder::GetCorrectedDataBits(CBinaryArray& bits, unsigned skip, unsigned codewords,
                                                 unsigned dataCodewords, unsigned codewordBits, float& confidence) {
  confidence = 0.0f;
  if (codewords == 0 || dataCodewords > codewords || codewordBits == 0 || codewordBits > 12)
    return CBinaryArray(0u);
  // Zero-filled, so a codeword the bit string is too short to supply enters correction as 0.
  std::unique_ptr<unsigned[]> words(new (std::nothrow) unsigned[codewords]());
  if (!words) throw CBarcodeNgException(kStatusOutOfMemory);
  uint32_t position = skip > bits.m_uiBitCount ? 0u : skip;
  for (unsigned i = 0; i < codewords; ++i) {
    // position never passes the bit count, so this unsigned subtraction cannot wrap.
    if (bits.m_uiBitCount - position < codewordBits) continue;
    unsigned value = 0;
    for (unsigned b = 0; b < codewordBits; ++b) value = (value << 1) | (bits.Get(position++) ? 1u : 0u);
    words[i] = value;
  }
  if (!CAztecDataDecoder::CorrectErrors(words.get(), codewords, codewords - dataCodewords, codewordBits, confidence))
    return CBinaryArray(0u);
  // A codeword whose leading bits are all equal carries a stuffed opposite last bit. For 6 bits
  // these are 000001 and 111110 (62), and each yields 5 data bits.
  const unsigned allOnesButLast = (1u << codewordBits) - 2u;
  uint32_t length = 0;
  for (unsigned i = 0; i < dataCodewords; ++i)
    length += (words[i] == 1u || words[i] == allOnesButLast) ? codewordBits - 1 : codewordBits;
  CBinaryArray out(length);
  uint32_t k = 0;
  for (unsigned i = 0; i < dataCodewords; ++i) {
    // This must be the same test as in the length pass, or k would not end at the array's length.
    const unsigned count = (words[i] == 1u || words[i] == allOnesButLast) ? codewordBits - 1 : codewordBits;
    for (unsigned b = 0; b < count; ++b) out.Set(k++, ((words[i] >> (codewordBits - 1 - b)) & 1u) != 0);
  }
  return out;
}

bool CAztecDecoder::Decode(CAztecInternalBarcode& symbol, const CImage& image, bool area) {
  const uint32_t index = symbol.m_uiSizeIndex;
  if (!CAztecBarcodeSpecs::IsValidSizeIndex(index) || symbol.m_uiDataCodewords == 0) return false;
  const uint32_t matrixSize = CAztecBarcodeSpecs::c_xuiMatrixSizes[index - 1];
  const uint32_t codewords = CAztecBarcodeSpecs::c_xuiCodewordsCount[index - 1];
  const uint32_t codewordBits = CAztecBarcodeSpecs::c_xuiCodewordsSize[index - 1];
  if (symbol.m_uiDataCodewords >= codewords) return false;
  const CAztecSampler sampler(image, symbol.m_objPosition, static_cast<int>(matrixSize));
  CBinaryArray bits = sampler.GetEncodedBits(symbol, area);
  // The codewords sit at the end of the bit string, so the remainder is skipped at its start: size
  // 13 holds 2304 bits and 230 x 10 = 2300, which leaves 4.
  const uint32_t skip = CAztecBarcodeSpecs::DataLayerBits(index) - codewords * codewordBits;
  float confidence = 0.0f;
  CBinaryArray data = GetCorrectedDataBits(bits, skip, codewords, symbol.m_uiDataCodewords, codewordBits, confidence);
  if (data.m_uiBitCount == 0) return false;
  // Rounds to the nearest whole percent, and is set even if the message then fails to decode.
  symbol.m_ucConfidence = static_cast<uint8_t>(static_cast<int>(static_cast<double>(confidence) + 0.5));
  return CAztecDataDecoder::DecodeBinaryArray(data, symbol.m_objValue);
}

}  // namespace tnbc
