/*
 * Turns 24-bit pixels into palette indices, either with a palette learned from the image or with a
 * fixed cube of 216 colours. Quantize trains a small self-organising net: learn picks samples,
 * contest chooses a neuron for each, and altersingle and alterneigh pull it and its neighbours
 * towards the sample. Colours carry four fraction bits until unbiasnet rounds them to bytes.
 * Reserved colours then take the last entries, the palette is written out, and only after that
 * does inxbuild sort the net by green for inxsearch.
 */
#include "filters/pixel/PaletteQuantization.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace tn::filters::pixel {
namespace {

constexpr int kNetBiasShift = 4;                 // fraction bits of the colour values
constexpr int kCycles = 100;                     // learning cycles
constexpr int kIntBiasShift = 16;                // fraction bits of frequency and bias
constexpr int kIntBias = 1 << kIntBiasShift;
constexpr int kGammaShift = 10;
constexpr int kBetaShift = 10;
constexpr int kBeta = kIntBias >> kBetaShift;                   // 64
constexpr int kBetaGamma = kIntBias << (kGammaShift - kBetaShift);  // 65536
constexpr int kRadiusBiasShift = 6;
// Radii are kept times 64, so that shrinking them by a thirtieth does not lose the fraction.
constexpr int kRadiusBias = 1 << kRadiusBiasShift;
constexpr int kRadiusDec = 30;
constexpr int kAlphaBiasShift = 10;
constexpr int kInitAlpha = 1 << kAlphaBiasShift;  // 1024
constexpr int kRadBiasShift = 8;
constexpr int kRadBias = 1 << kRadBiasShift;
// Neighbour factors are alpha times a falloff of up to 256, so their divisor joins both scales.
constexpr int kAlphaRadBias = 1 << (kAlphaBiasShift + kRadBiasShift);  // 262144
constexpr int kPrime1 = 499;
constexpr int kPrime2 = 491;
constexpr int kPrime3 = 487;
constexpr int kPrime4 = 503;

int Abs(int v) { return v < 0 ? -v : v; }

}  // namespace

// Only row pointers into bits are kept, so the pixels must stay valid until Quantize is done. A
// palette of 256 gives a starting radius of 32, stored as 2048.
NNQuantizer::NNQuantizer(int paletteSize, const unsigned char* bits, int width, int height,
                         int stride)
    : width_(width), height_(height), netsize_(paletteSize), maxnetpos_(paletteSize - 1) {
  initrad_ = paletteSize > 7 ? paletteSize / 8 : 1;
  initradius_ = initrad_ * kRadiusBias;
  // Sizes are at least one element, as malloc may return null for zero bytes and that would look
  // like a failure.
  const size_t rows = height > 0 ? static_cast<size_t>(height) : 1;
  const size_t n = paletteSize > 0 ? static_cast<size_t>(paletteSize) : 1;
  rows_ = static_cast<const unsigned char**>(std::malloc(rows * sizeof(*rows_)));
  network_ = static_cast<int(*)[4]>(std::malloc(n * sizeof(*network_)));
  bias_ = static_cast<int*>(std::malloc(n * sizeof(int)));
  freq_ = static_cast<int*>(std::malloc(n * sizeof(int)));
  radpower_ = static_cast<int*>(std::malloc(static_cast<size_t>(initrad_) * sizeof(int)));
  if (!rows_ || !network_ || !bias_ || !freq_ || !radpower_) {
    status_ = 3;
    return;
  }
  for (int y = 0; y < height; ++y)
    rows_[y] = bits + static_cast<std::ptrdiff_t>(y) * stride;
}

NNQuantizer::~NNQuantizer() {
  std::free(rows_);
  std::free(network_);
  std::free(bias_);
  std::free(freq_);
  std::free(radpower_);
}

void NNQuantizer::initnet() {
  for (int i = 0; i < netsize_; ++i) {
    // The net starts as an even grey ramp: neuron 128 of 256 gets 2048, which is level 128 with
    // four fraction bits.
    const int v = (i << (kNetBiasShift + 8)) / netsize_;
    network_[i][0] = network_[i][1] = network_[i][2] = v;
    freq_[i] = kIntBias / netsize_;
    bias_[i] = 0;
  }
}

