// MNG and JNG plug-ins: ImageMagick's JNG and MNG files (colour against djpeg, alpha and
// embedded PNGs against pngtopam), chunk handling and its failures, the JNG writer read back
// by ImageMagick and by our reader, and the robustness sweep.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/MetadataStore.h"
#include "imageplug/codecs/library/mng/MngChunks.h"
#include "tests/imageplug/codecs/jpeg/jpeg_test_kit.h"
#include "tests/imageplug/codecs/plugin_harness.h"
#include "tests/imageplug/codecs/png/png_test_kit.h"

namespace {

using codectest::BitmapPtr;
using codectest::MessageLog;

const std::string& Dir() {
  static const std::string dir = [] {
    const std::string d = tntest::TempPath("mng_fixtures");
    EXPECT_EQ(tntest::Run(std::string(tntest::kPython) + " " +
                          tntest::Quote(std::string(TN_SOURCE_DIR) +
                                        "/tests/imageplug/codecs/mng/mng_fixtures.py") +
                          " " + tntest::Quote(d)),
              0);
    return d;
  }();
  return dir;
}

std::vector<uint8_t> File(const std::string& name) { return tntest::ReadFile(Dir() + "/" + name); }

const Plugin& Jng() {
  static const Plugin plugin = codectest::MakePlugin(InitJNG, TOVANIC_FORMAT_JNG);
  return plugin;
}
const Plugin& Mng() {
  static const Plugin plugin = codectest::MakePlugin(InitMNG, TOVANIC_FORMAT_MNG);
  return plugin;
}

std::string TagText(TovanicBitmap* b, const char* key) {
  TovanicMetadata* tag = nullptr;
  if (!TOVANIC_GetMetadata(TOVANIC_MD_COMMENTS, b, key, &tag) || tag == nullptr) return "<absent>";
  return std::string(static_cast<const char*>(TOVANIC_GetTagValue(tag)));
}

// One chunk of a PNG-family file.
struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
  size_t offset;  // of the length field
};

uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

std::vector<Chunk> Chunks(const std::vector<uint8_t>& file) {
  std::vector<Chunk> out;
  size_t p = 8;
  while (p + 12 <= file.size()) {
    const uint32_t n = Be32(&file[p]);
    if (p + 12 + n > file.size()) break;
    out.push_back({std::string(file.begin() + p + 4, file.begin() + p + 8),
                   std::vector<uint8_t>(file.begin() + p + 8, file.begin() + p + 8 + n), p});
    p += 12 + n;
  }
  return out;
}

// Largest difference between a 24- or 32-bit bitmap's colour and a PNM (R, G, B).
int ColourDifference(TovanicBitmap* b, const tntest::Pnm& ref) {
  if (TOVANIC_GetWidth(b) != ref.width || TOVANIC_GetHeight(b) != ref.height) return 1000;
  int worst = 0;
  for (int y = 0; y < ref.height; ++y)
    for (int x = 0; x < ref.width; ++x) {
      const codectest::Rgb p = codectest::PixelRgb(b, x, y);
      const int scale = ref.maxval == 65535 ? 8 : 0;
      worst = std::max({worst, std::abs(p.r - (ref.at(x, y, 0) >> scale)),
                        std::abs(p.g - (ref.at(x, y, 1) >> scale)),
                        std::abs(p.b - (ref.at(x, y, 2) >> scale))});
    }
  return worst;
}

int Alpha(TovanicBitmap* b, int x, int y) { return TOVANIC_GetScanLineTopDown(b, y)[x * 4 + 3]; }

// ---- Reading ---------------------------------------------------------------------------------

