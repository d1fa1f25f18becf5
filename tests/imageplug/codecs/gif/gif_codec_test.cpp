// GIF plug-in: files from ImageMagick, gifsicle and Pillow loaded frame by frame and played
// back (checked against ImageMagick's frames and coalesced frames); our files read by
// gifsicle, ImageMagick and Pillow; tags and their unit conversions; refusals; robustness.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imageplug/codecs/builtin/gif/GifTags.h"
#include "imageplug/codecs/targa/codec_test_io.h"
#include "imageplug/core/MetadataStore.h"
#include "support/tn_test_support.h"

using codectest::BitmapPtr;
using codectest::Stream;

namespace {

// Calls the GIF plug-in's procedures directly, on a table that InitGIF fills once, with in-memory
// streams in place of files. Loading runs through OpenGif, which opens, serves pages and closes;
// saving runs through SaveAll, which opens a stream for writing, saves the pages in order and
// closes it before the bytes are used. The expected values come from outside tools run on the same
// bytes, and small helpers turn their listings and raw pixel dumps into comparable data. Tests
// that read messages start a capture first and remove the handler at their end.
const Plugin& Gif() {
  static Plugin p = [] {
    Plugin q{};
    InitGIF(&q, TOVANIC_FORMAT_GIF);
    return q;
  }();
  return p;
}

// A GIF opened for reading through the plug-in.
struct OpenGif {
  // The stream's address is handed to every call and the destructor closes data, whatever
  // open_proc returned. A copy of the object would close the same data twice, so keep it as a
  // local variable.
  Stream s;
  void* data = nullptr;
  explicit OpenGif(const std::vector<uint8_t>& bytes) {
    s.data = bytes;
    data = Gif().open_proc(codectest::Io(), &s, true, false);
  }
  ~OpenGif() { Gif().close_proc(codectest::Io(), &s, data); }
  int Pages() { return Gif().pagecount_proc(codectest::Io(), &s, data); }
  // Flags decide what options means: with TOVANIC_LOAD_FORMAT_OPTION it is the previous composed
  // frame or null, with flag 4 it is an array of delays. A returned bitmap belongs to the caller.
  TovanicBitmap* Load(int page, int flags, void* options = nullptr) {
    return Gif().load_proc(codectest::Io(), &s, page, flags, data, options);
  }
};

// The static initialiser runs the Python script once per process, on first use, and later calls
// return the same folder. A failing script is reported, but the path is still returned.
const std::string& FixtureDir() {
  static const std::string dir = [] {
    const std::string d = tntest::TempPath("gif");
    const int rc = tntest::Run(std::string(tntest::kPython) + " " +
                               tntest::Quote(std::string(TN_SOURCE_DIR) +
                                             "/tests/imageplug/codecs/gif/gif_fixtures.py") +
                               " " + tntest::Quote(d));
    EXPECT_EQ(rc, 0);
    return d;
  }();
  return dir;
}

// Names are read with >>, so they are split at white space and cannot contain any. Each stands for
// a .gif of that name in the fixture folder.
std::vector<std::string> Cases() {
  std::vector<std::string> out;
  std::ifstream f(FixtureDir() + "/cases.txt");
  std::string c;
  while (f >> c) out.push_back(c);
  return out;
}

// A final newline adds no empty entry: "9\n20\n" gives two lines. The tests rely on this when they
// take the number of lines as the number of frames.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// R, G, B, A bytes of a picture read by ImageMagick; extra are options after the input.
std::vector<uint8_t> ImRgba(const std::string& input, const std::string& extra = "") {
  const std::string out = tntest::TempPath("im_out.rgba");
  // Removes the result of the previous call, so a failed conversion cannot pass off an old picture
  // as the new one. With several frames in the input, their pixels follow one another in the one
  // file.
  std::remove(out.c_str());
  tntest::Run(std::string(tntest::kConvert) + " " + tntest::Quote(input) + " " + extra +
              " -depth 8 rgba:" + tntest::Quote(out));
  return tntest::ReadFile(out);
}

// Every stored frame of a GIF as ImageMagick reads it, one buffer per frame.
std::vector<std::vector<uint8_t>> ImFrames(const std::string& input, int n) {
  const std::string out = tntest::TempPath("im_frame");
  // The +adjoin option and the %d in the name give one file per frame, numbered from 0. Frames can
  // differ in size, so a single joined file could not be split without knowing each one's
  // geometry.
  tntest::Run(std::string(tntest::kConvert) + " " + tntest::Quote(input) +
              " +adjoin -depth 8 rgba:" + tntest::Quote(out + "-%d.rgba"));
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < n; ++i) frames.push_back(tntest::ReadFile(out + "-" + std::to_string(i) + ".rgba"));
  return frames;
}

// Loop tag value expected from gifsicle's listing: no loop extension 1, forever 0,
// count N gives N + 1.
uint32_t LoopFromGifsicle(const std::string& path) {
  // The endless case is looked for first; after that a missing count means that there is no loop
  // extension. "loop count 5" gives 6: the number starts 11 characters on, after the words and the
  // space.
  const std::string info = tntest::RunOutput("gifsicle --info " + tntest::Quote(path));
  if (info.find("loop forever") != std::string::npos) return 0;
  const size_t at = info.find("loop count ");
  if (at == std::string::npos) return 1;
  return static_cast<uint32_t>(std::stoul(info.substr(at + 11))) + 1;
}

