/* A minimal host for the vision library in a process of its own: opens the library named
 * first with dlopen, runs the commands that follow and prints one line per result.
 *   plain        exports that need no OCR library: "plain <OCR version> <OMR version>
 *                <analyzer version> <HasImage(null)> <DoOcrExtended(null)> <NewEngine of the
 *                layout analyser made>"
 *   micr         connected-component candidates of a small page with three blots (layout
 *                context 1): "micr <status> <boxes>"
 *   engine       a new OCR engine, deleted again: "engine ok" or "engine null"
 *   layout2      the page layout of a blank page: "layout2 <status> <blocks>"
 *   parallel N   N threads make an OCR engine at once: "parallel <how many got one>"
 *   objects      the paths of the shared objects now loaded, one per line */
#define _GNU_SOURCE
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "support/probe_host.h"

typedef struct {
  int32_t first, second;
} Pair;
typedef struct {
  int32_t left, top, width, height;
} Rect;

typedef void* (*NewProc)(void);
typedef void (*DeleteProc)(void*);
typedef int32_t (*VersionProc)(void);
typedef int32_t (*HasImageProc)(void*);
typedef int32_t (*DoOcrProc)(void*, void**, int32_t*, void**, void**, void**, void**, int32_t,
                             int32_t, int32_t, int32_t, int32_t, int32_t);
typedef int32_t (*LayoutProc)(void*, const unsigned char*, Pair, int32_t, Pair, int32_t, int32_t,
                              const uint16_t*, Rect, void**, int32_t*);
typedef int32_t (*Layout2Proc)(void*, bool, const unsigned char*, Pair, int32_t, Pair, Rect,
                               void**, int32_t*, void**, void**, void**, void**);

static void* g_lib;

static void* Need(const char* name) { return ProbeNeed(g_lib, name); }

static void* MakeEngine(void* unused) {
  (void)unused;
  void* engine = ((NewProc)Need("TOVANICTESS_NewEngine"))();
  if (engine != NULL) ((DeleteProc)Need("TOVANICTESS_DeleteEngine"))(engine);
  return engine;
}

/* A white 1-bit page (0 black) of w x h with a black square of side s at each (x, y). */
static unsigned char* Page(int w, int h, int stride, const int* spots, int n, int s) {
  unsigned char* bits = malloc((size_t)stride * h);
  if (bits == NULL) exit(2);
  memset(bits, 0xFF, (size_t)stride * h);
  for (int k = 0; k < n; ++k)
    for (int y = spots[2 * k + 1]; y < spots[2 * k + 1] + s; ++y)
      for (int x = spots[2 * k]; x < spots[2 * k] + s; ++x)
        bits[y * stride + x / 8] &= (unsigned char)~(0x80 >> (x % 8));
  return bits;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_lib = ProbeOpen(argv[1]);
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "plain") == 0) {
      void* analyser = ((NewProc)Need("LAYOUTANALYSIS_NewEngine"))();
      ((DeleteProc)Need("LAYOUTANALYSIS_DeleteEngine"))(analyser);
      ((DeleteProc)Need("TOVANICTESS_DeleteEngine"))(NULL);
      printf("plain %d %d %d %d %d %d\n", ((VersionProc)Need("TOVANICTESS_GetVersion"))(),
             ((VersionProc)Need("TOVANICOMR_GetVersion"))(),
             ((VersionProc)Need("DOCUMENTANALYZER_GetVersion"))(),
             ((HasImageProc)Need("TOVANICTESS_HasImage"))(NULL),
             ((DoOcrProc)Need("TOVANICTESS_DoOcrExtended"))(NULL, NULL, NULL, NULL, NULL, NULL,
                                                            NULL, 0, 0, 10, 10, 0, 0),
             analyser != NULL);
    } else if (strcmp(argv[i], "micr") == 0) {
      const int spots[] = {20, 20, 60, 22, 100, 18};
      unsigned char* bits = Page(160, 64, 20, spots, 3, 12);
      void* analyser = ((NewProc)Need("LAYOUTANALYSIS_NewEngine"))();
      void* boxes = NULL;
      int32_t count = -1;
      const Pair size = {160, 64}, dpi = {300, 300};
      const Rect region = {0, 0, 160, 64};
      const int32_t status = ((LayoutProc)Need("LAYOUTANALYSIS_DoLayoutAnalysis"))(
          analyser, bits, size, 20, dpi, 1, 0, NULL, region, &boxes, &count);
      printf("micr %d %d\n", status, count);
      ((DeleteProc)Need("LAYOUTANALYSIS_DeleteEngine"))(analyser);
      free(bits);
    } else if (strcmp(argv[i], "engine") == 0) {
      printf("engine %s\n", MakeEngine(NULL) != NULL ? "ok" : "null");
    } else if (strcmp(argv[i], "layout2") == 0) {
      unsigned char* bits = Page(320, 200, 40, NULL, 0, 0);
      void* analyser = ((NewProc)Need("LAYOUTANALYSIS_NewEngine"))();
      void *blocks = NULL, *paragraphs = NULL, *lines = NULL, *words = NULL, *chars = NULL;
      int32_t count = -1;
      const Pair size = {320, 200}, dpi = {300, 300};
      const Rect region = {0, 0, 320, 200};
      const int32_t status = ((Layout2Proc)Need("LAYOUTANALYSIS_DoLayoutAnalysis2"))(
          analyser, false, bits, size, 40, dpi, region, &blocks, &count, &paragraphs, &lines,
          &words, &chars);
      printf("layout2 %d %d\n", status, count);
      ((DeleteProc)Need("LAYOUTANALYSIS_DeleteEngine"))(analyser);
      free(bits);
    } else if (strcmp(argv[i], "parallel") == 0 && i + 1 < argc) {
      const int made = ProbeParallel(argv[++i], MakeEngine, NULL);
      if (made < 0) return 2;
      printf("parallel %d\n", made);
    } else if (strcmp(argv[i], "objects") == 0) {
      ProbePrintObjects(1);
    } else {
      fprintf(stderr, "unknown command %s\n", argv[i]);
      return 2;
    }
    fflush(stdout);
  }
  return 0;
}
