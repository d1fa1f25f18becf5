// Registration of the JP2 plug-in: JP2 files read and written through OpenJPEG.
#include "imageplug/codecs/library/j2k/J2KCodec.h"
#include "imageplug/core/Plugin.h"

namespace {

using tovanic::j2k::Unit;

// Stays -1 until InitJP2 stores the registry's id; the load and save procedures pass it on at call
// time, so registration has to come first.
int s_format_id = -1;

const char* Extension() { return "jp2"; }

TovanicBitmap* LoadProc(TovanicIO* io, void* handle, int /*page*/, int flags, void* data,
                        void* /*options*/) {
  return tovanic::j2k::Load(Unit::kFile, s_format_id, io, handle, flags, data);
}

// The quality argument is dropped here, so only flags can carry save settings to the shared codec.
bool SaveProc(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int /*page*/, int flags,
              void* data, double /*quality*/) {
  return tovanic::j2k::Save(Unit::kFile, s_format_id, io, bitmap, handle, flags, data);
}

}  // namespace

void InitJP2(Plugin* plugin, int format_id) {
  s_format_id = format_id;
  plugin->extension_proc = Extension;
  // Open's result is the stream record that comes back as data in LoadProc and SaveProc, so these
  // procedures belong together.
  plugin->open_proc = tovanic::j2k::Open;
  plugin->close_proc = tovanic::j2k::Close;
  plugin->load_proc = LoadProc;
  plugin->save_proc = SaveProc;
  plugin->validate_proc = tovanic::j2k::ValidateFile;
}
