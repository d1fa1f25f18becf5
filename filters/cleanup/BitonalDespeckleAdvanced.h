// Despeckle of 1-bit pages by component size: small black specks (or small white holes) up
// to a size scaled to the page, optionally sparing specks near larger shapes; and a size-free
// variant that takes its limits from the page's median component size.
#pragma once

namespace tn::filters {

class CDespeckleBlackAndWhite {
 public:
  CDespeckleBlackAndWhite(int type, int size) : type_(type), size_(size) {}
  virtual ~CDespeckleBlackAndWhite() {}

  // The size limit on a page: min(size, trunc(page diagonal / 2864 x 20)).
  static int SizeLimit(int size, int width, int height);

  // Types 0..3 work on 4-connected blobs, 4..7 on 8-connected ones: 0 erase small black
  // blobs, 1 the same sparing those near larger ones, 2 fill small white holes, 3 the same
  // sparing those near larger white areas. Throws TovanicStatus (2 for another type).
  void Despeckle(unsigned char* bits, int width, int height, int stride, int left, int top,
                 int regionWidth, int regionHeight);

  void DespeckleConnected(unsigned char* bits, int width, int height, int stride, int left,
                          int top, int regionWidth, int regionHeight, bool fourConnected);
  void DespeckleConnectedNeighborhood(unsigned char* bits, int width, int height, int stride,
                                      int left, int top, int regionWidth, int regionHeight,
                                      int dilationCount, bool fourConnected);
  // All passes: dilation counts k, k - 2, ..., 2 with k = 2 floor((d - 1) / 5) + 2.
  void DespeckleConnectedNeighborhood(unsigned char* bits, int width, int height, int stride,
                                      int left, int top, int regionWidth, int regionHeight,
                                      bool fourConnected);
  void DespeckleConnectedWhite(unsigned char* bits, int width, int height, int stride, int left,
                               int top, int regionWidth, int regionHeight, bool fourConnected);
  void DespeckleConnectedNeighborhoodWhite(unsigned char* bits, int width, int height,
                                           int stride, int left, int top, int regionWidth,
                                           int regionHeight, bool fourConnected);

  // The size limit in use (set by Despeckle; callers of the building blocks may set it).
  int limit = 0;

 private:
  int type_;
  int size_;
};

// Status 0, 2 for size <= 0 or a type outside 0..7, 3 out of memory. A page too small for a
// size limit of 1 is left as it is.
int BitonalDespeckleAdvanced(int type, int size, unsigned char* bits, int width, int height,
                             int stride, int left, int top, int regionWidth, int regionHeight);

// Components smaller than half the median component height x half the median width are
// erased (their whole boxes); with keepDots those with a stem below them (dots of i and j)
// stay. 0, or 3 when memory runs out before anything is erased.
int BitonalVigorousDespeckle(unsigned char* bits, bool keepDots, int width, int height,
                             int stride);

}  // namespace tn::filters
