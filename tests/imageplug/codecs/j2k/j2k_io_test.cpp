// Loads and saves through host procedures that fail at each of their calls in turn (reads
// that find nothing from a call on, short reads, one read of nothing, failing seeks, failing
// tells, a tell past the end, writes that stop after a number of bytes): a load gives the
// picture of a clean load or null with a message; a save answers true only when it wrote what
// a clean save writes. A code stream, a JP2 file and a JP2 file inside a DICOM file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imageplug/core/LoadSave.h"
#include "j2k_test_kit.h"
#include "support/failing_io.h"

namespace {

using namespace j2ktest;
using codectest::MessageLog;
using tntest::FailingIo;

const FailingIo::Mode kReadModes[] = {FailingIo::kReadsFail,  FailingIo::kShortReads,
                                      FailingIo::kReadOfZero, FailingIo::kSeeksFail,
                                      FailingIo::kTellsFail,  FailingIo::kTellPastEnd};

// Size, depth and every stored row of a bitmap (empty for none).
std::vector<uint8_t> Picture(TovanicBitmap* b) {
  if (b == nullptr) return {};
  const int w = TOVANIC_GetWidth(b), h = TOVANIC_GetHeight(b), bpp = TOVANIC_GetBPP(b);
  std::vector<uint8_t> out{static_cast<uint8_t>(w), static_cast<uint8_t>(h),
                           static_cast<uint8_t>(bpp), TOVANIC_HasPixels(b)};
  if (!TOVANIC_HasPixels(b)) return out;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = TOVANIC_GetScanLineTopDown(b, y);
    out.insert(out.end(), row, row + static_cast<size_t>(w) * bpp / 8);
  }
  return out;
}

BitmapPtr LoadThrough(FailingIo* f, int format, bool headerOnly) {
  return BitmapPtr(TOVANIC_LoadFromHandle(static_cast<TOVANIC_FORMAT>(format), f->io(),
                                          f->handle(), headerOnly, false, false, false, false,
                                          nullptr, 1.0f));
}

TEST(J2KIo, LoadsThroughFailingProcedures) {
  struct File {
    const char* name;
    int format;
  };
  const File files[] = {
      {"tiled.j2k", kJ2K}, {"rgb8.jp2", kJP2}, {"rgb8_jp2.dcm", TOVANIC_FORMAT_DICOM}};
  for (const File& file : files) {
    const std::vector<uint8_t> bytes = Fixture(file.name);
    for (bool headerOnly : {false, true}) {
      FailingIo clean(bytes);
      BitmapPtr expected = LoadThrough(&clean, file.format, headerOnly);
      ASSERT_TRUE(expected) << file.name;
      const std::vector<uint8_t> picture = Picture(expected.get());
      for (FailingIo::Mode mode : kReadModes) {
        const uint64_t calls = clean.Calls(mode);
        ASSERT_GT(calls, 0u);
        for (uint64_t n = 0; n <= calls; ++n) {
          SCOPED_TRACE(std::string(file.name) + (headerOnly ? " header" : "") + " mode " +
                       std::to_string(mode) + " at call " + std::to_string(n));
          FailingIo f(bytes, mode, n);
          MessageLog log;
          BitmapPtr b = LoadThrough(&f, file.format, headerOnly);
          if (b) {
            EXPECT_EQ(Picture(b.get()), picture);
          } else if (file.format != TOVANIC_FORMAT_DICOM) {
            // The JPEG 2000 units say why.
            EXPECT_FALSE(log.Texts().empty());
          }
          // Short reads are no failure; past the last call nothing fails.
          if (mode == FailingIo::kShortReads || n == calls) {
            EXPECT_TRUE(b);
          }
        }
      }
    }
  }
}

TEST(J2KIo, SavesThroughFailingProcedures) {
  BitmapPtr bitmap = Load(kJ2K, Fixture("rgb8.j2k"));
  ASSERT_TRUE(bitmap);
  const FailingIo::Mode modes[] = {FailingIo::kWritesFail, FailingIo::kSeeksFail,
                                   FailingIo::kTellsFail, FailingIo::kTellPastEnd};
  for (int format : {kJ2K, kJP2, kJP2Stream}) {
    FailingIo clean;
    ASSERT_TRUE(TOVANIC_SaveToHandle(static_cast<TOVANIC_FORMAT>(format), bitmap.get(),
                                     clean.io(), clean.handle(), 0, 0.0));
    const std::vector<uint8_t> file = clean.Bytes();
    ASSERT_FALSE(file.empty());
    for (FailingIo::Mode mode : modes) {
      const uint64_t calls = clean.Calls(mode);
      for (uint64_t n = 0; n <= calls; ++n) {
        SCOPED_TRACE("format " + std::to_string(format) + " mode " + std::to_string(mode) +
                     " at " + std::to_string(n));
        FailingIo f({}, mode, n);
        MessageLog log;
        const bool ok = TOVANIC_SaveToHandle(static_cast<TOVANIC_FORMAT>(format), bitmap.get(),
                                             f.io(), f.handle(), 0, 0.0);
        if (ok) {
          EXPECT_EQ(f.Bytes(), file);
        } else {
          EXPECT_FALSE(log.Texts().empty());
        }
        // Every byte short of the whole file is a failed save; past the last call nothing fails.
        if (mode == FailingIo::kWritesFail || n == calls) {
          EXPECT_EQ(ok, n == calls);
        }
      }
    }
  }
}

}  // namespace
