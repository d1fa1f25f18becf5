#include "barcode/2d/maxicode/CMaxicodeSampler.h"

#include "barcode/2d/maxicode/CMaxicodePlacementMatrix.h"

namespace tnbc {

namespace {

// The source pixel index of a resampled coordinate, clamped to the image (as the
// resampling takes it).
int SourceIndex(float v, int size) {
  const float t = v + 0.5f;
  if (!(t >= 0.0f)) return 0;
  if (t >= static_cast<float>(size - 1)) return size - 1;
  return static_cast<int>(t);
}

}  // namespace

CMaxicodeSampler::CMaxicodeSampler(const CImage& image, const CBarcodePosition& position)
    : m_objImage(image), m_objPosition(position) {}

CBinaryArray CMaxicodeSampler::GetModuleBits() const {
  constexpr uint32_t rows = CMaxicodePlacementMatrix::c_uiRows;
  constexpr uint32_t columns = CMaxicodePlacementMatrix::c_uiColumns;
  CBinaryArray bits(864u);
  const int size = c_iSize;
  const CImage& source = m_objImage;
  const CBarcodePosition& p = m_objPosition;
  // An empty source leaves the resampling as allocated: every pixel black.
  const bool emptySource = source.m_iWidth <= 0 || source.m_iHeight <= 0;
  // The resampling walks down the left and right sides of the quadrilateral one row at a
  // time and along each row one pixel at a time, adding single-precision steps. The walks
  // along the 33 module rows do not depend on one another: they are taken side by side, one
  // pixel of every row per step, each row's sums as the walk along that row alone makes them.
  const float h = static_cast<float>(size), w = static_cast<float>(size);
  const float dlx = (p.x4 - p.x1) / h, dly = (p.y4 - p.y1) / h;
  const float drx = (p.x3 - p.x2) / h, dry = (p.y3 - p.y2) / h;
  float lx = p.x1, ly = p.y1, rx = p.x2, ry = p.y2;
  float xs[rows], ys[rows], sxs[rows], sys[rows];
  uint32_t r = 0;
  for (int i = 0; i < size && r < rows; ++i) {
    const int rowY = static_cast<int>((r + 0.5) * 10.0 + 0.5);
    if (i == rowY) {
      sxs[r] = (rx - lx) / w;
      sys[r] = (ry - ly) / w;
      xs[r] = lx;
      ys[r] = ly;
      ++r;
    }
    lx += dlx;
    ly += dly;
    rx += drx;
    ry += dry;
  }
  const uint32_t walked = r;
  // The pixel column of module k on even and on odd rows.
  int column[2][columns];
  for (uint32_t k = 0; k < columns; ++k) {
    column[0][k] = static_cast<int>((k + 0.5) * 11.0 + 0.5);
    column[1][k] = static_cast<int>((k + 1.0) * 11.0 + 0.5);
  }
  // Module positions per row, for the columns inside the resampling.
  float mx[rows][columns], my[rows][columns];
  uint32_t next[2] = {0, 0};
  for (int j = 0; j <= size; ++j) {
    for (int parity = 0; parity < 2; ++parity) {
      const uint32_t k = next[parity];
      if (k >= columns || column[parity][k] != j || j >= size) continue;
      for (uint32_t row = static_cast<uint32_t>(parity); row < walked; row += 2) {
        mx[row][k] = xs[row];
        my[row][k] = ys[row];
      }
      ++next[parity];
    }
    if (j >= size || (next[0] >= columns && next[1] >= columns)) break;
    for (uint32_t row = 0; row < walked; ++row) {
      xs[row] += sxs[row];
      ys[row] += sys[row];
    }
  }
  for (uint32_t row = 0; row < walked; ++row) {
    const uint32_t parity = row % 2;
    for (uint32_t k = 0; k < next[parity]; ++k) {
      const int32_t e = CMaxicodePlacementMatrix::m_ciPlacementMatrix[row][k];
      if (e < 0) continue;
      bool black = emptySource;
      if (!black) {
        const int x = SourceIndex(mx[row][k], source.m_iWidth), y = SourceIndex(my[row][k], source.m_iHeight);
        black = (source.RowAddress(y)[x >> 3] & (0x80u >> (x & 7))) == 0;
      }
      bits.Set(static_cast<uint32_t>((e / 10) * 6 + e % 10), black);
    }
  }
  return bits;
}

}  // namespace tnbc
