/*
 * Moves compressed bytes between libjpeg and a TovanicIO stream through 4096-byte buffers, and
 * turns the library's fatal errors into a longjmp. The installers hang a record with callbacks on
 * the library object; the library then calls back to start, refill, skip, flush and finish.
 * Records and buffers come from the object's own pools, so destroying the object frees them. The
 * error record belongs to the caller and must outlive the object, since error exits still use it
 * after a destroy.
 */
#include "imageplug/codecs/library/jpeg/JpegGlue.h"

#include <cstring>

#include <jerror.h>

#include "imageplug/core/LibraryFrame.h"

namespace {

using tovanic::jpeg::kIoBufferSize;

// The library sees only pub; the callbacks cast that pointer back to the whole record, so pub must
// stay the first member.
struct SourceManager {
  jpeg_source_mgr pub;
  void* handle;
  TovanicIO* io;
  JOCTET* buffer;
  int start_of_file;  // true until the first read that brought data
};

struct DestinationManager {
  jpeg_destination_mgr pub;
  void* handle;
  TovanicIO* io;
  JOCTET* buffer;
};

// ---- Source --------------------------------------------------------------------------------

void InitSource(j_decompress_ptr cinfo) {
  // Set here and not at install, because the library calls this at the start of reading.
  reinterpret_cast<SourceManager*>(cinfo->src)->start_of_file = TRUE;
}

// Refills the whole buffer and never suspends: the result is TRUE unless the error exit jumps
// away.
boolean FillInputBuffer(j_decompress_ptr cinfo) {
  SourceManager* src = reinterpret_cast<SourceManager*>(cinfo->src);
  size_t n = src->io->read_proc(src->buffer, 1, static_cast<unsigned>(kIoBufferSize), src->handle);
  if (n > kIoBufferSize) n = 0;  // a procedure that claims more than it was offered
  if (n == 0) {
    if (src->start_of_file) {
      // Nothing at all in this stream. The source record dies with the object: touch
      // nothing of it after the destroy.
      jpeg_destroy(reinterpret_cast<j_common_ptr>(cinfo));
      // Works after the destroy because cinfo->err points to the caller's record, not into the
      // freed pools.
      ERREXIT(cinfo, JERR_INPUT_EMPTY);
    }
    WARNMS(cinfo, JWRN_JPEG_EOF);
    // The data ends here: an end-of-image marker finishes the decode.
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = n;
  src->start_of_file = FALSE;
  return TRUE;
}

// Drops whole buffers until the rest lies in the current one. With 1000 bytes buffered, skipping
// 5000 leaves 4000 to skip; a full refill of 4096 then ends with 96 unread.
void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  size_t n = static_cast<size_t>(count);
  while (n > src->bytes_in_buffer) {
    n -= src->bytes_in_buffer;
    FillInputBuffer(cinfo);
  }
  src->next_input_byte += n;
  src->bytes_in_buffer -= n;
}

// Nothing to release. The stream stays where the last block read ended, which can be past the
// image's end.
void TermSource(j_decompress_ptr) {}

void InstallSource(j_decompress_ptr cinfo, void* handle, TovanicIO* io) {
  SourceManager* src = reinterpret_cast<SourceManager*>(cinfo->src);
  // The init_source pointer tells whether the record is of this type; only then can it be cast and
  // reused.
  if (src == nullptr || src->pub.init_source != InitSource) {
    src = static_cast<SourceManager*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(SourceManager)));
    src->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kIoBufferSize));
    cinfo->src = &src->pub;
  }
  src->pub.init_source = InitSource;
  src->pub.fill_input_buffer = FillInputBuffer;
  src->pub.skip_input_data = SkipInputData;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = TermSource;
  src->handle = handle;
  src->io = io;
  // An empty buffer makes the library's first read call FillInputBuffer and drops bytes left from
  // an earlier stream.
  src->pub.next_input_byte = nullptr;
  src->pub.bytes_in_buffer = 0;
}

// ---- Destination ---------------------------------------------------------------------------

