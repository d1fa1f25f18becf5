// The interface between the vision library and its OCR module (tnvision-ocr.so): a private
// shared object, installed beside the library, that holds all the code bound to the OCR
// library (the OCR engine with its recognition passes, orientation detection and result
// parser, and the layout analyser's page analysis), so that opening the vision library does
// not load and relocate the OCR library with its many dependencies. The module exports one
// function, the entry point; the library calls it once, when an OCR export first needs it,
// and receives the module's functions. The engine's exports and exported members of the
// library forward to them one to one.
#pragma once

#include <cstdint>

#include "common/modules/ModuleLoader.h"
#include "vision/ocr/LayoutOcr.h"
#include "vision/ocr/TovanicOrientation.h"
#include "vision/ocr/TovanicTess.h"

namespace tn::ocr::module {

// Raised whenever either side of this interface changes shape.
constexpr uint32_t kInterfaceVersion = 1;

// The module's file beside the library, its short name and the name of its entry point.
#define TN_OCR_MODULE_FILE "tnvision-ocr.so"
#define TN_OCR_MODULE_NAME "ocr"
#define TN_OCR_MODULE_ENTRY_NAME "tnvision_module_entry"

// What the library hands the module (nothing but the shape of the interface).
struct OcrModuleHost {
  uint32_t version;
  uint32_t size;
};

// What the module hands back.
struct OcrModuleDescriptor {
  tovanic::modules::ModuleHeader header;

  // The engine's flat exports.
  decltype(&TOVANICTESS_NewEngine) new_engine;
  decltype(&TOVANICTESS_DeleteEngine) delete_engine;
  decltype(&TOVANICTESS_HasImage) has_image;
  decltype(&TOVANICTESS_Init) init;
  decltype(&TOVANICTESS_SetVariable) set_variable;
  decltype(&TOVANICTESS_ClearAdaptiveClassifier) clear_adaptive_classifier;
  decltype(&TOVANICTESS_Clear) clear;
  decltype(&TOVANICTESS_ClearPersistentCache) clear_persistent_cache;
  decltype(&TOVANICTESS_ClearResults) clear_results;
  decltype(&TOVANICTESS_SetPassCount) set_pass_count;
  decltype(&TOVANICTESS_SetCharacterFilter) set_character_filter;
  decltype(&TOVANICTESS_SetImage) set_image;
  decltype(&TOVANICTESS_DoOcrExtended) do_ocr_extended;
  decltype(&TOVANICTESS_DetectOrientation) detect_orientation;

  // The engine's exported members, the object first.
  int32_t (*member_set_raw_image)(TovanicTesseract* engine, int32_t width, int32_t height,
                                  const unsigned char* bits, int32_t stride, int32_t bpp,
                                  int32_t xResolution, int32_t yResolution);
  void (*member_set_character_filter)(TovanicTesseract* engine, uint32_t minimumWidth,
                                      uint32_t maximumWidth, uint32_t minimumHeight,
                                      uint32_t maximumHeight, float scale);
  void (*member_clear_internal_results)(TovanicTesseract* engine);
  bool (*member_get_results)(TovanicTesseract* engine, TESSERACT_BLOCK** blocks,
                             int32_t* blockCount, TESSERACT_PARAGRAPH** paragraphs,
                             TESSERACT_TEXT_LINE** lines, TESSERACT_WORD** words,
                             TESSERACT_CHARACTER** characters);
  int32_t (*member_detect_orientation)(TovanicTesseract* engine, int32_t minimum,
                                       int32_t maximum, int32_t latinOnly,
                                       int32_t& pageOrientation, int32_t& detectedOrientation,
                                       float& confidence, float& confidenceAgain,
                                       const char*& scriptName, float& bestScriptShare,
                                       float& latinCommonShare);

  // The layout analyser's OCR object (LayoutOcr.h).
  decltype(&tn::ocr::layout::NewApi) layout_new_api;
  decltype(&tn::ocr::layout::DeleteApi) layout_delete_api;
  decltype(&tn::ocr::layout::EndApi) layout_end_api;
  decltype(&tn::ocr::layout::ClearApi) layout_clear_api;
  decltype(&tn::ocr::layout::PrepareApi) layout_prepare_api;
  decltype(&tn::ocr::layout::SetApiImage) layout_set_api_image;
  decltype(&tn::ocr::layout::SetApiRectangle) layout_set_api_rectangle;
  decltype(&tn::ocr::layout::VisitPageBlocks) layout_visit_page_blocks;
  decltype(&tn::ocr::layout::PageLayout) layout_page_layout;
};

// Answers the descriptor, or null when the host table does not fit this module.
typedef const OcrModuleDescriptor* (*OcrModuleEntryProc)(const OcrModuleHost* host);

}  // namespace tn::ocr::module
