// Bitmap record: creation sizes and strides, palettes, pixel ownership, clone, parents,
// colour type, transparency, background, thumbnail and ICC block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/MetadataStore.h"
#include "support/tn_test_support.h"

namespace {

// Hands the record to TOVANIC_Unload when its BitmapPtr goes out of scope, so a record is still
// released when a failed ASSERT leaves the test early.
struct BitmapDeleter {
  void operator()(TovanicBitmap* b) const { TOVANIC_Unload(b); }
};
using BitmapPtr = std::unique_ptr<TovanicBitmap, BitmapDeleter>;

// Builds a record with pixels (first argument 0) and no colour masks. The result is empty when
// creation refuses the arguments, so a caller that passes doubtful type and depth pairs has to
// check it before use.
BitmapPtr Make(int bpp, int width = 5, int height = 3, int type = TOVANIC_IT_BITMAP,
               int alpha = TOVANIC_ALPHA_STRAIGHT, int topDown = 0) {
  return BitmapPtr(TOVANIC_CreateBitmap(0, static_cast<TOVANIC_IMAGE_TYPE>(type), alpha, topDown,
                                        width, height, bpp, 0, 0, 0, 0));
}

TEST(BitmapCreate, StrideAndBufferByDepth) {
  // Stride is the row's bits rounded up to whole bytes and then to a multiple of 4. 33 pixels at 1
  // bpp need 5 bytes and get 8; 7 pixels at 48 bpp need 42 and get 44. Width 0 is accepted and
  // gives stride 0.
  struct Case {
    int width, bpp;
    unsigned stride;
    int type = TOVANIC_IT_BITMAP;
  } cases[] = {
      {1, 1, 4},   {32, 1, 4},   {33, 1, 8},    {7, 4, 4},    {9, 4, 8},    {3, 8, 4},
      {5, 8, 8},   {3, 16, 8},   {5, 24, 16},   {3, 32, 12},  {7, 48, 44, TOVANIC_IT_RGB16},
      {3, 96, 36, TOVANIC_IT_RGBF}, {1, 128, 16, TOVANIC_IT_RGBAF}, {0, 24, 0},
  };
  for (const Case& c : cases) {
    BitmapPtr b = Make(c.bpp, c.width, 3, c.type);
    ASSERT_TRUE(b) << c.width << "x" << c.bpp;
    EXPECT_EQ(TOVANIC_GetStride(b.get()), c.stride) << c.width << "x" << c.bpp;
    EXPECT_EQ(TOVANIC_CalculateStride(b.get()), c.stride);
    EXPECT_EQ(TOVANIC_GetSize(b.get()), c.stride * 3);
    // The line length is the row before padding: 5 pixels at 24 bpp give 15 bytes where the stride
    // is 16. The product is taken in 64 bits and rounded up to a whole byte.
    EXPECT_EQ(TOVANIC_GetLine(b.get()), (int64_t{c.width} * c.bpp + 7) / 8);
    const uint8_t* bits = TOVANIC_GetBits(b.get());
    // New pixels must be zero, padding included. ASSERT stops at the first bad byte instead of
    // reporting each one.
    for (unsigned i = 0; i < c.stride * 3; ++i) ASSERT_EQ(bits[i], 0);
  }
}

TEST(BitmapCreate, HeaderDefaults) {
  // Negative sizes are taken by absolute value, so -10 by -4 becomes 10 by 4.
  BitmapPtr b(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_STRAIGHT, 0, -10, -4, 24,
                                   0, 0, 0, 0));
  ASSERT_TRUE(b);
  EXPECT_EQ(TOVANIC_GetWidth(b.get()), 10);
  EXPECT_EQ(TOVANIC_GetHeight(b.get()), 4);
  EXPECT_EQ(b->header.biSize, 40u);
  EXPECT_EQ(b->header.biPlanes, 1);
  EXPECT_EQ(TOVANIC_GetDotsPerMeterX(b.get()), 2835);
  EXPECT_EQ(TOVANIC_GetDotsPerMeterY(b.get()), 2835);
  EXPECT_EQ(TOVANIC_GetAlphaType(b.get()), TOVANIC_ALPHA_NONE);  // forced below 25 bpp
  EXPECT_EQ(TOVANIC_GetPalette(b.get()), nullptr);
  EXPECT_EQ(TOVANIC_GetColorsUsed(b.get()), 0u);
  // A background is present from creation; SetGetClear reads it back as white on an 8-bit record.
  EXPECT_TRUE(TOVANIC_HasBackgroundColor(b.get()));
  EXPECT_FALSE(TOVANIC_HasMasks(b.get()));
  // The count is of children that point at this record as their parent, not of owners, so a fresh
  // record starts at 0.
  EXPECT_EQ(b->ref_count, 0);
  TOVANIC_SetDotsPerMeterX(b.get(), 3937);
  EXPECT_EQ(TOVANIC_GetDotsPerMeterX(b.get()), 3937);
}

TEST(BitmapCreate, MasksKeptOnlyForColourMasks) {
  // An alpha mask with no colour mask beside it is dropped: compression stays 0 and the alpha mask
  // reads back as 0.
  BitmapPtr alphaOnly(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 4, 4, 16, 0, 0, 0, 0x8000));
  ASSERT_TRUE(alphaOnly);
  EXPECT_FALSE(TOVANIC_HasMasks(alphaOnly.get()));
  EXPECT_EQ(alphaOnly->header.biCompression, 0u);
  EXPECT_EQ(TOVANIC_GetAlphaMask(alphaOnly.get()), 0u);

  BitmapPtr m565(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 4, 4, 16, 0xF800, 0x07E0,
                                      0x001F, 0));
  ASSERT_TRUE(m565);
  EXPECT_TRUE(TOVANIC_HasMasks(m565.get()));
  // Compression 3 is BI_BITFIELDS, the header's sign that colour masks are in force.
  EXPECT_EQ(m565->header.biCompression, 3u);
  // Starting from zero shows that TOVANIC_GetMasks really wrote all three values. The masks split
  // 16 bits as 5, 6 and 5.
  unsigned r = 0, g = 0, bl = 0;
  EXPECT_TRUE(TOVANIC_GetMasks(m565.get(), &r, &g, &bl));
  EXPECT_EQ(r, 0xF800u);
  EXPECT_EQ(g, 0x07E0u);
  EXPECT_EQ(bl, 0x001Fu);

  // 24 bpp never keeps masks.
  BitmapPtr rgb(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 4, 4, 24, 0xFF0000, 0xFF00, 0xFF,
                                     0));
  EXPECT_FALSE(TOVANIC_HasMasks(rgb.get()));
}

