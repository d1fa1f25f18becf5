// A 1-bit region held as 64-bit words with one set bit per black pixel (word k of a row
// holds pixels 64 k .. 64 k + 63, the first in the most significant bit), so that the
// morphology of the cleanup code runs 64 pixels at a time. Every row has one zero word
// before and after it, so that shifted neighbours read white past the ends; bits past the
// width are always 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tn::filters {

class BlackPlane {
 public:
  BlackPlane(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  size_t Words() const { return words_; }
  uint64_t* Row(int y) { return &data_[static_cast<size_t>(y) * (words_ + 2) + 1]; }
  const uint64_t* Row(int y) const { return &data_[static_cast<size_t>(y) * (words_ + 2) + 1]; }
  uint64_t LastMask() const { return lastMask_; }

  // Reads the pixels left .. left + width - 1 of rows top .. top + height - 1.
  void Load(const unsigned char* bits, int stride, long long left, long long top);
  // Packs row y into bytes (0 black, 1 white; bits past the width white).
  void PackRow(int y, unsigned char* out) const;
  // Writes the plane over the region it was loaded from (the plane's size): whole rows (the
  // shorter of the packed row and |stride|) when left is 0 and the width is the image width,
  // otherwise exactly the region's bits.
  void Store(unsigned char* bits, int stride, int imageWidth, long long left, long long top) const;
  // Writes the plane's columns x0 .. x0 + w - 1 of rows y0 .. y0 + h - 1 into the image at
  // (left + x0, top + y0), bit by bit.
  void StorePart(unsigned char* bits, int stride, long long left, long long top, int x0, int y0,
                 int w, int h) const;

 private:
  int width_;
  int height_;
  size_t words_;
  uint64_t lastMask_;
  std::vector<uint64_t> data_;
};

// Neighbour words: the pixel left of (x - 1) and right of (x + 1) each bit's pixel.
inline uint64_t LeftNeighbours(const uint64_t* row, size_t k) {
  return row[k] >> 1 | row[k - 1] << 63;
}
inline uint64_t RightNeighbours(const uint64_t* row, size_t k) {
  return row[k] << 1 | row[k + 1] >> 63;
}

}  // namespace tn::filters
