// G3 plug-in against libtiff's fax tools: pages coded by netpbm's pbmtog3 load with the
// rows and row count of fax2tiff's decode; resolution, messages, header-only loads, and a
// robustness sweep of prefixes and byte flips. CCITT Group 4 compression decodes back to
// the page with libtiff (tiffcp) and with our own decoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "imageplug/codecs/builtin/fax/CompressCCITT4.h"
#include "imageplug/codecs/builtin/fax/LoadFax.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/PluginRegistry.h"
#include "imageplug/core/TovanicIO.h"
#include "support/tn_test_support.h"
#include "tests/imageplug/codecs/fax/fax_test_helpers.h"

namespace {

// Runs the G3 loader and the Group 4 compressor against outside tools and compares the results
// pixel by pixel. In the G3 tests a page goes out as a PBM, is coded by pbmtog3, and the coded
// bytes then take two roads, through fax2tiff into a reference picture and through the plug-in's
// load_proc into a bitmap. The compression tests run the other way: a packed page is compressed,
// then decoded by libtiff inside a small TIFF and by LoadFax directly. The message list is shared
// state: it fills only while Record is installed as the output handler, so a test clears it before
// the call it watches.
std::vector<std::pair<int, std::string>> g_messages;
void Record(int format, const char* text) { g_messages.emplace_back(format, text); }

const Plugin& G3() { return CImageIo::GetPlugin(TOVANIC_FORMAT_G3)->Procs(); }

// Loads through a memory handle opened on a private copy of the bytes. The copy has to outlive the
// handle, so the handle is closed here, before the vector goes away, and callers use the bitmap
// after that. Empty input is passed as a null pointer with size 0. The result may be null;
// otherwise the caller must unload it.
TovanicBitmap* LoadBytes(const std::vector<uint8_t>& bytes, int flags = 0) {
  std::vector<uint8_t> copy = bytes;
  TovanicMemory* m =
      TOVANIC_OpenMemory(copy.empty() ? nullptr : copy.data(), static_cast<uint32_t>(copy.size()));
  TovanicIO io;
  SetMemoryIO(&io);
  TovanicBitmap* b = G3().load_proc(&io, m, 0, flags, nullptr, nullptr);
  TOVANIC_CloseMemory(m);
  return b;
}

// Raw G3 data has no header that states a width, so the pages coded with pbmtog3 in these tests
// all have 1728 columns and only the height and the seed vary.
faxtest::Page ShapesPage(int height, uint64_t seed) {
  return faxtest::DriftingShapesPage(1728, height, seed);
}

// pbmtog3 of the page; the decode of fax2tiff (MSB first) as a PBM.
struct G3Fixture {
  std::vector<uint8_t> g3;
  tntest::Pnm reference;
};

// Goes by way of a TIFF, since fax2tiff writes no PBM. Both output names are derived from g3Path,
// so different inputs do not collide while a repeated path overwrites its earlier results. A
// non-zero exit of either tool gives false, and out is filled only after both succeed.
bool Fax2Tiff(const std::string& g3Path, tntest::Pnm* out) {
  const std::string tif = g3Path + ".tif";
  const std::string pbm = g3Path + ".ref.pbm";
  // The -M option must agree with the bit order of pbmtog3; with the bits of each byte taken the
  // other way round the codes would not be recognised.
  if (tntest::Run("fax2tiff -M -o " + tntest::Quote(tif) + " " + tntest::Quote(g3Path) +
                  " >/dev/null 2>&1") != 0)
    return false;
  if (tntest::Run("tifftopnm " + tntest::Quote(tif) + " > " + tntest::Quote(pbm) +
                  " 2>/dev/null") != 0)
    return false;
  return tntest::ReadPnm(pbm, out);
}

// On a pbmtog3 failure g3 stays empty, which is why callers assert that it is not empty before
// they index it. If only the reference decode fails, g3 is kept and the reference stays at its
// default.
G3Fixture MakeG3(const faxtest::Page& page, const std::string& name) {
  G3Fixture f;
  const std::string pbm = faxtest::WritePbm(page, name + ".pbm");
  const std::string g3 = tntest::TempPath(name + ".g3");
  if (tntest::Run("pbmtog3 " + tntest::Quote(pbm) + " > " + tntest::Quote(g3) + " 2>/dev/null") !=
      0) {
    // A fatal ASSERT needs a function returning void, so the failure is recorded here and the
    // empty fixture is handed back.
    ADD_FAILURE() << "pbmtog3 failed";
    return f;
  }
  f.g3 = tntest::ReadFile(g3);
  EXPECT_TRUE(Fax2Tiff(g3, &f.reference));
  return f;
}

// Compares the bitmap (palette 0 white, 1 black) with a PBM (sample 1 black).
std::string CompareWithPbm(TovanicBitmap* b, const tntest::Pnm& ref) {
  // The sizes are compared first because the loops below index both pictures by the reference's
  // width and height.
  if (TOVANIC_GetWidth(b) != ref.width) return "width differs";
  if (TOVANIC_GetHeight(b) != ref.height)
    return "rows " + std::to_string(TOVANIC_GetHeight(b)) + " vs " + std::to_string(ref.height);
  for (int y = 0; y < ref.height; ++y) {
    const uint8_t* row = TOVANIC_GetScanLineTopDown(b, y);
    for (int x = 0; x < ref.width; ++x) {
      // The leftmost pixel is the highest bit of its byte: x = 10 lies in byte 1 and is shifted
      // down by 7 - 2 = 5. Raw bits are compared, not colours, so the palette needs its own check.
      const int bit = (row[x >> 3] >> (7 - (x & 7))) & 1;
      if (bit != ref.at(x, y)) return "row " + std::to_string(y) + " column " + std::to_string(x);
    }
  }
  return "";
}

// A format that can only load: with no open_proc there is no per-file data, so the other tests may
// pass null for it to load_proc.
TEST(G3Plugin, RegistrationFillsExtensionAndLoadOnly) {
  const CImageIoPlugin* p = CImageIo::GetPlugin(TOVANIC_FORMAT_G3);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->GetExtensions(), "g3,fax");
  const Plugin& procs = p->Procs();
  EXPECT_NE(procs.load_proc, nullptr);
  EXPECT_EQ(procs.open_proc, nullptr);
  EXPECT_EQ(procs.close_proc, nullptr);
  EXPECT_EQ(procs.pagecount_proc, nullptr);
  EXPECT_EQ(procs.save_proc, nullptr);
  EXPECT_EQ(procs.validate_proc, nullptr);
  EXPECT_EQ(procs.validate_ex_proc, nullptr);
  EXPECT_EQ(procs.get_native_proc, nullptr);
  EXPECT_EQ(TOVANIC_GetFileTypeFromPathU("page.g3", 0), TOVANIC_FORMAT_G3);
}

