// The JPEG stream glue on its own: the TovanicIO source and destination managers, the error
// exits and the message procedures, driven through bare library objects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <jerror.h>

#include "imageplug/codecs/jpeg/jpeg_test_kit.h"
#include "imageplug/codecs/library/jpeg/JpegGlue.h"
#include "imageplug/codecs/plugin_harness.h"

using codectest::MessageLog;
using namespace tovanic::jpeg;

namespace {

// A decompressor with the TovanicIO source over a read-only memory stream of the bytes.
struct Decompressor {
  jpeg_decompress_struct cinfo;
  JpegErrorRecord error;
  TovanicMemory* stream;
  TovanicIO io;

  // The error record goes in before jpeg_create_decompress, since creating the object can already
  // fail through err. The library keeps a pointer to io, so the two live side by side in this
  // struct and must not be moved apart while cinfo is in use.
  Decompressor(const std::vector<uint8_t>& bytes, void (*exit)(j_common_ptr),
               void (*output)(j_common_ptr)) {
    memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = InitJpegErrorRecord(&error, exit, output);
    jpeg_create_decompress(&cinfo);
    stream = codectest::OpenBytes(bytes);
    SetMemoryIO(&io);
    jpeg_tovanic_src(&cinfo, stream, &io);
  }
  ~Decompressor() {
    jpeg_destroy_decompress(&cinfo);
    TOVANIC_CloseMemory(stream);
  }
};

// Runs jpeg_read_header under a jump context; false when an error exit jumped back.
bool ReadHeader(Decompressor* d) {
  // The jump target has to be set before any library call that may fail, because the error exit
  // jumps to error.jump and the frame that set it must still be active.
  if (setjmp(d->error.jump)) return false;
  jpeg_read_header(&d->cinfo, TRUE);
  return true;
}

// Asks the source to skip count bytes under a jump context.
bool Skip(Decompressor* d, long count) {
  if (setjmp(d->error.jump)) return false;
  // A newly installed source has an empty buffer, so the first skip fills it to give the test a
  // known starting position.
  if (d->cinfo.src->bytes_in_buffer == 0) d->cinfo.src->fill_input_buffer(&d->cinfo);
  d->cinfo.src->skip_input_data(&d->cinfo, count);
  return true;
}

TEST(JpegSource, SkipPastTheEndEndsInAnEndOfImage) {
  std::vector<uint8_t> bytes(10);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  MessageLog log;
  Decompressor d(bytes, jpeg_error_exit_jump, jpeg_output_message);
  d.cinfo.src->init_source(&d.cinfo);
  ASSERT_TRUE(Skip(&d, 3));
  EXPECT_EQ(d.cinfo.src->next_input_byte[0], 3);
  EXPECT_EQ(d.cinfo.src->bytes_in_buffer, 7u);
  ASSERT_TRUE(Skip(&d, 1000));
  // 7 bytes of data, then end-of-image markers of 2 bytes: 993 bytes leave the last D9.
  ASSERT_EQ(d.cinfo.src->bytes_in_buffer, 1u);
  // The 993 bytes are 496 whole markers, 992 bytes, plus the FF of one more. That FF lies just
  // behind the read position and its D9 is next.
  EXPECT_EQ(d.cinfo.src->next_input_byte[-1], 0xFF);
  EXPECT_EQ(d.cinfo.src->next_input_byte[0], JPEG_EOI);
  // Every refill past the end warns; the library's default handling passes on only the first.
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"Premature end of JPEG file"});
  EXPECT_EQ(codectest::Messages()[0].first, TOVANIC_FORMAT_JPEG);
  // The count rises for warnings that are not shown too, so it proves that the source kept
  // refilling after the first message.
  EXPECT_GT(d.cinfo.err->num_warnings, 1);
  ASSERT_TRUE(Skip(&d, 0));
  ASSERT_TRUE(Skip(&d, -5));
}

// Running out after some data is only a warning, but a stream without a first byte is an error
// that jumps back, so ReadHeader returns false.
TEST(JpegSource, EmptyStreamIsFatalAndReinstallReusesTheRecord) {
  MessageLog log;
  Decompressor d({}, jpeg_error_exit_jump, jpeg_output_message);
  jpeg_source_mgr* first = d.cinfo.src;
  jpeg_src(&d.cinfo, d.stream, &d.io);
  EXPECT_EQ(d.cinfo.src, first) << "the record is reused";
  EXPECT_EQ(d.cinfo.src->bytes_in_buffer, 0u);
  EXPECT_FALSE(ReadHeader(&d));
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"Empty input file"});
}

