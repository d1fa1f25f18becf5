// The TIFF plug-in's Save: one bitmap as one directory (and its thumbnail as a sub-directory)
// through the libtiff handle that Open made for writing or appending. The layout follows the
// bitmap's type, depth, colour type and alpha; the compression the save flags; the rows are
// written from the top, one scan line at a time.
#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "imageplug/codecs/library/tiff/TiffClientIO.h"
#include "imageplug/codecs/library/tiff/TiffPlugin.h"
#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/MetadataStore.h"
#include "imageplug/core/metadata/IptcBlock.h"

namespace tovanic::tiffcodec {

namespace {

const char kMemory[] = "Memory allocation failed";

// Bytes of encoded data libtiff gathers before writing them to the stream.
constexpr uint64_t kRawBufferSize = 256 * 1024;

// Save flags.
constexpr int kFlagCcittRle = 0x0002;
constexpr int kFlagPackBits = 0x0100;
constexpr int kFlagDeflate = 0x0200;
constexpr int kFlagAdobeDeflate = 0x0400;
constexpr int kFlagNone = 0x0800;
constexpr int kFlagG3 = 0x1000;
constexpr int kFlagG4 = 0x2000;
constexpr int kFlagLzw = 0x4000;
constexpr int kFlagJpeg = 0x8000;
constexpr int kFlagLogLuv = 0x10000;
constexpr int kFlagBitonal = 0x20000;

// What a page is written as.
struct PageLayout {
  uint16_t samples = 1;
  uint16_t bitsPerSample = 8;
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t sampleFormat = 0;  // 0: not written
  std::vector<uint16_t> extraSamples;
  bool alphaPairs = false;  // 8-bit palette with transparency: value and alpha per pixel
  bool dropAlpha = false;   // 32-bit pixels written as 24 bits
  uint16_t compression = COMPRESSION_NONE;
};

int Bpp(const TovanicBitmap* b) { return b->header.biBitCount; }
uint32_t Width(const TovanicBitmap* b) { return static_cast<uint32_t>(b->header.biWidth); }
uint32_t Height(const TovanicBitmap* b) { return static_cast<uint32_t>(b->header.biHeight); }

bool PaletteHasAlpha(TovanicBitmap* b) {
  const unsigned entries = TOVANIC_GetColorsUsed(b);
  if (b->palette == nullptr) return false;
  for (unsigned i = 0; i < entries; ++i)
    if (b->palette[i].rgbReserved < 255) return true;
  return false;
}

bool EveryAlphaOpaque(TovanicBitmap* b) {
  const uint32_t width = Width(b);
  for (uint32_t y = 0; y < Height(b); ++y) {
    const uint8_t* p = TOVANIC_GetScanLineTopDown(b, static_cast<int>(y));
    for (uint32_t x = 0; x < width; ++x)
      if (p[4 * x + 3] != 255) return false;
  }
  return true;
}

// The first byte of a main-model tag's value; false when the bitmap lacks the tag.
bool FirstByte(TovanicBitmap* b, const char* key, uint8_t* out) {
  TovanicMetadata* tag = nullptr;
  if (!TOVANIC_GetMetadata(TOVANIC_MD_EXIF_MAIN, b, key, &tag) || tag == nullptr) return false;
  const void* value = TOVANIC_GetTagValue(tag);
  if (value == nullptr || TOVANIC_GetTagLength(tag) == 0) return false;
  *out = *static_cast<const uint8_t*>(value);
  return true;
}

uint16_t PhotometricOf(TovanicBitmap* b) {
  switch (TOVANIC_GetColorType(b)) {
    case TOVANIC_CT_MINISWHITE:
      return PHOTOMETRIC_MINISWHITE;
    case TOVANIC_CT_PALETTE:
      return PHOTOMETRIC_PALETTE;
    case TOVANIC_CT_CMYK:
      return PHOTOMETRIC_SEPARATED;
    case TOVANIC_CT_RGB:
    case TOVANIC_CT_RGBALPHA:
      return PHOTOMETRIC_RGB;
    default:
      return PHOTOMETRIC_MINISBLACK;
  }
}

// Samples, depth, photometric and sample format by image type (before the compression).
PageLayout ChooseLayout(TovanicBitmap* b, int flags) {
  PageLayout l;
  const int bpp = Bpp(b);
  switch (b->image_type) {
    case TOVANIC_IT_BITMAP: {
      l.sampleFormat = SAMPLEFORMAT_UINT;
      l.photometric = PhotometricOf(b);
      if (bpp == 24) {
        l.samples = 3;
      } else if (bpp == 32) {
        l.dropAlpha = b->alpha_type == TOVANIC_ALPHA_NONE || EveryAlphaOpaque(b);
        l.samples = l.dropAlpha ? 3 : 4;
      } else if (bpp == 1 || bpp == 4 || bpp == 8) {
        l.samples = 1;
        if (bpp == 8 && PaletteHasAlpha(b)) {
          l.samples = 2;
          l.alphaPairs = true;
        }
      } else {
        // The routing brings every other depth to 24 bits.
        throw "Unsupported pixel format";
      }
      l.bitsPerSample = static_cast<uint16_t>(bpp <= 8 ? bpp : 8);
      if (l.samples == 4 && l.photometric == PHOTOMETRIC_RGB) {
        const uint16_t kind = b->alpha_type == TOVANIC_ALPHA_STRAIGHT ? EXTRASAMPLE_UNASSALPHA
                              : b->alpha_type == TOVANIC_ALPHA_PREMULTIPLIED
                                  ? EXTRASAMPLE_ASSOCALPHA
                                  : EXTRASAMPLE_UNSPECIFIED;
        l.extraSamples.push_back(kind);
      }
      break;
    }
    case TOVANIC_IT_UINT16:
    case TOVANIC_IT_UINT32:
      l.bitsPerSample = static_cast<uint16_t>(bpp);
      l.sampleFormat = SAMPLEFORMAT_UINT;
      break;
    case TOVANIC_IT_INT16:
    case TOVANIC_IT_INT32:
      // 64-bit signed samples would not load back as signed grey.
      if (bpp > 32) throw "Unsupported pixel format";
      l.bitsPerSample = static_cast<uint16_t>(bpp);
      l.sampleFormat = SAMPLEFORMAT_INT;
      break;
    case TOVANIC_IT_FLOAT:
    case TOVANIC_IT_DOUBLE:
      l.bitsPerSample = static_cast<uint16_t>(bpp);
      l.sampleFormat = SAMPLEFORMAT_IEEEFP;
      break;
    case TOVANIC_IT_COMPLEX:
      l.bitsPerSample = static_cast<uint16_t>(bpp);
      l.sampleFormat = SAMPLEFORMAT_COMPLEXIEEEFP;
      break;
    case TOVANIC_IT_RGB16:
      l.samples = 3, l.bitsPerSample = 16, l.photometric = PHOTOMETRIC_RGB;
      l.sampleFormat = SAMPLEFORMAT_UINT;
      break;
    case TOVANIC_IT_RGBA16:
      l.samples = 4, l.bitsPerSample = 16, l.photometric = PHOTOMETRIC_RGB;
      l.sampleFormat = SAMPLEFORMAT_UINT;
      l.extraSamples.push_back(EXTRASAMPLE_UNASSALPHA);
      break;
    case TOVANIC_IT_RGBF:
      l.samples = 3, l.bitsPerSample = 32;
      l.photometric = (flags & kFlagLogLuv) ? PHOTOMETRIC_LOGLUV : PHOTOMETRIC_RGB;
      l.sampleFormat = SAMPLEFORMAT_IEEEFP;
      break;
    case TOVANIC_IT_RGBAF:
      l.samples = 4, l.bitsPerSample = 32, l.photometric = PHOTOMETRIC_RGB;
      l.sampleFormat = SAMPLEFORMAT_IEEEFP;
      break;
    case TOVANIC_IT_CMYK:
      l.samples = 4, l.bitsPerSample = 8, l.photometric = PHOTOMETRIC_SEPARATED;
      break;
    case TOVANIC_IT_CMYKA:
      l.samples = 5, l.bitsPerSample = 8, l.photometric = PHOTOMETRIC_SEPARATED;
      l.extraSamples.push_back(EXTRASAMPLE_ASSOCALPHA);
      break;
    case TOVANIC_IT_CMYK16:
      l.samples = 4, l.bitsPerSample = 16, l.photometric = PHOTOMETRIC_SEPARATED;
      break;
    case TOVANIC_IT_CMYKA16:
      l.samples = 5, l.bitsPerSample = 16, l.photometric = PHOTOMETRIC_SEPARATED;
      l.extraSamples.push_back(EXTRASAMPLE_ASSOCALPHA);
      break;
    default:
      throw "Unsupported pixel format";
  }
  return l;
}

// The first rule of the flag table that applies.
uint16_t ChooseCompression(const PageLayout& l, int flags) {
  const int bits = l.samples * l.bitsPerSample;
  if (l.photometric == PHOTOMETRIC_LOGLUV) return COMPRESSION_SGILOG;
  if (flags & kFlagBitonal) {
    if (l.bitsPerSample == 1)
      return l.photometric == PHOTOMETRIC_PALETTE ? COMPRESSION_LZW : COMPRESSION_CCITTFAX4;
    return COMPRESSION_LZW;
  }
  if (flags & kFlagPackBits) return COMPRESSION_PACKBITS;
  if (flags & kFlagCcittRle) return bits == 1 ? COMPRESSION_CCITTRLE : COMPRESSION_PACKBITS;
  if (flags & kFlagDeflate) return COMPRESSION_DEFLATE;
  if (flags & kFlagAdobeDeflate) return COMPRESSION_ADOBE_DEFLATE;
  if (flags & kFlagNone) return COMPRESSION_NONE;
  if ((flags & kFlagG3) && bits == 1) return COMPRESSION_CCITTFAX3;
  if ((flags & kFlagG4) && bits == 1) return COMPRESSION_CCITTFAX4;
  if (flags & kFlagLzw) return COMPRESSION_LZW;
  if (flags & kFlagJpeg)
    return bits == 24 || (bits == 8 && l.photometric != PHOTOMETRIC_PALETTE) ? COMPRESSION_JPEG
                                                                             : COMPRESSION_LZW;
  switch (bits) {
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
    case 48:
    case 64:
    case 96:
    case 128:
      return COMPRESSION_LZW;
    case 1:
      return COMPRESSION_CCITTFAX4;
    default:
      return COMPRESSION_NONE;
  }
}

uint16_t ChoosePredictor(TovanicBitmap* b, const PageLayout& l) {
  const int bits = l.samples * l.bitsPerSample;
  uint8_t requested = 0;
  if (FirstByte(b, "Predictor", &requested)) {
    const bool fits = l.bitsPerSample == 8 || l.bitsPerSample == 16 || l.bitsPerSample == 32;
    return requested == PREDICTOR_HORIZONTAL && fits ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE;
  }
  return (l.bitsPerSample == 8 || l.bitsPerSample == 16) && bits >= 8 &&
                 l.photometric != PHOTOMETRIC_PALETTE
             ? PREDICTOR_HORIZONTAL
             : PREDICTOR_NONE;
}

// Sets a counted field with the count type libtiff defines for it (16 or 32 bits), in
// units of the field's own type.
void SetCounted(TIFF* tif, uint32_t tag, const void* data, uint64_t bytes) {
  const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
  if (field == nullptr || !TIFFFieldPassCount(field)) return;
  const int width = TIFFDataWidth(TIFFFieldDataType(field));
  if (width <= 0) return;
  const uint64_t count = bytes / static_cast<unsigned>(width);
  if (TIFFFieldWriteCount(field) == TIFF_VARIABLE2) {
    if (count > UINT32_MAX) return;
    TIFFSetField(tif, tag, static_cast<uint32_t>(count), data);
  } else {
    if (count > 0xFFFF) return;
    TIFFSetField(tif, tag, static_cast<int>(count), data);
  }
}

// IPTC as RichTIFFIPTC: the block padded with zeros to the next multiple of 4 bytes (a
// multiple of 4 gains 4). libtiff writes it as bytes, in the order the block holds them.
void WriteIptc(TIFF* tif, TovanicBitmap* b) {
  if (TOVANIC_GetMetadataCount(TOVANIC_MD_IPTC, b) == 0) return;
  uint8_t* block = nullptr;
  unsigned length = 0;
  if (!write_iptc_profile(b, &block, &length) || block == nullptr) {
    free(block);
    return;
  }
  std::vector<uint8_t> padded((static_cast<size_t>(length) & ~size_t{3}) + 4, 0);
  memcpy(padded.data(), block, length);
  free(block);
  SetCounted(tif, TIFFTAG_RICHTIFFIPTC, padded.data(), padded.size());
}

void WriteXmp(TIFF* tif, TovanicBitmap* b) {
  TovanicMetadata* tag = nullptr;
  if (!TOVANIC_GetMetadata(TOVANIC_MD_XMP, b, "XMLPacket", &tag) || tag == nullptr) return;
  const void* value = TOVANIC_GetTagValue(tag);
  const uint32_t length = TOVANIC_GetTagLength(tag);
  if (value == nullptr || length == 0) return;
  SetCounted(tif, TIFFTAG_XMLPACKET, value, length);
}

// Dots per inch from dots per metre, rounded.
float Dpi(int32_t dotsPerMetre) {
  return static_cast<float>(std::trunc(dotsPerMetre * 0.0254 + 0.5));
}

// One row of the image (from the top) as the page stores it.
void ConvertRow(TovanicBitmap* b, const PageLayout& l, bool invert, const uint8_t* src,
                uint8_t* dst, uint64_t bytes) {
  const uint32_t width = Width(b);
  if (b->image_type == TOVANIC_IT_BITMAP) {
    const int bpp = Bpp(b);
    if (l.alphaPairs) {
      const unsigned entries = TOVANIC_GetColorsUsed(b);
      for (uint32_t x = 0; x < width; ++x) {
        dst[2 * x] = src[x];
        dst[2 * x + 1] = src[x] < entries ? b->palette[src[x]].rgbReserved : 0;
      }
    } else if (bpp <= 8) {
      memcpy(dst, src, bytes);
      if (invert)
        for (uint64_t i = 0; i < bytes; ++i) dst[i] = static_cast<uint8_t>(~dst[i]);
    } else if (bpp == 24 || l.dropAlpha) {
      const int step = bpp / 8;
      for (uint32_t x = 0; x < width; ++x, src += step, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
      }
    } else {
      for (uint32_t x = 0; x < width; ++x, src += 4, dst += 4) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = src[3];
      }
    }
    return;
  }
  if (l.photometric == PHOTOMETRIC_LOGLUV) {
    tiff_ConvertLineRGBToXYZ(reinterpret_cast<float*>(dst), reinterpret_cast<const float*>(src),
                             static_cast<int>(width));
    return;
  }
  memcpy(dst, src, bytes);
}

// A page that fails once libtiff holds its directory leaves in the handle what no public call
// takes back: the page's fields and strip tables, and an encoder that may still hold the end of
// a strip. Whatever used the handle next would carry them into the file or trip over them: the
// next page would be written with them, TIFFClose would write the failed directory, and the EXIF
// directories written when a file is closed are made over it, which drops its strip tables
// (they leak) and leaves the encoder's last bytes to be flushed into tables that are gone. So
// the handle is closed at once, with every write of its flush refused: nothing more reaches the
// file, which takes no more pages.
class FailedPageGuard {
 public:
  explicit FailedPageGuard(TiffClientData* client) : client_(client) {}
  ~FailedPageGuard() {
    if (client_ == nullptr) return;
    client_->position_lost = true;
    TIFFClose(client_->tiff);
    client_->tiff = nullptr;
  }
  void Written() { client_ = nullptr; }
  FailedPageGuard(const FailedPageGuard&) = delete;
  FailedPageGuard& operator=(const FailedPageGuard&) = delete;

