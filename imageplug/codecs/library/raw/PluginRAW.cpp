// The camera RAW plug-in: LibRaw reads the file through the engine's I/O and either hands out
// the embedded preview (decoded by the engine's own plug-ins) or develops the raw data into
// 8-bit sRGB or 16-bit linear camera RGB, with the ICC profile, XMP and camera tags.
#include <libraw/libraw.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "imageplug/codecs/library/raw/RawDatastream.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/MetadataStore.h"
#include "imageplug/core/Plugin.h"
#include "imageplug/core/PluginRegistry.h"
#include "imageplug/core/TovanicIO.h"

namespace {

using tovanic::rawcodec::LibRaw_tovanic_datastream;

// Set by InitRAW and used to label the messages that Load reports.
int s_format_id = -1;

// Load options.
constexpr int kHalfSize = 0x2;
// Selects 16-bit output with a linear curve and no conversion out of the camera's colour space.
constexpr int kLinear16 = 0x4;
constexpr int kAutoBright = 0x8;

// Thrown by the helpers and caught in Load, which reports the text. Only string literals are
// passed, so the pointer stays valid while the stack unwinds.
struct Failure {
  const char* text;
};

const char* Extension() {
  return "3fr,arw,bay,bmq,cap,cine,cr2,crw,cs1,dc2,dcr,drf,dsc,dng,erf,fff,ia,iiq,k25,kc2,kdc,"
         "mdc,mef,mos,mrw,nef,nrw,orf,pef,ptx,pxn,qtk,raf,raw,rdc,rw2,rwl,rwz,sr2,srf,srw,sti,"
         "x3f";
}

// The quick check: it compares leading bytes only and never starts LibRaw.
bool ValidateEx(TovanicIO* io, void* handle) {
  struct Signature {
    const char* bytes;
    size_t length;
  };
  // Each length is stored because the signatures contain zero bytes, which would cut a string
  // comparison short. The longest has 24 bytes and so fits in the 32 read below.
  static const Signature kSignatures[] = {
      {"\x49\x49\x2A\x00\x10\x00\x00\x00\x43\x52\x02\x00", 12},
      {"\x49\x49\x1A\x00\x00\x00\x48\x45\x41\x50\x43\x43\x44\x52\x02\x00", 16},
      {"\x00\x4D\x52\x4D\x00", 5},
      {"\x4D\x4D\x4F\x52\x00\x00\x00\x08", 8},
      {"\x49\x49\x52\x53\x08\x00\x00\x00", 8},
      {"\x49\x49\x52\x4F\x08\x00\x00\x00", 8},
      {"FUJIFILMCCD-RAW ", 16},
      {"\x49\x49\x55\x00\x18\x00\x00\x00\x88\xE7\x74\xD8\xF8\x25\x1D\x4D\x94\x7A\x6E\x77\x82\x2B"
       "\x5D\x6A",
       24},
      {"\x49\x49\x55\x00\x08\x00\x00\x00\x22\x00\x01\x00\x07\x00\x04\x00\x00\x00", 18},
      {"\x49\x49\x55\x00\x08\x00\x00\x00\x23\x00\x01\x00\x07\x00\x04\x00\x00\x00", 18},
      {"\x46\x4F\x56\x62", 4},
  };
  uint8_t head[32];
  const int64_t start = io->tell_proc(handle);
  const unsigned got = io->read_proc(head, 1, 32, handle);
  // The position is restored before the result is looked at, so it is right on every return. Input
  // with fewer than 32 bytes left is refused.
  io->seek_proc(handle, start, SEEK_SET);
  if (got != 32) return false;
  for (const Signature& s : kSignatures)
    if (memcmp(head, s.bytes, s.length) == 0) return true;
  return false;
}

// Takes the place of LibRaw's default handler, which prints data errors to stderr.
void IgnoreDataError(void*, const char*, const int) {}

// A LibRaw that reports data errors through return codes only.
std::unique_ptr<LibRaw> NewLibRaw() {
  // The non-throwing new gives null when memory runs out, so callers test the pointer.
  std::unique_ptr<LibRaw> raw(new (std::nothrow) LibRaw(0));
  if (raw) raw->set_dataerror_handler(IgnoreDataError, nullptr);
  return raw;
}

// Goes from cheap to costly: known signatures first, then two leading patterns that are refused at
// once, and finally a trial opening with LibRaw. The stream position is put back on each way out
// after a read.
bool Validate(TovanicIO* io, void* handle) {
  if (ValidateEx(io, handle)) return true;
  const int64_t start = io->tell_proc(handle);
  uint8_t head[32];
  if (io->read_proc(head, 1, 32, handle) == 32) {
    if (memcmp(head, "%PDF-", 5) == 0 ||
        memcmp(head, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) == 0) {
      io->seek_proc(handle, start, SEEK_SET);
      return false;
    }
  }
  io->seek_proc(handle, start, SEEK_SET);
  bool opened = false;
  try {
    std::unique_ptr<LibRaw> raw = NewLibRaw();
    if (!raw) return false;
    LibRaw_tovanic_datastream stream(io, handle);
    opened = raw->open_datastream(&stream) == LIBRAW_SUCCESS;
    // The stream is declared later and so destroyed before raw. Recycling here lets LibRaw drop
    // its state while the stream still exists.
    raw->recycle();
  } catch (...) {
    opened = false;
  }
  io->seek_proc(handle, start, SEEK_SET);
  return opened;
}

// A processed image of 8 or 16 bits per sample as a bottom-up bitmap (blue, green, red for
// 8 bits; red, green, blue for 16); null for other sample sizes.
TovanicBitmap* ProcessedToBitmap(const libraw_processed_image_t* image) {
  const int width = image->width, height = image->height;
  // Three samples per pixel: a row of 100 pixels takes 300 bytes at 8 bits and 600 at 16, with no
  // padding between rows.
  const size_t rowBytes = static_cast<size_t>(width) * 3 * (image->bits / 8);
  // The data size is checked against the full image before any bitmap is created, so the row
  // copies below cannot read past the buffer.
  if ((image->bits != 8 && image->bits != 16) || image->colors != 3 ||
      image->data_size < rowBytes * height)
    return nullptr;
  TovanicBitmap* b =
      image->bits == 8
          ? TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, width, height, 24, 0, 0, 0, 0)
          : TOVANIC_CreateBitmap(0, TOVANIC_IT_RGB16, 0, 0, width, height, 48, 0, 0, 0, 0);
  if (b == nullptr) return nullptr;
  for (int r = 0; r < height; ++r) {
    const uint8_t* in = image->data + rowBytes * r;
    uint8_t* out = TOVANIC_GetScanLineTopDown(b, r);
    if (image->bits == 8) {
      for (int x = 0; x < width; ++x) {
        // LibRaw delivers red, green, blue, so the outer two samples change places. The 16-bit
        // bitmap keeps LibRaw's order and its rows are copied whole.
        out[3 * x] = in[3 * x + 2];
        out[3 * x + 1] = in[3 * x + 1];
        out[3 * x + 2] = in[3 * x];
      }
    } else {
      memcpy(out, in, rowBytes);
    }
  }
  return b;
}

