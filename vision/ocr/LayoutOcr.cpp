/*
 * Keeps the OCR library behind free functions that take the object by pointer. An object from
 * NewApi is prepared, given its image and then a rectangle, since setting an image resets the
 * rectangle to the whole image. VisitPageBlocks hands block edges to a callback, while PageLayout
 * sends the same analysis through the result parser.
 */
#include "vision/ocr/LayoutOcr.h"

#include <tesseract/resultiterator.h>

#include <memory>
#include <new>

#include "vision/ocr/CTesseractResultParser.h"
#include "vision/ocr/LayoutAnalysis.h"
#include "vision/ocr/TessBaseAPIEx.h"

namespace tn::ocr::layout {

TessBaseAPIEx* NewApi() { return new (std::nothrow) TessBaseAPIEx(); }

void DeleteApi(TessBaseAPIEx* api) {
  api->Clear();
  delete api;
}

void EndApi(TessBaseAPIEx* api) { api->End(); }

void ClearApi(TessBaseAPIEx* api) { api->Clear(); }

void PrepareApi(TessBaseAPIEx* api) {
  api->SetVariable("tessedit_pageseg_mode", "2");
  api->SetVariable("classify_enable_adaptive_matcher", "0");
  api->InitForAnalysePage();
}

void SetApiImage(TessBaseAPIEx* api, Pix* pix) { api->SetImage(pix); }

void SetApiRectangle(TessBaseAPIEx* api, int left, int top, int width, int height) {
  api->SetRectangle(left, top, width, height);
}

bool VisitPageBlocks(TessBaseAPIEx* api, BlockVisitor visit, void* context) {
  api->AnalyseLayoutEx(false);  // an empty or failed layout leaves no iterator
  std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
  if (!it) return false;
  it->Begin();
  // The visit comes before the first step, so a non-null iterator reports at least one block, if
  // need be with `known` false.
  do {
    int left = 0, top = 0, right = 0, bottom = 0;
    const bool known = it->BoundingBox(tesseract::RIL_BLOCK, &left, &top, &right, &bottom);
    visit(context, known, left, top, right, bottom);
  } while (it->Next(tesseract::RIL_BLOCK));
  return true;
}

int32_t PageLayout(TessBaseAPIEx* api, bool includeDots, CTesseractResult& result) {
  api->SetVariable("pageseg_devanagari_split_strategy", "1");
  api->SetVariable("pageseg_apply_music_mask", "0");
  // An exception of the analysis becomes a status here, but one from Parse below passes to the
  // caller.
  try {
    if (api->AnalyseLayoutEx(false) != 0) return kLayoutPageLayoutFailed;
  } catch (...) {
    return kLayoutPageLayoutFailed;
  }
  CTesseractResultParser parser;
  parser.Parse(result, *api, 0, 0, 0, 0, 1.0f, includeDots);
  return kLayoutOk;
}

}  // namespace tn::ocr::layout