TEST(G3Plugin, PagesMatchFax2tiff) {
  struct Case {
    const char* name;
    faxtest::Page page;
  };
  std::vector<Case> cases;
  cases.push_back({"blank", faxtest::BlankPage(1728, 5)});
  cases.push_back({"one row", ShapesPage(1, 3)});
  cases.push_back({"shapes", ShapesPage(57, 4)});
  cases.push_back({"runs", faxtest::RandomRunsPage(1728, 33, 8)});
  for (const Case& c : cases) {
    const G3Fixture f = MakeG3(c.page, c.name);
    ASSERT_FALSE(f.g3.empty()) << c.name;
    TovanicBitmap* b = LoadBytes(f.g3);
    ASSERT_NE(b, nullptr) << c.name;
    EXPECT_EQ(CompareWithPbm(b, f.reference), "") << c.name;
    EXPECT_EQ(TOVANIC_GetBPP(b), 1);
    EXPECT_FALSE(TOVANIC_IsTopDown(b));
    // The horizontal and vertical values differ, so a loader that swapped the two axes would fail
    // here.
    EXPECT_EQ(TOVANIC_GetDotsPerMeterX(b), 8031);
    EXPECT_EQ(TOVANIC_GetDotsPerMeterY(b), 7717);
    const RGBQUAD* pal = TOVANIC_GetPalette(b);
    // CompareWithPbm looks at indices only; these two lines tie index 0 to white and index 1 to
    // black.
    EXPECT_EQ(pal[0].rgbRed, 255);
    EXPECT_EQ(pal[1].rgbRed, 0);
    TOVANIC_Unload(b);
  }
}

