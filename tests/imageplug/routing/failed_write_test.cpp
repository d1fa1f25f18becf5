// Saves through a host's stream that stops taking bytes near the end: whatever byte of the file
// could not be written, the save answers false (the last bytes are where a format's close and
// final fix-ups write).
#include <gtest/gtest.h>

#include <algorithm>

#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/routing/save_fixtures.h"
#include "support/host_stream.h"

namespace {

using tntest::HostStream;

void Quiet(int, const char*) {}

TEST(SaveToHandle, AnyOfTheLastBytesRefusedFailsTheSave) {
  TOVANIC_SetOutputMessage(Quiet);
  constexpr int64_t kLast = 16;
  for (const auto& c : savefix::SaveCases()) {
    SCOPED_TRACE(c.name);
    savefix::Ptr b = c.make(1);
    ASSERT_TRUE(b);
    HostStream full;
    ASSERT_TRUE(TOVANIC_SaveToHandle(c.format, b.get(), HostStream::Io(), &full, c.flags, c.quality));
    const int64_t size = static_cast<int64_t>(full.data.size());
    for (int64_t k = 1; k <= std::min(kLast, size); ++k) {
      HostStream volume;  // full from this position on
      volume.room = size - k;
      EXPECT_FALSE(TOVANIC_SaveToHandle(c.format, b.get(), HostStream::Io(), &volume, c.flags,
                                        c.quality))
          << "bytes from position " << volume.room << " of " << size << " refused";
      HostStream failing;  // fails after this many bytes written
      failing.budget = full.written - k;
      EXPECT_FALSE(TOVANIC_SaveToHandle(c.format, b.get(), HostStream::Io(), &failing, c.flags,
                                        c.quality))
          << "writes after " << full.written - k << " of " << full.written << " bytes refused";
    }
  }
  TOVANIC_SetOutputMessage(nullptr);
}

}  // namespace
