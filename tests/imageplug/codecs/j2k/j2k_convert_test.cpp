// The sYCC sample conversion and the conversions of images OpenJPEG would not hand out whole.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "imageplug/codecs/library/j2k/J2KConvert.h"
#include "imageplug/codecs/plugin_harness.h"
#include "imageplug/core/Bitmap.h"

namespace {

using codectest::BitmapPtr;
using codectest::MessageLog;
using tovanic::j2k::J2KImageToTovanicBitmap;
using tovanic::j2k::J2KSyccSampleToRgb;

// Products are truncated toward zero before they are added; results are limited to 0..upb.
TEST(J2KConvert, SyccSample) {
  struct Case {
    int offset, upb, y, cb, cr;
    int r, g, b;
    const char* why;
  };
  // The chroma distance from offset is what gets scaled. With cb and cr both 127 (distance -1),
  // red is 100 - 1 = 99, where rounding down would give 98. Green there is 101 only if its two
  // products are summed before truncation: 0.344 + 0.714 passes 1, while each alone truncates to
  // 0.
  const Case cases[] = {
      {128, 255, 100, 128, 128, 100, 100, 100, "neutral chroma"},
      {128, 255, 100, 128, 129, 101, 100, 100, "1.402 and 0.714136 truncated"},
      {128, 255, 100, 127, 127, 99, 101, 99, "negative products truncated toward zero"},
      {128, 255, 250, 128, 255, 255, 160, 250, "red clamped at upb; green 250 - 90"},
      {128, 255, 5, 0, 128, 5, 49, 0, "blue clamped at 0; green 5 + 44"},
      {2048, 4095, 3000, 2048, 3000, 4095, 2321, 3000, "twelve bits"},
      {1 << 30, INT_MAX, 1 << 30, 1 << 30, INT_MAX, INT_MAX, 306944134, 1 << 30,
       "31 bits: red beyond the int range, clamped"},
  };
  for (const Case& c : cases) {
    // -1 lies outside 0..upb, so an output left unwritten fails its check.
    int r = -1, g = -1, b = -1;
    J2KSyccSampleToRgb(c.offset, c.upb, c.y, c.cb, c.cr, &r, &g, &b);
    EXPECT_EQ(r, c.r) << c.why;
    EXPECT_EQ(g, c.g) << c.why;
    EXPECT_EQ(b, c.b) << c.why;
  }
}

// An image record built by hand (owned by OpenJPEG's allocator, freed by opj_image_destroy).
opj_image_t* MakeImage(int n, OPJ_UINT32 w, OPJ_UINT32 h, OPJ_UINT32 prec, OPJ_COLOR_SPACE space) {
  opj_image_cmptparm_t p[4];
  memset(p, 0, sizeof p);
  for (int i = 0; i < n; ++i) {
    p[i].dx = p[i].dy = 1;
    p[i].w = w;
    p[i].h = h;
    p[i].prec = prec;
  }
  opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(n), p, space);
  // opj_image_create sets up the components but not the image's own extent, so it is filled in
  // here.
  image->x1 = w;
  image->y1 = h;
  return image;
}

TEST(J2KConvert, RefusedImages) {
  struct Case {
    const char* why;
    void (*edit)(opj_image_t*);
    const char* message;
  };
  const Case cases[] = {
      {"no component data", [](opj_image_t* im) {
         // The pointer is cleared after the free because opj_image_destroy frees each component's
         // data again.
         opj_image_data_free(im->comps[0].data);
         im->comps[0].data = nullptr;
       }, "Not enough data"},
      {"seventeen bits", [](opj_image_t* im) { im->comps[0].prec = 17; }, "Unsupported format"},
      {"no components", [](opj_image_t* im) { im->numcomps = 0; }, "Unsupported format"},
      {"a zero width", [](opj_image_t* im) { im->comps[0].w = 0; },
       "DIB allocation failed, maybe caused by an invalid image size or by a lack of memory"},
  };
  for (const Case& c : cases) {
    MessageLog log;
    opj_image_t* image = MakeImage(1, 6, 5, 8, OPJ_CLRSPC_GRAY);
    // The count is kept because one edit sets numcomps to 0. opj_image_destroy walks numcomps
    // components, so without the restore the samples of comps[0] would leak.
    const OPJ_UINT32 n = image->numcomps;
    c.edit(image);
    EXPECT_EQ(J2KImageToTovanicBitmap(7, image, false, 0), nullptr) << c.why;
    image->numcomps = n;
    opj_image_destroy(image);
    // The image is already destroyed here, so a failed assertion leaves the test without leaking
    // it.
    ASSERT_FALSE(codectest::Messages().empty()) << c.why;
    EXPECT_EQ(codectest::Messages().back().first, 7);
    EXPECT_EQ(codectest::Messages().back().second, c.message) << c.why;
  }
}

// Components of different sizes or precisions: only the first is read, with the warning.
TEST(J2KConvert, MismatchedComponents) {
  opj_image_t* image = MakeImage(3, 6, 5, 8, OPJ_CLRSPC_SRGB);
  image->comps[2].prec = 10;
  // The 30 samples fill 6 x 5 pixels, and the largest, 29 * 8 = 232, still fits 8 bits.
  for (OPJ_UINT32 i = 0; i < 30; ++i) image->comps[0].data[i] = static_cast<OPJ_INT32>(i * 8);
  MessageLog log;
  BitmapPtr b(J2KImageToTovanicBitmap(30, image, false, 0));
  opj_image_destroy(image);
  ASSERT_TRUE(b);
  EXPECT_EQ(TOVANIC_GetBPP(b.get()), 8);
  // Row 1, column 2 is sample 1 * 6 + 2 = 8, hence 8 * 8 = 64.
  EXPECT_EQ(TOVANIC_GetScanLineTopDown(b.get(), 1)[2], 64);
  ASSERT_EQ(log.Texts().size(), 1u);
  EXPECT_EQ(log.Texts()[0],
            "Warning: image contains 3 greyscale components. Only the first will be loaded.\n");
}

}  // namespace
