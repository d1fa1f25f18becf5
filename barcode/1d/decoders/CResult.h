// The decoded text of one read. An empty result has an empty string.
#pragma once

#include <cstddef>

namespace tnbc {

class CResult {
 public:
  CResult() = default;
  CResult(const CResult&) = delete;
  CResult& operator=(const CResult&) = delete;
  ~CResult();

  // Reallocates the buffer to length + 1 zeroed bytes and copies the characters in
  // (throws status 10 when memory runs out).
  void SetText(const char* characters, size_t length);
  // Stores a NUL in the first character of the text held, when there is one.
  void EmptyText();
  // The text; "" while none was ever set.
  const char* GetText() const { return text != nullptr ? text : ""; }

  char* buffer = nullptr;
  char* text = nullptr;
};

}  // namespace tnbc
