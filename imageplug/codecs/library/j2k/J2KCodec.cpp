#include "imageplug/codecs/library/j2k/J2KCodec.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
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
// The conversion's texts (J2KImageToTovanicBitmap), also sent when the decode's data is void.
const char kNotEnoughData[] = "Not enough data";
const char kDibFailed[] =
    "DIB allocation failed, maybe caused by an invalid image size or by a lack of memory";

const uint8_t kSocMarker[2] = {0xFF, 0x4F};
const uint8_t kJp2Signature[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50,
                                   0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};

// Load flags of the core; JP2STREAM takes the rest of the word as its four-component mode.
constexpr int kCoreLoadFlags =
    TOVANIC_LOAD_HEADER_ONLY | TOVANIC_LOAD_KEEP_CMYK | TOVANIC_LOAD_APPLY_ICC;

// Reads size bytes at the handle's position into a zeroed buffer, puts the position back and
// compares them with the signature; a short read never matches. ioFailed (when given) tells
// that the handle failed: its tell or seek (its position is then unknown), or a read that
// found fewer bytes than the `available` ones the handle said it holds.
bool HasSignature(TovanicIO* io, void* handle, const uint8_t* signature, unsigned size,
                  bool* ioFailed = nullptr, uint64_t available = 0) {
  if (io == nullptr || handle == nullptr) return false;
  uint8_t bytes[12] = {0};
  const int64_t position = io->tell_proc(handle);
  if (position < 0) {
    if (ioFailed != nullptr) *ioFailed = true;
    return false;
  }
  const unsigned got = ReadFully(io, handle, bytes, size);
  if (io->seek_proc(handle, position, SEEK_SET) != 0 || got < std::min<uint64_t>(size, available)) {
    if (ioFailed != nullptr) *ioFailed = true;
    return false;
  }
  return memcmp(bytes, signature, size) == 0;
}

// Where OpenJPEG's texts go: to the host under the unit's id, held back, or dropped. Lives as
// long as the codec (it is the handlers' client data).
struct Reporter {
  enum Mode { kLive, kHold, kQuiet };
  explicit Reporter(int formatId) : id(formatId) {}
  int id;
  Mode mode = kLive;
  bool complained = false;  // a warning or error arrived since the last reset
  std::vector<std::pair<bool, std::string>> held;  // (error, text)

  void Report(bool error, const char* text) {
    complained = true;
    if (mode == kHold) held.emplace_back(error, text != nullptr ? text : "");
    if (mode == kLive) Send(error, text);
  }
  void Send(bool error, const char* text) const {
    TOVANIC_OutputMessageProc(id, error ? "Error: %s" : "Warning: %s", text);
  }
  void Flush() {
    for (const auto& m : held) Send(m.first, m.second.c_str());
    held.clear();
  }
};

// OpenJPEG's texts, sent as finished messages under the unit's id.
void j2k_warning_handler(const char* message, void* client) {
  static_cast<Reporter*>(client)->Report(false, message);
}

void j2k_error_handler(const char* message, void* client) {
  static_cast<Reporter*>(client)->Report(true, message);
}

void PrepareCodec(opj_codec_t* codec, Reporter* reporter, int threads) {
  opj_codec_set_threads(codec, threads);
  opj_set_info_handler(codec, nullptr, nullptr);
  opj_set_warning_handler(codec, j2k_warning_handler, reporter);
  opj_set_error_handler(codec, j2k_error_handler, reporter);
}

int StreamMode(int flags) { return flags == -1 ? -1 : flags & ~kCoreLoadFlags; }

// OpenJPEG 2.5 decodes a code block whose data was cut short (a truncated or damaged stream)
// from a stale buffer when it runs more than one thread. A stream known to be cut is decoded
// on one thread; a pass on several threads that drew a warning or an error from OpenJPEG is
// decoded again on one thread, with the texts of that pass.
int DecodeThreads(const tagJ2KFIO_t* fio) { return fio->truncated ? 1 : CodecThreads(); }

// What a decoding pass needs to read the stream again from its start.
struct Source {
  TovanicIO* io;
  void* handle;
  int64_t start;
  OPJ_CODEC_FORMAT format;
  opj_dparameters_t parameters;
};

struct Area {
  uint64_t x0, y0, x1, y1;  // in reference-grid coordinates
  // The tile columns and rows it meets, and the tiles across (no tiles across: not known).
  uint64_t c0, c1, r0, r1, across;

