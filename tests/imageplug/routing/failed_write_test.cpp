// Saves through a host's stream that stops taking bytes near the end: whatever byte of the file
// could not be written, the save answers false (the last bytes are where a format's close and
// final fix-ups write). A tell that fails makes the save answer false unless its answer was not
// needed (the same file is written).
#include <gtest/gtest.h>

#include <algorithm>

#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/routing/save_fixtures.h"
#include "support/failing_io.h"

namespace {

using tntest::FailingIo;

void Quiet(int, const char*) {}

TEST(SaveToHandle, AnyOfTheLastBytesRefusedFailsTheSave) {
  TOVANIC_SetOutputMessage(Quiet);
  constexpr int64_t kLast = 16;
  for (const auto& c : savefix::SaveCases()) {
    SCOPED_TRACE(c.name);
    savefix::Ptr b = c.make(1);
    ASSERT_TRUE(b);
    FailingIo full;
    ASSERT_TRUE(TOVANIC_SaveToHandle(c.format, b.get(), full.io(), full.handle(), c.flags,
                                     c.quality));
    const int64_t size = static_cast<int64_t>(full.Bytes().size());
    const int64_t written = static_cast<int64_t>(full.written);
    for (int64_t k = 1; k <= std::min(kLast, size); ++k) {
      FailingIo volume({}, FailingIo::kWritesFailFrom, size - k);  // full from this position on
      EXPECT_FALSE(TOVANIC_SaveToHandle(c.format, b.get(), volume.io(), volume.handle(), c.flags,
                                        c.quality))
          << "bytes from position " << size - k << " of " << size << " refused";
      FailingIo failing({}, FailingIo::kWritesFail, written - k);  // fails after these bytes
      EXPECT_FALSE(TOVANIC_SaveToHandle(c.format, b.get(), failing.io(), failing.handle(),
                                        c.flags, c.quality))
          << "writes after " << written - k << " of " << written << " bytes refused";
    }
  }
  TOVANIC_SetOutputMessage(nullptr);
}

// Positions that a writer stores in the file (TIFF directories, EXR line offsets, ICO page
// offsets, the TARGA extension area) come from the stream's tell.
TEST(SaveToHandle, ATellThatFailsFailsTheSaveOrIsNotNeeded) {
  TOVANIC_SetOutputMessage(Quiet);
  std::vector<savefix::Case> cases = savefix::SaveCases();
  cases.push_back({"targa-thumbnail", TOVANIC_FORMAT_TARGA, 0, 0,
                   [](int s) { return savefix::WithThumbnail(19, 13, s); }});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    savefix::Ptr b = c.make(1);
    ASSERT_TRUE(b);
    FailingIo clean;
    ASSERT_TRUE(TOVANIC_SaveToHandle(c.format, b.get(), clean.io(), clean.handle(), c.flags,
                                     c.quality));
    for (uint64_t n = 0; n < clean.Calls(FailingIo::kOneTellFails); ++n) {
      FailingIo s({}, FailingIo::kOneTellFails, n);
      const bool ok = TOVANIC_SaveToHandle(c.format, b.get(), s.io(), s.handle(), c.flags, c.quality);
      EXPECT_TRUE(!ok || s.Bytes() == clean.Bytes()) << "tell " << n << " answered -1";
    }
  }
  TOVANIC_SetOutputMessage(nullptr);
}

}  // namespace
