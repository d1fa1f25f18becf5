// Fixed-size symbol repair: every E-13B and CMC-7 symbol has one nominal size, so boxes that
// are too tall, too short, too narrow or too wide are re-fitted, split, merged or removed.
// Ratios are single precision; they are compared in double where a double constant is named.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "vision/ocr/BoxMeasures.h"
#include "vision/ocr/TovanicLayoutAnalyser.h"

using tn::ocr::Height;
using tn::ocr::LinesUp;
using tn::ocr::RobustMean;
using tn::ocr::Trunc;
using tn::ocr::Width;

// The three averages taken from the boxes give 0 once an error status is set, so a caller that
// scales limits by them has to check the status first.
float TovanicLayoutAnalyser::ComputeAverageHeight() {
  if (m_status != 0) return 0.0f;
  return RobustMean(m_boxes, m_count, Height);
}

float TovanicLayoutAnalyser::ComputeAverageTop() {
  if (m_status != 0) return 0.0f;
  return RobustMean(m_boxes, m_count, [](const TovanicBox& b) { return b.top; });
}

float TovanicLayoutAnalyser::ComputeAverageBottom() {
  if (m_status != 0) return 0.0f;
  return RobustMean(m_boxes, m_count, [](const TovanicBox& b) { return b.bottom; });
}

// The two magnetic-ink fonts have a nominal width that needs no boxes and holds even after an
// error. Only other contexts measure the line, so only there can the result be 0.
float TovanicLayoutAnalyser::ComputeAverageWidth() {
  if (isCmc7()) return 34.0f;
  if (isE13b()) return 29.0f;
  if (m_status != 0) return 0.0f;
  return RobustMean(m_boxes, m_count, Width);
}

// Works in two rounds: boxes within 10 percent of the average height (36 to 44 for an average of
// 40) first set a common band V to U, then each other box is re-fitted, kept or removed against
// it. Fewer than three boxes are left alone.
void TovanicLayoutAnalyser::FixFixedSizeSymbolsHeight() {
  if (m_status != 0 || m_count < 3) return;
  const float A = ComputeAverageHeight();
  const float lo = 0.9f * A, hi = 1.1f * A;
  const auto good = [&](const TovanicBox& b) {
    const float h = static_cast<float>(Height(b));
    return h >= lo && h <= hi;
  };
  int32_t goodCount = 0, U = 0, V = 0;
  for (int32_t i = 0; i < m_count; ++i) {
    const TovanicBox& b = m_boxes[i];
    if (!good(b)) continue;
    // The first good box seeds both limits, so no artificial start value can leak into the band.
    U = goodCount == 0 ? b.bottom : std::max(U, b.bottom);
    V = goodCount == 0 ? b.top : std::min(V, b.top);
    ++goodCount;
  }
  if (goodCount == m_count || goodCount == 0 || U == 0) return;

  int32_t i = 0;
  while (i < m_count && m_status == 0) {
    TovanicBox& b = m_boxes[i];
    if (b.top > U || b.bottom < V) {  // wholly outside the band of the good boxes
      // The index stays put after a removal because the next box now sits at this position.
      removeBoxEntry(i);
      continue;
    }
    if (good(b)) {
      ++i;
      continue;
    }
    // The first box has no left neighbour to copy from, so it takes the rows of the nearest good
    // box to its right.
    if (i == 0) {
      int32_t j = 1;
      while (j < m_count && !good(m_boxes[j])) ++j;
      if (j < m_count) {
        b.top = m_boxes[j].top;
        b.bottom = m_boxes[j].bottom;
      } else {
        b.top = V;
        b.bottom = U;
      }
      ++i;
      continue;
    }
    const TovanicBox& P = m_boxes[i - 1];
    // The previous box has already been through this loop, so its rows are settled. A single black
    // pixel within them, in this box's columns, is enough to take them over.
    if (CountBlackPixels(b.left, P.top, Width(b), Height(P), 1) > 0) {
      b.top = P.top;
      b.bottom = P.bottom;
      ++i;
      continue;
    }
    // Without ink in the neighbour's rows the box keeps its own height, but only if it lines up
    // with the previous box and, where there is one, the next.
    const bool stays = LinesUp(b, P) && (i + 1 >= m_count || LinesUp(b, m_boxes[i + 1]));
    if (stays)
      ++i;
    else
      removeBoxEntry(i);
  }
}

