/*
 * Reduces strips of pixels around a rectangle to a gray histogram, and that to a mean level and
 * the percentage of pixels near the dominant level. ComputeOuterBackgroundProperties runs
 * MeasureOuterBand at two or three depths, for each side and for all four together, keeps the most
 * uniform result and lets the sides vote on their agreement. ValidateInOutBackgroundLuminosity
 * starts from outer values held in the metrics record, which must be filled in beforehand, and
 * measures again inside the region only if at least two sides match.
 */
#include "vision/analysis/OuterBackground.h"

#include <cmath>
#include <cstddef>

#include "vision/analysis/AnalysisCommon.h"
#include "vision/analysis/BorderMeasures.h"
#include "vision/analysis/HistogramStatistics.h"

namespace tn::analysis {
namespace {

// Gray histogram, pixel count and level sum of the pixels of a band.
struct Band {
  int32_t histogram[256] = {};
  int64_t count = 0;
  double sum = 0.0;

  // `length` pixels from (x, y), stepping (dx, dy).
  void AddLine(const uint8_t* bits, int bytes, int32_t stride, int64_t x, int64_t y, int dx,
               int dy, int64_t length) {
    int64_t lineSum = 0;
    for (int64_t i = 0; i < length; ++i) {
      const uint8_t* p = bits + static_cast<std::ptrdiff_t>(y + dy * i) * stride +
                         static_cast<std::ptrdiff_t>(x + dx * i) * bytes;
      const int gray = kGrayOfSum[p[0] + p[1] + p[2]];
      ++histogram[gray];
      lineSum += gray;
    }
    // A zero or negative length runs no iteration and must not lower the count, which is the
    // divisor of the mean and the share.
    count += length > 0 ? length : 0;
    if (length > 0) sum += static_cast<double>(lineSum);
  }
};

}  // namespace

// Vertical strips span only the region's rows and horizontal ones only its columns, so corners
// stay out and no pixel counts twice when several sides share the histogram. Only the depth is
// clamped to the image; the rectangle itself must already lie inside it.
void MeasureOuterBand(int sides, const uint8_t* bits, int32_t width, int32_t height,
                      int32_t bitsPerPixel, int32_t stride, int32_t left, int32_t top,
                      int32_t right, int32_t bottom, int32_t depth, float& luminance,
                      float& uniformity) {
  Band band;
  const int bytes = bitsPerPixel / 8;
  const int64_t h = static_cast<int64_t>(bottom) - top, w = static_cast<int64_t>(right) - left;
  if (depth > 0) {
    if ((sides & kOuterLeft) && left > 0) {
      const int32_t n = depth < left ? depth : left;
      for (int32_t i = 1; i <= n; ++i) band.AddLine(bits, bytes, stride, left - i, top, 0, 1, h);
    }
    if ((sides & kOuterTop) && top > 0) {
      const int32_t n = depth < top ? depth : top;
      for (int32_t i = 1; i <= n; ++i) band.AddLine(bits, bytes, stride, left, top - i, 1, 0, w);
    }
    // The strip starts at right + 1: with width 100 and right 98 there is room for one column
    // whatever the depth, and with right 99 the side is skipped.
    if ((sides & kOuterRight) && right < width - 1) {
      const int64_t room = static_cast<int64_t>(width) - 1 - right;
      const int64_t n = depth < room ? depth : room;
      for (int64_t i = 1; i <= n; ++i)
        band.AddLine(bits, bytes, stride, static_cast<int64_t>(right) + i, top, 0, 1, h);
    }
    if ((sides & kOuterBottom) && bottom < height - 1) {
      const int64_t room = static_cast<int64_t>(height) - 1 - bottom;
      const int64_t n = depth < room ? depth : room;
      for (int64_t i = 1; i <= n; ++i)
        band.AddLine(bits, bytes, stride, left, static_cast<int64_t>(bottom) + i, 1, 0, w);
    }
  }
  // Returning here avoids a division by zero. A side at the image edge therefore reaches the
  // caller as perfectly uniform white, and votes as such.
  if (band.count == 0) {
    luminance = 255.0f;
    uniformity = 100.0f;
    return;
  }
  const int32_t dominant = DenseWindowMedian(band.histogram, 31);
  int64_t near = 0;
  // The window is cut at the ends of the histogram: a dominant level of 240 counts 210 to 255.
  for (int32_t level = dominant - 30; level <= dominant + 30; ++level)
    if (level >= 0 && level <= 255) near += band.histogram[level];
  const float share = static_cast<float>(static_cast<double>(near) / static_cast<double>(band.count));
  uniformity = static_cast<float>(share * 100.0);
  luminance = static_cast<float>(band.sum / static_cast<double>(band.count));
}

int32_t ComputeOuterBackgroundProperties(const uint8_t* bits, int32_t width, int32_t height,
                                         int32_t bitsPerPixel, int32_t stride, int32_t left,
                                         int32_t top, int32_t right, int32_t bottom,
                                         float& leftLuminance, float& leftUniformity,
                                         float& topLuminance, float& topUniformity,
                                         float& rightLuminance, float& rightUniformity,
                                         float& bottomLuminance, float& bottomUniformity,
                                         float& luminance, float& uniformity,
                                         float& sideAgreement) {
  // Set before the checks, so a failing status still leaves defined outputs.
  leftLuminance = topLuminance = rightLuminance = bottomLuminance = luminance = 255.0f;
  leftUniformity = topUniformity = rightUniformity = bottomUniformity = uniformity = 0.0f;
  sideAgreement = 0.0f;
  if (bitsPerPixel != 24 && bitsPerPixel != 32) return kStatusUnsupportedDepth;
  if (!RegionInsideImage(bits, width, height, left, top, right, bottom))
    return kStatusInvalidArgument;

  const int64_t w = static_cast<int64_t>(right) - left, h = static_cast<int64_t>(bottom) - top;
  const int64_t area = w * h;
  static const int32_t kSmall[] = {1, 2}, kMedium[] = {2, 3}, kLarge[] = {2, 3, 4};
  // An area of 100 (10 x 10) gives depths 1 and 2, 1600 (40 x 40) gives 2 and 3, anything larger
  // 2, 3 and 4. depthCount must stay in step with the array chosen here.
  const int32_t* depths = area <= 100 ? kSmall : area <= 1600 ? kMedium : kLarge;
  const int depthCount = area <= 1600 ? 2 : 3;

  struct Output {
    int sides;
    int64_t length;
    float& luminance;
    float& uniformity;
  };
  Output sides[4] = {{kOuterLeft, h, leftLuminance, leftUniformity},
                     {kOuterTop, w, topLuminance, topUniformity},
                     {kOuterRight, h, rightLuminance, rightUniformity},
                     {kOuterBottom, w, bottomLuminance, bottomUniformity}};
  Output all{kOuterLeft | kOuterTop | kOuterRight | kOuterBottom, 0, luminance, uniformity};
  int64_t weights[256] = {};
  int64_t total = 0;
  for (int k = 0; k < depthCount; ++k) {
    const int32_t d = depths[k];
    auto measure = [&](Output& out, bool weigh) {
      float l, u;
      MeasureOuterBand(out.sides, bits, width, height, bitsPerPixel, stride, left, top, right,
                       bottom, d, l, u);
      // A side votes at every depth with its length as weight, even when that depth's values are
      // not kept below.
      if (weigh) {
        int32_t bin = RoundToInt(l);
        bin = bin < 0 ? 0 : bin > 255 ? 255 : bin;
        weights[bin] += out.length;
      }
      // Strictly greater, so the shallower depth wins a tie.
      if ((k == 0 && area <= 100) || u > out.uniformity) {
        out.luminance = l;
        out.uniformity = u;
      }
    };
    for (Output& side : sides) measure(side, true);
    measure(all, false);
    // The four side lengths add up to 2 * (w + h), so total equals the sum of all weights and the
    // agreement cannot exceed 100.
    total += 2 * (w + h);
  }
  if (total > 0) {
    // Votes within 30 levels of the combined luminance agree. Take a 20 x 10 region with room all
    // round, the left side at 150 and the others at 240: the mean is (50 * 240 + 10 * 150) / 60 =
    // 225, the window 195 to 255. Over two depths the left side's 20 votes of 120 fall outside,
    // giving 83.3.
    const int32_t c = TruncToInt(luminance);
    int64_t near = 0;
    for (int64_t level = static_cast<int64_t>(c) - 30; level <= static_cast<int64_t>(c) + 30; ++level)
      if (level >= 0 && level <= 255) near += weights[level];
    sideAgreement = static_cast<float>(100.0 * static_cast<double>(near) / static_cast<double>(total));
  }
  return kStatusOk;
}

bool ValidateInOutBackgroundLuminosity(const ColorDetectionMetrics* m, const uint8_t* bits,
                                       int32_t width, int32_t height, int32_t bitsPerPixel,
                                       int32_t stride, int32_t left, int32_t top, int32_t right,
                                       int32_t bottom, float luminance, float tolerance) {
  // An almost uniform surrounding settles the question alone; the single sides matter only below
  // this.
  if (m->outerUniformity > 95.0f) return std::fabs(luminance - m->outerLuminance) < tolerance;

  const float outerLum[4] = {m->outerLeftLuminance, m->outerTopLuminance, m->outerRightLuminance,
                             m->outerBottomLuminance};
  const float outerUni[4] = {m->outerLeftUniformity, m->outerTopUniformity,
                             m->outerRightUniformity, m->outerBottomUniformity};
  bool matched[4];
  int matching = 0;
  for (int i = 0; i < 4; ++i) {
    matched[i] = std::fabs(luminance - outerLum[i]) < tolerance && outerUni[i] > 85.0f;
    matching += matched[i] ? 1 : 0;
  }
  if (matching < 2) return false;
  // The shrinking below takes 12 off each dimension, so 21 leaves at least 9. The offset of 4 also
  // equals the greatest depth, which keeps the left and top strips within the region.
  if (static_cast<int64_t>(right) - left < 21 || static_cast<int64_t>(bottom) - top < 21)
    return false;

  // The region's own margin, measured as the outside of a region shrunk by 4 at the left and
  // top and 8 at the right and bottom.
  float lum[4], uni[4], allLum, allUni, agreement;
  // The status needs no check: a failure leaves the uniformities at 0, which the test below
  // rejects for any unmatched side.
  ComputeOuterBackgroundProperties(bits, width, height, bitsPerPixel, stride, left + 4, top + 4,
                                   right - 8, bottom - 8, lum[0], uni[0], lum[1], uni[1], lum[2],
                                   uni[2], lum[3], uni[3], allLum, allUni, agreement);
  for (int i = 0; i < 4; ++i) {
    if (matched[i]) continue;
    const float reference = i == 0 ? allLum : luminance;
    // The margin may be less uniform than the outside, 70 instead of 85, but one failing side
    // rejects the luminance.
    if (!(uni[i] > 70.0f && std::fabs(reference - lum[i]) < tolerance)) return false;
  }
  return true;
}

}  // namespace tn::analysis
