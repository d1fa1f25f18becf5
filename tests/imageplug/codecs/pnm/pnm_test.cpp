// PNM plug-in: netpbm and ImageMagick files load with the samples an independent reader sees;
// header rules and their messages; our binary and plain saves read back by netpbm and Pillow;
// PBM polarity kept through load and save; failed writes; damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/tn_test_support.h"
#include "tests/imageplug/codecs/plugin_harness.h"

using codectest::BitmapPtr;
using codectest::LoadBytes;
using codectest::MessageLog;
using codectest::Rgb;

namespace {

// Hands back the plug-in by value, so a test can write Pnm() wherever it needs one and call its
// procedures directly, as FailedWriteIsReported does with save_proc.
Plugin Pnm() { return codectest::MakePlugin(InitPNM, TOVANIC_FORMAT_PNM); }

// A literal passed here becomes a std::string first and so ends at its first zero byte. Data that
// holds zeros needs an array or a string built with a length, as the raw array in SampleScaling
// does.
std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Compares a loaded bitmap with what the independent reader parsed from the same bytes.
void ExpectSameAs(TovanicBitmap* bitmap, const tntest::Pnm& ref) {
  // An ASSERT in this helper returns from the helper alone; the calling test goes on. The null and
  // size checks come first because the loops take their bounds from the reference and read the
  // bitmap at the same places.
  ASSERT_NE(bitmap, nullptr);
  ASSERT_EQ(TOVANIC_GetWidth(bitmap), ref.width);
  ASSERT_EQ(TOVANIC_GetHeight(bitmap), ref.height);
  for (int y = 0; y < ref.height; ++y) {
    for (int x = 0; x < ref.width; ++x) {
      if (ref.bitmap) {
        const Rgb c = codectest::PixelRgb(bitmap, x, y);
        // PBM stores 1 for black, so a set sample must appear as 0 in all three colours and a
        // clear one as 255.
        const int v = ref.at(x, y) ? 0 : 255;
        ASSERT_EQ(c, (Rgb{v, v, v})) << x << "," << y;
      } else if (ref.maxval > 255) {
        for (int c = 0; c < ref.channels; ++c) {
          // Scaled to the full 16-bit range and cut, not rounded: 500 with maximum 1000 gives
          // 32767.5 and so 32767. The arithmetic is in double because 65535 × 65535 does not fit a
          // 32-bit int.
          const int expected = static_cast<int>(ref.at(x, y, c) * 65535.0 / ref.maxval);
          ASSERT_EQ(codectest::Sample16(bitmap, x, y, c, ref.channels), expected);
        }
      } else {
        const Rgb c = codectest::PixelRgb(bitmap, x, y);
        // Integer division cuts the fraction: 50 with maximum 100 gives 12750 / 100 = 127. For
        // one-channel files k is ignored, so the grey sample is expected in red, green and blue
        // alike.
        auto s = [&](int k) { return ref.at(x, y, ref.channels == 3 ? k : 0) * 255 / ref.maxval; };
        ASSERT_EQ(c, (Rgb{s(0), s(1), s(2)})) << x << "," << y;
      }
    }
  }
}

// A shell command that writes a PNM file to its output, with the depth and image type the loader
// must choose for it. The pixels are not listed, as they are compared with the reference parser.
struct ToolCase {
  const char* command;
  int bpp;
  int type;
};

TEST(PnmLoad, NetpbmAndImageMagickFiles) {
  // The maximum in the header decides the depth. A maximum of 100 still loads as 8 bits, while
  // 1000 moves to 16 bits per sample even though the file is plain text. Each of the three picture
  // kinds appears in both binary and plain form.
  const ToolCase cases[] = {
      {"pbmmake -gray 13 7", 1, TOVANIC_IT_BITMAP},
      {"pbmmake -gray 13 7 | pnmtoplainpnm", 1, TOVANIC_IT_BITMAP},
      {"pgmramp -lr 17 5", 8, TOVANIC_IT_BITMAP},
      {"pgmramp -ellipse 9 6 | pnmtoplainpnm", 8, TOVANIC_IT_BITMAP},
      {"ppmpat -g2 11 6", 24, TOVANIC_IT_BITMAP},
      {"ppmpat -g3 10 4 | pnmtoplainpnm", 24, TOVANIC_IT_BITMAP},
      {"pgmramp -lr 7 3 | pamdepth 100", 8, TOVANIC_IT_BITMAP},
      {"convert-im6.q16 -size 9x4 gradient:black-white -depth 16 pgm:-", 16, TOVANIC_IT_UINT16},
      {"convert-im6.q16 -size 9x4 gradient:red-blue -depth 16 ppm:-", 48, TOVANIC_IT_RGB16},
      {"convert-im6.q16 -size 5x3 gradient:red-blue -depth 16 -compress none ppm:-", 48,
       TOVANIC_IT_RGB16},
      {"convert-im6.q16 -size 5x3 gradient:black-white -depth 16 -compress none pgm:-", 16,
       TOVANIC_IT_UINT16},
      {"pgmramp -lr 7 3 | pamdepth 1000 | pnmtoplainpnm", 16, TOVANIC_IT_UINT16},
  };
  int i = 0;
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.command);
    const std::vector<uint8_t> file = codectest::Tool(c.command, "tool" + std::to_string(i++));
    // A tool that is missing or fails must stop the test here; otherwise the parser and the loader
    // would both be judged on an empty file.
    ASSERT_FALSE(file.empty());
    tntest::Pnm ref;
    ASSERT_TRUE(tntest::ParsePnm(file, &ref));
    EXPECT_TRUE(codectest::ValidateBytes(Pnm(), file));
    BitmapPtr b = LoadBytes(Pnm(), file);
    ASSERT_TRUE(b);
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), c.bpp);
    EXPECT_EQ(TOVANIC_GetImageType(b.get()), c.type);
    EXPECT_EQ(TOVANIC_GetAlphaType(b.get()), TOVANIC_ALPHA_NONE);
    ExpectSameAs(b.get(), ref);

    // The same bytes loaded for the header alone must still give the size, but no pixel memory.
    BitmapPtr header = LoadBytes(Pnm(), file, TOVANIC_LOAD_HEADER_ONLY);
    ASSERT_TRUE(header);
    EXPECT_FALSE(TOVANIC_HasPixels(header.get()));
    EXPECT_EQ(TOVANIC_GetWidth(header.get()), ref.width);
  }
}

