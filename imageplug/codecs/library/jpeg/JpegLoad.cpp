// JPEG load: pixels through libjpeg-turbo, then the file's resolution, comments, EXIF,
// IPTC, XMP, ICC profile and JFIF extension thumbnail.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "imageplug/codecs/library/jpeg/JpegCodec.h"
#include "imageplug/codecs/library/jpeg/JpegGlue.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/MetadataStore.h"
#include "imageplug/core/TovanicIO.h"
#include "imageplug/core/metadata/ExifBlock.h"
#include "imageplug/core/metadata/IptcBlock.h"

namespace {

using namespace tovanic::jpeg;

const char kDibFailed[] =
    "DIB allocation failed, maybe caused by an invalid image size or by a lack of memory";
const char kInvalidData[] = "Invalid data";
const char kNonStandardJfxx[] = "Warning: non-standard JFXX segment";

constexpr uint16_t kCommentId = 0xFE;
constexpr uint16_t kXmpId = 0xE1;

// Loads of thumbnails running inside a load on this thread. A thumbnail's own thumbnails
// (JFIF extension or EXIF) are not read, so nested files cannot exhaust the stack.
thread_local int t_nesting = 0;

struct NestingGuard {
  NestingGuard() { ++t_nesting; }
  ~NestingGuard() { --t_nesting; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

// Everything a load keeps across the jump back from an error exit. It lives in the frame of
// Load, outside the function that calls setjmp.
struct LoadState {
  jpeg_decompress_struct cinfo;
  JpegErrorRecord error;
  TovanicIO* io;
  void* handle;
  int flags;
  TovanicBitmap* bitmap;
  JDIMENSION rows;      // scan lines stored in the bitmap
  const char* failure;  // text of a failure raised by the load itself
};

// ---- Metadata ------------------------------------------------------------------------------

// Stores an ASCII tag; length counts what the value holds (SetTagValue adds a zero).
void StoreAscii(TovanicBitmap* bitmap, TOVANIC_MDMODEL model, const char* key, uint16_t id,
                const void* value, uint32_t length) {
  TovanicMetadata* tag = TOVANIC_CreateTag();
  if (tag == nullptr) return;
  if (TOVANIC_SetTagKey(tag, key) && TOVANIC_SetTagID(tag, id) &&
      TOVANIC_SetTagType(tag, TOVANIC_MDT_ASCII) && TOVANIC_SetTagCount(tag, length) &&
      TOVANIC_SetTagLength(tag, length) && TOVANIC_SetTagValue(tag, value))
    TOVANIC_SetMetadata(model, bitmap, key, tag);
  TOVANIC_DeleteTag(tag);
}

// A COM marker: its bytes and a terminating zero, counted.
void StoreComment(TovanicBitmap* bitmap, const uint8_t* data, unsigned length) {
  try {
    std::vector<uint8_t> text(data, data + length);
    text.push_back(0);
    StoreAscii(bitmap, TOVANIC_MD_COMMENTS, "Comment", kCommentId, text.data(), length + 1);
  } catch (const std::bad_alloc&) {
  }
}

bool IsXmp(const uint8_t* data, unsigned length) {
  return length >= kXmpIdentifierLength + 1 &&
         memcmp(data, kXmpIdentifier, kXmpIdentifierLength - 1) == 0;
}

// An RGB thumbnail of the JFIF extension: width, height, then rows of R, G, B from the top.
// Null for inconsistent sizes; "Invalid data" when the bitmap cannot be made.
TovanicBitmap* RgbThumbnail(const uint8_t* data, unsigned length) {
  if (length < 9) return nullptr;
  const unsigned width = data[6], height = data[7];
  if (width == 0 || height == 0 || length != width * height * 3 + 8) return nullptr;
  TovanicBitmap* thumbnail = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_NONE, 0,
                                                  static_cast<int>(width),
                                                  static_cast<int>(height), 24, 0, 0, 0, 0);
  if (thumbnail == nullptr) {
    TOVANIC_OutputMessageProc(FormatId(), kInvalidData);
    return nullptr;
  }
  const uint8_t* rgb = data + 8;
  for (unsigned y = 0; y < height; ++y) {
    uint8_t* row = TOVANIC_GetScanLineTopDown(thumbnail, static_cast<int>(y));
    for (unsigned x = 0; x < width; ++x, rgb += 3, row += 3) {
      row[0] = rgb[2];
      row[1] = rgb[1];
      row[2] = rgb[0];
    }
  }
  return thumbnail;
}

// A JPEG thumbnail of the JFIF extension, decoded through the registry.
TovanicBitmap* JpegThumbnail(const uint8_t* data, unsigned length) {
  TovanicMemory stream{};
  stream.length = length;
  stream.capacity = length;
  stream.data = const_cast<uint8_t*>(data);
  TovanicIO io;
  SetMemoryIO(&io);
  return TOVANIC_LoadFromHandle_Internal(FormatId(), &io, &stream, TOVANIC_LOAD_FORMAT_OPTION,
                                         false, nullptr, 1.0f, false);
}

void ReadJfxx(const jpeg_decompress_struct& cinfo, TovanicBitmap* bitmap, const uint8_t* data,
              unsigned length) {
  if (!cinfo.saw_JFIF_marker || cinfo.JFIF_minor_version < 2)
    TOVANIC_OutputMessageProc(FormatId(), kNonStandardJfxx);
  if (length < 6 || t_nesting > 1) return;
  TovanicBitmap* thumbnail = nullptr;
  if (data[5] == kJfxxJpeg)
    thumbnail = JpegThumbnail(data + 6, length - 6);
  else if (data[5] == kJfxxRgb)
    thumbnail = RgbThumbnail(data, length);
  else
    return;  // palette thumbnails are not read
  TOVANIC_SetThumbnail(bitmap, thumbnail);
  TOVANIC_Unload(thumbnail);
}

// Walks the kept markers in file order. No library call runs here.
void ReadMarkers(const jpeg_decompress_struct& cinfo, TovanicBitmap* bitmap) {
  NestingGuard nesting;
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
    const uint8_t* data = m->data;
    const unsigned length = m->data_length;
    if (data == nullptr && length != 0) continue;
    switch (m->marker) {
      case kMarkerApp0:
        if (length >= 5 && memcmp(data, "JFXX", 5) == 0) ReadJfxx(cinfo, bitmap, data, length);
        break;
      case kMarkerApp1:
        if (t_nesting <= 1) jpeg_read_exif_profile(bitmap, data, length);
        if (IsXmp(data, length)) {
          try {
            StoreAscii(bitmap, TOVANIC_MD_XMP, "XMLPacket", kXmpId, data + kXmpIdentifierLength,
                       length - kXmpIdentifierLength);
          } catch (const std::bad_alloc&) {
          }
        }
        break;
      case kMarkerApp13:
        read_iptc_profile(bitmap, data, length);
        break;
      case kMarkerCom:
        StoreComment(bitmap, data, length);
        break;
      default:
        break;
    }
  }
}

// Dots per metre of an EXIF main resolution tag (RATIONAL only, taken as dots per inch);
// 0 when absent, zero or not representable.
int ExifDotsPerMetre(TovanicBitmap* bitmap, const char* key) {
  TovanicMetadata* tag = nullptr;
  if (!TOVANIC_GetMetadata(TOVANIC_MD_EXIF_MAIN, bitmap, key, &tag) || tag == nullptr) return 0;
  const void* value = TOVANIC_GetTagValue(tag);
  if (TOVANIC_GetTagType(tag) != TOVANIC_MDT_RATIONAL || TOVANIC_GetTagLength(tag) < 8 ||
      value == nullptr)
    return 0;
  uint32_t pair[2];
  memcpy(pair, value, sizeof pair);
  if (pair[0] == 0 || pair[1] == 0) return 0;
  const float dpi = static_cast<float>(pair[0]) / static_cast<float>(pair[1]);
  const double dpm = dpi / 0.0254 + 0.5;
  if (!(dpm < 2147483648.0)) return 0;
  return static_cast<int>(dpm);
}

// ---- Decoding ------------------------------------------------------------------------------
// The functions below call the library: their locals all have trivial destructors.

void ReadIccProfile(LoadState* s) {
  JOCTET* profile = nullptr;
  unsigned length = 0;
  if (jpeg_read_icc_profile(&s->cinfo, &profile, &length) && profile != nullptr && length > 0)
    TOVANIC_CreateICCProfile(s->bitmap, nullptr, profile, static_cast<int>(length));
  free(profile);
}

void ReadResolution(LoadState* s) {
  jpeg_decompress_struct& cinfo = s->cinfo;
  if (cinfo.density_unit == 1) {
    s->bitmap->header.biXPelsPerMeter = static_cast<int32_t>(cinfo.X_density / 0.0254 + 0.5);
    s->bitmap->header.biYPelsPerMeter = static_cast<int32_t>(cinfo.Y_density / 0.0254 + 0.5);
  } else if (cinfo.density_unit == 2) {
    s->bitmap->header.biXPelsPerMeter = cinfo.X_density * 100;
    s->bitmap->header.biYPelsPerMeter = cinfo.Y_density * 100;
  }
}

// Without a JFIF density in dots per inch or centimetre, the EXIF resolution applies.
void ReadExifResolution(LoadState* s) {
  if (s->cinfo.density_unit == 1 || s->cinfo.density_unit == 2) return;
  int x = ExifDotsPerMetre(s->bitmap, "XResolution");
  int y = ExifDotsPerMetre(s->bitmap, "YResolution");
  if (x == 0 && y == 0) return;
  if (x == 0) x = y;
  if (y == 0) y = x;
  s->bitmap->header.biXPelsPerMeter = x;
  s->bitmap->header.biYPelsPerMeter = y;
}

void ReadPixels(LoadState* s) {
  jpeg_decompress_struct& cinfo = s->cinfo;
  const size_t samples = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
  if (cinfo.out_color_space == JCS_CMYK) {
    JSAMPARRAY buffer = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                   JPOOL_IMAGE,
                                                   static_cast<JDIMENSION>(samples), 1);
    while (cinfo.output_scanline < cinfo.output_height) {
      const int y = static_cast<int>(cinfo.output_scanline);
      if (jpeg_read_scanlines(&cinfo, buffer, 1) != 1) break;
      uint8_t* row = TOVANIC_GetScanLineTopDown(s->bitmap, y);
      for (size_t i = 0; i < samples; ++i) row[i] = static_cast<uint8_t>(255 - buffer[0][i]);
      ++s->rows;
    }
  } else {
    const bool swap = cinfo.out_color_space != JCS_EXT_BGR &&
                      (cinfo.output_components == 3 || cinfo.output_components == 4);
    const size_t step = static_cast<size_t>(cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = TOVANIC_GetScanLineTopDown(s->bitmap, static_cast<int>(cinfo.output_scanline));
      if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
      if (swap) {
        for (size_t i = 0; i < samples; i += step) {
          const uint8_t red = row[i];
          row[i] = row[i + 2];
          row[i + 2] = red;
        }
      }
      ++s->rows;
    }
  }
  jpeg_finish_decompress(&cinfo);
}