TEST(BitmapCreate, PalettesAndColoursUsed) {
  BitmapPtr one = Make(1);
  ASSERT_TRUE(one);
  // Palettes are filled at creation as a grey ramp with opaque entries, so a 1-bit record starts
  // with black at 0 and white at 1.
  EXPECT_EQ(TOVANIC_GetColorsUsed(one.get()), 2u);
  EXPECT_EQ(one->header.biClrImportant, 2u);
  RGBQUAD* p = TOVANIC_GetPalette(one.get());
  EXPECT_EQ(p[0].rgbRed, 0);
  EXPECT_EQ(p[1].rgbRed, 255);
  EXPECT_EQ(p[1].rgbReserved, 255);
  EXPECT_EQ(TOVANIC_GetColorType(one.get()), TOVANIC_CT_MINISBLACK);
  // The numbers follow TIFF's photometric values: 1 for black at zero here, and 0 for white at
  // zero and 3 for a palette in the colour type rules below.
  EXPECT_EQ(TOVANIC_GetPhotoMetric(one.get()), 1);

  BitmapPtr eight = Make(8);
  p = TOVANIC_GetPalette(eight.get());
  EXPECT_EQ(TOVANIC_GetColorsUsed(eight.get()), 256u);
  // Each entry's grey equals its own index. The colour type and the background's palette index
  // both depend on this ramp.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(p[i].rgbGreen, i);
  EXPECT_EQ(TOVANIC_GetColorType(eight.get()), TOVANIC_CT_MINISBLACK);
  EXPECT_TRUE(TOVANIC_HasGrayPalette(eight.get()));

  BitmapPtr four = Make(4);
  EXPECT_EQ(TOVANIC_GetColorsUsed(four.get()), 16u);
  EXPECT_EQ(TOVANIC_GetPalette(four.get())[15].rgbReserved, 255);
}

// Sizes must be worked out in more than 32 bits. A width of 0x40000001 at 4 bytes per pixel makes
// 0x100000004 bytes, which would wrap to a 4-byte row and leave a tiny buffer for a huge image.
TEST(BitmapCreate, RefusesSizesThatOverflow) {
  // Stride above 32 bits.
  EXPECT_EQ(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 0x7FFFFFFF, 1, 32, 0, 0, 0, 0),
            nullptr);
  // The limit holds for header-only records too, because the stride itself cannot be represented:
  // 0x7FFFFFFF pixels of 4 bytes are 8,589,934,588 bytes.
  EXPECT_EQ(TOVANIC_CreateBitmap(1, TOVANIC_IT_BITMAP, 0, 0, 0x7FFFFFFF, 1, 32, 0, 0, 0, 0),
            nullptr);
  // height x stride that no allocator can give (2^31 rows of 2^31 bytes).
  EXPECT_EQ(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 0x20000000, 0x7FFFFFFF, 32, 0, 0, 0,
                                 0),
            nullptr);
  // A stride whose 32-bit product would wrap to a small buffer.
  EXPECT_EQ(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 0x40000001, 4, 32, 0, 0, 0, 0),
            nullptr);
  // Representable, but far more memory than the machine has (256 GiB).
  EXPECT_EQ(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 65536, 1 << 20, 32, 0, 0, 0, 0),
            nullptr);
  // Nonsense depths and the one width without an absolute value.
  EXPECT_EQ(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 4, 4, 0, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 4, 4, -8, 0, 0, 0, 0), nullptr);
  // The smallest int is written as a subtraction because the literal 2147483648 does not fit in an
  // int. Its negation does not fit either, so taking the absolute value would overflow.
  EXPECT_EQ(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, -2147483647 - 1, 4, 8, 0, 0, 0, 0),
            nullptr);
  // A header-only record of a big but representable size is fine: no pixels are allocated.
  BitmapPtr header(TOVANIC_CreateBitmap(1, TOVANIC_IT_BITMAP, 0, 0, 100000, 100000, 32, 0, 0, 0,
                                        0));
  // The stride of 400000 bytes fits, while the pixels would need 40,000,000,000 bytes. The size
  // getters still answer, but everything that would point into pixels gives null.
  ASSERT_TRUE(header);
  EXPECT_FALSE(TOVANIC_HasPixels(header.get()));
  EXPECT_EQ(TOVANIC_GetBits(header.get()), nullptr);
  EXPECT_EQ(TOVANIC_GetStride(header.get()), 400000u);
  EXPECT_EQ(TOVANIC_GetScanLineTopDown(header.get(), 0), nullptr);
  EXPECT_EQ(TOVANIC_GetScanLineDownTop(header.get(), 0), nullptr);
}

TEST(BitmapCreate, CreateBitmapTypeDepths) {
  // By type alone, creation picks the depth. The pairs use the raw enum numbers.
  struct Case {
    int type, bpp;
  } cases[] = {{2, 16}, {3, 16}, {4, 32}, {5, 64}, {6, 32}, {7, 64}, {8, 128},
               {9, 48}, {11, 64}, {13, 96}, {14, 128}};
  for (const Case& c : cases) {
    BitmapPtr b(TOVANIC_CreateBitmapType(static_cast<TOVANIC_IMAGE_TYPE>(c.type), 3, 2));
    ASSERT_TRUE(b) << c.type;
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), c.bpp) << c.type;
    EXPECT_EQ(TOVANIC_GetImageType(b.get()), c.type);
    EXPECT_FALSE(TOVANIC_IsTopDown(b.get()));
    // Depths below 25 bits are forced to alpha type 2, no alpha; the deeper types keep 0. This is
    // the same rule that HeaderDefaults checks at 24 bpp.
    EXPECT_EQ(TOVANIC_GetAlphaType(b.get()), c.bpp < 25 ? 2 : 0);
  }
  // The refused numbers include 15 to 18, which the colour type rules below read as CMYK, as well
  // as values that name no type, such as -1.
  for (int type : {0, 1, 10, 12, 15, 16, 17, 18, 19, -1})
    EXPECT_EQ(TOVANIC_CreateBitmapType(static_cast<TOVANIC_IMAGE_TYPE>(type), 3, 2), nullptr)
        << type;
}

