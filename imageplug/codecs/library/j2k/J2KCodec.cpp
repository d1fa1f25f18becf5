#include "imageplug/codecs/library/j2k/J2KCodec.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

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

void Quiet(const char*, void*) {}

// OpenJPEG decodes into a 32-bit sample per component and pixel: four times an 8-bit
// picture. A larger picture is decoded window by window (each window with at most this many
// samples) straight into the bitmap, so the load takes little more than the picture.
constexpr uint64_t kWindowSamples = uint64_t{2} << 20;

bool DecodeByWindows(const opj_image_t* image) {
  if (image == nullptr || image->numcomps == 0 || image->comps == nullptr) return false;
  for (OPJ_UINT32 i = 0; i < image->numcomps; ++i)
    if (image->comps[i].dx != 1 || image->comps[i].dy != 1 || image->comps[i].factor != 0)
      return false;
  const uint64_t width = image->x1 - image->x0, height = image->y1 - image->y0;
  return image->x1 > image->x0 && image->y1 > image->y0 && image->x1 <= INT32_MAX &&
         image->y1 <= INT32_MAX && width * height * image->numcomps > 2 * kWindowSamples;
}

// The picture decoded window by window: each window re-reads the stream from its start with
// a new codec, decodes only that area and is converted into its place in the bitmap. Later
// windows send no messages (the first one has said what the stream holds). A window that
// cannot be decoded stays zero; null when none could.
// The windows of a picture: its tiles (a window never spans two tiles, so no tile is decoded
// twice), split into bands of rows (and, for very wide tiles, columns) within the budget.
struct TileGrid {
  uint64_t x0, y0, width, height;  // tile origin and size, in picture coordinates
};

