// Result records of the linear reader as the host reads them through the pointers the
// getters return, and the symbology bits. The layouts are fixed.
#pragma once

#include <cstddef>
#include <cstdint>

// One linear barcode found on the page (176 bytes).
struct BARCODE {
  int32_t x1, y1, x2, y2, x3, y3, x4, y4;  // corners in page pixels, top-left origin
  float scaleX;
  float scaleY;
  int32_t offsetX;
  int32_t offsetY;
  int32_t type;  // one BarcodeType1D bit
  uint8_t reserved[4];
  double skewAngle;  // reading direction in degrees, [0, 360)
  uint8_t polarity;  // 1 dark bars on light, 2 light bars on dark
  uint8_t hasChecksum;
  uint16_t flags;
  char value[108];  // NUL-terminated, at most 100 characters
};

// One patch code (36 bytes).
struct PATCHCODE {
  int32_t x1, y1, x2, y2, x3, y3, x4, y4;
  uint8_t type;
  uint8_t polarity;
  uint8_t reserved[2];
};

static_assert(sizeof(BARCODE) == 176, "BARCODE is 176 bytes");
static_assert(offsetof(BARCODE, x1) == 0 && offsetof(BARCODE, y1) == 4 &&
                  offsetof(BARCODE, x2) == 8 && offsetof(BARCODE, y2) == 12 &&
                  offsetof(BARCODE, x3) == 16 && offsetof(BARCODE, y3) == 20 &&
                  offsetof(BARCODE, x4) == 24 && offsetof(BARCODE, y4) == 28,
              "BARCODE corners");
static_assert(offsetof(BARCODE, scaleX) == 32 && offsetof(BARCODE, scaleY) == 36, "scale");
static_assert(offsetof(BARCODE, offsetX) == 40 && offsetof(BARCODE, offsetY) == 44, "offset");
static_assert(offsetof(BARCODE, type) == 48 && offsetof(BARCODE, reserved) == 52, "type");
static_assert(offsetof(BARCODE, skewAngle) == 56, "skewAngle");
static_assert(offsetof(BARCODE, polarity) == 64 && offsetof(BARCODE, hasChecksum) == 65 &&
                  offsetof(BARCODE, flags) == 66,
              "polarity, hasChecksum, flags");
static_assert(offsetof(BARCODE, value) == 68, "value");

static_assert(sizeof(PATCHCODE) == 36, "PATCHCODE is 36 bytes");
static_assert(offsetof(PATCHCODE, x1) == 0 && offsetof(PATCHCODE, y4) == 28, "corners");
static_assert(offsetof(PATCHCODE, type) == 32 && offsetof(PATCHCODE, polarity) == 33 &&
                  offsetof(PATCHCODE, reserved) == 34,
              "type, polarity");

namespace tnbc {

// Symbology bits of typeMask, BARCODE::type and the decoders.
enum BarcodeType1D : int32_t {
  Industrial2Of5 = 1,
  Inverted2Of5 = 2,
  Interleaved2Of5 = 4,
  Iata2Of5 = 8,
  Matrix2Of5 = 16,
  Code39 = 32,
  Codabar = 64,
  BcdMatrix = 128,
  Datalogic2Of5 = 256,
  Code128 = 4096,
  Code93 = 16384,
  Ean13 = 32768,
  Upca = 65536,
  Ean8 = 131072,
  Upce = 262144,
  Add5 = 524288,
  Add2 = 1048576,
};

constexpr uint32_t kAllBarcodeTypes1D = 0x1FD1FF;

}  // namespace tnbc
