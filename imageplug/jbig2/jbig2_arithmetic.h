// MQ arithmetic decoder of the JBIG2 decoder, with the integer and symbol-ID procedures,
// and the adaptive context tables it decodes with.
#pragma once

#include <cstdint>

namespace tn::jbig2 {

// One adaptive probability state per context: state index in bits 0-6, MPS in bit 7. One
// byte a context keeps the 65536 contexts of the largest template in 64 KiB.
using ContextEntry = uint8_t;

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

  ContextEntry* Entries() { return entries_; }
  uint32_t Entry(int32_t cx) const { return entries_[cx]; }

 private:
  int32_t size_ = 0;
  ContextEntry* entries_ = nullptr;
};

struct QeRow {
  uint32_t qe;
  uint32_t mpsMask;  // I XOR NMPS(I)
  uint32_t lpsMask;  // (I XOR NLPS(I)) OR (SWITCH(I) << 7)
};
extern const QeRow kQeTable[47];

// Registers and byte supply of the decoder. The region procedures copy it into a local
// for a row, so that the compiler keeps it in registers, and copy it back.
struct MQState {
  const uint8_t* data = nullptr;
  int32_t length = 0;
  int32_t position = 0;  // index of the current byte B
  uint32_t C = 0;
  uint32_t A = 0;
  int32_t CT = 0;
  int32_t overrun = 0;  // made-up bytes fed (zeros past the end, 1-bits after a marker)

  inline uint32_t ByteAt(int32_t index) const { return index >= 0 && index < length ? data[index] : 0u; }
  inline void ByteIn();
  inline int Decode(ContextEntry* entries, int32_t cx);
};

class JBIG2Arithmetic {
 public:
  // Bytes of made-up input beyond which the region procedures give up on the data as
  // exhausted. An encoder's flush leaves the decoder at most three bytes past the data at
  // its last decision (two when the data end with a marker); the margin leaves room for
  // encoders that drop trailing bytes of their flush. A byte fed allows at most 8 * 32768
  // decisions: a decision takes Qe (at least 1) off A, which is at least 0x8000 after a
  // shift, and a byte lasts 8 shifts. A region running on past its data is thus given up
  // after at most (kOverrunMargin + 1) * 8 * 32768 decisions (some milliseconds), whatever
  // the counts in its header say.
  static constexpr int32_t kOverrunMargin = 16;

  void Init(const uint8_t* data, int32_t length);
  int DecodeBit(ArithmeticDecoderStats* stats, int32_t cx);
  // Integer decoding procedure; false means OOB.
  bool DecodeInt(ArithmeticDecoderStats* stats, int32_t* value);
  // Symbol-ID decoding procedure: a value of codeLength bits.
  int32_t DecodeIAID(ArithmeticDecoderStats* stats, uint32_t codeLength);

  // Made-up bytes fed so far and whether they passed kOverrunMargin.
  int32_t OverrunBytes() const { return state_.overrun; }
  bool Exhausted() const { return state_.overrun > kOverrunMargin; }

  // Decodes one decision with the raw entry array (no checks).
  int DecodeBitFast(ContextEntry* entries, int32_t cx) { return state_.Decode(entries, cx); }
  MQState& State() { return state_; }

 private:
  MQState state_;
  int32_t PREV_ = 0;
};

inline void MQState::ByteIn() {
  const uint32_t b = ByteAt(position);
  if (b == 0xFF) {
    const uint32_t b1 = ByteAt(position + 1);
    if (b1 > 0x8F) {
      // A marker: the position stays and 1-bits are fed from here on.
      C += 0xFF00;
      CT = 8;
      if (overrun <= JBIG2Arithmetic::kOverrunMargin) ++overrun;
    } else {
      ++position;
      C += b1 << 9;
      CT = 7;
      if (position >= length && overrun <= JBIG2Arithmetic::kOverrunMargin) ++overrun;
    }
  } else {
    const uint32_t b1 = ByteAt(position + 1);
    if (position < length) ++position;
    C += b1 << 8;
    CT = 8;
    if (position >= length && overrun <= JBIG2Arithmetic::kOverrunMargin) ++overrun;
  }
}

inline int MQState::Decode(ContextEntry* entries, int32_t cx) {
  ContextEntry& entry = entries[cx];
  const QeRow& row = kQeTable[entry & 0x7F];
  const uint32_t qe = row.qe;
  int d;
  A -= qe;
  if ((C >> 16) < qe) {
    if (A < qe) {
      d = static_cast<int>(entry >> 7);
      entry ^= row.mpsMask;
    } else {
      d = static_cast<int>((entry >> 7) ^ 1);
      entry ^= row.lpsMask;
    }
    A = qe;
  } else {
    C -= qe << 16;
    if (A & 0x8000) return static_cast<int>(entry >> 7);
    if (A < qe) {
      d = static_cast<int>((entry >> 7) ^ 1);
      entry ^= row.lpsMask;
    } else {
      d = static_cast<int>(entry >> 7);
      entry ^= row.mpsMask;
    }
  }
  // Renormalization: A (nonzero, below 0x8000 here) doubles until its bit 15 is set, C with
  // it, a byte coming in whenever the bit count runs out. The doublings between two bytes
  // go as one shift.
  for (int shift = __builtin_clz(A) - 16; shift > 0;) {
    if (CT == 0) ByteIn();
    const int step = shift < CT ? shift : CT;
    A <<= step;
    C <<= step;
    CT -= step;
    shift -= step;
  }
  return d;
}

}  // namespace tn::jbig2
