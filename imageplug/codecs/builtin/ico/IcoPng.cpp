#include "imageplug/codecs/builtin/ico/IcoPng.h"

#include "imageplug/core/PluginRegistry.h"

namespace tovanic {
namespace ico {

// The PNG plug-in is reached through the registry entry of its format. (The shared load
// and save workers of the routing take this place once they exist.)
TovanicBitmap* LoadPngPage(TovanicIO* io, void* handle, int flags) {
  return CImageIo::Load(TOVANIC_FORMAT_PNG, io, handle, 0, flags, nullptr, nullptr);
}

bool SavePngPage(TovanicIO* io, TovanicBitmap* bitmap, void* handle) {
  return CImageIo::Save(TOVANIC_FORMAT_PNG, io, bitmap, handle, -1, 0, nullptr, 0.0);
}

}  // namespace ico
}  // namespace tovanic