// Null stands for a missing tag, which Long, Short and Text turn into values of their own and one
// save test checks for directly.
const void* Tag(TovanicBitmap* b, const char* key, TOVANIC_MDMODEL model = TOVANIC_MD_ANIMATION) {
  TovanicMetadata* tag = nullptr;
  if (!TOVANIC_GetMetadata(model, b, key, &tag) || tag == nullptr) return nullptr;
  return TOVANIC_GetTagValue(tag);
}
// The tag value is an untyped pointer, so its four bytes are copied out instead of read through a
// cast. A missing tag leaves 0xDEADBEEF, which does not match the values the tests expect.
uint32_t Long(TovanicBitmap* b, const char* key) {
  uint32_t v = 0xDEADBEEF;
  if (const void* p = Tag(b, key)) memcpy(&v, p, 4);
  return v;
}
// Copies two bytes, for tags stored as 16-bit values; 0xBEEF marks a missing one.
unsigned Short(TovanicBitmap* b, const char* key) {
  uint16_t v = 0xBEEF;
  if (const void* p = Tag(b, key)) memcpy(&v, p, 2);
  return v;
}
// The marker text keeps a missing comment apart from an empty one. The stored value must end in a
// zero byte, since it is read as a C string.
std::string Text(TovanicBitmap* b, const char* key) {
  const void* p = Tag(b, key, TOVANIC_MD_COMMENTS);
  return p ? std::string(static_cast<const char*>(p)) : std::string("<none>");
}

// Colour-table sizes per image from gifsicle's listing (local, else global, else 0).
std::vector<int> TableSizes(const std::string& path) {
  std::vector<int> sizes;
  int global = 0;
  // Relies on the order of the listing: the global table comes before the images, and a local
  // table comes after the line of its image. Each image first gets the global size, which its
  // local table then replaces. With a global table of 4 and a local one of 16 on the second image
  // the result is 4, 16.
  for (const std::string& l : Lines(tntest::RunOutput("gifsicle --info " + tntest::Quote(path)))) {
    int n;
    if (sscanf(l.c_str(), "  global color table [%d]", &n) == 1) global = n;
    if (l.find("+ image #") != std::string::npos) sizes.push_back(global);
    if (sscanf(l.c_str(), "    local color table [%d]", &n) == 1) sizes.back() = n;
  }
  return sizes;
}

// Every frame in its stored form: depth from its table, geometry, colours and transparency
// as ImageMagick reads the frame; delays as identify gives them; page-0 tags.
TEST(GifLoad, FramesMatchImageMagickAndTheDepthRule) {
  for (const std::string& name : Cases()) {
    SCOPED_TRACE(name);
    const std::string path = FixtureDir() + "/" + name + ".gif";
    OpenGif g(tntest::ReadFile(path));
    // One line per frame: delay, screen width and height, frame width and height, left and top.
    // The sscanf below reads them in this order, so the two must change together.
    const auto info = Lines(tntest::RunOutput(std::string(tntest::kIdentify) +
                                              " -format \"%T %W %H %w %h %X %Y\\n\" " +
                                              tntest::Quote(path)));
    ASSERT_EQ(g.Pages(), static_cast<int>(info.size()));
    const auto tables = TableSizes(path);
    ASSERT_EQ(tables.size(), info.size());
    const auto imFrames = ImFrames(path, g.Pages());
    for (int i = 0; i < g.Pages(); ++i) {
      SCOPED_TRACE(i);
      int delay, sw, sh, w, h, x, y;
      ASSERT_EQ(sscanf(info[i].c_str(), "%d %d %d %d %d %d %d", &delay, &sw, &sh, &w, &h, &x, &y), 7);
      BitmapPtr f(g.Load(i, 0));
      ASSERT_TRUE(f);
      const int t = tables[i];
      // A table of 2 colours gives 1 bit, 4 to 16 colours give 4 bits, and larger ones give 8. A
      // frame without a table counts as 0 and also lands on 8.
      EXPECT_EQ(TOVANIC_GetBPP(f.get()), t == 2 ? 1 : (t > 2 && t <= 16) ? 4 : 8);
      EXPECT_EQ(TOVANIC_GetWidth(f.get()), w);
      EXPECT_EQ(TOVANIC_GetHeight(f.get()), h);
      EXPECT_EQ(Short(f.get(), "FrameLeft"), static_cast<unsigned>(x));
      EXPECT_EQ(Short(f.get(), "FrameTop"), static_cast<unsigned>(y));
      // identify reports hundredths of a second while the tag holds milliseconds, so a delay of 9
      // must appear as 90.
      EXPECT_EQ(Long(f.get(), "FrameTime"), static_cast<uint32_t>(delay) * 10);
      if (i == 0) {
        EXPECT_EQ(Short(f.get(), "LogicalWidth"), static_cast<unsigned>(sw));
        EXPECT_EQ(Short(f.get(), "LogicalHeight"), static_cast<unsigned>(sh));
      }
      const auto& rgba = imFrames[i];
      ASSERT_EQ(rgba.size(), static_cast<size_t>(w) * h * 4);
      // Wrong pixels are counted and checked once per frame, so a broken frame gives one failure
      // and not thousands.
      int bad = 0;
      for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx) {
          uint8_t p[4];
          codectest::Bgra(f.get(), xx, yy, p);
          const uint8_t* e = &rgba[(static_cast<size_t>(yy) * w + xx) * 4];
          // Transparency has to agree for every pixel, but colours are compared only where the
          // pixel is visible. The indices cross over because p is in B, G, R, A order and e in R,
          // G, B, A.
          if ((e[3] == 0) != (p[3] == 0)) ++bad;
          else if (e[3] != 0 && (p[2] != e[0] || p[1] != e[1] || p[0] != e[2])) ++bad;
        }
      EXPECT_EQ(bad, 0);
      BitmapPtr f8(g.Load(i, 1));  // flag 1: always 8 bits per pixel
      ASSERT_TRUE(f8);
      EXPECT_EQ(TOVANIC_GetBPP(f8.get()), 8);
    }
  }
}

