// Multi-page files: animated GIFs opened through the load routing and selected page by page
// (composed frames against ImageMagick's coalesced frames, delays against identify), the
// records' lifetime (stream and plug-in data kept open until unload), and GIFs written page
// by page read back by gifsicle; Begin's refusals and a full volume.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "imageplug/codecs/bmp/bmp_test_helpers.h"
#include "imageplug/codecs/builtin/gif/GifTags.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/MultiPage.h"
#include "imageplug/core/TovanicIO.h"
#include "support/tn_test_support.h"

namespace {

// unique_ptr calls this for a non-null pointer alone, so a null result from a refused load is
// harmless. For a record, reset() or the end of a scope is therefore the moment its file is
// closed, and several tests time their checks by that.
struct Deleter {
  void operator()(TovanicBitmap* b) const { TOVANIC_Unload(b); }
};
using Ptr = std::unique_ptr<TovanicBitmap, Deleter>;

// The text after a final newline gives no extra entry, so five "%T\n" outputs give five strings;
// empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// The count includes the "." and ".." entries and the descriptor opendir itself holds, so just the
// difference between two calls means anything. It is 0 if the directory cannot be opened.
int OpenDescriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (d != nullptr && readdir(d) != nullptr) ++n;
  if (d != nullptr) closedir(d);
  return n;
}

// An animated GIF with partial, transparent frames (ImageMagick's frame optimisation, then
// gifsicle's) and varied delays.
const std::string& Animation() {
  // The static is initialised on the first call, so the commands run once and the tests share one
  // file. A failed command is reported, yet the path is still returned.
  static const std::string path = [] {
    const std::string p = tntest::TempPath("anim.gif");
    const std::string raw = tntest::TempPath("anim_raw.gif");
    std::string cmd = std::string(tntest::kConvert) + " -size 40x30";
    const char* colours[] = {"red", "navy", "gold", "teal", "orchid"};
    // Each frame is a full red canvas with a shifted rectangle and a growing circle. For i = 2 the
    // rectangle runs from 11,2 to 22,20, the circle's radius is 4 and the delay is 19 hundredths
    // of a second.
    for (int i = 0; i < 5; ++i) {
      cmd += " \\( xc:" + std::string(colours[0]) + " -fill " + colours[i] + " -draw 'rectangle " +
             std::to_string(3 + 4 * i) + ",2 " + std::to_string(12 + 5 * i) + ",20' -fill white " +
             "-draw 'circle 20,15 " + std::to_string(22 + i) + ",15' -delay " +
             std::to_string(5 + 7 * i) + " \\)";
    }
    cmd += " -loop 0 -layers OptimizeTransparency " + tntest::Quote(raw);
    EXPECT_EQ(tntest::Run(cmd), 0);
    EXPECT_EQ(tntest::Run("gifsicle -O2 " + tntest::Quote(raw) + " -o " + tntest::Quote(p)), 0);
    return p;
  }();
  return path;
}

