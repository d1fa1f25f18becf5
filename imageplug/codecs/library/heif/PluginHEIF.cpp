// The HEIF plug-in: the primary image of HEIF and HEIC files read through libheif into a
// 24-bit bitmap, with the image's ICC profile and EXIF block. It writes nothing and sends no
// messages. HEVC data is decoded by libde265 through a decoder of our own that refuses a
// picture the stream could not fill (libheif's own decoder ignores libde265's warnings and
// hands out pixels that were never decoded).
#include <libde265/de265.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/Plugin.h"
#include "imageplug/core/metadata/ExifBlock.h"

namespace {

const char* Extension() { return "heif,heic"; }

// ---- HEVC decoder ----------------------------------------------------------------------------

struct HevcDecoder {
  de265_decoder_context* context = nullptr;
  uint64_t units = 0;  // NAL units pushed
};

const char* DecoderName() { return "engine libde265 decoder"; }
void DecoderInit() {}
void DecoderDeinit() {}

// Preferred over libheif's own libde265 decoder (priority 100).
int DecoderSupports(heif_compression_format format) {
  return format == heif_compression_HEVC ? 200 : 0;
}

heif_error Failure(const char* text) {
  return heif_error{heif_error_Decoder_plugin_error, heif_suberror_Unspecified, text};
}

const heif_error kOk{heif_error_Ok, heif_suberror_Unspecified, "Success"};

heif_error DecoderNew(void** decoder) {
  HevcDecoder* d = new (std::nothrow) HevcDecoder;
  if (d == nullptr) return Failure("Memory allocation failed");
  d->context = de265_new_decoder();
  if (d->context == nullptr) {
    delete d;
    return Failure("Memory allocation failed");
  }
  *decoder = d;
  return kOk;
}

void DecoderFree(void* decoder) {
  HevcDecoder* d = static_cast<HevcDecoder*>(decoder);
  if (d == nullptr) return;
  de265_free_decoder(d->context);
  delete d;
}

void DecoderStrict(void*, int) {}

// libheif hands over NAL units, each after a 32-bit big-endian length.
heif_error DecoderPush(void* decoder, const void* data, size_t size) {
  HevcDecoder* d = static_cast<HevcDecoder*>(decoder);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  size_t at = 0;
  while (at < size) {
    if (size - at < 4) return Failure("Truncated NAL unit length");
    const uint64_t length = static_cast<uint64_t>(bytes[at]) << 24 | bytes[at + 1] << 16 |
                            bytes[at + 2] << 8 | bytes[at + 3];
    at += 4;
    if (length > size - at || length > 0x7FFFFFFF) return Failure("NAL unit past the data");
    if (!de265_isOK(de265_push_NAL(d->context, bytes + at, static_cast<int>(length), 0, nullptr)))
      return Failure("Cannot push NAL unit");
    ++d->units;
    at += length;
  }
  return kOk;
}

// Decodes the pushed picture into a planar YCbCr (or monochrome) heif image. Any warning of
// the decoder (a slice cut short, data it had to skip) fails the picture: parts of it would be
// left undecoded.
heif_error DecoderDecode(void* decoder, heif_image** out) {
  HevcDecoder* d = static_cast<HevcDecoder*>(decoder);
  *out = nullptr;
  if (!de265_isOK(de265_flush_data(d->context))) return Failure("Cannot flush the stream");
  // Each call decodes one unit of the pushed data, until the picture comes out; all of the
  // data is there, so a request for more input ends the decoding. A damaged stream must not
  // keep the decoder busy for ever.
  const de265_image* picture = nullptr;
  int more = 1;
  for (uint64_t round = 0; more && picture == nullptr; ++round) {
    if (round > 16 * d->units + 64) return Failure("Decoder does not finish");
    more = 0;
    const de265_error e = de265_decode(d->context, &more);
    if (e == DE265_ERROR_WAITING_FOR_INPUT_DATA) break;
    if (!de265_isOK(e)) return Failure(de265_get_error_text(e));
    picture = de265_get_next_picture(d->context);
  }
  if (picture == nullptr) picture = de265_get_next_picture(d->context);
  bool warned = false;
  for (de265_error w = de265_get_warning(d->context); w != DE265_OK;
       w = de265_get_warning(d->context))
    warned = true;
  if (picture == nullptr) return Failure("No picture decoded");
  if (warned) {
    de265_release_next_picture(d->context);
    return Failure("Damaged HEVC data");
  }
  const de265_chroma chroma = de265_get_chroma_format(picture);
  heif_chroma heifChroma = heif_chroma_420;
  int planes = 3;
  switch (chroma) {
    case de265_chroma_mono:
      heifChroma = heif_chroma_monochrome;
      planes = 1;
      break;
    case de265_chroma_420:
      heifChroma = heif_chroma_420;
      break;
    case de265_chroma_422:
      heifChroma = heif_chroma_422;
      break;
    case de265_chroma_444:
      heifChroma = heif_chroma_444;
      break;
    default:
      de265_release_next_picture(d->context);
      return Failure("Unsupported chroma format");
  }
  const int width = de265_get_image_width(picture, 0);
  const int height = de265_get_image_height(picture, 0);
  heif_image* image = nullptr;
  heif_error error = heif_image_create(
      width, height, planes == 1 ? heif_colorspace_monochrome : heif_colorspace_YCbCr, heifChroma,
      &image);
  static const heif_channel kChannels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
  for (int c = 0; c < planes && error.code == heif_error_Ok; ++c) {
    const int w = de265_get_image_width(picture, c);
    const int h = de265_get_image_height(picture, c);
    const int bits = de265_get_bits_per_pixel(picture, c);
    error = heif_image_add_plane(image, kChannels[c], w, h, bits);
    if (error.code != heif_error_Ok) break;
    int inStride = 0, outStride = 0;
    const uint8_t* in = de265_get_image_plane(picture, c, &inStride);
    uint8_t* plane = heif_image_get_plane(image, kChannels[c], &outStride);
    const size_t rowBytes = static_cast<size_t>(w) * (bits > 8 ? 2 : 1);
    if (in == nullptr || plane == nullptr || static_cast<size_t>(inStride) < rowBytes ||
        static_cast<size_t>(outStride) < rowBytes) {
      error = Failure("Invalid plane");
      break;
    }
    for (int y = 0; y < h; ++y)
      memcpy(plane + static_cast<size_t>(y) * outStride, in + static_cast<size_t>(y) * inStride,
             rowBytes);
  }
  de265_release_next_picture(d->context);
  if (error.code != heif_error_Ok) {
    heif_image_release(image);
    return error;
  }
  *out = image;
  return kOk;
}

const heif_decoder_plugin kHevcDecoder = {
    3,           DecoderName, DecoderInit,   DecoderDeinit, DecoderSupports, DecoderNew,
    DecoderFree, DecoderPush, DecoderDecode, DecoderStrict, "tovanic-libde265"};

// ---- Load ------------------------------------------------------------------------------------

// A file-type box shorter than 256 bytes at the start; the brand is not examined.
bool Validate(TovanicIO* io, void* handle) {
  uint8_t head[8] = {};
  if (io->read_proc(head, 8, 1, handle) != 1) return false;
  io->seek_proc(handle, -8, SEEK_CUR);
  return head[0] == 0 && head[1] == 0 && head[2] == 0 && memcmp(head + 4, "ftyp", 4) == 0;
}

// A HEIF Exif item starts with the 32-bit big-endian offset of the TIFF header that follows
// it; the EXIF reader takes the JPEG form, "Exif" 0 0 and the TIFF header. A block already in
// that form passes as it is.
void ReadExif(TovanicBitmap* bitmap, const std::vector<uint8_t>& item) {
  static const uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (item.size() >= 6 && memcmp(item.data(), kExifHeader, 6) == 0) {
    jpeg_read_exif_profile(bitmap, item.data(), static_cast<unsigned>(item.size()));
    return;
  }
  if (item.size() < 4) return;
  const uint64_t offset = static_cast<uint64_t>(item[0]) << 24 | item[1] << 16 | item[2] << 8 |
                          item[3];
  if (offset > item.size() - 4) return;
  std::vector<uint8_t> block(kExifHeader, kExifHeader + 6);
  block.insert(block.end(), item.begin() + 4 + static_cast<ptrdiff_t>(offset), item.end());
  jpeg_read_exif_profile(bitmap, block.data(), static_cast<unsigned>(block.size()));
}

void ReadMetadata(heif_image_handle* image, TovanicBitmap* bitmap) {
  heif_item_id id = 0;
  if (heif_image_handle_get_number_of_metadata_blocks(image, nullptr) > 0 &&
      heif_image_handle_get_list_of_metadata_block_IDs(image, nullptr, &id, 1) == 1) {
    const char* type = heif_image_handle_get_metadata_type(image, id);
    const size_t size = heif_image_handle_get_metadata_size(image, id);
    if (type != nullptr && strcmp(type, "Exif") == 0 && size > 0 && size <= 0xFFFFFFF0u) {
      try {
        std::vector<uint8_t> item(size);
        if (heif_image_handle_get_metadata(image, id, item.data()).code == heif_error_Ok)
          ReadExif(bitmap, item);
      } catch (...) {
      }
    }
  }
  const heif_color_profile_type profile = heif_image_handle_get_color_profile_type(image);
  if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
    const size_t size = heif_image_handle_get_raw_color_profile_size(image);
    if (size > 0 && size <= 0x7FFFFFFF) {
      void* data = malloc(size);
      if (data != nullptr && heif_image_handle_get_raw_color_profile(image, data).code == heif_error_Ok)
        TOVANIC_CreateICCProfile(bitmap, nullptr, data, static_cast<int>(size));
      free(data);
    }
  }
}

