// The linear reader's scanner object through its exported functions: fresh answers, null
// handles and records, source checks, result-array capacity, corner mapping, removal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "barcode/1d/TnBarcode1DReader.h"
#include "barcode/1d/c1DBarcodeScanner.h"
#include "barcode/common/DibSource.h"
#include "support/tn_test_support.h"

namespace {

// Stores v little-endian, low byte first. The copy into an unsigned value keeps the shifts well
// defined for negative input: -4 is written as FC FF FF FF. The caller must leave four bytes from
// `at` on.
void Put32(std::vector<uint8_t>& b, size_t at, int32_t v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(u >> (8 * k));
}

// A packed 1-bit DibSource block: 40-byte header, 2-entry palette, rows from byte 48.
std::vector<uint8_t> MakeDib(int32_t width, int32_t height, int32_t imageSize, size_t pixelBytes) {
  // Set bits are white, so the page starts blank. With pixelBytes 0 the block ends right after the
  // palette, whatever size the header claims.
  std::vector<uint8_t> b(48 + pixelBytes, 0xFF);
  // Everything not written below stays zero, including the high bytes of the two 16-bit fields at
  // 12 and 14 (planes and bits per pixel), of which only the low byte is set.
  std::fill(b.begin(), b.begin() + 48, 0);
  Put32(b, 0, 40);
  Put32(b, 4, width);
  Put32(b, 8, height);
  b[12] = 1;
  b[14] = 1;
  Put32(b, 20, imageSize);
  Put32(b, 24, 2835);
  Put32(b, 28, 2835);
  return b;
}

// Rows are rounded up to whole 32-bit words: width 40 gives (40 + 31) / 32 = 2 words, 8 bytes a
// row, and width 100 gives 16. The header's image size and the pixel bytes allocated agree, so an
// accepted header describes exactly this block.
std::vector<uint8_t> MakeValidDib(int32_t width, int32_t height) {
  const int32_t stride = ((width + 31) / 32) * 4;
  return MakeDib(width, height, stride * height, static_cast<size_t>(stride) * height);
}

// Points into the vector's own buffer, so the vector has to outlive the scans and must not be
// resized afterwards. The fuzz test therefore resizes first and takes the pointer last.
DibSource* AsDib(std::vector<uint8_t>& b) { return reinterpret_cast<DibSource*>(b.data()); }

// Ties the handle to the scope: a failing ASSERT returns from the test early, and the destructor
// still frees the scanner.
struct Scanner {
  void* h = TNBARCODE1DREADER_NewBarScanner();
  ~Scanner() { TNBARCODE1DREADER_FreeBarScanner(h); }
  // The handle is the c1DBarcodeScanner itself, so the tests can look at and set its fields
  // directly. The reference is valid only while this Scanner lives.
  tnbc::c1DBarcodeScanner& object() { return *static_cast<tnbc::c1DBarcodeScanner*>(h); }
};

// A plain scan with offsets 0 and scales 1, leaving maxResults as the one thing that varies. It
// does not set a source: without an earlier SetDibSource the answer is 15.
int32_t Scan(void* h, int32_t maxResults) {
  return TNBARCODE1DREADER_ScanBar(h, false, false, maxResults, 0, 0, 1.0f, 1.0f, 0.0);
}

// All four corners share one point, and both axes share one scale and offset, so a single expected
// number checks all eight coordinate getters.
BARCODE RecordWithCorners(int32_t x, int32_t y, float scale, int32_t offset) {
  BARCODE b{};
  b.x1 = b.x2 = b.x3 = b.x4 = x;
  b.y1 = b.y2 = b.y3 = b.y4 = y;
  b.scaleX = b.scaleY = scale;
  b.offsetX = b.offsetY = offset;
  return b;
}

TEST(LinearScanner, VersionAndFreshAnswers) {
  EXPECT_EQ(TNBARCODE1DREADER_GetVersion(), 5109);
  Scanner s;
  ASSERT_NE(s.h, nullptr);
  EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeCount(s.h), 0);
  EXPECT_EQ(TNBARCODE1DREADER_GetCorruptedBarcodeCount(s.h), 0);
  EXPECT_EQ(TNBARCODE1DREADER_GetPatchCodeCount(s.h), 0);
  EXPECT_EQ(TNBARCODE1DREADER_GetBarcode(s.h, 0), nullptr);
  EXPECT_EQ(TNBARCODE1DREADER_GetCorruptedBarcode(s.h, 0), nullptr);
  EXPECT_EQ(TNBARCODE1DREADER_GetPatchCode(s.h, 0), nullptr);
  // Read before any scan, so these are the values the object is constructed with. The scan tests
  // below compare against the same first-pass numbers.
  const tnbc::c1DBarcodeScanner& o = s.object();
  EXPECT_EQ(o.minTraces, 6);
  EXPECT_EQ(o.scanStep, 7);
  EXPECT_EQ(o.traceStartOffset, -15);
  EXPECT_EQ(o.traceSpacing, 5);
  EXPECT_EQ(o.maxResults, 999);
  EXPECT_EQ(o.maxCorrupted, 999);
  EXPECT_EQ(o.polarityMask, 3);
  EXPECT_EQ(o.directionMask, 15);
  EXPECT_EQ(o.performance, 1);
  EXPECT_EQ(o.typeMask, 0x1FD1FFu);
  // Without a source both scans answer 15.
  EXPECT_EQ(Scan(s.h, 10), 15);
  EXPECT_EQ(TNBARCODE1DREADER_ScanPatch(s.h), 15);
  TNBARCODE1DREADER_ClearCache();
}