TEST(MultiPage, AnimatedGifSelectedPageByPage) {
  const std::string path = Animation();
  const auto delays = Lines(tntest::RunOutput(std::string(tntest::kIdentify) + " -format \"%T\\n\" " +
                                              tntest::Quote(path)));
  ASSERT_EQ(delays.size(), 5u);
  const std::string coalesced = tntest::TempPath("coalesced.rgba");
  ASSERT_EQ(tntest::Run(std::string(tntest::kConvert) + " " + tntest::Quote(path) +
                        " -coalesce -depth 8 rgba:" + tntest::Quote(coalesced)),
            0);
  const auto all = tntest::ReadFile(coalesced);
  const int W = 40, H = 30;
  // The raw file holds the frames one after another, four bytes a pixel: 40 * 30 * 4 = 4800 bytes
  // each, 24000 in all.
  ASSERT_EQ(all.size(), 5u * W * H * 4);

  // Taken just before the load, so the later counts differ from it by what the record holds open.
  const int before = OpenDescriptors();
  TOVANIC_FORMAT format = TOVANIC_FORMAT_UNKNOWN;
  Ptr record(TOVANIC_LoadU(&format, path.c_str(), false, false, false, false, false, nullptr, 1.0f));
  ASSERT_TRUE(record);
  EXPECT_EQ(format, TOVANIC_FORMAT_GIF);
  EXPECT_EQ(TOVANIC_GetPageCount(record.get()), 5);
  EXPECT_EQ(OpenDescriptors(), before + 1);  // the record keeps the file open
  EXPECT_EQ(TOVANIC_GetNativePluginHandle(record.get()), nullptr);

  // Seven slots for five frames: the sixth must keep its fill, which shows that nothing is written
  // past the requested count. The fill's low half is zero, so a slot left unwritten would not
  // match a non-zero delay.
  std::vector<int32_t> got(7, 0x12340000);
  EXPECT_EQ(TOVANIC_GetGifFramesDelay(record.get(), 5, got.data()), 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i] & 0xFFFF, std::stoi(delays[i])) << i;
  EXPECT_EQ(got[5], 0x12340000);

  std::vector<Ptr> pages;
  for (int p = 0; p < 5; ++p) {
    SCOPED_TRACE(p);
    Ptr page(TOVANIC_SelectPage(record.get(), p, false));
    ASSERT_TRUE(page);
    // Page 0 is checked for existence alone; the later pages must be 32-bit pictures of the whole
    // canvas, whatever part of it their frame covers.
    if (p > 0) {
      ASSERT_EQ(TOVANIC_GetBPP(page.get()), 32);
      ASSERT_EQ(TOVANIC_GetWidth(page.get()), W);
      ASSERT_EQ(TOVANIC_GetHeight(page.get()), H);
      int bad = 0, compared = 0;
      for (int y = 0; y < H; ++y) {
        // The expected pixels run from the top row down while row 0 of the bitmap is the bottom
        // one, so y = 0 reads row 29.
        const uint8_t* row = TOVANIC_GetScanLineDownTop(page.get(), H - 1 - y);
        for (int x = 0; x < W; ++x) {
          // For p = 1, y = 2, x = 3 the offset is ((30 + 2) * 40 + 3) * 4 = 5132.
          const uint8_t* e = &all[((static_cast<size_t>(p) * H + y) * W + x) * 4];
          const uint8_t* q = row + 4 * x;
          if (q[3] != 255 || e[3] != 255) continue;
          ++compared;
          // The bitmap stores blue, green, red and the raw file red, green, blue, hence the
          // crossed indices. A differing pixel adds one.
          bad += q[2] != e[0] || q[1] != e[1] || q[0] != e[2];
        }
      }
      EXPECT_EQ(bad, 0);
      // Pixels not opaque on both sides were skipped, so without this bound a fully transparent
      // page would pass with nothing compared. More than 600 of the 1200 pixels must count.
      EXPECT_GT(compared, W * H / 2);
    }
    // Kept for the comparison with page 2 below and for the check after the record is unloaded.
    pages.push_back(std::move(page));
  }
  // Page 2 straight after page 0: composed without a previous frame, the same picture.
  Ptr first(TOVANIC_SelectPage(record.get(), 0, false));
  Ptr jump(TOVANIC_SelectPage(record.get(), 2, false));
  ASSERT_TRUE(jump);
  EXPECT_EQ(0, memcmp(TOVANIC_GetBits(jump.get()), TOVANIC_GetBits(pages[2].get()),
                      static_cast<size_t>(W) * H * 4));
  // Pages are numbered from 0, so 5 is the first number past the end.
  EXPECT_EQ(TOVANIC_SelectPage(record.get(), 5, false), nullptr);

  // Pages outlive nothing: unloading the record closes the file; the pages stay valid.
  record.reset();
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(TOVANIC_GetWidth(pages[4].get()), W);
}

TEST(MultiPage, AppendStyleLoadsKeepTheStreamOpen) {
  auto bytes = tntest::ReadFile(Animation());
  TovanicMemory* stream = TOVANIC_OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ASSERT_NE(stream, nullptr);
  TovanicIO io;
  SetMemoryIO(&io);
  {
    // The inner block unloads the record before the stream it was loaded from is closed.
    Ptr record(TOVANIC_LoadFromHandleAppend(TOVANIC_FORMAT_GIF, &io, stream));
    ASSERT_TRUE(record);
    EXPECT_EQ(TOVANIC_GetPageCount(record.get()), 5);
    EXPECT_TRUE(record->page_flags & TOVANIC_LOAD_HEADER_ONLY);
    EXPECT_TRUE(record->page_flags & TOVANIC_LOAD_FORMAT_OPTION);
    for (int p = 0; p < 5; ++p) EXPECT_TRUE(Ptr(TOVANIC_SelectPage(record.get(), p, true))) << p;
  }
  TOVANIC_CloseMemory(stream);

  const int before = OpenDescriptors();
  TOVANIC_FORMAT format = TOVANIC_FORMAT_UNKNOWN;
  {
    Ptr record(TOVANIC_LoadAppendU(&format, Animation().c_str()));
    ASSERT_TRUE(record);
    EXPECT_EQ(format, TOVANIC_FORMAT_GIF);
    // With a path, the record owns the file it was opened from: the descriptor count rises by one
    // while it lives and falls back when the block ends.
    EXPECT_EQ(record->close_file, 1);
    EXPECT_EQ(OpenDescriptors(), before + 1);
  }
  EXPECT_EQ(OpenDescriptors(), before);
  {
    // The recorder has to exist before the failing call; the comparison then demands exactly one
    // message, ending in the system's error text.
    bmptest::MessageRecorder messages;
    EXPECT_EQ(TOVANIC_LoadAppendU(&format, tntest::TempPath("missing.gif").c_str()), nullptr);
    EXPECT_EQ(messages.Messages(), std::vector<std::string>{
                                       "TOVANIC_LoadAppendU: failed to open input file: No such file or directory"});
  }
  // A null record gives an empty answer from each call; for the delays that is 1, where success is
  // 0.
  EXPECT_EQ(TOVANIC_GetPageCount(nullptr), 0);
  EXPECT_EQ(TOVANIC_SelectPage(nullptr, 0, false), nullptr);
  EXPECT_EQ(TOVANIC_GetGifFramesDelay(nullptr, 1, nullptr), 1);
}

