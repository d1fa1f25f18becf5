#include "barcode/2d/maxicode/CMaxicodeDetector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include "barcode/2d/maxicode/TnBarcodeMaxicodeReader.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CChain.h"
#include "barcode/common/CpuFeatures.h"
#include "barcode/common/CImageSegmentation.h"
#include "barcode/common/SegmentationParameters.h"

namespace tnbc {

// A ring candidate as the record segmentation completed it, before it becomes a blob: the
// fields of cBlob the ring filters read.
struct RingShape {
  int32_t m_iLeft;
  int32_t m_iTop;
  int32_t m_iRight;
  int32_t m_iBottom;
  int32_t m_iStartX;
  int32_t m_iStartY;
  double m_dPixels;  // fill ratio
  uint32_t m_uiChainLength;
  uint32_t m_uiContourPointsCount;
  int32_t GetWidth() const { return m_iRight - m_iLeft + 1; }
  int32_t GetHeight() const { return m_iBottom - m_iTop + 1; }
};

CMaxicodeDetector::RingScratch::RingScratch() = default;
CMaxicodeDetector::RingScratch::~RingScratch() = default;

namespace {

// Strict overlap with an intersection equal to b: b lies inside a.
bool Contains(const CRectangle<int>& a, const CRectangle<int>& b) {
  const bool overlap = b.left < a.right && b.top < a.bottom && a.left < b.right && a.top < b.bottom;
  if (!overlap) return false;
  const int l = std::max(a.left, b.left), t = std::max(a.top, b.top);
  const int r = std::min(a.right, b.right), bo = std::min(a.bottom, b.bottom);
  return l == b.left && t == b.top && r == b.right && bo == b.bottom;
}

CRectangle<int> BoxOf(const cBlob& b) { return CRectangle<int>(b.m_iLeft, b.m_iTop, b.m_iRight, b.m_iBottom); }

float Area(const CRectangle<int>& r) {
  return static_cast<float>(r.right - r.left) * static_cast<float>(r.bottom - r.top);
}

// A step of the contour walk: its chain code in bits 0 to 3, its move x + 1 in bits 4 and 5,
// y + 1 in bits 6 and 7 (0 for no step).
constexpr int c_xiStepX[9] = {0, 0, 1, 1, 1, 0, -1, -1, -1};
constexpr int c_xiStepY[9] = {0, -1, -1, 0, 1, 1, 1, 0, -1};
constexpr uint8_t StepOf(unsigned code) {
  return code == 0 ? 0
                   : static_cast<uint8_t>(code | static_cast<unsigned>(c_xiStepX[code] + 1) << 4 |
                                          static_cast<unsigned>(c_xiStepY[code] + 1) << 6);
}

// The next step by the code just taken (0 for the first search, which starts at code 1) and
// the 3 x 3 window around the walker (rows above, at and below as three bits each, pixel
// x - 1 highest): the first black neighbour from code ((code mod 8) xor 4) + 1 on, in code
// order with 8 followed by 1.
struct WindowSteps {
  uint8_t step[9][512] = {};
};
constexpr WindowSteps MakeWindowSteps() {
  // Neighbour bits (bit c - 1 for chain code c) of pixels x - 1, x, x + 1 as bits 2, 1, 0.
  constexpr unsigned char up[8] = {0x00, 0x02, 0x01, 0x03, 0x80, 0x82, 0x81, 0x83};
  constexpr unsigned char middle[8] = {0x00, 0x04, 0x00, 0x04, 0x40, 0x44, 0x40, 0x44};
  constexpr unsigned char down[8] = {0x00, 0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38};
  WindowSteps t;
  for (unsigned code = 0; code <= 8; ++code) {
    const unsigned from = code == 0 ? 0 : (code % 8) ^ 4;
    for (unsigned window = 0; window < 512; ++window) {
      const unsigned all = up[window >> 6] | middle[(window >> 3) & 7] | down[window & 7];
      for (unsigned i = 0; i < 8; ++i)
        if ((all >> ((from + i) % 8)) & 1u) {
          t.step[code][window] = StepOf((from + i) % 8 + 1);
          break;
        }
    }
  }
  return t;
}
constexpr WindowSteps c_xSteps = MakeWindowSteps();

void CountContourOf(const CImage& image, cBlob& blob) { CImageSegmentation::CountContour(image, blob); }
void CountContourOf(const CImage& image, RingShape& shape) {
  CImageSegmentation::CountContour(image, shape.m_iStartX, shape.m_iStartY, shape.m_iLeft, shape.m_iRight,
                                   shape.m_iTop, shape.m_iBottom, shape.m_uiChainLength, shape.m_uiContourPointsCount);
}

// The ring filters' tests of a blob or ring shape, each computed as the filter computes it:
// cBlobList::FilterSegmentsByRatio(1, 0.2), FilterSegmentsByContourSize(0.1) and the
// set-aside test (which keeps the boxes of blobs off the ratio or with a long contour).
template <typename Shape>
float RatioOf(const Shape& b) {
  return static_cast<float>(b.GetWidth()) / static_cast<float>(b.GetHeight());
}
template <typename Shape>
float PerimeterOf(const Shape& b) {
  return static_cast<float>(2 * (static_cast<int64_t>(b.GetWidth()) + b.GetHeight()) - 2);
}
template <typename Shape>
bool RatioTurnsDown(const Shape& b) {
  const float ratio = RatioOf(b);
  return ratio < 1.0f - 0.2f || ratio > 1.0f + 0.2f;
}
template <typename Shape>
bool ContourTurnsDown(const Shape& b) {
  return static_cast<float>(b.m_uiContourPointsCount) > PerimeterOf(b) * (1.0f + 0.1f);
}
template <typename Shape>
bool OffRatio(const Shape& b) {
  const float ratio = RatioOf(b);
  return ratio < 0.8f || ratio > 1.2f;
}
template <typename Shape>
bool SetAside(const Shape& b) {
  return OffRatio(b) || static_cast<float>(b.m_uiContourPointsCount) > PerimeterOf(b) * 1.1f;
}
// Whether a filter reads the blob's contour count: the ratio filter keeps it, or the
// set-aside test needs the count.
template <typename Shape>
bool ContourRead(const Shape& b) {
  return !RatioTurnsDown(b) || !OffRatio(b);
}

// The contour point count above which the ring filters turn a blob down (the larger of the
// set-aside test's and the contour filter's bounds).
template <typename Shape>
float ContourLimit(const Shape& b) {
  const float perimeter = PerimeterOf(b);
  return std::max(perimeter * 1.1f, perimeter * (1.0f + 0.1f));
}

// The contour walk of CImageSegmentation::CountContour for one blob of at most 62 x 254
// pixels, one step at a time, over a copy of the blob's box and a one-pixel margin as rows of
// 64 bits (black 1, pixel x0 + i at bit 63 - i; outside the picture white): the same
// Moore-neighbour walk, the eight neighbours gathered from three rows by shifts. A walk is a
// chain of steps each waiting on the one before: several walks taken in turn keep the
// processor busy. Shape: a cBlob or a RingShape.
template <typename Shape>
class ContourWalk {
 public:
  // Takes the blob; false (nothing to walk) when it is counted already: by CountContour when
  // it is too large for the copy or its start lies outside its box, or at once when its
  // start has no black neighbour.
  bool Start(const CImage& image, Shape& blob, bool bounded) {
    m_pBlob = &blob;
    const int64_t width = image.m_iWidth, height = image.m_iHeight;
    const int64_t left = blob.m_iLeft, right = blob.m_iRight, top = blob.m_iTop, bottom = blob.m_iBottom;
    m_iWidth = right - left + 1;
    m_iHeight = bottom - top + 1;
    const int64_t sx = blob.m_iStartX, sy = blob.m_iStartY;
    if (m_iWidth < 1 || m_iWidth > 62 || m_iHeight < 1 || m_iHeight > 254 || sx < left || sx > right || sy < top ||
        sy > bottom) {
      CountContourOf(image, blob);
      return false;
    }
    const int64_t x0 = left - 1, y0 = top - 1, span = m_iWidth + 2;
    for (int64_t ly = 0; ly < m_iHeight + 2; ++ly) {
      const int64_t y = y0 + ly;
      uint64_t bits = 0;
      if (y >= 0 && y < height && x0 >= 0 && x0 + span <= width) {
        // Inside the picture: the bytes that hold the span, as one big-endian window.
        const unsigned char* row = image.RowAddress(static_cast<int>(y));
        const int64_t first = x0 >> 3, last = (x0 + span - 1) >> 3;
        unsigned char window[16] = {};
        if (first + 16 <= static_cast<int64_t>(image.m_iStride)) {
          std::memcpy(window, row + first, 16);  // the bytes past the span are masked off below
        } else {
          std::memcpy(window, row + first, static_cast<size_t>(last - first + 1));
        }
        uint64_t high = 0, low = 0;
        std::memcpy(&high, window, 8);
        std::memcpy(&low, window + 8, 8);
        high = __builtin_bswap64(high);
        low = __builtin_bswap64(low);
        const unsigned shift = static_cast<unsigned>(x0 & 7);
        const uint64_t pixels = shift == 0 ? high : (high << shift) | (low >> (64 - shift));
        bits = ~pixels & (span >= 64 ? ~0ull : ~(~0ull >> span));
      } else if (y >= 0 && y < height) {
        const unsigned char* row = image.RowAddress(static_cast<int>(y));
        for (int64_t x = std::max<int64_t>(x0, 0); x < std::min(x0 + span, width);) {
          const unsigned offset = static_cast<unsigned>(x & 7);
          const int64_t take = std::min<int64_t>({8 - offset, x0 + span - x, width - x});
          // Pixel x at bit 7, the `take` pixels from it kept.
          const unsigned v = ((static_cast<unsigned>(~row[x >> 3]) << offset) & 0xFFu) >> (8 - take) << (8 - take);
          const int64_t at = x - x0;  // bit 7 of v goes to bit 63 - at
          bits |= at <= 56 ? static_cast<uint64_t>(v) << (56 - at) : static_cast<uint64_t>(v) >> (at - 56);
          x += take;
        }
      }
      m_xRows[ly] = bits;
    }
    m_iX = m_iStartX = sx - x0;
    m_iY = m_iStartY = sy - y0;
    m_uiCapacity = static_cast<size_t>(m_iWidth) * static_cast<size_t>(m_iHeight) * 2 + 1;
    m_uiCount = 0;
    m_bLeftBox = false;
    m_uiPoints = 1;  // the start lies in the box
    m_fLimit = bounded ? ContourLimit(blob) : HUGE_VALF;
    // The first black neighbour in code order.
    m_uiStep = c_xSteps.step[0][Window()];
    m_uiFirst = m_uiStep & 15u;
    if (m_uiFirst == 0) {
      Finish();
      return false;
    }
    return true;
  }

