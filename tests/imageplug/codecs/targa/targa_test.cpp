// TARGA plug-in: files from Pillow, ImageMagick and netpbm; our files read back by Pillow
// and ImageMagick; run-length packets; palettes; postage stamps; refusals; robustness.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imageplug/codecs/targa/codec_test_io.h"
#include "imageplug/core/PluginRegistry.h"
#include "imageplug/core/TovanicIO.h"
#include "support/tn_test_support.h"

using codectest::BitmapPtr;
using codectest::Stream;

namespace {

// The plug-in record is zeroed, then filled once by InitTARGA and shared by all callers. The tests
// call its procedures directly, so a failure here does not depend on registration;
// ThroughTheRegistry covers that path.
const Plugin& Targa() {
  static Plugin p = [] {
    Plugin q{};
    InitTARGA(&q, TOVANIC_FORMAT_TARGA);
    return q;
  }();
  return p;
}

// Each call works on its own copy of the bytes. The result is null when the loader refuses the
// file; otherwise the caller owns the bitmap and has to wrap it in a BitmapPtr or unload it.
TovanicBitmap* LoadBytes(const std::vector<uint8_t>& bytes, int flags = 0) {
  Stream s;
  s.data = bytes;
  return Targa().load_proc(codectest::Io(), &s, 0, flags, nullptr, nullptr);
}

// Returns whatever reached the stream, also when saving failed, so a test that cares about the
// outcome must pass ok; the size of the result alone does not tell.
std::vector<uint8_t> SaveBytes(TovanicBitmap* b, int flags, bool* ok = nullptr) {
  Stream s;
  const bool r = Targa().save_proc(codectest::Io(), b, &s, -1, flags, nullptr, 0);
  if (ok) *ok = r;
  return s.data;
}

// The fixture script runs once per process, on the first call. The check inside the lambda is an
// EXPECT because an ASSERT needs a function returning void; a failed script is therefore reported
// once and later callers still get the directory name.
const std::string& FixtureDir() {
  static const std::string dir = [] {
    const std::string d = tntest::TempPath("tga");
    tntest::Run("mkdir -p " + tntest::Quote(d));
    const int rc = tntest::Run(std::string(tntest::kPython) + " " +
                               tntest::Quote(std::string(TN_SOURCE_DIR) +
                                             "/tests/imageplug/codecs/targa/targa_fixtures.py") +
                               " " + tntest::Quote(d));
    EXPECT_EQ(rc, 0);
    return d;
  }();
  return dir;
}

// One line of cases.txt, with the fields in column order. tol is the largest channel difference
// accepted, and a nonzero alpha makes the comparison include the alpha channel.
struct Case {
  std::string name;
  int w, h, tol, alpha;
};

// Reading stops at the first line that does not parse, so a name containing a blank would silently
// shorten the list. A missing file gives an empty list.
std::vector<Case> Cases() {
  std::vector<Case> out;
  std::ifstream f(FixtureDir() + "/cases.txt");
  Case c;
  while (f >> c.name >> c.w >> c.h >> c.tol >> c.alpha) out.push_back(c);
  return out;
}

// The same seed gives the same bitmap on every run. With runs set, about one pixel in three copies
// its left neighbour, so the run-length packer meets both repeats and literals; without it all
// pixels are drawn independently.
BitmapPtr Make(int bpp, int w, int h, uint64_t seed, bool runs = true) {
  BitmapPtr b(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, w, h, bpp,
                                   bpp == 16 ? 0x7C00 : 0, bpp == 16 ? 0x3E0 : 0,
                                   bpp == 16 ? 0x1F : 0, 0));
  tntest::Rng rng(seed);
  const int n = bpp / 8;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = TOVANIC_GetScanLineDownTop(b.get(), y);
    for (int x = 0; x < w; ++x) {
      if (runs && x > 0 && rng.below(3) == 0) {
        std::memcpy(row + x * n, row + (x - 1) * n, n);
      } else {
        for (int i = 0; i < n; ++i) row[x * n + i] = static_cast<uint8_t>(rng.next() >> 20);
        // The masks 0x7C00, 0x3E0 and 0x1F cover 15 bits. Bit 15 belongs to no channel, so it is
        // cleared to keep the byte-for-byte comparisons of the round trips meaningful.
        if (bpp == 16) row[x * n + 1] &= 0x7F;
      }
    }
  }
  return b;
}

