#include "barcode/common/CImageSegmentation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CChain.h"
#include "barcode/common/CImageFilter.h"
#include "barcode/common/cSegTrace.h"

namespace tnbc {

namespace {

// Room for the chain codes of traces: one trace at a time, kept across the components of a
// segmentation so that each trace does not allocate its own.
class ChainBuffer {
 public:
  ChainBuffer() = default;
  ChainBuffer(const ChainBuffer&) = delete;
  ChainBuffer& operator=(const ChainBuffer&) = delete;
  ~ChainBuffer() { std::free(m_pCodes); }

  // At least `size` bytes (throws 10 when they cannot be had).
  char* Get(size_t size) {
    if (size >= (static_cast<size_t>(1) << 31)) throw CBarcodeNgException(kStatusOutOfMemory);
    if (size > m_uiSize) {
      char* codes = static_cast<char*>(std::malloc(size));
      if (codes == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
      std::free(m_pCodes);
      m_pCodes = codes;
      m_uiSize = size;
    }
    return m_pCodes;
  }

 private:
  char* m_pCodes = nullptr;
  size_t m_uiSize = 0;
};

// A new blob with the given start point, box and pixel measure, its contour traced and its
// profiles filled (throws 10).
cBlob* Trace(const CImage& image, int32_t startX, int32_t startY, int32_t left, int32_t right, int32_t top,
             int32_t bottom, double pixels, ChainBuffer& buffer) {
  std::unique_ptr<cBlob> traced(cBlob::Create(startX, startY, left, right, top, bottom, pixels));
  char* codes =
      buffer.Get(static_cast<size_t>(traced->GetWidth()) * static_cast<size_t>(traced->GetHeight()) * 2 + 1);
  unsigned length = 0;
  CImageSegmentation::ComputeChainCode(image, *traced, codes, length);
  CImageSegmentation::TransformChainCodeToProfiles(*traced, codes, length);
  return traced.release();
}

// A component while it grows: box, start point, pixel count, the runs of the last row read
// that still refer to it, and the component it was merged into (itself while it is not).
struct Part {
  int32_t left;
  int32_t right;
  int32_t top;
  int32_t startX;
  int32_t startY;
  uint32_t refs;
  uint32_t parent;
  uint64_t pixels;
};

// The labelling of one region. Rows are held as run bounds (first x, x after the last, per
// run, then the sentinel pair) with the index of each run's component beside them; a
// component becomes a cBlob only when it is complete and kept.
// Whether the limits turn a component of w x h pixels and the given fill down.
bool Rejected(const SegmentationParameters& params, uint32_t w, uint32_t h, double fill) {
  return (params.minWidth != 0 && w < params.minWidth) || (params.maxWidth != 0 && w > params.maxWidth) ||
         (params.minHeight != 0 && h < params.minHeight) || (params.maxHeight != 0 && h > params.maxHeight) ||
         (params.minFillRatio != 0.0 && fill < params.minFillRatio) ||
         (params.maxFillRatio != 0.0 && fill > params.maxFillRatio);
}

// Whether the n bytes at a and b are the same (compared eight at a time; rows of a region
// are a few dozen bytes).
inline bool SameBytes(const unsigned char* a, const unsigned char* b, size_t n) {
  if (n < 8) return std::memcmp(a, b, n) == 0;
  uint64_t differ = 0;
  for (size_t i = 0; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    differ |= x ^ y;
  }
  // The last eight bytes, overlapping the words above when n is not a multiple of eight.
  uint64_t x, y;
  std::memcpy(&x, a + n - 8, 8);
  std::memcpy(&y, b + n - 8, 8);
  return (differ | (x ^ y)) == 0;
}

// Records: whether every completed component is also appended to `completed` (a separate
// instance, so that the plain labelling loop stays as it is). Keep: the components that
// pass the limits go to `kept` as records instead of becoming blobs.
template <bool Records, bool Keep = false>
struct Segmenter {
  cBlobList& out;
  const CImage& image;
  const SegmentationParameters& params;
  bool countContoursOnly;
  std::vector<SegmentRecord>* completed;
  std::vector<SegmentRecord>* kept;
  std::vector<Part> parts;
  std::vector<uint32_t> spare;   // indices of parts free for reuse
  std::vector<uint32_t> merged;  // merged away during the current row
  ChainBuffer chain;

