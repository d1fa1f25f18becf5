// Line finding and candidate clean-up of a fixed-font run: the E-13B special symbols put
// together from their pieces, the size filter, the choice of the line, separation of touching
// neighbours, box fitting and the pixel probes. Every pixel probe is clipped to the image:
// pixels outside it count as white.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "vision/ocr/TovanicLayoutAnalyser.h"

namespace {

// Limits of the special-symbol pieces, in pixels (independent of the resolution).
constexpr int32_t kSymbolMaxWidth = 47;
// The height limits apply to the joined symbol, from its highest top to its lowest bottom, not to
// a single piece.
constexpr int32_t kSymbolMaxHeight = 54;
constexpr int32_t kDashMaxHeight = 35;
constexpr int32_t kOnUsMaxHeight = 30;
constexpr int32_t kHighOnUsMaxHeight = 35;
// A column or row of a box is inked with more than this many black pixels.
constexpr int32_t kInkedAbove = 5;

// Right and bottom lie one past the last pixel, which is why the fitting below probes right - 1
// and bottom - 1. A box from 10 to 48 is 38 wide.
int32_t Width(const TovanicBox& b) { return b.right - b.left; }
int32_t Height(const TovanicBox& b) { return b.bottom - b.top; }

// Edges that merely meet count as overlap: 10..20 and 20..30 give 20 >= 20.
bool OverlapX(const TovanicBox& a, const TovanicBox& b) {
  return std::min(a.right, b.right) >= std::max(a.left, b.left);
}

// Whole-record exchange.
void Swap(TovanicBox& a, TovanicBox& b) { std::swap(a, b); }

}  // namespace

// A cleared bit is ink, and the leftmost pixel is the highest bit of its byte: x = 10 is read from
// byte 1, shifted right by 5. The 64-bit coordinates let callers step past an edge without
// overflow.
bool TovanicLayoutAnalyser::blackAt(int64_t x, int64_t y) const {
  if (m_bits == nullptr || x < 0 || y < 0 || x >= m_width || y >= m_height) return false;
  const unsigned char* row = m_bits + y * static_cast<int64_t>(m_stride);
  return ((row[x >> 3] >> (7 - (x & 7))) & 1) == 0;
}

// Returns at once when `limit` black pixels are found, so a caller that needs a yes or no pays for
// no more than that; a limit below 1 counts everything. The clipping is done in 64 bits because
// left + width may exceed 32.
int32_t TovanicLayoutAnalyser::CountBlackPixels(int32_t left, int32_t top, int32_t width,
                                                int32_t height, int32_t limit) {
  if (width < 1 || height < 1 || m_bits == nullptr) return 0;
  // The part inside the image, in the same row-by-row order.
  const int64_t x0 = std::max<int64_t>(left, 0);
  const int64_t y0 = std::max<int64_t>(top, 0);
  const int64_t x1 = std::min<int64_t>(static_cast<int64_t>(left) + width, m_width);
  const int64_t y1 = std::min<int64_t>(static_cast<int64_t>(top) + height, m_height);
  int64_t count = 0;
  for (int64_t y = y0; y < y1; ++y) {
    const unsigned char* row = m_bits + y * static_cast<int64_t>(m_stride);
    int64_t x = x0;
    // Whole bytes at once while no limit can be reached inside them.
    for (; x < x1; ++x) {
      // A whole byte adds up to 8, so it is taken at once only while the count must stay below the
      // limit. With a limit of 320 this ends at a count of 312; from there single pixels are
      // tested, so that the result is exactly 320 and never more. The loop's own step adds the
      // eighth pixel to x += 7.
      if ((x & 7) == 0 && x + 8 <= x1 && (limit < 1 || count + 8 < limit)) {
        count += __builtin_popcount(static_cast<unsigned>(~row[x >> 3]) & 0xFFu);
        x += 7;
        continue;
      }
      if (((row[x >> 3] >> (7 - (x & 7))) & 1) == 0 && ++count == limit) return limit;
    }
  }
  return static_cast<int32_t>(count);
}

