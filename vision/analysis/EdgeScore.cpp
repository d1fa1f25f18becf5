#include <cstddef>
#include <cstdlib>

#include "vision/analysis/AnalysisCommon.h"
#include "vision/analysis/BorderMeasures.h"

namespace tn::analysis {
namespace {

inline int Distance(const uint8_t* a, int blue, int green, int red) {
  return std::abs(a[0] - blue) + std::abs(a[1] - green) + std::abs(a[2] - red);
}
inline int Distance(const uint8_t* a, const uint8_t* b) { return Distance(a, b[0], b[1], b[2]); }

}  // namespace

int32_t ComputeEdgesScore(int32_t colour, const uint8_t* bits, int32_t width, int32_t height,
                          int32_t bitsPerPixel, int32_t stride, int32_t left, int32_t top,
                          int32_t right, int32_t bottom, float& leftScore, float& topScore,
                          float& rightScore, float& bottomScore, int32_t& leftCount,
                          int32_t& topCount, int32_t& rightCount, int32_t& bottomCount) {
  // The host reaches this directly: a rectangle off the image would be read outside the buffer.
  if (!RegionInsideImage(bits, width, height, left, top, right, bottom))
    return kStatusInvalidArgument;
  if (bitsPerPixel != 24 && bitsPerPixel != 32) return kStatusUnsupportedDepth;
  leftCount = topCount = rightCount = bottomCount = 0;

  const int bytes = bitsPerPixel / 8;
  const int blue = colour & 0xFF, green = (colour >> 8) & 0xFF, red = (colour >> 16) & 0xFF;
  const int64_t area = (static_cast<int64_t>(right) - left) * (static_cast<int64_t>(bottom) - top);
  const int depth = area <= 100 ? 2 : area <= 2500 ? 3 : 4;
  auto pixel = [&](int64_t x, int64_t y) {
    return bits + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * bytes;
  };

  // Sides in the order left, top, right, bottom.
  struct Side {
    bool onImageBorder;  // score 100, count 0
    bool empty;          // nothing to walk: the score is left as it is
    int64_t x, y;        // first pixel of the region's border line
    int alongX, alongY;
    int64_t length;
    int outX, outY;      // outward step
    int64_t room;
    float& score;
    int32_t& count;
  };
  // A region of zero width or height at the image's far edge has a border line outside the
  // image: that side is passed over like an empty one instead of being read.
  Side sides[4] = {
      {left <= 0, bottom <= top || left >= width, left, top, 0, 1,
       static_cast<int64_t>(bottom) - top, -1, 0, left, leftScore, leftCount},
      {top <= 0, right <= left || top >= height, left, top, 1, 0,
       static_cast<int64_t>(right) - left, 0, -1, top, topScore, topCount},
      {right >= width - 1, bottom <= top || right <= 0, static_cast<int64_t>(right) - 1, top, 0,
       1, static_cast<int64_t>(bottom) - top, 1, 0, static_cast<int64_t>(width) - 1 - right,
       rightScore, rightCount},
      {bottom >= height - 1, right <= left || bottom <= 0, left, static_cast<int64_t>(bottom) - 1,
       1, 0, static_cast<int64_t>(right) - left, 0, 1, static_cast<int64_t>(height) - 1 - bottom,
       bottomScore, bottomCount},
  };
  for (Side& side : sides) {
    if (side.onImageBorder) {
      side.score = 100.0f;
      side.count = 0;
      continue;
    }
    if (side.empty) continue;
    const int64_t steps = (side.room < depth ? side.room : depth) - 1;
    int32_t inkCount = 0, continuing = 0;
    for (int64_t i = 0; i < side.length; ++i) {
      const int64_t x = side.x + side.alongX * i, y = side.y + side.alongY * i;
      const uint8_t* p = pixel(x, y);
      const bool bright = p[0] >= 200 && p[1] >= 200 && p[2] >= 200;
      if (bright || Distance(p, blue, green, red) < 76) continue;
      ++inkCount;
      bool continues = true;
      for (int64_t k = 1; k <= steps; ++k) {
        if (Distance(pixel(x + side.outX * k, y + side.outY * k), p) > 75) {
          continues = false;
          break;
        }
      }
      if (continues) ++continuing;
      const float ratio = static_cast<float>(continuing) / static_cast<float>(inkCount);
      side.score = static_cast<float>((1.0 - ratio) * 100.0);
    }
    side.count = inkCount;
  }
  return kStatusOk;
}

}  // namespace tn::analysis
