// Saves through a host's stream that stops taking bytes at its start or near the end: whatever
// byte of the file could not be written, the save answers false and tells why with the format's
// id (the last bytes are where a format's close and final fix-ups write). A tell that fails makes
// the save answer false unless its answer was not needed (the same file is written).
#include <gtest/gtest.h>

#include <algorithm>

#include "imageplug/codecs/bmp/bmp_test_helpers.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/routing/save_fixtures.h"
#include "support/failing_io.h"

namespace {

using tntest::FailingIo;

void Quiet(int, const char*) {}

// The format ids of the messages a recorder took since the last Take.
std::vector<int> Take() {
  std::vector<int> formats;
  formats.swap(bmptest::MessageRecorder::Formats());
  bmptest::MessageRecorder::Messages().clear();
  return formats;
}

TEST(SaveToHandle, AnyOfTheLastBytesRefusedFailsTheSave) {
  bmptest::MessageRecorder recorder;
  constexpr int64_t kLast = 16;
  for (const auto& c : savefix::SaveCases()) {
    SCOPED_TRACE(c.name);
    savefix::Ptr b = c.make(1);
    ASSERT_TRUE(b);
    FailingIo full;
    ASSERT_TRUE(TOVANIC_SaveToHandle(c.format, b.get(), full.io(), full.handle(), c.flags,
                                     c.quality));
    Take();
    const int64_t size = static_cast<int64_t>(full.Bytes().size());
    const int64_t written = static_cast<int64_t>(full.written);
    std::vector<int64_t> cuts = {0};
    for (int64_t k = 1; k <= std::min(kLast, size); ++k) cuts.push_back(k);
    for (int64_t k : cuts) {
      // Full from this position on; k 0: a volume with no room at all.
      const int64_t at = k == 0 ? 0 : size - k;
      FailingIo volume({}, FailingIo::kWritesFailFrom, at);
      EXPECT_FALSE(TOVANIC_SaveToHandle(c.format, b.get(), volume.io(), volume.handle(), c.flags,
                                        c.quality))
          << "bytes from position " << at << " of " << size << " refused";
      std::vector<int> sent = Take();
      EXPECT_NE(std::find(sent.begin(), sent.end(), c.format), sent.end())
          << "no message, bytes from " << at;
      const int64_t after = k == 0 ? 0 : written - k;
      FailingIo failing({}, FailingIo::kWritesFail, after);  // fails after these bytes
      EXPECT_FALSE(TOVANIC_SaveToHandle(c.format, b.get(), failing.io(), failing.handle(),
                                        c.flags, c.quality))
          << "writes after " << after << " of " << written << " bytes refused";
      sent = Take();
      EXPECT_NE(std::find(sent.begin(), sent.end(), c.format), sent.end())
          << "no message, writes after " << after;
    }
  }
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
