// TIFF loading: files from tiffcp, tifffile, Pillow and ImageMagick loaded pixel-equal to
// libtiff's RGBA reader (tiff2rgba) or to the samples tifffile reads; the bitmap type and
// read method of each layout; layouts written here with libtiff (CMYK and RGB with extra
// samples, 12-bit samples, LogLuv); pages and damaged chains; damaged and cut strips;
// resolution; header-only loads.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imageplug/core/LoadSave.h"
#include "imageplug/core/MultiPage.h"
#include "imageplug/core/TovanicIO.h"
#include "tiff_test_support.h"

using codectest::BitmapPtr;
using tifftest::Fixture;
using tifftest::LoadFirst;
using tifftest::OpenTiff;

namespace {

// How the loaded pixels are checked.
enum class Oracle {
  kRgba,     // NAME.rgba from tiff2rgba: colours (alpha ignored)
  kRgbaRaw,  // NAME.raw: R, G, B, A from tifffile, alpha included
  kRgbRaw,   // NAME.raw: R, G, B
  kRows,     // NAME.raw: the bitmap's rows exactly
  kNone,
};

// Largest colour difference against R, G, B (3) or R, G, B, A (4) bytes.
int MaxDiff(TovanicBitmap* b, const std::vector<uint8_t>& expected, int channels, bool alpha) {
  const int w = TOVANIC_GetWidth(b), h = TOVANIC_GetHeight(b);
  if (expected.size() != static_cast<size_t>(w) * h * channels) return 1000;
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t p[4];
      codectest::Bgra(b, x, y, p);
      const uint8_t* e = expected.data() + (static_cast<size_t>(y) * w + x) * channels;
      worst = std::max({worst, std::abs(p[2] - e[0]), std::abs(p[1] - e[1]), std::abs(p[0] - e[2]),
                        alpha ? std::abs(p[3] - e[3]) : 0});
    }
  return worst;
}

void Check(TovanicBitmap* b, const std::string& name, Oracle oracle) {
  switch (oracle) {
    case Oracle::kRgba:
      EXPECT_EQ(MaxDiff(b, Fixture(name + ".rgba"), 4, false), 0);
      break;
    case Oracle::kRgbaRaw:
      EXPECT_EQ(MaxDiff(b, Fixture(name + ".raw"), 4, true), 0);
      break;
    case Oracle::kRgbRaw:
      EXPECT_EQ(MaxDiff(b, Fixture(name + ".raw"), 3, false), 0);
      break;
    case Oracle::kRows:
      EXPECT_TRUE(tifftest::Rows(b) == Fixture(name + ".raw"));
      break;
    case Oracle::kNone:
      break;
  }
}

struct Case {
  const char* name;
  int type;  // expected image type, 0 for a refusal
  int bpp;
  Oracle oracle;
  const char* message;  // expected message of a refusal
};

// ---- Tool files ----------------------------------------------------------------------------

TEST(TiffLoad, ToolFilesMatchTheRgbaReaderAndTifffile) {
  const Case cases[] = {
      // compressions, strips, tiles, planes and BigTIFF of one RGB picture (tiffcp)
      {"c_none", 1, 24, Oracle::kRgba, nullptr},
      {"c_lzw", 1, 24, Oracle::kRgba, nullptr},
      {"c_lzw_pred", 1, 24, Oracle::kRgba, nullptr},
      {"c_zip", 1, 24, Oracle::kRgba, nullptr},
      {"c_packbits", 1, 24, Oracle::kRgba, nullptr},
      {"c_jpeg", 1, 24, Oracle::kRgba, nullptr},  // YCbCr: the RGBA reader
      {"tiles", 1, 24, Oracle::kRgba, nullptr},
      {"tiles_jpeg", 1, 24, Oracle::kRgba, nullptr},
      {"separate", 1, 24, Oracle::kRgba, nullptr},
      {"bigtiff", 1, 24, Oracle::kRgba, nullptr},
      {"bigtiff_tiles", 1, 24, Oracle::kRgba, nullptr},
      // grey, bilevel (G3, G4, min-is-white and min-is-black) and palettes
      {"grey_lzw", 1, 8, Oracle::kRgba, nullptr},
      {"grey_tiles", 1, 8, Oracle::kRgba, nullptr},
      {"grey_jpeg", 1, 8, Oracle::kRgba, nullptr},
      {"grey_white", 1, 8, Oracle::kRgba, nullptr},
      {"grey4", 1, 4, Oracle::kRgba, nullptr},
      {"g3", 1, 1, Oracle::kRgba, nullptr},
      {"g3_2d", 1, 1, Oracle::kRgba, nullptr},
      {"g4", 1, 1, Oracle::kRgba, nullptr},
      {"g4_tiles", 1, 1, Oracle::kRgba, nullptr},
      {"g4_im", 1, 1, Oracle::kRgba, nullptr},
      {"pal8", 1, 8, Oracle::kRgbRaw, nullptr},
      {"pal4", 1, 4, Oracle::kRgba, nullptr},
  };
  codectest::StartCapture();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitmapPtr b = LoadFirst(Fixture(std::string(c.name) + ".tif"));
    ASSERT_TRUE(b);
    EXPECT_EQ(TOVANIC_GetImageType(b.get()), c.type);
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), c.bpp);
    Check(b.get(), c.name, c.oracle);
  }
  EXPECT_TRUE(tifftest::LoadMessages().empty());
}

