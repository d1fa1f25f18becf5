// Edge map and window size of the OCR binarization: Canny-Deriche gradients of the page
// (smoothing and derivatives wrapping at the borders), non-maximum suppression, hysteresis by
// contour tracing, and for every pixel the distance at which the nearest kept edge shows up.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "vision/ocr/OcrBinarization.h"

// Row and column steps of the eight directions, clockwise from the left: 0 is left, 2 up, 4 right,
// 6 down. Adding 4 modulo 8 gives the opposite direction, which the contour tracing relies on. The
// ninth entry repeats the first.
const int32_t Tlig[9] = {0, -1, -1, -1, 0, 1, 1, 1, 0};
const int32_t Tcol[9] = {-1, -1, 0, 1, 1, 1, 0, -1, -1};

// Bell curve with the value 1 at x = 0, not scaled to unit area. Sigma 0 gives 0 instead of a
// division by zero.
float gauss(float x, float sigma) {
  if (sigma == 0.0f) return 0.0f;
  return std::exp(-(x * x) / (2.0f * sigma * sigma));
}

// Mean of the normal density at x and half a pixel to either side, which stands for the pixel's
// width better than its centre alone. Sigma 0.75 gives about 0.461 at x = 0. Sigma must not be 0;
// the callers here rule that out first.
float meanGauss(float x, float sigma) {
  const double s = sigma, v = x;
  const double two = 2.0 * s * s;
  return static_cast<float>((std::exp(-(v * v) / two) + std::exp(-((v + 0.5) * (v + 0.5)) / two) +
                             std::exp(-((v - 0.5) * (v - 0.5)) / two)) /
                            3.0 / (s * 2.5066282746310002));
}

// Slope of gauss without its constant factor 1 / sigma squared, so only the shape and the sign are
// those of the derivative.
float dGauss(float x, float sigma) {
  if (sigma == 0.0f) return 0.0f;
  return -x * std::exp(-(x * x) / (2.0f * sigma * sigma));
}

float norme(float a, float b) { return std::sqrt(a * a + b * b); }

