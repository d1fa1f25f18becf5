#include "barcode/1d/reader/CBarcodeReader.h"
#include "barcode/common/CBarcodeUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <emmintrin.h>

#include "barcode/1d/BarcodeRecords.h"
#include "barcode/1d/decoders/ErrorTolerantDecoding.h"
#include "barcode/1d/reader/CBarWalker.h"
#include "barcode/1d/reader/CCornerDetector1D.h"
#include "barcode/1d/reader/CNormalizedRunsComputation.h"
#include "barcode/1d/reader/CResultCandidates.h"
#include "barcode/1d/reader/FreshTrace.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CImagePixel.h"
#include "barcode/common/CQuadrilateralToRectangle.h"

namespace tnbc {

namespace {

// What the dispatch answers for a read it decoded, check character verified or not.
bool DecoderAnswered(int status) {
  return status == kStatusOk || status == kStatusNoCheckCharacter;
}

// Whether an attempt gave a reading. A Code 128 symbol always carries its check character:
// one whose check does not verify holds a wrong character (or misses one), so it is no
// reading, and the attempts go on as after any failed one.
bool Decoded(int status, const cBarcode& barcode) {
  if (status == kStatusOk) return true;
  return status == kStatusNoCheckCharacter && barcode.type != Code128;
}

int Truncate(float v) { return static_cast<int>(v); }

// Whether the ends that ran into the page's edge (before the first run, after the last) are
// ends the page may cut.
bool PageEdgesFit(const CBarcodeReader::PageEdges& edges, bool first, bool last) {
  if ((first && !edges.first) || (last && !edges.last)) return false;
  return (first ? 1 : 0) + (last ? 1 : 0) <= edges.count;
}

// An Interleaved 2 of 5 start and stop around one digit pair are easily found among the
// bars of other symbologies: a value of two digits whose check does not verify needs the
// whole standard quiet zone beside both ends.
bool TwoUncheckedDigits(const cBarcode& barcode) {
  return barcode.type == Interleaved2Of5 && barcode.checked == 0 &&
         std::strlen(barcode.result.GetText()) <= 2;
}

// What lies beside an end (CBarcodeReader::Apartness) in the samples away from it: next()
// gives 1 for one of the bars' colour, 0 for background and -1 past the page's edge.
// `clear` (when given) tells whether the whole zone was clear; `barsAt` (when given) receives,
// for more bars, the gap before them.
template <typename Next>
CBarcodeReader::Beside WhatLiesBesideEnd(Next next, const CBarcodeReader::Apartness& a,
                                         int end, bool* clear = nullptr,
                                         double* barsAt = nullptr) {
  using Beside = CBarcodeReader::Beside;
  constexpr int kMoreBars = 5;  // runs of three bars
  const auto cleared = [clear]() {
    if (clear != nullptr) *clear = true;
    return Beside::kApart;
  };
  if (clear != nullptr) *clear = false;
  // From the symbol's end on its own scale, which a bar cut thin leaves beyond its pixels.
  double gap = -a.lead[end];
  for (;;) {
    int sample = next();
    if (sample < 0) {
      return !a.fullQuietZones || gap >= a.zone ? Beside::kApart : Beside::kCrowded;
    }
    if (sample == 0) {
      if (++gap >= a.zone) return cleared();
      continue;
    }
    int64_t stretch = 1;
    while ((sample = next()) == 1) ++stretch;
    if (stretch <= a.speck && sample == 0) {
      gap += static_cast<double>(stretch) + 1.0;
      if (gap >= a.zone) return cleared();
      continue;
    }
    if (barsAt != nullptr) *barsAt = gap;
    // A mark: no more bars unless bars of the symbol's width follow it.
    const Beside mark = a.fullQuietZones ? Beside::kMark : Beside::kApart;
    if (sample < 0 || stretch < a.least || stretch > a.most) return mark;
    // The runs after this bar, from the background sample just read.
    int elements = 1;
    int colour = 0;
    int64_t run = 1;
    while (elements < kMoreBars) {
      sample = next();
      if (sample < 0) break;
      if (sample == colour) {
        if (++run > a.most) break;
        continue;
      }
      if (run < a.least) break;
      ++elements;
      colour = sample;
      run = 1;
    }
    return elements < kMoreBars ? mark : Beside::kCrowded;
  }
}

// Whether runs read from (startX, startY) on `image` can be looked up on `page`: there are
// runs, the start lies on the image and the page has its size.
bool RunsLieOnPage(const CImage& image, const CImage& page, int32_t startX, int32_t startY,
                   const uint16_t* runs, uint32_t count) {
  return runs != nullptr && count != 0 && image.Contains(startX, startY) &&
         page.m_iWidth == image.m_iWidth && page.m_iHeight == image.m_iHeight;
}

// Whether a walker's pixel has the bars' colour on `page` (black bars unless not).
auto BarColourOf(const CImage& page, bool barBlack) {
  return [&page, barBlack](const CBarWalker& at) {
    return ((page.RowAddress(at.Y())[at.X() >> 3] & (0x80u >> (at.X() & 7))) == 0) == barBlack;
  };
}

// Move k of a vector's cyclic table.
CImagePixel::MOVE MoveAt(const CBresenhamVector& vector, uint64_t k) {
  return vector.GetMove(static_cast<unsigned>(k % CBresenhamVector::c_uiMovesCount));
}

// The lines beside an end of a symbol in `area` (P0 to P1 its top side, P3 to P2 its
// bottom): from the end's pixel `at`, a few elements (`element` pixels each: eight, staying
// two inside the area) along the bars to either side (vectors 1 and 3), where the line still
// crosses the end bar (a pixel of the bars' colour there or within two elements looking back
// into the symbol along `behind`); a line that does not lies beyond the symbol's bars.
// visit(the shifted point) for each: false as soon as a visit answers false.
template <typename BarColour, typename Visit>
bool EachLineBesideEnd(const CBarWalker& at, const CBarcodePosition& area,
                       const CBresenhamFourVectors& vectors, const CBresenhamVector& behind,
                       int64_t element, BarColour barColour, Visit visit) {
  const float ax = area.x2 - area.x1, ay = area.y2 - area.y1;
  const float bx = area.x3 - area.x4, by = area.y3 - area.y4;
  const float cx = (area.x1 + area.x2 + area.x3 + area.x4) / 4;
  const float cy = (area.y1 + area.y2 + area.y3 + area.y4) / 4;
  // How far (px, py) lies inside the side from (x0, y0) along (dx, dy), on the centre's side.
  const auto inside = [](double px, double py, double x0, double y0, double dx, double dy,
                         double qx, double qy) {
    const double length = std::hypot(dx, dy);
    if (!(length > 0.0)) return 0.0;
    const double d = (dx * (py - y0) - dy * (px - x0)) / length;
    return dx * (qy - y0) - dy * (qx - x0) < 0 ? -d : d;
  };
  const double room[2] = {inside(at.X(), at.Y(), area.x1, area.y1, ax, ay, cx, cy),
                          inside(at.X(), at.Y(), area.x4, area.y4, bx, by, cx, cy)};
  const int64_t slack = 2 * element;
  for (int side = 0; side < 2; ++side) {
    const double offset = std::min<double>(8.0 * element, room[side] - 2.0 * element);
    if (!(offset >= 2.0 * element)) continue;
    const CBresenhamVector& along = vectors[side == 0 ? 1 : 3];
    CBarWalker shifted = at;
    bool placed = true;
    for (int64_t k = 0; k < static_cast<int64_t>(offset) && placed; ++k) {
      placed = shifted.Step(MoveAt(along, static_cast<uint64_t>(k)));
    }
    if (!placed) continue;
    bool crosses = barColour(shifted);
    CBarWalker back = shifted;
    for (int64_t i = 1; i <= slack && !crosses; ++i) {
      if (!back.Step(MoveAt(behind, static_cast<uint64_t>(i)))) break;
      crosses = barColour(back);
    }
    if (crosses && !visit(shifted)) return false;
  }
  return true;
}

bool InsideRoi(const CRoi& roi, float x, float y) {
  return x >= static_cast<float>(roi.left) && x <= static_cast<float>(roi.right) &&
         y >= static_cast<float>(roi.top) && y <= static_cast<float>(roi.bottom);
}

bool InsideRoi(const CRoi& roi, int64_t x, int64_t y) {
  return x >= roi.left && x <= roi.right && y >= roi.top && y <= roi.bottom;
}

// left <= x < right, top <= y < bottom: the walkers' bounds.
bool InsideWalkBounds(const CRoi& roi, int64_t x, int64_t y) {
  return x >= roi.left && x < roi.right && y >= roi.top && y < roi.bottom;
}

// The steps of CImagePixel's eight directions (y growing downwards).
constexpr int kStepX[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kStepY[8] = {0, 1, 1, 1, 0, -1, -1, -1};

// Empties a trace before a walk; its first run has the bars' colour.
void StartTrace(cTrace& trace, bool lightBars) {
  trace.m_uiTracedLength = 0;
  trace.m_uiRunCount = 0;
  trace.ResetStatistics();
  trace.m_ucFirstColour = lightBars ? 1 : 0;
}

// Appends a run (saturated to 16 bits) to a trace and widens its colour's bounds.
void AppendRun(cTrace& trace, uint32_t length, bool black) {
  const uint16_t run = static_cast<uint16_t>(std::min<uint32_t>(length, 0xFFFF));
  trace.m_pRuns[trace.m_uiRunCount++] = run;
  if (black) {
    trace.m_usMinBlack = std::min(trace.m_usMinBlack, run);
    trace.m_usMaxBlack = std::max(trace.m_usMaxBlack, run);
  } else {
    trace.m_usMinWhite = std::min(trace.m_usMinWhite, run);
    trace.m_usMaxWhite = std::max(trace.m_usMaxWhite, run);
  }
}

// A run past its limit ends the walk: a space there is the quiet zone; an over-long bar
// takes the space before it off too. kStatusOk when the trace stands.
int32_t EndAtOverLongRun(cTrace& trace, bool black, bool barBlack) {
  if (black == barBlack) {
    if (trace.m_uiRunCount < 2) return kStatusTraceNotPlaced;
    --trace.m_uiRunCount;
  }
  return kStatusOk;
}

// The walk leaves its bounds in a run: a space closes the trace when a run came before it;
// a bar is kept when three runs came before it. kStatusOk when the trace stands.
int32_t EndAtWalkBounds(cTrace& trace, uint32_t length, bool black, bool barBlack) {
  if (black != barBlack) {
    if (trace.m_uiRunCount == 0) return kStatusRegionEdge;
  } else {
    if (trace.m_uiRunCount < 3) return kStatusRegionEdge;
    AppendRun(trace, length, black);
  }
  return kStatusOk;
}

// The share of the area's extent across its bars (along its side P0 -> P1) that the corners
// `inner` cover.
double ShareAcrossBars(const CBarcodePosition& area, const CBarcodePosition& inner) {
  const double ux = static_cast<double>(area.x2) - area.x1;
  const double uy = static_cast<double>(area.y2) - area.y1;
  const double length = std::hypot(ux, uy);
  if (!(length > 0.0)) return 0.0;
  const auto span = [&](const CBarcodePosition& q, double& low, double& high) {
    const double xs[4] = {q.x1, q.x2, q.x3, q.x4}, ys[4] = {q.y1, q.y2, q.y3, q.y4};
    low = HUGE_VAL;
    high = -HUGE_VAL;
    for (int k = 0; k < 4; ++k) {
      const double t = (xs[k] * ux + ys[k] * uy) / length;
      low = std::min(low, t);
      high = std::max(high, t);
    }
  };
  double a0, a1, b0, b1;
  span(area, a0, a1);
  span(inner, b0, b1);
  if (!(a1 > a0)) return 0.0;
  return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)) / (a1 - a0);
}

}  // namespace

void ComputeRunStatistics(cTrace& trace, bool firstRunBlack) {
  trace.ResetStatistics();
  if (trace.m_pRuns == nullptr) return;
  for (uint32_t i = 0; i < trace.m_uiRunCount; ++i) {
    const uint16_t run = trace.m_pRuns[i];
    const bool black = (i % 2 == 0) == firstRunBlack;
    if (black) {
      trace.m_usMinBlack = std::min(trace.m_usMinBlack, run);
      trace.m_usMaxBlack = std::max(trace.m_usMaxBlack, run);
    } else {
      trace.m_usMinWhite = std::min(trace.m_usMinWhite, run);
      trace.m_usMaxWhite = std::max(trace.m_usMaxWhite, run);
    }
  }
}

int CBarcodeReader::DecodeTraceRuns(const cTrace& trace, c1DBarcodeScanner& scanner,
                                    cBarcode& barcode) {
  const unsigned count = trace.m_pRuns != nullptr ? trace.m_uiRunCount : 0;
  barcode.runs.Resize(count);
  const CNormalizedRunsComputation computation(trace.m_pRuns, count, trace.m_ucFirstColour == 0,
                                               trace.m_usMaxWhite, trace.m_usMaxBlack);
  computation.ComputeNormalizedRuns(barcode.runs, CHistogramThresholder1(), CClusterRange1());
  int status = scanner.decoders.DecodeBarcode(barcode, true);
  if (Decoded(status, barcode)) return status;

  for (unsigned i = 0; i < count; i += 2) {
    if (barcode.runs.digits[i] == '2') barcode.runs.digits[i] = '3';
  }
  status = scanner.decoders.DecodeBarcode(barcode, true);
  if (Decoded(status, barcode)) return status;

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
  if (!DecoderAnswered(status)) return status;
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
    AppendRun(trace, length, black);
    return true;
  };
  // The columns first .. last as bits (bit j of a word: column x + j is a bar), 64 at a
  // time, four compared at once; the runs are the stretches of equal bits.
  const auto word = [&](uint32_t x, uint32_t n) {
    uint64_t bits = 0;
    uint32_t j = 0;
    if (minBlack - 1 <= 0x7FFFFFFEu) {
      const __m128i below = _mm_set1_epi32(static_cast<int32_t>(minBlack - 1));
      for (; j + 4 <= n; j += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + x + j));
        // Counts from 2^31 on compare as negative: they are bars whatever the threshold.
        const __m128i huge = _mm_srai_epi32(v, 31);
        v = _mm_or_si128(_mm_cmpgt_epi32(v, below), huge);
        bits |= static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(v))) << j;
      }
    }
    for (; j < n; ++j) bits |= static_cast<uint64_t>(counts[x + j] >= minBlack ? 1u : 0u) << j;
    return bits;
  };
  bool black = true;
  uint32_t length = 0;
  for (uint32_t x = first; x <= last;) {
    const uint32_t n = std::min<uint32_t>(64, last - x + 1);
    const uint64_t bits = word(x, n);
    uint32_t at = 0;
    while (at < n) {
      const uint64_t same = (black ? bits : ~bits) >> at;
      const uint32_t agree = ~same == 0 ? 64u - at : static_cast<uint32_t>(__builtin_ctzll(~same));
      const uint32_t taken = std::min(agree, n - at);
      length += taken;
      at += taken;
      if (at < n) {
        // Column x + at has the other colour.
        if (!append(length, black)) return false;
        black = !black;
        length = 0;
      }
    }
    x += n;
  }
  if (!append(length, black)) return false;
  return trace.m_uiRunCount >= 13;
}