// One header and its outcome. A null message demands silence, which is not the same as success:
// the P7 case fails without a word.
struct HeaderCase {
  const char* bytes;
  bool loads;
  const char* message;  // nullptr: no message
  const char* reason;
};

TEST(PnmLoad, HeaderRulesAndMessages) {
  // Two endings are easy to confuse. In plain PBM a digit is a whole sample, so "0 1" may end the
  // file. In the other plain forms a number is finished by the byte after it, so "1 2" at the end
  // of the stream fails, and the P2 file that loads ends in a space.
  const HeaderCase cases[] = {
      {"P5 4 4 255\n0123456789abcdef", true, nullptr, "one whitespace after the maximum"},
      {"P2\n# comment line\n2 # width\n1\n# max next\n255\n7 9 ", true, nullptr, "comments"},
      {"P5 2 2 0\nabcd", false, "Invalid max value : 0", "maximum 0"},
      {"P2 2 1 70000\n1 2 ", false, "Invalid max value : 70000", "maximum above 65535"},
      {"P1 2 1\n0 1", true, nullptr, "plain PBM digit as the last byte"},
      {"P1 3 1\n011\n", true, nullptr, "plain PBM digits without separators (netpbm)"},
      {"P1 2 1\n0", false, "Parsing error", "plain PBM pixel missing"},
      {"P2 2 1 255\n1 2", false, "Parsing error", "last number at the end of the stream"},
      {"P1 2", false, "Parsing error", "header cut off"},
      {"Q1 2 1\n0 1\n", false, "Invalid magic number", "wrong first byte"},
      {"P7 2 1 255\nab", false, nullptr, "second byte out of range: silent"},
      {"P6 2 2 255\nabcdefghijk", false, "Parsing error", "binary pixels cut off"},
      {"P5 99999999999 1 255\nab", false, "Parsing error", "saturated width beyond the data"},
      {"P6 99999 99999 255\nabcdef", false, "Parsing error", "size beyond the data"},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.reason);
    // Created anew for each case, before the load, because the checks below count the messages of
    // this case alone.
    MessageLog log;
    BitmapPtr b = LoadBytes(Pnm(), Bytes(c.bytes));
    EXPECT_EQ(static_cast<bool>(b), c.loads);
    if (c.message == nullptr) {
      EXPECT_TRUE(codectest::Messages().empty());
    } else {
      // The count is asserted before element 0 is read, and it also catches a second message
      // reported for the same failure.
      ASSERT_EQ(codectest::Messages().size(), 1u);
      EXPECT_EQ(codectest::Messages()[0].first, TOVANIC_FORMAT_PNM);
      EXPECT_EQ(codectest::Messages()[0].second, c.message);
    }
  }
}