void NNQuantizer::getSample(long long position, int* blue, int* green, int* red) const {
  // Positions count colour bytes without row padding: at width 100, position 603 is pixel 201, row
  // 2, column 1.
  const long long pixel = position / 3;
  const int y = static_cast<int>(pixel / width_);
  const int x = static_cast<int>(pixel % width_);
  const unsigned char* p = rows_[y] + static_cast<std::ptrdiff_t>(x) * 3;
  *blue = p[0] << kNetBiasShift;
  *green = p[1] << kNetBiasShift;
  *red = p[2] << kNetBiasShift;
}

// Returns the neuron with the smallest distance after bias, while the frequency gain goes to the
// one that is really closest. Neurons that win often collect negative bias and lose ground, so
// rarely used ones get their turn.
int NNQuantizer::contest(int blue, int green, int red) {
  int bestd = INT_MAX;
  int bestbiasd = INT_MAX;
  int bestpos = 0;
  int bestbiaspos = 0;
  for (int i = 0; i < netsize_; ++i) {
    const int* n = network_[i];
    const int dist = Abs(n[0] - blue) + Abs(n[1] - green) + Abs(n[2] - red);
    if (dist < bestd) {
      bestd = dist;
      bestpos = i;
    }
    // The shift by 12 takes the bias from 16 fraction bits to the 4 of the distance.
    const int biasdist = dist - (bias_[i] >> (kIntBiasShift - kNetBiasShift));
    if (biasdist < bestbiasd) {
      bestbiasd = biasdist;
      bestbiaspos = i;
    }
    // Each neuron gives up 1/1024 of its frequency and gains 1024 times that in bias: a frequency
    // of 2048 drops by 2 and the bias grows by 2048.
    const int betafreq = freq_[i] >> kBetaShift;
    freq_[i] -= betafreq;
    bias_[i] += betafreq << kGammaShift;
  }
  freq_[bestpos] += kBeta;
  // Shifted by 12 this is 16, so each win puts the neuron one colour level further away.
  bias_[bestpos] -= kBetaGamma;
  return bestbiaspos;
}

void NNQuantizer::altersingle(int alpha, int neuron, int blue, int green, int red) {
  int* n = network_[neuron];
  // At the starting alpha of 1024 the neuron jumps right onto the sample; at 512 it goes half way.
  n[0] -= (alpha * (n[0] - blue)) / kInitAlpha;
  n[1] -= (alpha * (n[1] - green)) / kInitAlpha;
  n[2] -= (alpha * (n[2] - red)) / kInitAlpha;
}

void NNQuantizer::alterneigh(int radius, int neuron, int blue, int green, int red) {
  // Both bounds are exclusive. For neuron 2 with radius 5 the loop changes 3 to 6 and 1 to 0, and
  // k stays below the radius, within the filled part of radpower_.
  const int lo = neuron - radius < -1 ? -1 : neuron - radius;
  const int hi = neuron + radius > netsize_ ? netsize_ : neuron + radius;
  int up = neuron + 1;
  int down = neuron - 1;
  int k = 1;
  while (up < hi || down > lo) {
    const int a = radpower_[k++];
    if (up < hi) {
      int* n = network_[up++];
      n[0] -= (a * (n[0] - blue)) / kAlphaRadBias;
      n[1] -= (a * (n[1] - green)) / kAlphaRadBias;
      n[2] -= (a * (n[2] - red)) / kAlphaRadBias;
    }
    if (down > lo) {
      int* n = network_[down--];
      n[0] -= (a * (n[0] - blue)) / kAlphaRadBias;
      n[1] -= (a * (n[1] - green)) / kAlphaRadBias;
      n[2] -= (a * (n[2] - red)) / kAlphaRadBias;
    }
  }
}

// The pull falls off as a parabola: with radius 4, distance 2 gets alpha * 192 instead of alpha *
// 256. A radius of 0 fills nothing and so divides by nothing.
void NNQuantizer::radpowerFill(int alpha, int radius) {
  const int rad2 = radius * radius;
  for (int k = 0; k < radius; ++k)
    radpower_[k] = alpha * (((rad2 - k * k) * kRadBias) / rad2);
}

