// PSD plug-in: ImageMagick's files load with the pixels of ImageMagick's own decode (RGB,
// RGBA, 16 bits, grey, CMYK, indexed, raw and run-length); hand-made documents for Lab,
// bitmap mode, resources, resolution rules, error messages, the run-length row rules and
// the parser's resource reader on its own; damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "imageplug/codecs/builtin/psd/PsdParser.h"
#include "imageplug/core/PluginRegistry.h"
#include "support/tn_test_support.h"
#include "tests/imageplug/codecs/plugin_harness.h"

using codectest::BitmapPtr;
using codectest::LoadBytes;
using codectest::MessageLog;
using codectest::Rgb;

namespace {

// Expected for the two documents in ErrorCases that ask for a bitmap that cannot be made: 32-bit
// CMYK and a width above the int range.
const char* const kDib =
    "DIB allocation failed, maybe caused by an invalid image size or by a lack of memory";

Plugin Psd() { return codectest::MakePlugin(InitPSD, TOVANIC_FORMAT_PSD); }

// ---- Building documents ------------------------------------------------------------------

void Put16(std::vector<uint8_t>& out, unsigned v) {
  // PSD numbers are big-endian, so the high byte goes first. The casts drop anything above 16
  // bits, which lets Put32 send its upper half and then its lower half through here.
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v >> 16);
  Put16(out, v & 0xFFFF);
}

// Builds one image resource block: signature, id, an empty name as two zero bytes, length, data.
// The length field holds the true size while the data is padded to an even count, so 3 data bytes
// give a block of 12 + 3 + 1 = 16 bytes.
std::vector<uint8_t> Resource(unsigned id, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out = {'8', 'B', 'I', 'M'};
  Put16(out, id);
  out.push_back(0);
  out.push_back(0);
  Put32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() % 2) out.push_back(0);
  return out;
}

// PackBits as a plain encoder writes it: runs of 3 or more repeated, the rest literal.
std::vector<uint8_t> PackBits(const std::vector<uint8_t>& row) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < row.size()) {
    // Counts equal bytes from i, at most 128. A run is written as 257 − run, so 3 becomes 254 and
    // 128 becomes 129; a longer run would reach 128, the code that does nothing. The row {5, 5, 5,
    // 7} packs to 254, 5, 0, 7.
    size_t run = 1;
    while (i + run < row.size() && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<uint8_t>(257 - run));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    size_t start = i, n = 0;
    while (i < row.size() && n < 128) {
      // A literal stretch ends where three equal bytes begin, leaving them to the repeat branch.
      // This cannot happen at the first byte, since the run there was just found shorter than 3,
      // so n is at least 1 and n − 1 below does not wrap.
      if (i + 2 < row.size() && row[i] == row[i + 1] && row[i] == row[i + 2]) break;
      ++i;
      ++n;
    }
    out.push_back(static_cast<uint8_t>(n - 1));
    out.insert(out.end(), row.begin() + start, row.begin() + start + n);
  }
  return out;
}

// Describes a document field by field, with defaults for a raw 8-bit RGB picture of 3 × 2 pixels.
// Nothing ties the fields together: a test that changes channels, width or depth must supply
// matching rows, unless the mismatch is what it tests.
struct Doc {
  int version = 1;
  int channels = 3;
  uint32_t height = 2;
  uint32_t width = 3;
  int depth = 8;
  int mode = 3;
  bool reservedNonZero = false;
  std::vector<uint8_t> colourData;
  std::vector<uint8_t> resources;  // formatted blocks
  std::vector<uint8_t> layers;
  int compression = 0;
  // Planes, channel after channel, rows top to bottom, each row of the file's row length.
  std::vector<std::vector<uint8_t>> rows;
  // Replaces the run-length table and rows when set.
  std::vector<uint8_t> rawData;
};

