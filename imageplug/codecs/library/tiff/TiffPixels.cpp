// The six ways a TIFF page reaches its bitmap: libtiff's RGBA reader, 8-bit samples with an
// alpha sample folded into the palette, strips, tiles, LogLuv converted to RGB, and half
// floats widened to floats. Every copy into the bitmap is bounded by its row and every read
// from a strip or tile buffer by the buffer.
#include "imageplug/codecs/library/tiff/TiffPixels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imageplug/codecs/library/tiff/TiffClientIO.h"
#include "imageplug/codecs/library/tiff/TiffPlugin.h"
#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"

namespace tovanic::tiffcodec {

namespace {

// These arrays decay to const char* when thrown, as the string literals thrown further down do, so
// a handler has to catch const char*.
const char kMemory[] = "Memory allocation failed";
const char kParsing[] = "Parsing error";
const char kUnsupportedPixelFormat[] = "Unsupported pixel format";

// A malloc'ed work buffer, freed on every way out.
class Buffer {
 public:
  // A size of 0 is raised to 1 so that a null result can only mean failure; size() then reports 1.
  Buffer(uint64_t size, bool zero) {
    if (size == 0) size = 1;
    // This matters where size_t is narrower than 64 bits: the casts below would cut the size down
    // and allocate too little.
    if (size > SIZE_MAX) throw kMemory;
    data_ = static_cast<uint8_t*>(zero ? calloc(static_cast<size_t>(size), 1)
                                       : malloc(static_cast<size_t>(size)));
    if (data_ == nullptr) throw kMemory;
    size_ = size;
  }
  ~Buffer() { free(data_); }
  // A copy would own the same block and free it a second time.
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  uint8_t* data() const { return data_; }
  uint64_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
};

uint32_t Width(const TovanicBitmap* b) { return static_cast<uint32_t>(b->header.biWidth); }
uint32_t Height(const TovanicBitmap* b) { return static_cast<uint32_t>(b->header.biHeight); }
int Bpp(const TovanicBitmap* b) { return b->header.biBitCount; }

// Bytes of a row without its padding.
uint64_t RowBytes(const TovanicBitmap* b) {
  // The product is formed in 64 bits and rounded up to whole bytes: 10 pixels of 1 bit give (10 +
  // 7) / 8 = 2.
  return (static_cast<uint64_t>(Width(b)) * static_cast<uint64_t>(Bpp(b)) + 7) / 8;
}

// Image row y (0 at the top) of a bottom-up bitmap.
uint8_t* ImageRow(TovanicBitmap* b, uint64_t y) {
  // y has to be below the height, or the unsigned subtraction wraps. With 100 rows, image row 0 is
  // stored at row 99 and image row 99 at row 0.
  return b->bits + (static_cast<uint64_t>(Height(b)) - 1 - y) * b->stride;
}

uint64_t RowsPerStrip(const TiffPageLayout& l) {
  // A stored 0 is taken as one strip holding the whole image. The result is never 0, because the
  // readers advance their row loops by it and a step of 0 would not end.
  return l.rowsPerStrip == 0 ? (l.height == 0 ? 1 : l.height) : l.rowsPerStrip;
}

// Reads one strip into the first min(wanted, buffer) bytes; the bytes libtiff produced.
tmsize_t ReadStrip(TIFF* tif, uint32_t strip, uint8_t* buffer, uint64_t wanted, uint64_t room) {
  const uint64_t n = std::min(wanted, room);
  // Returns the same -1 that libtiff uses for a failed read, so callers need only one test.
  if (n > static_cast<uint64_t>(INT64_MAX)) return -1;
  return TIFFReadEncodedStrip(tif, strip, buffer, static_cast<tmsize_t>(n));
}

// Dots per metre from a resolution value, truncated; false when it cannot be represented.
bool ToDotsPerMetre(double value, int32_t* out) {
  // A NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return false;
  // Out-of-range values are clamped because converting them to int32_t is undefined; infinities
  // end up at the limits too.
  if (value >= 2147483647.0)
    *out = INT32_MAX;
  else if (value <= -2147483648.0)
    *out = INT32_MIN;
  else
    *out = static_cast<int32_t>(value);
  return true;
}

// Bit 0 is the top bit of the first byte, and the first bit read becomes the highest of the
// result. In the byte 0xB4 (10110100), bit 2 with count 3 reads 1, 1, 0 and gives 6. The caller
// keeps the range inside the row.
unsigned GetBits(const uint8_t* row, uint64_t bit, int count) {
  unsigned v = 0;
  for (int i = 0; i < count; ++i, ++bit) v = (v << 1) | ((row[bit >> 3] >> (7 - (bit & 7))) & 1u);
  return v;
}

// The counterpart of GetBits, with the same bit order. It clears as well as sets, so the old
// contents of the target bits do not matter, and neighbouring bits in a shared byte are kept.
void SetBits(uint8_t* row, uint64_t bit, int count, unsigned v) {
  for (int i = 0; i < count; ++i, ++bit) {
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (bit & 7));
    if ((v >> (count - 1 - i)) & 1u)
      row[bit >> 3] |= mask;
    else
      row[bit >> 3] &= static_cast<uint8_t>(~mask);
  }
}

// Copies pixels whose samples are whole bytes: the first min(kept, bitmap pixel) bytes of
// each source pixel of sourceStep bytes; pixels bounded by both rows.
void CopyPixels(uint8_t* dst, uint64_t dstBytes, uint64_t dstStep, const uint8_t* src,
                uint64_t srcBytes, uint64_t srcStep, uint64_t kept, uint64_t pixels) {
  // Limiting n to the target step keeps one pixel from spilling into the next.
  const uint64_t n = std::min(kept, dstStep);
  // Besides the zero steps, this rules out rows shorter than one pixel, for which the unsigned
  // subtractions below would wrap to huge counts.
  if (n == 0 || srcStep == 0 || dstStep == 0 || dstBytes < n || srcBytes < n) return;
  // pixel x reads [x * srcStep, + n) and writes [x * dstStep, + n)
  pixels = std::min({pixels, (dstBytes - n) / dstStep + 1, (srcBytes - n) / srcStep + 1});
  for (uint64_t x = 0; x < pixels; ++x) memcpy(dst + x * dstStep, src + x * srcStep, n);
}

// Rebuilds the bit pattern of a 32-bit float from the sign, 5-bit exponent and 10-bit mantissa of
// a half. Every half value fits exactly, so nothing is rounded.
float HalfToFloat(uint16_t h) {
  const uint32_t sign = static_cast<uint32_t>(h & 0x8000u) << 16;
  uint32_t exponent = (h >> 10) & 0x1Fu;
  uint32_t mantissa = h & 0x3FFu;
  uint32_t bits;
  if (exponent == 0) {
    if (mantissa == 0) {
      bits = sign;
    } else {  // subnormal: normalise
      // A subnormal has no implicit leading 1, so the mantissa is shifted until bit 10 is set and
      // the exponent drops by one per shift. The smallest half, mantissa 1, takes 10 shifts and
      // ends at exponent 103, which is 2^(103 - 127) = 2^-24.
      exponent = 113;
      while ((mantissa & 0x400u) == 0) {
        mantissa <<= 1;
        --exponent;
      }
      bits = sign | (exponent << 23) | ((mantissa & 0x3FFu) << 13);
    }
  } else if (exponent == 31) {
    // Exponent 31 marks infinity (mantissa 0) or NaN; the mantissa bits are carried over, so a NaN
    // stays a NaN.
    bits = sign | 0x7F800000u | (mantissa << 13);
  } else {
    // 112 is the difference between the exponent biases, 127 and 15. 0x3C00 has exponent 15, which
    // becomes 127, so the result is 1.0.
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  }
  float f;
  memcpy(&f, &bits, sizeof f);
  return f;
}

// ---- RGBA reader ---------------------------------------------------------------------------

bool ReadRgba(TIFF* tif, const TiffPageLayout& l, bool headerOnly, TovanicBitmap** bitmap) {
  // Premultiplied alpha is ignored for YCbCr pages, which leads to the 24-bit conversion at the
  // end.
  const int alphaType = l.photometric == PHOTOMETRIC_YCBCR && l.alphaMode == kAlphaPremultiplied
                            ? kAlphaNone
                            : l.alphaMode;
  // The sizes are passed on as int, where 2^31 or more would turn negative.
  if (static_cast<int32_t>(l.width) < 0 || static_cast<int32_t>(l.height) < 0) throw kMemory;
  TovanicBitmap* b =
      TOVANIC_CreateBitmap(headerOnly ? 1 : 0, TOVANIC_IT_BITMAP, alphaType, 0,
                           static_cast<int>(l.width), static_cast<int>(l.height), 32, 0, 0, 0, 0);
  // The bitmap is stored in *bitmap before anything below can throw, so after an error the caller
  // still has the pointer to release. The other readers do the same.
  if (b == nullptr) throw kMemory;
  *bitmap = b;
  tiff_read_resolution(tif, b);
  if (headerOnly) return true;

  // Asking for the mirror orientation of the stored one makes the reader flip the raster
  // vertically only, which is the bitmap's bottom-up order.
  uint16_t orientation = 0;
  // The pairs add up to 9: a stored 1 (top left) requests 8 (left bottom), a stored 4 (bottom
  // left) requests 5 (left top). Without the tag libtiff assumes top left, for which bottom left
  // is the vertical flip.
  const int requested =
      TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation) ? 9 - orientation : ORIENTATION_BOTLEFT;
  // libtiff writes width * height 32-bit pixels without gaps, so this relies on a stride of
  // exactly width * 4. The final 1 makes it stop and fail at the first decoding error.
  if (!TIFFReadRGBAImageOriented(tif, l.width, l.height, reinterpret_cast<uint32_t*>(b->bits),
                                 requested, 1))
    throw "Unsupported format";