// Unlike CountBlackPixels this does not clip: a rectangle that leaves the image counts as 0. So
// does one that ends exactly at the right or bottom edge, such as left 90 and width 10 in an image
// 100 wide.
int32_t TovanicLayoutAnalyser::CountBlackPixelsSafe(int32_t left, int32_t top, int32_t width,
                                                    int32_t height, int32_t limit) {
  if (left < 0 || top < 0 || width < 1 || height < 1 ||
      static_cast<int64_t>(left) + width >= m_width ||
      static_cast<int64_t>(top) + height >= m_height)
    return 0;
  return CountBlackPixels(left, top, width, height, limit);
}

// The limit of 6 is the first count that decides the answer, so the scan stops there. A box less
// than 6 pixels high therefore has no inked column, and an empty or inverted range is blank.
bool TovanicLayoutAnalyser::columnInked(int32_t x, int32_t top, int32_t bottom) {
  return CountBlackPixels(x, top, 1, bottom - top, kInkedAbove + 1) > kInkedAbove;
}

// The same test along a row; a box narrower than 6 pixels has no inked row.
bool TovanicLayoutAnalyser::rowInked(int32_t y, int32_t left, int32_t right) {
  return CountBlackPixels(left, y, right - left, 1, kInkedAbove + 1) > kInkedAbove;
}

// Takes ownership of `boxes`, which must come from malloc since it is later released with free.
// Pointers into the former array are invalid afterwards.
void TovanicLayoutAnalyser::adoptBoxes(TovanicBox* boxes, int32_t count, int32_t capacity) {
  std::free(m_boxes);
  m_boxes = boxes;
  m_count = count;
  m_capacity = capacity;
}

// Compacts the array in place and keeps the order. The write position never passes the read
// position, so no box is overwritten before it is read. `keep` needs an entry for each of the
// m_count boxes.
int32_t TovanicLayoutAnalyser::removeUnflagged(const std::vector<char>& keep) {
  int32_t kept = 0;
  for (int32_t i = 0; i < m_count; ++i)
    if (keep[static_cast<size_t>(i)]) m_boxes[kept++] = m_boxes[i];
  const int32_t removed = m_count - kept;
  m_count = kept;
  return removed;
}

