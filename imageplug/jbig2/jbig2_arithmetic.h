// MQ arithmetic decoder of the JBIG2 decoder, with the integer and symbol-ID procedures,
// and the adaptive context tables it decodes with.
#pragma once

#include <cstdint>

namespace tn::jbig2 {

// One adaptive probability state per context: state index in bits 0-6, MPS in bit 7.
class ArithmeticDecoderStats {
 public:
  explicit ArithmeticDecoderStats(int32_t size);
  virtual ~ArithmeticDecoderStats();
  ArithmeticDecoderStats(const ArithmeticDecoderStats&) = delete;
  ArithmeticDecoderStats& operator=(const ArithmeticDecoderStats&) = delete;

  void Reset();
  void Reset(int32_t size);
  int32_t GetContextSize() const { return size_; }
  // A new table with the same entries; the caller owns it (null when out of memory).
  ArithmeticDecoderStats* Copy() const;
  // Copies this table's size of entries from other, which has at least as many.
  void Overwrite(const ArithmeticDecoderStats* other);
  // False when the entries could not be allocated (the table then has no contexts).
  bool IsValid() const { return size_ == 0 || entries_ != nullptr; }

  uint32_t* Entries() { return entries_; }
  uint32_t Entry(int32_t cx) const { return entries_[cx]; }

 private:
  int32_t size_ = 0;
  uint32_t* entries_ = nullptr;
};

class JBIG2Arithmetic {
 public:
  // Bytes of made-up input (zeros past the end, 1-bits after a marker) beyond which the
  // region procedures give up on the data as exhausted; valid data needs a few at most.
  static constexpr int32_t kOverrunMargin = 1024;

  void Init(const uint8_t* data, int32_t length);
  int DecodeBit(ArithmeticDecoderStats* stats, int32_t cx);
  // Integer decoding procedure; false means OOB.
  bool DecodeInt(ArithmeticDecoderStats* stats, int32_t* value);
  // Symbol-ID decoding procedure: a value of codeLength bits.
  int32_t DecodeIAID(ArithmeticDecoderStats* stats, uint32_t codeLength);

  // Made-up bytes fed so far and whether they passed kOverrunMargin.
  int32_t OverrunBytes() const { return overrun_; }
  bool Exhausted() const { return overrun_ > kOverrunMargin; }

  // Decodes one decision with the raw entry array (no null check); the region procedures'
  // inner loops call this.
  inline int DecodeBitFast(uint32_t* entries, int32_t cx);

 private:
  uint32_t ByteAt(int32_t index) const {
    return index >= 0 && index < length_ ? data_[index] : 0u;
  }
  void ByteIn();
  int Renormalize(int d);

  const uint8_t* data_ = nullptr;
  int32_t length_ = 0;
  int32_t position_ = 0;  // index of the current byte B
  uint32_t C_ = 0;
  uint32_t A_ = 0;
  int32_t CT_ = 0;
  int32_t PREV_ = 0;
  int32_t overrun_ = 0;
};

struct QeRow {
  uint32_t qe;
  uint32_t mpsMask;  // I XOR NMPS(I)
  uint32_t lpsMask;  // (I XOR NLPS(I)) OR (SWITCH(I) << 7)
};
extern const QeRow kQeTable[47];

inline int JBIG2Arithmetic::DecodeBitFast(uint32_t* entries, int32_t cx) {
  uint32_t& entry = entries[cx];
  const QeRow& row = kQeTable[entry & 0x7F];
  const uint32_t qe = row.qe;
  int d;
  A_ -= qe;
  if ((C_ >> 16) < qe) {
    if (A_ < qe) {
      d = static_cast<int>(entry >> 7);
      entry ^= row.mpsMask;
    } else {
      d = static_cast<int>((entry >> 7) ^ 1);
      entry ^= row.lpsMask;
    }
    A_ = qe;
  } else {
    C_ -= qe << 16;
    if (A_ & 0x8000) return static_cast<int>(entry >> 7);
    if (A_ < qe) {
      d = static_cast<int>((entry >> 7) ^ 1);
      entry ^= row.lpsMask;
    } else {
      d = static_cast<int>(entry >> 7);
      entry ^= row.mpsMask;
    }
  }
  return Renormalize(d);
}

}  // namespace tn::jbig2