void CBarcodeReader::ComputeRectifiedColumnProfile(const CImage& source, const CBarcodePosition& p, int W, int H,
                                                   uint32_t* columns) {
  if (W <= 0 || H <= 0) return;
  if (source.m_iWidth <= 0 || source.m_iHeight <= 0) {
    // Nothing is sampled: the new image stays black.
    for (int j = 0; j < W; ++j) columns[j] += static_cast<uint32_t>(H);
    return;
  }
  // The sample points of GetRectangleImage (CQuadrilateralToRectangle::ForEachSample: the
  // same single-precision steps in the same order within each row); a 0 bit is black. The
  // rows do not depend on each other, so four of them are walked together.
  const int sw = source.m_iWidth, sh = source.m_iHeight;
  const float h = static_cast<float>(H);
  const float w = static_cast<float>(W);
  const float dlx = (p.x4 - p.x1) / h, dly = (p.y4 - p.y1) / h;
  const float drx = (p.x3 - p.x2) / h, dry = (p.y3 - p.y2) / h;
  std::vector<float> startX(static_cast<size_t>(H)), startY(static_cast<size_t>(H));
  std::vector<float> stepX(static_cast<size_t>(H)), stepY(static_cast<size_t>(H));
  {
    float lx = p.x1, ly = p.y1, rx = p.x2, ry = p.y2;
    for (int i = 0; i < H; ++i) {
      startX[static_cast<size_t>(i)] = lx;
      startY[static_cast<size_t>(i)] = ly;
      stepX[static_cast<size_t>(i)] = (rx - lx) / w;
      stepY[static_cast<size_t>(i)] = (ry - ly) / w;
      lx += dlx;
      ly += dly;
      rx += drx;
      ry += dry;
    }
  }
  const auto black = [&](float x, float y) {
    const int px = CQuadrilateralToRectangle::SampleIndex(x, sw);
    const int py = CQuadrilateralToRectangle::SampleIndex(y, sh);
    return (source.RowAddress(py)[px >> 3] & (0x80u >> (px & 7))) == 0 ? 1u : 0u;
  };
  // Each lane adds and rounds as the single-precision scalar code does; SampleIndex per
  // lane: 0 unless t = v + 0.5 >= 0 (not a number included), size - 1 from size - 1 on,
  // else t truncated.
  const __m128 half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps();
  const __m128 highX = _mm_set1_ps(static_cast<float>(sw - 1));
  const __m128 highY = _mm_set1_ps(static_cast<float>(sh - 1));
  const __m128i lastX = _mm_set1_epi32(sw - 1), lastY = _mm_set1_epi32(sh - 1);
  const auto index = [&](__m128 v, __m128 high, __m128i last) {
    const __m128 t = _mm_add_ps(v, half);
    const __m128i above = _mm_castps_si128(_mm_cmpge_ps(t, high));
    const __m128i inside = _mm_castps_si128(_mm_cmpge_ps(t, zero));
    const __m128i truncated = _mm_cvttps_epi32(t);
    const __m128i limited = _mm_or_si128(_mm_and_si128(above, last), _mm_andnot_si128(above, truncated));
    return _mm_and_si128(inside, limited);
  };
  const unsigned char* data = source.m_pData;
  const ptrdiff_t stride = source.m_iStride;
  int i = 0;
  for (; i + 4 <= H; i += 4) {
    const size_t r = static_cast<size_t>(i);
    __m128 x = _mm_loadu_ps(&startX[r]), y = _mm_loadu_ps(&startY[r]);
    const __m128 sx = _mm_loadu_ps(&stepX[r]), sy = _mm_loadu_ps(&stepY[r]);
    alignas(16) int32_t px[4], py[4];
    for (int j = 0; j < W; ++j) {
      _mm_store_si128(reinterpret_cast<__m128i*>(px), index(x, highX, lastX));
      _mm_store_si128(reinterpret_cast<__m128i*>(py), index(y, highY, lastY));
      uint32_t count = 0;
      for (int l = 0; l < 4; ++l) {
        const unsigned char* row = data + static_cast<ptrdiff_t>(sh - 1 - py[l]) * stride;  // bottom-up
        count += (row[px[l] >> 3] & (0x80u >> (px[l] & 7))) == 0 ? 1u : 0u;
      }
      columns[j] += count;
      x = _mm_add_ps(x, sx);
      y = _mm_add_ps(y, sy);
    }
  }
  for (; i < H; ++i) {
    const size_t r = static_cast<size_t>(i);
    float x = startX[r], y = startY[r];
    for (int j = 0; j < W; ++j) {
      columns[j] += black(x, y);
      x += stepX[r];
      y += stepY[r];
    }
  }
}

CBarcodeReader::WidenedProfile::WidenedProfile(const CImage& page, const CBarcodePosition& p,
                                               int W, int H, CReadingMemo* memo)
    : page_(page), p_(p), W_(W), H_(H), memo_(memo) {
  if (W > 0) {
    tx_ = (p.x2 - p.x1) / W;
    ty_ = (p.y2 - p.y1) / W;
    bx_ = (p.x3 - p.x4) / W;
    by_ = (p.y3 - p.y4) / W;
  }
}

void CBarcodeReader::WidenedProfile::Reach(int margin) {
  if (made_ && margin <= M_) return;
  // A detection that comes back to the same area of the unchanged page finds them kept.
  if (memo_ != nullptr) {
    const CReadingMemo::WidenedColumns* kept = memo_->FindWidenedProfile(page_, p_, W_, H_);
    if (kept != nullptr && kept->margin >= margin) {
      M_ = kept->margin;
      made_ = true;
      columns_ = kept->columns;
      dark_.clear();
      return;
    }
  }
  // Room for what later rules may ask beyond this one: a candidate's rules ask for margins
  // of one size.
  M_ = made_ ? std::max(margin, 2 * M_) : margin;
  made_ = true;
  dark_.clear();
  const float f = static_cast<float>(M_);
  const CBarcodePosition wide{p_.x1 - f * tx_, p_.y1 - f * ty_, p_.x2 + f * tx_, p_.y2 + f * ty_,
                              p_.x3 + f * bx_, p_.y3 + f * by_, p_.x4 - f * bx_, p_.y4 - f * by_};
  columns_.assign(static_cast<size_t>(W_ + 2 * M_), 0);
  ComputeRectifiedColumnProfile(page_, wide, W_ + 2 * M_, H_, columns_.data());
  if (memo_ != nullptr) memo_->AddWidenedProfile(page_, p_, W_, H_, M_, columns_);
}

bool CBarcodeReader::WidenedProfile::EndsOnPage(int j) const {
  const float c = static_cast<float>(j) + 0.5f;
  const float ends[4] = {p_.x1 + c * tx_, p_.y1 + c * ty_, p_.x4 + c * bx_, p_.y4 + c * by_};
  return ends[0] >= 0.0f && ends[0] < page_.m_iWidth && ends[1] >= 0.0f &&
         ends[1] < page_.m_iHeight && ends[2] >= 0.0f && ends[2] < page_.m_iWidth &&
         ends[3] >= 0.0f && ends[3] < page_.m_iHeight;
}

bool CBarcodeReader::WidenedProfile::OnPage(int j) const {
  // Each end of a column moves along a line as j grows, so the columns whose ends lie on
  // the page are those of one stretch: found once, outwards from one of the area's own.
  if (!boundsKnown_) {
    boundsKnown_ = true;
    int middle = W_ / 2;
    for (int k = 0; k < W_ && !EndsOnPage(middle); ++k) middle = k;
    onPageFirst_ = middle;
    onPageLast_ = middle - 1;
    if (EndsOnPage(middle)) {
      // No further than the page reaches (a rectified area's columns lie a pixel or less
      // apart).
      const int reach = W_ + 4 * std::max(page_.m_iWidth, page_.m_iHeight) + 8;
      onPageLast_ = middle;
      while (middle - onPageFirst_ < reach && EndsOnPage(onPageFirst_ - 1)) --onPageFirst_;
      while (onPageLast_ - middle < reach && EndsOnPage(onPageLast_ + 1)) ++onPageLast_;
    }
  }
  return j >= onPageFirst_ && j <= onPageLast_;
}

int CBarcodeReader::WidenedProfile::ColumnsOnPage(int from, int step, int most) const {
  if (most <= 0 || !OnPage(from)) return 0;
  const int64_t room =
      step < 0 ? int64_t{from} - onPageFirst_ + 1 : int64_t{onPageLast_} - from + 1;
  return static_cast<int>(std::min<int64_t>(most, room));
}

