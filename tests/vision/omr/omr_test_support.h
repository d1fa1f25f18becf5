// Helpers of the anchor template and mark detection tests: the fixtures of omr_fixtures.py
// (rendered once per program) as raw buffers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/tn_test_support.h"

namespace omrtest {

// The folder holding the fixtures ("anchor" and "marks" sets).
const std::string& Fixtures();

// A raw picture: rows `stride` bytes apart (padded past the pixels), bpp 1 (0 black), 8 or 24
// (blue, green, red).
struct Raw {
  int width = 0, height = 0, bpp = 0, stride = 0;
  std::vector<uint8_t> bits;
  uint8_t* Pixel(int x, int y) { return bits.data() + static_cast<size_t>(y) * stride + x * bpp / 8; }
  bool Black(int x, int y) const {
    return !(bits[static_cast<size_t>(y) * stride + x / 8] & (0x80u >> (x % 8)));
  }
  void SetBlack(int x, int y, bool black = true);
  void Fill(int left, int top, int right, int bottom, bool black = true);  // [left, right)
};
Raw Blank1(int width, int height);  // white, 1 bit
// A PPM as 24-bit blue-green-red, a PBM as 1 bit; padBytes added to each row.
Raw LoadPnm(const std::string& path, int padBytes = 5);

}  // namespace omrtest
