// OpenEXR plug-in: files from ImageMagick, exrmakepreview and the OpenEXR API (the oracle
// reader and writer) load with their channel models, warnings and failures; saves are read
// back with exrheader, the OpenEXR API and ImageMagick; truncated and damaged files fail
// cleanly (the sanitizers watch).
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfPreviewImage.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <Imath/half.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "imageplug/codecs/plugin_harness.h"
#include "imageplug/core/Bitmap.h"

using codectest::BitmapPtr;
using codectest::MessageLog;

namespace {

// The static local is built on the first call and shared by the tests that follow, so InitEXR
// fills the procedure table just once.
const Plugin& Exr() {
  static const Plugin plugin = codectest::MakePlugin(InitEXR, TOVANIC_FORMAT_EXR);
  return plugin;
}

// Reads the whole file into memory and loads it from there, so the plug-in works on a byte stream
// rather than on the path. A refused file comes back as an empty pointer, which the tests check.
BitmapPtr LoadFile(const std::string& path, int flags = 0) {
  return codectest::LoadBytes(Exr(), tntest::ReadFile(path), flags);
}

// Float c of pixel (x, y), y from the top, of a float bitmap with n floats per pixel.
float At(TovanicBitmap* b, int x, int y, int c, int n) {
  // The row is indexed in floats: with n = 4, channel 1 of pixel x = 2 is float 9. Nothing checks
  // n against the bitmap, so the caller must pass its real number of floats per pixel.
  return reinterpret_cast<const float*>(TOVANIC_GetScanLineTopDown(b, y))[x * n + c];
}

struct Channel {
  const char* name;
  Imf::PixelType type;
};

// Writes a scan-line file with the OpenEXR API: channel c of pixel (x, y) holds value(x, y, c).
void WriteChannels(const std::string& path, int w, int h, const std::vector<Channel>& channels,
                   float (*value)(int, int, int)) {
  Imf::Header header(w, h);
  // OpenEXR keeps its channel list sorted by name, whatever the order of insertion. The test
  // tables list their channels alphabetically so that an index means the same channel in both.
  for (const Channel& c : channels) header.channels().insert(c.name, Imf::Channel(c.type));
  Imf::FrameBuffer frame;
  // One 32-bit cell per sample, whatever the channel type, lets the three types share the same
  // strides. The planes are only referenced by the frame buffer, so they must live until
  // writePixels is done.
  std::vector<std::vector<uint32_t>> planes(channels.size(), std::vector<uint32_t>(w * h));
  for (size_t c = 0; c < channels.size(); ++c) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float v = value(x, y, static_cast<int>(c));
        uint32_t& out = planes[c][y * w + x];
        if (channels[c].type == Imf::FLOAT) memcpy(&out, &v, 4);
        // The 16 bits of the half land in the low half of the cell and the upper 16 bits are zero.
        if (channels[c].type == Imf::HALF) out = half(v).bits();
        // Ramp gives small fractions, at most 0.68 in the first channel of a 9 x 7 file, which
        // would all truncate to 0 as integers. Scaled by 100 they stay distinct.
        if (channels[c].type == Imf::UINT) out = static_cast<uint32_t>(v * 100);
      }
    // Halves are taken from the low bytes of each 32-bit cell (little-endian machine).
    frame.insert(channels[c].name, Imf::Slice(channels[c].type, reinterpret_cast<char*>(planes[c].data()),
                                              4, 4 * static_cast<size_t>(w)));
  }
  // The line offsets are completed when the OutputFile is destroyed, so the file can be read only
  // after this function has returned.
  Imf::OutputFile file(path.c_str(), header);
  file.setFrameBuffer(frame);
  file.writePixels(h);
}

// The 0.3 step between channels makes a swapped channel visible at any pixel, and the x and y
// steps do the same for shifted or flipped lines. Ramp(2, 3, 1) is 0.02 + 0.3 + 0.3 = 0.62.
float Ramp(int x, int y, int c) { return 0.01f * x + 0.1f * y + 0.3f * c; }

// The file's pixels as OpenEXR's RGBA interface gives them (top line first).
std::vector<Imf::Rgba> RgbaOf(const std::string& path, int* w, int* h) {
  Imf::RgbaInputFile file(path.c_str());
  // Both corners of an OpenEXR window are inclusive, hence the + 1 in the width and height.
  const Imath::Box2i window = file.dataWindow();
  *w = window.max.x - window.min.x + 1;
  *h = window.max.y - window.min.y + 1;
  std::vector<Imf::Rgba> pixels(static_cast<size_t>(*w) * *h);
  // OpenEXR addresses pixels by their data window coordinates, so the base is moved back until the
  // window's first pixel falls on element 0. For a window starting at (-3, 5) and 10 wide the base
  // is data + 3 - 50, and adding -3 + 5 * 10 gives data again.
  file.setFrameBuffer(pixels.data() - window.min.x - window.min.y * *w, 1, *w);
  // The last line is included in the range, so max.y is passed as it is.
  file.readPixels(window.min.y, window.max.y);
  return pixels;
}

