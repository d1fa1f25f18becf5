// WSQ streams whose transform table holds an even-length filter pair: decoding against the
// dense inverse of the generator's numpy analysis, exact reconstruction where nothing is
// lost, the lengths that are refused, and a robustness sweep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "imageplug/codecs/builtin/wsq/WsqDecoder.h"
#include "tests/imageplug/codecs/wsq/wsq_test_stream.h"
#include "support/tn_test_support.h"

namespace {

using wsqtest::StreamWriter;

struct EvenDecoded {
  int code = -1;
  int width = -1;
  int height = -1;
  std::vector<uint8_t> pixels;
};

EvenDecoded DecodeStream(const std::vector<uint8_t>& data) {
  EvenDecoded d;
  unsigned char* px = reinterpret_cast<unsigned char*>(1);
  d.code = DecodeWsq(d.width, d.height, px, data.data(), static_cast<int>(data.size()));
  if (d.code == 0) {
    EXPECT_NE(px, nullptr);
    d.pixels.assign(px, px + static_cast<size_t>(d.width) * d.height);
    std::free(px);
  } else {
    EXPECT_EQ(px, nullptr);
  }
  return d;
}

struct EvenStream {
  std::vector<uint8_t> stream;
  std::vector<uint8_t> reference;
  std::vector<uint8_t> original;
};

EvenStream GenerateEven(const std::string& name, const std::string& options) {
  const std::string out = tntest::TempPath(name);
  const std::string script =
      std::string(TN_SOURCE_DIR) + "/tests/imageplug/codecs/wsq/wsq_gen.py";
  EvenStream g;
  // --check first asserts that the even synthesis inverts the analysis (dense matrices).
  const std::string cmd = std::string(tntest::kPython) + " " + tntest::Quote(script) +
                          " --check --out " + tntest::Quote(out) + " " + options;
  if (tntest::Run(cmd) != 0) {
    ADD_FAILURE() << "generator failed: " << cmd;
    return g;
  }
  g.stream = tntest::ReadFile(out + ".wsq");
  g.reference = tntest::ReadFile(out + ".ref");
  g.original = tntest::ReadFile(out + ".orig");
  return g;
}

int WorstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                    size_t* differing) {
  int worst = 0;
  *differing = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const int diff = std::abs(int(a[i]) - int(b[i]));
    worst = std::max(worst, diff);
    *differing += diff != 0;
  }
  return worst;
}

