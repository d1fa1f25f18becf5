// Guard bytes around and inside the image for every export: nothing outside the region
// (the whole image for the whole-image exports) changes, nothing before or after the
// buffer, no row padding, and alpha stays wherever the operation keeps it; at every depth,
// with top-down and bottom-up rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <string>

#include "effect_exports_table.h"
#include "filters/pixel/PixelMemory.h"

using namespace pixel_test;

namespace {

constexpr size_t kGuard = 64;

// Which bytes of the image an export may write: the region's bytes (at 8 bpp and deeper),
// without the alpha samples when it keeps them. Nothing at 1 bpp.
std::vector<bool> Writable(const ModelCase& m, bool keepsAlpha) {
  const Raw& img = m.image;
  const size_t rowBytes = static_cast<size_t>(std::abs(img.stride));
  std::vector<bool> mask(rowBytes * img.height, false);
  if (img.bpp < 8) return mask;
  const int bytes = img.bpp / 8;
  for (int y = m.top; y < m.top + m.height; ++y) {
    const size_t row = static_cast<size_t>(img.stride > 0 ? y : img.height - 1 - y) * rowBytes;
    for (int x = m.left; x < m.left + m.width; ++x)
      for (int b = 0; b < bytes; ++b) {
        const bool alpha = keepsAlpha && ((img.bpp == 32 && b == 3) || (img.bpp == 64 && b >= 6));
        if (!alpha) mask[row + static_cast<size_t>(x) * bytes + b] = true;
      }
  }
  return mask;
}

void CheckTable(const std::vector<ExportEntry>& table, uint64_t seed) {
  tntest::Rng rng(seed);
  for (const ExportEntry& e : table) {
    for (int bpp : {1, 8, 16, 24, 32, 48, 64}) {
      // The white blend takes no depth: its buffer is 32-bit.
      if (std::string(e.name) == "BlendWhiteBackground32" && bpp != 32) continue;
      for (bool bottomUp : {false, true}) {
        ModelCase m;
        m.image = MakeImage(13, 7, bpp, 3, bottomUp, rng);
        if (e.wholeImage) {
          m.left = 0, m.top = 0, m.width = 13, m.height = 7;
        } else {
          m.left = 1 + static_cast<int>(rng.below(4)), m.top = 1 + static_cast<int>(rng.below(2));
          m.width = 2 + static_cast<int>(rng.below(13 - m.left - 2));
          m.height = 2 + static_cast<int>(rng.below(7 - m.top - 2));
        }
        if (e.params) e.params(rng, {}, m);
        // The image between two guard zones.
        std::vector<uint8_t> memory(kGuard + m.image.data.size() + kGuard);
        for (auto& b : memory) b = static_cast<uint8_t>(rng.below(256));
        std::copy(m.image.data.begin(), m.image.data.end(), memory.begin() + kGuard);
        const std::vector<uint8_t> before = memory;
        uint8_t* row0 = memory.data() + kGuard +
                        (bottomUp ? static_cast<size_t>(-m.image.stride) * (m.image.height - 1) : 0);
        std::vector<uint8_t> destination;
        uint8_t* destinationRow0 = nullptr;
        size_t destinationRow = 0;
        if (e.destination) {
          destinationRow = static_cast<size_t>(std::llabs(m.ints[0]));
          destination.assign(kGuard + destinationRow * m.image.height + kGuard, 0xA5);
          destinationRow0 = destination.data() + kGuard +
                            (m.ints[0] < 0 ? destinationRow * (m.image.height - 1) : 0);
        }
        const Call call{row0, 13, 7, bpp, m.image.stride, m.left, m.top, m.width, m.height,
                        m.ints, m.doubles, destinationRow0};
        e.run(call);

        const std::string what = std::string(e.name) + " bpp " + std::to_string(bpp) +
                                 (bottomUp ? " bottom-up" : " top-down");
        const std::vector<bool> writable = Writable(m, e.keepsAlpha);
        long bad = -1;
        for (size_t i = 0; i < memory.size() && bad < 0; ++i) {
          const bool inImage = i >= kGuard && i < kGuard + writable.size();
          if (memory[i] != before[i] && !(inImage && writable[i - kGuard])) bad = static_cast<long>(i);
        }
        EXPECT_EQ(bad, -1) << what << ": byte " << bad - static_cast<long>(kGuard) << " of the image";
        if (e.destination) {
          for (size_t i = 0; i < destination.size(); ++i) {
            const size_t inside = i - kGuard;
            const bool pixel = i >= kGuard && inside < destinationRow * m.image.height &&
                               inside % destinationRow < 13 && (bpp == 24 || bpp == 32);
            if (!pixel) {
              ASSERT_EQ(destination[i], 0xA5) << what << ": destination byte " << i;
            }
          }
        }
      }
    }
  }
}

}  // namespace