  bool opaque = true;
  for (uint32_t y = 0; y < l.height; ++y) {
    uint8_t* p = b->bits + static_cast<uint64_t>(y) * b->stride;
    for (uint32_t x = 0; x < l.width; ++x, p += 4) {
      // libtiff packs red into the lowest byte of each pixel, while the bitmap wants blue first.
      std::swap(p[0], p[2]);
      opaque = opaque && p[3] == 255;
    }
  }
  // An alpha channel that is 255 everywhere carries nothing, so the page is reduced to 24 bits.
  // The check needs pixels, so a header-only load still reports 32 bits with the alpha type chosen
  // above.
  if (b->alpha_type == kAlphaNone || opaque) {
    b->alpha_type = kAlphaNone;
    TovanicBitmap* rgb = TOVANIC_ConvertTo24Bits(b);
    // If the conversion fails, the 32-bit bitmap stays in *bitmap and is returned as a success. It
    // is released only once its replacement exists.
    if (rgb != nullptr) {
      TOVANIC_Unload(b);
      *bitmap = rgb;
    }
  }
  return true;
}

// ---- 8-bit samples with alpha --------------------------------------------------------------

bool ReadTransparent8(TIFF* tif, const TiffPageLayout& l, bool headerOnly, TovanicBitmap** bitmap) {
  const int samples = l.samplesPerPixel;
  // Two 8-bit samples make tiff_allocate_bitmap choose an 8-bit bitmap for the standard type, so
  // only the first sample becomes a pixel; the second is collected in the alpha table below.
  TovanicBitmap* b = tiff_allocate_bitmap(headerOnly, l.type, l.width, l.height, 8,
                                          std::min(samples, 2), l.alphaMode);
  if (b == nullptr) throw kMemory;
  *bitmap = b;
  tiff_read_resolution(tif, b);
  tiff_read_palette(tif, l.photometric, l.bitsPerSample, b);
  if (headerOnly) return true;

  uint8_t alpha[256];
  // Palette entries that no pixel uses stay opaque.
  memset(alpha, 255, sizeof alpha);
  const uint64_t stripSize = TIFFStripSize64(tif);
  const uint64_t scan = TIFFScanlineSize64(tif);
  const uint64_t rowsPerStrip = RowsPerStrip(l);
  const uint64_t rowBytes = RowBytes(b);
  const uint64_t step = static_cast<uint64_t>(samples);

  if (l.planar == PLANARCONFIG_CONTIG) {
    Buffer buffer(stripSize, false);
    // The row counter is 64 bits wide: a rowsPerStrip close to 2^32, which libtiff uses for "all
    // in one strip", would wrap a 32-bit counter.
    for (uint64_t row = 0; row < l.height; row += rowsPerStrip) {
      const uint64_t rows = std::min<uint64_t>(rowsPerStrip, l.height - row);
      const uint32_t strip = TIFFComputeStrip(tif, static_cast<uint32_t>(row), 0);
      if (ReadStrip(tif, strip, buffer.data(), scan * rows, buffer.size()) == -1) throw kParsing;
      for (uint64_t r = 0; r < rows && (r + 1) * scan <= buffer.size(); ++r) {
        const uint8_t* src = buffer.data() + r * scan;
        uint8_t* dst = ImageRow(b, row + r);
        // Takes the smallest of the image width, the bitmap row and the whole pixels in a
        // scanline: 1000 bytes at a step of 2 hold 500 pixels.
        const uint64_t pixels = std::min<uint64_t>({l.width, rowBytes, scan / step});
        for (uint64_t x = 0; x < pixels; ++x, src += step) {
          dst[x] = src[0];
          // Alpha is kept per value, not per pixel: when pixels of the same value differ in alpha,
          // the last one read decides for all of them.
          alpha[src[0]] = src[1];
        }
      }
    }
  } else if (l.planar == PLANARCONFIG_SEPARATE) {
    // One block serves both planes: the first half takes the value strip, the second half the
    // alpha strip of the same rows.
    Buffer buffer(2 * stripSize, false);
    uint8_t* values = buffer.data();
    uint8_t* alphas = buffer.data() + stripSize;
    for (uint64_t row = 0; row < l.height; row += rowsPerStrip) {
      const uint64_t rows = std::min<uint64_t>(rowsPerStrip, l.height - row);
      const uint32_t valueStrip = TIFFComputeStrip(tif, static_cast<uint32_t>(row), 0);
      const uint32_t alphaStrip = TIFFComputeStrip(tif, static_cast<uint32_t>(row), 1);
      if (ReadStrip(tif, valueStrip, values, scan * rows, stripSize) == -1 ||
          ReadStrip(tif, alphaStrip, alphas, scan * rows, stripSize) == -1)
        throw kParsing;
      // The limit is one half of the block, not buffer.size(), or value rows could run on into the
      // alpha plane.
      for (uint64_t r = 0; r < rows && (r + 1) * scan <= stripSize; ++r) {
        uint8_t* dst = ImageRow(b, row + r);
        const uint64_t pixels = std::min<uint64_t>({l.width, rowBytes, scan});
        for (uint64_t x = 0; x < pixels; ++x) {
          const uint8_t v = values[r * scan + x];
          dst[x] = v;
          alpha[v] = alphas[r * scan + x];
        }
      }
    }
  }

  if (Bpp(b) <= 8 && b->palette != nullptr) {
    const unsigned entries = std::min(256u, TOVANIC_GetColorsUsed(b));
    // The fourth byte of a palette entry holds its alpha. This has to come after the strips are
    // read, since the table is filled from them, so a header-only load leaves these bytes as they
    // were.
    for (unsigned i = 0; i < entries; ++i) b->palette[i].rgbReserved = alpha[i];
  }
  return true;
}