TEST(Targa, ToolFilesLoad) {
  const std::vector<Case> cases = Cases();
  // Without this floor an empty or cut case list would let the loop below pass without testing
  // anything.
  ASSERT_GE(cases.size(), 20u);
  for (const Case& c : cases) {
    BitmapPtr b(LoadBytes(tntest::ReadFile(FixtureDir() + "/" + c.name + ".tga")));
    ASSERT_NE(b, nullptr) << c.name;
    EXPECT_EQ(TOVANIC_GetWidth(b.get()), c.w) << c.name;
    EXPECT_EQ(TOVANIC_GetHeight(b.get()), c.h) << c.name;
    const std::vector<uint8_t> expect = tntest::ReadFile(FixtureDir() + "/" + c.name + ".rgba");
    EXPECT_LE(codectest::MaxDiffRgba(b.get(), expect, c.alpha != 0), c.tol) << c.name;
  }
}

TEST(Targa, DepthsAndFlags) {
  const std::string d = FixtureDir() + "/";
  BitmapPtr rgba(LoadBytes(tntest::ReadFile(d + "pil_rgba.tga")));
  EXPECT_EQ(TOVANIC_GetBPP(rgba.get()), 32);
  EXPECT_EQ(TOVANIC_GetAlphaType(rgba.get()), TOVANIC_ALPHA_STRAIGHT);
  BitmapPtr w16(LoadBytes(tntest::ReadFile(d + "hand_16.tga")));
  EXPECT_EQ(TOVANIC_GetBPP(w16.get()), 16);
  // The red mask tells 5-5-5 from 5-6-5, which the depth of 16 alone cannot.
  EXPECT_EQ(TOVANIC_GetRedMask(w16.get()), 0x7C00u);
  // Flag 1: 15/16/32-bit files become 24-bit bitmaps.
  for (const char* name : {"pil_rgba", "hand_16", "hand_15_rle", "pil_rgba_rle_top"}) {
    BitmapPtr b(LoadBytes(tntest::ReadFile(d + name + ".tga"), 1));
    ASSERT_NE(b, nullptr) << name;
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), 24) << name;
    // Alpha is left out of the comparison, since a 24-bit bitmap has none while the reference file
    // still carries it. The colours must match exactly, so dropping alpha may not blend or scale
    // them.
    EXPECT_EQ(codectest::MaxDiffRgba(b.get(), tntest::ReadFile(d + name + ".rgba"), false), 0)
        << name;
  }
  // 32-bit colour map: index 5 alpha 0, entries outside the map 255.
  BitmapPtr cm(LoadBytes(tntest::ReadFile(d + "hand_cmap32.tga")));
  ASSERT_NE(cm, nullptr);
  EXPECT_EQ(TOVANIC_GetPalette(cm.get())[5].rgbReserved, 0);
  EXPECT_EQ(TOVANIC_GetPalette(cm.get())[0].rgbReserved, 255);
  EXPECT_EQ(TOVANIC_GetPalette(cm.get())[200].rgbReserved, 255);
  // Header only: palette read, no pixels.
  BitmapPtr ho(LoadBytes(tntest::ReadFile(d + "hand_cmap32.tga"), TOVANIC_LOAD_HEADER_ONLY));
  ASSERT_NE(ho, nullptr);
  EXPECT_FALSE(TOVANIC_HasPixels(ho.get()));
  EXPECT_EQ(TOVANIC_GetPalette(ho.get())[5].rgbReserved, 0);
}