// One table of layouts: the type each loads as, the method's result, or the refusal.
TEST(TiffLoad, TypeAndMethodOfEachLayout) {
  const Case cases[] = {
      // 16-bit grey keeps its samples: no inversion for min-is-white, signed loads as unsigned
      {"g16", TOVANIC_IT_UINT16, 16, Oracle::kRows, nullptr},
      {"g16_white", TOVANIC_IT_UINT16, 16, Oracle::kRows, nullptr},
      {"g16_signed", TOVANIC_IT_UINT16, 16, Oracle::kRows, nullptr},
      {"g16_tiles", TOVANIC_IT_UINT16, 16, Oracle::kRows, nullptr},
      {"rgb16", TOVANIC_IT_RGB16, 48, Oracle::kRows, nullptr},
      {"rgba16", TOVANIC_IT_RGBA16, 64, Oracle::kRows, nullptr},
      {"rgbf", TOVANIC_IT_RGBF, 96, Oracle::kRows, nullptr},
      // half floats widened to floats (tifffile and ImageMagick files)
      {"half", TOVANIC_IT_RGBF, 96, Oracle::kRows, nullptr},
      {"half_im", TOVANIC_IT_RGBF, 96, Oracle::kRows, nullptr},
      // 8-bit RGBA through strips and tiles stays 32 bits, opaque or not
      {"rgba8", 1, 32, Oracle::kRgbaRaw, nullptr},
      {"rgba8_tiles", 1, 32, Oracle::kRgbaRaw, nullptr},
      {"rgba8_opaque", 1, 32, Oracle::kRgbaRaw, nullptr},
      // through the RGBA reader an alpha of 255 everywhere gives 24 bits
      {"ga16_opaque", 1, 24, Oracle::kRgba, nullptr},
      // 4-bit RGB samples times 17
      {"rgb4", 1, 24, Oracle::kRgbRaw, nullptr},
      // CMYK stays CMYK
      {"cmyk", TOVANIC_IT_CMYK, 32, Oracle::kRows, nullptr},
      {"cmyka", TOVANIC_IT_CMYKA, 40, Oracle::kRows, nullptr},
      {"cmyk16", TOVANIC_IT_CMYK16, 64, Oracle::kRows, nullptr},
      // colour maps: 16-bit entries divided by 257, 8-bit ones kept
      {"cmap16", 1, 8, Oracle::kRgbRaw, nullptr},
      {"cmap8", 1, 8, Oracle::kRgbRaw, nullptr},
      // one-sample grey of 32-bit integers and floats and 64-bit floats keeps its samples
      {"gf32", TOVANIC_IT_FLOAT, 32, Oracle::kRows, nullptr},
      {"gi32", TOVANIC_IT_INT32, 32, Oracle::kRows, nullptr},
      {"gu32", TOVANIC_IT_UINT32, 32, Oracle::kRows, nullptr},
      {"gf64", TOVANIC_IT_DOUBLE, 64, Oracle::kRows, nullptr},
      // refusals
      {"half_separate", 0, 0, Oracle::kNone,
       "Unable to handle PLANARCONFIG_SEPARATE RGB half float images"},
      {"tiles_separate", 0, 0, Oracle::kNone, "Separated tiled TIFF images are not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    codectest::StartCapture();
    BitmapPtr b = LoadFirst(Fixture(std::string(c.name) + ".tif"));
    if (c.type == 0) {
      EXPECT_FALSE(b);
      EXPECT_EQ(tifftest::LoadMessages(), std::vector<std::string>{c.message});
      continue;
    }
    ASSERT_TRUE(b);
    EXPECT_TRUE(tifftest::LoadMessages().empty());
    EXPECT_EQ(TOVANIC_GetImageType(b.get()), c.type);
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), c.bpp);
    Check(b.get(), c.name, c.oracle);
  }
}

