// The BMP plug-in: Windows and OS/2 bitmap files, read and written through the I/O procedures.
#pragma once

#include "imageplug/core/TovanicTypes.h"

namespace tovanic::bmp {

// Compression values of the info header.
enum : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

// Sizes of the info headers that are read.
enum : uint32_t {
  kOs2V1HeaderSize = 12,
  kInfoHeaderSize = 40,
  kV2HeaderSize = 52,
  kV3HeaderSize = 56,
  kOs2V2HeaderSize = 64,
  kV4HeaderSize = 108,
  kV5HeaderSize = 124,
};
constexpr uint32_t kFileHeaderSize = 14;
// "BGRs": the sRGB colour-space tag of a V5 header.
constexpr uint32_t kColorSpaceSRGB = 0x73524742;

// Save flag asking for RLE8 on 8-bit bitmaps.
constexpr int kSaveRle = 1;

// The format id the plug-in reports its messages with.
int FormatId();

bool Validate(TovanicIO* io, void* handle);
// Reads a file at the stream's current position; only the header-only flag is read.
TovanicBitmap* Load(TovanicIO* io, void* handle, int flags);
// Writes 1 to 32-bit bitmaps; RLE8 for 8-bit ones with kSaveRle.
bool Save(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int flags);

}  // namespace tovanic::bmp