Ptr Frame(int seed) {
  Ptr b(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 33, 21, 8, 0, 0, 0, 0));
  RGBQUAD* pal = TOVANIC_GetPalette(b.get());
  // The casts wrap at 256: for i = 40 and seed 1 the first value is 281 - 256 = 25, the others 120
  // and 215. The third value differs for each i, so no two entries are the same colour.
  for (int i = 0; i < 256; ++i)
    pal[i] = RGBQUAD{static_cast<uint8_t>(i * 7 + seed), static_cast<uint8_t>(i * 3),
                     static_cast<uint8_t>(255 - i), 255};
  tntest::Rng rng(static_cast<uint64_t>(seed));
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 33; ++x)
      TOVANIC_GetScanLineDownTop(b.get(), y)[x] = static_cast<uint8_t>(rng.below(256));
  // Seeds 0 to 3 give 40, 50, 60 and 70, which identify later reports in hundredths of a second as
  // 4, 5, 6 and 7.
  TOVANIC_WriteFrameDelay(b.get(), 40 + 10 * seed);
  return b;
}

TEST(MultiPage, GifWrittenPageByPage) {
  const std::string path = tntest::TempPath("written.gif");
  TovanicBitmap* raw = nullptr;
  ASSERT_EQ(TOVANIC_BeginMultiBitmapToFile(TOVANIC_FORMAT_GIF, path.c_str(), &raw), 0);
  Ptr record(raw);
  EXPECT_EQ(TOVANIC_SelectPage(record.get(), 0, false), nullptr);  // a writing record
  std::vector<Ptr> frames;
  for (int i = 0; i < 4; ++i) frames.push_back(Frame(i));
  // Set before the first frame is appended; gifsicle must report this 0 as "loop forever".
  TOVANIC_WriteLoopCount(frames[0].get(), 0);
  EXPECT_TRUE(TOVANIC_AppendPage(record.get(), frames[0].get(), 0, 0));
  // A failed append (24-bit pages are not taken as they are) leaves the record usable.
  Ptr colour(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 4, 4, 24, 0, 0, 0, 0));
  EXPECT_FALSE(TOVANIC_AppendPage(record.get(), colour.get(), 0, 0));
  // This one has the 8-bit depth of the accepted frames, so its refusal has another cause than the
  // 24-bit picture's.
  Ptr header(TOVANIC_CreateBitmap(1, TOVANIC_IT_BITMAP, 0, 0, 4, 4, 8, 0, 0, 0, 0));
  EXPECT_FALSE(TOVANIC_AppendPage(record.get(), header.get(), 0, 0));
  for (int i = 1; i < 4; ++i) EXPECT_TRUE(TOVANIC_AppendPage(record.get(), frames[i].get(), 0, 0));
  // The two refused pages are not counted.
  EXPECT_EQ(TOVANIC_GetPageCount(record.get()), 4);
  // A count of 0 succeeds even with a null array.
  EXPECT_EQ(TOVANIC_GetGifFramesDelay(record.get(), 0, nullptr), 0);
  record.reset();  // closes the file

  // Standard error is folded into the text so that a warning from gifsicle would be found by the
  // search below.
  const std::string info = tntest::RunOutput("gifsicle --info " + tntest::Quote(path) + " 2>&1");
  EXPECT_NE(info.find("4 images"), std::string::npos) << info;
  EXPECT_NE(info.find("loop forever"), std::string::npos) << info;
  EXPECT_EQ(info.find("warning"), std::string::npos) << info;
  EXPECT_EQ(Lines(tntest::RunOutput(std::string(tntest::kIdentify) + " -format \"%T\\n\" " +
                                    tntest::Quote(path))),
            (std::vector<std::string>{"4", "5", "6", "7"}));

  // To a memory stream: the caller keeps the stream; read back through the routing.
  TovanicMemory* stream = TOVANIC_OpenMemory(nullptr, 0);
  TovanicIO io;
  SetMemoryIO(&io);
  {
    // The record is unloaded at the end of this block, before the stream is read back; the test
    // does not rewind the stream itself.
    Ptr r(TOVANIC_BeginMultiBitmapToHandle(TOVANIC_FORMAT_GIF, &io, stream));
    ASSERT_TRUE(r);
    for (auto& f : frames) EXPECT_TRUE(TOVANIC_AppendPage(r.get(), f.get(), 0, 0));
  }
  Ptr back(TOVANIC_LoadFromMemory(TOVANIC_FORMAT_GIF, stream, false, false, false, false, false,
                                  nullptr, 1.0f));
  ASSERT_TRUE(back);
  EXPECT_EQ(TOVANIC_GetPageCount(back.get()), 4);
  Ptr page3(TOVANIC_SelectPage(back.get(), 3, false));
  ASSERT_TRUE(page3);
  // The record goes before its stream; page3 outlives both.
  back.reset();
  TOVANIC_CloseMemory(stream);

  // Formats without an Open procedure give no handle record; GIF delays only for GIF records.
  TovanicMemory* other = TOVANIC_OpenMemory(nullptr, 0);
  EXPECT_EQ(TOVANIC_BeginMultiBitmapToHandle(TOVANIC_FORMAT_TARGA, &io, other), nullptr);
  EXPECT_EQ(TOVANIC_BeginMultiBitmapToHandle(TOVANIC_FORMAT_GIF, nullptr, other), nullptr);
  TOVANIC_CloseMemory(other);
  TovanicBitmap* tga = nullptr;
  ASSERT_EQ(TOVANIC_BeginMultiBitmapToFile(TOVANIC_FORMAT_TARGA, tntest::TempPath("x.tga").c_str(), &tga), 0);
  // The refused call must return 1 and leave the array's fill alone.
  int32_t untouched[2] = {7, 7};
  EXPECT_EQ(TOVANIC_GetGifFramesDelay(tga, 2, untouched), 1);
  EXPECT_EQ(untouched[0], 7);
  TOVANIC_Unload(tga);
  EXPECT_EQ(TOVANIC_BeginMultiBitmapToFile(TOVANIC_FORMAT_GIF,
                                           tntest::TempPath("no/such/dir.gif").c_str(), &tga),
            12);
}

