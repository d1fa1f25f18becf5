// The JNG writer: the colour data encoded by the JPEG plug-in and the alpha channel by the PNG
// plug-in (both through the save routing, into memory), wrapped in JHDR, JDAT, IDAT and IEND
// chunks and written with one call.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "imageplug/codecs/library/mng/MngChunks.h"
#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/convert/CropFlipChannels.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/TovanicIO.h"

namespace {

using tovanic::mng::kJdatPiece;
using tovanic::mng::kJngSignature;

// JPEG save flag: no JFIF or Adobe marker and no extra marker.
constexpr int kJpegBare = 0x40000;
// JHDR colour types.
constexpr uint8_t kGrey = 8;
constexpr uint8_t kColour = 10;
constexpr uint8_t kColourAlpha = 14;

uint32_t BigEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void PutBigEndian32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// The colour of a 32-bit bitmap as a new 24-bit bitmap: the stored blue, green and red, with
// premultiplied colour un-premultiplied. The alpha goes to its own PNG data, so the colour is
// not composited over a background.
TovanicBitmap* StraightColour(TovanicBitmap* bitmap) {
  const int width = bitmap->header.biWidth, height = bitmap->header.biHeight;
  TovanicBitmap* colour = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_NONE, 0, width,
                                               height, 24, 0, 0, 0, 0);
  if (colour == nullptr) return nullptr;
  const bool premultiplied = bitmap->alpha_type == TOVANIC_ALPHA_PREMULTIPLIED;
  std::vector<uint8_t> straight(premultiplied ? static_cast<size_t>(width) * 4 : 0);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = TOVANIC_GetScanLineTopDown(bitmap, y);
    if (premultiplied) {
      ConvertLine32PremultTo32StdAlpha(straight.data(), src, width);
      src = straight.data();
    }
    uint8_t* dst = TOVANIC_GetScanLineTopDown(colour, y);
    for (int x = 0; x < width; ++x, src += 4, dst += 3) memcpy(dst, src, 3);
  }
  return colour;
}

// Saves a bitmap in a format into a new memory stream; null when the save fails.
TovanicMemory* SaveToMemory(int format, TovanicBitmap* bitmap, int flags, double quality) {
  if (bitmap == nullptr) return nullptr;
  TovanicMemory* stream = TOVANIC_OpenMemory(nullptr, 0);
  if (stream == nullptr) return nullptr;
  TovanicIO io;
  SetMemoryIO(&io);
  if (!TOVANIC_SaveToHandle_Internal(format, bitmap, &io, stream, flags, quality)) {
    TOVANIC_CloseMemory(stream);
    return nullptr;
  }
  return stream;
}

// Copies the IDAT chunks of a PNG held in memory as IDAT chunks of the output.
void CopyIdat(const TovanicMemory* png, TovanicMemory* out) {
  const uint8_t* d = png->data;
  const int64_t size = png->length;
  if (d == nullptr || size < 28) return;
  int64_t at = 8;
  while (at + 12 <= size) {
    const uint32_t n = BigEndian32(d + at);
    const int64_t chunk = 12 + static_cast<int64_t>(n);
    if (at + chunk > size) break;
    if (memcmp(d + at + 4, "IDAT", 4) == 0) {
      mng_WriteChunk("IDAT", d + at + 8, n, out);
      if (size - (at + chunk) < 20) break;
    }
    at += chunk;
  }
}

}  // namespace

bool mng_WriteJNG(int formatId, TovanicIO* io, TovanicBitmap* bitmap, void* handle, int flags,
                  double quality) {
  if (io == nullptr || bitmap == nullptr || handle == nullptr ||
      bitmap->image_type != TOVANIC_IT_BITMAP)
    return false;
  const int bpp = static_cast<int16_t>(bitmap->header.biBitCount);
  if (bpp != 8 && bpp != 24 && bpp != 32) return false;

  TovanicBitmap* colour = bitmap;
  TovanicBitmap* copy = nullptr;
  uint8_t colourType = kColour, alphaDepth = 0;
  if (bpp == 32) {
    try {
      copy = colour = StraightColour(bitmap);
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (copy == nullptr) return false;
    colourType = kColourAlpha;
    alphaDepth = 8;
  } else if (bpp == 8 && TOVANIC_GetColorType(bitmap) == TOVANIC_CT_MINISBLACK) {
    colourType = kGrey;
  }

  TovanicMemory* out = TOVANIC_OpenMemory(nullptr, 0);
  if (out == nullptr) {
    TOVANIC_Unload(copy);
    return false;
  }
  TOVANIC_WriteMemory(kJngSignature, 8, 1, out);
  uint8_t jhdr[16] = {};
  PutBigEndian32(jhdr, static_cast<uint32_t>(bitmap->header.biWidth));
  PutBigEndian32(jhdr + 4, static_cast<uint32_t>(bitmap->header.biHeight));
  jhdr[8] = colourType;
  jhdr[9] = 8;   // sample depth
  jhdr[10] = 8;  // JPEG compression
  jhdr[12] = alphaDepth;
  mng_WriteChunk("JHDR", jhdr, sizeof jhdr, out);

  TovanicMemory* jpeg = SaveToMemory(TOVANIC_FORMAT_JPEG, colour, flags | kJpegBare, quality);
  TOVANIC_Unload(copy);
  if (jpeg == nullptr) {
    TOVANIC_CloseMemory(out);
    return false;
  }
  for (int64_t at = 0; at < jpeg->length; at += kJdatPiece) {
    const unsigned piece = static_cast<unsigned>(std::min<int64_t>(kJdatPiece, jpeg->length - at));
    mng_WriteChunk("JDAT", jpeg->data + at, piece, out);
  }
  TOVANIC_CloseMemory(jpeg);

  if (bpp == 32) {
    TovanicBitmap* alpha = TOVANIC_GetChannel(bitmap, TOVANIC_CC_ALPHA);
    TovanicMemory* png = SaveToMemory(TOVANIC_FORMAT_PNG, alpha, 0, quality);
    TOVANIC_Unload(alpha);
    if (png == nullptr) {
      TOVANIC_CloseMemory(out);
      return false;
    }
    CopyIdat(png, out);
    TOVANIC_CloseMemory(png);
  }
  mng_WriteChunk("IEND", nullptr, 0, out);

  // One write of the whole file; a short write is a failure.
  const unsigned length = static_cast<unsigned>(out->length);
  const unsigned written = io->write_proc(out->data, 1, length, handle);
  TOVANIC_CloseMemory(out);
  if (written != length) {
    TOVANIC_OutputMessageProc(formatId, "Write error: %d of %d bytes of the JNG file written",
                              static_cast<int>(written), static_cast<int>(length));
    return false;
  }
  return true;
}
