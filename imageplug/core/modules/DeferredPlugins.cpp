// The registry entries of the formats whose plug-ins live in codec modules, and the library
// functions whose code does (DICOM window levelling, the EXIF writer). Their Init
// functions, called when the plug-in table is built, fill the record with the format's
// extension list and with forwarding procedures for exactly the slots the real plug-in fills;
// the module is opened when one of those procedures first runs (a file of the format is
// validated, loaded or saved), its real Init is called once with the same format id, and from
// then on every call goes straight to the module's procedures. A module that is missing or
// does not match makes its format fail like a plug-in that cannot read the file (and is told
// once, as a message of the core).
#include <cstring>
#include <mutex>

#include "imageplug/codecs/library/dicom/DicomPlugin.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/Plugin.h"
#include "imageplug/core/PluginRegistry.h"
#include "imageplug/core/TagLib.h"
#include "imageplug/core/TovanicIO.h"
#include "imageplug/core/metadata/ExifBlock.h"
#include "imageplug/core/modules/ModuleInterface.h"

namespace {

using tovanic::modules::ModuleDescriptor;
using tovanic::modules::ModuleHost;

enum Slot : unsigned {
  kOpen = 1u << 0,
  kClose = 1u << 1,
  kPageCount = 1u << 2,
  kLoad = 1u << 3,
  kSave = 1u << 4,
  kValidate = 1u << 5,
  kValidateEx = 1u << 6,
  kGetNative = 1u << 7,
};

enum ModuleId { kDicom, kExr, kHeif, kRaw, kExif };

struct DeferredModule {
  const char* name;        // the module's short name
  const char* file;        // its file beside the library
  const char* extensions;  // a plug-in's extension list (null: not a plug-in)
  unsigned slots;          // the procedures the plug-in's Init fills
};

constexpr DeferredModule kDeferred[] = {
    {"dicom", "tnimageplug-dicom.so", "dicom,dcm",
     kOpen | kClose | kPageCount | kLoad | kValidate},
    {"exr", "tnimageplug-exr.so", "exr", kLoad | kSave | kValidate},
    {"heif", "tnimageplug-heif.so", "heif,heic", kLoad | kSave | kValidate},
    {"raw", "tnimageplug-raw.so",
     "3fr,arw,bay,bmq,cap,cine,cr2,crw,cs1,dc2,dcr,drf,dsc,dng,erf,fff,ia,iiq,k25,kc2,kdc,mdc,"
     "mef,mos,mrw,nef,nrw,orf,pef,ptx,pxn,qtk,raf,raw,rdc,rw2,rwl,rwz,sr2,srf,srw,sti,x3f",
     kLoad | kValidate | kValidateEx},
    {"exif", "tnimageplug-exif.so", nullptr, 0},
};
constexpr int kModuleCount = sizeof(kDeferred) / sizeof(kDeferred[0]);

constexpr ModuleHost kHost = {
    tovanic::modules::kInterfaceVersion,
    sizeof(ModuleHost),
    &CImageIo::GetPlugin,
    [](const CImageIoPlugin* plugin, TovanicIO* io, void* handle) {
      return plugin != nullptr && plugin->IsValid(io, handle);
    },
    &SetMemoryIO,
    &TOVANIC_LoadFromHandle_Internal,
    []() -> const tovanic::TagLib* { return &tovanic::TagLib::instance(); },
    [](const tovanic::TagLib* lib, int model, uint16_t id, char* buffer) {
      return lib->getTagFieldName(model, id, buffer);
    },
};

struct ModuleState {
  std::once_flag once;
  int format = TOVANIC_FORMAT_UNKNOWN;  // the id the registry gave the format
  const ModuleDescriptor* descriptor = nullptr;
  Plugin procs{};                       // filled by the module's own Init
};

ModuleState g_modules[kModuleCount];

unsigned SlotsOf(const Plugin& p) {
  return (p.open_proc != nullptr ? kOpen : 0u) | (p.close_proc != nullptr ? kClose : 0u) |
         (p.pagecount_proc != nullptr ? kPageCount : 0u) |
         (p.load_proc != nullptr ? kLoad : 0u) | (p.save_proc != nullptr ? kSave : 0u) |
         (p.validate_proc != nullptr ? kValidate : 0u) |
         (p.validate_ex_proc != nullptr ? kValidateEx : 0u) |
         (p.get_native_proc != nullptr ? kGetNative : 0u);
}

// Told once per module and process, as a message of the core.
void ReportMissing(int id) {
  TOVANIC_OutputMessageProc(TOVANIC_FORMAT_UNKNOWN, "Codec module %s is missing or unusable",
                            kDeferred[id].file);
}

bool OpenModule(int id) {
  ModuleState& state = g_modules[id];
  const DeferredModule& format = kDeferred[id];
  const ModuleDescriptor* descriptor = tovanic::modules::OpenModule<ModuleDescriptor>(
      tovanic::modules::LibraryDirectory(), format.file, TN_MODULE_ENTRY_NAME, format.name,
      tovanic::modules::kInterfaceVersion, &kHost);
  if (descriptor == nullptr) return false;
  if (format.extensions == nullptr) {
    if (descriptor->encode_exif == nullptr) return false;
    state.descriptor = descriptor;
    return true;
  }
  if (descriptor->init == nullptr) return false;
  Plugin procs;
  memset(&procs, 0, sizeof procs);
  descriptor->init(&procs, state.format);
  // The entry made at load must describe this plug-in: same extensions, same slots.
  const char* extensions = procs.extension_proc != nullptr ? procs.extension_proc() : nullptr;
  if (extensions == nullptr || strcmp(extensions, format.extensions) != 0 ||
      SlotsOf(procs) != format.slots)
    return false;
  state.procs = procs;
  state.descriptor = descriptor;
  return true;
}

void OpenOnce(int id) {
  if (!OpenModule(id)) ReportMissing(id);
}

// The opened module, or null when it cannot be used.
const ModuleState* Opened(int id) {
  ModuleState& state = g_modules[id];
  std::call_once(state.once, OpenOnce, id);
  return state.descriptor != nullptr ? &state : nullptr;
}

// A plug-in module's procedures, or null.
const Plugin* Resolve(int id) {
  const ModuleState* state = Opened(id);
  return state != nullptr ? &state->procs : nullptr;
}

// ---- Forwarding procedures ---------------------------------------------------------------

template <int M>
const char* Extension() {
  return kDeferred[M].extensions;
}

template <int M>
void* Open(TovanicIO* io, void* handle, bool read, bool append) {
  const Plugin* p = Resolve(M);
  return p != nullptr ? p->open_proc(io, handle, read, append) : nullptr;
}

template <int M>
void Close(TovanicIO* io, void* handle, void* data) {
  const Plugin* p = Resolve(M);
  if (p != nullptr) p->close_proc(io, handle, data);
}

template <int M>
int PageCount(TovanicIO* io, void* handle, void* data) {
  const Plugin* p = Resolve(M);
  return p != nullptr ? p->pagecount_proc(io, handle, data) : 1;
}

template <int M>
TovanicBitmap* Load(TovanicIO* io, void* handle, int page, int flags, void* data,
                    void* options) {
  const Plugin* p = Resolve(M);
  return p == nullptr ? nullptr : p->load_proc(io, handle, page, flags, data, options);
}

template <int M>
bool Save(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int page, int flags, void* data,
          double quality) {
  const Plugin* p = Resolve(M);
  return p != nullptr && p->save_proc(io, bitmap, handle, page, flags, data, quality);
}

template <int M>
bool Validate(TovanicIO* io, void* handle) {
  const Plugin* p = Resolve(M);
  return p != nullptr && p->validate_proc(io, handle);
}

template <int M>
bool ValidateEx(TovanicIO* io, void* handle) {
  const Plugin* p = Resolve(M);
  return p != nullptr && p->validate_ex_proc(io, handle);
}

template <int M>
void* GetNative(void* data) {
  const Plugin* p = Resolve(M);
  return p != nullptr ? p->get_native_proc(data) : nullptr;
}

template <int M>
void InitDeferred(Plugin* plugin, int format_id) {
  g_modules[M].format = format_id;
  const unsigned slots = kDeferred[M].slots;
  plugin->extension_proc = Extension<M>;
  if (slots & kOpen) plugin->open_proc = Open<M>;
  if (slots & kClose) plugin->close_proc = Close<M>;
  if (slots & kPageCount) plugin->pagecount_proc = PageCount<M>;
  if (slots & kLoad) plugin->load_proc = Load<M>;
  if (slots & kSave) plugin->save_proc = Save<M>;
  if (slots & kValidate) plugin->validate_proc = Validate<M>;
  if (slots & kValidateEx) plugin->validate_ex_proc = ValidateEx<M>;
  if (slots & kGetNative) plugin->get_native_proc = GetNative<M>;
}

}  // namespace

