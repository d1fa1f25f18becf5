/*
 * Finds one box per character of a recognised word, by one of two methods. The export converts the
 * text to UTF-16 units and builds a refiner, whose constructor does the whole job. It clips and
 * sorts the component boxes and accepts them when merging leaves as many as the text has
 * characters. Otherwise it reduces the word to a bitmap, draws the text from glyph templates and
 * aligns the two pictures column by column. That path has a fixed order: the alignment reads the
 * bitmap and its scale, and the refinement reads the boxes the alignment leaves.
 */
#include "vision/ocr/WordSegmentationRefiner.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace tn::ocr {

namespace {

// Start values of an inverted box: the first min or max against a real edge replaces them, so a
// box that still holds them got no component. The constructor refuses limits that reach 999999.
constexpr int32_t kEmptyLow = 999999;
constexpr int32_t kEmptyHigh = -999999;
constexpr int32_t kUnreached = 999999;
constexpr int kStatusOutOfMemory = 3;
constexpr int kStatusRefused = 9;
// Table entry drawn for a character whose own entry is not present; it is used without testing its
// own present field.
constexpr int kFallbackCode = 45;

// Costs are summed in 64 bits and clamped here, so a long path stops at the int32 limit instead of
// wrapping to a negative cost that would look cheapest.
int32_t Saturate(long long v) {
  return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// Checked product of non-negative sizes; false when it does not fit.
bool Product(size_t a, size_t b, size_t& out) {
  // Dividing instead of multiplying keeps the test itself from overflowing.
  if (a != 0 && b > SIZE_MAX / a) return false;
  out = a * b;
  return true;
}

}  // namespace

// Decodes UTF-8 strictly and stores UTF-16 units whatever the width of wchar_t, so a code point
// above 0xFFFF takes two elements and counts as two characters in the refiner. Malformed input
// throws std::range_error, which the export turns into status 2.
std::wstring convertToWString(const std::string& text) {
  std::wstring out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned lead = s[i];
    int extra;
    uint32_t cp;
    uint32_t least;
    if (lead < 0x80) {
      extra = 0, cp = lead, least = 0;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, cp = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, cp = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, cp = lead & 0x07, least = 0x10000;
    } else {
      throw std::range_error("invalid UTF-8 lead byte");
    }
    // Here i < n, so n - i - 1 is the number of bytes after the lead and cannot wrap.
    if (n - i - 1 < static_cast<size_t>(extra)) throw std::range_error("truncated UTF-8");
    for (int k = 1; k <= extra; ++k) {
      const unsigned b = s[i + k];
      if ((b & 0xC0) != 0x80) throw std::range_error("invalid UTF-8 continuation");
      cp = (cp << 6) | (b & 0x3F);
    }
    // The lower bound rejects overlong forms: the bytes C0 80 decode to 0, below the 0x80 a
    // two-byte form must reach.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      throw std::range_error("invalid UTF-8 code point");
    // U+1F600 becomes 0xF600 after the subtraction, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 +
    // 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(cp));
    }
    i += 1 + extra;
  }
  return out;
}

