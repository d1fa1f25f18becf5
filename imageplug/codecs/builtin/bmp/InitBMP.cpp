// Registration of the BMP plug-in: Extension, Load, Save and Validate.
#include "imageplug/codecs/builtin/bmp/BmpCodec.h"
#include "imageplug/core/Plugin.h"

namespace {

int s_format_id = -1;

const char* Extension() { return "bmp"; }

TovanicBitmap* LoadProc(TovanicIO* io, void* handle, int /*page*/, int flags, void* /*data*/,
                        void* /*options*/) {
  return tovanic::bmp::Load(io, handle, flags);
}

bool SaveProc(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int /*page*/, int flags,
              void* /*data*/, double /*quality*/) {
  return tovanic::bmp::Save(io, bitmap, handle, flags);
}

}  // namespace

namespace tovanic::bmp {
int FormatId() { return s_format_id; }
}  // namespace tovanic::bmp

void InitBMP(Plugin* plugin, int format_id) {
  s_format_id = format_id;
  plugin->extension_proc = Extension;
  plugin->load_proc = LoadProc;
  plugin->save_proc = SaveProc;
  plugin->validate_proc = tovanic::bmp::Validate;
}
