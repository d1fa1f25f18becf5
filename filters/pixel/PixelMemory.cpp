/*
 * Hands out heap blocks and lets tests cap how many more succeed through one atomic countdown.
 */
#include "filters/pixel/PixelMemory.h"

#include <atomic>

namespace tn::filters::pixel {

namespace {
std::atomic<long long> g_allowed{-1};
}  // namespace

void* AllocateBlock(size_t bytes) {
  long long allowed = g_allowed.load(std::memory_order_relaxed);
  // A failed exchange reloads the count, so two threads never spend the same last permit.
  while (allowed >= 0) {
    if (allowed == 0) return nullptr;
    if (g_allowed.compare_exchange_weak(allowed, allowed - 1, std::memory_order_relaxed)) break;
  }
  return std::malloc(bytes ? bytes : 1);
}

void SetAllocationLimitForTesting(long long allowed) {
  g_allowed.store(allowed < 0 ? -1 : allowed, std::memory_order_relaxed);
}

}  // namespace tn::filters::pixel
