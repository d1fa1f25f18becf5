/*
 * Turns a rectangle of an 8 to 64 bpp image into pure black and white without changing its depth.
 * The dither compares a brightness level per pixel with a 4 x 4 threshold matrix, working in a
 * separate buffer that is copied back at the end. The two nearest-colour operations need no
 * buffer, because each pixel depends on itself alone, and they rewrite the region in place through
 * ForEachPixel. All three write their result with samples of 0 or all ones and leave alpha as it
 * was.
 */
#include "filters/cleanup/OrderedDither.h"

#include <algorithm>
#include <array>
#include <climits>
#include <vector>

#include "common/raster/raster_helpers.h"
#include "common/raster/raster_internal.h"

namespace tn::filters {

namespace {

using tn::raster::RowAt;

// The 4 x 4 Bayer matrix plus one, by rows.
constexpr std::array<uint8_t, 16> kBayer = {1, 9, 3, 11, 13, 5, 15, 7, 4, 12, 2, 10, 16, 8, 14, 6};

// Dither level 1..16 of a colour sum 0..765: floor(s / 48) + 1.
const std::array<uint8_t, 766>& LevelTable() {
  // Built once, on the first call; C++ makes the initialisation of a local static thread-safe. The
  // largest sum, 765, gives 765 / 48 + 1 = 16, so a level does not exceed the largest matrix
  // entry.
  static const std::array<uint8_t, 766> table = [] {
    std::array<uint8_t, 766> t{};
    for (int s = 0; s < 766; ++s) t[s] = static_cast<uint8_t>(s / 48 + 1);
    return t;
  }();
  return table;
}

int BytesPerPixel(int bpp) { return bpp / 8; }

// Black (0) or white (all ones) in the colour samples of a pixel; alpha is not written.
void WritePixel(unsigned char* p, int bpp, bool white) {
  const unsigned char v = white ? 0xFF : 0x00;
  switch (bpp) {
    case 8: p[0] = v; break;
    case 24:
    case 32: p[0] = p[1] = p[2] = v; break;
    // Six bytes are the three 16-bit channels; at 64 bpp bytes 6 and 7 hold alpha and stay.
    default: p[0] = p[1] = p[2] = p[3] = p[4] = p[5] = v; break;  // 48, 64
  }
}

// Joins the bytes low one first, which needs neither an aligned pointer nor a particular host byte
// order.
inline unsigned Channel16(const unsigned char* p, int index) {
  return static_cast<unsigned>(p[2 * index]) | static_cast<unsigned>(p[2 * index + 1]) << 8;
}

// Calls fn(pixel) for every pixel of the region, rows top to bottom.
template <typename Fn>
void ForEachPixel(unsigned char* bits, int bpp, int stride, int left, int top, int width,
                  int height, Fn fn) {
  const int bytesPerPixel = BytesPerPixel(bpp);
  // The counter is 64 bits wide so that top + y cannot overflow an int.
  for (long long y = 0; y < height; ++y) {
    unsigned char* p = RowAt(bits, top + y, stride) + static_cast<long long>(left) * bytesPerPixel;
    for (int x = 0; x < width; ++x, p += bytesPerPixel) fn(p);
  }
}

}  // namespace

int OrderedDitherRegion(unsigned char* bits, int bpp, int stride, int left, int top, int width,
                        int height) {
  const int bytesPerPixel = BytesPerPixel(bpp);
  const long long rowLength = static_cast<long long>(width) * bytesPerPixel;
  // The row length is passed to CopyRegion as an int, so a longer row is refused before anything
  // is allocated or written.
  if (rowLength > INT_MAX) return 2;
  const size_t r = static_cast<size_t>(rowLength);
  std::vector<unsigned char> work(r * static_cast<size_t>(height));
  // The copy has to come first: WritePixel skips alpha, so without it the final copy back would
  // put the buffer's zeros into the alpha bytes.
  const int status = CopyRegion(work.data(), static_cast<int>(rowLength), bits, bpp, stride, left,
                                top, width, height);
  if (status != 0) return status;

  const auto& level = LevelTable();
  for (long long y = 0; y < height; ++y) {
    const unsigned char* in =
        RowAt(static_cast<const unsigned char*>(bits), top + y, stride) +
        static_cast<long long>(left) * bytesPerPixel;
    unsigned char* out = work.data() + static_cast<size_t>(y) * r;
    // The matrix is shifted by one cell in both directions, and y picks its column while x picks
    // its row. Pixel (0, 0) of the region therefore meets row 3, column 3, which holds 6.
    const int column = static_cast<int>((y % 4 + 3) % 4);
    for (int x = 0; x < width; ++x, in += bytesPerPixel, out += bytesPerPixel) {
      int l;
      if (bpp == 8) {
        // Three times the grey value puts it on the same 0..765 scale as a colour sum.
        l = level[3 * in[0]];
      } else if (bpp == 24 || bpp == 32) {
        l = level[in[0] + in[1] + in[2]];
      } else {
        l = level[in[1] + in[3] + in[5]];  // high bytes of the three 16-bit channels
      }
      // A colour sum of 300 has level 300 / 48 + 1 = 7, so it turns white on the 7 of 16 cells
      // that hold 1 to 7.
      WritePixel(out, bpp, l >= kBayer[4 * ((x % 4 + 3) % 4) + column]);
    }
  }
  for (long long y = 0; y < height; ++y) {
    unsigned char* row = RowAt(bits, top + y, stride) + static_cast<long long>(left) * bytesPerPixel;
    std::copy(work.data() + static_cast<size_t>(y) * r, work.data() + static_cast<size_t>(y + 1) * r,
              row);
  }
  return 0;
}

void NearestColorRegion(unsigned char* bits, uint32_t referenceColor, int bpp, int stride,
                        int left, int top, int width, int height) {
  if (width <= 0 || height <= 0) return;
  const unsigned c0 = referenceColor & 0xFF;
  const unsigned c1 = referenceColor >> 8 & 0xFF;
  const unsigned c2 = referenceColor >> 16 & 0xFF;
  switch (bpp) {
    case 8: {
      const unsigned g = (c0 + c1 + c2) / 3;
      ForEachPixel(bits, bpp, stride, left, top, width, height,
                   [g](unsigned char* p) { p[0] = p[0] >= g ? 0xFF : 0x00; });
      return;
    }
    case 24:
    case 32:
      ForEachPixel(bits, bpp, stride, left, top, width, height, [=](unsigned char* p) {
        // Black needs every channel strictly below its reference byte; one channel that reaches it
        // makes the pixel white. A reference byte of 0 therefore turns the whole region white.
        WritePixel(p, bpp, !(p[0] < c0 && p[1] < c1 && p[2] < c2));
      });
      return;
    case 48:
    case 64:
      // The reference bytes pair with the 16-bit channels in reverse order.
      ForEachPixel(bits, bpp, stride, left, top, width, height, [=](unsigned char* p) {
        // The factor 257 stretches a byte over the 16-bit range: 128 becomes 32896 and 255 becomes
        // 65535.
        const bool black =
            Channel16(p, 2) < c0 * 257 && Channel16(p, 1) < c1 * 257 && Channel16(p, 0) < c2 * 257;
        WritePixel(p, bpp, !black);
      });
      return;
    default:
      return;
  }
}

void NearestLevelRegion(unsigned char* bits, int32_t level, int bpp, int stride, int left,
                        int top, int width, int height) {
  if (width <= 0 || height <= 0) return;
  // Widened so that 3 * t below cannot overflow for an extreme level. A level of 0 or less makes
  // everything white, one above 255 everything black.
  const long long t = level;
  switch (bpp) {
    case 8:
      ForEachPixel(bits, bpp, stride, left, top, width, height,
                   [t](unsigned char* p) { p[0] = p[0] >= t ? 0xFF : 0x00; });
      return;
    case 24:
    case 32:
      ForEachPixel(bits, bpp, stride, left, top, width, height, [=](unsigned char* p) {
        WritePixel(p, bpp, p[0] + p[1] + p[2] >= 3 * t);
      });
      return;
    case 48:
    case 64: {
      // The 16-bit level is the 8-bit one scaled by 257 (255 -> 65535), for the sum of three
      // channels; computed wide so that no level wraps.
      const long long sixteenBitLevel = 257LL * 3 * t;
      ForEachPixel(bits, bpp, stride, left, top, width, height, [=](unsigned char* p) {
        const long long sum = Channel16(p, 0) + Channel16(p, 1) + Channel16(p, 2);
        WritePixel(p, bpp, sum >= sixteenBitLevel);
      });
      return;
    }
    default:
      return;
  }
}

}  // namespace tn::filters