void InitDICOM(Plugin* plugin, int format_id) { InitDeferred<kDicom>(plugin, format_id); }
void InitEXR(Plugin* plugin, int format_id) { InitDeferred<kExr>(plugin, format_id); }
void InitHEIF(Plugin* plugin, int format_id) { InitDeferred<kHeif>(plugin, format_id); }
void InitRAW(Plugin* plugin, int format_id) { InitDeferred<kRaw>(plugin, format_id); }

bool TOVANIC_DicomWindowLeveling(TovanicBitmap* bitmap, float width, float level) {
  // Only a bitmap the DICOM module made (one with a samples parent) can be window-levelled;
  // the module is open by then.
  if (bitmap == nullptr || bitmap->parent == nullptr) return false;
  const ModuleState* state = Opened(kDicom);
  if (state == nullptr || state->descriptor->dicom_window_leveling == nullptr) return false;
  return state->descriptor->dicom_window_leveling(bitmap, width, level);
}

uint8_t* jpeg_encode_exif_profile(TovanicBitmap* bitmap, unsigned* outLength) {
  if (outLength != nullptr) *outLength = 0;
  if (bitmap == nullptr) return nullptr;
  const ModuleState* state = Opened(kExif);
  return state != nullptr ? state->descriptor->encode_exif(bitmap, outLength) : nullptr;
}
