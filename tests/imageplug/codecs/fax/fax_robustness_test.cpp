// Truncated and damaged strips, and strips decoded with the wrong options, into destinations
// of exactly the size the arguments promise: no read past the source, no write past the
// destination (the sanitizers watch), no hang.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imageplug/codecs/builtin/fax/fax_exports.h"
#include "support/tn_test_support.h"
#include "tests/imageplug/codecs/fax/fax_test_helpers.h"

namespace {

struct Fixture {
  faxtest::Strip strip;
  int32_t k;
  int32_t endOfLine;
  int32_t byteAlign;
};

// Decodes from a heap copy of exactly size bytes into a heap buffer of exactly height rows.
void Decode(const uint8_t* data, size_t size, int width, int height, uint32_t dstPitch,
            int32_t k, int32_t eol, int32_t align) {
  auto src = std::make_unique<uint8_t[]>(size ? size : 1);
  std::copy(data, data + size, src.get());
  const size_t dstSize = static_cast<size_t>(dstPitch) * height;
  auto dst = std::make_unique<uint8_t[]>(dstSize ? dstSize : 1);
  TOVANIC_LoadFAX(size ? src.get() : nullptr, width, height, dst.get(), dstPitch, k, 0, 0,
                  static_cast<uint32_t>(size), eol, align);
}

std::vector<Fixture> Fixtures() {
  std::vector<Fixture> fixtures;
  const faxtest::Page page = faxtest::DriftingShapesPage(75, 24, 21);
  const faxtest::Page runs = faxtest::RandomRunsPage(130, 10, 22);
  const std::string pbm = faxtest::WritePbm(page, "robust.pbm");
  const std::string pbmRuns = faxtest::WritePbm(runs, "robust_runs.pbm");
  const struct {
    const std::string* path;
    const char* coding;
    int32_t k, eol, align;
  } kinds[] = {{&pbm, "g4", -1, 0, 0},
               {&pbm, "g3:2d:fill", 4, 1, 1},
               {&pbmRuns, "g3:1d", 0, 1, 0},
               {&pbmRuns, "g3:2d", 2, 0, 0}};
  for (const auto& kind : kinds) {
    Fixture f;
    f.k = kind.k;
    f.endOfLine = kind.eol;
    f.byteAlign = kind.align;
    if (faxtest::EncodeWithTiffcp(*kind.path, kind.coding, &f.strip)) fixtures.push_back(f);
  }
  return fixtures;
}

TEST(FaxDecoderRobustnessTest, EveryPrefix) {
  const std::vector<Fixture> fixtures = Fixtures();
  ASSERT_EQ(fixtures.size(), 4u);
  for (const Fixture& f : fixtures) {
    const uint32_t pitch = faxtest::RowPitch(f.strip.width);
    for (size_t n = 0; n <= f.strip.data.size(); ++n) {
      Decode(f.strip.data.data(), n, f.strip.width, f.strip.height, pitch, f.k, f.endOfLine,
             f.byteAlign);
    }
  }
}

TEST(FaxDecoderRobustnessTest, ByteFlipsAndWrongOptions) {
  const std::vector<Fixture> fixtures = Fixtures();
  ASSERT_EQ(fixtures.size(), 4u);
  tntest::Rng rng(77);
  for (const Fixture& f : fixtures) {
    const uint32_t pitch = faxtest::RowPitch(f.strip.width);
    for (int round = 0; round < 400; ++round) {
      std::vector<uint8_t> data = f.strip.data;
      const int flips = 1 + static_cast<int>(rng.below(4));
      for (int i = 0; i < flips; ++i) {
        data[rng.below(static_cast<uint32_t>(data.size()))] ^=
            static_cast<uint8_t>(1 + rng.below(255));
      }
      // Mostly the strip's own options; sometimes others, and destination rows shorter or
      // longer than a decoded row, and more rows than the strip holds.
      const bool other = rng.below(4) == 0;
      const int32_t k = other ? static_cast<int32_t>(rng.below(3)) - 1 : f.k;
      const int32_t eol = other ? static_cast<int32_t>(rng.below(2)) : f.endOfLine;
      const int32_t align = other ? static_cast<int32_t>(rng.below(2)) : f.byteAlign;
      const uint32_t dstPitch = rng.below(3) == 0 ? rng.below(pitch * 2 + 1) : pitch;
      const int height = f.strip.height + static_cast<int>(rng.below(3));
      Decode(data.data(), data.size(), f.strip.width, height, dstPitch, k, eol, align);
    }
  }
  // Noise of every kind of length, options and widths.
  for (int round = 0; round < 600; ++round) {
    std::vector<uint8_t> data(rng.below(64));
    const uint32_t density = rng.below(4);
    for (uint8_t& b : data) {
      b = density == 0 ? static_cast<uint8_t>(rng.below(256))
                       : static_cast<uint8_t>(rng.below(256) & rng.below(256) &
                                              (density > 1 ? rng.below(256) : 0xFF));
    }
    const int width = 1 + static_cast<int>(rng.below(100));
    Decode(data.data(), data.size(), width, 1 + static_cast<int>(rng.below(12)),
           faxtest::RowPitch(width), static_cast<int32_t>(rng.below(5)) - 2,
           static_cast<int32_t>(rng.below(2)), static_cast<int32_t>(rng.below(2)));
  }
}

}  // namespace