TEST(TiffLoad, AlphaTypesFollowExtraSamples) {
  BitmapPtr rgba = LoadFirst(Fixture("rgba8.tif"));
  ASSERT_TRUE(rgba);
  EXPECT_EQ(TOVANIC_GetAlphaType(rgba.get()), TOVANIC_ALPHA_STRAIGHT);
  EXPECT_TRUE(TOVANIC_IsTransparent(rgba.get()));
  BitmapPtr cmyk = LoadFirst(Fixture("cmyk.tif"));
  ASSERT_TRUE(cmyk);
  EXPECT_EQ(TOVANIC_GetAlphaType(cmyk.get()), TOVANIC_ALPHA_NONE);
}

// Grey with alpha: 8 bits with a grey palette whose alpha bytes carry each value's alpha,
// the last pixel of a value deciding; interleaved and separate planes alike.
TEST(TiffLoad, GreyWithAlphaFoldsAlphaIntoThePalette) {
  for (const char* name : {"ga8", "ga8_separate"}) {
    SCOPED_TRACE(name);
    BitmapPtr b = LoadFirst(Fixture(std::string(name) + ".tif"));
    ASSERT_TRUE(b);
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), 8);
    EXPECT_TRUE(tifftest::Rows(b.get()) == Fixture(std::string(name) + ".raw"));
    const std::vector<uint8_t> alpha = Fixture(std::string(name) + ".alpha");
    ASSERT_EQ(alpha.size(), 256u);
    const RGBQUAD* pal = TOVANIC_GetPalette(b.get());
    int wrong = 0;
    for (int i = 0; i < 256; ++i)
      wrong += pal[i].rgbRed != i || pal[i].rgbGreen != i || pal[i].rgbBlue != i ||
               pal[i].rgbReserved != alpha[i];
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(TOVANIC_IsTransparent(b.get()));
  }
}

// ---- Layouts written with libtiff ---------------------------------------------------------

struct Written {
  const char* name;
  tifftest::Layout layout;
};

// Samples of w x h pixels, channels each, of bits (8 or 16) per sample.
std::vector<uint8_t> Samples(uint32_t w, uint32_t h, int channels, int bits, uint64_t seed) {
  return tifftest::Noise(static_cast<size_t>(w) * h * channels * bits / 8, seed);
}

// The first keep samples of each pixel of samples-wide 8-bit pixels.
std::vector<uint8_t> FirstSamples(const std::vector<uint8_t>& px, int samples, int keep) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < px.size(); i += samples) out.insert(out.end(), &px[i], &px[i] + keep);
  return out;
}

