// WSQ plug-in: reads a whole WSQ fingerprint stream into memory, decodes it to 8-bit grey
// and copies the rows into a standard bitmap. It reads only and sends no messages.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imageplug/codecs/builtin/wsq/WsqDecoder.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/Plugin.h"

namespace {

const char* Extension() { return "wsq"; }

bool Validate(TovanicIO* io, void* handle) {
  uint8_t signature[4] = {0, 0, 0, 0};
  for (uint8_t& byte : signature) {
    if (io->read_proc(&byte, 1, 1, handle) != 1) return false;
  }
  return IsWsq(signature, 4);
}

TovanicBitmap* Load(TovanicIO* io, void* handle, int /*page*/, int flags, void* /*data*/,
                    void* /*options*/) {
  if (handle == nullptr) return nullptr;

  if (io->seek_proc(handle, 0, SEEK_END) != 0) return nullptr;
  const int64_t end = io->tell_proc(handle);
  if (end <= 0 || end > INT32_MAX) return nullptr;
  const int size = static_cast<int>(end);
  uint8_t* buffer = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
  if (buffer == nullptr) return nullptr;
  if (io->seek_proc(handle, 0, SEEK_SET) != 0) {
    free(buffer);
    return nullptr;
  }
  // A short read leaves the tail unset: the decoder sees only what was read.
  const unsigned got = io->read_proc(buffer, 1, static_cast<unsigned>(size), handle);

  int width = 0;
  int height = 0;
  unsigned char* pixels = nullptr;
  const int status = DecodeWsq(width, height, pixels, buffer, static_cast<int>(got));
  free(buffer);
  if (status != 0 || pixels == nullptr) {
    free(pixels);
    return nullptr;
  }

  const bool headerOnly = (flags & TOVANIC_LOAD_HEADER_ONLY) != 0;
  TovanicBitmap* bitmap = TOVANIC_CreateBitmap(headerOnly ? 1 : 0, TOVANIC_IT_BITMAP,
                                               TOVANIC_ALPHA_NONE, 0, width, height, 8, 0, 0, 0, 0);
  if (bitmap != nullptr && !headerOnly) {
    for (int y = 0; y < height; ++y) {
      memcpy(TOVANIC_GetScanLineTopDown(bitmap, y),
             pixels + static_cast<size_t>(y) * static_cast<size_t>(width),
             static_cast<size_t>(width));
    }
  }
  free(pixels);
  return bitmap;
}

bool Save(TovanicIO* /*io*/, TovanicBitmap* /*bitmap*/, void* /*handle*/, int /*page*/,
          int /*flags*/, void* /*data*/, double /*quality*/) {
  return false;
}

}  // namespace

void InitWSQ(Plugin* plugin, int /*format_id*/) {
  plugin->extension_proc = Extension;
  plugin->load_proc = Load;
  plugin->save_proc = Save;
  plugin->validate_proc = Validate;
}