// The functions without a result are checked only by surviving the call. Those with a status
// answer 15 for a null handle, while counts answer 0 and record lookups answer null.
TEST(LinearScanner, NullHandleAndRecordAreRefused) {
  EXPECT_EQ(TNBARCODE1DREADER_FreeBarScanner(nullptr), 0);
  TNBARCODE1DREADER_SetDibSource(nullptr, nullptr);
  TNBARCODE1DREADER_SetBarcodeTypes(nullptr, 5);
  TNBARCODE1DREADER_SetPerformance(nullptr, 0);
  TNBARCODE1DREADER_UpdateBarcodePosition(nullptr, 0, 1, 1, 1.0f, 1.0f);
  EXPECT_EQ(TNBARCODE1DREADER_ScanBar(nullptr, true, true, 5, 0, 0, 1.0f, 1.0f, 10.0), 15);
  EXPECT_EQ(TNBARCODE1DREADER_ScanPatch(nullptr), 15);
  EXPECT_EQ(TNBARCODE1DREADER_ReinitBarScanner(nullptr), 15);
  EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeCount(nullptr), 0);
  EXPECT_EQ(TNBARCODE1DREADER_GetCorruptedBarcodeCount(nullptr), 0);
  EXPECT_EQ(TNBARCODE1DREADER_GetPatchCodeCount(nullptr), 0);
  EXPECT_EQ(TNBARCODE1DREADER_GetBarcode(nullptr, 0), nullptr);
  EXPECT_EQ(TNBARCODE1DREADER_GetCorruptedBarcode(nullptr, 0), nullptr);
  EXPECT_EQ(TNBARCODE1DREADER_GetPatchCode(nullptr, 0), nullptr);
  BARCODE record{};
  EXPECT_EQ(TNBARCODE1DREADER_AddBarcode(nullptr, &record), 15);
  EXPECT_EQ(TNBARCODE1DREADER_RemoveCorruptedBarcode(nullptr, 0), 15);

  // These take a record rather than a scanner. A null record reads as zero in each numeric getter
  // and as a null pointer for the text, so a failed GetBarcode can be passed straight on.
  EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeType(nullptr), 0);
  EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeFlags(nullptr), 0);
  EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeValue(nullptr), nullptr);
  EXPECT_EQ(TNBARCODE1DREADER_HasCheckSum(nullptr), 0);
  EXPECT_EQ(TNBARCODE1DREADER_GetSkewAngle(nullptr), 0.0);
  EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeX1(nullptr), 0);
  EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeY1(nullptr), 0);
  EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeX2(nullptr), 0);
  EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeY2(nullptr), 0);
  EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeX3(nullptr), 0);
  EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeY3(nullptr), 0);
  EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeX4(nullptr), 0);
  EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeY4(nullptr), 0);
  EXPECT_EQ(TNBARCODE1DREADER_GetPatchCodeType(nullptr), 0);
  EXPECT_EQ(TNBARCODE1DREADER_GetPatchCodeX1(nullptr), 0);
  EXPECT_EQ(TNBARCODE1DREADER_GetPatchCodeY1(nullptr), 0);
  EXPECT_EQ(TNBARCODE1DREADER_GetPatchCodeX2(nullptr), 0);
  EXPECT_EQ(TNBARCODE1DREADER_GetPatchCodeY2(nullptr), 0);
  EXPECT_EQ(TNBARCODE1DREADER_GetPatchCodeX3(nullptr), 0);
  EXPECT_EQ(TNBARCODE1DREADER_GetPatchCodeY3(nullptr), 0);
  EXPECT_EQ(TNBARCODE1DREADER_GetPatchCodeX4(nullptr), 0);
  EXPECT_EQ(TNBARCODE1DREADER_GetPatchCodeY4(nullptr), 0);

  // With a live handle the two refusals differ: 15 means the record pointer is null, 1 means the
  // record is fine but there is nowhere to store it.
  Scanner s;
  EXPECT_EQ(TNBARCODE1DREADER_AddBarcode(s.h, nullptr), 15);
  // Before the first scan there is no result array: AddBarcode answers 1.
  EXPECT_EQ(TNBARCODE1DREADER_AddBarcode(s.h, &record), 1);
  EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeCount(s.h), 0);
  // The corrupted count is 0, so even index 0 is out of range.
  EXPECT_EQ(TNBARCODE1DREADER_RemoveCorruptedBarcode(s.h, 0), 1);
  TNBARCODE1DREADER_UpdateBarcodePosition(s.h, 0, 1, 1, 1.0f, 1.0f);
}

