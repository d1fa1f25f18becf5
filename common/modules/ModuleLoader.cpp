#include "common/modules/ModuleLoader.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstring>

namespace tovanic::modules {
namespace {

char g_directory[PATH_MAX];

// Marks this library's code for dladdr.
void Anchor() {}

// Runs when the library is loaded, before the host can change its working directory: the
// name the library was opened by may be relative.
__attribute__((constructor)) void FindLibraryDirectory() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&Anchor), &info) == 0 || info.dli_fname == nullptr)
    return;
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) == nullptr) return;
  char* slash = strrchr(resolved, '/');
  if (slash == nullptr) return;
  *slash = '\0';
  memcpy(g_directory, resolved, strlen(resolved) + 1);
}

}  // namespace

const char* LibraryDirectory() { return g_directory; }

void* OpenModuleEntry(const char* directory, const char* file, const char* entryName,
                      void** handle) {
  *handle = nullptr;
  if (directory == nullptr || directory[0] != '/' || file == nullptr || entryName == nullptr ||
      strchr(file, '/') != nullptr)
    return nullptr;
  char path[PATH_MAX];
  const size_t dirLength = strlen(directory);
  const size_t fileLength = strlen(file);
  if (dirLength + 1 + fileLength + 1 > sizeof path) return nullptr;
  memcpy(path, directory, dirLength);
  path[dirLength] = '/';
  memcpy(path + dirLength + 1, file, fileLength + 1);

  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return nullptr;
  void* entry = dlsym(module, entryName);
  if (entry == nullptr) {
    dlclose(module);
    return nullptr;
  }
  *handle = module;
  return entry;
}

bool HeaderMatches(const ModuleHeader* header, uint32_t version, uint32_t size,
                   const char* name) {
  return header != nullptr && header->version == version && header->size == size &&
         header->name != nullptr && name != nullptr && strcmp(header->name, name) == 0;
}

void CloseModule(void* handle) {
  if (handle != nullptr) dlclose(handle);
}

}  // namespace tovanic::modules
