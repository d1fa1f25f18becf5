// Registration of the JPEG plug-in: Extension, Load, Save and Validate (one page per file).
#include "imageplug/codecs/library/jpeg/JpegCodec.h"
#include "imageplug/codecs/library/jpeg/JpegGlue.h"
#include "imageplug/core/Plugin.h"

namespace {

int s_format_id = -1;

const char* Extension() { return "jpg,jif,jpeg,jpe"; }

TovanicBitmap* LoadProc(TovanicIO* io, void* handle, int /*page*/, int flags, void* /*data*/,
                        void* /*options*/) {
  return tovanic::jpeg::Load(io, handle, flags);
}

bool SaveProc(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int /*page*/, int flags,
              void* /*data*/, double quality) {
  return tovanic::jpeg::Save(io, bitmap, handle, flags, quality);
}

}  // namespace

namespace tovanic::jpeg {
int FormatId() { return s_format_id; }

bool Validate(TovanicIO* io, void* handle) {
  uint8_t start[2] = {0, 0};
  return io->read_proc(start, 1, 2, handle) == 2 && start[0] == 0xFF && start[1] == 0xD8;
}
}  // namespace tovanic::jpeg

void InitJPEG(Plugin* plugin, int format_id) {
  s_format_id = format_id;
  plugin->extension_proc = Extension;
  plugin->load_proc = LoadProc;
  plugin->save_proc = SaveProc;
  plugin->validate_proc = tovanic::jpeg::Validate;
}
