/*
 * Run reads the colour under the seed, finds the seed's run on its row and puts line segments on a
 * stack. Each popped segment is checked on the row next to it: runs of the seed colour there are
 * painted and pushed, to carry on in the same direction and to look back where they stick out past
 * the segment. There is no visited map; painting a run is what stops it from being found again, so
 * the fill value has to differ from the seed value. Each waiting segment sits in two lists at
 * once, the stack and the list of its row.
 */
#include "filters/pixel/FloodFill.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "filters/common/LumaTables.h"

namespace tn::filters::pixel {

QuickFill::QuickFill(unsigned char* bits, uint32_t colour, int, int, int bpp, int stride,
                     int left, int top, int width, int height)
    : bits_(bits), stride_(stride), bpp_(bpp), left_(left), top_(top), width_(width),
      height_(height), right_(left + width - 1), bottom_(top + height - 1),
      red_(static_cast<uint8_t>(colour >> 16)), green_(static_cast<uint8_t>(colour >> 8)),
      blue_(static_cast<uint8_t>(colour)) {
  switch (bpp) {
    case 1: fill_ = LumaTables::LumaOf(blue_, green_, red_) >= 128 ? 1u : 0u; break;
    case 8: fill_ = colour & 0xFFu; break;
    // Dropping alpha leaves the layout SeedColourAt builds from three bytes: 0xFF102030 becomes
    // 0x102030, blue lowest. At 32 bits alpha stays and takes part in the comparison.
    case 24: fill_ = colour & 0xFFFFFFu; break;
    case 32: fill_ = colour; break;
    default: fill_ = 0; break;
  }
}

QuickFill::~QuickFill() {
  FreeList();
  std::free(rowHeads_);
}

hlineNode_st* QuickFill::AllocateNode() {
  return static_cast<hlineNode_st*>(std::malloc(sizeof(hlineNode_st)));
}

// Getting one node up front lets Run report a failed allocation before any pixel is painted.
bool QuickFill::MakeList() {
  freeHead_ = AllocateNode();
  if (!freeHead_) return false;
  freeHead_->next = nullptr;
  return true;
}

void QuickFill::FreeList() {
  hlineNode_st* lists[2] = {lineHead_, freeHead_};
  for (hlineNode_st* n : lists) {
    while (n) {
      hlineNode_st* next = n->next;
      std::free(n);
      n = next;
    }
  }
  // Run and the destructor both come here, so the heads are cleared to keep the second call from
  // freeing the nodes again.
  lineHead_ = freeHead_ = nullptr;
}

uint32_t QuickFill::SeedColourAt(int x, int y) const {
  const unsigned char* row = bits_ + static_cast<std::ptrdiff_t>(y) * stride_;
  switch (bpp_) {
    // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1. A set bit gives 255,
    // not 1, which is why Run converts fill_ before comparing.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u ? 255u : 0u;
    case 8: return row[x];
    case 24: {
      const unsigned char* p = row + static_cast<std::ptrdiff_t>(x) * 3;
      return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
             static_cast<uint32_t>(p[2]) << 16;
    }
    default: {
      uint32_t v;
      std::memcpy(&v, row + static_cast<std::ptrdiff_t>(x) * 4, 4);
      return v;
    }
  }
}

int QuickFill::ScanLeft(int x, int y, int limit) const {
  // Callers start one column past a known pixel, which may lie outside the region; that counts as
  // a run reaching the limit.
  if (!Inside(x, y)) return limit - 1;
  if (bpp_ == 1) {
    const unsigned char* row = bits_ + static_cast<std::ptrdiff_t>(y) * stride_;
    const unsigned char whole = seed_ ? 0xFF : 0x00;
    while (x >= limit) {
      // A whole byte of seed pixels is skipped at once, but only from its last column and only if
      // all eight columns are within the limit.
      if ((x & 7) == 7 && x - 7 >= limit && row[x >> 3] == whole) {
        x -= 8;
        continue;
      }
      if (!IsSeed(x, y)) return x;
      --x;
    }
    return limit - 1;
  }
  while (x >= limit && IsSeed(x, y)) --x;
  return x < limit ? limit - 1 : x;
}

int QuickFill::ScanRight(int x, int y, int limit) const {
  if (!Inside(x, y)) return limit + 1;
  if (bpp_ == 1) {
    const unsigned char* row = bits_ + static_cast<std::ptrdiff_t>(y) * stride_;
    const unsigned char whole = seed_ ? 0xFF : 0x00;
    while (x <= limit) {
      if ((x & 7) == 0 && x + 7 <= limit && row[x >> 3] == whole) {
        x += 8;
        continue;
      }
      if (!IsSeed(x, y)) return x;
      ++x;
    }
    return limit + 1;
  }
  while (x <= limit && IsSeed(x, y)) ++x;
  return x > limit ? limit + 1 : x;
}

int QuickFill::SkipRight(int x, int y, int limit) const {
  if (!Inside(x, y)) return limit + 1;
  if (limit > right_) limit = right_;
  if (bpp_ == 1) {
    const unsigned char* row = bits_ + static_cast<std::ptrdiff_t>(y) * stride_;
    const unsigned char other = seed_ ? 0x00 : 0xFF;
    while (x <= limit) {
      if ((x & 7) == 0 && x + 7 <= limit && row[x >> 3] == other) {
        x += 8;
        continue;
      }
      if (IsSeed(x, y)) return x;
      ++x;
    }
    return limit + 1;
  }
  while (x <= limit && !IsSeed(x, y)) ++x;
  return x;
}

void QuickFill::DrawHorizontalLine(int x1, int x2, int y) {
  if (x2 > right_) x2 = right_;
  if (x1 < left_) x1 = left_;
  if (x1 > x2) return;
  unsigned char* row = bits_ + static_cast<std::ptrdiff_t>(y) * stride_;
  switch (bpp_) {
    case 1: {
      const int first = x1 >> 3;
      const int last = x2 >> 3;
      // For columns 3 to 12 the head mask is 0x1F in byte 0 and the tail mask 0xF8 in byte 1;
      // within a single byte the two are combined.
      const unsigned char headMask = static_cast<unsigned char>(0xFFu >> (x1 & 7));
      const unsigned char tailMask = static_cast<unsigned char>(0xFFu << (7 - (x2 & 7)));
      auto put = [&](int index, unsigned char mask) {
        row[index] = static_cast<unsigned char>(fill_ ? row[index] | mask : row[index] & ~mask);
      };
      if (first == last) {
        put(first, static_cast<unsigned char>(headMask & tailMask));
      } else {
        put(first, headMask);
        if (last - first > 1) std::memset(row + first + 1, fill_ ? 0xFF : 0x00, last - first - 1);
        put(last, tailMask);
      }
      break;
    }
    case 8: std::memset(row + x1, static_cast<int>(fill_), x2 - x1 + 1); break;
    case 24:
      for (unsigned char* p = row + static_cast<std::ptrdiff_t>(x1) * 3;
           p <= row + static_cast<std::ptrdiff_t>(x2) * 3; p += 3) {
        p[0] = blue_;
        p[1] = green_;
        p[2] = red_;
      }
      break;
    default:
      for (int x = x1; x <= x2; ++x) std::memcpy(row + static_cast<std::ptrdiff_t>(x) * 4, &fill_, 4);
      break;
  }
}

void QuickFill::PushLine(int x1, int x2, int y, int dy) {
  hlineNode_st* node = freeHead_;
  if (node) {
    freeHead_ = node->next;
  } else {
    node = AllocateNode();
    if (!node) {
      status_ = 3;
      return;
    }
  }
  node->x1 = x1;
  node->x2 = x2;
  node->y = y;
  node->dy = dy;
  node->prev = nullptr;
  node->next = lineHead_;
  if (lineHead_) lineHead_->prev = node;
  lineHead_ = node;
  // Row y + 1 of a seed on the bottom row is one below the region, hence the two extra row heads.
  hlineNode_st*& rowHead = RowHead(y);
  node->rowPrev = nullptr;
  node->rowNext = rowHead;
  if (rowHead) rowHead->rowPrev = node;
  rowHead = node;
}

// The stack must not be empty. The returned node is already on the free list, so its values hold
// only until the next PushLine; Run copies them first.
hlineNode_st* QuickFill::PopLine() {
  // Prefer a line of the row popped last (other than the head), else the head.
  hlineNode_st* node = lineHead_;
  if (lastY_ >= top_ - 1 && lastY_ <= bottom_ + 1) {
    hlineNode_st* same = RowHead(lastY_);
    if (same == lineHead_ && same) same = same->rowNext;
    if (same) node = same;
  }
  if (node->prev) node->prev->next = node->next;
  else lineHead_ = node->next;
  if (node->next) node->next->prev = node->prev;
  if (node->rowPrev) node->rowPrev->rowNext = node->rowNext;
  else RowHead(node->y) = node->rowNext;
  if (node->rowNext) node->rowNext->rowPrev = node->rowPrev;
  node->next = freeHead_;
  freeHead_ = node;
  lastY_ = node->y;
  return node;
}

int QuickFill::Run(int x, int y) {
  lastY_ = -1;
  status_ = 0;
  if (bpp_ != 1 && bpp_ != 8 && bpp_ != 24 && bpp_ != 32) return status_ = 2;
  if (!Inside(x, y)) return status_ = 2;
  seed_ = SeedColourAt(x, y);
  const uint32_t fillAsSeed = bpp_ == 1 ? (fill_ ? 255u : 0u) : fill_;
  // With equal values a painted run would still look like seed and the loop would not end.
  if (fillAsSeed == seed_) return status_ = 2;

  rowHeads_ = static_cast<hlineNode_st**>(
      std::calloc(static_cast<size_t>(height_) + 2, sizeof(hlineNode_st*)));
  if (!rowHeads_ || !MakeList()) return status_ = 3;

  const int l0 = ScanLeft(x, y, left_) + 1;
  const int r0 = ScanRight(x, y, right_) - 1;
  PushLine(l0, r0, y, 1);
  // This segment looks at row y itself, so the seed run is painted like any other and then
  // continues upward.
  PushLine(l0, r0, y + 1, -1);

  while (lineHead_) {
    const hlineNode_st* node = PopLine();
    const int x1 = node->x1, x2 = node->x2, dy = node->dy;
    const int row = node->y + dy;
    // After a failed allocation the remaining segments are popped without painting.
    if (row < top_ || row > bottom_ || status_ == 3) continue;

    int c = x1;
    const int xl = ScanLeft(x1, row, left_);
    if (xl < x1) {
      const int a = xl + 1;
      const int xr = ScanRight(x1 + 1, row, right_);
      const int b = xr - 1;
      DrawHorizontalLine(a, b, row);
      // With a segment 4..8 and a run 4..12, only 10..12 is pushed back. Column 9 of the segment's
      // row ended that run or is already painted, so an overhang of one column needs no look back.
      if (a < x1 - 1 || b > x2 + 1) {
        if (a == x1) PushLine(x2 + 2, b, row, -dy);
        else if (b == x2) PushLine(a, x1 - 2, row, -dy);
        else PushLine(a, b, row, -dy);
      }
      PushLine(a, b, row, dy);
      c = xr;
    }
    while (c < x2) {
      // Column c is known not to be seed, so the search for the next run under the segment starts
      // after it.
      const int s = SkipRight(c + 1, row, x2);
      if (s > x2) break;
      const int xr = ScanRight(s + 1, row, right_);
      const int b = xr - 1;
      DrawHorizontalLine(s, b, row);
      if (b > x2 + 1) PushLine(s, b, row, -dy);
      PushLine(s, b, row, dy);
      c = xr;
    }
  }
  FreeList();
  return status_;
}

}  // namespace tn::filters::pixel