// Joins the pieces of E-13B symbols first and filters by size afterwards. In the other order,
// single bars and dots would be dropped as too small before they could be joined. The filter then
// judges a joined symbol by its full box.
int32_t TovanicLayoutAnalyser::EliminateFixedSizeDirtyCandidates(int32_t minWidth,
                                                                 int32_t maxWidth,
                                                                 int32_t minHeight,
                                                                 int32_t maxHeight) {
  if (m_status != 0) return m_status;
  if (isE13b()) {
    int32_t r = 0;
    bool havePrevious = false;
    while (r < m_count && m_status == 0) {
      // B is the piece in the middle, N and N2 follow it, and P below precedes it. The pointers
      // are taken anew on each turn because a removal shifts the entries behind it.
      TovanicBox* B = &m_boxes[r];
      TovanicBox* N = r + 1 < m_count ? &m_boxes[r + 1] : nullptr;
      TovanicBox* N2 = r + 2 < m_count ? &m_boxes[r + 2] : nullptr;
      // Of two stacked pieces the upper one first.
      if (N2 != nullptr && N->top > N2->bottom && OverlapX(*N, *N2)) Swap(*N, *N2);

      // Transit: a bar with a piece reaching above it and one reaching below, to its right.
      if (N2 != nullptr && N->line == B->line && N2->line == B->line && N->top < B->top &&
          B->top < N->bottom && N->bottom < B->bottom && B->top < N2->top &&
          N->bottom < N2->top && N2->top < B->bottom && B->bottom < N2->bottom &&
          std::max(N->right, N2->right) - B->left <= kSymbolMaxWidth &&
          N2->bottom - N->top <= kSymbolMaxHeight) {
        // For example a bar with rows 20..40, a piece at 10..25 and one at 30..50 become one box
        // with rows 10..50. The left edge stays that of the bar.
        B->right = std::max(N->right, N2->right);
        B->top = N->top;
        B->bottom = N2->bottom;
        B->assembledCode = 'A';
        // The higher index goes first, so that r + 1 still means N for the second removal.
        removeBoxEntry(r + 2);
        removeBoxEntry(r + 1);
        ++r;
        // A finished symbol must not serve as the piece P of the next box.
        havePrevious = false;
        continue;
      }

      int32_t assembled = 0;  // 1: with P (B moves down by one), 2: with P and N
      const TovanicBox* P = havePrevious ? &m_boxes[r - 1] : nullptr;
      // The first matching case wins, so the order matters: pieces of a three-piece amount or dash
      // can also pass a two-piece test, which would leave N behind as a stray box.
      if (P != nullptr && P->line == B->line) {
        const bool nextInLine = N != nullptr && N->line == B->line;
        const int32_t dBottom = std::abs(P->bottom - B->bottom);
        const int32_t dTop = std::abs(P->top - B->top);
        if (nextInLine && P->top > B->top && P->bottom > B->bottom && N->top < B->top &&
            B->top < N->bottom && N->bottom < B->bottom &&
            N->right - P->left <= kSymbolMaxWidth && P->bottom - N->top <= kSymbolMaxHeight) {
          // Amount: a low piece, the bar, a high piece.
          B->left = P->left;
          // Rows grow downward. With P at 30..50, B at 20..40 and N at 10..30 the joined box has
          // rows 10..50. P and B alone would also fit the next case, which is why this one is
          // tried before it.
          B->top = N->top;
          B->right = N->right;
          B->bottom = P->bottom;
          B->assembledCode = 'B';
          assembled = 2;
        } else if (B->top < P->top && P->top < B->bottom && B->bottom < P->bottom &&
                   B->right - P->left <= kSymbolMaxWidth &&
                   P->bottom - B->top <= kSymbolMaxHeight) {
          // Amount of two pieces.
          B->left = P->left;
          // B is the higher piece here, so its top and right edges already fit the symbol.
          B->bottom = P->bottom;
          B->assembledCode = 'B';
          assembled = 1;
        } else if (nextInLine && dBottom <= 5 && dTop <= 5 &&
                   std::abs(B->bottom - N->bottom) <= 5 && std::abs(B->top - N->top) <= 5 &&
                   N->right - P->left <= kSymbolMaxWidth &&
                   P->bottom - N->top <= kDashMaxHeight) {
          // Dash: three pieces of one height.
          B->left = P->left;
          // Tops and bottoms may differ from those of B by up to 5 pixels, and N's top and P's
          // bottom stand for the whole symbol.
          B->top = N->top;
          B->right = N->right;
          B->bottom = P->bottom;
          B->assembledCode = 'D';
          assembled = 2;
        } else if (dBottom <= 4 && dTop <= 4 && B->left - P->right <= 3 &&
                   B->right - P->left <= kSymbolMaxWidth &&
                   P->bottom - B->top <= kOnUsMaxHeight) {
          // On-us of two level pieces.
          B->left = P->left;
          // A gap of up to 3 pixels is allowed; overlapping pieces give a negative gap and pass
          // too.
          B->bottom = P->bottom;
          B->assembledCode = 'C';
          assembled = 1;
        } else if (nextInLine && dBottom <= 5 && dTop <= 5 && N->top <= B->top &&
                   B->top < N->bottom && B->bottom > N->bottom + 6 &&
                   N->right - P->left <= kSymbolMaxWidth &&
                   P->bottom - N->top <= kOnUsMaxHeight) {
          // On-us of three pieces: two level bars and a piece above the second.
          B->left = P->left;
          // Level bars reach this case when the one before refused them, for instance with a gap
          // of 4 pixels. Bars at rows 10..30 and a piece at 8..20 match: 30 is more than 20 + 6,
          // and the joined height is 22.
          B->top = N->top;
          B->right = N->right;
          B->bottom = P->bottom;
          B->assembledCode = 'C';
          assembled = 2;
        } else if (dBottom <= 4 && P->top - B->top > 0 && P->top - B->top < 8 &&
                   B->left - P->right <= 3 && B->right - P->left <= kSymbolMaxWidth &&
                   P->bottom - B->top <= kHighOnUsMaxHeight) {
          // On-us of two pieces, the second higher.
          B->left = P->left;
          // Tops 1 to 4 pixels apart mostly match the level case already; this one adds tops 5 to
          // 7 apart and joined heights of 31 to 35. B is the higher piece, so its top stays.
          B->bottom = P->bottom;
          B->assembledCode = 'C';
          assembled = 1;
        }
      }
      if (assembled != 0) {
        // The later entry goes first because removing r - 1 shifts B and N. When boxes 4, 5 and 6
        // are joined at r = 5, the symbol ends up at 4 and r = 5 is the former box 7, so r is not
        // advanced.
        if (assembled == 2) removeBoxEntry(r + 1);
        removeBoxEntry(r - 1);
        // Go on after the assembled box (now at r - 1), with no previous piece.
        havePrevious = false;
        continue;
      }
      havePrevious = true;
      ++r;
    }
    if (m_status != 0) return m_status;
  }

  std::vector<char> keep(static_cast<size_t>(m_count), 0);
  for (int32_t i = 0; i < m_count; ++i) {
    const TovanicBox& b = m_boxes[i];
    const int64_t w = static_cast<int64_t>(b.right) - b.left;
    const int64_t h = static_cast<int64_t>(b.bottom) - b.top;
    // The limits themselves are allowed: a box exactly minWidth or maxWidth wide stays.
    keep[static_cast<size_t>(i)] = !(w > maxWidth || w < minWidth || h > maxHeight || h < minHeight);
  }
  removeUnflagged(keep);
  return m_status;
}

