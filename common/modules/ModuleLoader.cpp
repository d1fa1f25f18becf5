#include "common/modules/ModuleLoader.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace tovanic::modules {
namespace {

char g_directory[PATH_MAX];
// The ELF machine of this library's own image (EM_NONE while unknown: no module is opened).
ElfW(Half) g_machine = EM_NONE;

// Marks this library's code for dladdr.
void Anchor() {}

// Runs when the library is loaded, before the host can change its working directory: the
// name the library was opened by may be relative.
__attribute__((constructor)) void FindLibraryDirectory() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&Anchor), &info) == 0 || info.dli_fname == nullptr)
    return;
  // The library's own ELF header is mapped at its base: a module must be built for the same
  // machine.
  const auto* own = static_cast<const ElfW(Ehdr)*>(info.dli_fbase);
  if (own == nullptr || memcmp(own->e_ident, ELFMAG, SELFMAG) != 0) return;
  g_machine = own->e_machine;
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) == nullptr) return;
  char* slash = strrchr(resolved, '/');
  if (slash == nullptr) return;
  *slash = '\0';
  memcpy(g_directory, resolved, strlen(resolved) + 1);
}

// Reads exactly `size` bytes at `offset`.
bool ReadAt(int fd, void* buffer, size_t size, uint64_t offset) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ssize_t got = pread(fd, out, size, static_cast<off_t>(offset));
    if (got <= 0) return false;
    out += got, size -= static_cast<size_t>(got), offset += static_cast<uint64_t>(got);
  }
  return true;
}

// True when [offset, offset + length) lies within a file of `fileSize` bytes.
bool Within(uint64_t offset, uint64_t length, uint64_t fileSize) {
  return offset <= fileSize && length <= fileSize - offset;
}

}  // namespace

bool HoldsLoadableImage(const char* path) {
  if (g_machine == EM_NONE) return false;
  // Non-blocking, so that a FIFO put in a module's place cannot hold the caller.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  bool ok = false;
  struct stat st;
  ElfW(Ehdr) header;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      ReadAt(fd, &header, sizeof header, 0)) {
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    const unsigned char nativeData =
        __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    const unsigned char nativeClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    ok = memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == nativeClass &&
         header.e_ident[EI_DATA] == nativeData && header.e_ident[EI_VERSION] == EV_CURRENT &&
         header.e_type == ET_DYN && header.e_machine == g_machine &&
         header.e_version == EV_CURRENT && header.e_phentsize == sizeof(ElfW(Phdr)) &&
         header.e_phnum > 0 && header.e_phnum != PN_XNUM &&
         Within(header.e_phoff, uint64_t{header.e_phnum} * sizeof(ElfW(Phdr)), fileSize);
    // Every segment must lie within the file: the loader maps the loadable ones and touches
    // their pages, and a page past the end of a file faults (SIGBUS) instead of failing.
    bool loadable = false;
    for (ElfW(Half) i = 0; ok && i < header.e_phnum; ++i) {
      ElfW(Phdr) segment;
      ok = ReadAt(fd, &segment, sizeof segment,
                  header.e_phoff + uint64_t{i} * sizeof(ElfW(Phdr))) &&
           Within(segment.p_offset, segment.p_filesz, fileSize);
      if (ok && segment.p_type == PT_LOAD) loadable = true;
    }
    ok = ok && loadable;
  }
  close(fd);
  return ok;
}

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

  if (!HoldsLoadableImage(path)) return nullptr;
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
