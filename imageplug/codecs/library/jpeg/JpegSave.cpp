// JPEG save: a grey, palette, RGB or CMYK bitmap encoded through libjpeg-turbo, followed by
// the JFIF extension thumbnail, comment, ICC profile, IPTC, XMP and EXIF markers.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imageplug/codecs/library/jpeg/JpegCodec.h"
#include "imageplug/codecs/library/jpeg/JpegGlue.h"
#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/MetadataStore.h"
#include "imageplug/core/TovanicIO.h"
#include "imageplug/core/metadata/ExifBlock.h"
#include "imageplug/core/metadata/IptcBlock.h"

namespace {

using namespace tovanic::jpeg;

const char kUnsupported[] =
    "only 32-bit, 24-bit highcolor or 8-bit greyscale/palette bitmaps can be saved as JPEG";
const char kMemoryFailed[] = "Memory allocation failed";
const char kThumbnailTooLarge[] =
    "Warning: attached thumbnail is %d bytes larger than maximum supported size - Thumbnail "
    "saving aborted";

// APP13 head of one IPTC piece: "Photoshop 3.0" and a zero, "8BIM", resource 0x0404, an
// empty name, then the 32-bit big-endian length of the piece.
constexpr uint8_t kPhotoshopHead[22] = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3',
                                        '.', '0', 0,   '8', 'B', 'I', 'M', 4,   4,   0,   0};
constexpr unsigned kIptcHeadLength = sizeof kPhotoshopHead + 4;
// Largest piece of the record block in one marker, with room for the pad byte.
constexpr unsigned kIptcMaxPiece = kMaxMarkerData - kIptcHeadLength - 1;

// Everything a save keeps across the jump back from an error exit. It lives in the frame of
// Save, outside the function that calls setjmp; the buffers are freed after the jump.
struct SaveState {
  jpeg_compress_struct cinfo;
  JpegErrorRecord error;
  TovanicIO* io;
  void* handle;
  TovanicBitmap* bitmap;
  int flags;
  int quality;
  int colorType;
  uint8_t* row;              // one converted scan line
  TovanicMemory* thumbnail;  // the encoded thumbnail
  uint8_t* iptc;             // the IPTC record block
  uint8_t* exif;             // the EXIF block
};

// Quality as an integer in 0..100 (truncated).
int ClampQuality(double quality) {
  if (!(quality > 0.0)) return 0;
  if (quality >= 100.0) return 100;
  return static_cast<int>(quality);
}

// Dots per metre as dots per inch in 16 bits.
UINT16 DotsPerInch(int32_t dotsPerMetre) {
  const int dpi = static_cast<int>(std::trunc(dotsPerMetre * 0.0254 + 0.5));
  return static_cast<UINT16>(static_cast<unsigned>(dpi) & 0xFFFFu);
}

bool Accepted(int bpp, int colorType) {
  switch (colorType) {
    case TOVANIC_CT_MINISWHITE:
    case TOVANIC_CT_MINISBLACK:
    case TOVANIC_CT_PALETTE:
      return bpp == 8;
    case TOVANIC_CT_RGB:
    case TOVANIC_CT_RGBALPHA:
      return bpp == 24 || bpp == 32;
    case TOVANIC_CT_CMYK:
      return bpp == 32;
    default:
      return false;
  }
}

// ---- Markers -------------------------------------------------------------------------------
// The functions below call the library: their locals all have trivial destructors.

void WriteBytes(j_compress_ptr cinfo, const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) jpeg_write_m_byte(cinfo, data[i]);
}

void WriteThumbnail(SaveState* s) {
  TovanicBitmap* thumbnail = TOVANIC_GetThumbnail(s->bitmap);
  if (thumbnail == nullptr) return;
  s->thumbnail = TOVANIC_OpenMemory(nullptr, 0);
  if (s->thumbnail == nullptr) return;
  TovanicIO io;
  SetMemoryIO(&io);
  if (!TOVANIC_SaveToHandle_Internal(FormatId(), thumbnail, &io, s->thumbnail, kSaveBare, 100))
    return;
  const int64_t size = s->thumbnail->length;
  if (size > kMaxJfxxThumbnail) {
    TOVANIC_OutputMessageProc(FormatId(), kThumbnailTooLarge,
                              static_cast<int>(size - kMaxJfxxThumbnail));
    return;
  }
  jpeg_write_m_header(&s->cinfo, kMarkerApp0, static_cast<unsigned>(size + 6));
  WriteBytes(&s->cinfo, reinterpret_cast<const uint8_t*>("JFXX"), 5);
  jpeg_write_m_byte(&s->cinfo, kJfxxJpeg);
  WriteBytes(&s->cinfo, s->thumbnail->data, static_cast<size_t>(size));
}

