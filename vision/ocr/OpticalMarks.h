// Optical mark detection: for each mark box of a 1-bit page (a printed square or oval, empty or
// holding a printed character), whether a mark fills it. The blobs inside each item's area are
// handed one at a time to a decider for the box shape and mode; the first blob a decider
// accepts marks the item.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filters/cleanup/tracer/BlobTracer.h"

// One item's area in page pixels, stored normalised (left <= right, top <= bottom); the
// traced region is right - left columns by bottom - top rows from (left, top).
struct tagOMRMarkArea {
  int64_t left;
  int64_t top;
  int64_t right;
  int64_t bottom;
};
static_assert(sizeof(tagOMRMarkArea) == 32, "tagOMRMarkArea: four 64-bit values");

// A mark set: one result (1 marked, 0 not) and one area per item.
struct tagOMRMarks {
  int32_t* results;
  int32_t markedCount;  // items marked by the last detection
  tagOMRMarkArea* areas;
  int32_t count;
};
static_assert(offsetof(tagOMRMarks, results) == 0 && offsetof(tagOMRMarks, markedCount) == 8 &&
                  offsetof(tagOMRMarks, areas) == 16 && offsetof(tagOMRMarks, count) == 24,
              "tagOMRMarks field order");

// One confidence per item. The entry count follows the one field the host knows, so that the
// item exports can refuse an index past the array.
struct tagOMRConfidence {
  int32_t* confidences;
  int32_t count;
};
static_assert(offsetof(tagOMRConfidence, confidences) == 0, "tagOMRConfidence field order");

namespace tn::ocr {

// The allocation of mark sets and confidence holders (malloc); swapped only by tests that
// provoke allocation failures.
extern void* (*g_omrAllocate)(size_t size);
// The blob tracer the detection calls (IdentifyBlobs); swapped only by tests that make it fail.
extern int (*g_markBlobTracer)(unsigned char* bits, int bpp, int stride, int left, int top,
                               int width, int height, int* count, tagTVC_RECT** rects,
                               bool fourConnected);

// Record and arrays of `count` items (no array for count 0), results, confidences and areas
// cleared (an area of 0 columns by 0 rows holds no blob); null when count is negative or
// memory runs out, with nothing left allocated.
tagOMRMarks* NewMarks(int32_t count);
void DeleteMarks(tagOMRMarks* marks);
tagOMRConfidence* NewConfidence(int32_t count);
void DeleteConfidence(tagOMRConfidence* confidence);

// The deciders' threshold for a sensitivity: 1 - s, raised to 0.1 when in [0, 0.1), at most
// 0.9; negative stays negative (-1, from s = 2, asks for the deciders' built-in defaults).
double MarkThreshold(double sensitivity);

// Deciders: blob box (page pixels, inclusive) of the 1-bit page, the item's traced area in
// pixels, the threshold; they always write `marked`, and write the item's confidence and
// state (largest blob box area seen, -1 at first) as the box shape's rules say.
using MarkDecider = void (*)(const unsigned char* bits, tagTVC_RECT box, int32_t stride,
                             int32_t unused1, int32_t unused2, int32_t itemArea,
                             double threshold, int32_t& confidence, int32_t& state,
                             bool& marked);
void DetectMarkSquareEmpty(const unsigned char* bits, tagTVC_RECT box, int32_t stride,
                           int32_t unused1, int32_t unused2, int32_t itemArea, double threshold,
                           int32_t& confidence, int32_t& state, bool& marked);
void DetectMarkSquareCharacter(const unsigned char* bits, tagTVC_RECT box, int32_t stride,
                               int32_t unused1, int32_t unused2, int32_t itemArea,
                               double threshold, int32_t& confidence, int32_t& state,
                               bool& marked);
void DetectMarkOvalEmpty(const unsigned char* bits, tagTVC_RECT box, int32_t stride,
                         int32_t unused1, int32_t unused2, int32_t itemArea, double threshold,
                         int32_t& confidence, int32_t& state, bool& marked);
void DetectMarkOvalCharacter(const unsigned char* bits, tagTVC_RECT box, int32_t stride,
                             int32_t unused1, int32_t unused2, int32_t itemArea,
                             double threshold, int32_t& confidence, int32_t& state,
                             bool& marked);

// Decides every item of the set on a 1-bit page (rows `stride` bytes apart, most significant
// bit first, 0 black): mode 1 boxes hold a printed character, any other mode they are empty.
// Status 0; 2 null set or confidence holder, or a holder with fewer entries than the set has
// items (nothing done); otherwise the tracer's status (2 bpp not 1 or null bits, 3 out of
// memory) at the item where it failed, the items before it decided.
int DetectMarks(const unsigned char* bits, tagOMRMarks* marks, tagOMRConfidence* confidence,
                int32_t mode, int32_t bpp, int32_t stride, double sensitivity, bool oval);

}  // namespace tn::ocr
