/*
 * Sweeps a region of an image once and sorts each sample into a brightness or colour class while
 * filling the histograms, tallies and counts of the caller's record. The constructor builds a
 * table of row pointers, which the sweep uses to reach a pixel's eight neighbours, and the
 * destructor returns it to the same allocator. A mask origin, if needed, must be set before
 * PerformAnalysis. Counts run in 64-bit locals during the sweep and reach the record only at its
 * end, whereas histograms and tallies are written directly.
 */
#include "vision/analysis/ColorDetection.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "vision/analysis/AnalysisCommon.h"

namespace tn::analysis {
namespace {

// Brightness and chroma of one blue-green-red triple.
struct Sample {
  int blue, green, red;
  int sum;     // S
  int gray;    // Y = S / 3
  int chroma;  // D, uncapped
};

inline Sample Read(const uint8_t* p) {
  Sample s;
  s.blue = p[0];
  s.green = p[1];
  s.red = p[2];
  s.sum = s.blue + s.green + s.red;
  s.gray = kGrayOfSum[s.sum];
  s.chroma = std::abs(s.blue - s.gray) + std::abs(s.green - s.gray) + std::abs(s.red - s.gray);
  return s;
}

// Neighbour tests of the classification.
inline bool Grayish(const Sample& n) {
  // Gray 63 begins at sum 189 and gray 220 ends at sum 662, so this accepts every neutral
  // neighbour except the near-white ones from sum 663 up. White paper beside a coloured pixel
  // therefore does not count against it.
  return n.chroma <= 50 && ((n.gray >= 63 && n.gray <= 220) || n.sum < 189);
}
inline bool Coloured(const Sample& n) { return n.chroma > 50; }
inline bool MidGrayNeutral(const Sample& n) {
  return n.chroma <= 50 && n.sum >= 189 && n.sum <= 662;
}

int BytesPerPixel(int bitsPerPixel) {
  switch (bitsPerPixel) {
    case 8: return 1;
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    case 48: return 6;
    case 64: return 8;
    default: return -1;  // the ceiling of left / 8 for other depths
  }
}

// The 29 histograms of 256 levels the pass fills, in the record's order.
int32_t* ColorDetectionMetrics::*const kLevelHistograms[] = {
    &ColorDetectionMetrics::chromaHist,         &ColorDetectionMetrics::strongColorChromaHist,
    &ColorDetectionMetrics::darkChromaHist,     &ColorDetectionMetrics::darkNeutralChromaHist,
    &ColorDetectionMetrics::nonDarkNeutralChromaHist,
    &ColorDetectionMetrics::darkNeutralGrayHist, &ColorDetectionMetrics::darkGrayHist,
    &ColorDetectionMetrics::darkGrayUnmaskedHist, &ColorDetectionMetrics::flatGrayHist,
    &ColorDetectionMetrics::flatGrayUnmaskedHist, &ColorDetectionMetrics::grayHist,
    &ColorDetectionMetrics::grayUnmaskedHist,   &ColorDetectionMetrics::lumaHist,
    &ColorDetectionMetrics::lumaUnmaskedHist,   &ColorDetectionMetrics::chromaUnmaskedHist,
    &ColorDetectionMetrics::plainGrayHist,      &ColorDetectionMetrics::neutralGrayHist,
    &ColorDetectionMetrics::hsvRedHist,         &ColorDetectionMetrics::hsvRedUnmaskedHist,
    &ColorDetectionMetrics::hsvGreenHist,       &ColorDetectionMetrics::hsvGreenUnmaskedHist,
    &ColorDetectionMetrics::hsvBlueHist,        &ColorDetectionMetrics::hsvBlueUnmaskedHist,
    &ColorDetectionMetrics::redHist,            &ColorDetectionMetrics::redUnmaskedHist,
    &ColorDetectionMetrics::greenHist,          &ColorDetectionMetrics::greenUnmaskedHist,
    &ColorDetectionMetrics::blueHist,           &ColorDetectionMetrics::blueUnmaskedHist,
    &ColorDetectionMetrics::valueHist,          &ColorDetectionMetrics::valueUnmaskedHist,
    &ColorDetectionMetrics::saturationHist,     &ColorDetectionMetrics::saturationUnmaskedHist,
};

// Running weighted counts of one pass (64-bit; stored into the record's 32-bit fields at the end).
struct Counts {
  int64_t unmasked = 0, strong = 0, strongUnmasked = 0, colour = 0, flat = 0, flatUnmasked = 0,
          dark = 0, darkUnmasked = 0, darkNeutral = 0, darkNeutralUnmasked = 0, midGray = 0,
          light = 0, lightUnmasked = 0, white = 0, hsv = 0, hsvUnmasked = 0, achromatic = 0,
          achromaticUnmasked = 0;
};

// Keeps the low 32 bits; going through the unsigned type makes the wrap explicit for totals beyond
// the record's fields.
inline int32_t Narrow(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

}  // namespace

ColorDetection::ColorDetection(const uint8_t* bits, int32_t width, int32_t height,
                               int32_t bitsPerPixel, int32_t stride, int32_t left, int32_t top,
                               int32_t regionWidth, int32_t regionHeight, int32_t options,
                               WorkAllocator& allocator)
    : bits_(bits), width_(width), height_(height), stride_(stride), bitsPerPixel_(bitsPerPixel),
      rows_(nullptr), left_(left), top_(top), regionWidth_(regionWidth),
      regionHeight_(regionHeight), options_(options), fullAnalysis_((options >> 11) & 1),
      allocator_(allocator) {
  // A failed allocation leaves rows_ null, which HasRows reports and PerformAnalysis turns into a
  // status. An image without rows needs no table and is not an error.
  if (height > 0) {
    rows_ = static_cast<const uint8_t**>(allocator_.Calloc(static_cast<size_t>(height), sizeof(const uint8_t*)));
    if (rows_ != nullptr)
      for (int32_t y = 0; y < height; ++y)
        rows_[y] = bits + static_cast<std::ptrdiff_t>(y) * stride;
  }
}

ColorDetection::~ColorDetection() {
  if (rows_ != nullptr) allocator_.Free(rows_);
}

int32_t ColorDetection::PerformAnalysis(ColorDetectionMetrics* m) const {
  // Tested before the first write, so a failure leaves the record as it was.
  if (!HasRows()) return kStatusOutOfMemory;
  const int32_t rw = regionWidth_, rh = regionHeight_;

  // Set-up: every buffer and count the pass fills starts at zero.
  if (rw > 0) std::memset(m->columnTallies, 0, sizeof(int32_t) * kTallySlots * static_cast<size_t>(rw));
  if (rh > 0) std::memset(m->rowTallies, 0, sizeof(int32_t) * kTallySlots * static_cast<size_t>(rh));
  for (auto hist : kLevelHistograms) std::memset(m->*hist, 0, sizeof(int32_t) * 256);
  std::memset(m->hueHist, 0, sizeof(int32_t) * 360);
  std::memset(m->hueUnmaskedHist, 0, sizeof(int32_t) * 360);
  Counts n;
  // This is the full area of the region, not the number of samples visited.
  m->pixelCount = Narrow(static_cast<int64_t>(rw) * rh);

  if (rh >= 1) {
    // Exactly 200 pixels are still read one by one; 201 columns are read as 101 samples.
    const int colStep = rw > 200 ? 2 : 1;
    const int rowStep = rh > 200 ? 2 : 1;
    const bool maskedAsWhite = (options_ >> 16) & 1;
    const int bpp = BytesPerPixel(bitsPerPixel_);
    const std::ptrdiff_t firstByte = bpp > 0 ? static_cast<std::ptrdiff_t>(left_) * bpp
                                             : (static_cast<std::ptrdiff_t>(left_) + 7) / 8;
    // The region must lie inside the image, since rows and pixels are addressed below without a
    // bounds test.
    const int32_t right = left_ + rw, bottom = top_ + rh;

    for (int32_t y = top_; y < bottom; y += rowStep) {
      const uint8_t* row = rows_[y];
      const bool rowOnBorder = y == 0 || y == height_ - 1;
      // The first and last image rows lack a neighbour row. The null pointers are never read,
      // because every pixel of such a row counts as a border pixel and skips the neighbour tests.
      const uint8_t* up = rowOnBorder ? nullptr : rows_[y - 1];
      const uint8_t* down = rowOnBorder ? nullptr : rows_[y + 1];
      // The weight drops to 1 only on the image's last row, where no following row exists to stand
      // for. The limit is the image's edge, not the region's; columns follow the same rule.
      const int rowWeight = (rh > 200 && y + 1 < height_) ? 2 : 1;
      int32_t* rowTally = m->rowTallies + static_cast<size_t>(y - top_) * kTallySlots;
      const uint8_t* maskRow =
          m->maskBits ? m->maskBits + (static_cast<std::ptrdiff_t>(y) + maskTop_) * m->maskStride
                      : nullptr;
      int64_t rowWhite = 0, rowOther = 0, rowLightUnmasked = 0;

      for (int32_t x = left_; x < right; x += colStep) {
        const int w = (x + 1 < width_ ? colStep : 1) * rowWeight;
        int32_t* colTally = m->columnTallies + static_cast<size_t>(x - left_) * kTallySlots;
        const std::ptrdiff_t off = firstByte + static_cast<std::ptrdiff_t>(x - left_) * 3;
        const int64_t maskX = static_cast<int64_t>(x) + maskLeft_;
        // The most significant bit is the leftmost pixel: maskX 10 reads byte 1 and shifts by 5.
        const bool masked = maskRow != nullptr && ((maskRow[maskX >> 3] >> (7 - (maskX & 7))) & 1);
        const bool unmasked = !masked;

        // 1. Masked pixels counted as pure white, nothing else.
        if (masked && maskedAsWhite) {
          m->grayHist[255] += w;
          m->lumaHist[255] += w;
          m->plainGrayHist[255] += w;
          colTally[kTallyLight] += w;
          rowTally[kTallyLight] += w;
          // Goes into both the light and the white totals when the row ends, but not into the
          // unmasked light count.
          rowWhite += w;
          continue;
        }

        // 2. Channel, gray, luma and chroma histograms.
        const Sample s = Read(row + off);
        // Chroma can exceed the histogram: pure red has gray 85 and chroma 170 + 85 + 85 = 340,
        // which lands in bin 255. The class tests below use the uncapped value.
        const int dc = s.chroma < 255 ? s.chroma : 255;
        // The cast truncates, so the grouping of the float sums matters: another order could round
        // differently and move a pixel to the adjacent level.
        const int luma = static_cast<int>((static_cast<float>(s.red) * 0.299f +
                                           static_cast<float>(s.green) * 0.587f) +
                                          static_cast<float>(s.blue) * 0.114f);
        m->redHist[s.red] += w;
        m->greenHist[s.green] += w;
        m->blueHist[s.blue] += w;
        m->grayHist[s.gray] += w;
        m->lumaHist[luma] += w;
        m->chromaHist[dc] += w;
        if (unmasked) {
          m->redUnmaskedHist[s.red] += w;
          m->greenUnmaskedHist[s.green] += w;
          m->blueUnmaskedHist[s.blue] += w;
          m->grayUnmaskedHist[s.gray] += w;
          m->lumaUnmaskedHist[luma] += w;
          m->chromaUnmaskedHist[dc] += w;
          n.unmasked += w;
          if (s.chroma <= 10) m->neutralGrayHist[s.gray] += w;
        }

        // 3. HSV statistics of the eligible pixels.
        const bool channelInRange = (s.blue >= 20 && s.blue <= 200) ||
                                    (s.green >= 20 && s.green <= 200) ||
                                    (s.red >= 20 && s.red <= 200);
        // Either condition is enough. Pure red has no channel within 20 to 200 but passes on its
        // sum of 255, while pure black and pure white fail both and stay out of the HSV
        // statistics.
        if (channelInRange || (s.sum >= 60 && s.sum <= 600)) {
          int mx = s.red, mn = s.red;
          if (s.green > mx) mx = s.green;
          if (s.blue > mx) mx = s.blue;
          if (s.green < mn) mn = s.green;
          if (s.blue < mn) mn = s.blue;
          const int saturation =
              mx == 0 ? 0
                      : static_cast<int>(static_cast<float>(mx - mn) / static_cast<float>(mx) *
                                         255.0f);
          int hueBin = 0;
          // Nonzero saturation guarantees a nonzero d for the divisions. Pixels without saturation
          // stay in hue bin 0, which they share with true reds; the achromatic counts below tell
          // how many pixels there are pure gray.
          if (saturation != 0) {
            const float d = static_cast<float>(mx - mn);
            float hue;
            if (mx == s.red)
              hue = static_cast<float>(s.green - s.blue) / d;
            else if (mx == s.green)
              hue = static_cast<float>(s.blue - s.red) / d + 2.0f;
            else
              hue = static_cast<float>(s.red - s.green) / d + 4.0f;
            hue *= 60.0f;
            // Reds leaning to blue come out negative: red 200, green 100, blue 120 gives -0.2,
            // then -12, then 348 degrees.
            if (hue < 0.0f) hue += 360.0f;
            hueBin = static_cast<int>(hue + 0.5f);
            // Hues from 359.5 up round to 360, one past the last bin, and belong to bin 0.
            if (hueBin == 360) hueBin = 0;
          }
          m->hsvRedHist[s.red] += w;
          m->hsvGreenHist[s.green] += w;
          m->hsvBlueHist[s.blue] += w;
          m->hueHist[hueBin] += w;
          m->saturationHist[saturation] += w;
          m->valueHist[mx] += w;
          n.hsv += w;
          if (unmasked) {
            m->hsvRedUnmaskedHist[s.red] += w;
            m->hsvGreenUnmaskedHist[s.green] += w;
            m->hsvBlueUnmaskedHist[s.blue] += w;
            m->hueUnmaskedHist[hueBin] += w;
            m->saturationUnmaskedHist[saturation] += w;
            m->valueUnmaskedHist[mx] += w;
            n.hsvUnmasked += w;
          }
          if (s.red == s.green && s.green == s.blue) {
            n.achromatic += w;
            if (unmasked) n.achromaticUnmasked += w;
          }
        }

        // 4. Classification.
        const bool onBorder = rowOnBorder || x == 0 || x == width_ - 1;
        bool dark = false;
        // Dark neutral pixels are settled here and never reach the colour test; the remaining dark
        // pixels are coloured ones that fail the strong test further down.
        if (s.sum <= 188 && s.chroma <= 50) {
          colTally[kTallyDarkNeutral] += w;
          rowTally[kTallyDarkNeutral] += w;
          m->darkNeutralChromaHist[dc] += w;
          m->darkNeutralGrayHist[s.gray] += w;
          n.darkNeutral += w;
          if (unmasked) n.darkNeutralUnmasked += w;
          dark = true;
        } else {
          m->nonDarkNeutralChromaHist[dc] += w;
          if (s.chroma >= 51) {
            n.colour += w;
            colTally[kTallyColor] += w;
            rowTally[kTallyColor] += w;
            bool strong;
            if (onBorder) {
              // Without a full set of neighbours the pixel's own chroma has to decide, so the
              // limit is much higher than the usual 51.
              strong = s.chroma >= 201;
            } else {
              // left, right, above, below, above-left, above-right, below-left, below-right
              const Sample nb[8] = {Read(row + off - 3),  Read(row + off + 3),
                                    Read(up + off),       Read(down + off),
                                    Read(up + off - 3),   Read(up + off + 3),
                                    Read(down + off - 3), Read(down + off + 3)};
              bool anyGrayish = false;
              int coloured = 0;
              for (const Sample& q : nb) {
                anyGrayish = anyGrayish || Grayish(q);
                coloured += Coloured(q) ? 1 : 0;
              }
              const bool directColoured =
                  Coloured(nb[0]) && Coloured(nb[1]) && Coloured(nb[2]) && Coloured(nb[3]);
              // One grayish neighbour is enough to reject the pixel, as at the fringe of dark
              // text. Otherwise all four direct neighbours must be coloured, or any two of the
              // eight if the pixel itself is vivid. A one-pixel vertical line on white has two
              // coloured neighbours, so it passes with chroma 340 and fails with 150.
              strong = !anyGrayish && (directColoured || (coloured >= 2 && s.chroma >= 201));
            }
            if (strong) {
              colTally[kTallyStrongColor] += w;
              rowTally[kTallyStrongColor] += w;
              m->strongColorChromaHist[dc] += w;
              n.strong += w;
              if (unmasked) n.strongUnmasked += w;
              // Leaving here keeps strong colour out of the brightness classes, so each sample
              // gets a single class. Rejected pixels go on below but remain in the colour count,
              // which is therefore at least as large as the strong count.
              continue;
            }
          }
          // Brightness classification of everything that is not strong colour.
          if (s.sum <= 188) {
            dark = true;
          } else if (s.sum >= 663) {
            colTally[kTallyLight] += w;
            rowTally[kTallyLight] += w;
            m->plainGrayHist[s.gray] += w;
            rowWhite += w;
            if (unmasked) rowLightUnmasked += w;
          } else {
            bool flat = false;
            if (s.chroma <= 50) {
              colTally[kTallyMidGray] += w;
              rowTally[kTallyMidGray] += w;
              n.midGray += w;
              // A border pixel is taken as flat without a neighbour test. Elsewhere a single
              // neighbour that is dark, white or coloured makes the pixel other light, though it
              // stays in the mid-gray count.
              flat = onBorder ||
                     (MidGrayNeutral(Read(row + off - 3)) && MidGrayNeutral(Read(row + off + 3)) &&
                      MidGrayNeutral(Read(up + off)) && MidGrayNeutral(Read(down + off)) &&
                      MidGrayNeutral(Read(up + off - 3)) && MidGrayNeutral(Read(up + off + 3)) &&
                      MidGrayNeutral(Read(down + off - 3)) && MidGrayNeutral(Read(down + off + 3)));
            }
            if (flat) {
              colTally[kTallyFlatGray] += w;
              rowTally[kTallyFlatGray] += w;
              m->flatGrayHist[s.gray] += w;
              n.flat += w;
              if (unmasked) {
                m->flatGrayUnmaskedHist[s.gray] += w;
                n.flatUnmasked += w;
              }
            } else {  // other light pixel
              // Takes non-flat mid-grays and rejected colour of medium brightness. The light tally
              // covers white and other light pixels alike, so the separate tally is what tells
              // them apart.
              colTally[kTallyLight] += w;
              rowTally[kTallyLight] += w;
              colTally[kTallyOther] += w;
              rowTally[kTallyOther] += w;
              m->plainGrayHist[s.gray] += w;
              rowOther += w;
              if (unmasked) rowLightUnmasked += w;
            }
          }
        }
        if (dark) {
          colTally[kTallyDark] += w;
          rowTally[kTallyDark] += w;
          // Both sums carry the same weight as the dark tally, so dividing them by it gives the
          // mean chroma and mean gray level of a column or row. The chroma is the capped value.
          AddTallySum(colTally, kTallyDarkChromaSum, static_cast<int64_t>(w) * dc);
          AddTallySum(rowTally, kTallyDarkChromaSum, static_cast<int64_t>(w) * dc);
          AddTallySum(colTally, kTallyDarkLevelSum, static_cast<int64_t>(w) * s.gray);
          AddTallySum(rowTally, kTallyDarkLevelSum, static_cast<int64_t>(w) * s.gray);
          m->plainGrayHist[s.gray] += w;
          m->darkChromaHist[dc] += w;
          m->darkGrayHist[s.gray] += w;
          n.dark += w;
          if (unmasked) {
            m->darkGrayUnmaskedHist[s.gray] += w;
            n.darkUnmasked += w;
          }
        }
      }
      // White and other light pixels together make the light count; white is also kept on its own,
      // and includes the masked pixels counted as white.
      n.light += rowWhite + rowOther;
      n.white += rowWhite;
      n.lightUnmasked += rowLightUnmasked;
    }
  }

  // Stored even when the region has no rows, so the record then holds zeros instead of results
  // from an earlier run.
  m->unmaskedCount = Narrow(n.unmasked);
  m->strongColorCount = Narrow(n.strong);
  m->strongColorUnmaskedCount = Narrow(n.strongUnmasked);
  m->colorPixelCount = Narrow(n.colour);
  m->flatGrayCount = Narrow(n.flat);
  m->flatGrayUnmaskedCount = Narrow(n.flatUnmasked);
  m->darkCount = Narrow(n.dark);
  m->darkUnmaskedCount = Narrow(n.darkUnmasked);
  m->darkNeutralCount = Narrow(n.darkNeutral);
  m->darkNeutralUnmaskedCount = Narrow(n.darkNeutralUnmasked);
  m->midGrayCount = Narrow(n.midGray);
  m->lightCount = Narrow(n.light);
  m->lightUnmaskedCount = Narrow(n.lightUnmasked);
  m->whiteCount = Narrow(n.white);
  m->lightUnmaskedTotal = Narrow(n.lightUnmasked);
  m->hsvUnmaskedCount = Narrow(n.hsvUnmasked);
  m->hsvCount = Narrow(n.hsv);
  m->achromaticCount = Narrow(n.achromatic);
  m->achromaticUnmaskedCount = Narrow(n.achromaticUnmasked);
  return kStatusOk;
}

}  // namespace tn::analysis
