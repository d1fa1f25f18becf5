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
  // Bytes from start that OpenJPEG is given: length bytes of the handle's data, then tail
  // bytes of an EOC marker that the data lacks (see opj_tovanic_stream_window); and where
  // the stream stands relative to start.
  uint64_t length;
  uint32_t tail;
  uint64_t position;
  // A procedure of the handle failed (a seek or tell, or a read that found nothing before the
  // end the handle itself reported). Whatever OpenJPEG made of the stream is then void.
  bool ioFailed;
  // The code stream ends inside a tile part: the picture can only be decoded in part.
  bool truncated;
  // How far the data holds whole tile parts; the tile whose last tile part is cut in its
  // data (-1: none); and whether the code stream ends there without an EOC marker.
  uint64_t whole;
  int partialTile;
  bool needsEoc;
  bool input;  // a stream for reading
  // A load has read the stream: OpenJPEG's stream only goes forward, so the next load of the
  // same record (a page selected again) needs it made anew.
  bool consumed;
};

// Null when the io or handle is null or memory runs out. input: a stream for reading.
// A handle whose tell or seek fails gives a record without a stream, marked ioFailed.
// On input, a code stream (or JP2 file) cut inside a tile part before any of its data is
// offered to OpenJPEG only up to that tile part: OpenJPEG would otherwise decode that tile
// from a buffer it never filled.
tagJ2KFIO_t* opj_tovanic_stream_create(TovanicIO* io, void* handle, bool input);
// Readies a stream just made for the decode of an area. OpenJPEG skips the tile parts of the
// tiles outside it, and a skip past the end of the data, or one that ends the data without an
// EOC marker, fails the whole decode: unless the area meets the tile cut in its data, the
// stream is offered up to its whole tile parts and an EOC marker.
void opj_tovanic_stream_window(tagJ2KFIO_t* fio, bool meetsCutTile);
// Makes the OpenJPEG stream of a reading record anew from the start of its data, as it was
// measured when the record was made; false (the record then has no stream, marked ioFailed)
// when the handle cannot be put back there or memory runs out.
bool opj_tovanic_stream_rewind(tagJ2KFIO_t* fio);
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

// What a code stream (or JP2 file) of size bytes from start holds: see tagJ2KFIO_t.
struct CodestreamExtent {
  uint64_t length;   // the bytes to offer OpenJPEG
  uint64_t whole;    // how far the data holds whole tile parts
  int partialTile;   // the tile whose last tile part is cut in its data (-1: none)
  bool truncated;    // the code stream ends inside a tile part
  bool needsEoc;     // the code stream ends at `whole` without an EOC marker
};

// Walks the code stream's tile parts through the handle (its position is left anywhere);
// false when a read or seek failed before the data's end.
bool MeasureCodestream(TovanicIO* io, void* handle, int64_t start, uint64_t size,
                       CodestreamExtent* extent);

}  // namespace tovanic::j2k