namespace tn::ocr {

namespace {

inline size_t At(int32_t x, int32_t y, int32_t width) {
  return static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
}

// An index wrapped into 0..n-1.
inline int32_t Wrap(int64_t i, int32_t n) {
  const int64_t r = i % n;
  return static_cast<int32_t>(r < 0 ? r + n : r);
}

// Inclusive prefix counts of the kept edge pixels (the edge sum is 255 times the count).
template <typename Count>
void EdgeCounts(const unsigned char* edges, int32_t width, int32_t height, Count* N) {
  // Each entry counts the kept pixels from the top-left corner up to and including its own
  // position, so WindowMap gets the count of any rectangle from four reads.
  for (int32_t y = 0; y < height; ++y) {
    Count row = 0;
    for (int32_t x = 0; x < width; ++x) {
      row += edges[At(x, y, width)] == 255 ? 1 : 0;
      N[At(x, y, width)] = row + (y > 0 ? N[At(x, y - 1, width)] : 0);
    }
  }
}

// Finds for each pixel the smallest s at which the square reaching s pixels to each side holds a
// kept edge, or c if the search meets none. Results are stored as bytes, so c must not exceed 255.
template <typename Count>
void WindowMap(const Count* N, int32_t width, int32_t height, int32_t b, int32_t c,
               unsigned char* window) {
  const float fb = static_cast<float>(b);
  for (int32_t k = 0; k < height; ++k)
    for (int32_t l = 0; l < width; ++l) {
      // The first column searches all sizes. Elsewhere the search stays close to the smaller
      // result of the left and upper neighbours: with 10 and c = 30 it tries 8 to 11, and if these
      // hold no edge the pixel gets c.
      int32_t first = 0, last = c - 1;
      if (l > 0) {
        int32_t v = window[At(l - 1, k, width)];
        if (k > 0) v = std::min<int32_t>(v, window[At(l, k - 1, width)]);
        first = std::max(v, 2) - 2;
        last = std::min(v + 2, c) - 1;
      }
      int32_t value = c;
      for (int32_t s = first; s <= last; ++s) {
        // The upper-left corner lies one step outside the window, as the counts include their own
        // position. Clamping it to 0 leaves row 0 and column 0 out of the count, which loses
        // nothing because the caller has cleared the edges there.
        const int32_t x0 = std::max(l - s - 1, 0), y0 = std::max(k - s - 1, 0);
        const int32_t x1 = std::min(l + s, width - 1), y1 = std::min(k + s, height - 1);
        // Signed 64-bit terms keep the differences from wrapping when Count is unsigned.
        const int64_t n = static_cast<int64_t>(N[At(x1, y1, width)]) + static_cast<int64_t>(N[At(x0, y0, width)]) -
                          static_cast<int64_t>(N[At(x0, y1, width)]) - static_cast<int64_t>(N[At(x1, y0, width)]);
        // The quotient is about 255 whenever an edge is present, so for b below 255 the test asks
        // only whether the window holds an edge.
        if (n != 0 && static_cast<float>(255 * n) / static_cast<float>(n) > fb) {
          value = std::min(s, c);
          break;
        }
      }
      window[At(l, k, width)] = static_cast<unsigned char>(value);
    }
}

}  // namespace

void* (*g_binarizationAllocate)(size_t size) = std::malloc;

// Smooths in one direction and differentiates in the other, giving gx, gy and a byte-sized
// strength in E. Sigma 0 returns true with the three outputs untouched; false means memory ran
// out.
bool ApplyCannyDeriche(float sigma, const unsigned char* grey, float* gx, float* gy,
                       unsigned char* E, int32_t width, int32_t height) {
  if (sigma == 0.0f) return true;
  float G[50], D[50];
  int32_t L = 7;
  for (int32_t i = 0; i < 50; ++i) {
    G[i] = meanGauss(static_cast<float>(i), sigma);
    const float fi = static_cast<float>(i);
    D[i] = -fi * std::exp(-(fi * fi) / (2.0f * sigma * sigma));
    // L is the number of weights in use. Sigma 0.75 falls below 0.005 at i = 3, so the weights for
    // 0, 1 and 2 remain.
    if (G[i] < 0.005f) {
      L = i;
      break;
    }
  }
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (L < 2) {
    // One weight or none: the derivatives of a constant scale are 0.
    std::fill(gx, gx + n, 0.0f);
    std::fill(gy, gy + n, 0.0f);
    std::fill(E, E + n, static_cast<unsigned char>(0));
    return true;
  }
  // Wrapped neighbour indexes: column x + k and x - k, row y + k and y - k (k < L).
  std::vector<float> V, H;
  // Wrapped indexes are worked out once per offset and position, which spares the inner loops a
  // remainder for every read.
  std::vector<int32_t> right, left, down, up;
  try {
    V.resize(n);
    H.resize(static_cast<size_t>(width));
    right.resize(static_cast<size_t>(L) * width);
    left.resize(static_cast<size_t>(L) * width);
    down.resize(static_cast<size_t>(L) * height);
    up.resize(static_cast<size_t>(L) * height);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int32_t k = 0; k < L; ++k) {
    for (int32_t x = 0; x < width; ++x) {
      right[static_cast<size_t>(k) * width + x] = Wrap(static_cast<int64_t>(x) + k, width);
      left[static_cast<size_t>(k) * width + x] = Wrap(static_cast<int64_t>(x) - k, width);
    }
    for (int32_t y = 0; y < height; ++y) {
      down[static_cast<size_t>(k) * height + y] = Wrap(static_cast<int64_t>(y) + k, height);
      up[static_cast<size_t>(k) * height + y] = Wrap(static_cast<int64_t>(y) - k, height);
    }
  }
  const auto R = [&](int32_t k, int32_t x) { return right[static_cast<size_t>(k) * width + x]; };
  const auto Lf = [&](int32_t k, int32_t x) { return left[static_cast<size_t>(k) * width + x]; };
  const auto D_ = [&](int32_t k, int32_t y) { return down[static_cast<size_t>(k) * height + y]; };
  const auto U = [&](int32_t k, int32_t y) { return up[static_cast<size_t>(k) * height + y]; };
  // The weights already sum to about 1, so this division scales the result down: with L = 3, a
  // flat grey of 210 becomes about 30. Every gradient threshold further on depends on this scale.
  const float norm = static_cast<float>(2 * L + 1);
  // V: smoothing along the columns.
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      float v = G[0] * grey[At(x, y, width)];
      for (int32_t k = 1; k < L; ++k)
        v += G[k] * (static_cast<float>(grey[At(x, D_(k, y), width)]) +
                     static_cast<float>(grey[At(x, U(k, y), width)]));
      V[At(x, y, width)] = v / norm;
    }
  const float fl = static_cast<float>(L);
  for (int32_t y = 0; y < height; ++y) {
    // H of this row: smoothing along the row (gx reads only its own row).
    const unsigned char* row = grey + At(0, y, width);
    for (int32_t x = 0; x < width; ++x) {
      float h = G[0] * row[x];
      for (int32_t k = 1; k < L; ++k)
        h += G[k] * (static_cast<float>(row[R(k, x)]) + static_cast<float>(row[Lf(k, x)]));
      H[static_cast<size_t>(x)] = h / norm;
    }
    for (int32_t x = 0; x < width; ++x) {
      float dx = 0.0f, dy = 0.0f;
      for (int32_t k = 1; k < L; ++k) {
        // D is negative for k above 0, so dx is positive where the page gets brighter to the
        // right, and dy where it gets brighter downwards. dy needs V of other rows, which is why V
        // covers the whole page and H one row.
        dx += D[k] * (H[static_cast<size_t>(Lf(k, x))] - H[static_cast<size_t>(R(k, x))]);
        dy += D[k] * (V[At(x, U(k, y), width)] - V[At(x, D_(k, y), width)]);
      }
      dx /= fl;
      dy /= fl;
      gx[At(x, y, width)] = dx;
      gy[At(x, y, width)] = dy;
      const float m = std::sqrt(dx * dx + dy * dy) * 160.0f;
      // Strength stops at 254 because 255 is the mark FilterContoursByLength gives to accepted
      // contours.
      E[At(x, y, width)] = static_cast<unsigned char>(m >= 254.0f ? 254 : static_cast<int32_t>(m));
    }
  }
  return true;
}

