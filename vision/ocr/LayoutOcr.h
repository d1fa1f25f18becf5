// The layout analyser's use of its private OCR object: everything the analyser asks of the
// OCR library (page analysis for the page-block candidates and the page layout export) goes
// through these functions, so that the rest of the analyser (the fixed-font runs) never needs
// the OCR library. The object is opaque to the analyser.
#pragma once

#include <cstdint>

#include "vision/ocr/CTesseractResult.h"

struct Pix;

namespace tn::ocr {
class TessBaseAPIEx;
}

namespace tn::ocr::layout {

// A new OCR object, or null when it cannot be made.
TessBaseAPIEx* NewApi();
// Clears the object's image and results and deletes it.
void DeleteApi(TessBaseAPIEx* api);
// Ends the object's initialisation.
void EndApi(TessBaseAPIEx* api);
// Drops the object's image and results.
void ClearApi(TessBaseAPIEx* api);
// Page segmentation mode 2 (layout only) without the adaptive matcher, set up for page
// analysis.
void PrepareApi(TessBaseAPIEx* api);
// Gives the object the image (it keeps its own reference).
void SetApiImage(TessBaseAPIEx* api, Pix* pix);
void SetApiRectangle(TessBaseAPIEx* api, int left, int top, int width, int height);

// Called for each block of a page analysis, in the result's order: whether the block has a
// bounding box, and its edges (left, top, right, bottom; 0 when it has none).
using BlockVisitor = void (*)(void* context, bool known, int left, int top, int right,
                              int bottom);
// Analyses the page layout and reports every block to `visit`; false (nothing reported) when
// the analysis leaves no result to walk.
bool VisitPageBlocks(TessBaseAPIEx* api, BlockVisitor visit, void* context);

// The page layout of the object's rectangle parsed into `result` (one blank per symbol):
// 0, or 26 when the analysis failed or raised an exception (result untouched).
int32_t PageLayout(TessBaseAPIEx* api, bool includeDots, CTesseractResult& result);

}  // namespace tn::ocr::layout