// Played-back frames equal ImageMagick's coalesced frames wherever both are opaque, with
// or without the previous composed frame handed over.
TEST(GifLoad, PlaybackMatchesCoalescedFrames) {
  for (const std::string& name : Cases()) {
    const std::string path = FixtureDir() + "/" + name + ".gif";
    OpenGif g(tntest::ReadFile(path));
    if (g.Pages() < 2) continue;
    SCOPED_TRACE(name);
    const auto all = ImRgba(path, "-coalesce");
    // The screen size is read from page 0, the page that carries the LogicalWidth and
    // LogicalHeight tags. It sets the canvas size expected of every later page.
    BitmapPtr first(g.Load(0, 0));
    const int sw = static_cast<int>(Short(first.get(), "LogicalWidth"));
    const int sh = static_cast<int>(Short(first.get(), "LogicalHeight"));
    const size_t frameBytes = static_cast<size_t>(sw) * sh * 4;
    // Coalesced frames all have the size of the screen and lie one after another, so page p starts
    // at frameBytes * p.
    ASSERT_EQ(all.size(), frameBytes * g.Pages());
    BitmapPtr previous;
    int compared = 0;
    for (int p = 1; p < g.Pages(); ++p) {
      SCOPED_TRACE(p);
      BitmapPtr c(g.Load(p, TOVANIC_LOAD_FORMAT_OPTION));
      ASSERT_TRUE(c);
      ASSERT_EQ(TOVANIC_GetBPP(c.get()), 32);
      ASSERT_EQ(TOVANIC_GetWidth(c.get()), sw);
      ASSERT_EQ(TOVANIC_GetHeight(c.get()), sh);
      int bad = 0;
      for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
          uint8_t q[4];
          codectest::Bgra(c.get(), x, y, q);
          const uint8_t* e = &all[frameBytes * p + (static_cast<size_t>(y) * sw + x) * 4];
          // Pixels that either side leaves transparent are skipped; compared counts the rest, so
          // that the test cannot pass by skipping nearly everything.
          if (q[3] != 255 || e[3] != 255) continue;
          ++compared;
          if (q[2] != e[0] || q[1] != e[1] || q[0] != e[2]) ++bad;
        }
      EXPECT_EQ(bad, 0);
      // Handing over the previous composed frame (page 1 gets the stored page 0, which is
      // not a screen canvas and is passed over) gives the same picture.
      BitmapPtr chained(g.Load(p, TOVANIC_LOAD_FORMAT_OPTION, p == 1 ? first.get() : previous.get()));
      ASSERT_TRUE(chained);
      // Rows of 32-bit pixels need no padding, so the whole canvas can be compared as one block of
      // frameBytes.
      EXPECT_EQ(0, memcmp(TOVANIC_GetBits(c.get()), TOVANIC_GetBits(chained.get()), frameBytes));
      EXPECT_EQ(Long(chained.get(), "FrameTime"), Long(c.get(), "FrameTime"));
      // A 32-bit previous frame of another size (a scaled page, say) is never drawn on.
      BitmapPtr wrong(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, sw + 1, sh, 32, 0xFF0000,
                                           0xFF00, 0xFF, 0xFF000000u));
      // The filling would show in the result if the loader took this bitmap as its canvas.
      memset(TOVANIC_GetBits(wrong.get()), 0x5A, TOVANIC_GetStride(wrong.get()) * static_cast<size_t>(sh));
      BitmapPtr guarded(g.Load(p, TOVANIC_LOAD_FORMAT_OPTION, wrong.get()));
      ASSERT_TRUE(guarded);
      EXPECT_EQ(0, memcmp(TOVANIC_GetBits(c.get()), TOVANIC_GetBits(guarded.get()), frameBytes));
      // The frame composed here becomes the input for the next page, so from page 2 on the test
      // follows a real chain of playback.
      previous = std::move(chained);
    }
    // More than half of the pixels after page 0 must have been compared. For a 48x36 screen with 3
    // frames that is more than 48 * 36 * 2 / 2 = 1728.
    EXPECT_GT(compared, sw * sh * (g.Pages() - 1) / 2);
  }
}

TEST(GifLoad, DelaysLoopAndComments) {
  struct Case {
    const char* name;
    const char* comment;
  } cases[] = {{"im_anim", nullptr},
               {"gs_disposal", "made by gifsicle"},
               {"pil_anim", "Pillow comment"},
               {"pal3", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = FixtureDir() + "/" + c.name + ".gif";
    OpenGif g(tntest::ReadFile(path));
    BitmapPtr f(g.Load(0, 0));
    ASSERT_TRUE(f);
    EXPECT_EQ(Long(f.get(), "Loop"), LoopFromGifsicle(path));
    EXPECT_EQ(Text(f.get(), "Comment0"), c.comment ? c.comment : "<none>");
    // Flag 4 alone: hundredths into the low 16 bits; entries past the frames stay.
    const auto t = Lines(tntest::RunOutput(std::string(tntest::kIdentify) + " -format \"%T\\n\" " +
                                           tntest::Quote(path)));
    // Two entries more than there are frames, with a filled high half, show both that only the low
    // 16 bits carry the delay and that the spare entries are left alone.
    std::vector<int32_t> delays(t.size() + 2, static_cast<int32_t>(0x7FFF0000));
    // In this mode the page argument is the number of entries in the array, not a page, and null
    // is the normal result. Passing more than the array holds would let the loader write past its
    // end.
    EXPECT_EQ(g.Load(static_cast<int>(delays.size()), 4, delays.data()), nullptr);
    for (size_t i = 0; i < t.size(); ++i)
      EXPECT_EQ(delays[i] & 0xFFFF, std::stoi(t[i])) << i;
    EXPECT_EQ(delays[t.size()], static_cast<int32_t>(0x7FFF0000));
  }
}

TEST(GifLoad, NoColourTableGivesAGreyRampAndAMissingTrailerStillLoads) {
  // One index byte per pixel for the 9x6 picture, top row first.
  const auto idx = tntest::ReadFile(FixtureDir() + "/notable.idx");
  for (const char* name : {"notable", "notrailer"}) {
    SCOPED_TRACE(name);
    codectest::StartCapture();
    OpenGif g(tntest::ReadFile(FixtureDir() + "/" + name + ".gif"));
    const bool trailer = std::string(name) == "notable";
    EXPECT_EQ(g.Pages(), trailer ? 1 : 2);
    // Only the file without a trailer may send a message. The capture is restarted before each
    // file is opened, so the list holds the messages of that file alone.
    EXPECT_EQ(codectest::Messages(),
              trailer ? std::vector<std::string>{} : std::vector<std::string>{"EOF reading blocks"});
    for (int p = 0; p < g.Pages(); ++p) {
      BitmapPtr f(g.Load(p, 0));
      ASSERT_TRUE(f);
      ASSERT_EQ(TOVANIC_GetBPP(f.get()), 8);
      EXPECT_TRUE(TOVANIC_HasGrayPalette(f.get()));
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x)
          EXPECT_EQ(TOVANIC_GetScanLineDownTop(f.get(), 5 - y)[x], idx[y * 9 + x]);
    }
    // A page just past the end and a negative one both give null instead of the nearest frame.
    EXPECT_EQ(g.Load(g.Pages(), 0), nullptr);
    EXPECT_EQ(g.Load(-2, 0), nullptr);
  }
  TOVANIC_SetOutputMessage(nullptr);
}

