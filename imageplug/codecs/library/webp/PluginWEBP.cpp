// The WebP plug-in: still WebP files (lossy or lossless, with alpha) read and written through
// libwebp and its mux library, with the ICC profile, XMP packet and EXIF block of the
// container's "ICCP", "XMP " and "EXIF" chunks. Open turns the stream into a mux object (the
// plug-in data) that Load reads from or Save fills; Close deletes it.
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imageplug/convert/CropFlipChannels.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/MetadataStore.h"
#include "imageplug/core/Plugin.h"
#include "imageplug/core/TovanicIO.h"
#include "imageplug/core/metadata/ExifBlock.h"

namespace {

// Passed with each message so the library can tell which plug-in is speaking; it holds -1 until
// InitWEBP stores the id assigned at registration.
int s_format_id = -1;

// Largest width or height libwebp encodes.
constexpr int kMaxDimension = 16383;
// Save flags: encoder method (0..7) and multi-threaded encoding.
constexpr int kMethodMask = 0x7;
// This bit lies just above the method mask, so both settings share one flags value: 0x0C means
// method 4 (0x0C & 0x7) with threading on (0x0C & 0x8).
constexpr int kThreaded = 0x8;

const char kMemoryFailed[] = "Memory allocation failed";
const char kDibFailed[] =
    "DIB allocation failed, maybe caused by an invalid image size or by a lack of memory";

const char* Extension() { return "webp"; }

// Matches the RIFF container signature and the form type at offset 8. Bytes 4 to 7 hold the RIFF
// size and are not compared. A stream shorter than 12 bytes fails the count test, and the position
// is left after the bytes read, so the caller has to restore it if it matters.
bool Validate(TovanicIO* io, void* handle) {
  uint8_t head[12] = {};
  return io->read_proc(head, 1, 12, handle) == 12 && memcmp(head, "RIFF", 4) == 0 &&
         memcmp(head + 8, "WEBP", 4) == 0;
}

// Gives the mux object that the other callbacks receive as their data argument. Writing starts
// from an empty mux and touches no stream; reading takes in everything from the current position
// to the end of the stream, so no stream access is needed after this call.
void* Open(TovanicIO* io, void* handle, bool read, bool /*append*/) {
  if (!read) {
    WebPMux* mux = WebPMuxNew();
    if (mux == nullptr) TOVANIC_OutputMessageProc(s_format_id, "Failed to create empty mux object");
    return mux;
  }
  if (io == nullptr || handle == nullptr) return nullptr;
  // The rest of the stream, from the current position.
  const int64_t start = io->tell_proc(handle);
  // The length is measured by seeking to the end and back, so a WebP that starts partway into a
  // stream works: start 100 and end 1100 give 1000 bytes. The seek back must come before the read
  // below.
  io->seek_proc(handle, 0, SEEK_END);
  const int64_t end = io->tell_proc(handle);
  io->seek_proc(handle, start, SEEK_SET);
  const int64_t length = end - start;
  // An empty remainder is refused, and so is one whose length would not fit the 32-bit count
  // passed to read_proc.
  if (length <= 0 || length > 0xFFFFFFFFll) {
    TOVANIC_OutputMessageProc(s_format_id, "Failed to create mux object from file");
    return nullptr;
  }
  uint8_t* buffer = static_cast<uint8_t*>(malloc(static_cast<size_t>(length)));
  if (buffer == nullptr) {
    TOVANIC_OutputMessageProc(s_format_id, kMemoryFailed);
    return nullptr;
  }
  if (io->read_proc(buffer, 1, static_cast<unsigned>(length), handle) !=
      static_cast<unsigned>(length)) {
    free(buffer);
    TOVANIC_OutputMessageProc(s_format_id, "Error while reading input stream");
    return nullptr;
  }
  const WebPData data{buffer, static_cast<size_t>(length)};
  // The second argument asks libwebp to copy the data, which is why the buffer can be freed
  // straight away whether or not the mux was created.
  WebPMux* mux = WebPMuxCreate(&data, 1);
  free(buffer);
  if (mux == nullptr) TOVANIC_OutputMessageProc(s_format_id, "Failed to create mux object from file");
  return mux;
}

void Close(TovanicIO* /*io*/, void* /*handle*/, void* data) {
  if (data != nullptr) WebPMuxDelete(static_cast<WebPMux*>(data));
}

// ---- Load ----------------------------------------------------------------------------------

void StoreXmp(TovanicBitmap* bitmap, const WebPData& chunk) {
  // The bound keeps the length within 32 bits even with the terminator added below.
  if (chunk.size > 0xFFFFFFFEu) return;
  const uint32_t length = static_cast<uint32_t>(chunk.size);
  // One extra byte holds a terminating zero, so the packet can also be read as a C string. The
  // tag's count and length leave that byte out: a 500-byte packet takes 501 bytes here and is
  // recorded as 500.
  char* value = static_cast<char*>(malloc(chunk.size + 1));
  if (value == nullptr) return;
  memcpy(value, chunk.bytes, chunk.size);
  value[chunk.size] = '\0';
  TovanicMetadata* tag = TOVANIC_CreateTag();
  // The chain stops at the first setter that fails, so the tag is attached to the bitmap only when
  // it is complete. The local tag and text buffer are released on either outcome.
  if (tag != nullptr && TOVANIC_SetTagKey(tag, "XMLPacket") &&
      TOVANIC_SetTagType(tag, TOVANIC_MDT_ASCII) && TOVANIC_SetTagCount(tag, length) &&
      TOVANIC_SetTagLength(tag, length) && TOVANIC_SetTagValue(tag, value))
    TOVANIC_SetMetadata(TOVANIC_MD_XMP, bitmap, "XMLPacket", tag);
  TOVANIC_DeleteTag(tag);
  free(value);
}

// The "EXIF" chunk. Our own files carry the "Exif" header of a JPEG APP1 block; other writers
// store the TIFF-structured data alone, which is given that header before it is read.
void StoreExif(TovanicBitmap* bitmap, const WebPData& chunk) {
  static const uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
  // The bound leaves room for the six header bytes, so the enlarged size still fits the unsigned
  // length handed to the EXIF reader.
  if (chunk.bytes == nullptr || chunk.size > 0xFFFFFFFFu - sizeof kExifHeader) return;
  // These are the two TIFF byte-order marks, little-endian "II" and big-endian "MM", each with the
  // number 42 in its own byte order. The size test comes first so that a tiny chunk is not read
  // past its end.
  const bool bareTiff =
      chunk.size >= 4 && (memcmp(chunk.bytes, "II*\0", 4) == 0 || memcmp(chunk.bytes, "MM\0*", 4) == 0);
  if (!bareTiff) {
    jpeg_read_exif_profile(bitmap, chunk.bytes, static_cast<unsigned>(chunk.size));
    return;
  }
  uint8_t* block = static_cast<uint8_t*>(malloc(chunk.size + sizeof kExifHeader));
  if (block == nullptr) return;
  memcpy(block, kExifHeader, sizeof kExifHeader);
  memcpy(block + sizeof kExifHeader, chunk.bytes, chunk.size);
  jpeg_read_exif_profile(bitmap, block, static_cast<unsigned>(chunk.size + sizeof kExifHeader));
  free(block);
}

// Each chunk is fetched only if the container's feature flags announce it, and a missing or
// unreadable one is passed over without failing the load. The chunk bytes still belong to the mux,
// so nothing is freed here and the mux must outlive these calls.
void ReadMetadata(WebPMux* mux, uint32_t features, TovanicBitmap* bitmap) {
  WebPData chunk{};
  if ((features & ICCP_FLAG) && WebPMuxGetChunk(mux, "ICCP", &chunk) == WEBP_MUX_OK &&
      chunk.size > 0 && chunk.size <= 0x7FFFFFFF)
    TOVANIC_CreateICCProfile(bitmap, "", chunk.bytes, static_cast<int>(chunk.size));
  if ((features & XMP_FLAG) && WebPMuxGetChunk(mux, "XMP ", &chunk) == WEBP_MUX_OK)
    StoreXmp(bitmap, chunk);
  if ((features & EXIF_FLAG) && WebPMuxGetChunk(mux, "EXIF", &chunk) == WEBP_MUX_OK)
    StoreExif(bitmap, chunk);
}

// Returns a new bitmap that the caller owns, or null after reporting a message. The bitstream is
// only read, and its memory stays with the caller.
TovanicBitmap* Decode(const WebPData& bitstream, int flags) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) {
    TOVANIC_OutputMessageProc(s_format_id, "Library version mismatch");
    return nullptr;
  }
  // Parsing the bitstream header fills config.input, from which the bitmap's size and its 24 or 32
  // bits are chosen below. It therefore has to precede the allocation.
  if (WebPGetFeatures(bitstream.bytes, bitstream.size, &config.input) != VP8_STATUS_OK) {
    TOVANIC_OutputMessageProc(s_format_id, "Parsing error");
    return nullptr;
  }
  const bool alpha = config.input.has_alpha != 0;
  const bool headerOnly = (flags & TOVANIC_LOAD_HEADER_ONLY) != 0;
  TovanicBitmap* bitmap =
      TOVANIC_CreateBitmap(headerOnly, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_STRAIGHT, 0,
                           config.input.width, config.input.height, alpha ? 32 : 24, 0, 0, 0, 0);
  if (bitmap == nullptr) {
    TOVANIC_OutputMessageProc(s_format_id, kDibFailed);
    return nullptr;
  }
  // A header-only load ends before any pixel memory is touched; Load still adds the metadata to
  // the bitmap it gets back.
  if (headerOnly) return bitmap;

  config.options.use_threads = 1;
  config.output.colorspace = alpha ? MODE_BGRA : MODE_BGR;
  // The decoder writes straight into the bitmap's memory, first image row first; a bottom-up
  // bitmap is turned over afterwards, so no second picture is held.
  const uint64_t size = static_cast<uint64_t>(bitmap->stride) * config.input.height;
  bool ok = bitmap->stride <= INT32_MAX && size <= SIZE_MAX;
  if (ok) {
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = bitmap->bits;
    config.output.u.RGBA.stride = static_cast<int>(bitmap->stride);
    config.output.u.RGBA.size = static_cast<size_t>(size);
    ok = WebPDecode(bitstream.bytes, bitstream.size, &config) == VP8_STATUS_OK;
    // With external memory this call leaves the pixel buffer alone, so the bitmap keeps its rows.
    WebPFreeDecBuffer(&config.output);
  }
  if (ok && !bitmap->top_down) ok = TOVANIC_FlipY(bitmap) != 0;
  if (!ok) {
    TOVANIC_Unload(bitmap);
    TOVANIC_OutputMessageProc(s_format_id, "Parsing error");
    return nullptr;
  }
  return bitmap;
}

