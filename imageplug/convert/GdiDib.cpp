// A bitmap as a Windows device-independent bitmap in one heap block.
#include <cstdlib>
#include <cstring>

#include "imageplug/convert/ConvertCommon.h"
#include "imageplug/convert/ConvertStandard.h"

using namespace tovanic::convert;

namespace {

// Writes the lowest byte first whatever the host's byte order, as the header format requires:
// 0x12345678 is stored as 78 56 34 12.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

// The block holds a 40-byte header, then palette entries or colour masks, then the rows at the
// bitmap's own stride. It comes from malloc and belongs to the caller. An 8-bit bitmap with 256
// entries, stride 100 and 50 rows takes 40 + 1024 + 5000 = 6064 bytes.
uint8_t* TOVANIC_CreateGdiDibFromBitmap(TovanicBitmap* bitmap) {
  if (!HasPixelRows(bitmap)) return nullptr;
  const int type = bitmap->image_type;
  if (type != TOVANIC_IT_BITMAP && type != TOVANIC_IT_UINT16 && type != TOVANIC_IT_RGB16 &&
      type != TOVANIC_IT_RGBA16)
    return nullptr;
  const BITMAPINFOHEADER& h = bitmap->header;
  const int bpp = DepthOf(bitmap);
  const uint64_t stride = bitmap->stride;
  const int height = HeightOf(bitmap);
  const uint64_t pixelBytes = stride * static_cast<uint64_t>(height);
  uint64_t extra = 0;
  // A palette bitmap has at most 256 entries; a larger count is a damaged record.
  if (bpp <= 8 && h.biClrUsed > 256) return nullptr;
  if (bpp <= 8)
    extra = 4ull * h.biClrUsed;
  else if (h.biCompression == 3)
    extra = 12;
  const uint64_t total = 40 + extra + pixelBytes;
  // The sum is kept in 64 bits and capped before it is narrowed to size_t.
  if (total > (uint64_t{1} << 39)) return nullptr;
  uint8_t* dib = static_cast<uint8_t*>(malloc(static_cast<size_t>(total)));
  if (dib == nullptr) return nullptr;

  Put32(dib + 0, 40);
  Put32(dib + 4, static_cast<uint32_t>(h.biWidth));
  Put32(dib + 8, static_cast<uint32_t>(h.biHeight));
  Put16(dib + 12, h.biPlanes);
  Put16(dib + 14, h.biBitCount);
  Put32(dib + 16, h.biCompression);
  Put32(dib + 20, static_cast<uint32_t>(pixelBytes));
  Put32(dib + 24, static_cast<uint32_t>(h.biXPelsPerMeter));
  Put32(dib + 28, static_cast<uint32_t>(h.biYPelsPerMeter));
  Put32(dib + 32, h.biClrUsed);
  Put32(dib + 36, h.biClrImportant);

  uint8_t* p = dib + 40;
  if (bpp <= 8) {
    // The entries as stored; a count beyond what the palette holds is padded with zeros.
    memset(p, 0, static_cast<size_t>(extra));
    // A 4-bit palette holds 16 entries, so a count of 20 copies 16 and leaves four zeroed ones.
    // The entries still fill the space that biClrUsed announces, which keeps the pixels where a
    // reader looks for them.
    const uint64_t held = bitmap->palette != nullptr && bpp >= 1 ? (uint64_t{1} << bpp) : 0;
    const uint64_t n = h.biClrUsed < held ? h.biClrUsed : held;
    if (n != 0) memcpy(p, bitmap->palette, static_cast<size_t>(n) * 4);
  } else if (extra == 12) {
    Put32(p, bitmap->red_mask);
    Put32(p + 4, bitmap->green_mask);
    Put32(p + 8, bitmap->blue_mask);
  }
  p += extra;

  const bool unpremultiply = type == TOVANIC_IT_BITMAP && bpp == 32 &&
                             bitmap->alpha_type == TOVANIC_ALPHA_PREMULTIPLIED;
  const int width = WidthOf(bitmap);
  for (int y = 0; y < height; ++y, p += stride) {
    const uint8_t* row = Row(bitmap, y);
    if (unpremultiply) {
      // The row is copied first and its colours are then divided out in the block, so the source
      // bitmap stays premultiplied. Alpha and padding keep their bytes.
      memcpy(p, row, static_cast<size_t>(stride));
      for (int x = 0; x < width; ++x) {
        uint8_t* px = p + 4 * static_cast<size_t>(x);
        const auto& t = tovanic::UnpremultiplyTable[px[3]];
        px[0] = t[px[0]];
        px[1] = t[px[1]];
        px[2] = t[px[2]];
      }
    } else {
      memcpy(p, row, static_cast<size_t>(stride));
    }
  }
  return dib;
}
