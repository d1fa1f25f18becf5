/*
 * Finds seven-run bar patterns on rows or columns and stores each accepted one as a patch code
 * record in the scanner. FindPatchCodes reads a line into alternating run lengths and puts each
 * group that starts with a bar through tests for size, type, quiet zone and surroundings. Follow
 * then traces the group over further lines, and the first and last trace supply the four corners.
 * ReadLineRuns serves both steps, and both axes share the code through Axes. Storing also hands
 * the image on for the removal of the code, so the image is not constant here.
 */
#include "barcode/1d/patch/CPatchCodeDetector.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "barcode/1d/BarcodeRecords.h"
#include "barcode/1d/patch/CPatchcodePatternReader.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CBarcodePosition.h"
#include "barcode/common/CCopyBarcode.h"

namespace tnbc {

namespace {

constexpr unsigned kRuns = CPatchcodePatternReader::c_uiPatchCodeRunsCount;

// The sum needs 32 bits, since seven runs of up to 65535 pixels do not fit into 16.
uint32_t Sum7(const uint16_t* runs) {
  uint32_t s = 0;
  for (unsigned i = 0; i < kRuns; ++i) s += runs[i];
  return s;
}

// First position in [x, end) of a row whose pixel is not of the colour `black`; end if none.
// Whole bytes of that colour are skipped at once.
int64_t NextChange(const unsigned char* row, int64_t x, int64_t end, bool black) {
  // A cleared bit is black, so a fully black byte is 0x00 and a fully white one 0xFF.
  const unsigned char same = black ? 0x00 : 0xFF;
  while (x < end) {
    if ((x & 7) == 0 && x + 8 <= end && row[x >> 3] == same) {
      x += 8;
      continue;
    }
    const bool pixelBlack = (row[x >> 3] & (0x80u >> (x & 7))) == 0;
    if (pixelBlack != black) return x;
    ++x;
  }
  return end;
}

// The scan geometry of one search: along is x for rows, y for columns.
struct Axes {
  bool horizontal;
  CRoi roi;
  // Near and far are inclusive, which is why line lengths are computed as far - near + 1.
  int64_t AlongNear() const { return horizontal ? roi.left : roi.top; }
  int64_t AlongFar() const { return horizontal ? roi.right : roi.bottom; }
  int64_t AcrossNear() const { return horizontal ? roi.top : roi.left; }
  int64_t AcrossFar() const { return horizontal ? roi.bottom : roi.right; }
  int32_t X(int64_t along, int64_t across) const {
    return static_cast<int32_t>(horizontal ? along : across);
  }
  int32_t Y(int64_t along, int64_t across) const {
    return static_cast<int32_t>(horizontal ? across : along);
  }
  int64_t Along(int64_t x, int64_t y) const { return horizontal ? x : y; }
  int64_t Across(int64_t x, int64_t y) const { return horizontal ? y : x; }
};

// A trace holding seven runs from `along` on the line `across`.
void SetGroup(cTrace& trace, const Axes& a, const uint16_t* runs, int64_t along, int64_t across) {
  for (unsigned i = 0; i < kRuns; ++i) trace.m_pRuns[i] = runs[i];
  trace.m_uiRunCount = kRuns;
  // Zero stands for black: groups are taken from a bar onwards.
  trace.m_ucFirstColour = 0;
  // The end is the last pixel of the group itself: a start of 100 and a sum of 60 give 159.
  const int64_t end = along + Sum7(runs) - 1;
  trace.m_iStartX = a.X(along, across);
  trace.m_iStartY = a.Y(along, across);
  trace.m_iEndX = a.X(end, across);
  trace.m_iEndY = a.Y(end, across);
}

// Returns true when enough lines repeat the type. lastTrace then holds the last matching line,
// which need not be a good one, and goodLines is a separate count that the caller tests as well.
bool Follow(cTrace& lastTrace, unsigned& goodLines, const CImage& image, const cTrace& firstTrace,
            unsigned type, int spacing, bool horizontal) {
  const Axes a{horizontal, image.m_roi};
  goodLines = 0;
  const int64_t step = spacing > 0 ? spacing : 1;
  int64_t base = a.Along(firstTrace.m_iStartX, firstTrace.m_iStartY);
  // Both ends are inclusive, hence the 1. Leaving it out would make the first window a pixel
  // short.
  int64_t groupLength = a.Along(firstTrace.m_iEndX, firstTrace.m_iEndY) - base + 1;
  int64_t line = a.Across(firstTrace.m_iStartX, firstTrace.m_iStartY) + step;
  if (line >= a.AcrossFar()) return false;
  const int64_t lineLength = a.AlongFar() - a.AlongNear() + 1;
  std::vector<uint16_t> runs(CPatchCodeDetector::c_uiMaxRuns);
  std::vector<uint16_t> full(CPatchCodeDetector::c_uiMaxRuns);
  unsigned matching = 0, misses = 0;
  for (; line <= a.AcrossFar(); line += step) {
    // The window leaves one step of room on either side for slanted bars. With base 200, a group
    // of 70 pixels and a step of 4, it covers 196 to 273 around the group at 200 to 269.
    const int64_t from = std::max(base - step, a.AlongNear());
    const int64_t length = groupLength + 2 * step;
    // A window reaching the region's far edge ends the walk.
    if (from + length - 1 >= a.AlongFar()) break;
    bool firstBlack = false;
    const unsigned n = CPatchCodeDetector::ReadLineRuns(
        image, horizontal, static_cast<int32_t>(line), static_cast<int32_t>(from),
        static_cast<int32_t>(length), runs.data(), CPatchCodeDetector::c_uiMaxRuns, firstBlack);
    int64_t found = -1;
    int64_t position = from;
    for (unsigned i = 0; i < n; ++i) {
      // Runs alternate in colour, so the index and the first colour are enough to tell a bar from
      // a space.
      const bool black = (i % 2 == 0) == firstBlack;
      // A run has to follow the group inside the window; otherwise the last bar could be cut off
      // by the window's end and have a false width.
      if (black && i + kRuns < n &&
          CPatchcodePatternReader::GetPatchType(runs.data() + i, kRuns, 0) == type) {
        found = i;
        break;
      }
      position += runs[i];
    }
    if (found < 0) {
      // Counts misses in a row, as a match sets them back to zero. A few damaged lines are bridged
      // without moving the window.
      if (++misses > CPatchCodeDetector::c_uiMaximumDifferrentTraces) break;
      continue;
    }
    ++matching;
    misses = 0;
    SetGroup(lastTrace, a, runs.data() + found, position, line);
    // The length follows each matching line, while base moves only on good lines, so a doubtful
    // match cannot pull the window away.
    groupLength = Sum7(runs.data() + found);
    // Good line: on the whole line the group begins at a run and has its quiet zones.
    bool fullFirstBlack = false;
    const unsigned fullCount = CPatchCodeDetector::ReadLineRuns(
        image, horizontal, static_cast<int32_t>(line), static_cast<int32_t>(a.AlongNear()),
        static_cast<int32_t>(lineLength), full.data(), CPatchCodeDetector::c_uiMaxRuns,
        fullFirstBlack);
    // The window may begin in the middle of a bar, whose visible part then looks like a full first
    // run. No run of the whole line starts at that position, so the index is -1 and the line is
    // not good.
    const int index = CPatchCodeDetector::GetStartIndex(
        full.data(), fullCount, static_cast<int>(position - a.AlongNear()));
    if (index >= 0 && CPatchCodeDetector::VerifyQuietZone(full.data(), fullCount,
                                                          static_cast<unsigned>(index), type)) {
      ++goodLines;
      base = position;
    }
  }
  return matching >= CPatchCodeDetector::c_uiMinimumSimilarTraces;
}

// Gives kStatusOk in every case; what was found shows in the scanner's patchCount.
int32_t FindPatchCodes(c1DBarcodeScanner& scanner, CImage& image, bool horizontal) {
  const Axes a{horizontal, image.m_roi};
  // An empty region has no lines to read and counts as success.
  if (a.AlongFar() < a.AlongNear() || a.AcrossFar() < a.AcrossNear()) return kStatusOk;
  const int64_t step = scanner.scanStep > 0 ? scanner.scanStep : 1;
  const int64_t lineLength = a.AlongFar() - a.AlongNear() + 1;
  std::vector<uint16_t> runs(CPatchCodeDetector::c_uiMaxRuns);
  std::vector<int64_t> starts(CPatchCodeDetector::c_uiMaxRuns);
  cTrace first(horizontal ? cTrace::c_ucHorizontal : cTrace::c_ucVertical, 0, kRuns);
  cTrace last(horizontal ? cTrace::c_ucHorizontal : cTrace::c_ucVertical, 0, kRuns);
  for (int64_t across = a.AcrossNear(); across <= a.AcrossFar(); across += step) {
    bool firstBlack = false;
    const unsigned n = CPatchCodeDetector::ReadLineRuns(
        image, horizontal, static_cast<int32_t>(across), static_cast<int32_t>(a.AlongNear()),
        static_cast<int32_t>(lineLength), runs.data(), CPatchCodeDetector::c_uiMaxRuns,
        firstBlack);
    int64_t position = a.AlongNear();
    for (unsigned i = 0; i < n; ++i) {
      // Start positions are kept for each run so that a group's place is known without adding up
      // the runs again.
      starts[i] = position;
      position += runs[i];
    }
    // Starts at the first black run and moves by two to stay on bars. The bound asks for a run
    // after the group, so the last bar is not cut off by the end of the line.
    for (unsigned k = firstBlack ? 0 : 1; k + kRuns < n; k += 2) {
      const uint16_t* group = runs.data() + k;
      // The cheap module test before the classification (both must pass).
      if (CPatchCodeDetector::GetAverageModule(runs.data(), n, k, 0) <
          CPatchCodeDetector::c_dMinModuleSize) {
        continue;
      }
      const unsigned type = CPatchcodePatternReader::GetPatchType(group, kRuns, 0);
      if (type == 0) continue;
      if (!CPatchCodeDetector::VerifyQuietZone(runs.data(), n, k, type)) continue;
      // Seven runs in the middle of a longer linear barcode can look like a patch code; the
      // neighbouring runs tell them apart.
      if (CPatchCodeDetector::CouldBePartOf1DBarcode(runs.data(), n, k)) continue;
      SetGroup(first, a, group, starts[k], across);
      unsigned goodLines = 0;
      const bool followed =
          horizontal ? CPatchCodeDetector::FindLastTraceOverTheHorizontalBarcode(
                           last, goodLines, image, first, type, scanner.traceSpacing)
                     : CPatchCodeDetector::FindLastTraceOverTheVerticalBarcode(
                           last, goodLines, image, first, type, scanner.traceSpacing);
      // Repeating the type is not enough: at least eight lines must also have passed the quiet
      // zone test on the whole line.
      if (!followed || goodLines < 8) continue;
      const int64_t width = Sum7(group);
      const int64_t height =
          a.Across(last.m_iStartX, last.m_iStartY) - a.Across(first.m_iStartX, first.m_iStartY);
      // A group is dropped only when it is both narrow and too low for its width. A wide one is
      // kept whatever its height.
      if (!(width > CPatchCodeDetector::c_iMinPatchcodeWidth ||
            static_cast<double>(height) >
                CPatchCodeDetector::c_dMinHeighWidthRatio * static_cast<double>(width))) {
        continue;
      }
      // A full array stores nothing more (and no error is reported).
      CPatchCodeDetector::CopyPatchCodeToScanner(scanner, image, first, last, type);
    }
  }
  return kStatusOk;
}

}  // namespace

// Returns the number of runs written, which alternate in colour from firstBlack on. The window is
// cut to the image, and one that lies outside gives 0. When capacity is reached the rest of the
// line is left out.
unsigned CPatchCodeDetector::ReadLineRuns(const CImage& image, bool horizontal, int32_t across,
                                          int32_t from, int32_t length, uint16_t* runs,
                                          unsigned capacity, bool& firstBlack) {
  firstBlack = false;
  const int64_t size = horizontal ? image.m_iWidth : image.m_iHeight;
  const int64_t other = horizontal ? image.m_iHeight : image.m_iWidth;
  if (capacity == 0 || across < 0 || across >= other) return 0;
  const int64_t begin = std::max<int64_t>(from, 0);
  const int64_t end = std::min<int64_t>(static_cast<int64_t>(from) + std::max(length, 0), size);
  if (begin >= end) return 0;
  unsigned count = 0;
  const auto push = [&](int64_t run) {
    // Long runs are held at 65535, as a plain cast would wrap: 70000 would become 4464.
    runs[count++] = static_cast<uint16_t>(std::min<int64_t>(run, 0xFFFF));
  };
  if (horizontal) {
    const unsigned char* row = image.RowAddress(across);
    bool black = (row[begin >> 3] & (0x80u >> (begin & 7))) == 0;
    firstBlack = black;
    int64_t x = begin;
    while (x < end && count < capacity) {
      const int64_t next = NextChange(row, x, end, black);
      push(next - x);
      x = next;
      black = !black;
    }
    return count;
  }
  const unsigned char mask = static_cast<unsigned char>(0x80u >> (across & 7));
  // As rows further down lie at lower addresses, the pointer starts at the first row and loses one
  // stride per line. The bit within the byte stays the same for the whole column.
  const unsigned char* byte = image.RowAddress(static_cast<int>(begin)) + (across >> 3);
  bool black = (*byte & mask) == 0;
  firstBlack = black;
  int64_t length0 = 0;
  for (int64_t y = begin; y < end; ++y, byte -= image.m_iStride) {
    const bool pixelBlack = (*byte & mask) == 0;
    if (pixelBlack == black) {
      ++length0;
      continue;
    }
    push(length0);
    if (count >= capacity) return count;
    black = pixelBlack;
    // This pixel already belongs to the new run, so its length starts at 1.
    length0 = 1;
  }
  // The last run has no colour change to end it and is written here. There is room for it, because
  // the loop returns as soon as the buffer is full.
  push(length0);
  return count;
}

double CPatchCodeDetector::GetAverageModule(const uint16_t* runs, unsigned count, unsigned index,
                                            unsigned /*type*/) {
  if (runs == nullptr || index + kRuns > count) return 0.0;
  // The group counts as twenty modules wide, so 60 pixels give a module of 3.0.
  return static_cast<double>(Sum7(runs + index)) / 20.0;
}

bool CPatchCodeDetector::VerifyQuietZone(const uint16_t* runs, unsigned count, unsigned index,
                                         unsigned type) {
  if (runs == nullptr || index + kRuns > count) return false;
  const double zone = c_dMinQuietZoneModules * GetAverageModule(runs, count, index, type);
  // The fraction is dropped, so a zone of 7.8 pixels asks for 7.
  const uint32_t q = static_cast<uint32_t>(zone);
  // The run before, unless it is the line's first; the run after, unless it is its last.
  if (index >= 2 && runs[index - 1] < q) return false;
  if (index + kRuns + 1 < count && runs[index + kRuns] < q) return false;
  return true;
}

// Gives the index of the run that begins exactly at offset, or -1. With runs 5, 3, 4 an offset of
// 8 gives index 2, while 6 falls inside the second run and gives -1.
int CPatchCodeDetector::GetStartIndex(const uint16_t* runs, unsigned count, int offset) {
  int64_t position = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (position == offset) return static_cast<int>(i);
    if (position > offset) return -1;
    position += runs[i];
  }
  return -1;
}

