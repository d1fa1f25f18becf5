/*
 * Routes OpenEXR's reads, writes, seeks and tells to the procedures of a TovanicIO table and its
 * handle, without shifting positions, so they count from the handle's own zero. The input side
 * measures the stream once, at construction, and judges from that end whether data remains after a
 * read. Both sides turn short transfers and failed seeks into Iex exceptions. The output side also
 * sets a flag that stays set, which the saver tests once its output file is destroyed.
 */
#include "imageplug/codecs/library/exr/ExrStreams.h"

#include <OpenEXR/Iex.h>

#include <cerrno>
#include <cstdio>

namespace tovanic::exrcodec {

C_IStream::C_IStream(TovanicIO* io, void* handle) : Imf::IStream(""), io_(io), handle_(handle) {
  const int64_t here = io_->tell_proc(handle_);
  // Measuring the end moves the handle, so it is put back to where the caller left it.
  io_->seek_proc(handle_, 0, SEEK_END);
  const int64_t end = io_->tell_proc(handle_);
  io_->seek_proc(handle_, here, SEEK_SET);
  start_ = here > 0 ? static_cast<uint64_t>(here) : 0;
  end_ = end > 0 ? static_cast<uint64_t>(end) : 0;
}

bool C_IStream::read(char c[], int n) {
  if (n < 0) throw Iex::InputExc("Invalid read size.");
  const unsigned got = n == 0 ? 0 : io_->read_proc(c, 1, static_cast<unsigned>(n), handle_);
  if (got < static_cast<unsigned>(n)) throw Iex::InputExc("Unexpected end of file.");
  const int64_t position = io_->tell_proc(handle_);
  return position >= 0 && static_cast<uint64_t>(position) < end_;
}

uint64_t C_IStream::tellg() {
  const int64_t position = io_->tell_proc(handle_);
  return position > 0 ? static_cast<uint64_t>(position) : 0;
}

void C_IStream::seekg(uint64_t position) {
  if (position > static_cast<uint64_t>(INT64_MAX) ||
      io_->seek_proc(handle_, static_cast<int64_t>(position), SEEK_SET) != 0)
    throw Iex::InputExc("Cannot seek in the input stream.");
}

C_OStream::C_OStream(TovanicIO* io, void* handle) : Imf::OStream(""), io_(io), handle_(handle) {}

void C_OStream::write(const char c[], int n) {
  if (n <= 0) return;
  if (io_->write_proc(const_cast<char*>(c), 1, static_cast<unsigned>(n), handle_) <
      static_cast<unsigned>(n)) {
    failed_ = true;
    // A write procedure can fall short without setting errno; EIO then gives the exception an
    // error to report.
    Iex::throwErrnoExc("Cannot write to the output stream (%T).", errno != 0 ? errno : EIO);
  }
}

uint64_t C_OStream::tellp() {
  // OpenEXR stores these positions in the line offset table, also from the output file's
  // destructor, where nothing may be thrown: a failed tell is kept like a failed write.
  const int64_t position = io_->tell_proc(handle_);
  if (position < 0) {
    failed_ = true;
    return 0;
  }
  return static_cast<uint64_t>(position);
}

void C_OStream::seekp(uint64_t position) {
  if (position > static_cast<uint64_t>(INT64_MAX) ||
      io_->seek_proc(handle_, static_cast<int64_t>(position), SEEK_SET) != 0) {
    failed_ = true;
    throw Iex::IoExc("Cannot seek in the output stream.");
  }
}

}  // namespace tovanic::exrcodec