// Each image type is made only at the depths the bitmap model gives it; any other pair is
// refused at creation, so no reader of pixels ever meets one (an RGB16 record of 24 bits per
// pixel would have every 48-bit reader run past its rows).
TEST(BitmapCreate, OnlyTheModelsTypeAndDepthPairs) {
  // An empty list means the type is refused at every depth tried. A depth is tried only if it is
  // also in depths[], so a new depth in this table has to be added there as well.
  struct Pair { int type; std::vector<int> depths; } model[] = {
      {TOVANIC_IT_BITMAP, {1, 2, 3, 4, 5, 6, 7, 8, 16, 24, 32}},
      {TOVANIC_IT_UINT16, {16}}, {TOVANIC_IT_INT16, {16}}, {TOVANIC_IT_UINT32, {32}},
      {TOVANIC_IT_INT32, {32, 64}}, {TOVANIC_IT_FLOAT, {32}}, {TOVANIC_IT_DOUBLE, {64}},
      {TOVANIC_IT_COMPLEX, {128}}, {TOVANIC_IT_RGB16, {48}}, {TOVANIC_IT_RGBA16, {64}},
      {TOVANIC_IT_RGBF, {96}}, {TOVANIC_IT_RGBAF, {128}}, {TOVANIC_IT_CMYK, {32}},
      {TOVANIC_IT_CMYKA, {40}}, {TOVANIC_IT_CMYK16, {64}}, {TOVANIC_IT_CMYKA16, {80}},
      {0, {}}, {10, {}}, {12, {}}, {19, {}}, {-1, {}},
  };
  const int depths[] = {-8, 0, 1, 2, 4, 7, 8, 9, 12, 15, 16, 24, 32, 40, 48, 64, 80, 96, 128, 256};
  for (const Pair& p : model) {
    for (int bpp : depths) {
      const bool listed = std::find(p.depths.begin(), p.depths.end(), bpp) != p.depths.end();
      // A header-only record must obey the same pairs, since its type and depth are trusted in the
      // same way once it exists.
      for (int headerOnly : {0, 1}) {
        BitmapPtr b(TOVANIC_CreateBitmap(headerOnly, static_cast<TOVANIC_IMAGE_TYPE>(p.type), 0, 0, 3, 2, bpp,
                                         0, 0, 0, 0));
        // The size is a harmless 3 by 2, so a null result can only come from the type and depth.
        // Both directions are checked: listed pairs must succeed and the others must fail.
        ASSERT_EQ(b != nullptr, listed) << "type " << p.type << " at " << bpp << " bpp";
      }
      if (!listed) continue;
      // Every record that can be made converts to 24 bits within its rows.
      BitmapPtr b = Make(bpp, 3, 2, p.type);
      // The second record borrows the first one's buffer and stride without owning them. It is
      // declared after b and so destroyed before it, which keeps the pixels alive for as long as
      // raw needs them.
      BitmapPtr raw(TOVANIC_CreateFromRawBits(TOVANIC_GetBits(b.get()), static_cast<TOVANIC_IMAGE_TYPE>(p.type), 0,
                                              0, 3, 2, TOVANIC_GetStride(b.get()), bpp, 0, 0, 0));
      ASSERT_TRUE(raw);
      for (TovanicBitmap* source : {b.get(), raw.get()}) {
        // A null result is accepted, as the point is that conversion stays inside the rows, not
        // what colours come out. A run under ASan would report a read past them.
        BitmapPtr converted(TOVANIC_ConvertTo24Bits(source));
        // If the conversion hands back its own source, two owners would unload the same record.
        // Releasing the second pointer leaves that to the first.
        if (converted && converted.get() == source) (void)converted.release();
      }
    }
  }
  // Raw bits are refused for the pairs creation refuses.
  uint8_t bits[64] = {};
  // The 64-byte buffer and 8-byte stride are ample for one pixel, so the refusal is due to the
  // depth of 24 bits for this type.
  EXPECT_EQ(TOVANIC_CreateFromRawBits(bits, TOVANIC_IT_RGB16, 0, 0, 1, 1, 8, 24, 0, 0, 0), nullptr);
}

TEST(BitmapRows, ScanLinesFollowOrientation) {
  for (int topDown : {0, 1}) {
    // At 8 bpp a width of 4 gives a stride of 4 bytes. In a bottom-up record of 3 rows the top row
    // therefore starts at byte 8 and the bottom row at byte 0.
    BitmapPtr b = Make(8, 4, 3, TOVANIC_IT_BITMAP, 0, topDown);
    uint8_t* bits = TOVANIC_GetBits(b.get());
    const unsigned stride = TOVANIC_GetStride(b.get());
    // Row 0 from the top is stored first only in a top-down record.
    EXPECT_EQ(TOVANIC_GetScanLineTopDown(b.get(), 0), topDown ? bits : bits + 2 * stride);
    // Counting from the bottom mirrors the check above: row 0 is now the lowest row, stored last
    // in a top-down record.
    EXPECT_EQ(TOVANIC_GetScanLineDownTop(b.get(), 0), topDown ? bits + 2 * stride : bits);
    EXPECT_EQ(TOVANIC_IsTopDown(b.get()), topDown == 1);
  }
}

TEST(BitmapRows, ForceOrientationSwapsRows) {
  BitmapPtr b = Make(8, 4, 3);
  // Marks the rows 10, 11 and 12 from the top, so each can be recognised wherever a flip stores
  // it.
  for (int y = 0; y < 3; ++y) TOVANIC_GetScanLineTopDown(b.get(), y)[0] = static_cast<uint8_t>(10 + y);
  EXPECT_TRUE(TOVANIC_ForceDownTop(b.get()));  // already bottom-up
  EXPECT_TRUE(TOVANIC_ForceTopDown(b.get()));
  EXPECT_TRUE(TOVANIC_IsTopDown(b.get()));
  EXPECT_EQ(TOVANIC_GetBits(b.get())[0], 10);  // top row now stored first
  // Storage order changed but the picture did not: asking for row y from the top still finds the
  // same row.
  for (int y = 0; y < 3; ++y) EXPECT_EQ(TOVANIC_GetScanLineTopDown(b.get(), y)[0], 10 + y);
  EXPECT_TRUE(TOVANIC_ForceDownTop(b.get()));
  // After the flip back the bottom row, marked 12, is stored first again.
  EXPECT_EQ(TOVANIC_GetBits(b.get())[0], 12);

  // One row leaves nothing to swap, yet the orientation flag still has to change.
  BitmapPtr single = Make(8, 4, 1);
  EXPECT_TRUE(TOVANIC_ForceTopDown(single.get()));
  EXPECT_TRUE(TOVANIC_IsTopDown(single.get()));

  BitmapPtr header(TOVANIC_CreateBitmap(1, TOVANIC_IT_BITMAP, 0, 0, 4, 4, 8, 0, 0, 0, 0));
  // A record without pixels has no rows to reorder, so the call fails.
  EXPECT_FALSE(TOVANIC_ForceTopDown(header.get()));
  EXPECT_FALSE(TOVANIC_ForceTopDown(nullptr));
}

