#include "barcode/common/CImageSegmentation.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CChain.h"
#include "barcode/common/CImageFilter.h"
#include "barcode/common/cSegTrace.h"

namespace tnbc {

namespace {

cBlob* Root(cBlob* blob) {
  while (blob->m_pMergedInto != nullptr) blob = blob->m_pMergedInto;
  return blob;
}

bool Touch(const SegmentationRun& a, const SegmentationRun& b) {
  return a.firstX <= b.lastX + 1 && b.firstX <= a.lastX + 1;
}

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

// A new blob with the measured blob's start point, box and pixel measure, its contour traced
// and its profiles filled (throws 10).
cBlob* Trace(const CImage& image, const cBlob& blob, ChainBuffer& buffer) {
  cBlob* traced = new (std::nothrow) cBlob(blob.m_iStartX, blob.m_iStartY, blob.m_iLeft, blob.m_iRight,
                                           blob.m_iTop, blob.m_iBottom, blob.m_dPixels);
  if (traced == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
  std::unique_ptr<cBlob> owned(traced);
  char* codes = buffer.Get(static_cast<size_t>(blob.GetWidth()) * static_cast<size_t>(blob.GetHeight()) * 2 + 1);
  unsigned length = 0;
  CImageSegmentation::ComputeChainCode(image, *traced, codes, length);
  CImageSegmentation::TransformChainCodeToProfiles(*traced, codes, length);
  return owned.release();
}

// Owns every blob object of one segmentation that has not been handed to the output list,
// and the chain of objects free for reuse.
class BlobPool {
 public:
  ~BlobPool() {
    for (cBlob* b : m_all)
      if (!b->m_bHandedOut) delete b;
  }

  cBlob* Take(int32_t x1, int32_t x2, int32_t y) {
    const double pixels = static_cast<double>(x2 - x1 + 1);
    cBlob* blob = m_pReuse;
    if (blob != nullptr) {
      m_pReuse = blob->m_pNext;
      blob->m_pNext = nullptr;
      blob->m_iLeft = x1;
      blob->m_iRight = x2;
      blob->m_iTop = y;
      blob->m_iBottom = y;
      blob->m_iStartX = x1;
      blob->m_iStartY = y;
      blob->m_dPixels = pixels;
    } else {
      if (m_all.size() == m_all.capacity()) m_all.reserve(2 * m_all.size() + 64);
      blob = new cBlob(cBlob::WithoutProfiles{}, x1, y, x1, x2, y, y, pixels);
      m_all.push_back(blob);
    }
    blob->m_pMergedInto = nullptr;
    blob->m_uiRunRefs = 1;
    return blob;
  }

  void Reuse(cBlob* blob) {
    blob->m_pMergedInto = nullptr;
    blob->m_uiRunRefs = 0;
    blob->m_pNext = m_pReuse;
    m_pReuse = blob;
  }

 private:
  std::vector<cBlob*> m_all;
  cBlob* m_pReuse = nullptr;
};

struct Segmenter {
  cBlobList& out;
  const CImage& image;
  const SegmentationParameters& params;
  bool countContoursOnly;
  BlobPool pool;
  std::vector<cBlob*> merged;  // merged away during the current row
  ChainBuffer chain;

  void Complete(cBlob* blob, int32_t y) {
    blob->m_iBottom = y - 1;
    const uint32_t w = static_cast<uint32_t>(blob->GetWidth());
    const uint32_t h = static_cast<uint32_t>(blob->GetHeight());
    const double fill = blob->m_dPixels / (static_cast<double>(w) * static_cast<double>(h));
    blob->m_dPixels = fill;
    const bool rejected = (params.minWidth != 0 && w < params.minWidth) ||
                          (params.maxWidth != 0 && w > params.maxWidth) ||
                          (params.minHeight != 0 && h < params.minHeight) ||
                          (params.maxHeight != 0 && h > params.maxHeight) ||
                          (params.minFillRatio != 0.0 && fill < params.minFillRatio) ||
                          (params.maxFillRatio != 0.0 && fill > params.maxFillRatio);
    if (rejected) {
      pool.Reuse(blob);
      return;
    }
    if (params.computeProfiles && countContoursOnly) {
      blob->ResetProfiles();
      CImageSegmentation::CountContour(image, *blob);
      blob->m_pMergedInto = nullptr;
      blob->m_uiRunRefs = 0;
      blob->m_bHandedOut = true;
      out.AddElement(blob);
    } else if (params.computeProfiles) {
      cBlob* traced = Trace(image, *blob, chain);
      traced->m_bHandedOut = true;
      out.AddElement(traced);
      pool.Reuse(blob);
    } else {
      blob->ResetProfiles();
      blob->m_pMergedInto = nullptr;
      blob->m_uiRunRefs = 0;
      blob->m_bHandedOut = true;
      out.AddElement(blob);
    }
  }

  static void Join(cBlob* blob, const SegmentationRun& run, SegmentationRun& slot) {
    if (static_cast<int32_t>(run.firstX) < blob->m_iLeft) blob->m_iLeft = static_cast<int32_t>(run.firstX);
    if (static_cast<int32_t>(run.lastX) > blob->m_iRight) blob->m_iRight = static_cast<int32_t>(run.lastX);
    blob->m_dPixels += static_cast<double>(run.lastX - run.firstX + 1);
    ++blob->m_uiRunRefs;
    slot.blob = blob;
  }

  void Merge(cBlob* other, cBlob* into) {
    if (other->m_iTop < into->m_iTop) into->m_iTop = other->m_iTop;
    if (other->m_iLeft < into->m_iLeft) into->m_iLeft = other->m_iLeft;
    if (other->m_iRight > into->m_iRight) into->m_iRight = other->m_iRight;
    if (other->m_iStartY < into->m_iStartY) {
      into->m_iStartX = other->m_iStartX;
      into->m_iStartY = other->m_iStartY;
    }
    into->m_dPixels += other->m_dPixels;
    into->m_uiRunRefs += other->m_uiRunRefs;
    other->m_uiRunRefs = 0;
    other->m_pMergedInto = into;
    merged.push_back(other);
  }

  void Run(const CRoi& roi) {
    const uint32_t left = static_cast<uint32_t>(roi.left);
    const uint32_t right = static_cast<uint32_t>(roi.right);
    const size_t capacity = static_cast<size_t>(right - left) + 2;
    std::vector<SegmentationRun> previous(capacity + 1, SegmentationRun{0, 0, nullptr});
    std::vector<SegmentationRun> current(capacity + 1, SegmentationRun{0, 0, nullptr});
    merged.reserve(capacity);
    const uint32_t sentinel = right + 2;
    previous[0] = SegmentationRun{sentinel, sentinel, nullptr};
    cSegTrace trace;
    trace.m_uiLeft = left;
    trace.m_uiRight = right;
    trace.m_uiCapacity = static_cast<uint32_t>(capacity);
    for (int32_t y = roi.top; y <= roi.bottom; ++y) {
      if (y == roi.bottom) {
        current[0] = SegmentationRun{sentinel, sentinel, nullptr};
      } else {
        trace.m_pRecords = current.data();
        trace.FindBlackBarsInLine(image, static_cast<uint32_t>(y));
      }
      size_t pi = 0;
      size_t ci = 0;
      for (;;) {
        SegmentationRun& p = previous[pi];
        SegmentationRun& c = current[ci];
        if (p.firstX == sentinel && c.firstX == sentinel) break;
        if (c.lastX + 1 < p.firstX) {
          // c touches no run of the previous row: a new component.
          c.blob = pool.Take(static_cast<int32_t>(c.firstX), static_cast<int32_t>(c.lastX), y);
          ++ci;
          continue;
        }
        if (p.lastX + 1 < c.firstX) {
          // p touches no further run of this row.
          cBlob* blob = Root(p.blob);
          p.blob = nullptr;
          if (--blob->m_uiRunRefs == 0) Complete(blob, y);
          ++pi;
          continue;
        }
        cBlob* blob = Root(p.blob);
        if (p.lastX + 1 >= current[ci + 1].firstX) {
          // p reaches the next run too: c joins p's component and p stays.
          Join(blob, c, c);
          ++ci;
          continue;
        }
        --blob->m_uiRunRefs;
        ++pi;
        SegmentationRun& next = previous[pi];
        if (!Touch(c, next)) {
          Join(blob, c, c);
          ++ci;
          continue;
        }
        cBlob* other = Root(next.blob);
        if (other != blob) Merge(other, blob);
        // c is examined again against the next previous run.
      }
      // Every reference of this row now names its component itself.
      for (size_t i = 0; current[i].firstX != sentinel; ++i) current[i].blob = Root(current[i].blob);
      for (cBlob* b : merged) pool.Reuse(b);
      merged.clear();
      previous.swap(current);
    }
  }
};

}  // namespace

namespace {

int Segment(cBlobList& out, CImage& image, const SegmentationParameters& params, const CRoi& roi,
            bool countContoursOnly) {
  if (image.m_iWidth <= 0 || image.m_iHeight <= 0 || image.m_pData == nullptr) return kStatusOk;
  CImageFilter::OnePixelBorder(image);
  CRoi r = roi;
  if (r.left < 0) r.left = 0;
  if (r.top < 0) r.top = 0;
  if (r.right > image.m_iWidth - 1) r.right = image.m_iWidth - 1;
  if (r.bottom > image.m_iHeight - 1) r.bottom = image.m_iHeight - 1;
  if (r.bottom < r.top || r.right < r.left) return kStatusOk;
  try {
    Segmenter segmenter{out, image, params, countContoursOnly, {}, {}, {}};
    segmenter.Run(r);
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
  return Segment(out, image, params, roi, false);
}

int CImageSegmentation::GetImageSegmentContours(cBlobList& out, CImage& image, SegmentationParameters params,
                                                const CRoi& roi) {
  return Segment(out, image, params, roi, true);
}

void CImageSegmentation::CheckProfiles(const CImage& image, const cBlob& blob, cBlob*& result) {
  ChainBuffer codes;
  result = Trace(image, blob, codes);
}

namespace {

// Neighbour bits (bit c - 1 for chain code c) of the row above, the walker's row and the row
// below, from a window of pixels x - 1, x, x + 1 as bits 2, 1, 0.
constexpr unsigned char c_xucUpBits[8] = {0x00, 0x02, 0x01, 0x03, 0x80, 0x82, 0x81, 0x83};
constexpr unsigned char c_xucMiddleBits[8] = {0x00, 0x04, 0x00, 0x04, 0x40, 0x44, 0x40, 0x44};
constexpr unsigned char c_xucDownBits[8] = {0x00, 0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38};

// The Moore-neighbour walk of ComputeChainCode: onStep(code, x, y) for every code appended,
// with the walker's position after the move; at most `capacity` - 1 codes. Answers the
// number of codes (the final 0 not counted).
template <typename OnStep>
size_t WalkContour(const CImage& image, const cBlob& blob, size_t capacity, OnStep onStep) {
  const int64_t width = image.m_iWidth;
  const int64_t height = image.m_iHeight;
  const int64_t stride = image.m_iStride;
  const unsigned char* data = image.m_pData;
  auto black = [&](int64_t x, int64_t y) {
    return x >= 0 && y >= 0 && x < width && y < height &&
           (data[(height - 1 - y) * stride + (x >> 3)] & (0x80u >> (x & 7))) == 0;
  };
  // Away from the picture's edges the neighbours are read without bounds tests (rows are
  // stored bottom-up: the row above lies one stride further on).
  const int64_t sx = blob.m_iStartX;
  const int64_t sy = blob.m_iStartY;
  unsigned first = 0;
  for (unsigned code = 1; code <= 8; ++code) {
    if (black(sx + CChain::c_xiDeltaX[code], sy + CChain::c_xiDeltaY[code])) {
      first = code;
      break;
    }
  }
  size_t count = 0;
  if (first == 0) return 0;
  int64_t x = sx;
  int64_t y = sy;
  unsigned code = first;
  while (count + 1 < capacity) {
    ++count;
    x += CChain::c_xiDeltaX[code];
    y += CChain::c_xiDeltaY[code];
    onStep(code, x, y);
    const unsigned begin = ((code % 8) ^ 4) + 1;
    unsigned next = 0;
    if (x >= 1 && y >= 1 && x < width - 1 && y < height - 1) {
      // The eight neighbours as one byte (bit c - 1 for code c, set where black), searched
      // from `begin` onwards in code order by rotating the byte.
      const unsigned char* row = data + (height - 1 - y) * stride;
      const int64_t byte = (x - 1) >> 3;
      const unsigned shift = 13u - static_cast<unsigned>((x - 1) & 7);
      // Pixels x - 1, x, x + 1 of a row as bits 2, 1, 0 (the next byte is read only when x + 1
      // lies in it).
      auto window = [&](const unsigned char* r) {
        const unsigned two = (static_cast<unsigned>(r[byte]) << 8) | (shift < 8 ? r[byte + 1] : 0xFFu);
        return (~two >> shift) & 7u;
      };
      const unsigned neighbours = c_xucUpBits[window(row + stride)] | c_xucMiddleBits[window(row)] |
                                  c_xucDownBits[window(row - stride)];
      const unsigned from = begin - 1;
      const unsigned rotated = ((neighbours >> from) | (neighbours << (8 - from))) & 0xFFu;
      if (rotated != 0) next = (from + static_cast<unsigned>(__builtin_ctz(rotated))) % 8 + 1;
    } else {
      for (unsigned i = 0; i < 8; ++i) {
        const unsigned candidate = CChain::c_xbDirections[begin - 1 + i];
        if (black(x + CChain::c_xiDeltaX[candidate], y + CChain::c_xiDeltaY[candidate])) {
          next = candidate;
          break;
        }
      }
    }
    if (next == 0) break;
    if (x == sx && y == sy && next == first) break;
    code = next;
  }
  return count;
}

}  // namespace

void CImageSegmentation::ComputeChainCode(const CImage& image, const cBlob& blob, char* codes,
                                          unsigned& length) {
  const size_t capacity =
      static_cast<size_t>(blob.GetWidth()) * static_cast<size_t>(blob.GetHeight()) * 2 + 1;
  size_t count = WalkContour(image, blob, capacity, [&](unsigned code, int64_t, int64_t) {
    codes[0] = static_cast<char>(code);
    ++codes;
  });
  codes[0] = 0;
  length = static_cast<unsigned>(count + 1);
}

void CImageSegmentation::CountContour(const CImage& image, cBlob& blob) {
  const size_t capacity =
      static_cast<size_t>(blob.GetWidth()) * static_cast<size_t>(blob.GetHeight()) * 2 + 1;
  const int64_t left = blob.m_iLeft, right = blob.m_iRight, top = blob.m_iTop, bottom = blob.m_iBottom;
  auto inside = [&](int64_t x, int64_t y) { return x >= left && x <= right && y >= top && y <= bottom; };
  unsigned points = inside(blob.m_iStartX, blob.m_iStartY) ? 1 : 0;
  const size_t count =
      WalkContour(image, blob, capacity, [&](unsigned, int64_t x, int64_t y) { points += inside(x, y) ? 1 : 0; });
  blob.m_uiChainLength = static_cast<uint32_t>(count + 1);
  blob.m_uiContourPointsCount = points;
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
