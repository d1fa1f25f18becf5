// CPdf417LocationsDetector: on a large page where nothing decoded, areas that look like a
// PDF417 start or stop pattern (a row of at least four bars of similar height close
// together) become possible locations.
#pragma once

#include <cstdint>
#include <vector>

#include "barcode/common/CBarcodePossibleLocations.h"
#include "barcode/common/CImage.h"
#include "barcode/common/CRectangle.h"

namespace tnbc {

// A possible location of the PDF417 reader.
struct CPdf417PossibleLocation {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  uint8_t rotation = 0;  // quarter turns
  int32_t kind = 0;      // 1 a candidate's area, 0 the whole-page fallback
  int32_t firstHint = 0;
  int32_t secondHint = 0;
  int32_t reserved = 0;
};

using CPdf417Locations = CBarcodePossibleLocations<CPdf417PossibleLocation>;

// Appends a location unless 20 exist or one has the same four coordinates.
void AddPdf417Location(CPdf417Locations& locations, const CPdf417PossibleLocation& location);

class CPdf417Candidate {
 public:
  static constexpr uint32_t c_uiMaxBlobs = 100;

  explicit CPdf417Candidate(bool horizontal) : m_bHorizontal(horizontal) {}
  // At least three blobs (not exactly 100), the longest run of neighbouring blobs more than
  // three long; its union becomes the candidate's rectangle.
  bool IsValid();

  bool m_bHorizontal;
  std::vector<CRectangle<int>> m_xBlobs;
  CRectangle<int> m_objRectangle;

 private:
  std::vector<CRectangle<int>> m_xSorted;  // IsValid's working copy
};

class CPdf417LocationsDetector {
 public:
  static constexpr float c_fIntersectionThresholdRatio = 0.7f;

  static void FindPossibleHorizontalLocations(CImage& image, CPdf417Locations& locations);
  static void FindPossibleVerticalLocations(CImage& image, CPdf417Locations& locations);
  static void FindPossibleLocations(CImage& image, CPdf417Locations& locations) {
    FindPossibleHorizontalLocations(image, locations);
    FindPossibleVerticalLocations(image, locations);
  }

 private:
  static void FindPossibleLocations(CImage& image, CPdf417Locations& locations, bool horizontal);
};

}  // namespace tnbc