TEST(ExrLoad, ImageMagickHalfRgbaLoadsAsRgbaf) {
  const std::string path = tntest::TempPath("im.exr");
  // The -fx expression makes alpha grow from column to column, so an alpha channel that is lost,
  // constant or misplaced shows up in the comparison below.
  codectest::MustRun(std::string(tntest::kConvert) +
                     " -size 31x17 gradient:red-blue -alpha set -channel A -fx 'i/w' "
                     "+channel " + tntest::Quote(path));
  MessageLog log;
  BitmapPtr b = LoadFile(path);
  ASSERT_TRUE(b);
  EXPECT_TRUE(log.Texts().empty());
  EXPECT_EQ(TOVANIC_GetImageType(b.get()), TOVANIC_IT_RGBAF);
  EXPECT_EQ(TOVANIC_GetBPP(b.get()), 128);
  int w = 0, h = 0;
  const std::vector<Imf::Rgba> oracle = RgbaOf(path, &w, &h);
  ASSERT_EQ(TOVANIC_GetWidth(b.get()), w);
  ASSERT_EQ(TOVANIC_GetHeight(b.get()), h);
  // Every finite half has an exact float equivalent, so the values are compared without a
  // tolerance. Mismatches are counted rather than asserted one by one, which keeps a failure to a
  // single line of output.
  int differing = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Imf::Rgba& p = oracle[y * w + x];
      differing += At(b.get(), x, y, 0, 4) != float(p.r) || At(b.get(), x, y, 1, 4) != float(p.g) ||
                   At(b.get(), x, y, 2, 4) != float(p.b) || At(b.get(), x, y, 3, 4) != float(p.a);
    }
  EXPECT_EQ(differing, 0);
  // The top line is the red end of the gradient.
  EXPECT_GT(At(b.get(), 0, 0, 0, 4), At(b.get(), 0, h - 1, 0, 4));
}

// exrmakepreview adds a preview to a file written by the API. The size and pixels expected of the
// thumbnail are then read from that file's own header, so they do not depend on how the tool
// scales.
TEST(ExrLoad, PreviewBecomesTheThumbnail) {
  const std::string source = tntest::TempPath("preview_src.exr");
  const std::string path = tntest::TempPath("preview.exr");
  WriteChannels(source, 40, 30, {{"B", Imf::HALF}, {"G", Imf::HALF}, {"R", Imf::HALF}}, Ramp);
  codectest::MustRun("exrmakepreview -w 20 " + tntest::Quote(source) + " " + tntest::Quote(path));
  Imf::InputFile file(path.c_str());
  ASSERT_TRUE(file.header().hasPreviewImage());
  const Imf::PreviewImage& preview = file.header().previewImage();
  // The preview is part of the header, so a header-only load must deliver the thumbnail as well,
  // although the bitmap itself then has no pixels.
  for (int flags : {0, TOVANIC_LOAD_HEADER_ONLY}) {
    BitmapPtr b = LoadFile(path, flags);
    ASSERT_TRUE(b);
    EXPECT_EQ(TOVANIC_HasPixels(b.get()), flags == 0);
    TovanicBitmap* t = TOVANIC_GetThumbnail(b.get());
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(TOVANIC_GetWidth(t), static_cast<int>(preview.width()));
    ASSERT_EQ(TOVANIC_GetHeight(t), static_cast<int>(preview.height()));
    EXPECT_EQ(TOVANIC_GetBPP(t), 32);
    int differing = 0;
    for (unsigned y = 0; y < preview.height(); ++y)
      for (unsigned x = 0; x < preview.width(); ++x) {
        const uint8_t* p = TOVANIC_GetScanLineTopDown(t, static_cast<int>(y)) + 4 * x;
        const Imf::PreviewRgba& e = preview.pixel(x, y);
        // The thumbnail stores its bytes as blue, green, red, alpha, while PreviewRgba has named
        // members starting with red, so the members are matched by name.
        differing += p[0] != e.b || p[1] != e.g || p[2] != e.r || p[3] != e.a;
      }
    EXPECT_EQ(differing, 0);
  }
}

