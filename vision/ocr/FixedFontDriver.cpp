#include "vision/ocr/FixedFontDriver.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "vision/ocr/BoxMeasures.h"

namespace tn::ocr {

void (*g_fixedFontStepHook)(int step) = nullptr;

namespace {

inline bool Black(const unsigned char* row, int32_t x) {
  return ((row[x >> 3] >> (7 - (x & 7))) & 1) == 0;
}

// Clears bits first..last (black) of a row.
void Paint(unsigned char* row, int32_t first, int32_t last) {
  for (int32_t x = first; x <= last; ++x) row[x >> 3] &= static_cast<unsigned char>(~(0x80u >> (x & 7)));
}

// floor(product in single precision, then / or * in double) as an int32.
int32_t Limit(double value) { return Trunc(std::floor(value)); }

void Step(int step) {
  if (g_fixedFontStepHook != nullptr) g_fixedFontStepHook(step);
}

bool LineContext(LayoutAnalysisContext c) {
  return c == LayoutContextCmc7Line || c == LayoutContextE13bLine;
}
bool Cmc7Context(LayoutAnalysisContext c) {
  return c == LayoutContextCmc7Symbols || c == LayoutContextCmc7Line;
}
bool FontContext(LayoutAnalysisContext c) {
  return c >= LayoutContextCmc7Symbols && c <= LayoutContextE13bLine;
}

void Run(TovanicLayoutAnalyser& a, LayoutAnalysisContext context, const int32_t* chars,
         int32_t expectedCount, int32_t& status, float xDpi, float yDpi, int32_t left,
         int32_t top, int32_t width, int32_t height, bool partial) {
  const bool cmc7 = Cmc7Context(context), line = LineContext(context);
  const int32_t minWidth = Limit(static_cast<double>(xDpi * 0.106299214f) / 2.5);
  const int32_t minHeight = Limit(static_cast<double>(yDpi * 0.106299214f) / 2.5);
  const int32_t maxHeight = Limit(static_cast<double>(yDpi * 0.12598425f) * 2.5);
  const int32_t maxWidth =
      line ? INT32_MAX : Limit(static_cast<double>(xDpi * 0.12598425f) * 3.5);
  const int32_t P = cmc7 ? 240 : 160;
  const int32_t R = cmc7 ? 456 : 304;  // trunc(P x 1.9): the ink a missing symbol needs

  // 1. Candidates.
  Step(1);
  if ((status = a.AnalyseLayoutEx(left, top, width, height, false)) != 0) return;
  if (!FontContext(context)) return;

  if (!line) {
    // 2. Symbol contexts: size filter.
    Step(2);
    if ((status = a.EliminateFixedSizeDirtyCandidates(minWidth, maxWidth, minHeight, maxHeight)) != 0)
      return;
  } else {
    // 3. Line contexts: size filter, the line, a second look along its band.
    Step(3);
    if ((status = a.EliminateFixedSizeDirtyCandidates(minWidth, INT32_MAX, minHeight, maxHeight)) != 0)
      return;
    if (a.getBoxCount() > 0) {
      const int32_t lastLine = a.getBoxesRef()[a.getBoxCount() - 1].line;
      if (lastLine < 2) {
        if (lastLine == 1 && (status = a.RetainLine(1, left, top, width, height, true)) != 0) return;
      } else {
        int32_t lineNumber = -1, bandLeft = 0, bandTop = 0, bandWidth = 0, bandHeight = 0;
        bool exact = false;
        if ((status = a.CheckFindLine(context, lineNumber, bandLeft, bandTop, bandWidth,
                                      bandHeight, exact)) != 0)
          return;
        if ((status = a.RetainLine(lineNumber, bandLeft, bandTop, bandWidth, bandHeight, exact)) != 0)
          return;
        const int32_t count = a.getBoxCount();
        const bool skip = partial || count >= expectedCount || (count == 0 && lineNumber == -1) ||
                          (count > 0 && static_cast<double>(a.getBoxesRef()[0].left) /
                                                static_cast<double>(width) <=
                                            0.1) ||
                          bandWidth <= 0 || bandHeight <= 0;
        if (!skip) {
          int32_t kept = 0;
          TovanicBox* copy = a.copyBoxes(&kept);
          if (copy == nullptr) {
            status = kLayoutOutOfMemory;
            return;
          }
          a.reset();
          a.AnalyseLayoutEx(bandLeft, bandTop, bandWidth, bandHeight, true);
          a.EliminateFixedSizeDirtyCandidates(minWidth, INT32_MAX, minHeight, maxHeight);
          if (a.status() == 0 && a.getBoxCount() <= kept) {
            a.reset();
            a.setBoxes(copy, kept);
          }
          std::free(copy);
          if ((status = a.status()) != 0) return;
        }
      }
      Step(4);
      a.FixFixedSizeSymbolsHeight();
      if ((status = a.status()) != 0) return;
    }
  }

  // 4. Symbol repair; a failure skips the rest of it.
  Step(5);
  const auto ok = [&] { return (status = a.status()) == 0; };
  do {
    if (a.MergeFixedSizeSplittedBoxes(!cmc7) != 0 || !ok()) break;
    a.DisconnectBoxes(3, true);
    if (!ok()) break;
    a.FixFixedSizeSymbolsWidth();
    if (!ok()) break;
    if (a.SplitFixedSizeMergedBoxes(3) != 0 || !ok()) break;
    if (line && (a.LineFindMissingSymbols(false, expectedCount, R, false, 3, chars) != 0 || !ok()))
      break;
    int32_t removed = 0;
    if (a.EliminateInvalidFixedSizeSymbols(cmc7, context == LayoutContextCmc7Line, 2, P, 3,
                                           removed) != 0 ||
        !ok())
      break;
    if (line && removed > 0 &&
        (a.LineFindMissingSymbols(false, expectedCount, R, false, 3, chars) != 0 || !ok()))
      break;
    if (line && a.getBoxCount() > expectedCount) {
      const int32_t before = a.getBoxCount();
      const int32_t excess = expectedCount > 0 ? before - expectedCount : -1;
      if (a.TryRemoveUnexpectedSymbols(excess, 3, true, false, false, false) != 0 || !ok()) break;
      if (a.getBoxCount() != before)
        a.LineFindMissingSymbols(true, expectedCount, R, false, 3, chars);
      ok();
    }
  } while (false);

  // 5. Fit and read every box.
  Step(6);
  a.RefineBoxBounds(15, 15);
  status = a.status();
  for (int32_t i = 0; i < a.getBoxCount(); ++i)
    if ((status = a.RecognizeBox(&a.getBoxesRef()[i], chars, -1, -1)) != 0) return;
  if (a.getBoxCount() == 0 && status != 0) return;

  // 6.
  if (!line || (expectedCount != 0 && a.getBoxCount() <= expectedCount)) return;

  // 7-8. Refinement and removal of what does not belong to the line.
  Step(7);
  if ((status = a.RefineRecognition(chars)) != 0) return;
  Step(8);
  int32_t before = a.getBoxCount();
  status = a.TryRemoveUnexpectedSymbols(expectedCount > 0 ? before - expectedCount : -1, 3,
                                        false, true, true, true);
  if (status != 0 || a.getBoxCount() == before) return;
  before = a.getBoxCount();
  status = a.TryRemoveUnexpectedSymbols(expectedCount > 0 ? before - expectedCount : -1, 3,
                                        false, true, true, true);
}

}  // namespace

unsigned char* NormaliseStrokes(const unsigned char* bits, int32_t width, int32_t height,
                                int32_t stride, bool cmc7, unsigned char** block) {
  const int64_t rowBytes = stride < 0 ? -static_cast<int64_t>(stride) : stride;
  const size_t size = static_cast<size_t>(rowBytes) * static_cast<size_t>(height);
  auto* copy = static_cast<unsigned char*>(std::malloc(std::max<size_t>(size, 1)));
  const int32_t rowLength = (width + 7) / 8;
  auto* scratch = static_cast<unsigned char*>(std::malloc(std::max(rowLength, 1)));
  if (copy == nullptr || scratch == nullptr) {
    std::free(copy);
    std::free(scratch);
    return nullptr;
  }
  // The caller's row order: with a negative stride row 0 is the last row in memory.
  const unsigned char* lowest = stride < 0 ? bits + static_cast<int64_t>(height - 1) * stride : bits;
  if (size > 0) std::memcpy(copy, lowest, size);
  unsigned char* row0 = stride < 0 ? copy + static_cast<int64_t>(height - 1) * rowBytes : copy;
  const auto rowAt = [&](int32_t y) { return row0 + static_cast<int64_t>(y) * stride; };

  if (height >= 3) {
    const int32_t reachRight = cmc7 ? 2 : 1;
    for (int32_t y = 1; y <= height - 2; ++y) {
      unsigned char* row = rowAt(y);
      if (width < 5) {
        std::memset(row, 0xFF, static_cast<size_t>(rowLength));
        continue;
      }
      const unsigned char* above = rowAt(y - 1);  // already rebuilt
      const unsigned char* below = rowAt(y + 1);  // as it was
      std::memset(scratch, 0xFF, static_cast<size_t>(rowLength));
      for (int32_t i = 2; i <= width - 3; ++i) {
        if ((i & 7) == 0 && row[i >> 3] == 0xFF) {  // eight white pixels
          i += 7;
          continue;
        }
        if (!Black(row, i)) continue;
        if (!Black(row, i - 1) && !Black(row, i + 1) && !Black(above, i) && !Black(below, i))
          continue;  // a lone pixel
        Paint(scratch, i - 2, i + reachRight);
      }
      std::memcpy(row, scratch, static_cast<size_t>(rowLength));
    }
  }
  std::free(scratch);
  *block = copy;
  return row0;
}

float MicrScale(int32_t dpi) {
  if (dpi < 100 || dpi > 1200 || dpi == 300) return 1.0f;
  return kMicrDpi / static_cast<float>(dpi);
}

namespace {

// The source taps of every output position along one axis: tent weights centred on the
// output pixel's centre, normalised to a sum of 1.
struct Taps {
  std::vector<int32_t> first, count;
  std::vector<float> weight;  // count[i] weights from offset[i]
  std::vector<size_t> offset;
};

Taps MakeTaps(int32_t inLength, int32_t outLength, float scale) {
  Taps t;
  t.first.resize(static_cast<size_t>(outLength));
  t.count.resize(static_cast<size_t>(outLength));
  t.offset.resize(static_cast<size_t>(outLength));
  const double step = 1.0 / static_cast<double>(scale);  // source pixels per output pixel
  const double radius = std::max(1.0, step);
  for (int32_t i = 0; i < outLength; ++i) {
    const double centre = (static_cast<double>(i) + 0.5) * step - 0.5;
    const int32_t lo = std::max<int32_t>(0, static_cast<int32_t>(std::ceil(centre - radius)));
    const int32_t hi =
        std::min<int32_t>(inLength - 1, static_cast<int32_t>(std::floor(centre + radius)));
    t.offset[static_cast<size_t>(i)] = t.weight.size();
    t.first[static_cast<size_t>(i)] = lo;
    double sum = 0.0;
    for (int32_t j = lo; j <= hi; ++j) sum += std::max(0.0, 1.0 - std::fabs(j - centre) / radius);
    int32_t n = 0;
    for (int32_t j = lo; j <= hi; ++j, ++n)
      t.weight.push_back(sum > 0.0 ? static_cast<float>(
                                         std::max(0.0, 1.0 - std::fabs(j - centre) / radius) / sum)
                                   : 0.0f);
    t.count[static_cast<size_t>(i)] = std::max(n, 0);
  }
  return t;
}

}  // namespace

unsigned char* ResampleBitonal(const unsigned char* bits, int32_t width, int32_t height,
                               int32_t stride, float sx, float sy, int32_t* outWidth,
                               int32_t* outHeight, int32_t* outStride) {
  const int64_t w = std::max<int64_t>(1, std::llround(static_cast<double>(width) * sx));
  const int64_t h = std::max<int64_t>(1, std::llround(static_cast<double>(height) * sy));
  const int64_t rowBytes = ((w + 31) / 32) * 4;
  if (w > INT32_MAX / 2 || h > INT32_MAX / 2 || rowBytes * h > (int64_t{1} << 31)) return nullptr;
  auto* out = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(rowBytes * h)));
  if (out == nullptr) return nullptr;
  std::memset(out, 0xFF, static_cast<size_t>(rowBytes * h));
  const int32_t ow = static_cast<int32_t>(w), oh = static_cast<int32_t>(h);
  const Taps tx = MakeTaps(width, ow, sx), ty = MakeTaps(height, oh, sy);
  const unsigned char* row0 = bits;  // row y lies at bits + y * stride
  // The horizontal pass of a source row (its blackness at every output column), kept for the
  // output rows that need it; source rows are needed in increasing order.
  std::vector<std::vector<float>> cache;
  std::vector<int32_t> cachedRow;
  int32_t maxTaps = 1;
  for (int32_t c : ty.count) maxTaps = std::max(maxTaps, c);
  cache.assign(static_cast<size_t>(maxTaps) + 1, std::vector<float>(static_cast<size_t>(ow)));
  cachedRow.assign(cache.size(), -1);
  const auto horizontal = [&](int32_t y) -> const std::vector<float>& {
    const size_t slot = static_cast<size_t>(y) % cache.size();
    std::vector<float>& r = cache[slot];
    if (cachedRow[slot] == y) return r;
    cachedRow[slot] = y;
    const unsigned char* src = row0 + static_cast<int64_t>(y) * stride;
    for (int32_t x = 0; x < ow; ++x) {
      float v = 0.0f;
      const float* wgt = tx.weight.data() + tx.offset[static_cast<size_t>(x)];
      const int32_t f = tx.first[static_cast<size_t>(x)];
      for (int32_t k = 0; k < tx.count[static_cast<size_t>(x)]; ++k)
        if (Black(src, f + k)) v += wgt[k];
      r[static_cast<size_t>(x)] = v;
    }
    return r;
  };
  std::vector<float> acc(static_cast<size_t>(ow));
  for (int32_t y = 0; y < oh; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const float* wgt = ty.weight.data() + ty.offset[static_cast<size_t>(y)];
    const int32_t f = ty.first[static_cast<size_t>(y)];
    for (int32_t k = 0; k < ty.count[static_cast<size_t>(y)]; ++k) {
      const std::vector<float>& r = horizontal(f + k);
      for (int32_t x = 0; x < ow; ++x) acc[static_cast<size_t>(x)] += wgt[k] * r[static_cast<size_t>(x)];
    }
    unsigned char* dst = out + static_cast<int64_t>(y) * rowBytes;
    for (int32_t x = 0; x < ow; ++x)
      if (acc[static_cast<size_t>(x)] >= 0.5f) Paint(dst, x, x);
  }
  *outWidth = ow;
  *outHeight = oh;
  *outStride = static_cast<int32_t>(rowBytes);
  return out;
}

