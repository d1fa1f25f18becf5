// Flat exports of anchor templates and optical mark recognition (family TOVANICOMR_), as the
// host declares them.
//
// Anchor templates: NewAnchorTemplate (from a 24-bit picture) → Anchor, any number of times, on
// other images → DeleteAnchorTemplate. Mark sets: OMRNewMarks(count) and NewConfidence(count)
// → SetMarkItemArea per item → OMRDetectMarks (square boxes) or OMRDetectOvalMarks → read
// GetMarkItemResult / GetItemConfidence per item and the set's marked count → Delete both.
// Handles are plain heap records owned by the host through these exports; every Delete
// ignores null.
#pragma once

#include <cstdint>

#include "common/tn_export.h"
#include "vision/ocr/AnchorTemplate.h"
#include "vision/ocr/OpticalMarks.h"

// 107.
TN_EXTERN_C TN_EXPORT int32_t TOVANICOMR_GetVersion();

// A template of width x height pixels of a 24-bit picture (blue, green, red, rows `stride`
// bytes apart, starting at its top-left pixel): luma 127 or less is dark. Null when memory
// runs out, a size is negative or bits is null.
TN_EXTERN_C TN_EXPORT tagAnchorTemplate* TOVANICOMR_NewAnchorTemplate(const unsigned char* bits,
                                                                      int32_t stride,
                                                                      int32_t width,
                                                                      int32_t height);
TN_EXTERN_C TN_EXPORT void TOVANICOMR_DeleteAnchorTemplate(tagAnchorTemplate* anchor);
// Where the template fits best inside the search region of an image of 1, 8, 24 or 32 bits
// per pixel; samplingMode 1 compares about 30 samples per template side, any other value
// about 60. Status 0 (position, used size and score 0..100 written; position (0, 0) and score
// 0 when nothing qualified), 2 invalid region or template or a null output (score 0, nothing
// else written), 3 unsupported depth or out of memory (position and score 0).
TN_EXTERN_C TN_EXPORT int32_t TOVANICOMR_Anchor(const tagAnchorTemplate* anchor,
                                                const unsigned char* bits, int32_t bpp,
                                                int32_t imageWidth, int32_t imageHeight,
                                                int32_t stride, int32_t searchLeft,
                                                int32_t searchTop, int32_t searchWidth,
                                                int32_t searchHeight, int32_t* x, int32_t* y,
                                                int32_t* usedWidth, int32_t* usedHeight,
                                                double* score, int32_t samplingMode);
// A new 24-bit copy (rows of 3 x width bytes, freed with free) of the region enlarged to at
// least the template's size and cut to the image; null for an unusable region or template.
TN_EXTERN_C TN_EXPORT unsigned char* TOVANICOMR_AnchorDumpRegion(
    const tagAnchorTemplate* anchor, const unsigned char* bits, int32_t bpp, int32_t imageWidth,
    int32_t imageHeight, int32_t stride, int32_t left, int32_t top, int32_t width,
    int32_t height);

// A mark set of `count` items (marked count 0; every result 0 and every area empty at (0, 0)
// until set), or null.
TN_EXTERN_C TN_EXPORT tagOMRMarks* TOVANICOMR_OMRNewMarks(int32_t count);
TN_EXTERN_C TN_EXPORT void TOVANICOMR_DeleteMarks(tagOMRMarks* marks);
// Item `index`'s area: each coordinate clamped to 0..9,999,999 (Ex: x to 0..maxX, y to
// 0..maxY), stored as left = min(x1, x2), top = min(y1, y2), right = max, bottom = max. An index
// outside 0..count - 1 or a null set is ignored.
TN_EXTERN_C TN_EXPORT void TOVANICOMR_SetMarkItemArea(tagOMRMarks* marks, int32_t index,
                                                      int32_t x1, int32_t y1, int32_t x2,
                                                      int32_t y2);
TN_EXTERN_C TN_EXPORT void TOVANICOMR_SetMarkItemAreaEx(tagOMRMarks* marks, int32_t index,
                                                        int32_t x1, int32_t y1, int32_t x2,
                                                        int32_t y2, int32_t maxX, int32_t maxY);
// 1 marked, 0 not (also for an index outside the set or a null set).
TN_EXTERN_C TN_EXPORT int32_t TOVANICOMR_GetMarkItemResult(const tagOMRMarks* marks,
                                                           int32_t index);
// A holder of `count` confidences, each 0 until a detection writes it, or null.
TN_EXTERN_C TN_EXPORT tagOMRConfidence* TOVANICOMR_NewConfidence(int32_t count);
TN_EXTERN_C TN_EXPORT void TOVANICOMR_DeleteConfidence(tagOMRConfidence* confidence);
// The item's confidence; 0 for an index outside the holder or a null holder.
TN_EXTERN_C TN_EXPORT int32_t TOVANICOMR_GetItemConfidence(const tagOMRConfidence* confidence,
                                                           int32_t index);
// Decide every item on a 1-bit page (0 black, rows `stride` bytes apart; the areas must lie
// inside it): mode 1 boxes hold a printed character, other modes are empty boxes; sensitivity
// s gives the threshold 1 - s (0.1..0.9; s = 2 the deciders' defaults). Status 0; 2 null set
// or confidence holder (or fewer confidences than items), bpp not 1 or null bits; 3 out of
// memory; after a failure at one item the items before it keep their results.
TN_EXTERN_C TN_EXPORT int32_t TOVANICOMR_OMRDetectMarks(const unsigned char* bits,
                                                        tagOMRMarks* marks,
                                                        tagOMRConfidence* confidence,
                                                        int32_t mode, int32_t unused1,
                                                        int32_t unused2, int32_t bpp,
                                                        int32_t stride, double sensitivity);
TN_EXTERN_C TN_EXPORT int32_t TOVANICOMR_OMRDetectOvalMarks(const unsigned char* bits,
                                                            tagOMRMarks* marks,
                                                            tagOMRConfidence* confidence,
                                                            int32_t mode, int32_t unused1,
                                                            int32_t unused2, int32_t bpp,
                                                            int32_t stride, double sensitivity);