// Writes the sections in file order and checks nothing, so contradictory documents can be built.
// The fixed header takes 26 bytes, which is why WithResources finds the colour data length at
// offset 26.
std::vector<uint8_t> Build(const Doc& d) {
  std::vector<uint8_t> out = {'8', 'B', 'P', 'S'};
  Put16(out, d.version);
  for (int i = 0; i < 6; ++i) out.push_back(d.reservedNonZero && i == 3 ? 1 : 0);
  Put16(out, d.channels);
  Put32(out, d.height);
  Put32(out, d.width);
  Put16(out, d.depth);
  Put16(out, d.mode);
  Put32(out, static_cast<uint32_t>(d.colourData.size()));
  out.insert(out.end(), d.colourData.begin(), d.colourData.end());
  Put32(out, static_cast<uint32_t>(d.resources.size()));
  out.insert(out.end(), d.resources.begin(), d.resources.end());
  Put32(out, static_cast<uint32_t>(d.layers.size()));
  out.insert(out.end(), d.layers.begin(), d.layers.end());
  Put16(out, d.compression);
  // Given raw data, the rows are ignored. For a run-length document it must therefore begin with
  // the table of row lengths, as RunLengthRowRules arranges.
  if (!d.rawData.empty()) {
    out.insert(out.end(), d.rawData.begin(), d.rawData.end());
  } else if (d.compression == 1) {
    // All row lengths of all channels stand ahead of the first packed row, so every row is packed
    // before anything is written.
    std::vector<std::vector<uint8_t>> packed;
    for (const auto& r : d.rows) packed.push_back(PackBits(r));
    for (const auto& p : packed) Put16(out, static_cast<unsigned>(p.size()));
    for (const auto& p : packed) out.insert(out.end(), p.begin(), p.end());
  } else {
    // Taken for every compression value other than 1, so a document with the unsupported value 2
    // still carries ordinary rows.
    for (const auto& r : d.rows) out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

// Rows of w bytes for every channel, with distinct values.
std::vector<std::vector<uint8_t>> Planes(int channels, int h, int w, int seed) {
  // The row for channel c and line y lands at index c × h + y, which the tests below use to find
  // expected samples. The width counts bytes, not pixels: 3 pixels of 32 bits need 12, and 21
  // pixels of 1 bit need 3.
  std::vector<std::vector<uint8_t>> rows;
  tntest::Rng rng(seed);
  for (int c = 0; c < channels; ++c)
    for (int y = 0; y < h; ++y) {
      std::vector<uint8_t> r(w);
      for (auto& v : r) v = static_cast<uint8_t>(rng.below(256));
      rows.push_back(r);
    }
  return rows;
}

// ---- ImageMagick ---------------------------------------------------------------------------

std::string Write(const std::vector<uint8_t>& bytes, const std::string& name) {
  const std::string path = tntest::TempPath(name);
  tntest::WriteFile(path, bytes);
  return path;
}

// ImageMagick's decode of the merged image as raw samples of the given map and depth.
std::vector<uint8_t> ImDecode(const std::string& path, const std::string& map, int depth) {
  const std::string out = tntest::TempPath("im_decode.raw");
  // The suffix [0] selects the merged image, which ImageMagick lists ahead of the layers.
  // Big-endian output matches the sample order that Ours produces.
  const std::string cmd = std::string(tntest::kConvert) + " " + tntest::Quote(path + "[0]") +
                          " -depth " + std::to_string(depth) + " -endian MSB " + map + ":" +
                          tntest::Quote(out);
  // Returning here on failure also keeps an older im_decode.raw, left by an earlier call under the
  // same name, from being taken as the answer.
  if (tntest::Run(cmd + " 2>/dev/null") != 0) return {};
  return tntest::ReadFile(out);
}

// ImageMagick's decode of a picture made by the arguments, before any file is written.
// Colours are taken at 16 bits and rounded to 8 as ImageMagick's writer rounds its palette.
std::vector<uint8_t> SourceDecode(const std::string& args, const std::string& map) {
  const std::vector<uint8_t> wide = codectest::Tool(
      std::string(tntest::kConvert) + " " + args + " -depth 16 -endian MSB " + map + ":-",
      "source.raw");
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < wide.size(); i += 2)
    out.push_back(static_cast<uint8_t>((((wide[i] << 8) | wide[i + 1]) + 128) / 257));
  return out;
}

// Our bitmap as the same raw samples: rgb, rgba, gray (8 bits through the palette) or cmyk,
// 16-bit samples big-endian.
std::vector<uint8_t> Ours(TovanicBitmap* b, const std::string& map) {
  std::vector<uint8_t> out;
  const int w = TOVANIC_GetWidth(b), h = TOVANIC_GetHeight(b), bpp = TOVANIC_GetBPP(b);
  const int type = TOVANIC_GetImageType(b);
  for (int y = 0; y < h; ++y) {
    const uint8_t* line = TOVANIC_GetScanLineDownTop(b, h - 1 - y);
    for (int x = 0; x < w; ++x) {
      // The type is tested before the depth matters, because 16 bpp and 48 or 64 bpp share one
      // path here: bpp / 16 gives 1, 3 or 4 channels, each written high byte first.
      if (type == TOVANIC_IT_RGB16 || type == TOVANIC_IT_RGBA16 || type == TOVANIC_IT_UINT16) {
        const int ch = bpp / 16;
        for (int c = 0; c < ch; ++c) {
          const int v = codectest::Sample16(b, x, y, c, ch);
          out.push_back(static_cast<uint8_t>(v >> 8));
          out.push_back(static_cast<uint8_t>(v));
        }
      } else if (type == TOVANIC_IT_CMYK) {
        // CMYK pixels are copied as their four stored bytes. They must not reach the branch below,
        // which would read them as colours.
        out.insert(out.end(), line + 4 * x, line + 4 * x + 4);
      } else {
        const Rgb c = codectest::PixelRgb(b, x, y);
        if (map == "gray") {
          out.push_back(static_cast<uint8_t>(c.r));
        } else {
          out.insert(out.end(), {static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g),
                                 static_cast<uint8_t>(c.b)});
          // Alpha is the fourth byte of a 32-bit pixel, so the rgba map makes sense here for 32
          // bpp bitmaps alone; 16-bit alpha has already been written above.
          if (map == "rgba") out.push_back(line[4 * x + 3]);
        }
      }
    }
  }
  return out;
}

// One picture and the form it must load as. The map and depth tell both decoders how to lay out
// samples, while bpp and type are checked on the bitmap itself.
struct ImCase {
  const char* args;
  const char* map;
  int depth;
  int bpp;
  int type;
  // ImageMagick 6 cannot read back its own indexed files: the reference is then its decode
  // of the same picture before it was written.
  bool fromSource = false;
};