int32_t MedianRunLength(const unsigned char* bits, int32_t stride, int32_t left, int32_t top,
                        int32_t right, int32_t bottom) {
  constexpr int32_t kLongest = 64;  // longer runs are counted as this long
  int64_t counts[kLongest + 1] = {};
  int64_t runs = 0;
  // A run counts when a pixel of the row below it is black too: specks one row high are not
  // strokes.
  for (int32_t y = top; y + 1 < bottom; ++y) {
    const unsigned char* row = bits + static_cast<int64_t>(y) * stride;
    const unsigned char* below = row + stride;
    int32_t length = 0;
    bool joined = false;
    for (int32_t x = left; x <= right; ++x) {
      if (x < right && (x & 7) == 0 && length == 0 && x + 8 <= right && row[x >> 3] == 0xFF) {
        x += 7;  // eight white pixels
        continue;
      }
      if (x < right && Black(row, x)) {
        ++length;
        joined = joined || Black(below, x);
        continue;
      }
      if (length > 0 && joined) {
        ++counts[std::min(length, kLongest)];
        ++runs;
      }
      length = 0;
      joined = false;
    }
  }
  if (runs == 0) return 0;
  int64_t seen = 0;
  for (int32_t n = 1; n <= kLongest; ++n)
    if ((seen += counts[n]) * 2 >= runs) return n;
  return kLongest;
}

