/*
 * Copies a rectangle of a 1-bit picture, where 0 is black, into 64-bit words where 1 is black, and
 * writes it back. Load inverts the bits and reverses the byte order; Store and StorePart undo both
 * through PackRow before they touch the picture. The plane does not keep its origin, so the caller
 * passes left and top each time.
 */
#include "filters/cleanup/BlackPlane.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/raster/raster_internal.h"

namespace tn::filters {

// A width of 70 gives two words and a last mask with just the top six bits set.
BlackPlane::BlackPlane(int width, int height)
    : width_(width > 0 ? width : 0),
      height_(height > 0 ? height : 0),
      words_((static_cast<size_t>(width_) + 63) / 64),
      lastMask_(width_ % 64 ? ~0ull << (64 - width_ % 64) : ~0ull),
      data_((words_ + 2) * static_cast<size_t>(height_), 0) {}

void BlackPlane::Load(const unsigned char* bits, int stride, long long left, long long top) {
  if (words_ == 0) return;
  std::vector<unsigned char> bytes(words_ * 8 + 8);
  for (int y = 0; y < height_; ++y) {
    std::memset(bytes.data(), 0xFF, bytes.size());
    tn::raster::ExtractBits(tn::raster::RowAt(bits, top + y, stride), left, width_,
                            bytes.data());
    uint64_t* row = Row(y);
    for (size_t k = 0; k < words_; ++k) {
      uint64_t v;
      std::memcpy(&v, bytes.data() + 8 * k, 8);
      // Byte 0 holds the leftmost pixels; the swap brings them to the top of the word on a
      // little-endian machine.
      row[k] = ~__builtin_bswap64(v);
    }
    row[words_ - 1] &= lastMask_;
  }
}

void BlackPlane::PackRow(int y, unsigned char* out) const {
  const size_t bytes = (static_cast<size_t>(width_) + 7) / 8;
  const uint64_t* row = Row(y);
  size_t i = 0;
  for (size_t k = 0; k < words_; ++k) {
    const uint64_t v = __builtin_bswap64(~row[k] | (k + 1 == words_ ? ~lastMask_ : 0));
    // A width of 70 takes 9 bytes: 8 from the first word, 1 from the second.
    const size_t n = std::min<size_t>(8, bytes - i);
    std::memcpy(out + i, &v, n);
    i += n;
  }
}

void BlackPlane::Store(unsigned char* bits, int stride, int imageWidth, long long left,
                       long long top) const {
  if (width_ == 0) return;
  const size_t bytes = (static_cast<size_t>(width_) + 7) / 8;
  std::vector<unsigned char> packed(words_ * 8);
  const bool wholeRows = left == 0 && width_ == imageWidth;
  const size_t n = std::min<size_t>(bytes, static_cast<size_t>(std::abs(stride)));
  for (int y = 0; y < height_; ++y) {
    PackRow(y, packed.data());
    unsigned char* dst = tn::raster::RowAt(bits, top + y, stride);
    if (wholeRows)
      std::memcpy(dst, packed.data(), n);
    else
      tn::raster::InsertBits(packed.data(), width_, dst, left);
  }
}

// Nothing is clipped here, so the part must lie inside the plane.
void BlackPlane::StorePart(unsigned char* bits, int stride, long long left, long long top,
                           int x0, int y0, int w, int h) const {
  if (w <= 0 || h <= 0) return;
  std::vector<unsigned char> packed(words_ * 8), part(words_ * 8 + 8);
  for (int y = y0; y < y0 + h; ++y) {
    PackRow(y, packed.data());
    tn::raster::ExtractBits(packed.data(), x0, w, part.data());
    tn::raster::InsertBits(part.data(), w, tn::raster::RowAt(bits, top + y, stride), left + x0);
  }
}

}  // namespace tn::filters