TEST(PnmLoad, SampleScaling) {
  {
    // With a maximum of 255 the samples pass through unchanged. The 16 characters fill 4 × 4
    // pixels row by row from the top, so '0' is the top left pixel and 'f' the bottom right one.
    BitmapPtr b = LoadBytes(Pnm(), Bytes("P5 4 4 255\n0123456789abcdef"));
    ASSERT_TRUE(b);
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), 8);
    EXPECT_EQ(codectest::PixelRgb(b.get(), 0, 0).r, '0');
    EXPECT_EQ(codectest::PixelRgb(b.get(), 3, 3).r, 'f');
  }
  {
    // The space after 1000 is needed, since a plain number at the very end of the stream is a
    // parsing error. The middle sample shows the cut: 500 × 65535 / 1000 = 32767.5 is stored as
    // 32767.
    BitmapPtr b = LoadBytes(Pnm(), Bytes("P2 3 1 1000\n0 500 1000 "));
    ASSERT_TRUE(b);
    EXPECT_EQ(TOVANIC_GetImageType(b.get()), TOVANIC_IT_UINT16);
    EXPECT_EQ(codectest::Sample16(b.get(), 0, 0, 0, 1), 0);
    EXPECT_EQ(codectest::Sample16(b.get(), 1, 0, 0, 1), 32767);
    EXPECT_EQ(codectest::Sample16(b.get(), 2, 0, 0, 1), 65535);
  }
  {
    // Two-byte samples come high byte first, so 0x12 0x34 must load as 0x1234. The maximum of
    // 65535 makes the scale factor 1, which leaves byte order and channel order as the things
    // tested.
    const uint8_t raw[] = {'P', '6', ' ', '1', ' ', '1', ' ', '6', '5', '5', '3', '5', '\n',
                           0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00};
    BitmapPtr b = LoadBytes(Pnm(), std::vector<uint8_t>(raw, raw + sizeof raw));
    ASSERT_TRUE(b);
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), 48);
    EXPECT_EQ(codectest::Sample16(b.get(), 0, 0, 0, 3), 0x1234);
    EXPECT_EQ(codectest::Sample16(b.get(), 0, 0, 1, 3), 0xABCD);
    EXPECT_EQ(codectest::Sample16(b.get(), 0, 0, 2, 3), 0xFF00);
  }
  {
    // Samples above the maximum are kept to 8 bits; 200 × 255 / 100 = 510 → 254.
    BitmapPtr b = LoadBytes(Pnm(), Bytes("P2 2 1 100\n50 200 "));
    ASSERT_TRUE(b);
    EXPECT_EQ(codectest::PixelRgb(b.get(), 0, 0).r, 127);
    EXPECT_EQ(codectest::PixelRgb(b.get(), 1, 0).r, 510 & 0xFF);
  }
}

TEST(PnmValidate, Signature) {
  EXPECT_TRUE(codectest::ValidateBytes(Pnm(), Bytes("P4\n")));
  // The letter and digit alone are not enough: the same two bytes are accepted above once another
  // byte follows them.
  EXPECT_FALSE(codectest::ValidateBytes(Pnm(), Bytes("P4")));
  EXPECT_FALSE(codectest::ValidateBytes(Pnm(), Bytes("P7 1 1 1\n")));
  EXPECT_FALSE(codectest::ValidateBytes(Pnm(), Bytes("BM\0\0")));
}

// A bitmap of each savable form with varied samples.
BitmapPtr MakeBitmap(TOVANIC_IMAGE_TYPE type, int bpp, int w, int h) {
  BitmapPtr b(TOVANIC_CreateBitmap(0, type, TOVANIC_ALPHA_NONE, 0, w, h, bpp, 0, 0, 0, 0));
  // The seed depends on depth and width (1 bpp at width 13 gives 1 × 31 + 13 = 44), so each form
  // has its own samples and they are the same on every run.
  tntest::Rng rng(static_cast<uint64_t>(bpp) * 31 + w);
  for (int y = 0; y < h; ++y) {
    uint8_t* line = TOVANIC_GetScanLineDownTop(b.get(), y);
    // Bytes in use per row, rounded up: 13 pixels at 1 bpp take (13 + 7) / 8 = 2 bytes. The three
    // spare bits then hold random values too, which must not show up among the samples read back.
    const size_t bytes = (static_cast<size_t>(w) * bpp + 7) / 8;
    for (size_t i = 0; i < bytes; ++i) line[i] = static_cast<uint8_t>(rng.below(256));
  }
  return b;
}