unsigned char* MendStrokes(const unsigned char* bits, int32_t width, int32_t height,
                           int32_t stride, bool thicker, int32_t gap, int32_t* outStride) {
  const int64_t rowBytes = ((static_cast<int64_t>(width) + 31) / 32) * 4;
  if (width <= 0 || height <= 0 || rowBytes * height > (int64_t{1} << 31)) return nullptr;
  const int32_t used = (width + 7) / 8;
  auto* out = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(rowBytes * height)));
  if (out == nullptr) return nullptr;
  std::memset(out, 0xFF, static_cast<size_t>(rowBytes * height));
  // Across: each row combined with itself shifted one pixel right (0 is black, so AND makes a
  // pixel black when it or its left neighbour is, OR when both are).
  for (int32_t y = 0; y < height; ++y) {
    const unsigned char* src = bits + static_cast<int64_t>(y) * stride;
    unsigned char* dst = out + static_cast<int64_t>(y) * rowBytes;
    unsigned previous = 0xFF;  // white left of the row
    for (int32_t i = 0; i < used; ++i) {
      const unsigned b = src[i];
      const unsigned shifted = ((b >> 1) | ((previous & 1u) << 7)) & 0xFFu;
      dst[i] = static_cast<unsigned char>(thicker ? (b & shifted) : (b | shifted));
      previous = b;
    }
    if (width % 8 != 0) dst[used - 1] |= static_cast<unsigned char>(0xFFu >> (width % 8));
  }
  // Down: each row combined with the row above it, bottom up so that the row above is still
  // as it came from the first pass.
  for (int32_t y = height - 1; y >= 1; --y) {
    unsigned char* dst = out + static_cast<int64_t>(y) * rowBytes;
    const unsigned char* up = dst - rowBytes;
    for (int32_t i = 0; i < used; ++i)
      dst[i] = static_cast<unsigned char>(thicker ? (dst[i] & up[i]) : (dst[i] | up[i]));
  }
  // Short vertical gaps closed, column by column: a black pixel at most gap + 1 rows below the
  // column's previous black pixel fills the rows between them.
  if (thicker && gap > 0) {
    std::vector<int32_t> last(static_cast<size_t>(width), -1);
    for (int32_t y = 0; y < height; ++y) {
      unsigned char* row = out + static_cast<int64_t>(y) * rowBytes;
      for (int32_t x = 0; x < width; ++x) {
        if ((x & 7) == 0 && x + 8 <= width && row[x >> 3] == 0xFF) {
          x += 7;  // eight white pixels
          continue;
        }
        if (!Black(row, x)) continue;
        const int32_t previous = last[static_cast<size_t>(x)];
        if (previous >= 0 && y - previous > 1 && y - previous <= gap + 1)
          for (int32_t k = previous + 1; k < y; ++k)
            Paint(out + static_cast<int64_t>(k) * rowBytes, x, x);
        last[static_cast<size_t>(x)] = y;
      }
    }
  }
  *outStride = static_cast<int32_t>(rowBytes);
  return out;
}