void NNQuantizer::learn(int sampling) {
  const long long length = static_cast<long long>(width_) * height_ * 3;
  const long long samples = length / (3LL * sampling);
  long long delta = samples / kCycles;
  // Fewer than 100 samples would give 0, and the modulo below cannot take that.
  if (delta == 0) delta = 1;
  const int alphadec = 30 + (sampling - 1) / 3;
  int alpha = kInitAlpha;
  int radius = initradius_;
  int rad = radius >> kRadiusBiasShift;
  if (rad <= 1) rad = 0;
  radpowerFill(alpha, rad);

  long long step;
  // A prime that does not divide the length shares no factor with the pixel count, so the walk
  // reaches each pixel before it repeats while jumping across the image.
  if (length % kPrime1 != 0) step = 3 * kPrime1;
  else if (length % kPrime2 != 0) step = 3 * kPrime2;
  else if (length % kPrime3 != 0) step = 3 * kPrime3;
  else step = 3 * kPrime4;

  long long position = 0;
  for (long long i = 0; i < samples;) {
    int b, g, r;
    getSample(position, &b, &g, &r);
    const int winner = contest(b, g, r);
    altersingle(alpha, winner, b, g, r);
    if (rad) alterneigh(rad, winner, b, g, r);
    position += step;
    while (position >= length) position -= length;
    ++i;
    if (i % delta == 0) {
      // With a sampling of 1 the first step takes alpha from 1024 to 990; a radius of 2048 becomes
      // 1980, or 30 whole neurons.
      alpha -= alpha / alphadec;
      radius -= radius / kRadiusDec;
      rad = radius >> kRadiusBiasShift;
      if (rad <= 1) rad = 0;
      radpowerFill(alpha, rad);
    }
  }
}

void NNQuantizer::unbiasnet() {
  for (int i = 0; i < netsize_; ++i) {
    for (int c = 0; c < 3; ++c) {
      // Adding 8 rounds to the nearest level; values from 4088 up would become 256, hence the
      // clamp.
      const int v = (network_[i][c] + (1 << (kNetBiasShift - 1))) >> kNetBiasShift;
      network_[i][c] = v > 255 ? 255 : v;
    }
    // The palette index is stored here because inxbuild moves the neurons around.
    network_[i][3] = i;
  }
}

void NNQuantizer::inxbuild() {
  int previouscol = 0;
  int startpos = 0;
  for (int i = 0; i < netsize_; ++i) {
    int smallpos = i;
    int smallval = network_[i][1];
    for (int j = i + 1; j < netsize_; ++j) {
      if (network_[j][1] < smallval) {
        smallpos = j;
        smallval = network_[j][1];
      }
    }
    if (i != smallpos) {
      for (int c = 0; c < 4; ++c) {
        const int t = network_[i][c];
        network_[i][c] = network_[smallpos][c];
        network_[smallpos][c] = t;
      }
    }
    // A green level that occurs points to the middle of its neurons, a missing one to the next
    // higher. Sorted greens 10, 10, 10, 40 give index 1 for level 10 and 3 for levels 11 to 40.
    if (smallval != previouscol) {
      netindex_[previouscol] = (startpos + i) >> 1;
      for (int j = previouscol + 1; j < smallval; ++j) netindex_[j] = i;
      previouscol = smallval;
      startpos = i;
    }
  }
  netindex_[previouscol] = (startpos + maxnetpos_) >> 1;
  for (int j = previouscol + 1; j < 256; ++j) netindex_[j] = maxnetpos_;
}

