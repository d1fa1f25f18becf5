#include "barcode/2d/maxicode/CMaxicodeSampler.h"

#include <cstring>

#include "barcode/2d/maxicode/CMaxicodePlacementMatrix.h"
#include "barcode/common/CpuFeatures.h"

namespace tnbc {

CMaxicodeSampler::CMaxicodeSampler(const CImage& image, const CBarcodePosition& position)
    : m_objImage(image), m_objPosition(position) {}

namespace {

constexpr uint32_t kRows = CMaxicodePlacementMatrix::c_uiRows;
constexpr uint32_t kColumns = CMaxicodePlacementMatrix::c_uiColumns;
// The module rows padded to whole vectors of eight.
constexpr uint32_t kLanes = 40;
constexpr uint32_t kVectors = kLanes / 8;

typedef float Floats __attribute__((vector_size(32), aligned(32)));
typedef int32_t Ints __attribute__((vector_size(32), aligned(32)));

// The pixel column of module k on even and on odd rows.
constexpr int ModuleColumn(uint32_t parity, uint32_t k) {
  return parity == 0 ? static_cast<int>((k + 0.5) * 11.0 + 0.5) : static_cast<int>((k + 1.0) * 11.0 + 0.5);
}

// The row walks, all rows at a time, lane r for module row r; position (parity, k) holds
// the source pixel of every row's point at module column k of that parity (for the rows of
// that parity).
struct RowWalks {
  alignas(32) float start[2][kLanes];  // x, y
  alignas(32) float step[2][kLanes];
  float last[2];       // the last pixel's coordinate, as a float
  int32_t lastIndex[2];  // and as it is
  alignas(32) int32_t at[2][2][kColumns][kLanes];  // x or y, parity, column, row
  uint32_t count[2] = {0, 0};                      // the columns inside the resampling
};

// The source pixel index of eight resampled coordinates, clamped to the image as the
// resampling takes it: 0 for a point before the first pixel or no number, the last pixel
// from it on (a point's coordinate + 0.5 truncated in between).
__attribute__((always_inline)) inline void SourceIndices(const Floats& v, const Floats& last, const Ints& lastIndex,
                                                         int32_t* out) {
  const Floats half = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  const Floats zero = {};
  const Floats t = v + half;
  const Ints notBefore = t >= zero;  // false for no number
  // (A cast between vectors of one size keeps their bits.)
  const Floats from = (Floats)((Ints)t & notBefore);
  const Ints beyond = from >= last;
  const Ints inside = __builtin_convertvector((Floats)((Ints)from & ~beyond), Ints);
  const Ints index = (inside & ~beyond) | (lastIndex & beyond);
  std::memcpy(out, &index, sizeof index);
}

// The module columns inside the resampling in the order the walks reach them.
struct ColumnStop {
  int column;
  uint32_t parity, k;
};

struct ColumnStops {
  ColumnStop stops[2 * kColumns];
  uint32_t count = 0;
  uint32_t perParity[2] = {0, 0};
  ColumnStops() {
    uint32_t next[2] = {0, 0};
    for (;;) {
      // The nearer of the two parities' next columns (even first on a tie).
      int best = -1;
      for (uint32_t parity = 0; parity < 2; ++parity) {
        if (next[parity] >= kColumns || ModuleColumn(parity, next[parity]) >= CMaxicodeSampler::c_iSize) continue;
        if (best < 0 || ModuleColumn(parity, next[parity]) < ModuleColumn(static_cast<uint32_t>(best), next[best]))
          best = static_cast<int>(parity);
      }
      if (best < 0) break;
      const uint32_t parity = static_cast<uint32_t>(best);
      stops[count++] = ColumnStop{ModuleColumn(parity, next[parity]), parity, next[parity]};
      ++next[parity];
    }
    perParity[0] = next[0];
    perParity[1] = next[1];
  }
};

const ColumnStops& Stops() {
  static const ColumnStops stops;
  return stops;
}

// Every row's walk along its pixels, one single-precision step per pixel as the walk of that
// row alone takes it, the positions kept at the module columns.
__attribute__((always_inline)) inline void WalkRowsBody(RowWalks& w, const ColumnStops& stops) {
  auto load = [](Floats& v, const float* from) { std::memcpy(&v, from, sizeof v); };
  static_assert(kVectors == 5, "five vectors of rows");
  Floats x0, x1, x2, x3, x4, y0, y1, y2, y3, y4, sx0, sx1, sx2, sx3, sx4, sy0, sy1, sy2, sy3, sy4;
  load(x0, &w.start[0][0]), load(x1, &w.start[0][8]), load(x2, &w.start[0][16]);
  load(x3, &w.start[0][24]), load(x4, &w.start[0][32]);
  load(y0, &w.start[1][0]), load(y1, &w.start[1][8]), load(y2, &w.start[1][16]);
  load(y3, &w.start[1][24]), load(y4, &w.start[1][32]);
  load(sx0, &w.step[0][0]), load(sx1, &w.step[0][8]), load(sx2, &w.step[0][16]);
  load(sx3, &w.step[0][24]), load(sx4, &w.step[0][32]);
  load(sy0, &w.step[1][0]), load(sy1, &w.step[1][8]), load(sy2, &w.step[1][16]);
  load(sy3, &w.step[1][24]), load(sy4, &w.step[1][32]);
  Floats lastX, lastY;
  Ints lastIndexX, lastIndexY;
  for (int lane = 0; lane < 8; ++lane) {
    lastX[lane] = w.last[0], lastY[lane] = w.last[1];
    lastIndexX[lane] = w.lastIndex[0], lastIndexY[lane] = w.lastIndex[1];
  }
  int j = 0;
  for (uint32_t i = 0; i < stops.count; ++i) {
    const ColumnStop& stop = stops.stops[i];
    for (; j < stop.column; ++j) {
      x0 += sx0, x1 += sx1, x2 += sx2, x3 += sx3, x4 += sx4;
      y0 += sy0, y1 += sy1, y2 += sy2, y3 += sy3, y4 += sy4;
    }
    int32_t* ax = w.at[0][stop.parity][stop.k];
    int32_t* ay = w.at[1][stop.parity][stop.k];
    SourceIndices(x0, lastX, lastIndexX, ax), SourceIndices(x1, lastX, lastIndexX, ax + 8);
    SourceIndices(x2, lastX, lastIndexX, ax + 16), SourceIndices(x3, lastX, lastIndexX, ax + 24);
    SourceIndices(x4, lastX, lastIndexX, ax + 32);
    SourceIndices(y0, lastY, lastIndexY, ay), SourceIndices(y1, lastY, lastIndexY, ay + 8);
    SourceIndices(y2, lastY, lastIndexY, ay + 16), SourceIndices(y3, lastY, lastIndexY, ay + 24);
    SourceIndices(y4, lastY, lastIndexY, ay + 32);
  }
  w.count[0] = stops.perParity[0];
  w.count[1] = stops.perParity[1];
}

__attribute__((target("avx2"))) void WalkRowsWide(RowWalks& w, const ColumnStops& stops) { WalkRowsBody(w, stops); }
void WalkRowsNarrow(RowWalks& w, const ColumnStops& stops) { WalkRowsBody(w, stops); }

// Where each codeword bit lies: module row and column, in codeword order (six bits each,
// the most significant first); a row of kRows for a bit the placement does not hold.
struct ModulePlaces {
  uint8_t row[CMaxicodeSampler::c_uiCodewords * 6];
  uint8_t column[CMaxicodeSampler::c_uiCodewords * 6];
  ModulePlaces() {
    for (uint32_t i = 0; i < CMaxicodeSampler::c_uiCodewords * 6; ++i) row[i] = column[i] = kRows;
    for (uint32_t r = 0; r < kRows; ++r)
      for (uint32_t k = 0; k < kColumns; ++k) {
        const int32_t e = CMaxicodePlacementMatrix::m_ciPlacementMatrix[r][k];
        if (e < 0) continue;
        const uint32_t i = static_cast<uint32_t>((e / 10) * 6 + e % 10);
        row[i] = static_cast<uint8_t>(r);
        column[i] = static_cast<uint8_t>(k);
      }
  }
};

const ModulePlaces& Places() {
  static const ModulePlaces places;
  return places;
}

}  // namespace

template <class Put>
void CMaxicodeSampler::SampleModules(Put&& put) const {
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
  RowWalks walks;
  for (uint32_t lane = 0; lane < kLanes; ++lane)
    walks.start[0][lane] = walks.start[1][lane] = walks.step[0][lane] = walks.step[1][lane] = 0.0f;
  uint32_t r = 0;
  for (int i = 0; r < kRows; ++r) {
    const int rowY = static_cast<int>((r + 0.5) * 10.0 + 0.5);
    if (rowY >= size) break;
    for (; i < rowY; ++i) {
      lx += dlx;
      ly += dly;
      rx += drx;
      ry += dry;
    }
    walks.step[0][r] = (rx - lx) / w;
    walks.step[1][r] = (ry - ly) / w;
    walks.start[0][r] = lx;
    walks.start[1][r] = ly;
  }
  const uint32_t walked = r;
  const int width = source.m_iWidth, height = source.m_iHeight;
  walks.last[0] = static_cast<float>(width - 1);
  walks.last[1] = static_cast<float>(height - 1);
  walks.lastIndex[0] = width - 1;
  walks.lastIndex[1] = height - 1;
  if (HaveAvx2()) {
    WalkRowsWide(walks, Stops());
  } else {
    WalkRowsNarrow(walks, Stops());
  }
  const unsigned char* const top = emptySource ? nullptr : source.RowAddress(0);
  const ptrdiff_t stride = source.m_iStride;
  const ModulePlaces& places = Places();
  for (uint32_t c = 0; c < c_uiCodewords; ++c) {
    uint32_t value = 0;
    for (uint32_t b = 0; b < 6; ++b) {
      const uint32_t row = places.row[6 * c + b], k = places.column[6 * c + b];
      const uint32_t parity = row % 2;
      if (row >= walked || k >= walks.count[parity]) continue;
      uint32_t black = 1;
      if (!emptySource) {
        const int x = walks.at[0][parity][k][row], y = walks.at[1][parity][k][row];
        // Rows are stored bottom-up: a row further down lies one stride before.
        const uint32_t byte = top[static_cast<ptrdiff_t>(x >> 3) - static_cast<ptrdiff_t>(y) * stride];
        black = ((byte >> (7 - (x & 7))) & 1u) ^ 1u;
      }
      value |= black << (5 - b);
    }
    put(c, value);
  }
}

CBinaryArray CMaxicodeSampler::GetModuleBits() const {
  CBinaryArray bits(864u);
  SampleModules([&](uint32_t codeword, uint32_t value) {
    for (uint32_t b = 0; b < 6; ++b) bits.Set(codeword * 6 + b, ((value >> (5 - b)) & 1u) != 0);
  });
  return bits;
}

void CMaxicodeSampler::GetCodewords(uint8_t (&codewords)[c_uiCodewords]) const {
  SampleModules([&](uint32_t codeword, uint32_t value) { codewords[codeword] = static_cast<uint8_t>(value); });
}

}  // namespace tnbc
