// Every export of the tone, channel, statistics, histogram and transparency families
// against the numpy reference model (pixel_model.py, written from the operations'
// descriptions): random 37 x 23 images at every depth, padded rows in both row orders,
// random regions (whole, empty, anywhere) and random parameters; the whole buffer and every
// result must agree exactly.
#include <gtest/gtest.h>

#include "colour_exports_table.h"

using namespace pixel_test;

namespace {

std::vector<uint32_t> RandomPalette(tntest::Rng& rng) {
  std::vector<uint32_t> p;
  // White, black, grey, a green screen, a nearly green one, transparent magenta.
  const uint32_t fixed[] = {0xFFFFFFFFu, 0xFF000000u, 0x80808080u,
                            0xFF00C800u, 0xFF1EFA0Au, 0x00FF00FFu};
  for (int i = 0; i < 5; ++i)
    p.push_back(rng.below(3) ? fixed[rng.below(6)] : static_cast<uint32_t>(rng.next()));
  return p;
}

void CheckFamily(const std::vector<ExportEntry>& table, const char* tag, uint64_t seed) {
  constexpr int kWidth = 37, kHeight = 23;
  const int depths[] = {1, 8, 16, 24, 32, 48, 64};
  tntest::Rng rng(seed);
  std::vector<ModelCase> cases;
  std::vector<const ExportEntry*> entries;
  for (const ExportEntry& e : table) {
    for (int bpp : depths) {
      const std::string name = e.name;
      if (name == "BlendWhiteBackground32" && bpp != 32) continue;
      if (name == "GetHistogram8" && bpp != 8) continue;
      // The alpha operations change 32-bit images only: more cases there.
      const bool alphaOnly = name.find("Transparency") != std::string::npos;
      const int count = alphaOnly ? (bpp == 32 ? 24 : 1) : 4;
      for (int k = 0; k < count; ++k) {
        ModelCase m;
        m.op = e.name;
        const std::vector<uint32_t> palette = rng.below(2) ? RandomPalette(rng) : std::vector<uint32_t>{};
        m.image = MakeImage(kWidth, kHeight, bpp, static_cast<int>(rng.below(4)), k % 2 == 1, rng, palette);
        if (e.wholeImage)
          m.left = 0, m.top = 0, m.width = kWidth, m.height = kHeight;
        else
          RandomRegion(rng, kWidth, kHeight, m);
        if (e.params) e.params(rng, palette, m);
        cases.push_back(std::move(m));
        entries.push_back(&e);
      }
    }
  }
  // Ours first, on copies; the model reads the untouched inputs.
  std::vector<std::vector<uint8_t>> ourBuffers(cases.size());
  std::vector<std::vector<long long>> ourResults(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    Raw copy = cases[i].image;
    std::vector<uint8_t> destination;
    ourResults[i] = CallExport(*entries[i], copy, cases[i], &destination);
    ourBuffers[i] = entries[i]->destination ? destination : copy.data;
  }
  ASSERT_TRUE(RunModel(cases, tag)) << "the numpy model did not run";
  for (size_t i = 0; i < cases.size(); ++i) {
    const ModelCase& m = cases[i];
    const std::string what = m.op + " bpp " + std::to_string(m.image.bpp) + " stride " +
                             std::to_string(m.image.stride) + " region " + std::to_string(m.left) +
                             "," + std::to_string(m.top) + " " + std::to_string(m.width) + "x" +
                             std::to_string(m.height) + " case " + std::to_string(i);
    const long at = FirstDifference(ourBuffers[i], m.expected);
    EXPECT_EQ(at, -1) << what << ": ours " << (at >= 0 && at < (long)ourBuffers[i].size() ? int(ourBuffers[i][at]) : -1)
                      << " model " << (at >= 0 && at < (long)m.expected.size() ? int(m.expected[at]) : -1);
    EXPECT_EQ(ourResults[i], m.expectedResult) << what;
  }
}

}  // namespace

TEST(ModelAgreement, ColourAndToneExportsMatchTheNumpyReference) {
  CheckFamily(ColourExports(), "colour", 46);
}
