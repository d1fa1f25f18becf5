/*
 * Lets LibRaw read through the engine's I/O procedures, serving get_char and small reads from an
 * 8192-byte block. While a block is active the handle rests at the block's first byte, and the
 * logical position is that place plus block_position_. Code that moves or reads the handle
 * directly therefore calls EndBuffering first, as seek, gets and scanf_one do. get_char is what
 * starts a block; read only uses one that is already there.
 */
#include "imageplug/codecs/library/raw/RawDatastream.h"

#include <cstdio>
#include <cstring>

namespace tovanic::rawcodec {

LibRaw_tovanic_datastream::LibRaw_tovanic_datastream(TovanicIO* io, void* handle)
    : io_(io), handle_(handle) {
  if (io_ == nullptr || handle_ == nullptr) return;
  const int64_t here = io_->tell_proc(handle_);
  io_->seek_proc(handle_, 0, SEEK_END);
  end_ = io_->tell_proc(handle_);
  io_->seek_proc(handle_, here, SEEK_SET);
  // end_ is an absolute position, while length_ counts from where the handle stood on entry: a
  // handle at 100 in a 1000-byte stream gives 1000 and 900.
  length_ = end_ - here;
}

int LibRaw_tovanic_datastream::valid() { return io_ != nullptr && handle_ != nullptr; }

void LibRaw_tovanic_datastream::EndBuffering() {
  if (!buffered_) return;
  buffered_ = false;
  // The handle still stands at the block's start, so this relative seek lands on the next unread
  // byte.
  io_->seek_proc(handle_, block_position_, SEEK_CUR);
  block_position_ = 0;
}

int LibRaw_tovanic_datastream::read(void* buffer, size_t size, size_t count) {
  if (size == 0 || count == 0) return 0;
  const size_t bytes = size * count;
  // A product that wrapped no longer divides back to count, and the read is refused.
  if (bytes / size != count) return 0;
  if (buffered_) {
    // Strictly less: with 192 bytes left in the block, 191 are copied from it and 192 go to the
    // handle.
    if (bytes < static_cast<size_t>(kBlock - block_position_)) {
      memcpy(buffer, block_ + block_position_, bytes);
      block_position_ += static_cast<int>(bytes);
      return static_cast<int>(count);
    }
    EndBuffering();
  }
  if (size > 0xFFFFFFFFu || count > 0xFFFFFFFFu) return 0;
  return static_cast<int>(io_->read_proc(buffer, static_cast<unsigned>(size),
                                         static_cast<unsigned>(count), handle_));
}

int LibRaw_tovanic_datastream::seek(INT64 offset, int origin) {
  EndBuffering();
  return io_->seek_proc(handle_, offset, origin);
}

INT64 LibRaw_tovanic_datastream::tell() {
  return io_->tell_proc(handle_) + (buffered_ ? block_position_ : 0);
}

INT64 LibRaw_tovanic_datastream::size() { return length_; }

int LibRaw_tovanic_datastream::get_char() {
  if (buffered_ && block_position_ < kBlock) return block_[block_position_++];
  EndBuffering();
  const int64_t q = io_->tell_proc(handle_);
  if (q + kBlock < end_ && io_->read_proc(block_, 1, kBlock, handle_) == kBlock) {
    buffered_ = true;
    block_position_ = 1;
    io_->seek_proc(handle_, q, SEEK_SET);
    return block_[0];
  }
  // The block read may have moved the handle before it fell short; going back makes the single
  // byte come from q.
  if (q + kBlock < end_) io_->seek_proc(handle_, q, SEEK_SET);
  uint8_t c;
  return io_->read_proc(&c, 1, 1, handle_) == 1 ? c : -1;
}

char* LibRaw_tovanic_datastream::gets(char* string, int n) {
  EndBuffering();
  if (string == nullptr || n <= 0) return nullptr;
  memset(string, 0, static_cast<size_t>(n));
  // At most n - 1 bytes: the string always ends with a zero.
  for (int i = 0; i < n - 1; ++i) {
    uint8_t c;
    if (io_->read_proc(&c, 1, 1, handle_) != 1) return nullptr;
    string[i] = static_cast<char>(c);
    if (c == '\n') break;
  }
  return string;
}

int LibRaw_tovanic_datastream::scanf_one(const char* format, void* value) {
  EndBuffering();
  char text[kToken + 1] = {0};
  // The token ends at a NUL, tab, line feed or space, or after kToken bytes.
  for (int used = 0; used < kToken; ++used) {
    uint8_t c;
    if (io_->read_proc(&c, 1, 1, handle_) != 1) return 0;
    if (c == 0 || c == '\t' || c == '\n' || c == ' ') break;
    text[used] = static_cast<char>(c);
  }
  return sscanf(text, format, value);
}

int LibRaw_tovanic_datastream::eof() { return tell() >= end_; }

}  // namespace tovanic::rawcodec
