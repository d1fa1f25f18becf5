/*
 * Turns the raw stamp bytes collected by the TGA loader into a bitmap, or returns null when there
 * are no bytes or no depth. Rows are stored from the top, so scan lines are filled from the
 * highest downwards.
 */
#include "imageplug/codecs/builtin/targa/TargaThumbnail.h"

#include <algorithm>
#include <cstring>

#include "imageplug/core/Bitmap.h"

TovanicBitmap* TargaThumbnail::toTovanicBitmap() const {
  if (!hasData || depth == 0 || data.empty()) return nullptr;
  // 15-bit pixels are stored in two bytes, as in the image.
  const int bpp = depth == 15 ? 16 : depth;
  TovanicBitmap* bitmap = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_STRAIGHT, 0,
                                               width, height, bpp, 0, 0, 0, 0);
  if (bitmap == nullptr) return nullptr;
  const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(bpp) / 8;
  size_t at = 0;
  for (int y = height - 1; y >= 0 && at < data.size(); --y) {
    // Data may end inside a row: with 9-byte rows and 20 bytes, the third row gets 2.
    const size_t n = std::min(rowBytes, data.size() - at);
    std::memcpy(TOVANIC_GetScanLineDownTop(bitmap, y), data.data() + at, n);
    at += n;
  }
  return bitmap;
}