// A minimum code size above 11 would let codes address strings past the table: the frame
// keeps index 0 in every row, like other bad LZW data. Truncated data leaves the rest 0.
TEST(GifLoad, BadCodeSizeAndTruncatedDataLeaveRowsAtZero) {
  auto bytes = tntest::ReadFile(FixtureDir() + "/notable.gif");
  // The header and screen descriptor take 13 bytes. With no colour table the 10-byte image
  // descriptor follows at once, so the code size is byte 23; the assertion below checks that the
  // fixture still has this layout.
  const size_t codeSizeAt = 13 + 10;
  ASSERT_EQ(bytes[codeSizeAt], 8);
  for (uint8_t size : {12, 13, 255}) {
    bytes[codeSizeAt] = size;
    OpenGif g(bytes);
    ASSERT_EQ(g.Pages(), 1);
    BitmapPtr f(g.Load(0, 0));
    ASSERT_TRUE(f);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 9; ++x) ASSERT_EQ(TOVANIC_GetScanLineDownTop(f.get(), y)[x], 0);
  }
  // Cut inside the LZW data: the first row survives, the last stays 0.
  auto cut = tntest::ReadFile(FixtureDir() + "/notable.gif");
  const auto idx = tntest::ReadFile(FixtureDir() + "/notable.idx");
  // Keeps 45 bytes: everything before the code size, the code size itself, the length of the first
  // data block and 20 bytes of data. Those hold 17 whole codes of 9 bits, enough for the 9 pixels
  // of the top row.
  cut.resize(codeSizeAt + 2 + 20);
  OpenGif g(cut);
  ASSERT_EQ(g.Pages(), 1);
  BitmapPtr f(g.Load(0, 0));
  ASSERT_TRUE(f);
  // Scanline 5 is the top row, which is decoded first; scanline 0 is the bottom one, which the cut
  // data never reaches.
  for (int x = 0; x < 9; ++x) EXPECT_EQ(TOVANIC_GetScanLineDownTop(f.get(), 5)[x], idx[x]);
  for (int x = 0; x < 9; ++x) EXPECT_EQ(TOVANIC_GetScanLineDownTop(f.get(), 0)[x], 0);
}

// ---- Save -----------------------------------------------------------------------------------

BitmapPtr MakeFrame(int bpp, int w, int h, uint64_t seed, const std::vector<RGBQUAD>& palette) {
  BitmapPtr b(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, w, h, bpp, 0, 0, 0, 0));
  RGBQUAD* pal = TOVANIC_GetPalette(b.get());
  // A palette shorter than the colour count is repeated from its start; an empty one would divide
  // by zero.
  for (int i = 0; i < (1 << bpp); ++i) pal[i] = palette[i % palette.size()];
  tntest::Rng rng(seed);
  const int levels = 1 << bpp;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = TOVANIC_GetScanLineDownTop(b.get(), y);
    unsigned v = 0;
    for (int x = 0; x < w; ++x) {
      // The index changes for about one pixel in three, which gives short runs: repeats that LZW
      // can join into strings, with enough variety to fill its table.
      if (rng.below(3) == 0) v = rng.below(levels);
      const int bit = x * bpp;
      // Packs from the high bits down. At 4 bits, pixel 3 starts at bit 12, so it goes into byte 1
      // with a shift of 8 - 4 - 4 = 0, the low half. The OR relies on a new bitmap being all zero.
      row[bit / 8] |= static_cast<uint8_t>(v << (8 - bpp - bit % 8));
    }
  }
  return b;
}

// The last byte of each entry is 255, which makes it opaque; a test that wants a transparent index
// sets that byte to 0 itself.
std::vector<RGBQUAD> RandomPalette(uint64_t seed) {
  tntest::Rng rng(seed);
  std::vector<RGBQUAD> p(256);
  for (auto& e : p)
    e = RGBQUAD{static_cast<uint8_t>(rng.below(256)), static_cast<uint8_t>(rng.below(256)),
                static_cast<uint8_t>(rng.below(256)), 255};
  return p;
}

// Pages are numbered from 0 in the order given, and the first failure stops the loop. The stream
// is closed in either case, and its bytes are taken only afterwards, so whatever closing writes is
// included.
std::vector<uint8_t> SaveAll(const std::vector<TovanicBitmap*>& frames, bool* ok) {
  Stream s;
  void* data = Gif().open_proc(codectest::Io(), &s, false, false);
  *ok = data != nullptr;
  for (size_t i = 0; i < frames.size() && *ok; ++i)
    *ok = Gif().save_proc(codectest::Io(), frames[i], &s, static_cast<int>(i), 0, data, 0);
  Gif().close_proc(codectest::Io(), &s, data);
  return s.data;
}