// The first registered format that accepts the preview's bytes; formats that hold other
// images themselves (RAW, MNG, JNG) are left out, so a preview cannot recurse.
int PreviewFormat(TovanicIO* io, TovanicMemory* stream) {
  for (int format = 0; format <= TOVANIC_FORMAT_HEIF; ++format) {
    // Targa is left out too; the format has no signature at its start to tell it by. Of the rest,
    // the lowest format number that accepts the bytes wins.
    if (format == TOVANIC_FORMAT_TARGA || format == TOVANIC_FORMAT_RAW ||
        format == TOVANIC_FORMAT_MNG || format == TOVANIC_FORMAT_JNG)
      continue;
    const CImageIoPlugin* entry = CImageIo::GetPlugin(format);
    if (entry != nullptr && entry->IsValid(io, stream)) return format;
  }
  return TOVANIC_FORMAT_UNKNOWN;
}

// The embedded preview as a bitmap, or null when the file has none that can be decoded.
TovanicBitmap* Preview(LibRaw& raw, bool headerOnly) {
  // A file without a usable preview is no error: null makes Load develop the raw data instead.
  if (raw.unpack_thumb() != LIBRAW_SUCCESS) return nullptr;
  int error = 0;
  libraw_processed_image_t* thumb = raw.dcraw_make_mem_thumb(&error);
  if (thumb == nullptr) throw Failure{"LibRaw : failed to run dcraw_make_mem_thumb"};
  TovanicBitmap* bitmap = nullptr;
  // A preview comes either as plain pixels, converted directly, or as an encoded image such as
  // JPEG, which goes through a memory stream to the plug-in that recognises it.
  if (thumb->type == LIBRAW_IMAGE_BITMAP) {
    if (thumb->colors == 3) bitmap = ProcessedToBitmap(thumb);
  } else {
    TovanicMemory* stream = thumb->data_size > 0 ? TOVANIC_OpenMemory(thumb->data, thumb->data_size)
                                                 : TOVANIC_OpenMemory(nullptr, 0);
    if (stream != nullptr) {
      TovanicIO io;
      SetMemoryIO(&io);
      const int format = PreviewFormat(&io, stream);
      if (format != TOVANIC_FORMAT_UNKNOWN) {
        int flags = headerOnly ? TOVANIC_LOAD_HEADER_ONLY : 0;
        if (format == TOVANIC_FORMAT_JPEG || format == TOVANIC_FORMAT_GIF ||
            format == TOVANIC_FORMAT_J2K || format == TOVANIC_FORMAT_JP2)
          flags |= TOVANIC_LOAD_FORMAT_OPTION;
        bitmap = TOVANIC_LoadFromHandle_Internal(format, &io, stream, flags, true, nullptr, 1.0f,
                                                 false);
      }
      // The stream over the preview's bytes is closed before the buffer itself is released below.
      TOVANIC_CloseMemory(stream);
    }
  }
  LibRaw::dcraw_clear_mem(thumb);
  return bitmap;
}