// The message callback takes no context argument, so what it receives is gathered in this shared
// list.
std::vector<std::pair<int, std::string>>& Messages() {
  static std::vector<std::pair<int, std::string>> messages;
  return messages;
}
void Record(int format, const char* text) { Messages().push_back({format, text}); }

// A format that has no Save (or whose Save refuses every picture) and an unknown id are refused
// before the file at the path is touched; a file that cannot take the header the format's
// writer starts with (a full volume) is refused with a message saying so.
TEST(MultiPage, BeginRefusesWhatItCannotWriteAndAFullVolumeIsReported) {
  TOVANIC_SetOutputMessage(Record);
  // Non-empty content, so that truncating the file would show as a difference.
  const std::vector<uint8_t> old(1000, 'x');
  for (int format : std::vector<int>{TOVANIC_FORMAT_JBIG2, TOVANIC_FORMAT_DICOM, TOVANIC_FORMAT_WSQ,
                     TOVANIC_FORMAT_HEIF, TOVANIC_FORMAT_KOALA, 99, -1}) {
    SCOPED_TRACE(format);
    const std::string path = tntest::TempPath("kept" + std::to_string(format));
    tntest::WriteFile(path, old);
    // Emptied on each round, so the comparison sees this call's messages alone.
    Messages().clear();
    TovanicBitmap* record = nullptr;
    EXPECT_EQ(TOVANIC_BeginMultiBitmapToFile(static_cast<TOVANIC_FORMAT>(format), path.c_str(), &record), 12);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(tntest::ReadFile(path), old);
    EXPECT_EQ(Messages(), (std::vector<std::pair<int, std::string>>{
                              {format, "TOVANIC_BeginMultiBitmapToFile: the format cannot be written"}}));
  }

  Messages().clear();
  TovanicBitmap* record = nullptr;
  // /dev/full opens normally and fails on writing, so the refusal comes from the header and must
  // already surface here, not at a later append or unload.
  EXPECT_EQ(TOVANIC_BeginMultiBitmapToFile(TOVANIC_FORMAT_GIF, "/dev/full", &record), 12);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(Messages(), (std::vector<std::pair<int, std::string>>{
                            {TOVANIC_FORMAT_GIF, "TOVANIC_BeginMultiBitmapToFile: the file's header "
                                                 "cannot be written: No space left on device"}}));
  // The checks above are EXPECTs, which do not leave the test, so the callback is removed even
  // after a failed one.
  TOVANIC_SetOutputMessage(nullptr);
}

}  // namespace
