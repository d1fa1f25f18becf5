/*
 * Handles the pixels under a four-corner position in rows of one bit per pixel, leftmost pixel in
 * the top bit, where 1 is white. RemoveBarcode and CopyBarcode make integer corners, and IsSlanted
 * and IsRectangle then choose the route: a mask per row from FillMask, or a bounding box handled
 * as whole bytes with masked ends. CopyBarcodeTrapezoid gets its mask by running RemoveBarcode on
 * a scratch image, so copying selects its area by the rules of removal. Nothing is kept between
 * calls except the constant angles and bit masks.
 */
#include "barcode/common/CCopyBarcode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

const CAngle CCopyBarcode::c_objSlantedEdgeAngleMin(5.0);
const CAngle CCopyBarcode::c_objThresholdAngleForRectangles(5.0);
// Entry k covers pixels k to 7 of a byte: entry 3 is 31, binary 00011111.
const unsigned char CCopyBarcode::c_xucHideFirstPixels[8] = {255, 127, 63, 31, 15, 7, 3, 1};
// Entry k covers pixels 0 to k: entry 2 is 224, binary 11100000.
const unsigned char CCopyBarcode::c_xucHideLastPixels[8] = {128, 192, 224, 240, 248, 252, 254, 255};

namespace {

constexpr float kCoordinateLimit = 1073741824.0f;  // 2^30

// A corner coordinate as an integer: truncated, with NaN as 0 and huge values limited.
int ToInt(float v) {
  // Only NaN differs from itself. It would fail both limit tests below and reach the cast, which
  // is undefined for NaN.
  if (!(v == v)) return 0;
  if (v > kCoordinateLimit) return 1 << 30;
  if (v < -kCoordinateLimit) return -(1 << 30);
  return static_cast<int>(v);
}

// Limited to [0, size - 1], then truncated.
int Clamp(float v, int size) {
  // The negated test sends NaN to 0 along with the negative values.
  if (!(v >= 0.0f)) return 0;
  if (v > static_cast<float>(size - 1)) return size - 1;
  return static_cast<int>(v);
}

// Direction of the edge a to b in degrees. The y difference is taken as ya - yb because rows grow
// downward, so an edge that rises on screen has a positive angle. Coinciding points count as
// direction 0.
double EdgeDirection(int xa, int ya, int xb, int yb) {
  const double pi = std::acos(-1.0);
  return CAngle::Normalize(std::atan2(static_cast<double>(ya) - yb, static_cast<double>(xb) - xa) * 180.0 / pi);
}

// Narrows the caller's top and bottom in place, so the loops that follow must use the changed
// values. Calling it for two images in turn leaves the rows they share.
bool RowsInside(const CImage& image, int& top, int& bottom) {
  if (top < 0) top = 0;
  if (bottom > image.m_iHeight - 1) bottom = image.m_iHeight - 1;
  return bottom >= top;
}

bool ByteInside(const CImage& image, int x) { return x >= 0 && (x >> 3) < image.m_iStride && x < image.m_iWidth; }

// Replaces only the mask's bits and keeps the destination's other pixels: d = 11110000, s =
// 00001010 and mask 7 give 11110010.
void Transfer(const CImage& source, CImage& destination, int y, unsigned byte, unsigned char mask) {
  unsigned char& d = destination.RowAddress(y)[byte];
  const unsigned char s = source.RowAddress(y)[byte];
  d = static_cast<unsigned char>((d & ~mask) | (s & mask));
}

}  // namespace

bool CCopyBarcode::IsSlanted(int x1, int y1, int x2, int y2) {
  const double e = EdgeDirection(x1, y1, x2, y2);
  const double t = c_objSlantedEdgeAngleMin.GetValue();
  // Each axis is tested with both signs, so a small gap is caught on either side of it: an edge at
  // 87 degrees fails on 90 - 87 = 3.
  const double tests[8] = {e, -e, e - 90.0, 90.0 - e, e - 180.0, 180.0 - e, e - 270.0, 270.0 - e};
  for (double v : tests)
    if (!(CAngle::Normalize(v) > t)) return false;
  return true;
}

