// CMaxicodeDetector: finds MaxiCode bull's-eyes (three dark rings around a light centre)
// among the dark blobs of an image and the light blobs of its inverted copy, estimates the
// module pitch and the upright outline of the symbol, and the angle of its hexagonal grid
// modulo 60 degrees from the directions between single dark modules.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "barcode/common/CBarcodePosition.h"
#include "barcode/common/CImage.h"
#include "barcode/common/CImageSegmentation.h"
#include "barcode/common/CRectangle.h"
#include "barcode/common/Point.h"
#include "barcode/common/cBlobList.h"

class CMaxicodeBarcode;

namespace tnbc {

struct RingShape;

// The six boxes of a bull's-eye: three dark rings and the two light rings with the centre.
class CMaxicodeCandidate {
 public:
  CRectangle<int> m_xDark[3];
  CRectangle<int> m_xLight[3];
  float m_fCentreX = 0.0f;
  float m_fCentreY = 0.0f;
  float m_fColumnPitch = 0.0f;  // p = 57 w / 49
  float m_fRowPitch = 0.0f;     // w
  float m_fHalfMargin = 0.0f;   // 22 w / 49

  // The three boxes by area (right - left) x (bottom - top), largest first.
  static void SortRectangles(CRectangle<int>& a, CRectangle<int>& b, CRectangle<int>& c);
  // dark 1 > light 1 > dark 2 > light 2 > dark 3 > light 3, each strictly nested in the one before.
  bool IsValid() const;
  // Centre, pitches and the upright outline: corners 1 to 4 clockwise from the upper left.
  CBarcodePosition GetPosition();
};

class CMaxicodeDetector {
 public:
  // Module pitch in pixels below which no mend is tried (a ring separated from touching
  // modules, further orientations): symbols that small are not read (about 6 pixels per
  // module is the least the sampling needs), and would only cost the attempts.
  static constexpr double c_dMinMendPitch = 5.0;

  // Copies and inverts the image; throws CBarcodeNgException 10 when it cannot.
  explicit CMaxicodeDetector(CImage& image);
  CMaxicodeDetector(const CMaxicodeDetector&) = delete;
  CMaxicodeDetector& operator=(const CMaxicodeDetector&) = delete;
  virtual ~CMaxicodeDetector() = default;

