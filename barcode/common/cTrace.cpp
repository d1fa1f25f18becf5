/*
 * Measures the lengths of alternating white and black runs along rows, columns and slanted lines
 * of a one-bit image in which a set bit is white. DoTrace starts from the start point already
 * stored in the object, keeps the narrowest and widest run of each colour and can stop early at a
 * wide gap, at the maximum length or when the run array is full. HorizontalTrace, VerticalTrace
 * and DoBresenhamTrace take their start as arguments and fill the same array without those
 * statistics. DoTraceFixLength and GetWhiteRunMaxLength follow the moves of a vector and leave the
 * array alone.
 */
#include "barcode/common/cTrace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

namespace {

constexpr unsigned char kWhite = 1;
constexpr unsigned char kBlack = 0;
// Run lengths stop growing at this value instead of wrapping to 0. It also serves as the starting
// value of the minimum statistics.
constexpr uint16_t kMaxRun = 0xFFFF;

inline unsigned char ColourAt(const CImage& image, int x, int y) {
  return image.IsBlackPixel(x, y) ? kBlack : kWhite;
}

}  // namespace

cTrace::cTrace(unsigned char kind, int maximumLength, int capacity) {
  if (capacity < 0) throw CBarcodeNgException(kStatusOutOfMemory);
  m_ucKind = kind;
  m_uiMaximumLength = static_cast<uint32_t>(maximumLength);
  m_uiCapacity = static_cast<uint32_t>(capacity);
  // A capacity of 0 still allocates one entry, because calloc may answer null for zero bytes and
  // that would be taken for a lack of memory.
  m_pOwnedRuns = static_cast<uint16_t*>(
      std::calloc(capacity > 0 ? static_cast<size_t>(capacity) : 1, sizeof(uint16_t)));
  if (m_pOwnedRuns == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
  m_pRuns = m_pOwnedRuns;
  m_ucFirstColour = 0;
  ResetStatistics();
}

cTrace::~cTrace() { std::free(m_pOwnedRuns); }

// Makes the object ready for another trace, reusing its block. On failure m_pRuns becomes null,
// which the methods that use the run array test for, while m_pOwnedRuns still holds the old block
// for the destructor to free.
int cTrace::InitializeTrace(unsigned char kind, int maximumLength, int capacity) {
  m_ucKind = kind;
  m_uiMaximumLength = static_cast<uint32_t>(maximumLength);
  m_uiRunCount = 0;
  m_ucFirstColour = 0;
  ResetStatistics();
  if (capacity < 0) {
    m_pRuns = nullptr;
    return kStatusOutOfMemory;
  }
  const size_t count = capacity > 0 ? static_cast<size_t>(capacity) : 1;
  auto* grown = static_cast<uint16_t*>(std::realloc(m_pOwnedRuns, count * sizeof(uint16_t)));
  if (grown == nullptr) {
    m_pRuns = nullptr;
    return kStatusOutOfMemory;
  }
  m_pOwnedRuns = grown;
  // realloc keeps old contents and leaves any added part uninitialised, so the whole array is
  // cleared.
  std::memset(m_pOwnedRuns, 0, count * sizeof(uint16_t));
  m_uiCapacity = static_cast<uint32_t>(capacity);
  m_pRuns = m_pOwnedRuns;
  return kStatusOk;
}

// A maximum of 0 means that no run of that colour has been finished yet; UpdateTraceInfoFromPixel
// relies on this for black.
void cTrace::ResetStatistics() {
  m_usMinWhite = kMaxRun;
  m_usMaxWhite = 0;
  m_usMinBlack = kMaxRun;
  m_usMaxBlack = 0;
}

void cTrace::FinishRun(unsigned runIndex, unsigned char colour) {
  const uint16_t run = m_pRuns[runIndex];
  if (colour == kWhite) {
    m_usMinWhite = std::min(m_usMinWhite, run);
    m_usMaxWhite = std::max(m_usMaxWhite, run);
  } else {
    m_usMinBlack = std::min(m_usMinBlack, run);
    m_usMaxBlack = std::max(m_usMaxBlack, run);
  }
}

// Adds one pixel to the trace. A pixel of the same colour lengthens the open run; a change of
// colour closes that run, updates the statistics and then either ends the trace or opens the next
// run with length 1.
int cTrace::UpdateTraceInfoFromPixel(unsigned& runIndex, unsigned char& colour, int x, int y,
                                     unsigned char newColour) {
  if (newColour == colour) {
    if (m_pRuns[runIndex] != kMaxRun) ++m_pRuns[runIndex];
    return kPixelContinue;
  }
  FinishRun(runIndex, colour);
  // The test compares the widest runs so far, including the white one just closed. With a widest
  // black run of 4, a white run of 32 passes and one of 33 ends the trace. White before the first
  // black run cannot trigger it, since m_usMaxBlack is still 0.
  if (colour == kWhite && m_usMaxBlack != 0 &&
      8u * m_usMaxBlack < static_cast<unsigned>(m_usMaxWhite)) {
    m_iEndX = x;
    m_iEndY = y;
    return kPixelGap;
  }
  ++m_uiRunCount;
  // The closed run is counted before the room is checked, so with a capacity of 5 the trace stops
  // when the fifth run ends, with all five runs complete and counted.
  if (m_uiRunCount >= m_uiCapacity || runIndex + 1 >= m_uiCapacity) return kPixelCapacity;
  ++runIndex;
  m_pRuns[runIndex] = 1;
  colour = newColour;
  return kPixelContinue;
}

int cTrace::ProcessCurrentPixel(unsigned& runIndex, unsigned char& colour,
                                const unsigned char* byte, int x, int y, unsigned char mask) {
  const unsigned char newColour = (*byte & mask) != 0 ? kWhite : kBlack;
  const int result = UpdateTraceInfoFromPixel(runIndex, colour, x, y, newColour);
  if (result != kPixelContinue) return result;
  ++m_uiTracedLength;
  // With a maximum of 100 the 101st pixel ends the trace. It is already part of the open run,
  // which is therefore counted here although it never went through FinishRun.
  if (m_uiTracedLength > m_uiMaximumLength) {
    m_iEndX = x;
    m_iEndY = y;
    ++m_uiRunCount;
    return kPixelTooLong;
  }
  return kPixelContinue;
}

// Walks from the stored start point towards the far edge of the region. step does not affect the
// walk; it only decides the edge result, which tells whether a further trace step pixels across
// would still lie in the region: with a bottom edge of 100 and a step of 10, row 80 gives
// kStatusRegionEdge and row 90 gives kStatusRegionUsedUp.
int cTrace::DoTrace(const CImage& image, int step, const CWhiteBands* bands) {
  const bool horizontal = IsHorizontal();
  const CRoi& roi = image.m_roi;
  m_uiTracedLength = 0;
  m_uiRunCount = 0;
  ResetStatistics();

  const int64_t startAlong = horizontal ? m_iStartX : m_iStartY;
  const int64_t startAcross = horizontal ? m_iStartY : m_iStartX;
  const int64_t acrossEdge = horizontal ? roi.bottom : roi.right;
  // The walk ends at the region's far edge, and never runs past the image.
  const int64_t alongEdge = horizontal ? std::min<int64_t>(roi.right, image.m_iWidth)
                                       : std::min<int64_t>(roi.bottom, image.m_iHeight);
  auto edgeResult = [&]() -> int {
    return startAcross + step < acrossEdge ? kStatusRegionEdge : kStatusRegionUsedUp;
  };
  if (startAlong >= alongEdge || !image.Contains(m_iStartX, m_iStartY)) return edgeResult();
  if (m_pRuns == nullptr || m_uiCapacity == 0) return kStatusOk;

  m_ucFirstColour = ColourAt(image, m_iStartX, m_iStartY);
  // The first run starts at 0 because the loop counts the start pixel itself; later runs start at
  // 1 for the pixel that opened them.
  m_pRuns[0] = 0;
  unsigned runIndex = 0;
  unsigned char colour = m_ucFirstColour;
  const unsigned char* byte = image.RowAddress(m_iStartY) + (m_iStartX >> 3);
  // The leftmost pixel of a byte is its highest bit: x = 13 lies in byte 1 under mask 0x04.
  unsigned char mask = static_cast<unsigned char>(0x80u >> (m_iStartX & 7));
  int x = m_iStartX;
  int y = m_iStartY;
  const bool overBands = bands != nullptr && !horizontal;
  for (int64_t along = startAlong; along < alongEdge; ++along) {
    // A pixel of the current run's colour within the length lengthens the run (most pixels
    // of a trace): what ProcessCurrentPixel does with it, without the call. In a white run
    // down a column, so do the white pixels to the end of the band (or of the walk, or as
    // many as the length takes): the walk goes on from the last of them.
    if (overBands && colour == kWhite && m_uiTracedLength < m_uiMaximumLength &&
        bands->White(x, y)) {
      // Example: at row 40, with the band ending at row 47, the edge at 100 and 5 pixels of length
      // left, min(8, 5) = 5 pixels are taken at once.
      const int64_t pixels =
          std::min<int64_t>(std::min<int64_t>(alongEdge - 1, CWhiteBands::BandLast(y)) - along + 1,
                            m_uiMaximumLength - m_uiTracedLength);
      m_pRuns[runIndex] =
          static_cast<uint16_t>(std::min<int64_t>(kMaxRun, m_pRuns[runIndex] + pixels));
      m_uiTracedLength += static_cast<uint32_t>(pixels);
      // One less than the pixels taken, because the step at the end of the loop body and the
      // loop's own increment move on from the last of them.
      along += pixels - 1;
      y = static_cast<int>(along);
      byte = image.RowAddress(y) + (x >> 3);
    } else if (((*byte & mask) != 0 ? kWhite : kBlack) == colour &&
               m_uiTracedLength < m_uiMaximumLength) {
      if (m_pRuns[runIndex] != kMaxRun) ++m_pRuns[runIndex];
      ++m_uiTracedLength;
    } else if (const int result = ProcessCurrentPixel(runIndex, colour, byte, x, y, mask);
               result != kPixelContinue) {
      // The pixel that stopped the walk is included in the length.
      m_uiTracedLength = static_cast<uint32_t>(along - startAlong + 1);
      // For a gap or an excess length the end point has already been stored by the method that
      // detected it.
      if (result != kPixelCapacity) return kStatusTraceCut;
      // The run array is filled: the trace ends at this pixel.
      if (startAcross >= acrossEdge) {
        const int64_t position = horizontal ? x : y;
        const int64_t edge = horizontal ? roi.right : roi.bottom;
        return position + step < edge ? kStatusRegionEdge : kStatusRegionUsedUp;
      }
      // The end point is the first pixel after the last stored run.
      m_iEndX = x;
      m_iEndY = y;
      return kStatusOk;
    }
    if (horizontal) {
      ++x;
      mask = static_cast<unsigned char>(mask >> 1);
      if (mask == 0) {
        mask = 0x80;
        ++byte;
      }
    } else if (along + 1 < alongEdge) {
      // The step is taken only when another row follows, so the pointer stays within the image's
      // rows.
      ++y;
      byte -= image.m_iStride;  // rows are stored bottom-up
    }
  }
  // The far edge: the run reaching it is not counted and the end point is not stored.
  m_uiTracedLength = static_cast<uint32_t>(alongEdge - startAlong);
  // runIndex is the index of the open run and so equals the number of finished ones: if the third
  // run touches the edge, the count is 2. That run is missing from the minimum and maximum as
  // well.
  m_uiRunCount = runIndex;
  return edgeResult();
}

// Adds a pixel to the open run or starts a new one. On false the array is full and the pixel has
// not been recorded, so the caller must not count it.
bool cTrace::AppendToRuns(unsigned char pixel, unsigned char& colour, unsigned& runIndex) {
  if (pixel == colour) {
    if (m_pRuns[runIndex] != kMaxRun) ++m_pRuns[runIndex];
    return true;
  }
  if (runIndex + 1 >= m_uiCapacity) return false;
  m_pRuns[++runIndex] = 1;
  colour = pixel;
  return true;
}

// The row comes before the column here, whereas VerticalTrace takes x first.
void cTrace::HorizontalTrace(const CImage& image, unsigned y, unsigned x,
                             unsigned maximumLength) {
  m_iStartX = static_cast<int32_t>(x);
  m_iStartY = static_cast<int32_t>(y);
  m_iEndY = m_iStartY;
  m_iEndX = m_iStartX;
  m_uiRunCount = 0;
  m_uiTracedLength = 0;
  if (m_pRuns == nullptr || m_uiCapacity == 0) return;
  m_pRuns[0] = 0;
  // The comparisons come first so that a value too large for int is not turned into a negative
  // coordinate by the casts.
  const bool inside = x < static_cast<unsigned>(INT32_MAX) && y < static_cast<unsigned>(INT32_MAX) &&
                      image.Contains(static_cast<int>(x), static_cast<int>(y));
  m_ucFirstColour = inside ? ColourAt(image, static_cast<int>(x), static_cast<int>(y)) : kWhite;
  const int64_t edge = std::min<int64_t>(image.m_roi.right, image.m_iWidth);
  if (!inside || static_cast<int64_t>(x) >= edge) {
    // A start outside the image or past the region's edge yields one run of length 0.
    m_uiRunCount = 1;
    return;
  }
  // A maximum length of 0 is treated as 1, so the start pixel is always read.
  const uint64_t limit = std::max(maximumLength, 1u);
  const unsigned char* row = image.RowAddress(static_cast<int>(y));
  unsigned runIndex = 0;
  unsigned char colour = m_ucFirstColour;
  uint64_t read = 0;
  int64_t px = x;
  bool full = false;
  for (; read < limit && px < edge; ++read, ++px) {
    const unsigned char c = (row[px >> 3] & (0x80u >> (px & 7))) != 0 ? kWhite : kBlack;
    if (!AppendToRuns(c, colour, runIndex)) {
      full = true;
      break;
    }
  }
  m_uiTracedLength = static_cast<uint32_t>(read);
  m_uiRunCount = runIndex + 1;
  if (full) {
    // The end point depends on why the loop stopped: on a full array it is the first pixel that
    // found no room, at the length limit the last pixel read (x = 10 and limit 5 give 14), and
    // otherwise the region's right edge, which lies past the last pixel read.
    m_iEndX = static_cast<int32_t>(px);
  } else if (read == limit) {
    m_iEndX = static_cast<int32_t>(static_cast<int64_t>(x) + static_cast<int64_t>(limit) - 1);
  } else {
    m_iEndX = image.m_roi.right;
  }
}

void cTrace::VerticalTrace(const CImage& image, unsigned x, unsigned y, unsigned maximumLength) {
  m_iStartX = static_cast<int32_t>(x);
  m_iStartY = static_cast<int32_t>(y);
  m_iEndX = m_iStartX;
  m_iEndY = m_iStartY;
  m_uiRunCount = 0;
  m_uiTracedLength = 0;
  if (m_pRuns == nullptr || m_uiCapacity == 0) return;
  m_pRuns[0] = 0;
  const bool inside = x < static_cast<unsigned>(INT32_MAX) && y < static_cast<unsigned>(INT32_MAX) &&
                      image.Contains(static_cast<int>(x), static_cast<int>(y));
  m_ucFirstColour = inside ? ColourAt(image, static_cast<int>(x), static_cast<int>(y)) : kWhite;
  const int64_t edge = std::min<int64_t>(image.m_roi.bottom, image.m_iHeight);
  if (!inside || static_cast<int64_t>(y) >= edge) {
    m_uiRunCount = 1;
    return;
  }
  const uint64_t limit = std::max(maximumLength, 1u);
  const unsigned char* byte = image.RowAddress(static_cast<int>(y)) + (x >> 3);
  // The column stays the same, so the mask is fixed and only the byte pointer moves from row to
  // row.
  const unsigned char mask = static_cast<unsigned char>(0x80u >> (x & 7));
  unsigned runIndex = 0;
  unsigned char colour = m_ucFirstColour;
  uint64_t read = 0;
  int64_t py = y;
  bool full = false;
  for (; read < limit && py < edge; ++read, ++py) {
    // Moving before the read, and not for the first pixel, keeps the pointer from stepping beyond
    // the last row that is read.
    if (read > 0) byte -= image.m_iStride;  // rows are stored bottom-up
    const unsigned char c = (*byte & mask) != 0 ? kWhite : kBlack;
    if (!AppendToRuns(c, colour, runIndex)) {
      full = true;
      break;
    }
  }
  m_uiTracedLength = static_cast<uint32_t>(read);
  m_uiRunCount = runIndex + 1;
  if (full) {
    m_iEndY = static_cast<int32_t>(py);
  } else if (read == limit) {
    m_iEndY = static_cast<int32_t>(static_cast<int64_t>(y) + static_cast<int64_t>(limit) - 1);
  } else {
    m_iEndY = image.m_roi.bottom;
  }
}

// Picks the two moves a Bresenham walk alternates between: the straight one along the longer axis
// and the diagonal one that also advances the shorter axis. y grows downwards, and equal distances
// count as horizontal. From (0, 0) to (3, -5) the moves are kUp and kRightUp.
void cTrace::GetMoves(int x1, int y1, int x2, int y2, CImagePixel::MOVE& mainMove,
                      CImagePixel::MOVE& diagonalMove) {
  const int64_t dx = static_cast<int64_t>(x2) - x1;
  const int64_t dy = static_cast<int64_t>(y2) - y1;
  if (std::llabs(dx) < std::llabs(dy)) {
    if (dy <= 0) {
      mainMove = CImagePixel::kUp;
      diagonalMove = dx <= 0 ? CImagePixel::kLeftUp : CImagePixel::kRightUp;
    } else {
      mainMove = CImagePixel::kDown;
      diagonalMove = dx <= 0 ? CImagePixel::kLeftDown : CImagePixel::kRightDown;
    }
  } else if (dy <= 0) {
    mainMove = dx <= 0 ? CImagePixel::kLeft : CImagePixel::kRight;
    diagonalMove = dx <= 0 ? CImagePixel::kLeftUp : CImagePixel::kRightUp;
  } else {
    mainMove = dx <= 0 ? CImagePixel::kLeft : CImagePixel::kRight;
    diagonalMove = dx <= 0 ? CImagePixel::kLeftDown : CImagePixel::kRightDown;
  }
}

// Numbers the eight 45-degree sectors counter-clockwise as seen on screen, starting with 0 just
// above the rightward direction, by the same comparisons as GetMoves. An offset of (10, -3) gives
// 0 and (-3, 10) gives 5; two equal points give 3.
int cTrace::GetQuadrant(int x1, int y1, int x2, int y2) {
  const int64_t dx = static_cast<int64_t>(x2) - x1;
  const int64_t dy = static_cast<int64_t>(y2) - y1;
  if (std::llabs(dx) < std::llabs(dy)) {
    if (dy <= 0) return dx <= 0 ? 2 : 1;
    return dx <= 0 ? 5 : 6;
  }
  if (dy <= 0) return dx <= 0 ? 3 : 0;
  return dx <= 0 ? 4 : 7;
}

// Writes the runs between two points, both included. Only the run array and the run count change;
// the stored start, end, first colour and traced length keep their earlier values.
void cTrace::DoBresenhamTrace(const CImage& image, int x1, int y1, int x2, int y2) {
  m_uiRunCount = 0;
  if (m_pRuns == nullptr || m_uiCapacity == 0 || !image.Contains(x1, y1)) return;
  CImagePixel::MOVE mainMove;
  CImagePixel::MOVE diagonalMove;
  GetMoves(x1, y1, x2, y2, mainMove, diagonalMove);
  const int64_t adx = std::llabs(static_cast<int64_t>(x2) - x1);
  const int64_t ady = std::llabs(static_cast<int64_t>(y2) - y1);
  const int64_t minor = std::min(adx, ady);
  const int64_t major = std::max(adx, ady);
  const int64_t xMin = std::min(x1, x2), xMax = std::max(x1, x2);
  const int64_t yMin = std::min(y1, y2), yMax = std::max(y1, y2);
  // The sign of error selects the move. For an offset of (5, 2) it runs -1, 3, -3, 1, -5, which
  // gives straight, diagonal, straight, diagonal, straight: five steps, two of them diagonal.
  int64_t error = 2 * minor - major;
  CImagePixel cursor(image, static_cast<uint32_t>(x1), static_cast<uint32_t>(y1));
  unsigned char colour = cursor.Colour();
  uint32_t length = 0;
  for (;;) {
    const unsigned char c = cursor.Colour();
    if (c == colour) {
      ++length;
    } else {
      // The caller sizes the array for the whole line; a full array ends the walk.
      if (m_uiRunCount >= m_uiCapacity) return;
      m_pRuns[m_uiRunCount++] = static_cast<uint16_t>(std::min<uint32_t>(length, kMaxRun));
      colour = c;
      length = 1;
    }
    const bool useMain = error < 1;
    error += useMain ? 2 * minor : 2 * (minor - major);
    if (!cursor.Move(useMain ? mainMove : diagonalMove)) break;
    const int64_t x = cursor.X();
    const int64_t y = cursor.Y();
    // There is no step counter: the walk ends with the first move that leaves the box spanned by
    // the two points, after the end pixel has been counted.
    if (x < xMin || x > xMax || y < yMin || y > yMax) break;
  }
  if (m_uiRunCount < m_uiCapacity) {
    m_pRuns[m_uiRunCount++] = static_cast<uint16_t>(std::min<uint32_t>(length, kMaxRun));
  }
}

// Makes up to steps moves and answers whether all of them succeeded. m_uiRunCount holds the number
// of colour changes here, not of runs: white, white, black, white gives 2. m_uiTracedLength counts
// moves, so the start pixel is not in it.
bool cTrace::DoTraceFixLength(unsigned x, unsigned y, unsigned steps, const CImage& image,
                              const CBresenhamVector& vector) {
  m_iStartX = static_cast<int32_t>(x);
  m_iStartY = static_cast<int32_t>(y);
  m_iEndX = m_iStartX;
  m_iEndY = m_iStartY;
  m_uiTracedLength = 0;
  m_uiRunCount = 0;
  if (x >= static_cast<unsigned>(INT32_MAX) || y >= static_cast<unsigned>(INT32_MAX) ||
      !image.Contains(static_cast<int>(x), static_cast<int>(y))) {
    return false;
  }
  CImagePixel cursor(image, x, y);
  unsigned char previous = cursor.Colour();
  bool completed = true;
  for (unsigned i = 0; i < steps; ++i) {
    if (!cursor.Move(vector.GetMove(i))) {
      completed = false;
      break;
    }
    const unsigned char c = cursor.Colour();
    if (c != previous) ++m_uiRunCount;
    previous = c;
    ++m_uiTracedLength;
  }
  m_iEndX = static_cast<int32_t>(cursor.X());
  m_iEndY = static_cast<int32_t>(cursor.Y());
  return completed;
}

unsigned cTrace::GetWhiteRunMaxLength(unsigned x, unsigned y, unsigned steps, const CImage& image,
                                      const CBresenhamVector& vector) {
  if (steps == 0 || x >= static_cast<unsigned>(INT32_MAX) ||
      y >= static_cast<unsigned>(INT32_MAX) ||
      !image.Contains(static_cast<int>(x), static_cast<int>(y))) {
    return 0;
  }
  CImagePixel cursor(image, x, y);
  unsigned longest = 0;
  unsigned current = 0;
  for (unsigned examined = 0; examined < steps;) {
    if (cursor.IsBlack()) {
      current = 0;
    } else {
      ++current;
      longest = std::max(longest, current);
    }
    ++examined;
    // steps is a number of pixels, so one move fewer is made: 4 pixels use moves 0 to 2. If a move
    // fails, the longest run found up to there is the answer.
    if (examined == steps || !cursor.Move(vector.GetMove(examined - 1))) break;
  }
  return longest;
}

// Describes the part of this trace that covers runCount runs from firstRun on. Positions come from
// summing run lengths; the lengths themselves are not copied to other. With runs 4, 2, 3, 5 from x
// = 10, firstRun 1 and runCount 2 give a start of 14 and an end of 19, the pixel after the last
// run, and a traced length of 6.
void cTrace::GetSmallerTrace(cTrace& other, int firstRun, int runCount, unsigned char kind) const {
  const int64_t capacity = m_uiCapacity;
  // The range is clamped to the array in 64 bits, so the sum of firstRun and runCount cannot
  // overflow and the loops stay within the allocated entries.
  const int64_t first = std::clamp<int64_t>(firstRun, 0, capacity);
  const int64_t last = std::clamp<int64_t>(static_cast<int64_t>(first) + std::max(runCount, 0), 0,
                                           capacity);
  int64_t before = 0;
  int64_t inside = 0;
  if (m_pRuns != nullptr) {
    for (int64_t i = 0; i < first; ++i) before += m_pRuns[i];
    for (int64_t i = first; i < last; ++i) inside += m_pRuns[i];
  }
  if (kind == c_ucHorizontal) {
    other.m_ucKind = c_ucHorizontal;
    other.m_iStartX = static_cast<int32_t>(m_iStartX + before);
    other.m_iEndX = static_cast<int32_t>(other.m_iStartX + inside);
    other.m_iStartY = m_iStartY;
    other.m_iEndY = m_iEndY;
    other.m_uiTracedLength = static_cast<uint32_t>(other.m_iEndX - other.m_iStartX + 1);
  } else {
    other.m_ucKind = c_ucVertical;
    other.m_iStartY = static_cast<int32_t>(m_iStartY + before);
    other.m_iEndY = static_cast<int32_t>(other.m_iStartY + inside);
    other.m_iStartX = m_iStartX;
    other.m_iEndX = m_iEndX;
    other.m_uiTracedLength = static_cast<uint32_t>(other.m_iEndY - other.m_iStartY + 1);
  }
  other.m_uiRunCount = static_cast<uint32_t>(runCount);
}

}  // namespace tnbc
