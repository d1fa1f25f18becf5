// Guard bytes around and inside the image for every export: nothing outside the region
// (the whole image for the whole-image exports) changes, nothing before or after the
// buffer, no row padding, and alpha stays wherever the operation keeps it; at every depth,
// with top-down and bottom-up rows.
#include <gtest/gtest.h>

#include <string>

#include "colour_exports_table.h"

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