// Straight alpha is compared everywhere, colours where the pixel is opaque (ImageMagick
// takes the merged colours as matted against white and un-mattes them).
void ExpectSameWithAlpha(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& im,
                         int bytesPerSample) {
  ASSERT_EQ(ours.size(), im.size());
  // Four samples per pixel with alpha last: at 8 bits alpha is byte 3 of 4, at 16 bits bytes 6 and
  // 7 of 8.
  const size_t pixel = 4 * static_cast<size_t>(bytesPerSample);
  size_t opaque = 0;
  for (size_t i = 0; i < ours.size(); i += pixel) {
    const std::vector<uint8_t> a(ours.begin() + i + 3 * bytesPerSample, ours.begin() + i + pixel);
    ASSERT_EQ(a, std::vector<uint8_t>(im.begin() + i + 3 * bytesPerSample, im.begin() + i + pixel));
    // Full alpha is 0xFF in each of its bytes, so one comparison serves both depths. Other pixels
    // have had their alpha checked and are passed over for colour.
    if (a != std::vector<uint8_t>(bytesPerSample, 0xFF)) continue;
    ++opaque;
    ASSERT_EQ(std::vector<uint8_t>(ours.begin() + i, ours.begin() + i + 3 * bytesPerSample),
              std::vector<uint8_t>(im.begin() + i, im.begin() + i + 3 * bytesPerSample));
  }
  // Without an opaque pixel no colour would have been compared at all, and the helper would pass
  // on alpha alone.
  EXPECT_GT(opaque, 0u);
}

TEST(PsdLoad, ImageMagickFilesMatchItsDecode) {
  // The alpha expressions leave part of the picture opaque, so colours do get compared: columns 0
  // to 39 of the rose, rows 0 to 8 of the gradient. Grey with alpha is expected at 8 bpp, which
  // means its alpha channel is not kept.
  const ImCase cases[] = {
      {"rose:", "rgb", 8, 24, TOVANIC_IT_BITMAP},
      {"rose: -alpha set -channel A -fx 'i<40?1:i/w' +channel", "rgba", 8, 32, TOVANIC_IT_BITMAP},
      {"-size 40x20 gradient:red-blue -depth 16", "rgb", 16, 48, TOVANIC_IT_RGB16},
      {"-size 40x20 gradient:red-blue -alpha set -channel A -fx 'j<9?1:j/h' +channel -depth 16",
       "rgba",
       16, 64, TOVANIC_IT_RGBA16},
      {"rose: -colorspace gray", "gray", 8, 8, TOVANIC_IT_BITMAP},
      {"rose: -colorspace gray -alpha set -channel A -fx i/w +channel", "gray", 8, 8,
       TOVANIC_IT_BITMAP},
      {"-size 30x20 gradient:black-white -depth 16 -colorspace gray", "gray", 16, 16,
       TOVANIC_IT_UINT16},
      {"rose: -colorspace CMYK", "cmyk", 8, 32, TOVANIC_IT_CMYK},
      {"rose: -colors 16", "rgb", 8, 8, TOVANIC_IT_BITMAP, true},
  };
  int n = 0;
  for (const ImCase& c : cases) {
    // Both storage forms of a picture are held to the same expectations, so a fault in run-length
    // decoding shows up as a failure in the RLE pass alone.
    for (const char* compress : {"none", "RLE"}) {
      SCOPED_TRACE(std::string(c.args) + " -compress " + compress);
      const std::string path = tntest::TempPath("im" + std::to_string(n++) + ".psd");
      ASSERT_EQ(tntest::Run(std::string(tntest::kConvert) + " " + c.args + " -compress " +
                            compress + " " + tntest::Quote(path)),
                0);
      MessageLog log;
      BitmapPtr b = LoadBytes(Psd(), tntest::ReadFile(path));
      ASSERT_TRUE(b);
      // The streamed text is evaluated only when the check fails, and then the list has at least
      // one entry, so reading element 0 is in range.
      EXPECT_TRUE(log.Texts().empty()) << log.Texts()[0];
      EXPECT_EQ(TOVANIC_GetBPP(b.get()), c.bpp);
      EXPECT_EQ(TOVANIC_GetImageType(b.get()), c.type);
      const std::vector<uint8_t> expected =
          c.fromSource ? SourceDecode(c.args, c.map) : ImDecode(path, c.map, c.depth);
      ASSERT_FALSE(expected.empty());
      if (std::string(c.map) == "rgba") {
        ExpectSameWithAlpha(Ours(b.get(), c.map), expected, c.depth / 8);
      } else {
        EXPECT_EQ(Ours(b.get(), c.map), expected);
      }
      // 2835 is 72 dots per inch in dots per metre: 72 / 0.0254 = 2834.6, rounded.
      EXPECT_EQ(TOVANIC_GetDotsPerMeterX(b.get()), 2835);
    }
  }
}

// The indexed colour count and transparent index resources inserted into a file.
std::vector<uint8_t> WithResources(std::vector<uint8_t> psd, const std::vector<uint8_t>& blocks) {
  // The colour data length sits right after the 26-byte header, and the resource length follows
  // that data: with a 768-byte table it is at 30 + 768 = 798. The first byte is widened before the
  // shift because a value of 128 or more moved up 24 places would overflow an int.
  const size_t colourLength = (size_t{psd[26]} << 24) | (psd[27] << 16) | (psd[28] << 8) | psd[29];
  const size_t at = 30 + colourLength;
  uint32_t length = (uint32_t{psd[at]} << 24) | (psd[at + 1] << 16) | (psd[at + 2] << 8) | psd[at + 3];
  length += static_cast<uint32_t>(blocks.size());
  psd[at] = static_cast<uint8_t>(length >> 24);
  psd[at + 1] = static_cast<uint8_t>(length >> 16);
  psd[at + 2] = static_cast<uint8_t>(length >> 8);
  psd[at + 3] = static_cast<uint8_t>(length);
  // The blocks go straight after the length field, ahead of any resources already there. The field
  // was rewritten first to cover them; a stale length would make the reader take the end of the
  // resources for the next section.
  psd.insert(psd.begin() + static_cast<long>(at + 4), blocks.begin(), blocks.end());
  return psd;
}