TEST(BitmapPixels, ExternalBitsAreNeverFreed) {
  // 10 pixels at 24 bpp would need a stride of 32, but the caller's 64 is kept as given.
  std::vector<uint8_t> pixels(64 * 3, 0x5A);
  BitmapPtr b(TOVANIC_CreateFromRawBits(pixels.data(), TOVANIC_IT_BITMAP, 0, 1, 10, 3, 64, 24,
                                        0, 0, 0));
  ASSERT_TRUE(b);
  EXPECT_EQ(TOVANIC_GetStride(b.get()), 64u);
  EXPECT_EQ(TOVANIC_GetBits(b.get()), pixels.data());
  EXPECT_TRUE(TOVANIC_HasPixels(b.get()));
  // Size and memory section describe a block the record owns. For borrowed pixels they are 0 and
  // null, so the size cannot stand in for height times stride.
  EXPECT_EQ(TOVANIC_GetSize(b.get()), 0u);
  EXPECT_EQ(TOVANIC_GetMemorySection(b.get()), nullptr);
  TOVANIC_FreeBits(b.get());  // external: only forgotten
  EXPECT_FALSE(TOVANIC_HasPixels(b.get()));
  EXPECT_EQ(pixels[0], 0x5A);
  // Bits set again after being forgotten still count as external, so the reset below leaves the
  // vector's storage alone.
  TOVANIC_SetBits(b.get(), pixels.data());
  EXPECT_TRUE(TOVANIC_HasPixels(b.get()));
  b.reset();  // ASan would flag a free of the vector's storage
  EXPECT_EQ(pixels[5], 0x5A);

  // Owned bits that were made external are not freed either.
  BitmapPtr owned = Make(8, 4, 4);
  // The pointer is fetched before the record goes, because afterwards it is the only way left to
  // reach the block.
  uint8_t* bits = TOVANIC_GetBits(owned.get());
  TOVANIC_SetExternalData(owned.get(), 1);
  owned.reset();
  // Once the record was told the bits are external, freeing them falls to the test; without this
  // call the block would leak.
  free(bits);
}

TEST(BitmapPixels, AttachDetachAllocateFree) {
  BitmapPtr b = Make(8, 4, 2);
  void* buffer = nullptr;
  uint8_t* bits = nullptr;
  uint64_t size = 0;
  // Detaching passes ownership of the pixel block to the caller and leaves the record without
  // pixels. 4 bytes of stride by 2 rows make the 8 bytes reported, and a second attempt finds
  // nothing to detach.
  ASSERT_TRUE(TOVANIC_DetachData(b.get(), &buffer, &bits, &size));
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(buffer, bits);
  EXPECT_FALSE(TOVANIC_HasPixels(b.get()));
  EXPECT_FALSE(TOVANIC_DetachData(b.get(), &buffer, &bits, &size));

  void* block = nullptr;
  void* made = TOVANIC_Allocate(16, &block, 1);
  ASSERT_EQ(made, block);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(static_cast<uint8_t*>(made)[i], 0);
  TOVANIC_Free(made, nullptr);  // different pointers: nothing happens
  // Attaching gives the block to the record, so the test must not free it afterwards. This relies
  // on the mismatched TOVANIC_Free just before having left the block alone.
  TOVANIC_AttachData(b.get(), made, static_cast<uint8_t*>(made), 16);
  EXPECT_TRUE(TOVANIC_HasPixels(b.get()));
  EXPECT_EQ(TOVANIC_GetMemorySection(b.get()), made);
  EXPECT_EQ(TOVANIC_GetSize(b.get()), 16u);
  b.reset();  // frees the attached block
  // The detached buffer still belongs to the test. Passing it as both arguments is what makes
  // TOVANIC_Free release it.
  TOVANIC_Free(buffer, buffer);
}

