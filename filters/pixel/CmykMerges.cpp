/*
 * Converts CMYK inks to RGB, for a single colour or for four separate planes, and packs 1-bit
 * planes into index bytes. Both plane merges first build a RowTables object, which turns base
 * addresses and strides into row pointers, and give up with 3 before writing any pixel if that
 * fails. The 8-bit merge sends each new ink mix through CMYKToRGB8 and remembers it in a small
 * table that lives for one call. The 1-bit merge only moves bits and converts no colour.
 */
#include "filters/pixel/CmykMerges.h"

#include <cstddef>
#include <cstring>

#include "common/raster/raster_helpers.h"
#include "filters/pixel/PixelMemory.h"

namespace tn::filters::pixel {

namespace {

// The destination's and the four planes' row tables, built together; empty when any of
// them cannot be allocated.
class RowTables {
 public:
  // The height must be positive, since it is cast to an unsigned size; both callers return earlier
  // for zero or less. The tables hold addresses only and own no pixels.
  RowTables(unsigned char* destination, int destinationStride, const InkPlanes& planes,
            int height)
      : destination_(static_cast<size_t>(height)),
        cyan_(static_cast<size_t>(height)),
        magenta_(static_cast<size_t>(height)),
        yellow_(static_cast<size_t>(height)),
        black_(static_cast<size_t>(height)) {
    // Every table is checked before the first one is filled, so a partly failed construction
    // leaves no null table to write through. Callers must test ok() before using the rows.
    if (!ok()) return;
    const HeapArray<const unsigned char*>* inks[4] = {&cyan_, &magenta_, &yellow_, &black_};
    for (int r = 0; r < height; ++r) {
      // The row number is widened before multiplying, so a large image does not overflow int, and
      // a negative stride steps backwards correctly.
      destination_[r] = destination + static_cast<std::ptrdiff_t>(r) * destinationStride;
      for (int i = 0; i < 4; ++i)
        (*inks[i])[r] = planes.plane[i] + static_cast<std::ptrdiff_t>(r) * planes.stride[i];
    }
  }
  bool ok() const { return destination_ && cyan_ && magenta_ && yellow_ && black_; }

  HeapArray<unsigned char*> destination_;
  HeapArray<const unsigned char*> cyan_, magenta_, yellow_, black_;
};

}  // namespace

void CmykToRgb(int cyan, int magenta, int yellow, int black, uint8_t* red, uint8_t* green,
               uint8_t* blue) {
  unsigned char r, g, b;
  // The mask limits each argument to its low byte and the subtraction turns stored values into ink
  // amounts: a stored 255 becomes 0, no ink.
  CMYKToRGB8(static_cast<unsigned char>(255 - (cyan & 0xFF)),
             static_cast<unsigned char>(255 - (magenta & 0xFF)),
             static_cast<unsigned char>(255 - (yellow & 0xFF)),
             static_cast<unsigned char>(255 - (black & 0xFF)), r, g, b);
  *red = r;
  *green = g;
  *blue = b;
}

int MergeCmyk8(unsigned char* destination, int width, int height, int destinationStride,
               const InkPlanes& planes) {
  if (height <= 0) return 0;
  RowTables rows(destination, destinationStride, planes, height);
  if (!rows.ok()) return 3;
  if (width <= 0) return 0;
  // Separations repeat their ink mixes (paper, solid areas, text): a small direct-mapped
  // table of conversions already made spares most of the per-pixel arithmetic. Each entry
  // holds exactly what CMYKToRGB8 gives for its key.
  constexpr size_t kSlots = 4096;
  HeapArray<uint32_t> keys(kSlots);
  HeapArray<uint32_t> values(kSlots);
  if (!keys || !values) return 3;
  // Every slot starts out holding the mix without any ink (the paper).
  unsigned char red, green, blue;
  CMYKToRGB8(0, 0, 0, 0, red, green, blue);
  // The key of four stored 255 bytes really belongs to this value, so each slot is valid from the
  // start and no separate empty mark is needed.
  for (size_t i = 0; i < kSlots; ++i)
    keys[i] = 0xFFFFFFFFu, values[i] = blue | (green << 8) | (static_cast<uint32_t>(red) << 16);
  for (int r = 0; r < height; ++r) {
    unsigned char* d = rows.destination_[r];
    const unsigned char* c = rows.cyan_[r];
    const unsigned char* m = rows.magenta_[r];
    const unsigned char* y = rows.yellow_[r];
    const unsigned char* k = rows.black_[r];
    for (int x = 0; x < width; ++x, d += 3) {
      const uint32_t key = static_cast<uint32_t>(c[x]) | (static_cast<uint32_t>(m[x]) << 8) |
                           (static_cast<uint32_t>(y[x]) << 16) | (static_cast<uint32_t>(k[x]) << 24);
      uint32_t bgr;
      // The multiplication wraps at 32 bits and the shift by 20 leaves its top 12 bits, which is
      // exactly 4096 slots. A change of kSlots needs a matching shift. Two mixes may share a slot;
      // the full key comparison then misses and the newer mix replaces the older.
      const size_t slot = ((key * 0x9E3779B1u) >> 20) & (kSlots - 1);
      if (keys[slot] == key) {
        bgr = values[slot];
      } else {
        CMYKToRGB8(static_cast<unsigned char>(255 - c[x]), static_cast<unsigned char>(255 - m[x]),
                   static_cast<unsigned char>(255 - y[x]), static_cast<unsigned char>(255 - k[x]),
                   red, green, blue);
        bgr = blue | (green << 8) | (static_cast<uint32_t>(red) << 16);
        keys[slot] = key, values[slot] = bgr;
      }
      d[0] = static_cast<unsigned char>(bgr);
      d[1] = static_cast<unsigned char>(bgr >> 8);
      d[2] = static_cast<unsigned char>(bgr >> 16);
    }
  }
  return 0;
}

int MergeCmyk1(unsigned char* destination, int width, int height, int destinationStride,
               const InkPlanes& planes) {
  if (height <= 0) return 0;
  RowTables rows(destination, destinationStride, planes, height);
  if (!rows.ok()) return 3;
  for (int r = 0; r < height; ++r) {
    unsigned char* d = rows.destination_[r];
    const unsigned char* ink[4] = {rows.cyan_[r], rows.magenta_[r], rows.yellow_[r],
                                   rows.black_[r]};
    for (int x = 0; x < width; ++x) {
      // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 with shift 5.
      const int shift = 7 - (x & 7);
      int v = 0;
      // Plane i supplies bit i of the result, taken as stored without inversion; cyan and black
      // set gives 1 + 8 = 9.
      for (int i = 0; i < 4; ++i) v |= ((ink[i][x >> 3] >> shift) & 1) << i;
      d[x] = static_cast<unsigned char>(v);
    }
  }
  return 0;
}

}  // namespace tn::filters::pixel