// Widens boxes below 75 percent of the nominal width to one side only, left before right. The
// neighbour on that side must not be narrow itself, the gap must hold the whole extension, and the
// added strip must contain ink.
void TovanicLayoutAnalyser::FixFixedSizeSymbolsWidth() {
  if (m_status != 0 || m_count < 4) return;
  const float W = ComputeAverageWidth();
  if (W == 0.0f) return;
  const double narrow = 0.75 * static_cast<double>(W);
  for (int32_t i = 0; i < m_count; ++i) {
    TovanicBox& b = m_boxes[i];
    const int32_t w = Width(b);
    if (!(w < narrow)) continue;
    // Adds 95 percent of the missing width: for a nominal 34 and a box of 20, e is 13.3 and k is
    // 13, so a left edge at 100 moves to 86.
    const float e = (W - static_cast<float>(w)) * 0.95f;
    const int32_t k = Trunc(e);
    if (i > 0) {
      const TovanicBox& p = m_boxes[i - 1];
      if (Width(p) >= narrow && static_cast<float>(b.left - p.right) >= e && b.top < b.bottom &&
          k > 0) {
        const int32_t from = Trunc(static_cast<float>(b.left) - e);
        if (CountBlackPixels(from, b.top, k, Height(b), 1) > 0) {
          b.left = from;
          continue;
        }
      }
    }
    if (i + 1 < m_count) {
      const TovanicBox& n = m_boxes[i + 1];
      if (Width(n) >= narrow && static_cast<float>(n.left - b.right) >= e && b.top < b.bottom &&
          k >= 1 && CountBlackPixels(b.right, b.top, k, Height(b), 1) > 0)
        b.right = Trunc(static_cast<float>(b.right) + e);
    }
  }
}

// Cuts boxes wider than 1.8 nominal widths into pieces of nominal width, gap pixels apart. With
// width 34 and gap 2, a box 72 wide starting at 100 becomes 100 to 134 and 136 to 170. The result
// is built in a separate array, so running out of memory leaves the current boxes as they were.
int32_t TovanicLayoutAnalyser::SplitFixedSizeMergedBoxes(int32_t gap) {
  if (m_status != 0 || m_count == 0) return m_status;
  const float W = ComputeAverageWidth();
  if (!(W > 0.0f)) return m_status;  // no nominal width to split by
  int64_t capacity = 3 * static_cast<int64_t>(std::max(m_capacity, 1));
  auto* out = static_cast<TovanicBox*>(std::malloc(static_cast<size_t>(capacity) * sizeof(TovanicBox)));
  if (out == nullptr) return m_status = kLayoutOutOfMemory;
  int64_t written = 0;
  for (int32_t i = 0; i < m_count; ++i) {
    const TovanicBox& b = m_boxes[i];
    float r = static_cast<float>(Width(b)) / W;
    if (r > 1.8) {
      const float pieces = std::floor(r + 0.5f);
      // The gaps between the pieces are not symbol width, so they are taken off before the ratio
      // is tested again. A box 62 wide with gap 4 falls from 1.82 to 1.71 and stays whole.
      r = (static_cast<float>(Width(b)) - static_cast<float>(gap) * (pieces - 1.0f)) / W;
    }
    if (!(r > 1.8)) {
      out[written++] = b;
      continue;
    }
    const bool linesUp = (i == 0 || LinesUp(b, m_boxes[i - 1])) &&
                         (i + 1 >= m_count || LinesUp(b, m_boxes[i + 1]));
    if (!linesUp) continue;  // a wide box off the line is dropped
    const int64_t n = static_cast<int64_t>(std::floor(r));
    const int64_t remaining = m_count - i - 1;
    // The test counts the boxes still to come as well as the new pieces, which is why the plain
    // copy above can write without a check of its own.
    if (capacity <= written + remaining + n) {
      const int64_t grown = static_cast<int64_t>(static_cast<double>(capacity) * 1.5) + n + remaining;
      auto* bigger = grown > INT32_MAX ? nullptr
                                       : static_cast<TovanicBox*>(std::realloc(
                                             out, static_cast<size_t>(grown) * sizeof(TovanicBox)));
      // A failed realloc leaves the old block allocated, so it must be freed here.
      if (bigger == nullptr) {
        std::free(out);
        return m_status = kLayoutOutOfMemory;
      }
      out = bigger;
      capacity = grown;
    }
    int32_t x = b.left;
    for (int64_t p = 0; p < n; ++p) {
      // Pieces have to end before the right edge of the image; the first that would reach it ends
      // the cutting of this box.
      if (!(static_cast<float>(x) + W < static_cast<float>(m_width))) break;
      TovanicBox piece = b;
      piece.left = x;
      piece.right = Trunc(static_cast<float>(x) + W);
      out[written++] = piece;
      x = Trunc(static_cast<float>(x) + static_cast<float>(gap) + W);
    }
  }
  // The array now belongs to the analyser and must not be freed here.
  adoptBoxes(out, static_cast<int32_t>(written), static_cast<int32_t>(capacity));
  return m_status;
}

