// Connected components of a 1-bit buffer: Leptonica's component search, then our size and
// shape filters, nested-box handling and optional grouping into text lines.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/raster/leptonica/leptonica_bridge.h"
#include "common/raster/raster_helpers.h"

namespace {

// Finds the connected components of a region and turns their boxes into a malloc'd array of
// SegmentationBlock records. The search yields a Boxa in region coordinates, which the processing
// step consumes, copying the geometry into plain rectangles that it filters by size and shape and
// thins out by nesting. The survivors go back into a Boxa, are sorted into lines if asked, and
// only the final conversion adds the region's left and top. A separate routine maps the boxes of a
// Boxa in place through an integer affine transform.
struct Rect {
  int x, y, w, h;
};

// 32-bit products and sums that wrap instead of overflowing.
inline int Mul(int a, int b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int Add(int a, int b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int Sub(int a, int b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// A box with exactly this geometry (boxCreate would clip negative positions).
Box* MakeBox(const Rect& r) {
  Box* box = boxCreate(0, 0, 0, 0);
  if (!box) return nullptr;
  box->x = r.x;
  box->y = r.y;
  box->w = r.w;
  box->h = r.h;
  return box;
}

Rect GeometryAt(Boxa* boxes, int i) {
  Rect r{0, 0, 0, 0};
  boxaGetBoxGeometry(boxes, i, &r.x, &r.y, &r.w, &r.h);
  return r;
}

// Tells whether a box is to be dropped. Area limits and the region bounds apply in modes 0 to 7,
// width and height limits only in mode 0, and an unknown mode keeps everything. A limit of zero or
// less is not applied.
bool ShapeFails(const Rect& r, int regionWidth, int regionHeight, int mode, int minArea,
                int maxArea, int minWidth, int maxWidth, int minHeight, int maxHeight) {
  // Widened so that x + w and y + h below cannot overflow.
  const long long x = r.x, y = r.y, w = r.w, h = r.h;
  const int area = Mul(r.w, r.h);
  const bool outside = x < 0 || x + w > regionWidth || y < 0 || y + h > regionHeight ||
                       (minArea > 0 && area < minArea) || (maxArea > 0 && area > maxArea);
  switch (mode) {
    case 0:
      // With no limit set, mode 0 keeps even a box that reaches outside the region.
      if (minArea <= 0 && maxArea <= 0 && minWidth <= 0 && maxWidth <= 0 && minHeight <= 0 &&
          maxHeight <= 0)
        return false;
      return outside || (maxWidth > 0 && r.w > maxWidth) || (minWidth > 0 && r.w < minWidth) ||
             (maxHeight > 0 && r.h > maxHeight) || (minHeight > 0 && r.h < minHeight);
    // Tall boxes only: a width of 5 needs a height of at least 15. Mode 2 is the same test with
    // the sides swapped.
    case 1: return outside || r.h < Mul(3, r.w);
    case 2: return outside || r.w < Mul(3, r.h);
    // Roughly square boxes: a width of 10 passes with heights 6 to 39.
    case 3: return outside || r.w >= Mul(2, r.h) || r.h >= Mul(4, r.w);
    case 4: return outside || r.h > 80 || r.w >= Mul(5, r.h) || r.h >= Mul(5, r.w);
    case 5:
      // The extra clause tightens the height limit once the width exceeds 10: a box 10 wide may be
      // 79 high, one 11 wide only 54.
      return outside || r.w >= Mul(5, r.h) || r.h >= Mul(8, r.w) ||
             (r.w > 10 && r.h >= Mul(5, r.w));
    // Upright boxes, height from w up to just under 30 w: a width of 2 passes with heights 2 to
    // 59.
    case 6: return outside || r.h >= Mul(30, r.w) || r.h < r.w;
    case 7: return outside || r.h < 8 || r.w < Mul(2, r.h);
    default: return false;
  }
}

// Shared edges count as inside, so two identical boxes each lie inside the other; the nesting pass
// relies on its live flags to keep one of them.
bool Inside(const Rect& s, const Rect& r) {
  return s.x >= r.x && static_cast<long long>(s.x) + s.w <= static_cast<long long>(r.x) + r.w &&
         s.y >= r.y && static_cast<long long>(s.y) + s.h <= static_cast<long long>(r.y) + r.h;
}

// Share of black raw pixels in a box (region coordinates). Only the part of the box inside
// the region is read.
double BlackShare(const unsigned char* bits, int stride, int left, int top, int regionWidth,
                  int regionHeight, const Rect& r) {
  // The divisor is the whole box, including any part outside the region. A 10 x 10 box with half
  // its columns outside and the other 50 pixels black gives 0.5, not 1.
  const int area = Mul(r.w, r.h);
  if (area <= 0) return 0;
  const long long x0 = std::max<long long>(r.x, 0);
  const long long y0 = std::max<long long>(r.y, 0);
  const long long x1 = std::min<long long>(static_cast<long long>(r.x) + r.w, regionWidth);
  const long long y1 = std::min<long long>(static_cast<long long>(r.y) + r.h, regionHeight);
  long long black = 0;
  if (bits && x1 > x0 && y1 > y0)
    black = CountBlackPixels(bits, stride, static_cast<int>(left + x0), static_cast<int>(top + y0),
                             static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
  return static_cast<double>(black) / area;
}

void ClearOuts(SegmentationBlock** blocks, int* count, int* sorted) {
  if (blocks) *blocks = nullptr;
  if (count) *count = 0;
  if (sorted) *sorted = 0;
}

}  // namespace

// Runs the search alone. On success the caller owns the returned Boxa, whose boxes are relative to
// the region; without a place to return it, only the count is delivered and the list is freed.
int GetConnectedComponents(const unsigned char* bits, int imageWidth, int imageHeight, int stride,
                           int blackIs0, int left, int top, int regionWidth, int regionHeight,
                           int connectivity, bool close, Boxa** boxes, int* count) {
  if (boxes) *boxes = nullptr;
  if (count) *count = 0;
  Pix* pix = PIX1FromRAW(bits, imageWidth, imageHeight, stride, 300, 300, left, top, regionWidth,
                         regionHeight, blackIs0);
  if (!pix) return 3;
  // Bits past the width are not pixels of the image.
  pixSetPadBits(pix, 0);
  Boxa* found = nullptr;
  if (close) {
    // A closing 1 wide and 3 high bridges vertical gaps of up to two pixels, so pieces stacked
    // that closely become one component. This path always searches with connectivity 8 and ignores
    // the argument.
    Pix* closed = pixMorphSequence(pix, "c1.3", 0);
    pixDestroy(&pix);
    if (!closed) return 3;
    found = pixConnComp(closed, nullptr, 8);
    pixDestroy(&closed);
  } else {
    found = pixConnComp(pix, nullptr, connectivity);
    pixDestroy(&pix);
  }
  if (!found) return 3;
  if (count) *count = boxaGetCount(found);
  if (boxes)
    *boxes = found;
  else
    boxaDestroy(&found);
  return 0;
}

int GetConnectedComponents(const unsigned char* bits, int imageWidth, int imageHeight, int stride,
                           int blackIs0, int left, int top, int regionWidth, int regionHeight,
                           int connectivity, int mode, int minArea, int maxArea, int minWidth,
                           int maxWidth, int minHeight, int maxHeight, bool sort, int maxCount,
                           int sortLimit, int nesting, bool close, SegmentationBlock** blocks,
                           int* count, int* sorted) {
  ClearOuts(blocks, count, sorted);
  Boxa* boxes = nullptr;
  int found = 0;
  const int status = GetConnectedComponents(bits, imageWidth, imageHeight, stride, blackIs0, left,
                                            top, regionWidth, regionHeight, connectivity, close,
                                            &boxes, &found);
  if (status != 0) return status;
  // The list now belongs to the callee, which frees it on every path; destroying it here as well
  // would be a double free.
  return ProcessConnectedComponents(boxes, bits, imageWidth, imageHeight, stride, blackIs0, left,
                                    top, regionWidth, regionHeight, mode, minArea, maxArea,
                                    minWidth, maxWidth, minHeight, maxHeight, sort, maxCount,
                                    sortLimit, nesting, blocks, count, sorted);
}

int ProcessConnectedComponents(Boxa* boxes, const unsigned char* bits, int, int, int stride, int,
                               int left, int top, int regionWidth, int regionHeight, int mode,
                               int minArea, int maxArea, int minWidth, int maxWidth,
                               int minHeight, int maxHeight, bool sort, int maxCount,
                               int sortLimit, int nesting, SegmentationBlock** blocks, int* count,
                               int* sorted) {
  ClearOuts(blocks, count, sorted);
  if (sortLimit <= 0) sortLimit = 50000;

  // Take the geometry over; the list itself is consumed here.
  std::vector<Rect> rects;
  if (boxes) {
    const int n = boxaGetCount(boxes);
    rects.reserve(static_cast<size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) rects.push_back(GeometryAt(boxes, i));
    boxaDestroy(&boxes);
  }

  // Size and shape filter.
  std::vector<Rect> kept;
  kept.reserve(rects.size());
  for (const Rect& r : rects)
    if (!ShapeFails(r, regionWidth, regionHeight, mode, minArea, maxArea, minWidth, maxWidth,
                    minHeight, maxHeight))
      kept.push_back(r);
  rects.clear();

  // Too many boxes is reported as success with the outputs still null and zero, so callers cannot
  // tell it from an empty region by the status.
  if (maxCount > 0 && kept.size() > static_cast<size_t>(maxCount)) return 0;

  // Boxes that hold other boxes.
  Boxa* enclosing = nullptr;
  if ((nesting >= 1 && nesting <= 3) || nesting < 0) {
    enclosing = boxaCreate(0);
    if (!enclosing) return 3;
    // The pass compares pairs, up to 400 million of them at 20000 boxes. Above that it is skipped
    // and nested boxes all stay.
    if (kept.size() <= 20000) {
      // Negated in 64 bits because the smallest int has no positive counterpart. A nesting of -2
      // tolerates two inner boxes and drops the outer one at the third.
      const long long limit = nesting < 0 ? -static_cast<long long>(nesting) : 0;
      std::vector<char> alive(kept.size(), 1);
      const int n = static_cast<int>(kept.size());
      // Goes from last to first, and dropped boxes no longer count as contents. Of two identical
      // boxes under nesting 2 the later is dropped first, and the earlier then finds no live box
      // inside it and stays. Changing the direction changes which one survives.
      for (int i = n - 1; i >= 0; --i) {
        const Rect& r = kept[static_cast<size_t>(i)];
        long long inside = 0;
        int inkState = -1;  // nesting 3: -1 not yet measured, 1 kept for its ink, 0 not
        for (int j = 0; j < n && alive[static_cast<size_t>(i)]; ++j) {
          if (j == i || !alive[static_cast<size_t>(j)]) continue;
          if (!Inside(kept[static_cast<size_t>(j)], r)) continue;
          ++inside;
          switch (nesting) {
            case 1: {
              // Nesting 1 moves the outer box to the separate list instead of losing it. Clearing
              // its live flag also ends the inner loop, so it is added once.
              Box* copy = MakeBox(r);
              if (!copy || boxaAddBox(enclosing, copy, L_INSERT) != 0) {
                // L_INSERT gives the box to the array only when the call succeeds; after a failure
                // it is still ours to free.
                boxDestroy(&copy);
                boxaDestroy(&enclosing);
                return 3;
              }
              alive[static_cast<size_t>(i)] = 0;
              break;
            }
            case 2:
              alive[static_cast<size_t>(i)] = 0;
              break;
            case 3:
              // Measured at the first inner box and reused for the others. The limit is strict: a
              // 10 x 10 box with 20 black pixels is dropped, one with 21 stays.
              if (inkState < 0)
                inkState = BlackShare(bits, stride, left, top, regionWidth, regionHeight, r) > 0.2;
              if (!inkState) alive[static_cast<size_t>(i)] = 0;
              break;
            default:
              if (inside > limit) alive[static_cast<size_t>(i)] = 0;
              break;
          }
        }
      }
      // Compacts in place and keeps the order; w never passes i, so no unread entry is
      // overwritten.
      size_t w = 0;
      for (size_t i = 0; i < kept.size(); ++i)
        if (alive[i]) kept[w++] = kept[i];
      kept.resize(w);
    }
  }

  // Only the size and shape filter can lead here: the nesting pass drops a box only while another
  // live one lies inside it, so it never removes the last.
  if (kept.empty()) {
    boxaDestroy(&enclosing);
    return 0;
  }

  Boxa* remaining = boxaCreate(static_cast<int>(kept.size()));
  if (!remaining) {
    boxaDestroy(&enclosing);
    return 3;
  }
  for (const Rect& r : kept) {
    Box* box = MakeBox(r);
    if (!box || boxaAddBox(remaining, box, L_INSERT) != 0) {
      boxDestroy(&box);
      boxaDestroy(&remaining);
      boxaDestroy(&enclosing);
      return 3;
    }
  }

  int status = 0;
  if (sort && kept.size() <= static_cast<size_t>(sortLimit)) {
    // Groups the boxes into text lines; flattening then gives one list in line order plus, for
    // each box, the index of its line.
    Boxaa* lines = boxaSort2d(remaining, nullptr, 0, 0, 5);
    Numa* lineNumbers = nullptr;
    // Clones share the boxes by reference count, so the nested list can be destroyed right after.
    Boxa* ordered = lines ? boxaaFlattenToBoxa(lines, &lineNumbers, L_CLONE) : nullptr;
    boxaaDestroy(&lines);
    if (!ordered || !lineNumbers) {
      status = 3;
    } else {
      status = BOXAtoBLock(ordered, lineNumbers, blocks, left, top, count, sort, 1, nesting,
                           enclosing);
      if (status == 0 && sorted) *sorted = 1;
    }
    boxaDestroy(&ordered);
    numaDestroy(&lineNumbers);
  } else {
    // Also taken when sorting was requested but there are more than sortLimit boxes. These then
    // get group 0 and sorted stays 0, although enclosing boxes are still numbered because sort is
    // passed on.
    status = BOXAtoBLock(remaining, nullptr, blocks, left, top, count, sort, 0, nesting,
                         enclosing);
  }
  boxaDestroy(&remaining);
  boxaDestroy(&enclosing);
  return status;
}

// Writes the enclosing boxes first, then the others, in image coordinates. Both lists stay with
// the caller; the array returned through blocks must be released with free.
int BOXAtoBLock(Boxa* boxes, Numa* lineNumbers, SegmentationBlock** blocks, int left, int top,
                int* count, bool numberEnclosing, int useLineNumbers, int nesting,
                Boxa* enclosing) {
  if (blocks) *blocks = nullptr;
  if (count) *count = 0;
  // The enclosing list is used for nesting 1 only; in the other modes it is ignored.
  const int e = nesting == 1 && enclosing ? boxaGetCount(enclosing) : 0;
  const int b = boxes ? boxaGetCount(boxes) : 0;
  const size_t n = static_cast<size_t>(e) + static_cast<size_t>(b);
  if (!blocks) {
    if (count) *count = static_cast<int>(n);
    return 0;
  }
  // Room for at least one record, since malloc(0) may return null and would look like a lack of
  // memory.
  auto* out = static_cast<SegmentationBlock*>(malloc(std::max<size_t>(n, 1) * sizeof(SegmentationBlock)));
  if (!out) return 3;
  const bool lines = useLineNumbers && lineNumbers;
  const int lineCount = lines ? numaGetCount(lineNumbers) : 0;
  for (int i = 0; i < e; ++i) {
    const Rect r = GeometryAt(enclosing, i);
    out[i] = {Add(r.x, left), Add(r.y, top), r.w, r.h, numberEnclosing ? i : 0};
  }
  for (int i = 0; i < b; ++i) {
    const Rect r = GeometryAt(boxes, i);
    int group = 0;
    if (lines && i < lineCount) {
      numaGetIValue(lineNumbers, i, &group);
      group = Add(group, e);
    }
    out[static_cast<size_t>(e) + i] = {Add(r.x, left), Add(r.y, top), r.w, r.h, group};
  }
  *blocks = out;
  if (count) *count = static_cast<int>(n);
  return 0;
}

int TransformConnectedComponentsI(Boxa* boxes, int a, int b, int c, int d, int e, int f) {
  if (!boxes) return 0;
  for (int i = boxaGetCount(boxes) - 1; i >= 0; --i) {
    // The clone is the same box as the one in the list, so the writes below change the list
    // itself; a copy would lose them. Destroying the clone only drops the extra reference.
    Box* box = boxaGetBox(boxes, i, L_CLONE);
    if (!box) continue;
    // All four corners are mapped because a rotation or mirroring can make any of them the new
    // minimum. With X = 100 - y and Y = x, the box at (10, 20) sized 30 x 5 becomes (75, 10) sized
    // 5 x 30.
    const int xs[4] = {box->x, Add(box->x, box->w), box->x, Add(box->x, box->w)};
    const int ys[4] = {box->y, box->y, Add(box->y, box->h), Add(box->y, box->h)};
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int k = 0; k < 4; ++k) {
      const int X = Add(Add(Mul(a, xs[k]), Mul(c, ys[k])), e);
      const int Y = Add(Add(Mul(b, xs[k]), Mul(d, ys[k])), f);
      // The first corner sets the bounds, so the zeros they start from never take part.
      if (k == 0 || X < minX) minX = X;
      if (k == 0 || X > maxX) maxX = X;
      if (k == 0 || Y < minY) minY = Y;
      if (k == 0 || Y > maxY) maxY = Y;
    }
    box->x = minX;
    box->y = minY;
    box->w = Sub(maxX, minX);
    box->h = Sub(maxY, minY);
    boxDestroy(&box);
  }
  return 0;
}
