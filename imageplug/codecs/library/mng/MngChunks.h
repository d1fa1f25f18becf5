// MNG and JNG chunk code: the reader that returns the first image of an MNG or JNG stream
// (its embedded PNG, or a JNG's JPEG colour data with its PNG-compressed alpha), the JNG
// writer, and the chunk helpers they share.
#pragma once

#include <cstdint>

#include "imageplug/core/TovanicTypes.h"

namespace tovanic::mng {

constexpr uint8_t kMngSignature[8] = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t kJngSignature[8] = {0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Largest JPEG piece in one JDAT chunk.
constexpr unsigned kJdatPiece = 8192;

// The 8 bytes at the stream's position equal the signature.
bool HasSignature(TovanicIO* io, void* handle, const uint8_t signature[8]);

}  // namespace tovanic::mng

// Reads the chunks from absolute stream position `offset` (8 after a signature) and returns
// the first image, or null. Messages carry formatId; the load flags go to the embedded loads.
TovanicBitmap* mng_ReadChunks(int formatId, TovanicIO* io, void* handle, long offset, int flags);
// Removes the first chunk of the type from a PNG stream held in memory (the stream's length
// does not shrink: what stood after the new end lies after IEND).
void mng_RemoveChunk(TovanicMemory* stream, const char type[4]);
// Appends one chunk (length, type, data, CRC-32 of type and data) to a memory stream.
void mng_WriteChunk(const char type[4], const void* data, unsigned length, TovanicMemory* stream);
// Writes a JNG: 24-bit colour as JPEG data in JDAT chunks, the alpha of a 32-bit bitmap as
// PNG data in IDAT chunks.
bool mng_WriteJNG(int formatId, TovanicIO* io, TovanicBitmap* bitmap, void* handle, int flags,
                  double quality);
