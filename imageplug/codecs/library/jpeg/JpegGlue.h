// Glue between libjpeg-turbo and the engine, shared by every JPEG code path: the source
// manager that feeds a decompressor from a TovanicIO stream, the destination manager that
// drains a compressor into one, the error record whose error exit jumps back to the caller,
// and the message procedures that hand the library's texts to the host.
//
// Use: declare a JpegErrorRecord and the library object in a frame that outlives the work,
// install the record with InitJpegErrorRecord, then run every library call below a function
// that called setjmp(record.jump). Between that setjmp and the library calls keep only locals
// with trivial destructors: the jump skips C++ destructors.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "common/tn_export.h"
#include "imageplug/core/TovanicTypes.h"

// Installs the TovanicIO source on a decompressor (allocated from its permanent pool on first
// use, reused by later installs on the same object) and empties its buffer.
TN_EXPORT void jpeg_tovanic_src(jpeg_decompress_struct* cinfo, void* handle, TovanicIO* io);
// The same installer, the entry the DCT stream decoder uses.
TN_EXPORT void jpeg_src(jpeg_decompress_struct* cinfo, void* handle, TovanicIO* io);
// Installs the TovanicIO destination on a compressor (allocated from its permanent pool on
// first use); each compression takes a fresh 4096-byte buffer from the image pool.
TN_EXPORT void jpeg_tovanic_dst(jpeg_compress_struct* cinfo, void* handle, TovanicIO* io);

namespace tovanic::jpeg {

// Size of the source and destination buffers.
constexpr size_t kIoBufferSize = 4096;

// The library's standard error manager followed by the context an error exit jumps to.
struct JpegErrorRecord {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

// Fills the record with jpeg_std_error and puts in the two procedures; returns the manager
// to store in the library object's err field.
jpeg_error_mgr* InitJpegErrorRecord(JpegErrorRecord* record, void (*errorExit)(j_common_ptr),
                                    void (*outputMessage)(j_common_ptr));

// Error exit: reports the message, survives "Unsupported marker type" (the marker is
// skipped), otherwise destroys the library object and jumps back with the value 1.
void jpeg_error_exit_jump(j_common_ptr cinfo);
// Error exit of a header probe: reports nothing and jumps back with the value 1; the caller
// destroys the object.
void dct_probe_error_exit(j_common_ptr cinfo);
// Message output under the JPEG plug-in's format id, and under format id 0 for the DCT
// stream decoder. The library's text is sent as a finished message.
void jpeg_output_message(j_common_ptr cinfo);
void dct_output_message(j_common_ptr cinfo);

// The format id handed to InitJPEG (-1 before the registry ran).
int FormatId();

}  // namespace tovanic::jpeg