// Undoes the packing of MakeFrame, with yTop counted from the top row. At 1 bit, pixel 10 is read
// from byte 1, shifted down by 5 and masked with 1.
unsigned Index(TovanicBitmap* b, int x, int yTop) {
  const int bpp = TOVANIC_GetBPP(b);
  const uint8_t* row = TOVANIC_GetScanLineDownTop(b, TOVANIC_GetHeight(b) - 1 - yTop);
  const int bit = x * bpp;
  return (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1 << bpp) - 1);
}

TEST(GifSave, ToolsReadOurFramesLoopCommentsAndDelays) {
  const auto palette = RandomPalette(3);
  std::vector<BitmapPtr> frames;
  frames.push_back(MakeFrame(8, 61, 37, 1, palette));
  frames.push_back(MakeFrame(4, 61, 37, 2, palette));
  frames.push_back(MakeFrame(1, 61, 37, 3, palette));
  frames.push_back(MakeFrame(8, 300, 200, 4, palette));  // long enough for table clears
  TovanicBitmap* f0 = frames[0].get();
  TOVANIC_WriteLoopCount(f0, 7);
  TOVANIC_WriteFrameDelay(f0, 95);  // after the loop count: removes it again
  EXPECT_EQ(Tag(f0, "Loop"), nullptr);
  TOVANIC_WriteLoopCount(f0, 3);    // this order keeps both
  // The first frame is only 61x37 but the last is 300x200, so the first one carries the size of
  // the whole screen for the header.
  const uint16_t w300 = 300, h200 = 200;
  tovanic::gif::SetMetadataValue(TOVANIC_MD_ANIMATION, f0, "LogicalWidth", 1, TOVANIC_MDT_SHORT, 1, 2, &w300);
  tovanic::gif::SetMetadataValue(TOVANIC_MD_ANIMATION, f0, "LogicalHeight", 2, TOVANIC_MDT_SHORT, 1, 2, &h200);
  const char c0[] = "first comment", c1[] = "second";
  // sizeof counts the closing zero byte, so the stored text is a complete C string, as Text
  // expects.
  tovanic::gif::SetMetadataValue(TOVANIC_MD_COMMENTS, f0, "Comment0", 1, TOVANIC_MDT_ASCII, sizeof(c0), sizeof(c0), c0);
  tovanic::gif::SetMetadataValue(TOVANIC_MD_COMMENTS, f0, "Comment1", 1, TOVANIC_MDT_ASCII, sizeof(c1), sizeof(c1), c1);
  TOVANIC_WriteFrameDelay(frames[1].get(), 200);
  TOVANIC_WriteFrameDisposal(frames[1].get(), 1);
  const uint8_t one = 1;
  // Frame 2 is stored in interlaced order. The pixel comparisons further down show that the
  // readers still put its rows back in place.
  tovanic::gif::SetMetadataValue(TOVANIC_MD_ANIMATION, frames[2].get(), "Interlaced", 0x1004, TOVANIC_MDT_BYTE, 1, 1, &one);
  TOVANIC_WriteFrameDisposal(frames[2].get(), 3);
  TOVANIC_GetPalette(frames[3].get())[5].rgbReserved = 0;  // transparent index 5

  bool ok = false;
  std::vector<TovanicBitmap*> raw;
  for (auto& f : frames) raw.push_back(f.get());
  const auto bytes = SaveAll(raw, &ok);
  ASSERT_TRUE(ok);
  const std::string path = tntest::TempPath("ours.gif");
  tntest::WriteFile(path, bytes);

  const std::string info = tntest::RunOutput("gifsicle --info " + tntest::Quote(path));
  EXPECT_NE(info.find("4 images"), std::string::npos) << info;
  EXPECT_NE(info.find("logical screen 300x200"), std::string::npos) << info;
  // The loop tag counts all plays and the file stores the repeats after the first, so a tag of 3
  // is written as 2.
  EXPECT_NE(info.find("loop count 2"), std::string::npos) << info;
  EXPECT_NE(info.find("comment first comment"), std::string::npos) << info;
  EXPECT_NE(info.find("comment second"), std::string::npos) << info;
  EXPECT_NE(info.find("delay 0.09s"), std::string::npos) << info;  // 95 ms: 9 hundredths
  EXPECT_NE(info.find("disposal asis delay 0.20s"), std::string::npos) << info;
  EXPECT_NE(info.find("interlaced"), std::string::npos) << info;
  EXPECT_NE(info.find("disposal previous delay 0.10s"), std::string::npos) << info;  // default
  EXPECT_NE(info.find("transparent 5"), std::string::npos) << info;
  // The order of the redirections matters: stderr goes to the captured output first, then stdout
  // is dropped. What remains are gifsicle's complaints, and there must be none.
  EXPECT_EQ(tntest::RunOutput("gifsicle --info " + tntest::Quote(path) + " 2>&1 >/dev/null"), "");

  const auto delays = Lines(tntest::RunOutput(std::string(tntest::kIdentify) + " -format \"%T\\n\" " + tntest::Quote(path)));
  // Frame 0 is cut from 95 ms to 9 hundredths, frame 1 has its 200 ms, and the two frames without
  // a delay tag get 10.
  EXPECT_EQ(delays, (std::vector<std::string>{"9", "20", "10", "10"}));
  const auto imFrames = ImFrames(path, static_cast<int>(frames.size()));
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& rgba = imFrames[i];
    std::vector<uint8_t> expected;
    TovanicBitmap* b = frames[i].get();
    for (int y = 0; y < TOVANIC_GetHeight(b); ++y)
      for (int x = 0; x < TOVANIC_GetWidth(b); ++x) {
        uint8_t p[4];
        codectest::Bgra(b, x, y, p);
        expected.insert(expected.end(), {p[2], p[1], p[0], p[3]});
      }
    int bad = 0;
    // The loop stops at the shorter buffer, so a failed conversion cannot cause a read past the
    // end; the size check below reports the difference.
    for (size_t k = 0; k + 3 < expected.size() && k + 3 < rgba.size(); k += 4)
      if (expected[k + 3] != rgba[k + 3] || (expected[k + 3] && memcmp(&expected[k], &rgba[k], 3))) ++bad;
    EXPECT_EQ(rgba.size(), expected.size());
    EXPECT_EQ(bad, 0);
  }

  // Pillow: indices of every frame, loop, comment, durations.
  const std::string script =
      "import sys\nfrom PIL import Image, GifImagePlugin\n"
      "GifImagePlugin.LOADING_STRATEGY = GifImagePlugin.LoadingStrategy.RGB_AFTER_DIFFERENT_PALETTE_ONLY\n"
      "im = Image.open(sys.argv[1])\n"
      "print(im.info.get('loop'), im.info.get('comment'))\n"
      "for i in range(im.n_frames):\n"
      "    im.seek(i)\n"
      "    if im.mode == 'P': open(sys.argv[1] + '.%d' % i, 'wb').write(bytes(im.getdata()))\n"
      "    print(im.mode, im.info.get('duration'))\n";
  tntest::WriteFile(tntest::TempPath("pil_read.py"), script);
  const auto pil = Lines(tntest::RunOutput(std::string(tntest::kPython) + " " +
                                           tntest::Quote(tntest::TempPath("pil_read.py")) + " " +
                                           tntest::Quote(path)));
  // One line for the file and one for each of the four frames.
  ASSERT_EQ(pil.size(), 5u);
  EXPECT_EQ(pil[0], "2 b'first comment\\nsecond'");  // Pillow joins the comments
  EXPECT_EQ(pil[1], "P 90");
  EXPECT_EQ(pil[2].substr(pil[2].size() - 4), " 200");
  // Pillow keeps indices for the first frame (later frames become RGB when composed); its
  // frames have the size of the screen.
  const auto idx = tntest::ReadFile(path + ".0");
  TovanicBitmap* b = frames[0].get();
  // Pillow's first frame fills the 300x200 screen, with our 61x37 frame in its top left corner.
  // The rows in idx are therefore 300 bytes apart, not 61.
  ASSERT_EQ(idx.size(), 300u * 200u);
  int bad = 0;
  for (int y = 0; y < 37; ++y)
    for (int x = 0; x < 61; ++x)
      if (idx[y * 300 + x] != Index(b, x, y)) ++bad;
  EXPECT_EQ(bad, 0);

  // Our own reader gives back indices and tags.
  OpenGif g(bytes);
  ASSERT_EQ(g.Pages(), 4);
  for (int i = 0; i < 4; ++i) {
    BitmapPtr back(g.Load(i, 0));
    ASSERT_TRUE(back);
    TovanicBitmap* o = frames[i].get();
    ASSERT_EQ(TOVANIC_GetBPP(back.get()), TOVANIC_GetBPP(o));
    int diff = 0;
    for (int y = 0; y < TOVANIC_GetHeight(o); ++y)
      for (int x = 0; x < TOVANIC_GetWidth(o); ++x) diff += Index(back.get(), x, y) != Index(o, x, y);
    EXPECT_EQ(diff, 0) << i;
    if (i == 0) {
      EXPECT_EQ(Long(back.get(), "Loop"), 3u);
      EXPECT_EQ(Text(back.get(), "Comment1"), "second");
      // The 95 ms delay comes back as 90, because the file holds whole hundredths only.
      EXPECT_EQ(Long(back.get(), "FrameTime"), 90u);
    }
  }
}

