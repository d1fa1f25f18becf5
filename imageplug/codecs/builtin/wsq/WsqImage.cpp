#include "imageplug/codecs/builtin/wsq/WsqImage.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

namespace tnwsq {

namespace {

// Folds any index onto 0..n-1 by whole-sample symmetry about 0 and n - 1 (n >= 2). The
// fold keeps the parity of the index, so even positions stay low-band samples.
int Reflect(long long m, int n) {
  const long long period = 2LL * (n - 1);
  m %= period;
  if (m < 0) m += period;
  if (m > n - 1) m = period - m;
  return static_cast<int>(m);
}

// Folds a band index of an even-filter line of n samples (n >= 2) onto the band's count
// stored samples: period n, mirrored half-sample at the start and about the band's
// end. The high band mirrors with a sign change (antisymmetric); its sample that sits on
// the mirror itself (odd n) is zero, given as index -1.
struct BandTap {
  int index;
  float sign;
};

BandTap FoldBand(long long k, int n, int count, bool antisymmetric) {
  long long r = k % n;
  if (r < 0) r += n;
  if (r < count) return {static_cast<int>(r), 1.0f};
  r = n - 1 - r;
  if (r >= count) return {-1, 0.0f};
  return {static_cast<int>(r), antisymmetric ? -1.0f : 1.0f};
}

bool UsablePair(const TransformTable& t) {
  if (t.lowDefined == 0 || t.highDefined == 0) return false;
  if (t.lowLength <= 0 || t.highLength <= 0) return false;
  if (t.lowLength > kMaxFilterTaps || t.highLength > kMaxFilterTaps) return false;
  return (t.lowLength % 2) == (t.highLength % 2);
}

}  // namespace

WsqImage::WsqImage(int width, int height, float shift, float scale)
    : width_(width), height_(height), shift_(shift), scale_(scale) {
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (width <= 0 || height <= 0 || pixels >= static_cast<size_t>(kMaxPixels))
    throw static_cast<int>(kWsqNoMemory);
  buffer_ = static_cast<float*>(std::calloc(2 * pixels, sizeof(float)));
  if (buffer_ == nullptr) throw static_cast<int>(kWsqNoMemory);
  image_ = buffer_;
  scratch_ = buffer_ + pixels;
}

WsqImage::~WsqImage() { std::free(buffer_); }

void WsqImage::GetImage(unsigned char* out, QuantTree* qtree, QuantizationTable& qtable,
                        const int* coefficients, WavletTree* wtree, TransformTable& ttable,
                        WsqBuffer& buffer) {
  Unquantize(qtree, qtable, coefficients);
  if (!ttable.lowDefined || !ttable.highDefined) throw static_cast<int>(kWsqInvalid);
  try {
    Reconstruct(buffer, ttable, wtree);
  } catch (const std::bad_alloc&) {
    throw static_cast<int>(kWsqNoMemory);
  }
  Floating2Bytes(out);
}

void WsqImage::Unquantize(const QuantTree* qtree, const QuantizationTable& qtable,
                          const int* coefficients) {
  if (!qtable.defined) throw static_cast<int>(kWsqInvalid);
  const size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  const float centre = qtable.binCentre;
  size_t k = 0;
  for (int band = 0; band < kCodedSubbands; ++band) {
    const float q = qtable.q[band];
    if (q == 0.0f) continue;
    const float halfZero = qtable.z[band] / 2.0f;
    const QuantTree& node = qtree[band];
    for (int row = 0; row < node.height; ++row) {
      float* dst = image_ + static_cast<size_t>(node.y + row) * width_ + node.x;
      for (int col = 0; col < node.width; ++col) {
        if (k >= pixels) throw static_cast<int>(kWsqInvalid);
        const int c = coefficients[k++];
        if (c == 0) {
          dst[col] = 0.0f;
        } else if (c > 0) {
          dst[col] = q * (static_cast<float>(c) - centre) + halfZero;
        } else {
          dst[col] = q * (static_cast<float>(c) + centre) - halfZero;
        }
      }
    }
  }
}

void WsqImage::Reconstruct(WsqBuffer& /*buffer*/, TransformTable& ttable, WavletTree* wtree) {
  if (!UsablePair(ttable)) throw static_cast<int>(kWsqInvalid);
  for (int node = kWaveletNodes - 1; node >= 0; --node) {
    const WavletTree& w = wtree[node];
    const int offset = w.y * width_ + w.x;
    JoinLets(scratch_, image_, offset, offset, w.width, w.height, 1, width_, ttable,
             w.invertColumns);
    JoinLets(image_, scratch_, offset, offset, w.height, w.width, width_, 1, ttable,
             w.invertRows);
  }
}

void WsqImage::JoinLets(float* out, float* in, int outOffset, int inOffset, int length1,
                        int length2, int pitch, int stride, TransformTable& ttable,
                        int invert) {
  const int n = length2;
  if (length1 <= 0 || n < 2) throw static_cast<int>(kWsqInvalid);
  if (ttable.lowLength % 2 == 0) {
    JoinLetsEven(out, in, outOffset, inOffset, length1, length2, pitch, stride, ttable, invert);
    return;
  }
  const int lowCount = (n + 1) / 2;
  const int highCount = n / 2;
  const float* g0 = ttable.low;
  const float* g1 = ttable.high;
  const int len0 = ttable.lowLength;
  const int len1 = ttable.highLength;
  const int c0 = (len0 - 1) / 2;
  const int c1 = (len1 - 1) / 2;
  const int pad = std::max(c0, c1) + 1;
  const int extent = n + 2 * pad;

  // Up-sampled bands over the extended line: low samples at even positions, high samples
  // at odd ones, zero elsewhere.
  std::vector<int> fold(extent);
  for (int j = 0; j < extent; ++j) fold[j] = Reflect(static_cast<long long>(j) - pad, n);
  std::vector<float> extLow(extent), extHigh(extent);
  const int lowStart = invert ? highCount : 0;
  const int highStart = invert ? 0 : lowCount;

  for (int line = 0; line < length1; ++line) {
    const float* src = in + inOffset + static_cast<ptrdiff_t>(line) * pitch;
    float* dst = out + outOffset + static_cast<ptrdiff_t>(line) * pitch;
    for (int j = 0; j < extent; ++j) {
      const int m = fold[j];
      if (m % 2 == 0) {
        extLow[j] = src[static_cast<ptrdiff_t>(lowStart + m / 2) * stride];
        extHigh[j] = 0.0f;
      } else {
        extLow[j] = 0.0f;
        extHigh[j] = src[static_cast<ptrdiff_t>(highStart + (m - 1) / 2) * stride];
      }
    }
    for (int k = 0; k < n; ++k) {
      // Tap i meets position k - i + c; only taps landing on their band's parity count.
      const float* lowBase = extLow.data() + k + c0 + pad;
      float low = 0.0f;
      for (int i = (k + c0) & 1; i < len0; i += 2) low += g0[i] * lowBase[-i];
      const float* highBase = extHigh.data() + k + c1 + pad;
      float high = 0.0f;
      for (int i = (k + c1 + 1) & 1; i < len1; i += 2) high += g1[i] * highBase[-i];
      dst[static_cast<ptrdiff_t>(k) * stride] = low + high;
    }
  }
}

void WsqImage::JoinLetsEven(float* out, float* in, int outOffset, int inOffset, int length1,
                            int length2, int pitch, int stride, TransformTable& ttable,
                            int invert) {
  const int n = length2;
  const int lowCount = (n + 1) / 2;
  const int highCount = n / 2;
  const int len0 = ttable.lowLength;
  const int len1 = ttable.highLength;
  const float* g0 = ttable.low;
  // The high-pass synthesis of even filters runs with the table's coefficients negated.
  std::vector<float> g1(ttable.high, ttable.high + len1);
  for (float& v : g1) v = -v;
  // Band sample k of filter length len feeds output j = 2k + (1 - len / 2) + tap.
  const int shift0 = 1 - len0 / 2;
  const int shift1 = 1 - len1 / 2;
  // Band indices reach from -(len / 4) - 1 to (n + len / 2) / 2; pad covers both ends.
  const int pad = std::max(len0, len1) / 2 + 2;
  const int extent = highCount + lowCount + 2 * pad;
  const int lowStart = invert ? highCount : 0;
  const int highStart = invert ? 0 : lowCount;

  std::vector<BandTap> lowFold(extent), highFold(extent);
  for (int e = 0; e < extent; ++e) {
    lowFold[e] = FoldBand(static_cast<long long>(e) - pad, n, lowCount, false);
    highFold[e] = FoldBand(static_cast<long long>(e) - pad, n, highCount, true);
  }
  std::vector<float> extLow(extent), extHigh(extent);

  for (int line = 0; line < length1; ++line) {
    const float* src = in + inOffset + static_cast<ptrdiff_t>(line) * pitch;
    float* dst = out + outOffset + static_cast<ptrdiff_t>(line) * pitch;
    for (int e = 0; e < extent; ++e) {
      const BandTap& l = lowFold[e];
      extLow[e] = l.index < 0 ? 0.0f
                              : l.sign * src[static_cast<ptrdiff_t>(lowStart + l.index) * stride];
      const BandTap& h = highFold[e];
      extHigh[e] = h.index < 0
                       ? 0.0f
                       : h.sign * src[static_cast<ptrdiff_t>(highStart + h.index) * stride];
    }
    for (int j = 0; j < n; ++j) {
      // Tap i takes band sample (j - shift - i) / 2 where that is whole.
      const int r0 = j - shift0;
      float low = 0.0f;
      for (int i = r0 & 1; i < len0; i += 2) low += g0[i] * extLow[(r0 - i) / 2 + pad];
      const int r1 = j - shift1;
      float high = 0.0f;
      for (int i = r1 & 1; i < len1; i += 2) high += g1[i] * extHigh[(r1 - i) / 2 + pad];
      dst[static_cast<ptrdiff_t>(j) * stride] = low + high;
    }
  }
}

void WsqImage::Floating2Bytes(unsigned char* out) {
  const size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  for (size_t i = 0; i < pixels; ++i) {
    float v = image_[i] * scale_ + shift_;
    v += 0.5f;
    // NaN (from an overflowing stream) falls to 0 with the negative values.
    if (!(v >= 0.0f)) {
      out[i] = 0;
    } else if (v > 255.0f) {
      out[i] = 255;
    } else {
      out[i] = static_cast<unsigned char>(v);
    }
  }
}

}  // namespace tnwsq