TEST(LinearScanner, RecordGettersReadTheirFields) {
  BARCODE b{};
  b.type = 32;
  b.flags = 0x1234;
  b.hasChecksum = 1;
  b.skewAngle = 270.0;
  std::strcpy(b.value, "ABC");
  EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeType(&b), 32);
  EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeFlags(&b), 0x1234);
  EXPECT_EQ(TNBARCODE1DREADER_HasCheckSum(&b), 1);
  EXPECT_EQ(TNBARCODE1DREADER_GetSkewAngle(&b), 270.0);
  // The getter returns a pointer into the record, not a copy, so the text lives only as long as
  // the record. The 68 also pins the offset of `value`, so a field added or resized before it
  // fails here.
  EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeValue(&b), reinterpret_cast<char*>(&b) + 68);
  EXPECT_STREQ(TNBARCODE1DREADER_GetBarcodeValue(&b), "ABC");

  // Initialised by position: the eight corner coordinates come first, then the type. Each
  // coordinate has its own value, so a getter that reads the wrong corner or axis shows up.
  PATCHCODE p{1, 2, 3, 4, 5, 6, 7, 8, 16, 2, {0, 0}};
  EXPECT_EQ(TNBARCODE1DREADER_GetPatchCodeType(&p), 16);
  EXPECT_EQ(TNBARCODE1DREADER_GetPatchCodeX1(&p), 1);
  EXPECT_EQ(TNBARCODE1DREADER_GetPatchCodeY1(&p), 2);
  EXPECT_EQ(TNBARCODE1DREADER_GetPatchCodeX2(&p), 3);
  EXPECT_EQ(TNBARCODE1DREADER_GetPatchCodeY2(&p), 4);
  EXPECT_EQ(TNBARCODE1DREADER_GetPatchCodeX3(&p), 5);
  EXPECT_EQ(TNBARCODE1DREADER_GetPatchCodeY3(&p), 6);
  EXPECT_EQ(TNBARCODE1DREADER_GetPatchCodeX4(&p), 7);
  EXPECT_EQ(TNBARCODE1DREADER_GetPatchCodeY4(&p), 8);
}

