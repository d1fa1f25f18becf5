#include "barcode/2d/datamatrix/CDataMatrixDecoder.h"

#include <new>
#include <vector>

#include "barcode/2d/datamatrix/CDataMatrixSpecs.h"
#include "barcode/2d/datamatrix/CDmDataDecoder.h"
#include "barcode/2d/datamatrix/CInterleavedBlocks.h"
#include "barcode/2d/datamatrix/CMappingMatrix.h"
#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

int CDataMatrixDecoder::DecodeBits(CRawBytes& value, const CMappingMatrixBits& bits, unsigned rows, unsigned columns,
                                   unsigned char& confidence) {
  const DataMatrixSizeRecord* spec = CDataMatrixSpecs::Find(rows, columns);
  if (spec == nullptr) return kStatusReadFailed;
  const unsigned count = spec->dataCodewords + spec->eccCodewords;
  std::vector<unsigned char> codewords(count);
  bits.GetCodewords(codewords.data(), count);
  const int corrected = CInterleavedBlocks::CorrectErrors(codewords.data(), count, rows, columns);
  if (corrected < 0) return kDmStatusCorrectionFailed;
  confidence = static_cast<unsigned char>(static_cast<int>((count - static_cast<unsigned>(corrected)) * 100.0 / count));
  return CDmDataDecoder::DecodeCodewords(CCodewords(codewords.data(), spec->dataCodewords), value);
}

int CDataMatrixDecoder::DecodeDataMatrixSymbol(CRawBytes& value, CBarcodePosition& position, const CImage& image,
                                               unsigned rows, unsigned columns, unsigned char& confidence) {
  try {
    const DataMatrixSizeRecord* spec = CDataMatrixSpecs::Find(rows, columns);
    if (spec == nullptr) return kStatusReadFailed;
    CMappingMatrix matrix(image, *spec, CPointF(position.x1, position.y1), CPointF(position.x2, position.y2),
                          CPointF(position.x3, position.y3), CPointF(position.x4, position.y4));
    if (!matrix.HaveAllDataRegionsAlignmentPatterns(rows, columns)) return kStatusReadFailed;
    CMappingMatrixBits bits(spec->mappingRows, spec->mappingColumns);
    const int status = matrix.ReadRegions(bits);
    if (status != kStatusOk) return status;
    return DecodeBits(value, bits, rows, columns, confidence);
  } catch (const CBarcodeNgException&) {
    return kStatusOutOfMemory;
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
}

bool CDataMatrixDecoder::SampleBitsUsingGrid(const CImage& image, const CGridDetector& grid, unsigned columns,
                                             unsigned rows, unsigned matrixRows, unsigned matrixColumns,
                                             CMappingMatrixBits& bits) {
  const DataMatrixSizeRecord* spec = CDataMatrixSpecs::Find(rows, columns);
  if (spec == nullptr || grid.m_uiRowLines < rows + 1 || grid.m_uiColumnLines < columns + 1) return false;
  if (image.m_iWidth <= 0 || image.m_iHeight <= 0) return false;
  const unsigned rr = spec->regionRows, rc = spec->regionColumns;
  auto centre = [](unsigned a, unsigned b, int size) {
    const int v = static_cast<int>((static_cast<double>(a) + b) * 0.5 + 0.5);
    return v < 0 ? 0 : (v >= size ? size - 1 : v);
  };
  unsigned dark = 0;
  for (unsigned m = 0; m < spec->regionsVertically; ++m) {
    for (unsigned d = 0; d < spec->regionsHorizontally; ++d) {
      for (unsigned f = 0; f < rr; ++f) {
        const unsigned i = 1 + m * (rr + 2) + f;
        const int y = centre(grid.m_puiRowGrid[i], grid.m_puiRowGrid[i + 1], image.m_iHeight);
        for (unsigned g = 0; g < rc; ++g) {
          const unsigned k = 2 + d * (rc + 2) + g;
          const int x = centre(grid.m_puiColumnGrid[k - 1], grid.m_puiColumnGrid[k], image.m_iWidth);
          if (image.IsBlackPixel(x, y)) {
            bits.SetBit(m * rr + f, d * rc + g);
            ++dark;
          }
        }
      }
    }
  }
  const unsigned total = matrixRows * matrixColumns;
  const unsigned minimum = total / 7;
  return dark >= minimum && total - dark >= minimum;
}

int CDataMatrixDecoder::DecodeUsingGridLines(CRawBytes& value, CImage& rectified, unsigned rows, unsigned columns,
                                             unsigned char& confidence) {
  try {
    const DataMatrixSizeRecord* spec = CDataMatrixSpecs::Find(rows, columns);
    if (spec == nullptr) return kStatusReadFailed;
    CGridDetector grid(rectified);
    grid.m_uiModuleSize = 11;
    grid.ComputeGridsDM();
    grid.CorrectGrids(columns + 1, rows + 1);
    if (grid.m_uiRowLines != rows + 1 || grid.m_uiColumnLines != columns + 1) return kStatusReadFailed;
    CMappingMatrixBits bits(spec->mappingRows, spec->mappingColumns);
    if (!SampleBitsUsingGrid(rectified, grid, columns, rows, spec->mappingRows, spec->mappingColumns, bits))
      return kStatusReadFailed;
    return DecodeBits(value, bits, rows, columns, confidence);
  } catch (const CBarcodeNgException&) {
    return kStatusOutOfMemory;
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
}

}  // namespace tnbc
