// Stand-in registration of the KOALA format until its codec is built: the extension list
// only (this unit keeps no format id), so the format is known by extension and its loads
// fail cleanly.
#include "imageplug/core/Plugin.h"

namespace {

const char* Extension() { return "koa"; }

}  // namespace

void InitKOALA(Plugin* plugin, int /*format_id*/) { plugin->extension_proc = Extension; }