TEST(GifSave, LoopCountsAndGlobalPaletteSize) {
  struct Case {
    int loop;  // -1: no tag
    // Null means that the listing must show no loop line. A tag of 1, a single play, writes no
    // extension, while a frame without the tag loops forever just as a tag of 0 does.
    const char* info;
  } cases[] = {{1, nullptr}, {0, "loop forever"}, {-1, "loop forever"}, {3, "loop count 2"}};
  const auto palette = RandomPalette(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loop);
    BitmapPtr f = MakeFrame(8, 5, 4, 1, palette);
    if (c.loop >= 0) TOVANIC_WriteLoopCount(f.get(), c.loop);
    bool ok;
    const auto bytes = SaveAll({f.get()}, &ok);
    ASSERT_TRUE(ok);
    tntest::WriteFile(tntest::TempPath("loop.gif"), bytes);
    const std::string info = tntest::RunOutput("gifsicle --info " + tntest::Quote(tntest::TempPath("loop.gif")));
    if (c.info) EXPECT_NE(info.find(c.info), std::string::npos) << info;
    else EXPECT_EQ(info.find("  loop "), std::string::npos) << info;
  }
  // A count of 5 written by gifsicle loads as 6.
  const std::string five = tntest::TempPath("five.gif");
  tntest::Run("gifsicle --loopcount=5 " + tntest::Quote(FixtureDir() + "/im_anim.gif") + " -o " + tntest::Quote(five));
  OpenGif g(tntest::ReadFile(five));
  BitmapPtr f(g.Load(0, 0));
  EXPECT_EQ(Long(f.get(), "Loop"), 6u);

  // A 255-entry global palette is written with 128 entries.
  BitmapPtr p = MakeFrame(8, 5, 4, 2, palette);
  // 255 entries of 4 bytes make 1020. A GIF table size is a power of two, and 255 is taken down to
  // 128 instead of up to 256, which would need an entry that the tag does not have.
  tovanic::gif::SetMetadataValue(TOVANIC_MD_ANIMATION, p.get(), "GlobalPalette", 3, TOVANIC_MDT_PALETTE, 255, 1020, palette.data());
  bool ok;
  tntest::WriteFile(tntest::TempPath("global.gif"), SaveAll({p.get()}, &ok));
  EXPECT_NE(tntest::RunOutput("gifsicle --info " + tntest::Quote(tntest::TempPath("global.gif"))).find("global color table [128]"), std::string::npos);
}