bool CPatchCodeDetector::HasLastTraceQuietZone(const CImage& image, const cTrace& trace,
                                               bool horizontal, unsigned type) {
  const Axes a{horizontal, image.m_roi};
  std::vector<uint16_t> runs(c_uiMaxRuns);
  bool firstBlack = false;
  // The trace's whole line is read again, since its seven runs do not include the spaces beside
  // them. This is the same test that Follow uses for a good line.
  const int64_t across = a.Across(trace.m_iStartX, trace.m_iStartY);
  const unsigned n =
      ReadLineRuns(image, horizontal, static_cast<int32_t>(across),
                   static_cast<int32_t>(a.AlongNear()),
                   static_cast<int32_t>(a.AlongFar() - a.AlongNear() + 1), runs.data(),
                   c_uiMaxRuns, firstBlack);
  const int index = GetStartIndex(
      runs.data(), n,
      static_cast<int>(a.Along(trace.m_iStartX, trace.m_iStartY) - a.AlongNear()));
  return index >= 0 && VerifyQuietZone(runs.data(), n, static_cast<unsigned>(index), type);
}

// Measures how many runs belong together around the group. With a wide space on each side, i is k
// + 7 and d is k - 1, a span of 8, and the group stands alone. Three more spaces taken in after it
// make the span 14, which is over 13 and means part of a barcode.
bool CPatchCodeDetector::CouldBePartOf1DBarcode(const uint16_t* runs, unsigned count,
                                                unsigned index) {
  if (runs == nullptr || index + kRuns > count) return false;
  const int64_t n = count;
  const int64_t k = index;
  double s = 0.0;
  for (int64_t t = k + 1; t <= k + 6; ++t) s += runs[t];
  double c = s / 7.0;
  double g = 7.0;
  // Forward over the spaces after the pattern, up to a wide space that ends the structure.
  int64_t i = k + 7;
  while (i < n) {
    // A wide space ends the structure only when the line ends there or a bar narrower than the
    // mean follows. Otherwise it counts as an inner space and goes into the mean, which moves the
    // limit for the next one.
    if (runs[i] > 2.5 * c && (i == n - 1 || runs[i + 1] < c)) break;
    s += runs[i];
    i += 2;
    g += 1.0;
    c = s / g;
  }
  // Backward over the spaces before it.
  int64_t d = k - 1;
  // With k below 2 there is no bar before the group, so d stays at the run in front of it.
  if (k >= 2) {
    int64_t j = k - 1;
    for (;;) {
      // The limit is higher than on the way forward: here a space must exceed three times the mean
      // to end the structure.
      if (runs[j] > 3.0 * c) {
        if (runs[j - 1] < c) {
          d = j;
          break;
        }
        // The first space of the line is reached and no narrow bar lies before it, so the span is
        // measured from there.
        if (j < 2) return i - 1 > 13;
      }
      s += runs[j];
      j -= 2;
      c = s / g;
      g += 1.0;
      // No space is left to test, so the structure reaches back to the start of the line.
      if (j < 1) return i - j > 13;
    }
  }
  return i - d > 13;
}

