// WSQ plug-in: the signature test over a stream, loads through the plug-in against the
// numpy reference of the test generator, header-only loads, refusals, and a robustness
// sweep of prefixes and byte flips through the plug-in.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/PluginRegistry.h"
#include "imageplug/core/TovanicIO.h"
#include "support/tn_test_support.h"
#include "tests/imageplug/codecs/wsq/wsq_test_stream.h"

namespace {

using wsqtest::StreamWriter;

// Drives the WSQ plug-in's procedures over in-memory streams, then again through format detection
// and TOVANIC_LoadU. Generate runs the Python generator for a stream and, on request, the grey
// samples it should decode to. Stream pairs the bytes with an open memory handle and its IO table,
// and LoadBytes wraps one load in such a Stream. A bitmap that comes back belongs to the test,
// which has to unload it.
const Plugin& Wsq() { return CImageIo::GetPlugin(TOVANIC_FORMAT_WSQ)->Procs(); }

// The output path is a stem: the generator is expected to leave the stream in stem.wsq and the
// samples in stem.ref. A failed run is recorded without stopping the test and gives an empty
// vector, so callers need a fatal check before they rely on the bytes. Pass nullptr when the
// samples are not needed.
std::vector<uint8_t> Generate(const std::string& name, const std::string& options,
                              std::vector<uint8_t>* reference) {
  const std::string out = tntest::TempPath(name);
  const std::string cmd =
      std::string(tntest::kPython) + " " +
      tntest::Quote(std::string(TN_SOURCE_DIR) + "/tests/imageplug/codecs/wsq/wsq_gen.py") +
      " --out " + tntest::Quote(out) + " " + options;
  if (tntest::Run(cmd) != 0) {
    ADD_FAILURE() << "generator failed: " << cmd;
    return {};
  }
  if (reference != nullptr) *reference = tntest::ReadFile(out + ".ref");
  return tntest::ReadFile(out + ".wsq");
}

// Owns both the bytes and the handle opened on them. The destructor body closes the handle before
// the data member is destroyed, so the buffer outlives each use through the handle.
struct Stream {
  explicit Stream(std::vector<uint8_t> bytes) : data(std::move(bytes)) {
    SetMemoryIO(&io);
    // data() of an empty vector may or may not be null, so the empty case passes an explicit
    // nullptr with length 0.
    memory = TOVANIC_OpenMemory(data.empty() ? nullptr : data.data(),
                                static_cast<uint32_t>(data.size()));
  }
  ~Stream() { TOVANIC_CloseMemory(memory); }
  std::vector<uint8_t> data;
  TovanicIO io;
  TovanicMemory* memory;
};

// The memory handle is closed on return, so the bitmap that comes back is used after its source
// stream is gone.
TovanicBitmap* LoadBytes(const std::vector<uint8_t>& bytes, int flags = 0) {
  Stream s(bytes);
  return Wsq().load_proc(&s.io, s.memory, 0, flags, nullptr, nullptr);
}

TEST(WsqPlugin, RegistrationFillsOnlyItsProcedures) {
  const CImageIoPlugin* p = CImageIo::GetPlugin(TOVANIC_FORMAT_WSQ);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->GetExtensions(), "wsq");
  const Plugin& procs = p->Procs();
  EXPECT_NE(procs.load_proc, nullptr);
  // A save procedure is registered even though it writes nothing; RefusalsAndSave checks that
  // calling it returns false.
  EXPECT_NE(procs.save_proc, nullptr);
  EXPECT_NE(procs.validate_proc, nullptr);
  EXPECT_EQ(procs.open_proc, nullptr);
  EXPECT_EQ(procs.close_proc, nullptr);
  EXPECT_EQ(procs.pagecount_proc, nullptr);
  EXPECT_EQ(procs.validate_ex_proc, nullptr);
  EXPECT_EQ(procs.get_native_proc, nullptr);
}

