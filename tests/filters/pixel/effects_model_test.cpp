// Every region effect against the numpy reference model (effects_model.py, written from the
// effects' descriptions): random 37 x 23 images at every depth, padded rows (odd strides
// included) in both row orders, random regions and parameters, flat patches from small
// palettes. The whole buffer and the status must agree exactly; for Swirl and Twirl a byte
// may differ only where the model found the float source coordinate within 1e-9 of an
// integer. The vector paths (Relief, 8-bit Emboss and Engrave) are held to the scalar paths
// byte for byte.
#include <gtest/gtest.h>

#include <functional>

#include "effect_exports_table.h"

using namespace pixel_test;

namespace {

TEST(EffectsModel, EveryEffectMatchesTheNumpyReference) {
  constexpr int kWidth = 37, kHeight = 23;
  tntest::Rng rng(55);
  std::vector<ModelCase> cases;
  std::vector<const ExportEntry*> entries;
  for (const EffectEntry& effect : EffectTable()) {
    const ExportEntry& e = effect.entry;
    for (int bpp : {1, 8, 16, 24, 32, 48, 64}) {
      const int count = (bpp == 1 || bpp == 16) ? 1 : 4;
      for (int k = 0; k < count; ++k) {
        ModelCase m;
        m.op = e.name;
        std::vector<uint32_t> palette;
        if (rng.below(2))
          for (int i = 0; i < 3; ++i) palette.push_back(static_cast<uint32_t>(rng.next()));
        m.image = MakeImage(kWidth, kHeight, bpp, static_cast<int>(rng.below(4)), k % 2 == 1, rng, palette);
        RandomRegion(rng, kWidth, kHeight, m);
        if (e.params) e.params(rng, palette, m);
        cases.push_back(std::move(m));
        entries.push_back(&e);
      }
    }
  }
  std::vector<std::vector<uint8_t>> ours(cases.size());
  std::vector<long long> ourStatus(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    Raw copy = cases[i].image;
    std::vector<uint8_t> unused;
    ourStatus[i] = CallExport(*entries[i], copy, cases[i], &unused)[0];
    ours[i] = copy.data;
  }
  ASSERT_TRUE(RunModel(cases, "effects", "effects_model.py")) << "the numpy model did not run";
  for (size_t i = 0; i < cases.size(); ++i) {
    const ModelCase& m = cases[i];
    const std::string what = m.op + " bpp " + std::to_string(m.image.bpp) + " stride " +
                             std::to_string(m.image.stride) + " region " + std::to_string(m.left) + "," +
                             std::to_string(m.top) + " " + std::to_string(m.width) + "x" +
                             std::to_string(m.height) + " case " + std::to_string(i);
    EXPECT_EQ(ourStatus[i], m.expectedResult[0]) << what;
    ASSERT_EQ(ours[i].size(), m.expected.size()) << what;
    std::vector<uint8_t> ambiguous;
    if (m.op == "Swirl" || m.op == "Twirl")
      ambiguous = tntest::ReadFile(tntest::TempPath("model-effects") + "/case" + std::to_string(i) + ".amb");
    long bad = -1;
    for (size_t b = 0; b < ours[i].size() && bad < 0; ++b)
      if (ours[i][b] != m.expected[b] && !(b < ambiguous.size() && ambiguous[b]))
        bad = static_cast<long>(b);
    EXPECT_EQ(bad, -1) << what << ": ours " << (bad >= 0 ? int(ours[i][bad]) : -1) << " model "
                       << (bad >= 0 ? int(m.expected[bad]) : -1);
  }
}

TEST(EffectsModel, VectorPathsEqualScalarPaths) {
  using Member = std::function<int32_t(Raw&, int bpp, int left, int width)>;
  const std::pair<const char*, Member> members[] = {
      {"relief", [](Raw& r, int bpp, int left, int width) {
         return TOVANICFILTERS_Relief(r.bits(), r.width, 9, bpp, r.stride, left, 1, width, 8);
       }},
      {"emboss", [](Raw& r, int bpp, int left, int width) {
         return TOVANICFILTERS_Emboss(r.bits(), 0x2080F0, r.width, 9, bpp, r.stride, left, 1, width, 8);
       }},
      {"engrave", [](Raw& r, int bpp, int left, int width) {
         return TOVANICFILTERS_Engrave(r.bits(), 0x808080, r.width, 9, bpp, r.stride, left, 1, width, 8);
       }},
  };
  tntest::Rng rng(131);
  for (const auto& [name, member] : members) {
    for (int bpp : {8, 24, 32}) {
      for (int width = 3; width <= 41; width += 2) {
        Raw image = MakeImage(width, 9, bpp, static_cast<int>(rng.below(4)), width % 3 == 0, rng);
        Raw vector = image, scalar = image;
        const int left = width > 8 ? 1 : 0;
        ASSERT_EQ(member(vector, bpp, left, width - left), 0);
        tn::filters::pixel::SetVectorPathsForTesting(false);
        ASSERT_EQ(member(scalar, bpp, left, width - left), 0);
        tn::filters::pixel::SetVectorPathsForTesting(true);
        EXPECT_EQ(vector.data, scalar.data) << name << " bpp " << bpp << " width " << width;
      }
    }
  }
}

}  // namespace
