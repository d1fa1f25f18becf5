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
  opj_stream_t* stream;  // owned
  // Position of the handle when the stream was made: OpenJPEG counts its offsets from
  // here, so a file that does not start at the beginning of the handle seeks correctly.
  int64_t start;
};

// Null when the handle is null or memory runs out. input: a stream for reading.
tagJ2KFIO_t* opj_tovanic_stream_create(TovanicIO* io, void* handle, bool input);
// Destroys the OpenJPEG stream and frees the record; null is ignored.
void opj_tovanic_stream_destroy(tagJ2KFIO_t* fio);

// The callbacks handed to OpenJPEG (user data: the record).
OPJ_SIZE_T j2k_stream_read(void* buffer, OPJ_SIZE_T n, void* user);
OPJ_SIZE_T j2k_stream_write(void* buffer, OPJ_SIZE_T n, void* user);
OPJ_OFF_T j2k_stream_skip(OPJ_OFF_T n, void* user);
OPJ_BOOL j2k_stream_seek(OPJ_OFF_T position, void* user);

}  // namespace tovanic::j2k
