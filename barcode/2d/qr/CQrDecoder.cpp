/*
 * Finds symbols among the blobs of a page and decodes them. ProcessSegments turns blobs into
 * finder patterns, tries triples, and then tries a pair if exactly two patterns are left. Each
 * candidate gets four corners and a version; SampleBitsAndDecodeBarcode settles the version, reads
 * level and mask, and DecodeBarcode samples the modules, corrects the blocks and passes the data
 * on to CQrDataDecoder. If correction fails, sampling is repeated on a rectified copy. A stored
 * symbol is blanked in the shared image, so the order in which candidates are tried affects what
 * later ones see.
 */
#include "barcode/2d/qr/CQrDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "barcode/2d/qr/CAlignmentPatternBasedSampler.h"
#include "barcode/2d/qr/CFinderPatternDetector.h"
#include "barcode/2d/qr/CFinderPatternsSetRough.h"
#include "barcode/2d/qr/CQrAlignmentPatternDetector.h"
#include "barcode/2d/qr/CQrCodeScanner.h"
#include "barcode/2d/qr/CQrDataDecoder.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CCopyBarcode.h"
#include "barcode/common/CGaloisFieldQR.h"
#include "barcode/common/CGridDetector.h"
#include "barcode/common/CHistogram.h"
#include "barcode/common/CQuadrilateralToRectangle.h"

