// TIFF save: the compression of each flag at each depth (read back with tiffdump, pixels with
// tiff2rgba), JPEG pages, the layout of every image type (tifffile reads the samples back;
// our load reloads them), LogLuv, metadata tags (tiffdump, exiftool), BigTIFF, appending,
// pages written one by one, thumbnails as SubIFDs, and short writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imageplug/codecs/jpeg/jpeg_test_kit.h"
#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/MetadataStore.h"
#include "imageplug/core/MultiPage.h"
#include "imageplug/core/metadata/IptcBlock.h"
#include "tiff_test_support.h"

using codectest::BitmapPtr;
using tifftest::DumpValue;
using tifftest::LoadFirst;
using tifftest::Tiff;

namespace {

// With 37 pixels a 1-bit row takes (37 + 7) / 8 = 5 bytes with 3 bits left over, and a 4-bit row
// takes 19 bytes with 4 bits left over. Some tests depend on this: lastMask in
// FaxPagesInvertMinIsBlackBits needs a width that is not a multiple of 8.
constexpr int kW = 37, kH = 23;  // odd sizes: padded rows, partial bytes

// Fills the pixels from a seeded generator, so the same arguments give the same picture on each
// run. Null comes back when the bitmap cannot be created, which is why callers assert on the
// result before using it. The unused bits in the last byte of a 1- or 4-bit row are random as
// well, so a raw comparison with another decoder's output has to mask them. Random bytes can also
// form NaN, so float pictures are refilled by FillFloats.
BitmapPtr Make(TOVANIC_IMAGE_TYPE type, int bpp, int alphaType = TOVANIC_ALPHA_NONE,
               uint64_t seed = 1, int w = kW, int h = kH) {
  BitmapPtr b(TOVANIC_CreateBitmap(0, type, alphaType, 0, w, h, bpp, 0, 0, 0, 0));
  if (!b) return b;
  tntest::Rng rng(seed);
  // Rounds up to whole bytes, 5 for 37 pixels at 1 bit and 111 at 24 bits. Whatever alignment
  // padding the scan line has after that is left alone.
  const size_t rowBytes = (static_cast<size_t>(w) * bpp + 7) / 8;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = TOVANIC_GetScanLineTopDown(b.get(), y);
    for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(rng.next() >> 31);
  }
  return b;
}

// Floats in 0..1 (no NaN or infinity) for the float types.
void FillFloats(TovanicBitmap* b, int floatsPerPixel, uint64_t seed) {
  // A value is a whole number below 2^20 divided by 2^20. A float holds such a fraction exactly,
  // and the largest is just under 1, so no rounding enters before the codec sees the data. The
  // caller passes the number of floats in a pixel, 1 for grey, 3 for RGB and 4 for RGBA.
  tntest::Rng rng(seed);
  for (int y = 0; y < TOVANIC_GetHeight(b); ++y) {
    float* row = reinterpret_cast<float*>(TOVANIC_GetScanLineTopDown(b, y));
    for (int i = 0; i < TOVANIC_GetWidth(b) * floatsPerPixel; ++i)
      row[i] = static_cast<float>(rng.below(1 << 20)) / (1 << 20);
  }
}

// Writes byte 3 of each 4-byte pixel, so the bitmap must be 32 bits deep; on a shallower one the
// index would run past the row.
void SetAlpha(TovanicBitmap* b, uint8_t alpha) {
  for (int y = 0; y < TOVANIC_GetHeight(b); ++y) {
    uint8_t* row = TOVANIC_GetScanLineTopDown(b, y);
    for (int x = 0; x < TOVANIC_GetWidth(b); ++x) row[4 * x + 3] = alpha;
  }
}

// Spreads the entries evenly over 0 to 255: with 16 entries the step is 255 / 15 = 17, with 256 it
// is 1. A palette of one entry would divide by zero. In the coloured form blue falls while red
// rises, and green is i * 37 cut to 8 bits (entry 7 gives 259, stored as 3). The result is clearly
// not a grey ramp, so the writer has to store a colour map (photometric 3) and not plain grey.
void SetPalette(TovanicBitmap* b, bool grey) {
  RGBQUAD* pal = TOVANIC_GetPalette(b);
  const unsigned n = TOVANIC_GetColorsUsed(b);
  for (unsigned i = 0; i < n; ++i) {
    const uint8_t v = static_cast<uint8_t>(i * 255 / (n - 1));
    pal[i] = grey ? RGBQUAD{v, v, v, 255}
                  : RGBQUAD{static_cast<uint8_t>(255 - v), static_cast<uint8_t>(i * 37),
                            v, 255};
  }
}

// Saves through the plug-in as the registry does (Open for writing, Save, Close).
std::vector<uint8_t> Save(TovanicBitmap* b, int flags, double quality = 0, bool* ok = nullptr,
                          size_t writeLimit = SIZE_MAX) {
  // The stream lives in memory and accepts writeLimit bytes; the default SIZE_MAX amounts to no
  // limit. A null from open_proc counts as a failed save. Once open, the codec's data is closed
  // whether or not the save worked, and the bytes are taken after that, so anything written on
  // closing is included. After a failure the returned bytes are whatever had reached the stream.
  codectest::Stream s;
  s.writeLimit = writeLimit;
  void* data = Tiff().open_proc(codectest::Io(), &s, false, false);
  bool saved = false;
  if (data != nullptr) {
    saved = Tiff().save_proc(codectest::Io(), b, &s, -1, flags, data, quality);
    Tiff().close_proc(codectest::Io(), &s, data);
  }
  // Written on failure too, so a caller that reuses one flag for several saves does not see the
  // previous result.
  if (ok != nullptr) *ok = saved;
  return s.data;
}

// A failed save is reported but does not end the test, because a fatal assertion cannot be used in
// a function that returns a value. The bytes are written to disk regardless, and the checks that
// follow on the file then fail as well. Callers that need several files at once give each its own
// name.
std::string SaveFile(TovanicBitmap* b, const std::string& name, int flags, double quality = 0) {
  bool ok = false;
  const std::vector<uint8_t> bytes = Save(b, flags, quality, &ok);
  EXPECT_TRUE(ok) << name;
  const std::string path = tntest::TempPath(name + ".tif");
  tntest::WriteFile(path, bytes);
  return path;
}

// Keeps the first directory, which is enough for the single-image saves. When tiffdump finds no
// directory the map is empty, and DumpValue then answers as it does for an absent tag, -1. The
// version, when asked for, is 42 for classic TIFF and 43 for BigTIFF.
std::map<int, tifftest::DumpEntry> Dump(const std::string& path, int* version = nullptr) {
  auto dirs = tifftest::TiffDump(path, version);
  return dirs.empty() ? std::map<int, tifftest::DumpEntry>() : dirs[0];
}


// tifffile's samples of each file (tiff_samples.py): dtype and shape, bytes.
struct Samples {
  // The word "error" here marks a file whose samples could not be read; bytes stays empty in that
  // case.
  std::string dtype;
  std::vector<int> shape;
  std::vector<uint8_t> bytes;
};
// Runs the script once for the whole list, which is why the tests gather their paths first and
// call this after the loop. The script prints one line for a file, with its path, dtype and
// dimensions, and leaves the raw samples beside it in a file ending in ".samples". Fields are
// split at white space, so a path must contain none.
std::map<std::string, Samples> ReadSamples(const std::vector<std::string>& paths) {
  std::string command = std::string(tntest::kPython) + " " +
                        tntest::Quote(std::string(TN_SOURCE_DIR) +
                                      "/tests/imageplug/codecs/tiff/tiff_samples.py");
  for (const std::string& p : paths) command += " " + tntest::Quote(p);
  std::istringstream lines(tntest::RunOutput(command));
  std::map<std::string, Samples> out;
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string path;
    Samples s;
    fields >> path >> s.dtype;
    int d;
    while (fields >> d) s.shape.push_back(d);
    if (s.dtype != "error") s.bytes = tntest::ReadFile(path + ".samples");
    // The key is the path as the script printed it. Callers look results up with at() and the path
    // they passed in, so the script has to echo its arguments unchanged.
    out[path] = s;
  }
  return out;
}

