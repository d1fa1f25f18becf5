// Export shells of anchor templates and mark detection: argument checks in front of the
// templates, the search and the mark deciders; no exception leaves the library.
#include <algorithm>
#include <new>

#include "vision/ocr/TovanicOmr.h"

namespace {

// Checks arguments for a C-style interface to anchor search and mark detection, then hands the
// work to functions in tn::ocr. A host creates a marks object, fills its areas by index, runs a
// detection over the image bits, reads results and confidences back by the same index, and deletes
// the objects. Both area setters share one clamping and storing path, and both detections share
// one wrapper that turns exceptions into status codes. Index errors are answered with no action or
// with 0.
constexpr int32_t kAreaLimit = 9999999;

// The range is half open: with a count of 5, indices 0 to 4 pass and 5 fails. A count of zero or
// less lets nothing through.
bool ItemInside(int32_t index, int32_t count) { return index >= 0 && index < count; }

// Clamped to 0..limit; a negative limit gives 0.
int64_t Clamp(int32_t v, int32_t limit) {
  // The upper bound is applied before the zero test, so a negative limit can't leak out: v = 3
  // with limit -5 becomes -5 here and 0 on the next line.
  if (v > limit) v = limit;
  return v < 0 ? 0 : v;
}

// Stores the corners in order, whichever way round the caller gave them: x1 = 40 and x2 = 10
// become left 10 and right 40. Expects coordinates that are already clamped.
void StoreArea(tagOMRMarks* marks, int32_t index, int64_t x1, int64_t y1, int64_t x2,
               int64_t y2) {
  // A bad index or missing array leaves the marks untouched and is not reported, as the setters
  // return nothing.
  if (marks == nullptr || marks->areas == nullptr || !ItemInside(index, marks->count)) return;
  tagOMRMarkArea& area = marks->areas[index];
  area.left = std::min(x1, x2);
  area.top = std::min(y1, y2);
  area.right = std::max(x1, x2);
  area.bottom = std::max(y1, y2);
}

// Common body of the two detection exports; only the oval flag differs between them. Running out
// of memory gives 3, and any other exception gives 2.
int32_t Detect(const unsigned char* bits, tagOMRMarks* marks, tagOMRConfidence* confidence,
               int32_t mode, int32_t bpp, int32_t stride, double sensitivity, bool oval) {
  try {
    return tn::ocr::DetectMarks(bits, marks, confidence, mode, bpp, stride, sensitivity, oval);
  } catch (const std::bad_alloc&) {
    return 3;
  } catch (...) {
    return 2;
  }
}

}  // namespace

int32_t TOVANICOMR_GetVersion() { return 107; }

tagAnchorTemplate* TOVANICOMR_NewAnchorTemplate(const unsigned char* bits, int32_t stride,
                                                int32_t width, int32_t height) {
  return tn::ocr::NewAnchorTemplate(bits, stride, width, height);
}

void TOVANICOMR_DeleteAnchorTemplate(tagAnchorTemplate* anchor) {
  tn::ocr::DeleteAnchorTemplate(anchor);
}

int32_t TOVANICOMR_Anchor(const tagAnchorTemplate* anchor, const unsigned char* bits,
                          int32_t bpp, int32_t imageWidth, int32_t imageHeight, int32_t stride,
                          int32_t searchLeft, int32_t searchTop, int32_t searchWidth,
                          int32_t searchHeight, int32_t* x, int32_t* y, int32_t* usedWidth,
                          int32_t* usedHeight, double* score, int32_t samplingMode) {
  // The search writes a float, while the host's score is a double, so the value passes through
  // this local and is widened at the end.
  float found = 0.0f;
  // Doubles as the answer when an output pointer is null: the search is then skipped and this
  // status stands.
  int32_t status = tn::ocr::kAnchorInvalid;
  if (x != nullptr && y != nullptr && usedWidth != nullptr && usedHeight != nullptr &&
      score != nullptr) {
    try {
      // The search takes its outputs by reference, which is why the four pointers had to be
      // checked before being dereferenced here.
      status = tn::ocr::Anchor(anchor, bits, bpp, imageWidth, imageHeight, stride, searchLeft,
                               searchTop, searchWidth, searchHeight, *x, *y, *usedWidth,
                               *usedHeight, found, samplingMode, 0, -1, -1);
    } catch (...) {
      // Every exception is reported as out of memory, whatever its type. The position is zeroed,
      // while the used width and height keep what they held at that moment.
      status = tn::ocr::kAnchorOutOfMemory;
      *x = *y = 0;
      // Needed because this status is not kAnchorInvalid: the score line below would otherwise
      // pass on a value from the interrupted search.
      found = 0.0f;
    }
  }
  // With status 2 the search wrote no score: the host gets 0.
  if (score != nullptr) *score = status == tn::ocr::kAnchorInvalid ? 0.0 : found;
  return status;
}