void WriteComment(SaveState* s) {
  TovanicMetadata* tag = nullptr;
  if (!TOVANIC_GetMetadata(TOVANIC_MD_COMMENTS, s->bitmap, "Comment", &tag) || tag == nullptr)
    return;
  const char* text = static_cast<const char*>(TOVANIC_GetTagValue(tag));
  if (text == nullptr) return;
  const size_t length = strnlen(text, TOVANIC_GetTagLength(tag));
  for (size_t at = 0; at < length; at += kMaxMarkerData) {
    const size_t piece = std::min<size_t>(length - at, kMaxMarkerData);
    jpeg_write_marker(&s->cinfo, kMarkerCom, reinterpret_cast<const JOCTET*>(text + at),
                      static_cast<unsigned>(piece));
  }
}

void WriteIccProfile(SaveState* s) {
  const TovanicICCProfile& icc = s->bitmap->icc;
  if (icc.data == nullptr || icc.length == 0) return;
  const size_t count = (static_cast<size_t>(icc.length) + kIccMaxPiece - 1) / kIccMaxPiece;
  if (count > 255) return;  // the sequence numbers hold one byte
  const uint8_t* data = static_cast<const uint8_t*>(icc.data);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = i * kIccMaxPiece;
    const size_t piece = std::min<size_t>(icc.length - at, kIccMaxPiece);
    jpeg_write_m_header(&s->cinfo, kMarkerApp2, static_cast<unsigned>(piece + kIccHeaderLength));
    WriteBytes(&s->cinfo, reinterpret_cast<const uint8_t*>(kIccIdentifier), 12);
    jpeg_write_m_byte(&s->cinfo, static_cast<int>(i + 1));
    jpeg_write_m_byte(&s->cinfo, static_cast<int>(count));
    WriteBytes(&s->cinfo, data + at, piece);
  }
}

// Size of the IPTC dataset at `at` (tag marker, record, dataset, length, value), or 0 when
// the bytes there are not a whole dataset.
unsigned DatasetSize(const uint8_t* block, unsigned length, unsigned at) {
  if (at + 5 > length || block[at] != 0x1C) return 0;
  const unsigned field = static_cast<unsigned>(block[at + 3] << 8 | block[at + 4]);
  uint64_t size = 5;
  if (field & 0x8000) {  // extended: the next (field & 0x7FFF) bytes hold the length
    const unsigned digits = field & 0x7FFF;
    if (digits > 4 || at + 5 + digits > length) return 0;
    uint64_t value = 0;
    for (unsigned i = 0; i < digits; ++i) value = value << 8 | block[at + 5 + i];
    size += digits + value;
  } else {
    size += field;
  }
  return size <= length - at ? static_cast<unsigned>(size) : 0;
}

// The piece of the block that starts at `at`: as many whole datasets as fit one marker, so
// that no dataset is split between two markers; a dataset too large for one marker is cut.
unsigned IptcPiece(const uint8_t* block, unsigned length, unsigned at) {
  unsigned end = at;
  while (end < length) {
    const unsigned size = DatasetSize(block, length, end);
    if (size == 0 || end - at + size > kIptcMaxPiece) break;
    end += size;
  }
  return end > at ? end - at : std::min(length - at, kIptcMaxPiece);
}