// The reference is decoded anew from each damaged stream instead of taken from the fixture,
// because the plug-in has to recover from errors with the same rows and the same row count as
// fax2tiff, not restore the original page.
TEST(G3Plugin, DamagedAndCutFilesMatchFax2tiff) {
  const G3Fixture f = MakeG3(ShapesPage(40, 12), "damaged");
  ASSERT_FALSE(f.g3.empty());
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  std::vector<uint8_t> flipped = f.g3;
  // Inverts all eight bits of three bytes. The stream has to be longer than 61 bytes, and its
  // middle must not fall on byte 60 or 61, where a second XOR would restore the value.
  for (size_t i : {size_t{60}, size_t{61}, flipped.size() / 2}) flipped[i] ^= 0xFF;
  cases.push_back({"flipped", flipped});
  cases.push_back(
      {"cut in the middle", std::vector<uint8_t>(f.g3.begin(), f.g3.begin() + f.g3.size() / 2)});
  // The RTC that ends a page is six EOL codes of 12 bits, 72 bits or 9 bytes, so dropping 4 bytes
  // cuts inside it and leaves the coded rows whole.
  cases.push_back({"cut in the RTC", std::vector<uint8_t>(f.g3.begin(), f.g3.end() - 4)});
  for (const Case& c : cases) {
    const std::string path = tntest::TempPath("case.g3");
    tntest::WriteFile(path, c.bytes);
    tntest::Pnm ref;
    ASSERT_TRUE(Fax2Tiff(path, &ref)) << c.name;
    TovanicBitmap* b = LoadBytes(c.bytes);
    ASSERT_NE(b, nullptr) << c.name;
    EXPECT_EQ(CompareWithPbm(b, ref), "") << c.name;
    TOVANIC_Unload(b);
  }
}

// The plug-in has no validate_proc to recognise raw data, so the same bytes are loaded under both
// registered extensions. The format goes in as unknown and must come back as G3.
TEST(G3Plugin, LoadsThroughTheRouting) {
  const G3Fixture f = MakeG3(ShapesPage(23, 31), "routed");
  for (const char* name : {"routed.g3", "routed.fax"}) {
    const std::string path = tntest::TempPath(name);
    tntest::WriteFile(path, f.g3);
    TOVANIC_FORMAT format = TOVANIC_FORMAT_UNKNOWN;
    TovanicBitmap* b =
        TOVANIC_LoadU(&format, path.c_str(), false, true, false, false, false, nullptr, 1.0f);
    ASSERT_NE(b, nullptr) << name;
    EXPECT_EQ(format, TOVANIC_FORMAT_G3);
    EXPECT_EQ(CompareWithPbm(b, f.reference), "") << name;
    TOVANIC_Unload(b);
  }
}

TEST(G3Plugin, HeaderOnlyStillDecodesAndStartIsTheCurrentPosition) {
  const G3Fixture f = MakeG3(ShapesPage(12, 21), "position");
  TovanicBitmap* b = LoadBytes(f.g3, TOVANIC_LOAD_HEADER_ONLY);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(TOVANIC_HasPixels(b));
  EXPECT_EQ(CompareWithPbm(b, f.reference), "");
  TOVANIC_Unload(b);

  // The raw data is read from where the caller left the stream.
  std::vector<uint8_t> prefixed(5, 0xAB);
  prefixed.insert(prefixed.end(), f.g3.begin(), f.g3.end());
  TovanicMemory* m = TOVANIC_OpenMemory(prefixed.data(), static_cast<uint32_t>(prefixed.size()));
  // Steps over the five 0xAB bytes. A loader that went back to offset 0 would take them as coded
  // data.
  TOVANIC_SeekMemory(m, 5, SEEK_SET);
  TovanicIO io;
  SetMemoryIO(&io);
  b = G3().load_proc(&io, m, 0, 0, nullptr, nullptr);
  TOVANIC_CloseMemory(m);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(CompareWithPbm(b, f.reference), "");
  TOVANIC_Unload(b);
}

TEST(G3Plugin, FailuresReportTheirMessage) {
  TOVANIC_SetOutputMessage(Record);
  g_messages.clear();
  TovanicIO io;
  SetMemoryIO(&io);
  // The null handle is tested before the loop because it must fail silently, unlike the two
  // unreadable streams.
  EXPECT_EQ(G3().load_proc(&io, nullptr, 0, 0, nullptr, nullptr), nullptr);
  EXPECT_TRUE(g_messages.empty()) << "a null handle sends nothing";

  // Neither input yields a row: one has no bytes, the other is 320 zero bits, and an EOL code
  // needs a 1 after its zeros.
  for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>(40, 0)}) {
    g_messages.clear();
    EXPECT_EQ(LoadBytes(bytes), nullptr);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0].first, TOVANIC_FORMAT_G3);
    EXPECT_EQ(g_messages[0].second, "Error when decoding raw fax file : check the decoder options");
  }
  TOVANIC_SetOutputMessage(nullptr);
}

