// Bit tables and row operations shared by the 1-bit code of the filter library, and the
// run-based square dilation of whole 1-bit pages. 1-bit rows are most significant bit
// first, 0 black (ink), 1 white.
#pragma once

#include <cstdint>

namespace tn::filters {

class C1BppMask {
 public:
  C1BppMask() {}
  ~C1BppMask() {}

  // Entry n: the n + 1 leftmost bits set (0x80, 0xC0, ..., 0xFF).
  static const unsigned char c_xucMaskLeft[8];
  // Entry n: 0xFF shifted right by n (0xFF, 0x7F, ..., 0x01).
  static const unsigned char c_xucMaskRight[8];
  // Number of 0 bits of a byte value.
  static const uint32_t c_xui0Count[256];
  // Leading 0 bits, from the most significant bit (8 for 0).
  static const uint32_t c_xui0CountLeft[256];
  // Leading 1 bits, from the most significant bit (8 for 0xFF).
  static const uint32_t c_xui1CountLeft[256];

  // Combines the first n = min(|destinationStride|, |sourceStride|) bytes of each source row
  // into the destination row (rows along the signed strides) and returns n. With 0 black,
  // Or keeps black where both are black and And makes black where either is.
  static int Or(unsigned char* destination, int destinationStride, const unsigned char* source,
                int sourceStride, unsigned rows);
  static int And(unsigned char* destination, int destinationStride, const unsigned char* source,
                 int sourceStride, unsigned rows);
  // Inverts the first |stride| bytes of each row.
  static void Negative(unsigned char* bits, int stride, unsigned rows);
};

// Dilation of the black pixels of a whole 1-bit page, in place and without a buffer;
// pixels outside the page count as white.
class CDilate {
 public:
  CDilate() {}
  virtual ~CDilate() {}

  // By the (2 count + 1) square.
  static void Dilate(unsigned char* bits, unsigned width, unsigned height, int stride,
                     unsigned count);
  // By count pixels each way along the rows.
  static void DilateH(unsigned char* bits, unsigned width, unsigned height, int stride,
                      unsigned count);
  // By count pixels each way along the columns.
  static void DilateV(unsigned char* bits, unsigned width, unsigned height, int stride,
                      unsigned count);
};

}  // namespace tn::filters
