#include "filters/pixel/FixedFilters.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "filters/common/TovanicStatus.h"

namespace tn::filters::pixel {
namespace {

struct Weights {
  double centre;   // weight of C
  double edge;     // weight of each edge neighbour
  double corner;   // weight of each corner neighbour
  double divisor;
};

// Numerators in double precision are exact (every term is a whole number far below 2^53), and
// so is the truncating quotient.
// Samples of a row, which need not be aligned.
template <typename T>
struct Samples {
  const unsigned char* p;
  double operator[](int i) const {
    T v;
    std::memcpy(&v, p + static_cast<std::ptrdiff_t>(i) * sizeof(T), sizeof(T));
    return v;
  }
};

template <typename T>
void FilterRow(const unsigned char* up, const unsigned char* mid, const unsigned char* down,
               unsigned char* out, int samples, int step, int filtered, const Weights& w,
               double maximum) {
  const Samples<T> u{up}, m{mid}, d{down};
  for (int i = 0; i < samples; ++i) {
    T value;
    if (filtered < step && i % step >= filtered) {
      value = static_cast<T>(m[i]);
    } else {
      const double edges = u[i] + d[i] + m[i - step] + m[i + step];
      const double corners = u[i - step] + u[i + step] + d[i - step] + d[i + step];
      const double numerator = w.centre * m[i] + w.edge * edges + w.corner * corners;
      double q = static_cast<double>(static_cast<long long>(numerator / w.divisor));
      if (q < 0) q = 0;
      if (q > maximum) q = maximum;
      value = static_cast<T>(q);
    }
    std::memcpy(out + static_cast<std::ptrdiff_t>(i) * sizeof(T), &value, sizeof(T));
  }
}

// 8-bit samples, every sample filtered, weights small enough for 32-bit numerators: plain
// integer sums the compiler can vectorise; the truncating quotient through double precision
// is exact.
void FilterRow8(const unsigned char* u, const unsigned char* m, const unsigned char* d,
                unsigned char* o, int samples, int step, const Weights& w) {
  const int32_t centre = static_cast<int32_t>(w.centre);
  const int32_t edge = static_cast<int32_t>(w.edge);
  const int32_t corner = static_cast<int32_t>(w.corner);
  const double divisor = w.divisor;
  for (int i = 0; i < samples; ++i) {
    const int32_t edges = u[i] + d[i] + m[i - step] + m[i + step];
    const int32_t corners = u[i - step] + u[i + step] + d[i - step] + d[i + step];
    const int32_t numerator = centre * m[i] + edge * edges + corner * corners;
    int32_t q = static_cast<int32_t>(static_cast<double>(numerator) / divisor);
    q = q < 0 ? 0 : (q > 255 ? 255 : q);
    o[i] = static_cast<unsigned char>(q);
  }
}

}  // namespace

int32_t ApplyFixedFilter(FixedFilter filter, int level, unsigned char* bits, int bpp, int stride,
                         int left, int top, int width, int height) {
  if (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32 && bpp != 48 && bpp != 64)
    return kStatusInvalidArgument;
  const double l = level;
  Weights w{};
  switch (filter) {
    case FixedFilter::kBlur: w = {0, 1, 1, 8}; break;
    case FixedFilter::kSmooth: w = {1, 1, 0, 5}; break;
    case FixedFilter::kSoften: w = {101 - l, 1, 0, 105 - l}; break;
    case FixedFilter::kSharpen: w = {l + 24, -2, -2, l + 8}; break;
    case FixedFilter::kEdgeEnhance: w = {l + 9, -1, -1, l + 1}; break;
  }
  // A level that leaves no positive divisor has no meaning; it is refused.
  if (w.divisor <= 0) return kStatusInvalidArgument;
  if (width <= 0 || height <= 0) return kStatusOk;
  if (bits == nullptr) return kStatusInvalidArgument;
  if (bpp == 1 || width < 3 || height < 3) return kStatusOk;

  const int sampleSize = bpp >= 48 ? 2 : 1;
  const int step = bpp / 8 / sampleSize;  // samples per pixel
  const int filtered = filter == FixedFilter::kBlur ? step : (step < 3 ? step : 3);
  const size_t pixelBytes = static_cast<size_t>(bpp / 8);
  const size_t innerBytes = static_cast<size_t>(width - 2) * pixelBytes;
  std::unique_ptr<unsigned char[]> copy(
      new (std::nothrow) unsigned char[innerBytes * static_cast<size_t>(height - 2)]);
  if (!copy) return kStatusOutOfMemory;
  auto at = [&](int y, int x) {
    return bits + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * pixelBytes;
  };
  const int samples = (width - 2) * step;
  for (int y = top + 1; y < top + height - 1; ++y) {
    unsigned char* out = copy.get() + static_cast<size_t>(y - top - 1) * innerBytes;
    if (sampleSize == 1 && filtered == step && std::fabs(w.centre) < 1048576.0)
      FilterRow8(at(y - 1, left + 1), at(y, left + 1), at(y + 1, left + 1), out, samples, step, w);
    else if (sampleSize == 1)
      FilterRow<uint8_t>(at(y - 1, left + 1), at(y, left + 1), at(y + 1, left + 1), out, samples,
                         step, filtered, w, 255.0);
    else
      FilterRow<uint16_t>(at(y - 1, left + 1), at(y, left + 1), at(y + 1, left + 1), out,
                          samples, step, filtered, w, 65535.0);
  }
  for (int y = top + 1; y < top + height - 1; ++y)
    std::memcpy(at(y, left + 1), copy.get() + static_cast<size_t>(y - top - 1) * innerBytes,
                innerBytes);
  return kStatusOk;
}

}  // namespace tn::filters::pixel
