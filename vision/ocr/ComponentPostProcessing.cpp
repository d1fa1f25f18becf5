// Companions of the OCR binarization: bilateral smoothing near contours, a character Gaussian,
// despeckle of a two-level map, run-based connected components and the post-processing that
// turns white components enclosed by ink black.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "vision/ocr/OcrBinarization.h"

namespace {

// Both factors are widened before the product, since 50,000 x 50,000 pixels would overflow 32
// bits. Coordinates must not be negative.
inline size_t At(int32_t x, int32_t y, int32_t width) {
  return static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
}

}  // namespace

// Pixels farther than limit from a contour are copied; nearer ones become a mean of their
// neighbourhood, weighted by closeness in position and in grey value. The result needs a buffer of
// its own, because neighbours are read from grey throughout. Without a kernel the near pixels
// become 0, and if the tables cannot be allocated, out is left untouched.
void FiltreBilateralMaximumDistanceFromContours(const unsigned char* grey,
                                                const unsigned char* distance, int32_t width,
                                                int32_t height, int32_t limit, int32_t kernelSize,
                                                float spatialVariance, float rangeVariance,
                                                unsigned char* out) {
  if (width < 1 || height < 1) return;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (kernelSize <= 0) {
    for (size_t i = 0; i < n; ++i) out[i] = distance[i] <= limit ? 0 : grey[i];
    return;
  }
  // R holds the weight for each pair of grey values and S the weight for each kernel offset, so
  // that no exponential is computed per pixel. R is symmetric, so the order of its two indexes
  // does not matter.
  std::vector<float> R, S;
  try {
    R.resize(256 * 256);
    S.resize(static_cast<size_t>(kernelSize) * static_cast<size_t>(kernelSize));
  } catch (const std::bad_alloc&) {
    return;
  }
  for (int32_t p = 0; p < 256; ++p)
    for (int32_t q = 0; q < 256; ++q)
      R[static_cast<size_t>(p) * 256 + q] =
          std::exp(-0.5f * static_cast<float>((p - q) * (p - q)) / rangeVariance);
  // Integer division truncates towards zero: size 5 gives offsets -2..2, size 4 gives -2..1.
  const int32_t first = -kernelSize / 2;
  for (int32_t dy = 0; dy < kernelSize; ++dy)
    for (int32_t dx = 0; dx < kernelSize; ++dx) {
      const int32_t oy = first + dy, ox = first + dx;
      S[At(dx, dy, kernelSize)] =
          std::exp(-0.5f * static_cast<float>(oy * oy + ox * ox) / spatialVariance);
    }
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const size_t i = At(x, y, width);
      if (distance[i] > limit) {
        out[i] = grey[i];
        continue;
      }
      double sum = 0.0, weights = 0.0;
      for (int32_t dy = 0; dy < kernelSize; ++dy)
        for (int32_t dx = 0; dx < kernelSize; ++dx) {
          const int32_t yy = y + first + dy, xx = x + first + dx;
          // Neighbours off the page add neither value nor weight, so the mean at a border stays a
          // true mean of fewer pixels.
          if (yy < 0 || xx < 0 || yy >= height || xx >= width) continue;
          const unsigned char g = grey[At(xx, yy, width)];
          const double w = static_cast<double>(S[At(dx, dy, kernelSize)]) *
                           R[static_cast<size_t>(g) * 256 + grey[i]];
          sum += w * g;
          weights += w;
        }
      out[i] = weights == 0.0 ? 0
                              : static_cast<unsigned char>(std::clamp(std::floor(sum / weights), 0.0, 255.0));
    }
}

