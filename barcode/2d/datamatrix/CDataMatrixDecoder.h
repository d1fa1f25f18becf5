// CDataMatrixDecoder: reads an ECC 200 symbol of a given size, either from its four
// corners on the page (modules interpolated within each data region) or from an upright
// rectified copy whose module grid is found from the colour changes.
#pragma once

#include <cstdint>

#include "barcode/2d/datamatrix/CMappingMatrixBits.h"
#include "barcode/2d/qr/CRawBytes.h"
#include "barcode/common/CBarcodePosition.h"
#include "barcode/common/CGridDetector.h"
#include "barcode/common/CImage.h"

namespace tnbc {

// Stage codes of the DataMatrix reader that never leave it (the number overlaps the
// statuses the exports return).
enum DataMatrixStageStatus : int32_t {
  kDmStatusCorrectionFailed = 14,  // a Reed-Solomon block could not be corrected
};

class CDataMatrixDecoder {
 public:
  // Position: corner 1 top-left, 2 top-right, 3 bottom-right, 4 bottom-left (the L corner),
  // in the symbol's own reading frame. Returns 0 (value and confidence set), 5004 (a
  // border or region failed), 14 (error correction failed), 10 (allocation failure) or the
  // status of the data decoder. Confidence: the percentage of codewords that needed no
  // correction, truncated.
  static int DecodeDataMatrixSymbol(CRawBytes& value, CBarcodePosition& position, const CImage& image,
                                    unsigned rows, unsigned columns, unsigned char& confidence);
  // The same for an upright image of the symbol (its corners at the image's corners). The
  // image is median-filtered in place.
  static int DecodeUsingGridLines(CRawBytes& value, CImage& rectified, unsigned rows, unsigned columns,
                                  unsigned char& confidence);
  // The grid of an upright symbol image as CGridDetector::ComputeGridsDM finds it (the
  // image median-filtered in place), its colour-change histograms counted a byte at a time.
  static void ComputeGrids(CGridDetector& grid);
  // bins[x] += rows whose pixel x differs from pixel x - 1 (white before each row), bins[w]
  // += rows ending black: w + 1 bins.
  static void CountChangesAlongRows(const CImage& image, uint32_t* bins);
  // bins[y] += columns whose pixel in row y differs from the one above (white above the
  // first row), bins[h] += columns ending black: h + 1 bins.
  static void CountChangesAlongColumns(const CImage& image, uint32_t* bins);
  // Samples the data modules at the centres of the grid cells; false when fewer than a
  // seventh of them are dark or fewer than a seventh light.
  static bool SampleBitsUsingGrid(const CImage& image, const CGridDetector& grid, unsigned columns, unsigned rows,
                                  unsigned matrixRows, unsigned matrixColumns, CMappingMatrixBits& bits);
  // Codewords out of the bits, error correction, data decoding.
  static int DecodeBits(CRawBytes& value, const CMappingMatrixBits& bits, unsigned rows, unsigned columns,
                        unsigned char& confidence);
};

}  // namespace tnbc