// Six-sample CMYK without ExtraSamples keeps C, M, Y, K; five-sample 8-bit RGB keeps four
// samples in its 32-bit pixels. Striped and tiled, odd sizes so that the last tile of each
// row and the last rows are partial (the sanitizers watch every copy).
TEST(TiffLoad, ExtraSamplesAreDroppedWithinTheBitmapRow) {
  const uint32_t w = 37, h = 21;
  for (uint32_t tile : {0u, 16u}) {
    SCOPED_TRACE(tile ? "tiled" : "striped");
    {
      const auto px = Samples(w, h, 6, 8, 1 + tile);
      tifftest::Layout l;
      l.width = w, l.height = h, l.samples = 6, l.photometric = PHOTOMETRIC_SEPARATED;
      l.tile = tile, l.rowsPerStrip = 5;
      BitmapPtr b = LoadFirst(tifftest::WriteTiff(l, px));
      ASSERT_TRUE(b);
      EXPECT_EQ(TOVANIC_GetImageType(b.get()), TOVANIC_IT_CMYK);
      EXPECT_EQ(TOVANIC_GetBPP(b.get()), 32);
      EXPECT_TRUE(tifftest::Rows(b.get()) == FirstSamples(px, 6, 4));
    }
    {
      const auto px = Samples(w, h, 5, 8, 3 + tile);
      tifftest::Layout l;
      l.width = w, l.height = h, l.samples = 5, l.photometric = PHOTOMETRIC_RGB;
      l.extraSamples = {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED};
      l.tile = tile, l.rowsPerStrip = 4;
      BitmapPtr b = LoadFirst(tifftest::WriteTiff(l, px));
      ASSERT_TRUE(b);
      EXPECT_EQ(TOVANIC_GetImageType(b.get()), TOVANIC_IT_BITMAP);
      EXPECT_EQ(TOVANIC_GetBPP(b.get()), 32);
      EXPECT_EQ(MaxDiff(b.get(), FirstSamples(px, 5, 4), 4, true), 0);
    }
  }
}

TEST(TiffLoad, UnloadableDepthsAreRefusedWithTheirMessages) {
  codectest::StartCapture();
  {
    // 12-bit RGB keeps the strip method, which cannot take it.
    tifftest::Layout l;
    l.width = 10, l.height = 4, l.samples = 3, l.bits = 12, l.photometric = PHOTOMETRIC_RGB;
    const auto file = tifftest::WriteTiff(l, tifftest::Noise(10 * 4 * 36 / 8 + 4 * 1, 5));
    ASSERT_FALSE(file.empty());
    EXPECT_FALSE(LoadFirst(file));
    EXPECT_EQ(tifftest::LoadMessages(), std::vector<std::string>{"Unsupported pixel format"});
  }
  codectest::Messages().clear();
  {
    // a palette of more than 8 bits
    std::vector<uint16_t> map(3 * 4096, 7);
    tifftest::Layout l;
    l.width = 8, l.height = 2, l.bits = 12, l.photometric = PHOTOMETRIC_PALETTE;
    l.extra = [&map](TIFF* tif) {
      TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + 4096, map.data() + 8192);
    };
    const auto file = tifftest::WriteTiff(l, tifftest::Noise(8 * 2 * 12 / 8, 6));
    ASSERT_FALSE(file.empty());
    EXPECT_FALSE(LoadFirst(file));
    EXPECT_EQ(tifftest::LoadMessages(),
              std::vector<std::string>{"Unable to handle this format: bitspersample = 12, "
                                       "samplesperpixel = 1, photometric = 3"});
  }
}

// LogLuv written by libtiff's SGILOG codec from float XYZ; the loaded RGB floats are the
// matrix applied to the XYZ values libtiff decodes.
TEST(TiffLoad, LogLuvBecomesRgbFloats) {
  const uint32_t w = 19, h = 11;
  std::vector<float> xyz(static_cast<size_t>(w) * h * 3);
  tntest::Rng rng(31);
  for (float& v : xyz) v = static_cast<float>(rng.below(100000)) / 1000.0f + 0.01f;
  std::vector<uint8_t> bytes(xyz.size() * 4);
  memcpy(bytes.data(), xyz.data(), bytes.size());
  tifftest::Layout l;
  l.width = w, l.height = h, l.samples = 3, l.bits = 32, l.photometric = PHOTOMETRIC_LOGLUV;
  l.compression = COMPRESSION_SGILOG, l.rowsPerStrip = 4;
  l.sampleFormat = SAMPLEFORMAT_IEEEFP;
  l.extra = [](TIFF* tif) { TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT); };
  const auto file = tifftest::WriteTiff(l, bytes);
  ASSERT_FALSE(file.empty());

  // libtiff's own decoding of the file
  const std::string path = tntest::TempPath("logluv_oracle.tif");
  tntest::WriteFile(path, file);
  TIFF* tif = ::TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
  std::vector<float> decoded(xyz.size());
  for (uint32_t y = 0; y < h; ++y) ASSERT_EQ(TIFFReadScanline(tif, &decoded[y * w * 3], y, 0), 1);
  TIFFClose(tif);

  BitmapPtr b = LoadFirst(file);
  ASSERT_TRUE(b);
  EXPECT_EQ(TOVANIC_GetImageType(b.get()), TOVANIC_IT_RGBF);
  EXPECT_EQ(TOVANIC_GetBPP(b.get()), 96);
  const double m[3][3] = {{2.690, -1.276, -0.414}, {-1.022, 1.978, 0.044}, {0.061, -0.224, 1.163}};
  int wrong = 0;
  for (uint32_t y = 0; y < h; ++y) {
    const float* row = reinterpret_cast<const float*>(TOVANIC_GetScanLineTopDown(b.get(), y));
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const float* in = &decoded[(y * w + x) * 3];
        const float want = static_cast<float>(m[c][0] * in[0] + m[c][1] * in[1] + m[c][2] * in[2]);
        wrong += row[x * 3 + c] != want;
      }
  }
  EXPECT_EQ(wrong, 0);
}