TEST(BitmapClone, CopiesEverything) {
  // 6 bytes per row are padded to a stride of 8, so the comparison of 8 * 4 bytes below covers the
  // padding as well as the pixels.
  BitmapPtr src = Make(8, 6, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) TOVANIC_GetScanLineTopDown(src.get(), y)[x] = uint8_t(y * 16 + x);
  // This entry breaks the grey ramp, and the colour count and resolution set next differ from
  // their defaults. A clone that merely created a fresh record of the same size would fail on each
  // of them.
  TOVANIC_GetPalette(src.get())[3] = RGBQUAD{1, 2, 3, 4};
  src->header.biClrUsed = 200;
  TOVANIC_SetDotsPerMeterY(src.get(), 1000);
  const uint8_t icc[5] = {1, 2, 3, 4, 5};
  TOVANIC_CreateICCProfile(src.get(), "profile", icc, 5);
  BitmapPtr thumb = Make(24, 2, 2);
  TOVANIC_SetThumbnail(src.get(), thumb.get());
  TovanicMetadata* tag = TOVANIC_CreateTag();
  // TOVANIC_SetTagValue is given no size, so the type, count and length are set on the tag first.
  // The three bytes leave out the terminator.
  TOVANIC_SetTagType(tag, TOVANIC_MDT_ASCII);
  TOVANIC_SetTagCount(tag, 3);
  TOVANIC_SetTagLength(tag, 3);
  TOVANIC_SetTagValue(tag, "abc");
  ASSERT_TRUE(TOVANIC_SetMetadata(TOVANIC_MD_COMMENTS, src.get(), "Comment", tag));
  ASSERT_TRUE(TOVANIC_SetMetadata(TOVANIC_MD_ANIMATION, src.get(), "Loop", tag));
  // The tag goes before the clone is made, so what the copy holds below comes from the record's
  // own metadata and not from this tag.
  TOVANIC_DeleteTag(tag);

  BitmapPtr copy(TOVANIC_Clone(src.get()));
  ASSERT_TRUE(copy);
  EXPECT_EQ(memcmp(TOVANIC_GetBits(copy.get()), TOVANIC_GetBits(src.get()), 8 * 4), 0);
  EXPECT_EQ(copy->header.biClrUsed, 200u);
  EXPECT_EQ(TOVANIC_GetDotsPerMeterY(copy.get()), 1000);
  EXPECT_EQ(TOVANIC_GetPalette(copy.get())[3].rgbReserved, 4);
  // Palette, profile and thumbnail must be separate memory. If a clone shared them, a change to
  // one record would show in the other and unloading both would free them twice.
  EXPECT_NE(TOVANIC_GetPalette(copy.get()), TOVANIC_GetPalette(src.get()));
  ASSERT_TRUE(TOVANIC_HasICCProfile(copy.get()));
  EXPECT_EQ(TOVANIC_GetICCProfileLength(copy.get()), 5u);
  EXPECT_STREQ(TOVANIC_GetICCProfileDescription(copy.get()), "profile");
  EXPECT_NE(TOVANIC_GetICCProfileData(copy.get()), TOVANIC_GetICCProfileData(src.get()));
  ASSERT_NE(TOVANIC_GetThumbnail(copy.get()), nullptr);
  EXPECT_NE(TOVANIC_GetThumbnail(copy.get()), TOVANIC_GetThumbnail(src.get()));
  // The whole map, animation included.
  EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_COMMENTS, copy.get()), 1u);
  EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_ANIMATION, copy.get()), 1u);
  EXPECT_FALSE(copy->external_bits);
  // The copy owns its pixels and hangs from no parent, so unloading it touches no other record's
  // reference count.
  EXPECT_EQ(copy->parent, nullptr);

  BitmapPtr header(TOVANIC_CreateBitmap(1, TOVANIC_IT_BITMAP, 0, 0, 4, 4, 24, 0, 0, 0, 0));
  // Cloning a header-only record succeeds and yields another header-only record.
  BitmapPtr headerCopy(TOVANIC_Clone(header.get()));
  ASSERT_TRUE(headerCopy);
  EXPECT_FALSE(TOVANIC_HasPixels(headerCopy.get()));
  EXPECT_EQ(TOVANIC_Clone(nullptr), nullptr);
}

TEST(BitmapClone, RawBitsWithLargerStride) {
  const int width = 5, height = 3;
  const unsigned callerStride = 40;  // computed stride is 16 at 24 bpp
  // The buffer is filled with 0xEE first and then the 15 pixel bytes of each row are written, so
  // padding can be told from pixels: the largest pixel value is 2 * 50 + 14 = 114.
  std::vector<uint8_t> pixels(callerStride * height, 0xEE);
  for (int y = 0; y < height; ++y)
    for (int i = 0; i < width * 3; ++i) pixels[y * callerStride + i] = uint8_t(y * 50 + i);
  for (int topDown : {0, 1}) {
    BitmapPtr raw(TOVANIC_CreateFromRawBits(pixels.data(), TOVANIC_IT_BITMAP, 0, topDown, width,
                                            height, callerStride, 24, 0, 0, 0));
    BitmapPtr copy(TOVANIC_Clone(raw.get()));
    ASSERT_TRUE(copy);
    // The clone uses the computed stride, not the caller's 40, so rows have to be copied one by
    // one. A single block copy would put every row after the first in the wrong place.
    EXPECT_EQ(TOVANIC_GetStride(copy.get()), 16u);
    for (int y = 0; y < height; ++y)
      EXPECT_EQ(memcmp(TOVANIC_GetScanLineTopDown(copy.get(), y),
                       TOVANIC_GetScanLineTopDown(raw.get(), y), 15), 0) << y;
    EXPECT_EQ(TOVANIC_GetScanLineTopDown(copy.get(), 0)[15], 0xEE);  // padding copied too
  }
}

TEST(BitmapParent, LastHolderFreesTheParent) {
  // The parent is kept as a raw pointer because its children release it; a BitmapPtr here would
  // free it a second time.
  TovanicBitmap* parent = TOVANIC_CreateBitmapType(TOVANIC_IT_UINT16, 4, 4);
  TovanicBitmap* first = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 4, 4, 8, 0, 0, 0, 0);
  TovanicBitmap* second = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 4, 4, 8, 0, 0, 0, 0);
  first->parent = parent;
  second->parent = parent;
  // The links are set by hand, so the count must be set to match them. Each child's unload takes
  // one off, and the one that brings it to 0 frees the parent.
  parent->ref_count = 2;
  TOVANIC_Unload(first);
  EXPECT_EQ(parent->ref_count, 1);  // still alive (ASan would flag the read otherwise)
  TOVANIC_Unload(second);           // frees the parent: LeakSanitizer checks it
}

