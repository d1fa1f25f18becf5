/*
 * Compares the four side lengths of a located symbol, corner 4 joining back to corner 1.
 */
#include "barcode/common/CBarcodePosition.h"

#include <algorithm>
#include <cmath>

namespace tnbc {

bool CBarcodePosition::IsCloseToSquare() const {
  const double s[4] = {std::hypot(static_cast<double>(x2) - x1, static_cast<double>(y2) - y1),
                       std::hypot(static_cast<double>(x3) - x2, static_cast<double>(y3) - y2),
                       std::hypot(static_cast<double>(x4) - x3, static_cast<double>(y4) - y3),
                       std::hypot(static_cast<double>(x1) - x4, static_cast<double>(y1) - y4)};
  const double longest = *std::max_element(s, s + 4);
  const double shortest = *std::min_element(s, s + 4);
  // With a zero-length side the quotient is infinite, or NaN if all four are zero, and both
  // compare false.
  return longest / shortest < 1.4;
}

}  // namespace tnbc