TEST(LinearScanner, UnusableSourcesAnswer15WithoutPixelAccess) {
  struct Case {
    int32_t width, height, imageSize;
    const char* why;
  };
  // Each header breaks one rule. The room for a row follows from the image size divided by the
  // height: 28 / 4 = 7 bytes for 64 pixels that need 8, and 4 / 4 = 1 byte for 9 pixels that need
  // 2.
  const Case cases[] = {
      {8, 0, 4, "height 0"},
      {8, -4, 16, "top-down (negative) height"},
      {-8, 4, 16, "negative width"},
      {0, 4, 16, "width 0"},
      {8, 4, -16, "negative image size"},
      {64, 4, 28, "rows shorter than the width needs (7 < 8 bytes)"},
      {9, 4, 4, "9 pixels need 2 bytes a row"},
  };
  for (const Case& c : cases) {
    // Only header and palette exist: reading any pixel would be caught by ASan.
    std::vector<uint8_t> dib = MakeDib(c.width, c.height, c.imageSize, 0);
    Scanner s;
    TNBARCODE1DREADER_SetDibSource(s.h, AsDib(dib));
    EXPECT_EQ(Scan(s.h, 5), 15) << c.why;
    EXPECT_EQ(TNBARCODE1DREADER_ScanPatch(s.h), 15) << c.why;
    EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeCount(s.h), 0) << c.why;
    EXPECT_EQ(TNBARCODE1DREADER_AddBarcode(s.h, nullptr), 15);
  }
  // The smallest usable rows: 9 pixels in 2 bytes.
  std::vector<uint8_t> dib = MakeDib(9, 4, 8, 8);
  // 8 bytes over 4 rows make 2 a row, which is not a multiple of four: rows need to hold the width
  // but need not be padded to 32 bits. Both scans answer 0 on this blank page, so finding nothing
  // is not an error.
  Scanner s;
  TNBARCODE1DREADER_SetDibSource(s.h, AsDib(dib));
  EXPECT_EQ(Scan(s.h, 5), 0);
  EXPECT_EQ(TNBARCODE1DREADER_ScanPatch(s.h), 0);
}

TEST(LinearScanner, HeaderFuzzNeverReadsPastTheBlock) {
  // The fixed seed is what lets a failing round be run again with the same bytes.
  tntest::Rng rng(7);
  const std::vector<uint8_t> valid = MakeValidDib(40, 6);
  for (int round = 0; round < 1000; ++round) {
    std::vector<uint8_t> dib = valid;
    const int flips = 1 + static_cast<int>(rng.below(4));
    // Only the 48 bytes of header and palette are changed. Positions may repeat, so a round alters
    // at most four bytes and sometimes none.
    for (int f = 0; f < flips; ++f) dib[rng.below(48)] = static_cast<uint8_t>(rng.next());
    // Keep the block as long as the rows an accepted header describes (a DibSource carries
    // no length: the scan reads them), when that is a sane size.
    tnbc::DibLayout layout;
    if (tnbc::ValidateDibSource(dib.data(), tnbc::kDibLengthUnknown, &layout) == 0) {
      const size_t rows = static_cast<size_t>(layout.stride) * static_cast<size_t>(layout.height);
      // Headers describing 1 MiB of rows or more are skipped to keep the rounds small.
      if (rows >= (1u << 20)) continue;
      // The block only grows. A refused header keeps the original 48 bytes of pixels (6 rows of
      // 8), as its scans should answer 15 without needing more.
      if (dib.size() < 48 + rows) dib.resize(48 + rows, 0xFF);
    }
    // Created after the resize, which may move the buffer and would leave an earlier pointer
    // dangling.
    Scanner s;
    TNBARCODE1DREADER_SetDibSource(s.h, AsDib(dib));
    const int32_t a = Scan(s.h, 3);
    const int32_t b = TNBARCODE1DREADER_ScanPatch(s.h);
    EXPECT_TRUE(a == 0 || a == 15);
    EXPECT_TRUE(b == 0 || b == 15);
  }
}