// Builds the 18-byte file header with 16-bit values low byte first: a length of 300 becomes 0x2C,
// 0x01. The identification length and both origins are zero, so the colour map, or the pixels if
// there is none, must be appended directly at offset 18.
std::vector<uint8_t> Header(uint8_t cmType, uint8_t type, uint16_t first, uint16_t len,
                            uint8_t entry, uint16_t w, uint16_t h, uint8_t depth, uint8_t desc) {
  return {0, cmType, type, uint8_t(first), uint8_t(first >> 8), uint8_t(len), uint8_t(len >> 8),
          entry, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), depth, desc};
}

TEST(Targa, HandMadeLayouts) {
  // 8-bit with 15-bit colour-map entries: grey ramp, pixels read after the map.
  std::vector<uint8_t> f = Header(1, 1, 0, 3, 15, 2, 1, 8, 0);
  // Three two-byte entries of 0x7FFF (white) take six bytes, then come the pixel indexes 9 and
  // 200. A wrong entry size would shift the start of the pixels.
  f.insert(f.end(), {0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 9, 200});
  BitmapPtr b(LoadBytes(f));
  ASSERT_NE(b, nullptr);
  uint8_t p[4];
  codectest::Bgra(b.get(), 1, 0, p);
  // Index 200 lies outside the three-entry map and reads as grey 200, which shows both the ramp
  // and the right pixel offset.
  EXPECT_EQ(p[0], 200);
  EXPECT_EQ(p[2], 200);

  // Descriptor 0x20 on two rows swaps them; 0x30 also mirrors each row.
  for (uint8_t desc : {0x00, 0x20, 0x30}) {
    std::vector<uint8_t> g = Header(0, 3, 0, 0, 0, 2, 2, 8, desc);
    // The file rows are 1 2 and 3 4. Descriptor 0 puts 1 2 at the bottom; 0x20 puts 1 2 on top;
    // 0x30 gives 2 1 on top and 4 3 below.
    g.insert(g.end(), {1, 2, 3, 4});
    BitmapPtr t(LoadBytes(g));
    ASSERT_NE(t, nullptr);
    const uint8_t* bottom = TOVANIC_GetScanLineDownTop(t.get(), 0);
    const uint8_t* top = TOVANIC_GetScanLineDownTop(t.get(), 1);
    if (desc == 0) {
      EXPECT_EQ(bottom[0], 1);
      EXPECT_EQ(top[1], 4);
    } else if (desc == 0x20) {
      EXPECT_EQ(top[0], 1);
      EXPECT_EQ(bottom[1], 4);
    } else {
      EXPECT_EQ(top[0], 2);
      EXPECT_EQ(bottom[0], 4);
    }
  }

  // Unsupported combinations give null without a message.
  codectest::StartCapture();
  for (auto hd : {Header(0, 2, 0, 0, 0, 2, 2, 8, 0), Header(0, 3, 0, 0, 0, 2, 2, 24, 0),
                  Header(0, 2, 0, 0, 0, 2, 2, 12, 0)}) {
    // Sixteen bytes are more than the largest of these pictures needs (2 x 2 x 3 = 12), so the
    // null comes from the type and depth, not from missing data.
    hd.resize(hd.size() + 16, 0);
    EXPECT_EQ(LoadBytes(hd), nullptr);
  }
  EXPECT_TRUE(codectest::Messages().empty());
}

