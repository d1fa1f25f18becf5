// QR data decoding: segments built bit by bit, and zint symbols of every data mode read
// through the exports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "barcode/2d/qr/CQrDataDecoder.h"
#include "qr_test_support.h"

namespace {

using tnbc::CQrDataDecoder;
using tnbc::CRawBytes;

// Bits appended most significant first, packed into 8-bit codewords (zero padded).
struct Bits {
  std::vector<int> bits;
  // Takes the low `count` bits of `value` and returns the object, so a stream can be written as
  // one chain of fields.
  Bits& Add(unsigned value, unsigned count) {
    for (unsigned i = count; i-- > 0;) bits.push_back((value >> i) & 1);
    return *this;
  }
  // Bit i goes to codeword i / 8 under the mask 0x80 >> (i % 8), so bit 10 sets 0x20 in codeword
  // 1. An incomplete last codeword is filled with zeros, and zero codewords follow up to
  // `minimum`.
  std::vector<unsigned> Codewords(unsigned minimum = 0) const {
    std::vector<unsigned> cw((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
      if (bits[i]) cw[i / 8] |= 0x80u >> (i % 8);
    while (cw.size() < minimum) cw.push_back(0);
    return cw;
  }
};

struct DecodeResult {
  int status;
  std::string value;
};

// Short streams are padded to four codewords. An FNC1 and ECI stream of 24 bits fills three, and
// the zero fourth then reads as the terminator.
DecodeResult Decode(const Bits& b, unsigned version = 1) {
  const std::vector<unsigned> cw = b.Codewords(4);
  CRawBytes value(7089);
  const int status = CQrDataDecoder::DecodeCodewords(cw.data(), static_cast<unsigned>(cw.size()), version, value);
  // Built with an explicit length, as the decoded bytes are not a C string and may hold zeros.
  return {status, std::string(reinterpret_cast<const char*>(value.m_pucData), value.m_uiLength)};
}

TEST(QrData, SegmentsAndPrefixes) {
  struct Case {
    const char* name;
    Bits bits;
    int status;
    std::string value;
  };
  // Expected values follow from the packing. Digits go in threes of 10 bits, with two left over in
  // 7: 012, 345, 67. An alphanumeric pair is 45 × first + second, so 2024 = 45 × 44 + 44 is the
  // last valid one. The two-byte ECI 0x83 0xE8 gives 3 × 256 + 232 = 1000. An FNC1 second value of
  // 165 stands for the letter 165 - 100 = 65, 'A'.
  const Case cases[] = {
      {"numeric", Bits().Add(1, 4).Add(8, 10).Add(12, 10).Add(345, 10).Add(67, 7).Add(0, 4), 0, "01234567"},
      {"numeric group 1000", Bits().Add(1, 4).Add(3, 10).Add(1000, 10), 5015, ""},
      {"alphanumeric 2024", Bits().Add(2, 4).Add(2, 9).Add(2024, 11).Add(0, 4), 0, "::"},
      {"alphanumeric 2025", Bits().Add(2, 4).Add(2, 9).Add(2025, 11), 5015, ""},
      {"alphanumeric single 45", Bits().Add(2, 4).Add(1, 9).Add(45, 6), 5015, ""},
      {"byte", Bits().Add(4, 4).Add(2, 8).Add(0xC3, 8).Add(0xA9, 8).Add(0, 4), 0, "\xC3\xA9"},
      {"kanji 0", Bits().Add(8, 4).Add(1, 8).Add(0, 13).Add(0, 4), 0, "\x81\x40"},
      {"hanzi 0 and 960", Bits().Add(13, 4).Add(1, 4).Add(2, 8).Add(0, 13).Add(960, 13).Add(0, 4), 0,
       "\xA1\xA1\xB0\xA1"},
      {"hanzi other subset", Bits().Add(13, 4).Add(2, 4).Add(1, 8).Add(0, 13), 5015, ""},
      {"eci 26 then bytes", Bits().Add(7, 4).Add(26, 8).Add(4, 4).Add(1, 8).Add('A', 8).Add(0, 4), 0,
       "]Q2\\000026A"},
      {"eci two bytes", Bits().Add(7, 4).Add(0x80 | 0x3, 8).Add(0xE8, 8).Add(0, 4), 0, "]Q2\\001000"},
      {"fnc1 first", Bits().Add(5, 4).Add(1, 4).Add(2, 10).Add(42, 7).Add(0, 4), 0, "]Q342"},
      {"fnc1 first then eci", Bits().Add(5, 4).Add(7, 4).Add(26, 8).Add(4, 4).Add(1, 8).Add('x', 8), 0,
       "]Q4\\000026x"},
      {"fnc1 second 37", Bits().Add(9, 4).Add(37, 8).Add(4, 4).Add(1, 8).Add('z', 8), 0, "]Q537z"},
      {"fnc1 second 165", Bits().Add(9, 4).Add(165, 8).Add(0, 4), 0, "]Q5A"},
      {"fnc1 second with eci", Bits().Add(9, 4).Add(37, 8).Add(7, 4).Add(3, 8), 0, "]Q637\\000003"},
      {"structured append", Bits().Add(3, 4).Add(0x12, 8).Add(0x34, 8), 5016, ""},
      {"count past the data", Bits().Add(4, 4).Add(200, 8).Add(1, 8), 5015, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodeResult r = Decode(c.bits);
    EXPECT_EQ(r.status, c.status);
    // For failing streams only the status is checked, so their expected value is left empty.
    if (c.status == 0) {
      EXPECT_EQ(r.value, c.value);
    }
  }
}

TEST(QrData, CountLengthsFollowTheVersion) {
  // Byte count: 8 bits up to version 9, 16 from version 10.
  EXPECT_EQ(Decode(Bits().Add(4, 4).Add(1, 16).Add('k', 8), 10).value, "k");
  // From version 27 a numeric count takes 14 bits; a single leftover digit takes 4.
  EXPECT_EQ(Decode(Bits().Add(1, 4).Add(1, 14).Add(7, 4), 27).value, "7");
}

TEST(QrData, MicroStreams) {
  // M1 has no mode field: 3 bits of count, 10 for the digits and a 3-bit terminator, filled up to
  // 20 bits.
  const std::vector<unsigned> m1 = Bits().Add(3, 3).Add(123, 10).Add(0, 3).Add(0, 4).Codewords();
  CRawBytes value(64);
  // The size is passed in bits, as the last of the three codewords is only half used.
  EXPECT_EQ(CQrDataDecoder::DecodeMicroCodewords(m1.data(), 20, 1, value), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(value.m_pucData), value.m_uiLength), "123");
}

TEST(QrData, FullValueThrows16) {
  const std::vector<unsigned> cw = Bits().Add(4, 4).Add(3, 8).Add('a', 8).Add('b', 8).Add('c', 8).Codewords();
  // Room for two bytes while the stream holds three: the overflow must arrive as an exception, not
  // as a status.
  CRawBytes value(2);
  try {
    CQrDataDecoder::DecodeCodewords(cw.data(), static_cast<unsigned>(cw.size()), 1, value);
    FAIL() << "no exception";
  } catch (const tnbc::CBarcodeNgException& e) {
    EXPECT_EQ(e.GetCode(), 16);
  }
}

TEST(QrData, ZintModesThroughTheScanner) {
  struct Case {
    const char* arguments;
    std::string expected;
  };
  const Case cases[] = {
      {"--eci=26 -d 'caf\xC3\xA9'", "]Q2\\000026caf\xC3\xA9"},
      {"--gs1 -d '[01]12345678901231'", "]Q30112345678901231"},
      {"-d '\xE6\xBC\xA2\xE5\xAD\x97'", "\x8A\xBF\x8E\x9A"},  // Kanji mode: Shift JIS bytes
      {"-d 'MIXED 123 abc'", "MIXED 123 abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    tntest::Dib dib;
    ASSERT_TRUE(tntest::DibFromZint(std::string("-b 58 --quietzones --scale=1 ") + c.arguments, &dib));
    const qrtest::Scan scan = qrtest::ScanOnce(dib);
    ASSERT_EQ(scan.status, 0);
    ASSERT_EQ(scan.results.size(), 1u);
    EXPECT_EQ(scan.results[0].value, c.expected);
  }
}

TEST(QrData, StructuredAppendIsNotDecodedButLocated) {
  tntest::Dib dib;
  ASSERT_TRUE(tntest::DibFromZint("-b 58 --quietzones --scale=1 --structapp=1,2 -d 'Part one'", &dib));
  // The scanner is created here, as its possible locations are read after the scan; it is freed at
  // the end.
  void* scanner = TNBARCODEQRREADER_NewBarScanner();
  const qrtest::Scan scan = qrtest::ScanDib(scanner, dib, 0, 0);
  // DecodeCodewords answers 5016 for such a stream, but the scan itself still succeeds, with no
  // result.
  EXPECT_EQ(scan.status, 0);
  EXPECT_TRUE(scan.results.empty());
  ASSERT_GE(TNBARCODEQRREADER_GetPossibleLocationsCount(scanner), 1u);
  int32_t l = 0, t = 0, w = 0, h = 0, kind = -1;
  TNBARCODEQRREADER_GetPossibleLocationRoi(scanner, 0, &l, &t, &w, &h, &kind);
  EXPECT_EQ(kind, 1);
  // The quiet zone is 4 modules, drawn at 2 pixels each, so the symbol starts at 8; the tolerance
  // is one module.
  EXPECT_NEAR(l, 8, 2);
  EXPECT_NEAR(t, 8, 2);
  TNBARCODEQRREADER_FreeQRScanner(scanner);
}

}  // namespace
