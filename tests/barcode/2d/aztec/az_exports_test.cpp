// Aztec exports: the record layout and getters, AddBarcode with the host's scale and
// offset, refused handles, sources and arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "az_test_support.h"

namespace {

using tntest::Dib;

// Measures a field's byte distance from the start of a live record; an array such as value decays
// to the address of its first byte, so it can be passed without an ampersand.
ptrdiff_t OffsetOf(const CAztecBarcode& r, const void* field) {
  return static_cast<const char*>(field) - reinterpret_cast<const char*>(&r);
}

TEST(AzExports, RecordLayout) {
  CAztecBarcode r;
  // Hosts read the record by position, so moving a field breaks them. The eight 4-byte corner
  // coordinates fill bytes 8 to 39, and the gap from value at 44 to version at 3876 is 3832 bytes,
  // the length cap tested below.
  EXPECT_EQ(sizeof(CAztecBarcode), 3888u);
  EXPECT_EQ(OffsetOf(r, &r.x1), 8);
  EXPECT_EQ(OffsetOf(r, &r.y4), 36);
  EXPECT_EQ(OffsetOf(r, &r.length), 40);
  EXPECT_EQ(OffsetOf(r, r.value), 44);
  EXPECT_EQ(OffsetOf(r, &r.version), 3876);
  EXPECT_EQ(OffsetOf(r, &r.confidence), 3880);
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_GetVersion(), 1010);
}

TEST(AzExports, AddBarcodeScalesAndOffsets) {
  void* scanner = RUVEZERUZARAVUDORIRU_NewBarScanner();
  Dib blank(40, 40);
  RUVEZERUZARAVUDORIRU_SetDibSource(scanner, static_cast<DibSource*>(blank.data()));
  // AddBarcode needs the array a scan creates. The blank page leaves it empty, and the limit of 2
  // lets the third add below find it full.
  ASSERT_EQ(RUVEZERUZARAVUDORIRU_ScanBar(scanner, 2, 0), 0);
  CAztecBarcode host;
  host.x1 = 100.0f;
  host.y1 = 50.0f;
  host.x3 = -7.0f;
  host.y3 = 3.0f;
  host.length = 5;
  // Copies five letters without a terminator; length alone tells where the value ends.
  std::memcpy(host.value, "HELLO", 5);
  host.version = 12;
  host.confidence = 87;
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_AddBarcode(scanner, &host, 10, 20, 2.0f, 2.0f), 1);
  CAztecBarcode* r = RUVEZERUZARAVUDORIRU_GetBarcode(scanner, 0);
  ASSERT_NE(r, nullptr);
  // Each coordinate is divided by the scale, then moved by the offset and a half: 100 / 2 + 10 +
  // 0.5 = 60.5 and 50 / 2 + 20 + 0.5 = 45.5.
  EXPECT_EQ(r->x1, 60.5f);
  EXPECT_EQ(r->y1, 45.5f);
  // The getter drops the fraction, so the added half turns this into rounding to the nearest
  // pixel.
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_GetBarcodeX1(r), 60);
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_GetBarcodeY1(r), 45);
  EXPECT_EQ(r->x3, 7.0f);  // -3.5 + 10 + 0.5
  // The host never set x2 and y2, so this relies on a new record holding zeros: 0 / 2 + 10 + 0.5 =
  // 10.5, read as 10.
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_GetBarcodeX2(r), 10);
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_GetBarcodeY2(r), 20);
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_GetBarcodeLen(r), 5u);
  EXPECT_EQ(std::memcmp(RUVEZERUZARAVUDORIRU_GetBarcodeValue(r), "HELLO", 5), 0);
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_GetBarcodeVersion(r), 12);
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_GetBarcodeConfidence(r), 87);
  // Scales that are not positive finite numbers are refused; nothing is added.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // NaN fails every ordered comparison and -0.0 is not less than zero, so a plain "below zero"
  // test would let both through.
  const float bad[][2] = {{0.0f, 1.0f}, {1.0f, -2.0f}, {nan, 1.0f}, {1.0f, inf}, {-0.0f, 1.0f}};
  for (const auto& s : bad) EXPECT_EQ(RUVEZERUZARAVUDORIRU_AddBarcode(scanner, &host, 0, 0, s[0], s[1]), 0);
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_GetBarcodeCount(scanner), 1u);
  // A length beyond the value field is stored as the bytes copied.
  host.length = 100000;
  // Copying 100000 bytes would run past the 3888-byte host record, so the copy must be capped
  // before it starts.
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_AddBarcode(scanner, &host, 0, 0, 1.0f, 1.0f), 1);
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_GetBarcodeLen(RUVEZERUZARAVUDORIRU_GetBarcode(scanner, 1)), 3832u);
  // The array is full.
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_AddBarcode(scanner, &host, 0, 0, 1.0f, 1.0f), 0);
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_GetBarcodeCount(scanner), 2u);
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_AddBarcode(scanner, nullptr, 0, 0, 1.0f, 1.0f), 0);
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_AddBarcode(nullptr, &host, 0, 0, 1.0f, 1.0f), 0);
  // Coordinates no int32 holds read as 0.
  CAztecBarcode far;
  // 3.0e9 is above the int32 maximum of 2147483647. Converting it or NaN to int is undefined in
  // C++, so the getter must check the range first.
  far.x1 = 3.0e9f;
  far.y1 = nan;
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_GetBarcodeX1(&far), 0);
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_GetBarcodeY1(&far), 0);
  // Indexes at or beyond the count.
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_GetBarcode(scanner, 2), nullptr);
  // The sevens show that the call itself writes the zeros, even for an index with no location.
  int32_t out[6] = {7, 7, 7, 7, 7, 7};
  RUVEZERUZARAVUDORIRU_GetPossibleLocationRoi(scanner, 0, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5]);
  for (int32_t v : out) EXPECT_EQ(v, 0);
  RUVEZERUZARAVUDORIRU_FreeBarScanner(scanner);
  // Without a scan there is no array: nothing can be added or read.
  void* fresh = RUVEZERUZARAVUDORIRU_NewBarScanner();
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_AddBarcode(fresh, &host, 0, 0, 1.0f, 1.0f), 0);
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_GetBarcode(fresh, 0), nullptr);
  RUVEZERUZARAVUDORIRU_FreeBarScanner(fresh);
}