TovanicBitmap* Load(TovanicIO* /*io*/, void* handle, int /*page*/, int flags, void* data,
                    void* /*options*/) {
  WebPMux* mux = static_cast<WebPMux*>(data);
  // The stream itself is not read here, since Open has already moved its contents into the mux.
  if (handle == nullptr || mux == nullptr) return nullptr;
  uint32_t features = 0;
  if (WebPMuxGetFeatures(mux, &features) != WEBP_MUX_OK) return nullptr;
  WebPMuxFrameInfo frame;
  memset(&frame, 0, sizeof frame);
  // Mux frames are numbered from 1, so this picks the still image, or the first frame if there are
  // several.
  if (WebPMuxGetFrame(mux, 1, &frame) != WEBP_MUX_OK) return nullptr;
  TovanicBitmap* bitmap = Decode(frame.bitstream, flags);
  if (bitmap != nullptr) ReadMetadata(mux, features, bitmap);
  // WebPMuxGetFrame hands the bitstream to the caller to release, so it is cleared once decoding
  // is over, even when that failed.
  WebPDataClear(&frame.bitstream);
  return bitmap;
}

// ---- Save ----------------------------------------------------------------------------------

// The encoder's output goes to a growing memory stream.
int Writer(const uint8_t* data, size_t size, const WebPPicture* picture) {
  // libwebp calls this repeatedly with successive pieces of output; custom_ptr carries the stream
  // that Encode stored there. Returning 0 makes the encoder stop with an error.
  TovanicMemory* stream = static_cast<TovanicMemory*>(picture->custom_ptr);
  if (stream == nullptr || size == 0 || size > 0xFFFFFFFFu) return 0;
  // The piece is written as one item of `size` bytes, so the result is 1 for a complete write and
  // anything else is a failure.
  return TOVANIC_WriteMemory(data, static_cast<unsigned>(size), 1, stream) == 1;
}

