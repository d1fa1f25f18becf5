// Allocation failures while an engine object is made: this program replaces the global
// allocation functions so that the k-th allocation after arming fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "vision/ocr/TovanicTess.h"
#include "vision/ocr/TovanicTesseract.h"
#include "support/failing_allocation.h"

namespace {

// Every allocation of the construction failing in turn: NewEngine answers null, the creation
// lock is free again, nothing leaks; once nothing fails, the engine works.
TEST(OcrEngineAllocation, FailedNewEngineReturnsNullWithTheLockReleased) {
  int failures = 0;
  for (long k = 0;; ++k) {
    SCOPED_TRACE(k);
    TovanicTesseract* engine = nullptr;
    bool failed = false;
    {
      tntest::FailingAllocation failing(k);
      engine = TOVANICTESS_NewEngine();
      failed = tntest::FailingAllocation::Happened();
    }
    ASSERT_TRUE(TovanicTesseract::m_tesseractAllocatorLocker.try_lock());
    TovanicTesseract::m_tesseractAllocatorLocker.unlock();
    if (!failed) {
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
    int queued = 0;
    bool failed = false;
    {
      tntest::FailingAllocation failing(k);
      queued = TOVANICTESS_SetVariable(engine, 1, name.c_str(), value.c_str());
      failed = tntest::FailingAllocation::Happened();
    }
    EXPECT_EQ(queued, failed ? 0 : 1);
    refused += failed ? 1 : 0;
  }
  EXPECT_GE(refused, 2);
  EXPECT_EQ(TOVANICTESS_Init(engine, nullptr, "eng"), 1);
  TOVANICTESS_DeleteEngine(engine);
}

}  // namespace