TEST(WsqPlugin, ValidateReadsFourBytes) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool valid;
    const char* why;
  };
  // The rows that start with FF A0 FF differ in the fourth byte, which decides: A2, A4, A5, A6 and
  // A8 pass, A3 and A1 do not. The five-byte row shows that trailing data does no harm, the
  // three-byte row that a short read is a refusal.
  const Case cases[] = {
      {{0xFF, 0xA0, 0xFF, 0xA2}, true, "SOI then SOF"},
      {{0xFF, 0xA0, 0xFF, 0xA4, 0x00}, true, "SOI then DTT"},
      {{0xFF, 0xA0, 0xFF, 0xA5}, true, "SOI then DQT"},
      {{0xFF, 0xA0, 0xFF, 0xA6}, true, "SOI then DHT"},
      {{0xFF, 0xA0, 0xFF, 0xA8}, true, "SOI then COM"},
      {{0xFF, 0xA0, 0xFF, 0xA3}, false, "SOB right after SOI"},
      {{0xFF, 0xA0, 0xFF, 0xA1}, false, "EOI right after SOI"},
      {{0xFF, 0xA0, 0xFF}, false, "three bytes"},
      {{}, false, "empty"},
      {{0xFF, 0xD8, 0xFF, 0xE0}, false, "JPEG"},
  };
  for (const Case& c : cases) {
    // A new stream for each row, so that no row inherits a read position from the one before.
    Stream s(c.bytes);
    EXPECT_EQ(Wsq().validate_proc(&s.io, s.memory), c.valid) << c.why;
  }
  // Through format detection of a memory stream.
  std::vector<uint8_t> ref;
  Stream s(Generate("detect", "--width 30 --height 24 --seed 3", &ref));
  EXPECT_EQ(TOVANIC_GetFileTypeFromMemory(s.memory, 0), TOVANIC_FORMAT_WSQ);
}