// ---- Strips --------------------------------------------------------------------------------

bool ReadStrips(TIFF* tif, const TiffPageLayout& l, bool headerOnly, TovanicBitmap** bitmap) {
  const int channels = l.samplesPerPixel - l.extraChannels;
  int bits = l.bitsPerSample;
  bool expand4 = false;
  // Interleaved 4-bit pages with 2 to 4 channels are widened to 8 bits per sample when their own
  // depth is not supported. Other unsupported depths return false before a bitmap exists, leaving
  // *bitmap untouched.
  if (!IsSupportedDepth(l.bitsPerSample, channels)) {
    if (l.bitsPerSample == 4 && channels >= 2 && channels <= 4 && l.planar == PLANARCONFIG_CONTIG) {
      bits = 8;
      expand4 = true;
    } else {
      TOVANIC_OutputMessageProc(FormatId(), kUnsupportedPixelFormat);
      return false;
    }
  }
  TovanicBitmap* b =
      tiff_allocate_bitmap(headerOnly, l.type, l.width, l.height, bits, channels, l.alphaMode);
  if (b == nullptr) throw kMemory;
  *bitmap = b;
  tiff_read_resolution(tif, b);
  tiff_read_palette(tif, l.photometric, l.bitsPerSample, b);
  if (headerOnly) return true;

  Buffer buffer(TIFFStripSize64(tif), true);
  const uint64_t scan = TIFFScanlineSize64(tif);
  const uint64_t rowsPerStrip = RowsPerStrip(l);
  const uint64_t rowBytes = RowBytes(b);
  // This is 0 for bitmaps below 8 bits per pixel, in which case CopyPixels copies nothing.
  const uint64_t dstStep = static_cast<uint64_t>(Bpp(b)) / 8;
  const uint64_t sampleBytes = static_cast<uint64_t>(l.bitsPerSample) / 8;
  const bool wholeBytes = l.bitsPerSample % 8 == 0;
  // Without the page's codec, or with every strip starting past the end of the file, there
  // is no picture to read, only zeros: refused as libtiff's own tools refuse it.
  if (!TIFFIsCODECConfigured(static_cast<uint16_t>(l.compression))) throw kParsing;
  const uint64_t fileSize = tiff_client_size(TIFFClientdata(tif));
  bool anyData = false;
  // One strip with a nonzero byte count and an offset inside the file is enough; the search stops
  // there.
  for (uint32_t strip = 0, n = TIFFNumberOfStrips(tif); strip < n && !anyData; ++strip)
    anyData = TIFFGetStrileByteCount(tif, strip) > 0 && TIFFGetStrileOffset(tif, strip) < fileSize;
  if (!anyData) throw kParsing;

  // A strip that fails to decode does not end the load. The flag is raised, the remaining strips
  // are still read, and one warning is given at the end, with true returned.
  bool failed = false;
  // A failed read leaves what the codec wrote before it stopped; never the previous strip.
  auto read = [&](uint32_t strip, uint64_t rows) {
    memset(buffer.data(), 0, static_cast<size_t>(buffer.size()));
    if (ReadStrip(tif, strip, buffer.data(), scan * rows, buffer.size()) == -1) failed = true;
  };

  for (uint64_t row = 0; row < l.height; row += rowsPerStrip) {
    const uint64_t rows = std::min<uint64_t>(rowsPerStrip, l.height - row);
    if (l.planar == PLANARCONFIG_CONTIG) {
      read(TIFFComputeStrip(tif, static_cast<uint32_t>(row), 0), rows);
      for (uint64_t r = 0; r < rows && (r + 1) * scan <= buffer.size(); ++r) {
        const uint8_t* src = buffer.data() + r * scan;
        uint8_t* dst = ImageRow(b, row + r);
        // Rows of equal size are copied whole, which also serves depths below a byte: 10 pixels of
        // 1 bit take 2 bytes on both sides.
        if (scan == rowBytes) {
          memcpy(dst, src, static_cast<size_t>(rowBytes));
        } else if (expand4) {
          // 4-bit samples, high nibble first, each scaled to 8 bits; extra samples skipped
          const uint64_t keep = std::min<uint64_t>(static_cast<uint64_t>(channels), dstStep);
          // k counts samples along the whole row and is not reset per pixel, because a pixel may
          // begin in the middle of a byte. With 3 samples, pixel 1 starts at sample 3, the low
          // nibble of byte 1.
          uint64_t k = 0;
          for (uint64_t x = 0; x < l.width; ++x) {
            for (int c = 0; c < l.samplesPerPixel; ++c, ++k) {
              // This leaves only the sample loop. k then stays where it is, so later pixels stop
              // here as well.
              if (k / 2 >= scan) break;
              const uint8_t v = (k & 1) ? (src[k / 2] & 0x0F) : (src[k / 2] >> 4);
              const uint64_t at = x * dstStep + static_cast<uint64_t>(c);
              // Multiplying by 17 repeats the nibble and maps 0..15 onto 0..255: 9 becomes 153, 15
              // becomes 255.
              if (static_cast<uint64_t>(c) < keep && at < rowBytes)
                dst[at] = static_cast<uint8_t>(v * 17);
            }
          }
        } else if (wholeBytes) {
          // The source step spans all samples while only the colour channels are kept: 4 samples
          // of 8 bits with 1 extra give a step of 4 bytes and 3 bytes copied.
          CopyPixels(dst, rowBytes, dstStep, src, scan, sampleBytes * l.samplesPerPixel,
                     sampleBytes * static_cast<uint64_t>(channels), l.width);
        }
      }
    } else if (l.planar == PLANARCONFIG_SEPARATE) {
      // Each plane has its own strips, and all of them go through the same buffer one after
      // another. Planes beyond the colour channels are not read.
      for (int plane = 0; plane < channels; ++plane) {
        read(TIFFComputeStrip(tif, static_cast<uint32_t>(row), static_cast<uint16_t>(plane)),
             rows);
        for (uint64_t r = 0; r < rows && (r + 1) * scan <= buffer.size(); ++r) {
          const uint8_t* src = buffer.data() + r * scan;
          uint8_t* dst = ImageRow(b, row + r);
          if (wholeBytes) {
            const uint64_t offset = static_cast<uint64_t>(plane) * sampleBytes;
            // Standard bitmaps are capped at 32 bits per pixel, so a plane may have no place in
            // the pixel: a fifth 8-bit plane would need 4 + 1 bytes of 4.
            if (offset + sampleBytes > dstStep) continue;
            CopyPixels(dst + offset, rowBytes - offset, dstStep, src, scan, sampleBytes,
                       sampleBytes, l.width);
          } else {
            const int bps = l.bitsPerSample;
            const uint64_t pixels = std::min<uint64_t>(l.width, scan * 8 / bps);
            const uint64_t dstBits = static_cast<uint64_t>(Bpp(b));
            for (uint64_t x = 0; x < pixels; ++x) {
              // Planes are interleaved at bit level, each sample landing plane * bps bits into its
              // pixel.
              const uint64_t at = x * dstBits + static_cast<uint64_t>(plane) * bps;
              if (at + bps > rowBytes * 8) break;
              SetBits(dst, at, bps, GetBits(src, x * bps, bps));
            }
          }
        }
      }
    }
  }

  if (failed) {
    TOVANIC_OutputMessageProc(
        FormatId(), "Warning: parsing error. Image may be incomplete or contain invalid data !");
  }
  SwapRedBlue32(b);
  return true;
}

