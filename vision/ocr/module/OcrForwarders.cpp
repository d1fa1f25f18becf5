// The vision library's side of the OCR module: the engine's exports and exported members and
// the layout analyser's OCR-object operations, each forwarding to the module's own. The
// module is opened once, by the first call that needs it (a new engine, the persistent-cache
// clear, or a layout run that makes its OCR object), from the library's own folder only. When
// it is missing or does not match, the calls answer as when the OCR object cannot be made:
// no engine (null), the layout analyser's status 3, and this is told once per process on
// standard error, where the OCR library's own diagnostics go (the library has no message
// output of its own). Calls on a null engine answer without the module, as the module
// itself would.
#include <cstdio>
#include <mutex>

#include "vision/ocr/LayoutAnalysis.h"
#include "vision/ocr/TovanicTesseract.h"
#include "vision/ocr/module/OcrModule.h"

namespace {

using tn::ocr::module::OcrModuleDescriptor;
using tn::ocr::module::OcrModuleHost;

constexpr OcrModuleHost kHost = {tn::ocr::module::kInterfaceVersion, sizeof(OcrModuleHost)};

std::once_flag g_once;
const OcrModuleDescriptor* g_module = nullptr;

void OpenOnce() {
  g_module = tovanic::modules::OpenModule<OcrModuleDescriptor>(
      tovanic::modules::LibraryDirectory(), TN_OCR_MODULE_FILE, TN_OCR_MODULE_ENTRY_NAME,
      TN_OCR_MODULE_NAME, tn::ocr::module::kInterfaceVersion, &kHost);
  if (g_module == nullptr)
    std::fprintf(stderr, "OCR module %s is missing or unusable\n", TN_OCR_MODULE_FILE);
}

// The opened module, or null when it cannot be used.
const OcrModuleDescriptor* Ocr() {
  std::call_once(g_once, OpenOnce);
  return g_module;
}

// The module behind an existing engine or OCR object (which only the module can have made).
const OcrModuleDescriptor* Owner(const void* object) {
  return object != nullptr ? Ocr() : nullptr;
}

}  // namespace

// ---- The engine's exports ----------------------------------------------------------------

TovanicTesseract* TOVANICTESS_NewEngine() {
  const OcrModuleDescriptor* m = Ocr();
  return m != nullptr ? m->new_engine() : nullptr;
}

void TOVANICTESS_DeleteEngine(TovanicTesseract* engine) {
  if (const OcrModuleDescriptor* m = Owner(engine)) m->delete_engine(engine);
}

int32_t TOVANICTESS_HasImage(TovanicTesseract* engine) {
  const OcrModuleDescriptor* m = Owner(engine);
  return m != nullptr ? m->has_image(engine) : 0;
}

int32_t TOVANICTESS_Init(TovanicTesseract* engine, const char* dataPath, const char* language) {
  const OcrModuleDescriptor* m = Owner(engine);
  return m != nullptr ? m->init(engine, dataPath, language) : -1;
}

int32_t TOVANICTESS_SetVariable(TovanicTesseract* engine, int32_t deferred, const char* name,
                                const char* value) {
  const OcrModuleDescriptor* m = Owner(engine);
  return m != nullptr ? m->set_variable(engine, deferred, name, value) : 0;
}

void TOVANICTESS_ClearAdaptiveClassifier(TovanicTesseract* engine) {
  if (const OcrModuleDescriptor* m = Owner(engine)) m->clear_adaptive_classifier(engine);
}

void TOVANICTESS_Clear(TovanicTesseract* engine) {
  if (const OcrModuleDescriptor* m = Owner(engine)) m->clear(engine);
}

void TOVANICTESS_ClearPersistentCache() {
  // The OCR library's cache is process-wide: it is cleared even when no engine of ours made it.
  if (const OcrModuleDescriptor* m = Ocr()) m->clear_persistent_cache();
}

void TOVANICTESS_ClearResults(TovanicTesseract* engine) {
  if (const OcrModuleDescriptor* m = Owner(engine)) m->clear_results(engine);
}

void TOVANICTESS_SetPassCount(TovanicTesseract* engine, int32_t count) {
  if (const OcrModuleDescriptor* m = Owner(engine)) m->set_pass_count(engine, count);
}

void TOVANICTESS_SetCharacterFilter(TovanicTesseract* engine, uint32_t minimumWidth,
                                    uint32_t maximumWidth, uint32_t minimumHeight,
                                    uint32_t maximumHeight, float scale) {
  if (const OcrModuleDescriptor* m = Owner(engine))
    m->set_character_filter(engine, minimumWidth, maximumWidth, minimumHeight, maximumHeight,
                            scale);
}

int32_t TOVANICTESS_SetImage(TovanicTesseract* engine, const unsigned char* bits, int32_t bpp,
                             int32_t stride, int32_t width, int32_t height, int32_t xResolution,
                             int32_t yResolution) {
  const OcrModuleDescriptor* m = Owner(engine);
  return m != nullptr
             ? m->set_image(engine, bits, bpp, stride, width, height, xResolution, yResolution)
             : 1;
}