TEST(JngLoad, ImageMagickJngWithSixteenBitAlpha) {
  BitmapPtr b = codectest::LoadBytes(Jng(), File("jng16.jng"));
  ASSERT_TRUE(b);
  EXPECT_EQ(TOVANIC_GetBPP(b.get()), 32);
  // Colour: the JDAT data as the JPEG plug-in loads it (fast DCT, no fancy upsampling).
  tntest::Pnm colour, alpha;
  ASSERT_TRUE(jpegtest::Djpeg(Dir() + "/jng16_colour.jpg", "-dct fast -nosmooth", &colour));
  EXPECT_EQ(ColourDifference(b.get(), colour), 0);
  // Alpha: the IDAT data as a 16-bit grey PNG, at 8 bits.
  ASSERT_TRUE(pngtest::Pngtopam(Dir() + "/jng16_alpha.png", false, &alpha));
  ASSERT_EQ(alpha.maxval, 65535);
  int bad = 0;
  for (int y = 0; y < alpha.height; ++y)
    for (int x = 0; x < alpha.width; ++x) bad += Alpha(b.get(), x, y) != alpha.at(x, y) >> 8;
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(Alpha(b.get(), 0, 0), 0);
  // The file's bKGD is a JNG chunk: white.
  RGBQUAD bg{};
  ASSERT_TRUE(TOVANIC_GetBackgroundColor(b.get(), &bg));
  EXPECT_EQ(bg.rgbRed, 255);

  // Alpha compression 8 (JDAA): the alpha is not read.
  BitmapPtr jdaa = codectest::LoadBytes(Jng(), File("jng_jdaa.jng"));
  ASSERT_TRUE(jdaa);
  EXPECT_EQ(TOVANIC_GetBPP(jdaa.get()), 24);
  EXPECT_EQ(ColourDifference(jdaa.get(), colour), 0);

  // Header only: the JPEG plug-in's header, no alpha.
  BitmapPtr head = codectest::LoadBytes(Jng(), File("jng16.jng"), TOVANIC_LOAD_HEADER_ONLY);
  ASSERT_TRUE(head);
  EXPECT_FALSE(TOVANIC_HasPixels(head.get()));
  EXPECT_EQ(TOVANIC_GetBPP(head.get()), 24);
  EXPECT_EQ(TOVANIC_GetWidth(head.get()), 45);
}

TEST(MngLoad, FirstImageWithResolutionBackgroundAndText) {
  MessageLog log;
  BitmapPtr b = codectest::LoadBytes(Mng(), File("mng.mng"));
  ASSERT_TRUE(b);
  tntest::Pnm ref;
  ASSERT_TRUE(pngtest::Pngtopam(Dir() + "/mng_embedded.png", false, &ref));
  EXPECT_EQ(ColourDifference(b.get(), ref), 0);
  EXPECT_EQ(TOVANIC_GetDotsPerMeterX(b.get()), 3780);  // whatever the unit byte says
  EXPECT_EQ(TOVANIC_GetDotsPerMeterY(b.get()), 3780);
  RGBQUAD bg{};
  ASSERT_TRUE(TOVANIC_GetBackgroundColor(b.get(), &bg));
  EXPECT_EQ(bg.rgbRed, 0x11);
  EXPECT_EQ(bg.rgbGreen, 0x22);
  EXPECT_EQ(bg.rgbBlue, 0x33);
  EXPECT_EQ(TagText(b.get(), "Title"), "second");
  EXPECT_EQ(TagText(b.get(), "Author"), "Jane");
  TovanicMetadata* tag = nullptr;
  ASSERT_TRUE(TOVANIC_GetMetadata(TOVANIC_MD_COMMENTS, b.get(), "Title", &tag));
  EXPECT_EQ(TOVANIC_GetTagLength(tag), 7u);
  EXPECT_TRUE(log.Texts().empty());

  // A 12-byte MHDR: the warning, and the image.
  BitmapPtr twelve = codectest::LoadBytes(Mng(), File("mng_mhdr12.mng"));
  EXPECT_TRUE(twelve);
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"Error while parsing MHDR chunk: size is 12 instead of 28"});
  // Without pHYs the resolution is 2835.
  EXPECT_EQ(TOVANIC_GetDotsPerMeterX(twelve.get()), 2835);

  // Short bKGD and pHYs chunks: the grey form is read, the rest is left.
  BitmapPtr shortChunks = codectest::LoadBytes(Mng(), File("mng_short.mng"));
  ASSERT_TRUE(shortChunks);
  ASSERT_TRUE(TOVANIC_GetBackgroundColor(shortChunks.get(), &bg));
  EXPECT_EQ(bg.rgbRed, 0x80);
  EXPECT_EQ(bg.rgbBlue, 0x80);
  EXPECT_EQ(TOVANIC_GetDotsPerMeterX(shortChunks.get()), 2835);
}