// ---- Tiles ---------------------------------------------------------------------------------

bool ReadTiles(TIFF* tif, const TiffPageLayout& l, bool headerOnly, TovanicBitmap** bitmap) {
  const int channels = l.samplesPerPixel - l.extraChannels;
  // Unlike ReadStrips, nothing is widened here: an unsupported depth is refused.
  if (!IsSupportedDepth(l.bitsPerSample, channels)) {
    TOVANIC_OutputMessageProc(FormatId(), kUnsupportedPixelFormat);
    return false;
  }
  TovanicBitmap* b = tiff_allocate_bitmap(headerOnly, l.type, l.width, l.height, l.bitsPerSample,
                                          channels, l.alphaMode);
  if (b == nullptr) throw kMemory;
  *bitmap = b;
  tiff_read_resolution(tif, b);
  tiff_read_palette(tif, l.photometric, l.bitsPerSample, b);

  uint32_t tileWidth = 0, tileLength = 0;
  // The tile size and planar layout are checked before the header-only return, so loading just the
  // header fails on the same pages.
  if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth) ||
      !TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength) || tileWidth == 0 || tileLength == 0)
    throw "Invalid tiled TIFF image";
  if (l.planar == PLANARCONFIG_SEPARATE) throw "Separated tiled TIFF images are not supported";
  if (l.planar != PLANARCONFIG_CONTIG || headerOnly) return true;

  // Tile rows below the image are never copied: a tile taller than the image (hostile
  // files declare billions of rows) is decoded only as far as the image goes.
  const uint64_t tileRow = TIFFTileRowSize64(tif);
  // Tiles of 256 rows over an image of 100 rows are decoded for 100 rows only.
  const uint64_t usedRows = std::min<uint64_t>(tileLength, l.height);
  const uint64_t tileBytes = std::min(TIFFTileSize64(tif), tileRow * usedRows);
  // Tiles can only be cut short below the image, not beside it: a tile far wider than the
  // image (a damaged or hostile width of millions of pixels) would make every tile a buffer
  // of gigabytes to clear and decode for a few pixels. The tiles of a sound file hold their
  // image with at most a tile of padding in each direction, so what every tile holds in all
  // may be a few times the image, or a small amount for small images with large tiles.
  const unsigned __int128 tilesAcross = (l.width + uint64_t{tileWidth} - 1) / tileWidth;
  const unsigned __int128 tilesDown = (l.height + uint64_t{tileLength} - 1) / tileLength;
  const unsigned __int128 imageBytes = static_cast<unsigned __int128>(l.width) * l.height *
                                       l.bitsPerSample * l.samplesPerPixel / 8;
  // The allowance is 8 times the image but at least 256 MiB. A 4000 x 3000 page of 3 bytes per
  // pixel is 36,000,000 bytes and may use 288,000,000.
  const unsigned __int128 limit = std::max<unsigned __int128>(imageBytes * 8, 256u << 20);
  if (tileRow == 0 || tilesAcross * tilesDown * tileBytes > limit)
    throw "Invalid tiled TIFF image";
  Buffer buffer(tileBytes, false);
  const uint64_t scan = TIFFScanlineSize64(tif);
  const uint64_t rowBytes = RowBytes(b);
  const uint64_t srcBits = static_cast<uint64_t>(l.bitsPerSample) * l.samplesPerPixel;
  const uint64_t dstBits = static_cast<uint64_t>(Bpp(b));
  const uint64_t sampleBytes = static_cast<uint64_t>(l.bitsPerSample) / 8;
  // Only the total bits per pixel are compared; equal totals let a tile row be copied as raw
  // bytes.
  const bool sameLayout = srcBits == dstBits;

  for (uint64_t y = 0; y < l.height; y += tileLength) {
    const uint64_t rows = std::min<uint64_t>(tileLength, l.height - y);
    for (uint64_t x = 0; x < l.width; x += tileWidth) {
      memset(buffer.data(), 0, static_cast<size_t>(buffer.size()));
      const uint32_t tile =
          TIFFComputeTile(tif, static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0, 0);
      // A bad tile ends the load, whereas ReadStrips carries on after a bad strip.
      if (TIFFReadEncodedTile(tif, tile, buffer.data(), static_cast<tmsize_t>(buffer.size())) < 0)
        throw "Corrupted tiled TIFF file";
      const bool lastInRow = x + tileWidth >= l.width;
      for (uint64_t r = 0; r < rows && (r + 1) * tileRow <= buffer.size(); ++r) {
        const uint8_t* src = buffer.data() + r * tileRow;
        uint8_t* dst = ImageRow(b, y + r);
        if (sameLayout) {
          // Relies on tile columns starting at whole bytes, which the multiples of 16 that TIFF
          // requires for tile widths ensure.
          const uint64_t offset = x * dstBits / 8;
          if (offset >= rowBytes) continue;
          uint64_t n = tileRow;
          // The last tile's padding is cut off: for 1000 pixels of 8 bits in tiles of 256, the
          // offset is 768 and 1000 - 768 = 232 bytes are taken.
          if (lastInRow) n = scan > offset ? std::min(tileRow, scan - offset) : 0;
          n = std::min(n, rowBytes - offset);
          memcpy(dst + offset, src, static_cast<size_t>(n));
        } else if (l.bitsPerSample % 8 == 0 && dstBits % 8 == 0) {
          const uint64_t dstStep = dstBits / 8;
          const uint64_t offset = x * dstStep;
          if (offset >= rowBytes) continue;
          // Reached when the sizes differ, as when extra samples are dropped. The pixel count ends
          // at the image edge, so padding is not copied.
          CopyPixels(dst + offset, rowBytes - offset, dstStep, src, tileRow, srcBits / 8,
                     sampleBytes * static_cast<uint64_t>(channels),
                     std::min<uint64_t>(tileWidth, l.width - x));
        }
      }
    }
  }
  SwapRedBlue32(b);
  return true;
}

