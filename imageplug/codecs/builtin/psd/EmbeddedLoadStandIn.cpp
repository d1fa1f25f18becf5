// Stand-in for the shared load worker until the load routing is built: one Load of the
// format's plug-in through the registry, without rescaling or colour post-processing. Weak:
// the routing's own worker takes its place.
#include "imageplug/codecs/builtin/psd/EmbeddedLoad.h"
#include "imageplug/core/PluginRegistry.h"

__attribute__((weak)) TovanicBitmap* TOVANIC_LoadFromHandle_Internal(
    int format, TovanicIO* io, void* handle, int flags, bool /*firstPageOnly*/, void* options,
    float /*scale*/, bool /*keepOpen*/) {
  if (io == nullptr || handle == nullptr) return nullptr;
  return CImageIo::Load(format, io, handle, 0, flags, nullptr, options);
}