  uint32_t Find(uint32_t i) const {
    while (parts[i].parent != i) i = parts[i].parent;
    return i;
  }

  uint32_t NewPart(uint32_t first, uint32_t end, int32_t y) {
    uint32_t i;
    if (!spare.empty()) {
      i = spare.back();
      spare.pop_back();
    } else {
      i = static_cast<uint32_t>(parts.size());
      parts.emplace_back();
    }
    parts[i] = Part{static_cast<int32_t>(first), static_cast<int32_t>(end - 1), y, static_cast<int32_t>(first), y, 1u,
                    i, static_cast<uint64_t>(end - first)};
    return i;
  }

  __attribute__((noinline)) void Record(const Part& part, int32_t y) {
    completed->push_back(SegmentRecord{part.startX, part.startY, part.left, part.right, part.top, y - 1, part.pixels});
  }

  void Complete(uint32_t i, int32_t y) {
    const Part part = parts[i];
    spare.push_back(i);
    const uint32_t w = static_cast<uint32_t>(part.right - part.left + 1);
    const uint32_t h = static_cast<uint32_t>(y - part.top);
    const double fill = static_cast<double>(part.pixels) / (static_cast<double>(w) * static_cast<double>(h));
    if constexpr (Records) Record(part, y);
    if (Rejected(params, w, h, fill)) return;
    if constexpr (Keep) {
      kept->push_back(SegmentRecord{part.startX, part.startY, part.left, part.right, part.top, y - 1, part.pixels});
      return;
    }
    if (params.computeProfiles && !countContoursOnly) {
      out.AddElement(Trace(image, part.startX, part.startY, part.left, part.right, part.top, y - 1, fill, chain));
      return;
    }
    std::unique_ptr<cBlob> blob(cBlob::Create(part.startX, part.startY, part.left, part.right, part.top, y - 1, fill));
    if (params.computeProfiles) CImageSegmentation::CountContour(image, *blob);
    out.AddElement(blob.release());
  }

  void Join(uint32_t i, uint32_t first, uint32_t end) {
    Part& part = parts[i];
    part.left = std::min(part.left, static_cast<int32_t>(first));
    part.right = std::max(part.right, static_cast<int32_t>(end - 1));
    part.pixels += end - first;
    ++part.refs;
  }

  void Merge(uint32_t other, uint32_t into) {
    Part& o = parts[other];
    Part& p = parts[into];
    if (o.top < p.top) p.top = o.top;
    if (o.left < p.left) p.left = o.left;
    if (o.right > p.right) p.right = o.right;
    if (o.startY < p.startY) {
      p.startX = o.startX;
      p.startY = o.startY;
    }
    p.pixels += o.pixels;
    p.refs += o.refs;
    o.refs = 0;
    o.parent = into;
    merged.push_back(other);
  }