TEST(MngLoad, GlobalPaletteIsPlacedBeforeTheImageData) {
  BitmapPtr b = codectest::LoadBytes(Mng(), File("mng_plte.mng"));
  ASSERT_TRUE(b);
  EXPECT_EQ(TOVANIC_GetBPP(b.get()), 8);
  const codectest::Rgb colours[3] = {{250, 10, 10}, {10, 250, 10}, {10, 10, 250}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(codectest::PixelRgb(b.get(), x, y), colours[(x + y) % 3]);
}

TEST(MngLoad, Failures) {
  MessageLog log;
  const struct {
    const Plugin* plugin;
    const char* file;
    std::vector<std::string> messages;
  } cases[] = {
      {&Mng(), "mng_mend.mng", {}},
      {&Jng(), "jng_badcrc.jng", {"Error while parsing IDAT chunk: bad CRC"}},
      {&Jng(), "jng_in_jdat.jng", {}},  // a JDAT payload is taken as JPEG only
      {&Mng(), "png_in.mng", {}},
      {&Jng(), "png_in.mng", {}},
  };
  for (const auto& c : cases) {
    codectest::Messages().clear();
    EXPECT_FALSE(codectest::LoadBytes(*c.plugin, File(c.file))) << c.file;
    EXPECT_EQ(log.Texts(), c.messages) << c.file;
  }
  EXPECT_FALSE(codectest::ValidateBytes(Mng(), File("png_in.mng")));
  EXPECT_FALSE(codectest::ValidateBytes(Jng(), File("png_in.mng")));
  EXPECT_TRUE(codectest::ValidateBytes(Mng(), File("mng.mng")));
  EXPECT_TRUE(codectest::ValidateBytes(Jng(), File("jng16.jng")));
  EXPECT_FALSE(codectest::ValidateBytes(Jng(), File("mng.mng")));

  // A stream that ends inside a chunk's length, type, data or CRC.
  const std::vector<uint8_t> mng = File("mng.mng");
  const std::vector<Chunk> chunks = Chunks(mng);
  const size_t text = chunks[3].offset;  // the first tEXt
  const struct {
    size_t cut;
    const char* message;
  } cuts[] = {{text + 2, "Error while parsing  chunk: unexpected end of file"},
              {text + 6, "Error while parsing tE chunk: unexpected end of file"},
              {text + 12, "Error while parsing tEXt chunk: unexpected end of file"},
              {text + 8 + chunks[3].data.size() + 2, "Error while parsing tEXt chunk: unexpected end of file"}};
  for (const auto& c : cuts) {
    codectest::Messages().clear();
    EXPECT_FALSE(codectest::LoadBytes(Mng(), std::vector<uint8_t>(mng.begin(), mng.begin() + c.cut)));
    EXPECT_EQ(log.Texts(), std::vector<std::string>{c.message}) << c.cut;
  }
  // A forged 4 GiB length costs nothing.
  std::vector<uint8_t> forged(mng);
  forged[text] = forged[text + 1] = forged[text + 2] = 0xFF;
  codectest::Messages().clear();
  EXPECT_FALSE(codectest::LoadBytes(Mng(), forged));
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"Error while parsing tEXt chunk: unexpected end of file"});
}

// ---- Writing ---------------------------------------------------------------------------------