// Compares the directions of successive edges. Each must turn by about 90 degrees in the same
// sense, which for an upright box means top left, top right, bottom right, bottom left; the
// reverse order is rejected. The corner at P4 needs no test: the four turns add up to a multiple
// of 360, so it is at most 15 degrees off.
bool CCopyBarcode::IsRectangle(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  const double t = c_objThresholdAngleForRectangles.GetValue();
  const double d41 = EdgeDirection(x4, y4, x1, y1);
  const double d12 = EdgeDirection(x1, y1, x2, y2);
  const double d23 = EdgeDirection(x2, y2, x3, y3);
  const double d34 = EdgeDirection(x3, y3, x4, y4);
  const double corners[3] = {d41 - d12, d12 - d23, d23 - d34};
  for (double c : corners) {
    const double angle = CAngle::Normalize(c);
    if (CAngle::Normalize(angle - 90.0) > t && CAngle::Normalize(90.0 - angle) > t) return false;
  }
  return true;
}

// Whitens from pixel x to the end of its byte: x = 10 touches byte 1 with mask 63, pixels 10 to
// 15.
void CCopyBarcode::RemoveFirstBytes(CImage& image, unsigned, int top, int bottom, int x) {
  if (!RowsInside(image, top, bottom) || !ByteInside(image, x)) return;
  for (int y = top; y <= bottom; ++y) image.RowAddress(y)[x >> 3] |= c_xucHideFirstPixels[x & 7];
}

// Whitens from the start of x's byte up to x: x = 10 touches byte 1 with mask 224, pixels 8 to 10.
void CCopyBarcode::RemoveLastBytes(CImage& image, unsigned, int top, int bottom, int x) {
  if (!RowsInside(image, top, bottom) || !ByteInside(image, x)) return;
  for (int y = top; y <= bottom; ++y) image.RowAddress(y)[x >> 3] |= c_xucHideLastPixels[x & 7];
}

void CCopyBarcode::RemoveBytes(CImage& image, int left, int right, int top, int bottom, bool skipFirst,
                               bool skipLast, unsigned firstByte, unsigned, unsigned byteCount) {
  if (!RowsInside(image, top, bottom)) return;
  const unsigned stride = static_cast<unsigned>(image.m_iStride);
  // The start is limited first, so that the unsigned stride - firstByte below cannot wrap.
  if (firstByte > stride) firstByte = stride;
  if (byteCount > stride - firstByte) byteCount = stride - firstByte;
  for (int y = top; y <= bottom; ++y) {
    unsigned char* row = image.RowAddress(y);
    std::fill(row + firstByte, row + firstByte + byteCount, static_cast<unsigned char>(255));
    if (!skipFirst && ByteInside(image, left)) row[left >> 3] |= c_xucHideFirstPixels[left & 7];
    if (!skipLast && ByteInside(image, right)) row[right >> 3] |= c_xucHideLastPixels[right & 7];
  }
}

void CCopyBarcode::CopyFirstBytes(const CImage& source, CImage& destination, unsigned, int top, int bottom,
                                  int x) {
  if (!RowsInside(source, top, bottom) || !RowsInside(destination, top, bottom)) return;
  if (!ByteInside(source, x) || !ByteInside(destination, x)) return;
  for (int y = top; y <= bottom; ++y) Transfer(source, destination, y, static_cast<unsigned>(x) >> 3, c_xucHideFirstPixels[x & 7]);
}

void CCopyBarcode::CopyLastBytes(const CImage& source, CImage& destination, unsigned, int top, int bottom, int x) {
  if (!RowsInside(source, top, bottom) || !RowsInside(destination, top, bottom)) return;
  if (!ByteInside(source, x) || !ByteInside(destination, x)) return;
  for (int y = top; y <= bottom; ++y) Transfer(source, destination, y, static_cast<unsigned>(x) >> 3, c_xucHideLastPixels[x & 7]);
}