// Joins neighbouring pairs whose common span is close to one nominal width: 14.5 to 43.5 for a
// nominal 29 with the E-13B limits, 23.8 to 44.2 for 34 with the others. Rounds repeat so that a
// joined box can take in a further piece; each joining round shortens the list, so the loop ends,
// at the latest below five boxes.
int32_t TovanicLayoutAnalyser::MergeFixedSizeSplittedBoxes(bool e13b) {
  const double lo = e13b ? 0.5 : 0.7;
  const double hi = e13b ? 1.5 : 1.3;
  bool merged = true;
  while (m_status == 0 && m_count >= 5 && merged) {
    merged = false;
    const double W = ComputeAverageWidth();
    auto* out = static_cast<TovanicBox*>(
        std::malloc(static_cast<size_t>(std::max(m_capacity, 1)) * sizeof(TovanicBox)));
    if (out == nullptr) return m_status = kLayoutOutOfMemory;
    int32_t n = 0, i = 0;
    while (m_count - i >= 2) {
      const TovanicBox& a = m_boxes[i];
      const TovanicBox& b = m_boxes[i + 1];
      const int32_t span = b.right - a.left;
      // If the next two boxes make a narrower pair, this one goes out alone. With spans of 40 for
      // a to b and 30 from b to its successor, b is left free to pair forwards.
      const bool tighterAhead = i + 2 < m_count && m_boxes[i + 2].right - b.left < span;
      if (span >= lo * W && span <= hi * W && !tighterAhead) {
        TovanicBox m = a;
        m.right = b.right;
        m.top = std::min(a.top, b.top);
        m.bottom = std::max(a.bottom, b.bottom);
        out[n++] = m;
        i += 2;
        merged = true;
      } else {
        out[n++] = a;
        ++i;
      }
    }
    // A last box that no pair used up still has to be copied.
    if (i == m_count - 1) out[n++] = m_boxes[i];
    adoptBoxes(out, n, std::max(m_capacity, 1));
  }
  return m_status;
}