  // One step; false when the walk has ended and the blob holds its counts.
  bool Step(const CImage& image) {
    if (m_uiCount + 1 >= m_uiCapacity) {
      Finish();
      return false;
    }
    ++m_uiCount;
    m_iX += static_cast<int64_t>((m_uiStep >> 4) & 3u) - 1;
    m_iY += static_cast<int64_t>(m_uiStep >> 6) - 1;
    if (m_iX < 1 || m_iX > m_iWidth || m_iY < 1 || m_iY > m_iHeight) {
      // Out of the box (a blob cut off by a region): only the picture-wide walk follows it.
      CountContourOf(image, *m_pBlob);
      m_bLeftBox = true;
      return false;
    }
    ++m_uiPoints;
    if (static_cast<float>(m_uiPoints) > m_fLimit) {
      // Past the ring filter's bound: the count only grows, the blob is turned down.
      Finish();
      return false;
    }
    const unsigned next = c_xSteps.step[m_uiStep & 15u][Window()];
    if (next == 0) {
      Finish();
      return false;
    }
    if (m_iX == m_iStartX && m_iY == m_iStartY && (next & 15u) == m_uiFirst) {
      Finish();
      return false;
    }
    m_uiStep = next;
    return true;
  }

  // The walk is a function of the copy alone (box size, start, rows) until it leaves the box:
  // a hash of them, equality of two copies, and the counts of a walk that ended in its box.
  uint64_t CopyHash() const {
    uint64_t h = static_cast<uint64_t>(m_iWidth) | static_cast<uint64_t>(m_iHeight) << 8 |
                 static_cast<uint64_t>(m_iStartX) << 20 | static_cast<uint64_t>(m_iStartY) << 32;
    // Two sums that do not wait on a product per row, mixed at the end.
    uint64_t sum = 0, turned = 0;
    for (int64_t ly = 0; ly < m_iHeight + 2; ++ly) {
      sum += m_xRows[ly];
      turned = ((turned << 7) | (turned >> 57)) ^ m_xRows[ly];
    }
    h = h * 0x9E3779B97F4A7C15ull ^ sum * 0xFF51AFD7ED558CCDull ^ turned * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 29);
  }
  bool SameCopy(int64_t width, int64_t height, int64_t sx, int64_t sy, const uint64_t* rows) const {
    return width == m_iWidth && height == m_iHeight && sx == m_iStartX && sy == m_iStartY &&
           std::memcmp(rows, m_xRows, static_cast<size_t>(height + 2) * sizeof(uint64_t)) == 0;
  }
  bool LeftBox() const { return m_bLeftBox; }
  int64_t Width() const { return m_iWidth; }
  int64_t Height() const { return m_iHeight; }
  int64_t StartX() const { return m_iStartX; }
  int64_t StartY() const { return m_iStartY; }
  const uint64_t* Rows() const { return m_xRows; }
  Shape& Blob() const { return *m_pBlob; }

 private:

  // Pixels x - 1, x, x + 1 of the rows above, at and below the walker, three bits each (x - 1
  // highest, the row above highest).
  unsigned Window() const {
    const unsigned shift = static_cast<unsigned>(62 - m_iX);
    return static_cast<unsigned>(((m_xRows[m_iY - 1] >> shift) & 7u) << 6 | ((m_xRows[m_iY] >> shift) & 7u) << 3 |
                                 ((m_xRows[m_iY + 1] >> shift) & 7u));
  }

  void Finish() {
    m_pBlob->m_uiChainLength = static_cast<uint32_t>(m_uiCount + 1);
    m_pBlob->m_uiContourPointsCount = m_uiPoints;
  }

  Shape* m_pBlob = nullptr;
  int64_t m_iWidth = 0, m_iHeight = 0;
  int64_t m_iX = 0, m_iY = 0, m_iStartX = 0, m_iStartY = 0;
  unsigned m_uiStep = 0, m_uiFirst = 0, m_uiPoints = 0;
  float m_fLimit = HUGE_VALF;
  bool m_bLeftBox = false;
  size_t m_uiCount = 0, m_uiCapacity = 0;
  uint64_t m_xRows[256];
};

}  // namespace

namespace {

// The counts of the walks taken so far in one CountContours call, by their copies: module
// blobs of one symbol come in a few shapes, and a copy seen before gives its counts at once.
class WalkMemo {
 public:
  explicit WalkMemo(size_t blobs) {
    size_t slots = 64;
    while (slots < 2 * blobs) slots *= 2;
    m_xSlots.assign(slots, UINT32_MAX);
  }

  // The counts of the walk on the same copy as `walk`, or false.
  template <typename Walk>
  bool Find(uint64_t hash, const Walk& walk, uint32_t& chain, uint32_t& points) const {
    for (size_t i = Slot(hash);; i = (i + 1) & (m_xSlots.size() - 1)) {
      const uint32_t at = m_xSlots[i];
      if (at == UINT32_MAX) return false;
      const Entry& e = m_xEntries[at];
      if (e.hash == hash && walk.SameCopy(e.width, e.height, e.sx, e.sy, m_xRows.data() + e.rows)) {
        chain = e.chain;
        points = e.points;
        return true;
      }
    }
  }

  // The counts `walk` left in its blob, by its copy (a walk that stayed in its box).
  template <typename Walk>
  void Add(uint64_t hash, const Walk& walk) {
    if (m_xEntries.size() * 2 + 2 > m_xSlots.size()) return;
    size_t i = Slot(hash);
    while (m_xSlots[i] != UINT32_MAX) i = (i + 1) & (m_xSlots.size() - 1);
    m_xSlots[i] = static_cast<uint32_t>(m_xEntries.size());
    const auto& b = walk.Blob();
    m_xEntries.push_back(Entry{hash, walk.Width(), walk.Height(), walk.StartX(), walk.StartY(), m_xRows.size(),
                               b.m_uiChainLength, b.m_uiContourPointsCount});
    m_xRows.insert(m_xRows.end(), walk.Rows(), walk.Rows() + walk.Height() + 2);
  }

 private:
  struct Entry {
    uint64_t hash;
    int64_t width, height, sx, sy;
    size_t rows;
    uint32_t chain, points;
  };
  size_t Slot(uint64_t hash) const { return static_cast<size_t>(hash >> 40) & (m_xSlots.size() - 1); }

  std::vector<uint32_t> m_xSlots;
  std::vector<Entry> m_xEntries;
  std::vector<uint64_t> m_xRows;
};

}  // namespace

namespace {

// CMaxicodeDetector::CountContours for cBlobs or RingShapes.
template <typename Shape>
void CountShapeContours(const CImage& image, Shape* const* blobs, size_t count, bool bounded) {
  constexpr size_t lanes = 4;
  std::unique_ptr<ContourWalk<Shape>[]> walks(new ContourWalk<Shape>[lanes]);
  bool active[lanes] = {};
  uint64_t hashes[lanes] = {};
  WalkMemo memo(count);
  size_t next = 0;
  auto refill = [&](size_t lane) {
    while (next < count) {
      Shape& blob = *blobs[next++];
      if (!walks[lane].Start(image, blob, bounded)) continue;
      const uint64_t hash = walks[lane].CopyHash();
      uint32_t chain = 0, points = 0;
      if (memo.Find(hash, walks[lane], chain, points)) {
        blob.m_uiChainLength = chain;
        blob.m_uiContourPointsCount = points;
        continue;
      }
      hashes[lane] = hash;
      active[lane] = true;
      return;
    }
    active[lane] = false;
  };
  for (size_t lane = 0; lane < lanes; ++lane) refill(lane);
  for (;;) {
    bool any = false;
    for (size_t lane = 0; lane < lanes; ++lane) {
      if (!active[lane]) continue;
      any = true;
      if (!walks[lane].Step(image)) {
        if (!walks[lane].LeftBox()) memo.Add(hashes[lane], walks[lane]);
        refill(lane);
      }
    }
    if (!any) break;
  }
}

}  // namespace

void CMaxicodeDetector::CountContours(const CImage& image, cBlob* const* blobs, size_t count, bool bounded) {
  CountShapeContours(image, blobs, count, bounded);
}