  // Fills list 1 (dark blobs of the image) and list 2 (dark blobs of the inverted copy).
  void DoImageSegmentation();
  // Fills list 1 only; list 2 is filled when a bull's-eye test first needs it. The copy does
  // not change after construction, so the list comes out as DoImageSegmentation makes it.
  void DoDarkSegmentation();
  // Hands list 2 and the boxes the ring filters turned down while making it to `other` as its
  // list 1 and set-aside boxes, which other's DoDarkSegmentation would make when its image is
  // the inverse of this detector's image as it was at construction. When Detect has used up
  // list 1 as DoDarkSegmentation made it, list 1 (kept as it was taken) and the boxes its
  // filters turned down go to other as its list 2, which other would make from its inverted
  // copy (the inverse of its image: this image again, the frame aside). False (nothing
  // handed) when list 2 was not made.
  bool HandLightRingsTo(CMaxicodeDetector& other);
  // 0 with the record's corners and centre set, or 5003 when list 1 is used up.
  int Detect(CMaxicodeBarcode& record);
  float GetRotationAngleModulo60(CMaxicodeCandidate& candidate);
  // The grid angle of the last accepted bull's-eye measured again with module blobs as wide
  // as they may be tall: a module of a grid turned by 30 degrees (a quarter turn of the
  // symbol) is wider than one column pitch, so the first measurement can miss every module.
  float GetRotationAngleOfWideModules();
  // The grid angle that placed the last accepted bull's-eye's corners.
  float GetLastRotationAngle() const { return m_fLastAngle; }
  // The chain length and contour point count CImageSegmentation::CountContour gives each of
  // the blobs (their boxes and start points as segmentation left them), several walked at once.
  // When `bounded`, a walk whose point count passes the ring filters' bound (above
  // 1.1 x (2 (width + height) - 2)) stops there: that blob's counts are then some value past
  // the bound, the others' exact.
  static void CountContours(const CImage& image, cBlob* const* blobs, size_t count, bool bounded = false);
  // `fitted` false keeps to the slope table where the fitted bins (AVX-512) would be used; both
  // give the same angle.
  static float GetMostCommonAngle(cBlobList& blobs, bool fitted = true);
  // The 120 pair counts (0.5-degree direction bins modulo 60 degrees) the angle is the first
  // fullest bin of.
  static void DirectionBins(const cBlobList& blobs, bool fitted, uint32_t* bins);
  // The 0.5-degree bin (modulo 60 degrees) of the direction of a centre offset given in
  // doubled pixels, from atan2 as GetMostCommonAngle counts it; and the same read from a
  // table of slopes, or 255 where the direction lies too close to a bin's edge for the
  // table to tell (offsets each way below 2048 doubled pixels).
  static unsigned DirectionBinOfOffset(int64_t dx2, int64_t dy2);
  static unsigned SlopeDirectionBin(int32_t dx2, int32_t dy2);
  // SlopeDirectionBin of `count` offsets through the loop GetMostCommonAngle runs: with the
  // wider registers of AVX2 (when `wide` and the processor has them) or without.
  static void SlopeDirectionBins(const int32_t* dx2, const int32_t* dy2, size_t count, bool wide, uint8_t* bins);
  // The bins of `count` offsets from the fitted arc tangent GetMostCommonAngle uses with
  // AVX-512, 255 where it leaves the offset to the look-up; false (nothing written) when the
  // processor lacks AVX-512.
  static bool FittedDirectionBins(const int32_t* dx2, const int32_t* dy2, size_t count, uint8_t* bins);
  // True when pairs of blobs closer than neighbourDistance lie mostly at 30 degrees to
  // `angle` (modulo 60): the angle then belongs to the second neighbours of the grid.
  static bool IsHalfTurnOfGrid(const cBlobList& blobs, float angle, double neighbourDistance);
  // The pairs of blobs closer than neighbourDistance lying within 7.5 degrees of `angle` and
  // of angle + 30 (modulo 60), as IsHalfTurnOfGrid weighs them.
  static void CountNeighbourDirections(const cBlobList& blobs, float angle, double neighbourDistance, unsigned& along,
                                       unsigned& across);

  // The outer ring of a bull's-eye whose box was widened by modules touching the ring: the
  // ring is round and centred on its inner rings, so every side of `ring` that lies further
  // from the centre of `inner` than the nearest side (with a tolerance for digitising) is
  // brought back to the distance of the nearest one. False when nothing had to move.
  static bool SeparateRing(const CRectangle<int>& ring, const CRectangle<int>& inner, CRectangle<int>& separated);

  // x' = cx + (x - cx) cos t + (y - cy) sin t, y' = cy - (x - cx) sin t + (y - cy) cos t
  // (t in degrees; 180 uses sin 0 and cos -1 exactly).
  static CPointF Rotate(const CPointF& p, float cx, float cy, double degrees);

  // Room the ring segmentations of one detector share.
  struct RingScratch {
    std::vector<SegmentRecord> records;
    std::vector<RingShape> shapes;
    std::vector<RingShape*> counted;
    RingScratch();
    ~RingScratch();
  };

  CImage& m_objImage;
  CImage m_objInverted;
  cBlobList m_objDarkBlobs;
  cBlobList m_objLightBlobs;
  // Boxes of the dark blobs that the ratio and contour filters or the bull's-eye test turned
  // down: where modules touch the outer ring, the ring is among them (see SeparateRing).
  std::vector<CRectangle<int>> m_xSetAsideBoxes;
  // The same for list 2.
  std::vector<CRectangle<int>> m_xLightSetAsideBoxes;

