// Loads of opj_compress files through the J2K, JP2 and JP2STREAM plug-ins, against
// opj_decompress's decode of the same files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/raster/raster_helpers.h"
#include "imageplug/codecs/library/j2k/J2KCodec.h"
#include "imageplug/codecs/plugin_harness.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/MultiPage.h"
#include "imageplug/core/PluginRegistry.h"
#include "j2k_test_kit.h"

namespace {

using namespace j2ktest;
using codectest::MessageLog;

struct KindCase {
  const char* name;
  int bpp;
  int type;
  int alpha;  // expected alpha type
  size_t components;
};

const KindCase kKinds[] = {
    {"grey8", 8, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_NONE, 1},
    {"rgb8", 24, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_NONE, 3},
    {"rgba8", 32, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_STRAIGHT, 4},
    {"grey16", 16, TOVANIC_IT_UINT16, TOVANIC_ALPHA_NONE, 1},
    {"rgb16", 48, TOVANIC_IT_RGB16, TOVANIC_ALPHA_NONE, 3},
    {"rgba16", 64, TOVANIC_IT_RGBA16, TOVANIC_ALPHA_NONE, 4},
    {"grey12s", 16, TOVANIC_IT_UINT16, TOVANIC_ALPHA_NONE, 1},
    {"grey12u", 16, TOVANIC_IT_UINT16, TOVANIC_ALPHA_NONE, 1},
    {"grey10", 16, TOVANIC_IT_UINT16, TOVANIC_ALPHA_NONE, 1},
    {"grey4", 8, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_NONE, 1},
    {"grey1", 8, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_NONE, 1},
};

// Every lossless kind, as a code stream and as a JP2 file, through its own unit and through
// JP2STREAM: pixel-equal to opj_decompress.
TEST(J2KLoad, KindsEqualTheToolsDecode) {
  for (const KindCase& k : kKinds) {
    for (const char* ext : {"j2k", "jp2"}) {
      const std::string file = std::string(k.name) + "." + ext;
      const std::vector<Plane> planes = Oracle(file);
      ASSERT_FALSE(planes.empty()) << file;
      for (int format : {std::string(ext) == "j2k" ? kJ2K : kJP2, kJP2Stream}) {
        SCOPED_TRACE(file + " through format " + std::to_string(format));
        BitmapPtr b = Load(format, Fixture(file));
        ASSERT_TRUE(b);
        EXPECT_EQ(TOVANIC_GetBPP(b.get()), k.bpp);
        EXPECT_EQ(b->image_type, k.type);
        EXPECT_EQ(b->alpha_type, k.alpha);
        EXPECT_EQ(DecodeDifference(b.get(), planes, k.components), 0);
      }
    }
  }
}

// The values the precision rules give, at known pixels.
TEST(J2KLoad, PrecisionRules) {
  BitmapPtr twelve = Load(kJ2K, Fixture("grey12s.j2k"));
  ASSERT_TRUE(twelve);
  EXPECT_EQ(Stored(twelve.get(), 0, 0, 0), 0);      // -2048
  EXPECT_EQ(Stored(twelve.get(), 1, 0, 0), 65520);  // 2047

  BitmapPtr ten = Load(kJ2K, Fixture("grey10.j2k"));
  ASSERT_TRUE(ten);
  int top = 0;
  for (int x = 0; x < TOVANIC_GetWidth(ten.get()); ++x) top = std::max(top, Stored(ten.get(), x, 5, 0));
  EXPECT_GT(top, 255);
  EXPECT_LE(top, 1023);

  // Four bits stay 0..15 under a full grey ramp; one bit shows value 1 white.
  BitmapPtr four = Load(kJ2K, Fixture("grey4.j2k"));
  ASSERT_TRUE(four);
  EXPECT_EQ(TOVANIC_GetColorsUsed(four.get()), 256u);
  EXPECT_EQ(TOVANIC_GetColorType(four.get()), TOVANIC_CT_MINISBLACK);
  for (int x = 0; x < TOVANIC_GetWidth(four.get()); ++x) EXPECT_LE(Stored(four.get(), x, 3, 0), 15);
  BitmapPtr one = Load(kJP2, Fixture("grey1.jp2"));
  ASSERT_TRUE(one);
  const RGBQUAD* pal = TOVANIC_GetPalette(one.get());
  EXPECT_EQ(pal[0].rgbRed, 0);
  EXPECT_EQ(pal[1].rgbRed, 255);
  EXPECT_EQ(pal[1].rgbBlue, 255);
  EXPECT_EQ(pal[2].rgbGreen, 2);
  EXPECT_EQ(codectest::PixelRgb(one.get(), 0, 0).r, Stored(one.get(), 0, 0, 0) ? 255 : 0);
}

// Sub-sampled chroma without a colour space is read as sYCC: RGB at the luma size, within 1
// of opj_decompress, also for odd sizes.
TEST(J2KLoad, SubsampledChromaBecomesRgb) {
  for (const char* name : {"sub420.j2k", "sub422.j2k"}) {
    SCOPED_TRACE(name);
    MessageLog log;
    BitmapPtr b = Load(kJ2K, Fixture(name));
    ASSERT_TRUE(b);
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), 24);
    EXPECT_EQ(TOVANIC_GetWidth(b.get()), 45);
    EXPECT_EQ(TOVANIC_GetHeight(b.get()), 33);
    EXPECT_LE(DecodeDifference(b.get(), Oracle(name), 3), 1);
    EXPECT_TRUE(log.Texts().empty());

