/*
 * Follows one row or column of a one-bit image from a trace's start pixel and stores the widths of
 * the alternating white and black runs, with the smallest and largest finished run of each colour.
 * Trace works on positions along and across the line, so one loop serves both directions; only the
 * way a run is measured differs. It takes the start, length limit, buffer and capacity from the
 * cTrace and clears nothing but the results of the previous trace. Restart sets that limit and
 * capacity when a trace is used again.
 */
#include "barcode/2d/pdf417/CPdf417RunTracer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "barcode/2d/pdf417/CPdf417LineWalker.h"
#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

namespace {

constexpr uint16_t kMaxRun = 0xFFFF;

// Widths saturate instead of wrapping: 65530 plus 10 pixels gives 65535, so a huge gap cannot turn
// into a narrow run.
inline void AddPixels(uint16_t& run, int64_t n) {
  run = static_cast<uint16_t>(std::min<int64_t>(static_cast<int64_t>(run) + n, kMaxRun));
}

}  // namespace

int64_t CPdf417RunTracer::RowRun(const CImage& image, int y, int64_t x, int64_t limit, bool white) {
  const unsigned char* row = image.RowAddress(y);
  const int64_t rowBytes = (static_cast<int64_t>(image.m_iWidth) + 7) / 8;
  int64_t n = 0;
  while (x < limit) {
    int bits = 0;
    uint64_t w = pdf417walk::BytesFrom(row, rowBytes, x >> 3, bits);
    const int shift = static_cast<int>(x & 7);
    w <<= shift;
    const int64_t valid = std::min<int64_t>(bits - shift, limit - x);
    if (valid <= 0) break;
    // 1 bits are white: count the leading pixels of the asked colour.
    const uint64_t other = white ? ~w : w;
    // __builtin_clzll is undefined for 0, so a word wholly of the asked colour counts as 64. The
    // comparison with valid then drops the bits shifted in at the low end, which are no pixels.
    const int64_t same = other == 0 ? 64 : __builtin_clzll(other);
    if (same < valid) return n + same;
    n += valid;
    x += valid;
  }
  return n;
}

int64_t CPdf417RunTracer::ColumnRun(const CImage& image, int x, int64_t y, int64_t limit, bool white) {
  const unsigned char mask = static_cast<unsigned char>(0x80u >> (x & 7));
  const ptrdiff_t stride = image.m_iStride;
  ptrdiff_t offset = static_cast<ptrdiff_t>(image.m_iHeight - 1 - y) * stride + (x >> 3);
  const unsigned char want = white ? mask : 0;
  int64_t n = 0;
  for (; y < limit; ++y, offset -= stride) {
    if ((image.m_pData[offset] & mask) != want) break;
    ++n;
  }
  return n;
}

void CPdf417RunTracer::Restart(cTrace& trace, unsigned char kind, int maximumLength, uint32_t capacity) {
  trace.m_ucKind = kind;
  trace.m_uiMaximumLength = static_cast<uint32_t>(maximumLength);
  trace.m_uiRunCount = 0;
  trace.m_ucFirstColour = 0;
  trace.ResetStatistics();
  trace.m_uiCapacity = capacity;
  trace.m_pRuns = trace.m_pOwnedRuns;
}

