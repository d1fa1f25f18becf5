// Per-channel Otsu binarization of byte-channel buffers into 1-bit images.
#include <cstring>
#include <vector>

#include "common/raster/leptonica/leptonica_bridge.h"
#include "common/raster/raster_internal.h"

using tn::raster::RowAt;

// Counts one byte per pixel, so a caller picks a channel by offsetting bits and passing the pixel
// size as the step. The 256 counters are cleared before the input is checked, which makes a null
// buffer or an empty rectangle yield zeros.
void HistogramRect(const unsigned char* bits, int bytesPerPixel, int stride, int left, int top,
                   int width, int height, int* histogram) {
  if (!histogram) return;
  memset(histogram, 0, 256 * sizeof(int));
  if (!bits || width <= 0 || height <= 0) return;
  for (int y = 0; y < height; ++y) {
    const unsigned char* p = RowAt(bits, static_cast<long long>(top) + y, stride) +
                             static_cast<long long>(left) * bytesPerPixel;
    for (int x = 0; x < width; ++x, p += bytesPerPixel) ++histogram[*p];
  }
}

// Tries each split between level t and t + 1 and keeps the one with the largest between-class
// variance, up to a constant factor. With 60 pixels at 10 and 40 at 200, levels 10 to 199 score
// the same and the first wins, giving 10 with lowerCount 60. Fewer than two occupied levels give
// -1 and lowerCount 0.
int OtsuStats(const int* histogram, int* totalCount, int* lowerCount) {
  long long total = 0;
  double muT = 0;
  if (histogram) {
    for (int i = 0; i < 256; ++i) {
      total += histogram[i];
      muT += static_cast<double>(i) * histogram[i];
    }
  }
  long long omega = 0;
  double mu0 = 0;
  int best = -1;
  long long bestOmega = 0;
  double bestSigma = 0;
  for (int t = 0; histogram && t < 255; ++t) {
    omega += histogram[t];
    mu0 += static_cast<double>(t) * histogram[t];
    if (omega == 0) continue;
    // The upper class is empty from here on, and its mean would divide by zero.
    if (omega == total) break;
    const double upper = static_cast<double>(total - omega);
    const double d = (muT - mu0) / upper - mu0 / static_cast<double>(omega);
    const double sigma = static_cast<double>(omega) * upper * (d * d);
    if (best < 0 || sigma > bestSigma) {
      best = t;
      bestSigma = sigma;
      bestOmega = omega;
    }
  }
  if (totalCount) *totalCount = static_cast<int>(total);
  if (lowerCount) *lowerCount = static_cast<int>(bestOmega);
  if (best < 0) return -1;

  // Few pixels above the level: move it to just past the first level whose neighbourhood
  // outweighs them.
  long long above = 0;
  for (int i = best; i < 256; ++i) above += histogram[i];
  if (static_cast<double>(above) / static_cast<double>(total) < 0.07) {
    // k + 10 stays below best, so this can only lower the level. With best 200, 50 of 1000 pixels
    // from there up, and k = 80 the first whose three counters hold more than 50, the result is
    // 90. lowerCount still describes best.
    for (int k = 1; k <= best - 11; ++k) {
      const long long near =
          static_cast<long long>(histogram[k - 1]) + histogram[k] + histogram[k + 1];
      if (near > above) return k + 10;
    }
  }
  return best;
}

void ThresholdOtsuTesseract(const unsigned char* source, int bpp, int sourceStride,
                            unsigned char* destination, int destinationStride, int width,
                            int height, bool darkIsBlack) {
  if (!destination || height <= 0) return;
  const int channels = bpp == 1 ? 1 : (bpp > 0 ? bpp / 8 : 0);
  std::vector<int> threshold(static_cast<size_t>(channels), -1);
  std::vector<int> high(static_cast<size_t>(channels), -1);

  if (source && width > 0) {
    bool goodFound = false;
    int candidate = -1, candidateHigh = 1;
    double candidateDistance = 0;
    for (int ch = 0; ch < channels; ++ch) {
      int histogram[256];
      HistogramRect(source + ch, channels, sourceStride, 0, 0, width, height, histogram);
      int total = 0, omega = 0;
      const int t = OtsuStats(histogram, &total, &omega);
      if (omega == 0 || omega == total) continue;  // nothing to split
      threshold[ch] = t;
      const double h = total;
      // The larger class is taken as background. A lower class above three quarters means light
      // ink on dark, so high 0 marks values above the threshold; below one quarter, high 1 marks
      // those at or below it.
      if (omega > 0.75 * h) {
        high[ch] = 0;
        goodFound = true;
      } else if (omega < 0.25 * h) {
        high[ch] = 1;
        goodFound = true;
      } else {
        const int hv = omega < 0.5 * h ? 1 : 0;
        const double distance = hv == 1 ? h - omega : omega;
        // Balanced channels compete by the size of their larger class. Of lower counts 400 and 700
        // in 1000 pixels, the second wins with 700 against 600.
        if (distance > 0 && distance > candidateDistance) {
          candidate = ch;
          candidateHigh = hv;
          candidateDistance = distance;
        }
      }
    }
    // If no channel could be split, channel 0 gets direction 1 with threshold -1, under which no
    // value is ink, and the output is white.
    if (!goodFound && channels > 0) high[candidate >= 0 ? candidate : 0] = candidateHigh;
    if (darkIsBlack)
      for (int ch = 0; ch < channels; ++ch) high[ch] = 1;
  }

  // Ink decision per channel and value, then the rows.
  std::vector<unsigned char> ink(static_cast<size_t>(channels) * 256, 0);
  bool anyChannel = false;
  for (int ch = 0; ch < channels; ++ch) {
    if (high[ch] < 0) continue;
    anyChannel = true;
    for (int v = 0; v < 256; ++v)
      ink[static_cast<size_t>(ch) * 256 + v] = (v > threshold[ch]) == (high[ch] == 0);
  }
  const size_t rowBytes = static_cast<size_t>(destinationStride < 0 ? -static_cast<long long>(destinationStride)
                                                                    : destinationStride);
  for (int y = 0; y < height; ++y) {
    unsigned char* out = RowAt(destination, y, destinationStride);
    if (rowBytes) memset(out, 0xFF, rowBytes);
    if (!anyChannel || !source || width <= 0) continue;
    const unsigned char* p = RowAt(source, y, sourceStride);
    for (int x = 0; x < width; ++x, p += channels) {
      for (int ch = 0; ch < channels; ++ch) {
        // The first channel that calls the pixel ink settles it. Pixel 10, for example, clears
        // mask 0x20 of byte 1.
        if (high[ch] >= 0 && ink[static_cast<size_t>(ch) * 256 + p[ch]]) {
          out[x >> 3] &= static_cast<unsigned char>(~(0x80u >> (x & 7)));
          break;
        }
      }
    }
  }
}