TEST(Targa, RunLengthPackets) {
  // A A B -> 0x81 A 0x00 B; 130 x A -> 0xFF A 0x81 A; one pixel -> 0x00 A.
  struct RowCase {
    std::vector<uint8_t> row;
    std::vector<uint8_t> packed;
  };
  // The top bit of a packet byte marks a run and the low seven bits hold the count minus one, so a
  // packet covers at most 128 pixels. 130 equal pixels split into 128 (0xFF) and 2 (0x81). A run
  // of two is already packed as a run, while single pixels next to each other share one literal
  // packet.
  const std::vector<RowCase> cases = {
      {{7, 7, 9}, {0x81, 7, 0x00, 9}},
      {std::vector<uint8_t>(130, 7), {0xFF, 7, 0x81, 7}},
      {{7}, {0x00, 7}},
      {{1, 2, 3, 3, 3, 4}, {0x01, 1, 2, 0x82, 3, 0x00, 4}},
  };
  for (const RowCase& c : cases) {
    BitmapPtr b(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, int(c.row.size()), 1, 8, 0, 0, 0, 0));
    std::memcpy(b->bits, c.row.data(), c.row.size());
    const std::vector<uint8_t> out = SaveBytes(b.get(), 2);
    // This must stop the test before the packed bytes are copied out, as the iterators would
    // otherwise pass the end. The sum is header, 256 palette entries of three bytes, pixels and
    // footer.
    ASSERT_GE(out.size(), 18u + 768 + c.packed.size() + 26);
    EXPECT_EQ(out[2], 9);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 18 + 768, out.begin() + 18 + 768 + c.packed.size()),
              c.packed);
    // The exact size also shows that nothing stands between the pixels and the footer when there
    // is no stamp.
    EXPECT_EQ(out.size(), 18u + 768 + c.packed.size() + 26);
    BitmapPtr back(LoadBytes(out));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(0, std::memcmp(back->bits, c.row.data(), c.row.size()));
  }
  // A run packet that passes the end of the picture stops with a message and keeps the rows.
  std::vector<uint8_t> f = Header(0, 11, 0, 0, 0, 4, 2, 8, 0);
  // 0x83 fills the four pixels of the first row. 0x85 then asks for six where only four are left,
  // and the zero checked in the second row shows that the overlong packet does not store even the
  // part that would fit.
  f.insert(f.end(), {0x83, 5, 0x85, 6});
  codectest::StartCapture();
  BitmapPtr b(LoadBytes(f));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(codectest::Messages(), std::vector<std::string>{"Image data corrupted"});
  EXPECT_EQ(TOVANIC_GetScanLineDownTop(b.get(), 0)[3], 5);
  EXPECT_EQ(TOVANIC_GetScanLineDownTop(b.get(), 1)[0], 0);
}

TEST(Targa, PaletteEntrySizeOnSave) {
  BitmapPtr b = Make(8, 5, 3, 3);
  std::vector<uint8_t> out = SaveBytes(b.get(), 0);
  EXPECT_EQ(out[7], 24);
  // The 15 is 5 x 3 pixels: file rows carry no padding, unlike the rows of the bitmap.
  EXPECT_EQ(out.size(), 18u + 768 + 15 + 26);
  // One entry with an alpha of 128 is enough to widen the whole map to four bytes per entry, 256 x
  // 4 = 1024.
  b->palette[77].rgbReserved = 128;
  out = SaveBytes(b.get(), 0);
  EXPECT_EQ(out[7], 32);
  EXPECT_EQ(out.size(), 18u + 1024 + 15 + 26);
  BitmapPtr back(LoadBytes(out));
  EXPECT_EQ(TOVANIC_GetPalette(back.get())[77].rgbReserved, 128);
  // Footer without extension area.
  EXPECT_EQ(0, std::memcmp(out.data() + out.size() - 26, "\0\0\0\0\0\0\0\0TRUEVISION-XFILE.", 26));
}

