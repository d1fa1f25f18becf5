/*
 * Adapts libtiff's client callbacks to the engine's I/O procedures, with the TiffClientData record
 * travelling as libtiff's opaque client handle. OpenClient goes through OpenClientHandle, which
 * gives the callbacks to TIFFClientOpen. The seek and size callbacks set position_lost when the
 * stream's position can no longer be relied on, and the write callback then refuses to write.
 * Nothing here clears that flag, even if a later seek succeeds.
 */
#include "imageplug/codecs/library/tiff/TiffClientIO.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "imageplug/codecs/library/tiff/TiffClientOpen.h"

namespace tovanic::tiffcodec {

namespace {

// The procedures take 32-bit counts; larger requests go in chunks of this size.
constexpr uint64_t kMaxChunk = uint64_t{1} << 30;

TiffClientData* Client(thandle_t data) { return static_cast<TiffClientData*>(data); }

void tiff_warning_handler(const char*, const char*, va_list) {}
void tiff_error_handler(const char*, const char*, va_list) {}

}  // namespace

tmsize_t tiff_client_read(thandle_t data, void* buffer, tmsize_t size) {
  TiffClientData* client = Client(data);
  if (size <= 0) return 0;
  const uint64_t wanted = static_cast<uint64_t>(size);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint64_t got = 0;
  while (got < wanted) {
    // A request of 2.5 GiB becomes chunks of 1, 1 and 0.5 GiB.
    const uint64_t chunk = wanted - got < kMaxChunk ? wanted - got : kMaxChunk;
    const unsigned n =
        client->io->read_proc(out + got, 1, static_cast<unsigned>(chunk), client->handle);
    // A count above the chunk is cut to it, so got cannot pass wanted and the writes to out stay
    // within the request.
    got += n < chunk ? n : chunk;
    if (n < chunk) break;
  }
  // A read that got nothing answers 0 and is not filled. With 100 bytes wanted and 60 left in the
  // stream, the caller gets 60 real bytes and 40 zeros.
  if (got == wanted || got == 0) return static_cast<tmsize_t>(got);
  // Short: at the end of the stream the rest reads as zeros; elsewhere libtiff decides.
  TovanicIO* io = client->io;
  const int64_t position = io->tell_proc(client->handle);
  io->seek_proc(client->handle, 0, SEEK_END);
  const int64_t end = io->tell_proc(client->handle);
  if (position == end) {
    memset(out + got, 0, static_cast<size_t>(wanted - got));
    return size;
  }
  // Finding the end moved the stream, so it returns to where the short read stopped.
  io->seek_proc(client->handle, position, SEEK_SET);
  return static_cast<tmsize_t>(got);
}

tmsize_t tiff_client_write(thandle_t data, void* buffer, tmsize_t size) {
  TiffClientData* client = Client(data);
  if (size <= 0 || client->position_lost) return 0;
  const uint64_t wanted = static_cast<uint64_t>(size);
  uint8_t* in = static_cast<uint8_t*>(buffer);
  for (uint64_t done = 0; done < wanted;) {
    const uint64_t chunk = wanted - done < kMaxChunk ? wanted - done : kMaxChunk;
    // The chunk goes as one item, so an answer other than 1 means it was not written whole.
    // Earlier chunks may already be in the stream when 0 is returned.
    if (client->io->write_proc(in + done, static_cast<unsigned>(chunk), 1, client->handle) != 1)
      return 0;
    done += chunk;
  }
  return size;
}

toff_t tiff_client_seek(thandle_t data, toff_t offset, int whence) {
  TiffClientData* client = Client(data);
  // libtiff places what it writes at the position answered here (a directory goes at the end
  // it is told): a failed seek or tell answers -1 and stops every later write.
  const int64_t position =
      client->io->seek_proc(client->handle, static_cast<int64_t>(offset), whence) == 0
          ? client->io->tell_proc(client->handle)
          : -1;
  if (position < 0) {
    client->position_lost = true;
    return static_cast<toff_t>(-1);
  }
  return static_cast<toff_t>(position);
}

int tiff_client_close(thandle_t) { return 0; }

toff_t tiff_client_size(thandle_t data) {
  TiffClientData* client = Client(data);
  TovanicIO* io = client->io;
  const int64_t position = io->tell_proc(client->handle);
  const int64_t size = position >= 0 && io->seek_proc(client->handle, 0, SEEK_END) == 0
                           ? io->tell_proc(client->handle)
                           : -1;
  // If the old position cannot be restored, the stream may be left at its end and the next write
  // would land there; the flag stops such writes.
  if (position < 0 || size < 0 || io->seek_proc(client->handle, position, SEEK_SET) != 0) {
    client->position_lost = true;
    return 0;
  }
  return static_cast<toff_t>(size);
}

int tiff_client_map(thandle_t, void**, toff_t*) { return 0; }

void tiff_client_unmap(thandle_t, void*, toff_t) {}

TIFF* OpenClient(TiffClientData* client, const char* mode) {
  return OpenClientHandle(client, "", mode);
}

void SilenceLibtiff() {
  TIFFSetWarningHandler(tiff_warning_handler);
  TIFFSetErrorHandler(tiff_error_handler);
}

tiff* OpenClientHandle(void* client, const char* name, const char* mode) {
  TIFF* tif =
      TIFFClientOpen(name, mode, client, tiff_client_read, tiff_client_write, tiff_client_seek,
                     tiff_client_close, tiff_client_size, tiff_client_map, tiff_client_unmap);
  // Where pointers are wider than int, the cast drops the upper bits, so this number cannot be
  // turned back into the record's address.
  if (tif != nullptr) TIFFSetFileno(tif, static_cast<int>(reinterpret_cast<intptr_t>(client)));
  return tif;
}

}  // namespace tovanic::tiffcodec