BitmapPtr Picture(int bpp, int w = 37, int h = 23) {
  BitmapPtr b(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_STRAIGHT, 0, w, h, bpp, 0, 0, 0, 0));
  for (int y = 0; y < h; ++y) {
    uint8_t* row = TOVANIC_GetScanLineTopDown(b.get(), y);
    for (int x = 0; x < w; ++x) {
      uint8_t* p = row + x * (bpp / 8);
      if (bpp == 8) {
        p[0] = static_cast<uint8_t>(x * 5 + y * 2);
        continue;
      }
      p[0] = static_cast<uint8_t>(x * 6);
      p[1] = static_cast<uint8_t>(y * 10);
      p[2] = static_cast<uint8_t>(128 + (x - y) * 2);
      if (bpp == 32) p[3] = static_cast<uint8_t>((x * 7 + y * 13) % 256);
    }
  }
  return b;
}

std::vector<uint8_t> SaveJng(TovanicBitmap* b, bool* ok, double quality = 90) {
  TovanicMemory* stream = TOVANIC_OpenMemory(nullptr, 0);
  TovanicIO io;
  SetMemoryIO(&io);
  *ok = Jng().save_proc(&io, b, stream, 0, 0, nullptr, quality);
  std::vector<uint8_t> out(stream->data, stream->data + stream->length);
  TOVANIC_CloseMemory(stream);
  return out;
}

TEST(JngSave, LayoutsAndReadBack) {
  BitmapPtr palette = Picture(8);
  for (int i = 0; i < 256; ++i)
    TOVANIC_GetPalette(palette.get())[i] = RGBQUAD{static_cast<uint8_t>(i), 40, static_cast<uint8_t>(255 - i), 255};
  const struct {
    const char* name;
    BitmapPtr bitmap;
    int colourType, alphaDepth;
    bool idat;
  } cases[] = {{"32", Picture(32), 14, 8, true},
               {"24", Picture(24), 10, 0, false},
               {"8 grey", Picture(8), 8, 0, false},
               {"8 palette", std::move(palette), 10, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool ok = false;
    const std::vector<uint8_t> jng = SaveJng(c.bitmap.get(), &ok);
    ASSERT_TRUE(ok);
    ASSERT_GE(jng.size(), 8u);
    EXPECT_EQ(memcmp(jng.data(), "\x8bJNG\r\n\x1a\n", 8), 0);
    const std::vector<Chunk> chunks = Chunks(jng);
    ASSERT_FALSE(chunks.empty());
    ASSERT_EQ(chunks[0].type, "JHDR");
    const std::vector<uint8_t>& jhdr = chunks[0].data;
    EXPECT_EQ(jhdr, (std::vector<uint8_t>{0, 0, 0, 37, 0, 0, 0, 23, static_cast<uint8_t>(c.colourType), 8,
                                           8, 0, static_cast<uint8_t>(c.alphaDepth), 0, 0, 0}));
    bool hasIdat = false;
    for (const Chunk& k : chunks) hasIdat |= k.type == "IDAT";
    EXPECT_EQ(hasIdat, c.idat);
    EXPECT_EQ(chunks.back().type, "IEND");

    // Our reader: the JDAT data as the JPEG plug-in decodes it, alpha exact.
    std::vector<uint8_t> jpeg;
    for (const Chunk& k : chunks)
      if (k.type == "JDAT") jpeg.insert(jpeg.end(), k.data.begin(), k.data.end());
    tntest::Pnm fast, accurate;
    ASSERT_TRUE(jpegtest::DjpegBytes(jpeg, "-dct fast -nosmooth", &fast));
    ASSERT_TRUE(jpegtest::DjpegBytes(jpeg, "", &accurate));
    EXPECT_EQ(fast.channels, c.colourType == 8 ? 1 : 3);
    BitmapPtr back = codectest::LoadBytes(Jng(), jng);
    ASSERT_TRUE(back);
    EXPECT_EQ(TOVANIC_GetBPP(back.get()), c.idat ? 32 : c.colourType == 8 ? 8 : 24);
    int bad = 0, alphaBad = 0, worst = 0;
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) {
        const codectest::Rgb z = codectest::PixelRgb(back.get(), x, y);
        const int ch = fast.channels == 3;
        bad += z.r != fast.at(x, y, 0) || z.g != fast.at(x, y, ch) || z.b != fast.at(x, y, 2 * ch);
        if (c.idat) alphaBad += Alpha(back.get(), x, y) != Alpha(c.bitmap.get(), x, y);
        // The colour is kept as stored, whatever the alpha (within the JPEG error).
        const codectest::Rgb a = codectest::PixelRgb(c.bitmap.get(), x, y);
        worst = std::max({worst, std::abs(a.r - accurate.at(x, y, 0)),
                          std::abs(a.g - accurate.at(x, y, ch)), std::abs(a.b - accurate.at(x, y, 2 * ch))});
      }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(alphaBad, 0);
    EXPECT_LE(worst, 12);

    // ImageMagick reads the file: djpeg's colour, the same alpha.
    const std::string path = tntest::TempPath("ours.jng"), pnm = tntest::TempPath("ours.pnm");
    tntest::WriteFile(path, jng);
    ASSERT_EQ(tntest::Run(std::string(tntest::kConvert) + " " + tntest::Quote(path) +
                          " -alpha off -depth 8 " + tntest::Quote("PPM:" + pnm)),
              0);
    tntest::Pnm im;
    ASSERT_TRUE(tntest::ReadPnm(pnm, &im));
    int imBad = 0;
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x)
        for (int k = 0; k < 3; ++k) imBad += im.at(x, y, k) != accurate.at(x, y, fast.channels == 3 ? k : 0);
    EXPECT_EQ(imBad, 0);
    if (c.idat) {
      ASSERT_EQ(tntest::Run(std::string(tntest::kConvert) + " " + tntest::Quote(path) +
                            " -alpha extract -depth 8 " + tntest::Quote("PGM:" + pnm)),
                0);
      ASSERT_TRUE(tntest::ReadPnm(pnm, &im));
      int imAlpha = 0;
      for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) imAlpha += im.at(x, y) != Alpha(c.bitmap.get(), x, y);
      EXPECT_EQ(imAlpha, 0);
    }
  }
}