// Splits the box into a run of whole bytes and up to two partial edge bytes. For left = 10 and
// right = 29, mask 63 covers pixels 10 to 15, byte 2 is filled, and mask 252 covers pixels 24 to
// 29.
void CCopyBarcode::RemoveBarcodeRectangle(CImage& image, int left, int right, int top, int bottom) {
  if (image.m_iWidth <= 0 || image.m_iHeight <= 0) return;
  if (left < 0) left = 0;
  if (right > image.m_iWidth - 1) right = image.m_iWidth - 1;
  if (right < left || !RowsInside(image, top, bottom)) return;
  const int firstByte = left >> 3;
  const int lastByte = right >> 3;
  // Within one byte the two edge masks must be intersected: left = 10 and right = 13 give 63 & 252
  // = 60. Applying them one after the other would whiten the whole byte.
  if (firstByte == lastByte) {
    const unsigned char mask = static_cast<unsigned char>(c_xucHideFirstPixels[left & 7] & c_xucHideLastPixels[right & 7]);
    for (int y = top; y <= bottom; ++y) image.RowAddress(y)[firstByte] |= mask;
    return;
  }
  // An edge on a byte boundary needs no mask, as its byte joins the whole-byte run.
  const bool skipFirst = (left & 7) == 0;
  const bool skipLast = (right & 7) == 7;
  const int innerFirst = skipFirst ? firstByte : firstByte + 1;
  const int innerLast = skipLast ? lastByte : lastByte - 1;
  // Neighbouring partial bytes leave no run: left = 10 and right = 20 give innerFirst 2 and
  // innerLast 1, so only the masks act.
  const unsigned count = innerLast >= innerFirst ? static_cast<unsigned>(innerLast - innerFirst + 1) : 0;
  RemoveBytes(image, left, right, top, bottom, skipFirst, skipLast, static_cast<unsigned>(innerFirst), 0, count);
}

void CCopyBarcode::CopyBarcodeRectangle(const CImage& source, CImage& destination, int left, int right, int top,
                                        int bottom) {
  const int width = std::min(source.m_iWidth, destination.m_iWidth);
  if (width <= 0) return;
  if (left < 0) left = 0;
  if (right > width - 1) right = width - 1;
  if (right < left || !RowsInside(source, top, bottom) || !RowsInside(destination, top, bottom)) return;
  const int firstByte = left >> 3;
  const int lastByte = right >> 3;
  // The edge copies below each extend to a byte border, so a box inside a single byte goes pixel
  // by pixel to spare its neighbours.
  if (firstByte == lastByte) {
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) destination.SetPixel(x, y, source.IsBlackPixel(x, y));
    return;
  }
  CopyFirstBytes(source, destination, 0, top, bottom, left);
  CopyLastBytes(source, destination, 0, top, bottom, right);
  for (int y = top; y <= bottom; ++y) {
    const unsigned char* s = source.RowAddress(y);
    unsigned char* d = destination.RowAddress(y);
    // Strictly between the edge bytes, which were already merged under their masks.
    for (int b = firstByte + 1; b < lastByte; ++b) d[b] = s[b];
  }
}

// Finds where the edge meets row y, truncated to a whole pixel. For (2,0) to (10,4) and y = 1 the
// formula gives (-8 - 8) / -4 = 4. A vertical edge answers its own x without dividing.
bool CCopyBarcode::GetIntersectionWithHrz(unsigned x1, unsigned y1, unsigned x2, unsigned y2, unsigned y,
                                          unsigned& x) {
  if (x1 == x2) {
    if ((y >= y1 && y <= y2) || (y >= y2 && y <= y1)) {
      x = x1;
      return true;
    }
    return false;
  }
  // A horizontal edge has no single crossing, and the division below would be by zero.
  if (y1 == y2) return false;
  // Doubles are needed because unsigned differences would wrap below zero.
  const double dx1 = x1, dy1 = y1, dx2 = x2, dy2 = y2, dy = y;
  const double v = ((dx1 - dx2) * dy - (dx1 * dy2 - dy1 * dx2)) / (dy1 - dy2);
  if (v < std::min(dx1, dx2) || v > std::max(dx1, dx2) || v < 0.0) return false;
  if ((y1 < y && y2 < y) || (y1 > y && y2 > y)) return false;
  x = static_cast<unsigned>(v);
  return true;
}