TEST(PsdLoad, IndexedWithAndWithoutResources) {
  const std::string path = tntest::TempPath("indexed.psd");
  ASSERT_EQ(tntest::Run(std::string(tntest::kConvert) + " rose: -colors 12 " + tntest::Quote(path)), 0);
  const std::vector<uint8_t> plain = tntest::ReadFile(path);
  // The data is big-endian, so this states 12 colours, the number the picture is reduced to below,
  // and resource 1047 names index 3 as transparent.
  std::vector<uint8_t> blocks = Resource(1046, {0, 12});
  const std::vector<uint8_t> transparent = Resource(1047, {0, 3});
  blocks.insert(blocks.end(), transparent.begin(), transparent.end());
  const std::vector<uint8_t> withResources = WithResources(plain, blocks);
  const std::string path2 = Write(withResources, "indexed_res.psd");
  for (const std::string& p : {path, path2}) {
    SCOPED_TRACE(p);
    MessageLog log;
    BitmapPtr b = LoadBytes(Psd(), tntest::ReadFile(p));
    ASSERT_TRUE(b);
    EXPECT_TRUE(log.Texts().empty());
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), 8);
    // Both files must give the same colours: the added resources may not shift the palette or
    // alter the pixels.
    EXPECT_EQ(Ours(b.get(), "rgb"), SourceDecode("rose: -colors 12", "rgb"));
  }
  // Without a colour table the grey palette stays, with a message.
  Doc d;
  // Mode 2 with colourData left empty. The load must succeed all the same, and the index byte then
  // shows directly as the grey level, as the last check of this test confirms.
  d.mode = 2;
  d.channels = 1;
  d.rows = Planes(1, 2, 3, 5);
  MessageLog log;
  BitmapPtr b = LoadBytes(Psd(), Build(d));
  ASSERT_TRUE(b);
  EXPECT_EQ(log.Texts(),
            std::vector<std::string>{"Indexed image has no palette. Using the default grayscale one."});
  EXPECT_TRUE(TOVANIC_HasGrayPalette(b.get()));
  EXPECT_EQ(codectest::PixelRgb(b.get(), 2, 1).r, d.rows[1][2]);
}

TEST(PsdLoad, LabToRgbNearImageMagick) {
  // ImageMagick's Lab bytes of the rose (a and b offset by 128) in a mode-9 document.
  const std::vector<uint8_t> lab = codectest::Tool(
      std::string(tntest::kConvert) + " rose: -colorspace Lab -set colorspace sRGB -depth 8 rgb:-",
      "lab.raw");
  const int w = 70, h = 46;
  // The sizes w and h are written by hand, so the length is checked before they are used as
  // indices into the samples.
  ASSERT_EQ(lab.size(), static_cast<size_t>(w * h * 3));
  Doc d;
  d.mode = 9;
  d.width = w;
  d.height = h;
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < h; ++y) {
      std::vector<uint8_t> r(w);
      // Turns interleaved samples into planes: sample c of pixel (x, y) is at (y × w + x) × 3 + c
      // and goes to position x of that channel's row.
      for (int x = 0; x < w; ++x) r[x] = lab[(y * w + x) * 3 + c];
      d.rows.push_back(r);
    }
  for (int compression : {0, 1}) {
    d.compression = compression;
    const std::string path = Write(Build(d), "lab.psd");
    BitmapPtr b = LoadBytes(Psd(), tntest::ReadFile(path));
    ASSERT_TRUE(b);
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), 24);
    const std::vector<uint8_t> ours = Ours(b.get(), "rgb");
    const std::vector<uint8_t> im = ImDecode(path, "rgb", 8);
    ASSERT_EQ(ours.size(), im.size());
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - im[i]));
    // The two programs convert Lab to RGB on their own, so exact equality is not asked for. The
    // largest difference of any sample may be 6 of 255 levels.
    EXPECT_LE(worst, 6);

    // Load flag 2 keeps Lab: L in the red, a in the green, b in the blue position.
    BitmapPtr kept = LoadBytes(Psd(), tntest::ReadFile(path), TOVANIC_LOAD_FORMAT_OPTION);
    ASSERT_TRUE(kept);
    const Rgb c = codectest::PixelRgb(kept.get(), 5, 7);
    EXPECT_EQ(c, (Rgb{lab[(7 * w + 5) * 3], lab[(7 * w + 5) * 3 + 1], lab[(7 * w + 5) * 3 + 2]}));
  }
}

TEST(PsdLoad, BitmapModeAgainstImageMagick) {
  Doc d;
  d.mode = 0;
  d.depth = 1;
  d.channels = 1;
  d.width = 21;
  d.height = 5;
  // Here 21 pixels need 3 bytes per row, which leaves three padding bits with random values that
  // must not affect the picture. Planes takes the byte count, not the pixel width.
  d.rows = Planes(1, 5, 3, 9);
  const std::string path = Write(Build(d), "bitmap.psd");
  BitmapPtr b = LoadBytes(Psd(), tntest::ReadFile(path));
  ASSERT_TRUE(b);
  EXPECT_EQ(TOVANIC_GetBPP(b.get()), 1);
  // A set bit means black in this mode, and the palette has to say so for the grey comparison
  // below to hold.
  EXPECT_EQ(TOVANIC_GetColorType(b.get()), TOVANIC_CT_MINISWHITE);
  EXPECT_EQ(Ours(b.get(), "gray"), ImDecode(path, "gray", 8));
}

