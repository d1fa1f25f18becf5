// The OpenJPEG stream of the JPEG 2000 plug-ins, bound to the engine's TovanicIO procedures.
// One record per Open; the registry closes it after the load or save.
#pragma once

#include <cstdint>

#include <openjpeg.h>

#include "imageplug/core/TovanicTypes.h"

namespace tovanic::j2k {

// Size of the OpenJPEG stream buffer.
constexpr OPJ_SIZE_T kStreamBufferSize = 0x100000;

// Plug-in data of the J2K, JP2 and JP2STREAM units.
struct tagJ2KFIO_t {
  TovanicIO* io;         // the caller's procedures (not owned)
  void* handle;          // the caller's handle (not owned)
  opj_stream_t* stream;  // owned; null when the handle could not be measured
  // Position of the handle when the stream was made: OpenJPEG counts its offsets from
  // here, so a file that does not start at the beginning of the handle seeks correctly.
  int64_t start;
  // Bytes from start that OpenJPEG is given (see opj_tovanic_stream_create), and where the
  // handle stands relative to start.
  uint64_t length;
  uint64_t position;
  // A procedure of the handle failed (a seek or tell, or a read that found nothing before the
  // end the handle itself reported). Whatever OpenJPEG made of the stream is then void.
  bool ioFailed;
  // The code stream ends inside a tile part: the picture can only be decoded in part.
  bool truncated;
  bool input;  // a stream for reading
};

// Null when the io or handle is null or memory runs out. input: a stream for reading.
// A handle whose tell or seek fails gives a record without a stream, marked ioFailed.
// On input, a code stream (or JP2 file) cut inside a tile part before any of its data is
// offered to OpenJPEG only up to that tile part: OpenJPEG would otherwise decode that tile
// from a buffer it never filled.
tagJ2KFIO_t* opj_tovanic_stream_create(TovanicIO* io, void* handle, bool input);
// Destroys the OpenJPEG stream and frees the record; null is ignored.
void opj_tovanic_stream_destroy(tagJ2KFIO_t* fio);

// The callbacks handed to OpenJPEG (user data: the record).
OPJ_SIZE_T j2k_stream_read(void* buffer, OPJ_SIZE_T n, void* user);
OPJ_SIZE_T j2k_stream_write(void* buffer, OPJ_SIZE_T n, void* user);
OPJ_OFF_T j2k_stream_skip(OPJ_OFF_T n, void* user);
OPJ_BOOL j2k_stream_seek(OPJ_OFF_T position, void* user);

// Reads up to size bytes at the handle's position, going on after short reads; the count
// read (less than size at the end of the data or when a read fails).
unsigned ReadFully(TovanicIO* io, void* handle, uint8_t* buffer, unsigned size);

// The length to offer OpenJPEG of the data bytes from start (see opj_tovanic_stream_create),
// and whether the code stream ends inside a tile part. Reads through the handle and leaves
// its position anywhere; false when a read or seek failed before the data's end.
bool MeasureCodestream(TovanicIO* io, void* handle, int64_t start, uint64_t size,
                       uint64_t* length, bool* truncated);

}  // namespace tovanic::j2k