  bool Meets(int tile) const {
    if (across == 0) return true;
    if (tile < 0) return false;
    const uint64_t c = static_cast<uint64_t>(tile) % across, r = static_cast<uint64_t>(tile) / across;
    return c0 <= c && c <= c1 && r0 <= r && r <= r1;
  }
};

// One pass over the stream from its start with a fresh stream and codec: the header (texts
// under headerMode), the area when one is given, the decode and the end of decompression
// (texts under decodeMode), on at most `threads` threads (*used tells how many). The image,
// or null when the header could not be read; ioFailed tells that the handle failed on the way
// (the image is then void).
opj_image_t* DecodePass(const Source& source, const Area* area, int threads, Reporter* reporter,
                        Reporter::Mode headerMode, Reporter::Mode decodeMode, bool* ioFailed,
                        int* used) {
  *ioFailed = false;
  *used = 1;
  if (source.io->seek_proc(source.handle, source.start, SEEK_SET) != 0) {
    *ioFailed = true;
    return nullptr;
  }
  tagJ2KFIO_t* fio = opj_tovanic_stream_create(source.io, source.handle, true);
  if (fio == nullptr || fio->stream == nullptr) {
    *ioFailed = fio != nullptr;
    opj_tovanic_stream_destroy(fio);
    return nullptr;
  }
  if (area != nullptr) opj_tovanic_stream_window(fio, area->Meets(fio->partialTile));
  opj_codec_t* codec = opj_create_decompress(source.format);
  opj_image_t* image = nullptr;
  if (codec != nullptr) {
    reporter->mode = headerMode;
    *used = std::min(threads, DecodeThreads(fio));
    PrepareCodec(codec, reporter, *used);
    opj_decoder_set_strict_mode(codec, OPJ_FALSE);
    opj_dparameters_t p = source.parameters;
    bool ok = opj_setup_decoder(codec, &p) && opj_read_header(fio->stream, codec, &image);
    if (ok && area != nullptr) {
      ok = opj_set_decode_area(codec, image, static_cast<OPJ_INT32>(area->x0),
                               static_cast<OPJ_INT32>(area->y0), static_cast<OPJ_INT32>(area->x1),
                               static_cast<OPJ_INT32>(area->y1));
    }
    if (ok) {
      reporter->mode = decodeMode;
      reporter->complained = false;
      opj_decode(codec, fio->stream, image);
      opj_end_decompress(codec, fio->stream);
    } else if (image != nullptr) {
      opj_image_destroy(image);
      image = nullptr;
    }
    opj_destroy_codec(codec);
  }
  *ioFailed = fio->ioFailed;
  opj_tovanic_stream_destroy(fio);
  return image;
}

bool HasData(const opj_image_t* image) {
  if (image->numcomps == 0 || image->comps == nullptr) return false;
  for (OPJ_UINT32 i = 0; i < image->numcomps; ++i)
    if (image->comps[i].data == nullptr) return false;
  return true;
}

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

// The windows of a picture: bands of tile rows (and, for very wide pictures, of tile columns)
// within the budget, split at tile edges so that no tile is decoded twice unless it is larger
// than the budget.
struct TileGrid {
  uint64_t x0, y0, width, height;  // tile origin and size, in picture coordinates
  // The tiles on the reference grid: origin, size and tiles across (no size: not known).
  uint64_t tx0, ty0, tdx, tdy, across;

  // An area of the reference grid with the tiles it meets.
  Area AreaOf(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1) const {
    if (tdx == 0 || tdy == 0 || x0 < tx0 || y0 < ty0 || x1 <= x0 || y1 <= y0)
      return Area{x0, y0, x1, y1, 0, 0, 0, 0, 0};
    return Area{x0, y0, x1, y1, (x0 - tx0) / tdx, (x1 - 1 - tx0) / tdx,
                (y0 - ty0) / tdy, (y1 - 1 - ty0) / tdy, across};
  }
};

