// The JNG plug-in: JPEG Network Graphics files, read through the MNG chunk reader and written
// by the JNG writer.
#include "imageplug/codecs/library/mng/MngChunks.h"
#include "imageplug/core/Plugin.h"

namespace {

int s_format_id = -1;

const char* Extension() { return "jng"; }

// No plug-in data: Load and Save work on the caller's handle.
void* Open(TovanicIO*, void*, bool, bool) { return nullptr; }
void Close(TovanicIO*, void*, void*) {}

bool Validate(TovanicIO* io, void* handle) {
  return tovanic::mng::HasSignature(io, handle, tovanic::mng::kJngSignature);
}

TovanicBitmap* Load(TovanicIO* io, void* handle, int /*page*/, int flags, void* /*data*/,
                    void* /*options*/) {
  if (io == nullptr || handle == nullptr) return nullptr;
  if (!tovanic::mng::HasSignature(io, handle, tovanic::mng::kJngSignature)) return nullptr;
  return mng_ReadChunks(s_format_id, io, handle, 8, flags);
}

bool Save(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int /*page*/, int flags,
          void* /*data*/, double quality) {
  return mng_WriteJNG(s_format_id, io, bitmap, handle, flags, quality);
}

}  // namespace

void InitJNG(Plugin* plugin, int format_id) {
  s_format_id = format_id;
  plugin->extension_proc = Extension;
  plugin->open_proc = Open;
  plugin->close_proc = Close;
  plugin->load_proc = Load;
  plugin->save_proc = Save;
  plugin->validate_proc = Validate;
}
