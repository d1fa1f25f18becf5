#include "barcode/2d/maxicode/CMaxicodeDecoder.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "barcode/2d/maxicode/CMaxicodeDataDecoder.h"
#include "barcode/2d/maxicode/CMaxicodeSampler.h"
#include "barcode/2d/maxicode/TnBarcodeMaxicodeReader.h"
#include "barcode/2d/qr/CRawBytes.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/2d/maxicode/CMaxicodeField.h"
#include "barcode/common/CGaloisFieldMaxicode.h"

namespace tnbc {

namespace {

unsigned Codeword(const CBinaryArray& bits, unsigned index) {
  unsigned v = 0;
  for (unsigned b = 0; b < 6; ++b) v = (v << 1) | (bits.Get(6 * index + b) ? 1u : 0u);
  return v;
}

// The syndromes of the symbol's three block shapes (the primary block, the secondary blocks
// of both check levels), as sums of fixed vectors: codeword i multiplies α^((first + k)
// (count - 1 - i)) into syndrome k, and is the sum of its six bits, so its share of every
// syndrome is the sum of the shares of its set bits, one vector of 32 syndrome bytes each.
class SyndromeTable {
 public:
  typedef uint8_t Bytes __attribute__((vector_size(32), aligned(32)));
  static constexpr unsigned c_uiMaxCount = CMaxicodeDecoder::c_uiBlockCodewords;

  SyndromeTable(unsigned count, unsigned check) : m_uiCount(count), m_uiCheck(check) {
    constexpr uint32_t first = CPgzDecoderMaxicode::m_uiFirstIndexForComputingSyndromes;
    const CMaxicodeField& field = CMaxicodeField::Instance();
    for (unsigned i = 0; i < count; ++i)
      for (unsigned b = 0; b < 6; ++b) m_xShares[i][b] = Bytes{};
    m_xMasks[0] = m_xMasks[1] = Bytes{};
    for (unsigned lane = 0; lane < sizeof(Bytes); ++lane) m_xMasks[1][lane] = 0xFF;
    for (unsigned k = 0; k < check; ++k) {
      const uint32_t a = field.Exp(first + k);
      uint32_t power = 1;  // a^(count - 1 - i)
      for (unsigned i = count; i-- > 0;) {
        for (unsigned b = 0; b < 6; ++b) m_xShares[i][b][k] = static_cast<uint8_t>(field.Multiply(1u << b, power));
        power = field.Multiply(power, a);
      }
    }
  }

  // The table of a block shape, or none for the shapes the symbol does not have.
  static const SyndromeTable* Of(unsigned count, unsigned check) {
    static const SyndromeTable primary(CMaxicodeDecoder::c_uiPrimaryCodewords, CMaxicodeDecoder::c_uiPrimaryCheckCodewords);
    static const SyndromeTable standard(CMaxicodeDecoder::c_uiBlockCodewords, 20);
    static const SyndromeTable enhanced(CMaxicodeDecoder::c_uiBlockCodewords, 28);
    for (const SyndromeTable* t : {&primary, &standard, &enhanced})
      if (t->m_uiCount == count && t->m_uiCheck == check) return t;
    return nullptr;
  }

  // Whether any syndrome of the block (codewords below 64) is not 0.
  bool AnySyndrome(const unsigned* codewords) const {
    // Two sums (even and odd bits), so that the additions do not wait on one another.
    Bytes even = {}, odd = {};
    for (unsigned i = 0; i < m_uiCount; ++i) {
      const unsigned c = codewords[i];
      for (unsigned b = 0; b < 6; b += 2) {
        even ^= m_xShares[i][b] & m_xMasks[(c >> b) & 1u];
        odd ^= m_xShares[i][b + 1] & m_xMasks[(c >> (b + 1)) & 1u];
      }
    }
    const Bytes sum = even ^ odd;
    uint64_t any = 0;
    for (unsigned q = 0; q < 4; ++q) {
      uint64_t part;
      std::memcpy(&part, reinterpret_cast<const unsigned char*>(&sum) + 8 * q, sizeof part);
      any |= part;
    }
    return any != 0;
  }

