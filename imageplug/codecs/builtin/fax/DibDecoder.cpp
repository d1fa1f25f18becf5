/*
 * Turns a packed DIB in the host's memory into a TovanicBitmap. The header is read once into a
 * DibHeader, whose size and colour-table length locate the pixel data. Compression 0 and 3 lead to
 * DecodeUncompressed, which copies the rows or points the bitmap at them; other values lead to
 * DecodeCompressed, which tries the plug-ins' signatures first and CCITT Group 4 last. Both paths
 * carry the header's resolution over to the bitmap.
 */
#include "imageplug/codecs/builtin/fax/DibDecoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imageplug/codecs/builtin/ByteOrder.h"
#include "imageplug/codecs/builtin/fax/LoadFax.h"
#include "imageplug/convert/CropFlipChannels.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/PluginRegistry.h"
#include "imageplug/core/TovanicIO.h"

namespace {

using tovanic::byte_order::Le32;
int32_t I32(const uint8_t* p) { return static_cast<int32_t>(Le32(p)); }
int16_t I16(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}

struct DibHeader {
  uint32_t size;
  int32_t width;
  int32_t height;
  int16_t bitCount;
  uint32_t compression;
  uint32_t imageSize;
  int32_t xPelsPerMeter;
  int32_t yPelsPerMeter;
  uint32_t colorsUsed;
};

// Fields are read by byte offset, so the DIB needs no particular alignment. The plane count at
// offset 12 is passed over.
DibHeader ReadHeader(const uint8_t* dib) {
  DibHeader h;
  h.size = Le32(dib);
  h.width = I32(dib + 4);
  h.height = I32(dib + 8);
  h.bitCount = I16(dib + 14);
  h.compression = Le32(dib + 16);
  h.imageSize = Le32(dib + 20);
  h.xPelsPerMeter = I32(dib + 24);
  h.yPelsPerMeter = I32(dib + 28);
  h.colorsUsed = Le32(dib + 32);
  return h;
}

// Colour-table entries between the header and the pixel data.
uint32_t TableEntries(const DibHeader& h) {
  if (h.bitCount == 1 || h.bitCount == 4 || h.bitCount == 8) {
    const uint32_t full = 1u << h.bitCount;
    // With 4 bits per pixel, colorsUsed 10 gives 10 entries, while 0 or 20 gives the full 16. The
    // result therefore never exceeds the palette size of the depth.
    return (h.colorsUsed != 0 && h.colorsUsed < full) ? h.colorsUsed : full;
  }
  // After a 40-byte header the three colour masks follow as three 4-byte entries; a larger header
  // contains them, so nothing is added.
  if ((h.bitCount == 16 || h.bitCount == 32) && h.compression == 3) return h.size == 40 ? 3 : 0;
  return 0;
}

void SetResolution(TovanicBitmap* bitmap, const DibHeader& h) {
  TOVANIC_SetDotsPerMeterX(bitmap, h.xPelsPerMeter);
  TOVANIC_SetDotsPerMeterY(bitmap, h.yPelsPerMeter);
}

TovanicBitmap* DecodeUncompressed(const uint8_t* dib, const DibHeader& h, const uint8_t* pixels,
                                  bool wrap) {
  TOVANIC_IMAGE_TYPE type = TOVANIC_IT_BITMAP;
  switch (h.bitCount) {
    case 1:
    case 4:
    case 8:
    case 24:
    case 32:
      break;
    case 16:
      // 16-bit pixels are treated as colour only when masks come with them.
      type = h.compression == 3 ? TOVANIC_IT_BITMAP : TOVANIC_IT_UINT16;
      break;
    case 48:
      type = TOVANIC_IT_RGB16;
      break;
    case 64:
      type = TOVANIC_IT_RGBA16;
      break;
    default:
      return nullptr;
  }
  const bool masks = h.compression == 3 && (h.bitCount == 16 || h.bitCount == 32);
  uint32_t red = 0, green = 0, blue = 0;
  // Offset 40 serves both layouts: the masks sit just behind a 40-byte header or inside one of 52
  // bytes or more.
  if (masks && (h.size >= 52 || h.size == 40)) {
    red = Le32(dib + 40);
    green = Le32(dib + 44);
    blue = Le32(dib + 48);
  }

  const bool topDown = h.height < 0;
  // The negation is done in 64 bits. A height of -600 means 600 rows stored top row first.
  uint32_t height = static_cast<uint32_t>(topDown ? -static_cast<int64_t>(h.height) : h.height);
  const uint64_t stride =
      tovanic::StrideFor(static_cast<uint64_t>(h.width), static_cast<uint64_t>(h.bitCount));
  if (stride > UINT32_MAX) return nullptr;
  uint64_t rowSize = stride;
  // The image size can override the computed row distance. With stride 32 and height 100, 4000
  // bytes give rows 40 apart, and 3000 give tightly packed rows of 30. 3010 bytes do not divide
  // evenly, so the stride stays 32 and the height drops to 94 rows.
  if (h.imageSize != 0) {
    const uint64_t perRow = h.imageSize / height;
    if (perRow >= stride) {
      rowSize = perRow;
    } else if (perRow * height == h.imageSize) {
      rowSize = perRow;
    } else {
      height = static_cast<uint32_t>(h.imageSize / stride);
    }
  }
  // Bytes of a row that hold pixels: a wrapped row shorter than that would make every
  // reader of the bitmap run past the end of the host's DIB.
  const uint64_t pixelBytes =
      (static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.bitCount) + 7) / 8;
  const bool wrapRows = wrap && rowSize >= pixelBytes && rowSize <= UINT32_MAX;

