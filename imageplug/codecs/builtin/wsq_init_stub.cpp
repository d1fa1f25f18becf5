// Stand-in registration of the WSQ format until its codec is built: the extension list
// only (this unit keeps no format id), so the format is known by extension and its loads
// fail cleanly.
#include "imageplug/core/Plugin.h"

namespace {

const char* Extension() { return "wsq"; }

}  // namespace

// Weak: the codec's own Init function takes its place once it is built.
__attribute__((weak)) void InitWSQ(Plugin* plugin, int /*format_id*/) {
  plugin->extension_proc = Extension;
}