// Ranks each line by its boxes that have the size and ink of a symbol and reports the line with
// the most, together with its vertical band. On a tie the later line wins. `line` stays -1 and
// `height` 0 when no line qualifies. `left` and `width` span the whole image. The results are
// meant to be handed on to RetainLine.
int32_t TovanicLayoutAnalyser::CheckFindLine(LayoutAnalysisContext context, int32_t& line,
                                             int32_t& left, int32_t& top, int32_t& width,
                                             int32_t& height, bool& exact) {
  if (m_status != 0) return m_status;
  line = -1;
  left = 0;
  top = 0;
  width = m_width;
  height = 0;
  exact = false;
  // The last box's line is taken as the highest line number, so the boxes must be ordered by line.
  // With a single line there is nothing to choose.
  if (m_count == 0 || m_boxes[m_count - 1].line < 2) return m_status;

  // At 300 dpi the limits come to a width of at least 24 (31.89 / 1.3) and a height of 28 to 45
  // pixels (31.89 / 1.1 and 37.80 * 1.2, rounded down).
  const int32_t minWidth =
      static_cast<int32_t>(std::floor(static_cast<double>(m_xDpi * 0.106299214f) / 1.3));
  const int32_t minHeight =
      static_cast<int32_t>(std::floor(static_cast<double>(m_yDpi * 0.106299214f) / 1.1));
  const int32_t maxHeight =
      static_cast<int32_t>(std::floor(static_cast<double>(m_yDpi * 0.12598425f) * 1.2));
  const int32_t inkNeeded = context == LayoutContextCmc7Line ? 480 : 320;

  // The box count of every line 1 to the last box's line; a line without boxes is never
  // taken, so only the lines that hold boxes are visited, in order.
  const int32_t lines = m_boxes[m_count - 1].line;
  std::vector<std::pair<int32_t, int32_t>> counts;  // line, boxes
  try {
    std::vector<int32_t> numbers;
    numbers.reserve(static_cast<size_t>(m_count));
    for (int32_t i = 0; i < m_count; ++i)
      if (m_boxes[i].line >= 1 && m_boxes[i].line <= lines) numbers.push_back(m_boxes[i].line);
    std::sort(numbers.begin(), numbers.end());
    for (int32_t n : numbers) {
      if (counts.empty() || counts.back().first != n) counts.emplace_back(n, 0);
      ++counts.back().second;
    }
  } catch (const std::bad_alloc&) {
    return m_status = kLayoutOutOfMemory;
  }

  int32_t best = 0;
  for (const auto& [n, boxes] : counts) {
    // The number of boxes bounds the number that can qualify, so a smaller line is skipped before
    // any pixels are counted.
    if (boxes < best) continue;
    int32_t l = 0, minTop = 0, maxBottom = 0;
    int64_t sumTops = 0, sumHeights = 0;
    bool consecutive = true;
    const TovanicBox* previous = nullptr;
    for (int32_t i = 0; i < m_count; ++i) {
      const TovanicBox& b = m_boxes[i];
      if (b.line != n) continue;
      const int32_t w = Width(b), h = Height(b);
      if (!(w >= minWidth && h >= minHeight && h <= maxHeight && w > 0 && h > 0)) continue;
      if (CountBlackPixels(b.left, b.top, w, h, inkNeeded) < inkNeeded) continue;
      if (l == 0) {
        minTop = b.top;
        maxBottom = b.bottom;
      } else {
        minTop = std::min(minTop, b.top);
        maxBottom = std::max(maxBottom, b.bottom);
        // Compares each qualifying box with the one before it, not with all of them, so a slanted
        // line stays consecutive: rows 10..40, 35..65 and 60..90 pass although the first and last
        // do not meet.
        if (std::min(b.bottom, previous->bottom) < std::max(b.top, previous->top))
          consecutive = false;
      }
      ++l;
      sumTops += b.top;
      sumHeights += h;
      previous = &b;
    }
    if (l == 0 || l < best) continue;

    bool bandSet = false;
    int32_t bandTop = 0, bandHeight = 0;
    if (consecutive) {
      bandTop = minTop;
      bandHeight = maxBottom - minTop;
      bool outside = false;
      for (int32_t i = 0; i < m_count && !outside; ++i) {
        const TovanicBox& b = m_boxes[i];
        // This looks at every box of the line, also those refused for size or ink. One that lies
        // wholly above or below the band makes the line inexact; without such a box, `exact` lets
        // RetainLine keep the whole line without a band test.
        if (b.line == n && (b.bottom <= bandTop || b.top >= bandTop + bandHeight)) outside = true;
      }
      if (!outside) {
        if (bandHeight > 0) {
          line = n;
          top = bandTop;
          height = bandHeight;
          exact = true;
          best = l;
        }
        continue;
      }
      consecutive = false;
      // Keeps the band just measured from being replaced by the averaged one below; the line is
      // still judged by its inner zone.
      bandSet = true;
    }
    if (!bandSet) {
      // The band comes from averages so that one stray box cannot stretch it, and is widened by a
      // fifth of the height on both sides. An average top of 100 and height of 30 give a top of 94
      // and a height of 42, cut at the image edges.
      const float a = static_cast<float>(sumHeights) / static_cast<float>(l);
      const float w = 0.2f * a;
      bandTop = std::max(0, static_cast<int32_t>(
                                std::ceil(static_cast<float>(sumTops) / static_cast<float>(l) - w)));
      bandHeight = std::min(static_cast<int32_t>(std::ceil(a + 2.0f * w)), m_height - bandTop);
    }
    if (bandHeight > 0) {
      // The inner zone leaves out 40 percent at the top and bottom. A band of 42 rows from 94 has
      // D = 16 and the zone 110..120; a box must reach into it to count.
      const int32_t D = static_cast<int32_t>(bandHeight * 0.4);
      const int32_t innerTop = bandTop + D, innerBottom = bandTop + bandHeight - D;
      int32_t m = 0;
      for (int32_t i = 0; i < m_count; ++i) {
        const TovanicBox& b = m_boxes[i];
        if (b.line == n && std::min(b.bottom, innerBottom) >= std::max(b.top, innerTop)) ++m;
      }
      // The lower of the two counts is the rank, so neither many well-formed boxes off the band
      // nor many poor ones inside it can win alone.
      if (m > 0 && std::min(l, m) >= best) {
        line = n;
        top = bandTop;
        height = bandHeight;
        exact = false;
        best = std::min(l, m);
      }
    }
  }
  return m_status;
}

