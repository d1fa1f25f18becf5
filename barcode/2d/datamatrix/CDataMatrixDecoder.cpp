/*
 * Turns a located symbol of known size into bytes along two routes that meet in DecodeBits. The
 * direct route samples the page between four given corners; the grid route median-filters an
 * upright copy, counts colour changes per column and row, derives grid lines from the counts and
 * samples the cell centres. Both fill a bit matrix without the region borders, from which
 * codewords are taken, corrected in place and decoded. The functions share no state, and the two
 * entry points turn allocation failures into a status instead of letting exceptions out.
 */
#include "barcode/2d/datamatrix/CDataMatrixDecoder.h"

#include <new>
#include <vector>

#include "barcode/2d/datamatrix/CDataMatrixSpecs.h"
#include "barcode/2d/datamatrix/CDmDataDecoder.h"
#include "barcode/2d/datamatrix/CInterleavedBlocks.h"
#include "barcode/2d/datamatrix/CMappingMatrix.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CHistogram.h"
#include "common/raster/raster_helpers.h"

namespace tnbc {

// Works on whole bytes, where a set bit is white and bit 7 is the leftmost pixel. XOR of a byte
// with itself shifted by one pixel marks the changes: black pixels 3 and 4 give 0x18 ^ 0x0C =
// 0x14, which is a change at pixels 3 and 5.
void CDataMatrixDecoder::CountChangesAlongRows(const CImage& image, uint32_t* bins) {
  const int w = image.m_iWidth, h = image.m_iHeight;
  if (w <= 0 || h <= 0) return;
  const int bytes = (w + 7) / 8;
  // Masks the padding bits of the last byte, which would otherwise count as pixels. For w = 13
  // five bits are in use and the mask is 0xF8.
  const unsigned tail = (w & 7) != 0 ? (0xFFu << (8 - (w & 7))) & 0xFFu : 0xFFu;
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = image.RowAddress(y);
    unsigned previous = 0;  // black bit of the pixel before the byte, white before the row
    for (int b = 0; b < bytes; ++b) {
      const unsigned black = (~row[b] & 0xFFu) & (b + 1 == bytes ? tail : 0xFFu);
      // Bit 7 - i set where pixel 8 b + i differs from the one before it.
      unsigned changes = (black ^ ((black >> 1) | (previous << 7))) & (b + 1 == bytes ? tail : 0xFFu);
      // The lowest bit is the byte's rightmost pixel; carrying it over finds a change that falls
      // on a byte boundary.
      previous = black & 1u;
      while (changes != 0) {
        // The builtin counts from bit 31, so 24 is taken off to get the pixel within the byte:
        // 0x14 has 27 leading zeros and gives 3. It is undefined for 0, which the loop condition
        // rules out.
        const int i = __builtin_clz(changes) - 24;
        ++bins[8 * b + i];
        changes &= ~(0x80u >> i);
      }
    }
    // A row that ends black has one more edge, against the white right of the image. It belongs to
    // no pixel, hence the additional bin w.
    if (((row[(w - 1) >> 3] >> (7 - ((w - 1) & 7))) & 1u) == 0) ++bins[w];
  }
}

void CDataMatrixDecoder::CountChangesAlongColumns(const CImage& image, uint32_t* bins) {
  const int w = image.m_iWidth, h = image.m_iHeight;
  if (w <= 0 || h <= 0) return;
  const int bytes = (w + 7) / 8;
  const unsigned tail = (w & 7) != 0 ? (0xFFu << (8 - (w & 7))) & 0xFFu : 0xFFu;
  const unsigned char* above = nullptr;  // white above the first row
  // Runs one step past the last row so that columns ending black are counted against white in
  // bins[h].
  for (int y = 0; y <= h; ++y) {
    const unsigned char* row = y < h ? image.RowAddress(y) : nullptr;  // white below the last
    unsigned count = 0;
    for (int b = 0; b < bytes; ++b) {
      const unsigned up = above != nullptr ? (~above[b] & 0xFFu) : 0u;
      const unsigned here = row != nullptr ? (~row[b] & 0xFFu) : 0u;
      // One XOR compares eight columns at once, and the number of set bits is the number of
      // columns that change colour here.
      count += static_cast<unsigned>(__builtin_popcount((up ^ here) & (b + 1 == bytes ? tail : 0xFFu)));
    }
    bins[y] += count;
    above = row;
  }
}

void CDataMatrixDecoder::ComputeGrids(CGridDetector& grid) {
  CImage& image = grid.m_image;
  if (image.m_iWidth <= 0 || image.m_iHeight <= 0) return;
  // Filtering has to come before counting, since stray pixels would add colour changes that belong
  // to no module edge.
  MedianOfMedians(image.m_pData, image.m_iWidth, image.m_iHeight, 1, image.m_iStride, 0, 0, image.m_iWidth,
                  image.m_iHeight);
  CHistogram columns(static_cast<uint32_t>(image.m_iWidth) + 1);
  CHistogram rows(static_cast<uint32_t>(image.m_iHeight) + 1);
  CountChangesAlongRows(image, columns.GetBins());
  CountChangesAlongColumns(image, rows.GetBins());
  unsigned count = 0;
  CGridDetector::ComputeGridDM(columns, grid.m_puiColumnGrid, count);
  grid.m_uiColumnLines = count;
  CGridDetector::ComputeGridDM(rows, grid.m_puiRowGrid, count);
  grid.m_uiRowLines = count;
}