// libtiff's RGBA reading of each file (tiff2rgba, then tifffile): R, G, B, A bytes, top row
// first; empty when libtiff cannot read the file.
std::vector<std::vector<uint8_t>> Rgba(const std::vector<std::string>& paths) {
  // Results come back in the order of the paths, so result i belongs to paths[i] even when a file
  // failed. The exit code of tiff2rgba is ignored and its messages are dropped; a file it could
  // not convert shows up as an empty vector, which callers catch by comparing the size with width
  // * height * 4.
  std::vector<std::string> outs;
  for (const std::string& path : paths) {
    outs.push_back(path + ".rgba.tif");
    tntest::Run("tiff2rgba -c none " + tntest::Quote(path) + " " + tntest::Quote(outs.back()) +
                " 2>/dev/null");
  }
  const auto samples = ReadSamples(outs);
  std::vector<std::vector<uint8_t>> result;
  for (const std::string& out : outs) {
    const auto it = samples.find(out);
    result.push_back(it == samples.end() ? std::vector<uint8_t>() : it->second.bytes);
  }
  return result;
}
// The vector is spelled out so that the call goes to the overload for several files and not back
// to this one.
std::vector<uint8_t> Rgba(const std::string& path) { return Rgba(std::vector<std::string>{path})[0]; }

// The rows of a bitmap as a TIFF page stores them: standard 24- and 32-bit pixels as R, G, B
// (A), palette pixels with transparency as value and alpha pairs, others as they are.
std::vector<uint8_t> StoredSamples(TovanicBitmap* b, bool dropAlpha = false, bool pairs = false) {
  // Builds the expected file contents without using the codec, so it can be held against what
  // tifffile reads. Rows are packed with no alignment bytes: 37 pixels give 111 bytes at 24 bits,
  // and 74 as value and alpha pairs. Pairs need an 8-bit palette bitmap, since each byte of the
  // row is used as a palette index. At 1 and 4 bits the unused bits of the last byte are copied
  // along.
  std::vector<uint8_t> out;
  const int w = TOVANIC_GetWidth(b), bpp = TOVANIC_GetBPP(b);
  const bool standard = TOVANIC_GetImageType(b) == TOVANIC_IT_BITMAP;
  for (int y = 0; y < TOVANIC_GetHeight(b); ++y) {
    const uint8_t* row = TOVANIC_GetScanLineTopDown(b, y);
    // The image type matters here and not just the depth: UINT32, FLOAT and CMYK pixels also have
    // 32 bits, but their bytes must stay in the order they have in memory.
    if (standard && (bpp == 24 || bpp == 32)) {
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = row + x * bpp / 8;
        out.insert(out.end(), {p[2], p[1], p[0]});
        if (bpp == 32 && !dropAlpha) out.push_back(p[3]);
      }
    } else if (pairs) {
      for (int x = 0; x < w; ++x) out.insert(out.end(), {row[x], TOVANIC_GetPalette(b)[row[x]].rgbReserved});
    } else {
      out.insert(out.end(), row, row + (static_cast<size_t>(w) * bpp + 7) / 8);
    }
  }
  return out;
}

// Stricter than SamePixels, as the stored bytes have to agree too. Size and depth are compared
// first, so pictures of different shape are rejected before their rows are collected.
bool SameRows(TovanicBitmap* a, TovanicBitmap* b) {
  return TOVANIC_GetWidth(a) == TOVANIC_GetWidth(b) && TOVANIC_GetHeight(a) == TOVANIC_GetHeight(b) &&
         TOVANIC_GetBPP(a) == TOVANIC_GetBPP(b) && tifftest::Rows(a) == tifftest::Rows(b);
}

// The same colour and alpha at every pixel (whatever the representation).
bool SamePixels(TovanicBitmap* a, TovanicBitmap* b) {
  // Compares what a pixel looks like and not how it is stored. A fax page needs this: it reloads
  // with inverted bits and a min-is-white palette, so its bytes differ from the original although
  // the picture is the same.
  if (TOVANIC_GetWidth(a) != TOVANIC_GetWidth(b) || TOVANIC_GetHeight(a) != TOVANIC_GetHeight(b))
    return false;
  for (int y = 0; y < TOVANIC_GetHeight(a); ++y)
    for (int x = 0; x < TOVANIC_GetWidth(a); ++x) {
      uint8_t p[4], q[4];
      codectest::Bgra(a, x, y, p);
      codectest::Bgra(b, x, y, q);
      if (memcmp(p, q, 4) != 0) return false;
    }
  return true;
}

// The count is in elements and the length in bytes: one SHORT has count 1 and length 2, while for
// ASCII both are the number of characters. The check on TOVANIC_SetMetadata is non-fatal so that
// the tag made here is deleted even when attaching it fails.
void PutTag(TovanicBitmap* b, TOVANIC_MDMODEL model, const char* key, uint16_t id, uint16_t type,
            uint32_t count, const void* value, uint32_t length) {
  TovanicMetadata* tag = TOVANIC_CreateTag();
  TOVANIC_SetTagKey(tag, key);
  TOVANIC_SetTagID(tag, id);
  TOVANIC_SetTagType(tag, type);
  TOVANIC_SetTagCount(tag, count);
  TOVANIC_SetTagLength(tag, length);
  TOVANIC_SetTagValue(tag, value);
  EXPECT_TRUE(TOVANIC_SetMetadata(model, b, key, tag)) << key;
  TOVANIC_DeleteTag(tag);
}

