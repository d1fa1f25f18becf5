// ICO plug-in: icons and cursors made by icotool; our icons listed and extracted by icotool
// and read by ImageMagick; multi-page saves; size refusals; masks; pages of every header size,
// colour table and depth; a page added to icons of every kind, read back by icotool, Pillow and
// ImageMagick; robustness.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "imageplug/codecs/targa/codec_test_io.h"
#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/PluginRegistry.h"
#include "imageplug/core/TovanicIO.h"
#include "support/tn_test_support.h"

using codectest::BitmapPtr;
using codectest::Stream;

namespace {

const Plugin& Ico() {
  static Plugin p = [] {
    Plugin q{};
    InitICO(&q, TOVANIC_FORMAT_ICO);
    return q;
  }();
  return p;
}

// Opens the bytes, loads one page and closes.
TovanicBitmap* LoadPage(const std::vector<uint8_t>& bytes, int page, int flags = 0,
                        int* count = nullptr) {
  Stream s;
  s.data = bytes;
  void* data = Ico().open_proc(codectest::Io(), &s, true, false);
  if (count) *count = data ? Ico().pagecount_proc(codectest::Io(), &s, data) : -1;
  if (data == nullptr) return nullptr;
  TovanicBitmap* b = Ico().load_proc(codectest::Io(), &s, page, flags, data, nullptr);
  Ico().close_proc(codectest::Io(), &s, data);
  return b;
}

// Saves the bitmaps as the pages of one new file.
std::vector<uint8_t> SavePages(const std::vector<TovanicBitmap*>& pages, bool* ok = nullptr,
                               size_t writeLimit = SIZE_MAX, size_t* written = nullptr) {
  Stream s;
  s.writeLimit = writeLimit;
  void* data = Ico().open_proc(codectest::Io(), &s, false, false);
  bool all = data != nullptr;
  for (TovanicBitmap* b : pages)
    all = all && Ico().save_proc(codectest::Io(), b, &s, -1, 0, data, 0);
  Ico().close_proc(codectest::Io(), &s, data);
  if (ok) *ok = all;
  if (written) *written = s.written;
  return s.data;
}

// A folder of fixtures written by a script of this folder, once a run.
std::string FixturesBy(const std::string& folder, const std::string& script) {
  const std::string d = tntest::TempPath(folder);
  tntest::Run("mkdir -p " + tntest::Quote(d));
  EXPECT_EQ(0, tntest::Run(std::string(tntest::kPython) + " " +
                           tntest::Quote(std::string(TN_SOURCE_DIR) +
                                         "/tests/imageplug/codecs/ico/" + script) +
                           " " + tntest::Quote(d)));
  return d;
}

const std::string& FixtureDir() {
  static const std::string dir = FixturesBy("ico", "ico_fixtures.py");
  return dir;
}

// The icons of ico_append_fixtures.py: files of icotool, ImageMagick and Pillow, and files put
// together from the bitmap layout with every header size, colour table, depth and mask.
const std::string& KindsDir() {
  static const std::string dir = FixturesBy("ico-kinds", "ico_append_fixtures.py");
  return dir;
}

// Pages of every DIB kind (header sizes, depths, compressions, masks): the icons and cursors of
// ico_dib_fixtures.py, each page beside its DIB as a BMP file.
const std::string& DibDir() {
  static const std::string dir = FixturesBy("ico-dib", "ico_dib_fixtures.py");
  return dir;
}

// Adds a page to the bytes through the plug-in; the stream's bytes after, and the answer.
bool AddPage(const std::vector<uint8_t>& bytes, TovanicBitmap* page, std::vector<uint8_t>* after) {
  Stream s;
  s.data = bytes;
  void* data = Ico().open_proc(codectest::Io(), &s, true, false);
  if (data == nullptr) return false;
  const int count = Ico().pagecount_proc(codectest::Io(), &s, data);
  const bool ok = Ico().save_proc(codectest::Io(), page, &s, count, 0, data, 0);
  Ico().close_proc(codectest::Io(), &s, data);
  *after = s.data;
  return ok;
}

BitmapPtr Picture(int bpp, int size, uint64_t seed) {
  BitmapPtr b(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_STRAIGHT, 0, size, size,
                                   bpp, 0, 0, 0, 0));
  tntest::Rng rng(seed);
  for (int y = 0; y < size; ++y) {
    uint8_t* row = TOVANIC_GetScanLineDownTop(b.get(), y);
    for (unsigned i = 0; i < TOVANIC_GetStride(b.get()); ++i) row[i] = uint8_t(rng.next() >> 30);
    if (bpp == 32)
      for (int x = 0; x < size; ++x) row[4 * x + 3] = rng.below(3) == 0 ? 0 : 255;
  }
  if (bpp <= 8)
    for (unsigned i = 0; i < TOVANIC_GetColorsUsed(b.get()); ++i)
      TOVANIC_GetPalette(b.get())[i] = RGBQUAD{uint8_t(i * 5), uint8_t(200 - i), uint8_t(i * 3), 255};
  return b;
}

TEST(Ico, IcotoolFilesLoad) {
  std::ifstream f(FixtureDir() + "/cases.txt");
  std::string name, file;
  int page, w, h, depth, n = 0;
  while (f >> name >> file >> page >> w >> h >> depth) {
    ++n;
    int count = 0;
    BitmapPtr b(LoadPage(tntest::ReadFile(FixtureDir() + "/" + file), page, 0, &count));
    ASSERT_NE(b, nullptr) << file;
    EXPECT_EQ(count, file == "two.ico" ? 2 : 1);
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), 32) << file;
    ASSERT_EQ(TOVANIC_GetWidth(b.get()), w);
    ASSERT_EQ(TOVANIC_GetHeight(b.get()), h);
    const std::vector<uint8_t> src = tntest::ReadFile(FixtureDir() + "/" + name + ".rgba");
    int bad = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t p[4];
        codectest::Bgra(b.get(), x, y, p);
        const uint8_t* e = src.data() + (y * w + x) * 4;
        if (depth == 32) {
          bad += p[2] != e[0] || p[1] != e[1] || p[0] != e[2] || p[3] != e[3];
        } else if (e[3] > 127) {
          bad += p[2] != e[0] || p[1] != e[1] || p[0] != e[2] || p[3] != 255;
        } else {
          bad += p[3] != 0;
        }
      }
    EXPECT_EQ(bad, 0) << file << " page " << page;
  }
  EXPECT_EQ(n, 12);
}

TEST(Ico, PngPageIsReadByThePngPlugin) {
  BitmapPtr b(LoadPage(tntest::ReadFile(FixtureDir() + "/png_page.ico"), 0));
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(TOVANIC_GetWidth(b.get()), 32);
  ASSERT_EQ(TOVANIC_GetBPP(b.get()), 32);
  const std::vector<uint8_t> src = tntest::ReadFile(FixtureDir() + "/d32_32.rgba");
  int bad = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      uint8_t p[4];
      codectest::Bgra(b.get(), x, y, p);
      const uint8_t* e = src.data() + (y * 32 + x) * 4;
      bad += p[2] != e[0] || p[1] != e[1] || p[0] != e[2] || p[3] != e[3];
    }
  EXPECT_EQ(bad, 0);
}

uint32_t At32(const std::vector<uint8_t>& f, size_t at) {
  return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | uint32_t(f[at + 3]) << 24;
}

std::vector<uint8_t> Le(uint32_t v, int n) {
  std::vector<uint8_t> o;
  for (int i = 0; i < n; ++i) o.push_back(uint8_t(v >> (8 * i)));
  return o;
}