// ---- LogLuv and half floats ----------------------------------------------------------------

// Reads every strip of a page of 3-sample pixels and converts each row with convert(dst,
// src, pixels); a failed read is a parsing error.
template <typename Convert>
void ConvertStrips(TIFF* tif, const TiffPageLayout& l, TovanicBitmap* b, uint64_t srcPixelBytes,
                   Convert convert) {
  Buffer buffer(TIFFStripSize64(tif), false);
  const uint64_t scan = TIFFScanlineSize64(tif);
  const uint64_t rowsPerStrip = RowsPerStrip(l);
  // 12 is the size of a bitmap pixel of three 32-bit floats. Pixels are bounded by the width, the
  // bitmap row and the scanline, so convert needs no checks of its own.
  const uint64_t pixels = std::min<uint64_t>({l.width, RowBytes(b) / 12, scan / srcPixelBytes});
  for (uint64_t row = 0; row < l.height; row += rowsPerStrip) {
    const uint64_t rows = std::min<uint64_t>(rowsPerStrip, l.height - row);
    const uint32_t strip = TIFFComputeStrip(tif, static_cast<uint32_t>(row), 0);
    if (ReadStrip(tif, strip, buffer.data(), scan * rows, buffer.size()) == -1) throw kParsing;
    for (uint64_t r = 0; r < rows && (r + 1) * scan <= buffer.size(); ++r)
      convert(reinterpret_cast<float*>(ImageRow(b, row + r)), buffer.data() + r * scan, pixels);
  }
}