// Writes the horizontal and then the vertical resolution with equal values. Each is a 16-bit whole
// part, a 16-bit fraction, its unit and a display unit fixed at 1, so the data is 16 bytes long.
std::vector<uint8_t> ResolutionBlock(unsigned integer, unsigned fraction, unsigned unit) {
  std::vector<uint8_t> r;
  for (int i = 0; i < 2; ++i) {
    Put16(r, integer);
    Put16(r, fraction);
    Put16(r, unit);
    Put16(r, 1);
  }
  return Resource(1005, r);
}

TEST(PsdLoad, ResolutionRules) {
  // Unit 1 is per inch: 300 / 0.0254 = 11811. Unit 2 is per centimetre: 40 × 100 = 4000. An
  // unknown unit, or a fraction other than 0, leaves the default of 2835, the same value that a
  // stated 72 per inch gives.
  const struct {
    unsigned integer, fraction, unit;
    int expected;
  } cases[] = {{300, 0, 1, 11811}, {72, 0, 1, 2835}, {40, 0, 2, 4000},
               {300, 0, 3, 2835},  {300, 1, 1, 2835}};
  for (const auto& c : cases) {
    Doc d;
    d.resources = ResolutionBlock(c.integer, c.fraction, c.unit);
    d.rows = Planes(3, 2, 3, 1);
    // Resolution comes from the resource section, ahead of the pixels, so a header-only load has
    // to report it as well.
    for (int flags : {0, TOVANIC_LOAD_HEADER_ONLY}) {
      BitmapPtr b = LoadBytes(Psd(), Build(d), flags);
      ASSERT_TRUE(b);
      EXPECT_EQ(TOVANIC_GetDotsPerMeterX(b.get()), c.expected) << c.integer << " " << c.unit;
      EXPECT_EQ(TOVANIC_GetDotsPerMeterY(b.get()), c.expected);
    }
  }
  // ImageMagick stores 300 ppi with a fractional part 1/65536: the default stays.
  const std::string path = tntest::TempPath("density.psd");
  ASSERT_EQ(tntest::Run(std::string(tntest::kConvert) +
                        " rose: -units PixelsPerInch -density 300 " + tntest::Quote(path)),
            0);
  BitmapPtr b = LoadBytes(Psd(), tntest::ReadFile(path));
  ASSERT_TRUE(b);
  EXPECT_EQ(TOVANIC_GetDotsPerMeterX(b.get()), 2835);
}

TEST(PsdLoad, IccProfileFromImageMagick) {
  const std::string icc = tntest::TempPath("srgb.icc");
  ASSERT_EQ(tntest::Run(std::string(tntest::kPython) +
                        " -c \"from PIL import ImageCms; import sys; "
                        "open(sys.argv[1],'wb').write(ImageCms.ImageCmsProfile("
                        "ImageCms.createProfile('sRGB')).tobytes())\" " +
                        tntest::Quote(icc)),
            0);
  const std::string path = tntest::TempPath("icc.psd");
  ASSERT_EQ(tntest::Run(std::string(tntest::kConvert) + " rose: -profile " + tntest::Quote(icc) +
                        " " + tntest::Quote(path)),
            0);
  const std::string extracted = tntest::TempPath("extracted.icc");
  // The reference is the profile ImageMagick takes back out of the PSD, not the file it was given,
  // so the comparison is with what the document really holds.
  ASSERT_EQ(tntest::Run(std::string(tntest::kConvert) + " " + tntest::Quote(path + "[0]") + " " +
                        tntest::Quote(extracted)),
            0);
  const std::vector<uint8_t> profile = tntest::ReadFile(extracted);
  for (int flags : {0, TOVANIC_LOAD_HEADER_ONLY}) {
    BitmapPtr b = LoadBytes(Psd(), tntest::ReadFile(path), flags);
    ASSERT_TRUE(b);
    ASSERT_TRUE(TOVANIC_HasICCProfile(b.get()));
    const uint8_t* data = static_cast<const uint8_t*>(TOVANIC_GetICCProfileData(b.get()));
    EXPECT_EQ(std::vector<uint8_t>(data, data + TOVANIC_GetICCProfileLength(b.get())), profile);
    // The profile is kept without a description, and it must be present in both passes, whereas
    // pixels exist only in the full load.
    EXPECT_EQ(TOVANIC_GetICCProfileDescription(b.get()), nullptr);
    EXPECT_EQ(TOVANIC_HasPixels(b.get()), flags == 0);
  }
}

// A document, the complete list of messages in the order they must appear, and whether a bitmap
// comes back. A message need not mean failure.
struct ErrorCase {
  const char* reason;
  Doc doc;
  std::vector<std::string> messages;
  bool loads;
};

// A valid document to start from. Each error case changes as little of it as it can, so the
// expected message has one cause.
Doc Base() {
  Doc d;
  d.rows = Planes(3, 2, 3, 2);
  return d;
}

