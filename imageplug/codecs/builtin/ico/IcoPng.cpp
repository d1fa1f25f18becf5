#include "imageplug/codecs/builtin/ico/IcoPng.h"

#include "imageplug/core/LoadSave.h"

namespace tovanic {
namespace ico {

// PNG pages go through the shared load and save workers as format 13.
TovanicBitmap* LoadPngPage(TovanicIO* io, void* handle, int flags) {
  return TOVANIC_LoadFromHandle_Internal(TOVANIC_FORMAT_PNG, io, handle, flags, false, nullptr,
                                         1.0f, false);
}

bool SavePngPage(TovanicIO* io, TovanicBitmap* bitmap, void* handle) {
  return TOVANIC_SaveToHandle_Internal(TOVANIC_FORMAT_PNG, bitmap, io, handle, 0, 0.0);
}

}  // namespace ico
}  // namespace tovanic