TEST(BitmapColourType, Rules) {
  BitmapPtr one = Make(1);
  RGBQUAD* p = TOVANIC_GetPalette(one.get());
  // White first and black second turns the ramp round, so the same record now reads as white at
  // zero.
  std::swap(p[0], p[1]);
  EXPECT_EQ(TOVANIC_GetColorType(one.get()), TOVANIC_CT_MINISWHITE);
  EXPECT_EQ(TOVANIC_GetPhotoMetric(one.get()), 0);
  p[0].rgbReserved = 7;  // alpha bytes are not compared
  EXPECT_EQ(TOVANIC_GetColorType(one.get()), TOVANIC_CT_MINISWHITE);
  // RGBQUAD stores blue, green, red and then the reserved byte, so this entry is pure red and the
  // palette is no longer grey.
  p[1] = RGBQUAD{0, 0, 255, 255};
  EXPECT_EQ(TOVANIC_GetColorType(one.get()), TOVANIC_CT_PALETTE);
  EXPECT_EQ(TOVANIC_GetPhotoMetric(one.get()), 3);

  BitmapPtr eight = Make(8);
  p = TOVANIC_GetPalette(eight.get());
  for (int i = 0; i < 256; ++i) p[i] = RGBQUAD{uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i), 255};
  EXPECT_EQ(TOVANIC_GetColorType(eight.get()), TOVANIC_CT_MINISWHITE);
  // One entry off the inverted ramp is enough: entry 100 was grey 155 and now has red 1.
  p[100].rgbRed = 1;
  EXPECT_EQ(TOVANIC_GetColorType(eight.get()), TOVANIC_CT_PALETTE);
  EXPECT_FALSE(TOVANIC_HasGrayPalette(eight.get()));

  BitmapPtr four = Make(4);
  p = TOVANIC_GetPalette(four.get());
  // The entries are grey and evenly spaced, but a ramp must match the index exactly, and here
  // entry 1 is 17.
  for (int i = 0; i < 16; ++i) p[i] = RGBQUAD{uint8_t(i * 17), uint8_t(i * 17), uint8_t(i * 17), 255};
  EXPECT_EQ(TOVANIC_GetColorType(four.get()), TOVANIC_CT_PALETTE);  // 0, 17, ..., 255
  four->header.biClrUsed = 0;
  // With no colours in use the answer is black at zero, although the palette bytes have not
  // changed.
  EXPECT_EQ(TOVANIC_GetColorType(four.get()), TOVANIC_CT_MINISBLACK);

  // For type 1 the alpha type matters at 32 bits: 0 and 1 give a colour type with alpha, 2 gives
  // plain RGB. At 2 bits the record can be made, yet its colour type is unknown.
  struct Case {
    int type, bpp, alpha, expected;
  } cases[] = {
      {1, 16, 0, TOVANIC_CT_RGB},       {1, 24, 0, TOVANIC_CT_RGB},
      {1, 32, 0, TOVANIC_CT_RGBALPHA},  {1, 32, 1, TOVANIC_CT_RGBALPHA},
      {1, 32, 2, TOVANIC_CT_RGB},       {1, 2, 0, TOVANIC_CT_UNKNOWN},
      {1, 64, 0, TOVANIC_CT_UNKNOWN},   {9, 48, 0, TOVANIC_CT_RGB},
      {13, 96, 0, TOVANIC_CT_RGB},      {11, 64, 0, TOVANIC_CT_RGBALPHA},
      {14, 128, 0, TOVANIC_CT_RGBALPHA}, {15, 32, 0, TOVANIC_CT_CMYK},
      {17, 64, 0, TOVANIC_CT_CMYK},     {16, 40, 0, TOVANIC_CT_CMYKALPHA},
      {18, 80, 0, TOVANIC_CT_CMYKALPHA}, {3, 16, 0, TOVANIC_CT_MINISBLACK},
      {8, 128, 0, TOVANIC_CT_MINISBLACK}, {19, 8, 0, TOVANIC_CT_MINISBLACK},
  };
  for (const Case& c : cases) {
    BitmapPtr b = Make(c.bpp, 2, 2, c.type, c.alpha);
    if (!b) {
      // Pairs creation refuses: the rule still answers for a record changed afterwards.
      b = Make(c.bpp <= 8 ? 8 : 32, 2, 2, TOVANIC_IT_BITMAP, c.alpha);
      ASSERT_TRUE(b);
      // Overwriting the header leaves the pixel buffer at the size it was made for. Such a record
      // may be asked for its colour type, but reading its pixels at the new depth could run past
      // the buffer.
      b->image_type = c.type;
      b->header.biBitCount = static_cast<uint16_t>(c.bpp);
    }
    EXPECT_EQ(TOVANIC_GetColorType(b.get()), c.expected) << c.type << "/" << c.bpp;
  }
  EXPECT_EQ(TOVANIC_GetColorType(nullptr), TOVANIC_CT_MINISBLACK);
}

TEST(BitmapColourType, Uint16FollowsPhotometricTag) {
  BitmapPtr b(TOVANIC_CreateBitmapType(TOVANIC_IT_UINT16, 2, 2));
  // Without a photometric tag a 16-bit grey record counts as black at zero.
  EXPECT_EQ(TOVANIC_GetColorType(b.get()), TOVANIC_CT_MINISBLACK);
  TovanicMetadata* tag = TOVANIC_CreateTag();
  const uint16_t zero = 0;
  TOVANIC_SetTagType(tag, TOVANIC_MDT_SHORT);
  TOVANIC_SetTagCount(tag, 1);
  TOVANIC_SetTagLength(tag, 2);
  TOVANIC_SetTagValue(tag, &zero);
  ASSERT_TRUE(TOVANIC_SetMetadata(TOVANIC_MD_EXIF_MAIN, b.get(), "PhotometricInterpretation", tag));
  EXPECT_EQ(TOVANIC_GetColorType(b.get()), TOVANIC_CT_MINISWHITE);
  const uint16_t one = 1;
  TOVANIC_SetTagValue(tag, &one);
  // Changing the tag's value is followed by storing it again under the same key. The colour type
  // then follows the new value, so the answer is not fixed at the first call.
  TOVANIC_SetMetadata(TOVANIC_MD_EXIF_MAIN, b.get(), "PhotometricInterpretation", tag);
  EXPECT_EQ(TOVANIC_GetColorType(b.get()), TOVANIC_CT_MINISBLACK);
  TOVANIC_DeleteTag(tag);
}

