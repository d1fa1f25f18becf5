// Distinct colours of a 24-bit image, one flag bit per colour.
#include <cstdlib>
#include <cstring>

#include "imageplug/convert/ConvertStandard.h"

namespace {

constexpr size_t kFlagBytes = 0x200000;  // 2^24 colours, one bit each

}  // namespace

// A failed allocation leaves flags_ null; ResetFlags and Has257Colors then return -1 instead of
// touching it.
CColorCount::CColorCount()
    : flags_(static_cast<uint8_t*>(malloc(kFlagBytes))),
      masks_{0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80} {}

CColorCount::~CColorCount() { free(flags_); }

int CColorCount::ResetFlags() {
  if (flags_ == nullptr) return -1;
  memset(flags_, 0, kFlagBytes);
  return 0;
}

int CColorCount::Has257Colors(const uint8_t* pixels, int width, int height, int stride,
                              int& count, RGBQUAD* palette) {
  count = 0;
  if (flags_ == nullptr) return -1;
  memset(flags_, 0, kFlagBytes);
  if (width <= 0 || height <= 0 || pixels == nullptr) return 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = pixels + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x, p += 3) {
      // The upper 21 bits of the key pick the flag byte and the lower three the bit in it: key
      // 0x00000A is bit 2 of byte 1.
      const uint32_t key = (static_cast<uint32_t>(p[0]) << 16) | (p[1] << 8) | p[2];
      uint8_t& byte = flags_[key >> 3];
      const uint8_t mask = masks_[key & 7];
      if (byte & mask) continue;
      byte |= mask;
      // The palette takes the first 256 colours in scan order. The 257th is counted but not stored
      // and ends the scan, so count never exceeds 257.
      if (count < 256 && palette != nullptr) palette[count] = RGBQUAD{p[0], p[1], p[2], 255};
      ++count;
      if (count > 256) return 1;
    }
  }
  return 0;
}