bool ReadLogLuv(TIFF* tif, const TiffPageLayout& l, bool headerOnly, TovanicBitmap** bitmap) {
  double stonits = 1.0;  // absolute luminance scale; the pixels are kept relative
  TIFFGetField(tif, TIFFTAG_STONITS, &stonits);
  TovanicBitmap* b = tiff_allocate_bitmap(headerOnly, l.type, l.width, l.height, l.bitsPerSample,
                                          l.samplesPerPixel, l.alphaMode);
  if (b == nullptr) throw kMemory;
  *bitmap = b;
  tiff_read_resolution(tif, b);
  if (l.planar == PLANARCONFIG_SEPARATE)
    throw "Unable to handle PLANARCONFIG_SEPARATE LogLuv images";
  if (l.planar != PLANARCONFIG_CONTIG || headerOnly) return true;
  // The conversion below writes three floats per pixel, so another depth would overrun the pixel
  // layout.
  if (Bpp(b) != 96) throw kParsing;
  ConvertStrips(tif, l, b, 12, [](float* dst, const uint8_t* src, uint64_t pixels) {
    for (uint64_t x = 0; x < pixels; ++x, src += 12, dst += 3) {
      float xyz[3];
      // Copied out rather than read through a float pointer, as the byte buffer makes no promise
      // of alignment to its reader.
      memcpy(xyz, src, sizeof xyz);
      const double X = xyz[0], Y = xyz[1], Z = xyz[2];
      // A fixed matrix turns XYZ into linear RGB. Each row sums to 1, so X = Y = Z = 1 gives 1, 1,
      // 1. Results are not clamped and may be negative or above 1.
      dst[0] = static_cast<float>(2.690 * X - 1.276 * Y - 0.414 * Z);
      dst[1] = static_cast<float>(-1.022 * X + 1.978 * Y + 0.044 * Z);
      dst[2] = static_cast<float>(0.061 * X - 0.224 * Y + 1.163 * Z);
    }
  });
  return true;
}

