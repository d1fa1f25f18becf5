#include "imageplug/codecs/library/j2k/J2KStream.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imageplug/codecs/builtin/ByteOrder.h"

namespace tovanic::j2k {

namespace {

// OpenJPEG's answer for "nothing read" and "write failed".
constexpr OPJ_SIZE_T kStreamEnd = static_cast<OPJ_SIZE_T>(-1);

unsigned Count32(OPJ_SIZE_T n) { return n > UINT_MAX ? UINT_MAX : static_cast<unsigned>(n); }

using byte_order::Be16;
using byte_order::Be32;
uint64_t Be64(const uint8_t* p) { return static_cast<uint64_t>(Be32(p)) << 32 | Be32(p + 4); }

const uint8_t kJp2Signature[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50,
                                   0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
constexpr uint32_t kCodestreamBox = 0x6A703263;  // "jp2c"

// Reads the data through the handle in blocks, at offsets counted from start.
class BlockReader {
 public:
  BlockReader(TovanicIO* io, void* handle, int64_t start, uint64_t size)
      : io_(io), handle_(handle), start_(start), size_(size) {}

  // Up to n (at most 16) bytes at offset at: fewer at the end of the data, and fewer when the
  // handle fails (failed() tells).
  unsigned At(uint64_t at, uint8_t* out, unsigned n) {
    if (failed_ || at >= size_) return 0;
    const unsigned want = static_cast<unsigned>(std::min<uint64_t>(n, size_ - at));
    if (at < blockAt_ || at + want > blockAt_ + blockSize_) {
      blockAt_ = at;
      blockSize_ = static_cast<unsigned>(std::min<uint64_t>(sizeof block_, size_ - at));
      if (io_->seek_proc(handle_, start_ + static_cast<int64_t>(at), SEEK_SET) != 0 ||
          ReadFully(io_, handle_, block_, blockSize_) != blockSize_) {
        failed_ = true;
        return 0;
      }
    }
    memcpy(out, block_ + (at - blockAt_), want);
    return want;
  }
  bool failed() const { return failed_; }

 private:
  TovanicIO* io_;
  void* handle_;
  int64_t start_;
  uint64_t size_;
  uint8_t block_[4096];
  uint64_t blockAt_ = 0;
  unsigned blockSize_ = 0;
  bool failed_ = false;
};

// Marks the creation as failed: no OpenJPEG stream; the load or save reports it.
tagJ2KFIO_t* Unmeasured(tagJ2KFIO_t* fio, opj_stream_t* stream) {
  opj_stream_destroy(stream);
  fio->stream = nullptr;
  fio->ioFailed = true;
  return fio;
}

// Gives OpenJPEG the record's length and the callbacks, and keeps the stream in the record.
void BindStream(tagJ2KFIO_t* fio, opj_stream_t* stream) {
  opj_stream_set_user_data_length(stream, fio->length);
  opj_stream_set_read_function(stream, j2k_stream_read);
  opj_stream_set_write_function(stream, j2k_stream_write);
  opj_stream_set_skip_function(stream, j2k_stream_skip);
  opj_stream_set_seek_function(stream, j2k_stream_seek);
  fio->stream = stream;
}

}  // namespace

unsigned ReadFully(TovanicIO* io, void* handle, uint8_t* buffer, unsigned size) {
  unsigned done = 0;
  while (done < size) {
    const unsigned got = io->read_proc(buffer + done, 1, size - done, handle);
    if (got == 0 || got > size - done) break;
    done += got;
  }
  return done;
}

// OpenJPEG 2.5 reads a tile part's data with one read after its SOD marker. When that read
// finds nothing left, it adds its "end of stream" answer (-1) to the tile's data length and
// decodes the tile from a buffer it never filled (and past it). The walk below follows the
// tile parts as OpenJPEG does (by their Psot lengths) and ends the data offered to OpenJPEG
// before the first tile part that declares data but holds none: OpenJPEG then decodes the
// tile parts before it and leaves the rest of the picture zero. The first tile part keeps
// its SOT marker, which ends the main header, so that the header still reads.
bool MeasureCodestream(TovanicIO* io, void* handle, int64_t start, uint64_t size,
                       CodestreamExtent* extent) {
  *extent = CodestreamExtent{size, size, -1, false, false};
  BlockReader r(io, handle, start, size);
  uint8_t b[16];

  // A JP2 file holds its code stream in its first top-level jp2c box.
  uint64_t at = 0;
  if (r.At(0, b, 12) == 12 && memcmp(b, kJp2Signature, 12) == 0) {
    for (;;) {
      const unsigned got = r.At(at, b, 16);
      if (got < 8) return !r.failed();
      uint64_t box = Be32(b);
      unsigned head = 8;
      if (box == 1) {
        if (got < 16) return !r.failed();
        box = Be64(b + 8);
        head = 16;
      }
      if (Be32(b + 4) == kCodestreamBox) {
        at += head;
        break;
      }
      // The last box, a box OpenJPEG refuses, or one past the data: no code stream to walk.
      if (box < head || box >= size - at) return !r.failed();
      at += box;
    }
  }

  // The main header: marker segments up to the first SOT marker.
  if (r.At(at, b, 2) < 2 || Be16(b) != 0xFF4F) return !r.failed();
  at += 2;
  for (;;) {
    if (r.At(at, b, 4) < 4) return !r.failed();  // OpenJPEG refuses the header
    if (b[0] != 0xFF) return !r.failed();
    if (b[1] == 0x90) break;
    const uint32_t segment = Be16(b + 2);
    if (segment < 2) return !r.failed();
    at += 2 + segment;
  }
  const uint64_t first = at;
  // A tile part cut before its data: left out.
  auto cut = [&](uint64_t tilePart) {
    extent->truncated = extent->needsEoc = true;
    extent->whole = tilePart;
    extent->length = tilePart == first ? std::min<uint64_t>(tilePart + 2, size) : tilePart;
  };
  // The last tile part, cut in its data: decoded as far as it goes.
  auto partial = [&](uint64_t tilePart, uint32_t tile) {
    extent->truncated = extent->needsEoc = true;
    extent->whole = tilePart;
    extent->partialTile = static_cast<int>(tile);
  };

  // The tile parts.
  for (;;) {
    if (at >= size) {  // the data ends between tile parts
      extent->needsEoc = true;
      return !r.failed();
    }
    const unsigned got = r.At(at, b, 12);
    if (r.failed()) return false;
    if (got >= 2 && Be16(b) == 0xFFD9) return true;  // end of the code stream
    if (got >= 2 && Be16(b) != 0xFF90) return true;  // not a tile part: OpenJPEG stops there
    if (got < 12) {
      cut(at);
      return true;
    }
    if (Be16(b + 2) != 10) return true;
    const uint32_t tile = Be16(b + 4);
    const uint32_t psot = Be32(b + 6);
    if (psot != 0 && psot < 14) return true;
    // The tile-part header, up to its SOD marker.
    uint64_t q = at + 12;
    for (;;) {
      const unsigned m = r.At(q, b, 4);
      if (r.failed()) return false;
      if (m >= 2 && b[0] != 0xFF) return true;
      if (m >= 2 && b[1] == 0x93) break;
      if (m < 4) {
        cut(at);
        return true;
      }
      const uint32_t segment = Be16(b + 2);
      if (segment < 2) return true;
      q += 2 + segment;
    }
    const uint64_t data = q + 2;
    // The data length OpenJPEG takes, in its own 32-bit arithmetic: what Psot leaves after
    // the header, or for Psot 0 what the stream holds less an EOC marker.
    const uint32_t declared = psot != 0 ? psot - static_cast<uint32_t>(data - at)
                                        : static_cast<uint32_t>(size - std::min(size, data)) - 2u;
    if (declared != 0 && data >= size) {
      cut(at);
      return true;
    }
    if (psot == 0) {
      // The last tile part, up to the end of the stream: whole when the stream ends with EOC.
      if (r.At(size - 2, b, 2) != 2 || Be16(b) != 0xFFD9) partial(at, tile);
      return !r.failed();
    }
    const uint64_t end = at + psot;
    if (end > size) {
      partial(at, tile);
      return true;
    }
    if (data > end) {
      extent->truncated = true;  // a header longer than its tile part
      return true;
    }
    at = end;
  }
}

namespace {
const uint8_t kEoc[2] = {0xFF, 0xD9};
}  // namespace

OPJ_SIZE_T j2k_stream_read(void* buffer, OPJ_SIZE_T n, void* user) {
  tagJ2KFIO_t* fio = static_cast<tagJ2KFIO_t*>(user);
  // Never more than the length OpenJPEG was given: it asserts that it is not read past.
  const uint64_t total = fio->length + fio->tail;
  if (fio->position >= total || n == 0) return kStreamEnd;
  if (fio->position >= fio->length) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n, total - fio->position));
    memcpy(buffer, kEoc + (fio->position - fio->length), k);
    fio->position += k;
    return k;
  }
  const unsigned want = Count32(std::min<uint64_t>(n, fio->length - fio->position));
  unsigned got = 0;
  if (!fio->ioFailed) got = fio->io->read_proc(buffer, 1, want, fio->handle);
  if (got == 0 || got > want) {
    // The handle has less than it said (or claims more than was asked): the stream is void.
    // OpenJPEG is given zeros up to the length instead of an early end, which it would take
    // for the end of a tile's data (see MeasureCodestream).
    fio->ioFailed = true;
    memset(buffer, 0, want);
    got = want;
  }
  fio->position += got;
  return got;
}

