/*
 * Decodes arithmetic-coded JBIG2 data into single decisions, signed integers with an out-of-band
 * value, and symbol IDs of a given length. Init loads the registers from a buffer it keeps only a
 * pointer to, so the buffer must outlive the decoding. DecodeInt and DecodeIAID draw their bits
 * one at a time through DecodeBit, which reads one context entry and may adapt it. Registers and
 * contexts carry over from one call to the next, so calls must follow the order in which the data
 * were encoded.
 */
#include "imageplug/jbig2/jbig2_arithmetic.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tn::jbig2 {

namespace {

struct QeSource {
  uint32_t qe;
  uint32_t nmps;
  uint32_t nlps;
  uint32_t sw;
};

// Probability estimation: Qe, next state after an MPS, after an LPS, MPS switch.
constexpr QeSource kQeSource[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

}  // namespace

// Stores each transition as an XOR mask, so Decode moves the state and flips the MPS in one
// operation. Row 0 has next states 1 and 1 with a switch, giving masks 0x01 and 0x81: an LPS turns
// entry 0x00 into 0x81, which is state 1 with MPS 1.
#define TN_QE_ROW(i) \
  {kQeSource[i].qe, (i) ^ kQeSource[i].nmps, ((i) ^ kQeSource[i].nlps) | (kQeSource[i].sw << 7)}
const QeRow kQeTable[47] = {
    TN_QE_ROW(0),  TN_QE_ROW(1),  TN_QE_ROW(2),  TN_QE_ROW(3),  TN_QE_ROW(4),  TN_QE_ROW(5),
    TN_QE_ROW(6),  TN_QE_ROW(7),  TN_QE_ROW(8),  TN_QE_ROW(9),  TN_QE_ROW(10), TN_QE_ROW(11),
    TN_QE_ROW(12), TN_QE_ROW(13), TN_QE_ROW(14), TN_QE_ROW(15), TN_QE_ROW(16), TN_QE_ROW(17),
    TN_QE_ROW(18), TN_QE_ROW(19), TN_QE_ROW(20), TN_QE_ROW(21), TN_QE_ROW(22), TN_QE_ROW(23),
    TN_QE_ROW(24), TN_QE_ROW(25), TN_QE_ROW(26), TN_QE_ROW(27), TN_QE_ROW(28), TN_QE_ROW(29),
    TN_QE_ROW(30), TN_QE_ROW(31), TN_QE_ROW(32), TN_QE_ROW(33), TN_QE_ROW(34), TN_QE_ROW(35),
    TN_QE_ROW(36), TN_QE_ROW(37), TN_QE_ROW(38), TN_QE_ROW(39), TN_QE_ROW(40), TN_QE_ROW(41),
    TN_QE_ROW(42), TN_QE_ROW(43), TN_QE_ROW(44), TN_QE_ROW(45), TN_QE_ROW(46),
};
#undef TN_QE_ROW

// The entries start with undefined contents. They must be filled by Reset or Overwrite before
// decoding, because Decode uses their low seven bits to index a table of 47 rows.
ArithmeticDecoderStats::ArithmeticDecoderStats(int32_t size) {
  if (size > 0) {
    entries_ = static_cast<ContextEntry*>(std::malloc(sizeof(ContextEntry) * static_cast<size_t>(size)));
    size_ = entries_ != nullptr ? size : 0;
  }
}

ArithmeticDecoderStats::~ArithmeticDecoderStats() { std::free(entries_); }

void ArithmeticDecoderStats::Reset() {
  if (entries_ != nullptr) std::memset(entries_, 0, sizeof(ContextEntry) * static_cast<size_t>(size_));
}

void ArithmeticDecoderStats::Reset(int32_t size) {
  if (size != size_) {
    // Fresh zeroed entries: large tables come zeroed from the system without being
    // written, and contexts a region never uses are never touched.
    std::free(entries_);
    entries_ = nullptr;
    size_ = 0;
    if (size > 0) {
      entries_ = static_cast<ContextEntry*>(std::calloc(static_cast<size_t>(size), sizeof(ContextEntry)));
      if (entries_ != nullptr) size_ = size;
    }
    return;
  }
  // With the size unchanged the block is kept and only cleared.
  Reset();
}

ArithmeticDecoderStats* ArithmeticDecoderStats::Copy() const {
  auto* copy = new ArithmeticDecoderStats(size_);
  if (!copy->IsValid()) {
    delete copy;
    return nullptr;
  }
  if (size_ > 0) std::memcpy(copy->entries_, entries_, sizeof(ContextEntry) * static_cast<size_t>(size_));
  return copy;
}

// A null or smaller table leaves this one as it was; surplus entries of a larger one are ignored.
void ArithmeticDecoderStats::Overwrite(const ArithmeticDecoderStats* other) {
  if (size_ > 0 && other != nullptr && other->size_ >= size_)
    std::memcpy(entries_, other->entries_, sizeof(ContextEntry) * static_cast<size_t>(size_));
}

void JBIG2Arithmetic::Init(const uint8_t* data, int32_t length) {
  MQState& s = state_;
  s.data = data;
  s.length = data != nullptr && length > 0 ? length : 0;
  s.position = 0;
  s.overrun = 0;
  // Byte 0 must be in place before ByteIn adds byte 1 beneath it. For data 84 C7, C goes from
  // 0x840000 to 0x84C700 and, after the shift by 7, to 0x42638000, with CT = 1.
  s.C = s.ByteAt(0) << 16;
  s.ByteIn();
  s.C <<= 7;
  s.CT -= 7;
  s.A = 0x8000;
}

int JBIG2Arithmetic::DecodeBit(ArithmeticDecoderStats* stats, int32_t cx) {
  // A context outside the table yields 0 without consuming input or changing the registers.
  if (stats == nullptr || cx < 0 || cx >= stats->GetContextSize()) return 0;
  return DecodeBitFast(stats->Entries(), cx);
}

bool JBIG2Arithmetic::DecodeInt(ArithmeticDecoderStats* stats, int32_t* value) {
  PREV_ = 1;
  auto bit = [&]() {
    const int d = DecodeBit(stats, PREV_);
    // PREV_ is the context: a leading 1 followed by the bits decoded so far. From 256 on, bit 8
    // stays set above the latest eight bits, so 0x1A5 followed by a 1 becomes 0x14B. Contexts thus
    // stay below 512, the table size needed.
    if (PREV_ < 256)
      PREV_ = (PREV_ << 1) | d;
    else
      PREV_ = (((PREV_ << 1) | d) & 0xFF) | 256;
    return d;
  };
  const int s = bit();
  int bits;
  uint32_t offset;
  // Each further 1 in the prefix selects a wider range that starts where the previous one ends:
  // 0-3, 4-19, 20-83, 84-339, 340-4435, then 4436 up. Sign 1, prefix 10 and bits 0101 give 5 + 4,
  // hence -9.
  if (!bit()) {
    bits = 2;
    offset = 0;
  } else if (!bit()) {
    bits = 4;
    offset = 4;
  } else if (!bit()) {
    bits = 6;
    offset = 20;
  } else if (!bit()) {
    bits = 8;
    offset = 84;
  } else if (!bit()) {
    bits = 12;
    offset = 340;
  } else {
    bits = 32;
    offset = 4436;
  }
  uint32_t v = 0;
  for (int i = 0; i < bits; ++i) v = (v << 1) | static_cast<uint32_t>(bit());
  v += offset;  // wraps in 32 bits in the last range
  if (s) {
    // Minus zero is no number, so it serves as the out-of-band signal.
    if (v == 0) {
      *value = 0;
      return false;
    }
    // Negating in unsigned arithmetic avoids signed overflow; the copy below reinterprets the
    // bits.
    v = 0u - v;
  }
  std::memcpy(value, &v, sizeof v);
  return true;
}

int32_t JBIG2Arithmetic::DecodeIAID(ArithmeticDecoderStats* stats, uint32_t codeLength) {
  PREV_ = 1;
  if (codeLength == 0 || stats == nullptr) return 0;
  // No table can hold the contexts of longer codes: no symbol can be named.
  if (codeLength > 30) return INT32_MAX;
  // The leading 1 keeps prefixes of different lengths in separate contexts, and subtracting it at
  // the end leaves the ID. With length 3, bits 1, 0, 1 take prev through 3, 6 and 13, and 13 - 8 =
  // 5. The table needs 2^codeLength entries.
  uint32_t prev = 1;
  for (uint32_t i = 0; i < codeLength; ++i) {
    const int d = DecodeBit(stats, static_cast<int32_t>(prev));
    prev = (prev << 1) | static_cast<uint32_t>(d);
  }
  PREV_ = static_cast<int32_t>(prev);
  return static_cast<int32_t>(prev - (1u << codeLength));
}

}  // namespace tn::jbig2
