// Second look at a read magnetic-ink line: what one template match per box gets wrong (boxes of
// the wrong height, two symbols in one box, a box wider than a symbol, look-alike glyphs,
// specks read as digits) is fixed with probes re-read against the templates and with ink
// probes. All rows and columns are image coordinates; pixels outside the image are white.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "vision/ocr/BoxMeasures.h"
#include "vision/ocr/TovanicLayoutAnalyser.h"

using tn::ocr::Height;
using tn::ocr::Trunc;
using tn::ocr::Width;

namespace {

bool IsDigit(int32_t c) { return c >= '0' && c <= '9'; }
bool Pair(const TovanicBox& b, int32_t x, int32_t y) {
  return (b.bestCode == x && b.secondCode == y) || (b.bestCode == y && b.secondCode == x);
}
void SwapCodes(TovanicBox& b) { std::swap(b.bestCode, b.secondCode); }
void SetCodes(TovanicBox& b, int32_t best, int32_t second) {
  b.bestCode = best;
  b.secondCode = second;
}

// A copy of a box to re-read: refine count and assembled code cleared.
TovanicBox Probe(const TovanicBox& b) {
  TovanicBox p = b;
  p.refineCount = 0;
  p.assembledCode = 0;
  return p;
}

}  // namespace

int32_t TovanicLayoutAnalyser::RefineRecognition(const int32_t* expected) {
  if (m_status != 0) return m_status;
  const bool cmc7 = isCmc7();
  const float T1 = cmc7 ? 85.0f : 75.0f, D = cmc7 ? 80.0f : 70.0f;
  const float T2 = cmc7 ? 85.0f : 75.0f, T3 = cmc7 ? 90.0f : 80.0f;
  const float W = ComputeAverageWidth();
  const float Havg = ComputeAverageHeight();
  const float Tavg = ComputeAverageTop();
  const float Bavg = ComputeAverageBottom();

  const auto reread = [&](TovanicBox& probe, int32_t scaledWidth, int32_t scaledHeight) {
    return RecognizeBox(&probe, expected, scaledWidth, scaledHeight);
  };
  // Density of a region: its ink (up to 65535) over its area.
  const auto density = [&](int32_t left, int32_t top, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0.0;
    return static_cast<double>(CountBlackPixels(left, top, width, height, 65535)) /
           (static_cast<double>(width) * static_cast<double>(height));
  };
  // Every pixel of the rectangle black.
  const auto solid = [&](int32_t left, int32_t top, int32_t width, int32_t height) {
    return CountBlackPixels(left, top, width, height, 0) == width * height;
  };

  int32_t i = 0;
  while (i < m_count) {
    // 1. Wrong height: re-fit between the neighbours' (CMC-7) or the line's top and bottom.
    {
      const TovanicBox box = m_boxes[i];
      const int32_t h = Height(box);
      if (box.bestScore < T1 && static_cast<float>(h) > Havg) {
        int32_t top, bottom;
        if (cmc7 && i > 0 && i + 1 < m_count) {
          top = (m_boxes[i - 1].top + m_boxes[i + 1].top) / 2;
          bottom = (m_boxes[i - 1].bottom + m_boxes[i + 1].bottom) / 2;
        } else {
          top = Trunc(Tavg);
          bottom = Trunc(Bavg);
        }
        if (top < bottom) {
          TovanicBox probe = Probe(box);
          probe.top = top;
          probe.bottom = bottom;
          RefineBoxBounds(0, 0, &probe, nullptr, nullptr);
          probe.refineCount = std::max(2, box.refineCount);
          const int32_t ph = Height(probe);
          if (std::abs(ph - h) >= 5 && std::fabs(static_cast<float>(ph) - Havg) <= 5.0f) {
            if (reread(probe, -1, -1) != 0) return m_status;
            if (probe.bestScore > box.bestScore + 5.0f) m_boxes[i] = probe;
          }
        }
      }
    }

    // 2. Low score: a short box at an end, two symbols in one box, a box wider than one.
    {
      const TovanicBox box = m_boxes[i];
      const int32_t w = Width(box), h = Height(box);
      if (box.bestScore < D) {
        if ((i == 0 || i == m_count - 1) && Havg > 1.25 * h) {
          removeBoxEntry(i);
          continue;
        }
        if (w > 1.5 * W && static_cast<float>(w) < 2.0f * W) {
          TovanicBox left = Probe(box);
          left.right = box.left + w / 2;
          if (reread(left, -1, -1) != 0) return m_status;
          if (left.bestScore > T2) {
            TovanicBox right = Probe(box);
            right.left = left.right;
            right.right = left.right + w / 2;
            if (reread(right, -1, -1) != 0) return m_status;
            if (right.bestScore > T2) {
              left.line = right.line = box.line;  // the halves keep the box's line
              if (insertBox(i + 1, &right) != 0) return m_status;  // the box stays unsplit
              m_boxes[i] = left;
              i += 2;
              continue;
            }
          }
        }
        if (w > 1.3 * W) {
          TovanicBox probe = Probe(box);
          probe.right = Trunc(static_cast<double>(box.left) + W);
          if (reread(probe, -1, -1) != 0) return m_status;
          if (probe.bestScore > T3) m_boxes[i] = probe;
        }
      }
    }

    // 3. E-13B look-alikes and specks.
    if (!cmc7) {
      TovanicBox& box = m_boxes[i];
      const int32_t w = Width(box), h = Height(box);
      const float fw = static_cast<float>(w), fh = static_cast<float>(h);
      bool toSpecks = false, done = false;
      // 3.1 Small look-alike digits: read again at the template's size.
      if (w > 0 && h > 0 && std::fabs(box.bestScore - box.secondScore) < 1.5f &&
          IsDigit(box.bestCode) && IsDigit(box.secondCode) && 44.0f / fh > 1.25f &&
          38.0f / fw > 1.25f) {
        const float k = 40.0f / fh;
        TovanicBox probe = Probe(box);
        if (reread(probe, Trunc(fw * k), Trunc(fh * k)) != 0) return m_status;
        if (std::fabs(probe.bestScore - probe.secondScore) > 2.0f &&
            probe.bestScore > box.bestScore)
          box = probe;
      }
      // 3.2 '1' with second '3'.
      if (box.bestCode == '1' && box.secondCode == '3') {
        if (fh / fw < 1.75f) {
          TovanicBox probe = Probe(box);
          if (reread(probe, 30, 40) != 0) return m_status;
          if (std::fabs(probe.bestScore - probe.secondScore) > 2.0f && probe.bestCode == '3')
            box = probe;
        } else {
          toSpecks = true;
        }
      }
      // 3.3 '8' with second '2' in a tall box.
      if (!toSpecks && box.bestCode == '8' && box.secondCode == '2' && fh / fw > 1.5f) {
        SetCodes(box, '2', '8');
        toSpecks = true;
      }
      // 3.4 '8' or its look-alike: an '8' has a column of ink down its left side.
      if (!toSpecks && box.bestCode == '8' &&
          (box.secondCode == '5' || (box.secondCode == '2' && fh / fw <= 1.5f)) &&
          std::fabs(box.bestScore - box.secondScore) < 5.0f && w >= 21 && h >= 21) {
        bool found = false;
        for (int32_t x = box.left + 4; x <= box.right - 5 && !found; ++x)
          found = CountBlackPixels(x, box.top + 4, 1, h, 0) >= 0.92 * h;
        if (!found) {
          SetCodes(box, box.secondCode, '8');
          toSpecks = true;
        }
      }
      // 3.5 Pairs.
      if (!toSpecks) {
        if (IsDigit(box.bestCode) && box.secondCode >= 'A' && box.secondCode <= 'D' &&
            box.assembledCode != 0) {
          SwapCodes(box);  // assembled from pieces: the special symbol
          done = true;
        } else if (Pair(box, 'C', 'D') && box.refineCount == 0 && w >= 9 && h >= 9) {
          const int32_t cw = (w - 2) / 2, rh = (h - 2) / 3;
          const double d1 = density(box.left + 1, box.top + 1, cw, rh);
          const double d2 =
              density(box.left + 1 + cw, Trunc(box.top + 1 + 2.0 * (h - 2) / 3.0), cw, rh);
          if ((d1 < 0.8 && d2 < 0.6) || (d2 < 0.1 && d1 < 0.85))
            SetCodes(box, 'C', 'D');
          else
            SetCodes(box, 'D', 'C');
        } else if (box.bestCode == 'A' && box.secondCode == 'C' && box.refineCount == 0 &&
                   w >= 9 && h >= 9) {
          const int32_t cw = (w - 2) / 3, rh = (h - 2) / 3;
          if (density(box.left + 2 * cw + 1, box.top + 2 * rh + 1, cw, rh) < 0.2)
            SetCodes(box, 'C', 'A');
        } else if (Pair(box, '8', '6') && box.refineCount == 0 && w >= 21 && h >= 21) {
          const double ratio = 28.0 / w;
          if (ratio < 0.8 || ratio > 1.2) {
            TovanicBox probe = Probe(box);
            if (reread(probe, 27, 40) != 0) return m_status;
            if (std::fabs(probe.bestScore - probe.secondScore) > 5.0f &&
                (probe.bestCode == '8' || probe.bestCode == '6'))
              box = probe;
          }
        }
      }
      // 3.6 Specks read as digits.
      if (!done && IsDigit(box.bestCode) && h <= 12 && h < 3 * w) {
        removeBoxEntry(i);
        continue;
      }
    }

    // 4. CMC-7 look-alikes.
    if (cmc7) {
      TovanicBox& box = m_boxes[i];
      const int32_t w = Width(box), h = Height(box);
      if (std::fabs(box.bestScore - box.secondScore) < 0.5f && Pair(box, '0', '#')) {
        if (i >= 2) {
          const TovanicBox& previous = m_boxes[i - 1];
          const double g = box.left - previous.right;
          if (g > 0.7 * Width(previous) && g > 0.7 * w) SetCodes(box, '#', '0');
        }
      } else if (Pair(box, '8', '6') && w >= 21 && h >= 21) {
        if (solid(box.right - 8, box.top + 5, 5, 12)) SetCodes(box, '8', '6');
      }
      if (Pair(box, '8', '9') && w >= 21 && h >= 21) {
        if (solid(box.left + 4, Trunc(box.top + 0.64f * static_cast<float>(h)), 6, 7))
          SetCodes(box, '8', '9');
      }
    }
    ++i;
  }
  return m_status;
}