 private:
  TiffClientData* client_;
};

bool SavePage(TovanicIO* io, TovanicBitmap* b, int page, int flags, TiffClientData* client,
              double quality, bool thumbnail, bool pageByPage, bool hasThumbnail) {
  client->io = io;
  TIFF* tif = client->tiff;
  if (tif == nullptr) return false;
  if (!b->has_pixels || b->bits == nullptr) return false;
  const uint32_t width = Width(b), height = Height(b);

  PageLayout l = ChooseLayout(b, flags);
  l.compression = ChooseCompression(l, flags);
  const int bits = l.samples * l.bitsPerSample;
  // Only a JPEG page is stored as YCbCr: libtiff's JPEG codec makes the samples.
  const bool ycbcr = bits == 24 && b->image_type == TOVANIC_IT_BITMAP &&
                     (flags & kFlagJpeg) != 0 && l.compression == COMPRESSION_JPEG;
  if (ycbcr) l.photometric = PHOTOMETRIC_YCBCR;
  const bool fax = l.compression == COMPRESSION_CCITTFAX3 || l.compression == COMPRESSION_CCITTFAX4;
  const bool invert = fax && l.photometric == PHOTOMETRIC_MINISBLACK;
  const uint16_t photometric = invert ? PHOTOMETRIC_MINISWHITE : l.photometric;

  FailedPageGuard guard(client);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<int>(l.samples));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<int>(l.bitsPerSample));
  if (l.sampleFormat != 0) TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, static_cast<int>(l.sampleFormat));
  if (!l.extraSamples.empty())
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<int>(l.extraSamples.size()),
                 l.extraSamples.data());
  if (b->icc.length > 0 && b->icc.data != nullptr)
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, b->icc.length, b->icc.data);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  if (l.bitsPerSample != 1) TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  uint8_t orientation = ORIENTATION_TOPLEFT;
  if (!FirstByte(b, "Orientation", &orientation)) orientation = ORIENTATION_TOPLEFT;
  TIFFSetField(tif, TIFFTAG_ORIENTATION, static_cast<int>(orientation));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, static_cast<int>(photometric));
  if (ycbcr) TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 2, 1);

  TIFFSetField(tif, TIFFTAG_COMPRESSION, static_cast<int>(l.compression));
  switch (l.compression) {
    case COMPRESSION_SGILOG:
      TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
      break;
    case COMPRESSION_JPEG: {
      uint8_t mode = 1;
      if (!FirstByte(b, "JPEGTablesMode", &mode) && !FirstByte(b, "Tag 0x10003", &mode)) mode = 1;
      TIFFSetField(tif, TIFFTAG_JPEGTABLESMODE, mode < 4 ? static_cast<int>(mode) : 1);
      if (quality != 0 && std::isfinite(quality))
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY,
                     static_cast<int>(std::max(-2147483647.0, std::min(2147483647.0, quality))));
      if (ycbcr) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      break;
    }
    case COMPRESSION_CCITTFAX3:
      TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS);
      TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
      break;
    case COMPRESSION_LZW:
      TIFFSetField(tif, TIFFTAG_PREDICTOR, static_cast<int>(ChoosePredictor(b, l)));
      break;
    default:
      break;
  }
  uint32_t rowsPerStrip = height;
  if (l.compression == COMPRESSION_JPEG)
    rowsPerStrip = 8 * (TIFFDefaultStripSize(tif, UINT32_MAX) & ~7u) + 64;
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);

  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, Dpi(b->header.biXPelsPerMeter));
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, Dpi(b->header.biYPelsPerMeter));
  if (!thumbnail && page >= 0 && page <= 0xFFFF) TIFFSetField(tif, TIFFTAG_PAGENUMBER, page, 0);
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE,
               thumbnail ? FILETYPE_REDUCEDIMAGE : pageByPage ? FILETYPE_PAGE : 0);
  if (l.photometric == PHOTOMETRIC_PALETTE) {
    const size_t entries = size_t{1} << l.bitsPerSample;
    std::vector<uint16_t> map(3 * entries, 0);
    const unsigned used = std::min<unsigned>(TOVANIC_GetColorsUsed(b), entries);
    for (unsigned i = 0; i < used && b->palette != nullptr; ++i) {
      map[i] = static_cast<uint16_t>(b->palette[i].rgbRed * 257);
      map[entries + i] = static_cast<uint16_t>(b->palette[i].rgbGreen * 257);
      map[2 * entries + i] = static_cast<uint16_t>(b->palette[i].rgbBlue * 257);
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + entries,
                 map.data() + 2 * entries);
  }

  WriteIptc(tif, b);
  WriteXmp(tif, b);
  tiff_write_exif_tags(tif, TagLib::EXIF_MAIN, b);
  if (hasThumbnail) {
    uint64_t offset = 0;
    TIFFSetField(tif, TIFFTAG_SUBIFD, 1, &offset);
  }

  // libtiff would hold the whole strip's encoded bytes (the whole image) before writing them;
  // a smaller buffer is written out whenever it fills, and the strip grows in place.
  if (static_cast<uint64_t>(TIFFStripSize64(tif)) > kRawBufferSize)
    TIFFWriteBufferSetup(tif, nullptr, static_cast<tmsize_t>(kRawBufferSize));

  const uint64_t scanline = static_cast<uint64_t>(TIFFScanlineSize64(tif));
  const uint64_t rowBytes = (static_cast<uint64_t>(width) * static_cast<unsigned>(Bpp(b)) + 7) / 8;
  // The row buffer holds what the page stores and what the bitmap holds.
  const uint64_t room = std::max(scanline, rowBytes);
  if (room == 0 || room > SIZE_MAX) throw kMemory;
  uint8_t* row = static_cast<uint8_t*>(calloc(static_cast<size_t>(room), 1));
  if (row == nullptr) throw kMemory;
  for (uint32_t y = 0; y < height; ++y) {
    ConvertRow(b, l, invert, TOVANIC_GetScanLineTopDown(b, static_cast<int>(y)), row, rowBytes);
    if (TIFFWriteScanline(tif, row, y, 0) != 1) {
      free(row);
      throw "Error writing scanline";
    }
  }
  free(row);
  // The directory is the last part of the page written: a stream that stops taking bytes
  // here leaves an unreadable page.
  if (!TIFFWriteDirectory(tif)) throw "Error writing directory";
  guard.Written();
  return true;
}

