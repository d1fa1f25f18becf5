// Registration of the JP2STREAM plug-in: a JP2 file or code stream handed over by a caller that
// chooses how four-component images are read; JP2 files are written.
#include "imageplug/codecs/library/j2k/J2KCodec.h"
#include "imageplug/core/Plugin.h"

namespace {

using tovanic::j2k::Unit;

int s_format_id = -1;

const char* Extension() { return "jp2stream"; }

TovanicBitmap* LoadProc(TovanicIO* io, void* handle, int /*page*/, int flags, void* data,
                        void* /*options*/) {
  return tovanic::j2k::Load(Unit::kStream, s_format_id, io, handle, flags, data);
}

bool SaveProc(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int /*page*/, int flags,
              void* data, double /*quality*/) {
  return tovanic::j2k::Save(Unit::kStream, s_format_id, io, bitmap, handle, flags, data);
}

}  // namespace

void InitJP2STREAM(Plugin* plugin, int format_id) {
  s_format_id = format_id;
  plugin->extension_proc = Extension;
  plugin->open_proc = tovanic::j2k::Open;
  plugin->close_proc = tovanic::j2k::Close;
  plugin->load_proc = LoadProc;
  plugin->save_proc = SaveProc;
  // No signature test: the caller names the format.
}