// Both halves fail on the first two bytes, G and I, where FF D8 is required. The error exit
// decides whether a message appears at all, the output procedure under which format number.
TEST(JpegErrors, ProbeExitIsSilentAndDctMessagesUseFormatZero) {
  const std::string text = "GIF89a, not a JPEG";
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  {
    MessageLog log;
    Decompressor d(bytes, dct_probe_error_exit, dct_output_message);
    EXPECT_FALSE(ReadHeader(&d));
    EXPECT_TRUE(log.Texts().empty());
  }
  {
    MessageLog log;
    Decompressor d(bytes, jpeg_error_exit_jump, dct_output_message);
    EXPECT_FALSE(ReadHeader(&d));
    ASSERT_EQ(codectest::Messages().size(), 1u);
    EXPECT_EQ(codectest::Messages()[0].first, 0);
    EXPECT_EQ(codectest::Messages()[0].second, "Not a JPEG file: starts with 0x47 0x49");
  }
}

void FormatWithPercent(j_common_ptr, char* buffer) { strcpy(buffer, "100% %s %d %x"); }

// The message text may itself contain percent signs. Used as a format string a second time, it
// would make %s read an argument nobody passed, so both procedures must deliver it unchanged.
TEST(JpegErrors, LibraryTextsAreFinishedMessages) {
  MessageLog log;
  jpeg_decompress_struct cinfo;
  memset(&cinfo, 0, sizeof cinfo);
  JpegErrorRecord error;
  cinfo.err = InitJpegErrorRecord(&error, jpeg_error_exit_jump, jpeg_output_message);
  error.pub.format_message = FormatWithPercent;
  jpeg_output_message(reinterpret_cast<j_common_ptr>(&cinfo));
  dct_output_message(reinterpret_cast<j_common_ptr>(&cinfo));
  ASSERT_EQ(codectest::Messages().size(), 2u);
  EXPECT_EQ(codectest::Messages()[0], (std::pair<int, std::string>{TOVANIC_FORMAT_JPEG, "100% %s %d %x"}));
  EXPECT_EQ(codectest::Messages()[1], (std::pair<int, std::string>{0, "100% %s %d %x"}));
}

// Compresses a small grey picture into the sink; false when an error exit jumped back.
bool Compress(jpeg_compress_struct* cinfo, JpegErrorRecord* error, jpegtest::LimitedSink* sink,
              int size) {
  // Creation is covered by the jump as well. The caller destroys the object whichever way this
  // returns.
  if (setjmp(error->jump)) return false;
  jpeg_create_compress(cinfo);
  jpeg_tovanic_dst(cinfo, sink, jpegtest::LimitedSink::Io());
  jpeg_tovanic_dst(cinfo, sink, jpegtest::LimitedSink::Io());  // a second install reuses
  cinfo->image_width = static_cast<JDIMENSION>(size);
  cinfo->image_height = static_cast<JDIMENSION>(size);
  cinfo->input_components = 1;
  // jpeg_set_defaults derives the file's colour space and components from this field, so it must
  // be set first.
  cinfo->in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(cinfo);
  jpeg_start_compress(cinfo, TRUE);
  // One grey row, so size may be at most 256; the table below uses 16 and 200.
  uint8_t row[256];
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) row[x] = static_cast<uint8_t>((x * 37) ^ (y * 11));
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(cinfo, rows, 1);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

TEST(JpegDestination, SmallImageIsOneWriteAndShortWritesFail) {
  struct Case {
    int size;
    size_t room;
    bool ok;
    const char* why;
  };
  // The room is a total over all writes: with 5000, the first 4096 bytes fit and leave 904, so the
  // next full buffer comes up short.
  const Case cases[] = {
      {16, SIZE_MAX, true, "under 4096 bytes: the term procedure writes once"},
      {200, SIZE_MAX, true, "full buffers, then the rest"},
      {16, 10, false, "short write at termination"},
      {200, 5000, false, "short write while emptying"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    MessageLog log;
    jpegtest::LimitedSink sink;
    sink.room = c.room;
    jpeg_compress_struct cinfo;
    // With a zeroed struct jpeg_destroy_compress has nothing to free if creation itself failed.
    memset(&cinfo, 0, sizeof cinfo);
    JpegErrorRecord error;
    cinfo.err = InitJpegErrorRecord(&error, jpeg_error_exit_jump, jpeg_output_message);
    EXPECT_EQ(Compress(&cinfo, &error, &sink, c.size), c.ok);
    jpeg_destroy_compress(&cinfo);
    if (c.ok) {
      // Rounds up to whole buffers: 5000 bytes would need (5000 + 4095) / 4096 = 2 writes.
      EXPECT_EQ(sink.calls, static_cast<int>((sink.data.size() + 4095) / 4096));
      tntest::Pnm back;
      EXPECT_TRUE(jpegtest::DjpegBytes(sink.data, "", &back));
      EXPECT_EQ(back.width, c.size);
      EXPECT_TRUE(log.Texts().empty());
    } else {
      EXPECT_EQ(log.Texts(), std::vector<std::string>{"Output file write error --- out of disk space?"});
      // The short write is also the last one: nothing more is written after the error, not even by
      // the destroy call.
      EXPECT_EQ(sink.short_call, sink.calls);
    }
  }
}

}  // namespace