// Reduces the boxes to the line chosen by CheckFindLine, in their former order. For an inexact
// line a box must also reach into the inner zone of the band, with the same 40 percent cut as
// there. The list may end up empty.
int32_t TovanicLayoutAnalyser::RetainLine(int32_t line, int32_t left, int32_t top, int32_t width,
                                          int32_t height, bool exact) {
  if (m_status != 0) return m_status;
  if (m_count == 0) return m_status;
  // Allocated with malloc because adoptBoxes later frees it with free. At least one entry is asked
  // for, since malloc of 0 bytes may return null and would look like a failure.
  auto* kept = static_cast<TovanicBox*>(
      std::malloc(static_cast<size_t>(std::max(m_capacity, 1)) * sizeof(TovanicBox)));
  if (kept == nullptr) return m_status = kLayoutOutOfMemory;
  const int32_t D = static_cast<int32_t>(height * 0.4);
  const int64_t innerTop = static_cast<int64_t>(top) + D;
  const int64_t innerBottom = static_cast<int64_t>(top) + height - D;
  const int64_t right = static_cast<int64_t>(left) + width;
  int32_t n = 0;
  for (int32_t i = 0; i < m_count; ++i) {
    const TovanicBox& b = m_boxes[i];
    if (b.line != line) continue;
    if (!exact && !(std::min<int64_t>(right, b.right) >= std::max<int64_t>(b.left, left) &&
                    std::min<int64_t>(b.bottom, innerBottom) >= std::max<int64_t>(b.top, innerTop)))
      continue;
    kept[n++] = b;
  }
  adoptBoxes(kept, n, std::max(m_capacity, 1));
  return m_status;
}

