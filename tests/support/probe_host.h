/* Pieces of the small C hosts that open one of our shared libraries in a process of their
 * own (the start-up tests run them): opening the library, finding its exports, calling one
 * routine in several threads at once and listing the shared objects loaded. Header-only;
 * the host defines _GNU_SOURCE before including it. */
#ifndef TN_TEST_PROBE_HOST_H
#define TN_TEST_PROBE_HOST_H

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The library at path, opened as a host opens it; the process ends with status 2 when it
 * cannot be. */
static void* ProbeOpen(const char* path) {
  void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    exit(2);
  }
  return lib;
}

/* An export of the library; the process ends with status 2 when it is missing. */
static void* ProbeNeed(void* lib, const char* name) {
  void* f = dlsym(lib, name);
  if (f == NULL) {
    fprintf(stderr, "missing %s\n", name);
    exit(2);
  }
  return f;
}

/* Runs routine(argument) in n threads at once (n from 1 to 16): how many returned non-null,
 * or -1 when n is out of range or a thread could not start. */
static int ProbeParallel(const char* count, void* (*routine)(void*), void* argument) {
  pthread_t threads[16];
  const int n = atoi(count);
  if (n < 1 || n > 16) return -1;
  for (int t = 0; t < n; ++t)
    if (pthread_create(&threads[t], NULL, routine, argument) != 0) return -1;
  int done = 0;
  for (int t = 0; t < n; ++t) {
    void* result = NULL;
    pthread_join(threads[t], &result);
    if (result != NULL) ++done;
  }
  return done;
}

static int ProbePrintObject(struct dl_phdr_info* info, size_t size, void* baseNames) {
  (void)size;
  const char* name = info->dlpi_name;
  if (name == NULL || name[0] == '\0') return 0;
  const char* slash = baseNames != NULL ? strrchr(name, '/') : NULL;
  printf("object %s\n", slash != NULL ? slash + 1 : name);
  return 0;
}

/* Prints "object <name>" for every shared object now loaded: its base name, or with
 * fullPaths its path as the loader has it. */
static void ProbePrintObjects(int fullPaths) {
  static int baseNames;
  dl_iterate_phdr(ProbePrintObject, fullPaths ? NULL : &baseNames);
}

#endif
