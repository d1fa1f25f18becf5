// PNG load: pixels through libpng in the bitmap's layout, then the file's palette,
// transparency, background colour, resolution, ICC profile and text chunks.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "imageplug/codecs/library/png/PngCodec.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/MetadataStore.h"

namespace {

using namespace tovanic::png;

// Everything a load keeps across the jump back from an error exit. It lives in the frame of
// Load, outside the function that calls setjmp.
struct LoadState {
  png_structp png;
  png_infop info;
  IoContext io;
  ErrorContext error;
  int flags;
  TovanicBitmap* bitmap;
  png_bytepp rows;    // one pointer per image row into the bitmap
  bool imageStarted;  // pixels are being read: rows already complete are kept on failure
  bool interlaced;
  png_uint_32 rowsDone;  // rows of the bitmap that hold their final pixels
};

// ---- Metadata (no library call that can fail runs here) ------------------------------------

void StoreText(TovanicBitmap* bitmap, const png_text& text) {
  if (text.key == nullptr) return;
  const size_t length = std::max<size_t>(text.text_length, text.itxt_length);
  if (length > 0xFFFFFFFEu) return;
  const bool xmp = strcmp(text.key, kXmpKeyword) == 0;
  try {
    // The text and a terminating zero (libpng's text ends with one; none is counted).
    std::vector<char> value(length + 1, '\0');
    if (text.text != nullptr) memcpy(value.data(), text.text, std::min(length, strlen(text.text)));
    TovanicMetadata* tag = TOVANIC_CreateTag();
    if (tag == nullptr) return;
    const char* key = xmp ? kXmpKey : text.key;
    const uint32_t n = static_cast<uint32_t>(length);
    if (TOVANIC_SetTagKey(tag, key) && TOVANIC_SetTagType(tag, TOVANIC_MDT_ASCII) &&
        TOVANIC_SetTagCount(tag, n) && TOVANIC_SetTagLength(tag, n) &&
        TOVANIC_SetTagValue(tag, value.data()))
      TOVANIC_SetMetadata(xmp ? TOVANIC_MD_XMP : TOVANIC_MD_COMMENTS, bitmap, key, tag);
    TOVANIC_DeleteTag(tag);
  } catch (const std::bad_alloc&) {
  }
}

// Every text chunk read so far, in file order: a later keyword replaces an earlier one.
void StoreTexts(png_structp png, png_infop info, TovanicBitmap* bitmap) {
  png_textp texts = nullptr;
  int count = 0;
  if (png_get_text(png, info, &texts, &count) == 0 || texts == nullptr) return;
  for (int i = 0; i < count; ++i) StoreText(bitmap, texts[i]);
}

// ---- Decoding ------------------------------------------------------------------------------
// The functions below call the library: their locals all have trivial destructors.

void ReadChunks(LoadState* s, int colorType, int bitDepth) {
  png_structp png = s->png;
  png_infop info = s->info;
  TovanicBitmap* bitmap = s->bitmap;
  const int bpp = static_cast<int16_t>(bitmap->header.biBitCount);
  const unsigned paletteSize = bpp <= 8 ? 1u << bpp : 0u;

  png_bytep alphas = nullptr;
  int alphaCount = 0;
  png_color_16p transparent = nullptr;
  if (png_get_tRNS(png, info, &alphas, &alphaCount, &transparent) != 0) {
    if (colorType == PNG_COLOR_TYPE_PALETTE && alphas != nullptr) {
      const unsigned n = std::min({static_cast<unsigned>(std::max(alphaCount, 0)), 256u,
                                   paletteSize});
      for (unsigned i = 0; i < n; ++i) bitmap->palette[i].rgbReserved = alphas[i];
    } else if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth <= 8 && transparent != nullptr) {
      // A 2-bit grey file is widened to 8 bits: its transparent level is widened alike.
      const unsigned grey = bitDepth == 2 ? transparent->gray * 85u : transparent->gray;
      if (grey < paletteSize) {
        for (unsigned i = 0; i < paletteSize; ++i)
          bitmap->palette[i].rgbReserved = i == grey ? 0 : 255;
      }
    }
  }