namespace {

// The segmentation limits of the bull's-eye rings: fill 0.15 to 0.9, 6 pixels to half the image.
SegmentationParameters RingParameters(const CImage& image) {
  SegmentationParameters params;
  params.minFillRatio = 0.15;
  params.maxFillRatio = 0.9;
  params.minWidth = 6;
  params.maxWidth = static_cast<uint32_t>(std::max(image.m_iWidth / 2, 0));
  params.minHeight = 6;
  params.maxHeight = static_cast<uint32_t>(std::max(image.m_iHeight / 2, 0));
  params.computeProfiles = false;
  return params;
}

// Segmentation of the bull's-eye rings into a list that holds blobs already (each filter
// then judges those as well): the ring limits, then
// near-square blobs with a short contour only. Of these blobs only the box and the contour
// point count are read, and the count only of blobs that pass the ratio test: the others are
// segmented without tracing their contours, and the contours of the near-square ones are
// counted afterwards on the same image, as the segmentation would count them.
void SegmentRingsInList(cBlobList& out, CImage& image, std::vector<CRectangle<int>>* setAside,
                        std::vector<SegmentRecord>* completed) {
  const SegmentationParameters params = RingParameters(image);
  const int status = completed != nullptr
                         ? CImageSegmentation::GetImageSegments(out, image, params, image.m_roi, *completed)
                         : CImageSegmentation::GetImageSegments(out, image, params, image.m_roi);
  if (status != 0) throw CBarcodeNgException(status);
  if (setAside != nullptr) setAside->reserve(out.m_uiCount);
  std::vector<cBlob*> counted;
  counted.reserve(out.m_uiCount);
  for (cBlob* b = out.m_pHead; b != nullptr; b = b->m_pNext)
    if (ContourRead(*b)) counted.push_back(b);
  CMaxicodeDetector::CountContours(image, counted.data(), counted.size(), true);
  // The boxes the two filters below turn down (same tests), kept for ring separation.
  for (cBlob* b = out.m_pHead; b != nullptr && setAside != nullptr; b = b->m_pNext)
    if (SetAside(*b)) setAside->push_back(BoxOf(*b));
  out.FilterSegmentsByRatio(1.0f, 0.2f);
  out.FilterSegmentsByContourSize(0.1f);
}

// SegmentRingsInList for an empty list: the components are completed as records, judged by
// the same filters in list order, and only those kept become blobs.
void SegmentRings(cBlobList& out, CImage& image, std::vector<CRectangle<int>>* setAside,
                  CMaxicodeDetector::RingScratch& scratch, std::vector<SegmentRecord>* completed = nullptr) {
  if (out.m_pHead != nullptr) {
    SegmentRingsInList(out, image, setAside, completed);
    return;
  }
  const SegmentationParameters params = RingParameters(image);
  std::vector<SegmentRecord>& records = scratch.records;
  records.clear();
  const int status = CImageSegmentation::GetImageSegmentRecords(records, image, params, image.m_roi, completed);
  if (status != 0) throw CBarcodeNgException(status);
  // In list order: the reverse of completion.
  std::vector<RingShape>& shapes = scratch.shapes;
  shapes.resize(records.size());
  std::vector<RingShape*>& counted = scratch.counted;
  counted.clear();
  for (size_t i = 0; i < records.size(); ++i) {
    const SegmentRecord& r = records[records.size() - 1 - i];
    RingShape& shape = shapes[i];
    // As segmentation measures the component's fill.
    const uint32_t w = static_cast<uint32_t>(r.right - r.left + 1);
    const uint32_t h = static_cast<uint32_t>(r.bottom + 1 - r.top);
    shape = RingShape{r.left,   r.top, r.right, r.bottom, r.startX, r.startY,
                      static_cast<double>(r.pixels) / (static_cast<double>(w) * static_cast<double>(h)), 0u, 0u};
    if (ContourRead(shape)) counted.push_back(&shape);
  }
  CountShapeContours(image, counted.data(), counted.size(), true);
  if (setAside != nullptr) {
    setAside->reserve(setAside->size() + shapes.size());
    for (const RingShape& b : shapes)
      if (SetAside(b)) setAside->push_back(CRectangle<int>(b.m_iLeft, b.m_iTop, b.m_iRight, b.m_iBottom));
  }
  // The ratio and contour filters; the kept blobs are added from the last in list order on,
  // since each goes to the head.
  for (size_t i = shapes.size(); i-- > 0;) {
    const RingShape& b = shapes[i];
    if (RatioTurnsDown(b) || ContourTurnsDown(b)) continue;
    cBlob* blob = cBlob::Create(b.m_iStartX, b.m_iStartY, b.m_iLeft, b.m_iRight, b.m_iTop, b.m_iBottom, b.m_dPixels);
    blob->m_uiChainLength = b.m_uiChainLength;
    blob->m_uiContourPointsCount = b.m_uiContourPointsCount;
    out.AddElement(blob);
  }
}

// Centre of a box as the nesting test takes it (integer division).
void Centre(const CRectangle<int>& r, int& x, int& y) {
  x = (r.left + r.right) / 2;
  y = (r.top + r.bottom) / 2;
}

bool Concentric(const CRectangle<int>& a, const CRectangle<int>& b) {
  int ax = 0, ay = 0, bx = 0, by = 0;
  Centre(a, ax, ay);
  Centre(b, bx, by);
  const float dx = static_cast<float>(ax - bx), dy = static_cast<float>(ay - by);
  return dx * dx + dy * dy < 10.0f;
}

// The blobs of the list nested with the box (either inside the other) and concentric with
// it, as cBlobList::IntersectsTwoBlobs counts them; the first box found goes to `first`.
unsigned CountConcentric(const cBlobList& list, const CRectangle<int>& box, CRectangle<int>& first) {
  unsigned count = 0;
  for (const cBlob* b = list.m_pHead; b != nullptr; b = b->m_pNext) {
    const CRectangle<int> other = BoxOf(*b);
    if (!(Contains(box, other) || Contains(other, box)) || !Concentric(box, other)) continue;
    if (count++ == 0) first = other;
  }
  return count;
}

}  // namespace

void CMaxicodeCandidate::SortRectangles(CRectangle<int>& a, CRectangle<int>& b, CRectangle<int>& c) {
  CRectangle<int>* r[3] = {&a, &b, &c};
  CRectangle<int> v[3] = {a, b, c};
  // Stable: equal areas keep their order.
  std::stable_sort(v, v + 3, [](const CRectangle<int>& x, const CRectangle<int>& y) { return Area(x) > Area(y); });
  for (int i = 0; i < 3; ++i) *r[i] = v[i];
}

bool CMaxicodeCandidate::IsValid() const {
  return Contains(m_xDark[0], m_xLight[0]) && Contains(m_xLight[0], m_xDark[1]) && Contains(m_xDark[1], m_xLight[1]) &&
         Contains(m_xLight[1], m_xDark[2]) && Contains(m_xDark[2], m_xLight[2]);
}

CBarcodePosition CMaxicodeCandidate::GetPosition() {
  float sum = 0.0f, cx = 0.0f, cy = 0.0f;
  const CRectangle<int>* boxes[6] = {&m_xDark[0], &m_xDark[1], &m_xDark[2], &m_xLight[0], &m_xLight[1], &m_xLight[2]};
  for (const CRectangle<int>* b : boxes) {
    sum += static_cast<float>((b->right - b->left + 1) + (b->bottom - b->top + 1));
    cx += static_cast<float>(b->left + b->right) * 0.5f;
    cy += static_cast<float>(b->top + b->bottom) * 0.5f;
  }
  const float w = sum / 71.5f;
  m_fRowPitch = w;
  m_fColumnPitch = 57.0f * w / 49.0f;
  m_fHalfMargin = 22.0f * w / 49.0f;
  m_fCentreX = cx / 6.0f;
  m_fCentreY = cy / 6.0f;
  const float p = m_fColumnPitch, m = m_fHalfMargin;
  CBarcodePosition pos;
  pos.x1 = m_fCentreX - 14.0f * p - m;
  pos.y1 = m_fCentreY - 16.0f * w - m;
  pos.x2 = m_fCentreX + 15.0f * p + m;
  pos.y2 = pos.y1;
  pos.x3 = pos.x2;
  pos.y3 = m_fCentreY + 16.0f * w + m;
  pos.x4 = pos.x1;
  pos.y4 = pos.y3;
  return pos;
}

CMaxicodeDetector::CMaxicodeDetector(CImage& image)
    : m_objImage(image), m_objInverted(image.m_iWidth, image.m_iHeight, false) {
  // Each row's bytes inverted in one pass; bytes of the copy beyond the source's row stay
  // as allocated (black) and are inverted too.
  const int bytes = std::max(std::min(image.m_iStride, m_objInverted.m_iStride), 0);
  if (image.m_iHeight > 0 && bytes > 0 && image.m_iStride == m_objInverted.m_iStride) {
    // Rows of both lie one after another with the same stride: one block.
    const size_t size = static_cast<size_t>(image.m_iStride) * static_cast<size_t>(image.m_iHeight);
    unsigned char* d = m_objInverted.RowAddress(image.m_iHeight - 1);
    const unsigned char* s = image.RowAddress(image.m_iHeight - 1);
    for (size_t i = 0; i < size; ++i) d[i] = static_cast<unsigned char>(~s[i]);
    return;
  }
  for (int y = 0; y < image.m_iHeight; ++y) {
    unsigned char* d = m_objInverted.RowAddress(y);
    const unsigned char* s = image.RowAddress(y);
    for (int i = 0; i < bytes; ++i) d[i] = static_cast<unsigned char>(~s[i]);
    for (int i = bytes; i < m_objInverted.m_iStride; ++i) d[i] = static_cast<unsigned char>(~d[i]);
  }
}

void CMaxicodeDetector::DoImageSegmentation() {
  DoDarkSegmentation();
  EnsureLightBlobs();
}

void CMaxicodeDetector::DoDarkSegmentation() {
  m_bDarkComponentsKept = false;
  m_xDarkComponents.clear();
  // Kept for pictures large enough that segmenting the modules again costs more than
  // keeping the record.
  const bool keep = static_cast<int64_t>(m_objImage.m_iWidth) * m_objImage.m_iHeight >= c_iRecordedArea &&
                    CImageSegmentation::CoversInterior(m_objImage, m_objImage.m_roi) && m_objImage.m_iStride > 0;
  if (keep) m_xDarkComponents.reserve(512);
  SegmentRings(m_objDarkBlobs, m_objImage, &m_xSetAsideBoxes, m_objRingScratch, keep ? &m_xDarkComponents : nullptr);
  if (keep) {
    // The bytes after segmentation whitened the frame.
    const unsigned char* first = m_objImage.RowAddress(m_objImage.m_iHeight - 1);
    m_xDarkPixels.assign(first, first + static_cast<size_t>(m_objImage.m_iStride) * m_objImage.m_iHeight);
    m_bDarkComponentsKept = true;
  }
  ++m_uiDarkSegmentations;
  m_pSegmentedHead = m_objDarkBlobs.m_pHead;
  m_uiSegmentedCount = m_objDarkBlobs.m_uiCount;
  m_uiRingSetAsideCount = m_xSetAsideBoxes.size();
}

