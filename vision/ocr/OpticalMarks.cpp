/*
 * Decides for each item of a form whether its box is marked. DetectMarks traces the blobs inside
 * an item's area and passes them in turn to one of four deciders, chosen by shape and mode, until
 * one reports a mark or an unmarked blob is large enough to end the item. The deciders refuse
 * blobs by size and low fill, accept nearly solid ones, and otherwise estimate the printed outline
 * and measure the ink within it. A state value per item remembers the largest blob so far, which
 * controls when a refusal may set the confidence. Results and confidences go into arrays created
 * and released here.
 */
#include "vision/ocr/OpticalMarks.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/raster/raster_helpers.h"

namespace tn::ocr {

// A replacement must return memory that std::free can release, since the Delete functions use it.
void* (*g_omrAllocate)(size_t size) = std::malloc;
// The rectangles the tracer hands back are released with std::free by DetectMarks, so a
// replacement has to allocate them accordingly.
int (*g_markBlobTracer)(unsigned char* bits, int bpp, int stride, int left, int top, int width,
                        int height, int* count, tagTVC_RECT** rects,
                        bool fourConnected) = IdentifyBlobs;

namespace {

// Confidences are doubles truncated towards zero; a value that is not a number gives 0 and one
// beyond the int32 range the nearest end (no undefined conversion).
int32_t Truncate(double v) {
  // Tested first, because every comparison with such a value is false and it would reach the cast.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int32_t ClampToInt32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Black pixels of the inclusive rectangle.
int64_t Black(const unsigned char* bits, int32_t stride, int64_t left, int64_t top, int64_t right,
              int64_t bottom) {
  // An inverted rectangle has no pixels. Both ends belong to the rectangle, hence the + 1 in the
  // sizes below.
  if (right < left || bottom < top) return 0;
  return CountBlackPixels(bits, stride, static_cast<int>(left), static_cast<int>(top),
                          static_cast<int>(right - left + 1), static_cast<int>(bottom - top + 1));
}

// The value -1 asks each decider for its built-in limits.
bool IsDefault(double threshold) { return threshold == -1.0; }

// Steps 1 and 2 of every decider: the box's size and whether it is the item's largest so far.
struct Frame {
  int64_t bw, bh, a;
  bool newLargest;
};
// Sets marked to true; the deciders afterwards only clear it, so every early return that leaves it
// alone reports a mark.
Frame Begin(const tagTVC_RECT& box, int32_t& state, bool& marked) {
  marked = true;
  Frame f;
  f.bw = box.right - box.left + 1;
  f.bh = box.bottom - box.top + 1;
  f.a = f.bw * f.bh;
  f.newLargest = state < f.a;
  // Records the largest area for the following blobs of the same item, refused ones included.
  if (f.newLargest) state = ClampToInt32(f.a);
  return f;
}

// A box that is not marked by its gate or its low fill: confidence 100 when new largest.
void Refuse(const Frame& f, int32_t& confidence, bool& marked) {
  marked = false;
  // A refused speck smaller than an earlier blob leaves the confidence of that blob in place.
  if (f.newLargest) confidence = 100;
}

// The inner rectangle of a frame of uniform thickness u: false (confidence 100, marked) when
// it is too small to be measured, else its black fill in r.
bool InnerFill(const unsigned char* bits, int32_t stride, const tagTVC_RECT& box, int64_t u,
               int32_t& confidence, double& r) {
  // Moves every side inwards by u: a box from 0 to 19 with u = 2 leaves 2 to 17, an area of 16 by
  // 16.
  const int64_t left = box.left + u, right = box.right - u;
  const int64_t top = box.top + u, bottom = box.bottom - u;
  // The inner area needs at least four pixels each way. Below that the outline fills the box,
  // which counts as marked.
  if (!(top + 2 < bottom && left + 2 < right)) {
    confidence = 100;
    return false;
  }
  r = static_cast<double>(Black(bits, stride, left, top, right, bottom)) /
      static_cast<double>((right - left + 1) * (bottom - top + 1));
  return true;
}

// The square deciders after the common frame: gate, fills and the interior test. The
// character form has a larger gate and low fill, and a quality built around 0.75 and 0.6.
void DetectSquare(const unsigned char* bits, const tagTVC_RECT& box, int32_t stride,
                  int32_t itemArea, double threshold, int32_t& confidence, int32_t& state,
                  bool& marked, bool character) {
  const Frame f = Begin(box, state, marked);
  const double gateShare = character ? 0.3 : 0.05;
  // Refuses boxes more than three times as long as wide and boxes too small for the item. For an
  // item area of 400 the character form needs 120 pixels of area, the other 20.
  if (f.bw > 3 * f.bh || f.bh > 3 * f.bw ||
      static_cast<double>(itemArea) * gateShare > static_cast<double>(f.a)) {
    Refuse(f, confidence, marked);
    return;
  }
  const int64_t n = Black(bits, stride, box.left, box.top, box.right, box.bottom);
  const double fill = static_cast<double>(n) / static_cast<double>(f.a);
  if (fill < (character ? 0.2 : 0.05)) {
    Refuse(f, confidence, marked);
    return;
  }
  // A nearly solid box is filled in; no outline needs to be told apart from its content.
  if (fill > 0.8) {
    confidence = 100;
    return;
  }
  // The frame's thickness if the black pixels formed a border of uniform width.
  const int64_t u = n / (f.bw + f.bh);
  if (u >= f.bw || u >= f.bh) return;
  double r = 0;
  if (!InnerFill(bits, stride, box, u, confidence, r)) return;
  double q;
  if (character) {
    // The quality grows with the fill of the whole box and the fill r of the interior; y reaches
    // its maximum of 1 at r = 0.6. A fill of 0.3 with r = 0.05 gives x = 0.8, y = 0.2 and q of
    // about 0.026.
    const double x = (fill - 0.75) + 1;
    const double y = std::min(r, 0.6) / 0.6 - 0.6 + 0.6;
    q = x * x * (y * y);
  } else {
    const double x = (fill - 0.5) + 1;
    // Here y already reaches 1 at r = 0.25, so less ink inside an empty square is enough for full
    // weight.
    const double y = std::min(r, 0.25) * 4 - 0.25 + 0.25;
    q = x * x * (y * y);
  }
  const double t = IsDefault(threshold) ? 0.5 : threshold;
  const double level = character ? 0.9 * t : t;
  // The mark is dropped only if the quality and the interior fill are both low. With the default t
  // = 0.5, q = 0.026 is below 0.25 and r = 0.05 below the level, so the box is unmarked with
  // confidence 97.
  if (t * t > q && r < level) marked = false;
  // Unlike in the oval deciders, an unmarked result here sets the confidence even if the box is
  // not the largest so far.
  confidence = marked ? Truncate(100 * q) : Truncate(100 - 100 * q);
}

// Common frame, gate and fills of the oval deciders; true when the interior test follows.
bool BeginOval(const unsigned char* bits, const tagTVC_RECT& box, int32_t stride, bool gated,
               double lowFill, const Frame& f, int32_t& confidence, bool& marked, int64_t& n) {
  // The caller works out the size gate, since the two oval forms differ in it. On this path n is
  // not written.
  if (gated) {
    Refuse(f, confidence, marked);
    return false;
  }
  n = Black(bits, stride, box.left, box.top, box.right, box.bottom);
  const double fill = static_cast<double>(n) / static_cast<double>(f.a);
  if (fill < lowFill) {
    Refuse(f, confidence, marked);
    return false;
  }
  if (fill > 0.8) {
    confidence = 100;
    return false;
  }
  // Here marked is still true and the confidence untouched; the caller's interior test decides.
  return true;
}

}  // namespace

// Higher sensitivity means a lower threshold: 0.95 gives 0.05, raised to 0.1, and 0 gives 1,
// lowered to 0.9. Negative results pass unchanged, so a sensitivity of 2 yields the -1 that
// selects the default limits.
double MarkThreshold(double sensitivity) {
  double t = 1 - sensitivity;
  if (t >= 0 && t < 0.1) t = 0.1;
  if (t > 0.9) t = 0.9;
  return t;
}

// The unnamed parameters are unused; they give all four deciders the one signature that
// DetectMarks calls through.
void DetectMarkSquareEmpty(const unsigned char* bits, tagTVC_RECT box, int32_t stride, int32_t,
                           int32_t, int32_t itemArea, double threshold, int32_t& confidence,
                           int32_t& state, bool& marked) {
  DetectSquare(bits, box, stride, itemArea, threshold, confidence, state, marked, false);
}

void DetectMarkSquareCharacter(const unsigned char* bits, tagTVC_RECT box, int32_t stride,
                               int32_t, int32_t, int32_t itemArea, double threshold,
                               int32_t& confidence, int32_t& state, bool& marked) {
  DetectSquare(bits, box, stride, itemArea, threshold, confidence, state, marked, true);
}

void DetectMarkOvalEmpty(const unsigned char* bits, tagTVC_RECT box, int32_t stride, int32_t,
                         int32_t, int32_t itemArea, double threshold, int32_t& confidence,
                         int32_t& state, bool& marked) {
  const Frame f = Begin(box, state, marked);
  const double area = static_cast<double>(itemArea), a = static_cast<double>(f.a);
  // A given threshold also sets the size gate, but never below a fifth of the item: with 0.5 and
  // an item area of 1000 the box needs 500.
  const bool gated = IsDefault(threshold) ? area * 0.3 > a : area * threshold > a || area * 0.2 > a;
  int64_t n = 0;
  if (!BeginOval(bits, box, stride, gated, 0.15, f, confidence, marked, n)) return;
  const double bw = static_cast<double>(f.bw), bh = static_cast<double>(f.bh);
  // The ring's share of the box's ellipse; the hole is the smaller ellipse with the rest.
  const double e = static_cast<double>(n) / (bw * 0.5 * bh * 0.5 * 3.14);
  // Mostly black ellipses are marked outright. This also keeps 1 - e well above zero for the
  // square root below.
  if (e >= 0.8) {
    confidence = 100;
    return;
  }
  // Scales both half axes by the root of 1 - e, so that the hole has exactly the area the ink
  // leaves. A 20 by 20 box with 157 black pixels gives e = 0.5, k of about 2.83 and rx of about
  // 7.07.
  const double k = 2 * std::sqrt(1 / (1 - e));
  const double rx = bw / k, ry = bh / k;
  const int64_t cx = box.left + f.bw / 2, cy = box.top + f.bh / 2;
  const int64_t x0 = static_cast<int64_t>(static_cast<double>(cx) - rx);
  const int64_t x1 = static_cast<int64_t>(static_cast<double>(cx) + rx);
  const int64_t y0 = static_cast<int64_t>(static_cast<double>(cy) - ry);
  const int64_t y1 = static_cast<int64_t>(static_cast<double>(cy) + ry);
  const int64_t nx = x1 - x0, ny = y1 - y0;
  int64_t count = 0;
  // A hole that shrinks to nothing leaves count at 0; the test also protects the divisions by nx
  // and ny.
  if (nx > 0 && ny > 0) {
    for (int64_t i = 0; i < ny; ++i) {
      // Reads the bitmap directly as one bit per pixel, leftmost pixel in the highest bit and 0
      // for black. The box must lie within the page.
      const unsigned char* row = bits + (y0 + i) * static_cast<int64_t>(stride);
      const double dy = static_cast<double>(i) / static_cast<double>(ny) - 0.5;
      for (int64_t j = 0; j < nx; ++j) {
        const double dx = static_cast<double>(j) / static_cast<double>(nx) - 0.5;
        // Both offsets run from -0.5 to 0.5, so this keeps the pixels inside the ellipse that fits
        // the rectangle.
        if (dx * dx + dy * dy > 0.25) continue;
        const int64_t x = x0 + j;
        count += ((row[x >> 3] >> (7 - (x & 7))) & 1) == 0;
      }
    }
  }
  const double v = static_cast<double>(count) / (rx * (ry * 3.14));
  if (IsDefault(threshold)) {
    // Confidence measures the distance from the limit 0.39 on either side: v = 0.2 gives 48 for
    // unmarked, v = 0.7 gives 50 for marked.
    if (v < 0.39) {
      marked = false;
      if (f.newLargest) confidence = Truncate((0.39 - v) / 0.39 * 100);
    } else {
      confidence = Truncate((v - 0.39) / 0.61 * 100);
    }
    return;
  }
  // The limit moves only half as fast as the threshold: 0.5 gives 0.55.
  const double level = 0.5 * threshold + 0.3;
  if (v < level) {
    marked = false;
    if (f.newLargest) confidence = Truncate((level - v) / level * 100);
  } else {
    confidence = threshold >= 0.9 ? 100 : Truncate((v - threshold) / (1 - threshold) * 100);
  }
}

void DetectMarkOvalCharacter(const unsigned char* bits, tagTVC_RECT box, int32_t stride, int32_t,
                             int32_t, int32_t itemArea, double threshold, int32_t& confidence,
                             int32_t& state, bool& marked) {
  const Frame f = Begin(box, state, marked);
  const bool gated = static_cast<double>(itemArea) * 0.3 > static_cast<double>(f.a);
  int64_t n = 0;
  if (!BeginOval(bits, box, stride, gated, 0.2, f, confidence, marked, n)) return;
  // The inset grows with the root of the ink, adjusted by the box's proportions. A 20 by 20 box
  // with 99 black pixels gives the root of 10, cut to 3, so a 14 by 14 interior is measured.
  const int64_t u = static_cast<int64_t>(std::sqrt(
      static_cast<double>(f.bw * n) / (static_cast<double>(f.bh) * 9.9)));
  if (u >= f.bw || u >= f.bh) return;
  double r = 0;
  if (!InnerFill(bits, stride, box, u, confidence, r)) return;
  if (IsDefault(threshold)) {
    // By default the interior must be half black. Confidence grows linearly from 0 at that limit:
    // r = 0.25 and r = 0.75 both give 50.
    if (r < 0.5) {
      marked = false;
      if (f.newLargest) confidence = Truncate((1 - 2 * r) * 100);
    } else {
      confidence = Truncate((2 * r - 1) * 100);
    }
    return;
  }
  // The threshold is applied to the interior fill directly, and the confidence is scaled to the
  // range on that side of it: a threshold of 0.4 with r = 0.1 gives about 75 for unmarked.
  if (r < threshold) {
    marked = false;
    if (f.newLargest) confidence = Truncate((threshold - r) / threshold * 100);
  } else {
    confidence = threshold >= 0.9 ? 100 : Truncate((r - threshold) / (1 - threshold) * 100);
  }
}

// Returns null for a negative count or when memory runs out. A count of 0 gives a valid object
// without arrays. The caller releases it with DeleteMarks.
tagOMRMarks* NewMarks(int32_t count) {
  if (count < 0) return nullptr;
  auto* marks = static_cast<tagOMRMarks*>(g_omrAllocate(sizeof(tagOMRMarks)));
  if (marks == nullptr) return nullptr;
  // Both pointers are cleared before the arrays are allocated, so DeleteMarks can release a
  // half-built object.
  marks->results = nullptr;
  marks->areas = nullptr;
  marks->markedCount = 0;
  marks->count = count;
  if (count > 0) {
    marks->results =
        static_cast<int32_t*>(g_omrAllocate(static_cast<size_t>(count) * sizeof(int32_t)));
    // The areas are requested only after the results succeeded, so a null here stands for the
    // failure of either.
    marks->areas = marks->results == nullptr
                       ? nullptr
                       : static_cast<tagOMRMarkArea*>(g_omrAllocate(
                             static_cast<size_t>(count) * sizeof(tagOMRMarkArea)));
    if (marks->areas == nullptr) {
      DeleteMarks(marks);
      return nullptr;
    }
    // Every item starts unmarked, with an empty area at the page's corner: a detection before
    // the host sets it traces nothing there and leaves the item unmarked.
    std::memset(marks->results, 0, static_cast<size_t>(count) * sizeof(int32_t));
    std::memset(marks->areas, 0, static_cast<size_t>(count) * sizeof(tagOMRMarkArea));
  }
  return marks;
}

void DeleteMarks(tagOMRMarks* marks) {
  if (marks == nullptr) return;
  std::free(marks->results);
  std::free(marks->areas);
  std::free(marks);
}

// Follows the same rules as NewMarks for negative and zero counts; DeleteConfidence releases the
// object.
tagOMRConfidence* NewConfidence(int32_t count) {
  if (count < 0) return nullptr;
  auto* confidence = static_cast<tagOMRConfidence*>(g_omrAllocate(sizeof(tagOMRConfidence)));
  if (confidence == nullptr) return nullptr;
  confidence->confidences = nullptr;
  confidence->count = count;
  if (count > 0) {
    confidence->confidences =
        static_cast<int32_t*>(g_omrAllocate(static_cast<size_t>(count) * sizeof(int32_t)));
    if (confidence->confidences == nullptr) {
      std::free(confidence);
      return nullptr;
    }
    std::memset(confidence->confidences, 0, static_cast<size_t>(count) * sizeof(int32_t));
  }
  return confidence;
}

void DeleteConfidence(tagOMRConfidence* confidence) {
  if (confidence == nullptr) return;
  std::free(confidence->confidences);
  std::free(confidence);
}

int DetectMarks(const unsigned char* bits, tagOMRMarks* marks, tagOMRConfidence* confidence,
                int32_t mode, int32_t bpp, int32_t stride, double sensitivity, bool oval) {
  if (marks == nullptr) return 2;
  marks->markedCount = 0;
  // An empty list succeeds even without a confidence object, as that is checked only afterwards.
  if (marks->count <= 0) return 0;
  // The confidence array may be longer than the list; its surplus entries are left as they are.
  if (confidence == nullptr || confidence->count < marks->count || marks->results == nullptr ||
      marks->areas == nullptr || confidence->confidences == nullptr)
    return 2;
  const double threshold = MarkThreshold(sensitivity);
  const MarkDecider decide =
      oval ? (mode == 1 ? DetectMarkOvalCharacter : DetectMarkOvalEmpty)
           : (mode == 1 ? DetectMarkSquareCharacter : DetectMarkSquareEmpty);
  for (int32_t i = 0; i < marks->count; ++i) {
    // Starts below any area, so the first blob of each item counts as its largest.
    int32_t state = -1;
    const tagOMRMarkArea& area = marks->areas[i];
    // The low 32 bits of each field.
    const auto low = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); };
    const int32_t left = low(area.left), top = low(area.top);
    // Subtracts in 64 bits, as the difference of two int32 values may not fit in 32.
    const int64_t w = static_cast<int64_t>(low(area.right)) - left;
    const int64_t h = static_cast<int64_t>(low(area.bottom)) - top;
    // Cleared before tracing, so an item without blobs ends unmarked with confidence 0.
    marks->results[i] = 0;
    confidence->confidences[i] = 0;
    int blobCount = 0;
    tagTVC_RECT* blobs = nullptr;
    const int status =
        g_markBlobTracer(const_cast<unsigned char*>(bits), bpp, stride, left, top, ClampToInt32(w),
                      ClampToInt32(h), &blobCount, &blobs, true);
    if (status != 0) {
      // A failing tracer may have left rectangles behind. Its status is returned unchanged;
      // earlier items keep their results and later ones are not reset.
      std::free(blobs);
      return status;
    }
    const int32_t itemArea = ClampToInt32(h * w);
    // Three tenths of the item's area: 1500 for an item of 100 by 50.
    const int64_t limit = h * w * 3 / 10;
    for (int b = 0; b < blobCount; ++b) {
      bool marked = false;
      decide(bits, blobs[b], stride, 0, 0, itemArea, threshold, confidence->confidences[i], state,
             marked);
      if (marked) {
        // The first marked blob settles the item, so markedCount counts items, not blobs.
        marks->results[i] = 1;
        ++marks->markedCount;
        break;
      }
      const tagTVC_RECT& r = blobs[b];
      // An unmarked blob above the limit ends the item as well, so the blobs listed after it
      // cannot turn it into a marked one.
      if ((r.right - r.left) * (r.bottom - r.top + 1) > limit) break;
    }
    std::free(blobs);
  }
  return 0;
}

}  // namespace tn::ocr