TEST(Targa, PostageStampRoundTrip) {
  for (int bpp : {8, 16, 24, 32}) {
    BitmapPtr b = Make(bpp, 31, 17, bpp);
    BitmapPtr stamp = Make(bpp, 7, 5, bpp + 100, false);
    // A TARGA file has a single colour map, so an 8-bit stamp can only be kept faithfully if it
    // uses the palette of the picture.
    if (bpp == 8) std::memcpy(stamp->palette, b->palette, 1024);
    if (bpp == 32)  // opaque, so that the 24-bit stamp of flag 1 keeps the colours as they are
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) TOVANIC_GetScanLineDownTop(stamp.get(), y)[4 * x + 3] = 255;
    TOVANIC_SetThumbnail(b.get(), stamp.get());
    for (int flags : {0, 2}) {
      const std::vector<uint8_t> out = SaveBytes(b.get(), flags);
      // The stamp has to arrive with header-only loads too, although the picture's own pixels are
      // then not loaded.
      for (int lf : {0, TOVANIC_LOAD_HEADER_ONLY}) {
        BitmapPtr back(LoadBytes(out, lf));
        ASSERT_NE(back, nullptr);
        TovanicBitmap* t = TOVANIC_GetThumbnail(back.get());
        ASSERT_NE(t, nullptr) << bpp;
        ASSERT_EQ(TOVANIC_GetWidth(t), 7);
        ASSERT_EQ(TOVANIC_GetHeight(t), 5);
        for (int y = 0; y < 5; ++y)
          EXPECT_EQ(0, std::memcmp(TOVANIC_GetScanLineDownTop(t, y),
                                   TOVANIC_GetScanLineDownTop(stamp.get(), y), 7 * bpp / 8))
              << bpp << " row " << y;
        if (lf == 0 && (bpp == 16 || bpp == 32)) {
          // Flag 1 brings the stamp to 24 bits with the image.
          BitmapPtr b24(LoadBytes(out, 1));
          TovanicBitmap* t24 = TOVANIC_GetThumbnail(b24.get());
          ASSERT_NE(t24, nullptr);
          EXPECT_EQ(TOVANIC_GetBPP(t24), 24);
          for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
              uint8_t p[4], q[4];
              codectest::Bgra(stamp.get(), x, y, p);
              codectest::Bgra(t24, x, y, q);
              // Only blue, green and red are compared; the fourth byte has no counterpart in a
              // 24-bit stamp.
              EXPECT_EQ(0, std::memcmp(p, q, 3)) << bpp << " " << x << "," << y;
            }
        }
        if (lf == 0) {
          for (int y = 0; y < 17; ++y)
            EXPECT_EQ(0, std::memcmp(TOVANIC_GetScanLineDownTop(back.get(), y),
                                     TOVANIC_GetScanLineDownTop(b.get(), y), 31 * bpp / 8));
        }
      }
    }
  }
}

// Our files read back by Pillow and ImageMagick.
TEST(Targa, ReadBackByPillowAndImageMagick) {
  const std::string d = FixtureDir() + "/";
  std::string names;
  // The bitmaps are kept beside their names so that one Python run can convert all files before
  // the comparisons start.
  std::vector<std::pair<std::string, BitmapPtr>> saved;
  for (int bpp : {8, 16, 24, 32}) {
    for (int flags : {0, 2}) {
      BitmapPtr b = Make(bpp, 29, 11, bpp * 3 + flags);
      if (bpp == 8)
        for (int i = 0; i < 256; ++i)
          b->palette[i] = RGBQUAD{uint8_t(i * 7), uint8_t(i * 13), uint8_t(i * 3), 255};
      // This sets the alpha of the first pixel of each row only; the other pixels keep random
      // alpha values.
      if (bpp == 32)
        for (int y = 0; y < 11; ++y) TOVANIC_GetScanLineDownTop(b.get(), y)[3] = 255;
      const std::string name = "ours_" + std::to_string(bpp) + "_" + std::to_string(flags);
      tntest::WriteFile(d + name + ".tga", SaveBytes(b.get(), flags));
      names += " " + name;
      saved.emplace_back(name, std::move(b));
    }
  }
  // The first argument is the directory with its trailing slash, the rest are file names without
  // extension. Each picture passes through a PNG before its raw RGBA bytes are written.
  const std::string script =
      "import sys\nfrom PIL import Image\nfor n in sys.argv[2:]:\n"
      "    Image.open(sys.argv[1]+n+'.tga').convert('RGBA').save(sys.argv[1]+n+'.pil.png')\n"
      "    open(sys.argv[1]+n+'.pil.rgba','wb').write(Image.open(sys.argv[1]+n+'.pil.png').tobytes())\n";
  tntest::WriteFile(d + "readback.py", script);
  ASSERT_EQ(0, tntest::Run(std::string(tntest::kPython) + " " + tntest::Quote(d + "readback.py") +
                           " " + tntest::Quote(d) + names));
  for (auto& s : saved) {
    // Readers widen five bits to eight in different ways: 31 becomes 248 by shifting but 255 by
    // scaling. A tolerance of 8 covers that gap of 7; the other depths must be exact.
    const int tol = TOVANIC_GetBPP(s.second.get()) == 16 ? 8 : 0;
    EXPECT_LE(codectest::MaxDiffRgba(s.second.get(), tntest::ReadFile(d + s.first + ".pil.rgba")),
              tol)
        << "Pillow " << s.first;
    ASSERT_EQ(0, tntest::Run(std::string(tntest::kConvert) + " " + tntest::Quote(d + s.first + ".tga") +
                             " -auto-orient -depth 8 " + tntest::Quote("rgba:" + d + s.first + ".im.rgba")));
    EXPECT_LE(codectest::MaxDiffRgba(s.second.get(), tntest::ReadFile(d + s.first + ".im.rgba")),
              tol)
        << "ImageMagick " << s.first;
  }
}

