#include "barcode/1d/reader/CBarcodeReader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "barcode/1d/BarcodeRecords.h"
#include "barcode/1d/reader/CNormalizedRunsComputation.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CHistogramBuilder.h"
#include "barcode/common/CQuadrilateralToRectangle.h"

namespace tnbc {

namespace {

bool Decoded(int status) { return status == kStatusOk || status == kStatusNoCheckCharacter; }

int Truncate(float v) { return static_cast<int>(v); }

bool InsideRoi(const CRoi& roi, float x, float y) {
  return x >= static_cast<float>(roi.left) && x <= static_cast<float>(roi.right) &&
         y >= static_cast<float>(roi.top) && y <= static_cast<float>(roi.bottom);
}

}  // namespace

int CBarcodeReader::DecodeTraceRuns(const cTrace& trace, c1DBarcodeScanner& scanner,
                                    cBarcode& barcode) {
  const unsigned count = trace.m_pRuns != nullptr ? trace.m_uiRunCount : 0;
  barcode.runs.Resize(count);
  const CNormalizedRunsComputation computation(trace.m_pRuns, count, trace.m_ucFirstColour == 0,
                                               trace.m_usMaxWhite, trace.m_usMaxBlack);
  computation.ComputeNormalizedRuns(barcode.runs, CHistogramThresholder1(), CClusterRange1());
  int status = scanner.decoders.DecodeBarcode(barcode, true);
  if (Decoded(status)) return status;

  for (unsigned i = 0; i < count; i += 2) {
    if (barcode.runs.digits[i] == '2') barcode.runs.digits[i] = '3';
  }
  status = scanner.decoders.DecodeBarcode(barcode, true);
  if (Decoded(status)) return status;

  CResult kept;
  kept.SetText(barcode.result.GetText(), std::strlen(barcode.result.GetText()));
  const int narrowed = DecodeBinarizedNormalizedRuns(barcode, scanner);
  if (narrowed == kStatusOk) return kStatusOk;
  barcode.result.SetText(kept.GetText(), std::strlen(kept.GetText()));
  return narrowed == 11 ? status : narrowed;
}

int CBarcodeReader::DecodeBinarizedNormalizedRuns(cBarcode& barcode,
                                                  const c1DBarcodeScanner& scanner) const {
  if ((scanner.typeMask & c_uiNarrowableTypes) == 0) return 11;
  for (unsigned i = 1; i < barcode.runs.count; ++i) {
    if (barcode.runs.digits[i] >= '2') barcode.runs.digits[i] = '1';
  }
  const int status = scanner.decoders.DecodeBarcode(barcode, true);
  if (!Decoded(status)) return status;
  switch (barcode.type) {
    case Industrial2Of5:
    case Code39:
    case Codabar:
      return kStatusOk;
    case Interleaved2Of5:
      return scanner.validCount == 0 ? kStatusOk : kStatusNoValidDecode;
    default:
      return kStatusNoValidDecode;
  }
}

bool CBarcodeReader::ComputeTraceFromHisto(cTrace& trace, const CHistogram& profile,
                                           unsigned minBlack) {
  const uint32_t columns = profile.GetBinCount();
  const uint32_t* counts = profile.GetBins();
  if (columns == 0 || trace.m_pRuns == nullptr) return false;
  uint32_t first = 0;
  while (first < columns && counts[first] < minBlack) ++first;
  if (first == columns) return false;
  uint32_t last = columns - 1;
  while (last >= 1 && counts[last] < minBlack) --last;
  if (!(last > first + 13) || !(2 * (last - first) > columns)) return false;

  trace.m_uiRunCount = 0;
  trace.m_ucFirstColour = 0;
  trace.ResetStatistics();
  const auto append = [&trace](uint32_t length, bool black) {
    if (trace.m_uiRunCount >= trace.m_uiCapacity) return false;
    const uint16_t run = static_cast<uint16_t>(std::min<uint32_t>(length, 0xFFFF));
    trace.m_pRuns[trace.m_uiRunCount++] = run;
    if (black) {
      trace.m_usMinBlack = std::min(trace.m_usMinBlack, run);
      trace.m_usMaxBlack = std::max(trace.m_usMaxBlack, run);
    } else {
      trace.m_usMinWhite = std::min(trace.m_usMinWhite, run);
      trace.m_usMaxWhite = std::max(trace.m_usMaxWhite, run);
    }
    return true;
  };
  bool black = true;
  uint32_t length = 1;
  for (uint32_t x = first + 1; x <= last; ++x) {
    const bool columnBlack = counts[x] >= minBlack;
    if (columnBlack == black) {
      ++length;
    } else {
      if (!append(length, black)) return false;
      black = columnBlack;
      length = 1;
    }
  }
  if (!append(length, black)) return false;
  return trace.m_uiRunCount >= 13;
}

int CBarcodeReader::DecodeUsingHistogram(const CImage& image, const c1DBarcodeScanner& scanner,
                                         cBarcode& barcode, float factor) const {
  const CBarcodePosition& p = barcode.position;
  const CRoi& roi = image.m_roi;
  if (!InsideRoi(roi, p.x1, p.y1) || !InsideRoi(roi, p.x2, p.y2) ||
      !InsideRoi(roi, p.x3, p.y3) || !InsideRoi(roi, p.x4, p.y4)) {
    barcode.result.EmptyText();
    return kStatusReadFailed;
  }
  const int x0 = Truncate(p.x1), y0 = Truncate(p.y1), x1 = Truncate(p.x2), y1 = Truncate(p.y2);
  const int x2 = Truncate(p.x3), y2 = Truncate(p.y3), x3 = Truncate(p.x4), y3 = Truncate(p.y4);
  const int top = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  const int bottom = std::max(std::abs(x3 - x2), std::abs(y3 - y2));
  const int left = std::max(std::abs(x3 - x0), std::abs(y3 - y0));
  const int right = std::max(std::abs(x2 - x1), std::abs(y2 - y1));
  const float scaledWidth = static_cast<float>(top + bottom) * factor * 0.5f + 0.5f;
  if (!(scaledWidth >= 0.0f && scaledWidth < 1.0e6f)) {
    barcode.result.EmptyText();
    return kStatusReadFailed;
  }
  const int W = static_cast<int>(scaledWidth);
  const int H = static_cast<int>((left + right) * 0.5 + 0.5);
  if (!(static_cast<float>(W) >= 13.0f * factor) || H < 30 ||
      !(static_cast<float>(H) * factor <= static_cast<float>(W))) {
    barcode.result.EmptyText();
    return kStatusReadFailed;
  }

  CImage rectified(W, H, false);
  CQuadrilateralToRectangle::GetRectangleImage(rectified, image, p);
  CHistogram profile(static_cast<uint32_t>(W));
  CHistogramBuilder::ComputeHisto(rectified, profile, true);

  const uint8_t polarity = barcode.polarity;
  if (polarity == 2) barcode.polarity = 1;
  cTrace trace(barcode.directions, W, W);
  bool decoded = false;
  for (int k = 2; k < H && !decoded; ++k) {
    if (!ComputeTraceFromHisto(trace, profile, static_cast<unsigned>(k))) continue;
    barcode.runs.Resize(trace.m_uiRunCount);
    const CNormalizedRunsComputation computation(trace.m_pRuns, trace.m_uiRunCount, true,
                                                 trace.m_usMaxWhite, trace.m_usMaxBlack);
    const CHistogramThresholder1 t1;
    const CHistogramThresholder2 t2;
    const CHistogramThresholder3 t3;
    const CClusterRange1 r1;
    const CClusterRange2 r2;
    const CClusterRange3 r3;
    const CHistogramThresholder* thresholders[3] = {&t1, &t2, &t3};
    const CClusterRange* ranges[3] = {&r1, &r2, &r3};
    for (int attempt = 0; attempt < 3 && !decoded; ++attempt) {
      computation.ComputeNormalizedRuns(barcode.runs, *thresholders[attempt], *ranges[attempt]);
      // 5014 reaches here only for Code 128 and Matrix 2 of 5, which do not count.
      if (scanner.decoders.DecodeBarcode(barcode, true) != kStatusOk) continue;
      const bool refused = scanner.rejectShortUnchecked != 0 && barcode.checked == 0 &&
                           std::strlen(barcode.result.GetText()) < 4;
      decoded = !refused;
    }
  }
  barcode.polarity = polarity;
  if (decoded) return kStatusOk;
  barcode.result.EmptyText();
  return kStatusReadFailed;
}

}  // namespace tnbc