  void Run(const CRoi& roi) {
    const uint32_t left = static_cast<uint32_t>(roi.left);
    const uint32_t right = static_cast<uint32_t>(roi.right);
    const size_t width = static_cast<size_t>(right - left) + 1;
    // Bounds: at most width + 1 of a row, then the sentinel pair (and the scratch room of
    // FindRowRunBounds).
    std::vector<uint32_t> previousBounds(width + 12), currentBounds(width + 12);
    std::vector<uint32_t> previousParts(width / 2 + 2), currentParts(width / 2 + 2);
    parts.reserve(width / 2 + 16);
    merged.reserve(width / 2 + 2);
    // The sentinel pair {right + 3, right + 2}: beyond every run, and its end before its
    // first, so that two sentinels meet in the first test below.
    const uint32_t sentinel = right + 3;
    previousBounds[0] = sentinel;
    previousBounds[1] = sentinel - 1;
    // The bytes that hold the region's pixels of a row: when a row's bytes repeat those of
    // the row read before it, so do its runs.
    const uint32_t firstByte = left >> 3;
    const size_t rowBytes = (right >> 3) - firstByte + 1;
    const unsigned char* previousRow = nullptr;
    for (int32_t y = roi.top; y <= roi.bottom; ++y) {
      uint32_t* pb = previousBounds.data();
      uint32_t* pp = previousParts.data();
      if (y != roi.bottom) {
        const unsigned char* thisRow = image.RowAddress(y) + firstByte;
        if (previousRow != nullptr && SameBytes(thisRow, previousRow, rowBytes)) {
          // Each run touches the run above it and no other: it joins that run's component
          // (as the merging loop below would), and the row's runs and their components are
          // those of the previous row.
          for (; *pb != sentinel; pb += 2, ++pp) {
            Part& part = parts[*pp];
            part.left = std::min(part.left, static_cast<int32_t>(pb[0]));
            part.right = std::max(part.right, static_cast<int32_t>(pb[1] - 1));
            part.pixels += pb[1] - pb[0];
          }
          continue;
        }
        previousRow = thisRow;
      }
      uint32_t* cb = currentBounds.data();
      uint32_t* cp = currentParts.data();
      const uint32_t n = y == roi.bottom ? 0 : FindRowRunBounds(image, static_cast<uint32_t>(y), left, right, cb);
      cb[n] = sentinel;
      cb[n + 1] = sentinel - 1;
      // p: previous-row run (bounds pb[2p], pb[2p + 1]); c: current-row run. Two runs touch
      // when each begins no later than the pixel after the other's end. The runs of the
      // previous row name root components (kept so through merges); those of this row may
      // name merged ones until the row is done.
      uint32_t p = 0, c = 0;
      // The bounds of p, c and of the run after each, kept in registers; the parts array
      // is read afresh after every step that may add a part.
      uint32_t pFirst = pb[0], pEnd = pb[1], pNext = pb[2];
      uint32_t cFirst = cb[0], cEnd = cb[1], cNext = cb[2];
      // Moving to the next run of either row.
      const auto NextP = [&] {
        ++p;
        pFirst = pNext;
        pEnd = pb[2 * p + 1];
        pNext = pb[2 * p + 2];
      };
      const auto NextC = [&] {
        ++c;
        cFirst = cNext;
        cEnd = cb[2 * c + 1];
        cNext = cb[2 * c + 2];
      };
      Part* all = parts.data();
      for (;;) {
        // The common case, in a loop of its own: c and p touch each other and no other run,
        // so c joins p's component and both move on (the steps below would do the same).
        while ((cEnd >= pFirst) & (pEnd >= cFirst) & (pEnd < cNext) & (pNext > cEnd)) {
          const uint32_t i = pp[p];
          Part& part = all[i];
          part.left = std::min(part.left, static_cast<int32_t>(cFirst));
          part.right = std::max(part.right, static_cast<int32_t>(cEnd - 1));
          part.pixels += cEnd - cFirst;
          cp[c] = i;
          NextP();
          NextC();
        }
        // The step, by one code made of the comparisons (one branch on it rather than one
        // per comparison): 1 c lies before p, 2 p ends before c, 3 p reaches the run after c
        // too, 4 c reaches the run after p too (what is left once the loop above stops).
        const uint32_t before = cEnd < pFirst;
        const uint32_t after = (before ^ 1u) & (pEnd < cFirst);
        const uint32_t touching = (before | after) ^ 1u;
        const uint32_t stays = touching & (pEnd >= cNext);
        const uint32_t step = before | (after << 1) | (stays * 3u) | ((touching & (stays ^ 1u)) << 2);
        switch (step) {
          case 1:
            if (cFirst == sentinel) goto done;  // both at their sentinels
            // c touches no run of the previous row: a new component.
            cp[c] = NewPart(cFirst, cEnd, y);
            all = parts.data();
            NextC();
            continue;
          case 2: {
            // p touches no further run of this row.
            const uint32_t i = pp[p];
            if (--all[i].refs == 0) Complete(i, y);
            NextP();
            continue;
          }
          case 3: {
            // p reaches the next run too: c joins p's component and p stays.
            const uint32_t i = pp[p];
            Join(i, cFirst, cEnd);
            cp[c] = i;
            NextC();
            continue;
          }
          default: {
            // c reaches the next run of the previous row (which begins no later than c's end
            // and ends after p's, so it touches c): p lets go, and the next run's component
            // is merged into p's.
            const uint32_t i = pp[p];
            --all[i].refs;
            NextP();
            const uint32_t other = pp[p];
            if (other != i) {
              Merge(other, i);
              // The previous row's runs still to come name their component itself.
              for (uint32_t k = p; pb[2 * k] != sentinel; ++k)
                if (pp[k] == other) pp[k] = i;
            }
          }
        }
        // c is examined again against the next previous run.
      }
    done:
      if (!merged.empty()) {
        // Every run of this row names its component itself.
        for (uint32_t r = 0; r < n / 2; ++r) cp[r] = Find(cp[r]);
        for (uint32_t m : merged) spare.push_back(m);
        merged.clear();
      }
      previousBounds.swap(currentBounds);
      previousParts.swap(currentParts);
    }
  }
};

}  // namespace

namespace {

int Segment(cBlobList& out, CImage& image, const SegmentationParameters& params, const CRoi& roi,
            bool countContoursOnly, std::vector<SegmentRecord>* completed, std::vector<SegmentRecord>* kept = nullptr) {
  if (image.m_iWidth <= 0 || image.m_iHeight <= 0 || image.m_pData == nullptr) return kStatusOk;
  CImageFilter::OnePixelBorder(image);
  CRoi r = roi;
  if (r.left < 0) r.left = 0;
  if (r.top < 0) r.top = 0;
  if (r.right > image.m_iWidth - 1) r.right = image.m_iWidth - 1;
  if (r.bottom > image.m_iHeight - 1) r.bottom = image.m_iHeight - 1;
  if (r.bottom < r.top || r.right < r.left) return kStatusOk;
  try {
    if (kept != nullptr && completed != nullptr) {
      Segmenter<true, true> segmenter{out, image, params, countContoursOnly, completed, kept, {}, {}, {}, {}};
      segmenter.Run(r);
    } else if (kept != nullptr) {
      Segmenter<false, true> segmenter{out, image, params, countContoursOnly, nullptr, kept, {}, {}, {}, {}};
      segmenter.Run(r);
    } else if (completed != nullptr) {
      Segmenter<true> segmenter{out, image, params, countContoursOnly, completed, nullptr, {}, {}, {}, {}};
      segmenter.Run(r);
    } else {
      Segmenter<false> segmenter{out, image, params, countContoursOnly, nullptr, nullptr, {}, {}, {}, {}};
      segmenter.Run(r);
    }
  } catch (const CBarcodeNgException& e) {
    return e.GetCode();
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  return kStatusOk;
}

}  // namespace

int CImageSegmentation::GetImageSegments(cBlobList& out, CImage& image, SegmentationParameters params,
                                         const CRoi& roi) {
  return Segment(out, image, params, roi, false, nullptr);
}

int CImageSegmentation::GetImageSegments(cBlobList& out, CImage& image, SegmentationParameters params, const CRoi& roi,
                                         std::vector<SegmentRecord>& completed) {
  return Segment(out, image, params, roi, false, &completed);
}

int CImageSegmentation::GetImageSegmentRecords(std::vector<SegmentRecord>& kept, CImage& image,
                                               SegmentationParameters params, const CRoi& roi,
                                               std::vector<SegmentRecord>* completed) {
  cBlobList none;
  return Segment(none, image, params, roi, false, completed, &kept);
}

namespace {

// The components of `completed` that a segmentation of `roi` with `params` would keep, in
// the order of their completion, each passed to `keep` with its fill ratio; false, with none
// passed, when a component crosses the region's bounds (see SegmentsFromRecords).
template <typename Keep>
bool KeptFromRecords(const CImage& image, const SegmentationParameters& params, const CRoi& roi,
                     const std::vector<SegmentRecord>& completed, Keep keep) {
  if (image.m_iWidth <= 0 || image.m_iHeight <= 0 || image.m_pData == nullptr) return true;
  // The region as Segment limits it; its last row is not read.
  const int32_t left = std::max(roi.left, 0), top = std::max(roi.top, 0);
  const int32_t right = std::min(roi.right, image.m_iWidth - 1), bottom = std::min(roi.bottom, image.m_iHeight - 1);
  if (bottom < top || right < left) return true;
  const int32_t lastRow = bottom - 1;
  for (const SegmentRecord& r : completed) {
    const bool outside = r.right < left || r.left > right || r.bottom < top || r.top > lastRow;
    const bool inside = r.left >= left && r.right <= right && r.top >= top && r.bottom <= lastRow;
    if (!outside && !inside) return false;
  }
  for (const SegmentRecord& r : completed) {
    if (r.left < left || r.right > right || r.top < top || r.bottom > lastRow) continue;
    // As Segmenter::Complete measures and judges the component.
    const uint32_t w = static_cast<uint32_t>(r.right - r.left + 1);
    const uint32_t h = static_cast<uint32_t>(r.bottom + 1 - r.top);
    const double fill = static_cast<double>(r.pixels) / (static_cast<double>(w) * static_cast<double>(h));
    if (Rejected(params, w, h, fill)) continue;
    keep(r, fill);
  }
  return true;
}

}  // namespace

bool CImageSegmentation::SegmentsFromRecords(cBlobList& out, const CImage& image, SegmentationParameters params,
                                             const CRoi& roi, const std::vector<SegmentRecord>& completed, int& status) {
  status = kStatusOk;
  try {
    ChainBuffer chain;
    return KeptFromRecords(image, params, roi, completed, [&](const SegmentRecord& r, double fill) {
      if (params.computeProfiles) {
        out.AddElement(Trace(image, r.startX, r.startY, r.left, r.right, r.top, r.bottom, fill, chain));
      } else {
        out.AddElement(cBlob::Create(r.startX, r.startY, r.left, r.right, r.top, r.bottom, fill));
      }
    });
  } catch (const CBarcodeNgException& e) {
    status = e.GetCode();
  } catch (const std::bad_alloc&) {
    status = kStatusOutOfMemory;
  }
  return true;
}

bool CImageSegmentation::SegmentRecordsFromRecords(std::vector<SegmentRecord>& kept, const CImage& image,
                                                   SegmentationParameters params, const CRoi& roi,
                                                   const std::vector<SegmentRecord>& completed, int& status) {
  status = kStatusOk;
  try {
    return KeptFromRecords(image, params, roi, completed,
                           [&](const SegmentRecord& r, double) { kept.push_back(r); });
  } catch (const std::bad_alloc&) {
    status = kStatusOutOfMemory;
  }
  return true;
}

bool CImageSegmentation::CoversInterior(const CImage& image, const CRoi& roi) {
  if (image.m_iWidth <= 0 || image.m_iHeight <= 0 || image.m_pData == nullptr) return false;
  // The region as Segment limits it to the image.
  // The region as Segment limits it: its last row, which is not read, is the frame's.
  const int32_t right = std::min(roi.right, image.m_iWidth - 1), bottom = std::min(roi.bottom, image.m_iHeight - 1);
  return roi.left <= 1 && roi.top <= 1 && right >= image.m_iWidth - 2 && bottom == image.m_iHeight - 1;
}

int CImageSegmentation::GetImageSegmentContours(cBlobList& out, CImage& image, SegmentationParameters params,
                                                const CRoi& roi) {
  return Segment(out, image, params, roi, true, nullptr);
}

void CImageSegmentation::CheckProfiles(const CImage& image, const cBlob& blob, cBlob*& result) {
  ChainBuffer codes;
  result = Trace(image, blob.m_iStartX, blob.m_iStartY, blob.m_iLeft, blob.m_iRight, blob.m_iTop, blob.m_iBottom,
                 blob.m_dPixels, codes);
}

namespace {

// Neighbour bits (bit c - 1 for chain code c) of the row above, the walker's row and the row
// below, from a window of pixels x - 1, x, x + 1 as bits 2, 1, 0.
constexpr unsigned char c_xucUpBits[8] = {0x00, 0x02, 0x01, 0x03, 0x80, 0x82, 0x81, 0x83};
constexpr unsigned char c_xucMiddleBits[8] = {0x00, 0x04, 0x00, 0x04, 0x40, 0x44, 0x40, 0x44};
constexpr unsigned char c_xucDownBits[8] = {0x00, 0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38};

// The moves of the chain codes 0 to 8 (as CChain's), and a step: the code in bits 0 to 3,
// its move x + 1 in bits 4 and 5, y + 1 in bits 6 and 7 (0 for code 0), so that the walker
// moves without a further lookup after the one that found the code.
constexpr int c_xiStepX[9] = {0, 0, 1, 1, 1, 0, -1, -1, -1};
constexpr int c_xiStepY[9] = {0, -1, -1, 0, 1, 1, 1, 0, -1};
constexpr unsigned char Step(unsigned code) {
  return code == 0 ? 0
                   : static_cast<unsigned char>(code | static_cast<unsigned>(c_xiStepX[code] + 1) << 4 |
                                                static_cast<unsigned>(c_xiStepY[code] + 1) << 6);
}

// The next code of the walk, by the code just taken (1 to 8; 0 for the first search, which
// runs from code 1) and the 3 x 3 window around the walker (above, own row, below, three
// bits each, x - 1 as the highest): the first black neighbour from ((code mod 8) xor 4) + 1
// onwards in code order, or 0; held as its Step.
struct NextCodeTable {
  unsigned char next[9][512];
  constexpr NextCodeTable() : next() {
    for (unsigned code = 0; code <= 8; ++code) {
      const unsigned from = code == 0 ? 0 : (code % 8) ^ 4;
      for (unsigned window = 0; window < 512; ++window) {
        const unsigned neighbours =
            c_xucUpBits[window >> 6] | c_xucMiddleBits[(window >> 3) & 7] | c_xucDownBits[window & 7];
        unsigned char found = 0;
        for (unsigned i = 0; i < 8 && found == 0; ++i) {
          const unsigned candidate = (from + i) % 8;
          if ((neighbours >> candidate) & 1) found = static_cast<unsigned char>(candidate + 1);
        }
        next[code][window] = Step(found);
      }
    }
  }
};
constexpr NextCodeTable c_objNextCode;

// The next code of the walk at a pixel next to the picture's edges: pixels outside the
// picture are white.
__attribute__((noinline)) unsigned NextAtEdge(const CImage& image, unsigned code, int64_t x, int64_t y) {
  const int64_t width = image.m_iWidth;
  const int64_t height = image.m_iHeight;
  const int64_t stride = image.m_iStride;
  const unsigned char* data = image.m_pData;
  auto black = [&](int64_t px, int64_t py) {
    return px >= 0 && py >= 0 && px < width && py < height &&
           (data[(height - 1 - py) * stride + (px >> 3)] & (0x80u >> (px & 7))) == 0;
  };
  const unsigned begin = code == 0 ? 1 : ((code % 8) ^ 4) + 1;
  for (unsigned i = 0; i < 8; ++i) {
    const unsigned candidate = CChain::c_xbDirections[begin - 1 + i];
    if (black(x + CChain::c_xiDeltaX[candidate], y + CChain::c_xiDeltaY[candidate])) return candidate;
  }
  return 0;
}

// The Moore-neighbour walk of ComputeChainCode: onStep(code, x, y) for every code appended,
// with the walker's position after the move; at most `capacity` - 1 codes. Answers the
// number of codes (the final 0 not counted).
template <typename OnStep>
size_t WalkContour(const CImage& image, int64_t sx, int64_t sy, size_t capacity, OnStep onStep) {
  const int64_t width = image.m_iWidth;
  const int64_t height = image.m_iHeight;
  const int64_t stride = image.m_iStride;
  const unsigned char* data = image.m_pData;
  // Offset of the walker's row in the buffer for each code's move (rows are stored
  // bottom-up: the row above lies one stride further on).
  // By the move in y + 1 (bits 6 and 7 of a step).
  const int64_t rowStep[3] = {stride, 0, -stride};
  // The next code after `code` at (x, y): away from the picture's edges through the table,
  // the three rows read as windows of three pixels without bounds tests; at the edges
  // pixel by pixel.
  auto next = [&](unsigned code, int64_t x, int64_t y, int64_t row) __attribute__((always_inline)) -> unsigned {
    if (x >= 1 && y >= 2 && x < width - 1 && y < height - 1) {
      const unsigned char* middle = data + row;
      const int64_t byte = (x - 1) >> 3;
      const unsigned shift = 13u - static_cast<unsigned>((x - 1) & 7);
      // Pixels x - 1, x, x + 1 of a row as bits 2, 1, 0, black as 1. The byte after the one
      // of x - 1 is read even when x + 1 does not lie in it (its bits are shifted out): past
      // the end of a row it is the first byte of the row above in the buffer, which exists
      // for the three rows read since y >= 2.
      auto window = [&](const unsigned char* r) {
        uint16_t pair;
        std::memcpy(&pair, r + byte, 2);
        const unsigned two = static_cast<uint16_t>((pair << 8) | (pair >> 8));
        return (~two >> shift) & 7u;
      };
      return c_objNextCode.next[code][(window(middle + stride) << 6) | (window(middle) << 3) | window(middle - stride)];
    }
    return Step(NextAtEdge(image, code, x, y));
  };
  int64_t x = sx;
  int64_t y = sy;
  int64_t row = (height - 1 - y) * stride;
  // Steps (code and move) rather than codes below.
  const unsigned first = next(0, x, y, row);
  if (first == 0) return 0;
  size_t count = 0;
  unsigned step = first;
  while (count + 1 < capacity) {
    ++count;
    x += static_cast<int64_t>((step >> 4) & 3) - 1;
    y += static_cast<int64_t>(step >> 6) - 1;
    row += rowStep[step >> 6];
    onStep(step & 15, x, y);
    const unsigned following = next(step & 15, x, y, row);
    if (following == 0) break;
    if (x == sx && y == sy && following == first) break;
    step = following;
  }
  return count;
}

}  // namespace

void CImageSegmentation::ComputeChainCode(const CImage& image, const cBlob& blob, char* codes,
                                          unsigned& length) {
  const size_t capacity =
      static_cast<size_t>(blob.GetWidth()) * static_cast<size_t>(blob.GetHeight()) * 2 + 1;
  size_t count = WalkContour(image, blob.m_iStartX, blob.m_iStartY, capacity, [&](unsigned code, int64_t, int64_t) {
    codes[0] = static_cast<char>(code);
    ++codes;
  });
  codes[0] = 0;
  length = static_cast<unsigned>(count + 1);
}

void CImageSegmentation::CountContour(const CImage& image, cBlob& blob) {
  CountContour(image, blob.m_iStartX, blob.m_iStartY, blob.m_iLeft, blob.m_iRight, blob.m_iTop, blob.m_iBottom,
               blob.m_uiChainLength, blob.m_uiContourPointsCount);
}

void CImageSegmentation::CountContour(const CImage& image, int32_t startX, int32_t startY, int32_t left,
                                      int32_t right, int32_t top, int32_t bottom, uint32_t& chainLength,
                                      uint32_t& points) {
  const int64_t width = static_cast<int64_t>(right) - left + 1, height = static_cast<int64_t>(bottom) - top + 1;
  const size_t capacity = static_cast<size_t>(width) * static_cast<size_t>(height) * 2 + 1;
  auto inside = [&](int64_t x, int64_t y) { return x >= left && x <= right && y >= top && y <= bottom; };
  unsigned count = inside(startX, startY) ? 1 : 0;
  const size_t steps = WalkContour(image, startX, startY, capacity,
                                   [&](unsigned, int64_t x, int64_t y) { count += inside(x, y) ? 1 : 0; });
  chainLength = static_cast<uint32_t>(steps + 1);
  points = count;
}

void CImageSegmentation::TransformChainCodeToProfiles(cBlob& blob, const char* codes, unsigned length) {
  blob.m_uiChainLength = length;
  blob.ResizeContour(length);
  const unsigned capacity = blob.GetContourCapacity();
  int64_t x = blob.m_iStartX;
  int64_t y = blob.m_iStartY;
  unsigned count = 0;
  auto record = [&]() {
    if (x < blob.m_iLeft || x > blob.m_iRight || y < blob.m_iTop || y > blob.m_iBottom) return;
    if (count >= capacity) return;
    blob.m_pOwnedContourPoints[count++] = Point(static_cast<int32_t>(x), static_cast<int32_t>(y));
    const size_t row = static_cast<size_t>(y - blob.m_iTop);
    const size_t column = static_cast<size_t>(x - blob.m_iLeft);
    const uint32_t ux = static_cast<uint32_t>(x);
    const uint32_t uy = static_cast<uint32_t>(y);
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

}  // namespace tnbc