// Collects crossings so that their parity tells inside from outside. A corner on the row is
// reported only by the edge starting there, not by the one ending there. For the diamond (10,0),
// (20,10), (10,20), (0,10), row 5 gives 15 and 5.
unsigned CCopyBarcode::GetIntersectionsX(const unsigned* c, unsigned y, unsigned* xs) {
  unsigned count = 0;
  for (unsigned k = 0; k < 4; ++k) {
    const unsigned xa = c[2 * k], ya = c[2 * k + 1];
    const unsigned xb = c[2 * ((k + 1) % 4)], yb = c[2 * ((k + 1) % 4) + 1];
    if (ya == y) {
      xs[count++] = xa;
      continue;
    }
    if ((ya < y && yb > y) || (ya > y && yb < y)) {
      unsigned x = 0;
      if (GetIntersectionWithHrz(xa, ya, xb, yb, y, x)) xs[count++] = x;
    }
  }
  for (unsigned k = 0; k < 4; ++k) {
    if (c[2 * k + 1] != y) continue;
    const unsigned yp = c[2 * ((k + 3) % 4) + 1];
    const unsigned yn = c[2 * ((k + 1) % 4) + 1];
    // Both neighbours on one side make this corner a tip, where the outline enters and leaves at
    // once. Counting it twice keeps the parity even: row 0 of the diamond gives 10 and 10, so just
    // that pixel is set.
    if ((yp < y && yn < y) || (yp > y && yn > y)) xs[count++] = c[2 * k];
  }
  return count;
}

void CCopyBarcode::FillMask(unsigned* corners, unsigned y, unsigned char* rowMask, unsigned maskBytes) {
  std::fill(rowMask, rowMask + maskBytes, static_cast<unsigned char>(0));
  // With no bytes, the limit computed below would wrap to a huge value and the scan would write
  // past the mask.
  if (maskBytes == 0) return;
  unsigned xs[8];
  const unsigned n = GetIntersectionsX(corners, y, xs);
  unsigned minX = corners[0], maxX = corners[0];
  for (unsigned k = 1; k < 4; ++k) {
    minX = std::min(minX, corners[2 * k]);
    maxX = std::max(maxX, corners[2 * k]);
  }
  const unsigned limit = maskBytes * 8 - 1;
  if (maxX > limit) maxX = limit;
  unsigned crossings = 0;
  for (unsigned x = minX; x <= maxX; ++x) {
    bool on = false;
    for (unsigned i = 0; i < n; ++i)
      if (xs[i] == x) {
        ++crossings;
        on = true;
      }
    // A crossing pixel is set whatever the parity, which keeps the right outline: crossings 5 and
    // 15 set pixels 5 to 15, and 16 stays clear.
    if (on || (crossings & 1) != 0) rowMask[x >> 3] |= static_cast<unsigned char>(0x80u >> (x & 7));
  }
}

