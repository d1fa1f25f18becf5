// Scan-line flood fill: paints the 4-connected area of the seed pixel's colour inside a
// rectangular region with a fill colour. Runs of the seed colour on one row are found by
// scanning left and right; the rows above and below are visited through a stack of line
// segments whose nodes are recycled through a free list.
#pragma once

#include <cstdint>

namespace tn::filters::pixel {

// One segment of the stack: columns x1..x2 of row y, scanned next on row y + dy.
struct hlineNode_st {
  int x1;
  int x2;
  int y;
  int dy;
  hlineNode_st* next;
  hlineNode_st* prev;
  // Segments of the same row, in stack order (finds the pop's preferred line at once).
  hlineNode_st* rowNext;
  hlineNode_st* rowPrev;
};

class QuickFill {
 public:
  // colour is 0xAARRGGBB; 1 bpp fills with 1 bits when its grey is at least 128.
  QuickFill(unsigned char* bits, uint32_t colour, int x, int y, int bpp, int stride, int left,
            int top, int width, int height);
  virtual ~QuickFill();
  QuickFill(const QuickFill&) = delete;
  QuickFill& operator=(const QuickFill&) = delete;

  // Fills from (x, y); returns the status: 0, 2 nothing to do (seed outside the region or
  // already of the fill colour), 3 a node could not be allocated (the fill stopped early).
  int Run(int x, int y);
  int getstatus() const { return status_; }

 protected:
  // Node allocation (a test may make it fail); null on failure.
  virtual hlineNode_st* AllocateNode();

 private:
  bool MakeList();
  void FreeList();
  uint32_t SeedColourAt(int x, int y) const;
  bool IsSeed(int x, int y) const { return SeedColourAt(x, y) == seed_; }
  bool Inside(int x, int y) const {
    return x >= left_ && x <= right_ && y >= top_ && y <= bottom_;
  }
  int ScanLeft(int x, int y, int limit) const;
  int ScanRight(int x, int y, int limit) const;
  int SkipRight(int x, int y, int limit) const;
  void DrawHorizontalLine(int x1, int x2, int y);
  void PushLine(int x1, int x2, int y, int dy);
  hlineNode_st* PopLine();
  hlineNode_st*& RowHead(int y) { return rowHeads_[y - top_ + 1]; }

  hlineNode_st* lineHead_ = nullptr;
  hlineNode_st* freeHead_ = nullptr;
  int lastY_ = -1;
  int status_ = 0;
  unsigned char* bits_;
  int stride_;
  int bpp_;
  int left_, top_, width_, height_;
  int right_, bottom_;
  uint32_t fill_ = 0;  // the fill value at the buffer's depth (1 bpp: 0 or 1)
  uint8_t red_, green_, blue_;
  uint32_t seed_ = 0;  // seed colour in the form SeedColourAt returns
  hlineNode_st** rowHeads_ = nullptr;  // rows top - 1 .. bottom + 1
};

}  // namespace tn::filters::pixel