TEST(Targa, Validate) {
  auto valid = [](std::vector<uint8_t> bytes) {
    Stream s;
    s.data = std::move(bytes);
    s.pos = 0;
    const bool v = Targa().validate_proc(codectest::Io(), &s);
    // Validation has to put the stream back where it found it, whatever the answer, because a load
    // may follow on the same stream.
    EXPECT_EQ(s.pos, 0u);
    return v;
  };
  EXPECT_TRUE(valid(tntest::ReadFile(FixtureDir() + "/pil_rgb_rle.tga")));
  // Eighteen bytes of header with no pixels behind them are enough: detection looks at the layout,
  // not at whether the picture is complete.
  EXPECT_TRUE(valid(Header(0, 2, 0, 0, 0, 3, 3, 24, 0)));
  EXPECT_FALSE(valid(Header(0, 2, 0, 0, 0, 3, 3, 15, 0)));  // 15 is loaded but not detected
  // The refusals are, in order: colour map type 2, a map of four entries starting at entry 4, an
  // entry size of 33, width 0, image type 4, and a stream shorter than a header.
  EXPECT_FALSE(valid(Header(2, 2, 0, 0, 0, 3, 3, 24, 0)));
  EXPECT_FALSE(valid(Header(1, 1, 4, 4, 24, 3, 3, 8, 0)));
  EXPECT_FALSE(valid(Header(0, 2, 0, 0, 33, 3, 3, 24, 0)));
  EXPECT_FALSE(valid(Header(0, 2, 0, 0, 0, 0, 3, 24, 0)));
  EXPECT_FALSE(valid(Header(0, 4, 0, 0, 0, 3, 3, 24, 0)));
  EXPECT_FALSE(valid({0, 0, 2}));
  // Any stream ending with the signature block is TARGA.
  std::vector<uint8_t> tail(40, 0xEE);
  const char sig[] = "TRUEVISION-XFILE.";
  tail.insert(tail.end(), sig, sig + 18);
  EXPECT_TRUE(valid(tail));
}

