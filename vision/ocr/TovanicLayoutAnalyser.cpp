/*
 * Keeps a growable C array of box records beside an OCR API object that is given the page image.
 * init starts a page: it drops the previous one and, for the two layout contexts, prepares the API
 * and hands it the image; the box methods then fill and edit the array. The first error stays in
 * m_status, and adding, inserting, removing, replacing, allocating and scaling then only return it
 * until reset clears it; sorting, reading and copying do not look at it. The live records are the
 * first m_count of m_capacity, in memory from the malloc family because growth uses realloc.
 */
#include "vision/ocr/TovanicLayoutAnalyser.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/raster/leptonica/leptonica_bridge.h"
#include "vision/ocr/LayoutOcr.h"

std::mutex TovanicLayoutAnalyser::m_tesseractAllocatorLockerLA;

namespace {

// The resolution handed to the OCR library: trunc(max(dpi, 100)); a value that is not a
// number counts as 100 and one beyond the int range as the largest int.
int ResolutionOf(float dpi) {
  // Written as a negated comparison so that a NaN, which compares false with everything, also ends
  // here. 299.9 gives 299.
  if (!(dpi > 100.0f)) return 100;
  if (dpi >= 2147483648.0f) return INT_MAX;
  return static_cast<int>(dpi);
}

// trunc(value) into an int32: not a number gives 0, values beyond the range the nearest end.
int32_t TruncToInt32(float value) {
  if (!(value == value)) return 0;
  // The bound is 2^31 because INT32_MAX has no exact float; casting a float at or above it would
  // be undefined behaviour.
  if (value >= 2147483648.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}

TovanicBox MakeBox(int32_t index, int32_t line, int32_t left, int32_t top, int32_t right,
                   int32_t bottom, float aspect) {
  TovanicBox box{};
  box.index = index;
  box.line = line;
  box.left = left;
  box.top = top;
  box.right = right;
  box.bottom = bottom;
  box.aspect = aspect;
  return box;
}

}  // namespace

TovanicLayoutAnalyser::~TovanicLayoutAnalyser() {
  m_count = 0;
  m_capacity = 0;
  freeBoxes();
  m_status = 0;
  endOcrInitialisation();
  m_result.Reset();
  if (m_api != nullptr) {
    tn::ocr::layout::DeleteApi(m_api);
    m_api = nullptr;
  }
}

// Leaves m_count and m_capacity alone, so callers must set them to match the null array.
void TovanicLayoutAnalyser::freeBoxes() {
  std::free(m_boxes);
  m_boxes = nullptr;
}

// The flag makes EndApi run once for each PrepareApi, however often this is called.
void TovanicLayoutAnalyser::endOcrInitialisation() {
  if (!m_ocrInitialised) return;
  if (m_api != nullptr) tn::ocr::layout::EndApi(m_api);
  m_ocrInitialised = false;
}

void TovanicLayoutAnalyser::clearBuffers() {
  m_result.Reset();
  if (m_api != nullptr) tn::ocr::layout::ClearApi(m_api);
}

// The API object itself survives, ended and cleared, so that the next init can prepare it again
// instead of making a new one.
void TovanicLayoutAnalyser::reset() {
  m_count = 0;
  m_capacity = 0;
  freeBoxes();
  m_status = 0;
  endOcrInitialisation();
  clearBuffers();
}

int32_t TovanicLayoutAnalyser::init(LayoutAnalysisContext context, int32_t width, int32_t height,
                                    const unsigned char* bits, int32_t stride, float xDpi,
                                    float yDpi) {
  reset();
  m_context = context;
  m_width = width;
  m_height = height;
  m_bits = bits;
  m_xDpi = xDpi;
  m_yDpi = yDpi;
  m_stride = stride;
  // Any other context succeeds with status 0 after recording the page values, without creating or
  // preparing an API object.
  if (context != LayoutContextPageBlocks && context != LayoutContextPageLayout) return m_status;

  if (m_api == nullptr) {
    std::lock_guard<std::mutex> lock(m_tesseractAllocatorLockerLA);
    m_api = tn::ocr::layout::NewApi();
    if (m_api == nullptr) return m_status = kLayoutOutOfMemory;
  }
  tn::ocr::layout::PrepareApi(m_api);
  // Set before the image is built, so that a failure below still leaves the next reset or the
  // destructor to end the API.
  m_ocrInitialised = true;

  Pix* pix = PIX1FromRAW(bits, width, height, stride, ResolutionOf(xDpi), ResolutionOf(yDpi));
  if (pix == nullptr) return m_status = kLayoutOutOfMemory;
  tn::ocr::layout::SetApiImage(m_api, pix);  // the OCR library keeps its own reference
  pixDestroy(&pix);
  return m_status;
}

tn::ocr::TessBaseAPIEx* TovanicLayoutAnalyser::GetAPI() { return m_api; }

// Capacity grows by trunc(capacity * 1.3 + 1): 0, 1, 2, 3, 4, 6. The + 1 gets an empty array
// started. On failure the old array and its records stay valid.
bool TovanicLayoutAnalyser::growIfFull() {
  if (m_count < m_capacity) return true;
  const double grown = std::trunc(static_cast<double>(m_capacity) * 1.3 + 1.0);
  const int32_t capacity = grown >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(grown);
  // Reached when the count already stands at INT32_MAX, where the capped capacity can grow no
  // further.
  if (capacity <= m_count) {
    m_status = kLayoutOutOfMemory;
    return false;
  }
  auto* boxes = static_cast<TovanicBox*>(
      std::realloc(m_boxes, static_cast<size_t>(capacity) * sizeof(TovanicBox)));
  if (boxes == nullptr) {
    m_status = kLayoutOutOfMemory;
    return false;
  }
  m_boxes = boxes;
  m_capacity = capacity;
  return true;
}

// Never grows the array: room must come from AllocateBoxes or an earlier growth. A full array sets
// the lasting status, which then stops insertBox too.
int32_t TovanicLayoutAnalyser::addBox(int32_t index, int32_t line, int32_t left, int32_t top,
                                      int32_t right, int32_t bottom, float aspect) {
  if (m_status != 0) return m_status;
  if (m_count >= m_capacity) return m_status = kLayoutBoxesFull;
  m_boxes[m_count++] = MakeBox(index, line, left, top, right, bottom, aspect);
  return m_status;
}

int32_t TovanicLayoutAnalyser::insertBox(int32_t position, const TovanicBox* box) {
  if (m_status != 0) return m_status;
  if (box == nullptr) return m_status = kLayoutInvalid;
  const TovanicBox copy = *box;  // the record may lie in the array that is about to move
  if (!growIfFull()) return m_status;
  // Out-of-range positions are moved to the nearest end: with 3 records, -1 inserts at 0 and 9
  // appends at 3.
  const int32_t at = std::clamp(position, 0, m_count);
  std::memmove(m_boxes + at + 1, m_boxes + at,
               static_cast<size_t>(m_count - at) * sizeof(TovanicBox));
  m_boxes[at] = copy;
  ++m_count;
  return m_status;
}

int32_t TovanicLayoutAnalyser::insertBox(int32_t position, int32_t index, int32_t line,
                                         int32_t left, int32_t top, int32_t right, int32_t bottom,
                                         float aspect) {
  const TovanicBox box = MakeBox(index, line, left, top, right, bottom, aspect);
  return insertBox(position, &box);
}

int32_t TovanicLayoutAnalyser::removeBoxEntry(int32_t position) {
  if (m_status != 0) return m_status;
  // Unlike insertBox, a position outside the live records is an error here, and it stays in
  // m_status.
  if (position < 0 || position >= m_count) return m_status = kLayoutInvalid;
  std::memmove(m_boxes + position, m_boxes + position + 1,
               static_cast<size_t>(m_count - position - 1) * sizeof(TovanicBox));
  --m_count;
  return m_status;
}

int32_t TovanicLayoutAnalyser::getBoxCount() { return m_count; }

// Points into the live array, so growth, setBoxes, AllocateBoxes or reset can leave the pointer
// dangling; null while there is no array.
TovanicBox* TovanicLayoutAnalyser::getBoxesRef() { return m_boxes; }

// The caller owns the copy and releases it with free. At least one zeroed record is allocated, so
// null means only that memory ran out, not that there are no boxes.
TovanicBox* TovanicLayoutAnalyser::copyBoxes(int32_t* count) {
  const size_t n = static_cast<size_t>(std::max(m_count, 1));
  auto* copy = static_cast<TovanicBox*>(std::calloc(n, sizeof(TovanicBox)));
  if (copy == nullptr) {
    if (count != nullptr) *count = 0;
    return nullptr;
  }
  if (m_count > 0) std::memcpy(copy, m_boxes, static_cast<size_t>(m_count) * sizeof(TovanicBox));
  if (count != nullptr) *count = m_count;
  return copy;
}

// With n below 1 the array is emptied. A null source is refused before anything changes, whereas a
// failed allocation still loses the old records. Capacity becomes exactly n, so an addBox straight
// afterwards finds the array full.
int32_t TovanicLayoutAnalyser::setBoxes(const TovanicBox* boxes, int32_t n) {
  if (m_status != 0) return m_status;
  TovanicBox* copy = nullptr;
  if (n >= 1) {
    if (boxes == nullptr) return m_status = kLayoutInvalid;
    // Copied before the old array goes: the records may lie in it.
    copy = static_cast<TovanicBox*>(std::malloc(static_cast<size_t>(n) * sizeof(TovanicBox)));
    if (copy != nullptr) std::memcpy(copy, boxes, static_cast<size_t>(n) * sizeof(TovanicBox));
  }
  freeBoxes();
  m_count = m_capacity = 0;
  if (n < 1) return m_status;
  if (copy == nullptr) return m_status = kLayoutOutOfMemory;
  m_boxes = copy;
  m_count = m_capacity = n;
  return m_status;
}

// The old records are not carried over, but their count is, up to the new capacity: 5 live records
// and n = 3 leave 3 zeroed ones.
int32_t TovanicLayoutAnalyser::AllocateBoxes(int32_t n) {
  if (m_status != 0) return m_status;
  freeBoxes();
  m_capacity = 0;
  if (n >= 1) {
    m_boxes = static_cast<TovanicBox*>(std::calloc(static_cast<size_t>(n), sizeof(TovanicBox)));
    if (m_boxes == nullptr) {
      m_count = 0;
      return m_status = kLayoutOutOfMemory;
    }
    m_capacity = n;
  }
  // The live records can never outnumber the records the array holds.
  m_count = std::clamp(m_count, 0, m_capacity);
  return m_status;
}

// Divides by the factors and truncates toward zero: 7 / 2 gives 3, and -7 / 2 gives -3. A zero
// factor yields infinity or NaN, which TruncToInt32 turns into a range end or 0.
int32_t TovanicLayoutAnalyser::scaleBoxes(float fx, float fy) {
  if (m_status != 0) return m_status;
  for (int32_t i = 0; i < m_count; ++i) {
    TovanicBox& b = m_boxes[i];
    b.left = TruncToInt32(static_cast<float>(b.left) / fx);
    b.top = TruncToInt32(static_cast<float>(b.top) / fy);
    b.right = TruncToInt32(static_cast<float>(b.right) / fx);
    b.bottom = TruncToInt32(static_cast<float>(b.bottom) / fy);
  }
  return m_status;
}

// Bubble sort by left edge over first to last, both inclusive and clamped to the live records. The
// strict comparison keeps boxes with equal left edges in their order. Lefts 30, 10, 20 become 10,
// 20, 30 in one pass, and a second pass without swaps ends the loop.
void TovanicLayoutAnalyser::hBoxesSorter(int32_t first, int32_t last) {
  first = std::max(first, 0);
  last = std::min(last, m_count - 1);
  const int64_t n = static_cast<int64_t>(last) - first;
  if (n <= 0) return;
  bool swapped = true;
  for (int64_t pass = 0; swapped && pass <= n; ++pass) {
    swapped = false;
    for (int32_t k = first; k < first + n; ++k) {
      if (m_boxes[k + 1].left < m_boxes[k].left) {
        std::swap(m_boxes[k], m_boxes[k + 1]);
        swapped = true;
      }
    }
  }
}