void CMaxicodeDetector::EnsureLightBlobs() {
  if (m_bLightSegmented) return;
  m_bLightSegmented = true;
  SegmentRings(m_objLightBlobs, m_objInverted, &m_xLightSetAsideBoxes, m_objRingScratch);
}

bool CMaxicodeDetector::HandLightRingsTo(CMaxicodeDetector& other) {
  if (!m_bLightSegmented) return false;
  other.m_objDarkBlobs.Clear();
  std::swap(other.m_objDarkBlobs.m_pHead, m_objLightBlobs.m_pHead);
  std::swap(other.m_objDarkBlobs.m_uiCount, m_objLightBlobs.m_uiCount);
  other.m_xSetAsideBoxes = std::move(m_xLightSetAsideBoxes);
  m_xLightSetAsideBoxes.clear();
  // The dark rings as segmentation made them, every one taken by Detect in list order and
  // kept: other's segmentation of its inverted copy (this image again, up to the frame, which
  // the segmentation whitens first) would make them as its light rings.
  const bool allTaken = m_bIndexed && m_bListAsSegmented && m_objDarkBlobs.m_pHead == nullptr &&
                        m_uiExtracted == m_uiIndexedCount && m_objUsedDarkBlobs.m_uiCount == m_uiIndexedCount;
  if (allTaken && !other.m_bLightSegmented) {
    other.m_objLightBlobs.Clear();
    std::swap(other.m_objLightBlobs.m_pHead, m_objUsedDarkBlobs.m_pHead);
    std::swap(other.m_objLightBlobs.m_uiCount, m_objUsedDarkBlobs.m_uiCount);
    m_pUsedDarkTail = nullptr;
    const size_t ringBoxes = std::min(m_uiRingSetAsideCount, m_xSetAsideBoxes.size());
    other.m_xLightSetAsideBoxes.assign(m_xSetAsideBoxes.begin(),
                                       m_xSetAsideBoxes.begin() + static_cast<std::ptrdiff_t>(ringBoxes));
    other.m_bLightSegmented = true;
  }
  return true;
}

CPointF CMaxicodeDetector::Rotate(const CPointF& p, float cx, float cy, double degrees) {
  double s = 0.0, c = 1.0;
  if (degrees == 180.0) {
    s = 0.0;
    c = -1.0;
  } else if (degrees != 0.0) {
    const double r = degrees * 3.141592653589793 / 180.0;
    s = std::sin(r);
    c = std::cos(r);
  }
  const double dx = static_cast<double>(p.x) - cx, dy = static_cast<double>(p.y) - cy;
  return CPointF(static_cast<float>(cx + dx * c + dy * s), static_cast<float>(cy - dx * s + dy * c));
}

namespace {

// The 0.5-degree bin (modulo 60 degrees) of the direction (dx, dy).
unsigned DirectionBin(double dx, double dy) {
  double d = std::atan2(dy, dx) * 180.0 / 3.141592653589793;
  while (d < 0.0) d += 360.0;
  return static_cast<unsigned>(std::floor(2.0 * d + 0.5)) % 120u;
}

}  // namespace

namespace {

// Direction bins of doubled centre offsets, kept for the thread across calls (the bin is a
// function of the offset alone, and module grids repeat their offsets from symbol to symbol):
// one offset a slot, a newer offset taking the slot of an older one. A slot holds the offset
// and its bin in one word, so that a look-up touches one place in memory.
class DirectionBinCache {
 public:
  static constexpr uint32_t c_uiSlots = 1u << 18;
  // Offsets in (-c_iReach, c_iReach) each way are kept.
  static constexpr int64_t c_iReach = 2048;

  DirectionBinCache() : m_puiSlots(new uint32_t[c_uiSlots]()) {}

  // The bin of (dx2, dy2), each in (-c_iReach, c_iReach), over the slots of Slots() (held by
  // the caller's loop rather than looked up for every pair).
  static unsigned Bin(uint32_t* slots, int64_t dx2, int64_t dy2) {
    // Never 0 (an empty slot): the x part is at least 1.
    const uint32_t key = (static_cast<uint32_t>(dx2 + c_iReach) << 12) | static_cast<uint32_t>(dy2 + c_iReach);
    const uint32_t slot = (key * 2654435761u) >> 14;
    const uint32_t entry = slots[slot];
    if ((entry >> 8) == key) return entry & 0xFFu;
    return Fill(slots, slot, key, dx2, dy2);
  }
  uint32_t* Slots() { return m_puiSlots.get(); }

 private:
  static unsigned Fill(uint32_t* slots, uint32_t slot, uint32_t key, int64_t dx2, int64_t dy2) {
    const unsigned bin = DirectionBin(static_cast<double>(dx2) * 0.5, static_cast<double>(dy2) * 0.5);
    slots[slot] = (key << 8) | bin;
    return bin;
  }

  std::unique_ptr<uint32_t[]> m_puiSlots;
};

}  // namespace

namespace {

// Direction bins read from the slope of an offset: the offset folded into the first eighth
// of the circle (absolute values, the smaller over the larger), the slope t in [0, 1] as a
// single-precision quotient (exact operands, correctly rounded) and its step floor(t x 8192)
// give, with the fold (the quadrant's reflection and whether the offset is steeper than 45
// degrees), the bin of every direction in the step's range. A step whose range (widened by
// the quotient's rounding) holds a bin edge gives 255: such offsets are looked up instead.
// The table was checked against the bins from atan2 for every offset the near count can
// meet (each way below 2048 doubled pixels).
class SlopeBins {
 public:
  static constexpr uint32_t c_uiSteps = 8192;
  static constexpr uint32_t c_uiFold = c_uiSteps + 1;

  static const SlopeBins& Instance() {
    static const SlopeBins table;
    return table;
  }

  // The table index of the offset (dx2, dy2), each of magnitude below 2^24.
  static uint32_t Index(int32_t dx2, int32_t dy2) {
    const int32_t ax = dx2 < 0 ? -dx2 : dx2, ay = dy2 < 0 ? -dy2 : dy2;
    const int32_t lo = ax < ay ? ax : ay, hi = ax < ay ? ay : ax;
    const float t = static_cast<float>(lo) / static_cast<float>(hi > 0 ? hi : 1);
    const uint32_t step = static_cast<uint32_t>(static_cast<int32_t>(t * static_cast<float>(c_uiSteps)));
    const uint32_t fold = ((dx2 < 0) != (dy2 < 0) ? 2u : 0u) | (ay > ax ? 1u : 0u);
    return fold * c_uiFold + step;
  }

  uint8_t operator[](uint32_t index) const { return m_xucBins[index]; }

 private:
  SlopeBins() {
    const long double degrees = 180.0L / 3.14159265358979323846264338327950288L;
    // More than the quotient's rounding (half a unit in the last place of t <= 1).
    const long double slack = 1.0L / 4194304.0L;
    const long double margin = 1.0e-6L;  // half-degrees kept clear of a bin edge
    for (uint32_t step = 0; step <= c_uiSteps; ++step) {
      const long double low = std::max(0.0L, static_cast<long double>(step) / c_uiSteps - slack);
      const long double high = std::min(1.0L, static_cast<long double>(step + 1) / c_uiSteps + slack);
      // Half-degrees of the folded direction, 0 to 90.
      const long double a = 2.0L * std::atan(low) * degrees + 0.5L;
      const long double b = 2.0L * std::atan(high) * degrees + 0.5L;
      const long double first = std::floor(a - margin), last = std::floor(b + margin);
      for (uint32_t fold = 0; fold < 4; ++fold) {
        uint8_t bin = 255;
        if (first == last) {
          const unsigned folded = static_cast<unsigned>(first);
          const unsigned steep = (fold & 1u) != 0 ? 180u - folded : folded;  // 90 degrees - angle
          bin = static_cast<uint8_t>((fold & 2u) != 0 ? (120u - steep % 120u) % 120u : steep % 120u);
        }
        m_xucBins[fold * c_uiFold + step] = bin;
      }
    }
  }

  uint8_t m_xucBins[4 * c_uiFold];
};

}  // namespace

unsigned CMaxicodeDetector::DirectionBinOfOffset(int64_t dx2, int64_t dy2) {
  return DirectionBin(static_cast<double>(dx2) * 0.5, static_cast<double>(dy2) * 0.5);
}

unsigned CMaxicodeDetector::SlopeDirectionBin(int32_t dx2, int32_t dy2) {
  return SlopeBins::Instance()[SlopeBins::Index(dx2, dy2)];
}

namespace {

// The slope table indices of the offsets from (ax, ay) to the m points (bx[k], by[k]), several
// at a time; with the wider registers of AVX2 where the processor has them. Every operation is
// exact or correctly rounded (and nothing is contracted), so both give the same indices.
void SlopeIndicesLoop(const int32_t* bx, const int32_t* by, size_t m, int32_t ax, int32_t ay, uint32_t* out) {
  for (size_t k = 0; k < m; ++k) out[k] = SlopeBins::Index(bx[k] - ax, by[k] - ay);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2"))) void SlopeIndicesWide(const int32_t* bx, const int32_t* by, size_t m, int32_t ax,
                                                      int32_t ay, uint32_t* out) {
  for (size_t k = 0; k < m; ++k) out[k] = SlopeBins::Index(bx[k] - ax, by[k] - ay);
}
#else
void SlopeIndicesWide(const int32_t* bx, const int32_t* by, size_t m, int32_t ax, int32_t ay, uint32_t* out) {
  SlopeIndicesLoop(bx, by, m, ax, ay, out);
}
#endif

void SlopeIndices(const int32_t* bx, const int32_t* by, size_t m, int32_t ax, int32_t ay, uint32_t* out) {
  if (HaveAvx2()) {
    SlopeIndicesWide(bx, by, m, ax, ay, out);
  } else {
    SlopeIndicesLoop(bx, by, m, ax, ay, out);
  }
}

}  // namespace

