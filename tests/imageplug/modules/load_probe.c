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
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "support/probe_host.h"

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

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  void* lib = ProbeOpen(argv[1]);
  ((SetMessage)ProbeNeed(lib, "TOVANIC_SetOutputMessage"))(OnMessage);
  LoadU load = (LoadU)ProbeNeed(lib, "TOVANIC_LoadU");
  GetInt width = (GetInt)ProbeNeed(lib, "TOVANIC_GetWidth");
  GetInt height = (GetInt)ProbeNeed(lib, "TOVANIC_GetHeight");
  GetInt bpp = (GetInt)ProbeNeed(lib, "TOVANIC_GetBPP");
  Unload unload = (Unload)ProbeNeed(lib, "TOVANIC_Unload");
  FileType fileType = (FileType)ProbeNeed(lib, "TOVANIC_GetFileTypeFromPathU");
  SaveToFile save = (SaveToFile)ProbeNeed(lib, "TOVANIC_SaveToFile");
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
      const int loaded = ProbeParallel(argv[i + 1], LoadInThread, argv[i + 2]);
      if (loaded < 0) return 2;
      printf("parallel %d\n", loaded);
      i += 2;
    } else if (strcmp(argv[i], "objects") == 0) {
      ProbePrintObjects(0);
    } else {
      fprintf(stderr, "unknown command %s\n", argv[i]);
      return 2;
    }
    fflush(stdout);
  }
  return 0;
}