// Separate planes of LogLuv are refused, also for a header-only load.
TEST(TiffLoad, SeparateLogLuvIsRefused) {
  tifftest::Layout l;
  l.width = 8, l.height = 4, l.samples = 3, l.bits = 16, l.photometric = PHOTOMETRIC_LOGLUV;
  l.compression = COMPRESSION_SGILOG, l.planar = PLANARCONFIG_SEPARATE;
  const auto file = tifftest::WriteTiff(l, tifftest::Noise(8 * 4 * 3 * 2, 7), true);
  ASSERT_FALSE(file.empty());
  for (int flags : {0, TOVANIC_LOAD_HEADER_ONLY}) {
    codectest::StartCapture();
    EXPECT_FALSE(LoadFirst(file, flags));
    EXPECT_EQ(tifftest::LoadMessages(),
              std::vector<std::string>{"Unable to handle PLANARCONFIG_SEPARATE LogLuv images"});
  }
  // Uncompressed LogLuv is not taken either.
  l.planar = PLANARCONFIG_CONTIG, l.compression = COMPRESSION_NONE;
  codectest::StartCapture();
  EXPECT_FALSE(LoadFirst(tifftest::WriteTiff(l, tifftest::Noise(8 * 4 * 3 * 2, 8))));
  EXPECT_EQ(tifftest::LoadMessages(),
            std::vector<std::string>{"Only support SGILOG compressed LogLuv data"});
}

// ---- Pages ---------------------------------------------------------------------------------

TEST(TiffPages, PagesAreSelectedByIndex) {
  codectest::StartCapture();
  OpenTiff t(Fixture("pages3.tif"));
  ASSERT_NE(t.data, nullptr);
  EXPECT_EQ(t.Pages(), 3);
  const struct {
    int page;
    int bpp;
    int index;
  } cases[] = {{-1, 24, 0}, {2, 1, 2}, {0, 24, 0}, {1, 8, 1}, {-1, 8, 1}};
  // page -1 loads the directory the handle is on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    BitmapPtr b(t.Load(c.page));
    ASSERT_TRUE(b);
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), c.bpp);
    EXPECT_EQ(MaxDiff(b.get(), Fixture("pages3_" + std::to_string(c.index) + ".rgba"), 4, false),
              0);
  }
  EXPECT_TRUE(tifftest::LoadMessages().empty());
  EXPECT_FALSE(BitmapPtr(t.Load(5)));
  EXPECT_EQ(tifftest::LoadMessages(),
            std::vector<std::string>{"Error encountered while opening TIFF file"});
}

