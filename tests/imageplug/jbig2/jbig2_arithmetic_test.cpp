// Arithmetic decoder: decisions, markers, truncated data, the integer and symbol-ID
// procedures and the context tables. The encoder's Qe table is proven by jbig2dec in the
// region tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "imageplug/jbig2/jbig2_arithmetic.h"
#include "tests/imageplug/jbig2/jbig2_test_util.h"

using namespace tn::jbig2;
using namespace jbig2test;

namespace {

struct Decision {
  uint32_t cx;
  int d;
};

// Skewed decisions in a few contexts, so that states move through the whole table.
std::vector<Decision> MakeDecisions(size_t n, uint64_t seed) {
  std::vector<Decision> v;
  Lcg r(seed);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t cx = static_cast<uint32_t>(r.below(16));
    const int bias = 1 + static_cast<int>(cx);  // context 0 is a fair coin, 15 rarely 1
    v.push_back({cx, r.below(bias * 2) == 0 ? 1 : 0});
  }
  return v;
}

std::vector<uint8_t> Encode(const std::vector<Decision>& v, bool marker = true) {
  MQEncoder enc(16);
  for (const Decision& d : v) enc.Encode(d.cx, d.d);
  return enc.Finish(marker);
}

// Heap copy of exactly the data's size, so any read past it is caught.
std::unique_ptr<uint8_t[]> Exact(const std::vector<uint8_t>& data) {
  std::unique_ptr<uint8_t[]> p(new uint8_t[data.size() ? data.size() : 1]);
  std::copy(data.begin(), data.end(), p.get());
  return p;
}

// S 0, prefix 11111 and 32 value bits of 1.
std::vector<int> AllOnes32() {
  std::vector<int> bits = {0, 1, 1, 1, 1, 1};
  bits.insert(bits.end(), 32, 1);
  return bits;
}

}  // namespace

TEST(JBIG2Arithmetic, DecodesDecisionsUpToAndPastTheMarker) {
  const std::vector<Decision> v = MakeDecisions(5000, 1);
  const std::vector<uint8_t> coded = Encode(v);
  ASSERT_EQ(coded[coded.size() - 2], 0xFF);
  ASSERT_EQ(coded.back(), 0xAC);
  auto bytes = Exact(coded);
  ArithmeticDecoderStats stats(16);
  stats.Reset();
  JBIG2Arithmetic dec;
  dec.Init(bytes.get(), static_cast<int32_t>(coded.size()));
  for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(dec.DecodeBit(&stats, static_cast<int32_t>(v[i].cx)), v[i].d) << i;
  // After the marker: 1-bits for ever, never reading past the data.
  for (int i = 0; i < 100000; ++i) dec.DecodeBit(&stats, i & 15);
  EXPECT_TRUE(dec.Exhausted());
}

TEST(JBIG2Arithmetic, TruncatedDataReadsAsZeros) {
  const std::vector<Decision> v = MakeDecisions(3000, 2);
  const std::vector<uint8_t> coded = Encode(v, false);
  for (size_t cut : {coded.size(), coded.size() - 1, coded.size() / 2, size_t{1}}) {
    std::vector<uint8_t> shortData(coded.begin(), coded.begin() + static_cast<long>(cut));
    std::vector<uint8_t> padded = shortData;
    padded.resize(shortData.size() + 64, 0);
    auto a = Exact(shortData);
    auto b = Exact(padded);
    ArithmeticDecoderStats sa(16), sb(16);
    sa.Reset();
    sb.Reset();
    JBIG2Arithmetic da, db;
    da.Init(a.get(), static_cast<int32_t>(shortData.size()));
    db.Init(b.get(), static_cast<int32_t>(padded.size()));
    for (size_t i = 0; i < v.size(); ++i) {
      const int32_t cx = static_cast<int32_t>(v[i].cx);
      ASSERT_EQ(da.DecodeBit(&sa, cx), db.DecodeBit(&sb, cx)) << "cut " << cut << " decision " << i;
    }
    if (cut == coded.size()) {
      for (size_t i = 0; i < 200; ++i) EXPECT_EQ(da.DecodeBit(&sa, 0), db.DecodeBit(&sb, 0));
    }
  }
}