// True when a page of the bitmap's type and depth can be written.
bool LayoutFor(TovanicBitmap* b, int flags) {
  try {
    ChooseLayout(b, flags);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool tiff_save_page(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int page, int flags,
                    void* data, double quality, bool thumbnail, bool pageByPage,
                    bool hasThumbnail) {
  if (handle == nullptr || bitmap == nullptr || data == nullptr) return false;
  try {
    return SavePage(io, bitmap, page, flags, static_cast<TiffClientData*>(data), quality,
                    thumbnail, pageByPage, hasThumbnail);
  } catch (const char* text) {
    if (text != nullptr) TOVANIC_OutputMessageProc(FormatId(), "%s", text);
  } catch (const std::bad_alloc&) {
    TOVANIC_OutputMessageProc(FormatId(), "%s", kMemory);
  }
  return false;
}

bool Save(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int page, int flags, void* data,
          double quality) {
  if (bitmap == nullptr) return false;
  // A page goes into the new, empty directory of a handle that writes: never into one read
  // from the file (that would replace a page and keep its tags), nor after a page that failed
  // (its handle is closed).
  const TiffClientData* client = static_cast<const TiffClientData*>(data);
  if (client != nullptr &&
      (client->tiff == nullptr || TIFFGetMode(client->tiff) == O_RDONLY ||
       TIFFCurrentDirOffset(client->tiff) != 0)) {
    TOVANIC_OutputMessageProc(FormatId(), "%s", "The TIFF file is not open for adding pages");
    return false;
  }
  TovanicBitmap* converted = nullptr;
  TovanicBitmap* source = bitmap;
  if (flags & kFlagJpeg) {
    const int bpp = Bpp(bitmap);
    const bool keep =
        (bpp == 8 && TOVANIC_HasGrayPalette(bitmap)) ||
        ((bitmap->image_type == TOVANIC_IT_BITMAP || bitmap->image_type == TOVANIC_IT_CMYK) &&
         (bpp == 24 || bpp == 32) &&
         (bitmap->alpha_type == TOVANIC_ALPHA_NONE ||
          (bitmap->alpha_type == TOVANIC_ALPHA_PREMULTIPLIED && !TOVANIC_HasBackgroundColor(bitmap))));
    if (!keep) {
      converted = TOVANIC_ConvertTo24Bits(bitmap);
      if (converted == nullptr) {
        TOVANIC_OutputMessageProc(FormatId(), "%s", kMemory);
        return false;
      }
      source = converted;
    }
  }
  // The page reserves a sub-directory for its thumbnail only when the thumbnail can be
  // written; once reserved, a thumbnail that is not written fails the save.
  TovanicBitmap* thumbnail = source->thumbnail;
  const bool hasThumbnail = thumbnail != nullptr && thumbnail->has_pixels &&
                            thumbnail->bits != nullptr && LayoutFor(thumbnail, flags);
  bool written = tiff_save_page(io, source, handle, page, flags, data, quality, false,
                                page != -1, hasThumbnail);
  if (written) {
    if (hasThumbnail)
      written = tiff_save_page(io, thumbnail, handle, page, flags, data, quality, true, false,
                               false);
    const bool exif = TOVANIC_GetMetadataCount(TOVANIC_MD_EXIF_EXIF, source->metadata) > 0 ||
                      TOVANIC_GetMetadataCount(TOVANIC_MD_EXIF_GPS, source->metadata) > 0;
    if (written && page == -1 && exif)
      written = tiff_write_exif_custom_profile(data, source->metadata);
  }
  TOVANIC_Unload(converted);
  return written;
}

}  // namespace tovanic::tiffcodec

// The LogLuv load's matrix: X, Y, Z to linear R, G, B (the scale is not used).
void tiff_ConvertLineXYZToRGB(float* dst, const float* src, double scale, int width) {
  (void)scale;
  for (int x = 0; x < width; ++x, src += 3, dst += 3) {
    const double X = src[0], Y = src[1], Z = src[2];
    dst[0] = static_cast<float>(2.690 * X - 1.276 * Y - 0.414 * Z);
    dst[1] = static_cast<float>(-1.022 * X + 1.978 * Y + 0.044 * Z);
    dst[2] = static_cast<float>(0.061 * X - 0.224 * Y + 1.163 * Z);
  }
}

// Linear R, G, B to X, Y, Z for LogLuv pages.
void tiff_ConvertLineRGBToXYZ(float* dst, const float* src, int width) {
  for (int x = 0; x < width; ++x, src += 3, dst += 3) {
    const double R = src[0], G = src[1], B = src[2];
    dst[0] = static_cast<float>(0.497 * R + 0.339 * G + 0.164 * B);
    dst[1] = static_cast<float>(0.256 * R + 0.678 * G + 0.066 * B);
    dst[2] = static_cast<float>(0.023 * R + 0.113 * G + 0.864 * B);
  }
}