TEST(AzExports, RefusedHandlesAndSources) {
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_ScanBar(nullptr, 0, 0), 15);
  // Size index 3 is within the accepted 1 to 36, so the status 15 comes from the null handle.
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_ScanBarArea(nullptr, 3, 10), 15);
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_GetBarcodeCount(nullptr), 0u);
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_GetBarcode(nullptr, 0), nullptr);
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_GetPossibleLocationsCount(nullptr), 0u);
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_GetDibSource(nullptr), nullptr);
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_GetBarcodeLen(nullptr), 0u);
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_GetBarcodeValue(nullptr), nullptr);
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_GetBarcodeX3(nullptr), 0);
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_FreeBarScanner(nullptr), 0);
  void* scanner = RUVEZERUZARAVUDORIRU_NewBarScanner();
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_ScanBar(scanner, 0, 0), 15) << "no source";
  EXPECT_EQ(RUVEZERUZARAVUDORIRU_ScanBarArea(scanner, 3, 10), 15) << "no source";
  // A readable symbol, so each case below is refused for its one altered header field.
  const Dib good = aztest::ZintSymbol("--vers=2 --scale=1 -d 'KEEP'");
  struct Malformed {
    const char* name;
    size_t offset;
    int32_t value;
    // The bit count is a 16-bit field at offset 14; a 32-bit write there would also overwrite part
    // of the compression field at 16.
    bool sixteenBits;
  } cases[] = {
      {"height 0", 8, 0, false},        {"negative height", 8, -5, false},   {"negative width", 4, -40, false},
      {"width 0", 4, 0, false},         {"bit count 8", 14, 8, true},        {"bit count 24", 14, 24, true},
      {"image size too small", 20, 16, false},
  };
  for (const Malformed& c : cases) {
    Dib dib = good;
    if (c.sixteenBits) {
      dib.SetUInt16(c.offset, static_cast<uint16_t>(c.value));
    } else {
      dib.SetInt32(c.offset, c.value);
    }
    // Taken after the header edit, so the comparison shows only what the scans changed.
    const std::vector<uint8_t> before = dib.bytes;
    RUVEZERUZARAVUDORIRU_SetDibSource(scanner, static_cast<DibSource*>(dib.data()));
    // Setting a source stores the caller's pointer even for a malformed header; the refusal comes
    // at the scan.
    EXPECT_EQ(RUVEZERUZARAVUDORIRU_GetDibSource(scanner), static_cast<DibSource*>(dib.data()));
    EXPECT_EQ(RUVEZERUZARAVUDORIRU_ScanBar(scanner, 0, 0), 15) << c.name;
    EXPECT_EQ(RUVEZERUZARAVUDORIRU_ScanBarArea(scanner, 3, 10), 15) << c.name;
    // Scans whiten and invert the bitmap in place, so the header must be checked before the first
    // write.
    EXPECT_EQ(dib.bytes, before) << c.name << ": bitmap untouched";
  }
  RUVEZERUZARAVUDORIRU_FreeBarScanner(scanner);
}

}  // namespace
