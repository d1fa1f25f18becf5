// CAztecDetector: finds Aztec bull's-eyes among the black components of an image in which
// the symbols' dark modules are white, tells compact from full-range finders, orients the
// symbol by its orientation marks, reads its mode message and widens the bull's-eye to the
// outline of the whole symbol.
#pragma once

#include <cstdint>

#include "barcode/2d/qr/CBinaryArray.h"
#include "barcode/common/CBarcodePosition.h"
#include "barcode/common/CHistogram.h"
#include "barcode/common/CImage.h"
#include "barcode/common/cBlobList.h"

namespace tnbc {

class CAztecInternalBarcode;

class CAztecDetector {
 public:
  static constexpr double c_dMaxSidesRatio = 1.4;
  static constexpr uint32_t c_uiFinderImageSize = 77;
  static constexpr double c_dHistogramTolerance = 0.15;
  static constexpr uint32_t c_uiMinOrientationAgreement = 10;
  static const uint32_t c_xuiNormalFinderReference[11];
  static const uint32_t c_xuiCompactFinderReference[7];
  static const char c_xcOrientationPattern[13];

  explicit CAztecDetector(CImage& image) : m_objImage(image) {}
  CAztecDetector(const CAztecDetector&) = delete;
  CAztecDetector& operator=(const CAztecDetector&) = delete;
  virtual ~CAztecDetector() = default;

  // Segments the image once and keeps the blobs that can be the inner light ring of a
  // bull's-eye. Throws 10 when segmentation runs out of memory.
  void GetFinderPatternCandidates();
  // Consumes candidates until one yields a located, oriented symbol (0) or none is left
  // (5003).
  int Detect(CAztecInternalBarcode& symbol);
  // The 77 x 77 resampling of the quadrilateral against the bull's-eye references.
  bool IsFinderPattern(const CBarcodePosition& position, bool& compact) const;
  static bool IsHistogramNormalFinderPattern(const CHistogram& histogram);
  static bool IsHistogramCompactFinderPattern(const CHistogram& histogram);
  // Orientation, mode message, widening to the whole symbol and clamping to the image.
  bool RetrieveAztecCodeAttributes(CAztecInternalBarcode& symbol, CBarcodePosition& position, bool compact) const;
  // Rotates the corners so that corner 1 lies next to the mark of three dark modules.
  bool CorrectOrientation(CBarcodePosition& position, bool compact) const;
  // The same over a whole-symbol grid of matrixSize modules (area scans), the marks read on
  // the mode-message ring of the symbol's type.
  static bool CorrectOrientation2(const CImage& image, CBarcodePosition& position, int matrixSize,
                                  bool compact = false);
  bool RetrieveVersionAndDataInfo(CAztecInternalBarcode& symbol, CBarcodePosition& position, bool compact) const;
  // The mode message read on the whole-symbol grid of an area scan corrects and gives the
  // expected size index and data codeword count.
  static bool ModeMessageMatches(const CImage& image, const CBarcodePosition& position, int matrixSize, bool compact,
                                 uint32_t sizeIndex, uint32_t dataCodewords);
  static bool GetLayersAndDataCodewords(CBinaryArray& modeMessage, bool compact, unsigned& layers,
                                        unsigned& dataCodewords);
  // Maps the square of a modules (margins (b - a) / 2) onto the corners and takes the
  // corners of the square of b modules.
  static void ExtendPosition(CBarcodePosition& position, unsigned a, unsigned b);
  // Applies the first rotation whose expected bits agree in at least 10 of 12 places.
  static bool OrientByBits(const CBinaryArray& bits, CBarcodePosition& position);

  CImage& m_objImage;
  cBlobList m_objCandidates;
};

}  // namespace tnbc
