// Generic region decoding: streams from the fixture encoder, first proven by the jbig2dec
// tool to decode to the intended picture, then decoded by ours.
#include <gtest/gtest.h>

#include <memory>

#include "imageplug/jbig2/jbig2_generic_region.h"
#include "tests/imageplug/jbig2/jbig2_test_util.h"

using namespace tn::jbig2;
using namespace jbig2test;

namespace {

// Only the first four offsets are copied, each narrowed to a signed byte. The value initialisation
// leaves the later entries of ATPixels at zero, so a test that wants something there has to set it
// afterwards.
ATPixels ToAT(const AT& at) {
  ATPixels p{};
  for (int i = 0; i < 4; ++i) {
    p.x[i] = static_cast<int8_t>(at.x[i]);
    p.y[i] = static_cast<int8_t>(at.y[i]);
  }
  return p;
}

// Decodes coded bytes (copied to a buffer of their exact size) as a w x h region.
struct Decoded {
  // Starts at -1, a value no test accepts, so a decode that never writes its status cannot pass
  // for success.
  int32_t status = -1;
  Image image;
  // Records whether DecodeRegion returned a bitmap at all, which an empty image alone could not
  // tell.
  bool present = false;
};

// Each call builds its own context statistics and arithmetic decoder, so no adaptive state leaks
// from one decode to the next. The statistics are sized for the template and reset before the
// first bit is decoded.
Decoded DecodeGeneric(const std::vector<uint8_t>& coded, int w, int h, int t, bool tpgdon, const ATPixels& at) {
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[coded.size() + 1]);
  std::copy(coded.begin(), coded.end(), bytes.get());
  ArithmeticDecoderStats stats(JBIG2GenericRegion::ContextSize(t));
  stats.Reset();
  JBIG2Arithmetic decoder;
  decoder.Init(bytes.get(), static_cast<int32_t>(coded.size()));
  // Passes only the dimensions to the region; the decoded pixels come back in a separate bitmap.
  JBIG2Bitmap size(w, h, false);
  JBIG2GenericRegion region(&stats, &size, &decoder, at, tpgdon ? 1 : 0, t);
  Decoded d;
  JBIG2Bitmap* b = region.DecodeRegion(&d.status);
  if (b != nullptr) {
    d.present = true;
    d.image = FromBitmap(*b);
    // The pixels are copied into d.image first, because the bitmap must not be read after Dispose.
    b->Dispose();
  }
  return d;
}

struct GenericCase {
  int w, h, templ;
  bool tpgdon;
  bool nominal;
  AT at;
  const char* why;
};

// Moved AT positions per template: template 0 has four adaptive pixels, the others one, so only
// the first entry is set for them. Each offset must name a pixel decoded earlier, either in a row
// above (negative y) or to the left in the same row, as (-7, 0) does.
AT Custom(int templ) {
  AT at;
  switch (templ) {
    case 0:
      at.x[0] = 5, at.y[0] = -1, at.x[1] = -5, at.y[1] = -2, at.x[2] = 1, at.y[2] = -3, at.x[3] = -7, at.y[3] = 0;
      break;
    case 1: at.x[0] = -4, at.y[0] = -1; break;
    case 2: at.x[0] = 3, at.y[0] = -2; break;
    default: at.x[0] = -6, at.y[0] = -1; break;
  }
  return at;
}

}  // namespace