// Encodes the bitmap into the stream; the failure's text, or null on success.
const char* Encode(TovanicBitmap* bitmap, int flags, double quality, TovanicMemory* stream) {
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) return "Couldn't initialize WebPPicture";
  picture.width = bitmap->header.biWidth;
  picture.height = bitmap->header.biHeight;
  picture.writer = Writer;
  picture.custom_ptr = stream;

  WebPConfig config;
  if (!WebPConfigInit(&config)) return "Failed to initialize encoder";
  config.method = flags & kMethodMask;
  // Quality 100 or more selects lossless coding. Below that the value goes to the lossy encoder,
  // and zero, negative or NaN input becomes 0.
  if (quality >= 100.0) {
    config.lossless = 1;  // the default quality, 75, is the effort
    // Makes the import below keep ARGB samples instead of converting to YUV, a conversion that
    // would already lose colour detail.
    picture.use_argb = 1;
  } else {
    config.lossless = 0;
    config.quality = quality > 0.0 ? static_cast<float>(quality) : 0.0f;
  }
  config.thread_level = (flags & kThreaded) ? 1 : 0;
  // Settings out of range are refused here, before the import allocates any picture memory.
  if (!WebPValidateConfig(&config)) return "Failed to initialize encoder";

  // The encoder takes rows from the top: a bottom-up bitmap is read from its last stored row
  // with a negative stride, so the caller's rows are never moved.
  const int stride = static_cast<int>(bitmap->stride);
  const uint8_t* top = TOVANIC_GetScanLineTopDown(bitmap, 0);
  // With a stride of 12 and three bottom-up rows, the top image row sits at offset 24 and the step
  // of -12 leads on to offsets 12 and 0.
  const int step = bitmap->top_down ? stride : -stride;
  const int bpp = static_cast<int16_t>(bitmap->header.biBitCount);
  int imported = 0;
  // For 32-bit input the fourth byte is taken as alpha only when the bitmap is marked as straight
  // alpha; otherwise the BGRX import ignores it and the picture is opaque.
  if (bpp == 24)
    imported = WebPPictureImportBGR(&picture, top, step);
  else if (bitmap->alpha_type == TOVANIC_ALPHA_STRAIGHT)
    imported = WebPPictureImportBGRA(&picture, top, step);
  else
    imported = WebPPictureImportBGRX(&picture, top, step);
  if (!imported) {
    WebPPictureFree(&picture);
    return kMemoryFailed;
  }
  const int encoded = WebPEncode(&config, &picture);
  // The imported samples are freed on both outcomes. The texts returned are string literals, so
  // the caller can use them after this function has ended.
  WebPPictureFree(&picture);
  return encoded ? nullptr : "Failed to encode image";
}