// Each case writes a file with the given channels, loads it and compares the complete message
// list. Accepted files are then checked float by float against the Ramp values that went into
// them.
TEST(ExrLoad, ChannelModels) {
  struct Case {
    const char* name;
    std::vector<Channel> channels;
    int type;  // 0: refused
    std::vector<std::string> messages;
    std::vector<int> sources;  // for each bitmap float, the channel it comes from (-1: zero)
  };
  // In the bgr case the sources are {2, 1, 0} because the bitmap stores red first and R is entry 2
  // of the channel list. Red of pixel (1, 2) is therefore Ramp(1, 2, 2) = 0.01 + 0.2 + 0.6 = 0.81,
  // before rounding to half.
  const Case cases[] = {
      {"bgr", {{"B", Imf::HALF}, {"G", Imf::HALF}, {"R", Imf::HALF}}, TOVANIC_IT_RGBF, {}, {2, 1, 0}},
      {"bgrz",
       {{"B", Imf::HALF}, {"G", Imf::HALF}, {"R", Imf::HALF}, {"Z", Imf::HALF}},
       TOVANIC_IT_RGBF,
       {"Warning: converting color model B/G/R/Z to RGB color model"},
       {2, 1, 0}},
      {"abgrz_float",
       {{"A", Imf::FLOAT}, {"B", Imf::FLOAT}, {"G", Imf::FLOAT}, {"R", Imf::FLOAT}, {"Z", Imf::FLOAT}},
       TOVANIC_IT_RGBAF,
       {"Warning: converting color model A/B/G/R/Z to RGBA color model"},
       {3, 2, 1, 0}},
      {"abyryy",
       {{"A", Imf::HALF}, {"BY", Imf::HALF}, {"RY", Imf::HALF}, {"Y", Imf::HALF}},
       0,
       {"Unsupported color model: A/BY/RY/Y"},
       {}},
      {"z", {{"Z", Imf::FLOAT}}, TOVANIC_IT_FLOAT, {"Warning: loading color model Z as Y color model"}, {-1}},
      {"y", {{"Y", Imf::HALF}}, TOVANIC_IT_FLOAT, {}, {0}},
      {"uint", {{"Y", Imf::UINT}}, 0, {"Unsupported format: UINT"}, {}},
      {"mixed",
       {{"B", Imf::HALF}, {"G", Imf::FLOAT}, {"R", Imf::HALF}},
       0,
       {"Unable to handle mixed component types (color model = B/G/R)"},
       {}},
      {"xyz", {{"X", Imf::HALF}, {"Y", Imf::HALF}, {"Z", Imf::HALF}}, 0,
       {"Unsupported color model: X/Y/Z"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tntest::TempPath(std::string(c.name) + ".exr");
    WriteChannels(path, 9, 7, c.channels, Ramp);
    MessageLog log;
    BitmapPtr b = LoadFile(path);
    // The lists must match in full and in order, so an empty list also demands that the load stays
    // silent. The check comes before the branch because refused files have messages to compare
    // too.
    EXPECT_EQ(log.Texts(), c.messages);
    if (c.type == 0) {
      EXPECT_FALSE(b);
      continue;
    }
    ASSERT_TRUE(b);
    EXPECT_EQ(TOVANIC_GetImageType(b.get()), c.type);
    // There is one source per bitmap float, so the length of the list is also the pixel size that
    // At needs.
    const int n = static_cast<int>(c.sources.size());
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x)
        for (int k = 0; k < n; ++k) {
          const int source = c.sources[k];
          float want = source < 0 ? 0.0f : Ramp(x, y, source);
          // A HALF channel has already lost precision in the file: 0.01 is stored as about
          // 0.010002. The expected value goes through the same rounding, while FLOAT channels must
          // match at full precision.
          if (source >= 0 && c.channels[source].type == Imf::HALF) want = half(want);
          ASSERT_EQ(At(b.get(), x, y, k, n), want) << x << "," << y << "," << k;
        }
  }
}

// Luminance/chroma files go through OpenEXR's RGBA interface in blocks of 16 lines: 18 lines
// leave a last block of 2 (OpenEXR refuses an odd number of lines with 2 x 2 chroma).
TEST(ExrLoad, LuminanceChromaInBlocks) {
  const int w = 12, h = 18;
  const std::string path = tntest::TempPath("yc.exr");
  {
    std::vector<Imf::Rgba> pixels(w * h);
    // Green grows by 0.04 a line and reaches 0.04 * 17 = 0.68 on the last one, which is why the
    // final check can ask for more than 0.5 there.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pixels[y * w + x] = Imf::Rgba(0.05f * x, 0.04f * y, 0.5f, 1.0f);
    // WRITE_YC stores luminance and chroma without alpha, so an RGBF bitmap is expected although
    // the source pixels have an alpha of 1.
    Imf::RgbaOutputFile file(path.c_str(), w, h, Imf::WRITE_YC);
    file.setFrameBuffer(pixels.data(), 1, w);
    file.writePixels(h);
  }
  int ow = 0, oh = 0;
  // Subsampled chroma does not give the original colours back exactly. The reference is therefore
  // what OpenEXR decodes from the same file, not the pixels written above.
  const std::vector<Imf::Rgba> oracle = RgbaOf(path, &ow, &oh);
  MessageLog log;
  BitmapPtr b = LoadFile(path);
  ASSERT_TRUE(b);
  EXPECT_TRUE(log.Texts().empty());
  EXPECT_EQ(TOVANIC_GetImageType(b.get()), TOVANIC_IT_RGBF);
  ASSERT_EQ(TOVANIC_GetHeight(b.get()), h);
  int differing = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Imf::Rgba& p = oracle[y * w + x];
      differing += At(b.get(), x, y, 0, 3) != float(p.r) || At(b.get(), x, y, 1, 3) != float(p.g) ||
                   At(b.get(), x, y, 2, 3) != float(p.b);
    }
  EXPECT_EQ(differing, 0);
  // The last line is no longer black.
  EXPECT_GT(At(b.get(), 3, h - 1, 1, 3), 0.5f);
}