// goodLines is set in each case, while lastTrace is written only once a line matches, so it must
// not be read after a false result.
bool CPatchCodeDetector::FindLastTraceOverTheHorizontalBarcode(cTrace& lastTrace,
                                                               unsigned& goodLines,
                                                               const CImage& image,
                                                               const cTrace& firstTrace,
                                                               unsigned type, int spacing) {
  return Follow(lastTrace, goodLines, image, firstTrace, type, spacing, true);
}

bool CPatchCodeDetector::FindLastTraceOverTheVerticalBarcode(cTrace& lastTrace,
                                                             unsigned& goodLines,
                                                             const CImage& image,
                                                             const cTrace& firstTrace,
                                                             unsigned type, int spacing) {
  return Follow(lastTrace, goodLines, image, firstTrace, type, spacing, false);
}

int32_t CPatchCodeDetector::CopyPatchCodeToScanner(c1DBarcodeScanner& scanner, CImage& image,
                                                   const cTrace& firstTrace,
                                                   const cTrace& lastTrace, unsigned type) {
  // Tested before anything is written, so a full array leaves the count and the image as they
  // were.
  if (scanner.patchCodes == nullptr || scanner.patchCount < 0 ||
      scanner.patchCount >= scanner.maxResults) {
    return kStatusBufferFull;
  }
  // Horizontal search: first start, first end, last end, last start; vertical search: first
  // end, first start, last start, last end.
  const bool horizontal = firstTrace.IsHorizontal();
  const int32_t sx = firstTrace.m_iStartX, sy = firstTrace.m_iStartY;
  const int32_t ex = firstTrace.m_iEndX, ey = firstTrace.m_iEndY;
  const int32_t lsx = lastTrace.m_iStartX, lsy = lastTrace.m_iStartY;
  const int32_t lex = lastTrace.m_iEndX, ley = lastTrace.m_iEndY;
  const int32_t corners[8] = {
      horizontal ? sx : ex,   horizontal ? sy : ey,   horizontal ? ex : sx,
      horizontal ? ey : sy,   horizontal ? lex : lsx, horizontal ? ley : lsy,
      horizontal ? lsx : lex, horizontal ? lsy : ley};
  PATCHCODE& record = scanner.patchCodes[scanner.patchCount];
  // The slot may hold a record of an earlier scan; clearing it keeps old values out of fields that
  // are not set below.
  record = PATCHCODE{};
  record.x1 = corners[0];
  record.y1 = corners[1];
  record.x2 = corners[2];
  record.y2 = corners[3];
  record.x3 = corners[4];
  record.y3 = corners[5];
  record.x4 = corners[6];
  record.y4 = corners[7];
  record.type = static_cast<uint8_t>(type);
  record.polarity = 1;
  // The count goes up after the record is filled and also fixes the slot of the next one.
  ++scanner.patchCount;
  CBarcodePosition position;
  position.x1 = static_cast<float>(corners[0]);
  position.y1 = static_cast<float>(corners[1]);
  position.x2 = static_cast<float>(corners[2]);
  position.y2 = static_cast<float>(corners[3]);
  position.x3 = static_cast<float>(corners[4]);
  position.y3 = static_cast<float>(corners[5]);
  position.x4 = static_cast<float>(corners[6]);
  position.y4 = static_cast<float>(corners[7]);
  // Gets the same four corners as the record, in the same order, as floats.
  CCopyBarcode::RemoveBarcode(image, position);
  return kStatusOk;
}

int32_t CPatchCodeDetector::FindHorizontalPatchCodes(c1DBarcodeScanner& scanner, CImage& image) {
  return FindPatchCodes(scanner, image, true);
}

int32_t CPatchCodeDetector::FindVerticalPatchCodes(c1DBarcodeScanner& scanner, CImage& image) {
  return FindPatchCodes(scanner, image, false);
}

}  // namespace tnbc