TEST(GifSave, RefusesUnsupportedDepthsAndSizesBeyondSixteenBits) {
  codectest::StartCapture();
  BitmapPtr b32(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 4, 4, 32, 0xFF0000, 0xFF00, 0xFF, 0));
  bool ok = true;
  SaveAll({b32.get()}, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(codectest::Messages(), std::vector<std::string>{"Only 1, 4, or 8 bpp images supported"});
  // Width and height are 16-bit fields in the file, so 65536 is the first value that does not fit.
  // At 1 bit per pixel and one pixel in the other direction these bitmaps stay small.
  for (auto wh : {std::pair<int, int>{65536, 1}, {1, 65536}}) {
    BitmapPtr wide(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, wh.first, wh.second, 1, 0, 0, 0, 0));
    ASSERT_TRUE(wide);
    ok = true;
    SaveAll({wide.get()}, &ok);
    EXPECT_FALSE(ok);
  }
  // 65535 is the largest size that fits and must be accepted, then read back unchanged.
  BitmapPtr edge(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 65535, 2, 1, 0, 0, 0, 0));
  const auto bytes = SaveAll({edge.get()}, &ok);
  EXPECT_TRUE(ok);
  OpenGif g(bytes);
  BitmapPtr back(g.Load(0, 0));
  ASSERT_TRUE(back);
  EXPECT_EQ(TOVANIC_GetWidth(back.get()), 65535);
  // Without a stream or open data the save has to return false instead of using them.
  EXPECT_FALSE(Gif().save_proc(codectest::Io(), edge.get(), nullptr, 0, 0, nullptr, 0));
  TOVANIC_SetOutputMessage(nullptr);
}

// Frames that reach beyond the logical screen, written page by page: a larger frame and one
// placed past the screen's edge enlarge the screen in the header (gifsicle and ImageMagick then
// show them whole), the earlier frames keep their places; the first frame's screen holds it
// even when its "LogicalWidth" says less; a frame that would reach beyond 65535 pixels is
// refused with a message and leaves the stream as it was.
TEST(GifSave, FramesBeyondTheScreenEnlargeIt) {
  const std::vector<RGBQUAD> palette = RandomPalette(9);
  auto place = [](TovanicBitmap* b, unsigned left, unsigned top) {
    const uint16_t l = static_cast<uint16_t>(left), t = static_cast<uint16_t>(top);
    tovanic::gif::SetMetadataValue(TOVANIC_MD_ANIMATION, b, "FrameLeft", 0x1001, TOVANIC_MDT_SHORT, 1, 2, &l);
    tovanic::gif::SetMetadataValue(TOVANIC_MD_ANIMATION, b, "FrameTop", 0x1002, TOVANIC_MDT_SHORT, 1, 2, &t);
  };
  BitmapPtr first = MakeFrame(8, 24, 20, 1, palette);
  // Narrower than the frame itself, which is 24 pixels wide and starts at column 2.
  const uint16_t narrow = 10;
  tovanic::gif::SetMetadataValue(TOVANIC_MD_ANIMATION, first.get(), "LogicalWidth", 1, TOVANIC_MDT_SHORT, 1, 2, &narrow);
  place(first.get(), 2, 3);
  BitmapPtr larger = MakeFrame(8, 60, 40, 2, palette);
  BitmapPtr placed = MakeFrame(4, 16, 16, 3, palette);
  place(placed.get(), 50, 30);
  bool ok = false;
  const std::vector<uint8_t> bytes = SaveAll({first.get(), larger.get(), placed.get()}, &ok);
  ASSERT_TRUE(ok);
  ASSERT_GE(bytes.size(), 10u);
  // The screen size sits in bytes 6 to 9, low byte first. The placed frame sets both values, 50 +
  // 16 = 66 and 30 + 16 = 46, because the larger frame ends at 60x40 and the first at 26x23.
  EXPECT_EQ(bytes[6] | bytes[7] << 8, 66);
  EXPECT_EQ(bytes[8] | bytes[9] << 8, 46);
  const std::string path = FixtureDir() + "/beyond.gif";
  tntest::WriteFile(path, bytes);
  const std::string info = tntest::RunOutput("gifsicle --info " + tntest::Quote(path) + " 2>&1");
  EXPECT_NE(info.find("logical screen 66x46"), std::string::npos) << info;
  EXPECT_NE(info.find("image #0 24x20 at 2,3"), std::string::npos) << info;
  EXPECT_NE(info.find("image #2 16x16 at 50,30"), std::string::npos) << info;
  EXPECT_EQ(tntest::RunOutput(std::string(tntest::kConvert) + " " + tntest::Quote(path) +
                              " -coalesce -format '%wx%h\\n' info:"),
            "66x46\n66x46\n66x46\n");
  OpenGif g(bytes);
  ASSERT_EQ(g.Pages(), 3);
  const std::vector<TovanicBitmap*> given = {first.get(), larger.get(), placed.get()};
  // The larger frame was given no position, so it must read back at column 0.
  const unsigned lefts[] = {2, 0, 50};
  for (int k = 0; k < 3; ++k) {
    BitmapPtr back(g.Load(k, 0));
    ASSERT_TRUE(back);
    EXPECT_EQ(Short(back.get(), "FrameLeft"), lefts[k]);
    EXPECT_EQ(TOVANIC_GetWidth(back.get()), TOVANIC_GetWidth(given[k]));
    for (int y = 0; y < TOVANIC_GetHeight(back.get()); ++y)
      for (int x = 0; x < TOVANIC_GetWidth(back.get()); ++x)
        ASSERT_EQ(Index(back.get(), x, y), Index(given[k], x, y)) << k;
  }

  codectest::StartCapture();
  // SaveAll would close the stream at the first failure. Here the pages are saved by hand, so the
  // stream can be checked after the refusal and the same page tried again.
  Stream s;
  void* data = Gif().open_proc(codectest::Io(), &s, false, false);
  ASSERT_TRUE(Gif().save_proc(codectest::Io(), first.get(), &s, 0, 0, data, 0));
  const std::vector<uint8_t> before = s.data;
  BitmapPtr far = MakeFrame(8, 10, 4, 4, palette);
  // 65530 + 10 = 65540 lies past the limit of 65535; the later position of 65525 ends exactly on
  // it.
  place(far.get(), 65530, 0);
  EXPECT_FALSE(Gif().save_proc(codectest::Io(), far.get(), &s, 1, 0, data, 0));
  EXPECT_TRUE(s.data == before);
  // Up to the edge of the largest screen.
  place(far.get(), 65525, 0);
  EXPECT_TRUE(Gif().save_proc(codectest::Io(), far.get(), &s, 1, 0, data, 0));
  EXPECT_EQ(s.data[6] | s.data[7] << 8, 65535);
  Gif().close_proc(codectest::Io(), &s, data);
  // A single message shows that the refused save reported itself and the retry that fitted stayed
  // silent.
  EXPECT_EQ(codectest::Messages(),
            std::vector<std::string>{"The frame reaches beyond the largest logical screen a GIF file holds"});
  TOVANIC_SetOutputMessage(nullptr);
}