  png_color_16p background = nullptr;
  if (png_get_bKGD(png, info, &background) != 0 && background != nullptr) {
    const RGBQUAD colour{static_cast<uint8_t>(background->blue),
                         static_cast<uint8_t>(background->green),
                         static_cast<uint8_t>(background->red), 0};
    TOVANIC_SetBackgroundColor(bitmap, &colour);
  }

  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &x, &y, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
    bitmap->header.biXPelsPerMeter = static_cast<int32_t>(x);
    bitmap->header.biYPelsPerMeter = static_cast<int32_t>(y);
  }

  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profileLength = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &profileLength) != 0 &&
      profile != nullptr && profileLength > 0 && profileLength <= 0x7FFFFFFFu)
    TOVANIC_CreateICCProfile(bitmap, name, profile, static_cast<int>(profileLength));
}

void CreateBitmap(LoadState* s, int colorType, int bitDepth, png_uint_32 width,
                  png_uint_32 height) {
  png_structp png = s->png;
  TOVANIC_IMAGE_TYPE type = TOVANIC_IT_BITMAP;
  int alphaType = TOVANIC_ALPHA_NONE;
  int bpp = 0;
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
      if (bitDepth == 16) {
        type = TOVANIC_IT_UINT16;
        bpp = 16;
      } else {
        bpp = bitDepth == 2 ? 8 : bitDepth;
      }
      break;
    case PNG_COLOR_TYPE_RGB:
      if (bitDepth == 16) {
        type = TOVANIC_IT_RGB16;
        bpp = 48;
      } else {
        bpp = 24;
      }
      break;
    case PNG_COLOR_TYPE_PALETTE:
      bpp = bitDepth == 2 ? 8 : bitDepth;
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      alphaType = TOVANIC_ALPHA_STRAIGHT;
      bpp = 32;
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      alphaType = TOVANIC_ALPHA_STRAIGHT;
      if (bitDepth == 16) {
        type = TOVANIC_IT_RGBA16;
        bpp = 64;
      } else {
        bpp = 32;
      }
      break;
    default:
      png_error(png, kUnsupportedFormat);
  }
  if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) png_error(png, kMemoryFailed);
  const bool headerOnly = (s->flags & TOVANIC_LOAD_HEADER_ONLY) != 0;
  s->bitmap = TOVANIC_CreateBitmap(headerOnly, type, alphaType, 0, static_cast<int>(width),
                                   static_cast<int>(height), bpp, 0, 0, 0, 0);
  if (s->bitmap == nullptr) png_error(png, kMemoryFailed);

  if (colorType == PNG_COLOR_TYPE_GRAY && bpp <= 8) {
    const unsigned entries = 1u << bpp;
    for (unsigned k = 0; k < entries; ++k) {
      const uint8_t v = static_cast<uint8_t>(k * 255 / (entries - 1));
      s->bitmap->palette[k] = RGBQUAD{v, v, v, 255};
    }
  } else if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp palette = nullptr;
    int count = 0;
    if (png_get_PLTE(png, s->info, &palette, &count) != 0 && palette != nullptr) {
      const unsigned n = std::min(static_cast<unsigned>(std::max(count, 0)), 1u << bpp);
      for (unsigned i = 0; i < n; ++i) {
        RGBQUAD& e = s->bitmap->palette[i];
        e.rgbBlue = palette[i].blue;
        e.rgbGreen = palette[i].green;
        e.rgbRed = palette[i].red;
      }
    }
  }
}

