// Plausibility tests of a reading before it is stored: the geometry of the result against
// its text (millimetres per character, length over height, bar height), and rules of their
// own for Interleaved 2 of 5 (a narrow-element width that explains the length), Matrix 2 of
// 5, unchecked Code 128 and the 2-digit add-on. All arithmetic after the side lengths is in
// single precision.
#pragma once

#include <cstdint>

#include "barcode/1d/cBarcode.h"
#include "barcode/common/CImage.h"

namespace tnbc {

class CFalsePositiveClassification {
 public:
  virtual ~CFalsePositiveClassification() = default;

  // True for a false positive. Corners P0 to P3 as integers; `vertical`: read along y.
  // The image and the last flag do not enter the result.
  static bool IsFalsePositiveBarcode(const CImage& image, unsigned ydpi, int x1, int y1, int x2,
                                     int y2, int x3, int y3, int x4, int y4, const char* text,
                                     bool vertical, bool checked, int type, unsigned sightings,
                                     bool slowPass, bool unused);
  // False when seen fewer than twice outside the slow pass; otherwise the test above on the
  // barcode's truncated corners with the image's vertical resolution.
  static bool IsFalsePositiveBarcode(const cBarcode& barcode, const CImage& image,
                                     unsigned sightings, bool slowPass);
  // The type rule alone, from the symbol length and bar height in pixels.
  static bool IsFalsePositiveTypeSpecific(unsigned ydpi, const char* text, int length,
                                          int height, bool unused, bool checked, int type);
  // Side length |c1 c2|: the squared differences summed in 64 bits, the root truncated.
  static int SideLength(int xa, int ya, int xb, int yb);
};

class CInterleaved2Of5FalsePositiveClassification {
 public:
  static constexpr float c_fMmPerInches = 25.4f;
  static constexpr float c_fHeightWidthRatioMin = 0.15f;
  static constexpr float c_fHeightMinMm = 6.35f;
  static constexpr float c_fXDimMinMm = 0.19f;
  static constexpr float c_fXDimMaxMm = 10.0f;
  static constexpr float c_fBarRatioMin = 2.0f;
  static constexpr float c_fBarRatioMax = 3.0f;
  static constexpr float c_fXDimMinItf14Mm = 0.25f;
  static constexpr float c_fXDimMaxItf14Mm = 0.495f;
  static constexpr float c_fBarRatioMinItf14 = 2.25f;
  static constexpr float c_fBarRatioMaxItf14 = 3.0f;
  static constexpr float c_fHeightMmMinRestrictiveItf14 = 14.0f;
  static constexpr int32_t c_iRestrictiveSpecificationsMaxDigitsCount = 5;

  virtual ~CInterleaved2Of5FalsePositiveClassification() = default;
  static bool IsFalsePositive(unsigned ydpi, const char* text, int length, int height);
  // Whether some wide-to-narrow ratio in [ratioMin, ratioMax] gives a narrow width in
  // [xMin, xMax] mm: X(ratioMin) >= xMin and X(ratioMax) <= xMax.
  static bool IsInterleaved2Of5XDimConsistant(int length, int unused, int narrowCount,
                                              int wideCount, float ydpi, float ratioMin,
                                              float ratioMax, float xMin, float xMax);
  static bool IsInterleaved2Of5XDimConsistantStd(int length, int unused, int narrowCount,
                                                 int wideCount, float ydpi);
  static bool IsInterleaved2Of5XDimConsistantRestrictive(int length, int unused,
                                                         int narrowCount, int wideCount,
                                                         float ydpi);
};

class CMatrix2Of5FalsePositiveClassification {
 public:
  static constexpr float c_fMmPerInches = 25.4f;
  static constexpr float c_fHeightWidthRatioMin = 0.15f;
  static constexpr float c_fHeightMinMm = 6.35f;
  static constexpr float c_fHeightWidthPerCharacterRatioMax = 6.4f;

  virtual ~CMatrix2Of5FalsePositiveClassification() = default;
  static bool IsFalsePositive(unsigned ydpi, const char* text, int length, int height);
};

class CEanFalsePositiveClassification {
 public:
  static constexpr float c_fWidthHeightRatioMin = 0.33f;

  virtual ~CEanFalsePositiveClassification() = default;
  static bool IsFalsePositiveEan2(int length, int height);
};

}  // namespace tnbc