// A data window that does not start at (0, 0) lands at the bitmap's origin.
TEST(ExrLoad, DataWindowOffset) {
  const std::string path = tntest::TempPath("offset.exr");
  {
    // The display window is 20 x 20, but the data window runs from -3 to 6 and from 5 to 8. With
    // inclusive corners that is 10 x 4 pixels, the size the bitmap must have.
    Imf::Header header(Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(19, 19)),
                       Imath::Box2i(Imath::V2i(-3, 5), Imath::V2i(6, 8)));
    header.channels().insert("Y", Imf::Channel(Imf::FLOAT));
    std::vector<float> values(10 * 4);
    // Each value is its own index, y * 10 + x counted from the window's corner. Whole numbers this
    // small are exact in a float, so they can be compared with ==.
    for (int i = 0; i < 40; ++i) values[i] = static_cast<float>(i);
    Imf::FrameBuffer frame;
    // Slice::Make takes the address of the first pixel and works out the shifted base from the
    // window, so there is no pointer arithmetic here.
    frame.insert("Y", Imf::Slice::Make(Imf::FLOAT, values.data(), header.dataWindow()));
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(frame);
    file.writePixels(4);
  }
  BitmapPtr b = LoadFile(path);
  ASSERT_TRUE(b);
  ASSERT_EQ(TOVANIC_GetWidth(b.get()), 10);
  ASSERT_EQ(TOVANIC_GetHeight(b.get()), 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(At(b.get(), x, y, 0, 1), y * 10 + x);
}

// ---- Save ----------------------------------------------------------------------------------

BitmapPtr FloatPicture(TOVANIC_IMAGE_TYPE type, int w, int h) {
  // Any type other than FLOAT and RGBF is treated as four floats per pixel, so callers should pass
  // only these two or RGBAF.
  const int n = type == TOVANIC_IT_FLOAT ? 1 : type == TOVANIC_IT_RGBF ? 3 : 4;
  BitmapPtr b(TOVANIC_CreateBitmap(0, type, 0, 0, w, h, 32 * n, 0, 0, 0, 0));
  // Green of pixel (2, 1) is 0.026 + 0.021 + 0.1 = 0.147. Most such values have no exact half, so
  // a save that rounds can be told from one that keeps floats. The extra 0.2 sets alpha apart from
  // the even steps between the colours.
  for (int y = 0; y < h; ++y) {
    float* row = reinterpret_cast<float*>(TOVANIC_GetScanLineTopDown(b.get(), y));
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < n; ++c)
        row[x * n + c] = 0.013f * x + 0.021f * y + 0.1f * c + (c == 3 ? 0.2f : 0.0f);
  }
  return b;
}

std::string SaveFile(TovanicBitmap* b, int flags, const std::string& name, bool* ok) {
  const std::string path = tntest::TempPath(name + ".exr");
  // The mode allows reading and seeking back as well as writing, and it empties an earlier file of
  // the same name.
  FILE* f = fopen(path.c_str(), "w+b");
  TovanicIO io;
  SetFileIO(&io);
  *ok = Exr().save_proc(&io, b, f, -1, flags, nullptr, 0);
  // Closing flushes the stream, so the returned path can be opened at once by another reader. The
  // path is returned for a failed save too, and callers have to look at ok.
  fclose(f);
  return path;
}

// Error output is merged into the text so that a failure of exrheader shows up where the tests
// print the header.
std::string Header(const std::string& path) {
  return tntest::RunOutput("exrheader " + tntest::Quote(path) + " 2>&1");
}

