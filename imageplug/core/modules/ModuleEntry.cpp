// The entry point of one codec module, compiled into each module with TN_MODULE_NAME (its
// short name) and, in a plug-in module, TN_MODULE_INIT (its plug-in's Init function). It also defines the
// library-internal functions the module's plug-in calls, each forwarding to the library
// through the host table: the module must never run a second copy of the registry or the
// load routing.
#include <cstdint>

#include "common/tn_export.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/PluginRegistry.h"
#include "imageplug/core/TagLib.h"
#include "imageplug/core/TovanicIO.h"
#include "imageplug/core/modules/ModuleInterface.h"
#ifdef TN_MODULE_DICOM
#include "imageplug/codecs/library/dicom/DicomPlugin.h"
#endif
#ifdef TN_MODULE_EXIF
#include "imageplug/core/metadata/ExifBlock.h"
#endif

#ifndef TN_MODULE_NAME
#error "a codec module is built with TN_MODULE_NAME"
#endif
#ifndef TN_MODULE_INIT
#define TN_MODULE_INIT nullptr
#endif

namespace {

using tovanic::modules::ModuleDescriptor;
using tovanic::modules::ModuleHost;

const ModuleHost* g_host = nullptr;

}  // namespace

// ---- Library functions reached through the host ------------------------------------------

const CImageIoPlugin* CImageIo::GetPlugin(int format) {
  return g_host != nullptr ? g_host->get_plugin(format) : nullptr;
}

bool CImageIoPlugin::IsValid(TovanicIO* io, void* handle) const {
  return g_host != nullptr && g_host->plugin_is_valid(this, io, handle);
}

void SetMemoryIO(TovanicIO* io) {
  if (g_host != nullptr) g_host->set_memory_io(io);
}

TovanicBitmap* TOVANIC_LoadFromHandle_Internal(int format, TovanicIO* io, void* handle, int flags,
                                               bool firstPageOnly, void* options, float scale,
                                               bool keepOpen) {
  return g_host != nullptr ? g_host->load_from_handle(format, io, handle, flags, firstPageOnly,
                                                      options, scale, keepOpen)
                           : nullptr;
}

tovanic::TagLib& tovanic::TagLib::instance() {
  // The library's tag tables; a module is only ever opened by a library that has a host.
  return *const_cast<TagLib*>(g_host->tag_lib());
}

const char* tovanic::TagLib::getTagFieldName(int model, uint16_t id, char* buffer) const {
  return g_host->tag_field_name(this, model, id, buffer);
}

// ---- Entry point -------------------------------------------------------------------------

TN_EXTERN_C TN_EXPORT const ModuleDescriptor* tnimageplug_module_entry(const ModuleHost* host) {
  if (host == nullptr || host->version != tovanic::modules::kInterfaceVersion ||
      host->size != sizeof(ModuleHost) || host->get_plugin == nullptr ||
      host->plugin_is_valid == nullptr || host->set_memory_io == nullptr ||
      host->load_from_handle == nullptr || host->tag_lib == nullptr ||
      host->tag_field_name == nullptr)
    return nullptr;
  g_host = host;
  static const ModuleDescriptor descriptor = {
      {tovanic::modules::kInterfaceVersion, sizeof(ModuleDescriptor), TN_MODULE_NAME},
      TN_MODULE_INIT,
#ifdef TN_MODULE_DICOM
      TOVANIC_DicomWindowLeveling,
#else
      nullptr,
#endif
#ifdef TN_MODULE_EXIF
      jpeg_encode_exif_profile,
#else
      nullptr,
#endif
  };
  return &descriptor;
}
