// The MNG plug-in: the first image of a Multiple-image Network Graphics file (read only).
#include "imageplug/codecs/library/mng/MngChunks.h"
#include "imageplug/core/Plugin.h"

namespace {

int s_format_id = -1;

const char* Extension() { return "mng"; }

// No plug-in data: Load and Save work on the caller's handle.
void* Open(TovanicIO*, void*, bool, bool) { return nullptr; }
void Close(TovanicIO*, void*, void*) {}

bool Validate(TovanicIO* io, void* handle) {
  return tovanic::mng::HasSignature(io, handle, tovanic::mng::kMngSignature);
}

TovanicBitmap* Load(TovanicIO* io, void* handle, int /*page*/, int flags, void* /*data*/,
                    void* /*options*/) {
  if (io == nullptr || handle == nullptr) return nullptr;
  if (!tovanic::mng::HasSignature(io, handle, tovanic::mng::kMngSignature)) return nullptr;
  return mng_ReadChunks(s_format_id, io, handle, 8, flags);
}

}  // namespace

void InitMNG(Plugin* plugin, int format_id) {
  s_format_id = format_id;
  plugin->extension_proc = Extension;
  plugin->open_proc = Open;
  plugin->close_proc = Close;
  plugin->load_proc = Load;
  plugin->validate_proc = Validate;
}
