// Missing and unexpected symbols of a fixed-font line: the symbols of a line are equally
// spaced and of one size, so symbol-sized ink in a gap of the line, in front of it or after it
// is a symbol the candidate step missed, and boxes that break that rhythm when the line holds
// more boxes than expected are not symbols. Pixel probes are clipped to the image (outside
// pixels are white).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "vision/ocr/BoxMeasures.h"
#include "vision/ocr/TovanicLayoutAnalyser.h"

using tn::ocr::Height;
using tn::ocr::RobustMean;
using tn::ocr::Trunc;
using tn::ocr::Width;

namespace {

// Value initialisation leaves the fields that are not set here, such as scores and refineCount, at
// zero.
TovanicBox NewBox(int32_t line, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  TovanicBox box{};
  box.line = line;
  box.left = left;
  box.top = top;
  box.right = right;
  box.bottom = bottom;
  return box;
}

// Both ends of the 20 percent band are included: with f = 20, widths from 16 to 24 pass.
bool WithinSymbolWidth(const TovanicBox& b, int32_t f) {
  const double w = Width(b);
  return w >= 0.8 * f && w <= 1.2 * f;
}

}  // namespace

// Runs a gap scan over neighbouring boxes, then a tail search behind the last one. Added boxes go
// into m_boxes at their reading position, so the order from left to right that the gap arithmetic
// relies on is kept. Each early return hands back m_status, with the boxes inserted so far left in
// place.
int32_t TovanicLayoutAnalyser::LineFindMissingSymbols(bool narrow, int32_t expectedCount,
                                                      int32_t minimumInk, bool skipGapScan,
                                                      int32_t spacing, const int32_t* expected) {
  const int32_t R = minimumInk, J = spacing;
  const auto ink = [&](const TovanicBox& b, int32_t limit) {
    return CountBlackPixels(b.left, b.top, Width(b), Height(b), limit);
  };
  // The whole search starts again after a fragment between two close neighbours is removed.
  for (;;) {
    // At least two boxes are needed for a gap to exist. This also runs after each restart, so an
    // error raised while removing a fragment ends the search here.
    if (m_status != 0 || m_count < 2) return m_status;
    const float W = ComputeAverageWidth();
    // The nominal symbol width is rounded up, less one for narrow. An average of 18.3 with J = 4
    // gives f = 19 and a pitch of 23, the numbers used in the examples below.
    const int32_t f = Trunc(std::ceil(W)) - (narrow ? 1 : 0);
    const int32_t pitch = f + J;
    bool restart = false;

    // 1. Gap scan.
    int32_t o = 0;
    // Width of the gap in front of box o when that gap was narrow, otherwise 0. Wide gaps and line
    // changes reset it, so it never describes a gap across lines.
    int32_t previousNarrow = 0;
    // Keeps the fragment rule below from removing a box the scan has just inserted, which would
    // otherwise restart the search on the same ink.
    int32_t justAdded = -1;  // position of the box the scan added last
    while (!skipGapScan && m_status == 0 && o < m_count - 1) {
      if (o == 0) {
        // In front of the first box.
        const TovanicBox B = m_boxes[0];
        // The candidate ends J pixels before B: with B.left = 60 it spans 37 to 56. A start left
        // of the image means there is no room for a whole symbol, so nothing is probed.
        const int32_t K = B.left - J - f;
        if (K >= 0 && CountBlackPixels(K, B.top, f, Height(B), R) >= R) {
          TovanicBox probe = NewBox(B.line, K, B.top, B.left - J, B.bottom);
          RefineBoxBounds(15, 10, &probe, nullptr, &B);
          // Refining may have pulled in neighbouring ink. The probe is cut back to one nominal
          // width from its left edge and refined again before the final width test.
          if (Width(probe) > 1.2 * f) {
            probe.right = probe.left + f;
            RefineBoxBounds(15, 10, &probe, nullptr, &B);
          }
          if (WithinSymbolWidth(probe, f)) {
            // Position o stays 0, so the new first box is tested the same way and several missing
            // leading symbols are found one by one, from right to left.
            if (insertBox(0, 0, B.line, probe.left, probe.top, probe.right, probe.bottom, 0.0f) != 0)
              return m_status;
            previousNarrow = 0;
            justAdded = 0;
            continue;  // the scan starts again at position 0
          }
        }
      }
      const TovanicBox B = m_boxes[o];
      const TovanicBox N = m_boxes[o + 1];
      // The distance between the end of one line and the start of the next says nothing about
      // spacing, so it is not measured.
      if (N.line != B.line) {
        previousNarrow = 0;
        ++o;
        continue;
      }
      const int32_t g = N.left - B.right;
      // From 0.8 of a pitch the gap counts as wide: 19 pixels or more for a pitch of 23.
      if (g >= 0.8 * pitch) {
        previousNarrow = 0;
        if (g >= 0.6 * f && g <= 1.4 * f) {
          // One symbol missing: ink in its place between the two.
          const int32_t u = std::min(B.right + J, m_width);
          // The slot may not run into N or past the last column. With B.right = 100 and N.left =
          // 119 it starts at 104 and is cut from 123 to 119.
          const int32_t L = std::min({u + f, m_width - 1, N.left});
          if (CountBlackPixels(u, N.top, L - u, Height(N), R) >= R) {
            if (insertBox(o + 1, 0, B.line, u, N.top, L, N.bottom, 0.0f) != 0) return m_status;
            justAdded = o + 1;
          }
          // Moves to the new box if one was inserted, so its gap to N is examined next, and
          // otherwise to N itself.
          ++o;
          continue;
        }
        if (g >= pitch) {
          // Room for more than one symbol is filled from the left, one box per turn. With B.right
          // = 100 and N.left = 150 the first probe spans 104 to 123; the remaining gap of 27 then
          // yields 127 to 146.
          const int32_t u = B.right + J;
          TovanicBox probe = NewBox(N.line, u, N.top, u + f, N.bottom);
          // Only E13B probes are trimmed and refined. For other fonts the box goes in at its
          // nominal size, with the top and bottom of N.
          if (isE13b()) {
            probe.top += 5;
            probe.bottom -= 5;
            RefineBoxBounds(15, 10, &probe, &B, nullptr);
          }
          // The bounds test uses the nominal slot, not the refined probe, and adds in 64 bits so
          // that a large u cannot overflow.
          if (u >= 0 && u < m_width && static_cast<int64_t>(u) + f < m_width &&
              ink(probe, R) >= R) {
            if (insertBox(o + 1, 0, N.line, probe.left, probe.top, probe.right, probe.bottom,
                          0.0f) != 0)
              return m_status;
            justAdded = o + 1;
            ++o;
            continue;
          }
        }
        // Nothing added: a symbol standing just before N.
        if (ink(N, R) > 0.7 * R) {
          // The probe starts as a copy of N and so carries N's line, vertical extent and other
          // fields; only left and right are moved one place to the left before refining.
          TovanicBox probe = N;
          probe.left = std::max(N.left - J - f, 0);  // clipped to the image
          probe.right = N.left - J;
          RefineBoxBounds(15, 15, &probe, nullptr, nullptr);
          if (probe.refineCount <= 3 && ink(probe, R) >= R) {
            if (insertBox(o + 1, &probe) != 0) return m_status;
            justAdded = o + 1;
            // The new box is now the right neighbour of B, so the shortened gap between them may
            // still hold another symbol.
            continue;  // position o examined again
          }
        }
        ++o;
        continue;
      }
      // Narrow gap: a fragment squeezed between two close neighbours goes.
      if (o > 0 && justAdded != o && previousNarrow + g > pitch && B.bottom > B.top) {
        // Since g is below 0.8 of a pitch here, the sum can exceed a pitch only if the gap before
        // B was narrow too, which puts P on the same line. Gaps of 12 and 13 around B add up to
        // 25, above 23, and make it a candidate.
        const TovanicBox& P = m_boxes[o - 1];
        const bool inkBefore = CountBlackPixels(P.right, B.top, B.left - P.right, Height(B), 1) > 0;
        const bool inkAfter = CountBlackPixels(B.right, B.top, N.left - B.right, Height(B), 1) > 0;
        // Ink on both sides, within B's own rows, shows that B is a piece of something wider. With
        // one side blank it stays.
        if (inkBefore && inkAfter) {
          removeBoxEntry(o);
          // The removal changes the average width, and with it f and every threshold derived from
          // it, so the scan cannot simply go on.
          restart = true;
          break;
        }
      }
      previousNarrow = g;
      ++o;
    }
    if (restart) {
      skipGapScan = false;
      continue;
    }
    if (m_status != 0) return m_status;

    // 2-3. Tail search, to the right of the last box.
    const int32_t m = Trunc(std::ceil(ComputeAverageHeight()));
    // With enough boxes already, a further one has to be convincingly recognised. With too few,
    // ink in the expected place is enough.
    if (m_count >= expectedCount) {
      for (;;) {
        // Read again on each turn, because a box accepted below becomes the last one and the next
        // probe starts behind it.
        const TovanicBox T = m_boxes[m_count - 1];
        const int32_t left = T.right + J;
        TovanicBox probe = NewBox(T.line, left, T.top, std::min(left + f, m_width - 1),
                                  std::min(T.top + m, m_height - 1));
        RefineBoxBounds(15, 10, &probe, &T, nullptr);
        if (!WithinSymbolWidth(probe, f) || ink(probe, R) < R) break;
        if (RecognizeBox(&probe, expected, -1, -1) != 0) return m_status;
        // The negated comparison also stops the search for a score that is not a number.
        if (!(probe.bestScore > 90.0f)) break;
        // Only the bounds of the probe are handed over; its recognition served as the entry test.
        if (insertBox(m_count, 0, T.line, probe.left, probe.top, probe.right, probe.bottom,
                      0.0f) != 0)
          return m_status;
      }
    } else {
      const TovanicBox T = m_boxes[m_count - 1];
      const int32_t missing = expectedCount - m_count;
      for (int32_t k = 1; k <= missing; ++k) {
        // Slots are counted from the original last box, so refinements cannot add up to a drift:
        // with T.right = 200 they start at 204, 227 and 250.
        const int64_t left = static_cast<int64_t>(T.right) + J + static_cast<int64_t>(k - 1) * pitch;
        if (!(left + f < m_width)) break;
        const TovanicBox box = NewBox(T.line, static_cast<int32_t>(left), T.top,
                                      static_cast<int32_t>(left + f),
                                      std::min(T.top + m, m_height - 1));
        // The first slot without enough ink ends the search, even if more symbols are still
        // expected, because symbols follow each other without holes.
        if (ink(box, R) < R) break;
        if (insertBox(m_count, &box) != 0) return m_status;
      }
    }
    return m_status;
  }
}

