// Stand-in registration of the JP2 format until its codec is built: the format id and
// the extension list only, so the format is known by extension and its loads fail cleanly.
#include "imageplug/core/Plugin.h"

namespace {

int s_format_id = -1;

const char* Extension() { return "jp2"; }

}  // namespace

// Weak: the codec's own Init function takes its place once it is built.
__attribute__((weak)) void InitJP2(Plugin* plugin, int format_id) {
  s_format_id = format_id;
  plugin->extension_proc = Extension;
}