// Made-up bytes bound the work of a decoder that runs on past its data. Legal data decode
// to their last decision with at most three made-up bytes (two when a marker ends them),
// and the decoder is not exhausted then; one made-up byte yields at most 8 * 32768
// decisions (each takes Qe, at least 1, off A, which a shift leaves at 0x8000 or above; a
// byte lasts 8 shifts), and the decoder is exhausted after the margin of them, however many
// decisions it is asked for.
TEST(JBIG2Arithmetic, MadeUpBytesBoundTheWork) {
  // Legal data: long runs in the most skewed states, rare and frequent LPS, lengths that
  // end the data at every bit position; with and without the marker (without it the last
  // decisions of some streams decode wrong on the zeros that follow: those are left out).
  Lcg r(9);
  int32_t most[2] = {0, 0};
  size_t counted[2] = {0, 0};
  for (int trial = 0; trial < 600; ++trial) {
    const int n = 1 + r.below(trial % 20 == 0 ? 60000 : 1500);
    const int rarity = trial % 3 == 0 ? 1000000 : trial % 3 == 1 ? 100 : 3;
    std::vector<Decision> v(static_cast<size_t>(n));
    for (Decision& d : v) d = {static_cast<uint32_t>(r.below(4)), r.below(rarity) == 0 ? 1 : 0};
    for (int marker = 0; marker < 2; ++marker) {
      const std::vector<uint8_t> coded = Encode(v, marker != 0);
      auto bytes = Exact(coded);
      ArithmeticDecoderStats stats(16);
      stats.Reset();
      JBIG2Arithmetic dec;
      dec.Init(bytes.get(), static_cast<int32_t>(coded.size()));
      bool right = true;
      for (const Decision& d : v) right = dec.DecodeBit(&stats, static_cast<int32_t>(d.cx)) == d.d && right;
      if (marker) {
        ASSERT_TRUE(right) << "trial " << trial;
      }
      if (!right) continue;
      ++counted[marker];
      most[marker] = std::max(most[marker], dec.OverrunBytes());
      EXPECT_FALSE(dec.Exhausted()) << "trial " << trial;
    }
  }
  EXPECT_GT(counted[0], 500u);
  EXPECT_LE(most[0], 3);
  EXPECT_LE(most[1], 2);

  // Made-up data: zeros from the start, and a marker at once (1-bits, which drive the one
  // context used to the most skewed state).
  for (const std::vector<uint8_t>& data : {std::vector<uint8_t>{}, std::vector<uint8_t>{0xFF, 0xAC}}) {
    auto bytes = Exact(data);
    ArithmeticDecoderStats stats(1);
    stats.Reset();
    JBIG2Arithmetic dec;
    dec.Init(bytes.get(), static_cast<int32_t>(data.size()));
    uint64_t decisions = 0, sinceByte = 0, mostPerByte = 0;
    int32_t fed = dec.OverrunBytes();
    while (!dec.Exhausted() && decisions < (uint64_t{1} << 26)) {
      dec.DecodeBit(&stats, 0);
      ++decisions;
      if (dec.OverrunBytes() != fed) {
        fed = dec.OverrunBytes();
        sinceByte = 0;
      }
      mostPerByte = std::max(mostPerByte, ++sinceByte);
    }
    EXPECT_TRUE(dec.Exhausted());
    EXPECT_LE(mostPerByte, 8u * 32768);
    EXPECT_EQ(dec.OverrunBytes(), JBIG2Arithmetic::kOverrunMargin + 1);
    EXPECT_LE(decisions, uint64_t{JBIG2Arithmetic::kOverrunMargin + 1} * 8 * 32768);
    if (!data.empty()) {
      EXPECT_GT(mostPerByte, 4u * 32768) << "the skewed state yields many decisions a byte";
    }
  }
}

TEST(JBIG2Arithmetic, EmptyDataReadsNoMemory) {
  std::unique_ptr<uint8_t[]> one(new uint8_t[1]);
  ArithmeticDecoderStats stats(4);
  stats.Reset();
  JBIG2Arithmetic dec;
  dec.Init(one.get() + 1, 0);  // any read would land past the allocation
  for (int i = 0; i < 10000; ++i) dec.DecodeBit(&stats, i & 3);
  EXPECT_TRUE(dec.Exhausted());
  dec.Init(nullptr, -5);
  for (int i = 0; i < 100; ++i) dec.DecodeBit(&stats, 0);
}

TEST(JBIG2Arithmetic, NullTableDecodesZeroWithoutConsuming) {
  const std::vector<Decision> v = MakeDecisions(500, 3);
  const std::vector<uint8_t> coded = Encode(v);
  ArithmeticDecoderStats stats(16);
  stats.Reset();
  JBIG2Arithmetic dec;
  dec.Init(coded.data(), static_cast<int32_t>(coded.size()));
  int32_t value = 5;
  EXPECT_EQ(dec.DecodeBit(nullptr, 3), 0);
  EXPECT_TRUE(dec.DecodeInt(nullptr, &value));
  EXPECT_EQ(value, 0);
  EXPECT_EQ(dec.DecodeIAID(nullptr, 5), 0);
  for (const Decision& d : v) ASSERT_EQ(dec.DecodeBit(&stats, static_cast<int32_t>(d.cx)), d.d);
}

