/* The smallest host of the engine's shared libraries, for the start-up benchmark: opens each
 * library named on the command line with dlopen and exits. With "--convert LIB IN OUT FORMAT"
 * it opens the codec library, loads IN and saves it to OUT in FORMAT (a one-file conversion). */
#include <dlfcn.h>
#include <stdbool.h>
#include <stdlib.h>
#include <string.h>

typedef void* (*LoadU)(int*, const char*, bool, bool, bool, bool, bool, void*, float);
typedef int (*SaveToFile)(int, void*, const char*, int, double);
typedef void (*Unload)(void*);

int main(int argc, char** argv) {
  if (argc == 6 && strcmp(argv[1], "--convert") == 0) {
    void* lib = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) return 2;
    LoadU load = (LoadU)dlsym(lib, "TOVANIC_LoadU");
    SaveToFile save = (SaveToFile)dlsym(lib, "TOVANIC_SaveToFile");
    Unload unload = (Unload)dlsym(lib, "TOVANIC_Unload");
    if (load == NULL || save == NULL || unload == NULL) return 2;
    int format = -1;
    void* bitmap = load(&format, argv[3], false, false, false, false, false, NULL, 1.0f);
    if (bitmap == NULL) return 1;
    const int status = save(atoi(argv[5]), bitmap, argv[4], 0, 0.0);
    unload(bitmap);
    return status == 0 ? 0 : 1;
  }
  for (int i = 1; i < argc; ++i)
    if (dlopen(argv[i], RTLD_NOW | RTLD_LOCAL) == NULL) return 2;
  return 0;
}