namespace {

// Direction bins from a fitted arc tangent, sixteen offsets at a time with AVX-512: the
// folded slope t = min / max of the absolute offsets (a correctly rounded quotient of exact
// operands) gives the folded direction in half-degrees, 2 atan(t) 180 / pi (0 to 90), from
// t P(t^2) with a fitted polynomial P of degree 5 (within 2.2e-4 half-degrees of the arc
// tangent, a few millionths more for the rounding of the single-precision steps). Where that
// value lies within 1/2048 of a bin edge the offset is left to the look-up; elsewhere its
// bin, with the fold, is atan2's. Checked against atan2 for every offset the near count can meet (each
// way below 2048 doubled pixels). The fold is kept in the code counted (code = folded bin +
// 91 x (steeper than 45 degrees + 2 x signs differ)), so the loop spends no work on it; codes
// from c_uiFoldCodes on are bins from the look-up.
constexpr uint32_t c_uiFoldCodes = 364;
constexpr uint32_t c_uiCodes = c_uiFoldCodes + 120;

unsigned BinOfFoldCode(unsigned code) {
  if (code >= c_uiFoldCodes) return code - c_uiFoldCodes;
  const unsigned fold = code / 91u, folded = code % 91u;
  const unsigned steep = (fold & 1u) != 0 ? 180u - folded : folded;  // 90 degrees - angle
  return (fold & 2u) != 0 ? (120u - steep % 120u) % 120u : steep % 120u;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TN_FITTED_BINS __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl")))
// The compiler's AVX-512 headers start some results from an undefined register, which it then
// reports as possibly uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

bool HasFittedBins() {
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
           __builtin_cpu_supports("avx512dq") != 0 && __builtin_cpu_supports("avx512vl") != 0;
  }();
  return have;
}

// The fold codes of sixteen offsets (whole numbers below 2^24 in magnitude, as floats); the
// lanes whose direction lies too near a bin edge (or has none: a zero offset) are set in the
// mask returned, their codes c_uiCodes.
TN_FITTED_BINS inline __mmask16 FoldCodes(__m512 dx, __m512 dy, __m512i& code) {
  static constexpr float c_afFit[6] = {-1.314555407e+00f, 5.955052853e+00f, -1.326374435e+01f,
                                       2.214417648e+01f,  -3.810974503e+01f, 1.145886536e+02f};
  constexpr float margin = 1.0f / 2048.0f;
  const __m512 ax = _mm512_abs_ps(dx), ay = _mm512_abs_ps(dy);
  const __m512 t = _mm512_div_ps(_mm512_min_ps(ax, ay), _mm512_max_ps(ax, ay));
  const __m512 s = _mm512_mul_ps(t, t);
  __m512 p = _mm512_set1_ps(c_afFit[0]);
  for (int k = 1; k < 6; ++k) p = _mm512_fmadd_ps(p, s, _mm512_set1_ps(c_afFit[k]));
  // The folded direction + 0.5 (its bin is the floor), moved up by the margin: the bin is
  // told when the fraction is at least twice the margin.
  const __m512 h = _mm512_fmadd_ps(t, p, _mm512_set1_ps(0.5f + margin));
  const __m512 fraction = _mm512_reduce_ps(h, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  const __mmask16 undecided = _mm512_cmp_ps_mask(fraction, _mm512_set1_ps(2.0f * margin), _CMP_NGE_UQ);
  __m512i folded = _mm512_cvt_roundps_epi32(h, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  const __mmask16 steep = _mm512_cmp_ps_mask(ay, ax, _CMP_GT_OQ);
  const __mmask16 signsDiffer = _mm512_movepi32_mask(_mm512_castps_si512(_mm512_xor_ps(dx, dy)));
  folded = _mm512_mask_add_epi32(folded, steep, folded, _mm512_set1_epi32(91));
  code = _mm512_mask_add_epi32(folded, signsDiffer, folded, _mm512_set1_epi32(182));
  // Undecided lanes get a code no bin takes, until the look-up replaces it.
  code = _mm512_mask_mov_epi32(code, undecided, _mm512_set1_epi32(static_cast<int>(c_uiCodes)));
  return undecided;
}

// Every pair of the n centres (whole numbers below 2^24, as floats) counted by fold code: one
// centre's codes worked out into a row, then counted in four histograms taken in turn (the
// equal codes of neighbouring pairs do not wait on one another). Offsets the fit cannot tell
// are looked up in the cache's slots once the row is worked out.
TN_FITTED_BINS void CountFittedPairs(const float* xs, const float* ys, size_t n, uint32_t* slots,
                                     uint32_t (*counts)[c_uiCodes + 1]) {
  std::vector<uint16_t> row(n + 16), rowUndecided(n / 16 + 1);
  uint16_t* const codes = row.data();
  uint16_t* const undecided = rowUndecided.data();
  for (size_t i = 0; i + 1 < n; ++i) {
    const float ax = xs[i], ay = ys[i];
    const __m512 vax = _mm512_set1_ps(ax), vay = _mm512_set1_ps(ay);
    const size_t m = n - i - 1;
    const float* bx = xs + i + 1;
    const float* by = ys + i + 1;
    uint32_t anyUndecided = 0;
    for (size_t k = 0; k < m; k += 16) {
      const __mmask16 live =
          m - k >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << (m - k)) - 1u);
      const __m512 dx = _mm512_sub_ps(_mm512_maskz_loadu_ps(live, bx + k), vax);
      const __m512 dy = _mm512_sub_ps(_mm512_maskz_loadu_ps(live, by + k), vay);
      __m512i code;
      const uint32_t lanes = FoldCodes(dx, dy, code) & live;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(codes + k), _mm512_cvtepi32_epi16(code));
      undecided[k / 16] = static_cast<uint16_t>(lanes);
      anyUndecided |= lanes;
    }
    for (size_t k = 0; anyUndecided != 0 && k < m; k += 16) {
      for (uint32_t lanes = undecided[k / 16]; lanes != 0; lanes &= lanes - 1u) {
        const size_t j = k + static_cast<unsigned>(__builtin_ctz(lanes));
        const unsigned bin =
            DirectionBinCache::Bin(slots, static_cast<int64_t>(bx[j] - ax), static_cast<int64_t>(by[j] - ay));
        codes[j] = static_cast<uint16_t>(c_uiFoldCodes + bin);
      }
    }
    size_t k = 0;
    for (; k + 4 <= m; k += 4) {
      ++counts[0][codes[k]];
      ++counts[1][codes[k + 1]];
      ++counts[2][codes[k + 2]];
      ++counts[3][codes[k + 3]];
    }
    for (; k < m; ++k) ++counts[k & 3][codes[k]];
  }
}

TN_FITTED_BINS void FittedBinsOfOffsets(const int32_t* dx2, const int32_t* dy2, size_t count, uint8_t* bins) {
  alignas(64) int32_t out[16];
  for (size_t k = 0; k < count; k += 16) {
    const size_t l16 = count - k >= 16 ? 16 : count - k;
    const __mmask16 live = static_cast<__mmask16>((1u << l16) - 1u);
    const __m512 dx = _mm512_cvtepi32_ps(_mm512_maskz_loadu_epi32(live, dx2 + k));
    const __m512 dy = _mm512_cvtepi32_ps(_mm512_maskz_loadu_epi32(live, dy2 + k));
    __m512i code;
    const uint32_t undecided = FoldCodes(dx, dy, code);
    _mm512_store_si512(out, code);
    for (size_t l = 0; l < l16; ++l) {
      const bool told = (undecided >> l & 1u) == 0;
      bins[k + l] = told ? static_cast<uint8_t>(BinOfFoldCode(static_cast<unsigned>(out[l]))) : 255;
    }
  }
}
#pragma GCC diagnostic pop
#undef TN_FITTED_BINS
#else
bool HasFittedBins() { return false; }
void CountFittedPairs(const float*, const float*, size_t, uint32_t*, uint32_t (*)[c_uiCodes + 1]) {}
void FittedBinsOfOffsets(const int32_t*, const int32_t*, size_t, uint8_t*) {}
#endif

}  // namespace

bool CMaxicodeDetector::FittedDirectionBins(const int32_t* dx2, const int32_t* dy2, size_t count, uint8_t* bins) {
  if (!HasFittedBins()) return false;
  FittedBinsOfOffsets(dx2, dy2, count, bins);
  return true;
}

void CMaxicodeDetector::SlopeDirectionBins(const int32_t* dx2, const int32_t* dy2, size_t count, bool wide,
                                           uint8_t* bins) {
  // The offsets from the origin, through the loop GetMostCommonAngle runs.
  std::vector<uint32_t> indices(count);
  if (wide && HaveAvx2()) {
    SlopeIndicesWide(dx2, dy2, count, 0, 0, indices.data());
  } else {
    SlopeIndicesLoop(dx2, dy2, count, 0, 0, indices.data());
  }
  for (size_t k = 0; k < count; ++k) bins[k] = SlopeBins::Instance()[indices[k]];
}

std::vector<CMaxicodeDetector::DoubledCentre> CMaxicodeDetector::DoubledCentres(const cBlobList& blobs) {
  std::vector<DoubledCentre> centres;
  centres.reserve(blobs.m_uiCount);
  for (const cBlob* a = blobs.m_pHead; a != nullptr; a = a->m_pNext)
    centres.push_back(DoubledCentre{static_cast<int64_t>(a->m_iLeft) + a->m_iRight,
                                    static_cast<int64_t>(a->m_iTop) + a->m_iBottom});
  return centres;
}

std::vector<CMaxicodeDetector::DoubledCentre> CMaxicodeDetector::DoubledCentres(
    const std::vector<SegmentRecord>& kept) {
  // The blob list holds its blobs in the reverse order of their completion.
  std::vector<DoubledCentre> centres;
  centres.reserve(kept.size());
  for (auto r = kept.rbegin(); r != kept.rend(); ++r) {
    // A box too large for a blob fails as making its blob would (see cBlob::Create).
    const int64_t w = static_cast<int64_t>(r->right) - r->left + 1, h = static_cast<int64_t>(r->bottom) - r->top + 1;
    if (w > (1 << 28) || h > (1 << 28)) throw CBarcodeNgException(kStatusOutOfMemory);
    centres.push_back(DoubledCentre{static_cast<int64_t>(r->left) + r->right, static_cast<int64_t>(r->top) + r->bottom});
  }
  return centres;
}