// ---- Robustness -------------------------------------------------------------------------------

void Exercise(const std::vector<uint8_t>& bytes) {
  OpenGif g(bytes);
  const int n = g.Pages();
  int32_t delays[8] = {};
  // The first argument must not exceed the 8 entries of the array, however many frames the damaged
  // file claims.
  g.Load(8, 4, delays);
  // Playback only on modest screens: a flipped screen size would make a canvas of
  // gigabytes, which is legitimate but slow.
  const bool smallScreen = bytes.size() >= 10 && (bytes[7] | bytes[9]) < 4;
  for (int p = 0; p < n && p < 8; ++p) {
    BitmapPtr f(g.Load(p, 0));
    if (smallScreen && p > 0) BitmapPtr c(g.Load(p, TOVANIC_LOAD_FORMAT_OPTION));
  }
}

TEST(GifRobustness, PrefixesAndByteFlipsNeverCrash) {
  codectest::StartCapture();
  for (const char* name : {"gs_disposal", "pil_anim", "pal3", "il3", "gs_opt"}) {
    SCOPED_TRACE(name);
    const auto bytes = tntest::ReadFile(FixtureDir() + "/" + name + ".gif");
    ASSERT_FALSE(bytes.empty());
    // Files over 500 bytes are cut at every third length only, to limit the running time.
    const size_t step = bytes.size() > 500 ? 3 : 1;
    for (size_t n = 0; n < bytes.size(); n += step)
      Exercise(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
    // Seeding with the file size gives each fixture its own sequence and the same one on every
    // run.
    tntest::Rng rng(bytes.size());
    for (int k = 0; k < 250; ++k) {
      auto copy = bytes;
      const int flips = 1 + static_cast<int>(rng.below(4));
      for (int i = 0; i < flips; ++i)
        copy[rng.below(static_cast<uint32_t>(copy.size()))] = static_cast<uint8_t>(rng.below(256));
      Exercise(copy);
    }
  }
  TOVANIC_SetOutputMessage(nullptr);
}

// Frames outside the screen and huge declared frames: clipped, or zero rows, no overrun.
TEST(GifRobustness, FramesOutsideTheScreenAndHugeSizes) {
  auto bytes = tntest::ReadFile(FixtureDir() + "/gs_disposal.gif");
  // Every image descriptor: moved to the screen's edge or off it, or made huge.
  std::vector<size_t> descriptors;
  // Looks for the separator byte 0x2C after the header and notes where the fields behind it start.
  // Colour or LZW bytes of the same value are caught too and only add more damage. The bound keeps
  // the eight bytes changed below inside the file.
  for (size_t i = 0; i + 9 < bytes.size(); ++i)
    if (bytes[i] == 0x2C && i > 13) descriptors.push_back(i + 1);
  ASSERT_FALSE(descriptors.empty());
  // On the 48x36 screen, 47 is the last column and 40 is below the last row; 65535 is the largest
  // value the field holds.
  for (uint16_t v : {uint16_t{40}, uint16_t{47}, uint16_t{65535}}) {
    // The offsets of left, top, width and height, each 16 bits with the low byte first.
    for (size_t field : {0, 2, 4, 6}) {
      auto copy = bytes;
      for (size_t d : descriptors) {
        copy[d + field] = static_cast<uint8_t>(v);
        copy[d + field + 1] = static_cast<uint8_t>(v >> 8);
      }
      OpenGif g(copy);
      for (int p = 0; p < g.Pages(); ++p) {
        BitmapPtr f(g.Load(p, 0));
        BitmapPtr c(g.Load(p, TOVANIC_LOAD_FORMAT_OPTION));
        if (p > 0) {
          ASSERT_TRUE(c);
          // The canvas keeps the size of the screen however far the frame reaches, because the
          // screen descriptor in the header was not touched.
          EXPECT_EQ(TOVANIC_GetWidth(c.get()), 48);
          EXPECT_EQ(TOVANIC_GetHeight(c.get()), 36);
        }
      }
    }
  }
}

}  // namespace
