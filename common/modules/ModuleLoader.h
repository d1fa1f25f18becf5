// Opening a library's private modules: shared objects installed beside the library that hold
// the code bound to large back-end libraries, opened when that code is first needed. A module
// is looked for only in the directory the library itself was loaded from: never through the
// search path, the environment, the working directory or anything a caller passes.
//
// Each module exports one entry point. The library calls it once with a host table of its own
// and receives a descriptor that begins with a ModuleHeader; the header's version, size and
// name must be the ones the library expects, and the entry point may refuse a host table that
// does not fit (null). This code is compiled into every library that has modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tovanic::modules {

// The first fields of every module descriptor.
struct ModuleHeader {
  uint32_t version;  // the interface version the module was built for
  uint32_t size;     // sizeof its descriptor
  const char* name;  // the module's short name
};

// The absolute directory of the loaded library ("" when it cannot be told).
const char* LibraryDirectory();

// True when path is a regular file holding a shared object of this library's ELF class, byte
// order and machine whose program headers and segments all lie within the file: one cut
// short would make the system loader fault on the pages past its end.
bool HoldsLoadableImage(const char* path);

// Opens directory/file (an absolute directory, a plain file name) and finds its entry point;
// a file that does not hold a loadable image (HoldsLoadableImage) is not handed to the
// system loader. The entry point's address with the module's handle, or null (nothing left
// open).
void* OpenModuleEntry(const char* directory, const char* file, const char* entryName,
                      void** handle);
// True when the header is there and carries the version, size and name given.
bool HeaderMatches(const ModuleHeader* header, uint32_t version, uint32_t size, const char* name);
// Closes a module whose descriptor was refused.
void CloseModule(void* handle);

// Opens directory/file, calls its entry point `entryName` with host and checks the descriptor
// it answers. Null, with the module closed again, when any of this fails. A module that
// passed stays open until the process ends.
template <typename Descriptor, typename Host>
const Descriptor* OpenModule(const char* directory, const char* file, const char* entryName,
                             const char* name, uint32_t version, const Host* host) {
  static_assert(std::is_standard_layout_v<Descriptor> && offsetof(Descriptor, header) == 0,
                "a module descriptor begins with its header");
  using Entry = const Descriptor* (*)(const Host*);
  void* handle = nullptr;
  const auto entry =
      reinterpret_cast<Entry>(OpenModuleEntry(directory, file, entryName, &handle));
  if (entry == nullptr) return nullptr;
  const Descriptor* descriptor = entry(host);
  if (descriptor == nullptr ||
      !HeaderMatches(&descriptor->header, version, sizeof(Descriptor), name)) {
    CloseModule(handle);
    return nullptr;
  }
  return descriptor;
}

}  // namespace tovanic::modules
