// Allocation failures on demand: a program that includes this header (from exactly one of its
// source files) has its global allocation functions replaced so that, while a
// FailingAllocation is in scope, the k-th allocation after arming fails.
#pragma once

#include <cstdlib>
#include <new>

namespace tntest {

inline long g_allocationsBeforeFailure = -1;  // < 0: never fail
inline bool g_allocationFailed = false;

inline void* AllocateOrFail(std::size_t size) {
  if (g_allocationsBeforeFailure == 0) {
    g_allocationsBeforeFailure = -1;
    g_allocationFailed = true;
    return nullptr;
  }
  if (g_allocationsBeforeFailure > 0) --g_allocationsBeforeFailure;
  return std::malloc(size == 0 ? 1 : size);
}

// Fails the k-th allocation (0 = the next one) while in scope.
class FailingAllocation {
 public:
  explicit FailingAllocation(long k) {
    g_allocationFailed = false;
    g_allocationsBeforeFailure = k;
  }
  ~FailingAllocation() { g_allocationsBeforeFailure = -1; }
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;
  static bool Happened() { return g_allocationFailed; }
};

}  // namespace tntest

// The replacements pair malloc with free; the compiler cannot see that through operator new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (void* p = tntest::AllocateOrFail(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = tntest::AllocateOrFail(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return tntest::AllocateOrFail(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return tntest::AllocateOrFail(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

#pragma GCC diagnostic pop
