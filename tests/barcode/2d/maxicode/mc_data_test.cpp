// MaxiCode error correction and data decoding below the sampler: zint's own module grid
// (--dump) read through the placement matrix, corrected over GF(64) and decoded; the
// carrier message of mode 2 with and without the "[)>" header; code-set details on hand-made
// codeword strings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "barcode/2d/maxicode/CMaxicodeDataDecoder.h"
#include "barcode/2d/maxicode/CMaxicodeDecoder.h"
#include "barcode/2d/maxicode/CMaxicodePlacementMatrix.h"
#include "barcode/2d/qr/CRawBytes.h"
#include "barcode/common/CBarcodeNgException.h"
#include "mc_test_support.h"

namespace {

using tnbc::CBinaryArray;
using tnbc::CMaxicodeDataDecoder;
using tnbc::CMaxicodeDecoder;
using tnbc::CMaxicodePlacementMatrix;
using tnbc::CRawBytes;

// zint's 33 rows of 30 modules (hex, most significant bit first) as the 864 codeword bits.
std::string DumpBits(const std::string& arguments) {
  const std::string out = tntest::RunOutput("zint -b 57 --dump " + arguments + " 2>/dev/null");
  std::istringstream lines(out);
  std::string line, bits(864, '0');
  int row = 0;
  while (std::getline(lines, line) && row < 33) {
    std::istringstream hex(line);
    std::string h;
    std::vector<int> modules;
    while (hex >> h) {
      const long v = std::strtol(h.c_str(), nullptr, 16);
      for (int b = 7; b >= 0; --b) modules.push_back((v >> b) & 1);
    }
    if (modules.size() < 30) return "";
    for (int k = 0; k < 30; ++k) {
      const int e = CMaxicodePlacementMatrix::m_ciPlacementMatrix[row][k];
      if (e >= 0) bits[static_cast<size_t>((e / 10) * 6 + e % 10)] = modules[static_cast<size_t>(k)] ? '1' : '0';
    }
    ++row;
  }
  return row == 33 ? bits : "";
}

struct Decoded {
  bool ok = false;
  int mode = 0;
  float confidence = 0;
  std::string value;
};

// Correction and the value as the decoder assembles it (codewords of the message bits).
Decoded DecodeBits(const std::string& bits) {
  Decoded d;
  CBinaryArray modules(bits);
  CBinaryArray message(0u);
  unsigned char mode = 0;
  if (CMaxicodeDecoder::GetCorrectedMessage(modules, mode, message, d.confidence) != 0) return d;
  d.mode = mode;
  std::vector<unsigned char> cw(message.m_uiBitCount / 6);
  for (size_t k = 0; k < cw.size(); ++k)
    for (unsigned b = 0; b < 6; ++b) cw[k] = static_cast<unsigned char>((cw[k] << 1) | (message.Get(6 * k + b) ? 1 : 0));
  CRawBytes value(144);
  if (mode == 2 || mode == 3) {
    d.ok = CMaxicodeDataDecoder::DecodePrimaryCodewords(cw.data(), value, mode) &&
           CMaxicodeDataDecoder::DecodeCodewords(cw.data() + 10, static_cast<unsigned>(cw.size() - 10), value);
  } else {
    d.ok = CMaxicodeDataDecoder::DecodeCodewords(cw.data() + 1, static_cast<unsigned>(cw.size() - 1), value);
  }
  d.value.assign(reinterpret_cast<const char*>(value.m_pucData), value.m_uiLength);
  return d;
}

std::string Codes(const std::vector<unsigned char>& cw, bool* ok) {
  CRawBytes value(144);
  *ok = CMaxicodeDataDecoder::DecodeCodewords(cw.data(), static_cast<unsigned>(cw.size()), value);
  return std::string(reinterpret_cast<const char*>(value.m_pucData), value.m_uiLength);
}

void FlipCodeword(std::string& bits, int codeword, int mask) {
  for (int b = 0; b < 6; ++b)
    if ((mask >> (5 - b)) & 1) bits[static_cast<size_t>(codeword * 6 + b)] ^= 1;  // '0' <-> '1'
}

TEST(McData, ZintModuleGridsCorrectAndDecode) {
  const std::string gs(1, '\x1d');
  const struct {
    const char* args;
    int mode;
    std::string value;
  } cases[] = {
      // Postal code 12345 (5 digits), country 840, class 001, then the secondary message.
      {"--mode=2 --primary=12345840001 -d 'Secondary message'", 2,
       "12345" + gs + "840" + gs + "001" + gs + "Secondary message"},
      {"--mode=3 --primary=AB12CD056999 -d 'x'", 3, "AB12CD" + gs + "056" + gs + "999" + gs + "x"},
      {"--mode=4 -d 'Standard symbol'", 4, "Standard symbol"},
      {"--mode=5 -d 'Enhanced correction'", 5, "Enhanced correction"},
  };
  for (const auto& c : cases) {
    const std::string bits = DumpBits(c.args);
    ASSERT_EQ(bits.size(), 864u) << c.args;
    const Decoded d = DecodeBits(bits);
    EXPECT_TRUE(d.ok) << c.args;
    EXPECT_EQ(d.mode, c.mode) << c.args;
    EXPECT_FLOAT_EQ(d.confidence, 100.0f) << c.args;
    // Padding ends the message: nothing behind the data.
    EXPECT_EQ(d.value, c.value) << c.args;
  }
}

TEST(McData, CorrectionsAndConfidence) {
  const std::string clean = DumpBits("--mode=4 -d 'Correct me'");
  ASSERT_EQ(clean.size(), 864u);
  const struct {
    std::vector<std::pair<int, int>> flips;  // codeword, bit mask
    bool ok;
    float confidence;
  } cases[] = {
      {{}, true, 100.0f},
      // Two primary codewords corrected: 18 of 20 sound.
      {{{3, 0x21}, {14, 0x3F}}, true, 90.0f},
      // One codeword in each secondary block: 100 x 61/62 x 61/62.
      {{{20, 0x01}, {21, 0x10}}, true, 100.0f * (6100.0f / 62.0f / 100.0f) * (6100.0f / 62.0f / 100.0f)},
      // Six primary codewords exceed its ten check codewords' reach.
      {{{0, 1}, {2, 1}, {4, 1}, {6, 1}, {8, 1}, {10, 1}}, false, 0.0f},
      // Eleven codewords of block A (every other codeword from 20) exceed its 20 checks.
      {{{20, 7}, {22, 7}, {24, 7}, {26, 7}, {28, 7}, {30, 7}, {32, 7}, {34, 7}, {36, 7}, {38, 7}, {40, 7}},
       false, 0.0f},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    std::string bits = clean;
    for (const auto& f : cases[i].flips) FlipCodeword(bits, f.first, f.second);
    const Decoded d = DecodeBits(bits);
    EXPECT_EQ(d.ok, cases[i].ok) << i;
    EXPECT_NEAR(d.confidence, cases[i].confidence, 0.01f) << i;
    if (cases[i].ok) EXPECT_EQ(d.value, "Correct me") << i;
  }
}

TEST(McData, PrimaryMessageDigitCountAndHeader) {
  const std::string bits = DumpBits("--mode=2 --primary=12345840001 -d 'S'");
  ASSERT_EQ(bits.size(), 864u);
  CBinaryArray modules(bits), message(0u);
  unsigned char mode = 0;
  float confidence = 0;
  ASSERT_EQ(CMaxicodeDecoder::GetCorrectedMessage(modules, mode, message, confidence), 0);
  std::vector<unsigned char> cw(10);
  for (size_t k = 0; k < 10; ++k)
    for (unsigned b = 0; b < 6; ++b) cw[k] = static_cast<unsigned char>((cw[k] << 1) | (message.Get(6 * k + b) ? 1 : 0));
  {
    CRawBytes value(144);
    ASSERT_TRUE(CMaxicodeDataDecoder::DecodePrimaryCodewords(cw.data(), value, 2));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.m_pucData), value.m_uiLength),
              "12345\x1d" "840\x1d" "001\x1d");
    CRawBytes other(144);
    EXPECT_FALSE(CMaxicodeDataDecoder::DecodePrimaryCodewords(cw.data(), other, 4)) << "modes 2 and 3 only";
  }
  // The digit count: the 6-bit field behind the 30-bit number (bits are counted from the
  // least significant one, after the 4 mode bits): the upper two bits of codeword 5 and the
  // lower four of codeword 6. zint wrote 5 there.
  ASSERT_EQ((cw[5] >> 4) | ((cw[6] & 15) << 2), 5);
  for (unsigned char count : {9, 10, 63}) {
    std::vector<unsigned char> changed = cw;
    changed[5] = static_cast<unsigned char>((cw[5] & 15) | ((count & 3) << 4));
    changed[6] = static_cast<unsigned char>((cw[6] & 48) | (count >> 2));
    CRawBytes value(144);
    EXPECT_EQ(CMaxicodeDataDecoder::DecodePrimaryCodewords(changed.data(), value, 2), count <= 9) << int(count);
    if (count == 9) EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.m_pucData), 9), "000012345");
  }
}

