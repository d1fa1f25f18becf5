/*
 * Reads big-endian numbers from a block of memory and moves a cursor past them. The bytes are not
 * copied, so the block must outlive the buffer.
 */
#include "imageplug/codecs/builtin/wsq/WsqBuffer.h"

#include "imageplug/codecs/builtin/wsq/WsqTypes.h"

namespace tnwsq {

// Null data or a size of zero or less gives an empty buffer.
WsqBuffer::WsqBuffer(const void* data, int size)
    : data_(static_cast<const uint8_t*>(data)), size_(data != nullptr && size > 0 ? size : 0) {}

WsqBuffer::~WsqBuffer() = default;

int WsqBuffer::ReadByte() {
  if (position_ >= size_) throw static_cast<int>(kWsqTruncated);
  return data_[position_++];
}

int WsqBuffer::ReadShort() {
  // Checked before anything is read, so a failed read leaves the cursor where it was.
  if (size_ - position_ < 2) throw static_cast<int>(kWsqTruncated);
  const int value = (data_[position_] << 8) | data_[position_ + 1];
  position_ += 2;
  return value;
}

uint32_t WsqBuffer::ReadInt() {
  if (size_ - position_ < 4) throw static_cast<int>(kWsqTruncated);
  const uint32_t value = (static_cast<uint32_t>(data_[position_]) << 24) |
                         (static_cast<uint32_t>(data_[position_ + 1]) << 16) |
                         (static_cast<uint32_t>(data_[position_ + 2]) << 8) |
                         static_cast<uint32_t>(data_[position_ + 3]);
  position_ += 4;
  return value;
}

// Counts of zero or less do nothing, so the cursor never moves back.
void WsqBuffer::Skip(int count) {
  if (count <= 0) return;
  if (size_ - position_ < count) throw static_cast<int>(kWsqTruncated);
  position_ += count;
}

}  // namespace tnwsq
