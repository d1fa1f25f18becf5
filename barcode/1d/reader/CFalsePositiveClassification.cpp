/*
 * Decides whether a decoded barcode is probably a misreading, going by its size, its proportions
 * and the length of its text. The overload taking a barcode filters on sightings and passes the
 * corners on; the corner overload turns them into a length along the bars' sequence and a height,
 * tries rules common to every type, then hands over to the type-specific classifiers. True means
 * reject at every level, and the first rule that fires decides. Nothing is stored between calls,
 * so a result depends on the arguments alone.
 */
#include "barcode/1d/reader/CFalsePositiveClassification.h"
#include "barcode/common/CBarcodeUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "barcode/1d/BarcodeRecords.h"

namespace tnbc {

namespace {

constexpr float kMmPerInch = 25.4f;

int TextLength(const char* text) {
  return text == nullptr ? 0 : static_cast<int>(std::strlen(text));
}

}  // namespace

// The fraction is dropped, so (0, 0) to (3, 5) gives 5 rather than 5.83; lengths past the int
// range are capped at INT32_MAX.
int CFalsePositiveClassification::SideLength(int xa, int ya, int xb, int yb) {
  const int64_t dx = static_cast<int64_t>(xb) - xa;
  const int64_t dy = static_cast<int64_t>(yb) - ya;
  const double length = std::sqrt(static_cast<double>(dx * dx + dy * dy));
  return length >= 2147483647.0 ? INT32_MAX : static_cast<int>(length);
}

bool CFalsePositiveClassification::IsFalsePositiveBarcode(const CImage&, unsigned ydpi, int x1,
                                                          int y1, int x2, int y2, int x3, int y3,
                                                          int x4, int y4, const char* text,
                                                          bool vertical, bool checked, int type,
                                                          unsigned sightings, bool slowPass,
                                                          bool) {
  const int s12 = SideLength(x1, y1, x2, y2);
  const int s23 = SideLength(x2, y2, x3, y3);
  const int s34 = SideLength(x3, y3, x4, y4);
  const int s41 = SideLength(x4, y4, x1, y1);
  // Opposite sides can differ on a skewed outline, so the longer one of each pair counts. A
  // vertical barcode swaps the roles of the pairs.
  const int length = vertical ? std::max(s23, s41) : std::max(s12, s34);
  const int height = vertical ? std::max(s12, s34) : std::max(s23, s41);
  const int d = TextLength(text);
  const float dpi = static_cast<float>(ydpi);
  // Millimetres per character: 200 pixels at 200 dpi with 4 characters give 25.4 / 4 = 6.35, which
  // the 5 mm rule below rejects. Empty text yields 0, which avoids the division and keeps that
  // rule from firing.
  const float perCharacter =
      d == 0 ? 0.0f : static_cast<float>(length) / dpi * kMmPerInch / static_cast<float>(d);
  const float ratio = static_cast<float>(length) / static_cast<float>(height);
  // Empty text has d = 0 and is rejected here too, but only once there is a sighting.
  if (slowPass && sightings >= 1 && d <= 2) return true;
  if (d <= 4 && perCharacter > 5.0f) return true;
  if (d == 2 && ratio > 1.5f) return true;
  // A single character is suspect when its outline is also nearly square.
  if (d == 1 && perCharacter > 2.0f && static_cast<double>(ratio) >= 0.8 &&
      static_cast<double>(ratio) <= 1.2) {
    return true;
  }
  return IsFalsePositiveTypeSpecific(ydpi, text, length, height, false, checked, type);
}

bool CFalsePositiveClassification::IsFalsePositiveBarcode(const cBarcode& barcode,
                                                          const CImage& image,
                                                          unsigned sightings, bool slowPass) {
  // Outside the slow pass, a barcode with fewer than two sightings is reported as not false before
  // any geometry is looked at.
  if (sightings < 2 && !slowPass) return false;
  const CBarcodePosition& p = barcode.position;
  return IsFalsePositiveBarcode(image, image.m_uiVerticalDpi, TruncateToInt32(p.x1),
                                TruncateToInt32(p.y1), TruncateToInt32(p.x2), TruncateToInt32(p.y2),
                                TruncateToInt32(p.x3), TruncateToInt32(p.y3), TruncateToInt32(p.x4),
                                TruncateToInt32(p.y4),
                                barcode.result.GetText(), barcode.IsVertical(),
                                barcode.checked != 0, barcode.type, sightings, slowPass, false);
}

bool CFalsePositiveClassification::IsFalsePositiveTypeSpecific(unsigned ydpi, const char* text,
                                                               int length, int height, bool,
                                                               bool checked, int type) {
  switch (type) {
    case Interleaved2Of5:
      return CInterleaved2Of5FalsePositiveClassification::IsFalsePositive(ydpi, text, length,
                                                                          height);
    case Matrix2Of5:
      return CMatrix2Of5FalsePositiveClassification::IsFalsePositive(ydpi, text, length, height);
    // Geometry plays no part for this type; only the checked flag decides.
    case Code128:
      return !checked;
    case Add2:
      return CEanFalsePositiveClassification::IsFalsePositiveEan2(length, height);
    default:
      return false;
  }
}

bool CInterleaved2Of5FalsePositiveClassification::IsFalsePositive(unsigned ydpi,
                                                                  const char* text, int length,
                                                                  int height) {
  const int d = TextLength(text);
  const float dpi = static_cast<float>(ydpi);
  // With ydpi 0 a positive height becomes infinite here, so the millimetre limits cannot fire and
  // only the proportion test can reject.
  const float heightMm = static_cast<float>(height) * c_fMmPerInches / dpi;
  if (static_cast<float>(height) / static_cast<float>(length) < c_fHeightWidthRatioMin) {
    return true;
  }
  if (heightMm < c_fHeightMinMm) return true;
  // Each digit has three narrow and two wide elements; start and stop add six narrow and one wide.
  // For 14 digits that is 48 narrow and 29 wide.
  const int narrow = 3 * d + 6;
  const int wide = 2 * d + 1;
  if (d <= c_iRestrictiveSpecificationsMaxDigitsCount) {
    if (heightMm < c_fHeightMmMinRestrictiveItf14) return true;
    return ydpi != 0 && !IsInterleaved2Of5XDimConsistantRestrictive(length, 0, narrow, wide, dpi);
  }
  return ydpi != 0 && !IsInterleaved2Of5XDimConsistantStd(length, 0, narrow, wide, dpi);
}

bool CInterleaved2Of5FalsePositiveClassification::IsInterleaved2Of5XDimConsistant(
    int length, int, int narrowCount, int wideCount, float ydpi, float ratioMin, float ratioMax,
    float xMin, float xMax) {
  // Narrow element width in millimetres if wide elements are `ratio` times as broad. For 1060
  // pixels at 254 dpi, 48 narrow and 29 wide, ratio 2 gives 1060 / 106 = 10 pixels, or 1.0 mm, and
  // ratio 3 about 0.785 mm.
  const auto width = [&](float ratio) {
    return static_cast<float>(length) /
           (ratio * static_cast<float>(wideCount) + static_cast<float>(narrowCount)) *
           c_fMmPerInches / ydpi;
  };
  // A larger ratio gives a smaller width, so ratioMin yields the widest estimate and ratioMax the
  // narrowest. The test passes when this span overlaps [xMin, xMax]; swapping the two would demand
  // that the whole span fit inside.
  return width(ratioMin) >= xMin && width(ratioMax) <= xMax;
}

bool CInterleaved2Of5FalsePositiveClassification::IsInterleaved2Of5XDimConsistantStd(
    int length, int unused, int narrowCount, int wideCount, float ydpi) {
  return IsInterleaved2Of5XDimConsistant(length, unused, narrowCount, wideCount, ydpi,
                                         c_fBarRatioMin, c_fBarRatioMax, c_fXDimMinMm,
                                         c_fXDimMaxMm);
}

bool CInterleaved2Of5FalsePositiveClassification::IsInterleaved2Of5XDimConsistantRestrictive(
    int length, int unused, int narrowCount, int wideCount, float ydpi) {
  return IsInterleaved2Of5XDimConsistant(length, unused, narrowCount, wideCount, ydpi,
                                         c_fBarRatioMinItf14, c_fBarRatioMaxItf14,
                                         c_fXDimMinItf14Mm, c_fXDimMaxItf14Mm);
}

bool CMatrix2Of5FalsePositiveClassification::IsFalsePositive(unsigned ydpi, const char* text,
                                                             int length, int height) {
  const int d = TextLength(text);
  const float h = static_cast<float>(height);
  const float l = static_cast<float>(length);
  if (h * c_fMmPerInches / static_cast<float>(ydpi) < c_fHeightMinMm) return true;
  if (h / l < c_fHeightWidthRatioMin) return true;
  // The two added characters stand for start and stop, and also keep the divisor above zero for
  // empty text. With length 300, height 90 and 8 digits, a character is 30 pixels wide and the
  // value compared is 3.
  return h / (l / static_cast<float>(d + 2)) >= c_fHeightWidthPerCharacterRatioMax;
}

// Rejects an outline too tall for its width: 40 by 80 pixels gives 0.5 to hold against the
// minimum.
bool CEanFalsePositiveClassification::IsFalsePositiveEan2(int length, int height) {
  return static_cast<float>(length) / static_cast<float>(height) < c_fWidthHeightRatioMin;
}

}  // namespace tnbc