void InitDestination(j_compress_ptr cinfo) {
  DestinationManager* dest = reinterpret_cast<DestinationManager*>(cinfo->dest);
  dest->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kIoBufferSize));
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kIoBufferSize;
}

// Writes count bytes of the buffer; a short write ends the compression with a fatal error.
void WriteOrFail(j_compress_ptr cinfo, size_t count) {
  DestinationManager* dest = reinterpret_cast<DestinationManager*>(cinfo->dest);
  if (dest->io->write_proc(dest->buffer, 1, static_cast<unsigned>(count), dest->handle) !=
      count) {
    jpeg_destroy(reinterpret_cast<j_common_ptr>(cinfo));
    ERREXIT(cinfo, JERR_FILE_WRITE);
  }
}

// The library calls this when the buffer is full. It writes all 4096 bytes without consulting
// free_in_buffer, which may be out of date at this point.
boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  WriteOrFail(cinfo, kIoBufferSize);
  DestinationManager* dest = reinterpret_cast<DestinationManager*>(cinfo->dest);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kIoBufferSize;
  return TRUE;
}

// Flushes the partly filled last buffer: with 4000 bytes free, 96 are written.
void TermDestination(j_compress_ptr cinfo) {
  const size_t count = kIoBufferSize - cinfo->dest->free_in_buffer;
  if (count != 0) WriteOrFail(cinfo, count);
}

void SendMessage(j_common_ptr cinfo, int format) {
  char buffer[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, buffer);
  // Passed as an argument, so a percent sign in the text is not read as a format.
  TOVANIC_OutputMessageProc(format, "%s", buffer);
}

}  // namespace

void jpeg_tovanic_src(jpeg_decompress_struct* cinfo, void* handle, TovanicIO* io) {
  InstallSource(cinfo, handle, io);
}

void jpeg_src(jpeg_decompress_struct* cinfo, void* handle, TovanicIO* io) {
  InstallSource(cinfo, handle, io);
}

void jpeg_tovanic_dst(jpeg_compress_struct* cinfo, void* handle, TovanicIO* io) {
  DestinationManager* dest = reinterpret_cast<DestinationManager*>(cinfo->dest);
  if (dest == nullptr || dest->pub.init_destination != InitDestination) {
    dest = static_cast<DestinationManager*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(DestinationManager)));
    dest->buffer = nullptr;
    cinfo->dest = &dest->pub;
  }
  dest->pub.init_destination = InitDestination;
  dest->pub.empty_output_buffer = EmptyOutputBuffer;
  dest->pub.term_destination = TermDestination;
  dest->handle = handle;
  dest->io = io;
}

namespace tovanic::jpeg {

// Call this before setjmp, as the memset clears the jump context. The two procedures go in after
// jpeg_std_error, which would overwrite them.
jpeg_error_mgr* InitJpegErrorRecord(JpegErrorRecord* record, void (*errorExit)(j_common_ptr),
                                    void (*outputMessage)(j_common_ptr)) {
  memset(record, 0, sizeof *record);
  jpeg_std_error(&record->pub);
  record->pub.error_exit = errorExit;
  record->pub.output_message = outputMessage;
  return &record->pub;
}

void jpeg_error_exit_jump(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  if (cinfo->err->msg_code == JERR_UNKNOWN_MARKER) return;  // the marker is skipped
  // Releases the pools before the jump; a second destroy by the caller then does nothing.
  jpeg_destroy(cinfo);
  longjmp(reinterpret_cast<JpegErrorRecord*>(cinfo->err)->jump, 1);
}

void dct_probe_error_exit(j_common_ptr cinfo) {
  longjmp(reinterpret_cast<JpegErrorRecord*>(cinfo->err)->jump, 1);
}

void jpeg_output_message(j_common_ptr cinfo) { SendMessage(cinfo, FormatId()); }

void dct_output_message(j_common_ptr cinfo) { SendMessage(cinfo, 0); }

}  // namespace tovanic::jpeg