  TovanicBitmap* bitmap =
      TOVANIC_CreateBitmap(wrapRows ? 1 : 0, type, TOVANIC_ALPHA_STRAIGHT, 0, h.width,
                           static_cast<int>(height), h.bitCount, red, green, blue, 0);
  if (bitmap == nullptr) return nullptr;

  if (wrapRows) {
    bitmap->bits = const_cast<uint8_t*>(pixels);
    // This is the DIB's own row distance, which may differ from the computed stride.
    bitmap->stride = static_cast<uint32_t>(rowSize);
    bitmap->external_bits = 1;
    bitmap->has_pixels = 1;
  } else {
    // Source and destination advance by different steps: with rows 40 apart and stride 32, 32
    // bytes are copied and 8 skipped. The destination step must equal the bitmap's own stride.
    const size_t copy = static_cast<size_t>(std::min<uint64_t>(rowSize, stride));
    uint8_t* bits = TOVANIC_GetBits(bitmap);
    for (uint32_t i = 0; i < height; ++i) {
      memcpy(bits + static_cast<size_t>(i) * stride, pixels + static_cast<size_t>(i) * rowSize,
             copy);
    }
  }
  // Rows keep the order they have in the DIB, copied or wrapped; only this flag records the
  // direction.
  bitmap->top_down = topDown ? 1 : 0;
  SetResolution(bitmap, h);

  if (h.bitCount >= 1 && h.bitCount <= 8) {
    const uint32_t entries = TableEntries(h);
    RGBQUAD* palette = TOVANIC_GetPalette(bitmap);
    const uint8_t* table = dib + h.size;
    for (uint32_t i = 0; i < entries; ++i) {
      palette[i].rgbBlue = table[4 * i];
      palette[i].rgbGreen = table[4 * i + 1];
      palette[i].rgbRed = table[4 * i + 2];
      // The table's fourth byte is ignored and each entry read is given 255 instead.
      palette[i].rgbReserved = 255;
    }
  }
  return bitmap;
}

TovanicBitmap* DecodeCompressed(const DibHeader& h, const uint8_t* payload) {
  TovanicMemory* stream =
      TOVANIC_OpenMemory(h.imageSize != 0 ? const_cast<uint8_t*>(payload) : nullptr, h.imageSize);
  if (stream == nullptr) return nullptr;
  TovanicIO io;
  SetMemoryIO(&io);
  const int format = tovanic::ProbeSignature(tovanic::PluginTable(), &io, stream);
  if (format != TOVANIC_FORMAT_UNKNOWN) {
    const int flags = (format == TOVANIC_FORMAT_JPEG || format == TOVANIC_FORMAT_GIF ||
                       format == TOVANIC_FORMAT_J2K || format == TOVANIC_FORMAT_JP2)
                          ? TOVANIC_LOAD_FORMAT_OPTION
                          : 0;
    // Probing reads from the stream, so it is rewound for the loader to start at the signature.
    TOVANIC_SeekMemory(stream, 0, SEEK_SET);
    TovanicBitmap* bitmap =
        TOVANIC_LoadFromHandle_Internal(format, &io, stream, flags, true, nullptr, 1.0f, false);
    TOVANIC_CloseMemory(stream);
    // The DIB header's resolution replaces any that the loader set. A recognised payload that
    // fails to load returns null here and is not retried as Group 4.
    if (bitmap != nullptr) SetResolution(bitmap, h);
    return bitmap;
  }
  TOVANIC_CloseMemory(stream);
  if (h.compression != 5 || h.bitCount != 1) return nullptr;

  // The sign only affects the row count here; the payload is decoded top row first either way.
  const int64_t height = h.height < 0 ? -static_cast<int64_t>(h.height) : h.height;
  if (height > INT32_MAX) return nullptr;
  // Decoded top row first into storage row 0, then flipped into bottom-up order.
  TovanicBitmap* bitmap = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_STRAIGHT, 0,
                                               h.width, static_cast<int>(height), 1, 0, 0, 0, 0);
  if (bitmap == nullptr) return nullptr;
  tovanic::LoadFax(payload, h.width, static_cast<int32_t>(height), TOVANIC_GetBits(bitmap),
                   TOVANIC_GetStride(bitmap), -1, h.width, 0, h.imageSize, 0, 0);
  if (!TOVANIC_FlipY(bitmap)) {
    // The bitmap is still owned here, so it has to be released before giving up.
    TOVANIC_Unload(bitmap);
    return nullptr;
  }
  SetResolution(bitmap, h);
  return bitmap;
}

}  // namespace

TovanicBitmap* TOVANIC_CreateBitmapFromGdiDib(const uint8_t* dib, int wrap) {
  if (dib == nullptr) return nullptr;
  try {
    const DibHeader h = ReadHeader(dib);
    // A zero height would later divide the image size by zero, and INT32_MIN has no positive
    // 32-bit counterpart.
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN || h.bitCount <= 0) return nullptr;
    // An 8-bit DIB with a 40-byte header and colorsUsed 0 has its pixels at 40 + 4 * 256 = 1064; a
    // 16-bit one with masks has them at 40 + 12 = 52.
    const uint8_t* pixels = dib + h.size + 4 * static_cast<size_t>(TableEntries(h));
    if (h.compression == 0 || h.compression == 3)
      return DecodeUncompressed(dib, h, pixels, wrap != 0);
    return DecodeCompressed(h, pixels);
  } catch (...) {
    // Exceptions end here as null, so none crosses the exported C interface.
    return nullptr;
  }
}