bool ReadHalfFloat(TIFF* tif, const TiffPageLayout& l, bool headerOnly, TovanicBitmap** bitmap) {
  // Each half becomes a 32-bit float: the bitmap holds 3 x 32 bits per pixel.
  TovanicBitmap* b =
      tiff_allocate_bitmap(headerOnly, l.type, l.width, l.height, 32, 3, l.alphaMode);
  if (b == nullptr) throw kMemory;
  *bitmap = b;
  tiff_read_resolution(tif, b);
  if (l.planar == PLANARCONFIG_SEPARATE)
    throw "Unable to handle PLANARCONFIG_SEPARATE RGB half float images";
  if (l.planar != PLANARCONFIG_CONTIG || headerOnly) return true;
  // A source pixel is 3 halves, 6 bytes, and grows to 12 bytes in the bitmap.
  ConvertStrips(tif, l, b, 6, [](float* dst, const uint8_t* src, uint64_t pixels) {
    // The loop runs over samples, not pixels, since all three channels are converted alike.
    for (uint64_t i = 0; i < 3 * pixels; ++i, src += 2) {
      uint16_t h;
      memcpy(&h, src, 2);
      dst[i] = HalfToFloat(h);
    }
  });
  return true;
}

}  // namespace

TovanicBitmap* tiff_allocate_bitmap(bool headerOnly, TOVANIC_IMAGE_TYPE type, uint32_t width,
                                    uint32_t height, int bitsPerSample, int samples,
                                    int alphaType) {
  // Returns null for sizes that do not fit an int, as for a failed allocation; the readers here
  // turn either into a memory error.
  if (static_cast<int32_t>(width) < 0 || static_cast<int32_t>(height) < 0) return nullptr;
  int64_t bpp = static_cast<int64_t>(bitsPerSample) * samples;
  unsigned red = 0, green = 0, blue = 0;
  if (type == TOVANIC_IT_BITMAP) {
    // Two 8-bit samples are a value and its alpha and become an 8-bit bitmap; other 16-bit pixels
    // get 5-6-5 colour masks. From 32 bits up, standard bitmaps are held at 32, while other image
    // types keep their full depth, such as 96 for three floats.
    if (bpp == 16) {
      if (samples == 2 && bitsPerSample == 8) {
        bpp = 8;
      } else {
        red = 0xF800;
        green = 0x07E0;
        blue = 0x001F;
      }
    } else if (bpp >= 32) {
      bpp = 32;
    }
  }
  // The bit count is stored in a 16-bit header field, so larger values would be cut off.
  if (bpp <= 0 || bpp > 0xFFFF) return nullptr;
  return TOVANIC_CreateBitmap(headerOnly ? 1 : 0, type, alphaType, 0, static_cast<int>(width),
                              static_cast<int>(height), static_cast<int>(bpp), red, green, blue, 0);
}