TEST(Targa, MendedFaults) {
  // Colour map indexes beyond 255 are not written (first entry 250, 300 entries).
  std::vector<uint8_t> f = Header(1, 1, 250, 300, 32, 2, 1, 8, 0);
  // Entry i goes to palette index 250 + i, so i = 5 is the last one that fits and gives index 255
  // its blue of 5. The remaining 294 must still be read past.
  for (int i = 0; i < 300; ++i) f.insert(f.end(), {uint8_t(i), 1, 2, 0});
  f.insert(f.end(), {255, 254});
  BitmapPtr b(LoadBytes(f));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(TOVANIC_GetPalette(b.get())[255].rgbBlue, 5);
  EXPECT_EQ(TOVANIC_GetPalette(b.get())[255].rgbReserved, 0);
  // Reading 254 here proves that the pixels were taken after all 1200 bytes of the map, including
  // the entries that were not stored.
  EXPECT_EQ(TOVANIC_GetScanLineDownTop(b.get(), 0)[1], 254);

  // Height 0 and width 0 give null.
  for (auto hd : {Header(0, 2, 0, 0, 0, 3, 0, 24, 0), Header(0, 10, 0, 0, 0, 0, 3, 24, 0),
                  Header(0, 10, 0, 0, 0, 3, 0, 24, 0)}) {
    hd.resize(64, 0);
    EXPECT_EQ(LoadBytes(hd), nullptr);
  }

  // A truncated run-length file stops, keeping the rows done (a decoder that kept asking the
  // ended stream for packets would never return).
  std::vector<uint8_t> t = Header(0, 11, 0, 0, 0, 3, 1000, 8, 0);
  // Two packets fill two of the 1000 rows, then the stream ends in place of the third packet.
  t.insert(t.end(), {0x82, 9, 0x82, 8});
  BitmapPtr tr(LoadBytes(t));
  ASSERT_NE(tr, nullptr);
  EXPECT_EQ(TOVANIC_GetScanLineDownTop(tr.get(), 0)[2], 9);
  EXPECT_EQ(TOVANIC_GetScanLineDownTop(tr.get(), 1)[0], 8);
  EXPECT_EQ(TOVANIC_GetScanLineDownTop(tr.get(), 2)[0], 0);

  // A stamp that claims more bytes than the file holds copies only those there are.
  BitmapPtr base = Make(24, 4, 4, 1);
  BitmapPtr stamp = Make(24, 10, 10, 2);
  TOVANIC_SetThumbnail(base.get(), stamp.get());
  std::vector<uint8_t> s = SaveBytes(base.get(), 0);
  // The stamp follows 18 bytes of header, 4 x 4 x 3 = 48 bytes of pixels and 495 bytes of
  // extension area. It starts with two bytes for its width and height, then holds 10 x 10 x 3 =
  // 300 bytes.
  const size_t stampAt = 18 + 48 + 495;
  ASSERT_EQ(s.size(), stampAt + 2 + 300 + 26);
  // The footer stays at the end of the shortened file, so the extension area and the stamp can
  // still be found through it.
  s.erase(s.begin() + stampAt + 2 + 40, s.end() - 26);  // keep 40 of 300 stamp bytes
  BitmapPtr sb(LoadBytes(s));
  ASSERT_NE(sb, nullptr);
  TovanicBitmap* st = TOVANIC_GetThumbnail(sb.get());
  ASSERT_NE(st, nullptr);
  // Stamp rows are stored top first. The 40 bytes left hold the whole top row of 30, which is row
  // 9 counted from the bottom, and a third of the next; the bottom row stays zero.
  EXPECT_EQ(0, std::memcmp(TOVANIC_GetScanLineDownTop(st, 9), TOVANIC_GetScanLineDownTop(stamp.get(), 9), 30));
  EXPECT_EQ(TOVANIC_GetScanLineDownTop(st, 0)[0], 0);

  // Pictures over 65535 in either direction are refused on save.
  for (auto wh : {std::make_pair(65536, 1), std::make_pair(1, 65536)}) {
    BitmapPtr big(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, wh.first, wh.second, 8, 0, 0, 0, 0));
    // The flag starts as the opposite of the expected answer, so a save that never reports its
    // result cannot pass. The header has 16 bits for each side, which makes 65535 the largest
    // size, tested below.
    bool ok = true;
    SaveBytes(big.get(), 0, &ok);
    EXPECT_FALSE(ok);
  }
  BitmapPtr edge(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 65535, 1, 8, 0, 0, 0, 0));
  bool ok = false;
  SaveBytes(edge.get(), 2, &ok);
  EXPECT_TRUE(ok);
}