// Replaces a column-major picture by gradient directions in place: two smoothing passes, then a
// code of 0 to 255, or -1 where there is no gradient. The outermost rows and columns are not
// written and keep the values passed in, as does a whole picture of fewer than 3 cells in either
// direction.
int OrientationTransform(std::vector<int32_t>& p, int W, int H) {
  if (W < 3 || H < 3) return 0;
  std::vector<int32_t> before;
  try {
    before.resize(p.size());
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  const auto at = [&](int x, int y) -> int32_t& { return before[static_cast<size_t>(x) * H + y]; };
  for (int pass = 0; pass < 2; ++pass) {
    // Each pass reads from a copy, because reading the picture being written would mix smoothed
    // and unsmoothed neighbours. The weights add up to 16, so a flat area keeps its value.
    before = p;
    for (int x = 1; x < W - 1; ++x)
      for (int y = 1; y < H - 1; ++y) {
        const int32_t v = 4 * at(x, y) + 2 * (at(x, y - 1) + at(x, y + 1) + at(x - 1, y) +
                                              at(x + 1, y)) +
                          at(x - 1, y - 1) + at(x + 1, y - 1) + at(x - 1, y + 1) +
                          at(x + 1, y + 1);
        p[static_cast<size_t>(x) * H + y] = v / 16;
      }
  }
  before = p;
  for (int x = 1; x < W - 1; ++x)
    for (int y = 1; y < H - 1; ++y) {
      const int dx = at(x + 1, y) - at(x - 1, y);
      const int dy = at(x, y + 1) - at(x, y - 1);
      // The angle plus pi lies between 0 and 2 pi and the factor is just under 256 / (2 pi), so
      // the truncated code cannot reach 256. With dx > 0 and dy = 0 the angle is 1.5 pi and the
      // code 191.
      int32_t code = -1;
      if (dx != 0 || dy != 0)
        code = static_cast<int32_t>((std::atan2(static_cast<double>(dx), static_cast<double>(dy)) +
                                     M_PI) *
                                    40.7436637878418);
      p[static_cast<size_t>(x) * H + y] = code;
    }
  return 0;
}

// Runs the complete segmentation; there is no separate start call. When the word has no extent or
// its bitmap cannot be made, method is left unwritten, which the export detects by presetting it
// to -1.
WordSegmentationRefiner::WordSegmentationRefiner(
    const GlyphInfo* glyphs, Boxa* boxes, const unsigned char* bits, int32_t stride,
    int32_t polarity, int32_t maximumRight, int32_t maximumBottom, int32_t wordLeft,
    int32_t wordTop, int32_t wordWidth, int32_t wordHeight, const std::wstring& text,
    bool useComponents, int32_t& success, int32_t& method)
    : m_maximumRight(maximumRight),
      m_maximumBottom(maximumBottom),
      m_wordLeft(wordLeft),
      m_wordTop(wordTop),
      m_wordWidth(wordWidth),
      m_wordHeight(wordHeight),
      m_stride(stride),
      m_text(text),
      m_bits(bits),
      m_polarity(polarity),
      m_useComponents(useComponents),
      m_characters(static_cast<int>(text.size())),
      m_glyphs(glyphs) {
  // Set first and withdrawn by failing paths below. The unsigned subtraction lets one comparison
  // accept exactly 3 to 999998 as maximum bottom: smaller and negative values wrap round to huge
  // numbers, and 999999 gives 999996.
  success = 1;
  // A negative maximum right leaves no room for any box.
  if (static_cast<uint32_t>(maximumBottom) - 3u >= 999996u || maximumRight >= 999999 ||
      maximumRight < 0) {
    success = 0, method = 0, m_status = kStatusRefused;
    return;
  }
  if (text.empty()) {
    success = 0, method = 0, m_status = 2;
    return;
  }
  const int count = boxes != nullptr ? boxaGetCount(boxes) : 0;
  if (count <= 0) {
    success = 0, method = 0;
    return;
  }
  // A word without extent holds no component and has no bitmap.
  if (wordWidth <= 0 || wordHeight <= 0) {
    success = 0, m_status = kStatusRefused;
    return;
  }
  // The records are kept relative to the word's top-left corner (the page position only
  // matters where pixels are read): every rule that follows compares or subtracts edges, so
  // the outcome is the same as on the page. Each component is first cut to the word; one
  // that is empty, inverted or wholly outside it is dropped.
  for (int i = 0; i < count; ++i) {
    l_int32 x, y, w, h;
    if (boxaGetBoxGeometry(boxes, i, &x, &y, &w, &h) != 0 || w <= 0 || h <= 0) continue;
    // A box at x = -2 of width 5 covers columns -2 to 2 and becomes left 0, right 2. The sums are
    // 64-bit because x + w may exceed the int32 range.
    const long long left = std::max<long long>(x, 0);
    const long long right = std::min<long long>(static_cast<long long>(x) + w - 1, wordWidth - 1);
    const long long top = std::max<long long>(y, 0);
    const long long bottom =
        std::min<long long>(static_cast<long long>(y) + h - 1, wordHeight - 1);
    if (left > right || top > bottom) continue;
    Record r;
    r.left = static_cast<int32_t>(left), r.right = static_cast<int32_t>(right);
    r.top = static_cast<int32_t>(top), r.bottom = static_cast<int32_t>(bottom);
    m_components.push_back(std::move(r));
  }
  if (m_components.empty()) {
    success = 0, method = 0;
    return;
  }
  // This is twice the horizontal centre, so comparing it sorts by centre without halving. The
  // order matters: merged components become the results in this order, and the export pairs result
  // i with text unit i.
  const auto sum = [](const Record& r) { return static_cast<long long>(r.left) + r.right; };
  for (size_t p = 0; p < m_components.size(); ++p)
    for (size_t q = p + 1; q < m_components.size(); ++q)
      if (sum(m_components[q]) < sum(m_components[p])) std::swap(m_components[p], m_components[q]);

  if (m_useComponents && tryConnectedComponentsSeg()) {
    method = 1;
    m_score = 1.0f;
    KeepWithinLimits();
    return;
  }
  m_results.clear();
  m_status = setupBitmap();
  if (m_status != 0) {
    success = 0;
    return;
  }
  m_score = segmentCharByDynamicProgramingHOG();
  if (m_status == 0) {
    refineBoxes();
    // Snapping to the components must not undo the limits of the final boxes.
    KeepWithinLimits();
    // With a box missing, result i would no longer belong to text unit i.
    if (static_cast<int>(m_results.size()) != m_characters) success = 0;
    method = 2;
  }
}

// std::clamp needs a lower bound not above the upper one, which holds because the constructor
// refuses negative limits before it makes a box.
void WordSegmentationRefiner::KeepWithinLimits() {
  for (Record& r : m_results) {
    r.left = std::clamp(r.left, 0, m_maximumRight);
    r.right = std::clamp(r.right, 0, m_maximumRight);
    r.top = std::clamp(r.top, 0, m_maximumBottom);
    r.bottom = std::clamp(r.bottom, 0, m_maximumBottom);
  }
}

// Takes page coordinates, not word-relative ones, and must be given a pixel inside the page. The
// leftmost pixel is in the highest bit: x = 10 lies in byte 1, shifted by 7 - 2 = 5. With polarity
// 1 set bits are background, with other values they are ink.
bool WordSegmentationRefiner::IsBackground(long long x, long long y) const {
  const unsigned char byte =
      m_bits[static_cast<ptrdiff_t>(y) * m_stride + static_cast<ptrdiff_t>(x >> 3)];
  const bool set = (byte >> (7 - (x & 7))) & 1;
  return m_polarity == 1 ? set : !set;
}

// Works on a copy, so on false m_components still holds the unmerged records that the alignment
// needs, and m_results is untouched.
bool WordSegmentationRefiner::tryConnectedComponentsSeg() {
  std::vector<Record> c = m_components;
  // From 20 rows up, one speck smaller than s in both directions rejects this method. A word 40
  // high has s = 2, and since the extents are one less than the pixel counts, a component of 2 x 2
  // pixels is such a speck.
  if (m_wordHeight >= 20) {
    const int s = static_cast<int>(std::round(static_cast<float>(m_wordHeight) / 20.0f));
    for (const Record& r : c)
      if (r.right - r.left < s && r.bottom - r.top < s) return false;
  }
  // A grown box can reach components passed over before, so the scan repeats until a round merges
  // nothing; each merge retires one record, so this ends. A dot at columns 9 to 12 joins a stem at
  // 10 to 13 because their left edges differ by less than 6.
  bool merged = true;
  while (merged) {
    merged = false;
    for (size_t qi = 0; qi < c.size(); ++qi) {
      Record& q = c[qi];
      if (!q.valid) continue;
      for (size_t pi = 0; pi < c.size(); ++pi) {
        Record& p = c[pi];
        if (pi == qi || !p.valid) continue;
        if (std::llabs(static_cast<long long>(q.left) - p.left) < 6 ||
            std::llabs(static_cast<long long>(p.right) - q.right) < 6 ||
            (p.left >= q.left && p.right <= q.right)) {
          q.left = std::min(q.left, p.left);
          q.top = std::min(q.top, p.top);
          q.right = std::max(q.right, p.right);
          q.bottom = std::max(q.bottom, p.bottom);
          p.valid = false;
          merged = true;
        }
      }
    }
  }
  std::vector<Record> valid;
  for (const Record& r : c)
    if (r.valid) valid.push_back(r);
  if (static_cast<int>(valid.size()) != m_characters) return false;
  m_results = std::move(valid);
  return true;
}

// Makes the row-major bitmap for the alignment, 0 for ink and 255 for background, and records its
// size and scale only on success. The aim is 25 columns per character without enlarging: 4
// characters in a word of 200 x 40 give scale 0.5 and 100 x 20 cells, while a word 80 wide is
// copied unreduced.
int WordSegmentationRefiner::setupBitmap() {
  // A word without extent or a page to read has no bitmap.
  if (m_wordWidth <= 0 || m_wordHeight <= 0 || m_bits == nullptr) return kStatusRefused;
  const float r = static_cast<float>(25 * static_cast<long long>(m_characters)) /
                  static_cast<float>(m_wordWidth);
  const float c = std::min(r, 1.0f);
  const float wf = std::ceil(c * static_cast<float>(m_wordWidth));
  const float hf = std::ceil(c * static_cast<float>(m_wordHeight));
  const int W = static_cast<int>(wf);
  const int H = static_cast<int>(hf);
  if (W == 1 || H == 1) return kStatusRefused;
  size_t cells;
  if (!Product(static_cast<size_t>(W), static_cast<size_t>(H), cells)) return kStatusOutOfMemory;
  try {
    m_bitmap.assign(cells, 0);
    if (r >= 1.0f) {
      for (int i = 0; i < m_wordHeight; ++i)
        for (int j = 0; j < m_wordWidth; ++j)
          if (IsBackground(static_cast<long long>(m_wordLeft) + j,
                           static_cast<long long>(m_wordTop) + i))
            m_bitmap[static_cast<size_t>(i) * W + j] = 255;
    } else {
      // 32-bit counters: a strongly reduced word maps more than 65535 pixels to one cell.
      std::vector<uint32_t> total(cells, 0), background(cells, 0);
      // Rounding can lead one past the last cell: at scale 0.5 with 100 columns, pixel 199 gives
      // 99.5, is rounded to 100 and held at 99.
      std::vector<int> col(static_cast<size_t>(m_wordWidth));
      for (int j = 0; j < m_wordWidth; ++j)
        col[j] = std::min(W - 1, static_cast<int>(std::round(static_cast<float>(j) * c)));
      for (int i = 0; i < m_wordHeight; ++i) {
        const int row = std::min(H - 1, static_cast<int>(std::round(static_cast<float>(i) * c)));
        for (int j = 0; j < m_wordWidth; ++j) {
          const size_t cell = static_cast<size_t>(row) * W + col[j];
          ++total[cell];
          if (IsBackground(static_cast<long long>(m_wordLeft) + j,
                           static_cast<long long>(m_wordTop) + i))
            ++background[cell];
        }
      }
      // A cell turns to background only by a clear majority, which keeps thin strokes: with 4
      // pixels in a cell, 3 of background make 0.75 and it stays ink.
      for (size_t k = 0; k < cells; ++k)
        if (total[k] != 0 && background[k] != 0 &&
            static_cast<float>(background[k]) / static_cast<float>(total[k]) > 0.7529412f)
          m_bitmap[k] = 255;
    }
  } catch (const std::bad_alloc&) {
    m_bitmap.clear();
    return kStatusOutOfMemory;
  }
  m_bitmapWidth = W;
  m_bitmapHeight = H;
  m_scale = c;
  return 0;
}

// Aligns the word's picture with one drawn from templates by dynamic time warping over per-column
// direction histograms, then collects the components under each character's matched columns. On
// failure it sets m_status and returns 0. It appends to the assigned lists in m_components, so it
// is meant to run once per object.
float WordSegmentationRefiner::segmentCharByDynamicProgramingHOG() {
  const int W = m_bitmapWidth;
  const int H = m_bitmapHeight;
  const int n = m_characters;
  // Half-width of the diagonal band the alignment may use: with 100 columns it is 20, so word
  // column 50 can match template columns 30 to 70.
  const int k = W < 5 ? 1 : W / 5;
  const size_t cells = static_cast<size_t>(W) * H;
  size_t matrixCells;
  if (m_glyphs == nullptr) {
    m_status = kStatusRefused;
    return 0.0f;
  }
  if (!Product(static_cast<size_t>(W), static_cast<size_t>(W), matrixCells)) {
    m_status = kStatusOutOfMemory;
    return 0.0f;
  }
  struct Span {
    int start, end;
  };
  // Lowest and highest word column the path pairs with a span's edge. Unvisited marks stay at 0
  // and -1, whose sum halves to 0 in integer division.
  struct PathMark {
    int startLow = 0, endLow = 0, startHigh = -1, endHigh = -1;
  };
  std::vector<int32_t> real, drawnSum, drawn;
  std::vector<uint16_t> drawnCount;
  std::vector<int32_t> realHist, drawnHist, cost;
  std::vector<Span> spans;
  std::vector<PathMark> marks;
  std::vector<Record> charBoxes;
  try {
    real.assign(cells, 0);
    drawnSum.assign(cells, 0);
    drawnCount.assign(cells, 0);
    drawn.assign(cells, 0);
    realHist.assign(static_cast<size_t>(W) * 8, 0);
    drawnHist.assign(static_cast<size_t>(W) * 8, 0);
    cost.assign(matrixCells, kUnreached);
    spans.assign(n, Span{0, 0});
    marks.assign(n, PathMark{});
    Record empty;
    empty.left = kEmptyLow, empty.right = kEmptyHigh, empty.top = kEmptyLow, empty.bottom = kEmptyHigh;
    charBoxes.assign(n, empty);
  } catch (const std::bad_alloc&) {
    m_status = kStatusOutOfMemory;
    return 0.0f;
  }

  // Ink picture, column-major.
  for (int x = 0; x < W; ++x)
    for (int y = 0; y < H; ++y)
      real[static_cast<size_t>(x) * H + y] = m_bitmap[static_cast<size_t>(y) * W + x] == 0 ? 255 : 0;

  // Union of the components.
  int e = 999999, f = 0, t = 999999, g = 0;
  for (const Record& r : m_components) {
    e = std::min(e, r.left), f = std::max(f, r.right);
    t = std::min(t, r.top), g = std::max(g, r.bottom);
  }

  // The glyphs of the word.
  std::vector<const GlyphInfo*> glyph(n);
  // Taken over the whole word, so the templates share one vertical scale and keep their heights
  // relative to each other.
  int topMin = INT_MAX, bottomMax = INT_MIN;
  long long widthSum = 0;
  for (int i = 0; i < n; ++i) {
    // The index is a UTF-16 unit, so the table must have 65536 entries.
    const GlyphInfo* gi = &m_glyphs[static_cast<uint32_t>(m_text[i]) & 0xFFFFu];
    if (gi->present == 0) gi = &m_glyphs[kFallbackCode];
    glyph[i] = gi;
    topMin = std::min(topMin, gi->top);
    bottomMax = std::max(bottomMax, gi->bottom);
    widthSum += std::max(gi->width, 0);
  }
  const long long rows = static_cast<long long>(bottomMax) - topMin + 1;
  const float horizontalSpan = m_scale < 1.0f ? static_cast<float>(W) : static_cast<float>(f - e + 1);
  const float verticalSpan = m_scale < 1.0f ? static_cast<float>(H) : static_cast<float>(g - t + 1);
  // Templates without width or rows draw nothing (no division by zero).
  const float Q = widthSum > 0 ? horizontalSpan / static_cast<float>(widthSum) : 0.0f;
  const float V = rows > 0 ? verticalSpan / static_cast<float>(rows) : 0.0f;
  float R = static_cast<float>(e);
  int x0 = e;
  for (int i = 0; i < n; ++i) {
    const GlyphInfo& gi = *glyph[i];
    spans[i].start = x0;
    if (gi.width > 0 && gi.bottom >= topMin && gi.pixels != nullptr) {
      // Template pixels that fall on one cell are summed and averaged later: with Q = 0.5, columns
      // 0 and 1 share a cell column. Rows start at the word's topMin, not the glyph's own top, so
      // pixels must hold the rows from there to its bottom.
      for (int m = 0; m < gi.width; ++m) {
        const long long X = x0 + static_cast<long long>(std::floor(static_cast<float>(m) * Q));
        if (X >= W || X < 0) continue;
        for (int y = std::max(topMin, 0); y <= gi.bottom; ++y) {
          const long long Y =
              t + static_cast<long long>(std::floor(V * static_cast<float>(y - topMin)));
          if (Y >= H || Y < 0) continue;
          const size_t cell = static_cast<size_t>(X) * H + static_cast<size_t>(Y);
          drawnSum[cell] += gi.pixels[static_cast<size_t>(y) * gi.width + m];
          ++drawnCount[cell];
        }
      }
    }
    // The exact position is carried on and only its rounded-up value is used, so rounding does not
    // add up: from 0, two glyphs of width 3 at Q = 0.5 end at 2 and 3, not 2 and 4. Ends are held
    // at W - 1 so that the path can meet them.
    R = R + static_cast<float>(std::max(gi.width, 0)) * Q;
    const float x1 = std::ceil(R);
    x0 = x1 < static_cast<float>(W) ? static_cast<int>(x1) : W - 1;
    spans[i].end = x0;
  }
  for (size_t cell = 0; cell < cells; ++cell)
    if (drawnCount[cell] != 0) drawn[cell] = drawnSum[cell] / drawnCount[cell];

  // Overwrites the picture with direction codes and counts them per column in 8 bins of 32 codes,
  // so 191 goes to bin 5; -1 is left out. False means out of memory.
  const auto histogram = [&](std::vector<int32_t>& picture, std::vector<int32_t>& hist) {
    if (OrientationTransform(picture, W, H) != 0) return false;
    for (int x = 0; x < W; ++x)
      for (int y = 0; y < H; ++y) {
        const int32_t v = picture[static_cast<size_t>(x) * H + y];
        if (v >= 0) ++hist[static_cast<size_t>(x) * 8 + std::min(v / 32, 7)];
      }
    return true;
  };
  if (!histogram(real, realHist) || !histogram(drawn, drawnHist)) {
    m_status = kStatusOutOfMemory;
    return 0.0f;
  }

  const auto d = [&](int i, int j) {
    long long s = 0;
    for (int b = 0; b < 8; ++b)
      s += std::llabs(static_cast<long long>(realHist[static_cast<size_t>(i) * 8 + b]) -
                      drawnHist[static_cast<size_t>(j) * 8 + b]);
    return s;
  };
  const auto C = [&](int i, int j) -> int32_t& { return cost[static_cast<size_t>(i) * W + j]; };
  // C(i, j) is the cheapest cost, within the band, of pairing word columns 0 to i with template
  // columns 0 to j. The edges have a single predecessor and are filled first, as the main loop
  // looks one step back both ways.
  C(0, 0) = Saturate(d(0, 0));
  for (int i = 1; i <= k && i < W; ++i) C(i, 0) = Saturate(C(i - 1, 0) + d(i, 0));
  for (int j = 1; j <= k && j < W; ++j) C(0, j) = Saturate(C(0, j - 1) + d(0, j));
  for (int i = 1; i < W; ++i)
    for (int j = std::max(1, i - k); j < W && j <= i + k; ++j)
      C(i, j) = Saturate(d(i, j) + std::min({C(i - 1, j - 1), C(i, j - 1), C(i - 1, j)}));

  if (W >= 2) {
    // Walks the cheapest path back from the last pair. The high mark keeps the first visit to a
    // span's edge and the low mark the last: visits at word columns 12, 11 and 10 leave 10 and 12,
    // and the edge is placed at 11.
    int i = W - 1, j = W - 1;
    for (;;) {
      for (int ch = n - 1; ch >= 0; --ch) {
        if (spans[ch].end == j) {
          marks[ch].endLow = i;
          if (marks[ch].endHigh == -1) marks[ch].endHigh = i;
        }
        if (spans[ch].start == j) {
          marks[ch].startLow = i;
          if (marks[ch].startHigh == -1) marks[ch].startHigh = i;
        }
      }
      int ni, nj;
      if (i > 0 && j > 0) {
        // Equal costs favour the diagonal, then a step in the template alone.
        const int32_t diagonal = C(i - 1, j - 1);
        if (diagonal <= C(i - 1, j) && diagonal <= C(i, j - 1)) {
          ni = i - 1, nj = j - 1;
        } else if (C(i, j - 1) <= C(i - 1, j)) {
          ni = i, nj = j - 1;
        } else {
          ni = i - 1, nj = j;
        }
      } else if (i == 0) {
        ni = 0, nj = j - 1;
      } else {
        ni = i - 1, nj = 0;
      }
      if (ni == 0 && nj == 0) break;
      i = ni, j = nj;
    }
  }

  // Spans in word columns, components per character, boxes.
  std::vector<int> L(n), Rt(n);
  for (int ch = 0; ch < n; ++ch) {
    int l = (marks[ch].startLow + marks[ch].startHigh) / 2;
    int r = (marks[ch].endLow + marks[ch].endHigh) / 2;
    if (m_scale < 1.0f) {
      l = static_cast<int>(std::floor(static_cast<double>(static_cast<float>(l) / m_scale) + 0.5));
      r = static_cast<int>(std::floor(static_cast<double>(static_cast<float>(r) / m_scale) + 0.5));
    }
    L[ch] = l, Rt[ch] = r;
  }
  // Components left of the first matched column still belong to the first character.
  L[0] = 0;
  for (int ch = 0; ch < n; ++ch)
    for (Record& p : m_components) {
      // One component may go to several characters: with spans 0 to 30 and 30 to 60, one at 10 to
      // 50 goes to both.
      const bool leftIn = p.left >= L[ch] && p.left <= Rt[ch];
      const bool rightIn = p.right >= L[ch] && p.right <= Rt[ch];
      const bool covers = p.left <= L[ch] && p.right >= Rt[ch];
      if (leftIn || rightIn || covers) {
        if (p.assignedCount < 0) p.assignedCount = 0;
        ++p.assignedCount;
        p.assigned.push_back(ch);
      }
    }
  for (const Record& p : m_components)
    for (int ch : p.assigned) {
      Record& b = charBoxes[ch];
      b.left = std::min(b.left, p.left), b.top = std::min(b.top, p.top);
      b.right = std::max(b.right, p.right), b.bottom = std::max(b.bottom, p.bottom);
    }
  // Cutting each union back to its span divides touching characters: the component at 10 to 50
  // gives boxes 10 to 30 and 30 to 50.
  for (int ch = 0; ch < n; ++ch) {
    charBoxes[ch].left = std::max(charBoxes[ch].left, L[ch]);
    charBoxes[ch].right = std::min(charBoxes[ch].right, Rt[ch]);
  }
  std::vector<Record> results;
  // A character without components still holds the empty markers and is dropped; the constructor
  // notices by the shorter list.
  for (Record& b : charBoxes) {
    if (b.top == kEmptyLow || b.left == kEmptyLow || b.bottom == kEmptyHigh ||
        b.right == kEmptyHigh || b.top < 0 || b.left < 0 || b.bottom > m_wordHeight ||
        b.right > m_wordWidth)
      continue;
    b.bottom = std::min(b.bottom, m_maximumBottom);
    b.right = std::min(b.right, m_maximumRight);
    results.push_back(b);
  }
  m_results = std::move(results);

  // Cost per bitmap cell, turned round: 100 x 20 cells and a total of 500 give 1 - 0.25 = 0.75.
  const float total = C(W - 1, W - 1);
  const float score = 1.0f - total / (static_cast<float>(W) * static_cast<float>(H));
  return std::clamp(score, 0.0f, 1.0f);
}

void WordSegmentationRefiner::refineBoxes() {
  // Neighbours and overlaps are judged on this snapshot, so the result for one box does not depend
  // on boxes already moved.
  const std::vector<Record> r = m_results;
  const size_t count = r.size();
  for (size_t i = 0; i < count; ++i) {
    // New edges may lie between two thirds into the previous box and one third into the next:
    // neighbours at 0 to 30 and 60 to 90 allow 20 to 69.
    const int a = i == 0 ? r[i].left
                         : static_cast<int>(std::floor(
                               static_cast<float>(r[i - 1].left) +
                               0.66999996f * static_cast<float>(r[i - 1].right - r[i - 1].left)));
    const int b = i + 1 == count ? r[i].right
                                 : static_cast<int>(std::floor(
                                       static_cast<float>(r[i + 1].left) +
                                       0.33f * static_cast<float>(r[i + 1].right - r[i + 1].left)));
    Record& box = m_results[i];
    bool leftSet = false, rightSet = false;
    for (const Record& p : m_components) {
      // The overlap is measured against the narrower of the two: a box at 10 to 30 and a component
      // at 20 to 29 give 9 / 10, or 90 percent.
      const long long denominator =
          std::min(static_cast<long long>(p.right) - p.left,
                   static_cast<long long>(r[i].right) - r[i].left) + 1;
      if (denominator == 0) continue;  // a collapsed box overlaps nothing
      const double numerator = static_cast<double>(std::min(r[i].right, p.right) -
                                                   static_cast<long long>(std::max(r[i].left, p.left)));
      const float overlap = static_cast<float>(numerator * 100.0 / static_cast<double>(denominator));
      if (!(overlap >= 40.0f)) continue;
      box.top = std::min(box.top, p.top);
      box.bottom = std::max(box.bottom, p.bottom);
      // The first component edge inside the allowed range replaces the box's edge and may shrink
      // the box; later ones can only widen it. An edge outside the range is ignored in favour of
      // the box's own.
      if (p.left < a || p.left > b) {
        box.left = std::min(box.left, r[i].left);
      } else {
        box.left = leftSet ? std::min(box.left, p.left) : p.left;
        leftSet = true;
      }
      if (p.right < a || p.right > b) {
        box.right = std::max(box.right, r[i].right);
      } else {
        box.right = rightSet ? std::max(box.right, p.right) : p.right;
        rightSet = true;
      }
    }
  }
}

// Moves the chosen sides inwards over blank rows and columns, rows first, so columns are tested
// only on the rows that remain. A box never shrinks below one row or column: a wholly blank one
// cropped on all sides ends as its bottom right pixel.
void WordSegmentationRefiner::cropCharBoxes(bool left, bool top, bool right, bool bottom) {
  if (m_bits == nullptr) return;
  const long long ox = m_wordLeft, oy = m_wordTop;
  const auto rowBlank = [&](const Record& b, int y) {
    for (int x = b.left; x <= b.right; ++x)
      if (!IsBackground(ox + x, oy + y)) return false;
    return true;
  };
  const auto columnBlank = [&](const Record& b, int x) {
    for (int y = b.top; y <= b.bottom; ++y)
      if (!IsBackground(ox + x, oy + y)) return false;
    return true;
  };
  for (Record& b : m_results) {
    // A box without columns would count as blank in each row, so it is collapsed directly.
    if (b.right < b.left) {
      if (top) b.top = b.bottom;
      if (bottom) b.bottom = b.top;
    } else {
      if (top)
        while (b.top < b.bottom && rowBlank(b, b.top)) ++b.top;
      if (bottom)
        while (b.top < b.bottom && rowBlank(b, b.bottom)) --b.bottom;
    }
    if (b.bottom < b.top) {
      if (left) b.left = b.right;
      if (right) b.right = b.left;
    } else {
      if (left)
        while (b.left < b.right && columnBlank(b, b.left)) ++b.left;
      if (right)
        while (b.left < b.right && columnBlank(b, b.right)) --b.right;
    }
  }
}

}  // namespace tn::ocr