TEST(LinearScanner, ResultCapacityFollowsTheFirstScan) {
  std::vector<uint8_t> dib = MakeValidDib(64, 8);
  BARCODE record{};
  // Zero and negative limits both select the default capacity of 999, so the 1000th record is
  // refused with 1 and the count stays at 999.
  for (int32_t maxResults : {0, -3}) {
    Scanner s;
    TNBARCODE1DREADER_SetDibSource(s.h, AsDib(dib));
    ASSERT_EQ(Scan(s.h, maxResults), 0);
    EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeCount(s.h), 0);
    for (int i = 0; i < 999; ++i) ASSERT_EQ(TNBARCODE1DREADER_AddBarcode(s.h, &record), 0);
    EXPECT_EQ(TNBARCODE1DREADER_AddBarcode(s.h, &record), 1);
    EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeCount(s.h), 999);
  }

  Scanner s;
  TNBARCODE1DREADER_SetDibSource(s.h, AsDib(dib));
  ASSERT_EQ(Scan(s.h, 5), 0);
  ASSERT_EQ(Scan(s.h, 10), 0);  // keeps the first capacity
  // Five fit although the latest scan asked for 10: the array is sized by the first scan and later
  // scans reuse it.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(TNBARCODE1DREADER_AddBarcode(s.h, &record), 0);
  EXPECT_EQ(TNBARCODE1DREADER_AddBarcode(s.h, &record), 1);

  // A new scan starts with an empty valid list.
  ASSERT_EQ(Scan(s.h, 10), 0);
  EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeCount(s.h), 0);

  // Reinit drops the result array but keeps the source, since the next scan answers 0 without
  // another SetDibSource. That scan sizes a new array, this time for 10.
  EXPECT_EQ(TNBARCODE1DREADER_ReinitBarScanner(s.h), 0);
  EXPECT_EQ(TNBARCODE1DREADER_AddBarcode(s.h, &record), 1);  // no array after Reinit
  ASSERT_EQ(Scan(s.h, 10), 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(TNBARCODE1DREADER_AddBarcode(s.h, &record), 0);
  EXPECT_EQ(TNBARCODE1DREADER_AddBarcode(s.h, &record), 1);

  // 300 results are all readable; the record is a copy.
  Scanner big;
  TNBARCODE1DREADER_SetDibSource(big.h, AsDib(dib));
  ASSERT_EQ(Scan(big.h, 0), 0);
  // 300 is more than one byte can count, and the running type tells the records apart, so a
  // wrapped index or count would return the wrong one.
  for (int i = 0; i < 300; ++i) {
    record.type = i;
    ASSERT_EQ(TNBARCODE1DREADER_AddBarcode(big.h, &record), 0);
  }
  // Changing the caller's record after the last add must not reach the stored one, which still has
  // to read 299 below.
  record.type = -1;
  EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeCount(big.h), 300);
  ASSERT_NE(TNBARCODE1DREADER_GetBarcode(big.h, 299), nullptr);
  EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeType(TNBARCODE1DREADER_GetBarcode(big.h, 299)), 299);
  EXPECT_EQ(TNBARCODE1DREADER_GetBarcode(big.h, 300), nullptr);
  EXPECT_EQ(TNBARCODE1DREADER_GetBarcode(big.h, -1), nullptr);
}

TEST(LinearScanner, ScansPrepareTheScannerAndKeepTheOtherCounts) {
  std::vector<uint8_t> dib = MakeValidDib(100, 30);
  Scanner s;
  tnbc::c1DBarcodeScanner& o = s.object();
  TNBARCODE1DREADER_SetDibSource(s.h, AsDib(dib));
  TNBARCODE1DREADER_SetBarcodeTypes(s.h, 0);
  TNBARCODE1DREADER_SetPerformance(s.h, 0);
  // 0x30 lies wholly above the four direction bits, so the mask is not zero yet selects no
  // direction. The scan has to test the low four bits, not the whole value, to fall back to 15.
  o.directionMask = 0x30;  // no direction bit
  o.polarityMask = 0;
  ASSERT_EQ(TNBARCODE1DREADER_ScanBar(s.h, false, false, 7, 3, 4, 0.5f, 2.0f, 0.0), 0);
  EXPECT_EQ(o.typeMask, 0x1FD1FFu);
  EXPECT_EQ(o.directionMask, 15);
  EXPECT_EQ(o.polarityMask, 3);
  // Unlike the type, direction and polarity masks, a performance of 0 is a real setting and is not
  // replaced by the default.
  EXPECT_EQ(o.performance, 0);
  EXPECT_EQ(o.maxResults, 7);
  EXPECT_EQ(o.roi.width, 100);
  EXPECT_EQ(o.roi.height, 30);
  EXPECT_EQ(o.scaleX, 0.5f);
  EXPECT_EQ(o.offsetY, 4);

  o.patchCount = 2;  // a barcode scan leaves the patch codes alone
  ASSERT_EQ(Scan(s.h, 7), 0);
  EXPECT_EQ(o.patchCount, 2);

  // Both scans share one set of trace parameters, and each loads its own at the start: ScanPatch
  // sets minTraces to 7 and the next ScanBar puts it back to 6. ScanPatch also leaves the type
  // mask as the caller set it.
  TNBARCODE1DREADER_SetBarcodeTypes(s.h, 32);
  ASSERT_EQ(TNBARCODE1DREADER_ScanPatch(s.h), 0);
  EXPECT_EQ(o.typeMask, 32u);
  EXPECT_EQ(o.minTraces, 7);
  EXPECT_EQ(o.traceSpacing, 5);
  EXPECT_EQ(TNBARCODE1DREADER_GetPatchCodeCount(s.h), 0);
  ASSERT_NE(o.patchCodes, nullptr);
  ASSERT_EQ(Scan(s.h, 7), 0);
  EXPECT_EQ(o.minTraces, 6);

  // The slow-pass parameters.
  o.InitBarcodeScanner(100, 30, 1.0f, 1.0f, 0, 0, true, 0, false);
  EXPECT_EQ(o.minTraces, 5);
  EXPECT_EQ(o.scanStep, 3);
  EXPECT_EQ(o.traceStartOffset, -4);
  EXPECT_EQ(o.traceSpacing, 2);
  EXPECT_TRUE(o.slowPass);
}