TEST(TiffPages, DamagedChainsAreCountedWithoutHanging) {
  const struct {
    const char* name;
    int pages;
  } cases[] = {{"chain_broken", 2}, {"chain_loop", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenTiff t(Fixture(std::string(c.name) + ".tif"));
    ASSERT_NE(t.data, nullptr);
    EXPECT_EQ(t.Pages(), c.pages);
    // the handle starts again at the first page
    for (int page : {-1, 0, 1}) {
      BitmapPtr b(t.Load(page));
      ASSERT_TRUE(b);
      EXPECT_EQ(
          MaxDiff(b.get(), Fixture(std::string("pages3_") + (page == 1 ? "1" : "0") + ".rgba"), 4,
                  false),
          0);
    }
  }
}

// Through the routing: a file of three pages is opened page by page.
TEST(TiffPages, RoutingOpensPageByPage) {
  std::vector<uint8_t> bytes = Fixture("pages3.tif");
  TovanicMemory* stream = TOVANIC_OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
  TovanicBitmap* record = TOVANIC_LoadFromMemory(TOVANIC_FORMAT_TIFF, stream, false, false, false,
                                                 false, false, nullptr, 1.0f);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(TOVANIC_GetPageCount(record), 3);
  for (int page : {2, 0, 1}) {
    BitmapPtr b(TOVANIC_SelectPage(record, page, false));
    ASSERT_TRUE(b);
    EXPECT_EQ(MaxDiff(b.get(), Fixture("pages3_" + std::to_string(page) + ".rgba"), 4, false), 0);
  }
  TOVANIC_Unload(record);
  TOVANIC_CloseMemory(stream);
}

// ---- Damaged pixels ------------------------------------------------------------------------

TEST(TiffLoad, DamagedStripWarnsAndKeepsTheBitmap) {
  codectest::StartCapture();
  BitmapPtr b = LoadFirst(Fixture("strip_damaged.tif"));
  ASSERT_TRUE(b);
  EXPECT_EQ(tifftest::LoadMessages(),
            std::vector<std::string>{
                "Warning: parsing error. Image may be incomplete or contain invalid data !"});
  // strips 0 to 2 (8 rows each) are intact
  const auto expected = Fixture("c_zip.rgba");
  const int w = TOVANIC_GetWidth(b.get());
  int wrong = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t p[4];
      codectest::Bgra(b.get(), x, y, p);
      const uint8_t* e = &expected[(static_cast<size_t>(y) * w + x) * 4];
      wrong += p[2] != e[0] || p[1] != e[1] || p[0] != e[2];
    }
  EXPECT_EQ(wrong, 0);
}

TEST(TiffLoad, LastStripCutByTheEndOfTheStreamReadsAsZeros) {
  codectest::StartCapture();
  BitmapPtr b = LoadFirst(Fixture("cut_last_strip.tif"));
  ASSERT_TRUE(b);
  EXPECT_TRUE(tifftest::LoadMessages().empty());
  std::vector<uint8_t> expected = Fixture("cut_last_strip.raw");
  ASSERT_GT(expected.size(), 100u);
  std::fill(expected.end() - 100, expected.end(), 0);
  EXPECT_EQ(MaxDiff(b.get(), expected, 3, false), 0);
}

