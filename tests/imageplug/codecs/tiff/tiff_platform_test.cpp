// The exported libtiff platform entries, called as a host would: this unit sees only their
// own header (not tiffio.h) and builds the client record itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imageplug/codecs/library/tiff/TiffPlatform.h"
#include "imageplug/core/TovanicIO.h"
#include "support/tn_test_support.h"

// libtiff's own C functions, declared as libtiff declares them.
extern "C" void TIFFClose(tiff*);
extern "C" int TIFFFileno(tiff*);

namespace {

// The codec's client record: io, handle, libtiff handle.
struct ClientRecord {
  TovanicIO* io;
  void* handle;
  void* tiff;
};

std::vector<uint8_t> SmallTiff() {
  const std::string path = tntest::TempPath("platform.tif");
  tntest::Run(std::string(tntest::kConvert) + " -size 5x3 xc:red " + tntest::Quote(path));
  return tntest::ReadFile(path);
}

TEST(TiffPlatform, OpeningByNameIsNotOffered) {
  const std::string existing = tntest::TempPath("exists.tif");
  tntest::WriteFile(existing, SmallTiff());
  EXPECT_EQ(TIFFOpen(existing.c_str(), "r"), nullptr);
  EXPECT_EQ(TIFFOpen("/nonexistent.tif", "w"), nullptr);
  EXPECT_EQ(TIFFOpen(nullptr, nullptr), nullptr);
}

TEST(TiffPlatform, FdOpenReadsThroughTheRecordsProcedures) {
  std::vector<uint8_t> bytes = SmallTiff();
  ASSERT_FALSE(bytes.empty());
  TovanicMemory* stream = TOVANIC_OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
  TovanicIO io;
  SetMemoryIO(&io);
  ClientRecord record{&io, stream, nullptr};
  tiff* t = TIFFFdOpen(&record, "host", "r");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(TIFFFileno(t), static_cast<int>(reinterpret_cast<intptr_t>(&record)));
  TIFFClose(t);
  EXPECT_EQ(TOVANIC_GetMemoryData(stream), bytes.data());  // the stream is not closed
  // a stream libtiff refuses
  std::vector<uint8_t> junk(16, 0x49);
  TovanicMemory* bad = TOVANIC_OpenMemory(junk.data(), 16);
  ClientRecord badRecord{&io, bad, nullptr};
  EXPECT_EQ(TIFFFdOpen(&badRecord, "host", "r"), nullptr);
  EXPECT_EQ(TIFFFdOpen(nullptr, "host", "r"), nullptr);
  TOVANIC_CloseMemory(bad);
  TOVANIC_CloseMemory(stream);
}

}  // namespace
