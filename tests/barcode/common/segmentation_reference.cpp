/*
 * Splits the black pixels of an image region into connected components and hands each accepted one
 * to the output list as a blob. GetImageSegments clamps the region and runs a Segmenter, which
 * reads one row of runs at a time and matches it against the row above. A component is measured
 * and filtered as soon as no run continues it. When profiles are requested, CheckProfiles walks
 * the outline into a zero-terminated chain of direction codes, then replays that chain from the
 * same start pixel to fill the contour points and the four profiles.
 */
#include "segmentation_reference.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CChain.h"
#include "barcode/common/CImageFilter.h"
#include "barcode/common/CPixelsParser.h"

namespace segref {

using tnbc::CBarcodeNgException;
using tnbc::cBlob;
using tnbc::cBlobList;
using tnbc::CChain;
using tnbc::CImage;
using tnbc::CRoi;
using tnbc::SegmentationParameters;

namespace {

// A component while it grows.
struct Part {
  int32_t left, top, right, bottom, startX, startY;
  double pixels;
  // Number of runs in the row above (not yet passed) and the current row that belong to this
  // component; the component is finished when a passed run brings it to zero.
  uint32_t refs = 0;
  Part* mergedInto = nullptr;
  Part* next = nullptr;  // reuse chain
};

struct Run {
  uint32_t firstX;
  uint32_t lastX;
  Part* part;
};

Part* Root(Part* p) {
  while (p->mergedInto != nullptr) p = p->mergedInto;
  return p;
}

// The + 1 makes diagonal neighbours count as connected: runs 2-4 and 5-7 touch, runs 2-4 and 6-7
// do not.
bool Touch(const Run& a, const Run& b) { return a.firstX <= b.lastX + 1 && b.firstX <= a.lastX + 1; }

class RunCollector : public tnbc::CPixelsParserEventHandler {
 public:
  RunCollector(Run* runs, uint32_t capacity) : m_runs(runs), m_capacity(capacity) {}
  void OnBlackRun(unsigned start, unsigned length) override {
    // Surplus runs are dropped, which keeps a slot free behind the last run for the sentinel that
    // Go writes at m_count.
    if (m_count >= m_capacity) return;
    m_runs[m_count++] = Run{start, start + length - 1, nullptr};
  }
  void OnWhiteRun(unsigned, unsigned) override {}
  uint32_t m_count = 0;

 private:
  Run* m_runs;
  uint32_t m_capacity;
};

struct Segmenter {
  cBlobList& out;
  const CImage& image;
  const SegmentationParameters& params;
  // Owns every Part; the runs, the reuse chain and merged hold plain pointers, which stay valid
  // when this vector grows.
  std::vector<std::unique_ptr<Part>> all;
  Part* reuse = nullptr;
  std::vector<Part*> merged;

  Part* Take(int32_t x1, int32_t x2, int32_t y) {
    Part* p = reuse;
    if (p != nullptr) {
      // The chain head must move on first, because the assignment below overwrites the whole Part,
      // next included.
      reuse = p->next;
    } else {
      all.push_back(std::make_unique<Part>());
      p = all.back().get();
    }
    *p = Part{x1, y, x2, y, x1, y, static_cast<double>(x2 - x1 + 1)};
    p->refs = 1;
    return p;
  }

  void Reuse(Part* p) {
    p->mergedInto = nullptr;
    p->refs = 0;
    p->next = reuse;
    reuse = p;
  }

  void Complete(Part* p, int32_t y) {
    // Row y is the first row without this component, so its last row is y - 1.
    p->bottom = y - 1;
    const uint32_t w = static_cast<uint32_t>(p->right - p->left + 1);
    const uint32_t h = static_cast<uint32_t>(p->bottom - p->top + 1);
    // Share of the bounding box that is black: 4 pixels in a 3 by 2 box give 4 / 6, about 0.67.
    const double fill = p->pixels / (static_cast<double>(w) * static_cast<double>(h));
    // A limit of zero switches that test off, and a value equal to its limit passes.
    const bool rejected = (params.minWidth != 0 && w < params.minWidth) ||
                          (params.maxWidth != 0 && w > params.maxWidth) ||
                          (params.minHeight != 0 && h < params.minHeight) ||
                          (params.maxHeight != 0 && h > params.maxHeight) ||
                          (params.minFillRatio != 0.0 && fill < params.minFillRatio) ||
                          (params.maxFillRatio != 0.0 && fill > params.maxFillRatio);
    if (!rejected) {
      cBlob measured(p->startX, p->startY, p->left, p->right, p->top, p->bottom, fill);
      if (params.computeProfiles) {
        cBlob* traced = nullptr;
        CheckProfiles(image, measured, traced);
        out.AddElement(traced);
      } else {
        out.AddElement(new cBlob(p->startX, p->startY, p->left, p->right, p->top, p->bottom, fill));
      }
    }
    Reuse(p);
  }

  static void Join(Part* p, Run& c) {
    if (static_cast<int32_t>(c.firstX) < p->left) p->left = static_cast<int32_t>(c.firstX);
    if (static_cast<int32_t>(c.lastX) > p->right) p->right = static_cast<int32_t>(c.lastX);
    p->pixels += static_cast<double>(c.lastX - c.firstX + 1);
    ++p->refs;
    c.part = p;
  }

