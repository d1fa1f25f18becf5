#include "imageplug/codecs/builtin/ico/IcoPng.h"

namespace tovanic {
namespace ico {

// The PNG plug-in is reached through the plug-in registry; until the registry is part of
// the library, PNG pages can be neither read nor written.
TovanicBitmap* LoadPngPage(TovanicIO*, void*, int) { return nullptr; }
bool SavePngPage(TovanicIO*, TovanicBitmap*, void*) { return false; }

}  // namespace ico
}  // namespace tovanic
