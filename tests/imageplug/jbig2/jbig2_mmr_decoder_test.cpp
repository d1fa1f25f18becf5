// MMR decoding: G4 strips written by libtiff (through ImageMagick) decode to the source
// pixels; hand-made codes check the modes, run tables and byte counts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "imageplug/jbig2/jbig2_mmr_decoder.h"
#include "tests/imageplug/jbig2/jbig2_test_util.h"

using namespace tn::jbig2;
using namespace jbig2test;

namespace {

// Checks the MMR decoder against strips encoded elsewhere and against codes written bit by bit. A
// picture from a seeded generator is encoded by G4Strip and decoded by DecodeMmr, which packs rows
// into a byte buffer, then turns them back into an Image to compare with the source. Hand-made
// codes go through the same helper with their expected row and byte count, while one test calls
// DecodeLine directly to supply its own reference row. The last test feeds cut, altered and random
// data.
struct MmrResult {
  Image image;
  // Two 12-bit EOL codes, 0x001001, stand at the top of the 32-bit word, so a found EOFB reads
  // 0x00100100.
  uint32_t eofb = 0;
  int32_t consumed = 0;
};

MmrResult DecodeMmr(const std::vector<uint8_t>& data, int w, int h) {
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[data.size() + 1]);
  std::copy(data.begin(), data.end(), bytes.get());
  // Width 10 gives a stride of 2 bytes. Width or height 0 still gets one byte or one row, so the
  // buffer is not empty.
  const int stride = w > 0 ? (w + 7) / 8 : 1;
  std::vector<uint8_t> buffer(static_cast<size_t>(stride) * (h > 0 ? h : 1));
  JBIG2MMRDecoder decoder(w, h, bytes.get(), static_cast<int32_t>(data.size()));
  MmrResult r;
  r.eofb = decoder.DecodeEofb(stride, buffer.data());
  // Must be read after DecodeEofb, because the count then covers both the rows and the EOFB behind
  // them.
  r.consumed = decoder.GetConsumedBytes();
  r.image = Image(w, h);
  // The leftmost pixel is the top bit: x = 10 is bit 5 of the row's second byte.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) r.image.set(x, y, (buffer[static_cast<size_t>(y) * stride + x / 8] >> (7 - x % 8)) & 1);
  return r;
}

// Pictures rich in every mode: runs of all lengths, long runs of both colours,
// checkerboards (vertical modes), noise (horizontal modes) and copies (V0).
Image Runs(int w, int h, uint64_t seed) {
  Image im(w, h);
  Lcg r(seed);
  for (int y = 0; y < h; ++y) {
    // These two rows also guarantee that the copying kind below has a row y - 1 to read.
    if (y < 2) {  // one black and one white row across the whole width
      for (int k = 0; k < w; ++k) im.set(k, y, 1 - y);
      continue;
    }
    const int kind = r.below(7);
    for (int x = 0; x < w;) {
      // Run colours are drawn independently, so neighbouring runs can merge into longer ones. The
      // limit of 3000 lets a run exceed 2560, the largest make-up code.
      int run = 1 + r.below(kind == 0 ? 3 : kind == 1 ? 70 : kind == 2 ? 3000 : 20);
      const int color = r.below(2);
      if (kind == 3) {
        // Copies the row above and flips a pixel wherever the draw is 0, which leaves small
        // differences between the rows.
        for (int k = 0; k < w; ++k) im.set(k, y, im.get(k, y - 1) ^ (r.below(13) == 0));
        break;
      }
      if (kind == 4) {
        for (int k = 0; k < w; ++k) im.set(k, y, ((k / 3) + y) & 1);
        break;
      }
      if (kind == 5) {
        for (int k = 0; k < w; ++k) im.set(k, y, y & 1);
        break;
      }
      for (int k = x; k < x + run && k < w; ++k) im.set(k, y, color);
      x += run;
    }
  }
  return im;
}

}  // namespace

