// Hand-made bit streams for the decoder's rules: EOL recognition, the tag bit, changing
// elements, pass, extension and EOL modes, damaged rows, byte alignment; then the driver's
// destination handling and its refusal of unusable arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "imageplug/codecs/builtin/fax/fax_exports.h"
#include "tests/imageplug/codecs/fax/fax_test_helpers.h"

namespace {

// Prefill for destinations. None of the rows expected here contains this byte, so finding it means
// that nothing was written there.
constexpr uint8_t kUntouched = 0xAB;

// Packs a string of '0' and '1' (other characters ignored) most significant bit first.
std::vector<uint8_t> Bits(const std::string& text) {
  // The spaces and bars in the streams only group codes for the reader. The last byte is filled up
  // with zeros, and the decoder sees these as data: "00110101 10" becomes 0x35 0x80, with six
  // zeros after the last code. Such a tail makes no further row, because a row needs a 1 bit
  // somewhere ahead.
  std::vector<uint8_t> bytes;
  int n = 0;
  for (char c : text) {
    if (c != '0' && c != '1') continue;
    if (n % 8 == 0) bytes.push_back(0);
    if (c == '1') bytes.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
    ++n;
  }
  return bytes;
}

// One stream with its options and expected picture. A height above the number of lines in `rows`
// checks that decoding stops when the data does, and an empty `rows` means that no row may be
// written at all.
struct BitCase {
  const char* why;
  const char* bits;
  int columns;
  int32_t k;
  int32_t endOfLine;
  int32_t byteAlign;
  int height;
  const char* rows;  // the rows written, '#' black, one line each; the others stay untouched
};

// Codes used: white 0 00110101, 2 0111, 3 1000, 4 1011, 6 1110, 8 10011, 11 01000,
// 19 0001100; black 1 010, 3 10, 4 011, 5 0011, 8 000101, 40 000001101100.
// Modes: V0 1, VL3 0000010, horizontal 001, pass 0001, extension 0000001, EOL 0000000.
const BitCase kBitCases[] = {
    {"eleven zeros and a one before the first row are an EOL", "00000000000 1 | 0111 10 1000",
     8, 0, 0, 0, 1, "..###..."},
    {"more zeros make a longer EOL", "0000000000000000000 1 | 0111 10 1000", 8, 0, 0, 0, 1,
     "..###..."},
    {"ten zeros and a one are data: the white code fails after twelve bits, the row skips "
     "past the next 1 bit, and the bits after it make the next row",
     "0000000000 1 | 0111 10 1000", 8, 0, 0, 0, 4, "........\n......##"},
    {"the end of data cuts a row short; the row is still returned",
     "1000 000", 8, 0, 0, 0, 2, "........"},
    {"a source of zero bits holds no row", "0000000000000000", 8, -1, 0, 0, 2, ""},
    {"an EOL that ends the source holds no row", "000000000000000 1", 8, -1, 0, 0, 2, ""},
    {"tag 0 decodes two-dimensionally, the first row against a white row; tag 1 "
     "one-dimensionally",
     "0 001 0111 10 1 | 0 1 1 1 | 1 1000 011 0111", 8, 4, 0, 0, 3,
     "..###...\n..###...\n...####."},
    {"VL3 at the start of a row under a reference black from pixel 0 gives a1 = -3 and ends "
     "the row",
     "001 00110101 000101 | 0000010 | 001 0111 010 1", 8, -1, 0, 0, 3,
     "########\n........\n..#....."},
    {"pass mode keeps a0's colour (white: nothing filled, black: filled to b2)",
     "001 1011 011 1 | 0001 001 0111 10 1 | 1 0001", 16, -1, 0, 0, 3,
     "....####........\n..........###...\n..........######"},
    {"the extension code skips its three bits", "0000001 111 001 0111 10 1", 8, -1, 0, 0, 1,
     "..###..."},
    {"an EOL inside a two-dimensional row ends it twelve bits on",
     "001 0111 10 000000000001 | 1 1 1", 8, -1, 0, 0, 2, "..###...\n..###..."},
    {"one-dimensional: a code that fails keeps the runs before it and skips to after the next "
     "1 bit",
     "0111 10 000000000000 0001 | 0111 10 01000", 16, 0, 0, 0, 2,
     "..###...........\n..###..........."},
    {"two-dimensional: a failed run keeps the runs before it, and the row is the next "
     "reference",
     "001 0111 10 001 000000000000 | 1 1 1", 8, -1, 0, 0, 2, "..###...\n..###..."},
    {"horizontal mode at the row start: the first run is counted one longer before it is "
     "tested, so a failed white code (-1) still gives a run of 0 and decoding goes on",
     "001 000000000000 10 1", 8, -1, 0, 0, 1, "##......"},
    {"byte alignment skips the zeros up to the boundary", "10011 000 | 0111 10 1000", 8, 0, 0,
     1, 2, "........\n..###..."},
    {"a 1 bit before the boundary turns alignment off for every later row",
     "10011 | 1000 0011 | 0001100 | 0111 10 1000", 8, 0, 0, 1, 4,
     "........\n...#####\n........\n..###..."},
    {"with the end-of-line flag the EOL after a row is consumed before byte alignment "
     "(alignment first would leave seven zeros and a one, not an EOL)",
     "0111 10 1000 0000000000000 1 | 1000 0011", 8, 0, 1, 1, 2, "..###...\n...#####"},
};

// The ten-zeros case shows how to trace a stream. The white code takes twelve bits, up to the 0 of
// 0111, and fails; the skip then takes the next 1. What is left starts 1110 10, white 6 and black
// 3, which is cut at column 8 and gives "......##". Only zeros follow, so rows three and four stay
// untouched.
TEST(FaxDecoderRulesTest, HandMadeStreams) {
  for (const BitCase& c : kBitCases) {
    SCOPED_TRACE(c.why);
    const std::vector<uint8_t> src = Bits(c.bits);
    const uint32_t pitch = faxtest::RowPitch(c.columns);
    std::vector<uint8_t> dst(static_cast<size_t>(pitch) * c.height, kUntouched);
    // A return of 0 does not show that anything was decoded, since refused arguments return 0 as
    // well; the checks on dst below carry the test.
    EXPECT_EQ(TOVANIC_LoadFAX(src.data(), c.columns, c.height, dst.data(), pitch, c.k, 0, 0,
                              static_cast<uint32_t>(src.size()), c.endOfLine, c.byteAlign),
              0);
    const std::string want = c.rows;
    // Lines are joined without a final newline, so "........\n......##" has one newline and counts
    // as two rows. The empty string needs its own case, or it would count as one.
    const int written = want.empty() ? 0 : static_cast<int>(std::count(want.begin(), want.end(), '\n')) + 1;
    EXPECT_EQ(faxtest::RowsAsText(dst, pitch, c.columns, written), want);
    // Starts at the first byte after the last expected row, so an extra row, even an all-white
    // one, is caught.
    for (size_t i = static_cast<size_t>(written) * pitch; i < dst.size(); ++i) {
      ASSERT_EQ(dst[i], kUntouched) << "byte " << i << " past the decoded rows";
    }
  }
}

TEST(FaxDecoderRulesTest, PaddingIsWhite) {
  // Three black pixels: the rest of the byte and the padding to 32 bits are set.
  const std::vector<uint8_t> src = Bits("00110101 10");
  // Starts at zero, which reads as black, so the white bits expected below must have been written
  // by the decoder.
  uint8_t dst[4] = {0, 0, 0, 0};
  TOVANIC_LoadFAX(src.data(), 3, 1, dst, 4, 0, 0, 0, static_cast<uint32_t>(src.size()), 0, 0);
  // A row begins with a white run, here of length 0, then black 3: bits 000 followed by five white
  // ones give 0x1F.
  EXPECT_EQ(dst[0], 0x1F);
  EXPECT_EQ(dst[1], 0xFF);
  EXPECT_EQ(dst[2], 0xFF);
  EXPECT_EQ(dst[3], 0xFF);
}

TEST(FaxDecoderRulesTest, DestinationPitch) {
  // Two all-black rows of 40 pixels (a padded row is 8 bytes).
  const std::vector<uint8_t> src = Bits("00110101 000001101100 00110101 000001101100");
  {
    SCOPED_TRACE("a shorter destination row takes only its own length");
    // The size matters: a full 8-byte second row would end at byte 13 of 10. Padding spilled from
    // the first row into bytes 5 to 7 could be hidden by the second row, so the allocation has to
    // expose an overrun.
    auto dst = std::make_unique<uint8_t[]>(10);  // exactly two rows of 5 bytes
    std::fill(dst.get(), dst.get() + 10, kUntouched);
    TOVANIC_LoadFAX(src.data(), 40, 2, dst.get(), 5, 0, 0, 0, static_cast<uint32_t>(src.size()),
                    0, 0);
    // 40 pixels fill exactly 5 bytes, so the white padding of the 8-byte row has no place here and
    // every byte is black.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(dst[i], 0x00) << i;
  }
  {
    SCOPED_TRACE("a longer destination row keeps its bytes past the decoded row");
    // Two rows 12 bytes apart: each takes 8 decoded bytes and leaves 4 alone.
    std::vector<uint8_t> dst(24, kUntouched);
    TOVANIC_LoadFAX(src.data(), 40, 2, dst.data(), 12, 0, 0, 0,
                    static_cast<uint32_t>(src.size()), 0, 0);
    // Five black bytes, three bytes of white padding up to 32-bit alignment, then the four bytes
    // that belong to the caller.
    const std::vector<uint8_t> row = {0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                                      kUntouched, kUntouched, kUntouched, kUntouched};
    EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + 12), row);
    EXPECT_EQ(std::vector<uint8_t>(dst.begin() + 12, dst.end()), row);
  }
}

