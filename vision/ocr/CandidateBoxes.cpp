// Candidate boxes of a fixed-font run: the image's 8-connected components, filtered for
// symbol-sized shapes, merged where they touch and numbered by text line; or the OCR
// library's page-layout blocks.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/raster/leptonica/leptonica_bridge.h"
#include "vision/ocr/LayoutOcr.h"
#include "vision/ocr/TovanicLayoutAnalyser.h"

namespace {

// Component filter of the candidates: the symbol-shape filter (no more than 80 pixels high,
// neither side 5 times the other), areas 50..10000, sorted into lines.
constexpr int kShapeFilter = 4;
constexpr int kMinimumArea = 50;
constexpr int kMaximumArea = 10000;

struct Rectangle {
  int32_t left, top, right, bottom;
};

// Height over width: a box 10 wide and 20 high gives 2.0. Both sides become float before the
// division, so 3 over 4 gives 0.75 and not 0.
float Aspect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return static_cast<float>(bottom - top) / static_cast<float>(right - left);
}

}  // namespace

// A status other than 0 sticks: each later call returns it at once and leaves the boxes as they
// are. Otherwise the old boxes go first and both counters drop to 0, because each of the two
// candidate methods allocates its own array and appends from slot 0.
int32_t TovanicLayoutAnalyser::AnalyseLayoutEx(int32_t left, int32_t top, int32_t width,
                                               int32_t height, bool singleSort) {
  if (m_status != 0) return m_status;
  freeBoxes();
  m_count = m_capacity = 0;
  if (m_context == LayoutContextPageBlocks)
    return candidatesFromPageBlocks(left, top, width, height, singleSort);
  return candidatesFromComponents(left, top, width, height, singleSort);
}

int32_t TovanicLayoutAnalyser::candidatesFromComponents(int32_t left, int32_t top, int32_t width,
                                                        int32_t height, bool singleSort) {
  Pix* pix = PIX1FromRAW(m_bits, m_width, m_height, m_stride, 300, 300, left, top, width, height,
                         1);
  if (pix == nullptr) return m_status = kLayoutOutOfMemory;
  pixSetPadBits(pix, 0);  // bits past the width are no pixels
  Boxa* components = pixConnComp(pix, nullptr, 8);
  pixDestroy(&pix);
  if (components == nullptr) return m_status = kLayoutOutOfMemory;

  SegmentationBlock* blocks = nullptr;
  int count = 0;
  int sorted = 0;
  const int status = ProcessConnectedComponents(
      components, m_bits, m_width, m_height, m_stride, 1, left, top, width, height, kShapeFilter,
      kMinimumArea, kMaximumArea, 0, 0, 0, 0, true, 0, 0, 0, &blocks, &count, &sorted);
  if (status != 0) {
    std::free(blocks);
    return m_status = status;
  }

  std::vector<Rectangle> rectangles;
  try {
    // Reserving here keeps the loop below from allocating, so push_back cannot throw while the raw
    // block array still waits for its free. A negative count is taken as 0 rather than turned into
    // a huge size.
    rectangles.reserve(static_cast<size_t>(std::max(count, 0)));
  } catch (const std::bad_alloc&) {
    std::free(blocks);
    return m_status = kLayoutOutOfMemory;
  }
  for (int i = 0; i < count; ++i) {
    const SegmentationBlock& b = blocks[i];
    // The sum is formed in 64 bits so that left plus width cannot overflow, then cut at the page
    // edge: left 90 and width 20 on a page 100 wide give right = 100.
    const int64_t right = std::min<int64_t>(static_cast<int64_t>(b.left) + b.width, m_width);
    const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(b.top) + b.height, m_height);
    rectangles.push_back({std::max(b.left, 0), std::max(b.top, 0), static_cast<int32_t>(right),
                          static_cast<int32_t>(bottom)});
  }
  std::free(blocks);
  if (rectangles.empty()) return m_status;

  // One slot per rectangle is enough, since a rectangle adds at most one box and a merged one adds
  // none.
  m_boxes = static_cast<TovanicBox*>(std::calloc(rectangles.size(), sizeof(TovanicBox)));
  if (m_boxes == nullptr) return m_status = kLayoutOutOfMemory;
  m_capacity = static_cast<int32_t>(rectangles.size());

  // State of the line being filled: its number (0 before the first box), the lowest bottom edge
  // seen so far and the slot of its first box.
  int32_t line = 0;
  int32_t lineBottom = 0;
  int32_t lineStart = 0;
  for (size_t i = 0; i < rectangles.size(); ++i) {
    const Rectangle& r = rectangles[i];
    // Drops shapes that begin beyond the page. With width 100, a left edge of 120 fails here
    // although the right edge was already cut to 100.
    if (!(r.left < m_width && r.right <= m_width && r.top < m_height && r.bottom <= m_height))
      continue;

    // The first box it overlaps or touches takes it in.
    bool merged = false;
    // Edges that merely meet count as touching: 10..20 and 20..30 merge if their heights meet too.
    // The search covers the boxes of all lines so far. A merged rectangle neither opens a line nor
    // moves lineBottom, as the line logic below is skipped for it.
    for (int32_t k = 0; k < m_count; ++k) {
      TovanicBox& b = m_boxes[k];
      if (std::min(b.right, r.right) >= std::max(b.left, r.left) &&
          std::min(b.bottom, r.bottom) >= std::max(b.top, r.top)) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
        b.aspect = Aspect(b.left, b.top, b.right, b.bottom);
        merged = true;
        break;
      }
    }
    if (merged) continue;

    if (singleSort) {
      line = 1;
    } else if (line == 0) {
      line = 1;
      lineBottom = r.bottom;
      lineStart = m_count;
    } else if (r.top <= lineBottom) {
      // A rectangle joins the line if it starts no lower than the line's bottom, and may push that
      // bottom down. With the bottom at 40, a box from 35 to 45 joins and moves it to 45; a box
      // starting at 46 then opens the next line.
      lineBottom = std::max(lineBottom, r.bottom);
    } else {
      // Boxes are only appended, so a line fills one unbroken range of slots. It must be sorted
      // before lineStart moves on.
      hBoxesSorter(lineStart, m_count - 1);
      ++line;
      lineBottom = r.bottom;
      lineStart = m_count;
    }
    // The number passed is the rectangle's position in the filtered list, so dropped and merged
    // rectangles leave gaps in the numbering.
    if (addBox(static_cast<int32_t>(i), line, r.left, r.top, r.right, r.bottom,
               Aspect(r.left, r.top, r.right, r.bottom)) != 0)
      return m_status;
  }
  // No later box closes the last line, so it is sorted here; with singleSort this is the one sort,
  // over all boxes.
  hBoxesSorter(singleSort ? 0 : lineStart, m_count - 1);
  return m_status;
}