float CMaxicodeDetector::GetMostCommonAngle(cBlobList& blobs, bool fitted) {
  return MostCommonAngle(DoubledCentres(blobs), fitted);
}

void CMaxicodeDetector::DirectionBins(const cBlobList& blobs, bool fitted, uint32_t* bins) {
  CountDirectionBins(DoubledCentres(blobs), fitted, bins);
}

float CMaxicodeDetector::MostCommonAngle(const std::vector<DoubledCentre>& centres, bool fitted) {
  uint32_t bins[120];
  CountDirectionBins(centres, fitted, bins);
  unsigned best = 0;
  for (unsigned i = 1; i < 120; ++i)
    if (bins[i] > bins[best]) best = i;
  return bins[best] == 0 ? 0.0f : 0.5f * static_cast<float>(best);
}

void CMaxicodeDetector::CountDirectionBins(const std::vector<DoubledCentre>& centres, bool fitted, uint32_t* bins) {
  std::fill(bins, bins + 120, 0u);
  // Box centres are whole or half pixels, so a pair's direction depends only on the doubled
  // offset of the two centres (dx = dx2 / 2 exactly): on a module grid most offsets recur,
  // and their bins come from the thread's cache.
  using Centre = DoubledCentre;
  int64_t minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (size_t i = 0; i < centres.size(); ++i) {
    const Centre& c = centres[i];
    if (i == 0 || c.x2 < minX) minX = c.x2;
    if (i == 0 || c.x2 > maxX) maxX = c.x2;
    if (i == 0 || c.y2 < minY) minY = c.y2;
    if (i == 0 || c.y2 > maxY) maxY = c.y2;
  }
  const size_t n = centres.size();
  auto plain = [&](const Centre& a, const Centre& b) {
    const double dx = static_cast<double>(b.x2) * 0.5 - static_cast<double>(a.x2) * 0.5;
    const double dy = static_cast<double>(b.y2) * 0.5 - static_cast<double>(a.y2) * 0.5;
    return DirectionBin(dx, dy);
  };
  if (n <= 32) {
    for (size_t i = 0; i < n; ++i)
      for (size_t j = i + 1; j < n; ++j) ++bins[plain(centres[i], centres[j])];
  } else {
    thread_local DirectionBinCache cache;
    // Every offset fits the cache's key when the centres span less than its reach each way.
    constexpr int64_t reach = DirectionBinCache::c_iReach;
    const bool near = maxX - minX < reach && maxY - minY < reach;
    uint32_t* const slots = cache.Slots();
    if (near && fitted && HasFittedBins()) {
      // Offsets each way below 2048: exact as floats, and so are their differences.
      std::vector<float> xs(n), ys(n);
      for (size_t i = 0; i < n; ++i) {
        xs[i] = static_cast<float>(centres[i].x2 - minX);
        ys[i] = static_cast<float>(centres[i].y2 - minY);
      }
      uint32_t counts[4][c_uiCodes + 1] = {};  // the last column: codes left undecided (none)
      CountFittedPairs(xs.data(), ys.data(), n, slots, counts);
      for (unsigned c = 0; c < c_uiCodes; ++c)
        bins[BinOfFoldCode(c)] += counts[0][c] + counts[1][c] + counts[2][c] + counts[3][c];
    } else if (near) {
      // The slopes' table indices of one centre's pairs are worked out together (a loop the
      // compiler can run several pairs at a time), then counted; the few offsets the table
      // cannot tell are looked up. Four histograms taken in turn keep the equal bins of
      // neighbouring pairs from waiting on one another.
      const SlopeBins& table = SlopeBins::Instance();
      std::vector<int32_t> xs(n), ys(n);
      for (size_t i = 0; i < n; ++i) {
        xs[i] = static_cast<int32_t>(centres[i].x2 - minX);
        ys[i] = static_cast<int32_t>(centres[i].y2 - minY);
      }
      std::vector<uint32_t> indices(n);
      uint32_t counts[4][120] = {};
      for (size_t i = 0; i + 1 < n; ++i) {
        const int32_t ax = xs[i], ay = ys[i];
        const size_t m = n - i - 1;
        const int32_t* bx = xs.data() + i + 1;
        const int32_t* by = ys.data() + i + 1;
        uint32_t* out = indices.data();
        SlopeIndices(bx, by, m, ax, ay, out);
        auto bin = [&](size_t k) -> unsigned {
          const unsigned b = table[out[k]];
          return b != 255 ? b : DirectionBinCache::Bin(slots, bx[k] - ax, by[k] - ay);
        };
        size_t k = 0;
        for (; k + 4 <= m; k += 4) {
          const unsigned b0 = bin(k), b1 = bin(k + 1), b2 = bin(k + 2), b3 = bin(k + 3);
          ++counts[0][b0];
          ++counts[1][b1];
          ++counts[2][b2];
          ++counts[3][b3];
        }
        for (; k < m; ++k) ++counts[k & 3][bin(k)];
      }
      for (unsigned b = 0; b < 120; ++b) bins[b] += counts[0][b] + counts[1][b] + counts[2][b] + counts[3][b];
    }
    for (size_t i = 0; i < n && !near; ++i) {
      const Centre& a = centres[i];
      for (size_t j = i + 1; j < n; ++j) {
        const Centre& b = centres[j];
        const int64_t dx2 = b.x2 - a.x2, dy2 = b.y2 - a.y2;
        if (dx2 > -reach && dx2 < reach && dy2 > -reach && dy2 < reach) {
          ++bins[DirectionBinCache::Bin(slots, dx2, dy2)];
        } else {
          ++bins[plain(a, b)];
        }
      }
    }
  }
}

namespace {

// Distance of two angles modulo 60 degrees.
double Modulo60Distance(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 60.0);
  return std::min(d, 60.0 - d);
}

}  // namespace

bool CMaxicodeDetector::IsHalfTurnOfGrid(const cBlobList& blobs, float angle, double neighbourDistance) {
  unsigned along = 0, across = 0;
  CountNeighbourDirections(blobs, angle, neighbourDistance, along, across);
  return across > along;
}

void CMaxicodeDetector::CountNeighbourDirections(const cBlobList& blobs, float angle, double neighbourDistance,
                                                 unsigned& along, unsigned& across) {
  CountDirections(DoubledCentres(blobs), angle, neighbourDistance, along, across);
}