// Stores the text with a closing zero that both count and length include, so "abc" is stored with
// 4. The calls stop at the first one that fails, and the tag is deleted in either case.
bool StoreText(TovanicBitmap* bitmap, TOVANIC_MDMODEL model, const char* key, const char* text,
               size_t length) {
  std::string value(text, length);
  value.push_back('\0');
  TovanicMetadata* tag = TOVANIC_CreateTag();
  if (tag == nullptr) return false;
  const uint32_t n = static_cast<uint32_t>(value.size());
  const bool ok = TOVANIC_SetTagKey(tag, key) && TOVANIC_SetTagType(tag, TOVANIC_MDT_ASCII) &&
                  TOVANIC_SetTagCount(tag, n) && TOVANIC_SetTagLength(tag, n) &&
                  TOVANIC_SetTagValue(tag, value.data()) &&
                  TOVANIC_SetMetadata(model, bitmap, key, tag);
  TOVANIC_DeleteTag(tag);
  return ok;
}

// Text of a fixed-size LibRaw field, up to its first zero.
size_t FieldLength(const char* field, size_t size) {
  // These fields need not end in a zero: a 64-byte field filled completely yields 64.
  const void* zero = memchr(field, 0, size);
  return zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - field) : size;
}

// The order matters: the preview's metadata replaces the whole map, so XMP and the camera tags
// have to be stored after it or they would be lost.
void AddMetadata(LibRaw& raw, TovanicBitmap* bitmap, int options) {
  libraw_data_t& d = raw.imgdata;
  if (d.color.profile != nullptr && d.color.profile_length > 0)
    TOVANIC_CreateICCProfile(bitmap, "", d.color.profile,
                             static_cast<int>(d.color.profile_length));
  // With options 0 a full load has already tried the preview as the image itself. Otherwise the
  // preview is loaded here just for its metadata and resolution.
  if (options != 0) {
    TovanicBitmap* preview = Preview(raw, true);
    if (preview != nullptr) {
      TovanicMetadataMap* copy = TOVANIC_CloneMetadata(preview->metadata);
      // A null copy of an existing map means that cloning failed, and the bitmap then keeps the
      // map it has. Null from null is a valid, empty result.
      if (copy != nullptr || preview->metadata == nullptr) {
        TOVANIC_ReleaseMetadata(bitmap->metadata);
        bitmap->metadata = copy;
      }
      TOVANIC_SetDotsPerMeterX(bitmap, TOVANIC_GetDotsPerMeterX(preview));
      TOVANIC_SetDotsPerMeterY(bitmap, TOVANIC_GetDotsPerMeterY(preview));
      TOVANIC_Unload(preview);
    }
  }
  if (d.idata.xmpdata != nullptr && d.idata.xmplen > 0)
    StoreText(bitmap, TOVANIC_MD_XMP, "XMLPacket", d.idata.xmpdata, d.idata.xmplen);
  const struct {
    const char* key;
    const char* text;
    size_t size;
  } tags[] = {{"Software", d.idata.software, sizeof d.idata.software},
              {"Model", d.idata.model, sizeof d.idata.model},
              {"Make", d.idata.make, sizeof d.idata.make}};
  for (const auto& t : tags) {
    // Empty fields are skipped, so no tag is created without text.
    const size_t n = FieldLength(t.text, t.size);
    if (n > 0) StoreText(bitmap, TOVANIC_MD_EXIF_MAIN, t.key, t.text, n);
  }
}