    // The header tells the same size and depth, without the one-component warning.
    MessageLog headerLog;
    BitmapPtr header = Load(kJ2K, Fixture(name), TOVANIC_LOAD_HEADER_ONLY);
    ASSERT_TRUE(header);
    EXPECT_FALSE(TOVANIC_HasPixels(header.get()));
    EXPECT_EQ(TOVANIC_GetBPP(header.get()), 24);
    EXPECT_EQ(TOVANIC_GetWidth(header.get()), 45);
    EXPECT_TRUE(headerLog.Texts().empty());
  }
}

TEST(J2KLoad, ComponentAndPrecisionLimits) {
  {
    MessageLog log;
    BitmapPtr b = Load(kJ2K, Fixture("grey_alpha.j2k"));
    ASSERT_TRUE(b);
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), 8);
    EXPECT_EQ(DecodeDifference(b.get(), Oracle("grey_alpha.j2k"), 1), 0);
    ASSERT_EQ(codectest::Messages().size(), 1u);
    EXPECT_EQ(codectest::Messages()[0].first, kJ2K);
    EXPECT_EQ(codectest::Messages()[0].second,
              "Warning: image contains 2 greyscale components. Only the first will be loaded.\n");
  }
  for (int flags : {0, TOVANIC_LOAD_HEADER_ONLY}) {
    MessageLog log;
    EXPECT_FALSE(Load(kJ2K, Fixture("grey17.j2k"), flags));
    ASSERT_FALSE(log.Texts().empty());
    EXPECT_EQ(log.Texts().back(), "Unsupported format");
  }
}