TEST(McData, CodeSetsShiftsLatchesAndNumericShift) {
  const struct {
    std::vector<unsigned char> cw;
    bool ok;
    std::string value;
    const char* why;
  } cases[] = {
      {{}, true, "", "nothing to decode"},
      {{1, 2, 3, 33, 4, 5}, true, "ABC", "codeword 33 ends the message"},
      // Numeric shift over the last five codewords: 30 bits 0x075BCD15 = 123456789.
      {{1, 31, 7, 22, 60, 52, 21}, true, "A123456789", "numeric shift at the end"},
      {{31, 63, 63, 63, 63, 63}, true, "073741823", "30 bits above 10^9 keep nine digits"},
      {{1, 31, 7, 22, 60, 52}, false, "A", "numeric shift short of five codewords"},
      {{60, 60, 1, 2, 58, 1}, true, "\xC1\xC2" "A", "60, 60 latch to set C; 58 back to A"},
      {{60, 5, 1}, true, "\xC5" "A", "a single 60 shifts one character"},
      {{63, 1, 59, 1, 2, 63, 3}, true, "aAbC", "latch B, shift A, latch A"},
      {{61, 61, 1, 2, 62, 3}, true, "\xE1\xE2\x03", "latch D, shift E"},
      {{62, 62, 1, 30, 58, 2}, true, "\x01\x1b" "B", "latch E, ESC"},
      {{59}, false, "", "a shift with nothing behind it"},
      {{63, 56, 1, 2, 3}, true, "AB" "c", "two characters of set A from set B"},
      {{63, 57, 1, 2, 3, 4}, true, "ABC" "d", "three characters of set A from set B"},
      {{60, 60, 33, 58, 33}, true, "\xDC", "33 is a character in set C"},
  };
  for (const auto& c : cases) {
    bool ok = false;
    const std::string value = Codes(c.cw, &ok);
    EXPECT_EQ(ok, c.ok) << c.why;
    if (c.ok) EXPECT_EQ(value, c.value) << c.why;
  }
  unsigned char digits[6];
  CMaxicodeDataDecoder::GetSequence(42, 6, digits);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(digits), 6), "000042");
}

// The record's value field holds 144 bytes; anything longer is refused with 16, which the
// decoder turns into a failed read of the symbol.
TEST(McData, FullValueThrows16) {
  std::vector<unsigned char> cw;
  for (int i = 0; i < 16; ++i) cw.insert(cw.end(), {31, 0, 0, 0, 0, 1});  // 16 x 9 digits = 144
  bool ok = false;
  EXPECT_EQ(Codes(cw, &ok).size(), 144u);
  EXPECT_TRUE(ok);
  cw.push_back(1);
  try {
    Codes(cw, &ok);
    ADD_FAILURE() << "no exception";
  } catch (const tnbc::CBarcodeNgException& e) {
    EXPECT_EQ(e.GetCode(), 16);
  }
}

}  // namespace