TEST(ExrSave, FlagsChooseCompressionAndChannelType) {
  struct Case {
    int flags;
    TOVANIC_IMAGE_TYPE type;
    const char* compression;
    const char* channel;  // as exrheader prints a channel
  };
  // Bit 0x1 selects 32-bit channels and the other bits the compression, with piz when none is
  // given. In the 0x6 case the bits for none and zip are both set, and none wins.
  const Case cases[] = {
      {0, TOVANIC_IT_RGBF, "piz", "R, 16-bit floating-point"},
      {0x6, TOVANIC_IT_RGBF, "none", "R, 16-bit floating-point"},
      {0x4, TOVANIC_IT_RGBAF, "zip", "A, 16-bit floating-point"},
      {0x8, TOVANIC_IT_RGBF, "piz", "G, 16-bit floating-point"},
      {0x10, TOVANIC_IT_RGBF, "pxr24", "B, 16-bit floating-point"},
      {0x20, TOVANIC_IT_RGBF, "b44", "R, 16-bit floating-point"},
      {0x1, TOVANIC_IT_RGBF, "piz", "R, 32-bit floating-point"},
      {0x3, TOVANIC_IT_FLOAT, "none", "Y, 32-bit floating-point"},
      {0x1, TOVANIC_IT_RGBAF, "piz", "A, 32-bit floating-point"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    BitmapPtr b = FloatPicture(c.type, 21, 13);
    // The copy spans stride * height bytes, so padding at the row ends is compared as well.
    const std::vector<uint8_t> before = [&] {
      std::vector<uint8_t> v(b->bits, b->bits + static_cast<size_t>(b->stride) * 13);
      return v;
    }();
    MessageLog log;
    bool ok = false;
    const std::string path = SaveFile(b.get(), c.flags, "save", &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(log.Texts().empty());
    const std::string header = Header(path);
    EXPECT_NE(header.find(std::string("compression (type compression): ") + c.compression),
              std::string::npos)
        << header;
    EXPECT_NE(header.find(c.channel), std::string::npos) << header;
    // The bitmap's rows are as they were (a FLOAT save flips them and back).
    EXPECT_EQ(memcmp(before.data(), b->bits, before.size()), 0);
    // The values, as OpenEXR reads them, are the bitmap's (rounded to half).
    const bool asFloat = (c.flags & 1) != 0;
    const int n = c.type == TOVANIC_IT_FLOAT ? 1 : c.type == TOVANIC_IT_RGBF ? 3 : 4;
    Imf::InputFile file(path.c_str());
    // Each pixel takes four floats whatever the bitmap type, which keeps the strides at 16 and 16
    // * 21 bytes. The picture has no negative values, so a sample that OpenEXR never filled stays
    // at -1 and counts as differing.
    std::vector<float> values(21 * 13 * 4, -1);
    Imf::FrameBuffer frame;
    const char* names[4] = {"R", "G", "B", "A"};
    // Asking for FLOAT slices makes OpenEXR widen half channels while reading, so one buffer
    // serves both kinds of file. A single-channel picture is stored under the name Y.
    for (int k = 0; k < n; ++k)
      frame.insert(n == 1 ? "Y" : names[k],
                   Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(values.data() + k), 16, 16 * 21));
    file.setFrameBuffer(frame);
    file.readPixels(0, 12);
    int differing = 0;
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 21; ++x)
        for (int k = 0; k < n; ++k) {
          const float v = At(b.get(), x, y, k, n);
          // The half bitmaps are compared after the same rounding that the save applies. Without
          // it nearly every sample would differ in its last bits.
          const float want = asFloat ? v : float(half(v));
          const float got = values[(y * 21 + x) * 4 + k];
          // B44 and PXR24 are lossy.
          const bool lossy = (c.flags & 0x30) != 0 && !(c.flags & 0xE);
          // The tolerance has a relative and a fixed part: for 0.5 it is 0.01 + 0.02 = 0.03. The
          // fixed part keeps it usable for values near zero.
          differing += lossy ? std::fabs(got - want) > 0.02f * std::fabs(want) + 0.02f : got != want;
        }
    EXPECT_EQ(differing, 0);
    // And our load gives the values back.
    BitmapPtr back = LoadFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(TOVANIC_GetImageType(back.get()), c.type);
  }
}

TEST(ExrSave, LuminanceChroma) {
  struct Refusal {
    int flags;
    TOVANIC_IMAGE_TYPE type;
    int width;
    const char* message;
  };
  // Each row breaks one condition only: an odd width, 32-bit channels asked for together with
  // 0x40, or a bitmap with a single channel. The height of 20 is even, so it never causes the
  // refusal.
  const Refusal refusals[] = {
      {0x40, TOVANIC_IT_RGBF, 101, "EXR_LC compression only works when the width and height are a multiple of 2"},
      {0x41, TOVANIC_IT_RGBF, 100, "EXR_LC compression is only available with RGB[A]F images"},
      {0x40, TOVANIC_IT_FLOAT, 100, "EXR_LC compression is only available with RGB[A]F images"},
  };
  for (const Refusal& r : refusals) {
    BitmapPtr b = FloatPicture(r.type, r.width, 20);
    MessageLog log;
    bool ok = true;
    SaveFile(b.get(), r.flags, "lc_refused", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.Texts(), std::vector<std::string>{r.message});
  }
  // A smooth picture written as Y, RY, BY: ImageMagick reads it back close to the RGB.
  BitmapPtr b = FloatPicture(TOVANIC_IT_RGBF, 40, 24);
  bool ok = false;
  const std::string path = SaveFile(b.get(), 0x40, "lc", &ok);
  ASSERT_TRUE(ok);
  const std::string header = Header(path);
  EXPECT_NE(header.find("BY, 16-bit floating-point, sampling 2 2"), std::string::npos) << header;
  EXPECT_NE(header.find("Y, 16-bit floating-point, sampling 1 1"), std::string::npos) << header;
  // ImageMagick's text output keeps the linear values (its raw RGB output is sRGB-encoded).
  std::istringstream lines(tntest::RunOutput(std::string(tntest::kConvert) + " " +
                                             tntest::Quote(path) + " -depth 16 txt:- 2>/dev/null"));
  std::string line;
  double worst = 0;
  int pixels = 0;
  while (std::getline(lines, line)) {
    int x, y, r, g, bl;
    // Lines without a position and three integers, such as the comment line at the top of the text
    // output, are skipped.
    if (sscanf(line.c_str(), "%d,%d: (%d,%d,%d", &x, &y, &r, &g, &bl) != 5) continue;
    ++pixels;
    const int got[3] = {r, g, bl};
    // The brightest sample is 0.013 * 39 + 0.021 * 23 + 0.2 = 1.19, but the 16-bit text ends at
    // 65535. The expected value is therefore capped at 1 before the two are compared.
    for (int c = 0; c < 3; ++c)
      worst = std::max(worst, std::fabs(got[c] / 65535.0 - std::min(1.0f, At(b.get(), x, y, c, 3))));
  }
  // Without the count, output that could not be parsed would leave worst at 0 and the test would
  // pass having compared nothing.
  EXPECT_EQ(pixels, 40 * 24);
  // Half precision and chroma at half resolution cost some accuracy, so the result only has to be
  // close.
  EXPECT_LT(worst, 0.03);
}