// Cuts the region to the page and hands it to the library. If nothing is left it returns false and
// sets no rectangle. Left -10 with width 50 becomes 0 with width 40.
bool TovanicLayoutAnalyser::setApiRectangle(int32_t left, int32_t top, int32_t width,
                                            int32_t height) {
  const int64_t x0 = std::max<int64_t>(left, 0);
  const int64_t y0 = std::max<int64_t>(top, 0);
  const int64_t x1 = std::min<int64_t>(static_cast<int64_t>(left) + width, m_width);
  const int64_t y1 = std::min<int64_t>(static_cast<int64_t>(top) + height, m_height);
  if (x1 <= x0 || y1 <= y0) return false;
  tn::ocr::layout::SetApiRectangle(m_api, static_cast<int>(x0), static_cast<int>(y0),
                                   static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
  return true;
}

int32_t TovanicLayoutAnalyser::candidatesFromPageBlocks(int32_t left, int32_t top, int32_t width,
                                                        int32_t height, bool singleSort) {
  if (m_api == nullptr || !setApiRectangle(left, top, width, height)) return m_status;
  struct Block {
    bool known;
    int left, top, right, bottom;
  };
  std::vector<Block> found;
  const auto collect = [](void* context, bool known, int l, int t, int r, int b) {
    static_cast<std::vector<Block>*>(context)->push_back({known, l, t, r, b});
  };
  if (!tn::ocr::layout::VisitPageBlocks(m_api, collect, &found)) return m_status;

  struct Edges {
    int left = 0, top = 0, right = 0, bottom = 0;
  };
  const auto accepted = [&](const Block& b, Edges& e) {
    if (!b.known) return false;
    // An edge at 0 is refused for all four sides, while right and bottom may equal the page size.
    e = {b.left, b.top, b.right, b.bottom};
    return 0 < e.left && e.left < m_width && 0 < e.right && e.right <= m_width && 0 < e.top &&
           e.top < m_height && 0 < e.bottom && e.bottom <= m_height;
  };

  // Counting first lets the array be allocated once at its exact size; the second pass applies the
  // same test.
  int32_t n = 0;
  for (const Block& b : found) {
    Edges e;
    if (accepted(b, e)) ++n;
  }
  if (n == 0) return m_status;

  m_boxes = static_cast<TovanicBox*>(std::calloc(static_cast<size_t>(n), sizeof(TovanicBox)));
  if (m_boxes == nullptr) return m_status = kLayoutOutOfMemory;
  m_capacity = n;

  // Counts refused blocks too, so a box keeps the position its block had in the layout result.
  int32_t number = 0;
  int32_t line = 1;
  bool first = true;
  Edges previous;
  for (const Block& b : found) {
    Edges e;
    if (accepted(b, e)) {
      // Reading on to the right keeps the line. After a block 100..200 wide and 10..30 high, one
      // at 210..300 and 12..28 stays, while one with left edge 90, or top 31, starts a new line.
      if (!first && !singleSort &&
          (e.left < previous.left || e.top > previous.bottom || e.bottom < previous.top ||
           e.right < previous.right))
        ++line;
      if (addBox(number, line, e.left, e.top, e.right, e.bottom,
                 Aspect(e.left, e.top, e.right, e.bottom)) != 0)
        break;
      previous = e;
      first = false;
    }
    ++number;
  }
  return m_status;
}
