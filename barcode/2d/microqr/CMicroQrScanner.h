// CMicroQrScanner: scans the host's 1-bit page for Micro QR Code symbols in up to three
// passes (as given, then median-filtered once and twice; never inverted). For each finder
// pattern it tries four orientations, each directly and mirrored: the format next to the
// finder, the symbol's outline from its timing patterns, the modules and the codewords.
// Symbols located but not decoded are kept as corrupted records of the last pass. Every
// record carries the scan's scale and offset, which the corner getters apply.
#pragma once

#include <cstdint>

#include "barcode/2d/microqr/TnBarcodeMicroQrReader.h"
#include "barcode/common/CBarcodePosition.h"
#include "barcode/common/CBresenhamVector.h"
#include "barcode/common/CImage.h"
#include "barcode/common/Point.h"
#include "barcode/common/cBlob.h"
#include "barcode/common/cBlobList.h"
#include "barcode/common/cTrace.h"

namespace tnbc {

class CMicroQrBarcode;
class CMicroQrPlacementMatrix;

// Statuses that stay inside the reader.
enum MicroQrStatus : int32_t {
  kMicroQrCornerOutside = 10001,  // a corner of the symbol lies outside the region of interest
};

class CMicroQrScanner {
 public:
  static constexpr uint32_t c_uiDefaultMaxResults = 999;
  static constexpr uint32_t c_uiMaxModules = 17;
  static constexpr uint32_t c_uiFinderImageSize = 35;
  static constexpr double c_dMaxSidesRatio = 1.4;
  static constexpr double c_dFinderTolerance = 0.15;

  CMicroQrScanner() = default;
  CMicroQrScanner(const CMicroQrScanner&) = delete;
  CMicroQrScanner& operator=(const CMicroQrScanner&) = delete;
  ~CMicroQrScanner();

  // The scan of ScanQR over the stored DibSource (validated by the caller).
  int ProcessImage(int32_t maxResults, float scaleX, float scaleY, int32_t offsetX, int32_t offsetY);
  // One pass: the corrupted list emptied, segmentation, the finder-pattern search.
  int ProcessROI(CImage& image);
  int FindMicroQrCodes(CImage& image, cBlobList& blobs);

  // Writes a record from the candidate; false (nothing written) when two neighbouring
  // corners lie less than one pixel apart.
  static bool SaveBarcode(tagSC_MICROQR_BARCODE& record, const CMicroQrBarcode& candidate, bool decoded,
                          int32_t symbolId, int32_t offsetX, int32_t offsetY, float scaleX, float scaleY);

  // One finder pattern and one orientation of its corners.
  bool GetFinderPatternPosition(const cBlob& blob, CBarcodePosition& position, const CImage& image) const;
  bool IsFinderPattern(const CBarcodePosition& position, const CImage& image) const;
  bool ReadFormatInfo(CMicroQrBarcode& candidate, const CBarcodePosition& finder, const CImage& image);
  int FindBarcodePosition(CMicroQrBarcode& candidate, const CBarcodePosition& finder, const CImage& image);
  static bool CollectRuns(const CImage& image, cTrace& trace, const CBresenhamVector& vector, unsigned runs,
                          float& endX, float startX, float startY, float& endY);
  int DecodeBarcode(CMicroQrBarcode& candidate, const CImage& image);
  void SampleCodewords(const CImage& image, unsigned* codewords, unsigned count,
                       const CMicroQrPlacementMatrix& placement, unsigned size, const CBarcodePosition& position,
                       unsigned char mask) const;

  // Record lists.
  bool AddBarcode(const tagSC_MICROQR_BARCODE& record);
  bool RemoveCorruptedBarcode(uint32_t index);

  void* m_pDibSource = nullptr;
  uint32_t m_uiResultCount = 0;
  tagSC_MICROQR_BARCODE* m_pResults = nullptr;
  uint32_t m_uiCorruptedCount = 0;
  tagSC_MICROQR_BARCODE* m_pCorrupted = nullptr;
  uint32_t m_uiMaxResults = c_uiDefaultMaxResults;
  float m_fScaleX = 0.0f;
  float m_fScaleY = 0.0f;
  int32_t m_iOffsetX = 0;
  int32_t m_iOffsetY = 0;
  // The candidate's module geometry: one module along the finder's top and left sides, the
  // symbol's top and left edge vectors and the module-centre fractions along them.
  CPointF m_objModuleX;
  CPointF m_objModuleY;
  CPointF m_objTopEdge;
  CPointF m_objLeftEdge;
  float m_xfColumnFractions[c_uiMaxModules] = {};
  float m_xfRowFractions[c_uiMaxModules] = {};

 private:
  // Reads one orientation of a candidate: format, position, modules and codewords.
  bool ReadCandidate(CMicroQrBarcode& candidate, const CBarcodePosition& finder, const CImage& image);
  // One timing pattern: true with the edge vector and fractions when its runs fit.
  bool MeasureTimingPattern(const CImage& image, const CBresenhamVector& vector, const CPointF& start,
                            unsigned size, unsigned version, CPointF& edge, float* fractions) const;
  void PrepareArrays(uint32_t capacity);
  uint32_t m_uiAllocated = 0;
};

}  // namespace tnbc