// Samples of the bitmap as netpbm sees them (rows from the top; 1 = black for bitmaps).
std::vector<int> ExpectedSamples(TovanicBitmap* b) {
  std::vector<int> out;
  const int w = TOVANIC_GetWidth(b), h = TOVANIC_GetHeight(b), bpp = TOVANIC_GetBPP(b);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (bpp == 1) {
        // Read through the palette rather than from the raw bit, so the result is the same
        // whichever of the two entries is black.
        out.push_back(codectest::PixelRgb(b, x, y).r == 0 ? 1 : 0);
      } else if (bpp == 8) {
        out.push_back(TOVANIC_GetScanLineDownTop(b, h - 1 - y)[x]);
      } else if (bpp == 24) {
        const Rgb c = codectest::PixelRgb(b, x, y);
        out.insert(out.end(), {c.r, c.g, c.b});
      } else {
        const int ch = bpp / 16;
        for (int c = 0; c < ch; ++c) out.push_back(codectest::Sample16(b, x, y, c, ch));
      }
    }
  }
  return out;
}

std::vector<int> NetpbmSamples(const std::string& path) {
  // pamtopnm then plain output: netpbm's own reader parses our file.
  const std::string text =
      tntest::RunOutput("pnmtoplainpnm " + tntest::Quote(path) + " 2>/dev/null");
  tntest::Pnm pnm;
  // A file netpbm rejects gives no parsable text and so an empty list, which then differs from the
  // non-empty expected samples and fails the caller's comparison.
  if (!tntest::ParsePnm(std::vector<uint8_t>(text.begin(), text.end()), &pnm)) return {};
  std::vector<int> out(pnm.samples.begin(), pnm.samples.end());
  return out;
}

// Pillow's reading of each file, one line of samples per file (one interpreter for all).
std::vector<std::vector<int>> PillowSamples(const std::vector<std::string>& paths) {
  // Pillow reads a '1' image as true for white, so the script turns it round to 1 = black,
  // matching ExpectedSamples. Flattening runs row by row from the top with the colours of a pixel
  // side by side, the same order as there.
  const std::string script =
      "import sys\nfrom PIL import Image\nimport numpy as np\n"
      "for path in sys.argv[1:]:\n"
      "    im = Image.open(path)\n    a = np.array(im)\n"
      "    a = (a == 0).astype(int) if im.mode == '1' else a\n"
      "    print(' '.join(str(int(v)) for v in a.flatten()))\n";
  const std::string scriptPath = tntest::TempPath("pillow_read.py");
  tntest::WriteFile(scriptPath, script);
  std::string command = std::string(tntest::kPython) + " " + tntest::Quote(scriptPath);
  for (const std::string& p : paths) command += " " + tntest::Quote(p);
  const std::string text = tntest::RunOutput(command);
  std::vector<std::vector<int>> out;
  std::vector<int> line;
  size_t pos = 0;
  // std::stoi reads the number at pos and stops at the first character that is not a digit; the
  // inner loop then steps over it. A list is stored when its newline is met, so result i belongs
  // to path i.
  while (pos < text.size()) {
    if (text[pos] == '\n') {
      out.push_back(line);
      line.clear();
      ++pos;
    } else if (text[pos] == ' ') {
      ++pos;
    } else {
      line.push_back(std::stoi(text.substr(pos)));
      while (pos < text.size() && text[pos] != ' ' && text[pos] != '\n') ++pos;
    }
  }
  return out;
}