// Decodes the primary image of the file held in memory; null on any failure.
TovanicBitmap* DecodePrimary(heif_context* context, const uint8_t* data, size_t size, int flags) {
  if (heif_context_read_from_memory(context, data, size, nullptr).code != heif_error_Ok)
    return nullptr;
  heif_image_handle* image = nullptr;
  if (heif_context_get_primary_image_handle(context, &image).code != heif_error_Ok) return nullptr;
  heif_decoding_options* options = heif_decoding_options_alloc();
  if (options == nullptr) {
    heif_image_handle_release(image);
    return nullptr;
  }
  options->ignore_transformations = 1;
  heif_image* decoded = nullptr;
  const heif_error error = heif_decode_image(image, &decoded, heif_colorspace_RGB,
                                             heif_chroma_interleaved_RGB, options);
  heif_decoding_options_free(options);
  TovanicBitmap* bitmap = nullptr;
  if (error.code == heif_error_Ok && decoded != nullptr) {
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(decoded, heif_channel_interleaved);
    const int height = heif_image_get_height(decoded, heif_channel_interleaved);
    if (plane != nullptr && width > 0 && height > 0 && stride >= width * 3) {
      bitmap = TOVANIC_CreateBitmap((flags & TOVANIC_LOAD_HEADER_ONLY) != 0, TOVANIC_IT_BITMAP,
                                    TOVANIC_ALPHA_NONE, 0, width, height, 24, 0, 0, 0, 0);
    }
    if (bitmap != nullptr) {
      ReadMetadata(image, bitmap);
      if (bitmap->has_pixels) {
        for (int y = 0; y < height; ++y) {
          const uint8_t* src = plane + static_cast<size_t>(y) * static_cast<size_t>(stride);
          uint8_t* dst = TOVANIC_GetScanLineTopDown(bitmap, y);
          for (int x = 0; x < width; ++x, src += 3, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
          }
        }
      }
    }
  }
  heif_image_release(decoded);
  heif_image_handle_release(image);
  return bitmap;
}