TEST(LinearScanner, PatchRegionIsClampedToTheImage) {
  tnbc::c1DBarcodeScanner o;
  // After the image size come left, top, width and height. Left -5 becomes 0, top 60 lies below a
  // 50-row image and becomes 0, width 0 means the full 100, and height 70 is cut to 50.
  o.InitPatchCodeScanner(100, 50, -5, 60, 0, 70);
  EXPECT_EQ(o.roi.left, 0);
  EXPECT_EQ(o.roi.top, 0);
  EXPECT_EQ(o.roi.width, 100);
  EXPECT_EQ(o.roi.height, 50);
  // The width is cut to what remains right of the left edge: 100 - 10 = 90, not 100. The height of
  // 5 fits and is kept.
  o.InitPatchCodeScanner(100, 50, 10, 20, 200, 5);
  EXPECT_EQ(o.roi.left, 10);
  EXPECT_EQ(o.roi.top, 20);
  EXPECT_EQ(o.roi.width, 90);
  EXPECT_EQ(o.roi.height, 5);
}

TEST(LinearScanner, CornersMapBackByScaleAndOffset) {
  struct Case {
    int32_t coordinate;
    float scale;
    int32_t offset;
    // What the coordinate getters answer: coordinate / scale + offset, with a half added before
    // truncation. 101 / 2 + 10 = 60.5 gives 61.
    int32_t getter;
    // What UpdateBarcodePosition stores: the same mapping without the added half, so 60.5 gives 60
    // and the two results can differ by one.
    int32_t updated;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {100, 0.5f, 10, 210, 210},
      {101, 2.0f, 10, 61, 60},
      {-7, 1.0f, 0, -6, -7},  // trunc(-6.5) = -6: truncation toward zero
      // A scale <= 0 or not finite counts as 1.
      {100, 0.0f, 10, 110, 110},
      {100, -2.0f, 10, 110, 110},
      {100, nan, 10, 110, 110},
      {100, inf, 10, 110, 110},
      // Far outside the int range: saturated, no undefined conversion.
      {100, 1e-30f, 5, INT32_MAX, INT32_MAX},
  };
  std::vector<uint8_t> dib = MakeValidDib(32, 4);
  for (const Case& c : cases) {
    BARCODE b = RecordWithCorners(c.coordinate, c.coordinate, c.scale, c.offset);
    EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeX1(&b), c.getter) << c.coordinate << " " << c.scale;
    EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeY1(&b), c.getter);
    EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeX2(&b), c.getter);
    EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeY2(&b), c.getter);
    EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeX3(&b), c.getter);
    EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeY3(&b), c.getter);
    EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeX4(&b), c.getter);
    EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeY4(&b), c.getter);

    Scanner s;
    TNBARCODE1DREADER_SetDibSource(s.h, AsDib(dib));
    ASSERT_EQ(Scan(s.h, 4), 0);
    // Scale 3 and offset 99 differ from each case's values, so the expected result comes out only
    // if the update uses its arguments and not the record's own fields.
    BARCODE stored = RecordWithCorners(c.coordinate, c.coordinate, 3.0f, 99);
    ASSERT_EQ(TNBARCODE1DREADER_AddBarcode(s.h, &stored), 0);
    TNBARCODE1DREADER_UpdateBarcodePosition(s.h, 0, c.offset, c.offset, c.scale, c.scale);
    // Only record 0 exists. Had either of these calls touched it, the coordinates would be shifted
    // by 1.
    TNBARCODE1DREADER_UpdateBarcodePosition(s.h, 1, 1, 1, 1.0f, 1.0f);  // out of range
    TNBARCODE1DREADER_UpdateBarcodePosition(s.h, -1, 1, 1, 1.0f, 1.0f);
    const BARCODE* r = TNBARCODE1DREADER_GetBarcode(s.h, 0);
    ASSERT_NE(r, nullptr);
    // The fields are read directly because the getters would map a second time with the record's
    // own values: a stored 210 would come out as 210 / 3 + 99 = 169.
    for (int32_t v : {r->x1, r->y1, r->x2, r->y2, r->x3, r->y3, r->x4, r->y4}) {
      EXPECT_EQ(v, c.updated) << c.coordinate << " " << c.scale;
    }
    EXPECT_EQ(r->scaleX, 3.0f);  // the record's own scale and offset stay
    EXPECT_EQ(r->offsetX, 99);
  }
  // Offsets saturate rather than wrap.
  BARCODE b = RecordWithCorners(2000, 2000, 1.0f, INT32_MAX);
  EXPECT_EQ(TNBARCODE1DREADER_GetBarcodeX1(&b), INT32_MAX);
}