TEST(PnmSave, BinaryAndPlainReadBackByNetpbmAndPillow) {
  const struct {
    TOVANIC_IMAGE_TYPE type;
    int bpp;
    const char* binaryMagic;
    const char* plainMagic;
    bool pillow;  // Pillow keeps 16-bit colour only as 8 bits: compared for the other forms
  } forms[] = {
      {TOVANIC_IT_BITMAP, 1, "P4\n", "P1\n", true},
      {TOVANIC_IT_BITMAP, 8, "P5\n", "P2\n", true},
      {TOVANIC_IT_BITMAP, 24, "P6\n", "P3\n", true},
      {TOVANIC_IT_UINT16, 16, "P5\n", "P2\n", true},
      {TOVANIC_IT_RGB16, 48, "P6\n", "P3\n", false},
  };
  int n = 0;
  std::vector<std::string> pillowPaths;
  std::vector<std::vector<int>> pillowExpected;
  for (const auto& f : forms) {
    // At 1 bpp these widths take 1, 2 and 5 bytes per row: one used bit, a part-filled last byte,
    // and whole bytes with no spare bits.
    for (int w : {1, 13, 40}) {
      BitmapPtr b = MakeBitmap(f.type, f.bpp, w, 5);
      const std::vector<int> expected = ExpectedSamples(b.get());
      for (int flags : {0, 1}) {
        SCOPED_TRACE(std::to_string(f.bpp) + " bpp, width " + std::to_string(w) + ", flags " +
                     std::to_string(flags));
        bool ok = false;
        const std::vector<uint8_t> file = codectest::SaveBytes(Pnm(), b.get(), flags, &ok);
        ASSERT_TRUE(ok);
        const char* magic = flags == 0 ? f.binaryMagic : f.plainMagic;
        ASSERT_EQ(std::string(file.begin(), file.begin() + 3), magic);
        // The running number keeps every file under its own name. That matters because Pillow
        // reads them together after the loops, when a reused name would hold a later picture.
        const std::string path = tntest::TempPath("save" + std::to_string(n++) + ".pnm");
        tntest::WriteFile(path, file);
        EXPECT_EQ(NetpbmSamples(path), expected);
        if (f.pillow) {
          pillowPaths.push_back(path);
          pillowExpected.push_back(expected);
        }

        // Our own loader reads the same picture back.
        BitmapPtr back = LoadBytes(Pnm(), file);
        ASSERT_TRUE(back);
        EXPECT_EQ(ExpectedSamples(back.get()), expected);
      }
    }
  }
  const std::vector<std::vector<int>> pillow = PillowSamples(pillowPaths);
  // Fewer lines than files means the interpreter stopped at some file. Asserting the count first
  // keeps the loop from indexing past the shorter list.
  ASSERT_EQ(pillow.size(), pillowExpected.size());
  for (size_t i = 0; i < pillow.size(); ++i) EXPECT_EQ(pillow[i], pillowExpected[i]) << pillowPaths[i];
}

TEST(PnmSave, PlainLinesStayShort) {
  // Thirty pixels of three 16-bit samples put 90 numbers of up to five digits in a row, far beyond
  // 70 characters unless the writer breaks lines within a row.
  BitmapPtr b = MakeBitmap(TOVANIC_IT_RGB16, 48, 30, 3);
  bool ok = false;
  const std::vector<uint8_t> file = codectest::SaveBytes(Pnm(), b.get(), 1, &ok);
  ASSERT_TRUE(ok);
  size_t longest = 0, run = 0;
  for (uint8_t c : file) {
    run = c == '\n' ? 0 : run + 1;
    longest = std::max(longest, run);
  }
  EXPECT_LE(longest, 70u);
}

TEST(PnmSave, PbmKeepsBlackAndWhite) {
  // A netpbm PBM loaded and saved again gives the same file bytes, binary and plain.
  for (const char* cmd : {"pbmmake -gray 13 7", "pbmtext -builtin fixed Tv"}) {
    SCOPED_TRACE(cmd);
    const std::vector<uint8_t> pbm = codectest::Tool(cmd, "pbm_in.pbm");
    ASSERT_FALSE(pbm.empty());
    BitmapPtr b = LoadBytes(Pnm(), pbm);
    ASSERT_TRUE(b);
    bool ok = false;
    EXPECT_EQ(codectest::SaveBytes(Pnm(), b.get(), 0, &ok), pbm);
    EXPECT_TRUE(ok);
    const std::string plainIn = tntest::TempPath("plain_in.pbm");
    tntest::WriteFile(plainIn, pbm);
    // The plain file is compared by its samples, not its bytes, because spacing and line breaks
    // may differ between writers.
    const std::vector<uint8_t> plain = codectest::SaveBytes(Pnm(), b.get(), 1, &ok);
    const std::string plainOut = tntest::TempPath("plain_out.pbm");
    tntest::WriteFile(plainOut, plain);
    EXPECT_EQ(NetpbmSamples(plainOut), NetpbmSamples(plainIn));
  }
  // A min-is-white bitmap (set bit = black) is written as it is.
  BitmapPtr b(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_NONE, 0, 8, 1, 1, 0, 0, 0, 0));
  b->palette[0] = RGBQUAD{255, 255, 255, 255};
  b->palette[1] = RGBQUAD{0, 0, 0, 255};
  // The left four pixels are set and therefore black under this palette. PBM also uses 1 for
  // black, so the byte must reach the file as 0xF0 without inversion.
  TOVANIC_GetScanLineDownTop(b.get(), 0)[0] = 0xF0;
  bool ok = false;
  const std::vector<uint8_t> file = codectest::SaveBytes(Pnm(), b.get(), 0, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(file, Bytes(std::string("P4\n8 1\n") + '\xF0'));
}