// Arguments that give no usable row length, no rows or no buffers: nothing is decoded.
TEST(FaxDecoderRulesTest, UnusableArgumentsDecodeNothing) {
  const std::vector<uint8_t> src = Bits("001 0111 10 1");  // one Group 4 row "..###..."
  const uint32_t size = static_cast<uint32_t>(src.size());
  // A nonzero `columns` takes the place of `width`, even of a negative one, and 0 falls back to
  // `width`. A negative `columns` is refused although the width is usable.
  struct Args {
    const char* why;
    int32_t width;
    int32_t height;
    int32_t columns;
    bool decodes;
  };
  // INT_MAX - 30 is the smallest column count for which adding 31, as rounding up to 32 bits does,
  // passes INT_MAX.
  const Args cases[] = {
      {"width as columns", 8, 1, 0, true},
      {"columns over width", -5, 1, 8, true},
      {"columns and width 0", 0, 1, 0, false},
      {"negative width, columns 0", -8, 1, 0, false},
      {"negative columns", 8, 1, -8, false},
      {"padded row length overflows", 8, 1, INT_MAX, false},
      {"padded row length overflows (boundary)", 8, 1, INT_MAX - 30, false},
      {"height 0", 8, 0, 0, false},
      {"negative height", 8, -3, 0, false},
  };
  for (const Args& a : cases) {
    SCOPED_TRACE(a.why);
    uint8_t dst[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
    EXPECT_EQ(TOVANIC_LoadFAX(src.data(), a.width, a.height, dst, 4, -1, a.columns, 0, size, 0, 0),
              0);
    if (a.decodes) {
      // 0xC7 is 11000111, which is "..###..." with 0 for black.
      EXPECT_EQ(dst[0], 0xC7);
    } else {
      for (uint8_t b : dst) EXPECT_EQ(b, kUntouched);
    }
  }
  uint8_t dst[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
  // The size stays nonzero, so the null pointer alone must stop the decoder.
  EXPECT_EQ(TOVANIC_LoadFAX(nullptr, 8, 1, dst, 4, -1, 0, 0, size, 0, 0), 0);
  EXPECT_EQ(dst[0], kUntouched) << "no source";
  // With no destination to look at, this checks only the return value and that the call comes
  // back.
  EXPECT_EQ(TOVANIC_LoadFAX(src.data(), 8, 1, nullptr, 4, -1, 0, 0, size, 0, 0), 0);
  EXPECT_EQ(TOVANIC_LoadFAX(src.data(), 8, 1, dst, 4, -1, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(dst[0], kUntouched) << "empty source";
}

}  // namespace