// Walks outwards from the green index in both directions. The net is sorted by green, so a side is
// finished once its green difference alone reaches the best distance.
int NNQuantizer::inxsearch(int blue, int green, int red) const {
  // The largest possible distance is 765, so the first neuron looked at replaces both starting
  // values.
  int bestd = 1000;
  int best = 255;
  int i = netindex_[green];
  int j = i - 1;
  while (i < netsize_ || j >= 0) {
    if (i < netsize_) {
      const int* p = network_[i];
      int dist = p[1] - green;
      if (dist >= bestd) {
        i = netsize_;
      } else {
        ++i;
        dist = Abs(dist) + Abs(p[0] - blue);
        if (dist < bestd) {
          dist += Abs(p[2] - red);
          if (dist < bestd) {
            bestd = dist;
            best = p[3];
          }
        }
      }
    }
    if (j >= 0) {
      const int* p = network_[j];
      int dist = green - p[1];
      if (dist >= bestd) {
        j = -1;
      } else {
        --j;
        dist = Abs(dist) + Abs(p[0] - blue);
        if (dist < bestd) {
          dist += Abs(p[2] - red);
          if (dist < bestd) {
            bestd = dist;
            best = p[3];
          }
        }
      }
    }
  }
  return best;
}

void NNQuantizer::Quantize(int reservedCount, const tagTVC_RGBQUAD* reserved, unsigned char* dst,
                           int dstStride, tagTVC_RGBQUAD* palette, int sampling) {
  const int n = netsize_;
  if (reservedCount < n) {
    // While learning, the net is cut down to the entries that are not reserved, so training cannot
    // touch the others.
    netsize_ = n - reservedCount;
    initnet();
    const unsigned pixels = static_cast<unsigned>(width_) * static_cast<unsigned>(height_);
    // A small image is sampled in full: 900 pixels give a limit of 9, so a sampling of 10 becomes
    // 1.
    learn(static_cast<unsigned>(sampling) >= pixels / 100 ? 1 : sampling);
    unbiasnet();
    netsize_ = n;
  }
  for (int k = 0; k < reservedCount; ++k) {
    int* neuron = network_[n - reservedCount + k];
    neuron[0] = reserved[k].rgbBlue;
    neuron[1] = reserved[k].rgbGreen;
    neuron[2] = reserved[k].rgbRed;
    neuron[3] = n - reservedCount + k;
  }
  // This has to come before inxbuild, while a neuron's position still equals its palette index.
  if (palette) {
    for (int i = 0; i < n; ++i) {
      palette[i].rgbBlue = static_cast<uint8_t>(network_[i][0]);
      palette[i].rgbGreen = static_cast<uint8_t>(network_[i][1]);
      palette[i].rgbRed = static_cast<uint8_t>(network_[i][2]);
      palette[i].rgbReserved = 255;
    }
  }
  inxbuild();

  // No byte equals -1, so the first pixel is searched; after that a run of equal colours, even
  // across rows, costs one search.
  int lastB = -1, lastG = -1, lastR = -1;
  int lastIndex = 0;
  for (int y = 0; y < height_; ++y) {
    const unsigned char* p = rows_[y];
    unsigned char* out = dst + static_cast<std::ptrdiff_t>(y) * dstStride;
    for (int x = 0; x < width_; ++x, p += 3) {
      if (p[0] != lastB || p[1] != lastG || p[2] != lastR) {
        lastB = p[0];
        lastG = p[1];
        lastR = p[2];
        lastIndex = inxsearch(lastB, lastG, lastR);
      }
      out[x] = static_cast<unsigned char>(lastIndex);
    }
  }
}

// Each byte is rounded to one of six levels 51 apart, and the three levels form a base-6 number
// from 0 to 215. Bytes 100, 255, 0 give levels 2, 5, 0 and index 72 + 30 + 0 = 102.
void Reduce216(const unsigned char* src, int width, int height, int stride, unsigned char* dst,
               int dstStride) {
  unsigned char level[256];
  for (int v = 0; v < 256; ++v)
    level[v] = static_cast<unsigned char>(
        std::floor(static_cast<double>(static_cast<float>(v) / 51.0f) + 0.5));
  for (int y = 0; y < height; ++y) {
    const unsigned char* p = src + static_cast<std::ptrdiff_t>(y) * stride;
    unsigned char* out = dst + static_cast<std::ptrdiff_t>(y) * dstStride;
    for (int x = 0; x < width; ++x, p += 3)
      out[x] = static_cast<unsigned char>(36 * level[p[0]] + 6 * level[p[1]] + level[p[2]]);
  }
}

}  // namespace tn::filters::pixel