TEST(LinearScanner, RemoveCorruptedBarcodeMovesTheLaterOnesDown) {
  std::vector<uint8_t> dib = MakeValidDib(32, 4);
  Scanner s;
  TNBARCODE1DREADER_SetDibSource(s.h, AsDib(dib));
  ASSERT_EQ(Scan(s.h, 4), 0);
  tnbc::c1DBarcodeScanner& o = s.object();
  // The scan above must come first, as it creates the array these writes go into. The count is set
  // by hand to match.
  for (int i = 0; i < 3; ++i) o.corrupted[i].type = 10 + i;
  o.corruptedCount = 3;
  // An index equal to the count is already out of range and is refused without changing the list.
  EXPECT_EQ(TNBARCODE1DREADER_RemoveCorruptedBarcode(s.h, 3), 1);
  EXPECT_EQ(TNBARCODE1DREADER_RemoveCorruptedBarcode(s.h, 0), 0);
  EXPECT_EQ(TNBARCODE1DREADER_GetCorruptedBarcodeCount(s.h), 2);
  EXPECT_EQ(TNBARCODE1DREADER_GetCorruptedBarcode(s.h, 0)->type, 11);
  EXPECT_EQ(TNBARCODE1DREADER_GetCorruptedBarcode(s.h, 1)->type, 12);
  EXPECT_EQ(TNBARCODE1DREADER_GetCorruptedBarcode(s.h, 2), nullptr);
  // Removing the last record leaves nothing to move down; the one before it must stay, as the next
  // call removes it.
  EXPECT_EQ(TNBARCODE1DREADER_RemoveCorruptedBarcode(s.h, 1), 0);
  EXPECT_EQ(TNBARCODE1DREADER_RemoveCorruptedBarcode(s.h, 0), 0);
  EXPECT_EQ(TNBARCODE1DREADER_RemoveCorruptedBarcode(s.h, 0), 1);
  // The largest unsigned index must be refused as too large; treated as a signed -1 it would pass
  // a plain "less than count" check.
  EXPECT_EQ(TNBARCODE1DREADER_RemoveCorruptedBarcode(s.h, 0xFFFFFFFFu), 1);

  // The list is a view on the scanner, not a snapshot: it is built before the count is set to 2
  // and still reports 2, and Item returns the address of the scanner's own record.
  tnbc::CCorruptedBarcodesList list(o);
  o.corruptedCount = 2;
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Item(1), &o.corrupted[1]);
}

TEST(LinearScanner, ReverseTrace) {
  unsigned short source[4] = {1, 2, 3, 4};
  unsigned short destination[4] = {9, 9, 9, 9};
  // A zero or negative length copies nothing and leaves the destination as it was.
  BAR_ReverseTrace(destination, source, 0);
  BAR_ReverseTrace(destination, source, -2);
  EXPECT_EQ(destination[0], 9);
  BAR_ReverseTrace(destination, source, 4);
  EXPECT_EQ(destination[0], 4);
  EXPECT_EQ(destination[1], 3);
  EXPECT_EQ(destination[2], 2);
  EXPECT_EQ(destination[3], 1);
}

}  // namespace