TEST(BitmapTransparency, TableAndIsTransparent) {
  BitmapPtr one = Make(1);
  EXPECT_FALSE(TOVANIC_IsTransparent(one.get()));
  // More alphas than any palette has entries, so the count given has to be cut down to the colours
  // in use.
  std::vector<uint8_t> alphas(300, 9);
  TOVANIC_SetTransparencyTable(one.get(), alphas.data(), 300);  // writes two entries only
  EXPECT_EQ(TOVANIC_GetPalette(one.get())[0].rgbReserved, 9);
  EXPECT_EQ(TOVANIC_GetPalette(one.get())[1].rgbReserved, 9);
  EXPECT_TRUE(TOVANIC_IsTransparent(one.get()));
  // A null table makes the first count entries opaque: entry 0 returns to 255 while entry 1 keeps
  // its 9.
  TOVANIC_SetTransparencyTable(one.get(), nullptr, 1);
  EXPECT_EQ(TOVANIC_GetPalette(one.get())[0].rgbReserved, 255);
  EXPECT_EQ(TOVANIC_GetPalette(one.get())[1].rgbReserved, 9);

  BitmapPtr eight = Make(8);
  TOVANIC_SetTransparencyTable(eight.get(), alphas.data(), 0);  // count 0: nothing
  EXPECT_FALSE(TOVANIC_IsTransparent(eight.get()));
  // One entry that is not fully opaque makes the record transparent, even the last one.
  TOVANIC_GetPalette(eight.get())[255].rgbReserved = 0;
  EXPECT_TRUE(TOVANIC_IsTransparent(eight.get()));
  // The check runs over the colours in use, so with a count of 0 the clear entry at 255 is not
  // seen.
  eight->header.biClrUsed = 0;
  EXPECT_FALSE(TOVANIC_IsTransparent(eight.get()));

  BitmapPtr rgb = Make(24);
  TOVANIC_SetTransparencyTable(rgb.get(), alphas.data(), 3);  // no palette: nothing
  EXPECT_FALSE(TOVANIC_IsTransparent(rgb.get()));
  // At 32 bits the alpha type decides, not the pixels: this record and the next both hold zeroed
  // pixels but answer differently.
  BitmapPtr rgba = Make(32, 2, 2, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_STRAIGHT);
  EXPECT_TRUE(TOVANIC_IsTransparent(rgba.get()));
  BitmapPtr rgbx = Make(32, 2, 2, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_NONE);
  EXPECT_FALSE(TOVANIC_IsTransparent(rgbx.get()));
  BitmapPtr rgba16(TOVANIC_CreateBitmapType(TOVANIC_IT_RGBA16, 2, 2));
  EXPECT_TRUE(TOVANIC_IsTransparent(rgba16.get()));
  BitmapPtr rgb16(TOVANIC_CreateBitmapType(TOVANIC_IT_RGB16, 2, 2));
  EXPECT_FALSE(TOVANIC_IsTransparent(rgb16.get()));
}

TEST(BitmapBackground, SetGetClear) {
  BitmapPtr b = Make(8);
  RGBQUAD out{};
  ASSERT_TRUE(TOVANIC_GetBackgroundColor(b.get(), &out));
  EXPECT_EQ(out.rgbRed, 255);
  EXPECT_EQ(out.rgbReserved, 255);  // white is grey-ramp entry 255

  const RGBQUAD grey{40, 40, 40, 0};
  EXPECT_TRUE(TOVANIC_SetBackgroundColor(b.get(), &grey));
  // The stored reserved byte is a mark that a background is set. It becomes 1 even though the
  // caller passed 0.
  EXPECT_EQ(b->background.rgbReserved, 1);
  ASSERT_TRUE(TOVANIC_GetBackgroundColor(b.get(), &out));
  // On reading, the reserved byte carries the index of the matching palette entry instead: grey 40
  // sits at entry 40 of the ramp.
  EXPECT_EQ(out.rgbReserved, 40);

  const RGBQUAD red{0, 0, 200, 0};
  TOVANIC_SetBackgroundColor(b.get(), &red);
  ASSERT_TRUE(TOVANIC_GetBackgroundColor(b.get(), &out));
  EXPECT_EQ(out.rgbRed, 200);
  // 0 means either entry 0 or no match, so a caller has to compare the colour itself to tell them
  // apart.
  EXPECT_EQ(out.rgbReserved, 0);  // not in the palette

  BitmapPtr rgb = Make(24);
  TOVANIC_SetBackgroundColor(rgb.get(), &grey);
  ASSERT_TRUE(TOVANIC_GetBackgroundColor(rgb.get(), &out));
  EXPECT_EQ(out.rgbReserved, 0);

  // A null colour clears the background and counts as success; after that reading fails.
  EXPECT_TRUE(TOVANIC_SetBackgroundColor(b.get(), nullptr));
  EXPECT_FALSE(TOVANIC_HasBackgroundColor(b.get()));
  EXPECT_FALSE(TOVANIC_GetBackgroundColor(b.get(), &out));
  EXPECT_FALSE(TOVANIC_GetBackgroundColor(b.get(), nullptr));
  EXPECT_FALSE(TOVANIC_SetBackgroundColor(nullptr, &grey));
}

TEST(BitmapThumbnail, HeldAsClone) {
  BitmapPtr b = Make(24);
  BitmapPtr thumb = Make(24, 2, 2);
  EXPECT_TRUE(TOVANIC_SetThumbnail(b.get(), thumb.get()));
  // The record owns the thumbnail it returns, so this stays a raw pointer and must not be unloaded
  // here.
  TovanicBitmap* held = TOVANIC_GetThumbnail(b.get());
  ASSERT_NE(held, nullptr);
  EXPECT_NE(held, thumb.get());
  // Handing back the held thumbnail must leave it in place. Freeing it before making a new copy
  // would read released memory.
  EXPECT_TRUE(TOVANIC_SetThumbnail(b.get(), held));  // same one: kept
  EXPECT_EQ(TOVANIC_GetThumbnail(b.get()), held);
  BitmapPtr header(TOVANIC_CreateBitmap(1, TOVANIC_IT_BITMAP, 0, 0, 4, 4, 24, 0, 0, 0, 0));
  // A thumbnail without pixels clears the current one and still reports success, so held must not
  // be used from here on.
  EXPECT_TRUE(TOVANIC_SetThumbnail(b.get(), header.get()));  // no pixels: none held
  EXPECT_EQ(TOVANIC_GetThumbnail(b.get()), nullptr);
  EXPECT_FALSE(TOVANIC_SetThumbnail(nullptr, thumb.get()));
}

