// TIFF client I/O: the client procedures over the engine's streams (short reads in the
// middle and at the end, writes, seeks, sizes, failed seeks and tells), Open in every mode with the BigTIFF choice,
// Validate, Close over memory streams, GetNative.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imageplug/codecs/library/tiff/TiffClientIO.h"
#include "imageplug/core/TovanicIO.h"
#include "support/failing_io.h"
#include "tiff_test_support.h"

using codectest::BitmapPtr;
using tifftest::Fixture;
using tifftest::Tiff;
namespace tc = tovanic::tiffcodec;

namespace {

// A stream that hands out at most `g_chunk` bytes per read although more data follows.
size_t g_chunk = 0;
unsigned StingyRead(void* buffer, unsigned size, unsigned count, void* handle) {
  codectest::Stream* s = static_cast<codectest::Stream*>(handle);
  const unsigned wanted = static_cast<unsigned>(std::min<size_t>(count, g_chunk / size));
  return codectest::ReadProc(buffer, size, wanted, s);
}

TEST(TiffClientIO, ShortReadInTheMiddleIsReturnedShortWithThePositionKept) {
  TovanicIO io = *codectest::Io();
  io.read_proc = StingyRead;
  codectest::Stream s;
  s.data = tifftest::Noise(100, 1);
  s.pos = 10;
  g_chunk = 7;
  TiffClientData client{&io, &s, nullptr, false};
  uint8_t buffer[30];
  memset(buffer, 0xAA, sizeof buffer);
  EXPECT_EQ(tc::tiff_client_read(&client, buffer, 30), 7);
  EXPECT_EQ(s.pos, 17u);
  EXPECT_EQ(memcmp(buffer, s.data.data() + 10, 7), 0);
  EXPECT_EQ(buffer[7], 0xAA);
}

TEST(TiffClientIO, ShortReadAtTheEndIsCompletedWithZeros) {
  std::vector<uint8_t> bytes = tifftest::Noise(50, 2);
  TovanicMemory* stream = TOVANIC_OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
  TovanicIO io;
  SetMemoryIO(&io);
  TiffClientData client{&io, stream, nullptr, false};
  uint8_t buffer[20];
  memset(buffer, 0xAA, sizeof buffer);
  EXPECT_EQ(tc::tiff_client_seek(&client, 40, SEEK_SET), 40u);
  EXPECT_EQ(tc::tiff_client_read(&client, buffer, 20), 20);
  EXPECT_EQ(memcmp(buffer, bytes.data() + 40, 10), 0);
  EXPECT_EQ(std::vector<uint8_t>(buffer + 10, buffer + 20), std::vector<uint8_t>(10, 0));
  // nothing left: 0
  EXPECT_EQ(tc::tiff_client_read(&client, buffer, 20), 0);
  // the size leaves the position alone
  EXPECT_EQ(tc::tiff_client_seek(&client, 13, SEEK_SET), 13u);
  EXPECT_EQ(tc::tiff_client_size(&client), 50u);
  EXPECT_EQ(TOVANIC_TellMemory(stream), 13);
  EXPECT_EQ(tc::tiff_client_seek(&client, -3, SEEK_END), 47u);
  void* base = nullptr;
  toff_t size = 0;
  EXPECT_EQ(tc::tiff_client_map(&client, &base, &size), 0);
  TOVANIC_CloseMemory(stream);
}

TEST(TiffClientIO, WritesAnswerTheirSizeOrZero) {
  codectest::Stream s;
  s.writeLimit = 10;
  TiffClientData client{codectest::Io(), &s, nullptr, false};
  uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(tc::tiff_client_write(&client, data, 8), 8);
  EXPECT_EQ(tc::tiff_client_write(&client, data, 8), 0);  // the stream took only 2
}

// libtiff places a directory at the position a seek answers: when the host's seek or tell
// fails, the seek answers -1 and nothing more is written (no directory over the header).
TEST(TiffClientIO, FailedSeekOrTellAnswersMinusOneAndStopsWrites) {
  using tntest::FailingIo;
  for (FailingIo::Mode mode : {FailingIo::kSeeksFail, FailingIo::kOneTellFails}) {
    FailingIo s({1, 2, 3, 4}, mode, 0, true);
    TiffClientData client{s.io(), s.handle(), nullptr, false};
    uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(tc::tiff_client_seek(&client, 0, SEEK_END), static_cast<toff_t>(-1)) << mode;
    EXPECT_EQ(tc::tiff_client_write(&client, data, 8), 0) << mode;
    EXPECT_EQ(s.Bytes(), (std::vector<uint8_t>{1, 2, 3, 4})) << mode;
  }
}

TEST(TiffClientIO, ValidateTakesTheFourSignatures) {
  const struct {
    std::vector<uint8_t> bytes;
    bool valid;
  } cases[] = {
      {{0x49, 0x49, 0x2A, 0x00, 8}, true},
      {{0x49, 0x49, 0x2B, 0x00, 8}, true},
      {{0x4D, 0x4D, 0x00, 0x2A, 0}, true},
      {{0x4D, 0x4D, 0x00, 0x2B, 0}, true},
      {{0x49, 0x49, 0x2A, 0x01}, false},
      {{0x49, 0x49, 0x2A}, false},  // fewer than 4 bytes
      {{0x4D, 0x4D, 0x2A, 0x00}, false},
      {{0x49, 0x4D, 0x2A, 0x00}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    codectest::Stream s;
    s.data = c.bytes;
    EXPECT_EQ(Tiff().validate_proc(codectest::Io(), &s), c.valid) << c.bytes.size();
  }
  EXPECT_TRUE(Tiff().validate_proc(codectest::Io(), [] {
    static codectest::Stream s;
    s.data = Fixture("bigtiff.tif");
    return &s;
  }()));
}

// Open for writing writes the header: BigTIFF (43) only after the output model 1.
TEST(TiffClientIO, OutputModelChoosesBigTiffForNewFiles) {
  const struct {
    int model;
    int version;
  } cases[] = {{0, 42}, {1, 43}, {2, 42}, {-1, 42}, {1, 43}};
  for (const auto& c : cases) {
    TOVANIC_SetTiffOutputModel(c.model);
    TovanicMemory* stream = TOVANIC_OpenMemory(nullptr, 0);
    TovanicIO io;
    SetMemoryIO(&io);
    void* data = Tiff().open_proc(&io, stream, false, false);
    ASSERT_NE(data, nullptr);
    Tiff().close_proc(&io, stream, data);
    ASSERT_GE(TOVANIC_GetMemoryLen(stream), 4u);
    EXPECT_EQ(TOVANIC_GetMemoryData(stream)[2], c.version) << c.model;
    // the stream stays the caller's: still writable
    const uint8_t more[3] = {1, 2, 3};
    TOVANIC_SeekMemory(stream, 0, SEEK_END);
    EXPECT_EQ(TOVANIC_WriteMemory(more, 1, 3, stream), 3u);
    TOVANIC_CloseMemory(stream);
  }
  TOVANIC_SetTiffOutputModel(0);
}

// Read and append opens; refusals; the memory stream outlives the plug-in data.
TEST(TiffClientIO, OpenCloseAndNativeHandleOverAMemoryStream) {
  std::vector<uint8_t> bytes = Fixture("c_lzw.tif");
  TovanicMemory* stream = TOVANIC_OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
  TovanicIO io;
  SetMemoryIO(&io);
  for (bool append : {false, true}) {
    TOVANIC_SeekMemory(stream, 0, SEEK_SET);  // libtiff reads the header where the stream is
    void* data = Tiff().open_proc(&io, stream, true, append);
    ASSERT_NE(data, nullptr);
    TIFF* tif = static_cast<TIFF*>(Tiff().get_native_proc(data));
    ASSERT_NE(tif, nullptr);
    EXPECT_EQ(TIFFFileno(tif), static_cast<int>(reinterpret_cast<intptr_t>(data)));
    if (!append) {
      uint32_t width = 0;
      ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width));
      EXPECT_EQ(width, 100u);
      EXPECT_EQ(Tiff().pagecount_proc(&io, stream, data), 1);
      BitmapPtr b(Tiff().load_proc(&io, stream, -1, 0, data, nullptr));
      EXPECT_TRUE(b);
    }
    Tiff().close_proc(&io, stream, data);
    // the caller's stream is intact and usable
    EXPECT_EQ(TOVANIC_GetMemoryData(stream), bytes.data());
    EXPECT_TRUE(TOVANIC_SeekMemory(stream, 4, SEEK_SET));
    uint8_t four[4];
    EXPECT_EQ(TOVANIC_ReadMemory(four, 1, 4, stream), 4u);
    EXPECT_EQ(memcmp(four, bytes.data() + 4, 4), 0);
  }
  TOVANIC_CloseMemory(stream);

  codectest::StartCapture();
  for (const std::vector<uint8_t>& junk :
       {std::vector<uint8_t>{}, std::vector<uint8_t>{0x49, 0x49, 0x2A, 0x00, 0xFF, 0xFF, 0, 0},
        tifftest::Noise(64, 3)}) {
    codectest::Stream s;
    s.data = junk;
    EXPECT_EQ(Tiff().open_proc(codectest::Io(), &s, true, false), nullptr);
  }
  EXPECT_EQ(codectest::Messages(),
            std::vector<std::string>(3, "Error while opening TIFF: data is invalid"));
  // procedures given nothing
  codectest::Stream s;
  EXPECT_EQ(Tiff().pagecount_proc(codectest::Io(), &s, nullptr), 0);
  EXPECT_EQ(Tiff().load_proc(codectest::Io(), &s, -1, 0, nullptr, nullptr), nullptr);
  Tiff().close_proc(codectest::Io(), &s, nullptr);
  EXPECT_EQ(Tiff().get_native_proc(nullptr), nullptr);
}

TEST(TiffClientIO, ExtensionList) { EXPECT_STREQ(Tiff().extension_proc(), "tif,tiff"); }

}  // namespace