// Measures the roughness next to the contours and smooths only if it exceeds 2 grey levels. The
// input is overwritten by the smoothing passes, so a caller that still needs the original must
// keep a copy.
void RemoveNoiseAroundContour(unsigned char* grey, const unsigned char* distance, int32_t width,
                              int32_t height, int32_t limit, unsigned char* out) {
  if (width < 1 || height < 1) return;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  float noise = 0.0f;
  if (width >= 2 && height >= 2) {
    int64_t sum = 0, count = 0;
    for (int32_t y = 1; y < height; ++y)
      for (int32_t x = 1; x < width; ++x) {
        const int32_t d = distance[At(x, y, width)];
        // Only the band from 2 to half the limit is measured: limit 10 takes distances 2 to 5. A
        // limit below 4 leaves the band empty, the noise at 0 and the image as it was.
        if (d < 2 || d > limit / 2) continue;
        const int32_t p = grey[At(x, y, width)];
        // The largest step to the left, upper and upper-left neighbour; this is why both loops
        // start at 1.
        sum += std::max({std::abs(p - grey[At(x - 1, y, width)]), std::abs(p - grey[At(x, y - 1, width)]),
                         std::abs(p - grey[At(x - 1, y - 1, width)])});
        ++count;
      }
    if (count > 0) noise = static_cast<float>(sum) / static_cast<float>(count);
  }
  if (noise <= 2.0f) {
    std::memcpy(out, grey, n);
    return;
  }
  // Rougher images get more passes: a noise of 5.0 gives floor(2.5) + 1 = 3.
  const int32_t passes = static_cast<int32_t>(std::floor(noise * 0.5f)) + 1;
  for (int32_t k = 0; k < passes; ++k) {
    FiltreBilateralMaximumDistanceFromContours(grey, distance, width, height, limit / 2, 5, 30.0f,
                                               60.0f, out);
    // The next pass reads grey, so each result goes back there before it starts.
    std::memcpy(grey, out, n);
  }
}

// Smooths along the rows into work, then along the columns into out. The work buffer must be
// separate from grey and out, since each pass still reads neighbours of pixels it has already
// written.
void ApplyGaussianChar(float sigma, const unsigned char* grey, unsigned char* work, int32_t width,
                       int32_t height, unsigned char* out) {
  if (width < 1 || height < 1) return;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (!(sigma > 0.0f)) {  // no kernel: the input unchanged
    std::memcpy(out, grey, n);
    return;
  }
  float G[100];
  int32_t count = 0;
  // One half of the symmetric kernel, cut at the first weight below 0.005. Sigma 1 keeps the
  // weights for 0 to 3, about 0.368 down to 0.008, and so spans 7 pixels.
  for (int32_t i = 0; i < 100; ++i) {
    const float g = meanGauss(static_cast<float>(i), sigma);
    if (g < 0.005f) break;
    G[count++] = g;
  }
  // A very wide sigma puts even the first weight below 0.005, yet both passes read G[0], so it has
  // to be set.
  if (count == 0) G[0] = meanGauss(0.0f, sigma);
  const auto wrap = [](int64_t i, int32_t m) {
    // The remainder keeps the sign of i: -1 in a row of 10 gives -1 and is moved to 9, so the
    // borders take their neighbours from the opposite side.
    const int64_t r = i % m;
    return static_cast<int32_t>(r < 0 ? r + m : r);
  };
  const auto store = [](float v) {
    // The clamp comes before the conversion because a float outside 0..255 has no defined value as
    // a byte.
    return static_cast<unsigned char>(std::clamp(std::floor(v), 0.0f, 255.0f));
  };
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      float v = G[0] * grey[At(x, y, width)];
      for (int32_t k = 1; k < count; ++k)
        v += G[k] * (static_cast<float>(grey[At(wrap(x - k, width), y, width)]) +
                     static_cast<float>(grey[At(wrap(x + k, width), y, width)]));
      work[At(x, y, width)] = store(v);
    }
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      float v = G[0] * work[At(x, y, width)];
      for (int32_t k = 1; k < count; ++k)
        v += G[k] * (static_cast<float>(work[At(x, wrap(y - k, height), width)]) +
                     static_cast<float>(work[At(x, wrap(y + k, height), width)]));
      out[At(x, y, width)] = store(v);
    }
}

// Turns a black pixel white when all eight neighbours are 255. Working in place is sound here: a
// pixel that gets cleared had no black neighbour whose own test could change. The outermost rows
// and columns are never tested, as they lack some neighbours.
void Despeckle(unsigned char* map, int32_t width, int32_t height) {
  for (int32_t y = 1; y + 1 < height; ++y)
    for (int32_t x = 1; x + 1 < width; ++x) {
      if (map[At(x, y, width)] != 0) continue;
      bool alone = true;
      for (int32_t k = 0; k < 8 && alone; ++k)
        alone = map[At(x + Tcol[k], y + Tlig[k], width)] == 255;
      if (alone) map[At(x, y, width)] = 255;
    }
}

