// Read cursor over a WSQ stream held in memory. Every read that would pass the end throws
// kWsqTruncated.
#pragma once

#include <cstdint>

namespace tnwsq {

class WsqBuffer {
 public:
  WsqBuffer(const void* data, int size);
  virtual ~WsqBuffer();

  int ReadByte();
  int ReadShort();         // big-endian 16 bits
  uint32_t ReadInt();      // big-endian 32 bits
  void Skip(int count);

  int Position() const { return position_; }
  int Size() const { return size_; }
  int Remaining() const { return size_ - position_; }

 private:
  const uint8_t* data_;
  int position_ = 0;
  int size_;
};

}  // namespace tnwsq