// The picture decoded window by window: each window re-reads the stream from its start with
// a new codec, decodes only that area and is converted into its place in the bitmap. Later
// windows send no messages (the first one has said what the stream holds). A window that
// cannot be decoded stays zero, as the tiles a cut stream lacks do in a whole decode; null
// when none could, or when the handle failed.
TovanicBitmap* LoadByWindows(int id, const Source& source, const opj_image_t* header,
                             const TileGrid& grid, int mode) {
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
  int decoded = 0;  // windows with data
  const int threads = CodecThreads();
  for (size_t j = 0; j + 1 < rows.size(); ++j) {
    for (size_t i = 0; i + 1 < columns.size(); ++i) {
      const uint64_t x = columns[i], y = rows[j];
      const uint64_t w = columns[i + 1] - x, h = rows[j + 1] - y;
      const Area area = grid.AreaOf(x0 + x, y0 + y, x0 + x + w, y0 + y + h);
      Reporter reporter(id);
      const Reporter::Mode live = first ? Reporter::kLive : Reporter::kQuiet;
      // On several threads the texts wait until the pass is known to stand (see DecodeThreads).
      const Reporter::Mode texts = threads > 1 ? Reporter::kHold : live;
      bool ioFailed = false;
      int used = 1;
      opj_image_t* image =
          DecodePass(source, &area, threads, &reporter, texts, texts, &ioFailed, &used);
      if (used > 1 && !ioFailed && image != nullptr && reporter.complained) {
        opj_image_destroy(image);
        reporter.held.clear();
        image = DecodePass(source, &area, 1, &reporter, live, live, &ioFailed, &used);
      } else if (first) {
        reporter.Flush();
      }
      first = false;
      // A window without data (tiles a cut stream lacks) stays zero without a word.
      TovanicBitmap* part = nullptr;
      if (image != nullptr && !ioFailed && HasData(image)) {
        ++decoded;
        part = J2KImageToTovanicBitmap(id, image, false, mode);
      }
      if (image != nullptr) opj_image_destroy(image);
      if (ioFailed) {
        // The handle failed: nothing of this load can be trusted.
        TOVANIC_Unload(bitmap);
        TOVANIC_OutputMessageProc(id, kNotEnoughData);
        return nullptr;
      }
      if (part == nullptr) continue;
      if (bitmap == nullptr) {
        bitmap = TOVANIC_CreateBitmap(0, static_cast<TOVANIC_IMAGE_TYPE>(part->image_type), part->alpha_type, 0,
                                      static_cast<int>(width), static_cast<int>(height),
                                      TOVANIC_GetBPP(part), 0, 0, 0, 0);
        if (bitmap == nullptr) {
          TOVANIC_Unload(part);
          TOVANIC_OutputMessageProc(id, kDibFailed);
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
  if (decoded == 0) TOVANIC_OutputMessageProc(id, kNotEnoughData);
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
  // A record loaded before (a page selected again) reads its stream from the start once more.
  if (fio->consumed) opj_tovanic_stream_rewind(fio);
  // A handle that could not be measured (its seek or tell failed) cannot be read.
  if (fio->stream == nullptr) {
    if (fio->ioFailed) TOVANIC_OutputMessageProc(formatId, kHeaderFailed);
    return nullptr;
  }
  fio->consumed = true;

  // The signature decides the codec; a mismatch ends the load without a word, a handle that
  // loses its position with a message.
  bool ioFailed = false;
  bool matched = false;
  OPJ_CODEC_FORMAT format = OPJ_CODEC_J2K;
  if (unit != Unit::kCodestream) {
    matched = HasSignature(io, handle, kJp2Signature, sizeof kJp2Signature, &ioFailed, fio->length);
    format = OPJ_CODEC_JP2;
  }
  if (!matched && !ioFailed && unit != Unit::kFile) {
    matched = HasSignature(io, handle, kSocMarker, sizeof kSocMarker, &ioFailed, fio->length);
    format = OPJ_CODEC_J2K;
  }
  if (ioFailed) TOVANIC_OutputMessageProc(formatId, kHeaderFailed);
  if (!matched) return nullptr;

  Reporter reporter(formatId);  // the handlers' client data; lives as long as the codec
  Source source{io, handle, fio->start, format, {}};
  opj_set_default_decoder_parameters(&source.parameters);
  // JP2STREAM's caller reads the components as coded: no palette, mapping or channel boxes.
  if (unit == Unit::kStream) source.parameters.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;

  opj_codec_t* codec = opj_create_decompress(format);
  if (codec == nullptr) {
    TOVANIC_OutputMessageProc(formatId, kSetupFailed);
    return nullptr;
  }
  const int threads = DecodeThreads(fio);
  PrepareCodec(codec, &reporter, threads);
  opj_decoder_set_strict_mode(codec, OPJ_FALSE);  // truncated streams decode what they hold

  opj_image_t* image = nullptr;
  const char* failure = nullptr;
  opj_dparameters_t parameters = source.parameters;
  if (!opj_setup_decoder(codec, &parameters)) {
    failure = kSetupFailed;
  } else if (!opj_read_header(fio->stream, codec, &image) || fio->ioFailed) {
    failure = kHeaderFailed;
  }
  if (failure != nullptr) {
    opj_destroy_codec(codec);
    if (image != nullptr) opj_image_destroy(image);
    TOVANIC_OutputMessageProc(formatId, failure);
    return nullptr;
  }

  const int mode = unit == Unit::kStream ? StreamMode(flags) : kModeRgba;
  TovanicBitmap* bitmap = nullptr;
  if (unit != Unit::kStream && (flags & TOVANIC_LOAD_HEADER_ONLY) != 0) {
    bitmap = J2KImageToTovanicBitmap(formatId, image, true, kModeRgba);
    opj_destroy_codec(codec);
  } else if (DecodeByWindows(image)) {
    TileGrid grid{0, 0, image->x1 - image->x0, image->y1 - image->y0, 0, 0, 0, 0, 0};
    if (opj_codestream_info_v2_t* info = opj_get_cstr_info(codec)) {
      // Tile origin relative to the picture (the grid may start before it).
      if (info->tdx > 0 && info->tdy > 0 && info->tx0 <= image->x0 && info->ty0 <= image->y0) {
        grid = TileGrid{(image->x0 - info->tx0) % info->tdx, (image->y0 - info->ty0) % info->tdy,
                        info->tdx, info->tdy, info->tx0, info->ty0, info->tdx, info->tdy,
                        info->tw};
      }
      opj_destroy_cstr_info(&info);
    }
    opj_destroy_codec(codec);
    bitmap = LoadByWindows(formatId, source, image, grid, mode);
  } else {
    // On several threads the texts wait until the pass is known to stand (see DecodeThreads).
    if (threads > 1) reporter.mode = Reporter::kHold;
    reporter.complained = false;
    opj_decode(codec, fio->stream, image);
    opj_end_decompress(codec, fio->stream);
    opj_destroy_codec(codec);
    ioFailed = fio->ioFailed;
    if (threads > 1 && reporter.complained && !ioFailed) {
      opj_image_destroy(image);
      reporter.held.clear();
      int used = 1;
      image = DecodePass(source, nullptr, 1, &reporter, Reporter::kQuiet, Reporter::kLive,
                         &ioFailed, &used);
    } else {
      reporter.Flush();
    }
    if (image != nullptr && !ioFailed) {
      // A failed decode leaves what it decoded; the conversion refuses an image without data.
      bitmap = J2KImageToTovanicBitmap(formatId, image, false, mode);
    } else {
      // The handle failed while the picture was read: what OpenJPEG made of it is void.
      TOVANIC_OutputMessageProc(formatId, kNotEnoughData);
    }
  }
  if (image != nullptr) opj_image_destroy(image);
  return bitmap;
}

bool Save(Unit unit, int formatId, TovanicIO* io, TovanicBitmap* bitmap, void* handle, int flags,
          void* data) {
  if (io == nullptr || bitmap == nullptr || handle == nullptr || data == nullptr) return false;
  tagJ2KFIO_t* fio = static_cast<tagJ2KFIO_t*>(data);
  // A handle that could not be measured (its seek or tell failed) cannot be written.
  if (fio->stream == nullptr) {
    if (fio->ioFailed) TOVANIC_OutputMessageProc(formatId, kEncodeFailed);
    return false;
  }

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

  Reporter reporter(formatId);
  opj_codec_t* codec = opj_create_compress(unit == Unit::kCodestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
  bool ok = codec != nullptr;
  if (ok) {
    PrepareCodec(codec, &reporter, CodecThreads());
    opj_setup_encoder(codec, &parameters, image);
    ok = opj_start_compress(codec, image, fio->stream) && opj_encode(codec, fio->stream) &&
         opj_end_compress(codec, fio->stream);
    opj_destroy_codec(codec);
  }
  // Every byte must have reached the handle, and every seek must have held.
  ok = ok && !fio->ioFailed;
  image->numcomps = components;
  opj_image_destroy(image);
  if (!ok) TOVANIC_OutputMessageProc(formatId, kEncodeFailed);
  return ok;
}

}  // namespace tovanic::j2k