TEST(JBIG2Arithmetic, IntegerProcedure) {
  struct Case {
    std::vector<int> bits;  // raw bits, or empty to encode value
    int64_t value;
    bool oob;
    int32_t expected;
    bool result;
    const char* why;
  };
  const Case cases[] = {
      {{1, 0, 0, 0}, 0, false, 0, false, "S 1, prefix 0, value 00 is OOB"},
      {{0, 0, 0, 0}, 0, false, 0, true, "S 0, prefix 0, value 00 is 0"},
      {{1, 1, 0, 0, 0, 1, 1}, 0, false, -7, true, "S 1, prefix 10, value 0011 is -7"},
      {AllOnes32(), 0, false, 4435, true, "32 value bits plus 4436 wrap around"},
      {{}, 3, false, 3, true, "last of the first range"},
      {{}, 4, false, 4, true, "first of the second range"},
      {{}, -19, false, -19, true, "negative"},
      {{}, 20, false, 20, true, "third range"},
      {{}, 339, false, 339, true, "fourth range"},
      {{}, 340, false, 340, true, "fifth range"},
      {{}, -4435, false, -4435, true, "end of the fifth range"},
      {{}, 4436, false, 4436, true, "sixth range"},
      {{}, 2147483647, false, 2147483647, true, "largest"},
      {{}, 0, true, 0, false, "OOB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    MQEncoder enc(512);
    if (!c.bits.empty())
      enc.EncodeIntBits(0, c.bits);
    else
      enc.EncodeInt(0, c.value, c.oob);
    enc.EncodeInt(0, 12345);  // the next value must follow undisturbed
    const std::vector<uint8_t> coded = enc.Finish();
    auto bytes = Exact(coded);
    ArithmeticDecoderStats stats(512);
    stats.Reset();
    JBIG2Arithmetic dec;
    dec.Init(bytes.get(), static_cast<int32_t>(coded.size()));
    int32_t value = -99;
    EXPECT_EQ(dec.DecodeInt(&stats, &value), c.result);
    EXPECT_EQ(value, c.expected);
    EXPECT_TRUE(dec.DecodeInt(&stats, &value));
    EXPECT_EQ(value, 12345);
  }
}

TEST(JBIG2Arithmetic, SymbolIdProcedure) {
  MQEncoder enc(64);
  enc.EncodeIAID(0, 3, 5);   // bits 1, 0, 1
  enc.EncodeIAID(0, 5, 31);
  enc.EncodeIAID(0, 5, 0);
  const std::vector<uint8_t> coded = enc.Finish();
  ArithmeticDecoderStats stats(64);
  stats.Reset();
  JBIG2Arithmetic dec;
  dec.Init(coded.data(), static_cast<int32_t>(coded.size()));
  EXPECT_EQ(dec.DecodeIAID(&stats, 0), 0);  // consumes nothing
  EXPECT_EQ(dec.DecodeIAID(&stats, 3), 5);
  EXPECT_EQ(dec.DecodeIAID(&stats, 5), 31);
  EXPECT_EQ(dec.DecodeIAID(&stats, 5), 0);
  EXPECT_EQ(dec.DecodeIAID(&stats, 40), INT32_MAX) << "no table holds such codes";
}

TEST(JBIG2Arithmetic, ContextTables) {
  ArithmeticDecoderStats stats(8);
  stats.Reset();
  EXPECT_EQ(stats.GetContextSize(), 8);
  const std::vector<Decision> v = MakeDecisions(400, 4);
  std::vector<uint8_t> coded;
  {
    MQEncoder enc(16);
    for (const Decision& d : v) enc.Encode(d.cx & 7, d.d);
    coded = enc.Finish();
  }
  JBIG2Arithmetic dec;
  dec.Init(coded.data(), static_cast<int32_t>(coded.size()));
  for (size_t i = 0; i < 200; ++i) dec.DecodeBit(&stats, static_cast<int32_t>(v[i].cx & 7));
  // A copy continues exactly as the source and stays independent of it.
  std::unique_ptr<ArithmeticDecoderStats> copy(stats.Copy());
  ASSERT_NE(copy, nullptr);
  std::vector<uint32_t> before(stats.Entries(), stats.Entries() + 8);
  for (size_t i = 200; i < 400; ++i)
    ASSERT_EQ(dec.DecodeBit(copy.get(), static_cast<int32_t>(v[i].cx & 7)), v[i].d);
  EXPECT_EQ(std::vector<uint32_t>(stats.Entries(), stats.Entries() + 8), before);
  for (uint32_t e : before) EXPECT_EQ(e & ~0xFFu, 0u) << "index and MPS only";
  // Overwrite takes the other table's entries; Reset(same size) only clears.
  ArithmeticDecoderStats other(8);
  other.Overwrite(copy.get());
  EXPECT_EQ(std::vector<uint32_t>(other.Entries(), other.Entries() + 8),
            std::vector<uint32_t>(copy->Entries(), copy->Entries() + 8));
  ContextEntry* entries = other.Entries();
  other.Reset(8);
  EXPECT_EQ(other.Entries(), entries);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(other.Entry(i), 0u);
  other.Reset(16);
  EXPECT_EQ(other.GetContextSize(), 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(other.Entry(i), 0u);
  ArithmeticDecoderStats empty(0);
  EXPECT_EQ(empty.GetContextSize(), 0);
  EXPECT_EQ(dec.DecodeBit(&empty, 0), 0) << "a context outside the table decodes nothing";
}
