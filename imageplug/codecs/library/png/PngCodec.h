// The PNG plug-in: PNG files read and written through libpng with their palette and
// transparency, background colour, resolution, ICC profile and text chunks (XMP included).
//
// The libpng callbacks below are shared by the load and the save. The error callback keeps
// the library's text in the ErrorContext handed to png_create_*_struct and jumps back through
// png_jmpbuf: run every library call below a function that called setjmp(png_jmpbuf(png)) and
// keep only locals with trivial destructors in the frames between that setjmp and the calls.
#pragma once

#include <cstdint>

#include <png.h>

#include "imageplug/core/TovanicTypes.h"

namespace tovanic::png {

// Load flags read by the plug-in (besides the header-only flag of the core).
constexpr int kLoadIgnoreGamma = 0x1;

// Save flag of the ordinary mode.
constexpr int kSaveInterlaced = 0x200;

// Save qualities that select the size-optimised mode (667: every row with filter None).
constexpr double kQualityOptimised = 666;
constexpr double kQualityOptimisedNoFilter = 667;

// The keyword of an XMP packet in a text chunk, and the tag key it is kept under.
constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";
constexpr char kXmpKey[] = "XMLPacket";

// Description of an ICC profile written without one of its own.
constexpr char kDefaultProfileName[] = "Embedded Profile";

constexpr char kReadError[] = "Read error: invalid or corrupted PNG file";
constexpr char kWriteError[] = "Write Error";
constexpr char kUnsupportedFormat[] = "Unsupported format";
constexpr char kMemoryFailed[] = "Memory allocation failed";

// The I/O pointer handed to libpng.
struct IoContext {
  TovanicIO* io;
  void* handle;
};

// The error pointer handed to libpng: the text of the failure that ended the work, and
// whether library warnings are reported (while an ICC profile is offered to the writer).
struct ErrorContext {
  char text[256];
  bool reportWarnings;
};

void ReadCallback(png_structp png, png_bytep data, size_t length);
void WriteCallback(png_structp png, png_bytep data, size_t length);
void FlushCallback(png_structp png);
// Keeps the text in the ErrorContext and jumps back; never returns.
void ErrorCallback(png_structp png, png_const_charp message);
// Silent unless the ErrorContext asks for warnings, which are then reported as they are.
void WarningCallback(png_structp png, png_const_charp message);

// The format id handed to InitPNG (-1 before the registry ran).
int FormatId();

bool Validate(TovanicIO* io, void* handle);
// Reads a file at the stream's position. Null handle: null.
TovanicBitmap* Load(TovanicIO* io, void* handle, int flags);
// Writes the bitmap; quality 666 and 667 select the size-optimised mode, whose reduction
// level is the flag word.
bool Save(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int page, int flags,
          double quality);

}  // namespace tovanic::png
