// libtiff over the engine's I/O procedures: the seven client procedures libtiff reads and
// writes through (libtiff never touches files itself), and libtiff's silenced diagnostics.
#pragma once

#include <tiffio.h>

#include "imageplug/core/metadata/TiffExif.h"

namespace tovanic::tiffcodec {

// Client procedures; data is the TiffClientData the handle was opened over.
// A short read at the end of the stream is completed with zeros and reported whole; a short
// read elsewhere is returned short with the position where the read left it.
tmsize_t tiff_client_read(thandle_t data, void* buffer, tmsize_t size);
// size on success, 0 when the stream took less.
tmsize_t tiff_client_write(thandle_t data, void* buffer, tmsize_t size);
// Moves the stream (origin passed through) and answers the position reached.
toff_t tiff_client_seek(thandle_t data, toff_t offset, int whence);
// The stream belongs to the caller: nothing is closed.
int tiff_client_close(thandle_t data);
// Length of the stream; the position is kept.
toff_t tiff_client_size(thandle_t data);
// Mapping is never offered, so libtiff reads everything through tiff_client_read.
int tiff_client_map(thandle_t data, void** base, toff_t* size);
void tiff_client_unmap(thandle_t data, void* base, toff_t size);

// TIFFClientOpen over the record (see OpenClientHandle).
TIFF* OpenClient(TiffClientData* client, const char* mode);

// libtiff's warnings and errors are neither printed nor forwarded: the codec reports failures
// only through its own messages. Installs the do-nothing handlers process-wide.
void SilenceLibtiff();

}  // namespace tovanic::tiffcodec
