// Opening a libtiff handle over a TiffClientData passed as an untyped pointer. This header
// does not include tiffio.h, so the unit that defines the exported libtiff platform entries
// (whose C++ declarations would clash with libtiff's C ones) can reach the client procedures.
#pragma once

struct tiff;

namespace tovanic::tiffcodec {

// TIFFClientOpen(name, mode, client, ...) with the engine's client procedures; client points
// to a TiffClientData whose io and handle are set. On success the record's address, cut to an
// int, becomes the handle's file descriptor. Null when libtiff refuses the stream.
tiff* OpenClientHandle(void* client, const char* name, const char* mode);

}  // namespace tovanic::tiffcodec
