// Refinement region decoding: streams from the fixture encoder, checked against jbig2dec
// where its reading agrees with ours, then decoded by our procedure.
#include <gtest/gtest.h>

#include <memory>

#include "imageplug/jbig2/jbig2_refinement_region.h"
#include "tests/imageplug/jbig2/jbig2_test_util.h"

using namespace tn::jbig2;
using namespace jbig2test;

namespace {

// Encodes pictures as refinements of a reference picture and checks that the refinement region
// decoder restores them. DecodeRefinement is the common path: it sets up contexts, arithmetic
// decoder and bitmaps, runs the region once and returns its status with the pixels. Changed
// supplies pictures that differ a little from their reference. The first test has jbig2dec confirm
// the encoder's streams before our decoder sees them; the others cover offsets, reused output
// bitmaps and damaged data.
ATPixels ToAT(const AT& at) {
  ATPixels p{};
  for (int i = 0; i < 2; ++i) {
    // Adaptive pixel offsets are signed bytes, -128 to 127; a value outside that range would
    // change in this cast.
    p.x[i] = static_cast<int8_t>(at.x[i]);
    p.y[i] = static_cast<int8_t>(at.y[i]);
  }
  return p;
}

// The first pair places a pixel in the picture being decoded, so it must point at one already
// decoded; the second places one in the reference, which is complete, so it may also point ahead.
AT RefAT(int x1, int y1, int x2, int y2) {
  AT at;
  at.x[0] = x1, at.y[0] = y1, at.x[1] = x2, at.y[1] = y2;
  return at;
}

struct Result {
  // Starts at a value the tests never accept, so a decode that did not run cannot pass for 0 or 1.
  int32_t status = -1;
  Image image;
};

// Decodes coded bytes (in a buffer of their exact size) as a refinement of ref.
Result DecodeRefinement(const std::vector<uint8_t>& coded, int w, int h, const Image& ref, int t, bool tpgron, int dx,
                        int dy, const AT& at, tn::jbig2::JBIG2Bitmap* output = nullptr) {
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[coded.size() + 1]);
  std::copy(coded.begin(), coded.end(), bytes.get());
  ArithmeticDecoderStats stats(t == 0 ? 1 << 16 : 1 << 13);
  // Contexts start afresh on every call, matching the encoder; statistics left from another stream
  // would decode to different pixels.
  stats.Reset();
  JBIG2Arithmetic decoder;
  decoder.Init(bytes.get(), static_cast<int32_t>(coded.size()));
  JBIG2Bitmap* reference = ToBitmap(ref);
  // A bitmap passed in stays the caller's to dispose of; one made here is released below.
  JBIG2Bitmap* out = output != nullptr ? output : new JBIG2Bitmap(w, h, false);
  JBIG2GenericRefinementRegion region(ToAT(at), &stats, out, reference, &decoder, tpgron ? 1 : 0, t, dx, dy);
  Result r;
  r.status = region.DecodeRegion();
  // The pixels have to be copied out before the bitmap is disposed of.
  r.image = FromBitmap(*out);
  if (output == nullptr) out->Dispose();
  reference->Dispose();
  return r;
}

// A picture and a changed copy of it.
Image Changed(const Image& ref, int w, int h, uint64_t seed) {
  Image im(w, h);
  Lcg r(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) im.set(x, y, ref.get(x, y));
  // One random write per 25 pixels, 24 for a 30 x 20 picture. Some write the value already there,
  // so fewer pixels may really change.
  for (int i = 0; i < w * h / 25; ++i) im.set(r.below(w), r.below(h), r.below(2));
  return im;
}

}  // namespace