// Each pair at odd and even widths and heights, the smallest frames the trees allow, both
// subband orders of the tree, coarse and noisy data. The reference is the dense inverse of
// the numpy analysis; float rounding may move a sample by one grey level.
TEST(WsqEvenFilters, MatchNumpyInverseOfTheAnalysis) {
  struct Case {
    const char* name;
    const char* options;
  };
  const Case cases[] = {
      {"haar_smallest", "--pair 2/2 --width 17 --height 17 --seed 31"},
      {"haar_even", "--pair 2/2 --width 64 --height 48 --seed 32"},
      {"haar_odd", "--pair 2/2 --width 53 --height 41 --seed 33 --comments"},
      {"p62_odd", "--pair 6/2 --width 67 --height 53 --seed 34"},
      {"p62_small", "--pair 6/2 --width 18 --height 17 --seed 35"},
      {"p26_tall", "--pair 2/6 --width 23 --height 90 --seed 36 --one-table-per-segment"},
      {"p44_smallest", "--pair 4/4 --width 17 --height 18 --seed 37"},
      {"p44_noise", "--pair 4/4 --width 45 --height 38 --seed 38 --picture noise --q 0.2"},
      {"p62_coarse", "--pair 6/2 --width 40 --height 33 --seed 39 --q 1.5"},
      {"p44_skipped", "--pair 4/4 --width 40 --height 40 --seed 40 --zero-bands 4,20,52,53"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EvenStream g = GenerateEven(c.name, c.options);
    ASSERT_FALSE(g.stream.empty());
    const EvenDecoded d = DecodeStream(g.stream);
    ASSERT_EQ(d.code, 0);
    ASSERT_EQ(d.pixels.size(), g.reference.size());
    size_t differing = 0;
    EXPECT_LE(WorstDifference(d.pixels, g.reference, &differing), 1);
    EXPECT_LE(differing, d.pixels.size() / 100 + 1);
  }
}

// A picture f(x) + g(y) has nothing in the finest diagonal subbands (never coded), so with
// fine bins (coefficients still within 16 bits) the decoded picture is the encoded one
// within one grey level.
TEST(WsqEvenFilters, FineBinsGiveTheOriginalBack) {
  const char* const cases[] = {
      "--pair 2/2 --width 17 --height 17",  "--pair 2/2 --width 31 --height 28",
      "--pair 6/2 --width 29 --height 35",  "--pair 2/6 --width 36 --height 19",
      "--pair 4/4 --width 17 --height 22",  "--pair 6/2 --width 47 --height 33",
  };
  int seed = 50;
  for (const char* options : cases) {
    SCOPED_TRACE(options);
    const EvenStream g = GenerateEven(
        "fine" + std::to_string(seed),
        std::string(options) + " --picture separable --q 0.1 --seed " + std::to_string(seed));
    ++seed;
    ASSERT_FALSE(g.stream.empty());
    const EvenDecoded d = DecodeStream(g.stream);
    ASSERT_EQ(d.code, 0);
    ASSERT_EQ(d.pixels.size(), g.original.size());
    size_t differing = 0;
    EXPECT_LE(WorstDifference(d.pixels, g.original, &differing), 1);
    EXPECT_LE(WorstDifference(d.pixels, g.reference, &differing), 1);
  }
}

// Both lengths even (any size, also longer than the lines) decode; mixed parity and empty
// filters are refused at reconstruction.
TEST(WsqEvenFilters, FilterLengths) {
  struct Case {
    int highLength, lowLength, code;
  };
  const Case cases[] = {
      {8, 6, 0}, {2, 2, 0}, {254, 2, 0}, {2, 254, 0}, {4, 4, 0},
      {8, 7, 7}, {7, 8, 7}, {0, 2, 7}, {2, 0, 7}, {0, 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.highLength) + "/" + std::to_string(c.lowLength));
    StreamWriter w;
    w.Marker(0xFFA0).TransformLengths(c.highLength, c.lowLength).Quantization(1);
    w.Huffman({StreamWriter::PlainTable(0)}).Frame(19, 17).Block(0);
    w.Data({{200}, {107}, {30}, {150}}).Marker(0xFFA1);
    const EvenDecoded d = DecodeStream(w.bytes);
    EXPECT_EQ(d.code, c.code);
  }
}

// Every prefix and random byte changes of even-filter streams: codes only, no crash, no
// leak, no access outside the buffers.
TEST(WsqEvenFilters, PrefixesAndByteFlips) {
  std::vector<std::vector<uint8_t>> streams;
  streams.push_back(GenerateEven("evfuzz1", "--pair 6/2 --width 19 --height 18 --seed 61").stream);
  streams.push_back(
      GenerateEven("evfuzz2", "--pair 4/4 --width 17 --height 21 --seed 62 --q 0.5").stream);
  tntest::Rng rng(4242);
  for (const auto& s : streams) {
    ASSERT_FALSE(s.empty());
    ASSERT_EQ(DecodeStream(s).code, 0);
    for (size_t n = 0; n < s.size(); ++n) {
      std::vector<uint8_t> prefix(s.begin(), s.begin() + n);
      ASSERT_NE(DecodeStream(prefix).code, 0) << "prefix " << n;
    }
    for (int round = 0; round < 600; ++round) {
      std::vector<uint8_t> m = s;
      const int flips = 1 + static_cast<int>(rng.below(3));
      for (int f = 0; f < flips; ++f) {
        const size_t at = rng.below(static_cast<uint32_t>(m.size()));
        m[at] = static_cast<uint8_t>(rng.below(256));
      }
      const int code = DecodeStream(m).code;
      ASSERT_TRUE(code == 0 || code == 3 || code == 5 || code == 6 || code == 7) << code;
    }
  }
}

}  // namespace
