// MMR (T.6 two-dimensional, no end-of-line codes) decoding of generic region rows.
#pragma once

#include <cstdint>
#include <vector>

namespace tn::jbig2 {

class JBIG2MMRDecoder {
 public:
  JBIG2MMRDecoder(int32_t width, int32_t height, const uint8_t* data, int32_t length);

  // Decodes one row into line, which the caller cleared to white; reference is the row
  // above, or null for an all-white one. Damaged codes end the row early and stay unread.
  void DecodeLine(const uint8_t* reference, uint8_t* line);
  // Decodes height rows of stride bytes each into buffer.
  void Decode(int32_t stride, uint8_t* buffer);
  // As Decode; then consumes an end-of-facsimile-block code when it follows. Returns the
  // 24 bits after the rows in the top three bytes (0x00100100 when the code was there).
  uint32_t DecodeEofb(int32_t stride, uint8_t* buffer);
  // Bytes touched by the decoding so far.
  int32_t GetConsumedBytes() const { return position_ + (bitsUsed_ > 0 ? 1 : 0); }

  // Code tables, exposed for the tests: one 13-bit lookup per colour.
  struct RunCode {
    int16_t run;     // run length, -1 for no code
    uint8_t length;  // code length in bits, 0 for no code
  };
  static const RunCode* WhiteTable();
  static const RunCode* BlackTable();

 private:
  uint32_t ByteAt(int32_t index) const { return index >= 0 && index < length_ ? data_[index] : 0u; }
  void Consume(int n);
  // A run of one colour (make-up codes summed up to a terminating code); -1 on a bad code.
  int64_t ReadRun(int color);
  void FindChanges(const uint8_t* reference);

  int32_t width_;
  int32_t height_;
  const uint8_t* data_;
  int32_t length_;
  int32_t position_ = 0;
  int32_t bitsUsed_ = 0;
  uint32_t window_ = 0;
  std::vector<int32_t> changes_;  // changing elements of the reference row
};

}  // namespace tn::jbig2
