// A TovanicIO over a memory stream whose procedures fail on purpose, for the tests of what a
// load or save does when the host's procedures fail: one kind of call fails (or misbehaves)
// from its Nth call on (the first call is 0). Counts every call, so that a clean run tells
// how far a sweep over N has to go. Header-only, for gtest programs.
#pragma once

#include <cstdint>
#include <vector>

#include "imageplug/core/TovanicIO.h"

namespace tntest {

class FailingIo {
 public:
  enum Mode {
    kNone,
    kReadsFail,    // reads from the Nth on find nothing
    kShortReads,   // reads from the Nth on give half of what was asked (at least one item)
    kReadOfZero,   // the Nth read alone finds nothing
    kSeeksFail,    // seeks from the Nth on fail
    kTellsFail,    // tells from the Nth on answer -1
    kOneTellFails, // the Nth tell alone answers -1
    kTellPastEnd,  // the Nth tell answers a position past the end of the data
    kWritesFail,   // writes stop after N bytes (the write that crosses N is cut short)
    kWritesFailFrom,  // bytes at position N and beyond are refused, as on a full volume
    kOneWriteFails,   // the Nth write alone is refused: the stream takes the later ones
  };

  // Reads a copy of bytes; with no bytes, writes into a growing stream. A writable stream
  // starts with the bytes and takes more (a file opened for appending).
  explicit FailingIo(const std::vector<uint8_t>& bytes = {}, Mode mode = kNone, uint64_t n = 0,
                     bool writable = false)
      : data_(bytes), mode_(mode), n_(n) {
    stream_ = data_.empty() || writable
                  ? TOVANIC_OpenMemory(nullptr, 0)
                  : TOVANIC_OpenMemory(data_.data(), static_cast<uint32_t>(data_.size()));
    if (writable && !data_.empty()) {
      _MemoryWriteProc(data_.data(), 1, static_cast<unsigned>(data_.size()), stream_);
      _MemorySeekProc(stream_, 0, SEEK_SET);
    }
    io_.read_proc = Read;
    io_.write_proc = Write;
    io_.seek_proc = Seek;
    io_.tell_proc = Tell;
  }
  ~FailingIo() { TOVANIC_CloseMemory(stream_); }
  FailingIo(const FailingIo&) = delete;
  FailingIo& operator=(const FailingIo&) = delete;

  TovanicIO* io() { return &io_; }
  // From now on every call succeeds (the fault is over: a volume with room again).
  void Lift() { mode_ = kNone; }
  void* handle() { return this; }
  std::vector<uint8_t> Bytes() const {
    return std::vector<uint8_t>(stream_->data, stream_->data + stream_->length);
  }

  // The calls made so far, and the bytes written.
  uint64_t reads = 0, writes = 0, seeks = 0, tells = 0, written = 0;

  // How many calls (or bytes) of the kind a mode acts on a run made: a sweep of N from 0 to
  // this value fails each of them in turn and, at this value, none.
  uint64_t Calls(Mode mode) const {
    switch (mode) {
      case kReadsFail:
      case kShortReads:
      case kReadOfZero:
        return reads;
      case kSeeksFail:
        return seeks;
      case kTellsFail:
      case kOneTellFails:
      case kTellPastEnd:
        return tells;
      case kWritesFail:
        return written;
      case kOneWriteFails:
        return writes;
      case kWritesFailFrom:
        return stream_->length;
      default:
        return 0;
    }
  }

 private:
  static unsigned Read(void* buffer, unsigned size, unsigned count, void* handle) {
    FailingIo* f = static_cast<FailingIo*>(handle);
    const uint64_t call = f->reads++;
    if ((f->mode_ == kReadsFail && call >= f->n_) || (f->mode_ == kReadOfZero && call == f->n_))
      return 0;
    if (f->mode_ == kShortReads && call >= f->n_ && count > 1) count /= 2;
    return _MemoryReadProc(buffer, size, count, f->stream_);
  }
  static unsigned Write(void* buffer, unsigned size, unsigned count, void* handle) {
    FailingIo* f = static_cast<FailingIo*>(handle);
    const uint64_t call = f->writes++;
    if (f->mode_ == kOneWriteFails && call == f->n_) return 0;
    const uint64_t bytes = static_cast<uint64_t>(size) * count;
    if (f->mode_ == kWritesFail && size != 0 && f->written + bytes > f->n_)
      count = f->written >= f->n_ ? 0 : static_cast<unsigned>((f->n_ - f->written) / size);
    const uint64_t at = static_cast<uint64_t>(_MemoryTellProc(f->stream_));
    if (f->mode_ == kWritesFailFrom && size != 0 && at + bytes > f->n_)
      count = at >= f->n_ ? 0 : static_cast<unsigned>((f->n_ - at) / size);
    const unsigned put = count != 0 ? _MemoryWriteProc(buffer, size, count, f->stream_) : 0;
    f->written += static_cast<uint64_t>(put) * size;
    return put;
  }
  static int Seek(void* handle, int64_t offset, int origin) {
    FailingIo* f = static_cast<FailingIo*>(handle);
    const uint64_t call = f->seeks++;
    if (f->mode_ == kSeeksFail && call >= f->n_) return -1;
    return _MemorySeekProc(f->stream_, offset, origin);
  }
  static int64_t Tell(void* handle) {
    FailingIo* f = static_cast<FailingIo*>(handle);
    const uint64_t call = f->tells++;
    if ((f->mode_ == kTellsFail && call >= f->n_) || (f->mode_ == kOneTellFails && call == f->n_))
      return -1;
    if (f->mode_ == kTellPastEnd && call == f->n_) return f->stream_->length + 4096;
    return _MemoryTellProc(f->stream_);
  }

  std::vector<uint8_t> data_;
  TovanicMemory* stream_;
  Mode mode_;
  uint64_t n_;
  TovanicIO io_{};
};

}  // namespace tntest
