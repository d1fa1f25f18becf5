#include "imageplug/codecs/library/j2k/J2KCodec.h"

#include <cstdio>
#include <cstring>

#include <openjpeg.h>

#include "imageplug/codecs/library/j2k/J2KConvert.h"
#include "imageplug/codecs/library/j2k/J2KStream.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"

namespace tovanic::j2k {

namespace {

const char kSetupFailed[] = "Failed to setup the decoder\n";
const char kHeaderFailed[] = "Failed to read the header\n";
const char kEncodeFailed[] = "Failed to encode image";

const uint8_t kSocMarker[2] = {0xFF, 0x4F};
const uint8_t kJp2Signature[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50,
                                   0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};

// Load flags of the core; JP2STREAM takes the rest of the word as its four-component mode.
constexpr int kCoreLoadFlags =
    TOVANIC_LOAD_HEADER_ONLY | TOVANIC_LOAD_KEEP_CMYK | TOVANIC_LOAD_APPLY_ICC;

// Reads size bytes at the handle's position into a zeroed buffer, puts the position back and
// compares them with the signature; a short read never matches.
bool HasSignature(TovanicIO* io, void* handle, const uint8_t* signature, unsigned size) {
  if (io == nullptr || handle == nullptr) return false;
  uint8_t bytes[12] = {0};
  const int64_t position = io->tell_proc(handle);
  io->read_proc(bytes, 1, size, handle);
  io->seek_proc(handle, position, SEEK_SET);
  return memcmp(bytes, signature, size) == 0;
}

// OpenJPEG's texts, sent as finished messages under the unit's id (the client data).
void j2k_warning_handler(const char* message, void* client) {
  TOVANIC_OutputMessageProc(*static_cast<const int*>(client), "Warning: %s", message);
}

void j2k_error_handler(const char* message, void* client) {
  TOVANIC_OutputMessageProc(*static_cast<const int*>(client), "Error: %s", message);
}

void PrepareCodec(opj_codec_t* codec, int* formatId) {
  opj_codec_set_threads(codec, CodecThreads());
  opj_set_info_handler(codec, nullptr, nullptr);
  opj_set_warning_handler(codec, j2k_warning_handler, formatId);
  opj_set_error_handler(codec, j2k_error_handler, formatId);
}

int StreamMode(int flags) { return flags == -1 ? -1 : flags & ~kCoreLoadFlags; }

}  // namespace

int CodecThreads() {
  const int count = TovanicGetMaxThread();
  return count > 8 ? 8 : (count < 2 ? 1 : count);
}

void* Open(TovanicIO* io, void* handle, bool read, bool /*append*/) {
  return opj_tovanic_stream_create(io, handle, read);
}

void Close(TovanicIO* /*io*/, void* /*handle*/, void* data) {
  opj_tovanic_stream_destroy(static_cast<tagJ2KFIO_t*>(data));
}

bool ValidateCodestream(TovanicIO* io, void* handle) {
  return HasSignature(io, handle, kSocMarker, sizeof kSocMarker);
}

bool ValidateFile(TovanicIO* io, void* handle) {
  return HasSignature(io, handle, kJp2Signature, sizeof kJp2Signature);
}

TovanicBitmap* Load(Unit unit, int formatId, TovanicIO* io, void* handle, int flags, void* data) {
  if (io == nullptr || handle == nullptr || data == nullptr) return nullptr;
  tagJ2KFIO_t* fio = static_cast<tagJ2KFIO_t*>(data);
  if (fio->stream == nullptr) return nullptr;

  OPJ_CODEC_FORMAT format;
  switch (unit) {
    case Unit::kCodestream:
      if (!ValidateCodestream(io, handle)) return nullptr;
      format = OPJ_CODEC_J2K;
      break;
    case Unit::kFile:
      if (!ValidateFile(io, handle)) return nullptr;
      format = OPJ_CODEC_JP2;
      break;
    default:
      if (ValidateFile(io, handle))
        format = OPJ_CODEC_JP2;
      else if (ValidateCodestream(io, handle))
        format = OPJ_CODEC_J2K;
      else
        return nullptr;
      break;
  }

  int id = formatId;  // the handlers' client data; lives as long as the codec
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  // JP2STREAM's caller reads the components as coded: no palette, mapping or channel boxes.
  if (unit == Unit::kStream) parameters.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;

  opj_codec_t* codec = opj_create_decompress(format);
  if (codec == nullptr) {
    TOVANIC_OutputMessageProc(id, kSetupFailed);
    return nullptr;
  }
  PrepareCodec(codec, &id);
  opj_decoder_set_strict_mode(codec, OPJ_FALSE);  // truncated streams decode what they hold

  opj_image_t* image = nullptr;
  const char* failure = nullptr;
  if (!opj_setup_decoder(codec, &parameters)) {
    failure = kSetupFailed;
  } else if (!opj_read_header(fio->stream, codec, &image)) {
    failure = kHeaderFailed;
  }
  if (failure != nullptr) {
    opj_destroy_codec(codec);
    if (image != nullptr) opj_image_destroy(image);
    TOVANIC_OutputMessageProc(id, failure);
    return nullptr;
  }

  TovanicBitmap* bitmap = nullptr;
  if (unit != Unit::kStream && (flags & TOVANIC_LOAD_HEADER_ONLY) != 0) {
    bitmap = J2KImageToTovanicBitmap(id, image, true, kModeRgba);
    opj_destroy_codec(codec);
  } else {
    // A failed decode leaves what it decoded; the conversion refuses an image without data.
    opj_decode(codec, fio->stream, image);
    opj_end_decompress(codec, fio->stream);
    opj_destroy_codec(codec);
    const int mode = unit == Unit::kStream ? StreamMode(flags) : kModeRgba;
    bitmap = J2KImageToTovanicBitmap(id, image, false, mode);
  }
  opj_image_destroy(image);
  return bitmap;
}

bool Save(Unit unit, int formatId, TovanicIO* io, TovanicBitmap* bitmap, void* handle, int flags,
          void* data) {
  if (io == nullptr || bitmap == nullptr || handle == nullptr || data == nullptr) return false;
  tagJ2KFIO_t* fio = static_cast<tagJ2KFIO_t*>(data);
  if (fio->stream == nullptr) return false;

  // The flags value is the compression ratio (16 for 0); JP2STREAM knows two values more.
  float ratio = flags == 0 ? 16.0f : static_cast<float>(flags);
  bool transform = true;
  if (unit == Unit::kStream && flags == kStreamSaveSmall) {
    ratio = 512.0f;
    transform = false;
  } else if (unit == Unit::kStream && flags == kStreamSaveNoTransform) {
    transform = false;
  }

  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.tcp_rates[0] = ratio;
  parameters.tcp_numlayers = 1;
  parameters.cp_disto_alloc = 1;
  if (TOVANIC_GetWidth(bitmap) < 32 || TOVANIC_GetHeight(bitmap) < 32) parameters.numresolution = 1;

  opj_image_t* image = TovanicBitmapToJ2KImage(bitmap, &parameters);
  if (image == nullptr) return false;
  // JP2STREAM leaves the alpha component out of the file.
  const OPJ_UINT32 components = image->numcomps;
  if (unit == Unit::kStream && components == 4) image->numcomps = 3;
  parameters.tcp_mct = image->numcomps == 3 && transform ? 1 : 0;

  int id = formatId;
  opj_codec_t* codec = opj_create_compress(unit == Unit::kCodestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
  bool ok = codec != nullptr;
  if (ok) {
    PrepareCodec(codec, &id);
    opj_setup_encoder(codec, &parameters, image);
    ok = opj_start_compress(codec, image, fio->stream) && opj_encode(codec, fio->stream) &&
         opj_end_compress(codec, fio->stream);
    opj_destroy_codec(codec);
  }
  image->numcomps = components;
  opj_image_destroy(image);
  if (!ok) TOVANIC_OutputMessageProc(id, kEncodeFailed);
  return ok;
}

}  // namespace tovanic::j2k