unsigned char* TOVANICOMR_AnchorDumpRegion(const tagAnchorTemplate* anchor,
                                           const unsigned char* bits, int32_t bpp,
                                           int32_t imageWidth, int32_t imageHeight,
                                           int32_t stride, int32_t left, int32_t top,
                                           int32_t width, int32_t height) {
  return tn::ocr::AnchorDumpRegion(anchor, bits, bpp, imageWidth, imageHeight, stride, left, top,
                                   width, height);
}

tagOMRMarks* TOVANICOMR_OMRNewMarks(int32_t count) { return tn::ocr::NewMarks(count); }

void TOVANICOMR_DeleteMarks(tagOMRMarks* marks) { tn::ocr::DeleteMarks(marks); }

void TOVANICOMR_SetMarkItemArea(tagOMRMarks* marks, int32_t index, int32_t x1, int32_t y1,
                                int32_t x2, int32_t y2) {
  // Only a fixed ceiling applies here, as the image size is not known: x1 = -20 and x2 = 50 are
  // stored as left 0 and right 50.
  StoreArea(marks, index, Clamp(x1, kAreaLimit), Clamp(y1, kAreaLimit), Clamp(x2, kAreaLimit),
            Clamp(y2, kAreaLimit));
}

void TOVANICOMR_SetMarkItemAreaEx(tagOMRMarks* marks, int32_t index, int32_t x1, int32_t y1,
                                  int32_t x2, int32_t y2, int32_t maxX, int32_t maxY) {
  // The maxima are inclusive coordinates. An area wholly beyond them collapses onto the edge
  // instead of being refused: with maxX = 1000, x values 1200 and 1500 both become 1000.
  StoreArea(marks, index, Clamp(x1, maxX), Clamp(y1, maxY), Clamp(x2, maxX), Clamp(y2, maxY));
}

int32_t TOVANICOMR_GetMarkItemResult(const tagOMRMarks* marks, int32_t index) {
  // A refused lookup gives 0, which the caller can't tell from a stored result of 0.
  if (marks == nullptr || marks->results == nullptr || !ItemInside(index, marks->count)) return 0;
  return marks->results[index];
}

tagOMRConfidence* TOVANICOMR_NewConfidence(int32_t count) { return tn::ocr::NewConfidence(count); }

void TOVANICOMR_DeleteConfidence(tagOMRConfidence* confidence) {
  tn::ocr::DeleteConfidence(confidence);
}

int32_t TOVANICOMR_GetItemConfidence(const tagOMRConfidence* confidence, int32_t index) {
  if (confidence == nullptr || confidence->confidences == nullptr ||
      !ItemInside(index, confidence->count))
    return 0;
  return confidence->confidences[index];
}

// The two unnamed parameters are accepted to keep the signature and have no effect on the
// detection.
int32_t TOVANICOMR_OMRDetectMarks(const unsigned char* bits, tagOMRMarks* marks,
                                  tagOMRConfidence* confidence, int32_t mode, int32_t, int32_t,
                                  int32_t bpp, int32_t stride, double sensitivity) {
  return Detect(bits, marks, confidence, mode, bpp, stride, sensitivity, false);
}

int32_t TOVANICOMR_OMRDetectOvalMarks(const unsigned char* bits, tagOMRMarks* marks,
                                      tagOMRConfidence* confidence, int32_t mode, int32_t,
                                      int32_t, int32_t bpp, int32_t stride, double sensitivity) {
  return Detect(bits, marks, confidence, mode, bpp, stride, sensitivity, true);
}