 private:
  unsigned m_uiCount, m_uiCheck;
  Bytes m_xShares[c_uiMaxCount][6];
  Bytes m_xMasks[2];  // no lane, every lane
};

}  // namespace

int CMaxicodeDecoder::CheckCleanBlock(const unsigned* codewords, unsigned count, unsigned check) {
  constexpr uint32_t first = CPgzDecoderMaxicode::m_uiFirstIndexForComputingSyndromes;
  const CMaxicodeField& field = CMaxicodeField::Instance();
  // The blocks the decoder turns down or answers without a locator go to it.
  if (codewords == nullptr || count == 0 || count >= CMaxicodeField::c_uiSize || check > count ||
      first > CMaxicodeField::c_uiSize - check || check / 2 == 0)
    return 1;
  for (unsigned i = 0; i < count; ++i)
    if (codewords[i] >= CMaxicodeField::c_uiSize) return 1;
  // Syndrome k: the block read as a polynomial (first codeword highest) at α^(first + k).
  const SyndromeTable* table = SyndromeTable::Of(count, check);
  if (table != nullptr) {
    if (table->AnySyndrome(codewords)) return 1;
  } else {
    // By Horner's rule, every syndrome side by side (check < 64, see above).
    uint32_t a[CMaxicodeField::c_uiSize], sums[CMaxicodeField::c_uiSize] = {};
    for (unsigned k = 0; k < check; ++k) a[k] = field.Exp(first + k);
    for (unsigned i = 0; i < count; ++i)
      for (unsigned k = 0; k < check; ++k) sums[k] = field.Multiply(sums[k], a[k]) ^ codewords[i];
    for (unsigned k = 0; k < check; ++k)
      if (sums[k] != 0) return 1;
  }
  // Every syndrome 0: the decoder finds no error once it has its syndromes, a copy of the
  // block, and the locator system with its solution. The same requests are made here in the
  // same order, so that an allocator that fails answers both alike.
  const size_t r = check / 2;
  std::unique_ptr<uint32_t[]> syndromes(new (std::nothrow) uint32_t[check]());
  if (!syndromes) return -1;
  {
    std::unique_ptr<uint32_t[]> copy(new (std::nothrow) uint32_t[count]);
    if (!copy) return -1;
  }
  std::unique_ptr<uint32_t[]> system(new (std::nothrow) uint32_t[r * (r + 1)]());
  if (!system) return -1;
  std::unique_ptr<uint32_t[]> solution(new (std::nothrow) uint32_t[r]());
  if (!solution) return -1;
  return 0;
}

bool CMaxicodeDecoder::CorrectErrors(unsigned* codewords, unsigned count, unsigned check, unsigned,
                                     float& confidence) {
  confidence = 0.0f;
  const int clean = CheckCleanBlock(codewords, count, check);
  const int e = clean <= 0 ? clean : CPgzDecoder::CorrectErrors(CMaxicodeField::Instance(), codewords, count, check,
                                           CPgzDecoderMaxicode::m_uiFirstIndexForComputingSyndromes,
                                           CPgzDecoderMaxicode::bUseInverseOfErrorMagnitude, true);
  if (e < 0) return false;
  confidence = static_cast<float>(count - static_cast<unsigned>(e)) * 100.0f / static_cast<float>(count);
  return true;
}

int32_t CMaxicodeDecoder::CorrectCodewords(const uint8_t (&sampled)[c_uiCodewords], unsigned char& mode,
                                           uint8_t (&message)[c_uiMessageCodewords], unsigned& count,
                                           float& confidence) {
  confidence = 0.0f;
  count = 0;
  unsigned primary[c_uiPrimaryCodewords];
  unsigned blockA[c_uiBlockCodewords];
  unsigned blockB[c_uiBlockCodewords];
  for (unsigned k = 0; k < c_uiPrimaryCodewords; ++k) primary[k] = sampled[k];
  for (unsigned k = 0; k < c_uiBlockCodewords; ++k) {
    blockA[k] = sampled[c_uiPrimaryCodewords + 2 * k];
    blockB[k] = sampled[c_uiPrimaryCodewords + 2 * k + 1];
  }
  float c0 = 0.0f, cA = 0.0f, cB = 0.0f;
  if (!CorrectErrors(primary, c_uiPrimaryCodewords, c_uiPrimaryCheckCodewords, 0, c0)) return -1;
  const unsigned char m = static_cast<unsigned char>(primary[0] & 15u);
  if (m < 2 || m > 6) return -1;
  const unsigned check = m == 5 ? 28u : 20u;
  if (!CorrectErrors(blockA, c_uiBlockCodewords, check, 0, cA)) return -1;
  if (!CorrectErrors(blockB, c_uiBlockCodewords, check, 0, cB)) return -1;
  mode = m;
  confidence = c0 * (cA / 100.0f) * (cB / 100.0f);
  // The message keeps the low six bits of each corrected codeword.
  const unsigned dataPerBlock = c_uiBlockCodewords - check;
  unsigned at = 0;
  for (unsigned k = 0; k < 10; ++k) message[at++] = static_cast<uint8_t>(primary[k] & 63u);
  for (unsigned k = 0; k < dataPerBlock; ++k) {
    message[at++] = static_cast<uint8_t>(blockA[k] & 63u);
    message[at++] = static_cast<uint8_t>(blockB[k] & 63u);
  }
  count = at;
  return 0;
}

int32_t CMaxicodeDecoder::GetCorrectedMessage(CBinaryArray& moduleBits, unsigned char& mode,
                                              CBinaryArray& messageBits, float& confidence) {
  confidence = 0.0f;
  if (moduleBits.m_uiBitCount < 6 * c_uiCodewords) return -1;
  uint8_t sampled[c_uiCodewords];
  for (unsigned k = 0; k < c_uiCodewords; ++k) sampled[k] = static_cast<uint8_t>(Codeword(moduleBits, k));
  uint8_t message[c_uiMessageCodewords];
  unsigned count = 0;
  if (CorrectCodewords(sampled, mode, message, count, confidence) != 0) return -1;
  CBinaryArray out(6u * count);
  uint32_t at = 0;
  for (unsigned k = 0; k < count; ++k)
    for (unsigned b = 0; b < 6; ++b) out.Set(at++, ((message[k] >> (5 - b)) & 1u) != 0);
  messageBits = std::move(out);
  return 0;
}

bool CMaxicodeDecoder::Decode(CMaxicodeBarcode& record, const CImage& image) {
  const CRoi& roi = image.m_roi;
  const float xs[4] = {record.x1, record.x2, record.x3, record.x4};
  const float ys[4] = {record.y1, record.y2, record.y3, record.y4};
  for (int i = 0; i < 4; ++i) {
    const double x = xs[i], y = ys[i];
    if (!(x >= roi.left && x <= roi.right && y >= roi.top && y <= roi.bottom)) return false;
  }
  CBarcodePosition position;
  position.x1 = record.x1;
  position.y1 = record.y1;
  position.x2 = record.x2;
  position.y2 = record.y2;
  position.x3 = record.x3;
  position.y3 = record.y3;
  position.x4 = record.x4;
  position.y4 = record.y4;
  const CMaxicodeSampler sampler(image, position);
  uint8_t sampled[c_uiCodewords];
  sampler.GetCodewords(sampled);
  unsigned char mode = 0;
  uint8_t codewords[c_uiMessageCodewords];
  unsigned count = 0;
  float confidence = 0.0f;
  if (CorrectCodewords(sampled, mode, codewords, count, confidence) != 0) return false;
  record.mode = mode;
  CRawBytes value(CMaxicodeBarcode::c_uiValueBytes);
  try {
    if (mode == 2 || mode == 3) {
      if (!CMaxicodeDataDecoder::DecodePrimaryCodewords(codewords, value, mode)) return false;
      const uint32_t primaryLength = value.m_uiLength;
      if (!CMaxicodeDataDecoder::DecodeCodewords(codewords + 10, count - 10, value)) return false;
      const uint32_t total = value.m_uiLength;
      const unsigned char* v = value.m_pucData;
      if (primaryLength + 9 < total && v[primaryLength] == 91 && v[primaryLength + 1] == 41 &&
          v[primaryLength + 2] == 62) {
        // The secondary message opens with the "[)>" header: header, GS, primary, the rest.
        CRawBytes arranged(CMaxicodeBarcode::c_uiValueBytes);
        for (uint32_t i = 0; i < 9; ++i) arranged.Append(v[primaryLength + i]);
        arranged.Append(29);
        for (uint32_t i = 0; i < primaryLength; ++i) arranged.Append(v[i]);
        for (uint32_t i = primaryLength + 9; i < total; ++i) arranged.Append(v[i]);
        value.Clear();
        for (uint32_t i = 0; i < arranged.m_uiLength; ++i) value.Append(arranged.m_pucData[i]);
      }
    } else if (mode == 4 || mode == 5) {
      if (!CMaxicodeDataDecoder::DecodeCodewords(codewords + 1, count - 1, value)) return false;
    } else {
      return false;
    }
  } catch (const CBarcodeNgException& e) {
    // A value longer than the record holds is a failed read of this symbol.
    if (e.GetCode() == kStatusBufferFull) return false;
    throw;
  }
  std::memset(record.value, 0, sizeof record.value);
  record.length = value.m_uiLength;
  std::memcpy(record.value, value.m_pucData, value.m_uiLength);
  record.confidence = static_cast<uint8_t>(static_cast<int>(static_cast<double>(confidence) + 0.5));
  return true;
}

}  // namespace tnbc
