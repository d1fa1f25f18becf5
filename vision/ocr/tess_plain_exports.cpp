// The exports of the OCR family that need no OCR library: the family's version and the
// Leptonica allocation hooks.
#include <cstdlib>

#include "vision/ocr/TovanicTess.h"

int32_t TOVANICTESS_GetVersion() { return 355; }

void* leptonica_malloc(size_t size) { return std::malloc(size); }
void* leptonica_calloc(size_t count, size_t size) { return std::calloc(count, size); }
void* leptonica_realloc(void* block, size_t size) { return std::realloc(block, size); }
void leptonica_free(void* block) {
  if (block != nullptr) std::free(block);
}