void PutText(TovanicBitmap* b, TOVANIC_MDMODEL model, const char* key, uint16_t id,
             const std::string& text) {
  PutTag(b, model, key, id, TOVANIC_MDT_ASCII, static_cast<uint32_t>(text.size() + 1),
         text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

// ---- Compression ---------------------------------------------------------------------------

TEST(TiffSave, CompressionOfEachFlagAtEachDepth) {
  enum Depth { k1, k1Palette, k8, k24, k32 };
  struct Case {
    Depth depth;
    int flags;
    // Expected values of tags 259 and 262 in the written file. Photometric 0 is min-is-white, 1
    // min-is-black, 2 RGB, 3 palette and 6 YCbCr.
    int compression;
    int photometric;
  };
  // The same flag can lead to different results by depth. 0x2000 gives compression 4 at 1 bit but
  // falls back to LZW (5) at 8 and 24 bits, and 0x0002 gives 2 at 1 bit but PackBits (32773) at
  // the deeper ones. The default 0 gives 4 at 1 bit and LZW elsewhere. A 1-bit bitmap with two
  // real colours keeps photometric 3 even with a fax compression, as its colours would be lost in
  // a black and white page.
  const Case cases[] = {
      // 1-bit min-is-black: fax pages are min-is-white with inverted bits
      {k1, 0, 4, 0},          {k1, 0x0002, 2, 1},      {k1, 0x0100, 32773, 1},
      {k1, 0x0200, 32946, 1}, {k1, 0x0400, 8, 1},      {k1, 0x0800, 1, 1},
      {k1, 0x1000, 3, 0},     {k1, 0x2000, 4, 0},      {k1, 0x4000, 5, 1},
      {k1, 0x8000, 7, 6},     {k1, 0x20000, 4, 0},  // JPEG: converted to 24 bits first
      {k1Palette, 0x20000, 5, 3}, {k1Palette, 0x2000, 4, 3},
      // 8-bit grey
      {k8, 0, 5, 1},          {k8, 0x0002, 32773, 1},  {k8, 0x0100, 32773, 1},
      {k8, 0x0200, 32946, 1}, {k8, 0x0400, 8, 1},      {k8, 0x0800, 1, 1},
      {k8, 0x1000, 5, 1},     {k8, 0x2000, 5, 1},      {k8, 0x4000, 5, 1},
      {k8, 0x8000, 7, 1},     {k8, 0x20000, 5, 1},
      // 24-bit
      {k24, 0, 5, 2},         {k24, 0x0002, 32773, 2}, {k24, 0x0100, 32773, 2},
      {k24, 0x0200, 32946, 2}, {k24, 0x0400, 8, 2},    {k24, 0x0800, 1, 2},
      {k24, 0x2000, 5, 2},    {k24, 0x4000, 5, 2},     {k24, 0x8000, 7, 6},
      {k24, 0x20000, 5, 2},
      // 32-bit with real alpha (straight)
      {k32, 0, 5, 2},         {k32, 0x0100, 32773, 2}, {k32, 0x0200, 32946, 2},
      {k32, 0x0800, 1, 2},    {k32, 0x20000, 5, 2},
  };
  codectest::StartCapture();
  std::vector<BitmapPtr> bitmaps;
  std::vector<std::string> paths;
  for (const Case& c : cases) {
    BitmapPtr b;
    switch (c.depth) {
      case k1:
      case k1Palette:
        b = Make(TOVANIC_IT_BITMAP, 1);
        if (c.depth == k1Palette) {
          // RGBQUAD starts with blue, so entry 0 is a dark red and entry 1 a green. Neither is
          // black or white, which is what makes this a palette page.
          TOVANIC_GetPalette(b.get())[0] = RGBQUAD{0, 0, 200, 255};
          TOVANIC_GetPalette(b.get())[1] = RGBQUAD{0, 220, 0, 255};
        }
        break;
      case k8:
        b = Make(TOVANIC_IT_BITMAP, 8);
        break;
      case k24:
        b = Make(TOVANIC_IT_BITMAP, 24);
        break;
      case k32:
        b = Make(TOVANIC_IT_BITMAP, 32, TOVANIC_ALPHA_STRAIGHT);
        break;
    }
    ASSERT_TRUE(b);
    // The running number keeps the files apart. cases, paths and bitmaps are filled in step, so
    // one index serves for the three of them in the checking loop below.
    paths.push_back(SaveFile(b.get(), "compression_" + std::to_string(paths.size()), c.flags, 0));
    bitmaps.push_back(std::move(b));
  }
  // Converted in one batch after the saves, so that Python is started once and not for each case.
  const auto rgbas = Rgba(paths);
  for (size_t i = 0; i < paths.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("depth " + std::to_string(c.depth) + " flags 0x" +
                 [](int f) { std::ostringstream o; o << std::hex << f; return o.str(); }(c.flags));
    const auto dir = Dump(paths[i]);
    EXPECT_EQ(DumpValue(dir, 259), c.compression);
    EXPECT_EQ(DumpValue(dir, 262), c.photometric);
    if (c.compression == 7) continue;  // lossy: JpegPages
    // Pixels as libtiff's RGBA reader sees them (straight alpha premultiplied by it).
    const std::vector<uint8_t>& rgba = rgbas[i];
    ASSERT_EQ(rgba.size(), size_t{kW} * kH * 4);
    int worst = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        uint8_t p[4];
        codectest::Bgra(bitmaps[i].get(), x, y, p);
        const uint8_t* e = rgba.data() + (static_cast<size_t>(y) * kW + x) * 4;
        // tiff2rgba multiplies colour by alpha, so the expected colour is scaled the same way: 200
        // at alpha 128 becomes 200 * 128 / 255 = 100 after truncation. With alpha 255 the value is
        // unchanged, so opaque depths use the same formula. The index 2 - ch turns our B, G, R
        // order into the file's R, G, B.
        const int a = c.depth == k32 ? p[3] : 255;
        for (int ch = 0; ch < 3; ++ch)
          worst = std::max(worst, std::abs(p[2 - ch] * a / 255 - e[ch]));
        worst = std::max(worst, std::abs(a - e[3]));
      }
    // One step of difference is allowed because the division above truncates and libtiff may round
    // otherwise.
    EXPECT_LE(worst, 1);
  }
  // The fallbacks in the table, such as a fax flag on an 8-bit picture, must happen without a
  // message.
  EXPECT_TRUE(tifftest::LoadMessages().empty());
}

// The G4 page's stored bits, decoded by libtiff (tiffcp) and read raw by tifffile, are the
// complement of the min-is-black bitmap's; the LZW page keeps them.
TEST(TiffSave, FaxPagesInvertMinIsBlackBits) {
  codectest::StartCapture();
  BitmapPtr b = Make(TOVANIC_IT_BITMAP, 1, TOVANIC_ALPHA_NONE, 7);
  std::vector<std::string> plain;
  // The order fixes the meaning of the indices used below: plain[0] is G4, plain[1] LZW and
  // plain[2] G3.
  for (int flags : {0x2000, 0x4000, 0x1000}) {
    const std::string path = SaveFile(b.get(), "fax_" + std::to_string(flags), flags);
    const std::string out = path + ".none.tif";
    // Rewritten without compression so that tifffile has no fax data to decode and the bits are
    // seen as stored. The test stops on a failure, since the lookups by path below need the file
    // to exist.
    ASSERT_EQ(tntest::Run("tiffcp -c none " + tntest::Quote(path) + " " + tntest::Quote(out)), 0);
    plain.push_back(out);
  }
  const auto samples = ReadSamples(plain);
  std::vector<uint8_t> bits = StoredSamples(b.get());
  std::vector<uint8_t> inverted = bits;
  for (size_t i = 0; i < bits.size(); ++i) {
    // only the bits inside the row count
    inverted[i] = static_cast<uint8_t>(~bits[i]);
  }
  const size_t rowBytes = (kW + 7) / 8;
  // 37 % 8 = 5 bits are used in the last byte, so the mask is 0xFF shifted left by 3 and cut to 8
  // bits, 0xF8. With a width that is a multiple of 8 the shift would be 8 and the mask 0, and the
  // last byte of each row would go unchecked.
  const uint8_t lastMask = static_cast<uint8_t>(0xFF << (8 - kW % 8));
  auto same = [&](const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    if (got.size() != want.size()) return false;
    for (size_t i = 0; i < got.size(); ++i) {
      // Rows are packed at 5 bytes, so the bytes at 4, 9, 14 and so on end a row. Their low 3 bits
      // hold random filling from Make on our side and need not survive the codec.
      const uint8_t mask = (i % rowBytes == rowBytes - 1) ? lastMask : 0xFF;
      if ((got[i] & mask) != (want[i] & mask)) return false;
    }
    return true;
  };
  EXPECT_TRUE(same(samples.at(plain[0]).bytes, inverted)) << "G4";
  EXPECT_TRUE(same(samples.at(plain[1]).bytes, bits)) << "LZW";
  EXPECT_TRUE(same(samples.at(plain[2]).bytes, inverted)) << "G3";
  // And our load gives the same pixels back (a fax page as min-is-white).
  for (int flags : {0x2000, 0x4000, 0x1000, 0}) {
    BitmapPtr back = LoadFirst(Save(b.get(), flags));
    ASSERT_TRUE(back);
    // Flags 0 belongs with the fax flags here because the default for a black and white page is
    // G4.
    EXPECT_EQ(TOVANIC_GetColorType(back.get()),
              flags == 0x4000 ? TOVANIC_CT_MINISBLACK : TOVANIC_CT_MINISWHITE);
    EXPECT_TRUE(SamePixels(back.get(), b.get())) << flags;
  }
}

// ---- JPEG pages ----------------------------------------------------------------------------

double Psnr(TovanicBitmap* b, const std::vector<uint8_t>& rgba) {
  // Averages the squared error over red, green and blue and leaves alpha out. The bitmap must be
  // kW by kH and rgba must hold 37 * 23 * 4 = 3404 bytes. Identical pictures would mean a division
  // by zero, so they score 99. For scale, 35 dB is a mean squared error of about 20.6 and 45 dB
  // one of about 2.1.
  double sum = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t p[4];
      codectest::Bgra(b, x, y, p);
      const uint8_t* e = rgba.data() + (static_cast<size_t>(y) * kW + x) * 4;
      for (int c = 0; c < 3; ++c) sum += std::pow(p[2 - c] - e[c], 2);
    }
  const double mse = sum / (kW * kH * 3.0);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A smooth picture (JPEG keeps it well).
BitmapPtr Smooth(int bpp, int alphaType = TOVANIC_ALPHA_NONE) {
  // The largest values are 36 * 6 = 216, 22 * 10 = 220 and 120 + 58 * 2 = 236, so no channel wraps
  // round at 256 and leaves a hard edge that JPEG would blur. The 32-bit form is opaque in the
  // first 18 columns and has alpha 90 in the rest.
  BitmapPtr b(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, alphaType, 0, kW, kH, bpp, 0, 0, 0, 0));
  for (int y = 0; y < kH; ++y) {
    uint8_t* row = TOVANIC_GetScanLineTopDown(b.get(), y);
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = row + x * bpp / 8;
      p[0] = static_cast<uint8_t>(x * 6);
      p[1] = static_cast<uint8_t>(y * 10);
      p[2] = static_cast<uint8_t>(120 + (x + y) * 2);
      if (bpp == 32) p[3] = static_cast<uint8_t>(x < kW / 2 ? 255 : 90);
    }
  }
  return b;
}