// Sets every value of a SHORT or LONG field of the first directory of a little-endian classic
// TIFF (in the entry, or in the array it points to).
void PatchField(std::vector<uint8_t>* file, uint16_t tag, uint32_t value) {
  auto u16 = [&](size_t at) { return static_cast<uint32_t>((*file)[at] | (*file)[at + 1] << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  auto put = [&](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) (*file)[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  ASSERT_EQ((*file)[0], 'I');
  const size_t ifd = u32(4);
  for (uint32_t i = 0, n = u16(ifd); i < n; ++i) {
    const size_t entry = ifd + 2 + 12 * i;
    if (u16(entry) != tag) continue;
    const int bytes = u16(entry + 2) == 3 ? 2 : 4;
    const uint32_t count = u32(entry + 4);
    const size_t values = count * bytes <= 4 ? entry + 8 : u32(entry + 8);
    for (uint32_t k = 0; k < count; ++k) put(values + k * bytes, value, bytes);
    return;
  }
  FAIL() << "no field " << tag;
}

// A page with no readable strip (all starting past the end of the file, or a codec this
// build lacks) holds no picture: refused as tiffcp refuses it, not returned as zeros.
TEST(TiffLoad, PagesWithoutReadableStripsAreRefused) {
  tifftest::Layout l;
  l.width = 96;
  l.height = 64;
  l.samples = 4;
  l.photometric = PHOTOMETRIC_RGB;
  l.extraSamples = {EXTRASAMPLE_UNASSALPHA};
  l.rowsPerStrip = 32;
  const std::vector<uint8_t> pixels = tifftest::Noise(96 * 64 * 4, 3);
  const std::vector<uint8_t> good = tifftest::WriteTiff(l, pixels);
  ASSERT_FALSE(good.empty());
  struct Case {
    const char* name;
    uint16_t tag;
    uint32_t value;
  } cases[] = {{"offsets past the end", TIFFTAG_STRIPOFFSETS, 0x7FFFFF00u},
               {"JPEG 2000 in TIFF", TIFFTAG_COMPRESSION, 34712}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file(good);
    PatchField(&file, c.tag, c.value);
    const std::string path = tntest::TempPath("unreadable.tif");
    tntest::WriteFile(path, file);
    EXPECT_NE(tntest::Run("tiffcp " + tntest::Quote(path) + " " +
                          tntest::Quote(tntest::TempPath("copy.tif")) + " 2>/dev/null"),
              0);
    codectest::StartCapture();
    EXPECT_FALSE(LoadFirst(file));
    EXPECT_EQ(tifftest::LoadMessages(), std::vector<std::string>{"Parsing error"});
    // The header still loads.
    EXPECT_TRUE(LoadFirst(file, TOVANIC_LOAD_HEADER_ONLY));
  }
  // One strip past the end: the other strip's rows load, the missing rows stay zero (not a
  // copy of the strip read before), and the picture is said to be incomplete.
  std::vector<uint8_t> file(good);
  const size_t offsets = [&] {
    std::vector<uint8_t> probe(good);
    PatchField(&probe, TIFFTAG_STRIPOFFSETS, 0);
    for (size_t i = 0; i + 8 <= good.size(); ++i)
      if (probe[i] != good[i]) return i;
    return size_t{0};
  }();
  ASSERT_NE(offsets, 0u);
  file[offsets + 7] = 0x7F;  // the second strip's offset, far past the end
  codectest::StartCapture();
  BitmapPtr b = LoadFirst(file);
  ASSERT_TRUE(b);
  EXPECT_EQ(tifftest::LoadMessages(),
            std::vector<std::string>{
                "Warning: parsing error. Image may be incomplete or contain invalid data !"});
  std::vector<uint8_t> expected(pixels);
  std::fill(expected.begin() + 96 * 32 * 4, expected.end(), 0);
  EXPECT_EQ(MaxDiff(b.get(), expected, 4, true), 0);
}

// ---- Resolution and header-only loads ------------------------------------------------------

TEST(TiffLoad, ResolutionInDotsPerMetre) {
  const struct {
    const char* name;
    int x, y;
  } cases[] = {
      {"res_inch", 11811, 5906},  // 300 and 150 dpi
      {"res_cm", 11811, 4000},    // 118.11 and 40 per cm
      {"res_none", 2835, 3780},   // 72 and 96 without unit: taken as per inch
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int flags : {0, TOVANIC_LOAD_HEADER_ONLY}) {
      BitmapPtr b = LoadFirst(Fixture(std::string(c.name) + ".tif"), flags);
      ASSERT_TRUE(b);
      EXPECT_EQ(TOVANIC_GetDotsPerMeterX(b.get()), c.x);
      EXPECT_EQ(TOVANIC_GetDotsPerMeterY(b.get()), c.y);
    }
  }
}

// Header-only loads answer what the full load answers, without pixels; the RGBA reader's
// page stays 32 bits without pixels to look at.
TEST(TiffLoad, HeaderOnlyGivesSizeTypeResolutionAndPalette) {
  for (const char* name : {"c_lzw", "tiles", "pal4", "g4_im", "grey_white", "ga8", "g16", "half",
                           "cmyk16", "rgba8", "c_jpeg"}) {
    SCOPED_TRACE(name);
    const auto bytes = Fixture(std::string(name) + ".tif");
    BitmapPtr full = LoadFirst(bytes);
    BitmapPtr head = LoadFirst(bytes, TOVANIC_LOAD_HEADER_ONLY);
    ASSERT_TRUE(full);
    ASSERT_TRUE(head);
    EXPECT_FALSE(TOVANIC_HasPixels(head.get()));
    EXPECT_EQ(TOVANIC_GetWidth(head.get()), TOVANIC_GetWidth(full.get()));
    EXPECT_EQ(TOVANIC_GetHeight(head.get()), TOVANIC_GetHeight(full.get()));
    EXPECT_EQ(TOVANIC_GetImageType(head.get()), TOVANIC_GetImageType(full.get()));
    EXPECT_EQ(TOVANIC_GetDotsPerMeterX(head.get()), TOVANIC_GetDotsPerMeterX(full.get()));
    EXPECT_EQ(TOVANIC_GetBPP(head.get()),
              std::string(name) == "c_jpeg" ? 32 : TOVANIC_GetBPP(full.get()));
    const unsigned colours = TOVANIC_GetColorsUsed(full.get());
    ASSERT_EQ(TOVANIC_GetColorsUsed(head.get()), colours);
    for (unsigned i = 0; i < colours; ++i) {
      const RGBQUAD& a = TOVANIC_GetPalette(head.get())[i];
      const RGBQUAD& e = TOVANIC_GetPalette(full.get())[i];
      EXPECT_TRUE(a.rgbRed == e.rgbRed && a.rgbGreen == e.rgbGreen && a.rgbBlue == e.rgbBlue) << i;
    }
  }
}

}  // namespace

// Tile sizes a damaged directory gives: a tile far wider than the page would be a buffer of
// gigabytes for a few pixels, and is refused at once; taller tiles are read only as far as the page
// goes; sound sizes (tiles larger than a small page) load as before.
TEST(TiffLoad, TileSizesFarPastThePage) {
  tifftest::Layout l;
  l.width = 15;
  l.height = 8;
  l.bits = 16;
  l.tile = 16;
  l.compression = COMPRESSION_ADOBE_DEFLATE;
  const std::vector<uint8_t> pixels = tifftest::Noise(15 * 8 * 2, 5);
  const std::vector<uint8_t> good = tifftest::WriteTiff(l, pixels);
  ASSERT_FALSE(good.empty());
  ASSERT_TRUE(LoadFirst(good));
  struct Case {
    uint16_t tag;
    uint32_t value;
    bool refused;
  } cases[] = {{TIFFTAG_TILEWIDTH, 620757008u, true},
               {TIFFTAG_TILEWIDTH, 0x7FFFFFF0u, true},
               {TIFFTAG_TILEWIDTH, 0xFFFFFFF0u, true},
               {TIFFTAG_TILELENGTH, 620757008u, false},
               {TIFFTAG_TILELENGTH, 0xFFFFFFF0u, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tag) + " = " + std::to_string(c.value));
    std::vector<uint8_t> file(good);
    // The field as one LONG (libtiff writes a SHORT when the value fits).
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(file[at] | file[at + 1] << 8); };
    const size_t ifd = u16(4) | u16(6) << 16;
    bool patched = false;
    for (uint32_t i = 0, n = u16(ifd); i < n && !patched; ++i) {
      const size_t entry = ifd + 2 + 12 * i;
      if (u16(entry) != c.tag) continue;
      file[entry + 2] = 4, file[entry + 3] = 0;
      for (int k = 0; k < 4; ++k)
        file[entry + 8 + k] = static_cast<uint8_t>(c.value >> (8 * k));
      patched = true;
    }
    ASSERT_TRUE(patched);
    codectest::StartCapture();
    BitmapPtr b = LoadFirst(file);
    // Refused before any tile is decoded (not after clearing a buffer of gigabytes).
    if (c.refused) {
      EXPECT_FALSE(b);
      EXPECT_EQ(tifftest::LoadMessages(), std::vector<std::string>{"Invalid tiled TIFF image"});
    }
  }
  // A 256 x 256 tile on the same page (as tiffcp -t writes small pages) still loads.
  const std::string small = tntest::TempPath("tile_small.tif");
  const std::string big = tntest::TempPath("tile_big.tif");
  tntest::WriteFile(small, good);
  ASSERT_EQ(tntest::Run("tiffcp -c zip -t -w 256 -l 256 " + tntest::Quote(small) + " " +
                        tntest::Quote(big)),
            0);
  BitmapPtr b = LoadFirst(tntest::ReadFile(big));
  ASSERT_TRUE(b);
  EXPECT_EQ(tifftest::Rows(b.get()), tifftest::Rows(LoadFirst(good).get()));
}
