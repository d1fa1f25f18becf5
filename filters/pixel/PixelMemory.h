// Heap blocks of the pixel filters (working copies, row tables, 16-bit tables). A block
// that cannot be allocated comes back empty and the filter answers 3 with the caller's
// buffer unchanged. Tests can make the next allocations fail to reach those paths.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace tn::filters::pixel {

// malloc of `bytes` (at least one byte); null when memory runs out.
void* AllocateBlock(size_t bytes);

// Test seam: the allocation after `allowed` more successful ones fails (and every one after
// it until the seam is reset with -1).
void SetAllocationLimitForTesting(long long allowed);

// An owned heap array of T; empty when the allocation failed.
template <typename T>
class HeapArray {
 public:
  explicit HeapArray(size_t count)
      : data_(count <= static_cast<size_t>(-1) / sizeof(T)
                  ? static_cast<T*>(AllocateBlock(count * sizeof(T)))
                  : nullptr) {}
  ~HeapArray() { std::free(data_); }
  HeapArray(const HeapArray&) = delete;
  HeapArray& operator=(const HeapArray&) = delete;

  explicit operator bool() const { return data_ != nullptr; }
  T* get() const { return data_; }
  T& operator[](size_t i) const { return data_[i]; }

 private:
  T* data_;
};

}  // namespace tn::filters::pixel