// A unit refuses the other unit's signature without a word; JP2STREAM takes both.
TEST(J2KLoad, SignaturesRouteTheLoad) {
  struct Case {
    int format;
    const char* file;
    bool loads;
  };
  const Case cases[] = {
      {kJ2K, "rgb8.jp2", false},      {kJP2, "rgb8.j2k", false},
      {kJ2K, "rgb8.j2k", true},       {kJP2, "rgb8.jp2", true},
      {kJP2Stream, "rgb8.jp2", true}, {kJP2Stream, "rgb8.j2k", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    MessageLog log;
    BitmapPtr b = Load(c.format, Fixture(c.file));
    EXPECT_EQ(static_cast<bool>(b), c.loads);
    if (!c.loads) {
      EXPECT_TRUE(log.Texts().empty());
    }
  }
  MessageLog log;
  EXPECT_FALSE(Load(kJP2Stream, std::vector<uint8_t>(40, 0x47)));
  EXPECT_TRUE(log.Texts().empty());

  // Through the registry: detected by signature, loaded, and the other unit refused.
  for (const char* file : {"rgb8.j2k", "rgb8.jp2"}) {
    std::vector<uint8_t> bytes = Fixture(file);
    TovanicMemory* stream = codectest::OpenBytes(bytes);
    const int detected = TOVANIC_GetFileTypeFromMemory(stream, 0);
    EXPECT_EQ(detected, std::string(file).find("j2k") != std::string::npos ? kJ2K : kJP2);
    BitmapPtr b(TOVANIC_LoadFromMemory(static_cast<TOVANIC_FORMAT>(detected), stream, false,
                                       false, false, false, false, nullptr, 1.0f));
    EXPECT_TRUE(b);
    TOVANIC_CloseMemory(stream);
  }
}

TEST(J2KLoad, HeaderOnly) {
  for (int format : {kJ2K, kJP2}) {
    BitmapPtr b = Load(format, Fixture(format == kJ2K ? "rgb16.j2k" : "rgb16.jp2"),
                       TOVANIC_LOAD_HEADER_ONLY);
    ASSERT_TRUE(b);
    EXPECT_FALSE(TOVANIC_HasPixels(b.get()));
    EXPECT_EQ(TOVANIC_GetWidth(b.get()), 45);
    EXPECT_EQ(TOVANIC_GetHeight(b.get()), 33);
    EXPECT_EQ(b->image_type, TOVANIC_IT_RGB16);
  }
  // JP2STREAM decodes anyway.
  BitmapPtr b = Load(kJP2Stream, Fixture("rgb8.jp2"), TOVANIC_LOAD_HEADER_ONLY);
  ASSERT_TRUE(b);
  EXPECT_TRUE(TOVANIC_HasPixels(b.get()));
  EXPECT_EQ(DecodeDifference(b.get(), Oracle("rgb8.jp2"), 3), 0);
}

// A code stream cut inside its tile data decodes as far as the data goes, like
// opj_decompress -allow-partial; OpenJPEG's complaints arrive as finished texts.
TEST(J2KLoad, TruncatedCodestream) {
  MessageLog log;
  BitmapPtr b = Load(kJ2K, Fixture("cut.j2k"));
  ASSERT_TRUE(b);
  EXPECT_EQ(DecodeDifference(b.get(), Oracle("cut.j2k"), 3), 0);
  EXPECT_GT(DecodeDifference(b.get(), Oracle("big.j2k"), 3), 0);
  ASSERT_FALSE(log.Texts().empty());
  for (const auto& m : codectest::Messages()) {
    EXPECT_EQ(m.first, kJ2K);
    EXPECT_TRUE(m.second.rfind("Error: ", 0) == 0 || m.second.rfind("Warning: ", 0) == 0)
        << m.second;
  }
}

// Pictures whose decoding buffers would far exceed the picture are decoded window by window
// into the bitmap: the result is the tool's whole decode, for one tile and for many tiles, as
// a code stream and as a JP2 file.
TEST(J2KLoad, LargePicturesDecodeByWindows) {
  const std::string png = tntest::TempPath("large.png");
  ASSERT_EQ(tntest::Run(std::string(tntest::kPython) +
                        " -c 'import numpy as np; from PIL import Image\n"
                        "y, x = np.mgrid[0:1000, 0:1400]\n"
                        "a = np.dstack([x % 251, y % 241, (x * y) % 239]).astype(np.uint8)\n"
                        "Image.fromarray(a).save(\"" + png + "\")'"),
            0);
  struct Case {
    const char* name;
    const char* options;
  } cases[] = {{"large_one_tile.j2k", ""}, {"large_tiles.j2k", "-t 700,500"},
               {"large_one_tile.jp2", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tntest::TempPath(c.name);
    ASSERT_EQ(tntest::Run("opj_compress -i " + tntest::Quote(png) + " -o " + tntest::Quote(path) +
                          " " + c.options + " >/dev/null 2>&1"),
              0);
    const std::vector<uint8_t> bytes = tntest::ReadFile(path);
    const std::string ext = std::string(c.name).substr(std::string(c.name).size() - 3);
    const std::vector<Plane> planes = DecodeWithTool(bytes, ext);
    ASSERT_EQ(planes.size(), 3u);
    BitmapPtr b = Load(ext == "j2k" ? kJ2K : kJP2, bytes);
    ASSERT_TRUE(b);
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), 24);
    EXPECT_EQ(DecodeDifference(b.get(), planes, 3), 0);
    if (std::string(c.options).empty()) continue;
    // The windows on four threads, their texts held until each pass is known to stand.
    TOVANIC_SetThreadingOptions(4);
    MessageLog log;
    BitmapPtr threaded = Load(kJ2K, bytes);
    TOVANIC_SetThreadingOptions(1);
    ASSERT_TRUE(threaded);
    EXPECT_EQ(DecodeDifference(threaded.get(), planes, 3), 0);
    EXPECT_TRUE(log.Texts().empty());
  }
}