bool Decode(LoadState* s) {
  jpeg_decompress_struct& cinfo = s->cinfo;
  jpeg_create_decompress(&cinfo);
  jpeg_tovanic_src(&cinfo, s->handle, s->io);
  jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
  for (int m = 0; m < 16; ++m) jpeg_save_markers(&cinfo, JPEG_APP0 + m, 0xFFFF);

  jpeg_read_header(&cinfo, TRUE);
  cinfo.scale_num = 1;
  cinfo.scale_denom = 1;
  if (!(s->flags & kLoadAccurate)) {
    cinfo.dct_method = JDCT_IFAST;
    cinfo.do_fancy_upsampling = FALSE;
  }
  if (s->flags & kLoadGrey)
    cinfo.out_color_space = JCS_GRAYSCALE;
  else if (cinfo.out_color_space == JCS_RGB)
    cinfo.out_color_space = JCS_EXT_BGR;  // the bitmap's order, with no pass of its own
  // A header-only load computes the output layout without starting the decoder, which would
  // allocate its whole-image buffers (for a progressive file, every coefficient).
  const bool headerOnly = (s->flags & TOVANIC_LOAD_HEADER_ONLY) != 0;
  if (headerOnly)
    jpeg_calc_output_dimensions(&cinfo);
  else
    jpeg_start_decompress(&cinfo);

  const int width = static_cast<int>(cinfo.output_width);
  const int height = static_cast<int>(cinfo.output_height);
  if (cinfo.out_color_space == JCS_CMYK) {
    s->bitmap = TOVANIC_CreateBitmap(headerOnly, TOVANIC_IT_CMYK, TOVANIC_ALPHA_NONE, 0, width,
                                     height, 32, 0, 0, 0, 0);
  } else {
    s->bitmap = TOVANIC_CreateBitmap(headerOnly, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_NONE, 0, width,
                                     height, 8 * cinfo.output_components, 0, 0, 0, 0);
  }
  if (s->bitmap == nullptr) {
    s->failure = kDibFailed;
    return false;
  }
  if (cinfo.output_components == 1) {
    for (int i = 0; i < 256; ++i) {
      const uint8_t v = static_cast<uint8_t>(i);
      s->bitmap->palette[i] = RGBQUAD{v, v, v, 255};
    }
  }

  ReadResolution(s);
  ReadMarkers(cinfo, s->bitmap);
  ReadIccProfile(s);
  ReadExifResolution(s);
  if (!headerOnly) ReadPixels(s);
  return true;
}

// The one function that saves the jump context; an error exit returns here with false.
bool RunGuarded(LoadState* s) {
  if (setjmp(s->error.jump)) return false;
  return Decode(s);
}

}  // namespace

namespace tovanic::jpeg {

TovanicBitmap* Load(TovanicIO* io, void* handle, int flags) {
  if (io == nullptr || handle == nullptr) return nullptr;
  LoadState s;
  memset(&s, 0, sizeof s);
  s.cinfo.err = InitJpegErrorRecord(&s.error, jpeg_error_exit_jump, jpeg_output_message);
  s.io = io;
  s.handle = handle;
  s.flags = flags;
  bool ok = false;
  try {
    ok = RunGuarded(&s);
  } catch (...) {
    ok = false;
  }
  jpeg_destroy_decompress(&s.cinfo);
  if (ok) return s.bitmap;
  if (s.failure != nullptr) TOVANIC_OutputMessageProc(FormatId(), s.failure);
  // Rows decoded before the failure are kept; the rest of the bitmap stays zero.
  if (s.bitmap != nullptr && s.rows > 0) return s.bitmap;
  TOVANIC_Unload(s.bitmap);
  return nullptr;
}

}  // namespace tovanic::jpeg
