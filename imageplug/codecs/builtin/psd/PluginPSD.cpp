// PSD plug-in: reads the merged image of Photoshop documents through psdParser.
#include <cstring>

#include "imageplug/codecs/builtin/psd/PsdParser.h"
#include "imageplug/core/Plugin.h"

namespace {

// Registers loading and signature checking for PSD files; each Load call builds its own psdParser,
// so no parse state passes from one file to the next.
int s_format_id = -1;

const char* Extension() { return "psd"; }

// Reads from the current position and leaves the stream four bytes further on.
bool Validate(TovanicIO* io, void* handle) {
  char signature[4] = {0, 0, 0, 0};
  if (io->read_proc(signature, 1, 4, handle) != 4) return false;
  return memcmp(signature, "8BPS", 4) == 0;
}

TovanicBitmap* Load(TovanicIO* io, void* handle, int /*page*/, int flags, void* /*data*/,
                    void* /*options*/) {
  if (handle == nullptr) return nullptr;
  psdParser parser;
  return parser.Load(io, handle, s_format_id, flags);
}

}  // namespace

// Sets no save function, since the plug-in reads PSD files without writing them.
void InitPSD(Plugin* plugin, int format_id) {
  s_format_id = format_id;
  plugin->extension_proc = Extension;
  plugin->load_proc = Load;
  plugin->validate_proc = Validate;
}