TEST(ExrSave, ThumbnailBecomesThePreviewOrAWarning) {
  BitmapPtr b = FloatPicture(TOVANIC_IT_RGBF, 16, 12);
  BitmapPtr thumb32(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 8, 6, 32, 0, 0, 0, 0));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      uint8_t* p = TOVANIC_GetScanLineTopDown(thumb32.get(), y) + 4 * x;
      // Blue depends on the column and green on the row, so a flipped or shifted preview cannot
      // match. The largest values, 210 and 200, fit in a byte.
      p[0] = static_cast<uint8_t>(x * 30), p[1] = static_cast<uint8_t>(y * 40), p[2] = 200, p[3] = 255;
    }
  TOVANIC_SetThumbnail(b.get(), thumb32.get());
  MessageLog log;
  bool ok = false;
  std::string path = SaveFile(b.get(), 0, "with_preview", &ok);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(log.Texts().empty());
  EXPECT_NE(Header(path).find("preview (type preview): 8 by 6 pixels"), std::string::npos);
  BitmapPtr back = LoadFile(path);
  ASSERT_TRUE(back);
  ASSERT_NE(TOVANIC_GetThumbnail(back.get()), nullptr);
  // Preview pixels are stored as plain 8-bit values, so they must return unchanged. Only the 8 * 4
  // = 32 pixel bytes of each row are compared.
  for (int y = 0; y < 6; ++y)
    EXPECT_EQ(memcmp(TOVANIC_GetScanLineTopDown(TOVANIC_GetThumbnail(back.get()), y),
                     TOVANIC_GetScanLineTopDown(thumb32.get(), y), 32),
              0);

  // A thumbnail of 24 bits is no reason to refuse the picture: the save must succeed with a
  // warning and the header must have no preview.
  BitmapPtr thumb24(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 2, 0, 8, 6, 24, 0, 0, 0, 0));
  TOVANIC_SetThumbnail(b.get(), thumb24.get());
  MessageLog log2;
  path = SaveFile(b.get(), 0, "no_preview", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(log2.Texts(), std::vector<std::string>{
                              "Warning: attached thumbnail cannot be written to output file "
                              "(invalid format) - Thumbnail saving aborted"});
  EXPECT_EQ(Header(path).find("preview (type preview)"), std::string::npos);
}

// Holds the byte limit for the write procedure in the next test. That lambda is assigned to a
// plain function pointer and so cannot capture the loop variable.
int64_t& Room() {
  static int64_t room = 0;
  return room;
}

TEST(ExrSave, RefusalsAndShortWrites) {
  MessageLog log;
  BitmapPtr rgb(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 2, 0, 8, 8, 24, 0, 0, 0, 0));
  bool ok = true;
  SaveFile(rgb.get(), 0, "refused", &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(log.Texts(), std::vector<std::string>{
                             "Cannot save: invalid data type.\nConvert the image to float before "
                             "saving as OpenEXR."});
  TovanicIO io;
  SetMemoryIO(&io);
  // A null bitmap must be refused before the stream is touched, since the handle passed here is
  // null as well.
  EXPECT_FALSE(Exr().save_proc(&io, nullptr, nullptr, -1, 0, nullptr, 0));
  // A stream that stops taking bytes: false, the bitmap's rows unchanged.
  BitmapPtr b = FloatPicture(TOVANIC_IT_RGBAF, 50, 40);
  std::vector<uint8_t> before(b->bits, b->bits + static_cast<size_t>(b->stride) * 40);
  // Only this local TovanicIO gets the limited writer, so other tests keep the normal one.
  io.write_proc = [](void* buffer, unsigned size, unsigned count, void* handle) -> unsigned {
    TovanicMemory* m = static_cast<TovanicMemory*>(handle);
    // A write that would end past the limit is refused whole: at position 96 with a limit of 100,
    // 8 bytes would end at 104 and 0 is returned. The test is on the position, so bytes below the
    // limit can still be rewritten. The cast makes the product 64 bits wide.
    if (m->position + static_cast<int64_t>(size) * count > Room()) return 0;
    return _MemoryWriteProc(buffer, size, count, handle);
  };
  // Flags 0x3 ask for uncompressed 32-bit channels, so the pixels alone need 50 * 40 * 16 = 32000
  // bytes and even the largest limit falls far short.
  for (int64_t limit : {int64_t{0}, int64_t{100}, int64_t{2000}}) {
    Room() = limit;
    TovanicMemory* stream = TOVANIC_OpenMemory(nullptr, 0);
    // Clearing first makes sure that the message found after the save belongs to this limit and
    // not to an earlier round.
    codectest::Messages().clear();
    EXPECT_FALSE(Exr().save_proc(&io, b.get(), stream, -1, 0x3, nullptr, 0)) << limit;
    TOVANIC_CloseMemory(stream);
    EXPECT_FALSE(codectest::Messages().empty());
    EXPECT_EQ(memcmp(before.data(), b->bits, before.size()), 0);
  }
}