void CCopyBarcode::RemoveBarcodeTrapezoid(CImage& image, int x1, int y1, int x2, int y2, int x3, int y3, int x4,
                                          int y4) {
  if (image.m_iWidth <= 0 || image.m_iHeight <= 0 || image.m_iStride <= 0) return;
  const int in[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
  unsigned corners[8];
  // Negative values must become 0 before the conversion, which would otherwise turn them into huge
  // unsigned numbers.
  for (int k = 0; k < 8; ++k) corners[k] = in[k] < 0 ? 0u : static_cast<unsigned>(std::min(in[k], 1 << 30));
  unsigned maxX = 0, minY = corners[1], maxY = corners[1];
  for (int k = 0; k < 4; ++k) {
    maxX = std::max(maxX, corners[2 * k]);
    minY = std::min(minY, corners[2 * k + 1]);
    maxY = std::max(maxY, corners[2 * k + 1]);
  }
  maxX = std::min(maxX, static_cast<unsigned>(image.m_iWidth - 1));
  // Enough bytes to hold pixel maxX, so 20 needs 3, but no more than a row has, because the loop
  // below writes maskBytes bytes to each row.
  const unsigned maskBytes = std::min(static_cast<unsigned>(image.m_iStride), maxX / 8 + 1);
  unsigned char* mask = static_cast<unsigned char*>(std::malloc(maskBytes));
  if (mask == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
  const unsigned lastRow = std::min(maxY, static_cast<unsigned>(image.m_iHeight - 1));
  // The signed counter can pass below 0 and end the loop when minY is 0. If the shape lies below
  // the image, the loop does not run.
  for (int64_t y = lastRow; y >= static_cast<int64_t>(minY); --y) {
    FillMask(corners, static_cast<unsigned>(y), mask, maskBytes);
    unsigned char* row = image.RowAddress(static_cast<int>(y));
    for (unsigned b = 0; b < maskBytes; ++b) row[b] |= mask[b];
  }
  std::free(mask);
}

void CCopyBarcode::CopyBarcodeTrapezoid(const CImage& source, CImage& destination, const CBarcodePosition& position) {
  CImage mask(source.m_iWidth, source.m_iHeight, false);
  // The mask has the source's size, so the corners are judged and limited as they would be on the
  // source itself.
  RemoveBarcode(mask, position);
  const int rows = std::min(source.m_iHeight, destination.m_iHeight);
  const int bytes = std::min(std::min(source.m_iStride, destination.m_iStride), mask.m_iStride);
  for (int y = 0; y < rows; ++y) {
    const unsigned char* s = source.RowAddress(y);
    const unsigned char* m = mask.RowAddress(y);
    unsigned char* d = destination.RowAddress(y);
    // Outside the mask d is kept; inside it becomes d & s. The area therefore matches the source
    // where the destination was white, and black destination pixels stay black.
    for (int b = 0; b < bytes; ++b) d[b] = static_cast<unsigned char>(d[b] & (~m[b] | s[b]));
  }
}

void CCopyBarcode::RemoveBarcode(CImage& image, const CBarcodePosition& p) {
  if (image.m_iWidth <= 0 || image.m_iHeight <= 0) return;
  const int x1 = ToInt(p.x1), y1 = ToInt(p.y1), x2 = ToInt(p.x2), y2 = ToInt(p.y2);
  const int x3 = ToInt(p.x3), y3 = ToInt(p.y3), x4 = ToInt(p.x4), y4 = ToInt(p.y4);
  if (IsSlanted(x1, y1, x2, y2) && IsRectangle(x1, y1, x2, y2, x3, y3, x4, y4)) {
    RemoveBarcodeTrapezoid(image, x1, y1, x2, y2, x3, y3, x4, y4);
    return;
  }
  const float xs[4] = {p.x1, p.x2, p.x3, p.x4};
  const float ys[4] = {p.y1, p.y2, p.y3, p.y4};
  // Starting from an inverted box lets the first corner set all four sides. Clamped corners lie
  // inside the image, so the final box holds at least one pixel.
  int left = image.m_iWidth - 1, right = 0, top = image.m_iHeight - 1, bottom = 0;
  for (int k = 0; k < 4; ++k) {
    left = std::min(left, Clamp(xs[k], image.m_iWidth));
    right = std::max(right, Clamp(xs[k], image.m_iWidth));
    top = std::min(top, Clamp(ys[k], image.m_iHeight));
    bottom = std::max(bottom, Clamp(ys[k], image.m_iHeight));
  }
  RemoveBarcodeRectangle(image, left, right, top, bottom);
}

void CCopyBarcode::CopyBarcode(const CImage& source, CImage& destination, const CBarcodePosition& p) {
  if (source.m_iWidth <= 0 || source.m_iHeight <= 0) return;
  const int x1 = ToInt(p.x1), y1 = ToInt(p.y1), x2 = ToInt(p.x2), y2 = ToInt(p.y2);
  const int x3 = ToInt(p.x3), y3 = ToInt(p.y3), x4 = ToInt(p.x4), y4 = ToInt(p.y4);
  // The same choice as in RemoveBarcode; the two must stay alike, since the trapezoid copy calls
  // RemoveBarcode for its mask.
  if (IsSlanted(x1, y1, x2, y2) && IsRectangle(x1, y1, x2, y2, x3, y3, x4, y4)) {
    CopyBarcodeTrapezoid(source, destination, p);
    return;
  }
  const float xs[4] = {p.x1, p.x2, p.x3, p.x4};
  const float ys[4] = {p.y1, p.y2, p.y3, p.y4};
  int left = source.m_iWidth - 1, right = 0, top = source.m_iHeight - 1, bottom = 0;
  for (int k = 0; k < 4; ++k) {
    left = std::min(left, Clamp(xs[k], source.m_iWidth));
    right = std::max(right, Clamp(xs[k], source.m_iWidth));
    top = std::min(top, Clamp(ys[k], source.m_iHeight));
    bottom = std::max(bottom, Clamp(ys[k], source.m_iHeight));
  }
  CopyBarcodeRectangle(source, destination, left, right, top, bottom);
}

}  // namespace tnbc
