// The entry point of the OCR module: the table of the module's own exports and members.
#include "common/tn_export.h"
#include "vision/ocr/TovanicTesseract.h"
#include "vision/ocr/module/OcrModule.h"

using tn::ocr::module::OcrModuleDescriptor;
using tn::ocr::module::OcrModuleHost;

// Hands the library one static table that pairs each field of the OCR interface with a function
// living in this module. The caller first proves through its host table that it was built for the
// same interface; on a match it gets the table's address, otherwise null. Flat exports and layout
// functions go in as plain addresses, while engine members are wrapped in small lambdas that take
// the object as first argument. After this one call the library works through the pointers
// directly.
TN_EXTERN_C TN_EXPORT const OcrModuleDescriptor* tnvision_module_entry(
    const OcrModuleHost* host) {
  // The host must state exactly the version and size compiled in here. A larger or smaller host
  // table is refused too, so a change to either struct needs a new version number on both sides.
  if (host == nullptr || host->version != tn::ocr::module::kInterfaceVersion ||
      host->size != sizeof(OcrModuleHost))
    return nullptr;
  // Initialisation is positional, so the entries must follow the field order of
  // OcrModuleDescriptor. The compiler won't catch every swap: delete_engine,
  // clear_adaptive_classifier, clear and clear_results share one signature.
  static const OcrModuleDescriptor descriptor = {
      {tn::ocr::module::kInterfaceVersion, sizeof(OcrModuleDescriptor), TN_OCR_MODULE_NAME},
      &TOVANICTESS_NewEngine,
      &TOVANICTESS_DeleteEngine,
      &TOVANICTESS_HasImage,
      &TOVANICTESS_Init,
      &TOVANICTESS_SetVariable,
      &TOVANICTESS_ClearAdaptiveClassifier,
      &TOVANICTESS_Clear,
      &TOVANICTESS_ClearPersistentCache,
      &TOVANICTESS_ClearResults,
      &TOVANICTESS_SetPassCount,
      &TOVANICTESS_SetCharacterFilter,
      &TOVANICTESS_SetImage,
      &TOVANICTESS_DoOcrExtended,
      &TOVANICTESS_DetectOrientation,
      [](TovanicTesseract* engine, int32_t width, int32_t height, const unsigned char* bits,
         int32_t stride, int32_t bpp, int32_t xResolution, int32_t yResolution) {
        // The member entries add no null check and no catch of their own, so the engine must be a
        // live object and an exception reaches the caller.
        return engine->SetRawImage(width, height, bits, stride, bpp, xResolution, yResolution);
      },
      [](TovanicTesseract* engine, uint32_t minimumWidth, uint32_t maximumWidth,
         uint32_t minimumHeight, uint32_t maximumHeight, float scale) {
        engine->SetCharacterFilter(minimumWidth, maximumWidth, minimumHeight, maximumHeight,
                                   scale);
      },
      [](TovanicTesseract* engine) { engine->ClearInternalResults(); },
      [](TovanicTesseract* engine, TESSERACT_BLOCK** blocks, int32_t* blockCount,
         TESSERACT_PARAGRAPH** paragraphs, TESSERACT_TEXT_LINE** lines, TESSERACT_WORD** words,
         TESSERACT_CHARACTER** characters) {
        return engine->GetResults(blocks, blockCount, paragraphs, lines, words, characters);
      },
      [](TovanicTesseract* engine, int32_t minimum, int32_t maximum, int32_t latinOnly,
         int32_t& pageOrientation, int32_t& detectedOrientation, float& confidence,
         float& confidenceAgain, const char*& scriptName, float& bestScriptShare,
         float& latinCommonShare) {
        return engine->DetectOrientation(minimum, maximum, latinOnly, pageOrientation,
                                         detectedOrientation, confidence, confidenceAgain,
                                         scriptName, bestScriptShare, latinCommonShare);
      },
      &tn::ocr::layout::NewApi,
      &tn::ocr::layout::DeleteApi,
      &tn::ocr::layout::EndApi,
      &tn::ocr::layout::ClearApi,
      &tn::ocr::layout::PrepareApi,
      &tn::ocr::layout::SetApiImage,
      &tn::ocr::layout::SetApiRectangle,
      &tn::ocr::layout::VisitPageBlocks,
      &tn::ocr::layout::PageLayout,
  };
  return &descriptor;
}