// ---- Damaged files -------------------------------------------------------------------------

std::vector<std::string> SweepFixtures() {
  // The order of the entries matters: the preview file is made from paths[0] and the tiled one
  // from paths[3]. New fixtures belong at the end, or these indexes have to change.
  std::vector<std::string> paths;
  // The name is added before its file exists, and the code after each call writes to paths.back().
  // The inner blocks close each file before a tool or a test reads it.
  auto add = [&](const std::string& name) { paths.push_back(tntest::TempPath(name)); };
  add("sweep_rgba.exr");
  {
    std::vector<Imf::Rgba> pixels(6 * 4, Imf::Rgba(0.5f, 0.25f, 0.125f, 1.0f));
    Imf::RgbaOutputFile file(paths.back().c_str(), 6, 4, Imf::WRITE_RGBA);
    file.setFrameBuffer(pixels.data(), 1, 6);
    file.writePixels(4);
  }
  add("sweep_yc.exr");
  {
    std::vector<Imf::Rgba> pixels(4 * 4, Imf::Rgba(0.2f, 0.4f, 0.6f, 1.0f));
    Imf::Header header(4, 4);
    header.compression() = Imf::ZIP_COMPRESSION;
    Imf::RgbaOutputFile file(paths.back().c_str(), header, Imf::WRITE_YC);
    file.setFrameBuffer(pixels.data(), 1, 4);
    file.writePixels(4);
  }
  add("sweep_plain_yc.exr");  // uncompressed, chroma on every second line and column
  {
    std::vector<Imf::Rgba> pixels(4 * 4, Imf::Rgba(0.3f, 0.5f, 0.7f, 1.0f));
    Imf::Header header(4, 4);
    header.compression() = Imf::NO_COMPRESSION;
    Imf::RgbaOutputFile file(paths.back().c_str(), header, Imf::WRITE_YC);
    file.setFrameBuffer(pixels.data(), 1, 4);
    file.writePixels(4);
  }
  add("sweep_float.exr");
  WriteChannels(paths.back(), 5, 3, {{"Y", Imf::FLOAT}}, Ramp);
  add("sweep_preview.exr");
  codectest::MustRun("exrmakepreview -w 2 " + tntest::Quote(paths[0]) + " " + tntest::Quote(paths.back()));
  add("sweep_tiled.exr");
  // Tiles of 4 x 4 over a 5 x 3 picture give two tiles across, both only partly covered by the
  // data window.
  codectest::MustRun("exrmaketiled -t 4 4 -z none " + tntest::Quote(paths[3]) + " " +
                     tntest::Quote(paths.back()));
  return paths;
}

TEST(ExrLoad, TruncatedFilesFailWithAMessage) {
  const std::string path = tntest::TempPath("whole.exr");
  WriteChannels(path, 30, 20, {{"B", Imf::HALF}, {"G", Imf::HALF}, {"R", Imf::HALF}}, Ramp);
  std::vector<uint8_t> bytes = tntest::ReadFile(path);
  // The header and the line offset table come first in the file, so they stay whole and only the
  // stored pixels at the end are cut.
  bytes.resize(bytes.size() - 40);
  MessageLog log;
  BitmapPtr b = codectest::LoadBytes(Exr(), bytes);
  EXPECT_FALSE(b);
  ASSERT_FALSE(log.Texts().empty());
}

// The data window's last column, patched in the header bytes.
void PatchDataWindowMaxX(std::vector<uint8_t>* bytes, int32_t maxX) {
  // An attribute starts with its name and its type, each ended by a zero byte. The literal adds a
  // zero of its own, which the sizeof kName - 1 below leaves out.
  static const char kName[] = "dataWindow\0box2i\0";
  const auto at = std::search(bytes->begin(), bytes->end(), kName, kName + sizeof kName - 1);
  // A failed ASSERT leaves only this function, so the caller goes on with unpatched bytes and the
  // test is already marked as failed.
  ASSERT_NE(at, bytes->end());
  // The + 4 steps over the attribute's size field. The box follows as xMin, yMin, xMax, yMax in 4
  // bytes each, which puts xMax 8 bytes into the value.
  const size_t value = static_cast<size_t>(at - bytes->begin()) + sizeof kName - 1 + 4;
  memcpy(bytes->data() + value + 8, &maxX, 4);
}

// Where the header of a single-part file ends (its line offset table starts).
size_t HeaderEnd(const std::vector<uint8_t>& bytes) {
  // The magic number and the version field take 4 bytes each, and the first attribute follows
  // them.
  size_t at = 8;
  // An empty name, a single zero byte, ends the list of attributes.
  while (at < bytes.size() && bytes[at] != 0) {
    // The two passes skip the name and then the type, each with its closing zero byte.
    for (int field = 0; field < 2; ++field) {
      while (at < bytes.size() && bytes[at] != 0) ++at;
      ++at;
    }
    uint32_t size = 0;
    if (at + 4 > bytes.size()) return bytes.size();
    memcpy(&size, bytes.data() + at, 4);
    // Steps over the size field and the value. The dataWindow attribute takes 11 + 6 + 4 + 16 = 37
    // bytes in all.
    at += 4 + size;
  }
  return at + 1;
}