// JP2STREAM's four-component modes; the core's load bits do not change the mode.
TEST(J2KLoad, StreamFourComponentModes) {
  for (const char* file : {"four.j2k", "four.jp2"}) {
    const std::vector<Plane> p = Oracle(file);
    ASSERT_EQ(p.size(), 4u);
    struct Case {
      int flags;
      int mode;  // -1, 0, 1, 2, or 3 for "pixels stay zero"
    };
    const Case cases[] = {
        {-1, -1}, {0, 0}, {1, 1}, {2, 2}, {3, 3},
        {TOVANIC_LOAD_HEADER_ONLY | 1, 1}, {TOVANIC_LOAD_KEEP_CMYK | 2, 2},
        {TOVANIC_LOAD_APPLY_ICC, 0}, {TOVANIC_LOAD_HEADER_ONLY, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(file) + " flags " + std::to_string(c.flags));
      BitmapPtr b = Load(kJP2Stream, Fixture(file), c.flags);
      ASSERT_TRUE(b);
      ASSERT_EQ(TOVANIC_GetBPP(b.get()), 32);
      int wrong = 0;
      for (int y = 0; y < p[0].height; ++y)
        for (int x = 0; x < p[0].width; ++x) {
          const int v0 = p[0].at(x, y), v1 = p[1].at(x, y), v2 = p[2].at(x, y), v3 = p[3].at(x, y);
          int want[4] = {0, 0, 0, 0};
          unsigned char r = 0, g = 0, bl = 0;
          switch (c.mode) {
            case -1:
              want[0] = v0, want[1] = v1, want[2] = v2, want[3] = v3;
              break;
            case 0:
              want[0] = v2, want[1] = v1, want[2] = v0, want[3] = v3;
              break;
            case 1:
            case 2: {
              auto in = [&c](int v) { return static_cast<unsigned char>(c.mode == 2 ? 255 - v : v); };
              CMYKToRGB8(in(v0), in(v1), in(v2), in(v3), r, g, bl);
              want[0] = bl, want[1] = g, want[2] = r, want[3] = 255;
              break;
            }
            default:
              break;
          }
          for (int k = 0; k < 4; ++k) wrong += Stored(b.get(), x, y, k) != want[k];
        }
      EXPECT_EQ(wrong, 0);
    }
    // The file's own unit reads four components as RGBA.
    BitmapPtr own = Load(std::string(file).find("j2k") != std::string::npos ? kJ2K : kJP2,
                         Fixture(file));
    ASSERT_TRUE(own);
    EXPECT_EQ(DecodeDifference(own.get(), p, 4), 0);
  }
}

TEST(J2KLoad, ThreadCountIsLimited) {
  struct Case {
    int set;
    int codec;
  };
  for (const Case& c : {Case{1, 1}, Case{0, 1}, Case{4, 4}, Case{8, 8}, Case{20, 8}}) {
    TOVANIC_SetThreadingOptions(c.set);
    EXPECT_EQ(tovanic::j2k::CodecThreads(), c.codec) << c.set;
  }
  TOVANIC_SetThreadingOptions(4);
  BitmapPtr b = Load(kJ2K, Fixture("big.j2k"));
  TOVANIC_SetThreadingOptions(1);
  ASSERT_TRUE(b);
  EXPECT_EQ(DecodeDifference(b.get(), Oracle("big.j2k"), 3), 0);
}

// A file that starts inside a larger stream: OpenJPEG's offsets count from where the handle was.
TEST(J2KLoad, FileInsideALargerStream) {
  for (const char* file : {"rgb8.jp2", "tiled.j2k"}) {
    SCOPED_TRACE(file);
    std::vector<uint8_t> bytes(37, 0xA5);
    const std::vector<uint8_t> body = Fixture(file);
    bytes.insert(bytes.end(), body.begin(), body.end());
    const bool jp2 = std::string(file).find("jp2") != std::string::npos;
    BitmapPtr b = Load(jp2 ? kJP2 : kJ2K, bytes, 0, 37);
    ASSERT_TRUE(b);
    EXPECT_EQ(DecodeDifference(b.get(), Oracle(file), jp2 ? 3 : 1), 0);
  }
}

}  // namespace

// A file opened for appending serves its picture's header as often as the page is selected:
// each load reads the stream from its start again.
TEST(J2KLoad, PageSelectedAgain) {
  for (const char* file : {"rgb16.j2k", "rgb16.jp2", "cut.j2k"}) {
    SCOPED_TRACE(file);
    const std::string path = tntest::TempPath(std::string("again_") + file);
    tntest::WriteFile(path, Fixture(file));
    BitmapPtr once = Load(std::string(file).find(".jp2") != std::string::npos ? kJP2 : kJ2K,
                          Fixture(file), TOVANIC_LOAD_HEADER_ONLY);
    ASSERT_TRUE(once);
    TOVANIC_FORMAT format = TOVANIC_FORMAT_UNKNOWN;
    TovanicBitmap* record = TOVANIC_LoadAppendU(&format, path.c_str());
    ASSERT_NE(record, nullptr);
    for (int k = 0; k < 4; ++k) {
      BitmapPtr page(TOVANIC_SelectPage(record, 0, k % 2 == 1));
      ASSERT_TRUE(page) << "selection " << k;
      EXPECT_EQ(TOVANIC_GetWidth(page.get()), TOVANIC_GetWidth(once.get()));
      EXPECT_EQ(TOVANIC_GetHeight(page.get()), TOVANIC_GetHeight(once.get()));
      EXPECT_EQ(page->image_type, once->image_type);
    }
    TOVANIC_Unload(record);
  }
}