OPJ_SIZE_T j2k_stream_write(void* buffer, OPJ_SIZE_T n, void* user) {
  tagJ2KFIO_t* fio = static_cast<tagJ2KFIO_t*>(user);
  const unsigned want = Count32(n);
  const unsigned put = fio->io->write_proc(buffer, 1, want, fio->handle);
  // OpenJPEG retries the rest of a short write for ever; a procedure that cannot take the
  // whole buffer has failed.
  if (put != n) {
    fio->ioFailed = true;
    return kStreamEnd;
  }
  fio->position += put;
  return put;
}

namespace {

// Moves an input stream to position (from start): the handle stands at the same place, or at
// the end of the data while the stream is in the EOC marker added after it.
bool MoveTo(tagJ2KFIO_t* fio, uint64_t position) {
  if (fio->ioFailed || position > fio->length + fio->tail) return false;
  const int64_t target = fio->start + static_cast<int64_t>(std::min(position, fio->length));
  if (fio->io->seek_proc(fio->handle, target, SEEK_SET) != 0) {
    fio->ioFailed = true;
    return false;
  }
  fio->position = position;
  return true;
}

}  // namespace

OPJ_OFF_T j2k_stream_skip(OPJ_OFF_T n, void* user) {
  tagJ2KFIO_t* fio = static_cast<tagJ2KFIO_t*>(user);
  if (n < 0 || fio->ioFailed) return -1;
  if (fio->input) {
    // OpenJPEG never skips past the length it was given (it asserts that).
    const uint64_t step = static_cast<uint64_t>(n);
    if (step > fio->length + fio->tail - std::min(fio->position, fio->length + fio->tail))
      return -1;
    return MoveTo(fio, fio->position + step) ? n : -1;
  }
  if (fio->io->seek_proc(fio->handle, n, SEEK_CUR) != 0) {
    fio->ioFailed = true;
    return -1;
  }
  fio->position += static_cast<uint64_t>(n);
  return n;
}

