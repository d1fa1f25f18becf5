#include "imageplug/codecs/library/j2k/J2KStream.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace tovanic::j2k {

namespace {

// OpenJPEG's answer for "nothing read" and "write failed".
constexpr OPJ_SIZE_T kStreamEnd = static_cast<OPJ_SIZE_T>(-1);

unsigned Count32(OPJ_SIZE_T n) { return n > UINT_MAX ? UINT_MAX : static_cast<unsigned>(n); }

}  // namespace

OPJ_SIZE_T j2k_stream_read(void* buffer, OPJ_SIZE_T n, void* user) {
  tagJ2KFIO_t* fio = static_cast<tagJ2KFIO_t*>(user);
  const unsigned want = Count32(n);
  const unsigned got = fio->io->read_proc(buffer, 1, want, fio->handle);
  if (got == 0 || got > want) return kStreamEnd;
  return got;
}

OPJ_SIZE_T j2k_stream_write(void* buffer, OPJ_SIZE_T n, void* user) {
  tagJ2KFIO_t* fio = static_cast<tagJ2KFIO_t*>(user);
  const unsigned want = Count32(n);
  const unsigned put = fio->io->write_proc(buffer, 1, want, fio->handle);
  // OpenJPEG retries the rest of a short write for ever; a procedure that cannot take the
  // whole buffer has failed.
  if (put != n) return kStreamEnd;
  return put;
}

OPJ_OFF_T j2k_stream_skip(OPJ_OFF_T n, void* user) {
  tagJ2KFIO_t* fio = static_cast<tagJ2KFIO_t*>(user);
  return fio->io->seek_proc(fio->handle, n, SEEK_CUR) == 0 ? n : -1;
}

OPJ_BOOL j2k_stream_seek(OPJ_OFF_T position, void* user) {
  tagJ2KFIO_t* fio = static_cast<tagJ2KFIO_t*>(user);
  int64_t target = 0;
  if (position < 0 || __builtin_add_overflow(fio->start, position, &target)) return OPJ_FALSE;
  return fio->io->seek_proc(fio->handle, target, SEEK_SET) == 0 ? OPJ_TRUE : OPJ_FALSE;
}

tagJ2KFIO_t* opj_tovanic_stream_create(TovanicIO* io, void* handle, bool input) {
  if (io == nullptr || handle == nullptr) return nullptr;
  tagJ2KFIO_t* fio = static_cast<tagJ2KFIO_t*>(calloc(1, sizeof(tagJ2KFIO_t)));
  if (fio == nullptr) return nullptr;
  fio->io = io;
  fio->handle = handle;
  opj_stream_t* stream = opj_stream_create(kStreamBufferSize, input ? OPJ_TRUE : OPJ_FALSE);
  if (stream == nullptr) {
    free(fio);
    return nullptr;
  }
  opj_stream_set_user_data(stream, fio, nullptr);

  // The data left from the handle's position to the end of the stream.
  int64_t start = io->tell_proc(handle);
  if (start < 0) start = 0;
  io->seek_proc(handle, 0, SEEK_END);
  const int64_t end = io->tell_proc(handle);
  io->seek_proc(handle, start, SEEK_SET);
  fio->start = start;
  opj_stream_set_user_data_length(stream, end > start ? static_cast<OPJ_UINT64>(end - start) : 0);

  opj_stream_set_read_function(stream, j2k_stream_read);
  opj_stream_set_write_function(stream, j2k_stream_write);
  opj_stream_set_skip_function(stream, j2k_stream_skip);
  opj_stream_set_seek_function(stream, j2k_stream_seek);
  fio->stream = stream;
  return fio;
}

void opj_tovanic_stream_destroy(tagJ2KFIO_t* fio) {
  if (fio == nullptr) return;
  if (fio->stream != nullptr) opj_stream_destroy(fio->stream);
  free(fio);
}

}  // namespace tovanic::j2k