// Separates neighbours in array order, so the boxes must be sorted from left to right. A box whose
// horizontal range lies within its predecessor's is not cut here; the second pass drops it if it
// also lies inside vertically.
void TovanicLayoutAnalyser::DisconnectBoxes(int32_t gap, bool splitEvenly) {
  if (m_status != 0 || m_count < 2) return;
  for (int32_t j = 0; j + 1 < m_count; ++j) {
    TovanicBox& a = m_boxes[j];
    TovanicBox& b = m_boxes[j + 1];
    if (b.left <= a.right && a.right < b.right) {
      if (splitEvenly) {
        // Both boxes get the same width around the gap: 10..40 and 36..70 with a gap of 2 become
        // 10..39 and 41..70, each 29 wide. The other branch would leave the first as it is and
        // begin the second at 42.
        a.right = a.left + (b.right - a.left - gap) / 2;
        b.left = a.right + gap;
      } else {
        b.left = a.right + gap;
      }
    }
  }
  int32_t i = 0;
  while (i < m_count && m_status == 0) {
    const TovanicBox& b = m_boxes[i];
    bool inside = false;
    for (int32_t k = 0; k < m_count && !inside; ++k) {
      const TovanicBox& o = m_boxes[k];
      // Equal edges count as inside, so the first of two identical boxes is removed; the second
      // then has no twin left and stays.
      inside = k != i && b.left >= o.left && b.right <= o.right && b.top >= o.top &&
               b.bottom <= o.bottom;
    }
    if (inside)
      removeBoxEntry(i);
    else
      ++i;
  }
}