std::vector<ErrorCase> ErrorCases() {
  std::vector<ErrorCase> cases;
  // Takes the document by value, so d can be reset to Base() and changed for the next case without
  // touching those already stored.
  auto add = [&](const char* reason, Doc d, std::vector<std::string> messages, bool loads) {
    cases.push_back({reason, std::move(d), std::move(messages), loads});
  };
  Doc d = Base();
  d.version = 2;
  add("version 2", d, {"Error in header"}, false);
  d = Base();
  d.compression = 2;
  // Two messages are expected: the decoder gives the precise reason and the section reader then
  // reports that its part failed. The order counts, because the lists are compared as a whole.
  add("compression 2", d, {"Unsupported compression 2", "Error in Image Data"}, false);
  d = Base();
  d.depth = 32;
  d.compression = 1;
  // Three pixels of 4 bytes make 12 bytes per row, so the data suits the depth and the refusal
  // comes from run-length coding at 32 bits.
  d.rows = Planes(3, 2, 12, 2);
  add("32-bit run-length", d, {"Unsupported RLE with depth 32", "Error in Image Data"}, false);
  d = Base();
  d.depth = 4;
  add("depth 4", d, {"Unsupported format"}, false);
  d = Base();
  d.depth = 0;
  add("depth 0", d, {"Unsupported format"}, false);
  d = Base();
  d.channels = 2;
  // Two channels of two rows leave 4 of the 6 rows, which keeps the data length right and makes
  // the channel count the one thing wrong.
  d.rows.resize(4);
  add("RGB with 2 channels", d, {"Invalid number of channels"}, false);
  d = Base();
  d.mode = 5;
  add("colour mode 5", d, {"Unsupported color mode"}, false);
  d = Base();
  d.mode = 4;
  d.depth = 32;
  d.channels = 4;
  d.rows = Planes(4, 2, 12, 2);
  add("32-bit CMYK", d, {kDib}, false);
  d = Base();
  {
    std::vector<uint8_t> info(14, 0);
    // Opacity is a big-endian 16-bit percentage at bytes 10 and 11, so setting the low byte gives
    // 200, beyond the limit of 100.
    info[11] = 200;
    d.resources = Resource(1007, info);
  }
  add("display opacity 200", d, {"Invalid DisplayInfo::Opacity value"}, false);
  d = Base();
  {
    std::vector<uint8_t> info(14, 0);
    // Byte 13 is the last of the 14 and must be zero padding.
    info[13] = 7;
    d.resources = Resource(1007, info);
  }
  add("display padding", d, {"Invalid DisplayInfo::Padding value"}, false);
  d = Base();
  d.reservedNonZero = true;
  // The one case in this list that loads: non-zero reserved bytes earn a warning and nothing more.
  add("reserved bytes", d, {"Warning: file header reserved member is not equal to zero"}, true);
  d = Base();
  // Drops the last row of the third channel, so the data ends after 15 of the 18 bytes that the
  // header calls for.
  d.rows.pop_back();
  add("raw data cut short", d, {"Error in Image Data"}, false);
  d = Base();
  // The largest int on both sides, with 18 bytes of data. The data error must be the one reported,
  // whereas the next case, one above the int range, has to end in the allocation message.
  d.width = 0x7FFFFFFF;
  d.height = 0x7FFFFFFF;
  add("size beyond the data", d, {"Error in Image Data"}, false);
  d = Base();
  d.width = 0x80000000u;
  add("width beyond int", d, {kDib}, false);
  d = Base();
  d.channels = 0;
  add("no channels", d, {"Invalid number of channels"}, false);
  return cases;
}

TEST(PsdLoad, ErrorsAndTheirMessages) {
  for (const ErrorCase& c : ErrorCases()) {
    SCOPED_TRACE(c.reason);
    MessageLog log;
    BitmapPtr b = LoadBytes(Psd(), Build(c.doc));
    EXPECT_EQ(static_cast<bool>(b), c.loads);
    EXPECT_EQ(log.Texts(), c.messages);
    // Each message must carry the PSD format id, as the plug-in reports through its own number.
    for (const auto& m : codectest::Messages()) EXPECT_EQ(m.first, TOVANIC_FORMAT_PSD);
  }
  // A layer section longer than the rest of the file.
  {
    Doc d = Base();
    d.layers.assign(40, 0);
    std::vector<uint8_t> bytes = Build(d);
    // Removes the 18 row bytes and 30 more: the 2 of the compression field and 28 of the layer
    // section. That section still claims 40 bytes while 12 are left.
    bytes.resize(bytes.size() - 30 - 18);
    MessageLog log;
    EXPECT_FALSE(LoadBytes(Psd(), bytes));
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"Error in Mask Info"});
  }
  // A resource section that ends inside a block.
  std::vector<uint8_t> cut = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1,
                              0, 0, 0, 1, 0, 8, 0, 3, 0, 0, 0, 0, 0, 0, 0, 20};
  // The header promises 20 bytes of resources and the stream ends right after that length. The
  // parser first reports the unexpected end and the loader then names the section, so two messages
  // are due in that order.
  MessageLog log;
  EXPECT_FALSE(LoadBytes(Psd(), cut));
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{
                             "This file contains damaged data causing an unexpected end-of-file "
                             "- stop reading resources",
                             "Error in Image Resource"}));
}