bool Decode(LoadState* s) {
  png_structp png = s->png;
  png_infop info = s->info;
  png_set_read_fn(png, &s->io, ReadCallback);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);

  if (bitDepth == 16) {
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_RGB ||
        colorType == PNG_COLOR_TYPE_RGB_ALPHA)
      png_set_swap(png);
    else
      png_set_strip_16(png);
  }
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
      if (bitDepth == 2) png_set_expand_gray_1_2_4_to_8(png);
      break;
    case PNG_COLOR_TYPE_PALETTE:
      if (bitDepth == 2) png_set_packing(png);
      break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_RGB_ALPHA:
      if (bitDepth == 8) png_set_bgr(png);
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      png_set_gray_to_rgb(png);
      png_set_bgr(png);
      break;
    default:
      png_error(png, kUnsupportedFormat);
  }
  double gamma = 0.0;
  if (!(s->flags & kLoadIgnoreGamma) && png_get_gAMA(png, info, &gamma) != 0)
    png_set_gamma(png, 2.2, gamma);
  const int passes = interlace != PNG_INTERLACE_NONE ? png_set_interlace_handling(png) : 1;
  s->interlaced = passes > 1;
  png_read_update_info(png, info);

  CreateBitmap(s, colorType, bitDepth, width, height);
  ReadChunks(s, colorType, bitDepth);
  if (!s->bitmap->has_pixels) return true;

  s->rows = static_cast<png_bytepp>(malloc(static_cast<size_t>(height) * sizeof(png_bytep)));
  if (s->rows == nullptr) png_error(png, kMemoryFailed);
  for (png_uint_32 y = 0; y < height; ++y)
    s->rows[y] = TOVANIC_GetScanLineTopDown(s->bitmap, static_cast<int>(y));
  png_set_benign_errors(png, 1);
  s->imageStarted = true;
  // Row by row, so that a damaged file tells how many rows are whole. An interlaced image has
  // whole rows only once its last pass is complete.
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, s->rows[y], nullptr);
      if (!s->interlaced) s->rowsDone = y + 1;
    }
  }
  s->rowsDone = height;
  free(s->rows);
  s->rows = nullptr;
  png_read_end(png, info);
  return true;
}

// The one function that saves the jump context; an error exit returns here with false.
bool RunGuarded(LoadState* s) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  return Decode(s);
}

}  // namespace

namespace tovanic::png {

TovanicBitmap* Load(TovanicIO* io, void* handle, int flags) {
  if (io == nullptr || handle == nullptr) return nullptr;
  png_byte signature[8] = {};
  if (io->read_proc(signature, 8, 1, handle) != 1 || png_sig_cmp(signature, 0, 8) != 0)
    return nullptr;

  LoadState s;
  memset(&s, 0, sizeof s);
  s.io = IoContext{io, handle};
  s.flags = flags;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s.error, ErrorCallback, WarningCallback);
  if (s.png != nullptr) s.info = png_create_info_struct(s.png);
  if (s.png == nullptr || s.info == nullptr) {
    png_destroy_read_struct(s.png != nullptr ? &s.png : nullptr, nullptr, nullptr);
    TOVANIC_OutputMessageProc(FormatId(), kMemoryFailed);
    return nullptr;
  }

  bool ok = false;
  try {
    ok = RunGuarded(&s);
  } catch (...) {
    ok = false;
    strcpy(s.error.text, kMemoryFailed);
  }
  free(s.rows);
  if (ok) StoreTexts(s.png, s.info, s.bitmap);
  png_destroy_read_struct(&s.png, &s.info, nullptr);
  if (ok) return s.bitmap;

  if (s.error.text[0] != '\0') TOVANIC_OutputMessageProc(FormatId(), "%s", s.error.text);
  // Rows decoded before the failure are kept; the rest of the bitmap stays zero. A file that
  // failed before its first whole row (or, interlaced, before its last pass) has no picture.
  if (s.imageStarted && s.rowsDone > 0) return s.bitmap;
  TOVANIC_Unload(s.bitmap);
  return nullptr;
}

}  // namespace tovanic::png