TEST(JngSave, RefusedBitmapsSplitDataAndShortWrites) {
  bool ok = true;
  for (int bpp : {1, 4, 16}) {
    BitmapPtr b(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 8, 8, bpp, 0, 0, 0, 0));
    SaveJng(b.get(), &ok);
    EXPECT_FALSE(ok) << bpp;
  }
  BitmapPtr grey16(TOVANIC_CreateBitmap(0, TOVANIC_IT_UINT16, 0, 0, 8, 8, 16, 0, 0, 0, 0));
  SaveJng(grey16.get(), &ok);
  EXPECT_FALSE(ok);
  // The MNG unit writes nothing.
  BitmapPtr b = Picture(24);
  TovanicMemory* stream = TOVANIC_OpenMemory(nullptr, 0);
  EXPECT_FALSE(TOVANIC_SaveToHandle(TOVANIC_FORMAT_MNG, b.get(), nullptr, stream, 0, 80));
  TOVANIC_CloseMemory(stream);

  // Noise: the JPEG data fill JDAT chunks of 8192 bytes and a shorter last one.
  BitmapPtr noise = Picture(24, 160, 120);
  tntest::Rng rng(3);
  for (int y = 0; y < 120; ++y) {
    uint8_t* row = TOVANIC_GetScanLineTopDown(noise.get(), y);
    for (int i = 0; i < 480; ++i) row[i] = static_cast<uint8_t>(rng.below(256));
  }
  const std::vector<uint8_t> jng = SaveJng(noise.get(), &ok, 95);
  ASSERT_TRUE(ok);
  std::vector<size_t> sizes;
  std::vector<uint8_t> jpeg;
  for (const Chunk& k : Chunks(jng))
    if (k.type == "JDAT") {
      sizes.push_back(k.data.size());
      jpeg.insert(jpeg.end(), k.data.begin(), k.data.end());
    }
  ASSERT_GE(sizes.size(), 3u);
  for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 8192u);
  EXPECT_LE(sizes.back(), 8192u);
  EXPECT_EQ(jpeg.size(), 8192 * (sizes.size() - 1) + sizes.back());
  // The JPEG data carries no JFIF marker (the bare save) and djpeg decodes it.
  EXPECT_TRUE(jpegtest::SegmentsOf(jpeg, 0xE0).empty());
  tntest::Pnm decoded;
  EXPECT_TRUE(jpegtest::DjpegBytes(jpeg, "", &decoded));
  EXPECT_EQ(decoded.width, 160);

  // A short write is reported and fails.
  MessageLog log;
  jpegtest::LimitedSink sink;
  sink.room = 100;
  EXPECT_FALSE(Jng().save_proc(jpegtest::LimitedSink::Io(), noise.get(), &sink, 0, 0, nullptr, 80));
  ASSERT_EQ(log.Texts().size(), 1u);
  EXPECT_EQ(log.Texts()[0].find("Write error"), 0u);
}

