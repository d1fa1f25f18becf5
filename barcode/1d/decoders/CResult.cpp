/*
 * Keeps a decoded text in a NUL-terminated heap buffer that its result owns and reuses.
 */
#include "barcode/1d/decoders/CResult.h"

#include <cstdlib>
#include <cstring>

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

CResult::~CResult() { std::free(buffer); }

void CResult::SetText(const char* characters, size_t length) {
  // The extra byte, zeroed below, terminates the text, so "123" takes four bytes.
  void* block = std::realloc(buffer, length + 1);
  if (block == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
  buffer = static_cast<char*>(block);
  std::memset(buffer, 0, length + 1);
  text = buffer;
  if (length != 0) std::memcpy(text, characters, length);
}

void CResult::EmptyText() {
  if (text != nullptr) text[0] = '\0';
}

}  // namespace tnbc
