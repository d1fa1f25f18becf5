/*
 * Turns module coordinates of a square grid into black or white readings of the image. The
 * constructor derives a module size from the four corners and sets up the perspective map;
 * ModulePixel sends a module's centre through that map and Sample reads the pixel it lands on. The
 * bit readers differ in which modules they visit, in what order, and in how they count black and
 * outside modules. The order of the corners decides which module is (0, 0), so rotated corners
 * give the bits in another order.
 */
#include "barcode/2d/aztec/CAztecSampler.h"

#include <cmath>

#include "barcode/2d/aztec/CAztecBarcodeSpecs.h"
#include "barcode/2d/aztec/CAztecInternalBarcode.h"
#include "barcode/2d/aztec/CAztecPlacementMatrix.h"

namespace tnbc {

namespace {

double Distance(float xa, float ya, float xb, float yb) {
  const double dx = static_cast<double>(xb) - xa;
  const double dy = static_cast<double>(yb) - ya;
  return std::sqrt(dx * dx + dy * dy);
}

// Mode-message modules (column, row) of the bull's-eye grids, in reading order.
struct ModuleOffset {
  int column;
  int row;
};

}  // namespace

uint32_t CAztecSampler::ModuleSize(const CBarcodePosition& p, uint32_t gridSize) {
  float sum = 0.0f;
  // Adding 1 turns the distance between two corner pixels into a length in pixels. Four sides of
  // 69 on a grid of 7 give 280 / 28 + 0.5 = 10.5, so the module size is 10.
  sum += static_cast<float>(Distance(p.x1, p.y1, p.x2, p.y2) + 1.0);
  sum += static_cast<float>(Distance(p.x2, p.y2, p.x3, p.y3) + 1.0);
  sum += static_cast<float>(Distance(p.x3, p.y3, p.x4, p.y4) + 1.0);
  sum += static_cast<float>(Distance(p.x4, p.y4, p.x1, p.y1) + 1.0);
  if (gridSize == 0) return 0;
  const float v = sum / static_cast<float>(4u * gridSize) + 0.5f;
  // Degenerate or huge corners give no usable module size.
  if (!(v >= 0.0f) || v > 1048576.0f) return 0;
  return static_cast<uint32_t>(v);
}

CAztecSampler::CAztecSampler(const CImage& image, const CBarcodePosition& position, int gridSize)
    : m_objImage(image), m_iGridSize(gridSize) {
  m_xCorners[0] = CPointF(position.x1, position.y1);
  m_xCorners[1] = CPointF(position.x2, position.y2);
  m_xCorners[2] = CPointF(position.x3, position.y3);
  m_xCorners[3] = CPointF(position.x4, position.y4);
  m_uiModuleSize = ModuleSize(position, gridSize > 0 ? static_cast<uint32_t>(gridSize) : 0u);
  // The last pixel of the grid square, counted from 0: 7 modules of 10 pixels end at 69.
  const float far = static_cast<float>(static_cast<int64_t>(gridSize) * m_uiModuleSize) - 1.0f;
  m_objTransform = CPerspectiveTransformationMatrix::QuadrilateralToQuadrilateral(
      CPointF(0.0f, 0.0f), CPointF(far, 0.0f), CPointF(far, far), CPointF(0.0f, far), m_xCorners[0],
      m_xCorners[1], m_xCorners[2], m_xCorners[3]);
}

bool CAztecSampler::ModulePixel(int column, int row, int& x, int& y) const {
  const int64_t v = m_uiModuleSize;
  // With v = 10, module 0 covers pixels 0 to 9 and its centre is 4.5. Negative columns and rows
  // are valid input, since the ring around a bull's-eye grid starts at -2.
  const float half = static_cast<float>(v - 1) / 2.0f;
  const float sx = static_cast<float>(column * v) + half;
  const float sy = static_cast<float>(row * v) + half;
  const CPointF p = m_objTransform.TransformPoint(CPointF(sx, sy));
  const float fx = p.x + 0.5f;
  const float fy = p.y + 0.5f;
  // Not a number or far off the image: outside.
  if (!(fx > -1.0e9f && fx < 1.0e9f && fy > -1.0e9f && fy < 1.0e9f)) return false;
  x = static_cast<int>(fx);
  y = static_cast<int>(fy);
  const CRoi& roi = m_objImage.m_roi;
  // The right and bottom edges still belong to the region.
  return x >= roi.left && x <= roi.right && y >= roi.top && y <= roi.bottom;
}

int CAztecSampler::Sample(int column, int row) const {
  int x = 0, y = 0;
  if (!ModulePixel(column, row, x, y)) return -1;
  return m_objImage.IsBlackPixel(x, y) ? 0 : 1;
}

bool CAztecSampler::IsModuleOne(int column, int row) const { return Sample(column, row) == 1; }

CBinaryArray CAztecSampler::GetOrientationBits() const {
  const int n = m_iGridSize;
  // Three modules at each corner of the surrounding ring, clockwise from the top left.
  // GetOrientationBits2 lists its modules in the same order, so bit i stands for the same place on
  // the ring in both.
  const ModuleOffset modules[12] = {{-2, -1}, {-2, -2}, {-1, -2}, {n, -2},     {n + 1, -2}, {n + 1, -1},
                                    {n + 1, n}, {n + 1, n + 1}, {n, n + 1}, {-1, n + 1}, {-2, n + 1}, {-2, n}};
  CBinaryArray bits(12u);
  for (uint32_t i = 0; i < 12; ++i) bits.Set(i, Sample(modules[i].column, modules[i].row) == 1);
  return bits;
}

CBinaryArray CAztecSampler::GetOrientationBits2(int ring) const {
  const int c = m_iGridSize / 2;
  const int r = ring;
  const ModuleOffset modules[12] = {{c - r, c - r + 1}, {c - r, c - r},     {c - r + 1, c - r}, {c + r - 1, c - r},
                                    {c + r, c - r},     {c + r, c - r + 1}, {c + r, c + r - 1}, {c + r, c + r},
                                    {c + r - 1, c + r}, {c - r + 1, c + r}, {c - r, c + r},     {c - r, c + r - 1}};
  CBinaryArray bits(12u);
  for (uint32_t i = 0; i < 12; ++i) bits.Set(i, Sample(modules[i].column, modules[i].row) != 1);
  return bits;
}

CBinaryArray CAztecSampler::GetModeMessage() const {
  return ReadModeMessage(m_iGridSize == 7, 0, false);
}

CBinaryArray CAztecSampler::GetModeMessage2(bool compact) const {
  // The bull's-eye grid of 7 (11) modules starts 3 (5) modules before the centre.
  return ReadModeMessage(compact, m_iGridSize / 2 - (compact ? 3 : 5), true);
}

CBinaryArray CAztecSampler::ReadModeMessage(bool compact, int origin, bool blackIsOne) const {
  CBinaryArray bits(compact ? 28u : 40u);
  uint32_t k = 0;
  // The bit index k advances with each call, so the order of the loops below is the order of the
  // message: top, right, bottom, left, clockwise and without the ring's corners.
  auto read = [&](int column, int row) {
    const int s = Sample(origin + column, origin + row);
    bits.Set(k++, blackIsOne ? s != 1 : s == 1);
  };
  if (compact) {
    for (int i = 0; i <= 6; ++i) read(i, -2);
    for (int i = 0; i <= 6; ++i) read(8, i);
    for (int i = 6; i >= 0; --i) read(i, 8);
    for (int i = 6; i >= 0; --i) read(-2, i);
  } else {
    // Module 5 is skipped on each side because the reference grid line through the centre crosses
    // the ring there. That leaves 4 * 10 = 40 bits.
    for (int i = 0; i <= 10; ++i)
      if (i != 5) read(i, -2);
    for (int i = 0; i <= 10; ++i)
      if (i != 5) read(12, i);
    for (int i = 10; i >= 0; --i)
      if (i != 5) read(i, 12);
    for (int i = 10; i >= 0; --i)
      if (i != 5) read(-2, i);
  }
  return bits;
}

// Matrix columns and rows go straight to Sample, so the sampler must have been built with a grid
// as wide as the symbol's matrix.
CBinaryArray CAztecSampler::GetEncodedBits(const CAztecInternalBarcode& symbol, bool area) const {
  const uint32_t total = CAztecBarcodeSpecs::DataLayerBits(symbol.m_uiSizeIndex);
  CBinaryArray bits(total);
  if (total == 0) return bits;
  CAztecPlacementMatrix matrix(symbol.m_uiSizeIndex);
  matrix.FillInMatrix();
  const uint32_t size = matrix.m_uiMatrixSize;
  for (uint32_t row = 0; row < size; ++row) {
    for (uint32_t column = 0; column < size; ++column) {
      const int32_t k = matrix.At(column, row);
      // Core and reference grid modules hold -1. The upper bound keeps k - 1 inside the array of
      // total bits.
      if (k <= 0 || static_cast<uint32_t>(k) > total) continue;
      const int s = Sample(static_cast<int>(column), static_cast<int>(row));
      // Modules are visited row by row, but the bit goes to its place in the stream: the module
      // numbered 1 fills bit 0.
      bits.Set(static_cast<uint32_t>(k - 1), area ? s != 1 : s == 1);
    }
  }
  return bits;
}

}  // namespace tnbc