TEST(JBIG2MMRDecoder, DecodesLibtiffG4Strips) {
  struct Case {
    int w, h;
    uint64_t seed;
    const char* why;
  };
  const Case cases[] = {
      {100, 20, 1, "short runs"},      {3000, 24, 2, "runs past 2560 in both colours"},
      {1, 17, 3, "one column"},        {7, 9, 4, "under a byte"},
      {9, 33, 5, "just over a byte"},  {613, 61, 6, "odd width, mixed rows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Image im = Runs(c.w, c.h, c.seed);
    std::vector<uint8_t> strip;
    ASSERT_TRUE(G4Strip(im, "m" + std::to_string(c.seed), &strip));
    const MmrResult r = DecodeMmr(strip, c.w, c.h);
    EXPECT_EQ(r.image, im) << Describe(r.image, im);
    EXPECT_EQ(r.eofb, 0x00100100u);
    // The whole strip must be used up: rows, EOFB and the padding bits of the last byte.
    EXPECT_EQ(r.consumed, static_cast<int32_t>(strip.size()));
  }
}

TEST(JBIG2MMRDecoder, RunTablesArePrefixFree) {
  // Every code of 13 bits or less fills its slots once: a clash would have overwritten
  // another code's slot and changed the count.
  struct Table {
    const JBIG2MMRDecoder::RunCode* t;
    int codes;
  };
  // Each colour has 64 terminating codes (0 to 63), 27 make-up codes (64 to 1728) and 13 extended
  // ones (1792 to 2560), 104 in all.
  const Table tables[] = {{JBIG2MMRDecoder::WhiteTable(), 64 + 27 + 13}, {JBIG2MMRDecoder::BlackTable(), 64 + 27 + 13}};
  for (const Table& table : tables) {
    double kraft = 0;
    int distinct = 0;
    for (int i = 0; i < 8192;) {
      const JBIG2MMRDecoder::RunCode c = table.t[i];
      if (c.length == 0) {
        ++i;
        continue;
      }
      // The table is indexed by the next 13 bits, so a 4-bit code owns 512 consecutive slots
      // starting at a multiple of 512. That alignment also keeps i + k below 8192.
      const int span = 1 << (13 - c.length);
      EXPECT_EQ(i % span, 0);
      for (int k = 0; k < span; ++k) EXPECT_EQ(table.t[i + k].run, c.run);
      kraft += 1.0 / (1 << c.length);
      ++distinct;
      i += span;
    }
    EXPECT_EQ(distinct, table.codes);
    // The sum stays below 1 because some bit patterns, such as EOL, belong to no run and leave
    // their slots at length 0.
    EXPECT_LT(kraft, 1.0);
  }
}

TEST(JBIG2MMRDecoder, ModesRunsAndByteCounts) {
  struct Case {
    const char* bits;
    int width;
    const char* row;  // expected row, '1' black
    // Whole bytes, rounded up: the 3 + 8 + 6 = 17 bits of the second case count as 3. A rejected
    // code adds nothing.
    int32_t consumed;
    const char* why;
  };
  const Case cases[] = {
      {"1", 10, "0000000000", 1, "V0 against a white reference ends the row"},
      {"001" "00110101" "000101", 10, "1111111100", 3, "horizontal runs 0 white and 8 black"},
      {"001" "1100" "00001101000", 10, "0000011111", 3, "runs 5 and 20 are cut at the width"},
      {"000000000001", 10, "0000000000", 0, "EOL is no mode code: nothing consumed"},
      {"011", 10, "0000000000", 0, "VR1 without reference lies right of the row"},
      {"1", 0, "", 1, "width 0 still reads one mode code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    BitWriter bw;
    bw.Put(c.bits);
    const MmrResult r = DecodeMmr(bw.Data(), c.width, 1);
    std::string row;
    for (int x = 0; x < c.width; ++x) row += r.image.get(x, 0) ? '1' : '0';
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(r.consumed, c.consumed);
  }
}

TEST(JBIG2MMRDecoder, ExtendedMakeUpInBothColours) {
  for (int color = 0; color < 2; ++color) {
    BitWriter bw;
    // The extended make-up code has the same bits in both colours, so its place in the pair
    // decides the colour. A terminating code must follow it, even for a remainder of 0.
    if (color == 0)
      bw.Put("001" "00000001000" "00110101" "0000110111");  // white 1792 + 0, black 0
    else
      bw.Put("001" "00110101" "00000001000" "0000110111");  // white 0, black 1792 + 0
    const MmrResult r = DecodeMmr(bw.Data(), 2000, 1);
    int black = 0;
    for (int x = 0; x < 2000; ++x) black += r.image.get(x, 0);
    EXPECT_EQ(black, color ? 1792 : 0);
    if (color) {
      EXPECT_EQ(r.image.get(1791, 0), 1);
      EXPECT_EQ(r.image.get(1792, 0), 0);
    }
  }
}

TEST(JBIG2MMRDecoder, ConsumedBytesRoundUp) {
  // Pass mode (4 bits) twice is 8 bits; one more V0 makes 9.
  BitWriter eight;
  eight.Put("0001" "0001");
  std::vector<uint8_t> e = eight.Data();
  JBIG2MMRDecoder d8(16, 1, e.data(), static_cast<int32_t>(e.size()));
  uint8_t line[2] = {0, 0};
  // Against a reference with two black runs, each pass code moves a0 to b2.
  const uint8_t twoRuns[2] = {0x3C, 0x3C};
  // The reference is black at 2 to 5 and 10 to 13. The first pass moves a0 to 6, the second to 14,
  // and neither paints anything.
  d8.DecodeLine(twoRuns, line);
  EXPECT_EQ(d8.GetConsumedBytes(), 1);
  BitWriter nine;
  nine.Put("0001" "0001" "1");
  std::vector<uint8_t> n = nine.Data();
  JBIG2MMRDecoder d9(16, 1, n.data(), static_cast<int32_t>(n.size()));
  std::memset(line, 0, sizeof line);
  d9.DecodeLine(twoRuns, line);
  EXPECT_EQ(d9.GetConsumedBytes(), 2);
  EXPECT_EQ(line[0], 0);
  EXPECT_EQ(line[1], 0);
}

TEST(JBIG2MMRDecoder, EofbAfterRowsIsCounted) {
  BitWriter bw;
  bw.Put("1" "1" "1" "1" "1" "1" "1" "1");  // eight white rows of V0
  bw.Put("000000000001" "000000000001");
  const MmrResult r = DecodeMmr(bw.Data(), 20, 8);
  EXPECT_EQ(r.eofb, 0x00100100u);
  EXPECT_EQ(r.consumed, 4);
  // With no EOFB behind the eight rows, looking for one must not add to the count.
  const MmrResult without = DecodeMmr({0xFF}, 20, 8);
  EXPECT_NE(without.eofb, 0x00100100u);
  EXPECT_EQ(without.consumed, 1);
}

TEST(JBIG2MMRDecoder, HostileDataEndsWithinBounds) {
  const Image im = Runs(150, 40, 9);
  std::vector<uint8_t> strip;
  ASSERT_TRUE(G4Strip(im, "hostile", &strip));
  for (size_t len = 0; len <= strip.size(); ++len) {
    const std::vector<uint8_t> prefix(strip.begin(), strip.begin() + static_cast<long>(len));
    const MmrResult r = DecodeMmr(prefix, 150, 40);
    // The count may run past the end of a cut strip, but by no more than four bytes.
    EXPECT_LE(r.consumed, static_cast<int32_t>(len) + 4);
  }
  tntest::Rng rng(5);
  for (int i = 0; i < 500; ++i) {
    std::vector<uint8_t> bad = strip;
    // The XOR value is 1 to 255, never 0, so each single step changes its byte.
    for (int k = 0; k < 2; ++k) bad[rng.below(static_cast<uint32_t>(bad.size()))] ^= static_cast<uint8_t>(1 + rng.below(255));
    // Nothing is expected of the pixels here; the decode has to return without touching memory
    // outside its buffers.
    DecodeMmr(bad, 150, 40);
  }
  // Make-up codes without end, inside a row of width 50.
  BitWriter endless;
  endless.Put("001");
  // Each code adds 2560 to the white run and no terminating code ever ends it, so the sum far
  // exceeds the width and no pixel may turn black.
  for (int i = 0; i < 5000; ++i) endless.Put("000000011111");
  const MmrResult r = DecodeMmr(endless.Data(), 50, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 50; ++x) EXPECT_EQ(r.image.get(x, y), 0);
  // Random bytes on a large bitmap: rows stop at the first damaged code.
  std::vector<uint8_t> noise(4096);
  for (auto& b : noise) b = static_cast<uint8_t>(rng.below(256));
  DecodeMmr(noise, 4000, 2000);
}