int CPdf417RunTracer::Trace(cTrace& t, const CImage& image, int step) {
  const bool horizontal = t.IsHorizontal();
  const CRoi& roi = image.m_roi;
  t.m_uiTracedLength = 0;
  t.m_uiRunCount = 0;
  t.ResetStatistics();

  const int64_t startAlong = horizontal ? t.m_iStartX : t.m_iStartY;
  const int64_t startAcross = horizontal ? t.m_iStartY : t.m_iStartX;
  const int64_t acrossEdge = horizontal ? roi.bottom : roi.right;
  // The region may reach past the bitmap, so the scan also stops at the image's own edge.
  const int64_t alongEdge = horizontal ? std::min<int64_t>(roi.right, image.m_iWidth)
                                       : std::min<int64_t>(roi.bottom, image.m_iHeight);
  auto edgeResult = [&]() -> int {
    return startAcross + step < acrossEdge ? kStatusRegionEdge : kStatusRegionUsedUp;
  };
  if (startAlong >= alongEdge || !image.Contains(t.m_iStartX, t.m_iStartY)) return edgeResult();
  if (t.m_pRuns == nullptr || t.m_uiCapacity == 0) return kStatusOk;

  bool white = !image.IsBlackPixel(t.m_iStartX, t.m_iStartY);
  t.m_ucFirstColour = white ? 1 : 0;
  uint16_t* runs = t.m_pRuns;
  runs[0] = 0;
  uint32_t runIndex = 0;
  // The limit pixel still belongs to the trace: start 10 and maximum length 100 end at pixel 110,
  // with 101 pixels traced.
  const int64_t tooLongAt = startAlong + static_cast<int64_t>(t.m_uiMaximumLength);
  auto endAt = [&](int64_t along) {
    if (horizontal) {
      t.m_iEndX = static_cast<int32_t>(along);
      t.m_iEndY = t.m_iStartY;
    } else {
      t.m_iEndX = t.m_iStartX;
      t.m_iEndY = static_cast<int32_t>(along);
    }
  };
  auto tracedTo = [&](int64_t along) { t.m_uiTracedLength = static_cast<uint32_t>(along - startAlong + 1); };

  // Row traces keep the word last read: pixels wordAt .. wordAt + wordBits - 1 of the row,
  // pixel wordAt in the highest bit (1 = white), so short runs cost a shift and a count.
  const unsigned char* row = horizontal ? image.RowAddress(t.m_iStartY) : nullptr;
  const int64_t rowBytes = (static_cast<int64_t>(image.m_iWidth) + 7) / 8;
  uint64_t word = 0;
  int64_t wordAt = 0, wordBits = 0;
  // Needs x < alongEdge to read anything and answers 0 otherwise. The word is loaded again only
  // when x leaves it, so several short runs share one load.
  auto rowRun = [&](int64_t x, bool isWhite) -> int64_t {
    int64_t n = 0;
    while (x < alongEdge) {
      if (x < wordAt || x >= wordAt + wordBits) {
        int bits = 0;
        word = pdf417walk::BytesFrom(row, rowBytes, x >> 3, bits) << (x & 7);
        wordAt = x;
        wordBits = std::min<int64_t>(bits - (x & 7), alongEdge - x);
      }
      const int64_t offset = x - wordAt, left = wordBits - offset;
      const uint64_t w = word << offset;
      const uint64_t other = isWhite ? ~w : w;
      const int64_t same = other == 0 ? 64 : __builtin_clzll(other);
      if (same < left) return n + same;
      n += left;
      x += left;
    }
    return n;
  };

  int64_t pos = startAlong;
  for (;;) {
    const int64_t same = pos >= alongEdge ? 0
                         : horizontal     ? rowRun(pos, white)
                                          : ColumnRun(image, t.m_iStartX, pos, alongEdge, white);
    if (tooLongAt < pos + same) {
      // The length limit falls inside this stretch of one colour.
      AddPixels(runs[runIndex], tooLongAt - pos + 1);
      endAt(tooLongAt);
      t.m_uiRunCount = runIndex + 1;
      tracedTo(tooLongAt);
      return kStatusTraceCut;
    }
    AddPixels(runs[runIndex], same);
    pos += same;
    if (pos >= alongEdge) {
      // The far edge: the run reaching it is not counted and the end point is not stored.
      t.m_uiTracedLength = static_cast<uint32_t>(alongEdge - startAlong);
      t.m_uiRunCount = runIndex;
      return edgeResult();
    }
    // Pixel `pos` starts a run of the other colour: the current run is finished.
    const uint16_t run = runs[runIndex];
    if (white) {
      t.m_usMinWhite = std::min(t.m_usMinWhite, run);
      t.m_usMaxWhite = std::max(t.m_usMaxWhite, run);
      // With a widest black run of 3, a white run of 24 goes on and one of 25 ends the trace. That
      // white run enters the statistics but not the run count, which still ends with the black run
      // before it.
      if (t.m_usMaxBlack != 0 && 8u * t.m_usMaxBlack < static_cast<unsigned>(t.m_usMaxWhite)) {
        endAt(pos);
        tracedTo(pos);
        return kStatusTraceCut;
      }
    } else {
      t.m_usMinBlack = std::min(t.m_usMinBlack, run);
      t.m_usMaxBlack = std::max(t.m_usMaxBlack, run);
    }
    t.m_uiRunCount = runIndex + 1;
    if (runIndex + 1 >= t.m_uiCapacity) {
      // The run array is filled: the trace ends at this pixel.
      tracedTo(pos);
      // A line that starts at or past the region's edge reports an edge status even with a full
      // buffer, here judged by the position along the line, and stores no end point.
      if (startAcross >= acrossEdge) {
        const int64_t edge = horizontal ? roi.right : roi.bottom;
        return pos + step < edge ? kStatusRegionEdge : kStatusRegionUsedUp;
      }
      endAt(pos);
      return kStatusOk;
    }
    ++runIndex;
    // Pixel pos is already known to have the new colour, so the run starts at 1 and the scan
    // resumes behind it; only the first run starts at 0.
    runs[runIndex] = 1;
    white = !white;
    // Here the limit is the first pixel of the new run, which is therefore counted as a run of one
    // pixel.
    if (pos == tooLongAt) {
      endAt(pos);
      t.m_uiRunCount = runIndex + 1;
      tracedTo(pos);
      return kStatusTraceCut;
    }
    ++pos;
  }
}

}  // namespace tnbc