bool Save(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int /*page*/, int flags,
          void* data, double quality) {
  WebPMux* mux = static_cast<WebPMux*>(data);
  // The mux must be the one Open created for writing. The steps below have a fixed order: the
  // encoded image, then the metadata chunks, then assembly into one block that is written in a
  // single call.
  if (mux == nullptr || handle == nullptr || bitmap == nullptr || io == nullptr) return false;
  const int bpp = static_cast<int16_t>(bitmap->header.biBitCount);
  if (bitmap->image_type != TOVANIC_IT_BITMAP || (bpp != 24 && bpp != 32) ||
      !bitmap->has_pixels || bitmap->bits == nullptr) {
    TOVANIC_OutputMessageProc(s_format_id, "Unsupported format");
    return false;
  }
  const int width = bitmap->header.biWidth, height = bitmap->header.biHeight;
  // Checked before encoding so that the message can name the size: 16384 x 10 is refused although
  // it has few pixels.
  if (std::max(width, height) > kMaxDimension) {
    TOVANIC_OutputMessageProc(s_format_id, "Unsupported image size: width x height = %d x %d",
                              width, height);
    return false;
  }

  TovanicMemory* stream = TOVANIC_OpenMemory(nullptr, 0);
  if (stream == nullptr) {
    TOVANIC_OutputMessageProc(s_format_id, kMemoryFailed);
    return false;
  }
  const char* failure = Encode(bitmap, flags, quality, stream);
  if (failure != nullptr) {
    TOVANIC_CloseMemory(stream);
    TOVANIC_OutputMessageProc(s_format_id, failure);
    return false;
  }
  const WebPData image{stream->data, static_cast<size_t>(stream->length)};
  // The mux copies the encoded data, so the memory stream can be closed at once, before the result
  // is examined.
  const bool imageSet = WebPMuxSetImage(mux, &image, 1) == WEBP_MUX_OK;
  TOVANIC_CloseMemory(stream);
  if (!imageSet) return false;

  if (bitmap->icc.length > 0 && bitmap->icc.data != nullptr) {
    const WebPData icc{static_cast<const uint8_t*>(bitmap->icc.data), bitmap->icc.length};
    // A profile or XMP packet that cannot be stored fails the whole save, so a caller is not
    // handed a file that has silently lost one of them.
    if (WebPMuxSetChunk(mux, "ICCP", &icc, 1) != WEBP_MUX_OK) return false;
  }
  TovanicMetadata* tag = nullptr;
  if (TOVANIC_GetMetadata(TOVANIC_MD_XMP, bitmap, "XMLPacket", &tag) && tag != nullptr) {
    const WebPData xmp{static_cast<const uint8_t*>(TOVANIC_GetTagValue(tag)),
                       TOVANIC_GetTagLength(tag)};
    if (xmp.bytes == nullptr || WebPMuxSetChunk(mux, "XMP ", &xmp, 1) != WEBP_MUX_OK) return false;
  }
  unsigned exifLength = 0;
  uint8_t* exif = jpeg_encode_exif_profile(bitmap, &exifLength);
  if (exif != nullptr) {
    const WebPData block{exif, exifLength};
    WebPMuxSetChunk(mux, "EXIF", &block, 1);  // a file without it is still written
    // The encoded EXIF block belongs to this function; it can be freed here because the mux was
    // told to make its own copy.
    free(exif);
  }

  WebPData assembled{};
  if (WebPMuxAssemble(mux, &assembled) != WEBP_MUX_OK) {
    WebPDataClear(&assembled);
    TOVANIC_OutputMessageProc(s_format_id, "Failed to create webp output file");
    return false;
  }
  // The size is tested first because the write count is 32 bits wide. A short write counts as
  // failure, though the bytes already written stay in the stream.
  const bool written =
      assembled.size <= 0xFFFFFFFFu &&
      io->write_proc(const_cast<uint8_t*>(assembled.bytes), 1,
                     static_cast<unsigned>(assembled.size), handle) == assembled.size;
  WebPDataClear(&assembled);
  if (!written) {
    TOVANIC_OutputMessageProc(s_format_id, "Failed to write webp output file");
    return false;
  }
  return true;
}

}  // namespace

// Stores the id before handing out the callbacks, so that messages from any of them carry the
// right format.
void InitWEBP(Plugin* plugin, int format_id) {
  s_format_id = format_id;
  plugin->extension_proc = Extension;
  plugin->open_proc = Open;
  plugin->close_proc = Close;
  plugin->load_proc = Load;
  plugin->save_proc = Save;
  plugin->validate_proc = Validate;
}