  void Merge(Part* other, Part* into) {
    if (other->top < into->top) into->top = other->top;
    if (other->left < into->left) into->left = other->left;
    if (other->right > into->right) into->right = other->right;
    if (other->startY < into->startY) {
      into->startX = other->startX;
      into->startY = other->startY;
    }
    into->pixels += other->pixels;
    into->refs += other->refs;
    // The absorbed part stays out of the reuse chain until the row ends, since runs may still
    // reach the survivor through it.
    other->refs = 0;
    other->mergedInto = into;
    merged.push_back(other);
  }

  void Go(const CRoi& roi) {
    const uint32_t left = static_cast<uint32_t>(roi.left);
    const uint32_t right = static_cast<uint32_t>(roi.right);
    const size_t capacity = static_cast<size_t>(right - left) + 2;
    std::vector<Run> previous(capacity + 1, Run{0, 0, nullptr});
    std::vector<Run> current(capacity + 1, Run{0, 0, nullptr});
    // Two past the last column, so that even a run ending at right is not adjacent to it and both
    // lists end without a separate bounds check.
    const uint32_t sentinel = right + 2;
    previous[0] = Run{sentinel, sentinel, nullptr};
    for (int32_t y = roi.top; y <= roi.bottom; ++y) {
      // The bottom row is not parsed: an empty run list stands in for it, which completes every
      // component still open.
      if (y == roi.bottom) {
        current[0] = Run{sentinel, sentinel, nullptr};
      } else {
        RunCollector collector(current.data(), static_cast<uint32_t>(capacity) - 1);
        tnbc::CPixelsParser::ParseLine(collector, image, static_cast<unsigned>(y), left, right);
        current[collector.m_count] = Run{sentinel, sentinel, nullptr};
      }
      size_t pi = 0, ci = 0;
      for (;;) {
        Run& p = previous[pi];
        Run& c = current[ci];
        if (p.firstX == sentinel && c.firstX == sentinel) break;
        if (c.lastX + 1 < p.firstX) {
          c.part = Take(static_cast<int32_t>(c.firstX), static_cast<int32_t>(c.lastX), y);
          ++ci;
          continue;
        }
        // Nothing further in this row can touch p, as the runs are ordered left to right.
        if (p.lastX + 1 < c.firstX) {
          Part* part = Root(p.part);
          p.part = nullptr;
          if (--part->refs == 0) Complete(part, y);
          ++pi;
          continue;
        }
        Part* part = Root(p.part);
        // The next current run touches p as well, so p keeps its reference and stays for another
        // round.
        if (p.lastX + 1 >= current[ci + 1].firstX) {
          Join(part, c);
          ++ci;
          continue;
        }
        // The count may drop to zero here without completing the part, because c is about to join
        // it or a merge adds the other part's references.
        --part->refs;
        ++pi;
        Run& next = previous[pi];
        if (!Touch(c, next)) {
          Join(part, c);
          ++ci;
          continue;
        }
        // The run c bridges two parts. With 0-1 and 4-5 above and 1-4 below, the part of 4-5 is
        // absorbed here, and c joins the survivor in the next round, when 4-5 is p.
        Part* other = Root(next.part);
        if (other != part) Merge(other, part);
      }
      // Runs must point at surviving parts before the absorbed ones are recycled, otherwise a
      // later Take could hand their part to a different component.
      for (size_t i = 0; current[i].firstX != sentinel; ++i) current[i].part = Root(current[i].part);
      for (Part* m : merged) Reuse(m);
      merged.clear();
      previous.swap(current);
    }
  }
};

}  // namespace

int GetImageSegments(cBlobList& out, CImage& image, SegmentationParameters params, const CRoi& roi) {
  if (image.m_iWidth <= 0 || image.m_iHeight <= 0 || image.m_pData == nullptr) return 0;
  tnbc::CImageFilter::OnePixelBorder(image);
  CRoi r = roi;
  if (r.left < 0) r.left = 0;
  if (r.top < 0) r.top = 0;
  if (r.right > image.m_iWidth - 1) r.right = image.m_iWidth - 1;
  if (r.bottom > image.m_iHeight - 1) r.bottom = image.m_iHeight - 1;
  if (r.bottom < r.top || r.right < r.left) return 0;
  try {
    Segmenter segmenter{out, image, params, {}, nullptr, {}};
    segmenter.Go(r);
  } catch (const CBarcodeNgException& e) {
    // Blobs added before a failure remain in the output list.
    return e.GetCode();
  } catch (const std::bad_alloc&) {
    return 10;
  }
  return 0;
}

// On success the caller receives the new blob through result; on failure the blob and the code
// buffer are freed, and result is left untouched.
void CheckProfiles(const CImage& image, const cBlob& blob, cBlob*& result) {
  cBlob* traced = new (std::nothrow) cBlob(blob.m_iStartX, blob.m_iStartY, blob.m_iLeft, blob.m_iRight,
                                           blob.m_iTop, blob.m_iBottom, blob.m_dPixels);
  if (traced == nullptr) throw CBarcodeNgException(10);
  const size_t codesCapacity =
      static_cast<size_t>(blob.GetWidth()) * static_cast<size_t>(blob.GetHeight()) * 2 + 1;
  char* codes = codesCapacity < (static_cast<size_t>(1) << 31) ? static_cast<char*>(std::malloc(codesCapacity))
                                                                : nullptr;
  if (codes == nullptr) {
    delete traced;
    throw CBarcodeNgException(10);
  }
  try {
    unsigned length = 0;
    ComputeChainCode(image, *traced, codes, length);
    TransformChainCodeToProfiles(*traced, codes, length);
  } catch (...) {
    std::free(codes);
    delete traced;
    throw;
  }
  std::free(codes);
  result = traced;
}

void ComputeChainCode(const CImage& image, const cBlob& blob, char* codes, unsigned& length) {
  // Must match the buffer size allocated in CheckProfiles, as no size is passed in.
  const size_t capacity = static_cast<size_t>(blob.GetWidth()) * static_cast<size_t>(blob.GetHeight()) * 2 + 1;
  auto black = [&image](int64_t x, int64_t y) {
    return x >= 0 && y >= 0 && x < image.m_iWidth && y < image.m_iHeight &&
           image.IsBlackPixel(static_cast<int>(x), static_cast<int>(y));
  };
  const int64_t sx = blob.m_iStartX;
  const int64_t sy = blob.m_iStartY;
  unsigned first = 0;
  // Without a black neighbour the chain is just the terminator and length is 1.
  for (unsigned code = 1; code <= 8; ++code) {
    if (black(sx + CChain::c_xiDeltaX[code], sy + CChain::c_xiDeltaY[code])) {
      first = code;
      break;
    }
  }
  size_t count = 0;
  if (first != 0) {
    int64_t x = sx, y = sy;
    unsigned code = first;
    // Leaves room for the terminating zero even if the walk never closes.
    while (count + 1 < capacity) {
      codes[count++] = static_cast<char>(code);
      x += CChain::c_xiDeltaX[code];
      y += CChain::c_xiDeltaY[code];
      // Advances the code by five, wrapping within 1 to 8: 3 gives 8, and 8 gives 5. The scan
      // below then reads up to index 14 of the direction table.
      const unsigned begin = ((code % 8) ^ 4) + 1;
      unsigned next = 0;
      for (unsigned i = 0; i < 8; ++i) {
        const unsigned candidate = CChain::c_xbDirections[begin - 1 + i];
        if (black(x + CChain::c_xiDeltaX[candidate], y + CChain::c_xiDeltaY[candidate])) {
          next = candidate;
          break;
        }
      }
      if (next == 0) break;
      // Reaching the start pixel is not enough, since a thin shape can pass through it several
      // times; the walk ends when it would also repeat its first move.
      if (x == sx && y == sy && next == first) break;
      code = next;
    }
  }
  codes[count++] = 0;
  length = static_cast<unsigned>(count);
}

void TransformChainCodeToProfiles(cBlob& blob, const char* codes, unsigned length) {
  blob.m_uiChainLength = length;
  // One point per code including the terminator is enough, because the start is recorded too. Two
  // adjacent pixels alone give two moves, length 3, and three points, the start appearing twice.
  blob.ResizeContour(length);
  const unsigned capacity = blob.GetContourCapacity();
  int64_t x = blob.m_iStartX, y = blob.m_iStartY;
  unsigned count = 0;
  auto record = [&]() {
    // Protects the profile indexes and the unsigned casts below from positions outside the box.
    if (x < blob.m_iLeft || x > blob.m_iRight || y < blob.m_iTop || y > blob.m_iBottom) return;
    if (count >= capacity) return;
    blob.m_pOwnedContourPoints[count++] = tnbc::Point(static_cast<int32_t>(x), static_cast<int32_t>(y));
    // Indexes are relative to the box while stored values are image coordinates: with m_iTop 10, y
    // 12 updates row 2.
    const size_t row = static_cast<size_t>(y - blob.m_iTop);
    const size_t column = static_cast<size_t>(x - blob.m_iLeft);
    const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    // These comparisons only narrow or widen existing values, so the profiles must already hold
    // suitable starting extremes.
    if (ux < blob.m_puiLeftProfile[row]) blob.m_puiLeftProfile[row] = ux;
    if (ux > blob.m_puiRightProfile[row]) blob.m_puiRightProfile[row] = ux;
    if (uy < blob.m_puiUpProfile[column]) blob.m_puiUpProfile[column] = uy;
    if (uy > blob.m_puiDownProfile[column]) blob.m_puiDownProfile[column] = uy;
  };
  record();
  for (unsigned i = 0; i < length; ++i) {
    const unsigned code = static_cast<unsigned char>(codes[i]);
    if (code == 0 || code >= 20) break;
    x += CChain::c_xiDeltaX[code];
    y += CChain::c_xiDeltaY[code];
    record();
  }
  blob.m_uiContourPointsCount = count;
}

}  // namespace segref