 private:
  // The candidate of an accepted bull's-eye whose outer ring is `outer`: the three light
  // blobs nesting with it, the sort and the strict nesting of all six boxes.
  bool MakeCandidate(const CRectangle<int>& outer, const CRectangle<int>& middle, const CRectangle<int>& inner,
                     CMaxicodeCandidate& candidate);
  // Segments the inverted copy into list 2 unless that was done.
  void EnsureLightBlobs();
  // A head blob that fails the bull's-eye test but holds exactly one concentric ring (the
  // middle ring of a symbol whose outer ring touches modules): the set-aside box that
  // encloses it, separated from the touching modules, completes the candidate.
  bool CompleteWithSeparatedRing(const CRectangle<int>& middle, const CRectangle<int>& inner,
                                 CMaxicodeCandidate& candidate);
  // The integer box centres of list 1 in cells, for the concentric nesting test of Detect.
  void IndexDarkBlobs();
  // The blobs of list 1 behind position `after` (list order at indexing) that nest with the
  // box and are concentric with it, as cBlobList::IntersectsTwoBlobs counts them; the first
  // two boxes in list order go to first and second.
  unsigned CountNestedConcentric(const CRectangle<int>& box, uint32_t after, CRectangle<int>& first,
                                 CRectangle<int>& second) const;
  // Corners and centre of an accepted candidate into the record.
  void Locate(CMaxicodeCandidate& candidate, CMaxicodeBarcode& record);
  // The angle from the single dark modules in the 45-degree box around the candidate, each
  // at most maxWidth pixels wide.
  float MeasureGridAngle(CMaxicodeCandidate& candidate, float maxWidth);
  // Box centres in doubled pixels (left + right, top + bottom), in list order: the offset of
  // two centres is (dx2 / 2, dy2 / 2) exactly.
  struct DoubledCentre {
    int64_t x2, y2;
  };
  static std::vector<DoubledCentre> DoubledCentres(const cBlobList& blobs);
  // The centres of the blobs a segmentation would add for the kept records (in their list order).
  static std::vector<DoubledCentre> DoubledCentres(const std::vector<SegmentRecord>& kept);
  // GetMostCommonAngle and CountNeighbourDirections of the blobs with these centres.
  static float MostCommonAngle(const std::vector<DoubledCentre>& centres, bool fitted);
  static void CountDirectionBins(const std::vector<DoubledCentre>& centres, bool fitted, uint32_t* bins);
  static void CountDirections(const std::vector<DoubledCentre>& centres, float angle, double neighbourDistance,
                              unsigned& along, unsigned& across);

  struct CentreEntry {
    uint32_t order;  // position in list 1 when indexed
    CRectangle<int> box;
  };
  static constexpr int c_iCellShift = 3;
  // Entries by cell (rows of cells from the origin), each cell's in list order.
  std::vector<CentreEntry> m_xCentreIndex;
  std::vector<uint32_t> m_xCellStart;
  int64_t m_iCellOriginX = 0;
  int64_t m_iCellOriginY = 0;
  int64_t m_iCellColumns = 0;
  int64_t m_iCellRows = 0;
  bool m_bIndexed = false;
  uint32_t m_uiIndexedCount = 0;
  uint32_t m_uiExtracted = 0;

  // List 1's blobs as Detect took them, in list order, and the list as segmentation left it.
  cBlobList m_objUsedDarkBlobs;
  cBlob* m_pUsedDarkTail = nullptr;
  const cBlob* m_pSegmentedHead = nullptr;
  uint32_t m_uiSegmentedCount = 0;
  unsigned m_uiDarkSegmentations = 0;
  size_t m_uiRingSetAsideCount = 0;  // set-aside boxes of the ring filters of list 1
  bool m_bListAsSegmented = false;   // list 1 at indexing as segmentation left it, and taken only by Detect

  CMaxicodeCandidate m_objLastCandidate;
  float m_fLastAngle = 0.0f;
  bool m_bLightSegmented = false;
  RingScratch m_objRingScratch;

  // Every component the last dark segmentation (of the whole interior) completed, and the
  // image's bytes as it left them: while the image still holds them, the module segmentation
  // is read from the records where they tell.
  static constexpr int64_t c_iRecordedArea = 32768;
  std::vector<SegmentRecord> m_xDarkComponents;
  std::vector<SegmentRecord> m_xModuleRecords;  // the grid-angle region's modules, reused
  std::vector<unsigned char> m_xDarkPixels;
  bool m_bDarkComponentsKept = false;
};

}  // namespace tnbc