TEST(JBIG2RefinementRegion, MatchesReferenceDecoder) {
  // The page holds a generic region; an immediate refinement region over the whole page,
  // without referred segments, refines the page (reference offset 0) and replaces it.
  struct Case {
    int templ;
    bool tpgron;
    // Only template 0 has adaptive pixels; the template 1 case passes zeros.
    AT at;
  };
  const Case cases[] = {
      {0, false, RefAT(-1, -1, -1, -1)}, {0, true, RefAT(-1, -1, -1, -1)}, {0, false, RefAT(-2, 0, 2, 1)},
      {0, true, RefAT(1, -2, -3, 2)},    {1, false, RefAT(0, 0, 0, 0)},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(n));
    // Each case has its own size, from 30 x 20 to 34 x 28, so rows end at different bit positions.
    const int w = 30 + n, h = 20 + 2 * n;
    const Image ref = MakePicture(w, h, 21 + n);
    const Image im = Changed(ref, w, h, 50 + n);
    const std::vector<uint8_t> coded = EncodeRefinement(im, ref, c.templ, c.tpgron, 0, 0, c.at);

    std::vector<uint8_t> f = FileHeader();
    AppendSegment(f, 0, 48, {}, 1, PageInfo(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 0x02));
    const AT gat = NominalAT(0);
    // Puts the reference on the page, where the refinement segment will find it.
    AppendSegment(f, 1, 38, {}, 1, GenericRegionSegment(ref, 0, 0, 0, false, gat, EncodeGeneric(ref, 0, false, gat)));
    std::vector<uint8_t> seg = RefinementRegionSegment(im, 0, 0, c.templ, c.tpgron, c.at, coded);
    // The region information holds width, height, x and y in four bytes each, so the combination
    // operator is in byte 16. With an operator such as OR, black pixels of the reference that the
    // refinement clears would stay black.
    seg[16] = 4;  // REPLACE
    AppendSegment(f, 2, 42, {}, 1, seg);
    AppendSegment(f, 3, 49, {}, 1, {});
    AppendSegment(f, 4, 51, {}, 0, {});
    Image decodedPage;
    // The counter goes up here, after its last use in this round; code added below would see the
    // next case's number.
    ASSERT_TRUE(DecodeWithJbig2dec(f, "r" + std::to_string(n++), &decodedPage));
    // A mismatch here points at the encoder or the segments, not at our decoder, so the test
    // stops.
    ASSERT_EQ(decodedPage, im) << "fixture: " << Describe(decodedPage, im);

    const Result ours = DecodeRefinement(coded, w, h, ref, c.templ, c.tpgron, 0, 0, c.at);
    EXPECT_EQ(ours.status, 0);
    EXPECT_EQ(ours.image, im) << Describe(ours.image, im);
  }
}

TEST(JBIG2RefinementRegion, OffsetsSizesAndTypicalPrediction) {
  // Template 1 with typical prediction uses the centre reference pixel as its prediction
  // context (jbig2dec reads another pixel there), so it is checked here, with offsets.
  struct Case {
    int templ;
    bool tpgron;
    // Output pixel (x, y) corresponds to reference pixel (x - dx, y - dy): with dx = -3, output
    // column 0 looks at reference column 3.
    int refW, refH, dx, dy;
    const char* why;
  };
  const Case cases[] = {
      {1, true, 30, 20, 0, 0, "template 1 with typical prediction"},
      {0, true, 30, 20, -3, 0, "reference column 3 under output column 0"},
      {1, false, 30, 20, 2, -2, "positive column and negative row offsets"},
      {0, false, 12, 9, 1, 1, "reference smaller than the region"},
      {1, true, 50, 40, -7, -5, "reference larger than the region"},
      {0, true, 30, 20, 1000000, -1000000, "reference out of reach"},
      {0, false, 0, 0, 0, 0, "empty reference"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Image ref = MakePicture(c.refW, c.refH, 70 + n);
    // The reference as seen from the output, which keeps the picture close to what the decoder
    // predicts from. With a 12 x 9 reference at offset (1, 1), only columns 1 to 12 and rows 1 to
    // 9 come from it.
    Image shifted(30, 20);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) shifted.set(x, y, ref.get(x - c.dx, y - c.dy));
    // Both seeds use the same case number; it goes up only after the second.
    const Image im = Changed(shifted, 30, 20, 90 + n++);
    const AT at = c.templ == 0 ? RefAT(-1, -1, -1, -1) : AT();
    const std::vector<uint8_t> coded = EncodeRefinement(im, ref, c.templ, c.tpgron, c.dx, c.dy, at);
    const Result ours = DecodeRefinement(coded, 30, 20, ref, c.templ, c.tpgron, c.dx, c.dy, at);
    EXPECT_EQ(ours.status, 0);
    EXPECT_EQ(ours.image, im) << Describe(ours.image, im);
  }
}