namespace tnbc {

// The 32 valid 15-bit format words as they stand in the symbol, mask included. Entry i carries the
// data value i: 0x77C4 ^ 0x5412 = 0x23D6, and its top five bits are 8.
const int CQrDecoder::c_xiValidFormats[32] = {
    0x5412, 0x5125, 0x5E7C, 0x5B4B, 0x45F9, 0x40CE, 0x4F97, 0x4AA0, 0x77C4, 0x72F3, 0x7DAA,
    0x789D, 0x662F, 0x6318, 0x6C41, 0x6976, 0x1689, 0x13BE, 0x1CE7, 0x19D0, 0x0762, 0x0255,
    0x0D0C, 0x083B, 0x355F, 0x3068, 0x3F31, 0x3A06, 0x24B4, 0x2183, 0x2EDA, 0x2BED};
// Valid 18-bit version words, entry i for version i + 7. The upper six bits repeat the version:
// 0x07C94 >> 12 is 7.
const int CQrDecoder::c_xiValidVersions[34] = {
    0x07C94, 0x085BC, 0x09A99, 0x0A4D3, 0x0BBF6, 0x0C762, 0x0D847, 0x0E60D, 0x0F928, 0x10B78, 0x1145D, 0x12A17,
    0x13532, 0x149A6, 0x15683, 0x168C9, 0x177EC, 0x18EC4, 0x191E1, 0x1AFAB, 0x1B08E, 0x1CC1A, 0x1D33F, 0x1ED75,
    0x1F250, 0x209D5, 0x216F0, 0x228BA, 0x2379F, 0x24B0B, 0x2542E, 0x26A64, 0x27541, 0x28C69};
const unsigned char CQrDecoder::c_xucBitMasks[8] = {1, 2, 4, 8, 16, 32, 64, 128};

namespace {

double Distance(const CPointF& a, const CPointF& b) {
  const double dx = static_cast<double>(a.x) - b.x;
  const double dy = static_cast<double>(a.y) - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

// Set bits of every byte value.
constexpr struct BitCounts {
  uint8_t v[256];
  constexpr BitCounts() : v() {
    for (int i = 0; i < 256; ++i) v[i] = static_cast<uint8_t>((i & 1) + (i >> 1 & 1) + (i >> 2 & 1) + (i >> 3 & 1) +
                                                              (i >> 4 & 1) + (i >> 5 & 1) + (i >> 6 & 1) + (i >> 7 & 1));
  }
  uint32_t operator[](unsigned i) const { return v[i]; }
} kBlackCount;

// Byte b (0 = lowest) of entry t is bit 7 - b of t: the colour changes of eight pixels
// spread over eight 8-bit counters, the first pixel's in the lowest byte.
constexpr struct SpreadBits {
  uint64_t v[256];
  constexpr SpreadBits() : v() {
    // For t = 0x81, the first and the last pixel, the entry is 0x0100000000000001.
    for (int t = 0; t < 256; ++t)
      for (int b = 0; b < 8; ++b) v[t] |= static_cast<uint64_t>((t >> (7 - b)) & 1) << (8 * b);
  }
} kSpread;

// Logarithms and powers of the QR field, the powers twice over so that a sum of two
// logarithms needs no reduction.
// For products without a test for 0: `zeroLog` is the logarithm with 0 sent to 600, and
// `powerOrZero` the powers with 0 from 510 on, so any product with 0 lands on a 0.
struct QrFieldTables {
  uint8_t log[256];
  uint8_t power[512];
  uint16_t zeroLog[256];
  uint8_t powerOrZero[1024];
  QrFieldTables() {
    // Reduced to at most 254, so the sum of two logarithms is at most 508 and stays inside power.
    for (int i = 0; i < 256; ++i) log[i] = static_cast<uint8_t>(CGaloisFieldQR::c_xuiLog[i] % 255);
    for (int i = 0; i < 512; ++i) power[i] = static_cast<uint8_t>(CGaloisFieldQR::c_xuiBasePowerN[i % 255]);
    // 600 plus an ordinary logarithm is at most 854, within powerOrZero. Two zero factors would
    // add up to 1200, past its end, so the factor added to a zeroLog value must come from the
    // plain table.
    for (int i = 0; i < 256; ++i) zeroLog[i] = i == 0 ? 600 : log[i];
    for (int i = 0; i < 1024; ++i) powerOrZero[i] = i < 510 ? power[i] : 0;
  }
};

}  // namespace

// CGridDetector::ComputeGridsQR with the colour-change histograms counted a byte at a time:
// per column the changes along the rows (white before each row, the bin after the last
// column counting rows that end black), per row the columns whose pixel differs from the
// row above (white above the first row, the bin after the last row counting columns that
// end black). The column changes of up to 255 rows gather in eight 8-bit counters per byte
// of a row before they are added to the bins.
void CQrDecoder::ComputeQrGrids(CGridDetector& grid, const CImage& image, unsigned columnLines,
                                unsigned rowLines) {
  const int w = image.m_iWidth;
  const int h = image.m_iHeight;
  if (w <= 0 || h <= 0) return;
  // The line counts are cut to the capacity of the grid; callers compare them with what they asked
  // for to notice a shortage.
  grid.m_uiColumnLines = columnLines < grid.m_uiColumnCapacity ? columnLines : grid.m_uiColumnCapacity;
  grid.m_uiRowLines = rowLines < grid.m_uiRowCapacity ? rowLines : grid.m_uiRowCapacity;
  CHistogram columns(static_cast<uint32_t>(w) + 1);
  CHistogram rows(static_cast<uint32_t>(h) + 1);
  uint32_t* columnBins = columns.GetBins();
  uint32_t* rowBins = rows.GetBins();
  const int bytes = (w + 7) / 8;
  // Keeps the bits of the last byte that are real pixels: w = 10 leaves 2 there, and 0xFF00 >> 2
  // ends in 0xC0. A full last byte gives 0xFF.
  const unsigned lastMask = (0xFF00u >> (w - 8 * (bytes - 1))) & 0xFFu;
  std::vector<uint64_t> counters(static_cast<size_t>(bytes), 0);
  // Moves the byte counters into the 32-bit bins and clears them. The test against w keeps padding
  // columns out of the bin that counts rows ending black.
  auto flush = [&]() {
    for (int b = 0; b < bytes; ++b) {
      const uint64_t c = counters[static_cast<size_t>(b)];
      for (int k = 0; k < 8 && 8 * b + k < w; ++k)
        columnBins[8 * b + k] += static_cast<uint32_t>((c >> (8 * k)) & 0xFFu);
      counters[static_cast<size_t>(b)] = 0;
    }
  };
  const unsigned char* above = nullptr;
  int pending = 0;  // rows gathered in the counters
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = image.RowAddress(y);
    uint64_t* counter = counters.data();
    unsigned carry = 0;  // black bit of the pixel left of the current byte
    uint32_t changes = 0;
    int b = 0;
    // Eight whole bytes at a time (the last byte of the row, with its padding, is left to
    // the byte loop): read big-endian, pixel 8 b + k is bit 63 - k.
    for (; b + 9 <= bytes; b += 8) {
      // A set bit is white, so all ones stand for the white row assumed above the first one.
      uint64_t word, wordAbove = ~uint64_t{0};
      std::memcpy(&word, row + b, 8);
      if (above != nullptr) std::memcpy(&wordAbove, above + b, 8);
      const uint64_t black = ~__builtin_bswap64(word);
      // Each pixel is compared with its left neighbour by shifting the word one to the right; the
      // free top bit takes the last pixel of the preceding word. Without the carry, changes at
      // word borders would be lost or invented.
      const uint64_t change = black ^ ((black >> 1) | (static_cast<uint64_t>(carry) << 63));
      for (int k = 0; k < 8; ++k) counter[b + k] += kSpread.v[(change >> (56 - 8 * k)) & 0xFFu];
      carry = static_cast<unsigned>(black & 1u);
      // Counting differing bits does not depend on byte order, so the words as loaded will do.
      changes += static_cast<uint32_t>(__builtin_popcountll(word ^ wordAbove));
    }
    for (; b < bytes; ++b) {
      const unsigned mask = b == bytes - 1 ? lastMask : 0xFFu;
      const unsigned black = ~static_cast<unsigned>(row[b]) & mask;
      // The outer mask removes the change that the shift pushes into the first padding bit when
      // the last real pixel is black.
      counter[b] += kSpread.v[(black ^ ((black >> 1) | (carry << 7))) & mask];
      carry = black & 1u;
      const unsigned previous = above != nullptr ? (~static_cast<unsigned>(above[b]) & mask) : 0u;
      changes += kBlackCount[black ^ previous];
    }
    // A clear bit is black, so this counts a row that ends black in the bin past the last column.
    if (((row[(w - 1) >> 3] >> (7 - ((w - 1) & 7))) & 1u) == 0) ++columnBins[w];
    rowBins[y] += changes;
    above = row;
    // Each counter grows by at most one per row, and 255 is the most a byte holds; one row more
    // could carry into the neighbouring counter.
    if (++pending == 255) {
      flush();
      pending = 0;
    }
  }
  if (pending > 0) flush();
  // Here `above` is the last row, and it is not null because h is positive. Its black pixels are
  // the columns that end black.
  for (int b = 0; b < bytes; ++b) {
    const unsigned mask = b == bytes - 1 ? lastMask : 0xFFu;
    rowBins[h] += kBlackCount[~static_cast<unsigned>(above[b]) & mask];
  }
  grid.ComputeGridQR(columns, grid.m_puiColumnGrid, grid.m_uiColumnLines);
  grid.ComputeGridQR(rows, grid.m_puiRowGrid, grid.m_uiRowLines);
}

// ---- format and version information ------------------------------------------------

unsigned CQrDecoder::GetCountDifferentBits(unsigned a, unsigned b, unsigned n) {
  unsigned x = a ^ b;
  unsigned count = 0;
  for (unsigned i = 0; i < n && i < 32; ++i) count += (x >> i) & 1u;
  return count;
}

unsigned CQrDecoder::GetHammingDistance(int a, int b) {
  return GetCountDifferentBits(static_cast<unsigned>(a), static_cast<unsigned>(b), 15);
}

// Picks the valid word nearest to the bits read and accepts up to 3 wrong bits. Valid words differ
// from each other in at least 7 bits, so no second one can be as near. 0xFFFF means no match; it
// cannot be a real word, as those have 15 bits.
int CQrDecoder::GetCorrectedFormat(int bits) {
  unsigned best = 16;
  int word = 0xFFFF;
  for (int f : c_xiValidFormats) {
    const unsigned d = GetHammingDistance(bits, f);
    if (d < best) {
      best = d;
      word = f;
    }
  }
  return best < 4 ? word : 0xFFFF;
}

// Removes the fixed XOR pattern and takes the level from bits 13 and 14 and the mask from bits 10
// to 12. The word 0x77C4 becomes 0x23D6, which is level 1 and mask 0. On failure both outputs keep
// their values.
bool CQrDecoder::ParseFormatInfo(int bits, QrCodeErrorCorrectionLevel& level, unsigned char& mask) {
  const int corrected = GetCorrectedFormat(bits);
  if (corrected == 0xFFFF) return false;
  const int raw = corrected ^ 0x5412;
  level = static_cast<QrCodeErrorCorrectionLevel>((raw >> 13) & 3);
  mask = static_cast<unsigned char>((raw >> 10) & 7);
  return true;
}

bool CQrDecoder::ReadFormatInfoTopLeft(QrCodeErrorCorrectionLevel& level, unsigned char& mask,
                                       CQrCodeSampler& sampler, unsigned, unsigned) {
  // Row and column of each bit, lowest first, around the top left finder pattern. Row 6 and column
  // 6 are left out because the timing patterns run there.
  static const unsigned kPlaces[15][2] = {{0, 8}, {1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {7, 8}, {8, 8},
                                          {8, 7}, {8, 5}, {8, 4}, {8, 3}, {8, 2}, {8, 1}, {8, 0}};
  int bits = 0;
  for (unsigned i = 0; i < 15; ++i)
    if (sampler.IsBlackModule(*m_pImage, kPlaces[i][0], kPlaces[i][1], false, false)) bits |= 1 << i;
  return ParseFormatInfo(bits, level, mask);
}

// Reads the second copy: bits 0 to 7 run left from the right edge in row 8, bits 8 to 14 run down
// column 8 to the bottom edge. With 21 rows, bit 8 lies in row 14 and bit 14 in row 20.
bool CQrDecoder::ReadFormatInfoTopRightBottomLeft(QrCodeErrorCorrectionLevel& level, unsigned char& mask,
                                                  CQrCodeSampler& sampler, unsigned columns, unsigned rows) {
  int bits = 0;
  for (unsigned i = 0; i < 8; ++i)
    if (sampler.IsBlackModule(*m_pImage, 8, columns - 1 - i, false, false)) bits |= 1 << i;
  for (unsigned i = 8; i < 15; ++i)
    if (sampler.IsBlackModule(*m_pImage, rows - 15 + i, 8, false, false)) bits |= 1 << i;
  return ParseFormatInfo(bits, level, mask);
}

// Nearest valid word again, with up to 3 wrong bits of 18. Valid words are at least 8 bits apart,
// so a match is unique; -1 means none was close enough.
int CQrDecoder::GetVersionFromVersionInfo(unsigned bits) {
  unsigned best = 19;
  int version = -1;
  for (int i = 0; i < 34; ++i) {
    const unsigned d = GetCountDifferentBits(bits, static_cast<unsigned>(c_xiValidVersions[i]), 18);
    if (d < best) {
      best = d;
      version = i + 7;
    }
  }
  return best < 4 ? version : -1;
}

// Samples with the size of the estimated version and takes the top right copy, turning to the
// bottom left one only if the first is unreadable. `corrected` is written only on success.
bool CQrDecoder::CorrectVersionUsingVersionInfo(const CBarcodePosition& position, unsigned version,
                                                unsigned& corrected) {
  CQrCodeSampler sampler(position, 4 * version + 17);
  int v = GetVersionFromVersionInfo(sampler.ReadTopRightVersionInfo(*m_pImage));
  if (v < 0) v = GetVersionFromVersionInfo(sampler.ReadBottomLeftVersionInfo(*m_pImage));
  if (v < 0) return false;
  corrected = static_cast<unsigned>(v);
  return true;
}

// ---- sampling --------------------------------------------------------------------------

bool CQrDecoder::IsMasked(unsigned char mask, unsigned i, unsigned j) {
  // i is the row and j the column. SampleCodewordsBits holds the same eight conditions as lambdas,
  // so a change here has to be made there too, or the first and the fallback samplings would
  // disagree.
  switch (mask) {
    case 0: return (i + j) % 2 == 0;
    case 1: return i % 2 == 0;
    case 2: return j % 3 == 0;
    case 3: return (i + j) % 3 == 0;
    case 4: return (i / 2 + j / 3) % 2 == 0;
    case 5: return (i * j) % 2 + (i * j) % 3 == 0;
    case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    case 7: return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
    default: return false;
  }
}

// The module centres of CQrCodeSampler::GetModuleCenter, each of its four estimates split
// into the part that depends on the column and the part that depends on the row, computed
// once per column and once per row; the sums are the same single-precision operations in
// the same order, so every centre is the same float.
void CQrDecoder::SampleCodewordsBits(unsigned* codewords, unsigned count, CQrCodeSampler& sampler,
                                     unsigned char mask, const CQrPlacementMatrix& matrix, unsigned size) {
  // The tables below have room for c_uiMaxSize modules. A refused size leaves the codewords as
  // they came.
  if (size == 0 || size > CQrPlacementMatrix::c_uiMaxSize) return;
  const CImage& image = *m_pImage;
  const float n = static_cast<float>(sampler.m_uiColumns);
  const CPointF c1 = sampler.m_c1, c2 = sampler.m_c2, c3 = sampler.m_c3, c4 = sampler.m_c4;
  const CPointF e12 = sampler.m_e12, e23 = sampler.m_e23, e43 = sampler.m_e43, e14 = sampler.m_e14;
  // Per column: c1 + u e12, c2 - u' e12, c3 - u' e43, c4 + u e43 (x and y).
  float colX[4][CQrPlacementMatrix::c_uiMaxSize], colY[4][CQrPlacementMatrix::c_uiMaxSize];
  // Per row: v e14, v e23, v' e23, v' e14.
  float rowX[4][CQrPlacementMatrix::c_uiMaxSize], rowY[4][CQrPlacementMatrix::c_uiMaxSize];
  for (unsigned k = 0; k < size; ++k) {
    // u is the distance of the module centre from the near edge and u2 from the far one, in
    // modules. With n = 21 and k = 0 they are 0.5 and 20.5.
    const float u = static_cast<float>(k) + 0.5f;
    const float u2 = n - static_cast<float>(k) - 0.5f;
    colX[0][k] = c1.x + u * e12.x;
    colY[0][k] = c1.y + u * e12.y;
    colX[1][k] = c2.x - u2 * e12.x;
    colY[1][k] = c2.y - u2 * e12.y;
    colX[2][k] = c3.x - u2 * e43.x;
    colY[2][k] = c3.y - u2 * e43.y;
    colX[3][k] = c4.x + u * e43.x;
    colY[3][k] = c4.y + u * e43.y;
    // Rows use the same distances as columns, since the symbol is square.
    const float v = u, v2 = u2;
    rowX[0][k] = v * e14.x;
    rowY[0][k] = v * e14.y;
    rowX[1][k] = v * e23.x;
    rowY[1][k] = v * e23.y;
    rowX[2][k] = v2 * e23.x;
    rowY[2][k] = v2 * e23.y;
    rowX[3][k] = v2 * e14.x;
    rowY[3][k] = v2 * e14.y;
  }
  const int lastX = image.m_iWidth - 1, lastY = image.m_iHeight - 1;
  const bool empty = lastX < 0 || lastY < 0;  // every module reads white
  const unsigned char* topRow = empty ? nullptr : image.RowAddress(0);
  const ptrdiff_t stride = image.m_iStride;  // rows are stored bottom-up
  // TruncToPixel of the rounded centre, then limited to the image.
  auto pixel = [](float v, int last) {
    const int32_t p = (v > -2147483520.0f && v < 2147483520.0f) ? static_cast<int32_t>(v) : -1;
    return p < 0 ? 0 : (p > last ? last : p);
  };
  int32_t xs[CQrPlacementMatrix::c_uiMaxSize], ys[CQrPlacementMatrix::c_uiMaxSize];
  // The mask condition comes in as a type of its own, so the mask is chosen once per symbol and
  // not for each module.
  auto sample = [&](auto masked) {
    for (unsigned r = 0; r < size; ++r) {
      const float ax = rowX[0][r], bx = rowX[1][r], cx = rowX[2][r], dx = rowX[3][r];
      const float ay = rowY[0][r], by = rowY[1][r], cy = rowY[2][r], dy = rowY[3][r];
      // The pixels of the whole row first (a loop the compiler can run on vectors).
      for (unsigned c = 0; c < size; ++c) {
        const float x1 = colX[0][c] + ax, x2 = colX[1][c] + bx, x3 = colX[2][c] - cx, x4 = colX[3][c] - dx;
        const float y1 = colY[0][c] + ay, y2 = colY[1][c] + by, y3 = colY[2][c] - cy, y4 = colY[3][c] - dy;
        xs[c] = pixel((x1 + x2 + x3 + x4) * 0.25f + 0.5f, lastX);
        ys[c] = pixel((y1 + y2 + y3 + y4) * 0.25f + 0.5f, lastY);
      }
      for (unsigned c = 0; c < size; ++c) {
        // A cell packs the codeword number, counted from 1, times ten plus the bit number: 37
        // means index 2, bit 7. Cells of 0 or below carry no codeword bit.
        const int32_t cell = matrix.Cell(r, c);
        if (cell <= 0) continue;
        const unsigned index = static_cast<unsigned>(cell / 10 - 1);
        if (index >= count) continue;
        const int x = xs[c], y = ys[c];
        // Rows lie bottom-up, so row y starts y * stride bytes before the top row. Bit 7 of a byte
        // is its leftmost pixel.
        const unsigned white = empty ? 1u : (topRow[(x >> 3) - y * stride] >> (7 - (x & 7))) & 1u;
        // The bit is (module black) xor (mask condition holds).
        const unsigned bit = white ^ 1u ^ (masked(r, c) ? 1u : 0u);
        // Bits are only ever set, so the caller must pass zeroed codewords.
        codewords[index] |= bit << (cell % 10);
      }
    }
  };
  switch (mask) {
    case 0: sample([](unsigned i, unsigned j) { return (i + j) % 2 == 0; }); break;
    case 1: sample([](unsigned i, unsigned) { return i % 2 == 0; }); break;
    case 2: sample([](unsigned, unsigned j) { return j % 3 == 0; }); break;
    case 3: sample([](unsigned i, unsigned j) { return (i + j) % 3 == 0; }); break;
    case 4: sample([](unsigned i, unsigned j) { return (i / 2 + j / 3) % 2 == 0; }); break;
    case 5: sample([](unsigned i, unsigned j) { return (i * j) % 2 + (i * j) % 3 == 0; }); break;
    case 6: sample([](unsigned i, unsigned j) { return ((i * j) % 2 + (i * j) % 3) % 2 == 0; }); break;
    case 7: sample([](unsigned i, unsigned j) { return ((i + j) % 2 + (i * j) % 3) % 2 == 0; }); break;
    default: sample([](unsigned, unsigned) { return false; }); break;
  }
}

void CQrDecoder::SampleCodewordsUsingTransformedImage(unsigned* codewords, unsigned count, CImage& rectified,
                                                      unsigned char mask, const CQrPlacementMatrix& matrix,
                                                      unsigned size) {
  // Bits left from the failed attempt have to go, because the loop below only sets bits.
  std::fill(codewords, codewords + count, 0u);
  CGridDetector grid(rectified);
  grid.m_uiModuleSize = c_uiModuleSizeForTransformedImage;
  // A symbol of `size` modules has size + 1 lines between and around them. A module is read midway
  // between its two lines, so lines at 40 and 48 give pixel 44.
  ComputeQrGrids(grid, rectified, size + 1, size + 1);
  if (grid.m_uiColumnLines < size + 1 || grid.m_uiRowLines < size + 1) return;
  for (unsigned r = 0; r < size; ++r)
    for (unsigned c = 0; c < size; ++c) {
      const int32_t cell = matrix.Cell(r, c);
      if (cell <= 0) continue;
      const unsigned index = static_cast<unsigned>(cell / 10 - 1);
      if (index >= count) continue;
      int x = static_cast<int>((grid.m_puiColumnGrid[c] + grid.m_puiColumnGrid[c + 1]) / 2);
      int y = static_cast<int>((grid.m_puiRowGrid[r] + grid.m_puiRowGrid[r + 1]) / 2);
      x = std::min(std::max(x, 0), rectified.m_iWidth - 1);
      y = std::min(std::max(y, 0), rectified.m_iHeight - 1);
      // A clear pixel bit is black. The codeword bit is black xor masked: a black module gives 1
      // where the mask condition fails, a white one where it holds.
      const bool bit = (rectified.RowAddress(y)[x >> 3] & (0x80u >> (x & 7))) == 0 ? !IsMasked(mask, r, c)
                                                                                     : IsMasked(mask, r, c);
      if (bit) codewords[index] |= c_xucBitMasks[cell % 10];
    }
}

// Works like the grid variant but takes each module's pixel from the alignment patterns, which can
// follow distortion inside the symbol that four corners do not show. DecodeBarcode uses it from
// version 7 on.
void CQrDecoder::SampleCodewordsUsingAlignmentPatterns(unsigned* codewords, unsigned count, CImage& rectified,
                                                       unsigned char version, unsigned char mask,
                                                       const CQrPlacementMatrix& matrix, unsigned size) {
  std::fill(codewords, codewords + count, 0u);
  const CAlignmentPatternBasedSampler sampler(rectified, version, c_uiModuleSizeForTransformedImage);
  if (sampler.m_uiAnchors == 0) return;
  for (unsigned r = 0; r < size; ++r)
    for (unsigned c = 0; c < size; ++c) {
      const int32_t cell = matrix.Cell(r, c);
      if (cell <= 0) continue;
      const unsigned index = static_cast<unsigned>(cell / 10 - 1);
      if (index >= count) continue;
      int x = 0, y = 0;
      sampler.GetModulePixel(r, c, x, y);
      const bool bit = (rectified.RowAddress(y)[x >> 3] & (0x80u >> (x & 7))) == 0 ? !IsMasked(mask, r, c)
                                                                                     : IsMasked(mask, r, c);
      if (bit) codewords[index] |= c_xucBitMasks[cell % 10];
    }
}

// ---- error correction and decoding ---------------------------------------------------

namespace {

// GF(256) of the QR field answered from its tables, without the virtual calls of the
// general field object: the same values as CGaloisField256<CGaloisFieldQR>.
class QrField {
 public:
  static uint32_t Multiply(uint32_t a, uint32_t b) {
    if (a == 0 || b == 0) return 0;
    return T().power[T().log[a] + T().log[b]];
  }
  // A zero divisor is not tested, as in the general field (its logarithm entry is 0).
  static uint32_t Divide(uint32_t a, uint32_t b) {
    if (a == 0) return 0;
    // The 255 keeps the index from going negative: the difference of two logarithms lies between
    // -254 and 254, so the index runs from 1 to 509.
    return T().power[T().log[a] + 255 - T().log[b]];
  }
  static uint32_t Power(uint32_t i) { return T().power[i]; }
  static const QrFieldTables& T() {
    // Built on the first call; the language makes this initialisation run once even with several
    // threads.
    static const QrFieldTables tables;
    return tables;
  }
};

// The Toeplitz solve of CToeplitzMatrix (Normalize, then back substitution with column
// rank as the right-hand side) on a rows x (rows + 1) matrix; answers the rank, or -1.
int SolveQrEquations(uint32_t* m, uint32_t rows, uint32_t* x) {
  // The matrix is stored row by row with one extra column and is overwritten by the elimination.
  const uint32_t columns = rows + 1;
  auto row = [&](uint32_t i) { return m + static_cast<size_t>(i) * columns; };
  uint32_t p = 0;
  for (uint32_t j = 0; j < rows && p < rows; ++j) {
    if (row(p)[j] == 0) {
      uint32_t k = p + 1;
      while (k < rows && row(k)[j] == 0) ++k;
      // A column without a usable entry is skipped and p stays, so in the end p is the rank.
      if (k == rows) continue;
      // Columns left of j are already zero in both rows, so swapping from j on is enough.
      for (uint32_t c = j; c < columns; ++c) std::swap(row(p)[c], row(k)[c]);
    }
    const uint32_t* pivot = row(p);
    for (uint32_t k = p + 1; k < rows; ++k) {
      uint32_t* r = row(k);
      const uint32_t e = r[j];
      if (e == 0) continue;
      const uint32_t d = QrField::Divide(e, pivot[j]);
      r[j] = 0;
      // Addition and subtraction in this field are both XOR.
      for (uint32_t c = j + 1; c < columns; ++c) r[c] ^= QrField::Multiply(d, pivot[c]);
    }
    ++p;
  }
  const uint32_t nu = p;
  if (nu == 0) return 0;
  const uint32_t* last = row(nu - 1);
  // The first nonzero entry of this row is its pivot, so a nonzero value here puts the pivot on
  // the diagonal. Pivot columns strictly increase, so the earlier ones are on the diagonal too and
  // the divisions below never meet a zero. Otherwise the leading block is singular.
  if (last[nu - 1] == 0) return -1;
  x[nu - 1] = QrField::Divide(last[nu], last[nu - 1]);
  // Back substitution from the last unknown up: x[j] is known for each j above i when row i is
  // solved.
  for (uint32_t i = nu - 1; i-- > 0;) {
    const uint32_t* r = row(i);
    uint32_t f = r[nu];
    for (uint32_t j = nu - 1; j > i; --j) f ^= QrField::Multiply(x[j], r[j]);
    x[i] = QrField::Divide(f, r[i]);
  }
  return static_cast<int>(nu);
}

}  // namespace

// Corrects one block in place and returns the number of codewords changed, 0 for a block without
// errors, or -1 if it cannot be corrected. The steps are syndromes, locator polynomial, error
// positions, error values. The codewords are written only in the last loop, when nothing can fail
// any more, so a failure here leaves the block as it was for another try.
int CQrDecoder::CorrectBlockErrors(uint32_t* codewords, uint32_t n, uint32_t eccCount, uint32_t firstIndex,
                                   bool useInverseOfErrorMagnitude) {
  constexpr uint32_t kMaxEcc = 128;  // QR blocks hold at most 30 check codewords
  // Blocks beyond these limits go to the general decoder. eccCount is tested against kMaxEcc
  // before 256 - eccCount is formed, so the unsigned subtraction cannot wrap.
  if (codewords == nullptr || n == 0 || n >= 256 || eccCount > n || eccCount > kMaxEcc || firstIndex > 256 - eccCount)
    return CPgzDecoder::CorrectErrors(CPgzDecoderQR::m_objGaloisFieldQR, codewords, n, eccCount, firstIndex,
                                      useInverseOfErrorMagnitude, false);
  for (uint32_t i = 0; i < n; ++i)
    if (codewords[i] >= 256) return -1;
  // Two check codewords are needed for each error, so 10 of them correct up to 5.
  const uint32_t r = eccCount / 2;
  if (r == 0) return 0;
  // Syndromes S_k = c(α^(firstIndex + k)), first codeword the highest power.
  // All of them at once by Horner's rule, one codeword at a time.
  const QrFieldTables& t = QrField::T();
  uint32_t syndromes[kMaxEcc] = {};
  uint32_t logA[kMaxEcc];
  for (uint32_t k = 0; k < eccCount; ++k) logA[k] = t.log[QrField::Power(firstIndex + k)];
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t c = codewords[i];
    // One Horner step per syndrome, S = S * a + c. Only the running syndrome can be zero and goes
    // through zeroLog; `a` is a power and never zero.
    for (uint32_t k = 0; k < eccCount; ++k) syndromes[k] = t.powerOrZero[t.zeroLog[syndromes[k]] + logA[k]] ^ c;
  }
  uint32_t matrix[(kMaxEcc / 2) * (kMaxEcc / 2 + 1)];
  // Entry (i, j) is the syndrome i + j, with column r as the right-hand side. The highest index
  // used is 2r - 1, which is below eccCount.
  for (uint32_t i = 0; i < r; ++i)
    for (uint32_t j = 0; j <= r; ++j) matrix[i * (r + 1) + j] = syndromes[i + j];
  uint32_t locator[kMaxEcc / 2];
  // The rank is the number of errors. A single error makes all rows multiples of one another, so
  // the rank is 1 and one coefficient is solved.
  const int nu = SolveQrEquations(matrix, r, locator);
  if (nu < 0) return nu;
  // The rank covers only the first r columns, so the last syndrome can still be nonzero with rank
  // 0. Such a block is damaged and must not pass as error-free.
  if (nu == 0) {
    for (uint32_t k = 0; k < eccCount; ++k)
      if (syndromes[k] != 0) return -1;
    return 0;
  }
  if (eccCount <= 2) return -1;  // single-error codes are not corrected
  const uint32_t errors = static_cast<uint32_t>(nu);
  // Roots of a^ν + x[ν − 1] a^(ν − 1) + … + x[0] among α^0 … α^(n − 1).
  uint32_t positions[kMaxEcc / 2];
  uint32_t found = 0;
  // Tries each position of the block, j being the power that belongs to it. The polynomial is
  // evaluated from its leading 1 down.
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t a = QrField::Power(j);
    uint32_t value = 1;
    for (uint32_t i = errors; i-- > 0;) value = QrField::Multiply(value, a) ^ locator[i];
    if (value != 0) continue;
    if (found == errors) return -1;  // more roots than errors
    positions[found++] = j;
  }
  // Fewer roots than errors means that the polynomial points outside the block or does not split,
  // which happens with more errors than the code can handle.
  if (found != errors) return -1;
  // Error values: row i holds α^(l_k (i + 1)) for each error k and S_i.
  for (uint32_t k = 0; k < errors; ++k) {
    const uint32_t l = positions[k] % 255;
    // Starts at l, not 0, so row i holds the power i + 1. Taking off 255 keeps the exponent inside
    // the table: 200 + 200 becomes 145.
    uint32_t exponent = l;
    for (uint32_t i = 0; i < errors; ++i) {
      matrix[i * (errors + 1) + k] = QrField::Power(exponent);
      exponent += l;
      if (exponent > 254) exponent -= 255;
    }
  }
  for (uint32_t i = 0; i < errors; ++i) matrix[i * (errors + 1) + errors] = syndromes[i];
  uint32_t values[kMaxEcc / 2];
  if (SolveQrEquations(matrix, errors, values) != nu) return -1;
  for (uint32_t k = 0; k < errors; ++k) {
    const uint32_t l = positions[k];
    // The rows above start at the first power, which fits syndromes that start at α^1. With
    // firstIndex 0 each solved value is the error divided by α^l, so it is multiplied by α^l to
    // get the error back. The flag must therefore go with firstIndex 0.
    const uint32_t value = useInverseOfErrorMagnitude ? QrField::Multiply(QrField::Power(l), values[k]) : values[k];
    // Position l counts from the end of the block, where the power is 0, so l = 0 is the last
    // codeword.
    codewords[n - 1 - l] ^= value;
  }
  return nu;
}

