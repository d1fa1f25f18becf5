// CQrDecoder: turns the blobs of one scan pass into decoded QR symbols: finder pattern
// triples, symbol position and version, format and version information, codeword
// sampling, Reed-Solomon correction and data decoding.
#pragma once

#include <cstdint>

#include "barcode/2d/qr/CQrBarcode.h"
#include "barcode/2d/qr/CQrCodeSampler.h"
#include "barcode/2d/qr/CQrPlacementMatrix.h"
#include "barcode/2d/qr/FinderPattern.h"
#include "barcode/common/CBarcodePosition.h"
#include "barcode/common/CGridDetector.h"
#include "barcode/common/CImage.h"
#include "barcode/common/IProfileAccess.h"
#include "barcode/common/cBlobList.h"

namespace tnbc {

class CQrCodeScanner;

// The values are the two-bit level indicators of the QR format information, so they do not rise
// with strength: L, the weakest, is 1 and M is 0. They must not be renumbered into order of
// strength.
enum QrCodeErrorCorrectionLevel : uint32_t { kQrLevelM = 0, kQrLevelL = 1, kQrLevelH = 2, kQrLevelQ = 3 };

// The non-static methods can reach the page image and the scanner through the two pointers held
// here. The static ones cannot, and get their bits, codewords, blobs or rectified image as
// arguments.
class CQrDecoder {
 public:
  static constexpr double c_dMinRatioForEdges = 0.55;
  // Around a right angle, a tolerance of 13 degrees spans 77 to 103 degrees.
  static constexpr double c_dMaxToleranceOutOf90Degrees = 13.0;
  // At 11 pixels a module, a version 1 symbol of 21 modules spans 231 pixels and a version 40
  // symbol of 177 modules spans 1947.
  static constexpr unsigned c_uiModuleSizeForTransformedImage = 11;
  // Format information holds five data bits, two for the level and three for the mask, hence 32
  // valid words.
  static const int c_xiValidFormats[32];
  // Only versions 7 to 40 carry version information in the symbol, hence 34 entries; entry 0
  // cannot stand for version 1.
  static const int c_xiValidVersions[34];
  static const unsigned char c_xucBitMasks[8];

  // Keeps the addresses only. The image and the scanner must outlive the decoder, whose destructor
  // frees neither.
  CQrDecoder(CImage& image, CQrCodeScanner& scanner) : m_pImage(&image), m_pScanner(&scanner) {}
  virtual ~CQrDecoder() = default;

  int ProcessSegments(cBlobList& blobs);
  // The array is writable and count is a reference, so a caller has to read count again after the
  // call.
  void ProcessFinderPatterns(FinderPattern* patterns, unsigned& count);
  bool ProcessAllPossibleBarcodePositions(const FinderPattern& p, const FinderPattern& q);
  void ProcessTwoFinderPatterns(const FinderPattern& p, const FinderPattern& q);
  bool FindBarcodePosition(const FinderPattern& topLeft, const FinderPattern& topRight,
                           const FinderPattern& bottomLeft, CQrBarcode& barcode);
  void ComputeFinderPatternsBounds(CPointF* bounds, const FinderPattern& topLeft, const FinderPattern& topRight,
                                   const FinderPattern& bottomLeft);
  // Outer and inner contour point of `own` on the line through both centres.
  static void GetBestFitProfilePoints(CPointF& outer, CPointF& inner, const cBlob& own, const CPointF& ownCentre,
                                      const CPointF& otherCentre, bool rows);
  bool CreateBarcode(const CPointF& topLeft, const CPointF& topRight, const CPointF& bottomLeft, unsigned version,
                     CQrBarcode& barcode);
  int SampleBitsAndDecodeBarcode(CQrBarcode& barcode, bool force);

  int DecodeBarcodeAtPosition(CQrBarcode& barcode, bool force);
  int DecodeBarcode(CQrBarcode& barcode);
  // Data and error correction codewords are given as two ranges of one array, because in block
  // order they need not be adjacent.
  static int DecodeBlock(unsigned* codewords, unsigned dataStart, unsigned dataLength, unsigned ecStart,
                         unsigned ecLength);
  // CPgzDecoder::CorrectErrors over the QR field without single-error codes, answered from
  // the field's tables: the same result and the same corrected codewords.
  static int CorrectBlockErrors(uint32_t* codewords, uint32_t n, uint32_t eccCount, uint32_t firstIndex,
                                bool useInverseOfErrorMagnitude);
  static int CorrectAllErrors(unsigned* codewords, unsigned count, const CQrCodeSpecs& blockLayout);

  static int GetCorrectedFormat(int bits);
  static unsigned GetHammingDistance(int a, int b);
  static unsigned GetCountDifferentBits(unsigned a, unsigned b, unsigned n);
  static bool ParseFormatInfo(int bits, QrCodeErrorCorrectionLevel& level, unsigned char& mask);
  // A symbol carries its format information twice, so damage to the copy around the top left
  // finder pattern can leave the other copy readable.
  bool ReadFormatInfoTopLeft(QrCodeErrorCorrectionLevel& level, unsigned char& mask, CQrCodeSampler& sampler,
                             unsigned columns, unsigned rows);
  bool ReadFormatInfoTopRightBottomLeft(QrCodeErrorCorrectionLevel& level, unsigned char& mask,
                                        CQrCodeSampler& sampler, unsigned columns, unsigned rows);
  static int GetVersionFromVersionInfo(unsigned bits);
  bool CorrectVersionUsingVersionInfo(const CBarcodePosition& position, unsigned version, unsigned& corrected);

  // Masking inverts the selected modules, so inverting the same ones again restores the data.
  // Function modules are not masked.
  static bool IsMasked(unsigned char mask, unsigned row, unsigned column);
  // The matrix ties a module to its codeword bit: a cell of 172 means codeword 17, bit 2, while
  // cells of -1 and 0 carry no codeword bit.
  void SampleCodewordsBits(unsigned* codewords, unsigned count, CQrCodeSampler& sampler, unsigned char mask,
                           const CQrPlacementMatrix& matrix, unsigned size);
  static void SampleCodewordsUsingTransformedImage(unsigned* codewords, unsigned count, CImage& rectified,
                                                   unsigned char mask, const CQrPlacementMatrix& matrix,
                                                   unsigned size);
  // CGridDetector::ComputeGridsQR with the colour-change histograms counted a byte at a time.
  static void ComputeQrGrids(CGridDetector& grid, const CImage& image, unsigned columnLines, unsigned rowLines);
  static void SampleCodewordsUsingAlignmentPatterns(unsigned* codewords, unsigned count, CImage& rectified,
                                                    unsigned char version, unsigned char mask,
                                                    const CQrPlacementMatrix& matrix, unsigned size);

 private:
  bool InsideRoi(const CPointF& p) const;
  void AppendAndBlank(const CQrBarcode& barcode);
  void StoreLocation(float minX, float minY, float maxX, float maxY);

  CImage* m_pImage;
  CQrCodeScanner* m_pScanner;
};

}  // namespace tnbc
