// The interface between the codec library and its codec modules: private shared objects,
// installed beside the library, that hold the code bound to large back-end libraries (the
// DICOM, RAW, HEIF and EXR plug-ins over GDCM, LibRaw, libheif and OpenEXR; the EXIF writer
// over Exiv2). Each module exports one function, the entry point; the library calls it once
// after opening the module and receives the module's functions.
// The module calls the library's exported functions directly and reaches the few internal
// ones it needs through the host table given to the entry point.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/modules/ModuleLoader.h"
#include "imageplug/core/Plugin.h"

class CImageIoPlugin;
namespace tovanic {
class TagLib;
}

namespace tovanic::modules {

// Raised whenever either side of this interface changes shape.
constexpr uint32_t kInterfaceVersion = 1;

// The name of the entry point every module exports.
#define TN_MODULE_ENTRY_NAME "tnimageplug_module_entry"

// What the library lends a module.
struct ModuleHost {
  uint32_t version;
  uint32_t size;
  const CImageIoPlugin* (*get_plugin)(int format);
  bool (*plugin_is_valid)(const CImageIoPlugin* plugin, TovanicIO* io, void* handle);
  void (*set_memory_io)(TovanicIO* io);
  TovanicBitmap* (*load_from_handle)(int format, TovanicIO* io, void* handle, int flags,
                                     bool first_page_only, void* options, float scale,
                                     bool keep_open);
  const tovanic::TagLib* (*tag_lib)();
  const char* (*tag_field_name)(const tovanic::TagLib* lib, int model, uint16_t id,
                                char* buffer);
};

// What a module hands back.
struct ModuleDescriptor {
  ModuleHeader header;  // short name: "dicom", "raw", "exif", ...
  // A plug-in module's Init function (null in the EXIF writer module).
  TovanicInitProc init;
  // DICOM: the window-levelling function behind TOVANIC_DicomWindowLeveling.
  bool (*dicom_window_leveling)(TovanicBitmap* bitmap, float width, float level);
  // EXIF writer: the function behind jpeg_encode_exif_profile.
  uint8_t* (*encode_exif)(TovanicBitmap* bitmap, unsigned* out_length);
};

// Answers the descriptor, or null when the host table does not fit this module.
typedef const ModuleDescriptor* (*ModuleEntryProc)(const ModuleHost* host);

}  // namespace tovanic::modules