TEST(Targa, SaveFailsWhenAWriteFallsShort) {
  BitmapPtr b = Make(8, 9, 4, 5);
  BitmapPtr stamp = Make(8, 3, 2, 6);
  TOVANIC_SetThumbnail(b.get(), stamp.get());
  for (int flags : {0, 2}) {
    const size_t full = SaveBytes(b.get(), flags).size();
    // Limits go up byte by byte through the header and the start of the palette, then in steps of
    // 37 through the rest. Each lies below the full size, so some write must come up short and the
    // save has to report it.
    for (size_t limit = 0; limit < full; limit += (limit < 40 ? 1 : 37)) {
      Stream s;
      s.writeLimit = limit;
      EXPECT_FALSE(Targa().save_proc(codectest::Io(), b.get(), &s, -1, flags, nullptr, 0)) << limit;
    }
    Stream s;
    // A limit of exactly the full size must succeed, which shows that the failures above come from
    // the missing bytes alone.
    s.writeLimit = full;
    EXPECT_TRUE(Targa().save_proc(codectest::Io(), b.get(), &s, -1, flags, nullptr, 0));
  }
}

// Every prefix and random byte flips of a few files: no crash, hang or stray access.
TEST(Targa, TruncatedAndCorruptedFiles) {
  codectest::StartCapture();
  std::vector<std::vector<uint8_t>> files;
  for (const char* n : {"pil_rgba_rle_top", "pam_cmap_rle", "hand_15_rle", "pil_pal"})
    files.push_back(tntest::ReadFile(FixtureDir() + "/" + n + ".tga"));
  BitmapPtr b = Make(24, 6, 5, 9);
  BitmapPtr stamp = Make(24, 3, 2, 10);
  TOVANIC_SetThumbnail(b.get(), stamp.get());
  files.push_back(SaveBytes(b.get(), 2));
  // The fixed seed repeats the same damage on every run, so a failure can be reproduced.
  tntest::Rng rng(99);
  for (const auto& f : files) {
    // Prefixes grow by one byte up to 600 and by seven after that, starting with an empty file.
    for (size_t n = 0; n <= f.size(); n += (n < 600 ? 1 : 7)) {
      std::vector<uint8_t> p(f.begin(), f.begin() + n);
      // Many of these loads give null, so TOVANIC_Unload has to accept it. Both flag values are
      // tried because flag 1 adds the conversion to 24 bits.
      TOVANIC_Unload(LoadBytes(p, 0));
      TOVANIC_Unload(LoadBytes(p, 1));
    }
    for (int i = 0; i < 300; ++i) {
      std::vector<uint8_t> c = f;
      // One to four bytes are overwritten. m is drawn once in the loop's first clause; drawing it
      // in the condition would change the limit on each pass.
      for (int k = 0, m = 1 + rng.below(4); k < m; ++k)
        c[rng.below(static_cast<uint32_t>(c.size()))] = static_cast<uint8_t>(rng.next());
      TOVANIC_Unload(LoadBytes(c, i & 1));
    }
  }
}

}  // namespace

namespace {

// The registry holds this plug-in under format 17 and detection finds our files (TARGA only
// when no other format claims them).
TEST(Targa, ThroughTheRegistry) {
  const CImageIoPlugin* entry = CImageIo::GetPlugin(TOVANIC_FORMAT_TARGA);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->GetExtensions(), "tga,targa");
  BitmapPtr b = Make(24, 9, 4, 77);
  std::vector<uint8_t> bytes = SaveBytes(b.get(), 2);
  TovanicMemory* mem = TOVANIC_OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ASSERT_NE(mem, nullptr);
  EXPECT_EQ(TOVANIC_GetFileTypeFromMemory(mem, 0), TOVANIC_FORMAT_TARGA);
  TovanicIO io;
  SetMemoryIO(&io);
  // The load has to begin at the header, so the position is set explicitly instead of relying on
  // where detection left it.
  TOVANIC_SeekMemory(mem, 0, SEEK_SET);
  BitmapPtr back(CImageIo::Load(TOVANIC_FORMAT_TARGA, &io, mem, 0, 0, nullptr, nullptr));
  TOVANIC_CloseMemory(mem);
  ASSERT_NE(back, nullptr);
  // A row holds 9 x 3 = 27 bytes of pixels; comparing no more keeps row padding out of the test.
  for (int y = 0; y < 4; ++y)
    EXPECT_EQ(0, std::memcmp(TOVANIC_GetScanLineDownTop(back.get(), y),
                             TOVANIC_GetScanLineDownTop(b.get(), y), 27));
}

}  // namespace