// Fits the four sides one after the other. A side whose edge is inked moves outward to the first
// blank column or row; a blank one moves inward to the ink and keeps one blank line as margin.
// refineCount counts the sides where no blank line was found within reach. Left and right come
// first, since the row tests use the new width.
void TovanicLayoutAnalyser::RefineBoxBounds(int32_t reachX, int32_t reachY, TovanicBox* box,
                                            const TovanicBox* previous, const TovanicBox* next) {
  if (m_status != 0 || box == nullptr) return;
  TovanicBox& b = *box;
  b.refineCount = 0;

  // Left.
  int32_t r = reachX;
  // The search may not enter the previous box: with a reach of 10, a left edge of 100 and a
  // neighbour ending at 95, r is 5. Boxes that overlap make r negative, and no column outside is
  // tried.
  if (previous != nullptr && b.left - previous->right < r) r = b.left - previous->right;
  if (b.left >= r) {
    if (columnInked(b.left, b.top, b.bottom)) {
      bool found = false;
      for (int32_t i = 1; i <= r; ++i) {
        const int32_t x = b.left - i;
        if (!columnInked(x, b.top, b.bottom)) {
          // With the left edge at 100, ink in 99 and 98 and none in 97, the edge becomes 98.
          b.left = x + 1;
          found = true;
          break;
        }
      }
      if (!found) ++b.refineCount;
    } else {
      // Columns left + 1 to right - 2; outside the image none is inked.
      const int64_t last = std::min<int64_t>(static_cast<int64_t>(b.right) - 2, m_width - 1);
      for (int64_t x = std::max<int64_t>(static_cast<int64_t>(b.left) + 1, 0); x <= last; ++x) {
        if (columnInked(static_cast<int32_t>(x), b.top, b.bottom)) {
          // With the first ink in column 104 the edge becomes 103.
          b.left = static_cast<int32_t>(x - 1);
          break;
        }
      }
    }
  }

  // Right.
  r = reachX;
  if (next != nullptr && next->left - b.right < r) r = next->left - b.right;
  if (static_cast<int64_t>(b.right) + r < m_width) {
    if (!columnInked(b.right - 1, b.top, b.bottom)) {
      // Columns right - 2 down to left + 1.
      const int64_t first = std::max<int64_t>(static_cast<int64_t>(b.left) + 1, 0);
      for (int64_t x = std::min<int64_t>(static_cast<int64_t>(b.right) - 2, m_width - 1);
           x >= first; --x) {
        if (columnInked(static_cast<int32_t>(x), b.top, b.bottom)) {
          // The right edge is exclusive, so the margin needs + 2: with the last ink in column 133
          // it becomes 135, and column 134 is the blank one.
          b.right = static_cast<int32_t>(x + 2);
          break;
        }
      }
    } else {
      bool found = false;
      for (int32_t i = 0; i < r; ++i) {
        const int32_t x = b.right + i;
        if (!columnInked(x, b.top, b.bottom)) {
          b.right = x;
          found = true;
          break;
        }
      }
      if (!found) ++b.refineCount;
    }
  }
  // In a box without width no row can be inked, so top and bottom have nothing to be fitted to.
  if (b.left >= b.right) return;

  // Top.
  if (!rowInked(b.top, b.left, b.right)) {
    // Rows top + 1 to bottom - 2.
    const int64_t last = std::min<int64_t>(static_cast<int64_t>(b.bottom) - 2, m_height - 1);
    for (int64_t y = std::max<int64_t>(static_cast<int64_t>(b.top) + 1, 0); y <= last; ++y) {
      if (rowInked(static_cast<int32_t>(y), b.left, b.right)) {
        b.top = static_cast<int32_t>(y - 1);
        break;
      }
    }
  } else if (reachY > 0 && b.top > 0) {
    bool found = false;
    // The image edge can end this search before a blank row is found, which counts as unfinished
    // below. An inked box that already begins at row 0 does not get here and is not counted.
    for (int32_t i = 1; i <= reachY && b.top - i >= 0; ++i) {
      const int32_t y = b.top - i;
      if (!rowInked(y, b.left, b.right)) {
        b.top = y + 1;
        found = true;
        break;
      }
    }
    if (!found) ++b.refineCount;
  }

  // Bottom.
  if (!rowInked(b.bottom - 1, b.left, b.right)) {
    // Rows bottom - 2 up to top + 1.
    const int64_t first = std::max<int64_t>(static_cast<int64_t>(b.top) + 1, 0);
    for (int64_t y = std::min<int64_t>(static_cast<int64_t>(b.bottom) - 2, m_height - 1);
         y >= first; --y) {
      if (rowInked(static_cast<int32_t>(y), b.left, b.right)) {
        b.bottom = static_cast<int32_t>(y + 2);
        break;
      }
    }
  } else if (reachY > 0) {
    bool found = false;
    for (int32_t i = 0; i < reachY && static_cast<int64_t>(b.bottom) + i + 1 < m_height; ++i) {
      const int32_t y = b.bottom + i;
      if (!rowInked(y, b.left, b.right)) {
        b.bottom = y;
        found = true;
        break;
      }
    }
    // Unlike at the top, an inked box that already ends at the image's lower edge is counted: the
    // loop then tries no row and `found` stays false.
    if (!found) ++b.refineCount;
  }
}