TEST(JBIG2GenericRegion, MatchesReferenceDecoderForEveryTemplate) {
  std::vector<GenericCase> cases;
  for (int t = 0; t < 4; ++t)
    for (int tp = 0; tp < 2; ++tp) {
      // Neither width is a multiple of 8: 67 pixels leave 3 bits in the last byte of a row, and 37
      // leave 5.
      cases.push_back({67, 41, t, tp != 0, true, NominalAT(t), "nominal AT pixels"});
      cases.push_back({37, 29, t, tp != 0, false, Custom(t), "moved AT pixels"});
    }
  cases.push_back({1, 23, 0, true, true, NominalAT(0), "one column: only pixels inside count"});
  cases.push_back({9, 1, 1, false, true, NominalAT(1), "one row"});
  cases.push_back({200, 13, 0, false, true, NominalAT(0), "several bytes per row"});
  int n = 0;
  for (const GenericCase& c : cases) {
    SCOPED_TRACE(std::string(c.why) + " template " + std::to_string(c.templ) + " tpgdon " + std::to_string(c.tpgdon));
    // n advances once per case, in the reference decode below, so each case gets its own picture
    // seed (100, 101, ...) and its own file name (g0, g1, ...).
    const Image im = MakePicture(c.w, c.h, 100 + n);
    const std::vector<uint8_t> coded = EncodeGeneric(im, c.templ, c.tpgdon, c.at);
    Image reference;
    ASSERT_TRUE(DecodeWithJbig2dec(GenericFile(im, c.templ, c.tpgdon, c.at, coded), "g" + std::to_string(n++),
                                   &reference));
    // A mismatch here blames the fixture encoder, so the test stops before our decoder is judged
    // against a bad stream.
    ASSERT_EQ(reference, im) << "fixture: " << Describe(reference, im);
    const Decoded ours = DecodeGeneric(coded, c.w, c.h, c.templ, c.tpgdon, ToAT(c.at));
    ASSERT_EQ(ours.status, 0);
    ASSERT_TRUE(ours.present);
    EXPECT_EQ(ours.image, im) << Describe(ours.image, im);
  }
}

TEST(JBIG2GenericRegion, TypicalPredictionCopiesRowsAndWhitensRowZero) {
  // Rows 0-4 white, 5-9 copies of a striped row, 10 different: SLTP starts at 1.
  Image im(20, 11);
  for (int x = 0; x < 20; x += 3) im.set(x, 5, 1);
  for (int y = 6; y < 10; ++y)
    for (int x = 0; x < 20; ++x) im.set(x, y, im.get(x, 5));
  // Column 7 is not a multiple of 3, so it is white in the striped rows and row 10 cannot be
  // predicted from row 9. The typical state therefore changes at rows 0, 5, 6 and 10.
  im.set(7, 10, 1);
  const std::vector<uint8_t> coded = EncodeGeneric(im, 0, true, NominalAT(0));
  const Decoded d = DecodeGeneric(coded, 20, 11, 0, true, ToAT(NominalAT(0)));
  ASSERT_EQ(d.status, 0);
  EXPECT_EQ(d.image, im) << Describe(d.image, im);
}

TEST(JBIG2GenericRegion, FarAtPixelsAndExtraEntriesReadNothing) {
  // An AT row offset of -100 on a 50-row region contributes 0 everywhere; entries 5-12
  // are carried and not read.
  const Image im = MakePicture(40, 50, 7);
  AT at = NominalAT(0);
  // Even from the last row, 49, the offset lands on row -51, above the bitmap, where pixels count
  // as 0.
  at.y[1] = -100;
  const std::vector<uint8_t> coded = EncodeGeneric(im, 0, false, at);
  ATPixels p = ToAT(at);
  // The stream was coded without these entries, so a decoder that used them would form different
  // contexts and lose the picture.
  for (int i = 4; i < 12; ++i) p.x[i] = 100, p.y[i] = 100;
  const Decoded d = DecodeGeneric(coded, 40, 50, 0, false, p);
  ASSERT_EQ(d.status, 0);
  EXPECT_EQ(d.image, im) << Describe(d.image, im);
}

TEST(JBIG2GenericRegion, RefusedSizesConsumeNoData) {
  struct Size {
    int w, h;
    int32_t status;
  };
  const Size sizes[] = {{32769, 1, 2}, {1, 32769, 2}, {-1, 5, 2}, {5, -1, 2}};
  const Image im = MakePicture(16, 8, 3);
  const std::vector<uint8_t> coded = EncodeGeneric(im, 0, false, NominalAT(0));
  for (const Size& s : sizes) {
    // Template 0 forms its context from 16 pixels, hence 1 << 16 entries.
    ArithmeticDecoderStats stats(1 << 16);
    stats.Reset();
    JBIG2Arithmetic decoder;
    decoder.Init(coded.data(), static_cast<int32_t>(coded.size()));
    JBIG2Bitmap size(s.w, s.h, false);
    // Shares its statistics and decoder with the good region below. A refusal that decoded even
    // one bit first would move the decoder or adapt a context, and the second decode would no
    // longer match.
    JBIG2GenericRegion refused(&stats, &size, &decoder, ToAT(NominalAT(0)), 0, 0);
    int32_t status = 0;
    EXPECT_EQ(refused.DecodeRegion(&status), nullptr);
    EXPECT_EQ(status, s.status);
    // The same decoder still decodes the whole region from the start.
    JBIG2Bitmap good(16, 8, false);
    JBIG2GenericRegion region(&stats, &good, &decoder, ToAT(NominalAT(0)), 0, 0);
    JBIG2Bitmap* b = region.DecodeRegion(&status);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(FromBitmap(*b), im);
    b->Dispose();
  }
}

