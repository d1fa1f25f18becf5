/*
 * Judges run-length traces as barcode candidates and counts black pixels along a line.
 * ComputeTrace runs a trace and reduces its status to a four-way result; the two tests judge a
 * trace by its widest and narrowest runs and, for PDF417, also by run count and length. They only
 * read the trace, so it must have been computed first.
 */
#include "barcode/common/CTraceComputation.h"

#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CImagePixel.h"

namespace tnbc {

TraceComputationResult CTraceComputation::ComputeTrace(cTrace& trace, const CImage& image,
                                                       int step) {
  return ResultOf(trace.DoTrace(image, step));
}

TraceComputationResult CTraceComputation::ResultOf(int traceStatus) {
  switch (traceStatus) {
    case kStatusOk:
      return kTraceComputed;
    case kStatusRegionEdge:
      return kTraceRegionEdge;
    case kStatusRegionUsedUp:
      return kTraceRegionUsedUp;
    default:
      return kTraceFailed;
  }
}

bool CTraceComputation::IsCandidateTrace(const cTrace& trace,
                                         const CTraceValidationSettings& settings) {
  using S = CTraceValidationSettings;
  const bool pdf = settings.m_bPdf417;
  const unsigned maxB = trace.m_usMaxBlack;
  const unsigned minB = trace.m_usMinBlack;
  const unsigned maxW = trace.m_usMaxWhite;
  const unsigned minW = trace.m_usMinWhite;
  const unsigned maxForMaxBlack = pdf ? S::c_uiMaxForMaxBlack_PDF417 : S::c_uiMaxForMaxBlack_1D;
  const unsigned minForMaxBlack = pdf ? S::c_uiMinForMaxBlack_PDF417 : S::c_uiMinForMaxBlack_1D;
  const unsigned minForMaxWhite = pdf ? S::c_uiMinForMaxWhite_PDF417 : S::c_uiMinForMaxWhite_1D;
  const unsigned maxForMaxWhite = pdf ? S::c_uiMaxForMaxWhite_PDF417 : S::c_uiMaxForMaxWhite_1D;
  const double whiteRatio = pdf ? S::c_dMaxRatioMaxMinWhite_PDF417 : S::c_dMaxRatioMaxMinWhite_1D;
  const double blackRatio = pdf ? S::c_dMaxRatioMaxMinBlack_PDF417 : S::c_dMaxRatioMaxMinBlack_1D;
  const double minBlackWhite = pdf ? S::c_dMinRatioBlackWhite_PDF417 : S::c_dMinRatioBlackWhite_1D;
  const double maxBlackWhite = pdf ? S::c_dMaxRatioBlackWhite_PDF417 : S::c_dMaxRatioBlackWhite_1D;
  if (maxB > maxForMaxBlack) return false;
  // Refused only when both colours are narrow: in 1D a widest white of 3 with a widest black of 4
  // goes on.
  if (maxW <= minForMaxWhite && maxB <= minForMaxBlack) return false;
  if (maxW > maxForMaxWhite) return false;
  // The ratio limits multiply instead of dividing, so a zero minimum needs no guard. In 1D, whites
  // from 2 to 12 pass (6 · 2 = 12) and whites from 2 to 13 do not.
  if (static_cast<double>(maxW) > whiteRatio * minW) return false;
  if (static_cast<double>(maxB) < minBlackWhite * maxW) return false;
  if (static_cast<double>(maxB) > blackRatio * minB) return false;
  return static_cast<double>(maxB) <= maxBlackWhite * maxW;
}

bool CTraceComputation::IsValidPdf417Trace(const cTrace& trace) {
  using S = CTraceValidationSettings;
  const double maxB = trace.m_usMaxBlack;
  const double minB = trace.m_usMinBlack;
  const double maxW = trace.m_usMaxWhite;
  const double minW = trace.m_usMinWhite;
  // The same widths as the PDF417 minimums in IsCandidateTrace, written here as literals.
  if (!(trace.m_usMaxBlack > 7 || trace.m_usMaxWhite > 3)) return false;
  if (trace.m_uiRunCount < S::c_uiPdf417MinTraceSize) return false;
  if (trace.m_uiTracedLength < S::c_uiPdf417MinTracePixels) return false;
  // A zero minimum or maximum only occurs with no finished run of that colour.
  if (minB == 0 || minW == 0 || maxW == 0) return false;
  // Blacks from 2 to 16 give 8, inside 6 to 23. IsCandidateTrace stops at 15, so a trace accepted
  // here can still fail there.
  const double blackRatio = maxB / minB;
  if (blackRatio < S::c_dPdf417MinBlackRatio || blackRatio > S::c_dPdf417MaxBlackRatio) return false;
  if (maxW / minW < S::c_dPdf417MinWhiteRatio) return false;
  const double blackWhite = maxB / maxW;
  return blackWhite >= S::c_dMinRatioBlackWhite_PDF417 &&
         blackWhite <= S::c_dMaxRatioBlackWhite_PDF417;
}

unsigned CTraceComputation::GetBlackPixelsOnSegment(const CImage& image, int x, int y,
                                                    unsigned steps,
                                                    const CBresenhamVector& vector) {
  const CRoi& roi = image.m_roi;
  auto insideRoi = [&](int64_t px, int64_t py) {
    return px >= roi.left && px <= roi.right && py >= roi.top && py <= roi.bottom &&
           px < image.m_iWidth && py < image.m_iHeight && px >= 0 && py >= 0;
  };
  // Tested before the casts below, which would turn a negative coordinate into a huge unsigned
  // one. An empty region, such as a default CRoi, gives 0.
  if (!insideRoi(x, y)) return 0;
  CImagePixel cursor(image, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
  unsigned count = 0;
  for (unsigned i = 0; i < steps; ++i) {
    // The region may be smaller than the image, so the walk needs its own end at the region's
    // border.
    if (!insideRoi(cursor.X(), cursor.Y())) break;
    // The start pixel is tested first and the position after the last move is not: 3 steps test
    // the start and the positions after the first two moves.
    if (cursor.IsBlack()) ++count;
    cursor.Move(vector.GetMove(i));  // a move leaving the image is not taken
  }
  return count;
}

}  // namespace tnbc
