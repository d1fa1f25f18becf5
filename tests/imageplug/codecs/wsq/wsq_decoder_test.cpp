// WSQ decoder: signature test, decoding against a numpy reference of streams made by the
// test generator (wsq_gen.py), every error code on crafted streams, header-only reads,
// clamping, tiny and hostile frame sizes, and a robustness sweep.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "imageplug/codecs/builtin/wsq/WsqDecoder.h"
#include "tests/imageplug/codecs/wsq/wsq_test_stream.h"
#include "support/tn_test_support.h"

namespace {

using tnwsq::FrameHeader;
using tnwsq::WsqDecoder;
using wsqtest::StreamWriter;
using Sym = StreamWriter::Symbol;

// The -1 values stand until the decoder writes its own, so a field it did not set is not mistaken
// for a real code or size.
struct Decoded {
  int code = -1;
  int width = -1;
  int height = -1;
  std::vector<uint8_t> pixels;
};

Decoded Decode(const std::vector<uint8_t>& data) {
  Decoded d;
  // Starts as a pointer that is neither null nor usable. On an error the check below then proves
  // that the decoder itself set it to null; starting from null would hide a decoder that leaves it
  // untouched.
  unsigned char* px = reinterpret_cast<unsigned char*>(1);
  d.code = DecodeWsq(d.width, d.height, px, data.data(), static_cast<int>(data.size()));
  if (d.code == 0) {
    EXPECT_NE(px, nullptr);
    // The cast makes the product size_t, so large frames do not overflow an int. The pixels are
    // copied out first because the buffer belongs to the caller and is released with std::free.
    d.pixels.assign(px, px + static_cast<size_t>(d.width) * d.height);
    std::free(px);
  } else {
    EXPECT_EQ(px, nullptr);
  }
  return d;
}

// One run of the generator: the encoded stream, the pixels its own reference decoder expects and
// the picture before encoding. The vectors stay empty if the run failed.
struct Generated {
  std::vector<uint8_t> stream;
  std::vector<uint8_t> reference;
  std::vector<uint8_t> original;
};

Generated Generate(const std::string& name, const std::string& options) {
  const std::string out = tntest::TempPath(name);
  // The options are appended unquoted so that the shell splits them into separate arguments; only
  // the paths are quoted.
  const std::string cmd = std::string(tntest::kPython) + " " +
                          tntest::Quote(std::string(TN_SOURCE_DIR) +
                                        "/tests/imageplug/codecs/wsq/wsq_gen.py") +
                          " --out " + tntest::Quote(out) + " " + options;
  Generated g;
  if (tntest::Run(cmd) != 0) {
    // The fatal gtest checks need a function returning void, so the failure is recorded here and
    // an empty result returned. Callers stop on the empty stream or on the code it decodes to.
    ADD_FAILURE() << "generator failed: " << cmd;
    return g;
  }
  g.stream = tntest::ReadFile(out + ".wsq");
  g.reference = tntest::ReadFile(out + ".ref");
  g.original = tntest::ReadFile(out + ".orig");
  return g;
}

// A minimal valid stream: the plain table, coefficients of block 0 given as symbols.
std::vector<uint8_t> Simple(int width, int height, const std::vector<Sym>& symbols,
                            int shift = 128) {
  // Writes start marker, transform, quantisation and Huffman tables, frame, one block and end
  // marker in that order. The block names table 0, the id given to PlainTable. The symbols need
  // not fill the frame: an empty list still decodes, as FrameSizes shows.
  StreamWriter w;
  w.Marker(0xFFA0).Transform().Quantization(1).Huffman({StreamWriter::PlainTable(0)});
  w.Frame(width, height, 0, shift);
  w.Block(0).Data(symbols).Marker(0xFFA1);
  return w.bytes;
}

TEST(WsqSignature, ChecksSoiAndTheSecondMarker) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool expected;
  };
  // Four bytes suffice for a decision. The second marker must be one that can open a stream, so a
  // block, end or restart marker straight after the start is refused although it is a WSQ marker.
  const Case cases[] = {
      {{}, false},
      {{0xFF, 0xA0, 0xFF}, false},            // fewer than 4 bytes
      {{0xFF, 0xA0, 0xFF, 0xA2}, true},       // SOF
      {{0xFF, 0xA0, 0xFF, 0xA4}, true},       // DTT
      {{0xFF, 0xA0, 0xFF, 0xA5}, true},       // DQT
      {{0xFF, 0xA0, 0xFF, 0xA6}, true},       // DHT
      {{0xFF, 0xA0, 0xFF, 0xA8, 0, 2}, true}, // COM
      {{0xFF, 0xA0, 0xFF, 0xA3}, false},      // SOB right after SOI
      {{0xFF, 0xA0, 0xFF, 0xA1}, false},      // EOI
      {{0xFF, 0xA0, 0xFF, 0xA7}, false},      // DRT
      {{0xFF, 0xA1, 0xFF, 0xA2}, false},      // no SOI
      {{0xFF, 0xD8, 0xFF, 0xE0}, false},      // a JPEG start
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsWsq(c.bytes.data(), static_cast<int>(c.bytes.size())), c.expected)
        << c.bytes.size() << " bytes";
    // The free function and the static method of the decoder are separate entry points and have to
    // agree on every row.
    EXPECT_EQ(WsqDecoder::IsWsq(c.bytes.data(), static_cast<int>(c.bytes.size())), c.expected);
  }
  // A null pointer must be refused even with a length that would otherwise do. The negative length
  // below must be refused although the bytes are a valid start.
  EXPECT_FALSE(IsWsq(nullptr, 4));
  const std::vector<uint8_t> good = {0xFF, 0xA0, 0xFF, 0xA2};
  EXPECT_FALSE(IsWsq(good.data(), -4));
}