OPJ_BOOL j2k_stream_seek(OPJ_OFF_T position, void* user) {
  tagJ2KFIO_t* fio = static_cast<tagJ2KFIO_t*>(user);
  if (position < 0 || fio->ioFailed) return OPJ_FALSE;
  if (fio->input) return MoveTo(fio, static_cast<uint64_t>(position)) ? OPJ_TRUE : OPJ_FALSE;
  int64_t target = 0;
  if (__builtin_add_overflow(fio->start, position, &target)) return OPJ_FALSE;
  if (fio->io->seek_proc(fio->handle, target, SEEK_SET) != 0) {
    fio->ioFailed = true;
    return OPJ_FALSE;
  }
  fio->position = static_cast<uint64_t>(position);
  return OPJ_TRUE;
}

void opj_tovanic_stream_window(tagJ2KFIO_t* fio, bool meetsCutTile) {
  if (fio == nullptr || fio->stream == nullptr || !fio->input || !fio->needsEoc) return;
  if (fio->partialTile >= 0 && meetsCutTile) return;
  fio->length = fio->whole;
  fio->tail = sizeof kEoc;
  opj_stream_set_user_data_length(fio->stream, fio->length + fio->tail);
}

tagJ2KFIO_t* opj_tovanic_stream_create(TovanicIO* io, void* handle, bool input) {
  if (io == nullptr || handle == nullptr) return nullptr;
  tagJ2KFIO_t* fio = static_cast<tagJ2KFIO_t*>(calloc(1, sizeof(tagJ2KFIO_t)));
  if (fio == nullptr) return nullptr;
  fio->io = io;
  fio->handle = handle;
  fio->input = input;
  opj_stream_t* stream = opj_stream_create(kStreamBufferSize, input ? OPJ_TRUE : OPJ_FALSE);
  if (stream == nullptr) {
    free(fio);
    return nullptr;
  }
  opj_stream_set_user_data(stream, fio, nullptr);

  // The data left from the handle's position to the end of the stream. Every answer of the
  // handle is checked: a stream whose length is not known cannot be given to OpenJPEG.
  const int64_t start = io->tell_proc(handle);
  if (start < 0 || io->seek_proc(handle, 0, SEEK_END) != 0) return Unmeasured(fio, stream);
  const int64_t end = io->tell_proc(handle);
  if (end < start || io->seek_proc(handle, start, SEEK_SET) != 0) return Unmeasured(fio, stream);
  fio->start = start;
  fio->length = static_cast<uint64_t>(end - start);
  fio->whole = fio->length;
  fio->partialTile = -1;
  if (input) {
    CodestreamExtent extent;
    if (!MeasureCodestream(io, handle, start, fio->length, &extent) ||
        io->seek_proc(handle, start, SEEK_SET) != 0)
      return Unmeasured(fio, stream);
    fio->length = extent.length;
    fio->whole = extent.whole;
    fio->partialTile = extent.partialTile;
    fio->truncated = extent.truncated;
    fio->needsEoc = extent.needsEoc;
  }
  BindStream(fio, stream);
  return fio;
}

bool opj_tovanic_stream_rewind(tagJ2KFIO_t* fio) {
  if (fio == nullptr || fio->stream == nullptr || !fio->input) return false;
  opj_stream_destroy(fio->stream);
  fio->stream = nullptr;
  fio->position = 0;
  fio->tail = 0;
  fio->consumed = false;
  opj_stream_t* stream = opj_stream_create(kStreamBufferSize, OPJ_TRUE);
  if (stream == nullptr) return false;
  opj_stream_set_user_data(stream, fio, nullptr);
  if (fio->io->seek_proc(fio->handle, fio->start, SEEK_SET) != 0) {
    Unmeasured(fio, stream);
    return false;
  }
  BindStream(fio, stream);
  return true;
}

void opj_tovanic_stream_destroy(tagJ2KFIO_t* fio) {
  if (fio == nullptr) return;
  if (fio->stream != nullptr) opj_stream_destroy(fio->stream);
  free(fio);
}

}  // namespace tovanic::j2k