// Rejected boxes are only unmarked until the end, so neighbours stay reachable by index while
// widths are repaired and isolation is tested. The count in removed is reset first and is
// therefore valid on early returns too.
int32_t TovanicLayoutAnalyser::EliminateInvalidFixedSizeSymbols(bool cmc7, bool isolationTest,
                                                                int32_t factor,
                                                                int32_t minimumInk,
                                                                int32_t spacing,
                                                                int32_t& removed) {
  removed = 0;
  if (m_status != 0) return m_status;
  std::vector<char> marked;
  try {
    marked.assign(static_cast<size_t>(m_count), 0);
  } catch (const std::bad_alloc&) {
    return m_status = kLayoutOutOfMemory;
  }
  for (int32_t i = 0; i < m_count; ++i) {
    const TovanicBox& b = m_boxes[i];
    marked[static_cast<size_t>(i)] =
        CountBlackPixels(b.left, b.top, Width(b), Height(b), minimumInk) >= minimumInk;
  }
  const float W = ComputeAverageWidth();
  if (cmc7) {
    for (int32_t i = 0; i < m_count; ++i) {
      if (!marked[static_cast<size_t>(i)]) continue;
      TovanicBox& b = m_boxes[i];
      const int32_t w = Width(b);
      const double dw = w;
      if (dw >= 0.7 * W && dw <= 1.3 * W) continue;
      char& mark = marked[static_cast<size_t>(i)];
      if (dw > 1.3 * W) {
        // Slightly too wide is tolerated: for a nominal 34, a box of 45 (ratio 1.32) stays and one
        // of 46 (1.353) goes.
        mark = static_cast<double>(static_cast<float>(w) / W) <= 1.35;
      } else if (i == 0) {
        // A narrow first box may grow outwards by its missing width, cut off at column 0, if the
        // new columns hold at least 80 black pixels. A box 20 wide at column 50 would start at 36.
        // The last box is treated the same way to the right.
        const int32_t u = std::max(0, Trunc(static_cast<float>(b.left) - (W - static_cast<float>(w))));
        const bool ink = b.top < b.bottom && u < b.left &&
                         CountBlackPixels(u, b.top, b.left - u, Height(b), 80) >= 80;
        if (ink)
          b.left = u;
        else
          mark = 0;
      } else if (i == m_count - 1) {
        const int32_t e = std::max(0, Trunc(static_cast<float>(b.right) + (W - static_cast<float>(w))));
        const bool ink = b.top < b.bottom && b.right < e &&
                         CountBlackPixels(b.right, b.top, e - b.right, Height(b), 80) >= 80;
        if (ink)
          b.right = e;
        else
          mark = 0;
      } else if (!marked[static_cast<size_t>(i - 1)]) {
        // Marks are settled from left to right, so a box rejected a moment ago also costs its
        // narrow successor its mark.
        mark = 0;
      } else {
        const TovanicBox& previous = m_boxes[i - 1];
        const TovanicBox& next = m_boxes[i + 1];
        // The probe starts as the whole space between the neighbours and is then re-fitted. Only
        // its columns are taken over, and only when its width comes within 20 percent of nominal.
        TovanicBox probe = b;
        probe.left = previous.right + 1;
        probe.right = next.left - 1;
        RefineBoxBounds(15, 10, &probe, &previous, &next);
        const double pw = Width(probe);
        if (pw >= 0.8 * W && pw <= 1.2 * W) {
          b.left = probe.left;
          b.right = probe.right;
        } else {
          mark = 0;
        }
      }
    }
  }
  if (isolationTest) {
    // Centres may lie this far apart: factor 2, width 34 and spacing 6 give 80 pixels.
    const int64_t reach = static_cast<int64_t>(
        std::ceil(static_cast<float>(factor) * (W + static_cast<float>(spacing))));
    const auto centre = [](const TovanicBox& b) {
      return static_cast<int64_t>(b.left) + (b.right - b.left) / 2;
    };
    for (int32_t i = 0; i < m_count; ++i) {
      if (!marked[static_cast<size_t>(i)]) continue;
      bool neighbour = false;
      for (int32_t k = 0; k < m_count && !neighbour; ++k)
        neighbour = k != i && marked[static_cast<size_t>(k)] &&
                    std::llabs(centre(m_boxes[k]) - centre(m_boxes[i])) <= reach;
      // Clearing marks inside the loop does not affect later boxes: distance is symmetric, so a
      // box cleared here had no later marked box within reach either.
      if (!neighbour) marked[static_cast<size_t>(i)] = 0;
    }
  }
  removed = removeUnflagged(marked);
  return m_status;
}

// Each box can cast two votes, one for lying off the average bottom and one for a step from its
// predecessor. More votes than half the number of boxes means skew, so ten boxes need six; an
// empty line gives false.
bool TovanicLayoutAnalyser::MayBeSkewedLine(bool strict) {
  const float t = strict ? 2.0f : 4.0f;
  const float B = ComputeAverageBottom();
  int64_t d = 0;
  for (int32_t i = 0; i < m_count; ++i) {
    if (std::fabs(static_cast<float>(m_boxes[i].bottom) - B) >= t) ++d;
    if (i > 0 && std::abs(m_boxes[i].bottom - m_boxes[i - 1].bottom) >= t) ++d;
  }
  return 2 * d > m_count;
}