int32_t TOVANICTESS_DoOcrExtended(TovanicTesseract* engine, TESSERACT_BLOCK** blocks,
                                  int32_t* blockCount, TESSERACT_PARAGRAPH** paragraphs,
                                  TESSERACT_TEXT_LINE** lines, TESSERACT_WORD** words,
                                  TESSERACT_CHARACTER** characters, int32_t left, int32_t top,
                                  int32_t width, int32_t height, int32_t timeoutMs,
                                  int32_t policy) {
  const OcrModuleDescriptor* m = Owner(engine);
  return m != nullptr ? m->do_ocr_extended(engine, blocks, blockCount, paragraphs, lines, words,
                                           characters, left, top, width, height, timeoutMs,
                                           policy)
                      : 8;
}

int32_t TOVANICTESS_DetectOrientation(TovanicTesseract* engine, int32_t left, int32_t top,
                                      int32_t width, int32_t height, int32_t minimum,
                                      int32_t maximum, int32_t latinOnly,
                                      int32_t* pageOrientation, int32_t* detectedOrientation,
                                      float* confidence, float* confidenceAgain,
                                      const char** scriptName, int32_t* evaluatedCount,
                                      float* bestScriptShare, float* latinCommonShare) {
  const OcrModuleDescriptor* m = Owner(engine);
  return m != nullptr ? m->detect_orientation(engine, left, top, width, height, minimum, maximum,
                                              latinOnly, pageOrientation, detectedOrientation,
                                              confidence, confidenceAgain, scriptName,
                                              evaluatedCount, bestScriptShare, latinCommonShare)
                      : 1;
}

// ---- The engine's exported members -------------------------------------------------------

int32_t TovanicTesseract::SetRawImage(int32_t width, int32_t height, const unsigned char* bits,
                                      int32_t stride, int32_t bpp, int32_t xResolution,
                                      int32_t yResolution) {
  const OcrModuleDescriptor* m = Owner(this);
  return m != nullptr ? m->member_set_raw_image(this, width, height, bits, stride, bpp,
                                                xResolution, yResolution)
                      : 3;
}

void TovanicTesseract::SetCharacterFilter(uint32_t minimumWidth, uint32_t maximumWidth,
                                          uint32_t minimumHeight, uint32_t maximumHeight,
                                          float scale) {
  if (const OcrModuleDescriptor* m = Owner(this))
    m->member_set_character_filter(this, minimumWidth, maximumWidth, minimumHeight,
                                   maximumHeight, scale);
}

void TovanicTesseract::ClearInternalResults() {
  if (const OcrModuleDescriptor* m = Owner(this)) m->member_clear_internal_results(this);
}

bool TovanicTesseract::GetResults(TESSERACT_BLOCK** blocks, int32_t* blockCount,
                                  TESSERACT_PARAGRAPH** paragraphs, TESSERACT_TEXT_LINE** lines,
                                  TESSERACT_WORD** words, TESSERACT_CHARACTER** characters) {
  const OcrModuleDescriptor* m = Owner(this);
  return m != nullptr &&
         m->member_get_results(this, blocks, blockCount, paragraphs, lines, words, characters);
}

int32_t TovanicTesseract::DetectOrientation(int32_t minimum, int32_t maximum, int32_t latinOnly,
                                            int32_t& pageOrientation,
                                            int32_t& detectedOrientation, float& confidence,
                                            float& confidenceAgain, const char*& scriptName,
                                            float& bestScriptShare, float& latinCommonShare) {
  const OcrModuleDescriptor* m = Owner(this);
  return m != nullptr ? m->member_detect_orientation(
                            this, minimum, maximum, latinOnly, pageOrientation,
                            detectedOrientation, confidence, confidenceAgain, scriptName,
                            bestScriptShare, latinCommonShare)
                      : -1;
}

// ---- The layout analyser's OCR object ----------------------------------------------------

namespace tn::ocr::layout {

TessBaseAPIEx* NewApi() {
  const OcrModuleDescriptor* m = Ocr();
  return m != nullptr ? m->layout_new_api() : nullptr;
}

void DeleteApi(TessBaseAPIEx* api) {
  if (const OcrModuleDescriptor* m = Owner(api)) m->layout_delete_api(api);
}

void EndApi(TessBaseAPIEx* api) {
  if (const OcrModuleDescriptor* m = Owner(api)) m->layout_end_api(api);
}

void ClearApi(TessBaseAPIEx* api) {
  if (const OcrModuleDescriptor* m = Owner(api)) m->layout_clear_api(api);
}

void PrepareApi(TessBaseAPIEx* api) {
  if (const OcrModuleDescriptor* m = Owner(api)) m->layout_prepare_api(api);
}

void SetApiImage(TessBaseAPIEx* api, Pix* pix) {
  if (const OcrModuleDescriptor* m = Owner(api)) m->layout_set_api_image(api, pix);
}

void SetApiRectangle(TessBaseAPIEx* api, int left, int top, int width, int height) {
  if (const OcrModuleDescriptor* m = Owner(api))
    m->layout_set_api_rectangle(api, left, top, width, height);
}

bool VisitPageBlocks(TessBaseAPIEx* api, BlockVisitor visit, void* context) {
  const OcrModuleDescriptor* m = Owner(api);
  return m != nullptr && m->layout_visit_page_blocks(api, visit, context);
}

int32_t PageLayout(TessBaseAPIEx* api, bool includeDots, CTesseractResult& result) {
  const OcrModuleDescriptor* m = Owner(api);
  return m != nullptr ? m->layout_page_layout(api, includeDots, result)
                      : kLayoutPageLayoutFailed;
}

}  // namespace tn::ocr::layout