// Chunk helpers on PNG streams in memory: pngcheck accepts the results.
TEST(MngChunks, RemoveAndWrite) {
  const std::vector<uint8_t> png = File("mng_embedded.png");
  TovanicMemory* stream = TOVANIC_OpenMemory(nullptr, 0);
  TOVANIC_WriteMemory(png.data(), static_cast<unsigned>(png.size()), 1, stream);
  mng_RemoveChunk(stream, "tIME");
  const std::vector<uint8_t> removed(stream->data, stream->data + stream->length);
  EXPECT_EQ(removed.size(), png.size());  // the length does not shrink
  const std::vector<Chunk> before = Chunks(png), after = Chunks(removed);
  ASSERT_EQ(after.size(), before.size() - 1);
  for (const Chunk& k : after) EXPECT_NE(k.type, "tIME");
  const std::string path = tntest::TempPath("removed.png");
  tntest::WriteFile(path, std::vector<uint8_t>(removed.begin(), removed.begin() + (png.size() - 19)));
  EXPECT_EQ(tntest::Run("pngcheck -q " + tntest::Quote(path) + " > /dev/null"), 0);
  TOVANIC_CloseMemory(stream);

  // A caller's read-only buffer is left as it was.
  MessageLog log;
  std::vector<uint8_t> copy(png);
  TovanicMemory* readOnly = TOVANIC_OpenMemory(copy.data(), static_cast<uint32_t>(copy.size()));
  mng_RemoveChunk(readOnly, "tIME");
  EXPECT_TRUE(copy == png);
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"Memory buffer is read only"});
  TOVANIC_CloseMemory(readOnly);

  // A written chunk: length, type, data and the CRC-32 of type and data.
  TovanicMemory* out = TOVANIC_OpenMemory(nullptr, 0);
  mng_WriteChunk("tEXt", "Key\0Value", 9, out);
  const std::vector<uint8_t> written(out->data, out->data + out->length);
  TOVANIC_CloseMemory(out);
  ASSERT_EQ(written.size(), 21u);
  EXPECT_EQ(Be32(written.data()), 9u);
  EXPECT_EQ(Be32(written.data() + 17), static_cast<uint32_t>(crc32(0, written.data() + 4, 13)));
}

TEST(MngLoad, RobustnessSweep) {
  for (const char* name : {"jng16.jng", "mng.mng", "mng_plte.mng"}) {
    const Plugin& plugin = name[0] == 'j' ? Jng() : Mng();
    codectest::Sweep(plugin, File(name), 250, 77);
    tntest::Rng rng(8);
    const std::vector<uint8_t> bytes = File(name);
    for (int i = 0; i < 60; ++i) {
      std::vector<uint8_t> damaged(bytes);
      damaged[rng.below(static_cast<uint32_t>(damaged.size()))] ^= 1 << rng.below(8);
      codectest::LoadBytes(plugin, damaged, TOVANIC_LOAD_HEADER_ONLY);
    }
  }
}

}  // namespace
