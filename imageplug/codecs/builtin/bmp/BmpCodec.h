// The BMP plug-in: Windows and OS/2 bitmap files, read and written through the I/O procedures.
#pragma once

#include "imageplug/codecs/builtin/DibReader.h"
#include "imageplug/core/TovanicTypes.h"

namespace tovanic::bmp {

// Compression values and info header sizes: those of the shared DIB reader.
using dib::kBitFields;
using dib::kCoreHeaderSize;
using dib::kInfoHeaderSize;
using dib::kOs2V2HeaderSize;
using dib::kRgb;
using dib::kRle4;
using dib::kRle8;
using dib::kV2HeaderSize;
using dib::kV3HeaderSize;
using dib::kV4HeaderSize;
using dib::kV5HeaderSize;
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