TEST(GuardBytes, ColourAndToneExports) { CheckTable(ColourExports(), 101); }

TEST(GuardBytes, RegionEffects) { CheckTable(EffectExports(), 55); }

// What each effect answers where it cannot or need not work, always with the buffer as it
// was: 16 bpp (2 for the effects that refuse the depth, 0 for the others), 1 bpp (also with
// a left edge inside a byte), and a working copy or 16-bit table that cannot be allocated.
TEST(GuardBytes, RegionEffectsRefuseWithoutChanges) {
  tntest::Rng rng(5);
  const std::vector<std::string> allocating = {"Emboss", "Engrave", "EmbossMore", "EngraveMore", "Aqua",
                                               "MirrorRounded", "Swirl", "Twirl", "HWaves", "VWaves",
                                               "Relief", "Pixelize", "Contour", "ConnectedContour", "Scanline"};
  for (const EffectEntry& effect : EffectTable()) {
    const ExportEntry& e = effect.entry;
    const std::string name = e.name;
    const bool allocates = std::find(allocating.begin(), allocating.end(), name) != allocating.end();
    struct Case { int bpp; int left; bool failAllocation; int status; };
    std::vector<Case> cases = {{16, 1, false, effect.status16}, {1, 3, false, 0}, {1, 8, false, 0}};
    if (allocates) {
      // The copy (or Scanline's 16-bit table) is the first allocation of the call.
      const int status = name == "ConnectedContour" ? 0 : 3;
      for (int bpp : {8, 24, 32, 48, 64})
        if (name != "Scanline" || bpp >= 48) cases.push_back({bpp, 1, true, status});
    }
    for (const Case& c : cases) {
      ModelCase m;
      m.image = MakeImage(21, 9, c.bpp, 2, false, rng);
      m.left = c.left, m.top = 1, m.width = 21 - c.left - 1, m.height = 7;
      if (e.params) e.params(rng, {}, m);
      const std::vector<uint8_t> before = m.image.data;
      std::vector<uint8_t> unused;
      if (c.failAllocation) tn::filters::pixel::SetAllocationLimitForTesting(0);
      const long long status = CallExport(e, m.image, m, &unused)[0];
      tn::filters::pixel::SetAllocationLimitForTesting(-1);
      const std::string what = name + " bpp " + std::to_string(c.bpp) + (c.failAllocation ? " no memory" : "");
      EXPECT_EQ(status, c.status) << what;
      EXPECT_EQ(m.image.data, before) << what;
    }
    // A null buffer: nothing to change for an empty region, refused or ignored otherwise.
    const std::vector<long long> ints(3, 1);
    const std::vector<double> doubles(2, 5.0);
    const Call empty{nullptr, 4, 4, 24, 12, 0, 0, 0, 4, ints, doubles, nullptr};
    EXPECT_EQ(e.run(empty)[0], 0) << name;
    const Call null{nullptr, 4, 4, 24, 12, 0, 0, 4, 4, ints, doubles, nullptr};
    const long long status = e.run(null)[0];
    EXPECT_TRUE(status == 0 || status == 2) << name;
  }
}

// Parameters at the ends of their ranges (the int limits, huge, tiny and undefined doubles)
// run through without undefined arithmetic, succeed and stay inside the region.
TEST(GuardBytes, RegionEffectsTakeExtremeParameters) {
  tntest::Rng rng(6);
  const long long ints[] = {INT32_MIN, INT32_MAX, -1, 0};
  const double doubles[] = {-1e300, 1e300, 0.0, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()};
  for (const EffectEntry& effect : EffectTable()) {
    for (int bpp : {8, 32, 64}) {
      for (int k = 0; k < 4; ++k) {
        ModelCase m;
        m.image = MakeImage(11, 9, bpp, 0, k % 2 == 1, rng);
        m.left = 1, m.top = 1, m.width = 9, m.height = 7;
        m.ints = {ints[k], ints[(k + 1) % 4], ints[(k + 2) % 4]};
        m.doubles = {doubles[k], doubles[(k + 1) % 5]};
        const std::vector<bool> writable = Writable(m, false);
        const std::vector<uint8_t> before = m.image.data;
        std::vector<uint8_t> unused;
        const std::string what = std::string(effect.entry.name) + " bpp " + std::to_string(bpp) + " case " +
                                 std::to_string(k);
        EXPECT_EQ(CallExport(effect.entry, m.image, m, &unused)[0], 0) << what;
        for (size_t i = 0; i < before.size(); ++i)
          if (!writable[i]) {
            ASSERT_EQ(m.image.data[i], before[i]) << what << " byte " << i;
          }
      }
    }
  }
}
