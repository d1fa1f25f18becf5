// Kodak Photo CD reader (format "pcd"): one of the three base resolutions, chosen by the
// load flags, converted from the stored luma and chroma to 24-bit colour.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "imageplug/codecs/builtin/LoadFailure.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/Plugin.h"

namespace {

// Picks a resolution from the load flags, creates a 24-bit bitmap of that size, then reads groups
// of two luma rows and one shared chroma row and converts them to colour. File offsets count from
// the stream position at entry, which Load records before reading. A stream that ends early still
// yields a bitmap. The format id held here is set by InitPCD and passed on when a load fails.
int s_format_id = -1;

const char* const kDibAllocationFailed =
    "DIB allocation failed, maybe caused by an invalid image size or by a lack of memory";

struct Resolution {
  int64_t offset;
  int width;
  int height;
};

// Base/16, base/4 and base images.
Resolution ResolutionForFlags(int flags) {
  // The flags are compared as a whole value, so anything other than exactly 2 or 3 selects the 768
  // x 512 image.
  if (flags == 2) return Resolution{0x2000, 192, 128};
  if (flags == 3) return Resolution{0xB800, 384, 256};
  return Resolution{0x30000, 768, 512};
}

uint8_t Clamp255(double value) {
  // Rounds to the nearest whole number before limiting, so 254.5 becomes 255. The negated test
  // below also turns a NaN into 0, which keeps the final cast in range.
  const double v = std::floor(value + 0.5);
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<uint8_t>(v);
}

// Converts one luma row with its shared chroma row into blue, green, red pixels.
void ConvertRow(const uint8_t* luma, const uint8_t* chroma, int width, uint8_t* out) {
  // The chroma row holds width / 2 blue-difference bytes followed by as many red-difference bytes,
  // and two neighbouring pixels share one of each. At width 192, pixel 5 uses bytes 2 and 98.
  const int half = width / 2;
  for (int x = 0; x < width; ++x, out += 3) {
    const double y = luma[x];
    // Chroma of 156 and 137 is neutral and leaves grey: luma 100 then gives 140.7, stored as 141.
    // With neutral chroma, luma from 181 up reaches 255.
    const double cb = static_cast<double>(chroma[x / 2]) - 156.0;
    const double cr = static_cast<double>(chroma[half + x / 2]) - 137.0;
    out[2] = Clamp255(1.407488 * y + 0.0000256 * cb + 1.3230336 * cr);
    out[1] = Clamp255(1.407488 * y - 0.3954176 * cb - 0.67392 * cr);
    out[0] = Clamp255(1.407488 * y + 2.0360448 * cb + 0.0000256 * cr);
  }
}

const char* Extension() { return "pcd"; }

TovanicBitmap* Load(TovanicIO* io, void* handle, int /*page*/, int flags, void* /*data*/,
                    void* /*options*/) {
  if (handle == nullptr) return nullptr;
  TovanicBitmap* bitmap = nullptr;
  try {
    const int64_t start = io->tell_proc(handle);
    const Resolution res = ResolutionForFlags(flags);
    const bool header_only = (flags & TOVANIC_LOAD_HEADER_ONLY) != 0;
    bitmap = TOVANIC_CreateBitmap(header_only ? 1 : 0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_STRAIGHT, 0,
                                  res.width, res.height, 24, 0, 0, 0, 0);
    if (bitmap == nullptr) throw kDibAllocationFailed;
    // Leaves before any image data is read, as the size depends on the flags alone.
    if (header_only) return bitmap;

    // Byte 72 of the leading block tells the row order.
    uint8_t head[128] = {};
    io->read_proc(head, 1, sizeof(head), handle);
    // Only the low six bits are compared; the upper two may hold anything.
    const bool top_first = (head[72] & 63) == 8;

    std::vector<uint8_t> luma0, luma1, chroma;
    try {
      luma0.resize(res.width);
      luma1.resize(res.width);
      chroma.resize(res.width);
    } catch (const std::bad_alloc&) {
      throw "Memory allocation failed";
    }

    // Rows the stream does not hold stay black.
    if (start >= 0 && io->seek_proc(handle, start + res.offset, SEEK_SET) == 0) {
      const unsigned w = static_cast<unsigned>(res.width);
      for (int group = 0; group < res.height / 2; ++group) {
        // A group is used only if its three rows are complete. At width 192 that is 576 bytes for
        // two picture rows.
        if (io->read_proc(luma0.data(), 1, w, handle) != w ||
            io->read_proc(luma1.data(), 1, w, handle) != w ||
            io->read_proc(chroma.data(), 1, w, handle) != w)
          break;
        for (int i = 0; i < 2; ++i) {
          // Group 5 supplies rows 10 and 11, counted from the top or the bottom as the header byte
          // decided.
          const int n = 2 * group + i;
          uint8_t* line = top_first ? TOVANIC_GetScanLineTopDown(bitmap, n)
                                    : TOVANIC_GetScanLineDownTop(bitmap, n);
          ConvertRow(i == 0 ? luma0.data() : luma1.data(), chroma.data(), res.width, line);
        }
      }
    }
    return bitmap;
  } catch (...) {
    // Takes thrown texts and other exceptions alike; the bitmap is still null if its creation
    // failed.
    tovanic::ReportLoadFailure(s_format_id, bitmap, nullptr);
  }
  return nullptr;
}

}  // namespace

void InitPCD(Plugin* plugin, int format_id) {
  s_format_id = format_id;
  plugin->extension_proc = Extension;
  plugin->load_proc = Load;
}