uint32_t CBarcodeReader::WidenedProfile::Dark(const uint32_t* counts, int first, int last,
                                              unsigned minBlack, bool barsTypical) const {
  // The attempts at one level ask alike.
  for (const DarkLevel& d : dark_) {
    if (d.counts == counts && d.first == first && d.last == last && d.minBlack == minBlack &&
        d.barsTypical == barsTypical) {
      return d.dark;
    }
  }
  spaces_.clear();
  bars_.clear();
  for (int j = first; j <= last; ++j) (counts[j] < minBlack ? spaces_ : bars_).push_back(At(j));
  const auto median = [](std::vector<uint32_t>& v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  const uint32_t typical = spaces_.empty() ? 0 : median(spaces_);
  const uint32_t barLevel =
      barsTypical && !bars_.empty() ? std::max<uint32_t>(minBlack, median(bars_)) : minBlack;
  const uint32_t dark = typical < barLevel ? typical + (barLevel - typical + 1) / 2 : barLevel;
  if (dark_.size() >= 4) dark_.erase(dark_.begin());
  dark_.push_back(DarkLevel{counts, first, last, minBlack, barsTypical, dark});
  return dark;
}

namespace {

// The first and last bar columns (minBlack black pixels or more) of a profile of W columns.
bool FindBarColumns(const CHistogram& read, int W, unsigned minBlack, int& first, int& last) {
  if (W <= 0 || read.GetBinCount() != static_cast<uint32_t>(W)) return false;
  const uint32_t* counts = read.GetBins();
  first = 0;
  while (first < W && counts[first] < minBlack) ++first;
  last = W - 1;
  while (last >= 1 && counts[last] < minBlack) --last;
  return first < W && last >= first;
}

// The columns that cover `pixels` page pixels along the top side of the area p (W columns):
// 0 when they are none or more than four times the area's.
int ColumnsFor(const CBarcodePosition& p, int W, double pixels) {
  const double top = std::hypot(static_cast<double>(p.x2) - p.x1, static_cast<double>(p.y2) - p.y1);
  if (!(top > 0.0)) return 0;
  const double q = std::ceil(std::max(pixels, 1.0) * W / top);
  return q >= 1.0 && q <= 4.0 * W ? static_cast<int>(q) : 0;
}

}  // namespace

double CBarcodeReader::ColumnsPerPixel(const CBarcodePosition& p, int W) {
  const double top = std::hypot(static_cast<double>(p.x2) - p.x1, static_cast<double>(p.y2) - p.y1);
  return top > 0.0 ? W / top : 1.0;
}

bool CBarcodeReader::ProfileHasQuietZones(const CImage& page, const CBarcodePosition& p,
                                          int W, int H, unsigned minBlack,
                                          const CHistogram& read, int64_t speck,
                                          int64_t quietPixels, PageEdges edges,
                                          bool lenient) {
  WidenedProfile widened(page, p, W, H);
  return ProfileHasQuietZones(widened, minBlack, read, speck, quietPixels, edges, lenient);
}

bool CBarcodeReader::ProfileHasQuietZones(WidenedProfile& widened, unsigned minBlack,
                                          const CHistogram& read, int64_t speck,
                                          int64_t quietPixels, PageEdges edges,
                                          bool lenient) {
  const int W = widened.Width();
  // The bar columns read, first to last (as the trace from the profile takes them).
  int first = 0, last = 0;
  if (widened.Height() <= 0 || !FindBarColumns(read, W, minBlack, first, last)) return false;
  // Q columns on either side cover the quiet zones' pixels, M columns room for a quiet zone
  // behind one mark (when lenient).
  const int Q = ColumnsFor(widened.Area(), W, static_cast<double>(quietPixels));
  if (Q == 0) return false;
  const int M = lenient ? 3 * Q : Q;
  // Columns that leave the page: the page may cut a quiet zone after more than half of it;
  // before that it leaves open whether the symbol goes on beyond the page (only the ends
  // `edges` allows may). A side with no more than half a quiet zone on the page is such an
  // end (or bars), whatever the columns hold.
  if (lenient) {
    const bool nearBefore = 2 * widened.ColumnsOnPage(first - 1, -1, M) <= Q;
    const bool nearAfter = 2 * widened.ColumnsOnPage(last + 1, 1, M) <= Q;
    if (!PageEdgesFit(edges, nearBefore, nearAfter)) return false;
  }
  widened.Reach(M);
  // Beside them, Q columns as clear as the symbol's spaces: below halfway from the spaces'
  // typical count (a mark across the area darkens every column alike) to the bars' level
  // (lenient: the bar columns' own typical count, as noise puts counts near minBlack into
  // quiet columns as well as spaces, while bars beyond an end are as dark as the symbol's).
  // Stretches of darker columns up to `speck` are specks; one longer mark (a pen stroke) is
  // passed over when Q clear columns follow it.
  const uint32_t dark = widened.Dark(read.GetBins(), first, last, minBlack, lenient);
  const int64_t speckColumns = lenient ? std::max<int64_t>(1, speck) : speck;
  enum Zone { kQuiet, kPageEdge, kBar };
  // From `from` on, away from the bars (step -1 or +1).
  const auto clear = [&](int from, int step) {
    int64_t stretch = 0;
    int quiet = 0;  // columns since the start or the mark
    bool marked = false;
    for (int k = 0; k < M; ++k) {
      const int j = from + k * step;
      if (lenient && !widened.OnPage(j)) return 2 * quiet > Q ? kQuiet : kPageEdge;
      if (widened.At(j) >= dark) {
        ++stretch;
        if (!lenient && stretch > speckColumns) return kBar;
      } else {
        if (stretch > speckColumns) {
          if (marked) return kBar;
          marked = true;
          quiet = 0;
        }
        stretch = 0;
      }
      if (stretch == 0 && ++quiet >= Q) return kQuiet;
      if (stretch > speckColumns && marked) return kBar;
    }
    return lenient ? kBar : kQuiet;
  };
  const Zone before = clear(first - 1, -1);
  const Zone after = clear(last + 1, 1);
  if (before == kBar || after == kBar) return false;
  return PageEdgesFit(edges, before == kPageEdge, after == kPageEdge);
}

bool CBarcodeReader::ProfileStandsApart(const CImage& page, const CBarcodePosition& p, int W,
                                        int H, unsigned minBlack, const CHistogram& read,
                                        const Apartness& apart) {
  WidenedProfile widened(page, p, W, H);
  return ProfileStandsApart(widened, minBlack, read, apart);
}

bool CBarcodeReader::ProfileStandsApart(WidenedProfile& widened, unsigned minBlack,
                                        const CHistogram& read, const Apartness& apart) {
  const int W = widened.Width();
  int first = 0, last = 0;
  if (widened.Height() <= 0 || !FindBarColumns(read, W, minBlack, first, last)) return false;
  // Room for the standard quiet zone and three bars beyond it (the runs' unit is a column).
  const double room = std::ceil(apart.zone + 5.0 * apart.most) + 1.0;
  if (!(room <= 4.0 * W)) return false;
  const int M = static_cast<int>(room);
  // The page's edge within the zone where it must lie whole, whatever the columns hold.
  if (apart.fullQuietZones &&
      (widened.ColumnsOnPage(first - 1, -1, M) < apart.zone ||
       widened.ColumnsOnPage(last + 1, 1, M) < apart.zone)) {
    return false;
  }
  widened.Reach(M);
  const uint32_t dark = widened.Dark(read.GetBins(), first, last, minBlack, false);
  // The columns away from the bars, as far as they lie on the page.
  const auto standsApart = [&](int from, int step) {
    return WhatLiesBesideEnd(
               [&, j = from]() mutable {
                 if (j < -M || j >= W + M || !widened.OnPage(j)) return -1;
                 const int sample = widened.At(j) >= dark ? 1 : 0;
                 j += step;
                 return sample;
               },
               apart, step < 0 ? 0 : 1) == Beside::kApart;
  };
  return standsApart(first - 1, -1) && standsApart(last + 1, 1);
}

void CBarcodeReader::MakeAttemptKey(std::string& key, const cBarcode& barcode) {
  key.clear();
  const uint32_t count = barcode.runs.digits != nullptr ? barcode.runs.count : 0;
  CReadingMemo::AppendValue(key, barcode.runs.digits != nullptr);
  CReadingMemo::AppendValue(key, count);
  if (count != 0) CReadingMemo::AppendBytes(key, barcode.runs.digits, count);
  CReadingMemo::AppendDecodeInputs(key, barcode);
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
  // Corners that fold the area far beyond the page would ask for a rectified image of
  // absurd size: such an area is no barcode.
  const int64_t pagePixels = static_cast<int64_t>(image.m_iWidth) * image.m_iHeight;
  if (static_cast<int64_t>(W) * H > 4 * pagePixels + (INT64_C(1) << 20)) {
    barcode.result.EmptyText();
    return kStatusReadFailed;
  }

  CHistogram profile(static_cast<uint32_t>(W));
  // The profile depends on the page and the area alone: one made for the same corners and
  // size on the unchanged page of this pass serves again.
  if (const std::vector<uint32_t>* kept = readings.FindProfile(image, p, W, H)) {
    uint32_t* bins = profile.GetBins();
    for (int j = 0; j < W; ++j) bins[j] += (*kept)[static_cast<size_t>(j)];
  } else {
    std::vector<uint32_t> columns(static_cast<size_t>(W), 0);
    ComputeRectifiedColumnProfile(image, p, W, H, columns.data());
    readings.AddProfile(image, p, W, H, columns.data());
    uint32_t* bins = profile.GetBins();
    for (int j = 0; j < W; ++j) bins[j] += columns[static_cast<size_t>(j)];
  }

  const uint8_t polarity = barcode.polarity;
  if (polarity == 2) barcode.polarity = 1;
  // The bar columns for k are those holding k black pixels or more: when no column holds
  // exactly k - 1, they and so the trace and every attempt on it are those of k - 1.
  std::vector<bool> held(static_cast<size_t>(H) + 1, false);
  for (uint32_t x = 0; x < profile.GetBinCount(); ++x) {
    const uint32_t c = profile.GetBins()[x];
    if (c <= static_cast<uint32_t>(H)) held[c] = true;
  }
  cTrace trace(barcode.directions, W, W);
  // Most attempts meet normalized runs and a detection state that an earlier attempt of
  // this retry met already; the decoders read nothing else, so what they left then is put
  // back instead of decoding again (up to c_uiMaxAttemptBytes of kept attempts).
  std::unordered_map<std::string, CReadingMemo::Decoded> attempts;
  size_t attemptBytes = 0;
  std::string key;
  // The columns beside the area on the pages the quiet zones and the bars beside them are
  // judged on, made once for all attempts when one first needs them.
  CReadingMemo* memo = readings.Active() ? &readings : nullptr;
  WidenedProfile besideOnQuietPage(QuietZonePage(image), p, W, H, memo);
  WidenedProfile besideOnScannedPage(ScannedPage(image), p, W, H, memo);
  const double pixel = ColumnsPerPixel(p, W);
  bool decoded = false;
  for (int k = 2; k < H && !decoded; ++k) {
    if (k > 2 && !held[static_cast<size_t>(k - 1)]) continue;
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
      int status = 0;
      if (readings.Active()) MakeAttemptKey(key, barcode);
      const auto found = readings.Active() ? attempts.find(key) : attempts.end();
      if (found != attempts.end()) {
        readings.CountReplay();
        found->second.Give(barcode);
        status = found->second.status;
      } else {
        status = scanner.decoders.DecodeBarcode(barcode, true);
        if (readings.Active()) {
          CReadingMemo::Decoded outcome;
          outcome.Take(status, barcode);
          const size_t size = 2 * key.size() + outcome.runs.size() + outcome.text.size() + 128;
          if (attemptBytes + size <= c_uiMaxAttemptBytes) {
            attemptBytes += size;
            attempts.emplace(key, std::move(outcome));
          }
        }
      }
      // 5014 reaches here only for Code 128 and Matrix 2 of 5, which do not count.
      if (status != kStatusOk) continue;
      const bool refused = scanner.rejectShortUnchecked != 0 && barcode.checked == 0 &&
                           std::strlen(barcode.result.GetText()) < 4;
      // Start and stop patterns occur inside symbols too: the bar columns read must have
      // quiet zones beside them on the page.
      if (refused || !RunsFitSymbology(barcode.type, trace.m_pRuns, trace.m_uiRunCount)) continue;
      if (!NeedsQuietZones(barcode.type)) {
        decoded = true;
        continue;
      }
      decoded = ProfileHasQuietZones(
                    besideOnQuietPage, static_cast<unsigned>(k), profile,
                    SpeckLength(trace.m_pRuns, trace.m_uiRunCount),
                    RunLimit(polarity == 2 ? barcode.meanBlack : barcode.meanWhite),
                    PageEdgesAllowed(barcode.type, trace.m_pRuns, trace.m_uiRunCount,
                                     barcode.reversed != 0),
                    LenientQuietZones(barcode.type)) &&
                (!StandsApart(barcode.type) ||
                 ProfileStandsApart(besideOnScannedPage, static_cast<unsigned>(k), profile,
                                    Apartness::Of(trace.m_pRuns, trace.m_uiRunCount,
                                                  TwoUncheckedDigits(barcode), pixel)));
    }
  }
  barcode.polarity = polarity;
  if (decoded) return kStatusOk;
  barcode.result.EmptyText();
  return kStatusReadFailed;
}

}  // namespace tnbc

// ---------------------------------------------------------------------------------------
// Reading along traces

namespace tnbc {

int32_t CBarcodeReader::RunLimit(double mean) {
  const double v = 3.5 * mean;
  if (!(v > 0.0)) return 0;
  return v >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(v);
}

double CBarcodeReader::LeftEdgeStepLimit(const cBarcode& barcode) {
  return 3.0 * std::max(barcode.meanBlack, barcode.meanWhite);
}

int32_t CBarcodeReader::FindLeftEdgePixel(const CImage& image, const cBarcode& barcode,
                                          cTrace& trace, const CBresenhamVector& forward,
                                          const CBresenhamVector& backward) {
  const CRoi& roi = image.m_roi;
  if (!InsideRoi(roi, static_cast<int64_t>(trace.m_iStartX), trace.m_iStartY) ||
      !image.Contains(trace.m_iStartX, trace.m_iStartY)) {
    return kStatusRegionEdge;
  }
  const bool barsBlack = barcode.polarity != 2;
  const double stepLimit = LeftEdgeStepLimit(barcode);
  CBarWalker cursor(image, trace.m_iStartX, trace.m_iStartY);
  unsigned steps = 0;
  while (cursor.IsBlack() != barsBlack) {
    // A step out of the image or out of the walk bounds fails alike.
    if (!cursor.Step(forward.GetMove(steps))) return kStatusTraceNotPlaced;
    ++steps;
    if (!(steps <= stepLimit)) return kStatusTraceNotPlaced;
    trace.m_iStartX = cursor.X();
    trace.m_iStartY = cursor.Y();
  }
  for (unsigned k = 0;; ++k) {
    CBarWalker next = cursor;
    if (!next.Step(backward.GetMove(k)) || next.IsBlack() != barsBlack) break;
    cursor = next;
  }
  trace.m_iStartX = static_cast<int32_t>(cursor.X());
  trace.m_iStartY = static_cast<int32_t>(cursor.Y());
  return kStatusOk;
}

int32_t CBarcodeReader::ReadTraceUntilQuietZone(cTrace& trace, const CImage& image,
                                                const CBresenhamVector& vector,
                                                int32_t blackLimit, int32_t whiteLimit,
                                                bool lightBars) {
  StartTrace(trace, lightBars);
  if (trace.m_pRuns == nullptr || !image.Contains(trace.m_iStartX, trace.m_iStartY)) {
    return kStatusRegionEdge;
  }
  const bool barBlack = !lightBars;
  const auto append = [&trace](uint32_t length, bool black) { AppendRun(trace, length, black); };
  CBarWalker cursor(image, trace.m_iStartX, trace.m_iStartY);
  const CImagePixel::MOVE* moves = vector.GetMoves();
  unsigned step = 0;  // the move table is read cyclically
  int32_t previousX = trace.m_iStartX, previousY = trace.m_iStartY;
  bool black = barBlack;  // colour of the current run
  uint32_t length = 0;
  for (;;) {
    if (cursor.IsBlack() == black) {
      ++length;
    } else {
      append(length, black);
      black = !black;
      trace.m_iEndX = previousX;
      trace.m_iEndY = previousY;
      length = 1;
    }
    const int64_t limit = black ? blackLimit : whiteLimit;
    if (static_cast<int64_t>(length) > limit) {
      const int32_t status = EndAtOverLongRun(trace, black, barBlack);
      if (status != kStatusOk) return status;
      break;
    }
    if (trace.m_uiRunCount >= trace.m_uiCapacity) return kStatusRegionEdge;
    previousX = cursor.X();
    previousY = cursor.Y();
    const bool moved = cursor.Step(moves[step]);
    if (++step == CBresenhamVector::c_uiMovesCount) step = 0;
    if (!moved) {
      trace.m_iEndX = previousX;
      trace.m_iEndY = previousY;
      const int32_t status = EndAtWalkBounds(trace, length, black, barBlack);
      if (status != kStatusOk) return status;
      break;
    }
    ++trace.m_uiTracedLength;
  }
  return trace.m_uiRunCount > 9 ? kStatusOk : kStatusTraceNotPlaced;
}

CBarcodeReader::TracePath::TracePath(const CImage& image, const CBresenhamVector& vector) {
  Make(image, vector);
}

void CBarcodeReader::TracePath::Make(const CImage& image, const CBresenhamVector& vector) {
  // A straight walk leaves the page within width + height steps.
  const size_t length = static_cast<size_t>(std::max(image.m_iWidth, 0)) +
                        static_cast<size_t>(std::max(image.m_iHeight, 0)) + 2;
  dx.resize(length);
  dy.resize(length);
  rowOffset.resize(length);
  const CImagePixel::MOVE* moves = vector.GetMoves();
  int32_t x = 0, y = 0;
  for (size_t k = 0; k < length; ++k) {
    dx[k] = x;
    dy[k] = y;
    rowOffset[k] = -static_cast<ptrdiff_t>(y) * image.m_iStride;  // rows are stored bottom-up
    const int d = static_cast<int>(moves[k % CBresenhamVector::c_uiMovesCount]) & 7;
    x += kStepX[d];
    y += kStepY[d];
  }
  // A move along the row keeps y: the pixels up to the next other move share a row and go
  // one way along it.
  stretchEnd.resize(length);
  for (size_t k = length; k-- > 0;) {
    stretchEnd[k] = k + 1 < length && dy[k + 1] == dy[k] ? stretchEnd[k + 1] : static_cast<uint32_t>(k + 1);
  }
}

namespace {

// The colours of a trace path's pixels, 1 for black, the first pixel in the most
// significant bit: up to 57 pixels at a time gathered a row stretch at a time, and kept
// until the walk passes them.
class PathBits {
 public:
  PathBits(const CImage& image, int64_t startX, int64_t startY, const CBarcodeReader::TracePath& path,
           size_t reachable)
      : row_(image.RowAddress(static_cast<int>(startY))), startX_(startX),
        rowBytes_((static_cast<int64_t>(image.m_iWidth) + 7) / 8), dx_(path.dx.data()),
        offsets_(path.rowOffset.data()), stretchEnd_(path.stretchEnd.data()), reachable_(reachable) {}

  bool Black(size_t i) { return (Word(i) >> 63) != 0; }

  // How many pixels from i on (i < reachable; at most cap, cap >= 1) have the colour.
  size_t Same(size_t i, bool black, size_t cap) {
    size_t n = 0;
    while (n < cap) {
      unsigned valid = 0;
      const uint64_t word = Word(i + n, &valid);
      const uint64_t other = black ? ~word : word;  // set where the colour changes
      const unsigned agree = other == 0 ? 64u : static_cast<unsigned>(__builtin_clzll(other));
      const size_t usable = std::min<size_t>(valid, cap - n);
      if (agree < usable) return n + agree;
      n += usable;
      if (i + n >= reachable_) break;
    }
    return n;
  }

 private:
  static constexpr unsigned kGather = 57;

  // The bits of pixels i, i + 1, ... (i < reachable), valid: how many are set right.
  uint64_t Word(size_t i, unsigned* valid = nullptr) {
    if (i < first_ || i >= first_ + count_) Gather(i);
    const unsigned skip = static_cast<unsigned>(i - first_);
    if (valid != nullptr) *valid = count_ - skip;
    return bits_ << skip;
  }

  // 8 bytes of the row from byte b on, most significant first (0 past the row's end).
  uint64_t Load(const unsigned char* row, int64_t b) const {
    if (b + 8 <= rowBytes_) {
      uint64_t v;
      std::memcpy(&v, row + b, 8);
      return __builtin_bswap64(v);
    }
    uint64_t v = 0;
    for (int64_t k = 0; k < 8; ++k) {
      v = (v << 8) | (b + k < rowBytes_ ? row[b + k] : 0u);
    }
    return v;
  }

  static uint64_t Reverse(uint64_t v) {
    v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
    v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
    v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
    return __builtin_bswap64(v);
  }