// The quantisation tables of the page's JPEGTables against cjpeg's at a quality.
bool TablesOfQuality(const std::string& path, int quality) {
  TIFF* tif = ::TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return false;
  uint32_t n = 0;
  void* tables = nullptr;
  std::vector<uint8_t> ours;
  // The pointer that TIFFGetField returns is to memory libtiff owns and frees on closing, so the
  // table bytes are copied before TIFFClose. (The copy stays empty when the page has no tables.)
  if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &n, &tables) && tables != nullptr)
    ours.assign(static_cast<uint8_t*>(tables), static_cast<uint8_t*>(tables) + n);
  TIFFClose(tif);
  const std::string ppm = tntest::TempPath("q.ppm"), jpg = tntest::TempPath("q.jpg");
  // An 8 by 8 picture of one grey, 8 * 8 * 3 = 192 bytes. Its content has no influence, as the
  // quantisation tables follow from the quality alone, but it must be a colour file so that cjpeg
  // writes the chrominance table too.
  tntest::WriteFile(ppm, std::string("P6\n8 8\n255\n") + std::string(192, '\x80'));
  if (tntest::Run("cjpeg -quality " + std::to_string(quality) + " -outfile " + tntest::Quote(jpg) +
                  " " + tntest::Quote(ppm)) != 0)
    return false;
  const auto theirs = jpegtest::SegmentsOf(tntest::ReadFile(jpg), 0xDB);
  const auto mine = jpegtest::SegmentsOf(ours, 0xDB);
  // Without this check a page lacking tables could be compared as an empty list and pass.
  if (theirs.empty() || mine.empty()) return false;
  std::vector<uint8_t> a, b;
  // The payloads are joined because an encoder may put its tables in one DQT segment (marker 0xDB)
  // or spread them over several. The comparison still requires the same tables in the same order.
  for (const auto& s : theirs) a.insert(a.end(), s.payload.begin(), s.payload.end());
  for (const auto& s : mine) b.insert(b.end(), s.payload.begin(), s.payload.end());
  return a == b;
}

TEST(TiffSave, JpegPages) {
  codectest::StartCapture();
  BitmapPtr picture = Smooth(24);
  struct Case {
    double quality;
    // The cjpeg quality whose tables the page must carry. A save quality of 0 means 75, and a
    // fraction is cut off and not rounded: 90.7 gives 90.
    int tablesQuality;
  };
  for (const Case& c : {Case{0, 75}, Case{90.7, 90}}) {
    SCOPED_TRACE(c.quality);
    const std::string path = SaveFile(picture.get(), "jpeg", 0x8000, c.quality);
    const auto dir = Dump(path);
    EXPECT_EQ(DumpValue(dir, 259), 7);
    EXPECT_EQ(DumpValue(dir, 262), 6);
    // Tag 530 holds the chroma subsampling, here 2 across and 1 down.
    EXPECT_EQ(DumpValue(dir, 530, 0), 2);
    EXPECT_EQ(DumpValue(dir, 530, 1), 1);
    EXPECT_EQ(DumpValue(dir, 277), 3);
    const std::vector<uint8_t> rgba = Rgba(path);
    ASSERT_EQ(rgba.size(), size_t{kW} * kH * 4);
    EXPECT_GT(Psnr(picture.get(), rgba), 35.0);
    EXPECT_TRUE(TablesOfQuality(path, c.tablesQuality));
    // Our load decodes it too.
    BitmapPtr back = LoadFirst(tntest::ReadFile(path));
    ASSERT_TRUE(back);
    // A tighter limit than the one against the original: both sides decode the same compressed
    // data, so the loss from encoding cancels out and what remains is the difference between two
    // decoders.
    EXPECT_GT(Psnr(back.get(), rgba), 45.0);
  }

  // A 32-bit bitmap with real premultiplied alpha and a background is first composited to
  // 24 bits; without a background it stays 32-bit and is written as LZW.
  BitmapPtr alpha = Smooth(32, TOVANIC_ALPHA_PREMULTIPLIED);
  const RGBQUAD white{255, 255, 255, 0};
  TOVANIC_SetBackgroundColor(alpha.get(), &white);
  // The reference for the composited page. It has to be made while the background is still set,
  // because the background is removed further down for the second save.
  BitmapPtr flat(TOVANIC_ConvertTo24Bits(alpha.get()));
  std::string path = SaveFile(alpha.get(), "jpeg_alpha", 0x8000, 0);
  auto dir = Dump(path);
  EXPECT_EQ(DumpValue(dir, 259), 7);
  EXPECT_EQ(DumpValue(dir, 277), 3);
  EXPECT_GT(Psnr(flat.get(), Rgba(path)), 35.0);
  // Passing null removes the background. With nothing to composite against, the page keeps its 4
  // samples and the JPEG flag gives way to LZW (5).
  TOVANIC_SetBackgroundColor(alpha.get(), nullptr);
  dir = Dump(SaveFile(alpha.get(), "jpeg_alpha_kept", 0x8000, 0));
  EXPECT_EQ(DumpValue(dir, 259), 5);
  EXPECT_EQ(DumpValue(dir, 277), 4);
  EXPECT_TRUE(tifftest::LoadMessages().empty());
}

// ---- Layouts -------------------------------------------------------------------------------