TEST(PsdLoad, ChannelAndModeRules) {
  {
    // Five channels: RGB, alpha and a spot channel; the fifth is not used.
    Doc d = Base();
    d.channels = 5;
    // Ten rows, two for each channel, so index 4 is channel 2 and index 6 is channel 3, both at
    // row 0. Rows of the unused fifth channel are 8 and 9.
    d.rows = Planes(5, 2, 3, 3);
    BitmapPtr b = LoadBytes(Psd(), Build(d));
    ASSERT_TRUE(b);
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), 32);
    const uint8_t* p = TOVANIC_GetScanLineDownTop(b.get(), 1) + 4;  // top row, pixel 1
    EXPECT_EQ(p[0], d.rows[4][1]);  // blue: channel 2, row 0
    EXPECT_EQ(p[2], d.rows[0][1]);
    EXPECT_EQ(p[3], d.rows[6][1]);  // alpha: channel 3, row 0
  }
  {
    // Multichannel with 2 channels: grey from the first.
    Doc d = Base();
    d.mode = 7;
    d.channels = 2;
    d.rows = Planes(2, 2, 3, 4);
    BitmapPtr b = LoadBytes(Psd(), Build(d));
    ASSERT_TRUE(b);
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), 8);
    // Pixel (2, 1) belongs to the second row of channel 0, which is index 1. Index 3 would be the
    // same row of the ignored second channel.
    EXPECT_EQ(codectest::PixelRgb(b.get(), 2, 1).r, d.rows[1][2]);
  }
  {
    // Multichannel with 3 channels: four-channel CMYK, the first three inverted, the fourth 0;
    // the header-only load reports the same form.
    Doc d = Base();
    d.mode = 7;
    d.rows = Planes(3, 2, 3, 6);
    for (int flags : {0, TOVANIC_LOAD_HEADER_ONLY}) {
      BitmapPtr b = LoadBytes(Psd(), Build(d), flags);
      ASSERT_TRUE(b);
      EXPECT_EQ(TOVANIC_GetImageType(b.get()), TOVANIC_IT_CMYK);
      // A header-only bitmap has no scan lines to read, so its check ends with the image type.
      if (flags) continue;
      const uint8_t* p = TOVANIC_GetScanLineDownTop(b.get(), 0) + 8;  // bottom row, pixel 2
      EXPECT_EQ(p[0], 255 - d.rows[1][2]);
      EXPECT_EQ(p[2], 255 - d.rows[5][2]);
      EXPECT_EQ(p[3], 0);
    }
  }
  {
    // 32-bit grey: float samples, byte order reversed.
    Doc d = Base();
    d.mode = 1;
    d.channels = 1;
    d.depth = 32;
    d.width = 2;
    d.height = 1;
    // Two big-endian floats in one row: 0x3F800000 is 1.0 and 0x3E800000 is 0.25. Both are exact
    // in binary, so plain equality is enough once the bytes are in host order.
    d.rows = {{0x3F, 0x80, 0, 0, 0x3E, 0x80, 0, 0}};
    BitmapPtr b = LoadBytes(Psd(), Build(d));
    ASSERT_TRUE(b);
    EXPECT_EQ(TOVANIC_GetImageType(b.get()), TOVANIC_IT_FLOAT);
    const float* f = reinterpret_cast<const float*>(TOVANIC_GetScanLineDownTop(b.get(), 0));
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[1], 0.25f);
  }
}

