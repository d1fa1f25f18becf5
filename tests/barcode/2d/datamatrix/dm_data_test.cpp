// DataMatrix data decoding: codeword sequences of every encodation decoded directly, and
// symbols written by dmtxwrite (one per forced encodation) and zint (GS1, ECI, macros,
// structured append) read through the exports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "barcode/2d/datamatrix/CDmDataDecoder.h"
#include "barcode/common/CBarcodeNgException.h"
#include "dm_test_support.h"

namespace {

using tnbc::CCodewords;
using tnbc::CDmDataDecoder;
using tnbc::CRawBytes;

// The 255-state randomizing of ISO/IEC 16022 for the codeword at position `n` (from 1).
unsigned char Randomized(unsigned value, unsigned n) {
  // Adds a position-dependent offset from 1 to 255, modulo 256: at position 2, 149 * 2 % 255 + 1
  // is 44, so a length of 0 is stored as 44. A wrong position yields a different byte, so callers
  // must count every codeword from the start of the symbol.
  return static_cast<unsigned char>((value + (149 * n) % 255 + 1) % 256);
}

// Codewords with a Base 256 field (latch at index `at`): the length byte and data
// randomized by their positions.
std::vector<unsigned char> WithBase256(std::vector<unsigned char> head, const std::string& bytes,
                                       std::vector<unsigned char> tail = {}) {
  // The latch goes in first, so that `head.size() + 1` is then the 1-based position of the length
  // byte. With head {66}, the length lands at position 3, and a length of 2 is stored as 195.
  head.push_back(231);
  // Writes the one-byte form of the length only; a field of 250 bytes or more needs two length
  // codewords and is built by hand in the test below.
  head.push_back(Randomized(static_cast<unsigned>(bytes.size()), static_cast<unsigned>(head.size()) + 1));
  for (unsigned char b : bytes) head.push_back(Randomized(b, static_cast<unsigned>(head.size()) + 1));
  // The tail is appended as it is, because randomizing stops at the last byte the length covers.
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Outcome of one direct decode; `value` is compared only when `status` is 0.
struct Decoded {
  int status;
  std::string value;
};

Decoded Decode(const std::vector<unsigned char>& codewords) {
  CRawBytes value(3117);
  const int status = CDmDataDecoder::DecodeCodewords(CCodewords(codewords.data(), static_cast<unsigned>(codewords.size())), value);
  // Built from pointer and length, so zero bytes in the decoded data do not cut the string short.
  return {status, std::string(reinterpret_cast<const char*>(value.m_pucData), value.m_uiLength)};
}

TEST(DmData, CodewordSequences) {
  // The literal is split because a hex escape would otherwise swallow the digits 05 that follow
  // it.
  const std::string m05 = "[)>\x1E" "05\x1D";
  const std::string m06 = "[)>\x1E" "06\x1D";
  const std::string trailer = "\x1E\x04";
  // The stored length 3 of this field unrandomizes to 215, beyond the data.
  std::vector<unsigned char> storedLength = {231, 3};
  for (unsigned char b : std::string("xyz")) storedLength.push_back(Randomized(b, static_cast<unsigned>(storedLength.size()) + 1));
  // A length of 0 means the field takes all remaining codewords, so no tail can follow it.
  std::vector<unsigned char> toTheEnd = {231, Randomized(0, 2)};
  for (unsigned char b : std::string("end")) toTheEnd.push_back(Randomized(b, static_cast<unsigned>(toTheEnd.size()) + 1));
  const std::string long300(300, 'q');
  // Lengths from 250 up take two codewords, (first - 249) * 250 + second: here 1 * 250 + 50 = 300.
  // Both are randomized, at positions 2 and 3, so the data starts at position 4.
  std::vector<unsigned char> twoByteLength = {231, Randomized(250, 2), Randomized(50, 3)};
  for (unsigned char b : long300) twoByteLength.push_back(Randomized(b, static_cast<unsigned>(twoByteLength.size()) + 1));
  struct Case {
    const char* name;
    std::vector<unsigned char> codewords;
    // 0 for a decoded sequence, 5008 for one refused as malformed.
    int status;
    std::string value;
  };
  // C40, Text and X12 pack three values into two codewords as 1600a + 40b + c + 1: 89, 233 is
  // 23017, which gives 14, 15, 16, or ABC in C40, while 253, 255 gives a first value of 40, which
  // is out of range. EDIFACT packs four 6-bit values into three codewords: 4, 39, 192 gives 1, 2,
  // 31, 0, where 31 is the unlatch. An unlatch in the second value ends inside the second
  // codeword, so ASCII resumes at the third. A two-codeword ECI is (first - 128) * 254 + second -
  // 1 + 127, so 129, 1 gives 381.
  const Case cases[] = {
      // ASCII
      {"characters, digit pairs, pad", {73, 106, 130, 229, 129, 66}, 0, "Hi0099"},
      {"codeword 0 is byte 255", {0}, 0, "\xFF"},
      {"upper shift 66", {235, 66}, 0, "\xC1"},
      {"upper shift of 0", {235, 0}, 5008, ""},
      {"upper shift at the end", {66, 235}, 5008, ""},
      {"242 and above are malformed", {66, 242}, 5008, ""},
      {"a macro codeword inside the data", {66, 236}, 5008, ""},
      // FNC1, macros, structured append, reader programming
      {"FNC1 first then 01", {232, 131}, 0, "]d201"},
      {"FNC1 between fields", {66, 232, 67}, 0, std::string("A\x1D") + "B"},
      {"05 macro ending with pads", {236, 66, 129, 160}, 0, m05 + "A" + trailer},
      {"05 macro filling the symbol", {236, 66, 67}, 0, m05 + "AB" + trailer},
      {"06 macro", {237, 131}, 0, m06 + "01" + trailer},
      {"structured append then data", {233, 0x21, 17, 42, 66, 67}, 0, "AB"},
      {"structured append cut short", {233, 0x21, 17}, 5008, ""},
      {"reader programming then data", {234, 66}, 0, "A"},
      // C40 and Text
      {"C40 ABC, unlatch, ASCII", {230, 89, 233, 254, 101}, 0, "ABCd"},
      {"254 at the start of C40", {230, 254, 66}, 0, "A"},
      {"one codeword left in C40 is ASCII", {230, 89, 233, 66}, 0, "ABCA"},
      {"C40 shift 2 FNC1", {230, 10, 135}, 0, "\x1D" "A"},
      {"C40 upper shift", {230, 10, 255}, 0, "\xC1"},
      {"C40 first value above 39", {230, 253, 255}, 5008, ""},
      {"Text abc", {239, 89, 233}, 0, "abc"},
      // X12, EDIFACT
      {"X12 CR * >", {238, 0, 43}, 0, "\r*>"},
      {"X12 unlatch", {238, 89, 233, 254, 66}, 0, "ABCA"},
      {"EDIFACT A B unlatch, then ASCII", {240, 4, 39, 192, 68}, 0, "ABC"},
      {"EDIFACT unlatch in the second value", {240, 5, 240, 68}, 0, "AC"},
      {"EDIFACT with two codewords left: ASCII", {240, 4, 39}, 0, "\x03&"},
      // Base 256
      {"Base 256 then ASCII", WithBase256({66}, "\x01\xFF", {67}), 0, "A\x01\xFF" "B"},
      {"Base 256 stored length", storedLength, 0, "xyz"},
      {"Base 256 length 0 runs to the end", toTheEnd, 0, "end"},
      {"Base 256 two length bytes", twoByteLength, 0, long300},
      {"Base 256 without a length", {66, 231}, 5008, ""},
      {"Base 256 longer than the data", {231, 200, 1}, 5008, ""},
      // ECI
      {"ECI 241 27", {241, 27, 66}, 0, "\\000026A"},
      {"ECI two codewords", {241, 129, 1}, 0, "\\000381"},
      {"ECI three codewords", {241, 192, 1, 1}, 0, "\\016383"},
      {"ECI 0", {241, 0}, 5008, ""},
      {"ECI at the end", {66, 241}, 5008, ""},
      {"ECI second codeword 255", {241, 130, 255}, 5008, ""},
  };
  // A mismatch does not stop the loop, so one run reports every failing sequence, each under its
  // name from the trace.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Decode(c.codewords);
    EXPECT_EQ(d.status, c.status);
    if (c.status == 0) {
      EXPECT_EQ(d.value, c.value);
    }
  }
}

// Three ASCII codewords decode to three bytes but the buffer holds two. Overflow must surface as
// an exception, unlike malformed data, which comes back as a status.
TEST(DmData, ValueBeyondItsBufferThrows16) {
  const unsigned char codewords[] = {66, 67, 68};
  CRawBytes value(2);
  // Caught by hand so that the exception's code can be checked; an exception of another type
  // escapes the handler and fails the test too.
  try {
    CDmDataDecoder::DecodeCodewords(CCodewords(codewords, 3), value);
    FAIL() << "no exception";
  } catch (const tnbc::CBarcodeNgException& e) {
    EXPECT_EQ(e.GetCode(), 16);
  }
}

// Symbols made by the two encoders, read through the exports.
TEST(DmData, EncodersRoundTrip) {
  struct Case {
    const char* name;
    std::string file;  // symbol image
    std::string expected;
  };
  // The explicit length of 12 keeps the leading zero byte, at which a plain C string would end.
  const std::string binary("\x00\x01\x7F\x80\xFE\xFF bytes", 12);
  const std::string m05 = "[)>\x1E" "05\x1D";
  // Building this table runs the encoders, so all images exist before the first scan. In the GS1
  // row the leading FNC1 reads back as ]d2; no separator follows the fixed-length 01 field, while
  // the variable-length 10 field is closed by 0x1D. The structured append row expects the text
  // alone, without its sequence data.
  const Case cases[] = {
      {"dmtxwrite ASCII", dmtest::DmtxFile("Hello, World! 0123456789", "-e a -d 3 -m 6"), "Hello, World! 0123456789"},
      {"dmtxwrite C40", dmtest::DmtxFile("C40 DATA 2024 with lower", "-e c -d 3 -m 6"), "C40 DATA 2024 with lower"},
      {"dmtxwrite Text", dmtest::DmtxFile("text mode 42 And Caps", "-e t -d 3 -m 6"), "text mode 42 And Caps"},
      {"dmtxwrite X12", dmtest::DmtxFile("X12*DATA>0123 ABC\r", "-e x -d 3 -m 6"), "X12*DATA>0123 ABC\r"},
      {"dmtxwrite EDIFACT", dmtest::DmtxFile("EDIFACT:DATA/2024?=", "-e e -d 3 -m 6"), "EDIFACT:DATA/2024?="},
      {"dmtxwrite Base 256", dmtest::DmtxFile(binary, "-e 8 -d 3 -m 6"), binary},
      {"dmtxwrite 144x144", dmtest::DmtxFile(std::string(1500, 'A') + "end", "-s 144x144 -d 3 -m 6"),
       std::string(1500, 'A') + "end"},
      {"zint GS1", dmtest::ZintFile("--gs1 --quietzones --scale=1.5 -d '[01]09501101530003[10]ABC123[21]XYZ'"),
       "]d2010950110153000310ABC123\x1D" "21XYZ"},
      {"zint ECI 26", dmtest::ZintFile("--eci=26 --quietzones --scale=1.5 -d 'Gr\xC3\xBC\xC3\x9F" "e'"),
       "\\000026Gr\xC3\xBC\xC3\x9F" "e"},
      {"zint 05 macro", dmtest::ZintFile("--esc --quietzones --scale=1.5 -d '[)>\\R05\\G29ABC\\R\\E'"),
       m05 + "29ABC\x1E\x04"},
      {"zint structured append", dmtest::ZintFile("--structapp=1,2 --quietzones --scale=1.5 -d 'part one'"),
       "part one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty name counts as a failed encoder run and ends the whole test, so the remaining rows
    // are not read.
    ASSERT_FALSE(c.file.empty());
    tntest::Dib dib;
    // The size check comes first because `size() - 4` would wrap around for a shorter name and
    // make `compare` throw. BMP files are loaded directly; other formats are converted first.
    if (c.file.size() > 4 && c.file.compare(c.file.size() - 4, 4, ".bmp") == 0) {
      ASSERT_TRUE(tntest::LoadDibFromBmpFile(c.file, &dib));
    } else {
      ASSERT_TRUE(dmtest::DibFromConvert(tntest::Quote(c.file), &dib));
    }
    const dmtest::Scan scan = dmtest::ScanOnce(dib);
    ASSERT_EQ(scan.status, 0);
    // Must stay fatal: the next line indexes the first result, which does not exist when nothing
    // was read.
    ASSERT_EQ(scan.results.size(), 1u);
    EXPECT_EQ(scan.results[0].value, c.expected);
  }
}

}  // namespace