// Adds up penalty points, so a higher score is worse; an index out of range gives -1. The call is
// not read-only, because the last box of a CMC-7 line may have its bounds re-fitted in place.
int32_t TovanicLayoutAnalyser::AggressiveScore(int32_t index) {
  if (index < 0 || index >= m_count) return -1;
  const bool skewed = MayBeSkewedLine(false);
  const float W = ComputeAverageWidth();
  const float Havg = ComputeAverageHeight();
  const float Tavg = ComputeAverageTop();
  const float Bavg = ComputeAverageBottom();
  TovanicBox& b = m_boxes[index];
  // These copies keep the edges as they were on entry. Width, height, ink and fill go on
  // describing that state after a re-fit, while the refine count is read afresh.
  const int32_t left = b.left, right = b.right, top = b.top, bottom = b.bottom;
  const int32_t w = right - left, h = bottom - top;
  const int32_t ink = CountBlackPixels(left, top, w, h, 0);
  const float area = static_cast<float>(w) * static_cast<float>(h);
  const float v = area > 0.0f ? static_cast<float>(ink) / area : 0.0f;
  const float s1 = b.bestScore, s2 = b.secondScore;
  // A score of 82 is confident against a second of 76 but not against 79; above 85 the second
  // score no longer matters.
  const bool confident = (s1 > 80.0f && s1 - s2 > 5.0f) || s1 > 85.0f;
  const float m = m_context == LayoutContextCmc7Line ? 1.3f : 1.0f;
  const int32_t low = ink < (isE13b() ? 250 : 350) ? 1 : 0;
  const double dW = W, dH = Havg;

  int32_t S = low + 1;
  int32_t g = 0;
  const bool hasNext = index + 1 < m_count, hasPrevious = index > 0;
  // Close to a neighbour: only the ink counts (and, in CMC-7, how the two line up).
  const auto closeTo = [&](const TovanicBox& o) {
    // This overwrites the score, dropping the starting point for standing apart, so it has to run
    // before any penalty is added.
    S = low;
    if (isCmc7() && std::abs(top - o.top) >= 7) S = low + (std::abs(bottom - o.bottom) > 6);
  };
  // The next box decides where there is one; the previous box is consulted only for the last box.
  // Two symbols 30 wide count as close up to a gap of 30, or about 23 on a CMC-7 line, where m
  // enlarges the gap.
  if (hasNext) {
    const TovanicBox& n = m_boxes[index + 1];
    g = n.left - right;
    const int32_t C = std::max(w, Width(n));
    if (m * static_cast<float>(g) <= static_cast<float>(C)) closeTo(n);
    if (index == 0 && m * static_cast<float>(g) > 3.0f * static_cast<float>(C))
      S += 1 + (w < 0.75 * dW);
  } else if (!hasPrevious) {
    g = 0;
    S = low;
  } else {
    const TovanicBox previous = m_boxes[index - 1];
    g = left - previous.right;
    const int32_t C = std::max(w, Width(previous));
    if (m * static_cast<float>(g) <= static_cast<float>(C)) {
      closeTo(previous);
    } else {
      if (m * static_cast<float>(g) > 3.0f * static_cast<float>(C)) {
        if (isE13b()) S = low + 1 + (s1 < 80.0f || v < 0.25 || v > 0.8);
        if (w < 0.75 * dW) S += 1 + (v < 0.7);
      }
      if (m_context == LayoutContextCmc7Line) {
        RefineBoxBounds(5, 5, &b, &previous, nullptr);
        const int32_t R = b.refineCount;
        if (R > 0)
          S += R + (std::abs(b.bottom - previous.bottom) > 0.5 * dH) +
               (h < 0.8 * dH || w < 0.8 * dW);
      }
    }
  }
  // Narrow.
  if ((!confident && w < 0.8 * dW) || (confident && w < 0.7 * dW)) {
    // One point for narrow, two below 40 percent of the average width. A confident reading is
    // allowed to be narrower before this applies, 70 instead of 80 percent.
    S += 1 + (w < 0.4 * dW);
    if (!skewed && (!confident || h < 0.75 * dH) && std::fabs(static_cast<float>(top) - Tavg) > 6.0f &&
        std::fabs(static_cast<float>(bottom) - Bavg) > 6.0f)
      S += 1;
  }
  // Sides that ran out of reach on ink.
  const int32_t R = b.refineCount;
  if (R > 0) {
    if (R >= 2 && g > 2 * w && v > (confident ? 0.75 : 0.65))
      S += 2;
    else
      S += 1 + (R >= 2 && v > 0.83);
  }
  // Short.
  if (h < 0.7 * dH) {
    S += 1 + (h < 0.25 * dH);
    if (isE13b() && w < 0.8 * dW && hasNext) {
      const TovanicBox& n = m_boxes[index + 1];
      if (n.left - right < Width(n) && std::abs(n.bottom - bottom) < 3) S += 2;
    }
  }
  // The comparisons count as 0 or 1, so a weak score and a near tie cost one point each.
  S += (s1 < 85.0f) + (std::fabs(s1 - s2) < 2.0f);
  // On a skewed line tops and bottoms drift away from the average anyway, so they are not held
  // against the box.
  if (!skewed)
    S += (std::fabs(static_cast<float>(top) - Tavg) > 5.0f) +
         (std::fabs(static_cast<float>(bottom) - Bavg) > 5.0f);
  return S;
}

// True means the box stays. False does not prove a removal: a bad index also returns it and sets
// an error, and with an error already set the box is left in place.
bool TovanicLayoutAnalyser::DoAggressiveCheck(int32_t index) {
  if (index < 0 || index >= m_count) {
    if (m_status == 0) m_status = kLayoutInvalid;
    return false;
  }
  // Example for E-13B: a box close to its neighbour with little ink (1), 10 wide against 29 (2),
  // scoring 70 against 69 (2) reaches 5 and is removed, even with normal height and position.
  if (AggressiveScore(index) < 5) return true;
  if (m_status == 0) removeBoxEntry(index);
  return false;
}