// Gathers the data and check codewords of one block, which lie apart in the array, into one run
// and corrects that. The first root is taken as α^0; α^1 is tried only if that fails, each with
// its matching flag. The result goes back only if something was corrected.
int CQrDecoder::DecodeBlock(unsigned* codewords, unsigned dataStart, unsigned dataLength, unsigned ecStart,
                            unsigned ecLength) {
  const unsigned n = dataLength + ecLength;
  std::unique_ptr<uint32_t[]> buffer(new (std::nothrow) uint32_t[n]);
  if (!buffer) throw CBarcodeNgException(kStatusOutOfMemory);
  for (unsigned i = 0; i < dataLength; ++i) buffer[i] = codewords[dataStart + i] & 0xFFu;
  for (unsigned i = 0; i < ecLength; ++i) buffer[dataLength + i] = codewords[ecStart + i] & 0xFFu;
  int result = CorrectBlockErrors(buffer.get(), n, ecLength, 0, true);
  if (result == -1) result = CorrectBlockErrors(buffer.get(), n, ecLength, 1, false);
  if (result > 0) {
    for (unsigned i = 0; i < dataLength; ++i) codewords[dataStart + i] = buffer[i];
    for (unsigned i = 0; i < ecLength; ++i) codewords[ecStart + i] = buffer[dataLength + i];
  }
  return result;
}