  void Gather(size_t i) {
    uint64_t word = 0;
    unsigned have = 0;
    size_t k = i;
    while (have < kGather && k < reachable_) {
      // The pixels k .. end - 1 share a row and step one way along it.
      const size_t end = std::min<size_t>(stretchEnd_[k], reachable_);
      const unsigned n = static_cast<unsigned>(std::min<size_t>(end - k, kGather - have));
      const int64_t x = startX_ + dx_[k];
      const unsigned char* row = row_ + offsets_[k];
      uint64_t bits;  // n bits, the first pixel the most significant
      if (n == 1) {
        bits = ((row[x >> 3] >> (7 - (x & 7))) & 1u) ^ 1u;
      } else if (dx_[k + 1] > dx_[k]) {
        bits = ~(Load(row, x >> 3) << (x & 7)) >> (64 - n);
      } else {
        const int64_t low = x - static_cast<int64_t>(n) + 1;
        const uint64_t forward = ~(Load(row, low >> 3) << (low & 7)) >> (64 - n);
        bits = Reverse(forward) >> (64 - n);
      }
      word |= bits << (64 - have - n);
      have += n;
      k += n;
    }
    first_ = i;
    count_ = have;
    bits_ = word;
  }

  const unsigned char* row_;
  int64_t startX_;
  int64_t rowBytes_;
  const int32_t* dx_;
  const ptrdiff_t* offsets_;
  const uint32_t* stretchEnd_;
  size_t reachable_;
  size_t first_ = 0;
  unsigned count_ = 0;
  uint64_t bits_ = 0;
};

}  // namespace

const CBarcodeReader::TracePath& CBarcodeReader::PathFor(const CImage& image,
                                                         const CBresenhamVector& vector) {
  const CImagePixel::MOVE* moves = vector.GetMoves();
  constexpr size_t n = CBresenhamVector::c_uiMovesCount;
  ++pathClock_;
  KeptPath* oldest = nullptr;
  for (KeptPath& kept : paths_) {
    if (kept.width == image.m_iWidth && kept.height == image.m_iHeight &&
        kept.stride == image.m_iStride && std::equal(moves, moves + n, kept.moves)) {
      kept.used = pathClock_;
      return *kept.path;
    }
    if (oldest == nullptr || kept.used < oldest->used) oldest = &kept;
  }
  KeptPath* slot = oldest;
  if (paths_.size() < c_uiKeptPaths) {
    paths_.emplace_back();
    slot = &paths_.back();
  }
  if (slot->path == nullptr) {
    slot->path = std::make_unique<TracePath>(image, vector);
  } else {
    slot->path->Make(image, vector);
  }
  slot->width = image.m_iWidth;
  slot->height = image.m_iHeight;
  slot->stride = image.m_iStride;
  std::copy(moves, moves + n, slot->moves);
  slot->used = pathClock_;
  return *slot->path;
}

int32_t CBarcodeReader::ReadTraceAlongPath(cTrace& trace, const CImage& image,
                                           const TracePath& path,
                                           const CBresenhamVector& vector, int32_t blackLimit,
                                           int32_t whiteLimit, bool lightBars) {
  const int64_t sx = trace.m_iStartX, sy = trace.m_iStartY;
  if (trace.m_pRuns == nullptr || !image.Contains(trace.m_iStartX, trace.m_iStartY)) {
    return ReadTraceUntilQuietZone(trace, image, vector, blackLimit, whiteLimit, lightBars);
  }
  // The walk reads its start, then steps while the next pixel lies within the walk bounds;
  // along a straight line the pixels within them from pixel 1 on form a prefix.
  const CRoi& roi = image.m_roi;
  const int64_t left = std::max<int64_t>(0, roi.left), top = std::max<int64_t>(0, roi.top);
  const int64_t right = std::min<int64_t>(image.m_iWidth, roi.right);
  const int64_t bottom = std::min<int64_t>(image.m_iHeight, roi.bottom);
  const size_t length = path.dx.size();
  const auto inside = [&](size_t k) {
    const int64_t x = sx + path.dx[k], y = sy + path.dy[k];
    return x >= left && x < right && y >= top && y < bottom;
  };
  size_t reachable = 1;  // pixels 0 .. reachable - 1 are visited when the walk goes on
  if (length > 1 && inside(1)) {
    size_t low = 1, high = length;  // inside(low); the first pixel out lies in (low, high]
    while (high - low > 1) {
      const size_t mid = low + (high - low) / 2;
      if (inside(mid)) {
        low = mid;
      } else {
        high = mid;
      }
    }
    reachable = high;
  }
  if (reachable >= length) {
    return ReadTraceUntilQuietZone(trace, image, vector, blackLimit, whiteLimit, lightBars);
  }

  StartTrace(trace, lightBars);
  const bool barBlack = !lightBars;
  PathBits bits(image, sx, sy, path, reachable);
  const int32_t* dx = path.dx.data();
  const int32_t* dy = path.dy.data();
  // The walk a run at a time. Pixel i is reached after i steps: the walk's end and length
  // follow from the index. A run ends at the pixel before the one that starts the next (the
  // start for pixel 0). Within a run only its length changes, so of the checks made at each
  // of its pixels (the run's limit, then the capacity, then the walk bounds) the first to
  // fail decides.
  bool ended = false;
  size_t endIndex = 0;
  size_t i = 0;
  const auto finish = [&](int32_t status) {
    if (ended) {
      trace.m_iEndX = static_cast<int32_t>(sx + dx[endIndex]);
      trace.m_iEndY = static_cast<int32_t>(sy + dy[endIndex]);
    }
    trace.m_uiTracedLength = static_cast<uint32_t>(i);
    return status;
  };
  bool black = barBlack;  // colour of the current run
  size_t start = 0;       // its first pixel
  if (bits.Black(0) != barBlack) {
    AppendRun(trace, 0, barBlack);
    black = !barBlack;
    ended = true;
    endIndex = 0;
  }
  for (;;) {
    // A limit below 0 acts as 0: the run's first pixel is over it.
    const int64_t limit = std::max<int64_t>(0, black ? blackLimit : whiteLimit);
    // The run's pixels as far as they matter: one past its limit, or up to the bounds.
    const size_t toBounds = reachable - start;
    const bool limited = limit < static_cast<int64_t>(toBounds);
    const size_t cap = limited ? static_cast<size_t>(limit) + 1 : toBounds;
    const size_t length = bits.Same(start, black, cap);
    if (length == cap && limited) {
      // Over-long at its pixel limit (unless the capacity fails at the run's first pixel).
      if (limit != 0 && trace.m_uiRunCount >= trace.m_uiCapacity) {
        i = start;
        return finish(kStatusRegionEdge);
      }
      i = start + static_cast<size_t>(limit);
      const int32_t status = EndAtOverLongRun(trace, black, barBlack);
      if (status != kStatusOk) return finish(status);
      break;
    }
    if (trace.m_uiRunCount >= trace.m_uiCapacity) {
      i = start;
      return finish(kStatusRegionEdge);
    }
    if (length == cap) {
      // The run reaches the last pixel the walk gets to.
      i = reachable - 1;
      ended = true;
      endIndex = i;
      const int32_t status = EndAtWalkBounds(trace, static_cast<uint32_t>(length), black, barBlack);
      if (status != kStatusOk) return finish(status);
      break;
    }
    // The next pixel has the other colour: the run is complete.
    AppendRun(trace, static_cast<uint32_t>(length), black);
    start += length;
    black = !black;
    ended = true;
    endIndex = start - 1;
  }
  finish(kStatusOk);
  return trace.m_uiRunCount > 9 ? kStatusOk : kStatusTraceNotPlaced;
}

int32_t CBarcodeReader::ReadTraceKept(cTrace& trace, const CImage& image, const TracePath& path,
                                      const CBresenhamVector& vector, int32_t blackLimit,
                                      int32_t whiteLimit, bool lightBars) {
  if (!readings.Active() || trace.m_pRuns == nullptr ||
      !image.Contains(trace.m_iStartX, trace.m_iStartY)) {
    return ReadTraceAlongPath(trace, image, path, vector, blackLimit, whiteLimit, lightBars);
  }
  CReadingMemo::TraceInputs inputs;
  inputs.x = trace.m_iStartX;
  inputs.y = trace.m_iStartY;
  inputs.blackLimit = blackLimit;
  inputs.whiteLimit = whiteLimit;
  inputs.capacity = trace.m_uiCapacity;
  inputs.lightBars = lightBars;
  if (const CReadingMemo::TraceOutcome* kept = readings.FindTrace(inputs)) {
    readings.CountReplay();
    trace.m_uiTracedLength = kept->tracedLength;
    trace.m_uiRunCount = kept->runCount;
    if (kept->runCount != 0) {
      std::memcpy(trace.m_pRuns, kept->runs, kept->runCount * sizeof(uint16_t));
    }
    trace.m_usMinWhite = kept->minWhite;
    trace.m_usMaxWhite = kept->maxWhite;
    trace.m_usMinBlack = kept->minBlack;
    trace.m_usMaxBlack = kept->maxBlack;
    trace.m_ucFirstColour = kept->firstColour;
    if (kept->ended) {
      trace.m_iEndX = kept->endX;
      trace.m_iEndY = kept->endY;
    }
    return kept->status;
  }
  // The walk sets the trace's end only when a run ended: a start outside any page marks
  // an end left as it was.
  const int32_t endX = trace.m_iEndX, endY = trace.m_iEndY;
  trace.m_iEndX = INT32_MIN;
  trace.m_iEndY = INT32_MIN;
  const int32_t status = ReadTraceAlongPath(trace, image, path, vector, blackLimit, whiteLimit, lightBars);
  CReadingMemo::TraceOutcome outcome;
  outcome.ended = trace.m_iEndX != INT32_MIN || trace.m_iEndY != INT32_MIN;
  if (!outcome.ended) {
    trace.m_iEndX = endX;
    trace.m_iEndY = endY;
  }
  outcome.status = status;
  // The walk read the pixels of its steps and tried one step more.
  outcome.moves = trace.m_uiTracedLength >= CBresenhamVector::c_uiMovesCount
                      ? CBresenhamVector::c_uiMovesCount
                      : trace.m_uiTracedLength + 1;
  outcome.tracedLength = trace.m_uiTracedLength;
  outcome.runCount = trace.m_uiRunCount;
  outcome.runs = trace.m_pRuns;
  outcome.minWhite = trace.m_usMinWhite;
  outcome.maxWhite = trace.m_usMaxWhite;
  outcome.minBlack = trace.m_usMinBlack;
  outcome.maxBlack = trace.m_usMaxBlack;
  outcome.firstColour = trace.m_ucFirstColour;
  outcome.endX = trace.m_iEndX;
  outcome.endY = trace.m_iEndY;
  readings.AddTrace(inputs, outcome);
  return status;
}

bool CBarcodeReader::FindFirstPixelWithColor(const CImage& image, int32_t& x, int32_t& y,
                                             const CBresenhamVector& vector, unsigned maxSteps,
                                             bool black) {
  if (!image.Contains(x, y)) return false;
  CImagePixel cursor(image, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
  for (unsigned steps = 0; cursor.IsBlack() != black;) {
    if (!cursor.Move(vector.GetMove(steps))) return false;
    ++steps;
    x = static_cast<int32_t>(cursor.X());
    y = static_cast<int32_t>(cursor.Y());
    if (!InsideWalkBounds(image.m_roi, x, y) || steps > maxSteps) return false;
  }
  return true;
}

int64_t CBarcodeReader::SpeckLength(const uint16_t* runs, uint32_t count) {
  uint64_t bars = 0;
  for (uint32_t i = 0; i < count; i += 2) bars += runs[i];
  const uint64_t n = (count + 1) / 2;
  return n == 0 ? 0 : static_cast<int64_t>(bars / (3 * n));
}

bool CBarcodeReader::RunsHaveQuietZones(const CImage& image, const CImage& page, int32_t startX,
                                        int32_t startY, const uint16_t* runs, uint32_t count,
                                        const CBresenhamVector& forward,
                                        const CBresenhamVector& backward, int32_t blackLimit,
                                        int32_t whiteLimit, bool lightBars,
                                        const CBresenhamFourVectors* alongBars,
                                        const CBarcodePosition& area, PageEdges edges,
                                        uint64_t firstMove, bool lenient, Lines lines) {
  if (!RunsLieOnPage(image, page, startX, startY, runs, count)) return false;
  if (lines == Lines::kBeside && alongBars == nullptr) return true;
  const auto barColour = BarColourOf(page, !lightBars);
  // The background's runs end a trace past the limit of their colour.
  const int64_t limit = std::max<int64_t>(0, lightBars ? blackLimit : whiteLimit);
  // Specks of the bars' colour, up to a third of the mean bar, are noise in a quiet zone.
  uint64_t pixels = 0;
  const int64_t speck = SpeckLength(runs, count);
  for (uint32_t i = 0; i < count; ++i) pixels += runs[i];
  // Specks: stretches up to `speck` pixels (one pixel at least, the least a bar can be),
  // while they cover less than a quarter of the pixels walked; bars beyond a symbol's end
  // cover about half. From the cursor on along the vector (table position `move` first):
  // quiet after more than `limit` pixels of background (specks included) before a bar, or
  // after more than half as many up to the walk bounds (the page may cut a quiet zone); the
  // page's edge before that leaves it open whether the symbol goes on beyond it.
  enum Zone { kQuiet, kPageEdge, kBar };
  const int64_t speckPixels = lenient ? std::max<int64_t>(1, speck) : speck;
  // One mark wider than a speck (a pen stroke across the quiet zone) is passed over when
  // a whole quiet zone follows it; bars beyond a symbol's end follow each other closer.
  const auto quiet = [&](CBarWalker cursor, const CBresenhamVector& vector, uint64_t move) {
    const auto step = [&]() { return cursor.Step(MoveAt(vector, move++)); };
    int64_t ink = 0;
    bool marked = false;
    for (int64_t background = 0;;) {
      if (!step()) {
        if (!lenient) return kQuiet;
        if (4 * ink >= background && ink != 0) return kBar;
        return 2 * background > limit ? kQuiet : kPageEdge;
      }
      if (barColour(cursor)) {
        int64_t stretch = 1;
        for (;;) {
          if (!step()) return !lenient ? kQuiet : marked ? kBar : kPageEdge;
          if (!barColour(cursor)) break;
          if (++stretch > speckPixels && !lenient) return kBar;
        }
        if (stretch > speckPixels) {
          if (!lenient || marked) return kBar;
          marked = true;
          ink = 0;
          background = 0;
        } else {
          ink += stretch;
          background += stretch;
        }
      }
      if (++background > limit) return !lenient || 4 * ink < background ? kQuiet : kBar;
    }
  };
  const bool ownLine = lines != Lines::kBeside;
  const CBarWalker start(image, startX, startY);
  Zone before = kQuiet;
  if (ownLine) {
    before = quiet(start, backward, 0);
    if (before == kBar) return false;
  }
  // The trace read its pixel k after the first k moves of its table: its last bar ends at
  // the pixel numbered by its runs' sum less one.
  CBarWalker end = start;
  for (uint64_t k = 0; k + 1 < pixels; ++k) {
    if (!end.Step(MoveAt(forward, firstMove + k))) return ownLine ? !lenient : true;
  }
  if (ownLine) {
    const Zone after = quiet(end, forward, firstMove + pixels - 1);
    if (after == kBar) return false;
    if (!PageEdgesFit(edges, before == kPageEdge, after == kPageEdge)) return false;
  }
  if (alongBars == nullptr || lines == Lines::kOwn) return true;
  // A symbol's end runs along its bars, and so does the quiet zone beside it. From a point
  // of the end a few elements away along the bars on either side (inside the area), where
  // that line still crosses the symbol's end bar, no bar may follow past two elements within
  // the quiet zone: a piece of a symbol cut off across its bars has more bars beside its
  // last one on one side.
  const int64_t element = static_cast<int64_t>((pixels + count - 1) / count);
  const int64_t slack = 2 * element;
  int64_t widest = 0;
  for (uint32_t i = 0; i < count; i += 2) widest = std::max<int64_t>(widest, runs[i]);
  const auto edge = [&](const CBarWalker& at, const CBresenhamVector& across,
                        const CBresenhamVector& behind) {
    return EachLineBesideEnd(at, area, *alongBars, behind, element, barColour,
                             [&](const CBarWalker& shifted) {
      // A stretch of the bars' colour longer than the symbol's widest bar runs along a bar
      // (a bearer bar or a border): that line tells nothing.
      CBarWalker cursor = shifted;
      int64_t stretch = barColour(shifted) ? 1 : 0;
      bool bar = false;
      for (int64_t i = 1; i <= limit + widest; ++i) {
        if (!cursor.Step(MoveAt(across, static_cast<uint64_t>(i)))) break;
        stretch = barColour(cursor) ? stretch + 1 : 0;
        if (stretch > widest) {
          bar = false;
          break;
        }
        if (stretch > speck && i > slack && i <= limit) bar = true;
        if (bar && stretch == 0) break;
      }
      return !bar;
    });
  };
  return edge(start, backward, forward) && edge(end, forward, backward);
}

CBarcodeReader::ColourWidths CBarcodeReader::WidthsOf(const uint16_t* runs, uint32_t count,
                                                     uint32_t first) {
  ColourWidths c;
  if (runs == nullptr || first >= count) return c;
  std::vector<uint16_t> widths;
  widths.reserve((count - first + 1) / 2);
  for (uint32_t i = first; i < count; i += 2) widths.push_back(runs[i]);
  std::sort(widths.begin(), widths.end());
  const double narrow = widths[widths.size() / 4];
  const double wide = widths[widths.size() - 1 - widths.size() / 10];
  c.middle = (narrow + wide) / 2.0;
  c.typicalWide = wide;
  double narrowSum = 0.0, wideSum = 0.0;
  uint32_t narrowCount = 0;
  for (uint16_t w : widths) {
    if (w > c.middle) {
      wideSum += w;
      ++c.wideCount;
    } else {
      narrowSum += w;
      ++narrowCount;
    }
  }
  c.count = static_cast<uint32_t>(widths.size());
  c.narrow = narrowSum / narrowCount;
  c.wide = c.wideCount != 0 ? wideSum / c.wideCount : c.narrow;
  return c;
}

bool CBarcodeReader::ColourWidths::TwoWidths() const {
  return wideCount != 0 && wide >= c_dLeastWideToNarrow * narrow;
}

namespace {

// Solves the n x n system a x = b (n <= 4, a kept in rows of 4) by elimination with partial
// pivoting: false when it is singular.
bool SolveSmall(double a[4][4], double b[4], int n, double x[4]) {
  for (int c = 0; c < n; ++c) {
    int pivot = c;
    for (int r = c + 1; r < n; ++r) {
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    }
    if (!(std::fabs(a[pivot][c]) > 1e-9)) return false;
    for (int k = 0; k < n; ++k) std::swap(a[c][k], a[pivot][k]);
    std::swap(b[c], b[pivot]);
    for (int r = c + 1; r < n; ++r) {
      const double f = a[r][c] / a[c][c];
      for (int k = c; k < n; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  for (int c = n - 1; c >= 0; --c) {
    double v = b[c];
    for (int k = c + 1; k < n; ++k) v -= a[c][k] * x[k];
    x[c] = v / a[c][c];
  }
  return true;
}

}  // namespace

CBarcodeReader::Module CBarcodeReader::ModuleOf(const uint16_t* runs, uint32_t count) {
  Module m;
  if (runs == nullptr || count == 0) return m;
  // Each run is narrow or wide (a colour without a second width: all narrow). The edges
  // between the runs lie at whole pixels: edge k at about a + X n + Y w + g s / 2, with n
  // and w the narrow and wide runs before it, X the module, Y the wide element, g how much
  // wider than drawn the bars are (s = -1 before a bar, +1 after one). Fitted to every edge
  // by least squares, the rounding of single runs to pixels evens out.
  double middle[2];
  for (uint32_t colour = 0; colour < 2; ++colour) {
    const ColourWidths c = WidthsOf(runs, count, colour);
    middle[colour] = c.TwoWidths() ? c.middle : HUGE_VAL;
  }
  // Columns: 1, n, w, s / 2; the wide column and the spread's are left out when they tell
  // nothing (no wide run, one run).
  double ata[4][4] = {}, atb[4] = {};
  double position = 0.0, narrow = 0.0, wide = 0.0;
  for (uint32_t k = 0; k <= count; ++k) {
    const double side = k < count && k % 2 == 0 ? -0.5 : 0.5;
    const double row[4] = {1.0, narrow, wide, side};
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) ata[i][j] += row[i] * row[j];
      atb[i] += row[i] * position;
    }
    if (k == count) break;
    position += runs[k];
    (runs[k] > middle[k % 2] ? wide : narrow) += 1.0;
  }
  // Tried with all four columns, then without the spread, without the wide column, with
  // neither.
  static constexpr int kColumns[4][4] = {{0, 1, 2, 3}, {0, 1, 2, -1}, {0, 1, 3, -1}, {0, 1, -1, -1}};
  for (const auto& columns : kColumns) {
    int n = 0;
    while (n < 4 && columns[n] >= 0) ++n;
    double a[4][4], b[4], x[4] = {};
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) a[i][j] = ata[columns[i]][columns[j]];
      b[i] = atb[columns[i]];
    }
    if (!SolveSmall(a, b, n, x) || !(x[1] > 0.0)) continue;
    double fit[4] = {};
    for (int i = 0; i < n; ++i) fit[columns[i]] = x[i];
    m.width = fit[1];
    m.growth = fit[3];
    // Where the fit puts the outer edges of the first and the last bar, against where the
    // runs end.
    const double first = fit[0] - 0.5 * fit[3];
    const double last = fit[0] + fit[1] * narrow + fit[2] * wide + 0.5 * fit[3];
    m.lead[0] = std::max(0.0, -first);
    m.lead[1] = std::max(0.0, last - position);
    return m;
  }
  // One run: its width.
  m.width = runs[0];
  return m;
}

CBarcodeReader::Apartness CBarcodeReader::Apartness::Of(const uint16_t* runs, uint32_t count,
                                                       bool fullQuietZones, double pixel) {
  Apartness a;
  if (runs == nullptr || count == 0) return a;
  // Ink spread or a threshold that widens the bars narrows every space by as much, the gap
  // to the next symbol's bars included; and each of the gap's two edges lies on the page's
  // pixels, half a pixel off at most.
  const Module m = ModuleOf(runs, count);
  a.zone = c_dStandardQuietZoneModules * m.width - std::max(0.0, m.growth) - pixel;
  a.pixel = pixel;
  a.lead[0] = m.lead[0];
  a.lead[1] = m.lead[1];
  a.least = 0.5 * m.width;
  a.most = 1.5 * *std::max_element(runs, runs + count);
  a.speck = SpeckLength(runs, count);
  a.fullQuietZones = fullQuietZones;
  return a;
}

bool CBarcodeReader::RunsStandApart(const CImage& image, const CImage& page, int32_t startX,
                                    int32_t startY, const uint16_t* runs, uint32_t count,
                                    const CBresenhamFourVectors& vectors,
                                    const CBarcodePosition& area, bool lightBars,
                                    uint64_t firstMove, bool fullQuietZones, Lines lines) {
  return RunsStandApart(image, page, startX, startY, runs, count, vectors, area, lightBars,
                        firstMove, Apartness::Of(runs, count, fullQuietZones), lines);
}

bool CBarcodeReader::RunsStandApart(const CImage& image, const CImage& page, int32_t startX,
                                    int32_t startY, const uint16_t* runs, uint32_t count,
                                    const CBresenhamFourVectors& vectors,
                                    const CBarcodePosition& area, bool lightBars,
                                    uint64_t firstMove, const Apartness& a, Lines lines) {
  return WhatLiesBeside(image, page, startX, startY, runs, count, vectors, area, lightBars,
                        firstMove, a, lines) == Beside::kApart;
}

CBarcodeReader::Beside CBarcodeReader::WhatLiesBeside(const CImage& image, const CImage& page,
                                                      int32_t startX, int32_t startY,
                                                      const uint16_t* runs, uint32_t count,
                                                      const CBresenhamFourVectors& vectors,
                                                      const CBarcodePosition& area,
                                                      bool lightBars, uint64_t firstMove,
                                                      const Apartness& a, Lines lines) {
  if (!RunsLieOnPage(image, page, startX, startY, runs, count)) return Beside::kMark;
  const auto barColour = BarColourOf(page, !lightBars);
  uint64_t pixels = 0;
  for (uint32_t i = 0; i < count; ++i) pixels += runs[i];
  const int64_t element = static_cast<int64_t>((pixels + count - 1) / count);
  // A pixel of a bar has more of it a few pixels along the bars to one side at least; a
  // speck of noise does not.
  const int64_t reach = std::max<int64_t>(2, element);
  const auto ofABar = [&](const CBarWalker& at) {
    if (!barColour(at)) return false;
    for (int side : {1, 3}) {
      CBarWalker along = at;
      bool placed = true;
      for (int64_t k = 0; k < reach && placed; ++k) {
        placed = along.Move(MoveAt(vectors[side], static_cast<uint64_t>(k)));
      }
      if (placed && barColour(along)) return true;
    }
    return false;
  };
  // Whether the lines a pixel to `reach` pixels along the bars from `at` meet, going along
  // `away` (table position `move` first) within the zone and three bars beyond it, a
  // stretch of the bars' colour longer than the widest run allows (a bar along the line).
  const int64_t span = static_cast<int64_t>(std::ceil(a.zone + 5.0 * a.most));
  const auto alongABar = [&](const CBarWalker& at, const CBresenhamVector& away,
                                 uint64_t move) {
    for (int side : {1, 3}) {
      CBarWalker line = at;
      for (int64_t d = 0; d < reach; ++d) {
        if (!line.Move(MoveAt(vectors[side], static_cast<uint64_t>(d)))) break;
        CBarWalker cursor = line;
        int64_t stretch = 0;
        for (int64_t i = 0; i < span; ++i) {
          if (!cursor.Move(MoveAt(away, move + static_cast<uint64_t>(i)))) break;
          stretch = barColour(cursor) ? stretch + 1 : 0;
          if (static_cast<double>(stretch) > a.most) return true;
        }
      }
    }
    return false;
  };
  // From a point of the end bar on a line: on along the line while the next pixel is still
  // the bar's, or back to the bar when the line meets it behind the point. The moves taken
  // along `away`.
  const auto toBarEnd = [&](CBarWalker& at, const CBresenhamVector& away,
                            const CBresenhamVector& behind) {
    uint64_t k = 0;
    if (barColour(at)) {
      for (int64_t i = 0; i < 4 * element; ++i) {
        CBarWalker next = at;
        if (!next.Move(MoveAt(away, k)) || !barColour(next)) break;
        at = next;
        ++k;
      }
    } else {
      for (int64_t i = 1; i <= 2 * element && !barColour(at); ++i) {
        if (!at.Move(MoveAt(behind, static_cast<uint64_t>(i)))) break;
      }
    }
    return k;
  };
  // From an end's last bar pixel on along `away` (table position `move` first), as far as
  // the page goes: the region read may end by the symbol. More bars that begin within a
  // pixel of the zone's end may be the gap's rounding: on a turned page its edges fall on
  // other pixels a pixel along the bars, and a line there with the zone clear tells.
  const auto fromEnd = [&](CBarWalker cursor, const CBresenhamVector& away,
                           const CBresenhamVector& behind, uint64_t move, int end) {
    const auto along = [&](CBarWalker from, uint64_t first, bool* clear, double* barsAt) {
      return WhatLiesBesideEnd(
          [&]() {
            if (!from.Move(MoveAt(away, first++))) return -1;
            return ofABar(from) ? 1 : 0;
          },
          a, end, clear, barsAt);
    };
    double barsAt = -HUGE_VAL;
    const Beside found = along(cursor, move, nullptr, &barsAt);
    if (found != Beside::kCrowded || !(barsAt >= a.zone - a.pixel)) return found;
    for (int side : {1, 3}) {
      CBarWalker line = cursor;
      if (!line.Move(MoveAt(vectors[side], 0))) continue;
      const uint64_t k = toBarEnd(line, away, behind);
      bool clear = false;
      along(line, move + k, &clear, nullptr);
      if (clear) return Beside::kApart;
    }
    return found;
  };
  // The trace's own line, and the lines beside the end along the bars (a trace that runs
  // out of the bars' height beyond the end misses what lies beside it): on those, from the
  // end bar's last pixel. The first line that does not stand apart tells.
  Beside found = Beside::kApart;
  const auto standsApart = [&](const CBarWalker& at, const CBresenhamVector& away,
                               const CBresenhamVector& behind, uint64_t move, int end) {
    if (lines != Lines::kBeside) found = fromEnd(at, away, behind, move, end);
    if (found != Beside::kApart) return false;
    if (lines == Lines::kOwn) return true;
    return EachLineBesideEnd(at, area, vectors, behind, element, barColour,
                             [&](CBarWalker shifted) {
      // From the end bar's last pixel on this line.
      const uint64_t k = toBarEnd(shifted, away, behind);
      found = fromEnd(shifted, away, behind, k, end);
      // A line that runs along a bearer bar or a border, a pixel or a few beside it, crosses
      // its edge again and again where the two are not quite parallel: the bars it finds
      // are that edge's steps, and the line tells nothing.
      if (found == Beside::kCrowded && alongABar(shifted, away, k)) found = Beside::kApart;
      return found == Beside::kApart;
    });
  };
  const CBarWalker start(image, startX, startY);
  if (!standsApart(start, vectors[2], vectors[0], 0, 0)) return found;
  CBarWalker end = start;
  for (uint64_t k = 0; k + 1 < pixels; ++k) {
    if (!end.Step(MoveAt(vectors[0], firstMove + k))) return Beside::kMark;
  }
  standsApart(end, vectors[0], vectors[2], firstMove + pixels - 1, 1);
  return found;
}

bool CBarcodeReader::LeavesOutOwnElements(const uint16_t* runs, uint32_t count, uint32_t first,
                                          uint32_t length) {
  if (runs == nullptr || length < 2 || first > count || length > count - first) return false;
  // The narrow class of each of the slice's colours: up to halfway to its wide runs.
  const ColourWidths bars = WidthsOf(runs + first, length, 0);
  const ColourWidths spaces = WidthsOf(runs + first, length, 1);
  const auto narrow = [](const ColourWidths& c, uint16_t run) {
    return c.TwoWidths() ? run <= c.middle : 4.0 * run <= 5.0 * c.narrow;
  };
  // The space beside the slice's end and the bar beyond it (at its start runs first - 1
  // and first - 2; at its end, first + length and the one after).
  const auto fits = [&](uint32_t space, uint32_t bar) {
    return narrow(spaces, runs[space]) && narrow(bars, runs[bar]);
  };
  return (first >= 2 && fits(first - 1, first - 2)) ||
         (first + length + 1 < count && fits(first + length, first + length + 1));
}

const CBarcodeReader::Apartness& CBarcodeReader::ApartnessOf(const uint16_t* runs,
                                                             uint32_t count,
                                                             bool fullQuietZones) const {
  // The traces across one symbol mostly read the same runs.
  KeptApartness& k = keptApartness_;
  if (!k.made || k.fullQuietZones != fullQuietZones || k.runs.size() != count ||
      !std::equal(k.runs.begin(), k.runs.end(), runs)) {
    k.made = true;
    k.fullQuietZones = fullQuietZones;
    k.runs.assign(runs, runs + count);
    k.apartness = Apartness::Of(runs, count, fullQuietZones);
  }
  return k.apartness;
}

bool CBarcodeReader::NeedsQuietZones(int32_t type) {
  // EAN-13, UPC-A and EAN-8 have their run counts and guards in the middle as well as at the
  // ends: no piece of another symbol holds them, and an add-on may follow at seven modules.
  return type != Ean13 && type != Upca && type != Ean8;
}

bool CBarcodeReader::HoldsWholeCode128Stop(const uint16_t* runs, uint32_t count,
                                           bool reversed) {
  static constexpr unsigned kStop[7] = {2, 3, 3, 1, 1, 1, 2};
  if (runs == nullptr || count < 7) return false;
  // The stop's runs in reading order.
  uint16_t stop[7];
  for (unsigned k = 0; k < 7; ++k) stop[k] = reversed ? runs[6 - k] : runs[count - 7 + k];
  double sum = 0.0;
  for (uint16_t r : stop) sum += r;
  const double module = sum / 13.0;
  if (!(module > 0.0)) return false;
  // Every edge between its elements within half a module of its place.
  double expected = 0.0, actual = 0.0;
  for (unsigned k = 0; k + 1 < 7; ++k) {
    expected += kStop[k] * module;
    actual += stop[k];
    if (std::fabs(actual - expected) > 0.5 * module) return false;
  }
  return true;
}

CBarcodeReader::PageEdges CBarcodeReader::PageEdgesAllowed(int32_t type, const uint16_t* runs,
                                                           uint32_t count, bool reversed) {
  // Code 39 has no check character: its stop and the quiet zone after it are the only proof
  // of its end, and a value needs both ends on the page. A Code 128 piece cut off by the
  // page's edge may end in runs that the error-tolerant route takes for a stop, after a
  // character that passes for the check: the page's edge may follow the stop's end only
  // when the runs there are a whole stop, the start's end in any case. Elsewhere the page
  // may cut one quiet zone, not both (a piece of a symbol between the page's edges).
  if (type == Code39) return PageEdges(0);
  if (type == Code128 && !HoldsWholeCode128Stop(runs, count, reversed)) {
    return PageEdges(1, !reversed, reversed);
  }
  return PageEdges(1);
}

bool CBarcodeReader::LenientQuietZones(int32_t type) {
  // The Interleaved 2 of 5 quiet zones keep their first, strict form (no mark in them, the
  // page's edge as good as a quiet zone): the other symbologies' form spares reads of
  // symbols with noise and pen strokes beside them, and the pieces of an Interleaved 2 of 5
  // it lets through are more than those of reads it spares.
  return type != Interleaved2Of5;
}

bool CBarcodeReader::StandsApart(int32_t type) {
  // Interleaved 2 of 5 has its start and stop inside its digit pairs, and BCD Matrix its
  // start and stop inside those of an Interleaved 2 of 5 or the characters of a Codabar:
  // a piece of such a symbol beside a white mark holds them. (BCD Matrix has no quiet zone
  // of its own in the standards: Interleaved 2 of 5's serves.)
  return type == Interleaved2Of5 || type == BcdMatrix;
}

const CBresenhamFourVectors* CBarcodeReader::AlongBars(int32_t type,
                                                       const CBresenhamFourVectors& vectors) {
  // An Interleaved 2 of 5 start and stop occur inside its digit pairs: a piece of the
  // symbol cut off by a mark across the bars at an angle shows both. Other symbologies'
  // ends are their own characters, and their check characters (or want of them) are what
  // the quiet zone along the reading line adds to.
  return type == Interleaved2Of5 ? &vectors : nullptr;
}

bool CBarcodeReader::RunsFitSymbology(int32_t type, const uint16_t* runs, uint32_t count) {
  // Industrial and IATA 2 of 5 carry their digits in the bars alone, their spaces all
  // narrow; Inverted 2 of 5 the other way round. A reading that saw only the carrying
  // colour's widths (an attempt may put every run of the other colour in one class) may be
  // the bars of an Interleaved 2 of 5, whose spaces carry digits too. And the other way:
  // an Interleaved 2 of 5 has wide bars and wide spaces, where an attempt may split the
  // one width of a colour that carries none (the spaces of an Industrial or IATA 2 of 5).
  int carrying;
  switch (type) {
    case Industrial2Of5:
    case Iata2Of5:
      carrying = 0;
      break;
    case Inverted2Of5:
      carrying = 1;
      break;
    case Interleaved2Of5: {
      // Both colours carry digits: two of the five elements of each digit are wide, a
      // quarter of each colour's runs at the least (two digits and the start and stop), a
      // sixth where a run or two are read in the wrong class; and both colours' wide
      // elements are wider than their narrow ones by the same (N - 1) modules, whatever the
      // ink spread (one colour's difference at least c_dLeastWideDifferenceShare of the
      // other's). A run is wide beyond the halfway width, or within a pixel of the typical
      // wide run where that pixel reaches no lower than the halfway width: at a pixel and a
      // half a module the wide elements are 3 and 4 pixels wide, and 3 is the halfway width
      // (a wide run far wider than the others, as a piece of another symbology shows, does
      // not take the others along).
      if (runs == nullptr || count < 4) return false;
      const ColourWidths bars = WidthsOf(runs, count, 0);
      const ColourWidths spaces = WidthsOf(runs, count, 1);
      const auto wideRuns = [&](uint32_t first, const ColourWidths& c) {
        const double pixelBelow = c.typicalWide - 1.0;
        const double floor = pixelBelow >= c.middle ? pixelBelow : HUGE_VAL;
        uint32_t n = 0;
        for (uint32_t i = first; i < count; i += 2) {
          if (runs[i] > c.middle || runs[i] >= floor) ++n;
        }
        return n;
      };
      const double a = bars.wide - bars.narrow, b = spaces.wide - spaces.narrow;
      return 6 * wideRuns(0, bars) >= bars.count && 6 * wideRuns(1, spaces) >= spaces.count &&
             std::min(a, b) >= c_dLeastWideDifferenceShare * std::max(a, b);
    }
    default:
      return true;
  }
  if (runs == nullptr || count < 3) return false;
  // Two of the five elements of a digit are wide, and one or two of the start's and the
  // stop's: a quarter of the carrying runs are narrow, a tenth wide, whatever the digits.
  const double middle = WidthsOf(runs, count, static_cast<uint32_t>(carrying)).middle;
  // The runs of the other colour are all narrow, but for a mark or a blot here and there;
  // an Interleaved 2 of 5 has two wide ones in five.
  uint32_t others = 0, wideOthers = 0;
  for (uint32_t i = static_cast<uint32_t>(1 - carrying); i < count; i += 2) {
    ++others;
    if (!(runs[i] < middle)) ++wideOthers;
  }
  return 6 * wideOthers <= others;
}

bool CBarcodeReader::RecordsShowQuietZones(const CImage& image, const cBarcode& barcode,
                                           uint32_t runCount, uint32_t typicalRunCount,
                                           uint32_t firstRun,
                                           const CBresenhamFourVectors& vectors) const {
  // (The symbologies that need no quiet zones have no width rule of RunsFitSymbology.)
  if (!NeedsQuietZones(barcode.type)) return true;
  for (uint32_t r = 0; r < traceRecords.count && r < CTraceRecordSet::c_uiMaxRecords; ++r) {
    const CTraceRecord& record = traceRecords.records[r];
    // A record of the value's runs, or the value's runs among a record of the typical run
    // count (a slice of their average left out runs beside its first or last run).
    uint32_t skipped;
    if (record.runCount == runCount) {
      skipped = 0;
    } else if (record.runCount == typicalRunCount &&
               static_cast<uint64_t>(firstRun) + runCount <= record.runCount) {
      skipped = firstRun;
    } else {
      continue;
    }
    if (!record.placed) continue;
    uint64_t before = 0;
    for (uint32_t k = 0; k < skipped; ++k) before += record.runs[k];
    CBarWalker start(image, record.startX, record.startY);
    bool placed = true;
    for (uint64_t k = 0; k < before && placed; ++k) placed = start.Step(MoveAt(vectors[0], k));
    if (placed && RunsStandAsSymbol(image, barcode, vectors, static_cast<int32_t>(start.X()),
                                    static_cast<int32_t>(start.Y()), record.runs + skipped,
                                    runCount, before)) {
      return true;
    }
  }
  return false;
}

bool CBarcodeReader::RunsStandAsSymbol(const CImage& image, const cBarcode& barcode,
                                       const CBresenhamFourVectors& vectors, int32_t startX,
                                       int32_t startY, const uint16_t* runs, uint32_t count,
                                       uint64_t firstMove) const {
  return StandingOf(image, barcode, vectors, startX, startY, runs, count, firstMove) ==
         Standing::kStands;
}

CBarcodeReader::Standing CBarcodeReader::StandingOf(const CImage& image, const cBarcode& barcode,
                                                    const CBresenhamFourVectors& vectors,
                                                    int32_t startX, int32_t startY,
                                                    const uint16_t* runs, uint32_t count,
                                                    uint64_t firstMove) const {
  const int32_t type = barcode.type;
  if (!RunsFitSymbology(type, runs, count)) return Standing::kRefused;
  if (!NeedsQuietZones(type)) return Standing::kStands;
  // The averaged traces' value is looked up on the records the reading loop judged already
  // (with its own reading, often the same): everything the rules read of this detection.
  std::string& key = standingKey_;
  key.clear();
  const CImage* page0 = &image;
  CReadingMemo::AppendValue(key, page0);
  CReadingMemo::AppendValue(key, type);
  CReadingMemo::AppendValue(key, barcode.polarity);
  CReadingMemo::AppendValue(key, barcode.reversed);
  CReadingMemo::AppendValue(key, TwoUncheckedDigits(barcode));
  CReadingMemo::AppendValue(key, RunLimit(barcode.meanBlack));
  CReadingMemo::AppendValue(key, RunLimit(barcode.meanWhite));
  CReadingMemo::AppendValue(key, barcode.position);
  CReadingMemo::AppendValue(key, startX);
  CReadingMemo::AppendValue(key, startY);
  CReadingMemo::AppendValue(key, firstMove);
  CReadingMemo::AppendBytes(key, runs, count * sizeof(uint16_t));
  const auto known = standing_.find(key);
  if (known != standing_.end()) return known->second;
  const Standing standing =
      StandingOnPage(image, barcode, vectors, startX, startY, runs, count, firstMove);
  standing_.emplace(key, standing);
  return standing;
}

CBarcodeReader::Standing CBarcodeReader::StandingOnPage(const CImage& image,
                                                        const cBarcode& barcode,
                                                        const CBresenhamFourVectors& vectors,
                                                        int32_t startX, int32_t startY,
                                                        const uint16_t* runs, uint32_t count,
                                                        uint64_t firstMove) const {
  const int32_t type = barcode.type;
  const CImage& page = QuietZonePage(image);
  const bool lightBars = barcode.polarity == 2;
  const auto quiet = [&](Lines lines, PageEdges edges) {
    return RunsHaveQuietZones(image, page, startX, startY, runs, count, vectors[0], vectors[2],
                              RunLimit(barcode.meanBlack), RunLimit(barcode.meanWhite),
                              lightBars, AlongBars(type, vectors), barcode.position, edges,
                              firstMove, LenientQuietZones(type), lines);
  };
  const auto beside = [&](Lines lines) {
    return !StandsApart(type)
               ? Beside::kApart
               : WhatLiesBeside(image, ScannedPage(image), startX, startY, runs, count, vectors,
                                barcode.position, lightBars, firstMove,
                                ApartnessOf(runs, count, TwoUncheckedDigits(barcode)), lines);
  };
  // Both rules on the trace's own line first: most readings they refuse show it there, and
  // the lines beside the ends cost more. A refusal is the layout's when the page's edge
  // stands where no quiet zone may run into it, or when more bars follow within the
  // standard quiet zone; any other (a mark, bars within a quiet zone) is the reading's.
  const PageEdges allowed = PageEdgesAllowed(type, runs, count, barcode.reversed != 0);
  bool layout = false;
  if (!quiet(Lines::kOwn, allowed)) {
    if (!quiet(Lines::kOwn, PageEdges(2))) return Standing::kRefused;
    layout = true;
  }
  const auto apart = [&](Lines lines) {
    switch (beside(lines)) {
      case Beside::kApart:
        return true;
      case Beside::kCrowded:
        layout = true;
        return true;
      case Beside::kMark:
        return false;
    }
    return false;
  };
  if (!layout && !apart(Lines::kOwn)) return Standing::kRefused;
  if (!quiet(Lines::kBeside, allowed)) return Standing::kRefused;
  if (!layout && !apart(Lines::kBeside)) return Standing::kRefused;
  return layout ? Standing::kRefusedByLayout : Standing::kStands;
}

int32_t CBarcodeReader::BAR_GoStepsDown(cBarcode& barcode, unsigned& moveIndex,
                                        const CBresenhamVector& vector, const CRoi& roi,
                                        unsigned steps) {
  int64_t x = barcode.startX, y = barcode.startY;
  for (unsigned k = 0; k < steps; ++k) {
    const int d = static_cast<int>(vector.GetMove(moveIndex + k)) & 7;
    x += kStepX[d];
    y += kStepY[d];
    if (!InsideRoi(roi, x, y)) return kStatusRegionEdge;
  }
  barcode.startX = static_cast<int32_t>(x);
  barcode.startY = static_cast<int32_t>(y);
  moveIndex = (moveIndex + 2 * (steps % CBresenhamVector::c_uiMovesCount)) %
              CBresenhamVector::c_uiMovesCount;
  return kStatusOk;
}

int32_t CBarcodeReader::BAR_ReadBarcode(const CImage& image, c1DBarcodeScanner& scanner,
                                        cBarcode& barcode,
                                        const CBresenhamFourVectors& vectors) {
  const CBarcodePosition& p = barcode.position;
  const CBarcodePosition detected = p;
  barcode.startX = TruncateToInt32(p.x1);
  barcode.startY = TruncateToInt32(p.y1);
  const double sideX = static_cast<double>(p.x4) - p.x1;
  const double sideY = static_cast<double>(p.y4) - p.y1;
  standing_.clear();
  const double side = std::sqrt(sideX * sideX + sideY * sideY);
  const int64_t length = side < 1e9 ? static_cast<int64_t>(side) : INT64_C(1000000000);
  const unsigned traces = length < 5 ? 1 : (length < 200 ? static_cast<unsigned>(length / 4) : 50);
  const int32_t blackLimit = RunLimit(barcode.meanBlack);
  const int32_t whiteLimit = RunLimit(barcode.meanWhite);
  const bool lightBars = barcode.polarity == 2;

  CResultCandidates candidates;
  CBarcodePosition corners[CResultCandidates::c_uiMaxCandidates];
  // Values the traces read whole that the page's layout alone refused (StandingOf).
  CResultCandidates refused;
  cTrace& trace = FreshTrace(readTrace_, barcode.directions, c_iTracePixels, c_iTraceRuns);
  const TracePath& path = PathFor(image, vectors[0]);
  readings.SetTraceDirection(vectors[0].GetMoves(), image.m_roi);
  std::vector<uint16_t> failedRuns;  // the runs of the previous trace when it did not decode
  unsigned char failedFirstColour = 0;
  unsigned moveIndex = 0;
  // Three traces that read a value the layout refuses, and none that read one it does not,
  // have read the symbol as three readings would.
  for (unsigned t = 0;
       t < traces && candidates.count < 3 && (candidates.count != 0 || refused.count < 3);
       ++t) {
    if (BAR_GoStepsDown(barcode, moveIndex, vectors[3], image.m_roi, 4) != kStatusOk) {
      barcode.result.EmptyText();
      return kStatusReadFailed;
    }
    trace.m_iStartX = barcode.startX;
    trace.m_iStartY = barcode.startY;
    trace.m_uiRunCount = 0;
    if (FindLeftEdgePixel(image, barcode, trace, vectors[0], vectors[2]) != kStatusOk) continue;
    if (ReadTraceKept(trace, image, path, vectors[0], blackLimit, whiteLimit, lightBars) !=
        kStatusOk) {
      continue;
    }
    traceRecords.Append(trace);
    // A trace that read the very runs of the trace before it, which did not decode, does
    // not decode either, and its attempts leave the barcode as those did.
    const bool repeat = failedRuns.size() == trace.m_uiRunCount && trace.m_ucFirstColour == failedFirstColour &&
                        std::equal(failedRuns.begin(), failedRuns.end(), trace.m_pRuns);
    if (repeat) continue;
    const int status = DecodeTraceRunsKept(trace, scanner, barcode);
    if (!Decoded(status, barcode)) {
      failedRuns.assign(trace.m_pRuns, trace.m_pRuns + trace.m_uiRunCount);
      failedFirstColour = trace.m_ucFirstColour;
      continue;
    }
    failedRuns.clear();
    // Start and stop patterns are found inside symbols too (an Interleaved 2 of 5 start and
    // stop inside its digit pairs, a short symbology's whole pattern among the bars of a
    // longer one, a Code 39 stop among the elements of a character): only the quiet zones
    // tell a symbol's ends from a piece of it (a trace that ended at a wide bar, a mark
    // across the symbol or the page's edge read part of it).
    const Standing standing = StandingOf(image, barcode, vectors, trace.m_iStartX,
                                         trace.m_iStartY, trace.m_pRuns, trace.m_uiRunCount, 0);
    if (standing != Standing::kStands) {
      if (standing == Standing::kRefusedByLayout) {
        refused.Add(barcode.result.GetText(), barcode.type, barcode.checked,
                    CCornerDetectionParameters1D(trace.m_iStartX, trace.m_iStartY,
                                                 trace.m_iEndX, trace.m_iEndY));
      }
      barcode.type = 0;
      barcode.result.EmptyText();
      continue;
    }
    const CCornerDetectionParameters1D ends(trace.m_iStartX, trace.m_iStartY, trace.m_iEndX,
                                            trace.m_iEndY);
    if (CCornerDetector1D::DetectCorners(image, barcode, ends, vectors, false) != kStatusOk) {
      barcode.type = 0;
      continue;
    }
    corners[candidates.count] = barcode.position;
    candidates.Add(barcode.result.GetText(), barcode.type, barcode.checked, ends);
  }
  int32_t type = 0;
  uint8_t checked = 0;
  CCornerDetectionParameters1D ends;
  if (candidates.GetBestCandidate(barcode.result, type, checked, ends) != kStatusOk) {
    // What the traces' attempts left in the text is no reading of this barcode.
    barcode.result.EmptyText();
    // Traces that agree on a value which the page's layout alone refused, with no other
    // reading: the symbol has been read where its own corners span the area detected (a
    // piece of a longer symbol leaves more of the area's bars beside it).
    if (candidates.count == 0 && refused.count >= 2 &&
        refused.GetBestCandidate(barcode.result, type, checked, ends) == kStatusOk) {
      barcode.result.EmptyText();
      const bool placed =
          CCornerDetector1D::DetectCorners(image, barcode, ends, vectors, false) == kStatusOk;
      if (placed && ShareAcrossBars(detected, barcode.position) >= c_dLeastSettlingShare) {
        return c_iReadRefused;
      }
      barcode.position = detected;
    }
    return kStatusReadFailed;
  }
  barcode.type = type;
  barcode.checked = checked;
  // The winner's corners were found from the same trace ends already (with success).
  for (int32_t i = 0; i < candidates.count; ++i) {
    const CCornerDetectionParameters1D& p = candidates.parameters[i];
    if (p.xA == ends.xA && p.yA == ends.yA && p.xB == ends.xB && p.yB == ends.yB) {
      barcode.position = corners[i];
      return kStatusOk;
    }
  }
  return CCornerDetector1D::DetectCorners(image, barcode, ends, vectors, false);
}

void CBarcodeReader::ComputeCommonTrace(cTrace& trace, unsigned runCount, unsigned traceCount,
                                        bool firstRunBlack) const {
  if (runCount == 0 || trace.m_pRuns == nullptr) return;
  const uint32_t base = trace.m_uiRunCount;
  if (static_cast<uint64_t>(base) + runCount > trace.m_uiCapacity) return;
  for (unsigned k = 0; k < runCount; ++k) {
    uint64_t sum = 0;
    for (uint32_t r = 0; r < traceRecords.count; ++r) {
      if (traceRecords.records[r].runCount == runCount) sum += traceRecords.records[r].runs[k];
    }
    double quarter = traceCount == 0 ? 0.0 : std::trunc(4.0 * static_cast<double>(sum) / traceCount + 0.5);
    const uint16_t run = static_cast<uint16_t>(std::min(quarter, 65535.0));
    trace.m_pRuns[k] = run;
    trace.m_pRuns[base + k] = run;
  }
  trace.m_uiRunCount = base + runCount;
  ComputeRunStatistics(trace, firstRunBlack);
}

namespace {

// How far the runs of record a are from those of record b, as the conversion cost of a
// against b taken as a width pattern (0 when proportional).
double RecordDistance(const CTraceRecord& a, const CTraceRecord& b, unsigned runCount) {
  uint64_t sumA = 0, sumB = 0;
  for (unsigned k = 0; k < runCount; ++k) {
    sumA += a.runs[k];
    sumB += b.runs[k];
  }
  if (sumA == 0 || sumB == 0) return sumA == sumB ? 0.0 : 1.0;
  const double scale = static_cast<double>(sumA) / static_cast<double>(sumB);
  double cost = 0.0;
  for (unsigned k = 0; k < runCount; ++k) cost += std::fabs(a.runs[k] - b.runs[k] * scale);
  return cost / static_cast<double>(sumA);
}

}  // namespace

void CBarcodeReader::ComputeAgreeingCommonTrace(cTrace& trace, unsigned runCount,
                                                bool firstRunBlack) const {
  if (runCount == 0 || trace.m_pRuns == nullptr) return;
  if (static_cast<uint64_t>(trace.m_uiRunCount) + runCount > trace.m_uiCapacity) return;
  constexpr unsigned kMax = CTraceRecordSet::c_uiMaxRecords;
  const CTraceRecord* records[kMax];
  unsigned n = 0;
  for (uint32_t r = 0; r < traceRecords.count && r < kMax; ++r) {
    if (traceRecords.records[r].runCount == runCount) records[n++] = &traceRecords.records[r];
  }
  if (n == 0) return;

  // Traces across a clean barcode often read alike: a distance is computed once for every
  // pair of distinct run arrays, each record naming the first record with its runs.
  unsigned same[kMax];
  uint64_t sums[kMax];
  for (unsigned i = 0; i < n; ++i) {
    same[i] = i;
    for (unsigned j = 0; j < i; ++j) {
      if (same[j] == j &&
          std::memcmp(records[i]->runs, records[j]->runs, runCount * sizeof(uint16_t)) == 0) {
        same[i] = j;
        break;
      }
    }
    uint64_t sum = 0;
    for (unsigned k = 0; k < runCount; ++k) sum += records[i]->runs[k];
    sums[i] = sum;
  }
  unsigned distinct[kMax];
  unsigned d = 0;
  for (unsigned i = 0; i < n; ++i) {
    if (same[i] == i) distinct[d++] = i;
  }
  // distance[i][j] between the distinct records i and j (indexes into records).
  double distance[kMax][kMax];
  // The work buffers are kept by the reader: at up to 50 x 1000 runs each, fresh ones would
  // come straight from the system every time.
  std::vector<double>& widths = agreeingWidths_;
  widths.resize(static_cast<size_t>(d) * runCount);  // every element is written below
  const auto runsOf = [&](unsigned u) { return widths.data() + static_cast<size_t>(u) * runCount; };
  for (unsigned u = 0; u < d; ++u) {
    const CTraceRecord& r = *records[distinct[u]];
    double* w = runsOf(u);
    for (unsigned k = 0; k < runCount; ++k) w[k] = r.runs[k];
  }
  // The records of each group of four side by side, run by run.
  std::vector<double>& interleaved = agreeingInterleaved_;
  interleaved.resize(static_cast<size_t>(d / 4) * 4 * runCount);  // every element is written
  for (unsigned u = 0; u + 4 <= d; u += 4) {
    double* out = interleaved.data() + static_cast<size_t>(u) * runCount;
    for (unsigned k = 0; k < runCount; ++k) {
      for (unsigned l = 0; l < 4; ++l) out[4 * k + l] = runsOf(u + l)[k];
    }
  }
  for (unsigned u = 0; u < d; ++u) {
    const unsigned i = distinct[u];
    const double* a = runsOf(u);
    // Four sums at a time, each added up in run order as RecordDistance does.
    unsigned v = 0;
    // Eight at a time while both groups of four are plain: four independent sums per run.
    for (; v + 8 <= d; v += 8) {
      double scale[8], cost[8];
      bool plain = sums[i] != 0;
      for (unsigned l = 0; l < 8 && plain; ++l) {
        const unsigned j = distinct[v + l];
        plain = sums[j] != 0;
        scale[l] = plain ? static_cast<double>(sums[i]) / static_cast<double>(sums[j]) : 0.0;
      }
      if (!plain) break;
      const double* b = interleaved.data() + static_cast<size_t>(v) * runCount;
      const double* c = b + static_cast<size_t>(4) * runCount;
      const __m128d sign = _mm_castsi128_pd(_mm_set1_epi64x(INT64_C(0x7FFFFFFFFFFFFFFF)));
      const __m128d scale01 = _mm_setr_pd(scale[0], scale[1]);
      const __m128d scale23 = _mm_setr_pd(scale[2], scale[3]);
      const __m128d scale45 = _mm_setr_pd(scale[4], scale[5]);
      const __m128d scale67 = _mm_setr_pd(scale[6], scale[7]);
      __m128d cost01 = _mm_setzero_pd(), cost23 = _mm_setzero_pd();
      __m128d cost45 = _mm_setzero_pd(), cost67 = _mm_setzero_pd();
      for (unsigned k = 0; k < runCount; ++k, b += 4, c += 4) {
        const __m128d ak = _mm_set1_pd(a[k]);
        cost01 = _mm_add_pd(cost01, _mm_and_pd(_mm_sub_pd(ak, _mm_mul_pd(_mm_loadu_pd(b), scale01)), sign));
        cost23 = _mm_add_pd(cost23, _mm_and_pd(_mm_sub_pd(ak, _mm_mul_pd(_mm_loadu_pd(b + 2), scale23)), sign));
        cost45 = _mm_add_pd(cost45, _mm_and_pd(_mm_sub_pd(ak, _mm_mul_pd(_mm_loadu_pd(c), scale45)), sign));
        cost67 = _mm_add_pd(cost67, _mm_and_pd(_mm_sub_pd(ak, _mm_mul_pd(_mm_loadu_pd(c + 2), scale67)), sign));
      }
      _mm_storeu_pd(cost, cost01);
      _mm_storeu_pd(cost + 2, cost23);
      _mm_storeu_pd(cost + 4, cost45);
      _mm_storeu_pd(cost + 6, cost67);
      for (unsigned l = 0; l < 8; ++l) {
        distance[i][distinct[v + l]] = cost[l] / static_cast<double>(sums[i]);
      }
    }
    for (; v + 4 <= d; v += 4) {
      double scale[4], cost[4] = {0.0, 0.0, 0.0, 0.0};
      bool plain = true;
      for (unsigned l = 0; l < 4; ++l) {
        const unsigned j = distinct[v + l];
        if (sums[i] == 0 || sums[j] == 0) plain = false;
        scale[l] = plain ? static_cast<double>(sums[i]) / static_cast<double>(sums[j]) : 0.0;
      }
      if (!plain) {
        for (unsigned l = 0; l < 4; ++l) {
          const unsigned j = distinct[v + l];
          distance[i][j] = RecordDistance(*records[i], *records[j], runCount);
        }
        continue;
      }
      // Two lanes per register, each adding up as the scalar code does; clearing the sign
      // bit is fabs.
      const double* b = interleaved.data() + static_cast<size_t>(v) * runCount;
      const __m128d sign = _mm_castsi128_pd(_mm_set1_epi64x(INT64_C(0x7FFFFFFFFFFFFFFF)));
      const __m128d scale01 = _mm_setr_pd(scale[0], scale[1]);
      const __m128d scale23 = _mm_setr_pd(scale[2], scale[3]);
      __m128d cost01 = _mm_setzero_pd(), cost23 = _mm_setzero_pd();
      for (unsigned k = 0; k < runCount; ++k, b += 4) {
        const __m128d ak = _mm_set1_pd(a[k]);
        cost01 = _mm_add_pd(cost01, _mm_and_pd(_mm_sub_pd(ak, _mm_mul_pd(_mm_loadu_pd(b), scale01)), sign));
        cost23 = _mm_add_pd(cost23, _mm_and_pd(_mm_sub_pd(ak, _mm_mul_pd(_mm_loadu_pd(b + 2), scale23)), sign));
      }
      _mm_storeu_pd(cost, cost01);
      _mm_storeu_pd(cost + 2, cost23);
      for (unsigned l = 0; l < 4; ++l) {
        distance[i][distinct[v + l]] = cost[l] / static_cast<double>(sums[i]);
      }
    }
    for (; v < d; ++v) {
      const unsigned j = distinct[v];
      distance[i][j] = RecordDistance(*records[i], *records[j], runCount);
    }
  }
  const auto between = [&](unsigned i, unsigned j) { return distance[same[i]][same[j]]; };

  // The most central record: the smallest summed distance to the others.
  unsigned centre = 0;
  double best = 0.0;
  for (unsigned i = 0; i < n; ++i) {
    double sum = 0.0;
    for (unsigned j = 0; j < n; ++j) {
      if (j != i) sum += between(i, j);
    }
    if (i == 0 || sum < best) {
      best = sum;
      centre = i;
    }
  }
  bool agrees[kMax] = {};
  unsigned kept = 0;
  for (unsigned i = 0; i < n; ++i) {
    agrees[i] = between(i, centre) < c_dMaxRecordDistance;
    kept += agrees[i] ? 1 : 0;
  }
  const uint32_t base = trace.m_uiRunCount;
  for (unsigned k = 0; k < runCount; ++k) {
    uint64_t sum = 0;
    for (unsigned i = 0; i < n; ++i) {
      if (agrees[i]) sum += records[i]->runs[k];
    }
    const double quarter = std::trunc(4.0 * static_cast<double>(sum) / kept + 0.5);
    const uint16_t run = static_cast<uint16_t>(std::min(quarter, 65535.0));
    trace.m_pRuns[k] = run;
    trace.m_pRuns[base + k] = run;
  }
  trace.m_uiRunCount = base + runCount;
  ComputeRunStatistics(trace, firstRunBlack);
}

int CBarcodeReader::DecodeTraceRunsKept(const cTrace& trace, c1DBarcodeScanner& scanner,
                                        cBarcode& barcode) {
  if (!readings.Active()) return DecodeTraceRuns(trace, scanner, barcode);
  // Everything DecodeTraceRuns reads: the runs and their statistics, the scanner's
  // symbologies and result count, and what the detection holds before. A trace replayed
  // or just kept by the memo may carry the decoding of its runs with the other inputs.
  std::string& others = traceDecodingInputs_;
  others.clear();
  CReadingMemo::AppendValue(others, scanner.typeMask);
  CReadingMemo::AppendValue(others, scanner.validCount);
  CReadingMemo::AppendDecodeInputs(others, barcode);
  if (const CReadingMemo::Decoded* d = readings.FindTraceDecoding(trace, others)) {
    readings.CountReplay();
    d->Give(barcode);
    return d->status;
  }
  std::string& key = readings.scratch;  // reused: most keys are found, and then not kept
  key.assign(1, 'T');
  const uint32_t count = trace.m_pRuns != nullptr ? trace.m_uiRunCount : 0;
  CReadingMemo::AppendValue(key, count);
  if (count != 0) CReadingMemo::AppendBytes(key, trace.m_pRuns, count * sizeof(uint16_t));
  CReadingMemo::AppendValue(key, trace.m_ucFirstColour);
  CReadingMemo::AppendValue(key, trace.m_usMinWhite);
  CReadingMemo::AppendValue(key, trace.m_usMaxWhite);
  CReadingMemo::AppendValue(key, trace.m_usMinBlack);
  CReadingMemo::AppendValue(key, trace.m_usMaxBlack);
  key += others;
  const CReadingMemo::Decoded* d = readings.FindDecoded(key);
  int status;
  if (d != nullptr) {
    readings.CountReplay();
    d->Give(barcode);
    status = d->status;
  } else {
    status = DecodeTraceRuns(trace, scanner, barcode);
    d = readings.AddDecoded(std::string(key), status, 0, barcode);
  }
  readings.KeepTraceDecoding(others, d);
  return status;
}

bool CBarcodeReader::FindTypicalRunCount(unsigned& typicalRunCount) const {
  if (traceRecords.count == 0) return false;
  unsigned frequency[CTraceRecord::c_uiMaxRuns] = {};
  for (uint32_t r = 0; r < traceRecords.count; ++r) {
    const uint32_t n = traceRecords.records[r].runCount;
    if (n < CTraceRecord::c_uiMaxRuns) ++frequency[n];
  }
  unsigned typical = 0;
  for (unsigned n = 1; n < CTraceRecord::c_uiMaxRuns; ++n) {
    if (frequency[n] > frequency[typical]) typical = n;
  }
  const unsigned f = frequency[typical];
  typicalRunCount = typical;
  return static_cast<float>(f) > 0.2f * static_cast<float>(traceRecords.count);
}

int32_t CBarcodeReader::DecodeRecordedTraces(c1DBarcodeScanner& scanner, cBarcode& barcode,
                                             unsigned& typicalRunCount) {
  if (!FindTypicalRunCount(typicalRunCount)) return kStatusNoValidDecode;
  return DecodeTypicalTraces(scanner, barcode, typicalRunCount);
}

int32_t CBarcodeReader::DecodeRecordedTracesKept(c1DBarcodeScanner& scanner, cBarcode& barcode,
                                                 unsigned& typicalRunCount) {
  if (!FindTypicalRunCount(typicalRunCount)) return kStatusNoValidDecode;
  if (!readings.Active()) return DecodeTypicalTraces(scanner, barcode, typicalRunCount);
  // Everything DecodeTypicalTraces reads: the records of the typical run count in their
  // order, and what the detection holds before (colours and directions included).
  const unsigned typical = typicalRunCount;
  std::string& key = readings.scratch;
  key.assign(1, 'R');
  key.append(reinterpret_cast<const char*>(&typical), sizeof typical);
  for (uint32_t r = 0; r < traceRecords.count && r < CTraceRecordSet::c_uiMaxRecords; ++r) {
    const CTraceRecord& record = traceRecords.records[r];
    if (record.runCount != typical) continue;
    key.append(reinterpret_cast<const char*>(record.runs), typical * sizeof(uint16_t));
  }
  CReadingMemo::AppendDecodeInputs(key, barcode);
  return readings.DecodeOrReplay(barcode, typical, averagedFirstRun, [&] {
    return DecodeTypicalTraces(scanner, barcode, typicalRunCount);
  });
}

int32_t CBarcodeReader::DecodeTypicalTraces(c1DBarcodeScanner& scanner, cBarcode& barcode,
                                            unsigned typical) {
  const bool firstBlack = barcode.polarity != 2;
  averagedFirstRun = 0;
  cTrace& common = FreshTrace(commonTrace_, barcode.directions, c_iTracePixels, c_iTraceRuns);
  common.m_ucFirstColour = firstBlack ? 0 : 1;
  ComputeAgreeingCommonTrace(common, typical, firstBlack);
  if (Decoded(DecodeFromRecordedTrace(common, scanner, barcode), barcode)) return kStatusOk;

  if (typical > 3) {
    const int m = static_cast<int>(typical);
    const int slices[8][2] = {{0, m - 2}, {0, m - 4}, {2, m - 2}, {2, m - 4},
                              {2, m - 6}, {4, m - 4}, {4, m - 6}, {4, m - 8}};
    cTrace& slice = FreshTrace(sliceTrace_, barcode.directions, c_iTracePixels, c_iTraceRuns);
    slice.m_ucFirstColour = common.m_ucFirstColour;
    for (const auto& s : slices) {
      if (s[1] <= 0) continue;
      std::memcpy(slice.m_pRuns, common.m_pRuns + s[0], static_cast<size_t>(s[1]) * 2);
      slice.m_uiRunCount = static_cast<uint32_t>(s[1]);
      ComputeRunStatistics(slice, firstBlack);
      if (Decoded(DecodePartialTrace(slice, scanner, barcode), barcode)) {
        // A slice leaves out runs next to its first or last run: for an Interleaved 2 of 5
        // read these lie inside the quiet zone its start or stop needs. A BCD Matrix start
        // and stop occur among the bars of other symbols: when the runs left out beside the
        // slice go on with its narrow elements, the slice is a piece of such a symbol (a
        // mark or a stripe beside a symbol is wider, or stands further off).
        const bool piece =
            barcode.type == Interleaved2Of5 ||
            (StandsApart(barcode.type) &&
             LeavesOutOwnElements(common.m_pRuns, typical, static_cast<uint32_t>(s[0]),
                                  static_cast<uint32_t>(s[1])));
        if (!piece) {
          averagedFirstRun = static_cast<uint32_t>(s[0]);
          return kStatusOk;
        }
        barcode.type = 0;
        barcode.result.EmptyText();
      }
    }
  }
  return kStatusNoValidDecode;
}

int32_t CBarcodeReader::DecodeFromRecordedTrace(const cTrace& trace, c1DBarcodeScanner& scanner,
                                                cBarcode& barcode) {
  const unsigned count = trace.m_pRuns != nullptr ? trace.m_uiRunCount : 0;
  const CNormalizedRunsComputation computation(trace.m_pRuns, count, barcode.polarity == 1,
                                               trace.m_usMaxWhite, trace.m_usMaxBlack);
  barcode.runs.Resize(count);

  computation.ComputeNormalizedRuns(barcode.runs, CHistogramThresholder1(), CClusterRange1());
  int status = scanner.decoders.DecodeBarcode(barcode, true);
  if (Decoded(status, barcode)) return status;

  // Binary runs: only a long enough Interleaved 2 of 5, Code 39 or Codabar counts. Whatever
  // else this attempt decodes (a Matrix 2 of 5 or Code 128 without a verified check
  // included) leaves no text behind for the attempts that follow.
  computation.ComputeBinaryNormalizedRuns(barcode.runs);
  status = scanner.decoders.DecodeBarcode(barcode, true);
  if (status == kStatusOk &&
      (barcode.type == Interleaved2Of5 || barcode.type == Code39 || barcode.type == Codabar) &&
      std::strlen(barcode.result.GetText()) > 4) {
    return kStatusOk;
  }
  barcode.result.EmptyText();

  computation.ComputeNormalizedRuns(barcode.runs, CHistogramThresholder2(), CClusterRange2());
  status = scanner.decoders.DecodeBarcode(barcode, true);
  if (Decoded(status, barcode)) return status;

  if (count == 13) {
    for (unsigned i = 1; i < count; i += 2) {
      if (barcode.runs.digits[i] == '2') barcode.runs.digits[i] = '3';
    }
    status = scanner.decoders.DecodeBarcode(barcode, true);
    if (status == kStatusOk) return status;
  }

  computation.ComputeNormalizedRuns(barcode.runs, CHistogramThresholder4(), CClusterRange2());
  status = scanner.decoders.DecodeBarcode(barcode, true);
  if (Decoded(status, barcode)) return status;

  return DecodeWithErrorCheck(barcode, &scanner, trace);
}

int32_t CBarcodeReader::DecodePartialTrace(const cTrace& trace, c1DBarcodeScanner& scanner,
                                           cBarcode& barcode) {
  const unsigned count = trace.m_pRuns != nullptr ? trace.m_uiRunCount : 0;
  const CNormalizedRunsComputation computation(trace.m_pRuns, count, barcode.polarity == 1,
                                               trace.m_usMaxWhite, trace.m_usMaxBlack);
  barcode.runs.Resize(count);
  computation.ComputeNormalizedRuns(barcode.runs, CHistogramThresholder1(), CClusterRange1());
  int status = scanner.decoders.DecodeBarcode(barcode, false);
  if (Decoded(status, barcode)) return status;
  computation.ComputeNormalizedRuns(barcode.runs, CHistogramThresholder2(), CClusterRange2());
  return scanner.decoders.DecodeBarcode(barcode, false);
}

bool CBarcodeReader::TryHarderToDecodeBarcode(cBarcode& barcode, int32_t startX, int32_t startY,
                                              c1DBarcodeScanner& scanner, const CImage& image,
                                              const CBresenhamFourVectors& vectors) {
  unsigned typical = 0;
  if (!DecodeOnceMore(barcode, scanner, image, vectors, typical)) return false;
  return VerifyDecodedValue(barcode, startX, startY, image, vectors, typical);
}

bool CBarcodeReader::DecodeOnceMore(cBarcode& barcode, c1DBarcodeScanner& scanner,
                                    const CImage& image, const CBresenhamFourVectors& vectors,
                                    unsigned& typical) {
  // The averaged traces read no quiet zone of their own: a value of theirs stands only when
  // a recorded trace of its runs (a slice's among those of the typical run count) fits its
  // symbology and lies between quiet zones (see the reading loop; the column profile tests
  // its own).
  const auto stands = [&]() {
    return RecordsShowQuietZones(image, barcode, barcode.runs.count, typical, averagedFirstRun,
                                 vectors);
  };
  // With no recorded trace the typical run count stays 0: the verification then accepts
  // any trace it can read. A failed attempt leaves no text behind, so the detection can
  // only be stored as corrupted.
  typical = 0;
  if (DecodeRecordedTracesKept(scanner, barcode, typical) != kStatusOk || !stands()) {
    if ((scanner.performance & 1) == 0 || scanner.slowPass) {
      barcode.result.EmptyText();
      return false;
    }
    if (DecodeUsingHistogram(image, scanner, barcode, 1.0f) != kStatusOk &&
        DecodeUsingHistogram(image, scanner, barcode, 2.0f) != kStatusOk) {
      barcode.result.EmptyText();
      return false;
    }
  }
  return true;
}

bool CBarcodeReader::VerifyDecodedValue(cBarcode& barcode, int32_t startX, int32_t startY,
                                        const CImage& image,
                                        const CBresenhamFourVectors& vectors,
                                        unsigned typical) {
  cTrace& trace = FreshTrace(verifyTrace_, barcode.directions, c_iTracePixels, c_iTraceRuns);
  trace.m_iStartX = startX;
  trace.m_iStartY = startY;
  if (FindLeftEdgePixel(image, barcode, trace, vectors[0], vectors[2]) != kStatusOk ||
      ReadTraceUntilQuietZone(trace, image, vectors[0], RunLimit(barcode.meanBlack),
                              RunLimit(barcode.meanWhite), barcode.polarity == 2) != kStatusOk) {
    return true;
  }
  if (trace.m_uiRunCount > (2 * typical) / 3) {
    const CCornerDetectionParameters1D ends(trace.m_iStartX, trace.m_iStartY, trace.m_iEndX,
                                            trace.m_iEndY);
    return CCornerDetector1D::DetectCorners(image, barcode, ends, vectors, true) == kStatusOk;
  }
  return false;
}

}  // namespace tnbc
