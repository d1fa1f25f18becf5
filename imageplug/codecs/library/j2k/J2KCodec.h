// The procedures the J2K, JP2 and JP2STREAM plug-ins share: Open and Close over the stream
// adapter, the signature tests, and Load and Save with OpenJPEG. Each unit passes its own
// format id, under which every message of the procedure is sent.
#pragma once

#include "imageplug/core/TovanicTypes.h"

namespace tovanic::j2k {

// The plug-in flavours.
enum class Unit {
  kCodestream,  // J2K: raw code streams
  kFile,        // JP2: the JP2 file format
  kStream,      // JP2STREAM: either on load, JP2 files on save, four-component modes
};

// JP2STREAM save flags with a meaning of their own (any other value is the ratio).
constexpr int kStreamSaveNoTransform = 0x800;  // ratio 2048, no colour transform
constexpr int kStreamSaveSmall = 0x4000;       // ratio 512, no colour transform

void* Open(TovanicIO* io, void* handle, bool read, bool append);
void Close(TovanicIO* io, void* handle, void* data);

// The code stream's SOC marker FF 4F, and the JP2 signature box.
bool ValidateCodestream(TovanicIO* io, void* handle);
bool ValidateFile(TovanicIO* io, void* handle);

TovanicBitmap* Load(Unit unit, int formatId, TovanicIO* io, void* handle, int flags, void* data);
bool Save(Unit unit, int formatId, TovanicIO* io, TovanicBitmap* bitmap, void* handle, int flags,
          void* data);

// The thread count handed to OpenJPEG: the library's count limited to 1..8.
int CodecThreads();

}  // namespace tovanic::j2k