TEST(G3Plugin, PrefixesAndFlipsStayInBounds) {
  const G3Fixture f = MakeG3(faxtest::RandomRunsPage(1728, 10, 99), "fuzz");
  ASSERT_FALSE(f.g3.empty());
  // Runs up to and including the full length. Length 0 gives a null bitmap, as the failure test
  // shows, so TOVANIC_Unload is also relied on to accept null.
  for (size_t n = 0; n <= f.g3.size(); ++n)
    TOVANIC_Unload(LoadBytes(std::vector<uint8_t>(f.g3.begin(), f.g3.begin() + n)));
  tntest::Rng rng(5);
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> bad = f.g3;
    // The XOR value is at least 1, so each flip changes its byte. The fixed seed makes a failing
    // round repeatable.
    for (int k = 0; k < 3; ++k)
      bad[rng.below(static_cast<uint32_t>(bad.size()))] ^= static_cast<uint8_t>(1 + rng.below(255));
    TOVANIC_Unload(LoadBytes(bad));
  }
}

// ---- CCITT Group 4 compression -------------------------------------------------------------

// Packs the page with set bits black, rows stride bytes apart.
std::vector<uint8_t> Pack(const faxtest::Page& page, int stride) {
  // The buffer starts at zero, so padding bits and the extra bytes of a wide stride stay white.
  // Pixel x = 10 sets 0x80 >> 2 = 0x20 in byte 1 of its row.
  std::vector<uint8_t> bits(static_cast<size_t>(stride) * page.height, 0);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if (page.black[static_cast<size_t>(y) * page.width + x])
        bits[static_cast<size_t>(y) * stride + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
  return bits;
}

// A minimal little-endian TIFF around a Group 4 strip, min-is-white.
std::vector<uint8_t> WrapG4(const std::vector<uint8_t>& strip, int width, int height) {
  std::vector<uint8_t> v = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto p16 = [&](uint32_t x) {
    v.push_back(x & 255);
    v.push_back((x >> 8) & 255);
  };
  auto p32 = [&](uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back((x >> (8 * i)) & 255);
  };
  // The strip follows the 8-byte header, the 2-byte entry count, 8 entries of 12 bytes and the
  // 4-byte link to the next directory: 8 + 2 + 96 + 4 = 110. Adding a tag moves it, so n and the
  // table must change together.
  const uint32_t n = 8, data = 8 + 2 + n * 12 + 4;
  // Each entry is tag, type (3 is a 16-bit value, 4 a 32-bit one) and value. TIFF wants the tags
  // in ascending order.
  const uint32_t tags[n][3] = {{256, 4, static_cast<uint32_t>(width)},
                               {257, 4, static_cast<uint32_t>(height)},
                               {258, 3, 1},
                               {259, 3, 4},
                               {262, 3, 0},
                               {273, 4, data},
                               {278, 4, static_cast<uint32_t>(height)},
                               {279, 4, static_cast<uint32_t>(strip.size())}};
  p16(n);
  for (const auto& t : tags) {
    p16(t[0]);
    p16(t[1]);
    p32(1);
    // A 16-bit value occupies the first half of the 4-byte value field, and the rest is filled
    // with zero.
    if (t[1] == 3) {
      p16(t[2]);
      p16(0);
    } else
      p32(t[2]);
  }
  p32(0);
  v.insert(v.end(), strip.begin(), strip.end());
  return v;
}

TEST(CompressCCITT4, DecodesBackWithLibtiffAndOurDecoder) {
  struct Case {
    const char* name;
    faxtest::Page page;
    int strideExtra;
  };
  std::vector<Case> cases;
  cases.push_back({"shapes", faxtest::DriftingShapesPage(301, 47, 6), 0});
  cases.push_back({"runs, wide stride", faxtest::RandomRunsPage(133, 29, 4), 9});
  faxtest::Page black = faxtest::BlankPage(64, 8);
  for (auto& px : black.black) px = 1;
  cases.push_back({"all black", black, 0});
  cases.push_back({"all white", faxtest::BlankPage(70, 6), 0});
  for (const Case& c : cases) {
    // Rows of 133 pixels need 17 bytes; with 9 extra the stride is 26, which shows that the
    // compressor steps by the stride and not by the width.
    const int stride = static_cast<int>((c.page.width + 7) / 8) + c.strideExtra;
    const std::vector<uint8_t> bits = Pack(c.page, stride);
    int length = -1;
    uint8_t* g4 = TOVANIC_CompressCCITT4(bits.data(), &length, c.page.width, c.page.height, stride);
    ASSERT_NE(g4, nullptr) << c.name;
    ASSERT_GT(length, 0);
    // The compressor's buffer belongs to the caller and is released with free, so the strip is
    // copied out first.
    const std::vector<uint8_t> strip(g4, g4 + length);
    free(g4);

    // libtiff reads it back.
    const std::string tif = tntest::TempPath("g4.tif");
    const std::string pbm = tntest::TempPath("g4.pbm");
    tntest::WriteFile(tif, WrapG4(strip, c.page.width, c.page.height));
    ASSERT_EQ(tntest::Run("tifftopnm " + tntest::Quote(tif) + " > " + tntest::Quote(pbm) +
                          " 2>/dev/null"),
              0);
    tntest::Pnm ref;
    ASSERT_TRUE(tntest::ReadPnm(pbm, &ref)) << c.name;
    ASSERT_EQ(ref.width, c.page.width);
    ASSERT_EQ(ref.height, c.page.height);
    for (int y = 0; y < c.page.height; ++y)
      for (int x = 0; x < c.page.width; ++x)
        ASSERT_EQ(ref.at(x, y), c.page.black[static_cast<size_t>(y) * c.page.width + x])
            << c.name << " row " << y << " column " << x;

    // And so does our decoder (set bits white).
    const uint32_t pitch = faxtest::RowPitch(c.page.width);
    // The 0x5A filling makes rows that the decoder never wrote show up as differences.
    std::vector<uint8_t> rows(static_cast<size_t>(pitch) * c.page.height, 0x5A);
    tovanic::LoadFax(strip.data(), c.page.width, c.page.height, rows.data(), pitch, -1, 0, 0,
                     static_cast<uint32_t>(strip.size()), 0, 0);
    EXPECT_EQ(faxtest::FirstDifference(rows, faxtest::ExpectedRows(c.page, pitch), pitch,
                                       c.page.width, c.page.height),
              "")
        << c.name;
  }
}

TEST(CompressCCITT4, NegativeStrideWalksBackwardsAndBadArgumentsGiveNull) {
  const faxtest::Page page = faxtest::DriftingShapesPage(90, 20, 3);
  const int stride = 12;
  const std::vector<uint8_t> bits = Pack(page, stride);
  // The same rows stored bottom-up, walked from the last stored row.
  std::vector<uint8_t> flipped(bits.size());
  for (int y = 0; y < page.height; ++y)
    std::copy(bits.begin() + y * stride, bits.begin() + (y + 1) * stride,
              flipped.begin() + (page.height - 1 - y) * stride);
  int a = 0, b = 0;
  uint8_t* up = TOVANIC_CompressCCITT4(bits.data(), &a, page.width, page.height, stride);
  // Starts at the last stored row, 19 * 12 = 228 bytes in, which holds row 0 of the page; the
  // stride of -12 then reaches the later rows. Both walks must give identical bytes.
  uint8_t* down = TOVANIC_CompressCCITT4(flipped.data() + (page.height - 1) * stride, &b,
                                         page.width, page.height, -stride);
  ASSERT_NE(up, nullptr);
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(up, up + a), std::vector<uint8_t>(down, down + b));
  free(up);
  free(down);

  // 77 is a marker: the refused calls must leave the length untouched as well as return null.
  int length = 77;
  EXPECT_EQ(TOVANIC_CompressCCITT4(nullptr, &length, 8, 8, 4), nullptr);
  EXPECT_EQ(TOVANIC_CompressCCITT4(bits.data(), nullptr, 8, 8, 4), nullptr);
  EXPECT_EQ(TOVANIC_CompressCCITT4(bits.data(), &length, 0, 8, 4), nullptr);
  EXPECT_EQ(TOVANIC_CompressCCITT4(bits.data(), &length, 8, -1, 4), nullptr);
  EXPECT_EQ(length, 77);
}

}  // namespace