// The stages run in order on what the earlier ones left, each behind its own flag and a status
// check. Only the ink stage uses excess, and only the weak last box stage uses gapUnit.
int32_t TovanicLayoutAnalyser::TryRemoveUnexpectedSymbols(int32_t excess, int32_t gapUnit,
                                                          bool inkTest, bool weakTailTest,
                                                          bool bandTest, bool edgePass) {
  if (m_status != 0) return m_status;
  const bool e13b = isE13b();
  // A transit or on-us symbol often reads low; it is not removed for that alone.
  const auto special = [&](const TovanicBox& b) {
    return e13b && (b.bestCode == 'A' || b.bestCode == 'C');
  };

  // 1. Edge pass: one pass; true when it removed a box.
  const auto pass = [&]() -> bool {
    // Recomputed in every pass, since each removal shifts the averages.
    const float W = ComputeAverageWidth();
    const float Havg = ComputeAverageHeight();
    const int32_t last = m_count - 1;
    const TovanicBox L = m_boxes[last];
    const int32_t g = L.left - m_boxes[last - 1].right, w = Width(L);
    // A special symbol is exempt from the plain score limit only. Behind a gap of more than four
    // of its own widths it still goes below 78, or when it was refined more than once.
    if ((L.bestScore < 72.0f && !special(L)) || (L.bestScore < 78.0f && g > 4 * w) ||
        (g > 4 * w && L.refineCount > 1)) {
      removeBoxEntry(last);
      return true;
    }
    // A false result means the box is gone. Positions and averages are then out of date, so the
    // pass ends and a new one begins.
    if (!DoAggressiveCheck(last)) return true;
    // The last box survived its check.
    const TovanicBox F = m_boxes[0];
    if (F.bestScore < 72.0f && !special(F)) {
      removeBoxEntry(0);
      return true;
    }
    const int32_t gapAfter = m_boxes[1].left - F.right;
    // A first box standing apart needs 78 instead of 72, and even then has to survive the check.
    if (gapAfter > 1.5 * Width(F)) {
      if (F.bestScore < 78.0f) {
        removeBoxEntry(0);
        return true;
      }
      if (!DoAggressiveCheck(0)) return true;
    } else if (Width(F) < 0.85 * W && Height(F) < 0.7 * Havg) {
      if (!DoAggressiveCheck(0)) return true;
    }
    // Read from the array again, as F is a copy taken before the checks above.
    const TovanicBox& first = m_boxes[0];
    if (Width(first) < 0.5 * W && Height(first) > 1.2 * Havg && !DoAggressiveCheck(0)) return true;
    for (int32_t k = 1; k < m_count; ++k) {
      const TovanicBox& b = m_boxes[k];
      // Thin and tall, like a stroke: with averages of 18 by 24, narrower than 9 and higher than
      // 28.8.
      bool check = Width(b) < 0.5 * W && Height(b) > 1.2 * Havg;
      // A box isolated on both sides by more than three average widths is checked whatever its
      // shape. The last box has no right neighbour and is judged by shape alone.
      if (k + 1 < m_count && b.left - m_boxes[k - 1].right > 3.0 * W &&
          m_boxes[k + 1].left - b.right > 3.0 * W)
        check = true;
      if (check && !DoAggressiveCheck(k)) return true;
    }
    return false;
  };
  if (edgePass)
    while (m_status == 0 && m_count >= 5 && pass()) {
    }

  // 2. Weak tail group after the last wide gap.
  if (edgePass && m_status == 0 && m_count >= 4) {
    const auto score = [](const TovanicBox& b) {
      const float s1 = b.bestScore, s2 = b.secondScore;
      // A clear lead over the second candidate earns up to 15 points, a near tie costs 5. A best
      // score of 85 becomes 100 against 60, 97 against 73, 85 against 80 and 80 against 84.
      if (s1 > s2 + 10.0f) return static_cast<double>(s1) + std::min(s1 - s2, 15.0f);
      if (s1 <= s2 + 2.0f) return static_cast<double>(s1) - 5.0;
      return static_cast<double>(s1);
    };
    // Searches from the right and judges only the first wide gap it meets; the head always keeps
    // at least three boxes.
    for (int32_t i = m_count - 2; i >= 2; --i) {
      const TovanicBox& a = m_boxes[i];
      const TovanicBox& b = m_boxes[i + 1];
      if (!(b.left - a.right > 3 * std::max(Width(a), Width(b)))) continue;
      double head = 0, tail = 0;
      for (int32_t k = 0; k <= i; ++k) head += score(m_boxes[k]);
      for (int32_t k = i + 1; k < m_count; ++k) tail += score(m_boxes[k]);
      head /= i + 1;
      tail /= m_count - i - 1;
      // The tail must be weak both in itself and against the head. Means of 90 and 70 remove it,
      // since 90 exceeds 77; means of 75 and 70 do not.
      if (tail < 72.0 && head > 1.1 * tail)
        while (m_count > i + 1 && m_status == 0) removeBoxEntry(m_count - 1);
      break;
    }
  }

  // 3. Ink outliers, removed only when there are exactly as many as boxes too many.
  if (inkTest && excess >= 1 && m_status == 0) {
    std::vector<int32_t> inks;
    std::vector<char> keep;
    try {
      inks.resize(static_cast<size_t>(m_count));
      keep.assign(static_cast<size_t>(m_count), 1);
    } catch (const std::bad_alloc&) {
      return m_status = kLayoutOutOfMemory;
    }
    for (int32_t i = 0; i < m_count; ++i) {
      const TovanicBox& b = m_boxes[i];
      inks[static_cast<size_t>(i)] = CountBlackPixels(b.left, b.top, Width(b), Height(b), 0);
    }
    const TovanicBox* base = m_boxes;
    // The lambda finds a box's ink count from its address, so it works only on elements of m_boxes
    // itself, not on copies.
    const float Q = RobustMean(m_boxes, m_count, [&](const TovanicBox& b) {
      return static_cast<int64_t>(inks[static_cast<size_t>(&b - base)]);
    });
    int32_t outliers = 0;
    for (int32_t i = 0; i < m_count; ++i) {
      const double v = inks[static_cast<size_t>(i)];
      if (v < 0.6 * Q || v > 1.4 * Q) {
        keep[static_cast<size_t>(i)] = 0;
        ++outliers;
      }
    }
    // Any other number leaves it open which boxes are surplus, so none is removed: three outliers
    // with an excess of two change nothing.
    if (outliers == excess) removeUnflagged(keep);
  }

  // 4. A weak last box standing apart.
  if (weakTailTest && m_status == 0 && m_count >= 2) {
    const TovanicBox& last = m_boxes[m_count - 1];
    if (last.left - m_boxes[m_count - 2].right > 3 * gapUnit && last.bestScore < 65.0f)
      removeBoxEntry(m_count - 1);
  }

  // 5. Boxes off the line's band at both edges, when they are few.
  if (bandTest && m_status == 0 && m_count >= 11 && !MayBeSkewedLine(false)) {
    // On a skewed line tops and bottoms drift along the line, so their means would not describe a
    // band; such lines are kept out.
    int64_t heights = 0, tops = 0, bottoms = 0;
    for (int32_t i = 0; i < m_count; ++i) {
      heights += Height(m_boxes[i]);
      tops += m_boxes[i].top;
      bottoms += m_boxes[i].bottom;
    }
    const float n = static_cast<float>(m_count);
    const float meanTop = static_cast<float>(tops) / n, meanBottom = static_cast<float>(bottoms) / n;
    // Half the mean height is the tolerance: with a mean height of 24 and a mean top of 100, tops
    // outside 88 to 112 are off.
    const float v = 0.5f * (static_cast<float>(heights) / n);
    const auto topOff = [&](const TovanicBox& b) { return std::fabs(b.top - meanTop) > v; };
    const auto bottomOff = [&](const TovanicBox& b) { return std::fabs(b.bottom - meanBottom) > v; };
    int32_t k = 0;
    std::vector<char> keep;
    try {
      keep.assign(static_cast<size_t>(m_count), 1);
    } catch (const std::bad_alloc&) {
      return m_status = kLayoutOutOfMemory;
    }
    for (int32_t i = 0; i < m_count; ++i) {
      const TovanicBox& b = m_boxes[i];
      // One edge off is enough to be counted, but only a box with both edges off is marked for
      // removal.
      if (topOff(b) || bottomOff(b)) ++k;
      if (topOff(b) && bottomOff(b)) keep[static_cast<size_t>(i)] = 0;
    }
    // Many boxes off the band suggest that the band itself is wrong. One such box needs a line of
    // at least 16 boxes, two need at least 31.
    if (k > 0 && 15 * static_cast<int64_t>(k) < m_count) removeUnflagged(keep);
  }
  return m_status;
}
