// Registration of the PNG plug-in (Extension, Load, Save and Validate) and the libpng
// callbacks that the load and the save share.
#include <cstring>

#include "imageplug/codecs/library/png/PngCodec.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/Plugin.h"

namespace {

// Written by InitPNG alone; FormatId and WarningCallback read it so that messages carry the
// registered id.
int s_format_id = -1;

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

const char* Extension() { return "png"; }

TovanicBitmap* LoadProc(TovanicIO* io, void* handle, int /*page*/, int flags, void* /*data*/,
                        void* /*options*/) {
  return tovanic::png::Load(io, handle, flags);
}

bool SaveProc(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int page, int flags,
              void* /*data*/, double quality) {
  return tovanic::png::Save(io, bitmap, handle, page, flags, quality);
}

}  // namespace

namespace tovanic::png {

int FormatId() { return s_format_id; }

// Asks for eight one-byte items, so a stream shorter than the signature fails on the count. The
// stream is left past the signature, which Load reads again itself: seek back between the two
// calls.
bool Validate(TovanicIO* io, void* handle) {
  uint8_t start[8] = {};
  return io->read_proc(start, 1, 8, handle) == 8 && memcmp(start, kSignature, 8) == 0;
}

void ReadCallback(png_structp png, png_bytep data, size_t length) {
  const IoContext* context = static_cast<const IoContext*>(png_get_io_ptr(png));
  // An empty request has to succeed, yet a count of 0 from read_proc means failure below. Other
  // requests are read as one item of the full length, so a short read also gives 0.
  if (length == 0) return;
  if (length > 0xFFFFFFFFu ||
      context->io->read_proc(data, static_cast<unsigned>(length), 1, context->handle) == 0)
    png_error(png, kReadError);
}

void WriteCallback(png_structp png, png_bytep data, size_t length) {
  const IoContext* context = static_cast<const IoContext*>(png_get_io_ptr(png));
  if (length > 0xFFFFFFFFu ||
      context->io->write_proc(data, static_cast<unsigned>(length), 1, context->handle) < 1)
    png_error(png, kWriteError);
}

// Passed although empty: with a null flush function libpng can fall back on its default, which
// takes the I/O pointer for a FILE*.
void FlushCallback(png_structp /*png*/) {}

void ErrorCallback(png_structp png, png_const_charp message) {
  ErrorContext* context = static_cast<ErrorContext*>(png_get_error_ptr(png));
  if (context != nullptr) {
    const char* text = message != nullptr ? message : "";
    // Copied before the jump, since the message may sit in a frame the jump discards. A
    // 300-character text keeps 255, and strncpy then adds no terminator.
    strncpy(context->text, text, sizeof context->text - 1);
    context->text[sizeof context->text - 1] = '\0';
  }
  png_longjmp(png, 1);
}

void WarningCallback(png_structp png, png_const_charp message) {
  const ErrorContext* context = static_cast<const ErrorContext*>(png_get_error_ptr(png));
  if (context != nullptr && context->reportWarnings && message != nullptr)
    TOVANIC_OutputMessageProc(s_format_id, "%s", message);
}

}  // namespace tovanic::png

void InitPNG(Plugin* plugin, int format_id) {
  s_format_id = format_id;
  plugin->extension_proc = Extension;
  plugin->load_proc = LoadProc;
  plugin->save_proc = SaveProc;
  plugin->validate_proc = tovanic::png::Validate;
}