// A bitmap given as its own thumbnail, or a bitmap whose thumbnail holds the one to be
// replaced: the new thumbnail is copied whole before the old one goes.
TEST(BitmapThumbnail, AliasedThumbnails) {
  BitmapPtr b = Make(24, 8, 8);
  BitmapPtr first = Make(24, 2, 2);
  TOVANIC_GetBits(first.get())[0] = 0x5A;
  ASSERT_TRUE(TOVANIC_SetThumbnail(b.get(), first.get()));
  // The bitmap becomes its own thumbnail by copy, which gives three levels: b 8 pixels wide, its
  // thumbnail also 8, and inside that the first thumbnail of 2.
  ASSERT_TRUE(TOVANIC_SetThumbnail(b.get(), b.get()));
  TovanicBitmap* self = TOVANIC_GetThumbnail(b.get());
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(TOVANIC_GetWidth(self), 8);
  // The copy of the bitmap carries the thumbnail the bitmap held when it was copied.
  ASSERT_NE(TOVANIC_GetThumbnail(self), nullptr);
  EXPECT_EQ(TOVANIC_GetWidth(TOVANIC_GetThumbnail(self)), 2);
  EXPECT_EQ(TOVANIC_GetBits(TOVANIC_GetThumbnail(self))[0], 0x5A);
  // The thumbnail's own thumbnail becomes a copy of its holder.
  ASSERT_TRUE(TOVANIC_SetThumbnail(self, b.get()));
  ASSERT_NE(TOVANIC_GetThumbnail(self), nullptr);
  EXPECT_EQ(TOVANIC_GetWidth(TOVANIC_GetThumbnail(self)), 8);
  // The new thumbnail lives inside the one being replaced, so it must be copied before the old one
  // is freed. After this call self is gone, which is why the last check starts again from b.
  ASSERT_TRUE(TOVANIC_SetThumbnail(b.get(), TOVANIC_GetThumbnail(self)));
  EXPECT_EQ(TOVANIC_GetWidth(TOVANIC_GetThumbnail(b.get())), 8);
}

TEST(BitmapIcc, BlockAndFile) {
  BitmapPtr b = Make(24);
  EXPECT_FALSE(TOVANIC_HasICCProfile(b.get()));
  const uint8_t data[4] = {9, 8, 7, 6};
  // A length of zero or less yields no profile and returns null.
  EXPECT_EQ(TOVANIC_CreateICCProfile(b.get(), "x", data, 0), nullptr);
  EXPECT_EQ(TOVANIC_CreateICCProfile(b.get(), "x", data, -3), nullptr);
  TovanicICCProfile* icc = TOVANIC_CreateICCProfile(b.get(), "", data, 4);
  // The result points at the block inside the record, so it is not freed separately.
  ASSERT_EQ(icc, TOVANIC_GetICCProfile(b.get()));
  EXPECT_EQ(icc->length, 4u);
  EXPECT_EQ(icc->description, nullptr);  // empty description is not kept
  EXPECT_EQ(memcmp(TOVANIC_GetICCProfileData(b.get()), data, 4), 0);
  // Re-creating from the block's own data is safe.
  TOVANIC_CreateICCProfile(b.get(), "again", TOVANIC_GetICCProfileData(b.get()), 4);
  // Here source and destination are the same block, so the new copy has to exist before the old
  // data is released.
  EXPECT_EQ(memcmp(TOVANIC_GetICCProfileData(b.get()), data, 4), 0);

  const std::string path = tntest::TempPath("profile.icc");
  tntest::WriteFile(path, std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7});
  // Loading from a file replaces both data and description: the length is the file's 7 bytes, and
  // the earlier description is gone.
  EXPECT_TRUE(TOVANIC_CreateICCProfileFromFile(b.get(), path.c_str()));
  EXPECT_EQ(TOVANIC_GetICCProfileLength(b.get()), 7u);
  EXPECT_EQ(TOVANIC_GetICCProfileDescription(b.get()), nullptr);
  const std::string empty = tntest::TempPath("empty.icc");
  tntest::WriteFile(empty, std::vector<uint8_t>{});
  // An empty or missing file fails before the record is touched, so the 7-byte profile stays in
  // place.
  EXPECT_FALSE(TOVANIC_CreateICCProfileFromFile(b.get(), empty.c_str()));
  EXPECT_FALSE(TOVANIC_CreateICCProfileFromFile(b.get(), tntest::TempPath("missing").c_str()));
  EXPECT_EQ(TOVANIC_GetICCProfileLength(b.get()), 7u);  // unchanged

  TOVANIC_DestroyICCProfile(b.get());
  EXPECT_FALSE(TOVANIC_HasICCProfile(b.get()));
  EXPECT_EQ(TOVANIC_GetICCProfileLength(b.get()), 0u);
}

TEST(BitmapNull, NullRecordAnswers) {
  EXPECT_EQ(TOVANIC_GetWidth(nullptr), 0);
  EXPECT_EQ(TOVANIC_GetBPP(nullptr), 0);
  EXPECT_EQ(TOVANIC_GetImageType(nullptr), 0);
  // Null answers -1 here because 0 is itself a valid alpha type.
  EXPECT_EQ(TOVANIC_GetAlphaType(nullptr), -1);
  EXPECT_EQ(TOVANIC_GetICCProfile(nullptr), nullptr);
  EXPECT_EQ(TOVANIC_GetICCProfileData(nullptr), nullptr);
  EXPECT_FALSE(TOVANIC_HasPixels(nullptr));
  EXPECT_EQ(TOVANIC_GetScanLineTopDown(nullptr, 0), nullptr);
  EXPECT_FALSE(TOVANIC_IsTransparent(nullptr));
  EXPECT_EQ(TOVANIC_GetLine(nullptr), 0);
  // These calls return nothing to compare; the test is that each one accepts null without
  // crashing.
  TOVANIC_Unload(nullptr);
  TOVANIC_FreeBits(nullptr);
  TOVANIC_SetTransparencyTable(nullptr, nullptr, 3);
  TOVANIC_DestroyICCProfile(nullptr);
}

// Unload of a record read page by page hands its members to the installed hook first.
int g_hookCalls = 0;
// Counts the call and clears plugin_data, which in the test points at a local variable and not at
// memory the record could free.
void CountingHook(TovanicBitmap* record) {
  ++g_hookCalls;
  record->plugin_data = nullptr;
}

TEST(BitmapPageRecord, UnloadCallsHook) {
  TovanicBitmap* record = TOVANIC_CreateBitmap(1, TOVANIC_IT_BITMAP, 0, 0, 0, 0, 8, 0, 0, 0, 0);
  ASSERT_NE(record, nullptr);
  int data = 0;
  record->plugin_data = &data;
  // The test never unloads this page itself, so it has to be released together with the record
  // that holds it.
  record->current_page_bitmap = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 2, 2, 8, 0, 0, 0, 0);
  tovanic::SetPageRecordUnloadHook(CountingHook);
  TOVANIC_Unload(record);
  // The hook is shared by the whole process, so it is removed at once to keep it away from records
  // unloaded later.
  tovanic::SetPageRecordUnloadHook(nullptr);
  EXPECT_EQ(g_hookCalls, 1);
  BitmapPtr plain = Make(8);
  plain.reset();
  EXPECT_EQ(g_hookCalls, 1);
}

}  // namespace