TEST(JBIG2RefinementRegion, OutputEndsWithDecodedPixelsOnly) {
  const Image ref = MakePicture(13, 7, 5);
  const Image im = Changed(ref, 13, 7, 6);
  const AT at = RefAT(-1, -1, -1, -1);
  const std::vector<uint8_t> coded = EncodeRefinement(im, ref, 0, false, 0, 0, at);
  auto* output = new JBIG2Bitmap(13, 7, true);
  for (int i = 0; i < 13 * 7; i += 3) output->SetPixel(i % 13, i / 13, 1);
  const Result r = DecodeRefinement(coded, 13, 7, ref, 0, false, 0, 0, at, output);
  // Pixels set before decoding must not show through, so the decoder has to write white pixels as
  // well as black ones.
  EXPECT_EQ(r.image, im);
  EXPECT_EQ(output->GetBgColor(), 0xFF);
  // Thirteen columns fill one byte and the top five bits of the next; the mask 0x07 picks the
  // three bits beyond the last column.
  for (int y = 0; y < 7; ++y) EXPECT_EQ(output->GetScanLine(y)[1] & 0x07, 0x07) << "spare bits stay set";
  output->Dispose();
}

TEST(JBIG2RefinementRegion, HostileDataEndsWithinBounds) {
  const Image ref = MakePicture(40, 24, 8);
  const Image im = Changed(ref, 40, 24, 9);
  for (int t = 0; t < 2; ++t) {
    const AT at = RefAT(-1, -1, -1, -1);
    const std::vector<uint8_t> coded = EncodeRefinement(im, ref, t, t == 1, 0, 0, at);
    // Runs from no data at all up to the complete stream.
    for (size_t len = 0; len <= coded.size(); ++len) {
      const std::vector<uint8_t> prefix(coded.begin(), coded.begin() + static_cast<long>(len));
      const Result r = DecodeRefinement(prefix, 40, 24, ref, t, t == 1, 0, 0, at);
      // Either status is accepted, since a shortened stream may still yield every pixel; the point
      // is that decoding ends.
      EXPECT_TRUE(r.status == 0 || r.status == 1);
    }
    tntest::Rng rng(t + 7);
    for (int i = 0; i < 100; ++i) {
      std::vector<uint8_t> bad = coded;
      // The XOR value is 1 to 255, never 0, so the chosen byte really changes.
      bad[rng.below(static_cast<uint32_t>(bad.size()))] ^= static_cast<uint8_t>(1 + rng.below(255));
      // Prediction, offsets and adaptive pixels also differ from those used for encoding, and the
      // adaptive offsets are the extremes of a signed byte, so lookups fall far outside both
      // bitmaps.
      const Result r = DecodeRefinement(bad, 40, 24, ref, t, false, -2, 3, RefAT(-128, -128, 127, 127));
      EXPECT_TRUE(r.status == 0 || r.status == 1);
    }
  }
  // Data of zeros runs out at once on a large region.
  const Result zeros = DecodeRefinement({0x00}, 2000, 2000, ref, 0, false, 0, 0, RefAT(-1, -1, -1, -1));
  // One byte cannot supply four million pixels, so the decoder must report failure instead of
  // decoding made-up data to the end.
  EXPECT_EQ(zeros.status, 1);
}
