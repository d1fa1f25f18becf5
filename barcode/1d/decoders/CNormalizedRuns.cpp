/*
 * Manages the digit buffer of one read, which is freed on destruction and zeroed afresh by Resize.
 */
#include "barcode/1d/decoders/CNormalizedRuns.h"

#include <cstdlib>
#include <cstring>

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

CNormalizedRuns::~CNormalizedRuns() { Free(); }

void CNormalizedRuns::Resize(uint32_t newCount) {
  // Asking for one byte at count 0 avoids realloc's special case for size zero.
  void* block = std::realloc(buffer, newCount == 0 ? 1 : newCount);
  if (block == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
  buffer = static_cast<char*>(block);
  std::memset(buffer, 0, newCount == 0 ? 1 : newCount);
  digits = buffer;
  count = newCount;
}

void CNormalizedRuns::Free() {
  std::free(buffer);
  buffer = nullptr;
  digits = nullptr;
  count = 0;
}

}  // namespace tnbc