void WriteIptc(SaveState* s) {
  if (TOVANIC_GetMetadataCount(TOVANIC_MD_IPTC, s->bitmap) == 0) return;
  unsigned length = 0;
  if (!write_iptc_profile(s->bitmap, &s->iptc, &length) || s->iptc == nullptr) return;
  for (unsigned at = 0; at < length;) {
    const unsigned piece = IptcPiece(s->iptc, length, at);
    const unsigned pad = piece & 1;
    jpeg_write_m_header(&s->cinfo, kMarkerApp13, kIptcHeadLength + piece + pad);
    WriteBytes(&s->cinfo, kPhotoshopHead, sizeof kPhotoshopHead);
    jpeg_write_m_byte(&s->cinfo, 0);
    jpeg_write_m_byte(&s->cinfo, 0);
    jpeg_write_m_byte(&s->cinfo, static_cast<int>(piece >> 8));
    jpeg_write_m_byte(&s->cinfo, static_cast<int>(piece & 0xFF));
    WriteBytes(&s->cinfo, s->iptc + at, piece);
    if (pad) jpeg_write_m_byte(&s->cinfo, 0);
    at += piece;
  }
}

void WriteXmp(SaveState* s) {
  TovanicMetadata* tag = nullptr;
  if (!TOVANIC_GetMetadata(TOVANIC_MD_XMP, s->bitmap, "XMLPacket", &tag) || tag == nullptr)
    return;
  const void* value = TOVANIC_GetTagValue(tag);
  const uint32_t length = TOVANIC_GetTagLength(tag);
  if (value == nullptr || length < 1 || length > kXmpMaxPacket) return;
  jpeg_write_m_header(&s->cinfo, kMarkerApp1, length + kXmpIdentifierLength);
  WriteBytes(&s->cinfo, reinterpret_cast<const uint8_t*>(kXmpIdentifier), kXmpIdentifierLength);
  WriteBytes(&s->cinfo, static_cast<const uint8_t*>(value), length);
}

void WriteExif(SaveState* s) {
  unsigned length = 0;
  s->exif = jpeg_encode_exif_profile(s->bitmap, &length);
  if (s->exif == nullptr || length > kMaxMarkerData) return;
  jpeg_write_marker(&s->cinfo, kMarkerApp1, s->exif, length);
}

// ---- Encoding ------------------------------------------------------------------------------

// The scan line of image row y (from the top) as the library takes it.
JSAMPROW ScanLine(SaveState* s, int y) {
  TovanicBitmap* bitmap = s->bitmap;
  const int width = TOVANIC_GetWidth(bitmap);
  const uint8_t* src = TOVANIC_GetScanLineTopDown(bitmap, y);
  uint8_t* dst = s->row;
  switch (s->colorType) {
    case TOVANIC_CT_MINISBLACK:
      return const_cast<uint8_t*>(src);
    case TOVANIC_CT_MINISWHITE:
      for (int x = 0; x < width; ++x) dst[x] = static_cast<uint8_t>(255 - src[x]);
      return dst;
    case TOVANIC_CT_PALETTE: {
      const RGBQUAD* palette = TOVANIC_GetPalette(bitmap);
      for (int x = 0; x < width; ++x, dst += 3) {
        const RGBQUAD& c = palette[src[x]];
        dst[0] = c.rgbRed;
        dst[1] = c.rgbGreen;
        dst[2] = c.rgbBlue;
      }
      return s->row;
    }
    case TOVANIC_CT_CMYK:
      for (int i = 0; i < width * 4; ++i) dst[i] = static_cast<uint8_t>(255 - src[i]);
      return dst;
    default:  // RGB, with or without alpha
      if (TOVANIC_GetBPP(bitmap) == 32)
        ConvertLine32To24(bitmap, TOVANIC_GetHeight(bitmap) - 1 - y, dst);
      else
        memcpy(dst, src, static_cast<size_t>(width) * 3);
      for (int x = 0; x < width; ++x, dst += 3) std::swap(dst[0], dst[2]);
      return s->row;
  }
}