TEST(TiffSave, LayoutOfEachImageType) {
  struct Case {
    const char* name;
    TOVANIC_IMAGE_TYPE type;
    int bpp;
    int alphaType;
    int samples, bits, photometric, sampleFormat;  // sampleFormat -1: tag absent
    // Follows the TIFF values, 1 for premultiplied and 2 for straight alpha. The bitmap's own
    // alphaType numbers differ: 0 is straight, 1 premultiplied and 2 none.
    int extra;                                      // ExtraSamples value, -1: tag absent
    // 2 is horizontal differencing and 1 none. In the table, 8- and 16-bit samples get 2, while
    // palette pages and samples of 32 or 64 bits get 1.
    int predictor;                                  // with the default compression
    int reload;  // type our load gives back; 0: refused with "Unsupported format"
  };
  // A 32-bit bitmap is stored with 3 samples when its alpha carries nothing, either because the
  // type is none or because each pixel is 255. Signed 16-bit grey is written as signed (sample
  // format 2) but our load gives it back as UINT16 with the same bits.
  const Case cases[] = {
      {"grey8", TOVANIC_IT_BITMAP, 8, 2, 1, 8, 1, 1, -1, 2, TOVANIC_IT_BITMAP},
      {"palette8", TOVANIC_IT_BITMAP, 8, 2, 1, 8, 3, 1, -1, 1, TOVANIC_IT_BITMAP},
      {"palette8_alpha", TOVANIC_IT_BITMAP, 8, 2, 2, 8, 3, 1, -1, 1, TOVANIC_IT_BITMAP},
      {"palette4", TOVANIC_IT_BITMAP, 4, 2, 1, 4, 3, 1, -1, 1, TOVANIC_IT_BITMAP},
      {"rgb24", TOVANIC_IT_BITMAP, 24, 2, 3, 8, 2, 1, -1, 2, TOVANIC_IT_BITMAP},
      {"rgba32_opaque", TOVANIC_IT_BITMAP, 32, 0, 3, 8, 2, 1, -1, 2, TOVANIC_IT_BITMAP},
      {"rgba32_none", TOVANIC_IT_BITMAP, 32, 2, 3, 8, 2, 1, -1, 2, TOVANIC_IT_BITMAP},
      {"rgba32_straight", TOVANIC_IT_BITMAP, 32, 0, 4, 8, 2, 1, 2, 2, TOVANIC_IT_BITMAP},
      {"rgba32_premultiplied", TOVANIC_IT_BITMAP, 32, 1, 4, 8, 2, 1, 1, 2, TOVANIC_IT_BITMAP},
      {"uint16", TOVANIC_IT_UINT16, 16, 2, 1, 16, 1, 1, -1, 2, TOVANIC_IT_UINT16},
      {"int16", TOVANIC_IT_INT16, 16, 2, 1, 16, 1, 2, -1, 2, TOVANIC_IT_UINT16},
      {"uint32", TOVANIC_IT_UINT32, 32, 2, 1, 32, 1, 1, -1, 1, TOVANIC_IT_UINT32},
      {"int32", TOVANIC_IT_INT32, 32, 2, 1, 32, 1, 2, -1, 1, TOVANIC_IT_INT32},
      {"float", TOVANIC_IT_FLOAT, 32, 2, 1, 32, 1, 3, -1, 1, TOVANIC_IT_FLOAT},
      {"double", TOVANIC_IT_DOUBLE, 64, 2, 1, 64, 1, 3, -1, 1, TOVANIC_IT_DOUBLE},
      {"rgb16", TOVANIC_IT_RGB16, 48, 2, 3, 16, 2, 1, -1, 2, TOVANIC_IT_RGB16},
      {"rgba16", TOVANIC_IT_RGBA16, 64, 0, 4, 16, 2, 1, 2, 2, TOVANIC_IT_RGBA16},
      {"rgbf", TOVANIC_IT_RGBF, 96, 2, 3, 32, 2, 3, -1, 1, TOVANIC_IT_RGBF},
      {"rgbaf", TOVANIC_IT_RGBAF, 128, 2, 4, 32, 2, 3, -1, 1, TOVANIC_IT_RGBAF},
      {"cmyk", TOVANIC_IT_CMYK, 32, 2, 4, 8, 5, -1, -1, 2, TOVANIC_IT_CMYK},
      {"cmyka", TOVANIC_IT_CMYKA, 40, 1, 5, 8, 5, -1, 1, 2, TOVANIC_IT_CMYKA},
      {"cmyk16", TOVANIC_IT_CMYK16, 64, 2, 4, 16, 5, -1, -1, 2, TOVANIC_IT_CMYK16},
      {"cmyka16", TOVANIC_IT_CMYKA16, 80, 1, 5, 16, 5, -1, 1, 2, TOVANIC_IT_CMYKA16},
  };
  codectest::StartCapture();
  std::vector<BitmapPtr> bitmaps;
  std::vector<std::string> plain;
  for (const Case& c : cases) {
    // The seed moves with the case number, so a page mixed up with another one would not compare
    // equal.
    BitmapPtr b = Make(c.type, c.bpp, c.alphaType, plain.size() + 3);
    ASSERT_TRUE(b) << c.name;
    const std::string name = c.name;
    if (c.type == TOVANIC_IT_FLOAT || c.type == TOVANIC_IT_RGBF || c.type == TOVANIC_IT_RGBAF)
      FillFloats(b.get(), c.bpp / 32, 5);
    if (name == "rgba32_opaque") SetAlpha(b.get(), 255);
    if (name.rfind("palette", 0) == 0) SetPalette(b.get(), false);
    // XOR with a constant maps 0 to 255 onto itself without repeats, so the 256 entries get 256
    // different alphas: entry 0 gets 90 and entry 90 gets 0. An index written in place of its
    // alpha would therefore be noticed.
    if (name == "palette8_alpha")
      for (int i = 0; i < 256; ++i) TOVANIC_GetPalette(b.get())[i].rgbReserved = static_cast<uint8_t>(i ^ 0x5A);
    // 0x0800 writes without compression, so the first half of the checks is about the layout
    // alone.
    plain.push_back(SaveFile(b.get(), std::string("layout_") + c.name, 0x0800));
    bitmaps.push_back(std::move(b));
  }
  const auto samples = ReadSamples(plain);
  for (size_t i = 0; i < bitmaps.size(); ++i) {
    const Case& c = cases[i];
    TovanicBitmap* b = bitmaps[i].get();
    SCOPED_TRACE(c.name);
    const auto dir = Dump(plain[i]);
    EXPECT_EQ(DumpValue(dir, 277), c.samples);
    EXPECT_EQ(DumpValue(dir, 258), c.bits);
    EXPECT_EQ(DumpValue(dir, 262), c.photometric);
    EXPECT_EQ(DumpValue(dir, 339), c.sampleFormat);
    EXPECT_EQ(DumpValue(dir, 338), c.extra);
    // The samples as tifffile reads them.
    const bool dropAlpha = c.bpp == 32 && c.type == TOVANIC_IT_BITMAP && c.samples == 3;
    if (c.bits == 4) {
      // tifffile needs a package Debian lacks for 4-bit samples: libtiff's RGBA reading.
      const std::vector<uint8_t> rgba = Rgba(plain[i]);
      EXPECT_EQ(codectest::MaxDiffRgba(b, rgba), 0);
    } else {
      const Samples& s = samples.at(plain[i]);
      ASSERT_NE(s.dtype, "error");
      // The last argument asks for value and alpha pairs, which fits one row of the table, the
      // 8-bit palette with transparency. There each pixel takes 2 bytes in the file but 1 in the
      // bitmap.
      EXPECT_TRUE(s.bytes == StoredSamples(b, dropAlpha, c.samples == 2 && c.bits == 8));
    }
    // The default compression (LZW) and its predictor; the page reloads unchanged.
    const std::vector<uint8_t> lzw = Save(b, 0);
    const std::string lzwPath = tntest::TempPath(std::string("lzw_") + c.name + ".tif");
    tntest::WriteFile(lzwPath, lzw);
    const auto lzwDir = Dump(lzwPath);
    // 40 and 80 bits (CMYK with alpha) have no default compression.
    const bool noDefault = c.samples * c.bits == 40 || c.samples * c.bits == 80;
    // The products in the condition above are 5 * 8 = 40 and 5 * 16 = 80 bits. Those pages are
    // written uncompressed (1) and carry no predictor tag at all.
    EXPECT_EQ(DumpValue(lzwDir, 259), noDefault ? 1 : 5);
    EXPECT_EQ(DumpValue(lzwDir, 317), noDefault ? -1 : c.predictor);
    codectest::Messages().clear();
    BitmapPtr back = LoadFirst(lzw);
    if (c.reload == 0) {
      EXPECT_FALSE(back);
      EXPECT_EQ(tifftest::LoadMessages(), std::vector<std::string>{"Unsupported format"});
      continue;
    }
    ASSERT_TRUE(back);
    EXPECT_EQ(TOVANIC_GetImageType(back.get()), c.reload);
    // The dropped alpha does not come back, so the page reloads at 24 bits and cannot match the
    // original row for row. Comparing R, G, B triples from both sides, with alpha left out, shows
    // that the colours survived.
    if (dropAlpha) {
      EXPECT_EQ(TOVANIC_GetBPP(back.get()), 24);
      EXPECT_EQ(StoredSamples(back.get()), StoredSamples(b, true));
    } else {
      EXPECT_TRUE(SameRows(back.get(), b));
      EXPECT_EQ(TOVANIC_GetAlphaType(back.get()), TOVANIC_GetAlphaType(b));
    }
    // Colour and alpha of every pixel (unused palette entries may differ in alpha).
    if (TOVANIC_GetBPP(b) <= 8) EXPECT_TRUE(SamePixels(back.get(), b));
  }
}