// One-page icon in bitmap form, written here from the field layout.
std::vector<uint8_t> HandIcon(int w, int h, int bpp, const std::vector<uint8_t>& palette,
                              const std::vector<uint8_t>& xorBits, const std::vector<uint8_t>& andBits,
                              uint16_t type = 1) {
  std::vector<uint8_t> f = {0, 0, uint8_t(type), 0, 1, 0};
  const std::vector<uint8_t> entry = {uint8_t(w), uint8_t(h), 0, 0, 1, 0, uint8_t(bpp), 0};
  f.insert(f.end(), entry.begin(), entry.end());
  auto size = Le(uint32_t(40 + palette.size() + xorBits.size() + andBits.size()), 4);
  f.insert(f.end(), size.begin(), size.end());
  auto off = Le(22, 4);
  f.insert(f.end(), off.begin(), off.end());
  std::vector<uint8_t> info = Le(40, 4);
  for (auto part : {Le(uint32_t(w), 4), Le(uint32_t(h * 2), 4), Le(1, 2), Le(uint32_t(bpp), 2),
                    Le(0, 4), Le(0, 4), Le(0, 4), Le(0, 4), Le(0, 4), Le(0, 4)})
    info.insert(info.end(), part.begin(), part.end());
  f.insert(f.end(), info.begin(), info.end());
  f.insert(f.end(), palette.begin(), palette.end());
  f.insert(f.end(), xorBits.begin(), xorBits.end());
  f.insert(f.end(), andBits.begin(), andBits.end());
  return f;
}

