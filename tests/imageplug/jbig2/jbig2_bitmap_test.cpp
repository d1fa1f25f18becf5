// JBIG2 bitmap, cursor, composition and the dictionary and segment records.
#include <gtest/gtest.h>

#include "imageplug/jbig2/jbig2_bitmap.h"
#include "imageplug/jbig2/jbig2_records.h"
#include "tests/imageplug/jbig2/jbig2_test_util.h"

using namespace tn::jbig2;
using namespace jbig2test;

TEST(JBIG2Bitmap, SizesStridesAndRefusals) {
  struct Case {
    int32_t w, h;
    int32_t status, stride;
    bool storage;
  };
  // The stride is w + 7 divided by 8 and rounded down, even for refused sizes: 9 gives 2, 32769
  // gives 4097 and -1 gives 0. A side that is negative or above 32768 gives status 2. A side of 0
  // is accepted with status 0 but gets no storage.
  const Case cases[] = {
      {32768, 1, 0, 4096, true}, {32769, 1, 2, 4097, false}, {1, 32769, 2, 1, false}, {-1, 5, 2, 0, false},
      {0, 10, 0, 0, false},      {10, 0, 0, 2, false},       {9, 3, 0, 2, true},      {8, 3, 0, 1, true},
      {1, 1, 0, 1, true},
      // Widths at the ends of the 32-bit range (a region of a damaged stream): refused,
      // the stride worked out without overflow.
      {INT32_MIN, 1, 2, -268435456, false}, {INT32_MAX, 120, 2, 268435456, false}, {8, INT32_MIN, 2, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    auto* b = new JBIG2Bitmap(c.w, c.h, true);
    EXPECT_EQ(b->GetStat(), c.status);
    EXPECT_EQ(b->GetStride(), c.stride);
    EXPECT_EQ(b->HasStorage(), c.storage);
    // Bitmaps count their holders, so the tests end them with Dispose and not with delete, refused
    // ones included.
    b->Dispose();
  }
}

TEST(JBIG2Bitmap, WithoutStorageEverythingIsANoOp) {
  auto* empty = new JBIG2Bitmap(0, 10, true);
  EXPECT_EQ(empty->GetPixel(0, 0), 0);
  empty->SetPixel(0, 0, 1);
  // A row inside the height gives null when there is no storage, while row 10 of 10 throws: the
  // range check applies even to a bitmap without storage.
  EXPECT_EQ(empty->GetScanLine(0), nullptr);
  EXPECT_THROW(empty->GetScanLine(10), JBIG2Error);
  empty->DuplicateLine(3);
  auto* page = new JBIG2Bitmap(8, 8, true);
  page->SetPixel(3, 3, 1);
  // Replace would overwrite the set pixel if anything were copied, so the pixel surviving shows
  // that an empty source is skipped.
  page->Compose(*empty, 0, 0, kComposeReplace);
  EXPECT_EQ(page->GetPixel(3, 3), 1);
  empty->Compose(*page, 0, 0, kComposeOr);
  // Growing succeeds and records the new height, but with a width of 0 there is still nothing to
  // allocate.
  EXPECT_EQ(empty->SetNewHeight(20), 0);
  EXPECT_EQ(empty->GetHeight(), 20);
  EXPECT_FALSE(empty->HasStorage());
  empty->Dispose();
  page->Dispose();
}

TEST(JBIG2Bitmap, PixelsScanLinesAndErrors) {
  auto* b = new JBIG2Bitmap(10, 4, true);
  b->SetPixel(9, 3, 1);
  // A nonzero value counts as 1, so 7 reads back as 1 below.
  b->SetPixel(0, 0, 7);
  b->SetPixel(-1, 0, 1);
  b->SetPixel(10, 0, 1);
  EXPECT_EQ(b->GetPixel(9, 3), 1);
  EXPECT_EQ(b->GetPixel(0, 0), 1);
  EXPECT_EQ(b->GetPixel(-1, 0), 0);
  EXPECT_EQ(b->GetPixel(10, 3), 0);
  // Pixels are packed with the leftmost in the highest bit: x = 9 falls in byte 1 at bit offset 1,
  // and 0x80 >> 1 is 0x40.
  EXPECT_EQ(b->GetScanLine(3)[1], 0x40);
  EXPECT_EQ(b->GetScanLine(0)[0], 0x80);
  b->SetPixel(0, 0, 0);
  EXPECT_EQ(b->GetPixel(0, 0), 0);
  // Caught by hand because the message text is checked too, not just the type.
  try {
    b->GetScanLine(4);
    FAIL() << "no error";
  } catch (const JBIG2Error& e) {
    EXPECT_STREQ(e.what(), "Can not get specified scanline");
  }
  EXPECT_THROW(b->GetScanLine(-1), JBIG2Error);
  b->DuplicateLine(2);
  b->SetPixel(4, 1, 1);
  // Row 2 is a copy of the row above it. The pixel was set in row 1 after the first call, so the
  // second call has to copy again.
  b->DuplicateLine(2);
  EXPECT_EQ(b->GetPixel(4, 2), 1);
  // Row 0 has no row above to copy from; it is blank by now and must stay blank.
  b->DuplicateLine(0);
  EXPECT_EQ(b->GetScanLine(0)[0], 0);
  b->SetBgColor(1);
  // SetBgColor only stores the colour; the rows change when FillBackground runs.
  b->FillBackground();
  EXPECT_EQ(b->GetScanLine(3)[0], 0xFF);
  b->Dispose();
}

TEST(JBIG2Bitmap, HoldersAndDispose) {
  auto* b = new JBIG2Bitmap(5, 5, true);
  // Clone returns the same object with one more holder, not a copy of the pixels, so a change
  // through one pointer shows through the others.
  EXPECT_EQ(b->Clone(), b);
  b->Clone();
  EXPECT_EQ(b->GetHolderCount(), 3);
  // Two of the three holders let go, which leaves the bitmap usable for the last one.
  b->Dispose();
  b->Dispose();
  EXPECT_EQ(b->GetHolderCount(), 1);
  b->SetPixel(1, 1, 1);  // still alive
  b->Dispose();          // released (LeakSanitizer checks the rest)
}

TEST(JBIG2Bitmap, GrowsWithBackgroundRows) {
  auto* b = new JBIG2Bitmap(20, 100, true);
  // A pattern that moves with the row, such as x = 1 at y = 21, so rows copied with the wrong
  // offset or stride would show.
  for (int y = 0; y < 100; y += 7) b->SetPixel(y % 20, y, 1);
  // Set after the bitmap was made: the old rows must keep their 0 pixels and only the rows added
  // by growing take the value 1.
  b->SetBgColor(1);
  EXPECT_EQ(b->SetNewHeight(150), 0);
  EXPECT_EQ(b->GetHeight(), 150);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(b->GetPixel(x, y), (y % 7 == 0 && x == y % 20) ? 1 : 0);
  for (int y = 100; y < 150; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(b->GetPixel(x, y), 1);
  // Past the size limit the bitmap is refused and kept as it is.
  EXPECT_EQ(b->SetNewHeight(32769), 2);
  // Both refusals return 2 and leave the height at 150, so the bitmap can still be used after a
  // failed growth.
  EXPECT_EQ(b->SetNewHeight(-5), 2);
  EXPECT_EQ(b->GetHeight(), 150);
  b->Dispose();
}

TEST(JBIG2Bitmap, ComposeOperatorsAndClipping) {
  const Image dst = MakePicture(23, 17, 1);
  const Image src = MakePicture(10, 10, 2);
  struct Case {
    int x, y, op;
  };
  // The places sit on the clipping edges. At (22, 16) a single source pixel lands, at (18, 12) a 5
  // by 5 corner, and at (-9, 4) only the last source column. The places (23, 0), (0, 17), (-10, 0)
  // and (0, -10) miss the target by one step. Operator 5 is unknown and must change nothing.
  const Case cases[] = {{-3, -3, 0}, {-3, -3, 1}, {5, 2, 2},  {5, 2, 3},  {5, 2, 4},  {18, 12, 4},
                        {0, 0, 4},   {0, 0, 1},   {-9, 4, 2}, {22, 16, 0}, {23, 0, 4}, {0, 17, 4},
                        {3, 3, 5},   {-10, 0, 4}, {0, -10, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " op " + std::to_string(c.op));
    JBIG2Bitmap* d = ToBitmap(dst);
    JBIG2Bitmap* s = ToBitmap(src);
    d->Compose(*s, c.x, c.y, c.op);
    Image expected = dst;
    for (int j = 0; j < src.h; ++j)
      for (int i = 0; i < src.w; ++i) {
        const int x = c.x + i, y = c.y + j;
        if (x < 0 || y < 0 || x >= dst.w || y >= dst.h) continue;
        const int a = dst.get(x, y), b = src.get(i, j);
        // The expected picture is worked out pixel by pixel: or, and, xor, equality, replace, and
        // otherwise the old pixel.
        const int r = c.op == 0 ? (a | b) : c.op == 1 ? (a & b) : c.op == 2 ? (a ^ b) : c.op == 3 ? 1 - (a ^ b)
                    : c.op == 4 ? b : a;
        expected.set(x, y, r);
      }
    EXPECT_EQ(FromBitmap(*d), expected) << Describe(FromBitmap(*d), expected);
    // Compose only reads its source and does not stay on as a holder, so the source can be
    // disposed of straight afterwards.
    EXPECT_EQ(s->GetHolderCount(), 1);
    d->Dispose();
    s->Dispose();
  }
}

TEST(JBIG2Bitmap, ComposeAtRandomPlaces) {
  tntest::Rng rng(17);
  for (int n = 0; n < 300; ++n) {
    const Image dst = MakePicture(1 + static_cast<int>(rng.below(40)), 1 + static_cast<int>(rng.below(12)), n);
    const Image src = MakePicture(1 + static_cast<int>(rng.below(40)), 1 + static_cast<int>(rng.below(12)), n + 1000);
    // Offsets run from -45 to 44 and from -15 to 14, beyond the largest picture of 40 by 12, so
    // some placements miss the target altogether.
    const int x = static_cast<int>(rng.below(90)) - 45, y = static_cast<int>(rng.below(30)) - 15;
    const int op = static_cast<int>(rng.below(5));
    JBIG2Bitmap* d = ToBitmap(dst);
    JBIG2Bitmap* s = ToBitmap(src);
    // Sets the unused bits at the end of each source row: a width of 10 gives 0xFF >> 2, or 0x3F,
    // and a multiple of 8 gives 0xFF >> 8, which is 0. These bits are not pixels, and Compose must
    // not let them reach the target.
    for (int r = 0; r < src.h; ++r) s->GetScanLine(r)[s->GetStride() - 1] |= 0xFF >> (src.w % 8 ? src.w % 8 : 8);
    d->Compose(*s, x, y, op);
    Image expected = dst;
    for (int j = 0; j < src.h; ++j)
      for (int i = 0; i < src.w; ++i) {
        // This loop does not clip by itself, so it needs get and set of Image to accept positions
        // outside the picture.
        const int a = dst.get(x + i, y + j), b = src.get(i, j);
        expected.set(x + i, y + j, op == 0 ? (a | b) : op == 1 ? (a & b) : op == 2 ? (a ^ b) : op == 3 ? 1 - (a ^ b) : b);
      }
    ASSERT_EQ(FromBitmap(*d), expected) << "case " << n << ": " << Describe(FromBitmap(*d), expected);
    d->Dispose();
    s->Dispose();
  }
}

TEST(JBIG2Bitmap, ComposeWholeRowsAtTheOrigin) {
  // Same width at (0, 0): whole bytes, only the destination's rows, every operator.
  const Image dst = MakePicture(21, 9, 3);
  // The source has 14 rows and the target 9, so a copy of whole rows has to stop at the target's
  // height.
  const Image src = MakePicture(21, 14, 4);
  for (int op = 0; op <= 5; ++op) {
    JBIG2Bitmap* d = ToBitmap(dst);
    JBIG2Bitmap* s = ToBitmap(src);
    d->Compose(*s, 0, 0, op);
    for (int y = 0; y < dst.h; ++y)
      for (int x = 0; x < dst.w; ++x) {
        const int a = dst.get(x, y), b = src.get(x, y);
        const int r = op == 0 ? (a | b) : op == 1 ? (a & b) : op == 2 ? (a ^ b) : op == 3 ? 1 - (a ^ b)
                    : op == 4 ? b : a;
        ASSERT_EQ(d->GetPixel(x, y), r) << "op " << op << " at " << x << "," << y;
      }
    EXPECT_EQ(d->GetHeight(), 9);
    d->Dispose();
    s->Dispose();
  }
}

TEST(JBIG2Bitmap, CursorReadsZeroOutside) {
  auto* b = new JBIG2Bitmap(10, 2, true);
  b->SetPixel(0, 0, 1);
  b->SetPixel(9, 0, 1);
  b->SetPixel(8, 1, 1);
  JBIG2BitmapPointer p(b);
  EXPECT_EQ(p.nextPixel(), 0) << "unset cursor";
  // A start left of the row is accepted, and the pixels before column 0 read as 0.
  EXPECT_TRUE(p.setPointer(-2, 0));
  std::string got;
  for (int i = 0; i < 14; ++i) got += static_cast<char>('0' + p.nextPixel());
  // The 14 reads cover x from -2 to 11: the pixel at x = 0 is the third character, the one at x =
  // 9 the twelfth, and the last two lie past the width.
  EXPECT_EQ(got, "00100000000100");
  EXPECT_TRUE(p.setPointer(7, 1));
  EXPECT_EQ(p.nextPixel(), 0);
  EXPECT_EQ(p.nextPixel(), 1);
  EXPECT_EQ(p.nextPixel(), 0);
  EXPECT_EQ(p.nextPixel(), 0) << "past the last pixel";
  // A start at or past the width is refused, unlike one to the left, and so is a row outside the
  // bitmap. Reading after a refusal gives 0.
  EXPECT_FALSE(p.setPointer(10, 0));
  EXPECT_EQ(p.nextPixel(), 0);
  EXPECT_FALSE(p.setPointer(0, 2));
  EXPECT_FALSE(p.setPointer(0, -1));
  b->Dispose();
}

TEST(JBIG2Records, SymbolDictionary) {
  int32_t status = 0;
  JBIG2SymboleDict none(0, &status);
  EXPECT_EQ(none.GetItemCount(), 0);
  EXPECT_EQ(none.GetItem(0), nullptr);
  auto* lost = new JBIG2Bitmap(2, 2, true);
  // An index outside the dictionary does not take the bitmap over, so the test still owns it and
  // disposes of it.
  none.SetItem(lost, 0);
  lost->Dispose();

  auto* dict = new JBIG2SymboleDict(4, &status);
  EXPECT_EQ(status, 0);
  auto* a = new JBIG2Bitmap(3, 3, true);
  auto* b = new JBIG2Bitmap(4, 4, true);
  dict->SetItem(a, 0);
  dict->SetItem(b, 3);
  // Index 4 is one past the end and is ignored; a stays held once, through slot 0.
  dict->SetItem(a, 4);
  EXPECT_EQ(dict->GetItem(-1), nullptr);
  EXPECT_EQ(dict->GetItem(4), nullptr);
  EXPECT_EQ(dict->GetItem(2), nullptr);
  EXPECT_EQ(dict->GetItem(3), b);
  // A symbol placed elsewhere is held and let go; the dictionary frees it once.
  JBIG2Bitmap* placed = dict->GetItem(0)->Clone();
  auto* region = new JBIG2Bitmap(10, 10, true);
  region->Compose(*placed, 2, 2, kComposeOr);
  placed->Dispose();
  // The count is back to 1, the dictionary's own hold: drawing the symbol into the region left no
  // holder behind.
  EXPECT_EQ(dict->GetItem(0)->GetHolderCount(), 1);
  region->Dispose();
  // Deleting the dictionary releases both a and b, which is why the test does not dispose of them.
  delete dict;
}

TEST(JBIG2Records, PatternDictionaryAndSegments) {
  auto* patterns = new JBIG2PatternDict(16, 8, 8);
  EXPECT_EQ(patterns->GetCount(), 16u);
  for (uint32_t i = 0; i < 16; ++i) {
    ASSERT_NE(patterns->GetPattern(i), nullptr);
    EXPECT_EQ(patterns->GetPattern(i)->GetStride(), 1);
    EXPECT_EQ(patterns->GetPattern(i)->GetHeight(), 8);
  }
  EXPECT_EQ(patterns->GetPattern(16), nullptr);
  auto* segment = new JBIG2Segment(7, 16, 0);
  // The segment takes the result over, so deleting the segment frees the patterns as well.
  segment->SetResult(patterns);
  delete segment;

  struct TypeCase {
    uint8_t flags;
    int32_t kind;
    bool immediate, lossy;
  };
  // The kind comes from the low six bits, so 38 | 0x40 is still kind 6, while GetFlags returns the
  // whole byte. In the region rows, bit 1 marks an immediate segment and a clear bit 0 a lossy
  // one: 36 is lossy only, 38 is both, 39 is immediate only. Other kinds are neither, as 50 shows
  // with bit 1 set. Unknown types give -1.
  const TypeCase types[] = {{0, 1, false, false},   {4, 4, false, true},   {6, 4, true, true},  {7, 4, true, false},
                            {16, 2, false, false},  {20, 5, false, true},  {23, 5, true, false}, {36, 6, false, true},
                            {38 | 0x40, 6, true, true}, {39, 6, true, false}, {40, 7, false, true}, {43, 7, true, false},
                            {48, 8, false, false},  {49, 10, false, false}, {50, 9, false, false}, {51, 11, false, false},
                            {52, 12, false, false}, {53, 3, false, false}, {62, 13, false, false}, {1, -1, false, false},
                            {63, -1, false, false}};
  for (const TypeCase& t : types) {
    JBIG2Segment s(1, t.flags, 0);
    EXPECT_EQ(s.GetType(), t.kind) << int(t.flags);
    EXPECT_EQ(s.IsImmediate(), t.immediate) << int(t.flags);
    EXPECT_EQ(s.IsLossy(), t.lossy) << int(t.flags);
    EXPECT_EQ(s.GetFlags(), t.flags);
    EXPECT_EQ(s.GetStatus(), 0);
  }

  JBIG2Segment sized(3, 38, 2);
  sized.SetSize(100);
  // A size of 0 is ignored and the earlier 100 stays, whereas -1 below is stored as given.
  sized.SetSize(0);
  EXPECT_EQ(sized.GetSize(), 100);
  sized.SetSize(-1);
  EXPECT_EQ(sized.GetSize(), -1);
  // The array is allocated with new[] and passes to the segment, so the test does not delete it.
  sized.SetReferredSegments(new int32_t[2]{1, 2});
  EXPECT_EQ(sized.GetReferredSegments()[1], 2);

  // A generic region kept for a later refinement is released once, with its segment.
  auto* kept = new JBIG2Segment(4, 36, 0);
  auto* bitmap = new JBIG2Bitmap(6, 6, true);
  kept->SetResult(bitmap);
  // The clone raises the holder count to 2 and Dispose brings it back to 1, leaving the last hold
  // to the segment.
  JBIG2Bitmap* reference = bitmap->Clone();
  reference->Dispose();
  delete kept;
  int32_t status = 0;
  auto* dictSegment = new JBIG2Segment(5, 0, 0);
  auto* dict = new JBIG2SymboleDict(3, &status);
  // Only slot 1 of 3 is filled, so the release from segment to dictionary to bitmap has to step
  // over empty slots.
  dict->SetItem(new JBIG2Bitmap(2, 2, true), 1);
  dictSegment->SetResult(dict);
  delete dictSegment;
}