TEST(JBIG2GenericRegion, EmptyRegions) {
  for (int tp = 0; tp < 2; ++tp) {
    const std::vector<uint8_t> data = {0x12, 0x34, 0xFF, 0xAC};
    const Decoded wide = DecodeGeneric(data, 0, 10, 0, tp != 0, ToAT(NominalAT(0)));
    EXPECT_EQ(wide.status, 0);
    EXPECT_TRUE(wide.present);
    // With zero height only the status is checked; whether a bitmap comes back is left open.
    const Decoded flat = DecodeGeneric(data, 10, 0, 0, tp != 0, ToAT(NominalAT(0)));
    EXPECT_EQ(flat.status, 0);
  }
}

TEST(JBIG2GenericRegion, HostileDataEndsWithinBounds) {
  // Every prefix of a fixture, random byte flips, streams that never end (all 1-bits
  // after a marker) and data far too short for a large region.
  const Image im = MakePicture(45, 30, 11);
  for (int t = 0; t < 4; ++t) {
    // t & 1 turns typical prediction on for templates 1 and 3 and off for 0 and 2, for both
    // encoding and decoding.
    const std::vector<uint8_t> coded = EncodeGeneric(im, t, t & 1, NominalAT(t));
    // Runs from the empty stream up to and including the complete one.
    for (size_t len = 0; len <= coded.size(); ++len) {
      const std::vector<uint8_t> prefix(coded.begin(), coded.begin() + static_cast<long>(len));
      const Decoded d = DecodeGeneric(prefix, 45, 30, t, t & 1, ToAT(NominalAT(t)));
      EXPECT_TRUE(d.status == 0 || d.status == 1);
      // A bitmap must come back exactly when the status is 0, so a failed decode never hands out a
      // partial picture.
      EXPECT_EQ(d.present, d.status == 0);
    }
    tntest::Rng rng(t + 1);
    for (int i = 0; i < 200; ++i) {
      std::vector<uint8_t> bad = coded;
      // The XOR value lies in 1 to 255, so each step changes its byte, though the three picks may
      // fall on the same one.
      for (int k = 0; k < 3; ++k) bad[rng.below(static_cast<uint32_t>(bad.size()))] ^= static_cast<uint8_t>(1 + rng.below(255));
      // The stream was coded with the nominal AT pixels, so the moved ones make the contexts
      // disagree as well as the bytes.
      const Decoded d = DecodeGeneric(bad, 45, 30, t, t & 1, ToAT(Custom(t)));
      EXPECT_TRUE(d.status == 0 || d.status == 1);
    }
  }
  // Zero bytes run out at once: a large region stops early with status 1.
  const Decoded zeros = DecodeGeneric({0x00, 0x00}, 4096, 4096, 0, false, ToAT(NominalAT(0)));
  EXPECT_EQ(zeros.status, 1);
  EXPECT_FALSE(zeros.present);
  // A marker feeds 1-bits for ever: bounded by the region's size.
  const Decoded marker = DecodeGeneric({0xFF, 0xAC}, 2048, 2048, 1, true, ToAT(NominalAT(1)));
  EXPECT_TRUE(marker.status == 0 || marker.status == 1);
}

TEST(JBIG2GenericRegion, MissingContextTableIsRefused) {
  // The table exists but is too small: 1024 entries where template 0 needs 65536. It must be
  // refused before a context index can run past its end.
  ArithmeticDecoderStats small(1 << 10);
  small.Reset();
  JBIG2Arithmetic decoder;
  const uint8_t data[] = {0x00};
  decoder.Init(data, 1);
  JBIG2Bitmap size(8, 8, false);
  JBIG2GenericRegion region(&small, &size, &decoder, NominalGenericAT(0), 0, 0);
  // Starts at 0 so that the expected 1 can only come from the call.
  int32_t status = 0;
  EXPECT_EQ(region.DecodeRegion(&status), nullptr);
  EXPECT_EQ(status, 1);
}