// Returns 0, 2 for text that is empty or not UTF-8, 3 for lack of memory or 9 for refused input
// and unexpected exceptions. A return of 0 can still come with success 0, and then the count,
// boxes and score are not written.
int32_t TOVANICTESS_RefineWordSegmentation(const GlyphInfo* glyphs, Boxa* boxes,
                                           const unsigned char* bits, int32_t stride,
                                           int32_t polarity, int32_t maximumRight,
                                           int32_t maximumBottom, int32_t wordLeft,
                                           int32_t wordTop, int32_t wordWidth, int32_t wordHeight,
                                           const char* text, int32_t useComponents,
                                           int32_t* boxCount, GlyphBox** glyphBoxes,
                                           int32_t* success, int32_t* method, float* score) {
  int32_t ok = 0, how = 0;
  const auto report = [&](bool withMethod) {
    if (success != nullptr) *success = ok;
    if (method != nullptr && withMethod) *method = how;
  };
  try {
    std::wstring wide;
    try {
      wide = tn::ocr::convertToWString(text != nullptr ? std::string(text) : std::string());
    } catch (const std::range_error&) {
      // Text that is not UTF-8 cannot be matched to characters.
      ok = 0, how = 0;
      report(true);
      return 2;
    }
    how = -1;  // not written unless the refiner sets it
    tn::ocr::WordSegmentationRefiner refiner(glyphs, boxes, bits, stride, polarity, maximumRight,
                                             maximumBottom, wordLeft, wordTop, wordWidth,
                                             wordHeight, wide, useComponents != 0, ok, how);
    report(how != -1);
    if (refiner.getStat() != 0) return refiner.getStat();
    if (ok != 1) return 0;
    const auto& results = refiner.Boxes();
    const int32_t count = static_cast<int32_t>(results.size());
    if (boxCount != nullptr) *boxCount = count;
    // At least one element is requested, so a null result means failure and not an empty list. The
    // array passes to the caller, who releases it with TOVANICTESS_Free.
    auto* out = static_cast<GlyphBox*>(std::malloc(sizeof(GlyphBox) * std::max<size_t>(count, 1)));
    if (out == nullptr) return 3;
    if (score != nullptr) *score = refiner.Score();
    for (int32_t i = 0; i < count; ++i) {
      const auto& r = results[i];
      // Each box carries the score of the whole word, and the character is a UTF-16 unit, not a
      // full code point.
      out[i] = GlyphBox{r.top, r.left, r.bottom, r.right, refiner.Score(),
                        i < static_cast<int32_t>(wide.size()) ? static_cast<int32_t>(wide[i]) : 0};
    }
    if (glyphBoxes != nullptr) {
      *glyphBoxes = out;
    } else {
      std::free(out);
    }
    return 0;
  } catch (const std::bad_alloc&) {
    // Allocations the refiner does not guard itself, such as its component list, end here with the
    // same status.
    return 3;
  } catch (...) {
    if (success != nullptr) *success = 0;
    return 9;
  }
}

// Counterpart of the malloc in the export above; delete must not be used on that array.
void TOVANICTESS_Free(void* array) {
  if (array != nullptr) std::free(array);
}
