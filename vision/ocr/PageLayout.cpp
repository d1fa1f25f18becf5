// The OCR library's page layout of a region, handed out in the OCR engine's five result
// arrays (layout only: one blank per symbol).
#include "vision/ocr/LayoutOcr.h"
#include "vision/ocr/TovanicLayoutAnalyser.h"

int32_t TovanicLayoutAnalyser::DoLayoutAnalysis2(
    bool includeDots, const unsigned char* bits, Int32Pair size, int32_t stride,
    Int32Pair resolution, Int32Rect region, TESSERACT_BLOCK** blocks, int32_t* blockCount,
    TESSERACT_PARAGRAPH** paragraphs, TESSERACT_TEXT_LINE** lines, TESSERACT_WORD** words,
    TESSERACT_CHARACTER** characters) {
  clearBuffers();
  const int32_t status =
      init(LayoutContextPageLayout, size.first, size.second, bits, stride,
           static_cast<float>(resolution.first), static_cast<float>(resolution.second));
  if (status != 0) return status;

  // The library keeps a rectangle reaching past the image as given and then crops the page
  // to nothing or shifts its boxes: only the part inside the image is analysed.
  if (!setApiRectangle(region.left, region.top, region.width, region.height))
    return kLayoutPageLayoutFailed;
  if (tn::ocr::layout::PageLayout(m_api, includeDots, m_result) != kLayoutOk)
    return kLayoutPageLayoutFailed;
  if (m_result.allocationFailed) {
    *blocks = nullptr;
    *blockCount = 0;
    *paragraphs = nullptr;
    *lines = nullptr;
    *words = nullptr;
    *characters = nullptr;
    return kLayoutOutOfMemory;
  }
  *blocks = m_result.blocks;
  *blockCount = static_cast<int32_t>(m_result.blockCount);
  *paragraphs = m_result.paragraphs;
  *lines = m_result.lines;
  *words = m_result.words;
  *characters = m_result.characters;
  return kLayoutOk;
}
