// Allocation failures while an engine object is made: this program replaces the global
// allocation functions so that the k-th allocation after arming fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "vision/ocr/TovanicTess.h"
#include "vision/ocr/TovanicTesseract.h"

namespace {

long g_allocationsBeforeFailure = -1;  // < 0: never fail
bool g_failed = false;

void* Allocate(std::size_t size) {
  if (g_allocationsBeforeFailure == 0) {
    g_allocationsBeforeFailure = -1;
    g_failed = true;
    return nullptr;
  }
  if (g_allocationsBeforeFailure > 0) --g_allocationsBeforeFailure;
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

// The replacements pair malloc with free; the compiler cannot see that through operator new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// Every allocation of the construction failing in turn: NewEngine answers null, the creation
// lock is free again, nothing leaks; once nothing fails, the engine works.
TEST(OcrEngineAllocation, FailedNewEngineReturnsNullWithTheLockReleased) {
  int failures = 0;
  for (long k = 0;; ++k) {
    SCOPED_TRACE(k);
    g_failed = false;
    g_allocationsBeforeFailure = k;
    TovanicTesseract* engine = TOVANICTESS_NewEngine();
    g_allocationsBeforeFailure = -1;
    ASSERT_TRUE(TovanicTesseract::m_tesseractAllocatorLocker.try_lock());
    TovanicTesseract::m_tesseractAllocatorLocker.unlock();
    if (!g_failed) {
      ASSERT_NE(engine, nullptr);
      EXPECT_EQ(TOVANICTESS_SetVariable(engine, 1, "tessedit_pageseg_mode", "3"), 1);
      TOVANICTESS_DeleteEngine(engine);
      break;
    }
    EXPECT_EQ(engine, nullptr);
    ++failures;
  }
  EXPECT_GE(failures, 3);  // the object and its two deferred lists
}

// A deferred variable that cannot be queued is refused, not thrown, and leaves the names
// and values in step (Init reads them side by side).
TEST(OcrEngineAllocation, DeferredVariableWithoutMemory) {
  TovanicTesseract* engine = TOVANICTESS_NewEngine();
  ASSERT_NE(engine, nullptr);
  // Both beyond the short-string buffer, so that each takes an allocation.
  const std::string name = "tessedit_char_whitelist", value(40, '7');
  int refused = 0;
  for (long k = 0; k < 20; ++k) {
    g_failed = false;
    g_allocationsBeforeFailure = k;
    const int queued = TOVANICTESS_SetVariable(engine, 1, name.c_str(), value.c_str());
    g_allocationsBeforeFailure = -1;
    EXPECT_EQ(queued, g_failed ? 0 : 1);
    refused += g_failed ? 1 : 0;
  }
  EXPECT_GE(refused, 2);
  EXPECT_EQ(TOVANICTESS_Init(engine, nullptr, "eng"), 1);
  TOVANICTESS_DeleteEngine(engine);
}

}  // namespace