void tiff_read_resolution(TIFF* tif, TovanicBitmap* bitmap) {
  // libtiff leaves a variable alone when its tag is absent, so these defaults hold then: 300 per
  // inch gives 300 / 0.0254 + 0.5 = 11811.52, stored as 11811.
  uint16_t unit = RESUNIT_INCH;
  float x = 300.0f, y = 300.0f;
  TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x);
  TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y);
  double dx, dy;
  // Without a unit the values are read as dots per inch, provided both are positive. Otherwise, as
  // with an unknown unit, the header keeps what it had.
  if (unit == RESUNIT_INCH || (unit == RESUNIT_NONE && x > 0 && y > 0)) {
    dx = x / 0.0254 + 0.5;
    dy = y / 0.0254 + 0.5;
  } else if (unit == RESUNIT_CENTIMETER) {
    dx = x * 100.0 + 0.5;
    dy = y * 100.0 + 0.5;
  } else {
    return;
  }
  int32_t v;
  // The axes are independent: a NaN in one leaves that field as it was and the other is still set.
  if (ToDotsPerMetre(dx, &v)) bitmap->header.biXPelsPerMeter = v;
  if (ToDotsPerMetre(dy, &v)) bitmap->header.biYPelsPerMeter = v;
}

void tiff_read_palette(TIFF* tif, uint16_t photometric, uint16_t bitsPerSample,
                       TovanicBitmap* bitmap) {
  RGBQUAD* palette = bitmap->palette;
  // A bitmap without a palette counts as 0 entries, which makes each branch below return without
  // writing.
  const unsigned entries = palette != nullptr ? TOVANIC_GetColorsUsed(bitmap) : 0;
  if (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK) {
    const bool white = photometric == PHOTOMETRIC_MINISWHITE;
    if (bitsPerSample == 1) {
      if (entries < 2) return;
      const uint8_t first = white ? 255 : 0;
      const uint8_t second = white ? 0 : 255;
      palette[0] = RGBQUAD{first, first, first, palette[0].rgbReserved};
      palette[1] = RGBQUAD{second, second, second, palette[1].rgbReserved};
    } else if (bitsPerSample == 4 || bitsPerSample == 8) {
      // Fewer than 2 entries would make the next line divide by zero.
      if (entries < 2) return;
      // 16 entries give a step of 17 and 256 entries a step of 1, so the ramp ends at exactly 255.
      // For white-is-zero pages it runs downwards.
      const unsigned step = 255 / (entries - 1);
      for (unsigned i = 0; i < entries; ++i) {
        const uint8_t v = static_cast<uint8_t>(white ? 255 - i * step : i * step);
        palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = v;
      }
    }
  } else if (photometric == PHOTOMETRIC_PALETTE) {
    // These will point at arrays owned by the TIFF handle, which must not be freed here.
    uint16_t* red = nullptr;
    uint16_t* green = nullptr;
    uint16_t* blue = nullptr;
    if (bitsPerSample > 16 || entries == 0 ||
        !TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || red == nullptr ||
        green == nullptr || blue == nullptr)
      return;
    // The colour map has 2^bitsPerSample entries per channel and the palette may have fewer or
    // more; only the common part is touched. The limit of 16 bits above also keeps this shift in
    // range.
    const unsigned count = std::min(1u << bitsPerSample, entries);
    // Colour maps should hold 16-bit values, but some files store 8-bit ones. If no value in the
    // whole map exceeds 255 they are used unchanged; otherwise all are divided by 257, which takes
    // 65535 to 255.
    bool wide = false;
    for (unsigned i = 0; i < count; ++i)
      wide = wide || red[i] > 255 || green[i] > 255 || blue[i] > 255;
    const unsigned divisor = wide ? 257 : 1;
    for (unsigned i = count; i-- > 0;) {
      palette[i].rgbRed = static_cast<uint8_t>(red[i] / divisor);
      palette[i].rgbGreen = static_cast<uint8_t>(green[i] / divisor);
      palette[i].rgbBlue = static_cast<uint8_t>(blue[i] / divisor);
    }
  }
}

// True means *bitmap holds the page or its header. False leaves *bitmap untouched. A reader may
// also throw a const char*, possibly after setting *bitmap, so the caller has to look at it in
// that case too.
bool ReadPagePixels(TIFF* tif, const TiffPageLayout& layout, TiffLoadMethod method, bool headerOnly,
                    TovanicBitmap** bitmap) {
  switch (method) {
    case TiffLoadMethod::kRgba:
      return ReadRgba(tif, layout, headerOnly, bitmap);
    case TiffLoadMethod::kTransparent8:
      return ReadTransparent8(tif, layout, headerOnly, bitmap);
    case TiffLoadMethod::kStrips:
      return ReadStrips(tif, layout, headerOnly, bitmap);
    case TiffLoadMethod::kTiles:
      return ReadTiles(tif, layout, headerOnly, bitmap);
    case TiffLoadMethod::kLogLuv:
      return ReadLogLuv(tif, layout, headerOnly, bitmap);
    case TiffLoadMethod::kHalfFloat:
      return ReadHalfFloat(tif, layout, headerOnly, bitmap);
  }
  // Reached only for a value outside the cases above.
  return false;
}

}  // namespace tovanic::tiffcodec