int CDataMatrixDecoder::DecodeBits(CRawBytes& value, const CMappingMatrixBits& bits, unsigned rows, unsigned columns,
                                   unsigned char& confidence) {
  const DataMatrixSizeRecord* sizeRecord = CDataMatrixSpecs::Find(rows, columns);
  if (sizeRecord == nullptr) return kStatusReadFailed;
  const unsigned count = sizeRecord->dataCodewords + sizeRecord->eccCodewords;
  std::vector<unsigned char> codewords(count);
  // The bits must come from a matrix of this same size, because the count is taken from the size
  // record and not from the matrix.
  bits.GetCodewords(codewords.data(), count);
  const int corrected = CInterleavedBlocks::CorrectErrors(codewords.data(), count, rows, columns);
  if (corrected < 0) return kDmStatusCorrectionFailed;
  // With 8 codewords and 1 corrected this is 7 * 100 / 8 = 87.5, stored as 87. It is set before
  // the data is decoded, so it can be filled in although the returned status is an error.
  confidence = static_cast<unsigned char>(static_cast<int>((count - static_cast<unsigned>(corrected)) * 100.0 / count));
  return CDmDataDecoder::DecodeCodewords(CCodewords(codewords.data(), sizeRecord->dataCodewords), value);
}

int CDataMatrixDecoder::DecodeDataMatrixSymbol(CRawBytes& value, CBarcodePosition& position, const CImage& image,
                                               unsigned rows, unsigned columns, unsigned char& confidence) {
  try {
    const DataMatrixSizeRecord* sizeRecord = CDataMatrixSpecs::Find(rows, columns);
    if (sizeRecord == nullptr) return kStatusReadFailed;
    CMappingMatrix matrix(image, *sizeRecord, CPointF(position.x1, position.y1), CPointF(position.x2, position.y2),
                          CPointF(position.x3, position.y3), CPointF(position.x4, position.y4));
    // Checking the borders first turns down a wrong size before its data modules are read.
    if (!matrix.HaveAllDataRegionsAlignmentPatterns(rows, columns)) return kStatusReadFailed;
    CMappingMatrixBits bits(sizeRecord->mappingRows, sizeRecord->mappingColumns);
    const int status = matrix.ReadRegions(bits);
    if (status != kStatusOk) return status;
    return DecodeBits(value, bits, rows, columns, confidence);
  } catch (const CBarcodeNgException&) {
    return kStatusOutOfMemory;
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
}

// Columns come before rows in this parameter list, the reverse of the decode functions; both are
// unsigned, so a swapped call still compiles.
bool CDataMatrixDecoder::SampleBitsUsingGrid(const CImage& image, const CGridDetector& grid, unsigned columns,
                                             unsigned rows, unsigned matrixRows, unsigned matrixColumns,
                                             CMappingMatrixBits& bits) {
  const DataMatrixSizeRecord* sizeRecord = CDataMatrixSpecs::Find(rows, columns);
  if (sizeRecord == nullptr || grid.m_uiRowLines < rows + 1 || grid.m_uiColumnLines < columns + 1) return false;
  if (image.m_iWidth <= 0 || image.m_iHeight <= 0) return false;
  const unsigned rr = sizeRecord->regionRows, rc = sizeRecord->regionColumns;
  auto centre = [](unsigned a, unsigned b, int size) {
    const int v = static_cast<int>((static_cast<double>(a) + b) * 0.5 + 0.5);
    return v < 0 ? 0 : (v >= size ? size - 1 : v);
  };
  unsigned dark = 0;
  for (unsigned m = 0; m < sizeRecord->regionsVertically; ++m) {
    for (unsigned d = 0; d < sizeRecord->regionsHorizontally; ++d) {
      for (unsigned f = 0; f < rr; ++f) {
        const unsigned i = 1 + m * (rr + 2) + f;
        const int y = centre(grid.m_puiRowGrid[i], grid.m_puiRowGrid[i + 1], image.m_iHeight);
        for (unsigned g = 0; g < rc; ++g) {
          const unsigned k = 2 + d * (rc + 2) + g;
          const int x = centre(grid.m_puiColumnGrid[k - 1], grid.m_puiColumnGrid[k], image.m_iWidth);
          if (image.IsBlackPixel(x, y)) {
            // The target index leaves the borders out, so neighbouring regions join without a gap
            // in the matrix.
            bits.SetBit(m * rr + f, d * rc + g);
            ++dark;
          }
        }
      }
    }
  }
  const unsigned total = matrixRows * matrixColumns;
  // For an 8 by 8 matrix the minimum is 64 / 7 = 9, so 9 to 55 dark modules pass.
  const unsigned minimum = total / 7;
  return dark >= minimum && total - dark >= minimum;
}

int CDataMatrixDecoder::DecodeUsingGridLines(CRawBytes& value, CImage& rectified, unsigned rows, unsigned columns,
                                             unsigned char& confidence) {
  try {
    const DataMatrixSizeRecord* sizeRecord = CDataMatrixSpecs::Find(rows, columns);
    if (sizeRecord == nullptr) return kStatusReadFailed;
    CGridDetector grid(rectified);
    grid.m_uiModuleSize = 11;
    ComputeGrids(grid);
    grid.CorrectGrids(columns + 1, rows + 1);
    // A side of n modules has n + 1 lines. If the correction did not reach that count, a line
    // cannot be matched to its module.
    if (grid.m_uiRowLines != rows + 1 || grid.m_uiColumnLines != columns + 1) return kStatusReadFailed;
    CMappingMatrixBits bits(sizeRecord->mappingRows, sizeRecord->mappingColumns);
    if (!SampleBitsUsingGrid(rectified, grid, columns, rows, sizeRecord->mappingRows, sizeRecord->mappingColumns, bits))
      return kStatusReadFailed;
    return DecodeBits(value, bits, rows, columns, confidence);
  } catch (const CBarcodeNgException&) {
    return kStatusOutOfMemory;
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
}

}  // namespace tnbc