void CMaxicodeDetector::CountDirections(const std::vector<DoubledCentre>& centres, float angle,
                                        double neighbourDistance, unsigned& along, unsigned& across) {
  using Centre2 = DoubledCentre;
  along = 0;
  across = 0;
  // An angle on the half-degree steps of the direction bins puts the edges of both sectors
  // (7.5 degrees either side of angle and of angle + 30) on bin centres: a direction whose bin
  // is known and is not one of those edge bins lies a quarter degree or more inside or
  // outside each sector.
  const bool onBinSteps = angle >= 0.0f && angle < 60.0f && std::floor(2.0f * angle) == 2.0f * angle;
  const unsigned angleBin = onBinSteps ? static_cast<unsigned>(2.0f * angle) : 0u;
  // The verdict on one offset: bit 0 near enough, bit 1 along the angle, bit 2 across it.
  auto judge = [&](int64_t dx2, int64_t dy2) {
    const double dx = static_cast<double>(dx2) * 0.5, dy = static_cast<double>(dy2) * 0.5;
    if (dx * dx + dy * dy > neighbourDistance * neighbourDistance) return 0u;
    if (onBinSteps && dx2 > -2048 && dx2 < 2048 && dy2 > -2048 && dy2 < 2048) {
      const uint32_t index = SlopeBins::Index(static_cast<int32_t>(dx2), static_cast<int32_t>(dy2));
      const unsigned bin = SlopeBins::Instance()[index];
      if (bin != 255) {
        // Bins from the angle and from angle + 30, each way round the 120 bins.
        const unsigned r = (bin + 120u - angleBin) % 120u, q = (r + 60u) % 120u;
        const unsigned fromAlong = r < 60u ? r : 120u - r, fromAcross = q < 60u ? q : 120u - q;
        if (fromAlong != 15u && fromAcross != 15u)
          return 1u | (fromAlong < 15u ? 2u : 0u) | (fromAcross < 15u ? 4u : 0u);
      }
    }
    double d = std::atan2(dy, dx) * 180.0 / 3.141592653589793;
    if (d < 0.0) d += 360.0;
    return 1u | (Modulo60Distance(d, angle) < 7.5 ? 2u : 0u) | (Modulo60Distance(d, angle + 30.0) < 7.5 ? 4u : 0u);
  };
  const size_t n = centres.size();
  if (n < 64 || !(neighbourDistance > 0.0) || !(neighbourDistance < 1024.0)) {
    for (size_t i = 0; i < n; ++i)
      for (size_t j = i + 1; j < n; ++j) {
        const unsigned verdict = judge(centres[j].x2 - centres[i].x2, centres[j].y2 - centres[i].y2);
        along += (verdict >> 1) & 1u;
        across += (verdict >> 2) & 1u;
      }
    return;
  }
  // Only neighbours count. The centres go into square cells wider than the distance, so that
  // every near pair lies in the same or adjacent cells, and each pair is taken once, from the
  // earlier blob of the list. The verdicts of the offsets two cells each way (every offset
  // between adjacent cells) are kept in a table as they are met: a module grid repeats a few
  // offsets.
  const int64_t reach = static_cast<int64_t>(2.0 * neighbourDistance) + 1;
  int64_t minX = centres[0].x2, minY = centres[0].y2, maxX = minX, maxY = minY;
  for (const Centre2& c : centres) {
    minX = std::min(minX, c.x2);
    minY = std::min(minY, c.y2);
    maxX = std::max(maxX, c.x2);
    maxY = std::max(maxY, c.y2);
  }
  int64_t cell = reach + 1;  // in doubled pixels
  while ((maxX - minX) / cell + 1 > 512 || (maxY - minY) / cell + 1 > 512) cell *= 2;
  const uint32_t columns = static_cast<uint32_t>((maxX - minX) / cell + 1);
  const uint32_t rows = static_cast<uint32_t>((maxY - minY) / cell + 1);
  // Cells widened for a spread-out list, or wide for a long distance, would make the table
  // large: it then holds the offsets within reach, and the others are turned down before the
  // look-up.
  const bool bounded = cell > reach + 1 || cell > 256;
  const int64_t span = bounded ? reach : 2 * cell, side = 2 * span + 1;
  std::vector<uint8_t> verdicts(static_cast<size_t>(side * side), 0xFF);
  uint8_t* const origin = verdicts.data() + span * side + span;
  std::vector<uint32_t> start(static_cast<size_t>(columns) * rows + 1, 0u);
  std::vector<uint32_t> cellOf(n), columnOf(n), rowOf(n);
  // Quotients by the cell width from a reciprocal, set right by one step where it misses
  // (the quotients stay below 512).
  const double perCell = 1.0 / static_cast<double>(cell);
  auto cellIndex = [&](int64_t d) {
    int64_t q = static_cast<int64_t>(static_cast<double>(d) * perCell);
    if (q * cell > d) --q;
    if ((q + 1) * cell <= d) ++q;
    return static_cast<uint32_t>(q);
  };
  for (size_t i = 0; i < n; ++i) {
    columnOf[i] = cellIndex(centres[i].x2 - minX);
    rowOf[i] = cellIndex(centres[i].y2 - minY);
    cellOf[i] = rowOf[i] * columns + columnOf[i];
    ++start[cellOf[i] + 1];
  }
  for (size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
  // The centres cell by cell (each cell's in list order), with their places in the list and
  // their cells' columns and rows.
  struct Member {
    int64_t x2, y2;
    uint32_t order, column, row;
  };
  std::vector<Member> members(n);
  {
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (size_t i = 0; i < n; ++i)
      members[fill[cellOf[i]]++] = Member{centres[i].x2, centres[i].y2, static_cast<uint32_t>(i), columnOf[i], rowOf[i]};
  }
  unsigned alongCount = 0, acrossCount = 0;
  auto take = [&](const Member& a, const Member& b) {
    const int64_t flip = a.order < b.order ? 0 : -1;  // from the earlier blob to the later one
    const int64_t dx2 = ((b.x2 - a.x2) ^ flip) - flip, dy2 = ((b.y2 - a.y2) ^ flip) - flip;
    if (bounded && (dx2 < -reach || dx2 > reach || dy2 < -reach || dy2 > reach)) return;
    uint8_t& v = origin[dy2 * side + dx2];
    if (v == 0xFF)
      v = static_cast<uint8_t>(dx2 < -reach || dx2 > reach || dy2 < -reach || dy2 > reach ? 0u : judge(dx2, dy2));
    alongCount += (v >> 1) & 1u;
    acrossCount += (v >> 2) & 1u;
  };
  // A centre with the later members of its cell and the members of the cell to its right
  // (one run of the cell-ordered list), and with the members of the three cells below it
  // (another run).
  for (uint32_t k = 0; k < n; ++k) {
    const Member& a = members[k];
    const uint32_t c = a.row * columns + a.column;
    const uint32_t right = a.column + 1 < columns ? c + 2 : c + 1;
    for (uint32_t b = k + 1; b < start[right]; ++b) take(a, members[b]);
    if (a.row + 1 < rows) {
      const uint32_t below = c + columns;
      const uint32_t from = start[a.column > 0 ? below - 1 : below];
      const uint32_t to = start[a.column + 1 < columns ? below + 2 : below + 1];
      for (uint32_t b = from; b < to; ++b) take(a, members[b]);
    }
  }
  along = alongCount;
  across = acrossCount;
}

float CMaxicodeDetector::GetRotationAngleModulo60(CMaxicodeCandidate& candidate) {
  candidate.GetPosition();
  return MeasureGridAngle(candidate, candidate.m_fColumnPitch);
}

float CMaxicodeDetector::GetRotationAngleOfWideModules() {
  CMaxicodeCandidate& candidate = m_objLastCandidate;
  candidate.GetPosition();
  return MeasureGridAngle(candidate, 1.5f * candidate.m_fRowPitch);
}

float CMaxicodeDetector::MeasureGridAngle(CMaxicodeCandidate& candidate, float maxWidth) {
  const CBarcodePosition p = candidate.GetPosition();
  const float cx = candidate.m_fCentreX, cy = candidate.m_fCentreY;
  const float k = 0.70710677f;
  const float xs[4] = {p.x1, p.x2, p.x3, p.x4};
  const float ys[4] = {p.y1, p.y2, p.y3, p.y4};
  float minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (int i = 0; i < 4; ++i) {
    const float x = cx + (xs[i] - cx) * k - (ys[i] - cy) * k;
    const float y = cy + (xs[i] - cx) * k + (ys[i] - cy) * k;
    if (i == 0 || x < minX) minX = x;
    if (i == 0 || x > maxX) maxX = x;
    if (i == 0 || y < minY) minY = y;
    if (i == 0 || y > maxY) maxY = y;
  }
  if (!(minX >= 1.0f)) minX = 1.0f;
  if (!(minY >= 1.0f)) minY = 1.0f;
  if (!(maxX <= static_cast<float>(m_objImage.m_iWidth - 1))) maxX = static_cast<float>(m_objImage.m_iWidth - 1);
  if (!(maxY <= static_cast<float>(m_objImage.m_iHeight - 1))) maxY = static_cast<float>(m_objImage.m_iHeight - 1);
  CRoi roi;
  roi.left = static_cast<int32_t>(minX);
  roi.top = static_cast<int32_t>(minY);
  roi.right = static_cast<int32_t>(maxX);
  roi.bottom = static_cast<int32_t>(maxY);
  if (roi.right < roi.left || roi.bottom < roi.top) return 0.0f;
  SegmentationParameters params;
  params.minFillRatio = 0.5;
  params.maxFillRatio = 1.0;
  const float pw = candidate.m_fColumnPitch, rw = candidate.m_fRowPitch;
  params.minWidth = static_cast<uint32_t>(std::floor(std::max(pw / 2.0f, 0.0f)));
  params.maxWidth = static_cast<uint32_t>(std::floor(std::max(maxWidth, 0.0f)));
  params.minHeight = static_cast<uint32_t>(std::floor(std::max(rw / 2.0f, 0.0f)));
  // A module is a hexagon standing on a point: about 4/3 of the row pitch tall, since the
  // rows interleave. Its height is bounded by 1.5 row pitches, not one.
  params.maxHeight = static_cast<uint32_t>(std::floor(std::max(1.5f * rw, 0.0f)));
  params.computeProfiles = false;
  // Only the modules' boxes are read: they are kept as records, not made into blobs. While
  // the image holds the pixels of the dark segmentation, the region's components are read
  // from those it recorded where they tell.
  std::vector<SegmentRecord>& modules = m_xModuleRecords;
  modules.clear();
  const bool unchanged =
      m_bDarkComponentsKept && m_objImage.m_iStride > 0 &&
      m_xDarkPixels.size() == static_cast<size_t>(m_objImage.m_iStride) * m_objImage.m_iHeight &&
      std::memcmp(m_objImage.RowAddress(m_objImage.m_iHeight - 1), m_xDarkPixels.data(), m_xDarkPixels.size()) == 0;
  int status = kStatusOk;
  if (!unchanged ||
      !CImageSegmentation::SegmentRecordsFromRecords(modules, m_objImage, params, roi, m_xDarkComponents, status))
    status = CImageSegmentation::GetImageSegmentRecords(modules, m_objImage, params, roi);
  if (status != 0) throw CBarcodeNgException(status);
  const std::vector<DoubledCentre> centres = DoubledCentres(modules);
  const float angle = MostCommonAngle(centres, true);
  // Modules further apart also line up at 30 degrees to the grid (the second neighbours lie
  // 1.73 column pitches away), and that direction may win the count. Neighbouring modules
  // (one column pitch apart) tell the two apart (as IsHalfTurnOfGrid weighs them).
  unsigned along = 0, across = 0;
  CountDirections(centres, angle, 1.5 * static_cast<double>(pw), along, across);
  return across > along ? std::fmod(angle + 30.0f, 60.0f) : angle;
}

bool CMaxicodeDetector::SeparateRing(const CRectangle<int>& ring, const CRectangle<int>& inner,
                                     CRectangle<int>& separated) {
  const double cx = (static_cast<double>(inner.left) + inner.right) * 0.5;
  const double cy = (static_cast<double>(inner.top) + inner.bottom) * 0.5;
  const double d[4] = {cx - ring.left, ring.right - cx, cy - ring.top, ring.bottom - cy};
  const double r = std::min(std::min(d[0], d[1]), std::min(d[2], d[3]));
  if (!(r > 0.0)) return false;
  // A digitised circle's four extremes lie within a pixel or two of one distance; a module
  // touching the ring pushes its side out by most of a module pitch (a fifth of the radius).
  const double limit = r + 2.0 + r / 20.0;
  bool moved = false;
  // One axis: a side beyond the limit mirrors the other side, or both take the radius.
  auto axis = [&](double low, double high, double centre, int& lowSide, int& highSide) {
    const bool lowOut = low > limit, highOut = high > limit;
    if (!lowOut && !highOut) return;
    moved = true;
    const double lowDistance = lowOut ? (highOut ? r : high) : low;
    const double highDistance = highOut ? (lowOut ? r : low) : high;
    lowSide = static_cast<int>(std::lround(centre - lowDistance));
    highSide = static_cast<int>(std::lround(centre + highDistance));
  };
  separated = ring;
  axis(d[0], d[1], cx, separated.left, separated.right);
  axis(d[2], d[3], cy, separated.top, separated.bottom);
  return moved;
}

bool CMaxicodeDetector::MakeCandidate(const CRectangle<int>& outer, const CRectangle<int>& middle,
                                      const CRectangle<int>& inner, CMaxicodeCandidate& candidate) {
  EnsureLightBlobs();
  unsigned light = 0;
  for (const cBlob* b = m_objLightBlobs.m_pHead; b != nullptr; b = b->m_pNext) {
    const CRectangle<int> lb = BoxOf(*b);
    if (!(Contains(outer, lb) || Contains(lb, outer))) continue;
    if (light < 3) candidate.m_xLight[light] = lb;
    ++light;
  }
  if (light != 3) return false;
  candidate.m_xDark[0] = outer;
  candidate.m_xDark[1] = middle;
  candidate.m_xDark[2] = inner;
  CMaxicodeCandidate::SortRectangles(candidate.m_xDark[0], candidate.m_xDark[1], candidate.m_xDark[2]);
  CMaxicodeCandidate::SortRectangles(candidate.m_xLight[0], candidate.m_xLight[1], candidate.m_xLight[2]);
  return candidate.IsValid();
}

bool CMaxicodeDetector::CompleteWithSeparatedRing(const CRectangle<int>& middle, const CRectangle<int>& inner,
                                                  CMaxicodeCandidate& candidate) {
  if (!Contains(middle, inner)) return false;
  // The enclosing set-aside boxes, smallest first.
  std::vector<const CRectangle<int>*> rings;
  for (const CRectangle<int>& box : m_xSetAsideBoxes)
    if (Contains(box, middle)) rings.push_back(&box);
  if (rings.empty()) return false;
  std::stable_sort(rings.begin(), rings.end(),
                   [](const CRectangle<int>* a, const CRectangle<int>* b) { return Area(*a) < Area(*b); });
  for (const CRectangle<int>* ring : rings) {
    CRectangle<int> separated;
    if (!SeparateRing(*ring, middle, separated)) continue;
    if (!Contains(separated, middle) || !Concentric(separated, middle)) continue;
    if (!MakeCandidate(separated, middle, inner, candidate)) continue;
    candidate.GetPosition();
    return candidate.m_fColumnPitch >= c_dMinMendPitch;
  }
  return false;
}

void CMaxicodeDetector::Locate(CMaxicodeCandidate& candidate, CMaxicodeBarcode& record) {
  const float a = GetRotationAngleModulo60(candidate);
  m_objLastCandidate = candidate;
  m_fLastAngle = a;
  const CBarcodePosition p = candidate.GetPosition();
  const double theta = a == 0.0f ? 0.0 : 360.0 - a;
  const float cx = candidate.m_fCentreX, cy = candidate.m_fCentreY;
  const CPointF c1 = Rotate(CPointF(p.x1, p.y1), cx, cy, theta);
  const CPointF c2 = Rotate(CPointF(p.x2, p.y2), cx, cy, theta);
  const CPointF c3 = Rotate(CPointF(p.x3, p.y3), cx, cy, theta);
  const CPointF c4 = Rotate(CPointF(p.x4, p.y4), cx, cy, theta);
  record.x1 = c1.x;
  record.y1 = c1.y;
  record.x2 = c2.x;
  record.y2 = c2.y;
  record.x3 = c3.x;
  record.y3 = c3.y;
  record.x4 = c4.x;
  record.y4 = c4.y;
  record.centreX = cx;
  record.centreY = cy;
}

void CMaxicodeDetector::IndexDarkBlobs() {
  m_bIndexed = true;
  m_uiIndexedCount = m_objDarkBlobs.m_uiCount;
  m_uiExtracted = 0;
  m_bListAsSegmented = m_uiDarkSegmentations == 1 && m_objDarkBlobs.m_pHead == m_pSegmentedHead &&
                       m_objDarkBlobs.m_uiCount == m_uiSegmentedCount && m_objUsedDarkBlobs.m_uiCount == 0;
  m_xCentreIndex.clear();
  m_xCellStart.clear();
  if (m_objDarkBlobs.m_uiCount == 0) return;
  struct Placed {
    int x, y;
    CRectangle<int> box;
  };
  std::vector<Placed> placed;
  placed.reserve(m_objDarkBlobs.m_uiCount);
  int minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (const cBlob* b = m_objDarkBlobs.m_pHead; b != nullptr; b = b->m_pNext) {
    Placed p{0, 0, BoxOf(*b)};
    Centre(p.box, p.x, p.y);
    if (placed.empty() || p.x < minX) minX = p.x;
    if (placed.empty() || p.y < minY) minY = p.y;
    if (placed.empty() || p.x > maxX) maxX = p.x;
    if (placed.empty() || p.y > maxY) maxY = p.y;
    placed.push_back(p);
  }
  // Cells of 8 x 8 pixels from (minX - 3, minY - 3), so that every query cell lies inside.
  m_iCellOriginX = minX - 3;
  m_iCellOriginY = minY - 3;
  m_iCellColumns = ((static_cast<int64_t>(maxX) + 3 - m_iCellOriginX) >> c_iCellShift) + 1;
  m_iCellRows = ((static_cast<int64_t>(maxY) + 3 - m_iCellOriginY) >> c_iCellShift) + 1;
  m_xCellStart.assign(static_cast<size_t>(m_iCellColumns * m_iCellRows + 1), 0u);
  std::vector<uint32_t> cellOf(placed.size());
  for (size_t i = 0; i < placed.size(); ++i) {
    const int64_t cx = (static_cast<int64_t>(placed[i].x) - m_iCellOriginX) >> c_iCellShift;
    const int64_t cy = (static_cast<int64_t>(placed[i].y) - m_iCellOriginY) >> c_iCellShift;
    cellOf[i] = static_cast<uint32_t>(cy * m_iCellColumns + cx);
    ++m_xCellStart[cellOf[i] + 1];
  }
  for (size_t c = 1; c < m_xCellStart.size(); ++c) m_xCellStart[c] += m_xCellStart[c - 1];
  // Filled in list order: each cell's entries stay in list order.
  m_xCentreIndex.resize(placed.size());
  std::vector<uint32_t> fill(m_xCellStart.begin(), m_xCellStart.end() - 1);
  for (size_t i = 0; i < placed.size(); ++i)
    m_xCentreIndex[fill[cellOf[i]]++] = CentreEntry{static_cast<uint32_t>(i), placed[i].box};
}

unsigned CMaxicodeDetector::CountNestedConcentric(const CRectangle<int>& box, uint32_t after, CRectangle<int>& first,
                                                  CRectangle<int>& second) const {
  // Concentric means integer centres less than sqrt(10) apart: at most 3 pixels on each axis,
  // so the cells around the centre +-3 hold every partner.
  int x = 0, y = 0;
  Centre(box, x, y);
  const int64_t x0 = std::max<int64_t>(0, (static_cast<int64_t>(x) - 3 - m_iCellOriginX) >> c_iCellShift);
  const int64_t y0 = std::max<int64_t>(0, (static_cast<int64_t>(y) - 3 - m_iCellOriginY) >> c_iCellShift);
  const int64_t x1 = std::min<int64_t>(m_iCellColumns - 1, (static_cast<int64_t>(x) + 3 - m_iCellOriginX) >> c_iCellShift);
  const int64_t y1 = std::min<int64_t>(m_iCellRows - 1, (static_cast<int64_t>(y) + 3 - m_iCellOriginY) >> c_iCellShift);
  const CentreEntry* found[4] = {nullptr, nullptr, nullptr, nullptr};
  unsigned count = 0;
  for (int64_t cy = y0; cy <= y1; ++cy)
    for (int64_t cx = x0; cx <= x1; ++cx) {
      const size_t cell = static_cast<size_t>(cy * m_iCellColumns + cx);
      for (uint32_t k = m_xCellStart[cell]; k < m_xCellStart[cell + 1]; ++k) {
        const CentreEntry& e = m_xCentreIndex[k];
        if (e.order <= after) continue;
        if (!(Contains(box, e.box) || Contains(e.box, box)) || !Concentric(box, e.box)) continue;
        // The two earliest in list order are kept.
        const CentreEntry* entry = &e;
        for (unsigned i = 0; i < 2 && entry != nullptr; ++i)
          if (found[i] == nullptr || entry->order < found[i]->order) std::swap(found[i], entry);
        ++count;
      }
    }
  if (found[0] != nullptr) first = found[0]->box;
  if (found[1] != nullptr) second = found[1]->box;
  return count;
}

int CMaxicodeDetector::Detect(CMaxicodeBarcode& record) {
  if (!m_bIndexed) IndexDarkBlobs();
  while (m_objDarkBlobs.m_pHead != nullptr) {
    // Taken blobs are kept in list order (see HandLightRingsTo).
    cBlob* const blob = m_objDarkBlobs.ExtractHead();
    if (m_pUsedDarkTail == nullptr) {
      m_objUsedDarkBlobs.m_pHead = blob;
    } else {
      m_pUsedDarkTail->m_pNext = blob;
    }
    m_pUsedDarkTail = blob;
    ++m_objUsedDarkBlobs.m_uiCount;
    const CRectangle<int> box = BoxOf(*blob);
    CMaxicodeCandidate candidate;
    CRectangle<int> first, second;
    // The list only ever loses its head here, so the rest of it is the indexed blobs behind
    // this one; a list changed otherwise is searched in full.
    const uint32_t order = m_uiExtracted++;
    unsigned nested = 0;
    if (m_objDarkBlobs.m_uiCount + m_uiExtracted == m_uiIndexedCount) {
      nested = CountNestedConcentric(box, order, first, second);
    } else {
      m_bListAsSegmented = false;
      nested = m_objDarkBlobs.IntersectsTwoBlobs(blob, first, second) ? 2 : CountConcentric(m_objDarkBlobs, box, first);
    }
    if (nested == 2) {
      if (MakeCandidate(box, first, second, candidate)) {
        Locate(candidate, record);
        return kStatusOk;
      }
    } else if (nested == 1 && CompleteWithSeparatedRing(box, first, candidate)) {
      // Mend: the outer ring was turned down because modules touch it.
      Locate(candidate, record);
      return kStatusOk;
    }
    m_xSetAsideBoxes.push_back(box);
  }
  return kStatusNoCandidate;
}

}  // namespace tnbc
