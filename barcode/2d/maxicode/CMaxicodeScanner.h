// CMaxicodeScanner: scans the host's 1-bit page for MaxiCode symbols in two passes (as given,
// where dark-on-light symbols are read, then inverted); every located bull's-eye is tried in
// six orientations of its hexagonal grid, each with its sides fitted to the symbol.
#pragma once

#include <cstdint>

#include "barcode/2d/maxicode/TnBarcodeMaxicodeReader.h"
#include "barcode/common/CImage.h"

namespace tnbc {

class CMaxicodeDetector;

class CMaxicodeScanner {
 public:
  static constexpr uint32_t c_uiDefaultMaxResults = 999;
  static const double c_xdOrientations[6];

  CMaxicodeScanner() = default;
  CMaxicodeScanner(const CMaxicodeScanner&) = delete;
  CMaxicodeScanner& operator=(const CMaxicodeScanner&) = delete;
  virtual ~CMaxicodeScanner();

  // The scan of ScanBar over the stored DibSource (validated by the caller).
  int ProcessImage(uint32_t maxResults, bool flag);
  void FindBarcodesInImage(CImage& image);
  // The detection loop of a pass over a detector whose list 1 is made.
  void FindBarcodesWith(CMaxicodeDetector& detector, CImage& image);
  // The pass pair (pass, inversion, pass, inversion back).
  void DetectionProc(CImage& image);
  // Whether the inverted pass over the image as it is now can find no candidate: the
  // segmentation reads the whole image and every pixel inside its one-pixel frame is light.
  // Inverted, that interior is one dark component whose fill (all of its box) is above the
  // ring filter's limit, so no ring is kept.
  static bool InvertedPassFindsNothing(const CImage& image);
  // Stores a decoded record and blanks it; true while room is left.
  bool AddBarcode(const CMaxicodeBarcode& record, CImage& image);
  // One symbol in the given box of the stored bitmap, decoded once without detection:
  // 0 decoded, 1 not, 10 no array.
  int ReadSingleMaxicode(float left, float top, float right, float bottom);
  bool IsFull() const { return m_uiResultCount >= m_uiMaxResults; }
  // The six orientations, each turned further by `turn` degrees, until one decodes.
  static bool TryOrientations(const CMaxicodeBarcode& located, double turn, CImage& image, CMaxicodeBarcode& attempt);
  // The outline is about 33 row pitches tall: this enlargement moves each side out by one.
  static constexpr float c_fEnlargement = 1.0625f;
  // The located outline scaled about the bull's-eye centre.
  static CMaxicodeBarcode Enlarged(const CMaxicodeBarcode& located, float factor);
  // The located outline turned by theta about the bull's-eye, kept on the page, fitted to
  // the symbol's edges and decoded into `attempt`.
  static bool TryOrientation(const CMaxicodeBarcode& located, double theta, CImage& image, CMaxicodeBarcode& attempt);

  void* m_pDibSource = nullptr;
  uint32_t m_uiMaxResults = c_uiDefaultMaxResults;
  uint32_t m_uiResultCount = 0;
  CMaxicodeBarcode* m_pResults = nullptr;
  bool m_bFlag = false;

 private:
  // An empty result array of at least `capacity` records (reused when large enough).
  void PrepareResults(uint32_t capacity);
  uint32_t m_uiAllocatedResults = 0;
};

}  // namespace tnbc