// Follows a chain of unvisited pixels stronger than b from the given point in both directions,
// then marks the whole chain 255 if it has at least 3 points and 0 otherwise. Visited flags stay
// set, so no pixel joins two chains.
void FilterContoursByLength(unsigned char* E, unsigned char* visited, int32_t width,
                            int32_t height, uint8_t b, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  if (visited[At(x, y, width)] != 0 || E[At(x, y, width)] <= b) return;
  const auto free = [&](int32_t px, int32_t py, int32_t d) {
    const int32_t nx = px + Tcol[d], ny = py + Tlig[d];
    return nx >= 0 && ny >= 0 && nx < width && ny < height && E[At(nx, ny, width)] > b &&
           visited[At(nx, ny, width)] == 0;
  };
  std::deque<std::pair<int32_t, int32_t>> contour;
  contour.emplace_back(x, y);
  visited[At(x, y, width)] = 1;
  int32_t i0 = -1;
  for (int32_t d = 0; d < 8 && i0 < 0; ++d)
    if (free(x, y, d)) i0 = d;
  if (i0 >= 0) {
    // Forward, clockwise from the direction after the one pointing back.
    int32_t r = (i0 + 4) % 8;
    for (;;) {
      const auto [px, py] = contour.back();
      bool grown = false;
      // r points back to the previous pixel, and the search starts just after it. After a step to
      // the right (4), r is 0 and the order is 1, 2, 3 and so on, with the way back tried only
      // eighth.
      for (int32_t t = 1; t <= 9 && !grown; ++t) {
        const int32_t d = (r + t) % 8;
        if (free(px, py, d)) {
          contour.emplace_back(px + Tcol[d], py + Tlig[d]);
          visited[At(px + Tcol[d], py + Tlig[d], width)] = 1;
          r = (d + 4) % 8;
          grown = true;
        }
      }
      if (!grown) break;
    }
    // Backward, counter-clockwise, from the first point.
    for (;;) {
      const auto [px, py] = contour.front();
      int32_t d = -1;
      // The highest free direction picks the start of the turn. If there is none, the search below
      // finds nothing either and the loop ends.
      for (int32_t k = 7; k >= 0 && d < 0; --k)
        if (free(px, py, k)) d = k;
      r = d >= 0 ? (d + 4) % 8 : 3;
      bool grown = false;
      for (int32_t t = 1; t <= 9 && !grown; ++t) {
        // Adding 8 before the second remainder keeps the index in range: r = 0 and t = 3 give -3
        // and then 5.
        const int32_t k = ((r - t) % 8 + 8) % 8;
        if (free(px, py, k)) {
          contour.emplace_front(px + Tcol[k], py + Tlig[k]);
          visited[At(px + Tcol[k], py + Tlig[k], width)] = 1;
          grown = true;
        }
      }
      if (!grown) break;
    }
  }
  const unsigned char mark = contour.size() >= 3 ? 255 : 0;
  for (const auto& [px, py] : contour) E[At(px, py, width)] = mark;
}