// Decoded pixels equal the numpy reference (dequantisation and synthesis as dense
// matrices) within one grey level where float rounding differs, and the picture that was
// encoded comes back closely.
TEST(WsqDecode, MatchesNumpyReference) {
  struct Case {
    const char* name;
    const char* options;
    // The least likeness to the original picture, in decibels. The noise, coarse and skipped-band
    // cases lose much more in encoding, so they get lower limits; closeness to the reference stays
    // equally strict for all.
    double minPsnr;
  };
  const Case cases[] = {
      {"even", "--width 64 --height 48 --seed 1", 35.0},
      {"odd", "--width 67 --height 53 --seed 2", 35.0},
      {"smallest", "--width 17 --height 17 --seed 3", 35.0},
      {"tall", "--width 23 --height 130 --seed 4 --one-table-per-segment", 35.0},
      {"noise", "--width 45 --height 38 --seed 5 --picture noise --q 0.2", 12.0},
      {"coarse", "--width 96 --height 71 --seed 6 --q 1.5", 20.0},
      {"skipped_bands", "--width 40 --height 40 --seed 7 --zero-bands 4,20,52,53,54,55,56,57,58,59",
       10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Generated g = Generate(c.name, c.options);
    ASSERT_FALSE(g.stream.empty());
    EXPECT_TRUE(IsWsq(g.stream.data(), static_cast<int>(g.stream.size())));
    const Decoded d = Decode(g.stream);
    ASSERT_EQ(d.code, 0);
    // Both loops below index by the decoded size, so a different size has to end the test first.
    ASSERT_EQ(d.pixels.size(), g.reference.size());
    size_t off = 0;
    int worst = 0;
    double squared = 0;
    for (size_t i = 0; i < d.pixels.size(); ++i) {
      // Both bytes are widened to int so that the difference can be negative before abs.
      const int diff = std::abs(int(d.pixels[i]) - int(g.reference[i]));
      worst = std::max(worst, diff);
      off += diff != 0;
      const double e = double(d.pixels[i]) - double(g.original[i]);
      squared += e * e;
    }
    EXPECT_LE(worst, 1);
    // At most one pixel in a hundred, plus one, may differ from the reference, and by the check
    // above only by a single level. For 64 x 48 = 3072 pixels that allows 30 + 1 = 31.
    EXPECT_LE(off, d.pixels.size() / 100 + 1);
    const double mse = squared / double(d.pixels.size());
    // A perfect match has mse 0 and would divide by zero, so it counts as 99 dB. The limit of 35
    // dB corresponds to an mse of about 20.6, as 65025 / 20.6 is roughly 3160.
    const double psnr = mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    EXPECT_GE(psnr, c.minPsnr);
  }
}

TEST(WsqDecode, CommentsAreSkipped) {
  const Generated plain = Generate("plain", "--width 41 --height 29 --seed 9");
  const Generated commented = Generate("commented", "--width 41 --height 29 --seed 9 --comments");
  // Makes sure the option really added bytes. With two identical streams the comparison below
  // would prove nothing.
  ASSERT_GT(commented.stream.size(), plain.stream.size());
  const Decoded a = Decode(plain.stream);
  const Decoded b = Decode(commented.stream);
  ASSERT_EQ(a.code, 0);
  ASSERT_EQ(b.code, 0);
  EXPECT_EQ(a.pixels, b.pixels);

  // A comment between the tables and the frame and one between two blocks.
  StreamWriter w;
  // The empty comment covers a segment whose length leaves no text, where a reader could skip too
  // little or too much.
  w.Marker(0xFFA0).Comment("first").Transform().Comment("").Quantization(1);
  w.Huffman({StreamWriter::PlainTable(0)}).Comment("before frame").Frame(20, 20);
  w.Block(0).Data({{107}}).Comment("between").Block(0).Data({{1}}).Marker(0xFFA1);
  EXPECT_EQ(Decode(w.bytes).code, 0);
}

// Tables may also come after the frame header and between blocks.
TEST(WsqDecode, TablesAfterTheFrame) {
  StreamWriter w;
  // The frame comes directly after the start marker, so the tables have to be looked up when a
  // block needs them and not when the frame is read.
  w.Marker(0xFFA0).Frame(24, 20).Transform().Quantization(2);
  w.Huffman({StreamWriter::PlainTable(3)}).Block(3).Data({{200}, {100}});
  // A new Huffman table and a repeated quantisation table appear between two blocks. The second
  // block names table 5, which did not exist when the first was decoded, and defining quantisation
  // again is no error.
  w.Huffman({StreamWriter::PlainTable(5)}).Quantization(2).Block(5).Data({{150}});
  w.Marker(0xFFA1);
  const Decoded d = Decode(w.bytes);
  EXPECT_EQ(d.code, 0);
  EXPECT_EQ(d.width, 24);
  EXPECT_EQ(d.height, 20);
}

TEST(WsqDecode, ErrorCodesOfCraftedStreams) {
  // Writes everything up to and including the frame, so each case adds only the part that is
  // wrong. The default 20 x 20 frame holds 400 coefficients, the number the zero-run cases below
  // count against.
  const auto head = [](StreamWriter& w, int width = 20, int height = 20) {
    w.Marker(0xFFA0).Transform().Quantization(1).Huffman({StreamWriter::PlainTable(0)});
    w.Frame(width, height);
  };
  struct Case {
    const char* reason;
    std::vector<uint8_t> stream;
    // In the table below, 5 goes with data that ends too early, 6 with a marker that is missing or
    // not allowed at that point, 7 with bad table or coefficient content, and 0 with streams that
    // look odd but must decode.
    int code;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, 5});
  cases.push_back({"one byte", {0xFF}, 5});
  cases.push_back({"SOI only", {0xFF, 0xA0}, 5});
  cases.push_back({"no SOI", {0xFF, 0xA2, 0xFF, 0xA4, 0, 2}, 6});
  cases.push_back({"SOB right after SOI", {0xFF, 0xA0, 0xFF, 0xA3, 0, 3, 0}, 6});
  cases.push_back({"tables without frame", StreamWriter().Marker(0xFFA0).Transform().bytes, 5});
  {
    StreamWriter w;
    head(w);
    w.Marker(0xFFA1);
    cases.push_back({"EOI right after the frame", w.bytes, 6});
  }
  {
    StreamWriter w;
    w.Marker(0xFFA0).Marker(0xFFA7);
    cases.push_back({"DRT before the frame", w.bytes, 6});
  }
  {
    StreamWriter w;
    head(w);
    w.Block(0).Data({{107}}).Marker(0xFFA2).Raw({0, 2});
    cases.push_back({"SOF between blocks", w.bytes, 6});
  }
  {
    StreamWriter w;
    head(w);
    w.Block(0).Data({{107}}).Marker(0xFF10);
    cases.push_back({"foreign marker in the data", w.bytes, 6});
  }
  {
    StreamWriter w;
    w.Marker(0xFFA0).Transform().Quantization(1);
    w.Huffman({StreamWriter::PlainTable(0), StreamWriter::PlainTable(1),
               StreamWriter::PlainTable(2)});
    w.Frame(20, 20).Block(0).Data({}).Marker(0xFFA1);
    // The code is 6, the one for misplaced markers, and not 7 as for bad tables. The next case
    // shows that two tables in a segment are accepted.
    cases.push_back({"three tables in one DHT", w.bytes, 6});
  }
  {
    StreamWriter w;
    w.Marker(0xFFA0).Transform().Quantization(1);
    w.Huffman({StreamWriter::PlainTable(0), StreamWriter::PlainTable(1)});
    // The block names table 1, so it decodes only if the second table of the segment was stored as
    // well as the first.
    w.Frame(20, 20).Block(1).Data({{110}}).Marker(0xFFA1);
    cases.push_back({"two tables in one DHT", w.bytes, 0});
  }
  {
    StreamWriter w;
    w.Marker(0xFFA0).Transform().Quantization(1);
    w.Huffman({StreamWriter::PlainTable(2), StreamWriter::PlainTable(2)});
    cases.push_back({"second table of a DHT already defined", w.bytes, 7});
  }
  {
    StreamWriter w;
    w.Marker(0xFFA0).Huffman({StreamWriter::PlainTable(4)});
    w.Huffman({StreamWriter::PlainTable(6), StreamWriter::PlainTable(4)});
    // Differs from the case before in that the clash is with another segment: ids 6 and 4 are
    // distinct within their own segment, but 4 was defined earlier.
    cases.push_back({"second table reuses an earlier segment's id", w.bytes, 7});
  }
  {
    StreamWriter w;
    // The first id past the range, as 0 to 7 are the valid ones.
    w.Marker(0xFFA0).Huffman({StreamWriter::PlainTable(8)});
    cases.push_back({"DHT table id 8", w.bytes, 7});
  }
  {
    StreamWriter w;
    w.Marker(0xFFA0).Segment(0xFFA6, {});
    cases.push_back({"DHT with no bytes left", w.bytes, 7});
  }
  {
    StreamWriter w;
    // The counts add up to 255 + 3 = 258, one above the limit. The value list is empty, so the sum
    // has to be judged before any values are read.
    w.Marker(0xFFA0).Huffman({StreamWriter::Table(0, {0, 0, 0, 0, 0, 0, 0, 255, 3}, {})});
    cases.push_back({"more than 257 values", w.bytes, 7});
  }
  {
    StreamWriter w;
    head(w);
    w.Block(8).Data({}).Marker(0xFFA1);
    cases.push_back({"block names table 8", w.bytes, 7});
  }
  {
    StreamWriter w;
    head(w);
    w.Block(3).Data({}).Marker(0xFFA1);
    cases.push_back({"block names an undefined table", w.bytes, 7});
  }
  // Both symbols lie just outside the usable range 1 to 254. The table itself is accepted and the
  // error must come when the symbol is met in the data.
  for (int symbol : {0, 255}) {
    StreamWriter w;
    w.Marker(0xFFA0).Transform().Quantization(1);
    // The bad symbol is listed first and so gets code 00, and 110 gets 01. A good coefficient is
    // therefore decoded before the failing one.
    w.Huffman({StreamWriter::Table(0, {2}, {symbol, 110})}).Frame(20, 20).Block(0);
    w.PutBits(1, 2).PutBits(0, 2).Flush().Marker(0xFFA1);  // 110, then the bad symbol
    cases.push_back({symbol == 0 ? "symbol 0" : "symbol 255", w.bytes, 7});
  }
  {
    StreamWriter w;
    w.Marker(0xFFA0).Transform().Quantization(1);
    w.Huffman({StreamWriter::Table(0, {1}, {110})}).Frame(20, 20).Block(0);
    // The only value in the table has a code that a run of ones does not match. The 24 bits let
    // the search go past the longest allowed length of 16 before the data ends.
    w.PutBits(0xFFFFFF, 24).Marker(0xFFA1);
    cases.push_back({"code longer than 16 bits", w.bytes, 7});
  }
  {
    StreamWriter w;
    head(w);
    // In the plain table a symbol's code is the symbol minus 1 in 8 bits, so 100 stands for symbol
    // 101. The byte its value should come from is already the marker.
    w.Block(0).PutBits(101 - 1, 8).Marker(0xFFA1);  // 8-bit value meets a marker
    cases.push_back({"marker inside an 8-bit value", w.bytes, 7});
  }
  {
    StreamWriter w;
    head(w);
    // Symbol 103 needs 16 more bits, but only the byte 0x12 is there. The first half is read well
    // and the second runs into the marker.
    w.Block(0).PutBits(103 - 1, 8).PutBits(0x12, 8).Marker(0xFFA1);
    cases.push_back({"marker inside a 16-bit value", w.bytes, 7});
  }
  {
    StreamWriter w;
    w.Marker(0xFFA0).Transform().Huffman({StreamWriter::PlainTable(0)}).Frame(20, 20);
    w.Block(0).Data({}).Marker(0xFFA1);
    cases.push_back({"no quantisation table", w.bytes, 7});
  }
  {
    StreamWriter w;
    w.Marker(0xFFA0).Quantization(1).Huffman({StreamWriter::PlainTable(0)}).Frame(20, 20);
    w.Block(0).Data({}).Marker(0xFFA1);
    cases.push_back({"no transform table", w.bytes, 7});
  }
  {
    StreamWriter w;
    head(w);
    // The run covers 401 coefficients and 20 * 20 = 400 exist, so it has to be refused before
    // anything is written beyond the buffer.
    w.Block(0).Data({{106, 16, 401}}).Marker(0xFFA1);
    cases.push_back({"zero run past the last pixel", w.bytes, 7});
  }
  {
    StreamWriter w;
    head(w);
    // The run alone fills the frame exactly and is no error; the single symbol after it is the one
    // too many.
    w.Block(0).Data({{106, 16, 400}, {107}}).Marker(0xFFA1);
    cases.push_back({"zero run up to the last pixel, then one more", w.bytes, 7});
  }
  {
    StreamWriter w;
    head(w);
    // 399 zeros and one more coefficient make 400, the counterpart that shows the limit is not one
    // too low.
    w.Block(0).Data({{106, 16, 399}, {1}}).Marker(0xFFA1);
    cases.push_back({"exactly one coefficient per pixel", w.bytes, 0});
  }
  {
    StreamWriter w;
    head(w);
    w.Block(0).Data({{120}, {130}});
    cases.push_back({"data ends before EOI", w.bytes, 5});
  }
  {
    StreamWriter w;
    head(w);
    std::vector<uint8_t> cut = w.bytes;
    // The frame header is the last thing written, so dropping 3 bytes leaves its segment shorter
    // than its length field says.
    cut.resize(cut.size() - 3);
    cases.push_back({"frame header cut", cut, 5});
  }
  {
    StreamWriter w;
    w.Marker(0xFFA0).Transform().Quantization(1).Huffman({StreamWriter::PlainTable(0)});
    w.Frame(20, 20).Block(0).Data({}).Comment("long").Marker(0xFFA1);
    std::vector<uint8_t> cut = w.bytes;
    // Four bytes are the 2-byte end marker and the last two letters of the comment, so the
    // comment's length field reaches past the data.
    cut.resize(cut.size() - 4);
    cases.push_back({"comment longer than the data", cut, 5});
  }
  {
    StreamWriter w;
    // One length is even and the other odd, a pair the synthesis does not support.
    w.Marker(0xFFA0).TransformLengths(8, 7).Quantization(1);
    w.Huffman({StreamWriter::PlainTable(0)}).Frame(20, 20).Block(0).Data({}).Marker(0xFFA1);
    cases.push_back({"filter lengths of mixed parity", w.bytes, 7});
  }
  {
    StreamWriter w;
    w.Marker(0xFFA0).TransformLengths(0, 7).Quantization(1);
    w.Huffman({StreamWriter::PlainTable(0)}).Frame(20, 20).Block(0).Data({}).Marker(0xFFA1);
    cases.push_back({"empty high-pass filter", w.bytes, 7});
  }
  {
    StreamWriter w;
    // Both lengths are odd, so parity is fine, but 255 is far longer than a line of 20 samples.
    // The filter must still be applied without leaving the line.
    w.Marker(0xFFA0).TransformLengths(255, 1).Quantization(1);
    w.Huffman({StreamWriter::PlainTable(0)}).Frame(20, 20).Block(0).Data({{200}}).Marker(0xFFA1);
    cases.push_back({"filters longer than the lines", w.bytes, 0});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // Decode also checks the pixel pointer, so each failing case proves too that no buffer is
    // handed out.
    const Decoded d = Decode(c.stream);
    EXPECT_EQ(d.code, c.code);
  }
}

