/*
 * The constructor does all the searching: it locates a k by k grid of pattern centres in the image
 * and derives a pixel-per-module scale around each. Afterwards GetModuleCenter picks the anchor
 * whose zone holds the module and steps from it with that anchor's scales, and GetModulePixel
 * turns the result into a pixel inside the region. Grid indices run x first, while the public
 * methods take the row first.
 */
#include "barcode/2d/qr/CAlignmentPatternBasedSampler.h"

#include "barcode/2d/qr/CQrAlignmentPatternDetector.h"
#include "barcode/2d/qr/CQrCodeSampler.h"

namespace tnbc {

CAlignmentPatternBasedSampler::CAlignmentPatternBasedSampler(CImage& image, unsigned version, unsigned moduleSize)
    : m_pImage(&image), m_objSpecs(version - 1, 2), m_uiSize(4 * version + 17), m_uiAnchors(0) {
  // Filled before the early returns below, so the scales hold the nominal module size even when no
  // anchors are sought.
  for (auto& row : m_xxHorizontalScale)
    for (float& v : row) v = static_cast<float>(moduleSize);
  for (auto& row : m_xxVerticalScale)
    for (float& v : row) v = static_cast<float>(moduleSize);
  for (unsigned& b : m_xuiBoundaries) b = 0;
  if (version < 7 || version > 40) return;
  const unsigned k = CQrCodeSpecs::c_xuiAlignmentPatternsMatrixSize[version - 1];
  if (k < 2 || k > c_uiMaxAnchors) return;
  m_uiAnchors = k;
  const float s = static_cast<float>(moduleSize);
  const float n = static_cast<float>(m_uiSize);
  CQrAlignmentPatternDetector detector(image);
  for (unsigned a = 0; a < k; ++a)
    for (unsigned b = 0; b < k; ++b) {
      // Three corners of the grid are finder patterns and are searched separately below. The
      // fourth, a = b = k - 1, is an ordinary alignment pattern.
      const bool corner = (a == 0 && b == 0) || (a == k - 1 && b == 0) || (a == 0 && b == k - 1);
      if (corner) continue;
      // Adding 0.5 goes from a module index to its centre: coordinate 22 at 4 pixels per module is
      // searched at pixel 90.
      m_xxAnchors[a][b] = detector.FindAlignmentPatternCenter((Coordinate(a) + 0.5f) * s, (Coordinate(b) + 0.5f) * s, s, s);
    }
  // A finder pattern is 7 modules wide, so its centre lies 3.5 modules from each of its outer
  // edges.
  m_xxAnchors[0][0] = detector.FindFinderPatternCenter(3.5f * s, 3.5f * s, s, s);
  m_xxAnchors[k - 1][0] = detector.FindFinderPatternCenter((n - 3.5f) * s, 3.5f * s, s, s);
  m_xxAnchors[0][k - 1] = detector.FindFinderPatternCenter(3.5f * s, (n - 3.5f) * s, s, s);

  // Finder centres: scales from the neighbour along each axis, then moved 3 modules in.
  auto safeDiv = [s](float d, float modules) { return modules != 0.0f ? d / modules : s; };
  {
    // The scale must be measured before the point moves. For version 7 the neighbour is 22.5 - 3.5
    // = 19 modules away; moving 3 modules then takes the anchor from 3.5 to 6.5, the centre of
    // module 6, so it fits the same coordinates as the alignment patterns.
    CPointF& p = m_xxAnchors[0][0];
    const float hs = safeDiv(m_xxAnchors[1][0].x - p.x, Coordinate(1) + 0.5f - 3.5f);
    const float vs = safeDiv(m_xxAnchors[0][1].y - p.y, Coordinate(1) + 0.5f - 3.5f);
    p.x += 3 * hs;
    p.y += 3 * vs;
  }
  {
    CPointF& p = m_xxAnchors[k - 1][0];
    const float hs = safeDiv(p.x - m_xxAnchors[k - 2][0].x, (n - 3.5f) - (Coordinate(k - 2) + 0.5f));
    const float vs = safeDiv(m_xxAnchors[k - 1][1].y - p.y, Coordinate(1) + 0.5f - 3.5f);
    p.x -= 3 * hs;
    p.y += 3 * vs;
  }
  {
    CPointF& p = m_xxAnchors[0][k - 1];
    const float hs = safeDiv(m_xxAnchors[1][k - 1].x - p.x, Coordinate(1) + 0.5f - 3.5f);
    const float vs = safeDiv(p.y - m_xxAnchors[0][k - 2].y, (n - 3.5f) - (Coordinate(k - 2) + 0.5f));
    p.x += 3 * hs;
    p.y -= 3 * vs;
  }
  // Has to follow the three moves above, since it divides by coordinate differences. Inner anchors
  // measure across both neighbours, and edge anchors across the one they have: in version 7, 32
  // modules for a = 1 but 16 for a = 0.
  for (unsigned a = 0; a < k; ++a)
    for (unsigned b = 0; b < k; ++b) {
      const unsigned l = a == 0 ? 0 : a - 1, r = a + 1 < k ? a + 1 : a;
      const unsigned u = b == 0 ? 0 : b - 1, d = b + 1 < k ? b + 1 : b;
      m_xxHorizontalScale[a][b] =
          safeDiv(m_xxAnchors[r][b].x - m_xxAnchors[l][b].x, Coordinate(r) - Coordinate(l));
      m_xxVerticalScale[a][b] = safeDiv(m_xxAnchors[a][d].y - m_xxAnchors[a][u].y, Coordinate(d) - Coordinate(u));
    }
  // Zones change halfway between anchors. For coordinates 6, 22 and 38 the limits are 14 and 30,
  // so modules 0 to 13 use anchor 0, 14 to 29 anchor 1, and the rest the last one.
  for (unsigned i = 0; i + 1 < k; ++i)
    m_xuiBoundaries[i] = static_cast<unsigned>(((Coordinate(i) + 0.5f) + (Coordinate(i + 1) + 0.5f)) / 2.0f);
}

unsigned CAlignmentPatternBasedSampler::AnchorOf(unsigned module) const {
  for (unsigned i = 0; i + 1 < m_uiAnchors; ++i)
    if (m_xuiBoundaries[i] > module) return i;
  return m_uiAnchors == 0 ? 0 : m_uiAnchors - 1;
}

CPointF CAlignmentPatternBasedSampler::GetModuleCenter(unsigned row, unsigned column) const {
  const unsigned a = AnchorOf(column), b = AnchorOf(row);
  const CPointF& p = m_xxAnchors[a][b];
  // The module distance is signed, so modules before the anchor work too: column 0 lies 6 modules
  // left of an anchor at coordinate 6.
  return CPointF((static_cast<float>(column) - Coordinate(a)) * m_xxHorizontalScale[a][b] + p.x,
                 (static_cast<float>(row) - Coordinate(b)) * m_xxVerticalScale[a][b] + p.y);
}

void CAlignmentPatternBasedSampler::GetModulePixel(unsigned row, unsigned column, int& x, int& y) const {
  const CPointF c = GetModuleCenter(row, column);
  const CRoi& roi = m_pImage->m_roi;
  x = TruncToPixel(c.x + 0.5f);
  y = TruncToPixel(c.y + 0.5f);
  if (x < roi.left) x = roi.left;
  if (x > roi.right) x = roi.right;
  if (y < roi.top) y = roi.top;
  if (y > roi.bottom) y = roi.bottom;
}

}  // namespace tnbc
