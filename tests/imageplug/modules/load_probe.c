/* A minimal host for the codec library in a process of its own: opens the library named
 * first with dlopen, runs the commands that follow and prints one line per result.
 *   ext NAME        the format of a name by its extension alone
 *   type PATH       the format found by name and signature
 *   load PATH       loads the file: "load <format> <width> <height> <bpp>" or "load null"
 *   save PATH OUT FORMAT   loads PATH and saves it to OUT in FORMAT: "save <status>"
 *   parallel N PATH loads PATH in N threads at once: "parallel <how many loaded>"
 *   objects         the base names of the shared objects now loaded, one per line
 * Messages of the library come out as "message <format> <text>". */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef void* (*LoadU)(int*, const char*, bool, bool, bool, bool, bool, void*, float);
typedef int (*GetInt)(void*);
typedef void (*Unload)(void*);
typedef int (*FileType)(const char*, int);
typedef int (*SaveToFile)(int, void*, const char*, int, double);
typedef void (*SetMessage)(void (*)(int, const char*));

static LoadU g_load;
static Unload g_unload;

static void* LoadInThread(void* path) {
  int format = -1;
  void* bitmap = g_load(&format, (const char*)path, false, false, false, false, false, NULL, 1.0f);
  if (bitmap != NULL) g_unload(bitmap);
  return bitmap != NULL ? path : NULL;
}

static void OnMessage(int format, const char* text) { printf("message %d %s\n", format, text); }

static int PrintObject(struct dl_phdr_info* info, size_t size, void* data) {
  (void)size;
  (void)data;
  const char* name = info->dlpi_name;
  if (name == NULL || name[0] == '\0') return 0;
  const char* slash = strrchr(name, '/');
  printf("object %s\n", slash != NULL ? slash + 1 : name);
  return 0;
}

static void* Need(void* lib, const char* name) {
  void* f = dlsym(lib, name);
  if (f == NULL) {
    fprintf(stderr, "missing %s\n", name);
    exit(2);
  }
  return f;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  ((SetMessage)Need(lib, "TOVANIC_SetOutputMessage"))(OnMessage);
  LoadU load = (LoadU)Need(lib, "TOVANIC_LoadU");
  GetInt width = (GetInt)Need(lib, "TOVANIC_GetWidth");
  GetInt height = (GetInt)Need(lib, "TOVANIC_GetHeight");
  GetInt bpp = (GetInt)Need(lib, "TOVANIC_GetBPP");
  Unload unload = (Unload)Need(lib, "TOVANIC_Unload");
  FileType fileType = (FileType)Need(lib, "TOVANIC_GetFileTypeFromPathU");
  SaveToFile save = (SaveToFile)Need(lib, "TOVANIC_SaveToFile");
  g_load = load;
  g_unload = unload;
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "ext") == 0 && i + 1 < argc) {
      printf("ext %d\n", fileType(argv[++i], 0));
    } else if (strcmp(argv[i], "type") == 0 && i + 1 < argc) {
      printf("type %d\n", fileType(argv[++i], 1));
    } else if (strcmp(argv[i], "load") == 0 && i + 1 < argc) {
      int format = -1;
      void* bitmap = load(&format, argv[++i], false, false, false, false, false, NULL, 1.0f);
      if (bitmap == NULL) {
        printf("load null\n");
      } else {
        printf("load %d %d %d %d\n", format, width(bitmap), height(bitmap), bpp(bitmap));
        unload(bitmap);
      }
    } else if (strcmp(argv[i], "save") == 0 && i + 3 < argc) {
      int format = -1;
      void* bitmap = load(&format, argv[i + 1], false, false, false, false, false, NULL, 1.0f);
      int status = bitmap != NULL ? save(atoi(argv[i + 3]), bitmap, argv[i + 2], 0, 0.0) : -1;
      if (bitmap != NULL) unload(bitmap);
      printf("save %d\n", status);
      i += 3;
    } else if (strcmp(argv[i], "parallel") == 0 && i + 2 < argc) {
      pthread_t threads[16];
      int n = atoi(argv[i + 1]);
      if (n < 1 || n > 16) return 2;
      for (int t = 0; t < n; ++t)
        if (pthread_create(&threads[t], NULL, LoadInThread, argv[i + 2]) != 0) return 2;
      int loaded = 0;
      for (int t = 0; t < n; ++t) {
        void* result = NULL;
        pthread_join(threads[t], &result);
        if (result != NULL) ++loaded;
      }
      printf("parallel %d\n", loaded);
      i += 2;
    } else if (strcmp(argv[i], "objects") == 0) {
      dl_iterate_phdr(PrintObject, NULL);
    } else {
      fprintf(stderr, "unknown command %s\n", argv[i]);
      return 2;
    }
    fflush(stdout);
  }
  return 0;
}