// Uncompressed lines are used as stored: lines shorter than the data window (or the channel
// sampling) says must fail instead of leaving pixels OpenEXR never wrote.
TEST(ExrLoad, UncompressedLinesMustHoldTheDataWindow) {
  const std::string rgb = tntest::TempPath("plain_rgb.exr");
  {
    Imf::Header header(30, 20);
    header.compression() = Imf::NO_COMPRESSION;
    for (const char* c : {"B", "G", "R"}) header.channels().insert(c, Imf::Channel(Imf::HALF));
    std::vector<half> values(30 * 20, half(0.5f));
    Imf::FrameBuffer frame;
    // The three channels are read from the same buffer, so every sample in the file is 0.5.
    for (const char* c : {"B", "G", "R"})
      frame.insert(c, Imf::Slice(Imf::HALF, reinterpret_cast<char*>(values.data()), 2, 60));
    Imf::OutputFile file(rgb.c_str(), header);
    file.setFrameBuffer(frame);
    file.writePixels(20);
  }
  // Luminance/chroma: RY and BY sampled every second column and line; offset window.
  const std::string yc = tntest::TempPath("plain_yc.exr");
  {
    // The window from (-4, 2) to (13, 13) is 18 x 12. Its corner and its size are even, as 2 x 2
    // chroma sampling needs.
    Imf::Header header(Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(19, 19)),
                       Imath::Box2i(Imath::V2i(-4, 2), Imath::V2i(13, 13)));
    header.compression() = Imf::NO_COMPRESSION;
    std::vector<Imf::Rgba> pixels(18 * 12, Imf::Rgba(0.25f, 0.5f, 0.75f, 1.0f));
    Imf::RgbaOutputFile file(yc.c_str(), header, Imf::WRITE_YC);
    // Pixel (-4, 2) must fall on element 0: the base offset 4 - 36 plus -4 + 2 * 18 is 0.
    file.setFrameBuffer(pixels.data() + 4 - 2 * 18, 1, 18);
    file.writePixels(12);
  }
  for (const std::string& path : {rgb, yc}) {
    SCOPED_TRACE(path);
    std::vector<uint8_t> bytes = tntest::ReadFile(path);
    // The intact file has to load first, so that the failures below can be put down to the patch.
    ASSERT_TRUE(codectest::LoadBytes(Exr(), bytes));
    // A damaged offset table is rebuilt from the lines in file order.
    std::vector<uint8_t> noTable(bytes);
    const size_t table = HeaderEnd(noTable);
    ASSERT_LT(table + 8, noTable.size());
    // Table entries are 8 bytes, so only the first one is lost, and the line data after the table
    // is untouched.
    memset(noTable.data() + table, 0, 8);
    EXPECT_TRUE(codectest::LoadBytes(Exr(), noTable));
    std::vector<uint8_t> wide(bytes);
    // The RGB file now claims 4001 columns, or 24006 bytes a line with three halves per pixel,
    // while each stored line has 30 * 6 = 180.
    PatchDataWindowMaxX(&wide, 4000);
    MessageLog log;
    EXPECT_FALSE(codectest::LoadBytes(Exr(), wide));
    EXPECT_FALSE(log.Texts().empty());
  }
  // The mutated file of the fault: lines of 257 pixels under a data window 100001 wide.
  std::vector<uint8_t> bytes = tntest::ReadFile(rgb);
  // The last column is inclusive, so 100000 means 100001 columns, while the stored lines still
  // hold 30 pixels each.
  PatchDataWindowMaxX(&bytes, 100000);
  EXPECT_FALSE(codectest::LoadBytes(Exr(), bytes));
}

TEST(ExrLoad, ValidateAndRobustness) {
  // All four bytes of the OpenEXR magic number are needed: a stream that ends after three is
  // turned down, and so is one with a different fourth byte.
  EXPECT_TRUE(codectest::ValidateBytes(Exr(), {0x76, 0x2F, 0x31, 0x01}));
  EXPECT_FALSE(codectest::ValidateBytes(Exr(), {0x76, 0x2F, 0x31}));
  EXPECT_FALSE(codectest::ValidateBytes(Exr(), {0x76, 0x2F, 0x31, 0x02}));
  EXPECT_STREQ(Exr().extension_proc(), "exr");
  for (const std::string& path : SweepFixtures()) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> bytes = tntest::ReadFile(path);
    ASSERT_FALSE(bytes.empty());
    // A fixture that did not load intact would let the damaged variants fail early without
    // reaching the decoding code.
    ASSERT_TRUE(codectest::LoadBytes(Exr(), bytes));
    codectest::Sweep(Exr(), bytes, 0, bytes.size());
    codectest::Sweep(Exr(), bytes, 300, bytes.size(), bytes.size() + 1);
    // Header-only loads of ever longer prefixes, starting with an empty one, end the data at many
    // points in and after the header. The results are not checked, because a prefix that holds the
    // whole header may well load.
    for (size_t n = 0; n < bytes.size(); n += 7)
      codectest::LoadBytes(Exr(), std::vector<uint8_t>(bytes.begin(), bytes.begin() + n),
                           TOVANIC_LOAD_HEADER_ONLY);
  }
}

}  // namespace