TEST(WsqPlugin, LoadMatchesTheReference) {
  struct Case {
    const char* name;
    const char* options;
  };
  const Case cases[] = {
      {"small", "--width 37 --height 23 --seed 5"},
      {"wide", "--width 96 --height 40 --seed 11"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> ref;
    const std::vector<uint8_t> stream = Generate(c.name, c.options, &ref);
    ASSERT_FALSE(stream.empty()) << c.name;
    // The caller's position does not matter: the whole stream is read from offset 0.
    Stream s(stream);
    // Moves off the start on purpose; a load that began at the current position would miss the SOI
    // marker and the bytes after it.
    TOVANIC_SeekMemory(s.memory, 7, SEEK_SET);
    TovanicBitmap* b = Wsq().load_proc(&s.io, s.memory, 0, 0, nullptr, nullptr);
    ASSERT_NE(b, nullptr) << c.name;
    const int w = TOVANIC_GetWidth(b);
    const int h = TOVANIC_GetHeight(b);
    // Fatal, because the row slices below index into ref by w and h and would run past its end if
    // the sizes disagreed.
    ASSERT_EQ(ref.size(), static_cast<size_t>(w) * h) << c.name;
    EXPECT_EQ(TOVANIC_GetBPP(b), 8);
    EXPECT_EQ(TOVANIC_GetImageType(b), TOVANIC_IT_BITMAP);
    EXPECT_EQ(TOVANIC_GetAlphaType(b), TOVANIC_ALPHA_NONE);
    EXPECT_FALSE(TOVANIC_IsTopDown(b));
    // 72 dots per inch in metric units: 72 / 0.0254 = 2834.6, rounded to 2835.
    EXPECT_EQ(TOVANIC_GetDotsPerMeterX(b), 2835);
    EXPECT_TRUE(TOVANIC_HasGrayPalette(b));
    for (int y = 0; y < h; ++y) {
      // The bitmap is stored bottom-up, as checked above, while the reference starts with the top
      // row, so rows are fetched by their top-down index. With a width of 37, row 2 is compared
      // with reference samples 74 to 110.
      const uint8_t* row = TOVANIC_GetScanLineTopDown(b, y);
      ASSERT_EQ(std::vector<uint8_t>(row, row + w),
                std::vector<uint8_t>(ref.begin() + static_cast<size_t>(y) * w,
                                     ref.begin() + static_cast<size_t>(y + 1) * w))
          << c.name << " row " << y;
    }
    TOVANIC_Unload(b);
  }
}

TEST(WsqPlugin, LoadsThroughTheRouting) {
  std::vector<uint8_t> ref;
  const std::vector<uint8_t> stream = Generate("routed", "--width 45 --height 31 --seed 4", &ref);
  // Found by its signature whatever the name says, and by its extension.
  for (const char* name : {"print.wsq", "print.dat"}) {
    const std::string path = tntest::TempPath(name);
    tntest::WriteFile(path, stream);
    TOVANIC_FORMAT format = TOVANIC_FORMAT_UNKNOWN;
    TovanicBitmap* b =
        TOVANIC_LoadU(&format, path.c_str(), false, true, false, false, false, nullptr, 1.0f);
    ASSERT_NE(b, nullptr) << name;
    EXPECT_EQ(format, TOVANIC_FORMAT_WSQ);
    ASSERT_EQ(TOVANIC_GetWidth(b), 45);
    ASSERT_EQ(TOVANIC_GetHeight(b), 31);
    for (int y = 0; y < 31; ++y) {
      const uint8_t* row = TOVANIC_GetScanLineTopDown(b, y);
      EXPECT_EQ(std::vector<uint8_t>(row, row + 45),
                std::vector<uint8_t>(ref.begin() + y * 45, ref.begin() + (y + 1) * 45))
          << name << " row " << y;
    }
    TOVANIC_Unload(b);
    // Same file with the first flag set, which asks for the header only. At this point format
    // still holds the value left by the first load.
    b = TOVANIC_LoadU(&format, path.c_str(), true, true, false, false, false, nullptr, 1.0f);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(TOVANIC_HasPixels(b));
    TOVANIC_Unload(b);
  }
}

TEST(WsqPlugin, HeaderOnlyLoadHasTheFrameSizeWithoutPixels) {
  const std::vector<uint8_t> stream =
      Generate("header", "--width 33 --height 21 --seed 2", nullptr);
  TovanicBitmap* b = LoadBytes(stream, TOVANIC_LOAD_HEADER_ONLY);
  // Also guards the cut below: if the generator failed, the empty stream loads as null and the
  // test ends here, before end() - 3 is formed on an empty vector.
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(TOVANIC_GetWidth(b), 33);
  EXPECT_EQ(TOVANIC_GetHeight(b), 21);
  EXPECT_EQ(TOVANIC_GetBPP(b), 8);
  EXPECT_FALSE(TOVANIC_HasPixels(b));
  TOVANIC_Unload(b);
  // The decode runs in full: a stream cut before its end fails also without pixels.
  const std::vector<uint8_t> cut(stream.begin(), stream.end() - 3);
  EXPECT_EQ(LoadBytes(cut, TOVANIC_LOAD_HEADER_ONLY), nullptr);
}

TEST(WsqPlugin, RefusalsAndSave) {
  Stream s({0xFF, 0xA0, 0xFF, 0xA2});
  // The four bytes in s pass validation, so the refusal here comes from the null handle and not
  // from the content.
  EXPECT_EQ(Wsq().load_proc(&s.io, nullptr, 0, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(LoadBytes({}), nullptr) << "empty stream";
  EXPECT_EQ(LoadBytes({0xFF, 0xA0, 0xFF, 0xA3, 0, 0}), nullptr) << "SOB after SOI";

  TovanicBitmap* b = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 4, 4, 8, 0, 0, 0, 0);
  // Opened empty, so a length other than 0 after the save call would mean that the procedure wrote
  // something before it returned false.
  TovanicMemory* out = TOVANIC_OpenMemory(nullptr, 0);
  TovanicIO io;
  SetMemoryIO(&io);
  EXPECT_FALSE(Wsq().save_proc(&io, b, out, -1, 0, nullptr, 0));
  EXPECT_EQ(TOVANIC_GetMemoryLen(out), 0u);
  TOVANIC_CloseMemory(out);
  TOVANIC_Unload(b);
}

// No result is asserted: a damaged stream may still decode or may give null, and either is
// accepted. What is tested is that every load returns without crashing. Results go straight to
// TOVANIC_Unload, which therefore has to accept null.
TEST(WsqPlugin, PrefixesAndFlipsAreRefusedCleanly) {
  const std::vector<uint8_t> stream = Generate("fuzz", "--width 24 --height 20 --seed 7", nullptr);
  ASSERT_FALSE(stream.empty());
  for (size_t n = 0; n < stream.size(); ++n) {
    TOVANIC_Unload(LoadBytes(std::vector<uint8_t>(stream.begin(), stream.begin() + n)));
  }
  tntest::Rng rng(17);
  for (int i = 0; i < 400; ++i) {
    std::vector<uint8_t> bad = stream;
    const int flips = 1 + static_cast<int>(rng.below(4));
    // The XOR mask runs from 1 to 255 and is never 0, so each flip really changes its byte, though
    // two flips at the same position can cancel out.
    for (int f = 0; f < flips; ++f)
      bad[rng.below(static_cast<uint32_t>(bad.size()))] ^= static_cast<uint8_t>(1 + rng.below(255));
    // Every third round, starting with round 0, takes the header-only path, so damaged streams
    // reach both ways of loading.
    TOVANIC_Unload(LoadBytes(bad, i % 3 == 0 ? TOVANIC_LOAD_HEADER_ONLY : 0));
  }
}

}  // namespace