TEST(PsdLoad, RunLengthRowRules) {
  Doc d = Base();
  d.mode = 1;
  d.channels = 1;
  d.width = 4;
  d.height = 3;
  d.compression = 1;
  // Row 0 longer than needed (cut at the row end), with a no-op 128; row 1 repeats;
  // row 2 stops after two bytes: the rest is 0, not row 1's bytes.
  const std::vector<std::vector<uint8_t>> packed = {
      {0x80, 0x05, 1, 2, 3, 4, 5, 6}, {0xFD, 9}, {0x01, 7, 8}};
  // The table is made by hand, with lengths 8, 2 and 3, since the PackBits helper would not
  // produce such rows. In row 1 the code 0xFD repeats 257 − 253 = 4 times; in row 2 the code 0x01
  // copies two bytes.
  for (const auto& p : packed) Put16(d.rawData, static_cast<unsigned>(p.size()));
  for (const auto& p : packed) d.rawData.insert(d.rawData.end(), p.begin(), p.end());
  BitmapPtr b = LoadBytes(Psd(), Build(d));
  ASSERT_TRUE(b);
  const int expected[3][4] = {{1, 2, 3, 4}, {9, 9, 9, 9}, {7, 8, 0, 0}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(codectest::PixelRgb(b.get(), x, y).r, expected[y][x]);
}

TEST(PsdResources, ParsingRules) {
  // A foreign signature costs 4 bytes; a zero-size resource is passed over; an unknown
  // resource with an odd name length; then the resolution is still found.
  std::vector<uint8_t> blocks = {'A', 'B', 'C', 'D'};
  const std::vector<uint8_t> empty = Resource(1037, {});
  blocks.insert(blocks.end(), empty.begin(), empty.end());
  // Built by hand because Resource writes an empty name. The length byte and three letters make 4
  // bytes, an even count, so no name padding follows; the three data bytes do take one padding
  // byte.
  std::vector<uint8_t> named = {'8', 'B', 'I', 'M'};
  Put16(named, 3000);
  named.insert(named.end(), {3, 'a', 'b', 'c'});
  Put32(named, 3);
  named.insert(named.end(), {1, 2, 3, 0});
  blocks.insert(blocks.end(), named.begin(), named.end());
  const std::vector<uint8_t> res = ResolutionBlock(300, 0, 1);
  blocks.insert(blocks.end(), res.begin(), res.end());
  Doc d = Base();
  d.resources = blocks;
  BitmapPtr b = LoadBytes(Psd(), Build(d));
  ASSERT_TRUE(b);
  // The resolution block comes last, so this value appears only if each earlier block was passed
  // over by the right number of bytes. Losing step would leave the default of 2835.
  EXPECT_EQ(TOVANIC_GetDotsPerMeterX(b.get()), 11811);
}

TEST(PsdResources, ReaderOnItsOwn) {
  // As the TIFF codec uses it: a memory stream over the resource bytes and their length.
  std::vector<uint8_t> blocks = ResolutionBlock(300, 0, 1);
  std::vector<uint8_t> thumb;  // raw-format thumbnail: skipped, no bitmap kept
  // Format 0 marks raw pixels. With the six numbers that follow, the thumbnail header is 28 bytes,
  // and the resize adds 12 zero bytes as picture data.
  Put32(thumb, 0);
  for (int i = 0; i < 6; ++i) Put32(thumb, 1);
  thumb.resize(40, 0);
  const std::vector<uint8_t> t = Resource(1036, thumb);
  blocks.insert(blocks.end(), t.begin(), t.end());
  {
    TovanicMemory* stream = TOVANIC_OpenMemory(blocks.data(), static_cast<uint32_t>(blocks.size()));
    TovanicIO io;
    SetMemoryIO(&io);
    psdParser parser;
    // A length other than zero tells the parser how far to read, and the stream then starts at the
    // first block with no length field ahead of it.
    EXPECT_TRUE(parser.ReadImageResources(&io, stream, static_cast<long>(blocks.size())));
    EXPECT_EQ(parser.Thumbnail(), nullptr);
    TOVANIC_CloseMemory(stream);
  }
  {
    // Length read from the stream; a section one byte longer than its blocks fails.
    std::vector<uint8_t> section;
    // The blocks take 28 + 52 = 80 bytes and the field claims 82, so the reader looks for another
    // block after the last one and meets the end of the stream.
    Put32(section, static_cast<uint32_t>(blocks.size() + 2));
    section.insert(section.end(), blocks.begin(), blocks.end());
    TovanicMemory* stream =
        TOVANIC_OpenMemory(section.data(), static_cast<uint32_t>(section.size()));
    TovanicIO io;
    SetMemoryIO(&io);
    psdParser parser;
    MessageLog log;
    EXPECT_FALSE(parser.ReadImageResources(&io, stream, 0));
    ASSERT_EQ(codectest::Messages().size(), 1u);
    // The parser used alone has no format id, so its message carries −1 instead of the PSD number.
    EXPECT_EQ(codectest::Messages()[0].first, -1);
    TOVANIC_CloseMemory(stream);
  }
}

TEST(PsdResources, JpegThumbnail) {
  const CImageIoPlugin* jpeg = CImageIo::GetPlugin(TOVANIC_FORMAT_JPEG);
  // Both checks are needed: the registry may have no entry for the format, or an entry that cannot
  // load. Either way the test is skipped, not failed.
  if (jpeg == nullptr || jpeg->Procs().load_proc == nullptr)
    GTEST_SKIP() << "JPEG thumbnails are decoded by the JPEG plug-in, not built in this tree";
  const std::string path = tntest::TempPath("thumb.jpg");
  ASSERT_EQ(tntest::Run(std::string(tntest::kConvert) + " rose: -resize 20x13 " + tntest::Quote(path)), 0);
  const std::vector<uint8_t> jpg = tntest::ReadFile(path);
  std::vector<uint8_t> thumb;
  Put32(thumb, 1);
  // The size fields are left at 0, so the width of 20 checked at the end has to come from the
  // decoded JPEG and not from this header. Together with the two 16-bit values the header is 28
  // bytes, and the JPEG data follows at once.
  for (int i = 0; i < 5; ++i) Put32(thumb, 0);
  Put16(thumb, 24);
  Put16(thumb, 1);
  thumb.insert(thumb.end(), jpg.begin(), jpg.end());
  Doc d = Base();
  d.resources = Resource(1036, thumb);
  // The thumbnail lies in the resource section, so it must be there even when no pixels are
  // loaded.
  BitmapPtr b = LoadBytes(Psd(), Build(d), TOVANIC_LOAD_HEADER_ONLY);
  ASSERT_TRUE(b);
  ASSERT_NE(TOVANIC_GetThumbnail(b.get()), nullptr);
  EXPECT_EQ(TOVANIC_GetWidth(TOVANIC_GetThumbnail(b.get())), 20);
}

TEST(PsdValidate, Signature) {
  EXPECT_TRUE(codectest::ValidateBytes(Psd(), Build(Base())));
  // The first input is one byte short of the signature; the next is long enough but differs in the
  // fourth byte.
  EXPECT_FALSE(codectest::ValidateBytes(Psd(), {'8', 'B', 'P'}));
  EXPECT_FALSE(codectest::ValidateBytes(Psd(), {'8', 'B', 'P', 'B', 0}));
}

TEST(PsdRobustness, PrefixesAndFlips) {
  std::vector<std::vector<uint8_t>> fixtures;
  for (const char* args : {"-size 9x5 gradient:red-blue -compress RLE",
                           "-size 7x4 gradient:red-blue -colors 5 -compress none",
                           "-size 6x3 gradient:red-blue -colorspace CMYK -depth 16 -compress RLE"}) {
    fixtures.push_back(codectest::Tool(std::string(tntest::kConvert) + " " + args + " psd:-",
                                       "sweep.psd"));
    ASSERT_FALSE(fixtures.back().empty()) << args;
  }
  // Adds what the tool-made files may lack: a resolution block and a display block known to be
  // valid, followed by run-length rows. Fourteen zero bytes pass the display checks, as opacity
  // and padding are both 0.
  Doc d = Base();
  d.resources = ResolutionBlock(300, 0, 1);
  std::vector<uint8_t> info(14, 0);
  const std::vector<uint8_t> display = Resource(1007, info);
  d.resources.insert(d.resources.end(), display.begin(), display.end());
  d.compression = 1;
  fixtures.push_back(Build(d));
  uint64_t seed = 1;
  // The seed goes from 1 to 4, one for each document, so a sweep repeats exactly from run to run.
  for (const auto& f : fixtures) codectest::Sweep(Psd(), f, 500, seed++);
}

}  // namespace