TovanicBitmap* Load(TovanicIO* io, void* handle, int /*page*/, int flags, void* /*data*/,
                    void* /*options*/) {
  if (io == nullptr || handle == nullptr) return nullptr;
  // The whole stream, from its absolute start.
  if (io->seek_proc(handle, 0, SEEK_END) != 0) return nullptr;
  const int64_t size = io->tell_proc(handle);
  if (size <= 0 || size > 0xFFFFFFFFll) return nullptr;
  uint8_t* buffer = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
  if (buffer == nullptr) return nullptr;
  io->seek_proc(handle, 0, SEEK_SET);
  TovanicBitmap* bitmap = nullptr;
  if (io->read_proc(buffer, 1, static_cast<unsigned>(size), handle) == static_cast<unsigned>(size)) {
    heif_context* context = heif_context_alloc();
    if (context != nullptr && heif_register_decoder(context, &kHevcDecoder).code != heif_error_Ok) {
      heif_context_free(context);
      context = nullptr;
    }
    if (context != nullptr) {
      bitmap = DecodePrimary(context, buffer, static_cast<size_t>(size), flags);
      heif_context_free(context);
    }
  }
  free(buffer);
  return bitmap;
}

bool Save(TovanicIO*, TovanicBitmap*, void*, int, int, void*, double) { return false; }

}  // namespace

void InitHEIF(Plugin* plugin, int /*format_id*/) {
  plugin->extension_proc = Extension;
  plugin->load_proc = Load;
  plugin->save_proc = Save;
  plugin->validate_proc = Validate;
}