TEST(Ico, MaskAsAlphaAndHeaderOnly) {
  // 16 colours, 32 x 32: masked pixels get alpha 0 and inverted colour.
  std::vector<uint8_t> pal;
  for (int i = 0; i < 16; ++i) pal.insert(pal.end(), {uint8_t(i * 16), uint8_t(i), uint8_t(255 - i), 0});
  std::vector<uint8_t> xorBits(32 * 16), andBits(32 * 4, 0);
  for (size_t i = 0; i < xorBits.size(); ++i) xorBits[i] = uint8_t(i * 37);
  andBits[0] = 0x80;  // bottom row, first pixel transparent
  const std::vector<uint8_t> f = HandIcon(32, 32, 4, pal, xorBits, andBits);
  BitmapPtr b(LoadPage(f, -1));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(TOVANIC_GetBPP(b.get()), 32);
  const uint8_t* bottom = TOVANIC_GetScanLineDownTop(b.get(), 0);
  const int i0 = xorBits[0] >> 4, i1 = xorBits[0] & 0xF;
  EXPECT_EQ(bottom[0], uint8_t(~(i0 * 16)));
  EXPECT_EQ(bottom[2], uint8_t(~(255 - i0)));
  EXPECT_EQ(bottom[3], 0);
  EXPECT_EQ(bottom[4], i1 * 16);
  EXPECT_EQ(bottom[7], 255);

  BitmapPtr ho(LoadPage(f, 0, TOVANIC_LOAD_HEADER_ONLY));
  ASSERT_NE(ho, nullptr);
  EXPECT_FALSE(TOVANIC_HasPixels(ho.get()));
  EXPECT_EQ(TOVANIC_GetBPP(ho.get()), 4);
  EXPECT_EQ(TOVANIC_GetPalette(ho.get())[3].rgbBlue, 48);

  // A 32-bit icon keeps its stored alpha and ignores the AND mask; a cursor loads alike.
  std::vector<uint8_t> px(16 * 16 * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 11);
  for (uint16_t type : {1, 2}) {
    BitmapPtr c(LoadPage(HandIcon(16, 16, 32, {}, px, std::vector<uint8_t>(16 * 4, 0xFF), type), 0));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(0, std::memcmp(c->bits, px.data(), px.size()));
  }

  // A header width of 0 reads a 256 x 256 image.
  std::vector<uint8_t> big = HandIcon(0, 0, 8, std::vector<uint8_t>(1024, 9),
                                      std::vector<uint8_t>(256 * 256, 5), std::vector<uint8_t>(256 * 32, 0));
  big[22 + 8] = 0;  // biHeight 512 stays; biWidth 0
  big[22 + 4] = 0;
  big[22 + 5] = 0;
  BitmapPtr b256(LoadPage(big, 0));
  ASSERT_NE(b256, nullptr);
  EXPECT_EQ(TOVANIC_GetWidth(b256.get()), 256);
  EXPECT_EQ(TOVANIC_GetHeight(b256.get()), 256);

  // Messages of Load.
  codectest::StartCapture();
  Stream s;
  s.data = f;
  EXPECT_EQ(Ico().load_proc(codectest::Io(), &s, 0, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(LoadPage(f, 1), nullptr);
  EXPECT_EQ(codectest::Messages(),
            (std::vector<std::string>{"File is not an ICO file", "Page doesn't exist"}));
}

TEST(Ico, OpenValidateAndPageCount) {
  auto validate = [](std::vector<uint8_t> b) {
    Stream s;
    s.data = std::move(b);
    return Ico().validate_proc(codectest::Io(), &s);
  };
  EXPECT_TRUE(validate({0, 0, 1, 0, 1, 0}));
  EXPECT_TRUE(validate({0, 0, 2, 0, 3, 0}));
  EXPECT_FALSE(validate({0, 0, 1, 0, 0, 0}));
  EXPECT_FALSE(validate({1, 0, 1, 0, 1, 0}));
  EXPECT_FALSE(validate({0, 0, 3, 0, 1, 0}));
  EXPECT_FALSE(validate({0, 0, 1}));
  int count = -5;
  EXPECT_EQ(LoadPage({0, 0, 1, 0, 0, 0}, 0, 0, &count), nullptr);  // count 0 is opened
  EXPECT_EQ(count, 0);
  EXPECT_EQ(LoadPage({0, 0, 4, 0, 1, 0}, 0, 0, &count), nullptr);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(Ico().pagecount_proc(codectest::Io(), nullptr, nullptr), 1);
}

TEST(Ico, SavedIconsReadByIcotoolAndImageMagick) {
  const std::string d = FixtureDir() + "/";
  struct Page {
    int bpp, size;
  };
  const Page pages[] = {{32, 48}, {8, 16}, {24, 32}, {4, 32}, {1, 16}};
  std::vector<BitmapPtr> bitmaps;
  std::vector<TovanicBitmap*> raw;
  for (const Page& p : pages) {
    bitmaps.push_back(Picture(p.bpp, p.size, p.bpp * 7 + p.size));
    raw.push_back(bitmaps.back().get());
  }
  // A palette entry that is not opaque makes its pixels transparent in the mask.
  TOVANIC_GetPalette(raw[1])[1].rgbReserved = 0;
  bool ok = false;
  const std::vector<uint8_t> file = SavePages(raw, &ok);
  ASSERT_TRUE(ok);
  tntest::WriteFile(d + "ours.ico", file);

  int status = -1;
  const std::string list =
      tntest::RunOutput("icotool -l " + tntest::Quote(d + "ours.ico") + " 2>/dev/null", &status);
  EXPECT_EQ(status, 0);
  // Each save copies the pages before it as they are: every page keeps its depth in a file
  // written page by page.
  for (size_t k = 0; k < raw.size(); ++k) {
    const std::string want = "--index=" + std::to_string(k + 1) + " --width=" +
                             std::to_string(pages[k].size) + " --height=" +
                             std::to_string(pages[k].size) + " --bit-depth=" +
                             std::to_string(pages[k].bpp);
    EXPECT_NE(list.find(want), std::string::npos) << want << "\n" << list;
  }
  // One-page files keep every depth.
  for (size_t k = 0; k < raw.size(); ++k) {
    const std::string one = d + "one_" + std::to_string(k) + ".ico";
    tntest::WriteFile(one, SavePages({raw[k]}));
    const std::string l = tntest::RunOutput("icotool -l " + tntest::Quote(one) + " 2>/dev/null");
    const std::string want = "--bit-depth=" + std::to_string(pages[k].bpp);
    EXPECT_NE(l.find(want), std::string::npos) << want << "\n" << l;
  }
  const std::string frames = tntest::RunOutput(std::string(tntest::kIdentify) + " -format '%w %h\\n' " +
                                               tntest::Quote(d + "ours.ico"), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(frames, "48 48\n16 16\n32 32\n32 32\n16 16\n");

  // icotool extracts each page as PNG: colours and transparency match ours.
  std::string names;
  for (size_t k = 0; k < raw.size(); ++k) {
    const std::string png = d + "ours_page" + std::to_string(k + 1) + ".png";
    ASSERT_EQ(0, tntest::Run("icotool -x -i " + std::to_string(k + 1) + " -o " + tntest::Quote(png) +
                             " " + tntest::Quote(d + "ours.ico") + " 2>/dev/null"));
    names += " " + tntest::Quote(png);
  }
  const std::string script =
      "import sys\nfrom PIL import Image\nfor i,n in enumerate(sys.argv[1:]):\n"
      "    open(n+'.rgba','wb').write(Image.open(n).convert('RGBA').tobytes())\n";
  tntest::WriteFile(d + "dump.py", script);
  ASSERT_EQ(0, tntest::Run(std::string(tntest::kPython) + " " + tntest::Quote(d + "dump.py") + names));
  for (size_t k = 0; k < raw.size(); ++k) {
    const std::string png = d + "ours_page" + std::to_string(k + 1) + ".png";
    const std::vector<uint8_t> rgba = tntest::ReadFile(png + ".rgba");
    const int s = pages[k].size;
    ASSERT_EQ(rgba.size(), size_t(s * s * 4)) << png;
    int bad = 0;
    for (int y = 0; y < s; ++y)
      for (int x = 0; x < s; ++x) {
        uint8_t p[4];
        codectest::Bgra(raw[k], x, y, p);
        const uint8_t* e = rgba.data() + (y * s + x) * 4;
        const bool transparent = p[3] != 255;
        if (transparent) {
          bad += e[3] != (pages[k].bpp == 32 ? p[3] : 0);
        } else {
          bad += e[0] != p[2] || e[1] != p[1] || e[2] != p[0] || e[3] != 255;
        }
      }
    EXPECT_EQ(bad, 0) << png;
  }

  // Our loader reads every page back; pages below 32 bits come back as 32 bits.
  int count = 0;
  for (size_t k = 0; k < raw.size(); ++k) {
    BitmapPtr b(LoadPage(file, int(k), 0, &count));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(count, int(raw.size()));
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), 32);
    int bad = 0;
    for (int y = 0; y < pages[k].size; ++y)
      for (int x = 0; x < pages[k].size; ++x) {
        uint8_t p[4], q[4];
        codectest::Bgra(raw[k], x, y, p);
        codectest::Bgra(b.get(), x, y, q);
        if (p[3] == 255 || pages[k].bpp == 32) bad += std::memcmp(p, q, 4) != 0;
        else bad += q[3] != 0;
      }
    EXPECT_EQ(bad, 0) << k;
  }
}

TEST(Ico, AppendingAPageToAnExistingFile) {
  BitmapPtr first = Picture(32, 32, 1);
  BitmapPtr second = Picture(8, 16, 2);
  bool ok = false;
  Stream s;
  s.data = SavePages({first.get()}, &ok);
  ASSERT_TRUE(ok);
  s.pos = 0;
  void* data = Ico().open_proc(codectest::Io(), &s, true, false);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(Ico().pagecount_proc(codectest::Io(), &s, data), 1);
  EXPECT_TRUE(Ico().save_proc(codectest::Io(), second.get(), &s, 5, 0, data, 0));
  EXPECT_EQ(Ico().pagecount_proc(codectest::Io(), &s, data), 2);
  Ico().close_proc(codectest::Io(), &s, data);

  const std::vector<uint8_t>& f = s.data;
  ASSERT_GE(f.size(), 38u);
  EXPECT_EQ(f[4], 2);
  // Directory offsets and sizes match the data: each entry points at a 40-byte header of
  // its own size, and the pages follow each other to the end of the file.
  uint32_t expectOffset = 6 + 2 * 16;
  for (int k = 0; k < 2; ++k) {
    const uint8_t* e = f.data() + 6 + 16 * k;
    const uint32_t bytes = e[8] | e[9] << 8 | e[10] << 16 | uint32_t(e[11]) << 24;
    const uint32_t off = e[12] | e[13] << 8 | e[14] << 16 | uint32_t(e[15]) << 24;
    EXPECT_EQ(off, expectOffset);
    ASSERT_LT(off + 8, f.size());
    EXPECT_EQ(f[off], 40);
    EXPECT_EQ(f[off + 4], k == 0 ? 32 : 16);
    expectOffset += bytes;
  }
  EXPECT_EQ(expectOffset, f.size());
  tntest::WriteFile(FixtureDir() + "/appended.ico", f);
  int status = -1;
  const std::string list =
      tntest::RunOutput("icotool -l " + tntest::Quote(FixtureDir() + "/appended.ico") + " 2>/dev/null", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(list.find("--index=1 --width=32 --height=32 --bit-depth=32"), std::string::npos) << list;
  EXPECT_NE(list.find("--index=2 --width=16 --height=16 --bit-depth=8"), std::string::npos) << list;
}

TEST(Ico, SaveRefusalsAndShortWrites) {
  codectest::StartCapture();
  for (auto wh : {std::make_pair(15, 15), std::make_pair(257, 257), std::make_pair(32, 16)}) {
    BitmapPtr b(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, wh.first, wh.second, 24, 0, 0, 0, 0));
    bool ok = true;
    SavePages({b.get()}, &ok);
    EXPECT_FALSE(ok);
  }
  EXPECT_EQ(codectest::Messages(),
            (std::vector<std::string>{"Unsupported icon size: width x height = 15 x 15",
                                      "Unsupported icon size: width x height = 257 x 257",
                                      "Unsupported icon size: width x height = 32 x 16"}));
  Stream s;
  BitmapPtr b = Picture(24, 16, 3);
  EXPECT_FALSE(Ico().save_proc(codectest::Io(), b.get(), &s, 0, 0, nullptr, 0));

  // A 256 x 256 page is written as PNG: with no PNG writer the save fails instead of
  // leaving a page without data.
  BitmapPtr big = Picture(32, 256, 4);
  bool ok = false;
  const std::vector<uint8_t> f = SavePages({big.get()}, &ok);
  if (ok) {
    EXPECT_EQ(f[6], 0);
    EXPECT_EQ(f[7], 0);
    EXPECT_EQ(f[22 + 1], 'P');
  } else {
    EXPECT_GE(f.size(), 22u);
    EXPECT_EQ(f[6], 0);
    EXPECT_EQ(f[7], 0);
  }

  // Every write checked: a stream that takes fewer bytes makes Save answer false.
  BitmapPtr p1 = Picture(8, 16, 5);
  BitmapPtr p2 = Picture(32, 16, 6);
  size_t full = 0;
  SavePages({p1.get(), p2.get()}, nullptr, SIZE_MAX, &full);
  for (size_t limit = 0; limit < full; limit += (limit < 60 ? 1 : 97)) {
    bool r = true;
    SavePages({p1.get(), p2.get()}, &r, limit);
    EXPECT_FALSE(r) << limit;
  }
  bool r = false;
  SavePages({p1.get(), p2.get()}, &r, full);
  EXPECT_TRUE(r);
}

// A page's colour table is as long as its header says: the colours used (every colour when the
// bitmap gives none or more than its depth holds), so that the page is measured right when the
// next one is added, and icotool lists both without complaint.
TEST(Ico, NewPageTableAsLongAsItsHeaderSays) {
  for (uint32_t used : {0u, 1u, 16u, 256u, 300u}) {
    SCOPED_TRACE(used);
    BitmapPtr first = Picture(8, 16, 30);
    for (int y = 0; y < 16; ++y) {  // indices within the colours used
      uint8_t* row = TOVANIC_GetScanLineDownTop(first.get(), y);
      for (int x = 0; x < 16; ++x)
        if (used >= 1 && used < 256) row[x] = uint8_t(row[x] % used);
    }
    first->header.biClrUsed = used;
    BitmapPtr second = Picture(32, 16, 31);
    bool ok = false;
    const std::vector<uint8_t> f = SavePages({first.get(), second.get()}, &ok);
    ASSERT_TRUE(ok);
    const uint32_t entries = used >= 1 && used <= 256 ? used : 256;
    EXPECT_EQ(At32(f, 6 + 8), 40 + 4 * entries + 16 * 16 + 16 * 4);
    EXPECT_EQ(At32(f, At32(f, 6 + 12) + 32), entries);
    EXPECT_EQ(At32(f, 6 + 16 + 12), At32(f, 6 + 12) + At32(f, 6 + 8));
    const std::string path = FixtureDir() + "/table" + std::to_string(used) + ".ico";
    tntest::WriteFile(path, f);
    int status = -1;
    const std::string list =
        tntest::RunOutput("icotool -l " + tntest::Quote(path) + " 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(list.find("incorrect"), std::string::npos) << list;
    EXPECT_NE(list.find("--index=2"), std::string::npos) << list;
  }
}

// Every prefix and random byte flips: no crash, hang or stray access.
TEST(Ico, TruncatedAndCorruptedFiles) {
  codectest::StartCapture();
  std::vector<std::vector<uint8_t>> files;
  for (const char* n : {"d4_16.ico", "d1_16.ico", "two.ico", "d24_16.ico"})
    files.push_back(tntest::ReadFile(FixtureDir() + "/" + n));
  // Core and longer headers, short colour tables, bit fields.
  for (const char* n : {"h12-8-middle.ico", "h124-8-used16-first.ico", "h40-16-fields-last.ico",
                        "used4-4-last.ico", "h52-32-fields-first.ico"})
    files.push_back(tntest::ReadFile(KindsDir() + "/" + n));
  // RLE8 and RLE4 rows (runs, literals, deltas, padding, no image size), masks after a 40-byte
  // header, an OS/2 2.x one and in a V3 one, 4-4-4 bit fields.
  for (const char* n : {"h40-8-c1-ico.ico", "h40-4-c2-delta-ico.ico", "h124-8-c1-pad-cur.cur",
                        "h40-4-c2-size0-ico.ico", "h40-16-c3-444-ico.ico", "h64-16-c3-565-ico.ico",
                        "h56-32-c3-rgba-ico.ico", "h40-32-c3-101010-ico.ico"})
    files.push_back(tntest::ReadFile(DibDir() + "/" + n));
  BitmapPtr a = Picture(8, 16, 7);
  files.push_back(SavePages({a.get()}));
  tntest::Rng rng(5);
  auto loadAll = [](const std::vector<uint8_t>& bytes, int flags) {
    Stream s;
    s.data = bytes;
    void* data = Ico().open_proc(codectest::Io(), &s, true, false);
    if (data == nullptr) return;
    const int count = std::min(Ico().pagecount_proc(codectest::Io(), &s, data), 3);
    for (int p = 0; p < count; ++p)
      TOVANIC_Unload(Ico().load_proc(codectest::Io(), &s, p, flags, data, nullptr));
    Ico().close_proc(codectest::Io(), &s, data);
  };
  for (const auto& f : files) {
    for (size_t n = 0; n <= f.size(); n += (n < 400 ? 1 : 5)) {
      loadAll(std::vector<uint8_t>(f.begin(), f.begin() + n), 0);
    }
    for (int i = 0; i < 300; ++i) {
      std::vector<uint8_t> c = f;
      for (int k = 0, m = 1 + rng.below(4); k < m; ++k)
        c[rng.below(uint32_t(std::min<size_t>(c.size(), i % 2 ? c.size() : 80)))] = uint8_t(rng.next());
      loadAll(c, i % 3 == 0 ? TOVANIC_LOAD_HEADER_ONLY : 0);
    }
  }
}

}  // namespace

namespace {

// The registry holds this plug-in under format 1 and detection finds icons and cursors.
// Adding a page to damaged icons (prefixes, byte flips, a PNG page without its end chunk): the
// earlier images are copied as the file holds them, so the add either answers true with every
// earlier page and the new one read back, or false with the stream untouched; never a stray
// access.
TEST(Ico, AddingToDamagedFiles) {
  codectest::StartCapture();
  BitmapPtr page = Picture(32, 16, 8);
  auto add = [&](const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> after;
    if (!AddPage(bytes, page.get(), &after)) {  // not opened (nothing kept), or refused
      ASSERT_TRUE(after.empty() || after == bytes);
      return;
    }
    const int count = bytes[4] | bytes[5] << 8;
    int now = 0;
    BitmapPtr last(LoadPage(after, count, 0, &now));
    ASSERT_EQ(now, count + 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(TOVANIC_GetWidth(last.get()), 16);
  };
  std::vector<std::vector<uint8_t>> files;
  for (const char* n : {"png_page.ico", "two.ico", "d4_16.ico"})
    files.push_back(tntest::ReadFile(FixtureDir() + "/" + n));
  // Headers of 12 and 124 bytes, short colour tables, 32 bits without a mask, bit fields.
  for (const char* n : {"h12-8-middle.ico", "h124-32-middle.ico", "used8-16-middle.ico",
                        "h40-32-nomask-middle.ico", "h40-16-fields-last.ico", "used4-4-last.ico",
                        "h56-32-fields-first.ico"})
    files.push_back(tntest::ReadFile(KindsDir() + "/" + n));
  for (const char* n : {"h40-8-c1-ico.ico", "h40-16-c3-444-ico.ico"})
    files.push_back(tntest::ReadFile(DibDir() + "/" + n));
  // The PNG page without IEND: the add is refused.
  std::vector<uint8_t> noEnd = files[0];
  noEnd.resize(noEnd.size() - 12);
  codectest::Messages().clear();
  add(noEnd);
  ASSERT_FALSE(codectest::Messages().empty());
  EXPECT_EQ(codectest::Messages().back(), "The pages of the ICO file cannot be read whole");
  tntest::Rng rng(17);
  for (const auto& f : files) {
    for (size_t n = 0; n <= f.size(); n += (n < 200 ? 3 : 97)) add(std::vector<uint8_t>(f.begin(), f.begin() + n));
    for (int i = 0; i < 150; ++i) {
      std::vector<uint8_t> c = f;
      for (int k = 0, m = 1 + rng.below(3); k < m; ++k)
        c[rng.below(uint32_t(std::min<size_t>(c.size(), i % 2 ? c.size() : 80)))] = uint8_t(rng.next());
      add(c);
    }
  }
}

// ---- Icons of every kind, a page added --------------------------------------------------

// An icon of ico_append_fixtures.py.
struct KindCase {
  std::string file, tool, kinds;
  bool added;  // the add is to answer true (false: refused, the file untouched)
};

std::vector<KindCase> KindCases() {
  std::vector<KindCase> cases;
  std::ifstream f(KindsDir() + "/cases.txt");
  KindCase c;
  std::string outcome;
  while (f >> c.file >> c.tool >> c.kinds >> outcome) {
    c.added = outcome == "added";
    cases.push_back(c);
  }
  return cases;
}

// Each page's directory entry without its offset (12 bytes), then its image.
std::vector<std::vector<uint8_t>> EntriesAndImages(const std::vector<uint8_t>& f) {
  std::vector<std::vector<uint8_t>> out;
  const size_t count = f[4] | f[5] << 8;
  for (size_t k = 0; k < count; ++k) {
    const size_t e = 6 + 16 * k;
    const uint64_t size = At32(f, e + 8), offset = At32(f, e + 12);
    std::vector<uint8_t> v(f.begin() + e, f.begin() + e + 12);
    if (offset + size <= f.size()) v.insert(v.end(), f.begin() + offset, f.begin() + offset + size);
    out.push_back(v);
  }
  return out;
}

// A page as our loader gives it, 32 bits, rows bottom up (empty when it does not load).
std::vector<uint8_t> Pixels(const std::vector<uint8_t>& file, int page) {
  BitmapPtr b(LoadPage(file, page));
  if (!b) return {};
  BitmapPtr wide(TOVANIC_ConvertTo32Bits(b.get(), TOVANIC_ALPHA_STRAIGHT));
  std::vector<uint8_t> out;
  for (int y = 0; y < TOVANIC_GetHeight(wide.get()); ++y) {
    const uint8_t* row = TOVANIC_GetScanLineDownTop(wide.get(), y);
    out.insert(out.end(), row, row + 4 * TOVANIC_GetWidth(wide.get()));
  }
  return out;
}

// Every page of the files put together from the layout loads as the pixels the script drew
// (and Pillow reads): each header size finds its colour table and rows, a short table keeps its
// colours, 5-6-5 bit fields read as such; transparent pixels by alpha alone.
TEST(Ico, PagesOfEveryHeaderTableAndDepthLoad) {
  int files = 0;
  for (const KindCase& c : KindCases()) {
    if (c.tool != "layout") continue;
    ++files;
    const std::vector<uint8_t> bytes = tntest::ReadFile(KindsDir() + "/" + c.file);
    const int count = bytes[4] | bytes[5] << 8;
    for (int k = 0; k < count; ++k) {
      SCOPED_TRACE(c.file + " page " + std::to_string(k));
      BitmapPtr b(LoadPage(bytes, k));
      ASSERT_NE(b, nullptr);
      const std::vector<uint8_t> want =
          tntest::ReadFile(KindsDir() + "/" + c.file + "." + std::to_string(k) + ".rgba");
      const int w = TOVANIC_GetWidth(b.get()), h = TOVANIC_GetHeight(b.get());
      ASSERT_EQ(want.size(), size_t(w) * h * 4);
      // 16-bit colours widen to 8 bits with rounding of their own
      const int tolerance = bytes[6 + 16 * k + 6] == 16 ? 8 : 0;
      int bad = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          uint8_t p[4];
          codectest::Bgra(b.get(), x, y, p);
          const uint8_t* e = want.data() + (size_t(y) * w + x) * 4;
          bad += p[3] != e[3] || (e[3] != 0 && (std::abs(p[2] - e[0]) > tolerance ||
                                                std::abs(p[1] - e[1]) > tolerance ||
                                                std::abs(p[0] - e[2]) > tolerance));
        }
      EXPECT_EQ(bad, 0);
    }
  }
  EXPECT_GT(files, 50);
}

// A page added to each icon: the earlier entries keep their sizes, depths and images byte for
// byte, our loader reads them as before and the new page as it was given; icotool, Pillow and
// ImageMagick read every earlier page they read before, as before, and the new page
// (ico_append_check.py). An icon whose last page's mask is short of the file is refused and left
// as it was.
TEST(Ico, AddingAPageToIconsOfEveryKind) {
  codectest::StartCapture();
  BitmapPtr page = Picture(32, 32, 120);
  const std::vector<uint8_t> mine = [&] {
    std::vector<uint8_t> one = SavePages({page.get()});
    return Pixels(one, 0);
  }();
  std::string list;
  for (const KindCase& c : KindCases()) {
    SCOPED_TRACE(c.file);
    const std::string path = KindsDir() + "/" + c.file;
    const std::vector<uint8_t> before = tntest::ReadFile(path);
    std::vector<uint8_t> after;
    codectest::Messages().clear();
    const bool ok = AddPage(before, page.get(), &after);
    ASSERT_EQ(ok, c.added);
    if (!ok) {
      EXPECT_TRUE(after == before);
      EXPECT_EQ(codectest::Messages(),
                std::vector<std::string>{"The pages of the ICO file cannot be read whole"});
      list += path + " - 32x32\n";
      continue;
    }
    const auto was = EntriesAndImages(before), is = EntriesAndImages(after);
    ASSERT_EQ(is.size(), was.size() + 1);
    for (size_t k = 0; k < was.size(); ++k) {
      EXPECT_TRUE(is[k] == was[k]) << "entry and image " << k;
      EXPECT_TRUE(Pixels(after, int(k)) == Pixels(before, int(k))) << "page " << k;
    }
    EXPECT_TRUE(Pixels(after, int(was.size())) == mine);
    const std::string out = path + ".after.ico";
    tntest::WriteFile(out, after);
    list += path + " " + out + " 32x32\n";
  }
  tntest::WriteFile(KindsDir() + "/list.txt", list);
  const std::string table =
      tntest::RunOutput(std::string(tntest::kPython) + " " +
                        tntest::Quote(std::string(TN_SOURCE_DIR) +
                                      "/tests/imageplug/codecs/ico/ico_append_check.py") +
                        " " + tntest::Quote(KindsDir() + "/list.txt"));
  std::istringstream lines(table);
  int rows = 0;
  for (std::string line; std::getline(lines, line); ++rows)
    EXPECT_EQ(line.find("FAIL"), std::string::npos) << line;
  EXPECT_EQ(rows, int(KindCases().size()));
  std::cout << table;
}

// Hostile fields of a page between two others (an 8-bit page whose colour table holds 16
// entries, 424 bytes) and of 32-bit pages without a mask: what would read beyond the page's room
// or the file, a header size outside 12 and 40 to 124, a depth no bitmap has, compressed rows
// are refused with the file untouched; a directory entry whose size disagrees with the image
// gets the measured one. Each refusal's legal neighbour is taken.
TEST(Ico, AddingWithHostileHeadersAndEntries) {
  codectest::StartCapture();
  BitmapPtr page = Picture(32, 16, 9);
  const std::vector<uint8_t> middle = tntest::ReadFile(KindsDir() + "/used8-16-middle.ico");
  const std::vector<uint8_t> nomask = tntest::ReadFile(KindsDir() + "/h40-32-nomask-middle.ico");
  const std::vector<uint8_t> nomaskLast = tntest::ReadFile(KindsDir() + "/h40-32-nomask-last.ico");
  struct Row {
    const char* what;
    const std::vector<uint8_t>* file;
    int page;     // whose entry and image are changed
    int field;    // byte offset in the image's header, or -1: the entry's size, -2: its offset
    int width;    // bytes written there (2 or 4)
    uint32_t value;
    int64_t size;  // the page's size after the add, or -1: refused
  };
  const uint32_t o1 = At32(middle, 6 + 16 + 12);
  const Row rows[] = {
      {"header size 40", &middle, 1, 0, 4, 40, 424},
      {"header size 0", &middle, 1, 0, 4, 0, -1},
      {"header size 11", &middle, 1, 0, 4, 11, -1},
      {"header size 12", &middle, 1, 0, 4, 12, -1},  // as a core header: no rows
      {"header size 13", &middle, 1, 0, 4, 13, -1},
      {"header size 39", &middle, 1, 0, 4, 39, -1},
      {"header size 41", &middle, 1, 0, 4, 41, -1},  // one byte into the next page
      {"header size 124", &middle, 1, 0, 4, 124, -1},
      {"header size 125", &middle, 1, 0, 4, 125, -1},
      {"header size 2^31", &middle, 1, 0, 4, 0x80000000u, -1},
      {"header size 2^32-1", &middle, 1, 0, 4, 0xFFFFFFFFu, -1},
      {"colours used 15", &middle, 1, 32, 4, 15, 424},
      {"colours used 17", &middle, 1, 32, 4, 17, -1},
      {"colours used 0", &middle, 1, 32, 4, 0, -1},
      {"colours used 257", &middle, 1, 32, 4, 257, -1},
      {"colours used 2^30", &middle, 1, 32, 4, 0x40000000u, -1},
      {"colours used 2^32-1", &middle, 1, 32, 4, 0xFFFFFFFFu, -1},
      {"depth 4", &middle, 1, 14, 2, 4, 424},
      {"depth 0", &middle, 1, 14, 2, 0, -1},
      {"depth 2", &middle, 1, 14, 2, 2, -1},  // no BMP reader reads 2 bits: the page is refused
      {"depth 9", &middle, 1, 14, 2, 9, -1},
      {"depth 32", &middle, 1, 14, 2, 32, -1},
      {"depth 33", &middle, 1, 14, 2, 33, -1},
      {"depth 65535", &middle, 1, 14, 2, 0xFFFF, -1},
      {"compression RLE8", &middle, 1, 16, 4, 1, -1},
      {"compression RLE4", &middle, 1, 16, 4, 2, -1},
      {"compression bit fields", &middle, 1, 16, 4, 3, -1},  // 12 bytes of masks more
      {"compression JPEG", &middle, 1, 16, 4, 4, -1},
      {"compression PNG", &middle, 1, 16, 4, 5, -1},
      {"compression 2^32-1", &middle, 1, 16, 4, 0xFFFFFFFFu, -1},
      {"width 0", &middle, 1, 4, 4, 0, -1},
      {"width 257", &middle, 1, 4, 4, 257, -1},
      {"width -16", &middle, 1, 4, 4, uint32_t(-16), -1},
      {"width 2^31-1", &middle, 1, 4, 4, 0x7FFFFFFFu, -1},
      {"height 0", &middle, 1, 8, 4, 0, -1},
      {"height 514", &middle, 1, 8, 4, 514, -1},
      {"height -32", &middle, 1, 8, 4, uint32_t(-32), -1},
      {"entry size 0", &middle, 1, -1, 4, 0, 424},
      {"entry size 1", &middle, 1, -1, 4, 1, 424},
      {"entry size 423", &middle, 1, -1, 4, 423, 424},
      {"entry size 425", &middle, 1, -1, 4, 425, 424},
      {"entry size 2^32-1", &middle, 1, -1, 4, 0xFFFFFFFFu, 424},
      {"entry offset 0", &middle, 1, -2, 4, 0, -1},
      {"entry offset 6", &middle, 1, -2, 4, 6, -1},
      {"entry offset in the directory", &middle, 1, -2, 4, 22, -1},
      {"entry offset one past the image", &middle, 1, -2, 4, o1 + 1, -1},
      {"entry offset at the end", &middle, 1, -2, 4, uint32_t(middle.size()), -1},
      {"entry offset 2^32-1", &middle, 1, -2, 4, 0xFFFFFFFFu, -1},
      {"entry offset into the page before", &middle, 0, -2, 4, o1 - 100, -1},
      {"PNG, entry size 0", &middle, 2, -1, 4, 0, 1042},
      {"PNG, entry size 2^32-1", &middle, 2, -1, 4, 0xFFFFFFFFu, 1042},
      // 32 bits without a mask: the mask is taken only where the room and the file hold it.
      {"no mask, entry size 1064", &nomask, 1, -1, 4, 1064, 1064},
      {"no mask, entry size claiming the mask", &nomask, 1, -1, 4, 1128, 1064},
      {"no mask, entry size 0", &nomask, 1, -1, 4, 0, 1064},
      {"no mask, last, entry size 0", &nomaskLast, 1, -1, 4, 0, 1064},
      {"no mask, last, entry size 2^32-1", &nomaskLast, 1, -1, 4, 0xFFFFFFFFu, 1064},
      {"mask, entry size 0", &nomaskLast, 0, -1, 4, 0, 1128},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<uint8_t> f = *r.file;
    const size_t entry = 6 + 16 * size_t(r.page);
    const size_t at = r.field == -1   ? entry + 8
                      : r.field == -2 ? entry + 12
                                      : At32(f, entry + 12) + r.field;
    for (int i = 0; i < r.width; ++i) f[at + i] = uint8_t(r.value >> (8 * i));
    std::vector<uint8_t> after;
    codectest::Messages().clear();
    const bool ok = AddPage(f, page.get(), &after);
    ASSERT_EQ(ok, r.size >= 0);
    if (!ok) {
      EXPECT_TRUE(after == f);
      EXPECT_EQ(codectest::Messages(),
                std::vector<std::string>{"The pages of the ICO file cannot be read whole"});
      continue;
    }
    // The page's image as the file holds it (its measured length), the other pages as they were.
    const size_t count = f[4];
    ASSERT_EQ(after[4], count + 1);
    for (size_t k = 0; k < count; ++k) {
      const uint32_t from = At32(f, 6 + 16 * k + 12), to = At32(after, 6 + 16 * k + 12);
      const uint32_t size = k == size_t(r.page) ? uint32_t(r.size) : At32(f, 6 + 16 * k + 8);
      EXPECT_EQ(At32(after, 6 + 16 * k + 8), size) << k;
      ASSERT_LE(to + uint64_t(size), after.size());
      EXPECT_TRUE(std::equal(f.begin() + from, f.begin() + from + size, after.begin() + to)) << k;
    }
    EXPECT_FALSE(Pixels(after, int(count)).empty());
  }
}

// ---- Bitmap pages of every kind, against the drawn picture, Pillow and the BMP plug-in -----

struct DibCase {
  std::string name, source, masks;
  int header = 0, bits = 0, tolerance = 0;
  uint32_t compression = 0;
  bool andMask = false;
  std::string File() const {
    return name + (name.size() > 4 && name.substr(name.size() - 4) == "-cur" ? ".cur" : ".ico");
  }
};

std::vector<DibCase> DibCases() {
  std::vector<DibCase> cases;
  std::ifstream f(DibDir() + "/cases.txt");
  DibCase c;
  int andMask = 0;
  while (f >> c.name >> c.source >> c.header >> c.bits >> c.compression >> c.masks >> andMask >>
         c.tolerance) {
    c.andMask = andMask != 0;
    cases.push_back(c);
  }
  return cases;
}

// A file's bytes, empty when there is none.
std::vector<uint8_t> ReadIfThere(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return {};
  return tntest::ReadFile(path);
}

// Whether a page (32 bits) shows the R G B A picture (top row first): alpha equal, each colour
// channel within tolerance where neither alpha is 0. rgbOnly: colours alone, where the page's
// alpha is not 0.
bool Shows(TovanicBitmap* page, const std::vector<uint8_t>& rgba, int tolerance,
           bool rgbOnly = false) {
  const int w = TOVANIC_GetWidth(page), h = TOVANIC_GetHeight(page);
  if (rgba.size() != size_t(w) * h * 4) return false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t p[4];
      codectest::Bgra(page, x, y, p);
      const uint8_t* e = rgba.data() + (size_t(y) * w + x) * 4;
      if (!rgbOnly && p[3] != e[3]) return false;
      if (p[3] == 0 || (!rgbOnly && e[3] == 0)) continue;
      if (std::abs(p[2] - e[0]) > tolerance || std::abs(p[1] - e[1]) > tolerance ||
          std::abs(p[0] - e[2]) > tolerance)
        return false;
    }
  return true;
}

// R G B A bytes (top row first) of a bitmap of any standard depth, alpha 255 where it has none.
std::vector<uint8_t> RgbaOf(TovanicBitmap* b) {
  BitmapPtr wide(TOVANIC_ConvertTo32Bits(b, TOVANIC_ALPHA_STRAIGHT));
  std::vector<uint8_t> out;
  if (!wide) return out;
  const bool alpha = TOVANIC_GetBPP(b) == 32 && TOVANIC_GetAlphaType(b) != TOVANIC_ALPHA_NONE;
  for (int y = 0; y < TOVANIC_GetHeight(wide.get()); ++y)
    for (int x = 0; x < TOVANIC_GetWidth(wide.get()); ++x) {
      uint8_t p[4];
      codectest::Bgra(wide.get(), x, y, p);
      out.insert(out.end(), {p[2], p[1], p[0], alpha ? p[3] : uint8_t(255)});
    }
  return out;
}

// Every page loads as the BMP plug-in reads the same DIB (its colours; the AND mask or the
// 32-bit page's own alpha on top), or fails with a message where that plug-in refuses the DIB.
// Loaded pages show the picture drawn (masks widened as Pillow widens 5-6-5 and 5-5-5) and,
// where Pillow reads the page with its mask, Pillow's pixels; no page Pillow reads right is
// refused. The table of counts is printed.
TEST(Ico, PagesOfEveryDibKindReadAsTheBmpPluginReadsThem) {
  codectest::StartCapture();
  struct Row {
    int pages = 0, loaded = 0, refused = 0, wants = 0, wantEqual = 0, pillow = 0, pillowEqual = 0,
        bmp = 0, bmpEqual = 0, bothRefuse = 0;
  };
  std::map<std::string, Row> table;
  std::ostringstream each;  // one line per page: loaded, as drawn, as Pillow, as the BMP plug-in
  const std::vector<DibCase> cases = DibCases();
  ASSERT_GT(cases.size(), 1000u);
  for (const DibCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = DibDir() + "/" + c.name;
    codectest::Messages().clear();
    BitmapPtr page(LoadPage(tntest::ReadFile(DibDir() + "/" + c.File()), 0));
    const std::vector<uint8_t> bmpFile = tntest::ReadFile(base + ".bmp");
    TovanicMemory* stream =
        TOVANIC_OpenMemory(const_cast<uint8_t*>(bmpFile.data()), uint32_t(bmpFile.size()));
    BitmapPtr bmp(TOVANIC_LoadFromMemory(TOVANIC_FORMAT_BMP, stream, false, false, false, false,
                                         false, nullptr, 1.0f));
    TOVANIC_CloseMemory(stream);
    const std::vector<uint8_t> want = ReadIfThere(base + ".want");
    const std::vector<uint8_t> pil = ReadIfThere(base + ".pil");

    const char* kinds[] = {"RGB", "RLE8", "RLE4", "BITFIELDS", "JPEG", "PNG", "ALPHABITFIELDS"};
    const std::string key = c.source + " " + std::to_string(c.header) + " " +
                            (c.compression < 7 ? kinds[c.compression] : "?") + " " +
                            std::to_string(c.bits);
    Row& row = table[key];
    ++row.pages;
    if (!page) {
      ++row.refused;
      EXPECT_FALSE(codectest::Messages().empty());
      // Pages the BMP plug-in reads are refused only for the place of an RLE page's mask, and
      // not where Pillow reads them as drawn.
      if (bmp) {
        EXPECT_TRUE(c.compression == 1 || c.compression == 2) << "the BMP plug-in reads it";
        EXPECT_FALSE(!pil.empty() && c.andMask && pil == want) << "Pillow reads it as drawn";
      }
    } else {
      ++row.loaded;
      EXPECT_EQ(TOVANIC_GetBPP(page.get()), 32);
      // The DIB as the BMP plug-in reads it: refused there, refused here.
      EXPECT_TRUE(bmp != nullptr) << "the BMP plug-in refuses it";
    }
    if (bmp) {
      ++row.bmp;
      if (page && Shows(page.get(), RgbaOf(bmp.get()), 0, true))
        ++row.bmpEqual;
      else if (page)
        ADD_FAILURE() << "colours unlike the BMP plug-in's";
    } else if (!page) {
      ++row.bothRefuse;
    }
    if (!want.empty()) {
      ++row.wants;
      if (page && Shows(page.get(), want, c.tolerance))
        ++row.wantEqual;
      else if (page)
        ADD_FAILURE() << "unlike the picture drawn";
    }
    if (!pil.empty()) {
      ++row.pillow;
      if (page && Shows(page.get(), pil, 1)) ++row.pillowEqual;
      // Pillow takes the mask from the end of the entry: without a mask it takes rows as mask.
      else if (page && c.andMask && (want.empty() || pil == want))
        ADD_FAILURE() << "unlike Pillow's";
    }
    each << c.name << (page ? " loaded" : " refused") << " drawn="
         << (want.empty()                                   ? "-"
             : page && Shows(page.get(), want, c.tolerance) ? "yes"
                                                            : "no")
         << " pillow="
         << (pil.empty()                         ? "-"
             : page && Shows(page.get(), pil, 1) ? "yes"
                                                 : "no")
         << " pillow-as-drawn="
         << (pil.empty() || want.empty() ? "-"
             : pil == want               ? "yes"
                                         : "no")
         << " bmp="
         << (!bmp                                                    ? "-"
             : page && Shows(page.get(), RgbaOf(bmp.get()), 0, true) ? "yes"
                                                                     : "no")
         << " " << (codectest::Messages().empty() ? "" : codectest::Messages().back()) << "\n";
  }
  tntest::WriteFile(DibDir() + "/results.txt", each.str());
  // pages; loaded; refused; as drawn (of those drawn); as Pillow reads them (of those it reads);
  // in the BMP plug-in's colours (of those it reads); refused by both.
  std::ostringstream out;
  out << "source header compression bits: pages loaded refused drawn=/drawn pillow=/pillow "
         "bmp=/bmp both-refuse\n";
  Row all;
  for (const auto& [key, r] : table) {
    out << key << ": " << r.pages << " " << r.loaded << " " << r.refused << " " << r.wantEqual
        << "/" << r.wants << " " << r.pillowEqual << "/" << r.pillow << " " << r.bmpEqual << "/"
        << r.bmp << " " << r.bothRefuse << "\n";
    for (auto [sum, part] : {std::pair<int*, int>{&all.pages, r.pages},
                             {&all.loaded, r.loaded},
                             {&all.refused, r.refused},
                             {&all.wantEqual, r.wantEqual},
                             {&all.wants, r.wants},
                             {&all.pillowEqual, r.pillowEqual},
                             {&all.pillow, r.pillow},
                             {&all.bmpEqual, r.bmpEqual},
                             {&all.bmp, r.bmp},
                             {&all.bothRefuse, r.bothRefuse}})
      *sum += part;
  }
  out << "all: " << all.pages << " " << all.loaded << " " << all.refused << " " << all.wantEqual
      << "/" << all.wants << " " << all.pillowEqual << "/" << all.pillow << " " << all.bmpEqual
      << "/" << all.bmp << " " << all.bothRefuse << "\n";
  std::cout << out.str();
  tntest::WriteFile(DibDir() + "/table.txt", out.str());
}

// A DIB-table page's file and its drawn picture.
std::vector<uint8_t> DibFile(const std::string& name) {
  return tntest::ReadFile(DibDir() + "/" + name +
                          (name.substr(name.size() - 4) == "-cur" ? ".cur" : ".ico"));
}
std::vector<uint8_t> DibWant(const std::string& name) {
  return tntest::ReadFile(DibDir() + "/" + name + ".want");
}

// Hostile fields of an RLE8 page and of a 16-bit bit-field page: an image size or a directory
// entry that puts the AND mask elsewhere still finds it at the other place (where it is, the
// page reads as drawn); where neither holds it, or the colour table or masks say otherwise,
// the page either reads as the BMP plug-in would read that header or is refused, never read
// beyond its bytes.
TEST(Ico, CompressedAndBitFieldPagesWithHostileFields) {
  codectest::StartCapture();
  const std::string rle = "h40-8-c1-ico", fields = "h40-16-c3-565-ico";
  const std::vector<uint8_t> rleFile = DibFile(rle);
  const uint32_t data = At32(rleFile, 22 + 20);  // the compressed bytes (the image size)
  struct Row {
    const char* what;
    std::string name;
    int field;  // byte offset in the image's header (+ 22), or -1: the entry's size
    uint32_t value;
    int field2;  // a second field, or 0
    uint32_t value2;
    int outcome;  // 1: as drawn, 0: refused, -1: either
  };
  const uint32_t entry = At32(rleFile, 6 + 8);
  const Row rows[] = {
      {"as written", rle, 20, data, 0, 0, 1},
      {"image size 0: the entry's size", rle, 20, 0, 0, 0, 1},
      {"image size 1", rle, 20, 1, 0, 0, 1},
      {"image size one short", rle, 20, data - 1, 0, 0, 1},
      {"image size one over", rle, 20, data + 1, 0, 0, 1},
      {"image size 2^31", rle, 20, 0x80000000u, 0, 0, 1},
      {"image size 2^32-1", rle, 20, 0xFFFFFFFFu, 0, 0, 1},
      {"entry size 0", rle, -1, 0, 0, 0, 1},
      {"entry size one short", rle, -1, entry - 1, 0, 0, 1},
      {"entry size 2^32-1", rle, -1, 0xFFFFFFFFu, 0, 0, 1},
      {"image size and entry size 0", rle, 20, 0, -1, 0, 0},
      {"image size 2^32-1, entry size 0", rle, 20, 0xFFFFFFFFu, -1, 0, 0},
      {"image size one short, entry size one short", rle, 20, data - 1, -1, entry - 1, 0},
      {"image size one over, entry size 2^32-1", rle, 20, data + 1, -1, 0xFFFFFFFFu, 0},
      {"colours used 256", rle, 32, 256, 0, 0, 1},
      {"colours used 255", rle, 32, 255, 0, 0, -1},
      {"colours used 257", rle, 32, 257, 0, 0, -1},
      {"colours used 2^32-1", rle, 32, 0xFFFFFFFFu, 0, 0, 0},
      {"compression RLE4", rle, 16, 2, 0, 0, 0},
      {"compression 7", rle, 16, 7, 0, 0, 0},
      {"depth 4", rle, 14, 4, 0, 0, 0},
      {"masks as written", fields, 40, 0xF800, 0, 0, 1},
      {"red mask 0", fields, 40, 0, 0, 0, 0},
      {"red mask 0xFFFFFFFF", fields, 40, 0xFFFFFFFFu, 0, 0, 0},
      {"red mask 0x7C00 (5-6-5 with 5-bit red)", fields, 40, 0x7C00, 0, 0, 0},
      {"masks 5-5-5", fields, 40, 0x7C00, 44, 0x3E0, -1},
      {"compression 6", fields, 16, 6, 0, 0, 0},
      {"compression 0", fields, 16, 0, 0, 0, -1},
      {"colours used 2^32-1", fields, 32, 0xFFFFFFFFu, 0, 0, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<uint8_t> f = DibFile(r.name);
    for (auto [field, value] : {std::pair<int, uint32_t>{r.field, r.value}, {r.field2, r.value2}}) {
      if (field == 0) continue;
      const size_t at = field == -1 ? 6 + 8 : 22 + size_t(field);
      for (int i = 0; i < (field == 14 ? 2 : 4); ++i) f[at + i] = uint8_t(value >> (8 * i));
    }
    codectest::Messages().clear();
    BitmapPtr page(LoadPage(f, 0));
    if (r.outcome == 1) {
      ASSERT_NE(page, nullptr);
      EXPECT_TRUE(Shows(page.get(), DibWant(r.name), 0));
    } else if (r.outcome == 0) {
      EXPECT_EQ(page, nullptr);
      EXPECT_EQ(codectest::Messages().size(), 1u);
    }
  }
}

// Compressed pages load, but a page is not added to a file that holds one: the file is left as
// it was with the read-whole message.
TEST(Ico, AddingToFilesWithCompressedPagesIsRefused) {
  codectest::StartCapture();
  BitmapPtr page = Picture(32, 16, 12);
  for (const char* name :
       {"h40-8-c1-ico", "h40-4-c2-ico", "h124-8-c1-pad-ico", "h40-8-c1-size0-ico"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> before = DibFile(name);
    ASSERT_NE(BitmapPtr(LoadPage(before, 0)), nullptr);
    std::vector<uint8_t> after;
    codectest::Messages().clear();
    EXPECT_FALSE(AddPage(before, page.get(), &after));
    EXPECT_TRUE(after == before);
    EXPECT_EQ(codectest::Messages(),
              std::vector<std::string>{"The pages of the ICO file cannot be read whole"});
  }
}

// A 16-bit bitmap of either layout (ImageMagick's 5-6-5 and 5-5-5 BMP files, read by our BMP
// plug-in) saved as an icon's only page and added to an existing icon: the page is written with
// 24 bits, and our loader, Pillow, ImageMagick and icotool all read the colours Pillow reads from
// the BMP file.
TEST(Ico, SixteenBitBitmapsSavedWithTheirColours) {
  const std::string d = FixtureDir() + "/";
  const std::vector<uint8_t> existing = tntest::ReadFile(d + "d8_16.ico");
  for (const char* subtype : {"RGB565", "RGB555"}) {
    SCOPED_TRACE(subtype);
    const std::string src = d + "sixteen-" + subtype + ".bmp";
    ASSERT_EQ(0, tntest::Run(std::string(tntest::kConvert) + " " + tntest::Quote(d + "d24_32.png") +
                             " -alpha off -define bmp:subtype=" + subtype +
                             " BMP:" + tntest::Quote(src)));
    const std::vector<uint8_t> bmpBytes = tntest::ReadFile(src);
    TovanicMemory* stream =
        TOVANIC_OpenMemory(const_cast<uint8_t*>(bmpBytes.data()), uint32_t(bmpBytes.size()));
    BitmapPtr b(TOVANIC_LoadFromMemory(TOVANIC_FORMAT_BMP, stream, false, false, false, false,
                                       false, nullptr, 1.0f));
    TOVANIC_CloseMemory(stream);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(TOVANIC_GetBPP(b.get()), 16);
    EXPECT_EQ(TOVANIC_GetGreenMask(b.get()), std::string(subtype) == "RGB565" ? 0x7E0u : 0x3E0u);

    bool ok = false;
    const std::vector<uint8_t> one = SavePages({b.get()}, &ok);
    ASSERT_TRUE(ok);
    std::vector<uint8_t> two;
    ASSERT_TRUE(AddPage(existing, b.get(), &two));
    const std::string base = d + "sixteen-" + subtype;
    tntest::WriteFile(base + "-one.ico", one);
    tntest::WriteFile(base + "-two.ico", two);
    // Pillow's reading of the source, and every reader's of the page in both files.
    const std::string script =
        "import sys, io\nfrom PIL import Image, IcoImagePlugin\n"
        "src, base = sys.argv[1:3]\n"
        "open(base + '.src.rgba', 'wb').write(Image.open(src).convert('RGBA').tobytes())\n"
        "for name, k in (('-one', 0), ('-two', 1)):\n"
        "    d = open(base + name + '.ico', 'rb').read()\n"
        "    f = IcoImagePlugin.IcoFile(io.BytesIO(d))\n"
        "    j = [e['offset'] for e in f.entry].index(int.from_bytes(d[18 + 16 * k:22 + 16 * k], "
        "'little'))\n"
        "    open(base + name + '.pil.rgba', 'wb').write(f.frame(j).convert('RGBA').tobytes())\n";
    tntest::WriteFile(d + "sixteen.py", script);
    ASSERT_EQ(0, tntest::Run(std::string(tntest::kPython) + " " + tntest::Quote(d + "sixteen.py") +
                             " " + tntest::Quote(src) + " " + tntest::Quote(base)));
    const std::vector<uint8_t> want = tntest::ReadFile(base + ".src.rgba");
    for (auto [name, index] : {std::pair<std::string, int>{"-one", 0}, {"-two", 1}}) {
      SCOPED_TRACE(name);
      const std::vector<uint8_t>& file = name == "-one" ? one : two;
      const uint32_t offset = At32(file, 6 + 16 * index + 12);
      EXPECT_EQ(file[6 + 16 * index + 6], 24);  // the entry's and the header's depth
      EXPECT_EQ(file[offset + 14], 24);
      BitmapPtr page(LoadPage(file, index));
      ASSERT_NE(page, nullptr);
      EXPECT_TRUE(Shows(page.get(), want, 0));
      EXPECT_TRUE(tntest::ReadFile(base + name + ".pil.rgba") == want);
      const std::string ico = tntest::Quote(base + name + ".ico");
      ASSERT_EQ(0, tntest::Run(std::string(tntest::kConvert) + " " + ico.substr(0, ico.size() - 1) +
                               "[" + std::to_string(index) +
                               "]' -depth 8 rgba:" + tntest::Quote(base + name + ".im.rgba")));
      EXPECT_TRUE(tntest::ReadFile(base + name + ".im.rgba") == want);
      const std::string png = base + name + ".icotool.png";
      ASSERT_EQ(0, tntest::Run("icotool -x -i " + std::to_string(index + 1) + " -o " +
                               tntest::Quote(png) + " " + ico + " 2>/dev/null"));
      ASSERT_EQ(0, tntest::Run(std::string(tntest::kConvert) + " " + tntest::Quote(png) +
                               " -depth 8 rgba:" + tntest::Quote(png + ".rgba")));
      EXPECT_TRUE(tntest::ReadFile(png + ".rgba") == want);
    }
  }
}

TEST(Ico, ThroughTheRegistry) {
  const CImageIoPlugin* entry = CImageIo::GetPlugin(TOVANIC_FORMAT_ICO);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->GetExtensions(), "ico,cur");
  for (const char* name : {"d8_16.ico", "cursor.cur"}) {
    std::vector<uint8_t> bytes = tntest::ReadFile(FixtureDir() + "/" + name);
    TovanicMemory* mem = TOVANIC_OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(TOVANIC_GetFileTypeFromMemory(mem, 0), TOVANIC_FORMAT_ICO) << name;
    TovanicIO io;
    SetMemoryIO(&io);
    TOVANIC_SeekMemory(mem, 0, SEEK_SET);
    void* data = CImageIo::Open(TOVANIC_FORMAT_ICO, &io, mem, true, false);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(CImageIo::PageCount(TOVANIC_FORMAT_ICO, &io, mem, data), 1);
    BitmapPtr b(CImageIo::Load(TOVANIC_FORMAT_ICO, &io, mem, 0, 0, data, nullptr));
    CImageIo::Close(TOVANIC_FORMAT_ICO, &io, mem, data);
    TOVANIC_CloseMemory(mem);
    ASSERT_NE(b, nullptr) << name;
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), 32);
  }
}

}  // namespace