TEST(PnmSave, RefusedForms) {
  BitmapPtr b32(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_STRAIGHT, 0, 2, 2, 32, 0, 0, 0, 0));
  BitmapPtr f(TOVANIC_CreateBitmapType(TOVANIC_IT_FLOAT, 2, 2));
  BitmapPtr header(TOVANIC_CreateBitmap(1, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_NONE, 0, 2, 2, 8, 0, 0, 0, 0));
  // The cast gives the null the same type as the other elements, without which the braced list has
  // no single element type to loop over.
  for (TovanicBitmap* bitmap : {b32.get(), f.get(), header.get(), static_cast<TovanicBitmap*>(nullptr)}) {
    // Starts as true, so the check below passes only if the save itself reports failure.
    bool ok = true;
    EXPECT_TRUE(codectest::SaveBytes(Pnm(), bitmap, 0, &ok).empty());
    EXPECT_FALSE(ok);
  }
}

// A stream that accepts a fixed number of bytes, then refuses.
struct LimitedSink {
  size_t room;
  std::vector<uint8_t> data;
};
// Works like fwrite: it stores what fits and returns the number of whole items. With room 5 and
// two items of 3 bytes, 5 bytes are stored and 1 is returned. The test for size 0 avoids a
// division by zero.
unsigned LimitedWrite(void* buffer, unsigned size, unsigned count, void* handle) {
  LimitedSink* sink = static_cast<LimitedSink*>(handle);
  const size_t bytes = static_cast<size_t>(size) * count;
  const size_t n = std::min(bytes, sink->room);
  sink->data.insert(sink->data.end(), static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + n);
  sink->room -= n;
  return size == 0 ? 0 : static_cast<unsigned>(n / size);
}

TEST(PnmSave, FailedWriteIsReported) {
  BitmapPtr b = MakeBitmap(TOVANIC_IT_BITMAP, 24, 9, 4);
  // The other callbacks stay null, so saving has to manage with writes alone; a seek or a read
  // would call through a null pointer.
  TovanicIO io{};
  io.write_proc = LimitedWrite;
  for (int flags : {0, 1}) {
    // The limits stop the output at different points: before the first byte, just after the
    // three-byte magic line, and well short of the 9 × 4 × 3 = 108 sample bytes.
    for (size_t room : {0, 5, 40}) {
      LimitedSink sink{room, {}};
      EXPECT_FALSE(Pnm().save_proc(&io, b.get(), &sink, 0, flags, nullptr, 0.0)) << room;
    }
    // The same call with ample room must succeed, which shows that the failures above come from
    // the limit and not from the bitmap or the callbacks.
    LimitedSink sink{1 << 20, {}};
    EXPECT_TRUE(Pnm().save_proc(&io, b.get(), &sink, 0, flags, nullptr, 0.0));
  }
}

TEST(PnmRobustness, PrefixesAndFlips) {
  const char* commands[] = {
      "pbmmake -gray 11 5 | pnmtoplainpnm",
      "pbmmake -gray 19 4",
      "convert-im6.q16 -size 6x3 gradient:red-blue -depth 16 ppm:-",
      "ppmpat -g2 5 3 | pnmtoplainpnm",
      "pgmramp -lr 9 4",
  };
  int i = 0;
  for (const char* cmd : commands) {
    SCOPED_TRACE(cmd);
    const std::vector<uint8_t> file = codectest::Tool(cmd, "sweep" + std::to_string(i));
    ASSERT_FALSE(file.empty());
    // The last argument runs from 100 to 104, a different value for each file, and the trace names
    // the command behind a failure.
    codectest::Sweep(Pnm(), file, 400, 100 + i);
    ++i;
  }
}

}  // namespace