// Runs gradients, thinning, hysteresis and window search in that order; the order matters because
// the later stages overwrite the gradient memory. Returns false when memory runs out.
bool ComputeWindowSizeFromGradients(const unsigned char* grey, int32_t width, int32_t height,
                                    int32_t b, int32_t c, unsigned char* window) {
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  // One block holds the gradients, then the visited map (over gy) and the edge counts (over
  // gx) once the gradients are no longer read.
  struct Block {
    void* p;
    // Releases the buffer on every way out, including the early returns.
    ~Block() { std::free(p); }
  } block{std::malloc(2 * n * sizeof(float))};
  if (block.p == nullptr) return false;
  float* const gxBuffer = static_cast<float*>(block.p);
  float* const gyBuffer = gxBuffer + n;
  std::vector<unsigned char> E;
  {
    try {
      E.resize(n);
    } catch (const std::bad_alloc&) {
      return false;
    }
    const float* gx = gxBuffer;
    const float* gy = gyBuffer;
    if (!ApplyCannyDeriche(0.75f, grey, gxBuffer, gyBuffer, E.data(), width, height))
      return false;

    // Non-maximum suppression: the decisions read only the gradients.
    const auto M = [&](int32_t r, int32_t col) {
      const size_t i = At(col, r, width);
      return std::sqrt(gx[i] * gx[i] + gy[i] * gy[i]);
    };
    for (int32_t k = 1; k + 1 < height; ++k)
      for (int32_t l = 1; l + 1 < width; ++l) {
        const float dx = gx[At(l, k, width)], dy = gy[At(l, k, width)];
        // Skips nearly flat pixels, which also keeps the divisions below from being 0 / 0.
        if (std::fabs(dx) < 0.01f && std::fabs(dy) < 0.01f) continue;
        float s1, s2;
        if (std::fabs(dy) > std::fabs(dx)) {
          // The gradient seldom points straight at a neighbour, so the strength on either side is
          // interpolated between a straight and a diagonal one. For dx = 1 and dy = 4, u is 0.25:
          // a quarter of the diagonal value and three quarters of the vertical one. The signs of
          // dx and dy decide which diagonal applies.
          const float u = std::fabs(dx) / std::fabs(dy);
          if (dx * dy > 0.0f) {
            s1 = u * M(k - 1, l - 1) + (1.0f - u) * M(k - 1, l);
            s2 = u * M(k + 1, l + 1) + (1.0f - u) * M(k + 1, l);
          } else {
            s1 = u * M(k - 1, l + 1) + (1.0f - u) * M(k - 1, l);
            s2 = u * M(k + 1, l - 1) + (1.0f - u) * M(k + 1, l);
          }
        } else {
          const float u = std::fabs(dy) / std::fabs(dx);
          if (dx * dy > 0.0f) {
            s1 = u * M(k + 1, l + 1) + (1.0f - u) * M(k, l + 1);
            s2 = u * M(k - 1, l - 1) + (1.0f - u) * M(k, l - 1);
          } else {
            s1 = u * M(k - 1, l + 1) + (1.0f - u) * M(k, l + 1);
            s2 = u * M(k + 1, l - 1) + (1.0f - u) * M(k, l - 1);
          }
        }
        const float m = M(k, l);
        // Only a strictly stronger side removes the pixel, so equal neighbours both stay.
        if (s1 > m || s2 > m) E[At(l, k, width)] = 0;
      }
  }
  // Borders.
  for (int32_t x = 0; x < width; ++x) {
    E[At(x, 0, width)] = 0;
    E[At(x, height - 1, width)] = 0;
  }
  for (int32_t y = 0; y < height; ++y) {
    E[At(0, y, width)] = 0;
    E[At(width - 1, y, width)] = 0;
  }
  // Hysteresis.
  unsigned char* visited = reinterpret_cast<unsigned char*>(gyBuffer);
  std::memset(visited, 0, n);
  // A contour starts at a strength of at least 2b and continues over anything above b: with b =
  // 20, seeds need 40 and followers 21. From b = 128 on no pixel can be a seed, as strength ends
  // at 254.
  const int32_t strong = 2 * b;
  const uint8_t weak = static_cast<uint8_t>(std::clamp(b, 0, 255));
  for (int32_t k = 1; k + 1 < height; ++k)
    for (int32_t l = 1; l + 1 < width; ++l)
      if (E[At(l, k, width)] >= strong && visited[At(l, k, width)] == 0)
        FilterContoursByLength(E.data(), visited, width, height, weak, l, k);
  // Removes the weak pixels no contour reached, leaving 255 and 0.
  for (unsigned char& e : E)
    if (e != 255) e = 0;

  // Window map through the edge counts.
  try {
    // Counts cannot exceed n, so below this size they fit 32 bits and take exactly the space of
    // the gx values they replace. Larger pages need 64-bit counts in a buffer of their own.
    if (n < 0xFFFFFFFFull) {
      uint32_t* N = reinterpret_cast<uint32_t*>(gxBuffer);
      EdgeCounts(E.data(), width, height, N);
      WindowMap(N, width, height, b, c, window);
    } else {
      std::vector<uint64_t> N(n);
      EdgeCounts(E.data(), width, height, N.data());
      WindowMap(N.data(), width, height, b, c, window);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace tn::ocr
