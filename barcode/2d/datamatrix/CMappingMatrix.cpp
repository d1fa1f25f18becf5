#include "barcode/2d/datamatrix/CMappingMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "barcode/2d/shared/ComputeEdgeDirections.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CImagePixel.h"

namespace tnbc {

namespace {

// Point at fraction u from the left side to the right side, v from the top to the bottom
// of a quadrilateral: first a point on each side, then one between them.
CPointF PointInQuadrilateral(const CPointF& tl, const CPointF& tr, const CPointF& bl, const CPointF& br, float u,
                             float v) {
  const float lx = tl.x + v * (bl.x - tl.x), ly = tl.y + v * (bl.y - tl.y);
  const float rx = tr.x + v * (br.x - tr.x), ry = tr.y + v * (br.y - tr.y);
  return CPointF(lx + u * (rx - lx), ly + u * (ry - ly));
}

// Rounds a coordinate (+0.5, truncated) into 0 .. size - 1.
int PixelIndex(float v, int size) {
  const float t = v + 0.5f;
  if (!(t >= 0.0f)) return 0;
  if (t >= static_cast<float>(size - 1)) return size - 1;
  return static_cast<int>(t);
}

inline bool IsDark(const CImage& image, const CPointF& p) {
  if (image.m_iWidth <= 0 || image.m_iHeight <= 0) return false;
  const int x = PixelIndex(p.x, image.m_iWidth);
  return (image.RowAddress(PixelIndex(p.y, image.m_iHeight))[x >> 3] & (0x80u >> (x & 7))) == 0;
}

// Black bits of the pixels 8 b .. 8 b + 7 (bit 7 the first), and bit 7 set where a pixel
// differs from the one before it.
inline unsigned BlackByte(const unsigned char* row, int64_t b) { return ~row[b] & 0xFFu; }
inline unsigned ChangeByte(const unsigned char* row, int64_t b) {
  const unsigned black = BlackByte(row, b);
  const unsigned before = b > 0 ? (BlackByte(row, b - 1) & 1u) : 0u;
  return (black ^ ((black >> 1) | (before << 7))) & 0xFFu;
}
// Bits of the byte for pixels lo .. hi of it (0 .. 7 within the byte).
inline unsigned PixelMask(int lo, int hi) { return (0xFFu >> lo) & (0xFFu << (7 - hi)) & 0xFFu; }

// The colour changes met walking pixels a .. b of a row left to right, each counted when
// the run before it is at least minRun pixels (the first run starts at a).
unsigned RowChangesRightward(const unsigned char* row, int64_t a, int64_t b, unsigned minRun) {
  unsigned changes = 0;
  int64_t last = a;  // where the current run started
  // A change at pixel p: p differs from p - 1, for p in a + 1 .. b.
  const int64_t lo = a + 1;
  if (lo > b) return 0;
  for (int64_t byte = lo >> 3; byte <= (b >> 3); ++byte) {
    const int from = byte == (lo >> 3) ? static_cast<int>(lo & 7) : 0;
    const int to = byte == (b >> 3) ? static_cast<int>(b & 7) : 7;
    unsigned bits = ChangeByte(row, byte) & PixelMask(from, to);
    while (bits != 0) {
      const int i = __builtin_clz(bits) - 24;
      bits &= ~(0x80u >> i);
      const int64_t p = 8 * byte + i;
      if (static_cast<uint64_t>(p - last) >= minRun) ++changes;
      last = p;
    }
  }
  return changes;
}

// The same walking pixels b .. a right to left (the first run starts at b).
unsigned RowChangesLeftward(const unsigned char* row, int64_t a, int64_t b, unsigned minRun) {
  unsigned changes = 0;
  int64_t last = b + 1;  // one past where the current run started, seen from the right
  // Walking left, a change sits between p and p - 1 for p in a + 1 .. b: the run before it
  // covers pixels p .. last - 1.
  const int64_t lo = a + 1;
  if (lo > b) return 0;
  for (int64_t byte = b >> 3; byte >= (lo >> 3); --byte) {
    const int from = byte == (lo >> 3) ? static_cast<int>(lo & 7) : 0;
    const int to = byte == (b >> 3) ? static_cast<int>(b & 7) : 7;
    unsigned bits = ChangeByte(row, byte) & PixelMask(from, to);
    while (bits != 0) {
      const int bit = __builtin_ctz(bits);
      bits &= bits - 1;
      const int64_t p = 8 * byte + (7 - bit);
      if (static_cast<uint64_t>(last - p) >= minRun) ++changes;
      last = p;
    }
  }
  return changes;
}

// Pixel offsets of the cursor moves.
const int kMoveDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
const int kMoveDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};

void Step(CPointF& p, CImagePixel::MOVE move) {
  p.x += static_cast<float>(kMoveDx[move & 7]);
  p.y += static_cast<float>(kMoveDy[move & 7]);
}

double Length(const CPointF& a, const CPointF& b) {
  const double dx = static_cast<double>(b.x) - a.x;
  const double dy = static_cast<double>(b.y) - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

// round(|b - a|) as a bounded pixel count.
unsigned RoundedLength(const CPointF& a, const CPointF& b) {
  const double l = Length(a, b) + 0.5;
  if (!(l >= 0.0)) return 0;
  if (l > 1.0e6) return 1000000u;
  return static_cast<unsigned>(l);
}

// Colour-change counts already made on one image while a CColorChangeMemo is open: the
// boundary searches of the symbol sizes tried on one candidate walk many of the same
// segments. Open addressing over a generation stamp, so that opening a memo clears it.
struct ChangeMemo {
  static constexpr unsigned kSlots = 4096;
  struct Entry {
    uint32_t generation = 0;
    uint32_t fx, fy, tx, ty;
    uint64_t angle;
    unsigned minRun;
    unsigned changes;
  };
  const CImage* image = nullptr;
  uint32_t generation = 0;
  unsigned used = 0;
  Entry entries[kSlots];
};

ChangeMemo& Memo() {
  static thread_local ChangeMemo memo;
  return memo;
}

uint32_t Bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Colour changes along a walk, pixel by pixel: a change counts when the run it ends is at
// least minRun pixels long.
struct ChangeCounter {
  bool colour;
  unsigned minRun;
  unsigned run = 1, changes = 0;
  void See(bool black) {
    if (black == colour) {
      ++run;
      return;
    }
    if (run >= minRun) ++changes;
    colour = black;
    run = 1;
  }
};

}  // namespace

CColorChangeMemo::CColorChangeMemo(const CImage& image) {
  ChangeMemo& memo = Memo();
  memo.image = &image;
  memo.used = 0;
  if (++memo.generation == 0) {  // the stamps wrapped: forget every entry for good
    for (ChangeMemo::Entry& e : memo.entries) e.generation = 0;
    memo.generation = 1;
  }
}

CColorChangeMemo::~CColorChangeMemo() { Memo().image = nullptr; }

// ---- finder and clock borders --------------------------------------------------------

unsigned CAlignementPatternDetector::CountBorderMatches() const { return CountBorderMatches(~0u); }

unsigned CAlignementPatternDetector::CountBorderMatches(unsigned maxMisses) const {
  const unsigned n = m_uiRows + 2;
  const unsigned m = m_uiColumns + 2;
  const float fn = static_cast<float>(n), fm = static_cast<float>(m);
  auto at = [&](float u, float v) {
    return IsDark(*m_pImage, PointInQuadrilateral(m_objTopLeft, m_objTopRight, m_objBottomLeft, m_objBottomRight, u, v));
  };
  unsigned matches = 0, misses = 0;
  auto count = [&](bool match) {
    if (match) {
      ++matches;
    } else {
      ++misses;
    }
    return misses <= maxMisses;
  };
  // Left column, top to bottom: solid.
  for (unsigned k = 0; k < n; ++k)
    if (!count(at(0.5f / fm, (k + 0.5f) / fn))) return matches;
  // Right column, bottom to top: dark, light, ...
  for (unsigned k = 0; k < n; ++k)
    if (!count(at((fm - 0.5f) / fm, (fn - 0.5f - k) / fn) == (k % 2 == 0))) return matches;
  // Top row, left to right: dark, light, ...
  for (unsigned k = 0; k < m; ++k)
    if (!count(at((k + 0.5f) / fm, 0.5f / fn) == (k % 2 == 0))) return matches;
  // Bottom row, left to right: solid.
  for (unsigned k = 0; k < m; ++k)
    if (!count(at((k + 0.5f) / fm, (fn - 0.5f) / fn))) return matches;
  return matches;
}

bool CAlignementPatternDetector::HasAlignmentPatterns() const {
  const uint32_t threshold = CDataMatrixSpecs::GetBorderThreshold(m_uiRows + 2, m_uiColumns + 2);
  if (threshold == 0) return false;
  // More than `threshold` of the 2 (n + m) samples must match: the count stops as soon as
  // too many have missed for that.
  const uint64_t samples = 2 * (static_cast<uint64_t>(m_uiRows) + 2 + m_uiColumns + 2);
  if (samples <= threshold) return false;
  const unsigned maxMisses = static_cast<unsigned>(samples - threshold - 1);
  return CountBorderMatches(maxMisses) > threshold;
}

// ---- one data region -------------------------------------------------------------------

int CDataRegion::ReadDataRegionBits(CMappingMatrixBits& bits, unsigned firstRow, unsigned firstColumn) const {
  const float rows = static_cast<float>(m_uiRows + 2);
  const float columns = static_cast<float>(m_uiColumns + 2);
  unsigned dark = 0;
  for (unsigned i = 0; i < m_uiRows; ++i) {
    const float v = (i + 1.5f) / rows;
    const CPointF left(m_objTopLeft.x + v * (m_objBottomLeft.x - m_objTopLeft.x),
                       m_objTopLeft.y + v * (m_objBottomLeft.y - m_objTopLeft.y));
    const CPointF right(m_objTopRight.x + v * (m_objBottomRight.x - m_objTopRight.x),
                        m_objTopRight.y + v * (m_objBottomRight.y - m_objTopRight.y));
    for (unsigned j = 0; j < m_uiColumns; ++j) {
      const float u = (j + 1.5f) / columns;
      if (IsDark(*m_pImage, CPointF(left.x + u * (right.x - left.x), left.y + u * (right.y - left.y)))) {
        bits.SetBit(firstRow + i, firstColumn + j);
        ++dark;
      }
    }
  }
  const unsigned total = m_uiRows * m_uiColumns;
  const unsigned minimum = total / 7;
  return (dark < minimum || total - dark < minimum) ? kStatusReadFailed : kStatusOk;
}

// ---- the symbol and its region grid --------------------------------------------------------

CMappingMatrix::CMappingMatrix(const CImage& image, const DataMatrixSizeRecord& sizeRecord, const CPointF& p0,
                               const CPointF& p1, const CPointF& p2, const CPointF& p3)
    : m_pImage(&image), m_uiMappingRows(sizeRecord.mappingRows), m_uiMappingColumns(sizeRecord.mappingColumns),
      m_uiRegionsVertically(sizeRecord.regionsVertically), m_uiRegionsHorizontally(sizeRecord.regionsHorizontally),
      m_uiRegionRows(sizeRecord.regionRows), m_uiRegionColumns(sizeRecord.regionColumns), m_objP0(p0), m_objP1(p1),
      m_objP2(p2), m_objP3(p3) {
  if (m_uiRegionsVertically > c_uiMaxRegionsPerSide) m_uiRegionsVertically = c_uiMaxRegionsPerSide;
  if (m_uiRegionsHorizontally > c_uiMaxRegionsPerSide) m_uiRegionsHorizontally = c_uiMaxRegionsPerSide;
  const unsigned rv = m_uiRegionsVertically, rh = m_uiRegionsHorizontally;
  const float fv = static_cast<float>(rv), fh = static_cast<float>(rh);
  for (unsigned v = 0; v <= rv; ++v) {
    for (unsigned h = 0; h <= rh; ++h) {
      m_xxGrid[v][h].x = p0.x + v * (p3.x - p0.x) / fv + h * (p1.x - p0.x) / fh;
      m_xxGrid[v][h].y = p0.y + v * (p3.y - p0.y) / fv + h * (p1.y - p0.y) / fh;
    }
  }
  m_xxGrid[0][0] = p0;
  m_xxGrid[0][rh] = p1;
  m_xxGrid[rv][0] = p3;
  m_xxGrid[rv][rh] = p2;
}

CPointF CMappingMatrix::ClampToImage(const CPointF& p) const {
  auto clamp = [](float v, int size) {
    const float high = static_cast<float>(size > 0 ? size - 1 : 0);
    if (!(v >= 0.0f)) return 0.0f;  // NaN included
    return v > high ? high : v;
  };
  return CPointF(clamp(p.x, m_pImage->m_iWidth), clamp(p.y, m_pImage->m_iHeight));
}

bool CMappingMatrix::HasCorrectFinderPattern(unsigned rows, unsigned columns) const {
  if (rows < 2 || columns < 2) return false;
  const CAlignementPatternDetector detector(*m_pImage, rows - 2, columns - 2, ClampToImage(m_objP0),
                                            ClampToImage(m_objP1), ClampToImage(m_objP3), ClampToImage(m_objP2));
  return detector.HasAlignmentPatterns();
}

bool CMappingMatrix::HaveAllDataRegionsAlignmentPatterns(unsigned rows, unsigned columns) {
  if (!HasCorrectFinderPattern(rows, columns)) return false;
  if (rows != columns || m_uiRegionsVertically <= 1) return true;
  CorrectDataRegionsCorners();
  for (unsigned v = 0; v < m_uiRegionsVertically; ++v) {
    for (unsigned h = 0; h < m_uiRegionsHorizontally; ++h) {
      const CAlignementPatternDetector detector(*m_pImage, m_uiRegionRows, m_uiRegionColumns,
                                                ClampToImage(m_xxGrid[v][h]), ClampToImage(m_xxGrid[v][h + 1]),
                                                ClampToImage(m_xxGrid[v + 1][h]), ClampToImage(m_xxGrid[v + 1][h + 1]));
      if (!detector.HasAlignmentPatterns()) return false;
    }
  }
  return true;
}

unsigned CMappingMatrix::CountColorChangesInSegment(const CPointF& from, const CPointF& to,
                                                    const CBresenhamVector& along, unsigned minRun) const {
  ChangeMemo& memo = Memo();
  if (memo.image != m_pImage) return WalkColorChanges(from, to, along, minRun);
  // The count depends on the image, the two ends, the moves (made from the angle alone)
  // and the run.
  const uint32_t fx = Bits(from.x), fy = Bits(from.y), tx = Bits(to.x), ty = Bits(to.y);
  const uint64_t angle = Bits(along.GetAngle());
  uint64_t h = fx * 0x9E3779B97F4A7C15ull;
  h = (h ^ fy) * 0xC2B2AE3D27D4EB4Full;
  h = (h ^ tx) * 0x165667B19E3779F9ull;
  h = (h ^ ty) * 0x9E3779B97F4A7C15ull;
  h = (h ^ angle ^ (static_cast<uint64_t>(minRun) << 32)) * 0xC2B2AE3D27D4EB4Full;
  unsigned slot = static_cast<unsigned>(h >> 40) % ChangeMemo::kSlots;
  for (unsigned probe = 0; probe < ChangeMemo::kSlots; ++probe, slot = (slot + 1) % ChangeMemo::kSlots) {
    ChangeMemo::Entry& e = memo.entries[slot];
    if (e.generation != memo.generation) {
      const unsigned changes = WalkColorChanges(from, to, along, minRun);
      // A memo more than half full keeps what it has and stores no more.
      if (2 * memo.used < ChangeMemo::kSlots) {
        e = {memo.generation, fx, fy, tx, ty, angle, minRun, changes};
        ++memo.used;
      }
      return changes;
    }
    if (e.fx == fx && e.fy == fy && e.tx == tx && e.ty == ty && e.angle == angle && e.minRun == minRun)
      return e.changes;
  }
  return WalkColorChanges(from, to, along, minRun);
}

unsigned CMappingMatrix::WalkColorChanges(const CPointF& from, const CPointF& to, const CBresenhamVector& along,
                                          unsigned minRun) const {
  const float fx = from.x + 0.5f, fy = from.y + 0.5f;
  const int64_t width = m_pImage->m_iWidth, height = m_pImage->m_iHeight;
  if (!(fx >= 0.0f && fy >= 0.0f && fx < static_cast<float>(width) && fy < static_cast<float>(height))) return 0;
  int64_t x = static_cast<int64_t>(fx), y = static_cast<int64_t>(fy);
  const ptrdiff_t stride = m_pImage->m_iStride;
  const unsigned char* row = m_pImage->RowAddress(static_cast<int>(y));
  const unsigned length = RoundedLength(from, to);
  const CImagePixel::MOVE* moves = along.GetMoves();
  const int first = static_cast<int>(moves[0]) & 7;
  if ((first & 1) == 0 && length > 1 &&
      std::all_of(moves, moves + CBresenhamVector::c_uiMovesCount,
                  [&](CImagePixel::MOVE m) { return (static_cast<int>(m) & 7) == first; })) {
    if (first == 0 || first == 4) {
      // Along one row: the pixels x .. x + steps (or x - steps .. x), counted from the
      // places where the colour changes.
      const int64_t steps = std::min<int64_t>(length - 1, first == 0 ? width - 1 - x : x);
      return first == 0 ? RowChangesRightward(row, x, x + steps, minRun)
                        : RowChangesLeftward(row, x - steps, x, minRun);
    }
    // Along one column, down (2) or up (6).
    const int64_t steps = std::min<int64_t>(length - 1, first == 2 ? height - 1 - y : y);
    const ptrdiff_t next = first == 2 ? -stride : stride;  // rows are stored bottom-up
    const unsigned char* p = row + (x >> 3);
    const unsigned mask = 0x80u >> (x & 7);
    ChangeCounter counter{(*p & mask) == 0, minRun};
    for (int64_t k = 0; k < steps; ++k) {
      p += next;
      counter.See((*p & mask) == 0);
    }
    return counter.changes;
  }
  auto black = [&]() { return (row[x >> 3] & (0x80u >> (x & 7))) == 0; };
  ChangeCounter counter{black(), minRun};
  unsigned step = 0;  // the move table is read cyclically
  unsigned i = 1;
  while (i < length) {
    // Every move changes x and y by at most one: this many stay inside the image unchecked.
    const int64_t margin = std::min(std::min(x, width - 1 - x), std::min(y, height - 1 - y));
    unsigned chunk = margin > 0 ? static_cast<unsigned>(std::min<int64_t>(margin, length - i)) : 0;
    if (chunk == 0) {
      // One step with its check: the walk ends where it would leave the image.
      const int d = static_cast<int>(moves[step]) & 7;
      const int64_t nx = x + kMoveDx[d], ny = y + kMoveDy[d];
      if (nx < 0 || ny < 0 || nx >= width || ny >= height) break;
      chunk = 1;
    }
    for (const unsigned end = i + chunk; i < end; ++i) {
      const int d = static_cast<int>(moves[step]) & 7;
      if (++step == CBresenhamVector::c_uiMovesCount) step = 0;
      x += kMoveDx[d];
      row -= static_cast<ptrdiff_t>(kMoveDy[d]) * stride;  // rows are stored bottom-up
      y += kMoveDy[d];
      counter.See(black());
    }
  }
  return counter.changes;
}

void CMappingMatrix::FindBestAlignmentLine(CPointF& a, CPointF& b, const CBresenhamVector& along,
                                           const CBresenhamVector& start, const CBresenhamVector& scan,
                                           unsigned moduleLength) const {
  const unsigned n = moduleLength;
  CPointF ca = a, cb = b;
  for (unsigned s = 0; s < n; ++s) {
    const CImagePixel::MOVE move = start.GetMove(CBresenhamVector::c_uiMovesCount - 1 - s % CBresenhamVector::c_uiMovesCount);
    Step(ca, move);
    Step(cb, move);
  }
  const unsigned minRun = n / 4;
  int previous = static_cast<int>(CountColorChangesInSegment(ca, cb, along, minRun));
  int bestDrop = 0;
  for (unsigned s = 0; s < 2 * n; ++s) {
    const CPointF pa = ca, pb = cb;
    const CImagePixel::MOVE move = scan.GetMove(s);
    Step(ca, move);
    Step(cb, move);
    const int count = static_cast<int>(CountColorChangesInSegment(ca, cb, along, minRun));
    if (previous - count > bestDrop) {
      bestDrop = previous - count;
      a = pa;
      b = pb;
    }
    previous = count;
  }
}

void CMappingMatrix::CorrectDataRegionsCorners() {
  const unsigned rv = m_uiRegionsVertically, rh = m_uiRegionsHorizontally;
  double horizontal = 0, horizontalBack = 0, vertical = 0, verticalBack = 0;
  ComputeEdgeDirections(m_objP0, m_objP1, m_objP2, m_objP3, horizontal, horizontalBack, vertical, verticalBack);
  const CBresenhamVector toRight(horizontal), toLeft(horizontalBack), down(vertical), up(verticalBack);
  // Inner horizontal boundaries, from their left to their right point.
  for (unsigned v = 1; v < rv; ++v) {
    CPointF a = m_xxGrid[v][0], b = m_xxGrid[v][rh];
    const double module = m_uiMappingRows > 0 ? Length(a, b) / m_uiMappingRows : 0.0;
    FindBestAlignmentLine(a, b, toRight, down, up, module < 1.0e5 ? static_cast<unsigned>(module) : 100000u);
    m_xxGrid[v][0] = ClampToImage(a);
    m_xxGrid[v][rh] = ClampToImage(b);
  }
  // Inner vertical boundaries, from their top to their bottom point.
  for (unsigned h = 1; h < rh; ++h) {
    CPointF a = m_xxGrid[0][h], b = m_xxGrid[rv][h];
    const double module = m_uiMappingColumns > 0 ? Length(a, b) / m_uiMappingColumns : 0.0;
    FindBestAlignmentLine(a, b, down, toLeft, toRight, module < 1.0e5 ? static_cast<unsigned>(module) : 100000u);
    m_xxGrid[0][h] = ClampToImage(a);
    m_xxGrid[rv][h] = ClampToImage(b);
  }
  // Inner points: the mean of their places on the two boundaries through them.
  for (unsigned v = 1; v < rv; ++v) {
    for (unsigned h = 1; h < rh; ++h) {
      const float fh = static_cast<float>(h) / rh, fv = static_cast<float>(v) / rv;
      const CPointF& l = m_xxGrid[v][0];
      const CPointF& r = m_xxGrid[v][rh];
      const CPointF& t = m_xxGrid[0][h];
      const CPointF& b = m_xxGrid[rv][h];
      const CPointF onRow(l.x + fh * (r.x - l.x), l.y + fh * (r.y - l.y));
      const CPointF onColumn(t.x + fv * (b.x - t.x), t.y + fv * (b.y - t.y));
      m_xxGrid[v][h] = ClampToImage(CPointF((onRow.x + onColumn.x) / 2.0f, (onRow.y + onColumn.y) / 2.0f));
    }
  }
}

int CMappingMatrix::ReadRegions(CMappingMatrixBits& bits) const {
  for (unsigned v = 0; v < m_uiRegionsVertically; ++v) {
    for (unsigned h = 0; h < m_uiRegionsHorizontally; ++h) {
      const CDataRegion region(*m_pImage, m_uiRegionRows, m_uiRegionColumns, m_xxGrid[v][h], m_xxGrid[v][h + 1],
                               m_xxGrid[v + 1][h], m_xxGrid[v + 1][h + 1]);
      const int status = region.ReadDataRegionBits(bits, v * m_uiRegionRows, h * m_uiRegionColumns);
      if (status != kStatusOk) return status;
    }
  }
  return kStatusOk;
}

}  // namespace tnbc