TEST(WsqDecode, FrameSizes) {
  struct Case {
    int width, height, code;
  };
  // A side of 17 is accepted and 16 is not, in either direction. 65535 x 2 gives 7 because of its
  // short side, while 65535 x 16385 = 1073790975 pixels gives 3 for being too large. 65535 x 65535
  // does not fit a signed 32-bit int, so the size check must not be fooled by a wrapped product.
  const Case cases[] = {
      {17, 17, 0},       {17, 300, 0},     {300, 17, 0},   {16, 64, 7},
      {64, 16, 7},       {1, 1, 7},        {0, 20, 7},     {20, 0, 7},
      {2, 65535, 7},     {65535, 2, 7},    {65535, 16385, 3}, {65535, 65535, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const Decoded d = Decode(Simple(c.width, c.height, {}));
    EXPECT_EQ(d.code, c.code);
    EXPECT_EQ(d.width, c.width);  // handed to the caller as soon as the header is read
    EXPECT_EQ(d.height, c.height);
    if (c.code == 0) {
      // No coefficients: every pixel is M + 0.5, truncated.
      for (uint8_t p : d.pixels) ASSERT_EQ(p, 128);
    }
  }
}

TEST(WsqDecode, ClampsAndRoundsSamples) {
  struct Case {
    int shiftScale, shift;
    uint8_t expected;
  };
  // With no coefficients a sample is the shift plus 0.5, cut to an integer. The scale counts
  // decimal places: 1004 with scale 1 is 100.4, plus 0.5 is 100.9, giving 100, while 1005 is 100.5
  // and reaches 101. A shift of 300 is clamped, and 255 becomes 255.5 and must stay 255 without
  // wrapping to 0.
  const Case cases[] = {{0, 300, 255}, {1, 1004, 100}, {1, 1005, 101}, {0, 0, 0}, {0, 255, 255}};
  for (const Case& c : cases) {
    StreamWriter w;
    w.Marker(0xFFA0).Transform().Quantization(1).Huffman({StreamWriter::PlainTable(0)});
    w.Frame(20, 20, c.shiftScale, c.shift).Block(0).Data({}).Marker(0xFFA1);
    const Decoded d = Decode(w.bytes);
    ASSERT_EQ(d.code, 0);
    for (uint8_t p : d.pixels) ASSERT_EQ(p, c.expected) << c.shift;
  }
  // A large negative coefficient in the lowest band (one sample at this size) drives every
  // sample far below 0; a large positive one far above 255.
  std::vector<Sym> low(1, Sym{104, 16, 60000});
  const Decoded dark = Decode(Simple(20, 20, low, 0));
  ASSERT_EQ(dark.code, 0);
  for (uint8_t p : dark.pixels) ASSERT_EQ(p, 0);
  // Symbol 103 carries a positive 16-bit value where 104 above carries a negative one.
  std::vector<Sym> high(1, Sym{103, 16, 60000});
  // With shift 0 an empty block would give 0 everywhere, so 255 can only come from the
  // coefficient.
  const Decoded bright = Decode(Simple(20, 20, high, 0));
  ASSERT_EQ(bright.code, 0);
  for (uint8_t p : bright.pixels) ASSERT_EQ(p, 255);
}

// Coefficients so large that the synthesis overflows to infinity and NaN still give bytes.
TEST(WsqDecode, OverflowingStreamGivesBytes) {
  StreamWriter w;
  w.Marker(0xFFA0).Transform();
  std::vector<uint8_t> dqt = {0, 0, 0};
  for (int band = 0; band < 64; ++band) {
    // The first 60 bands get the largest 16-bit step, 0xFFFF = 65535, with no decimal scaling, and
    // the last four get zero. Each band adds 6 bytes to the 3 in front, so the table has 3 + 64 *
    // 6 = 387.
    const uint8_t q = band < 60 ? 0xFF : 0;
    dqt.insert(dqt.end(), {0, q, q, 0, 0, 0});
  }
  w.Segment(0xFFA5, dqt).Huffman({StreamWriter::PlainTable(0)}).Frame(20, 20, 0, 128, 0, 65535);
  std::vector<Sym> syms;
  // Alternates between the largest negative and the largest positive 16-bit value, so terms of
  // both signs meet in the filter sums.
  for (int i = 0; i < 200; ++i) syms.push_back({i % 2 ? 103 : 104, 16, 65535});
  w.Block(0).Data(syms).Marker(0xFFA1);
  const Decoded d = Decode(w.bytes);
  // Only the code is checked, since the pixel values are not defined for such input. Decode has by
  // then copied the whole frame, so a full buffer was delivered.
  EXPECT_EQ(d.code, 0);
}

TEST(WsqHeader, ReadsTheFrameWithoutTheBlocks) {
  const Generated g = Generate("header", "--width 37 --height 26 --seed 11 --comments");
  FrameHeader h;
  // Returns nothing to test here; the fields themselves show whether the header was read. The
  // comments in the stream must be stepped over to reach it.
  WsqDecoder::ReadHeader(h, g.stream.data(), static_cast<int>(g.stream.size()));
  EXPECT_EQ(h.width, 37);
  EXPECT_EQ(h.height, 26);
  EXPECT_EQ(h.black, 0);
  EXPECT_EQ(h.white, 255);
  EXPECT_EQ(h.encoder, 2);
  EXPECT_EQ(h.software, 7);
  EXPECT_GT(h.scale, 0.0f);

  // The full decode gives the same header.
  FrameHeader full;
  unsigned char* px = nullptr;
  ASSERT_EQ(tnwsq::DecodeWsqFrame(g.stream.data(), static_cast<int>(g.stream.size()), full, px),
            0);
  ASSERT_NE(px, nullptr);
  // Called without the Decode helper, so the test has to release the buffer itself.
  std::free(px);
  EXPECT_EQ(full.width, h.width);
  EXPECT_EQ(full.height, h.height);
  EXPECT_EQ(full.shift, h.shift);
  EXPECT_EQ(full.scale, h.scale);

  // The blocks are not read: a stream cut inside them still gives its header, while the
  // full decode fails.
  std::vector<uint8_t> cut(g.stream.begin(), g.stream.end() - 40);
  FrameHeader h2;
  EXPECT_EQ(tnwsq::ReadWsqHeader(cut.data(), static_cast<int>(cut.size()), h2), 0);
  EXPECT_EQ(h2.width, 37);
  EXPECT_EQ(Decode(cut).code, 5);
  unsigned char* none = nullptr;
  FrameHeader h3;
  EXPECT_EQ(tnwsq::DecodeWsqFrame(cut.data(), static_cast<int>(cut.size()), h3, none), 5);
  EXPECT_EQ(none, nullptr);
  // The header is filled in although the decode failed, so a caller can still learn the size. The
  // pixel pointer stays null.
  EXPECT_EQ(h3.width, 37);

  // Reading only the header must report the same codes as a full decode: 5 for short data, 6 for a
  // misplaced marker, 7 for a frame below the minimum side and 3 for one that is too large.
  const auto code = [](const std::vector<uint8_t>& s) {
    FrameHeader fh;
    return tnwsq::ReadWsqHeader(s.data(), static_cast<int>(s.size()), fh);
  };
  EXPECT_EQ(code({0xFF, 0xA0, 0xFF}), 5);
  EXPECT_EQ(code({0xFF, 0xA0, 0xFF, 0xA3, 0, 3, 0}), 6);
  EXPECT_EQ(code(Simple(8, 8, {})), 7);
  EXPECT_EQ(code(Simple(65535, 65535, {})), 3);
}

// Every prefix and random byte changes of a few streams: codes only, no crash, no leak,
// no access outside the buffers.
TEST(WsqRobustness, PrefixesAndByteFlips) {
  std::vector<std::vector<uint8_t>> streams;
  streams.push_back(Generate("fuzz1", "--width 24 --height 19 --seed 21 --comments").stream);
  streams.push_back(Generate("fuzz2", "--width 18 --height 33 --seed 22 --q 0.5").stream);
  // A small stream made by hand, with 8-bit and 16-bit values, an 8-bit zero run and plain
  // symbols, so damage also hits the extra bits that follow a symbol.
  streams.push_back(Simple(20, 18, {{107}, {102, 8, 200}, {104, 16, 3000}, {105, 8, 40}, {7}}));
  tntest::Rng rng(2024);
  for (const auto& s : streams) {
    ASSERT_FALSE(s.empty());
    // The undamaged stream has to decode first; otherwise the failures demanded of its prefixes
    // would say nothing.
    ASSERT_EQ(Decode(s).code, 0);
    // Stops one byte short of the full stream. Even that longest prefix must fail, because the end
    // marker takes two bytes and half of it is not enough.
    for (size_t n = 0; n < s.size(); ++n) {
      std::vector<uint8_t> prefix(s.begin(), s.begin() + n);
      const Decoded d = Decode(prefix);
      // A cut stream must not pass as a complete picture, so any error code will do here, but not
      // 0.
      ASSERT_NE(d.code, 0) << "prefix " << n;
    }
    for (int round = 0; round < 600; ++round) {
      std::vector<uint8_t> m = s;
      // One to three bytes change, always starting from a fresh copy, so damage does not build up
      // over the rounds. The generator runs on from stream to stream, and its fixed seed makes a
      // failing round repeatable.
      const int flips = 1 + static_cast<int>(rng.below(3));
      for (int f = 0; f < flips; ++f) {
        const size_t at = rng.below(static_cast<uint32_t>(m.size()));
        m[at] = static_cast<uint8_t>(rng.below(256));
      }
      const Decoded d = Decode(m);
      // A changed byte may be harmless, so 0 is allowed along with the four error codes. Any other
      // value, including the -1 that Decode starts with, is a failure.
      ASSERT_TRUE(d.code == 0 || d.code == 3 || d.code == 5 || d.code == 6 || d.code == 7)
          << d.code;
    }
  }
}

}  // namespace