void AnalyseFixedFontLine(TovanicLayoutAnalyser& engine, LayoutAnalysisContext context,
                          const int32_t* expected, int32_t expectedCount, int32_t& status,
                          float xDpi, float yDpi, int32_t left, int32_t top, int32_t width,
                          int32_t height, bool partialRegion) {
  try {
    Run(engine, context, expected, expectedCount, status, xDpi, yDpi, left, top, width, height,
        partialRegion);
  } catch (const std::bad_alloc&) {
    status = kLayoutOutOfMemory;
  } catch (...) {
    status = kLayoutDriverException;
  }
}

}  // namespace tn::ocr

int32_t TovanicLayoutAnalyser::DoLayoutAnalysis(const unsigned char* bits, Int32Pair size,
                                                int32_t stride, Int32Pair resolution,
                                                LayoutAnalysisContext context,
                                                int32_t expectedCount,
                                                const uint16_t* expectedCharacters,
                                                Int32Rect region, TovanicBox** boxes,
                                                int32_t* count) {
  const int32_t width = size.first, height = size.second;
  const int64_t rowBytes = stride < 0 ? -static_cast<int64_t>(stride) : stride;
  if (bits == nullptr || width <= 0 || height <= 0 || rowBytes < (static_cast<int64_t>(width) + 7) / 8)
    return kLayoutInvalid;

  // 1. The whole image or a part of it; the band-first try on cheque-shaped pages.
  const bool whole = region.left == 0 && region.top == 0 && region.width == width &&
                     region.height == height;
  const float shape = static_cast<float>(width) / static_cast<float>(height);
  const bool bandFirst = context == LayoutContextCmc7Line && whole && expectedCount >= 25 &&
                         expectedCount <= 45 && shape > 1.8f && shape < 2.5f;
  // The rectangle is restricted to the image.
  const int64_t left = std::max<int64_t>(region.left, 0), top = std::max<int64_t>(region.top, 0);
  const int64_t right = std::min<int64_t>(static_cast<int64_t>(region.left) + region.width, width);
  const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(region.top) + region.height, height);
  if (right <= left || bottom <= top) return kLayoutInvalid;

  // 2. The expected characters as 32-bit codes.
  int32_t* chars = nullptr;
  if (expectedCharacters != nullptr && (chars = UTF16ToUTF32(expectedCharacters)) == nullptr)
    return kLayoutOutOfMemory;

  // 3. The font contexts read a stroke-normalised copy. The glyph rasters and the pixel limits
  // of the run are those of 300 dpi, so a line scanned at another resolution is first
  // resampled to 300 dpi; its boxes are brought back to the caller's pixels at the end.
  const bool font = context >= LayoutContextCmc7Symbols && context <= LayoutContextE13bLine;
  const float sx = font ? tn::ocr::MicrScale(resolution.first) : 1.0f;
  const float sy = font ? tn::ocr::MicrScale(resolution.second) : 1.0f;
  const bool scaled = sx != 1.0f || sy != 1.0f;
  unsigned char* block = nullptr;
  unsigned char* resampled = nullptr;
  const unsigned char* image = bits;
  int32_t imageWidth = width, imageHeight = height, imageStride = stride;
  float xDpi = static_cast<float>(resolution.first), yDpi = static_cast<float>(resolution.second);
  int64_t runLeft = left, runTop = top, runRight = right, runBottom = bottom;
  if (scaled) {
    resampled = tn::ocr::ResampleBitonal(bits, width, height, stride, sx, sy, &imageWidth,
                                         &imageHeight, &imageStride);
    if (resampled == nullptr) {
      std::free(chars);
      return kLayoutOutOfMemory;
    }
    image = resampled;
    if (sx != 1.0f) xDpi = tn::ocr::kMicrDpi;
    if (sy != 1.0f) yDpi = tn::ocr::kMicrDpi;
    runLeft = std::min<int64_t>(static_cast<int64_t>(std::floor(left * static_cast<double>(sx))), imageWidth - 1);
    runTop = std::min<int64_t>(static_cast<int64_t>(std::floor(top * static_cast<double>(sy))), imageHeight - 1);
    runRight = std::min<int64_t>(static_cast<int64_t>(std::ceil(right * static_cast<double>(sx))), imageWidth);
    runBottom = std::min<int64_t>(static_cast<int64_t>(std::ceil(bottom * static_cast<double>(sy))), imageHeight);
  }
  if (font) {
    // Print much thinner or thicker than the glyphs' own strokes (the median run across a
    // stroke, in 300-dpi pixels) is brought one pixel towards them first.
    const bool cmc7 = context == LayoutContextCmc7Symbols || context == LayoutContextCmc7Line;
    const int32_t stroke = tn::ocr::MedianRunLength(
        image, imageStride, static_cast<int32_t>(runLeft), static_cast<int32_t>(runTop),
        static_cast<int32_t>(runRight), static_cast<int32_t>(runBottom));
    const bool thin = cmc7 && stroke > 0 && stroke < tn::ocr::kCmc7ThinStroke;
    const bool thick = stroke >= (cmc7 ? tn::ocr::kCmc7ThickStroke : tn::ocr::kE13bThickStroke);
    if (thin || thick) {
      int32_t mendedStride = 0;
      unsigned char* mended = tn::ocr::MendStrokes(image, imageWidth, imageHeight, imageStride,
                                                   thin, tn::ocr::kThinBarGap, &mendedStride);
      std::free(resampled);
      resampled = mended;
      if (mended == nullptr) {
        std::free(chars);
        return kLayoutOutOfMemory;
      }
      image = mended;
      imageStride = mendedStride;
    }
    image = tn::ocr::NormaliseStrokes(image, imageWidth, imageHeight, imageStride,
                                      context == LayoutContextCmc7Symbols ||
                                          context == LayoutContextCmc7Line,
                                      &block);
    std::free(resampled);
    if (image == nullptr) {
      std::free(chars);
      return kLayoutOutOfMemory;
    }
  }
  const auto release = [&] {
    std::free(block);
    std::free(chars);
    m_bits = nullptr;  // the engine keeps no pointer to the image after the call
  };
  // The boxes in the caller's pixels (as scaleBoxes), clipped to the region asked for: the
  // edges of a resampled line come back rounded, and the missing-symbol search and the width
  // repair may reach past the region or the image. A box with nothing inside the region is
  // left out.
  const auto output = [&] {
    int32_t kept = 0;
    for (int32_t i = 0; i < m_count; ++i) {
      TovanicBox b = m_boxes[i];
      if (scaled) {
        b.left = tn::ocr::Trunc(static_cast<float>(b.left) / sx);
        b.top = tn::ocr::Trunc(static_cast<float>(b.top) / sy);
        b.right = tn::ocr::Trunc(static_cast<float>(b.right) / sx);
        b.bottom = tn::ocr::Trunc(static_cast<float>(b.bottom) / sy);
      }
      b.left = static_cast<int32_t>(std::clamp<int64_t>(b.left, left, right));
      b.right = static_cast<int32_t>(std::clamp<int64_t>(b.right, left, right));
      b.top = static_cast<int32_t>(std::clamp<int64_t>(b.top, top, bottom));
      b.bottom = static_cast<int32_t>(std::clamp<int64_t>(b.bottom, top, bottom));
      if (b.right <= b.left || b.bottom <= b.top) continue;
      m_boxes[kept++] = b;
    }
    m_count = kept;
    *boxes = m_boxes;
    *count = m_count;
  };

  // 4.
  int32_t status = kLayoutOk;
  try {
    status = init(context, imageWidth, imageHeight, image, font ? imageStride : stride, xDpi,
                  yDpi);
  } catch (const std::bad_alloc&) {
    status = kLayoutOutOfMemory;
  } catch (...) {
    status = kLayoutDriverException;
  }
  if (status != 0) {
    release();
    return status;
  }

  const auto finish = [&](int32_t result) {
    clearBuffers();
    release();
    return result;
  };
  // 5. The band at the foot of the page first.
  if (bandFirst) {
    const int32_t bandTop = static_cast<int32_t>(0.7 * imageHeight);
    tn::ocr::AnalyseFixedFontLine(*this, context, chars, expectedCount, status, m_xDpi, m_yDpi, 0,
                                  bandTop, imageWidth, imageHeight - bandTop, false);
    if (status != 0 || m_count > 9) {
      output();
      return finish(status);
    }
    reset();
  }
  // 6. The region.
  tn::ocr::AnalyseFixedFontLine(*this, context, chars, expectedCount, status, m_xDpi, m_yDpi,
                                static_cast<int32_t>(runLeft), static_cast<int32_t>(runTop),
                                static_cast<int32_t>(runRight - runLeft),
                                static_cast<int32_t>(runBottom - runTop), !whole);
  if (status == 0) output();
  // 7.
  return finish(status);
}