// Labels the pixels equal to value, run by run and row by row, with diagonal contact counting as
// connected. New components are appended to the list and a label is a list index, so a second call
// with the same list yields labels distinct from the first. Pixels without a label get -1. A false
// result means memory ran out, and the labels are then incomplete. Note that height comes before
// width.
bool ComputeConnectedComponents(const unsigned char* map, uint8_t value, int32_t height,
                                int32_t width, int32_t* labels,
                                std::vector<AConnectedComponent>& list) {
  if (width < 1 || height < 1) return true;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::fill(labels, labels + n, -1);
  // Equivalences by list index, grown with the list (never written past).
  std::vector<int32_t> equivalent;
  try {
    equivalent.reserve(list.size() + 64);
    // Components already in the list stand for themselves, which keeps the indexes of this table
    // and of the list in step.
    for (size_t i = 0; i < list.size(); ++i) equivalent.push_back(static_cast<int32_t>(i));
    std::vector<int32_t> collected;
    for (int32_t y = 0; y < height; ++y) {
      int32_t x = 0;
      while (x < width - 1) {
        if (map[At(x, y, width)] != value) {
          ++x;
          continue;
        }
        const int32_t c = x;
        while (x < width - 1 && map[At(x, y, width)] == value) ++x;
        // A run still open at the last column takes it in.
        const int32_t e = x == width - 1 ? width - 1 : x - 1;
        collected.clear();
        // Looking one column beyond each end of the run brings in the diagonal neighbours: a run
        // 4..6 checks columns 3..7 of the row above.
        if (y > 0)
          for (int32_t k = std::max(c - 1, 0); k <= std::min(e + 1, width - 1); ++k) {
            const int32_t l = labels[At(k, y - 1, width)];
            if (l >= 0 && std::find(collected.begin(), collected.end(), l) == collected.end())
              collected.push_back(l);
          }
        int32_t m;
        if (collected.empty()) {
          m = static_cast<int32_t>(list.size());
          AConnectedComponent component{};
          component.left = c;
          component.right = e;
          component.top = y;
          component.bottom = y;
          component.active = 1;
          component.parent = m;
          component.value = value;
          list.push_back(component);
          equivalent.push_back(m);
        } else {
          // The smallest label above the run wins. If the arms of a U carry 3 and 5 when they
          // meet, 5 becomes inactive with parent 3, and the box of 3 grows to enclose both.
          m = *std::min_element(collected.begin(), collected.end());
          AConnectedComponent& target = list[static_cast<size_t>(m)];
          target.left = std::min(target.left, c);
          target.right = std::max(target.right, e);
          target.bottom = y;
          for (int32_t o : collected) {
            if (o == m) continue;
            AConnectedComponent& merged = list[static_cast<size_t>(o)];
            merged.parent = m;
            merged.active = 0;
            target.left = std::min(target.left, merged.left);
            target.right = std::max(target.right, merged.right);
            target.top = std::min(target.top, merged.top);
            target.bottom = std::max(target.bottom, merged.bottom);
            // Later runs of this row look at the row above and must find m there. Rows further up
            // keep the old label, which the last loop resolves through the equivalences.
            for (int32_t k = 0; k < width; ++k)
              if (labels[At(k, y - 1, width)] == o) labels[At(k, y - 1, width)] = m;
            equivalent[static_cast<size_t>(o)] = m;
          }
        }
        for (int32_t k = c; k <= e; ++k) labels[At(k, y, width)] = m;
        x = e + 1;
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Every label to the smallest label of its chain.
  for (size_t i = 0; i < n; ++i) {
    int32_t l = labels[i];
    // Each link leads to a smaller index, so the walk ends at an entry that stands for itself:
    // with 7 to 5 and 5 to 3, label 7 becomes 3.
    if (l < 0) continue;
    while (equivalent[static_cast<size_t>(l)] != l) l = equivalent[static_cast<size_t>(l)];
    labels[i] = l;
  }
  return true;
}

// Changes only the pixels that carry the label within the component's box: operation 1 inverts, 2
// writes 255, 3 writes 0, others change nothing. Labels and image must share the same stride. The
// processed flag is set even for an inactive component, whose pixels stay as they are.
void ProcessImageOfCC(int32_t label, AConnectedComponent& component, const int32_t* labels,
                      int32_t operation, int32_t unused, int32_t stride, unsigned char* image) {
  if (component.active) {
    for (int32_t y = component.top; y <= component.bottom; ++y)
      for (int32_t x = component.left; x <= component.right; ++x) {
        const size_t i = static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x);
        if (labels[i] != label) continue;
        if (operation == 1) image[i] = static_cast<unsigned char>(~image[i]);
        else if (operation == 2) image[i] = 255;
        else if (operation == 3) image[i] = 0;
      }
  }
  component.processed = 1;
}

// Shared edges count as inside, so a box lies inside itself; callers must exclude that case.
bool Inside(AConnectedComponent a, AConnectedComponent b) {
  return b.left >= a.left && b.right <= a.right && b.top >= a.top && b.bottom <= a.bottom;
}

// The first entry holds the length and the values follow: {2, 5, 8} contains 5 and 8. A value of 0
// or less is never found.
bool InsideTr(int32_t value, const int32_t* list) {
  if (value <= 0 || list == nullptr || list[0] <= 0) return false;
  for (int32_t i = 1; i <= list[0]; ++i)
    if (list[i] == value) return true;
  return false;
}

// Labels black and white components, lets pixels with a low guide value vote on what lies on both
// sides of them, then inverts the white components chosen by the votes together with what they
// enclose. The map is expected to hold 0 and 255; other values get no label from their own runs.
// If memory runs out, the map stays unchanged.
void PostProcessing(const unsigned char* unused1, const unsigned char* unused2, int32_t height,
                    int32_t width, const unsigned char* guide, int32_t threshold,
                    unsigned char* map) {
  if (width < 1 || height < 1) return;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<AConnectedComponent> list;
  std::vector<int32_t> labels, white;
  try {
    labels.resize(n);
    white.resize(n);
  } catch (const std::bad_alloc&) {
    return;
  }
  // Both calls append to one list, black first, so the two label maps can be joined below without
  // a clash.
  if (!ComputeConnectedComponents(map, 0, height, width, labels.data(), list) ||
      !ComputeConnectedComponents(map, 255, height, width, white.data(), list))
    return;
  for (size_t i = 0; i < n; ++i)
    if (labels[i] < 0) labels[i] = white[i];
  std::vector<int32_t>().swap(white);

  const int32_t a = threshold, m = 3 * threshold;
  // A vote needs both ends above the threshold and in two different active components of the same
  // colour. If one end's box encloses the other's, the outer one gets the vote; the component of
  // the centre pixel gets one in either case. White ends raise countA, black ends countB.
  const auto probe = [&](int32_t c, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (guide[At(x1, y1, width)] <= a || guide[At(x2, y2, width)] <= a) return;
    const int32_t p = labels[At(x1, y1, width)], q = labels[At(x2, y2, width)];
    if (p < 0 || q < 0 || p == q) return;
    AConnectedComponent& P = list[static_cast<size_t>(p)];
    AConnectedComponent& Q = list[static_cast<size_t>(q)];
    if (!P.active || !Q.active || P.value != Q.value) return;
    const auto bump = [&](AConnectedComponent& k) { (P.value == 255 ? k.countA : k.countB) += 1; };
    if (Inside(P, Q)) bump(P);
    else if (Inside(Q, P)) bump(Q);
    bump(list[static_cast<size_t>(c)]);
  };
  // Keeps all four probe ends on the page: threshold 4 gives a reach of 12, so a side of 25 is too
  // short, while 26 leaves the single position 12.
  if (m >= 0 && m < height - m - 1 && m < width - m - 1)
    for (int32_t y = m; y <= height - m - 2; ++y)
      for (int32_t x = m; x <= width - m - 2; ++x) {
        if (guide[At(x, y, width)] > a) continue;
        const int32_t c = labels[At(x, y, width)];
        if (c < 0 || !list[static_cast<size_t>(c)].active) continue;
        probe(c, x, y - m, x, y + m);
        probe(c, x - m, y, x + m, y);
      }
  for (AConnectedComponent& k : list) k.processed = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    // Chosen are white components up to 200 pixels on each side with more black votes than white
    // ones, and with a total above a quarter of the box height: a bottom 40 rows below the top
    // needs at least 11 votes.
    AConnectedComponent& k = list[i];
    if (!k.active || k.processed || k.value != 255 || k.right - k.left > 199 ||
        k.bottom - k.top > 199 || !(k.countB > k.countA) ||
        !(k.countA + k.countB > (k.bottom - k.top) / 4))
      continue;
    const AConnectedComponent box = k;
    ProcessImageOfCC(static_cast<int32_t>(i), k, labels.data(), 1, 0, width, map);
    // What lies in the box is inverted too, so black shapes within the white one turn white and
    // keep their contrast. The processed flag prevents a component from being inverted twice, be
    // it as a nested one or later in its own right.
    for (size_t j = 0; j < list.size(); ++j)
      if (j != i && list[j].active && !list[j].processed && Inside(box, list[j]))
        ProcessImageOfCC(static_cast<int32_t>(j), list[j], labels.data(), 1, 0, width, map);
  }
}
