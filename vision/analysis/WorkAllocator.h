// Where the measurement stages obtain their working arrays. The default takes them from the
// heap; a caller may pass another (tests use one that fails on demand and counts what is
// still held).
#pragma once

#include <cstddef>
#include <cstdlib>

namespace tn::analysis {

class WorkAllocator {
 public:
  virtual ~WorkAllocator() = default;
  // Zero-filled room for count elements of size bytes, or null.
  virtual void* Calloc(size_t count, size_t size) { return std::calloc(count, size); }
  virtual void Free(void* block) { std::free(block); }
};

inline WorkAllocator& HeapWorkAllocator() {
  static WorkAllocator heap;
  return heap;
}

}  // namespace tn::analysis