// Complex grey comes back as it was; signed grey of 64 bits (the depth the creation table
// gives signed integers) would come back as no signed type, so it is refused.
TEST(TiffSave, WideGreyComesBackOrIsRefused) {
  codectest::StartCapture();
  BitmapPtr complex = Make(TOVANIC_IT_COMPLEX, 128);
  bool ok = false;
  const std::vector<uint8_t> bytes = Save(complex.get(), 0x0800, 0, &ok);
  ASSERT_TRUE(ok);
  BitmapPtr back = LoadFirst(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(TOVANIC_GetImageType(back.get()), TOVANIC_IT_COMPLEX);
  EXPECT_TRUE(SameRows(back.get(), complex.get()));

  BitmapPtr wide(TOVANIC_CreateBitmapType(TOVANIC_IT_INT32, kW, kH));
  ASSERT_TRUE(wide);
  // Guards the premise of the test. The layout test makes a 32-bit INT32 bitmap by passing the
  // depth and that one is saved; the refusal below concerns the 64 bits that the creation table
  // picks.
  ASSERT_EQ(TOVANIC_GetBPP(wide.get()), 64);
  // Emptied so that the comparison below sees just the message of this refusal.
  codectest::Messages().clear();
  Save(wide.get(), 0, 0, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(tifftest::LoadMessages(), std::vector<std::string>{"Unsupported pixel format"});
}

// LogLuv: libtiff decodes the page to X, Y, Z floats that match the picture's within the
// precision of the encoding (about 0.3 % in luminance and 0.004 in u'v').
TEST(TiffSave, RgbfWithLogLuvFlag) {
  codectest::StartCapture();
  BitmapPtr b = Make(TOVANIC_IT_RGBF, 96);
  FillFloats(b.get(), 3, 11);
  const std::string path = SaveFile(b.get(), "logluv", 0x10000);
  const auto dir = Dump(path);
  EXPECT_EQ(DumpValue(dir, 259), 34676);
  EXPECT_EQ(DumpValue(dir, 262), 32845);
  TIFF* tif = ::TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  // Must come before the first scan line is read: it tells libtiff's LogLuv codec to hand out
  // floats, 3 for a pixel, which is what the row buffer is sized for.
  TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
  std::vector<float> row(kW * 3);
  double worstY = 0, worstChroma = 0;
  for (int y = 0; y < kH; ++y) {
    ASSERT_EQ(TIFFReadScanline(tif, row.data(), y, 0), 1);
    const float* rgb = reinterpret_cast<const float*>(TOVANIC_GetScanLineTopDown(b.get(), y));
    for (int x = 0; x < kW; ++x) {
      const double R = rgb[3 * x], G = rgb[3 * x + 1], B = rgb[3 * x + 2];
      // The weights in each of the three sums add up to 1, so white (1, 1, 1) becomes X = Y = Z =
      // 1 and greys stay grey. LogLuvRowConverters checks the same numbers in the exported
      // converter.
      const double X = 0.497 * R + 0.339 * G + 0.164 * B, Y = 0.256 * R + 0.678 * G + 0.066 * B,
                   Z = 0.023 * R + 0.113 * G + 0.864 * B;
      const float* got = row.data() + 3 * x;
      // The luminance error is relative, so near black a tiny absolute difference would count as a
      // huge one; such pixels are skipped.
      if (Y > 0.01) worstY = std::max(worstY, std::fabs(got[1] - Y) / Y);
      // The shared denominator of u' = 4X / (X + 15Y + 3Z) and v' = 9Y / (X + 15Y + 3Z), for the
      // picture and for the decoded page. White has 1 + 15 + 3 = 19, so u' is about 0.211 and v'
      // about 0.474. Where the sum is close to zero the chromaticity means nothing, hence the
      // lower limits.
      const double s = X + 15 * Y + 3 * Z, t = got[0] + 15.0 * got[1] + 3 * got[2];
      if (s > 0.05 && t > 0)
        worstChroma = std::max({worstChroma, std::fabs(4 * X / s - 4 * got[0] / t),
                                std::fabs(9 * Y / s - 9 * got[1] / t)});
    }
  }
  TIFFClose(tif);
  EXPECT_LT(worstY, 0.01);
  EXPECT_LT(worstChroma, 0.005);
  // Our load turns it back into the picture's RGB.
  BitmapPtr back = LoadFirst(tntest::ReadFile(path));
  ASSERT_TRUE(back);
  EXPECT_EQ(TOVANIC_GetImageType(back.get()), TOVANIC_IT_RGBF);
  double worst = 0;
  for (int y = 0; y < kH; ++y) {
    const float* a = reinterpret_cast<const float*>(TOVANIC_GetScanLineTopDown(b.get(), y));
    const float* r = reinterpret_cast<const float*>(TOVANIC_GetScanLineTopDown(back.get(), y));
    for (int i = 0; i < kW * 3; ++i) worst = std::max(worst, std::fabs(double(a[i]) - r[i]));
  }
  // An absolute limit on values from 0 to 1, wider than the ones above because the way back to RGB
  // enlarges small errors: X alone enters red with a factor of 2.690.
  EXPECT_LT(worst, 0.03);
}

// The exported row converters: the two matrices (grey stays grey both ways).
TEST(TiffSave, LogLuvRowConverters) {
  const float rgb[6] = {1, 0, 0, 1, 1, 1};
  float xyz[6];
  // The count is in pixels, so 2 means 6 floats. Pure red picks out the first column of the
  // matrix, and white gives the sum of each row, 1.
  tiff_ConvertLineRGBToXYZ(xyz, rgb, 2);
  EXPECT_FLOAT_EQ(xyz[0], 0.497f);
  EXPECT_FLOAT_EQ(xyz[1], 0.256f);
  EXPECT_FLOAT_EQ(xyz[2], 0.023f);
  EXPECT_FLOAT_EQ(xyz[3], 1.0f);
  EXPECT_FLOAT_EQ(xyz[4], 1.0f);
  EXPECT_FLOAT_EQ(xyz[5], 1.0f);
  const float grey[3] = {1, 1, 1};
  float back[3];
  // Three rounded products are summed for each channel, so the result is compared with a
  // tolerance. The 0.5 passed here does not scale the output: grey 1 still comes back as 1.
  tiff_ConvertLineXYZToRGB(back, grey, 0.5, 1);
  EXPECT_NEAR(back[0], 1.0f, 1e-6);
  EXPECT_NEAR(back[1], 1.0f, 1e-6);
  EXPECT_NEAR(back[2], 1.0f, 1e-6);
  const float x[3] = {1, 0, 0};
  // X alone picks out the first column of the inverse matrix. The negative green shows that
  // results are not clamped to the displayable range.
  tiff_ConvertLineXYZToRGB(back, x, 1.0, 1);
  EXPECT_FLOAT_EQ(back[0], 2.690f);
  EXPECT_FLOAT_EQ(back[1], -1.022f);
  EXPECT_FLOAT_EQ(back[2], 0.061f);
}

// ---- Tags ----------------------------------------------------------------------------------

TEST(TiffSave, IptcXmpResolutionAndOrientationTags) {
  codectest::StartCapture();
  // Blocks our IPTC writer makes: the record version alone (7 bytes), with an ObjectName of 4
  // characters (16) and with an Urgency (13); padded to the next multiple of 4, so a multiple
  // of 4 gains 4 bytes.
  const std::vector<uint8_t> version = {0x1C, 2, 0, 0, 2, 0, 2};
  struct Case {
    // A dataset is the marker 0x1C, a record number, a dataset number, a 2-byte length with the
    // high byte first, and the data. "abcd" thus takes 5 + 4 = 9 bytes and "5" takes 6, which
    // added to the 7 of the record version give 16 and 13.
    std::vector<uint8_t> extra;  // datasets after the record version
    uint64_t written;            // bytes of tag 33723
  };
  const Case cases[] = {
      {{}, 8}, {{0x1C, 2, 5, 0, 4, 'a', 'b', 'c', 'd'}, 20}, {{0x1C, 2, 10, 0, 1, '5'}, 16}};
  for (const Case& c : cases) {
    BitmapPtr b = Make(TOVANIC_IT_BITMAP, 24);
    std::vector<uint8_t> block = version;
    block.insert(block.end(), c.extra.begin(), c.extra.end());
    ASSERT_TRUE(read_iptc_profile(b.get(), block.data(), static_cast<unsigned>(block.size())));
    uint8_t* made = nullptr;
    unsigned length = 0;
    ASSERT_TRUE(write_iptc_profile(b.get(), &made, &length));
    const std::vector<uint8_t> written(made, made + length);
    // The writer hands over a buffer that the caller must free, so the bytes are copied first.
    free(made);
    // Confirms that our writer reproduces the block byte for byte. The comparison with the file
    // further down pads this same block and relies on it.
    ASSERT_EQ(written, block);
    const std::string path = SaveFile(b.get(), "iptc", 0);
    const auto dir = Dump(path);
    ASSERT_EQ(dir.count(33723), 1u);
    EXPECT_EQ(dir.at(33723).count, c.written);
    // As UNDEFINED the tag counts bytes, so its count can be compared directly with the padded
    // length.
    EXPECT_EQ(dir.at(33723).type, "UNDEFINED");
    // tifffile reads the bytes as written, zero padded.
    std::vector<uint8_t> padded = block;
    padded.resize(c.written, 0);
    const std::string text = tntest::RunOutput(
        std::string(tntest::kPython) + " -c \"import sys,tifffile; sys.stdout.buffer.write("
        "bytes(tifffile.TiffFile('" + path + "').pages[0].tags[33723].value))\"");
    EXPECT_EQ(std::vector<uint8_t>(text.begin(), text.end()), padded);
  }

  BitmapPtr b = Make(TOVANIC_IT_BITMAP, 24);
  const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>tiff</x:xmpmeta>";
  // Count and length leave out the terminating null, and the file must then hold exactly
  // packet.size() bytes.
  PutTag(b.get(), TOVANIC_MD_XMP, "XMLPacket", 700, TOVANIC_MDT_ASCII,
         static_cast<uint32_t>(packet.size()), packet.c_str(), static_cast<uint32_t>(packet.size()));
  const uint16_t orientation = 6;
  PutTag(b.get(), TOVANIC_MD_EXIF_MAIN, "Orientation", 274, TOVANIC_MDT_SHORT, 1, &orientation, 2);
  // The bitmap keeps dots per metre and the file dots per inch (unit 2 in tag 296): 11811 * 0.0254
  // = 299.9994 and 5906 * 0.0254 = 150.0124, expected as 300 and 150.
  TOVANIC_SetDotsPerMeterX(b.get(), 11811);  // 300 dpi
  TOVANIC_SetDotsPerMeterY(b.get(), 5906);   // 150 dpi
  const std::string path = SaveFile(b.get(), "tags", 0);
  const auto dir = Dump(path);
  ASSERT_EQ(dir.count(700), 1u);
  EXPECT_EQ(dir.at(700).count, packet.size());
  EXPECT_EQ(DumpValue(dir, 296), 2);
  EXPECT_EQ(DumpValue(dir, 282), 300);
  EXPECT_EQ(DumpValue(dir, 283), 150);
  EXPECT_EQ(DumpValue(dir, 274), 6);
  EXPECT_EQ(DumpValue(dir, 254), 0);
  EXPECT_EQ(dir.count(297), 0u) << "no page number for a single image";
  const std::vector<uint8_t> xmp(packet.begin(), packet.end());
  const std::string extracted = tntest::RunOutput("exiftool -b -XMP " + tntest::Quote(path));
  EXPECT_EQ(extracted, packet);
}

// A file with everything exiftool wrote, loaded and saved again: exiftool reads the same
// values from our file.
TEST(TiffSave, MetadataRoundTripThroughExiftool) {
  codectest::StartCapture();
  BitmapPtr b = LoadFirst(tifftest::MetaFixture("meta_le.tif"));
  ASSERT_TRUE(b);
  const std::string path = SaveFile(b.get(), "meta_again", 0);
  const std::string tags =
      "-EXIF:Make -EXIF:Model -EXIF:Orientation# -EXIF:ExposureTime -EXIF:FNumber -EXIF:ISO "
      "-EXIF:DateTimeOriginal -GPS:GPSLatitude# -GPS:GPSLatitudeRef -GPS:GPSLongitude# "
      "-GPS:GPSAltitude# -IPTC:Keywords -IPTC:ObjectName -IPTC:By-line -XMP-dc:Title "
      "-XMP-dc:Creator -ICC_Profile:ProfileDescription";
  const auto theirs = jpegtest::Exiftool(tifftest::MetaPath("meta_le.tif"), "-a " + tags);
  const auto ours = jpegtest::Exiftool(path, "-a " + tags);
  EXPECT_EQ(ours.size(), theirs.size());
  // The list above names 17 tags. Checking the source file guards against a fixture or an exiftool
  // that lacks some of them, in which case the two sizes could agree while little was compared.
  EXPECT_EQ(theirs.size(), 17u);
  for (const auto& v : theirs) {
    // Positions are compared as numbers because the same coordinate may be printed with different
    // last digits. Keywords is left out of the loop, as the order of its values changes in the
    // round trip, and is checked separately below.
    const std::string got = jpegtest::Value(ours, v.first);
    if (v.first == "GPSLatitude" || v.first == "GPSLongitude" || v.first == "GPSAltitude")
      EXPECT_NEAR(std::stod(got), std::stod(v.second), 1e-6) << v.first;
    else if (v.first != "Keywords")
      EXPECT_EQ(got, v.second) << v.first;
  }
  // The IPTC writer puts each dataset in front of the ones before it.
  EXPECT_EQ(jpegtest::Value(ours, "Keywords"), "beta, alpha");
  EXPECT_EQ(jpegtest::Value(theirs, "Keywords"), "alpha, beta");
  // Loaded back: the same pixels.
  BitmapPtr back = LoadFirst(tntest::ReadFile(path));
  ASSERT_TRUE(back);
  EXPECT_TRUE(SameRows(back.get(), b.get()));
}

// ---- Files ---------------------------------------------------------------------------------

TEST(TiffSave, BigTiffByOutputModelAndAppendingKeepsTheForm) {
  codectest::StartCapture();
  BitmapPtr b = Make(TOVANIC_IT_BITMAP, 8);
  struct Case {
    int model;
    int version;
  };
  // Model 1 selects BigTIFF (43); the other values tried here, including the out-of-range -1, give
  // classic TIFF (42).
  for (const Case& c : {Case{1, 43}, Case{0, 42}, Case{2, 42}, Case{-1, 42}}) {
    TOVANIC_SetTiffOutputModel(c.model);
    int version = 0;
    Dump(SaveFile(b.get(), "model", 0), &version);
    EXPECT_EQ(version, c.version) << c.model;
  }
  // The output model is a global setting, so it is put back for the tests that run later in the
  // same process.
  TOVANIC_SetTiffOutputModel(0);

  // Appending: the file keeps its form whatever the output model says.
  for (int form : {42, 43}) {
    TOVANIC_SetTiffOutputModel(form == 43 ? 1 : 0);
    const std::string path = SaveFile(b.get(), "append_" + std::to_string(form), 0);
    // Switched to the opposite form before appending, so the version found afterwards can only
    // have come from the file itself.
    TOVANIC_SetTiffOutputModel(form == 43 ? 0 : 1);
    TOVANIC_FORMAT format = TOVANIC_FORMAT_UNKNOWN;
    TovanicBitmap* record = TOVANIC_LoadAppendU(&format, path.c_str());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(format, TOVANIC_FORMAT_TIFF);
    BitmapPtr second = Make(TOVANIC_IT_BITMAP, 24, TOVANIC_ALPHA_NONE, 9);
    EXPECT_TRUE(TOVANIC_AppendPage(record, second.get(), 0, 0));
    // The record is ended before the file is read back, so that the appended page is complete on
    // disk.
    TOVANIC_Unload(record);
    int version = 0;
    const auto dirs = tifftest::TiffDump(path, &version);
    EXPECT_EQ(version, form);
    ASSERT_EQ(dirs.size(), 2u);
    // Pages count from 0, so the appended second page carries number 1.
    EXPECT_EQ(DumpValue(dirs[1], 297), 1);
    tifftest::OpenTiff t(tntest::ReadFile(path));
    ASSERT_EQ(t.Pages(), 2);
    BitmapPtr page0(t.Load(0)), page1(t.Load(1));
    ASSERT_TRUE(page0 && page1);
    EXPECT_TRUE(SameRows(page0.get(), b.get()));
    EXPECT_TRUE(SameRows(page1.get(), second.get()));
  }
  TOVANIC_SetTiffOutputModel(0);

  // A page with IPTC appended to a big-endian file: the block's bytes are stored as they are
  // (libtiff writes the tag as bytes, in no byte order).
  const std::string little = SaveFile(b.get(), "append_be_source", 0);
  const std::string big = tntest::TempPath("append_be.tif");
  ASSERT_EQ(tntest::Run("tiffcp -B " + tntest::Quote(little) + " " + tntest::Quote(big)), 0);
  TOVANIC_FORMAT format = TOVANIC_FORMAT_UNKNOWN;
  TovanicBitmap* record = TOVANIC_LoadAppendU(&format, big.c_str());
  ASSERT_NE(record, nullptr);
  BitmapPtr withIptc = Make(TOVANIC_IT_BITMAP, 24);
  const std::vector<uint8_t> block = {0x1C, 2, 0, 0, 2, 0, 2, 0x1C, 2, 5, 0, 4, 'a', 'b', 'c', 'd'};
  ASSERT_TRUE(read_iptc_profile(withIptc.get(), block.data(), static_cast<unsigned>(block.size())));
  EXPECT_TRUE(TOVANIC_AppendPage(record, withIptc.get(), 0, 0));
  TOVANIC_Unload(record);
  std::vector<uint8_t> padded = block;
  // The block has 16 bytes, already a multiple of 4, and so gains 4 more as in the IPTC test
  // above.
  padded.resize(20, 0);
  const std::string text = tntest::RunOutput(
      std::string(tntest::kPython) + " -c \"import sys,tifffile; t=tifffile.TiffFile('" + big +
      "'); sys.stdout.buffer.write(t.byteorder.encode() + bytes(t.pages[1].tags[33723].value))\"");
  // The leading '>' is tifffile's mark for big-endian, which shows that appending kept the byte
  // order of the file. The 20 bytes after it would come out in groups of four reversed if the tag
  // had been swapped as 32-bit numbers.
  EXPECT_EQ(std::vector<uint8_t>(text.begin(), text.end()),
            [&] { std::vector<uint8_t> v{'>'}; v.insert(v.end(), padded.begin(), padded.end()); return v; }());
  tifftest::OpenTiff t(tntest::ReadFile(big));
  ASSERT_EQ(t.Pages(), 2);
  BitmapPtr page1(t.Load(1));
  ASSERT_TRUE(page1);
  TovanicMetadata* name = nullptr;
  ASSERT_TRUE(TOVANIC_GetMetadata(TOVANIC_MD_IPTC, page1.get(), "ObjectName", &name));
  EXPECT_STREQ(static_cast<const char*>(TOVANIC_GetTagValue(name)), "abcd");
}

// Writes three pages through a multi-page record and checks their directories with outside tools
// before loading them back. Page 1 differs from its neighbours in depth and in having a thumbnail,
// so a property that leaked from one page to the next would be seen.
TEST(TiffSave, PagesWrittenOneByOneAndThumbnails) {
  codectest::StartCapture();
  const std::string path = tntest::TempPath("pages.tif");
  TovanicBitmap* record = nullptr;
  ASSERT_EQ(TOVANIC_BeginMultiBitmapToFile(TOVANIC_FORMAT_TIFF, path.c_str(), &record), 0);
  std::vector<BitmapPtr> pages;
  for (int k = 0; k < 3; ++k) {
    pages.push_back(Make(TOVANIC_IT_BITMAP, k == 1 ? 1 : 24, TOVANIC_ALPHA_NONE, 20 + k));
    if (k == 1) {
      BitmapPtr thumb = Make(TOVANIC_IT_BITMAP, 24, TOVANIC_ALPHA_NONE, 99, 5, 4);
      // The local thumb ends with this block, while the thumbnail of pages[1] is still needed for
      // the save and for the comparison at the end.
      TOVANIC_SetThumbnail(pages[1].get(), thumb.get());
    }
    EXPECT_TRUE(TOVANIC_AppendPage(record, pages.back().get(), 0, 0));
  }
  TOVANIC_Unload(record);
  const auto dirs = tifftest::TiffDump(path);
  ASSERT_EQ(dirs.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(DumpValue(dirs[k], 297, 0), k);
    // The second value of PageNumber is the total, and 0 means it is not known, as is the case
    // when pages are written one at a time.
    EXPECT_EQ(DumpValue(dirs[k], 297, 1), 0);
    // 2 marks a page of a multi-page file; a single image has 0 here, as the tag test checks.
    EXPECT_EQ(DumpValue(dirs[k], 254), 2);
    EXPECT_EQ(dirs[k].count(330), k == 1 ? 1u : 0u);
  }
  EXPECT_EQ(DumpValue(dirs[1], 259), 4) << "the 1-bit page is G4";
  // Errors are merged into the output so that a complaint from tiffinfo appears in the failure
  // text.
  const std::string info = tntest::RunOutput("tiffinfo " + tntest::Quote(path) + " 2>&1");
  EXPECT_NE(info.find("SubIFD 0 of chain 0"), std::string::npos) << info;
  EXPECT_NE(info.find("Subfile Type: reduced-resolution image (1 = 0x1)"), std::string::npos);

  tifftest::OpenTiff t(tntest::ReadFile(path));
  ASSERT_EQ(t.Pages(), 3);
  for (int k = 0; k < 3; ++k) {
    BitmapPtr back(t.Load(k));
    ASSERT_TRUE(back);
    // Compared by colour because the 1-bit page is stored as G4 and reloads as min-is-white, with
    // its bits inverted.
    EXPECT_TRUE(SamePixels(back.get(), pages[k].get())) << k;
    TovanicBitmap* thumb = TOVANIC_GetThumbnail(back.get());
    EXPECT_EQ(thumb != nullptr, k == 1);
    if (thumb != nullptr) EXPECT_TRUE(SameRows(thumb, TOVANIC_GetThumbnail(pages[1].get())));
  }

  // A single image with a thumbnail and EXIF: the SubIFD and the EXIF directory both.
  BitmapPtr single = LoadFirst(tifftest::MetaFixture("sub.tif"));
  ASSERT_TRUE(single);
  ASSERT_NE(TOVANIC_GetThumbnail(single.get()), nullptr);
  const std::string again = SaveFile(single.get(), "single_thumb", 0);
  const std::string info2 = tntest::RunOutput("tiffinfo " + tntest::Quote(again) + " 2>&1");
  EXPECT_NE(info2.find("Subfile Type: reduced-resolution image (1 = 0x1)"), std::string::npos);
  const auto exif = jpegtest::Exiftool(again, "-EXIF:ExposureTime -GPS:GPSLatitudeRef");
  EXPECT_EQ(jpegtest::Value(exif, "ExposureTime"), "1/60");
  EXPECT_EQ(jpegtest::Value(exif, "GPSLatitudeRef"), "North");
  BitmapPtr back = LoadFirst(tntest::ReadFile(again));
  ASSERT_TRUE(back);
  ASSERT_NE(TOVANIC_GetThumbnail(back.get()), nullptr);
  EXPECT_TRUE(SameRows(TOVANIC_GetThumbnail(back.get()), TOVANIC_GetThumbnail(single.get())));
}

// A stream that stops taking bytes: the save answers false with a message, or true only when
// the whole file was written.
TEST(TiffSave, ShortWritesFail) {
  // The uncompressed pixels alone take 200 * 120 * 3 = 72000 bytes, so the limits below fall well
  // apart.
  BitmapPtr b = Make(TOVANIC_IT_BITMAP, 24, TOVANIC_ALPHA_NONE, 3, 200, 120);
  bool ok = false;
  const std::vector<uint8_t> whole = Save(b.get(), 0x0800, 0, &ok);
  ASSERT_TRUE(ok);
  // The limits stop the stream at the first byte, right after the 8 bytes of a classic header,
  // early on, halfway, and 10 bytes before the end. In the last case nearly the whole file is
  // there, yet the save must still answer false.
  for (size_t limit : {size_t{0}, size_t{8}, size_t{100}, whole.size() / 2, whole.size() - 10}) {
    SCOPED_TRACE(limit);
    codectest::StartCapture();
    Save(b.get(), 0x0800, 0, &ok, limit);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(codectest::Messages().empty());
  }
  codectest::StartCapture();
  // With neither a bitmap nor an open file the save has to answer false and not touch the null
  // pointers.
  EXPECT_FALSE(Tiff().save_proc(codectest::Io(), nullptr, nullptr, -1, 0, nullptr, 0));
}

}  // namespace