// Adds up the corrections of all blocks and stops at the first one that fails. Blocks are read as
// contiguous runs, so the placement's indices must already undo the interleaving. Blocks corrected
// before a failure stay changed in the array, so a new sampling has to overwrite it all.
int CQrDecoder::CorrectAllErrors(unsigned* codewords, unsigned, const CQrCodeSpecs& blockLayout) {
  int total = 0;
  const unsigned ecLength = blockLayout.GetBlockEcLength();
  for (unsigned k = 0; k < blockLayout.GetBlocksCount(); ++k) {
    const int r = DecodeBlock(codewords, blockLayout.GetBlockDataStart(k), blockLayout.GetBlockDataLength(k),
                              blockLayout.GetBlockEcStart(k), ecLength);
    if (r < 0) return -1;
    total += r;
  }
  return total;
}

// Expects version, size, level, mask and corners to be set. It samples the page directly first,
// then a rectified copy, then, from version 7, that copy by its alignment patterns; each next step
// runs only if error correction failed on the one before.
int CQrDecoder::DecodeBarcode(CQrBarcode& barcode) {
  try {
    barcode.m_objValue.Clear();
    const unsigned version = barcode.m_uiVersion;
    const unsigned size = barcode.m_uiColumns;
    CQrCodeSpecs blockLayout(version - 1, barcode.m_uiErrorCorrectionLevel);
    const unsigned total = blockLayout.GetCodewordsCount();
    // The trailing parentheses zero the array, which SampleCodewordsBits needs.
    std::unique_ptr<unsigned[]> codewords(new (std::nothrow) unsigned[total]());
    if (!codewords) throw CBarcodeNgException(kStatusOutOfMemory);
    // The placement depends on the version and the level alone: the one built last on this
    // thread serves again.
    struct PlacementMemo {
      unsigned version = 0;
      unsigned level = 0;
      std::unique_ptr<CQrPlacementMatrix> matrix;
    };
    static thread_local PlacementMemo memo;
    if (!memo.matrix || memo.version != version || memo.level != barcode.m_uiErrorCorrectionLevel) {
      // Emptied before the new matrix is built, and the keys are set only afterwards. If building
      // throws, the memo is empty and not a matrix filed under the wrong version.
      memo.matrix.reset();
      std::unique_ptr<CQrPlacementMatrix> built(new (std::nothrow)
                                                    CQrPlacementMatrix(version, barcode.m_uiErrorCorrectionLevel));
      if (!built) throw CBarcodeNgException(kStatusOutOfMemory);
      built->ConstructMatrix();
      memo.version = version;
      memo.level = barcode.m_uiErrorCorrectionLevel;
      memo.matrix = std::move(built);
    }
    const CQrPlacementMatrix* matrix = memo.matrix.get();
    CQrCodeSampler sampler(barcode.m_objPosition, size);
    SampleCodewordsBits(codewords.get(), total, sampler, barcode.m_ucMask, *matrix, size);
    int corrected = CorrectAllErrors(codewords.get(), total, blockLayout);
    if (corrected < 0) {
      // Each module gets a fixed number of pixels per side in the copy, so the later samplers know
      // the module size beforehand.
      const int side = static_cast<int>(c_uiModuleSizeForTransformedImage * size);
      CImage rectified(side, side, false);
      CQuadrilateralToRectangle::GetRectangleBits(rectified, *m_pImage, barcode.m_objPosition);
      SampleCodewordsUsingTransformedImage(codewords.get(), total, rectified, barcode.m_ucMask, *matrix, size);
      corrected = CorrectAllErrors(codewords.get(), total, blockLayout);
      if (corrected < 0 && version >= 7) {
        SampleCodewordsUsingAlignmentPatterns(codewords.get(), total, rectified, static_cast<unsigned char>(version),
                                              barcode.m_ucMask, *matrix, size);
        corrected = CorrectAllErrors(codewords.get(), total, blockLayout);
      }
      if (corrected < 0) return kStatusNoValidDecode;
    }
    // Share of codewords that needed no correction, as a rounded percentage: 2 corrected out of 26
    // gives 92.3, stored as 92.
    barcode.m_uiConfidence =
        static_cast<unsigned>(static_cast<double>(total - static_cast<unsigned>(corrected)) * 100.0 / total + 0.5);
    return CQrDataDecoder::DecodeCodewords(codewords.get(), blockLayout.GetDataCodewordsCount(), version,
                                           barcode.m_objValue);
  } catch (const CBarcodeNgException&) {
    return kStatusOutOfMemory;
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
}

// Reads level and mask into the barcode and then decodes it. Decoding needs the timing patterns
// either way; `force` only changes the answer without them, from kStatusTimingNotFound to
// kStatusNoValidDecode. The callers treat the first as no symbol at all, while the second still
// brings the mirrored try.
int CQrDecoder::DecodeBarcodeAtPosition(CQrBarcode& barcode, bool force) {
  CQrCodeSampler sampler(barcode.m_objPosition, barcode.m_uiColumns);
  const bool timing = sampler.HasTimingPatterns(*m_pImage);
  if (!force && !timing) return kStatusTimingNotFound;
  QrCodeErrorCorrectionLevel level = kQrLevelL;
  unsigned char mask = 0;
  // The second copy of the format information is read only if the first is too damaged.
  if (!ReadFormatInfoTopLeft(level, mask, sampler, barcode.m_uiColumns, barcode.m_uiRows) &&
      !ReadFormatInfoTopRightBottomLeft(level, mask, sampler, barcode.m_uiColumns, barcode.m_uiRows))
    return kStatusNoValidDecode;
  barcode.m_uiErrorCorrectionLevel = level;
  barcode.m_ucMask = mask;
  if (!timing) return kStatusNoValidDecode;
  return DecodeBarcode(barcode);
}

// Symbols below version 7 carry no version information, so their estimate stands. The correction
// comes first because the sampler takes its module count from the barcode.
int CQrDecoder::SampleBitsAndDecodeBarcode(CQrBarcode& barcode, bool force) {
  if (barcode.m_uiVersion >= 7) {
    unsigned corrected = 0;
    if (CorrectVersionUsingVersionInfo(barcode.m_objPosition, barcode.m_uiVersion, corrected))
      barcode.SetVersion(corrected);
  }
  const int status = DecodeBarcodeAtPosition(barcode, force);
  if (status == kStatusOk || status == kStatusTimingNotFound) return status;
  CBarcodePosition& p = barcode.m_objPosition;
  // Exchanging corners 2 and 4 swaps rows and columns, which reads a mirrored symbol. If that
  // fails too, the corners are put back and the status of the first try is returned.
  std::swap(p.x2, p.x4);
  std::swap(p.y2, p.y4);
  if (DecodeBarcodeAtPosition(barcode, force) == kStatusOk) return kStatusOk;
  std::swap(p.x2, p.x4);
  std::swap(p.y2, p.y4);
  return status;
}

// ---- geometry ----------------------------------------------------------------------------

bool CQrDecoder::InsideRoi(const CPointF& p) const {
  // All four edges count as inside. A NaN coordinate fails the comparisons and so counts as
  // outside.
  const CRoi& roi = m_pImage->m_roi;
  return p.x >= static_cast<float>(roi.left) && p.x <= static_cast<float>(roi.right) &&
         p.y >= static_cast<float>(roi.top) && p.y <= static_cast<float>(roi.bottom);
}

// Picks two edge points of the blob, near where the line through both centres enters and leaves
// it: `inner` on the side facing the other centre, `outer` on the far side. A point on the line
// between the centres has dOwn + dOther = g, one beyond its own centre has dOther = dOwn + g. With
// centres at 10 and 110, edge 17 gives 7 + 93 = 100 and edge 3 gives 107 = 7 + 100, both without
// error.
void CQrDecoder::GetBestFitProfilePoints(CPointF& outer, CPointF& inner, const cBlob& own, const CPointF& ownCentre,
                                         const CPointF& otherCentre, bool rows) {
  const double g = Distance(ownCentre, otherCentre);
  const unsigned length = static_cast<unsigned>(rows ? own.GetHeight() : own.GetWidth());
  // Low side: left (rows) or up (columns) profile; high side: right or down, one pixel on.
  const bool otherOnHighSide = rows ? otherCentre.x > ownCentre.x : otherCentre.y > ownCentre.y;
  double bestOuter = 1e300, bestInner = 1e300;
  for (int side = 0; side < 2; ++side) {
    const bool high = side == 1;
    const bool isInner = high == otherOnHighSide;
    for (unsigned i = 0; i < length; ++i) {
      CPointF c;
      if (rows) {
        // The far edge lies one past the last black pixel: profile columns 3 and 16 become 3 and
        // 17, the full 14 pixels.
        const uint32_t v = high ? own.m_puiRightProfile[i] + 1u : own.m_puiLeftProfile[i];
        c = CPointF(static_cast<float>(v), static_cast<float>(own.m_iTop + static_cast<int>(i)));
      } else {
        const uint32_t v = high ? own.m_puiDownProfile[i] + 1u : own.m_puiUpProfile[i];
        c = CPointF(static_cast<float>(own.m_iLeft + static_cast<int>(i)), static_cast<float>(v));
      }
      const double dOwn = Distance(c, ownCentre), dOther = Distance(c, otherCentre);
      if (isInner) {
        const double e = std::fabs(g - (dOwn + dOther));
        if (e < bestInner) {
          bestInner = e;
          inner = c;
        }
      } else {
        const double e = std::fabs(dOther - (dOwn + g));
        if (e < bestOuter) {
          bestOuter = e;
          outer = c;
        }
      }
    }
  }
}

// Fills b in order along each line: outer and inner edge of p, then inner and outer edge of the
// other pattern, 0 to 3 for q and 4 to 7 for r. Row profiles serve a line closer to horizontal,
// column profiles the others, so the line crosses the edges that are scanned.
void CQrDecoder::ComputeFinderPatternsBounds(CPointF* b, const FinderPattern& p, const FinderPattern& q,
                                             const FinderPattern& r) {
  const bool rowsQ = std::fabs(q.centre.x - p.centre.x) > std::fabs(q.centre.y - p.centre.y);
  GetBestFitProfilePoints(b[0], b[1], *p.blob, p.centre, q.centre, rowsQ);
  GetBestFitProfilePoints(b[3], b[2], *q.blob, q.centre, p.centre, rowsQ);
  const bool rowsR = std::fabs(r.centre.x - p.centre.x) > std::fabs(r.centre.y - p.centre.y);
  GetBestFitProfilePoints(b[4], b[5], *p.blob, p.centre, r.centre, rowsR);
  GetBestFitProfilePoints(b[7], b[6], *r.blob, r.centre, p.centre, rowsR);
}

bool CQrDecoder::FindBarcodePosition(const FinderPattern& P, const FinderPattern& Q, const FinderPattern& R,
                                     CQrBarcode& barcode) {
  const double kDeg = 180.0 / 3.14159265358979323846;
  // Image y grows downward, so the difference is turned round to make angles run
  // counter-clockwise.
  double a1 = std::atan2(static_cast<double>(P.centre.y) - Q.centre.y, static_cast<double>(Q.centre.x) - P.centre.x) * kDeg;
  double a2 = std::atan2(static_cast<double>(P.centre.y) - R.centre.y, static_cast<double>(R.centre.x) - P.centre.x) * kDeg;
  if (a1 < 0) a1 += 360.0;
  if (a2 < 0) a2 += 360.0;
  // Upright, Q lies to the right at 0 degrees and R below at 270, so 0 - 270 + 360 = 90. With Q
  // and R exchanged the result is near 270 and is refused.
  double d = a1 - a2;
  if (d < 0) d += 360.0;
  if (d < 90.0 - c_dMaxToleranceOutOf90Degrees || d > 90.0 + c_dMaxToleranceOutOf90Degrees) return false;
  const double armQ = Distance(P.centre, Q.centre), armR = Distance(P.centre, R.centre);
  if (std::max(armQ, armR) <= 0.0 || std::min(armQ, armR) / std::max(armQ, armR) < c_dMinRatioForEdges) return false;
  CPointF b[8];
  ComputeFinderPatternsBounds(b, P, Q, R);
  // Module size along the line: two patterns of 7 modules each make 14.
  const double mQ = (Distance(b[1], b[0]) + Distance(b[3], b[2])) / 14.0;
  const double mR = (Distance(b[5], b[4]) + Distance(b[7], b[6])) / 14.0;
  if (!(mQ > 0.0) || !(mR > 0.0)) return false;
  // The centres are 4 * version + 10 modules apart, so each arm gives half the version and the 0.5
  // below rounds the sum. Arms of 18 modules give 1 + 1 + 0.5, cut to version 2.
  const double eQ = ((armQ + 0.5) / mQ - 10.0) / 8.0;
  const double eR = ((armR + 0.5) / mR - 10.0) / 8.0;
  const double ev = eQ + eR + 0.5;
  // Written as a negated range so that NaN is refused; what passes becomes 1 to 40.
  if (!(ev >= 1.0 && ev < 41.0)) return false;
  const unsigned version = static_cast<unsigned>(ev);
  // (ux, uy) is the step of one module from P towards Q, averaged over both patterns, and (vx, vy)
  // the one from P towards R.
  const double ux = ((b[3].x - b[2].x) + (b[1].x - b[0].x)) / 14.0;
  const double uy = ((b[3].y - b[2].y) + (b[1].y - b[0].y)) / 14.0;
  const double vx = ((b[7].x - b[6].x) + (b[5].x - b[4].x)) / 14.0;
  const double vy = ((b[7].y - b[6].y) + (b[5].y - b[4].y)) / 14.0;
  // The outer corner of a finder pattern is 3.5 modules from its centre in both directions.
  const CPointF c1(static_cast<float>(P.centre.x - 3.5 * ux - 3.5 * vx), static_cast<float>(P.centre.y - 3.5 * uy - 3.5 * vy));
  const CPointF c2(static_cast<float>(Q.centre.x + 3.5 * ux - 3.5 * vx), static_cast<float>(Q.centre.y + 3.5 * uy - 3.5 * vy));
  const CPointF c4(static_cast<float>(R.centre.x - 3.5 * ux + 3.5 * vx), static_cast<float>(R.centre.y - 3.5 * uy + 3.5 * vy));
  if (!InsideRoi(c1) || !InsideRoi(c2) || !InsideRoi(c4)) return false;
  CQrAlignmentPatternDetector detector(*m_pImage);
  // No finder pattern marks the fourth corner, so it is worked out from the other three with the
  // help of the alignment pattern detector.
  const CPointF c3 = CQrCornerDetection::FindBottomRightCorner(c1, c2, c4, version, detector);
  if (!InsideRoi(c3)) return false;
  barcode.m_objPosition.x1 = c1.x;
  barcode.m_objPosition.y1 = c1.y;
  barcode.m_objPosition.x2 = c2.x;
  barcode.m_objPosition.y2 = c2.y;
  barcode.m_objPosition.x3 = c3.x;
  barcode.m_objPosition.y3 = c3.y;
  barcode.m_objPosition.x4 = c4.x;
  barcode.m_objPosition.y4 = c4.y;
  barcode.SetVersion(version);
  return true;
}

// Builds the corners for an assumed version from three pattern centres. Version 1 puts the centres
// 14 modules apart, which fixes the module step. The fourth corner completes a parallelogram, so
// perspective is not allowed for. The barcode is written only if all corners lie in the region.
bool CQrDecoder::CreateBarcode(const CPointF& tl, const CPointF& tr, const CPointF& bl, unsigned version,
                               CQrBarcode& barcode) {
  const double d = static_cast<double>(4 * version + 17) - 7.0;
  const double ux = (tr.x - tl.x) / d, uy = (tr.y - tl.y) / d;
  const double vx = (bl.x - tl.x) / d, vy = (bl.y - tl.y) / d;
  const CPointF c1(static_cast<float>(tl.x - 3.5 * ux - 3.5 * vx), static_cast<float>(tl.y - 3.5 * uy - 3.5 * vy));
  const CPointF c2(static_cast<float>(tr.x + 3.5 * ux - 3.5 * vx), static_cast<float>(tr.y + 3.5 * uy - 3.5 * vy));
  const CPointF c4(static_cast<float>(bl.x - 3.5 * ux + 3.5 * vx), static_cast<float>(bl.y - 3.5 * uy + 3.5 * vy));
  const CPointF c3(c2.x + c4.x - c1.x, c2.y + c4.y - c1.y);
  if (!InsideRoi(c1) || !InsideRoi(c2) || !InsideRoi(c3) || !InsideRoi(c4)) return false;
  barcode.m_objPosition.x1 = c1.x;
  barcode.m_objPosition.y1 = c1.y;
  barcode.m_objPosition.x2 = c2.x;
  barcode.m_objPosition.y2 = c2.y;
  barcode.m_objPosition.x3 = c3.x;
  barcode.m_objPosition.y3 = c3.y;
  barcode.m_objPosition.x4 = c4.x;
  barcode.m_objPosition.y4 = c4.y;
  barcode.SetVersion(version);
  return true;
}

// ---- candidate search --------------------------------------------------------------------

void CQrDecoder::AppendAndBlank(const CQrBarcode& barcode) {
  // Blanking follows only when the record was stored. It keeps later candidates, and the inverted
  // pass on the same image, from decoding the symbol again.
  if (!m_pScanner->AddDecodedBarcode(barcode.m_objPosition, barcode.m_objValue, barcode.m_uiConfidence,
                                     barcode.m_uiVersion))
    return;
  CCopyBarcode::RemoveBarcode(*m_pImage, barcode.m_objPosition);
}

void CQrDecoder::StoreLocation(float minX, float minY, float maxX, float maxY) {
  // Minima are cut and maxima rounded to whole pixels. Kind 1 sets these apart from the whole-page
  // location of kind 0.
  m_pScanner->AddPossibleLocation(TruncToPixel(minX), TruncToPixel(minY), TruncToPixel(maxX + 0.5f),
                                  TruncToPixel(maxY + 0.5f), 1);
}

void CQrDecoder::ProcessFinderPatterns(FinderPattern* patterns, unsigned& count) {
  if (m_pScanner->IsFull()) return;
  // With exactly three patterns there is one likely symbol, so missing timing patterns do not end
  // the attempt at once.
  const bool force = count == 3;
  {
    CFinderPatternsSetRough set(patterns, count);
    while (set.MoveNext()) {
      FinderPattern* p = set.GetFirstPattern();
      FinderPattern* q = set.GetSecondPattern();
      FinderPattern* r = set.GetThirdPattern();
      // A decoded symbol claims its three patterns, so later triples that share one are passed
      // over.
      if (p->used || q->used || r->used) continue;
      CQrBarcode barcode;
      if (!FindBarcodePosition(*p, *q, *r, barcode)) continue;
      const int status = SampleBitsAndDecodeBarcode(barcode, force);
      if (status == kStatusOk) {
        AppendAndBlank(barcode);
        p->used = q->used = r->used = true;
        if (m_pScanner->IsFull()) break;
      } else if (status != kStatusTimingNotFound) {
        const CBarcodePosition& pos = barcode.m_objPosition;
        // The symbol was located but not decoded, so its bounding box is kept. Candidates without
        // timing patterns leave no location, as they are probably chance arrangements.
        StoreLocation(std::min(std::min(pos.x1, pos.x2), std::min(pos.x3, pos.x4)),
                      std::min(std::min(pos.y1, pos.y2), std::min(pos.y3, pos.y4)),
                      std::max(std::max(pos.x1, pos.x2), std::max(pos.x3, pos.x4)),
                      std::max(std::max(pos.y1, pos.y2), std::max(pos.y3, pos.y4)));
      }
    }
  }
  // Moves the unused patterns to the front and lowers the caller's count. This comes after the
  // block above, so the set built on the array is gone before its elements move.
  unsigned kept = 0;
  for (unsigned i = 0; i < count; ++i)
    if (!patterns[i].used) patterns[kept++] = patterns[i];
  count = kept;
}

// The third pattern is unknown, so each of four arrangements is tried with each version, up to 160
// attempts, and the first that decodes ends the search. `force` is set because the positions are
// only guesses.
bool CQrDecoder::ProcessAllPossibleBarcodePositions(const FinderPattern& p, const FinderPattern& q) {
  for (int arrangement = 0; arrangement < 4; ++arrangement) {
    CPointF tl, tr, bl;
    if (!CFinderPatternDetector::GetNextFinderPatternPosition(*m_pImage, p, q, arrangement, tl, tr, bl)) continue;
    for (unsigned version = 1; version <= 40; ++version) {
      CQrBarcode barcode;
      if (!CreateBarcode(tl, tr, bl, version, barcode)) continue;
      if (SampleBitsAndDecodeBarcode(barcode, true) == kStatusOk) {
        AppendAndBlank(barcode);
        return true;
      }
    }
  }
  return false;
}

void CQrDecoder::ProcessTwoFinderPatterns(const FinderPattern& p, const FinderPattern& q) {
  if (ProcessAllPossibleBarcodePositions(p, q)) return;
  CPointF tl, tr, bl;
  const float score = CFinderPatternDetector::GetMostProbableFinderPattern(*m_pImage, p, q, tl, tr, bl);
  // Without a convincing third position the pair leaves no location either.
  if (score < 0.5f) return;
  for (unsigned version = 1; version <= 40; ++version) {
    CQrBarcode barcode;
    if (!CreateBarcode(tl, tr, bl, version, barcode)) continue;
    if (SampleBitsAndDecodeBarcode(barcode, true) == kStatusOk) {
      AppendAndBlank(barcode);
      return;
    }
  }
  // Nothing decoded, so a location is built that holds the symbol however it lies: the box of the
  // best guess grows by each possible arrangement and its fourth point.
  float minX = std::min(std::min(tl.x, tr.x), bl.x), maxX = std::max(std::max(tl.x, tr.x), bl.x);
  float minY = std::min(std::min(tl.y, tr.y), bl.y), maxY = std::max(std::max(tl.y, tr.y), bl.y);
  for (int arrangement = 0; arrangement < 4; ++arrangement) {
    CPointF a, b, c;
    if (!CFinderPatternDetector::GetNextFinderPatternPosition(*m_pImage, p, q, arrangement, a, b, c)) continue;
    const CPointF fourth(b.x + c.x - a.x, b.y + c.y - a.y);
    for (const CPointF& pt : {a, b, c, fourth}) {
      minX = std::min(minX, pt.x);
      maxX = std::max(maxX, pt.x);
      minY = std::min(minY, pt.y);
      maxY = std::max(maxY, pt.y);
    }
  }
  // The box so far runs through pattern centres. The margin is 0.55 of the mean pattern size, a
  // little over the half pattern that sticks out: two widths of 70 add 38.5 on each side.
  const float wx = 0.275f * static_cast<float>(p.blob->GetWidth() + q.blob->GetWidth());
  const float wy = 0.275f * static_cast<float>(p.blob->GetHeight() + q.blob->GetHeight());
  StoreLocation(minX - wx, minY - wy, maxX + wx, maxY + wy);
}

// Entry point for one pass. Allocation failures, thrown or returned as null, come back as a status
// and do not leave this method as exceptions.
int CQrDecoder::ProcessSegments(cBlobList& blobs) {
  try {
    // A finder pattern is square and its box stays nearly square when rotated, so blobs far from
    // that shape go before the costlier search.
    blobs.DeleteIf([](const cBlob& b) {
      const float ratio = static_cast<float>(b.GetWidth()) / static_cast<float>(b.GetHeight());
      return ratio < 0.6f || ratio > 1.4f;
    });
    if (blobs.m_uiCount < 3) return kStatusOk;
    std::unique_ptr<FinderPattern[]> patterns(new (std::nothrow) FinderPattern[blobs.m_uiCount]);
    if (!patterns) return kStatusOutOfMemory;
    unsigned n = CFinderPatternDetector::GetFinderPatterns(&blobs, *m_pImage, patterns.get(), blobs.m_uiCount);
    // n is passed by reference and comes back as the number of unused patterns. Of five patterns
    // with one decoded triple, two remain, and the test below then gives that pair its own try.
    if (n >= 3) ProcessFinderPatterns(patterns.get(), n);
    if (n == 2 && !m_pScanner->IsFull()) ProcessTwoFinderPatterns(patterns[0], patterns[1]);
    return kStatusOk;
  } catch (const CBarcodeNgException&) {
    return kStatusOutOfMemory;
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
}

}  // namespace tnbc