TovanicBitmap* LoadByWindows(int* id, TovanicIO* io, void* handle, int64_t start,
                             OPJ_CODEC_FORMAT format, const opj_dparameters_t& parameters,
                             const opj_image_t* header, const TileGrid& grid, int mode) {
  const uint32_t x0 = header->x0, y0 = header->y0;
  const uint64_t width = header->x1 - x0, height = header->y1 - y0;
  const uint64_t n = header->numcomps;
  std::vector<uint64_t> columns, rows;  // window edges in picture coordinates
  // Edges every `budget` at most, moved back to a tile edge when one lies in between, so that
  // a tile is split only when it is larger than the budget.
  auto edges = [](uint64_t origin, uint64_t step, uint64_t size, uint64_t budget,
                  std::vector<uint64_t>* out) {
    step = std::max<uint64_t>(1, step);
    budget = std::max<uint64_t>(1, budget);
    for (uint64_t at = 0; at < size;) {
      uint64_t end = std::min(size, at + budget);
      const uint64_t tileEdge = (end + origin) / step * step - std::min(origin, (end + origin) / step * step);
      if (end < size && tileEdge > at) end = tileEdge;
      out->push_back(at);
      at = end;
    }
    out->push_back(size);
  };
  // Every window reads the stream again: a damaged header declaring a huge picture must not
  // make thousands of passes, so the windows grow past the budget beyond 64 of them.
  uint64_t budget = kWindowSamples;
  const uint64_t samples = width * height * n;
  if (samples / budget > 64) budget = samples / 64 + 1;
  const uint64_t windowWidth = std::min(width, std::max<uint64_t>(1, budget / n));
  edges(grid.x0, grid.width, width, windowWidth, &columns);
  uint64_t widest = 1;
  for (size_t i = 0; i + 1 < columns.size(); ++i)
    widest = std::max(widest, columns[i + 1] - columns[i]);
  edges(grid.y0, grid.height, height, std::max<uint64_t>(1, budget / (widest * n)), &rows);
  TovanicBitmap* bitmap = nullptr;
  bool first = true;
  for (size_t j = 0; j + 1 < rows.size(); ++j) {
    for (size_t i = 0; i + 1 < columns.size(); ++i) {
      const uint64_t x = columns[i], y = rows[j];
      const uint64_t w = columns[i + 1] - x, h = rows[j + 1] - y;
      io->seek_proc(handle, start, SEEK_SET);
      tagJ2KFIO_t* fio = opj_tovanic_stream_create(io, handle, true);
      opj_codec_t* codec = fio != nullptr ? opj_create_decompress(format) : nullptr;
      opj_image_t* image = nullptr;
      TovanicBitmap* part = nullptr;
      if (codec != nullptr) {
        PrepareCodec(codec, id);
        if (!first) {
          opj_set_warning_handler(codec, Quiet, nullptr);
          opj_set_error_handler(codec, Quiet, nullptr);
        }
        opj_decoder_set_strict_mode(codec, OPJ_FALSE);
        opj_dparameters_t p = parameters;
        if (opj_setup_decoder(codec, &p) && opj_read_header(fio->stream, codec, &image) &&
            opj_set_decode_area(codec, image, static_cast<OPJ_INT32>(x0 + x),
                                static_cast<OPJ_INT32>(y0 + y), static_cast<OPJ_INT32>(x0 + x + w),
                                static_cast<OPJ_INT32>(y0 + y + h))) {
          opj_decode(codec, fio->stream, image);
          opj_end_decompress(codec, fio->stream);
          part = J2KImageToTovanicBitmap(*id, image, false, mode);
        }
        opj_destroy_codec(codec);
      }
      if (image != nullptr) opj_image_destroy(image);
      opj_tovanic_stream_destroy(fio);
      first = false;
      if (part == nullptr) continue;
      if (bitmap == nullptr) {
        bitmap = TOVANIC_CreateBitmap(0, static_cast<TOVANIC_IMAGE_TYPE>(part->image_type), part->alpha_type, 0,
                                      static_cast<int>(width), static_cast<int>(height),
                                      TOVANIC_GetBPP(part), 0, 0, 0, 0);
        if (bitmap == nullptr) {
          TOVANIC_Unload(part);
          TOVANIC_OutputMessageProc(*id, "DIB allocation failed, maybe caused by an invalid image size or by a lack of memory");
          return nullptr;
        }
        if (bitmap->palette != nullptr && part->palette != nullptr && TOVANIC_GetBPP(part) <= 8)
          memcpy(bitmap->palette, part->palette, (size_t{1} << TOVANIC_GetBPP(part)) * sizeof(RGBQUAD));
      }
      const uint64_t pixelBytes = static_cast<uint64_t>(TOVANIC_GetBPP(bitmap)) / 8;
      if (TOVANIC_GetBPP(part) == TOVANIC_GetBPP(bitmap) && pixelBytes > 0 &&
          static_cast<uint64_t>(TOVANIC_GetWidth(part)) == w &&
          static_cast<uint64_t>(TOVANIC_GetHeight(part)) == h) {
        for (uint64_t r = 0; r < h; ++r)
          memcpy(TOVANIC_GetScanLineTopDown(bitmap, static_cast<int>(y + r)) + x * pixelBytes,
                 TOVANIC_GetScanLineTopDown(part, static_cast<int>(r)),
                 static_cast<size_t>(w * pixelBytes));
      }
      TOVANIC_Unload(part);
    }
  }
  return bitmap;
}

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
  } else if (DecodeByWindows(image)) {
    TileGrid grid{0, 0, image->x1 - image->x0, image->y1 - image->y0};
    if (opj_codestream_info_v2_t* info = opj_get_cstr_info(codec)) {
      // Tile origin relative to the picture (the grid may start before it).
      if (info->tdx > 0 && info->tdy > 0 && info->tx0 <= image->x0 && info->ty0 <= image->y0) {
        grid = TileGrid{(image->x0 - info->tx0) % info->tdx, (image->y0 - info->ty0) % info->tdy,
                        info->tdx, info->tdy};
      }
      opj_destroy_cstr_info(&info);
    }
    opj_destroy_codec(codec);
    const int mode = unit == Unit::kStream ? StreamMode(flags) : kModeRgba;
    bitmap = LoadByWindows(&id, io, handle, fio->start, format, parameters, image, grid, mode);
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