// Runs after Open. The parameters must be set before dcraw_process uses them, and LibRaw requires
// the order unpack, process, make image. Each failing step throws, which ends the load.
TovanicBitmap* Develop(LibRaw& raw, int options) {
  libraw_output_params_t& p = raw.imgdata.params;
  const bool sixteen = (options & kLinear16) != 0;
  p.output_bps = sixteen ? 16 : 8;
  // The pair holds the inverse power and the slope of the linear part near black. 1/2.4 with 12.92
  // is the sRGB curve, while 1 with 1 leaves the values linear.
  p.gamm[0] = sixteen ? 1.0 : 1.0 / 2.4;
  p.gamm[1] = sixteen ? 1.0 : 12.92;
  // 0 keeps the camera's own colours and 1 converts to sRGB.
  p.output_color = sixteen ? 0 : 1;
  p.use_camera_matrix = 1;
  // Quality 0 is linear interpolation, the simplest and fastest of LibRaw's methods.
  p.user_qual = 0;
  const float* mul = raw.imgdata.color.cam_mul;
  // A negative multiplier means the camera's white balance cannot be used, so LibRaw computes one
  // from the image. Exactly one of the two switches is ever on.
  const bool negative = mul[0] < 0 || mul[1] < 0 || mul[2] < 0 || mul[3] < 0;
  p.use_auto_wb = negative ? 1 : 0;
  p.use_camera_wb = negative ? 0 : 1;
  p.no_auto_bright = (options & kAutoBright) != 0 ? 0 : 1;
  if (raw.unpack() != LIBRAW_SUCCESS) throw Failure{"LibRaw : failed to unpack data"};
  if (raw.dcraw_process() != LIBRAW_SUCCESS) throw Failure{"LibRaw : failed to process data"};
  int error = 0;
  libraw_processed_image_t* image = raw.dcraw_make_mem_image(&error);
  if (image == nullptr) throw Failure{"LibRaw : failed to run dcraw_make_mem_image"};
  // Frees the image on every exit, including the two throws below.
  std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> owned(
      image, LibRaw::dcraw_clear_mem);
  if (image->type != LIBRAW_IMAGE_BITMAP) throw Failure{"invalid image type"};
  if (image->colors != 3) throw Failure{"only 3-color images supported"};
  return ProcessedToBitmap(image);
}

// Share of the raw image's width and height a DNG default crop must keep to be applied.
constexpr double kInsetCropMinimum = 0.55;