// Fits the boxes from left to right, so each is held back by a previous box already fitted and a
// next one still in its old place. Vertical growth is then checked against the other boxes,
// because ink above or below the line can draw a box out of it.
void TovanicLayoutAnalyser::RefineBoxBounds(int32_t reachX, int32_t reachY) {
  if (m_status != 0) return;
  for (int32_t i = 0; i < m_count; ++i) {
    TovanicBox& b = m_boxes[i];
    const int32_t oldTop = b.top, oldBottom = b.bottom;
    RefineBoxBounds(reachX, reachY, &b, i > 0 ? &m_boxes[i - 1] : nullptr,
                    i + 1 < m_count ? &m_boxes[i + 1] : nullptr);
    if (m_count > 1 && (b.top != oldTop || b.bottom != oldBottom) &&
        !HasQuietZone(b.left - 1, b.top - 1, b.right - b.left + 2, b.bottom - b.top + 2)) {
      // H and G are the highest top and lowest bottom of the other boxes. A box that grew from top
      // 52 to 44 while H is 50 is set to 50, not back to 52.
      int32_t H = 0, G = 0;
      bool first = true;
      for (int32_t k = 0; k < m_count; ++k) {
        if (k == i) continue;
        H = first ? m_boxes[k].top : std::min(H, m_boxes[k].top);
        G = first ? m_boxes[k].bottom : std::max(G, m_boxes[k].bottom);
        first = false;
      }
      if (b.top < oldTop && b.top < H) b.top = H;
      if (b.bottom > oldBottom && b.bottom > G) b.bottom = G;
    }
  }
}

// Looks at the single column or row directly outside each side, without the corners, and fails on
// the first black pixel. The inside is not examined. A side whose bounds test fails, as at the
// image edge, counts as quiet.
bool TovanicLayoutAnalyser::HasQuietZone(int32_t left, int32_t top, int32_t width,
                                         int32_t height) {
  const int64_t l = left, t = top, w = width, h = height;
  const auto blackInColumn = [&](int64_t x) {
    for (int64_t y = t; y < t + h; ++y)
      if (blackAt(x, y)) return true;
    return false;
  };
  const auto blackInRow = [&](int64_t y) {
    for (int64_t x = l; x < l + w; ++x)
      if (blackAt(x, y)) return true;
    return false;
  };
  if (h > 0 && l > 0 && t >= 0 && l < m_width && t + h < m_height && blackInColumn(l - 1))
    return false;
  if (h > 0 && l + w >= 0 && t >= 0 && l + w + 1 < m_width && t + h < m_height &&
      blackInColumn(l + w))
    return false;
  // Without a width, or with a left edge outside the image, the rows are not probed and the
  // columns alone have decided.
  if (w <= 0 || l < 0) return true;
  if (l + w < m_width && t > 0 && t < m_height && blackInRow(t - 1)) return false;
  if (l + w < m_width && t + h >= 0 && t + h + 1 < m_height && blackInRow(t + h)) return false;
  return true;
}