void Encode(SaveState* s) {
  jpeg_compress_struct& cinfo = s->cinfo;
  TovanicBitmap* bitmap = s->bitmap;
  jpeg_create_compress(&cinfo);
  jpeg_tovanic_dst(&cinfo, s->handle, s->io);
  cinfo.image_width = static_cast<JDIMENSION>(TOVANIC_GetWidth(bitmap));
  cinfo.image_height = static_cast<JDIMENSION>(TOVANIC_GetHeight(bitmap));
  switch (s->colorType) {
    case TOVANIC_CT_MINISWHITE:
    case TOVANIC_CT_MINISBLACK:
      cinfo.in_color_space = JCS_GRAYSCALE;
      cinfo.input_components = 1;
      break;
    case TOVANIC_CT_CMYK:
      cinfo.in_color_space = JCS_CMYK;
      cinfo.input_components = 4;
      break;
    default:
      cinfo.in_color_space = JCS_RGB;
      cinfo.input_components = 3;
      break;
  }
  jpeg_set_defaults(&cinfo);
  if (s->flags & kSaveProgressive) jpeg_simple_progression(&cinfo);
  if (s->flags & kSaveOptimize) cinfo.optimize_coding = TRUE;

  cinfo.density_unit = 1;
  cinfo.X_density = DotsPerInch(bitmap->header.biXPelsPerMeter);
  cinfo.Y_density = DotsPerInch(bitmap->header.biYPelsPerMeter);

  if (TOVANIC_GetThumbnail(bitmap) != nullptr) {
    cinfo.write_JFIF_header = TRUE;
    cinfo.JFIF_major_version = 1;
    cinfo.JFIF_minor_version = 2;
  }
  if (s->flags & kSaveBare) {
    cinfo.write_JFIF_header = FALSE;
    cinfo.write_Adobe_marker = FALSE;
  }

  if (cinfo.in_color_space == JCS_RGB) {
    int h = 0, v = 0;
    if (s->flags & kSaveSubsampling411) {
      h = 4, v = 1;
    } else if (s->flags & kSaveSubsampling420) {
      h = 2, v = 2;
    } else if (s->flags & kSaveSubsampling422) {
      h = 2, v = 1;
    } else if (s->flags & kSaveSubsampling444) {
      h = 1, v = 1;
    }
    if (h != 0) {
      cinfo.comp_info[0].h_samp_factor = h;
      cinfo.comp_info[0].v_samp_factor = v;
      for (int c = 1; c < 3; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
      }
    }
  }
  if (s->quality == 100) {
    for (int c = 0; c < std::min(3, cinfo.num_components); ++c) {
      cinfo.comp_info[c].h_samp_factor = 1;
      cinfo.comp_info[c].v_samp_factor = 1;
    }
  }
  jpeg_set_quality(&cinfo, s->quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);

  if (!(s->flags & kSaveBare)) {
    WriteThumbnail(s);
    WriteComment(s);
    WriteIccProfile(s);
    WriteIptc(s);
    WriteXmp(s);
    WriteExif(s);
  }

  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = ScanLine(s, static_cast<int>(cinfo.next_scanline));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
}

// The one function that saves the jump context; an error exit returns here with false.
bool RunGuarded(SaveState* s) {
  if (setjmp(s->error.jump)) return false;
  Encode(s);
  return true;
}

}  // namespace

namespace tovanic::jpeg {

bool Save(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int flags, double quality) {
  if (io == nullptr || bitmap == nullptr || handle == nullptr || !TOVANIC_HasPixels(bitmap))
    return false;
  const int bpp = TOVANIC_GetBPP(bitmap);
  const int colorType = TOVANIC_GetColorType(bitmap);
  if (!Accepted(bpp, colorType)) {
    TOVANIC_OutputMessageProc(FormatId(), kUnsupported);
    return false;
  }
  SaveState s;
  memset(&s, 0, sizeof s);
  s.cinfo.err = InitJpegErrorRecord(&s.error, jpeg_error_exit_jump, jpeg_output_message);
  s.io = io;
  s.handle = handle;
  s.bitmap = bitmap;
  s.flags = flags;
  s.quality = ClampQuality(quality);
  s.colorType = colorType;
  if (colorType != TOVANIC_CT_MINISBLACK) {
    s.row = static_cast<uint8_t*>(malloc(static_cast<size_t>(TOVANIC_GetWidth(bitmap)) * 4 + 4));
    if (s.row == nullptr) {
      TOVANIC_OutputMessageProc(FormatId(), kMemoryFailed);
      return false;
    }
  }
  bool ok = false;
  try {
    ok = RunGuarded(&s);
  } catch (...) {
    ok = false;
  }
  jpeg_destroy_compress(&s.cinfo);
  free(s.row);
  free(s.iptc);
  free(s.exif);
  TOVANIC_CloseMemory(s.thumbnail);
  return ok;
}

}  // namespace tovanic::jpeg