// Opens the file with LibRaw. A development applies the DNG default crop (LibRaw does that as
// the file is opened) when it keeps enough of the raw image and LibRaw accepts the cropped
// size; otherwise the file is opened again without it. A header-only load reports the raw image's size.
void Open(LibRaw& raw, TovanicIO* io, void* handle, int options, bool headerOnly,
          std::unique_ptr<LibRaw_tovanic_datastream>* stream) {
  const int64_t start = io->tell_proc(handle);
  // Attempt 0 opens with the crop and attempt 1 without it. A header-only load starts at 1, so it
  // opens the file just once.
  for (int attempt = headerOnly ? 1 : 0; attempt < 2; ++attempt) {
    if (attempt == 1) {
      // LibRaw lets go of the previous stream before reset destroys it, and the file goes back to
      // where the first attempt began.
      raw.recycle();
      io->seek_proc(handle, start, SEEK_SET);
    }
    // The caller owns the stream because LibRaw goes on reading from it in unpack and
    // unpack_thumb, long after this function has returned.
    stream->reset(new LibRaw_tovanic_datastream(io, handle));
    libraw_output_params_t& p = raw.imgdata.params;
    p.half_size = (options & kHalfSize) ? 1 : 0;
    // The flag is set or cleared before opening, since LibRaw evaluates it while it reads the
    // file.
    if (attempt == 0)
      p.raw_processing_options |= LIBRAW_PROCESSING_USE_DNG_DEFAULT_CROP;
    else
      p.raw_processing_options &= ~LIBRAW_PROCESSING_USE_DNG_DEFAULT_CROP;
    if (raw.open_datastream(stream->get()) != LIBRAW_SUCCESS) {
      if (attempt == 0) continue;  // LibRaw may refuse the cropped size alone
      throw Failure{"LibRaw : failed to open input stream (unknown format)"};
    }
    const libraw_image_sizes_t& z = raw.imgdata.sizes;
    // For a raw image of 6000 x 4000 a crop of 5000 x 3500 is kept, but 3000 x 3500 falls below 55
    // percent in width and leads to the second attempt. Files that are not DNG are accepted at
    // once.
    if (attempt == 1 || raw.imgdata.idata.dng_version == 0 ||
        (z.width >= kInsetCropMinimum * z.raw_width && z.height >= kInsetCropMinimum * z.raw_height))
      return;
  }
}

TovanicBitmap* Load(TovanicIO* io, void* handle, int, int flags, void*, void* options) {
  if (handle == nullptr) return nullptr;
  // The pointer carries the option bits as its value and is never dereferenced.
  const int opts = static_cast<int>(reinterpret_cast<intptr_t>(options));
  // These three stand outside the try block so that the error path at the end can still recycle
  // LibRaw and unload a partly finished bitmap.
  TovanicBitmap* bitmap = nullptr;
  std::unique_ptr<LibRaw> raw;
  std::unique_ptr<LibRaw_tovanic_datastream> stream;
  try {
    raw = NewLibRaw();
    if (!raw) throw Failure{"Memory allocation failed"};
    const bool headerOnly = (flags & TOVANIC_LOAD_HEADER_ONLY) != 0;
    Open(*raw, io, handle, opts, headerOnly, &stream);
    if (headerOnly) {
      // Only the size comes from the file. The type is always 48-bit RGB here, whatever the
      // options would develop.
      bitmap = TOVANIC_CreateBitmap(1, TOVANIC_IT_RGB16, 0, 0, raw->imgdata.sizes.width,
                                    raw->imgdata.sizes.height, 48, 0, 0, 0, 0);
    } else {
      // Only a load without options accepts the preview as the image. If there is none, the raw
      // data is developed to 8-bit sRGB without automatic brightening.
      if (opts == 0) bitmap = Preview(*raw, false);
      if (bitmap == nullptr) bitmap = Develop(*raw, opts);
    }
    if (bitmap != nullptr) AddMetadata(*raw, bitmap, opts);
    raw->recycle();
    return bitmap;
  } catch (const Failure& f) {
    TOVANIC_OutputMessageProc(s_format_id, "%s", f.text);
  } catch (const std::bad_alloc&) {
    TOVANIC_OutputMessageProc(s_format_id, "%s", "Memory allocation failed");
  } catch (const std::exception& e) {
    TOVANIC_OutputMessageProc(s_format_id, "%s", e.what());
  } catch (...) {
    TOVANIC_OutputMessageProc(s_format_id, "%s", "LibRaw : failed to process data");
  }
  // Every catch block ends up here. Recycling comes first, while the stream that LibRaw may still
  // refer to is alive.
  if (raw) raw->recycle();
  TOVANIC_Unload(bitmap);
  return nullptr;
}

}  // namespace

// This ordinary definition takes precedence over the weak one when both are linked. No save
// function is set, so the plug-in only loads.
void InitRAW(Plugin* plugin, int format_id) {
  s_format_id = format_id;
  plugin->extension_proc = Extension;
  plugin->load_proc = Load;
  plugin->validate_proc = Validate;
  plugin->validate_ex_proc = ValidateEx;
}
